// The transfer line with its 40-cell bar, and what the protocol's status calls make of it.
#include "tests/session/cis/CisWorkFixture.h"

#include "session/TransferFrame.h"
#include "tests/transfer/MemoryPort.h"
#include "transfer/BProtocol.h"

namespace {

std::string Bar(std::size_t filled) {
    return "\xaf" + std::string(filled, '\xb2') + std::string(40 - filled, '\xfe') + "\xae";
}

TEST(ProgressLine, PercentAndBar) {
    struct Row {
        const char* label;
        double fraction;
        std::string line;
    };
    const Row rows[] = {
        {"nothing yet", 0, "Transfer Status :   0% " + Bar(0)},
        {"42 %", 0.42, "Transfer Status :  42% " + Bar(16)},
        {"rounded percent, cells cut", 0.4999, "Transfer Status :  50% " + Bar(19)},
        {"one cell", 0.026, "Transfer Status :   3% " + Bar(1)},
        {"done", 1, "Transfer Status : 100% " + Bar(40)},
        {"above 1 counts as 1", 1.7, "Transfer Status : 100% " + Bar(40)},
        {"below 0 counts as 0", -0.5, "Transfer Status :   0% " + Bar(0)},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(TransferProgressLine(row.fraction), row.line) << row.label;
    }
}

class ProgressHook : public CisWorkTest {};

TEST_F(ProgressHook, UnknownSizeShowsNothingThenAllAtTheEnd) {
    StartApplication();
    MemoryPort port;
    BProtocol protocol(port, ExistsOverwrite);
    TransferProgressHook(protocol, true, false);
    TransferProgressHook(protocol, false, true);
    const std::vector<std::string> expected = {TransferProgressLine(0), TransferProgressLine(0),
                                               TransferProgressLine(1)};
    EXPECT_EQ(m_dialog->texts, expected);
    for (uint16_t command : m_dialog->commands) {
        EXPECT_EQ(command, cmTransferLine);
    }
}

} // namespace
