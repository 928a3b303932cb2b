// The hypoxic burden: the zero-phase filter against numbers of scipy, the search window of hand-made
// responses, and the answers of nights whose burden is known by hand: a rectangular dip, overlapping windows,
// no desaturation in the ensemble, missing baseline samples, events near either end of the signal, rates of
// 0.5, 2.5 and 256 Hz, nights without sleep. The pulse-rate response of nights whose rise is known by hand:
// the five-event threshold, the usable rates, the oximeter's signal and the heart-rate file.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/sleep/EDFplusApneasAnalysis.h"
#include "analysis/sleep/EDFplusECGAnalysis.h"
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "analysis/sleep/EDFplusOximetryAnalysis.h"
#include "common/Paths.h"
#include "edf/EDF.h"
#include "settings/INISupport.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::AddModule;
using test::AnswerAttribute;
using test::TFixtureAnnotation;
using test::TFixtureRecording;
using test::TFixtureSignal;
using test::TTempDir;

// --- The filter ------------------------------------------------------------------------------------------

// Expected values: scipy.signal.filtfilt(b, [1.0], x, padlen=90) (scipy 1.10.1), b the 31 taps, at these
// indices of x of 241 samples. (scipy's default padlen, 3 x 31 = 93, gives the same: the two passes reach
// 30 samples into the padding.)
struct TFiltered {
    size_t Index;
    double Value;
};

TEST(HypoxicBurdenFilterTest, ZeroPhaseOutputOfKnownInputs) {
    std::vector<double> step(241, 0.0), impulse(241, 0.0), saw(241);
    for (size_t i = 120; i < step.size(); ++i)
        step[i] = 1;
    impulse[120] = 1;
    // A rising line with a tooth every 7 samples: the odd padding and the initial states show at both ends.
    for (size_t i = 0; i < saw.size(); ++i)
        saw[i] = 90 + 0.1 * static_cast<double>(i) + (i % 7 == 0 ? 3 : 0);
    const struct {
        const char* Name;
        const std::vector<double>& Input;
        std::vector<TFiltered> Expected;
    } cases[] = {
        {"step",
         step,
         {{0, 0.0},
          {89, 0.0},
          {90, 1.1967968841526882e-08},
          {91, 1.2455941127016633e-07},
          {100, -0.00026095293745270157},
          {105, 0.002710134422612881},
          {110, -0.00274758294194852},
          {115, -0.041096583503720134},
          {118, 0.24884210727331202},
          {119, 0.41255884588829955},
          {120, 0.5862901854846228},
          {121, 0.7500069240996103},
          {122, 0.8861299805400372},
          {125, 1.0604935204344692},
          {130, 0.9921861423967887},
          {140, 0.9989361912175504},
          {150, 0.9988490313729224},
          {240, 0.9988490313729224}}},
        {"impulse",
         impulse,
         {{0, 0.0},
          {89, 0.0},
          {90, 1.1967968841526882e-08},
          {91, 1.1259144242863946e-07},
          {100, -0.00017379309282485302},
          {105, 0.0020466524656653513},
          {110, -0.00941047191808215},
          {115, 0.020547905557826204},
          {118, 0.13612305644042666},
          {119, 0.1637167386149875},
          {120, 0.17373133959632334},
          {121, 0.1637167386149875},
          {125, 0.020547905557826204},
          {140, -0.00017379309282485302},
          {150, 1.1967968841526882e-08},
          {180, 0.0},
          {240, 0.0}}},
        {"saw",
         saw,
         {{0, 92.89295991768181},
          {1, 92.02979350879413},
          {2, 91.29087838978481},
          {5, 90.4476147219198},
          {30, 93.32014730596075},
          {60, 96.31397852200274},
          {90, 99.31662813875661},
          {120, 102.31317523287538},
          {150, 105.30361980435902},
          {200, 110.29786496122364},
          {239, 113.94008031214891},
          {240, 113.86878957651315}}},
    };
    for (const auto& c : cases) {
        const std::vector<double> filtered = BurdenLowPass(c.Input);
        ASSERT_EQ(filtered.size(), c.Input.size()) << c.Name;
        for (const TFiltered& expected : c.Expected)
            EXPECT_NEAR(filtered[expected.Index], expected.Value, 1e-12)
                << c.Name << " at " << expected.Index;
    }
    // Too short to pad: answered as it is, not read beyond its end.
    const std::vector<double> shortSeries(91, 5.0);
    EXPECT_EQ(BurdenLowPass(shortSeries), shortSeries);
    EXPECT_TRUE(BurdenLowPass({}).empty());
}

