/*
 * Adds and subtracts sample signals from a list of EDF files, and gathers the annotations of EDF+
 * files in one list ordered by time. A combination text becomes a signed count for each file and
 * signal, and the counts become source objects that convert between moments, sample numbers and
 * record positions. For a requested period a sample signal works window by window, a window being
 * a stretch without gaps, and states which record of each file it needs. The array loads the
 * earliest record requested from each file and hands it to its signals, which add their sources,
 * filter the sum and move their requests on. When a new window begins a flag goes up, and the
 * caller has to lower it before reading further.
 */
#include "signal/SignalCombination.h"

#include <algorithm>
#include <cmath>

#include "common/Format.h"
#include "common/RealMath.h"
#include "common/StrUtils.h"
#include "edf/EDFFile.h"
#include "edf/EDFplus.h"
#include "edf/TimeGrid.h"

namespace hypnova {

namespace {

constexpr const char* kSignalOutOfRange = "Signal number is out of range";
constexpr const char* kDateTimeNotAssigned = "DateTime not assigned";
constexpr const char* kSetCombinationFirst = "Set Combination string first";
constexpr const char* kNotHandled = "Proceeded to next datablock not handled";
// Far beyond what an EDF header can hold (four digits of signals): a text cannot make the parse allocate
// without bound.
constexpr int32_t kMaxSignalIndex = 9999;
constexpr int32_t kMaxFileIndex = 65535;

// An annotation signal exists only in an EDF+ file, so for another file, or for null, the cast
// fails and the answer is false.
bool IsAnnotationSignal(TCustomBaseEDFFile* AFile, int32_t ASignal) {
    const auto* plus = dynamic_cast<const TCustomEDFPlusFile*>(AFile);
    if (!plus)
        return false;
    const auto& numbers = plus->AnnotationSignalNrs();
    return std::find(numbers.begin(), numbers.end(), ASignal) != numbers.end();
}

// Equal moments are not earlier in either direction. A is dereferenced, so callers test or assert
// their times before they come here.
bool Earlier(const IHPDateTime& A, const IHPDateTime& B) {
    return A->Compare(B, opLess);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Combination strings

bool ParseCombinationStr(const std::string& AText, TCustomEDFFilesList* AFiles,
                         TCombinationMultiplicities& AOut) {
    // Turns "0:(1-2);1:(3)" into +1 for signal 1 and -1 for signal 2 of file 0, and +1 for signal
    // 3 of file 1. With a file list the table has the size of the files, and an index outside it
    // is refused. Without one the syntax alone is checked and the table grows with the text. When
    // the answer is false, AOut may be partly filled and must not be used.
    AOut.clear();
    if (AFiles) {
        AOut.resize(static_cast<size_t>(AFiles->Count()));
        // A file without file info gets an empty row, so a term that names one of its signals
        // fails the range check below.
        for (int32_t f = 0; f < AFiles->Count(); ++f)
            AOut[static_cast<size_t>(f)].assign(
                static_cast<size_t>(AFiles->Files(f)->HasFileInfo() ? AFiles->Files(f)->SignalCount() : 0),
                0);
    }
    size_t from = 0;
    while (true) {
        const size_t semicolon = AText.find(';', from);
        const std::string part =
            Trim(AText.substr(from, semicolon == std::string::npos ? std::string::npos : semicolon - from));
        // An empty part has no colon; that is how an empty text, or one that ends in ';', is
        // refused.
        const size_t colon = part.find(':');
        if (colon == std::string::npos)
            return false;
        int32_t file = 0;
        if (!TryStrToInt(Trim(part.substr(0, colon)), file) || file < 0 || file > kMaxFileIndex)
            return false;
        if (AFiles && file >= AFiles->Count())
            return false;
        if (!AFiles && static_cast<size_t>(file) >= AOut.size())
            AOut.resize(static_cast<size_t>(file) + 1);
        std::vector<int32_t>& signals = AOut[static_cast<size_t>(file)];
        const std::string terms = part.substr(colon + 1);
        if (terms.size() < 2 || terms.front() != '(' || terms.back() != ')')
            return false;
        char sign = '+';
        std::string pending;
        // Books the number collected so far under the sign in force, at the next operator or at
        // the closing bracket. Repeated signals add up: (1+1) counts 2, and (1-1) counts 0 and
        // gives no source.
        auto apply = [&]() {
            int32_t signal = 0;
            if (!TryStrToInt(pending, signal) || signal < 0 || signal > kMaxSignalIndex)
                return false;
            if (AFiles && signal >= static_cast<int32_t>(signals.size()))
                return false;
            if (!AFiles && static_cast<size_t>(signal) >= signals.size())
                signals.resize(static_cast<size_t>(signal) + 1, 0);
            signals[static_cast<size_t>(signal)] += sign == '+' ? 1 : -1;
            pending.clear();
            return true;
        };
        for (size_t i = 1; i + 1 < terms.size(); ++i) {
            const char c = terms[i];
            if (c >= '0' && c <= '9') {
                pending += c;
            } else if (c == '+' || c == '-') {
                // After a number, an operator closes it and sets the sign of the next. Without a
                // number before it, '-' turns the sign round and '+' changes nothing, so "1--2"
                // adds signal 2 and "-+2" subtracts it.
                if (!pending.empty()) {
                    if (!apply())
                        return false;
                    sign = c;
                } else if (c == '-') {
                    sign = sign == '+' ? '-' : '+';
                }
            } else {
                // Blanks between the brackets are refused too; they are trimmed only around a part
                // and its file number.
                return false;
            }
        }
        if (!pending.empty() && !apply())
            return false;
        if (semicolon == std::string::npos)
            break;
        from = semicolon + 1;
    }
    if (!AFiles)
        return true;
    // One kind for all, annotation signals only added, and something to read.
    TEDFSignalType kind = stUnknown;
    for (size_t f = 0; f < AOut.size(); ++f)
        for (size_t s = 0; s < AOut[f].size(); ++s) {
            // Cancelled signals are passed over, so a text such as "0:(1-1)" leaves the kind
            // unknown and is refused at the end.
            if (AOut[f][s] == 0)
                continue;
            const bool annotation =
                IsAnnotationSignal(AFiles->Files(static_cast<int32_t>(f)), static_cast<int32_t>(s));
            const TEDFSignalType signalKind = annotation ? stAnnotation : stSamples;
            if ((kind != stUnknown && kind != signalKind) || (annotation && AOut[f][s] < 0))
                return false;
            kind = signalKind;
        }
    return kind != stUnknown;
}

// A successful parse with a file list has established that the signals with a count other than 0
// are of one kind, so the first one found decides. Without a list, or for a text that does not
// parse, the kind is stUnknown.
TEDFSignalType CombinationSignalType(const std::string& AText, TCustomEDFFilesList* AFiles) {
    TCombinationMultiplicities multiplicities;
    if (!AFiles || !ParseCombinationStr(AText, AFiles, multiplicities))
        return stUnknown;
    for (size_t f = 0; f < multiplicities.size(); ++f)
        for (size_t s = 0; s < multiplicities[f].size(); ++s)
            if (multiplicities[f][s] != 0)
                return IsAnnotationSignal(AFiles->Files(static_cast<int32_t>(f)), static_cast<int32_t>(s))
                           ? stAnnotation
                           : stSamples;
    return stUnknown;
}

// ---------------------------------------------------------------------------------------------------------
// Sources

TCustomEDFCombinationSignalSource::TCustomEDFCombinationSignalSource(TCustomBaseEDFFile* AEDFFile,
                                                                     edfcombiOperator AOperator,
                                                                     int32_t ASignalNr, TEDFSignalType AType)
    : FEDFFile(AEDFFile), FOperator(AOperator), FSignalNr(ASignalNr), FSignalType(AType) {
    // The header values are not read here: a call to UpdateSignalInfo from this constructor would
    // run this class's version, so the derived constructors make that call themselves.
    HP_ASSERT(AEDFFile && AEDFFile->HasFileInfo(), "No open EDFFile specified");
    HP_ASSERT(ASignalNr >= 0 && ASignalNr < AEDFFile->SignalCount(), kSignalOutOfRange);
}

// The cached header values belong to the old signal and have to be read again.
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

// Keeps the header values that conversion and reading need for each sample. They are a snapshot: a
// change in the file's header is not seen until this runs again.
void TEDFCombiSamplesSignalSource::UpdateSignalInfo() {
    TCustomEDFCombinationSignalSource::UpdateSignalInfo();
    const TCustomEDFSignalInfo& info = SignalInfo();
    FDigitalMax = info.DigiMax();
    FDigitalMin = info.DigiMin();
    FPhysicalDim = info.PhysiDim();
    FPhysicalMax = info.PhysiMax();
    FPhysicalMin = info.PhysiMin();
    const long double duration = EDFFile()->FileInfo().SampleRecduration();
    FSampleFrequency = duration > 0 ? info.NrSamples() / duration : 0.0L;
    FIsCalibrated = info.Calibrated();
    if (FIsCalibrated) {
        // The ratio is in digital steps per physical unit. A digital range of -2048 .. 2047 for
        // -204.8 .. 204.7 gives 4095 / 409.5 = 10, and the full range then reaches (32767 + 2048)
        // / 10 - 204.8 = 3276.7.
        FDigiPhysiRatio = (static_cast<double>(FDigitalMax) - FDigitalMin) / (FPhysicalMax - FPhysicalMin);
        FFullRangePhysicalMax = (32767.0 - FDigitalMin) / FDigiPhysiRatio + FPhysicalMin;
        FFullRangePhysicalMin = (-32767.0 - FDigitalMin) / FDigiPhysiRatio + FPhysicalMin;
    } else {
        // Without calibration there is no ratio; NaN would spread through a calibrated result, so
        // such a source has to be read with ACalibrated false.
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

// The last valid sample number: 10 records of 256 samples give 2559, and no records give -1. The
// cast comes before the multiplication so that a long recording does not overflow 32 bits.
int64_t TEDFCombiSamplesSignalSource::MaxSampleNr() const {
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
    // Only an EDF+ file has a record list, so for other files and for a record out of range the
    // onset is unknown.
    auto* plus = dynamic_cast<TCustomEDFPlusFile*>(EDFFile());
    if (!plus || ABlockIdx < 0 || ABlockIdx >= RecordCount())
        return NAN;
    const TEDFPlusAnnotationDataBlock* block = plus->TAL().GetBlock(ABlockIdx);
    return block ? block->DataRecOnset() : NAN;
}

// Seconds from the start of record 0 to the start of this one. Continuous records lie end to end,
// so their number is enough; otherwise the onsets count, and an unknown onset makes the result
// NaN, which callers have to allow for.
long double TEDFCombiSamplesSignalSource::RecordOffset(int32_t ABlockIdx) const {
    if (DataIsContinuous())
        return ABlockIdx * RecordDuration();
    return ABlockIdx > 0 ? RecordOnset(ABlockIdx) - RecordOnset(0) : 0.0L;
}

// Finds the sample for a moment. As a start it is the first sample that begins at or after the
// moment, as an end the last one that begins before it, so adjoining periods share no sample: at
// 100 samples per 1 s record, 0.25 s gives 25 as a start and 24 as an end. A moment before the
// recording gives -1 unless rounding up reaches sample 0; one after it gives the last sample.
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
    // This keeps moments on a sample boundary away from the edge of rounding: 0.25 s becomes 24.5
    // samples and rounds up to 25, and 0.50 s as an end becomes 49.5 and rounds down to 49.
    if (ADateTimeIsHalfSampleIntervalTime)
        t -= s / 2;
    // The sample index in a record from the seconds since the record's start.
    auto indexIn = [&](long double ASeconds) {
        const long double u = ASeconds / r * n;
        if (AAtIntervalStart)
            return static_cast<int64_t>(std::ceil(u));
        // A whole number here is the beginning of a sample, which an end does not include, so the
        // index goes back by one.
        const long double fraction = u - std::trunc(u);
        return static_cast<int64_t>(std::floor(u)) - (std::fabs(fraction) <= 1e-16L ? 1 : 0);
    };
    int64_t record = 0, index = 0;
    if (DataIsContinuous()) {
        // Just before the start of the file, trunc still gives record 0. The index is then
        // negative, and the correction below moves it to record -1, which is reported as -1.
        record = static_cast<int64_t>(std::trunc(t / r));
        index = indexIn(t - record * r);
    } else {
        auto* plus = dynamic_cast<TCustomEDFPlusFile*>(EDFFile());
        const long double first = RecordOnset(0);
        if (!plus || std::isnan(first))
            return -1;
        // The record list counts onsets on its own scale, while t counts from the start of record
        // 0. Adding the first onset brings t to that scale; RecordOffset subtracts it on the way
        // back.
        t += first;
        record = plus->TAL().GetBlockByOnset(t);
        if (record >= 0) {
            const TEDFPlusAnnotationDataBlock* block = plus->TAL().GetBlock(static_cast<int32_t>(record));
            if (!block)
                return -1;
            const long double onset = block->DataRecOnset();
            // A start in a gap moves forward to the next record and an end moves back to the last
            // sample before it, so the period shrinks to what was recorded.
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
    // Rounding can step over a record's edge. At 100 samples per 1 s record, 0.995 s as a start
    // gives index 100, which is sample 0 of record 1; 1.0 s as an end gives index -1 of record 1,
    // which is sample 99 of record 0.
    if (index >= n) {
        ++record;
        index -= n;
    } else if (index < 0) {
        --record;
        index += n;
    }
    if (record < 0)
        return -1;
    // A start in a gap after the last record, or a moment past the end, would point beyond the
    // data and is held at the last sample.
    return std::clamp<int64_t>(record * n + index, 0, std::max<int64_t>(MaxSampleNr(), 0));
}

int64_t TEDFCombiSamplesSignalSource::DateTimeToSample(TDateTime ADateTime, bool AAtIntervalStart,
                                                       bool AUseHalfSampleIntervalTime) const {
    return DateTimeToSample(NewHPDateTime(ADateTime), AAtIntervalStart, AUseHalfSampleIntervalTime);
}

// The reverse of DateTimeToSample. At 100 samples per 1 s record, sample 250 is index 50 of record
// 2: its start is 2.50 s, its middle 2.505 s and its end 2.51 s. AAtHalfSampleInterval has an
// effect only together with AAtIntervalStart. A sample out of range, or a record without a known
// onset, gives null.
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

// Splits a sample number into a record and an index in it: with 256 samples per record, sample
// 1000 is index 232 of record 3. Out of range gives -1 for both, and the two functions below pass
// that on.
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

// The reverse of SampleNrToFilePos. GetNextReadWindow relies on the -1 for the record after the
// last to notice the end of the file.
int64_t TEDFCombiSamplesSignalSource::FilePosToSampleNr(int32_t ABlockIdx, int32_t ABufferIdx) const {
    if (ABlockIdx < 0 || ABlockIdx >= RecordCount() || ABufferIdx < 0 || ABufferIdx >= FInputBufferNrSamples)
        return -1;
    return static_cast<int64_t>(ABlockIdx) * FInputBufferNrSamples + ABufferIdx;
}

// Adds this source to what AOutBuffer already holds, so the caller passes one zeroed buffer to its
// sources in turn. Samples come from ARecord when it is given, else from the record in the file's
// own buffer.
void TEDFCombiSamplesSignalSource::ReadFileData(int32_t AStartIdx, int32_t ACount, bool ACalibrated,
                                                std::vector<double>& AOutBuffer,
                                                const int16_t* ARecord) const {
    if (AOutBuffer.empty())
        AOutBuffer.assign(static_cast<size_t>(std::max(ACount, 0)), 0.0);
    const std::vector<int16_t>& buffer = EDFFile()->DataBuffer();
    const size_t first = static_cast<size_t>(InputBufferOffset()) + static_cast<size_t>(AStartIdx);
    // The bounds are those of the file's buffer even when ARecord is used, so a record passed in
    // must have the same size and layout.
    HP_ASSERT(AStartIdx >= 0 && ACount >= 0 && first + static_cast<size_t>(ACount) <= buffer.size() &&
                  static_cast<size_t>(ACount) <= AOutBuffer.size(),
              "BufferIdx out of range");
    const int16_t* digital = (ARecord ? ARecord : buffer.data()) + first;
    const double sign = Operator() == opAdd ? 1.0 : -1.0;
    // Physical value = digital * scale + offset, worked out once for the block. With ratio 10,
    // digital minimum -2048, physical minimum -204.8 and gain 1, the offset is 0 and digital 100
    // becomes 10. For an uncalibrated source both are NaN and must stay unused.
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
        // The stored integer is a logarithm with a sign: the size grows with exp(FLF_a * |x|), the
        // sign is kept, and 0 stays exactly 0. Calibration comes after this step, because it
        // applies to the decoded value.
        x = x > 0 ? FLF_Ymin * std::exp(FLF_a * x) : x < 0 ? -FLF_Ymin * std::exp(-FLF_a * x) : 0.0;
        if (ACalibrated)
            x = FGain * ((x - FDigitalMin) / FDigiPhysiRatio + FPhysicalMin);
        out[i] += sign * x;
    }
}

// Walks from the record of AStart towards that of AEnd for as long as the next record follows
// directly. If it meets a gap first, the answer is the end of the last sample before the gap, else
// AEnd itself. Null means that one of the two moments has no record.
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

// The base constructor has already asserted an open file and a valid index. Only adding makes
// sense for annotations, so subtraction is refused here, as the parser does for a combination
// text.
TEDFCombiAnnotationSignalSource::TEDFCombiAnnotationSignalSource(TCustomBaseEDFFile* AEDFFile,
                                                                 edfcombiOperator AOperator,
                                                                 int32_t ASignalNr)
    : TCustomEDFCombinationSignalSource(AEDFFile, AOperator, ASignalNr, stAnnotation) {
    if (!dynamic_cast<TCustomEDFPlusFile*>(AEDFFile))
        throw TEDFSignalCombiException("Source file is not an EDF+ file");
    if (!IsAnnotationSignal(AEDFFile, ASignalNr))
        throw TEDFSignalCombiException("Signal is not an annotation signal");
    if (AOperator != opAdd)
        throw TEDFSignalCombiException("Invalid operator");
    UpdateSignalInfo();
}

void TEDFCombiAnnotationSignalSource::UpdateSignalInfo() {
    TCustomEDFCombinationSignalSource::UpdateSignalInfo();
    // The position among the file's annotation signals, not the signal number: with annotation
    // signals 3 and 7, signal 7 has position 1. Reading compares this with AnnotationSignalNr of
    // an annotation.
    FTALSignalNr = -1;
    if (const auto* plus = dynamic_cast<const TCustomEDFPlusFile*>(EDFFile())) {
        const auto& numbers = plus->AnnotationSignalNrs();
        const auto found = std::find(numbers.begin(), numbers.end(), SignalNr());
        if (found != numbers.end())
            FTALSignalNr = static_cast<int32_t>(found - numbers.begin());
    }
}

// ---------------------------------------------------------------------------------------------------------
// TCustomEDFCombiSignal

TCustomEDFCombiSignal::TCustomEDFCombiSignal(TEDFSignalType AType) : FSignalType(AType) {}

TCustomEDFCombiSignal::~TCustomEDFCombiSignal() = default;

// The list has to be set first, because the text refers to files by their index in it. An equal
// text returns early and rebuilds nothing.
void TCustomEDFCombiSignal::SetCombinationStr(const std::string& AValue) {
    HP_ASSERT(FEDFFilesList, "Set EDFFilesList before setting combination");
    if (AValue == FCombinationStr)
        return;
    FCombinationStr = AValue;
    UpdateSourceSignals();
}

// What the text means depends on the kind of signal: sample signals build their filter chain from
// it, annotation signals use it as a regular expression when they read.
void TCustomEDFCombiSignal::SetFilterStr(const std::string& AValue) {
    if (AValue == FFilterStr)
        return;
    FFilterStr = AValue;
    UpdateFilters();
}

void TCustomEDFCombiSignal::SetEDFFilesList(TCustomEDFFilesList* AValue) {
    if (AValue == FEDFFilesList)
        return;
    // The sources refer to files of the old list, so they go together with the text that named
    // them. The filter text stays; a sample signal makes its filters from it again when the next
    // combination is set.
    FEDFFilesList = AValue;
    FCombinationStr.clear();
    FSourceSignalsList.clear();
    FSrcSignalArray.clear();
    FScreenLabel.clear();
    FFilters.clear();
}

// An index out of range gives null here, unlike the array's Signal, which asserts.
TCustomEDFCombinationSignalSource* TCustomEDFCombiSignal::SourceSignal(int32_t AIndex) const {
    return AIndex >= 0 && AIndex < Count() ? FSourceSignalsList[static_cast<size_t>(AIndex)].get() : nullptr;
}

TCustomFilter* TCustomEDFCombiSignal::Filter(int32_t AIndex) const {
    return AIndex >= 0 && AIndex < FilterCount() ? FFilters[static_cast<size_t>(AIndex)].get() : nullptr;
}

// The first source speaks for the others, since a sample signal refuses to mix continuous and
// other data. Without sources the answer is true.
bool TCustomEDFCombiSignal::DataIsContinuous() const {
    return FSourceSignalsList.empty() || FSourceSignalsList.front()->DataIsContinuous();
}

// The latest start among the files. Together with FilesEnd, which takes the earliest end, it
// bounds the time in which every source has data: for 22:00 - 06:00 and 22:10 - 06:30 that is
// 22:10 - 06:00.
IHPDateTime TCustomEDFCombiSignal::FilesStart() const {
    IHPDateTime start;
    for (const auto& source : FSourceSignalsList) {
        const IHPDateTime stamp = source->EDFFile()->FileInfo().HPStartDateTime();
        HP_ASSERT(stamp, kDateTimeNotAssigned);
        if (!start || Earlier(start, stamp))
            start = stamp;
    }
    return CopyHPDateTime(start);
}

IHPDateTime TCustomEDFCombiSignal::FilesEnd() const {
    IHPDateTime end;
    for (const auto& source : FSourceSignalsList) {
        const TCustomEDFFileInfo& info = source->EDFFile()->FileInfo();
        const auto* plus = dynamic_cast<const TEDFPlusFileInfo*>(&info);
        // An EDF+ file gives the end of its samples instead of its general end. A file without a
        // known end is passed over and does not limit the result.
        const IHPDateTime stamp = plus ? plus->HPEndDateTimeSamples() : info.HPEndDateTime();
        if (stamp && (!end || Earlier(stamp, end)))
            end = stamp;
    }
    return CopyHPDateTime(end);
}

// Each filter is followed by a blank; the last one is trimmed off.
std::string TCustomEDFCombiSignal::EDFFilterStr() const {
    std::string text;
    for (const auto& filter : FFilters)
        text += filter->EDFFilterStr() + " ";
    return Trim(text);
}

// An unset window means that no window has been read yet, and GetNextReadWindow then starts at the
// beginning of the period.
void TCustomEDFCombiSignal::ClearReadWindow() {
    FReadStartDateTime = nullptr;
    FReadEndDateTime = nullptr;
}

void TCustomEDFCombiSignal::SetReadWindow(const IHPDateTime& AStart, const IHPDateTime& AEnd) {
    FReadStartDateTime = CopyHPDateTime(AStart);
    FReadEndDateTime = CopyHPDateTime(AEnd);
}

void TCustomEDFCombiSignal::InitializeReadSignalData(TDateTime ATstart, TDateTime ATend) {
    InitializeReadSignalData(NewHPDateTime(ATstart), NewHPDateTime(ATend));
}

// After this the next sample read primes each filter, which avoids a jump from zero at the start
// of a signal.
void TCustomEDFCombiSignal::ResetFilters() {
    for (const auto& filter : FFilters)
        filter->Reset(true);
}

// Each filter holds one saved state, so saving again replaces the earlier one. Reading does this
// by itself in the middle of a block when a save moment has been set up.
void TCustomEDFCombiSignal::SaveFilterState() {
    for (const auto& filter : FFilters)
        filter->SaveState();
}

void TCustomEDFCombiSignal::RestoreFilterState() {
    for (const auto& filter : FFilters)
        filter->RestoreState();
}

void TCustomEDFCombiSignal::ClearSavedFilterState() {
    for (const auto& filter : FFilters)
        filter->ClearSavedState();
}

bool TCustomEDFCombiSignal::UsesFile(const TCustomBaseEDFFile* AEDFFile) const {
    return std::any_of(FSourceSignalsList.begin(), FSourceSignalsList.end(),
                       [&](const auto& source) { return source->EDFFile() == AEDFFile; });
}

// Rebuilds the sources, the label and the transducer from the text. A text that does not parse
// leaves the signal without sources. AddSourceSignal decides which kind of source is made and may
// refuse one by an exception.
void TCustomEDFCombiSignal::UpdateSourceSignals() {
    FSourceSignalsList.clear();
    FScreenLabel.clear();
    FSrcSignalArray.clear();
    TCombinationMultiplicities multiplicities;
    if (!ParseCombinationStr(FCombinationStr, FEDFFilesList, multiplicities))
        return;
    // Taken before the loop below, which counts the multiplicities down to 0. Counts of 2 and -1
    // give two added sources and then one subtracted source.
    FSrcSignalArray = multiplicities;
    // Sources in file and signal order, one per unit of multiplicity.
    for (size_t f = 0; f < multiplicities.size(); ++f)
        for (size_t s = 0; s < multiplicities[f].size(); ++s)
            for (int32_t& m = multiplicities[f][s]; m != 0; m += m < 0 ? 1 : -1)
                AddSourceSignal(static_cast<int32_t>(f), static_cast<int32_t>(s), m < 0 ? opSubtract : opAdd);
    std::string label;
    // A single added signal keeps its plain label; a combination shows the sign of each part, as
    // in "+(A)-(B)".
    if (FSourceSignalsList.size() == 1) {
        const auto& source = *FSourceSignalsList.front();
        label = source.Operator() == opSubtract ? Format("-(%s)", {source.SignalInfo().SignalLabel()})
                                                : source.SignalInfo().SignalLabel();
    } else {
        for (const auto& source : FSourceSignalsList)
            label += std::string(source->Operator() == opAdd ? "+(" : "-(") +
                     source->SignalInfo().SignalLabel() + ")";
    }
    FScreenLabel = NormalizeSignalLabel(label);
    std::string transducer;
    for (const auto& source : FSourceSignalsList)
        if (transducer.empty())
            transducer = source->SignalInfo().TransducerType();
        else if (transducer != source->SignalInfo().TransducerType())
            transducer = "";
    FTransducerType = transducer;
}

// Filters belong to sample signals, whose override builds them after this call. Here the old ones
// are just dropped.
void TCustomEDFCombiSignal::UpdateFilters() {
    FFilters.clear();
}

// ---------------------------------------------------------------------------------------------------------
// Samples

TCustomEDFSamplesCombiSignal::TCustomEDFSamplesCombiSignal() : TCustomEDFCombiSignal(stSamples) {}

// Safe as a static_cast as long as AddSourceSignal below is the one place that fills the list for
// this class.
TEDFCombiSamplesSignalSource* TCustomEDFSamplesCombiSignal::SamplesSourceSignal(int32_t AIndex) const {
    return static_cast<TEDFCombiSamplesSignalSource*>(SourceSignal(AIndex));
}

void TCustomEDFSamplesCombiSignal::SetForceReadDataUncalibrated(bool AValue) {
    FForceReadDataUncalibrated = AValue;
}

// The first source sets the continuity and the sample frequency that the others must match, since
// samples are later added by position without resampling. The comparison of frequencies allows for
// rounding, because each one is a quotient of samples and record duration. Checks come before
// push_back, so a refused source does not enter the list.
void TCustomEDFSamplesCombiSignal::AddSourceSignal(int32_t AFileIdx, int32_t ASignalIdx,
                                                   edfcombiOperator AOperator) {
    TCustomBaseEDFFile* file = EDFFilesList()->Files(AFileIdx);
    if (ASignalIdx < 0 || ASignalIdx >= file->SignalCount())
        throw TEDFSignalCombiException(kSignalOutOfRange);
    auto source = std::make_unique<TEDFCombiSamplesSignalSource>(file, AOperator, ASignalIdx);
    const bool first = Sources().empty();
    if (!first && source->DataIsContinuous() != Sources().front()->DataIsContinuous())
        throw TEDFSignalCombiException("Trying to combine continuous and non-continuous signals");
    if (first)
        FSampleFrequency = source->SampleFrequency();
    else if (!SameValueTolerant(source->SampleFrequency(), FSampleFrequency))
        throw TEDFSignalCombiException("Not the same samplefrequency");
    // Calibration holds for the whole sum or not at all: adding physical values of one source to
    // raw values of another would have no unit.
    FCalibrated = (first || FCalibrated) && source->IsCalibrated();
    if (FCalibrated) {
        if (first) {
            FPhysiDim = source->PhysicalDim();
        } else {
            if (BaseUnit(source->PhysicalDim()) != BaseUnit(FPhysiDim))
                throw TEDFSignalCombiException("Cannot combine signals of different base dimension (like V)");
            // Taking the smallest unit keeps the gains at 1 or above: for V, mV and uV the sum is
            // in uV, with gains 1000000, 1000 and 1.
            if (PrefixFactor(UnitPrefix(source->PhysicalDim())) < PrefixFactor(UnitPrefix(FPhysiDim)))
                FPhysiDim = source->PhysicalDim();
        }
    }
    Sources().push_back(std::move(source));
}

// AddSourceSignal sets these three fields during the base call, so they must be cleared before it
// and not after. Gains and filters follow, because both depend on the complete list of sources.
void TCustomEDFSamplesCombiSignal::UpdateSourceSignals() {
    FCalibrated = false;
    FPhysiDim.clear();
    FSampleFrequency = 0;
    TCustomEDFCombiSignal::UpdateSourceSignals();
    UpdateCalibration();
    if (!FilterStr().empty())
        UpdateFilters();
}

// Each source's gain brings its unit to the combined one; the combined range adds the sources' ranges.
void TCustomEDFSamplesCombiSignal::UpdateCalibration() {
    const double combined = PrefixFactor(UnitPrefix(FPhysiDim));
    FPhysiMax = FPhysiMin = FFullRangePhysiMax = FFullRangePhysiMin = 0;
    for (int32_t i = 0; i < Count(); ++i) {
        TEDFCombiSamplesSignalSource& source = Source(i);
        // The gain goes into the source and is applied when it is read. Because the combined unit
        // may have changed with the last source added, the gains of the earlier ones cannot be set
        // any sooner. Uncalibrated sources get a gain of 1.
        source.SetGain(FCalibrated ? PrefixFactor(UnitPrefix(source.PhysicalDim())) / combined : 1.0);
        const double g = source.Gain();
        const bool add = source.Operator() == opAdd;
        // Subtraction swaps the ends: the largest sum is reached where the subtracted signal is
        // smallest. For 0 .. 10 minus 2 .. 5 the range is -5 .. 8.
        FPhysiMax += add ? g * source.PhysicalMax() : -g * source.PhysicalMin();
        FPhysiMin += add ? g * source.PhysicalMin() : -g * source.PhysicalMax();
        FFullRangePhysiMax += add ? g * source.FullRangePhysicalMax() : -g * source.FullRangePhysicalMin();
        FFullRangePhysiMin += add ? g * source.FullRangePhysicalMin() : -g * source.FullRangePhysicalMax();
    }
}

// Rebuilds the chain from the text, so settings or states changed on the old filter objects are
// lost. A piece that names no known filter raises an exception. With no sources the method stops
// early, since a filter needs their sample frequency.
void TCustomEDFSamplesCombiSignal::UpdateFilters() {
    TCustomEDFCombiSignal::UpdateFilters();
    FFiltersOutputPhysicalDimension = PhysiDim();
    if (Sources().empty())
        return;
    const std::string text = FilterStr();
    for (size_t from = 0; from < text.size();) {
        const size_t blank = text.find(' ', from);
        const std::string piece =
            text.substr(from, blank == std::string::npos ? std::string::npos : blank - from);
        from = blank == std::string::npos ? text.size() : blank + 1;
        if (piece.empty())
            continue;
        std::unique_ptr<TCustomFilter> filter = CreateFilterFromStr(piece);
        if (!filter)
            throw TEDFSignalCombiException(Format("Invalid filter string: \"%s\"", {piece}));
        // The block of samples is a double array filtered in place, so input and output type have
        // to be the same.
        filter->SetDataInType(FilterDataType::fdDouble);
        filter->SetDataOutType(FilterDataType::fdDouble);
        filter->SetSampleFrequency(static_cast<double>(FSampleFrequency));
        Filters().push_back(std::move(filter));
    }
    std::string dimension = PhysiDim();
    for (const auto& filter : Filters()) {
        // Runs over the finished chain in order: the first filter gets the unit of the sum and
        // each later one the output unit of its predecessor. What comes out of the last is the
        // unit of the filtered signal.
        filter->Reset(true);
        filter->SetInputSignalPhysicalDimension(dimension);
        dimension = filter->OutputSignalPhysicalDimension();
    }
    FFiltersOutputPhysicalDimension = dimension;
}

// Makes one entry per file in the list, whether this signal uses the file or not, so that the
// entries match the array's file indices.
void TCustomEDFSamplesCombiSignal::ResetRequests() {
    const size_t files = static_cast<size_t>(EDFFilesList() ? EDFFilesList()->Count() : 0);
    FReadDataBlockRequested.assign(files, -1);
}

// Grants the extra samples at both ends of a window only if they exist and touch it in time. In
// continuous data the range test is enough. Otherwise a sample at the edge of a record has its
// neighbour in another record, and a gap between the two would put the extra sample at the wrong
// time.
void TCustomEDFSamplesCombiSignal::GetExtrapolation(const TEDFCombiSamplesSignalSource& ASource,
                                                    int64_t AFirst, int64_t ALast, bool& ALeft,
                                                    bool& ARight) const {
    ALeft = ARight = ExtraPolate();
    const int32_t n = ASource.InputBufferNrSamples();
    ALeft = ALeft && AFirst > 0;
    ARight = ARight && ALast < ASource.MaxSampleNr();
    if (ASource.DataIsContinuous() || n <= 0)
        return;
    const long double r = ASource.RecordDuration();
    // At a record's edge the neighbouring record must follow without a gap.
    if (ALeft && AFirst % n == 0) {
        // AFirst is above 0 and starts a record, so the record is at least 1 and record - 1
        // exists. In the same way, ALast below the last sample means that a next record exists.
        const int32_t record = static_cast<int32_t>(AFirst / n);
        ALeft = RecordFollows(ASource.RecordOffset(record), ASource.RecordOffset(record - 1), r);
    }
    if (ARight && ALast % n == n - 1) {
        const int32_t record = static_cast<int32_t>(ALast / n);
        ARight = RecordFollows(ASource.RecordOffset(record + 1), ASource.RecordOffset(record), r);
    }
}

// Sample numbers run on across gaps, so the difference counts recorded samples and not elapsed
// time. Samples 250 .. 499 count 250, and 252 with an extra sample on both sides.
int64_t TCustomEDFSamplesCombiSignal::SamplesBetween(const IHPDateTime& AStart,
                                                     const IHPDateTime& AEnd) const {
    if (Count() == 0 || !AStart || !AEnd)
        return 0;
    const TEDFCombiSamplesSignalSource& source = Source(0);
    const int64_t max = std::max<int64_t>(source.MaxSampleNr(), 0);
    // A moment before the file gives -1 and is brought to sample 0; the upper bound is kept at 0
    // or more, because clamp needs ordered limits.
    const int64_t first = std::clamp<int64_t>(source.DateTimeToSample(AStart, true, false), 0, max);
    const int64_t last =
        std::max(first, std::clamp<int64_t>(source.DateTimeToSample(AEnd, false, false), 0, max));
    bool left = false, right = false;
    GetExtrapolation(source, first, last, left, right);
    return last - first + 1 + (left ? 1 : 0) + (right ? 1 : 0);
}

// Prepares a period for reading; sources must have been set. Everything left from an earlier
// period is cleared first, so each early return below leaves a signal that asks for no record and
// delivers nothing.
void TCustomEDFSamplesCombiSignal::InitializeReadSignalData(const IHPDateTime& ATstart,
                                                            const IHPDateTime& ATend) {
    HP_ASSERT(Count() > 0, kSetCombinationFirst);
    FSamplesLeftToRead = 0;
    SetNrDataToRead(0);
    SetNrDataRead(0);
    FOutBuffer.clear();
    SetProceededToNextBlockOfData(false);
    ResetRequests();
    FTotalSamplesRequestedLeft = 0;
    FTotalSamplesRead = 0;
    if (!Enabled() || !ATstart || !ATend)
        return;
    IHPDateTime start = CopyHPDateTime(ATstart), end = CopyHPDateTime(ATend);
    const IHPDateTime filesStart = FilesStart(), filesEnd = FilesEnd();
    // The period is cut to the part that the files share, because a sum needs a sample from each
    // source. If nothing is left, start is not before end and the method stops below.
    if (filesStart && Earlier(start, filesStart))
        start = filesStart;
    if (filesEnd && Earlier(filesEnd, end))
        end = filesEnd;
    FReadDataStartRequested = start;
    FReadDataEndRequested = end;
    FTotalSamplesRequestedLeft = SamplesBetween(start, end);
    if (!Earlier(start, end)) {
        // The count from SamplesBetween is inclusive and would be 1 or more for an empty period.
        FTotalSamplesRequestedLeft = 0;
        return;
    }
    IHPDateTime windowStart, windowEnd;
    ClearReadWindow(); // a new period starts with its first window
    if (GetNextReadWindow(windowStart, windowEnd))
        InitializeReadWindow(windowStart, windowEnd);
}

// Finds the next gap-free stretch of the requested period and returns false when there is none. It
// reads the current window but changes nothing itself; InitializeReadWindow has to be called for
// the search to advance. For continuous data it gives the full period each time, so
// ReadLoadedBlocks does not ask again after that window.
bool TCustomEDFSamplesCombiSignal::GetNextReadWindow(IHPDateTime& AStart, IHPDateTime& AEnd) const {
    AStart = AEnd = nullptr;
    if (!FReadDataStartRequested || !FReadDataEndRequested || Count() == 0)
        return false;
    if (DataIsContinuous()) {
        AStart = CopyHPDateTime(FReadDataStartRequested);
        AEnd = CopyHPDateTime(FReadDataEndRequested);
        return true;
    }
    const TEDFCombiSamplesSignalSource& source = Source(0);
    if (!ReadStartDateTime() || !ReadEndDateTime()) {
        // For a start inside a gap this already gives the beginning of the next record.
        AStart = source.SampleNrToHPDateTime(source.DateTimeToSample(FReadDataStartRequested, true, false),
                                             true, false);
    } else {
        // The current window ended at a gap or at the end of the period, so the search goes on
        // with the first sample of the record after it.
        const int32_t last =
            source.SampleNrToBlockIdx(source.DateTimeToSample(ReadEndDateTime(), false, false));
        const int64_t next = source.FilePosToSampleNr(last + 1, 0);
        AStart = next >= 0 ? source.SampleNrToHPDateTime(next, true, false)
                           : CopyHPDateTime(FReadDataEndRequested);
        if (!AStart || !Earlier(AStart, FReadDataEndRequested))
            return false;
    }
    // The first recorded sample may lie after the period, when the period falls completely into a
    // gap.
    if (!AStart || Earlier(FReadDataEndRequested, AStart))
        return false;
    if (Earlier(AStart, FReadDataStartRequested))
        AStart = CopyHPDateTime(FReadDataStartRequested);
    // The stretch is cut at the first gap; the rest of the period is left for the next call.
    AEnd = source.ContiguousEnd(AStart, FReadDataEndRequested, false);
    if (!AEnd)
        return false;
    if (Earlier(FReadDataEndRequested, AEnd))
        AEnd = CopyHPDateTime(FReadDataEndRequested);
    return true;
}

// Sets up reading of one window. The steps build on each other: sample ranges for the sources, one
// common decision on the extra samples, the moment to save the filters' state, and last the record
// and index where each source starts.
void TCustomEDFSamplesCombiSignal::InitializeReadWindow(const IHPDateTime& AStart, const IHPDateTime& AEnd) {
    FSamplesLeftToRead = 0;
    SetNrDataToRead(0);
    SetNrDataRead(0);
    SetProceededToNextBlockOfData(false);
    if (Count() == 0 || !AStart || !AEnd) {
        ResetRequests();
        return;
    }
    SetReadWindow(AStart, AEnd);
    // An empty window still replaces the current one, but asks for no records.
    if (!Earlier(AStart, AEnd))
        return;
    const size_t files = static_cast<size_t>(EDFFilesList()->Count()), sources = static_cast<size_t>(Count());
    FReadDataBlockStart.assign(files, -1);
    FReadDataBlockEnd.assign(files, -1);
    FReadDataBlockRequested.assign(files, -1);
    FCurrentDataBlockIdx.assign(sources, -1);
    FStartSampleIdx.assign(sources, -1);
    FEndSampleIdx.assign(sources, -1);
    // The extra samples are taken only where every source has one, so that the sources stay aligned
    // sample by sample when their files start at different times.
    bool left = true, right = true;
    for (size_t i = 0; i < sources; ++i) {
        const TEDFCombiSamplesSignalSource& source = Source(static_cast<int32_t>(i));
        const int64_t max = std::max<int64_t>(source.MaxSampleNr(), 0);
        // With the half-sample shift, a window of 0.25 .. 0.50 s at 100 samples per second gives
        // samples 25 .. 49. Results of -1 are raised to 0.
        FStartSampleIdx[i] = std::clamp<int64_t>(source.DateTimeToSample(AStart, true, true), 0, max);
        FEndSampleIdx[i] = std::max(FStartSampleIdx[i],
                                    std::clamp<int64_t>(source.DateTimeToSample(AEnd, false, true), 0, max));
        bool sourceLeft = false, sourceRight = false;
        GetExtrapolation(source, FStartSampleIdx[i], FEndSampleIdx[i], sourceLeft, sourceRight);
        // One source that cannot supply the extra sample takes it from the others too. That is
        // known only after the whole loop, hence the second loop that moves the indices.
        left = left && sourceLeft;
        right = right && sourceRight;
    }
    for (size_t i = 0; i < sources; ++i) {
        FStartSampleIdx[i] -= left ? 1 : 0;
        FEndSampleIdx[i] += right ? 1 : 0;
    }
    const bool lastRight = right;
    // Where the filters' state is saved, so that the next window can go on from before the extra sample.
    FWaitForSaveFilterStateSampleCount = 0;
    if (FiltersEnabled() && !Filters().empty()) {
        const TEDFCombiSamplesSignalSource& source = Source(0);
        const int64_t max = std::max<int64_t>(source.MaxSampleNr(), 0);
        // A save moment inside the window goes before the default place near its end. Either way
        // the count stops before the sample that the following window reads as its extra one on
        // the left: for samples 0 .. 50 with 50 as the extra sample it is 49, so the state is
        // saved after sample 48. A count of 0 means that nothing is saved.
        if (FSaveFilterStateDateTime && !Earlier(FSaveFilterStateDateTime, AStart) &&
            !Earlier(AEnd, FSaveFilterStateDateTime))
            FWaitForSaveFilterStateSampleCount = std::clamp<int64_t>(
                source.DateTimeToSample(FSaveFilterStateDateTime, true, true) - FStartSampleIdx[0] - 1, 0,
                max);
        else if (lastRight)
            FWaitForSaveFilterStateSampleCount =
                std::clamp<int64_t>(FEndSampleIdx[0] - FStartSampleIdx[0] - 1, 0, max);
    }
    for (size_t i = 0; i < sources; ++i) {
        const TEDFCombiSamplesSignalSource& source = Source(static_cast<int32_t>(i));
        const size_t file = static_cast<size_t>(EDFFilesList()->IndexOf(source.EDFFile()));
        int32_t block = 0, index = 0;
        source.SampleNrToFilePos(FStartSampleIdx[i], block, index);
        const int32_t endBlock = source.SampleNrToBlockIdx(FEndSampleIdx[i]);
        // The requests are kept for each file, not for each source, so two sources from one file
        // must agree on the first and last record. The index within the record is kept for each
        // source.
        HP_ASSERT((FReadDataBlockStart[file] < 0 || FReadDataBlockStart[file] == block) &&
                      (FReadDataBlockEnd[file] < 0 || FReadDataBlockEnd[file] == endBlock),
                  "BlockIdx Invalid");
        FReadDataBlockStart[file] = block;
        FReadDataBlockEnd[file] = endBlock;
        FCurrentDataBlockIdx[i] = index;
    }
    // Files that no source uses keep -1. The others start with the record of their first sample.
    FReadDataBlockRequested = FReadDataBlockStart;
    // The first source gives the count for the rest, which the shared sample frequency and the
    // common extra samples allow.
    FSamplesLeftToRead = FEndSampleIdx[0] - FStartSampleIdx[0] + 1;
    SetNrDataToRead(FSamplesLeftToRead);
    const TEDFCombiSamplesSignalSource& source = Source(0);
    // The window is stored again from the sample numbers, as middles of samples. GetNextReadWindow
    // later turns its end back into a record, and a middle does so without doubt about the
    // boundary.
    SetReadWindow(source.SampleNrToHPDateTime(FStartSampleIdx[0], true, true),
                  source.SampleNrToHPDateTime(FEndSampleIdx[0], true, true));
    // Reading asserts that this flag is down, so the caller cannot overlook that a new stretch of
    // data begins.
    SetProceededToNextBlockOfData(true);
}

// Runs the chain over ACount samples in place. States carry over from call to call, so blocks must
// come in order and each sample once.
void TCustomEDFSamplesCombiSignal::RunFilters(double* AValues, int64_t ACount) {
    for (size_t f = 0; f < Filters().size(); ++f) {
        TCustomFilter& filter = *Filters()[f];
        try {
            filter.FilterSamples(AValues, AValues, 0, ACount - 1);
        } catch (const Exception&) {
            // The exception carries this signal and the filter's index, so that the receiver can
            // tell which filter failed.
            throw TEDFSignalCombiFilterException(Format("Filter %s is unstable.", {filter.AsString()}), this,
                                                 static_cast<int32_t>(f));
        }
    }
}

bool TCustomEDFSamplesCombiSignal::ReadSignalData(const std::vector<int32_t>& AArgs) {
    return ReadLoadedBlocks(AArgs);
}

// Delivers the next samples of the window. ALoaded gives the record now loaded for each file, with
// -1 assumed where it is too short. A window must have been set up and the flag for a new block
// lowered. It ends by moving the requests on or by setting up the next window.
bool TCustomEDFSamplesCombiSignal::ReadLoadedBlocks(const std::vector<int32_t>& ALoaded) {
    const size_t files = static_cast<size_t>(EDFFilesList() ? EDFFilesList()->Count() : 0);
    HP_ASSERT(!FReadDataBlockRequested.empty() || files == 0, "Initialization error");
    auto loaded = [&](size_t AFile) { return AFile < ALoaded.size() ? ALoaded[AFile] : -1; };
    HP_ASSERT(FReadDataBlockRequested.size() >= files, "Array sizes mismatch");
    HP_ASSERT(Count() > 0, kSetCombinationFirst);
    HP_ASSERT(!ProceededToNextBlockOfData(), kNotHandled);
    FOutBuffer.clear();
    SetNrDataRead(0);
    if (FSamplesLeftToRead <= 0) {
        ResetRequests();
        return false;
    }
    // All files this signal waits for must hold the right record before anything is read. Another
    // signal may be behind and have caused an earlier record to be loaded; returning false keeps
    // this signal's position for a later call.
    for (size_t f = 0; f < files; ++f)
        if (FReadDataBlockRequested[f] >= 0 && loaded(f) != FReadDataBlockRequested[f])
            return false;
    // No source may run past its record. With 1000 samples to go and a source at index 200 of a
    // 256-sample record, n is 56.
    int64_t n = FSamplesLeftToRead;
    for (int32_t i = 0; i < Count(); ++i)
        n = std::min<int64_t>(n, Source(i).InputBufferNrSamples() -
                                     FCurrentDataBlockIdx[static_cast<size_t>(i)]);
    if (n <= 0) {
        ResetRequests();
        return false;
    }
    FOutBuffer.assign(static_cast<size_t>(n), 0.0);
    FUsedUp.assign(files, 0);
    for (int32_t i = 0; i < Count(); ++i) {
        const TEDFCombiSamplesSignalSource& source = Source(i);
        int32_t& index = FCurrentDataBlockIdx[static_cast<size_t>(i)];
        const int32_t file = FLoadedRecords ? EDFFilesList()->IndexOf(source.EDFFile()) : -1;
        // When the array lends its table of records, the samples come from there; a null entry
        // sends the source to the file's own buffer.
        source.ReadFileData(index, static_cast<int32_t>(n), Calibrated(), FOutBuffer,
                            file >= 0 && static_cast<size_t>(file) < FLoadedRecords->size()
                                ? (*FLoadedRecords)[static_cast<size_t>(file)]
                                : nullptr);
        index += static_cast<int32_t>(n);
        HP_ASSERT(index <= source.InputBufferNrSamples(), "BufferIdx out of range");
        // Sources that share a file set the same mark, so the request for that file later moves on
        // once and not once for each source.
        if (index == source.InputBufferNrSamples()) {
            FUsedUp[static_cast<size_t>(EDFFilesList()->IndexOf(source.EDFFile()))] = 1;
            index = 0;
        }
    }
    FTotalSamplesRequestedLeft -= n;
    FSamplesLeftToRead -= n;
    FTotalSamplesRead += n;
    if (FiltersEnabled() && !Filters().empty()) {
        const int64_t wait = FWaitForSaveFilterStateSampleCount;
        // Filters the part before the save point first, so that the saved state does not contain
        // the samples after it. A block that does not reach the point is filtered whole.
        if (wait > 0 && wait <= n) {
            RunFilters(FOutBuffer.data(), wait);
            SaveFilterState();
            RunFilters(FOutBuffer.data() + wait, n - wait);
        } else {
            RunFilters(FOutBuffer.data(), n);
        }
        // The count runs down from block to block and stops at 0, so the state is saved once in a
        // window.
        FWaitForSaveFilterStateSampleCount -= std::min(n, FWaitForSaveFilterStateSampleCount);
    }
    // Only files whose record is used up ask for the next one. A file with longer records keeps
    // asking for the same record until that is finished as well.
    if (FSamplesLeftToRead > 0) {
        for (size_t f = 0; f < files; ++f)
            if (FUsedUp[f] && FReadDataBlockRequested[f] >= 0)
                ++FReadDataBlockRequested[f];
    } else if (DataIsContinuous()) {
        ResetRequests();
    } else {
        IHPDateTime start, end;
        // The next window is set up while FOutBuffer still holds the last samples of the old one.
        // The caller therefore gets these samples together with the flag for a new block.
        if (GetNextReadWindow(start, end))
            InitializeReadWindow(start, end);
        else
            ResetRequests();
    }
    // Must follow the setup of the next window, which sets this number to 0.
    SetNrDataRead(n);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Annotations

TEDFAnnotationCombiSignal::TEDFAnnotationCombiSignal() : TCustomEDFCombiSignal(stAnnotation) {}

TEDFCombiAnnotationSignalSource* TEDFAnnotationCombiSignal::AnnotationSourceSignal(int32_t AIndex) const {
    // AddSourceSignal of this class stores nothing but annotation sources, which makes the
    // static_cast valid.
    return static_cast<TEDFCombiAnnotationSignalSource*>(SourceSignal(AIndex));
}

TEDFPlusAnnotation* TEDFAnnotationCombiSignal::Annotation(int32_t AIndex) const {
    return AIndex >= 0 && AIndex < AnnotationCount() ? FOutBuffer[static_cast<size_t>(AIndex)] : nullptr;
}

// Compares pointers, so an equal annotation held elsewhere is not found.
int32_t TEDFAnnotationCombiSignal::IndexOf(const TEDFPlusAnnotation* AAnnotation) const {
    const auto found = std::find(FOutBuffer.begin(), FOutBuffer.end(), AAnnotation);
    return found == FOutBuffer.end() ? -1 : static_cast<int32_t>(found - FOutBuffer.begin());
}

// Takes the annotation out of this result only. The object belongs to the annotation list of its
// file and stays there.
void TEDFAnnotationCombiSignal::DeleteAnnotation(int32_t AIndex) {
    if (AIndex < 0 || AIndex >= AnnotationCount())
        return;
    FOutBuffer.erase(FOutBuffer.begin() + AIndex);
    SetNrDataRead(AnnotationCount());
}

// Refuses what cannot be read as annotations before the source is made, with an exception instead
// of the asserts of the base constructor.
void TEDFAnnotationCombiSignal::AddSourceSignal(int32_t AFileIdx, int32_t ASignalIdx,
                                                edfcombiOperator AOperator) {
    TCustomBaseEDFFile* file = EDFFilesList()->Files(AFileIdx);
    if (!dynamic_cast<TCustomEDFPlusFile*>(file))
        throw TEDFSignalCombiException("SourceFile is not an EDF+ file");
    if (ASignalIdx < 0 || ASignalIdx >= file->SignalCount())
        throw TEDFSignalCombiException(kSignalOutOfRange);
    if (!IsAnnotationSignal(file, ASignalIdx))
        throw TEDFSignalCombiException("Source signal is not an annotation signal");
    if (AOperator != opAdd)
        throw TEDFSignalCombiException("Invalid operator");
    Sources().push_back(std::make_unique<TEDFCombiAnnotationSignalSource>(file, AOperator, ASignalIdx));
}

// There are no records to request here: annotations are read in one go for the whole period. A
// disabled signal is marked as read at once and raises no flag, so it does not hold up the caller.
void TEDFAnnotationCombiSignal::InitializeReadSignalData(const IHPDateTime& ATstart,
                                                         const IHPDateTime& ATend) {
    if (Enabled())
        SetReadWindow(ATstart, ATend);
    else
        ClearReadWindow();
    FOutBuffer.clear();
    SetNrDataRead(0);
    SetNrDataToRead(0);
    SetProceededToNextBlockOfData(Enabled());
    FInternalAllDataRead = !Enabled();
}

// Collects the annotations that touch the window, from all sources, in one call; a second call
// returns false until a new period is set. It takes no record numbers and refuses an argument list
// that is not empty.
bool TEDFAnnotationCombiSignal::ReadSignalData(const std::vector<int32_t>& AArgs) {
    if (!AArgs.empty())
        throw TEDFSignalCombiException("Invalid argument");
    if (FInternalAllDataRead || !ReadStartDateTime() || !ReadEndDateTime())
        return false;
    FFilter.SetRegEx(FilterStr());
    const IHPDateTime listEnd = EDFFilesList() ? EDFFilesList()->FilesEnd() : nullptr;
    // A window normally leaves out an annotation that starts exactly at its end, because the next
    // window takes it. At the end of the files there is no next window, so it is let in here.
    const bool windowAtListEnd = listEnd && !Earlier(ReadEndDateTime(), listEnd);
    for (int32_t i = 0; i < Count(); ++i) {
        TEDFCombiAnnotationSignalSource& source = *AnnotationSourceSignal(i);
        auto* plus = dynamic_cast<TCustomEDFPlusFile*>(source.EDFFile());
        const IHPDateTime fileStart = plus->FileInfo().HPStartDateTime();
        // Onsets count from the header's start, before the first record's onset.
        const long double firstOnset = std::isnan(plus->FileInfo().FirstDataBlockOnset())
                                           ? 0.0L
                                           : plus->FileInfo().FirstDataBlockOnset();
        // Brings both ends of the window to the scale of the annotations' onsets. With a first
        // onset of 0.5 s, a window that starts 30 s after the file's start begins at onset 30.5.
        const long double a = ReadStartDateTime()->SecDifference(fileStart) + firstOnset,
                          b = ReadEndDateTime()->SecDifference(fileStart) + firstOnset;
        TEDFplusAnnotationList& list = plus->TAL();
        TEDFPlusAnnotation* annotation = nullptr;
        for (bool more = list.SelectFirst(annotation); more && annotation;
             more = list.SelectNext(annotation)) {
            const long double onset = annotation->Onset(), end = onset + annotation->Duration();
            // The search stops here instead of skipping on, which relies on the list giving
            // annotations in order of onset.
            if (RecordedTimeBefore(b, onset))
                break;
            // The list of a file holds the annotations of all its annotation signals, so those of
            // other signals are skipped.
            if (annotation->AnnotationSignalNr() != source.TALSignalNr())
                continue;
            // For a window of 30 .. 60 s: onset 30 counts as inside, onset 60 does not. Onset 28
            // with duration 5 ends inside at 33, and onset 20 with duration 50 spans the window.
            // An annotation that ends exactly at 30 is left out.
            const bool startsInside = RecordedTimeAtOrBefore(a, onset) && RecordedTimeBefore(onset, b);
            const bool startsAtListEnd = windowAtListEnd && SameRecordedTime(onset, b);
            const bool startsBefore = RecordedTimeBefore(onset, a);
            const bool endsInside =
                startsBefore && RecordedTimeBefore(a, end) && RecordedTimeAtOrBefore(end, b);
            const bool spans = startsBefore && RecordedTimeAtOrBefore(b, end);
            if (!(startsInside || startsAtListEnd || endsInside || spans))
                continue;
            if (!FilterStr().empty()) {
                const std::string& text = annotation->Annotation();
                // Unless the expression asks for the linked signal label, that label is stripped
                // before matching, so it cannot cause or prevent a match.
                if (!FFilter.Match(FFilter.IncludeLinkedSignalLabel() ? text : StripLinkedSignalLabel(text)))
                    continue;
            }
            FOutBuffer.push_back(annotation);
        }
    }
    // Each source is in order by itself, but their lists follow one another in the buffer, so they
    // are merged by onset. The sort is stable: annotations that compare as equal keep the order of
    // the sources.
    std::stable_sort(FOutBuffer.begin(), FOutBuffer.end(),
                     [](const TEDFPlusAnnotation* A, const TEDFPlusAnnotation* B) {
                         if (!SameHeldTime(A->Onset(), B->Onset()))
                             return HeldTimeBefore(A->Onset(), B->Onset());
                         // An annotation without a place in the file, marked by a negative order,
                         // goes after those that have one at the same onset.
                         const int32_t orderA = A->FileOrder() < 0 ? INT32_MAX : A->FileOrder(),
                                       orderB = B->FileOrder() < 0 ? INT32_MAX : B->FileOrder();
                         return orderA < orderB;
                     });
    SetNrDataRead(AnnotationCount());
    SetNrDataToRead(AnnotationCount());
    // Set even when nothing was found, so that an empty window is not searched again.
    FInternalAllDataRead = true;
    return !FOutBuffer.empty();
}

// ---------------------------------------------------------------------------------------------------------
// Arrays

int32_t TCustomEDFCombiSignalArray::Add(const std::string& ACombination) {
    // The kind is worked out from the text before a signal is made, because it decides the class.
    // Without a file list, or for a text that is not a valid combination, the answer is -1 and the
    // array is unchanged.
    if (!FEDFFilesList)
        return -1;
    const TEDFSignalType kind = CombinationSignalType(ACombination, FEDFFilesList);
    if (kind == stUnknown)
        return -1;
    const int32_t index = Add(kind);
    FSignalList[static_cast<size_t>(index)]->SetCombinationStr(ACombination);
    return index;
}

int32_t TCustomEDFCombiSignalArray::Add(TEDFSignalType ASignalType) {
    std::unique_ptr<TCustomEDFCombiSignal> signal;
    if (ASignalType == stSamples)
        signal = std::make_unique<TEDFSamplesCombiSignal>();
    else if (ASignalType == stAnnotation)
        signal = std::make_unique<TEDFAnnotationCombiSignal>();
    else
        throw TEDFSignalCombiException("Invalid signaltype");
    // The list must be in place before a combination is set, since SetCombinationStr asserts it.
    signal->SetEDFFilesList(FEDFFilesList);
    FSignalList.push_back(std::move(signal));
    return Count() - 1;
}

void TCustomEDFCombiSignalArray::Clear() {
    FSignalList.clear();
}

void TCustomEDFCombiSignalArray::Delete(int32_t AIndex) {
    HP_ASSERT(AIndex >= 0 && AIndex < Count(), kAssertIndexOutOfRange);
    FSignalList.erase(FSignalList.begin() + AIndex);
}

// The array keeps ownership; the pointer is valid until the signal is deleted or the array is
// cleared.
TCustomEDFCombiSignal* TCustomEDFCombiSignalArray::Signal(int32_t AIndex) const {
    HP_ASSERT(AIndex >= 0 && AIndex < Count(), kAssertIndexOutOfRange);
    return FSignalList[static_cast<size_t>(AIndex)].get();
}

void TCustomEDFCombiSignalArray::SetEDFFilesList(TCustomEDFFilesList* AValue) {
    if (AValue == FEDFFilesList)
        return;
    // The signals' combinations refer to files of the old list, so the signals are removed and not
    // merely passed the new one.
    FEDFFilesList = AValue;
    Clear();
}

// The new period is only noted. The next ReadData sets up the signals, so start and end can be
// changed one after the other at the cost of one setup.
void TCustomEDFCombiSignalArray::SetReadDataStart(const IHPDateTime& AValue) {
    FReadDataStart = CopyHPDateTime(AValue);
    FInitializeReadData = true;
}

void TCustomEDFCombiSignalArray::SetReadDataEnd(const IHPDateTime& AValue) {
    FReadDataEnd = CopyHPDateTime(AValue);
    FInitializeReadData = true;
}

void TCustomEDFCombiSignalArray::InitializeReadDataStartEnd() {
    FRecordReaders.clear(); // the files may have changed since the last pass
    for (const auto& signal : FSignalList) {
        // Signals that are disabled, or that get no valid period, return early from their setup.
        // Clearing first keeps them from showing a window of the previous pass.
        signal->ClearReadWindow();
        signal->InitializeReadSignalData(FReadDataStart, FReadDataEnd);
    }
    // The flags are reset together: annotations are read again in the new pass, and an earlier end
    // of data no longer counts.
    FInitializeReadData = false;
    FAllDataRead = false;
    FInternalAnnotationsRead = false;
}

void TCustomEDFCombiSignalArray::InitializeReadDataStartEnd(const IHPDateTime& AReadDataStart,
                                                            const IHPDateTime& AReadDataEnd) {
    FReadDataStart = CopyHPDateTime(AReadDataStart);
    FReadDataEnd = CopyHPDateTime(AReadDataEnd);
    InitializeReadDataStartEnd();
}

// One step of a pass, to be called repeatedly. After a new period is set, the first call prepares
// the signals and returns false with the flag for a new block up; the caller lowers the flag and
// calls again. Each further call loads at most one record per file and returns true if a signal
// delivered something.
bool TCustomEDFCombiSignalArray::ReadData() {
    if (FInitializeReadData) {
        InitializeReadDataStartEnd();
        if (ProceededToNextBlockOfData())
            return false;
    }
    // A signal that reached a gap has raised its flag during the last call; it has to be lowered
    // before the next stretch is read.
    HP_ASSERT(!ProceededToNextBlockOfData(), kNotHandled);
    if (FAllDataRead)
        return false;
    bool answer = false;
    // Annotations cover the whole period, so they are read once, in the first step that gets this
    // far, and not with each record.
    if (!FInternalAnnotationsRead) {
        for (const auto& signal : FSignalList)
            if (signal->SignalType() == stAnnotation)
                answer = signal->ReadSignalData() || answer;
        FInternalAnnotationsRead = true;
    }
    const size_t files = static_cast<size_t>(FEDFFilesList ? FEDFFilesList->Count() : 0);
    // Each file loads the earliest record any signal waits for, so every record is read once per pass.
    std::vector<int32_t> load(files, -1);
    bool any = false;
    for (const auto& signal : FSignalList) {
        if (signal->SignalType() != stSamples)
            continue;
        const auto& requested =
            static_cast<const TCustomEDFSamplesCombiSignal&>(*signal).ReadDataBlockRequested();
        // If one signal waits for record 5 of a file and another for record 3, record 3 is loaded.
        // The first finds a different record from the one it needs and waits, while the second
        // reads and catches up.
        for (size_t f = 0; f < files && f < requested.size(); ++f)
            if (requested[f] >= 0 && (load[f] < 0 || requested[f] < load[f])) {
                load[f] = requested[f];
                any = true;
            }
    }
    // No record is wanted any more. The sample signals are still called, so that they empty the
    // output of the step before and it is not taken for new data.
    if (!any) {
        for (const auto& signal : FSignalList)
            if (signal->SignalType() == stSamples && signal->Count() > 0)
                signal->ReadSignalData(load);
        return answer;
    }
    FLoadedRecords.assign(files, nullptr);
    for (size_t f = 0; f < files; ++f)
        if (load[f] >= 0)
            FLoadedRecords[f] = LoadRecord(f, load[f]);
    bool read = false;
    for (const auto& signal : FSignalList)
        if (signal->SignalType() == stSamples && signal->Count() > 0) {
            auto& samples = static_cast<TCustomEDFSamplesCombiSignal&>(*signal);
            // The table is lent for this one call and taken back after it, so that a later direct
            // read of the signal uses the file's own buffer.
            samples.SetLoadedRecords(&FLoadedRecords);
            read = signal->ReadSignalData(load) || read;
            samples.SetLoadedRecords(nullptr);
        }
    // Records were loaded but no signal used them, so further calls could not make progress
    // either; the pass ends here.
    if (!read)
        FAllDataRead = true;
    return answer || read;
}

// Makes one record available and says where: a pointer to the record's samples, or null when they
// are in the file's own buffer, which is where ReadFileData looks on null.
const int16_t* TCustomEDFCombiSignalArray::LoadRecord(size_t AFile, int32_t ABlockNr) {
    TCustomBaseEDFFile* file = FEDFFilesList->Files(static_cast<int32_t>(AFile));
    if (file == nullptr)
        throw EDataFileReadData("Error reading file data");
    // An EDF+ record whose annotations are not yet read goes the file's way, which reads them.
    auto* plus = dynamic_cast<TCustomEDFPlusFile*>(file);
    // A file that is not open read-only also goes this way and does not use the separate reader.
    if (!file->OpenReadOnly() || (plus && !plus->TAL().BlockInMemory(ABlockNr))) {
        file->ReadDataBlock(ABlockNr);
        return nullptr;
    }
    if (FRecordReaders.size() <= AFile)
        FRecordReaders.resize(AFile + 1);
    // There is one reader per file index. A reader that was made for another file object at this
    // index is replaced.
    auto& reader = FRecordReaders[AFile];
    if (!reader || &reader->File() != file)
        reader = std::make_unique<TRecordChunkReader>(*file);
    const int16_t* record = reader->Record(ABlockNr);
    if (record == nullptr)
        throw EDataFileReadData("Error reading file data");
    return record;
}

// One signal with a new block is enough to stop ReadData, so the flag has to be lowered on all of
// them, as the method below does.
bool TCustomEDFCombiSignalArray::ProceededToNextBlockOfData() const {
    return std::any_of(FSignalList.begin(), FSignalList.end(),
                       [](const auto& signal) { return signal->ProceededToNextBlockOfData(); });
}

void TCustomEDFCombiSignalArray::SetProceededToNextBlockOfData(bool AValue) {
    for (const auto& signal : FSignalList)
        signal->SetProceededToNextBlockOfData(AValue);
}

// The setting is looked at when a window is set up, so a change does not affect a window already
// being read.
void TCustomEDFCombiSignalArray::SetExtraPolate(bool AValue) {
    for (const auto& signal : FSignalList)
        signal->SetExtraPolate(AValue);
}

void TCustomEDFCombiSignalArray::ResetAllFilters() {
    for (const auto& signal : FSignalList)
        signal->ResetFilters();
}

void TCustomEDFCombiSignalArray::SaveFilterState() {
    for (const auto& signal : FSignalList)
        signal->SaveFilterState();
}

void TCustomEDFCombiSignalArray::RestoreFilterState() {
    for (const auto& signal : FSignalList)
        signal->RestoreFilterState();
}

void TCustomEDFCombiSignalArray::ClearSavedFilterState() {
    for (const auto& signal : FSignalList)
        signal->ClearSavedFilterState();
}

bool TCustomEDFCombiSignalArray::UsesFile(const TCustomBaseEDFFile* AEDFFile) const {
    return std::any_of(FSignalList.begin(), FSignalList.end(),
                       [&](const auto& signal) { return signal->UsesFile(AEDFFile); });
}

std::vector<std::string> TCustomEDFCombiSignalArray::UsedFileNamesList() const {
    std::vector<std::string> names;
    for (const auto& signal : FSignalList)
        for (int32_t i = 0; i < signal->Count(); ++i)
            names.push_back(signal->SourceSignal(i)->EDFFile()->FileName());
    // unique removes only neighbours that are equal, so the names have to be sorted first. A file
    // used by several sources then appears once.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Gives null for a signal of the other kind, while an index out of range is caught by the assert
// in Signal.
TEDFSamplesCombiSignal* TEDFCombiSignalArray::SamplesSignal(int32_t AIndex) const {
    return dynamic_cast<TEDFSamplesCombiSignal*>(Signal(AIndex));
}

TEDFAnnotationCombiSignal* TEDFCombiSignalArray::AnnotationSignal(int32_t AIndex) const {
    return dynamic_cast<TEDFAnnotationCombiSignal*>(Signal(AIndex));
}

} // namespace hypnova
