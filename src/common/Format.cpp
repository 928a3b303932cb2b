#include "common/Format.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "common/Exceptions.h"
#include "common/StrUtils.h"

namespace hypnova {

namespace {

constexpr int kMaxPrecision = 18;

// A value as 0.D1D2D3... x 10^Exponent. Zero has no digits.
struct TDecimal {
    bool Negative = false;
    // 12.5 is held as Digits 125 with Exponent 2, and 0.05 as Digits 5 with Exponent -1.
    int Exponent = 0;
    std::string Digits;
};

// The first ACount significant digits of AValue exactly (not rounded: the digit after the kept ones decides
// the rounding, and it is the true one), from its binary mantissa in 128-bit fixed point; false for values
// this does not reach (from 2^64 on, or with more than 120 bits after the point), left to the printed
// expansion. Most results are such values, and this is many times faster than printing them.
__extension__ typedef unsigned __int128 TWide;

bool ExactDigits(long double AValue, int ACount, TDecimal& AResult) {
    int binaryExponent = 0;
    const long double fraction = std::frexp(std::fabs(AValue), &binaryExponent);
    // |AValue| = mantissa x 2^(binaryExponent - 64), the mantissa an integer of 64 bits.
    const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));
    const int shift = binaryExponent - 64;
    constexpr int kMostFractionBits = 120;
    if (binaryExponent > 64 || -shift > kMostFractionBits)
        return false;
    uint64_t integer = 0;
    TWide rest = 0; // the fraction, in units of 2^-fractionBits
    int fractionBits = 0;
    if (shift >= 0) {
        integer = mantissa << shift;
    } else {
        fractionBits = -shift;
        integer = fractionBits >= 64 ? 0 : mantissa >> fractionBits;
        rest = fractionBits >= 64 ? static_cast<TWide>(mantissa)
                                  : static_cast<TWide>(mantissa & ((uint64_t{1} << fractionBits) - 1));
    }
    AResult.Digits.clear();
    AResult.Exponent = 0;
    if (integer > 0) {
        char buffer[24];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, integer);
        const auto length = static_cast<size_t>(written.ptr - buffer);
        AResult.Exponent = static_cast<int>(length);
        AResult.Digits.assign(buffer, std::min(length, static_cast<size_t>(ACount)));
    }
    const TWide mask = (static_cast<TWide>(1) << fractionBits) - 1;
    while (static_cast<int>(AResult.Digits.size()) < ACount && rest != 0) {
        rest *= 10;
        const auto digit = static_cast<char>('0' + static_cast<int>(rest >> fractionBits));
        rest &= mask;
        if (AResult.Digits.empty() && digit == '0')
            --AResult.Exponent; // a leading zero of the fraction
        else
            AResult.Digits += digit;
    }
    return true;
}

// The decimal expansion of a finite value, long enough that our own rounding sees the true digits.
// The decimal digits of AValue, enough to round them to ASignificant places: printing the whole exact
// expansion (up to 200 digits) costs most of a conversion, so a few more digits than kept are printed and
// the whole expansion only when those read as an exact half or just below one, where the printed rounding
// could hide which side of the half the value lies.
// AGuardDigits is how many more than kept are printed first: a caller that rounds to exactly ASignificant
// places may take few (the general format does); one that keeps fewer needs the default.
TDecimal ExpandDecimal(long double AValue, int ASignificant, int AGuardDigits = 24) {
    TDecimal result;
    result.Negative = std::signbit(AValue);
    if (AValue == 0)
        return result;
    if (ExactDigits(AValue, ASignificant + 1, result))
        return result;
    auto expand = [&](int ADigits) {
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, "%.*Le", ADigits - 1, std::fabs(AValue));
        const std::string_view text(buffer);
        const size_t e = text.find('e');
        // Digits only: the C library writes the decimal point of the process's locale, a comma under a
        // German one.
        result.Digits.clear();
        for (size_t i = 0; i < e; ++i)
            if (std::isdigit(static_cast<unsigned char>(text[i])))
                result.Digits += text[i];
        result.Exponent = std::atoi(buffer + e + 1) + 1;
    };
    expand(ASignificant + AGuardDigits);
    const std::string_view tail = std::string_view(result.Digits).substr(static_cast<size_t>(ASignificant));
    const bool nearHalf =
        (tail.starts_with('5') && tail.find_first_not_of('0', 1) == std::string_view::npos) ||
        (tail.starts_with('4') && tail.find_first_not_of('9', 1) == std::string_view::npos);
    if (nearHalf)
        expand(200);
    return result;
}

