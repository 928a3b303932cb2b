/*
 * Runs the batch: a list of recordings becomes one table of variables, pairs of scorings become a
 * table of agreement, and tables of several shards are merged into one. The batch and the
 * comparison both take a night through AnalyseNight, which raises on failure; the batch loop and
 * the pair loop catch that, log it, write a row that carries the error and go on with the next
 * item. Tables are held in memory and written after the last item. The counts returned are of
 * failed recordings or pairs, while a folder or file that cannot be made raises to the caller.
 */
#include "app/Cohort.h"

#include <algorithm>
#include <set>

#include "analysis/sleep/HypnovaAnalysis.h"
#include "annotations/import/ImportFormats.h"
#include "annotations/import/NightFiles.h"
#include "app/CohortColumns.h"
#include "app/CohortProgress.h"
#include "app/ReportRun.h"
#include "app/ScoringComparison.h"
#include "applog/ApplicationLog.h"
#include "common/FileText.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "common/StrUtils.h"
#include "edf/EDF.h"
#include "xml/XML.h"

namespace hypnova {

namespace {

// Prepares and analyses one night as the report run does: the recording (with its paired annotation file,
// else the one resolved beside it) and, for a BIDS table, its column of stages. Raises what failed.
void AnalyseNight(THypnovaAnalysis& AAnalysis, TEDFFilesList& AFiles, const TCohortOptions& AOptions,
                  const std::string& ARecording, const std::string& AAnnotationFile,
                  const std::string& AStageColumn, const std::string& AExportFile) {
    // Both checks come before the night is resolved, so the error names the recording as it was
    // given and not a later step.
    if (DirectoryExists(ARecording))
        throw EFOpenError(Format("The recording [%s] is a folder, not a file", {ARecording}));
    if (!FileExists(ARecording))
        throw EFOpenError(Format("The recording [%s] does not exist", {ARecording}));
    // A name that ImportFormatOf has no value for is taken as Auto here, not refused.
    const TImportFormat format = ImportFormatOf(AOptions.Annotations).value_or(TImportFormat::Auto);
    const TNightFiles night = ResolveNight(ARecording, AAnnotationFile, format);
    // A warning of users that cannot be read goes on a line of its own, not onto the progress line.
    std::string userName;
    // The callback fills userName by reference, as Aside's own result is not used; both branches
    // below need the name.
    StandardError().Aside(
        [&] { userName = ReportUserName(AOptions.INIFile, ARecording, "hypnova-analyse"); });
    // A foreign night is opened from the annotation and signal files that were resolved. Otherwise
    // the recording itself is opened, and the stage column and the export file play no part, so no
    // export is written.
    if (night.Foreign) {
        TImportOptions importOptions;
        importOptions.Format = format;
        importOptions.StageColumn = AStageColumn;
        PrepareImportedRecording(AAnalysis, AFiles, night.Annotations, night.Signals, importOptions, userName,
                                 AExportFile);
    } else {
        PrepareRecording(AAnalysis, AFiles, ARecording, userName);
    }
    std::string error;
    // The analysis reports failure by its return value. It is raised here so that callers have one
    // way of failing to handle.
    if (!AAnalysis.AnalyseDefaultPeriod(error))
        throw ECohortTable(error);
}

// The rows of one recording: from its results document when resuming and the document is there, else
// analysed (and its document written when there is a folder for it). Raises what the step raised.
std::vector<std::vector<std::string>> RecordingRows(const TCohortOptions& AOptions,
                                                    const std::string& ARecording,
                                                    const std::vector<std::string>& AColumns) {
    // An empty name stands for "no documents" through the rest of the function.
    const std::string xmlFile =
        AOptions.XMLDir.empty() ? std::string() : XMLFileOf(AOptions.XMLDir, ARecording);
    if (AOptions.Resume && FileExists(xmlFile)) {
        TXMLDoc done;
        // The document is loaded even when no columns are asked for, so an unreadable one makes
        // the recording fail instead of being analysed anew.
        if (!done.LoadFromFile(xmlFile))
            throw ECohortTable(Format("The results document [%s] cannot be read: %s",
                                      {xmlFile, TrimRight(done.Error().Message())}));
        return AColumns.empty() ? std::vector<std::vector<std::string>>()
                                : RowsOf(done, ARecording, AColumns);
    }
    // Both objects are made anew for each recording, so no results carry over to the next one.
    THypnovaAnalysis analysis;
    TEDFFilesList files;
    const auto paired = AOptions.Pairs.find(ARecording);
    // Pairs is searched by the recording's name exactly as listed; a different spelling of the
    // same path finds no pair, and the annotation file is then resolved beside the recording.
    AnalyseNight(analysis, files, AOptions, ARecording,
                 paired != AOptions.Pairs.end() ? paired->second : std::string(), AOptions.BIDSColumn,
                 AOptions.ExportDir.empty() ? std::string() : ExportFileOf(AOptions.ExportDir, ARecording));
    // The warning goes on a line of its own, not onto the end of the progress line.
    if (!analysis.ScoringDataInfo().Warning().empty())
        StandardError().Aside([&] { WarnNotAnalysed(analysis, "hypnova-analyse", ARecording); });
    TXMLDoc& xml = analysis.XMLReport().XML();
    // The document is saved before the rows are drawn from it. If it cannot be saved the recording
    // counts as failed, although its analysis succeeded.
    if (!xmlFile.empty() && !xml.SaveToFile(xmlFile))
        throw EFCreateError(Format("The results document [%s] was not written: %s",
                                   {xmlFile, TrimRight(xml.Error().Message())}));
    return AColumns.empty() ? std::vector<std::vector<std::string>>() : RowsOf(xml, ARecording, AColumns);
}

} // namespace

// Sorting first gives each shard the same order whatever order the list came in, so the shards
// neither overlap nor leave a gap. The index counts from 0: with five recordings and ACount 2,
// shard 0 takes positions 0, 2 and 4, shard 1 takes 1 and 3. ACount must be above 0, or the loop
// would not advance.
std::vector<std::string> ShardOf(std::vector<std::string> ARecordings, int32_t AIndex, int32_t ACount) {
    std::sort(ARecordings.begin(), ARecordings.end());
    std::vector<std::string> shard;
    for (size_t i = static_cast<size_t>(AIndex); i < ARecordings.size(); i += static_cast<size_t>(ACount))
        shard.push_back(ARecordings[i]);
    return shard;
}

void SortCohortRows(TCsvTable& ATable) {
    // Intervals compare as numbers, so 2 comes before 10. A cell that is missing or not a number
    // counts as -1 and goes ahead of intervals from 0 up.
    auto interval = [](const std::vector<std::string>& ARow) {
        int32_t value = 0;
        return ARow.size() > 1 && TryStrToInt(ARow[1], value) ? value : -1;
    };
    // Stable, so rows equal in recording and interval keep the order in which they were added; in
    // a merge that is the order of the parts.
    std::stable_sort(ATable.Rows.begin(), ATable.Rows.end(), [&](const auto& A, const auto& B) {
        if (A.front() != B.front())
            return A.front() < B.front();
        return interval(A) < interval(B);
    });
}

// All parts are read and checked before the output is written, so a refused part leaves the output
// untouched.
int32_t MergeCohortTables(const std::string& AOutput, const std::vector<std::string>& AParts) {
    TCsvTable merged;
    for (size_t i = 0; i < AParts.size(); ++i) {
        TCsvTable part;
        try {
            part = ParseCsv(ReadFileText(AParts[i]));
        } catch (const Exception& e) {
            throw ECohortTable(Format("The part [%s] cannot be read: %s", {AParts[i], e.Message()}));
        }
        // The size is checked first because std::equal reads as many header cells as there are
        // fixed columns.
        if (part.Header.size() < kCohortFixedColumns.size() ||
            !std::equal(kCohortFixedColumns.begin(), kCohortFixedColumns.end(), part.Header.begin()))
            throw ECohortTable(Format("The part [%s] is not a cohort table", {AParts[i]}));
        // The first part sets the columns; the others must match them in name and order, since
        // rows are appended without realigning cells.
        if (i == 0)
            merged.Header = part.Header;
        else if (part.Header != merged.Header)
            throw ECohortTable(Format("The part [%s] has other columns than [%s]", {AParts[i], AParts[0]}));
        for (auto& row : part.Rows)
            merged.Rows.push_back(std::move(row));
    }
    SortCohortRows(merged);
    WriteFileText(AOutput, CsvText(merged));
    // A set, so a recording with several failed rows counts once, as it does in RunCohort.
    std::set<std::string> failed;
    for (const auto& row : merged.Rows)
        if (row[2] != "ok")
            failed.insert(row[0]);
    return static_cast<int32_t>(failed.size());
}

// Uses the column it is handed, not the BIDSColumn of the options, so two columns of one file can
// be compared. No export or results document is written.
TScoring AnalyseScoring(const TCohortOptions& AOptions, const std::string& ARecording,
                        const std::string& AAnnotationFile, const std::string& AStageColumn,
                        const std::string& AName) {
    THypnovaAnalysis analysis;
    TEDFFilesList files;
    AnalyseNight(analysis, files, AOptions, ARecording, AAnnotationFile, AStageColumn, "");
    return ScoringOf(analysis, AName);
}

int32_t RunComparisons(const TCohortOptions& AOptions, const std::function<void(size_t, size_t)>& AProgress) {
    TCsvTable table;
    table.Header = ComparisonColumns();
    std::vector<TPairComparison> compared;
    int32_t failed = 0;
    // File "a.tsv" with column "stage" gives "a.tsv [stage]", which keeps two columns of one file
    // apart in the table.
    auto name = [](const TScoringSource& ASource) {
        return ASource.Column.empty() ? ASource.File : ASource.File + " [" + ASource.Column + "]";
    };
    for (size_t i = 0; i < AOptions.Comparisons.size(); ++i) {
        const auto& [a, b] = AOptions.Comparisons[i];
        try {
            std::array<TScoring, 2> scorings;
            for (size_t s = 0; s < 2; ++s) {
                const TScoringSource& source = s == 0 ? a : b;
                try {
                    scorings[s] = AnalyseScoring(AOptions, source.File, "", source.Column, name(source));
                } catch (const std::exception& e) {
                    // Raised again with the side and its name, as the pair's row has one error
                    // cell for both scorings. When A fails, B is not analysed.
                    throw ECohortTable(Format("Scoring %s [%s]: %s", {std::string(s == 0 ? "A" : "B"),
                                                                      name(source), TrimRight(e.what())}));
                }
            }
            // Holds the pairs that succeeded; the summary and the plots are drawn from it, while
            // the table also has rows for the failed ones.
            compared.push_back(CompareScorings(scorings[0], scorings[1]));
            table.Rows.push_back(ComparisonRow(compared.back()));
        } catch (const std::exception& e) {
            const std::string error = ReplaceAll(TrimRight(e.what()), "\r\n", " ");
            ApplicationLog().LogError(
                Format("hypnova-analyse: comparing [%s] with [%s] failed: %s", {name(b), name(a), error}),
                kLogLevelError);
            ++failed;
            table.Rows.push_back(FailedComparisonRow(name(a), name(b), error));
        }
        if (AProgress)
            AProgress(i + 1, AOptions.Comparisons.size());
    }
    // The names, the error and the note are text; every other cell is a figure.
    if (!AOptions.RawText) {
        std::vector<bool> text(table.Header.size(), false);
        std::fill(text.begin(), text.begin() + 4, true);
        for (auto& row : table.Rows)
            GuardTextCells(row, text);
    }
    if (!AOptions.CSVFile.empty())
        WriteFileText(AOptions.CSVFile, CsvText(table));
    if (!AOptions.SummaryFile.empty())
        WriteFileText(AOptions.SummaryFile, CsvText(ComparisonSummary(compared)));
    if (!AOptions.PlotsDir.empty()) {
        if (!ForceDirectories(AOptions.PlotsDir))
            throw EFCreateError(Format("The folder [%s] cannot be made", {AOptions.PlotsDir}));
        // A figure no pair gives has no plot.
        for (size_t f = 0; f < kComparedFigures.size(); ++f)
            if (const std::string svg = BlandAltmanSVG(compared, f); !svg.empty())
                WriteFileText(JoinPath(AOptions.PlotsDir, std::string(kComparedFigures[f].Name) + ".svg"),
                              svg);
    }
    return failed;
}

int32_t RunCohort(const TCohortOptions& AOptions, const std::function<void(size_t, size_t)>& AProgress) {
    // An unsharded run keeps the recordings in the order given; the table is sorted at the end
    // either way.
    const std::vector<std::string> recordings =
        AOptions.ShardCount > 1 ? ShardOf(AOptions.Recordings, AOptions.ShardIndex, AOptions.ShardCount)
                                : AOptions.Recordings;
    // Made before the first recording, so a folder that cannot be made ends the run before any
    // analysis is spent.
    for (const std::string& folder : {AOptions.XMLDir, AOptions.ExportDir})
        if (!folder.empty() && !ForceDirectories(folder))
            throw EFCreateError(Format("The folder [%s] cannot be made", {folder}));
    TCsvTable table;
    std::vector<std::string> columns;
    std::vector<bool> textColumns;
    // Without a table the columns stay empty, which tells RecordingRows to return no rows and the
    // handler below to add none. The recordings are still analysed for their documents and
    // exports.
    if (!AOptions.CSVFile.empty()) {
        const std::vector<TCatalogueAnswer> catalogue = CatalogueAnswers();
        for (const TCatalogueAnswer& answer : catalogue)
            columns.push_back(answer.Id);
        table.Header = kCohortFixedColumns;
        table.Header.insert(table.Header.end(), columns.begin(), columns.end());
        if (!AOptions.RawText)
            textColumns = TextColumns(catalogue);
    }
    // Guarded before the sort, as a merge of shards sorts the cells as written: the same order.
    auto add = [&](std::vector<std::string> ARow) {
        GuardTextCells(ARow, textColumns);
        table.Rows.push_back(std::move(ARow));
    };
    int32_t failed = 0;
    for (size_t i = 0; i < recordings.size(); ++i) {
        const std::string& recording = recordings[i];
        try {
            // RecordingRows returns all rows of a recording or raises, so a failed one leaves no
            // partial rows beside its error row.
            for (auto& row : RecordingRows(AOptions, recording, columns))
                add(std::move(row));
        } catch (const std::exception& e) {
            const std::string error = ReplaceAll(TrimRight(e.what()), "\r\n", " ");
            ApplicationLog().LogError(Format("hypnova-analyse: [%s] failed: %s", {recording, error}),
                                      kLogLevelError);
            ++failed;
            if (!columns.empty())
                add(FailedRow(recording, error, columns.size()));
        }
        if (AProgress)
            AProgress(i + 1, recordings.size());
    }
    // Written once at the end: a run that is cut short leaves no new table, but the documents
    // already saved let a resumed run skip those analyses.
    if (!AOptions.CSVFile.empty()) {
        SortCohortRows(table);
        WriteFileText(AOptions.CSVFile, CsvText(table));
    }
    return failed;
}

} // namespace hypnova
