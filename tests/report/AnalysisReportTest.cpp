/*
 * Exercises the report binding from results text to finished PDF. Answers in the XML results
 * document become report variables and the split-interval table when SetVariableValues runs, so
 * that call has to follow a change to the document. Export, preview and printing also need an
 * analysed period. An operation that fails returns false and leaves its reason in Failure() until
 * a later one replaces or clears it. Every test builds its own binding and, where files are
 * written, its own temporary folder, so no state passes between them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/EDFplusAnalysisDefault.h"
#include "analysis/sleep/EDFplusSleepAnalysisBase.h"
#include "common/Paths.h"
#include "common/StrUtils.h"
#include "report/HypnovaAnalysisReport.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::TTempDir;

// The generator moves into the report, which owns it from here on; tests reach it through
// XMLReport(). Nothing is analysed yet and no export filter is set.
std::unique_ptr<THypnovaAnalysisReport> Binding() {
    return std::make_unique<THypnovaAnalysisReport>(
        std::make_unique<TEDFplusSleepAnalysisXMLReportGenerator>());
}

// A binding whose results document holds exactly this text.
std::unique_ptr<THypnovaAnalysisReport> BindingWith(const std::string& AAnswers) {
    auto binding = Binding();
    binding->XMLReport().XML().SetAsString("<answers>" + AAnswers + "</answers>");
    EXPECT_FALSE(binding->XMLReport().XML().Error().Signaled());
    EXPECT_TRUE(binding->SetVariableValues());
    return binding;
}

// Puts the kind in front of the value, so that a right value of the wrong kind fails too: 412.5 as
// a float gives f:412.5, as text it would start with s:. A name without a variable gives a marker
// that has no such prefix.
std::string Describe(const TfrxReport& AReport, const std::string& AName) {
    TfrxValue value;
    if (!AReport.VariableValue(AName, value))
        return "<none>";
    switch (value.Kind()) {
    case TfrxValue::TKind::Integer:
        return "i:" + value.AsText();
    case TfrxValue::TKind::Float:
        return "f:" + FloatToStr(value.AsFloat());
    case TfrxValue::TKind::Text:
        return "s:" + value.TextValue();
    default:
        return "?";
    }
}

// Pins how Id and Type shape a variable. The eight digits and the underscore in front are dropped,
// so 20081021_PSGHyp_TST is looked up as PSGHyp_TST, while 12345_ stays whole. An answer without a
// Type is taken as text, and the type blob gives no variable.
TEST(AnalysisReportTest, VariablesFromTheResultsDocument) {
    auto binding = BindingWith(
        R"(<category Name="PSG_Hypnogram"><answer Id="20081021_PSGHyp_TST" Type="float" Value="412.5"/>
             <answer Id="20081021_PSGHyp_SOLAT" Type="float" Value="NAN"/>
             <answer Id="20081021_PSGHyp_EpochDuration" Type="integer" Value="thirty"/>
             <answer Id="20081021_PSGHyp_Empty" Type="float" Value=""/>
             <answer Id="12345_" Type="string" Value="kept"/>
             <answer Id="Report_UserName" Value="O'Brien"/>
             <answer Id="20081021_Odd" Type="blob" Value="x"/></category>
           <category Name="Nothing"/>)");
    const TfrxReport& report = binding->FRReport();
    EXPECT_EQ(Describe(report, "PSGHyp_TST"), "f:412.5");
    EXPECT_EQ(Describe(report, "PSGHyp_SOLAT"), "f:NAN");
    EXPECT_EQ(Describe(report, "PSGHyp_EpochDuration"), "i:-1");
    // An empty value becomes empty text although its type is float, while the unreadable integer
    // above becomes -1. Text is held as a quoted literal with the quotes inside it doubled, so
    // O'Brien is stored as 'O''Brien'.
    EXPECT_EQ(Describe(report, "PSGHyp_Empty"), "s:''");
    EXPECT_EQ(Describe(report, "12345_"), "s:'kept'");
    EXPECT_EQ(Describe(report, "Report_UserName"), "s:'O''Brien'");
    EXPECT_EQ(Describe(report, "Odd"), "<none>");
    EXPECT_EQ(report.Categories(), (std::vector<std::string>{" PSG_Hypnogram"}));
    EXPECT_EQ(binding->CallUserFunction("IsNaN", {TfrxValue::Float(NAN)}), TfrxValue::Boolean(true));
}

// Value1 and Value2 become rows 0 and 1 of the table, and the plain Value is left out of it: the
// rows for PSGHyp_TST hold 150 and NaN, not 400. PSGHyp_TIB has no numbered values and so gets no
// column.
TEST(AnalysisReportTest, SplitAnalysisTable) {
    auto binding = BindingWith(
        R"(<category Name="PSG_Hypnogram">
             <answer Id="20081021_PSGHyp_TST" Type="float" Value="400" Value1="150" Value2="NaN"/>
             <answer Id="20081021_PSGHyp_EpochDuration" Type="integer" Value="30" Value1="30" Value2="x"/>
             <answer Id="20140214_PSGResp_ApneaHypopnea_MeanDuration" Type="float" Value="1" Value1="12.5" Value2="?"/>
             <answer Id="20081021_PSGHyp_AnalysisStart" Type="datetime" Value="1" Value1="39742.5" Value2=""/>
             <answer Id="Label" Value="" Value1="first" Value2="second"/>
             <answer Id="20081021_PSGHyp_TIB" Type="float" Value="400"/></category>)");
    const TfrxTable& table = binding->SplitAnalysisDatabase();
    const std::vector<std::string> columns = table.FieldNames();
    // Columns keep the order of the answers. PSGResp_ApneaHypopnea_MeanDuration has 34 characters,
    // above the limit of 32, and is shortened to end in MeanDur, which makes 29.
    EXPECT_EQ(columns,
              (std::vector<std::string>{"PSGHyp_TST", "PSGHyp_EpochDuration", "PSGResp_ApneaHypopnea_MeanDur",
                                        "PSGHyp_AnalysisStart", "Label"}));
    ASSERT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(table.Cell(0, "PSGHyp_TST").AsFloat(), 150);
    EXPECT_TRUE(std::isnan(table.Cell(1, "PSGHyp_TST").AsFloat()));
    EXPECT_EQ(table.Cell(0, "PSGHyp_EpochDuration").AsInteger(), 30);
    // What cannot be read depends on the type: the integer x and the empty date and time give null
    // cells, while the float ? gives -1. This differs from the variables, where an unreadable
    // integer is -1.
    EXPECT_TRUE(table.Cell(1, "PSGHyp_EpochDuration").IsNull());
    EXPECT_EQ(table.Cell(1, "PSGResp_ApneaHypopnea_MeanDur").AsFloat(), -1);
    EXPECT_EQ(table.Cell(0, "PSGHyp_AnalysisStart").Kind(), TfrxValue::TKind::DateTime);
    EXPECT_TRUE(table.Cell(1, "PSGHyp_AnalysisStart").IsNull());
    EXPECT_EQ(table.Cell(1, "Label").AsText(), "second");

    // Without numbered values the table still has one column, named Empty. That tells this case
    // apart from a table that could not be made, which has no columns at all.
    EXPECT_EQ(BindingWith(R"(<category Name="A"><answer Id="x" Type="float" Value="1"/></category>)")
                  ->SplitAnalysisDatabase()
                  .FieldNames(),
              (std::vector<std::string>{"Empty"}));
    // A name still too long, or a type outside the list: no table, the variables all the same.
    const struct {
        const char* Answer;
        const char* Cause;
    } answers[] = {
        {R"(<answer Id="20081021_AVeryLongVariableNameThatKeepsGoingOn" Type="float" Value="1" Value1="2"/>)",
         "Length of fieldname AVeryLongVariableNameThatKeepsGoingOn > 32 characters"},
        {R"(<answer Id="20081021_Odd" Type="blob" Value="1" Value1="2"/>)", "Unsupported field type: blob"},
    };
    // BindingWith expects SetVariableValues to succeed, so each round also shows that leaving the
    // table out does not fail the setting; the cause is found in Failure() instead. The long name
    // has 37 characters even without its leading digits.
    for (const auto& answer : answers) {
        auto failed = BindingWith(std::string("<category Name=\"A\">") + answer.Answer + "</category>");
        EXPECT_TRUE(failed->SplitAnalysisDatabase().FieldNames().empty()) << answer.Answer;
        EXPECT_EQ(failed->Failure(),
                  std::string("The split-interval table was left out of the report: ") + answer.Cause);
        // The next setting that makes the table clears it.
        failed->XMLReport().XML().SetAsString(
            R"(<answers><category Name="A"><answer Id="x" Type="float" Value="1" Value1="2"/></category></answers>)");
        EXPECT_TRUE(failed->SetVariableValues());
        EXPECT_EQ(failed->Failure(), "");
    }
    EXPECT_EQ(binding->Failure(), "");
}

TEST(AnalysisReportTest, UserFunctions) {
    auto binding = Binding();
    auto call = [&](const char* AName, std::vector<TfrxValue> AArguments) {
        return binding->CallUserFunction(AName, AArguments).AsText();
    };
    using V = TfrxValue;
    // Fractions are cut off, not rounded: 3599.9 stays 59m59s. From 3600 on the form changes to
    // hours and minutes, and the hours run on past a day, so 360000 / 3600 gives 100h.
    EXPECT_EQ(call("AutoScaleSeconds", {V::Float(3599.9)}), "59m59s");
    EXPECT_EQ(call("AutoScaleSeconds", {V::Float(3600)}), "01h00m");
    EXPECT_EQ(call("AutoScaleSeconds", {V::Float(360000)}), "100h00m");
    EXPECT_EQ(call("AutoScaleSeconds", {V::Float(-1)}), "-");
    EXPECT_EQ(call("AutoScaleSeconds", {V::Float(NAN)}), "-");
    EXPECT_EQ(call("SecToHHMM", {V::Float(27000)}), "07h30m");
    EXPECT_EQ(call("SecToHHMM", {V::Float(-5)}), "--h--m");
    // This form wraps at 24 hours, unlike AutoScaleSeconds: 86460 - 86400 leaves 60 seconds, shown
    // as 00h01m.
    EXPECT_EQ(call("SecToHHMM", {V::Float(86400 + 60)}), "00h01m");
    EXPECT_EQ(call("SecToHHMMSS", {V::Float(3725)}), "01h02m05s");
    EXPECT_EQ(call("SecToHHMMSS", {V::Float(-1)}), "--h--m--s");
    EXPECT_EQ(binding->CallUserFunction("SecToTime", {V::Float(43200)}).AsFloat(), 0.5);
    EXPECT_EQ(call("ConvertStringToFormatDouble", {V::Text("NaN"), V::Text("%.1f")}), "-");
    EXPECT_EQ(call("ConvertStringToFormatDouble", {V::Text("abc"), V::Text("%.1f")}), "-");
    // A double holds 2.25 exactly, so this is a true tie. It goes up to 2.3, where printf rounding
    // to even would give 2.2.
    EXPECT_EQ(call("ConvertStringToFormatDouble", {V::Float(2.25), V::Text("%.1f")}), "2.3");
    EXPECT_EQ(call("GetArrayItem", {V::Text("[10,20,30]"), V::Integer(1)}), "20");
    // An index past the end and a list without its closing bracket both give 0; a negative index
    // raises an assertion instead, as checked further down.
    EXPECT_EQ(call("GetArrayItem", {V::Text("[10,20,30]"), V::Integer(5)}), "0");
    EXPECT_EQ(call("GetArrayItem", {V::Text("[10,20"), V::Integer(0)}), "0");
    EXPECT_EQ(call("getarrayitem2d", {V::Text("[[1,2],[3,4]]"), V::Integer(1), V::Integer(0)}), "3");
    // IsNAN here and IsNaN in the first test reach the same function, so letter case in a name
    // makes no difference.
    EXPECT_EQ(call("IsNAN", {V::Text("nan")}), "True");
    EXPECT_EQ(call("IsNAN", {V::Float(1)}), "False");
    EXPECT_EQ(call("IsReportModeCompact", {}), "True");
    binding->SetIsReportModeCompact(false);
    EXPECT_EQ(call("IsReportModeCompact", {}), "False");
    EXPECT_THROW(call("GetArrayItem", {V::Text("[1]"), V::Integer(-1)}), EAssertionFailed);
    // The names called above are nine when letter case is ignored, so registering another function
    // means raising this number.
    EXPECT_EQ(binding->FRReport().Functions().size(), 9u);
}

TEST(AnalysisReportTest, ModuleDataSetsExportAndFooters) {
    TTempDir dir;
    auto file = test::MakeRecording(dir.File("night.edf"), {{60, 30, "Event"}});
    auto binding = Binding();
    TCustomEDFplusAnalysisModuleList& modules = binding->XMLReport().ModuleList();
    auto probe = std::make_unique<test::TProbeModule>(nullptr);
    // The descriptions are set before the module moves into the list, since the local pointer is
    // empty afterwards. Each Name=Description pair becomes one row of the ParameterDescriptions
    // data set.
    probe->Descriptions = {"TST=Total sleep time", "TIB=Time in bed"};
    modules.Add(std::move(probe));
    modules.Add(std::make_unique<TParameterDescriptionsModule>(nullptr));
    binding->XMLReport().SetEDFplusFile(file.get());

    TfrxTemplate& report = binding->FRReport().Template();
    // The raw string needs its own delimiter, tpl, because the memo text ends in a closing
    // parenthesis followed by a quote, which would end a plain raw string early. Brackets and
    // quotes in the expressions are XML entities since they stand inside an attribute.
    ASSERT_NO_THROW(report.LoadFromString(R"tpl(<TfrxReport ReportOptions.LastChange="2026-12-15T10:00:00">
      <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297">
        <TfrxMasterData Name="Rows" Top="0" Width="700" Height="20" DataSet="ParameterDescriptions">
          <TfrxMemoView Left="0" Top="0" Width="600" Height="20"
                        Text="[&lt;ParameterDescriptions.&quot;Name&quot;&gt;]: [&lt;ParameterDescriptions.&quot;Description&quot;&gt;] ([Probe_Count])"/>
        </TfrxMasterData>
        <TfrxPageFooter Name="OwnFooter" Top="200" Width="700" Height="20"/>
      </TfrxReportPage>
      <TfrxReportPage Name="Page2"/></TfrxReport>)tpl"));
    TfrxPDFExport pdf;
    binding->SetExportFilter(&pdf);
    EXPECT_FALSE(binding->ExportTo(dir.File("report.pdf"))); // not analysed yet
    // Analyse has to come first, then SetVariableValues, which turns its results into the
    // variables and rows that the export prints.
    ASSERT_TRUE(binding->XMLReport().Analyse(0, 3600));
    ASSERT_TRUE(binding->SetVariableValues());
    ASSERT_TRUE(binding->ExportTo(dir.File("report.pdf")));
    ASSERT_TRUE(FileExists(dir.File("report.pdf")));

    EXPECT_NE(report.Root().Find("ParameterDescriptions"), nullptr); // made on the data page
    EXPECT_NE(report.Root().Find("SplitAnalysis"), nullptr);
    EXPECT_EQ(report.Root().Find("OwnFooter"), nullptr); // replaced
    ASSERT_NE(report.Root().Find("ProgramAndReportInformation1"), nullptr);
    ASSERT_NE(report.Root().Find("ProgramAndReportInformation2"), nullptr);
    const TfrxPreparedPages& pages = binding->FRReport().PreparedPages();
    ASSERT_EQ(pages.size(), 2u);
    std::vector<std::string> texts;
    for (const TfrxPreparedItem& item : pages[0].Items)
        texts.push_back(item.Lines.join("\n").toStdString());
    EXPECT_EQ(texts[0], "TST: Total sleep time (1)");
    EXPECT_EQ(texts[1], "TIB: Time in bed (1)");
    // The date comes from ReportOptions.LastChange in the template, 2026-12-15T10:00:00, and not
    // from the day of the run, so the expected footer stays the same.
    const std::string footer = THypnovaAnalysisReport::IdentificationText(0) + " " +
                               THypnovaAnalysisReport::IdentificationText(1) + " 15 Dec 2026\n" +
                               THypnovaAnalysisReport::IdentificationText(2);
    EXPECT_NE(std::find(texts.begin(), texts.end(), footer), texts.end()) << texts.back();

    // Only a data page: no program footer.
    auto empty = Binding();
    empty->AddPageFooters();
    EXPECT_EQ(empty->FRReport().Template().Root().Find("ProgramAndReportInformation1"), nullptr);
}

// Each operation that fails says what it did not do and why; the next one starts without that word.
TEST(AnalysisReportTest, AFailedOperationSaysWhatAndWhy) {
    TTempDir dir;
    // Nothing can be created below a plain file, whatever rights the user has, so this write error
    // does not depend on permissions.
    test::WriteTextFile(dir.File("plain"), "a file, not a folder");
    auto file = test::MakeRecording(dir.File("night.edf"), {{60, 30, "Event"}});
    auto binding = Binding();
    binding->XMLReport().ModuleList().Add(std::make_unique<TParameterDescriptionsModule>(nullptr));
    binding->XMLReport().SetEDFplusFile(file.get());
    ASSERT_NO_THROW(binding->FRReport().Template().LoadFromString(
        R"(<TfrxReport><TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297"/></TfrxReport>)"));
    const std::string pdfFile = dir.File("report.pdf"), blocked = dir.File("plain/report.pdf");
    TfrxPDFExport pdf;

    const struct {
        const char* What;
        std::function<bool()> Operation;
        std::string Failure;
    } early[] = {
        {"export", [&] { return binding->ExportTo(pdfFile); },
         "The report [" + pdfFile + "] was not written: the period has not been analysed"},
        {"preview", [&] { return binding->Preview(); },
         "The preview could not be shown: the period has not been analysed"},
        {"print", [&] { return binding->Print(); },
         "The report was not printed: the period has not been analysed"},
    };
    for (const auto& c : early) {
        EXPECT_FALSE(c.Operation()) << c.What;
        EXPECT_EQ(binding->Failure(), c.Failure) << c.What;
    }

    ASSERT_TRUE(binding->XMLReport().Analyse(0, 3600));
    ASSERT_TRUE(binding->SetVariableValues());
    // The order of the rows counts, because the lambdas run in the loop below and share one
    // binding. The first needs it without a filter, the second sets one, and the third writes its
    // file with that filter. An empty text means success, so the third row also shows that the
    // reason left by the second is cleared.
    const struct {
        const char* What;
        std::function<bool()> Operation;
        std::string Failure;
    } analysed[] = {
        {"no filter", [&] { return binding->ExportTo(pdfFile); },
         "The report [" + pdfFile + "] was not written: no export filter was given"},
        {"blocked",
         [&] {
             binding->SetExportFilter(&pdf);
             return binding->ExportTo(blocked);
         },
         "The report [" + blocked + "] was not written: Unable to write \"" + blocked +
             "\": Cannot create file \"" + blocked + "\". Not a directory"},
        {"written", [&] { return binding->ExportTo(pdfFile); }, ""},
        {"preview", [&] { return binding->Preview(); },
         "The preview could not be shown: No display for the preview"},
        {"print", [&] { return binding->Print(); }, "The report was not printed: No printer available"},
        {"designer", [&] { return binding->DesignReport(); },
         "The report designer was not opened: it is not available"},
    };
    for (const auto& c : analysed) {
        EXPECT_EQ(c.Operation(), c.Failure.empty()) << c.What;
        EXPECT_EQ(binding->Failure(), c.Failure) << c.What;
    }
    EXPECT_TRUE(FileExists(pdfFile));
    EXPECT_FALSE(FileExists(blocked));
}

TEST(AnalysisReportTest, PicturesAndDefaultLayout) {
    auto binding = Binding();
    ASSERT_TRUE(binding->SetDefaultReportLayout());
    TfrxTemplate& report = binding->FRReport().Template();
    for (const char* name :
         {"InstituteAndPatientInformation", "InstitutionInformation", "PatientInformation",
          "Band_RecordingInformation", "Band_HypnogramAnalysisResults", "Band_ApneaAnalysisResults",
          "Band_LMAnalysisResults", "GroupAnalysisParameterDescriptions", "MemoAnalysisParameterDescription",
          "Band_ParameterDescriptions", "ProgramAndReportInformation1"})
        EXPECT_NE(report.Root().Find(name), nullptr) << name;
    EXPECT_EQ(THypnovaAnalysisReport::ResourceImage("BMP_YourLogo").size(), QSize(150, 180));

    // The template owns the added component and picture refers to it directly, so the checks below
    // see what PrepareReport changes in place.
    TfrxComponent& picture = report.Root()
                                 .Find("Band_RecordingInformation")
                                 ->Add(std::make_unique<TfrxComponent>("TfrxPictureView"));
    picture.Set("Name", "Picture_WholeRecordingHypnogram");
    picture.Set("Width", "200");
    picture.Set("Height", "20");
    picture.Set("AutoSize", "True");
    picture.Set("Stretched", "True");
    ASSERT_TRUE(binding->PrepareReport(true)); // no handler: nothing changes
    EXPECT_EQ(picture.Get("Height"), "20");
    binding->SetOnSetBitmapImage(
        [](TfrxComponent&, TfrxPicture& APicture) { APicture = QImage(800, 300, QImage::Format_RGB32); });
    ASSERT_TRUE(binding->PrepareReport(true));
    // The height follows the bitmap's proportions at the object's width: 200 * 300 / 800 = 75, in
    // place of the 20 set above. GetBoolean is given true as its default, so a missing AutoSize
    // would fail the check as well.
    EXPECT_EQ(picture.GetFloat("Height", 0), 75);
    EXPECT_FALSE(picture.GetBoolean("AutoSize", true));
}

} // namespace
} // namespace hypnova
