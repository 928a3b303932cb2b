// Composite match expressions: one text that becomes a conjunction of regular expressions, optionally
// negated ("!(...)") and optionally asking for the linked-signal label ("@@") to be matched too.
#pragma once

#include <string>
#include <vector>

#include "common/RegEx.h"

namespace hypnova {

class TRegExprAnd {
public:
    TRegExprAnd() = default;
    explicit TRegExprAnd(const std::string& ARegEx) { SetRegEx(ARegEx); }

    // The expression as stored: outer "@@(...)", "!(...)" and doubled outer brackets removed.
    const std::string& RegEx() const { return FRegEx; }
    void SetRegEx(const std::string& AValue);

    bool IncludeLinkedSignalLabel() const { return FIncludeLinkedSignalLabel; }
    void SetIncludeLinkedSignalLabel(bool AValue) { FIncludeLinkedSignalLabel = AValue; }
    bool Negate() const { return FNegate; }
    // Matching ignores letter case, as if every part began with "(?i)".
    bool IgnoreCase() const { return FIgnoreCase; }
    void SetIgnoreCase(bool AValue);
    size_t PartCount() const { return FParts.size(); }
    const std::string& Part(size_t AIndex) const { return FParts.at(AIndex).Pattern(); }

    // True when every part matches somewhere in the text, inverted when negated. Each part is compiled at
    // its first match; a part that does not compile raises ERegularExpressionError then.
    bool Match(std::string_view AText) const;

    // The engine compiles each part at its first match; these exist for callers that ask for it.
    void Compile() {}
    void Study() {}

private:
    std::string FRegEx;
    bool FIncludeLinkedSignalLabel = false;
    bool FNegate = false;
    bool FIgnoreCase = false;
    std::vector<TRegEx> FParts;
};

} // namespace hypnova
