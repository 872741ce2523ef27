/*
 * Checks the real source tree under CORVID_SOURCE_DIR against the project's own table in
 * tests/build/layers.txt. The first test turns each rule error, violation and stale deviation into
 * its own failure and prints the deviations still in use. The second asks the table about single
 * includes through CheckOneInclude and compares each answer with the expected wall.
 */
#include "tests/build/IncludeLayers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// A missing or unreadable file gives an empty string, which the first test checks for.
std::string ReadTable() {
    std::ifstream in(std::string(CORVID_SOURCE_DIR) + "/tests/build/layers.txt");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ProjectLayersTest, EveryIncludeFollowsTheLayerTable) {
    const std::string table = ReadTable();
    ASSERT_FALSE(table.empty()) << "tests/build/layers.txt is missing";
    const LayerReport report = CheckIncludeLayers(CORVID_SOURCE_DIR, table);
    // ADD_FAILURE does not stop the test, so one run lists every problem at once.
    for (const auto& error : report.RuleErrors) {
        ADD_FAILURE() << "tests/build/layers.txt " << error;
    }
    for (const auto& violation : report.Violations) {
        ADD_FAILURE() << FormatViolation(violation);
    }
    for (const auto& stale : report.StaleDeviations) {
        ADD_FAILURE() << "deviation " << stale << " is no longer needed: remove it from the table";
    }
    // Deviations still in use are only printed; they do not fail the test.
    for (const auto& used : report.DeviationsUsed) {
        std::cout << "known deviation " << used << "\n";
    }
    // The project has hundreds of includes; a scan that finds few has looked in the wrong place.
    EXPECT_GT(report.IncludesChecked, 500);
}

// The machine's walls as the project's table draws them: the mail layers use the clock, DOS and
// the terminal, never the serial hardware.
TEST(ProjectLayersTest, OnlyCommAndAppReachTheSerialHardware) {
    const std::string table = ReadTable();
    struct Case {
        const char* File;
        const char* Header;
        bool Allowed;
    };
    const Case cases[] = {
        {"session/X.cpp", "platform/uart/Uart.h", false},
        {"transfer/X.cpp", "platform/uart/Uart.h", false},
        {"transfer/X.cpp", "platform/cpu/Io.h", false},
        {"folder/X.cpp", "platform/machine/Machine.h", false},
        {"ui/X.cpp", "platform/cpu/Pic.h", false},
        {"hostinfo/X.cpp", "platform/dos/Dos.h", false},
        {"session/X.cpp", "platform/clock/Activity.h", true},
        {"transfer/X.cpp", "platform/dos/Dos.h", true},
        {"comm/X.cpp", "platform/uart/UartRegisters.h", true},
        {"app/X.cpp", "platform/machine/Machine.h", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " -> " + c.Header);
        // The ASSERT on RuleErrors keeps a table error from passing as an allowed or refused
        // include.
        const LayerReport report = CheckOneInclude(CORVID_SOURCE_DIR, table, c.File, c.Header);
        ASSERT_TRUE(report.RuleErrors.empty());
        EXPECT_EQ(report.Violations.empty(), c.Allowed);
    }
}

} // namespace
