// The hypnogram figures of hand-built hypnograms of 30-s epochs, every figure worked out by hand: a night
// with every kind of figure, lights off and on inside epochs, persistent sleep at exactly 10 minutes and one
// epoch short, R&K stage 4 and movement time, cycles by each of their rules, nights that start or end in
// sleep, unscored epochs, no sleep; and the module's answers over a period that cuts its first epoch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/sleep/EDFplusEEGArousalsAnalysis.h"
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "analysis/sleep/SleepArchitecture.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::AnswerAttribute;
using test::TFixtureAnnotation;
using test::TTempDir;

std::string Repeat(const char* AStage, int32_t ACount) {
    std::string epochs;
    for (int32_t i = 0; i < ACount; ++i)
        epochs += AStage;
    return epochs;
}

// AOffset: the first epoch's start after the period's start, s; APeriod: the period, s (0: the epochs').
TSleepArchitecture Measure(const std::string& AEpochs, long double AOffset = 0, long double APeriod = 0,
                           int32_t AArousals = 0) {
    TArchitectureInput input;
    input.Epochs = AEpochs;
    input.EpochTicks = ToTicks(30);
    input.FirstEpochOffset = ToTicks(AOffset);
    input.PeriodTicks = ToTicks(APeriod > 0 ? APeriod : 30.0L * static_cast<long double>(AEpochs.size()));
    input.Arousals = AArousals;
    return MeasureSleepArchitecture(input);
}

void ExpectBouts(const TBouts& ABouts, int32_t ACount, double AMean, double AMedian, double ALongest,
                 const char* AName) {
    EXPECT_EQ(ABouts.Count, ACount) << AName;
    for (const auto& [value, expected] : {std::pair<long double, double>{ABouts.Mean, AMean},
                                          {ABouts.Median, AMedian},
                                          {ABouts.Longest, ALongest}}) {
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(value)) << AName;
        else
            EXPECT_NEAR(static_cast<double>(value), expected, 1e-9) << AName;
    }
}

// W x4, N1, N2 x19 (10 minutes of sleep exactly), W x2, N2 x10, N3 x10, R x10, W, N2 x5, W x3: 65 epochs.
const std::string kNight = Repeat("W", 4) + "1" + Repeat("2", 19) + "WW" + Repeat("2", 10) + Repeat("3", 10) +
                           Repeat("R", 10) + "W" + Repeat("2", 5) + "WWW";

TEST(SleepArchitectureTest, ANightWorkedOutByHand) {
    const TSleepArchitecture f = Measure(kNight, 0, 0, 4);
    ASSERT_TRUE(f.Staged);
    // 55 sleep epochs in 65; sleep from epoch 4 (120 s) to the end of epoch 61 (1860 s).
    EXPECT_NEAR(static_cast<double>(f.TST), 1650, 1e-9);
    EXPECT_NEAR(static_cast<double>(f.Efficiency), 1650 * 100.0 / 1950, 1e-9);
    EXPECT_NEAR(static_cast<double>(f.Maintenance), 1650 * 100.0 / 1740, 1e-9);
    EXPECT_EQ(f.PersistentLatency, 120);
    EXPECT_EQ(f.PersistentLatencyShort, 120);
    EXPECT_EQ(f.REMLatencyPersistent, 46 * 30 - 120);
    EXPECT_EQ(f.WakeInSleepPeriod, 90);
    EXPECT_EQ(f.SleepOnset, 120);
    EXPECT_EQ(f.FinalAwakening, 1860);
    EXPECT_EQ(f.Midpoint, 990);
    // Awakenings after epochs 23, 55 and 61; of their wake runs (60, 30 and 90 s) one is longer than 1 min.
    EXPECT_EQ(f.Awakenings, 3);
    EXPECT_EQ(f.LongAwakenings, (std::array<int32_t, 3>{1, 0, 0}));
    EXPECT_NEAR(static_cast<double>(f.AwakeningIndex), 3 * 3600.0 / 1650, 1e-9);
    EXPECT_EQ(f.StageShifts, 9);
    EXPECT_NEAR(static_cast<double>(f.StageShiftIndex), 9 * 3600.0 / 1650, 1e-9);
    EXPECT_NEAR(static_cast<double>(f.ArousalAwakeningIndex), 7 * 3600.0 / 1650, 1e-9);
    const std::array<std::array<int32_t, 5>, 5> transitions = {
        {{6, 1, 2, 0, 0}, {0, 0, 1, 0, 0}, {2, 0, 31, 1, 0}, {0, 0, 0, 9, 1}, {1, 0, 0, 0, 9}}};
    EXPECT_EQ(f.Transitions, transitions);
    // Wake inside the sleep period only: not the four epochs before it nor the three after it.
    ExpectBouts(f.Bouts[bkWakeInSleepPeriod], 2, 45, 45, 60, "WSP");
    ExpectBouts(f.Bouts[bkN1], 1, 30, 30, 30, "N1");
    ExpectBouts(f.Bouts[bkN2], 3, 340, 300, 570, "N2");
    ExpectBouts(f.Bouts[bkN3], 1, 300, 300, 300, "N3");
    ExpectBouts(f.Bouts[bkR], 1, 300, 300, 300, "R");
    ExpectBouts(f.Bouts[bkSleep], 3, 550, 600, 900, "sleep");
    // Thirds of 580 s from 120 s: 120..700, 700..1280, 1280..1860 (epochs split where a bound cuts them).
    const std::array<std::array<long double, 5>, 3> thirds = {
        {{0, 30, 550, 0, 0}, {60, 0, 320, 200, 0}, {30, 0, 150, 100, 300}}};
    EXPECT_EQ(f.Thirds, thirds);
    // One cycle: 1200 s of NREM before the first REM period, which it ends; the last 5 NREM epochs are too
    // few for another.
    ASSERT_EQ(f.Cycles.size(), 1u);
    EXPECT_EQ(f.Cycles[0].Start, ToTicks(120));
    EXPECT_EQ(f.Cycles[0].Duration, ToTicks(1560));
    EXPECT_EQ(f.Cycles[0].NREM, ToTicks(1200));
    EXPECT_EQ(f.Cycles[0].REM, ToTicks(300));
}

