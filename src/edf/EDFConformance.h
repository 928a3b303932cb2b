// How a file keeps to the format. What real devices write and a reader can take without doubt is read with
// tolerance: each kind of departure is noted with where it was seen, for the one warning of the file. A
// file that breaks a rule is refused, with reasons that name the field, the signal where there is one and
// the rule ("signal 3 label: begins with a space"). Positions in these texts count from 1, as people count
// them: signal 1 is the first signal of the header, data record 1 the first record of the file.
//
// Strictness (a switch of plain EDF; EDF+ is always strict) does not change what is read with tolerance:
// the report programs must read the files devices write. Strict checking refuses what it refused before
// beyond that: numbers that do not begin their field, dates without points, a file size that does not fit
// the record count, records above 10 MiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "edf/TAL.h"

namespace hypnova {

class TCustomBaseEDFFile;
class TCustomEDFFileInfo;

// In the order the warning names them.
enum class TEDFBending : uint8_t {
    ebUtf8Text,              // non-ASCII bytes in a text field that are valid UTF-8: kept as they are
    ebLatin1Text,            // non-ASCII bytes in a text field that are no UTF-8: taken as ISO-8859-1
    ebTrailingPoint,         // a number written with a point after its digits ("-327690.")
    ebMissingSubfields,      // an EDF+ patient or recording field short of subfields: the missing are unknown
    ebEqualPhysicalLimits,   // physical minimum equals physical maximum: the samples are read uncalibrated
    ebLargeRecords,          // data records above the recommended 61440 bytes
    ebExtraTimeKeepingTexts, // empty texts after a record's time-keeping annotation: they make no annotation
};
using enum TEDFBending;

class TEDFTolerance {
public:
    static constexpr int32_t kFixedPart = -1;

    void Clear() { FNotes.clear(); }
    bool Empty() const { return FNotes.empty(); }
    // A departure in field AField of the fixed part (ASignal kFixedPart) or of signal ASignal (from 0).
    // ADetail: the subfields found, the bytes of a record, the data record (from 0) of time-keeping texts.
    void Note(TEDFBending AKind, int32_t ASignal, size_t AField, int64_t ADetail = 0);
    void Append(const TEDFTolerance& AOther);
    // One text per kind and field, in the order of the kinds: "non-ASCII bytes in the label of signals 3,
    // 9 (UTF-8)", "patient field has 3 of 4 subfields".
    std::vector<std::string> Texts() const;

private:
    struct TNote {
        TEDFBending Kind;
        int32_t Signal;
        size_t Field;
        int64_t Detail;
    };
    std::vector<TNote> FNotes;
};

// Numbers from 0 as a list counted from 1, runs of three or more joined ("3, 5-7, 10, 11"); "..." after
// AMaxRuns entries.
std::string PositionList(std::vector<int64_t> APositions, size_t AMaxRuns);

// Why the header of an opened file is invalid: one reason per invalid field, in header order.
std::vector<std::string> HeaderRefusals(const TCustomBaseEDFFile& AFile);
// The departures of a valid header: numbers with a trailing point, equal physical limits, large records.
void NoteHeaderBendings(const TCustomBaseEDFFile& AFile, TEDFTolerance& ATolerance);
// An EDF+ patient or recording field short of its subfields.
void NoteSubfieldBendings(const TCustomEDFFileInfo& AInfo, TEDFTolerance& ATolerance);

std::string RecordSizeRefusal(int64_t ARecordBytes, int64_t ALimit);
std::string FileSizeRefusal(int32_t ARecords, int64_t ARecordBytes, int64_t AHeaderBytes, int64_t AFileSize);
// Why an EDF+ file has no annotation signal: the rule a signal labelled "EDF Annotations" breaks, or that
// there is none; empty when such a signal has invalid fields, which name themselves.
std::string AnnotationSignalRefusal(const TCustomBaseEDFFile& AFile);
// A data record (from 0) without a time-keeping annotation, and what the bytes of its (only) annotation
// signal showed instead.
std::string TimeKeepingRefusal(int32_t ARecord, TTalErrorSet AErrors);

} // namespace hypnova
