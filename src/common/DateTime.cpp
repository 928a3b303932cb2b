/*
 * Converts between calendar fields, TDateTime day counts and formatted text. The arithmetic half
 * maps a date to a day number and back through one count of days that starts on 1 March of year 0,
 * and handles times as whole milliseconds. The converter half expands a format into basic tokens,
 * keeps them, and walks the same list to render a value or to parse a text. Settings and format
 * must be set before a parse, because they fix the tokens, names and separators; setting a format
 * or a value renders at once. The free functions run one temporary converter per call.
 */
#include "common/DateTime.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

#include "common/Exceptions.h"
#include "common/Format.h"
#include "common/StrUtils.h"

namespace hypnova {

namespace {

// Counts days from 1 March of year 0. The arguments are not checked here, so TryEncodeDate tests
// the ranges first.
constexpr int64_t DaysFromCivil(int64_t AYear, int64_t AMonth, int64_t ADay) {
    // January and February count as the end of the previous year, which puts the leap day last and
    // keeps it out of the month formula.
    AYear -= AMonth <= 2;
    // Eras are blocks of 400 years with 146097 days each. Taking 399 off a negative year makes the
    // truncating division round down, so yearOfEra stays within 0..399.
    const int64_t era = (AYear >= 0 ? AYear : AYear - 399) / 400;
    const int64_t yearOfEra = AYear - era * 400;
    // Months run from March = 0, and the 153/5 step yields the days before each one: April gives
    // (153 + 2) / 5 = 31, May (306 + 2) / 5 = 61.
    const int64_t dayOfYear = (153 * (AMonth + (AMonth > 2 ? -3 : 9)) + 2) / 5 + ADay - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra;
}

// Constant at compile time: a date encoded while other files' statics are made must not see it as 0.
constexpr int64_t kCivil18991230 = DaysFromCivil(1899, 12, 30);

// AIndex counts from 1. Any other index gives an empty text, which covers the zero month and
// weekday that DecodeDateTime returns for an infinite value.
std::string NameAt(const std::string* ANames, size_t ACount, size_t AIndex) {
    return AIndex >= 1 && AIndex <= ACount ? ANames[AIndex - 1] : std::string();
}

// Finds which of the names stands at APosition (letter case ignored); index from 1, 0 when none.
size_t MatchName(const std::string* ANames, size_t ACount, const std::string& AText, size_t& APosition) {
    // APosition must not exceed the text's size, or the length would wrap around. The parsing
    // methods keep to this by advancing only over characters they have matched.
    const std::string_view rest(AText.data() + APosition, AText.size() - APosition);
    for (size_t i = 0; i < ACount; ++i) {
        // The first fitting name wins, so a name that begins another one must stand after it to
        // leave the longer one reachable. Empty names are passed over and cannot count as a match.
        if (!ANames[i].empty() && StartsText(ANames[i], rest)) {
            APosition += ANames[i].size();
            return i + 1;
        }
    }
    return 0;
}

// Leaves APosition alone on a mismatch, so that ParseToken can try another marker at the same
// place.
bool MatchText(const std::string& AExpected, const std::string& AText, size_t& APosition) {
    const std::string_view rest(AText.data() + APosition, AText.size() - APosition);
    if (!StartsText(AExpected, rest))
        return false;
    APosition += AExpected.size();
    return true;
}

// The length test keeps a lone quote from counting as both its opening and its closing one.
bool IsQuoted(const std::string& AValue) {
    return AValue.size() >= 2 && (AValue.front() == '"' || AValue.front() == '\'') &&
           AValue.back() == AValue.front();
}

// Bounds the recursion of ExpandFormat, since a locale's date or time format may itself contain a
// token that expands to that same format.
constexpr int kMaxExpansionDepth = 4;

} // namespace

// --- TDateTime helpers -----------------------------------------------------------------------------------

bool IsLeapYear(int32_t AYear) {
    // Centuries are leap years only when 400 divides them: 1900 is not one, 2000 is.
    return AYear % 4 == 0 && (AYear % 100 != 0 || AYear % 400 == 0);
}

// Gives 0 for a month outside 1..12, which also keeps the table index in range.
int32_t DaysInMonth(int32_t AYear, int32_t AMonth) {
    static constexpr int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (AMonth < 1 || AMonth > 12)
        return 0;
    return days[AMonth - 1] + (AMonth == 2 && IsLeapYear(AYear) ? 1 : 0);
}

// Leaves ADate untouched on failure. 30 December 1899 encodes as 0, 1 January 1900 as 2 and the
// day before the epoch as -1.
bool TryEncodeDate(int32_t AYear, int32_t AMonth, int32_t ADay, TDateTime& ADate) {
    if (AYear < 1 || AYear > 9999 || AMonth < 1 || AMonth > 12 || ADay < 1 ||
        ADay > DaysInMonth(AYear, AMonth))
        return false;
    ADate = static_cast<TDateTime>(DaysFromCivil(AYear, AMonth, ADay) - kCivil18991230);
    return true;
}

bool TryEncodeTime(int32_t AHour, int32_t AMinute, int32_t ASecond, int32_t AMilliSecond, TDateTime& ATime) {
    if (AHour < 0 || AHour > 23 || AMinute < 0 || AMinute > 59 || ASecond < 0 || ASecond > 59 ||
        AMilliSecond < 0 || AMilliSecond > 999)
        return false;
    // The largest accepted time is 86399999 ms, so the fraction stays below 1 and cannot spill
    // into the next day. 18:00 is 64800000 ms, which gives 0.75.
    const int64_t ms = ((AHour * 60LL + AMinute) * 60 + ASecond) * 1000 + AMilliSecond;
    ATime = static_cast<TDateTime>(ms) / static_cast<TDateTime>(kMSecsPerDay);
    return true;
}

TDateTime EncodeDate(int32_t AYear, int32_t AMonth, int32_t ADay) {
    TDateTime date = 0;
    if (!TryEncodeDate(AYear, AMonth, ADay, date))
        throw EConvertError("Invalid argument to date encode");
    return date;
}

TDateTime EncodeTime(int32_t AHour, int32_t AMinute, int32_t ASecond, int32_t AMilliSecond) {
    TDateTime time = 0;
    if (!TryEncodeTime(AHour, AMinute, ASecond, AMilliSecond, time))
        throw EConvertError("Invalid argument to time encode");
    return time;
}

// ADate is expected to be a whole day number and ATime a fraction from 0 up to 1. Day -1 at 06:00
// becomes -1.25, not -0.75; DecodeDateTime reads the sign the same way.
TDateTime ComposeDateTime(TDateTime ADate, TDateTime ATime) {
    return ADate >= 0 ? ADate + ATime : ADate - ATime;
}

// Reverses DaysFromCivil and fills only the date fields and the weekday, leaving the time fields
// as they are.
void DecodeDayNumber(int64_t ADays, TDateTimeParts& AParts) {
    // Civil date from a day count (proleptic Gregorian).
    const int64_t z = ADays + kCivil18991230;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    // The corrections take out the leap days before dividing by 365. Day 1460, the leap day
    // closing the first four years, gives (1460 - 1) / 365 = 3 and so stays in year 3 instead of
    // opening year 4.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Month index with March as 0. Day 304 of the year gives 1522 / 153 = 9, which is December,
    // and the next line gives 304 - 275 + 1 = 30.
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2);
    // Year is an unsigned 16-bit field, so years outside its range are pinned to the nearest end
    // instead of wrapping.
    AParts.Year = static_cast<uint16_t>(std::clamp<int64_t>(year, 0, 65535));
    AParts.Month = static_cast<uint16_t>(month);
    AParts.Day = static_cast<uint16_t>(day);
    // Adding 7 before the second remainder keeps days before the epoch positive. Day 0 gives 7, a
    // Saturday, and day 1 gives 1, a Sunday.
    AParts.DayOfWeek = static_cast<uint16_t>(((ADays - 1) % 7 + 7) % 7 + 1);
}

