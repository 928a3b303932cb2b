// The nap module: the naps of a multiple sleep latency or maintenance of wakefulness test, each from a
// "Nap starts" to a "Nap ends" annotation, with the latency of every sleep stage, what the patient reported
// and the mean sleep-onset latencies of both tests.
#pragma once

#include <cmath>

#include <memory>
#include <vector>

#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "edf/TimeGrid.h"

namespace hypnova {

class TNapInfo {
public:
    TDateTime TStart = 0;
    TDateTime TEnd = 0;
    long double Duration = 0;
    long double Latency1 = NAN;
    long double Latency2 = NAN;
    long double Latency3 = NAN;
    long double Latency4 = NAN;
    long double LatencyREM = NAN;
    long double TSleepOnset = NAN;
    // REM sleep within kSOREMPWindow of sleep onset.
    bool SOREMP = false;
    // Seconds of the nap scored as sleep (stages 1 to 4 and R), and the deepest NREM stage it reached
    // (1 to 4, N1 to N3 as 1 to 3; 0 without NREM sleep), as a maintenance of wakefulness test reports.
    long double SleepTime = 0;
    int32_t DeepestStage = 0;
    // Whether any stage annotation covers the nap: an unscored nap has no latency and no place in the means
    // (it would otherwise pass for a nap without sleep).
    bool Scored = false;
    // From sleep onset to the first REM epoch, on the time grid (REM exactly 15 minutes after an onset of
    // 124.3 s is 900 s, not a hair more); NaN without both.
    long double REMLatencyFromSleepOnset() const { return TimeSpan(TSleepOnset, LatencyREM); }

    char PatientReportsSleep() const { return FPatientReportsSleep; }
    // A letter is upper-cased; anything but "-", "N" and "Y" is kept as a blank.
    void SetPatientReportsSleep(char AValue) { FPatientReportsSleep = ReportChar(AValue); }
    char PatientReportsDream() const { return FPatientReportsDream; }
    void SetPatientReportsDream(char AValue) { FPatientReportsDream = ReportChar(AValue); }

    // Same start, end and duration (two NaN values count as equal).
    bool Equals(const TNapInfo& AOther) const;

private:
    static char ReportChar(char AValue);

    char FPatientReportsSleep = ' ';
    char FPatientReportsDream = ' ';
};

// A sleep-onset REM period: REM sleep within 15 minutes of a nap's sleep onset.
inline constexpr long double kSOREMPWindow = 15 * 60;

class TNapAnalysisModule : public TCustomHypnogramModule {
    HYPNOVA_MODULE_CLASS(TNapAnalysisModule)
public:
    explicit TNapAnalysisModule(TCustomEDFplusAnalysisModuleList* AOwner);

    int32_t Count() const { return static_cast<int32_t>(FNaps.size()); }
    const TNapInfo& Naps(int32_t AIndex) const;
    long double AvgSleepOnset() const { return FAvgSleepOnset; }
    long double AvgMSLTSleepOnset() const { return FAvgMSLTSleepOnset; }
    long double AvgMWTSleepOnset() const { return FAvgMWTSleepOnset; }
    int32_t CntSOREMP() const { return FCntSOREMP; }
    int32_t CntUnscored() const { return FCntUnscored; }
    // The nap of the report's current row; nullptr without naps.
    const TNapInfo* CurrentNap() const;

    // Keeps the nap filter: the stage group only chooses which stage annotations give the latencies.
    void SetUsedSleepStageAnnotations(TUsedSleepStageAnnotations AValue) override;

protected:
    bool DoCalculate() override;
    void ResetResults() override;
    TVariant DoDBGetValue(const std::string& AVarName, int32_t ARecNo) override;
    bool DoGetAnalysisResults() override;
    bool DoGetParameterDescriptions(TStringList& AList) override;

private:
    bool AnalyseNap(long double AStart, long double AEnd);
    void CalculateAverages();

    std::vector<std::unique_ptr<TNapInfo>> FNaps;
    long double FAvgSleepOnset = NAN;
    long double FAvgMSLTSleepOnset = NAN;
    long double FAvgMWTSleepOnset = NAN;
    int32_t FCntSOREMP = 0;
    int32_t FCntUnscored = 0;
};

} // namespace hypnova
