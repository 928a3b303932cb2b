#include "edf/AnnotationFileWriter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numeric>

#include "common/FileText.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "common/Streams.h"
#include "edf/EDF.h"
#include "edf/TimeGrid.h"

namespace hypnova {

namespace {

// Bytes of a record's time-keeping annotation and of one annotation, generously: sign, digits, decimals,
// separators.
constexpr size_t kTimeKeepingBytes = 32;
constexpr size_t kAnnotationOverhead = 48;

// Divides by the record length, rounds down and limits the result to the existing records. With
// ten records of 30 seconds, onset 65 gives record 2, -5 gives 0 and 400 gives 9. Needs at least
// one record, since std::clamp requires its upper limit not to be below the lower one.
int32_t RecordOf(const TAnnotationFileHeader& AHeader, long double AOnset) {
    // The quotient stays in 64 bits until it is clamped, so an onset far past the end does not
    // overflow int32_t first.
    const auto record = static_cast<int64_t>(std::floor(AOnset / AHeader.RecordDuration));
    return static_cast<int32_t>(std::clamp<int64_t>(record, 0, AHeader.Records - 1));
}

// EDF headers hold the start to the second: a start between seconds is the whole second before it, and
// onsets count from there, as a written file has them. (EDF+ could carry the rest in the first record's
// onset, but the analysed period counts from the header's second, so a night would lose its first
// fraction of a second.)
TDateTime HeaderStartOf(TDateTime AStart) {
    const TTicks start = ClockTicksOf(AStart);
    return DateTimeOf(start - ((start % kTicksPerSecond) + kTicksPerSecond) % kTicksPerSecond);
}

// The bytes the annotation signal of a record needs, for the busiest record.
int32_t AnnotationSamples(const TAnnotationFileHeader& AHeader,
                          const std::vector<TAnnotationToWrite>& AAnnotations) {
    std::vector<size_t> bytes(static_cast<size_t>(AHeader.Records), kTimeKeepingBytes);
    for (const TAnnotationToWrite& annotation : AAnnotations)
        bytes[static_cast<size_t>(RecordOf(AHeader, annotation.Onset))] +=
            annotation.Text.size() + kAnnotationOverhead;
    size_t busiest = kTimeKeepingBytes;
    for (const size_t record : bytes)
        busiest = std::max(busiest, record);
    return static_cast<int32_t>((busiest + 1) / 2);
}

void CheckHeader(const std::string& AName, const TAnnotationFileHeader& AHeader) {
    if (AHeader.Records < 1 || !(AHeader.RecordDuration > 0))
        throw EDataFileWriteData(Format("The annotation file [%s] needs records of a length", {AName}));
}

// The header fields of the file: a flat marker signal (a file needs one ordinary signal), the annotation
// signal AAnnotations fit in, the start, record length and patient.
void SetHeaderFields(TCustomEDFPlusFile& AFile, const TAnnotationFileHeader& AHeader,
                     int32_t AAnnotationSamples) {
    TCustomEDFSignalInfo& marker = AFile.GetSignalInfo(0);
    marker.SetSignalLabel("Marker");
    marker.SetPhysiDim("uV");
    marker.SetPhysiMin(-1);
    marker.SetPhysiMax(1);
    marker.SetDigiMin(-32768);
    marker.SetDigiMax(32767);
    marker.SetNrSamples(1);
    AFile.GetSignalInfo(1).SetNrSamples(AAnnotationSamples);
    TCustomEDFFileInfo& info = AFile.FileInfo();
    info.SetStartDateTime(HeaderStartOf(AHeader.Start));
    info.SetSampleRecdurationValue(AHeader.RecordDuration);
    info.SetPatientId(AHeader.PatientId);
    info.SetPatientName(AHeader.PatientName);
    info.SetPatientGender(AHeader.PatientGender);
    if (AHeader.PatientBirthDate > 0)
        info.SetPatientBirthDate(AHeader.PatientBirthDate);
}

// A patient subfield as a reader of the written file gets it back: EDF+ writes blanks as "_" and an empty
// one as "X", and reads them the other way.
std::string SubfieldAsRead(const std::string& AText) {
    const std::string trimmed = Trim(AText);
    return SameText(trimmed, "X") ? std::string() : ReplaceAll(trimmed, "_", " ");
}

TAnnotationFileHeader HeaderAsRead(TAnnotationFileHeader AHeader) {
    AHeader.PatientId = SubfieldAsRead(AHeader.PatientId);
    AHeader.PatientName = SubfieldAsRead(AHeader.PatientName);
    const char gender = static_cast<char>(std::toupper(static_cast<unsigned char>(AHeader.PatientGender)));
    AHeader.PatientGender = gender == 'F' || gender == 'M' ? gender : '\0';
    return AHeader;
}

// Writes the annotations into AFile, whose name or stream is set.
void WriteAnnotations(TEDFplusFile& AFile, const TAnnotationFileHeader& AHeader,
                      const std::vector<TAnnotationToWrite>& AAnnotations) {
    const std::string name = AFile.FileName();
    CheckHeader(name, AHeader);
    AFile.CreateNewFile(1, true);
    SetHeaderFields(AFile, AHeader, AnnotationSamples(AHeader, AAnnotations));
    AFile.CommitChanges();
    if (!AFile.Active())
        throw EDataFileWriteData(Format("The annotation file [%s] cannot be made", {name}));
    for (int32_t r = 0; r < AHeader.Records; ++r)
        AFile.WriteDataBlock(r);
    for (const TAnnotationToWrite& annotation : AAnnotations)
        if (AFile.TAL().Add(RecordOf(AHeader, annotation.Onset), annotation.Onset, annotation.Duration,
                            annotation.Text, 0) < 0)
            throw EDataFileWriteData(Format("The annotation \"%s\" was refused", {annotation.Text}));
    if (!AFile.WriteModifiedTALBlocks())
        throw EDataFileWriteData(Format("The annotations of [%s] do not fit their records", {name}));
    AFile.SetActive(false);
}

// An annotation file held in memory: the header set field by field and the annotation list filled
// directly, as reading the file would fill them, with no bytes written or parsed. Its records read as zeros
// (the flat marker); their annotations are all in the list already.
class TAnnotationRecording final : public TEDFplusFile {
public:
    TAnnotationRecording(const std::string& AName, const TAnnotationFileHeader& AHeader,
                         std::vector<TAnnotationToWrite> AAnnotations)
        : FHeader(HeaderAsRead(AHeader)), FAnnotations(std::move(AAnnotations)) {
        SetFileName(AName);
        SetOpenReadOnly(true);
        SetPrereadTALS(prOnOpenFile);
        CheckHeader(AName, AHeader);
    }

protected:
    void OpenFile() override {
        if (Active())
            return;
        if (!FFilled)
            Fill();
        MarkOpenedInMemory();
        ListAnnotationSignals();
        UpdateBufferOffsets();
        FileInfo().SetReadOnly(true);
        PrereadFinished();
    }

