/*
 * Builds small recordings from lists of stage annotations, runs the hypnogram module over a chosen
 * period and compares the result with figures worked out by hand. Most tests read the module's
 * getters after a calculation; the later ones run it inside a report generator and read the
 * answers from the XML. Analysis has to come before the results are written, and the recording has
 * to outlive the module or generator that was given its raw pointer. Failed scorings are checked
 * as closely as good ones, because their undefined values also reach the report.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "common/DynamicArray.h"
#include "edf/EDF.h"
#include "support/Expect.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::AddModule;
using test::AnswerAttribute;
using test::TFixtureAnnotation;
using test::TTempDir;

// Moves sleep onset, sleep end and total sleep time to the 1234R rule together. The three settings
// are separate, so changing only one would count stage 1 as sleep in one figure and not in
// another. Tests that skip this call rely on the module's defaults, which begin sleep at stage 2,
// 3, 4 or REM.
void Use1234R(THypnogramModule& AModule) {
    AModule.SetSleepOnsetMode(soFirst1234R);
    AModule.SetSleepEndMode(seLast1234R);
    AModule.SetTSTMode(tst1234R);
}

// A public scoring of one day: the figures any careful reading of it gives.
TEST(HypnogramTest, RealHypnogram) {
    auto file = test::OpenRecording(test::PublicDataFile("edfio_SC4001EC-Hypnogram.edf"));
    THypnogramModule module(nullptr);
    Use1234R(module);
    module.SetEDFplusFile(file.get());
    ASSERT_TRUE(module.Calculate()) << module.ErrorMessage();
    EXPECT_EQ(module.EpochDuration(), 30);
    // 2880 epochs of 30 s make 86400 s, the whole day that the time in bed below also expects.
    EXPECT_EQ(module.EpochSequence().size(), 2880u);
    EXPECT_EQ(module.TST(), 326.5L * 60);
    EXPECT_EQ(module.TSP(), 360.5L * 60);
    EXPECT_EQ(module.SOLAT(), 510.5L * 60);
    EXPECT_EQ(module.REMLAT(), 89.0L * 60);
    // Time in bed is the whole analysed period here (no lights markers), and WASO what is left of it.
    EXPECT_EQ(module.TIB(), 86400);
    // In minutes this is 1440 - 510.5 - 326.5 = 603. Wake inside the sleep period gives only 360.5
    // - 326.5 = 34 of them; the other 569 follow the last sleep epoch, so WASO runs to the end of
    // the period and not to the end of sleep.
    EXPECT_EQ(module.WASO(), 86400 - 510.5L * 60 - 326.5L * 60);
}

// One row of the table: the scoring and period to analyse, then everything expected of it. The
// rows are filled by position and the last five figures share a type, so reordering these fields
// would still compile and would compare the wrong values.
struct TScoringCase {
    const char* Name;
    std::vector<TFixtureAnnotation> Stages;
    // Bounds of the analysed period in seconds, passed straight to Calculate. They need not fall
    // on an epoch boundary.
    long double Tstart, Tend;
    bool Mode1234R;
    // Expected: result, message, epoch length, sequence, TST, TSP, SOLAT, REMLAT, WASO.
    bool Result;
    // Can be empty although the calculation fails, as for the 40 s epochs and the recording with
    // no stages, so the result and the message are checked separately.
    std::string Message;
    int32_t EpochDuration;
    std::string Sequence;
    // Seconds, with two different marks for a missing figure. NAN stands where the scoring failed,
    // and for the sleep latency of a night without sleep. -1 stands in a valid scoring for a REM
    // latency with no REM after the onset epoch, and for the WASO of a night without sleep.
    long double TST, TSP, SOLAT, REMLAT, WASO;
};

// Six epochs that read as W122RW; the N2 spelling has to give the same stage as a plain 2.
const std::vector<TFixtureAnnotation> kNight = {{0, 30, "Sleep stage W"},   {30, 30, "Sleep stage 1"},
                                                {60, 30, "Sleep stage 2"},  {90, 30, "Sleep stage N2"},
                                                {120, 30, "Sleep stage R"}, {150, 30, "Sleep stage W"}};

TEST(HypnogramTest, ScoringsAndSleepVariables) {
    // Expected when the annotation durations themselves are refused, as with 40 s and 30.5 s. A
    // misaligned, missing or overlong scoring still reports 30.
    const int32_t undetermined = kEpochDurationUndetermined;
    // In the first row sleep starts at 60 s and ends at 150 s, so TSP is 90, REMLAT is 120 - 60 =
    // 60 and WASO is 180 - 60 - 90 = 30. Under 1234R the onset moves to 30 s, which lifts TST to
    // 120 and REMLAT to 90. The period starting at 10 s keeps the epoch grid at 0 but counts only
    // the part inside the period: 20 + 30 = 50 s of sleep. Longer annotations are cut into epochs,
    // so 60 s of stage 2 gives 22.
    const std::vector<TScoringCase> cases = {
        {"30 s epochs, 234R", kNight, 0, 180, false, true, "", 30, "W122RW", 90, 90, 60, 60, 30},
        {"30 s epochs, 1234R", kNight, 0, 180, true, true, "", 30, "W122RW", 120, 120, 30, 90, 30},
        {"one 60 s annotation",
         {{0, 30, "Sleep stage W"}, {30, 60, "Sleep stage 2"}, {90, 30, "Sleep stage R"}},
         0,
         120,
         false,
         true,
         "",
         30,
         "W22R",
         90,
         90,
         30,
         60,
         0},
        {"only 60 s annotations",
         {{0, 60, "Sleep stage W"}, {60, 60, "Sleep stage 3"}},
         0,
         120,
         false,
         true,
         "",
         30,
         "WW33",
         60,
         60,
         60,
         -1,
         0},
        {"20 s scoring",
         {{0, 20, "Sleep stage W"}, {20, 20, "Sleep stage 2"}, {40, 20, "Sleep stage 2"}},
         0,
         60,
         false,
         true,
         "",
         20,
         "W22",
         40,
         40,
         20,
         -1,
         0},
        {"40 s scoring refused",
         {{0, 40, "Sleep stage W"}, {40, 40, "Sleep stage 2"}},
         0,
         80,
         false,
         false,
         "",
         undetermined,
         "",
         NAN,
         NAN,
         NAN,
         NAN,
         NAN},
        {"30.5 s refused",
         {{0, 30, "Sleep stage W"}, {30, 30.5L, "Sleep stage 2"}},
         0,
         90,
         false,
         false,
         "Sleep score duration is not an integer value.",
         undetermined,
         "",
         NAN,
         NAN,
         NAN,
         NAN,
         NAN},
        {"off the grid",
         {{0, 30, "Sleep stage W"}, {45, 30, "Sleep stage 2"}},
         0,
         90,
         false,
         false,
         "Sleep score not aligned to epoch.",
         30,
         "W??",
         NAN,
         NAN,
         NAN,
         NAN,
         NAN},
        {"movement time counts as neither",
         {{0, 30, "Movement time"}, {30, 30, "Sleep stage 2"}},
         0,
         60,
         true,
         true,
         "",
         30,
         "M2",
         30,
         30,
         30,
         -1,
         0},
        {"period starts inside a stage 2 epoch",
         {{0, 30, "Sleep stage 2"}, {30, 30, "Sleep stage 2"}, {60, 30, "Sleep stage W"}},
         10,
         90,
         false,
         true,
         "",
         30,
         "22W",
         50,
         50,
         0,
         -1,
         30},
        {"REM in the first epoch",
         {{0, 30, "Sleep stage R"}, {30, 30, "Sleep stage 2"}},
         0,
         60,
         false,
         true,
         "",
         30,
         "R2",
         60,
         60,
         0,
         -1,
         0},
        {"no sleep",
         {{0, 30, "Sleep stage W"}, {30, 30, "Sleep stage ?"}},
         0,
         60,
         false,
         true,
         "",
         30,
         "W?",
         0,
         0,
         NAN,
         -1,
         -1},
        {"no stage annotations",
         {{10, 5, "Obstructive apnea"}},
         0,
         90,
         false,
         false,
         "",
         30,
         "???",
         NAN,
         NAN,
         NAN,
         NAN,
         NAN},
        {"stage 1 after sleep onset adds to WASO with 234R",
         {{0, 30, "Sleep stage 2"}, {30, 30, "Sleep stage 1"}, {60, 30, "Sleep stage 2"}},
         0,
         90,
         false,
         true,
         "",
         30,
         "212",
         60,
         90,
         0,
         -1,
         30},
        {"a period of centuries",
         {{0, 30, "Sleep stage 2"}},
         0,
         1e12L,
         false,
         false,
         "Sleep score period too long.",
         30,
         "",
         NAN,
         NAN,
         NAN,
         NAN,
         NAN},
        {"a later annotation overwrites",
         {{0, 60, "Sleep stage 2"}, {30, 30, "Sleep stage R"}},
         0,
         60,
         false,
         true,
         "",
         30,
         "2R",
         60,
         60,
         0,
         30,
         0},
    };
    TTempDir dir;
    for (size_t c = 0; c < cases.size(); ++c) {
        const TScoringCase& k = cases[c];
        auto file = test::MakeRecording(dir.File("s" + std::to_string(c) + ".edf"), k.Stages, 10);
        // A new module for each row, so that neither the modes nor the results of one row reach
        // the next.
        THypnogramModule module(nullptr);
        if (k.Mode1234R)
            Use1234R(module);
        module.SetEDFplusFile(file.get());
        // Not an ASSERT: rows that are meant to fail go on to have their message, sequence and
        // undefined figures checked.
        EXPECT_EQ(module.Calculate(k.Tstart, k.Tend), k.Result) << k.Name;
        EXPECT_EQ(module.ErrorMessage(), k.Message) << k.Name;
        EXPECT_EQ(module.EpochDuration(), k.EpochDuration) << k.Name;
        EXPECT_EQ(module.EpochSequence(), k.Sequence) << k.Name;
        // Without stages (or with a refused scoring) what needs them is undefined; the period is still in
        // bed.
        auto same = [](long double A, long double B) { return A == B || (std::isnan(A) && std::isnan(B)); };
        // Depends on the period alone, so it is a number even for the refused scorings.
        EXPECT_EQ(module.TIB(), k.Tend - k.Tstart) << k.Name;
        // NaN never equals itself, so EXPECT_EQ would fail on each undefined figure even when it
        // is right; the predicate accepts a pair of NaNs.
        EXPECT_PRED2(same, module.TST(), k.TST) << k.Name;
        EXPECT_PRED2(same, module.TSP(), k.TSP) << k.Name;
        EXPECT_PRED2(same, module.SOLAT(), k.SOLAT) << k.Name;
        EXPECT_PRED2(same, module.REMLAT(), k.REMLAT) << k.Name;
        EXPECT_PRED2(same, module.WASO(), k.WASO) << k.Name;
    }
}

TEST(HypnogramTest, CountsShiftsAndClock) {
    TTempDir dir;
    auto file = test::MakeRecording(dir.File("counts.edf"), kNight, 10);
    THypnogramModule module(nullptr);
    module.SetEDFplusFile(file.get());
    ASSERT_TRUE(module.Calculate(0, 180));
    // "W122RW": sleep onset at the first 2 (epoch 2), sleep end at R (epoch 4).
    EXPECT_EQ(module.CntStages(), (TStageCounts{2, 1, 2, 0, 0, 1, 0, 0, 0}));
    // The parts before onset, within sleep and after waking share out the six epochs without
    // overlap: the two W epochs are split 1 + 0 + 1, and stage 1 falls wholly before onset because
    // the default rule does not count it as sleep.
    EXPECT_EQ(module.CntStagesBeforeSO(), (TStageCounts{1, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(module.CntStagesAfterWU(), (TStageCounts{1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(module.CntStagesTSP(), (TStageCounts{0, 0, 2, 0, 0, 1, 0, 0, 0}));
    // The row is the earlier stage and the column the later one. Six epochs give five shifts, and
    // the last epoch starts none.
    EXPECT_EQ(module.CntStagesNrShifts()[0][1], 1); // W -> 1
    EXPECT_EQ(module.CntStagesNrShifts()[2][2], 1); // 2 -> 2 counts too
    EXPECT_EQ(module.CntStagesNrShifts()[5][0], 1); // R -> W
    // Epochs are numbered from 0, and a stage that does not occur gives -1.
    EXPECT_EQ(module.FirstEpochOfStage(2), 2);
    EXPECT_EQ(module.LastEpochOfStage(0), 5);
    EXPECT_EQ(module.FirstEpochOfStage(3), -1);
    // Sleep runs from the start of epoch 2 to the end of epoch 4: 2 * 30 = 60 and 5 * 30 = 150.
    EXPECT_EQ(module.TFirstEpochSleepStart(), 60);
    EXPECT_EQ(module.TLastEpochSleepEnd(), 150);

    // An epoch owns its start but not its end, so 29.9 is still W and 30 is already stage 1; 125
    // lies in epoch 4, which is REM, index 5. Onsets outside the period give 8. The -0.5 matters
    // because truncating -0.5 / 30 towards zero would land in epoch 0.
    const std::vector<std::pair<long double, int32_t>> clock = {{-0.5L, 8}, {0, 0},      {29.9L, 0}, {30, 1},
                                                                {125, 5},   {179.9L, 0}, {180, 8}};
    for (const auto& [onset, stage] : clock)
        EXPECT_EQ(module.OnsetToSleepStageIdx(onset), stage) << onset;
    // Matching ignores case and accepts the N spelling; text that is no sleep stage gives 8.
    EXPECT_EQ(module.AnnotationToSleepStageChar("sleep stage n3"), '3');
    EXPECT_EQ(module.AnnotationToSleepStageIdx("Lights off"), 8);

    // Before any calculation there is no epoch sequence to look in, so the lookup has to stop with
    // an assertion and not return a stage.
    THypnogramModule unbuilt(nullptr);
    EXPECT_EQ(test::AssertionText([&] { unbuilt.OnsetToSleepStageIdx(0); }), kAssertFailure);
}

TEST(HypnogramTest, AnswersForEveryIntervalAndDescriptions) {
    TTempDir dir;
    std::vector<TFixtureAnnotation> annotations = kNight;
    // A marker without duration at 90 s divides the period into two halves of three epochs, which
    // the report answers as Value1 and Value2 beside the whole.
    annotations.push_back({90, 0, "Split report"});
    auto file = test::MakeRecording(dir.File("answers.edf"), annotations, 10);
    TEDFplusSleepAnalysisXMLReportGenerator generator;
    auto owned = std::make_unique<THypnogramModule>(nullptr);
    // Taken before the move, since the generator owns the module afterwards and the pointer here
    // is then null. The reference is used further down to change the modes.
    THypnogramModule& module = *owned;
    generator.ModuleList().Add(std::move(owned));
    generator.SetEDFplusFile(file.get());
    ASSERT_TRUE(generator.Analyse(0, 180));
    ASSERT_TRUE(generator.GetAnalysisResults());
    TXMLDoc& xml = generator.XML();

    const std::vector<std::pair<const char*, const char*>> types = {
        {"20081021_PSGHyp_AnalysisStart", "datetime"},
        {"20081021_PSGHyp_AnalysisEnd", "datetime"},
        {"20081021_PSGHyp_EpochDuration", "integer"},
        {"20081021_PSGHyp_TST", "float"},
        {"20081021_PSGHyp_TSP", "float"},
        {"20081021_PSGHyp_TIB", "float"},
        {"20081021_PSGHyp_SOLAT", "float"},
        {"20081021_PSGHyp_REMLAT", "float"},
        {"20100116_PSGHyp_WASO", "float"},
        {"20081021_PSGHyp_Count_SleepStage", "string"},
        {"20081021_PSGHyp_TSP_StagesCount", "string"},
        {"20081021_PSGHyp_Count_StageShifts", "string"},
        {"20081021_PSGHyp_TSP_TstageW", "integer"},
        {"20081021_PSGHyp_TSP_Tstage1", "integer"},
        {"20081021_PSGHyp_TSP_Tstage2", "integer"},
        {"20081021_PSGHyp_TSP_Tstage3", "integer"},
        {"20081021_PSGHyp_TSP_Tstage4", "integer"},
        {"20081021_PSGHyp_TSP_TstageSW", "integer"},
        {"20081021_PSGHyp_TSP_TstageREM", "integer"},
        {"20081021_PSGHyp_TSP_TstageMovement", "integer"},
        {"20081021_PSGHyp_TSP_TstageUnknown", "integer"},
        {"20081021_PSGHyp_Count_ShiftStage2toW", "integer"},
        {"20081021_PSGHyp_Count_ShiftStage3toW", "integer"},
        {"20081021_PSGHyp_Count_ShiftStage4toW", "integer"},
        {"20081021_PSGHyp_Count_ShiftStageSWtoW", "integer"},
        {"20081021_PSGHyp_Count_ShiftStageREMtoW", "integer"},
        {"20261216_PSGHyp_PeriodOrigin", "string"}};
    const TXMLNodeList written = xml.GetNodes("/answers/category[@Name='PSG_Hypnogram']/answer");
    // Has to stop the test on a mismatch, because the loop indexes the written answers by the
    // table's size.
    ASSERT_EQ(written.size(), types.size());
    for (size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(xml.GetAttributeValue(written[i], "Id"), types[i].first); // in the table's order
        EXPECT_EQ(xml.GetAttributeValue(written[i], "Type"), types[i].second) << types[i].first;
    }
    // Whole period "W122RW", then "W12" and "2RW", each from freshly reset values.
    EXPECT_EQ(AnswerAttribute(xml, "PSG_Hypnogram", "20081021_PSGHyp_TST"), "90");
    // W12 holds one stage 2 epoch, 30 s, and no REM, hence the -1 below; 2RW holds 60 s of sleep.
    // Together they make the 90 s of the whole period.
    EXPECT_EQ(AnswerAttribute(xml, "PSG_Hypnogram", "20081021_PSGHyp_TST", "Value1"), "30");
    EXPECT_EQ(AnswerAttribute(xml, "PSG_Hypnogram", "20081021_PSGHyp_REMLAT", "Value1"), "-1");
    EXPECT_EQ(AnswerAttribute(xml, "PSG_Hypnogram", "20081021_PSGHyp_TST", "Value2"), "60");
    EXPECT_EQ(AnswerAttribute(xml, "PSG_Hypnogram", "20081021_PSGHyp_TSP_Tstage2"), "60");
    EXPECT_EQ(AnswerAttribute(xml, "PSG_Hypnogram", "20081021_PSGHyp_Count_ShiftStageREMtoW"), "1");
    EXPECT_EQ(AnswerAttribute(xml, "PSG_Hypnogram", "20081021_PSGHyp_Count_SleepStage"),
              "[2,1,2,0,0,1,0,0,0]");
    const std::string shifts = AnswerAttribute(xml, "PSG_Hypnogram", "20081021_PSGHyp_Count_StageShifts");
    // The first row is the shifts out of W, a single one to stage 1. Rows follow one another
    // without a comma, which readers of the stored string depend on.
    EXPECT_EQ(shifts.substr(0, 22), "[[0,1,0,0,0,0,0,0,0][0");
    EXPECT_EQ(VarToFloat(ArrayElement(shifts, 5, 0)), 1);
    EXPECT_EQ(AnswerAttribute(xml, "Descriptions", "SO"), "Sleep Onset. First epoch with stage 2,3,4 or REM");

    // The staging mode chooses between the names 1 to 4 and N1 to N3, and the TST mode decides
    // whether the lowest stage is listed. The WASO wording stays the same in all four
    // combinations.
    const std::vector<std::tuple<TSleepStagingMode, bool, std::string>> wordings = {
        {ssmRK, false, "Total Sleep Time. All epochs with stage 2,3,4 or REM"},
        {ssmRK, true, "Total Sleep Time. All epochs with stage 1,2,3,4 or REM"},
        {ssmAASM2007, false, "Total Sleep Time. All epochs with stage N2,N3 or REM"},
        {ssmAASM2007, true, "Total Sleep Time. All epochs with stage N1,N2,N3 or REM"}};
    for (const auto& [staging, mode1234R, tst] : wordings) {
        // No new analysis follows, so the descriptions have to reflect the current settings and
        // not those of the last calculation.
        module.SetSleepStagingMode(staging);
        module.SetTSTMode(mode1234R ? tst1234R : tst234R);
        TStringList lines;
        ASSERT_TRUE(module.GetParameterDescriptions(lines));
        EXPECT_EQ(lines.Values("TST"), tst);
        EXPECT_EQ(lines.Values("WASO"), "Wake After Sleep Onset. All epochs W from SO till lights on");
        EXPECT_EQ(lines.Count(), 7);
    }
}

TEST(HypnogramTest, FailedScoringStillWritesAValidDocument) {
    TTempDir dir;
    // Three ways to fail: no stages at all, epochs of an unsupported length, and a duration that
    // is not a whole number of seconds.
    for (const auto& stages : std::vector<std::vector<TFixtureAnnotation>>{
             {}, {{0, 40, "Sleep stage W"}, {40, 40, "Sleep stage 2"}}, {{0, 30.5L, "Sleep stage W"}}}) {
        std::vector<TFixtureAnnotation> annotations = stages;
        annotations.push_back({200, 10, "Desaturation"});
        auto file = test::MakeRecording(dir.File("failed.edf"), annotations, 10);
        TEDFplusSleepAnalysisXMLReportGenerator generator;
        generator.ModuleList().Add(std::make_unique<THypnogramModule>(nullptr));
        generator.SetEDFplusFile(file.get());
        EXPECT_TRUE(generator.Analyse(0, 300)); // the hypnogram's failure is not the analysis's
        ASSERT_TRUE(generator.GetAnalysisResults());
        // The time in bed is the period's; what needs stages is undefined.
        EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_Hypnogram", "20081021_PSGHyp_TIB"), "300");
        EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_Hypnogram", "20081021_PSGHyp_TST"), "NAN");
        EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_Hypnogram", "20100116_PSGHyp_WASO"), "NAN");
        // An answer of integer type also carries NAN when it is undefined, so its value is not
        // always a number.
        EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_Hypnogram", "20081021_PSGHyp_TSP_Tstage2"), "NAN");
    }
}

// Where the period comes from: the longest lights-off span, the whole recording, or a choice.
TEST(HypnogramTest, PeriodOrigin) {
    TTempDir dir;
    const std::vector<TFixtureAnnotation> stages = {{0, 300, "Sleep stage 2"}};
    // The dark spans are 30 to 90 s and 120 to 270 s. Only the second, 150 s against 60 s, is the
    // longest, so a period of 30 to 90 counts as chosen.
    std::vector<TFixtureAnnotation> lights = stages;
    lights.insert(
        lights.end(),
        {{30, 0, "Lights off"}, {90, 0, "Lights on"}, {120, 0, "Lights off"}, {270, 0, "Lights on"}});
    // The start may differ slightly from the marker: 0.5 ms off still counts as the lights-off
    // span, 2 ms off does not.
    const struct {
        const std::vector<TFixtureAnnotation>* Annotations;
        long double Start, End;
        const char* Origin;
    } cases[] = {{&lights, 120, 270, "Lights"},      {&lights, 120.0005L, 270, "Lights"},
                 {&lights, 0, 300, "Recording"},     {&lights, 30, 90, "Chosen"},
                 {&lights, 120.002L, 270, "Chosen"}, {&stages, 0, 300, "Recording"},
                 {&stages, 0, 150, "Chosen"}};
    int32_t run = 0;
    for (const auto& c : cases) {
        const std::string name = dir.File("origin" + std::to_string(++run) + ".edf");
        // The returned recording is dropped at once, which closes it before the list below opens
        // the same file.
        test::MakeRecording(name, *c.Annotations, 10);
        // Declared before the generator so that it is destroyed after it; the generator is given
        // pointers to the list and to a file the list holds.
        TEDFFilesList files;
        ASSERT_EQ(files.Add(name, true, true, false), 0);
        TEDFplusSleepAnalysisXMLReportGenerator generator;
        generator.SetEDFFilesList(&files);
        generator.SetEDFplusFile(dynamic_cast<TEDFplusFile*>(files.Files(0)));
        AddModule<THypnogramModule>(generator);
        ASSERT_TRUE(generator.Analyse(c.Start, c.End));
        ASSERT_TRUE(generator.GetAnalysisResults());
        EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_Hypnogram", "20261216_PSGHyp_PeriodOrigin"), c.Origin)
            << static_cast<double>(c.Start) << ".." << static_cast<double>(c.End);
    }
}

} // namespace
} // namespace hypnova
