// The hypnogram figures researchers compare across cohorts, from the hypnogram's epochs over the analysed
// period: efficiencies, persistent sleep, wake inside the sleep period, fragmentation, clock times, bouts,
// stage transitions, NREM-REM cycles and the stages by thirds of the sleep period. Sleep is stages 1 to 4
// and R, as the report's TST counts it; N3 is stages 3 and 4. Times are held in ticks of the time grid, so
// an epoch that lights off or on cuts counts only its part inside the period.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/sleep/EDFplusSleepAnalysisBase.h"
#include "annotations/EDFplusAnnotations.h"
#include "edf/TimeGrid.h"

namespace hypnova {

// The bouts' kinds: wake inside the sleep period, the four sleep stages, and sleep as a whole.
enum TBoutKind { bkWakeInSleepPeriod, bkN1, bkN2, bkN3, bkR, bkSleep, bkCount };
inline constexpr std::array<const char*, bkCount> kBoutKindNames = {"WSP", "N1", "N2", "N3", "R", "Sleep"};

// Awakenings are counted again when longer than these, in seconds.
inline constexpr std::array<int32_t, 3> kLongAwakenings = {60, 120, 300};
// The runs of uninterrupted sleep that make persistent sleep, in seconds.
inline constexpr int32_t kPersistentSleep = 600, kPersistentSleepShort = 300;
// The cycles' rules, in seconds (see README).
inline constexpr int32_t kCycleNREMLeast = 900, kCycleREMLeast = 300, kCycleREMGapMost = 900,
                         kCycleWakeN1Ending = 900;
// Cycles given one by one.
inline constexpr int32_t kReportedCycles = 8;

struct TArchitectureInput {
    std::string_view Epochs; // one stage letter per epoch of the hypnogram
    TTicks EpochTicks = 0;
    // The first epoch's start after the period's start (negative when lights off cuts it), and the period.
    TTicks FirstEpochOffset = 0;
    TTicks PeriodTicks = 0;
    int32_t Arousals = 0; // arousals in the period, for the arousal-plus-awakening index
};

struct TBouts {
    int32_t Count = 0;
    long double Mean = NAN, Median = NAN, Longest = NAN; // s
};

struct TSleepCycle {
    TTicks Start = 0, Duration = 0, NREM = 0, REM = 0; // the start from the period's start
};

struct TSleepArchitecture {
    bool Staged = false;                             // the period has epochs
    long double TST = NAN, TSP = NAN;                // s
    long double Efficiency = NAN, Maintenance = NAN; // % of TIB, of TSP
    long double PersistentLatency = NAN, PersistentLatencyShort = NAN, REMLatencyPersistent = NAN; // s
    long double WakeInSleepPeriod = NAN; // W between the first and the last sleep epoch, s
    int32_t Awakenings = 0, StageShifts = 0;
    long double AwakeningIndex = NAN, StageShiftIndex = NAN, ArousalAwakeningIndex = NAN; // per hour of TST
    std::array<int32_t, kLongAwakenings.size()> LongAwakenings{};
    // From the period's start, s; NaN without sleep.
    long double SleepOnset = NAN, Midpoint = NAN, FinalAwakening = NAN;
    std::array<TBouts, bkCount> Bouts{};
    std::array<std::array<int32_t, fsCount>, fsCount> Transitions{}; // [from][to]
    std::vector<TSleepCycle> Cycles;
    // Seconds of each stage in each third of the sleep period; NaN without sleep.
    std::array<std::array<long double, fsCount>, 3> Thirds = [] {
        std::array<std::array<long double, fsCount>, 3> thirds{};
        for (auto& third : thirds)
            third.fill(NAN);
        return thirds;
    }();
};

TSleepArchitecture MeasureSleepArchitecture(const TArchitectureInput& AInput);

// The module: the figures of the hypnogram module's epochs, written into the hypnogram's category. It comes
// after the arousal module, whose count the arousal-plus-awakening index takes. Its data set
// "SleepCycles" has a row per cycle of the whole period (Number, Start, Duration, NREM, REM); a night with
// stages but no cycle has one row of Number 0, a night without stages none, so a report can print the
// cycles' table, and what comes with it, only where the night is staged.
class TSleepArchitectureModule : public TCustomSleepModule {
    HYPNOVA_MODULE_CLASS(TSleepArchitectureModule)
public:
    explicit TSleepArchitectureModule(TCustomEDFplusAnalysisModuleList* AOwner);

    const TSleepArchitecture& Figures() const { return FFigures; }

protected:
    void ResetResults() override;
    bool DoCalculate() override;
    bool DoGetAnalysisResults() override;
    bool DoGetParameterDescriptions(TStringList& AList) override;
    TVariant DoDBGetValue(const std::string& AVarName, int32_t ARecNo) override;

private:
    void ShowWholePeriodCycles();

    TSleepArchitecture FFigures;
    // The whole period's, which the data set shows whichever split piece was analysed last.
    TSleepArchitecture FWholePeriod;
    TDateTime FWholePeriodStart = NAN;
    TDateTime FPeriodStart = NAN; // the period's start as a date-time, for the clock times
};

} // namespace hypnova
