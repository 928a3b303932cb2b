#include "edf/TALText.h"

#include <cmath>

#include <string>

#include "common/Format.h"
#include "common/Locale.h"

namespace hypnova::tal {

namespace {

// "6.4E20" as "640000000000000000000": the digits of a number too large for the fixed format.
std::string WithoutExponent(const std::string& AText) {
    const size_t e = AText.find('E');
    const bool negative = !AText.empty() && AText[0] == '-';
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < e; ++i)
        if (AText[i] != '.')
            digits += AText[i];
    const int exponent = std::stoi(AText.substr(e + 1));
    if (exponent + 1 > static_cast<int>(digits.size()))
        digits.append(static_cast<size_t>(exponent + 1) - digits.size(), '0');
    return (negative ? "-" : "") + digits;
}

} // namespace

std::string TALNumber(long double AValue, int ADigits) {
    // Times on the 100 ns grid below a billion seconds, as nearly every annotation and record onset has
    // them, are written from their whole number of ticks when that decimal has at most ADigits significant
    // digits: the same text as the general format's (the value is the nearest to that decimal, so its
    // first ADigits <= 18 significant digits round to it), without a conversion of the binary value to two
    // hundred decimal digits.
    constexpr long double kTicks = 1e7L;
    if (ADigits >= 1 && ADigits <= 18 && std::fabs(AValue) < 1e9L) {
        const long long ticks = std::llround(AValue * kTicks);
        if (static_cast<long double>(ticks) / kTicks == AValue) {
            const unsigned long long magnitude = static_cast<unsigned long long>(ticks < 0 ? -ticks : ticks);
            const unsigned long long whole = magnitude / 10'000'000ULL;
            std::string text = std::to_string(whole);
            std::string decimals;
            if (unsigned long long fraction = magnitude % 10'000'000ULL; fraction != 0) {
                decimals = std::to_string(fraction);
                decimals.insert(0, 7 - decimals.size(), '0');
                while (decimals.back() == '0')
                    decimals.pop_back();
            }
            const size_t significant = whole != 0         ? text.size() + decimals.size()
                                       : decimals.empty() ? 1
                                                          : decimals.size() - decimals.find_first_not_of('0');
            if (significant <= static_cast<size_t>(ADigits)) {
                if (!decimals.empty())
                    text += "." + decimals;
                return ticks < 0 ? "-" + text : text;
            }
        }
    }
    const TFormatSettings& english = EnglishUSFormatSettings();
    std::string text = FloatToStrF(AValue, TFloatFormat::ffGeneral, ADigits, 0, english);
    if (text.find('E') == std::string::npos)
        return text;
    text = FloatToStrF(AValue, TFloatFormat::ffFixed, ADigits, 18, english);
    // The fixed format gives up on more integer digits than the precision; trimming its zeros would
    // shorten the exponent.
    if (text.find('E') != std::string::npos)
        return WithoutExponent(text);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    return text;
}

std::string SignedTALNumber(long double AValue, int ADigits) {
    std::string text = TALNumber(AValue, ADigits);
    return !text.empty() && text[0] == '-' ? text : "+" + text;
}

bool OnlyNumberCharacters(std::string_view AText) {
    return AText.find_first_not_of("+-.0123456789Ee") == std::string_view::npos;
}

} // namespace hypnova::tal