// Keeps AKeep leading digits, rounding half away from zero; trailing zeros are removed.
void RoundDigits(TDecimal& ADecimal, int AKeep) {
    std::string& d = ADecimal.Digits;
    // A negative AKeep means that even rounding up could not reach the last place shown: 0.0006
    // with two decimals has Exponent -3, keeps -1 digits and becomes zero.
    if (AKeep < 0 || d.empty()) {
        d.clear();
        return;
    }
    const auto keep = static_cast<size_t>(AKeep);
    if (keep < d.size()) {
        // AKeep may be 0, and then the first digit decides alone: 0.0078125 with two decimals has
        // Exponent -2, its 7 rounds up, and Digits 1 with Exponent -1 stands for 0.01.
        const bool up = d[keep] >= '5';
        d.resize(keep);
        if (up) {
            // The carry runs left through nines. Digits 9996 kept to three turn into 000, a 1 goes
            // in front and the exponent grows by one; the zeros are dropped below.
            size_t i = keep;
            while (i > 0 && d[i - 1] == '9')
                d[--i] = '0';
            if (i == 0) {
                d.insert(d.begin(), '1');
                ++ADecimal.Exponent;
            } else {
                ++d[i - 1];
            }
        }
    }
    // Scientific and PlainDigits pad with zeros again where a length is asked for. Empty Digits
    // after this step is how callers recognise a value rounded to zero.
    while (!d.empty() && d.back() == '0')
        d.pop_back();
}

std::string ExponentText(int AExponent, int AMinDigits, bool APlusSign) {
    std::string digits = std::to_string(std::abs(AExponent));
    if (static_cast<int>(digits.size()) < AMinDigits)
        digits.insert(0, static_cast<size_t>(AMinDigits) - digits.size(), '0');
    const char* sign = AExponent < 0 ? "-" : (APlusSign ? "+" : "");
    return std::string("E") + sign + digits;
}

// AMantissaDigits is a minimum that is filled up with zeros, not a limit; rounding must have been
// done before. 1250 with four mantissa digits, three exponent digits and a plus sign gives
// 1.250E+003.
std::string Scientific(const TDecimal& ADecimal, int AMantissaDigits, int AExponentDigits, bool APlusSign,
                       char ADecimalSeparator) {
    std::string mantissa = ADecimal.Digits.empty() ? "0" : ADecimal.Digits;
    if (static_cast<int>(mantissa.size()) < AMantissaDigits)
        mantissa.append(static_cast<size_t>(AMantissaDigits) - mantissa.size(), '0');
    std::string text(1, mantissa[0]);
    if (mantissa.size() > 1) {
        text += ADecimalSeparator;
        text.append(mantissa, 1);
    }
    const int exponent = ADecimal.Digits.empty() ? 0 : ADecimal.Exponent - 1;
    return text + ExponentText(exponent, AExponentDigits, APlusSign);
}

