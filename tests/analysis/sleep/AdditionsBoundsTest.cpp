// The bounds of our own answers (oximetry, indices by sleep state, naps), each tried exactly on the bound
// and one step either side: a tenth of a second for onsets (decimals as a file holds them), one sample for
// a sample's time, a tenth of a percent for a saturation.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/sleep/EDFplusApneasAnalysis.h"
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "analysis/sleep/EDFplusNapAnalysis.h"
#include "analysis/sleep/EDFplusOximetryAnalysis.h"
#include "edf/EDF.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::AddModule;
using test::AnswerAttribute;
using test::TFixtureAnnotation;
using test::TTempDir;

// Tenths of a second: the nearest value to the decimal, which is what an onset written so reads as.
long double T(int64_t ATenths) {
    return static_cast<long double>(ATenths) / 10;
}
long double H(int64_t AHundredths) {
    return static_cast<long double>(AHundredths) / 100;
}

// The answers of those ids (after the prefix) in one category, joined by "/".
std::string Answers(TXMLDoc& AXML, const std::string& ACategory, const std::string& APrefix,
                    const std::vector<const char*>& AIds) {
    std::string joined;
    for (const char* id : AIds)
        joined += (joined.empty() ? "" : "/") + AnswerAttribute(AXML, ACategory, APrefix + id);
    return joined;
}

struct TBoundCase {
    const char* Bound;
    // The answers with the moving time or value AShift steps from the bound.
    std::function<std::string(int64_t AShift)> Result;
    std::array<const char*, 3> Expected; // a step before the bound, on it, a step after
};

void ExpectBounds(const std::vector<TBoundCase>& ACases) {
    for (const TBoundCase& c : ACases)
        for (const int64_t shift : {-1, 0, 1})
            EXPECT_EQ(c.Result(shift), c.Expected[static_cast<size_t>(shift + 1)])
                << c.Bound << ", "
                << (shift < 0   ? "a step before"
                    : shift > 0 ? "a step after"
                                : "on the bound");
}

// ---------------------------------------------------------------------------------------------------------
// Oximetry

// 25 minutes of SpO2 in tenths of a percent (digital 0..1000 for 0..100 %), 95 % but for one sample.
// Stages from 0.5 s: W for 300 s, N2 for 600 s, R for 300 s, W for 270 s, then unscored; the epoch bounds
// lie on sample times of 2 and 4 Hz.
struct TOximetryNight {
    TOximetryNight(int32_t ARate, long double AAt, int16_t AValue) : Rate(ARate), At(AAt), Value(AValue) {}

    int32_t Rate;   // samples per second
    long double At; // the time of the one other sample, and its value in tenths of a percent
    int16_t Value;
    std::vector<TFixtureAnnotation> Artifacts;
    int64_t StagesShift = 0; // tenths every stage annotation is moved by
    long double Tstart = 0, Tend = 1500;
};

std::string Oximetry(const TOximetryNight& ANight, const std::vector<const char*>& AIds) {
    TTempDir dir;
    test::TFixtureRecording recording;
    recording.RecordDuration = 30;
    recording.Records = 50;
    test::TFixtureSignal spo2;
    spo2.Label = "SpO2";
    spo2.Samples = 30 * ANight.Rate;
    spo2.PhysiMin = 0;
    spo2.PhysiMax = 100;
    spo2.PhysiDim = "%";
    spo2.DigiMin = 0;
    spo2.DigiMax = 1000;
    recording.Signals = {spo2};
    const int64_t s = ANight.StagesShift;
    recording.Annotations = {{T(5 + s), 300, "Sleep stage W"},
                             {T(3005 + s), 600, "Sleep stage N2"},
                             {T(9005 + s), 300, "Sleep stage R"},
                             {T(12005 + s), 270, "Sleep stage W"}};
    recording.Annotations.insert(recording.Annotations.end(), ANight.Artifacts.begin(),
                                 ANight.Artifacts.end());
    const auto other = static_cast<int64_t>(ANight.At * ANight.Rate); // exact for these rates
    recording.Sample = [&](int32_t, int32_t ARecord, int32_t ASample) -> int16_t {
        return int64_t{ARecord} * 30 * ANight.Rate + ASample == other ? ANight.Value : int16_t{950};
    };
    test::WriteEDFPlusFile(dir.File("oximetry.edf"), recording);

    TEDFFilesList files;
    EXPECT_EQ(files.Add(dir.File("oximetry.edf"), true, true, false), 0);
    TEDFplusSleepAnalysisXMLReportGenerator generator;
    generator.SetEDFFilesList(&files);
    generator.SetEDFplusFile(dynamic_cast<TEDFplusFile*>(files.Files(0)));
    AddModule<THypnogramModule>(generator);
    AddModule<TOximetryModule>(generator);
    EXPECT_TRUE(generator.Analyse(ANight.Tstart, ANight.Tend));
    EXPECT_TRUE(generator.GetAnalysisResults());
    return Answers(generator.XML(), "PSG_Oximetry", "20261216_PSGOxi_", AIds);
}