// NaN and the infinities return parts that are all zero, month and weekday included.
TDateTimeParts DecodeDateTime(TDateTime AValue) {
    TDateTimeParts parts;
    if (!std::isfinite(AValue))
        return parts;
    // Rounding comes before the split into day and time, so that a carry reaches the day number as
    // well.
    const long double total = std::roundl(static_cast<long double>(AValue) * kMSecsPerDay);
    // Converting a floating value outside the int64_t range is undefined, so the total is held
    // just inside it.
    const auto ms = static_cast<int64_t>(std::clamp<long double>(total, -9.2e18L, 9.2e18L));
    DecodeDayNumber(ms / kMSecsPerDay, parts);
    // The day part truncates towards zero and the time uses the absolute value, matching
    // ComposeDateTime: -1.25 gives day -1 and 21600000 ms, which is 06:00.
    DecodeMilliSecondsOfDay((ms < 0 ? -ms : ms) % kMSecsPerDay, parts);
    return parts;
}

// Expects 0..86399999 and peels off the smallest unit first: 3661001 leaves 1 ms, then 1 s, 1 min
// and 1 h. The date fields are not touched.
void DecodeMilliSecondsOfDay(int64_t AMilliSeconds, TDateTimeParts& AParts) {
    AParts.MilliSecond = static_cast<uint16_t>(AMilliSeconds % 1000);
    AMilliSeconds /= 1000;
    AParts.Second = static_cast<uint16_t>(AMilliSeconds % 60);
    AMilliSeconds /= 60;
    AParts.Minute = static_cast<uint16_t>(AMilliSeconds % 60);
    AParts.Hour = static_cast<uint16_t>(AMilliSeconds / 60);
}

