// Every window bound of the sleep analyses, with decimal onsets exactly on the bound and a tenth of a
// second either side: a bound that holds for the decimals in the file must hold in the analysis, whatever
// the digits of the onset.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <random>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/EDFplusAnalysisDefault.h"
#include "analysis/sleep/EDFplusApneasAnalysis.h"
#include "analysis/sleep/EDFplusDesaturationAnalysis.h"
#include "analysis/sleep/EDFplusECGAnalysis.h"
#include "analysis/sleep/EDFplusEEGArousalsAnalysis.h"
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "analysis/sleep/EDFplusLMAnalysis.h"
#include "analysis/sleep/EDFplusNapAnalysis.h"
#include "analysis/sleep/EDFplusRWAAnalysis.h"
#include "common/Format.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::AddModule;
using test::AnswerAttribute;
using test::TFixtureAnnotation;
using test::TTempDir;

// Seconds written with ADecimals decimals, read from their text as a file's onsets are.
long double Decimal(int64_t AUnits, int ADecimals = 1) {
    // The fraction is padded with zeros on the left: Decimal(305, 2) leaves the remainder 5, which
    // becomes 05 and gives 3.05, where unpadded text would read 3.5. AUnits must not be negative
    // and ADecimals must be at least 1, or the fraction can be longer than ADecimals and the
    // padding length wraps around.
    int64_t scale = 1;
    for (int i = 0; i < ADecimals; ++i)
        scale *= 10;
    std::string fraction = std::to_string(AUnits % scale);
    fraction.insert(0, static_cast<size_t>(ADecimals) - fraction.size(), '0');
    return std::stold(std::to_string(AUnits / scale) + "." + fraction);
}
// Tenths and hundredths of a second.
long double T(int64_t ATenths) {
    return Decimal(ATenths, 1);
}
// Hundredths serve the one bound that lies between two tenths, the apnea end + 10.25 s.
long double H(int64_t AHundredths) {
    return Decimal(AHundredths, 2);
}

TFixtureAnnotation Left(long double AOnset, long double ADuration) {
    return {AOnset, ADuration, "Limb movement@@EMG LAT"};
}
TFixtureAnnotation Right(long double AOnset, long double ADuration) {
    return {AOnset, ADuration, "Limb movement@@EMG RAT"};
}

// Stage 2 from 0.3 s, REM from 3600.3 s to 3900.3 s, stage 2 again to 9000.3 s: the epochs start at a tenth.
constexpr int64_t kPeriodStart = 3, kPeriodEnd = 90003; // tenths
// Each stage starts where the one before it ends, and the last ends at kPeriodEnd. REM lasts 300
// s, ten epochs of 30 s, and the RWA case depends on that ten. The two REM movement cases depend
// on its edges: a movement belongs to REM by its onset, with 3600.3 s included and 3900.3 s
// excluded.
std::vector<TFixtureAnnotation> Stages() {
    return {
        {T(3), 3600, "Sleep stage 2"}, {T(36003), 300, "Sleep stage R"}, {T(39003), 5100, "Sleep stage 2"}};
}

// Keeps alive what a case reads after the analysis. Generator is given a raw pointer to File, so
// File is declared first and destroyed last. LM gives access to results that the cases do not take
// from the XML and must not be used once the run is gone.
struct TBoundsRun {
    std::unique_ptr<TEDFplusFile> File;
    TEDFplusSleepAnalysisXMLReportGenerator Generator;
    TLMAnalysisModule* LM = nullptr;

    std::string Answer(const std::string& ACategory, const std::string& AId) {
        return AnswerAttribute(Generator.XML(), ACategory, AId);
    }
};

