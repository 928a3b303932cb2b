/*
 * Parses report templates from text and files, queries and edits the component tree, then saves
 * and parses it again to show that nothing is lost. The sample text carries character references,
 * a comment and an unfamiliar component, so a lossy save is noticed. Input that must be refused is
 * checked by the message of the raised EfrxTemplateError. Each test builds its own report objects,
 * so none depends on another.
 */
#include <gtest/gtest.h>

#include "common/Paths.h"
#include "reportengine/Template.h"
#include "support/Expect.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::TTempDir;

// The line break in the memo text is written as character references because an XML parser turns a
// literal break inside an attribute into a space. RefusesWhatIsNoTemplate also cuts this text in
// half to get a document that ends too early.
const std::string kTemplate = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="1" ReportOptions.Name="Sleep report" Future.Option="kept">
  <!-- made by hand -->
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10">
    <TfrxPageHeader Name="Header" Left="0" Top="20" Width="718.1" Height="120" Stretched="True">
      <TfrxMemoView Name="PatientInformation" Left="200" Top="0" Width="200" Height="64"
                    Text="Patient: [PatInfo_Name]&#13;&#10;Born: [FormatDateTime('dd mmm yyyy', &lt;PatInfo_BirthDate&gt;)]"/>
      <TfrxSparkline Name="FromANewerDesigner" Kind="Bars"><Point X="1"/></TfrxSparkline>
    </TfrxPageHeader>
    <TfrxMasterData Name="Band1" Left="0" Top="160" Width="718.1" Height="100" RowCount="1"/>
  </TfrxReportPage>
</TfrxReport>
)";

TEST(TemplateTest, LoadsAndSavesWithoutLoss) {
    TfrxTemplate report;
    ASSERT_NO_THROW(report.LoadFromString(kTemplate));
    // A data page is made when the template has none; it is page 0.
    ASSERT_EQ(report.Pages().size(), 2u);
    EXPECT_EQ(report.DataPage().ClassName(), "TfrxDataPage");
    // ReportPages() leaves the data page out: the one page in the text gives 1 here and 2 in
    // Pages().
    ASSERT_EQ(report.ReportPages().size(), 1u);
    // The lookup is in lower case while the template says PatientInformation, so Find has to
    // ignore case.
    TfrxComponent* memo = report.Root().Find("patientinformation");
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->Get("Text"),
              "Patient: [PatInfo_Name]\r\nBorn: [FormatDateTime('dd mmm yyyy', <PatInfo_BirthDate>)]");
    EXPECT_EQ(memo->GetFloat("Width", 0), 200);
    EXPECT_EQ(BandKind(*memo->Parent()), TfrxBandKind::bkPageHeader);
    EXPECT_TRUE(memo->Parent()->GetBoolean("Stretched", false));
    EXPECT_EQ(report.Root().Get("Future.Option"), "kept");

    // Edit before saving, so that the round trip carries a changed value (200 becomes 250) along
    // with the loaded ones.
    memo->Set("Width", "250");
    TfrxTemplate again;
    ASSERT_NO_THROW(again.LoadFromString(report.SaveToString())) << report.SaveToString();
    // Output is compared with output, not with kTemplate: the layout may differ from the source
    // text, but a second pass must be stable.
    EXPECT_EQ(again.SaveToString(), report.SaveToString());
    EXPECT_EQ(again.Root().Find("PatientInformation")->Get("Text"), memo->Get("Text"));
    EXPECT_EQ(again.Root().Find("PatientInformation")->Get("Width"), "250");
    const TfrxComponent* unknown = again.Root().Find("FromANewerDesigner");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->Get("Kind"), "Bars");
    // The Point child has no name to search for, so it is reached by index; the size is asserted
    // first to keep that index valid.
    ASSERT_EQ(unknown->Elements().size(), 1u);
    EXPECT_EQ(unknown->Elements()[0]->Get("X"), "1");
    EXPECT_NE(again.SaveToString().find("<!-- made by hand -->"), std::string::npos);
}

TEST(TemplateTest, RefusesWhatIsNoTemplate) {
    // These elements are never closed, yet the depth message is expected, so the limit must stop
    // parsing before the missing end tags are noticed.
    std::string deep = "<TfrxReport>";
    for (int i = 0; i < 100; ++i)
        deep += "<a>";
    // The last case is one byte over the limit and all blanks. Blank text is not valid XML either,
    // so the size has to be tested before parsing.
    const struct {
        std::string Text;
        const char* Reason; // the start of the message
    } refused[] = {
        {"not xml", "Parse Error Line 1 Position 1, "},
        {kTemplate.substr(0, kTemplate.size() / 2), "Parse Error Line "},
        {"<Other/>", "Not a report template"},
        {"", "Parse Error Line 1 Position 0, \"Premature end of document.\""},
        {"<!DOCTYPE TfrxReport [<!ENTITY a \"aaaa\">]><TfrxReport Name=\"&a;\"/>",
         "Document type declarations are not accepted"},
        {std::string(40, '<').insert(0, "<TfrxReport>"), "Parse Error Line 1 Position "},
        {deep, "Template nested too deeply"},
        {std::string(TfrxTemplate::kMaxFileSize + 1, ' '), "Template too large"},
    };
    for (const auto& r : refused) {
        TfrxTemplate report;
        const std::string message =
            test::RaisedMessage<EfrxTemplateError>([&] { report.LoadFromString(r.Text); });
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(message.rfind(r.Reason, 0), 0u) << r.Text.substr(0, 40) << ": " << message;
        EXPECT_EQ(report.Pages().size(), 1u); // what was there is kept
    }
}

TEST(TemplateTest, FilesPagesAndNames) {
    TTempDir dir;
    TfrxTemplate report;
    EXPECT_EQ(test::RaisedMessage<EfrxTemplateError>([&] { report.LoadFromFile(dir.File("missing.fr3")); }),
              "File not found");
    TfrxComponent& page = report.AddReportPage(report.UniqueName("Page"));
    EXPECT_EQ(page.Name(), "Page1");
    // Page1 is now taken by the page added above, so the same prefix gives the next number.
    EXPECT_EQ(report.UniqueName("Page"), "Page2");
    ASSERT_NO_THROW(report.SaveToFile(dir.File("new.fr3")));
    TfrxTemplate loaded;
    ASSERT_NO_THROW(loaded.LoadFromFile(dir.File("new.fr3")));
    ASSERT_EQ(loaded.ReportPages().size(), 1u);
    // No width was set in this test: 210 comes from AddReportPage and has to survive the file.
    EXPECT_EQ(loaded.ReportPages()[0]->GetFloat("PaperWidth", 0), 210);
    // The wording of the message is left open; only the text that stands for a normal return is
    // ruled out.
    EXPECT_NE(
        test::RaisedMessage<EfrxTemplateError>([&] { report.SaveToFile(dir.File("no/such/dir/x.fr3")); }),
        "<nothing raised>");
    EXPECT_FALSE(FileExists(dir.File("no/such/dir/x.fr3")));
}

} // namespace
} // namespace hypnova
