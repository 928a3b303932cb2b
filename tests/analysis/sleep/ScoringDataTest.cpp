#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/XMLAnalysisResults.h"
#include "analysis/sleep/HypnovaAnalysis.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::AnswerAttribute;
using test::TFixtureAnnotation;
using test::TTempDir;

// A night of 3600 s analysed from lights off (600 s) to lights on (3000 s), with one annotation of every
// way an annotation can be left out, and the checks a scoring can fail.
std::vector<TFixtureAnnotation> Night() {
    return {
        {0, 0, "Recording starts"}, // a marker: no figure
        {600, 0, "Lights off"},     // they set the period
        {3000, 0, "Lights on"},
        {0, 600, "Sleep stage W"},              // before lights off: drawn, not counted
        {600, 900, "Sleep stage 2"},            // 600-1500
        {1500, 300, "Sleep stage R"},           // 1500-1800, its first epoch scored again below
        {1500, 30, "Sleep stage 2"},            // a conflict: the later annotation counts
        {1800, 30, "Sleep stage W"},            // wholly scored again by the next: left out
        {1800, 30, "Sleep stage N1"},           // then a gap of two epochs, 1830-1890
        {1890, 510, "Sleep stage 2"},           // to 2400: the stages end 600 s before lights on
        {1000, 12, "Central Apnea"},            // letter case
        {1020, 12, "Central Apnea"},            //
        {1100, 5, "Artefact"},                  // no text of ours
        {1200, 2, "Limb movement"},             // no leg: taken as one leg's
        {1300, 2, "Limb movement@@EMG LAT"},    // counted
        {1400, 2, "Limb movement@@Leg"},        // a leg label that is not a standard one
        {1410, 0.3L, "Limb movement@@EMG RAT"}, // too short for a limb movement (by rule)
        {300, 10, "Obstructive apnea"},         // before lights off
        {3200, 10, "Hypopnea"},                 // after lights on
        {595, 10, "Obstructive apnea"},         // across lights off
        {2000, 20, "Obstructive apnea"},        // counted
        {2700, 15, "Hypopnea"},                 // counted, outside the scored stages
        {1000, 15, "Desaturation"},             // counted
        {2000, 3, "Snoring"},                   // drawn, no figure
        {2500, 0, "Patient-reports Sleep"},     // outside a nap: no figure counts it
    };
}

struct TNightRun {
    explicit TNightRun(const TTempDir& ADir) : Settings(ADir) {}
    test::TProgramSettingsScope Settings; // the analyses read their folders from the settings
    std::unique_ptr<TEDFplusFile> File;
    TEDFFilesList Files;
    THypnovaAnalysis Analysis;
};

// Analyses the opened file as a report run does by default; ASetUp changes the analyses first.
std::unique_ptr<TNightRun> Analyse(TTempDir& ADir, std::unique_ptr<TEDFplusFile> AFile,
                                   const std::function<void(THypnovaAnalysis&)>& ASetUp = {}) {
    auto run = std::make_unique<TNightRun>(ADir);
    TEDFplusFile* file = AFile.get();
    EXPECT_GE(run->Files.Add(std::move(AFile), true, false), 0);
    run->Analysis.SetEDFFilesList(&run->Files);
    run->Analysis.SetEDFplusFile(file);
    if (ASetUp)
        ASetUp(run->Analysis);
    std::string error;
    EXPECT_TRUE(run->Analysis.AnalyseDefaultPeriod(error)) << error;
    EXPECT_TRUE(run->Analysis.XMLReport().GetAnalysisResults());
    return run;
}

// A recording of ARecords 30-s records with these annotations.
std::unique_ptr<TNightRun> Analyse(TTempDir& ADir, const std::vector<TFixtureAnnotation>& ANight,
                                   int32_t ARecords = 120,
                                   const std::function<void(THypnovaAnalysis&)>& ASetUp = {}) {
    return Analyse(ADir, test::MakeRecording(ADir.File("night.edf"), ANight, ARecords), ASetUp);
}

std::string Quality(TNightRun& ARun, const std::string& AName) {
    return AnswerAttribute(ARun.Analysis.XMLReport().XML(), "PSG_Quality", "20270104_Quality_" + AName);
}

bool HasLine(const TScoringDataModule& AModule, const std::string& AText) {
    return std::any_of(AModule.Lines().begin(), AModule.Lines().end(),
                       [&](const std::string& ALine) { return ALine.find(AText) != std::string::npos; });
}

