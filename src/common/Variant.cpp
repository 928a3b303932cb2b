/*
 * Converts a variant to a text or a number by visiting the type it holds. Each visitor needs an
 * overload that fits every alternative of TVariant, so a new alternative has to be handled in both
 * functions.
 */
#include "common/Variant.h"

#include <cmath>

#include "common/Format.h"

namespace hypnova {

std::string VarToStr(const TVariant& AValue) {
    struct TVisitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(bool AValue) const { return BoolToStr(AValue); }
        std::string operator()(int64_t AValue) const { return IntToStr(AValue); }
        std::string operator()(long double AValue) const { return FloatToStr(AValue); }
        std::string operator()(const std::string& AValue) const { return AValue; }
    };
    return std::visit(TVisitor{}, AValue);
}

long double VarToFloat(const TVariant& AValue) {
    struct TVisitor {
        long double operator()(std::monostate) const { return NAN; }
        // True counts as -1, the usual value of a true variant Boolean, so test for nonzero and
        // not for 1.
        long double operator()(bool AValue) const { return AValue ? -1 : 0; }
        long double operator()(int64_t AValue) const { return static_cast<long double>(AValue); }
        long double operator()(long double AValue) const { return AValue; }
        long double operator()(const std::string& AValue) const {
            long double value = 0;
            // Null and unreadable text both give NaN, which compares unequal even to itself;
            // callers need std::isnan.
            return TryStrToFloat(AValue, value) ? value : NAN;
        }
    };
    return std::visit(TVisitor{}, AValue);
}

} // namespace hypnova
