// The dictionary of the cohort table: a described row for every column in the table's order, tables that hold
// nothing the modules no longer write, composed descriptions that name their state, and units that fit the
// values a night gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/EDFplusAnalysisBase.h"
#include "analysis/VariableDictionary.h"
#include "app/Cohort.h"
#include "app/CohortColumns.h"
#include "common/FileText.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

enum TDictionaryColumn { cId, cVariable, cType, cUnit, cCategory, cDescription };

TEST(CohortDictionaryTest, ARowForEveryColumnInTheTablesOrder) {
    const TCsvTable dictionary = CohortDictionary();
    EXPECT_EQ(dictionary.Header,
              (std::vector<std::string>{"Id", "Variable", "Type", "Unit", "Category", "Description"}));
    std::vector<std::string> columns = kCohortFixedColumns;
    for (const std::string& id : CatalogueColumns())
        columns.push_back(id);
    std::vector<std::string> ids;
    for (const auto& row : dictionary.Rows)
        ids.push_back(row[cId]);
    ASSERT_EQ(ids, columns);

    const std::set<std::string> types = {"float", "integer", "string", "datetime"};
    for (const auto& row : dictionary.Rows) {
        SCOPED_TRACE(row[cId]);
        EXPECT_GT(row[cDescription].size(), 20u);
        EXPECT_EQ(row[cDescription].back(), '.');
        EXPECT_TRUE(types.contains(row[cType]));
        EXPECT_FALSE(row[cCategory].empty());
        EXPECT_TRUE(row[cUnit].empty() ||
                    std::count(kVariableUnits.begin(), kVariableUnits.end(), row[cUnit]));
        // A day count says so; the one datetime answer that holds seconds is the period's length.
        const bool dayCount = row[cUnit] == "date-time";
        EXPECT_EQ(dayCount, row[cType] == "datetime" && row[cVariable] != "Report_Duration");
        EXPECT_EQ(dayCount, row[cDescription].find("days since 1899-12-30") != std::string::npos);
    }
    // The variable is the id without its date stamp; ids without one stay whole.
    const std::map<std::string, std::string> variables = {{"20081021_PSGHyp_TST", "PSGHyp_TST"},
                                                          {"Report_UserName", "Report_UserName"},
                                                          {"Interval", "Interval"}};
    for (const auto& row : dictionary.Rows) {
        if (variables.contains(row[cId])) {
            EXPECT_EQ(row[cVariable], variables.at(row[cId]));
        }
    }
    EXPECT_EQ(dictionary.Rows[1][cCategory], "Batch");
    // The first row tells how text cells are kept from being formulas.
    EXPECT_NE(dictionary.Rows[0][cDescription].find("leading ' unless the table was made with --raw-text"),
              std::string::npos);
    // The shares of the event kinds are floats, though a night without events (as the catalogue is) writes 0
    // as an integer.
    for (const auto& row : dictionary.Rows) {
        if (row[cVariable].starts_with("PSGResp_Percentage_")) {
            EXPECT_EQ(row[cType], "float") << row[cId];
        }
    }
}

// Every description is one the catalogue asks for: a family the modules stopped writing fails here.
TEST(CohortDictionaryTest, NoDescriptionOutlivesTheCatalogue) {
    std::set<std::string> catalogue;
    for (const std::string& id : CatalogueColumns())
        catalogue.insert(RemoveVariableIdDatePrefix(id));
    std::vector<std::string> stale;
    for (const std::string& variable : DescribedVariables())
        if (!catalogue.contains(variable))
            stale.push_back(variable);
    EXPECT_EQ(stale, std::vector<std::string>{}) << "described but not in the catalogue";
    EXPECT_EQ(DescribedVariables().size(), catalogue.size());

    try {
        DescribeVariable("PSGHyp_Bogus");
        ADD_FAILURE() << "an unknown variable was described";
    } catch (const EVariableDictionary& e) {
        EXPECT_NE(e.Message().find("PSGHyp_Bogus"), std::string::npos) << e.Message();
    }
}

