/*
 * Reads three kinds of scoring text into imported nights: a CSV with clock times, a plain table of
 * onset, duration and label, and BIDS events with an optional JSON sidecar. Each reader decodes
 * the bytes, settles its columns from the top of the text, then adds one event per usable row, and
 * a row it cannot read refuses the file under its line number. The LooksLike functions test only
 * the first lines of a text, to tell the formats apart before a reader is chosen. ReadImportFile
 * supplies the bytes, bounded in size.
 */
#include "annotations/import/ScoringTextFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "annotations/import/ImportText.h"
#include "annotations/import/LunaAnnotations.h"
#include "common/Csv.h"
#include "common/Format.h"
#include "common/Json.h"
#include "common/StrUtils.h"
#include "common/TextEncoding.h"
#include "edf/TimeGrid.h"

namespace hypnova {

namespace {

// The fields of a line as views into AFields: into the line, or into AUnquoted when it holds a quote or,
// with AReturnToo, a carriage return (which ends CsvFields' record): the rare case, so a night of plain
// lines copies no field, and both vectors keep their room from line to line. A line without those
// characters splits as CsvFields would split it.
void FieldViews(std::string_view ALine, char ASeparator, bool AReturnToo, std::vector<std::string>& AUnquoted,
                std::vector<std::string_view>& AFields) {
    if (ALine.find('"') == std::string_view::npos &&
        (!AReturnToo || ALine.find('\r') == std::string_view::npos))
        return SplitView(ALine, ASeparator, AFields);
    // The views now point into AUnquoted, so they hold only until the next call overwrites it; a
    // caller must copy what it keeps.
    AUnquoted = CsvFields(ALine, ASeparator);
    AFields.assign(AUnquoted.begin(), AUnquoted.end());
}

// The last field is not tested, and a line of a single field is never a units line.
bool IsUnitsLine(const std::vector<std::string_view>& AFields) {
    for (size_t i = 0; i + 1 < AFields.size(); ++i)
        if (!AFields[i].starts_with('[') || !AFields[i].ends_with(']'))
            return false;
    return AFields.size() > 1;
}

// Tab comes before comma and comma before semicolon, so a tabbed row whose label holds a comma,
// such as "N2, unsure", still splits at its tabs. A line with none of them counts as tabbed.
char SeparatorOf(std::string_view ALine) {
    for (const char c : {'\t', ',', ';'})
        if (ALine.find(c) != std::string_view::npos)
            return c;
    return '\t';
}

} // namespace

std::string ReadImportFile(const std::string& AFileName) {
    std::error_code error;
    // The size is asked for before the file is opened, so one that is too large is refused without
    // reading or reserving anything.
    const uintmax_t size = std::filesystem::file_size(AFileName, error);
    if (error)
        throw EAnnotationImport(Format("[%s] cannot be read: %s", {AFileName, error.message()}));
    if (size > kMostImportBytes)
        throw EAnnotationImport(Format("[%s] has %d bytes, more than the %d an annotation file may have",
                                       {AFileName, static_cast<uint64_t>(size), kMostImportBytes}));
    // Read once, a block at a time into the text the readers take: sized at once, never zero-filled ahead.
    std::ifstream file(AFileName, std::ios::binary);
    if (!file)
        throw EAnnotationImport(Format("[%s] cannot be read", {AFileName}));
    std::string bytes;
    bytes.reserve(static_cast<size_t>(size));
    char block[64 * 1024];
    // The size found above is also the limit: bytes added to the file since then are not read.
    while (file && bytes.size() < size) {
        const size_t wanted = std::min<size_t>(sizeof block, static_cast<size_t>(size) - bytes.size());
        file.read(block, static_cast<std::streamsize>(wanted));
        bytes.append(block, static_cast<size_t>(file.gcount()));
    }
    // Catches a file that became shorter or failed while being read, so a partial text is never
    // passed on as a whole night.
    if (bytes.size() != size)
        throw EAnnotationImport(Format("[%s] cannot be read", {AFileName}));
    return bytes;
}

TImportedNight ReadScoringCSV(const std::string& AFileName, std::string_view ABytes) {
    TImportedNight night;
    night.FileName = AFileName;
    night.Format = TImportFormat::ScoringCSV;
    std::string decoded;
    std::string_view rest = DecodedImportText(AFileName, ABytes, decoded), header;
    // The header is only counted, not read: any first line with four or more fields passes, and
    // the columns are taken by position as start, end, event and duration.
    if (!NextImportLine(rest, header) || CsvFields(header, ',').size() < 4)
        throw EAnnotationImport(
            Format("[%s]: no header line of start, end, event and duration", {AFileName}));
    // An event's line holds two clock times of 19 characters and three commas at least.
    night.Events.reserve(rest.size() / 41 + 1);
    std::vector<std::string> unquoted;
    std::vector<std::string_view> fields;
    size_t line = 1;
    for (std::string_view text; NextImportLine(rest, text);) {
        ++line;
        if (TrimmedView(text).empty())
            continue;
        FieldViews(text, ',', false, unquoted, fields);
        if (line == 2 && IsUnitsLine(fields))
            continue;
        if (fields.size() < 4)
            RefuseImportLine(
                AFileName, line,
                Format("%d fields where start, end, event and duration are wanted", {fields.size()}));
        // Added before it is checked, which is harmless because a refusal leaves by exception and
        // the night is dropped with it.
        TImportedEvent& event = night.Events.emplace_back();
        event.Line = static_cast<int32_t>(line);
        event.Label = TrimmedView(fields[2]);
        TTicks start = 0, end = 0;
        if (!ParseDayMonthYearTime(TrimmedView(fields[0]), start))
            RefuseImportLine(AFileName, line,
                             Format("the start \"%s\" is no dd/mm/yyyy hh:mm:ss", {std::string(fields[0])}));
        if (!ParseDayMonthYearTime(TrimmedView(fields[1]), end))
            RefuseImportLine(AFileName, line,
                             Format("the end \"%s\" is no dd/mm/yyyy hh:mm:ss", {std::string(fields[1])}));
        // The row's time is kept as a clock time; Onset is not set here, and night.Start gives the
        // earliest clock time to count from.
        event.Clock = start;
        const std::string_view duration = TrimmedView(fields[3]);
        // A written duration wins over the end time. Only an empty field is filled from the clock
        // times: 22:00:00 to 22:00:30 gives 30 s.
        if (duration.empty())
            event.Duration = TicksToSeconds(end - start);
        else if (!ParseDecimal(duration, event.Duration))
            RefuseImportLine(AFileName, line,
                             Format("the duration \"%s\" is no number of seconds", {std::string(duration)}));
        // Both tests are needed: a written duration of 30 hides an end that lies before the start,
        // and a written -5 can stand beside times in good order.
        if (event.Duration < 0 || end < start)
            RefuseImportLine(AFileName, line, Format("\"%s\" ends before it starts", {event.Label}));
        // Takes the minimum over all rows, so the rows need not be in order of time.
        if (!night.Start || start < *night.Start)
            night.Start = start;
    }
    return night;
}

// The first line that is not blank decides both the separator and whether there is a header; the
// rows after it are then read with those columns.
TImportedNight ReadPlainAnnotationTable(const std::string& AFileName, std::string_view ABytes) {
    TImportedNight night;
    night.FileName = AFileName;
    night.Format = TImportFormat::PlainCSV;
    std::string decoded;
    const std::string_view text = DecodedImportText(AFileName, ABytes, decoded);
    const std::vector<std::string_view> lines = ImportLines(text);
    size_t first = 0;
    while (first < lines.size() && TrimView(lines[first]).empty())
        ++first;
    if (first == lines.size())
        throw EAnnotationImport(Format("[%s]: no line of onset, duration and label", {AFileName}));
    const char separator = SeparatorOf(lines[first]);
    // Columns: by a header's names, else onset, duration, label.
    size_t onsetColumn = 0, durationColumn = 1, labelColumn = 2;
    const std::vector<std::string> head = CsvFields(lines[first], separator);
    long double number = 0;
    // A first field that is no number marks a header. A table without one starts with an onset, so
    // its first line stays a data row.
    if (!ParseDecimal(Trim(head[0]), number)) {
        // The order of the names outranks that of the columns: in a table with "time" before
        // "onset", the "onset" column is used.
        auto column = [&](std::initializer_list<const char*> ANames) -> std::optional<size_t> {
            for (const char* name : ANames)
                for (size_t c = 0; c < head.size(); ++c)
                    if (SameText(Trim(head[c]), name))
                        return c;
            return std::nullopt;
        };
        const auto onset = column({"onset", "start", "time"}), duration = column({"duration"});
        const auto label = column({"label", "description", "annotation", "event", "stage", "trial_type"});
        if (!onset || !duration || !label)
            RefuseImportLine(
                AFileName, first + 1,
                "the header names no onset, duration and label columns (label, description, annotation, "
                "event, stage or trial_type)");
        onsetColumn = *onset, durationColumn = *duration, labelColumn = *label;
        ++first;
    }
    // The fields a row needs to reach its furthest used column: columns 0, 1 and 4 want 5 fields.
    // Fields beyond that are allowed and ignored.
    const size_t wanted = std::max({onsetColumn, durationColumn, labelColumn}) + 1;
    std::vector<std::string> unquoted;
    std::vector<std::string_view> fields;
    night.Events.reserve(lines.size() - first);
    for (size_t n = first; n < lines.size(); ++n) {
        if (TrimView(lines[n]).empty())
            continue;
        const size_t line = n + 1;
        FieldViews(lines[n], separator, true, unquoted, fields);
        if (fields.size() < wanted)
            RefuseImportLine(AFileName, line,
                             Format("%d fields where %d are wanted", {fields.size(), wanted}));
        TImportedEvent& event = night.Events.emplace_back();
        event.Line = static_cast<int32_t>(line);
        event.Label = TrimView(fields[labelColumn]);
        const std::string_view onset = TrimView(fields[onsetColumn]);
        if (!ParseDecimal(onset, event.Onset))
            RefuseImportLine(
                AFileName, line,
                Format("the onset \"%s\" is no number of seconds", {std::string(fields[onsetColumn])}));
        const std::string_view duration = TrimView(fields[durationColumn]);
        // An event without a duration is kept with length 0, not refused.
        if (duration.empty() || duration == "n/a")
            event.Duration = 0;
        else if (!ParseDecimal(duration, event.Duration))
            RefuseImportLine(AFileName, line,
                             Format("the duration \"%s\" is no number of seconds", {std::string(duration)}));
        // Signs are tested after parsing, so a negative number gets its own message and not the
        // one for text that is no number.
        if (event.Onset < 0)
            RefuseImportLine(AFileName, line,
                             Format("the onset %s lies before the start", {std::string(onset)}));
        if (event.Duration < 0)
            RefuseImportLine(AFileName, line, Format("the duration %s is negative", {std::string(duration)}));
    }
    return night;
}

// The stage column is chosen in three steps: the one the caller names, else the first with Levels
// in the sidecar, else the first match in a list of usual names. Columns 0 and 1 are fixed as
// onset and duration and never take part.
TImportedNight ReadBIDSEvents(const std::string& AFileName, std::string_view ABytes,
                              std::string_view ASidecar, const std::string& AStageColumn,
                              const std::string& AColumnOption) {
    TImportedNight night;
    night.FileName = AFileName;
    night.Format = TImportFormat::BIDS;
    std::string decoded;
    const std::string_view text = DecodedImportText(AFileName, ABytes, decoded);
    const std::vector<std::string_view> lines = ImportLines(text);
    if (lines.empty())
        throw EAnnotationImport(Format("[%s]: no header line", {AFileName}));
    std::vector<std::string> head = CsvFields(lines[0], '\t');
    for (std::string& name : head)
        name = Trim(name);
    // Compared with letter case: "Onset" is refused.
    if (head.size() < 2 || head[0] != "onset" || head[1] != "duration")
        RefuseImportLine(AFileName, 1, "the header does not begin with onset and duration");
    TJsonValue sidecar;
    if (!ASidecar.empty()) {
        try {
            sidecar = ParseJson(ASidecar);
        } catch (const EJsonError& e) {
            throw EAnnotationImport(Format("[%s]: its sidecar: %s", {AFileName, e.Message()}));
        }
    }
    // Gives null unless the sidecar describes the column with an object of Levels; both the choice
    // of column and the translation of labels rest on it.
    auto levelsOf = [&](const std::string& AColumn) -> const TJsonValue* {
        const TJsonValue* column = sidecar.Member(AColumn);
        const TJsonValue* levels = column ? column->Member("Levels") : nullptr;
        return levels && levels->IsObject() ? levels : nullptr;
    };
    std::optional<size_t> stage;
    auto find = [&](const std::string& AName) -> std::optional<size_t> {
        for (size_t c = 2; c < head.size(); ++c)
            if (head[c] == AName)
                return c;
        return std::nullopt;
    };
    // A column asked for by name must exist; falling back to another would import scores the user
    // did not choose.
    if (!AStageColumn.empty()) {
        stage = find(AStageColumn);
        if (!stage)
            RefuseImportLine(AFileName, 1, Format("no column \"%s\"", {AStageColumn}));
    }
    // Ends at the first match in header order, and does not run at all when a column was named.
    for (size_t c = 2; !stage && c < head.size(); ++c)
        if (levelsOf(head[c]))
            stage = c;
    // The list's order decides: with "value" and "stage" both present, "stage" is taken wherever
    // it stands.
    for (const char* name :
         {"stage", "sleep_stage", "trial_type", "description", "label", "annotation", "event", "value"})
        if (!stage)
            stage = find(name);
    if (!stage) {
        std::string columns;
        for (size_t c = 2; c < head.size(); ++c)
            columns += (columns.empty() ? "" : ", ") + head[c];
        RefuseImportLine(
            AFileName, 1,
            Format("no column of stages is named (%s); name one with %s", {columns, AColumnOption}));
    }
    // Null when the chosen column has no Levels; its labels are then kept as written.
    const TJsonValue* levels = levelsOf(head[*stage]);
    std::vector<std::string> unquoted;
    std::vector<std::string_view> fields;
    night.Events.reserve(lines.size());
    for (size_t n = 1; n < lines.size(); ++n) {
        if (TrimView(lines[n]).empty())
            continue;
        const size_t line = n + 1;
        FieldViews(lines[n], '\t', true, unquoted, fields);
        // Stricter than the plain table: a row with too many fields is refused as well as one with
        // too few.
        if (fields.size() != head.size())
            RefuseImportLine(AFileName, line,
                             Format("%d fields where the header has %d", {fields.size(), head.size()}));
        const std::string_view label = TrimView(fields[*stage]);
        // Rows without a stage are dropped before their times are parsed, so a bad onset in such a
        // row does not refuse the file.
        if (label.empty() || label == "n/a")
            continue;
        TImportedEvent& event = night.Events.emplace_back();
        event.Line = static_cast<int32_t>(line);
        // With Levels of {"2": "N2"} the field 2 becomes "N2", while 3 stays "3". A level that is
        // not a plain string also leaves the field's own text.
        if (const TJsonValue* level = levels ? levels->Member(label) : nullptr;
            level && level->Kind() == TJsonValue::TKind::String)
            event.Label = level->Text();
        else
            event.Label = label;
        if (!ParseDecimal(TrimView(fields[0]), event.Onset) || event.Onset < 0)
            RefuseImportLine(AFileName, line,
                             Format("the onset \"%s\" is no number of seconds", {std::string(fields[0])}));
        const std::string_view duration = TrimView(fields[1]);
        // "n/a" leaves the Duration as initialised. The text is tested first because ParseDecimal
        // would otherwise refuse the row.
        if (duration != "n/a" && (!ParseDecimal(duration, event.Duration) || event.Duration < 0))
            RefuseImportLine(AFileName, line,
                             Format("the duration \"%s\" is no number of seconds", {std::string(duration)}));
    }
    return night;
}

// Asks for three columns where the reader accepts a header of two, since a table of only onset and
// duration has no room for stages.
bool LooksLikeBIDSEvents(const std::vector<std::string_view>& ALines) {
    if (ALines.empty())
        return false;
    const std::vector<std::string> head = CsvFields(ALines[0], '\t');
    return head.size() >= 3 && Trim(head[0]) == "onset" && Trim(head[1]) == "duration";
}

// Tries the second to fourth lines and needs just one match, so a units line or a blank one after
// the header does not hide the format.
bool LooksLikeScoringCSV(const std::vector<std::string_view>& ALines) {
    // A data line's first two fields are day-month-year clock times.
    for (size_t n = 1; n < std::min<size_t>(ALines.size(), 4); ++n) {
        const std::vector<std::string> fields = CsvFields(ALines[n], ',');
        TTicks start = 0, end = 0;
        if (fields.size() >= 4 && ParseDayMonthYearTime(Trim(fields[0]), start) &&
            ParseDayMonthYearTime(Trim(fields[1]), end))
            return true;
    }
    return false;
}

bool LooksLikePlainAnnotationTable(const std::vector<std::string_view>& ALines) {
    // A line (the first or the one after a header) that starts with two numbers.
    for (size_t n = 0; n < std::min<size_t>(ALines.size(), 2); ++n) {
        // Each line is split by its own separator, so a header without the data's separator does
        // not spoil the test of the second line.
        const std::vector<std::string> fields = CsvFields(ALines[n], SeparatorOf(ALines[n]));
        long double onset = 0, duration = 0;
        // A row such as "0,30,W" passes, and so does "0,n/a,W". Signs are not tested here: a
        // negative onset still counts as this format and is left for the reader to refuse.
        if (fields.size() >= 3 && ParseDecimal(Trim(fields[0]), onset) &&
            (ParseDecimal(Trim(fields[1]), duration) || Trim(fields[1]) == "n/a"))
            return true;
    }
    return false;
}

} // namespace hypnova
