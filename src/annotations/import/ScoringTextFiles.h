// Readers of the text files scoring programs and researchers exchange: the CSV export of a commercial
// scoring application (start and end clock times, event, duration) and a plain table of onset, duration
// and label. Each reads the whole file once and names the file and line of whatever it cannot take.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "annotations/import/ImportedNight.h"

namespace hypnova {

// Text imports larger than this are refused before they are read (a night has a few megabytes at most).
inline constexpr uint64_t kMostImportBytes = 256ull << 20;

// The file's bytes, refused with EAnnotationImport above kMostImportBytes or when it cannot be read.
std::string ReadImportFile(const std::string& AFileName);

// The CSV export: UTF-16 with a byte order mark or UTF-8; a header line ("Heure de début,Heure de
// fin,Événement,Durée," or its English form); an optional units line ("[],[],[],[s],"); then one line per
// event: start and end as dd/mm/yyyy hh:mm:ss, the event's text, its duration in seconds (the end's
// clock time when the duration is empty), a trailing comma. Raises EAnnotationImport.
TImportedNight ReadScoringCSV(const std::string& AFileName, std::string_view ABytes);

// Onset and duration in seconds and a label, separated by tabs, commas or semicolons (the first line's
// choice), with or without a header line; a header names its columns (onset, duration, and label,
// description, annotation, event, stage or trial_type), else they are taken in that order.
TImportedNight ReadPlainAnnotationTable(const std::string& AFileName, std::string_view ABytes);

// A BIDS events table: tab-separated, its header beginning with onset and duration (seconds), one column of
// stage codes or texts. The column: AStageColumn when given, else the first the sidecar describes with
// "Levels", else the first of stage, sleep_stage, trial_type, description, label, annotation, event, value.
// A column's "Levels" in the sidecar (ASidecar, the JSON beside the table; "" for none) turn codes into
// their texts ("2": "N2"), which the label map takes; without them the BIDS stage codes apply (0 W, 1 N1,
// 2 N2, 3 N3, 4 REM). Rows with "n/a" or an empty stage are passed over. Raises EAnnotationImport; without a
// column it names the columns there are and AColumnOption, the option by which the running program names one.
TImportedNight ReadBIDSEvents(const std::string& AFileName, std::string_view ABytes,
                              std::string_view ASidecar, const std::string& AStageColumn,
                              const std::string& AColumnOption);

// Whether decoded lines look like each table: BIDS (a tab-separated header that begins with onset and
// duration), the export (day-month-year clock times in a data line's first two fields), a plain table (a
// line of the first two that starts with two numbers).
bool LooksLikeBIDSEvents(const std::vector<std::string_view>& ALines);
bool LooksLikeScoringCSV(const std::vector<std::string_view>& ALines);
bool LooksLikePlainAnnotationTable(const std::vector<std::string_view>& ALines);

} // namespace hypnova