int32_t CurrentYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// Divides in long double and rounds to double once, at the cast; 43200 seconds give 0.5.
TDateTime SecondsToDays(long double ASeconds) {
    return static_cast<TDateTime>(ASeconds / kSecsPerDay);
}

// --- TDateTimeStringConvertor ----------------------------------------------------------------------------

TDateTimeStringConvertor::TDateTimeStringConvertor()
    : FFormatSettings(DefaultFormatSettings()), FDateTime(std::nan("")) {}

void TDateTimeStringConvertor::SetLanguageID(LCID ALanguageID) {
    SetFormatSettings(GetLocaleFormatSettings(ALanguageID));
}

// Applies the stored format again, because tokens, validity and text all depend on the settings.
// On a converter without a format this sets up the default one, short date plus long time.
void TDateTimeStringConvertor::SetFormatSettings(const TFormatSettings& ASettings) {
    FFormatSettings = ASettings;
    SetFormatStr(FFormatStr);
}

std::string TDateTimeStringConvertor::ExpandFormat(const std::string& AFormat, int ADepth) const {
    if (ADepth > kMaxExpansionDepth)
        return AFormat;
    // An empty format stands for the short date and the long time, the same as the fmtC token.
    if (AFormat.empty())
        return ExpandFormat(FFormatSettings.ShortDateFormat + " " + FFormatSettings.LongTimeFormat,
                            ADepth + 1);
    const std::vector<TDateTimeToken> tokens = TokenizeDateTimeFormat(AFormat);
    std::string expanded;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const TDateTimeToken& token = tokens[i];
        switch (token.Type) {
        case fmtC:
            expanded += ExpandFormat(FFormatSettings.ShortDateFormat + " " + FFormatSettings.LongTimeFormat,
                                     ADepth + 1);
            break;
        case fmtD5:
            expanded += ExpandFormat(FFormatSettings.ShortDateFormat, ADepth + 1);
            break;
        case fmtD6:
            expanded += ExpandFormat(FFormatSettings.LongDateFormat, ADepth + 1);
            break;
        case fmtT:
            expanded += ExpandFormat(FFormatSettings.ShortTimeFormat, ADepth + 1);
            break;
        case fmtT2:
            expanded += ExpandFormat(FFormatSettings.LongTimeFormat, ADepth + 1);
            break;
        case fmtM:
        case fmtM2: {
            // An m means minutes when the nearest token before it, separators aside, is an hour.
            // In hh:mm the walk back passes the colon, finds fmtH2 and writes NN; in dd/mm it
            // finds a day and the month stays. Only tokens of the text being expanded at this
            // level are looked at.
            size_t k = i;
            while (k > 0 && (tokens[k - 1].Type == fmtDateSep || tokens[k - 1].Type == fmtTimeSep ||
                             tokens[k - 1].Type == fmtSep))
                --k;
            const bool afterHour = k > 0 && (tokens[k - 1].Type == fmtH || tokens[k - 1].Type == fmtH2);
            expanded += afterHour ? (token.Type == fmtM ? "N" : "NN") : token.Value;
            break;
        }
        default:
            expanded += token.Value;
            break;
        }
    }
    return expanded;
}

