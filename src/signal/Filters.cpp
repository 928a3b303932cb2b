/*
 * Runs samples of four numeric types through recursive filters, smoothers and point transforms,
 * and builds such filters from text like LP(1/30). A changed setting marks the filter, and the
 * next FilterSamples or Reset prepares it before use. Samples are then read in blocks into
 * extended precision, changed in place by the filter and written back within the range of the
 * output type; plain forward runs of doubles can skip the block. State carries over between calls,
 * so consecutive stretches of one signal must go through the same object in order, with a reset
 * before an unrelated signal.
 */
#include "signal/Filters.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "common/Format.h"
#include "common/StrUtils.h"
#include "signal/WindowFilters.h"

namespace hypnova {

namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;

// Samples are converted through a block of extended values, so that each filter has one tight loop.
constexpr size_t kBlock = 1024;

// AFirst is the first sample in processing order, so a backward read counts down from it: first 9
// and count 3 read samples 9, 8 and 7. The counter is made signed before the subtraction to keep
// the index signed.
template <class T>
void ReadBlock(const void* AIn, int64_t AFirst, size_t ACount, bool ABackward, long double* ABlock) {
    const T* in = static_cast<const T*>(AIn);
    for (size_t k = 0; k < ACount; ++k)
        ABlock[k] = static_cast<long double>(
            in[ABackward ? AFirst - static_cast<int64_t>(k) : AFirst + static_cast<int64_t>(k)]);
}

void ReadSamples(FilterDataType AType, const void* AIn, int64_t AFirst, size_t ACount, bool ABackward,
                 long double* ABlock) {
    switch (AType) {
    case FilterDataType::fdSmallInt:
        return ReadBlock<int16_t>(AIn, AFirst, ACount, ABackward, ABlock);
    case FilterDataType::fdInteger:
        return ReadBlock<int32_t>(AIn, AFirst, ACount, ABackward, ABlock);
    case FilterDataType::fdSingle:
        return ReadBlock<float>(AIn, AFirst, ACount, ABackward, ABlock);
    case FilterDataType::fdDouble:
        return ReadBlock<double>(AIn, AFirst, ACount, ABackward, ABlock);
    }
}

// Integers are rounded and saturate at their largest magnitude; floats are clamped to their largest
// finite magnitude.
template <class T> T ToOutput(long double AValue) {
    if constexpr (std::is_integral_v<T>) {
        // The limits are symmetric, so a 16-bit output does not reach -32768.
        constexpr long double limit = std::is_same_v<T, int16_t> ? 32767.0L : 2147483647.0L;
        // NaN has no integer value and its conversion is undefined in C++, so it becomes 0 before
        // the comparisons, which it would pass through.
        if (std::isnan(AValue))
            return 0;
        // The range is tested before the cast because converting an out-of-range value to an
        // integer is undefined.
        if (AValue >= limit)
            return static_cast<T>(limit);
        if (AValue <= -limit)
            return static_cast<T>(-limit);
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
        return static_cast<T>(std::roundl(AValue));
    } else {
        constexpr long double limit = std::numeric_limits<T>::max();
        return static_cast<T>(std::clamp(AValue, -limit, limit));
    }
}

// Mirrors ReadBlock: with the same direction and count, the k-th value goes back to the place that
// matches the k-th sample read.
template <class T>
void WriteBlock(void* AOut, int64_t AFirst, size_t ACount, bool ABackward, const long double* ABlock) {
    T* out = static_cast<T*>(AOut);
    for (size_t k = 0; k < ACount; ++k)
        out[ABackward ? AFirst - static_cast<int64_t>(k) : AFirst + static_cast<int64_t>(k)] =
            ToOutput<T>(ABlock[k]);
}

void WriteSamples(FilterDataType AType, void* AOut, int64_t AFirst, size_t ACount, bool ABackward,
                  const long double* ABlock) {
    switch (AType) {
    case FilterDataType::fdSmallInt:
        return WriteBlock<int16_t>(AOut, AFirst, ACount, ABackward, ABlock);
    case FilterDataType::fdInteger:
        return WriteBlock<int32_t>(AOut, AFirst, ACount, ABackward, ABlock);
    case FilterDataType::fdSingle:
        return WriteBlock<float>(AOut, AFirst, ACount, ABackward, ABlock);
    case FilterDataType::fdDouble:
        return WriteBlock<double>(AOut, AFirst, ACount, ABackward, ABlock);
    }
}

// Filter texts use one fixed number format, so that a text written under one locale can be read
// under another.
const TFormatSettings& English() {
    return EnglishUSFormatSettings();
}

// 0 < f <= Fs / 2.
bool UpToNyquist(double AFrequency, double AFs) {
    // A NaN frequency fails both comparisons and is rejected with the rest.
    return AFrequency > 0 && AFrequency <= AFs / 2;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// TCustomFilter

TCustomFilter::TCustomFilter(int32_t ANrSettings, std::string ADescription)
    : FNrSettings(ANrSettings), FSetting(static_cast<size_t>(ANrSettings) + 1, 0.0),
      FSettingInfo(static_cast<size_t>(ANrSettings) + 1) {
    // Settings are numbered from 1, so both arrays have one extra element, and element 0 of the
    // names holds the description. Two settings are the least a filter can have, as indexes 1 and
    // 2 are filled here.
    FSettingInfo[0] = std::move(ADescription);
    FSettingInfo[1] = "SampleFrequency";
    FSettingInfo[2] = "Gain";
    // A gain of 1 is the one usable default. The sample frequency starts at 0, which
    // DoCheckSettings rejects, so it has to be set first.
    FSetting[2] = 1.0;
}

// Filters the samples AIdxStart to AIdxEnd, both included. A negative AOutIdxStart puts the result
// at the input's indexes. In a backward run the samples are processed from the last to the first,
// while each result still lands at the place of its own sample.
void TCustomFilter::FilterSamples(const void* ASamplesIn, void* ASamplesOut, int64_t AIdxStart,
                                  int64_t AIdxEnd, int64_t AOutIdxStart) {
    // Preparation comes before the test for an empty range, so a filter that raises on bad
    // settings does so even when there is nothing to filter.
    Prepare();
    if (AIdxEnd < AIdxStart)
        return;
    HP_ASSERT(ASamplesIn && ASamplesOut && AIdxStart >= 0, kAssertInvalidParameters);
    if (AOutIdxStart < 0)
        AOutIdxStart = AIdxStart;
    const bool backward = FDirection == FilterDirectionType::BackwardOnly;
    // Forward doubles need no conversion, so the filter is offered the caller's arrays directly.
    // The pending reset is handled first, since the state must be right before the first output.
    if (!backward && FDataInType == FilterDataType::fdDouble && FDataOutType == FilterDataType::fdDouble) {
        const double* in = static_cast<const double*>(ASamplesIn) + AIdxStart;
        if (FUseFirstSampleToReset) {
            FUseFirstSampleToReset = false;
            DoResetValue(in[0]);
        }
        // A filter that declines returns false with nothing written, and the block loop takes over
        // from the first sample. The pending reset has been consumed by then and is not repeated.
        if (DoFilterDoubles(in, static_cast<double*>(ASamplesOut) + AOutIdxStart,
                            static_cast<size_t>(AIdxEnd - AIdxStart + 1)))
            return;
    }
    long double block[kBlock];
    int64_t done = 0;
    const int64_t total = AIdxEnd - AIdxStart + 1;
    while (done < total) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kBlock), total - done));
        // Backward blocks start at the far end of what is left. For samples 0 to 2999 the first
        // block starts at 2999 and the second at 2999 - 1024 = 1975; the output index falls in
        // step.
        const int64_t in = backward ? AIdxEnd - done : AIdxStart + done;
        const int64_t out = backward ? AOutIdxStart + (total - 1 - done) : AOutIdxStart + done;
        ReadSamples(FDataInType, ASamplesIn, in, n, backward, block);
        // The first sample is the first in processing order, which in a backward run is the last
        // one in the array.
        if (FUseFirstSampleToReset) {
            FUseFirstSampleToReset = false;
            DoResetValue(block[0]);
        }
        DoFilterBlock(block, n);
        WriteSamples(FDataOutType, ASamplesOut, out, n, backward, block);
        done += static_cast<int64_t>(n);
    }
}

