/*
 * Runs the nap, desaturation and EEG arousal modules over small recordings built from lists of
 * annotations and compares their getters, XML answers and data-set values with figures worked out
 * from those lists. Apart from the check of the plain nap record, a test builds a recording in a
 * temporary directory, adds modules to a report generator, hands it the file and calls Analyse
 * with a period in seconds. GetAnalysisResults comes next, before an answer is read from XML();
 * the getters can be read straight after Analyse. Some tests leave out the hypnogram module or run
 * a second file through the same generator, to pin what happens without sleep times and that
 * results start afresh.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/sleep/EDFplusDesaturationAnalysis.h"
#include "analysis/sleep/EDFplusEEGArousalsAnalysis.h"
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "analysis/sleep/EDFplusNapAnalysis.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::AddModule;
using test::AnswerAttribute;
using test::TFixtureAnnotation;
using test::TTempDir;

// NaN compares unequal even to itself, so EXPECT_EQ could not check for a missing figure; the
// value is printed to show what came instead.
void ExpectNaN(long double AValue, const char* AWhat) {
    EXPECT_TRUE(std::isnan(AValue)) << AWhat << " = " << AValue;
}

// ---------------------------------------------------------------------------------------------------------
// Naps

std::vector<TFixtureAnnotation> NapTest() {
    // The fields are start in seconds, duration in seconds and text. Several checks below depend
    // on the exact times: in nap 2 the stage 2 annotation runs from 1470 to 1530 s, so 30 s of it
    // lie after the start at 1500 s, and the REM at 2430 s is 930 s after that start.
    return {// Nap 1: N2 at 8 min, R at 15 min; the patient slept.
            {0, 0, "Nap starts"},
            {0, 480, "Sleep stage W"},
            {480, 30, "Sleep stage N2"},
            {900, 30, "Sleep stage R"},
            {1190, 0, "Patient-reports Sleep"},
            {1200, 0, "Nap ends"},
            // Nap 2: a stage 2 annotation that began before the start; a stray end before it is ignored.
            {1400, 0, "Nap ends"},
            {1470, 60, "Sleep stage 2"},
            {1500, 0, "Nap starts"},
            {1620, 30, "Sleep stage 1"},
            {2430, 30, "Sleep stage R"}, // 930 s after sleep onset: no SOREMP
            {2700, 0, "Nap ends"},
            // Nap 3: two starts, the second counts; no sleep and no reports.
            {2900, 0, "Nap starts"},
            {3000, 0, "Nap starts"},
            {3000, 1200, "Sleep stage W"},
            {4200, 0, "Nap ends"},
            // Nap 4: N1 after 5 min; reports with an unknown text in between.
            {4500, 0, "Nap starts"},
            {4800, 30, "Sleep stage N1"},
            {5000, 0, "Patient-reports No Sleep"},
            {5010, 0, "Patient-reports Dream vividly"},
            {5020, 0, "Patient-reports Dream"},
            {5700, 0, "Nap ends"},
            // A final start without end.
            {5900, 0, "Nap starts"}};
}

TEST(NapModuleTest, NapsLatenciesReportsAndAverages) {
    TTempDir dir;
    auto file = test::MakeRecording(dir.File("naps.edf"), NapTest(), 200);
    TEDFplusSleepAnalysisXMLReportGenerator generator;
    AddModule<THypnogramModule>(generator);
    auto& naps = AddModule<TNapAnalysisModule>(generator);
    EXPECT_EQ(naps.Name(), "NapAnalysisModule");
    generator.SetEDFplusFile(file.get());
    ASSERT_TRUE(generator.Analyse(0, 6000));
    ASSERT_TRUE(generator.Analyse(600, 3000)); // another period adds nothing
    // The second period, 600 to 3000 s, cuts nap 1 and leaves out nap 4, yet all four naps remain
    // and none is listed twice. The start at 5900 s has no end and makes no fifth nap.
    ASSERT_EQ(naps.Count(), 4);
    EXPECT_EQ(naps.DataSetNrRecords(), 4);

    // Latencies are seconds from the nap's own start; nap 1 starts at 0 s, so here they equal the
    // annotation times. A stage that does not occur in the nap has a NaN latency, not 0, which
    // would mean asleep at once.
    const TNapInfo& first = naps.Naps(0);
    EXPECT_EQ(first.Latency2, 480);
    EXPECT_EQ(first.LatencyREM, 900);
    ExpectNaN(first.Latency1, "Latency1");
    EXPECT_EQ(first.TSleepOnset, 480);
    EXPECT_EQ(first.Duration, 1200);
    EXPECT_EQ(first.PatientReportsSleep(), 'Y');
    EXPECT_EQ(first.PatientReportsDream(), '-');
    // The start is kept as an absolute date and time, unlike the latencies, so a nap at second 0
    // starts when the file does.
    EXPECT_NEAR(first.TStart, file->TAL().FileStartDateTime()->DateTime(), 1e-9);
    // Stage 2 was already running when the nap started, so its latency is held at 0 and does not
    // become -30. Stage 1 at 1620 s is 120 s after the start.
    EXPECT_EQ(naps.Naps(1).Latency2, 0);
    EXPECT_EQ(naps.Naps(1).Latency1, 120);
    EXPECT_EQ(naps.Naps(2).Duration, 1200); // from the second start
    ExpectNaN(naps.Naps(2).TSleepOnset, "TSleepOnset");
    EXPECT_EQ(naps.Naps(2).PatientReportsSleep(), '-');
    // The report with the unknown text stands between the two valid ones and changes neither: "No
    // Sleep" gives N and the later "Dream" gives Y.
    EXPECT_EQ(naps.Naps(3).PatientReportsSleep(), 'N');
    EXPECT_EQ(naps.Naps(3).PatientReportsDream(), 'Y');

    // The three means differ only in how they treat nap 3, which is scored but has no sleep. The
    // first leaves it out (780 / 3 = 260 s), the MSLT mean counts it as 1200 s (1980 / 4 = 495 s)
    // and the MWT mean as 2400 s (3180 / 4 = 795 s), though the nap itself lasted 1200 s.
    EXPECT_EQ(naps.AvgSleepOnset(), (480 + 0 + 300) / 3.0L);
    EXPECT_EQ(naps.AvgMSLTSleepOnset(), (480 + 0 + 1200 + 300) / 4.0L);
    EXPECT_EQ(naps.AvgMWTSleepOnset(), (480 + 0 + 2400 + 300) / 4.0L);
    ASSERT_TRUE(generator.GetAnalysisResults());
    EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_Nap", "20090403_PSGNap_AvgMSLTSleepOnset"), "495");
    EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_Nap", "20170801_PSGNap_AvgMWTSleepOnset", "Type"),
              "float");

    // Sleep-onset REM: nap 1's REM comes 420 s after its sleep onset, nap 2's 930 s after.
    EXPECT_TRUE(first.SOREMP);
    EXPECT_FALSE(naps.Naps(1).SOREMP);
    // Sleep onset of nap 2 is its start, at 1500 s, so the REM at 2430 s comes 930 s later, 30 s
    // past the limit of 15 minutes.
    EXPECT_EQ(naps.Naps(1).REMLatencyFromSleepOnset(), 930);
    EXPECT_EQ(naps.CntSOREMP(), 1);
    EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_Nap", "20261216_PSGNap_Count_SOREMP"), "1");
    // The numbers in the answer names count from 1 while Naps() counts from 0. The REM latency
    // written here runs from sleep onset (900 - 480 = 420 s), whereas LatencyREM above runs from
    // the nap's start.
    EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_Nap", "20261216_PSGNap_SleepLatency_1"), "480");
    EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_Nap", "20261216_PSGNap_REMLatency_1"), "420");
    EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_Nap", "20261216_PSGNap_REMLatency_3"), "NAN");
    EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_Nap", "20261216_PSGNap_SOREMP_2"), "N");
    EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_Nap", "20261216_PSGNap_Count"), "4");
    // Sleep within each nap (a stage that began before the start counts from it) and the deepest NREM stage.
    const std::pair<const char*, const char*> trials[] = {{"60", "2"}, {"90", "2"}, {"0", "W"}, {"30", "1"}};
    // Nap 2 adds 30 s of stage 2 after its start, 30 s of stage 1 and 30 s of REM to 90 s. REM
    // counts as sleep time but not for the deepest stage, and a nap without sleep answers W.
    for (size_t i = 0; i < std::size(trials); ++i) {
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_Nap", "20261216_PSGNap_SleepTime_" + n),
                  trials[i].first)
            << n;
        EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_Nap", "20261216_PSGNap_DeepestStage_" + n),
                  trials[i].second)
            << n;
    }
    // The text states the same 15 minutes that decide SOREMP, so the limit and this description
    // have to change together.
    EXPECT_EQ(AnswerAttribute(generator.XML(), "Descriptions", "SOREMP"),
              "Sleep-Onset REM Period. REM sleep within 15 minutes of a nap's sleep onset");

    TCustomEDFplusAnalysisModule& asModule = naps;
    EXPECT_EQ(VarToStr(asModule.DBGetValue("SOREMP")), "Y");
    EXPECT_EQ(VarToFloat(asModule.DBGetValue("REMLatency")), 420);
    EXPECT_EQ(VarToFloat(asModule.DBGetValue("Latency2")), 480); // record 0 without a cursor
    // The list has no stage 3. The data set gives the integer -1 here, while the missing Latency1
    // above is NaN in the nap record; std::get throws if the variant holds another type, so the
    // type is checked as well.
    EXPECT_EQ(std::get<int64_t>(asModule.DBGetValue("Latency3")), -1);
    EXPECT_EQ(VarToStr(asModule.DBGetValue("PatientReportsSleep")), "Y");
    EXPECT_EQ(VarToFloat(asModule.DBGetValue("NapDuration")), 1200);
}

TEST(NapModuleTest, NoNapsAndRefusedScorings) {
    TTempDir dir;
    // The first list has a stage but no nap marks. The second has a complete pair of marks, but
    // its stages last 40 s, and with such a scoring even the marked nap is not listed.
    for (const auto& annotations : std::vector<std::vector<TFixtureAnnotation>>{{{0, 30, "Sleep stage W"}},
                                                                                {{0, 0, "Nap starts"},
                                                                                 {0, 40, "Sleep stage W"},
                                                                                 {40, 40, "Sleep stage 2"},
                                                                                 {600, 0, "Nap ends"}}}) {
        // The generator gets only a raw pointer. The recording is declared before it and so
        // outlives it, and both are gone before the next pass writes the same file name again.
        auto file = test::MakeRecording(dir.File("nonap.edf"), annotations, 30);
        TEDFplusSleepAnalysisXMLReportGenerator generator;
        auto& naps = AddModule<TNapAnalysisModule>(generator);
        generator.SetEDFplusFile(file.get());
        // The return value is left unchecked: whatever it is, there must be no naps, the results
        // must still be produced and the three means must be written as NAN.
        generator.Analyse(0, 900);
        EXPECT_EQ(naps.Count(), 0);
        ASSERT_TRUE(generator.GetAnalysisResults());
        for (const char* id : {"20090403_PSGNap_AvgSleepOnset", "20090403_PSGNap_AvgMSLTSleepOnset",
                               "20170801_PSGNap_AvgMWTSleepOnset"})
            EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_Nap", id), "NAN") << id;
    }
}

// A nap no stage annotation covers is not a nap without sleep: it has no latency and stays out of the means.
TEST(NapModuleTest, AnUnscoredNapHasNoLatency) {
    TTempDir dir;
    auto file = test::MakeRecording(dir.File("unscored.edf"),
                                    {{0, 0, "Nap starts"},
                                     {0, 300, "Sleep stage W"},
                                     {300, 900, "Sleep stage 2"},
                                     {1200, 0, "Nap ends"},
                                     {1800, 0, "Nap starts"},     // only touched at its
                                     {1770, 30, "Sleep stage W"}, // start
                                     {3000, 0, "Nap ends"}},
                                    120);
    TEDFplusSleepAnalysisXMLReportGenerator generator;
    auto& naps = AddModule<TNapAnalysisModule>(generator);
    generator.SetEDFplusFile(file.get());
    ASSERT_TRUE(generator.Analyse(0, 3600));
    ASSERT_EQ(naps.Count(), 2);
    EXPECT_TRUE(naps.Naps(0).Scored);
    // The wake annotation ends at 1800 s, exactly where the nap starts, so they share no time. Nap
    // 3 of NapTest is the other case: wake is scored throughout, so it enters the MSLT and MWT
    // means.
    EXPECT_FALSE(naps.Naps(1).Scored);
    ExpectNaN(naps.Naps(1).TSleepOnset, "TSleepOnset");
    EXPECT_EQ(naps.CntUnscored(), 1);
    // Counted like a nap without sleep, the unscored one would raise the MSLT mean to 750 s and
    // the MWT mean to 1350 s. Only nap 1, with sleep at 300 s, is left to average.
    EXPECT_EQ(naps.AvgMSLTSleepOnset(), 300); // not (300 + 1200) / 2
    EXPECT_EQ(naps.AvgMWTSleepOnset(), 300);
    ASSERT_TRUE(generator.GetAnalysisResults());
    EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_Nap", "20270104_PSGNap_Count_Unscored"), "1");
    TCustomEDFplusAnalysisModule& asModule = naps;
    EXPECT_EQ(VarToStr(asModule.DBGetValue("Scored")), "Y");
}

TEST(NapModuleTest, NapInfo) {
    TNapInfo nap;
    const std::vector<std::pair<char, char>> reports = {
        {'y', 'Y'}, {'n', 'N'}, {'-', '-'}, {'x', ' '}, {'Y', 'Y'}};
    // The setter turns y and n into capitals, keeps the dash and stores a space for the unknown
    // letter x, which stays distinct from the dash of a nap without a report.
    for (const auto& [given, kept] : reports) {
        nap.SetPatientReportsDream(given);
        EXPECT_EQ(nap.PatientReportsDream(), kept) << given;
    }
    TNapInfo other;
    // Equals has to treat two NaN starts as the same, which a plain == would not do.
    other.TStart = nap.TStart = NAN;
    EXPECT_TRUE(nap.Equals(other));
    other.Duration = 1;
    EXPECT_FALSE(nap.Equals(other));
}

// ---------------------------------------------------------------------------------------------------------
// Desaturations

// Epochs of 30 s from 0 s: W W 2 2 M ? R W 2 2.
std::vector<TFixtureAnnotation> StagedNight() {
    std::vector<TFixtureAnnotation> stages;
    const char* texts[] = {"Sleep stage W", "Sleep stage W", "Sleep stage 2", "Sleep stage 2",
                           "Movement time", "Sleep stage ?", "Sleep stage R", "Sleep stage W",
                           "Sleep stage 2", "Sleep stage 2"};
    for (int i = 0; i < 10; ++i)
        stages.push_back({i * 30.0L, 30, texts[i]});
    return stages;
}

TEST(DesaturationModuleTest, CountsStatisticsAndIndices) {
    TTempDir dir;
    std::vector<TFixtureAnnotation> annotations = StagedNight();
    // An event counts only if it lies wholly inside the period of 5 to 300 s, so the first and the
    // last drop out. The other four last 10, 20, 10 and 10 s: 50 s in all, 12.5 s on average.
    annotations.insert(annotations.end(), {{0, 10, "Desaturation"},     // crosses the period start
                                           {10, 10, "Desaturation"},    // wake, before sleep onset
                                           {65, 20, "Desaturation"},    // stage 2
                                           {125, 10, "Desaturation"},   // movement time: during sleep
                                           {155, 10, "Desaturation"},   // unscored: not during sleep
                                           {290, 20, "Desaturation"}}); // crosses the period end
    auto file = test::MakeRecording(dir.File("desat.edf"), annotations, 12);
    TEDFplusSleepAnalysisXMLReportGenerator generator;
    auto& hypnogram = AddModule<THypnogramModule>(generator);
    auto& desat = AddModule<TSleepDesaturationsModule>(generator);
    generator.SetEDFplusFile(file.get());
    ASSERT_TRUE(generator.Analyse(5, 300));
    // Sleep is the two stage 2 epochs from 60 s, the REM epoch and the last two stage 2 epochs,
    // 150 s without movement time or the unscored epoch. The sleep period runs from 60 s to 300 s
    // and includes what lies between, hence 240 s.
    ASSERT_EQ(hypnogram.TST(), 150);
    ASSERT_EQ(hypnogram.TSP(), 240);

    EXPECT_EQ(desat.NrDesaturationEvents(), 4);
    // The events at 65, 125 and 155 s lie in the sleep period; the unscored one at 155 s is then
    // left out of the count during sleep.
    EXPECT_EQ(desat.NrDesaturationEventsTSP(), 3);
    EXPECT_EQ(desat.NrDesaturationEventsTST(), 2);
    EXPECT_EQ(desat.Ttotal(), 50);
    EXPECT_EQ(desat.Tmin(), 10);
    EXPECT_EQ(desat.Tmax(), 20);
    EXPECT_EQ(desat.Tmean(), 12.5L);
    // Indices are events per hour: 4 over the 295 s analysed, 3 * 3600 / 240 = 45 for the sleep
    // period and 2 * 3600 / 150 = 48 for sleep. The comparison is exact, so the expected quotients
    // have to be computed in long double too.
    EXPECT_EQ(desat.DIreport(), 4 * 3600 / 295.0L);
    EXPECT_EQ(desat.DItsp(), 45);
    EXPECT_EQ(desat.DItst(), 48);
    EXPECT_EQ(desat.DIscore(), 4 * 3600 / 145.0L);

    ASSERT_TRUE(generator.GetAnalysisResults());
    TXMLDoc& xml = generator.XML();
    const std::vector<std::pair<const char*, const char*>> written = {
        {"20140214_PSGResp_DesatCount", "4"},
        {"20140214_PSGResp_DesatTotalDuration", "50"},
        {"20140214_PSGResp_DesatMinDuration", "10"},
        {"20140214_PSGResp_DesatMaxDuration", "20"},
        {"20140214_PSGResp_DesatMeanDuration", "12.5"},
        {"20140214_PSGResp_DItsp", "45"},
        {"20140214_PSGResp_DItst", "48"},
        {"20261216_PSGResp_DesatCount_tst", "2"},
        {"20261216_PSGResp_ODIMonitoring", "NAN"}}; // no apnea module: no monitoring time
    for (const auto& [id, value] : written)
        EXPECT_EQ(AnswerAttribute(xml, "PSG_Respiratory", id), value) << id;
    EXPECT_EQ(AnswerAttribute(xml, "PSG_Respiratory", "20140214_PSGResp_DesatCount", "Type"), "integer");
    // The nine answers above plus DIreport and DIscore. Adding an answer to this category means
    // raising the number.
    EXPECT_EQ(xml.GetNodes("//category[@Name='PSG_Respiratory']/answer").size(), 11u);
}

TEST(DesaturationModuleTest, OneEventNoHypnogramAndNone) {
    TTempDir dir;
    auto one = test::MakeRecording(dir.File("one.edf"), {{100, 12, "Desaturation"}}, 12);
    TEDFplusSleepAnalysisXMLReportGenerator generator;
    // The module has to work alone: events and the index over the whole period (1 * 3600 / 360 =
    // 10) remain, while the indices that need sleep times are NAN and the count during sleep is 0.
    auto& desat = AddModule<TSleepDesaturationsModule>(generator); // no hypnogram module at all
    generator.SetEDFplusFile(one.get());
    ASSERT_TRUE(generator.Analyse(0, 360));
    EXPECT_EQ(desat.NrDesaturationEvents(), 1);
    EXPECT_EQ(desat.Tmin(), 12);
    EXPECT_EQ(desat.Tmax(), 12);
    EXPECT_EQ(desat.NrDesaturationEventsTST(), 0);
    ASSERT_TRUE(generator.GetAnalysisResults());
    for (const char* id : {"20140214_PSGResp_DIscore", "20140214_PSGResp_DItsp", "20140214_PSGResp_DItst"})
        EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_Respiratory", id), "NAN") << id;
    EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_Respiratory", "20140214_PSGResp_DIreport"), "10");

    // The same generator now gets a file without desaturations, so nothing of the first run may
    // linger. The count is 0, but the index and the mean duration are NaN, not 0.
    auto none = test::MakeRecording(dir.File("none.edf"), {{0, 30, "Sleep stage 2"}}, 12);
    generator.SetEDFplusFile(none.get());
    ASSERT_TRUE(generator.Analyse(0, 360));
    EXPECT_EQ(desat.NrDesaturationEvents(), 0);
    ExpectNaN(desat.DIreport(), "DIreport");
    ExpectNaN(desat.Tmean(), "Tmean");
}

// ---------------------------------------------------------------------------------------------------------
// EEG arousals

TEST(EEGArousalModuleTest, ClassesAndIndices) {
    TTempDir dir;
    // Grouped by the cause of the arousal and not sorted by start. The pair at 296 and 396 s
    // brackets the limit for a movement after an arousal: a gap of 0.5 s still links them, 0.6 s
    // does not. The movement at 606 s carries an EDF+ channel suffix after @@ and must be
    // recognised all the same.
    const std::vector<TFixtureAnnotation> annotations = {
        {0, 600, "Sleep stage 2"},
        {600, 120, "Sleep stage W"},
        {100, 20, "Obstructive apnea"},
        {125, 2, "EEG arousal"}, // 5 s after the apnea's end: AH
        {200, 20, "Obstructive hypopnea"},
        {225, 2, "EEG arousal"}, // hypopneas of a kind give no window
        {300, 2, "Limb movement"},
        {296, 3.5L, "EEG arousal"}, // ends 0.5 s before the movement: LM
        {400, 2, "Limb movement"},
        {396, 3.4L, "EEG arousal"},         // ends 0.6 s before: isolated
        {500, 3, "Limb movement +Arousal"}, // an arousal with its own movement: LM
        {600, 10, "Mixed apnea"},
        {606, 1, "Limb movement@@Leg R"},
        {607, 2, "EEG arousal"},   // AHLM, awake
        {715, 10, "EEG arousal"}}; // crosses the period end
    auto file = test::MakeRecording(dir.File("arousals.edf"), annotations, 30);
    TEDFplusSleepAnalysisXMLReportGenerator generator;
    AddModule<THypnogramModule>(generator);
    auto& arousals = AddModule<TEEGArousalsModule>(generator);
    generator.SetEDFplusFile(file.get());
    ASSERT_TRUE(generator.Analyse(0, 720));

    // The four classes do not overlap and add up to the total: 2 + 1 + 1 + 2 = 6. An arousal
    // linked to both an apnea and a movement counts only as AHLM, and the one ending at 725 s,
    // past the period, is in no class.
    EXPECT_EQ(arousals.CntEEGArousals(), 6);
    EXPECT_EQ(arousals.CntEEGArousalsLM(), 2);
    EXPECT_EQ(arousals.CntEEGArousalsAH(), 1);
    EXPECT_EQ(arousals.CntEEGArousalsAHLM(), 1);
    EXPECT_EQ(arousals.CntEEGArousalsIsolated(), 2);
    EXPECT_EQ(arousals.ArItst(), 36); // 6 arousals in 10 minutes of sleep
    ASSERT_TRUE(generator.GetAnalysisResults());
    TXMLDoc& xml = generator.XML();
    const std::vector<std::pair<const char*, const char*>> written = {
        {"20140214_PSG_EEGArousals_Count", "6"},       {"20150925_PSG_EEGArousalsLM_Count", "2"},
        {"20150925_PSG_EEGArousalsAH_Count", "1"},     {"20150925_PSG_EEGArousalsAHLM_Count", "1"},
        {"20150925_PSG_EEGArousalsIsol_Count", "2"},   {"20140214_PSG_EEGArousals_ArItst", "36"},
        {"20150925_PSG_EEGArousals_LM_ArItst", "12"},  {"20150925_PSG_EEGArousals_AH_ArItst", "6"},
        {"20150925_PSG_EEGArousals_AHLM_ArItst", "6"}, {"20150925_PSG_EEGArousals_Isol_ArItst", "12"}};
    // An index is its count times 3600 over the 600 s of sleep, so 2 gives 12 and 1 gives 6; the
    // four class indices add up to the 36 of the total.
    for (const auto& [id, value] : written)
        EXPECT_EQ(AnswerAttribute(xml, "PSG_EEGArousals", id), value) << id;

    auto quiet = test::MakeRecording(dir.File("quiet.edf"), {{0, 600, "Sleep stage 2"}}, 30);
    generator.SetEDFplusFile(quiet.get());
    ASSERT_TRUE(generator.Analyse(0, 720));
    ASSERT_TRUE(generator.GetAnalysisResults());
    // Without arousals the count is a true 0, yet the index is NAN although there are 600 s of
    // sleep to divide by.
    EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_EEGArousals", "20140214_PSG_EEGArousals_Count"), "0");
    EXPECT_EQ(AnswerAttribute(generator.XML(), "PSG_EEGArousals", "20150925_PSG_EEGArousals_Isol_ArItst"),
              "NAN");
}

} // namespace
} // namespace hypnova