// Takes one case from annotations to finished answers. All the modules run in each case, so a
// bound is checked with the others at work. The checks are EXPECT and not ASSERT because a fatal
// gtest assertion can only stand in a function that returns void.
std::unique_ptr<TBoundsRun> Analyse(TTempDir& ADir, std::vector<TFixtureAnnotation> AEvents) {
    auto run = std::make_unique<TBoundsRun>();
    std::vector<TFixtureAnnotation> annotations = Stages();
    annotations.insert(annotations.end(), AEvents.begin(), AEvents.end());
    run->File = test::MakeRecording(ADir.File("bounds.edf"), annotations, 310);
    AddModule<THypnogramModule>(run->Generator);
    AddModule<TSleepApneasModule>(run->Generator);
    AddModule<TSleepDesaturationsModule>(run->Generator);
    AddModule<TEEGArousalsModule>(run->Generator);
    AddModule<TRWAModule>(run->Generator);
    run->LM = &AddModule<TLMAnalysisModule>(run->Generator);
    run->Generator.SetEDFplusFile(run->File.get());
    EXPECT_TRUE(run->Generator.Analyse(T(kPeriodStart), T(kPeriodEnd)));
    EXPECT_TRUE(run->Generator.GetAnalysisResults());
    return run;
}

std::string Resp(TBoundsRun& ARun, const char* AName) {
    return ARun.Answer("PSG_Respiratory", AName);
}
std::string Arousals(TBoundsRun& ARun, const char* AName) {
    return ARun.Answer("PSG_EEGArousals", AName);
}
std::string LM(TBoundsRun& ARun, const char* AName) {
    return ARun.Answer("PSG_LimbMovements", AName);
}
// The pointer to member lets one helper read both the respiratory and the arousal flag. The text
// "none" keeps an empty list apart from a movement without the flag, so a lost movement cannot
// pass as "no".
std::string FirstMovement(TBoundsRun& ARun, bool (TLMItem::*AFlag)() const) {
    const TLMItemList& items = ARun.LM->Movements();
    return items.empty() ? "none" : ((*items.front()).*AFlag)() ? "yes" : "no";
}

// One bound and its outcome at three distances. Events turns a shift of -1, 0 or 1 into
// annotations, Result reads the finished run as text, and Expected is indexed by shift + 1. The
// middle entry tells whether the bound itself is inside.
struct TBoundCase {
    const char* Bound;
    // The events with the moving one AShift tenths (or hundredths) from the bound.
    std::function<std::vector<TFixtureAnnotation>(int64_t AShift)> Events;
    std::function<std::string(TBoundsRun&)> Result;
    std::array<const char*, 3> Expected; // a tenth before the bound, on it, a tenth after
};

// A hypopnea and an apnea at 8123.4 s lasting 21.3 s end at 8144.7 s; a leg movement at 4400.3 s lasting
// 1.8 s ends at 4402.1 s.
TFixtureAnnotation Hypopnea() {
    return {T(81234), T(213), "Hypopnea"};
}
TFixtureAnnotation Apnea() {
    return {T(81234), T(213), "Obstructive apnea"};
}

