// Oximetry: the saturation signal of the recording over the period, read block by block through the signal
// combination layer. It gives the mean saturation over sleep, REM sleep, NREM sleep and the whole period,
// the lowest value (nadir) with its time, and the time spent at or below 90, 88 and 85 %. Samples outside
// 50..100 % and the spans of annotations that mark saturation artifacts are left out; their time is
// reported. Sleep is stages 1 to 4 and REM, as the hypnogram's TST counts it (movement time is not).
// In the same pass it measures the desaturation that goes with each respiratory event and each scored
// desaturation: the highest usable sample in the baseline window before the onset, the lowest in the window
// after it, and their difference. Also in that pass: the hypoxic burden of the apneas and hypopneas
// (Azarbarzin et al., Eur Heart J 2019), the area of the event-related desaturations per hour of sleep, and
// the pulse-rate response to the same events (Azarbarzin et al., Am J Respir Crit Care Med 2021), from the
// oximeter's pulse-rate signal read in the same pass, else from the heart-rate file of the ECG analysis.
// Without a saturation signal every figure is NaN.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "analysis/sleep/EDFplusSleepAnalysisBase.h"
#include "common/DateTime.h"

namespace hypnova {

// The annotation text we write for a stretch of unusable saturation (no standard text exists for it), and
// the default expression that finds such annotations.
inline constexpr const char* kSpO2ArtifactText = "SpO2 artifact";
inline constexpr const char* kSpO2ArtifactExpression = "^SpO2 artifact$";

// The states the figures are given for.
enum TOximetryState { osPeriod, osSleep, osREM, osNREM, osCount };
// The thresholds of the time at or below, in %.
inline constexpr std::array<int32_t, 3> kSpO2Thresholds = {90, 88, 85};

// The desaturation of one event, held in millionths of a percentage point so that a depth compares exactly
// on the signal's decimals (95.0 - 92.0 is 3 whatever the calibration).
struct TEventDesaturation {
    static constexpr int32_t kNone = std::numeric_limits<int32_t>::min();
    int32_t BaselineMicro = kNone, NadirMicro = kNone;

    bool Measured() const { return BaselineMicro != kNone && NadirMicro != kNone; }
    long double Baseline() const;
    long double Nadir() const;
    // Baseline - nadir in percentage points; NaN where either window held no usable sample.
    long double Depth() const;
    // Whether the depth is at least APoints percentage points (false where it was not measured).
    bool AtLeast(int32_t APoints) const;
};

// Default windows of the depth, in seconds: the baseline before the onset, the nadir after the end.
inline constexpr long double kDefaultBaselineWindow = 30;
inline constexpr long double kDefaultNadirWindow = 30;

// --- The hypoxic burden --------------------------------------------------------------------------------

// Samples of the 1 Hz ensemble either side of an event's end, and of the baseline before it.
inline constexpr int32_t kBurdenHalfEnsemble = 120;
inline constexpr int32_t kBurdenBaseline = 100;
// The response's reach after the end at most, and the window taken without a clear desaturation, in s from
// the event's end.
inline constexpr int32_t kBurdenLongestResponse = 90;
inline constexpr int32_t kBurdenDefaultStart = -5, kBurdenDefaultEnd = 45;

// The ensemble's zero-phase low-pass: the 31-tap FIR run forwards and backwards with scipy's filtfilt
// padding (odd reflection of 90 samples, initial states for a step at the first padded sample). A series
// of 91 samples or fewer is answered as it is (too short to pad).
std::vector<double> BurdenLowPass(const std::vector<double>& AValues);

// The search window in s from the event's end.
struct TBurdenWindow {
    int32_t Start = kBurdenDefaultStart, End = kBurdenDefaultEnd;
    bool Defaults = true;
};
// The window of a response (the filtered ensemble, one value per second, the first AFirst s from the
// event's end): between the desaturation's nadir and the last and first clear peaks around it.
TBurdenWindow FindBurdenWindow(const std::vector<double>& AResponse, int32_t AFirst);

struct THypoxicBurden {
    // %·min per hour of sleep with a usable sample (all, NREM, REM).
    long double Total = NAN, NREM = NAN, REM = NAN;
    int32_t Events = 0; // areas summed
    TBurdenWindow Window;
    bool Measured = false; // a window was settled on (there were events)
};

// The pulse-rate response: the mean rise of the pulse rate in the events' search window over its mean there.
inline constexpr int32_t kPulseResponseFewestEvents = 5;
// Pulse rates outside this range, in bpm, are missing (the settings may change it).
inline constexpr int32_t kDefaultPulseRateValidMin = 40, kDefaultPulseRateValidMax = 150;

struct TPulseRateResponse {
    long double Mean = NAN; // bpm; NaN under kPulseResponseFewestEvents events
    int32_t Events = 0;     // events whose window held a usable pulse rate
    TBurdenWindow Window;
    bool Measured = false; // a window was settled on (there were events and a pulse rate)
};

struct TOximetryFigures {
    long double Mean = NAN;
    long double Minimum = NAN;
    TDateTime MinimumTime = NAN;
    long double ValidTime = NAN; // seconds with a usable sample
    // Seconds at or below each threshold, and their share of ValidTime in %.
    std::array<long double, kSpO2Thresholds.size()> TimeBelow{NAN, NAN, NAN};
    std::array<long double, kSpO2Thresholds.size()> PercentBelow{NAN, NAN, NAN};
};

class TOximetryModule : public TCustomSleepModule {
    HYPNOVA_MODULE_CLASS(TOximetryModule)
public:
    explicit TOximetryModule(TCustomEDFplusAnalysisModuleList* AOwner);

