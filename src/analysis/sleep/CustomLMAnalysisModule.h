// Limb movements: monolateral leg movements rebuilt from the two leg channels and merged into bilateral
// ones, candidate movements for periodicity (CLM), periodic sequences (PLM, once over all CLMs and once
// without those after a respiratory event), isolated CLMs, their associations, counts, rates, durations and
// intervals per sleep-stage group, the periodicity index, the inter-movement intervals and their histogram,
// which is also appended to a semicolon-separated file.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/sleep/EDFplusSleepAnalysisBase.h"
#include "analysis/sleep/LMAnalysisLMIntervalHistogramExportInfo.h"
#include "edf/TemporalEvents.h"

namespace hypnova {

class THistogram2DModule;

// One limb movement, possibly merged from several monolateral ones.
class TLMItem : public TCustomTemporalEvent {
public:
    // The movement count and both sequence flags are not parameters: by their initialisers a new
    // item counts as one movement that is neither first nor last in a sequence.
    TLMItem(long double AOnset, long double ADuration, int32_t ASleepStage, bool AAssociatedArousal,
            bool AAssociatedRespEvent, std::string ALinkedSignal);

    long double Onset() const { return FOnset; }
    long double Duration() const { return FDuration; }
    // Computed on every call from onset and duration, so it cannot go stale when either changes.
    // An onset of 100 with a duration of 2.5 gives 102.5.
    long double Offset() const { return FOnset + FDuration; }
    int32_t SleepStage() const { return FSleepStage; }
    int32_t NumIndividualLMs() const { return FNumIndividualLMs; }
    // Goes by the number of merged movements alone and does not look at the linked signal: a count
    // of 1 gives false, 2 or more gives true.
    bool IsBilateral() const { return FNumIndividualLMs > 1; }
    bool IsCLM() const;
    bool IsPLMSequenceFirst() const { return FIsPLMSequenceFirst; }
    bool IsPLMSequenceLast() const { return FIsPLMSequenceLast; }
    const std::string& LinkedSignal() const { return FLinkedSignal; }
    long double LongestMonolateralDuration() const { return FLongestMonolateralDuration; }
    bool IsWithArousal() const { return FAssociatedArousal; }
    bool IsWithRespEvent() const { return FAssociatedRespEvent; }
    // These two overrides present the movement as a plain time span to code that only knows the
    // base class, using the same values as Onset() and Offset().
    long double TemporalStart() const override { return FOnset; }
    long double TemporalEnd() const override { return Offset(); }

    // Takes in a later movement that starts within the merge gap.
    void Merge(const TLMItem& ALater);
    // Both flags are replaced together and live on the item itself. Lists hold shared pointers, so
    // marking an item through one list changes what every other list holding it sees.
    void SetSequenceFlags(bool AFirst, bool ALast) {
        FIsPLMSequenceFirst = AFirst;
        FIsPLMSequenceLast = ALast;
    }

private:
    long double FOnset;
    long double FDuration;
    int32_t FSleepStage;
    int32_t FNumIndividualLMs = 1;
    bool FIsPLMSequenceFirst = false;
    bool FIsPLMSequenceLast = false;
    std::string FLinkedSignal;
    // Has no initialiser and no constructor parameter of its own, so the constructor must set it
    // from its other arguments; otherwise reading it would be undefined.
    long double FLongestMonolateralDuration;
    bool FAssociatedArousal;
    bool FAssociatedRespEvent;
};

using TLMItemList = std::vector<std::shared_ptr<TLMItem>>;

// Limb movements whose annotation names no leg (no "@@" label), as exports of other programs write them:
// taken as monolateral movements of one leg, or left out (counted among the non-standard ones).
enum class TLMWithoutLeg { wlOneLeg, wlIgnore };
using enum TLMWithoutLeg;
// The leg of a movement taken without one; movements of it merge as movements of one leg do.
inline constexpr const char* kLegNotScored = "leg not scored";

// The using-declaration below puts both enumerators straight into the namespace, so they are
// written without a prefix and no other name there may clash with them.
enum class TLMAnalysisInterval { aiTIB, aiTSP };
using enum TLMAnalysisInterval;

// Sleep-stage groups of the per-group figures.
inline constexpr int32_t kLMGroups = 5;
// The group constants serve as array indexes and must stay contiguous from 0, with the highest, 4,
// one below kLMGroups. A new group needs a larger kLMGroups and a name in LMGroupName.
inline constexpr int32_t kGroupWake = 0;
inline constexpr int32_t kGroupTST = 1;
inline constexpr int32_t kGroupNREM = 2;
inline constexpr int32_t kGroupREM = 3;
inline constexpr int32_t kGroupTIB = 4;
// The bin count is part of the array type, so valid bins run from 0 to 50 whatever the interval
// range settings are.
inline constexpr int32_t kIMIBins = 51;
// "Wake", "TST", "NREM", "REM", "TIB"; ERangeError "Invalid period" for another index.
std::string LMGroupName(int32_t AGroup);

using TGroupCounts = std::array<int32_t, kLMGroups>;
using TGroupValues = std::array<double, kLMGroups>;
using TGroupExtended = std::array<long double, kLMGroups>;

class TCustomLMAnalysisModule : public TCustomSleepModule {
    HYPNOVA_MODULE_CLASS(TCustomLMAnalysisModule)
public:
    explicit TCustomLMAnalysisModule(TCustomEDFplusAnalysisModuleList* AOwner);
    ~TCustomLMAnalysisModule() override;