// --- The search window -----------------------------------------------------------------------------------

TEST(HypoxicBurdenWindowTest, WindowsOfHandMadeResponses) {
    const int32_t first = -10;
    const struct {
        const char* Name;
        std::vector<double> Response;
        bool Defaults;
        int32_t Start, End; // indices into the response
    } cases[] = {
        {"a dip", {5, 6, 9, 4, 1, 4, 8, 7, 5}, false, 2, 6},
        // A plateau counts once, at its first sample.
        {"a plateau at the nadir", {5, 9, 6, 2, 2, 2, 6, 9, 5}, false, 1, 7},
        {"a plateau at the peak before", {5, 9, 9, 6, 2, 6, 9, 5, 4}, false, 1, 6},
        {"falling throughout", {9, 8, 7, 6, 5, 4, 3, 2, 1}, true, 0, 0},
        {"flat", {5, 5, 5, 5, 5, 5, 5}, true, 0, 0},
        {"a low run that reaches the end", {9, 8, 9, 5, 5, 5, 5}, true, 0, 0},
        // Within two samples of either end: defaults; three: found.
        {"nadir two samples from the start", {5, 9, 0, 9, 5, 5, 5, 5, 5, 5}, true, 0, 0},
        {"nadir three samples from the start", {5, 6, 9, 0, 9, 5, 5, 5, 5, 5}, false, 2, 4},
        {"nadir two samples from the end", {5, 5, 5, 5, 5, 5, 9, 0, 9, 5}, true, 0, 0},
        {"nadir three samples from the end", {5, 5, 5, 5, 5, 9, 0, 9, 5, 5}, false, 5, 7},
        {"no peak before the nadir", {5, 4, 3, 1, 3, 6, 9, 6, 5, 5}, true, 0, 0},
        {"no peak after the nadir", {5, 5, 9, 6, 1, 3, 4, 5, 6, 7}, true, 0, 0},
        // Two equally deep minima: the first is the nadir (the peak after it at 8 clears 75 % of 9).
        {"the first of equal nadirs", {5, 6, 9, 0, 8, 7, 8, 0, 9, 6, 5}, false, 2, 4},
    };
    for (const auto& c : cases) {
        const TBurdenWindow window = FindBurdenWindow(c.Response, first);
        EXPECT_EQ(window.Defaults, c.Defaults) << c.Name;
        if (c.Defaults) {
            EXPECT_EQ(window.Start, -5) << c.Name;
            EXPECT_EQ(window.End, 45) << c.Name;
        } else {
            EXPECT_EQ(window.Start, first + c.Start) << c.Name;
            EXPECT_EQ(window.End, first + c.End) << c.Name;
        }
    }
    EXPECT_TRUE(FindBurdenWindow({}, 0).Defaults);
}

// A peak nearer the nadir than the highest bounds the window when its height above the nadir exceeds 75 %
// of the highest's: exactly 75 % does not.
TEST(HypoxicBurdenWindowTest, TheSeventyFivePercentRule) {
    const struct {
        double Nadir, Near;
        int32_t Start, End;
    } cases[] = {
        {0, 3, 1, 9},   {0, 2.9999999, 1, 9}, {0, 3.0000001, 3, 7},
        {80, 83, 1, 9}, {80, 82.9999, 1, 9},  {80, 83.0001, 3, 7},
    };
    for (const auto& c : cases) {
        // The highest peaks 4 above the nadir at 1 and 9, the nearer ones at 3 and 7, the nadir at 5.
        const double n = c.Nadir;
        const std::vector<double> response = {n + 0.5, n + 4,  n + 1, c.Near, n + 0.5, n,
                                              n + 0.5, c.Near, n + 1, n + 4,  n + 0.5};
        const TBurdenWindow window = FindBurdenWindow(response, 0);
        EXPECT_FALSE(window.Defaults) << c.Near;
        EXPECT_EQ(window.Start, c.Start) << c.Near;
        EXPECT_EQ(window.End, c.End) << c.Near;
    }
}

// --- Nights ------------------------------------------------------------------------------------------------

