// A night's scoring read from another program's file, on its way to the EDF+ annotation list the analyses
// walk: the file's events under their own labels, with times as the file gives them (seconds from the
// night's start, or dates and clock times), then mapped to our vocabulary and placed against the
// recording's start (PlaceImportedNight).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/DateTime.h"
#include "common/Exceptions.h"
#include "edf/AnnotationFileWriter.h"
#include "edf/TimeGrid.h"

namespace hypnova {

// Every failure of an import names the file and, where there is one, the line.
HYPNOVA_EXCEPTION_CLASS(EAnnotationImport, Exception);

// The formats a night's scores come in (ImportFormats.h has their table); EDFplus is a night's own EDF+
// annotations, read as they are.
enum class TImportFormat { Auto, EDFplus, NSRR, Profusion, ScoringCSV, BIDS, Luna, PlainCSV };

struct TImportedEvent {
    std::string Label;           // the file's text
    long double Onset = 0;       // seconds from the night's start, when Clock is not set
    std::optional<TTicks> Clock; // else the event's date and time
    long double Duration = 0;
    int32_t Line = 0; // the file's line (or entry) for messages; 0 for none
    // The leg channel the file names for the event ("EMG LAT", "EMG RAT"), or "": a limb movement is written
    // with it ("Limb movement@@EMG LAT") so the movement analysis takes it as that leg's.
    std::string Leg;
};

// The leg a file's text names: "EMG LAT" for a left leg ("Left Leg", "Leg L", "LLeg", "LAT", ...), "EMG RAT"
// for a right one, "" when it names neither or both. Words are compared without letter case.
std::string LegOfText(std::string_view AText);

struct TImportedNight {
    std::string FileName;
    TImportFormat Format = TImportFormat::Auto;
    std::optional<TTicks> Start; // the file's own start, when it states one
    std::string PatientId, PatientName;
    std::vector<TImportedEvent> Events;
};

// A decimal as text files write it: an optional sign, digits, an optional point with digits; nothing else
// (no blanks, exponent, comma, "nan"). Exact: "9.333" is the long double nearest 9.333.
bool ParseDecimal(std::string_view AText, long double& AValue);
// "dd/mm/yyyy hh:mm:ss" with optional decimals of the second; false when it is not such a valid time.
bool ParseDayMonthYearTime(std::string_view AText, TTicks& AValue);

// The night as annotations of ours, placed against its start.
struct TPlacedNight {
    TDateTime Start = 0;
    std::vector<TAnnotationToWrite> Annotations; // in the file's order
    long double End = 0;                         // the latest end of an annotation, seconds from the start
    std::map<std::string, int32_t> Unknown;      // labels no map knows, kept under their own text, counted

    // "2 labels no map knows were kept as they are: "Artefact" (22), "PLM" (1)"; "" for none.
    std::string UnknownText() const;
};

class TAnnotationLabelMap;

// Maps the labels and places the times. AStart is the recording's start (the signals' EDF header) when
// there is one, else the file's own start, else (a file of seconds only) EDF's unknown start date,
// kEDFUnknownStartDate. ASpan, when given, is the recording's length: an event beyond it is an error, as
// is one before the start. Raises EAnnotationImport naming the file and line.
TPlacedNight PlaceImportedNight(const TImportedNight& ANight, const TAnnotationLabelMap& AMap,
                                std::optional<TDateTime> AStart, std::optional<long double> ASpan);

} // namespace hypnova
