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

int32_t RecordOf(const TAnnotationFileSpec& ASpec, long double AOnset) {
    const auto record = static_cast<int64_t>(std::floor(AOnset / ASpec.RecordDuration));
    return static_cast<int32_t>(std::clamp<int64_t>(record, 0, ASpec.Records - 1));
}

} // namespace

void WriteAnnotationFile(const std::string& AFileName, const TAnnotationFileSpec& ASpec,
                         const std::vector<TAnnotationToWrite>& AAnnotations) {
    if (ASpec.Records < 1 || !(ASpec.RecordDuration > 0))
        throw EDataFileWriteData(Format("The annotation file [%s] needs records of a length", {AFileName}));
    // The annotation signal holds the busiest record.
    std::vector<size_t> bytes(static_cast<size_t>(ASpec.Records), kTimeKeepingBytes);
    for (const TAnnotationToWrite& annotation : AAnnotations)
        bytes[static_cast<size_t>(RecordOf(ASpec, annotation.Onset))] +=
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
    info.SetStartDateTime(ASpec.Start);
    info.SetSampleRecdurationValue(ASpec.RecordDuration);
    info.SetPatientId(ASpec.PatientId);
    info.SetPatientName(ASpec.PatientName);
    info.SetPatientGender(ASpec.PatientGender);
    if (ASpec.PatientBirthDate > 0)
        info.SetPatientBirthDate(ASpec.PatientBirthDate);
    file.CommitChanges();
    if (!file.Active())
        throw EDataFileWriteData(Format("The annotation file [%s] cannot be made", {AFileName}));
    for (int32_t r = 0; r < ASpec.Records; ++r)
        file.WriteDataBlock(r);
    for (const TAnnotationToWrite& annotation : AAnnotations)
        if (file.TAL().Add(RecordOf(ASpec, annotation.Onset), annotation.Onset, annotation.Duration,
                           annotation.Text, 0) < 0)
            throw EDataFileWriteData(Format("The annotation \"%s\" was refused", {annotation.Text}));
    if (!file.WriteModifiedTALBlocks())
        throw EDataFileWriteData(Format("The annotations of [%s] do not fit their records", {AFileName}));
    file.SetActive(false);
}

} // namespace hypnova
