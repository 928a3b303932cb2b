// The cohort program, hypnova-analyse: the variables of many recordings in one table. Each recording is
// analysed as the report run analyses it (THypnovaAnalysis, PrepareRecording, the default report period);
// its results document may be written to a folder, and its answers become rows of a CSV table: one row per
// recording and interval (0 the whole period, 1.. the pieces between "Split report" markers), one column
// per answer id in the order of the results document. A recording that fails gets its row with the reason
// and the batch goes on. Shard tables of a split list are joined by --merge.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/Exceptions.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(ECohortUsage, Exception);
HYPNOVA_EXCEPTION_CLASS(ECohortTable, Exception);

struct TCohortOptions {
    std::vector<std::string> Recordings; // from the command line and the list file, in that order
    std::string ListFile;
    std::string XMLDir;
    std::string CSVFile;
    std::string INIFile = "hypnova.ini"; // as the report run: the current folder's
    bool Resume = false;
    // "edf", "nsrr" or "auto" (a recording named *.xml is an NSRR annotation file).
    std::string Annotations = "auto";
    int32_t ShardIndex = 0, ShardCount = 1;
    // --merge OUT PART...
    std::string MergeOutput;
    std::vector<std::string> MergeInputs;
    bool Help = false, Version = false;
};

// The command line; raises ECohortUsage with the reason. A list file is read here (one recording per
// line; blank lines and lines starting with '#' are skipped).
TCohortOptions ParseCohortCommandLine(const std::vector<std::string>& AArgs);
const char* CohortUsageText();

// Every N-th recording of the sorted list from the I-th on (0 <= I < N).
std::vector<std::string> ShardOf(std::vector<std::string> ARecordings, int32_t AIndex, int32_t ACount);

// A CSV table: a header and rows of fields (RFC 4180: fields with a comma, a quote or a line break are
// quoted, quotes doubled, lines end in CR LF).
struct TCsvTable {
    std::vector<std::string> Header;
    std::vector<std::vector<std::string>> Rows;
};
std::string CsvText(const TCsvTable& ATable);
// Raises ECohortTable for text that is not such a table (a quote left open, rows of another width).
TCsvTable ParseCsv(const std::string& AText);
// Rows in the order of their file name, then their interval: the order of every table we write.
void SortCohortRows(TCsvTable& ATable);
// Joins shard tables with the same header into AOutput, written at once (a reader never sees half a
// table); raises ECohortTable naming the part whose header differs or that cannot be read. Answers the
// number of recordings whose rows say they failed.
int32_t MergeCohortTables(const std::string& AOutput, const std::vector<std::string>& AParts);

// An NSRR night: its annotation file and its signals. From an XML file, the EDF beside it of the same name
// without "-nsrr" or "-profusion"; from an EDF file, "<name>-nsrr.xml" beside it.
struct TNSRRNight {
    std::string XML, EDF;
};
TNSRRNight NSRRNightOf(const std::string& ARecording);

// The first columns of a cohort table; the answer ids follow.
inline const std::vector<std::string> kCohortFixedColumns = {"File", "Interval", "Status", "Error"};

// Runs the batch. Progress, when AProgress is set, is called after each recording with the count done and
// the total. Answers the number of recordings that failed.
int32_t RunCohort(const TCohortOptions& AOptions, const std::function<void(size_t, size_t)>& AProgress);

// The program: parses, runs, reports on AErr; the exit code is the number of recordings that failed (at
// most 125), or 126 for a command line or an output that cannot be written.
int CohortMain(const std::vector<std::string>& AArgs, std::ostream& AOut, std::ostream& AErr);

} // namespace hypnova
