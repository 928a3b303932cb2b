/*
 * Turns a scoring file's bytes into an in-memory annotation recording, and opens the signals that
 * such a file may be placed against. An import runs in a fixed order: read the bytes, settle the
 * format, parse with that format's reader, map labels and place times, then derive the header.
 * When signals are passed, their start, span and patient reach the later steps; without them the
 * file's own values serve.
 */
#include "annotations/import/AnnotationImport.h"

#include <algorithm>
#include <cmath>

#include "annotations/import/AnnotationLabelMap.h"
#include "annotations/import/ImportFormats.h"
#include "annotations/import/ScoringTextFiles.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "common/StrUtils.h"
#include "edf/AnnotationFileWriter.h"
#include "edf/EDF.h"

namespace hypnova {

// Defaulted here because the header only forward-declares the EDF class, and destroying the
// unique_ptr needs the complete type.
TNightSignals::TNightSignals() = default;
TNightSignals::TNightSignals(TNightSignals&&) noexcept = default;
TNightSignals& TNightSignals::operator=(TNightSignals&&) noexcept = default;
TNightSignals::~TNightSignals() = default;

TNightSignals OpenNightSignals(const std::string& ASignals, const std::string& AFor) {
    if (!FileExists(ASignals))
        throw EFOpenError(Format("The signals [%s] of [%s] do not exist", {ASignals, AFor}));
    TEDFFilesList list;
    if (list.Add(ASignals, true, true, false) < 0 || !list.FilesStart() || !list.FilesEnd())
        throw EFOpenError(Format("The signals [%s] of [%s] cannot be opened: %s",
                                 {ASignals, AFor, TrimRight(list.Error().Message())}));
    TNightSignals signals;
    signals.Start = list.FilesStart()->DateTime();
    signals.Span = list.FilesEnd()->SecDifference(list.FilesStart());
    // The patient fields are copied out before the file leaves the list; the extracted file then
    // outlives the local list.
    const TCustomEDFFileInfo& info = list.Files(0)->FileInfo();
    signals.PatientId = info.PatientId();
    signals.PatientName = info.PatientName();
    signals.File = list.Extract(list.Files(0));
    return signals;
}

TImportedRecording ImportAnnotations(const std::string& AFileName, const TNightSignals* ASignals,
                                     const TImportOptions& AOptions) {
    const std::string bytes = ReadImportFile(AFileName);
    TImportedRecording recording;
    // Detection gives Auto when no format matches. Auto has no table entry, so the check below
    // refuses it, as it does EDF+, whose entry has no reader.
    recording.Format = AOptions.Format == TImportFormat::Auto ? DetectImportFormat(bytes) : AOptions.Format;
    const TNightSignals* signals = ASignals;

    const TImportFormatEntry* format = ImportFormatEntry(recording.Format);
    if (format == nullptr || format->Read == nullptr) {
        std::string formats;
        for (const TImportFormatEntry& entry : ImportFormats())
            if (entry.Read != nullptr)
                formats += (formats.empty() ? "" : ", ") + std::string(entry.Description);
        throw EAnnotationImport(
            Format("[%s]: not an annotation file of a format we read (%s)", {AFileName, formats}));
    }
    const TImportedNight night =
        format->Read({AFileName, bytes, signals ? std::optional(signals->Start) : std::nullopt,
                      signals ? std::optional(signals->Span) : std::nullopt, AOptions.StageColumn,
                      AOptions.StageColumnOption});
    TAnnotationLabelMap map(recording.Format);
    // These come after the built-in entries but win over them; of two user entries for the same
    // label, the later one stays.
    for (const auto& [label, text] : AOptions.UserMap)
        map.Add(label, text);
    TPlacedNight placed =
        PlaceImportedNight(night, map, signals ? std::optional(signals->Start) : std::nullopt,
                           signals ? std::optional(signals->Span) : std::nullopt);
    recording.UnknownText = placed.UnknownText();
    const std::string& patientId = night.PatientId;
    const std::string& patientName = night.PatientName;

    TAnnotationFileHeader header;
    header.Start = placed.Start;
    // The signals' patient is taken whenever signals are given, even if blank.
    header.PatientId = Trim(signals ? signals->PatientId : patientId);
    header.PatientName = Trim(signals ? signals->PatientName : patientName);
    // The records end at or before the night's end, never after it: the recording is the span the file
    // holds (its first start to its last end, whose annotation reaches past the records) or its signals'.
    const long double span = std::max(signals ? signals->Span : 0.0L, placed.End);
    header.RecordDuration = 30;
    // A span of 20 s gets 10 s records, and one of 5 s steps through 10 to 1.
    for (const double shorter : {10.0, 1.0})
        if (span < header.RecordDuration)
            header.RecordDuration = shorter;
    // A 95 s span gives 3 records of 30 s. Clamping before the cast keeps a huge span within
    // int32_t, and a zero span still gets one record.
    header.Records =
        static_cast<int32_t>(std::clamp<long double>(std::floor(span / header.RecordDuration), 1, 1e7));
    recording.Header = header;
    recording.Placed = std::move(placed.Annotations);
    return recording;
}

} // namespace hypnova
