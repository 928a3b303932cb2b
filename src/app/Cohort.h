// The cohort program's batch, hypnova-analyse: the variables of many recordings in one table. Each recording
// is analysed as the report run analyses it (THypnovaAnalysis, PrepareRecording, the default report period);
// its results document may be written to a folder, and its answers become rows of a CSV table: one row per
// recording and interval (0 the whole period, 1.. the pieces between "Split report" markers), one column
// per answer id (CohortColumns.h), text cells guarded against spreadsheet formulas unless --raw-text. A
// recording that fails gets its row with the reason and the batch goes on. A resumed batch takes the
// documents already written; shard tables of a split list are joined by MergeCohortTables.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/CohortCommandLine.h"
#include "app/ScoringComparison.h"
#include "common/Csv.h"
#include "common/Exceptions.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(ECohortTable, Exception);

// Every N-th recording of the sorted list from the I-th on (0 <= I < N).
std::vector<std::string> ShardOf(std::vector<std::string> ARecordings, int32_t AIndex, int32_t ACount);

// Rows in the order of their file name, then their interval: the order of every table we write.
void SortCohortRows(TCsvTable& ATable);
// Joins shard tables with the same header into AOutput, written at once (a reader never sees half a
// table); raises ECohortTable naming the part whose header differs or that cannot be read. Answers the
// number of recordings whose rows say they failed.
int32_t MergeCohortTables(const std::string& AOutput, const std::vector<std::string>& AParts);

// Runs the batch. Progress, when AProgress is set, is called after each recording with the count done and
// the total. Answers the number of recordings that failed.
int32_t RunCohort(const TCohortOptions& AOptions, const std::function<void(size_t, size_t)>& AProgress);
// One scoring analysed as a night of the table is (its recording, its annotation file beside it or the one
// given, a BIDS table's column of stages) and taken for a comparison under AName. Raises what failed.
TScoring AnalyseScoring(const TCohortOptions& AOptions, const std::string& ARecording,
                        const std::string& AAnnotationFile, const std::string& AStageColumn,
                        const std::string& AName);
// Compares the pairs of scorings: the pairs table (--csv) and the summary (--summary), each written at once
// at the end. Answers the number of pairs that failed; their rows say why.
int32_t RunComparisons(const TCohortOptions& AOptions, const std::function<void(size_t, size_t)>& AProgress);

} // namespace hypnova
