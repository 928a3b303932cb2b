// The hypnogram modules: the epoch sequence of the report period and the sleep-architecture figures.
#pragma once

#include "analysis/sleep/EDFplusSleepAnalysisBase.h"

namespace hypnova {

// The clock of the sleep analyses; the sleep generator calculates it before every other module.
class TCustomHypnogramModule : public TCustomSleepModule {
    HYPNOVA_MODULE_CLASS(TCustomHypnogramModule)
public:
    explicit TCustomHypnogramModule(TCustomEDFplusAnalysisModuleList* AOwner) : TCustomSleepModule(AOwner) {}
};

}  // namespace hypnova
