// Two scorings of one night compared by the cohort program: its command line, generated pairs with known
// disagreements (identical, every epoch of a stage changed, events shifted by less and more than their
// length, an event split in two, other extents, other epoch grids, a scoring without stages), the public
// BIDS night's two columns, and a cohort of pairs whose summary is worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/AnalysisTestSupport.h"
#include "app/Cohort.h"
#include "app/CohortCommandLine.h"
#include "app/ScoringComparison.h"
#include "common/Csv.h"
#include "common/FileText.h"
#include "support/TempDir.h"
#include "xml/XML.h"

namespace hypnova {
namespace {

namespace fs = std::filesystem;
using test::TFixtureAnnotation;
using test::TTempDir;

const char* StageText(char ALetter) {
    switch (ALetter) {
    case 'W':
        return "Sleep stage W";
    case '1':
        return "Sleep stage N1";
    case '2':
        return "Sleep stage N2";
    case '3':
        return "Sleep stage N3";
    default:
        return "Sleep stage R";
    }
}

// A night of 30-s epochs from AStart s, with its events.
std::vector<TFixtureAnnotation>
Night(const std::string& AStages, const std::vector<TFixtureAnnotation>& AEvents, long double AStart = 0) {
    std::vector<TFixtureAnnotation> night;
    for (size_t i = 0; i < AStages.size(); ++i)
        night.push_back({AStart + 30.0L * static_cast<long double>(i), 30, StageText(AStages[i])});
    night.insert(night.end(), AEvents.begin(), AEvents.end());
    return night;
}

// 40 epochs: W x2, N2 x20, N3 x8, R x8, W x2.
const std::string kStages = "WW" + std::string(20, '2') + std::string(8, '3') + std::string(8, 'R') + "WW";
const std::vector<TFixtureAnnotation> kEvents = {{100, 20, "Obstructive apnea"},
                                                 {300, 20, "Obstructive apnea"},
                                                 {500, 15, "Hypopnea"},
                                                 {700, 10, "EEG arousal"}};

class ComparisonTest : public testing::Test {
protected:
    void SetUp() override { FSettings = std::make_unique<test::TProgramSettingsScope>(FDir); }

    std::string Scoring(const std::string& AName, const std::vector<TFixtureAnnotation>& ANight,
                        int32_t ARecords = 42) {
        const std::string file = FDir.File(AName + ".edf");
        test::MakeRecording(file, ANight, ARecords);
        return file;
    }
    TCohortOptions Options(std::vector<std::pair<std::string, std::string>> APairs) {
        TCohortOptions options;
        for (const auto& [a, b] : APairs)
            options.Comparisons.push_back({{a, ""}, {b, ""}});
        options.CSVFile = FDir.File("pairs.csv");
        options.SummaryFile = FDir.File("summary.csv");
        options.INIFile = FDir.File("hypnova.ini");
        return options;
    }
    // The pairs table after a run; AFailed: the pairs expected to fail.
    TCsvTable Run(const TCohortOptions& AOptions, int32_t AFailed = 0) {
        EXPECT_EQ(RunComparisons(AOptions, nullptr), AFailed);
        return ParseCsv(ReadFileText(AOptions.CSVFile));
    }
    static std::string Cell(const TCsvTable& ATable, size_t ARow, const std::string& AColumn) {
        const auto at = std::find(ATable.Header.begin(), ATable.Header.end(), AColumn);
        if (at == ATable.Header.end())
            return "<no column " + AColumn + ">";
        return ATable.Rows.at(ARow).at(static_cast<size_t>(at - ATable.Header.begin()));
    }

    // Three pairs whose B loses k = 1, 2, 3 N2 epochs to W.
    std::vector<std::pair<std::string, std::string>> ThreePairs() {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (int32_t k = 1; k <= 3; ++k) {
            std::string stagesB = kStages;
            for (int32_t e = 0; e < k; ++e)
                stagesB[static_cast<size_t>(5 + 2 * e)] = 'W';
            pairs.emplace_back(Scoring("a" + std::to_string(k), Night(kStages, kEvents)),
                               Scoring("b" + std::to_string(k), Night(stagesB, kEvents)));
        }
        return pairs;
    }