// The flag is cleared after DoPrepare returns. If that throws, the filter stays marked, and the
// next use tries again instead of running with stale values.
void TCustomFilter::Prepare() {
    if (!FNewSettings)
        return;
    DoPrepare();
    FNewSettings = false;
}

// DoCheckSettings gives 0 when the settings are usable, else the number of a bad one, which is
// turned into its name for the message.
void TCustomFilter::RaiseOnBadSettings() const {
    const int32_t bad = DoCheckSettings();
    if (bad != 0)
        throw ERangeError(Format("%s: Filter setting %s out of range", {ClassName(), SettingInfo(bad)}));
}

// Clears the state to zero at once and drops a pending reset from the next sample, which would
// otherwise overwrite it. Preparation comes first because it may resize the state.
void TCustomFilter::Reset() {
    FUseFirstSampleToReset = false;
    Prepare();
    DoReset();
}

void TCustomFilter::Reset(bool AUseNextSample) {
    DoResetUseNext(AUseNextSample);
}

// With true nothing is reset yet: the flag makes the next FilterSamples take its first sample as
// the steady input, which avoids a start-up transient.
void TCustomFilter::DoResetUseNext(bool AUseNextSample) {
    if (AUseNextSample) {
        FUseFirstSampleToReset = true;
        return;
    }
    Reset();
}

// Sets the state as if AXn had been the input for a long time. Prepare must run first, because the
// steady output depends on the current coefficients or gain.
void TCustomFilter::Reset(long double AXn) {
    FUseFirstSampleToReset = false;
    Prepare();
    DoResetValue(AXn);
}

// One state is kept, so a second save replaces the first. Restoring does not use it up, and the
// same point can be returned to repeatedly.
void TCustomFilter::SaveState() {
    FSavedState = DoCreateStateCopy();
}

void TCustomFilter::RestoreState() {
    if (FSavedState)
        DoRestoreState(*FSavedState);
}

void TCustomFilter::ClearSavedState() {
    DoClearSavedState();
}

// The base filter has nothing to remember and returns an empty state; a filter with memory
// overrides this together with DoRestoreState.
std::unique_ptr<TCustomFilterState> TCustomFilter::DoCreateStateCopy() const {
    return std::make_unique<TCustomFilterState>();
}

int32_t TCustomFilter::DoCheckSettings() const {
    // Written as a positive test so that a NaN sample frequency is reported as setting 1 too.
    return FSetting[1] > 0 ? 0 : 1;
}

double TCustomFilter::Setting(int32_t AIndex) const {
    if (AIndex < 1 || AIndex > FNrSettings)
        throw ERangeError("Index out of range");
    return FSetting[static_cast<size_t>(AIndex)];
}

// A read-only setting is skipped silently rather than refused, so a filter text can carry a value
// in that position without failing.
void TCustomFilter::SetSetting(int32_t AIndex, double AValue) {
    HP_ASSERT(AIndex >= 0 && AIndex <= FNrSettings, kAssertIndexOutOfRange);
    if (DoSettingIsReadOnly(AIndex))
        return;
    FSetting[static_cast<size_t>(AIndex)] = AValue;
    // The flag is raised before DoSettingChanged because an override may bring the filter up to
    // date at once and lower it again; the other order would undo that.
    FNewSettings = true;
    DoSettingChanged(AIndex);
}

// String settings are numbered after the numeric ones, so an index inside the numeric range is an
// error, while an unset string setting is simply empty.
std::string TCustomFilter::StringSetting(int32_t AIndex) const {
    if (AIndex <= FNrSettings)
        throw EFilter(Format("String setting index invalid (%d)", {AIndex}));
    const auto found = FStringSettings.find(AIndex);
    return found == FStringSettings.end() ? std::string() : found->second;
}

// The text is stored before DoSettingChanged is called, because an override may read it back.
void TCustomFilter::SetStringSetting(int32_t AIndex, const std::string& AValue) {
    if (!DoSupportsStringSetting(AIndex))
        throw EFilter(Format("String setting %d not supported", {AIndex}));
    FStringSettings[AIndex] = AValue;
    FNewSettings = true;
    DoSettingChanged(AIndex);
}

std::string TCustomFilter::SettingInfo(int32_t AIndex) const {
    return AIndex >= 0 && AIndex <= FNrSettings ? DoSettingInfo(AIndex) : std::string();
}

std::string TCustomFilter::DoSettingInfo(int32_t AIndex) const {
    return FSettingInfo[static_cast<size_t>(AIndex)];
}

std::string TCustomFilter::SettingDimensionInfo(int32_t AIndex) const {
    return AIndex >= 1 && AIndex <= FNrSettings ? DoSettingDimension(AIndex) : std::string();
}

std::string TCustomFilter::DoSettingDimension(int32_t AIndex) const {
    // Settings count as frequencies unless a filter says otherwise; the gain has no dimension.
    return AIndex == 2 ? std::string() : std::string("Hz");
}

void TCustomFilter::SetInputSignalPhysicalDimension(const std::string& AValue) {
    // The output dimension follows the input for as long as the two are equal, and an output
    // dimension set separately is left alone. The comparison must come before the input changes:
    // with both at uV, setting mV changes both.
    if (FOutputSignalPhysicalDimension == FInputSignalPhysicalDimension)
        FOutputSignalPhysicalDimension = AValue;
    FInputSignalPhysicalDimension = AValue;
}

void TCustomFilter::SetOutputSignalPhysicalDimension(const std::string& AValue) {
    if (!DoOutputDimensionWritable())
        throw EFilter("OutputSignalPhysicalDimension is readonly");
    FOutputSignalPhysicalDimension = AValue;
}

// Writes the form that CreateFilterFromStr reads, such as LP(1/30) for gain 1 and 30 Hz. It starts
// at setting 2, so the sample frequency is not part of the text and must be set again after
// reading it back.
std::string TCustomFilter::AsString() const {
    std::string settings;
    for (int32_t i = 2; i <= FNrSettings; ++i) {
        if (i > 2)
            settings += '/';
        settings += FloatToStrF(FSetting[static_cast<size_t>(i)], TFloatFormat::ffGeneral, 18, 0, English());
    }
    for (const auto& [index, text] : FStringSettings)
        if (!text.empty())
            settings += '/' + text;
    return Format("%s(%s)", {TableName(), settings});
}

