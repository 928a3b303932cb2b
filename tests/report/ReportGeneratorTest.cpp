/*
 * Checks what the report generator sets up by itself and what it adds and takes back as its inputs
 * change. A new generator already holds its full module list; setting a recording adds a module
 * for each two-dimensional histogram found in the annotations, and setting an overview folder adds
 * matching files to the caller's list. These additions go again when the input is replaced or
 * cleared, or when the generator is destroyed. The file list belongs to the caller and has to
 * outlive the generator.
 */
#include <gtest/gtest.h>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/XMLAnalysisResults.h"
#include "common/Paths.h"
#include "report/HypnovaReportGenerator.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::TTempDir;

// Builds the annotation text with TXMLHistogram itself, so it has the form that class writes.
// Taking out the line breaks leaves a single line to store in the recording. The data is two
// pairs, later counted as two data points.
std::string Histogram(const std::string& AName, const std::string& ADimensions) {
    TXMLHistogram histogram;
    histogram.SetName(AName);
    histogram.SetDimensions(ADimensions);
    histogram.SetData("[[0,3],[2,5]]");
    std::string text = histogram.AsString();
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}

TEST(ReportGeneratorTest, ModulesInOrderWithTheirOptions) {
    THypnovaReportGenerator generator;
    const TCustomEDFplusAnalysisModuleList& list = generator.XMLReport().ModuleList();
    std::vector<std::string> classes;
    for (int32_t i = 0; i < list.Count(); ++i)
        classes.emplace_back(list.Items(i).ClassName());
    // The limb-movement module puts its histogram table just before itself.
    EXPECT_EQ(classes, (std::vector<std::string>{"TUserDefinedInformationModule",
                                                 "TApplicationInformationModule",
                                                 "TEDFFilesListModule",
                                                 "TEDFplusFileInformationModule",
                                                 "THypnogramModule",
                                                 "TNapAnalysisModule",
                                                 "TSleepApneasModule",
                                                 "TSleepDesaturationsModule",
                                                 "THistogram2DModule",
                                                 "TLMAnalysisModule",
                                                 "TEEGArousalsModule",
                                                 "TSleepArchitectureModule",
                                                 "TRWAModule",
                                                 "TOximetryModule",
                                                 "THypopneaRulesModule",
                                                 "TECGModule",
                                                 "TExcludedAnnotationsModule",
                                                 "TScoringDataModule",
                                                 "TParameterDescriptionsModule",
                                                 "TImportExternalXMLVariablesModule"}));
    EXPECT_EQ(VarToStr(generator.UserInfo().Items(0).Value), "Hypnova Report Generator");
    EXPECT_EQ(generator.ProgInfo().Count(), 3);
    EXPECT_EQ(generator.HypnogramInfo().TSTMode(), tst1234R);
    EXPECT_EQ(generator.HypnogramInfo().SleepOnsetMode(), soFirst1234R);
    EXPECT_EQ(generator.HypnogramInfo().SleepEndMode(), seLast1234R);
    EXPECT_EQ(generator.NapAnalysisInfo().Options().Values("TExcludedAnnotationsModule"), "ignore");
    EXPECT_TRUE(generator.ExcludedAnnotationsInfo().AnalyseWholeRecordingOnly());
    EXPECT_EQ(
        generator.ExcludedAnnotationsInfo().UserDefinedFiltersToIgnore().Lines(),
        (std::vector<std::string>{TEDFplusBodyPosAnnotations::Group().RegExpr(), "^Unknown$", "^Snoring$"}));

    // One call on the generator has to reach both modules, which each keep a staging mode; if one
    // were missed, they would work with different modes.
    generator.SetSleepStagingMode(ssmAASM2007);
    EXPECT_EQ(generator.HypnogramInfo().SleepStagingMode(), ssmAASM2007);
    EXPECT_EQ(generator.NapAnalysisInfo().SleepStagingMode(), ssmAASM2007);
}

