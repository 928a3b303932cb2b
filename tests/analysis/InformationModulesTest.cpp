/*
 * Checks the modules that add facts to a results document rather than score a night: user items,
 * application, patient and file details, leftover annotations, parameter descriptions, imported
 * XML and histogram figures. Tests that need a report put modules in a generator, attach a
 * recording, then call Analyse before GetAnalysisResults and read the answers back from its XML.
 * The others drive a module directly, some with a null owner. Data set access goes through
 * TCursor, where a test picks the record that DBGetValue reads.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/EDFplusAnalysisDefault.h"
#include "common/DateTime.h"
#include "common/Platform.h"
#include "common/Streams.h"
#include "support/Expect.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::AddModule;
using test::AnswerAttribute;
using test::AssertionText;
using test::TProbeModule;
using test::TTempDir;

// Answers the binding's record cursor for tests.
class TCursor : public IAnalysisDataSet {
public:
    void SetRecordCount(int32_t ACount) override { Count = ACount; }
    int32_t CurrentRecord() const override { return Record; }
    // Starts at a value no record count can have, so a test can tell that the module reported its
    // count.
    int32_t Count = -1;
    int32_t Record = 0;
};

TEST(InformationModulesTest, UserItemsAreSetByCategoryAndIdAndWrittenForIntervalZero) {
    TTempDir dir;
    // The split annotation divides the analysed hour at 1800 s, so there are later intervals in
    // which the user items must not appear.
    auto file = test::MakeRecording(dir.File("user.edf"), {{60, 30, "Event"}, {1800, 0, "Split report"}});
    TCustomEDFplusAnalysisXMLReportGenerator generator;
    auto& user = AddModule<TUserDefinedInformationModule>(generator);
    EXPECT_EQ(user.Name(), "UserDefinedInformation");
    EXPECT_EQ(user.Add("Report", "20081021_Report_Title", std::string("First")), 0);
    EXPECT_EQ(user.Add("Report", "Report_UserName", std::string("Dr. Who")), 1);
    // Category and id match without regard to case, so this replaces the value of item 0 instead
    // of adding a fifth item; the count below stays at 4.
    EXPECT_EQ(user.Add("REPORT", "20081021_report_title", std::string("Hypnova Report Generator")), 0);
    user.Add("Report", "Report_Empty", TVariant{});
    user.Add("Numbers", "Report_Number", 2.5L);
    EXPECT_EQ(user.Count(), 4);
    generator.SetEDFplusFile(file.get());
    ASSERT_TRUE(generator.Analyse(0, 3600));
    ASSERT_TRUE(generator.GetAnalysisResults());

    TXMLDoc& xml = generator.XML();
    // XPath compares text exactly, so finding the answer under this spelling shows that the
    // replacement kept the category and id as first added and changed just the value.
    EXPECT_EQ(AnswerAttribute(xml, "Report", "20081021_Report_Title"), "Hypnova Report Generator");
    EXPECT_EQ(AnswerAttribute(xml, "Report", "20081021_Report_Title", "Value1"), "<none>");
    EXPECT_EQ(AnswerAttribute(xml, "Report", "Report_UserName", "Type"), "string");
    EXPECT_EQ(AnswerAttribute(xml, "Report", "Report_Empty"), "");
    EXPECT_EQ(AnswerAttribute(xml, "Numbers", "Report_Number"), "2.5");
    user.Clear();
    EXPECT_EQ(user.Count(), 0);
}

TEST(InformationModulesTest, ApplicationFacts) {
    TApplicationInformationModule module(nullptr);
    EXPECT_EQ(module.Count(), 12); // the program path and all eleven version items
    module.SetExportedInfo({viProductName, viFileVersion});
    // The program path stays whatever is selected: one path plus the two chosen version items
    // makes 3.
    ASSERT_EQ(module.Count(), 3);
    EXPECT_EQ(module.Items(0).VariableName, "20081021_AppInfo_EXEFullPath");
    EXPECT_EQ(VarToStr(module.Items(0).Value), ProgramFileName());
    EXPECT_EQ(module.Items(1).VariableName, "20081021_AppInfo_FileVersion"); // in the order of the ids
    EXPECT_FALSE(VarToStr(module.Items(1).Value).empty());
    EXPECT_EQ(module.Items(2).VariableName, "20081021_AppInfo_ProductName");
    EXPECT_EQ(module.Items(2).Category, "ApplicationInformation");
}

TEST(InformationModulesTest, PatientFacts) {
    TTempDir dir;
    auto file = test::MakeRecording(dir.File("patient.edf"), {{60, 30, "Event"}});
    TEDFplusFileInformationModule module(nullptr);
    // The four items exist before a file is attached, so their indexes can be relied on; attaching
    // the file fills in the values.
    ASSERT_EQ(module.Count(), 4);
    EXPECT_EQ(VarToStr(module.Items(1).Value), "");
    EXPECT_EQ(VarToFloat(module.Items(3).Value), 0);
    module.SetEDFplusFile(file.get());
    // The fixture's own patient, as the EDF+ patient field carries it ("P-0001 X X Test_Patient").
    const test::TFixtureRecording fixture;
    EXPECT_EQ(module.Items(0).VariableName, "20081021_PatInfo_Id");
    EXPECT_EQ(VarToStr(module.Items(0).Value), fixture.PatientId);
    EXPECT_EQ(module.Items(1).VariableName, "20081021_PatInfo_Name");
    EXPECT_EQ(VarToStr(module.Items(1).Value), fixture.PatientName);
    EXPECT_EQ(module.Items(3).VariableName, "20081021_PatInfo_BirthDate");
    EXPECT_TRUE(module.Items(3).IsDateTime);
    EXPECT_EQ(module.Items(3).Category, "PatientInformation");
}

TEST(InformationModulesTest, FilesNameMask) {
    // The mask drops folders and joins the shared start of the names, a star and the shared
    // extension. PSG001 and PSG001_overview share "PSG001", giving "PSG001*.edf"; A12.edf and
    // A13.rec share "A1" but no extension, giving "A1*.*". A single shared letter, as in ab and
    // ac, is too little for a mask. Names that differ only in case count as equal and keep the
    // first spelling, and a lone name is returned whole.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"/psg/PSG001.edf", "/ov/PSG001_overview.edf"}, "PSG001*.edf"},
        {{"PSG1.edf", "X.edf"}, ""},
        {{"A12.edf", "A13.rec"}, "A1*.*"},
        {{"night.EDF", "NIGHT.edf"}, "night.EDF"},
        {{"ab.edf", "ac.edf"}, ""},
        {{"only.edf"}, "only.edf"},
        {{}, ""},
    };
    for (const auto& [names, mask] : cases)
        EXPECT_EQ(FilesNameMask(names), mask) << mask;
}

TEST(InformationModulesTest, FilesFacts) {
    TTempDir dir;
    // The returned recording is dropped at once, which closes it; only the file on disk is needed
    // for the list to open.
    test::MakeRecording(dir.File("PSG001.edf"), {{60, 30, "Event"}});
    TEDFFilesList files;
    ASSERT_EQ(files.Add(dir.File("PSG001.edf"), false, true, false), 0) << files.Error().Message();
    TEDFFilesListModule module(nullptr);
    // Without a list the module still offers its three items: the name or mask, the start and the
    // end. An attached list that holds no files gives none, as the end of this test shows.
    ASSERT_EQ(module.Count(), 3);
    EXPECT_EQ(module.Items(0).Category, "RecordedFiles");
    EXPECT_EQ(VarToFloat(module.Items(1).Value), 0);
    module.SetEDFFilesList(&files);
    ASSERT_EQ(module.Count(), 3);
    EXPECT_EQ(VarToStr(module.Items(0).Value), "PSG001.edf");
    EXPECT_DOUBLE_EQ(static_cast<double>(VarToFloat(module.Items(1).Value)), files.FilesStart()->DateTime());
    EXPECT_DOUBLE_EQ(static_cast<double>(VarToFloat(module.Items(2).Value)), files.FilesEnd()->DateTime());
    TEDFFilesList empty;
    module.SetEDFFilesList(&empty);
    EXPECT_EQ(module.Count(), 0);
}

TEST(InformationModulesTest, ExcludedAnnotationsAreThoseNoModuleFilters) {
    TTempDir dir;
    // Seven annotations, of which four are filtered out below: two sleep stages, the apnea and the
    // snoring. That leaves three for the module to list.
    auto night = test::MakeRecording(dir.File("night.edf"), {{0, 30, "Sleep stage W"},
                                                             {30, 30, "Sleep stage 1"},
                                                             {45, 5, "Lights off"},
                                                             {100, 10, "Obstructive apnea"},
                                                             {200, 0, "Snoring"},
                                                             {300, 1, "Comment@@EEG C3-A2"},
                                                             {900, 20, "Nap start"}});
    test::MakeRecording(dir.File("second.edf"), {{10, 2, "Second file note"}});
    TEDFFilesList files;
    ASSERT_EQ(files.Add(dir.File("night.edf"), false, true, false), 0);
    ASSERT_EQ(files.Add(dir.File("second.edf"), false, true, false), 1);

    TCustomEDFplusAnalysisXMLReportGenerator generator;
    AddModule<TProbeModule>(generator).SetRegExprFilterStr("^Sleep stage");
    auto& ignored = AddModule<TProbeModule>(generator);
    ignored.SetRegExprFilterStr("^Nap");
    // This option, set on the probe under the other module's class name, keeps the probe's filter
    // out of the combined expression. "Nap start" therefore stays in the list although a module
    // selects it.
    ignored.Options().SetValues("TExcludedAnnotationsModule", "IGNORE");
    AddModule<TProbeModule>(generator).SetRegExprFilterStr("apnea$");
    auto& excluded = AddModule<TExcludedAnnotationsModule>(generator);
    // A filter added by hand excludes annotations just as a module's own filter does, so "Snoring"
    // disappears without a probe for it.
    excluded.UserDefinedFiltersToIgnore().Add("^Snoring$");
    generator.SetEDFFilesList(&files);
    generator.SetEDFplusFile(night.get());
    // One flag for each file in the list, in the order of the list.
    ASSERT_EQ(excluded.IncludeFile().size(), 2u);
    TCursor cursor;
    // Attached before the calculation, so that the new record count reaches the cursor.
    excluded.SetAttachedDataSet(&cursor);

    ASSERT_TRUE(excluded.Calculate(0, 3600));
    // Sorted without regard to case, joined with "|".
    EXPECT_EQ(excluded.RegExprFilterStr(), "^Sleep stage|^Snoring$|apnea$");
    std::vector<std::string> texts;
    for (int32_t i = 0; i < excluded.Count(); ++i)
        texts.push_back(excluded.Annotations(i).Annotation());
    EXPECT_EQ(texts, (std::vector<std::string>{"Lights off", "Comment@@EEG C3-A2", "Nap start"}));
    EXPECT_EQ(excluded.DataSetNrRecords(), 3);
    EXPECT_EQ(cursor.Count, 3);

    // Records count from zero, so 1 is the second listed annotation, the comment at 300 s. Its
    // Text leaves out the part from "@@" on, while Annotation() above returns the whole string.
    cursor.Record = 1;
    EXPECT_EQ(VarToStr(excluded.DBGetValue("Text")), "Comment");
    EXPECT_EQ(VarToFloat(excluded.DBGetValue("OnsetSeconds")), 300);
    EXPECT_EQ(VarToFloat(excluded.DBGetValue("duration")), 1);
    // Date-times are in days, so 300 s is added as 300 / 86400. The tolerance of 1e-9 day is about
    // 0.09 ms.
    EXPECT_NEAR(static_cast<double>(VarToFloat(excluded.DBGetValue("OnsetDateTime"))),
                night->TAL().FileStartDateTime()->DateTime() + 300.0 / 86400, 1e-9);
    EXPECT_EQ(excluded.DBDisplayedName(), "UserAnnotations");

    // A companion file's annotations join the list; the module's own file is kept.
    excluded.IncludeFile()[1] = true;
    ASSERT_TRUE(excluded.Calculate(0, 3600));
    EXPECT_EQ(excluded.Count(), 4);
    EXPECT_EQ(excluded.Annotations(0).Annotation(), "Second file note"); // onset 10 s sorts first
    EXPECT_EQ(excluded.EDFplusFile(), night.get());

    // With no filters at all every annotation of the period is listed.
    TCustomEDFplusAnalysisXMLReportGenerator bare;
    auto& all = AddModule<TExcludedAnnotationsModule>(bare);
    bare.SetEDFplusFile(night.get());
    ASSERT_TRUE(all.Calculate(0, 3600));
    EXPECT_EQ(all.RegExprFilterStr(), "");
    EXPECT_EQ(all.Count(), 7);
}

TEST(InformationModulesTest, ParameterDescriptionsCollectEveryModule) {
    TCustomEDFplusAnalysisXMLReportGenerator generator;
    AddModule<TProbeModule>(generator).Descriptions = {"PSGHyp_TST=Total sleep time",
                                                       "PSGHyp_TIB=Time in bed"};
    // The name differs from the first probe's only in case, so the later line replaces the earlier
    // one, spelling included, and keeps its place at the front of the list.
    AddModule<TProbeModule>(generator).Descriptions = {"PSGHyp_tst=Total sleep time (1234R)"};
    auto& descriptions = AddModule<TParameterDescriptionsModule>(generator);
    // No recording is attached; collecting the descriptions does not need one.
    ASSERT_TRUE(descriptions.Calculate(0, 10));
    EXPECT_EQ(descriptions.Descriptions().Lines(),
              (std::vector<std::string>{"PSGHyp_tst=Total sleep time (1234R)", "PSGHyp_TIB=Time in bed"}));
    EXPECT_EQ(descriptions.DataSetNrRecords(), 2);
    TCursor cursor;
    descriptions.SetAttachedDataSet(&cursor);
    cursor.Record = 1;
    EXPECT_EQ(VarToStr(descriptions.DBGetValue("Name")), "PSGHyp_TIB");
    EXPECT_EQ(VarToStr(descriptions.DBGetValue("Description")), "Time in bed");
    // With two records the valid positions are 0 and 1, so 2 is the first one past the end and has
    // to raise the assertion.
    cursor.Record = 2;
    EXPECT_EQ(AssertionText([&] { descriptions.DBGetValue("Name"); }), kAssertIndexOutOfRange);
}

// Builds a results document with a single answer. The arguments go in unescaped, so a caller can
// pass a character reference such as a line feed in the value, but must supply text that is valid
// inside an XML attribute.
std::string ImportFile(const std::string& ACategory, const std::string& AId, const std::string& AValue,
                       const std::string& AType = "float") {
    return "<answers><category Name=\"" + ACategory + "\"><answer Id=\"" + AId + "\" Type=\"" + AType +
           "\" Value=\"" + AValue + "\"/></category></answers>";
}

TEST(InformationModulesTest, ImportedVariablesFollowTheMatchAndOverwriteRules) {
    TTempDir dir;
    auto file = test::MakeRecording(dir.File("import.edf"), {{60, 30, "Event"}, {1800, 0, "Split report"}});
    TCustomEDFplusAnalysisXMLReportGenerator generator;
    auto& probe = AddModule<TProbeModule>(generator);
    probe.Category = "PSG_Hypnogram";
    probe.Prefix = "20081021_PSGHyp_";
    // Keeps the split annotation out of the count, which makes the probe's Count 1 for the whole
    // period.
    probe.SetRegExprFilterStr("^Event$");
    auto& import = AddModule<TImportExternalXMLVariablesModule>(generator);
    generator.SetEDFplusFile(file.get());

    const std::string onDisk = dir.File("external.xml");
    // The digits before the first underscore differ from those in the probe's prefix, yet both ids
    // name the same variable. Since this import may not overwrite, its 99 gives way to the probe's
    // own 1.
    test::WriteTextFile(onDisk, ImportFile("PSG_Hypnogram", "20200101_PSGHyp_Count", "99"));
    EXPECT_EQ(import.AddXML(onDisk, false), 0);                                            // kept
    // The variable exists only in another category, so nothing matches and the answer is added
    // under its own id.
    EXPECT_EQ(import.AddXML(ImportFile("Other", "20200101_PSGHyp_Count", "5"), false), 1); // other category
    EXPECT_EQ(import.AddXML(ImportFile("PSG_Hypnogram", "Extra_Note", "line 1&#10;line 2", "string"), false),
              2);
    TMemoryStream stream;
    const std::string text = ImportFile("PSG_Hypnogram", "19990101_PSGHyp_Length", "1.5");
    stream.Write(text.data(), text.size());
    // Writing leaves the position at the end, so it goes back to the start before the import reads
    // the stream.
    stream.SetPosition(0);
    EXPECT_EQ(import.AddXML(stream, true), 3); // overwrites
    EXPECT_EQ(import.Count(), 4);

    ASSERT_TRUE(generator.Analyse(0, 3600));
    ASSERT_TRUE(generator.GetAnalysisResults());
    TXMLDoc& xml = generator.XML();
    EXPECT_EQ(AnswerAttribute(xml, "PSG_Hypnogram", "20081021_PSGHyp_Count"), "1"); // left alone
    EXPECT_EQ(AnswerAttribute(xml, "Other", "20200101_PSGHyp_Count"), "5");
    // Added once, for interval 0; later intervals find it and leave it.
    EXPECT_EQ(AnswerAttribute(xml, "Other", "20200101_PSGHyp_Count", "Value2"), "<none>");
    // The single line feed comes back as a carriage return and line feed, and the attribute value
    // is returned in its escaped form.
    EXPECT_EQ(AnswerAttribute(xml, "PSG_Hypnogram", "Extra_Note"), "line 1&#13;&#10;line 2");
    // Overwritten: type and value; the id names the same variable and stays, so the split values stay with
    // it.
    EXPECT_EQ(AnswerAttribute(xml, "PSG_Hypnogram", "20081021_PSGHyp_Length"), "1.5");
    // The import replaces just the value for interval 0, turning 3600 into 1.5. The first part of
    // the split night keeps the 1800 s the probe wrote for it.
    EXPECT_EQ(AnswerAttribute(xml, "PSG_Hypnogram", "20081021_PSGHyp_Length", "Value1"), "1800");
    // The search ignores the digits in front, so a second answer under the imported id would be
    // counted here too.
    EXPECT_EQ(xml.GetNodes("//answer[contains(@Id, 'PSGHyp_Length')]").size(), 1u);
}

TEST(InformationModulesTest, ImportRefusesWhatIsNotAPlainResultsFile) {
    TTempDir dir;
    const std::string secret = dir.File("secret.txt");
    // The file exists, so the entity that refers to it below is not refused merely because its
    // target is missing.
    test::WriteTextFile(secret, "SECRET");
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<answers>";
    // AddXML takes either a file name or the XML text itself, so both kinds are mixed here. The
    // entries cover text that is not XML, a missing file, document type declarations with external
    // or nested entities, 5000 nested elements that are never closed, and a byte pair that is not
    // valid UTF-8. Each has to return -1.
    const std::vector<std::string> refused = {
        "not xml at all",
        "",
        dir.File("missing.xml"),
        "<!DOCTYPE answers [<!ENTITY s SYSTEM \"file://" + secret +
            "\">]><answers><category Name=\"a\">"
            "<answer Id=\"x\" Value=\"&s;\"/></category></answers>",
        "<!DOCTYPE answers SYSTEM \"http://192.0.2.1/evil.dtd\"><answers/>",
        "<!DOCTYPE answers [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<answers><category Name=\"c\"><answer Id=\"b\" Value=\"&b;\"/></category></answers>",
        deep,
        std::string("<answers>\xC3\x28</answers>"),
    };
    TImportExternalXMLVariablesModule module(nullptr);
    for (size_t i = 0; i < refused.size(); ++i)
        EXPECT_EQ(module.AddXML(refused[i], false), -1) << i;
    const std::string huge = dir.File("huge.xml");
    // Well-formed XML, but with 65 * 1024 * 1024 = 68157440 spaces inside the root element.
    test::WriteTextFile(huge, "<answers>" + std::string(65 * 1024 * 1024, ' ') + "</answers>");
    EXPECT_EQ(module.AddXML(huge, false), -1);
    // A refused import leaves nothing behind in the list.
    EXPECT_EQ(module.Count(), 0);
}

TEST(InformationModulesTest, HistogramFigures) {
    THistogram2DModule module(nullptr);
    TXMLDoc xml;
    // There is no generator to supply a document, so the module gets one directly before it writes
    // answers.
    module.SetXML(&xml);
    module.SetDBDisplayedName("LM interval histogram");
    EXPECT_EQ(module.RegExprFilterStr(), "<?xml");

    module.SetDataPoints("[[0,12],[30,5], [60,1], [90,0]]");
    EXPECT_EQ(module.NrDataPoints(), 4);
    EXPECT_EQ(module.NrDimensions(), 2);
    EXPECT_EQ(module.DataSetNrRecords(), 4);
    ASSERT_TRUE(module.Calculate(0, 1));
    EXPECT_EQ(module.DataSetNrRecords(), 4); // a calculation keeps the points
    // The first number of a point is the value and the second its weight: (0 * 12 + 30 * 5 + 60 *
    // 1 + 90 * 0) / (12 + 5 + 1 + 0) = 210 / 18, about 11.67.
    EXPECT_NEAR(static_cast<double>(module.AverageValue()), (30.0 * 5 + 60) / 18, 1e-12);
    EXPECT_EQ(module.MinimumValue(), 0);
    ASSERT_TRUE(module.GetAnalysisResults());
    // The displayed name serves as the category unchanged and, with its spaces removed, as the
    // start of the answer id.
    EXPECT_EQ(AnswerAttribute(xml, "LM interval histogram", "LMintervalhistogramMinVal"), "0");
    EXPECT_EQ(AnswerAttribute(xml, "LM interval histogram", "LMintervalhistogramAvgVal", "Type"), "float");
    // No cursor is attached here, so the value comes from the first point, [0,12].
    EXPECT_EQ(VarToFloat(module.DBGetValue("Y")), 12);

    // Both weights are zero, so there is nothing to average: the figures become NaN and are
    // written as "NAN", replacing the earlier answers in the same document.
    module.SetDataPoints("[[10,0],[20,0]]");
    ASSERT_TRUE(module.Calculate(0, 1));
    EXPECT_TRUE(std::isnan(module.AverageValue()));
    EXPECT_TRUE(std::isnan(module.MinimumValue()));
    ASSERT_TRUE(module.GetAnalysisResults());
    EXPECT_EQ(AnswerAttribute(xml, "LM interval histogram", "LMintervalhistogramAvgVal"), "NAN");
    EXPECT_EQ(AnswerAttribute(xml, "LM interval histogram", "LMintervalhistogramMinVal"), "NAN");

    module.SetDataPoints("");
    EXPECT_EQ(module.NrDataPoints(), 0);
    EXPECT_EQ(module.DataSetNrRecords(), 0);
    // Three ways to be refused: a missing closing bracket, a text where a number belongs, and a
    // point with three numbers. The last is a valid array, so it gets a message of its own.
    EXPECT_EQ(AssertionText([&] { module.SetDataPoints("[[1,2],[3,4]"); }), "Invalid Array String");
    EXPECT_EQ(AssertionText([&] { module.SetDataPoints("[[1,\"a\"]]"); }), "Invalid Array String");
    EXPECT_EQ(AssertionText([&] { module.SetDataPoints("[[1,2,3]]"); }), "Invalid number of dimensions");
}

} // namespace
} // namespace hypnova
