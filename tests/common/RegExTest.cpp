#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/RegEx.h"

namespace hypnova {
namespace {

TEST(RegExTest, InlineCaseInsensitivityAndMatches) {
    const TRegEx eeg("((?i)^EEG)");
    EXPECT_TRUE(eeg.IsMatch("eeg C3-A2"));
    EXPECT_FALSE(eeg.IsMatch("EMG"));

    const TRegEx words("[a-z]*");
    std::vector<std::string> values;
    for (const TRegExMatch& m : words.Matches("ab,c"))
        values.push_back(m.Value);
    EXPECT_EQ(values, (std::vector<std::string>{"ab", "", "c", ""}));

    const TRegEx unclosed("(unclosed"); // compiled at its first use
    EXPECT_THROW(unclosed.IsMatch("x"), ERegularExpressionError);
}

// Objects of one pattern share its compiled form: letter case is part of what is shared, a pattern that fails
// fails at every object's first use, and objects of other threads match alongside.
TEST(RegExTest, SharedPatternsKeepTheirOptionsAndFailures) {
    const TRegEx exact("^Hypopnea$"), folded("^Hypopnea$", true);
    EXPECT_FALSE(exact.IsMatch("hypopnea"));
    EXPECT_TRUE(folded.IsMatch("hypopnea"));
    EXPECT_FALSE(TRegEx("^Hypopnea$").IsMatch("HYPOPNEA"));
    for (int i = 0; i < 2; ++i)
        EXPECT_THROW(TRegEx("[unclosed").IsMatch("x"), ERegularExpressionError);

    std::atomic<int> matched = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            const TRegEx own("^Obstructive (apnea|hypopnea)$");
            for (int i = 0; i < 1000; ++i)
                matched += own.IsMatch(i % 2 ? "Obstructive apnea" : "Central apnea");
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(matched, 2000);
}

} // namespace
} // namespace hypnova
