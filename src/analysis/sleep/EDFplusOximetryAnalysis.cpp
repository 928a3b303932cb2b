#include "analysis/sleep/EDFplusOximetryAnalysis.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "analysis/sleep/EDFplusApneasAnalysis.h"
#include "analysis/sleep/EDFplusDesaturationAnalysis.h"
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "analysis/sleep/WindowExtremes.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "edf/EDF.h"
#include "edf/EDFplus.h"
#include "edf/HPDateTime.h"
#include "edf/TimeGrid.h"
#include "signal/SignalCombination.h"

namespace hypnova {

namespace {

constexpr int64_t kMicro = 1'000'000;
constexpr int32_t kLowestValid = 50 * kMicro, kHighestValid = 100 * kMicro;
constexpr int32_t kNoSample = TEventDesaturation::kNone;

// A saturation in millionths of a percent, kNoSample outside 50..100 %. Taken to the nearest millionth, so
// a value on the signal's decimals (a gain of 0.1 or 0.01 %) is exact and compares as written.
int32_t MicroPercent(double AValue) {
    const double micro = AValue * kMicro;
    if (!(micro >= kLowestValid - 0.5 && micro <= kHighestValid + 0.5)) // NaN too
        return kNoSample;
    const auto rounded = static_cast<int32_t>(micro + 0.5);
    return rounded >= kLowestValid && rounded <= kHighestValid ? rounded : kNoSample;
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
        int64_t valid = 0, sum = 0, lowest = -1;
        int32_t minimum = std::numeric_limits<int32_t>::max();
        std::array<int64_t, kSpO2Thresholds.size()> below{};
        for (int64_t i = 0; i < ACount; ++i) {
            const int32_t value = AValues[i];
            if (value == kNoSample)
                continue;
            ++valid;
            sum += value;
            if (value < minimum) {
                minimum = value;
                lowest = i;
            }
            for (size_t k = 0; k < kSpO2Thresholds.size(); ++k)
                below[k] += value <= kSpO2Thresholds[k] * kMicro ? 1 : 0;
        }
        for (TSums* state : AStates) {
            if (state == nullptr || valid == 0)
                continue;
            state->Valid += valid;
            state->Sum += sum;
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
    std::sort(ASpans.begin(), ASpans.end());
    std::vector<TSpan> merged;
    for (const TSpan& span : ASpans)
        if (!merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, span.second);
        else if (span.first < span.second)
            merged.push_back(span);
    return merged;
}

int64_t FloorDiv(int64_t A, int64_t B) {
    const int64_t quotient = A / B;
    return (A % B != 0 && (A < 0) != (B < 0)) ? quotient - 1 : quotient;
}

long double FromMicro(int32_t AValue) {
    return AValue == kNoSample ? static_cast<long double>(NAN) : static_cast<long double>(AValue) / kMicro;
}

} // namespace

long double TEventDesaturation::Baseline() const {
    return FromMicro(BaselineMicro);
}

long double TEventDesaturation::Nadir() const {
    return FromMicro(NadirMicro);
}

long double TEventDesaturation::Depth() const {
    return Measured() ? static_cast<long double>(BaselineMicro - NadirMicro) / kMicro
                      : static_cast<long double>(NAN);
}

bool TEventDesaturation::AtLeast(int32_t APoints) const {
    return Measured() && static_cast<int64_t>(BaselineMicro) - NadirMicro >= APoints * kMicro;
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
}

bool TOximetryModule::FindSignal(int32_t& AFile, int32_t& ASignal) const {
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
            const std::string label = Trim(file->GetSignalInfo(s).SignalLabel());
            // The standard texts: the signal type is the label's first word.
            const std::string type = label.substr(0, label.find(' '));
            const bool found = FSignalLabel.empty()
                                   ? SameText(type, "SaO2") || FindText(label, "SpO2") != std::string::npos
                                   : SameText(label, Trim(FSignalLabel));
            if (found) {
                AFile = f;
                ASignal = s;
                return true;
            }
        }
    }
    return false;
}

