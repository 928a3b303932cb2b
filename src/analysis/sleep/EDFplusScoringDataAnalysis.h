// The scoring data of a night: where each of its annotations ended, counted by an analysis or left out for
// one reason (the night's account, which the modules keep as they decide), and the checks cohort tools run
// on a scoring (no stages, a truncated hypnogram, conflicting or missing epochs, gaps of the recording, the
// saturation signal). As answers, as one warning line, and as the sentences of the reports' "Scoring data"
// block, which is empty for a clean night. It runs last, over the whole analysed period only.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "analysis/AnnotationAccount.h"
#include "analysis/sleep/EDFplusSleepAnalysisBase.h"
#include "annotations/EDFplusAnnotations.h"

namespace hypnova {

class TScoringDataModule : public TCustomSleepModule {
    HYPNOVA_MODULE_CLASS(TScoringDataModule)
public:
    explicit TScoringDataModule(TCustomEDFplusAnalysisModuleList* AOwner);

    // The annotations of a reason: how many, and how many of each text.
    struct TTexts {
        int32_t Count = 0;
        std::map<std::string, int32_t> Texts;
        void Add(const std::string& AText);
        // "\"Central Apnea\" (10), \"Obstructive Apnea\" (4)": at most twenty texts, then "...".
        std::string Text() const;
    };

    // Every annotation of the night's files, and those an analysis counted.
    int32_t Annotations() const { return FAnnotations; }
    int32_t Analysed() const { return FAnalysed; }
    const TTexts& LeftOut(TLeftOutReason AReason) const { return FLeftOut[static_cast<size_t>(AReason)]; }
    int32_t NotAnalysed() const { return FAnnotations - FAnalysed; }

    // The checks.
    bool NoSleepStages() const { return FNoSleepStages; }
    long double StagesStartLate() const { return FStagesStartLate; }
    long double StagesEndEarly() const { return FStagesEndEarly; }
    bool BeginsInSleep() const { return FBeginsInSleep; }
    bool EndsInSleep() const { return FEndsInSleep; }
    int32_t StageConflicts() const { return FStageConflicts; }
    int32_t StageGaps() const { return FStageGaps; }
    long double StageGapTime() const { return FStageGapTime; }
    int32_t StagesOffGrid() const { return FStagesOffGrid; }
    int32_t EventsOutsideStages() const { return FEventsOutsideStages; }
    int32_t BeyondRecordedData() const { return FBeyondRecordedData; }
    int32_t RecordingGaps() const { return FRecordingGaps; }
    long double RecordingGapTime() const { return FRecordingGapTime; }
    bool SpO2Missing() const { return FSpO2Missing; }
    bool SpO2UsableBelowHalf() const { return FSpO2UsableBelowHalf; }

    // The block's sentences, in the order of the reasons and then of the checks.
    const std::vector<std::string>& Lines() const { return FLines; }
    // One line naming what was left out where a reader would not expect it; "" when nothing was.
    std::string Warning() const;

protected:
    void ResetResults() override;
    bool DoCalculate() override;
    bool DoGetAnalysisResults() override;
    bool DoGetParameterDescriptions(TStringList& AList) override;
    TVariant DoDBGetValue(const std::string& AVarName, int32_t ARecNo) override;

private:
    // The annotations' account, and those beyond the recorded data (CheckRecording first).
    void Classify();
    void CheckHypnogram();
    // The gaps of the recording in the period and the span of its data.
    void CheckRecording();
    void CheckSaturation();
    void WriteLines();

    int32_t FAnnotations = 0;
    int32_t FAnalysed = 0;
    std::array<TTexts, std::size(kLeftOutReasons)> FLeftOut;
    // The counted scored events, for the check against the staged span.
    std::vector<long double> FEventOnsets;
    std::string FPeriodOrigin;

    bool FNoSleepStages = false;
    long double FStagesStartLate = 0, FStagesEndEarly = 0;
    bool FBeginsInSleep = false, FEndsInSleep = false;
    int32_t FStageConflicts = 0, FStageGaps = 0, FStagesOffGrid = 0;
    long double FStageGapTime = 0;
    std::string FStagesRefusal;
    int32_t FEventsOutsideStages = 0, FBeyondRecordedData = 0, FRecordingGaps = 0;
    long double FRecordingGapTime = 0;
    // The span of the files' data records, from the annotation file's start; NaN without records of a length.
    long double FRecordedFirst = NAN, FRecordedLast = NAN;
    bool FSpO2Missing = false, FSpO2UsableBelowHalf = false;
    long double FSpO2Usable = 0, FSpO2Reference = 0;
    bool FSpO2OverSleep = false;
    bool FNapNight = false; // the recording holds naps

    std::vector<std::string> FLines;
    // Which texts are standard ones in another letter case, judged once per text for the account and the
    // sentences alike.
    TLetterCaseTest FLetterCase;
};

} // namespace hypnova
