/*
 * Counts the scored oxygen desaturations that lie wholly in the report period and turns them into
 * duration statistics and hourly indices. One pass over the filtered annotations fills the counts
 * and FEvents. The indices follow from these, over the period, the hypnogram's TSP and TST, the
 * span from first to last onset, and the apnea module's monitoring time. A last step writes the
 * figures as answers.
 */
#include "analysis/sleep/EDFplusDesaturationAnalysis.h"

#include <algorithm>
#include <cmath>

#include "analysis/sleep/EDFplusApneasAnalysis.h"
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "edf/TimeGrid.h"

namespace hypnova {

TSleepDesaturationsModule::TSleepDesaturationsModule(TCustomEDFplusAnalysisModuleList* AOwner)
    : TCustomSleepModule(AOwner) {
    SetName("SleepDesaturations");
    SetRegExprFilterStr(TEDFplusDesaturationAnnotations::Group().RegExpr());
}

void TSleepDesaturationsModule::ResetResults() {
    // The indices go back to NaN, so one whose reference is absent reads as no value and not as
    // zero events per hour.
    TCustomSleepModule::ResetResults();
    FDIreport = FDIscore = FDItsp = FDItst = FODIMonitoring = NAN;
    FNrDesaturationEvents = FNrDesaturationEventsTSP = FNrDesaturationEventsTST = 0;
    FTfirst = FTlast = NAN;
    FTmax = FTmin = FTtotal = 0;
    FTmean = NAN;
    FEvents.clear();
}

bool TSleepDesaturationsModule::DoCalculate() {
    if (!TCustomSleepModule::DoCalculate())
        return false;
    // No annotation at all is still a success: the counts stay at zero and the indices at NaN.
    if (!Iterator().SelectFirst())
        return true;
    const TCustomHypnogramModule* hypnogram = Hypnogram();
    do {
        const TEDFPlusAnnotation& annotation = *Iterator().Selected();
        const long double onset = annotation.Onset();
        const long double duration = annotation.Duration();
        // An annotation left out here skips everything below, so no count, statistic or entry of
        // FEvents includes it.
        if (!WhollyInPeriod(annotation)) {
            LeftOut(annotation, lrAcrossPeriodBound);
            continue;
        }
        Counted(annotation);
        ++FNrDesaturationEvents;
        if (InSleepPeriod(hypnogram, onset))
            ++FNrDesaturationEventsTSP;
        FTtotal += duration;
        // Zero stands for no minimum yet. Durations of 20, 35 and 15 s end as minimum 15, maximum
        // 35, total 70 and mean 23.3.
        if (FTmin == 0 || duration < FTmin)
            FTmin = duration;
        if (duration >= FTmax)
            FTmax = duration;
        if (std::isnan(FTfirst))
            FTfirst = onset;
        FTlast = onset;
        // The stage at the onset alone decides: an event that begins in sleep and ends awake
        // counts as sleep.
        const int32_t stage = StageAt(hypnogram, onset);
        const bool inTST = stage != kStageW && stage != kStageUnscored && stage != kStageOutside;
        if (inTST)
            ++FNrDesaturationEventsTST;
        FEvents.push_back({onset, duration, inTST});
    } while (Iterator().SelectNext());

    // All annotations may have been left out; the mean then keeps its NaN instead of dividing by
    // zero.
    if (FNrDesaturationEvents > 0)
        FTmean = FTtotal / FNrDesaturationEvents;
    FDIreport = EventsPerHour(FNrDesaturationEvents, PeriodDuration());
    if (hypnogram) {
        FDItsp = EventsPerHour(FNrDesaturationEventsTSP, hypnogram->TSP());
        FDItst = EventsPerHour(FNrDesaturationEventsTST, hypnogram->TST());
    }
    FDIscore = EventsPerHour(FNrDesaturationEvents, TimeSpan(FTfirst, FTlast));
    // Events and hours must drop the same spans, so both come from the apnea module. Only the
    // onset is tested: an event that starts before a gap and runs into it still counts. Without
    // that module the index stays NaN.
    if (const auto* apneas = Sibling<TSleepApneasModule>()) {
        const auto monitored =
            std::count_if(FEvents.begin(), FEvents.end(), [&](const TScoredDesaturation& AEvent) {
                return !apneas->InMonitoringGap(AEvent.Onset);
            });
        FODIMonitoring = EventsPerHour(static_cast<int32_t>(monitored), apneas->MonitoringTime());
    }
    return true;
}

bool TSleepDesaturationsModule::DoGetParameterDescriptions(TStringList& AList) {
    TCustomSleepModule::DoGetParameterDescriptions(AList);
    AList.SetValues("ODI", "Oxygen desaturation index: scored desaturations per hour of sleep");
    return true;
}

bool TSleepDesaturationsModule::DoGetAnalysisResults() {
    if (!TCustomSleepModule::DoGetAnalysisResults())
        return false;
    TXMLNode category = FindOrAddCategory("PSG_Respiratory");
    if (category == nullptr)
        return false;
    SetAnswerInteger(category, "20140214_PSGResp_DesatCount", FNrDesaturationEvents);
    SetAnswerFloat(category, "20140214_PSGResp_DesatTotalDuration", FTtotal);
    SetAnswerFloat(category, "20140214_PSGResp_DesatMinDuration", FTmin);
    SetAnswerFloat(category, "20140214_PSGResp_DesatMaxDuration", FTmax);
    SetAnswerFloat(category, "20140214_PSGResp_DesatMeanDuration", FTmean);
    SetAnswerFloat(category, "20140214_PSGResp_DIreport", FDIreport);
    SetAnswerFloat(category, "20140214_PSGResp_DItsp", FDItsp);
    SetAnswerFloat(category, "20140214_PSGResp_DItst", FDItst);
    SetAnswerFloat(category, "20140214_PSGResp_DIscore", FDIscore);
    // Ours: the count the index over sleep divides.
    SetAnswerInteger(category, "20261216_PSGResp_DesatCount_tst", FNrDesaturationEventsTST);
    SetAnswerFloat(category, "20261216_PSGResp_ODIMonitoring", FODIMonitoring);
    return true;
}

} // namespace hypnova
