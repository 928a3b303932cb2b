// Text helpers with the run-time library's rules: trimming removes blanks and control characters,
// letter case is compared on ASCII letters only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hypnova {

// A table keyed by texts that a std::string_view finds without a copy of it.
struct TTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view AText) const { return std::hash<std::string_view>{}(AText); }
};
template <class TValue> using TTextMap = std::unordered_map<std::string, TValue, TTextHash, std::equal_to<>>;

std::string Trim(std::string_view AText);
// What Trim keeps, as a view into AText.
std::string_view TrimView(std::string_view AText);
std::string TrimLeft(std::string_view AText);
std::string TrimRight(std::string_view AText);

// ASCII letters to lower case, other bytes as they are: the folding the text comparisons below use.
constexpr char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string LowerCase(std::string_view AText);
std::string UpperCase(std::string_view AText);

// Negative, zero or positive like strcmp, ignoring ASCII letter case.
int CompareText(std::string_view A, std::string_view B);
// Equal ignoring ASCII letter case; texts of other lengths are told apart without a call.
inline bool SameText(std::string_view A, std::string_view B) {
    return A.size() == B.size() && CompareText(A, B) == 0;
}
bool StartsText(std::string_view APrefix, std::string_view AText);
bool EndsText(std::string_view ASuffix, std::string_view AText);
// Position of the first occurrence of ANeedle in AText ignoring letter case, or npos.
size_t FindText(std::string_view AText, std::string_view ANeedle, size_t AFrom = 0);

// Replaces every occurrence of AOld; with AIgnoreCase the search ignores ASCII letter case.
std::string ReplaceAll(std::string_view AText, std::string_view AOld, std::string_view ANew,
                       bool AIgnoreCase = false);

// Splits at line breaks (CR LF, LF or a lone CR); a final line break does not add an empty line.
std::vector<std::string> SplitLines(std::string_view AText);

// Number of code points of UTF-8 text (bytes that do not continue a sequence).
size_t Utf8Length(std::string_view AText);
// The first ACount code points of UTF-8 text.
std::string Utf8Left(std::string_view AText, size_t ACount);
// UTF-8 text in the 8-bit code page of the system (ISO-8859-1); characters beyond it become '?', and so
// does each byte that belongs to no valid sequence.
std::string Utf8ToLatin1(std::string_view AText);
// Valid UTF-8 stays as it is; every byte that does not belong to a valid sequence becomes U+FFFD.
std::string SanitizeUtf8(std::string_view AText);
bool IsValidUtf8(std::string_view AText);
// ISO-8859-1 bytes as UTF-8.
std::string Latin1ToUtf8(std::string_view AText);

} // namespace hypnova
