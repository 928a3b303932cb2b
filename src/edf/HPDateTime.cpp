/*
 * Keeps instants as a day number plus an integer picosecond count, and converts them to and from
 * text. Shifts go through Add, which carries between the two fields, while comparisons and
 * differences treat day and count separately to preserve precision. For output, the converter
 * takes whole-unit tokens from RenderParts and fractional-second tokens from RenderToken, both
 * working on the same stored stamp. For input, ParseToken leaves the seconds in temporary fields,
 * which ResetParseParts clears and ComposeParsedValue turns into a new stamp. The format has to be
 * set before the stamp, because setting the stamp renders at once.
 */
#include "edf/HPDateTime.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "common/Exceptions.h"
#include "common/Format.h"
#include "common/RealMath.h"

namespace hypnova {

namespace {

constexpr long double kPicoPerSecond = 1e12L;

// Rounds instead of truncating, so 0.1 s, which binary floating point cannot hold exactly, still
// becomes 100000000000 picoseconds.
int64_t RoundPico(long double ASeconds) {
    return Round(ASeconds * kPicoPerSecond);
}

const THPDateTime& Required(const IHPDateTime& AValue) {
    HP_ASSERT(AValue != nullptr, "Parameter is NIL");
    return *AValue;
}

} // namespace

THPDateTime::THPDateTime(const IHPDateTime& ADateTime) {
    Assign(ADateTime);
}

THPDateTime::THPDateTime(TDateTime ADateTime) {
    SetDateTime(ADateTime);
}

THPDateTime::THPDateTime(const IHPDateTime& ADateTime, long double ASeconds) {
    Assign(ADateTime);
    Add(ASeconds);
}

// Add does the carrying, so ASeconds may exceed a day: 100.75 with 90000 s gives day 101 at 01:00.
THPDateTime::THPDateTime(TDateTime ADate, long double ASeconds) : FDate(std::trunc(ADate)) {
    Add(ASeconds);
}

TDateTime THPDateTime::DateTime() const {
    // The result is coarser than the stamp: near day 45000 a double resolves only about 0.6
    // microseconds.
    return static_cast<TDateTime>(FDate + Seconds() / kSecsPerDay);
}

long double THPDateTime::Seconds() const {
    return static_cast<long double>(FPicoSeconds) / kPicoPerSecond;
}

std::string THPDateTime::AsString() const {
    // The formatter takes a shared pointer, so a copy of this stamp is passed. The -1 selects the
    // default number of decimals with trailing zeros removed.
    return FormatHPDateTime(FAsStringFormat, std::make_shared<THPDateTime>(*this), -1);
}

void THPDateTime::SetSeconds(long double ASeconds) {
    FPicoSeconds = RoundPico(ASeconds);
}

void THPDateTime::SetTime(int32_t AHours, int32_t AMinutes, long double ASeconds) {
    SetSeconds(ASeconds + AHours * 3600.0L + AMinutes * 60.0L);
}

void THPDateTime::SetDateTime(TDateTime ADateTime) {
    // The time is decoded to whole milliseconds; rounding up to midnight moves to the next day.
    const TDateTimeParts parts = DecodeDateTime(ADateTime);
    TDateTime carried = 0;
    // Taking the day from the decoded parts keeps it in step with the rounded time; plain
    // truncation would pair the old day with 00:00, almost a day too early. Negative values and
    // dates that cannot be encoded are truncated toward zero, so -1.25 gives day -1.
    FDate = ADateTime >= 0 && TryEncodeDate(parts.Year, parts.Month, parts.Day, carried)
                ? carried
                : std::trunc(ADateTime);
    SetTime(parts.Hour, parts.Minute, parts.Second + parts.MilliSecond / 1000.0L);
}

void THPDateTime::Add(long double ASeconds) {
    // Whole days go straight to the day number, leaving a rest shorter than a day with the sign of
    // ASeconds. Adding -90000 s to 00:30 takes off one day, leaves -3600 s and a count of -1800 s,
    // and the carry below makes that 23:30 one day earlier still.
    const auto days = static_cast<int64_t>(std::truncl(ASeconds / kSecsPerDay));
    FDate += static_cast<double>(days);
    const long double rest = ASeconds - static_cast<long double>(days * kSecsPerDay);
    FPicoSeconds += RoundPico(rest);
    // One carry is enough only if the count was within a day before the addition.
    if (FPicoSeconds >= kPicoSecondsPerDay) {
        FDate += 1;
        FPicoSeconds -= kPicoSecondsPerDay;
    }
    if (FPicoSeconds < 0) {
        FDate -= 1;
        FPicoSeconds += kPicoSecondsPerDay;
    }
}

void THPDateTime::Add(uint16_t AHours, uint16_t AMinutes, long double ASeconds) {
    // Hours and minutes are unsigned, so only ASeconds can move the stamp back.
    Add(ASeconds + AHours * 3600.0L + AMinutes * 60.0L);
}

void THPDateTime::Add(uint16_t ADays, uint16_t AHours, uint16_t AMinutes, long double ASeconds) {
    Add(ASeconds + ADays * 86400.0L + AHours * 3600.0L + AMinutes * 60.0L);
}

void THPDateTime::Assign(const IHPDateTime& ASource) {
    if (!ASource)
        throw EConvertError("Cannot assign a Nil to a THPDateTime");
    Assign(*ASource);
}

void THPDateTime::Assign(const THPDateTime& ASource) {
    // Only the instant is taken over; the target keeps its own text format.
    FDate = ASource.FDate;
    FPicoSeconds = ASource.FPicoSeconds;
}

bool THPDateTime::CompareWith(const THPDateTime& AValue, uint16_t AOperator) const {
    const double d1 = FDate, d2 = AValue.FDate;
    const long double s1 = Seconds(), s2 = AValue.Seconds();
    const bool sameDay = d1 == d2;
    // The tolerance applies to equality and to the inclusive operators, not to opLess and
    // opGreater. At 80000 s it is about 8 picoseconds, so stamps 5 picoseconds apart are equal and
    // yet ordered. Stamps on different days are not equal, however close to midnight they lie.
    const bool same = sameDay && SameValueTolerant(s1, s2);
    switch (AOperator) {
    case opEqual:
        return same;
    case opNotEqual:
        return !same;
    case opLess:
        return d1 < d2 || (sameDay && s1 < s2);
    case opLessEqual:
        return d1 < d2 || same || (sameDay && s1 < s2);
    case opGreater:
        return d1 > d2 || (sameDay && s1 > s2);
    case opGreaterEqual:
        return d1 > d2 || same || (sameDay && s1 > s2);
    default:
        throw EInvalidOperation("Operation not supported");
    }
}

bool THPDateTime::Compare(const IHPDateTime& AValue, uint16_t AOperator) const {
    return CompareWith(Required(AValue), AOperator);
}

bool THPDateTime::Compare(TDateTime AValue, uint16_t AOperator) const {
    // AValue is first rounded to whole milliseconds, so opEqual fails against a stamp at 0.0005 s.
    return CompareWith(THPDateTime(AValue), AOperator);
}

long double THPDateTime::SecDifferenceWith(const THPDateTime& AValue) const {
    // The counts are subtracted as integers, before any rounding to floating point. Day 5 at 10 s
    // minus day 4 at 86390 s is -86380 + 86400 = 20 s.
    return static_cast<long double>(FPicoSeconds - AValue.FPicoSeconds) / kPicoPerSecond +
           static_cast<long double>(FDate - AValue.FDate) * kSecsPerDay;
}

long double THPDateTime::SecDifference(const IHPDateTime& AValue) const {
    return SecDifferenceWith(Required(AValue));
}

long double THPDateTime::SecDifference(TDateTime AValue) const {
    return SecDifferenceWith(THPDateTime(AValue));
}

IHPDateTime CopyHPDateTime(const IHPDateTime& ADateTime) {
    return ADateTime ? std::make_shared<THPDateTime>(*ADateTime) : nullptr;
}

IHPDateTime CopyHPDateTime(const IHPDateTime& ADateTime, long double ASeconds) {
    IHPDateTime copy = CopyHPDateTime(ADateTime);
    if (copy)
        copy->Add(ASeconds);
    return copy;
}

std::string FormatHPDateTime(const std::string& AFormat, const IHPDateTime& ADateTime, int32_t ANrDecimals) {
    return FormatHPDateTime(AFormat, ADateTime, DefaultFormatSettings(), ANrDecimals);
}

std::string FormatHPDateTime(const std::string& AFormat, const IHPDateTime& ADateTime,
                             const TFormatSettings& ASettings, int32_t ANrDecimals) {
    THPDateTimeStringConvertor convertor;
    convertor.SetFormatSettings(ASettings);
    convertor.SetFormatStr(AFormat);
    HP_ASSERT(convertor.ValidFormat(), "Invalid datetime format string");
    convertor.SetNrDecimals(ANrDecimals);
    // Set last, because this renders without checking the format again; settings, format and
    // decimals must be in place by now.
    convertor.SetHPDateTime(ADateTime);
    return convertor.AsString();
}

// --- THPDateTimeStringConvertor --------------------------------------------------------------------------

void THPDateTimeStringConvertor::SetNrDecimals(int32_t AValue) {
    FNrDecimals = AValue;
    // Rendering waits until there is a valid format, so the decimals can be set first.
    if (FormatIsValid())
        Render();
}

void THPDateTimeStringConvertor::SetDefaultNrDecimals(int32_t AValue) {
    FDefaultNrDecimals = AValue;
    if (FormatIsValid())
        Render();
}

void THPDateTimeStringConvertor::SetHPDateTime(const IHPDateTime& AValue) {
    FHPDateTime = AValue;
    Render();
}

void THPDateTimeStringConvertor::DoSetDateTime(TDateTime AValue) {
    SetHPDateTime(std::make_shared<THPDateTime>(AValue));
}

TDateTime THPDateTimeStringConvertor::GetDateTime() {
    return FHPDateTime ? FHPDateTime->DateTime() : 0;
}

TDateTimeParts THPDateTimeStringConvertor::RenderParts() {
    // From the stamp's own day and picoseconds, truncated to milliseconds, so that the whole-unit tokens
    // agree with the fractional ones even a fraction of a millisecond before midnight.
    TDateTimeParts parts;
    // Without a stamp the parts are those of day 0, 30 December 1899.
    if (!FHPDateTime) {
        DecodeDayNumber(0, parts);
        return parts;
    }
    int64_t day = static_cast<int64_t>(FHPDateTime->Date());
    int64_t pico = FHPDateTime->PicoSeconds();
    // SetSeconds can leave the count outside one day, so it is normalised here without changing
    // the stamp: 90000 s shows as 01:00 on the next day. The remainder keeps the sign of the
    // count, so -1 s needs the step below to become 23:59:59 on the previous day.
    day += pico / kPicoSecondsPerDay;
    pico %= kPicoSecondsPerDay;
    if (pico < 0) {
        pico += kPicoSecondsPerDay;
        --day;
    }
    DecodeDayNumber(day, parts);
    DecodeMilliSecondsOfDay(pico / 1000000000LL, parts);
    return parts;
}

std::string THPDateTimeStringConvertor::FractionalSeconds(long double AValue,
                                                          size_t AMinIntegerDigits) const {
    // A positive FNrDecimals gives exactly that many decimals. Zero or less uses the default count
    // and trims: 5.25 becomes "5.250000000", then "5.25", and "05.25" when two integer digits are
    // asked for.
    const bool fixed = FNrDecimals > 0;
    const int decimals = std::clamp(fixed ? FNrDecimals : FDefaultNrDecimals, 0, 18);
    std::string text = FloatToStrF(AValue, TFloatFormat::ffFixed, 18, decimals, FormatSettings());
    const char separator = FormatSettings().DecimalSeparator;
    size_t point = text.find(separator);
    // Trimming needs a separator in the text, otherwise "10" would shrink to "1".
    if (!fixed && point != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == separator)
            text.pop_back();
    }
    // Searched again because trimming may have removed the separator.
    point = text.find(separator);
    const size_t integerDigits = point == std::string::npos ? text.size() : point;
    if (integerDigits < AMinIntegerDigits)
        text.insert(0, AMinIntegerDigits - integerDigits, '0');
    return text;
}

