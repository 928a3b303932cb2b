#include "analysis/sleep/EDFplusRWAAnalysis.h"

#include <vector>

#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "edf/EDF.h"
#include "edf/EDFplus.h"

namespace hypnova {

namespace {

constexpr int32_t kREMValue = 1005;
constexpr int32_t kRWAEpochValue = 6003;

}  // namespace

TRWAModule::TRWAModule(TCustomEDFplusAnalysisModuleList* AOwner) : TCustomSleepModule(AOwner) {
    SetName("RWA");
    SetRegExprFilterStr(TEDFplusRWAAnnotations::Group().RegExpr());
}

void TRWAModule::ResetResults() {
    TCustomSleepModule::ResetResults();
    FRWAindexTST = NAN;
    FCntREMepochsOverlapRWA = 0;
    FCntRWAepochs = 0;
}

bool TRWAModule::DoCalculate() {
    if (!TCustomSleepModule::DoCalculate()) return false;
    const TCustomHypnogramModule* hypnogram = Hypnogram();
    if (hypnogram == nullptr || hypnogram->EpochDuration() <= 0) return true;
    const long double ed = hypnogram->EpochDuration();

    // The epochs of the annotations of one kind that lie wholly in the period, as [start, end] pairs.
    auto epochsOf = [&](const TCustomEDFplusAnnotations& AGroup, int32_t AValue) {
        std::vector<std::pair<long double, long double>> epochs;
        TEDFplusAnnotationListIterator walk;
        walk.SetEDFplusTAL(Iterator().EDFplusTAL());
        walk.SetRegExprFilterStr(AGroup.RegExpr());
        walk.SetTstart(Tstart());
        walk.SetTend(Tend());
        for (bool found = walk.SelectFirst(); found; found = walk.SelectNext()) {
            const TEDFPlusAnnotation& a = *walk.Selected();
            if (AGroup.ToValue(StripLinkedSignalLabel(a.Annotation())) != AValue) continue;
            const auto n = static_cast<int64_t>(std::floor(a.Duration() / ed));
            for (int64_t k = 0; k < n; ++k) {
                const long double start = a.Onset() + k * ed;
                if (start >= Tstart() && start + ed <= Tend()) epochs.emplace_back(start, start + ed);
            }
        }
        return epochs;
    };
    const auto rem = epochsOf(TEDFplusAllSleepAnnotations::Group(), kREMValue);
    const auto rwa = epochsOf(TEDFplusRWAAnnotations::Group(), kRWAEpochValue);
    FCntRWAepochs = static_cast<int32_t>(rwa.size());
    for (const auto& [start, end] : rem)
        for (const auto& [rwaStart, rwaEnd] : rwa)
            if (rwaStart <= start && rwaEnd >= end) {
                ++FCntREMepochsOverlapRWA;
                break;
            }
    const int32_t remEpochs = hypnogram->CntStages()[kStageR];
    // Without REM epochs in the hypnogram there is no share to give.
    if (FCntRWAepochs > 0 && hypnogram->TST() > 0 && remEpochs > 0)
        FRWAindexTST = FCntREMepochsOverlapRWA * 100.0L / remEpochs;
    return true;
}

bool TRWAModule::DoGetAnalysisResults() {
    if (!TCustomSleepModule::DoGetAnalysisResults()) return false;
    TXMLNode category = FindOrAddCategory("PSG_RWA");
    if (category == nullptr) return false;
    SetAnswerFloat(category, "20200324_PSG_RWA_IndexTST", FRWAindexTST);
    return true;
}

}  // namespace hypnova
