/*
 * Reads two text layouts of Luna annotations: one label per line for successive epochs, and rows
 * with a class, a start and a stop. ReadLunaAnnotations picks the layout, then parses each row's
 * two times into TLunaTime as written. Once all rows are read it fixes the origin and resolves the
 * starts, then the stops, since a clock time needs the origin and a "..." stop needs the next
 * row's start. LooksLikeLunaAnnotations runs the same field and time parsers over the first rows
 * to tell whether a text is of this format.
 */
#include "annotations/import/LunaAnnotations.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "annotations/import/AnnotationLabelMap.h"
#include "annotations/import/ImportText.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "edf/EDFHeaderInfo.h"
#include "edf/TimeGrid.h"

namespace hypnova {

namespace {

// An epoch's length or step beyond a day is no epoch.
constexpr long double kLongestEpoch = 86'400;

// Seconds, ClockOfDay, DateTime and Epoch can be a start or a stop; Duration, UntilNext and
// Missing are set by StopTime alone. The kind decides which other fields of TLunaTime count.
enum class TTimeKind { Seconds, ClockOfDay, DateTime, Epoch, Duration, UntilNext, Missing };

// A start or stop as the file writes it.
struct TLunaTime {
    TTimeKind Kind = TTimeKind::Missing;
    long double Seconds = 0;     // Seconds and Epoch: from the start; Duration: the span
    long double EpochLength = 0; // Epoch: the epoch is [Seconds, Seconds + EpochLength)
    TTicks Ticks = 0;            // ClockOfDay: since midnight; DateTime: since day 0
};

// Whole digits, from AFewest to AMost of them.
bool Number(std::string_view AText, size_t AFewest, size_t AMost, int64_t& AValue) {
    // The length limit also keeps the sum from overflowing: callers allow nine digits at most.
    if (AText.size() < AFewest || AText.size() > AMost)
        return false;
    AValue = 0;
    for (const char c : AText) {
        if (c < '0' || c > '9')
            return false;
        AValue = AValue * 10 + (c - '0');
    }
    return true;
}

// h:m:s with s holding up to seven decimals, or h.m.s[.f] as EDF headers write times: hours of one or two
// digits below 24, or any count below a million when AElapsed.
bool HoursMinutesSeconds(std::string_view AText, bool AElapsed, TTicks& ATicks) {
    const bool colons = AText.find(':') != std::string_view::npos;
    // Room for hours, minutes, seconds and a fraction. SplitView may count more parts than fit,
    // but such a count is refused before any part is read.
    std::array<std::string_view, 4> parts;
    size_t count = SplitView(AText, colons ? ':' : '.', parts);
    std::string_view fraction;
    if (colons && count == 3) {
        if (const size_t point = parts[2].find('.'); point != std::string_view::npos) {
            fraction = parts[2].substr(point + 1);
            parts[2] = parts[2].substr(0, point);
            if (fraction.empty())
                return false;
        }
    } else if (!colons && count == 4) {
        fraction = parts[3];
        --count;
        if (fraction.empty())
            return false;
    } else if (count != 3) {
        return false;
    }
    int64_t hours = 0, minutes = 0, seconds = 0;
    if (!Number(parts[0], 1, AElapsed ? 6 : 2, hours) || (!AElapsed && hours > 23) ||
        !Number(parts[1], 1, 2, minutes) || minutes > 59 || !Number(parts[2], 1, 2, seconds) || seconds > 59)
        return false;
    if (fraction.size() > 7)
        return false;
    TTicks tenths = 0, scale = kTicksPerSecond;
    for (const char c : fraction) {
        if (c < '0' || c > '9')
            return false;
        scale /= 10;
        // The place of a digit counts: ".5" adds half a second, ".05" a twentieth.
        tenths += (c - '0') * scale;
    }
    ATicks = ((hours * 60 + minutes) * 60 + seconds) * kTicksPerSecond + tenths;
    return true;
}

// A 24-hour clock time, or a 12-hour one with am or pm (a blank before it allowed): ticks since midnight.
bool ClockOfDay(std::string_view AText, TTicks& ATicks) {
    std::optional<bool> afternoon;
    if (AText.size() > 2) {
        const std::string suffix = LowerCase(AText.substr(AText.size() - 2));
        if (suffix == "am" || suffix == "pm") {
            afternoon = suffix == "pm";
            AText = TrimmedView(AText.substr(0, AText.size() - 2));
        }
    }
    if (!HoursMinutesSeconds(AText, false, ATicks))
        return false;
    if (afternoon) {
        const TTicks hour = 3600 * kTicksPerSecond;
        const TTicks hours = ATicks / hour;
        // A 12-hour clock runs from 1 to 12, so "0:10:00 am" and "13:10:00 pm" are no times.
        if (hours < 1 || hours > 12)
            return false;
        // Hour 12 counts as 0 of its half day: "12:30:00 am" becomes 0:30, "12:30:00 pm" stays
        // 12:30 and "1:05:00 pm" becomes 13:05. The remainder carries minutes, seconds and
        // decimals over.
        ATicks = ATicks % hour + (hours % 12 + (*afternoon ? 12 : 0)) * hour;
    }
    return true;
}

// dd-mm-yy-hh:mm:ss: the day and month of one or two digits (the month also Jan..Dec), the year of two
// (85..99 the 1900s, else the 2000s) or four, "-" or "/" between the date's parts, "-" before the time.
bool DateTime(std::string_view AText, TTicks& ATicks) {
    size_t at = 0;
    std::array<std::string_view, 3> date;
    for (std::string_view& part : date) {
        const size_t end = AText.find_first_of("-/", at);
        if (end == std::string_view::npos)
            return false;
        part = AText.substr(at, end - at);
        at = end + 1;
    }
    // The loop has left at on the time's first character, so this is the third separator:
    // "3/4/21-22:15:00" is a date and time, "3/4/21/22:15:00" is not.
    if (AText[at - 1] != '-')
        return false;
    int64_t day = 0, month = 0, year = 0;
    if (!Number(date[0], 1, 2, day))
        return false;
    if (!Number(date[1], 1, 2, month)) {
        static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                              "jul", "aug", "sep", "oct", "nov", "dec"};
        const std::string name = LowerCase(date[1]);
        const auto found = std::find(std::begin(kMonths), std::end(kMonths), name);
        if (found == std::end(kMonths))
            return false;
        month = found - std::begin(kMonths) + 1;
    }
    // "85" gives 1985 and "84" gives 2084; a year of one or three digits is refused.
    if (Number(date[2], 2, 2, year))
        year += year >= 85 ? 1900 : 2000;
    else if (!Number(date[2], 4, 4, year))
        return false;
    TDateTime encoded = 0;
    TTicks time = 0;
    // Number limits only the count of digits, so month 13 or 31 April gets this far and is caught
    // by TryEncodeDate. The time goes through ClockOfDay, so am and pm work here as well.
    if (!TryEncodeDate(static_cast<int32_t>(year), static_cast<int32_t>(month), static_cast<int32_t>(day),
                       encoded) ||
        !ClockOfDay(AText.substr(at), time))
        return false;
    ATicks = static_cast<TTicks>(std::llround(encoded)) * kTicksPerDay + time;
    return true;
}

// e:n[:length[:step]], n from 1; length and step in seconds, 30 by default, the step the length's.
bool Epoch(std::string_view AText, TLunaTime& ATime) {
    // The caller has already seen the "e:" that substr skips.
    std::array<std::string_view, 3> parts;
    const size_t count = SplitView(AText.substr(2), ':', parts);
    int64_t number = 0;
    long double length = kLunaEpochSeconds, step = 0;
    if (count > 3 || !Number(parts[0], 1, 9, number) || number < 1 ||
        (count > 1 && (!ParseDecimal(parts[1], length) || !(length > 0) || length > kLongestEpoch)))
        return false;
    step = length;
    if (count > 2 && (!ParseDecimal(parts[2], step) || !(step > 0) || step > kLongestEpoch))
        return false;
    ATime.Kind = TTimeKind::Epoch;
    // Epoch 1 starts at 0. "e:3" starts at (3 - 1) * 30 = 60 s; "e:3:30:15", whose epochs overlap,
    // starts at 2 * 15 = 30 s and covers [30, 60).
    ATime.Seconds = static_cast<long double>(number - 1) * step;
    ATime.EpochLength = length;
    return true;
}

// A start: elapsed seconds, 0+hh:mm:ss, an epoch, a date-time or a clock time.
bool StartTime(std::string_view AText, TLunaTime& ATime) {
    // The order settles what could be read two ways: plain seconds come before clock times, so
    // "10.20" is 10.2 seconds, while "10.20.30" has a second point, is no decimal and ends up as a
    // clock time.
    if (AText.starts_with("e:"))
        return Epoch(AText, ATime);
    if (AText.starts_with("0+")) {
        TTicks ticks = 0;
        if (!HoursMinutesSeconds(AText.substr(2), true, ticks))
            return false;
        ATime.Kind = TTimeKind::Seconds;
        ATime.Seconds = TicksToSeconds(ticks);
        return true;
    }
    // ParseDecimal takes a leading plus, so without this test "+30" would pass as the 30th second.
    if (AText.starts_with('+'))
        return false; // a duration is no start
    if (ParseDecimal(AText, ATime.Seconds)) {
        ATime.Kind = TTimeKind::Seconds;
        return true;
    }
    if (DateTime(AText, ATime.Ticks)) {
        ATime.Kind = TTimeKind::DateTime;
        return true;
    }
    if (ClockOfDay(AText, ATime.Ticks)) {
        ATime.Kind = TTimeKind::ClockOfDay;
        return true;
    }
    return false;
}

// A stop: any start, +duration, "." or "...".
bool StopTime(std::string_view AText, TLunaTime& ATime) {
    if (AText == ".") {
        ATime.Kind = TTimeKind::Missing;
        return true;
    }
    if (AText == "...") {
        ATime.Kind = TTimeKind::UntilNext;
        return true;
    }
    if (AText.starts_with('+')) {
        ATime.Kind = TTimeKind::Duration;
        // ParseDecimal allows a sign of its own, so "+-5" and "++5" are ruled out here. Kind is
        // set even when this fails; ATime counts only after true.
        return ParseDecimal(AText.substr(1), ATime.Seconds) && !AText.substr(1).starts_with('-') &&
               !AText.substr(1).starts_with('+');
    }
    return StartTime(AText, ATime);
}

// The fields of a row: split at tabs when it has some, else at runs of blanks (an "am" or "pm" of its own
// going with the time before it).
void RowFields(std::string_view ALine, std::vector<std::string_view>& AFields) {
    AFields.clear();
    // One tab makes the whole row tabbed: its fields may then hold blanks or be empty. In a row
    // without tabs a label is a single word, and a run of blanks separates once.
    if (ALine.find('\t') != std::string_view::npos) {
        SplitView(ALine, '\t', AFields);
        for (std::string_view& field : AFields)
            field = TrimmedView(field);
        return;
    }
    size_t at = 0;
    while (true) {
        at = ALine.find_first_not_of(' ', at);
        if (at == std::string_view::npos)
            return;
        const size_t end = std::min(ALine.find(' ', at), ALine.size());
        const std::string_view word = ALine.substr(at, end - at);
        // Both words are views into ALine, so the joined field is the stretch from the earlier
        // word's first character to this word's last: "10:15:00 pm" becomes one field, which
        // ClockOfDay can read.
        if (!AFields.empty() && (SameText(word, "am") || SameText(word, "pm")))
            AFields.back() =
                ALine.substr(AFields.back().data() - ALine.data(),
                             static_cast<size_t>(word.data() + word.size() - AFields.back().data()));
        else
            AFields.push_back(word);
        at = end;
    }
}

bool IsColumnHeader(const std::vector<std::string_view>& AFields) {
    static const std::vector<std::vector<std::string_view>> kHeaders = {
        {"class", "instance", "channel", "start", "stop", "meta"},
        {"class", "instance", "start", "stop"},
        {"class", "start", "stop"}};
    // The whole row must match one of these lists, letter case included.
    return std::find(kHeaders.begin(), kHeaders.end(), AFields) != kHeaders.end();
}

bool IsComment(std::string_view ALine) {
    return TrimmedView(ALine).starts_with('#');
}

bool IsSingleWord(std::string_view ALine) {
    const std::string_view word = TrimmedView(ALine);
    return !word.empty() && word.find(' ') == std::string_view::npos &&
           word.find('\t') == std::string_view::npos;
}

// A row's start and stop fields: the last two of three, the third and fourth of four, the fourth and fifth
// of six; false for any other count.
bool StartAndStop(const std::vector<std::string_view>& AFields, std::string_view& AStart,
                  std::string_view& AStop) {
    // 0 can stand for "no such layout" because field 0 is the label in all three layouts.
    const size_t start = AFields.size() == 3 ? 1 : AFields.size() == 4 ? 2 : AFields.size() == 6 ? 3 : 0;
    if (start == 0)
        return false;
    AStart = AFields[start];
    AStop = AFields[start + 1];
    return true;
}

// A row between parsing and placing: Start and Stop keep what was written, and the event's onset
// and duration are worked out from them once the origin is known.
struct TRow {
    TImportedEvent Event;
    TLunaTime Start, Stop;
};

TTicks DayOf(TTicks ATicks) {
    // The % operator keeps the sign of its left side, so the remainder is made positive first: an
    // hour before day 0 counts as 23 hours into its day, and the result is the midnight before it.
    return ATicks - ((ATicks % kTicksPerDay) + kTicksPerDay) % kTicksPerDay;
}

// The first instant at or after AFrom whose time of day is ATimeOfDay.
TTicks NextClockTime(TTicks AFrom, TTicks ATimeOfDay) {
    TTicks at = DayOf(AFrom) + ATimeOfDay;
    // From 22:00, a time of 23:00 falls on the same day and 01:30 on the next; 22:00 itself gives
    // AFrom.
    return at < AFrom ? at + kTicksPerDay : at;
}

// Without a recording: the earliest date-time, else the clock time after the longest gap of the day.
TTicks FileStart(const std::vector<TRow>& ARows) {
    // Only starts are looked at, and a single date-time makes the clock times irrelevant.
    std::optional<TTicks> earliest;
    std::vector<TTicks> clocks;
    for (const TRow& row : ARows) {
        if (row.Start.Kind == TTimeKind::DateTime && (!earliest || row.Start.Ticks < *earliest))
            earliest = row.Start.Ticks;
        if (row.Start.Kind == TTimeKind::ClockOfDay)
            clocks.push_back(row.Start.Ticks);
    }
    const TTicks unknownDate = ClockTicksOf(kEDFUnknownStartDate);
    if (earliest)
        return *earliest;
    if (clocks.empty())
        return unknownDate;
    std::sort(clocks.begin(), clocks.end());
    size_t after = 0;
    // The first gap runs over midnight, from the latest clock time to the earliest. For starts at
    // 2:00, 6:00, 22:00 and 23:30 it is 2.5 h; the gap from 6:00 to 22:00 is 16 h, so the file
    // starts at 22:00.
    TTicks longest = clocks.front() + kTicksPerDay - clocks.back();
    for (size_t i = 1; i < clocks.size(); ++i)
        if (clocks[i] - clocks[i - 1] > longest)
            longest = clocks[i] - clocks[i - 1], after = i;
    return unknownDate + clocks[after];
}

TImportedNight ReadEpochLabels(const std::string& AFileName, const std::vector<std::string_view>& ALines) {
    TImportedNight night;
    night.FileName = AFileName;
    night.Format = TImportFormat::Luna;
    size_t last = ALines.size();
    while (last > 0 && TrimmedView(ALines[last - 1]).empty())
        --last;
    if (last == 0)
        throw EAnnotationImport(Format("[%s]: no epoch's label", {AFileName}));
    night.Events.reserve(last);
    for (size_t n = 0; n < last; ++n) {
        const std::string_view label = TrimmedView(ALines[n]);
        // A line's position is its epoch's number, so skipping a blank line in the middle would
        // move every later label one epoch early. Only blank lines at the end are dropped.
        if (label.empty())
            RefuseImportLine(AFileName, n + 1, "no label, where each line labels its epoch");
        TImportedEvent event;
        event.Label = label;
        event.Onset = static_cast<long double>(n) * kLunaEpochSeconds;
        event.Duration = kLunaEpochSeconds;
        event.Line = static_cast<int32_t>(n + 1);
        night.Events.push_back(std::move(event));
    }
    return night;
}

} // namespace

