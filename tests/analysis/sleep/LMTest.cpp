/*
 * Checks the limb movement analysis end to end: fixture annotations are written to a temporary
 * EDF+ recording, a report generator runs the modules over it, and the tests compare movements,
 * group statistics, report answers and the exported histogram with values worked out by hand. Most
 * cases build on one night of fixed sleep stages, add movements with With() and hand the result to
 * Analyse(), which returns the recording, the generator and a pointer to the module under test.
 * That pointer is valid only while the generator's module list still holds the module.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/EDFplusAnalysisDefault.h"
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "analysis/sleep/EDFplusLMAnalysis.h"
#include "common/StrUtils.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::AnswerAttribute;
using test::TFixtureAnnotation;
using test::TTempDir;

TFixtureAnnotation Left(long double AOnset, long double ADuration) {
    return {AOnset, ADuration, "Limb movement@@EMG LAT"};
}
TFixtureAnnotation Right(long double AOnset, long double ADuration) {
    return {AOnset, ADuration, "Limb movement@@EMG RAT"};
}

// Stage 2 for 3000 s, R for 300 s, then W for 300 s.
std::vector<TFixtureAnnotation> Stages() {
    // The stages fill exactly 3600 s, so a count over the whole time in bed equals its hourly
    // rate. NREM has 3000 s, REM 300 s, Wake 300 s and TST 3300 s, the divisors the rate checks
    // use.
    return {{0, 3000, "Sleep stage 2"}, {3000, 300, "Sleep stage R"}, {3300, 300, "Sleep stage W"}};
}

// Members are destroyed in reverse order, so the generator goes before the file whose raw pointer
// it was given. Keep File declared first.
struct TLMRun {
    std::unique_ptr<TEDFplusFile> File;
    TEDFplusSleepAnalysisXMLReportGenerator Generator;
    // Not owned: the generator's module list holds the module.
    TLMAnalysisModule* LM = nullptr;
};

// Builds the recording and the module list, runs the analysis over the first 3600 s and hands back
// everything the checks need. The result lives on the heap, so the generator and the pointers into
// it keep their addresses when it is returned.
std::unique_ptr<TLMRun> Analyse(TTempDir& ADir, std::vector<TFixtureAnnotation> AAnnotations,
                                bool AWithHypnogram = true, const std::string& AExportFile = "",
                                TLMWithoutLeg AWithoutLeg = wlOneLeg) {
    auto run = std::make_unique<TLMRun>();
    run->File = test::MakeRecording(ADir.File("lm.edf"), AAnnotations, 120);
    TCustomEDFplusAnalysisModuleList& list = run->Generator.ModuleList();
    // Without this module there are no sleep stages to group by, and movements are counted for the
    // time in bed only.
    if (AWithHypnogram)
        list.Add(std::make_unique<THypnogramModule>(nullptr));
    auto lm = std::make_unique<TLMAnalysisModule>(&list); // adds its histogram companion to the list
    // The pointer has to be taken before the move below empties lm.
    run->LM = lm.get();
    list.Add(std::move(lm));
    // The export target must be set before Analyse() runs, as the row is written for that
    // calculation. The name holds a semicolon and quotes on purpose, to exercise the CSV quoting.
    if (!AExportFile.empty())
        run->LM->SetLMIntervalHistogramExportInfo(std::make_unique<TLMAnalysisLMIntervalHistogramExportInfo>(
            AExportFile, "P-1", "Doe; \"J\"", 25000.0, 'F', 39742.5));
    run->LM->SetExportRetryPauseMS(1);
    run->LM->SetWithoutLeg(AWithoutLeg);
    run->Generator.SetEDFplusFile(run->File.get());
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_TRUE(run->Generator.Analyse(0, 3600));
    return run;
}

// A is taken by value, so the caller's list stays as it was. The additions go at the end and are
// not sorted by onset.
std::vector<TFixtureAnnotation> With(std::vector<TFixtureAnnotation> A,
                                     const std::vector<TFixtureAnnotation>& B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

TEST(LMModuleTest, RebuildingMergingAndTheCLMRule) {
    TTempDir dir;
    // Gaps run from the end of one movement to the start of the next. The pair at 100 s ends at
    // 102 and resumes at 102.5, so it becomes one movement of 4.5 s; the pair at 200 s is 0.6 s
    // apart and stays two. The parts at 300 s are on the same leg, so they merge to 3.3 s but
    // count as one part.
    const std::vector<TFixtureAnnotation> movements =
        With(Stages(), {
                           Left(100, 2),
                           Right(102.5L, 2), // 0.5 s apart: one
                           Left(200, 2),
                           Right(202.6L, 2), // 0.6 s: two
                           Left(300, 2),
                           Left(302.3L, 1), // one leg twice
                           Left(400, 10),
                           Left(500, 10.1L), // CLM, too long
                           Left(600, 3),
                           Right(603, 3),
                           Left(606, 3),
                           Right(609, 3), // four parts: a CLM
                           Left(700, 3),
                           Right(703, 3),
                           Left(706, 3),
                           Right(709, 3),
                           Left(712, 2),    // five parts: not
                           Left(800, 0.4L), // too short
                           {900, 1, "Limb movement@@EMG Leg"},
                           {950, 1, "Limb movement"}, // no leg
                           {1000, 2, "Limb movement +Arousal@@EMG RAT"},
                       });
    struct TExpected {
        long double Onset, Duration;
        int32_t Parts;
        bool CLM;
    };
    // A single part passes as a CLM at 10 s and fails at 10.1 s. The movement at 600 s lasts 12 s
    // and still passes, having four parts; the one at 700 s has five and fails. Both failures
    // remain in the list as movements.
    std::vector<TExpected> expected = {{100, 4.5L, 2, true}, {200, 2, 1, true},   {202.6L, 2, 1, true},
                                       {300, 3.3L, 1, true}, {400, 10, 1, true},  {500, 10.1L, 1, false},
                                       {600, 12, 4, true},   {700, 14, 5, false}, {1000, 2, 1, true}};
    // A movement that names no leg is left out as the standard rule has it, or taken as one leg's.
    for (const TLMWithoutLeg rule : {wlIgnore, wlOneLeg}) {
        const bool oneLeg = rule == wlOneLeg;
        // Inserted before the last entry to keep onset order, 950 before 1000. The entry stays in
        // the vector, so wlIgnore has to be the first rule tried.
        if (oneLeg)
            expected.insert(expected.end() - 1, {950, 1, 1, true});
        auto run = Analyse(dir, movements, true, "", rule);
        const TLMItemList& items = run->LM->Movements();
        // Fatal on a mismatch, since the loop indexes both lists by the same i.
        ASSERT_EQ(items.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(items[i]->Onset(), expected[i].Onset) << i;
            // Merged durations come from arithmetic on onsets and ends, such as 303.3 - 300, so
            // they get a tolerance, while onsets are compared exactly.
            EXPECT_NEAR(static_cast<double>(items[i]->Duration()), static_cast<double>(expected[i].Duration),
                        1e-12)
                << i;
            EXPECT_EQ(items[i]->NumIndividualLMs(), expected[i].Parts) << i;
            EXPECT_EQ(items[i]->IsCLM(), expected[i].CLM) << i;
        }
        EXPECT_TRUE(items.back()->IsWithArousal());
        // The label "EMG Leg" at 900 s counts under both rules; the movement at 950 s adds the
        // second one only when movements without a leg are ignored.
        EXPECT_EQ(run->LM->NumNonStandardLinkedLMs(), oneLeg ? 1 : 2);
        ASSERT_TRUE(run->Generator.GetAnalysisResults());
        TXMLDoc& xml = run->Generator.XML();
        EXPECT_EQ(AnswerAttribute(xml, "PSG_LimbMovements", "20161228_PSGLM_LM_NonStandardLinked_Count"),
                  oneLeg ? "1" : "2");
        EXPECT_EQ(AnswerAttribute(xml, "PSG_LimbMovements", "20270104_PSGLM_LM_WithoutLeg_Count"),
                  oneLeg ? "1" : "0");
        EXPECT_EQ(AnswerAttribute(xml, "PSG_LimbMovements", "20161228_PSGLM_LM_Count"), oneLeg ? "10" : "9");
        // Of the nine movements under wlIgnore, those at 500 and 700 s are no CLMs, which leaves
        // 7; the one at 950 s makes it 8. All of them lie in stage 2.
        EXPECT_EQ(AnswerAttribute(xml, "PSG_LimbMovements", "20161228_PSGLM_CLM_Count_NREM"),
                  oneLeg ? "8" : "7");
        EXPECT_EQ(xml.GetNodes("/answers/category[@Name='PSG_LimbMovements']/answer").size(), 167u);

        // The account of the night: each movement counted or left out for its reason.
        const TAnnotationAccount& account = run->Generator.ModuleList().Account();
        TEDFplusAnnotationList& list = run->File->TAL();
        TEDFPlusAnnotation* annotation = nullptr;
        for (bool found = list.SelectFirst(annotation); found; found = list.SelectNext(annotation)) {
            const long double onset = annotation->Onset();
            const auto outcome = account.Outcome(*annotation);
            if (onset == 800) {
                EXPECT_EQ(account.Reason(*annotation), lrTooShort);
            } else if (onset == 900) {
                EXPECT_EQ(account.Reason(*annotation), lrLegLabel);
            } else if (onset == 950 && !oneLeg) {
                EXPECT_EQ(account.Reason(*annotation), lrWithoutLeg);
            } else if (annotation->Annotation().find("Limb movement") == 0) {
                // Reached by the remaining movements, including 950 s under wlOneLeg and those
                // that failed the CLM rule: being no CLM does not make an annotation left out.
                // Stage annotations match no branch.
                EXPECT_EQ(outcome, TAnnotationAccount::TOutcome::Counted) << onset;
            }
        }
    }
}

// Movements of a file that names no leg merge as one leg's movements do; beside a named leg's they are two.
TEST(LMModuleTest, MovementsWithoutALegMergeAsOneLegs) {
    TTempDir dir;
    auto run = Analyse(dir, With(Stages(), {{100, 2, "Limb movement"},
                                            {102.5L, 2, "Limb movement"}, // within 0.5 s: one, monolateral
                                            {200, 2, "Limb movement"},
                                            Right(202.5L, 2)})); // with a named leg: bilateral
    const TLMItemList& items = run->LM->Movements();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->NumIndividualLMs(), 1);
    EXPECT_EQ(items[0]->Duration(), 4.5L);
    EXPECT_EQ(items[1]->NumIndividualLMs(), 2);
    // Counts annotations before merging: 100, 102.5 and 200 s, although only two movements remain.
    EXPECT_EQ(run->LM->NumWithoutLegLMs(), 3);
}

TEST(LMModuleTest, PeriodicSequences) {
    struct TCase {
        const char* Name;
        std::vector<long double> Onsets;
        int32_t PLM;
    };
    // Intervals run from onset to onset, and both limits, 10 and 90 s, are inclusive. One interval
    // outside them splits a sequence, and a remainder of fewer than four CLMs counts for nothing.
    // In the last case the gap from 1080 to 1300 s leaves runs of five and four, which both count:
    // 9.
    const std::vector<TCase> cases = {
        {"intervals 10, 90, 20", {1000, 1010, 1100, 1120}, 4},
        {"an interval of 9.9 s", {1000, 1009.9L, 1100, 1120}, 0},
        {"an interval of 90.1 s", {1000, 1010, 1100.1L, 1120.1L}, 0},
        {"three CLMs", {1000, 1010, 1030}, 0},
        {"five, then a break, then four", {1000, 1020, 1040, 1060, 1080, 1300, 1320, 1340, 1360}, 9},
    };
    TTempDir dir;
    for (const TCase& c : cases) {
        std::vector<TFixtureAnnotation> annotations = Stages();
        // Movements of 1 s leave gaps of at least 8.9 s here, far above the merging limit, so each
        // onset stays a movement of its own.
        for (const long double onset : c.Onsets)
            annotations.push_back(Left(onset, 1));
        auto run = Analyse(dir, annotations);
        EXPECT_EQ(run->LM->NrPLM()[kGroupTIB], c.PLM) << c.Name;
        // What belongs to no sequence must be counted as isolated, so the two counts add up to the
        // number of onsets.
        EXPECT_EQ(run->LM->NrIsolatedLM()[kGroupTIB], static_cast<int32_t>(c.Onsets.size()) - c.PLM)
            << c.Name;
    }
}

TEST(LMModuleTest, RespiratoryMovementsAndTheNrSet) {
    TTempDir dir;
    // The apnea ends at 1023 s: its window [1021, 1033.25] holds the end of the movement at 1020 s.
    auto run = Analyse(dir, With(Stages(), {Left(1000, 1),
                                            Left(1015, 1),
                                            Left(1020, 1),
                                            Left(1034, 1),
                                            Left(1049, 1),
                                            Left(1064, 1),
                                            {1003, 20, "Obstructive apnea"},
                                            {1049.5L, 3, "EEG arousal"},
                                            {1110, 10, "Obstructive hypopnea"},
                                            Left(1119, 1)}));
    const TCustomLMAnalysisModule& lm = *run->LM;
    ASSERT_EQ(lm.Movements().size(), 7u);
    // The movement at 1020 s ends at 1021 s, exactly on the edge of the window, so the edge counts
    // as inside. The next one starts at 1034 s, after the window closes at 1033.25 s.
    EXPECT_TRUE(lm.Movements()[2]->IsWithRespEvent());
    EXPECT_FALSE(lm.Movements()[3]->IsWithRespEvent());
    EXPECT_FALSE(lm.Movements()[6]->IsWithRespEvent()); // an obstructive hypopnea opens no window
    EXPECT_TRUE(lm.Movements()[4]->IsWithArousal());
    EXPECT_EQ(lm.NrCLMr()[kGroupTIB], 1);
    // Standard: 1020 ... 1064 (the 5 s gap before 1020 breaks it; 1119 is 55 s on and joins).
    EXPECT_EQ(lm.NrPLM()[kGroupTIB], 5);
    // Without the respiratory movement 1000 ... 1119 form one sequence.
    EXPECT_EQ(lm.NrPLMnr()[kGroupTIB], 6);
    // The movements at 1000 and 1015 s, cut off from the sequence by the 5 s interval.
    EXPECT_EQ(lm.NrIsolatedLM()[kGroupTIB], 2);
    // Five of the seven movements are periodic. The line below drops the respiratory one from both
    // sides of the ratio: the intervals become 15, 19, 15, 15 and 55 s, and all six remaining
    // movements are periodic.
    EXPECT_DOUBLE_EQ(lm.PI()[kGroupTIB], 5.0 / 7);
    EXPECT_DOUBLE_EQ(lm.PInr()[kGroupTIB], 6.0 / 6);
    // Only intervals inside the sequence enter the mean, here 24.75 s; the 15 and 5 s before it
    // are left out.
    EXPECT_DOUBLE_EQ(lm.PLMMeanInterval()[kGroupTIB], (14 + 15 + 15 + 55) / 4.0);
}

TEST(LMModuleTest, GroupsRatesAndIntervals) {
    TTempDir dir;
    auto run = Analyse(dir, With(Stages(), {Left(1000, 1), Left(1015, 1), Left(1020, 1), Left(1034, 1),
                                            Left(3100, 2), Left(3400, 4)}));
    const TCustomLMAnalysisModule& lm = *run->LM;
    EXPECT_EQ(lm.NrLM(), (TGroupCounts{1, 5, 4, 1, 6})); // Wake, TST, NREM, REM, TIB
    EXPECT_DOUBLE_EQ(lm.NrLMperHour()[kGroupTST], 5 * 3600.0 / 3300);
    EXPECT_DOUBLE_EQ(lm.NrLMperHour()[kGroupREM], 1 * 3600.0 / 300);
    EXPECT_DOUBLE_EQ(lm.NrLMperHour()[kGroupWake], 1 * 3600.0 / 300);
    EXPECT_DOUBLE_EQ(lm.LMMeanDuration()[kGroupTIB], 10.0 / 6);
    EXPECT_DOUBLE_EQ(lm.LMMeanDuration()[kGroupREM], 2);
    // IMIs between consecutive CLMs: 15, 5, 14 (NREM), 2066 (REM, beyond the histogram), 300 (Wake).
    const auto& nrem = lm.IntervalHistogram()[kGroupNREM];
    // Bins are 2 s wide and indexed by interval / 2, so 14 and 15 s share bin 7 and 5 s falls in
    // bin 2.
    EXPECT_EQ(nrem[7], 2);
    EXPECT_EQ(nrem[2], 1);
    const long double logs = std::log(15.0L) + std::log(5.0L) + std::log(14.0L);
    // The geometric mean, e to the mean of the logarithms: the cube root of 15 * 5 * 14 = 1050,
    // about 10.16 s.
    EXPECT_NEAR(static_cast<double>(lm.MeanLogIMI()[kGroupNREM]), std::exp(static_cast<double>(logs / 3)),
                1e-9);
    // The geometric spread: e to the sample standard deviation (n - 1) of the logarithms.
    const double logMean = static_cast<double>(logs / 3);
    double squares = 0;
    for (const double imi : {15.0, 5.0, 14.0})
        squares += (std::log(imi) - logMean) * (std::log(imi) - logMean);
    EXPECT_NEAR(static_cast<double>(lm.StdDevLogIMI()[kGroupNREM]), std::exp(std::sqrt(squares / 2)), 1e-9);
    // One IMI has no spread: not defined, never the interval itself.
    EXPECT_TRUE(std::isnan(lm.StdDevLogIMI()[kGroupREM]));
    // The interval belongs to the group of the later movement, so the step from 1034 s in stage 2
    // to 3100 s in R counts as REM. With one value the mean is that value.
    EXPECT_NEAR(static_cast<double>(lm.MeanLogIMI()[kGroupREM]), 3100 - 1034, 1e-9);
    const std::string points = lm.IntervalHistogramDataPoints();
    // A bin is drawn as two points, one per second: the 5 s interval in bin 2 shows at both x = 4
    // and x = 5. The first bin has only x = 1.
    EXPECT_EQ(points.substr(0, 26), "[[1,0][2,0][3,0][4,1][5,1]");
    EXPECT_EQ(points.substr(points.size() - 15), "[100,0][101,0]]");
}

TEST(LMModuleTest, WithoutLimbMovementsOrHypnogram) {
    TTempDir dir;
    {
        auto run = Analyse(dir, Stages());
        ASSERT_TRUE(run->Generator.GetAnalysisResults());
        TXMLDoc& xml = run->Generator.XML();
        // With no movements at all, counts, means and spreads are reported as 0, but rates and the
        // periodicity index as NAN, even though the stages give every group a length.
        const std::vector<std::pair<const char*, const char*>> expected = {
            {"20161228_PSGLM_LM_Count", "0"},          {"20161228_PSGLM_LM_MeanDuration_TST", "0"},
            {"20161228_PSGLM_IMI_LogAvg", "0"},        {"20161228_PSGLM_IMI_LogStd_REM", "0"},
            {"20161228_PSGLM_LM_PerHour", "NAN"},      {"20161228_PSGLM_PeriodicityIndex", "NAN"},
            {"20161228_PSGLM_PLM_PerHour_Wake", "NAN"}};
        for (const auto& [id, value] : expected)
            EXPECT_EQ(AnswerAttribute(xml, "PSG_LimbMovements", id), value) << id;
    }
    {
        auto run = Analyse(dir, {Left(1000, 1), Left(1020, 1), Left(1040, 1), Left(1060, 1)}, false);
        const TCustomLMAnalysisModule& lm = *run->LM;
        EXPECT_EQ(lm.NrLM(), (TGroupCounts{0, 0, 0, 0, 4}));
        EXPECT_TRUE(std::isnan(lm.NrLMperHour()[kGroupTIB]));
        EXPECT_TRUE(std::isnan(lm.NrIsolatedLMperHour()[kGroupTIB]));
        // The PLM rate for the time in bed needs no stages: four PLMs in 3600 s. The rates for all
        // movements and for isolated ones are undefined without a hypnogram.
        EXPECT_DOUBLE_EQ(lm.NrPLMperHour()[kGroupTIB], 4.0);
        EXPECT_TRUE(std::isnan(lm.NrPLMperHour()[kGroupTST]));
    }
}

// Starts with one empty part, so n separators give n + 1 parts and an empty text gives one. Quotes
// are not honoured: a separator inside a quoted field splits it too.
std::vector<std::string> Split(const std::string& AText, char ASeparator) {
    std::vector<std::string> parts(1);
    for (const char c : AText) {
        if (c == ASeparator)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// Text after the last CR LF is reported as a failure and is not returned as a line.
std::vector<std::string> Lines(const std::string& AText) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at = AText.find("\r\n"); at != std::string::npos; at = AText.find("\r\n", from)) {
        lines.push_back(AText.substr(from, at - from));
        from = at + 2;
    }
    EXPECT_EQ(from, AText.size()) << "every line ends with CR LF";
    return lines;
}

TEST(LMModuleTest, HistogramExportIsAppendedOncePerCalculation) {
    TTempDir dir;
    const std::string file = dir.File("imi.csv");
    auto run = Analyse(dir, With(Stages(), {Left(1000, 1), Left(1015, 1), Left(1020, 1)}), true, file);
    ASSERT_TRUE(run->Generator.GetAnalysisResults()); // the same calculation: no second row
    std::vector<std::string> lines = Lines(test::ReadTextFile(file));
    ASSERT_EQ(lines.size(), 2u);
    const std::vector<std::string> header = Split(lines[0], ';');
    // Five columns about the patient and the recording, then 50 bins at indexes 5 to 54.
    ASSERT_EQ(header.size(), 55u);
    EXPECT_EQ(header[4], "RecordingStart");
    EXPECT_EQ(header[5], "Interval05_2");
    EXPECT_EQ(header[6], "Interval2_4");
    EXPECT_EQ(header[54], "Interval98_100");
    // rfind with position 0 tests for a prefix. The name is quoted because it contains the
    // separator, and its inner quotes are doubled.
    EXPECT_EQ(lines[1].rfind("P-1;11-06-1968;\"Doe; \"\"J\"\"\";F;21-10-2008 12:00:00;", 0), 0u) << lines[1];
    // Cut behind the recording start, 9 being the length of "12:00:00;". Splitting the whole line
    // would break the quoted name at its semicolon and shift the fields; after the cut, row[i] is
    // bin i.
    const std::vector<std::string> row = Split(lines[1].substr(lines[1].find("12:00:00;") + 9), ';');
    ASSERT_EQ(row.size(), 51u);
    EXPECT_EQ(row[7], "1"); // the IMI of 15 s
    EXPECT_EQ(row[2], "1"); // the IMI of 5 s
    EXPECT_EQ(row[0], "0");
    // The companion module carries the same bins to the report.
    const THistogram2DModule* histogram = run->LM->LMIntervalHistogramReportModule();
    ASSERT_NE(histogram, nullptr);
    EXPECT_EQ(histogram->DataPoints(), run->LM->IntervalHistogramDataPoints());
    EXPECT_EQ(histogram->DBDisplayedName(), "InterLMIntervalHistogram");

    // A new calculation appends a row and leaves what is there; a file that cannot be opened does not stop
    // the analysis.
    ASSERT_TRUE(run->Generator.Analyse(0, 1800));
    lines = Lines(test::ReadTextFile(file));
    // The header, the first row and the new one: the header is not written again to a file that
    // already has it.
    EXPECT_EQ(lines.size(), 3u);
    // The folder "missing" is not created here, so the export cannot open its file.
    run->LM->SetLMIntervalHistogramExportInfo(std::make_unique<TLMAnalysisLMIntervalHistogramExportInfo>(
        dir.File("missing/imi.csv"), "P-1", "N", 0.0, 'M', 0.0));
    EXPECT_TRUE(run->Generator.Analyse(0, 3600));
}

TEST(LMModuleTest, CompanionLeavesTheListWithTheModule) {
    TCustomEDFplusAnalysisModuleList list;
    auto lm = std::make_unique<TLMAnalysisModule>(&list);
    TLMAnalysisModule* module = lm.get();
    list.Add(std::move(lm));
    // The constructor put the companion in the list first, at index 0, so the module itself is at
    // index 1.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_NE(dynamic_cast<THistogram2DModule*>(&list.Items(0)), nullptr);
    EXPECT_EQ(module->LMIntervalHistogramReportModule(), &list.Items(0));
    // Deleting the module takes its companion along, so the count drops by two. The pointer in
    // module must not be used after this.
    list.Delete(1);
    EXPECT_EQ(list.Count(), 0);

    // Without a list to join, the module still provides a companion, and its descriptions can be
    // read before any analysis has run.
    TLMAnalysisModule alone(nullptr);
    EXPECT_NE(alone.LMIntervalHistogramReportModule(), nullptr);
    TStringList descriptions;
    ASSERT_TRUE(alone.GetParameterDescriptions(descriptions));
    EXPECT_EQ(descriptions.Values("PLM"), "Sequence of at least 4 CLMs, onset-onset interval 10-90 seconds");
    EXPECT_EQ(descriptions.Values("IMI histogram"),
              "Consecutive CLMs onset-onset interval (0.5-100s), bin width 2s, counted during TST");
    // Groups are numbered 0 to 4, so 5 is the first value out of range.
    EXPECT_THROW(LMGroupName(5), ERangeError);
}

} // namespace
} // namespace hypnova
