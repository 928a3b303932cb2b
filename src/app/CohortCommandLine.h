// The command line of the cohort program, hypnova-analyse: its options, their checks and the usage text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/Exceptions.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(ECohortUsage, Exception);

// A scoring to compare: an annotation file (or a recording) the programs read, and for a BIDS table the
// column of stages (empty: the usual one).
struct TScoringSource {
    std::string File;
    std::string Column;
    bool operator==(const TScoringSource&) const = default;
};

struct TCohortOptions {
    std::vector<std::string> Recordings; // from the command line and the list file, in that order
    std::string ListFile;
    std::string XMLDir;
    std::string CSVFile;
    std::string INIFile = "hypnova.ini"; // as the report run: the current folder's
    bool Resume = false;
    // "auto" (pairing by name), "edf", or the name of a reader ("nsrr", "csv", ...).
    std::string Annotations = "auto";
    // --pairs: the annotation file of each EDF named there (the EDFs join the recordings).
    std::string PairsFile;
    std::map<std::string, std::string> Pairs;
    // --export-edfplus: each imported night's scores as DIR/<name>.edf.
    std::string ExportDir;
    std::string BIDSColumn; // --bids-column: a BIDS table's column of stages
    int32_t ShardIndex = 0, ShardCount = 1;
    // --merge OUT PART...
    std::string MergeOutput;
    std::vector<std::string> MergeInputs;
    // --quiet: no progress; errors and warnings are still written.
    bool Quiet = false;
    // --raw-text: text cells as they are, even those a spreadsheet would take for a formula.
    bool RawText = false;
    // --dictionary: the table's columns described, on standard output; nothing is analysed.
    bool Dictionary = false;
    // Two scorings of one night compared (A the reference): --compare A B, the lines of --compare-pairs
    // FILE, or each recording's --bids-column against its --compare-column.
    std::vector<std::pair<TScoringSource, TScoringSource>> Comparisons;
    std::string ComparePairsFile;
    std::string CompareColumn;
    std::string SummaryFile;        // --summary FILE: the compared figures summarised over the pairs
    std::string PlotsDir;           // --plots DIR: a Bland-Altman plot per figure, DIR/<figure>.svg
    bool CompareDictionary = false; // --compare-dictionary: the comparison tables' columns described
    bool Comparing() const {
        return !Comparisons.empty() || !ComparePairsFile.empty() || !CompareColumn.empty();
    }
    bool Help = false, Version = false;
};

// The command line; raises ECohortUsage with the reason. A list file is read here (one recording per
// line; blank lines and lines starting with '#' are skipped).
TCohortOptions ParseCohortCommandLine(const std::vector<std::string>& AArgs);
const char* CohortUsageText();

// The EDF+ file of a recording's imported scores in the folder: DIR/<name>.edf.
std::string ExportFileOf(const std::string& AExportDir, const std::string& ARecording);

// The results document of a recording in the folder: DIR/<name>.xml.
std::string XMLFileOf(const std::string& AXMLDir, const std::string& ARecording);

} // namespace hypnova
