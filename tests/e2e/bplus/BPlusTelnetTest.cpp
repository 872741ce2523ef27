// corvid-bplus on a telnet: line against corvid-sim bhost: every byte value crosses both ways,
// to a simulator that answers as a telnet host, to a host that refuses BINARY (the NVT rules for
// CR apply), and to one that slips option negotiations into the middle of the transfer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/bplus/ProgramRun.h"
#include "tests/e2e/bplus/TelnetTestHost.h"
#include "tests/support/ListeningSimulator.h"

namespace fs = std::filesystem;
using namespace program_run;

namespace {

// Each byte value after IAC and after CR, then every value mixed.
std::string EveryByteValue(unsigned seed) {
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        bytes += {static_cast<char>(value), '\xff', static_cast<char>(value), '\r'};
    }
    return bytes + "\r\n\r\0\xff\xff\xff\xfb" + BinaryBytes(20000, seed);
}

class BPlusTelnet : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("bplus-telnet-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        for (const char* sub : {"received", "hostin"}) {
            fs::create_directories(dir / sub);
        }
        WriteFile(dir / "mail.bin", download);
        WriteFile(dir / "reply.bin", upload);
    }
    void TearDown() override { fs::remove_all(dir); }

    ListeningSimulator StartHost(const std::string& kind) {
        return ListeningSimulator({"bhost", "--send", (dir / "mail.bin").string() + "=MAIL.BIN",
                                   "--receive", "REPLY.BIN", "--into", (dir / "hostin").string()},
                                  kind);
    }

    // corvid-bplus on the line until both transfers are done; its exit status.
    int RunTerminal(const std::string& line) {
        const pid_t terminal = Spawn({std::string(CORVID_BIN_DIR) + "/corvid-bplus", "--line",
                                      line, "--into", (dir / "received").string(), "--count", "2",
                                      "--idle", "30", (dir / "reply.bin").string()},
                                     -1, -1, dir / "terminal.err", {});
        return WaitFor(terminal, std::chrono::seconds(120));
    }

    void ExpectBothIdentical(int terminalStatus) {
        EXPECT_EQ(terminalStatus, 0) << ReadFile(dir / "terminal.err");
        EXPECT_TRUE(ReadFile(dir / "received" / "MAIL.BIN") == download) << "download differs";
        EXPECT_TRUE(ReadFile(dir / "hostin" / "REPLY.BIN") == upload) << "upload differs";
    }

    fs::path dir;
    const std::string download = EveryByteValue(3);
    const std::string upload = EveryByteValue(4);
};

TEST_F(BPlusTelnet, EveryByteValueBothWaysToATelnetListeningSimulator) {
    ListeningSimulator host = StartHost("telnet-listen");
    ASSERT_TRUE(host.Listening());
    ExpectBothIdentical(RunTerminal(host.Dial()));
    // bhost ends once its one caller has hung up; a stop signal could overtake that end.
    EXPECT_EQ(host.Finish().exitCode, 0) << host.Err();
}

TEST_F(BPlusTelnet, AHostThatRefusesBinaryGetsBareCrsAsCrNul) {
    ListeningSimulator service = StartHost("tcp-listen");
    ASSERT_TRUE(service.Listening());
    TelnetTestHost telnet(TelnetHostMode::RefusesBinary, service.Port());
    ASSERT_GT(telnet.Port(), 0);
    ExpectBothIdentical(RunTerminal("telnet:127.0.0.1:" + std::to_string(telnet.Port())));
    const TelnetTestHost::Seen seen = telnet.Finish();
    EXPECT_EQ(seen.crWithoutNulOrLf, 0);
    EXPECT_GT(seen.crNulFromCaller, 0) << "the upload's bare CRs went as CR NUL";
}

TEST_F(BPlusTelnet, NegotiationsInTheMiddleOfTheTransferAreAnsweredNotTakenAsData) {
    ListeningSimulator service = StartHost("tcp-listen");
    ASSERT_TRUE(service.Listening());
    TelnetTestHost telnet(TelnetHostMode::NegotiatesMidStream, service.Port());
    ASSERT_GT(telnet.Port(), 0);
    ExpectBothIdentical(RunTerminal("telnet:127.0.0.1:" + std::to_string(telnet.Port())));
    const TelnetTestHost::Seen seen = telnet.Finish();
    EXPECT_GT(seen.interjected, 10);
    EXPECT_GT(seen.refusalsFromCaller, 0) << "DO TERMINAL-TYPE and WILL ECHO are refused";
}

} // namespace
