// The desaturation of each event, measured from the saturation signal, and the AHI by hypopnea rule: dips
// of known depth after hypopneas at several rates and gains, exactly on and just short of 3 and 4 %; the
// windows' bounds; artifacts; the scorers' rule; two signals and none. And the single-pass extremes the
// measurement rests on, against a plain scan.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/sleep/EDFplusApneasAnalysis.h"
#include "analysis/sleep/EDFplusDesaturationAnalysis.h"
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "analysis/sleep/EDFplusHypopneaRuleAnalysis.h"
#include "analysis/sleep/EDFplusOximetryAnalysis.h"
#include "analysis/sleep/WindowExtremes.h"
#include "edf/EDF.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::AddModule;
using test::AnswerAttribute;
using test::TFixtureAnnotation;
using test::TFixtureRecording;
using test::TFixtureSignal;
using test::TTempDir;

// Random windows over random samples (some left out), fed in calls of random length: each window's extreme
// is the one a scan of its samples finds.
TEST(WindowExtremesTest, AgreesWithAScanOfEachWindow) {
    std::mt19937 random(7);
    for (int32_t round = 0; round < 40; ++round) {
        const int64_t step = 1 + static_cast<int64_t>(random() % 5),
                      first = static_cast<int64_t>(random() % 9);
        std::vector<int32_t> values(2000);
        for (int32_t& value : values)
            value = random() % 7 == 0 ? TWindowExtremes::kNoSample : static_cast<int32_t>(random() % 1000);
        std::vector<TWindowExtremes::TWindow> windows(60);
        for (auto& window : windows) {
            window.From = static_cast<int64_t>(random() % 10'500) - 200;
            window.To = window.From + static_cast<int64_t>(random() % 700) - 20; // a few empty
        }
        for (const bool highest : {true, false}) {
            TWindowExtremes extremes(windows, highest);
            for (size_t at = 0; at < values.size();) {
                const size_t count = std::min(values.size() - at, static_cast<size_t>(1 + random() % 300));
                extremes.Add(values.data() + at, static_cast<int64_t>(count),
                             first + static_cast<int64_t>(at) * step, step);
                at += count;
            }
            for (size_t w = 0; w < windows.size(); ++w) {
                int32_t expected = TWindowExtremes::kNoSample;
                for (size_t i = 0; i < values.size(); ++i) {
                    const int64_t time = first + static_cast<int64_t>(i) * step;
                    if (time < windows[w].From || time > windows[w].To ||
                        values[i] == TWindowExtremes::kNoSample)
                        continue;
                    if (expected == TWindowExtremes::kNoSample ||
                        (highest ? values[i] > expected : values[i] < expected))
                        expected = values[i];
                }
                EXPECT_EQ(extremes.Result(w), expected) << "round " << round << " window " << w;
            }
        }
    }
}

// A saturation trace: 95 % with plateaus [From, To) in milliseconds at other values.
struct TPlateau {
    int64_t From, To;
    double Percent;
};

// Sample k of a signal of ASamples per ADuration-second record lies at k x ADuration / ASamples s; the
// plateau that holds it is found on whole numbers.
double TraceAt(const std::vector<TPlateau>& APlateaus, int64_t AIndex, int64_t ADuration, int64_t ASamples) {
    const int64_t scaledMs = AIndex * ADuration * 1000; // milliseconds x samples per record
    for (const TPlateau& plateau : APlateaus)
        if (scaledMs >= plateau.From * ASamples && scaledMs < plateau.To * ASamples)
            return plateau.Percent;
    return 95;
}

TFixtureSignal SaturationSignal(const std::string& ALabel, int32_t ASamples, double AGain) {
    TFixtureSignal signal;
    signal.Label = ALabel;
    signal.Samples = ASamples;
    signal.PhysiDim = "%";
    signal.PhysiMin = 0;
    signal.PhysiMax = 120;
    signal.DigiMin = 0;
    signal.DigiMax = static_cast<int16_t>(std::lround(120 / AGain));
    return signal;
}

class HypopneaRuleTest : public testing::Test {
protected:
    // A data set that shows one record at a time, to read the module's fields.
    struct TRecordCursor : IAnalysisDataSet {
        void SetRecordCount(int32_t ACount) override { Count = ACount; }
        int32_t CurrentRecord() const override { return Current; }
        int32_t Count = 0, Current = 0;
    };

    // 1200 s: N2 to 300 s, REM after; the annotations and, per signal, the plateaus.
    void Analyse(long double ADuration, int32_t ASamples, double AGain,
                 const std::vector<TFixtureAnnotation>& AEvents,
                 const std::vector<std::vector<TPlateau>>& ASignals, const std::string& ALabel = "",
                 const std::string& ARule = "", long double ABaselineWindow = 30,
                 long double ANadirWindow = 30) {
        TFixtureRecording recording;
        recording.RecordDuration = ADuration;
        recording.Records = static_cast<int32_t>(1200 / ADuration);
        recording.Signals.clear();
        for (size_t s = 0; s < ASignals.size(); ++s)
            recording.Signals.push_back(
                SaturationSignal(s == 0 ? "SpO2" : "SaO2 " + std::to_string(s + 1), ASamples, AGain));
        if (ASignals.empty())
            recording.Signals.push_back(TFixtureSignal{});
        for (int32_t epoch = 0; epoch < 40; ++epoch)
            recording.Annotations.push_back(
                {epoch * 30.0L, 30, epoch < 10 ? "Sleep stage N2" : "Sleep stage R"});
        recording.Annotations.insert(recording.Annotations.end(), AEvents.begin(), AEvents.end());
        const auto duration = static_cast<int64_t>(ADuration);
        recording.Sample = [=](int32_t ASignal, int32_t ARecord, int32_t ASample) -> int16_t {
            if (ASignals.empty())
                return 0;
            const double percent =
                TraceAt(ASignals[static_cast<size_t>(ASignal)],
                        static_cast<int64_t>(ARecord) * ASamples + ASample, duration, ASamples);
            return static_cast<int16_t>(std::lround(percent / AGain));
        };
        FGenerator.reset();
        FFiles = std::make_unique<TEDFFilesList>();
        const std::string file = FDir.File("night" + std::to_string(++FRuns) + ".edf");
        test::WriteEDFPlusFile(file, recording);
        ASSERT_EQ(FFiles->Add(file, true, true, false), 0);
        FGenerator = std::make_unique<TEDFplusSleepAnalysisXMLReportGenerator>();
        FGenerator->SetEDFFilesList(FFiles.get());
        FGenerator->SetEDFplusFile(dynamic_cast<TEDFplusFile*>(FFiles->Files(0)));
        AddModule<THypnogramModule>(*FGenerator);
        AddModule<TSleepApneasModule>(*FGenerator);
        AddModule<TSleepDesaturationsModule>(*FGenerator);
        FOximetry = &AddModule<TOximetryModule>(*FGenerator);
        FOximetry->SetSignalLabel(ALabel);
        FOximetry->SetBaselineWindow(ABaselineWindow);
        FOximetry->SetNadirWindow(ANadirWindow);
        FRules = &AddModule<THypopneaRulesModule>(*FGenerator);
        ASSERT_TRUE(FRules->SetScoredHypopneaRule(ARule));
        ASSERT_TRUE(FGenerator->Analyse(0, 1200)) << FOximetry->ErrorMessage() << FRules->ErrorMessage();
        ASSERT_TRUE(FGenerator->GetAnalysisResults());
    }
    std::string Answer(const std::string& AId) {
        return AnswerAttribute(FGenerator->XML(), "PSG_Respiratory", "20261216_PSGResp_" + AId);
    }
    double Number(const std::string& AId) { return std::stod(Answer(AId)); }
    TVariant Field(int32_t ARecord, const std::string& AField) {
        FCursor.Current = ARecord;
        FRules->SetAttachedDataSet(&FCursor);
        return FRules->DBGetValue(AField);
    }

    TTempDir FDir;
    int32_t FRuns = 0;
    std::unique_ptr<TEDFFilesList> FFiles;
    std::unique_ptr<TEDFplusSleepAnalysisXMLReportGenerator> FGenerator;
    TOximetryModule* FOximetry = nullptr;
    THypopneaRulesModule* FRules = nullptr;
    TRecordCursor FCursor;
};

// The scored events of the night: hypopneas at 100, 160, 220 and 280 s in N2, one at 340 s in REM that ends
// in an arousal, an apnea at 400 s, desaturations at 460 and 520 s.
const std::vector<TFixtureAnnotation> kEvents = {{100, 10, "Hypopnea"},          {160, 10, "Hypopnea"},
                                                 {220, 10, "Hypopnea"},          {280, 10, "Hypopnea"},
                                                 {340, 10, "Hypopnea"},          {348, 2, "EEG arousal"},
                                                 {400, 20, "Obstructive apnea"}, {460, 20, "Desaturation"},
                                                 {520, 20, "Desaturation"},      {80, 2, "SpO2 artifact"}};

// The dips: exactly 3 %, a step of the gain short of it, exactly 4 %, a step short of it; 3.5 % and a step
// short of 3 % in the desaturations; and in the first baseline window an artifact span at 99 % and a
// second at 101 % (out of range), which would change the first depth if they were taken.
std::vector<TPlateau> Dips(double AGain) {
    return {{80'000, 82'000, 99},           {90'000, 91'000, 101},         {115'000, 120'000, 92},
            {175'000, 180'000, 92 + AGain}, {235'000, 240'000, 91},        {295'000, 300'000, 91 + AGain},
            {468'000, 473'000, 91.5},       {528'000, 533'000, 92 + AGain}};
}

TEST_F(HypopneaRuleTest, DepthsAndRulesAtEveryRateAndGain) {
    const struct {
        long double Duration;
        int32_t Samples;
    } rates[] = {{1, 1}, {2, 5}, {1, 3}, {1, 10}, {1, 256}};
    for (const auto& rate : rates)
        for (const double gain : {0.1, 0.01}) {
            const std::string name = std::to_string(rate.Samples) + " per " +
                                     std::to_string(static_cast<int>(rate.Duration)) + " s, gain " +
                                     std::to_string(gain);
            Analyse(rate.Duration, rate.Samples, gain, kEvents, {Dips(gain)}, "", "1A");
            ASSERT_FALSE(HasFailure()) << name;
            const std::vector<TEventDesaturation>& depths = FOximetry->RespiratoryDesaturations();
            ASSERT_EQ(depths.size(), 6u) << name;
            const double expected[] = {3, 3 - gain, 4, 4 - gain, 0, 0};
            for (size_t e = 0; e < 6; ++e) {
                EXPECT_NEAR(static_cast<double>(depths[e].Depth()), expected[e], 1e-9)
                    << name << " event " << e;
                EXPECT_EQ(static_cast<double>(depths[e].Baseline()), 95) << name << " event " << e;
            }
            EXPECT_TRUE(depths[0].AtLeast(3) && !depths[0].AtLeast(4)) << name;
            EXPECT_FALSE(depths[1].AtLeast(3)) << name;
            EXPECT_TRUE(depths[2].AtLeast(4)) << name;
            EXPECT_FALSE(depths[3].AtLeast(4)) << name;

            // Per hour of the 1200 s of sleep, the 300 s of NREM and the 900 s of REM.
            const struct {
                const char* Id;
                double Value;
            } answers[] = {
                {"Count_Hyp3_tst", 3},
                {"AHI3_tst", 12},
                {"Count_Hyp3A_tst", 4},
                {"AHI3A_tst", 15},
                {"Count_Hyp4_tst", 1},
                {"AHI4_tst", 6},
                {"Count_Hyp4A_tst", 2},
                {"AHI4A_tst", 9},
                {"AHI3_NREM", 36},
                {"AHI3A_NREM", 36},
                {"AHI4_NREM", 12},
                {"AHI4A_NREM", 12},
                {"AHI3_REM", 4},
                {"AHI3A_REM", 8},
                {"AHI4_REM", 4},
                {"AHI4A_REM", 8},
                {"Count_Desat3_tst", 1},
                {"ODI3_tst", 3},
                {"Count_Desat4_tst", 0},
                {"ODI4_tst", 0},
                {"DesatDepthMean_tst", (14 - 2 * gain) / 6},
                {"DesatNadirMean_tst", (556 + 2 * gain) / 6},
                {"Count_HypNotSupported", 1},
            };
            for (const auto& a : answers)
                EXPECT_NEAR(Number(a.Id), a.Value, 1e-9) << name << " " << a.Id;
            EXPECT_EQ(Answer("ScoredHypopneaRule"), "1A");
            EXPECT_EQ(Answer("ScoredHypopneaRuleText"),
                      "Hypopneas scored by AASM rule 1A: \u2265 3 % desaturation or an arousal");
        }
}

// The scorers' rule decides which hypopneas the signal does not support; the data set lists every event.
TEST_F(HypopneaRuleTest, UnsupportedHypopneasAndTheEventList) {
    const struct {
        const char* Rule;
        const char* Count;
    } rules[] = {{"", "NAN"}, {"1A", "1"}, {"3a", "1"}, {"1B", "4"}, {" 4 ", "4"}, {"3", "2"}, {"4A", "3"}};
    for (const auto& r : rules) {
        Analyse(1, 1, 0.1, kEvents, {Dips(0.1)}, "", r.Rule);
        EXPECT_EQ(Answer("Count_HypNotSupported"), r.Count) << r.Rule;
    }
    EXPECT_EQ(Answer("ScoredHypopneaRuleText"),
              "Hypopneas scored with \u2265 4 % desaturation or an arousal");
    THypopneaRulesModule probe(nullptr);
    for (const char* invalid : {"1C", "5", "3 A", "AASM"})
        EXPECT_FALSE(probe.SetScoredHypopneaRule(invalid)) << invalid;

    EXPECT_EQ(FRules->DataSetNrRecords(), 6);
    EXPECT_EQ(std::get<std::string>(Field(0, "Kind")), "Hypopnea");
    EXPECT_EQ(std::get<long double>(Field(0, "OnsetSeconds")), 100);
    EXPECT_EQ(std::get<long double>(Field(0, "Duration")), 10);
    EXPECT_NEAR(static_cast<double>(std::get<long double>(Field(0, "Depth"))), 3, 1e-12);
    EXPECT_NEAR(static_cast<double>(std::get<long double>(Field(0, "Nadir"))), 92, 1e-12);
    EXPECT_EQ(std::get<std::string>(Field(0, "Stage")), "2");
    EXPECT_EQ(std::get<std::string>(Field(0, "Position")), "Unknown");
    EXPECT_EQ(std::get<std::string>(Field(0, "Arousal")), "N");
    EXPECT_EQ(std::get<std::string>(Field(4, "Arousal")), "Y");
    EXPECT_EQ(std::get<std::string>(Field(4, "Stage")), "R");
    EXPECT_EQ(std::get<std::string>(Field(5, "Kind")), "Obstructive apnea");
    // 21 Oct 2008 22:15 and 100 s.
    EXPECT_NEAR(static_cast<double>(std::get<long double>(Field(0, "Onset"))),
                39742.0 + 22.25 / 24 + 100.0 / 86400, 1e-9);
}

// A sample exactly on a window's bound is in it, the one a sample period beyond is not, at 3 Hz and 2.5 Hz;
// the windows are settings.
TEST_F(HypopneaRuleTest, WindowBoundsAreExact) {
    const struct {
        long double Duration;
        int32_t Samples;
    } rates[] = {{1, 3}, {2, 5}};
    for (const auto& rate : rates) {
        // At 3 Hz a period is 333.33 ms: the neighbours' plateaus end or start 1 ms inside the next sample.
        const int64_t before = rate.Samples == 3 ? 334 : 400, after = rate.Samples == 3 ? 333 : 400;
        const std::vector<TPlateau> trace = {{70'000 - before, 70'000 - before + 1, 99}, // one period earlier
                                             {70'000, 70'001, 97},                    // on the baseline bound
                                             {140'000, 140'001, 80},                  // on the nadir bound
                                             {140'000 + after, 140'001 + after, 70}}; // one period later
        const std::string name =
            std::to_string(rate.Samples) + " per " + std::to_string(static_cast<int>(rate.Duration));
        Analyse(rate.Duration, rate.Samples, 0.1, {{100, 10, "Hypopnea"}}, {trace});
        ASSERT_FALSE(HasFailure()) << name;
        ASSERT_EQ(FOximetry->RespiratoryDesaturations().size(), 1u);
        EXPECT_EQ(static_cast<double>(FOximetry->RespiratoryDesaturations()[0].Baseline()), 97) << name;
        EXPECT_EQ(static_cast<double>(FOximetry->RespiratoryDesaturations()[0].Nadir()), 80) << name;
        // Windows of 20 s before and 10 s after: neither bound sample is reached.
        Analyse(rate.Duration, rate.Samples, 0.1, {{100, 10, "Hypopnea"}}, {trace}, "", "", 20, 10);
        EXPECT_EQ(static_cast<double>(FOximetry->RespiratoryDesaturations()[0].Depth()), 0) << name;
    }
}

// Windows that reach before the recording's start or past its end take the samples there are; the period's
// own figures are those of the period alone.
TEST_F(HypopneaRuleTest, WindowsBeyondTheRecording) {
    Analyse(2, 5, 0.1, {{10, 10, "Hypopnea"}, {1185, 10, "Hypopnea"}},
            {{{0, 1'000, 97}, {15'000, 20'000, 90}, {1'196'000, 1'198'000, 91}}});
    ASSERT_FALSE(HasFailure());
    const std::vector<TEventDesaturation>& depths = FOximetry->RespiratoryDesaturations();
    ASSERT_EQ(depths.size(), 2u);
    EXPECT_EQ(static_cast<double>(depths[0].Baseline()), 97);
    EXPECT_EQ(static_cast<double>(depths[0].Nadir()), 90);
    EXPECT_EQ(static_cast<double>(depths[1].Depth()), 4);
    EXPECT_EQ(static_cast<double>(FOximetry->Figures(osPeriod).ValidTime), 1200);
    EXPECT_EQ(static_cast<double>(FOximetry->Figures(osPeriod).Minimum), 90);
}

// The chosen signal is measured: the second, flat, gives no depth; without a saturation signal every
// variant is NaN and the events are still listed.
TEST_F(HypopneaRuleTest, TwoSignalsAndNone) {
    Analyse(1, 1, 0.1, kEvents, {Dips(0.1), {}}, "SaO2 2", "1A");
    EXPECT_EQ(FOximetry->UsedSignalLabel(), "SaO2 2");
    EXPECT_EQ(Answer("Count_Hyp3_tst"), "0");
    EXPECT_EQ(Answer("AHI3_tst"), "3"); // the apnea alone
    EXPECT_EQ(Answer("Count_Hyp3A_tst"), "1");
    EXPECT_EQ(Answer("Count_HypNotSupported"), "4");

    Analyse(1, 1, 0.1, kEvents, {}, "", "1A");
    EXPECT_EQ(FOximetry->UsedSignalLabel(), "");
    for (const char* id : {"AHI3_tst", "AHI4A_REM", "Count_Hyp3_tst", "ODI3_tst", "Count_Desat4_tst",
                           "DesatDepthMean_tst", "Count_HypNotSupported"})
        EXPECT_EQ(Answer(id), "NAN") << id;
    EXPECT_EQ(Answer("ScoredHypopneaRule"), "1A");
    EXPECT_EQ(FRules->DataSetNrRecords(), 6);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(Field(0, "Depth")));
}

} // namespace
} // namespace hypnova
