/*
 * Counts the EEG arousals of the analysis period and turns the counts into hourly indices.
 * DoCalculate first gathers time windows around limb movements and respiratory events, then walks
 * the arousals once and puts each into one of four classes by the windows it meets. The counts are
 * last divided by the period, by the span of the arousals and, when a hypnogram module is present,
 * by its sleep times. DoGetAnalysisResults copies the stored figures into the answers.
 */
#include "analysis/sleep/EDFplusEEGArousalsAnalysis.h"

#include <cmath>

#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "edf/EDF.h"
#include "edf/EDFplus.h"
#include "edf/TemporalEvents.h"
#include "edf/TimeGrid.h"

namespace hypnova {

namespace {

// Windows around the events an arousal may go with, in seconds.
constexpr long double kLMWindowMargin = 0.5L;
constexpr long double kAHWindowMargin = 5.0L;

} // namespace

TEEGArousalsModule::TEEGArousalsModule(TCustomEDFplusAnalysisModuleList* AOwner)
    : TCustomSleepModule(AOwner) {
    SetName("EEGArousals");
    // The filter also passes limb movements scored with an arousal. Such an annotation counts as
    // an arousal and also opens a movement window around itself in DoCalculate, so it ends up in a
    // class with a movement.
    SetRegExprFilterStr(TEDFplusEEGArousalAnnotations::Group().RegExpr() + "|" + kLMWithArousalExpression);
}

void TEEGArousalsModule::ResetResults() {
    TCustomSleepModule::ResetResults();
    // NaN marks an index that was not calculated, as distinct from a true rate of 0 per hour.
    FArIreport = FArIscore = FArItsp = FArItst = NAN;
    FArIEEGArousalsLMtst = FArIEEGArousalsAHtst = FArIEEGArousalsAHLMtst = FArIEEGArousalsIsolatedtst = NAN;
    FCntEEGArousals = FCntEEGArousalsLM = FCntEEGArousalsAH = FCntEEGArousalsAHLM = FCntEEGArousalsIsolated =
        0;
    FTfirst = FTlast = NAN;
}

bool TEEGArousalsModule::DoCalculate() {
    if (!TCustomSleepModule::DoCalculate())
        return false;
    // A separate iterator gathers the windows, which leaves the module's own one for the arousals
    // below.
    TEDFplusAnnotationListIterator walk =
        PeriodIterator(TEDFplusLMAnnotations::Group().RegExpr() + "|" + kLMWithArousalExpression);
    // A movement from 50 to 52 s gives the window 49.5 to 52.5 s.
    std::vector<TSortedIntervals::TInterval> lmWindows;
    for (bool found = walk.SelectFirst(); found; found = walk.SelectNext()) {
        const TEDFPlusAnnotation& a = *walk.Selected();
        const std::string_view text = a.UnlinkedText();
        if ((TEDFplusLMAnnotations::Group().SameKind(text) || IsLMWithArousal(text)) && WhollyInPeriod(a))
            lmWindows.push_back({a.Onset() - kLMWindowMargin, a.TemporalEnd() + kLMWindowMargin});
    }
    std::vector<TSortedIntervals::TInterval> ahWindows;
    walk.SetRegExprFilterStr(TEDFplusApneaAnnotations::Group().RegExpr());
    for (bool found = walk.SelectFirst(); found; found = walk.SelectNext()) {
        const TEDFPlusAnnotation& a = *walk.Selected();
        if (OpensRespiratoryWindow(TEDFplusApneaAnnotations::Group().Code(a.UnlinkedText())) &&
            WhollyInPeriod(a)) {
            // The window lies around the end of the event, whatever its length: an apnea from 80
            // to 100 s gives 95 to 105 s.
            const long double end = a.TemporalEnd();
            ahWindows.push_back({end - kAHWindowMargin, end + kAHWindowMargin});
        }
    }
    const TSortedIntervals lm(std::move(lmWindows)), ah(std::move(ahWindows));
    // The arousals come in onset order: each search goes on from the last.
    TSortedIntervals::TSweep lmSweep(lm), ahSweep(ah);

    // A period without arousals is a valid result: the counts stay 0 and no index is calculated.
    if (!Iterator().SelectFirst())
        return true;
    do {
        const TEDFPlusAnnotation& a = *Iterator().Selected();
        if (!WhollyInPeriod(a)) {
            LeftOut(a, lrAcrossPeriodBound);
            continue;
        }
        Counted(a);
        ++FCntEEGArousals;
        // A movement is matched against the whole arousal, a respiratory event against the
        // arousal's onset alone. With the window 95 to 105 s, an arousal starting at 103 s goes
        // with the apnea, while one from 94 to 97 s does not.
        const bool withLM = lmSweep.Overlaps(a.Onset(), a.TemporalEnd());
        const bool withAH = ahSweep.Overlaps(a.Onset(), a.Onset());
        // The case of both comes first, so each arousal raises exactly one class and the four
        // classes add up to the total.
        if (withLM && withAH)
            ++FCntEEGArousalsAHLM;
        else if (withLM)
            ++FCntEEGArousalsLM;
        else if (withAH)
            ++FCntEEGArousalsAH;
        else
            ++FCntEEGArousalsIsolated;
        // Both times are onsets, so the scored span runs from the first arousal's start to the
        // last one's start.
        if (std::isnan(FTfirst))
            FTfirst = a.Onset();
        FTlast = a.Onset();
    } while (Iterator().SelectNext());

    FArIreport = EventsPerHour(FCntEEGArousals, PeriodDuration());
    FArIscore = EventsPerHour(FCntEEGArousals, TimeSpan(FTfirst, FTlast));
    // Without a hypnogram the indices per hour of sleep keep the NaN of ResetResults.
    if (const TCustomHypnogramModule* hypnogram = Hypnogram()) {
        const long double tst = hypnogram->TST();
        FArItsp = EventsPerHour(FCntEEGArousals, hypnogram->TSP());
        FArItst = EventsPerHour(FCntEEGArousals, tst);
        FArIEEGArousalsLMtst = EventsPerHour(FCntEEGArousalsLM, tst);
        FArIEEGArousalsAHtst = EventsPerHour(FCntEEGArousalsAH, tst);
        FArIEEGArousalsAHLMtst = EventsPerHour(FCntEEGArousalsAHLM, tst);
        FArIEEGArousalsIsolatedtst = EventsPerHour(FCntEEGArousalsIsolated, tst);
    }
    return true;
}

bool TEEGArousalsModule::DoGetParameterDescriptions(TStringList& AList) {
    TCustomSleepModule::DoGetParameterDescriptions(AList);
    AList.SetValues("Arousal index", "EEG arousals per hour of sleep");
    return true;
}

bool TEEGArousalsModule::DoGetAnalysisResults() {
    if (!TCustomSleepModule::DoGetAnalysisResults())
        return false;
    TXMLNode category = FindOrAddCategory("PSG_EEGArousals");
    if (category == nullptr)
        return false;
    SetAnswerInteger(category, "20140214_PSG_EEGArousals_Count", FCntEEGArousals);
    SetAnswerInteger(category, "20150925_PSG_EEGArousalsLM_Count", FCntEEGArousalsLM);
    SetAnswerInteger(category, "20150925_PSG_EEGArousalsAH_Count", FCntEEGArousalsAH);
    SetAnswerInteger(category, "20150925_PSG_EEGArousalsAHLM_Count", FCntEEGArousalsAHLM);
    SetAnswerInteger(category, "20150925_PSG_EEGArousalsIsol_Count", FCntEEGArousalsIsolated);
    // Of the indices, only those per hour of TST become answers.
    SetAnswerFloat(category, "20140214_PSG_EEGArousals_ArItst", FArItst);
    SetAnswerFloat(category, "20150925_PSG_EEGArousals_LM_ArItst", FArIEEGArousalsLMtst);
    SetAnswerFloat(category, "20150925_PSG_EEGArousals_AH_ArItst", FArIEEGArousalsAHtst);
    SetAnswerFloat(category, "20150925_PSG_EEGArousals_AHLM_ArItst", FArIEEGArousalsAHLMtst);
    SetAnswerFloat(category, "20150925_PSG_EEGArousals_Isol_ArItst", FArIEEGArousalsIsolatedtst);
    return true;
}

} // namespace hypnova