// The table is built at the first call and shared afterwards, so the reference stays valid. The
// literals in the events are worked out from the onsets and durations of the helpers above;
// changing one of those means recomputing each literal that depends on it.
const std::vector<TBoundCase>& BoundCases() {
    static const std::vector<TBoundCase> cases = {
        // Respiratory events: a hypopnea's desaturation window [onset + 20, end + 45], arousal window [end ±
        // 5].
        {"desaturation from the hypopnea onset + 20 s",
         [](int64_t d) {
             // 8123.4 + 20 = 8143.4 s. The onset of the desaturation decides: its end, 10 s later,
             // lies inside the window in all three runs.
             return std::vector<TFixtureAnnotation>{Hypopnea(), {T(81434 + d), 10, "Desaturation"}};
         },
         [](TBoundsRun& r) { return Resp(r, "20150925_PSGResp_Count_HypDesat"); },
         {"0", "1", "1"}},
        {"desaturation up to the hypopnea end + 45 s",
         [](int64_t d) {
             // 8144.7 + 45 = 8189.7 s. The desaturation runs on past the bound and still counts,
             // since only its onset has to be inside.
             return std::vector<TFixtureAnnotation>{Hypopnea(), {T(81897 + d), 10, "Desaturation"}};
         },
         [](TBoundsRun& r) { return Resp(r, "20150925_PSGResp_Count_HypDesat"); },
         {"1", "1", "0"}},
        {"arousal from the hypopnea end - 5 s",
         [](int64_t d) {
             // 8144.7 - 5 = 8139.7 s, so an arousal counts even when it starts while the hypopnea
             // is still running.
             return std::vector<TFixtureAnnotation>{Hypopnea(), {T(81397 + d), 3, "EEG arousal"}};
         },
         [](TBoundsRun& r) { return Resp(r, "20150925_PSGResp_Count_HypAr"); },
         {"0", "1", "1"}},
        {"arousal up to the hypopnea end + 5 s",
         [](int64_t d) {
             return std::vector<TFixtureAnnotation>{Hypopnea(), {T(81497 + d), 3, "EEG arousal"}};
         },
         [](TBoundsRun& r) { return Resp(r, "20150925_PSGResp_Count_HypAr"); },
         {"1", "1", "0"}},
        // EEG arousals: apnea-hypopnea window [end ± 5] around the onset, movement window [onset - 0.5, end +
        // 0.5].
        {"arousal class from the apnea end - 5 s",
         [](int64_t d) {
             return std::vector<TFixtureAnnotation>{Apnea(), {T(81397 + d), 3, "EEG arousal"}};
         },
         [](TBoundsRun& r) {
             // Reading both counts shows that an arousal outside the window turns up as isolated
             // and does not vanish: 0/1 outside, 1/0 inside.
             return Arousals(r, "20150925_PSG_EEGArousalsAH_Count") + "/" +
                    Arousals(r, "20150925_PSG_EEGArousalsIsol_Count");
         },
         {"0/1", "1/0", "1/0"}},
        {"arousal class up to the apnea end + 5 s",
         [](int64_t d) {
             // The hypopnea ends at the same 8144.7 s as the apnea, so the bound is 8149.7 s; a
             // plain hypopnea opens this window too.
             return std::vector<TFixtureAnnotation>{Hypopnea(), {T(81497 + d), 3, "EEG arousal"}};
         },
         [](TBoundsRun& r) {
             return Arousals(r, "20150925_PSG_EEGArousalsAH_Count") + "/" +
                    Arousals(r, "20150925_PSG_EEGArousalsIsol_Count");
         },
         {"1/0", "1/0", "0/1"}},
        {"arousal ending 0.5 s before a movement",
         [](int64_t d) {
             // The arousal from 4396.8 s lasts 3 s and ends at 4399.8 s, 0.5 s before the movement
             // at 4400.3 s.
             return std::vector<TFixtureAnnotation>{Left(T(44003), T(18)), {T(43968 + d), 3, "EEG arousal"}};
         },
         [](TBoundsRun& r) { return Arousals(r, "20150925_PSG_EEGArousalsLM_Count"); },
         {"0", "1", "1"}},
        {"arousal starting 0.5 s after a movement",
         [](int64_t d) {
             // The movement ends at 4402.1 s, so 4402.6 s is the last onset that still counts.
             return std::vector<TFixtureAnnotation>{Left(T(44003), T(18)), {T(44026 + d), 3, "EEG arousal"}};
         },
         [](TBoundsRun& r) { return Arousals(r, "20150925_PSG_EEGArousalsLM_Count"); },
         {"1", "1", "0"}},
        // Limb movements.
        {"movements merge up to 0.5 s after the end",
         [](int64_t d) {
             return std::vector<TFixtureAnnotation>{Left(T(44003), T(18)), Right(T(44026 + d), 1)};
         },
         [](TBoundsRun& r) { return LM(r, "20161228_PSGLM_LM_Count"); },
         {"1", "1", "2"}},
        {"a movement lasts at least 0.5 s",
         [](int64_t d) { return std::vector<TFixtureAnnotation>{Left(T(44003), T(5 + d))}; },
         [](TBoundsRun& r) { return LM(r, "20161228_PSGLM_LM_Count"); },
         {"0", "1", "1"}},
        {"a monolateral CLM lasts at most 10 s",
         [](int64_t d) { return std::vector<TFixtureAnnotation>{Left(T(44003), T(100 + d))}; },
         [](TBoundsRun& r) { return LM(r, "20161228_PSGLM_CLM_Count"); },
         {"1", "1", "0"}},
        {"a bilateral CLM lasts at most 15 s",
         [](int64_t d) {
             // The right movement starts at 4408.3 s, just as the left one ends, and adds 7 s,
             // which makes 15 s together. Each side alone stays below the 10 s of a monolateral
             // movement, so only the joined length can decide.
             return std::vector<TFixtureAnnotation>{Left(T(44003), 8), Right(T(44083), T(70 + d))};
         },
         [](TBoundsRun& r) { return LM(r, "20161228_PSGLM_CLM_Count"); },
         {"1", "1", "0"}},
        {"periodic movements 10 s apart or more",
         [](int64_t d) {
             // The shift is multiplied by k, so all three intervals move together and the four
             // movements count as a whole or not at all. Intervals run from onset to onset; from
             // end to onset these would be 9 s and fail on the bound.
             std::vector<TFixtureAnnotation> events;
             for (int64_t k = 0; k < 4; ++k)
                 events.push_back(Left(T(44003 + k * (100 + d)), 1));
             return events;
         },
         [](TBoundsRun& r) { return LM(r, "20161228_PSGLM_PLM_Count"); },
         {"0", "4", "4"}},
        {"periodic movements 90 s apart or less",
         [](int64_t d) {
             std::vector<TFixtureAnnotation> events;
             for (int64_t k = 0; k < 4; ++k)
                 events.push_back(Left(T(44003 + k * (900 + d)), 1));
             return events;
         },
         [](TBoundsRun& r) { return LM(r, "20161228_PSGLM_PLM_Count"); },
         {"4", "4", "0"}},
        {"interval histogram bins of 2 s",
         [](int64_t d) {
             // The onsets 4400.3 s and 4404.3 s are 4.0 s apart, and 4 / 2 = 2, so the bound opens
             // bin 2; 3.9 s still falls into bin 1.
             return std::vector<TFixtureAnnotation>{Left(T(44003), 1), Left(T(44043 + d), 1)};
         },
         [](TBoundsRun& r) {
             // Two movements make one interval, so the index of the bin that holds 1 is the
             // result. If no bin held 1, this would give the number of bins.
             const auto& bins = r.LM->IntervalHistogram()[kGroupTIB];
             return std::to_string(std::find(bins.begin(), bins.end(), 1) - bins.begin());
         },
         {"1", "2", "2"}},
        {"respiratory movement from the apnea end - 2 s",
         [](int64_t d) {
             // The end of the movement decides here: 8141.7 + 1 = 8142.7 s, which is 2 s before
             // the apnea's end.
             return std::vector<TFixtureAnnotation>{Apnea(), Left(T(81417 + d), 1)};
         },
         [](TBoundsRun& r) { return FirstMovement(r, &TLMItem::IsWithRespEvent); },
         {"no", "yes", "yes"}},
        {"respiratory movement up to the apnea end + 10.25 s",
         [](int64_t d) {
             // 8144.7 + 10.25 = 8154.95 s, and 10 * d keeps the shift at a tenth of a second.
             // Unlike the lower bound, this one is compared with the movement's onset.
             return std::vector<TFixtureAnnotation>{Apnea(), Left(H(815495 + 10 * d), 1)};
         },
         [](TBoundsRun& r) { return FirstMovement(r, &TLMItem::IsWithRespEvent); },
         {"yes", "yes", "no"}},
        {"movement with an arousal ending 0.5 s before it",
         [](int64_t d) {
             // The same events as in the arousal case above, seen from the movement: both modules
             // must judge the gap of 0.5 s alike.
             return std::vector<TFixtureAnnotation>{Left(T(44003), T(18)), {T(43968 + d), 3, "EEG arousal"}};
         },
         [](TBoundsRun& r) { return FirstMovement(r, &TLMItem::IsWithArousal); },
         {"no", "yes", "yes"}},
        {"movement in the REM epoch that starts at 3600.3 s",
         [](int64_t d) { return std::vector<TFixtureAnnotation>{Left(T(36003 + d), 1)}; },
         [](TBoundsRun& r) { return std::to_string(r.LM->NrLM()[kGroupREM]); },
         {"0", "1", "1"}},
        {"movement after the REM epochs end at 3900.3 s",
         [](int64_t d) { return std::vector<TFixtureAnnotation>{Left(T(39003 + d), 1)}; },
         [](TBoundsRun& r) { return std::to_string(r.LM->NrLM()[kGroupREM]); },
         {"1", "0", "0"}},
        // The report period [0.3 s, 9000.3 s] holds events wholly inside it.
        {"event from the period start",
         [](int64_t d) {
             return std::vector<TFixtureAnnotation>{{T(kPeriodStart + d), 5, "Desaturation"}};
         },
         [](TBoundsRun& r) { return Resp(r, "20140214_PSGResp_DesatCount"); },
         {"0", "1", "1"}},
        {"event up to the period end",
         [](int64_t d) {
             // The event is placed by its end: 9000.3 - 5 = 8995.3 s. A tenth later it ends at
             // 9000.4 s and drops out.
             return std::vector<TFixtureAnnotation>{{T(kPeriodEnd - 50 + d), 5, "Desaturation"}};
         },
         [](TBoundsRun& r) { return Resp(r, "20140214_PSGResp_DesatCount"); },
         {"1", "1", "0"}},
        // RWA: a REM epoch counts when an RWA epoch covers it.
        {"RWA epoch over the first REM epoch",
         [](int64_t d) {
             // One covered epoch of ten gives the index 10. The RWA epoch is exactly as long as a
             // REM epoch, so a shift either way leaves no epoch wholly covered.
             return std::vector<TFixtureAnnotation>{{T(36003 + d), 30, "RWA epoch"}};
         },
         [](TBoundsRun& r) { return r.Answer("PSG_RWA", "20200324_PSG_RWA_IndexTST"); },
         {"0", "10", "0"}},
    };
    return cases;
}