// A night of 30-s records whose saturation is given sample by sample, scored N2 throughout unless told.
struct TNight {
    int32_t PerRecord = 30; // samples per record: 30 is 1 Hz
    int32_t Records = 40;
    // The saturation of sample k (at k x 30 / PerRecord s), in %.
    std::function<double(int64_t ASample)> Trace;
    std::vector<TFixtureAnnotation> Events;
    // The stage of each epoch; null: no stages scored.
    std::function<const char*(int32_t AEpoch)> Stage = [](int32_t) { return "Sleep stage N2"; };
    // The oximeter's pulse rate of sample k, in bpm; null: no such signal.
    std::function<double(int64_t ASample)> Pulse;
    int32_t PulsePerRecord = 30;
    std::string PulseLabel = "Pulse";
    // A heart-rate file of this rate per second (from the recording's start, 1 Hz) beside the night, read
    // through the ECG analysis; null: none.
    std::function<double(int64_t ASecond)> HeartRateFile;
    std::vector<TFixtureAnnotation> HeartRateArtifacts;
    // Set on the module before the analysis.
    std::function<void(TOximetryModule&)> Configure;
};

// 95 %, 85 % over seconds [AFrom, ATo): a rectangular dip of 10 points, at 1 Hz.
std::function<double(int64_t)> Dip(int64_t AFrom, int64_t ATo) {
    return [=](int64_t ASecond) { return ASecond >= AFrom && ASecond < ATo ? 85.0 : 95.0; };
}

class HypoxicBurdenTest : public testing::Test {
protected:
    const TOximetryModule& Analyse(const TNight& ANight) {
        TFixtureRecording recording;
        recording.RecordDuration = 30;
        recording.Records = ANight.Records;
        // A gain of 0.01 %, so saturations of two decimals are written as they are.
        TFixtureSignal signal;
        signal.Label = "SpO2";
        signal.Samples = ANight.PerRecord;
        signal.PhysiMin = 0;
        signal.PhysiMax = 327.67;
        signal.PhysiDim = "%";
        signal.DigiMin = 0;
        signal.DigiMax = 32767;
        recording.Signals = {signal};
        if (ANight.Pulse) {
            TFixtureSignal pulse = signal;
            pulse.Label = ANight.PulseLabel;
            pulse.Samples = ANight.PulsePerRecord;
            pulse.PhysiDim = "bpm";
            recording.Signals.push_back(pulse);
        }
        if (ANight.Stage)
            for (int32_t epoch = 0; epoch < ANight.Records; ++epoch)
                recording.Annotations.push_back({epoch * 30.0L, 30, ANight.Stage(epoch)});
        for (const TFixtureAnnotation& event : ANight.Events)
            recording.Annotations.push_back(event);
        for (const TFixtureAnnotation& artifact : ANight.HeartRateArtifacts)
            recording.Annotations.push_back(artifact);
        const auto trace = ANight.Trace;
        const auto pulse = ANight.Pulse;
        const int64_t perRecord = ANight.PerRecord, pulsePerRecord = ANight.PulsePerRecord;
        recording.Sample = [=](int32_t ASignal, int32_t ARecord, int32_t ASample) {
            const double value = ASignal == 0 ? trace(ARecord * perRecord + ASample)
                                              : pulse(ARecord * pulsePerRecord + ASample);
            return static_cast<int16_t>(std::lround(value * 100));
        };
        const std::string name = "night" + std::to_string(++FRuns);
        const std::string file = FDir.File(name + ".edf");
        test::WriteEDFPlusFile(file, recording);
        if (ANight.HeartRateFile) {
            TFixtureRecording heart;
            heart.RecordDuration = 1;
            heart.Records = ANight.Records * 30;
            heart.Signals = {{"Heart rate", 1, -32768, 32767, "bpm", ""}};
            const auto rate = ANight.HeartRateFile;
            heart.Sample = [=](int32_t, int32_t ARecord, int32_t) {
                return static_cast<int16_t>(std::lround(rate(ARecord)));
            };
            const std::string heartFile = FDir.File("auto/ECG/2008/" + name + " HR.edf");
            ForceDirectories(ExtractFileDir(heartFile));
            test::WriteEDFFile(heartFile, heart);
        }
        FGenerator.reset();
        FFiles = std::make_unique<TEDFFilesList>();
        EXPECT_EQ(FFiles->Add(file, true, true, false), 0) << FFiles->Error().Message();
        FGenerator = std::make_unique<TEDFplusSleepAnalysisXMLReportGenerator>();
        FGenerator->SetEDFFilesList(FFiles.get());
        FGenerator->SetEDFplusFile(dynamic_cast<TEDFplusFile*>(FFiles->Files(0)));
        AddModule<THypnogramModule>(*FGenerator);
        AddModule<TSleepApneasModule>(*FGenerator);
        auto& oximetry = AddModule<TOximetryModule>(*FGenerator);
        AddModule<TECGModule>(*FGenerator);
        if (ANight.Configure)
            ANight.Configure(oximetry);
        EXPECT_TRUE(FGenerator->Analyse(0, ANight.Records * 30.0L)) << oximetry.ErrorMessage();
        return oximetry;
    }
    std::string Answer(const std::string& AName) {
        return AnswerAttribute(FGenerator->XML(), "PSG_Oximetry", "20270105_PSGOxi_HypoxicBurden" + AName);
    }
    // A float answer; NaN for the text a NaN is written as.
    double Number(const std::string& AName) {
        const std::string text = Answer(AName);
        return text == "NAN" ? NAN : std::stod(text);
    }
    // The figures of the results document: the burdens, the events summed, the window.
    void ExpectAnswers(const std::string& AName, double ATotal, double ANREM, double AREM, int32_t AEvents,
                       double AStart, double AEnd, bool ADefaults) {
        SCOPED_TRACE(AName);
        for (const auto& [name, expected] :
             {std::pair<std::string, double>{"", ATotal}, {"_NREM", ANREM}, {"_REM", AREM}}) {
            if (std::isnan(expected))
                EXPECT_EQ(Answer(name), "NAN") << name;
            else
                EXPECT_NEAR(Number(name), expected, 1e-9) << name;
        }
        EXPECT_EQ(Answer("_Events"), std::to_string(AEvents));
        EXPECT_EQ(Answer("_Events", "Type"), "integer");
        for (const auto& [name, expected] :
             {std::pair<std::string, double>{"_WindowStart", AStart}, {"_WindowEnd", AEnd}}) {
            if (std::isnan(expected))
                EXPECT_EQ(Answer(name), "NAN") << name;
            else
                EXPECT_EQ(Number(name), expected) << name;
        }
        EXPECT_EQ(Answer("_WinDefaults"), ADefaults ? "1" : "0");
    }
    std::string Answer(const std::string& AName, const std::string& AAttribute) {
        return AnswerAttribute(FGenerator->XML(), "PSG_Oximetry", "20270105_PSGOxi_HypoxicBurden" + AName,
                               AAttribute);
    }

