// The hypnogram modules: the stage annotations of the report period as a sequence of fixed-length epochs,
// one stage character per epoch, and the sleep-architecture figures derived from it. The hypnogram module
// is also the clock of every other sleep analysis.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/sleep/EDFplusSleepAnalysisBase.h"
#include "annotations/EDFplusAnnotations.h"
#include "edf/TimeGrid.h"

namespace hypnova {

// The first value of each mode counts stages 2, 3, 4 and R as sleep, the second also stage 1.
enum class TSleepOnsetMode { soFirst234R, soFirst1234R };
enum class TSleepEndMode { seLast234R, seLast1234R };
enum class TTSTMode { tst234R, tst1234R };
enum class TUsedSleepStageAnnotations { saRK, saAASM2007, saAll };
using enum TSleepOnsetMode;
using enum TSleepEndMode;
using enum TTSTMode;
using enum TUsedSleepStageAnnotations;

// The stage indices of the vocabulary's stage table, and the place outside the hypnogram.
inline constexpr int32_t kNrSleepStages = kSleepStageIndexOutside + 1;
inline constexpr int32_t kStageW = SleepStageIndex(acSleepStageW);
inline constexpr int32_t kStageR = SleepStageIndex(acSleepStageR);
inline constexpr int32_t kStageMovement = SleepStageIndex(acMovementTime);
inline constexpr int32_t kStageUnscored = SleepStageIndex(acSleepStageUnscored);
inline constexpr int32_t kStageOutside = kSleepStageIndexOutside;
// Stage letters by index (wake, stages 1 to 4, REM, movement time, unscored, outside), from the table.
inline constexpr std::array<char, kNrSleepStages> kSleepStageLetters = [] {
    std::array<char, kNrSleepStages> letters{};
    letters.fill(kSleepStageLetterOutside);
    for (const TSleepStage& stage : kSleepStages)
        letters[static_cast<size_t>(stage.Index)] = stage.Letter;
    return letters;
}();
inline constexpr std::string_view kSleepStageChars(kSleepStageLetters.data(), kSleepStageLetters.size());
// EpochDuration while no epoch length is determined.
inline constexpr int32_t kEpochDurationUndetermined = -2147483647;

using TStageCounts = std::array<int32_t, kNrSleepStages>;
using TStageShiftCounts = std::array<TStageCounts, kNrSleepStages>;

// What laying out the stage annotations found about the scoring, for the checks a report and a cohort
// table carry. Epochs are counted in the sequence of the period.
struct THypnogramChecks {
    bool Staged = false;      // the period holds stage annotations
    bool Refused = false;     // ... of a scoring the hypnogram refused (the module's error message says why)
    int32_t OffGrid = 0;      // stage annotations whose onset is off the epoch grid
    int32_t Conflicts = 0;    // epochs that a later stage annotation scores again
    int32_t Gaps = 0;         // runs of epochs between the first and the last scored one that none scores
    int64_t GapEpochs = 0;    // their epochs
    int64_t FirstScored = -1; // the first and last epoch a stage annotation scores; -1 for none
    int64_t LastScored = -1;
};

class TCustomHypnogramModule : public TCustomSleepModule {
    HYPNOVA_MODULE_CLASS(TCustomHypnogramModule)
public:
    explicit TCustomHypnogramModule(TCustomEDFplusAnalysisModuleList* AOwner);

    // Stage index (0-8) of the epoch holding AOnset (seconds from the file start); 8 outside the sequence.
    int32_t OnsetToSleepStageIdx(long double AOnset) const;
    virtual char AnnotationToSleepStageChar(std::string_view AEDFplusSleepStage) const;
    virtual int32_t AnnotationToSleepStageIdx(std::string_view AEDFplusSleepStage) const;

    int32_t DefaultEpochDuration() const { return FDefaultEpochDuration; }
    void SetDefaultEpochDuration(int32_t AValue) { FDefaultEpochDuration = AValue; }
    const std::vector<int32_t>& PossibleEpochDurations() const { return FPossibleEpochDurations; }
    void SetPossibleEpochDurations(std::vector<int32_t> AValue) {
        FPossibleEpochDurations = std::move(AValue);
    }
    TSleepStagingMode SleepStagingMode() const { return FSleepStagingMode; }
    void SetSleepStagingMode(TSleepStagingMode AValue) { FSleepStagingMode = AValue; }
    int32_t EpochDuration() const { return FEpochDuration; }
    // Seconds from the file start; NaN when the epoch length was refused.
    long double FirstEpochStart() const { return FFirstEpochStart; }
    // The epoch length in ticks of the time grid.
    TTicks EpochTicks() const { return static_cast<TTicks>(FEpochDuration) * kTicksPerSecond; }
    long double LastEpochEnd() const { return FLastEpochEnd; }
    int32_t FirstEpochOfStage(int32_t AStage) const { return FFirstEpoch.at(static_cast<size_t>(AStage)); }
    int32_t LastEpochOfStage(int32_t AStage) const { return FLastEpoch.at(static_cast<size_t>(AStage)); }
    int32_t FirstSleepEpoch() const { return FFirstSleepEpoch; }
    int32_t LastSleepEpoch() const { return FLastSleepEpoch; }
    // Seconds from the first epoch's start (not from the file start).
    long double TFirstEpochSleepStart() const;
    long double TLastEpochSleepEnd() const;
    long double TIB() const { return FTIB; }
    long double TST() const { return FTST; }
    long double TSP() const { return FTSP; }
    long double SOLAT() const { return FSOLAT; }
    const TStageCounts& CntStages() const { return FCntStages; }
    const TStageCounts& CntStagesBeforeSO() const { return FCntStagesBeforeSO; }
    const TStageCounts& CntStagesAfterWU() const { return FCntStagesAfterWU; }
    const TStageCounts& CntStagesTSP() const { return FCntStagesTSP; }
    const TStageShiftCounts& CntStagesNrShifts() const { return FCntStagesNrShifts; }
    const std::string& EpochSequence() const { return FEpochSequence; }
    const THypnogramChecks& Checks() const { return FChecks; }
    // Seconds from the period's start to the first scored epoch's start, and from the last scored epoch's
    // end to the period's end, each 0 when the stages reach the bound; NaN without a built hypnogram.
    long double StagesStartLate() const;
    long double StagesEndEarly() const;
    // Whether the first (last) scored epoch is a sleep stage (1 to 4 or R).
    bool BeginsInSleep() const;
    bool EndsInSleep() const;

