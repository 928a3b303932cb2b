// The text of a TAL (time-stamped annotation list): its separators and how its numbers are written. Used
// by the annotation list's units only.
#pragma once

#include <string>
#include <string_view>

namespace hypnova::tal {

inline constexpr char kSeparator = '\x14';
inline constexpr char kDuration = '\x15';

// A number for a TAL: general format, but never an exponent, which EDF+ does not allow.
std::string TALNumber(long double AValue, int ADigits);
// A TAL onset: always signed. The sign comes from the text written, not from the value: a tiny negative
// number written as "0" would otherwise lose its sign and with it the whole TAL.
std::string SignedTALNumber(long double AValue, int ADigits);
// Only the characters a TAL number may hold: + - . 0 to 9 E e.
bool OnlyNumberCharacters(std::string_view AText);

} // namespace hypnova::tal