void TDateTimeStringConvertor::SetFormatStr(const std::string& AFormat) {
    FFormatStr = ExpandFormat(AFormat, 0);
    // The expanded text is tokenized afresh, so rendering and parsing work on the basic tokens,
    // including minutes rewritten as N.
    FTokens = TokenizeDateTimeFormat(FFormatStr);
    // A format is valid when it has at least one token and TokenAllowed accepts each of them.
    FFormatValid = !FTokens.empty();
    FUseAMPM = false;
    for (const TDateTimeToken& token : FTokens) {
        FFormatValid = FFormatValid && TokenAllowed(token.Type);
        FUseAMPM = FUseAMPM || token.Type == fmtAM_PM || token.Type == fmtA_P || token.Type == fmtAMPM;
    }
    // Must come after the loop, since RenderToken reads FUseAMPM and Render reads FFormatValid.
    Render();
}

// Tests the numeric values of the enum, so reordering or inserting members of TDateTimeTokenType
// changes what is accepted. Derived classes can override the set, which SetFormatStr consults.
bool TDateTimeStringConvertor::TokenAllowed(TDateTimeTokenType AType) const {
    const int type = static_cast<int>(AType);
    return (type >= 1 && type <= 20) || (type >= 24 && type <= 34);
}

void TDateTimeStringConvertor::Render() {
    // Sets the flag back to the state of the format itself, which clears the mark left by an
    // earlier failed parse.
    FValidFormat = FFormatValid;
    FAsString = FFormatValid ? RenderFormat() : std::string();
}

void TDateTimeStringConvertor::DoSetDateTime(TDateTime AValue) {
    FDateTime = AValue;
    Render();
}

TDateTime TDateTimeStringConvertor::GetDateTime() {
    return FDateTime;
}

TDateTimeParts TDateTimeStringConvertor::RenderParts() {
    // Goes through the virtual GetDateTime, so a derived class that supplies its own value is
    // rendered from that value.
    return DecodeDateTime(GetDateTime());
}

std::string TDateTimeStringConvertor::RenderFormat() {
    // NaN is the value a new converter starts with, so setting a format before any value renders
    // this word.
    if (std::isnan(GetDateTime()))
        return "NAN";
    std::string text;
    for (const TDateTimeToken& token : FTokens)
        text += RenderToken(token.Type, token.Value);
    return text;
}