// Composed rows: the unit, and the words that name the figure and the state it is over.
TEST(CohortDictionaryTest, ComposedDescriptionsNameTheirState) {
    const struct {
        const char* Variable;
        const char* Unit;
        std::vector<const char*> Words;
    } checks[] = {
        {"PSGHyp_TST", "s", {"Total sleep time", "stage 1-4 and REM"}},
        {"PSGHyp_TSP_Tstage2", "s", {"stage 2", "sleep period"}},
        {"PSGHyp_Count_SleepStage", "count", {"bracketed list", "W, 1, 2, 3, 4, REM"}},
        {"PSGResp_OAIsup_tst",
         "events/h",
         {"Obstructive apneas", "supine position", "sleep epoch", "per hour of supine sleep"}},
        {"PSGResp_AHI_NonSupine", "events/h", {"any position but supine", "per hour spent not supine"}},
        {"PSGResp_AHI_REM", "events/h", {"Apnea-hypopnea index", "REM epoch", "per hour of REM sleep"}},
        {"PSGResp_AHI4A_NREM", "events/h", {"4 % or an arousal", "per hour of NREM sleep"}},
        {"PSGResp_RCent_Apnea_report", "ratio", {"central apneas", "analysed period"}},
        {"PSGResp_DItsp", "events/h", {"desaturations", "sleep period (TSP)"}},
        {"PSGOxi_T90Pct_REM", "%", {"at or below 90 %", "REM epochs"}},
        {"PSGOxi_MinTime_TST", "date-time", {"lowest usable SpO2", "sleep epochs"}},
        {"PSGLM_PLMnr_PerHour_NREM", "events/h", {"not related to respiration", "per hour of NREM sleep"}},
        {"PSGLM_PLM_MeanInterval_Wake", "s", {"next PLM of its run", "wake epoch"}},
        {"PSGLM_IMI_LogStd_TST", "ratio", {"Geometric standard deviation", "sleep period"}},
        {"PSG_EEGArousals_AH_ArItst", "events/h", {"apnea or hypopnea end", "total sleep time"}},
        {"PSG_ECG_AverageHR_TST", "bpm", {"Mean heart rate", "sleep onset"}},
        {"Report_Duration", "s", {"analysed period", "seconds"}},
    };
    for (const auto& check : checks) {
        const TVariableDescription& description = DescribeVariable(check.Variable);
        EXPECT_EQ(description.Unit, check.Unit) << check.Variable;
        for (const char* word : check.Words)
            EXPECT_NE(description.Description.find(word), std::string::npos)
                << check.Variable << " lacks \"" << word << "\": " << description.Description;
    }
}

// The values of a night fit their units: day counts are dates of the recording's time, percentages lie in
// 0..100, fractions in 0..1, and no figure in seconds is a day count.
TEST(CohortDictionaryTest, ANightsValuesFitTheirUnits) {
    test::TTempDir dir;
    test::TProgramSettingsScope settings(dir);
    test::MakeRecording(dir.File("night.edf"),
                        {{0, 300, "Sleep stage W"},
                         {300, 1500, "Sleep stage N2"},
                         {1800, 600, "Sleep stage R"},
                         {2400, 1200, "Sleep stage N2"},
                         {60, 0, "Lights off"},
                         {3540, 0, "Lights on"},
                         {0, 1800, "Supine"},
                         {1800, 1800, "Left"},
                         {400, 15, "Obstructive apnea"},
                         {1900, 20, "Central apnea"},
                         {2600, 15, "Hypopnea"}},
                        120);
    TCohortOptions options;
    options.Recordings = {dir.File("night.edf")};
    options.CSVFile = dir.File("cohort.csv");
    options.INIFile = dir.File("hypnova.ini");
    ASSERT_EQ(RunCohort(options, {}), 0);
    const TCsvTable table = ParseCsv(ReadFileText(options.CSVFile));
    const TCsvTable dictionary = CohortDictionary();
    ASSERT_EQ(table.Header.size(), dictionary.Rows.size());
    size_t checked = 0;
    for (size_t c = 0; c < table.Header.size(); ++c) {
        const std::string& unit = dictionary.Rows[c][cUnit];
        const std::string& text = table.Rows[0][c];
        if (text.empty() || (unit != "date-time" && unit != "%" && unit != "ratio" && unit != "s"))
            continue;
        SCOPED_TRACE(table.Header[c] + " = " + text);
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        ASSERT_EQ(*end, '\0');
        if (unit == "date-time") {
            // Dates of the recording's time, 1998 to 2099; a birth date may lie anywhere before.
            EXPECT_TRUE(value < 73000 &&
                        (value > 36000 || table.Header[c].find("BirthDate") != std::string::npos));
        } else if (unit == "%") {
            EXPECT_TRUE(value >= 0 && value <= 100);
        } else if (unit == "ratio" && table.Header[c].find("RCent") != std::string::npos) {
            EXPECT_TRUE(value >= 0 && value <= 1);
        } else if (unit == "s") {
            EXPECT_TRUE(value >= -1 && value <= 3600 * 2);
        }
        ++checked;
    }
    EXPECT_GT(checked, 60u);
}

} // namespace
} // namespace hypnova