TImportedNight ReadLunaAnnotations(const std::string& AFileName, std::string_view ABytes,
                                   std::optional<TDateTime> AStart, std::optional<long double> ASpan) {
    std::string decoded;
    const std::string_view text = DecodedImportText(AFileName, ABytes, decoded);
    const std::vector<std::string_view> lines = ImportLines(text);
    // This ending decides by itself, whatever the lines look like. Otherwise every line that is
    // not blank must be a single word; any_of asks for at least one, since all_of alone would hold
    // for an empty file.
    const bool named = LowerCase(AFileName).ends_with(".eannot");
    if (named || (std::any_of(lines.begin(), lines.end(), IsSingleWord) &&
                  std::all_of(lines.begin(), lines.end(),
                              [](std::string_view L) { return TrimmedView(L).empty() || IsSingleWord(L); })))
        return ReadEpochLabels(AFileName, lines);

    std::vector<TRow> rows;
    rows.reserve(lines.size());
    std::vector<std::string_view> fields;
    for (size_t n = 0; n < lines.size(); ++n) {
        if (TrimmedView(lines[n]).empty() || IsComment(lines[n]))
            continue;
        const size_t line = n + 1;
        RowFields(lines[n], fields);
        // A header is skipped only while no row has been kept; further down its "start" would be
        // refused as no time.
        if (rows.empty() && IsColumnHeader(fields))
            continue;
        std::string_view start, stop;
        if (!StartAndStop(fields, start, stop))
            RefuseImportLine(AFileName, line,
                             Format("%d fields where 3, 4 or 6 are wanted", {fields.size()}));
        TRow row;
        row.Event.Label = fields[0];
        row.Event.Line = static_cast<int32_t>(line);
        if (!StartTime(start, row.Start))
            RefuseImportLine(AFileName, line,
                             Format("the start \"%s\" is no time (seconds, hh:mm:ss, 0+hh:mm:ss, "
                                    "dd-mm-yy-hh:mm:ss or e:n)",
                                    {std::string(start)}));
        if (!StopTime(stop, row.Stop))
            RefuseImportLine(
                AFileName, line,
                Format("the stop \"%s\" is no time, +duration, \".\" or \"...\"", {std::string(stop)}));
        rows.push_back(std::move(row));
    }

    // The recording's start goes before the file's own dates. Onsets are seconds from this origin,
    // so PlaceImportedNight has to be given the same AStart or the events would shift.
    const TTicks origin = AStart ? ClockTicksOf(*AStart) : FileStart(rows);
    auto secondsOf = [&](TTicks AAt) { return TicksToSeconds(AAt - origin); };
    // Starts first: a "..." stop ends where the next row starts.
    for (TRow& row : rows) {
        switch (row.Start.Kind) {
        case TTimeKind::DateTime:
            row.Event.Onset = secondsOf(row.Start.Ticks);
            break;
        case TTimeKind::ClockOfDay:
            // Counted from the origin, not from the row before, so a clock start lands less than a
            // day after the origin; a later day needs a date-time.
            row.Event.Onset = secondsOf(NextClockTime(origin, row.Start.Ticks));
            break;
        default:
            row.Event.Onset = row.Start.Seconds;
        }
        // Ends are counted in ticks from it.
        if (!OnTimeGrid(row.Event.Onset))
            RefuseImportLine(AFileName, row.Event.Line,
                             Format("\"%s\" starts beyond any recording", {row.Event.Label}));
    }
    long double latest = 0;
    std::optional<size_t> untilTheEnd;
    for (size_t r = 0; r < rows.size(); ++r) {
        TRow& row = rows[r];
        const long double onset = row.Event.Onset;
        long double end = onset;
        switch (row.Stop.Kind) {
        case TTimeKind::Missing:
            // Without a stop, an epoch lasts its own length and any other start becomes an event
            // of zero length.
            end = row.Start.Kind == TTimeKind::Epoch ? onset + row.Start.EpochLength : onset;
            break;
        case TTimeKind::Duration:
            end = onset + row.Stop.Seconds;
            break;
        case TTimeKind::Seconds:
            end = row.Stop.Seconds;
            break;
        case TTimeKind::Epoch:
            // The stop's epoch is included: "e:1" to "e:3" runs from 0 to 60 + 30 = 90 s.
            end = row.Stop.Seconds + row.Stop.EpochLength;
            break;
        case TTimeKind::DateTime:
            end = secondsOf(row.Stop.Ticks);
            break;
        case TTimeKind::ClockOfDay:
            // Searched from the row's own onset: 23:50 to 00:10 lasts 20 minutes. The pass above
            // has made sure that the onset can be turned into ticks.
            end = secondsOf(NextClockTime(origin + ToTicks(onset), row.Stop.Ticks));
            break;
        case TTimeKind::UntilNext:
            if (r + 1 == rows.size()) {
                // The last row has no follower. The continue passes over the check and the update
                // of latest below, so latest holds the ends of the other rows alone.
                untilTheEnd = r;
                continue;
            }
            // The next row in the file's order, not in time; one that starts at the same moment
            // gives a duration of zero.
            end = rows[r + 1].Event.Onset;
            if (TimeBefore(end, onset))
                RefuseImportLine(
                    AFileName, row.Event.Line,
                    Format("\"%s\" lasts until the next row, which starts before it", {row.Event.Label}));
            break;
        }
        // NaN is tested by itself, as it compares as neither before nor after.
        if (std::isnan(end) || TimeBefore(end, onset))
            RefuseImportLine(AFileName, row.Event.Line,
                             Format("\"%s\" ends before it starts", {row.Event.Label}));
        // On the grid, so that a span of decimals is those decimals' difference; a duration as written.
        row.Event.Duration = row.Stop.Kind == TTimeKind::Duration ? row.Stop.Seconds : TimeSpan(onset, end);
        latest = std::max(latest, end);
    }
    // The last row's "...": the recording's end, else the latest end of the others.
    if (untilTheEnd) {
        TRow& row = rows[*untilTheEnd];
        // An onset of 28000 s in a recording of 28800 s gives 800 s. A row that starts after that
        // end gets zero, not a negative duration.
        row.Event.Duration = std::max(0.0L, TimeSpan(row.Event.Onset, ASpan ? *ASpan : latest));
    }

    TImportedNight night;
    night.FileName = AFileName;
    night.Format = TImportFormat::Luna;
    // Passed on so that PlaceImportedNight, when no recording gives a start, counts from the
    // origin the onsets were computed with.
    night.Start = origin;
    night.Events.reserve(rows.size());
    for (TRow& row : rows)
        night.Events.push_back(std::move(row.Event));
    return night;
}