    TTempDir FDir;
    std::unique_ptr<test::TProgramSettingsScope> FSettings;
};

TEST(ComparisonCommandLineTest, PairsAndTheirErrors) {
    TTempDir dir;
    test::WriteTextFile(dir.File("pairs.txt"), "# A\tB\nh1.edf\tai1.edf\n h2.edf ; /x/ai2.edf\n");
    const TCohortOptions options = ParseCohortCommandLine(
        {"--compare", "a.edf", "b.edf", "--compare-pairs", dir.File("pairs.txt"), "--csv", "o.csv"});
    ASSERT_EQ(options.Comparisons.size(), 3u);
    EXPECT_EQ(options.Comparisons[0].second.File, "b.edf");
    EXPECT_EQ(options.Comparisons[1].first.File, dir.File("h1.edf"));
    EXPECT_EQ(options.Comparisons[2].second.File, "/x/ai2.edf");
    const TCohortOptions columns = ParseCohortCommandLine(
        {"t.tsv", "--bids-column", "hum", "--compare-column", "ai", "--summary", "s.csv"});
    ASSERT_EQ(columns.Comparisons.size(), 1u);
    EXPECT_EQ(columns.Comparisons[0].first, (TScoringSource{"t.tsv", "hum"}));
    EXPECT_EQ(columns.Comparisons[0].second, (TScoringSource{"t.tsv", "ai"}));
    EXPECT_TRUE(ParseCohortCommandLine({"--compare-dictionary"}).CompareDictionary);

    test::WriteTextFile(dir.File("bad.txt"), "h1.edf\tai1.edf\nh2.edf\n");
    const struct {
        std::vector<std::string> Args;
        std::string Message;
    } errors[] = {
        {{"--compare", "a.edf"}, "--compare wants two scorings, A and B"},
        {{"--compare", "a.edf", "b.edf"},
         "Nothing to write: give --csv FILE, --summary FILE, --plots DIR or more"},
        {{"a.edf", "--csv", "o.csv", "--plots", "p"},
         "--summary and --plots take the pairs of a comparison (--compare)"},
        {{"--compare", "a.edf", "b.edf", "--csv", "o.csv", "--xml-dir", "d"},
         "A comparison takes no --xml-dir"},
        {{"--compare", "a.edf", "b.edf", "--csv", "o.csv", "--shard", "0/2"},
         "A comparison takes no --shard"},
        {{"--compare", "a.edf", "b.edf", "c.edf", "--csv", "o.csv"},
         "A comparison takes its scorings from --compare, not [c.edf]"},
        {{"--compare-column", "ai", "--csv", "o.csv"},
         "--compare-column wants the BIDS tables whose columns are compared"},
        {{"--compare-pairs", dir.File("bad.txt"), "--csv", "o.csv"},
         "The pairs to compare [" + dir.File("bad.txt") + "] line 2: two scorings"},
        {{"--compare-dictionary", "--csv", "o.csv"}, "--compare-dictionary takes no other option"},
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

// Every column of both tables is described once, with a unit.
TEST(ComparisonDictionaryTest, DescribesEveryColumn) {
    const TCsvTable dictionary = ComparisonDictionary();
    std::vector<std::string> pairs, summary;
    for (const auto& row : dictionary.Rows) {
        ASSERT_EQ(row.size(), 4u);
        EXPECT_FALSE(row[2].empty()) << row[1];
        EXPECT_EQ(row[3].back(), '.') << row[1];
        (row[0] == "pairs" ? pairs : summary).push_back(row[1]);
    }
    EXPECT_EQ(pairs, ComparisonColumns());
    EXPECT_EQ(summary, ComparisonSummary({}).Header);
    EXPECT_EQ(ComparisonSummary({}).Rows.size(), kComparedFigures.size());
}

TEST_F(ComparisonTest, IdenticalScoringsAgreeInEverything) {
    const std::string a = Scoring("a", Night(kStages, kEvents)), b = Scoring("b", Night(kStages, kEvents));
    const TCsvTable table = Run(Options({{a, b}}));
    ASSERT_EQ(table.Rows.size(), 1u);
    EXPECT_EQ(Cell(table, 0, "Error"), "");
    EXPECT_EQ(Cell(table, 0, "Note"), "");
    EXPECT_EQ(Cell(table, 0, "Epochs_Compared"), "40");
    EXPECT_EQ(Cell(table, 0, "Epochs_Agreement"), "100");
    EXPECT_EQ(Cell(table, 0, "Epochs_Kappa"), "1");
    EXPECT_EQ(Cell(table, 0, "Confusion_N2_N2"), "20");
    for (const char* kind : {"ObstructiveApnea", "Hypopnea", "Arousal"})
        EXPECT_EQ(Cell(table, 0, std::string(kind) + "_F1"), "100") << kind;
    EXPECT_EQ(Cell(table, 0, "ObstructiveApnea_Matched"), "2");
    EXPECT_EQ(Cell(table, 0, "EpochEvents_Agreement"), "100");
    for (const char* figure : {"TST", "AHI", "ArousalIndex", "SleepEfficiency"})
        EXPECT_EQ(Cell(table, 0, std::string(figure) + "_Diff"), "0") << figure;
    EXPECT_EQ(Cell(table, 0, "TST_A"), "1080");
}

// B changes every N3 epoch to N2, shifts the first apnea by less than its length and the second by more,
// and splits the hypopnea in two.
TEST_F(ComparisonTest, KnownDisagreements) {
    std::string stagesB = kStages;
    std::replace(stagesB.begin(), stagesB.end(), '3', '2');
    const std::vector<TFixtureAnnotation> eventsB = {{110, 20, "Obstructive apnea"},
                                                     {330, 20, "Obstructive apnea"},
                                                     {500, 7, "Hypopnea"},
                                                     {508, 7, "Hypopnea"},
                                                     {700, 10, "EEG arousal"}};
    const std::string a = Scoring("a", Night(kStages, kEvents)), b = Scoring("b", Night(stagesB, eventsB));
    const TCsvTable table = Run(Options({{a, b}}));
    EXPECT_EQ(Cell(table, 0, "Confusion_N3_N2"), "8");
    EXPECT_EQ(Cell(table, 0, "Confusion_N3_N3"), "0");
    EXPECT_EQ(Cell(table, 0, "Epochs_Agreement"), "80"); // 32 of 40
    EXPECT_EQ(Cell(table, 0, "Epochs_N3_Agreement"), "80");
    EXPECT_EQ(Cell(table, 0, "Epochs_N3_Kappa"), "0"); // B never scores N3
    // The apnea shifted by 10 s still overlaps; the one shifted by 30 s does not.
    EXPECT_EQ(Cell(table, 0, "ObstructiveApnea_Matched"), "1");
    EXPECT_EQ(Cell(table, 0, "ObstructiveApnea_OnlyA"), "1");
    EXPECT_EQ(Cell(table, 0, "ObstructiveApnea_OnlyB"), "1");
    EXPECT_EQ(Cell(table, 0, "ObstructiveApnea_Sensitivity"), "50");
    // One hypopnea split in two: one pair, one B half left over.
    EXPECT_EQ(Cell(table, 0, "Hypopnea_Matched"), "1");
    EXPECT_EQ(Cell(table, 0, "Hypopnea_OnlyB"), "1");
    EXPECT_EQ(Cell(table, 0, "Hypopnea_PPV"), "50");
    // The report figures: N3 moves to N2; one more hypopnea in B.
    EXPECT_EQ(Cell(table, 0, "N3_Diff"), "-240");
    EXPECT_EQ(Cell(table, 0, "N2_Diff"), "240");
    EXPECT_EQ(Cell(table, 0, "TST_Diff"), "0");
    EXPECT_NEAR(std::stod(Cell(table, 0, "AHI_Diff")), 3600.0 / 1080, 1e-9);
}

// Scorings of other extents are compared over what both hold, and say so; epochs that do not meet, or of
// another length, are an error of the pair; a scoring without stages is compared by its events.
TEST_F(ComparisonTest, ExtentsGridsAndMissingStages) {
    const std::string a = Scoring("a", Night(kStages, kEvents));
    // B's recording starts 4 epochs later (its clock 120 s on) and ends 4 epochs sooner.
    test::TFixtureRecording later;
    later.RecordDuration = 30;
    later.Records = 34;
    later.Signals[0].Samples = 1;
    later.AnnotationSamples = 200;
    later.Start += 120.0 / 86400;
    later.Annotations = Night(kStages.substr(4, 34), {});
    const std::string shorter = FDir.File("shorter.edf");
    test::WriteEDFPlusFile(shorter, later);
    const std::string offGrid = Scoring("offgrid", Night(kStages.substr(0, 39), kEvents, 15));
    const std::string unstaged = Scoring("unstaged", kEvents);
    const TCsvTable table = Run(Options({{a, shorter}, {a, offGrid}, {a, unstaged}}), 1);
    ASSERT_EQ(table.Rows.size(), 3u);
    EXPECT_EQ(Cell(table, 0, "Epochs_Common"), "34");
    EXPECT_EQ(Cell(table, 0, "Epochs_Agreement"), "100");
    EXPECT_EQ(Cell(table, 0, "Epochs_A"), "42");
    EXPECT_EQ(
        Cell(table, 0, "Note"),
        "Compared over the 34 epochs both hold (A 42, B 34); events compared over the time both analysed");
    EXPECT_EQ(Cell(table, 1, "Error"),
              "The two scorings' epoch grids do not meet: B's epochs start 15 s after A's");
    EXPECT_EQ(Cell(table, 1, "Epochs_Kappa"), "");
    EXPECT_NE(Cell(table, 2, "Note").find("B has no sleep stages: events only"), std::string::npos)
        << Cell(table, 2, "Note");
    EXPECT_EQ(Cell(table, 2, "Epochs_Compared"), "0");
    EXPECT_EQ(Cell(table, 2, "Hypopnea_Matched"), "1");
}

// A cohort of three pairs whose B loses k = 1, 2, 3 N2 epochs to W: TST differs by -30, -60, -90 s. Mean
// -60, SD 30, limits -60 -/+ 58.8.
TEST_F(ComparisonTest, ACohortsSummary) {
    const std::vector<std::pair<std::string, std::string>> pairs = ThreePairs();
    const TCohortOptions options = Options(pairs);
    const TCsvTable table = Run(options);
    ASSERT_EQ(table.Rows.size(), 3u);
    EXPECT_EQ(Cell(table, 2, "TST_Diff"), "-90");
    const TCsvTable summary = ParseCsv(ReadFileText(options.SummaryFile));
    const auto tst = std::find_if(summary.Rows.begin(), summary.Rows.end(),
                                  [](const auto& ARow) { return ARow.front() == "TST"; });
    ASSERT_NE(tst, summary.Rows.end());
    const std::vector<std::string> expected = {"TST", "s", "3", "-60", "30", "-118.8", "-1.2"};
    for (size_t c = 0; c < expected.size(); ++c) {
        if (c >= 3)
            EXPECT_NEAR(std::stod((*tst)[c]), std::stod(expected[c]), 1e-9) << summary.Header[c];
        else
            EXPECT_EQ((*tst)[c], expected[c]) << summary.Header[c];
    }
    // A's TST is the same in every pair: no correlation.
    EXPECT_EQ((*tst)[7], "");
}

// The Bland-Altman plots of that cohort: a document per figure a pair gives, its points and its lines at
// the mean and the limits, named with their values.
TEST_F(ComparisonTest, BlandAltmanPlots) {
    const std::vector<std::pair<std::string, std::string>> pairs = ThreePairs();
    TCohortOptions options = Options(pairs);
    options.PlotsDir = FDir.File("plots");
    Run(options);
    TXMLDoc svg;
    ASSERT_TRUE(svg.LoadFromFile(FDir.File("plots/TST.svg")));
    EXPECT_EQ(svg.GetNodes("//*[local-name()='circle']").size(), 3u);
    const TXMLNodeList bias = svg.GetNodes("//*[local-name()='line'][@class='bias']");
    const TXMLNodeList limits = svg.GetNodes("//*[local-name()='line'][@class='limit']");
    ASSERT_EQ(bias.size(), 1u);
    ASSERT_EQ(limits.size(), 2u);
    // The mean lies halfway between the limits on the page as in the figures.
    const double mean = std::stod(svg.GetAttributeValue(bias[0], "y1")),
                 upper = std::stod(svg.GetAttributeValue(limits[0], "y1")),
                 lower = std::stod(svg.GetAttributeValue(limits[1], "y1"));
    EXPECT_LT(upper, mean);
    EXPECT_NEAR(mean - upper, lower - mean, 1e-3);
    const std::string text = ReadFileText(FDir.File("plots/TST.svg"));
    for (const char* label : {"mean -60</text>", "+1.96 SD -1.2</text>", "-1.96 SD -118.8</text>", "3 pairs"})
        EXPECT_NE(text.find(label), std::string::npos) << label;
    // Every figure a pair gives has its plot; the AHI by hypopnea rule needs an SpO2 signal these nights
    // lack.
    EXPECT_TRUE(fs::exists(FDir.File("plots/AHI.svg")));
    EXPECT_FALSE(fs::exists(FDir.File("plots/AHI3.svg")));
}

// The sample night, a split report, against itself: every epoch of the whole period is compared, not the
// last split piece's alone.
TEST_F(ComparisonTest, ASplitNightIsComparedWhole) {
    const std::string samples = std::string(HYPNOVA_SOURCE_DIR) + "/samples/";
    fs::copy_file(samples + "PSG0042.edf", FDir.File("a.edf"));
    fs::copy_file(samples + "PSG0042.edf", FDir.File("b.edf"));
    const TCsvTable table = Run(Options({{FDir.File("a.edf"), FDir.File("b.edf")}}));
    // Lights off to on: 8 h of 30-s epochs.
    EXPECT_EQ(Cell(table, 0, "Epochs_Common"), "960");
    EXPECT_EQ(Cell(table, 0, "Epochs_Compared"), "960");
    EXPECT_EQ(Cell(table, 0, "Epochs_Kappa"), "1");
    EXPECT_EQ(Cell(table, 0, "TST_A"), "21900");
}

// The public BIDS night: the consensus of three technologists against an automatic scorer, two columns of
// one table.
TEST_F(ComparisonTest, ThePublicBIDSNightsTwoColumns) {
    const std::string source = test::PublicDataFile("bids/sub-1_task-Sleep_acq-psg_events.tsv");
    fs::copy(fs::path(source).parent_path(), FDir.File("bids"), fs::copy_options::recursive);
    const std::string events = FDir.File("bids/sub-1_task-Sleep_acq-psg_events.tsv");
    TCohortOptions options = Options({});
    options.Comparisons.push_back({{events, "stage_hum"}, {events, "stage_ai"}});
    const TCsvTable table = Run(options);
    ASSERT_EQ(table.Rows.size(), 1u);
    EXPECT_EQ(Cell(table, 0, "Error"), "");
    EXPECT_EQ(Cell(table, 0, "Epochs_Compared"), "914");
    EXPECT_NE(Cell(table, 0, "ScoringB").find("[stage_ai]"), std::string::npos);
    // The figures scikit-learn 1.2.1 gives (cohen_kappa_score, confusion_matrix with labels W, N1, N2, N3,
    // R over the epochs both stage), as the agreement library's own test has them.
    EXPECT_NEAR(std::stod(Cell(table, 0, "Epochs_Kappa")), 0.767208573740091, 1e-12);
    EXPECT_NEAR(std::stod(Cell(table, 0, "Epochs_Agreement")), 83.260393873085334, 1e-9);
    EXPECT_NEAR(std::stod(Cell(table, 0, "Epochs_KappaLow")), 0.7335499335, 1e-9);
    EXPECT_NEAR(std::stod(Cell(table, 0, "Epochs_KappaHigh")), 0.8008672140, 1e-9);
    EXPECT_NEAR(std::stod(Cell(table, 0, "Epochs_N1_Kappa")), 0.261622071531739, 1e-12);
    for (const auto& [column, count] : {std::pair<const char*, const char*>{"Confusion_W_W", "191"},
                                        {"Confusion_N1_W", "34"},
                                        {"Confusion_N2_R", "30"},
                                        {"Confusion_N3_N3", "157"},
                                        {"Confusion_R_R", "67"},
                                        {"Epochs_OnlyB", "1"}})
        EXPECT_EQ(Cell(table, 0, column), count) << column;
}

} // namespace
} // namespace hypnova
