/*
 * Runs CheckIncludeLayers over a throwaway source tree. The fixture makes a temporary root and
 * fills it with every header the sample table's rows can name. Each case writes one source file
 * whose single include sits on its second line, then scans the whole root against the table plus
 * any extra rows. Because every scan reads the whole root, a file written for one case must be
 * removed before the next, or its include would be checked again. A row table covers allowed and
 * refused includes; separate tests cover the message text, includes inside comments and strings,
 * deviations, and tables that name things that do not exist.
 */
#include "tests/build/IncludeLayers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A small table in the project's shape: a machine in rooms, a layer per folder, programs as
// units of their own, one with a row of its own.
const std::string Table = "layer platform/*:\n"
                          "layer platform/clock:\n"
                          "layer platform/terminal: platform/clock\n"
                          "layer util: platform/clock\n"
                          "layer comm: util platform/uart\n"
                          "layer session: comm\n"
                          "layer ui: platform/terminal\n"
                          "layer sim: util transfer/BCrc.h\n"
                          "layer transfer: comm\n"
                          "layer tools/*: util\n"
                          "layer tools/c: comm\n"
                          "layer bench: platform\n"
                          "layer tests: *\n"
                          "generated: Version.h\n";

// Every header the rows may include, so that only the rule decides.
const std::vector<std::string> Headers = {
    "platform/clock/Clock.h", "platform/clock/Activity.h", "platform/terminal/Terminal.h",
    "platform/uart/Uart.h",   "util/Strings.h",            "comm/Port.h",
    "session/Engine.h",       "ui/View.h",                 "transfer/BCrc.h",
    "transfer/BSession.h",    "sim/Host.h",                "tools/a/A.h",
    "tools/b/B.h",            "tools/c/C.h",               "bench/Bench.h",
    "tests/Support.h",
};

class IncludeLayersTest : public ::testing::Test {
  protected:
    // mkdtemp replaces the trailing XXXXXX in place and returns null on failure, so after the
    // assert `pattern` itself holds the name of the directory it created.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvid-layers-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        for (const auto& header : Headers) {
            Write(header, "#pragma once\n");
        }
    }
    // Removes the whole tree, including every source file the cases wrote.
    void TearDown() override { fs::remove_all(m_root); }

    // Parent folders are made first because an ofstream does not create them; the temporary stream
    // is closed at the end of the statement, so the file is complete before any scan.
    void Write(const std::string& path, const std::string& text) {
        fs::create_directories((m_root / path).parent_path());
        std::ofstream(m_root / path) << text;
    }

    // The report for one file that includes one header, in the table plus `extra`.
    LayerReport One(const std::string& file, const std::string& include,
                    const std::string& extra = "") {
        Write(file, "// one include\n#include " + include + "\nint x;\n");
        // The scan covers the whole root, so the headers from SetUp are read too, but they hold no
        // includes.
        return CheckIncludeLayers(m_root, Table + extra);
    }

    fs::path m_root;
};

struct Row {
    const char* Label;
    const char* File;
    const char* Include;
    bool Allowed;
};

const Row Rows[] = {
    {"a folder uses what its row names", "comm/Port.cpp", "\"util/Strings.h\"", true},
    {"and what those folders use in turn", "session/Engine.cpp", "\"util/Strings.h\"", true},
    {"a room its row names", "util/Time.cpp", "\"platform/clock/Activity.h\"", true},
    {"a room through a room's own row", "platform/terminal/Terminal.cpp",
     "\"platform/clock/Clock.h\"", true},
    {"every room of a machine named whole", "bench/Bench.cpp", "\"platform/uart/Uart.h\"", true},
    {"one named header", "sim/Host.cpp", "\"transfer/BCrc.h\"", true},
    {"its own code", "transfer/BSession.cpp", "\"transfer/BCrc.h\"", true},
    {"a header beside the file, named without its folder", "sim/Host.cpp", "\"Host.h\"", true},
    {"a program its own code", "tools/a/main.cpp", "\"tools/a/A.h\"", true},
    {"a program with a row of its own", "tools/c/main.cpp", "\"comm/Port.h\"", true},
    {"tests everything", "tests/AnyTest.cpp", "\"session/Engine.h\"", true},
    {"a generated header", "tools/a/main.cpp", "\"Version.h\"", true},
    {"a system header", "platform/clock/Clock.cpp", "<string>", true},
    {"upwards", "platform/clock/Clock.cpp", "\"session/Engine.h\"", false},
    {"sideways", "ui/View.cpp", "\"util/Strings.h\"", false},
    {"a room only through a folder that names it", "session/Engine.cpp",
     "\"platform/uart/Uart.h\"", false},
    {"a room through a folder a room's user names", "transfer/BSession.cpp",
     "\"platform/clock/Clock.h\"", false},
    {"a room its row does not name", "util/Strings.cpp", "\"platform/terminal/Terminal.h\"",
     false},
    {"a room another room does not name", "platform/clock/Clock.cpp",
     "\"platform/terminal/Terminal.h\"", false},
    {"another header of a folder one header is shared from", "sim/Host.cpp",
     "\"transfer/BSession.h\"", false},
    {"a neighbouring program", "tools/a/main.cpp", "\"tools/b/B.h\"", false},
    {"the row of another program", "tools/a/main.cpp", "\"comm/Port.h\"", false},
    {"test support from the program", "comm/Port.cpp", "\"tests/Support.h\"", false},
    {"a project header in angle brackets", "platform/clock/Clock.cpp", "<session/Engine.h>", false},
    {"a header that does not exist", "comm/Port.cpp", "\"comm/Missing.h\"", false},
    {"a path that climbs out of its folder", "util/Strings.cpp", "\"../session/Engine.h\"",
     false},
};

