// The sources of a combination: one signal of one file each, its samples or its annotations, read and
// placed in time.
#include "signal/SignalCombination.h"

#include <algorithm>
#include <cmath>

#include "edf/EDFFile.h"
#include "edf/EDFplus.h"
#include "edf/TimeGrid.h"
#include "signal/CombinationSupport.h"

namespace hypnova {

using namespace combination;

// The cached signal details are not read here; both derived constructors end with their own
// UpdateSignalInfo call, which this base constructor could not reach.
TCustomEDFCombinationSignalSource::TCustomEDFCombinationSignalSource(TCustomBaseEDFFile* AEDFFile,
                                                                     edfcombiOperator AOperator,
                                                                     int32_t ASignalNr, TEDFSignalType AType)
    : FEDFFile(AEDFFile), FOperator(AOperator), FSignalNr(ASignalNr), FSignalType(AType) {
    HP_ASSERT(AEDFFile && AEDFFile->HasFileInfo(), "No open EDFFile specified");
    HP_ASSERT(ASignalNr >= 0 && ASignalNr < AEDFFile->SignalCount(), kSignalOutOfRange);
}

void TCustomEDFCombinationSignalSource::SetSignalNr(int32_t AValue) {
    HP_ASSERT(AValue >= 0 && AValue < FEDFFile->SignalCount(), kSignalOutOfRange);
    FSignalNr = AValue;
    UpdateSignalInfo();
}

void TCustomEDFCombinationSignalSource::UpdateSignalInfo() {
    FDataIsContinuous = FEDFFile->FileInfo().SignalDataIsContinuous();
}

TEDFCombiSamplesSignalSource::TEDFCombiSamplesSignalSource(TCustomBaseEDFFile* AEDFFile,
                                                           edfcombiOperator AOperator, int32_t ASignalNr)
    : TCustomEDFCombinationSignalSource(AEDFFile, AOperator, ASignalNr, stSamples) {
    UpdateSignalInfo();
}

void TEDFCombiSamplesSignalSource::UpdateSignalInfo() {
    TCustomEDFCombinationSignalSource::UpdateSignalInfo();
    const TCustomEDFSignalInfo& info = SignalInfo();
    FDigitalMax = info.DigiMax();
    FDigitalMin = info.DigiMin();
    FPhysicalDim = info.PhysiDim();
    FPhysicalMax = info.PhysiMax();
    FPhysicalMin = info.PhysiMin();
    const long double duration = EDFFile()->FileInfo().SampleRecduration();
    // A record duration of zero gives 0 Hz instead of a division by zero; 200 samples in a 2 s
    // record give 100 Hz.
    FSampleFrequency = duration > 0 ? info.NrSamples() / duration : 0.0L;
    FIsCalibrated = info.Calibrated();
    if (FIsCalibrated) {
        // The ratio is digital steps per physical unit. Digital -1000..1000 over physical
        // -100..100 gives 2000 / 200 = 10, and the full-range maximum is (32767 + 1000) / 10 - 100
        // = 3276.7.
        FDigiPhysiRatio = (static_cast<double>(FDigitalMax) - FDigitalMin) / (FPhysicalMax - FPhysicalMin);
        FFullRangePhysicalMax = (32767.0 - FDigitalMin) / FDigiPhysiRatio + FPhysicalMin;
        FFullRangePhysicalMin = (-32767.0 - FDigitalMin) / FDigiPhysiRatio + FPhysicalMin;
    } else {
        // NaN marks the missing calibration: a calibrated read of such a signal yields NaN rather
        // than plausible numbers.
        FDigiPhysiRatio = NAN;
        FFullRangePhysicalMax = FPhysicalMax;
        FFullRangePhysicalMin = FPhysicalMin;
    }
    FInputBufferNrSamples = info.NrSamples();
    FIsLogFloatSignal = info.IsLogFloat();
    if (FIsLogFloatSignal) {
        FLF_Ymin = info.LogFloat_Ymin();
        FLF_a = info.LogFloat_a();
    }
}

int64_t TEDFCombiSamplesSignalSource::MaxSampleNr() const {
    // The product is formed in 64 bits to avoid overflow. Without records the result is -1, so
    // range checks against it reject sample 0 too.
    return static_cast<int64_t>(RecordCount()) * FInputBufferNrSamples - 1;
}

int32_t TEDFCombiSamplesSignalSource::RecordCount() const {
    return EDFFile()->FileInfo().Nrdatarecords();
}

long double TEDFCombiSamplesSignalSource::RecordDuration() const {
    return EDFFile()->FileInfo().SampleRecduration();
}

// The onset of a record as the file's record list keeps it; NaN when it is not known.
long double TEDFCombiSamplesSignalSource::RecordOnset(int32_t ABlockIdx) const {
    auto* plus = dynamic_cast<TCustomEDFPlusFile*>(EDFFile());
    if (!plus || ABlockIdx < 0 || ABlockIdx >= RecordCount())
        return NAN;
    const TEDFPlusAnnotationDataBlock* block = plus->TAL().GetBlock(ABlockIdx);
    return block ? block->DataRecOnset() : NAN;
}

// Seconds from the first record to this one. In a continuous file the index is enough; otherwise
// onsets are subtracted, so onsets 0.25 and 30.25 give 30. An unknown onset carries through as
// NaN, which callers must test.
long double TEDFCombiSamplesSignalSource::RecordOffset(int32_t ABlockIdx) const {
    if (DataIsContinuous())
        return ABlockIdx * RecordDuration();
    return ABlockIdx > 0 ? RecordOnset(ABlockIdx) - RecordOnset(0) : 0.0L;
}

// Finds the record that holds the time, then the sample within it. As an interval start the result
// is the first sample that begins at or after the time; as an interval end it is the sample that
// contains the time or ends exactly there. With 100 samples in 1 s, 0.255 s gives 26 as start and
// 25 as end, and 0.25 s gives 25 and 24. A time that cannot be placed gives -1.
int64_t TEDFCombiSamplesSignalSource::DateTimeToSample(const IHPDateTime& ADateTime, bool AAtIntervalStart,
                                                       bool ADateTimeIsHalfSampleIntervalTime) const {
    HP_ASSERT(ADateTime, kDateTimeNotAssigned);
    const IHPDateTime start = EDFFile()->FileInfo().HPStartDateTime();
    HP_ASSERT(start, kDateTimeNotAssigned);
    const int64_t n = FInputBufferNrSamples;
    const long double r = RecordDuration();
    if (n <= 0 || !(r > 0))
        return -1;
    const long double s = r / n;
    long double t = ADateTime->SecDifference(start);
    // A time given at the middle of a sample is moved back to that sample's start, which undoes
    // the half interval that SampleNrToHPDateTime adds.
    if (ADateTimeIsHalfSampleIntervalTime)
        t -= s / 2;
    // The sample index in a record from the seconds since the record's start.
    auto indexIn = [&](long double ASeconds) {
        const long double u = ASeconds / r * n;
        if (AAtIntervalStart)
            return static_cast<int64_t>(std::ceil(u));
        const long double fraction = u - std::trunc(u);
        return static_cast<int64_t>(std::floor(u)) - (std::fabs(fraction) <= 1e-16L ? 1 : 0);
    };
    int64_t record = 0, index = 0;
    if (DataIsContinuous()) {
        record = static_cast<int64_t>(std::trunc(t / r));
        index = indexIn(t - record * r);
    } else {
        auto* plus = dynamic_cast<TCustomEDFPlusFile*>(EDFFile());
        const long double first = RecordOnset(0);
        if (!plus || std::isnan(first))
            return -1;
        // The first record's onset need not be zero, so t, counted from the file's start, is
        // shifted to the scale of the record list.
        t += first;
        record = plus->TAL().GetBlockByOnset(t);
        if (record >= 0) {
            const TEDFPlusAnnotationDataBlock* block = plus->TAL().GetBlock(static_cast<int32_t>(record));
            if (!block)
                return -1;
            const long double onset = block->DataRecOnset();
            // A time in a gap belongs to no sample: a start moves on to the first sample of the
            // next record, an end falls back to the last sample of this one.
            if (t >= onset + r && !block->Contains(t)) {
                // In the gap after the record.
                if (AAtIntervalStart) {
                    ++record;
                    index = 0;
                } else {
                    index = n - 1;
                }
            } else {
                index = indexIn(t - onset);
            }
        }
    }
    // Rounding can leave the record at either side. With n = 100, a start at u = 99.5 rounds up to
    // 100 and becomes sample 0 of the next record; an end at u = 0 gives -1 and becomes sample 99
    // of the previous one.
    if (index >= n) {
        ++record;
        index -= n;
    } else if (index < 0) {
        --record;
        index += n;
    }
    if (record < 0)
        return -1;
    // A time past the last record gives the last sample. The inner max keeps the upper bound from
    // dropping below 0, which std::clamp does not allow.
    return std::clamp<int64_t>(record * n + index, 0, std::max<int64_t>(MaxSampleNr(), 0));
}

int64_t TEDFCombiSamplesSignalSource::DateTimeToSample(TDateTime ADateTime, bool AAtIntervalStart,
                                                       bool AUseHalfSampleIntervalTime) const {
    return DateTimeToSample(NewHPDateTime(ADateTime), AAtIntervalStart, AUseHalfSampleIntervalTime);
}

// The inverse of DateTimeToSample. With 100 samples in 1 s, sample 250 is index 50 of record 2:
// its start is 2.50 s, its middle 2.505 s and its end 2.51 s. The half-interval flag has no effect
// when the end is asked for. Null stands for a sample outside the file or a record without a known
// onset.
IHPDateTime TEDFCombiSamplesSignalSource::SampleNrToHPDateTime(int64_t ASampleNr, bool AAtIntervalStart,
                                                               bool AAtHalfSampleInterval) const {
    if (ASampleNr < 0 || ASampleNr > MaxSampleNr() || FInputBufferNrSamples <= 0)
        return nullptr;
    const int32_t record = static_cast<int32_t>(ASampleNr / FInputBufferNrSamples);
    const int64_t index = ASampleNr - static_cast<int64_t>(record) * FInputBufferNrSamples;
    const long double offset = RecordOffset(record);
    if (std::isnan(offset))
        return nullptr;
    const long double s = RecordDuration() / FInputBufferNrSamples;
    const long double within = !AAtIntervalStart       ? s * (index + 1)
                               : AAtHalfSampleInterval ? s * (index + 0.5L)
                                                       : s * index;
    return CopyHPDateTime(EDFFile()->FileInfo().HPStartDateTime(), offset + within);
}

// Splits a running sample number into a record and an index within it; both become -1 when the
// number is out of range, and the two helpers below pass that on.
void TEDFCombiSamplesSignalSource::SampleNrToFilePos(int64_t ASampleNr, int32_t& ABlockIdx,
                                                     int32_t& ASampleIdx) const {
    if (ASampleNr < 0 || ASampleNr > MaxSampleNr() || FInputBufferNrSamples <= 0) {
        ABlockIdx = -1;
        ASampleIdx = -1;
        return;
    }
    ABlockIdx = static_cast<int32_t>(ASampleNr / FInputBufferNrSamples);
    ASampleIdx = static_cast<int32_t>(ASampleNr - static_cast<int64_t>(ABlockIdx) * FInputBufferNrSamples);
}

int32_t TEDFCombiSamplesSignalSource::SampleNrToBlockIdx(int64_t ASampleNr) const {
    int32_t block = 0, index = 0;
    SampleNrToFilePos(ASampleNr, block, index);
    return block;
}

int32_t TEDFCombiSamplesSignalSource::SampleNrToBufferIdx(int64_t ASampleNr) const {
    int32_t block = 0, index = 0;
    SampleNrToFilePos(ASampleNr, block, index);
    return index;
}

int64_t TEDFCombiSamplesSignalSource::FilePosToSampleNr(int32_t ABlockIdx, int32_t ABufferIdx) const {
    if (ABlockIdx < 0 || ABlockIdx >= RecordCount() || ABufferIdx < 0 || ABufferIdx >= FInputBufferNrSamples)
        return -1;
    return static_cast<int64_t>(ABlockIdx) * FInputBufferNrSamples + ABufferIdx;
}

// Adds this signal to the output instead of overwriting it, so that reads of several sources into
// one buffer form their sum or difference. The caller must therefore clear a buffer it reuses; an
// empty one is created with zeros.
void TEDFCombiSamplesSignalSource::ReadFileData(int32_t AStartIdx, int32_t ACount, bool ACalibrated,
                                                std::vector<double>& AOutBuffer,
                                                const int16_t* ARecord) const {
    if (AOutBuffer.empty())
        AOutBuffer.assign(static_cast<size_t>(std::max(ACount, 0)), 0.0);
    const std::vector<int16_t>& buffer = EDFFile()->DataBuffer();
    const size_t first = static_cast<size_t>(InputBufferOffset()) + static_cast<size_t>(AStartIdx);
    // The bounds are those of the file's own buffer even when ARecord is given, so ARecord must
    // hold a whole record in the same layout.
    HP_ASSERT(AStartIdx >= 0 && ACount >= 0 && first + static_cast<size_t>(ACount) <= buffer.size() &&
                  static_cast<size_t>(ACount) <= AOutBuffer.size(),
              "BufferIdx out of range");
    const int16_t* digital = (ARecord ? ARecord : buffer.data()) + first;
    const double sign = Operator() == opAdd ? 1.0 : -1.0;
    // This is Gain * ((d - DigitalMin) / ratio + PhysicalMin) multiplied out, which leaves one
    // multiplication and one addition per sample. Ratio 10, minima 0 and -100 and gain 2 give
    // scale 0.2 and offset -200, so digital 500 becomes -100.
    const double scale = FGain / FDigiPhysiRatio,
                 offset = FGain * (FPhysicalMin - FDigitalMin / FDigiPhysiRatio);
    double* out = AOutBuffer.data();
    if (!FIsLogFloatSignal) {
        if (ACalibrated)
            for (int32_t i = 0; i < ACount; ++i)
                out[i] += sign * (digital[i] * scale + offset);
        else
            for (int32_t i = 0; i < ACount; ++i)
                out[i] += sign * digital[i];
        return;
    }
    for (int32_t i = 0; i < ACount; ++i) {
        double x = digital[i];
        x = x > 0 ? FLF_Ymin * std::exp(FLF_a * x) : x < 0 ? -FLF_Ymin * std::exp(-FLF_a * x) : 0.0;
        if (ACalibrated)
            x = FGain * ((x - FDigitalMin) / FDigiPhysiRatio + FPhysicalMin);
        out[i] += sign * x;
    }
}

// Walks from the start's record towards the end's record while the onsets adjoin. The result is
// AEnd when no gap comes first, else the end of the last sample before the gap, and null when
// either time cannot be placed.
IHPDateTime TEDFCombiSamplesSignalSource::ContiguousEnd(const IHPDateTime& AStart, const IHPDateTime& AEnd,
                                                        bool AHalfSample) const {
    if (DataIsContinuous())
        return CopyHPDateTime(AEnd);
    const int32_t first = SampleNrToBlockIdx(DateTimeToSample(AStart, true, AHalfSample));
    const int32_t last = SampleNrToBlockIdx(DateTimeToSample(AEnd, false, AHalfSample));
    const long double r = RecordDuration();
    if (first < 0 || last < 0 || !(r > 0))
        return nullptr;
    int32_t record = first;
    while (record < last && RecordFollows(RecordOnset(record + 1), RecordOnset(record), r, 5))
        ++record;
    if (record < last)
        return SampleNrToHPDateTime(
            static_cast<int64_t>(record) * FInputBufferNrSamples + FInputBufferNrSamples - 1, false, false);
    return CopyHPDateTime(AEnd);
}

TEDFCombiAnnotationSignalSource::TEDFCombiAnnotationSignalSource(TCustomBaseEDFFile* AEDFFile,
                                                                 edfcombiOperator AOperator,
                                                                 int32_t ASignalNr)
    : TCustomEDFCombinationSignalSource(AEDFFile, AOperator, ASignalNr, stAnnotation) {
    if (!dynamic_cast<TCustomEDFPlusFile*>(AEDFFile))
        throw TEDFSignalCombiException("Source file is not an EDF+ file");
    if (!IsAnnotationSignal(AEDFFile, ASignalNr))
        throw TEDFSignalCombiException("Signal is not an annotation signal");
    // Annotations can be merged but have no negative, so subtraction is refused.
    if (AOperator != opAdd)
        throw TEDFSignalCombiException("Invalid operator");
    UpdateSignalInfo();
}

// FTALSignalNr is the position among the annotation signals, not the signal number: with
// annotation signals 3 and 7, signal 7 gives 1. It stays -1 when the signal is not in that list.
void TEDFCombiAnnotationSignalSource::UpdateSignalInfo() {
    TCustomEDFCombinationSignalSource::UpdateSignalInfo();
    FTALSignalNr = -1;
    if (const auto* plus = dynamic_cast<const TCustomEDFPlusFile*>(EDFFile())) {
        const auto& numbers = plus->AnnotationSignalNrs();
        const auto found = std::find(numbers.begin(), numbers.end(), SignalNr());
        if (found != numbers.end())
            FTALSignalNr = static_cast<int32_t>(found - numbers.begin());
    }
}

} // namespace hypnova