// Lights off 10 s into the first epoch and on 20 s before the last one ends: only their parts inside count.
// Wake epochs there: the sleep figures move 10 s earlier. A sleep epoch there: its 15 s inside leave the
// first run of sleep short of 10 minutes.
TEST(SleepArchitectureTest, LightsInsideAnEpoch) {
    const TSleepArchitecture wake = Measure(kNight, -10, 1950 - 30);
    EXPECT_NEAR(static_cast<double>(wake.TST), 1650, 1e-9);
    EXPECT_NEAR(static_cast<double>(wake.Efficiency), 1650 * 100.0 / 1920, 1e-9);
    EXPECT_EQ(wake.SleepOnset, 110);
    EXPECT_EQ(wake.PersistentLatency, 110);
    EXPECT_EQ(wake.FinalAwakening, 1850);
    // The last run of wake is 70 s inside the period.
    EXPECT_EQ(wake.LongAwakenings, (std::array<int32_t, 3>{1, 0, 0}));
    EXPECT_EQ(wake.Awakenings, 3);

    const TSleepArchitecture sleep = Measure(Repeat("2", 20) + "W", -15, 630 - 15);
    EXPECT_NEAR(static_cast<double>(sleep.TST), 585, 1e-9);
    EXPECT_TRUE(std::isnan(sleep.PersistentLatency));
    EXPECT_EQ(sleep.PersistentLatencyShort, 0);
    ExpectBouts(sleep.Bouts[bkSleep], 1, 585, 585, 585, "sleep");
}

// Persistent sleep is 10 minutes of sleep without a break: exactly 20 epochs count, 19 do not (the next run
// then counts); 5 minutes likewise at 10 and 9 epochs.
TEST(SleepArchitectureTest, PersistentSleepAtItsBounds) {
    const struct {
        int32_t Run;
        double Persistent, Short;
    } cases[] = {{20, 30, 30}, {19, 630, 30}, {10, 360, 30}, {9, 330, 330}};
    for (const auto& c : cases) {
        // W, the run of N2, W, then 30 epochs of N2.
        const std::string epochs = "W" + Repeat("2", c.Run) + "W" + Repeat("2", 30);
        const TSleepArchitecture f = Measure(epochs);
        EXPECT_EQ(f.PersistentLatency, c.Persistent) << c.Run;
        EXPECT_EQ(f.PersistentLatencyShort, c.Short) << c.Run;
        // No REM: no REM latency from it.
        EXPECT_TRUE(std::isnan(f.REMLatencyPersistent)) << c.Run;
    }
}