    std::string PulseAnswer(const std::string& AName) {
        return AnswerAttribute(FGenerator->XML(), "PSG_Oximetry", "20270105_PSGOxi_" + AName);
    }

    TTempDir FDir;
    // The heart-rate files are looked for under the automatic analysis folder of these settings.
    test::TProgramSettingsScope FSettings{FDir};
    int32_t FRuns = 0;
    std::unique_ptr<TEDFFilesList> FFiles;
    std::unique_ptr<TEDFplusSleepAnalysisXMLReportGenerator> FGenerator;
};

// N2 over 0..900 s, REM over 900..1200 s.
const char* NightStages(int32_t AEpoch) {
    return AEpoch < 30 ? "Sleep stage N2" : "Sleep stage R";
}

// One hypopnea over 580..600 s in N2 (its end sample e = 601, second 600), 10 points below 95 % over
// seconds 605..634: 30 s x 10 % / 60 = 5 %·min, over 1200 s of sleep 15 %·min/h, over 900 s of NREM 20.
// Its ensemble, filtered, has its nadir 10 s after the end, the clear peaks 1 s before and 40 s after
// (from scipy.signal.filtfilt of the ensemble, padlen=90).
TEST_F(HypoxicBurdenTest, ARectangularDip) {
    TNight night;
    night.Trace = Dip(605, 635);
    night.Events = {{580, 20, "Hypopnea"}};
    night.Stage = NightStages;
    const TOximetryModule& oximetry = Analyse(night);
    EXPECT_NEAR(static_cast<double>(oximetry.HypoxicBurden().Total), 15, 1e-9);
    // REM has its time but no event: no burden in it.
    ExpectAnswers("dip", 15, 20, 0, 1, -1, 40, false);
    EXPECT_EQ(Answer("", "Type"), "float");
    EXPECT_EQ(Answer("_WinDefaults", "Type"), "integer");

    // The same event in REM (its onset epoch): the burden moves to REM, over its 300 s.
    night.Trace = Dip(935, 965);
    night.Events = {{910, 20, "Obstructive apnea"}};
    Analyse(night);
    ExpectAnswers("in REM", 15, 0, 60, 1, -1, 40, false);
}

