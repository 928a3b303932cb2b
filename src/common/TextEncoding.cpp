#include "common/TextEncoding.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/Format.h"

namespace hypnova {

namespace {

// Decodes in one pass through a small buffer appended to the text a block at a time, so the text is sized
// once for the common case (one byte a unit) and never zero-filled ahead. A run of ASCII units, nearly
// every character of a table, is taken eight units at a time.
std::string FromUtf16(std::string_view ABytes, bool ABigEndian) {
    const size_t bom = 2;
    if ((ABytes.size() - bom) % 2 != 0)
        throw ETextEncoding(Format("UTF-16 text of an odd number of bytes (%d)", {ABytes.size()}));
    const auto* bytes = reinterpret_cast<const uint8_t*>(ABytes.data());
    const size_t size = ABytes.size();
    auto unit = [&](size_t AOffset) {
        const uint32_t a = bytes[AOffset], b = bytes[AOffset + 1];
        return ABigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    // In eight bytes read as a little-endian word, the bits that are clear in four ASCII units, and
    // where each unit's low byte lies.
    const uint64_t notAscii = ABigEndian ? 0x80FF80FF80FF80FFull : 0xFF80FF80FF80FF80ull;
    const int lowByte = ABigEndian ? 8 : 0;
    std::string out;
    out.reserve((size - bom) / 2);
    constexpr size_t kBlock = 4096;
    char block[kBlock + 8];
    size_t used = 0;
    auto put = [&](char AByte) { block[used++] = AByte; };
    for (size_t i = bom; i < size;) {
        if (used + 8 > kBlock) {
            out.append(block, used);
            used = 0;
        }
        if constexpr (std::endian::native == std::endian::little) {
            if (i + 16 <= size) {
                uint64_t a = 0, b = 0;
                std::memcpy(&a, bytes + i, 8);
                std::memcpy(&b, bytes + i + 8, 8);
                if (((a | b) & notAscii) == 0) {
                    for (int k = 0; k < 4; ++k) {
                        block[used + k] = static_cast<char>(a >> (16 * k + lowByte));
                        block[used + 4 + k] = static_cast<char>(b >> (16 * k + lowByte));
                    }
                    used += 8;
                    i += 16;
                    continue;
                }
            }
        }
        uint32_t code = unit(i);
        if (code < 0x80) {
            put(static_cast<char>(code));
            i += 2;
            continue;
        }
        if (code >= 0xD800 && code < 0xDC00) {
            const uint32_t low = i + 3 < size ? unit(i + 2) : 0;
            if (low < 0xDC00 || low >= 0xE000)
                throw ETextEncoding(Format("a lone UTF-16 surrogate at byte %d", {i}));
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (code >= 0xDC00 && code < 0xE000) {
            throw ETextEncoding(Format("a lone UTF-16 surrogate at byte %d", {i}));
        }
        i += 2;
        // At most four bytes: the block keeps room for eight.
        used += EncodeUtf8(code, block + used);
    }
    out.append(block, used);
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

size_t EncodeUtf8(uint32_t ACode, char* AOut) {
    if (ACode > 0x10FFFF || (ACode >= 0xD800 && ACode < 0xE000))
        ACode = kReplacementCharacter;
    if (ACode < 0x80) {
        AOut[0] = static_cast<char>(ACode);
        return 1;
    }
    if (ACode < 0x800) {
        AOut[0] = static_cast<char>(0xC0 | (ACode >> 6));
        AOut[1] = static_cast<char>(0x80 | (ACode & 0x3F));
        return 2;
    }
    if (ACode < 0x10000) {
        AOut[0] = static_cast<char>(0xE0 | (ACode >> 12));
        AOut[1] = static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
        AOut[2] = static_cast<char>(0x80 | (ACode & 0x3F));
        return 3;
    }
    AOut[0] = static_cast<char>(0xF0 | (ACode >> 18));
    AOut[1] = static_cast<char>(0x80 | ((ACode >> 12) & 0x3F));
    AOut[2] = static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    AOut[3] = static_cast<char>(0x80 | (ACode & 0x3F));
    return 4;
}

void AppendUtf8(std::string& AOut, uint32_t ACode) {
    char bytes[4];
    AOut.append(bytes, EncodeUtf8(ACode, bytes));
}

size_t InvalidUtf8Offset(std::string_view AText) {
    for (size_t i = 0; i < AText.size();) {
        uint64_t word = 0;
        if (i + 8 <= AText.size()) { // eight ASCII bytes at a time
            std::memcpy(&word, AText.data() + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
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

std::string_view DecodeTextView(std::string_view ABytes, std::string& AStorage, TTextEncoding& AEncoding) {
    if (ABytes.starts_with("\xFF\xFE") || ABytes.starts_with("\xFE\xFF")) {
        AEncoding = ABytes[0] == '\xFF' ? TTextEncoding::Utf16LE : TTextEncoding::Utf16BE;
        AStorage = FromUtf16(ABytes, AEncoding == TTextEncoding::Utf16BE);
        return AStorage;
    }
    AEncoding = TTextEncoding::Utf8;
    if (ABytes.starts_with("\xEF\xBB\xBF")) {
        ABytes.remove_prefix(3);
        AEncoding = TTextEncoding::Utf8Bom;
    }
    if (const size_t bad = InvalidUtf8Offset(ABytes); bad != std::string_view::npos)
        throw ETextEncoding(Format("not UTF-8 (nor UTF-16 with a byte order mark): byte %d starts no UTF-8 "
                                   "character",
                                   {bad + (AEncoding == TTextEncoding::Utf8Bom ? 3 : 0)}));
    return ABytes;
}

TDecodedText DecodeText(std::string_view ABytes) {
    TDecodedText decoded;
    const std::string_view text = DecodeTextView(ABytes, decoded.Text, decoded.Encoding);
    if (text.data() != decoded.Text.data())
        decoded.Text.assign(text);
    return decoded;
}

} // namespace hypnova