// R&K stages 3 and 4 are one N3 (no shift between them); movement time breaks runs and is no stage of the
// transitions. Too little NREM before the first REM: no cycle.
TEST(SleepArchitectureTest, StageFourAndMovementTime) {
    const std::string epochs = "W" + Repeat("3", 10) + Repeat("4", 10) + "M" + Repeat("4", 5) + "RRW";
    const TSleepArchitecture f = Measure(epochs);
    EXPECT_NEAR(static_cast<double>(f.TST), 27 * 30, 1e-9);
    EXPECT_EQ(f.StageShifts, 3); // W to N3, N3 to R, R to W
    EXPECT_EQ(f.Transitions[fsN3][fsN3], 23);
    EXPECT_EQ(f.Transitions[fsW][fsN3], 1);
    ExpectBouts(f.Bouts[bkN3], 2, 375, 375, 600, "N3");
    ExpectBouts(f.Bouts[bkSleep], 2, 405, 405, 600, "sleep");
    EXPECT_EQ(f.PersistentLatency, 30);
    EXPECT_TRUE(f.Cycles.empty()); // 750 s of NREM before the REM
    EXPECT_EQ(f.Thirds[0][fsN3] + f.Thirds[1][fsN3] + f.Thirds[2][fsN3], 750);
}

struct TExpectedCycle {
    double Start, Duration, NREM, REM;
};

void ExpectCycles(const TSleepArchitecture& AFigures, const std::vector<TExpectedCycle>& AExpected,
                  const char* AName) {
    ASSERT_EQ(AFigures.Cycles.size(), AExpected.size()) << AName;
    for (size_t k = 0; k < AExpected.size(); ++k) {
        const TSleepCycle& cycle = AFigures.Cycles[k];
        EXPECT_EQ(TicksToSeconds(cycle.Start), AExpected[k].Start) << AName << " " << k;
        EXPECT_EQ(TicksToSeconds(cycle.Duration), AExpected[k].Duration) << AName << " " << k;
        EXPECT_EQ(TicksToSeconds(cycle.NREM), AExpected[k].NREM) << AName << " " << k;
        EXPECT_EQ(TicksToSeconds(cycle.REM), AExpected[k].REM) << AName << " " << k;
    }
}

TEST(SleepArchitectureTest, CyclesByTheirRules) {
    // A first REM period of one epoch ends the first cycle. 15.5 min of N2, then 2.5 min of REM joined by
    // 5 min of N2 to 5 min more (a gap of at most 15 min is inside one REM period) end the second. 15 min
    // of wake, then 15 min of N2 without REM: a third cycle.
    const std::string three = "W" + Repeat("2", 30) + "R" + Repeat("2", 31) + Repeat("R", 5) +
                              Repeat("2", 10) + Repeat("R", 10) + Repeat("W", 30) + Repeat("2", 30) + "W";
    ExpectCycles(Measure(three), {{30, 930, 900, 30}, {960, 1680, 1230, 450}, {3540, 900, 900, 0}}, "three");

    // The gap to the later REM 15.5 min: the 2.5 min of REM stand alone, too short after the first cycle to
    // end the second, whose NREM time runs on to the 5 minutes of REM.
    const std::string shortREM = "W" + Repeat("2", 30) + "R" + Repeat("2", 31) + Repeat("R", 5) +
                                 Repeat("2", 31) + Repeat("R", 10) + "W";
    ExpectCycles(Measure(shortREM), {{30, 930, 900, 30}, {960, 2310, 1860, 450}}, "short REM");

    // Without REM, 15 min of wake end the cycle (a REM-less one); 14.5 min do not.
    for (const int32_t wake : {30, 29}) {
        const std::string epochs =
            "W" + Repeat("2", 30) + Repeat("W", wake) + Repeat("2", 30) + Repeat("R", 10) + "W";
        const TSleepArchitecture f = Measure(epochs);
        if (wake == 30)
            ExpectCycles(f, {{30, 900, 900, 0}, {1830, 1200, 900, 300}}, "wake of 15 min");
        else
            ExpectCycles(f, {{30, 2970, 1800, 300}}, "wake of 14.5 min");
    }
    // N1 counts as NREM, but 15 min of it (or of N1 and wake) end a cycle without REM as wake does.
    const std::string n1 = "W" + Repeat("2", 30) + Repeat("1", 20) + Repeat("W", 10) + Repeat("2", 40) + "W";
    ExpectCycles(Measure(n1), {{30, 900, 900, 0}, {1830, 1200, 1200, 0}}, "N1 and wake");
    // A REM period right after a cycle ended by wake, with NREM inside it: in no cycle, and the next cycle
    // starts after it (the public BIDS night has one).
    const std::string remAfterWake = "W" + Repeat("2", 30) + Repeat("W", 30) + "R" + Repeat("2", 5) +
                                     Repeat("R", 10) + Repeat("2", 30) + "W";
    ExpectCycles(Measure(remAfterWake), {{30, 900, 900, 0}, {2310, 900, 900, 0}}, "REM after wake");
    // Exactly 15 min of NREM make a cycle, 14.5 do not.
    ExpectCycles(Measure("W" + Repeat("2", 30) + "W"), {{30, 900, 900, 0}}, "15 min");
    ExpectCycles(Measure("W" + Repeat("2", 29) + "W"), {}, "14.5 min");
}