// P1.edf in one folder is matched with P1_overview.edf in the other by its base name plus
// _overview, and the companion is appended after it, at index 1.
TEST(ReportGeneratorTest, OverviewFiles) {
    TTempDir dir;
    ForceDirectories(dir.File("rec"));
    ForceDirectories(dir.File("ov"));
    test::MakeRecording(dir.File("rec/P1.edf"), {{60, 30, "Event"}});
    test::TFixtureRecording overview;
    test::WriteEDFFile(dir.File("ov/P1_overview.edf"), overview);
    TEDFFilesList files;
    ASSERT_EQ(files.Add(dir.File("rec/P1.edf"), false, true, false), 0);
    {
        THypnovaReportGenerator generator;
        generator.SetEDFFilesList(&files);
        generator.SetOverviewFilesDir(dir.File("ov"));
        ASSERT_EQ(files.Count(), 2);
        EXPECT_EQ(files.Files(1)->FileName(), dir.File("ov/P1_overview.edf"));
        EXPECT_EQ(generator.OpenedOverviewFiles(), (std::vector<int32_t>{1}));
        generator.SetOverviewFilesDir(dir.File("ov")); // removed and added anew
        EXPECT_EQ(files.Count(), 2);
        EXPECT_TRUE(files.Files(1)->OpenReadOnly());
    }
    EXPECT_EQ(files.Count(), 1); // the generator takes its companions with it

    // Already listed, or itself in the overview folder: nothing is added.
    ASSERT_EQ(files.Add(dir.File("ov/P1_overview.edf"), false, true, false), 1);
    THypnovaReportGenerator generator;
    generator.SetEDFFilesList(&files);
    generator.SetOverviewFilesDir(dir.File("ov"));
    EXPECT_EQ(files.Count(), 2);
    EXPECT_TRUE(generator.OpenedOverviewFiles().empty());
}

TEST(ReportGeneratorTest, HistogramTablesAndExportInformation) {
    TTempDir dir;
    // XY and xy both count as two-dimensional, so letter case does not matter; the sleep stage is
    // no histogram and adds no module.
    auto file = test::MakeRecording(dir.File("h.edf"), {{10, 0, Histogram("LM intervals", "XY")},
                                                        {20, 0, Histogram("Spindle density", "xy")},
                                                        {30, 0, "Sleep stage W"}});
    THypnovaReportGenerator generator;
    const TCustomEDFplusAnalysisModuleList& list = generator.XMLReport().ModuleList();
    const int32_t before = list.Count();
    generator.SetEDFplusFile(file.get());
    // Setting the file again replaces the two modules of the first call; if they stayed, the list
    // would have grown by four.
    generator.SetEDFplusFile(file.get());
    ASSERT_EQ(list.Count(), before + 2);
    // The tables come just before the scoring data, which reads what each module counted.
    const int32_t scoring = list.IndexOf(&generator.ScoringDataInfo());
    // The tables keep the order of the annotations, so scoring - 2 is LM intervals and Spindle
    // density follows it. The cast to a reference throws if another kind of module stands there.
    auto& histogram = dynamic_cast<THistogram2DModule&>(list.Items(scoring - 2));
    EXPECT_TRUE(histogram.Transient());
    EXPECT_EQ(histogram.DBDisplayedName(), "LM intervals");
    EXPECT_EQ(histogram.NrDataPoints(), 2);
    ASSERT_NE(generator.LMInfo().LMIntervalHistogramExportInfo(), nullptr);
    EXPECT_EQ(generator.LMInfo().LMIntervalHistogramExportInfo()->PatientId, file->FileInfo().PatientId());
    EXPECT_EQ(generator.LMInfo().LMIntervalHistogramExportInfo()->Filename, "");
    // Without a recording, the histogram modules and the export information both go, and the list
    // is back at its first length.
    generator.SetEDFplusFile(nullptr);
    EXPECT_EQ(list.Count(), before);
    EXPECT_EQ(generator.LMInfo().LMIntervalHistogramExportInfo(), nullptr);

    auto threeD = test::MakeRecording(dir.File("h3.edf"), {{10, 0, Histogram("Cube", "XYZ")}});
    // Three dimensions are refused with an exception. Without ADD_FAILURE the test would pass
    // silently if nothing were thrown.
    try {
        generator.SetEDFplusFile(threeD.get());
        ADD_FAILURE() << "no error";
    } catch (const ENotImplemented& e) {
        EXPECT_EQ(e.Message(), "Function not implemented (yet)");
    }
}

} // namespace
} // namespace hypnova
