// Dates and times as TDateTime (days since 30 December 1899, the time as day fraction) and the two-way
// converter between them and text in a small format language (d m y h n s z, names, separators, markers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Locale.h"
#include "common/Tokenizer.h"

namespace hypnova {

using TDateTime = double;

inline constexpr int32_t kSecsPerDay = 86400;
inline constexpr int64_t kMSecsPerDay = 86400000;

struct TDateTimeParts {
    uint16_t Year = 0;
    uint16_t Month = 0;
    uint16_t DayOfWeek = 0; // 1 = Sunday
    uint16_t Day = 0;
    uint16_t Hour = 0;
    uint16_t Minute = 0;
    uint16_t Second = 0;
    uint16_t MilliSecond = 0;
};

bool IsLeapYear(int32_t AYear);
int32_t DaysInMonth(int32_t AYear, int32_t AMonth);
bool TryEncodeDate(int32_t AYear, int32_t AMonth, int32_t ADay, TDateTime& ADate);
bool TryEncodeTime(int32_t AHour, int32_t AMinute, int32_t ASecond, int32_t AMilliSecond, TDateTime& ATime);
// Raise EConvertError for values that form no date or time.
TDateTime EncodeDate(int32_t AYear, int32_t AMonth, int32_t ADay);
TDateTime EncodeTime(int32_t AHour, int32_t AMinute, int32_t ASecond, int32_t AMilliSecond);
// The date plus the time (minus it for dates before 30 December 1899, as TDateTime counts them).
TDateTime ComposeDateTime(TDateTime ADate, TDateTime ATime);
// Rounded to whole milliseconds; a time that rounds up to midnight carries into the next day.
TDateTimeParts DecodeDateTime(TDateTime AValue);
// The date of a day number, and the time of day of a count of milliseconds in the day.
void DecodeDayNumber(int64_t ADays, TDateTimeParts& AParts);
void DecodeMilliSecondsOfDay(int64_t AMilliSeconds, TDateTimeParts& AParts);
int32_t CurrentYear();

// ASeconds / 86 400.
TDateTime SecondsToDays(long double ASeconds);

class TDateTimeStringConvertor {
public:
    // Uses the settings of the user's locale (locale 0).
    TDateTimeStringConvertor();
    virtual ~TDateTimeStringConvertor() = default;
    TDateTimeStringConvertor(const TDateTimeStringConvertor&) = delete;
    TDateTimeStringConvertor& operator=(const TDateTimeStringConvertor&) = delete;

    void SetLanguageID(LCID ALanguageID);
    const TFormatSettings& FormatSettings() const { return FFormatSettings; }
    void SetFormatSettings(const TFormatSettings& ASettings);

    const std::string& FormatStr() const { return FFormatStr; }
    // Expands the format (c, ddddd, dddddd, t, tt and minutes written as m after an hour) and checks it.
    void SetFormatStr(const std::string& AFormat);
    const std::string& AsString() const { return FAsString; }
    bool ValidFormat() const { return FValidFormat; }
    TDateTime DateTime() { return GetDateTime(); }
    void SetDateTime(TDateTime AValue) { DoSetDateTime(AValue); }
    // Parses the text; ValidFormat tells whether it fitted the format.
    void SetAsString(const std::string& AText) { DoSetAsString(AText); }

protected:
    virtual void DoSetAsString(const std::string& AText);
    virtual void DoSetDateTime(TDateTime AValue);
    virtual TDateTime GetDateTime();
    virtual std::string RenderFormat();
    virtual std::string RenderToken(TDateTimeTokenType AType, const std::string& AValue);
    virtual bool TokenAllowed(TDateTimeTokenType AType) const;
    virtual void ResetParseParts();
    virtual bool ComposeParsedValue();
    // Consumes the text of one token at APosition (0-based); false when the text does not fit.
    virtual bool ParseToken(TDateTimeTokenType AType, const std::string& AValue, size_t& APosition,
                            const std::string& AText);

    // The parts that the tokens render; the stamp converter decodes its own value.
    virtual TDateTimeParts RenderParts();
    // Renders the value again when the format is valid; clears the text otherwise.
    void Render();
    bool FormatIsValid() const { return FFormatValid; }

    // Reads a run of '+' and digits of ALengthMin..ALengthMax characters with a value of 0..65 535.
    static bool ParseNumber(const std::string& AText, size_t& APosition, size_t ALengthMin, size_t ALengthMax,
                            uint16_t& AValue);

    const std::vector<TDateTimeToken>& Tokens() const { return FTokens; }
    TDateTimeParts& TempDateTime() { return FTempDateTime; }
    bool TempIsPM() const { return FTempIsPM; }
    uint16_t NrDays() const { return FNrDays; }
    bool UseAMPM() const { return FUseAMPM; }
    void SetValidFormat(bool AValue) { FValidFormat = AValue; }
    void SetAsStringValue(std::string AText) { FAsString = std::move(AText); }
    TDateTime StoredDateTime() const { return FDateTime; }
    void SetStoredDateTime(TDateTime AValue) { FDateTime = AValue; }

private:
    std::string ExpandFormat(const std::string& AFormat, int ADepth) const;

    TFormatSettings FFormatSettings;
    TDateTimeParts FTempDateTime;
    uint16_t FNrDays = 0;
    bool FTempIsPM = false;
    bool FUseAMPM = false;
    std::vector<TDateTimeToken> FTokens;
    TDateTime FDateTime;
    std::string FFormatStr;
    std::string FAsString;
    bool FFormatValid = false; // the format, whatever the last parse gave
    bool FValidFormat = false;
};

// The locale must be 0 or installed ("Invalid LCID"); the format must be valid ("Invalid datetime format
// string"); both are assertion failures.
std::string FormatDateTimeLCID(const std::string& AFormat, LCID ALCID, TDateTime ADateTime);
bool IsValidDateTimeString(const std::string& AText, const std::string& AFormat, LCID ALCID);
// EConvertError "Invalid date/time string format" when the trimmed text does not parse.
TDateTime StrToDateTimeLCID(const std::string& AText, const std::string& AFormat, LCID ALCID);
bool TryStrToDateTimeLCID(const std::string& AText, const std::string& AFormat, TDateTime& ADateTime,
                          LCID ALCID);

} // namespace hypnova
