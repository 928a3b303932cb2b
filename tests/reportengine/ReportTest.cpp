/*
 * Feeds small XML templates to the report engine, prepares them and checks first the prepared
 * pages, then what the outputs make of them. A test loads a template, adds its data sets,
 * variables and callbacks, and only then calls Prepare, because the layout reads them. The layout
 * checks look up prepared items by their text and compare rectangles in engine units, in which a
 * page with its margins taken off is about 1047 high. The output checks write PDF, PNG and HTML
 * into a temporary directory and read them back with command-line PDF tools, Qt's image reader and
 * an XML parser. Failures inside a template are collected in the report's error list, while limits
 * and failed exports are thrown.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <QImage>
#include <QXmlStreamReader>

#include <cstdlib>

#include "common/Format.h"
#include "common/Paths.h"
#include "common/StrUtils.h"
#include "reportengine/Export.h"
#include "reportengine/Preview.h"

#include "reportengine/Report.h"
#include "support/Expect.h"
#include "support/TempDir.h"
#include <QPrinter>

namespace hypnova {
namespace {

using test::TTempDir;

// Wraps the bands in an A4 page with margins of 10 mm, which leaves 277 mm of height. The bands
// are pasted in as they are, so quotes and angle brackets inside an attribute must already be
// written as XML entities.
std::string Page(const std::string& ABands) {
    return R"(<?xml version="1.0" encoding="utf-8"?><TfrxReport Version="1">
      <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10"
                      TopMargin="10" BottomMargin="10">)" +
           ABands + "</TfrxReportPage></TfrxReport>";
}

// All the texts of a page, one per line, in the order they were placed.
std::vector<std::string> Texts(const TfrxPreparedPage& APage) {
    // Pictures and other items without text are skipped, so an index into the result is not an
    // index into Items. A wrapped memo is one entry with line breaks in it.
    std::vector<std::string> texts;
    for (const TfrxPreparedItem& item : APage.Items)
        if (item.Kind == TfrxPreparedItem::TKind::Text)
            texts.push_back(item.Lines.join("\n").toStdString());
    return texts;
}

// Compares whole texts: "Nap" is not found in "End of naps" or in a longer memo.
bool Contains(const std::vector<std::string>& ATexts, const std::string& AText) {
    return std::find(ATexts.begin(), ATexts.end(), AText) != ATexts.end();
}

// Gives the first item whose whole text matches, or null. The pointer leads into APage.Items, so
// it is good only as long as those pages are. A memo that was wrapped has line breaks here and is
// not found by its source text.
const TfrxPreparedItem* Item(const TfrxPreparedPage& APage, const std::string& AText) {
    for (const TfrxPreparedItem& item : APage.Items)
        if (item.Kind == TfrxPreparedItem::TKind::Text && item.Lines.join("\n").toStdString() == AText)
            return &item;
    return nullptr;
}

// The error stream is merged into the output, so a tool's own complaint shows up in the message of
// a failing check.
std::string Shell(const std::string& ACommand) {
    return test::CommandOutput(ACommand + " 2>&1");
}

// A runaway template stops at the engine's limits (10 000 pages, 200 000 bands) with the reason, instead of
// filling the memory; a report exactly at a limit is made.
TEST(ReportTest, PageAndBandLimits) {
    // Each limit is tried at its exact value and one above it. The bands are 0.001 high so that
    // 200 000 of them take only 200 units and fit on one page: the band limit is met without
    // coming near the page limit.
    const struct {
        const char* Band;
        int32_t Rows;
        const char* Reason; // empty: the report is made
    } cases[] = {
        {R"(Height="10" StartNewPage="True")", 10000, ""},
        {R"(Height="10" StartNewPage="True")", 10001, "Too many pages"},
        {R"(Height="0.001")", 200000, ""},
        {R"(Height="0.001")", 200001, "Too many bands"},
    };
    for (const auto& c : cases) {
        // A new report for each case, so no pages or errors carry over from the one before.
        TfrxReport report;
        ASSERT_NO_THROW(report.Template().LoadFromString(
            Page(std::string(R"(<TfrxMasterData Name="Rows" Top="0" Width="700" )") + c.Band +
                 " RowCount=\"" + std::to_string(c.Rows) + "\"/>")));
        if (std::string(c.Reason).empty()) {
            EXPECT_NO_THROW(report.Prepare()) << c.Rows;
        } else {
            EXPECT_EQ(test::RaisedMessage<EfrxLimitError>([&] { report.Prepare(); }), c.Reason) << c.Rows;
            // The pages laid out before the limit was hit are not left behind as a partial result.
            EXPECT_TRUE(report.PreparedPages().empty());
        }
    }
}

// Sixty rows of 40 take 2400 units. Two pages offer at most 2 * 1047 = 2094, so a third is needed,
// and its room is enough for the rest with the column footer and the summary.
TEST(ReportTest, RowsPageBreaksHeadersAndFooters) {
    TfrxReport report;
    ASSERT_NO_THROW(report.Template().LoadFromString(Page(R"(
        <TfrxPageHeader Name="Head" Top="0" Width="718" Height="30">
          <TfrxMemoView Left="0" Top="0" Width="300" Height="20" Text="Sleep report"/>
        </TfrxPageHeader>
        <TfrxHeader Name="ColumnHeader" Top="40" Width="718" Height="20">
          <TfrxMemoView Left="0" Top="0" Width="300" Height="20" Text="Nap"/>
        </TfrxHeader>
        <TfrxMasterData Name="Rows" Top="80" Width="718" Height="40" DataSet="Naps">
          <TfrxMemoView Left="0" Top="0" Width="300" Height="20" Text="[Line#]: [&lt;Naps.&quot;Latency&quot;&gt; / 60] min"/>
        </TfrxMasterData>
        <TfrxFooter Name="ColumnFooter" Top="140" Width="718" Height="20">
          <TfrxMemoView Left="0" Top="0" Width="300" Height="20" Text="End of naps"/>
        </TfrxFooter>
        <TfrxReportSummary Name="Summary" Top="170" Width="718" Height="20">
          <TfrxMemoView Left="0" Top="0" Width="300" Height="20" Text="Summary"/>
        </TfrxReportSummary>
        <TfrxPageFooter Name="Foot" Top="300" Width="718" Height="22">
          <TfrxMemoView Left="0" Top="2" Width="718" Height="18" HAlign="haRight" Text="Page [Page#] of [TotalPages#]"/>
        </TfrxPageFooter>)")));
    TfrxUserDataSet naps("Naps");
    naps.Fields = {"Latency"};
    naps.Count = 60;
    // Records count from zero while [Line#] counts from one: record 0 gives 60 and prints "1: 1
    // min", record 59 gives 3600 and prints "60: 60 min".
    naps.OnGetValue = [](const std::string&, int32_t ARecord) {
        return TfrxValue::Integer(60 * (ARecord + 1));
    };
    // The report is given the address of a local object, so naps has to stay alive until Prepare
    // has read its records.
    report.AddDataSet(&naps);
    ASSERT_NO_THROW(report.Prepare()) << report.Errors().Message();
    // Not throwing is not enough: an expression that fails is only recorded, and Prepare still
    // returns normally.
    EXPECT_FALSE(report.Errors().Signaled()) << report.Errors().Message();

    const TfrxPreparedPages& pages = report.PreparedPages();
    // 1047 units of room per page: header 30, then rows of 40.
    ASSERT_EQ(pages.size(), 3u);
    for (size_t p = 0; p < pages.size(); ++p) {
        const std::vector<std::string> texts = Texts(pages[p]);
        EXPECT_EQ(texts.front(), "Sleep report") << p;
        // The first page can name the total only because a report that uses [TotalPages#] is laid
        // out twice, the first time to count.
        EXPECT_TRUE(Contains(texts, Format("Page %d of 3", {static_cast<int64_t>(p + 1)}))) << p;
        // The page footer sits on the bottom margin, whatever its Top in the template. Its memo
        // ends at 2 + 18 = 20 in a band of 22, so it stops 2 units above the margin, which the
        // tolerance of 3 allows for.
        EXPECT_NEAR(Item(pages[p], Format("Page %d of 3", {static_cast<int64_t>(p + 1)}))->Rect.bottom(),
                    297 * kfrxUnitsPerMM - 10 * kfrxUnitsPerMM, 3);
    }
    // Items are placed from the top down: index 0 is the page header, 1 the column header and 2
    // the first row.
    const std::vector<std::string> first = Texts(pages[0]);
    EXPECT_EQ(first[1], "Nap");
    EXPECT_EQ(first[2], "1: 1 min");
    EXPECT_FALSE(Contains(Texts(pages[1]), "Nap")); // the column header prints once
    const std::vector<std::string> last = Texts(pages[2]);
    EXPECT_TRUE(Contains(last, "60: 60 min"));
    EXPECT_TRUE(Contains(last, "End of naps"));
    EXPECT_TRUE(Contains(last, "Summary"));
    // Rows follow each other 40 units apart.
    EXPECT_NEAR(Item(pages[0], "2: 2 min")->Rect.top() - Item(pages[0], "1: 1 min")->Rect.top(), 40, 1e-9);
}

// A missing Font.Style and an empty one must both give a plain font, and a list separated by
// commas sets several flags at once.
TEST(ReportTest, FontStylesOfMemos) {
    TfrxReport report;
    ASSERT_NO_THROW(report.Template().LoadFromString(Page(R"(
        <TfrxMasterData Name="Band" Top="0" Width="718" Height="100" RowCount="1">
          <TfrxMemoView Left="0" Top="0" Width="200" Height="20" Text="plain"/>
          <TfrxMemoView Left="0" Top="20" Width="200" Height="20" Font.Style="" Text="empty style"/>
          <TfrxMemoView Left="0" Top="40" Width="200" Height="20" Font.Style="fsBold" Text="bold"/>
          <TfrxMemoView Left="0" Top="60" Width="200" Height="20" Font.Style="fsItalic,fsUnderline" Text="italic"/>
        </TfrxMasterData>)")));
    ASSERT_NO_THROW(report.Prepare());
    const struct {
        const char* Text;
        bool Bold, Italic, Underline;
    } cases[] = {{"plain", false, false, false},
                 {"empty style", false, false, false},
                 {"bold", true, false, false},
                 {"italic", false, true, true}};
    for (const auto& c : cases) {
        const TfrxPreparedItem* item = Item(report.PreparedPages().at(0), c.Text);
        // Stops the test before the pointer is used if the memo was not prepared or its text was
        // changed.
        ASSERT_NE(item, nullptr) << c.Text;
        EXPECT_EQ(item->Font.Bold, c.Bold) << c.Text;
        EXPECT_EQ(item->Font.Italic, c.Italic) << c.Text;
        EXPECT_EQ(item->Font.Underline, c.Underline) << c.Text;
    }
}

// A memo grows only with a StretchMode, here in a band that is Stretched. What lies below it moves
// down by the same amount unless its ShiftMode forbids it.
TEST(ReportTest, StretchedTextsShiftWhatIsBelow) {
    TfrxReport report;
    ASSERT_NO_THROW(report.Template().LoadFromString(Page(R"(
        <TfrxMasterData Name="Band" Top="0" Width="718" Height="60" RowCount="1" Stretched="True">
          <TfrxMemoView Name="Long" Left="0" Top="0" Width="120" Height="20" StretchMode="smActualHeight"
                        Text="A text that needs several lines at this narrow width to be shown whole"/>
          <TfrxMemoView Name="Below" Left="0" Top="30" Width="120" Height="20" Text="below"/>
          <TfrxMemoView Name="Fixed" Left="200" Top="30" Width="120" Height="20" ShiftMode="smDontShift" Text="fixed"/>
          <TfrxMemoView Name="Clipped" Left="400" Top="0" Width="60" Height="20" Text="does not stretch at all here"/>
        </TfrxMasterData>
        <TfrxMasterData Name="Next" Top="100" Width="718" Height="20" RowCount="1">
          <TfrxMemoView Left="0" Top="0" Width="120" Height="20" Text="next band"/>
        </TfrxMasterData>)")));
    ASSERT_NO_THROW(report.Prepare());
    const TfrxPreparedPage& page = report.PreparedPages().at(0);
    const TfrxPreparedItem* longText = nullptr;
    // The lines are joined with blanks because where the text wraps depends on the font's
    // measures; a lookup by the exact text would miss it.
    for (const TfrxPreparedItem& item : page.Items)
        if (item.Lines.join(" ").startsWith("A text"))
            longText = &item;
    ASSERT_NE(longText, nullptr);
    // How far the memo grew beyond its designed height of 20. The check for more than 10 matters
    // below: only then does the shifted memo push the band past its designed 60.
    const double growth = longText->Rect.height() - 20;
    EXPECT_GT(growth, 10);
    const double top = 10 * kfrxUnitsPerMM;
    EXPECT_NEAR(Item(page, "below")->Rect.top(), top + 30 + growth, 1e-6);
    EXPECT_NEAR(Item(page, "fixed")->Rect.top(), top + 30, 1e-6);
    // The next band starts where the stretched one ends, not at its own Top of 100. With a growth
    // of 40, "below" would end at 30 + 40 + 20 = 90, and the next band would start 90 under the
    // margin instead of 60.
    EXPECT_NEAR(Item(page, "next band")->Rect.top(), top + std::max(60.0, 30 + growth + 20), 1e-6);
    // Wrapped but not stretched: the text stays in its box (the outputs clip it).
    const TfrxPreparedItem* clipped = nullptr;
    for (const TfrxPreparedItem& item : page.Items)
        if (item.Lines.join(" ") == "does not stretch at all here")
            clipped = &item;
    ASSERT_NE(clipped, nullptr);
    EXPECT_GT(clipped->Lines.size(), 1);
    EXPECT_EQ(clipped->Rect.height(), 20);
}

// One title band mixes expressions that work with ones that fail, to show that a failure blanks
// only its own brackets and leaves the rest of the memo and the report standing. The object of an
// unknown type is passed over without counting as an error.
TEST(ReportTest, VariablesFunctionsTablesGroupsAndErrors) {
    TfrxReport report;
    ASSERT_NO_THROW(report.Template().LoadFromString(Page(R"(
        <TfrxReportTitle Name="Title" Top="0" Width="718" Height="100">
          <TfrxMemoView Left="0" Top="0" Width="700" Height="20" Text="[PSGHyp_TST] | [Name] | [Missing] | [Nothing]|"/>
          <TfrxMemoView Left="0" Top="20" Width="700" Height="20" Text="[SecToHHMM(&lt;PSGHyp_TST&gt;)] [1/0] [(1 +]"/>
          <TfrxMemoView Left="0" Top="40" Width="700" Height="20" DisplayFormat.Kind="fkNumeric"
                        DisplayFormat.FormatStr="%2.1f" Text="TST [&lt;PSGHyp_TST&gt; / 60]"/>
          <TfrxMemoView Left="0" Top="60" Width="700" Height="20" Visible="False" Text="hidden"/>
          <TfrxPictureView Name="Broken" Left="0" Top="80" Width="20" Height="20" Picture.Data="bm90IGFuIGltYWdl"/>
          <TfrxSparkline Name="FromTheFuture" Left="0" Top="80" Width="20" Height="20"/>
        </TfrxReportTitle>
        <TfrxGroupHeader Name="Group" Top="110" Width="718" Height="20" Condition="&lt;SplitAnalysis.&quot;Part&quot;&gt;">
          <TfrxMemoView Left="0" Top="0" Width="300" Height="20" Text="Part [&lt;SplitAnalysis.&quot;Part&quot;&gt;]"/>
        </TfrxGroupHeader>
        <TfrxMasterData Name="Splits" Top="140" Width="718" Height="20" DataSet="SplitAnalysis">
          <TfrxMemoView Left="0" Top="0" Width="300" Height="20" Text="[&lt;SplitAnalysis.&quot;PSGHyp_TST&quot;&gt;]"/>
        </TfrxMasterData>)")));
    // An empty name adds only the category. Categories keep their leading blank and the order in
    // which they were first added, and a repeated one is listed once.
    report.AddVariable(" PSG_Hypnogram", "", TfrxValue());
    report.AddVariable(" PSG_Hypnogram", "PSGHyp_TST", TfrxValue::Float(27000));
    // The text is handed over as a quoted literal, with its apostrophe taken care of, and prints
    // without the quotes.
    report.AddVariable(" PatientInformation", "Name", TfrxValue::Text(QuotedStringLiteral("O'Brien")));
    // A variable that exists but holds no value prints as blank and is no error, unlike [Missing],
    // which was never added.
    report.AddVariable(" PatientInformation", "Nothing", TfrxValue());
    report.AddFunction("function SecToHHMM(Seconds: Extended): String", "Custom", "");
    // The engine passes the declared name and the evaluated arguments. 27000 seconds are 450
    // minutes, and 450 / 60 and 450 % 60 give "07h30m".
    report.SetFunctionDispatcher([](const std::string& AName, const std::vector<TfrxValue>& AArguments) {
        EXPECT_EQ(AName, "SecToHHMM");
        const int64_t minutes = static_cast<int64_t>(AArguments.at(0).AsFloat()) / 60;
        return TfrxValue::Text(Format("%.2dh%.2dm", {minutes / 60, minutes % 60}));
    });
    EXPECT_EQ(report.Categories(), (std::vector<std::string>{" PSG_Hypnogram", " PatientInformation"}));
    TfrxTable table("SplitAnalysis");
    table.AddColumn("Part", TfrxTable::TColumnType::ctText);
    table.AddColumn("PSGHyp_TST", TfrxTable::TColumnType::ctFloat);
    // The rows of one part must stay together: the group header prints again when its condition
    // changes from one row to the next.
    for (const auto& [part, tst] :
         std::vector<std::pair<const char*, double>>{{"A", 1.5}, {"A", 2}, {"B", 3}}) {
        const int32_t row = table.AppendRow();
        table.SetCell(row, "Part", TfrxValue::Text(part));
        table.SetCell(row, "PSGHyp_TST", TfrxValue::Integer(static_cast<int64_t>(tst * 2)));
    }
    // An integer put into a float column is stored as a float. The doubled values 3, 4 and 6 still
    // print without decimals.
    EXPECT_EQ(table.Cell(0, "PSGHyp_TST").Kind(), TfrxValue::TKind::Float);
    report.AddDataSet(&table);
    ASSERT_NO_THROW(report.Prepare());

    const std::vector<std::string> texts = Texts(report.PreparedPages().at(0));
    // A part that fails prints nothing, never its source.
    EXPECT_EQ(texts[0], "27000 | O'Brien |  | |");
    // The two blanks at the end are those that stood before [1/0] and [(1 +] in the template.
    EXPECT_EQ(texts[1], "07h30m  ");
    // 27000 / 60 = 450, given one decimal by the memo's format, which touches the value in
    // brackets and not the text around it.
    EXPECT_EQ(texts[2], "TST 450.0");
    EXPECT_FALSE(Contains(texts, "hidden"));
    // The title gives three texts, as the hidden memo adds none, so the groups start at index 3.
    // Both rows of part A share one header.
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 3, texts.end()),
              (std::vector<std::string>{"Part A", "3", "4", "Part B", "6"}));
    // The division by zero, the expression that does not parse, the unknown variable and the broken picture.
    EXPECT_EQ(report.Errors().Count(), 4u) << report.Errors().Message();
    EXPECT_NE(report.Errors().Message().find("Broken: unreadable picture"), std::string::npos);
    // Each failure names its memo.
    EXPECT_NE(report.Errors().Message().find("in [1/0]"), std::string::npos) << report.Errors().Message();
}

// A picture the host draws is laid out by its size and drawn only when an output paints it: not by the two
// lay-outs of a report that counts its pages, once by each output, and never again by a page left alone.
TEST(ReportTest, DrawnPicturesAreDrawnByTheOutputs) {
    TTempDir dir;
    TfrxReport report;
    ASSERT_NO_THROW(report.Template().LoadFromString(Page(R"(
        <TfrxReportTitle Name="Title" Top="0" Width="718" Height="200">
          <TfrxPictureView Name="Drawn" Left="0" Top="0" Width="10" Height="10" AutoSize="True"/>
          <TfrxPictureView Name="Failing" Left="300" Top="0" Width="100" Height="100"/>
        </TfrxReportTitle>
        <TfrxPageFooter Name="Footer" Top="900" Width="718" Height="20">
          <TfrxMemoView Left="0" Top="0" Width="300" Height="18" Text="Page [Page#] of [TotalPages#]"/>
        </TfrxPageFooter>)")));
    // The drawing functions hold references to these counters and run during the exports, long
    // after Prepare has returned, so the counters must live as long as the pages are being output.
    int draws = 0, failures = 0;
    report.SetOnBeforePrint([&](TfrxComponent& AObject, TfrxPicture& APicture) {
        if (AObject.Name() == "Drawn")
            APicture = TfrxPicture(QSize(120, 60), [&] {
                ++draws;
                QImage image(120, 60, QImage::Format_RGB32);
                image.fill(Qt::blue);
                return image;
            });
        if (AObject.Name() == "Failing")
            APicture = TfrxPicture(QSize(50, 50), [&] {
                ++failures;
                return QImage();
            });
    });
    ASSERT_NO_THROW(report.Prepare()) << report.Errors().Message();
    // Prepare has laid the report out twice for [TotalPages#] and still has not asked for the
    // image.
    EXPECT_EQ(draws, 0);
    const TfrxPreparedItem& item = report.PreparedPages().at(0).Items.at(0);
    ASSERT_EQ(item.Kind, TfrxPreparedItem::TKind::Image);
    EXPECT_EQ(item.Rect.size(), QSizeF(120, 60)); // auto-sized by the size alone

    // At 96 dots per inch one pixel is one engine unit, so the positions below are the template's
    // own numbers plus the margin. The returned name is used because the exporter may number its
    // files.
    const std::vector<std::string> pngs = ExportPNG(report.PreparedPages(), dir.File("drawn.png"), 96);
    EXPECT_EQ(draws, 1);
    // A null image counts as a failed drawing; it is not tried again within the same output.
    EXPECT_EQ(failures, 1);
    const QImage page(QString::fromStdString(pngs.at(0)));
    const double margin = 10 * kfrxUnitsPerMM;
    // A point inside the auto-sized 120 by 60 but far outside the 10 by 10 of the template; the
    // next check looks 5 units beyond the right edge.
    EXPECT_EQ(page.pixelColor(static_cast<int>(margin + 100), static_cast<int>(margin + 50)),
              QColor(Qt::blue));
    EXPECT_EQ(page.pixelColor(static_cast<int>(margin + 125), static_cast<int>(margin + 30)),
              QColor(Qt::white)); // beside it
    // A picture that could not be drawn leaves its place empty.
    EXPECT_EQ(page.pixelColor(static_cast<int>(margin + 350), static_cast<int>(margin + 50)),
              QColor(Qt::white));
    ExportPDF(report.PreparedPages(), dir.File("drawn.pdf"), {});
    // The image is not kept from one output to the next, so the PDF draws it again.
    EXPECT_EQ(draws, 2);
    // The tool lists width and height side by side: the picture is embedded in its own 120 by 60
    // pixels, not resampled to the page.
    EXPECT_NE(Shell("pdfimages -list '" + dir.File("drawn.pdf") + "'").find("120    60"), std::string::npos);
    ExportHTML(report.PreparedPages(), dir.File("drawn.html"), "Drawn");
    EXPECT_EQ(draws, 3);
    const std::string markup = test::ReadTextFile(dir.File("drawn.html"));
    const size_t image = markup.find("<img ");
    ASSERT_NE(image, std::string::npos);
    EXPECT_EQ(markup.find("<img ", image + 1), std::string::npos); // none for the one that failed
}

// Rows of a picture's thin lines, spread so that no sampling step meets them all.
constexpr int kThinLines[] = {37, 101, 170, 244, 309, 383, 452};

// The title of 140 and two rows of 400 take 940 of the 1047 units, so the third row moves to page
// 2. Every output is then made from this one set of prepared pages.
TEST(ReportTest, OutputsByTheirContent) {
    TTempDir dir;
    TfrxReport report;
    ASSERT_NO_THROW(report.Template().LoadFromString(Page(R"(
        <TfrxReportTitle Name="Title" Top="0" Width="718" Height="140">
          <TfrxMemoView Left="0" Top="0" Width="700" Height="24" Font.Name="Arial" Font.Size="14" Font.Style="fsBold"
                        Text="Polysomnography report"/>
          <TfrxMemoView Left="0" Top="30" Width="700" Height="20" Font.Name="DejaVu Sans" Text="Schläfer &amp; Co — β"/>
          <TfrxLineView Left="0" Top="60" Width="700" Height="0" Frame.Style="fsDouble"/>
          <TfrxShapeView Left="0" Top="70" Width="50" Height="30" Shape="skEllipse" Color="clSilver"/>
          <TfrxPictureView Name="Picture" Left="100" Top="70" Width="100" Height="60"/>
          <TfrxPictureView Name="Lines" Left="300" Top="70" Width="100" Height="60"/>
        </TfrxReportTitle>
        <TfrxMasterData Name="Rows" Top="150" Width="718" Height="400" RowCount="3">
          <TfrxMemoView Left="0" Top="0" Width="300" Height="20" Text="Row [Line#] of page [Page#]"/>
        </TfrxMasterData>)")));
    report.SetOnBeforePrint([](TfrxComponent& AObject, TfrxPicture& APicture) {
        if (AObject.Name() == "Picture") {
            QImage image(80, 40, QImage::Format_RGB32);
            image.fill(Qt::red);
            APicture = image;
        }
        // The place is 100 by 60 units, so a reduction that merely picks pixels would drop some of
        // the lines altogether.
        if (AObject.Name() == "Lines") { // eight times its place, with lines one pixel thin
            QImage image(800, 480, QImage::Format_RGB32);
            image.fill(Qt::white);
            for (const int y : kThinLines)
                for (int x = 0; x < 800; ++x)
                    image.setPixelColor(x, y, Qt::black);
            APicture = image;
        }
    });
    ASSERT_NO_THROW(report.Prepare()) << report.Errors().Message();
    ASSERT_EQ(report.PreparedPages().size(), 2u);

    const std::string pdf = dir.File("report.pdf");
    ExportPDF(report.PreparedPages(), pdf, {"Sleep report", "Dr. Who", "Night of 21 October", "Hypnova"});
    // Finding the words proves that the PDF holds real text with a usable character mapping, also
    // beyond ASCII, and not just drawn shapes.
    const std::string text = Shell("pdftotext -layout '" + pdf + "' -");
    EXPECT_NE(text.find("Polysomnography report"), std::string::npos) << text;
    EXPECT_NE(text.find("Schläfer & Co — β"), std::string::npos) << text;
    EXPECT_NE(text.find("Row 3 of page 2"), std::string::npos) << text;
    EXPECT_NE(text.find('\f'), std::string::npos); // two pages
    const std::string fonts = Shell("pdffonts '" + pdf + "'");
    // The memo asks for Arial; the PDF carries Liberation Sans in its place, in the bold face that
    // the style calls for.
    EXPECT_NE(fonts.find("LiberationSans-Bold"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("DejaVuSans"), std::string::npos) << fonts;
    for (const std::string& line : SplitLines(fonts))
        if (line.find("Liberation") != std::string::npos || line.find("DejaVu") != std::string::npos) {
            EXPECT_NE(line.find(" yes "), std::string::npos) << "not embedded: " << line;
        }
    const std::string info = Shell("pdfinfo '" + pdf + "'");
    EXPECT_NE(info.find("Sleep report"), std::string::npos) << info;
    EXPECT_NE(info.find("A4"), std::string::npos) << info;
    const std::string meta = Shell("pdfinfo -meta '" + pdf + "'");
    EXPECT_NE(meta.find("Dr. Who"), std::string::npos) << meta;
    EXPECT_NE(meta.find("Night of 21 October"), std::string::npos) << meta;

    const std::vector<std::string> pngs = ExportPNG(report.PreparedPages(), dir.File("report.png"), 150);
    // With more than one page the page number goes in front of the extension, counted from one.
    ASSERT_EQ(pngs, (std::vector<std::string>{dir.File("report_1.png"), dir.File("report_2.png")}));
    const QImage page(QString::fromStdString(pngs[0]));
    // 210 / 25.4 * 150 = 1240.2 and 297 / 25.4 * 150 = 1753.9, each rounded to the nearest pixel.
    EXPECT_EQ(page.width(), 1240);
    EXPECT_EQ(page.height(), 1754);
    EXPECT_EQ(std::lround(page.dotsPerMeterX() * 0.0254), 150);
    // The picture painted before print is on the page.
    const double scale = 150 / kfrxUnitsPerInch;
    // The picture starts at 100, 70 and is 100 by 60, so 140, 100 lies well inside it, away from
    // its blended edges.
    const QColor picture = page.pixelColor(static_cast<int>((10 * kfrxUnitsPerMM + 140) * scale),
                                           static_cast<int>((10 * kfrxUnitsPerMM + 100) * scale));
    EXPECT_EQ(picture, QColor(Qt::red));
    // A larger picture is reduced by averaging: every thin line stays visible as a grey row.
    const double left = (10 * kfrxUnitsPerMM + 300) * scale, top = (10 * kfrxUnitsPerMM + 70) * scale;
    for (const int y : kThinLines) {
        const int row = static_cast<int>(top + (y + 0.5) / 480 * 60 * scale);
        int darkest = 255;
        for (int r = row - 1; r <= row + 1; ++r)
            darkest = std::min(darkest, page.pixelColor(static_cast<int>(left + 50 * scale), r).lightness());
        // About 5.1 source rows go into one page row. A black line held by one page row darkens it
        // to about 205; split evenly over two, it leaves both near 230, still under 235. A lost
        // line would read 255.
        EXPECT_LT(darkest, 235) << "line " << y;
    }

    const std::string html = dir.File("report.html");
    ExportHTML(report.PreparedPages(), html, "Sleep report");
    const std::string markup = test::ReadTextFile(html);
    // The markup has to be well-formed XML, not just something a browser puts up with. The reader
    // also ends its loop on an error, which is why hasError is checked after it.
    QXmlStreamReader reader(QByteArray::fromStdString(markup));
    int pages = 0;
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement &&
            reader.attributes().value("class") == u"page")
            ++pages;
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(pages, 2);
    EXPECT_NE(markup.find("Schläfer &amp; Co — β"), std::string::npos);
    EXPECT_NE(markup.find("data:image/png;base64,"), std::string::npos);
    // The faces the texts use travel with the file, so a browser measures as the engine did.
    const std::string fontFace =
        "@font-face{font-family:'Liberation Sans';font-weight:normal;font-style:normal;"
        "src:url(data:font/ttf;base64,";
    const size_t face = markup.find(fontFace);
    ASSERT_NE(face, std::string::npos);
    const size_t data = face + fontFace.size();
    QFile regular(":/fonts/LiberationSans-Regular.ttf");
    ASSERT_TRUE(regular.open(QIODevice::ReadOnly));
    // The base64 data runs up to the bracket that closes url(. Decoded, it must equal the font
    // resource byte for byte: the whole face is embedded, not a subset.
    EXPECT_EQ(
        QByteArray::fromBase64(QByteArray::fromStdString(markup.substr(data, markup.find(')', data) - data))),
        regular.readAll());
    EXPECT_NE(markup.find("font-family:'Liberation Sans';font-size:"), std::string::npos);
    // Each line is laid out at ten times its size and scaled to the width the engine measured: the
    // horizontal factor stays within a few hundredths of a tenth.
    size_t lines = 0;
    // The search text is 16 characters long, so the horizontal factor starts at at + 16, and stod
    // stops at the comma after it. The vertical factor must be exactly a tenth, since it only
    // undoes the enlargement.
    for (size_t at = markup.find("transform:scale("); at != std::string::npos;
         at = markup.find("transform:scale(", at + 1), ++lines) {
        const double horizontal = std::stod(markup.substr(at + 16, 12));
        EXPECT_GT(horizontal, 0.09);
        EXPECT_LT(horizontal, 0.105);
        EXPECT_EQ(markup.compare(markup.find(',', at), 9, ",0.10000)"), 0);
    }
    // Two memos in the title and one in each of the three rows.
    EXPECT_GE(lines, 5u);

    // A failed export leaves nothing under the final name.
    EXPECT_THROW(ExportPDF(report.PreparedPages(), dir.File("none/x.pdf"), {}), EfrxExportError);
    // The target directory does not exist, and an exporter must report that and not create it.
    EXPECT_THROW(ExportPNG(report.PreparedPages(), dir.File("none/x.png"), 150), EfrxExportError);
    EXPECT_FALSE(DirectoryExists(dir.File("none")));
    // An empty list of pages is refused, as there would be nothing to write.
    EXPECT_THROW(ExportPDF({}, dir.File("empty.pdf"), {}), EfrxExportError);

    // Printing goes through Qt's printing; a printer writing PDF stands in for a real one.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(dir.File("printed.pdf")));
    ASSERT_TRUE(PrintPreparedPages(report.PreparedPages(), printer));
    EXPECT_NE(Shell("pdftotext '" + dir.File("printed.pdf") + "' -").find("Row 3 of page 2"),
              std::string::npos);

    // The filters the binding uses.
    TfrxHTMLExport filter;
    filter.Export(report.PreparedPages(), dir.File("filtered.html"));
    EXPECT_TRUE(FileExists(dir.File("filtered.html")));

    // The preview shows the pages, pages on and zooms.
    TfrxPreviewWindow preview(report.PreparedPages(), "Sleep report");
    preview.show();
    // At zoom 1 the preview uses 96 pixels per inch: 210 mm are 793.7 and 297 mm are 1122.5
    // pixels, rounded.
    EXPECT_EQ(preview.PageImage().size(), QSize(794, 1123));
    preview.ShowPage(5);
    // Page indexes count from zero, and one past the end is brought back to the last page, here 1.
    EXPECT_EQ(preview.PageIndex(), 1);
    preview.SetZoom(2);
    // The width is rounded after zooming: 2 * 793.7 = 1587.4 gives 1587, where doubling the
    // rounded 794 would give 1588.
    EXPECT_EQ(preview.PageImage().width(), 1587);
    EXPECT_FALSE(preview.grab().isNull());
    // A modal preview without a display would wait for ever: it is refused.
    EXPECT_EQ(
        test::RaisedMessage<EfrxPreviewError>([&] { ShowPreview(report.PreparedPages(), "Sleep report"); }),
        "No display for the preview");
}

} // namespace
} // namespace hypnova
