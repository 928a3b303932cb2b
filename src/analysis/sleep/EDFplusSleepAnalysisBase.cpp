/*
 * Gives the sleep modules their shared helpers and runs a report's modules over one interval. The
 * run finds the hypnogram module, links the other sleep modules to it, calculates it first and
 * then the rest in list order. The helpers accept a null hypnogram or one without epochs and
 * answer with a fallback instead of failing.
 */
#include "analysis/sleep/EDFplusSleepAnalysisBase.h"

#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "applog/ApplicationLog.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "edf/TimeGrid.h"

#include <cmath>

namespace hypnova {

TCustomSleepModule::TCustomSleepModule(TCustomEDFplusAnalysisModuleList* AOwner)
    : TCustomEDFplusAnalysisModule(AOwner) {
    SetName("SleepAnalysisBase");
}

bool IsLMWithArousal(std::string_view AText) {
    return SameText(AText, kLMWithArousal);
}

// NaN marks a rate without a duration, so it can't be mistaken for zero events. 30 events in 27000
// s give 108000 / 27000 = 4 per hour.
long double EventsPerHour(int32_t ACount, long double ASeconds) {
    // Multiplied first: whole hours give whole indices, not a rounding away from them.
    return ASeconds > 0 ? ACount * 3600.0L / ASeconds : static_cast<long double>(NAN);
}

namespace {

bool HasSequence(const TCustomHypnogramModule* AHypnogram) {
    return AHypnogram && !AHypnogram->EpochSequence().empty() && AHypnogram->EpochDuration() > 0;
}

} // namespace

bool InSleepPeriod(const TCustomHypnogramModule* AHypnogram, long double AOnset) {
    if (!HasSequence(AHypnogram) || AHypnogram->FirstSleepEpoch() < 0)
        return false;
    // The sleep start is an offset from the first epoch. An onset exactly on it counts, and there
    // is no upper limit, so onsets after the last sleep epoch also pass.
    return TimeAtOrBefore(AHypnogram->FirstEpochStart() + AHypnogram->TFirstEpochSleepStart(), AOnset);
}

int32_t StageAt(const TCustomHypnogramModule* AHypnogram, long double AOnset) {
    return HasSequence(AHypnogram) ? AHypnogram->OnsetToSleepStageIdx(AOnset) : kStageOutside;
}

bool TEDFplusSleepAnalysisXMLReportGenerator::DoAnalysis(int32_t AIntervalNr, long double ATstart,
                                                         long double ATend) {
    try {
        TCustomEDFplusAnalysisModuleList& modules = ModuleList();
        TCustomHypnogramModule* hypnogram = nullptr;
        for (int32_t m = 0; m < modules.Count() && hypnogram == nullptr; ++m)
            hypnogram = dynamic_cast<TCustomHypnogramModule*>(&modules.Items(m));
        // Links are renewed on every run, to null if the list has no hypnogram; the hypnogram
        // never links to itself.
        for (int32_t m = 0; m < modules.Count(); ++m)
            if (auto* sleep = dynamic_cast<TCustomSleepModule*>(&modules.Items(m)))
                sleep->SetHypnogram(sleep == hypnogram ? nullptr : hypnogram);

        if (hypnogram)
            hypnogram->Calculate(ATstart, ATend);
        bool result = true;
        for (int32_t m = 0; m < modules.Count(); ++m) {
            TCustomEDFplusAnalysisModule& module = modules.Items(m);
            // Interval 0 runs every module; higher numbers skip the whole-recording ones without
            // counting as failure.
            if (&module == hypnogram || (AIntervalNr > 0 && module.AnalyseWholeRecordingOnly()))
                continue;
            ApplicationLog().DebugValue(std::string(module.ClassName()), "Module", kLogLevelDebug);
            // A failed module doesn't stop the later ones, but an exception does.
            if (!module.Calculate(ATstart, ATend)) {
                NoteModuleFailure(module, "calculation");
                ApplicationLog().DebugMessageFmt(
                    "TEDFplusSleepAnalysisXMLReportGenerator.DoAnalysis: Calculation error (Module %s)",
                    {module.ClassName()}, kLogLevelDebug);
                result = false;
            }
        }
        return result;
    } catch (const std::exception& e) {
        LogException(e, "DoAnalysis");
        return false;
    }
}

} // namespace hypnova