bool TOximetryModule::DoCalculate() {
    if (!TCustomSleepModule::DoCalculate())
        return false;
    int32_t fileIdx = -1, signalIdx = -1;
    if (EDFplusFile() == nullptr || !FindSignal(fileIdx, signalIdx))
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

    // The artifact spans, [onset, end) in the clock's units.
    std::vector<TSpan> spans;
    if (!FArtifactExpression.empty()) {
        TEDFplusAnnotationListIterator walk = PeriodIterator(FArtifactExpression);
        for (bool found = walk.SelectFirst(); found; found = walk.SelectNext()) {
            Counted(*walk.Selected());
            spans.emplace_back(clock.Bound(walk.Selected()->Onset()),
                               clock.Bound(walk.Selected()->TemporalEnd()));
        }
    }
    const std::vector<TSpan> artifacts = Merged(std::move(spans));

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

    // The state of a sample: the stage of its epoch, found once per epoch.
    const TCustomHypnogramModule* hypnogram = Hypnogram();
    const bool staged = hypnogram != nullptr && hypnogram->EpochDuration() > 0;
    const int64_t epochUnits = staged ? clock.Bound(hypnogram->EpochDuration()) : 0;
    const int64_t firstEpochUnits = staged ? clock.Bound(hypnogram->FirstEpochStart()) : 0;
    const int64_t periodFrom = clock.Bound(tstart), periodTo = clock.Bound(tend);

    std::array<TSums, osCount> sums;
    int64_t inPeriod = 0, usable = 0;
    size_t artifact = 0;
    std::vector<int32_t> micro;
    // AValues: ACount samples, the first at AFirst units.
    auto Take = [&](const double* AValues, int64_t ACount, int64_t AFirst) {
        micro.resize(static_cast<size_t>(ACount));
        for (int64_t i = 0; i < ACount; ++i)
            micro[static_cast<size_t>(i)] = MicroPercent(AValues[i]);
        // Artifact spans leave their samples out.
        const int64_t last = AFirst + (ACount - 1) * step;
        while (artifact < artifacts.size() && artifacts[artifact].second <= AFirst)
            ++artifact;
        for (size_t a = artifact; a < artifacts.size() && artifacts[a].first <= last; ++a) {
            const int64_t from = clock.SamplesBefore(AFirst, artifacts[a].first);
            const int64_t to = std::min(ACount, clock.SamplesBefore(AFirst, artifacts[a].second));
            std::fill(micro.begin() + from, micro.begin() + to, kNoSample);
        }
        baseline.Add(micro.data(), ACount, AFirst, step);
        nadir.Add(micro.data(), ACount, AFirst, step);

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
    array.SetExtraPolate(false);
    // One sample more on either side, so a sample on a window's bound is read whatever the layer rounds.
    const long double period = clock.Seconds(step);
    readFrom -= period;
    readTo += period;
    const IHPDateTime start = CopyHPDateTime(fileStart, readFrom);
    // A stretch of contiguous data starts at its read window's start and its samples follow each other;
    // the array raises its flag when it opens a window, and the flag must be answered before it reads on.
    const TEDFSamplesCombiSignal* signal = array.SamplesSignal(index);
    int64_t stretchStart = 0, inStretch = 0;
    bool timed = false;
    auto takeWindow = [&] {
        if (signal->ProceededToNextBlockOfData() && signal->ReadStartDateTime()) {
            // The window starts at its first sample's middle; a sample is timed by its start.
            stretchStart = clock.Sample(readFrom + signal->ReadStartDateTime()->SecDifference(start) -
                                        0.5L / signal->SampleFrequency());
            inStretch = 0;
            timed = true;
        }
        array.SetProceededToNextBlockOfData(false);
    };
    array.InitializeReadDataStartEnd(start, CopyHPDateTime(fileStart, readTo));
    takeWindow();
    while (array.ReadData()) {
        const int64_t count = signal->NrDataRead();
        if (count > 0 && timed)
            Take(signal->OutBuffer().data(), count, stretchStart + inStretch * step);
        inStretch += std::max<int64_t>(count, 0);
        takeWindow();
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
    return true;
}

} // namespace hypnova
