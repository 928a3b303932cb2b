// REM sleep without atonia: the share of the hypnogram's REM epochs that lie in epochs scored as RWA.
#pragma once

#include <cmath>
#include <cstdint>

#include "analysis/sleep/EDFplusSleepAnalysisBase.h"

namespace hypnova {

class TRWAModule : public TCustomSleepModule {
    HYPNOVA_MODULE_CLASS(TRWAModule)
public:
    explicit TRWAModule(TCustomEDFplusAnalysisModuleList* AOwner);

    long double RWAindexTST() const { return FRWAindexTST; }
    int32_t CntREMepochsOverlapRWA() const { return FCntREMepochsOverlapRWA; }
    int32_t CntRWAepochs() const { return FCntRWAepochs; }

protected:
    void ResetResults() override;
    bool DoCalculate() override;
    bool DoGetAnalysisResults() override;

    long double FRWAindexTST = NAN;
    int32_t FCntREMepochsOverlapRWA = 0;
    int32_t FCntRWAepochs = 0;
};

} // namespace hypnova