TEST(ScoringDataTest, EveryAnnotationCountedOrLeftOutForOneReason) {
    TTempDir dir;
    auto run = Analyse(dir, Night());
    const TScoringDataModule& data = run->Analysis.ScoringDataInfo();
    const struct {
        TLeftOutReason Reason;
        int32_t Count;
        const char* Texts;
    } reasons[] = {
        {lrUnknownText, 1, "\"Artefact\" (1)"},
        {lrLetterCase, 2, "\"Central Apnea\" (2)"},
        {lrLegLabel, 1, "\"Limb movement@@Leg\" (1)"},
        {lrWithoutLeg, 0, ""},
        {lrOutsidePeriod, 2, "\"Hypopnea\" (1), \"Obstructive apnea\" (1)"},
        {lrAcrossPeriodBound, 1, "\"Obstructive apnea\" (1)"},
        {lrOtherFile, 0, ""},
        {lrStageConflict, 1, "\"Sleep stage W\" (1)"},
        {lrStagesRefused, 0, ""},
        {lrStageWithoutEpoch, 0, ""},
        {lrNotCounted, 1, "\"Patient-reports Sleep\" (1)"},
        {lrInWake, 0, ""},
        {lrTooShort, 1, "\"Limb movement\" (1)"},
        {lrContextOutsidePeriod, 1, "\"Sleep stage W\" (1)"},
        {lrWithoutFigure, 2, "\"Recording starts\" (1), \"Snoring\" (1)"},
    };
    ASSERT_EQ(std::size(reasons), std::size(kLeftOutReasons));
    int32_t leftOut = 0;
    for (const auto& r : reasons) {
        const std::string name = "NotAnalysed_" + std::string(LeftOutReasonInfo(r.Reason).Name);
        EXPECT_EQ(data.LeftOut(r.Reason).Count, r.Count) << name;
        EXPECT_EQ(Quality(*run, name), std::to_string(r.Count)) << name;
        EXPECT_EQ(Quality(*run, name + "_Texts"), r.Texts) << name;
        leftOut += r.Count;
    }
    // Counted and left out add up to the night's annotations.
    EXPECT_EQ(data.Annotations(), static_cast<int32_t>(Night().size()));
    EXPECT_EQ(data.Analysed() + leftOut, data.Annotations());
    EXPECT_EQ(Quality(*run, "Annotations"), std::to_string(Night().size()));
    EXPECT_EQ(Quality(*run, "NotAnalysed"), std::to_string(leftOut));

    // The warning names what was left out where a reader would not expect it, not what a rule leaves out.
    const std::string warning = data.Warning();
    EXPECT_EQ(
        warning.rfind("9 of the night's 25 annotations were not analysed: annotations whose text is not "
                      "one the analyses know (1): \"Artefact\" (1); ",
                      0),
        0u)
        << warning;
    EXPECT_EQ(warning.find("shorter than 0.5 s"), std::string::npos) << warning;
    EXPECT_EQ(warning.find("Snoring"), std::string::npos) << warning;
}

TEST(ScoringDataTest, TheChecksOfTheScoringAndTheirLines) {
    TTempDir dir;
    auto run = Analyse(dir, Night());
    const TScoringDataModule& data = run->Analysis.ScoringDataInfo();
    const std::pair<const char*, const char*> answers[] = {
        {"NoSleepStages", "0"},       {"StagesStartLate", "0"},     {"StagesEndEarly", "600"},
        {"BeginsInSleep", "1"},       {"EndsInSleep", "1"},         {"StageConflicts", "2"},
        {"StageGaps", "1"},           {"StageGapTime", "60"},       {"StagesOffGrid", "0"},
        {"EventsOutsideStages", "1"}, {"BeyondRecordedData", "0"},  {"RecordingGaps", "0"},
        {"SpO2Missing", "1"},         {"SpO2UsableBelowHalf", "0"},
    };
    for (const auto& [name, value] : answers)
        EXPECT_EQ(Quality(*run, name), value) << name;
    for (const char* line : {
             "2 annotations \"Central Apnea\" were not analysed: they differ from the standard text "
             "\"Central "
             "apnea\" only in letter case; the setting IgnoreLetterCase takes them",
             "1 annotation was not analysed: its text is not one the analyses know: \"Artefact\" (1)",
             "1 limb movement was not analysed: the leg label is not EMG RAT or EMG LAT",
             "2 scored events lie before lights off or after lights on and were not analysed",
             "1 scored event begins before lights off or ends after lights on and was not analysed",
             "1 sleep-stage annotation was not used: later stage annotations score the same epochs again",
             "1 annotation is of a kind no figure of this report counts: \"Patient-reports Sleep\" (1)",
             "The sleep stages end 10m00s before lights on",
             "The first scored epoch is sleep",
             "The last scored epoch is sleep",
             "2 epochs are scored by more than one stage annotation; the later one counts",
             "The sleep stages leave 1 gap of 01m00s in all between scored epochs",
             "1 scored event lies outside the scored sleep stages",
             "No oxygen saturation signal was found",
         })
        EXPECT_TRUE(HasLine(data, line)) << line;
    EXPECT_FALSE(HasLine(data, "begin 00m00s"));
    // Each line is a record of the report's data set.
    EXPECT_EQ(data.DataSetNrRecords(), static_cast<int32_t>(data.Lines().size()));
}

