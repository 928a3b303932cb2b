#include "edf/AnnotationFileWriter.h"

#include <algorithm>
#include <cmath>

#include "common/Format.h"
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

} // namespace

void WriteAnnotationFile(const std::string& AFileName, const TAnnotationFileHeader& AHeader,
                         const std::vector<TAnnotationToWrite>& AAnnotations) {
    if (AHeader.Records < 1 || !(AHeader.RecordDuration > 0))
        throw EDataFileWriteData(Format("The annotation file [%s] needs records of a length", {AFileName}));
    // The annotation signal holds the busiest record.
    std::vector<size_t> bytes(static_cast<size_t>(AHeader.Records), kTimeKeepingBytes);
    for (const TAnnotationToWrite& annotation : AAnnotations)
        bytes[static_cast<size_t>(RecordOf(AHeader, annotation.Onset))] +=
            annotation.Text.size() + kAnnotationOverhead;
    const size_t busiest = *std::max_element(bytes.begin(), bytes.end());

    TEDFplusFile file;
    file.SetFileName(AFileName);
    file.CreateNewFile(1, true);
    TCustomEDFSignalInfo& marker = file.GetSignalInfo(0);
    marker.SetSignalLabel("Marker");
    marker.SetPhysiDim("uV");
    marker.SetPhysiMin(-1);
    marker.SetPhysiMax(1);
    marker.SetDigiMin(-32768);
    marker.SetDigiMax(32767);
    marker.SetNrSamples(1);
    file.GetSignalInfo(1).SetNrSamples(static_cast<int32_t>((busiest + 1) / 2));
    TCustomEDFFileInfo& info = file.FileInfo();
    info.SetStartDateTime(AHeader.Start);
    info.SetSampleRecdurationValue(AHeader.RecordDuration);
    info.SetPatientId(AHeader.PatientId);
    info.SetPatientName(AHeader.PatientName);
    info.SetPatientGender(AHeader.PatientGender);
    if (AHeader.PatientBirthDate > 0)
        info.SetPatientBirthDate(AHeader.PatientBirthDate);
    file.CommitChanges();
    if (!file.Active())
        throw EDataFileWriteData(Format("The annotation file [%s] cannot be made", {AFileName}));
    for (int32_t r = 0; r < AHeader.Records; ++r)
        file.WriteDataBlock(r);
    for (const TAnnotationToWrite& annotation : AAnnotations)
        if (file.TAL().Add(RecordOf(AHeader, annotation.Onset), annotation.Onset, annotation.Duration,
                           annotation.Text, 0) < 0)
            throw EDataFileWriteData(Format("The annotation \"%s\" was refused", {annotation.Text}));
    if (!file.WriteModifiedTALBlocks())
        throw EDataFileWriteData(Format("The annotations of [%s] do not fit their records", {AFileName}));
    file.SetActive(false);
}

} // namespace hypnova