TEST(TimeBoundsTest, EveryBoundHoldsForTheDecimalsInTheFile) {
    for (const TBoundCase& c : BoundCases()) {
        for (const int64_t shift : {-1, 0, 1}) {
            // The directory is declared before the run and so outlives it, while the run still
            // holds the recording made there.
            TTempDir dir;
            auto run = Analyse(dir, c.Events(shift));
            EXPECT_EQ(c.Result(*run), c.Expected[static_cast<size_t>(shift + 1)])
                << c.Bound << ", "
                << (shift < 0   ? "0.1 s before"
                    : shift > 0 ? "0.1 s after"
                                : "on the bound");
        }
    }
}

TEST(TimeBoundsTest, NapLatenciesAndTheNapEnd) {
    // A nap from 100.3 s to 1300.3 s: N1 30 s after the start, N2 exactly at the end or a tenth either side.
    const std::array<const char*, 3> expected = {"1199.9", "1200", "-1"};
    for (const int64_t shift : {-1, 0, 1}) {
        TTempDir dir;
        auto file = test::MakeRecording(dir.File("naps.edf"),
                                        {{T(1003), 0, "Nap starts"},
                                         {T(1303), 30, "Sleep stage N1"},
                                         {T(13003 + shift), 30, "Sleep stage N2"},
                                         {T(13003), 0, "Nap ends"}},
                                        60);
        TEDFplusSleepAnalysisXMLReportGenerator generator;
        // No hypnogram module is added; the nap module takes its latencies from the stage
        // annotations without one.
        TNapAnalysisModule& naps = AddModule<TNapAnalysisModule>(generator);
        generator.SetEDFplusFile(file.get());
        ASSERT_TRUE(generator.Analyse(0, 1800));
        ASSERT_EQ(naps.Count(), 1);
        // Comparing text with 18 digits lets a rounding residue of 130.3 - 100.3 show, where a
        // tolerance would hide it.
        EXPECT_EQ(FloatToStrF(naps.Naps(0).Latency1, TFloatFormat::ffGeneral, 18, 18), "30");
        EXPECT_EQ(FloatToStrF(naps.Naps(0).Duration, TFloatFormat::ffGeneral, 18, 18), "1200");
        // A stage that starts exactly at the nap's end still counts, 1300.3 - 100.3 = 1200. A
        // tenth later the latency stays NaN, which the test turns into the text -1.
        const long double latency2 = naps.Naps(0).Latency2;
        EXPECT_EQ(std::isnan(latency2) ? std::string("-1")
                                       : FloatToStrF(latency2, TFloatFormat::ffGeneral, 18, 18),
                  expected[static_cast<size_t>(shift + 1)])
            << shift;
    }
}

