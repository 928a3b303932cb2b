#include "annotations/import/AnnotationImport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <optional>

#include "annotations/import/AnnotationLabelMap.h"
#include "annotations/import/LunaAnnotations.h"
#include "annotations/import/NSRRAnnotations.h"
#include "annotations/import/ProfusionAnnotations.h"
#include "annotations/import/ScoringTextFiles.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "common/StrUtils.h"
#include "common/Streams.h"
#include "edf/AnnotationFileWriter.h"
#include "edf/EDF.h"

namespace hypnova {

namespace {

// What the annotation list takes from the night's signals.
struct TSignalsFacts {
    TDateTime Start = 0;
    long double Span = 0;
    std::string PatientId, PatientName;
};

TSignalsFacts SignalsFactsOf(const std::string& ASignals, const std::string& AFor) {
    TEDFFilesList signals;
    if (!FileExists(ASignals) || signals.Add(ASignals, true, true, false) < 0 || !signals.FilesStart() ||
        !signals.FilesEnd())
        throw EFOpenError(Format("The signals [%s] of [%s] cannot be opened: %s",
                                 {ASignals, AFor, TrimRight(signals.Error().Message())}));
    TSignalsFacts facts;
    facts.Start = signals.FilesStart()->DateTime();
    facts.Span = signals.FilesEnd()->SecDifference(signals.FilesStart());
    const TCustomEDFFileInfo& info = signals.Files(0)->FileInfo();
    facts.PatientId = info.PatientId();
    facts.PatientName = info.PatientName();
    return facts;
}

// The root element's name of an XML text, "" when the bytes do not start like XML.
std::string XMLRoot(std::string_view ABytes) {
    if (ABytes.starts_with("\xEF\xBB\xBF"))
        ABytes.remove_prefix(3);
    size_t at = 0;
    while (at < ABytes.size() && at < 4096) {
        at = ABytes.find('<', at);
        if (at == std::string_view::npos || at + 1 >= ABytes.size())
            return {};
        const char next = ABytes[at + 1];
        if (next == '?' || next == '!') { // declaration, comment, doctype
            at = ABytes.find('>', at);
            if (at == std::string_view::npos)
                return {};
            continue;
        }
        size_t end = at + 1;
        while (end < ABytes.size() && ABytes[end] != '>' && ABytes[end] != '/' &&
               !std::isspace(static_cast<unsigned char>(ABytes[end])))
            ++end;
        return std::string(ABytes.substr(at + 1, end - at - 1));
    }
    return {};
}

// EDF+ subfields hold no blanks; "X" is EDF+'s unknown.
std::string Subfield(const std::string& AText) {
    const std::string trimmed = Trim(AText);
    return trimmed.empty() ? "X" : ReplaceAll(trimmed, " ", "_");
}

} // namespace

TImportFormat DetectImportFormat(std::string_view ABytes) {
    const std::string root = XMLRoot(ABytes);
    if (root == "PSGAnnotation")
        return TImportFormat::NSRR;
    if (root == "CMPStudyConfig")
        return TImportFormat::Profusion;
    return DetectTextFormat(ABytes);
}

bool LooksLikeImportableAnnotations(const std::string& AFileName) {
    std::ifstream file(AFileName, std::ios::binary);
    std::string head(64 * 1024, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(file.gcount()));
    return DetectImportFormat(head) != TImportFormat::Auto;
}

TImportedRecording ImportAnnotations(const std::string& AFileName, const std::string& ASignals,
                                     const TImportOptions& AOptions) {
    const std::string bytes = ReadImportFile(AFileName);
    TImportedRecording recording;
    recording.Format = AOptions.Format == TImportFormat::Auto ? DetectImportFormat(bytes) : AOptions.Format;
    std::optional<TSignalsFacts> signals;
    if (!ASignals.empty())
        signals = SignalsFactsOf(ASignals, AFileName);

    TPlacedNight placed;
    std::string patientId, patientName;
    switch (recording.Format) {
    case TImportFormat::NSRR: {
        TNSRRAnnotations nsrr;
        try {
            TMemoryStream stream;
            stream.Write(bytes.data(), bytes.size());
            stream.SetPosition(0);
            nsrr = ReadNSRRAnnotations(stream);
        } catch (const ENSRRAnnotations& e) {
            throw EAnnotationImport(Format("[%s]: %s", {AFileName, e.Message()}));
        }
        placed.Start = signals ? signals->Start : kEDFUnknownStartDate;
        placed.Annotations = std::move(nsrr.Annotations);
        placed.End = nsrr.End;
        recording.UnknownText = nsrr.UnmappedText();
        break;
    }
    case TImportFormat::Profusion:
    case TImportFormat::BIDS:
    case TImportFormat::ScoringCSV:
    case TImportFormat::Luna:
    case TImportFormat::PlainCSV: {
        TImportedNight night;
        if (recording.Format == TImportFormat::ScoringCSV) {
            night = ReadScoringCSV(AFileName, bytes);
        } else if (recording.Format == TImportFormat::Profusion) {
            night = ReadProfusionAnnotations(AFileName, bytes);
        } else if (recording.Format == TImportFormat::Luna) {
            night =
                ReadLunaAnnotations(AFileName, bytes, signals ? std::optional(signals->Start) : std::nullopt,
                                    signals ? std::optional(signals->Span) : std::nullopt);
        } else if (recording.Format == TImportFormat::BIDS) {
            // The sidecar beside the table describes its columns.
            const std::string sidecar = ChangeFileExt(AFileName, ".json");
            night = ReadBIDSEvents(AFileName, bytes,
                                   FileExists(sidecar) ? ReadImportFile(sidecar) : std::string(),
                                   AOptions.StageColumn);
        } else {
            night = ReadPlainAnnotationTable(AFileName, bytes);
        }
        TAnnotationLabelMap map(recording.Format);
        for (const auto& [label, text] : AOptions.UserMap)
            map.Add(label, text);
        placed = PlaceImportedNight(night, map, signals ? std::optional(signals->Start) : std::nullopt,
                                    signals ? std::optional(signals->Span) : std::nullopt);
        recording.UnknownText = placed.UnknownText();
        patientId = night.PatientId;
        patientName = night.PatientName;
        break;
    }
    case TImportFormat::Auto:
        throw EAnnotationImport(Format(
            "[%s]: not an annotation file of a format we read (NSRR or Profusion XML, the scoring "
            "application's CSV export, BIDS events, Luna .annot or .eannot, a table of onset, duration "
            "and label)",
            {AFileName}));
    }

    TAnnotationFileHeader header;
    header.Start = placed.Start;
    header.PatientId = Subfield(signals ? signals->PatientId : patientId);
    header.PatientName = Subfield(signals ? signals->PatientName : patientName);
    // The records end at or before the night's end, never after it: the recording is the span the file
    // holds (its first start to its last end, whose annotation reaches past the records) or its signals'.
    const long double span = std::max(signals ? signals->Span : 0.0L, placed.End);
    header.RecordDuration = 30;
    for (const double shorter : {10.0, 1.0})
        if (span < header.RecordDuration)
            header.RecordDuration = shorter;
    header.Records =
        static_cast<int32_t>(std::clamp<long double>(std::floor(span / header.RecordDuration), 1, 1e7));
    recording.Annotations = MakeAnnotationRecording(AFileName, header, placed.Annotations);
    recording.Header = header;
    recording.Placed = std::move(placed.Annotations);
    return recording;
}

} // namespace hypnova