    TSleepEndMode SleepEndMode() const { return FSleepEndMode; }
    virtual void SetSleepEndMode(TSleepEndMode AValue) { FSleepEndMode = AValue; }
    TSleepOnsetMode SleepOnsetMode() const { return FSleepOnsetMode; }
    virtual void SetSleepOnsetMode(TSleepOnsetMode AValue) { FSleepOnsetMode = AValue; }
    TTSTMode TSTMode() const { return FTSTMode; }
    virtual void SetTSTMode(TTSTMode AValue) { FTSTMode = AValue; }
    TUsedSleepStageAnnotations UsedSleepStageAnnotations() const { return FUsedSleepStageAnnotations; }
    virtual void SetUsedSleepStageAnnotations(TUsedSleepStageAnnotations AValue);

    // The expression of the stage group a choice names.
    static const std::string& StageExpression(TUsedSleepStageAnnotations AValue);

protected:
    void ResetResults() override;
    // The epoch length and the grid of the effective period; false for a refused scoring.
    virtual bool DetermineEpochs();
    // One character per epoch from the module's stage annotations; false without annotations or off the grid.
    // Each stage annotation goes into the night's account: counted when it scores an epoch of the sequence.
    bool BuildHypnogram();
    // A scoring that cannot be laid out: its stage annotations are left out of the account.
    void RefuseStages();

    void StoreUsedSleepStageAnnotations(TUsedSleepStageAnnotations AValue) {
        FUsedSleepStageAnnotations = AValue;
    }

    int32_t FEpochDuration = kEpochDurationUndetermined;
    long double FFirstEpochStart = 0;
    long double FLastEpochEnd = 0;
    TStageCounts FFirstEpoch{};
    TStageCounts FLastEpoch{};
    int32_t FFirstSleepEpoch = -1;
    int32_t FLastSleepEpoch = -1;
    long double FTIB = 0;
    long double FTST = 0;
    long double FTSP = 0;
    long double FSOLAT = 0;
    TStageCounts FCntStages{};
    TStageCounts FCntStagesBeforeSO{};
    TStageCounts FCntStagesAfterWU{};
    TStageCounts FCntStagesTSP{};
    TStageShiftCounts FCntStagesNrShifts{};
    std::string FEpochSequence;
    THypnogramChecks FChecks;

private:
    int32_t FDefaultEpochDuration = 30;
    std::vector<int32_t> FPossibleEpochDurations{30, 20};
    TSleepStagingMode FSleepStagingMode = ssmRK;
    TSleepEndMode FSleepEndMode = seLast234R;
    TSleepOnsetMode FSleepOnsetMode = soFirst234R;
    TTSTMode FTSTMode = tst234R;
    TUsedSleepStageAnnotations FUsedSleepStageAnnotations = saAll;
};

class TCustomHypnogramAnalysisModule : public TCustomHypnogramModule {
    HYPNOVA_MODULE_CLASS(TCustomHypnogramAnalysisModule)
public:
    explicit TCustomHypnogramAnalysisModule(TCustomEDFplusAnalysisModuleList* AOwner);

    long double FirstSleep() const { return FFirstSleep; }
    long double LastSleep() const { return FLastSleep; }
    long double REMLAT() const { return FREMLAT; }
    long double WASO() const { return FWASO; }
    // "Lights" when the period runs from "Lights off" to "Lights on" (their longest span), else
    // "Recording" when it is the whole recording, "Chosen" otherwise.
    std::string PeriodOrigin();

protected:
    bool DoCalculate() override;
    void ResetResults() override;
    bool DoGetParameterDescriptions(TStringList& AList) override;
    bool DoGetAnalysisResults() override;

    virtual void CalculateSleepVariables() = 0;
    virtual bool IsSleepEndEpoch(int32_t AEpoch) const = 0;
    virtual bool IsSleepOnsetEpoch(int32_t AEpoch) const = 0;
    virtual bool IsTSTEpoch(int32_t AEpoch) const = 0;

    void CountStages();

    long double FFirstSleep = 0;
    long double FLastSleep = 0;
    long double FREMLAT = -1;
    long double FWASO = -1;
};

class THypnogramAnalysisModule : public TCustomHypnogramAnalysisModule {
    HYPNOVA_MODULE_CLASS(THypnogramAnalysisModule)
public:
    explicit THypnogramAnalysisModule(TCustomEDFplusAnalysisModuleList* AOwner);

protected:
    void CalculateSleepVariables() override;
    bool IsSleepEndEpoch(int32_t AEpoch) const override;
    bool IsSleepOnsetEpoch(int32_t AEpoch) const override;
    bool IsTSTEpoch(int32_t AEpoch) const override;
    bool DoGetParameterDescriptions(TStringList& AList) override;
};

// The module the report uses; it only makes the three modes settable from outside.
class THypnogramModule : public THypnogramAnalysisModule {
    HYPNOVA_MODULE_CLASS(THypnogramModule)
public:
    using THypnogramAnalysisModule::THypnogramAnalysisModule;
};

} // namespace hypnova
