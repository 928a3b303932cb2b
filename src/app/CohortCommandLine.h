// The command line of the cohort program, hypnova-analyse: its options, their checks and the usage text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Exceptions.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(ECohortUsage, Exception);

struct TCohortOptions {
    std::vector<std::string> Recordings; // from the command line and the list file, in that order
    std::string ListFile;
    std::string XMLDir;
    std::string CSVFile;
    std::string INIFile = "hypnova.ini"; // as the report run: the current folder's
    bool Resume = false;
    // "edf", "nsrr" or "auto" (a recording named *.xml is an NSRR annotation file).
    std::string Annotations = "auto";
    std::string BIDSColumn; // --bids-column: a BIDS table's column of stages
    int32_t ShardIndex = 0, ShardCount = 1;
    // --merge OUT PART...
    std::string MergeOutput;
    std::vector<std::string> MergeInputs;
    // --dictionary: the table's columns described, on standard output; nothing is analysed.
    bool Dictionary = false;
    bool Help = false, Version = false;
};

// The command line; raises ECohortUsage with the reason. A list file is read here (one recording per
// line; blank lines and lines starting with '#' are skipped).
TCohortOptions ParseCohortCommandLine(const std::vector<std::string>& AArgs);
const char* CohortUsageText();

// The results document of a recording in the folder: DIR/<name>.xml.
std::string XMLFileOf(const std::string& AXMLDir, const std::string& ARecording);

} // namespace hypnova
