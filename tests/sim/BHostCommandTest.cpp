// The command line: which options are taken and why others are refused, the fault
// specifications, and the names received files are stored under.
#include "sim/BHostCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The exit code and what the command said on standard error.
std::pair<int, std::string> RunCommand(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    testing::internal::CaptureStderr();
    const int code = RunBHostCommand(static_cast<int>(argv.size()), argv.data());
    return {code, testing::internal::GetCapturedStderr()};
}

// Every row fails before a line is opened or at its opening ("nowhere" is no line), so the
// reason tells whether the options before it were taken.
TEST(BHostCommand, OptionsAreTakenOrRefusedWithTheReasonAndUsage) {
    struct Row {
        std::vector<std::string> arguments;
        std::string reason;
    };
    const Row rows[] = {
        {{"--send", "a.bin", "--line", "nowhere"}, "cannot open line nowhere"},
        {{"--classic", "--no-file-info", "--trace", "--into", "in", "--type", "A", "--window",
          "0", "--receive-window", "255", "--block", "8", "--check", "1", "--plus-length", "18",
          "--resume", "verify", "--resume", "restart", "--resume", "refuse", "--fault",
          "drop-ack=1", "--byte-wait", "3600000", "--send", "a.bin=A.BIN", "--receive", "B.TXT",
          "--line", "nowhere"},
         "cannot open line nowhere"},
        {{"--plus-length", "0", "--receive", "B", "--line", "nowhere"}, "cannot open line nowhere"},
        {{"--line", "nowhere"}, "no transfer given"},
        {{}, "no transfer given"},
        {{"--type", "AB", "--send", "a"}, "--type takes one letter"},
        {{"--type", "", "--send", "a"}, "--type takes one letter"},
        {{"--window", "256"}, "bad --window"},
        {{"--window", "-1"}, "bad --window"},
        {{"--receive-window", "x"}, "bad --receive-window"},
        {{"--block", ""}, "bad --block"},
        {{"--check", "1.0"}, "bad --check"},
        {{"--plus-length", "19"}, "--plus-length takes 1 to 18"},
        {{"--resume", "always"}, "bad --resume"},
        {{"--fault", "melt=1"}, "bad --fault melt=1"},
        {{"--byte-wait", "0"}, "bad --byte-wait"},
        {{"--byte-wait", "3600001"}, "bad --byte-wait"},
        {{"--stay", "0", "--send", "a", "--line", "nowhere"}, "cannot open line nowhere"},
        {{"--stay", "3600001"}, "bad --stay"},
        {{"--stay", "x"}, "bad --stay"},
        {{"--send"}, "unknown or incomplete option --send"},
        {{"--send", "a", "--line"}, "unknown or incomplete option --line"},
        {{"--enq-answer", "received", "--enq-answer", "sent", "--send", "a", "--line",
          "nowhere"},
         "cannot open line nowhere"},
        {{"--enq-answer", "last"}, "bad --enq-answer"},
        {{"send", "a"}, "unknown or incomplete option send"},
    };
    for (const Row& row : rows) {
        std::string command;
        for (const std::string& argument : row.arguments) {
            command += " " + argument;
        }
        SCOPED_TRACE(command);
        const auto [code, said] = RunCommand(row.arguments);
        EXPECT_EQ(code, 2);
        EXPECT_EQ(said.rfind("corvid-sim bhost: " + row.reason + "\nusage: corvid-sim bhost ", 0),
                  0u)
            << said;
    }
}

TEST(BHostCommand, HelpGoesToStandardOutputWithinEightyColumns) {
    for (const char* option : {"--help", "-h"}) {
        std::vector<std::string> arguments = {option};
        testing::internal::CaptureStdout();
        const auto [code, said] = RunCommand(arguments);
        const std::string help = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, 0) << option;
        EXPECT_EQ(said, "") << option;
        EXPECT_EQ(help.rfind("usage: corvid-sim bhost ", 0), 0u) << option;
        size_t start = 0;
        for (size_t end = help.find('\n'); end != std::string::npos;
             start = end + 1, end = help.find('\n', start)) {
            EXPECT_LT(end - start, 80u) << help.substr(start, end - start);
        }
    }
}

