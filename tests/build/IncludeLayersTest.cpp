#include "tests/build/IncludeLayers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A small table in the project's shape: a machine with parts, a layer per folder, programs as
// units of their own.
const std::string Table = "layer platform:\n"
                          "layer util: platform/clock\n"
                          "layer comm: platform util\n"
                          "layer session: comm\n"
                          "layer ui: platform/terminal\n"
                          "layer sim: util transfer/BCrc.h\n"
                          "layer transfer: comm\n"
                          "layer tools/*: util\n"
                          "layer tests: *\n"
                          "part platform/clock: Clock Activity\n"
                          "part platform/terminal: Terminal\n"
                          "generated: Version.h\n";

// Every header the rows may include, so that only the rule decides.
const std::vector<std::string> Headers = {
    "platform/Clock.h", "platform/Activity.h", "platform/Terminal.h", "platform/Uart.h",
    "util/Strings.h",   "comm/Port.h",         "session/Engine.h",    "ui/View.h",
    "transfer/BCrc.h",  "transfer/BSession.h", "sim/Host.h",          "tools/a/A.h",
    "tools/b/B.h",      "tests/Support.h",
};

class IncludeLayersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvid-layers-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        for (const auto& header : Headers) {
            Write(header, "#pragma once\n");
        }
    }
    void TearDown() override { fs::remove_all(m_root); }

    void Write(const std::string& path, const std::string& text) {
        fs::create_directories((m_root / path).parent_path());
        std::ofstream(m_root / path) << text;
    }

    // The report for one file that includes one header, in the table plus `extra`.
    LayerReport One(const std::string& file, const std::string& include,
                    const std::string& extra = "") {
        Write(file, "// one include\n#include " + include + "\nint x;\n");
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
    {"and what those folders use in turn", "session/Engine.cpp", "\"platform/Uart.h\"", true},
    {"a part of a folder", "util/Time.cpp", "\"platform/Activity.h\"", true},
    {"one named header", "sim/Host.cpp", "\"transfer/BCrc.h\"", true},
    {"its own code", "transfer/BSession.cpp", "\"transfer/BCrc.h\"", true},
    {"a header beside the file, named without its folder", "sim/Host.cpp", "\"Host.h\"", true},
    {"a program its own code", "tools/a/main.cpp", "\"tools/a/A.h\"", true},
    {"tests everything", "tests/AnyTest.cpp", "\"session/Engine.h\"", true},
    {"a generated header", "tools/a/main.cpp", "\"Version.h\"", true},
    {"a system header", "platform/Clock.cpp", "<string>", true},
    {"upwards", "platform/Clock.cpp", "\"session/Engine.h\"", false},
    {"sideways", "ui/View.cpp", "\"util/Strings.h\"", false},
    {"another part of an allowed folder", "util/Strings.cpp", "\"platform/Terminal.h\"", false},
    {"another header of a folder one header is shared from", "sim/Host.cpp",
     "\"transfer/BSession.h\"", false},
    {"a neighbouring program", "tools/a/main.cpp", "\"tools/b/B.h\"", false},
    {"test support from the program", "comm/Port.cpp", "\"tests/Support.h\"", false},
    {"a project header in angle brackets", "platform/Clock.cpp", "<session/Engine.h>", false},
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
        fs::remove(m_root / row.File);
    }
}

TEST_F(IncludeLayersTest, AReportSaysWhatTheLayerMayUse) {
    const LayerReport report = One("ui/View.cpp", "\"util/Strings.h\"");
    ASSERT_EQ(report.Violations.size(), 1u);
    EXPECT_EQ(FormatViolation(report.Violations[0]),
              "ui/View.cpp:2: #include \"util/Strings.h\": ui may use platform/terminal, not "
              "util/Strings.h");
}

TEST_F(IncludeLayersTest, IncludesInsideCommentsAndTextAreNotIncludes) {
    Write("platform/Clock.cpp", "// #include \"session/Engine.h\"\n"
                                "const char* s = \"#include \\\"session/Engine.h\\\"\";\n");
    const LayerReport report = CheckIncludeLayers(m_root, Table);
    EXPECT_TRUE(report.Violations.empty());
    EXPECT_EQ(report.IncludesChecked, 0);
}

TEST_F(IncludeLayersTest, ADeviationAllowsItsUseAndIsReportedOnceItIsNoLongerNeeded) {
    const std::string deviation = "deviation ui: util/Strings.h\n";
    LayerReport report = One("ui/View.cpp", "\"util/Strings.h\"", deviation);
    EXPECT_TRUE(report.Violations.empty());
    EXPECT_EQ(report.DeviationsUsed, std::vector<std::string>{"ui: util/Strings.h"});
    EXPECT_TRUE(report.StaleDeviations.empty());

    report = One("ui/View.cpp", "\"platform/Terminal.h\"", deviation);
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
        "layer ui: platform/uart\n",         // no such part
        "deviation nowhere: util\n",         // no such unit
        "layer ui platform/terminal\n",      // no colon
        "lair ui: util\n",                   // no such rule
    };
    for (const char* wrong : Wrong) {
        SCOPED_TRACE(wrong);
        const LayerReport report = CheckIncludeLayers(m_root, Table + wrong);
        EXPECT_EQ(report.RuleErrors.size(), 1u);
    }
}

} // namespace