TEST(TimeBoundsTest, HeartRateWindowsEndOnTheSampleAtTheirBound) {
    // 25 samples a second, 60 bpm except 120 bpm at 2.24 s (sample 56) and 40 bpm at 18.36 s (sample 459).
    TTempDir dir;
    test::TFixtureRecording fixture;
    fixture.RecordDuration = 1;
    fixture.Records = 30;
    fixture.Signals = {{"Heart rate", 25, -32768, 32767, "bpm", ""}};
    fixture.Sample = [](int32_t, int32_t ARecord, int32_t ASample) -> int16_t {
        // The index runs on across the one-second records: sample 56 is number 6 of record 2, and
        // sample 459 is number 9 of record 18. Among constant 60 bpm, one peak and one dip reveal
        // which samples a window took in.
        const int32_t index = ARecord * 25 + ASample;
        return index == 56 ? 120 : index == 459 ? 40 : 60;
    };
    test::WriteEDFFile(dir.File("hr.edf"), fixture);
    const THRReader reader(dir.File("hr.edf"));
    // A window ending at 0.8 + 1.4 = 2.2 s ends on sample 55; a tenth later it reaches sample 56. (2.2 × 25
    // in binary floating point is a little above 55, which took sample 56 in.)
    const std::array<const char*, 3> endingAt = {"60", "60", "120"};
    // A window starting at 0.1 + 18.3 = 18.4 s starts on sample 460; a tenth earlier it holds sample 459.
    const std::array<const char*, 3> startingAt = {"40", "60", "60"};
    for (const int64_t shift : {-1, 0, 1}) {
        const size_t i = static_cast<size_t>(shift + 1);
        // The sums are left as sums so that the bound carries the rounding of an addition. The
        // ends are 2.1, 2.2 and 2.3 s, and only 2.3 * 25 = 57.5 passes sample 56.
        EXPECT_EQ(FloatToStr(reader.GetMaxHR(0, static_cast<double>(T(8) + T(14 + shift)))), endingAt[i])
            << shift;
        EXPECT_EQ(FloatToStr(reader.GetMinHR(static_cast<double>(T(1) + T(183 + shift)), 25)), startingAt[i])
            << shift;
    }
    // An artifact that starts on the window's first instant hides its samples.
    const std::vector<ISignalAnalysisDetectedEvent> artifact = {
        std::make_shared<TEDFSignalAnalysisDetectedEvent>(-1, T(8) + T(14), T(1), 5006)};
    // The artifact covers 2.2 s to 2.3 s and so hides the peak at 2.24 s. The call after it,
    // without artifacts, shows that the peak is there to be hidden.
    EXPECT_EQ(FloatToStr(reader.GetMaxHR(static_cast<double>(T(8) + T(14)), 3, artifact)), "60");
    EXPECT_EQ(FloatToStr(reader.GetMaxHR(2, 3)), "120");
}