// Integer and fraction digits of a rounded decimal, the fraction padded to ADecimals when given.
std::string PlainDigits(const TDecimal& ADecimal, int ADecimals, char ADecimalSeparator, char AThousands) {
    const std::string& d = ADecimal.Digits;
    // Zero has no digits, so it is given the exponent 1, which yields a single 0 before the
    // separator.
    const int exponent = d.empty() ? 1 : ADecimal.Exponent;
    std::string integerPart;
    if (exponent <= 0) {
        integerPart = "0";
    } else {
        for (int i = 0; i < exponent; ++i)
            integerPart += i < static_cast<int>(d.size()) ? d[static_cast<size_t>(i)] : '0';
    }
    if (AThousands) {
        std::string grouped;
        const int n = static_cast<int>(integerPart.size());
        for (int i = 0; i < n; ++i) {
            // A separator goes in where the number of digits still to come is a multiple of three:
            // in 1234567 that is before indexes 1 and 4, giving 1,234,567.
            if (i > 0 && (n - i) % 3 == 0)
                grouped += AThousands;
            grouped += integerPart[static_cast<size_t>(i)];
        }
        integerPart = grouped;
    }
    std::string fraction;
    // Starting at a negative exponent supplies the zeros behind the separator: Digits 5 with
    // Exponent -1 gives the fraction 05, hence 0.05.
    for (int i = exponent; i < static_cast<int>(d.size()); ++i)
        fraction += i < 0 ? '0' : d[static_cast<size_t>(i)];
    if (ADecimals >= 0 && static_cast<int>(fraction.size()) < ADecimals)
        fraction.append(static_cast<size_t>(ADecimals) - fraction.size(), '0');
    return fraction.empty() ? integerPart : integerPart + ADecimalSeparator + fraction;
}

std::string GeneralText(TDecimal ADecimal, int APrecision, int AExponentDigits, char ADecimalSeparator) {
    // Rounding comes before the range test because it can move the exponent: 999999.7 at precision
    // 6 rounds to Digits 1 with Exponent 7 and is written 1E6. At the lower end 0.0001 has
    // Exponent -3 and stays plain, while 0.00001 becomes 1E-5.
    RoundDigits(ADecimal, APrecision);
    if (ADecimal.Digits.empty())
        return "0";
    const std::string sign = ADecimal.Negative ? "-" : "";
    if (ADecimal.Exponent > APrecision || ADecimal.Exponent < -3)
        return sign + Scientific(ADecimal, 0, AExponentDigits, false, ADecimalSeparator);
    return sign + PlainDigits(ADecimal, -1, ADecimalSeparator, '\0');
}

[[noreturn]] void InvalidFormat(std::string_view AFormat) {
    throw EConvertError("Format '" + std::string(AFormat) + "' invalid or incompatible with argument");
}

// AMinDigits counts digits without the sign: -42 with a minimum of 5 gives -00042.
std::string IntegerDigits(uint64_t AMagnitude, bool ANegative, int AMinDigits, bool AHex) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, AHex ? "%llX" : "%llu", static_cast<unsigned long long>(AMagnitude));
    std::string digits(buffer);
    if (AMinDigits > static_cast<int>(digits.size()))
        digits.insert(0, static_cast<size_t>(AMinDigits) - digits.size(), '0');
    return ANegative ? "-" + digits : digits;
}

class TFormatter {
public:
    // The format and the settings are referred to, not copied, so both must outlive the formatter.
    // The arguments are copied into FArgs, where Conversion can move to one by its index.
    TFormatter(std::string_view AFormat, const TFormatSettings& ASettings, TVarRecs AArgs)
        : FFormat(AFormat), FSettings(ASettings), FArgs(AArgs.begin(), AArgs.end()) {}

    std::string Run() {
        std::string result;
        size_t i = 0;
        while (i < FFormat.size()) {
            const char c = FFormat[i++];
            if (c != '%') {
                result += c;
                continue;
            }
            if (i < FFormat.size() && FFormat[i] == '%') {
                result += '%';
                ++i;
                continue;
            }
            // Conversion moves i past the whole specifier. A lone % at the end of the format
            // arrives there with nothing left to read and is rejected.
            result += Conversion(i);
        }
        return result;
    }

private:
    const TVarRec& NextArg() {
        if (FNext >= FArgs.size())
            throw EConvertError("No argument for format '" + std::string(FFormat) + "'");
        return FArgs[FNext++];
    }

