// corvid-bplus returns to the terminal program as soon as the host has closed the protocol
// after its transfer, whether the host goes back to its text or stays quiet on the line; --idle
// (long here) is not what ends the run. The host holds the line open for much longer than the
// test's limit, so only the terminal side's own decision can end it in time.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/e2e/bplus/ProgramRun.h"

namespace fs = std::filesystem;
using namespace program_run;

namespace {

struct ReturnCase {
    const char* label;
    const char* afterTransfer; // shell commands run once the simulated host is done
    const char* stay;          // the host's --stay
};
// A case prints as its label, which also names it: printed whole, its pointers would put
// addresses that change with every run into the test's name.
void PrintTo(const ReturnCase& c, std::ostream* out) {
    *out << c.label;
}

class BPlusReturn : public ::testing::TestWithParam<ReturnCase> {};

TEST_P(BPlusReturn, ExitsOnceTheHostHasClosedTheProtocol) {
    const ReturnCase& c = GetParam();
    const fs::path dir = fs::temp_directory_path() /
                         ("bplus-return-" + std::to_string(::getpid()) + "-" + c.label);
    fs::remove_all(dir);
    fs::create_directories(dir / "received");
    const std::string content = BinaryBytes(3000, 9);
    WriteFile(dir / "mail.bin", content);

    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const std::string host = "'" + std::string(CORVID_BIN_DIR) + "/corvid-sim' bhost --send '" +
                             (dir / "mail.bin").string() + "=MAIL.BIN' --stay " + c.stay + "; " +
                             c.afterTransfer + "; exec sleep 600";
    const pid_t hostPid = Spawn({"/bin/sh", "-c", host}, sv[0], sv[0], dir / "host.err", {sv[1]});
    const pid_t terminal =
        Spawn({std::string(CORVID_BIN_DIR) + "/corvid-bplus", "--line", "fd:" + std::to_string(sv[1]),
               "--into", (dir / "received").string(), "--idle", "600"},
              -1, -1, dir / "terminal.err", {sv[0]});
    ::close(sv[0]);
    ::close(sv[1]);
    EXPECT_EQ(WaitFor(terminal, std::chrono::seconds(60)), 0) << ReadFile(dir / "terminal.err");
    EXPECT_TRUE(ReadFile(dir / "received" / "MAIL.BIN") == content);
    KillChild(hostPid);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, BPlusReturn,
    ::testing::Values(ReturnCase{"backAtItsPrompt", "printf '\\r\\nReady!\\r\\n'", "0"},
                      ReturnCase{"quietOnTheLine", "true", "600000"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