// ---------------------------------------------------------------------------------------------------------
// A night moved as a whole

// A scored night with onsets in tenths of seconds, every kind of event, and events placed exactly on the
// association bounds, all AShift tenths later than written.
std::vector<TFixtureAnnotation> GeneratedNight(int64_t AShift) {
    // With a fixed seed each call draws the same night, whatever AShift is. The standard leaves
    // open how uniform_int_distribution maps its draws and in which order the arguments of add are
    // evaluated, so another toolchain may give another night. Nights can therefore be compared
    // with each other, but not with stored numbers.
    std::mt19937 random(4242);
    auto between = [&](int64_t ALow, int64_t AHigh) {
        return std::uniform_int_distribution<int64_t>(ALow, AHigh)(random);
    };
    std::vector<std::pair<int64_t, std::pair<int64_t, std::string>>> events; // tenths: onset, duration, text
    auto add = [&](int64_t AOnset, int64_t ADuration, std::string AText) {
        events.push_back({AOnset, {ADuration, AText}});
    };

    // Epochs of 30 s from 12.3 s; lights off at 612.3 s, on eight hours later.
    const int64_t first = 123, epochs = 1010;
    const char* stages[] = {"Sleep stage W", "Sleep stage N1", "Sleep stage N2", "Sleep stage N3",
                            "Sleep stage R"};
    // Stages come in runs of 1 to 12 epochs. A run that starts before epoch 25 or after epoch 985
    // is wake, so the night begins and ends awake, and a run that would pass the last epoch is cut
    // short.
    for (int64_t e = 0; e < epochs;) {
        const int64_t run = between(1, 12);
        const char* stage = e < 25 || e > 985 ? stages[0] : stages[between(0, 4)];
        add(first + e * 300, std::min(run, epochs - e) * 300, stage);
        // Only the first epoch of a REM run is marked, so longer runs are covered in part.
        if (std::string(stage) == "Sleep stage R")
            add(first + e * 300, 300, "RWA epoch");
        e += run;
    }
    add(6123, 0, "Lights off");
    add(6123 + 288000, 0, "Lights on");
    add(150003, 0, "Split report");
    // Six stretches of 5000 s from 600 s to 30600 s enclose the lights-off period of 612.3 s to
    // 29412.3 s; the sixth wraps around to Supine.
    const char* positions[] = {"Supine", "Left", "Right", "Prone", "Upright"};
    for (int64_t k = 0; k < 6; ++k)
        add(6000 + k * 50000, 50000, positions[k % 5]);
    const char* respiratory[] = {"Obstructive apnea",    "Central apnea",    "Mixed apnea", "Apnea",
                                 "Obstructive hypopnea", "Central hypopnea", "Hypopnea",    "RERA"};
    // Onsets are at least 40 s apart and an event lasts at most 40 s, so two respiratory events
    // can touch but not overlap.
    for (int64_t t = 9003; t < 290000; t += between(400, 2500)) {
        const int64_t duration = between(100, 400);
        add(t, duration, respiratory[between(0, 7)]);
        const int64_t end = t + duration;
        // Now and then exactly on a bound: desaturation at onset + 20 s or end + 45 s, arousal at end ± 5 s.
        add(between(0, 1) ? t + 200 : end + 450, between(50, 300), "Desaturation");
        add(between(0, 1) ? end + 50 : end - 50 + between(0, 100), between(30, 150), "EEG arousal");
    }
    // The limit of the inner loop is drawn again at each step, so a run has at least 2 and at most
    // 8 left movements. Steps of 9.5 to 90.5 s reach past both bounds for periodic movements, 10
    // and 90 s, so sequences can form and break.
    for (int64_t t = 30007; t < 280000; t += between(3000, 9000)) {
        // A run of leg movements, the next one of a pair exactly 0.5 s after the end of the first.
        for (int64_t k = 0, onset = t; k < between(2, 8); ++k, onset += between(95, 905)) {
            // The shortest draw, 0.5 s, is exactly the least length that counts as a movement.
            const int64_t duration = between(5, 60);
            add(onset, duration, "Limb movement@@EMG LAT");
            if (k % 3 == 0)
                add(onset + duration + 5, between(5, 40), "Limb movement@@EMG RAT");
        }
    }
    add(40003, 4500, "CS breathing");
    add(200007, 3001, "Hypoventilation");
    add(70001, 153, "Bradycardia");
    add(120009, 61, "Asystole");
    add(180005, 900, "Sinus Tachycardia");
    // The shift is added in whole tenths after all draws are done, and each onset is then read
    // from its own decimal text. Adding it in floating point could leave rounding that differs
    // from one shift to the next.
    std::vector<TFixtureAnnotation> night;
    for (const auto& [onset, rest] : events)
        night.push_back({T(onset + AShift), T(rest.first), rest.second});
    return night;
}

