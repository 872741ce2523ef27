// What each program prints for --help reads whole on a terminal of 80 columns: no line is
// wrapped by the terminal in the middle of a word, and the version request is named.
#include "tests/e2e/startup/Programs.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

constexpr std::size_t TerminalColumns = 80;

TEST(HelpText, EveryProgramsHelpFitsAnEightyColumnTerminal) {
    ScratchFolder temp;
    for (const char* program : {"corvid", "corvid-tlinfo", "corvid-folder", "corvid-bplus"}) {
        SCOPED_TRACE(program);
        const ChildRun help =
            RunProgram({BuildFolderProgram(program).string(), "--help"}, temp.Path());
        EXPECT_EQ(help.exitCode, 0) << help.err;
        ASSERT_GT(help.out.size(), 200u) << "a help text at all";
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
        std::istringstream lines(help.out);
        std::string line;
        int number = 0;
        while (std::getline(lines, line)) {
            ++number;
            // Below the last column: a line of exactly 80 leaves the cursor on an empty row.
            EXPECT_LT(line.size(), TerminalColumns) << "line " << number << ": " << line;
            EXPECT_TRUE(line.empty() || line.back() != ' ') << "line " << number << ": " << line;
        }
    }
}

TEST(HelpText, SimulatorsHelpFitsAnEightyColumnTerminal) {
    ScratchFolder temp;
    const std::string sim = BuildFolderProgram("corvid-sim").string();
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{sim, "--help"}, std::vector<std::string>{sim, "bhost", "--help"},
          std::vector<std::string>{sim, "cis", "--help"},
          std::vector<std::string>{sim, "mci", "--help"},
          std::vector<std::string>{sim, "modem", "--help"}}) {
        SCOPED_TRACE(command[1]);
        const ChildRun help = RunProgram(command, temp.Path());
        EXPECT_EQ(help.exitCode, 0) << help.err;
        EXPECT_EQ(help.out.rfind("usage: corvid-sim ", 0), 0u) << help.out;
        std::istringstream lines(help.out);
        std::string line;
        while (std::getline(lines, line)) {
            EXPECT_LT(line.size(), TerminalColumns) << line;
        }
    }
}

} // namespace
