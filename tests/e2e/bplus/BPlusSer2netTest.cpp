// corvid-bplus through a network serial bridge as people put one in front of a host: ser2net
// answering telnet (plain, and offering its serial-port control option), with corvid-sim bhost
// behind it; every byte value crosses both ways.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/e2e/bplus/ProgramRun.h"
#include "tests/support/ListeningSimulator.h"

namespace fs = std::filesystem;
using namespace program_run;

namespace {

const char* const Ser2net = "/usr/sbin/ser2net";

std::string EveryByteValue(unsigned seed) {
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        bytes += {static_cast<char>(value), '\xff', static_cast<char>(value), '\r'};
    }
    return bytes + BinaryBytes(20000, seed);
}

struct BridgeCase {
    const char* label;
    const char* accepter; // ser2net's telnet accepter, before ",tcp,..."
};
// A case prints as its label, which also names it: printed whole, its pointers would put
// addresses that change with every run into the test's name.
void PrintTo(const BridgeCase& c, std::ostream* out) {
    *out << c.label;
}

class BPlusSer2net : public ::testing::TestWithParam<BridgeCase> {};

TEST_P(BPlusSer2net, EveryByteValueCrossesTheBridgeBothWays) {
    if (access(Ser2net, X_OK) != 0) {
        GTEST_SKIP() << "ser2net is not installed (Debian package ser2net)";
    }
    const BridgeCase& c = GetParam();
    const fs::path dir = fs::temp_directory_path() /
                         ("bplus-ser2net-" + std::to_string(::getpid()) + "-" + c.label);
    fs::remove_all(dir);
    fs::create_directories(dir / "received");
    fs::create_directories(dir / "hostin");
    const std::string download = EveryByteValue(11);
    const std::string upload = EveryByteValue(12);
    WriteFile(dir / "mail.bin", download);
    WriteFile(dir / "reply.bin", upload);
    const int port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    WriteFile(dir / "ser2net.yaml",
              std::string("connection: &bhost\n  accepter: ") + c.accepter + ",tcp,127.0.0.1," +
                  std::to_string(port) + "\n  connector: stdio," + CORVID_BIN_DIR +
                  "/corvid-sim bhost --line stdio --send " + (dir / "mail.bin").string() +
                  "=MAIL.BIN --receive REPLY.BIN --into " + (dir / "hostin").string() + "\n");
    RunningChild bridge({Ser2net, "-n", "-d", "-c", (dir / "ser2net.yaml").string()}, {});
    for (int look = 0; look < 500 && !LoopbackPortListening(port); ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(LoopbackPortListening(port)) << bridge.Err();

    const pid_t terminal = Spawn({std::string(CORVID_BIN_DIR) + "/corvid-bplus", "--line",
                                  "telnet:127.0.0.1:" + std::to_string(port), "--into",
                                  (dir / "received").string(), "--count", "2",
                                  (dir / "reply.bin").string()},
                                 -1, -1, dir / "terminal.err", {});
    EXPECT_EQ(WaitFor(terminal, std::chrono::seconds(120)), 0) << ReadFile(dir / "terminal.err");
    EXPECT_TRUE(ReadFile(dir / "received" / "MAIL.BIN") == download) << "download differs";
    EXPECT_TRUE(ReadFile(dir / "hostin" / "REPLY.BIN") == upload) << "upload differs";
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Bridges, BPlusSer2net,
    ::testing::Values(BridgeCase{"telnet", "telnet(rfc2217=false)"},
                      BridgeCase{"telnetWithSerialPortControl", "telnet(rfc2217=true)"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
