#include <gtest/gtest.h>

#include <cmath>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/sleep/EDFplusApneasAnalysis.h"
#include "analysis/sleep/EDFplusDesaturationAnalysis.h"
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "analysis/sleep/SignalAnalysisBase.h"
#include "common/Format.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::AnswerAttribute;
using test::TFixtureAnnotation;
using test::TTempDir;

// 40 epochs of 30 s: W W, 28 × stage 2 (60-900 s), M, ?, 4 × R (960-1080 s), 4 × W.
// Supine from 0 to 600 s, left from 600 to 1200 s.
std::vector<TFixtureAnnotation> Night() {
    return {
        {0, 60, "Sleep stage W"},
        {60, 840, "Sleep stage 2"},
        {900, 30, "Movement time"},
        {930, 30, "Sleep stage ?"},
        {960, 120, "Sleep stage R"},
        {1080, 120, "Sleep stage W"},
        {0, 1200, "Unknown"},
        {0, 600, "Supine"},
        {600, 600, "Left"},
        {10, 10, "Apnea"}, // starts and ends awake: not counted
        {50, 20, "Apnea"}, // starts awake, ends asleep: report period only
        {100, 20, "Obstructive apnea"},
        {200, 20, "Hypopnea"},
        {220, 15, "Desaturation"}, // 20 s after the onset: desaturated
        {300, 10, "Hypopnea"},
        {319.9L, 15, "Desaturation"},
        {315, 3, "EEG arousal"}, // arousal only
        {400, 10, "Obstructive hypopnea"},
        {455, 10, "Desaturation"},
        {405, 2, "Limb movement +Arousal"}, // both
        {500, 60, "CS breathing"},
        {590, 20, "Obstructive apnea"}, // over the supine/left change: the first interval's position
        {700, 15, "Central apnea"},
        {800, 30, "Periodic breathing"},
        {905, 10, "Mixed apnea"},      // movement time: during sleep
        {935, 10, "Central hypopnea"}, // unscored: not during sleep
        {970, 10, "RERA"},
        {1100, 30, "Hypoventilation"},   // awake
        {1190, 20, "Obstructive apnea"}, // crosses the period end
    };
}

struct TRun {
    std::unique_ptr<TEDFplusFile> File;
    TEDFplusSleepAnalysisXMLReportGenerator Generator;
    THypnogramModule* Hypnogram = nullptr;
    TSleepApneasModule* Apneas = nullptr;
    TSleepDesaturationsModule* Desaturations = nullptr; // after the apneas, as the report runs them
};

std::unique_ptr<TRun> Analyse(TTempDir& ADir, const std::vector<TFixtureAnnotation>& AAnnotations,
                              bool AWithHypnogram = true, long double AEnd = 1200) {
    auto run = std::make_unique<TRun>();
    run->File = test::MakeRecording(ADir.File("resp.edf"), AAnnotations, 40);
    if (AWithHypnogram) {
        auto hypnogram = std::make_unique<THypnogramModule>(nullptr);
        run->Hypnogram = hypnogram.get();
        run->Generator.ModuleList().Add(std::move(hypnogram));
    }
    auto apneas = std::make_unique<TSleepApneasModule>(nullptr);
    run->Apneas = apneas.get();
    run->Generator.ModuleList().Add(std::move(apneas));
    auto desaturations = std::make_unique<TSleepDesaturationsModule>(nullptr);
    run->Desaturations = desaturations.get();
    run->Generator.ModuleList().Add(std::move(desaturations));
    run->Generator.SetEDFplusFile(run->File.get());
    EXPECT_TRUE(run->Generator.Analyse(0, AEnd));
    EXPECT_TRUE(run->Generator.GetAnalysisResults());
    return run;
}

std::string Answer(TRun& ARun, const std::string& AId) {
    return AnswerAttribute(ARun.Generator.XML(), "PSG_Respiratory", AId);
}

std::string FloatText(long double AValue) {
    return FloatToStrF(AValue, TFloatFormat::ffGeneral, 18, 18);
}

