/*
 * Tests arrays written as bracketed text: whether a text is well formed, how an element is reached
 * by one or two indexes, and how integer arrays are written. An element comes back as a variant
 * whose type follows from its text.
 */
#include <gtest/gtest.h>

#include "common/DynamicArray.h"
#include "support/Expect.h"

namespace hypnova {
namespace {

TEST(DynamicArrayTest, Validity) {
    // Brackets inside a quoted string do not count towards the nesting, so ["a]",1] is valid,
    // while an unclosed quote makes the text invalid.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"[]", true},         {"[1,2]", true},    {" [[0,12],[30,5]] ", true},
        {"[\"a]\",1]", true}, {"[[1,2]", false},  {"[1,2]]", false},
        {"1,2", false},       {"[\"a,1]", false}, {"[", false},
        {"", false},          {"][", false}};
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(IsValidArrayString(text), valid) << text;
}

TEST(DynamicArrayTest, Elements) {
    const std::string points = "[[0, 12], [30,5.5], [\"x y\", \"q\"]]";
    EXPECT_EQ(ArrayElementTexts(points).size(), 3u);
    EXPECT_EQ(std::get<int64_t>(ArrayElement(points, 0, 1)), 12);
    EXPECT_EQ(std::get<long double>(ArrayElement(points, 1, 1)), 5.5L);
    EXPECT_EQ(std::get<std::string>(ArrayElement(points, 2, 0)), "x y");
    // With one index, a nested array is returned as its own text.
    EXPECT_EQ(std::get<std::string>(ArrayElement(points, 1)), "[30,5.5]");
    // An index past the end gives null in either dimension, but a negative one is an assertion.
    EXPECT_TRUE(VarIsNull(ArrayElement(points, 3)));
    EXPECT_TRUE(VarIsNull(ArrayElement(points, 0, 2)));
    EXPECT_TRUE(ArrayElementTexts("[]").empty());
    EXPECT_EQ(test::AssertionText([&] { ArrayElement(points, -1); }), kAssertIndexOutOfRange);

    // The two-dimensional integer arrays have no commas between rows.
    const std::string rows = IntArray2DToText({{1, 2}, {3, -4}});
    EXPECT_EQ(rows, "[[1,2][3,-4]]");
    EXPECT_TRUE(IsValidArrayString(rows));
    // The reader has to find the second row without a comma before it.
    EXPECT_EQ(std::get<int64_t>(ArrayElement(rows, 1, 1)), -4);
    EXPECT_EQ(IntArrayToText({}), "[]");
    EXPECT_EQ(IntArrayToText({7, 8}), "[7,8]");
}

} // namespace
} // namespace hypnova
