/*
 * Puts departures from the EDF format into words, along two paths. Tolerated departures are
 * collected as notes in a TEDFTolerance by the two Note...Bendings functions, and Texts later
 * sorts and groups those notes into one sentence per kind, part of the header and field. The
 * refusal functions build their reasons directly from the file object or from the values passed
 * in, and keep nothing between calls. Indexes run from 0 inside the code and become positions from
 * 1 as the text is written.
 */
#include "edf/EDFConformance.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "common/Format.h"
#include "common/StrUtils.h"
#include "edf/EDFFile.h"

namespace hypnova {

namespace {

// Signals are listed whole (a header holds at most 9999); records, of which a night has thousands, up to
// a point after their count.
constexpr size_t kListedSignalRuns = 10000;
// Counts entries of the list, not records: a run such as 5-900 uses up one of the 20.
constexpr size_t kListedRecordRuns = 20;
// Serves for the fixed part and for each signal alike, so a header with n signals takes 256 * (n +
// 1) bytes.
constexpr int32_t kHeaderBlockBytes = 256;
constexpr const char* kAnnotationLabel = "EDF Annotations";

// AField has two numberings, and ASignal decides which one applies: the same number names
// different fields in the fixed part and in a signal. An index beyond the chosen table throws from
// at().
const char* FieldName(int32_t ASignal, size_t AField) {
    return ASignal == TEDFTolerance::kFixedPart ? kFileInfoFieldNames.at(AField)
                                                : kSignalInfoFieldNames.at(AField);
}

// The separator depends on the text so far being empty, so an empty part at the front leaves no
// separator behind.
std::string Join(const std::vector<std::string>& ATexts, const char* ASeparator) {
    std::string text;
    for (const std::string& part : ATexts)
        text += (text.empty() ? "" : ASeparator) + part;
    return text;
}

// "signal 3" or "signals 3, 9".
std::string Signals(const std::vector<int64_t>& ASignals) {
    return (ASignals.size() == 1 ? "signal " : "signals ") + PositionList(ASignals, kListedSignalRuns);
}

// A number written with the decimal separator after its last digit.
bool HasTrailingPoint(const std::string& ARaw, char ADecimalSeparator) {
    // Header fields are padded with spaces, which would otherwise hide the point at the end.
    const std::string text = Trim(ARaw);
    // A separator of zero means none is known, and the plain point is then assumed.
    const char point = ADecimalSeparator ? ADecimalSeparator : '.';
    // The size test must come first, because the digit test looks at the last character but one.
    // "-327690." passes; "." fails on its size and "-." on the missing digit.
    return text.size() > 1 && text.back() == point &&
           std::isdigit(static_cast<unsigned char>(text.end()[-2]));
}

// APlaces holds signal indexes, or record indexes for ebExtraTimeKeepingTexts. ADetail is the
// number that came with the first note of the group.
std::string BendingText(TEDFBending AKind, int32_t ASignal, size_t AField,
                        const std::vector<int64_t>& APlaces, int64_t ADetail) {
    // Looked up before the kind is known, so each note needs a field index valid for its part,
    // even for kinds whose text names no field.
    const std::string field = FieldName(ASignal, AField);
    // Notes on the fixed part carry -1 as their place, which would print as "signal 0"; their
    // texts leave the places out.
    const bool fixed = ASignal == TEDFTolerance::kFixedPart;
    switch (AKind) {
    case ebUtf8Text:
    case ebLatin1Text:
        return "non-ASCII bytes in the " + field + (fixed ? "" : " of " + Signals(APlaces)) +
               (AKind == ebUtf8Text ? " (UTF-8)" : " (Latin-1)");
    case ebTrailingPoint:
        return "a trailing point in the " + field + (fixed ? "" : " of " + Signals(APlaces));
    case ebMissingSubfields:
        // Zero subfields in the recording field has its own text, so "0 of" can appear for the
        // patient field alone.
        if (AField == fiRecording && ADetail == 0)
            return "recording field does not begin with \"Startdate\"";
        return Format("%s has %d of %d subfields",
                      {field, ADetail,
                       AField == fiPatient ? TEDFPatientInfo::kSubfields : TEDFRecordingInfo::kSubfields});
    case ebEqualPhysicalLimits:
        return "physical minimum equals physical maximum in " + Signals(APlaces) + " (read uncalibrated)";
    case ebLargeRecords:
        return Format("data records of %d bytes, above the recommended %d",
                      {ADetail, kRecommendedRecordBytes});
    case ebExtraTimeKeepingTexts:
        return (APlaces.size() == 1
                    ? std::string("extra empty texts in the time-keeping annotation of data record ")
                    : Format("extra empty texts in the time-keeping annotations of %d data records: ",
                             {static_cast<int64_t>(APlaces.size())})) +
               PositionList(APlaces, kListedRecordRuns);
    }
    return {};
}

} // namespace

// Repeated notes are kept here; Texts merges them.
void TEDFTolerance::Note(TEDFBending AKind, int32_t ASignal, size_t AField, int64_t ADetail) {
    FNotes.push_back({AKind, ASignal, AField, ADetail});
}

void TEDFTolerance::Append(const TEDFTolerance& AOther) {
    FNotes.insert(FNotes.end(), AOther.FNotes.begin(), AOther.FNotes.end());
}

std::vector<std::string> TEDFTolerance::Texts() const {
    // Sorted as a copy, so the notes stay in the order they were recorded. The sort is stable,
    // which leaves the earliest note of a group at its front.
    std::vector<TNote> notes = FNotes;
    // By kind, the fixed part before the signals, then by field; places in order.
    std::stable_sort(notes.begin(), notes.end(), [](const TNote& A, const TNote& B) {
        const bool fixedA = A.Signal == kFixedPart, fixedB = B.Signal == kFixedPart;
        if (A.Kind != B.Kind)
            return A.Kind < B.Kind;
        // Fixed-part and signal fields are numbered separately, so equal field numbers may mean
        // different fields. Without this step their notes could mix, and the grouping below, which
        // joins neighbours only, would split one group into several.
        if (fixedA != fixedB)
            return fixedA;
        return A.Field < B.Field;
    });
    std::vector<std::string> texts;
    for (size_t first = 0; first < notes.size();) {
        const TNote& group = notes[first];
        const bool fixed = group.Signal == kFixedPart;
        // The signals or records the sentence will list, gathered while kind, part and field stay
        // the same.
        std::vector<int64_t> places;
        size_t next = first;
        for (; next < notes.size() && notes[next].Kind == group.Kind &&
               (notes[next].Signal == kFixedPart) == fixed && notes[next].Field == group.Field;
             ++next)
            places.push_back(group.Kind == ebExtraTimeKeepingTexts ? notes[next].Detail : notes[next].Signal);
        std::sort(places.begin(), places.end());
        // unique drops neighbouring duplicates only, hence the sort before it. Signals 8, 2, 2
        // become 2, 8 and print as "signals 3, 9".
        places.erase(std::unique(places.begin(), places.end()), places.end());
        // The detail of the first note stands for the whole group: if the same field was noted
        // with 3 and then 2 subfields, the text says 3.
        texts.push_back(BendingText(group.Kind, group.Signal, group.Field, places, group.Detail));
        first = next;
    }
    return texts;
}

// Positions should be distinct: a repeated one ends the run and is listed again. For 2, 4, 5, 6,
// 9, 10 the result is "3, 5-7, 10, 11".
std::string PositionList(std::vector<int64_t> APositions, size_t AMaxRuns) {
    std::sort(APositions.begin(), APositions.end());
    std::vector<std::string> runs;
    for (size_t i = 0; i < APositions.size();) {
        size_t last = i;
        while (last + 1 < APositions.size() && APositions[last + 1] == APositions[last] + 1)
            ++last;
        // Cutting the run back to its first member makes the next pass start at the second, so a
        // pair counts as two entries towards AMaxRuns.
        if (last == i + 1) // two are listed as two
            last = i;
        // Tested before an entry is added, so "..." appears only when something is left out;
        // exactly AMaxRuns entries end without it.
        if (runs.size() == AMaxRuns) {
            runs.push_back("...");
            break;
        }
        runs.push_back(last == i ? std::to_string(APositions[i] + 1)
                                 : Format("%d-%d", {APositions[i] + 1, APositions[last] + 1}));
        i = last + 1;
    }
    return Join(runs, ", ");
}

// Meant for a header already found invalid: the result is never empty, even when no field explains
// the problem. The checks go from the whole file to single fields, and an early return stops where
// later fields would have no meaning.
std::vector<std::string> HeaderRefusals(const TCustomBaseEDFFile& AFile) {
    const int64_t size = AFile.FileSize();
    if (!AFile.HasFileInfo() || size < kHeaderBlockBytes)
        return {Format("the file has %d bytes, too few for a header of %d", {size, kHeaderBlockBytes})};
    std::vector<std::string> reasons;
    const TCustomEDFFileInfo& info = AFile.FileInfo();
    // Without the version of EDF the bytes are no EDF header: what the other fields would say is noise.
    if (!info.GetFieldValid(fiVersion))
        return {std::string(kFileInfoFieldNames[fiVersion]) + ": " + info.FieldProblem(fiVersion)};
    // An invalid field without a problem text is passed over here; if nothing else is found, the
    // general reason at the end covers it.
    for (size_t field = 0; field < kFileInfoFieldNames.size(); ++field)
        if (!info.GetFieldValid(field) && !info.FieldProblem(field).empty())
            reasons.push_back(std::string(kFileInfoFieldNames[field]) + ": " + info.FieldProblem(field));
    // The count can be used for arithmetic only when its field is valid. Three signals need 256 *
    // 4 = 1024 bytes.
    if (info.GetFieldValid(fiNrSignals)) {
        const int64_t needed = kHeaderBlockBytes * (static_cast<int64_t>(info.NrSignals()) + 1);
        if (info.NrSignals() == 0)
            reasons.push_back("number of signals: 0, a file needs at least one signal");
        else if (size < needed) {
            // The signal fields were never read: complaints about them would only repeat this one.
            reasons.push_back(
                Format("number of signals: %d signals take a header of %d bytes, the file has %d",
                       {info.NrSignals(), needed, size}));
            return reasons;
        }
    }
    for (int32_t k = 0; k < AFile.SignalCount(); ++k) {
        const TCustomEDFSignalInfo& signal = AFile.GetSignalInfo(k);
        for (size_t field = 0; field < kSignalInfoFieldNames.size(); ++field)
            if (!signal.GetFieldValid(field) && !signal.FieldProblem(field).empty())
                reasons.push_back(Format("signal %d %s: %s",
                                         {k + 1, kSignalInfoFieldNames[field], signal.FieldProblem(field)}));
        // Concerns the limits of a signal taken together, so it follows the reasons for its single
        // fields.
        if (!signal.LimitsProblem().empty())
            reasons.push_back(Format("signal %d: %s", {k + 1, signal.LimitsProblem()}));
    }
    if (reasons.empty())
        reasons.push_back("the header is not valid");
    return reasons;
}

void NoteHeaderBendings(const TCustomBaseEDFFile& AFile, TEDFTolerance& ATolerance) {
    const TCustomEDFFileInfo& info = AFile.FileInfo();
    const char point = AFile.DecimalSeparator();
    // The raw text is examined because the converted number no longer shows how it was written.
    if (HasTrailingPoint(info.EDFFileInfoRaw().SampleRecduration(), point))
        ATolerance.Note(ebTrailingPoint, TEDFTolerance::kFixedPart, fiSampleRecduration);
    for (int32_t k = 0; k < AFile.SignalCount(); ++k) {
        const TCustomEDFSignalInfo& signal = AFile.GetSignalInfo(k);
        for (const size_t field : {siPhysiMin, siPhysiMax, siDigiMin, siDigiMax})
            if (HasTrailingPoint(signal.SignalInfoRaw().Field(field), point))
                ATolerance.Note(ebTrailingPoint, k, field);
        // Filed under the minimum although both limits are involved, so that all such signals fall
        // into one group and share one sentence.
        if (signal.PhysiMin() == signal.PhysiMax())
            ATolerance.Note(ebEqualPhysicalLimits, k, siPhysiMin);
    }
    // A sample takes two bytes, and 2LL makes the product 64 bits wide. A block of 30720 samples
    // gives exactly 61440 bytes and is not noted; one more sample is.
    const int64_t recordBytes = 2LL * AFile.DataBlockSize();
    if (recordBytes > kRecommendedRecordBytes)
        ATolerance.Note(ebLargeRecords, TEDFTolerance::kFixedPart, 0, recordBytes);
}

// The count found travels as the detail, from which BendingText writes "3 of 4" or chooses the
// text for a recording field with none.
void NoteSubfieldBendings(const TCustomEDFFileInfo& AInfo, TEDFTolerance& ATolerance) {
    if (AInfo.PatientInfo().Subfields() < TEDFPatientInfo::kSubfields)
        ATolerance.Note(ebMissingSubfields, TEDFTolerance::kFixedPart, fiPatient,
                        AInfo.PatientInfo().Subfields());
    if (AInfo.RecordingInfo().Subfields() < TEDFRecordingInfo::kSubfields)
        ATolerance.Note(ebMissingSubfields, TEDFTolerance::kFixedPart, fiRecording,
                        AInfo.RecordingInfo().Subfields());
}

// Only words the refusal; the comparison with the limit is up to the caller, as it is for
// FileSizeRefusal.
std::string RecordSizeRefusal(int64_t ARecordBytes, int64_t ALimit) {
    return Format("data records of %d bytes exceed the limit of %d bytes", {ARecordBytes, ALimit});
}

std::string FileSizeRefusal(int32_t ARecords, int64_t ARecordBytes, int64_t AHeaderBytes, int64_t AFileSize) {
    return Format(
        "number of data records: %d records of %d bytes after a header of %d bytes do not fit the file "
        "size of %d bytes",
        {ARecords, ARecordBytes, AHeaderBytes, AFileSize});
}

// Expects that no usable annotation signal was found, and looks for the reason. The first signal
// with the exact label decides; later ones are not examined.
std::string AnnotationSignalRefusal(const TCustomBaseEDFFile& AFile) {
    // Signal fields beyond the end of the file were never read: the header's own reasons tell.
    if (AFile.FileSize() < kHeaderBlockBytes * (static_cast<int64_t>(AFile.SignalCount()) + 1))
        return {};
    for (int32_t k = 0; k < AFile.SignalCount(); ++k) {
        const TCustomEDFSignalInfo& signal = AFile.GetSignalInfo(k);
        if (signal.SignalLabel() != kAnnotationLabel)
            continue;
        if (!signal.DataValid())
            return {};
        const std::string where = Format("signal %d (%s): ", {k + 1, kAnnotationLabel});
        if (signal.DigiMin() != -32768 || signal.DigiMax() != 32767)
            return where + Format("digital range %d..%d is not -32768..32767",
                                  {static_cast<int>(signal.DigiMin()), static_cast<int>(signal.DigiMax())});
        if (signal.PhysiMin() == signal.PhysiMax())
            return where + "physical minimum equals physical maximum";
        // Reached by elimination: these fields are not tested here, but are what remains once
        // validity, digital range and physical limits have passed. A sound annotation signal would
        // end up here too.
        return where + "physical dimension, transducer type, prefiltering and reserved field must be blank";
    }
    return "no \"EDF Annotations\" signal";
}

std::string TimeKeepingRefusal(int32_t ARecord, TTalErrorSet AErrors) {
    // What a record's first bytes of annotations may show instead of a time-keeping annotation.
    static constexpr std::array<std::pair<TTalError, const char*>, 4> kFindings{{
        {TALError_MissingTimeEvent, "its first annotation list is no time-keeping annotation"},
        {TALError_InvalidOnset, "an onset is no signed number"},
        {TALError_InvalidEntry, "an annotation list lacks its separators"},
        {TALError_InvalidFormat, "the annotation bytes do not end with a zero byte"},
    }};
    const std::string text = Format("data record %d: no time-keeping annotation", {ARecord + 1});
    // The order of the table decides when several errors are set. Record 4 with both an invalid
    // onset and an invalid format gives "data record 5: no time-keeping annotation (an onset is no
    // signed number)".
    for (const auto& [error, finding] : kFindings)
        if (AErrors.Contains(error))
            return text + " (" + finding + ")";
    // With no error set, or only errors outside the table, the sentence stands without a finding.
    return text;
}

} // namespace hypnova
