/*
 * Counts the REM epochs that lie in epochs scored as RWA and gives them as a percentage of the
 * hypnogram's REM epochs. DoCalculate cuts the stage R and the RWA annotations into epochs of the
 * hypnogram's length, tests each REM epoch against the sorted RWA epochs and keeps the counts and
 * the share. DoGetAnalysisResults then writes that share, so it needs a finished calculation.
 */
#include "analysis/sleep/EDFplusRWAAnalysis.h"

#include <vector>

#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "edf/EDF.h"
#include "edf/EDFplus.h"
#include "edf/TemporalEvents.h"
#include "edf/TimeGrid.h"

namespace hypnova {

namespace {

// An annotation longer than fifteen years of epochs is damaged; it would otherwise ask for gigabytes.
constexpr int64_t kMaxEpochsPerAnnotation = 1 << 24;

} // namespace

TRWAModule::TRWAModule(TCustomEDFplusAnalysisModuleList* AOwner) : TCustomSleepModule(AOwner) {
    SetName("RWA");
    SetRegExprFilterStr(TEDFplusRWAAnnotations::Group().RegExpr());
}

void TRWAModule::ResetResults() {
    TCustomSleepModule::ResetResults();
    // NaN stands for a share that could not be formed. A night without RWA epochs also keeps it,
    // so it does not read as 0 %.
    FRWAindexTST = NAN;
    FCntREMepochsOverlapRWA = 0;
    FCntRWAepochs = 0;
}

bool TRWAModule::DoCalculate() {
    if (!TCustomSleepModule::DoCalculate())
        return false;
    const TCustomHypnogramModule* hypnogram = Hypnogram();
    // No usable epoch length is not a failure: the share stays NaN and the module still succeeds.
    // The length is the step that annotations are cut by below, so it must be above zero.
    if (hypnogram == nullptr || hypnogram->EpochDuration() <= 0)
        return true;
    const long double ed = hypnogram->EpochDuration();

    // The whole epochs of the annotations of one kind that lie wholly in the period; the RWA annotations,
    // whose count this module owns, go into the night's account.
    auto epochsOf = [&](const TCustomEDFplusAnnotations& AGroup, TAnnotationCode ACode, bool AAccount) {
        TTemporalEventList epochs;
        TEDFplusAnnotationListIterator walk = PeriodIterator(AGroup.RegExpr());
        for (bool found = walk.SelectFirst(); found; found = walk.SelectNext()) {
            const TEDFPlusAnnotation& a = *walk.Selected();
            if (AGroup.Code(a.UnlinkedText()) != ACode || !OnTimeGrid(a.Duration()))
                continue;
            const size_t before = epochs.size();
            // With 30 s epochs, an annotation of 90 s from 600 s gives three epochs, starting at
            // 600, 630 and 660 s.
            const int64_t n = std::min<int64_t>(WholeSteps(a.Duration(), ed), kMaxEpochsPerAnnotation);
            for (int64_t k = 0; k < n; ++k) {
                const long double start = a.Onset() + static_cast<long double>(k) * ed;
                if (hypnova::WhollyInPeriod(start, start + ed, Tstart(), Tend()))
                    epochs.push_back(std::make_shared<TemporalEvent>(start, start + ed));
            }
            // One epoch inside the period is enough to count the whole annotation, even if its
            // other epochs fall outside.
            if (AAccount && epochs.size() > before)
                Counted(a);
            else if (AAccount)
                LeftOut(a, lrAcrossPeriodBound);
        }
        return epochs;
    };
    const TTemporalEventList rem = epochsOf(TEDFplusAllSleepAnnotations::Group(), acSleepStageR, false);
    const TSortedTemporalEvents rwa(epochsOf(TEDFplusRWAAnnotations::Group(), acRWAEpoch, true));
    FCntRWAepochs = static_cast<int32_t>(rwa.Count());
    for (const ITemporalEvent& epoch : rem)
        if (rwa.ContainsInterval(epoch->TemporalStart(), epoch->TemporalEnd()))
            ++FCntREMepochsOverlapRWA;
    const int32_t remEpochs = hypnogram->CntStages()[kStageR];
    // Without REM epochs in the hypnogram there is no share to give.
    if (FCntRWAepochs > 0 && hypnogram->TST() > 0 && remEpochs > 0)
        FRWAindexTST = FCntREMepochsOverlapRWA * 100.0L / remEpochs;
    return true;
}

bool TRWAModule::DoGetAnalysisResults() {
    if (!TCustomSleepModule::DoGetAnalysisResults())
        return false;
    TXMLNode category = FindOrAddCategory("PSG_RWA");
    if (category == nullptr)
        return false;
    SetAnswerFloat(category, "20200324_PSG_RWA_IndexTST", FRWAindexTST);
    return true;
}

} // namespace hypnova