// A value in tenths of a percent AShift tenths from ATenths.
int16_t Tenths(int64_t ATenths, int64_t AShift) {
    return static_cast<int16_t>(ATenths + AShift);
}

// A sample is timed by its start: it belongs to the epoch and the artifact span that hold its start, and
// to the period [start, end); so a span of 5 s leaves 5 s of samples out.
TEST(AdditionsBoundsTest, Oximetry) {
    const std::vector<const char*> below = {"T90_TST", "T88_TST", "T85_TST"};
    ExpectBounds({
        // 1 Hz; the sample at 600 s lies in N2.
        {"a sample of 90 % is at or below 90 %",
         [&](int64_t d) {
             return Oximetry({1, 600, Tenths(900, d)}, below);
         },
         {"1/0/0", "1/0/0", "0/0/0"}},
        {"a sample of 88 % is at or below 88 %",
         [&](int64_t d) {
             return Oximetry({1, 600, Tenths(880, d)}, below);
         },
         {"1/1/0", "1/1/0", "1/0/0"}},
        {"a sample of 85 % is at or below 85 %",
         [&](int64_t d) {
             return Oximetry({1, 600, Tenths(850, d)}, below);
         },
         {"1/1/1", "1/1/1", "1/1/0"}},
        // 2 Hz: one sample is half a second.
        {"50 % is the lowest valid sample",
         [](int64_t d) {
             return Oximetry({2, 600, Tenths(500, d)}, {"ValidTime_Period", "ArtifactTime", "T85_Period"});
         },
         {"1499.5/0.5/0", "1500/0/0.5", "1500/0/0.5"}},
        {"100 % is the highest valid sample",
         [](int64_t d) {
             return Oximetry({2, 600, Tenths(1000, d)}, {"ValidTime_Period", "ArtifactTime"});
         },
         {"1500/0", "1500/0", "1499.5/0.5"}},
        // 4 Hz, one sample of 80 % at 600.25 s (N2) and an artifact span moved a tenth around it: its 5 s
        // are 20 samples wherever it starts.
        {"an artifact span leaves out the sample at its start",
         [](int64_t d) {
             TOximetryNight night(4, 600.25L, 800);
             night.Artifacts = {{H(60025 + 10 * d), 5, "SpO2 artifact"}};
             return Oximetry(night, {"T90_TST", "ArtifactTime"});
         },
         {"0/5", "0/5", "0.25/5"}},
        {"an artifact span keeps the sample at its end",
         [](int64_t d) {
             TOximetryNight night(4, 600.25L, 800);
             night.Artifacts = {{595.25L, T(50 + d), "SpO2 artifact"}};
             return Oximetry(night, {"T90_TST", "ArtifactTime"});
         },
         {"0.25/5", "0.25/5", "0/5.25"}},
        // Epoch bounds: the sample moved by one sample (4 Hz) over the wake-to-N2 bound at 300.5 s, or the
        // stages moved a tenth around a sample (2 Hz) on the N2-to-REM and REM-to-wake bounds.
        {"a sample on the first sleep epoch's start",
         [](int64_t d) {
             return Oximetry({4, 300.5L + d * 0.25L, 800}, {"T90_TST", "T90_Period"});
         },
         {"0/0.25", "0.25/0.25", "0.25/0.25"}},
        {"a sample on the first REM epoch's start",
         [](int64_t d) {
             TOximetryNight night(2, 900.5L, 800);
             night.StagesShift = d;
             return Oximetry(night, {"T90_NREM", "T90_REM"});
         },
         {"0/0.5", "0/0.5", "0.5/0"}},
        {"a sample on the wake epoch's start after REM",
         [](int64_t d) {
             TOximetryNight night(2, 1200.5L, 800);
             night.StagesShift = d;
             return Oximetry(night, {"T90_REM", "T90_TST", "T90_Period"});
         },
         {"0/0/0.5", "0/0/0.5", "0.5/0.5/0.5"}},
        // The period [600 s, 1500 s] or [0 s, 600 s], the sample moved by one sample (4 Hz) over its bound.
        {"a sample on the period start",
         [](int64_t d) {
             TOximetryNight night(4, 600 + d * 0.25L, 800);
             night.Tstart = 600;
             return Oximetry(night, {"T90_Period", "ValidTime_Period"});
         },
         {"0/900", "0.25/900", "0.25/900"}},
        {"a sample on the period end",
         [](int64_t d) {
             TOximetryNight night(4, 600 + d * 0.25L, 800);
             night.Tend = 600;
             return Oximetry(night, {"T90_Period", "ValidTime_Period"});
         },
         {"0.25/600", "0/600", "0/600"}},
    });
}