TEST(BHostCommand, ParsesFaultSpecifications) {
    struct Row {
        const char* label;
        const char* spec;
        bool valid;
        BFaultKind kind;
        uint32_t nth;
        uint32_t amount;
        const char* text;
    };
    const Row rows[] = {
        {"corrupt a packet", "corrupt-packet=3", true, BFaultKind::CorruptPacket, 3, 0, ""},
        {"drop a packet", "drop-packet=1", true, BFaultKind::DropPacket, 1, 0, ""},
        {"corrupt an ack", "corrupt-ack=12", true, BFaultKind::CorruptAck, 12, 0, ""},
        {"drop an ack", "drop-ack=2", true, BFaultKind::DropAck, 2, 0, ""},
        {"noise with a count", "noise=4:32", true, BFaultKind::Noise, 4, 32, ""},
        {"stall in ms", "stall=2:15000", true, BFaultKind::Stall, 2, 15000, ""},
        {"oversize, default size", "oversize=5", true, BFaultKind::Oversize, 5, 1100, ""},
        {"oversize, given size", "oversize=5:2000", true, BFaultKind::Oversize, 5, 2000, ""},
        {"failure, default text", "fail=1", true, BFaultKind::Failure, 1, 0, "AAborted by host"},
        {"failure with text and colon", "fail=2:EDisk: full", true, BFaultKind::Failure, 2, 0,
         "EDisk: full"},
        {"panic abort, default ENQs", "panic=2", true, BFaultKind::PanicAbort, 2, 10, ""},
        {"panic abort, given ENQs", "panic=1:300", true, BFaultKind::PanicAbort, 1, 300, ""},
        {"damage a received packet", "damage-received=2", true, BFaultKind::DamageReceived, 2, 0,
         ""},
        {"lose a received packet", "drop-received=4", true, BFaultKind::DropReceived, 4, 0, ""},
        {"unknown fault", "melt=1", false, BFaultKind::CorruptPacket, 0, 0, ""},
        {"no count", "drop-packet", false, BFaultKind::CorruptPacket, 0, 0, ""},
        {"count zero", "drop-packet=0", false, BFaultKind::CorruptPacket, 0, 0, ""},
        {"count not a number", "drop-packet=x", false, BFaultKind::CorruptPacket, 0, 0, ""},
        {"negative count", "drop-packet=-1", false, BFaultKind::CorruptPacket, 0, 0, ""},
        {"noise without its amount", "noise=3", false, BFaultKind::CorruptPacket, 0, 0, ""},
        {"extra part on a plain fault", "drop-ack=1:5", false, BFaultKind::CorruptPacket, 0, 0, ""},
        {"empty failure text", "fail=1:", false, BFaultKind::CorruptPacket, 0, 0, ""},
        {"huge count", "stall=1:99999999999", false, BFaultKind::CorruptPacket, 0, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        BFault fault;
        fault.nth = 77; // left alone when the fault text is refused
        EXPECT_EQ(ParseFault(row.spec, fault), row.valid);
        if (row.valid) {
            EXPECT_EQ(fault.kind, row.kind);
            EXPECT_EQ(fault.nth, row.nth);
            EXPECT_EQ(fault.amount, row.amount);
            EXPECT_EQ(fault.text, row.text);
        } else {
            EXPECT_EQ(fault.nth, 77u);
        }
    }
}

TEST(BHostCommand, StoredNameIsTheLastComponentAndNeverLeavesTheFolder) {
    struct Row {
        const char* label;
        std::string request;
        std::string stored;
    };
    const Row rows[] = {
        {"plain name", "CISTEMP.MSG", "CISTEMP.MSG"},
        {"DOS path", "C:\\X\\CISTEMP.MSG", "CISTEMP.MSG"},
        {"drive only", "C:REPORT.ZIP", "REPORT.ZIP"},
        {"climbing with slashes", "../../etc/passwd", "passwd"},
        {"climbing with backslashes", "..\\..\\AUTOEXEC.BAT", "AUTOEXEC.BAT"},
        {"ends in a separator", "C:\\X\\", "UNNAMED"},
        {"dot dot alone", "..", "UNNAMED"},
        {"empty", "", "UNNAMED"},
        {"control characters", std::string("A\nB\x01.TXT"), "A_B_.TXT"},
        {"very long", std::string(300, 'N'), std::string(64, 'N')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(StoredFileName(row.request), row.stored);
    }
}

} // namespace
