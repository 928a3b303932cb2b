#include "analysis/sleep/EDFplusOximetryAnalysis.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/sleep/EDFplusApneasAnalysis.h"
#include "analysis/sleep/EDFplusDesaturationAnalysis.h"
#include "analysis/sleep/EDFplusECGAnalysis.h"
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "analysis/sleep/WindowExtremes.h"
#include "annotations/EDFplusAnnotations.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "common/StrUtils.h"
#include "edf/EDF.h"
#include "edf/EDFplus.h"
#include "edf/HPDateTime.h"
#include "edf/TimeGrid.h"
#include "signal/SignalCombination.h"

namespace hypnova {

namespace {

constexpr int64_t kMicro = 1'000'000;
// The top of the range is 100,000,000, so one sample fits in 32 bits; sums over samples need 64.
constexpr int32_t kLowestValid = 50 * kMicro, kHighestValid = 100 * kMicro;
constexpr int32_t kNoSample = TEventDesaturation::kNone;

// A value in millionths of its unit, kNoSample outside [ALowest, AHighest] (millionths). Taken to the nearest
// millionth, so a value on the signal's decimals (a gain of 0.1 or 0.01 %) is exact and compares as written.
int32_t Micro(double AValue, int32_t ALowest, int32_t AHighest) {
    const double micro = AValue * kMicro;
    if (!(micro >= ALowest - 0.5 && micro <= AHighest + 0.5)) // NaN too
        return kNoSample;
    const auto rounded = static_cast<int32_t>(micro + 0.5);
    return rounded >= ALowest && rounded <= AHighest ? rounded : kNoSample;
}

int32_t MicroPercent(double AValue) {
    return Micro(AValue, kLowestValid, kHighestValid);
}

// What is summed for one state: sample counts, so the times are exact multiples of the sample period.
struct TSums {
    int64_t Valid = 0;
    int64_t Sum = 0; // millionths
    int32_t Minimum = std::numeric_limits<int32_t>::max();
    int64_t MinimumAt = 0; // the clock's units
    std::array<int64_t, kSpO2Thresholds.size()> Below{};

    // Adds a run of samples (kNoSample: left out) to every given state (null: none) and answers how many
    // were usable.
    static int64_t AddRun(const int32_t* AValues, int64_t ACount, int64_t AFirst, int64_t AStep,
                          TSums* const (&AStates)[3]) {
        // The run is totalled once in locals and then added to up to three states, so the samples
        // are not walked once per state.
        int64_t valid = 0, sum = 0, lowest = -1;
        int32_t minimum = std::numeric_limits<int32_t>::max();
        std::array<int64_t, kSpO2Thresholds.size()> below{};
        for (int64_t i = 0; i < ACount; ++i) {
            const int32_t value = AValues[i];
            if (value == kNoSample)
                continue;
            ++valid;
            sum += value;
            // The strict comparison keeps the first of several equal minima.
            if (value < minimum) {
                minimum = value;
                lowest = i;
            }
            // The threshold itself is included: for a threshold of 90, a sample of exactly 90 %
            // counts and one of 90.1 % does not.
            for (size_t k = 0; k < kSpO2Thresholds.size(); ++k)
                below[k] += value <= kSpO2Thresholds[k] * kMicro ? 1 : 0;
        }
        for (TSums* state : AStates) {
            // A run without usable samples has no lowest index, so it must not reach the minimum
            // below.
            if (state == nullptr || valid == 0)
                continue;
            state->Valid += valid;
            state->Sum += sum;
            // Strict again, so when runs arrive in time order the reported moment is the first at
            // which the minimum occurred.
            if (minimum < state->Minimum) {
                state->Minimum = minimum;
                state->MinimumAt = AFirst + lowest * AStep;
            }
            for (size_t k = 0; k < below.size(); ++k)
                state->Below[k] += below[k];
        }
        return valid;
    }
};

using TSpan = std::pair<int64_t, int64_t>;

// Sorted, merged [start, end) spans.
std::vector<TSpan> Merged(std::vector<TSpan> ASpans) {
    // Sorting by start lets one pass do the merging, since a span can then only overlap the last
    // one kept.
    std::sort(ASpans.begin(), ASpans.end());
    std::vector<TSpan> merged;
    // Touching spans are joined and empty or reversed ones dropped: [0,10), [5,20), [20,30) become
    // [0,30). Take relies on the result being in order and free of overlap, because it moves
    // through the spans with a single cursor.
    for (const TSpan& span : ASpans)
        if (!merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, span.second);
        else if (span.first < span.second)
            merged.push_back(span);
    return merged;
}

// Spans of seconds as [start, end) units of a clock, merged, and the samples they leave out of each run, runs
// coming in time order.
class TBlanker {
public:
    TBlanker(const TSampleClock& AClock, const std::vector<std::pair<long double, long double>>& ASpans)
        : FClock(AClock) {
        std::vector<TSpan> units;
        for (const auto& [from, to] : ASpans)
            units.emplace_back(AClock.Bound(from), AClock.Bound(to));
        FSpans = Merged(std::move(units));
    }
    // AValues: ACount samples, the first at AFirst units.
    void Apply(int32_t* AValues, int64_t ACount, int64_t AFirst) {
        if (ACount <= 0)
            return;
        const int64_t last = AFirst + (ACount - 1) * FClock.Step();
        while (FNext < FSpans.size() && FSpans[FNext].second <= AFirst)
            ++FNext;
        for (size_t a = FNext; a < FSpans.size() && FSpans[a].first <= last; ++a) {
            const int64_t from = FClock.SamplesBefore(AFirst, FSpans[a].first);
            const int64_t to = std::min(ACount, FClock.SamplesBefore(AFirst, FSpans[a].second));
            std::fill(AValues + from, AValues + std::max(from, to), kNoSample);
        }
    }

private:
    TSampleClock FClock;
    std::vector<TSpan> FSpans;
    size_t FNext = 0;
};

int64_t FloorDiv(int64_t A, int64_t B) {
    // Integer division truncates toward zero, which would put a sample just before the first epoch
    // into epoch 0. Rounding down gives -1 for -1 / 30, and 0 for 29 / 30.
    const int64_t quotient = A / B;
    return (A % B != 0 && (A < 0) != (B < 0)) ? quotient - 1 : quotient;
}

long double FromMicro(int32_t AValue) {
    return AValue == kNoSample ? static_cast<long double>(NAN) : static_cast<long double>(AValue) / kMicro;
}

int64_t CeilDiv(int64_t A, int64_t B) {
    return -FloorDiv(-A, B);
}

// A signal at 1 Hz (the saturation, the pulse rate), second k from the recording's start (0-based): the mean
// of the usable samples in [k, k + 1) s, missing where none is. At rates below 1 Hz second k holds the last
// sample at or before it, for one sample period only, so an unusable sample or a gap in the recording is not
// bridged.
class TSecondSeries {
public:
    // Seconds 0 .. ALast are kept; the length counts every second the signal reaches.
    TSecondSeries(const TSampleClock& AClock, int64_t ALast)
        : FUnits(AClock.Bound(1)), FStep(AClock.Step()),
          FSum(static_cast<size_t>(std::max<int64_t>(ALast + 1, 0))), FCount(FSum.size()) {}

