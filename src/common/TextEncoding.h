// Text files as they come from other programs: UTF-8 with or without a byte order mark, or UTF-16 in either
// byte order with one (how Windows programs export tables). Decoded to UTF-8, the one text we work in.
// Also the one UTF-8 codec of the program: every reader and writer of UTF-8 bytes goes through
// DecodeUtf8 and AppendUtf8 (or EncodeUtf8, its form for a buffer), so they all agree on what is valid.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/Exceptions.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(ETextEncoding, Exception);

enum class TTextEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE };

struct TDecodedText {
    std::string Text; // UTF-8, without a byte order mark
    TTextEncoding Encoding = TTextEncoding::Utf8;
};

// Raises ETextEncoding naming the byte offset of the first sequence that is not valid in the file's
// encoding (an odd UTF-16 length, a lone surrogate, a byte that starts no UTF-8 character).
TDecodedText DecodeText(std::string_view ABytes);
// The same text without a copy of bytes that are UTF-8 already: a view into ABytes (past a byte order
// mark), or for UTF-16 into AStorage, which receives the decoded text.
std::string_view DecodeTextView(std::string_view ABytes, std::string& AStorage, TTextEncoding& AEncoding);

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// A byte of the form 10xxxxxx, which continues a sequence and starts no character.
constexpr bool IsUtf8Continuation(char AByte) {
    return (static_cast<unsigned char>(AByte) & 0xC0) == 0x80;
}

struct TUtf8Char {
    char32_t Code = kReplacementCharacter; // U+FFFD when not Valid
    size_t Length = 0;                     // bytes taken; 1 for a byte that starts no valid sequence
    bool Valid = false;
};

// The character whose bytes start at AText[AOffset]. Only the shortest form of a Unicode scalar value is
// valid: overlong forms, surrogates (U+D800..U+DFFF), values above U+10FFFF, sequences cut short and
// stray continuation bytes are not, and take one byte, so a caller stepping by Length meets each byte of a
// broken sequence on its own and never skips a good character behind it. At or past the end: Length 0.
TUtf8Char DecodeUtf8(std::string_view AText, size_t AOffset = 0);

// Appends the UTF-8 bytes of a code point; one that is no Unicode scalar value (a surrogate, or above
// U+10FFFF) is written as U+FFFD, so what we write is always valid UTF-8.
void AppendUtf8(std::string& AOut, uint32_t ACode);
// The same into AOut, which has room for four bytes; the number of bytes written.
size_t EncodeUtf8(uint32_t ACode, char* AOut);

// Where the first invalid UTF-8 sequence of AText starts; npos when it is all valid.
size_t InvalidUtf8Offset(std::string_view AText);

} // namespace hypnova
