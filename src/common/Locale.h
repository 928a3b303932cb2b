// Number and date format settings: the English (United States) settings built in, and the settings of
// the user's locale (LC_ALL, LC_NUMERIC, LANG) where the system has that locale.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace hypnova {

struct TFormatSettings {
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    char ListSeparator = ',';
    std::string CurrencyString = "$";
    int CurrencyFormat = 0;
    int NegCurrFormat = 0;
    int CurrencyDecimals = 2;
    std::string ShortDateFormat = "M/d/yyyy"; // date-time tokens: m month, n minute (m after h is minutes)
    std::string LongDateFormat = "dddd, MMMM d, yyyy";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::string ShortTimeFormat = "h:mm AMPM";
    std::string LongTimeFormat = "h:mm:ss AMPM";
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January",   "February", "March",    "April",
                                               "May",       "June",     "July",     "August",
                                               "September", "October",  "November", "December"};
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    int TwoDigitYearCenturyWindow = 50;
};

using LCID = uint32_t;

inline constexpr LCID kLocaleUserDefault = 0;
inline constexpr LCID kLocaleEnglishUS = 0x0409;
inline constexpr LCID kLocaleDutchNetherlands = 0x0413;

// English (United States), locale id 0x0409.
const TFormatSettings& EnglishUSFormatSettings();
// Dutch (Netherlands), locale id 0x0413.
const TFormatSettings& DutchFormatSettings();
// The settings of the user's locale, read once (locale id 0).
const TFormatSettings& DefaultFormatSettings();

// A language id is the primary language with the sub-language shifted left by 10; a locale id the sort
// order shifted left by 16 with the language id.
constexpr uint16_t MakeLangID(uint16_t APrimary, uint16_t ASubLanguage) {
    return static_cast<uint16_t>((ASubLanguage << 10) | APrimary);
}
constexpr LCID MakeLCID(uint16_t ALanguageID, uint16_t ASortOrder) {
    return (static_cast<LCID>(ASortOrder) << 16) | ALanguageID;
}

// 0, the two built-in locales, or a locale of our table that the system has installed.
bool IsValidLCID(LCID ALCID);
// Assertion failure "Invalid LCID" for a locale that is not valid.
TFormatSettings GetLocaleFormatSettings(LCID ALCID);
// The settings of locale 0 with the two separators replaced.
TFormatSettings FormatSettingsWithSeparators(char ADecimalSeparator, char AThousandSeparator);

// The settings of the locale named by LC_ALL, LC_NUMERIC or LANG (first one set). Falls back to the
// English (United States) settings when the variables name no locale the system has.
TFormatSettings UserLocaleFormatSettings();

} // namespace hypnova