TEST_F(IncludeLayersTest, EachRowIsAllowedOrReportedWithFileAndLine) {
    for (const Row& row : Rows) {
        SCOPED_TRACE(row.Label);
        const LayerReport report = One(row.File, row.Include);
        ASSERT_TRUE(report.RuleErrors.empty()) << report.RuleErrors.front();
        if (row.Allowed) {
            EXPECT_TRUE(report.Violations.empty()) << FormatViolation(report.Violations.front());
        } else {
            ASSERT_EQ(report.Violations.size(), 1u);
            EXPECT_EQ(report.Violations[0].File, row.File);
            EXPECT_EQ(report.Violations[0].Line, 2);
        }
        // Without this, the next row's scan would still see this row's file and its include.
        fs::remove(m_root / row.File);
    }
}

TEST_F(IncludeLayersTest, AReportSaysWhatTheLayerMayUse) {
    // ui's row names only platform/terminal, so the reason lists that as what ui may use.
    const LayerReport report = One("ui/View.cpp", "\"util/Strings.h\"");
    ASSERT_EQ(report.Violations.size(), 1u);
    EXPECT_EQ(FormatViolation(report.Violations[0]),
              "ui/View.cpp:2: #include \"util/Strings.h\": ui may use platform/terminal, not "
              "util/Strings.h");
}

TEST_F(IncludeLayersTest, IncludesInsideCommentsAndTextAreNotIncludes) {
    // One include sits in a line comment and one inside a string literal; neither may count. The
    // headers hold none, so the expected total is 0.
    Write("platform/clock/Clock.cpp", "// #include \"session/Engine.h\"\n"
                                "const char* s = \"#include \\\"session/Engine.h\\\"\";\n");
    const LayerReport report = CheckIncludeLayers(m_root, Table);
    EXPECT_TRUE(report.Violations.empty());
    EXPECT_EQ(report.IncludesChecked, 0);
}

TEST_F(IncludeLayersTest, ADeviationAllowsItsUseAndIsReportedOnceItIsNoLongerNeeded) {
    const std::string deviation = "deviation ui: util/Strings.h\n";
    // The deviation admits exactly this use, so it is listed once as used and not as stale.
    LayerReport report = One("ui/View.cpp", "\"util/Strings.h\"", deviation);
    EXPECT_TRUE(report.Violations.empty());
    EXPECT_EQ(report.DeviationsUsed, std::vector<std::string>{"ui: util/Strings.h"});
    EXPECT_TRUE(report.StaleDeviations.empty());

    // The same file is rewritten with an include ui's row allows, so nothing needs the deviation
    // any more and it becomes stale.
    report = One("ui/View.cpp", "\"platform/terminal/Terminal.h\"", deviation);
    EXPECT_TRUE(report.Violations.empty());
    EXPECT_EQ(report.StaleDeviations, std::vector<std::string>{"ui: util/Strings.h"});
}

TEST_F(IncludeLayersTest, ADeviationCoversOnlyItsUnit) {
    const LayerReport report =
        One("tools/b/main.cpp", "\"comm/Port.h\"", "deviation tools/a: comm\n");
    EXPECT_EQ(report.Violations.size(), 1u);
    EXPECT_EQ(report.StaleDeviations, std::vector<std::string>{"tools/a: comm"});
}

TEST_F(IncludeLayersTest, ATableThatNamesNothingIsAnError) {
    const char* const Wrong[] = {
        "layer ui: utill\n",                 // no such folder
        "layer ui: platform/Nothing.h\n",    // no such header
        "layer ui: platform/disk\n",         // no such room
        "deviation nowhere: util\n",         // no such unit
        "layer ui platform/terminal\n",      // no colon
        "lair ui: util\n",                   // no such rule
    };
    // Each bad line is added to an otherwise valid table, so exactly one rule error is expected,
    // not zero and not several.
    for (const char* wrong : Wrong) {
        SCOPED_TRACE(wrong);
        const LayerReport report = CheckIncludeLayers(m_root, Table + wrong);
        EXPECT_EQ(report.RuleErrors.size(), 1u);
    }
}

} // namespace
