/*
 * Turns the sleep-stage annotations of the period into a string with one stage letter per epoch
 * and derives the sleep figures from it. DetermineEpochs finds the epoch length and the bounds of
 * the epoch grid, BuildHypnogram writes the letters and accounts for the annotations, CountStages
 * tallies them, and CalculateSleepVariables computes the times. The steps depend on each other in
 * that order, and DoCalculate stops at the first that refuses the scoring. Which stages count as
 * sleep is decided by THypnogramAnalysisModule from its modes. Times are compared and summed in
 * whole ticks, so that an epoch bound is met exactly.
 */
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"

#include <cmath>
#include <numeric>

#include "analysis/EDFplusAnalysisDefault.h"
#include "common/DynamicArray.h"
#include "common/RealMath.h"
#include "common/StrUtils.h"
#include "edf/EDF.h"
#include "edf/EDFplus.h"
#include "edf/TimeGrid.h"

namespace hypnova {

namespace {

// About fifteen years of 30 s epochs.
constexpr int64_t kMaxEpochs = 1 << 24;

// Half away from zero, as the run-time library rounds.
int64_t RoundHalfAway(long double AValue) {
    return static_cast<int64_t>(std::round(AValue));
}

// Integer division rounding down and up; ADivisor > 0.
TTicks FloorDivide(TTicks AValue, TTicks ADivisor) {
    const TTicks q = AValue / ADivisor;
    return (AValue % ADivisor != 0 && AValue < 0) ? q - 1 : q;
}
TTicks CeilDivide(TTicks AValue, TTicks ADivisor) {
    return -FloorDivide(-AValue, ADivisor);
}

bool CharIn(char AChar, std::string_view AChars) {
    return AChars.find(AChar) != std::string_view::npos;
}

std::vector<int32_t> AsVector(const TStageCounts& ACounts) {
    return {ACounts.begin(), ACounts.end()};
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// TCustomHypnogramModule

TCustomHypnogramModule::TCustomHypnogramModule(TCustomEDFplusAnalysisModuleList* AOwner)
    : TCustomSleepModule(AOwner) {
    // Epoch 0 is a valid index, so -1 stands for a stage that does not occur.
    FFirstEpoch.fill(-1);
    FLastEpoch.fill(-1);
}

const std::string& TCustomHypnogramModule::StageExpression(TUsedSleepStageAnnotations AValue) {
    switch (AValue) {
    case saRK:
        return TEDFplusRKSleepAnnotations::Group().RegExpr();
    case saAASM2007:
        return TEDFplusAASMSleepAnnotations::Group().RegExpr();
    default:
        return TEDFplusAllSleepAnnotations::Group().RegExpr();
    }
}

void TCustomHypnogramModule::SetUsedSleepStageAnnotations(TUsedSleepStageAnnotations AValue) {
    // Results gained with the previous set of stages no longer fit the new filter, so they are
    // dropped first.
    ResetResults();
    FUsedSleepStageAnnotations = AValue;
    SetRegExprFilterStr(StageExpression(AValue));
}

char TCustomHypnogramModule::AnnotationToSleepStageChar(std::string_view AEDFplusSleepStage) const {
    return kSleepStageChars[static_cast<size_t>(AnnotationToSleepStageIdx(AEDFplusSleepStage))];
}

int32_t TCustomHypnogramModule::AnnotationToSleepStageIdx(std::string_view AEDFplusSleepStage) const {
    // The text is looked up among all sleep-stage annotations, whichever set the filter uses.
    return SleepStageIndex(TEDFplusAllSleepAnnotations::Group().Code(AEDFplusSleepStage));
}

void TCustomHypnogramModule::ResetResults() {
    TCustomSleepModule::ResetResults();
    FEpochSequence.clear();
    FEpochDuration = kEpochDurationUndetermined;
    FCntStages.fill(0);
    FCntStagesBeforeSO.fill(0);
    FCntStagesAfterWU.fill(0);
    FCntStagesTSP.fill(0);
    for (TStageCounts& row : FCntStagesNrShifts)
        row.fill(0);
    FFirstEpoch.fill(-1);
    FLastEpoch.fill(-1);
    FFirstSleepEpoch = -1;
    FLastSleepEpoch = -1;
    FTST = FTSP = FTIB = FSOLAT = 0;
    // The settings, such as the default epoch duration and the set of stages in use, outlast a
    // reset.
    FChecks = {};
}

long double TCustomHypnogramModule::TFirstEpochSleepStart() const {
    // Counted from the start of the first epoch, not of the file: sleep epoch 4 of 30 s gives 120
    // s.
    return static_cast<long double>(FFirstSleepEpoch) * FEpochDuration;
}

long double TCustomHypnogramModule::TLastEpochSleepEnd() const {
    // The last sleep epoch is included whole, hence the + 1: epoch 9 of 30 s ends at 300 s.
    // Without sleep the index is -1 and the result 0.
    return static_cast<long double>(FLastSleepEpoch + 1) * FEpochDuration;
}

int32_t TCustomHypnogramModule::OnsetToSleepStageIdx(long double AOnset) const {
    // Needs a built hypnogram; an onset outside it is answered with kStageOutside and is no error.
    HP_ASSERT(!FEpochSequence.empty() && FEpochDuration > 0, kAssertFailure);
    if (!OnTimeGrid(AOnset) || !OnTimeGrid(FFirstEpochStart))
        return kStageOutside;
    // An onset on an epoch's start belongs to that epoch, whatever the digits of the first epoch's start.
    const TTicks epoch = FloorDivide(ToTicks(AOnset) - ToTicks(FFirstEpochStart), EpochTicks());
    if (epoch < 0 || epoch >= static_cast<TTicks>(FEpochSequence.size()))
        return kStageOutside;
    const char stage = FEpochSequence[static_cast<size_t>(epoch)];
    return static_cast<int32_t>(kSleepStageChars.find(stage));
}

// Sets the epoch length and the two grid bounds that BuildHypnogram works from. The length is the
// greatest common divisor of the stage durations, provided it is an allowed length or a multiple
// of the default one. It looks at all kinds of stage annotation, even when the module's own filter
// takes fewer.
bool TCustomHypnogramModule::DetermineEpochs() {
    TEDFplusAnnotationListIterator stages = PeriodIterator(TEDFplusAllSleepAnnotations::Group().RegExpr());

    // The epochs' bounds on the grid; a period off it (NaN, thousands of years) gets none, which building
    // the hypnogram refuses.
    const bool onGrid = OnTimeGrid(TstartRequested()) && OnTimeGrid(TendRequested());
    const TTicks requestedStart = onGrid ? ToTicks(TstartRequested()) : 0;
    const TTicks requestedEnd = onGrid ? ToTicks(TendRequested()) : 0;
    // The last epoch ends on the grid of epochs that starts at AGridOrigin (the first stage's onset), so
    // that an epoch starting at the period's end is not counted into it.
    auto setBounds = [&](TTicks AGridOrigin) {
        const TTicks ed = EpochTicks();
        // Truncation moves the start toward the origin. With the origin at 995 s and a period from
        // 1000 s, 5 / 30 gives 0 and the first epoch starts at 995 s, 5 s ahead of the period.
        // With the origin at 1000 s and a period from 950 s, -50 / 30 gives -1 and it starts at
        // 970 s. CalculateSleepVariables allows for both signs of this difference.
        FFirstEpochStart =
            onGrid ? TicksToSeconds(AGridOrigin + (requestedStart - AGridOrigin) / ed * ed) : NAN;
        // With the origin at 1000 s and a period to 1950 s, 950 / 30 rounds up to 32 epochs and
        // the end is 1960 s. A period to 1960 s gives the same end.
        FLastEpochEnd =
            onGrid ? TicksToSeconds(AGridOrigin + CeilDivide(requestedEnd - AGridOrigin, ed) * ed) : NAN;
    };
    if (!stages.SelectFirst()) {
        // Without stages only a default length can give a grid, which then starts from time 0.
        if (FDefaultEpochDuration <= 0)
            return false;
        FEpochDuration = FDefaultEpochDuration;
        setBounds(0);
        return true;
    }
    const long double firstOnset = stages.Selected()->Onset();
    // -1 means no duration seen yet, since 0 is a possible duration. Durations of 30, 90 and 60 s
    // give 30; a duration of 0 leaves the divisor as it is, because gcd(0, n) is n.
    int64_t epoch = -1;
    do {
        const long double duration = stages.Selected()->Duration();
        if (!IsWholeMultiple(duration, 1)) {
            SetErrorMessage("Sleep score duration is not an integer value.");
            return false;
        }
        const int64_t rounded = std::llabs(ToTicks(duration) / kTicksPerSecond);
        epoch = epoch < 0 ? rounded : std::gcd(epoch, rounded);
    } while (stages.SelectNext());

    bool accepted = std::find(FPossibleEpochDurations.begin(), FPossibleEpochDurations.end(), epoch) !=
                    FPossibleEpochDurations.end();
    if (!accepted) {
        // Multiples of the default length (60, 90, ...) are scored on the default grid.
        epoch = std::gcd(static_cast<int64_t>(FDefaultEpochDuration), epoch);
        accepted = epoch == FDefaultEpochDuration;
    }
    if (!accepted || epoch <= 0) {
        // NaN is off the time grid, so the bounds cannot be mistaken for those of a usable
        // hypnogram.
        FFirstEpochStart = NAN;
        FLastEpochEnd = NAN;
        return false;
    }
    FEpochDuration = static_cast<int32_t>(epoch);
    // The scorer's first stage fixes the phase of the grid, so stages need not start on a multiple
    // of the epoch length counted from the period's start.
    setBounds(OnTimeGrid(firstOnset) ? ToTicks(firstOnset) : requestedStart);
    return true;
}

// Fills FEpochSequence from the module's own stages and keeps the findings in FChecks. Each way of
// refusing the scoring returns before an annotation is reported as counted or left out, so
// RefuseStages can then report them all without doubling.
bool TCustomHypnogramModule::BuildHypnogram() {
    FChecks.Staged = Iterator().SelectFirst();
    if (!OnTimeGrid(FFirstEpochStart) || !OnTimeGrid(FLastEpochEnd)) {
        SetErrorMessage("Sleep score period too long.");
        return false;
    }
    const TTicks first = ToTicks(FFirstEpochStart);
    const long double span = static_cast<long double>(ToTicks(FLastEpochEnd) - first) / EpochTicks();
    // A damaged onset far in the future would otherwise ask for gigabytes of epochs.
    if (!(span <= kMaxEpochs)) {
        SetErrorMessage("Sleep score period too long.");
        return false;
    }
    // A period that ends before it starts gives an empty sequence, not a negative size.
    const int64_t epochs = std::max<int64_t>(RoundHalfAway(span), 0);
    // The sequence is laid out even when there are no stages, as epochs that all read '?'.
    FEpochSequence.assign(static_cast<size_t>(epochs), '?');
    if (!FChecks.Staged)
        return false;
    // Which stage annotation scored each epoch last: the one the sequence shows.
    std::vector<const TEDFPlusAnnotation*> stages;
    // For each entry of stages, whether it wrote an epoch at all, even one that a later annotation
    // took over.
    std::vector<uint8_t> wrote;
    std::vector<int32_t> writer(static_cast<size_t>(epochs), -1);
    do {
        const TEDFPlusAnnotation& annotation = *Iterator().Selected();
        stages.push_back(&annotation);
        wrote.push_back(0);
        // The remainder test also holds for stages that begin before the first epoch: -60 s is on
        // a 30 s grid, -50 s is not.
        if (!OnTimeGrid(annotation.Onset()) || (ToTicks(annotation.Onset()) - first) % EpochTicks() != 0) {
            // Every stage off the grid is counted before the scoring is refused.
            ++FChecks.OffGrid;
            continue;
        }
        const char stage = AnnotationToSleepStageChar(annotation.UnlinkedText());
        int64_t from = (ToTicks(annotation.Onset()) - first) / EpochTicks();
        int64_t count =
            RoundHalfAway(static_cast<long double>(ToTicks(annotation.Duration())) / EpochTicks());
        // The part before the first epoch is cut off. A stage of 120 s that starts 60 s early has
        // from = -2 and count = 4, which become 0 and 2.
        if (from < 0) {
            count += from;
            from = 0;
        }
        for (int64_t i = from; i < from + count && i < epochs; ++i) {
            // Where annotations overlap, the later one in the iterator's order wins, and each
            // epoch it takes over counts as one conflict, even if both give the same stage.
            int32_t& last = writer[static_cast<size_t>(i)];
            if (last >= 0)
                ++FChecks.Conflicts;
            last = static_cast<int32_t>(stages.size() - 1);
            wrote.back() = 1;
            FEpochSequence[static_cast<size_t>(i)] = stage;
        }
    } while (Iterator().SelectNext());
    if (FChecks.OffGrid > 0) {
        SetErrorMessage("Sleep score not aligned to epoch.");
        return false;
    }

    // The account: an annotation that scores an epoch of the sequence is counted; one whose epochs all went
    // to later annotations conflicts with them; one that scores none lies outside the period (it only
    // touches a bound) or is too short for an epoch.
    std::vector<uint8_t> shown(stages.size(), 0);
    int64_t gapStart = -1;
    for (int64_t i = 0; i < epochs; ++i) {
        const int32_t last = writer[static_cast<size_t>(i)];
        if (last < 0) {
            if (FChecks.FirstScored >= 0 && gapStart < 0)
                gapStart = i;
            continue;
        }
        shown[static_cast<size_t>(last)] = 1;
        if (FChecks.FirstScored < 0)
            FChecks.FirstScored = i;
        FChecks.LastScored = i;
        if (gapStart >= 0) {
            ++FChecks.Gaps;
            FChecks.GapEpochs += i - gapStart;
            gapStart = -1;
        }
    }
    // Each annotation gets exactly one outcome, and the order of the tests decides which: one that
    // still shows in a single epoch is counted, even if it lost all its others.
    for (size_t k = 0; k < stages.size(); ++k) {
        const TEDFPlusAnnotation& annotation = *stages[k];
        if (shown[k])
            Counted(annotation);
        else if (wrote[k])
            LeftOut(annotation, lrStageConflict);
        else if (WhollyInPeriod(annotation) && TimeBefore(Tstart(), annotation.TemporalEnd()) &&
                 TimeBefore(annotation.Onset(), Tend()))
            LeftOut(annotation, lrStageWithoutEpoch);
        else
            LeftOut(annotation, lrContextOutsidePeriod);
    }
    return true;
}

// Reports each stage of the period as left out because the scoring as a whole was refused. It
// walks with an iterator of its own and the module's filter, so the same annotations are met as in
// BuildHypnogram.
void TCustomHypnogramModule::RefuseStages() {
    TEDFplusAnnotationListIterator stages = PeriodIterator(RegExprFilterStr());
    for (bool found = stages.SelectFirst(); found; found = stages.SelectNext())
        LeftOut(*stages.Selected(), lrStagesRefused);
}

// Seconds from the period's start to the first scored epoch, NaN when nothing was scored. With the
// period and the grid both starting at 1000 s and FirstScored at 2, 30 s epochs give 60 s.
long double TCustomHypnogramModule::StagesStartLate() const {
    if (FChecks.FirstScored < 0 || !OnTimeGrid(FFirstEpochStart) || !OnTimeGrid(Tstart()))
        return NAN;
    const TTicks start = ToTicks(FFirstEpochStart) + FChecks.FirstScored * EpochTicks();
    // A first scored epoch that starts ahead of the period would give a negative delay, so the
    // result stops at 0.
    return TicksToSeconds(std::max<TTicks>(start - ToTicks(Tstart()), 0));
}

long double TCustomHypnogramModule::StagesEndEarly() const {
    if (FChecks.LastScored < 0 || !OnTimeGrid(FFirstEpochStart) || !OnTimeGrid(Tend()))
        return NAN;
    // The end of the last scored epoch, hence the + 1: with a grid from 0 s, LastScored at 99 and
    // 30 s epochs it is 3000 s, so a period to 3600 s ends 600 s later.
    const TTicks end = ToTicks(FFirstEpochStart) + (FChecks.LastScored + 1) * EpochTicks();
    return TicksToSeconds(std::max<TTicks>(ToTicks(Tend()) - end, 0));
}

// Looks at the first scored epoch, not the first of the period, so unscored epochs at the start do
// not hide that the scoring opens in sleep. False when nothing was scored. EndsInSleep does the
// same for the last scored epoch.
bool TCustomHypnogramModule::BeginsInSleep() const {
    const TSleepStage* stage =
        FChecks.FirstScored < 0
            ? nullptr
            : SleepStageOfLetter(FEpochSequence[static_cast<size_t>(FChecks.FirstScored)]);
    return stage != nullptr && stage->Sleep;
}

bool TCustomHypnogramModule::EndsInSleep() const {
    const TSleepStage* stage =
        FChecks.LastScored < 0 ? nullptr
                               : SleepStageOfLetter(FEpochSequence[static_cast<size_t>(FChecks.LastScored)]);
    return stage != nullptr && stage->Sleep;
}

// ---------------------------------------------------------------------------------------------------------
// TCustomHypnogramAnalysisModule

TCustomHypnogramAnalysisModule::TCustomHypnogramAnalysisModule(TCustomEDFplusAnalysisModuleList* AOwner)
    : TCustomHypnogramModule(AOwner) {
    SetName("CustomHypnogramAnalysis");
    // This also sets the annotation filter, which the module needs before its first calculation.
    SetUsedSleepStageAnnotations(saAll);
}

void TCustomHypnogramAnalysisModule::ResetResults() {
    TCustomHypnogramModule::ResetResults();
    FFirstSleep = FLastSleep = 0;
    // -1 means that the calculation found no value, as for a REM latency without REM; DoCalculate
    // uses NaN when there is no hypnogram at all.
    FREMLAT = -1;
    FWASO = -1;
}

bool TCustomHypnogramAnalysisModule::DoCalculate() {
    if (!TCustomHypnogramModule::DoCalculate())
        return false;
    // BuildHypnogram runs only once DetermineEpochs has set the length and the bounds it divides
    // by.
    if (!DetermineEpochs() || !BuildHypnogram()) {
        // No stages, or none the hypnogram can take: the period is still the time in bed, and what needs
        // stages is undefined.
        FChecks.Staged = Iterator().SelectFirst();
        FChecks.Refused = FChecks.Staged;
        if (FChecks.Refused)
            RefuseStages();
        FTIB = PeriodDuration();
        FTST = FTSP = FSOLAT = FREMLAT = FWASO = NAN;
        return false;
    }
    CountStages();
    CalculateSleepVariables();
    return true;
}

// Tallies the sequence in one pass, asking the derived class which epochs can open or close the
// sleep period. A second pass counts what follows the last sleep epoch, known only when the first
// pass is done.
void TCustomHypnogramAnalysisModule::CountStages() {
    const auto epochs = static_cast<int32_t>(FEpochSequence.size());
    int32_t previous = -1;
    for (int32_t i = 0; i < epochs; ++i) {
        // The position of the letter serves directly as the array index, so each letter in the
        // sequence has to occur in kSleepStageChars.
        const auto s = static_cast<size_t>(kSleepStageChars.find(FEpochSequence[static_cast<size_t>(i)]));
        // This has to come before the count of epochs before sleep onset, so that the onset epoch
        // itself is not taken for one of them.
        if (FFirstSleepEpoch < 0 && IsSleepOnsetEpoch(i))
            FFirstSleepEpoch = i;
        // Overwritten at each match, so the last sleep epoch remains.
        if (IsSleepEndEpoch(i))
            FLastSleepEpoch = i;
        ++FCntStages[s];
        if (FFirstSleepEpoch < 0)
            ++FCntStagesBeforeSO[s];
        if (FFirstEpoch[s] < 0)
            FFirstEpoch[s] = i;
        FLastEpoch[s] = i;
        // Rows are the stage left, columns the stage entered, and staying in a stage counts on the
        // diagonal: "W1122" gives one each of W to 1, 1 to 1, 1 to 2 and 2 to 2.
        if (previous >= 0)
            ++FCntStagesNrShifts[static_cast<size_t>(previous)][s];
        previous = static_cast<int32_t>(s);
    }
    // Without a sleep end there is no sleep period, and its counts stay 0.
    if (FLastSleepEpoch < 0)
        return;
    for (int32_t i = FLastSleepEpoch + 1; i < epochs; ++i)
        ++FCntStagesAfterWU[kSleepStageChars.find(FEpochSequence[static_cast<size_t>(i)])];
    // In "WW22W2WW" W occurs 5 times, 2 before sleep onset and 2 after the last sleep epoch, which
    // leaves 1 within the sleep period.
    for (size_t s = 0; s < kNrSleepStages; ++s)
        FCntStagesTSP[s] = FCntStages[s] - FCntStagesBeforeSO[s] - FCntStagesAfterWU[s];
}

bool TCustomHypnogramAnalysisModule::DoGetParameterDescriptions(TStringList& AList) {
    AList.SetValues("SO", "Sleep Onset. First epoch with a sleepstage");
    AList.SetValues("TIB", "Time In Bed. Time the patient spend in bed (=report period)");
    AList.SetValues("TSP", "Total Sleep Period. From SO till last epoch with sleepstage");
    AList.SetValues("TST", "Total Sleep Time. All epochs with a sleepstage");
    AList.SetValues("SOLAT", "Sleep Onset LATency. Time from Sleep Mark till SO");
    AList.SetValues("REMLAT", "REM LATency. Time from SOLAT till first stage R");
    AList.SetValues("WASO", "Wake After Sleep Onset. All epochs W from SO till lights on");
    return true;
}

bool TCustomHypnogramAnalysisModule::DoGetAnalysisResults() {
    if (!TCustomHypnogramModule::DoGetAnalysisResults())
        return false;
    TXMLNode category = FindOrAddCategory("PSG_Hypnogram");
    if (category == nullptr)
        return false;

    TEDFplusFile* file = EDFplusFile();
    // Turns seconds from the file's start into a calendar time, or 0 when there is no file or
    // annotation list to take the start from.
    auto absolute = [&](long double ASeconds) -> TDateTime {
        if (file == nullptr || Iterator().EDFplusTAL() == nullptr)
            return 0;
        return CopyHPDateTime(file->TAL().FileStartDateTime(), ASeconds)->DateTime();
    };
    const int64_t ed = FEpochDuration;
    // Seconds spent in a stage within the sleep period, so 40 epochs of 30 s give 1200. Wake
    // before sleep onset and after the last sleep epoch is left out.
    auto tsp = [&](size_t AStage) { return static_cast<int64_t>(FCntStagesTSP[AStage]) * ed; };
    // The number of times a stage is directly followed by an epoch of wake.
    auto shifts = [&](size_t AFrom) { return static_cast<int64_t>(FCntStagesNrShifts[AFrom][kStageW]); };
    std::vector<std::vector<int32_t>> shiftRows;
    for (const TStageCounts& row : FCntStagesNrShifts)
        shiftRows.push_back(AsVector(row));

    SetAnswerDateTime(category, "20081021_PSGHyp_AnalysisStart", absolute(Tstart()));
    SetAnswerDateTime(category, "20081021_PSGHyp_AnalysisEnd", absolute(Tend()));
    SetAnswerInteger(category, "20081021_PSGHyp_EpochDuration", FEpochDuration);
    SetAnswerFloat(category, "20081021_PSGHyp_TST", FTST);
    SetAnswerFloat(category, "20081021_PSGHyp_TSP", FTSP);
    SetAnswerFloat(category, "20081021_PSGHyp_TIB", FTIB);
    SetAnswerFloat(category, "20081021_PSGHyp_SOLAT", FSOLAT);
    SetAnswerFloat(category, "20081021_PSGHyp_REMLAT", FREMLAT);
    SetAnswerFloat(category, "20100116_PSGHyp_WASO", FWASO);
    SetAnswerString(category, "20081021_PSGHyp_Count_SleepStage", IntArrayToText(AsVector(FCntStages)));
    SetAnswerString(category, "20081021_PSGHyp_TSP_StagesCount", IntArrayToText(AsVector(FCntStagesTSP)));
    SetAnswerString(category, "20081021_PSGHyp_Count_StageShifts", IntArray2DToText(shiftRows));
    // Without a hypnogram there is no sleep period to share out: those times are undefined.
    auto stageTime = [&](const char* AId, int64_t ASeconds) {
        if (std::isnan(FTST))
            SetAnswerFloat(category, AId, NAN);
        else
            SetAnswerInteger(category, AId, ASeconds);
    };
    stageTime("20081021_PSGHyp_TSP_TstageW", tsp(0));
    stageTime("20081021_PSGHyp_TSP_Tstage1", tsp(1));
    stageTime("20081021_PSGHyp_TSP_Tstage2", tsp(2));
    stageTime("20081021_PSGHyp_TSP_Tstage3", tsp(3));
    stageTime("20081021_PSGHyp_TSP_Tstage4", tsp(4));
    stageTime("20081021_PSGHyp_TSP_TstageSW", tsp(3) + tsp(4));
    stageTime("20081021_PSGHyp_TSP_TstageREM", tsp(kStageR));
    stageTime("20081021_PSGHyp_TSP_TstageMovement", tsp(kStageMovement));
    // Unscored epochs and those counted as outside are reported together as unknown.
    stageTime("20081021_PSGHyp_TSP_TstageUnknown", tsp(kStageUnscored) + tsp(kStageOutside));
    SetAnswerInteger(category, "20081021_PSGHyp_Count_ShiftStage2toW", shifts(2));
    SetAnswerInteger(category, "20081021_PSGHyp_Count_ShiftStage3toW", shifts(3));
    SetAnswerInteger(category, "20081021_PSGHyp_Count_ShiftStage4toW", shifts(4));
    SetAnswerInteger(category, "20081021_PSGHyp_Count_ShiftStageSWtoW", shifts(3) + shifts(4));
    SetAnswerInteger(category, "20081021_PSGHyp_Count_ShiftStageREMtoW", shifts(kStageR));
    // Ours: where the period comes from, so a report without lights annotations can say so.
    SetAnswerString(category, "20261216_PSGHyp_PeriodOrigin", PeriodOrigin());
    return true;
}

// Compares the period with the lights annotations first, then with the limits of the recording,
// and returns "Lights", "Recording" or, if neither fits, "Chosen". The text is empty when there is
// no file with a known start or when the answers are only being listed.
std::string TCustomHypnogramAnalysisModule::PeriodOrigin() {
    TEDFplusFile* file = EDFplusFile();
    if (file == nullptr || !file->TAL().FileStartDateTime() || ListingAnswers())
        return "";
    // The longest span from a "Lights off" to the next "Lights on", as the default period takes it.
    long double off = NAN, lightsOff = NAN, lightsOn = NAN;
    TEDFplusAnnotationListIterator walk;
    walk.SetEDFplusTAL(&file->TAL());
    walk.SetRegExprFilterStr("^Lights (off|on)$");
    // The search covers the whole annotation file, not the analysis period, so that all pairs can
    // compete for the longest.
    walk.SetTstart(file->TAL().TFirstStart());
    walk.SetTend(file->TAL().TLastEnd());
    for (bool found = walk.SelectFirst(); found; found = walk.SelectNext()) {
        const long double at = walk.Selected()->Onset();
        if (SameText(walk.Selected()->UnlinkedText(), "Lights off")) {
            // A second "Lights off" before any "Lights on" replaces the first, so the pair starts
            // at the later one.
            off = at;
        } else if (!std::isnan(off)) {
            // With off at 100, on at 400, off at 1000 and on at 9000 s, the second pair wins with
            // 8000 s against 300. Of equally long pairs the earlier is kept.
            if (std::isnan(lightsOff) || at - off > lightsOn - lightsOff) {
                lightsOff = off;
                lightsOn = at;
            }
            // A further "Lights on" without a new "Lights off" then finds no partner and is
            // ignored.
            off = NAN;
        }
    }
    // Periods are taken to whole milliseconds.
    auto near = [](long double A, long double B) { return std::fabs(A - B) <= 0.001L; };
    // Without a complete pair both times are still NaN; comparisons with NaN are false, so this
    // test fails as it should.
    if (near(Tstart(), lightsOff) && near(Tend(), lightsOn))
        return "Lights";
    double first = 0, last = 0;
    RecordingLimits(EDFFilesList(), first, last);
    const long double start = CopyHPDateTime(file->TAL().FileStartDateTime(), Tstart())->DateTime();
    const long double end = CopyHPDateTime(file->TAL().FileStartDateTime(), Tend())->DateTime();
    // These times are in days, so the millisecond is divided by the 86400 seconds of a day.
    constexpr long double kMillisecond = 0.001L / 86400;
    if (EDFFilesList() != nullptr && std::fabs(start - first) <= kMillisecond &&
        std::fabs(end - last) <= kMillisecond)
        return "Recording";
    return "Chosen";
}

// ---------------------------------------------------------------------------------------------------------
// THypnogramAnalysisModule

THypnogramAnalysisModule::THypnogramAnalysisModule(TCustomEDFplusAnalysisModuleList* AOwner)
    : TCustomHypnogramAnalysisModule(AOwner) {
    // By default stage 1 neither opens nor closes the sleep period. Whether it counts toward TST
    // is a separate mode, which is not set here.
    SetSleepOnsetMode(soFirst234R);
    SetSleepEndMode(seLast234R);
}

namespace {

// REM counts as sleep in either case; the modes differ only in stage 1.
std::string_view SleepChars(bool AWithStage1) {
    return AWithStage1 ? "1234R" : "234R";
}

} // namespace

bool THypnogramAnalysisModule::IsSleepOnsetEpoch(int32_t AEpoch) const {
    return CharIn(FEpochSequence.at(static_cast<size_t>(AEpoch)),
                  SleepChars(SleepOnsetMode() == soFirst1234R));
}

bool THypnogramAnalysisModule::IsSleepEndEpoch(int32_t AEpoch) const {
    return CharIn(FEpochSequence.at(static_cast<size_t>(AEpoch)), SleepChars(SleepEndMode() == seLast1234R));
}

// CalculateSleepVariables uses this for the first and last epoch, so it has to follow the same
// mode as the count of sleep epochs there.
bool THypnogramAnalysisModule::IsTSTEpoch(int32_t AEpoch) const {
    return CharIn(FEpochSequence.at(static_cast<size_t>(AEpoch)), SleepChars(TSTMode() == tst1234R));
}

// Starts from whole epochs and then takes off the parts of the first and last epoch that stick out
// of the period. Needs the epoch bounds and the results of CountStages.
void THypnogramAnalysisModule::CalculateSleepVariables() {
    // Counted in ticks: every figure is then the same for the same scoring wherever the night lies.
    const TTicks ed = EpochTicks();
    FTIB = PeriodDuration();
    int64_t sleepEpochs = 0;
    for (const char stage : FEpochSequence)
        if (CharIn(stage, SleepChars(TSTMode() == tst1234R)))
            ++sleepEpochs;
    TTicks tst = ed * sleepEpochs;
    FTST = TicksToSeconds(tst);
    // A night without sleep has no sleep onset to be late to.
    if (FFirstSleepEpoch < 0)
        FSOLAT = NAN;
    // Without any TST, or with a period off the grid, the latencies and the sleep period cannot be
    // placed, and the figures set so far stand.
    if (tst <= 0 || !OnTimeGrid(Tstart()) || !OnTimeGrid(Tend()))
        return;

    // Positive when the first epoch starts ahead of the period. If it starts 10 s early and counts
    // as sleep, those 10 s come off the TST; the end of the period is treated alike.
    const TTicks before = ToTicks(Tstart()) - ToTicks(FFirstEpochStart);
    if (before > 0 && IsTSTEpoch(0))
        tst -= before;
    const TTicks after = ToTicks(FLastEpochEnd) - ToTicks(Tend());
    if (after > 0 && IsTSTEpoch(static_cast<int32_t>(FEpochSequence.size()) - 1))
        tst -= after;
    FTST = TicksToSeconds(tst);

    // The part of the first epoch ahead of the period, 0 if there is none. With c = 10 s, 30 s
    // epochs and sleep from epoch 4 to epoch 99, firstSleep is 120 - 10 = 110 s, lastSleep is 3000
    // - 10 = 2990 s and TSP is 2880 s.
    const TTicks c = std::max<TTicks>(before, 0);
    // Sleep already in epoch 0 would start before the period by c; the lower limit makes it start
    // with the period.
    const TTicks firstSleep = std::max<TTicks>(FFirstSleepEpoch * ed - c, 0);
    const TTicks lastSleep = std::max<TTicks>((FLastSleepEpoch + 1) * ed - c, 0);
    FFirstSleep = TicksToSeconds(firstSleep);
    FLastSleep = TicksToSeconds(lastSleep);
    FTSP = TicksToSeconds(lastSleep - firstSleep);
    FSOLAT = FFirstSleep;
    const int32_t firstREM = FFirstEpoch[kStageR];
    if (firstREM > 0)
        FREMLAT = TicksToSeconds(firstREM * ed - firstSleep - c);
    // The remainder of the period after sleep onset that is not TST, so it also takes in the time
    // after the last sleep epoch, unscored epochs and, where the TST leaves it out, stage 1. A
    // period of 3600 s with onset at 110 s and a TST of 2700 s gives 790 s.
    FWASO = TicksToSeconds(ToTicks(FTIB) - firstSleep - tst);
}

bool THypnogramAnalysisModule::DoGetParameterDescriptions(TStringList& AList) {
    TCustomHypnogramAnalysisModule::DoGetParameterDescriptions(AList);
    // The staging rules change only the names of the stages in these texts; the calculation works
    // on the same letters for both.
    const bool aasm = SleepStagingMode() == ssmAASM2007;
    auto stages = [&](bool AWithStage1) -> std::string {
        if (aasm)
            return AWithStage1 ? "N1,N2,N3 or REM" : "N2,N3 or REM";
        return AWithStage1 ? "1,2,3,4 or REM" : "2,3,4 or REM";
    };
    // SO, TSP and TST are set again after the inherited texts, so that they name the stages the
    // current modes count.
    AList.SetValues("SO", "Sleep Onset. First epoch with stage " + stages(SleepOnsetMode() == soFirst1234R));
    AList.SetValues("TSP", "Total Sleep Period. From SO till last epoch with stage " +
                               stages(SleepEndMode() == seLast1234R));
    AList.SetValues("TST", "Total Sleep Time. All epochs with stage " + stages(TSTMode() == tst1234R));
    return true;
}

} // namespace hypnova
