#include "common/StrUtils.h"

#include <algorithm>

#include "common/TextEncoding.h"

namespace hypnova {

namespace {

constexpr bool IsTrimmed(char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // trimmed as blanks, damaging UTF-8 text.
    return static_cast<unsigned char>(c) <= ' ';
}

constexpr char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::string Trim(std::string_view AText) {
    return std::string(TrimView(AText));
}

std::string_view TrimView(std::string_view AText) {
    size_t first = 0, end = AText.size();
    while (first < end && IsTrimmed(AText[first]))
        ++first;
    while (end > first && IsTrimmed(AText[end - 1]))
        --end;
    return AText.substr(first, end - first);
}

std::string TrimLeft(std::string_view AText) {
    size_t first = 0;
    while (first < AText.size() && IsTrimmed(AText[first]))
        ++first;
    return std::string(AText.substr(first));
}

std::string TrimRight(std::string_view AText) {
    size_t end = AText.size();
    while (end > 0 && IsTrimmed(AText[end - 1]))
        --end;
    return std::string(AText.substr(0, end));
}

std::string LowerCase(std::string_view AText) {
    std::string result(AText);
    std::transform(result.begin(), result.end(), result.begin(), LowerAscii);
    return result;
}

std::string UpperCase(std::string_view AText) {
    std::string result(AText);
    std::transform(result.begin(), result.end(), result.begin(), UpperAscii);
    return result;
}

int CompareText(std::string_view A, std::string_view B) {
    const size_t n = std::min(A.size(), B.size());
    for (size_t i = 0; i < n; ++i) {
        // Comparing as unsigned puts bytes from 0x80 up after ASCII. Because letters are lowered
        // first, "_" (0x5F) sorts before every letter, including the capitals.
        const auto a = static_cast<unsigned char>(LowerAscii(A[i]));
        const auto b = static_cast<unsigned char>(LowerAscii(B[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    // When one text begins with the other, the shorter comes first: "ab" before "ABC".
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

bool StartsText(std::string_view APrefix, std::string_view AText) {
    return AText.size() >= APrefix.size() && SameText(AText.substr(0, APrefix.size()), APrefix);
}

bool EndsText(std::string_view ASuffix, std::string_view AText) {
    // The size test must come first, since the subtraction would wrap around for a suffix longer
    // than the text.
    return AText.size() >= ASuffix.size() && SameText(AText.substr(AText.size() - ASuffix.size()), ASuffix);
}

size_t FindText(std::string_view AText, std::string_view ANeedle, size_t AFrom) {
    // An empty needle is found at AFrom itself, the end of the text included.
    if (ANeedle.empty())
        return AFrom <= AText.size() ? AFrom : std::string_view::npos;
    // Adding on the left instead of subtracting on the right keeps a needle longer than the text
    // from wrapping the bound.
    for (size_t i = AFrom; i + ANeedle.size() <= AText.size(); ++i)
        if (SameText(AText.substr(i, ANeedle.size()), ANeedle))
            return i;
    return std::string_view::npos;
}

std::string ReplaceAll(std::string_view AText, std::string_view AOld, std::string_view ANew,
                       bool AIgnoreCase) {
    // An empty AOld would be found without moving forward, and the loop below would never end.
    if (AOld.empty())
        return std::string(AText);
    std::string result;
    size_t from = 0;
    while (true) {
        const size_t at = AIgnoreCase ? FindText(AText, AOld, from) : AText.find(AOld, from);
        if (at == std::string_view::npos)
            break;
        result.append(AText.substr(from, at - from));
        result.append(ANew);
        // The search goes on behind the replaced part of the source, so inserted text is not
        // searched again: replacing "aa" by "a" in "aaa" gives "aa".
        from = at + AOld.size();
    }
    result.append(AText.substr(from));
    return result;
}

std::vector<std::string> SplitLines(std::string_view AText) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < AText.size(); ++i) {
        if (AText[i] != '\n' && AText[i] != '\r')
            continue;
        lines.emplace_back(AText.substr(start, i - start));
        // Skips the LF of a CR LF pair so that it counts as one break: "a\r\n\r\nb" gives "a", ""
        // and "b".
        if (AText[i] == '\r' && i + 1 < AText.size() && AText[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Adds text that has no closing line break; an empty text gives no lines at all.
    if (start < AText.size())
        lines.emplace_back(AText.substr(start));
    return lines;
}

// Utf8Length and Utf8Left count the bytes that start a character, as they always have; for valid text that
// is its code points, and they never cut a sequence apart.
size_t Utf8Length(std::string_view AText) {
    return static_cast<size_t>(
        std::count_if(AText.begin(), AText.end(), [](char c) { return !IsUtf8Continuation(c); }));
}

std::string Utf8Left(std::string_view AText, size_t ACount) {
    size_t seen = 0;
    for (size_t i = 0; i < AText.size(); ++i) {
        if (!IsUtf8Continuation(AText[i])) {
            if (seen == ACount)
                return std::string(AText.substr(0, i));
            ++seen;
        }
    }
    return std::string(AText);
}

std::string Utf8ToLatin1(std::string_view AText) {
    std::string result;
    result.reserve(AText.size());
    for (size_t i = 0; i < AText.size();) {
        const TUtf8Char decoded = DecodeUtf8(AText, i);
        // A byte of no valid sequence gives one '?' of its own, like the U+FFFD of SanitizeUtf8.
        result += decoded.Valid && decoded.Code <= 0xFF ? static_cast<char>(decoded.Code) : '?';
        i += decoded.Length;
    }
    return result;
}

bool IsValidUtf8(std::string_view AText) {
    return InvalidUtf8Offset(AText) == std::string_view::npos;
}

std::string SanitizeUtf8(std::string_view AText) {
    const size_t bad = InvalidUtf8Offset(AText);
    if (bad == std::string_view::npos)
        return std::string(AText);
    std::string result(AText.substr(0, bad));
    result.reserve(AText.size() + 8);
    for (size_t i = bad; i < AText.size();) {
        const TUtf8Char decoded = DecodeUtf8(AText, i);
        if (decoded.Valid)
            result.append(AText.substr(i, decoded.Length));
        else
            AppendUtf8(result, kReplacementCharacter);
        i += decoded.Length;
    }
    return result;
}

std::string Latin1ToUtf8(std::string_view AText) {
    std::string result;
    result.reserve(AText.size());
    for (const char c : AText)
        AppendUtf8(result, static_cast<unsigned char>(c));
    return result;
}

} // namespace hypnova
