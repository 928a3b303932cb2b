/*
 * Turns one text into a list of regular expressions that must all match. SetRegEx strips the outer
 * markers in a fixed order, label first and negation second, and fills FParts, which Match
 * evaluates. SetIgnoreCase rebuilds the parts from their patterns without parsing the text again.
 */
#include "common/RegExpr.h"

#include <algorithm>

namespace hypnova {

namespace {

bool StartsWith(const std::string& AText, std::string_view APrefix) {
    return AText.size() >= APrefix.size() && std::string_view(AText).substr(0, APrefix.size()) == APrefix;
}

bool EndsWith(const std::string& AText, char ALast) {
    return !AText.empty() && AText.back() == ALast;
}

} // namespace

void TRegExprAnd::SetRegEx(const std::string& AValue) {
    std::string value = AValue;
    FIncludeLinkedSignalLabel = StartsWith(value, "@@(") && EndsWith(value, ')');
    if (FIncludeLinkedSignalLabel)
        value = value.substr(3, value.size() - 4);
    // A marker elsewhere only sets the flag; its characters stay in the pattern.
    if (value.find("@@") != std::string::npos)
        FIncludeLinkedSignalLabel = true;
    FParts.clear();

    FNegate = StartsWith(value, "!(") && EndsWith(value, ')');
    FRegEx = FNegate ? value.substr(2, value.size() - 3) : value;
    // Takes off one outer bracket pair per round: "((a)&(b))" becomes "(a)&(b)" and the loop
    // stops.
    while (FRegEx.size() >= 4 && StartsWith(FRegEx, "((") && FRegEx.compare(FRegEx.size() - 2, 2, "))") == 0)
        FRegEx = FRegEx.substr(1, FRegEx.size() - 2);

    // Only ")&(" makes a conjunction; "a&b" stays one pattern with a literal ampersand.
    if (FRegEx.find(")&(") == std::string::npos) {
        FParts.emplace_back(FRegEx, FIgnoreCase);
        return;
    }
    size_t start = 0;
    while (true) {
        const size_t end = FRegEx.find('&', start);
        const std::string piece =
            FRegEx.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (std::count(piece.begin(), piece.end(), '(') == std::count(piece.begin(), piece.end(), ')'))
            FParts.emplace_back(piece, FIgnoreCase);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

void TRegExprAnd::SetIgnoreCase(bool AValue) {
    if (FIgnoreCase == AValue)
        return;
    FIgnoreCase = AValue;
    // Replacing the object drops its compiled code, so the new option takes effect at the part's
    // next match.
    for (TRegEx& part : FParts)
        part = TRegEx(part.Pattern(), FIgnoreCase);
}

bool TRegExprAnd::Match(std::string_view AText) const {
    // With no parts all_of yields true, so a default-constructed object matches every text.
    const bool all =
        std::all_of(FParts.begin(), FParts.end(), [&](const TRegEx& part) { return part.IsMatch(AText); });
    return all != FNegate;
}

} // namespace hypnova