// The limb movements that name no leg are left out, named, when the setting says so.
TEST(ScoringDataTest, MovementsWithoutALegLeftOutBySetting) {
    TTempDir dir;
    auto run =
        Analyse(dir, {{0, 3600, "Sleep stage 2"}, {100, 2, "Limb movement"}, {200, 2, "Limb movement"}}, 120,
                [](THypnovaAnalysis& AAnalysis) { AAnalysis.LMInfo().SetWithoutLeg(wlIgnore); });
    const TScoringDataModule& data = run->Analysis.ScoringDataInfo();
    EXPECT_EQ(data.LeftOut(lrWithoutLeg).Count, 2);
    EXPECT_TRUE(HasLine(data, "2 limb movements were not analysed: they name no leg, and the setting "
                              "WithoutLeg=Ignore leaves such movements out"));
}

// Stages off the epoch grid: the hypnogram refuses the scoring, every stage annotation is named with the
// reason, and what needs stages is undefined.
TEST(ScoringDataTest, ARefusedScoringIsNamed) {
    TTempDir dir;
    auto run = Analyse(dir, {{0, 30, "Sleep stage W"}, {45, 30, "Sleep stage 2"}, {100, 10, "Hypopnea"}});
    const TScoringDataModule& data = run->Analysis.ScoringDataInfo();
    EXPECT_EQ(data.LeftOut(lrStagesRefused).Count, 2);
    EXPECT_EQ(data.StagesOffGrid(), 1);
    EXPECT_TRUE(HasLine(data,
                        "2 sleep-stage annotations were not used: the hypnogram could not be built (stage "
                        "annotations lie off the epoch grid)"));
    EXPECT_EQ(AnswerAttribute(run->Analysis.XMLReport().XML(), "PSG_Hypnogram", "20081021_PSGHyp_TST"),
              "NAN");
    EXPECT_EQ(Quality(*run, "NoSleepStages"), "0"); // stages there are; they were refused
}

// A file whose records end before its annotations do: they are analysed (the recording reaches as far as its
// annotations) and named.
TEST(ScoringDataTest, AnnotationsBeyondTheRecordedData) {
    TTempDir dir;
    auto run = Analyse(dir, {{0, 300, "Sleep stage 2"}, {200, 10, "Hypopnea"}, {400, 10, "Hypopnea"}}, 10);
    const TScoringDataModule& data = run->Analysis.ScoringDataInfo();
    EXPECT_EQ(data.BeyondRecordedData(), 1);
    EXPECT_EQ(data.Analysed(), 3);
    EXPECT_TRUE(HasLine(data, "1 annotation lies outside the span of the recorded data"));
}

// An EDF+D file's gaps inside the analysed period, cut at its bounds: 150-300 s wholly, 450-600 s up to
// lights on at 500 s.
TEST(ScoringDataTest, GapsOfTheRecordingInsideThePeriod) {
    TTempDir dir;
    test::TFixtureRecording recording;
    recording.RecordDuration = 30;
    for (const long double start : {0.0L, 300.0L, 600.0L})
        for (int32_t r = 0; r < 5; ++r)
            recording.RecordOnsets.push_back(start + 30 * r);
    recording.Records = static_cast<int32_t>(recording.RecordOnsets.size());
    recording.Annotations = {{60, 0, "Lights off"}, {500, 0, "Lights on"}, {60, 440, "Sleep stage 2"}};
    test::WriteEDFPlusFile(dir.File("gaps.edf"), recording);
    auto run = Analyse(dir, test::OpenRecording(dir.File("gaps.edf")));
    const TScoringDataModule& data = run->Analysis.ScoringDataInfo();
    EXPECT_EQ(data.RecordingGaps(), 2);
    EXPECT_EQ(data.RecordingGapTime(), 200);
    EXPECT_TRUE(HasLine(data, "The recording has 2 gaps of 03m20s in all in the analysed period"));
}

