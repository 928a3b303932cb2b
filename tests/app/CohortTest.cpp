// The cohort program: its command line, shards and the progress line, a batch with broken recordings,
// resuming, shards and their merge, and a public hypnogram's known figures.
#include "app/Cohort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/sleep/HypnovaAnalysis.h"
#include "annotations/import/ScoringTextFiles.h"
#include "app/CohortColumns.h"
#include "app/CohortProgress.h"
#include "app/ReportRun.h"
#include "common/DateTime.h"
#include "common/FileText.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "edf/EDF.h"
#include "support/TempDir.h"
#include "xml/XML.h"

namespace hypnova {
namespace {

namespace fs = std::filesystem;
using test::TFixtureAnnotation;
using test::TTempDir;

std::vector<TFixtureAnnotation> Night(int32_t AApneas) {
    std::vector<TFixtureAnnotation> night = {{0, 300, "Sleep stage W"},    {300, 1500, "Sleep stage N2"},
                                             {1800, 600, "Sleep stage R"}, {2400, 1200, "Sleep stage N2"},
                                             {60, 0, "Lights off"},        {3540, 0, "Lights on"},
                                             {0, 3600, "Supine"}};
    for (int32_t i = 0; i < AApneas; ++i)
        night.push_back({400.0L + 120 * i, 15, "Obstructive apnea"});
    return night;
}

class CohortTest : public testing::Test {
protected:
    void SetUp() override { FSettings = std::make_unique<test::TProgramSettingsScope>(FDir); }

    // Recordings n0.edf ... with 0, 1, 2, ... apneas.
    std::vector<std::string> Recordings(int32_t ACount) {
        std::vector<std::string> files;
        for (int32_t i = 0; i < ACount; ++i) {
            files.push_back(FDir.File("n" + std::to_string(i) + ".edf"));
            test::MakeRecording(files.back(), Night(i), 120);
        }
        return files;
    }
    TCohortOptions Options(std::vector<std::string> ARecordings, const std::string& ACsv) const {
        TCohortOptions options;
        options.Recordings = std::move(ARecordings);
        options.CSVFile = ACsv;
        options.INIFile = FDir.File("hypnova.ini");
        return options;
    }
    static TCsvTable Table(const std::string& AFile) { return ParseCsv(ReadFileText(AFile)); }
    // The index of a column; a missing one fails the test.
    static size_t Column(const TCsvTable& ATable, const std::string& AId) {
        const auto found = std::find(ATable.Header.begin(), ATable.Header.end(), AId);
        if (found == ATable.Header.end())
            throw std::runtime_error("no column " + AId);
        return static_cast<size_t>(found - ATable.Header.begin());
    }

