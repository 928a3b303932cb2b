// The options of our command lines as tables: a word, whether it takes a value, and what it does to the
// options. The report program spells an option "/word:value", the cohort program "--word value"; both look
// their words up here, so an option is added by a line in a table.
#pragma once

#include <string>
#include <string_view>

namespace hypnova {

template <class TOptions> struct TOptionWord {
    const char* Word;
    bool TakesValue;
    void (*Apply)(TOptions& AOptions, const std::string& AValue);
};

// The entry of AWord, nullptr for a word the table does not know.
template <class TOptions, size_t N>
const TOptionWord<TOptions>* FindOptionWord(const TOptionWord<TOptions> (&AWords)[N],
                                            std::string_view AWord) {
    for (const TOptionWord<TOptions>& word : AWords)
        if (AWord == word.Word)
            return &word;
    return nullptr;
}

} // namespace hypnova
