// Numbers as text and back, with the run-time library's rules: Format with Delphi's format semantics,
// FloatToStrF with its four float formats, and the conversions that parse with given format settings.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "common/Locale.h"

namespace hypnova {

// One argument of Format.
class TVarRec {
public:
    enum class TKind { Integer, Unsigned, Float, String, Char, Pointer };

    TVarRec(int AValue) : FKind(TKind::Integer), FInteger(AValue) {}
    TVarRec(long AValue) : FKind(TKind::Integer), FInteger(AValue) {}
    TVarRec(long long AValue) : FKind(TKind::Integer), FInteger(AValue) {}
    TVarRec(short AValue) : FKind(TKind::Integer), FInteger(AValue) {}
    TVarRec(unsigned AValue) : FKind(TKind::Unsigned), FUnsigned(AValue) {}
    TVarRec(unsigned long AValue) : FKind(TKind::Unsigned), FUnsigned(AValue) {}
    TVarRec(unsigned long long AValue) : FKind(TKind::Unsigned), FUnsigned(AValue) {}
    TVarRec(unsigned short AValue) : FKind(TKind::Unsigned), FUnsigned(AValue) {}
    TVarRec(float AValue) : FKind(TKind::Float), FFloat(AValue) {}
    TVarRec(double AValue) : FKind(TKind::Float), FFloat(AValue) {}
    TVarRec(long double AValue) : FKind(TKind::Float), FFloat(AValue) {}
    TVarRec(char AValue) : FKind(TKind::Char), FString(1, AValue) {}
    TVarRec(const char* AValue) : FKind(TKind::String), FString(AValue ? AValue : "") {}
    TVarRec(std::string AValue) : FKind(TKind::String), FString(std::move(AValue)) {}
    TVarRec(std::string_view AValue) : FKind(TKind::String), FString(AValue) {}
    TVarRec(const void* AValue) : FKind(TKind::Pointer), FPointer(AValue) {}
    TVarRec(bool) = delete; // Format has no conversion for Booleans

    TKind Kind() const { return FKind; }
    int64_t AsInteger() const { return FInteger; }
    uint64_t AsUnsigned() const { return FUnsigned; }
    long double AsFloat() const { return FFloat; }
    const std::string& AsString() const { return FString; }
    const void* AsPointer() const { return FPointer; }

private:
    TKind FKind;
    int64_t FInteger = 0;
    uint64_t FUnsigned = 0;
    long double FFloat = 0;
    std::string FString;
    const void* FPointer = nullptr;
};

using TVarRecs = std::initializer_list<TVarRec>;

// "%[index:][-][width][.precision]type" with the types d u e f g n s x p and "%%". A format that does
// not fit its arguments raises EConvertError.
std::string Format(std::string_view AFormat, TVarRecs AArgs);
std::string Format(std::string_view AFormat, const TFormatSettings& ASettings, TVarRecs AArgs);

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };

// Precision: significant digits (1..18). Digits: for ffGeneral and ffExponent the minimum number of
// exponent digits, for ffFixed and ffNumber the number of decimals. NaN gives "NAN", infinities "INF"
// and "-INF". Rounding is half away from zero.
std::string FloatToStrF(long double AValue, TFloatFormat AFormat, int APrecision, int ADigits,
                        const TFormatSettings& ASettings = EnglishUSFormatSettings());
// General format with 15 significant digits.
std::string FloatToStr(long double AValue, const TFormatSettings& ASettings = EnglishUSFormatSettings());

// Seconds as "12m05s" below an hour, "07h30m" from an hour on, "-" for a negative or NaN value: how reports
// and messages write a duration.
std::string AutoScaleSecondsText(double ASeconds);

std::string IntToStr(int64_t AValue);
std::string BoolToStr(bool AValue); // "True" or "False"

// Decimal (optionally "$" or "0x" hexadecimal) integers with an optional sign; leading blanks are allowed.
bool TryStrToInt(std::string_view AText, int32_t& AValue);
bool TryStrToInt64(std::string_view AText, int64_t& AValue);
int32_t StrToIntDef(std::string_view AText, int32_t ADefault);
int32_t StrToInt(std::string_view AText); // EConvertError "'%s' is not a valid integer value"

// A decimal number with the settings' decimal separator and an optional exponent; blanks around it are
// allowed, thousands separators, "NAN" and "INF" are not.
bool TryStrToFloat(std::string_view AText, long double& AValue,
                   const TFormatSettings& ASettings = EnglishUSFormatSettings());
bool TryStrToFloat(std::string_view AText, double& AValue,
                   const TFormatSettings& ASettings = EnglishUSFormatSettings());
// A decimal of at most 19 digits without exponent or blanks ("-12.5", ".5"), read exactly without strtold:
// what TryStrToFloat gives for it; nullopt for text of any other form.
std::optional<long double> PlainDecimal(std::string_view AText);
long double StrToFloatDef(std::string_view AText, long double ADefault,
                          const TFormatSettings& ASettings = EnglishUSFormatSettings());

// A plain decimal, [+|-]digits[.digits] with at most 19 digits and no blanks, correctly rounded (the value
// TryStrToFloat gives for it) without the general parse; nothing for text of any other form.
std::optional<long double> PlainDecimal(std::string_view AText);

// "True"/"False" in any letter case, or a number (not 0 is true).
bool TryStrToBool(std::string_view AText, bool& AValue);
bool StrToBool(std::string_view AText); // EConvertError "'%s' is not a valid boolean value"

} // namespace hypnova