bool LooksLikeLunaAnnotations(const std::vector<std::string_view>& ALines) {
    const size_t count = ALines.size();
    size_t rows = 0;
    // words holds as long as each line that is not blank is a single word. Such a list could be
    // anything, so at least one word must also map to a sleep stage.
    bool words = true, stage = false;
    const TAnnotationLabelMap map(TImportFormat::Luna);
    std::vector<std::string_view> fields;
    // Eight readable rows settle it. Single words do not count towards the eight, so a list of
    // words is gone through to its end.
    for (size_t n = 0; n < count && rows < 8; ++n) {
        const std::string_view line = TrimmedView(ALines[n]);
        if (line.empty())
            continue;
        if (IsSingleWord(line)) {
            if (const std::optional<std::string> text = map.Find(line);
                text && text->starts_with("Sleep stage"))
                stage = true;
            continue;
        }
        words = false;
        if (IsComment(line))
            continue;
        RowFields(line, fields);
        // A column header before the first row is proof enough; no row is parsed.
        if (rows == 0 && IsColumnHeader(fields))
            return true;
        std::string_view start, stop;
        TLunaTime from, to;
        // One row with a wrong count of fields or an unreadable time rules the format out, where
        // the reader would raise an exception.
        if (!StartAndStop(fields, start, stop) || !StartTime(start, from) || !StopTime(stop, to))
            return false;
        ++rows;
    }
    // A text with neither a stage word nor a row, such as one of blank lines only, gives false.
    return words ? stage : rows > 0;
}

} // namespace hypnova
