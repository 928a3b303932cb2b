#include "edf/AnnotationFileWriter.h"

#include <algorithm>
#include <cmath>

#include "common/FileText.h"
#include "common/Format.h"
#include "common/Streams.h"
#include "edf/EDF.h"

namespace hypnova {

namespace {

// Bytes of a record's time-keeping annotation and of one annotation, generously: sign, digits, decimals,
// separators.
constexpr size_t kTimeKeepingBytes = 32;
constexpr size_t kAnnotationOverhead = 48;

int32_t RecordOf(const TAnnotationFileHeader& AHeader, long double AOnset) {
    const auto record = static_cast<int64_t>(std::floor(AOnset / AHeader.RecordDuration));
    return static_cast<int32_t>(std::clamp<int64_t>(record, 0, AHeader.Records - 1));
}

// Writes the annotations into AFile, whose name or stream is set.
void WriteAnnotations(TEDFplusFile& AFile, const TAnnotationFileHeader& AHeader,
                      const std::vector<TAnnotationToWrite>& AAnnotations) {
    const std::string name = AFile.FileName();
    if (AHeader.Records < 1 || !(AHeader.RecordDuration > 0))
        throw EDataFileWriteData(Format("The annotation file [%s] needs records of a length", {name}));
    // The annotation signal holds the busiest record.
    std::vector<size_t> bytes(static_cast<size_t>(AHeader.Records), kTimeKeepingBytes);
    for (const TAnnotationToWrite& annotation : AAnnotations)
        bytes[static_cast<size_t>(RecordOf(AHeader, annotation.Onset))] +=
            annotation.Text.size() + kAnnotationOverhead;
    const size_t busiest = *std::max_element(bytes.begin(), bytes.end());

    AFile.CreateNewFile(1, true);
    TCustomEDFSignalInfo& marker = AFile.GetSignalInfo(0);
    marker.SetSignalLabel("Marker");
    marker.SetPhysiDim("uV");
    marker.SetPhysiMin(-1);
    marker.SetPhysiMax(1);
    marker.SetDigiMin(-32768);
    marker.SetDigiMax(32767);
    marker.SetNrSamples(1);
    AFile.GetSignalInfo(1).SetNrSamples(static_cast<int32_t>((busiest + 1) / 2));
    TCustomEDFFileInfo& info = AFile.FileInfo();
    info.SetStartDateTime(AHeader.Start);
    info.SetSampleRecdurationValue(AHeader.RecordDuration);
    info.SetPatientId(AHeader.PatientId);
    info.SetPatientName(AHeader.PatientName);
    info.SetPatientGender(AHeader.PatientGender);
    if (AHeader.PatientBirthDate > 0)
        info.SetPatientBirthDate(AHeader.PatientBirthDate);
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
                                                      const std::vector<TAnnotationToWrite>& AAnnotations) {
    // The bytes live as long as the file that reads them: its stream event holds them.
    std::shared_ptr<TMemoryStream> bytes = AnnotationFileBytes(AName, AHeader, AAnnotations);
    auto file = std::make_unique<TEDFplusFile>();
    file->SetFileName(AName);
    file->SetOpenReadOnly(true);
    file->SetPrereadTALS(prOnOpenFile);
    file->SetOnOpenStream(Supplier(bytes));
    return file;
}

} // namespace hypnova
