/*
 * Builds small recordings in a temporary directory and checks what the ECG and RWA modules report
 * about them. One annotated night and a separate heart-rate file, which starts 10 s earlier, feed
 * the ECG tests. Analyse puts a hypnogram module and an ECG module into one report generator, runs
 * the analysis and then the answers, and the tests read the results from the generator's XML. The
 * RWA test follows the same path with its own stages. The heart-rate reader and RecordingName are
 * also tested directly, without a generator.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/sleep/EDFplusECGAnalysis.h"
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "analysis/sleep/EDFplusRWAAnalysis.h"
#include "common/Paths.h"
#include "settings/INISupport.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::AnswerAttribute;
using test::TFixtureAnnotation;
using test::TTempDir;

// Heart rate per annotation-file second t, for a file that starts 10 s before the annotation file.
int16_t HeartRate(long double t) {
    // Both ends of a stretch are included, so at one sample a second 100 to 110 holds 11 samples.
    // The stretches do not overlap, so the order of the tests below does not matter.
    const std::pair<long double, long double> tachycardia{100, 110}, firstBrady{200, 210},
        secondBrady{300, 305}, artifactInSleep{1000, 1010}, artifactIntoSleep{125, 135};
    auto in = [&](const std::pair<long double, long double>& AStretch) {
        return t >= AStretch.first && t <= AStretch.second;
    };
    if (in(tachycardia))
        return 120;
    if (in(firstBrady))
        return 42;
    if (in(secondBrady))
        return 38;
    if (in(artifactInSleep))
        return 250;
    if (in(artifactIntoSleep))
        return 200;
    return 60;
}

void WriteHeartRateFile(const std::string& AFileName) {
    test::TFixtureRecording fixture;
    fixture.RecordDuration = 1;
    fixture.Records = 3610;
    // Start counts in days, hence the division by 86400. Record 0 thus lies at annotation second
    // -10, and the last one, 3609, at 3599.
    fixture.Start -= 10.0 / 86400;
    fixture.Signals = {{"Heart rate", 1, -32768, 32767, "bpm", ""}};
    fixture.Sample = [](int32_t, int32_t ARecord, int32_t) { return HeartRate(ARecord - 10); };
    // The heart-rate file may belong several folders deep in a fresh temporary directory, so its
    // folder has to be made before writing.
    ForceDirectories(ExtractFileDir(AFileName));
    test::WriteEDFFile(AFileName, fixture);
}

// Sleep runs from 120 to 3000 s. The artifact at 110 s lasts until 140 s and so straddles sleep
// onset, while the one at 1000 s lies wholly within sleep. The fibrillation ends at 3610 s, past
// the 3600 s that are analysed.
const std::vector<TFixtureAnnotation> kNight = {
    {0, 120, "Sleep stage W"},      {120, 2880, "Sleep stage 2"}, {3000, 600, "Sleep stage W"},
    {100, 10, "Sinus Tachycardia"}, {200, 10, "Bradycardia"},     {300, 5, "Bradycardia"},
    {400, 3.5L, "Asystole"},        {500, 6.25L, "Asystole"},     {600, 1, "R-peak"},
    {1000, 10, "ECG Artifact"},     {110, 30, "ECG Artifact"},    {3590, 20, "Atrial Fibrillation"}};

// Generator keeps pointers to Files and to a file in it. Members are destroyed in reverse order,
// so Files must stay declared before Generator to outlive it.
struct TECGRun {
    std::unique_ptr<TEDFplusFile> File;
    TEDFFilesList Files;
    TEDFplusSleepAnalysisXMLReportGenerator Generator;
    // Not owned: the module belongs to the generator's module list and lives as long as that does.
    TECGModule* ECG = nullptr;
};

std::unique_ptr<TECGRun> Analyse(TTempDir& ADir) {
    // The run lives on the heap so that the address of Files given to the generator still holds
    // after the return.
    auto run = std::make_unique<TECGRun>();
    test::MakeRecording(ADir.File("night.edf"), kNight, 120);
    EXPECT_EQ(run->Files.Add(ADir.File("night.edf"), false, true, false), 0);
    run->Generator.ModuleList().Add(std::make_unique<THypnogramModule>(nullptr));
    auto ecg = std::make_unique<TECGModule>(nullptr);
    // The pointer has to be taken before the move below, which leaves ecg empty.
    run->ECG = ecg.get();
    run->Generator.ModuleList().Add(std::move(ecg));
    run->Generator.SetEDFFilesList(&run->Files);
    run->Generator.SetEDFplusFile(dynamic_cast<TEDFplusFile*>(run->Files.Files(0)));
    // EXPECT rather than ASSERT, because the ASSERT macros of GoogleTest return without a value
    // and this function returns one.
    EXPECT_TRUE(run->Generator.Analyse(0, 3600));
    EXPECT_TRUE(run->Generator.GetAnalysisResults());
    return run;
}

std::string Answer(TECGRun& ARun, const std::string& AId) {
    return AnswerAttribute(ARun.Generator.XML(), "PSG_ECG", AId);
}

TEST(ECGModuleTest, EventsAndHeartRate) {
    TTempDir dir;
    test::TProgramSettingsScope settings(dir);
    const std::string heartRate = dir.File("auto/ECG/2008/night HR.edf");
    // The heart-rate file must exist before Analyse runs. The module is given no name for it and
    // has to find it by itself, which the check of HRFilename confirms.
    WriteHeartRateFile(heartRate);
    auto run = Analyse(dir);
    EXPECT_EQ(run->ECG->HRFilename(), heartRate);
    // The average during sleep comes to about 60.4: against a base of 60, the 11 samples of 200
    // bpm add 1540, the bradycardias take away 198 and 132, and the remaining 1210 spread over
    // some 2870 samples. The expected answer is the whole number 60.
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"20140925_PSG_ECG_Count", "8"}, // the R-peak counts; the fibrillation crosses the period end
        {"20140925_PSG_ECG_SinusTach_Count", "1"},
        {"20140925_PSG_ECG_Brad_Count", "2"},
        {"20140925_PSG_ECG_Asystole_Count", "2"},
        {"20140925_PSG_ECG_AtFib_Count", "0"},
        {"20140925_PSG_ECG_Artifact_Count", "2"},
        {"20140925_PSG_ECG_LowestHR_Brad", "38"},
        {"20140925_PSG_ECG_Longest_Asystole", "6.25"},
        {"20140925_PSG_ECG_HighestHR_STach", "120"},
        {"20140925_PSG_ECG_HighestHR_NCTach", "NAN"},
        // The artifact inside the sleep period hides its 250 bpm; the one that starts before it hides nothing
        // there, so its 200 bpm count during sleep but not over the report period.
        {"20140925_PSG_ECG_HighestHR_TST", "200"},
        {"20140925_PSG_ECG_AverageHR_TST", "60"},
        {"20140925_PSG_ECG_HighestHR_Report", "120"},
        {"20261216_PSG_ECG_Scored", "Y"},
    };
    for (const auto& [id, value] : expected)
        EXPECT_EQ(Answer(*run, id), value) << id;
    // The table above names 14 answers. The total guards against others being dropped or added
    // unnoticed.
    EXPECT_EQ(run->Generator.XML().GetNodes("//category[@Name='PSG_ECG']/answer").size(), 17u);
}

TEST(ECGModuleTest, WithoutHeartRateFile) {
    TTempDir dir;
    test::TProgramSettingsScope settings(dir);
    auto run = Analyse(dir);
    EXPECT_EQ(run->ECG->HRFilename(), "");
    // Counts and asystole lengths come from the annotations alone, so they survive the lack of a
    // heart-rate file. The rates do not and become NAN.
    EXPECT_EQ(Answer(*run, "20140925_PSG_ECG_Brad_Count"), "2");
    EXPECT_EQ(Answer(*run, "20140925_PSG_ECG_Longest_Asystole"), "6.25");
    for (const char* id : {"20140925_PSG_ECG_LowestHR_Brad", "20140925_PSG_ECG_AverageHR_TST",
                           "20140925_PSG_ECG_HighestHR_Report"})
        EXPECT_EQ(Answer(*run, id), "NAN") << id;
}

TEST(ECGModuleTest, HeartRateReader) {
    TTempDir dir;
    test::WriteTextFile(dir.File("bad HR.edf"), "not an EDF file");
    // An unreadable file must not make the constructor throw: the reader is left with an empty
    // buffer and answers NaN.
    const THRReader bad(dir.File("bad HR.edf"));
    EXPECT_TRUE(bad.HRBuffer().empty());
    EXPECT_TRUE(std::isnan(bad.GetMaxHR(0, 10)));
    EXPECT_TRUE(std::isnan(bad.GetAverageHR(0, 10)));

    WriteHeartRateFile(dir.File("good HR.edf"));
    const THRReader good(dir.File("good HR.edf"));
    EXPECT_EQ(good.HRBuffer().size(), 3610u);
    EXPECT_EQ(good.SR(), 1);
    // File seconds 205 to 215 are annotation seconds 195 to 205, which reach into the bradycardia
    // that starts at 200.
    EXPECT_EQ(good.GetMinHR(205, 215), 42); // heart-rate time: annotation time + 10 s
    EXPECT_EQ(good.GetAverageHR(110, 111), 120);
    EXPECT_TRUE(std::isnan(good.GetMaxHR(5000, 6000))); // beyond the file
    const std::vector<ISignalAnalysisDetectedEvent> all = {
        std::make_shared<TEDFSignalAnalysisDetectedEvent>(-1, 100, 50, 5006)};
    EXPECT_TRUE(std::isnan(good.GetMaxHR(100, 150, all))); // everything hidden: no rate
    EXPECT_TRUE(std::isnan(good.GetAverageHR(100, 150, all)));
}

TEST(ECGModuleTest, RecordingName) {
    EXPECT_EQ(RecordingName({}), "no files");
    // Upper and lower case are treated as equal when names are compared, and the result keeps the
    // spelling of the first. Names without a common start give an empty string, and only the last
    // extension is cut off.
    EXPECT_EQ(RecordingName({"/a/PSG001.edf", "/b/psg001_overview.edf"}), "PSG001");
    EXPECT_EQ(RecordingName({"/a/night.v2.edf"}), "night.v2");
    EXPECT_EQ(RecordingName({"/a/abc.edf", "/a/xyz.edf"}), "");
}

TEST(RWAModuleTest, ShareOfREMEpochs) {
    TTempDir dir;
    // REM covers 300 to 390 s, three epochs of 30 s. The RWA annotation at 330 s fills the middle
    // one, hence an index of 100 / 3.
    const std::vector<TFixtureAnnotation> stages = {
        {0, 300, "Sleep stage 2"}, {300, 90, "Sleep stage R"}, {390, 30, "Sleep stage W"}};
    for (const bool withRWA : {true, false}) {
        std::vector<TFixtureAnnotation> annotations = stages;
        if (withRWA)
            annotations.push_back({330, 30, "RWA epoch"});
        // Declared before the generator, which holds a bare pointer to it, so that the file is
        // destroyed last.
        auto file = test::MakeRecording(dir.File("rwa.edf"), annotations, 14);
        TEDFplusSleepAnalysisXMLReportGenerator generator;
        generator.ModuleList().Add(std::make_unique<THypnogramModule>(nullptr));
        auto owned = std::make_unique<TRWAModule>(nullptr);
        TRWAModule& rwa = *owned;
        generator.ModuleList().Add(std::move(owned));
        generator.SetEDFplusFile(file.get());
        ASSERT_TRUE(generator.Analyse(0, 420));
        ASSERT_TRUE(generator.GetAnalysisResults());
        const std::string index = AnswerAttribute(generator.XML(), "PSG_RWA", "20200324_PSG_RWA_IndexTST");
        if (withRWA) {
            EXPECT_EQ(rwa.CntRWAepochs(), 1);
            EXPECT_EQ(rwa.CntREMepochsOverlapRWA(), 1);
            EXPECT_NEAR(static_cast<double>(rwa.RWAindexTST()), 100.0 / 3, 1e-12);
        } else {
            // REM without RWA annotations gives NAN here, not an index of 0.
            EXPECT_EQ(index, "NAN");
        }
    }
    // Without a hypnogram there is no index.
    TRWAModule alone(nullptr);
    auto file = test::MakeRecording(dir.File("alone.edf"), {{330, 30, "RWA epoch"}}, 14);
    alone.SetEDFplusFile(file.get());
    // The missing hypnogram is not an error: Calculate succeeds and only the index stays NaN.
    ASSERT_TRUE(alone.Calculate(0, 420));
    EXPECT_TRUE(std::isnan(alone.RWAindexTST()));
}

} // namespace
} // namespace hypnova
