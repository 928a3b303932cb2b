/*
 * Builds number and date settings from three sources: the defaults of the struct, a Dutch set
 * written out here, and what the C library knows about a named locale. System locales are read
 * through their own locale object, so the locale of the process stays as it is, and their strftime
 * patterns are turned into date-time tokens on the way. The English, Dutch and user settings are
 * each built on first use and then shared by reference. GetLocaleFormatSettings and
 * FormatSettingsWithSeparators hand out copies, which a caller can change freely.
 */
#include "common/Locale.h"

#include "common/Exceptions.h"

#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>

namespace hypnova {

namespace {

// An empty variable counts as unset: with LC_ALL="" and LANG=de_DE.UTF-8 the result is
// "de_DE.UTF-8". The one name found here decides dates and day names as well as numbers.
std::string LocaleNameFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return {};
}

// The separators are single chars, so only an ASCII character fits. A locale whose separator is a
// multi-byte UTF-8 character, such as a no-break space, gets the default instead of a broken first
// byte.
char FirstCharOr(const char* AText, char ADefault) {
    return (AText && *AText && static_cast<unsigned char>(*AText) < 0x80) ? *AText : ADefault;
}

// Turns a strftime date or time pattern into our date-time token language (m month, n minute);
// unknown conversions are dropped.
std::string PatternToTokens(const std::string& APattern, bool& AHasAmPm) {
    // For example "%d.%m.%Y" becomes "dd.mm.yyyy": conversions are replaced, and the text between
    // them is copied as it stands.
    std::string result;
    for (size_t i = 0; i < APattern.size(); ++i) {
        const char c = APattern[i];
        // A "%" at the very end has no conversion letter after it and is kept as plain text.
        if (c != '%' || i + 1 >= APattern.size()) {
            result += c;
            continue;
        }
        switch (APattern[++i]) {
        case 'd':
            result += "dd";
            break;
        case 'e':
            result += "d";
            break;
        case 'm':
            result += "mm";
            break;
        case 'b':
        case 'h':
            result += "mmm";
            break;
        case 'B':
            result += "mmmm";
            break;
        case 'y':
            result += "yy";
            break;
        case 'Y':
            result += "yyyy";
            break;
        case 'a':
            result += "ddd";
            break;
        case 'A':
            result += "dddd";
            break;
        case 'H':
            result += "hh";
            break;
        case 'I':
            result += "hh";
            AHasAmPm = true;
            break;
        case 'l':
            result += "h";
            AHasAmPm = true;
            break;
        case 'M':
            result += "nn";
            break;
        case 'S':
            result += "ss";
            break;
        case 'p':
            result += "AMPM";
            AHasAmPm = true;
            break;
        case 'T':
            result += "hh:nn:ss";
            break;
        case 'R':
            result += "hh:nn";
            break;
        case 'D':
            result += "mm/dd/yy";
            break;
        case 'F':
            result += "yyyy-mm-dd";
            break;
        case '%':
            result += '%';
            break;
        default:
            break;
        }
    }
    return result;
}

// The place in the pattern decides, not the order of the candidates: "dd.mm.yyyy" searched for
// "/.-" gives '.'. Without a match the default is used.
char FirstSeparatorIn(const std::string& ATokens, const char* ACandidates, char ADefault) {
    const auto pos = ATokens.find_first_of(ACandidates);
    return pos == std::string::npos ? ADefault : ATokens[pos];
}

} // namespace

const TFormatSettings& EnglishUSFormatSettings() {
    static const TFormatSettings settings{};
    return settings;
}

