/*
 * Builds small EDF and EDF+ recordings on disk from a fixture description. Both writers create the
 * file, copy the signal and file settings into its header, commit that header, and only then write
 * the data records one by one through the file's shared data buffer. The EDF+ writer adds the
 * annotations last, once the records exist, and writes the changed annotation blocks in a separate
 * step. Failures that are checked for end in a std::runtime_error.
 */
#include "support/EDFFixtures.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "edf/EDF.h"

namespace hypnova::test {

// Depends only on its arguments, so a test can recompute the expected value of a sample. Signal 1,
// record 2, sample 3 gives 1000 + 74 + 3 = 1077, minus 15000 is -13923. With non-negative
// arguments the result stays within -15000 to 14999, which fits an int16_t.
int16_t DefaultSample(int32_t ASignal, int32_t ARecord, int32_t ASample) {
    return static_cast<int16_t>((ASignal * 1000 + ARecord * 37 + ASample) % 30000 - 15000);
}

namespace {

void DescribeSignals(TCustomBaseEDFFile& AFile, const TFixtureRecording& ARecording) {
    for (size_t i = 0; i < ARecording.Signals.size(); ++i) {
        const TFixtureSignal& source = ARecording.Signals[i];
        TCustomEDFSignalInfo& signal = AFile.GetSignalInfo(static_cast<int32_t>(i));
        signal.SetSignalLabel(source.Label);
        signal.SetPhysiDim(source.PhysiDim);
        signal.SetPhysiMin(source.PhysiMin);
        signal.SetPhysiMax(source.PhysiMax);
        signal.SetDigiMin(source.DigiMin);
        signal.SetDigiMax(source.DigiMax);
        signal.SetPreFilter(source.PreFilter);
        signal.SetNrSamples(source.Samples);
    }
    TCustomEDFFileInfo& info = AFile.FileInfo();
    info.SetStartDateTime(ARecording.Start);
    info.SetSampleRecdurationValue(ARecording.RecordDuration);
}

void FillRecord(TCustomBaseEDFFile& AFile, const TFixtureRecording& ARecording, int32_t ARecord) {
    std::vector<int16_t>& buffer = AFile.DataBuffer();
    // The buffer is reused for each record, and the loop below fills only the described signals,
    // so zeroing keeps old values out of the rest, such as the annotation signal.
    std::fill(buffer.begin(), buffer.end(), 0);
    for (size_t s = 0; s < ARecording.Signals.size(); ++s) {
        const TCustomEDFSignalInfo& signal = AFile.GetSignalInfo(static_cast<int32_t>(s));
        for (int32_t k = 0; k < signal.NrSamples(); ++k)
            buffer[static_cast<size_t>(signal.BufferOffset() + k)] =
                ARecording.Sample ? ARecording.Sample(static_cast<int32_t>(s), ARecord, k)
                                  : DefaultSample(static_cast<int32_t>(s), ARecord, k);
    }
}

// Ends the creation with the header and writes every record.
void CommitAndWriteRecords(TCustomBaseEDFFile& AFile, const TFixtureRecording& ARecording) {
    AFile.CommitChanges();
    // Active() is read as the sign that the commit succeeded; without this check records would be
    // written against a rejected header.
    if (!AFile.Active())
        throw std::runtime_error("fixture header is not valid");
    for (int32_t r = 0; r < ARecording.Records; ++r) {
        FillRecord(AFile, ARecording, r);
        AFile.WriteDataBlock(r);
    }
}

} // namespace

void WriteEDFPlusFile(const std::string& AFileName, const TFixtureRecording& ARecording) {
    TEDFplusFile file;
    file.SetFileName(AFileName);
    file.CreateNewFile(static_cast<int32_t>(ARecording.Signals.size()), true);
    DescribeSignals(file, ARecording);
    // The annotation signal follows the ordinary ones, so its index equals their count.
    file.GetSignalInfo(static_cast<int32_t>(ARecording.Signals.size()))
        .SetNrSamples(ARecording.AnnotationSamples);
    file.FileInfo().SetPatientId(ARecording.PatientId);
    file.FileInfo().SetPatientName(ARecording.PatientName);
    if (!ARecording.RecordingOther.empty())
        file.FileInfo().SetRecordingOtherInfo(ARecording.RecordingOther);
    const bool discontinuous = !ARecording.RecordOnsets.empty();
    if (discontinuous) {
        // The loop below indexes RecordOnsets by record number, so a shorter list would be read
        // past its end.
        if (ARecording.RecordOnsets.size() != static_cast<size_t>(ARecording.Records))
            throw std::runtime_error("fixture needs one onset per record");
        file.FileInfo().SetSignalDataIsContinuousValue(false);
        file.CommitChanges();
        if (!file.Active())
            throw std::runtime_error("fixture header is not valid");
        for (int32_t r = 0; r < ARecording.Records; ++r) {
            FillRecord(file, ARecording, r);
            file.WriteDataBlock(r, ARecording.RecordOnsets[static_cast<size_t>(r)]);
        }
    } else {
        CommitAndWriteRecords(file, ARecording);
    }
    // With records of 1 s, onset 2.5 gives record 2. With record onsets 0, 10 and 20, onset 12
    // gives record 1, because the scan stops at the first later onset; the list must therefore be
    // ascending.
    auto recordOf = [&](long double AOnset) {
        if (!discontinuous)
            return static_cast<int32_t>(std::floor(AOnset / ARecording.RecordDuration));
        int32_t record = 0;
        while (record + 1 < ARecording.Records &&
               ARecording.RecordOnsets[static_cast<size_t>(record) + 1] <= AOnset)
            ++record;
        return record;
    };
    for (const TFixtureAnnotation& annotation : ARecording.Annotations) {
        const int32_t record = recordOf(annotation.Onset);
        // Clamping puts an onset before the start into record 0 and one past the end into the last
        // record. It needs at least one record.
        if (file.TAL().Add(std::clamp(record, 0, ARecording.Records - 1), annotation.Onset,
                           annotation.Duration, annotation.Text, 0) < 0)
            throw std::runtime_error("fixture annotation not added");
    }
    if (!file.WriteModifiedTALBlocks())
        throw std::runtime_error("fixture annotations do not fit their records");
    file.SetActive(false);
}

void WriteEDFFile(const std::string& AFileName, const TFixtureRecording& ARecording) {
    TEDFFile file;
    file.SetFileName(AFileName);
    file.CreateNewFile(static_cast<int32_t>(ARecording.Signals.size()), true);
    DescribeSignals(file, ARecording);
    // Plain EDF gets the id and name as one text, by default "P-0001 Test Patient".
    file.FileInfo().SetPatientText(ARecording.PatientId + " " + ARecording.PatientName);
    file.FileInfo().SetRecordingText("fixture");
    CommitAndWriteRecords(file, ARecording);
    file.SetActive(false);
}

} // namespace hypnova::test
