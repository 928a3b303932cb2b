// The oximetry figures from a saturation trace of known shape, checked figure by figure; which signal is
// taken; a recording without one.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "analysis/sleep/EDFplusOximetryAnalysis.h"
#include "edf/EDF.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::AddModule;
using test::AnswerAttribute;
using test::TFixtureRecording;
using test::TFixtureSignal;
using test::TTempDir;

// A 1 Hz channel whose digital values are its percentages.
TFixtureSignal Saturation(const std::string& ALabel, int32_t ASamples = 30) {
    TFixtureSignal signal;
    signal.Label = ALabel;
    signal.Samples = ASamples;
    signal.PhysiMin = 0;
    signal.PhysiMax = 127;
    signal.PhysiDim = "%";
    signal.DigiMin = 0;
    signal.DigiMax = 127;
    return signal;
}

// 20 minutes in 30-s records: wake 0..300 s at 97 %, N2 300..900 s at 95 % with a dip to 84 % over
// 600..660 s, REM 900..1200 s at 93 % with 10 s of 0 % and 5 s of 127 % (sensor off) and a scored
// artifact over 1100..1120 s.
double Trace(int32_t ASecond) {
    if (ASecond < 300)
        return 97;
    if (ASecond < 900)
        return ASecond >= 600 && ASecond < 660 ? 84 : 95;
    if (ASecond >= 1000 && ASecond < 1010)
        return 0;
    if (ASecond >= 1010 && ASecond < 1015)
        return 127;
    return 93;
}

TFixtureRecording Night(std::vector<TFixtureSignal> ASignals) {
    TFixtureRecording recording;
    recording.RecordDuration = 30;
    recording.Records = 40;
    recording.Signals = std::move(ASignals);
    for (int32_t epoch = 0; epoch < 40; ++epoch)
        recording.Annotations.push_back({epoch * 30.0L, 30,
                                         epoch < 10   ? "Sleep stage W"
                                         : epoch < 30 ? "Sleep stage N2"
                                                      : "Sleep stage R"});
    recording.Annotations.push_back({1100, 20, "SpO2 artifact"});
    recording.Sample = [](int32_t ASignal, int32_t ARecord, int32_t ASample) {
        // The second saturation channel of a fixture reads 2 % lower, so the chosen one shows.
        return static_cast<int16_t>(Trace(ARecord * 30 + ASample) - (ASignal == 2 ? 2 : 0));
    };
    return recording;
}

class OximetryTest : public testing::Test {
protected:
    // A new generator over a new file each time.
    TOximetryModule& Analyse(const TFixtureRecording& ARecording, const std::string& ALabel = "",
                             long double AEnd = 1200) {
        const std::string file = FDir.File("night" + std::to_string(++FRuns) + ".edf");
        test::WriteEDFPlusFile(file, ARecording);
        return AnalyseFile(file, ALabel, 0, AEnd);
    }
    // The oximetry module over [AStart, AEnd] of a file, after the hypnogram where AStaged.
    TOximetryModule& AnalyseFile(const std::string& AFile, const std::string& ALabel, long double AStart,
                                 long double AEnd, bool AStaged = true) {
        FGenerator.reset();
        FFiles = std::make_unique<TEDFFilesList>();
        EXPECT_EQ(FFiles->Add(AFile, true, true, false), 0) << FFiles->Error().Message();
        FGenerator = std::make_unique<TEDFplusSleepAnalysisXMLReportGenerator>();
        FGenerator->SetEDFFilesList(FFiles.get());
        FGenerator->SetEDFplusFile(dynamic_cast<TEDFplusFile*>(FFiles->Files(0)));
        if (AStaged)
            AddModule<THypnogramModule>(*FGenerator);
        auto& oximetry = AddModule<TOximetryModule>(*FGenerator);
        oximetry.SetSignalLabel(ALabel);
        EXPECT_TRUE(FGenerator->Analyse(AStart, AEnd)) << oximetry.ErrorMessage();
        return oximetry;
    }
    std::string Answer(const std::string& AId, const std::string& AAttribute = "Value") {
        return AnswerAttribute(FGenerator->XML(), "PSG_Oximetry", AId, AAttribute);
    }

    TTempDir FDir;
    int32_t FRuns = 0;
    std::unique_ptr<TEDFFilesList> FFiles;
    std::unique_ptr<TEDFplusSleepAnalysisXMLReportGenerator> FGenerator;
};