// ---------------------------------------------------------------------------------------------------------
// TCustomIIRFilter

TCustomIIRFilter::TCustomIIRFilter(int32_t ANrSettings, std::string ADescription)
    : TCustomFilter(ANrSettings, std::move(ADescription)) {
    SetSettingName(2, "FilterGain");
}

// The output is y = sum of AZeros[i] * x[n-i] + sum of APoles[i] * y[n-i] for i >= 1. Feedback
// terms are added, not subtracted, and APoles[0] takes no part. APostGain scales what is written
// out but not the stored outputs, so it does not enter the recursion.
void TCustomIIRFilter::SetCoefficients(std::vector<long double> APoles, std::vector<long double> AZeros,
                                       long double APostGain) {
    FPoles = std::move(APoles);
    FZeros = std::move(AZeros);
    FPostGain = APostGain;
    // The state keeps what it holds; index 1 of the outputs is the previous output even without recursion.
    FFilterStateP.resize(std::max<size_t>(FPoles.size(), 2), 0.0L);
    FFilterStateZ.resize(std::max<size_t>(FZeros.size(), 1), 0.0L);
}

// The settings are checked first, since the coefficient formulas divide by the sample frequency
// and by tangents of the frequencies.
void TCustomIIRFilter::DoPrepare() {
    RaiseOnBadSettings();
    CalculateCoefficients();
}

// A gain change takes effect at once and leaves the state alone. The recalculation uses the
// current value of all settings, so the mark can be lowered for them too; while some setting is
// still bad, the mark stays and Prepare reports it.
void TCustomIIRFilter::DoSettingChanged(int32_t AIndex) {
    if (AIndex == 2 && DoCheckSettings() == 0) {
        CalculateCoefficients();
        SetNewSettings(false);
    }
}

// The output blends two values: a share FBackPolate of the previous output, and for the rest the
// new output y or, without FAnticipate, its recursive part r alone. With a share of 0.25, a
// previous output of 4 and y = 8 the result is 4 * 0.25 + 8 * 0.75 = 7. The state takes y itself,
// so the blend does not feed back.
void TCustomIIRFilter::DoFilterBlock(long double* AData, size_t ACount) {
    const long double backPolate = FBackPolate, keep = 1.0L - FBackPolate, postGain = FPostGain;
    const bool anticipate = FAnticipate;
    const size_t nrPoles = FPoles.size() ? FPoles.size() - 1 : 0, nrZeros = FZeros.size();
    long double* p = FFilterStateP.data();
    long double* z = FFilterStateZ.data();
    if (nrPoles == 1 && nrZeros == 2) {
        // The first-order filters, with the state in registers.
        const long double a1 = FPoles[1], b0 = FZeros[0], b1 = FZeros[1];
        long double p1 = p[1], z1 = z[1];
        for (size_t k = 0; k < ACount; ++k) {
            const long double x = AData[k];
            const long double r = a1 * p1;
            const long double y = r + b0 * x + b1 * z1;
            AData[k] = (p1 * backPolate + (anticipate ? y : r) * keep) * postGain;
            p1 = y;
            z1 = x;
        }
        p[1] = p1;
        // Both elements get the last input because the general loop below leaves them so; a saved
        // state then looks the same whichever loop ran.
        z[0] = z[1] = z1;
        return;
    }
    for (size_t k = 0; k < ACount; ++k) {
        z[0] = AData[k];
        long double r = 0;
        for (size_t i = 1; i <= nrPoles; ++i)
            r += FPoles[i] * p[i];
        long double y = r;
        for (size_t i = 0; i < nrZeros; ++i)
            y += FZeros[i] * z[i];
        // The output is formed before the shift, while p[1] still is the previous output.
        AData[k] = (p[1] * backPolate + (anticipate ? y : r) * keep) * postGain;
        // The shift runs from the oldest value down; the other direction would copy the newest
        // value over the older ones.
        for (size_t i = FFilterStateP.size() - 1; i >= 2; --i)
            p[i] = p[i - 1];
        p[1] = y;
        for (size_t i = FFilterStateZ.size() - 1; i >= 1; --i)
            z[i] = z[i - 1];
    }
}

// The first-order loop of DoFilterBlock without the detour through a block. It declines other
// orders before it touches the state or the output, as FilterSamples requires. Each input is read
// before its output is written, so AIn and AOut may be the same array.
bool TCustomIIRFilter::DoFilterDoubles(const double* AIn, double* AOut, size_t ACount) {
    if (FPoles.size() != 2 || FZeros.size() != 2 || ACount == 0)
        return false;
    // The first-order filters straight from and into the caller's doubles.
    const long double a1 = FPoles[1], b0 = FZeros[0], b1 = FZeros[1], backPolate = FBackPolate,
                      keep = 1.0L - FBackPolate, postGain = FPostGain;
    const bool anticipate = FAnticipate;
    long double p1 = FFilterStateP[1], z1 = FFilterStateZ[1];
    for (size_t k = 0; k < ACount; ++k) {
        const long double x = AIn[k];
        const long double r = a1 * p1;
        const long double y = r + b0 * x + b1 * z1;
        const double out = static_cast<double>((p1 * backPolate + (anticipate ? y : r) * keep) * postGain);
        // A finite extended value can exceed the range of a double and turn infinite in the cast;
        // it becomes the largest double, as ToOutput does on the block path.
        AOut[k] = std::isinf(out) ? std::copysign(DBL_MAX, out) : out;
        p1 = y;
        z1 = x;
    }
    FFilterStateP[1] = p1;
    FFilterStateZ[0] = FFilterStateZ[1] = z1;
    return true;
}

void TCustomIIRFilter::DoReset() {
    std::fill(FFilterStateP.begin(), FFilterStateP.end(), 0.0L);
    std::fill(FFilterStateZ.begin(), FFilterStateZ.end(), 0.0L);
}

// For a constant input x the recursion settles at y = x * sum(b) / (1 - sum(a)). With b = 0.25,
// 0.25 and a = 0.5 this is x * 0.5 / 0.5 = x. A high-pass, whose zeros sum to 0, settles at 0.
void TCustomIIRFilter::DoResetValue(long double AXn) {
    long double zeros = 0, poles = 0;
    for (const long double b : FZeros)
        zeros += b;
    for (size_t i = 1; i < FPoles.size(); ++i)
        poles += FPoles[i];
    std::fill(FFilterStateZ.begin(), FFilterStateZ.end(), AXn);
    std::fill(FFilterStateP.begin(), FFilterStateP.end(), AXn * zeros / (1.0L - poles));
}

std::unique_ptr<TCustomFilterState> TCustomIIRFilter::DoCreateStateCopy() const {
    auto state = std::make_unique<TIIRFilterState>();
    state->P = FFilterStateP;
    state->Z = FFilterStateZ;
    return state;
}

void TCustomIIRFilter::DoRestoreState(const TCustomFilterState& AState) {
    // A state of another kind is ignored and the filter keeps its own.
    if (const auto* state = dynamic_cast<const TIIRFilterState*>(&AState)) {
        FFilterStateP = state->P;
        FFilterStateZ = state->Z;
    }
}