std::string THPDateTimeStringConvertor::RenderToken(TDateTimeTokenType AType, const std::string& AValue) {
    if (AType != fmtS3 && AType != fmtS4 && AType != fmtS5)
        return TDateTimeStringConvertor::RenderToken(AType, AValue);
    if (!FHPDateTime)
        return "0";
    const long double seconds = FHPDateTime->Seconds();
    if (AType == fmtS5)
        return FractionalSeconds(seconds, 1);
    // Drops the whole minutes: 3725.5 s leaves 5.5, shown as "5.5" for fmtS3 and "05.5" for fmtS4,
    // while fmtS5 shows the seconds of the whole day.
    const long double inMinute = seconds - 60 * std::truncl(seconds / 60);
    return FractionalSeconds(inMinute, AType == fmtS4 ? 2 : 1);
}

bool THPDateTimeStringConvertor::TokenAllowed(TDateTimeTokenType AType) const {
    return AType == fmtS3 || AType == fmtS4 || AType == fmtS5 ||
           TDateTimeStringConvertor::TokenAllowed(AType);
}

void THPDateTimeStringConvertor::ResetParseParts() {
    TDateTimeStringConvertor::ResetParseParts();
    // Cleared for each parse, so seconds from an earlier text cannot reach the next result.
    FTempSeconds = 0;
    FHasFractionalToken = false;
}