    int32_t SeqMinNrLM() const { return FSeqMinNrLM; }
    void SetSeqMinNrLM(int32_t AValue) { FSeqMinNrLM = AValue; }
    long double SeqTmin() const { return FSeqTmin; }
    void SetSeqTmin(long double AValue) { FSeqTmin = AValue; }
    long double SeqTmax() const { return FSeqTmax; }
    void SetSeqTmax(long double AValue) { FSeqTmax = AValue; }
    TLMAnalysisInterval PLMAnalysisInterval() const { return FPLMAnalysisInterval; }
    void SetPLMAnalysisInterval(TLMAnalysisInterval AValue) { FPLMAnalysisInterval = AValue; }
    const TLMAnalysisLMIntervalHistogramExportInfo* LMIntervalHistogramExportInfo() const {
        return FLMIntervalHistogramExportInfo.get();
    }
    // Takes ownership; null clears it.
    void SetLMIntervalHistogramExportInfo(std::unique_ptr<TLMAnalysisLMIntervalHistogramExportInfo> AValue) {
        FLMIntervalHistogramExportInfo = std::move(AValue);
    }
    TLMWithoutLeg WithoutLeg() const { return FWithoutLeg; }
    void SetWithoutLeg(TLMWithoutLeg AValue) { FWithoutLeg = AValue; }
    // Upper bound of the random pause before a retried append, in milliseconds.
    int32_t ExportRetryPauseMS() const { return FExportRetryPauseMS; }
    void SetExportRetryPauseMS(int32_t AValue) { FExportRetryPauseMS = AValue; }
    // The companion module through which the interval histogram reaches the report; null once it is gone.
    THistogram2DModule* LMIntervalHistogramReportModule() const;

    // Results.
    const TLMItemList& Movements() const { return FMovements; }
    int32_t NumNonStandardLinkedLMs() const { return FNumNonStandardLinkedLMs; }
    // Movements taken by wlOneLeg although they name no leg.
    int32_t NumWithoutLegLMs() const { return FNumWithoutLegLMs; }
    const TGroupCounts& NrLM() const { return FNrLM; }
    const TGroupValues& NrLMperHour() const { return FNrLMperHour; }
    const TGroupCounts& NrLMWithArrousal() const { return FNrLMWithArrousal; }
    const TGroupCounts& NrLMWithRespEvent() const { return FNrLMWithRespEvent; }
    const TGroupValues& LMMeanDuration() const { return FLMMeanDuration; }
    const TGroupValues& LMMeanInterval() const { return FLMMeanInterval; }
    const TGroupCounts& NrCLM() const { return FNrCLM; }
    const TGroupCounts& NrCLMr() const { return FNrCLMr; }
    const TGroupCounts& NrIsolatedLM() const { return FNrIsolatedLM; }
    const TGroupValues& NrIsolatedLMperHour() const { return FNrIsolatedLMperHour; }
    const TGroupCounts& NrPLM() const { return FNrPLM; }
    const TGroupValues& NrPLMperHour() const { return FNrPLMperHour; }
    const TGroupCounts& NrPLMnr() const { return FNrPLMnr; }
    const TGroupValues& PLMMeanInterval() const { return FPLMMeanInterval; }
    const TGroupValues& PI() const { return FPI; }
    const TGroupValues& PInr() const { return FPInr; }
    const std::array<std::array<int32_t, kIMIBins>, kLMGroups>& IntervalHistogram() const {
        return FIntervalHistogram;
    }
    const TGroupExtended& MeanLogIMI() const { return FMeanLogIMI; }
    const TGroupExtended& StdDevLogIMI() const { return FStdDevLogIMI; }
    // The histogram of the exported group as the companion module's array text.
    std::string IntervalHistogramDataPoints() const;

protected:
    // The zero initialisers of the result fields run only at construction, so a repeated
    // calculation on the same object depends on this reset. A new result field belongs here too.
    void ResetResults() override;
    bool DoCalculate() override;
    bool DoGetParameterDescriptions(TStringList& AList) override;
    bool DoGetAnalysisResults() override;

private:
    struct TMean;
    bool BuildMovements();
    void MergeMovements();
    void StageTimes();
    // The groups a movement counts in: at most its state's, TST and TIB; held in place, since every count
    // of every movement asks for them.
    struct TGroups {
        std::array<int32_t, 3> Items{};
        size_t Count = 0;
        void Add(int32_t AGroup) { Items[Count++] = AGroup; }
        const int32_t* begin() const { return Items.data(); }
        const int32_t* end() const { return Items.data() + Count; }
    };
    TGroups GroupsOf(const TLMItem& AItem) const;
    TGroupValues PerHour(const TGroupCounts& ACounts, bool AOnlyWithHypnogram) const;
    void CountAll();
    void CountIntervals();
    void SearchInterval(long double& AFrom, long double& ATo) const;
    TLMItemList FindSequences(bool AWithoutRespiratoryCLMs) const;
    void CountPLM(const TLMItemList& APLM, TGroupCounts& ACount, TGroupCounts& AWithArousal,
                  TGroupValues& AMeanDuration, TGroupCounts& ADurationCount, TGroupValues& AMeanInterval,
                  TGroupCounts& AIntervalCount);
    void CountIsolated(const TLMItemList& APLM);
    void Periodicity();
    bool ExportHistogram();
    bool AppendHistogramRow();
    std::string CSVRow() const;