// The saturation signal usable for less than half of the sleep time is flagged; exactly half is not. 40 min
// of stage 2 with a 1 Hz SpO2 signal at 95 % for the first AUsable seconds and 0 % (out of range) after.
TEST(ScoringDataTest, SaturationUsableForLessThanHalfOfSleep) {
    for (const auto& [usable, below] :
         {std::pair{1199, true}, std::pair{1200, false}, std::pair{1201, false}}) {
        TTempDir dir;
        test::TFixtureRecording recording;
        recording.RecordDuration = 30;
        recording.Records = 80;
        test::TFixtureSignal spo2;
        spo2.Label = "SpO2";
        spo2.Samples = 30;
        spo2.PhysiMin = 0;
        spo2.PhysiMax = 127;
        spo2.PhysiDim = "%";
        spo2.DigiMin = 0;
        spo2.DigiMax = 127;
        recording.Signals = {spo2};
        recording.Sample = [usable = usable](int32_t, int32_t ARecord, int32_t ASample) {
            return static_cast<int16_t>(ARecord * 30 + ASample < usable ? 95 : 0);
        };
        recording.Annotations = {{0, 2400, "Sleep stage 2"}};
        test::WriteEDFPlusFile(dir.File("spo2.edf"), recording);
        auto run = Analyse(dir, test::OpenRecording(dir.File("spo2.edf")));
        const TScoringDataModule& data = run->Analysis.ScoringDataInfo();
        EXPECT_FALSE(data.SpO2Missing()) << usable;
        EXPECT_EQ(data.SpO2UsableBelowHalf(), below) << usable;
        EXPECT_EQ(
            HasLine(data, "The oxygen saturation is usable for 19m59s of 40m00s of sleep, less than half"),
            below)
            << usable;
    }
}

// A histogram stored as an annotation is counted by the table it becomes; another stored document no
// analysis reads is named by the start of its text.
TEST(ScoringDataTest, StoredResults) {
    TTempDir dir;
    TXMLHistogram histogram;
    histogram.SetName("LM intervals");
    histogram.SetDimensions("XY");
    histogram.SetData("[[0,3],[2,5]]");
    std::string stored = histogram.AsString();
    std::erase(stored, '\n');
    const std::string other =
        "<?xml version=\"1.0\"?><Result><Value>" + std::string(200, 'x') + "</Value></Result>";
    auto run = Analyse(dir, {{0, 3600, "Sleep stage 2"}, {10, 0, stored}, {20, 0, other}});
    const TScoringDataModule& data = run->Analysis.ScoringDataInfo();
    EXPECT_EQ(data.Analysed(), 2);
    ASSERT_EQ(data.LeftOut(lrNotCounted).Count, 1);
    const std::string texts = Quality(*run, "NotAnalysed_NotCounted_Texts");
    EXPECT_EQ(texts, "\"" + other.substr(0, 60) + "...\" (1)");
}

// A night without stages: nothing of it is a fault of the scoring but the missing stages themselves.
TEST(ScoringDataTest, ANightWithoutStages) {
    TTempDir dir;
    auto run = Analyse(dir, {{100, 10, "Obstructive apnea"}, {200, 10, "Hypopnea"}});
    const TScoringDataModule& data = run->Analysis.ScoringDataInfo();
    EXPECT_TRUE(data.NoSleepStages());
    EXPECT_EQ(data.Analysed(), 2);
    EXPECT_EQ(Quality(*run, "StagesStartLate"), "NAN");
    EXPECT_EQ(Quality(*run, "EventsOutsideStages"), "0");
    TXMLDoc& xml = run->Analysis.XMLReport().XML();
    EXPECT_EQ(AnswerAttribute(xml, "PSG_Hypnogram", "20081021_PSGHyp_TIB"), "3600");
    for (const char* id : {"20081021_PSGHyp_TST", "20081021_PSGHyp_SOLAT", "20100116_PSGHyp_WASO"})
        EXPECT_EQ(AnswerAttribute(xml, "PSG_Hypnogram", id), "NAN") << id;
    EXPECT_EQ(AnswerAttribute(xml, "PSG_Respiratory", "20140214_PSGResp_Count"), "2");
}

} // namespace
} // namespace hypnova
