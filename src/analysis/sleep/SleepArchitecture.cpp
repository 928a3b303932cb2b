/*
 * Turns a night's stage letters into sleep figures and hands them on as report answers and as a
 * data set of cycles. TEpochs first reduces the letters to stage indexes and to start and end
 * ticks clipped to the period; MeasureSleepArchitecture then passes over those epochs for totals,
 * epoch pairs, bouts, thirds and cycles, leaving the cycles to FindCycles. The module builds the
 * input in DoCalculate, keeps the result in FFigures, and writes that out in DoGetAnalysisResults.
 * Interval 0 is also kept as the whole period, and DoDBGetValue reads only that copy. A figure
 * that cannot be defined stays NaN.
 */
#include "analysis/sleep/SleepArchitecture.h"

#include <algorithm>
#include <utility>

#include "analysis/sleep/EDFplusEEGArousalsAnalysis.h"
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "common/StrUtils.h"
#include "edf/EDF.h"
#include "edf/EDFplus.h"
#include "edf/HPDateTime.h"

namespace hypnova {

namespace {

constexpr TTicks Seconds(int64_t ASeconds) {
    return static_cast<TTicks>(ASeconds) * kTicksPerSecond;
}

// Relies on the stage enum running without a gap from fsN1 to fsR, with wake below it. A negative
// index, meaning no stage, is therefore neither sleep nor wake.
bool IsSleep(int32_t AStage) {
    return AStage >= fsN1 && AStage <= fsR;
}

// N1 counts as NREM here, although FindCycles also lets a long stretch of N1 end a cycle.
bool IsNREM(int32_t AStage) {
    return AStage >= fsN1 && AStage <= fsN3;
}

long double ToSeconds(TTicks ATicks) {
    return TicksToSeconds(ATicks);
}

// Gives NaN rather than 0 when there is no time to divide by, so a night without sleep has no
// rate. 30 events in 21600 s of sleep give 30 * 3600 / 21600 = 5 per hour.
long double PerHour(int64_t ACount, TTicks ATime) {
    return ATime > 0 ? static_cast<long double>(ACount) * 3600 / ToSeconds(ATime)
                     : static_cast<long double>(NAN);
}

// Takes its own copy because the median needs the durations sorted. Bouts of 30, 300, 60 and 90 s
// sort to 30, 60, 90, 300: mean 120, median (60 + 90) / 2 = 75, longest 300. With no bouts the
// count is 0 and the rest stay NaN.
TBouts BoutsOf(std::vector<TTicks> ADurations) {
    TBouts bouts;
    bouts.Count = static_cast<int32_t>(ADurations.size());
    if (ADurations.empty())
        return bouts;
    std::sort(ADurations.begin(), ADurations.end());
    TTicks sum = 0;
    for (const TTicks duration : ADurations)
        sum += duration;
    const size_t n = ADurations.size();
    bouts.Mean = ToSeconds(sum) / static_cast<long double>(n);
    bouts.Median = n % 2 == 1 ? ToSeconds(ADurations[n / 2])
                              : (ToSeconds(ADurations[n / 2 - 1]) + ToSeconds(ADurations[n / 2])) / 2;
    bouts.Longest = ToSeconds(ADurations.back());
    return bouts;
}

// The epochs' stages and their parts inside the period, from the period's start.
class TEpochs {
public:
    explicit TEpochs(const TArchitectureInput& AInput) {
        const auto n = static_cast<int64_t>(AInput.Epochs.size());
        for (int64_t i = 0; i < n; ++i) {
            FStages.push_back(FiveStageOfLetter(AInput.Epochs[static_cast<size_t>(i)]));
            // Both bounds are clamped to the period, which std::clamp allows only while
            // PeriodTicks is not negative. With an offset of -10 s, epochs of 30 s and a period of
            // 100 s, the epochs become 0-20, 20-50, 50-80 and 80-100 s. An epoch wholly outside
            // keeps its stage and index but lasts 0 ticks.
            FStarts.push_back(
                std::clamp<TTicks>(AInput.FirstEpochOffset + i * AInput.EpochTicks, 0, AInput.PeriodTicks));
            FEnds.push_back(std::clamp<TTicks>(AInput.FirstEpochOffset + (i + 1) * AInput.EpochTicks, 0,
                                               AInput.PeriodTicks));
        }
    }
    int32_t Count() const { return static_cast<int32_t>(FStages.size()); }
    int32_t Stage(int32_t AIndex) const { return FStages[static_cast<size_t>(AIndex)]; }
    TTicks Start(int32_t AIndex) const { return FStarts[static_cast<size_t>(AIndex)]; }
    TTicks End(int32_t AIndex) const { return FEnds[static_cast<size_t>(AIndex)]; }
    TTicks Duration(int32_t AIndex) const { return End(AIndex) - Start(AIndex); }
    // The time of the epochs [AFirst, ALast] that APredicate takes by their stage.
    template <class TPredicate> TTicks TimeOf(int32_t AFirst, int32_t ALast, TPredicate APredicate) const {
        // Both ends are included, so a single epoch is asked for with AFirst equal to ALast, and
        // callers holding a one-past end from RunEnd must pass it less 1.
        TTicks time = 0;
        for (int32_t i = AFirst; i <= ALast; ++i)
            if (APredicate(Stage(i)))
                time += Duration(i);
        return time;
    }
    // The end (one past) of the run from AFrom of epochs whose stage APredicate takes, at most ALimit.
    template <class TPredicate> int32_t RunEnd(int32_t AFrom, int32_t ALimit, TPredicate APredicate) const {
        int32_t end = AFrom;
        // The limit is tested first, so Stage is not asked for an index past the last epoch when a
        // run reaches the end.
        while (end < ALimit && APredicate(Stage(end)))
            ++end;
        return end;
    }

private:
    std::vector<int32_t> FStages;
    std::vector<TTicks> FStarts, FEnds;
};

// First and Last are inclusive epoch indexes. REM adds up the R epochs alone, so the other stages
// bridged inside the episode lengthen its span but not this time.
struct TREMEpisode {
    int32_t First, Last;
    TTicks REM;
};

// NREM-REM cycles of the sleep period [AFirst, ALast], as index pairs of their first and last epochs.
std::vector<std::pair<int32_t, int32_t>> FindCycles(const TEpochs& AEpochs, int32_t AFirst, int32_t ALast) {
    // REM episodes: R epochs with at most kCycleREMGapMost of other epochs between them.
    std::vector<TREMEpisode> episodes;
    for (int32_t i = AFirst; i <= ALast; ++i) {
        if (AEpochs.Stage(i) != fsR)
            continue;
        // The gap runs from the end of the last R epoch to the start of this one, whatever lies
        // between. With epochs of 30 s, 30 other epochs (900 s) still join the two and 31 part
        // them. Episodes therefore come out in time order and do not overlap, which episodeOf
        // depends on.
        if (!episodes.empty() &&
            AEpochs.Start(i) - AEpochs.End(episodes.back().Last) <= Seconds(kCycleREMGapMost)) {
            episodes.back().Last = i;
        } else {
            episodes.push_back({i, i, 0});
        }
        episodes.back().REM += AEpochs.Duration(i);
    }
    // Every R epoch of the sleep period lies in one episode.
    auto episodeOf = [&](int32_t AEpoch) -> const TREMEpisode& {
        // The first episode ending at or after the epoch is the one holding it, but only for an R
        // epoch between AFirst and ALast. The result is dereferenced without a test for the end,
        // so ask for no other epoch.
        return *std::find_if(episodes.begin(), episodes.end(),
                             [AEpoch](const TREMEpisode& AEpisode) { return AEpoch <= AEpisode.Last; });
    };
    const auto isWakeOrN1 = [](int32_t AStage) { return AStage == fsW || AStage == fsN1; };

    std::vector<std::pair<int32_t, int32_t>> cycles;
    int32_t cursor = AFirst;
    while (cursor <= ALast) {
        // A REM period that no NREM precedes since the last cycle ended is in no cycle: the next one starts
        // at the first NREM epoch after it.
        int32_t start = cursor;
        // Wake and unstaged epochs are stepped over one at a time, but an R epoch jumps past its
        // whole episode, so NREM bridged inside that episode cannot start a cycle.
        while (start <= ALast && !IsNREM(AEpochs.Stage(start)))
            start = AEpochs.Stage(start) == fsR ? episodeOf(start).Last + 1 : start + 1;
        if (start > ALast)
            break;
        // From here the scan gathers NREM time until REM or a long wake or N1 stretch closes the
        // candidate. Each way of closing it moves the cursor past what was consumed, so the outer
        // loop always advances.
        TTicks nrem = 0;
        bool ended = false;
        for (int32_t i = start; i <= ALast && !ended;) {
            const int32_t stage = AEpochs.Stage(i);
            if (stage == fsR) {
                const TREMEpisode& episode = episodeOf(i);
                // The first cycle accepts REM of any length. Once a cycle exists, an episode needs
                // 300 s of R: one of 240 s is skipped whole, including any NREM it bridges, which
                // is then not added to nrem.
                const bool counts = cycles.empty() || episode.REM >= Seconds(kCycleREMLeast);
                if (!counts) {
                    // Too short a REM period after the first cycle: part of the NREM period.
                    i = episode.Last + 1;
                    continue;
                }
                // Three outcomes: 900 s of NREM or more makes a cycle ending with the episode;
                // less stretches the previous cycle over this episode; less with no previous cycle
                // leaves the episode in none. So 10 minutes of N2 followed by REM, after a
                // finished cycle, only moves that cycle's end.
                if (nrem >= Seconds(kCycleNREMLeast))
                    cycles.emplace_back(start, episode.Last);
                else if (!cycles.empty())
                    cycles.back().second = episode.Last; // too little NREM to part it from the last cycle
                cursor = episode.Last + 1;
                ended = true;
                continue;
            }
            if (isWakeOrN1(stage)) {
                const int32_t runEnd = AEpochs.RunEnd(i, ALast + 1, isWakeOrN1);
                // Length of the run from i to the end of its last epoch. Shorter runs fall through
                // and are walked epoch by epoch, where their N1 still adds to nrem and their wake
                // does not. After 20 minutes of N2, 16 minutes of wake end the cycle at the last
                // N2 epoch, and the search resumes after the wake.
                if (AEpochs.Start(runEnd - 1) + AEpochs.Duration(runEnd - 1) - AEpochs.Start(i) >=
                    Seconds(kCycleWakeN1Ending)) {
                    // Without REM, a long stretch of wake or N1 ends the cycle before it.
                    if (nrem >= Seconds(kCycleNREMLeast))
                        cycles.emplace_back(start, i - 1);
                    cursor = runEnd;
                    ended = true;
                    continue;
                }
            }
            if (IsNREM(stage))
                nrem += AEpochs.Duration(i);
            ++i;
        }
        // The sleep period ran out before anything closed the candidate. Enough NREM still makes a
        // last cycle, one without counted REM, and nothing is left to scan.
        if (!ended) {
            if (nrem >= Seconds(kCycleNREMLeast))
                cycles.emplace_back(start, ALast);
            break;
        }
    }
    return cycles;
}

// The names and the enum below must keep the same order: the constructor adds the names to
// DBFieldNames in this order, and DoDBGetValue compares a name's index there with the enum.
constexpr const char* kCycleFields[] = {"Number", "Start", "Duration", "NREM", "REM"};
enum { fNumber, fStart, fDuration, fNREM, fREM };

} // namespace

TSleepArchitecture MeasureSleepArchitecture(const TArchitectureInput& AInput) {
    TSleepArchitecture figures;
    const TEpochs epochs(AInput);
    const int32_t n = epochs.Count();
    // Returns with Staged false, which the module later reports as undefined counts and as an
    // empty data set.
    if (n == 0 || AInput.EpochTicks <= 0)
        return figures;
    figures.Staged = true;
    // Both stay -1 on a night with epochs but no sleep. TST is then 0 and the hourly indexes are
    // NaN.
    int32_t first = -1, last = -1;
    for (int32_t i = 0; i < n; ++i)
        if (IsSleep(epochs.Stage(i))) {
            first = first < 0 ? i : first;
            last = i;
        }
    const TTicks tst = epochs.TimeOf(0, n - 1, IsSleep);
    figures.TST = ToSeconds(tst);
    if (AInput.PeriodTicks > 0)
        figures.Efficiency =
            static_cast<long double>(tst) * 100 / static_cast<long double>(AInput.PeriodTicks);

    // Pairs of consecutive epochs: awakenings, stage shifts, transitions.
    for (int32_t i = 0; i + 1 < n; ++i) {
        const int32_t from = epochs.Stage(i), to = epochs.Stage(i + 1);
        // A pair with an unstaged epoch on either side is left out, so sleep followed by an
        // unscored epoch and then wake is no awakening and no stage shift.
        if (from < 0 || to < 0)
            continue;
        // Pairs that stay in the same stage are counted too, on the diagonal; the transition
        // probabilities include them.
        ++figures.Transitions[static_cast<size_t>(from)][static_cast<size_t>(to)];
        figures.StageShifts += from != to ? 1 : 0;
        if (IsSleep(from) && to == fsW) {
            ++figures.Awakenings;
            // Measures the whole wake run that this awakening opens, up to the end of the epochs,
            // so the final awakening counts as well. The comparison is strict and each limit is
            // tested by itself: 60 s of wake passes none, 90 s passes the first, and 330 s passes
            // all three.
            const int32_t runEnd = epochs.RunEnd(i + 1, n, [](int32_t AStage) { return AStage == fsW; });
            const TTicks awake = epochs.TimeOf(i + 1, runEnd - 1, [](int32_t) { return true; });
            for (size_t k = 0; k < kLongAwakenings.size(); ++k)
                figures.LongAwakenings[k] += awake > Seconds(kLongAwakenings[k]) ? 1 : 0;
        }
    }
    figures.AwakeningIndex = PerHour(figures.Awakenings, tst);
    figures.StageShiftIndex = PerHour(figures.StageShifts, tst);
    figures.ArousalAwakeningIndex = PerHour(static_cast<int64_t>(AInput.Arousals) + figures.Awakenings, tst);

    // Bouts: runs of one stage (wake only between the first and the last sleep epoch), and of sleep.
    std::array<std::vector<TTicks>, bkCount> bouts;
    for (int32_t i = 0; i < n;) {
        const int32_t stage = epochs.Stage(i);
        // An unstaged epoch is taken alone and falls into no bout kind, yet it still parts the
        // runs on either side of it.
        const int32_t end =
            stage < 0 ? i + 1 : epochs.RunEnd(i, n, [stage](int32_t A) { return A == stage; });
        const TTicks time = epochs.TimeOf(i, end - 1, [](int32_t) { return true; });
        // Wake before the first or after the last sleep epoch is no bout. The sleep stages map to
        // bkN1 onward by their distance from fsN1, so both enums must list them in the same order.
        if (stage == fsW && i > first && end - 1 < last && first >= 0)
            bouts[bkWakeInSleepPeriod].push_back(time);
        else if (IsSleep(stage))
            bouts[static_cast<size_t>(bkN1 + stage - fsN1)].push_back(time);
        i = end;
    }
    for (int32_t i = 0; i < n;) {
        if (!IsSleep(epochs.Stage(i))) {
            ++i;
            continue;
        }
        // Changes between sleep stages do not break this run; one wake or unstaged epoch does.
        const int32_t end = epochs.RunEnd(i, n, IsSleep);
        const TTicks time = epochs.TimeOf(i, end - 1, [](int32_t) { return true; });
        bouts[bkSleep].push_back(time);
        // Persistent sleep: the first run long enough.
        if (std::isnan(figures.PersistentLatencyShort) && time >= Seconds(kPersistentSleepShort))
            figures.PersistentLatencyShort = ToSeconds(epochs.Start(i));
        if (std::isnan(figures.PersistentLatency) && time >= Seconds(kPersistentSleep)) {
            figures.PersistentLatency = ToSeconds(epochs.Start(i));
            // The search for R starts with the persistent run but may go beyond its end; without a
            // later R epoch the latency stays NaN.
            for (int32_t r = i; r < n; ++r)
                if (epochs.Stage(r) == fsR) {
                    figures.REMLatencyPersistent = ToSeconds(epochs.Start(r) - epochs.Start(i));
                    break;
                }
        }
        i = end;
    }
    for (size_t k = 0; k < bouts.size(); ++k)
        figures.Bouts[k] = BoutsOf(std::move(bouts[k]));

    // What follows needs a sleep period. Without one those figures keep their NaN, while the
    // counts and bouts above stand.
    if (first < 0)
        return figures;
    // The default NaN would survive every addition below, so the thirds start from 0 once there is
    // sleep; a stage absent from a third then reads 0.
    for (auto& third : figures.Thirds)
        third.fill(0);
    const TTicks onset = epochs.Start(first), end = epochs.End(last), span = end - onset;
    figures.TSP = ToSeconds(span);
    if (span > 0)
        figures.Maintenance = static_cast<long double>(tst) * 100 / static_cast<long double>(span);
    figures.SleepOnset = ToSeconds(onset);
    figures.FinalAwakening = ToSeconds(end);
    figures.Midpoint = (ToSeconds(onset) + ToSeconds(end)) / 2;
    figures.WakeInSleepPeriod = ToSeconds(epochs.TimeOf(first, last, [](int32_t A) { return A == fsW; }));

    // Thirds of the sleep period, counted in thirds of a tick so that every bound is exact.
    for (int32_t i = first; i <= last; ++i) {
        const int32_t stage = epochs.Stage(i);
        if (stage < 0)
            continue;
        for (int64_t k = 0; k < 3; ++k) {
            // Epoch and third are compared on a scale three times finer. With onset 0 and a span
            // of 100 ticks, the thirds are 0-100, 100-200 and 200-300; an epoch of ticks 30-60
            // becomes 90-180 and gives 10 to the first and 80 to the second, divided by 3 again
            // when stored.
            const TTicks from = 3 * onset + k * span, to = from + span;
            const TTicks overlap = std::min(3 * epochs.End(i), to) - std::max(3 * epochs.Start(i), from);
            if (overlap > 0)
                figures.Thirds[static_cast<size_t>(k)][static_cast<size_t>(stage)] += ToSeconds(overlap) / 3;
        }
    }

    for (const auto& [from, to] : FindCycles(epochs, first, last)) {
        TSleepCycle cycle;
        cycle.Start = epochs.Start(from);
        // Spans everything from the first to the last epoch of the cycle, wake and unstaged epochs
        // included, so NREM and REM together may come to less than the duration.
        cycle.Duration = epochs.End(to) - cycle.Start;
        cycle.NREM = epochs.TimeOf(from, to, IsNREM);
        cycle.REM = epochs.TimeOf(from, to, [](int32_t A) { return A == fsR; });
        figures.Cycles.push_back(cycle);
    }
    return figures;
}

// ---------------------------------------------------------------------------------------------------------
// TSleepArchitectureModule

TSleepArchitectureModule::TSleepArchitectureModule(TCustomEDFplusAnalysisModuleList* AOwner)
    : TCustomSleepModule(AOwner) {
    SetName("SleepArchitecture");
    // It reads the hypnogram's epochs, no annotation of its own.
    SetRegExprFilterStr("^$");
    SetHasDataBase(true);
    SetDBDisplayedName("SleepCycles");
    for (const char* field : kCycleFields)
        DBFieldNames().Add(field);
}

void TSleepArchitectureModule::ResetResults() {
    TCustomSleepModule::ResetResults();
    FFigures = {};
    FPeriodStart = NAN;
    // Only a reset of interval 0 clears the whole period's copy; resetting a split piece must
    // leave it, since the data set goes on showing it.
    if (IntervalNr() == 0) {
        FWholePeriod = {};
        FWholePeriodStart = NAN;
    }
}

bool TSleepArchitectureModule::DoCalculate() {
    if (!TCustomSleepModule::DoCalculate())
        return false;
    // A split piece leaves the whole period's cycles in the data set.
    ShowWholePeriodCycles();
    const TCustomHypnogramModule* hypnogram = Hypnogram();
    TEDFplusFile* file = EDFplusFile();
    // Set before the checks below, so the period's date-time is there even when no figures can be
    // measured; without a file start it stays NaN and the clock times are undefined.
    if (file != nullptr && file->TAL().FileStartDateTime())
        FPeriodStart = CopyHPDateTime(file->TAL().FileStartDateTime(), Tstart())->DateTime();
    // A hypnogram that could not be built has no figures (its TST is NaN), whatever epochs it laid out.
    if (hypnogram == nullptr || std::isnan(hypnogram->TST()) || hypnogram->EpochDuration() <= 0 ||
        hypnogram->EpochSequence().empty() || !OnTimeGrid(Tstart()) || !OnTimeGrid(Tend()) ||
        !OnTimeGrid(hypnogram->FirstEpochStart()))
        return true;
    TArchitectureInput input;
    input.Epochs = hypnogram->EpochSequence();
    input.EpochTicks = hypnogram->EpochTicks();
    // Both figures are differences of exact ticks, which is why all three times had to lie on the
    // grid. An epoch starting at 1000 s with the period starting at 1010 s gives -10 s, and
    // TEpochs cuts that part off.
    input.FirstEpochOffset = ToTicks(hypnogram->FirstEpochStart()) - ToTicks(Tstart());
    input.PeriodTicks = ToTicks(Tend()) - ToTicks(Tstart());
    // Without an arousal module the count stays 0, and the arousal-plus-awakening index rests on
    // the awakenings alone.
    if (const auto* arousals = Sibling<TEEGArousalsModule>())
        input.Arousals = arousals->CntEEGArousals();
    FFigures = MeasureSleepArchitecture(input);
    if (IntervalNr() == 0) {
        FWholePeriod = FFigures;
        FWholePeriodStart = FPeriodStart;
    }
    // The record count was set before the whole period was stored, so it is set again from the new
    // cycles.
    ShowWholePeriodCycles();
    return true;
}

void TSleepArchitectureModule::ShowWholePeriodCycles() {
    SetDataSetNrRecords(
        FWholePeriod.Staged ? std::max<int32_t>(static_cast<int32_t>(FWholePeriod.Cycles.size()), 1) : 0);
}

TVariant TSleepArchitectureModule::DoDBGetValue(const std::string& AVarName, int32_t ARecNo) {
    if (ARecNo < 0 || ARecNo >= DataSetNrRecords())
        return {};
    const auto k = static_cast<size_t>(ARecNo);
    const bool there = k < FWholePeriod.Cycles.size();
    const int32_t field = DBFieldNames().IndexOf(AVarName);
    // Number is answered before the test for a cycle, because the placeholder row of a staged
    // night without cycles must read 0 while its other fields stay empty.
    if (field == fNumber)
        return static_cast<int64_t>(there ? ARecNo + 1 : 0);
    if (!there)
        return {};
    const TSleepCycle& cycle = FWholePeriod.Cycles[k];
    switch (field) {
    case fStart:
        // Date-times count in days, so the cycle's start is divided by 86400 seconds: a cycle
        // 21600 s into the period adds 0.25.
        return std::isnan(FWholePeriodStart) ? TVariant()
                                             : TVariant(static_cast<long double>(
                                                   FWholePeriodStart + TicksToSeconds(cycle.Start) / 86400));
    case fDuration:
        return TicksToSeconds(cycle.Duration);
    case fNREM:
        return TicksToSeconds(cycle.NREM);
    case fREM:
        return TicksToSeconds(cycle.REM);
    default:
        return {};
    }
}

bool TSleepArchitectureModule::DoGetAnalysisResults() {
    if (!TCustomSleepModule::DoGetAnalysisResults())
        return false;
    TXMLNode category = FindOrAddCategory("PSG_Hypnogram");
    if (category == nullptr)
        return false;
    // These answers come from the interval analysed last, unlike the data set, which keeps to the
    // whole period.
    const TSleepArchitecture& f = FFigures;
    const std::string p = "20270105_PSGHyp_";
    // Counts of a night without stages are undefined, not 0.
    auto count = [&](const std::string& AName, int64_t AValue) {
        if (f.Staged)
            SetAnswerInteger(category, p + AName, AValue);
        else
            SetAnswerFloat(category, p + AName, NAN);
    };
    // Turns seconds from the period's start into a date-time. It is NaN if either the figure or
    // the period's start is unknown.
    auto clock = [&](const std::string& AName, long double ASeconds) {
        SetAnswerDateTime(category, p + AName,
                          std::isnan(ASeconds) || std::isnan(FPeriodStart)
                              ? static_cast<TDateTime>(NAN)
                              : static_cast<TDateTime>(FPeriodStart + ASeconds / 86400));
    };
    SetAnswerFloat(category, p + "SleepEfficiency", f.Efficiency);
    SetAnswerFloat(category, p + "SleepMaintEfficiency", f.Maintenance);
    SetAnswerFloat(category, p + "PersistentSleepLat", f.PersistentLatency);
    SetAnswerFloat(category, p + "PersistentSleepLat5", f.PersistentLatencyShort);
    SetAnswerFloat(category, p + "REMLatPersistent", f.REMLatencyPersistent);
    SetAnswerFloat(category, p + "WASO_SleepPeriod", f.WakeInSleepPeriod);
    count("Awakenings", f.Awakenings);
    SetAnswerFloat(category, p + "AwakeningIndex", f.AwakeningIndex);
    for (size_t k = 0; k < kLongAwakenings.size(); ++k)
        count("Awakenings_Over" + IntToStr(kLongAwakenings[k] / 60) + "min", f.LongAwakenings[k]);
    count("StageShifts", f.StageShifts);
    SetAnswerFloat(category, p + "StageShiftIndex", f.StageShiftIndex);
    SetAnswerFloat(category, p + "ArousalAwakeningIndex", f.ArousalAwakeningIndex);
    clock("SleepOnsetTime", f.SleepOnset);
    clock("SleepMidpoint", f.Midpoint);
    clock("FinalAwakening", f.FinalAwakening);
    for (size_t k = 0; k < bkCount; ++k) {
        const std::string name = std::string("Bouts_") + kBoutKindNames[k];
        count(name + "_Count", f.Bouts[k].Count);
        SetAnswerFloat(category, p + name + "_Mean", f.Bouts[k].Mean);
        SetAnswerFloat(category, p + name + "_Median", f.Bouts[k].Median);
        SetAnswerFloat(category, p + name + "_Longest", f.Bouts[k].Longest);
    }
    for (size_t from = 0; from < fsCount; ++from) {
        // The row total includes the pairs that stay in the stage, so the probabilities of a row
        // add up to 1. With 90 pairs from N2 to N2 and 10 to other stages, staying has 0.9. A
        // stage that no pair starts from gets NaN.
        int64_t total = 0;
        for (const int32_t c : f.Transitions[from])
            total += c;
        for (size_t to = 0; to < fsCount; ++to) {
            const std::string pair = std::string(kFiveStageNames[from]) + "_" + kFiveStageNames[to];
            count("Trans_" + pair, f.Transitions[from][to]);
            SetAnswerFloat(category, p + "TransProb_" + pair,
                           total > 0 ? static_cast<long double>(f.Transitions[from][to]) / total
                                     : static_cast<long double>(NAN));
        }
    }
    count("Cycles", static_cast<int64_t>(f.Cycles.size()));
    // Writes the same set of answers for every night, with NaN for cycles that did not occur.
    // Cycles beyond kReportedCycles are in the count above and in the data set, but get no answers
    // of their own.
    for (int32_t k = 0; k < kReportedCycles; ++k) {
        const bool there = static_cast<size_t>(k) < f.Cycles.size();
        const TSleepCycle cycle = there ? f.Cycles[static_cast<size_t>(k)] : TSleepCycle{};
        const std::string name = "Cycle" + IntToStr(k + 1) + "_";
        auto seconds = [&](TTicks ATicks) {
            return there ? TicksToSeconds(ATicks) : static_cast<long double>(NAN);
        };
        clock(name + "Start", seconds(cycle.Start));
        SetAnswerFloat(category, p + name + "Duration", seconds(cycle.Duration));
        SetAnswerFloat(category, p + name + "NREM", seconds(cycle.NREM));
        SetAnswerFloat(category, p + name + "REM", seconds(cycle.REM));
    }
    for (size_t k = 0; k < 3; ++k)
        for (size_t s = 0; s < fsCount; ++s)
            SetAnswerFloat(category,
                           p + "Third" + IntToStr(static_cast<int64_t>(k + 1)) + "_" + kFiveStageNames[s],
                           f.Thirds[k][s]);
    return true;
}

bool TSleepArchitectureModule::DoGetParameterDescriptions(TStringList& AList) {
    TCustomSleepModule::DoGetParameterDescriptions(AList);
    // The minutes in these texts are written out by hand and must be changed together with the
    // constants, such as kPersistentSleep (600 s, 10 minutes) and the cycle limits of 900 and 300
    // s.
    AList.SetValues("Sleep efficiency", "TST as a percentage of TIB; sleep maintenance efficiency: of TSP");
    AList.SetValues("Persistent sleep",
                    "Latency from the period start to the first 10 minutes of uninterrupted "
                    "sleep (stages 1 to 4 or REM)");
    AList.SetValues("Awakenings",
                    "Changes from a sleep epoch to a wake epoch, and their number per hour of TST");
    AList.SetValues("Midpoint of sleep", "Halfway from sleep onset to the end of the last sleep epoch");
    AList.SetValues("Cycles",
                    "NREM-REM cycles by modified Feinberg and Floyd rules (at least 15 minutes of NREM; "
                    "REM periods of 5 minutes or more from the second cycle on, joined across up to 15 "
                    "minutes of other stages; 15 minutes of wake or N1 end a cycle without REM)");
    return true;
}

} // namespace hypnova