    // Settings.
    long double FTCombineMax = 0.5L;
    int32_t FSeqMinNrLM = 4;
    long double FSeqTmin = 10;
    long double FSeqTmax = 90;
    TLMAnalysisInterval FPLMAnalysisInterval = aiTIB;
    int32_t FExportHistogramSleepStageGroup = kGroupTST;
    double FIntervalRangeMin = 0.5;
    double FIntervalRangeMax = 100;
    TLMAnalysisInterval FPIAnalysisInterval = aiTIB;
    int32_t FPISeqMinNrLM = 4;
    long double FTPIIntervalMin = 10;
    long double FTPIIntervalMax = 90;
    int32_t FExportRetryPauseMS = 100;
    TLMWithoutLeg FWithoutLeg = wlOneLeg;

    // Stage times.
    long double FTSleepOnset = 0, FTSleepEnd = 0, FTWake = 0, FTTST = 0, FTNREM = 0, FTREM = 0;

    std::unique_ptr<TLMAnalysisLMIntervalHistogramExportInfo> FLMIntervalHistogramExportInfo;
    // Does not own the module. Exactly one of the owner's list and FOwnHistogramModule keeps it
    // alive, and this pointer gives access under the concrete type in both cases.
    THistogram2DModule* FLMintervalHistogramReportModule = nullptr;    // held by the owner's list
    std::unique_ptr<TCustomEDFplusAnalysisModule> FOwnHistogramModule; // when there is no owner
    bool FReset = false;
    bool FExportPending = false;

    TLMItemList FMovements;
    int32_t FNumNonStandardLinkedLMs = 0;
    int32_t FNumWithoutLegLMs = 0;
    // Means have their own sample counts because these can differ from the number of movements:
    // five movements in a row have only four intervals between them.
    TGroupCounts FNrLM{}, FNrLMWithArrousal{}, FNrLMWithRespEvent{}, FLMDurationCount{}, FLMIntervalCount{};
    TGroupValues FNrLMperHour{}, FNrLMWithArrousalPerHour{}, FNrLMWithRespEventPerHour{}, FLMMeanDuration{},
        FLMMeanInterval{};
    TGroupCounts FNrCLM{}, FNrCLMa{}, FNrCLMr{};
    TGroupValues FNrCLMperHour{}, FNrCLMaPerHour{}, FNrCLMrPerHour{};
    TGroupCounts FNrIsolatedLM{}, FNrIsolatedLMWithArrousal{}, FNrIsolatedLMWithRespEvent{},
        FIsolatedLMDurationCount{}, FIsolatedLMIntervalCount{};
    TGroupValues FNrIsolatedLMperHour{}, FNrIsolatedLMWithArrousalPerHour{}, FIsolatedLMMeanDuration{},
        FIsolatedLMMeanInterval{};
    TGroupCounts FNrPLM{}, FNrPLMWithArrousal{}, FPLMDurationCount{}, FPLMIntervalCount{};
    TGroupValues FNrPLMperHour{}, FNrPLMWithArrousalPerHour{}, FPLMMeanDuration{}, FPLMMeanInterval{};
    TGroupCounts FNrPLMnr{}, FNrPLMnr_a{}, FPLMnrDurationCount{}, FPLMnrIntervalCount{};
    TGroupValues FNrPLMnrperHour{}, FNrPLMnr_aPerHour{}, FPLMnrMeanDuration{}, FPLMnrMeanInterval{};
    TGroupValues FPI{}, FPInr{};
    std::array<std::array<int32_t, kIMIBins>, kLMGroups> FIntervalHistogram{};
    TGroupExtended FMeanLogIMI{}, FStdDevLogIMI{};
};

} // namespace hypnova