TEST(ApneasModuleTest, CountsIndicesPositionsAndAssociations) {
    TTempDir dir;
    auto run = Analyse(dir, Night());
    ASSERT_EQ(run->Hypnogram->TST(), 960);
    ASSERT_EQ(run->Hypnogram->TSP(), 1020);
    const TSleepApneasModule& m = *run->Apneas;

    EXPECT_EQ(m.RespEventAllPos(), (TRespRowTotals{2, 1, 1, 1, 1, 1, 2, 1, 5, 4, 9, 10}));
    EXPECT_EQ(m.RespEventAllPosTSP(), (TRespRowTotals{2, 1, 1, 0, 1, 1, 2, 1, 4, 4, 8, 9}));
    EXPECT_EQ(m.RespEventAllPosTST(), (TRespRowTotals{2, 1, 1, 0, 1, 0, 2, 1, 4, 3, 7, 8}));
    EXPECT_EQ(m.RespEventCount()[kRowApneasHypopneas], (std::array<int32_t, 7>{6, 0, 0, 3, 0, 0, 3}));
    EXPECT_EQ(m.OtherRespEventCount(), (std::array<int32_t, 3>{1, 0, 1}));
    EXPECT_EQ(m.BodyPosTime(), (TPosValues{600, 0, 0, 600, 0, 0, 600}));
    EXPECT_EQ(m.BodyPosTimeTST(), (TPosValues{540, 0, 0, 420, 0, 0, 420}));

    const std::vector<std::pair<const char*, std::string>> expected = {
        {"20140214_PSGResp_Count", "10"},
        {"20140214_PSGResp_Count_ApneaHypopnea", "9"},
        {"20151201_PSGResp_Count_ApneaHypopnea_tst", "7"},
        {"20150925_PSGResp_Count_HypDesat", "1"},
        {"20150925_PSGResp_Count_HypAr", "1"},
        {"20150925_PSGResp_Count_HypArDesat", "1"},
        {"20150925_PSGResp_Count_HypArDesat_tst", "1"},
        {"20140214_PSGResp_Count_CSBreathing", "1"},
        {"20140214_PSGResp_Count_Hypoventilation", "0"},
        {"20140214_PSGResp_Percentage_Obstructive", "20"},
        {"20140214_PSGResp_Percentage_Apnea", "10"},
        {"20140214_PSGResp_TotalDuration", "145"},
        {"20140214_PSGResp_MinDuration", "10"},
        {"20140214_PSGResp_MeanDuration", "14.5"},
        {"20140214_PSGResp_Apnea_MeanDuration", "17"},
        {"20140214_PSGResp_Hypopnea_MeanDuration", "12.5"},
        {"20140214_PSGResp_ApneaHypopnea_MeanDuration", "15"},
        {"20140214_PSGResp_RERA_MaxDuration", "10"},
        {"20140214_PSGResp_AHIreport", "27"},
        {"20140214_PSGResp_RDIreport", "30"},
        {"20140214_PSGResp_AIreport", "15"},
        {"20151201_PSGResp_OAIreport", "6"},
        {"20140214_PSGResp_AHItst", "26.25"},
        {"20140214_PSGResp_HItst", "11.25"},
        {"20140214_PSGResp_AHItsp", FloatText(8 * 3600 / 1020.0L)},
        {"20140214_PSGResp_AHIscore", FloatText(9 * 3600 / 920.0L)},
        {"20171201_PSGResp_RCent_Apnea_report", "0.2"},
        {"20171201_PSGResp_RCent_Hypopnea_report", "0.25"},
        {"20171201_PSGResp_RCent_Hypopnea_tst", "0"},
        {"20171201_PSGResp_RCent_ApHyp_tst", FloatText(1 / 7.0L)},
        {"20151201_PSGResp_AHI_Supine", "36"},
        {"20151201_PSGResp_AHI_NonSupine", "18"},
        {"20151201_PSGResp_AHI_Left", "18"},
        {"20151201_PSGResp_AHI_Prone", "NAN"},
        {"20151201_PSGResp_AHI_SupineNS_Ratio", "2"},
        {"20151201_PSGResp_AHI_Supine_tst", FloatText(5 * 3600 / 540.0L)},
        {"20151201_PSGResp_AHI_NonSupine_tst", FloatText(2 * 3600 / 420.0L)},
        {"20151201_PSGPos_PercentSupine", "50"},
        {"20151201_PSGPos_PercentOther", "0"},
        {"20151201_PSGPos_PercentSupine_tst", "56.25"},
        {"20151201_PSGPos_PercentLeft_tst", "43.75"},
        {"20151201_PSGResp_Count_OAsup", "2"},
        {"20151201_PSGResp_Count_CAnosup", "1"},
        {"20171201_PSGResp_Count_Hallsup_tst", "3"},
        {"20151201_PSGResp_OAIsup", "12"},
        {"20151201_PSGResp_ALLnosup", "24"},
        // Obstructive: 2 obstructive, 1 mixed apnea, 1 obstructive hypopnea in the period, the same in
        // sleep; central: a central apnea and a central hypopnea, the latter in an unscored epoch.
        {"20261216_PSGResp_OAHIreport", "12"},
        {"20261216_PSGResp_OAHItst", "15"},
        {"20261216_PSGResp_CAHIreport", "6"},
        {"20261216_PSGResp_CAHItst", "3.75"},
        {"20261216_PSGPos_Scored", "Y"},
    };
    for (const auto& [id, value] : expected)
        EXPECT_EQ(Answer(*run, id), value) << id;

    // Every answer of the module, in the order stored files have them.
    TXMLDoc& xml = run->Generator.XML();
    const TXMLNodeList answers = xml.GetNodes("/answers/category[@Name='PSG_Respiratory']/answer");
    // the catalogue's 203, then our 18 by sleep state and 9 more; then the desaturation module's 11
    ASSERT_EQ(answers.size(), 241u);
    const std::vector<std::pair<size_t, const char*>> order = {
        {0, "20140214_PSGResp_Count"},
        {32, "20140214_PSGResp_Count_PeriodicBreathing"},
        {33, "20140214_PSGResp_Percentage_Obstructive"},
        {43, "20140214_PSGResp_TotalDuration"},
        {63, "20140214_PSGResp_AItsp"},
        {97, "20151201_PSGResp_AHI_Left_tst"},
        {114, "20151201_PSGResp_AHI_SupineNS_Ratio"},
        {115, "20151201_PSGResp_Count_OAsup_tst"},
        {121, "20171201_PSGResp_Count_Hallsup_tst"},
        {150, "20171201_PSGResp_OHIsup"},
        {151, "20171201_PSGResp_CHIsup"},
        {152, "20151201_PSGResp_MAIsup"},
        {202, "20151201_PSGResp_ALLnosup"},
        {203, "20261216_PSGResp_Count_ApneaHypopnea_REM"}};
    for (const auto& [index, id] : order)
        EXPECT_EQ(xml.GetAttributeValue(answers[index], "Id"), id) << index;
    EXPECT_EQ(xml.GetAttributeValue(answers[0], "Type"), "integer");
    EXPECT_EQ(xml.GetAttributeValue(answers[202], "Type"), "float");

    // A period that begins after the recording start: the sleep period still begins at the first stage 2
    // epoch (60 s), so the apnea at 50 s stays outside it.
    ASSERT_TRUE(run->Generator.Analyse(30, 1200));
    ASSERT_EQ(run->Hypnogram->FirstEpochStart(), 30);
    EXPECT_EQ(m.RespEventAllPosTSP()[3], 0);
    EXPECT_EQ(m.RespEventAllPosTSP()[kRowAllEvents], 9);

    // A second calculation gives the same figures.
    ASSERT_TRUE(run->Generator.Analyse(0, 1200));
    EXPECT_EQ(m.RespEventAllPos()[kRowAllEvents], 10);
    EXPECT_EQ(m.CntHypopneaDesat(), 1);
}

