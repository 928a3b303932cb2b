// The limb-movement module the report uses.
#pragma once

#include "analysis/sleep/CustomLMAnalysisModule.h"

namespace hypnova {

class TLMAnalysisModule : public TCustomLMAnalysisModule {
    HYPNOVA_MODULE_CLASS(TLMAnalysisModule)
public:
    using TCustomLMAnalysisModule::TCustomLMAnalysisModule;
};

} // namespace hypnova