    TTempDir FDir;
    std::unique_ptr<test::TProgramSettingsScope> FSettings;
};

TEST(CohortCommandLineTest, OptionsListsAndTheirErrors) {
    TTempDir dir;
    test::WriteTextFile(dir.File("list.txt"), "# the cohort\nb.edf\n\n  c.edf  \n");
    const TCohortOptions options = ParseCohortCommandLine(
        {"a.edf", "--list", dir.File("list.txt"), "--csv", "out.csv", "--shard", "1/3"});
    EXPECT_EQ(options.Recordings, (std::vector<std::string>{"a.edf", "b.edf", "c.edf"}));
    EXPECT_EQ(options.ShardIndex, 1);
    EXPECT_EQ(options.ShardCount, 3);
    EXPECT_EQ(options.INIFile, "hypnova.ini");
    const TCohortOptions merge = ParseCohortCommandLine({"--merge", "all.csv", "p0.csv", "p1.csv"});
    EXPECT_EQ(merge.MergeOutput, "all.csv");
    EXPECT_EQ(merge.MergeInputs, (std::vector<std::string>{"p0.csv", "p1.csv"}));
    // The dictionary needs nothing else; --help still answers with the usage.
    EXPECT_TRUE(ParseCohortCommandLine({"--dictionary"}).Dictionary);
    EXPECT_TRUE(ParseCohortCommandLine({"--dictionary", "--help"}).Help);

    const struct {
        std::vector<std::string> Args;
        const char* Message;
    } errors[] = {
        {{}, "No recording to analyse"},
        {{"a.edf"}, "Nothing to write: give --csv FILE, --xml-dir DIR, --export-edfplus DIR or more"},
        {{"--csv", "o.csv", "--pairs", "no-such-pairs.txt"}, "The pairs [no-such-pairs.txt] cannot be read"},
        {{"a/n.edf", "b/n.csv", "--export-edfplus", "out"},
         "Two recordings are named [n.csv]; their exported annotation files would be one file"},
        {{"a.edf", "--csv"}, "--csv wants a value"},
        {{"a.edf", "--csv", "o.csv", "--shard", "2/2"}, "--shard wants I/N with 0 <= I < N, not \"2/2\""},
        {{"a.edf", "--csv", "o.csv", "--shard", "-1/2"}, "--shard wants I/N with 0 <= I < N, not \"-1/2\""},
        {{"a.edf", "--csv", "o.csv", "--shard", "1"}, "--shard wants I/N with 0 <= I < N, not \"1\""},
        {{"a.edf", "--csv", "o.csv", "--resume"}, "--resume takes the results documents of --xml-dir"},
        {{"a.edf", "--bogus"}, "Unknown option \"--bogus\""},
        {{"a.edf", "--csv", "o.csv", "--annotations", "Excel"},
         "--annotations wants auto, edf, nsrr, profusion, bids, csv, plain or luna, not \"Excel\""},
        {{"--merge", "all.csv"}, "--merge wants the output and at least one part"},
        {{"x/n.edf", "y/n.edf", "--xml-dir", "d"},
         "Two recordings are named [n.edf]; their results documents would be one file"},
        {{"--list", "/nonexistent/list", "--csv", "o.csv"}, "The list [/nonexistent/list] cannot be read"},
        {{"--dictionary", "a.edf"}, "--dictionary takes no recording, not [a.edf]"},
        {{"a.edf", "--csv", "o.csv", "--dictionary"}, "--dictionary takes no other option, not --csv"},
        {{"--dictionary", "--ini", "x.ini"}, "--dictionary takes no other option, not --ini"},
        {{"--version", "--dictionary"}, "--dictionary takes no other option, not --version"},
        {{"--dictionary", "--merge", "all.csv", "p0.csv"}, "--dictionary takes no other option, not --merge"},
    };
    for (const auto& error : errors) {
        try {
            ParseCohortCommandLine(error.Args);
            ADD_FAILURE() << error.Message;
        } catch (const ECohortUsage& e) {
            EXPECT_EQ(e.Message().rfind(error.Message, 0), 0u) << e.Message();
        }
    }
}

TEST(CohortTableTest, ShardsAndTheProgressLine) {
    // Shards: every recording in exactly one, from the sorted list.
    const std::vector<std::string> all = {"d", "a", "c", "b", "e"};
    EXPECT_EQ(ShardOf(all, 0, 2), (std::vector<std::string>{"a", "c", "e"}));
    EXPECT_EQ(ShardOf(all, 1, 2), (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(ShardOf(all, 4, 5), (std::vector<std::string>{"e"}));

    // Done / total, the rate so far, and the time left at that rate (whole seconds, rounded down).
    EXPECT_EQ(ProgressText(0, 10, 0), "0/10 recordings, 0.0/s, 00:00:00 left");
    EXPECT_EQ(ProgressText(3, 10, 2), "3/10 recordings, 1.5/s, 00:00:04 left");
    EXPECT_EQ(ProgressText(1, 7201, 1), "1/7201 recordings, 1.0/s, 02:00:00 left");
    EXPECT_EQ(ProgressText(10, 10, 4), "10/10 recordings, 2.5/s, 00:00:00 left");
}

// Good recordings among a broken one and a missing one: a row each, the statuses, the count of failures; the
// values are those of each recording's results document.
TEST_F(CohortTest, ABatchWithBrokenRecordingsGoesOn) {
    std::vector<std::string> files = Recordings(3);
    test::WriteTextFile(FDir.File("broken.edf"), "not an EDF file at all");
    files.push_back(FDir.File("broken.edf"));
    files.push_back(FDir.File("missing.edf"));
    TCohortOptions options = Options(files, FDir.File("out.csv"));
    options.XMLDir = FDir.File("xml");
    std::vector<std::pair<size_t, size_t>> progress;
    EXPECT_EQ(RunCohort(options, [&](size_t ADone, size_t ATotal) { progress.emplace_back(ADone, ATotal); }),
              2);
    EXPECT_EQ(progress, (std::vector<std::pair<size_t, size_t>>{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));

    const TCsvTable table = Table(FDir.File("out.csv"));
    ASSERT_EQ(table.Rows.size(), 5u);
    const size_t tst = Column(table, "20081021_PSGHyp_TST"), ahi = Column(table, "20140214_PSGResp_AHItst");
    EXPECT_EQ(table.Rows[0][0], FDir.File("broken.edf"));
    EXPECT_EQ(table.Rows[0][2], "error");
    EXPECT_EQ(table.Rows[0][3], "Invalid file format: the file has 22 bytes, too few for a header of 256");
    EXPECT_EQ(table.Rows[1][0], FDir.File("missing.edf"));
    EXPECT_EQ(table.Rows[1][3], "The recording [" + FDir.File("missing.edf") + "] does not exist");
    EXPECT_EQ(table.Rows[1][tst], "");
    for (size_t i = 2; i < 5; ++i) {
        const std::vector<std::string>& row = table.Rows[i];
        EXPECT_EQ(row[0], files[i - 2]);
        EXPECT_EQ(row[1], "0");
        EXPECT_EQ(row[2], "ok");
        // Lights off at 60 s, on at 3540 s: sleep from 300 s on.
        EXPECT_EQ(row[tst], "3240");
        TXMLDoc xml;
        ASSERT_TRUE(xml.LoadFromFile(FDir.File("xml/n" + std::to_string(i - 2) + ".xml")));
        const std::string value = test::AnswerAttribute(xml, "PSG_Respiratory", "20140214_PSGResp_AHItst");
        EXPECT_EQ(value == "NAN" ? "" : value, row[ahi]); // NaN is an empty field
    }
    EXPECT_NEAR(std::stod(table.Rows[4][ahi]), 2 * 3600.0 / 3240, 1e-12); // two apneas in 3240 s of sleep
    EXPECT_FALSE(fs::exists(FDir.File("xml/broken.xml")));

    // Resumed after an interrupted run: a recording with its document is not read again (its file is gone
    // bad since), one without is analysed; the table is the same.
    const std::string first = ReadFileText(FDir.File("out.csv"));
    fs::remove(FDir.File("xml/n1.xml"));
    test::WriteTextFile(files[0], "gone bad");
    options.Resume = true;
    EXPECT_EQ(RunCohort(options, nullptr), 2);
    EXPECT_EQ(ReadFileText(FDir.File("out.csv")), first);
    EXPECT_TRUE(fs::exists(FDir.File("xml/n1.xml")));
}

TEST_F(CohortTest, ShardsMergedEqualTheSingleRun) {
    const std::vector<std::string> files = Recordings(5);
    EXPECT_EQ(RunCohort(Options(files, FDir.File("all.csv")), nullptr), 0);
    std::vector<std::string> parts;
    for (int32_t shard = 0; shard < 3; ++shard) {
        TCohortOptions options = Options(files, FDir.File("part" + std::to_string(shard) + ".csv"));
        options.ShardIndex = shard;
        options.ShardCount = 3;
        EXPECT_EQ(RunCohort(options, nullptr), 0);
        parts.push_back(options.CSVFile);
    }
    EXPECT_EQ(Table(parts[2]).Rows.size(), 1u);
    MergeCohortTables(FDir.File("merged.csv"), {parts[2], parts[0], parts[1]});
    EXPECT_EQ(ReadFileText(FDir.File("merged.csv")), ReadFileText(FDir.File("all.csv")));

    // A part of another table is refused, and nothing is written.
    test::WriteTextFile(FDir.File("other.csv"), "File,Interval,Status,Error,X\r\n");
    EXPECT_THROW(MergeCohortTables(FDir.File("bad.csv"), {parts[0], FDir.File("other.csv")}), ECohortTable);
    EXPECT_FALSE(fs::exists(FDir.File("bad.csv")));
}

// The answer ids of a night's results document in their order, parameter descriptions left out.
std::vector<std::string> AnsweredIds(const std::string& AFile) {
    THypnovaAnalysis analysis;
    TEDFFilesList files;
    PrepareRecording(analysis, files, AFile, "");
    std::string error;
    if (!analysis.AnalyseDefaultPeriod(error))
        throw std::runtime_error(error);
    TXMLDoc& document = analysis.XMLReport().XML();
    std::vector<std::string> ids;
    for (TXMLNode category : document.GetNodes("/answers/category"))
        if (document.GetAttributeValue(category, "Name") != "Descriptions")
            for (TXMLNode answer : document.GetNodes("answer", category))
                ids.push_back(document.GetAttributeValue(answer, "Id"));
    return ids;
}

// The columns are the answers every night writes, in its order: exactly those of the shortest night, and
// in any night all of them, in the same order, with only answers of the recording's own (naps, tables)
// between.
TEST_F(CohortTest, TheColumnsAreWhatEveryNightWrites) {
    const std::vector<std::string> columns = CatalogueColumns();
    ASSERT_GT(columns.size(), 300u);
    for (const char* id : {"20261216_PSGResp_AHI3A_tst", "20261216_PSGResp_ODI4_tst",
                           "20261216_PSGResp_Count_HypNotSupported"})
        EXPECT_NE(std::find(columns.begin(), columns.end(), id), columns.end()) << id;
    test::MakeRecording(FDir.File("short.edf"), {{0, 30, "Sleep stage W"}, {30, 30, "Sleep stage N2"}}, 60);
    EXPECT_EQ(AnsweredIds(FDir.File("short.edf")), columns);
    for (const std::string& night :
         {Recordings(4).back(), test::PublicDataFile("edfio_SC4001EC-Hypnogram.edf")}) {
        const std::vector<std::string> ids = AnsweredIds(night);
        auto at = ids.begin();
        for (const std::string& column : columns) {
            at = std::find(at, ids.end(), column);
            ASSERT_NE(at, ids.end()) << night << ": " << column;
        }
    }
}

// A recording refused as annotation file says why; the device recording, read with tolerance, holds no
// scoring.
TEST_F(CohortTest, RefusedRecordingsSayWhy) {
    const std::string plain = FDir.File("plain.edf");
    test::WriteEDFFile(plain, test::TFixtureRecording());
    const std::string device = test::PublicDataFile("nox-a1/subject1.edf");
    EXPECT_EQ(RunCohort(Options({plain, device}, FDir.File("refused.csv")), nullptr), 2);
    std::map<std::string, std::string> errors;
    for (const std::vector<std::string>& row : Table(FDir.File("refused.csv")).Rows)
        errors[row[0]] = row[3];
    EXPECT_EQ(errors[plain],
              "The annotations file: [" + plain +
                  "] is invalid. reserved field: \"\" does not begin with \"EDF+C\" or \"EDF+D\"; no "
                  "\"EDF Annotations\" signal");
    EXPECT_EQ(errors[device], "The annotations file: [" + device + "] does not contain any annotations.");
}

// The Sleep-EDF hypnogram: 653 sleep epochs of 30 s.
TEST_F(CohortTest, ThePublicHypnogramsRow) {
    const std::string hypnogram = test::PublicDataFile("edfio_SC4001EC-Hypnogram.edf");
    EXPECT_EQ(RunCohort(Options({hypnogram}, FDir.File("public.csv")), nullptr), 0);
    const TCsvTable table = Table(FDir.File("public.csv"));
    ASSERT_EQ(table.Rows.size(), 1u);
    EXPECT_EQ(table.Rows[0][Column(table, "20081021_PSGHyp_TST")], "19590");
    EXPECT_EQ(table.Rows[0][Column(table, "20081021_PatInfo_Id")], "");
    // Its first sleep at 510.5 min, the end of its last sleep epoch at 871 min: the clock times and the
    // efficiencies of the sleep period between them.
    auto cell = [&](const std::string& AId) { return std::stod(table.Rows[0][Column(table, AId)]); };
    const double start = cell("20081021_PSGHyp_AnalysisStart");
    auto minutes = [&](const std::string& AId) { return (cell(AId) - start) * 1440; };
    EXPECT_NEAR(minutes("20270105_PSGHyp_SleepOnsetTime"), 510.5, 1e-6);
    EXPECT_NEAR(minutes("20270105_PSGHyp_FinalAwakening"), 871, 1e-6);
    EXPECT_NEAR(minutes("20270105_PSGHyp_SleepMidpoint"), (510.5 + 871) / 2, 1e-6);
    EXPECT_NEAR(cell("20270105_PSGHyp_SleepMaintEfficiency"), 19590 * 100.0 / ((871 - 510.5) * 60), 1e-9);
    EXPECT_NEAR(cell("20270105_PSGHyp_SleepEfficiency"), 19590 * 100.0 / cell("20081021_PSGHyp_TIB"), 1e-9);
    EXPECT_GE(cell("20270105_PSGHyp_Cycles"), 3);
}

// Two lights-off annotations: the period runs from the later one (inside an epoch) to lights on, and the
// sleep-architecture columns count only what lies in it: W x4, N1, N2 x19, W x2, N2 x10, N3 x10, R x10, W,
// N2 x5, W x3 from 0 s, lights off at 45 and 75 s, on at 1875 s.
TEST_F(CohortTest, SleepArchitectureOfALightsOffPeriod) {
    const std::string stages = "WWWW1" + std::string(19, '2') + "WW" + std::string(10, '2') +
                               std::string(10, '3') + std::string(10, 'R') + "W" + std::string(5, '2') +
                               "WWW";
    std::vector<TFixtureAnnotation> night;
    for (size_t i = 0; i < stages.size(); ++i) {
        const char c = stages[i];
        night.push_back({30.0L * static_cast<long double>(i), 30,
                         c == 'W'   ? "Sleep stage W"
                         : c == '1' ? "Sleep stage N1"
                         : c == '2' ? "Sleep stage N2"
                         : c == '3' ? "Sleep stage N3"
                                    : "Sleep stage R"});
    }
    for (const TFixtureAnnotation& lights : std::vector<TFixtureAnnotation>{
             {45, 0, "Lights off"}, {75, 0, "Lights off"}, {1875, 0, "Lights on"}})
        night.push_back(lights);
    test::MakeRecording(FDir.File("lights.edf"), night, 70);
    ASSERT_EQ(RunCohort(Options({FDir.File("lights.edf")}, FDir.File("lights.csv")), nullptr), 0);
    const TCsvTable table = Table(FDir.File("lights.csv"));
    auto cell = [&](const std::string& AId) { return table.Rows[0][Column(table, AId)]; };
    EXPECT_EQ(cell("20081021_PSGHyp_TIB"), "1800");
    EXPECT_EQ(cell("20081021_PSGHyp_TST"), "1650");
    EXPECT_NEAR(std::stod(cell("20270105_PSGHyp_SleepEfficiency")), 1650 * 100.0 / 1800, 1e-9);
    EXPECT_EQ(cell("20270105_PSGHyp_PersistentSleepLat"), "45");
    EXPECT_EQ(cell("20270105_PSGHyp_Awakenings"), "3");
    EXPECT_EQ(cell("20270105_PSGHyp_Trans_W_W"), "2");
    EXPECT_EQ(cell("20270105_PSGHyp_Cycles"), "1");
    EXPECT_EQ(cell("20270105_PSGHyp_Cycle1_NREM"), "1200");
}

// The sample night with its overview and heart-rate file: the hypoxic burden and the pulse-rate response in
// their columns, as its results document gives them.
TEST_F(CohortTest, TheSampleNightsOximetryColumns) {
    const std::string samples = std::string(HYPNOVA_SOURCE_DIR) + "/samples/";
    for (const char* name : {"PSG0042.edf", "PSG0042_overview.edf"})
        fs::copy_file(samples + name, FDir.File(name));
    fs::create_directories(FDir.File("auto/ECG/2026"));
    fs::copy_file(samples + "ECG/2026/PSG0042 HR.edf", FDir.File("auto/ECG/2026/PSG0042 HR.edf"));
    // The overview, which holds the saturation, beside the recording.
    FSettings.reset();
    FSettings = std::make_unique<test::TProgramSettingsScope>(FDir, "Overview=" + FDir.Path() + "\n");
    TCohortOptions options = Options({FDir.File("PSG0042.edf")}, FDir.File("sample.csv"));
    options.XMLDir = FDir.File("xml");
    ASSERT_EQ(RunCohort(options, nullptr), 0);
    const TCsvTable table = Table(FDir.File("sample.csv"));
    ASSERT_EQ(table.Rows.size(), 3u); // the whole period and the two split pieces
    TXMLDoc xml;
    xml.LoadFromFile(XMLFileOf(options.XMLDir, FDir.File("PSG0042.edf")));
    for (const char* id : {"20270105_PSGOxi_HypoxicBurden", "20270105_PSGOxi_HypoxicBurden_NREM",
                           "20270105_PSGOxi_HypoxicBurden_REM", "20270105_PSGOxi_HypoxicBurden_Events",
                           "20270105_PSGOxi_PulseRateResponse", "20270105_PSGOxi_PulseRateResponse_Events",
                           "20270105_PSGOxi_PulseRateSignal"}) {
        const std::string cell = table.Rows[0][Column(table, id)];
        EXPECT_EQ(cell,
                  xml.GetAttributeValue(xml.GetNode(std::string("//answer[@Id='") + id + "']"), "Value"))
            << id;
        EXPECT_NE(cell, "NAN") << id;
    }
    EXPECT_EQ(table.Rows[0][Column(table, "20270105_PSGOxi_PulseRateSignal")], "PSG0042 HR.edf");
    EXPECT_GT(std::stod(table.Rows[0][Column(table, "20270105_PSGOxi_HypoxicBurden")]), 0);
    EXPECT_EQ(table.Rows[0][Column(table, "20270105_PSGOxi_HypoxicBurden_Events")],
              table.Rows[0][Column(table, "20270105_PSGOxi_PulseRateResponse_Events")]);
}

// The same night as EDF+ and as an NSRR XML file beside a plain EDF of its signals gives the same answers;
// concepts the table does not know are kept under their own text, not analysed, and named.
TEST_F(CohortTest, TheSameNightFromNSRRAnnotations) {
    // Each annotation with the concept a cohort's file writes for it (written out by hand).
    std::vector<std::pair<TFixtureAnnotation, std::string>> scored = {
        {{0, 300, "Sleep stage W"}, "Wake|0"},
        {{300, 1500, "Sleep stage 2"}, "Stage 2 sleep|2"},
        {{1800, 600, "Sleep stage R"}, "REM sleep|5"},
        {{2400, 1200, "Sleep stage 2"}, "Stage 2 sleep|2"},
        {{500, 20, "Hypopnea"}, "Hypopnea|Hypopnea"},
        {{520, 12, "Desaturation"}, "SpO2 desaturation|SpO2 desaturation"},
        {{530, 5, "EEG arousal"}, "Arousal|Arousal ()"},
        {{1900, 2, "Limb movement@@EMG LAT"}, "Limb movement - left|Limb Movement (Left)"},
        {{2000, 15, "Central apnea"}, "Central apnea|Central Apnea"},
        {{2600, 25, "Mixed apnea"}, "Mixed apnea|Mixed Apnea"},
        {{2610, 10, "Desaturation"}, "SpO2 desaturation|SpO2 desaturation"},
    };
    for (int32_t i = 0; i < 6; ++i)
        scored.push_back(
            {{400.0L + 120 * i, 15, "Obstructive apnea"}, "Obstructive apnea|Obstructive Apnea"});
    std::vector<TFixtureAnnotation> night;
    std::string events =
        "<ScoredEvent><EventType/><EventConcept>Recording Start Time</EventConcept><Start>0</Start>"
        "<Duration>3600</Duration></ScoredEvent>";
    for (const auto& [annotation, written] : scored) {
        night.push_back(annotation);
        events += "<ScoredEvent><EventType>Events|Events</EventType><EventConcept>" + written +
                  "</EventConcept><Start>" + FloatToStr(annotation.Onset) + "</Start><Duration>" +
                  FloatToStr(annotation.Duration) + "</Duration></ScoredEvent>";
    }
    events += "<ScoredEvent><EventType>Events|Events</EventType><EventConcept>Unsure|Unsure</"
              "EventConcept><Start>700"
              "</Start><Duration>10</Duration></ScoredEvent>";
    fs::create_directories(FDir.File("edfplus"));
    fs::create_directories(FDir.File("nsrr"));
    test::MakeRecording(FDir.File("edfplus/night.edf"), night, 120);
    test::WriteTextFile(FDir.File("nsrr/night-nsrr.xml"),
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                        "<PSGAnnotation><EpochLength>30</EpochLength><ScoredEvents>" +
                            events + "</ScoredEvents></PSGAnnotation>");
    test::TFixtureRecording signals;
    signals.RecordDuration = 30;
    signals.Records = 120;
    signals.Signals[0].Samples = 1;
    test::WriteEDFFile(FDir.File("nsrr/night.edf"), signals);

    EXPECT_EQ(RunCohort(Options({FDir.File("edfplus/night.edf")}, FDir.File("edfplus.csv")), nullptr), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunCohort(Options({FDir.File("nsrr/night-nsrr.xml")}, FDir.File("nsrr.csv")), nullptr), 0);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("1 of the night's 18 annotations was not analysed: annotations whose text is not "
                            "one the analyses know (1): \"Unsure|Unsure\" (1)"),
              std::string::npos)
        << warnings;
    const TCsvTable edfplus = Table(FDir.File("edfplus.csv")), nsrr = Table(FDir.File("nsrr.csv"));
    ASSERT_EQ(edfplus.Header, nsrr.Header);
    ASSERT_EQ(nsrr.Rows.size(), 1u);
    EXPECT_EQ(nsrr.Rows[0][2], "ok") << nsrr.Rows[0][3];
    size_t compared = 0;
    for (size_t c = kCohortFixedColumns.size(); c < edfplus.Header.size(); ++c) {
        // The analyses' answers; the files' names and patient fields are the two files' own.
        if (edfplus.Header[c].find("_PSG") == std::string::npos)
            continue;
        EXPECT_EQ(nsrr.Rows[0][c], edfplus.Rows[0][c]) << edfplus.Header[c];
        ++compared;
    }
    EXPECT_GT(compared, 300u);
    const size_t apneasHypopneas = Column(nsrr, "20151201_PSGResp_Count_ApneaHypopnea_tst");
    EXPECT_EQ(nsrr.Rows[0][apneasHypopneas], "9"); // six obstructive apneas and three more, all asleep

    // Given the EDF with --annotations nsrr, the XML is found beside it.
    TCohortOptions byEDF = Options({FDir.File("nsrr/night.edf")}, FDir.File("by-edf.csv"));
    byEDF.Annotations = "nsrr";
    EXPECT_EQ(RunCohort(byEDF, nullptr), 0);
    const size_t tst = Column(nsrr, "20081021_PSGHyp_TST");
    EXPECT_EQ(Table(FDir.File("by-edf.csv")).Rows[0][tst], nsrr.Rows[0][tst]);
    // Without its signals the scores are analysed alone (the same events, no signal figures); told that its
    // signals belong to it (--annotations nsrr), the night fails with the reason.
    fs::remove(FDir.File("nsrr/night.edf"));
    EXPECT_EQ(RunCohort(Options({FDir.File("nsrr/night-nsrr.xml")}, FDir.File("alone.csv")), nullptr), 0);
    EXPECT_EQ(Table(FDir.File("alone.csv")).Rows[0][apneasHypopneas], "9");
    TCohortOptions lost = Options({FDir.File("nsrr/night-nsrr.xml")}, FDir.File("lost.csv"));
    lost.Annotations = "nsrr";
    EXPECT_EQ(RunCohort(lost, nullptr), 1);
    EXPECT_EQ(Table(FDir.File("lost.csv")).Rows[0][3].rfind("The signals [" + FDir.File("nsrr/night.edf"), 0),
              0u);
}

// The real CSV export of a scored night, analysed alone: its counts by kind are the file's counts by label,
// its sleep time the scored sleep epochs over the whole night.
TEST_F(CohortTest, ARealNightFromTheScoringApplicationsCSV) {
    fs::copy_file(std::string(HYPNOVA_SOURCE_DIR) +
                      "/tests/data/public/noxturnal/noxturnal_events_example_unicode_2.csv",
                  FDir.File("night2.csv"));
    testing::internal::CaptureStderr();
    ASSERT_EQ(RunCohort(Options({FDir.File("night2.csv")}, FDir.File("csv.csv")), nullptr), 0);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        warnings.find("27 of the night's 1412 annotations were not analysed: annotations whose text is not "
                      "one the analyses know (27): \"Artefact\" (22), \"Avertissement\" (1)"),
        std::string::npos)
        << warnings;
    const TCsvTable table = Table(FDir.File("csv.csv"));
    ASSERT_EQ(table.Rows.size(), 1u);
    ASSERT_EQ(table.Rows[0][2], "ok") << table.Rows[0][3];
    auto value = [&](const char* AId) { return table.Rows[0][Column(table, AId)]; };
    EXPECT_EQ(value("20140214_PSGResp_Count_Obstructive"), "114");
    EXPECT_EQ(value("20140214_PSGResp_Count_Mixed"), "1");
    EXPECT_EQ(value("20140214_PSGResp_Count_Hypopnea"), "89");
    EXPECT_EQ(value("20140214_PSGResp_DesatCount"), "191");
    EXPECT_EQ(value("20140214_PSG_EEGArousals_Count"), "76");
    EXPECT_EQ(value("20081021_PSGHyp_TST"), FloatToStr((38 + 354 + 141 + 146) * 30));
    EXPECT_EQ(value("20261216_PSGHyp_PeriodOrigin"), "Recording");
    // The period is the span the file holds, 23:45:40 to the last end at 06:50:50, not whole records.
    EXPECT_EQ(value("20081021_PSGHyp_TIB"), "25510");
    // Its 29 leg movements ("MJ") name no leg: taken as one leg's, they are all counted, 4 of them in one
    // periodic sequence (checked by hand: 29 movements of at most 10 s, one run of four 10-90 s apart).
    EXPECT_EQ(value("20161228_PSGLM_LM_Count"), "29");
    EXPECT_EQ(value("20270104_PSGLM_LM_WithoutLeg_Count"), "29");
    EXPECT_EQ(value("20161228_PSGLM_PLM_Count_TST"), "4");
    EXPECT_NEAR(std::stod(value("20161228_PSGLM_PLM_PerHour_TST")),
                4 * 3600.0 / ((38 + 354 + 141 + 146) * 30), 1e-12);
    // Every row is counted or named: 27 annotations of labels no map knows, the rest analysed.
    EXPECT_EQ(value("20270104_Quality_Annotations"), "1412");
    EXPECT_EQ(value("20270104_Quality_Analysed"), "1385");
    EXPECT_EQ(value("20270104_Quality_NotAnalysed_UnknownText"), "27");
}

// The same real night written as Luna rows (its date-times and durations, Luna's class names) gives the
// export's results document, but for the file's own name.
TEST_F(CohortTest, TheRealCSVNightAsLunaRowsGivesTheSameResultsDocument) {
    const std::string csv = std::string(HYPNOVA_SOURCE_DIR) +
                            "/tests/data/public/noxturnal/noxturnal_events_example_unicode_2.csv";
    fs::copy_file(csv, FDir.File("night2.csv"));
    const std::map<std::string, std::string> luna = {{"A. Obstructive", "apnea_obstructive"},
                                                     {"A. Mixte", "apnea_mixed"},
                                                     {"Hypopnée", "hypopnea"},
                                                     {"Désat", "desat"},
                                                     {"Micro-éveil", "arousal"},
                                                     {"MJ", "lm"},
                                                     {"Éveil", "W"},
                                                     {"REM", "R"},
                                                     {"Dos", "Supine"},
                                                     {"Gauche", "Left"},
                                                     {"Droite", "Right"},
                                                     {"Debout", "Upright"}};
    std::string rows = "class\tinstance\tchannel\tstart\tstop\tmeta\n";
    for (const TImportedEvent& event : ReadScoringCSV(csv, ReadImportFile(csv)).Events) {
        const TDateTimeParts at = DecodeDateTime(DateTimeOf(*event.Clock));
        const auto known = luna.find(event.Label);
        rows += Format("%s\t.\t.\t%.2d-%.2d-%d-%.2d:%.2d:%.2d\t+%s\t.\n",
                       {known != luna.end() ? known->second : ReplaceAll(event.Label, " ", "_"), at.Day,
                        at.Month, at.Year, at.Hour, at.Minute, at.Second, FloatToStr(event.Duration)});
    }
    test::WriteTextFile(FDir.File("night2.annot"), rows);
    std::map<std::string, std::string> documents;
    for (const char* name : {"night2.csv", "night2.annot"}) {
        TCohortOptions options = Options({FDir.File(name)}, FDir.File(std::string(name) + ".table.csv"));
        options.XMLDir = FDir.File(std::string(name) + ".xml");
        testing::internal::CaptureStderr();
        ASSERT_EQ(RunCohort(options, nullptr), 0) << name;
        testing::internal::GetCapturedStderr();
        documents[name] = ReadFileText(options.XMLDir + "/night2.xml");
    }
    EXPECT_NE(documents["night2.csv"].find("Value=\"night2.csv\""), std::string::npos);
    // Luna's class names hold no blanks: the one label of ours that had some is named with underscores.
    EXPECT_EQ(
        ReplaceAll(ReplaceAll(documents["night2.annot"], "Value=\"night2.annot\"", "Value=\"night2.csv\""),
                   "Début_de_l'analyse", "Début de l'analyse"),
        documents["night2.csv"]);
    EXPECT_NE(documents["night2.csv"].find("PSGResp_Count_Obstructive\" Type=\"integer\" Value=\"114\""),
              std::string::npos);
}

// A night's scores as a plain table, and as a Profusion study, beside a plain EDF of its signals, found by
// the EDF's name, give the answers the same night as EDF+ gives; a results document beside the EDF is not
// taken for scores.
TEST_F(CohortTest, ScoresBesideTheSignalsAnswerAsEDFPlus) {
    // R&K stages, as Profusion numbers them.
    std::vector<TFixtureAnnotation> night = {{0, 300, "Sleep stage W"},    {300, 1500, "Sleep stage 2"},
                                             {1800, 600, "Sleep stage R"}, {2400, 1200, "Sleep stage 2"},
                                             {60, 0, "Lights off"},        {3540, 0, "Lights on"},
                                             {0, 3600, "Supine"}};
    for (int32_t i = 0; i < 3; ++i)
        night.push_back({400.0L + 120 * i, 15, "Obstructive apnea"});
    night.push_back({1000, 9.333L, "Desaturation"});
    fs::create_directories(FDir.File("edfplus"));
    test::MakeRecording(FDir.File("edfplus/night.edf"), night, 120);
    ASSERT_EQ(RunCohort(Options({FDir.File("edfplus/night.edf")}, FDir.File("edfplus.csv")), nullptr), 0);
    const TCsvTable edfplus = Table(FDir.File("edfplus.csv"));

    std::string table = "onset\tduration\tdescription\n";
    for (const TFixtureAnnotation& a : night)
        table += FloatToStr(a.Onset) + "\t" + FloatToStr(a.Duration) + "\t" + a.Text + "\n";
    std::string study = "<CMPStudyConfig><EpochLength>30</EpochLength><SleepStages>";
    for (int32_t epoch = 0; epoch < 120; ++epoch)
        study += epoch < 10                  ? "<SleepStage>0</SleepStage>"
                 : epoch >= 60 && epoch < 80 ? "<SleepStage>5</SleepStage>"
                                             : "<SleepStage>2</SleepStage>";
    study += "</SleepStages><ScoredEvents>";
    for (const TFixtureAnnotation& a : night)
        if (a.Text.rfind("Sleep stage", 0) != 0)
            study += "<ScoredEvent><Name>" +
                     std::string(a.Text == "Desaturation" ? "SpO2 desaturation" : a.Text) + "</Name><Start>" +
                     FloatToStr(a.Onset) + "</Start><Duration>" + FloatToStr(a.Duration) +
                     "</Duration></ScoredEvent>";
    study += "</ScoredEvents></CMPStudyConfig>";
    // Luna: every way of writing a time, against the signals' start of 21 October 2008, 22:15.
    const std::string luna = "# NREM2 | stage 2\n"
                             "class\tinstance\tchannel\tstart\tstop\tmeta\n"
                             "W\t.\t.\te:1\te:10\t.\n"
                             "NREM2\t.\t.\te:11\te:60\t.\n"
                             "R\t.\t.\t0+00:30:00\t0+00:40:00\t.\n"
                             "NREM2\t.\t.\t2400\t+1200\t.\n"
                             "lights_off\t.\t.\t22:16:00\t.\t.\n"
                             "lights_on\t.\t.\t11:14:00pm\t+0\t.\n"
                             "apnea_obstructive\t1\t.\t22:21:40\t+15\t.\n"
                             "apnea_obstructive\t2\t.\t21-10-08-22:23:40\t21-10-08-22:23:55\t.\n"
                             "apnea_obstructive\t3\tFlow\t640\t655\t.\n"
                             "desat\t.\tSpO2\t1000\t+9.333\t.\n"
                             "Supine\t.\t.\t0\t...\t.\n";
    // The imported night in a folder of its own beside a plain EDF of its signals, analysed by the EDF's
    // name, answers as the EDF+ night does.
    auto expectSameAnswers = [&](const std::string& AName, const std::string& AText,
                                 const TCsvTable& AEDFplus) {
        SCOPED_TRACE(AName);
        const std::string folder = FDir.File(std::string("with-") + AName);
        fs::create_directories(folder);
        test::WriteTextFile(folder + "/" + AName, AText);
        test::WriteTextFile(folder + "/night.xml", "<?xml version=\"1.0\"?><answers/>");
        test::TFixtureRecording signals;
        signals.RecordDuration = 30;
        signals.Records = 120;
        signals.Signals[0].Samples = 1;
        test::WriteEDFFile(folder + "/night.edf", signals);
        ASSERT_EQ(RunCohort(Options({folder + "/night.edf"}, folder + ".csv"), nullptr), 0);
        const TCsvTable imported = Table(folder + ".csv");
        ASSERT_EQ(imported.Rows.size(), 1u);
        ASSERT_EQ(imported.Rows[0][2], "ok") << imported.Rows[0][3];
        EXPECT_EQ(imported.Rows[0][0], folder + "/night.edf");
        size_t compared = 0;
        for (size_t c = kCohortFixedColumns.size(); c < AEDFplus.Header.size(); ++c) {
            if (AEDFplus.Header[c].find("_PSG") == std::string::npos)
                continue;
            EXPECT_EQ(imported.Rows[0][c], AEDFplus.Rows[0][c]) << AEDFplus.Header[c];
            ++compared;
        }
        EXPECT_GT(compared, 300u);
    };
    const std::pair<const char*, std::string> partners[] = {
        {"night.tsv", table}, {"night-profusion.xml", study}, {"night.annot", luna}};
    for (const auto& [name, text] : partners)
        expectSameAnswers(name, text, edfplus);
    EXPECT_EQ(edfplus.Rows[0][Column(edfplus, "20140214_PSGResp_Count_Obstructive")], "3");
    EXPECT_EQ(edfplus.Rows[0][Column(edfplus, "20140214_PSGResp_DesatTotalDuration")], "9.333");

    // Luna's epoch labels: the stages alone, one line per 30-s epoch.
    const std::vector<TFixtureAnnotation> stages(night.begin(), night.begin() + 4);
    test::MakeRecording(FDir.File("edfplus/stages.edf"), stages, 120);
    ASSERT_EQ(RunCohort(Options({FDir.File("edfplus/stages.edf")}, FDir.File("stages.csv")), nullptr), 0);
    std::string epochs;
    for (int32_t epoch = 0; epoch < 120; ++epoch)
        epochs += epoch < 10 ? "W\n" : epoch >= 60 && epoch < 80 ? "R\n" : "NREM2\n";
    expectSameAnswers("night.eannot", epochs, Table(FDir.File("stages.csv")));

    // Told the EDF is EDF+ (it is plain EDF), the night fails; the table alone is analysed alone.
    TCohortOptions asEDF = Options({FDir.File("with-night.tsv/night.edf")}, FDir.File("as-edf.csv"));
    asEDF.Annotations = "edf";
    EXPECT_EQ(RunCohort(asEDF, nullptr), 1);
    ASSERT_EQ(RunCohort(Options({FDir.File("with-night.tsv/night.tsv")}, FDir.File("alone.csv")), nullptr),
              0);
    EXPECT_EQ(Table(FDir.File("alone.csv")).Rows[0][Column(edfplus, "20081021_PSGHyp_TST")],
              edfplus.Rows[0][Column(edfplus, "20081021_PSGHyp_TST")]);
}

// An annotation file that cannot be read fails its night with the file and line.
TEST_F(CohortTest, ABadAnnotationFileIsNamedWithItsLine) {
    test::WriteTextFile(FDir.File("bad.csv"), "0,30,W\n30,-30,N2\n");
    EXPECT_EQ(RunCohort(Options({FDir.File("bad.csv")}, FDir.File("bad-table.csv")), nullptr), 1);
    EXPECT_EQ(Table(FDir.File("bad-table.csv")).Rows[0][3],
              "[" + FDir.File("bad.csv") + "] line 2: the duration -30 is negative");
    test::WriteTextFile(FDir.File("what.csv"), "nothing we read\n");
    EXPECT_EQ(RunCohort(Options({FDir.File("what.csv")}, FDir.File("what-table.csv")), nullptr), 1);
    EXPECT_NE(
        Table(FDir.File("what-table.csv")).Rows[0][3].find("not an annotation file of a format we read"),
        std::string::npos);
}

// The user's label map: a map file the settings name, then the section's own entries over it; a label it
// renames is analysed as our text and no longer named as unknown.
TEST_F(CohortTest, TheUsersLabelMapRenamesLabels) {
    test::WriteTextFile(FDir.File("labels.map"),
                        "# lab labels\nApnée obstructive = Obstructive apnea\nDos=Prone\n");
    FSettings.reset();
    FSettings = std::make_unique<test::TProgramSettingsScope>(
        FDir, "[AnnotationMap]\nMapFile=labels.map\nDos=Supine\nTruc=\n");
    test::WriteTextFile(FDir.File("mapped.csv"),
                        "0,3600,N2\n100,15,Apnée obstructive\n200,15,apnée OBSTRUCTIVE\n"
                        "0,3600,Dos\n300,1,Truc\n400,1,Machin\n");
    testing::internal::CaptureStderr();
    ASSERT_EQ(RunCohort(Options({FDir.File("mapped.csv")}, FDir.File("mapped-table.csv")), nullptr), 0);
    const std::string warnings = testing::internal::GetCapturedStderr();
    // "Truc" is dropped by its empty text; only "Machin" is unknown.
    EXPECT_NE(
        warnings.find("1 of the night's 5 annotations was not analysed: annotations whose text is not one "
                      "the analyses know (1): \"Machin\" (1)"),
        std::string::npos)
        << warnings;
    const TCsvTable table = Table(FDir.File("mapped-table.csv"));
    ASSERT_EQ(table.Rows[0][2], "ok") << table.Rows[0][3];
    EXPECT_EQ(table.Rows[0][Column(table, "20140214_PSGResp_Count_Obstructive")], "2"); // ASCII case ignored
    EXPECT_EQ(table.Rows[0][Column(table, "20151201_PSGPos_PercentSupine")], "100");

    test::WriteTextFile(FDir.File("labels.map"), "Dos Supine\n");
    EXPECT_EQ(RunCohort(Options({FDir.File("mapped.csv")}, FDir.File("broken-map.csv")), nullptr), 1);
    EXPECT_NE(Table(FDir.File("broken-map.csv")).Rows[0][3].find("line 1 has no \"label=text\""),
              std::string::npos)
        << Table(FDir.File("broken-map.csv")).Rows[0][3];
}

// The real CPAP event files and the other real CSV export: every annotation counted or left out for a
// reason, the reasons those files give (a device's letter case, texts that are not ours, events beyond a
// header that covers 15 s), and the letter case taken when the setting says so.
TEST_F(CohortTest, RealFilesAccountForEveryAnnotation) {
    const std::pair<const char*, const char*> files[] = {
        {"resmed/20230822_224916_EVE.edf", "a.edf"},
        {"resmed/20230906_222216_EVE.edf", "b.edf"},
        {"snore_resmed_20240621_013454_EVE.edf", "c.edf"},
        {"snore_resmed_20250808_010203_EVE.edf", "d.edf"},
        {"noxturnal/noxturnal_events_example_unicode.csv", "e.csv"},
    };
    std::vector<std::string> recordings;
    for (const auto& [source, name] : files) {
        fs::copy_file(test::PublicDataFile(source), FDir.File(name));
        recordings.push_back(FDir.File(name));
    }
    std::vector<std::string> reasons;
    for (const TLeftOutReasonInfo& info : kLeftOutReasons)
        reasons.push_back("20270104_Quality_NotAnalysed_" + std::string(info.Name));
    auto run = [&](const char* ATable) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunCohort(Options(recordings, FDir.File(ATable)), nullptr), 0);
        testing::internal::GetCapturedStderr();
        const TCsvTable table = Table(FDir.File(ATable));
        EXPECT_EQ(table.Rows.size(), std::size(files));
        for (const auto& row : table.Rows) {
            int64_t sum = std::stoll(row[Column(table, "20270104_Quality_Analysed")]);
            for (const std::string& reason : reasons)
                sum += std::stoll(row[Column(table, reason)]);
            EXPECT_EQ(std::to_string(sum), row[Column(table, "20270104_Quality_Annotations")]) << row[0];
        }
        return table;
    };
    const TCsvTable table = run("real.csv");
    auto value = [&](const TCsvTable& ATable, size_t ARow, const char* AId) {
        return ATable.Rows[ARow][Column(ATable, AId)];
    };
    // Rows sorted by file: a b c d e.
    EXPECT_EQ(value(table, 0, "20270104_Quality_NotAnalysed_LetterCase_Texts"), "\"Obstructive Apnea\" (4)");
    EXPECT_EQ(value(table, 0, "20140214_PSGResp_Count_Obstructive"), "0");
    EXPECT_EQ(value(table, 0, "20270104_Quality_NoSleepStages"), "1");
    EXPECT_EQ(value(table, 1, "20270104_Quality_NotAnalysed_UnknownText_Texts"), "\"Arousal\" (1)");
    EXPECT_EQ(value(table, 1, "20140214_PSGResp_Count_Hypopnea"), "3");
    EXPECT_EQ(value(table, 2, "20270104_Quality_BeyondRecordedData"), "14");
    EXPECT_EQ(value(table, 3, "20270104_Quality_NotAnalysed_LetterCase_Texts"),
              "\"Central Apnea\" (4), \"Obstructive Apnea\" (1)");
    EXPECT_EQ(value(table, 4, "20270104_Quality_NotAnalysed_UnknownText_Texts"),
              "\"Avertissement\" (2), \"Notification\" (29)"); // the application's own notes
    EXPECT_EQ(value(table, 4, "20140214_PSG_EEGArousals_Count"), "22");

