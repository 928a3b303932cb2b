#include "common/TextEncoding.h"

#include <cstdint>

#include "common/Format.h"

namespace hypnova {

namespace {

std::string FromUtf16(std::string_view ABytes, bool ABigEndian) {
    const size_t bom = 2;
    if ((ABytes.size() - bom) % 2 != 0)
        throw ETextEncoding(Format("UTF-16 text of an odd number of bytes (%d)", {ABytes.size()}));
    auto unit = [&](size_t AOffset) {
        const auto a = static_cast<uint8_t>(ABytes[AOffset]), b = static_cast<uint8_t>(ABytes[AOffset + 1]);
        return static_cast<uint32_t>(ABigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    std::string out;
    out.reserve(ABytes.size() / 2);
    for (size_t i = bom; i < ABytes.size(); i += 2) {
        uint32_t code = unit(i);
        if (code < 0x80) { // nearly every character of a table
            out += static_cast<char>(code);
            continue;
        }
        if (code >= 0xD800 && code < 0xDC00) {
            const uint32_t low = i + 3 < ABytes.size() ? unit(i + 2) : 0;
            if (low < 0xDC00 || low >= 0xE000)
                throw ETextEncoding(Format("a lone UTF-16 surrogate at byte %d", {i}));
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (code >= 0xDC00 && code < 0xE000) {
            throw ETextEncoding(Format("a lone UTF-16 surrogate at byte %d", {i}));
        }
        AppendUtf8(out, code);
    }
    return out;
}

} // namespace

TUtf8Char DecodeUtf8(std::string_view AText, size_t AOffset) {
    if (AOffset >= AText.size())
        return {};
    const auto c = static_cast<uint8_t>(AText[AOffset]);
    if (c < 0x80)
        return {c, 1, true};
    // C0 and C1 could only start overlong forms, F5 and above only values beyond U+10FFFF.
    size_t length;
    uint32_t least;
    if (c >= 0xC2 && c <= 0xDF)
        length = 2, least = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
        length = 3, least = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
        length = 4, least = 0x10000;
    else
        return {kReplacementCharacter, 1, false};
    const TUtf8Char broken{kReplacementCharacter, 1, false};
    if (length > AText.size() - AOffset)
        return broken;
    uint32_t code = c & (0xFFu >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
        const char next = AText[AOffset + k];
        if (!IsUtf8Continuation(next))
            return broken;
        code = code << 6 | (static_cast<uint8_t>(next) & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
        return broken;
    return {code, length, true};
}

void AppendUtf8(std::string& AOut, uint32_t ACode) {
    if (ACode > 0x10FFFF || (ACode >= 0xD800 && ACode < 0xE000))
        ACode = kReplacementCharacter;
    if (ACode < 0x80) {
        AOut += static_cast<char>(ACode);
    } else if (ACode < 0x800) {
        AOut += static_cast<char>(0xC0 | (ACode >> 6));
        AOut += static_cast<char>(0x80 | (ACode & 0x3F));
    } else if (ACode < 0x10000) {
        AOut += static_cast<char>(0xE0 | (ACode >> 12));
        AOut += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
        AOut += static_cast<char>(0x80 | (ACode & 0x3F));
    } else {
        AOut += static_cast<char>(0xF0 | (ACode >> 18));
        AOut += static_cast<char>(0x80 | ((ACode >> 12) & 0x3F));
        AOut += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
        AOut += static_cast<char>(0x80 | (ACode & 0x3F));
    }
}

size_t InvalidUtf8Offset(std::string_view AText) {
    for (size_t i = 0; i < AText.size();) {
        if (static_cast<uint8_t>(AText[i]) < 0x80) { // most text of a file, without a call
            ++i;
            continue;
        }
        const TUtf8Char decoded = DecodeUtf8(AText, i);
        if (!decoded.Valid)
            return i;
        i += decoded.Length;
    }
    return std::string_view::npos;
}

TDecodedText DecodeText(std::string_view ABytes) {
    if (ABytes.starts_with("\xFF\xFE"))
        return {FromUtf16(ABytes, false), TTextEncoding::Utf16LE};
    if (ABytes.starts_with("\xFE\xFF"))
        return {FromUtf16(ABytes, true), TTextEncoding::Utf16BE};
    TDecodedText decoded;
    if (ABytes.starts_with("\xEF\xBB\xBF")) {
        ABytes.remove_prefix(3);
        decoded.Encoding = TTextEncoding::Utf8Bom;
    }
    if (const size_t bad = InvalidUtf8Offset(ABytes); bad != std::string_view::npos)
        throw ETextEncoding(Format("not UTF-8 (nor UTF-16 with a byte order mark): byte %d starts no UTF-8 "
                                   "character",
                                   {bad + (decoded.Encoding == TTextEncoding::Utf8Bom ? 3 : 0)}));
    decoded.Text.assign(ABytes);
    return decoded;
}

} // namespace hypnova
