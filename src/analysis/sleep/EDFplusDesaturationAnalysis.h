// Scored oxygen desaturations: counts, duration statistics and the desaturation index over four
// reference periods.
#pragma once

#include <cmath>
#include <vector>

#include "analysis/sleep/EDFplusSleepAnalysisBase.h"

namespace hypnova {

// A scored desaturation wholly in the period.
struct TScoredDesaturation {
    long double Onset = 0, Duration = 0;
    bool InTST = false; // during sleep, as the index over sleep counts it
};

class TSleepDesaturationsModule : public TCustomSleepModule {
    HYPNOVA_MODULE_CLASS(TSleepDesaturationsModule)
public:
    explicit TSleepDesaturationsModule(TCustomEDFplusAnalysisModuleList* AOwner);

    long double DIreport() const { return FDIreport; }
    long double DIscore() const { return FDIscore; }
    long double DItsp() const { return FDItsp; }
    long double DItst() const { return FDItst; }
    // A home test's index: desaturations starting outside the apnea module's excluded spans per hour of its
    // monitoring time.
    long double ODIMonitoring() const { return FODIMonitoring; }
    int32_t NrDesaturationEvents() const { return FNrDesaturationEvents; }
    int32_t NrDesaturationEventsTSP() const { return FNrDesaturationEventsTSP; }
    int32_t NrDesaturationEventsTST() const { return FNrDesaturationEventsTST; }
    long double Tfirst() const { return FTfirst; }
    long double Tlast() const { return FTlast; }
    long double Tmax() const { return FTmax; }
    long double Tmin() const { return FTmin; }
    long double Ttotal() const { return FTtotal; }
    long double Tmean() const { return FTmean; }
    // The desaturations counted, in onset order.
    const std::vector<TScoredDesaturation>& Events() const { return FEvents; }

protected:
    void ResetResults() override;
    bool DoCalculate() override;
    bool DoGetAnalysisResults() override;
    bool DoGetParameterDescriptions(TStringList& AList) override;

private:
    long double FDIreport = NAN, FDIscore = NAN, FDItsp = NAN, FDItst = NAN, FODIMonitoring = NAN;
    int32_t FNrDesaturationEvents = 0;
    int32_t FNrDesaturationEventsTSP = 0;
    int32_t FNrDesaturationEventsTST = 0;
    long double FTfirst = NAN, FTlast = NAN;
    long double FTmax = 0, FTmin = 0, FTtotal = 0;
    long double FTmean = NAN;
    std::vector<TScoredDesaturation> FEvents;
};

} // namespace hypnova