// Two hypopneas whose ends (102 and 117 s, e = 103 and 118) lie too near the start for the ensemble, which
// is then empty: the default window, 5 s before to 45 s after the end, samples 98..148 and 113..163. The
// dip covers samples 104..160. The first sums 45 samples (450 / 60), the second starts where the first
// ended, at 148 (that sample in both): 148..160, 13 samples (130 / 60). Over 1200 s of sleep.
TEST_F(HypoxicBurdenTest, OverlappingWindowsSumOnce) {
    TNight night;
    night.Trace = Dip(103, 160);
    night.Events = {{92, 10, "Hypopnea"}, {107, 10, "Central apnea"}};
    Analyse(night);
    ExpectAnswers("overlap", (450 + 130) / 60.0 * 3, (450 + 130) / 60.0 * 3, NAN, 2, -5, 45, true);
}

// A night falling 0.01 % a second (99 % at 0 s): the ensemble has no minimum, so the default window holds.
// The hypopnea ends at 600 s (e = 601): baseline 94 % (second 500), window seconds 595..645, deficits
// 0.01 t - 5, summing 0.01 x 31620 - 255 = 61.2 %·s, 1.02 %·min, over 1200 s of sleep 3.06 %·min/h.
TEST_F(HypoxicBurdenTest, NoMinimumTakesTheDefaults) {
    TNight night;
    night.Trace = [](int64_t ASecond) { return 99 - 0.01 * static_cast<double>(ASecond); };
    night.Events = {{580, 20, "Hypopnea"}};
    Analyse(night);
    ExpectAnswers("falling", 3.06, 3.06, NAN, 1, -5, 45, true);
}

// The rectangular dip's night with higher samples in its baseline window (seconds 500..600) left out:
// outside 50..100 % or in an artifact span; with them all left out the event has no baseline and is not
// summed. A baseline of B over the window's 42 samples (30 of them 85 %, 12 of them 95 %) sums
// 30 (B - 85) + 12 (B - 95) %·s: 5 %·min for 95 %, 6.4 for 97 %, 8.5 for 100 %; per hour of the sleep with
// usable samples, 1200 s less the 30 s left out.
TEST_F(HypoxicBurdenTest, MissingSamplesInTheBaselineWindow) {
    const struct {
        const char* Name;
        double High; // over seconds 510..539
        std::vector<TFixtureAnnotation> Artifacts;
        double Burden;
        int32_t Events;
    } cases[] = {
        {"a usable 97 %", 97, {}, 6.4 * 3, 1},
        {"an artifact span", 97, {{510, 30, "SpO2 artifact"}}, 5 * 3600 / 1170.0, 1},
        {"over 100 %", 100.5, {}, 5 * 3600 / 1170.0, 1},
        {"exactly 100 %", 100, {}, 8.5 * 3, 1},
        {"the whole window an artifact", 95, {{499, 102, "SpO2 artifact"}}, NAN, 0},
    };
    for (const auto& c : cases) {
        TNight night;
        const double high = c.High;
        night.Trace = [high](int64_t ASecond) {
            return ASecond >= 510 && ASecond < 540 ? high : ASecond >= 605 && ASecond < 635 ? 85.0 : 95.0;
        };
        night.Events = {{580, 20, "Hypopnea"}};
        for (const TFixtureAnnotation& artifact : c.Artifacts)
            night.Events.push_back(artifact);
        Analyse(night);
        SCOPED_TRACE(c.Name);
        if (std::isnan(c.Burden))
            EXPECT_EQ(Answer(""), "NAN");
        else
            EXPECT_NEAR(Number(""), c.Burden, 1e-9);
        EXPECT_EQ(Answer("_Events"), std::to_string(c.Events));
        // The ensemble is read around the baseline's samples (the filter does not reach them).
        EXPECT_EQ(Answer("_WindowEnd"), "40");
    }
}

// One hypopnea of 20 s ending at AEnd s (e = AEnd + 1) with the dip 5..34 s after, in 1200 s: the ensemble
// takes it from e = 121 to e = 1079 (1200 - 121); the sum from e = 101 while e plus the window's end is at
// most 1200. Out of the ensemble the default window holds.
TEST_F(HypoxicBurdenTest, EventsNearEitherEnd) {
    const struct {
        int64_t End;
        bool Ensemble, Summed;
    } cases[] = {
        {99, false, false}, {100, false, true},  {119, false, true},  {120, true, true},
        {1078, true, true}, {1079, false, true}, {1154, false, true}, {1155, false, false},
    };
    for (const auto& c : cases) {
        TNight night;
        night.Trace = Dip(c.End + 5, c.End + 35);
        night.Events = {{static_cast<long double>(c.End - 20), 20, "Hypopnea"}};
        Analyse(night);
        SCOPED_TRACE(c.End);
        ExpectAnswers("near an end", c.Summed ? 15 : NAN, c.Summed ? 15 : NAN, NAN, c.Summed ? 1 : 0,
                      c.Ensemble ? -1 : -5, c.Ensemble ? 40 : 45, !c.Ensemble);
    }
}