    // The label of the saturation signal; empty: the first signal of type "SaO2" or whose label holds
    // "SpO2", in the annotation file first, then in the other files of the list. Letter case is ignored.
    const std::string& SignalLabel() const { return FSignalLabel; }
    void SetSignalLabel(const std::string& AValue) { FSignalLabel = AValue; }
    // The label of the oximeter's pulse-rate signal; empty: the first signal whose type is "PR" or "Pulse"
    // or whose label holds "pulse", in the order of the saturation signal's search. Without one the
    // heart-rate file of the ECG analysis is used.
    const std::string& PulseRateLabel() const { return FPulseRateLabel; }
    void SetPulseRateLabel(const std::string& AValue) { FPulseRateLabel = AValue; }
    // Usable pulse rates, in bpm (both bounds usable).
    void SetPulseRateValidRange(int32_t AMin, int32_t AMax) {
        FPulseRateMin = AMin;
        FPulseRateMax = AMax;
    }
    // The annotations whose spans are saturation artifacts.
    const std::string& ArtifactExpression() const { return FArtifactExpression; }
    // It is also the module's filter, so the artifact spans are not listed among the texts no analysis reads.
    void SetArtifactExpression(const std::string& AValue);

    // Seconds before the onset in which the baseline is sought, and after an apnea's, hypopnea's or RERA's
    // end in which its nadir is (a scored desaturation's nadir lies within the desaturation itself).
    long double BaselineWindow() const { return FBaselineWindow; }
    void SetBaselineWindow(long double AValue) { FBaselineWindow = AValue; }
    long double NadirWindow() const { return FNadirWindow; }
    void SetNadirWindow(long double AValue) { FNadirWindow = AValue; }

    // The desaturation of each event of the respiratory module (its Events(), in their order) and of each
    // scored desaturation of the desaturation module; empty without a saturation signal or those modules.
    const std::vector<TEventDesaturation>& RespiratoryDesaturations() const { return FRespiratory; }
    const std::vector<TEventDesaturation>& ScoredDesaturations() const { return FScored; }

    // The signal used ("" for none) and the file that holds it.
    const std::string& UsedSignalLabel() const { return FUsedSignalLabel; }
    const std::string& UsedFileName() const { return FUsedFileName; }
    const TOximetryFigures& Figures(TOximetryState AState) const { return FFigures[AState]; }
    // Seconds of the period left out: samples outside 50..100 % and artifact spans.
    long double ArtifactTime() const { return FArtifactTime; }
    const THypoxicBurden& HypoxicBurden() const { return FBurden; }
    const TPulseRateResponse& PulseRateResponse() const { return FPulse; }
    // The pulse rate used: the signal's label, or the heart-rate file's name; "" for none.
    const std::string& UsedPulseRateSource() const { return FUsedPulseSource; }

protected:
    void ResetResults() override;
    bool DoCalculate() override;
    bool DoGetAnalysisResults() override;
    bool DoGetParameterDescriptions(TStringList& AList) override;

private:
    // The file and signal index of the first signal, the annotation file's first, that AIsIt accepts (by
    // its trimmed label); false when there is none.
    bool FindSignal(const std::function<bool(const std::string&)>& AIsIt, int32_t& AFile,
                    int32_t& ASignal) const;

    std::string FSignalLabel;
    std::string FArtifactExpression = kSpO2ArtifactExpression;
    std::string FUsedSignalLabel, FUsedFileName;
    std::array<TOximetryFigures, osCount> FFigures;
    long double FArtifactTime = NAN;
    long double FBaselineWindow = kDefaultBaselineWindow, FNadirWindow = kDefaultNadirWindow;
    std::vector<TEventDesaturation> FRespiratory, FScored;
    THypoxicBurden FBurden;
    std::string FPulseRateLabel, FUsedPulseSource;
    int32_t FPulseRateMin = kDefaultPulseRateValidMin, FPulseRateMax = kDefaultPulseRateValidMax;
    TPulseRateResponse FPulse;
};

} // namespace hypnova