    void Add(const int32_t* AValues, int64_t ACount, int64_t AFirst) {
        if (ACount <= 0)
            return;
        const auto kept = static_cast<int64_t>(FSum.size());
        if (FStep > FUnits) {
            // Below 1 Hz: a sample holds the seconds that start within its period.
            for (int64_t i = 0; i < ACount; ++i) {
                const int64_t at = AFirst + i * FStep;
                const int64_t from = CeilDiv(at, FUnits), to = CeilDiv(at + FStep, FUnits);
                FLength = std::max(FLength, to);
                if (AValues[i] == kNoSample)
                    continue;
                for (int64_t k = std::max<int64_t>(from, 0); k < std::min(to, kept); ++k) {
                    FSum[static_cast<size_t>(k)] += AValues[i];
                    ++FCount[static_cast<size_t>(k)];
                }
            }
            return;
        }
        // At 1 Hz or more every sample lies in one second: the seconds are stepped, not divided for, since a
        // night at 256 Hz holds millions of samples.
        int64_t second = FloorDiv(AFirst, FUnits);
        int64_t next = (second + 1) * FUnits; // where the next second starts
        int64_t at = AFirst;
        for (int64_t i = 0; i < ACount; ++i, at += FStep) {
            while (at >= next) {
                ++second;
                next += FUnits;
            }
            if (AValues[i] == kNoSample || second < 0 || second >= kept)
                continue;
            FSum[static_cast<size_t>(second)] += AValues[i];
            ++FCount[static_cast<size_t>(second)];
        }
        FLength = std::max(FLength, second + 1);
    }
    int64_t Length() const { return FLength; }
    // Second AIndex in the signal's unit, NaN where missing.
    double At(int64_t AIndex) const {
        if (AIndex < 0 || AIndex >= static_cast<int64_t>(FSum.size()) ||
            FCount[static_cast<size_t>(AIndex)] == 0)
            return NAN;
        return static_cast<double>(FSum[static_cast<size_t>(AIndex)]) / kMicro /
               FCount[static_cast<size_t>(AIndex)];
    }

private:
    int64_t FUnits, FStep;
    std::vector<int64_t> FSum;
    std::vector<int32_t> FCount;
    int64_t FLength = 0;
};

// The taps of the ensemble's low-pass up to its middle; the rest mirror them.
constexpr std::array<double, 16> kBurdenTaps = {
    0.000109398212241,  0.000514594526374,  0.001350397179936,  0.002341700062534,
    0.002485940327008,  0.000207543145171,  -0.005659450344228, -0.014258087808069,
    -0.021415481383353, -0.019969417749860, -0.002425120103463, 0.034794452821365,
    0.087695691366900,  0.144171828095816,  0.187717212244959,  0.204101948813338};
constexpr size_t kTapCount = 2 * kBurdenTaps.size() - 1;
constexpr size_t kBurdenPadding = 3 * (kTapCount - 1);

double Tap(size_t AIndex) {
    return kBurdenTaps[AIndex < kBurdenTaps.size() ? AIndex : kTapCount - 1 - AIndex];
}

// One pass of the FIR in transposed direct form, its states those of a step of the first value (scipy's
// lfilter with lfilter_zi times x[0]).
std::vector<double> FilterPass(const std::vector<double>& AValues) {
    std::array<double, kTapCount - 1> state{};
    double tail = 0;
    for (size_t k = state.size(); k-- > 0;) {
        tail += Tap(k + 1);
        state[k] = tail * AValues.front();
    }
    std::vector<double> out(AValues.size());
    for (size_t n = 0; n < AValues.size(); ++n) {
        const double x = AValues[n];
        out[n] = Tap(0) * x + state[0];
        for (size_t k = 0; k + 1 < state.size(); ++k)
            state[k] = Tap(k + 1) * x + state[k + 1];
        state.back() = Tap(kTapCount - 1) * x;
    }
    return out;
}

struct TExtremum {
    size_t At;
    double Value;
};

// The strict local maxima or minima: a run of equal values (a plateau, placed at its first sample) higher
// or lower than the samples on both sides; a run that reaches either end is none.
std::vector<TExtremum> Extrema(const std::vector<double>& AValues, bool AMaxima) {
    std::vector<TExtremum> found;
    for (size_t a = 0, b = 0; a < AValues.size(); a = b + 1) {
        b = a;
        while (b + 1 < AValues.size() && AValues[b + 1] == AValues[a])
            ++b;
        if (a == 0 || b + 1 >= AValues.size())
            continue;
        const double value = AValues[a], before = AValues[a - 1], after = AValues[b + 1];
        if (AMaxima ? before < value && after < value : before > value && after > value)
            found.push_back({a, value});
    }
    return found;
}

// An event of the burden: its onset and end in s from the recording's start, its onset epoch's stage.
struct TBurdenEvent {
    long double Onset, End;
    int32_t Stage;
};

// Whole seconds up, a rounding error above a whole second staying on it.
int32_t CeilSeconds(long double AValue, int32_t ALowest, int32_t AHighest) {
    const long double up = std::ceil(AValue - 1e-9L);
    return !(up > ALowest) ? ALowest : up > AHighest ? AHighest : static_cast<int32_t>(up);
}

// What the burden and the pulse-rate response share: the events' end samples, 1-based at 1 Hz as the method
// counts, and the response's reach, from the mean event's onset to the mean interval after its end.
struct TEnsembleEvents {
    std::vector<int64_t> Ends;
    int32_t Before = 0, After = 0;

