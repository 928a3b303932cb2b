/*
 * Builds one table that gives each results variable its unit, a sentence of explanation and, for
 * some, a type, and looks names up in it. The first lookup or listing makes Dictionary() run the
 * Add... functions in turn on one TTable, and the finished map then stays for the rest of the
 * program. Many names are not spelled out: a base name is joined with the suffixes of a state
 * list, and the sentence is joined with the matching phrases. A name that is described twice, or
 * asked for but not described, throws EVariableDictionary, so the names here must match those the
 * callers use letter for letter.
 */
#include "analysis/VariableDictionary.h"

#include <cctype>
#include <map>
#include <utility>

#include "analysis/AnnotationAccount.h"

namespace hypnova {

// The units used by the entries below. TTable::Add does not compare its unit with this list, so an
// entry with a new unit needs that unit added here by hand.
const std::vector<std::string> kVariableUnits = {"s",     "events/h",  "%",    "count",  "bpm",
                                                 "ratio", "date-time", "text", "%·min/h"};

namespace {

// The words every date-time answer carries: its value is a day count, not a clock text.
const std::string kDayCount = "as a date-time (days since 1899-12-30, the fraction being the time of day)";

// The words of a figure that needs sleep stages.
const std::string kNotStaged = "empty when the sleep stages are not scored or the hypnogram refused them";

// Phrases of the sleep states, shared by the modules that mean the same by them.
const std::string kSleepEpoch = "with onset in a sleep epoch (stage 1-4, REM or movement time)";
// State phrases start without a space and end without a full stop: AddStates puts the space before
// them and Add the full stop after them. That lets the same phrase close a count's sentence or be
// continued with ", per hour of ..." for a rate.
const std::string kREMEpoch = "with onset in a REM epoch";
// This phrase and the REM one leave out movement time, while kSleepEpoch includes it. An event
// that starts in a movement-time epoch therefore belongs to the _tst figures but to neither _REM
// nor _NREM, and those two need not add up to _tst.
const std::string kNREMEpoch = "with onset in a stage 1-4 (NREM) epoch";
const std::string kPerHourTST = "per hour of total sleep time (TST)";

// A state a family of figures is taken over: the suffix of the variable's name and the words that end its
// sentence.
struct TState {
    // Appended to the base name exactly as written, so any underscore must be part of it. An empty
    // suffix makes the base name itself a variable.
    std::string Suffix;
    // Follows the figure's text after one space, and may be followed by the tail given to
    // AddStates.
    std::string Phrase;
};
using TStates = std::vector<TState>;

// Respiratory events lying wholly in wake epochs are not counted by the respiratory module.
const TStates kRespCount = {{"", "in the analysed period, leaving out events wholly in wake epochs"},
                            {"_tst", kSleepEpoch}};
// These suffixes have no underscore: the base PSGResp_AHI gives PSGResp_AHIreport, PSGResp_AHItsp,
// PSGResp_AHItst and PSGResp_AHIscore. The order matters, because the next list picks its entries
// by position.
const TStates kRespRate = {
    {"report", "per hour of the analysed period"},
    {"tsp", "from sleep onset on, per hour of the sleep period (TSP)"},
    {"tst", kSleepEpoch + ", " + kPerHourTST},
    {"score", "per hour of the span from the first to the last event's onset"},
};
// Entries 0 and 2 are the report and tst states. A state inserted before them in kRespRate would
// silently change which variables exist. The entries are copied when the globals are initialised,
// so this list has to stay below kRespRate.
const TStates kRespRateReportTST = {kRespRate[0], kRespRate[2]};
// With the underscore these suffixes can share a base with kRespRate without a clash:
// PSGResp_AHItst and PSGResp_AHI_REM are different keys.
const TStates kStateRate = {
    {"_REM", kREMEpoch + ", per hour of REM sleep (REM epochs times the epoch length)"},
    {"_NREM", kNREMEpoch + ", per hour of NREM sleep (stage 1-4 epochs times the epoch length)"}};
// Takes both entries of kStateRate by position, so it must come after it. The denominator follows
// the state: an event in REM is divided by hours of REM sleep, not by total sleep time.
const TStates kRuleRate = {{"_tst", kSleepEpoch + ", " + kPerHourTST}, kStateRate[0], kStateRate[1]};
// Has the same three suffixes as kRuleRate, so a count and its index can be paired by name. Only
// the "per hour" words are missing.
const TStates kRuleCount = {{"_tst", kSleepEpoch}, {"_REM", kREMEpoch}, {"_NREM", kNREMEpoch}};

// No suffix is empty here, so a bare PSGOxi_Mean does not exist, only PSGOxi_Mean_Period and the
// like. The suffix is _TST in capitals, unlike the respiratory _tst, and lookups tell the two
// apart. Movement time is not part of this sleep state.
const TStates kOximetryStates = {{"_Period", "in the analysed period"},
                                 {"_TST", "in sleep epochs (stage 1-4 or REM)"},
                                 {"_REM", "in REM epochs"},
                                 {"_NREM", "in stage 1-4 (NREM) epochs"}};

// The limb-movement groups: a movement belongs to the group of the stage of its onset's epoch.
const std::string kLMTST = "with onset in a stage 1-4 or REM epoch within the sleep period";
// AddLimbMovements also walks this list directly for the interval statistics and periodicity
// indices, so a state added here adds variables there too.
const TStates kLMCount = {{"", "in the analysed period"},
                          {"_Wake", "with onset in a wake epoch"},
                          {"_TST", kLMTST},
                          {"_NREM", kNREMEpoch},
                          {"_REM", kREMEpoch}};
// Has the suffixes of kLMCount in the same order, but each phrase names its own denominator. With
// 8 h analysed and 6 h of sleep, 10 movements in wake epochs give 10 / (8 - 6) = 5 per hour for
// _Wake.
const TStates kLMRate = {
    {"", "per hour of the analysed period"},
    {"_Wake", "with onset in a wake epoch, per hour of the analysed period less total sleep time"},
    {"_TST", kLMTST + ", " + kPerHourTST},
    {"_NREM", kNREMEpoch + ", per hour of NREM sleep (total sleep time less REM sleep)"},
    {"_REM", kREMEpoch + ", per hour of REM sleep"}};

// Works on its own copy, so the caller's phrase stays as it was. Only the first byte is changed,
// and the cast to unsigned char is needed because toupper is undefined for negative char values.
// An empty text comes back unchanged.
std::string Capitalised(std::string AText) {
    if (!AText.empty())
        AText[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(AText[0])));
    return AText;
}

// Collects the entries while the dictionary is built and keeps two rules: a name occurs once, and
// each sentence gets its full stop here. Texts passed in must therefore not end with one.
class TTable {
public:
    // One sentence: the text and a full stop.
    void Add(const std::string& AVariable, const std::string& AUnit, const std::string& AText,
             const std::string& AType = "") {
        // emplace leaves an existing entry alone and reports false, so a second description never
        // replaces the first but stops the build. This catches composed names that collide with
        // names spelled out elsewhere.
        if (!FEntries.emplace(AVariable, TVariableDescription{AUnit, AText + ".", AType}).second)
            throw EVariableDictionary("The variable dictionary describes " + AVariable + " twice");
    }
    // The figure AWhat over each state, ATail after the state; the variable is the base name and the
    // state's suffix.
    void AddStates(const std::string& ABase, const std::string& AUnit, const std::string& AWhat,
                   const TStates& AStates, const std::string& ATail = "") {
        // The base PSGResp_Count_Central with kRespCount gives PSGResp_Count_Central and
        // PSGResp_Count_Central_tst. The tail follows the phrase without a space, so it has to
        // bring its own comma or space. Entries made this way have an empty type; one that needs a
        // type must go through Add.
        for (const TState& state : AStates)
            Add(ABase + state.Suffix, AUnit, AWhat + " " + state.Phrase + ATail);
    }
    // Moves the map out instead of copying it. The table is not to be used afterwards, so this is
    // the last call of the build.
    std::map<std::string, TVariableDescription> Take() { return std::move(FEntries); }

private:
    // Ordered by name, which gives DescribedVariables its order. A map's entries also stay where
    // they are in memory, so a reference to one can be handed out.
    std::map<std::string, TVariableDescription> FEntries;
};

void AddReport(TTable& T) {
    T.Add("Report_Title", "text", "Title of the report, as the program names it");
    T.Add("Report_UserName", "text",
          "Full name of the scorer whose file-name ending, in the settings' list of manual-analysis users, "
          "ends the recording's name; empty when none does");
    // A value of 1.25 means 1899-12-31 06:00: one whole day after day 0, and a quarter of a day as
    // the time.
    T.Add("Report_Start", "date-time", "Start of the analysed period " + kDayCount);
    T.Add("Report_End", "date-time", "End of the analysed period " + kDayCount);
    T.Add("Report_Duration", "s",
          "Length of the analysed period in seconds (typed datetime, but the value is seconds, not days)");
    T.Add("AppInfo_EXEFullPath", "text", "Full path of the program that wrote the results");
    T.Add("AppInfo_FileVersion", "text", "Version of the program that wrote the results");
    T.Add("AppInfo_ProductName", "text", "Product name of the program that wrote the results");
    T.Add("PatInfo_Id", "text", "Patient code from the recording's header");
    T.Add("PatInfo_Name", "text", "Patient name from the recording's header");
    T.Add("PatInfo_Gender", "text", "Patient sex from the recording's header (F or M), empty when not given");
    T.Add("PatInfo_BirthDate", "date-time",
          "Patient birth date from the recording's header " + kDayCount + ", empty when not given");
    T.Add("Files_Mask", "text",
          "Names of the recording's files as one pattern: their common start, * for the differing rest, and "
          "the extension");
    T.Add("Files_Start", "date-time", "Start of the earliest of the recording's files " + kDayCount);
    T.Add("Files_End", "date-time", "End of the latest of the recording's files " + kDayCount);
}

void AddHypnogram(TTable& T) {
    // Nine places, shared by the two epoch lists and by both sides of the 9 by 9 table, so one
    // index means the same stage in all three. The sixth number, for example, is REM.
    const std::string stages = "in the order W, 1, 2, 3, 4, REM, movement time, unscored, not covered by a "
                               "stage annotation (N1 to N3 "
                               "counting as 1 to 3)";
    T.Add("PSGHyp_AnalysisStart", "date-time",
          "Start of the period the sleep stages were analysed over " + kDayCount);
    T.Add("PSGHyp_AnalysisEnd", "date-time",
          "End of the period the sleep stages were analysed over " + kDayCount);
    // Annotations of 60 s and 90 s give an epoch of 30 s, even if no single annotation is that
    // short.
    T.Add("PSGHyp_EpochDuration", "s",
          "Length of a scoring epoch, the greatest common divisor of the sleep-stage annotations' durations");
    T.Add("PSGHyp_TST", "s",
          "Total sleep time (TST): the time of the stage 1-4 and REM epochs in the analysed period; " +
              kNotStaged);
    T.Add("PSGHyp_TSP", "s",
          "Total sleep period (TSP): from sleep onset (the first stage 1-4 or REM epoch) to the end of the "
          "last stage 1-4 or REM epoch, 0 without sleep; " +
              kNotStaged);
    // Does not end with kNotStaged like its neighbours, because the length of the period needs no
    // stages. It has a value even for an unscored night.
    T.Add("PSGHyp_TIB", "s",
          "Time in bed (TIB): the length of the analysed period, whether or not its sleep stages are scored "
          "(the period is the longest lights-off to lights-on span, else the whole recording)");
    T.Add("PSGHyp_SOLAT", "s",
          "Sleep onset latency: from the start of the analysed period to the first stage 1-4 or REM epoch, "
          "empty without sleep or when the sleep stages are not scored");
    // A missing REM period is told by -1, not by an empty value as for the sleep onset latency.
    // Code that averages latencies has to drop the -1 first.
    T.Add("PSGHyp_REMLAT", "s",
          "REM latency: from sleep onset to the first REM epoch, -1 without REM sleep; " + kNotStaged);
    // In effect this is time in bed less onset latency less total sleep time. A period of 28800 s
    // with onset after 1200 s and 24000 s of sleep gives 3600 s. Movement-time and unscored epochs
    // are part of it.
    T.Add("PSGHyp_WASO", "s",
          "Wake after sleep onset: the time from sleep onset to the end of the analysed period that is not "
          "stage 1-4 or REM, -1 without sleep; " +
              kNotStaged);
    T.Add("PSGHyp_Count_SleepStage", "count",
          "Number of epochs of each stage in the analysed period, a bracketed list " + stages);
    T.Add("PSGHyp_TSP_StagesCount", "count",
          "Number of epochs of each stage within the sleep period (TSP), a bracketed list " + stages);
    // The cells add up to one less than the number of epochs, since the last epoch has no next
    // one: 960 epochs make 959 steps.
    T.Add(
        "PSGHyp_Count_StageShifts", "count",
        "Number of steps from each epoch to the next in the analysed period, a bracketed 9 by 9 table whose "
        "row is the stage stepped from and column the stage stepped to (the diagonal counting epochs "
        "followed "
        "by the same stage), both " +
            stages);
    struct TStage {
        const char* Name;
        const char* Phrase;
    };
    // The SW row covers the time of rows 3 and 4 again, so adding all nine rows would count
    // slow-wave sleep twice.
    const TStage inTSP[] = {{"W", "wake"},
                            {"1", "stage 1 (N1)"},
                            {"2", "stage 2 (N2)"},
                            {"3", "stage 3 (N3)"},
                            {"4", "stage 4"},
                            {"SW", "slow-wave sleep (stages 3 and 4)"},
                            {"REM", "REM sleep"},
                            {"Movement", "movement-time epochs"},
                            {"Unknown", "epochs unscored or not covered by a stage annotation"}};
    // The std::string is needed to start the joining, since two plain C texts cannot be added. The
    // names run from PSGHyp_TSP_TstageW to PSGHyp_TSP_TstageUnknown.
    for (const TStage& stage : inTSP)
        T.Add(std::string("PSGHyp_TSP_Tstage") + stage.Name, "s",
              std::string("Time in ") + stage.Phrase + " within the sleep period (TSP); " + kNotStaged,
              "integer");
    // There is no row for stage 1. A step from stage 3 or 4 to wake is counted in its own row and
    // again under SW.
    const TStage toWake[] = {{"2", "stage 2 (N2)"},
                             {"3", "stage 3 (N3)"},
                             {"4", "stage 4"},
                             {"SW", "slow-wave sleep (stage 3 or 4)"},
                             {"REM", "REM sleep"}};
    // Gives names such as PSGHyp_Count_ShiftStage2toW. Only a direct step counts: stage 2,
    // movement time, then wake is not a step from stage 2 to wake.
    for (const TStage& stage : toWake)
        T.Add(std::string("PSGHyp_Count_ShiftStage") + stage.Name + "toW", "count",
              std::string("Number of steps from a ") + stage.Phrase +
                  " epoch straight to a wake epoch in the analysed period");
    T.Add(
        "PSGHyp_PeriodOrigin", "text",
        "Where the analysed period comes from: Lights (the longest lights-off to lights-on span), Recording "
        "(the whole recording) or Chosen (any other period)");
}

void AddSleepArchitecture(TTable& T) {
    const std::string sleep = "sleep (stages 1-4 and REM)";
    // Goes last in a sentence, after any reason of the figure's own, because it brings its
    // semicolon with it.
    const std::string empty = "; " + kNotStaged;
    // With 24000 s of sleep in a period of 28800 s this is 83.3 %.
    T.Add("PSGHyp_SleepEfficiency", "%", "Sleep efficiency: TST as a percentage of TIB" + empty);
    // Divides by the sleep period instead of time in bed, so the onset latency and the time after
    // the last sleep epoch do not lower it. 24000 s of sleep in a sleep period of 26400 s give
    // 90.9 %.
    T.Add("PSGHyp_SleepMaintEfficiency", "%",
          "Sleep maintenance efficiency: TST as a percentage of TSP, empty without sleep" + empty);
    T.Add("PSGHyp_PersistentSleepLat", "s",
          "Latency to persistent sleep: from the start of the analysed period to the first run of 10 "
          "minutes of uninterrupted " +
              sleep + " (Luna SOL_PER), empty without such a run" + empty);
    // Never longer than the 10-minute latency when both exist, because a run of 10 minutes
    // contains one of 5. It can have a value on a night where the 10-minute latency is empty.
    T.Add("PSGHyp_PersistentSleepLat5", "s",
          "Latency to the first run of 5 minutes of uninterrupted " + sleep +
              " (YASA SOL_5min), empty without such a run" + empty);
    // Differs from PSGHyp_REMLAT in two ways: it starts from persistent sleep instead of the first
    // sleep epoch, and a missing REM epoch leaves it empty instead of -1.
    T.Add(
        "PSGHyp_REMLatPersistent", "s",
        "REM latency from persistent sleep: from the start of the first 10-minute run of sleep to the first "
        "REM epoch at or after it, empty without either" +
            empty);
    // Narrower than PSGHyp_WASO at both its limits: it stops at the last sleep epoch and takes
    // wake epochs only. If 1800 s of a PSGHyp_WASO of 3600 s follow the last sleep epoch, at most
    // 1800 s remain here.
    T.Add("PSGHyp_WASO_SleepPeriod", "s",
          "Wake between the first and the last sleep epoch (Luna and YASA WASO; the catalogue's WASO runs to "
          "the end of the period and counts every epoch that is not sleep), empty without sleep" +
              empty);
    // Sleep that passes into movement time before wake is not counted, since the step has to be
    // direct.
    T.Add("PSGHyp_Awakenings", "count",
          "Number of awakenings: steps from a sleep epoch straight to a wake epoch in the analysed period" +
              empty,
          "integer");
    T.Add("PSGHyp_AwakeningIndex", "events/h",
          "Awakenings per hour of TST (Luna SFI), empty without sleep" + empty);
    // The three counts are nested, not separate classes: a wake run of 6 minutes is in all of
    // them, one of 90 s only in Over1min. The limit itself is excluded, so a run of exactly 60 s
    // is in none.
    for (const char* minutes : {"1", "2", "5"})
        T.Add(std::string("PSGHyp_Awakenings_Over") + minutes + "min", "count",
              std::string("Number of awakenings whose run of wake epochs lasts longer than ") + minutes +
                  " min" + empty,
              "integer");
    // Works on five stages, so a step from stage 3 to stage 4 is no shift here, although the 9 by
    // 9 table of PSGHyp_Count_StageShifts lists it off the diagonal.
    T.Add("PSGHyp_StageShifts", "count",
          "Number of steps from an epoch to the next of another stage among W, N1, N2, N3 (stages 3 and 4) "
          "and REM in the analysed period (movement time and unscored epochs neither shift nor are shifted "
          "to)" +
              empty,
          "integer");
    T.Add("PSGHyp_StageShiftIndex", "events/h", "Stage shifts per hour of TST, empty without sleep" + empty);
    T.Add("PSGHyp_ArousalAwakeningIndex", "events/h",
          "Arousals of the analysed period and awakenings together, per hour of TST, empty without sleep" +
              empty);
    T.Add("PSGHyp_SleepOnsetTime", "date-time",
          "Clock time of sleep onset, the start of the first sleep epoch, " + kDayCount +
              "; empty without sleep or stages");
    // Taken from the clock only, whatever wake lies between: onset at 23:00 and the last sleep
    // ending at 07:00 give 03:00.
    T.Add("PSGHyp_SleepMidpoint", "date-time",
          "Midpoint of sleep, halfway from sleep onset to the end of the last sleep epoch, " + kDayCount +
              "; empty without sleep or stages");
    T.Add("PSGHyp_FinalAwakening", "date-time",
          "Clock time of the final awakening, the end of the last sleep epoch, " + kDayCount +
              "; empty without sleep or stages");
    // The Sleep row joins neighbouring stages: N2 followed directly by N3 is one sleep bout but
    // one bout of each stage. The counts of the stages therefore do not add up to that of Sleep.
    const struct {
        const char* Name;
        const char* Phrase;
    } bouts[] = {{"WSP", "wake between the first and the last sleep epoch"},
                 {"N1", "stage N1"},
                 {"N2", "stage N2"},
                 {"N3", "stage N3 (stages 3 and 4)"},
                 {"R", "REM sleep"},
                 {"Sleep", "sleep of any stage"}};
    // Each kind gives four variables. Bouts of 30, 60 and 300 s have a count of 3, a mean of 130
    // s, a median of 60 s and a longest of 300 s. Only the three lengths are described as empty
    // when there is no bout.
    for (const auto& bout : bouts) {
        const std::string base = std::string("PSGHyp_Bouts_") + bout.Name;
        const std::string of = std::string("bouts (runs of consecutive epochs) of ") + bout.Phrase;
        T.Add(base + "_Count", "count", "Number of " + of + empty, "integer");
        T.Add(base + "_Mean", "s", "Mean length of the " + of + ", empty without one" + empty);
        T.Add(base + "_Median", "s", "Median length of the " + of + ", empty without one" + empty);
        T.Add(base + "_Longest", "s", "Length of the longest of the " + of + ", empty without one" + empty);
    }
    // The five stage names serve both the transitions and the thirds of the night below. N3 stands
    // for stages 3 and 4 together, so these variables do not match the stage rows of the older
    // PSGHyp_TSP_Tstage names.
    const char* const names[] = {"W", "N1", "N2", "N3", "R"};
    // Runs through all 25 ordered pairs, including a stage to itself, so staying in a stage counts
    // as a step as well.
    for (const char* from : names)
        for (const char* to : names) {
            const std::string pair = std::string(from) + "_" + to;
            const std::string step =
                std::string("steps from a ") + from + " epoch to a " + to + " epoch (N3: stages 3 and 4)";
            T.Add("PSGHyp_Trans_" + pair, "count", "Number of " + step + " in the analysed period" + empty,
                  "integer");
            // The share is taken per starting stage, so the five values from one stage add up to
            // 1. If 200 steps leave N2 epochs, 180 to N2, 10 to N3, 5 to R and 5 to W, the values
            // are 0.9, 0.05, 0.025, 0.025 and 0 for N1.
            T.Add("PSGHyp_TransProb_" + pair, "ratio",
                  "Share of the steps from a " + std::string(from) +
                      " epoch to an epoch of the five stages that go to " + to +
                      ", empty without such steps" + empty);
        }
    T.Add("PSGHyp_Cycles", "count",
          "Number of NREM-REM cycles by modified Feinberg and Floyd rules (README gives the rules)" + empty,
          "integer");
    // The names are fixed, so eight cycles are described whatever the night holds; with five
    // cycles the variables of cycles 6 to 8 are empty. Changing the limit changes which names can
    // be looked up.
    for (int k = 1; k <= 8; ++k) {
        const std::string base = "PSGHyp_Cycle" + std::to_string(k) + "_";
        const std::string which = "of NREM-REM cycle " + std::to_string(k) + ", empty without it";
        T.Add(base + "Start", "date-time", "Start " + which + ", " + kDayCount);
        T.Add(base + "Duration", "s", "Length " + which);
        T.Add(base + "NREM", "s", "Time in stages 1-4 " + which);
        T.Add(base + "REM", "s", "Time in REM sleep " + which);
    }
    const char* const thirds[] = {"first", "second", "last"};
    // The index counts from 0 while the names count from 1, so Third1 goes with "first" and Third3
    // with "last". A sleep period of 26400 s is cut into spans of 8800 s.
    for (int k = 0; k < 3; ++k)
        for (const char* stage : names)
            T.Add("PSGHyp_Third" + std::to_string(k + 1) + "_" + stage, "s",
                  std::string("Time in ") + stage + " in the " + thirds[k] +
                      " third of the sleep period (TSP split in three equal spans of time), empty without "
                      "sleep" +
                      empty);
}

void AddNaps(TTable& T) {
    // Unlike most figures, these cover the whole recording and not the analysed period. The phrase
    // is worded to fit after "Number of" as well as after "of".
    const std::string naps = "the naps (Nap starts to Nap ends) of the whole recording";
    // The three means differ only in what a nap without sleep adds. Scored naps with latencies of
    // 300 s and 600 s and a third without sleep give 450 s here, (300 + 600 + 1200) / 3 = 700 s by
    // the MSLT rule and (300 + 600 + 2400) / 3 = 1100 s by the MWT rule.
    T.Add("PSGNap_AvgSleepOnset", "s",
          "Mean sleep latency (nap start to the first stage 1-4 or REM) of those of " + naps + " with sleep");
    T.Add("PSGNap_AvgMSLTSleepOnset", "s",
          "Mean sleep latency of the scored ones of " + naps +
              ", a nap without sleep counting as 1200 s (the MSLT rule); empty when none is scored");
    T.Add("PSGNap_AvgMWTSleepOnset", "s",
          "Mean sleep latency of the scored ones of " + naps +
              ", a nap without sleep counting as 2400 s (the MWT rule); empty when none is scored");
    T.Add("PSGNap_Count_SOREMP", "count",
          "Number of " + naps +
              " with a sleep-onset REM period (REM within 15 minutes of the nap's sleep onset)");
    T.Add("PSGNap_Count", "count", "Number of " + naps);
    // Tells a nap that was never scored from one scored without sleep. Only the latter enters the
    // MSLT and MWT means with its fixed latency.
    T.Add("PSGNap_Count_Unscored", "count",
          "Number of " + naps +
              " that no sleep-stage annotation covers; they have no latency and are left out of the means");
}

// Apneas, hypopneas and RERAs by kind, as the respiratory module counts them.
void AddRespiratoryEvents(TTable& T) {
    // The table of durations below holds a pointer into this string, so it must stay alive and
    // unchanged until the loops are done.
    const std::string all = "respiratory events of all kinds (apneas, hypopneas and RERAs)";
    struct TKind {
        const char* Name;
        const char* Phrase;
    };
    // AllApnea and AllHypopnea overlap the rows above them, so the percentages of the ten rows can
    // exceed 100 together. With 6 obstructive apneas and 4 RERAs, Obstructive and AllApnea are
    // both 60 % and RERA is 40 %.
    const TKind kinds[] = {{"Obstructive", "obstructive apneas"},
                           {"Central", "central apneas"},
                           {"Mixed", "mixed apneas"},
                           {"Apnea", "apneas of unspecified type (scored as Apnea)"},
                           {"AllApnea", "apneas of all types"},
                           {"HypObstructive", "obstructive hypopneas"},
                           {"HypCentral", "central hypopneas"},
                           {"Hypopnea", "hypopneas of unspecified type (scored as Hypopnea)"},
                           {"AllHypopnea", "hypopneas of all types"},
                           {"RERA", "respiratory effort-related arousals (RERAs)"}};
    T.AddStates("PSGResp_Count", "count", "Number of " + all, kRespCount);
    T.AddStates("PSGResp_Count_ApneaHypopnea", "count", "Number of apneas and hypopneas of all types",
                kRespCount);
    // Each kind gives a count for the period, a count for sleep and a share. Only the share goes
    // through Add directly, as it has a single state and needs a type.
    for (const TKind& kind : kinds) {
        T.AddStates(std::string("PSGResp_Count_") + kind.Name, "count",
                    std::string("Number of ") + kind.Phrase, kRespCount);
        // A night without events writes these as the integer 0, stored files keep that; the column is a
        // float.
        T.Add(std::string("PSGResp_Percentage_") + kind.Name, "%",
              std::string("Share of ") + kind.Phrase + " among the " + all +
                  " in the analysed period, 0 when there are none",
              "float");
    }

    // Durations of the events wholly in the period.
    const TKind durations[] = {{"", all.c_str()},
                               {"Apnea_", "apneas of all types"},
                               {"Hypopnea_", "hypopneas of all types"},
                               {"ApneaHypopnea_", "apneas and hypopneas of all types"},
                               {"RERA_", "RERAs"}};
    // Reuses the name and phrase pair for the second half of the name. The first halves bring
    // their own underscore, which gives PSGResp_TotalDuration for all events and
    // PSGResp_RERA_MeanDuration for RERAs.
    const TKind measures[] = {{"TotalDuration", "Summed duration"},
                              {"MinDuration", "Shortest duration"},
                              {"MaxDuration", "Longest duration"},
                              {"MeanDuration", "Mean duration"}};
    // Only the first phrase of kRespCount is used, so these durations exist for the analysed
    // period and have no _tst form.
    for (const TKind& kind : durations)
        for (const TKind& measure : measures)
            T.Add(std::string("PSGResp_") + kind.Name + measure.Name, "s",
                  std::string(measure.Phrase) + " of the " + kind.Phrase + " " + kRespCount[0].Phrase);

    // A hypopnea goes with a scored desaturation whose onset lies from 20 s after its onset to 45 s after its
    // end, and with an arousal whose onset lies within 5 s of its end.
    T.AddStates("PSGResp_Count_HypDesat", "count", "Number of hypopneas of all types", kRespCount,
                ", that have a scored desaturation (onset from 20 s after the hypopnea's onset to 45 s after "
                "its end) and no arousal");
    T.AddStates("PSGResp_Count_HypAr", "count", "Number of hypopneas of all types", kRespCount,
                ", that have an arousal (onset within 5 s of the hypopnea's end) and no scored desaturation");
    // The three groups exclude each other, and a hypopnea with neither sign is in none of them.
    // For a hypopnea from 100 s to 120 s, a desaturation must start between 120 s and 165 s and an
    // arousal between 115 s and 125 s; with both it is counted here.
    T.AddStates("PSGResp_Count_HypArDesat", "count", "Number of hypopneas of all types", kRespCount,
                ", that have both a scored desaturation and an arousal");
    const TKind others[] = {{"Hypoventilation", "hypoventilation events"},
                            {"CSBreathing", "Cheyne-Stokes breathing events"},
                            {"PeriodicBreathing", "periodic breathing events"}};
    for (const TKind& kind : others)
        T.Add(std::string("PSGResp_Count_") + kind.Name, "count",
              std::string("Number of ") + kind.Phrase + " " + kRespCount[0].Phrase);
}

// The indices: the whole period, the sleep period, sleep, the scored span, and REM and NREM sleep.
void AddRespiratoryIndices(TTable& T) {
    // These texts name only what is counted. The "per hour of ..." comes from the state lists, so
    // the same words serve the period, sleep, REM and NREM forms of an index.
    const std::string ai = "Apnea index (AI): apneas of all types";
    const std::string hi = "Hypopnea index (HI): hypopneas of all types";
    const std::string ahi = "Apnea-hypopnea index (AHI): apneas and hypopneas of all types";
    const std::string rdi = "Respiratory disturbance index (RDI): apneas, hypopneas and RERAs";
    const std::string oai = "Obstructive apnea index: obstructive apneas";
    const std::string cai = "Central apnea index: central apneas";
    T.AddStates("PSGResp_AI", "events/h", ai, kRespRate);
    T.AddStates("PSGResp_HI", "events/h", hi, kRespRate);
    T.AddStates("PSGResp_AHI", "events/h", ahi, kRespRate);
    T.AddStates("PSGResp_RDI", "events/h", rdi, kRespRate);
    T.AddStates("PSGResp_OAI", "events/h", oai, kRespRateReportTST);
    T.AddStates("PSGResp_CAI", "events/h", cai, kRespRateReportTST);
    T.AddStates("PSGResp_MAI", "events/h", "Mixed apnea index: mixed apneas", kRespRateReportTST);
    T.AddStates("PSGResp_RERAI", "events/h", "RERA index: respiratory effort-related arousals",
                kRespRateReportTST);
    T.AddStates("PSGResp_OHI", "events/h", "Obstructive hypopnea index: obstructive hypopneas",
                kRespRateReportTST);
    T.AddStates("PSGResp_CHI", "events/h", "Central hypopnea index: central hypopneas", kRespRateReportTST);
    // Mixed apneas count as obstructive here. Hypopneas of unspecified type are in neither this
    // index nor the central one, so the two can add up to less than the AHI.
    T.AddStates("PSGResp_OAHI", "events/h",
                "Obstructive apnea-hypopnea index: obstructive and mixed apneas and obstructive hypopneas",
                kRespRateReportTST);
    T.AddStates("PSGResp_CAHI", "events/h",
                "Central apnea-hypopnea index: central apneas and central hypopneas", kRespRateReportTST);

    // Adds the REM and NREM forms to bases already described above. This works only because the
    // suffixes differ from those of kRespRate; a repeated suffix would throw.
    T.AddStates("PSGResp_AHI", "events/h", ahi, kStateRate);
    T.AddStates("PSGResp_RDI", "events/h", rdi, kStateRate);
    T.AddStates("PSGResp_OAI", "events/h", oai, kStateRate);
    T.AddStates("PSGResp_CAI", "events/h", cai, kStateRate);
    T.AddStates("PSGResp_HI", "events/h", hi, kStateRate);
    // Completes the name family begun in AddRespiratoryEvents, which adds the bare name and _tst.
    // Only the two missing suffixes are given here, since using kRespCount again would describe
    // those names twice.
    T.AddStates("PSGResp_Count_ApneaHypopnea", "count", "Number of apneas and hypopneas of all types",
                {{"_REM", kREMEpoch}, {"_NREM", kNREMEpoch}});
    // The denominators of the _REM and _NREM indices: 200 REM epochs of 30 s are 6000 s, so 10
    // events in REM make 6 per hour.
    T.AddStates("PSGResp_Time", "s", "Sleep time",
                {{"_REM", "in REM: the REM epochs times the epoch length"},
                 {"_NREM", "in NREM: the stage 1-4 epochs times the epoch length"}});
    T.AddStates("PSGResp_AHISupine", "events/h", "Apneas and hypopneas of all types in the supine position",
                {{"_REM", kREMEpoch + ", per hour of supine REM sleep"},
                 {"_NREM", kNREMEpoch + ", per hour of supine NREM sleep"}});
    // Events with no position scored are counted here, so an unscored position can never raise the
    // supine index.
    T.AddStates("PSGResp_AHINonSupine", "events/h",
                "Apneas and hypopneas of all types in any position but supine (or with none scored)",
                {{"_REM", kREMEpoch + ", per hour of REM sleep not supine"},
                 {"_NREM", kNREMEpoch + ", per hour of NREM sleep not supine"}});

    // A fraction from 0 to 1, not a percentage like PSGResp_Percentage_Central, and of the apneas
    // only: 5 central among 20 apneas are 0.25. The suffix is _report, with an underscore, unlike
    // the indices.
    T.AddStates("PSGResp_RCent_Apnea", "ratio", "Fraction of central apneas among the apneas of all types",
                {{"_report", "in the analysed period"}, {"_tst", kSleepEpoch}});
    T.AddStates("PSGResp_RCent_Hypopnea", "ratio",
                "Fraction of central hypopneas among the hypopneas of all types",
                {{"_report", "in the analysed period"}, {"_tst", kSleepEpoch}});
    T.AddStates(
        "PSGResp_RCent_ApHyp", "ratio",
        "Fraction of central apneas and central hypopneas among the apneas and hypopneas of all types",
        {{"_report", "in the analysed period"}, {"_tst", kSleepEpoch}});

    const std::string excluded = "leaving out events that start in an excluded span";
    // The denominator of the monitoring indices below; it needs no sleep stages. An 8 h period
    // with 0.5 h excluded leaves 27000 s, and 30 counted apneas and hypopneas then give an REI of
    // 30 / 7.5 = 4.
    T.Add("PSGResp_MonitoringTime", "s",
          "Monitoring time: the analysed period less the spans of the annotations the settings exclude from "
          "monitoring (artifacts)");
    T.Add("PSGResp_REI", "events/h",
          "Respiratory event index (REI): apneas and hypopneas of all types per hour of monitoring time, " +
              excluded);
    T.Add("PSGResp_AIMonitoring", "events/h", "Apneas of all types per hour of monitoring time, " + excluded);
    T.Add("PSGResp_HIMonitoring", "events/h",
          "Hypopneas of all types per hour of monitoring time, " + excluded);
}

// Events by body position: each event takes the position of the body-position annotation it overlaps.
void AddPositions(TTable& T) {
    // Each name is written out because no one pattern covers them: OAIsup, but HIallsup and
    // AHI_Supine, and ALLsup for an index.
    struct TRow {
        const char* Phrase;
        const char* CountSupine;
        const char* IndexSupine;
        const char* CountNonSupine;
        const char* IndexNonSupine;
    };
    // Row by row the names need care: HIsup counts only hypopneas of unspecified type, while
    // HIallsup counts those of all types. Each row yields eight variables: count and index, supine
    // and not, for the period and for sleep.
    const TRow rows[] = {
        {"obstructive apneas", "Count_OAsup", "OAIsup", "Count_OAnosup", "OAInosup"},
        {"central apneas", "Count_CAsup", "CAIsup", "Count_CAnosup", "CAInosup"},
        {"mixed apneas", "Count_MAsup", "MAIsup", "Count_MAnosup", "MAInosup"},
        {"obstructive hypopneas", "Count_OHsup", "OHIsup", "Count_OHnosup", "OHInosup"},
        {"central hypopneas", "Count_CHsup", "CHIsup", "Count_CHnosup", "CHInosup"},
        {"hypopneas of unspecified type", "Count_Hsup", "HIsup", "Count_Hnosup", "HInosup"},
        {"hypopneas of all types", "Count_Hallsup", "HIallsup", "Count_Hallnosup", "HIallnosup"},
        {"RERAs", "Count_RERAsup", "RERAIsup", "Count_RERAnosup", "RERAInosup"},
        {"apneas of all types", "Count_Asup", "AIsup", "Count_Anosup", "AInosup"},
        {"apneas and hypopneas of all types", "Count_AHsup", "AHI_Supine", "Count_AHnosup", "AHI_NonSupine"},
        {"apneas, hypopneas and RERAs", "Count_ALLsup", "ALLsup", "Count_ALLnosup", "ALLnosup"},
    };
    // The second phrase takes in events without a scored position, so each event falls under one
    // of the two and their counts add up to the total of the kind.
    const std::string supine = "in the supine position",
                      nonSupine = "in any position but supine (or with none scored)";
    // The flag switches the name, the place and the denominator together, so an event count is
    // always set against the time spent in the same position.
    for (const TRow& row : rows)
        for (const bool isSupine : {true, false}) {
            const std::string kind = row.Phrase, where = isSupine ? supine : nonSupine;
            const std::string spent = isSupine ? "supine" : "not supine";
            const std::string sleep = isSupine ? "supine sleep" : "sleep not supine";
            T.AddStates(std::string("PSGResp_") + (isSupine ? row.CountSupine : row.CountNonSupine), "count",
                        "Number of " + kind + " " + where, kRespCount);
            T.AddStates(std::string("PSGResp_") + (isSupine ? row.IndexSupine : row.IndexNonSupine),
                        "events/h", Capitalised(kind) + " " + where,
                        {{"", "per hour spent " + spent + " in the analysed period"},
                         {"_tst", kSleepEpoch + ", per hour of " + sleep}});
        }

    const TStates inPosition = {{"", "per hour in that position in the analysed period"},
                                {"_tst", kSleepEpoch + ", per hour of sleep in that position"}};
    const TStates ofTime = {{"", "of the analysed period"}, {"_tst", "of total sleep time (TST)"}};
    struct TPosition {
        const char* Name;
        const char* Phrase;
    };
    // Other collects upright, upside down and unscored time. It has a share of time but no index
    // in the loop below.
    const TPosition positions[] = {{"Left", "on the left side"},
                                   {"Right", "on the right side"},
                                   {"Prone", "prone"},
                                   {"Supine", "supine"},
                                   {"Other", "upright, upside down or with no position scored"}};
    for (const TPosition& position : positions) {
        // Supine is left out because the rows above already describe PSGResp_AHI_Supine, and a
        // second description would throw. The names are turned into std::string so that their
        // letters are compared and not their addresses.
        if (std::string(position.Name) != "Supine" && std::string(position.Name) != "Other")
            T.AddStates(std::string("PSGResp_AHI_") + position.Name, "events/h",
                        std::string("Apneas and hypopneas of all types lying ") + position.Phrase,
                        inPosition);
        T.AddStates(std::string("PSGPos_Percent") + position.Name, "%",
                    std::string("Time lying ") + position.Phrase + " as a percentage", ofTime);
    }
    // A supine index of 30 against a non-supine one of 10 gives 3.
    T.AddStates("PSGResp_AHI_SupineNS_Ratio", "ratio",
                "Ratio of the supine to the non-supine apnea-hypopnea index",
                {{"", "over the analysed period"}, {"_tst", "during sleep"}});
    T.Add("PSGPos_Scored", "text", "Y when the analysed period holds a body-position annotation, else N");
}

void AddDesaturations(TTable& T) {
    // The duration figures, the counts and the home-test index share these words, so they all
    // speak of events lying wholly in the period; one cut by its start or end is left out.
    const std::string scored = "scored oxygen desaturations wholly in the analysed period";
    T.Add("PSGResp_DesatCount", "count", "Number of " + scored);
    T.Add("PSGResp_DesatCount_tst", "count", "Number of " + scored + ", " + kSleepEpoch);
    T.Add("PSGResp_DesatTotalDuration", "s", "Summed duration of the " + scored);
    T.Add("PSGResp_DesatMinDuration", "s", "Shortest duration of the " + scored + ", 0 when there are none");
    T.Add("PSGResp_DesatMaxDuration", "s", "Longest duration of the " + scored + ", 0 when there are none");
    T.Add("PSGResp_DesatMeanDuration", "s", "Mean duration of the " + scored);
    // Uses the state list of the respiratory indices, so the names are PSGResp_DIreport,
    // PSGResp_DItsp, PSGResp_DItst and PSGResp_DIscore.
    T.AddStates("PSGResp_DI", "events/h", "Desaturation index: scored oxygen desaturations", kRespRate);
    T.Add("PSGResp_ODIMonitoring", "events/h",
          "Oxygen desaturation index of a home test: " + scored +
              " per hour of monitoring time, leaving out those that start in an excluded span");
}

// The figures a saturation signal measures for each respiratory event and scored desaturation.
void AddHypopneaRules(TTable& T) {
    struct TRule {
        const char* Name;
        const char* Phrase;
    };
    // A trailing A in the name means that an arousal is accepted in place of the drop. A hypopnea
    // with a drop of 3.5 % and no arousal counts for 3 and 3A; one with a drop of 2 % and an
    // arousal counts for 3A and 4A. Apneas count under every rule.
    const TRule rules[] = {{"3", "a measured SpO2 drop of at least 3 %"},
                           {"3A", "a measured SpO2 drop of at least 3 % or an arousal"},
                           {"4", "a measured SpO2 drop of at least 4 %"},
                           {"4A", "a measured SpO2 drop of at least 4 % or an arousal"}};
    for (const TRule& rule : rules) {
        // The text ends with a comma because the state's phrase continues the sentence after the
        // rule's condition.
        T.AddStates(std::string("PSGResp_AHI") + rule.Name, "events/h",
                    std::string("Apnea-hypopnea index by rule ") + rule.Name +
                        ": apneas of all types and the hypopneas of all types with " + rule.Phrase + ",",
                    kRuleRate);
        T.AddStates(std::string("PSGResp_Count_Hyp") + rule.Name, "count",
                    std::string("Number of hypopneas of all types with ") + rule.Phrase + ",", kRuleCount);
    }
    // These count scored desaturations, not hypopneas, so there is no form with an arousal, and
    // only the sleep state is described.
    for (const char* points : {"3", "4"}) {
        const std::string drop = std::string("a measured SpO2 drop of at least ") + points + " %";
        T.Add(std::string("PSGResp_ODI") + points + "_tst", "events/h",
              "Oxygen desaturation index: scored desaturations with " + drop + ", " + kSleepEpoch + ", " +
                  kPerHourTST);
        T.Add(std::string("PSGResp_Count_Desat") + points + "_tst", "count",
              "Number of scored desaturations with " + drop + ", " + kSleepEpoch);
    }
    const std::string events = "of the apneas, hypopneas and RERAs " + kSleepEpoch;
    // With a highest value of 96 % before the onset and a lowest of 91 % after it, the event adds
    // a drop of 5 here and 91 to the nadir mean below. The drop is in points of saturation, not
    // relative to the baseline.
    T.Add("PSGResp_DesatDepthMean_tst", "%",
          "Mean measured SpO2 drop (highest SpO2 before the onset to lowest after it) " + events);
    T.Add("PSGResp_DesatNadirMean_tst", "%",
          "Mean nadir SpO2 (the lowest measured after the onset) " + events);
    T.Add(
        "PSGResp_ScoredHypopneaRule", "text",
        "Hypopnea rule the scorers applied as the settings state it (1A, 1B, 3, 3A, 4 or 4A), empty when not "
        "stated");
    T.Add("PSGResp_ScoredHypopneaRuleText", "text", "The scorers' hypopnea rule in words");
    // Under rule 3A a hypopnea with a drop of 2 % is counted only if it has no arousal. Under rule
    // 3 the same hypopnea is counted even with one, because that rule accepts no arousal.
    T.Add("PSGResp_Count_HypNotSupported", "count",
          "Number of hypopneas " + kSleepEpoch +
              " whose measured SpO2 drop is below the scorers' rule and that lack an arousal where the rule "
              "accepts one, empty when no rule is stated");
}

void AddOximetry(TTable& T) {
    const std::string usable = "usable SpO2 samples (50-100 %, outside artifact annotations)";
    T.Add("PSGOxi_SignalLabel", "text",
          "Label of the saturation signal the oximetry figures come from (the first labelled SaO2 or holding "
          "SpO2), empty when there is none");
    T.Add(
        "PSGOxi_ArtifactTime", "s",
        "Time of the SpO2 samples in the analysed period left out as outside 50-100 % or within an artifact "
        "annotation");
    T.AddStates("PSGOxi_Mean", "%", "Mean SpO2 of the " + usable, kOximetryStates);
    T.AddStates("PSGOxi_Min", "%", "Lowest SpO2 of the " + usable, kOximetryStates);
    // The only oximetry family with a tail: the state's phrase has to come before the words about
    // the day count, so these cannot be part of the text.
    T.AddStates("PSGOxi_MinTime", "date-time", "Time of the lowest usable SpO2 sample", kOximetryStates,
                ", " + kDayCount);
    T.AddStates("PSGOxi_ValidTime", "s", "Time covered by " + usable, kOximetryStates);
    // The limits are nested: time at or below 85 % is also part of T88 and T90, so the three must
    // not be added.
    for (const char* threshold : {"90", "88", "85"}) {
        const std::string below = std::string("SpO2 at or below ") + threshold + " %";
        T.AddStates(std::string("PSGOxi_T") + threshold, "s", "Time with " + below, kOximetryStates);
        // The denominator is the time with usable samples in the same state, not the length of the
        // state. 600 s at or below the limit among 24000 s of usable samples are 2.5 %, however
        // much was left out as artifact.
        T.AddStates(std::string("PSGOxi_T") + threshold + "Pct", "%",
                    "Percentage of the time with usable SpO2 samples that has " + below, kOximetryStates);
    }
    // The area is in percent times minutes, then divided by hours. An average drop of 4 % over 30
    // s is 2 %·min; 60 such events in 6 h of sleep give 120 / 6 = 20 %·min/h.
    const std::string burden =
        "Hypoxic burden (Azarbarzin et al. 2019): the area of the SpO2 drop below each apnea's and "
        "hypopnea's "
        "baseline (highest 1 Hz SpO2 in the 100 s before its end) within the search window around its end, "
        "summed";
    const std::string perHour = "per hour of sleep (stage 1-4 or REM) with usable SpO2 samples";
    const std::string empty = "; empty without events measured or such sleep";
    // Takes the events of the whole period over hours of sleep, while the NREM and REM forms below
    // choose their events by the stage at onset. It is therefore not an average of those two.
    T.Add("PSGOxi_HypoxicBurden", "%·min/h",
          burden + " over the analysed period's events, " + perHour + empty);
    T.Add("PSGOxi_HypoxicBurden_NREM", "%·min/h",
          burden + " over the events " + kNREMEpoch + ", per hour of NREM sleep with usable SpO2 samples" +
              empty);
    T.Add("PSGOxi_HypoxicBurden_REM", "%·min/h",
          burden + " over the events " + kREMEpoch + ", per hour of REM sleep with usable SpO2 samples" +
              empty);
    T.Add(
        "PSGOxi_HypoxicBurden_Events", "count",
        "Number of apneas and hypopneas whose area the hypoxic burden sums (those whose baseline and window "
        "lie within the signal and hold usable samples)");
    T.Add(
        "PSGOxi_HypoxicBurden_WindowStart", "s",
        "Start of the hypoxic burden's search window in seconds from the event's end, from the filtered "
        "ensemble of the night's SpO2 around the event ends (-5 when the defaults were used); empty without "
        "events");
    T.Add("PSGOxi_HypoxicBurden_WindowEnd", "s",
          "End of the hypoxic burden's search window in seconds from the event's end (45 when the defaults "
          "were used); empty without events");
    // Needed because a window of -5 to 45 s could also come from the ensemble itself; only this
    // flag tells the two apart. Without events it is 0 while the window's start and end are empty.
    T.Add("PSGOxi_HypoxicBurden_WinDefaults", "count",
          "Whether the hypoxic burden's search window is the default one (5 s before to 45 s after the "
          "event's end) because the ensemble showed no clear desaturation: 1 when it is, 0 otherwise or "
          "without events");
    T.Add("PSGOxi_PulseRateSignal", "text",
          "Where the pulse-rate response's pulse rate comes from: the oximeter's pulse-rate signal's label "
          "(the first of type PR or Pulse or holding pulse), else the name of the readable heart-rate file; "
          "empty without either");
    // If the highest rate in an event's window is 78 bpm and the mean there is 70 bpm, the event
    // adds a rise of 8 bpm. The count below shows how many events were measured, and so whether
    // the limit of 5 left this empty.
    T.Add("PSGOxi_PulseRateResponse", "bpm",
          "Pulse-rate response (Azarbarzin et al. 2021): over the apneas and hypopneas, the mean of each "
          "event's rise, the highest 1 Hz pulse rate in the search window around its end less the mean rate "
          "in that window; empty under 5 events measured");
    T.Add("PSGOxi_PulseRateResponse_Events", "count",
          "Number of apneas and hypopneas whose pulse-rate rise was measured (their window within the pulse "
          "rate and holding a usable rate)");
    T.Add("PSGOxi_PulseRate_WindowStart", "s",
          "Start of the pulse-rate response's search window in seconds from the event's end, from the "
          "filtered ensemble of the pulse rate around the event ends (-5 when the defaults were used); empty "
          "without events or pulse rate");
    T.Add("PSGOxi_PulseRate_WindowEnd", "s",
          "End of the pulse-rate response's search window in seconds from the event's end (45 when the "
          "defaults were used); empty without events or pulse rate");
    T.Add("PSGOxi_PulseRate_WinDefaults", "count",
          "Whether the pulse-rate response's search window is the default one (5 s before to 45 s after the "
          "event's end) because the ensemble showed no clear rise: 1 when it is, 0 otherwise or without "
          "events");
}

void AddHeartAndArousals(TTable& T) {
    const std::string inPeriod = "wholly in the analysed period";
    struct TKind {
        const char* Name;
        const char* Phrase;
    };
    // The first row covers events of any kind, so it includes those of the rows below it and must
    // not be added to them.
    const TKind events[] = {{"ECG", "scored ECG events of any kind (arrhythmias and ECG artifacts)"},
                            {"ECG_SinusTach", "scored sinus tachycardias"},
                            {"ECG_WCTach", "scored wide-complex tachycardias"},
                            {"ECG_NCTach", "scored narrow-complex tachycardias"},
                            {"ECG_Brad", "scored bradycardias"},
                            {"ECG_Asystole", "scored asystoles"},
                            {"ECG_AtFib", "scored atrial fibrillations"},
                            {"ECG_Artifact", "scored ECG artifacts"}};
    for (const TKind& kind : events)
        T.Add(std::string("PSG_") + kind.Name + "_Count", "count",
              std::string("Number of ") + kind.Phrase + " " + inPeriod);
    // The heart rate is read from the recording's heart-rate file ("<name> HR.edf" in the ECG folder).
    const std::string rate = "from the recording's heart-rate file";
    // The heart-rate figures named _TST use this span, which keeps the wake epochs between sleep
    // onset and the last sleep epoch. It is longer than total sleep time when the night has such
    // wake.
    const std::string sleep =
        "from sleep onset to the end of the last sleep epoch, leaving out ECG artifacts";
    // The fraction is cut off, not rounded: 61.9 becomes 61.
    T.Add("PSG_ECG_AverageHR_TST", "bpm",
          "Mean heart rate " + rate + " " + sleep + ", truncated to whole bpm");
    T.Add("PSG_ECG_HighestHR_TST", "bpm", "Highest heart rate " + rate + " " + sleep);
    T.Add("PSG_ECG_HighestHR_Report", "bpm",
          "Highest heart rate " + rate + " in the analysed period, leaving out ECG artifacts");
    T.Add("PSG_ECG_LowestHR_Brad", "bpm", "Lowest heart rate " + rate + " within the scored bradycardias");
    T.Add("PSG_ECG_HighestHR_STach", "bpm",
          "Highest heart rate " + rate + " within the scored sinus tachycardias");
    T.Add("PSG_ECG_HighestHR_NCTach", "bpm",
          "Highest heart rate " + rate + " within the scored narrow-complex tachycardias");
    T.Add("PSG_ECG_HighestHR_WCTach", "bpm",
          "Highest heart rate " + rate + " within the scored wide-complex tachycardias");
    T.Add("PSG_ECG_Longest_Asystole", "s", "Duration of the longest scored asystole " + inPeriod);
    T.Add("PSG_ECG_Scored", "text", "Y when an ECG event is scored in the analysed period, else N");

    // A REM epoch only partly covered by RWA does not count: 6 wholly covered among 40 REM epochs
    // are 15 %.
    T.Add("PSG_RWA_IndexTST", "%",
          "Percentage of the REM epochs that lie wholly within scored RWA (REM sleep without atonia) epochs");

    const std::string arousals = "EEG arousals (limb movements scored with an arousal included) " + inPeriod;
    T.Add("PSG_EEGArousals_Count", "count", "Number of " + arousals);
    // Arousals that start in wake are counted too, although the divisor is sleep time only.
    T.Add("PSG_EEGArousals_ArItst", "events/h",
          "Arousal index: " + arousals + ", whatever their stage, " + kPerHourTST);
    // An arousal goes with a limb movement it overlaps (0.5 s either side) and with an apnea or hypopnea
    // whose end lies within 5 s of its onset.
    const TKind kinds[] = {{"LM", ", with a limb movement and no apnea or hypopnea end"},
                           {"AH", ", at an apnea or hypopnea end and with no limb movement"},
                           {"AHLM", ", both with a limb movement and at an apnea or hypopnea end"},
                           {"Isol", ", with neither a limb movement nor an apnea or hypopnea end"}};
    // The four groups cover each combination of the two signs once, so their counts add up to
    // PSG_EEGArousals_Count. An arousal from 100 s to 110 s goes with a limb movement that reaches
    // into 99.5 to 110.5 s and with an event end between 95 s and 105 s. The count's name has no
    // underscore before the group, the index's name has one.
    for (const TKind& kind : kinds) {
        T.Add(std::string("PSG_EEGArousals") + kind.Name + "_Count", "count",
              "Number of " + arousals + kind.Phrase);
        T.Add(std::string("PSG_EEGArousals_") + kind.Name + "_ArItst", "events/h",
              Capitalised(arousals) + kind.Phrase + ", whatever their stage, " + kPerHourTST);
    }
}

void AddLimbMovements(TTable& T) {
    enum TMeasure { mCount, mPerHour, mDuration, mInterval };
    struct TKind {
        const char* Name;
        const char* Phrase;
        // Only the measures listed here become variables of the kind; asking for another one, such
        // as a count of LMRespEvent, throws.
        std::vector<TMeasure> Measures;
        // Read only for mInterval, so it is an empty text for kinds without that measure. A kind
        // that gains the measure needs this text as well.
        const char* Next; // what the mean interval runs to
    };
    // PLMnr is not simply PLM less the respiratory ones, as the runs are sought anew. CLMs with
    // onsets at 0, 20, 45 and 70 s form a run of four and are all PLMs; if the one at 20 s goes
    // with a respiratory event, three remain and none is a PLMnr.
    const TKind kinds[] = {
        {"LM",
         "limb movements (LMs: scored on EMG LAT or EMG RAT, at least 0.5 s, joined when less than 0.5 s "
         "apart)",
         {mCount, mPerHour, mDuration, mInterval},
         "the next LM"},
        {"LMarrousal",
         "LMs with an arousal (an EEG arousal within 0.5 s, or scored as Limb movement +Arousal)",
         {mCount, mPerHour},
         ""},
        {"LMRespEvent",
         "LMs with a respiratory event (overlapping 2 s before to 10.25 s after the end of an apnea or "
         "hypopnea)",
         {mPerHour},
         ""},
        {"CLM",
         "candidate limb movements (CLMs: a monolateral LM of at most 10 s, or a bilateral one of at most 4 "
         "LMs "
         "and 15 s whose longest one-leg part is at most 10 s)",
         {mCount, mPerHour},
         ""},
        {"CLMa", "CLMs with an arousal", {mPerHour}, ""},
        {"CLMr", "CLMs with a respiratory event", {mPerHour}, ""},
        {"PLM",
         "periodic limb movements (PLMs: CLMs in runs of at least 4 with onset-to-onset intervals of 10 to "
         "90 s)",
         {mCount, mPerHour, mDuration, mInterval},
         "the next PLM of its run"},
        {"PLMarrousal", "PLMs with an arousal", {mCount, mPerHour}, ""},
        {"PLMnr",
         "PLMs not related to respiration (the runs found once the CLMs with a respiratory event are left "
         "out)",
         {mCount, mPerHour, mDuration, mInterval},
         "the next PLM of its run"},
        {"PLMnr_a", "PLMs not related to respiration with an arousal", {mCount, mPerHour}, ""},
        {"ILM",
         "isolated limb movements (CLMs that are not PLMs)",
         {mCount, mPerHour, mDuration, mInterval},
         "the next LM"},
        {"ILMarr", "isolated limb movements with an arousal", {mCount, mPerHour}, ""},
    };
    // Each listed measure gives five variables, one per state, and the state's suffix comes after
    // the measure: PSGLM_PLM_MeanDuration_REM.
    for (const TKind& kind : kinds) {
        const std::string base = std::string("PSGLM_") + kind.Name, phrase = kind.Phrase;
        for (const TMeasure measure : kind.Measures)
            switch (measure) {
            case mCount:
                T.AddStates(base + "_Count", "count", "Number of " + phrase, kLMCount);
                break;
            case mPerHour:
                // The phrase begins the sentence here, so it needs its capital; in the other cases
                // it follows other words.
                T.AddStates(base + "_PerHour", "events/h", Capitalised(phrase), kLMRate);
                break;
            case mDuration:
                T.AddStates(base + "_MeanDuration", "s", "Mean duration of the " + phrase, kLMCount,
                            ", 0 when there are none");
                break;
            case mInterval:
                // What the interval runs to comes after the state's phrase, so that the state is
                // read as that of the movement the interval starts from.
                T.AddStates(base + "_MeanInterval", "s",
                            "Mean onset-to-onset interval from each of the " + phrase, kLMCount,
                            std::string(" to ") + kind.Next + ", 0 when there are none");
                break;
            }
    }
    for (const TState& state : kLMCount) {
        // An interval spans two movements, which may lie in different stages. Giving it to the
        // later one puts each interval in one stage group only.
        const std::string later = "between consecutive CLMs, each counted by the later CLM " + state.Phrase;
        // The geometric mean damps long pauses: intervals of 20 s and 45 s give 30 s, where the
        // ordinary mean is 32.5 s.
        T.Add("PSGLM_IMI_LogAvg" + state.Suffix, "s",
              "Geometric mean of the onset-to-onset intervals " + later + ", 0 when there are none");
        // A factor to multiply and divide by, hence the unit ratio. A mean of 30 s with a factor
        // of 1.5 stands for a range from 20 s to 45 s.
        T.Add("PSGLM_IMI_LogStd" + state.Suffix, "ratio",
              "Geometric standard deviation, a factor, of the onset-to-onset intervals " + later +
                  ", empty for a single interval and 0 when there are none");
        // 60 PLMs among 80 CLMs give 0.75. Both numbers come from the same state, so the value
        // lies between 0 and 1.
        T.Add("PSGLM_PeriodicityIndex" + state.Suffix, "ratio",
              "Periodicity index: the number of PLMs divided by the number of CLMs, both " + state.Phrase);
        T.Add("PSGLM_PInr" + state.Suffix, "ratio",
              "Periodicity index without respiration: PLMs not related to respiration divided by the CLMs "
              "without a respiratory event, both " +
                  state.Phrase);
    }
    T.Add("PSGLM_LM_NonStandardLinked_Count", "count",
          "Number of limb movements in the analysed period left out because they are not linked to EMG LAT "
          "or EMG RAT (those that name no leg only with [LimbMovements] WithoutLeg=Ignore)");
    // The setting decides where a movement without a leg shows up: taken as one leg's it is
    // counted here and analysed; with Ignore it is left out and counted in the variable above.
    T.Add("PSGLM_LM_WithoutLeg_Count", "count",
          "Number of limb movements in the analysed period that name no leg and were taken as movements of "
          "one leg ([LimbMovements] WithoutLeg=OneLeg, the default): the leg is not scored");
    // The histogram the limb-movement module keeps of the CLM intervals during sleep, in 2 s bins.
    const std::string histogram = "the histogram of the onset-to-onset intervals between consecutive CLMs "
                                  "counted by the later CLM " +
                                  kLMTST + " (2 s bins)";
    // This name and the next lack the PSGLM_ prefix of the other limb-movement variables and must
    // be looked up as written.
    T.Add("InterLMIntervalHistogramAvgVal", "s",
          "Mean interval of " + histogram + ", each bin's positions weighted by its count");
    // If the first bin with a count runs from 20 s to 22 s the value is 20 s, even when the
    // interval was 21.5 s. The first bin is taken at 1 s and not at 0.
    T.Add("InterLMIntervalHistogramMinVal", "s",
          "Shortest interval with a count in " + histogram +
              ", a bin taken at its lower bound and the first at "
              "1 s");
}

// Where the night's annotations ended and the checks of its scoring.
void AddScoringData(TTable& T) {
    // Ends the sentences that begin with "Whether". Those variables have the unit count but hold
    // only 0 or 1.
    const std::string yes = ": 1 when it does, 0 otherwise";
    T.Add("Quality_Annotations", "count",
          "Number of annotations of the recording's files (every one is analysed or counted below as not "
          "analysed, for one reason)");
    T.Add("Quality_Analysed", "count", "Number of annotations an analysis counted or used");
    T.Add("Quality_NotAnalysed", "count",
          "Number of annotations no analysis counted: Quality_Annotations less Quality_Analysed, the sum of "
          "the reasons below");
    // The reasons come from kLeftOutReasons, so one added there is described here without a
    // change. Each makes two names from its Name field, which must therefore be unique in that
    // table. For a reason that does not warn, the words "by rule" are added.
    for (const TLeftOutReasonInfo& info : kLeftOutReasons) {
        const std::string name = "Quality_NotAnalysed_" + std::string(info.Name);
        T.Add(name, "count",
              "Number of annotations not analysed: " + std::string(info.Description) +
                  (info.Warns ? "" : " (by rule; not warned of)"));
        T.Add(name + "_Texts", "text",
              "Their texts with their counts, as \"text\" (count) separated by commas, the first twenty");
    }
    T.Add("Quality_NoSleepStages", "count",
          "Whether the analysed period holds no sleep-stage annotation" + yes);
    // Stages that start 90 s after lights off give 90. The value does not go below 0 when they
    // reach the start of the period, whereas an empty value means there are no stages at all.
    T.Add("Quality_StagesStartLate", "s",
          "Time from the analysed period's start (lights off) to the first scored epoch, 0 when the stages "
          "reach it; empty without stages");
    T.Add("Quality_StagesEndEarly", "s",
          "Time from the last scored epoch's end to the analysed period's end (lights on), 0 when the stages "
          "reach it; empty without stages");
    T.Add("Quality_BeginsInSleep", "count",
          "Whether the first scored epoch is a sleep epoch (1-4, REM)" + yes);
    T.Add("Quality_EndsInSleep", "count", "Whether the last scored epoch is a sleep epoch (1-4, REM)" + yes);
    T.Add("Quality_StageConflicts", "count",
          "Number of epochs that more than one sleep-stage annotation scores (the later one counts)");
    // Counts runs, not epochs. With 30 s epochs, missing epochs 10, 11 and 50 make 2 gaps, and the
    // time below is 90 s. Unscored time before the first or after the last scored epoch is not a
    // gap; the two variables above measure it.
    T.Add("Quality_StageGaps", "count",
          "Number of runs of epochs between the first and the last scored epoch that no stage annotation "
          "scores (counted as unscored)");
    T.Add("Quality_StageGapTime", "s", "Length of those runs together");
    T.Add("Quality_StagesOffGrid", "count",
          "Number of sleep-stage annotations whose onset is off the epoch grid (the hypnogram then refuses "
          "the scoring)");
    T.Add("Quality_EventsOutsideStages", "count",
          "Number of counted scored events whose onset lies outside the scored epochs (counted without a "
          "stage)");
    T.Add("Quality_BeyondRecordedData", "count",
          "Number of annotations outside the span of the data records of the recording's files (files of "
          "annotations only, whose records have no length, are not taken)");
    T.Add("Quality_RecordingGaps", "count",
          "Number of gaps between data records (EDF+D) inside the analysed period");
    T.Add("Quality_RecordingGapTime", "s", "Length of those gaps within the analysed period together");
    T.Add("Quality_SpO2Missing", "count", "Whether no oxygen saturation signal was found" + yes);
    T.Add("Quality_SpO2UsableBelowHalf", "count",
          "Whether the saturation signal has a usable sample for less than half of the sleep time (of the "
          "analysed period when no sleep is scored)" +
              yes);
}

// Builds the table on the first call, which C++ guarantees to happen once even with several
// threads. The Add functions read this file's global strings and state lists, so it must not be
// called from the initialisation of another file's globals.
const std::map<std::string, TVariableDescription>& Dictionary() {
    // The lambda is run on the spot, so the map can be filled step by step and still be const. If
    // a name is described twice the exception leaves it unfinished, and the next call builds again
    // and throws again.
    static const std::map<std::string, TVariableDescription> dictionary = [] {
        TTable table;
        // The order of these calls has no effect on the result, since the map sorts by name and no
        // entry replaces another.
        AddReport(table);
        AddHypnogram(table);
        AddSleepArchitecture(table);
        AddNaps(table);
        AddRespiratoryEvents(table);
        AddRespiratoryIndices(table);
        AddPositions(table);
        AddDesaturations(table);
        AddHypopneaRules(table);
        AddOximetry(table);
        AddHeartAndArousals(table);
        AddLimbMovements(table);
        AddScoringData(table);
        return table.Take();
    }();
    return dictionary;
}

} // namespace

// The name must match exactly, letter case included. An unknown name throws instead of giving an
// empty description, so a results variable without an entry is noticed at once. The reference
// points into the dictionary and holds until the program ends.
const TVariableDescription& DescribeVariable(const std::string& AVariable) {
    const auto& dictionary = Dictionary();
    const auto found = dictionary.find(AVariable);
    if (found == dictionary.end())
        throw EVariableDictionary("The variable dictionary does not describe " + AVariable);
    return found->second;
}

// Returns a new list the caller may change, in the byte order of the names, where capitals come
// before small letters. The first call may build the dictionary and so may throw.
std::vector<std::string> DescribedVariables() {
    std::vector<std::string> names;
    for (const auto& [name, description] : Dictionary())
        names.push_back(name);
    return names;
}

} // namespace hypnova