namespace {

// ---------------------------------------------------------------------------------------------------------
// The recursive filters. T = 1 / Fs, G = gain, w(f) = 2 tan(pi f T).

long double Prewarped(long double AFrequency, long double AT) {
    // The bilinear transform compresses the frequency axis, and this moves a design frequency so
    // that it lands where it was asked for. Far below Fs the result is close to 2 pi f T; at Fs /
    // 4 it is 2 instead of 1.571, and it grows without bound towards Fs / 2.
    return 2 * std::tan(kPi * AFrequency * AT);
}

// A recursive filter whose settings 3 .. are all frequencies up to Fs / 2.
class TSimpleIIRFilter : public TCustomIIRFilter {
protected:
    using TCustomIIRFilter::TCustomIIRFilter;
    long double Fs() const { return Setting(1); }
    long double T() const { return 1.0L / Setting(1); }
    long double G() const { return Setting(2); }
    long double P(int32_t AIndex) const { return Setting(AIndex); }
    // The sample frequency is checked first because the limit for the other settings depends on
    // it. The number of the first bad setting is returned.
    int32_t DoCheckSettings() const override {
        if (const int32_t bad = TCustomIIRFilter::DoCheckSettings())
            return bad;
        for (int32_t i = 3; i <= NrSettings(); ++i)
            if (!UpToNyquist(Setting(i), Setting(1)))
                return i;
        return 0;
    }
};

class TLPFilter : public TSimpleIIRFilter {
public:
    TLPFilter() : TSimpleIIRFilter(3, "First order low-pass") { SetSettingName(3, "-3dB frequency"); }
    const char* ClassName() const override { return "TLPFilter"; }
    const char* TableName() const override { return "LP"; }
    std::string EDFFilterStr() const override { return Format("LP:%gHz", English(), {Setting(3)}); }

protected:
    // At Fs / 4 the tangent is 1, so k = 1, the feedback is 0 and both zeros are G / 2: the mean
    // of two samples, whose gain there is 0.7071. A constant input passes with gain G for every
    // valid corner, since 2 / (k + 1) cancels in the sum.
    void CalculateCoefficients() override {
        const long double k = 1.0L / std::tan(kPi * P(3) / Fs());
        SetCoefficients({1.0L, (k - 1) / (k + 1)}, {G() / (k + 1), G() / (k + 1)});
    }
};

class THPFilter : public TSimpleIIRFilter {
public:
    THPFilter() : TSimpleIIRFilter(3, "First order high-pass") { SetSettingName(3, "-3dB frequency"); }
    const char* ClassName() const override { return "THPFilter"; }
    const char* TableName() const override { return "HP"; }
    std::string EDFFilterStr() const override { return Format("HP:%gHz", English(), {Setting(3)}); }

protected:
    // The two zeros are equal and opposite, so a constant input cancels exactly, while at Fs / 2
    // the gain comes out as G.
    void CalculateCoefficients() override {
        const long double v = kPi * P(3) * T(), b0 = G() / (v + 1);
        SetCoefficients({1.0L, (1 - v) / (1 + v)}, {b0, -b0});
    }
};

// The inverse low-pass and integrator in its three historical forms.
class TCustomDUEFilter : public TSimpleIIRFilter {
protected:
    TCustomDUEFilter() : TSimpleIIRFilter(3, "Inverse low-pass & integrator") {
        SetSettingName(3, "-3dB frequency");
    }
    // The time constant of the low-pass in seconds, close to 1 / (2 pi f) for a low corner. At Fs
    // = 100 and a corner of 25 Hz the tangent is 1 and the result is 0.005 s.
    long double C() const { return T() / (2 * std::tan(kPi * P(3) * T())); }
};

class TDUEFilter : public TCustomDUEFilter {
public:
    const char* ClassName() const override { return "TDUEFilter"; }
    const char* TableName() const override { return "DUE"; }

protected:
    // Without feedback this is a weighted sum of the current and previous input, where C() weighs
    // their difference. In the three forms the weights add up to G T, so a constant gives the same
    // output; they differ in how T is divided. Here each of the two samples takes half.
    void CalculateCoefficients() override {
        SetCoefficients({1.0L}, {G() * (T() / 2 + C()), G() * (T() / 2 - C())});
    }
};

class TDUE1987Filter : public TCustomDUEFilter {
public:
    const char* ClassName() const override { return "TDUE1987Filter"; }
    const char* TableName() const override { return "DUE1987"; }

protected:
    // Here the whole of T falls to the previous sample.
    void CalculateCoefficients() override { SetCoefficients({1.0L}, {G() * C(), G() * (T() - C())}); }
};

class TDUE2007Filter : public TCustomDUEFilter {
public:
    const char* ClassName() const override { return "TDUE2007Filter"; }
    const char* TableName() const override { return "DUE2007"; }

protected:
    // Here the whole of T falls to the current sample.
    void CalculateCoefficients() override { SetCoefficients({1.0L}, {G() * (T() + C()), -G() * C()}); }
};

class TSEFilter : public TSimpleIIRFilter {
public:
    TSEFilter() : TSimpleIIRFilter(5, "Inverse of low-pass & G") {
        SetSettingName(3, "Cut-off frequency");
        SetSettingName(4, "Center frequency");
        SetSettingName(5, "Bandwidth");
    }
    const char* ClassName() const override { return "TSEFilter"; }
    const char* TableName() const override { return "SE"; }

protected:
    // The poles are those of TGFilter, with setting 4 as centre and setting 5 as bandwidth. The
    // zeros join that resonator with the inverse low-pass of setting 3. They add up to T + g - 2g
    // + g - T = 0, so a constant input is removed.
    void CalculateCoefficients() override {
        const long double q = std::pow(Prewarped(P(4), T()), 2), d = 4 * kPi * P(5) * T(), f = q + 4 + d;
        const long double g = T() / std::tan(kPi * P(3) * T()), l = 4 * kPi * G() * P(5);
        SetCoefficients({1.0L, (8 - 2 * q) / f, (d - 4 - q) / f},
                        {(T() + g) * l / f, -2 * g * l / f, (g - T()) * l / f});
    }
};

// Centre frequency up to Fs / 2, bandwidth up to Fs / 4.
class TResonatorFilter : public TSimpleIIRFilter {
protected:
    TResonatorFilter(std::string ADescription) : TSimpleIIRFilter(4, std::move(ADescription)) {
        SetSettingName(3, "Center frequency");
        SetSettingName(4, "Bandwidth (-3dB)");
    }
    // The check skips TSimpleIIRFilter's and calls the one above it, because the bandwidth has a
    // tighter limit than a frequency. At Fs = 200 the centre may be up to 100 Hz and the bandwidth
    // up to 50 Hz.
    int32_t DoCheckSettings() const override {
        if (const int32_t bad = TCustomIIRFilter::DoCheckSettings())
            return bad;
        if (!UpToNyquist(Setting(3), Setting(1)))
            return 3;
        return Setting(4) > 0 && Setting(4) <= Setting(1) / 4 ? 0 : 4;
    }
};

class TNotchFilter : public TResonatorFilter {
public:
    TNotchFilter() : TResonatorFilter("Single notch") {}
    const char* ClassName() const override { return "TNotchFilter"; }
    const char* TableName() const override { return "NOTCH"; }
    std::string EDFFilterStr() const override { return Format("N:%gHz", English(), {Setting(3)}); }

protected:
    // The gain keeps its default of 1, and a gain given in a filter text has no effect.
    bool DoSettingIsReadOnly(int32_t AIndex) const override { return AIndex == 2; }
    void CalculateCoefficients() override {
        const long double w0 = 2 * kPi * P(3) * T(), w1 = 2 * kPi * (P(3) - P(4) / 2) * T();
        // The chord between the unit-circle points at w0 and w1; poles that far inside the circle give a
        // notch whose -3 dB points (amplitude e = sqrt 2 below the pass band's) lie B apart.
        const long double chord = 2 * std::fabs(std::sin((w0 - w1) / 2));
        constexpr long double e = std::numbers::sqrt2_v<long double>;
        // The zeros lie on the unit circle at the centre frequency and cancel it completely; the
        // radius r of the poles sets the width. At Fs = 200, centre 50 and bandwidth 2, the chord
        // is 0.0314, r = 0.9686 and the last feedback coefficient is -0.938.
        const long double r = 1 - chord * std::sqrt(e * e - 1);
        SetCoefficients({1.0L, 2 * r * std::cos(w0), -r * r}, {1.0L, -2 * std::cos(w0), 1.0L});
    }
};

class TGFilter : public TResonatorFilter {
public:
    TGFilter() : TResonatorFilter("Second order resonator") {}
    const char* ClassName() const override { return "TGFilter"; }
    const char* TableName() const override { return "G"; }

protected:
    // The zeros 1, 0, -1 remove a constant and Fs / 2, and the scale d / e makes the gain at the
    // centre exactly G. For a centre at Fs / 4 and a bandwidth of 0.05 Fs, q = 4, d = 0.628 and e
    // = 8.628, so the feedback is 0 and -0.854 and the outer zeros are 0.0728 G and its negative.
    void CalculateCoefficients() override {
        const long double q = std::pow(Prewarped(P(3), T()), 2), d = 4 * kPi * P(4) * T(), e = d + 4 + q;
        SetCoefficients({1.0L, (8 - 2 * q) / e, (d - 4 - q) / e}, {G() * d / e, 0.0L, -G() * d / e});
    }
};

class TInvGFilter : public TResonatorFilter {
public:
    TInvGFilter() : TResonatorFilter("Inverse of second order resonator") {}
    const char* ClassName() const override { return "TInvGFilter"; }
    const char* TableName() const override { return "1-G"; }

protected:
    // One minus the resonator of TGFilter: the same poles, with zeros that are the denominator
    // less G d (1 - z^-2). With G = 1 the terms in d vanish from the zeros and the centre
    // frequency is removed completely; with a smaller G it is weakened.
    void CalculateCoefficients() override {
        const long double q = std::pow(Prewarped(P(3), T()), 2), d = 4 * kPi * P(4) * T(), e = d + 4 + q;
        SetCoefficients({1.0L, (8 - 2 * q) / e, (d - 4 - q) / e},
                        {(q + 4 + d * (1 - G())) / e, (2 * q - 8) / e, (q + 4 - d * (1 - G())) / e});
    }
};

class TBPFilter : public TSimpleIIRFilter {
public:
    TBPFilter(std::string ADescription = "Second order band-pass")
        : TSimpleIIRFilter(4, std::move(ADescription)) {
        SetSettingName(3, "High-pass -3dB frequency");
        SetSettingName(4, "Low-pass  -3dB frequency");
    }
    const char* ClassName() const override { return "TBPFilter"; }
    const char* TableName() const override { return "BP"; }
    std::string EDFFilterStr() const override {
        return Format("HP:%gHz LP:%gHz", English(), {Setting(3), Setting(4)});
    }

protected:
    // A first-order high-pass and a first-order low-pass multiplied into one second-order section,
    // so the input passes the loop once. The zeros b0, 0, -b0 remove a constant and Fs / 2.
    void CalculateCoefficients() override {
        const long double a = 2 * kPi * P(4) * T(), c = 2 * kPi * P(3) * T(), e = 2 * (a + c),
                          f = e + 4 + a * c;
        const long double b0 = 2 * G() * a / f;
        SetCoefficients({1.0L, (8 - 2 * a * c) / f, (e - 4 - a * c) / f}, {b0, 0.0L, -b0});
    }
};

class TBP12Filter : public TBPFilter {
public:
    TBP12Filter() : TBPFilter("1st order HP & 2nd order LP") {}
    const char* ClassName() const override { return "TBP12Filter"; }
    const char* TableName() const override { return "BP12"; }
    // The inherited HP and LP text would be the same as that of the plain band-pass with equal
    // corners, so the full filter text is used.
    std::string EDFFilterStr() const override { return AsString(); }

protected:
    // On top of the frequency limits, the high-pass corner must not lie above the low-pass corner;
    // equal corners are accepted.
    int32_t DoCheckSettings() const override {
        if (const int32_t bad = TBPFilter::DoCheckSettings())
            return bad;
        return Setting(3) <= Setting(4) ? 0 : 3;
    }
    // The zeros b0, b0, -b0, -b0 are b0 (1 - z^-1)(1 + z^-1)^2: one factor removes a constant for
    // the high-pass, the squared one removes Fs / 2 for the two low-pass stages.
    void CalculateCoefficients() override {
        const long double a = 2 * kPi * P(4) * T(), c = 2 * kPi * P(3) * T();
        const long double m = a * a / 4 + a + c / 2 + 1 + a * c / 2 + a * a * c / 8;
        const long double b0 = G() * a * a / 4 / m;
        // The bilinear transform of G s/(s + wh) * (wl/(s + wl))^2 has 3 a^2 c/8 in the first pole
        // coefficient as in the second; with a^2 c/8 there the gain below the high-pass corner came out a
        // third too high (-2 dB instead of -3 dB at the corner).
        SetCoefficients({1.0L, (a + c / 2 + 3 - a * a / 4 - a * c / 2 - 3 * a * a * c / 8) / m,
                         (a * c / 2 + a * a / 4 + a + c / 2 - 3 - 3 * a * a * c / 8) / m,
                         (a * c / 2 + a * a / 4 + 1 - c / 2 - a - a * a * c / 8) / m},
                        {b0, b0, -b0, -b0});
    }
};

// DC gain g (0 < g < 1) and DC bandwidth B.
class TCustomDCattFilter : public TSimpleIIRFilter {
protected:
    TCustomDCattFilter(std::string ADescription) : TSimpleIIRFilter(4, std::move(ADescription)) {
        SetSettingName(3, "0 < DC gain < 1");
        SetSettingName(4, "DC Bandwidth");
    }
    // Setting 3 is a gain and not a frequency, so the inherited check would test it against the
    // wrong range. Both ends of 0 to 1 are excluded, which also keeps the division in A() from
    // meeting zero.
    int32_t DoCheckSettings() const override {
        if (const int32_t bad = TCustomIIRFilter::DoCheckSettings())
            return bad;
        if (!UpToNyquist(Setting(4), Setting(1)))
            return 4;
        return Setting(3) > 0 && Setting(3) < 1 ? 0 : 3;
    }
    std::string DoSettingDimension(int32_t AIndex) const override {
        return AIndex == 3 ? std::string() : TSimpleIIRFilter::DoSettingDimension(AIndex);
    }
    // T cancels where these are used: D() * H() is tan(pi f T), and A() is that tangent divided by
    // the DC gain.
    long double D() const { return Prewarped(P(4), T()) / T(); }
    long double H() const { return T() / 2; }
    long double A() const { return H() * D() / P(3); }
};

class TDCattFilter : public TCustomDCattFilter {
public:
    TDCattFilter() : TCustomDCattFilter("DC attenuator") {}
    const char* ClassName() const override { return "TDCattFilter"; }
    const char* TableName() const override { return "DCATT"; }

protected:
    // With G = 1, a DC gain of 0.1 and d * h = 0.01, a is 0.1, the feedback 0.818 and the zeros
    // 0.918 and -0.9. A constant comes out at 0.0182 / 0.1818 = 0.1, while the gain at Fs / 2
    // stays G.
    void CalculateCoefficients() override {
        const long double d = D(), h = H(), a = A();
        SetCoefficients({1.0L, (1 - a) / (a + 1)},
                        {G() * (d * h + 1) / (a + 1), G() * (d * h - 1) / (a + 1)});
    }
};

class TINVDCattFilter : public TCustomDCattFilter {
public:
    TINVDCattFilter() : TCustomDCattFilter("DC un-attenuator") {}
    const char* ClassName() const override { return "TINVDCattFilter"; }
    const char* TableName() const override { return "1/DCATT"; }

protected:
    // Poles and zeros of TDCattFilter change places, so a constant is raised by G / DC gain. With
    // equal settings and a gain of 1, the two filters in series give the input back.
    void CalculateCoefficients() override {
        const long double d = D(), h = H(), a = A(), f = d * h + 1;
        SetCoefficients({1.0L, (1 - d * h) / f}, {G() * (a + 1) / f, G() * (a - 1) / f});
    }
};

class TDerivative : public TSimpleIIRFilter {
public:
    TDerivative() : TSimpleIIRFilter(2, "Derivative (dY/dt)") {}
    const char* ClassName() const override { return "TDerivative"; }
    const char* TableName() const override { return "DERIVATIVE"; }

protected:
    // The difference of two samples is turned into a change per second by the post gain: from 3 to
    // 5 at 100 Hz gives 200 at gain 1.
    void CalculateCoefficients() override { SetCoefficients({1.0L}, {G(), -G()}, Fs()); }
};

// ---------------------------------------------------------------------------------------------------------
// Half-order smoothers: s = s + (G x - s) * rate.

// The gain of the smoother with rate ARate at frequency AFrequency.
long double SmootherGain(long double ARate, long double AFrequency, long double AFs) {
    // The magnitude of rate / (1 - keep e^(-jw)), where keep is the part of the old state that
    // remains after a step. A constant has gain 1; a rate of 0.5 at Fs / 2 gives 0.5 / 1.5 =
    // 0.333.
    const long double keep = 1 - ARate;
    return ARate / std::sqrt(1 - 2 * keep * std::cos(2 * kPi * AFrequency / AFs) + keep * keep);
}

// Bisection of a function that changes sign on [ALow, AHigh] to within 1e-9; NaN without a sign change.
long double Bisect(const std::function<long double(long double)>& AFunction, long double ALow,
                   long double AHigh) {
    long double low = AFunction(ALow), high = AFunction(AHigh);
    // A zero exactly at an end is taken as the answer, because the sign test below would treat it
    // as positive and might find no change of sign.
    if (low == 0)
        return ALow;
    if (high == 0)
        return AHigh;
    if ((low < 0) == (high < 0) || std::isnan(low) || std::isnan(high))
        return NAN;
    // The tolerance is absolute for bounds up to 1 and relative above, since 1e-9 may be finer
    // than the spacing of large values. The count ends the loop even if the interval stops
    // shrinking.
    for (int i = 0; i < 200 && AHigh - ALow > 1e-9L * std::max(1.0L, std::fabs(AHigh)); ++i) {
        const long double middle = (ALow + AHigh) / 2, value = AFunction(middle);
        // The half with the sign change is kept, so the low end keeps its sign throughout.
        if ((value < 0) == (low < 0)) {
            ALow = middle;
            low = value;
        } else {
            AHigh = middle;
        }
    }
    return (ALow + AHigh) / 2;
}

} // namespace