    // A run of digits or "*" (taken from the arguments); -1 when absent.
    int Number(size_t& APos) {
        // The star uses up an argument, so for %*.*f the argument list holds the width, then the
        // precision, then the value.
        if (APos < FFormat.size() && FFormat[APos] == '*') {
            ++APos;
            const TVarRec& arg = NextArg();
            if (arg.Kind() != TVarRec::TKind::Integer)
                InvalidFormat(FFormat);
            return static_cast<int>(arg.AsInteger());
        }
        int value = -1;
        while (APos < FFormat.size() && FFormat[APos] >= '0' && FFormat[APos] <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (FFormat[APos++] - '0');
            // Tested after each digit, so value cannot overflow however long the run of digits is.
            if (value > 100000)
                InvalidFormat(FFormat);
        }
        return value;
    }

    std::string Conversion(size_t& APos) {
        int number = Number(APos);
        // The first number is an argument index when a colon follows, and a width otherwise. %1:5d
        // prints argument 1, counted from 0, in width 5, and the next specifier goes on with
        // argument 2 because FNext stays moved.
        if (APos < FFormat.size() && FFormat[APos] == ':') {
            if (number < 0)
                number = 0;
            FNext = static_cast<size_t>(number);
            ++APos;
            number = -1;
        }
        bool leftAlign = false;
        if (number < 0 && APos < FFormat.size() && FFormat[APos] == '-') {
            leftAlign = true;
            ++APos;
            number = Number(APos);
        } else if (number < 0) {
            number = Number(APos);
        }
        const int width = number;
        int precision = -1;
        if (APos < FFormat.size() && FFormat[APos] == '.') {
            ++APos;
            // A point without digits means precision 0. Without a point the precision stays -1,
            // which lets Convert apply its defaults.
            precision = std::max(0, Number(APos));
        }
        if (APos >= FFormat.size())
            InvalidFormat(FFormat);
        const char type = static_cast<char>(std::toupper(static_cast<unsigned char>(FFormat[APos++])));
        std::string text = Convert(type, precision, NextArg());
        // Padding goes by Utf8Length, not by text.size(). A text wider than the width is left
        // whole; only a precision shortens it.
        const auto length = static_cast<int>(Utf8Length(text));
        if (width > length) {
            const std::string pad(static_cast<size_t>(width - length), ' ');
            text = leftAlign ? text + pad : pad + text;
        }
        return text;
    }

    std::string Convert(char AType, int APrecision, const TVarRec& AArg) {
        using K = TVarRec::TKind;
        switch (AType) {
        case 'D':
        case 'U':
        case 'X': {
            if (AArg.Kind() == K::Integer) {
                const int64_t v = AArg.AsInteger();
                // The signed value is reinterpreted as 64 bits, so -1 prints as
                // 18446744073709551615 under U and as sixteen F digits under X.
                if (AType == 'X' || AType == 'U')
                    return IntegerDigits(static_cast<uint64_t>(v), false, APrecision, AType == 'X');
                // Negating in unsigned arithmetic also works for the smallest int64_t, whose
                // magnitude of 2^63 has no signed counterpart.
                const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                return IntegerDigits(magnitude, v < 0, APrecision, false);
            }
            if (AArg.Kind() == K::Unsigned)
                return IntegerDigits(AArg.AsUnsigned(), false, APrecision, AType == 'X');
            InvalidFormat(FFormat);
        }
        case 'E':
        case 'F':
        case 'G':
        case 'N': {
            if (AArg.Kind() != K::Float)
                InvalidFormat(FFormat);
            const long double v = AArg.AsFloat();
            switch (AType) {
            case 'E':
                return FloatToStrF(v, TFloatFormat::ffExponent, APrecision < 0 ? 15 : APrecision, 3,
                                   FSettings);
            case 'F':
                // For F and N the precision in the format means decimals, two by default, and the
                // significant digits are set to the maximum. For E and G it means significant
                // digits, 15 by default.
                return FloatToStrF(v, TFloatFormat::ffFixed, kMaxPrecision, APrecision < 0 ? 2 : APrecision,
                                   FSettings);
            case 'G':
                return FloatToStrF(v, TFloatFormat::ffGeneral, APrecision < 0 ? 15 : APrecision, 0,
                                   FSettings);
            default:
                return FloatToStrF(v, TFloatFormat::ffNumber, kMaxPrecision, APrecision < 0 ? 2 : APrecision,
                                   FSettings);
            }
        }
        case 'S': {
            if (AArg.Kind() != K::String && AArg.Kind() != K::Char)
                InvalidFormat(FFormat);
            return APrecision >= 0 ? Utf8Left(AArg.AsString(), static_cast<size_t>(APrecision))
                                   : AArg.AsString();
        }
        case 'P': {
            if (AArg.Kind() != K::Pointer)
                InvalidFormat(FFormat);
            return IntegerDigits(reinterpret_cast<uintptr_t>(AArg.AsPointer()), false, 16, true);
        }
        default:
            InvalidFormat(FFormat);
        }
    }