// ---------------------------------------------------------------------------------------------------------
// Indices by sleep state

// N2 from 0.3 s for an hour in all, REM 1800.3..2100.3 s (300 s), movement time 3900.3..3930.3 s; an
// event counts in the state of the epoch of its onset, so one event is 1/h in NREM and 12/h in REM.
std::string StateIndices(const std::vector<TFixtureAnnotation>& AEvents,
                         const std::vector<const char*>& AIds) {
    TTempDir dir;
    std::vector<TFixtureAnnotation> annotations = {{T(3), 1800, "Sleep stage 2"},
                                                   {T(18003), 300, "Sleep stage R"},
                                                   {T(21003), 1800, "Sleep stage 2"},
                                                   {T(39003), 30, "Movement time"}};
    annotations.insert(annotations.end(), AEvents.begin(), AEvents.end());
    auto file = test::MakeRecording(dir.File("states.edf"), annotations, 135);
    TEDFplusSleepAnalysisXMLReportGenerator generator;
    AddModule<THypnogramModule>(generator);
    AddModule<TSleepApneasModule>(generator);
    generator.SetEDFplusFile(file.get());
    EXPECT_TRUE(generator.Analyse(T(3), T(39303)));
    EXPECT_TRUE(generator.GetAnalysisResults());
    return Answers(generator.XML(), "PSG_Respiratory", "20261216_PSGResp_", AIds);
}

TEST(AdditionsBoundsTest, IndicesBySleepState) {
    ExpectBounds({
        {"an obstructive apnea on the NREM-to-REM epoch bound",
         [](int64_t d) {
             return StateIndices(
                 {{T(18003 + d), 10, "Obstructive apnea"}},
                 {"Count_ApneaHypopnea_NREM", "Count_ApneaHypopnea_REM", "AHI_NREM", "AHI_REM", "OAI_REM"});
         },
         {"1/0/1/0/0", "0/1/0/12/12", "0/1/0/12/12"}},
        {"a supine central apnea on the REM-to-NREM epoch bound",
         [](int64_t d) {
             return StateIndices({{T(3), 3930, "Supine"}, {T(21003 + d), 10, "Central apnea"}},
                                 {"CAI_NREM", "CAI_REM", "AHISupine_NREM", "AHISupine_REM"});
         },
         {"0/12/0/12", "1/0/1/0", "1/0/1/0"}},
        {"a RERA on the NREM-to-REM epoch bound",
         [](int64_t d) {
             return StateIndices({{T(18003 + d), 10, "RERA"}}, {"RDI_NREM", "RDI_REM", "AHI_REM"});
         },
         {"1/0/0", "0/12/0", "0/12/0"}},
        {"a hypopnea in no known position on the REM-to-NREM epoch bound",
         [](int64_t d) {
             return StateIndices({{T(21003 + d), 10, "Hypopnea"}},
                                 {"HI_NREM", "HI_REM", "AHINonSupine_NREM", "AHINonSupine_REM"});
         },
         {"0/12/0/12", "1/0/1/0", "1/0/1/0"}},
        // Movement time is neither state.
        {"an obstructive apnea on the NREM-to-movement-time epoch bound",
         [](int64_t d) {
             return StateIndices(
                 {{T(39003 + d), 10, "Obstructive apnea"}},
                 {"Count_ApneaHypopnea_NREM", "Count_ApneaHypopnea_REM", "Time_NREM", "Time_REM"});
         },
         {"1/0/3600/300", "0/0/3600/300", "0/0/3600/300"}},
    });
}

