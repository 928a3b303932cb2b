// EEG arousals: counted over the period and sorted into four disjoint classes by what they go with
// (a limb movement, an apnea or hypopnea, both, or nothing), with the arousal index per hour of sleep.
#pragma once

#include <cmath>

#include "analysis/sleep/EDFplusSleepAnalysisBase.h"

namespace hypnova {

class TEEGArousalsModule : public TCustomSleepModule {
    HYPNOVA_MODULE_CLASS(TEEGArousalsModule)
public:
    explicit TEEGArousalsModule(TCustomEDFplusAnalysisModuleList* AOwner);

    int32_t CntEEGArousals() const { return FCntEEGArousals; }
    int32_t CntEEGArousalsLM() const { return FCntEEGArousalsLM; }
    int32_t CntEEGArousalsAH() const { return FCntEEGArousalsAH; }
    int32_t CntEEGArousalsAHLM() const { return FCntEEGArousalsAHLM; }
    int32_t CntEEGArousalsIsolated() const { return FCntEEGArousalsIsolated; }
    long double ArItst() const { return FArItst; }
    long double ArIreport() const { return FArIreport; }
    long double Tfirst() const { return FTfirst; }
    long double Tlast() const { return FTlast; }

protected:
    void ResetResults() override;
    bool DoCalculate() override;
    bool DoGetAnalysisResults() override;
    bool DoGetParameterDescriptions(TStringList& AList) override;

    long double FArIreport = NAN, FArIscore = NAN, FArItsp = NAN, FArItst = NAN;
    long double FArIEEGArousalsLMtst = NAN, FArIEEGArousalsAHtst = NAN, FArIEEGArousalsAHLMtst = NAN,
                FArIEEGArousalsIsolatedtst = NAN;
    int32_t FCntEEGArousals = 0;
    int32_t FCntEEGArousalsLM = 0, FCntEEGArousalsAH = 0, FCntEEGArousalsAHLM = 0,
            FCntEEGArousalsIsolated = 0;
    long double FTfirst = NAN, FTlast = NAN;
};

} // namespace hypnova
