#include "analysis/sleep/EDFplusOximetryAnalysis.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "edf/EDF.h"
#include "edf/EDFplus.h"
#include "edf/HPDateTime.h"
#include "edf/TimeGrid.h"
#include "signal/SignalCombination.h"

namespace hypnova {

namespace {

constexpr double kLowestValid = 50, kHighestValid = 100;

// What is summed for one state: sample counts, so the times are exact multiples of the sample period.
struct TSums {
    int64_t Valid = 0;
    long double Sum = 0;
    double Minimum = std::numeric_limits<double>::infinity();
    long double MinimumAt = NAN; // seconds from the annotation file's start
    std::array<int64_t, kSpO2Thresholds.size()> Below{};

    // Adds a run of samples to every given state (null: none) and answers how many were out of range.
    static int64_t AddRun(const double* AValues, int64_t ACount, long double AFirst, long double APeriod,
                          TSums* const (&AStates)[3]) {
        int64_t valid = 0, outOfRange = 0, lowest = -1;
        double sum = 0, minimum = std::numeric_limits<double>::infinity();
        std::array<int64_t, kSpO2Thresholds.size()> below{};
        for (int64_t i = 0; i < ACount; ++i) {
            const double value = AValues[i];
            if (!(value >= kLowestValid && value <= kHighestValid)) {
                ++outOfRange;
                continue;
            }
            ++valid;
            sum += value;
            if (value < minimum) {
                minimum = value;
                lowest = i;
            }
            for (size_t k = 0; k < kSpO2Thresholds.size(); ++k)
                below[k] += value <= kSpO2Thresholds[k] ? 1 : 0;
        }
        for (TSums* state : AStates) {
            if (state == nullptr || valid == 0)
                continue;
            state->Valid += valid;
            state->Sum += sum;
            if (minimum < state->Minimum) {
                state->Minimum = minimum;
                state->MinimumAt = AFirst + static_cast<long double>(lowest) * APeriod;
            }
            for (size_t k = 0; k < below.size(); ++k)
                state->Below[k] += below[k];
        }
        return outOfRange;
    }
};

// Sorted, merged [start, end) spans.
std::vector<std::pair<long double, long double>>
Merged(std::vector<std::pair<long double, long double>> ASpans) {
    std::sort(ASpans.begin(), ASpans.end());
    std::vector<std::pair<long double, long double>> merged;
    for (const auto& span : ASpans)
        if (!merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    return merged;
}

} // namespace

TOximetryModule::TOximetryModule(TCustomEDFplusAnalysisModuleList* AOwner) : TCustomSleepModule(AOwner) {
    SetName("Oximetry");
}

void TOximetryModule::ResetResults() {
    TCustomSleepModule::ResetResults();
    FUsedSignalLabel.clear();
    FUsedFileName.clear();
    FFigures = {};
    FArtifactTime = NAN;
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
    FUsedSignalLabel = Trim(file.GetSignalInfo(signalIdx).SignalLabel());
    FUsedFileName = file.FileName();

    // The artifact spans of the period.
    std::vector<std::pair<long double, long double>> spans;
    if (!FArtifactExpression.empty()) {
        TEDFplusAnnotationListIterator walk = PeriodIterator(FArtifactExpression);
        for (bool found = walk.SelectFirst(); found; found = walk.SelectNext())
            spans.emplace_back(walk.Selected()->Onset(), walk.Selected()->TemporalEnd());
    }
    const std::vector<std::pair<long double, long double>> artifacts = Merged(std::move(spans));

    // The state of a time: the stage of its epoch, found once per epoch.
    const TCustomHypnogramModule* hypnogram = Hypnogram();
    const bool staged = hypnogram != nullptr && hypnogram->EpochDuration() > 0;
    const long double epoch = staged ? hypnogram->EpochDuration() : 0;
    const long double firstEpoch = staged ? hypnogram->FirstEpochStart() : 0;
    int64_t cachedEpoch = std::numeric_limits<int64_t>::min();
    int32_t cachedStage = kStageOutside;
    auto stageAt = [&](long double AAt) {
        if (!staged)
            return kStageOutside;
        const auto k = static_cast<int64_t>(std::floor((AAt - firstEpoch) / epoch));
        if (k != cachedEpoch) {
            cachedEpoch = k;
            cachedStage = StageAt(hypnogram, firstEpoch + static_cast<long double>(k) * epoch);
        }
        return cachedStage;
    };

    std::array<TSums, osCount> sums;
    int64_t leftOut = 0;
    long double samplePeriod = 0;
    size_t artifact = 0;
    TEDFCombiSignalArray array;
    array.SetEDFFilesList(EDFFilesList());
    const int32_t index = array.Add(Format("%d:(%d)", {fileIdx, signalIdx}));
    if (index < 0)
        return true;
    array.SetExtraPolate(false);
    const IHPDateTime start = CopyHPDateTime(fileStart, tstart);
    // A stretch of contiguous data starts at its read window's start and its samples follow each other;
    // the array raises its flag when it opens a window, and the flag must be answered before it reads on.
    const TEDFSamplesCombiSignal* signal = array.SamplesSignal(index);
    long double stretchStart = NAN;
    int64_t inStretch = 0;
    auto takeWindow = [&] {
        if (signal->ProceededToNextBlockOfData() && signal->ReadStartDateTime()) {
            // The window starts at its first sample's middle; a sample is timed by its start.
            stretchStart =
                tstart + signal->ReadStartDateTime()->SecDifference(start) - 0.5L / signal->SampleFrequency();
            inStretch = 0;
        }
        array.SetProceededToNextBlockOfData(false);
    };
    // The samples of one read step, the first at AFirst seconds: in runs that share their epoch and their
    // artifact state, so the loop over the samples themselves only compares and adds.
    auto Take = [&](const double* AValues, int64_t ACount, long double AFirst) {
        samplePeriod = 1.0L / signal->SampleFrequency();
        int64_t i = 0;
        while (i < ACount) {
            const long double at = AFirst + static_cast<long double>(i) * samplePeriod;
            while (artifact < artifacts.size() && artifacts[artifact].second <= at)
                ++artifact;
            const bool inArtifact = artifact < artifacts.size() && artifacts[artifact].first <= at;
            long double until = inArtifact                    ? artifacts[artifact].second
                                : artifact < artifacts.size() ? artifacts[artifact].first
                                                              : std::numeric_limits<long double>::infinity();
            const int32_t stage = stageAt(at);
            if (staged)
                until = std::min(until, firstEpoch + static_cast<long double>(cachedEpoch + 1) * epoch);
            const int64_t run = std::clamp<int64_t>(
                static_cast<int64_t>(std::ceil((until - at) / samplePeriod)), 1, ACount - i);
            if (inArtifact) {
                leftOut += run;
            } else {
                const bool asleep = !(stage == kStageW || stage == kStageUnscored || stage == kStageOutside);
                TSums* states[3] = {&sums[osPeriod], asleep ? &sums[osSleep] : nullptr,
                                    asleep ? &sums[stage == kStageR ? osREM : osNREM] : nullptr};
                leftOut += TSums::AddRun(AValues + i, run, at, samplePeriod, states);
            }
            i += run;
        }
    };
    array.InitializeReadDataStartEnd(start, CopyHPDateTime(fileStart, tend));
    takeWindow();
    while (array.ReadData()) {
        const int64_t count = signal->NrDataRead();
        if (count > 0 && signal->SampleFrequency() > 0 && !std::isnan(stretchStart))
            Take(signal->OutBuffer().data(), count,
                 stretchStart + static_cast<long double>(inStretch) / signal->SampleFrequency());
        inStretch += std::max<int64_t>(count, 0);
        takeWindow();
        if (array.AllDataRead())
            break;
    }
    if (samplePeriod <= 0)
        return true;
    FArtifactTime = static_cast<long double>(leftOut) * samplePeriod;
    for (size_t state = 0; state < sums.size(); ++state) {
        const TSums& sum = sums[state];
        TOximetryFigures& figures = FFigures[state];
        figures.ValidTime = static_cast<long double>(sum.Valid) * samplePeriod;
        if (sum.Valid == 0)
            continue;
        figures.Mean = sum.Sum / static_cast<long double>(sum.Valid);
        figures.Minimum = sum.Minimum;
        figures.MinimumTime = CopyHPDateTime(fileStart, sum.MinimumAt)->DateTime();
        for (size_t k = 0; k < kSpO2Thresholds.size(); ++k) {
            figures.TimeBelow[k] = static_cast<long double>(sum.Below[k]) * samplePeriod;
            figures.PercentBelow[k] =
                static_cast<long double>(sum.Below[k]) * 100 / static_cast<long double>(sum.Valid);
        }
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