TEST_F(OximetryTest, FiguresOfAKnownTrace) {
    const TOximetryModule& oximetry = Analyse(Night({Saturation("EEG C3-A2"), Saturation("SaO2 finger")}));
    EXPECT_EQ(oximetry.UsedSignalLabel(), "SaO2 finger");
    // 15 s of values outside 50..100 % and the 20-s artifact span.
    EXPECT_DOUBLE_EQ(static_cast<double>(oximetry.ArtifactTime()), 35);

    const TOximetryFigures& period = oximetry.Figures(osPeriod);
    EXPECT_DOUBLE_EQ(static_cast<double>(period.ValidTime), 1165);
    EXPECT_NEAR(static_cast<double>(period.Mean), (300 * 97 + 540 * 95 + 60 * 84 + 265 * 93) / 1165.0, 1e-9);
    EXPECT_EQ(period.Minimum, 84);
    // The nadir's first second: 600 s after 22:15:00.
    EXPECT_NEAR(period.MinimumTime, 39742.0 + 22.25 / 24 + 600.0 / 86400, 1e-9);

    const TOximetryFigures& sleep = oximetry.Figures(osSleep);
    EXPECT_DOUBLE_EQ(static_cast<double>(sleep.ValidTime), 865);
    EXPECT_NEAR(static_cast<double>(sleep.Mean), (540 * 95 + 60 * 84 + 265 * 93) / 865.0, 1e-9);
    for (size_t k = 0; k < kSpO2Thresholds.size(); ++k) {
        EXPECT_DOUBLE_EQ(static_cast<double>(sleep.TimeBelow[k]), 60) << kSpO2Thresholds[k];
        EXPECT_NEAR(static_cast<double>(sleep.PercentBelow[k]), 6000.0 / 865, 1e-9);
    }
    const TOximetryFigures& nrem = oximetry.Figures(osNREM);
    EXPECT_DOUBLE_EQ(static_cast<double>(nrem.ValidTime), 600);
    EXPECT_DOUBLE_EQ(static_cast<double>(nrem.TimeBelow[0]), 60);
    EXPECT_NEAR(static_cast<double>(nrem.PercentBelow[0]), 10, 1e-9);
    const TOximetryFigures& rem = oximetry.Figures(osREM);
    EXPECT_DOUBLE_EQ(static_cast<double>(rem.ValidTime), 265);
    EXPECT_DOUBLE_EQ(static_cast<double>(rem.Mean), 93);
    EXPECT_EQ(rem.Minimum, 93);
    EXPECT_DOUBLE_EQ(static_cast<double>(rem.TimeBelow[0]), 0);

    // The results document: the category, a float, the date and time, the label.
    EXPECT_EQ(Answer("20261216_PSGOxi_Min_TST"), "84");
    EXPECT_EQ(Answer("20261216_PSGOxi_T90_TST"), "60");
    EXPECT_EQ(Answer("20261216_PSGOxi_T88Pct_NREM"), "10");
    EXPECT_EQ(Answer("20261216_PSGOxi_ArtifactTime"), "35");
    EXPECT_EQ(Answer("20261216_PSGOxi_MinTime_TST", "Type"), "datetime");
    EXPECT_EQ(Answer("20261216_PSGOxi_SignalLabel"), "SaO2 finger");
}

// The first saturation signal wins (a "SpO2" label as well as the "SaO2" type); the setting chooses
// another; none makes every figure NaN.
TEST_F(OximetryTest, WhichSignal) {
    const std::vector<TFixtureSignal> three = {Saturation("Pleth SpO2"), Saturation("Flow"),
                                               Saturation("SaO2")};
    const struct {
        std::vector<TFixtureSignal> Signals;
        std::string Setting, Used;
        double Nadir;
    } cases[] = {{three, "", "Pleth SpO2", 84}, {three, " sao2", "SaO2", 82}, {three, "Oxygen", "", NAN}};
    for (const auto& c : cases) {
        const TOximetryModule& oximetry = Analyse(Night(c.Signals), c.Setting);
        EXPECT_EQ(oximetry.UsedSignalLabel(), c.Used) << c.Setting;
        if (std::isnan(c.Nadir))
            EXPECT_TRUE(std::isnan(oximetry.Figures(osSleep).Minimum)) << c.Setting;
        else
            EXPECT_EQ(oximetry.Figures(osSleep).Minimum, c.Nadir) << c.Setting;
    }
    const TOximetryModule& none = Analyse(Night({Saturation("EEG C3-A2"), Saturation("Flow")}));
    EXPECT_EQ(none.UsedSignalLabel(), "");
    EXPECT_TRUE(std::isnan(none.ArtifactTime()));
    EXPECT_TRUE(std::isnan(none.Figures(osSleep).Mean));
    EXPECT_TRUE(std::isnan(none.Figures(osPeriod).ValidTime));
    EXPECT_EQ(Answer("20261216_PSGOxi_Mean_TST"), "NAN");
    EXPECT_EQ(Answer("20261216_PSGOxi_T90Pct_REM"), "NAN");
}

