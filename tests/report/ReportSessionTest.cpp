/*
 * Exports a report whose template holds a single picture, first with a drawing function that
 * throws and then with one that works. The session is built on the generator's report engine,
 * where the picture handler is set. That handler hands over only a size and a drawing function, so
 * the error surfaces in Export, and one flag decides the outcome for PDF, PNG and HTML alike.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "analysis/AnalysisTestSupport.h"
#include "common/Paths.h"
#include "edf/EDF.h"
#include "report/HypnovaReportGenerator.h"
#include "report/ReportSession.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::TTempDir;

// A picture is drawn by the export that paints it: a drawing that fails fails that export, with its reason,
// and writes nothing; the next export draws it anew.
TEST(ReportSessionTest, APictureThatCannotBeDrawnFailsTheExport) {
    TTempDir dir;
    test::MakeRecording(dir.File("night.edf"), {{0, 1800, "Sleep stage W"}, {1800, 1800, "Sleep stage N2"}},
                        120);
    const test::TProgramSettingsScope settings(dir, "[SleepAnalysis]\nMode=AASM2007\n");
    TEDFFilesList files;
    ASSERT_EQ(files.Add(dir.File("night.edf"), true, true, false), 0);
    THypnovaReportGenerator generator;
    generator.UserInfo().Add("Report", "Report_UserName", "");
    generator.SetEDFFilesList(&files);
    generator.SetEDFplusFile(dynamic_cast<TEDFplusFile*>(files.Files(0)));
    test::WriteTextFile(dir.File("picture.fr3"),
                        R"(<?xml version="1.0" encoding="utf-8"?><TfrxReport Version="1">
      <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297">
        <TfrxReportTitle Name="Title" Top="0" Width="718" Height="200">
          <TfrxPictureView Name="Picture" Left="0" Top="0" Width="100" Height="50"/>
        </TfrxReportTitle></TfrxReportPage></TfrxReport>)");
    bool fail = true;
    generator.ReportGenerator().SetOnSetBitmapImage([&](TfrxComponent&, TfrxPicture& APicture) {
        // The flag is captured by reference and read when the picture is drawn, so clearing it
        // later is enough; the handler is not set again.
        APicture = TfrxPicture(QSize(400, 200), [&] {
            if (fail)
                throw std::runtime_error("no memory for the picture");
            QImage image(400, 200, QImage::Format_RGB32);
            image.fill(Qt::green);
            return image;
        });
    });
    TReportSession session(generator.ReportGenerator());
    session.SetTemplate(dir.File("picture.fr3"));
    TfrxPNGExport png;
    for (const auto& [filter, name] : std::vector<std::pair<const TfrxExportFilter*, std::string>>{
             {&session.PDFExport(), "report.pdf"},
             {&png, "report.png"},
             {&session.HTMLExport(), "report.html"}}) {
        EXPECT_FALSE(session.Export(*filter, dir.File(name))) << name;
        EXPECT_EQ(session.LastError(), "no memory for the picture") << name;
        EXPECT_FALSE(FileExists(dir.File(name))) << name;
    }
    fail = false;
    // The same session and PNG filter are used again, so a failed export must leave no lasting
    // error behind.
    ASSERT_TRUE(session.Export(png, dir.File("report.png"))) << session.LastError();
    const QImage page(QString::fromStdString(dir.File("report.png")));
    // The template names no margins, so 10 mm is expected: at 150 dots per inch that is about 59
    // pixels. The sampled point, near (109, 89), then lies well inside the green picture.
    const double margin = 10 * kfrxUnitsPerMM * 150 / kfrxUnitsPerInch;
    EXPECT_EQ(page.pixelColor(static_cast<int>(margin + 50), static_cast<int>(margin + 30)),
              QColor(Qt::green));
}

} // namespace
} // namespace hypnova
