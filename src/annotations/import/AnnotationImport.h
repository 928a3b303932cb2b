// A foreign annotation file made into the EDF+ annotation list the analyses walk, in memory: the format
// forced or told by content (an XML file's root, a text file's lines; the extension is only a hint), read,
// its labels mapped, its times placed against the night's signals when there are some.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "annotations/import/ImportedNight.h"

namespace hypnova {

class TCustomBaseEDFFile;
class TEDFplusFile;

struct TImportOptions {
    TImportFormat Format = TImportFormat::Auto;
    // A BIDS table's column of stages, when neither its sidecar nor the usual names tell it.
    std::string StageColumn;
    // The option by which the running program names that column, for the refusal of a table without one
    // (the report program sets its own).
    std::string StageColumnOption = "--bids-column COLUMN";
    // The user's label map (label, our text), over the built-in ones.
    std::vector<std::pair<std::string, std::string>> UserMap;
};

// The EDF of a night's signals, opened once: what an import takes from it (the recording's start and
// length, its patient) and the open file itself, which the night's files take over as a companion.
struct TNightSignals {
    std::unique_ptr<TCustomBaseEDFFile> File;
    TDateTime Start = 0;
    long double Span = 0;
    std::string PatientId, PatientName;

    TNightSignals();
    TNightSignals(TNightSignals&&) noexcept;
    TNightSignals& operator=(TNightSignals&&) noexcept;
    ~TNightSignals();
};

// Opens ASignals read-only, as EDF+ or EDF; EFOpenError "The signals [..] of [AFor] cannot be opened: why".
TNightSignals OpenNightSignals(const std::string& ASignals, const std::string& AFor);

struct TImportedRecording {
    TImportFormat Format = TImportFormat::Auto;
    std::string UnknownText; // the labels no map knows, with their counts; "" for none
    // The night as an EDF+ annotation file would hold it: for the list the analyses walk
    // (MakeAnnotationRecording) and for an export (WriteAnnotationFile).
    TAnnotationFileHeader Header;
    std::vector<TAnnotationToWrite> Placed;
};

// Reads AFileName, placed against the night's signals when there are some (their start, length and
// patient), its format forced by AOptions or told by content, its labels mapped. Raises EAnnotationImport
// for the file (naming file and line).
TImportedRecording ImportAnnotations(const std::string& AFileName, const TNightSignals* ASignals,
                                     const TImportOptions& AOptions);

} // namespace hypnova