std::string TDateTimeStringConvertor::RenderToken(TDateTimeTokenType AType, const std::string& AValue) {
    const TDateTimeParts parts = RenderParts();
    // With a marker in the format, hours 13 to 23 show as 1 to 11, so 15 becomes 3, while 12 stays
    // 12. The marker cases below test parts.Hour, not this reduced hour.
    const int hour = (FUseAMPM && parts.Hour > 12) ? parts.Hour - 12 : parts.Hour;
    const TFormatSettings& fs = FFormatSettings;
    switch (AType) {
    case fmtD:
        return Format("%d", {parts.Day});
    case fmtD2:
        return Format("%.2d", {parts.Day});
    case fmtD3:
        return NameAt(fs.ShortDayNames.data(), 7, parts.DayOfWeek);
    case fmtD4:
        return NameAt(fs.LongDayNames.data(), 7, parts.DayOfWeek);
    case fmtD7:
        // The day number without its time, cut towards zero so that -1.25 gives -1, as in
        // DecodeDateTime.
        return Format("%d", {static_cast<int64_t>(std::trunc(GetDateTime()))});
    case fmtM:
        return Format("%d", {parts.Month});
    case fmtM2:
        return Format("%.2d", {parts.Month});
    case fmtM3:
        return NameAt(fs.ShortMonthNames.data(), 12, parts.Month);
    case fmtM4:
        return NameAt(fs.LongMonthNames.data(), 12, parts.Month);
    case fmtY2:
        return Format("%.2d", {parts.Year % 100});
    case fmtY4:
        return Format("%.4d", {parts.Year});
    case fmtH:
        return Format("%d", {hour});
    case fmtH2:
        return Format("%.2d", {hour});
    case fmtN:
        return Format("%d", {parts.Minute});
    case fmtN2:
        return Format("%.2d", {parts.Minute});
    case fmtS:
        return Format("%d", {parts.Second});
    case fmtS2:
        return Format("%.2d", {parts.Second});
    case fmtZ:
        return Format("%d", {parts.MilliSecond});
    case fmtZ3:
        return Format("%.3d", {parts.MilliSecond});
    case fmtAM_PM:
    case fmtA_P: {
        // The token carries both markers around a slash, and the half that applies is written as
        // the token spells it. Noon already takes the second half.
        const size_t slash = AValue.find('/');
        return parts.Hour > 11 ? AValue.substr(slash + 1) : AValue.substr(0, slash);
    }
    case fmtAMPM:
        return parts.Hour > 11 ? fs.TimePMString : fs.TimeAMString;
    case fmtDateSep:
        return std::string(1, fs.DateSeparator);
    case fmtTimeSep:
        return std::string(1, fs.TimeSeparator);
    case fmtSep:
        return "?";
    case fmtUserStr:
        // Drops the opening double quote, and the closing one only if it is there, so an unclosed
        // literal still renders whole.
        if (!AValue.empty() && AValue.front() == '"')
            return AValue.substr(1, IsQuoted(AValue) ? AValue.size() - 2 : AValue.size() - 1);
        return AValue;
    default:
        return {};
    }
}

// Has to run before each parse: ComposeParsedValue takes zero as "not given", and fields left from
// an earlier text would slip into the new value.
void TDateTimeStringConvertor::ResetParseParts() {
    FTempDateTime = TDateTimeParts{};
    FTempIsPM = false;
    FNrDays = 0;
}

bool TDateTimeStringConvertor::ParseNumber(const std::string& AText, size_t& APosition, size_t ALengthMin,
                                           size_t ALengthMax, uint16_t& AValue) {
    size_t end = APosition;
    // Stops at ALengthMax even if more digits follow, which lets formats without separators work:
    // with a limit of 2, "1530" reads 15 and leaves 30 for the next token. A plus sign counts
    // towards the length.
    while (end < AText.size() && end - APosition < ALengthMax &&
           (AText[end] == '+' || std::isdigit(static_cast<unsigned char>(AText[end]))))
        ++end;
    const size_t length = end - APosition;
    if (length < ALengthMin)
        return false;
    int32_t value = 0;
    // The upper limit guards the narrowing to 16 bits below. AValue and APosition change only on
    // success.
    if (!TryStrToInt(std::string_view(AText).substr(APosition, length), value) || value < 0 || value > 65535)
        return false;
    AValue = static_cast<uint16_t>(value);
    APosition = end;
    return true;
}