    // Made valid: there are no bytes whose size or layout could be checked.
    bool GetValidFormat() override { return true; }

    bool ReadBlock(int32_t ABlockNr, std::vector<int16_t>& ABuffer) override {
        if (!Active() || ABlockNr < 0 || ABlockNr >= FileInfo().Nrdatarecords() ||
            ABuffer.size() != static_cast<size_t>(DataBlockSize()))
            return false;
        std::fill(ABuffer.begin(), ABuffer.end(), int16_t{0});
        return true;
    }

private:
    void Fill() {
        ResetFileInfo();
        TCustomEDFFileInfo& info = FileInfo();
        info.InitStrictChecking(StrictChecking());
        SignalList().clear();
        for (int32_t i = 0; i < 2; ++i) {
            SignalList().push_back(CreateSignalInfo());
            SignalList().back()->InitStrictChecking(true);
        }
        info.SetVersion("0");
        info.SetNrSignals(2);
        info.SetNrdatarecords(FHeader.Records);
        info.SetSignalDataIsContinuousValue(true);
        TCustomEDFSignalInfo& annotations = GetSignalInfo(1);
        annotations.SetSignalLabel("EDF Annotations");
        annotations.SetPhysiMin(0);
        annotations.SetPhysiMax(1);
        annotations.SetDigiMin(-32768);
        annotations.SetDigiMax(32767);
        SetHeaderFields(*this, FHeader, AnnotationSamples(FHeader, FAnnotations));
        info.AssignFirstDataBlockOnset(0);
        info.SetDataExists(true);
        info.SetModified(false);
        for (int32_t i = 0; i < SignalCount(); ++i)
            GetSignalInfo(i).SetModified(false);

        TEDFplusAnnotationList& list = TAL();
        list.Clear();
        list.SetBlockDuration(info.SampleRecduration());
        list.SetBlocksListCapacity(FHeader.Records);
        list.AddBlocks(0, 0.0L, FHeader.Records);
        // Onsets count from the header's start, as in a file read.
        list.SetFileStartDateTime(std::make_shared<THPDateTime>(info.StartDateTime()));
        // In the order a reading of the file gives them: record by record, each record's in their order.
        std::vector<int32_t> records(FAnnotations.size());
        std::vector<size_t> order(FAnnotations.size());
        for (size_t i = 0; i < FAnnotations.size(); ++i)
            records[i] = RecordOf(FHeader, FAnnotations[i].Onset);
        std::iota(order.begin(), order.end(), size_t{0});
        if (!std::is_sorted(records.begin(), records.end()))
            std::stable_sort(order.begin(), order.end(),
                             [&](size_t A, size_t B) { return records[A] < records[B]; });
        list.BeginUpdate();
        for (const size_t i : order) {
            TAnnotationToWrite& annotation = FAnnotations[i];
            if (list.AddAsRead(records[i], annotation.Onset, annotation.Duration, std::move(annotation.Text),
                               0) < 0)
                throw EDataFileWriteData(
                    Format("The annotation at %s s was refused",
                           {FloatToStrF(annotation.Onset, TFloatFormat::ffGeneral, 18, 3)}));
        }
        list.EndUpdate();
        list.MarkAllBlocksRead();
        FAnnotations = {};
        FFilled = true;
    }