// A night that starts and ends in sleep, with unscored epochs at both ends: they are in the period but
// neither sleep nor wake.
TEST(SleepArchitectureTest, EdgesOfTheNight) {
    const TSleepArchitecture inSleep = Measure(Repeat("2", 25) + "W" + Repeat("2", 5));
    EXPECT_EQ(inSleep.SleepOnset, 0);
    EXPECT_EQ(inSleep.PersistentLatency, 0);
    EXPECT_EQ(inSleep.FinalAwakening, 930);
    EXPECT_EQ(inSleep.Midpoint, 465);
    EXPECT_EQ(inSleep.Awakenings, 1);
    ExpectBouts(inSleep.Bouts[bkWakeInSleepPeriod], 1, 30, 30, 30, "WSP");

    const TSleepArchitecture unscored = Measure("??" + Repeat("2", 25) + "W" + Repeat("2", 5) + "??");
    EXPECT_EQ(unscored.SleepOnset, 60);
    EXPECT_EQ(unscored.FinalAwakening, 990);
    EXPECT_NEAR(static_cast<double>(unscored.Efficiency), 900 * 100.0 / 1050, 1e-9);
    EXPECT_EQ(unscored.StageShifts, 2);
    EXPECT_EQ(unscored.Transitions[fsN2][fsN2], 28);

    // Awake throughout: efficiency 0; what needs sleep is empty.
    const TSleepArchitecture awake = Measure("WWWW");
    EXPECT_EQ(awake.Efficiency, 0);
    EXPECT_EQ(awake.Awakenings, 0);
    EXPECT_EQ(awake.Transitions[fsW][fsW], 3);
    for (const long double value :
         {awake.Maintenance, awake.PersistentLatency, awake.WakeInSleepPeriod, awake.AwakeningIndex,
          awake.SleepOnset, awake.Midpoint, awake.Thirds[0][fsW]})
        EXPECT_TRUE(std::isnan(value));
    EXPECT_TRUE(awake.Cycles.empty());
    // No epochs: nothing is staged.
    EXPECT_FALSE(Measure("").Staged);
    EXPECT_TRUE(std::isnan(Measure("").Efficiency));
}