// The answers of every sleep module over the lights-off period, by id; date and time answers left out.
std::map<std::string, std::string> ShiftedNightAnswers(int64_t AShift) {
    TTempDir dir;
    test::TProgramSettingsScope settings(dir);
    const std::vector<TFixtureAnnotation> night = GeneratedNight(AShift);
    auto file = test::MakeRecording(dir.File("night.edf"), night, 1500);
    TEDFplusSleepAnalysisXMLReportGenerator generator;
    AddModule<THypnogramModule>(generator);
    AddModule<TNapAnalysisModule>(generator);
    AddModule<TSleepApneasModule>(generator);
    AddModule<TSleepDesaturationsModule>(generator);
    AddModule<TLMAnalysisModule>(generator);
    AddModule<TEEGArousalsModule>(generator);
    AddModule<TRWAModule>(generator);
    AddModule<TECGModule>(generator);
    generator.SetEDFplusFile(file.get());
    // The period moves with the night, so relative to the events it is the same 28800 s for each
    // shift.
    EXPECT_TRUE(generator.Analyse(T(6123 + AShift), T(6123 + 288000 + AShift)));
    EXPECT_TRUE(generator.GetAnalysisResults());
    // One split leaves two parts, so the loop below reads the values of intervals 0, 1 and 2.
    EXPECT_EQ(generator.SplitTimes().size(), 1u);
    std::map<std::string, std::string> answers;
    for (TXMLNode answer : generator.XML().GetNodes("//answer")) {
        const std::string id = generator.XML().GetAttributeValue(answer, "Id");
        // Points in time move with the night and would differ for each shift. The report duration
        // has the same type but is a length, so it must not change and is kept.
        if (generator.XML().GetAttributeValue(answer, "Type") == "datetime" &&
            id != "20091029_Report_Duration")
            continue;
        // Joining the values lets one comparison cover all three intervals. A count of zero
        // throughout reads 0;0;0; and the test below relies on that form.
        std::string values;
        for (int interval = 0; interval <= 2; ++interval)
            values += generator.XML().GetAttributeValue(
                          answer, TCustomEDFplusAnalysisModule::ValueAttributeName(interval)) +
                      ";";
        answers[id] = values;
    }
    return answers;
}

