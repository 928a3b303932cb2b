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

class TEDFplusFile;

struct TImportOptions {
    TImportFormat Format = TImportFormat::Auto;
    // A BIDS table's column of stages, when neither its sidecar nor the usual names tell it.
    std::string StageColumn;
    // The user's label map (label, our text), over the built-in ones.
    std::vector<std::pair<std::string, std::string>> UserMap;
};

struct TImportedRecording {
    std::unique_ptr<TEDFplusFile> Annotations; // named as the annotation file
    TImportFormat Format = TImportFormat::Auto;
    std::string UnknownText; // the labels no map knows, with their counts; "" for none
    // What the list was made of, for writing it as an EDF+ file.
    TAnnotationFileHeader Header;
    std::vector<TAnnotationToWrite> Placed;
};

// Reads AFileName (with the EDF of the night's signals ASignals when it is not empty: its start, length
// and patient) into an annotation list. Raises EAnnotationImport for the file (naming file and line) and
// EFOpenError when the signals cannot be opened.
TImportedRecording ImportAnnotations(const std::string& AFileName, const std::string& ASignals,
                                     const TImportOptions& AOptions);

} // namespace hypnova
