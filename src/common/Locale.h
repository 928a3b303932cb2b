// Number and date format settings: the English (United States) settings built in, and the settings of
// the user's locale (LC_ALL, LC_NUMERIC, LANG) where the system has that locale.
#pragma once

#include <array>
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
    std::string ShortDateFormat = "M/d/yyyy";  // date-time tokens: m month, n minute (m after h is minutes)
    std::string LongDateFormat = "dddd, MMMM d, yyyy";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::string ShortTimeFormat = "h:mm AMPM";
    std::string LongTimeFormat = "h:mm:ss AMPM";
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                               "July",    "August",   "September", "October", "November", "December"};
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    int TwoDigitYearCenturyWindow = 0;
};

// English (United States), locale id 0x0409.
const TFormatSettings& EnglishUSFormatSettings();

// The settings of the locale named by LC_ALL, LC_NUMERIC or LANG (first one set). Falls back to the
// English (United States) settings when the variables name no locale the system has.
TFormatSettings UserLocaleFormatSettings();

}  // namespace hypnova