bool TDateTimeStringConvertor::ParseToken(TDateTimeTokenType AType, const std::string& AValue,
                                          size_t& APosition, const std::string& AText) {
    TDateTimeParts& p = FTempDateTime;
    const TFormatSettings& fs = FFormatSettings;
    switch (AType) {
    case fmtD:
        return ParseNumber(AText, APosition, 1, 2, p.Day);
    case fmtD2:
        return ParseNumber(AText, APosition, 2, 2, p.Day);
    case fmtD3:
        // Assigns and tests at once: 0 means no name fitted. The weekday has to be a known name,
        // but ComposeParsedValue builds the date from year, month and day alone.
        return (p.DayOfWeek =
                    static_cast<uint16_t>(MatchName(fs.ShortDayNames.data(), 7, AText, APosition))) != 0;
    case fmtD4:
        return (p.DayOfWeek =
                    static_cast<uint16_t>(MatchName(fs.LongDayNames.data(), 7, AText, APosition))) != 0;
    case fmtD7:
        // Up to five digits, but ParseNumber still refuses values above 65535, so 70000 does not
        // fit.
        return ParseNumber(AText, APosition, 1, 5, FNrDays);
    case fmtM:
        return ParseNumber(AText, APosition, 1, 2, p.Month);
    case fmtM2:
        return ParseNumber(AText, APosition, 2, 2, p.Month);
    case fmtM3:
        return (p.Month =
                    static_cast<uint16_t>(MatchName(fs.ShortMonthNames.data(), 12, AText, APosition))) != 0;
    case fmtM4:
        return (p.Month = static_cast<uint16_t>(MatchName(fs.LongMonthNames.data(), 12, AText, APosition))) !=
               0;
    case fmtY2: {
        if (!ParseNumber(AText, APosition, 2, 2, p.Year))
            return false;
        const int32_t current = CurrentYear();
        int32_t year = p.Year + current - current % 100;
        if (fs.TwoDigitYearCenturyWindow > 0 && year < current - fs.TwoDigitYearCenturyWindow)
            year += 100;
        p.Year = static_cast<uint16_t>(year);
        return true;
    }
    case fmtY4:
        return ParseNumber(AText, APosition, 4, 4, p.Year);
    case fmtH:
        return ParseNumber(AText, APosition, 1, 2, p.Hour);
    case fmtH2:
        return ParseNumber(AText, APosition, 2, 2, p.Hour);
    case fmtN:
        return ParseNumber(AText, APosition, 1, 2, p.Minute);
    case fmtN2:
        return ParseNumber(AText, APosition, 2, 2, p.Minute);
    case fmtS:
        return ParseNumber(AText, APosition, 1, 2, p.Second);
    case fmtS2:
        return ParseNumber(AText, APosition, 2, 2, p.Second);
    case fmtZ:
        return ParseNumber(AText, APosition, 1, 3, p.MilliSecond);
    case fmtZ3:
        return ParseNumber(AText, APosition, 3, 3, p.MilliSecond);
    case fmtAM_PM:
        if (MatchText("PM", AText, APosition))
            return FTempIsPM = true;
        return MatchText("AM", AText, APosition);
    case fmtA_P:
        if (MatchText("P", AText, APosition))
            return FTempIsPM = true;
        return MatchText("A", AText, APosition);
    case fmtAMPM:
        if (!fs.TimePMString.empty() && MatchText(fs.TimePMString, AText, APosition))
            return FTempIsPM = true;
        if (!fs.TimeAMString.empty() && MatchText(fs.TimeAMString, AText, APosition))
            return true;
        // A locale with neither marker lets the token pass without consuming anything; otherwise
        // one of the markers must be present.
        return fs.TimePMString.empty() && fs.TimeAMString.empty();
    case fmtDateSep:
    case fmtTimeSep: {
        const char separator = AType == fmtDateSep ? fs.DateSeparator : fs.TimeSeparator;
        if (APosition >= AText.size() || AText[APosition] != separator)
            return false;
        ++APosition;
        return true;
    }
    // Takes any one character, the counterpart of the question mark that RenderToken writes.
    case fmtSep:
        if (APosition >= AText.size())
            return false;
        ++APosition;
        return true;
    case fmtUserStr:
        // Quotes belong to the format and not to the text, so they are removed before comparing.
        return MatchText(IsQuoted(AValue) ? AValue.substr(1, AValue.size() - 2) : AValue, AText, APosition);
    default:
        return false;
    }
}

