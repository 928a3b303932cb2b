// A value that is null, a Boolean, an integer, a float or a text, as report fields and items carry them.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace hypnova {

using TVariant = std::variant<std::monostate, bool, int64_t, long double, std::string>;

inline bool VarIsNull(const TVariant& AValue) {
    return std::holds_alternative<std::monostate>(AValue);
}
// Empty for null; numbers in the English (United States) format, floats with 15 significant digits.
std::string VarToStr(const TVariant& AValue);
// The number a value holds or its text reads as; NaN when it has none.
long double VarToFloat(const TVariant& AValue);

} // namespace hypnova
