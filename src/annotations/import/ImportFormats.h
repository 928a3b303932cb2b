// The formats a night's scores come in, in one table: each format's name (as --annotations and
// /annotations-format: write it), how its bytes are told, its reader and its built-in label map. The
// options, the detection and the import read this table alone, so a format is added in one place.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "annotations/import/ImportedNight.h"

namespace hypnova {

// One entry of a label map: another program's label and our text for it ("" drops the label's events).
struct TImportLabel {
    const char* Label;
    const char* Text;
};

// What a reader is given: the file, its bytes, and the recording's start and length when the night's
// signals give them.
struct TImportSource {
    const std::string& FileName;
    std::string_view Bytes;
    std::optional<TDateTime> Start;
    std::optional<long double> Span;
    const std::string& StageColumn;       // a BIDS table's column of stages; "" for the usual ones
    const std::string& StageColumnOption; // how the running program's option names it
};

// What detection looks at: the first bytes, the root element's name of an XML text ("" for none) and,
// for other text, its lines decoded (the last one dropped when the window cut it).
struct TImportSniff {
    std::string_view Head;
    std::string Root;
    std::vector<std::string_view> Lines;
};

struct TImportFormatEntry {
    TImportFormat Format;
    const char* Name;        // as the options write it
    const char* Description; // as messages name it
    bool (*Sniff)(const TImportSniff& AHead);
    // nullptr for EDF+, whose annotations are read as they are, not imported.
    TImportedNight (*Read)(const TImportSource& ASource);
    // The format's own labels, found before the stage spellings every format shares.
    std::span<const TImportLabel> Labels;
    // Labels are concepts "Name|Label" (NSRR): one the maps do not know whole is found by its name.
    bool ConceptLabels;
};

// Every format, in the order detection tries them: EDF, the XML roots, then the text tables.
std::span<const TImportFormatEntry> ImportFormats();
// The entry of a format; nullptr for Auto.
const TImportFormatEntry* ImportFormatEntry(TImportFormat AFormat);
// "auto" for Auto, else the entry's name.
const char* ImportFormatName(TImportFormat AFormat);
// The format of an option's value ("auto" included; letter case ignored); nullopt for none.
std::optional<TImportFormat> ImportFormatOf(std::string_view AName);
// "auto, edf, nsrr, profusion, csv, bids, luna or plain": what the options take.
std::string ImportFormatChoices();

// The format of a file's bytes (the first 64 KiB suffice): EDF by its version field, NSRR and Profusion by
// their root element, the text tables by their lines; Auto when none fits.
TImportFormat DetectImportFormat(std::string_view ABytes);
// DetectImportFormat over a file's first 64 KiB; Auto for a file that cannot be read.
TImportFormat DetectFileFormat(const std::string& AFileName);

} // namespace hypnova