    TAnnotationFileHeader FHeader;
    std::vector<TAnnotationToWrite> FAnnotations; // until they are in the list
    bool FFilled = false;
};

// A file's stream event that hands it ABytes from their start.
auto Supplier(std::shared_ptr<TMemoryStream> ABytes) {
    return [ABytes](TCustomBaseEDFFile&, TStream*& AStream, std::unique_ptr<TStream>&) {
        ABytes->SetPosition(0);
        AStream = ABytes.get();
    };
}

// The whole file's bytes, written by our writer into memory under AName.
std::shared_ptr<TMemoryStream> AnnotationFileBytes(const std::string& AName,
                                                   const TAnnotationFileHeader& AHeader,
                                                   const std::vector<TAnnotationToWrite>& AAnnotations) {
    auto bytes = std::make_shared<TMemoryStream>();
    TEDFplusFile writer;
    writer.SetFileName(AName);
    writer.SetOnOpenStream(Supplier(bytes));
    WriteAnnotations(writer, AHeader, AAnnotations);
    return bytes;
}

} // namespace

void WriteAnnotationFile(const std::string& AFileName, const TAnnotationFileHeader& AHeader,
                         const std::vector<TAnnotationToWrite>& AAnnotations) {
    // Made in memory, then put in place whole: a write that fails leaves no half file under the name.
    const std::shared_ptr<TMemoryStream> bytes = AnnotationFileBytes(AFileName, AHeader, AAnnotations);
    const std::vector<uint8_t>& data = bytes->Data();
    WriteFileText(AFileName, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::unique_ptr<TEDFplusFile> MakeAnnotationRecording(const std::string& AName,
                                                      const TAnnotationFileHeader& AHeader,
                                                      std::vector<TAnnotationToWrite> AAnnotations) {
    return std::make_unique<TAnnotationRecording>(AName, AHeader, std::move(AAnnotations));
}

} // namespace hypnova