// Turns a -3 dB frequency into the smoother's rate and back.
class TLP05RateFrequencyConvertor {
public:
    // Half power, an amplitude of 0.7071, stands for -3 dB.
    static constexpr long double kHalfPower = std::numbers::sqrt2_v<long double> / 2;
    // The rate in [0, 1] whose gain at AFrequency is -3 dB; -1 when there is none.
    static long double Rate(long double AFrequency, long double AFs) {
        // At a positive frequency the gain is 0 for rate 0 and 1 for rate 1, so the two ends have
        // opposite signs and a rate is found between them.
        const long double rate = Bisect(
            [&](long double ARate) { return SmootherGain(ARate, AFrequency, AFs) - kHalfPower; }, 0.0L, 1.0L);
        return std::isnan(rate) ? -1.0L : rate;
    }
    // The -3 dB frequency in [0, Fs / 2] of the rate; -1 when there is none.
    static long double Frequency(long double ARate, long double AFs) {
        // The gain falls from 1 at frequency 0 to rate / (2 - rate) at Fs / 2. A rate above about
        // 0.828 stays over 0.7071 up to there, and the result is -1.
        const long double frequency =
            Bisect([&](long double AFrequency) { return SmootherGain(ARate, AFrequency, AFs) - kHalfPower; },
                   0.0L, AFs / 2);
        return std::isnan(frequency) ? -1.0L : frequency;
    }
};