// Each event by the stage of its onset's epoch: N2 (840 s, 540 s of it supine) holds two obstructive
// apneas, three hypopneas and, on the left, one central apnea; REM (120 s, all on the left) a RERA; the
// mixed apnea in movement time and the events of wake and unscored epochs are in neither state.
TEST(ApneasModuleTest, IndicesBySleepState) {
    TTempDir dir;
    auto run = Analyse(dir, Night());
    const auto& nrem = run->Apneas->ByState(TSleepApneasModule::ssNREM);
    const auto& rem = run->Apneas->ByState(TSleepApneasModule::ssREM);
    EXPECT_EQ(nrem.Counts[kRowApneasHypopneas], 6);
    EXPECT_EQ(nrem.Time, 840);
    EXPECT_NEAR(static_cast<double>(nrem.AHI), 6 * 3600.0 / 840, 1e-12);
    EXPECT_NEAR(static_cast<double>(nrem.RDI), 6 * 3600.0 / 840, 1e-12);
    EXPECT_NEAR(static_cast<double>(nrem.OAI), 2 * 3600.0 / 840, 1e-12);
    EXPECT_NEAR(static_cast<double>(nrem.CAI), 1 * 3600.0 / 840, 1e-12);
    EXPECT_NEAR(static_cast<double>(nrem.HI), 3 * 3600.0 / 840, 1e-12);
    EXPECT_EQ(nrem.TimeSupine, 540);
    EXPECT_NEAR(static_cast<double>(nrem.AHISupine), 5 * 3600.0 / 540, 1e-12);
    EXPECT_NEAR(static_cast<double>(nrem.AHINonSupine), 1 * 3600.0 / 300, 1e-12);

    EXPECT_EQ(rem.Time, 120);
    EXPECT_EQ(rem.AHI, 0);
    EXPECT_NEAR(static_cast<double>(rem.RDI), 30, 1e-12);
    EXPECT_TRUE(std::isnan(rem.AHISupine)) << "no supine REM sleep";
    EXPECT_EQ(rem.AHINonSupine, 0);
    EXPECT_EQ(Answer(*run, "20261216_PSGResp_AHI_REM"), "0");
    EXPECT_EQ(Answer(*run, "20261216_PSGResp_RDI_REM"), "30");
    EXPECT_EQ(Answer(*run, "20261216_PSGResp_AHINonSupine_NREM"), "12");
    EXPECT_EQ(Answer(*run, "20261216_PSGResp_AHISupine_REM"), "NAN");
    EXPECT_EQ(Answer(*run, "20261216_PSGResp_Count_ApneaHypopnea_NREM"), "6");
    EXPECT_EQ(AnswerAttribute(run->Generator.XML(), "Descriptions", "AHI REM/NREM")
                  .rfind("Apneas and hypopneas per hour of REM", 0),
              0u);

    // Without a hypnogram there is no state.
    auto unstaged = Analyse(dir, Night(), false);
    EXPECT_EQ(Answer(*unstaged, "20261216_PSGResp_AHI_NREM"), "NAN");
    EXPECT_EQ(Answer(*unstaged, "20261216_PSGResp_Count_ApneaHypopnea_NREM"), "0");
}

