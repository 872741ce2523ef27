// The command line: options refused with exit code 2, and a whole session over an inherited
// descriptor that is closed when the service hangs up.
#include "sim/SimMci.h"
#include "tests/sim/mci/MciScript.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

using namespace mcitest;

namespace {

// The strings are taken by value so that data() gives writable char pointers for the argv-style
// call; they outlive RunMciSimulator because the call returns before args goes out of scope. No
// program name is put in front, so the first element passed is the first option.
int RunCommand(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    return RunMciSimulator(static_cast<int>(argv.size()), argv.data());
}

TEST(MciCommand, BadOptionsExitWithTwo) {
    struct Row {
        const char* label;
        std::vector<std::string> args;
    };
    const Row rows[] = {
        {"unknown option", {"--colour"}},
        {"option without its value", {"--user"}},
        {"bad fault", {"--fault", "checksum"}},
        {"bad finish", {"--finish", "later"}},
        {"zero returns before the prompt", {"--name-after", "0"}},
        {"wait not a number", {"--reply-wait", "soon"}},
        {"bad line", {"--line", "tcp:1"}},
        {"missing record folder", {"--record", "/nonexistent/mcisim"}},
        {"missing mailbox", {"--mailbox", "/nonexistent/mcisim"}},
    };
    // Every row must be refused with exit code 2 on its own; SCOPED_TRACE names the row in any
    // failure message.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(RunCommand(row.args), 2);
    }
}

TEST(MciCommand, SessionOverAnInheritedLine) {
    ScopedFakeClock clock;
    TempDir record;
    Line line;
    // The service shuts the line and closes its descriptor when it hangs up; it gets a copy.
    const int fd = ::dup(line.ServiceFd());
    // dup returns -1 on failure, and a negative descriptor would make the "fd:" option
    // meaningless.
    ASSERT_GE(fd, 0);
    // The simulator runs on its own thread while this thread plays the gateway on the other end of
    // the line; capturing by reference holds because get() is called before record and fd leave
    // scope.
    auto exitCode = std::async(std::launch::async, [&]() {
        return RunCommand({"--user", "JSMITH", "--password", "Opensesame", "--record",
                           record.Path(), "--idle", "600000", "--line",
                           "fd:" + std::to_string(fd)});
    });
    LogInAndGreet(line);
    line.Send(Simple("CREATE"));
    EXPECT_EQ(line.ReadReply("CREATE"), 100);
    line.Send(Block("ENV", {"TO: 12-345"}));
    EXPECT_EQ(line.ReadReply("ENV"), 100);
    line.Send(Block("TEXT", {"Hello"}));
    EXPECT_EQ(line.ReadReply("TEXT"), 100);
    line.Send(Simple("SEND"));
    EXPECT_EQ(line.ReadReply("SEND"), 100);
    line.Send(Simple("TERM"));
    EXPECT_EQ(line.ReadReply("TERM"), 100);
    EXPECT_TRUE(line.HungUp());
    // get() blocks until the simulator returns, which is only after TERM has been answered and the
    // line hung up.
    EXPECT_EQ(exitCode.get(), 0);
    // The recorded message is the envelope, an empty line and the text, each line ended with CR
    // LF.
    EXPECT_EQ(ReadFile(record / "MSG0001.TXT"), "TO: 12-345\r\n\r\nHello\r\n");
}

} // namespace
