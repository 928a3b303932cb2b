// High-precision time stamps: a whole day number (days since 30 December 1899) plus a signed 64-bit count
// of picoseconds in that day. Every absolute instant of the EDF layer and of the analyses is one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/DateTime.h"

namespace hypnova {

class THPDateTime;
using IHPDateTime = std::shared_ptr<THPDateTime>;

// Comparison operator codes; callers pass the numbers.
inline constexpr uint16_t opEqual = 14;
inline constexpr uint16_t opNotEqual = 15;
inline constexpr uint16_t opLess = 16;
inline constexpr uint16_t opLessEqual = 17;
inline constexpr uint16_t opGreater = 18;
inline constexpr uint16_t opGreaterEqual = 19;

inline constexpr int64_t kPicoSecondsPerSecond = 1000000000000LL;
inline constexpr int64_t kPicoSecondsPerDay = 86400LL * kPicoSecondsPerSecond;

class THPDateTime {
public:
    // A copy; an absent source raises EConvertError "Cannot assign a Nil to a THPDateTime".
    explicit THPDateTime(const IHPDateTime& ADateTime);
    // From a TDateTime, at millisecond resolution.
    explicit THPDateTime(TDateTime ADateTime);
    // A copy plus ASeconds.
    THPDateTime(const IHPDateTime& ADateTime, long double ASeconds);
    // The day of ADate (truncated) at midnight plus ASeconds.
    THPDateTime(TDateTime ADate, long double ASeconds);

    TDateTime DateTime() const;
    long double Seconds() const;
    std::string AsString() const;

    // No carry into the day: seconds of 86 400 and more stay in the count.
    void SetSeconds(long double ASeconds);
    void SetDateTime(TDateTime ADateTime);
    void SetTime(int32_t AHours, int32_t AMinutes, long double ASeconds);

    // Adds with one carry in each direction, keeping 0 <= picoseconds < one day.
    void Add(long double ASeconds);
    void Add(uint16_t AHours, uint16_t AMinutes, long double ASeconds);
    void Add(uint16_t ADays, uint16_t AHours, uint16_t AMinutes, long double ASeconds);

    void Assign(const IHPDateTime& ASource);
    void Assign(const THPDateTime& ASource);

    // Operator codes 14 to 19; equality within max(min(|S1|, |S2|) * 1e-16, 1e-16) seconds on the same day.
    bool Compare(const IHPDateTime& AValue, uint16_t AOperator) const;
    bool Compare(TDateTime AValue, uint16_t AOperator) const;
    // This stamp minus AValue, in seconds.
    long double SecDifference(const IHPDateTime& AValue) const;
    long double SecDifference(TDateTime AValue) const;

    double Date() const { return FDate; }
    int64_t PicoSeconds() const { return FPicoSeconds; }

private:
    bool CompareWith(const THPDateTime& AValue, uint16_t AOperator) const;
    long double SecDifferenceWith(const THPDateTime& AValue) const;

    std::string FAsStringFormat = "dd.mmm.yyyy hh:nn:ssss";
    double FDate = 0;
    int64_t FPicoSeconds = 0;
};

template <class... Args> IHPDateTime NewHPDateTime(Args&&... AArgs) {
    return std::make_shared<THPDateTime>(std::forward<Args>(AArgs)...);
}

// Independent copies; an absent stamp gives an absent copy.
IHPDateTime CopyHPDateTime(const IHPDateTime& ADateTime);
IHPDateTime CopyHPDateTime(const IHPDateTime& ADateTime, long double ASeconds);

// Renders with the user's locale, or the given settings. A format the converter rejects is an assertion
// failure "Invalid datetime format string".
std::string FormatHPDateTime(const std::string& AFormat, const IHPDateTime& ADateTime, int32_t ANrDecimals);
std::string FormatHPDateTime(const std::string& AFormat, const IHPDateTime& ADateTime,
                             const TFormatSettings& ASettings, int32_t ANrDecimals);

// The converter with the fractional-seconds tokens sss, ssss and sssss.
class THPDateTimeStringConvertor : public TDateTimeStringConvertor {
public:
    int32_t NrDecimals() const { return FNrDecimals; }
    void SetNrDecimals(int32_t AValue);
    int32_t DefaultNrDecimals() const { return FDefaultNrDecimals; }
    void SetDefaultNrDecimals(int32_t AValue);
    const IHPDateTime& HPDateTime() const { return FHPDateTime; }
    void SetHPDateTime(const IHPDateTime& AValue);

protected:
    void DoSetDateTime(TDateTime AValue) override;
    TDateTime GetDateTime() override;
    std::string RenderToken(TDateTimeTokenType AType, const std::string& AValue) override;
    bool TokenAllowed(TDateTimeTokenType AType) const override;
    void ResetParseParts() override;
    bool ComposeParsedValue() override;
    bool ParseToken(TDateTimeTokenType AType, const std::string& AValue, size_t& APosition,
                    const std::string& AText) override;
    TDateTimeParts RenderParts() override;

private:
    std::string FractionalSeconds(long double AValue, size_t AMinIntegerDigits) const;

    int32_t FNrDecimals = -1;
    int32_t FDefaultNrDecimals = 9;
    IHPDateTime FHPDateTime;
    long double FTempSeconds = 0;
    bool FHasFractionalToken = false;
};

} // namespace hypnova