bool THPDateTimeStringConvertor::ParseToken(TDateTimeTokenType AType, const std::string& AValue,
                                            size_t& APosition, const std::string& AText) {
    if (AType != fmtS3 && AType != fmtS4 && AType != fmtS5)
        return TDateTimeStringConvertor::ParseToken(AType, AValue, APosition, AText);
    const char separator = FormatSettings().DecimalSeparator;
    size_t end = APosition;
    // Takes the longest run of number characters, which must then convert as a whole. APosition
    // moves only on success.
    while (end < AText.size()) {
        const char c = AText[end];
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == 'E' || c == 'e' ||
              c == separator))
            break;
        ++end;
    }
    long double value = 0;
    if (end == APosition ||
        !TryStrToFloat(std::string_view(AText).substr(APosition, end - APosition), value, FormatSettings()))
        return false;
    const long double limit = AType == fmtS5 ? kSecsPerDay : 60;
    // Written as a negated range test so that NaN is rejected too.
    if (!(value >= 0 && value < limit))
        return false;
    if (AType == fmtS5) {
        // Seconds of the day are split so that FTempSeconds stays below 60: 3725.5 gives hour 1,
        // minute 2 and 5.5 s.
        const auto whole = static_cast<int32_t>(std::truncl(value));
        TempDateTime().Hour = static_cast<uint16_t>(whole / 3600);
        TempDateTime().Minute = static_cast<uint16_t>(whole % 3600 / 60);
        value -= static_cast<long double>(whole - whole % 60);
    }
    FTempSeconds = value;
    FHasFractionalToken = true;
    APosition = end;
    return true;
}

bool THPDateTimeStringConvertor::ComposeParsedValue() {
    TDateTimeParts& parts = TempDateTime();
    // Without a fractional token the whole seconds and milliseconds of the text are the seconds.
    const long double seconds =
        FHasFractionalToken ? FTempSeconds : parts.Second + parts.MilliSecond / 1000.0L;
    // The seconds were saved above and are cleared here so that the base composes only date, hours
    // and minutes. They are added to the stamp afterwards, which keeps digits finer than a
    // millisecond and avoids counting them twice.
    parts.Second = 0;
    parts.MilliSecond = 0;
    if (!TDateTimeStringConvertor::ComposeParsedValue() || !(seconds >= 0 && seconds < 60))
        return false;
    auto stamp = std::make_shared<THPDateTime>(StoredDateTime());
    stamp->Add(0, 0, seconds);
    FHPDateTime = stamp;
    return true;
}

} // namespace hypnova
