#include "common/Locale.h"

#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>

namespace hypnova {

namespace {

std::string LocaleNameFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return {};
}

char FirstCharOr(const char* AText, char ADefault) {
    return (AText && *AText && static_cast<unsigned char>(*AText) < 0x80) ? *AText : ADefault;
}

// Turns a strftime date or time pattern into our date-time token language (m month, n minute);
// unknown conversions are dropped.
std::string PatternToTokens(const std::string& APattern, bool& AHasAmPm) {
    std::string result;
    for (size_t i = 0; i < APattern.size(); ++i) {
        const char c = APattern[i];
        if (c != '%' || i + 1 >= APattern.size()) {
            result += c;
            continue;
        }
        switch (APattern[++i]) {
        case 'd': result += "dd"; break;
        case 'e': result += "d"; break;
        case 'm': result += "mm"; break;
        case 'b': case 'h': result += "mmm"; break;
        case 'B': result += "mmmm"; break;
        case 'y': result += "yy"; break;
        case 'Y': result += "yyyy"; break;
        case 'a': result += "ddd"; break;
        case 'A': result += "dddd"; break;
        case 'H': result += "hh"; break;
        case 'I': result += "hh"; AHasAmPm = true; break;
        case 'l': result += "h"; AHasAmPm = true; break;
        case 'M': result += "nn"; break;
        case 'S': result += "ss"; break;
        case 'p': result += "AMPM"; AHasAmPm = true; break;
        case 'T': result += "hh:nn:ss"; break;
        case 'R': result += "hh:nn"; break;
        case 'D': result += "mm/dd/yy"; break;
        case 'F': result += "yyyy-mm-dd"; break;
        case '%': result += '%'; break;
        default: break;
        }
    }
    return result;
}

char FirstSeparatorIn(const std::string& ATokens, const char* ACandidates, char ADefault) {
    const auto pos = ATokens.find_first_of(ACandidates);
    return pos == std::string::npos ? ADefault : ATokens[pos];
}

}  // namespace

const TFormatSettings& EnglishUSFormatSettings() {
    static const TFormatSettings settings{};
    return settings;
}

TFormatSettings UserLocaleFormatSettings() {
    TFormatSettings settings = EnglishUSFormatSettings();
    const std::string name = LocaleNameFromEnvironment();
    if (name.empty() || name == "C" || name == "POSIX")
        return settings;
    locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (!locale)
        return settings;

    settings.DecimalSeparator = FirstCharOr(nl_langinfo_l(RADIXCHAR, locale), '.');
    const char* thousands = nl_langinfo_l(THOUSEP, locale);
    settings.ThousandSeparator = FirstCharOr(thousands, settings.DecimalSeparator == ',' ? '.' : ',');
    for (int i = 0; i < 12; ++i) {
        settings.ShortMonthNames[i] = nl_langinfo_l(static_cast<nl_item>(ABMON_1 + i), locale);
        settings.LongMonthNames[i] = nl_langinfo_l(static_cast<nl_item>(MON_1 + i), locale);
    }
    for (int i = 0; i < 7; ++i) {
        settings.ShortDayNames[i] = nl_langinfo_l(static_cast<nl_item>(ABDAY_1 + i), locale);
        settings.LongDayNames[i] = nl_langinfo_l(static_cast<nl_item>(DAY_1 + i), locale);
    }
    settings.TimeAMString = nl_langinfo_l(AM_STR, locale);
    settings.TimePMString = nl_langinfo_l(PM_STR, locale);
    bool hasAmPm = false;
    settings.ShortDateFormat = PatternToTokens(nl_langinfo_l(D_FMT, locale), hasAmPm);
    hasAmPm = false;
    settings.LongTimeFormat = PatternToTokens(nl_langinfo_l(T_FMT, locale), hasAmPm);
    settings.ShortTimeFormat = settings.LongTimeFormat;
    if (const auto sec = settings.ShortTimeFormat.rfind("ss"); sec != std::string::npos && sec > 0)
        settings.ShortTimeFormat.erase(sec - 1, 3);
    settings.DateSeparator = FirstSeparatorIn(settings.ShortDateFormat, "/.-", '/');
    settings.TimeSeparator = FirstSeparatorIn(settings.LongTimeFormat, ":.", ':');
    settings.ListSeparator = settings.DecimalSeparator == ',' ? ';' : ',';
    freelocale(locale);
    return settings;
}

}  // namespace hypnova
