// The simulators' command-line reader: flags, options with values, and values that are missing.
#include "sim/SimArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads a command line the way the simulators do: "--flag" alone, "--value X" with its value.
std::vector<std::string> Read(std::vector<std::string> words) {
    // words is taken by value and not const, so data() gives the char* that argv needs. The
    // pointers stay valid while words lives, through the whole loop.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    SimArguments args(static_cast<int>(argv.size()), argv.data());
    std::vector<std::string> seen;
    std::string value;
    while (args.Next()) {
        if (args.Is("--flag")) {
            seen.push_back("flag");
        } else if (args.Value("--value", value)) {
            seen.push_back("value=" + value);
        } else {
            // An option that is neither known nor given its value lands here, e.g. a trailing
            // "--value" with nothing after it.
            seen.push_back("unknown " + args.Option());
        }
    }
    return seen;
}

TEST(SimArguments, OptionsTakeTheirValuesAndAMissingValueIsNoMatch) {
    struct Row {
        const char* label;
        std::vector<std::string> words;
        std::vector<std::string> seen;
    };
    const Row rows[] = {
        {"nothing", {}, {}},
        {"flags and values in turn",
         {"--flag", "--value", "7", "--flag"},
         {"flag", "value=7", "flag"}},
        {"a value that looks like an option", {"--value", "--flag"}, {"value=--flag"}},
        {"an empty value", {"--value", ""}, {"value="}},
        {"the value missing at the end", {"--flag", "--value"}, {"flag", "unknown --value"}},
        {"an unknown option", {"--other", "--flag"}, {"unknown --other", "flag"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(Read(row.words), row.seen);
    }
}

TEST(SimArguments, NumbersAreDecimalsWithinTheirRange) {
    struct Row {
        const char* text;
        uint32_t lowest;
        uint32_t limit;
        bool good;
        uint32_t value;
    };
    const Row rows[] = {
        {"0", 0, 10, true, 0},           {"10", 0, 10, true, 10},
        {"11", 0, 10, false, 0},         {"0", 1, 10, false, 0},
        {"007", 0, 10, true, 7},         {"", 0, 10, false, 0},
        {"-1", 0, 10, false, 0},         {"+1", 0, 10, false, 0},
        {"1x", 0, 10, false, 0},         {" 1", 0, 10, false, 0},
        {"999999999", 0, 999999999, true, 999999999},
        {"1000000000", 0, 4000000000u, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // The sentinel shows that a failed parse leaves the output untouched, and that only a good
        // one writes it.
        uint32_t value = 12345;
        EXPECT_EQ(ParseSimNumber(row.text, row.lowest, row.limit, value), row.good);
        // Bounds are inclusive: "10" passes with limit 10, and "0" fails when lowest is 1.
        EXPECT_EQ(value, row.good ? row.value : 12345u);
    }
}

} // namespace