// Builds the value from the collected fields and changes FDateTime only when they form a valid
// time and date.
bool TDateTimeStringConvertor::ComposeParsedValue() {
    TDateTimeParts p = FTempDateTime;
    // Moves 3 PM to 15 and leaves 12 PM at 12. The change is made on a copy, so the parsed fields
    // stay as read.
    if (FTempIsPM && p.Hour < 12)
        p.Hour = static_cast<uint16_t>(p.Hour + 12);
    TDateTime date = 0, time = 0;
    if (!TryEncodeTime(p.Hour, p.Minute, p.Second, p.MilliSecond, time))
        return false;
    // With no date fields the result is the time plus the day number: 06:00 with day number 2
    // gives 2.25, and 18:00 alone gives 0.75. A partial date, such as day and month without a
    // year, goes on to TryEncodeDate and fails there.
    if (p.Year == 0 && p.Month == 0 && p.Day == 0) {
        FDateTime = time + FNrDays;
        return true;
    }
    if (!TryEncodeDate(p.Year, p.Month, p.Day, date))
        return false;
    FDateTime = ComposeDateTime(date, time) + FNrDays;
    return true;
}

// Keeps the text exactly as given, whether or not it parses. After a failure the previous
// FDateTime remains, so ValidFormat has to be checked before the value is used.
void TDateTimeStringConvertor::DoSetAsString(const std::string& AText) {
    FAsString = AText;
    if (!FFormatValid) {
        FValidFormat = false;
        return;
    }
    ResetParseParts();
    size_t position = 0;
    for (const TDateTimeToken& token : FTokens) {
        if (!ParseToken(token.Type, token.Value, position, AText)) {
            FValidFormat = false;
            return;
        }
    }
    FValidFormat = ComposeParsedValue();
}

// --- free functions --------------------------------------------------------------------------------------

namespace {

void PrepareConvertor(TDateTimeStringConvertor& AConvertor, const std::string& AFormat, LCID ALCID) {
    HP_ASSERT(IsValidLCID(ALCID), "Invalid LCID");
    // The settings go first because SetFormatStr expands the locale-dependent tokens with them and
    // stores the expanded text.
    AConvertor.SetFormatSettings(GetLocaleFormatSettings(ALCID));
    AConvertor.SetFormatStr(AFormat);
    // Checked before any text is parsed, while the flag still speaks of the format alone;
    // DoSetAsString reuses it for the outcome of the parse.
    HP_ASSERT(AConvertor.ValidFormat(), "Invalid datetime format string");
}

} // namespace

std::string FormatDateTimeLCID(const std::string& AFormat, LCID ALCID, TDateTime ADateTime) {
    TDateTimeStringConvertor convertor;
    PrepareConvertor(convertor, AFormat, ALCID);
    convertor.SetDateTime(ADateTime);
    return convertor.AsString();
}

// False means that the text does not parse; an unknown locale or an invalid format still raises an
// assertion failure.
bool IsValidDateTimeString(const std::string& AText, const std::string& AFormat, LCID ALCID) {
    TDateTime value = 0;
    return TryStrToDateTimeLCID(AText, AFormat, value, ALCID);
}

// Failure to parse returns false and leaves ADateTime unchanged, while the assertions in
// PrepareConvertor pass through to the caller.
bool TryStrToDateTimeLCID(const std::string& AText, const std::string& AFormat, TDateTime& ADateTime,
                          LCID ALCID) {
    TDateTimeStringConvertor convertor;
    PrepareConvertor(convertor, AFormat, ALCID);
    convertor.SetAsString(Trim(AText));
    // Here the flag reports the parse, since PrepareConvertor has already established that the
    // format is valid.
    if (!convertor.ValidFormat())
        return false;
    ADateTime = convertor.DateTime();
    return true;
}

TDateTime StrToDateTimeLCID(const std::string& AText, const std::string& AFormat, LCID ALCID) {
    TDateTime value = 0;
    if (!TryStrToDateTimeLCID(AText, AFormat, value, ALCID))
        throw EConvertError("Invalid date/time string format");
    return value;
}

} // namespace hypnova