    std::string_view FFormat;
    const TFormatSettings& FSettings;
    std::vector<TVarRec> FArgs;
    size_t FNext = 0;
};

// Accepts leading spaces, one sign and then decimal digits, or hexadecimal ones after $ or 0x.
// Trailing spaces, a bare sign and a bare prefix are refused, and AValue is written only on
// success.
bool ParseInteger(std::string_view AText, int64_t AMin, int64_t AMax, int64_t& AValue) {
    size_t i = 0;
    while (i < AText.size() && AText[i] == ' ')
        ++i;
    bool negative = false;
    if (i < AText.size() && (AText[i] == '+' || AText[i] == '-'))
        negative = AText[i++] == '-';
    int base = 10;
    if (i < AText.size() && AText[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < AText.size() && AText[i] == '0' && (AText[i + 1] == 'x' || AText[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= AText.size())
        return false;
    uint64_t magnitude = 0;
    // AMin is raised by one before it is negated, since -AMin would overflow for the smallest
    // int64_t. For the int32_t range the limit is 2147483648 with a minus and 2147483647 without.
    const uint64_t limit = negative ? static_cast<uint64_t>(-(AMin + 1)) + 1 : static_cast<uint64_t>(AMax);
    for (; i < AText.size(); ++i) {
        const char c = AText[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // Tested before multiplying, so magnitude never passes the limit. For 2147483648 without a
        // sign, 214748364 is greater than (2147483647 - 8) / 10 = 214748363 and the text is
        // refused; with a minus the quotient is 214748364 and it passes.
        if (magnitude > (limit - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base))
            return false;
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    AValue = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

} // namespace

std::string Format(std::string_view AFormat, TVarRecs AArgs) {
    return TFormatter(AFormat, EnglishUSFormatSettings(), AArgs).Run();
}

std::string Format(std::string_view AFormat, const TFormatSettings& ASettings, TVarRecs AArgs) {
    return TFormatter(AFormat, ASettings, AArgs).Run();
}

namespace {

constexpr std::array<long double, 19> kPowersOfTen = [] {
    std::array<long double, 19> powers{};
    long double power = 1;
    for (long double& p : powers) {
        p = power;
        power *= 10;
    }
    return powers;
}();

} // namespace

std::string FloatToStrF(long double AValue, TFloatFormat AFormat, int APrecision, int ADigits,
                        const TFormatSettings& ASettings) {
    if (std::isnan(AValue))
        return "NAN";
    if (std::isinf(AValue))
        return AValue < 0 ? "-INF" : "INF";
    const int precision = std::clamp(APrecision, 1, kMaxPrecision);
    // Whole numbers of fewer digits than the precision are their own digits (counts and seconds mostly are);
    // written straight, as the digit expansion would write them.
    if (AFormat == TFloatFormat::ffGeneral && precision <= 18 && AValue == std::trunc(AValue) &&
        std::fabs(AValue) < kPowersOfTen[precision])
        return std::to_string(static_cast<int64_t>(AValue));
    const char separator = ASettings.DecimalSeparator;
    // The general format rounds to the precision itself: three guard digits tell the side of the half,
    // unless they read as one, when the whole expansion is printed.
    constexpr int kGeneralGuardDigits = 3;
    TDecimal decimal =
        ExpandDecimal(AValue, precision, AFormat == TFloatFormat::ffGeneral ? kGeneralGuardDigits : 24);
    switch (AFormat) {
    case TFloatFormat::ffGeneral:
        return GeneralText(decimal, precision, std::clamp(ADigits, 0, 4), separator);
    case TFloatFormat::ffExponent: {
        RoundDigits(decimal, precision);
        const std::string sign = decimal.Negative && !decimal.Digits.empty() ? "-" : "";
        return sign + Scientific(decimal, precision, std::clamp(ADigits, 0, 4), true, separator);
    }
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber: {
        if (decimal.Exponent > precision)
            return GeneralText(decimal, precision, 0, separator);
        const int decimals = std::clamp(ADigits, 0, kMaxPrecision);
        RoundDigits(decimal, std::min(precision, decimal.Exponent + decimals));
        const std::string sign = decimal.Negative && !decimal.Digits.empty() ? "-" : "";
        const char thousands = AFormat == TFloatFormat::ffNumber ? ASettings.ThousandSeparator : '\0';
        return sign + PlainDigits(decimal, decimals, separator, thousands);
    }
    }
    return {};
}

std::string FloatToStr(long double AValue, const TFormatSettings& ASettings) {
    return FloatToStrF(AValue, TFloatFormat::ffGeneral, 15, 0, ASettings);
}

std::string IntToStr(int64_t AValue) {
    return std::to_string(AValue);
}

std::string BoolToStr(bool AValue) {
    return AValue ? "True" : "False";
}

bool TryStrToInt(std::string_view AText, int32_t& AValue) {
    int64_t value = 0;
    // The range is enforced while parsing, so the cast below cannot lose bits.
    if (!ParseInteger(AText, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), value))
        return false;
    AValue = static_cast<int32_t>(value);
    return true;
}

bool TryStrToInt64(std::string_view AText, int64_t& AValue) {
    return ParseInteger(AText, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                        AValue);
}

int32_t StrToIntDef(std::string_view AText, int32_t ADefault) {
    int32_t value = 0;
    return TryStrToInt(AText, value) ? value : ADefault;
}

int32_t StrToInt(std::string_view AText) {
    int32_t value = 0;
    if (!TryStrToInt(AText, value))
        throw EConvertError("'" + std::string(AText) + "' is not a valid integer value");
    return value;
}

// A decimal without exponent of at most 19 digits, read without strtold (annotation onsets are read by the
// hundred thousand): the digits as an integer and the power of ten are both exact in an extended value, so
// their quotient is the correctly rounded value of the decimal, as strtold gives it. Nothing for text of
// another form.
std::optional<long double> PlainDecimal(std::string_view AText) {
    // 10^0 .. 10^19, all exact in the 64-bit significand.
    static constexpr long double kPowers[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                              1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                              1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L};
    size_t i = 0;
    const bool negative = !AText.empty() && AText[0] == '-';
    if (!AText.empty() && (AText[0] == '+' || AText[0] == '-'))
        ++i;
    uint64_t digits = 0;
    int32_t count = 0, decimals = 0;
    bool point = false;
    for (; i < AText.size(); ++i) {
        const char c = AText[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        // Nineteen digits fit in uint64_t, since 10^19 is below 2^64; leading zeros count towards
        // them as well. An exponent letter also ends the attempt here and leaves the text to
        // strtold_l.
        if (c < '0' || c > '9' || ++count > 19)
            return std::nullopt;
        digits = digits * 10 + static_cast<uint64_t>(c - '0');
        decimals += point ? 1 : 0;
    }
    if (count == 0)
        return std::nullopt;
    // 12.50 arrives here as 1250 with two decimals and becomes 1250 / 100.
    const long double value = static_cast<long double>(digits) / kPowers[decimals];
    return negative ? -value : value;
}

bool TryStrToFloat(std::string_view AText, long double& AValue, const TFormatSettings& ASettings) {
    // The usual text, a plain decimal, is read where it lies.
    if (ASettings.DecimalSeparator == '.')
        if (const std::optional<long double> plain = PlainDecimal(AText)) {
            AValue = *plain;
            return true;
        }
    const std::string text = Trim(AText);
    // Only sign, digits, one decimal separator and an exponent; strtold would also take hex, NAN and INF.
    std::string plain;
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        plain += text[i++];
    bool digits = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        plain += text[i++];
        digits = true;
    }
    if (i < text.size() && text[i] == ASettings.DecimalSeparator) {
        plain += '.';
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            plain += text[i++];
            digits = true;
        }
    }
    if (!digits)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            plain += text[i++];
        bool exponentDigits = false;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            plain += text[i++];
            exponentDigits = true;
        }
        if (!exponentDigits)
            return false;
    }
    if (i != text.size())
        return false;
    if (const std::optional<long double> exact = PlainDecimal(plain)) {
        AValue = *exact;
        return true;
    }
    errno = 0;
    char* end = nullptr;
    // In the "C" locale: the process's own (set from the user's environment by Qt) may want a comma.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const long double value = ::strtold_l(plain.c_str(), &end, c);
    if (end != plain.c_str() + plain.size() || (errno == ERANGE && std::isinf(value)))
        return false;
    AValue = value;
    return true;
}

bool TryStrToFloat(std::string_view AText, double& AValue, const TFormatSettings& ASettings) {
    long double value = 0;
    // Where long double is the wider type it can hold 1e400, and narrowing such a value to double
    // would be undefined, so the range is tested first.
    if (!TryStrToFloat(AText, value, ASettings) || std::fabs(value) > std::numeric_limits<double>::max())
        return false;
    AValue = static_cast<double>(value);
    return true;
}

long double StrToFloatDef(std::string_view AText, long double ADefault, const TFormatSettings& ASettings) {
    long double value = 0;
    return TryStrToFloat(AText, value, ASettings) ? value : ADefault;
}

bool TryStrToBool(std::string_view AText, bool& AValue) {
    if (SameText(AText, "True")) {
        AValue = true;
        return true;
    }
    if (SameText(AText, "False")) {
        AValue = false;
        return true;
    }
    // Numbers count as well: 0 is false, and other values such as -1 or 0.5 are true.
    long double number = 0;
    if (!TryStrToFloat(AText, number))
        return false;
    AValue = number != 0;
    return true;
}

bool StrToBool(std::string_view AText) {
    bool value = false;
    if (!TryStrToBool(AText, value))
        throw EConvertError("'" + std::string(AText) + "' is not a valid boolean value");
    return value;
}

std::string AutoScaleSecondsText(double ASeconds) {
    if (ASeconds < 0 || std::isnan(ASeconds))
        return "-";
    // Beyond any night, and beyond what a whole number of seconds holds, the hours are printed as they are.
    if (ASeconds >= 9e15)
        return FloatToStrF(std::trunc(ASeconds / 3600), TFloatFormat::ffFixed, 18, 0) + "h00m";
    const auto whole = static_cast<int64_t>(std::trunc(ASeconds));
    if (ASeconds >= 3600)
        return Format("%.2dh%.2dm", {whole / 3600, whole / 60 % 60});
    return Format("%.2dm%.2ds", {whole / 60, whole % 60});
}

} // namespace hypnova
