// The report run in the process, on QGuiApplication alone: a command-line run that made any widget would
// end this program (Qt refuses a widget without QApplication), so passing shows it makes none.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>

#include <filesystem>

#include "app/ReportCommand.h"
#include "settings/INISupport.h"
#include "support/EDFFixtures.h"
#include "support/TempDir.h"
#include "xml/XML.h"

namespace hypnova {
namespace {

namespace fs = std::filesystem;
using test::TTempDir;

TEST(ReportCommandTest, ACommandLineRunMakesNoWidget) {
    ASSERT_EQ(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    TTempDir dir;
    test::TFixtureRecording night;
    night.RecordDuration = 30;
    night.Records = 120;
    night.Annotations = {{300, 0, "Lights off"},
                         {3300, 0, "Lights on"},
                         {0, 1800, "Sleep stage W"},
                         {1800, 1800, "Sleep stage N2"},
                         {2000, 15, "Obstructive apnea"}};
    test::WriteEDFPlusFile(dir.File("night.edf"), night);
    fs::copy_file(std::string(HYPNOVA_SOURCE_DIR) + "/samples/Hypnova default.fr3", dir.File("Report.fr3"));
    test::WriteTextFile(dir.File("hypnova.ini"), "[SleepAnalysis]\nMode=AASM2007\n");
    const test::TScopedCurrentDir work(dir.Path());

    TReportCommand command({"night.edf", "Report.fr3", "/pdf", "/png:pages.png", "/html", "/xml", "/silent"});
    EXPECT_EQ(command.Run(), 0);
    for (const char* output : {"night.pdf", "pages_1.png", "night.html", "night.xml"})
        EXPECT_TRUE(fs::exists(dir.File(output))) << output;
    TXMLDoc results;
    ASSERT_TRUE(results.LoadFromFile(dir.File("night.xml")));
    EXPECT_EQ(results.GetNodes("//answer[@Id='20081021_PSGHyp_TST']").size(), 1u);

    // Asked for a window without a display: refused, and still no widget.
    TReportCommand interactive({"night.edf", "Report.fr3", "/preview", "/xml:again.xml"});
    EXPECT_EQ(interactive.Run(), 100);
    EXPECT_TRUE(fs::exists(dir.File("again.xml")));
    FreeProgramSettings();
}

} // namespace
} // namespace hypnova