// Movement time is neither sleep nor NREM, as the hypnogram's TST has it: an R&K night whose two
// movement-time epochs read 80 % keeps them in the period's figures only.
TEST_F(OximetryTest, MovementTimeIsNotSleep) {
    TFixtureRecording recording = Night({Saturation("SpO2")});
    recording.RecordingOther = "SleepScoring=R&K";
    recording.Annotations.clear();
    for (int32_t epoch = 0; epoch < 40; ++epoch)
        recording.Annotations.push_back({epoch * 30.0L, 30,
                                         epoch == 12 || epoch == 13 ? "Movement time"
                                         : epoch < 30               ? "Sleep stage 2"
                                                                    : "Sleep stage R"});
    recording.Sample = [](int32_t, int32_t ARecord, int32_t) {
        return static_cast<int16_t>(ARecord == 12 || ARecord == 13 ? 80 : 95);
    };
    const TOximetryModule& oximetry = Analyse(recording);
    EXPECT_DOUBLE_EQ(static_cast<double>(oximetry.Figures(osPeriod).ValidTime), 1200);
    EXPECT_EQ(oximetry.Figures(osPeriod).Minimum, 80);
    EXPECT_DOUBLE_EQ(static_cast<double>(oximetry.Figures(osSleep).ValidTime), 1140);
    EXPECT_DOUBLE_EQ(static_cast<double>(oximetry.Figures(osNREM).ValidTime), 840);
    EXPECT_EQ(oximetry.Figures(osSleep).Minimum, 95);
    EXPECT_DOUBLE_EQ(static_cast<double>(oximetry.Figures(osSleep).TimeBelow[0]), 0);
}