// The rectangular dip sampled at other rates: each second the mean of its usable samples (below 1 Hz the
// last sample at or before it, for one sample period).
TEST_F(HypoxicBurdenTest, OtherRates) {
    // 256 Hz: half of each dip second 84 %, half 86 %; in second 620 the first 100 samples read 0 % and are
    // left out, the others 85 %. The seconds are those of the 1 Hz dip; the sleep with usable samples is
    // 100 / 256 s short of 1200 s.
    TNight fast;
    fast.PerRecord = 30 * 256;
    fast.Trace = [](int64_t ASample) {
        const int64_t second = ASample / 256, within = ASample % 256;
        if (second == 620)
            return within < 100 ? 0.0 : 85.0;
        return second >= 605 && second < 635 ? (within < 128 ? 84.0 : 86.0) : 95.0;
    };
    fast.Events = {{580, 20, "Hypopnea"}};
    Analyse(fast);
    const double fastSleep = 1200 - 100 / 256.0;
    ExpectAnswers("256 Hz", 5 * 3600 / fastSleep, 5 * 3600 / fastSleep, NAN, 1, -1, 40, false);

    // 2.5 Hz: samples every 0.4 s, three in an even second, two in an odd one; the dip over 604.6..634.6 s
    // gives second 604 (95 + 95 + 85) / 3, 605..633 85, 634 (85 + 85 + 95) / 3: deficits 10/3 + 290 + 20/3,
    // 300 %·s, 5 %·min. The window from scipy on these seconds: -2..40.
    TNight mid;
    mid.PerRecord = 75;
    mid.Trace = [](int64_t ASample) { return ASample * 4 >= 6046 && ASample * 4 < 6346 ? 85.0 : 95.0; };
    mid.Events = {{580, 20, "Hypopnea"}};
    Analyse(mid);
    ExpectAnswers("2.5 Hz", 15, 15, NAN, 1, -2, 40, false);

    // 0.5 Hz: samples at even seconds, the dip's at 606..634 s held over seconds 606..635, but the one at
    // 620 s reads 0 %: seconds 620 and 621 are missing, not held from 618. 28 s x 10 / 60 over the 1198 s
    // of sleep with a usable sample; the window from scipy (the two missing seconds of the ensemble on the
    // line between their neighbours): 0..41.
    TNight slow;
    slow.PerRecord = 15;
    slow.Trace = [](int64_t ASample) {
        const int64_t second = ASample * 2;
        if (second == 620)
            return 0.0;
        return second >= 606 && second < 636 ? 85.0 : 95.0;
    };
    slow.Events = {{580, 20, "Hypopnea"}};
    Analyse(slow);
    ExpectAnswers("0.5 Hz", 280 / 60.0 * 3600 / 1198, 280 / 60.0 * 3600 / 1198, NAN, 1, 0, 41, false);
}

// No sleep: a night awake throughout counts no event; an unstaged night measures its event but has no
// sleep to divide by; without a saturation signal nothing is measured.
TEST_F(HypoxicBurdenTest, NightsWithoutSleep) {
    TNight awake;
    awake.Trace = Dip(605, 635);
    awake.Events = {{580, 20, "Hypopnea"}};
    awake.Stage = [](int32_t) { return "Sleep stage W"; };
    Analyse(awake);
    ExpectAnswers("awake", NAN, NAN, NAN, 0, NAN, NAN, false);

    TNight unstaged = awake;
    unstaged.Stage = nullptr;
    const TOximetryModule& oximetry = Analyse(unstaged);
    EXPECT_EQ(oximetry.HypoxicBurden().Events, 1);
    EXPECT_TRUE(std::isnan(oximetry.HypoxicBurden().Total));
    ExpectAnswers("unstaged", NAN, NAN, NAN, 1, -1, 40, false);

    // Sleep whose every sample is unusable.
    TNight unusable = awake;
    unusable.Stage = NightStages;
    unusable.Trace = [](int64_t) { return 40.0; };
    Analyse(unusable);
    ExpectAnswers("unusable", NAN, NAN, NAN, 0, -5, 45, true);
}

// The answers' names fit a report's split table, whose field names are 32 characters at most.
TEST_F(HypoxicBurdenTest, NamesFitTheSplitTable) {
    TNight night;
    night.Trace = Dip(605, 635);
    Analyse(night);
    for (const char* name : {"", "_NREM", "_REM", "_Events", "_WindowStart", "_WindowEnd", "_WinDefaults"}) {
        EXPECT_NE(Answer(name), "<none>") << name;
        EXPECT_LE(std::string("PSGOxi_HypoxicBurden").size() + std::string(name).size(), 32u) << name;
    }
    // No event: every burden NaN, no window.
    ExpectAnswers("no event", NAN, NAN, NAN, 0, NAN, NAN, false);
}

