// Regular expressions (PCRE2, UTF-8) with the inline options such as "(?i)".
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Exceptions.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(ERegularExpressionError, Exception);

struct TRegExMatch {
    size_t Index = 0;  // byte offset in the subject
    std::string Value;
};

class TRegEx {
public:
    // Raises ERegularExpressionError with PCRE2's reason when the pattern does not compile.
    explicit TRegEx(std::string_view APattern);
    ~TRegEx();
    TRegEx(TRegEx&&) noexcept;
    TRegEx& operator=(TRegEx&&) noexcept;
    TRegEx(const TRegEx&) = delete;
    TRegEx& operator=(const TRegEx&) = delete;

    bool IsMatch(std::string_view ASubject) const;
    // The successive non-overlapping matches, as the run-time library's Matches gives them.
    std::vector<TRegExMatch> Matches(std::string_view ASubject) const;

    const std::string& Pattern() const { return FPattern; }

private:
    struct TCompiled;
    std::string FPattern;
    std::unique_ptr<TCompiled> FCompiled;
};

}  // namespace hypnova