// At rates whose sample period is no binary fraction, the sample that lies on an epoch bound, on the
// artifact span's bounds or on the period's bounds falls where the bound puts it: each state holds exactly
// the samples whose times lie in it, and no sample of one stage's value leaks into another.
TEST_F(OximetryTest, SamplesOnBoundsAtAnyRate) {
    const struct {
        int64_t Duration;
        int32_t Samples;
    } rates[] = {{2, 5}, {1, 3}, {1, 10}, {1, 200}, {1, 1}, {30, 75}};
    // Periods in milliseconds, on samples of some rates and between those of others.
    const std::pair<int64_t, int64_t> periods[] = {{0, 1'190'000}, {100'100, 1'190'300}, {200, 1'199'600}};
    for (const auto& rate : rates) {
        TFixtureRecording recording = Night({Saturation("SpO2", rate.Samples)});
        recording.RecordDuration = static_cast<long double>(rate.Duration);
        recording.Records = static_cast<int32_t>(1200 / rate.Duration);
        // 97 % awake, 95 % in N2, 93 % in REM, decided on whole numbers: sample k lies at k x D / n s.
        const int64_t duration = rate.Duration, samples = rate.Samples;
        recording.Sample = [duration, samples](int32_t, int32_t ARecord, int32_t ASample) {
            const int64_t scaled = (ARecord * samples + ASample) * duration; // seconds x samples
            return static_cast<int16_t>(scaled < 300 * samples ? 97 : scaled < 900 * samples ? 95 : 93);
        };
        // The samples in [AFrom, ATo) ms, in seconds.
        auto secondsIn = [&](int64_t AFrom, int64_t ATo) {
            int64_t count = 0;
            for (int64_t k = 0; k * duration * 1000 < 1'200'000 * samples; ++k)
                count +=
                    k * duration * 1000 >= AFrom * samples && k * duration * 1000 < ATo * samples ? 1 : 0;
            return static_cast<double>(count * duration) / static_cast<double>(samples);
        };
        for (const auto& [from, to] : periods) {
            const std::string name = std::to_string(rate.Samples) + " per " + std::to_string(duration) +
                                     " s over " + std::to_string(from) + ".." + std::to_string(to) + " ms";
            const std::string file = FDir.File("night" + std::to_string(++FRuns) + ".edf");
            test::WriteEDFPlusFile(file, recording);
            const TOximetryModule& oximetry = AnalyseFile(file, "", static_cast<long double>(from) / 1000,
                                                          static_cast<long double>(to) / 1000);
            ASSERT_FALSE(HasFailure()) << name;
            const double artifact =
                secondsIn(std::max<int64_t>(from, 1'100'000), std::min<int64_t>(to, 1'120'000));
            const double wake = secondsIn(from, 300'000), nrem = secondsIn(300'000, 900'000),
                         rem = secondsIn(900'000, to) - artifact;
            EXPECT_NEAR(static_cast<double>(oximetry.ArtifactTime()), artifact, 1e-9) << name;
            EXPECT_NEAR(static_cast<double>(oximetry.Figures(osPeriod).ValidTime), wake + nrem + rem, 1e-9)
                << name;
            EXPECT_NEAR(static_cast<double>(oximetry.Figures(osNREM).ValidTime), nrem, 1e-9) << name;
            EXPECT_NEAR(static_cast<double>(oximetry.Figures(osREM).ValidTime), rem, 1e-9) << name;
            EXPECT_EQ(oximetry.Figures(osNREM).Mean, 95) << name;
            EXPECT_EQ(oximetry.Figures(osREM).Mean, 93) << name;
            EXPECT_NEAR(static_cast<double>(oximetry.Figures(osPeriod).Mean),
                        (wake * 97 + nrem * 95 + rem * 93) / (wake + nrem + rem), 1e-12)
                << name;
        }
    }
}

// A real device's recording (two saturation signals at 3 Hz, 93-96 %, read with its tolerated departures):
// both signals give their figures over its 120 s.
TEST_F(OximetryTest, ARealDeviceRecording) {
    for (const char* label : {"", "Saturation"}) {
        const TOximetryModule& oximetry = AnalyseFile(
            std::string(HYPNOVA_SOURCE_DIR) + "/tests/data/public/nox-a1/subject1.edf", label, 0, 120, false);
        ASSERT_FALSE(HasFailure()) << label;
        EXPECT_EQ(oximetry.UsedSignalLabel(), *label ? label : "SpO2 B-B");
        const TOximetryFigures& period = oximetry.Figures(osPeriod);
        EXPECT_NEAR(static_cast<double>(period.ValidTime + oximetry.ArtifactTime()), 120, 1e-9) << label;
        EXPECT_GT(static_cast<double>(period.ValidTime), 60) << label;
        EXPECT_GE(static_cast<double>(period.Minimum), 90) << label;
        EXPECT_GT(static_cast<double>(period.Mean), 92) << label;
        EXPECT_LE(static_cast<double>(period.Mean), 97) << label;
    }
}

// Eight hours at 256 Hz, read block by block: one low record among 960 is found whole. (The time it takes is
// measured by bench/OximetryRead.)
TEST_F(OximetryTest, AnEightHourSignalAt256Hz) {
    TFixtureRecording recording;
    recording.RecordDuration = 30;
    recording.Records = 960;
    recording.Signals = {Saturation("SpO2", 30 * 256)};
    for (int32_t epoch = 0; epoch < 960; ++epoch)
        recording.Annotations.push_back({epoch * 30.0L, 30, "Sleep stage N2"});
    recording.Sample = [](int32_t, int32_t ARecord, int32_t) {
        return static_cast<int16_t>(ARecord == 500 ? 80 : 96);
    };
    const TOximetryModule& oximetry = Analyse(recording, "", 28800);
    EXPECT_DOUBLE_EQ(static_cast<double>(oximetry.Figures(osSleep).TimeBelow[0]), 30);
    EXPECT_DOUBLE_EQ(static_cast<double>(oximetry.Figures(osSleep).ValidTime), 28800);
    EXPECT_EQ(oximetry.Figures(osSleep).Minimum, 80);
    EXPECT_NEAR(static_cast<double>(oximetry.Figures(osSleep).Mean), (959 * 96 + 80) / 960.0, 1e-9);
}

} // namespace
} // namespace hypnova