// --- The pulse-rate response
// ---------------------------------------------------------------------------------

// AEvents hypopneas of 20 s, one every 200 s from 580 s (ends 600, 800, ...), over 1800 s; each followed by
// the rectangular dip 5..34 s after its end and, in the pulse rate, by a rise from ABase to APeak bpm over
// the same seconds. The pulse is the dip turned over and scaled, so the ensemble's window is the dip's,
// -1..40 s: seconds e - 2 .. e + 39 (e the end sample, 1-based), 30 of them at APeak, 12 at ABase.
TNight RisingNight(int32_t AEvents, double ABase, double APeak) {
    TNight night;
    night.Records = 60;
    auto inRise = [](int64_t ASecond) {
        const int64_t after = (ASecond - 600) % 200;
        return ASecond >= 600 && after >= 5 && after < 35;
    };
    night.Trace = [inRise](int64_t ASecond) { return inRise(ASecond) ? 85.0 : 95.0; };
    night.Pulse = [inRise, ABase, APeak](int64_t ASecond) { return inRise(ASecond) ? APeak : ABase; };
    for (int32_t k = 0; k < AEvents; ++k)
        night.Events.push_back({580 + 200.0L * k, 20, "Hypopnea"});
    return night;
}

double Rise(double ABase, double APeak) {
    return APeak - (30 * APeak + 12 * ABase) / 42;
}

// The mean rise, from five events on; its window; where the rate came from.
TEST_F(HypoxicBurdenTest, PulseRateResponse) {
    const struct {
        int32_t Events;
        const char* Response; // NaN under five events
    } cases[] = {{4, "NAN"}, {5, "rise"}, {6, "rise"}};
    for (const auto& c : cases) {
        Analyse(RisingNight(c.Events, 60, 80));
        SCOPED_TRACE(c.Events);
        if (std::string(c.Response) == "NAN")
            EXPECT_EQ(PulseAnswer("PulseRateResponse"), "NAN");
        else
            EXPECT_NEAR(std::stod(PulseAnswer("PulseRateResponse")), Rise(60, 80), 1e-9);
        EXPECT_EQ(PulseAnswer("PulseRateResponse_Events"), std::to_string(c.Events));
        EXPECT_EQ(PulseAnswer("PulseRate_WindowStart"), "-1");
        EXPECT_EQ(PulseAnswer("PulseRate_WindowEnd"), "40");
        EXPECT_EQ(PulseAnswer("PulseRate_WinDefaults"), "0");
        EXPECT_EQ(PulseAnswer("PulseRateSignal"), "Pulse");
    }
    // At 2 Hz each second is the mean of its two samples: the same figure.
    TNight fast = RisingNight(5, 60, 80);
    fast.PulsePerRecord = 60;
    fast.Pulse = [base = RisingNight(5, 60, 80).Pulse](int64_t ASample) { return base(ASample / 2); };
    Analyse(fast);
    EXPECT_NEAR(std::stod(PulseAnswer("PulseRateResponse")), Rise(60, 80), 1e-9);
    EXPECT_EQ(AnswerAttribute(FGenerator->XML(), "PSG_Oximetry", "20270105_PSGOxi_PulseRateResponse", "Type"),
              "float");
    EXPECT_LE(std::string("PSGOxi_PulseRateResponse_Events").size(), 32u);
}

// The usable pulse rates are 40..150 bpm, both bounds in. A rise to 151 is missing: the ensemble is flat, the
// window the default one, and every window holds the base rate alone (a rise of 0). A base of 39 leaves only
// the rise's seconds: 0 again.
TEST_F(HypoxicBurdenTest, UsablePulseRates) {
    const struct {
        double Base, Peak;
        bool Defaults;
        double Response;
    } cases[] = {
        {60, 150, false, Rise(60, 150)},
        {60, 151, true, 0},
        {40, 80, false, Rise(40, 80)},
        {39, 80, true, 0},
    };
    for (const auto& c : cases) {
        Analyse(RisingNight(5, c.Base, c.Peak));
        SCOPED_TRACE(std::to_string(c.Base) + ".." + std::to_string(c.Peak));
        EXPECT_NEAR(std::stod(PulseAnswer("PulseRateResponse")), c.Response, 1e-9);
        EXPECT_EQ(PulseAnswer("PulseRate_WinDefaults"), c.Defaults ? "1" : "0");
        EXPECT_EQ(PulseAnswer("PulseRate_WindowEnd"), c.Defaults ? "45" : "40");
    }
    // The settings' range admits 151.
    TNight wide = RisingNight(5, 60, 151);
    wide.Configure = [](TOximetryModule& AModule) { AModule.SetPulseRateValidRange(30, 200); };
    Analyse(wide);
    EXPECT_NEAR(std::stod(PulseAnswer("PulseRateResponse")), Rise(60, 151), 1e-9);
}