namespace {

// Locale ids we know by name, for the locales the system may have installed.
struct TLocaleName {
    LCID Id;
    const char* Name;
};
constexpr TLocaleName kLocaleNames[] = {
    {0x0406, "da_DK.UTF-8"}, {0x0407, "de_DE.UTF-8"}, {0x0409, "en_US.UTF-8"}, {0x0809, "en_GB.UTF-8"},
    {0x0C0A, "es_ES.UTF-8"}, {0x040B, "fi_FI.UTF-8"}, {0x040C, "fr_FR.UTF-8"}, {0x0410, "it_IT.UTF-8"},
    {0x0413, "nl_NL.UTF-8"}, {0x0813, "nl_BE.UTF-8"}, {0x0414, "nb_NO.UTF-8"}, {0x0415, "pl_PL.UTF-8"},
    {0x0416, "pt_BR.UTF-8"}, {0x0816, "pt_PT.UTF-8"}, {0x041D, "sv_SE.UTF-8"},
};

// The result is nullptr for an id outside the table, so it must be checked before it is made into
// a string.
const char* LocaleNameOf(LCID ALCID) {
    for (const TLocaleName& entry : kLocaleNames)
        if (entry.Id == ALCID)
            return entry.Name;
    return nullptr;
}

// Fields not set here, such as the two currency formats, the currency decimals and the century
// window, keep the defaults of the struct.
TFormatSettings MakeDutchFormatSettings() {
    TFormatSettings settings;
    settings.DecimalSeparator = ',';
    settings.ThousandSeparator = '.';
    settings.DateSeparator = '-';
    settings.TimeSeparator = ':';
    settings.ListSeparator = ';';
    settings.CurrencyString = "\xE2\x82\xAC";
    settings.ShortDateFormat = "d-m-yyyy";
    settings.LongDateFormat = "dddd d mmmm yyyy";
    // The time formats below have no AMPM token, so there is no text to show for morning and
    // afternoon.
    settings.TimeAMString = "";
    settings.TimePMString = "";
    settings.ShortTimeFormat = "h:nn";
    settings.LongTimeFormat = "h:nn:ss";
    settings.ShortMonthNames = {"jan", "feb", "mrt", "apr", "mei", "jun",
                                "jul", "aug", "sep", "okt", "nov", "dec"};
    settings.LongMonthNames = {"januari", "februari", "maart",     "april",   "mei",      "juni",
                               "juli",    "augustus", "september", "oktober", "november", "december"};
    // Sunday comes first, as in the defaults of the struct.
    settings.ShortDayNames = {"zo", "ma", "di", "wo", "do", "vr", "za"};
    settings.LongDayNames = {"zondag", "maandag", "dinsdag", "woensdag", "donderdag", "vrijdag", "zaterdag"};
    return settings;
}

// The settings of a system locale; false when the system does not have it.
bool SystemLocaleFormatSettings(const std::string& AName, TFormatSettings& ASettings) {
    // The new locale object belongs to this function and has to be freed before it returns. On
    // failure ASettings has not been touched yet.
    locale_t locale = newlocale(LC_ALL_MASK, AName.c_str(), static_cast<locale_t>(nullptr));
    if (!locale)
        return false;
    TFormatSettings& settings = ASettings;
    // Starting from English gives a value to the fields that are not read below, such as the
    // currency fields and LongDateFormat.
    settings = EnglishUSFormatSettings();

    settings.DecimalSeparator = FirstCharOr(nl_langinfo_l(RADIXCHAR, locale), '.');
    const char* thousands = nl_langinfo_l(THOUSEP, locale);
    // The fallback depends on the decimal separator so that the two differ: a decimal ',' gets
    // '.', anything else gets ','.
    settings.ThousandSeparator = FirstCharOr(thousands, settings.DecimalSeparator == ',' ? '.' : ',');
    // The month constants of langinfo.h follow one another, so adding 0 to 11 reaches January to
    // December.
    for (int i = 0; i < 12; ++i) {
        settings.ShortMonthNames[i] = nl_langinfo_l(static_cast<nl_item>(ABMON_1 + i), locale);
        settings.LongMonthNames[i] = nl_langinfo_l(static_cast<nl_item>(MON_1 + i), locale);
    }
    // DAY_1 and ABDAY_1 stand for Sunday, which matches the order of the arrays.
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
    // Cuts the seconds together with the separator before them: in "hh:nn:ss" the "ss" is at 6, so
    // three characters from 5 go and "hh:nn" is left. The test for sec > 0 keeps sec - 1 from
    // wrapping around.
    if (const auto sec = settings.ShortTimeFormat.rfind("ss"); sec != std::string::npos && sec > 0)
        settings.ShortTimeFormat.erase(sec - 1, 3);
    settings.DateSeparator = FirstSeparatorIn(settings.ShortDateFormat, "/.-", '/');
    settings.TimeSeparator = FirstSeparatorIn(settings.LongTimeFormat, ":.", ':');
    // With a decimal comma a list needs another separator, or "1,5" could be one number or two.
    settings.ListSeparator = settings.DecimalSeparator == ',' ? ';' : ',';
    // The strings from nl_langinfo_l belong to the locale object, so it is freed only after they
    // have been copied into the settings.
    freelocale(locale);
    return true;
}

} // namespace

TFormatSettings UserLocaleFormatSettings() {
    TFormatSettings settings = EnglishUSFormatSettings();
    const std::string name = LocaleNameFromEnvironment();
    // "C" and "POSIX" name no real user locale, so they get the English settings, as does a name
    // the system cannot load.
    if (name.empty() || name == "C" || name == "POSIX" || !SystemLocaleFormatSettings(name, settings))
        return EnglishUSFormatSettings();
    return settings;
}

const TFormatSettings& DutchFormatSettings() {
    static const TFormatSettings settings = MakeDutchFormatSettings();
    return settings;
}

// The environment is read at the first call only; changing LANG afterwards has no effect on these
// settings.
const TFormatSettings& DefaultFormatSettings() {
    static const TFormatSettings settings = UserLocaleFormatSettings();
    return settings;
}

bool IsValidLCID(LCID ALCID) {
    if (ALCID == kLocaleUserDefault || ALCID == kLocaleEnglishUS || ALCID == kLocaleDutchNetherlands)
        return true;
    const char* name = LocaleNameOf(ALCID);
    if (!name)
        return false;
    // Being in the table is not enough: 0x0407 is valid only if "de_DE.UTF-8" can be opened on
    // this system. The locale is opened just to find out and freed at once.
    locale_t locale = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
    if (locale)
        freelocale(locale);
    return locale != nullptr;
}

TFormatSettings GetLocaleFormatSettings(LCID ALCID) {
    HP_ASSERT(IsValidLCID(ALCID), "Invalid LCID");
    switch (ALCID) {
    case kLocaleUserDefault:
        return DefaultFormatSettings();
    case kLocaleEnglishUS:
        return EnglishUSFormatSettings();
    case kLocaleDutchNetherlands:
        return DutchFormatSettings();
    default:
        break;
    }
    // An id that passed the check above and is not built in has a name in the table, and its
    // locale could be opened.
    TFormatSettings settings;
    SystemLocaleFormatSettings(LocaleNameOf(ALCID), settings);
    return settings;
}

// Only these two fields change; ListSeparator stays that of the user's locale, even when
// ADecimalSeparator is the same character.
TFormatSettings FormatSettingsWithSeparators(char ADecimalSeparator, char AThousandSeparator) {
    TFormatSettings settings = DefaultFormatSettings();
    settings.DecimalSeparator = ADecimalSeparator;
    settings.ThousandSeparator = AThousandSeparator;
    return settings;
}

} // namespace hypnova
