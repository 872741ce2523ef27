// A failure packet sent while earlier packets are still unacknowledged: the terminal's
// acknowledgements of those packets, which arrive before the failure packet's own, are read
// past instead of sending the host into resynchronisation.
#include "tests/sim/TerminalEnd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace wire;

namespace {

TEST(BHostFailureWindow, AcknowledgementsOfGivenUpPacketsAreReadPast) {
    ScopedFakeClock clock;
    char pattern[] = "/tmp/bhost-window-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string source = dir + "/source";
    std::ofstream(source, std::ios::binary) << std::string(5000, 'x');

    TerminalEnd end;
    auto trace = std::make_shared<std::vector<std::string>>();
    BHostOptions options = TestOptions(BVariant::Plus);
    options.faults.push_back({BFaultKind::Failure, 2, 0, "AAborted by host"});
    options.trace = [trace](const std::string& text) { trace->push_back(text); };
    BHostTransfer transfer;
    transfer.direction = TransferDirection::ToTerminal;
    transfer.requestName = "CISTEMP.BIN";
    transfer.sourcePath = source;
    {
        HostThread host(end, options, transfer);
        end.AnswerEnq();
        end.ReadPacket(false);
        end.Send(Frame(2, TerminalPlus(), false, AllSet));
        EXPECT_EQ(end.ReadAck(), 2);
        const Packet request = end.ReadPacket(true);
        end.Send(Ack(request.sequence));
        // Two outstanding: the file's size and its first data packet; then the failure.
        const Packet size = end.ReadPacket(true);
        const Packet data = end.ReadPacket(true);
        const Packet failure = end.ReadPacket(true);
        ASSERT_FALSE(failure.data.empty());
        EXPECT_EQ(failure.data[0], 'F');
        for (const Packet& packet : {size, data, failure}) {
            end.Send(Ack(packet.sequence));
        }
        EXPECT_EQ(host.Result().outcome, BHostOutcome::HostFailure);
    }
    for (const std::string& line : *trace) {
        EXPECT_EQ(line.find("resync"), std::string::npos) << line;
        EXPECT_EQ(line.find("unexpected"), std::string::npos) << line;
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

} // namespace
