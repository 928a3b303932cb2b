// Text files as they come from other programs: UTF-8 with or without a byte order mark, or UTF-16 in either
// byte order with one (how Windows programs export tables). Decoded to UTF-8, the one text we work in.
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

// Appends the UTF-8 bytes of a code point (below 0x110000).
void AppendUtf8(std::string& AOut, uint32_t ACode);

// Where the first invalid UTF-8 sequence of AText starts; npos when it is all valid.
size_t InvalidUtf8Offset(std::string_view AText);

} // namespace hypnova
