// Respiratory events: apneas, hypopneas, RERAs and the other breathing patterns of the period, counted by
// kind, body position, sleep period and sleep, with their durations, indices per hour, central shares, and
// the hypopneas that go with a desaturation or an arousal.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analysis/sleep/EDFplusSleepAnalysisBase.h"
#include "annotations/EDFplusAnnotations.h"
#include "edf/TimeGrid.h"

namespace hypnova {

// Rows of the event counts: the eight kinds, then the sums.
inline constexpr int32_t kRespRows = 12;
inline constexpr int32_t kRowAllApneas = 8;
inline constexpr int32_t kRowAllHypopneas = 9;
inline constexpr int32_t kRowApneasHypopneas = 10;
inline constexpr int32_t kRowAllEvents = 11;
inline constexpr int32_t kRowRERA = 7;
// Columns: supine, prone, right, left, other, unknown, and non-supine (all but supine).
inline constexpr int32_t kPosColumns = 7;
inline constexpr int32_t kColSupine = 0;
inline constexpr int32_t kColUnknown = 5;
inline constexpr int32_t kColNonSupine = 6;

using TRespCounts = std::array<std::array<int32_t, kPosColumns>, kRespRows>;
using TRespRowTotals = std::array<int32_t, kRespRows>;
using TRespRowValues = std::array<long double, kRespRows>;
using TPosValues = std::array<long double, kPosColumns>;

// Total, shortest, longest and mean duration of a kind of event.
struct TDurationStatistic {
    long double Total = 0;
    long double Min = 0;
    long double Max = 0;
    long double Mean = NAN;
    void Add(long double ADuration);
    void Finish(int32_t ACount);
};

// The annotations whose spans a home sleep apnea test leaves out of its monitoring time by default: the
// vocabulary's artifact texts and ours for the saturation.
inline constexpr const char* kMonitoringExclusionsExpression = "^(ECG Artifact|SpO2 artifact)$";

// An apnea, hypopnea or RERA the counts took (wholly in the period and not wholly awake).
struct TRespiratoryEvent {
    long double Onset = 0, Duration = 0;
    TAnnotationCode Kind = acNone;
    int32_t Column = kColUnknown; // the body position's column
    int32_t Stage = 8;            // the stage index of the epoch of its onset (8: none)
    bool InTST = false;           // counted among the answers over sleep
    bool Arousal = false;         // an EEG arousal goes with it (within 5 s of its end)
};

class TSleepApneasModule : public TCustomSleepModule {
    HYPNOVA_MODULE_CLASS(TSleepApneasModule)
public:
    explicit TSleepApneasModule(TCustomEDFplusAnalysisModuleList* AOwner);

    const TRespCounts& RespEventCount() const { return FRespEventCount; }
    const TRespCounts& RespEventCountTSP() const { return FRespEventCountTSP; }
    const TRespCounts& RespEventCountTST() const { return FRespEventCountTST; }
    const TRespRowTotals& RespEventAllPos() const { return FRespEventAllPos; }
    const TRespRowTotals& RespEventAllPosTSP() const { return FRespEventAllPosTSP; }
    const TRespRowTotals& RespEventAllPosTST() const { return FRespEventAllPosTST; }
    const TPosValues& BodyPosTime() const { return FBodyPosTime; }
    const TPosValues& BodyPosTimeTST() const { return FBodyPosTimeTST; }
    const TPosValues& AHIBodyPos() const { return FAHIBodyPos; }
    const TPosValues& AHIBodyPosTST() const { return FAHIBodyPosTST; }
    const std::array<int32_t, 3>& OtherRespEventCount() const { return FOtherRespEventCount; }
    long double AHIreport() const { return FAHIreport; }
    long double AHItsp() const { return FAHItsp; }
    long double AHItst() const { return FAHItst; }
    long double AHIscore() const { return FAHIscore; }
    long double RDIreport() const { return FRDIreport; }
    // Obstructive (obstructive and mixed apneas, obstructive hypopneas) and central (central apneas and
    // hypopneas) apnea-hypopnea indices over the report period and sleep.
    long double OAHIreport() const { return FOAHIreport; }
    long double OAHItst() const { return FOAHItst; }
    long double CAHIreport() const { return FCAHIreport; }
    long double CAHItst() const { return FCAHItst; }
    // Whether a body-position annotation lies in the period.
    bool PositionScored() const { return FPositionScored; }
    // A home test's monitoring time: the period less the spans of the annotations that match the
    // exclusions' expression (empty: none); and the apneas and hypopneas that start outside those spans
    // per hour of it (REI), the apneas alone (AI) and the hypopneas alone (HI).
    const std::string& MonitoringExclusions() const { return FMonitoringExclusions; }
    void SetMonitoringExclusions(const std::string& AValue) { FMonitoringExclusions = AValue; }
    long double MonitoringTime() const { return FMonitoringTime; }
    long double REI() const { return FREI; }
    long double AIMonitoring() const { return FAIMonitoring; }
    long double HIMonitoring() const { return FHIMonitoring; }
    // Whether an event starting at AOnset (seconds from the file start) lies in an excluded span, and so
    // outside the monitoring time; a span's end belongs to the monitoring time again.
    bool InMonitoringGap(long double AOnset) const;
    long double AI(int32_t AReference) const; // 0 report, 1 TSP, 2 TST, 3 score
    long double AHISupineNonSupineRatio() const { return FAHI_Supine_NonSupine_Ratio; }
    long double AHISupineNonSupineRatioTST() const { return FAHI_Supine_NonSupine_Ratio_tst; }
    const TDurationStatistic& Durations() const { return FAll; }
    const TDurationStatistic& HypopneaDurations() const { return FHypopnea; }
    int32_t CntHypopneaDesat() const { return FCntHypopneaDesat; }
    int32_t CntHypopneaArousal() const { return FCntHypopneaArousal; }
    int32_t CntHypopneaDesatArousal() const { return FCntHypopneaDesatArousal; }
    int32_t CntHypopneaDesatTST() const { return FCntHypopneaDesatTST; }
    // The events counted, in onset order.
    const std::vector<TRespiratoryEvent>& Events() const { return FEvents; }

