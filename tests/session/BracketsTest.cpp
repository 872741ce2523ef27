/*
 * Checks that BracketStart gives the index just after the '[' matching a ']' that ends the text,
 * for example 12 in "Sales Desk [70000,123]", and BracketText the text between them; any other
 * shape gives 0 and empty.
 */
#include "session/Brackets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Brackets, FinalBracketedPart) {
    struct Row {
        const char* label;
        std::string text;
        uint16_t start;
        std::string inside;
    };
    // Empty brackets still give a start (3 in "x []"), so only the start tells them from a
    // failure.
    const Row rows[] = {
        {"name and id", "Sales Desk [70000,123]", 12, "70000,123"},
        {"only brackets", "[a]", 1, "a"},
        {"empty brackets", "x []", 3, ""},
        {"no opening bracket", "a]", 0, ""},
        {"text after the brackets", "a [b] c", 0, ""},
        {"two closing brackets", "x]]", 0, ""},
        {"closing bracket between", "[a]b]", 0, ""},
        {"last of two bracketed parts", "[a] [b]", 5, "b"},
        {"inner opening bracket wins", "[a[b]", 3, "b"},
        {"empty text", "", 0, ""},
        {"lone closing bracket", "]", 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(BracketStart(row.text), row.start);
        EXPECT_EQ(BracketText(row.text), row.inside);
    }
}

} // namespace