// ---------------------------------------------------------------------------------------------------------
// Naps

// Nap 1 (100.3..1300.3 s): N2 after 300 s, REM 420 s after that, a sleep-onset REM period. Nap 2 from
// AStart to 3000.3 s with the given stages (30 s each). The answers of nap 2 and the SOREMP count.
std::string Naps(long double AStart, const std::vector<std::pair<long double, const char*>>& AStages) {
    TTempDir dir;
    std::vector<TFixtureAnnotation> annotations = {
        {T(1003), 0, "Nap starts"}, {T(4003), 30, "Sleep stage N2"}, {T(8203), 30, "Sleep stage R"},
        {T(13003), 0, "Nap ends"},  {AStart, 0, "Nap starts"},       {T(30003), 0, "Nap ends"}};
    for (const auto& [onset, stage] : AStages)
        annotations.push_back({onset, 30, stage});
    auto file = test::MakeRecording(dir.File("naps.edf"), annotations, 110);
    TEDFplusSleepAnalysisXMLReportGenerator generator;
    AddModule<TNapAnalysisModule>(generator);
    generator.SetEDFplusFile(file.get());
    EXPECT_TRUE(generator.Analyse(0, 3300));
    EXPECT_TRUE(generator.GetAnalysisResults());
    EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_Nap", "20261216_PSGNap_Count"), "2");
    return Answers(generator.XML(), "PSG_Nap", "20261216_PSGNap_",
                   {"SleepLatency_2", "REMLatency_2", "SOREMP_2", "Count_SOREMP"});
}

// Sleep latency: nap start to the first sleep stage (0 for one scored from before the start); REM latency:
// sleep onset to the first REM; SOREMP: REM latency of 15 minutes or less.
TEST(AdditionsBoundsTest, Naps) {
    ExpectBounds({
        {"REM 15 minutes after sleep onset",
         [](int64_t d) {
             return Naps(T(18003), {{T(19203), "Sleep stage N2"}, {T(28203 + d), "Sleep stage R"}});
         },
         {"120/899.9/Y/2", "120/900/Y/2", "120/900.1/N/1"}},
        {"sleep onset 15 minutes before REM",
         [](int64_t d) {
             return Naps(T(18003), {{T(19203 + d), "Sleep stage N2"}, {T(28203), "Sleep stage R"}});
         },
         {"119.9/900.1/N/1", "120/900/Y/2", "120.1/899.9/Y/2"}},
        // The nap starts at 1796 s, off the epochs (from 0.3 s): the latencies have decimals.
        {"REM 15 minutes after a sleep onset 124.3 s into the nap",
         [](int64_t d) {
             return Naps(1796, {{T(19203), "Sleep stage N2"}, {T(28203 + d), "Sleep stage R"}});
         },
         {"124.3/899.9/Y/2", "124.3/900/Y/2", "124.3/900.1/N/1"}},
        {"sleep onset on the nap start",
         [](int64_t d) {
             return Naps(T(18003), {{T(18003 + d), "Sleep stage N1"}, {T(27003), "Sleep stage R"}});
         },
         {"0/900/Y/2", "0/900/Y/2", "0.1/899.9/Y/2"}},
        {"REM on the nap end",
         [](int64_t d) {
             return Naps(T(18003), {{T(19203), "Sleep stage N2"}, {T(30003 + d), "Sleep stage R"}});
         },
         {"120/1079.9/N/1", "120/1080/N/1", "120/NAN/N/1"}},
    });
}

} // namespace
} // namespace hypnova