    explicit TEnsembleEvents(const std::vector<TBurdenEvent>& AEvents) {
        if (AEvents.empty())
            return;
        long double durations = 0, intervals = 0;
        for (size_t k = 0; k < AEvents.size(); ++k) {
            durations += AEvents[k].End - AEvents[k].Onset;
            intervals += k > 0 ? AEvents[k].Onset - AEvents[k - 1].Onset : 0;
            Ends.push_back(static_cast<int64_t>(std::llround(AEvents[k].End + 0.5L)));
        }
        const auto count = static_cast<long double>(AEvents.size());
        Before = CeilSeconds(durations / count, 0, kBurdenHalfEnsemble);
        // A single event has no interval: only the longest response limits it.
        After = AEvents.size() > 1 ? CeilSeconds(intervals / (count - 1), 0, kBurdenLongestResponse)
                                   : kBurdenLongestResponse;
    }

    // The window of the ensemble: the mean of ASeries 120 s either side of every end that has them inside
    // the series, missing samples left out, low-passed, taken from -Before to +After. ARise: the window of a
    // rise (the pulse rate's), sought as the dip of the response turned over. Without any sample, the
    // defaults.
    TBurdenWindow Window(const TSecondSeries& ASeries, bool ARise) const {
        constexpr size_t kWidth = 2 * kBurdenHalfEnsemble + 1;
        std::array<double, kWidth> sums{};
        std::array<int32_t, kWidth> counts{};
        for (const int64_t e : Ends) {
            if (!(e - kBurdenHalfEnsemble > 0 && e + kBurdenHalfEnsemble < ASeries.Length()))
                continue;
            for (size_t j = 0; j < kWidth; ++j) {
                const double value = ASeries.At(e - kBurdenHalfEnsemble + static_cast<int64_t>(j) - 1);
                if (!std::isnan(value)) {
                    sums[j] += value;
                    ++counts[j];
                }
            }
        }
        std::vector<double> ensemble(kWidth, NAN);
        std::vector<size_t> known;
        for (size_t j = 0; j < kWidth; ++j)
            if (counts[j] > 0) {
                ensemble[j] = (ARise ? -sums[j] : sums[j]) / counts[j];
                known.push_back(j);
            }
        if (known.empty())
            return {};
        // The filter needs every offset: a missing one lies on the line between its neighbours, or holds the
        // nearest one beyond the first or the last.
        for (size_t j = 0; j < kWidth; ++j) {
            if (!std::isnan(ensemble[j]))
                continue;
            const auto next = std::upper_bound(known.begin(), known.end(), j);
            if (next == known.begin())
                ensemble[j] = ensemble[*next];
            else if (next == known.end())
                ensemble[j] = ensemble[known.back()];
            else {
                const size_t lo = *(next - 1), hi = *next;
                ensemble[j] = ensemble[lo] + (ensemble[hi] - ensemble[lo]) * static_cast<double>(j - lo) /
                                                 static_cast<double>(hi - lo);
            }
        }
        const std::vector<double> filtered = BurdenLowPass(ensemble);
        const auto middle = static_cast<ptrdiff_t>(kBurdenHalfEnsemble);
        const std::vector<double> response(filtered.begin() + middle - Before,
                                           filtered.begin() + middle + After + 1);
        return FindBurdenWindow(response, -Before);
    }
};

// ASleepTimes: seconds with a usable sample in sleep, NREM and REM.
THypoxicBurden MeasureBurden(const std::vector<TBurdenEvent>& AEvents, const TEnsembleEvents& AEnsemble,
                             const TSecondSeries& ASeries, const std::array<long double, 3>& ASleepTimes) {
    THypoxicBurden burden;
    if (AEvents.empty())
        return burden;
    burden.Measured = true;
    burden.Window = AEnsemble.Window(ASeries, false);
    const int64_t length = ASeries.Length();
    auto sample = [&](int64_t AOneBased) { return ASeries.At(AOneBased - 1); };

    // The areas, each below its own baseline; a window starts no earlier than the ones before it end, so an
    // overlap is summed once (the shared bound sample in both, as the method counts it).
    std::array<long double, 3> areas{};
    int64_t reached = std::numeric_limits<int64_t>::min();
    for (size_t k = 0; k < AEvents.size(); ++k) {
        const int64_t e = AEnsemble.Ends[k];
        if (!(e - kBurdenBaseline > 0 && e + burden.Window.End <= length))
            continue;
        double baseline = NAN;
        for (int64_t i = e - kBurdenBaseline; i <= e; ++i)
            if (const double value = sample(i); !std::isnan(value) && !(value <= baseline))
                baseline = value;
        if (std::isnan(baseline))
            continue;
        long double area = 0;
        const int64_t to = e + burden.Window.End;
        for (int64_t i = std::max({e + burden.Window.Start, reached, int64_t{1}}); i <= to; ++i)
            if (const double value = sample(i); value < baseline)
                area += static_cast<long double>(baseline - value) / 60;
        reached = std::max(reached, to);
        ++burden.Events;
        const TSleepStage* stage = SleepStageOfIndex(AEvents[k].Stage);
        areas[0] += area;
        if (stage != nullptr && stage->NREM)
            areas[1] += area;
        if (stage != nullptr && stage->REM)
            areas[2] += area;
    }
    long double* const results[3] = {&burden.Total, &burden.NREM, &burden.REM};
    for (size_t s = 0; s < areas.size(); ++s)
        if (burden.Events > 0 && ASleepTimes[s] > 0)
            *results[s] = areas[s] / (ASleepTimes[s] / 3600);
    return burden;
}

// Each event's rise: the highest pulse rate in its window (the ensemble's, placed on its end) less the mean
// rate there; the mean rise over the events whose window lies in the series and holds a usable rate.
TPulseRateResponse MeasurePulseResponse(const TEnsembleEvents& AEnsemble, const TSecondSeries& ASeries) {
    TPulseRateResponse response;
    if (AEnsemble.Ends.empty() || ASeries.Length() == 0)
        return response;
    response.Measured = true;
    response.Window = AEnsemble.Window(ASeries, true);
    long double rises = 0;
    for (const int64_t e : AEnsemble.Ends) {
        const int64_t from = e + response.Window.Start, to = e + response.Window.End;
        if (!(from >= 1 && to <= ASeries.Length()))
            continue;
        long double sum = 0, highest = -std::numeric_limits<long double>::infinity();
        int64_t usable = 0;
        for (int64_t i = from; i <= to; ++i)
            if (const double value = ASeries.At(i - 1); !std::isnan(value)) {
                sum += value;
                highest = std::max<long double>(highest, value);
                ++usable;
            }
        if (usable == 0)
            continue;
        rises += highest - sum / static_cast<long double>(usable);
        ++response.Events;
    }
    if (response.Events >= kPulseResponseFewestEvents)
        response.Mean = rises / response.Events;
    return response;
}

} // namespace

long double TEventDesaturation::Baseline() const {
    return FromMicro(BaselineMicro);
}

long double TEventDesaturation::Nadir() const {
    return FromMicro(NadirMicro);
}

// The difference is taken in whole millionths and converted last, so it carries no error from two
// separate conversions.
long double TEventDesaturation::Depth() const {
    return Measured() ? static_cast<long double>(BaselineMicro - NadirMicro) / kMicro
                      : static_cast<long double>(NAN);
}

bool TEventDesaturation::AtLeast(int32_t APoints) const {
    // Compared in integers so that a drop exactly on the limit qualifies: 93 % to 90 % is
    // 3,000,000, which meets 3 points.
    return Measured() && static_cast<int64_t>(BaselineMicro) - NadirMicro >= APoints * kMicro;
}

std::vector<double> BurdenLowPass(const std::vector<double>& AValues) {
    const size_t n = AValues.size();
    if (n <= kBurdenPadding + 1)
        return AValues;
    // Odd reflection about either end.
    std::vector<double> padded;
    padded.reserve(n + 2 * kBurdenPadding);
    for (size_t i = 0; i < kBurdenPadding; ++i)
        padded.push_back(2 * AValues.front() - AValues[kBurdenPadding - i]);
    padded.insert(padded.end(), AValues.begin(), AValues.end());
    for (size_t j = 0; j < kBurdenPadding; ++j)
        padded.push_back(2 * AValues.back() - AValues[n - 2 - j]);
    std::vector<double> forward = FilterPass(padded);
    std::reverse(forward.begin(), forward.end());
    std::vector<double> backward = FilterPass(forward);
    std::reverse(backward.begin(), backward.end());
    const auto padding = static_cast<ptrdiff_t>(kBurdenPadding);
    return {backward.begin() + padding, backward.begin() + padding + static_cast<ptrdiff_t>(n)};
}

TBurdenWindow FindBurdenWindow(const std::vector<double>& AResponse, int32_t AFirst) {
    const std::vector<TExtremum> minima = Extrema(AResponse, false), maxima = Extrema(AResponse, true);
    if (minima.empty())
        return {};
    TExtremum nadir = minima.front();
    for (const TExtremum& minimum : minima)
        if (minimum.Value < nadir.Value)
            nadir = minimum;
    // A nadir at the response's edge is no desaturation that the response holds.
    if (nadir.At <= 2 || nadir.At + 3 >= AResponse.size())
        return {};
    double highestBefore = -std::numeric_limits<double>::infinity(), highestAfter = highestBefore;
    for (const TExtremum& maximum : maxima) {
        double& highest = maximum.At < nadir.At ? highestBefore : highestAfter;
        highest = std::max(highest, maximum.Value);
    }
    const TExtremum* start = nullptr;
    const TExtremum* end = nullptr;
    for (const TExtremum& maximum : maxima) {
        if (maximum.At < nadir.At && maximum.Value - nadir.Value > 0.75 * (highestBefore - nadir.Value))
            start = &maximum;
        if (maximum.At > nadir.At && end == nullptr &&
            maximum.Value - nadir.Value > 0.75 * (highestAfter - nadir.Value))
            end = &maximum;
    }
    // Without a peak on either side the dip has no bound there.
    if (start == nullptr || end == nullptr)
        return {};
    return {AFirst + static_cast<int32_t>(start->At), AFirst + static_cast<int32_t>(end->At), false};
}

TOximetryModule::TOximetryModule(TCustomEDFplusAnalysisModuleList* AOwner) : TCustomSleepModule(AOwner) {
    SetName("Oximetry");
    SetRegExprFilterStr(FArtifactExpression);
}

void TOximetryModule::SetArtifactExpression(const std::string& AValue) {
    FArtifactExpression = AValue;
    SetRegExprFilterStr(AValue);
}

void TOximetryModule::ResetResults() {
    TCustomSleepModule::ResetResults();
    FUsedSignalLabel.clear();
    FUsedFileName.clear();
    FFigures = {};
    FArtifactTime = NAN;
    FRespiratory.clear();
    FScored.clear();
    FBurden = {};
    FPulse = {};
    FUsedPulseSource.clear();
}

bool TOximetryModule::FindSignal(const std::function<bool(const std::string&)>& AIsIt, int32_t& AFile,
                                 int32_t& ASignal) const {
    TEDFFilesList* files = EDFFilesList();
    if (files == nullptr)
        return false;
    // The annotation file first, then the others in their order.
    std::vector<int32_t> order;
    for (int32_t f = 0; f < files->Count(); ++f)
        if (files->Files(f) == EDFplusFile())
            order.push_back(f);
    for (int32_t f = 0; f < files->Count(); ++f)
        if (files->Files(f) != EDFplusFile())
            order.push_back(f);
    for (const int32_t f : order) {
        TCustomBaseEDFFile* file = files->Files(f);
        if (file == nullptr || !file->HasFileInfo())
            continue;
        const auto* plus = dynamic_cast<const TCustomEDFPlusFile*>(file);
        for (int32_t s = 0; s < file->SignalCount(); ++s) {
            if (plus != nullptr && plus->GetAnnotationSignalNr(s) >= 0)
                continue;
            if (AIsIt(Trim(file->GetSignalInfo(s).SignalLabel()))) {
                AFile = f;
                ASignal = s;
                return true;
            }
        }
    }
    return false;
}

namespace {

// The standard texts: the signal type is the label's first word.
std::string SignalType(const std::string& ALabel) {
    return ALabel.substr(0, ALabel.find(' '));
}

// One signal of the oximetry's pass: its clock, the stretch of contiguous data it is in, and what takes its
// samples (ACount values, the first at AFirst units).
struct TPassSignal {
    const TEDFSamplesCombiSignal* Signal = nullptr;
    TSampleClock Clock;
    std::function<void(const double* AValues, int64_t ACount, int64_t AFirst)> Take;
    int64_t StretchStart = 0, InStretch = 0;
    bool Timed = false;

