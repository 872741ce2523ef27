// The command line of corvid-sim cis: --help, and options refused before the line is touched.
#include "sim/SimCis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int RunCommand(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    return RunCisSimulator(static_cast<int>(argv.size()), argv.data());
}

TEST(CisCommand, HelpNamesEveryOption) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunCommand({"--help"}), 0);
    const std::string help = testing::internal::GetCapturedStdout();
    for (const char* option :
         {"--user", "--password", "--greeting", "--notice", "--menu", "--log-in-tries",
          "--mailbox", "--record", "--consume", "--address-wait", "--idle", "--classic",
          "--fault", "--line", "--trace", "--help", "wrong-password", "percent", "no-upload",
          "download-fail", "drop-carrier:login", "drop-carrier:scan", "drop-carrier:send",
          "drop-carrier:upload", "drop-carrier:download"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

TEST(CisCommand, BadOptionsAreRefusedWithUsage) {
    const std::vector<std::vector<std::string>> rows = {
        {"--greeting", "menu"},
        {"--log-in-tries", "0"},
        {"--idle", "soon"},
        {"--fault", "silence"},
        {"--fault", "percent:0"},
        {"--line", "tcp:host:1"},
        {"--mailbox", "/nonexistent/corvid-mailbox"},
        {"--record", "/nonexistent/corvid-record"},
        {"--unknown"},
        {"--user"},
    };
    for (const std::vector<std::string>& row : rows) {
        SCOPED_TRACE(row[0] + (row.size() > 1 ? " " + row[1] : ""));
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunCommand(row), 2);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("corvid-sim cis:"),
                  std::string::npos);
    }
}

} // namespace