    // By sleep state, each event by the stage of the epoch of its onset: the row totals over all positions,
    // the state's time from the hypnogram (NREM: stages 1 to 4; movement time is neither), and the indices.
    enum TSleepState { ssREM, ssNREM };
    struct TStateIndices {
        TRespRowTotals Counts{};
        long double Time = 0;
        long double AHI = NAN, RDI = NAN, OAI = NAN, CAI = NAN, HI = NAN;
        // Apneas and hypopneas in supine and in any other (or unknown) position, with the state's time in
        // them.
        int32_t CountSupine = 0, CountNonSupine = 0;
        long double TimeSupine = 0, TimeNonSupine = 0;
        long double AHISupine = NAN, AHINonSupine = NAN;
    };
    const TStateIndices& ByState(TSleepState AState) const { return FByState[AState]; }

protected:
    void ResetResults() override;
    bool DoCalculate() override;
    bool DoGetAnalysisResults() override;
    bool DoGetParameterDescriptions(TStringList& AList) override;

    TRespCounts FRespEventCount{}, FRespEventCountTSP{}, FRespEventCountTST{};
    TRespRowTotals FRespEventAllPos{}, FRespEventAllPosTSP{}, FRespEventAllPosTST{};
    TRespRowValues FRespEventSupIndx{}, FRespEventSupIndxTST{}, FRespEventNoSupIndx{},
        FRespEventNoSupIndxTST{};
    TPosValues FBodyPosTime{}, FBodyPosTimeTST{}, FBodyPosPercentage{}, FBodyPosTSTPercentage{};
    TPosValues FAHIBodyPos{}, FAHIBodyPosTST{};
    long double FAHI_Supine_NonSupine_Ratio = NAN, FAHI_Supine_NonSupine_Ratio_tst = NAN;
    std::array<int32_t, 3> FOtherRespEventCount{};
    int32_t FNrOtherRespEvents = 0;
    TDurationStatistic FAll, FApnea, FHypopnea, FApneaHypopnea, FRERA;
    int32_t FCntHypopneaDesat = 0, FCntHypopneaDesatTST = 0, FCntHypopneaArousal = 0,
            FCntHypopneaArousalTST = 0, FCntHypopneaDesatArousal = 0, FCntHypopneaDesatArousalTST = 0;
    long double FTfirst = NAN, FTlast = NAN;
    long double FAIreport = NAN, FAItsp = NAN, FAItst = NAN, FAIscore = NAN;
    long double FHIreport = NAN, FHItsp = NAN, FHItst = NAN, FHIscore = NAN;
    long double FAHIreport = NAN, FAHItsp = NAN, FAHItst = NAN, FAHIscore = NAN;
    long double FRDIreport = NAN, FRDItsp = NAN, FRDItst = NAN, FRDIscore = NAN;
    long double FOAIreport = NAN, FOAItst = NAN, FCAIreport = NAN, FCAItst = NAN, FMAIreport = NAN,
                FMAItst = NAN;
    long double FOHIreport = NAN, FOHItst = NAN, FCHIreport = NAN, FCHItst = NAN, FRERAIreport = NAN,
                FRERAItst = NAN;
    long double FRatio_ApneaCentral_report = NAN, FRatio_HypCentral_report = NAN,
                FRatio_ApHypCentral_report = NAN;
    long double FRatio_ApneaCentral_tst = NAN, FRatio_HypCentral_tst = NAN, FRatio_ApHypCentral_tst = NAN;
    long double FOAHIreport = NAN, FOAHItst = NAN, FCAHIreport = NAN, FCAHItst = NAN;
    bool FPositionScored = false;
    std::string FMonitoringExclusions = kMonitoringExclusionsExpression;
    long double FMonitoringTime = NAN, FREI = NAN, FAIMonitoring = NAN, FHIMonitoring = NAN;
    // The excluded spans within the period, merged and in order, in ticks.
    std::vector<std::pair<TTicks, TTicks>> FMonitoringGaps;

private:
    struct TAuxiliary;
    void CollectBodyPositions(TAuxiliary& AAux);
    void CountEvent(TAnnotationCode AKind, int32_t AColumn, bool AInTSP, bool AInTST);
    void AssociateHypopnea(const TAuxiliary& AAux, long double AOnset, long double AEnd, bool AArousal,
                           bool AInTST);
    void SetStateTimes();
    void CountOverMonitoringTime(bool AScored);
    void Finish();
    void WritePositionFamilies(TXMLNode ACategory);

    bool FAllocated = false;
    std::array<TStateIndices, 2> FByState{};
    std::vector<TRespiratoryEvent> FEvents;
};

} // namespace hypnova