// Without the oximeter's pulse rate, the heart-rate file of the ECG analysis; its "ECG Artifact" spans are
// missing. A signal of another label is no pulse rate unless the settings name it.
TEST_F(HypoxicBurdenTest, PulseRateSources) {
    const TNight oximeter = RisingNight(5, 60, 80);
    TNight file = oximeter;
    file.Pulse = nullptr;
    file.HeartRateFile = oximeter.Pulse;
    Analyse(file);
    EXPECT_NEAR(std::stod(PulseAnswer("PulseRateResponse")), Rise(60, 80), 1e-9);
    EXPECT_EQ(PulseAnswer("PulseRateSignal"), "night1 HR.edf");

    // An artifact over the first event's rise: that event's window holds the base rate only (a rise of 0);
    // its rise seconds are missing from the ensemble, which the others still shape alike.
    file.HeartRateArtifacts = {{605, 30, "ECG Artifact"}};
    Analyse(file);
    EXPECT_NEAR(std::stod(PulseAnswer("PulseRateResponse")), Rise(60, 80) * 4 / 5, 1e-9);
    EXPECT_EQ(PulseAnswer("PulseRate_WindowEnd"), "40");

    // The oximeter's signal comes first when both are there.
    TNight both = oximeter;
    both.HeartRateFile = [](int64_t) { return 70.0; };
    Analyse(both);
    EXPECT_EQ(PulseAnswer("PulseRateSignal"), "Pulse");

    TNight other = oximeter;
    other.PulseLabel = "HR oximeter";
    Analyse(other);
    EXPECT_EQ(PulseAnswer("PulseRateSignal"), "");
    EXPECT_EQ(PulseAnswer("PulseRateResponse"), "NAN");
    EXPECT_EQ(PulseAnswer("PulseRateResponse_Events"), "0");
    EXPECT_EQ(PulseAnswer("PulseRate_WindowStart"), "NAN");
    // Named even without events, so the report can say why there is no response.
    TNight quiet = oximeter;
    quiet.Events.clear();
    Analyse(quiet);
    EXPECT_EQ(PulseAnswer("PulseRateSignal"), "Pulse");
    EXPECT_EQ(PulseAnswer("PulseRateResponse_Events"), "0");
    EXPECT_EQ(PulseAnswer("PulseRateResponse"), "NAN");
    other.Configure = [](TOximetryModule& AModule) { AModule.SetPulseRateLabel("hr OXIMETER"); };
    Analyse(other);
    EXPECT_EQ(PulseAnswer("PulseRateSignal"), "HR oximeter");
    EXPECT_NEAR(std::stod(PulseAnswer("PulseRateResponse")), Rise(60, 80), 1e-9);
}

// The settings' range: whole bpm with 0 <= min < max <= 300, else the defaults.
TEST(PulseRateSettingsTest, ValidRange) {
    const struct {
        const char* Lines;
        int32_t Min, Max;
    } cases[] = {
        {"", 40, 150},
        {"PulseRateValidMin=30\nPulseRateValidMax=200", 30, 200},
        {"PulseRateValidMin=0\nPulseRateValidMax=300", 0, 300},
        {"PulseRateValidMax=301", 40, 150},
        {"PulseRateValidMin=-1", 40, 150},
        {"PulseRateValidMin=150", 40, 150},
        {"PulseRateValidMin=149", 149, 150},
        {"PulseRateValidMin=abc", 40, 150},
    };
    for (const auto& c : cases) {
        TTempDir dir;
        test::TProgramSettingsScope settings(dir,
                                             std::string("[AutomaticPulseRateAnalysis]\n") + c.Lines + "\n");
        const auto [low, high] = GetPulseRateValidRange(kDefaultPulseRateValidMin, kDefaultPulseRateValidMax);
        EXPECT_EQ(low, c.Min) << c.Lines;
        EXPECT_EQ(high, c.Max) << c.Lines;
    }
}

} // namespace
} // namespace hypnova
