/*
 * Checks how a filter expression is taken apart, matched and reported when it is wrong. Setting an
 * expression strips its prefixes and outer brackets and splits the rest into parts; Match then
 * needs all parts to be found in the text and turns the answer round when the expression is
 * negated. Patterns are compiled only when they are first needed, so errors and option changes
 * show at Match.
 */
#include <gtest/gtest.h>

#include "common/RegExpr.h"

namespace hypnova {
namespace {

TEST(RegExprAndTest, PrefixRules) {
    // Prefixes come off from the outside in: "@@(!(x))" loses the @@ and its brackets, then the !
    // and its brackets, and "x" is left with both flags set. The linked flag is also set by an @@
    // in the middle, which stays in the text. An & splits only between bracketed parts, so "a&b"
    // is one part, and an empty expression still has one, empty, part.
    const struct {
        const char* Value;
        const char* Stored;
        bool Linked;
        bool Negate;
        std::vector<std::string> Parts;
    } cases[] = {
        {"@@(Apnea)", "Apnea", true, false, {"Apnea"}},
        {"Apnea@@Flow", "Apnea@@Flow", true, false, {"Apnea@@Flow"}},
        {"((a))", "(a)", false, false, {"(a)"}},
        {"(((a)))", "(a)", false, false, {"(a)"}},
        {"(a)&(b)", "(a)&(b)", false, false, {"(a)", "(b)"}},
        {"(a&b)&(c)", "(a&b)&(c)", false, false, {"(c)"}},
        {"!((^Sleep)&(stage))", "(^Sleep)&(stage)", false, true, {"(^Sleep)", "(stage)"}},
        {"!(x)", "x", false, true, {"x"}},
        {"@@(!(x))", "x", true, true, {"x"}},
        {"a&b", "a&b", false, false, {"a&b"}},
        {"", "", false, false, {""}},
    };
    for (const auto& c : cases) {
        // A new object for each row, so no flag is carried over from the row before.
        TRegExprAnd expression;
        expression.SetRegEx(c.Value);
        EXPECT_EQ(expression.RegEx(), c.Stored) << c.Value;
        EXPECT_EQ(expression.IncludeLinkedSignalLabel(), c.Linked) << c.Value;
        EXPECT_EQ(expression.Negate(), c.Negate) << c.Value;
        std::vector<std::string> parts;
        for (size_t i = 0; i < expression.PartCount(); ++i)
            parts.push_back(expression.Part(i));
        EXPECT_EQ(parts, c.Parts) << c.Value;
    }
}

TEST(RegExprAndTest, Matching) {
    // The negation applies to the whole, not to a part: with "!((^Sleep)&(stage))" the text "Sleep
    // stage W" meets both parts and gives false, while "Sleep apnea" misses the second and gives
    // true. The accented row needs letter case to be ignored beyond ASCII, since the pattern has
    // the small letter and the text the capital.
    const struct {
        const char* Expression;
        const char* Text;
        bool Matches;
    } cases[] = {
        {"(a)&(b)", "cab", true},
        {"(a)&(b)", "aaa", false},
        {"!(x)", "abc", true},
        {"!(x)", "xyz", false},
        {"((?i)^sleep stage)", "Sleep stage N2", true},
        {"(^sleep stage)", "Sleep stage N2", false}, // case counts without (?i)
        {"(^Obstructive apnea)|(^Hypopnea)", "Obstructive apnea", true},
        {"(^Obstructive apnea)|(^Hypopnea)", "Central apnea", false},
        {"((?i)^Limb movement)&(@@EMG RAT$)", "Limb movement@@EMG RAT", true},
        {"!((^Sleep)&(stage))", "Sleep stage W", false},
        {"!((^Sleep)&(stage))", "Sleep apnea", true},
        {"Sleep\\ stage", "Sleep stage 1", true},
        {"(?i)caf\\x{e9}", "CAF\xC3\x89", true},
        {"stage", "\xff\xfe stage \x80", true}, // invalid UTF-8 is matched, not rejected
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRegExprAnd(c.Expression).Match(c.Text), c.Matches) << c.Expression << " / " << c.Text;
}

TEST(RegExprAndTest, IgnoringLetterCase) {
    // Every part and the negation follow the option, also when it is switched after the expression was set.
    TRegExprAnd expression("(^Central apnea$)&(apnea)");
    EXPECT_FALSE(expression.Match("Central Apnea"));
    // The line before has already matched with the old option, so patterns compiled for it must
    // not be used again.
    expression.SetIgnoreCase(true);
    EXPECT_TRUE(expression.Match("Central Apnea"));
    EXPECT_TRUE(expression.Match("CENTRAL APNEA"));
    EXPECT_FALSE(expression.Match("Central apnoea"));
    expression.SetRegEx("!(^Hypopnea$)");
    // Setting another expression keeps the option. The pattern then finds HYPOPNEA and the
    // negation makes it false; with letter case counting again it finds nothing, which gives true.
    EXPECT_TRUE(expression.IgnoreCase());
    EXPECT_FALSE(expression.Match("HYPOPNEA"));
    expression.SetIgnoreCase(false);
    EXPECT_TRUE(expression.Match("HYPOPNEA"));
}

TEST(RegExprAndTest, ABadPatternFailsAtTheFirstMatch) {
    TRegExprAnd expression;
    // The bracket in the second part opens a character class that is never closed, yet setting the
    // expression must not raise.
    EXPECT_NO_THROW(expression.SetRegEx("(a)&(b[)"));
    try {
        // The first part matches "ab", so the bad second part is reached.
        expression.Match("ab");
        FAIL() << "no exception";
    } catch (const ERegularExpressionError& e) {
        // The message has to hold the faulty part as well as the reason given by the regular
        // expression library.
        EXPECT_NE(e.Message().find("b["), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("missing terminating ]"), std::string::npos) << e.Message();
    }
}

} // namespace
} // namespace hypnova