namespace {

class TSmootherState : public TCustomFilterState {
public:
    long double S = 0;
};

// The state s of a half-order smoother with an up rate (setting 3) and a down rate (setting 4 when there
// is one); outputs s, or the input minus s.
class TCustomHalfOrderFilter : public TCustomFilter {
protected:
    TCustomHalfOrderFilter(int32_t ANrSettings, std::string ADescription, bool AHighPass)
        : TCustomFilter(ANrSettings, std::move(ADescription)), FHighPass(AHighPass) {}

    int32_t DoCheckSettings() const override {
        if (const int32_t bad = TCustomFilter::DoCheckSettings())
            return bad;
        if (!UpToNyquist(Setting(3), Setting(1)))
            return 3;
        // The down frequency is checked just for the filters that have a fourth setting; reading
        // it from the others would raise an exception.
        if (NrSettings() >= 4 && !(Setting(4) > 0 && Setting(4) < Setting(1) / 2))
            return 4;
        return 0;
    }
    // The rates come from the frequencies, which are then replaced by the frequencies the rates give.
    void DoPrepare() override {
        // The checks come first, because the conversions assume a positive sample frequency and
        // frequencies in range.
        RaiseOnBadSettings();
        FRateUp = TLP05RateFrequencyConvertor::Rate(Setting(3), Setting(1));
        SettingRef(3) = static_cast<double>(TLP05RateFrequencyConvertor::Frequency(FRateUp, Setting(1)));
        // With three settings the down rate equals the up rate, which makes the smoother
        // symmetric.
        FRateDown = FRateUp;
        if (NrSettings() >= 4) {
            FRateDown = TLP05RateFrequencyConvertor::Rate(Setting(4), Setting(1));
            SettingRef(4) =
                static_cast<double>(TLP05RateFrequencyConvertor::Frequency(FRateDown, Setting(1)));
        }
    }
    // The state moves a part of the way towards gain * x, and the sign of the step chooses the
    // rate. With gain 1, up 0.5 and down 0.1, a state of 10 goes to 15 on input 20 and then to 14
    // on input 5. Because of that choice the filter is not linear when the rates differ.
    void DoFilterBlock(long double* AData, size_t ACount) override {
        const long double gain = Setting(2), up = FRateUp, down = FRateDown;
        long double s = FS;
        for (size_t k = 0; k < ACount; ++k) {
            const long double x = AData[k], step = gain * x - s;
            s += step * (step >= 0 ? up : down);
            // The state has already taken in this sample when it is written out or subtracted.
            AData[k] = FHighPass ? x - s : s;
        }
        FS = s;
    }
    void DoReset() override { FS = 0; }
    // The steady state of a constant input is G x, so that it passes without a transient.
    void DoResetValue(long double AXn) override { FS = Setting(2) * AXn; }
    std::unique_ptr<TCustomFilterState> DoCreateStateCopy() const override {
        auto state = std::make_unique<TSmootherState>();
        state->S = FS;
        return state;
    }
    void DoRestoreState(const TCustomFilterState& AState) override {
        if (const auto* state = dynamic_cast<const TSmootherState*>(&AState))
            FS = state->S;
    }

private:
    bool FHighPass;
    // The rates are derived by DoPrepare; FS is the smoother's memory and outlasts a call of
    // FilterSamples.
    long double FRateUp = 0, FRateDown = 0, FS = 0;
};

class TLP05Filter : public TCustomHalfOrderFilter {
public:
    TLP05Filter() : TCustomHalfOrderFilter(3, "Half order low-pass", false) { SetSettingName(3, "Rate"); }
    const char* ClassName() const override { return "TLP05Filter"; }
    const char* TableName() const override { return "LP05"; }
};

class TLP05NSFilter : public TCustomHalfOrderFilter {
public:
    TLP05NSFilter(std::string ADescription = "LP0.5NS:Half order LP not symmetric", bool AHighPass = false)
        : TCustomHalfOrderFilter(4, std::move(ADescription), AHighPass) {
        SetSettingName(3, "Rate up");
        SetSettingName(4, "Rate down");
    }
    const char* ClassName() const override { return "TLP05NSFilter"; }
    const char* TableName() const override { return "LP05NS"; }
};

class THP05NSFilter : public TLP05NSFilter {
public:
    THP05NSFilter() : TLP05NSFilter("HP0.5NS:Half order HP not symmetric", true) {}
    const char* ClassName() const override { return "THP05NSFilter"; }
    const char* TableName() const override { return "HP05NS"; }
};

// ---------------------------------------------------------------------------------------------------------
// Point transforms: each output from its input alone. Bad settings show in CheckSettings only.

class TPointFilter : public TCustomFilter {
protected:
    using TCustomFilter::TCustomFilter;
    // The result must depend on the input and the settings alone: point filters have no state to
    // reset or save, and block borders and direction therefore do not matter.
    virtual long double Transform(long double AX) const = 0;
    void DoFilterBlock(long double* AData, size_t ACount) override {
        for (size_t k = 0; k < ACount; ++k)
            AData[k] = Transform(AData[k]);
    }
};

class TRectifier : public TPointFilter {
public:
    TRectifier() : TPointFilter(2, "Rectifier") {}
    const char* ClassName() const override { return "TRectifier"; }
    const char* TableName() const override { return "ABS"; }

protected:
    long double Transform(long double AX) const override { return Setting(2) * std::fabs(AX); }
};

class TSqrFilter : public TPointFilter {
public:
    TSqrFilter() : TPointFilter(2, "Square (x^2)") {}
    const char* ClassName() const override { return "TSqrFilter"; }
    const char* TableName() const override { return "SQR"; }

protected:
    long double Transform(long double AX) const override { return Setting(2) * AX * AX; }
};

class TSqrtFilter : public TPointFilter {
public:
    TSqrtFilter() : TPointFilter(2, "Square root (x^-2)") {}
    const char* ClassName() const override { return "TSqrtFilter"; }
    const char* TableName() const override { return "SQRT"; }

protected:
    long double Transform(long double AX) const override {
        // A negative input gives 0 instead of the NaN that the root would return.
        return AX >= 0 ? Setting(2) * std::sqrt(AX) : 0.0L;
    }
};

class TdBFilter : public TPointFilter {
public:
    TdBFilter() : TPointFilter(3, "dB Converter") {}
    const char* ClassName() const override { return "TdBFilter"; }
    const char* TableName() const override { return "DB"; }

protected:
    int32_t DoCheckSettings() const override {
        if (const int32_t bad = TPointFilter::DoCheckSettings())
            return bad;
        // The input is divided by the reference level, so zero is refused.
        return Setting(3) != 0 ? 0 : 3;
    }
    std::string DoSettingDimension(int32_t AIndex) const override {
        return AIndex == 3 ? std::string() : TPointFilter::DoSettingDimension(AIndex);
    }
    // The reference level is in the input's unit.
    std::string DoSettingInfo(int32_t AIndex) const override {
        return AIndex == 3 ? Trim(Format("0dB corresponds to .. %s", {InputSignalPhysicalDimension()}))
                           : TPointFilter::DoSettingInfo(AIndex);
    }
    long double Transform(long double AX) const override {
        // The floor keeps the logarithm finite for zero and negative ratios, which come out near
        // -6166 dB at gain 1. A ratio of 10 gives 20 dB.
        return 20 * Setting(2) * std::log10(std::max<long double>(AX / Setting(3), 5e-309L));
    }
};

class TGainDivOneMinusX : public TPointFilter {
public:
    TGainDivOneMinusX() : TPointFilter(3, "Gain/{1-c*X}") { SetSettingName(3, "Input pre-gain (c)"); }
    const char* ClassName() const override { return "TGainDivOneMinusX"; }
    const char* TableName() const override { return "1/{1-C*X}"; }

protected:
    std::string DoSettingDimension(int32_t AIndex) const override {
        return AIndex == 3 ? std::string() : TPointFilter::DoSettingDimension(AIndex);
    }
    long double Transform(long double AX) const override {
        const long double divisor = 1 - Setting(3) * AX;
        // Close to the pole the quotient would blow up or divide by zero, so the largest double
        // stands in, whatever the sign or gain. Away from it, c = 0.5 and an input of 1 give twice
        // the gain.
        return std::fabs(divisor) <= 1e-16L ? static_cast<long double>(DBL_MAX) : Setting(2) / divisor;
    }
};

// The logarithmic-float convention: settings Ymin and a, string setting 5 the output unit.
class TCustomEDFFloatFilter : public TPointFilter {
protected:
    TCustomEDFFloatFilter(std::string ADescription) : TPointFilter(4, std::move(ADescription)) {
        SetSettingName(3, "Ymin");
        SetSettingName(4, "a");
    }
    // The transforms divide by Ymin and by a or take a logarithm relative to Ymin, so both must be
    // positive.
    int32_t DoCheckSettings() const override {
        if (const int32_t bad = TPointFilter::DoCheckSettings())
            return bad;
        if (!(Setting(3) > 0))
            return 3;
        return Setting(4) > 0 && Setting(4) <= 0.2 ? 0 : 4;
    }
    std::string DoSettingDimension(int32_t AIndex) const override {
        return AIndex >= 3 ? std::string() : TPointFilter::DoSettingDimension(AIndex);
    }
    // Index 5 follows directly after the four numeric settings, so in a filter text the unit is
    // the last value.
    bool DoSupportsStringSetting(int32_t AIndex) const override { return AIndex == 5; }
    bool DoOutputDimensionWritable() const override { return true; }
    // The unit takes effect as soon as it is stored; the numeric settings need no action, as
    // Transform reads them afresh for each sample.
    void DoSettingChanged(int32_t AIndex) override {
        if (AIndex == 5)
            SetOutputSignalPhysicalDimension(StringSetting(5));
    }
};

class TEDFFloatLogFilter : public TCustomEDFFloatFilter {
public:
    TEDFFloatLogFilter() : TCustomEDFFloatFilter("EDFFloatLog") {}
    const char* ClassName() const override { return "TEDFFloatLogFilter"; }
    const char* TableName() const override { return "EDFFLOATLOG"; }

protected:
    // Magnitudes up to Ymin have no usable logarithm here and become 0; larger ones are compressed
    // with their sign kept. With Ymin 0.01 and a 0.001, an input of 0.0272 is e times Ymin and
    // gives 1 / 0.001 = 1000.
    long double Transform(long double AX) const override {
        const long double ymin = Setting(3), a = Setting(4);
        long double y = 0;
        if (AX > ymin)
            y = std::log(AX / ymin) / a;
        else if (AX < -ymin)
            y = -std::log(-AX / ymin) / a;
        return Setting(2) * y;
    }
};

class TEDFFloatAntiLogFilter : public TCustomEDFFloatFilter {
public:
    TEDFFloatAntiLogFilter() : TCustomEDFFloatFilter("EDFFloatAntiLog") {}
    const char* ClassName() const override { return "TEDFFloatAntiLogFilter"; }
    const char* TableName() const override { return "EDFFLOATANTILOG"; }

protected:
    // Undoes TEDFFloatLogFilter when both gains are 1: 1000 gives 0.01 * e = 0.0272 again. Zero
    // stays 0, so values that the logarithm had flattened to 0 do not come back. The gain
    // multiplies the result in both directions.
    long double Transform(long double AX) const override {
        const long double ymin = Setting(3), a = Setting(4);
        long double y = 0;
        if (AX > 0)
            y = ymin * std::exp(a * AX);
        else if (AX < 0)
            y = -ymin * std::exp(-a * AX);
        return Setting(2) * y;
    }
};

// ---------------------------------------------------------------------------------------------------------
// The factory.

struct TFilterMaker {
    const char* Name;
    std::unique_ptr<TCustomFilter> (*Make)();
};

// Gives each filter type a plain function with one common signature, so that the table can hold it
// as a pointer.
template <class F> std::unique_ptr<TCustomFilter> Make() {
    return std::make_unique<F>();
}

// In the order the factory tries them.
const TFilterMaker kFilterTable[] = {
    {"LP", Make<TLPFilter>},
    {"HP", Make<THPFilter>},
    {"NOTCH", Make<TNotchFilter>},
    {"ABS", Make<TRectifier>},
    {"BP", Make<TBPFilter>},
    {"DUE", Make<TDUEFilter>},
    {"SE", Make<TSEFilter>},
    {"G", Make<TGFilter>},
    {"1-G", Make<TInvGFilter>},
    {"BP12", Make<TBP12Filter>},
    {"DCATT", Make<TDCattFilter>},
    {"1/DCATT", Make<TINVDCattFilter>},
    {"DUE1987", Make<TDUE1987Filter>},
    {"DUE2007", Make<TDUE2007Filter>},
    {"LP05", Make<TLP05Filter>},
    {"LP05NS", Make<TLP05NSFilter>},
    {"HP05NS", Make<THP05NSFilter>},
    {"MEDIAN", Make<TMedianFilter>},
    {"SQR", Make<TSqrFilter>},
    {"SQRT", Make<TSqrtFilter>},
    {"MEAN", Make<TMeanFilterQuick>},
    {"PERCENTILE", Make<TPercentileFilter>},
    {"DB", Make<TdBFilter>},
    {"1/{1-C*X}", Make<TGainDivOneMinusX>},
    {"DERIVATIVE", Make<TDerivative>},
    {"EDFFLOATLOG", Make<TEDFFloatLogFilter>},
    {"EDFFLOATANTILOG", Make<TEDFFloatAntiLogFilter>},
    {"MAX", Make<TQuickMaxFilter>},
    {"MIN", Make<TQuickMinFilter>},
    {"MEDIAN_BT", Make<TBTMedianFilter>},
};

// Returns a new filter with default settings, or null for an unknown name. Case and outer blanks
// do not matter; since the name is put in upper case, a table entry with a lower-case letter would
// not be found.
std::unique_ptr<TCustomFilter> CreateFilterByName(const std::string& AName) {
    std::string name = UpperCase(Trim(AName));
    // A second accepted spelling; FilterNames lists just the one in the table.
    if (name == "PERCENTILLIAN")
        name = "PERCENTILE";
    for (const TFilterMaker& maker : kFilterTable)
        if (name == maker.Name)
            return maker.Make();
    return nullptr;
}

} // namespace

