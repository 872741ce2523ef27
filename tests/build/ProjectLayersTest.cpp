#include "tests/build/IncludeLayers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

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
    for (const auto& error : report.RuleErrors) {
        ADD_FAILURE() << "tests/build/layers.txt " << error;
    }
    for (const auto& violation : report.Violations) {
        ADD_FAILURE() << FormatViolation(violation);
    }
    for (const auto& stale : report.StaleDeviations) {
        ADD_FAILURE() << "deviation " << stale << " is no longer needed: remove it from the table";
    }
    for (const auto& used : report.DeviationsUsed) {
        std::cout << "known deviation " << used << "\n";
    }
    // The project has hundreds of includes; a scan that finds few has looked in the wrong place.
    EXPECT_GT(report.IncludesChecked, 500);
}

} // namespace