TEST(ApneasModuleTest, NothingToCount) {
    TTempDir dir;
    {
        // No respiratory annotation at all.
        auto run = Analyse(dir, {{0, 600, "Sleep stage 2"}, {600, 300, "Sleep stage R"}});
        for (const char* id :
             {"20140214_PSGResp_AHIreport", "20140214_PSGResp_MeanDuration", "20151201_PSGPos_PercentSupine",
              "20140214_PSGResp_AHItst", "20261216_PSGResp_AHI_REM"})
            EXPECT_EQ(Answer(*run, id), "NAN") << id;
        EXPECT_EQ(Answer(*run, "20140214_PSGResp_Count"), "0");
        // The time in each state is the hypnogram's, events or none.
        EXPECT_EQ(Answer(*run, "20261216_PSGResp_Time_NREM"), "600");
        EXPECT_EQ(Answer(*run, "20261216_PSGResp_Time_REM"), "300");
        EXPECT_EQ(Answer(*run, "20261216_PSGPos_Scored"), "N");
        EXPECT_EQ(Answer(*run, "20261216_PSGResp_OAHItst"), "NAN");
        EXPECT_EQ(AnswerAttribute(run->Generator.XML(), "PSG_Respiratory", "20140214_PSGResp_Percentage_RERA",
                                  "Type"),
                  "integer");
    }
    {
        // Annotations, none counted: the report indices are 0.
        auto run =
            Analyse(dir, {{0, 1200, "Sleep stage W"}, {10, 10, "Obstructive apnea"}, {590, 20, "Hypopnea"}});
        EXPECT_EQ(Answer(*run, "20140214_PSGResp_AHIreport"), "0");
        EXPECT_EQ(Answer(*run, "20140214_PSGResp_AHItst"), "NAN");      // no sleep
        EXPECT_EQ(Answer(*run, "20151201_PSGPos_PercentOther"), "100"); // no position: all unknown
        EXPECT_EQ(Answer(*run, "20151201_PSGResp_AHI_Supine"), "NAN");
    }
}