    // A stretch starts at its read window's start and its samples follow each other; the array raises the
    // signal's flag when it opens a window. AReadFrom: the read's start in s from the recording's start,
    // AStart that time.
    void TakeWindow(long double AReadFrom, const IHPDateTime& AStart) {
        if (Signal->ProceededToNextBlockOfData() && Signal->ReadStartDateTime()) {
            // The window starts at its first sample's middle; a sample is timed by its start.
            StretchStart = Clock.Sample(AReadFrom + Signal->ReadStartDateTime()->SecDifference(AStart) -
                                        0.5L / Signal->SampleFrequency());
            InStretch = 0;
            Timed = true;
        }
    }
    void TakeRead() {
        const int64_t count = Signal->NrDataRead();
        if (count > 0 && Timed)
            Take(Signal->OutBuffer().data(), count, StretchStart + InStretch * Clock.Step());
        InStretch += std::max<int64_t>(count, 0);
    }
};

} // namespace

bool TOximetryModule::DoCalculate() {
    if (!TCustomSleepModule::DoCalculate())
        return false;
    int32_t fileIdx = -1, signalIdx = -1;
    const auto isSaturation = [this](const std::string& ALabel) {
        return FSignalLabel.empty()
                   ? SameText(SignalType(ALabel), "SaO2") || FindText(ALabel, "SpO2") != std::string::npos
                   : SameText(ALabel, Trim(FSignalLabel));
    };
    if (EDFplusFile() == nullptr || !FindSignal(isSaturation, fileIdx, signalIdx))
        return true;
    const IHPDateTime fileStart = EDFplusFile()->TAL().FileStartDateTime();
    const long double tstart = Tstart(), tend = Tend();
    if (!fileStart || !TimeBefore(tstart, tend))
        return true;
    TCustomBaseEDFFile& file = *EDFFilesList()->Files(fileIdx);
    const TSampleClock clock(file.FileInfo().SampleRecduration(), file.GetSignalInfo(signalIdx).NrSamples());
    if (!clock.Valid())
        return true;
    FUsedSignalLabel = Trim(file.GetSignalInfo(signalIdx).SignalLabel());
    FUsedFileName = file.FileName();
    const int64_t step = clock.Step();

    // The spans of the annotations matching AExpression that AIsIt accepts, in s; AOwn: this module's
    // annotations, counted as read.
    using TSpans = std::vector<std::pair<long double, long double>>;
    auto spansOf = [&](const std::string& AExpression, bool AOwn,
                       const std::function<bool(const TEDFPlusAnnotation&)>& AIsIt) {
        TSpans spans;
        if (AExpression.empty())
            return spans;
        TEDFplusAnnotationListIterator walk = PeriodIterator(AExpression);
        for (bool found = walk.SelectFirst(); found; found = walk.SelectNext()) {
            if (!AIsIt(*walk.Selected()))
                continue;
            if (AOwn)
                Counted(*walk.Selected());
            spans.emplace_back(walk.Selected()->Onset(), walk.Selected()->TemporalEnd());
        }
        return spans;
    };
    const TSpans artifactSpans =
        spansOf(FArtifactExpression, true, [](const TEDFPlusAnnotation&) { return true; });
    TBlanker artifacts(clock, artifactSpans);

    // The depth windows: the baseline before each onset, the nadir from it on. The read reaches as far as
    // they do, beyond the period where they do.
    std::vector<TWindowExtremes::TWindow> baselines, nadirs;
    long double readFrom = tstart, readTo = tend;
    auto addEvent = [&](long double AOnset, long double AEnd) {
        const long double from = AOnset - FBaselineWindow;
        baselines.push_back({clock.Bound(from), clock.Bound(AOnset)});
        nadirs.push_back({clock.Bound(AOnset), clock.Bound(AEnd)});
        readFrom = std::min(readFrom, from);
        readTo = std::max(readTo, AEnd);
    };
    const auto* apneas = Sibling<TSleepApneasModule>();
    const auto* desaturations = Sibling<TSleepDesaturationsModule>();
    if (apneas != nullptr)
        for (const TRespiratoryEvent& event : apneas->Events())
            addEvent(event.Onset, event.Onset + event.Duration + FNadirWindow);
    if (desaturations != nullptr)
        for (const TScoredDesaturation& event : desaturations->Events())
            addEvent(event.Onset, event.Onset + event.Duration);
    TWindowExtremes baseline(baselines, true), nadir(nadirs, false);

    // The burden's apneas and hypopneas; the read reaches their ensembles, whose seconds are kept.
    std::vector<TBurdenEvent> burdenEvents;
    long double lastEnd = 0;
    if (apneas != nullptr)
        for (const TRespiratoryEvent& event : apneas->Events())
            if (IsApnea(event.Kind) || IsHypopnea(event.Kind)) {
                const long double end = event.Onset + event.Duration;
                burdenEvents.push_back({event.Onset, end, event.Stage});
                // A few seconds more than the ensemble, whatever the end sample's rounding.
                readFrom = std::min(readFrom, end - kBurdenHalfEnsemble - 3);
                readTo = std::max(readTo, end + kBurdenHalfEnsemble + 3);
                lastEnd = std::max(lastEnd, end);
            }
    const int64_t lastSecond =
        burdenEvents.empty() ? -1 : static_cast<int64_t>(lastEnd) + kBurdenHalfEnsemble + 3;
    TSecondSeries seconds(clock, lastSecond);

    // The pulse rate of the same events: the oximeter's signal, read in this pass, else the heart-rate file.
    const int32_t pulseLowest = FPulseRateMin * kMicro, pulseHighest = FPulseRateMax * kMicro;
    std::optional<TSecondSeries> pulse;
    int32_t pulseFile = -1, pulseSignal = -1;
    const auto isPulse = [this](const std::string& ALabel) {
        const std::string type = SignalType(ALabel);
        return FPulseRateLabel.empty() ? SameText(type, "PR") || SameText(type, "Pulse") ||
                                             FindText(ALabel, "pulse") != std::string::npos
                                       : SameText(ALabel, Trim(FPulseRateLabel));
    };
    std::optional<TSampleClock> pulseClock;
    // The source is named even without events, so the report can say why there is no response.
    if (FindSignal(isPulse, pulseFile, pulseSignal)) {
        TCustomBaseEDFFile& holder = *EDFFilesList()->Files(pulseFile);
        const TSampleClock candidate(holder.FileInfo().SampleRecduration(),
                                     holder.GetSignalInfo(pulseSignal).NrSamples());
        if (candidate.Valid()) {
            FUsedPulseSource = Trim(holder.GetSignalInfo(pulseSignal).SignalLabel());
            if (!burdenEvents.empty()) {
                pulseClock = candidate;
                pulse.emplace(candidate, lastSecond);
            }
        }
    } else if (const auto* ecg = Sibling<TECGModule>()) {
        // The ECG analysis reads this file anyway; it is read once for both.
        const std::shared_ptr<const THRReader> heart = ecg->HeartRate();
        const TSampleClock heartClock(heart ? heart->RecordDuration() : 0,
                                      heart ? heart->SamplesPerRecord() : 0);
        if (heart && heartClock.Valid() && !heart->HRBuffer().empty()) {
            FUsedPulseSource = ExtractFileName(ecg->HeartRateFileName());
            if (!burdenEvents.empty()) {
                pulse.emplace(heartClock, lastSecond);
                // Heart-rate time h is annotation time h - p; its artifacts are the ECG's.
                const int64_t first = heartClock.Bound(-heart->OffsetOf(fileStart));
                const TEDFplusECGAnnotations& group = TEDFplusECGAnnotations::Group();
                TBlanker heartArtifacts(heartClock,
                                        spansOf(group.RegExpr(), false, [&](const TEDFPlusAnnotation& A) {
                                            return group.Code(A.UnlinkedText()) == acECGArtifact;
                                        }));
                std::vector<int32_t> rates(heart->HRBuffer().size());
                for (size_t i = 0; i < rates.size(); ++i)
                    rates[i] = Micro(heart->HRBuffer()[i], pulseLowest, pulseHighest);
                heartArtifacts.Apply(rates.data(), static_cast<int64_t>(rates.size()), first);
                pulse->Add(rates.data(), static_cast<int64_t>(rates.size()), first);
            }
        }
    }

    // The state of a sample: the stage of its epoch, found once per epoch.
    const TCustomHypnogramModule* hypnogram = Hypnogram();
    const bool staged = hypnogram != nullptr && hypnogram->EpochDuration() > 0;
    const int64_t epochUnits = staged ? clock.Bound(hypnogram->EpochDuration()) : 0;
    const int64_t firstEpochUnits = staged ? clock.Bound(hypnogram->FirstEpochStart()) : 0;
    const int64_t periodFrom = clock.Bound(tstart), periodTo = clock.Bound(tend);

    std::array<TSums, osCount> sums;
    int64_t inPeriod = 0, usable = 0;
    std::vector<int32_t> micro;
    auto takeSaturation = [&](const double* AValues, int64_t ACount, int64_t AFirst) {
        micro.resize(static_cast<size_t>(ACount));
        for (int64_t i = 0; i < ACount; ++i)
            micro[static_cast<size_t>(i)] = MicroPercent(AValues[i]);
        artifacts.Apply(micro.data(), ACount, AFirst);
        baseline.Add(micro.data(), ACount, AFirst, step);
        nadir.Add(micro.data(), ACount, AFirst, step);
        if (!burdenEvents.empty())
            seconds.Add(micro.data(), ACount, AFirst);

        // The figures: the samples of the period, in runs that share their epoch.
        int64_t i = clock.SamplesBefore(AFirst, periodFrom);
        const int64_t end = std::min(ACount, clock.SamplesBefore(AFirst, periodTo));
        inPeriod += std::max<int64_t>(end - i, 0);
        while (i < end) {
            const int64_t at = AFirst + i * step;
            int64_t runEnd = end;
            int32_t stage = kStageOutside;
            if (staged) {
                const int64_t epoch = FloorDiv(at - firstEpochUnits, epochUnits);
                runEnd =
                    std::min(end, clock.SamplesBefore(AFirst, firstEpochUnits + (epoch + 1) * epochUnits));
                // The epoch's middle, away from either bound.
                stage =
                    StageAt(hypnogram, clock.Seconds(firstEpochUnits + epoch * epochUnits + epochUnits / 2));
            }
            const TSleepStage* known = SleepStageOfIndex(stage);
            const bool asleep = known != nullptr && known->Sleep;
            TSums* states[3] = {&sums[osPeriod], asleep ? &sums[osSleep] : nullptr,
                                asleep ? &sums[known->REM ? osREM : osNREM] : nullptr};
            usable += TSums::AddRun(micro.data() + i, runEnd - i, at, step, states);
            i = std::max(runEnd, i + 1);
        }
    };

    TEDFCombiSignalArray array;
    array.SetEDFFilesList(EDFFilesList());
    const int32_t index = array.Add(Format("%d:(%d)", {fileIdx, signalIdx}));
    if (index < 0)
        return true;
    std::vector<TPassSignal> pass;
    pass.push_back({array.SamplesSignal(index), clock, takeSaturation});
    // The oximeter's own artifacts leave its pulse rate out too.
    std::optional<TBlanker> pulseArtifacts;
    std::vector<int32_t> pulseMicro;
    if (pulseClock) {
        const int32_t pulseIndex = array.Add(Format("%d:(%d)", {pulseFile, pulseSignal}));
        if (pulseIndex >= 0 && array.SamplesSignal(pulseIndex) != nullptr) {
            pulseArtifacts.emplace(*pulseClock, artifactSpans);
            pass.push_back({array.SamplesSignal(pulseIndex), *pulseClock,
                            [&](const double* AValues, int64_t ACount, int64_t AFirst) {
                                pulseMicro.resize(static_cast<size_t>(ACount));
                                for (int64_t i = 0; i < ACount; ++i)
                                    pulseMicro[static_cast<size_t>(i)] =
                                        Micro(AValues[i], pulseLowest, pulseHighest);
                                pulseArtifacts->Apply(pulseMicro.data(), ACount, AFirst);
                                pulse->Add(pulseMicro.data(), ACount, AFirst);
                            }});
        } else {
            pulse.reset();
            FUsedPulseSource.clear();
        }
    }
    array.SetExtraPolate(false);
    // One sample more on either side, so a sample on a window's bound is read whatever the layer rounds.
    const long double period = clock.Seconds(step);
    readFrom -= period;
    readTo += period;
    const IHPDateTime start = CopyHPDateTime(fileStart, readFrom);
    // Each signal's flag must be answered before the array reads on.
    auto takeWindows = [&] {
        for (TPassSignal& signal : pass)
            signal.TakeWindow(readFrom, start);
        array.SetProceededToNextBlockOfData(false);
    };
    array.InitializeReadDataStartEnd(start, CopyHPDateTime(fileStart, readTo));
    takeWindows();
    while (array.ReadData()) {
        for (TPassSignal& signal : pass)
            signal.TakeRead();
        takeWindows();
        if (array.AllDataRead())
            break;
    }

    FArtifactTime = clock.Seconds((inPeriod - usable) * step);
    for (size_t state = 0; state < sums.size(); ++state) {
        const TSums& sum = sums[state];
        TOximetryFigures& figures = FFigures[state];
        figures.ValidTime = clock.Seconds(sum.Valid * step);
        if (sum.Valid == 0)
            continue;
        figures.Mean = static_cast<long double>(sum.Sum) / kMicro / static_cast<long double>(sum.Valid);
        figures.Minimum = FromMicro(sum.Minimum);
        figures.MinimumTime = CopyHPDateTime(fileStart, clock.Seconds(sum.MinimumAt))->DateTime();
        for (size_t k = 0; k < kSpO2Thresholds.size(); ++k) {
            figures.TimeBelow[k] = clock.Seconds(sum.Below[k] * step);
            figures.PercentBelow[k] =
                static_cast<long double>(sum.Below[k]) * 100 / static_cast<long double>(sum.Valid);
        }
    }
    const TEnsembleEvents ensemble(burdenEvents);
    FBurden =
        MeasureBurden(burdenEvents, ensemble, seconds,
                      {FFigures[osSleep].ValidTime, FFigures[osNREM].ValidTime, FFigures[osREM].ValidTime});
    if (pulse)
        FPulse = MeasurePulseResponse(ensemble, *pulse);
    size_t w = 0;
    for (std::vector<TEventDesaturation>* list : {&FRespiratory, &FScored}) {
        const size_t count = list == &FRespiratory ? (apneas ? apneas->Events().size() : 0)
                                                   : (desaturations ? desaturations->Events().size() : 0);
        for (size_t k = 0; k < count; ++k, ++w)
            list->push_back({baseline.Result(w), nadir.Result(w)});
    }
    return true;
}

bool TOximetryModule::DoGetAnalysisResults() {
    if (!TCustomSleepModule::DoGetAnalysisResults())
        return false;
    TXMLNode category = FindOrAddCategory("PSG_Oximetry");
    if (category == nullptr)
        return false;
    const char* const stateNames[osCount] = {"Period", "TST", "REM", "NREM"};
    SetAnswerString(category, "20261216_PSGOxi_SignalLabel", FUsedSignalLabel);
    SetAnswerFloat(category, "20261216_PSGOxi_ArtifactTime", FArtifactTime);
    for (size_t state = 0; state < osCount; ++state) {
        const TOximetryFigures& figures = FFigures[state];
        const std::string suffix = std::string("_") + stateNames[state];
        SetAnswerFloat(category, "20261216_PSGOxi_Mean" + suffix, figures.Mean);
        SetAnswerFloat(category, "20261216_PSGOxi_Min" + suffix, figures.Minimum);
        SetAnswerDateTime(category, "20261216_PSGOxi_MinTime" + suffix, figures.MinimumTime);
        SetAnswerFloat(category, "20261216_PSGOxi_ValidTime" + suffix, figures.ValidTime);
        for (size_t k = 0; k < kSpO2Thresholds.size(); ++k) {
            const std::string threshold = IntToStr(kSpO2Thresholds[k]);
            SetAnswerFloat(category, "20261216_PSGOxi_T" + threshold + suffix, figures.TimeBelow[k]);
            SetAnswerFloat(category, "20261216_PSGOxi_T" + threshold + "Pct" + suffix,
                           figures.PercentBelow[k]);
        }
    }
    // A search window: its bounds, empty without events, and whether it is the default one ("Win": a
    // report's split table takes field names of 32 characters at most).
    auto windowAnswers = [&](const std::string& APrefix, bool AMeasured, const TBurdenWindow& AWindow) {
        const auto bound = [&](int32_t AValue) {
            return AMeasured ? static_cast<long double>(AValue) : static_cast<long double>(NAN);
        };
        SetAnswerFloat(category, APrefix + "_WindowStart", bound(AWindow.Start));
        SetAnswerFloat(category, APrefix + "_WindowEnd", bound(AWindow.End));
        SetAnswerInteger(category, APrefix + "_WinDefaults", AMeasured && AWindow.Defaults ? 1 : 0);
    };
    SetAnswerFloat(category, "20270105_PSGOxi_HypoxicBurden", FBurden.Total);
    SetAnswerFloat(category, "20270105_PSGOxi_HypoxicBurden_NREM", FBurden.NREM);
    SetAnswerFloat(category, "20270105_PSGOxi_HypoxicBurden_REM", FBurden.REM);
    SetAnswerInteger(category, "20270105_PSGOxi_HypoxicBurden_Events", FBurden.Events);
    windowAnswers("20270105_PSGOxi_HypoxicBurden", FBurden.Measured, FBurden.Window);
    SetAnswerString(category, "20270105_PSGOxi_PulseRateSignal", FUsedPulseSource);
    SetAnswerFloat(category, "20270105_PSGOxi_PulseRateResponse", FPulse.Mean);
    SetAnswerInteger(category, "20270105_PSGOxi_PulseRateResponse_Events", FPulse.Events);
    windowAnswers("20270105_PSGOxi_PulseRate", FPulse.Measured, FPulse.Window);
    return true;
}

bool TOximetryModule::DoGetParameterDescriptions(TStringList& AList) {
    TCustomSleepModule::DoGetParameterDescriptions(AList);
    // No brackets: the report would take them for an expression.
    AList.SetValues("SpO2", "Oxygen saturation from the signal " +
                                (FUsedSignalLabel.empty() ? std::string("(none found)")
                                                          : "\"" + FUsedSignalLabel + "\"") +
                                "; samples outside 50-100 % and the annotations that match \"" +
                                FArtifactExpression + "\" are left out");
    AList.SetValues("T90", "Time with SpO2 at or below 90 %; its % is of the time with a usable SpO2 sample");
    AList.SetValues(
        "Hypoxic burden",
        "Area of the SpO2 drop below each apnea's and hypopnea's baseline (highest SpO2 in the 100 s "
        "before its end) within the search window its ensemble sets around the event ends, in "
        "%·min per hour of sleep with usable SpO2 (Azarbarzin et al., Eur Heart J 2019)");
    AList.SetValues(
        "Pulse-rate response",
        "Mean over the apneas and hypopneas of the highest pulse rate in the search window around "
        "the event end less the mean rate in that window, in bpm; not given under 5 events "
        "(Azarbarzin et al., Am J Respir Crit Care Med 2021)");
    return true;
}

} // namespace hypnova