TEST(TimeBoundsTest, ANightMovedAsAWholeGivesTheSameAnswers) {
    const std::map<std::string, std::string> written = ShiftedNightAnswers(0);
    ASSERT_GT(written.size(), 400u);
    // The night must exercise the bounds: events associate, movements merge and form sequences.
    EXPECT_NE(written.at("20150925_PSGResp_Count_HypArDesat"), "0;0;0;");
    EXPECT_NE(written.at("20161228_PSGLM_PLM_Count"), "0;0;0;");
    EXPECT_NE(written.at("20150925_PSG_EEGArousalsAH_Count"), "0;0;0;");
    // None of the shifts is a whole number of seconds, so the decimal of each onset changes:
    // lights off at 612.3 s becomes 612.4 s, 612.6 s and 1847.0 s.
    for (const int64_t shift : {1, 3, 12347}) {
        const std::map<std::string, std::string> moved = ShiftedNightAnswers(shift);
        // Equal sizes, together with finding each written id in moved, mean that both nights give
        // the same ids. A missing id makes at throw, which fails the test.
        ASSERT_EQ(moved.size(), written.size()) << shift;
        for (const auto& [id, values] : written)
            EXPECT_EQ(moved.at(id), values) << id << " moved by " << T(shift) << " s";
    }
}

} // namespace
} // namespace hypnova
