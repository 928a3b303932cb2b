/*
 * Scores limb movements over a night: takes them from the annotations, marks those that go with an
 * arousal or a respiratory event, joins neighbours, and counts them per sleep group as plain,
 * candidate, periodic and isolated movements. The calculation runs in a fixed order, since the
 * later steps read the stage times, counts and sequence flags that earlier ones leave in the
 * shared fields. Resetting must come before it, because the means are first used as running sums
 * and have to start from zero. The results then go out as report answers, as data points for a
 * companion histogram module and, when an export file is set, as one row appended to a CSV file
 * shared with other programs.
 */
#include "analysis/sleep/CustomLMAnalysisModule.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <unordered_set>

#include "analysis/EDFplusAnalysisDefault.h"
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "applog/ApplicationLog.h"
#include "common/Csv.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "edf/EDF.h"
#include "edf/EDFplus.h"
#include "edf/TimeGrid.h"

namespace hypnova {

namespace {

// In seconds, as are the other durations and margins here. A movement of exactly this length is
// kept.
constexpr long double kMinLMDuration = 0.5L;
// Allowed gap between a movement and an arousal, applied on both sides of the movement.
constexpr long double kArousalMargin = 0.5L;
// The window after an apnea or hypopnea in which a movement is respiratory, around the event's end.
constexpr long double kRespBeforeEnd = 2;
constexpr long double kRespAfterEnd = 10.25L;
// The CLM rule.
constexpr long double kCLMMaxMonolateral = 10;
constexpr long double kCLMMaxBilateral = 15;
constexpr int32_t kCLMMaxParts = 4;
constexpr int32_t kExportAttempts = 20;

bool IsStandardLeg(const std::string& ALabel) {
    return ALabel == "EMG RAT" || ALabel == "EMG LAT";
}

// Turns sums into means in place, so it may run just once per set of sums. A group without entries
// gets 0 and not NAN, unlike the hourly rates.
void Divide(TGroupValues& ASums, const TGroupCounts& ACounts) {
    for (size_t g = 0; g < kLMGroups; ++g)
        ASums[g] = ACounts[g] > 0 ? ASums[g] / ACounts[g] : 0;
}

// Readers of the export take a row per line: a line break in a patient's field becomes a blank.
std::string SingleLine(std::string AText) {
    for (char& c : AText)
        if (c == '\r' || c == '\n')
            c = ' ';
    return AText;
}

std::string CSVField(const std::string& AText, TCsvQuoting AQuoting = TCsvQuoting::WhenNeeded) {
    return CsvField(SingleLine(AText), ';', AQuoting);
}

std::string DateText(TDateTime AValue, bool AWithTime) {
    // NAN stands for an unknown date and becomes an empty field. A known one is written day first:
    // 5 March 2020 gives "05-03-2020".
    if (std::isnan(AValue))
        return {};
    const TDateTimeParts p = DecodeDateTime(AValue);
    std::string text = Format("%.2d-%.2d-%.4d", {p.Day, p.Month, p.Year});
    if (AWithTime)
        text += Format(" %.2d:%.2d:%.2d", {p.Hour, p.Minute, p.Second});
    return text;
}

} // namespace

std::string LMGroupName(int32_t AGroup) {
    // The order is that of the group indexes, the same as in the list of times in PerHour.
    static const char* const names[kLMGroups] = {"Wake", "TST", "NREM", "REM", "TIB"};
    if (AGroup < 0 || AGroup >= kLMGroups)
        throw ERangeError("Invalid period");
    return names[AGroup];
}

// ---------------------------------------------------------------------------------------------------------
// TLMItem

TLMItem::TLMItem(long double AOnset, long double ADuration, int32_t ASleepStage, bool AAssociatedArousal,
                 bool AAssociatedRespEvent, std::string ALinkedSignal)
    : FOnset(AOnset), FDuration(ADuration), FSleepStage(ASleepStage), FLinkedSignal(std::move(ALinkedSignal)),
      FLongestMonolateralDuration(ADuration), FAssociatedArousal(AAssociatedArousal),
      FAssociatedRespEvent(AAssociatedRespEvent) {}

// The limits themselves are still allowed. A 12 s movement of one leg is too long, while a
// bilateral one of 12 s qualifies if it has at most four parts and none of them lasted more than
// 10 s.
bool TLMItem::IsCLM() const {
    if (!IsBilateral())
        return TimeAtOrBefore(FDuration, kCLMMaxMonolateral);
    return FNumIndividualLMs <= kCLMMaxParts && TimeAtOrBefore(FDuration, kCLMMaxBilateral) &&
           TimeAtOrBefore(FLongestMonolateralDuration, kCLMMaxMonolateral);
}

void TLMItem::Merge(const TLMItem& ALater) {
    // Expects ALater to start no earlier than this movement. The duration can grow but not shrink:
    // a movement from 100 to 103 s that takes in one ending at 106 s lasts 6 s, while one from 101
    // to 102 s leaves it at 3 s.
    const long double span = TimeSpan(FOnset, ALater.Offset());
    if (TimeBefore(FDuration, span))
        FDuration = span;
    FAssociatedArousal = FAssociatedArousal || ALater.FAssociatedArousal;
    FAssociatedRespEvent = FAssociatedRespEvent || ALater.FAssociatedRespEvent;
    // Takes the longest single movement, not the joined span, so a chain of short movements does
    // not fail the monolateral limit of IsCLM. In the part count below, a merge within one leg
    // adds nothing until the item has more than one part; from then on any merge adds one,
    // whichever leg it comes from.
    FLongestMonolateralDuration = std::max(FLongestMonolateralDuration, ALater.FLongestMonolateralDuration);
    // Two movements of one leg stay one monolateral movement.
    if (FLinkedSignal != ALater.FLinkedSignal || FLinkedSignal.empty() || ALater.FLinkedSignal.empty() ||
        FNumIndividualLMs > 1)
        ++FNumIndividualLMs;
}

// ---------------------------------------------------------------------------------------------------------
// TCustomLMAnalysisModule

TCustomLMAnalysisModule::TCustomLMAnalysisModule(TCustomEDFplusAnalysisModuleList* AOwner)
    : TCustomSleepModule(AOwner) {
    SetName("SleepLM");
    // Enough to select the movements themselves; DoCalculate widens the filter to the events they
    // are related to.
    SetRegExprFilterStr(TEDFplusLMAnnotations::Group().RegExpr() + "|" + kLMWithArousalExpression);
    auto histogram = std::make_unique<THistogram2DModule>(AOwner);
    histogram->SetDBDisplayedName("InterLMIntervalHistogram");
    histogram->SetDataPoints("");
    // This plain pointer is what the other methods use. Ownership lies with the module list if
    // there is one, otherwise with FOwnHistogramModule.
    FLMintervalHistogramReportModule = histogram.get();
    if (AOwner)
        AOwner->Add(std::move(histogram));
    else
        FOwnHistogramModule = std::move(histogram);
}

TCustomLMAnalysisModule::~TCustomLMAnalysisModule() {
    // The companion leaves the list with us.
    if (TCustomEDFplusAnalysisModuleList* owner = Owner(); owner && FLMintervalHistogramReportModule) {
        // The list may have dropped the companion before, in which case there is nothing left to
        // delete.
        const int32_t index = owner->IndexOf(FLMintervalHistogramReportModule);
        if (index >= 0)
            owner->Delete(index);
    }
}

THistogram2DModule* TCustomLMAnalysisModule::LMIntervalHistogramReportModule() const {
    // A self-owned companion lives as long as this module. One held by a list can be removed from
    // it independently, so membership is looked up at each call and callers must expect null.
    if (FOwnHistogramModule)
        return FLMintervalHistogramReportModule;
    const TCustomEDFplusAnalysisModuleList* owner = Owner();
    return owner && owner->IndexOf(FLMintervalHistogramReportModule) >= 0 ? FLMintervalHistogramReportModule
                                                                          : nullptr;
}

void TCustomLMAnalysisModule::ResetResults() {
    TCustomSleepModule::ResetResults();
    FMovements.clear();
    FNumNonStandardLinkedLMs = 0;
    FNumWithoutLegLMs = 0;
    for (TGroupCounts* counts : {&FNrLM,
                                 &FNrLMWithArrousal,
                                 &FNrLMWithRespEvent,
                                 &FLMDurationCount,
                                 &FLMIntervalCount,
                                 &FNrCLM,
                                 &FNrCLMa,
                                 &FNrCLMr,
                                 &FNrIsolatedLM,
                                 &FNrIsolatedLMWithArrousal,
                                 &FNrIsolatedLMWithRespEvent,
                                 &FIsolatedLMDurationCount,
                                 &FIsolatedLMIntervalCount,
                                 &FNrPLM,
                                 &FNrPLMWithArrousal,
                                 &FPLMDurationCount,
                                 &FPLMIntervalCount,
                                 &FNrPLMnr,
                                 &FNrPLMnr_a,
                                 &FPLMnrDurationCount,
                                 &FPLMnrIntervalCount})
        counts->fill(0);
    // NAN marks a rate that could not be computed, for example for a group with no recorded time,
    // and so keeps it apart from a true rate of 0.
    for (TGroupValues* rates :
         {&FNrLMperHour, &FNrLMWithArrousalPerHour, &FNrLMWithRespEventPerHour, &FNrCLMperHour,
          &FNrCLMaPerHour, &FNrCLMrPerHour, &FNrIsolatedLMperHour, &FNrIsolatedLMWithArrousalPerHour,
          &FNrPLMperHour, &FNrPLMWithArrousalPerHour, &FNrPLMnrperHour, &FNrPLMnr_aPerHour, &FPI, &FPInr})
        rates->fill(NAN);
    // These double as running sums while counting, so a start value other than 0 would shift the
    // means.
    for (TGroupValues* means :
         {&FLMMeanDuration, &FLMMeanInterval, &FIsolatedLMMeanDuration, &FIsolatedLMMeanInterval,
          &FPLMMeanDuration, &FPLMMeanInterval, &FPLMnrMeanDuration, &FPLMnrMeanInterval})
        means->fill(0);
    for (auto& bins : FIntervalHistogram)
        bins.fill(0);
    FMeanLogIMI.fill(0);
    FStdDevLogIMI.fill(0);
    if (THistogram2DModule* histogram = LMIntervalHistogramReportModule())
        histogram->SetDataPoints("");
    // FReset lets DoGetAnalysisResults write answers, and FExportPending allows one CSV row for
    // the calculation that follows.
    FReset = true;
    FExportPending = true;
}

bool TCustomLMAnalysisModule::DoCalculate() {
    if (!TCustomSleepModule::DoCalculate())
        return false;
    // Arousals and apneas have to pass the filter as well, or BuildMovements would find no events
    // to relate the movements to.
    SetRegExprFilterStr(TEDFplusLMAnnotations::Group().RegExpr() + "|" +
                        TEDFplusEEGArousalAnnotations::Group().RegExpr() + "|" +
                        TEDFplusApneaAnnotations::Group().RegExpr() + "|" + kLMWithArousalExpression);
    // A night without movements is a success: the values from ResetResults stand, with counts at 0
    // and hourly rates at NAN.
    if (!BuildMovements() || FMovements.empty())
        return true;
    try {
        // Comes first, as the grouping and the hourly rates below depend on the sleep bounds and
        // stage times set here.
        StageTimes();
        CountAll();
        CountIntervals();
        const TLMItemList plm = FindSequences(false);
        // Must be done before the second FindSequences, which clears the sequence flags on the
        // shared items that CountPLM reads.
        CountPLM(plm, FNrPLM, FNrPLMWithArrousal, FPLMMeanDuration, FPLMDurationCount, FPLMMeanInterval,
                 FPLMIntervalCount);
        FNrPLMperHour = PerHour(FNrPLM, false);
        FNrPLMWithArrousalPerHour = PerHour(FNrPLMWithArrousal, false);
        // Takes the first list, in which respiratory movements may be part of a sequence, so such
        // a movement is not counted as isolated.
        CountIsolated(plm);
        const TLMItemList plmnr = FindSequences(true);
        CountPLM(plmnr, FNrPLMnr, FNrPLMnr_a, FPLMnrMeanDuration, FPLMnrDurationCount, FPLMnrMeanInterval,
                 FPLMnrIntervalCount);
        FNrPLMnrperHour = PerHour(FNrPLMnr, false);
        FNrPLMnr_aPerHour = PerHour(FNrPLMnr_a, false);
        // Last, because it divides the sequence counts of both searches by the candidate counts
        // from CountAll.
        Periodicity();
        return true;
    } catch (const std::exception& e) {
        LogException(e, "DoCalculate");
        return false;
    }
}

// Goes through the annotations twice, first for the events and then for the movements. The tests
// on a movement run in the order period, length, leg, and the first that fails gives the reason it
// is left out with.
bool TCustomLMAnalysisModule::BuildMovements() {
    try {
        // Arousals and respiratory windows first: a movement may come before the event it goes with.
        std::vector<TSortedIntervals::TInterval> arousalList, respiratoryList;
        for (bool found = Iterator().SelectFirst(); found; found = Iterator().SelectNext()) {
            const TEDFPlusAnnotation& a = *Iterator().Selected();
            if (!WhollyInPeriod(a))
                continue;
            const std::string_view text = a.UnlinkedText();
            if (TEDFplusEEGArousalAnnotations::Group().Code(text) == acEEGArousal)
                arousalList.push_back({a.Onset(), a.TemporalEnd()});
            else if (OpensRespiratoryWindow(TEDFplusApneaAnnotations::Group().Code(text))) {
                const long double end = a.TemporalEnd();
                // An apnea that ends at 1000 s opens a window from 998 to 1010.25 s. Its onset
                // plays no part.
                respiratoryList.push_back({end - kRespBeforeEnd, end + kRespAfterEnd});
            }
        }
        const TSortedIntervals arousals(std::move(arousalList)), respiratory(std::move(respiratoryList));
        // The movements come in onset order: each search goes on from the last.
        TSortedIntervals::TSweep arousalSweep(arousals), respiratorySweep(respiratory);
        const TCustomHypnogramModule* hypnogram = Hypnogram();
        for (bool found = Iterator().SelectFirst(); found; found = Iterator().SelectNext()) {
            const TEDFPlusAnnotation& a = *Iterator().Selected();
            const std::string_view text = a.UnlinkedText();
            // An annotation that says so itself counts as a movement with arousal, whether or not
            // a separate arousal is scored nearby.
            const bool withArousal = IsLMWithArousal(text);
            if (TEDFplusLMAnnotations::Group().Code(text) != acLimbMovement && !withArousal)
                continue;
            // A movement that crosses a bound of the period is dropped whole, not cut to fit.
            if (!WhollyInPeriod(a)) {
                LeftOut(a, lrAcrossPeriodBound);
                continue;
            }
            if (TimeBefore(a.Duration(), kMinLMDuration)) {
                LeftOut(a, lrTooShort);
                continue;
            }
            std::string leg = GetLinkedSignalLabel(a.Annotation());
            // The full annotation is longer than its unlinked text exactly when something is
            // attached to it, here the signal it is linked to.
            const bool named = a.Annotation().size() != text.size();
            // The wlOneLeg setting applies just to movements that name no signal. One that names a
            // signal other than the two standard legs is still left out below.
            if (!named && FWithoutLeg == wlOneLeg) {
                leg = kLegNotScored;
                ++FNumWithoutLegLMs;
            } else if (!IsStandardLeg(leg)) {
                // Includes movements without a leg when the setting does not accept them; the
                // reason given to LeftOut tells the two cases apart.
                ++FNumNonStandardLinkedLMs;
                LeftOut(a, named ? lrLegLabel : lrWithoutLeg);
                continue;
            }
            Counted(a);
            const long double onset = a.Onset();
            const long double end = a.TemporalEnd();
            // A movement from 100 to 102 s is tested against arousals over 99.5 to 102.5 s.
            const bool arousal =
                withArousal || arousalSweep.Overlaps(onset - kArousalMargin, end + kArousalMargin);
            // No margin here, since the respiratory windows were already extended when they were
            // built.
            const bool resp = respiratorySweep.Overlaps(onset, end);
            // The stage at the onset decides for the whole movement, even if it runs on into
            // another stage.
            const int32_t stage = hypnogram ? StageAt(hypnogram, onset) : kStageUnscored;
            FMovements.push_back(std::make_shared<TLMItem>(onset, a.Duration(), stage, arousal, resp, leg));
        }
        // Joining follows the length test, so a movement under half a second is neither kept nor
        // able to bridge two others.
        MergeMovements();
        return true;
    } catch (const std::exception& e) {
        LogException(e, "BuildMovements");
        return false;
    }
}

void TCustomLMAnalysisModule::MergeMovements() {
    // One pass: a movement that starts within FTCombineMax of the end of the one before (grown by what it
    // has taken in) joins it.
    TLMItemList merged;
    merged.reserve(FMovements.size());
    for (const std::shared_ptr<TLMItem>& item : FMovements) {
        // With FTCombineMax at 0.5, a movement ending at 10 s takes in one that starts at 10.5 s.
        // If that one ends at 12 s, the next is measured from 12 s. Merging alters the item
        // already in the list, so its onset and sleep stage remain those of the first movement.
        if (!merged.empty() && TimeAtOrBefore(item->Onset(), merged.back()->Offset() + FTCombineMax))
            merged.back()->Merge(*item);
        else
            merged.push_back(item);
    }
    FMovements = std::move(merged);
}

void TCustomLMAnalysisModule::StageTimes() {
    const TCustomHypnogramModule* hypnogram = Hypnogram();
    if (hypnogram == nullptr) {
        // Without a hypnogram the sleep period is placed beyond any real onset, and the zero stage
        // times make PerHour leave those groups at NAN.
        FTSleepOnset = FTSleepEnd = std::numeric_limits<long double>::max();
        FTWake = FTTST = FTNREM = FTREM = 0;
        return;
    }
    FTSleepOnset = hypnogram->Tstart() + hypnogram->SOLAT();
    FTSleepEnd = FTSleepOnset + hypnogram->TSP();
    // TimeSpan runs from its first argument to its second, so this is time in bed minus sleep
    // time: 28800 s in bed with 25200 s asleep leave 3600 s awake.
    FTWake = TimeSpan(hypnogram->TST(), hypnogram->TIB());
    FTTST = hypnogram->TST();
    // A count of epochs times their length: 40 epochs of 30 s are 1200 s.
    FTREM = static_cast<long double>(hypnogram->CntStages()[kStageR]) * hypnogram->EpochDuration();
    // The rest of the sleep time after REM, so the line must follow the two that set FTTST and
    // FTREM.
    FTNREM = TimeSpan(FTREM, FTTST);
}

// A movement is counted in several groups at once. One in stage 2 between sleep onset and sleep
// end belongs to NREM, TST and TIB, so the group counts do not add up to the number of movements.
TCustomLMAnalysisModule::TGroups TCustomLMAnalysisModule::GroupsOf(const TLMItem& AItem) const {
    TGroups groups;
    const int32_t stage = AItem.SleepStage();
    // Stays negative for a stage that fits none of the three, and the movement is then counted
    // under TIB alone.
    int32_t own = -1;
    if (stage == kStageW)
        own = kGroupWake;
    else if (stage >= 1 && stage <= 4)
        own = kGroupNREM;
    else if (stage == kStageR)
        own = kGroupREM;
    if (own >= 0)
        groups.Add(own);
    // A sleep stage is not enough for TST; the onset must also lie within the sleep period.
    if ((own == kGroupNREM || own == kGroupREM) && TimeIn(AItem.Onset(), FTSleepOnset, FTSleepEnd))
        groups.Add(kGroupTST);
    groups.Add(kGroupTIB);
    return groups;
}

// Gives NAN for a group without time rather than dividing by zero; 30 movements in 7200 s give 15
// per hour. With AOnlyWithHypnogram set, a missing hypnogram blanks the TIB rate too, although its
// time is known.
TGroupValues TCustomLMAnalysisModule::PerHour(const TGroupCounts& ACounts, bool AOnlyWithHypnogram) const {
    TGroupValues rates;
    rates.fill(NAN);
    if (AOnlyWithHypnogram && Hypnogram() == nullptr)
        return rates;
    // Listed in the order of the group indexes, because the loop below pairs them with the counts
    // by position.
    const long double times[kLMGroups] = {FTWake, FTTST, FTNREM, FTREM, PeriodDuration()};
    for (size_t g = 0; g < kLMGroups; ++g)
        if (times[g] > 0)
            rates[g] = static_cast<double>(EventsPerHour(ACounts[g], times[g]));
    return rates;
}

void TCustomLMAnalysisModule::CountAll() {
    for (size_t k = 0; k < FMovements.size(); ++k) {
        const TLMItem& item = *FMovements[k];
        for (const int32_t g : GroupsOf(item)) {
            const auto i = static_cast<size_t>(g);
            ++FNrLM[i];
            if (item.IsWithArousal())
                ++FNrLMWithArrousal[i];
            if (item.IsWithRespEvent())
                ++FNrLMWithRespEvent[i];
            if (item.IsCLM()) {
                ++FNrCLM[i];
                if (item.IsWithArousal())
                    ++FNrCLMa[i];
                if (item.IsWithRespEvent())
                    ++FNrCLMr[i];
            }
            FLMMeanDuration[i] += static_cast<double>(item.Duration());
            ++FLMDurationCount[i];
            // The interval runs to the next movement of whatever kind and is credited to the
            // groups of the earlier one. The last movement has none, hence the separate interval
            // count.
            if (k + 1 < FMovements.size()) {
                FLMMeanInterval[i] += static_cast<double>(TimeSpan(item.Onset(), FMovements[k + 1]->Onset()));
                ++FLMIntervalCount[i];
            }
        }
    }
    // Up to here the means hold sums; dividing has to wait for the end of the loop.
    Divide(FLMMeanDuration, FLMDurationCount);
    Divide(FLMMeanInterval, FLMIntervalCount);
    FNrLMperHour = PerHour(FNrLM, true);
    FNrLMWithArrousalPerHour = PerHour(FNrLMWithArrousal, true);
    FNrLMWithRespEventPerHour = PerHour(FNrLMWithRespEvent, true);
    FNrCLMperHour = PerHour(FNrCLM, true);
    FNrCLMaPerHour = PerHour(FNrCLMa, true);
    FNrCLMrPerHour = PerHour(FNrCLMr, true);
}

void TCustomLMAnalysisModule::CountIntervals() {
    std::array<std::vector<long double>, kLMGroups> logs;
    for (size_t k = 1; k < FMovements.size(); ++k) {
        // Both neighbours must be candidates. A movement that is not one is not skipped over: it
        // breaks the chain, and no interval is taken across it.
        if (!FMovements[k - 1]->IsCLM() || !FMovements[k]->IsCLM())
            continue;
        const long double imi = TimeSpan(FMovements[k - 1]->Onset(), FMovements[k]->Onset());
        // Bins of two seconds, counted on the time grid: an interval of exactly 2 s is in the second bin.
        const int64_t bin = OnTimeGrid(imi) ? ToTicks(imi) / (2 * kTicksPerSecond) : -1;
        // Here the later movement decides the groups, whereas CountAll credits an interval to the
        // earlier one.
        for (const int32_t g : GroupsOf(*FMovements[k])) {
            const auto i = static_cast<size_t>(g);
            // Intervals past the last bin are dropped from the histogram, not gathered in it, yet
            // they still enter the logarithmic mean below.
            if (bin >= 0 && bin < kIMIBins)
                ++FIntervalHistogram[i][static_cast<size_t>(bin)];
            // Two movements with the same onset have no logarithm to add.
            if (imi > 0)
                logs[i].push_back(std::log(imi));
        }
    }
    for (size_t g = 0; g < kLMGroups; ++g) {
        const std::vector<long double>& values = logs[g];
        // Such a group keeps the 0 from ResetResults for both figures.
        if (values.empty())
            continue;
        long double sum = 0;
        for (const long double v : values)
            sum += v;
        const long double mean = sum / values.size();
        // The sample standard deviation (n - 1) of one value is not defined; a spread equal to the interval
        // itself, as it used to be given, would read as a factor of that many.
        long double spread = NAN;
        if (values.size() > 1) {
            long double squares = 0;
            for (const long double v : values)
                squares += (v - mean) * (v - mean);
            spread = std::sqrt(squares / static_cast<long double>(values.size() - 1));
        }
        // The exponential of the mean logarithm is the geometric mean in seconds: intervals of 10
        // and 40 s give 20 s, not 25.
        FMeanLogIMI[g] = std::exp(mean);
        // A factor, not a number of seconds: for intervals of 10 and 40 s it is about 2.67. A
        // single interval leaves the spread at NAN, which the exponential passes on.
        FStdDevLogIMI[g] = std::exp(spread);
    }
}

void TCustomLMAnalysisModule::SearchInterval(long double& AFrom, long double& ATo) const {
    switch (FPLMAnalysisInterval) {
    case aiTIB:
        AFrom = Tstart();
        ATo = Tend();
        return;
    case aiTSP:
        // Without a hypnogram StageTimes has put the sleep bounds out of reach, so the search
        // falls back to the whole period instead of finding nothing.
        if (Hypnogram()) {
            AFrom = FTSleepOnset;
            ATo = FTSleepEnd;
        } else {
            AFrom = Tstart();
            ATo = Tend();
        }
        return;
    }
    // Reached when the setting holds a value that is none of the enumerators.
    throw ERangeError("Invalid interval");
}

// Returns the members of the accepted sequences one after another in a single list, and marks the
// first and last of each on the items themselves. Those flags describe the latest search only,
// because the items are shared with FMovements and are cleared at the start.
TLMItemList TCustomLMAnalysisModule::FindSequences(bool AWithoutRespiratoryCLMs) const {
    TLMItemList search;
    for (const auto& item : FMovements) {
        item->SetSequenceFlags(false, false);
        // Taking out the respiratory candidates makes their neighbours adjacent, so a sequence may
        // continue across one if the longer interval still fits. A movement that is no candidate
        // stays in and goes on breaking sequences.
        if (!(AWithoutRespiratoryCLMs && item->IsCLM() && item->IsWithRespEvent()))
            search.push_back(item);
    }
    long double from = 0, to = 0;
    SearchInterval(from, to);
    auto inside = [&](const TLMItem& AItem) { return TimeIn(AItem.Onset(), from, to); };

    TLMItemList plm;
    auto keep = [&](size_t AFirst, size_t ALast) {
        // Both ends are included, so 4 to 7 is a run of four. A negative minimum is raised to 0
        // before the cast, which would otherwise turn it into a huge number and reject every run.
        if (ALast - AFirst + 1 < static_cast<size_t>(std::max(FSeqMinNrLM, 0)))
            return;
        for (size_t k = AFirst; k <= ALast; ++k)
            plm.push_back(search[k]);
        // Two calls because a call sets both flags; comparing the positions keeps the second from
        // wiping the first if both ends are the same item.
        search[AFirst]->SetSequenceFlags(true, AFirst == ALast);
        search[ALast]->SetSequenceFlags(AFirst == ALast, true);
    };
    // Index of the first movement of the open run, or -1 when there is none.
    std::ptrdiff_t runStart = -1;
    // Written with k + 1 so that an empty list does not wrap around, as size() - 1 would.
    for (size_t k = 0; k + 1 < search.size(); ++k) {
        const TLMItem& a = *search[k];
        const TLMItem& b = *search[k + 1];
        // No run can be open at this point: the pair before had this movement as its second,
        // failed the link test and closed the run.
        if (!inside(a))
            continue;
        const long double gap = TimeSpan(a.Onset(), b.Onset());
        // Both movements must be candidates inside the search interval, with a fitting distance
        // between onsets. With limits of 5 and 90 s, onsets at 10, 30, 50 and 200 s link twice;
        // the gap of 150 s then ends a run of three.
        const bool link = inside(b) && TimeIn(gap, FSeqTmin, FSeqTmax) && a.IsCLM() && b.IsCLM();
        if (link) {
            if (runStart < 0)
                runStart = static_cast<std::ptrdiff_t>(k);
        } else if (runStart >= 0) {
            keep(static_cast<size_t>(runStart), k);
            runStart = -1;
        }
    }
    // A run that reaches the end of the list meets no failing pair, so it is closed here.
    if (runStart >= 0)
        keep(static_cast<size_t>(runStart), search.size() - 1);
    return plm;
}

// Adds to what the arguments already hold, so they must be zero on entry. The sequence flags must
// still be those of the search that produced APLM.
void TCustomLMAnalysisModule::CountPLM(const TLMItemList& APLM, TGroupCounts& ACount,
                                       TGroupCounts& AWithArousal, TGroupValues& AMeanDuration,
                                       TGroupCounts& ADurationCount, TGroupValues& AMeanInterval,
                                       TGroupCounts& AIntervalCount) {
    for (size_t k = 0; k < APLM.size(); ++k) {
        const TLMItem& item = *APLM[k];
        for (const int32_t g : GroupsOf(item)) {
            const auto i = static_cast<size_t>(g);
            ++ACount[i];
            if (item.IsWithArousal())
                ++AWithArousal[i];
            AMeanDuration[i] += static_cast<double>(item.Duration());
            ++ADurationCount[i];
            // The list joins separate sequences end to end, and the flag keeps the pause between
            // two of them out of the mean. A sequence of five thus adds four intervals.
            if (k + 1 < APLM.size() && !item.IsPLMSequenceLast()) {
                AMeanInterval[i] += static_cast<double>(TimeSpan(item.Onset(), APLM[k + 1]->Onset()));
                ++AIntervalCount[i];
            }
        }
    }
    Divide(AMeanDuration, ADurationCount);
    Divide(AMeanInterval, AIntervalCount);
}

void TCustomLMAnalysisModule::CountIsolated(const TLMItemList& APLM) {
    long double from = 0, to = 0;
    SearchInterval(from, to);
    // Membership goes by address, which works because FindSequences hands back the same items that
    // FMovements holds.
    const std::unordered_set<const TLMItem*> periodic = [&] {
        std::unordered_set<const TLMItem*> items;
        for (const auto& item : APLM)
            items.insert(item.get());
        return items;
    }();
    for (size_t k = 0; k < FMovements.size(); ++k) {
        const TLMItem& item = *FMovements[k];
        // Isolated means a candidate within the interval searched for sequences that ended up in
        // none, including members of runs that were too short.
        if (!item.IsCLM() || !TimeIn(item.Onset(), from, to) || periodic.contains(&item))
            continue;
        for (const int32_t g : GroupsOf(item)) {
            const auto i = static_cast<size_t>(g);
            ++FNrIsolatedLM[i];
            if (item.IsWithArousal())
                ++FNrIsolatedLMWithArrousal[i];
            if (item.IsWithRespEvent())
                ++FNrIsolatedLMWithRespEvent[i];
            FIsolatedLMMeanDuration[i] += static_cast<double>(item.Duration());
            ++FIsolatedLMDurationCount[i];
            // Measured to the next movement of whatever kind, as in CountAll, not to the next
            // isolated one.
            if (k + 1 < FMovements.size()) {
                FIsolatedLMMeanInterval[i] +=
                    static_cast<double>(TimeSpan(item.Onset(), FMovements[k + 1]->Onset()));
                ++FIsolatedLMIntervalCount[i];
            }
        }
    }
    Divide(FIsolatedLMMeanDuration, FIsolatedLMDurationCount);
    Divide(FIsolatedLMMeanInterval, FIsolatedLMIntervalCount);
    FNrIsolatedLMperHour = PerHour(FNrIsolatedLM, true);
    FNrIsolatedLMWithArrousalPerHour = PerHour(FNrIsolatedLMWithArrousal, true);
}

// 40 periodic movements among 80 candidates give an index of 0.5. A group without candidates keeps
// NAN.
void TCustomLMAnalysisModule::Periodicity() {
    for (size_t g = 0; g < kLMGroups; ++g) {
        if (FNrCLM[g] > 0)
            FPI[g] = static_cast<double>(FNrPLM[g]) / FNrCLM[g];
        // The second search left out respiratory candidates, so they are taken off the divisor
        // too: with 80 candidates, 20 of them respiratory, it is 60.
        const int32_t withoutResp = FNrCLM[g] - FNrCLMr[g];
        if (withoutResp > 0)
            FPInr[g] = static_cast<double>(FNrPLMnr[g]) / withoutResp;
    }
}

bool TCustomLMAnalysisModule::DoGetParameterDescriptions(TStringList& AList) {
    if (!TCustomSleepModule::DoGetParameterDescriptions(AList))
        return false;
    AList.SetValues(
        "CLM", Format("Monolateral LMs <= %d seconds or bilateral LMs with less than %d monolateral CLMs "
                      "and duration <= %d seconds",
                      {10, 4, 15}));
    // Filled from the settings in force at the time of the call, so the text follows a changed
    // minimum or interval.
    AList.SetValues("PLM", Format("Sequence of at least %d CLMs, onset-onset interval %g-%g seconds",
                                  {FSeqMinNrLM, FSeqTmin, FSeqTmax}));
    AList.SetValues("PI", "Periodicity Index = #PLMs / #CLMs");
    AList.SetValues("PLMS index", "Periodic limb movements during sleep per hour of sleep");
    AList.SetValues("IMI", "Inter-Movement Interval: onset-onset time between consecutive CLMs");
    AList.SetValues(
        "IMI histogram",
        Format("Consecutive CLMs onset-onset interval (%g-%gs), bin width %ds, counted during %s",
               {FIntervalRangeMin, FIntervalRangeMax, 2, LMGroupName(FExportHistogramSleepStageGroup)}));
    return true;
}

std::string TCustomLMAnalysisModule::IntervalHistogramDataPoints() const {
    const auto& bins = FIntervalHistogram[static_cast<size_t>(FExportHistogramSleepStageGroup)];
    // Draws the bins as steps with two points each: bin 3 with a count of 7 becomes [6,7][7,7].
    // The first bin has just its point at 1.
    std::string text = "[";
    for (int32_t i = 0; i < kIMIBins; ++i) {
        const int32_t count = bins[static_cast<size_t>(i)];
        if (i > 0)
            text += Format("[%d,%d]", {2 * i, count});
        text += Format("[%d,%d]", {2 * i + 1, count});
    }
    return text + "]";
}

bool TCustomLMAnalysisModule::DoGetAnalysisResults() {
    if (!TCustomSleepModule::DoGetAnalysisResults())
        return false;
    // Answers are written after a reset, or when the caller merely lists which answers exist.
    if (!FReset && !ListingAnswers())
        return false;
    TXMLNode category = FindOrAddCategory("PSG_LimbMovements");
    if (category == nullptr)
        return false;

    // Each family: TIB, then Wake, TST, NREM and REM.
    constexpr size_t kOrder[kLMGroups] = {kGroupTIB, kGroupWake, kGroupTST, kGroupNREM, kGroupREM};
    // Paired by position with kOrder, so the two arrays must be changed together; the TIB figure
    // is the one that carries no suffix.
    constexpr const char* kSuffix[kLMGroups] = {"", "_Wake", "_TST", "_NREM", "_REM"};
    auto counts = [&](const char* AStem, const TGroupCounts& AValues) {
        for (size_t n = 0; n < kLMGroups; ++n)
            SetAnswerInteger(category, AStem + std::string(kSuffix[n]), AValues[kOrder[n]]);
    };
    // The array type is left open, so that the logarithmic figures can go through the same path as
    // the other means and rates.
    auto floats = [&](const char* AStem, const auto& AValues) {
        for (size_t n = 0; n < kLMGroups; ++n)
            SetAnswerFloat(category, AStem + std::string(kSuffix[n]),
                           static_cast<long double>(AValues[kOrder[n]]));
    };
    counts("20161228_PSGLM_LM_Count", FNrLM);
    floats("20161228_PSGLM_LM_PerHour", FNrLMperHour);
    // The odd spelling is part of the answer id, under which the figure is stored and looked up;
    // correcting it would make a different variable.
    counts("20161228_PSGLM_LMarrousal_Count", FNrLMWithArrousal);
    floats("20161228_PSGLM_LMarrousal_PerHour", FNrLMWithArrousalPerHour);
    floats("20161228_PSGLM_LMRespEvent_PerHour", FNrLMWithRespEventPerHour);
    floats("20161228_PSGLM_LM_MeanDuration", FLMMeanDuration);
    floats("20161228_PSGLM_LM_MeanInterval", FLMMeanInterval);
    counts("20161228_PSGLM_CLM_Count", FNrCLM);
    floats("20161228_PSGLM_CLM_PerHour", FNrCLMperHour);
    floats("20161228_PSGLM_CLMa_PerHour", FNrCLMaPerHour);
    floats("20161228_PSGLM_CLMr_PerHour", FNrCLMrPerHour);
    floats("20161228_PSGLM_IMI_LogAvg", FMeanLogIMI);
    floats("20161228_PSGLM_IMI_LogStd", FStdDevLogIMI);
    counts("20161228_PSGLM_PLM_Count", FNrPLM);
    counts("20161228_PSGLM_PLMnr_Count", FNrPLMnr);
    floats("20161228_PSGLM_PLM_PerHour", FNrPLMperHour);
    floats("20161228_PSGLM_PLMnr_PerHour", FNrPLMnrperHour);
    counts("20161228_PSGLM_PLMarrousal_Count", FNrPLMWithArrousal);
    counts("20161228_PSGLM_PLMnr_a_Count", FNrPLMnr_a);
    floats("20161228_PSGLM_PLMarrousal_PerHour", FNrPLMWithArrousalPerHour);
    floats("20161228_PSGLM_PLMnr_a_PerHour", FNrPLMnr_aPerHour);
    floats("20161228_PSGLM_PLM_MeanDuration", FPLMMeanDuration);
    floats("20161228_PSGLM_PLMnr_MeanDuration", FPLMnrMeanDuration);
    floats("20161228_PSGLM_PLM_MeanInterval", FPLMMeanInterval);
    floats("20161228_PSGLM_PLMnr_MeanInterval", FPLMnrMeanInterval);
    SetAnswerInteger(category, "20161228_PSGLM_LM_NonStandardLinked_Count", FNumNonStandardLinkedLMs);
    // Ours: the movements that named no leg and were taken as one leg's.
    SetAnswerInteger(category, "20270104_PSGLM_LM_WithoutLeg_Count", FNumWithoutLegLMs);
    counts("20161228_PSGLM_ILM_Count", FNrIsolatedLM);
    floats("20161228_PSGLM_ILM_PerHour", FNrIsolatedLMperHour);
    counts("20161228_PSGLM_ILMarr_Count", FNrIsolatedLMWithArrousal);
    floats("20161228_PSGLM_ILMarr_PerHour", FNrIsolatedLMWithArrousalPerHour);
    floats("20161228_PSGLM_ILM_MeanDuration", FIsolatedLMMeanDuration);
    floats("20161228_PSGLM_ILM_MeanInterval", FIsolatedLMMeanInterval);
    floats("20161228_PSGLM_PeriodicityIndex", FPI);
    floats("20161228_PSGLM_PInr", FPInr);
    // Merely listing the answers must not touch the histogram or the export file.
    return ListingAnswers() || ExportHistogram();
}

// Needs the export info to be set, which ExportHistogram checks beforehand. The columns must stay
// in step with the header built in AppendHistogramRow.
std::string TCustomLMAnalysisModule::CSVRow() const {
    const TLMAnalysisLMIntervalHistogramExportInfo& info = *FLMIntervalHistogramExportInfo;
    std::string row = Format(
        "%s;%s;%s;%s;%s", {CSVField(info.PatientId), DateText(info.PatientBirthDate, false),
                           CSVField(info.PatientName, TCsvQuoting::Always),
                           CSVField(info.PatientGender ? std::string(1, info.PatientGender) : std::string()),
                           DateText(info.RecordingStart, true)});
    // One column per bin, for the same sleep group that the histogram shows.
    for (const int32_t count : FIntervalHistogram[static_cast<size_t>(FExportHistogramSleepStageGroup)])
        row += Format(";%d", {count});
    return row + "\r\n";
}

bool TCustomLMAnalysisModule::ExportHistogram() {
    try {
        // The companion gets its points whether or not a file export is configured.
        if (THistogram2DModule* histogram = LMIntervalHistogramReportModule())
            histogram->SetDataPoints(IntervalHistogramDataPoints());
    } catch (const std::exception& e) {
        LogException(e, "ExportHistogram");
        return false;
    }
    if (!FLMIntervalHistogramExportInfo || FLMIntervalHistogramExportInfo->Filename.empty() ||
        !FExportPending)
        return true;
    // One row per calculation, however often its results are written; a failed export is logged and does not
    // fail the analysis.
    FExportPending = false;
    AppendHistogramRow();
    return true;
}

bool TCustomLMAnalysisModule::AppendHistogramRow() {

    const std::string& fileName = FLMIntervalHistogramExportInfo->Filename;
    std::string header = "Id;BirthDate;Name;Gender;RecordingStart;Interval05_2";
    // Runs from 2 to 98 and adds 49 names, which with the first one makes 50 interval columns.
    // CSVRow writes kIMIBins of them, so a change to the number of bins has to be made here as
    // well.
    for (int32_t from = 2; from < 100; from += 2)
        header += Format(";Interval%d_%d", {from, from + 2});
    header += "\r\n";
    const std::string row = CSVRow();

    std::mt19937 random(std::random_device{}());
    for (int32_t attempt = 1; attempt <= kExportAttempts; ++attempt) {
        // Appending only: an existing file is never rewritten; a new one starts with the header.
        bool created = false;
        // Tried without O_CREAT first, so that an existing file can be told from one made here.
        int handle = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (handle < 0 && errno == ENOENT) {
            // O_EXCL lets just one program create the file. If another was quicker, the call fails
            // with EEXIST and the file is opened as an existing one.
            handle = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            created = handle >= 0;
            if (handle < 0 && errno == EEXIST)
                handle = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        }
        if (handle < 0) {
            ApplicationLog().LogError(Format("%s.AppendHistogramRow: Unable to append to \"%s\": %s",
                                             {ClassName(), fileName, std::strerror(errno)}),
                                      kLogLevelError);
            return false;
        }
        // The lock does not block, so a file held by another program cannot stall the analysis
        // beyond the limited number of attempts.
        if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
            // Another program is writing it: wait a little and try again.
            ::close(handle);
            // The pause is random, from 0 to one less than the setting in milliseconds, so that
            // programs waiting for the same file do not retry in step. After the last attempt
            // there is nothing to wait for.
            if (attempt < kExportAttempts && FExportRetryPauseMS > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(
                    std::uniform_int_distribution<int32_t>(0, FExportRetryPauseMS - 1)(random)));
            continue;
        }
        // Header and row go out in a single write while the lock is held, so another program that
        // takes the lock cannot put its row between them.
        const std::string text = (created ? header : std::string()) + row;
        // A write that stores fewer bytes than asked, as on a full disk, counts as failed too.
        const bool written = ::write(handle, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        // Saved at once, because close may overwrite errno before the message is built. Closing
        // also releases the lock.
        const int error = errno;
        ::close(handle);
        if (!written)
            ApplicationLog().LogError(Format("%s.AppendHistogramRow: Unable to append to \"%s\": %s",
                                             {ClassName(), fileName, std::strerror(error)}),
                                      kLogLevelError);
        // Once the lock was obtained the outcome is final. A failed write is not tried again,
        // since part of the row may already be in the file.
        return written;
    }
    // Reached when the file was locked at each attempt.
    ApplicationLog().LogError(Format("%s.AppendHistogramRow: \"%s\" is in use", {ClassName(), fileName}),
                              kLogLevelError);
    return false;
}

} // namespace hypnova
