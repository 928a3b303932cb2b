/*
 * Checks inline options, empty matches and late compilation of the regular expression wrapper.
 */
#include <gtest/gtest.h>

#include "common/RegEx.h"

namespace hypnova {
namespace {

TEST(RegExTest, InlineCaseInsensitivityAndMatches) {
    const TRegEx eeg("((?i)^EEG)");
    EXPECT_TRUE(eeg.IsMatch("eeg C3-A2"));
    EXPECT_FALSE(eeg.IsMatch("EMG"));

    // The star also matches nothing: "ab", then an empty match at the comma, "c", and an empty
    // match at the end.
    const TRegEx words("[a-z]*");
    std::vector<std::string> values;
    for (const TRegExMatch& m : words.Matches("ab,c"))
        values.push_back(m.Value);
    EXPECT_EQ(values, (std::vector<std::string>{"ab", "", "c", ""}));

    const TRegEx unclosed("(unclosed"); // compiled at its first use
    EXPECT_THROW(unclosed.IsMatch("x"), ERegularExpressionError);
}

} // namespace
} // namespace hypnova