// A home test: the monitoring time is the period less the artifact spans (merged, clipped to the period);
// an event that starts in one is not counted, one that starts on its end is; desaturations likewise.
TEST(ApneasModuleTest, HomeTestMonitoringTime) {
    TTempDir dir;
    auto run = Analyse(dir,
                       {{100, 20, "Obstructive apnea"},
                        {300, 10, "Hypopnea"},
                        {600, 100, "SpO2 artifact"},
                        {650, 100, "SpO2 artifact"},
                        {600, 15, "Central apnea"},
                        {750, 10, "Hypopnea"},
                        {900, 10, "Hypopnea"},
                        {1150, 100, "ECG Artifact"},
                        {120, 10, "Desaturation"},
                        {749.9999999L, 10, "Desaturation"}, // a tick before the merged span's end
                        {750, 10, "Desaturation"},
                        {1160, 10, "Desaturation"}},
                       false);
    const TSleepApneasModule& m = *run->Apneas;
    EXPECT_EQ(m.MonitoringTime(), 1200 - 150 - 50);
    EXPECT_EQ(Answer(*run, "20261216_PSGResp_MonitoringTime"), "1000");
    EXPECT_EQ(Answer(*run, "20261216_PSGResp_REI"), "14.4"); // 4 events in 1000 s
    EXPECT_EQ(Answer(*run, "20261216_PSGResp_AIMonitoring"), "3.6");
    EXPECT_EQ(Answer(*run, "20261216_PSGResp_HIMonitoring"), "10.8");
    EXPECT_EQ(Answer(*run, "20261216_PSGResp_ODIMonitoring"), "7.2"); // 2 of the 4 in 1000 s
    // Without exclusions, the whole period and every event.
    run->Apneas->SetMonitoringExclusions("");
    ASSERT_TRUE(run->Generator.Analyse(0, 1200));
    EXPECT_EQ(m.MonitoringTime(), 1200);
    EXPECT_EQ(m.REI(), 15);
    EXPECT_EQ(run->Desaturations->ODIMonitoring(), 12);
}

TEST(ApneasModuleTest, WithoutHypnogramTheReportPeriodFiguresRemain) {
    TTempDir dir;
    auto run = Analyse(dir, Night(), false);
    const TSleepApneasModule& m = *run->Apneas;
    // Without stages nothing is skipped as awake, and nothing counts as sleep.
    EXPECT_EQ(m.RespEventAllPos()[kRowAllEvents], 11);
    EXPECT_EQ(m.RespEventAllPosTST()[kRowAllEvents], 0);
    EXPECT_EQ(m.RespEventAllPosTSP()[kRowAllEvents], 0);
    EXPECT_EQ(Answer(*run, "20140214_PSGResp_AHIreport"), "30");
    EXPECT_EQ(Answer(*run, "20140214_PSGResp_AHItst"), "NAN");
    EXPECT_EQ(Answer(*run, "20140214_PSGResp_AHItsp"), "NAN");
    EXPECT_EQ(Answer(*run, "20151201_PSGPos_PercentSupine_tst"), "NAN");
}

TEST(ApneasModuleTest, WritingBeforeAnyCalculationFails) {
    TXMLDoc xml;
    TSleepApneasModule module(nullptr);
    module.SetXML(&xml);
    EXPECT_THROW(module.GetAnalysisResults(), EEDFplusAnalysisException);
}

TEST(SignalAnalysisEventTest, Forms) {
    const TEDFSignalAnalysisDetectedEvent byKind(2, 10, 5, 2000);
    EXPECT_EQ(byKind.Annotation(), "");
    EXPECT_EQ(byKind.AnnotationType(), 2000);
    EXPECT_EQ(byKind.Tend(), 15);
    const TEDFSignalAnalysisDetectedEvent byText(1, 10, 5, std::string("Supine"));
    EXPECT_EQ(byText.AnnotationType(), -1);
    EXPECT_EQ(byText.TemporalEnd(), 15);
    EXPECT_EQ(byText.SignalIdx(), 1);
}

} // namespace
} // namespace hypnova