// The module over a period from 75 s (inside the third epoch) to 1875 s (inside the 63rd): the answers of the
// cut night, with the catalogue's TST, TIB and TSP they agree with, and an arousal's count.
TEST(SleepArchitectureModuleTest, AnswersOfACutPeriod) {
    TTempDir dir;
    std::vector<TFixtureAnnotation> annotations;
    for (size_t i = 0; i < kNight.size(); ++i) {
        const char letter = kNight[i];
        const char* text = letter == 'W'   ? "Sleep stage W"
                           : letter == '1' ? "Sleep stage N1"
                           : letter == '2' ? "Sleep stage N2"
                           : letter == '3' ? "Sleep stage N3"
                                           : "Sleep stage R";
        annotations.push_back({30.0L * static_cast<long double>(i), 30, text});
    }
    annotations.push_back({300, 5, "EEG arousal"});
    test::MakeRecording(dir.File("night.edf"), annotations, 70);
    TEDFFilesList files;
    ASSERT_EQ(files.Add(dir.File("night.edf"), true, true, false), 0);
    TEDFplusSleepAnalysisXMLReportGenerator generator;
    generator.SetEDFFilesList(&files);
    generator.SetEDFplusFile(dynamic_cast<TEDFplusFile*>(files.Files(0)));
    auto& hypnogram = test::AddModule<THypnogramModule>(generator);
    hypnogram.SetSleepOnsetMode(soFirst1234R);
    hypnogram.SetSleepEndMode(seLast1234R);
    hypnogram.SetTSTMode(tst1234R);
    test::AddModule<TEEGArousalsModule>(generator);
    auto& architecture = test::AddModule<TSleepArchitectureModule>(generator);
    ASSERT_TRUE(generator.Analyse(75, 1875));
    ASSERT_TRUE(generator.GetAnalysisResults());
    auto answer = [&](const std::string& AName) {
        return AnswerAttribute(generator.XML(), "PSG_Hypnogram", "20270105_PSGHyp_" + AName);
    };
    auto number = [&](const std::string& AId) {
        return std::stod(AnswerAttribute(generator.XML(), "PSG_Hypnogram", AId));
    };
    const double tst = number("20081021_PSGHyp_TST"), tib = number("20081021_PSGHyp_TIB"),
                 tsp = number("20081021_PSGHyp_TSP");
    EXPECT_EQ(tib, 1800);
    EXPECT_EQ(tst, 1650);
    EXPECT_NEAR(std::stod(answer("SleepEfficiency")), tst * 100 / tib, 1e-9);
    EXPECT_NEAR(std::stod(answer("SleepMaintEfficiency")), tst * 100 / tsp, 1e-9);
    EXPECT_EQ(answer("PersistentSleepLat"), "45"); // 120 s less the 75 s cut off
    EXPECT_EQ(answer("PersistentSleepLat"),
              AnswerAttribute(generator.XML(), "PSG_Hypnogram", "20081021_PSGHyp_SOLAT"));
    EXPECT_EQ(answer("Awakenings"), "3");
    EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_Hypnogram", "20270105_PSGHyp_Awakenings", "Type"),
              "integer");
    EXPECT_NEAR(std::stod(answer("ArousalAwakeningIndex")), 4 * 3600.0 / 1650, 1e-9);
    EXPECT_EQ(answer("Trans_N2_N2"), "31");
    // Of the W-W steps only two lie in the period: two of the five steps from W.
    EXPECT_NEAR(std::stod(answer("TransProb_W_W")), 2.0 / 5, 1e-9);
    EXPECT_EQ(answer("Cycles"), "1");
    EXPECT_EQ(answer("Cycle1_Duration"), "1560");
    EXPECT_EQ(answer("Cycle2_Duration"), "NAN");
    // The data set: a row for the cycle, with its numbers.
    ASSERT_EQ(architecture.DataSetNrRecords(), 1);
    EXPECT_EQ(answer("Third2_N3"), "200");
    // The clock times: the period's start plus the seconds.
    const double start = number("20081021_PSGHyp_AnalysisStart");
    EXPECT_NEAR((std::stod(answer("SleepOnsetTime")) - start) * 86400, 45, 1e-4);
    EXPECT_NEAR((std::stod(answer("SleepMidpoint")) - start) * 86400, 915, 1e-4);
    EXPECT_NEAR((std::stod(answer("Cycle1_Start")) - start) * 86400, 45, 1e-4);
}

// Without stages the hypnogram lays out no figure: neither does this module, nor its counts (empty, not 0),
// and its data set has no row.
TEST(SleepArchitectureModuleTest, AnUnstagedNight) {
    TTempDir dir;
    test::MakeRecording(dir.File("unstaged.edf"), {{300, 5, "EEG arousal"}, {600, 10, "Obstructive apnea"}},
                        40);
    TEDFFilesList files;
    ASSERT_EQ(files.Add(dir.File("unstaged.edf"), true, true, false), 0);
    TEDFplusSleepAnalysisXMLReportGenerator generator;
    generator.SetEDFFilesList(&files);
    generator.SetEDFplusFile(dynamic_cast<TEDFplusFile*>(files.Files(0)));
    test::AddModule<THypnogramModule>(generator);
    auto& architecture = test::AddModule<TSleepArchitectureModule>(generator);
    generator.Analyse(0, 1200);
    ASSERT_TRUE(generator.GetAnalysisResults());
    for (const char* name : {"SleepEfficiency", "Awakenings", "Cycles", "Trans_W_W", "Bouts_Sleep_Count",
                             "SleepOnsetTime", "Third1_N2"})
        EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_Hypnogram", std::string("20270105_PSGHyp_") + name),
                  "NAN")
            << name;
    EXPECT_EQ(architecture.DataSetNrRecords(), 0);
}

} // namespace
} // namespace hypnova