const std::vector<std::string>& FilterNames() {
    // Built from the factory's table on the first call and kept until the program ends, so the
    // returned reference stays valid and the list cannot drift from what can be created.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const TFilterMaker& maker : kFilterTable)
            list.emplace_back(maker.Name);
        return list;
    }();
    return names;
}

// Reads a bare name or a name with values separated by slashes. In LP(1/30) the values fill
// setting 2, the gain, and setting 3, the corner. The sample frequency does not occur in the text
// and remains for the caller to set. Unknown names and misplaced parentheses give null.
std::unique_ptr<TCustomFilter> CreateFilterFromStr(const std::string& AText) {
    const size_t open = AText.find('('), close = AText.find(')');
    if (open == std::string::npos && close == std::string::npos)
        return CreateFilterByName(AText);
    // The closing parenthesis must be the last character, so text after it, even a blank, is
    // refused.
    if (open == std::string::npos || close != AText.size() - 1 || close < open)
        return nullptr;
    std::unique_ptr<TCustomFilter> filter = CreateFilterByName(AText.substr(0, open));
    if (!filter)
        return nullptr;
    const std::string values = AText.substr(open + 1, close - open - 1);
    // Values start at setting 2 because setting 1 is the sample frequency.
    int32_t index = 2;
    for (size_t from = 0;; ++index) {
        const size_t slash = values.find('/', from);
        const std::string piece =
            Trim(values.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
        long double number = 0;
        if (TryStrToFloat(piece, number, English())) {
            // A value past the filter's settings makes the text name no filter of this kind.
            if (index > filter->NrSettings())
                return nullptr;
            // With the sample frequency still 0, a recursive filter does not calculate anything
            // here and waits for Prepare.
            filter->SetSetting(index, static_cast<double>(number));
        } else {
            // A piece that is no number is taken as a string setting at the same position. A
            // filter without one there raises EFilter, so callers meet an exception here and not
            // the null of the other failures.
            filter->SetStringSetting(index, piece);
        }
        if (slash == std::string::npos)
            break;
        from = slash + 1;
    }
    return filter;
}

} // namespace hypnova
