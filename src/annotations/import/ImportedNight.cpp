/*
 * Parses the numbers and dates of annotation files and turns a night's events into annotations
 * counted in seconds from one start. PlaceImportedNight settles that start, converts each event's
 * time against it, refuses times out of bounds, then renames, keeps or drops the event by its
 * label. The first event out of bounds ends the import with an exception, so a night is placed
 * completely or not at all. Labels the map lacks stay in the result and are also counted in
 * Unknown, which UnknownText puts into words.
 */
#include "annotations/import/ImportedNight.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "annotations/import/AnnotationLabelMap.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "edf/EDFHeaderInfo.h"
#include "edf/TimeGrid.h"

namespace hypnova {

namespace {

// Three years: longer than any recording, short enough for every record number and tick count.
constexpr long double kMostSeconds = 1e8L;

// Whole digits of AText from AFrom, exactly ACount of them.
bool Digits(std::string_view AText, size_t AFrom, size_t ACount, int32_t& AValue) {
    if (AFrom + ACount > AText.size())
        return false;
    // The value is built digit by digit, so a failure midway leaves a partial one: use it only
    // after true.
    AValue = 0;
    for (size_t i = AFrom; i < AFrom + ACount; ++i) {
        if (AText[i] < '0' || AText[i] > '9')
            return false;
        AValue = AValue * 10 + (AText[i] - '0');
    }
    return true;
}

std::string Where(const std::string& AFileName, int32_t ALine) {
    return ALine > 0 ? Format("[%s] line %d", {AFileName, ALine}) : Format("[%s]", {AFileName});
}

} // namespace

bool ParseDecimal(std::string_view AText, long double& AValue) {
    size_t i = 0;
    if (i < AText.size() && (AText[i] == '-' || AText[i] == '+'))
        ++i;
    // The shape is checked by hand first: ".5" and "+3" pass, while "5.", "-" and "1e3" do not,
    // whatever the general parser at the end would accept.
    const size_t digits = i;
    while (i < AText.size() && AText[i] >= '0' && AText[i] <= '9')
        ++i;
    bool any = i > digits;
    if (i < AText.size() && AText[i] == '.') {
        const size_t decimals = ++i;
        while (i < AText.size() && AText[i] >= '0' && AText[i] <= '9')
            ++i;
        if (i == decimals)
            return false;
        any = true;
    }
    if (!any || i != AText.size())
        return false;
    // Nearly every figure of a file has few digits: read exactly without the general parser.
    if (const std::optional<long double> plain = PlainDecimal(AText)) {
        AValue = *plain;
        return true;
    }
    // A figure with very many digits has the right shape and may still overflow, hence the test
    // for a finite value.
    return TryStrToFloat(AText, AValue) && std::isfinite(AValue);
}

bool ParseDayMonthYearTime(std::string_view AText, TTicks& AValue) {
    // dd/mm/yyyy hh:mm:ss[.f...]
    int32_t day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (AText.size() < 19 || !Digits(AText, 0, 2, day) || AText[2] != '/' || !Digits(AText, 3, 2, month) ||
        AText[5] != '/' || !Digits(AText, 6, 4, year) || AText[10] != ' ' || !Digits(AText, 11, 2, hour) ||
        AText[13] != ':' || !Digits(AText, 14, 2, minute) || AText[16] != ':' ||
        !Digits(AText, 17, 2, second))
        return false;
    TTicks fraction = 0;
    if (AText.size() > 19) {
        // A point must be followed by one to seven digits: 19 characters of date and time, the
        // point, at most 27 in all.
        if (AText[19] != '.' || AText.size() == 20 || AText.size() > 27)
            return false;
        TTicks scale = kTicksPerSecond;
        for (size_t i = 20; i < AText.size(); ++i) {
            if (AText[i] < '0' || AText[i] > '9')
                return false;
            // Each decimal is worth a tenth of the one before: ".25" adds two tenths and five
            // hundredths of kTicksPerSecond.
            scale /= 10;
            fraction += (AText[i] - '0') * scale;
        }
    }
    TDateTime date = 0;
    if (hour > 23 || minute > 59 || second > 59 || !TryEncodeDate(year, month, day, date))
        return false;
    // A date is a whole number of days: the cast is exact.
    AValue = static_cast<TTicks>(date) * kTicksPerDay +
             ((hour * 60 + minute) * 60 + second) * kTicksPerSecond + fraction;
    return true;
}

std::string TPlacedNight::UnknownText() const {
    if (Unknown.empty())
        return {};
    std::string text = Format("%d labels no map knows were kept as they are: ", {Unknown.size()});
    bool first = true;
    for (const auto& [label, count] : Unknown) {
        text += Format("%s\"%s\" (%d)", {first ? "" : ", ", label, count});
        first = false;
    }
    return text;
}

std::string LegOfText(std::string_view AText) {
    // The words of the text, in lower case: letters only, so "LEG(L)" and "Leg/L" give "leg" and "l".
    std::vector<std::string> words(1);
    // The list starts with one empty word, so back() is valid from the first character. A run of
    // other characters opens one new word at most, because an empty last word is used again.
    for (const char c : AText)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            words.back() += static_cast<char>(c >= 'a' ? c : c - 'A' + 'a');
        else if (!words.back().empty())
            words.emplace_back();
    bool left = false, right = false;
    for (const std::string& word : words) {
        left = left || word == "left" || word == "l" || word == "lat" || word == "lleg";
        right = right || word == "right" || word == "r" || word == "rat" || word == "rleg";
    }
    // Equal means that neither side or both were named, which tells no leg. Whole words are
    // compared, so the "l" in "leg" does not count as left.
    if (left == right)
        return {};
    return left ? "EMG LAT" : "EMG RAT";
}

TPlacedNight PlaceImportedNight(const TImportedNight& ANight, const TAnnotationLabelMap& AMap,
                                std::optional<TDateTime> AStart, std::optional<long double> ASpan) {
    TPlacedNight placed;
    // The start: the recording's, else the file's, else the date EDF writes for an unknown one.
    TTicks start = 0;
    if (AStart)
        start = ClockTicksOf(*AStart);
    else if (ANight.Start)
        start = *ANight.Start;
    else
        start = ClockTicksOf(kEDFUnknownStartDate);
    placed.Start = DateTimeOf(start);
    placed.Annotations.reserve(ANight.Events.size());
    // A night has few distinct labels: each is looked up and trimmed once.
    struct TLabelPlacing {
        std::optional<std::string> Text; // the map's, else nullopt
        std::string Kept;                // the text placed: the map's, else the label trimmed
        int32_t Unknown = 0;
    };
    // The keys are views into the labels of ANight's events, which stay unchanged while this map
    // lives.
    std::unordered_map<std::string_view, TLabelPlacing> labels;
    for (const TImportedEvent& event : ANight.Events) {
        // A clock time is subtracted in ticks and only the difference becomes seconds; Onset is
        // ignored when Clock is set. The bounds below are checked before the label is looked up,
        // so even an event whose label would be dropped can refuse the file.
        const long double onset = event.Clock ? TicksToSeconds(*event.Clock - start) : event.Onset;
        if (onset < 0)
            throw EAnnotationImport(Format("%s: \"%s\" lies %s s before the recording's start",
                                           {Where(ANight.FileName, event.Line), event.Label,
                                            FloatToStrF(-onset, TFloatFormat::ffGeneral, 18, 3)}));
        if (onset + event.Duration > kMostSeconds)
            throw EAnnotationImport(Format(
                "%s: \"%s\" ends more than %d s after the recording's start",
                {Where(ANight.FileName, event.Line), event.Label, static_cast<int64_t>(kMostSeconds)}));
        // Written as a negation so that a NaN duration fails too; a plain "< 0" would let it
        // through.
        if (!(event.Duration >= 0))
            throw EAnnotationImport(Format("%s: \"%s\" has a negative duration",
                                           {Where(ANight.FileName, event.Line), event.Label}));
        // Only the onset is held against the length: an event may start before the end and run
        // past it.
        if (ASpan && CompareTimes(onset, *ASpan) == std::partial_ordering::greater)
            throw EAnnotationImport(
                Format("%s: \"%s\" starts %s s after the recording's start, past its end (%s s)",
                       {Where(ANight.FileName, event.Line), event.Label,
                        FloatToStrF(onset, TFloatFormat::ffGeneral, 18, 3),
                        FloatToStrF(*ASpan, TFloatFormat::ffGeneral, 18, 3)}));
        const auto [at, added] = labels.try_emplace(event.Label);
        TLabelPlacing& label = at->second;
        if (added) {
            label.Text = AMap.Find(event.Label);
            label.Kept = label.Text ? *label.Text : Trim(event.Label);
        }
        // A label without an entry keeps its event and is counted; an entry with empty text drops
        // the event, which then does not move End either.
        if (!label.Text)
            ++label.Unknown;
        else if (label.Text->empty())
            continue;
        std::string placedText = label.Kept;
        // The leg is added to this one text only; other events are written without it even when
        // the file names a leg for them.
        if (!event.Leg.empty() && placedText == "Limb movement")
            placedText += "@@" + event.Leg;
        placed.Annotations.push_back({onset, event.Duration, std::move(placedText)});
        placed.End = std::max(placed.End, onset + event.Duration);
    }
    // Labels that differ only in outer blanks, such as "PLM" and " PLM", are separate keys but
    // share one Kept text, so their counts are added: 3 and 2 give 5.
    for (const auto& [text, label] : labels)
        if (label.Unknown > 0)
            placed.Unknown[label.Kept] += label.Unknown;
    return placed;
}

} // namespace hypnova
