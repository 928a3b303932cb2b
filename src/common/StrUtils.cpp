/*
 * Text helpers that work on bytes and do not depend on the locale: trimming, ASCII letter case,
 * searching, splitting and conversion between UTF-8 and ISO-8859-1. The searches that ignore case
 * rest on CompareText by way of SameText, and validation and repair of UTF-8 share
 * Utf8SequenceLength. No state is kept between calls, and text results are new strings that do not
 * refer to the argument.
 */
#include "common/StrUtils.h"

#include <algorithm>

namespace hypnova {

namespace {

constexpr bool IsTrimmed(char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // trimmed as blanks, damaging UTF-8 text.
    return static_cast<unsigned char>(c) <= ' ';
}

// Bytes outside A to Z pass unchanged, so multi-byte characters survive and the length stays the
// same.
constexpr char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::string Trim(std::string_view AText) {
    return TrimRight(TrimLeft(AText));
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

size_t Utf8Length(std::string_view AText) {
    return static_cast<size_t>(std::count_if(
        AText.begin(), AText.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string Utf8Left(std::string_view AText, size_t ACount) {
    size_t seen = 0;
    for (size_t i = 0; i < AText.size(); ++i) {
        if ((static_cast<unsigned char>(AText[i]) & 0xC0) != 0x80) {
            // Cuts only where a further code point begins, so no sequence is split. For "éa" and a
            // count of 1 the cut comes at byte 2, behind both bytes of "é".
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
        const auto c = static_cast<unsigned char>(AText[i]);
        if (c < 0x80) {
            result += static_cast<char>(c);
            ++i;
            continue;
        }
        // The lead byte gives the length; a stray continuation byte or an impossible lead byte
        // counts as 1 and becomes one "?".
        int length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        // A sequence cut off by the end of the text is taken byte by byte, which also keeps the
        // read of AText[i + 1] in range.
        if (i + static_cast<size_t>(length) > AText.size())
            length = 1;
        // Preset beyond 0xFF so that whatever is not decoded below becomes "?". Valid sequences of
        // three or four bytes start at U+0800 and need no decoding.
        unsigned codePoint = 0xFFFF;
        // For "é" (C3 A9) this is 3 * 64 + 0x29 = 0xE9.
        if (length == 2 && (static_cast<unsigned char>(AText[i + 1]) & 0xC0) == 0x80)
            codePoint = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(AText[i + 1]) & 0x3Fu);
        result += codePoint <= 0xFF ? static_cast<char>(codePoint) : '?';
        i += static_cast<size_t>(length);
    }
    return result;
}

namespace {

// Length of the valid UTF-8 sequence at AText[i], or 0 when the bytes there form none.
size_t Utf8SequenceLength(std::string_view AText, size_t i) {
    const auto c = static_cast<unsigned char>(AText[i]);
    if (c < 0x80)
        return 1;
    size_t length;
    // The smallest code point that needs this length; anything lower is an overlong form, such as
    // C0 80 for zero.
    unsigned minimum;
    unsigned codePoint;
    if ((c & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = c & 0x07u;
    } else {
        return 0;
    }
    if (i + length > AText.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(AText[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    // Besides overlong forms, UTF-8 excludes values above U+10FFFF and the surrogates U+D800 to
    // U+DFFF.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

bool IsValidUtf8(std::string_view AText) {
    for (size_t i = 0; i < AText.size();) {
        const size_t length = Utf8SequenceLength(AText, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string SanitizeUtf8(std::string_view AText) {
    if (IsValidUtf8(AText))
        return std::string(AText);
    std::string result;
    result.reserve(AText.size() + 8);
    for (size_t i = 0; i < AText.size();) {
        const size_t length = Utf8SequenceLength(AText, i);
        if (length == 0) {
            // These bytes are U+FFFD. Only one source byte is skipped, so valid text right behind
            // a broken sequence is kept: C3 41 becomes U+FFFD and "A".
            result += "\xEF\xBF\xBD";
            ++i;
        } else {
            result.append(AText.substr(i, length));
            i += length;
        }
    }
    return result;
}

std::string Latin1ToUtf8(std::string_view AText) {
    std::string result;
    result.reserve(AText.size());
    for (const char ch : AText) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            result += ch;
        } else {
            // The top two bits go into the lead byte and the low six into the second: E9 becomes
            // C3 A9.
            result += static_cast<char>(0xC0 | (c >> 6));
            result += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return result;
}

} // namespace hypnova
