// Regular expressions (PCRE2, UTF-8) with inline options such as "(?i)". A pattern is compiled when it is
// first used (JIT where the machine has it), once per process for all objects of that pattern and letter
// case; each object reuses one match buffer of its own, so matching allocates nothing. An object is used by
// one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Exceptions.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(ERegularExpressionError, Exception);

struct TRegExMatch {
    size_t Index = 0; // byte offset in the subject
    std::string Value;
};

class TRegEx {
public:
    // AIgnoreCase matches as if the pattern began with "(?i)".
    explicit TRegEx(std::string_view APattern, bool AIgnoreCase = false);
    ~TRegEx();
    TRegEx(TRegEx&&) noexcept;
    TRegEx& operator=(TRegEx&&) noexcept;
    TRegEx(const TRegEx&) = delete;
    TRegEx& operator=(const TRegEx&) = delete;

    // Searches anywhere in the subject. A pattern that does not compile raises ERegularExpressionError here,
    // with PCRE2's reason. Subjects that are not valid UTF-8 are matched, never rejected.
    bool IsMatch(std::string_view ASubject) const;
    // The successive non-overlapping matches.
    std::vector<TRegExMatch> Matches(std::string_view ASubject) const;

    const std::string& Pattern() const { return FPattern; }
    bool IgnoreCase() const { return FIgnoreCase; }

private:
    struct TCompiled;
    const TCompiled& Compiled() const;

    std::string FPattern;
    bool FIgnoreCase = false;
    mutable std::unique_ptr<TCompiled> FCompiled;
};

} // namespace hypnova