    // Letter case ignored: the devices' apneas are analysed and nothing is left out for it.
    FSettings.reset();
    FSettings = std::make_unique<test::TProgramSettingsScope>(FDir, "[Annotations]\nIgnoreLetterCase=True\n");
    const TCsvTable ignoring = run("ignoring.csv");
    EXPECT_EQ(value(ignoring, 0, "20140214_PSGResp_Count_Obstructive"), "4");
    EXPECT_EQ(value(ignoring, 3, "20140214_PSGResp_Count_Central"), "4");
    for (size_t r = 0; r < std::size(files); ++r)
        EXPECT_EQ(value(ignoring, r, "20270104_Quality_NotAnalysed_LetterCase"), "0") << r;
}

// The real BIDS night, its column of stages named: the human scorers' sleep time; without the name the
// night fails saying which columns there are.
TEST_F(CohortTest, ARealBIDSNight) {
    const std::string from =
        std::string(HYPNOVA_SOURCE_DIR) + "/tests/data/public/bids/sub-1_task-Sleep_acq-psg_events";
    fs::copy_file(from + ".tsv", FDir.File("sub-1_events.tsv"));
    fs::copy_file(from + ".json", FDir.File("sub-1_events.json"));
    TCohortOptions options = Options({FDir.File("sub-1_events.tsv")}, FDir.File("bids.csv"));
    EXPECT_EQ(RunCohort(options, nullptr), 1);
    const std::string refusal = Table(FDir.File("bids.csv")).Rows[0][3];
    EXPECT_NE(refusal.find("no column of stages is named (begsample"), std::string::npos) << refusal;
    EXPECT_TRUE(refusal.ends_with("stage_ai); name one with --bids-column COLUMN")) << refusal; // its option
    options.BIDSColumn = "stage_hum";
    testing::internal::CaptureStderr();
    ASSERT_EQ(RunCohort(options, nullptr), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("\"8\" (1)"), std::string::npos);
    const TCsvTable table = Table(FDir.File("bids.csv"));
    EXPECT_EQ(table.Rows[0][Column(table, "20081021_PSGHyp_TST")], FloatToStr((57 + 398 + 172 + 87) * 30));
}

// Nights named in a list of pairs, their imported scores exported as EDF+ files that answer as the import
// did; an export that would replace one of the night's own files is refused.
TEST_F(CohortTest, PairsAndTheirScoresExportedAsEDFPlus) {
    fs::create_directories(FDir.File("lab"));
    test::TFixtureRecording signals;
    signals.RecordDuration = 30;
    signals.Records = 120;
    signals.Signals[0].Samples = 1;
    test::WriteEDFFile(FDir.File("lab/signals-17.edf"), signals);
    std::string table;
    for (const TFixtureAnnotation& a : Night(2))
        table += FloatToStr(a.Onset) + "," + FloatToStr(a.Duration) + "," + a.Text + "\n";
    test::WriteTextFile(FDir.File("lab/scored by hand.csv"), table);
    test::WriteTextFile(FDir.File("lab/pairs.txt"), "# EDF, scores\nsignals-17.edf\tscored by hand.csv\n");
    TCohortOptions options = ParseCohortCommandLine(
        {"--csv", FDir.File("pairs.csv"), "--pairs", FDir.File("lab/pairs.txt"), "--export-edfplus",
         FDir.File("exported"), "--ini", FDir.File("hypnova.ini")});
    ASSERT_EQ(options.Recordings, std::vector<std::string>{FDir.File("lab/signals-17.edf")});
    ASSERT_EQ(RunCohort(options, nullptr), 0);
    const TCsvTable paired = Table(FDir.File("pairs.csv"));
    ASSERT_EQ(paired.Rows[0][2], "ok") << paired.Rows[0][3];
    EXPECT_EQ(paired.Rows[0][Column(paired, "20140214_PSGResp_Count_Obstructive")], "2");

    // The export is an EDF+ night of its own: read back as EDF+, its results document answers as the
    // import's did, every scoring figure (all but the file names, the program and the signals' patient).
    ASSERT_TRUE(fs::exists(FDir.File("exported/signals-17.edf")));
    TCohortOptions again = Options({FDir.File("exported/signals-17.edf")}, FDir.File("exported.csv"));
    again.XMLDir = FDir.File("exported-xml");
    fs::create_directories(again.XMLDir);
    ASSERT_EQ(RunCohort(again, nullptr), 0);
    TCohortOptions first = options;
    first.XMLDir = FDir.File("imported-xml");
    first.ExportDir.clear();
    fs::create_directories(first.XMLDir);
    ASSERT_EQ(RunCohort(first, nullptr), 0);
    auto answers = [](const std::string& AFile) {
        TXMLDoc doc;
        EXPECT_TRUE(doc.LoadFromFile(AFile)) << AFile;
        std::map<std::string, std::string> values;
        for (TXMLNode category : doc.GetNodes("/answers/category")) {
            const std::string name = doc.GetAttributeValue(category, "Name");
            if (name == "ApplicationInformation" || name == "RecordedFiles" || name == "PatientInformation")
                continue;
            for (TXMLNode answer : doc.GetNodes("answer", category))
                values[doc.GetAttributeValue(answer, "Id")] = doc.GetAttributeValue(answer, "Value");
        }
        return values;
    };
    const auto imported = answers(FDir.File("imported-xml/signals-17.xml"));
    const auto exported = answers(FDir.File("exported-xml/signals-17.xml"));
    EXPECT_GT(imported.size(), 500u);
    EXPECT_EQ(imported.at("20140214_PSGResp_Count_Obstructive"), "2");
    EXPECT_EQ(exported, imported);

    // Exported beside the signals under their own name, the export would replace them: refused.
    test::WriteTextFile(FDir.File("lab/signals-17.csv"), table);
    const auto before = fs::file_size(FDir.File("lab/signals-17.edf"));
    TCohortOptions beside = Options({FDir.File("lab/signals-17.csv")}, FDir.File("beside.csv"));
    beside.ExportDir = FDir.File("lab");
    EXPECT_EQ(RunCohort(beside, nullptr), 1);
    EXPECT_NE(
        Table(FDir.File("beside.csv")).Rows[0][3].find("would replace [" + FDir.File("lab/signals-17.edf")),
        std::string::npos)
        << Table(FDir.File("beside.csv")).Rows[0][3];
    EXPECT_EQ(fs::file_size(FDir.File("lab/signals-17.edf")), before);
}

} // namespace
} // namespace hypnova
