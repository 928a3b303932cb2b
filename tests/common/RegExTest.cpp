#include <gtest/gtest.h>

#include <atomic>
#include <string>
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
    EXPECT_THROW(TRegEx("(unclosed").IsMatch("x"), ERegularExpressionError); // and again: errors are not kept
}

// Objects of one pattern share its compiled form: each letter case answers as its own, each object's
// matches are its own, and objects used on several threads at once answer as alone.
TEST(RegExTest, ObjectsOfOnePatternAnswerAsTheirOwn) {
    const TRegEx exact("^Apnea$"), anyCase("^Apnea$", true);
    EXPECT_FALSE(exact.IsMatch("APNEA"));
    EXPECT_TRUE(anyCase.IsMatch("APNEA"));
    EXPECT_TRUE(TRegEx("^Apnea$").IsMatch("Apnea"));
    const TRegEx first("[0-9]+"), second("[0-9]+");
    EXPECT_EQ(first.Matches("a12b3").size(), 2u);
    EXPECT_EQ(second.Matches("45").front().Value, "45");
    EXPECT_EQ(first.Matches("7").front().Value, "7");

    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 2000; ++i) {
                const TRegEx digits("^[0-9]+$", t % 2 == 1);
                if (!digits.IsMatch(std::to_string(i)) || digits.IsMatch("x" + std::to_string(i)))
                    ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace hypnova
