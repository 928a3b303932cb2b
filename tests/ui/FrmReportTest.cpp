// The Create Report dialog on a bound generator: period, annotations, templates, buttons and the shared
// preparation of its exports.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>

#include <filesystem>

#include "analysis/AnalysisTestSupport.h"
#include "common/dDisk.h"
#include "edf/EDF.h"
#include "report/HypnovaReportGenerator.h"
#include "settings/INISupport.h"
#include "support/TempDir.h"
#include "ui/FrmReport.h"

namespace hypnova {
namespace {

namespace fs = std::filesystem;
using test::TTempDir;

// 21 October 2008, 22:15, the fixtures' recording start; one hour.
constexpr double kStart = 39742.0 + 22.25 / 24;
double At(double ASeconds) {
    return kStart + ASeconds / 86400;
}

class FrmReportTest : public testing::Test {
protected:
    void SetUp() override {
        test::MakeRecording(FDir.File("night.edf"),
                            {{300, 0, "Lights off"},
                             {900, 0, "Lights on"},  // 600 s
                             {1000, 0, "Lights on"}, // nothing open: ignored
                             {1200, 0, "Lights off"},
                             {1500, 0, "lights OFF"}, // replaces the open one
                             {2400, 0, "Lights on"},  // 900 s, the longest
                             {2500, 0, "Lights off"},
                             {3000, 0, "Lights on"}, // 500 s
                             {2000, 10, "Event@@EEG C3-A2"},
                             {0, 1800, "Sleep stage W"},
                             {1800, 1800, "Sleep stage N2"}},
                            120);
        // The analysis reads its folders from the program settings, as in the program.
        test::WriteTextFile(FDir.File("hypnova.ini"), "[SleepAnalysis]\nMode=AASM2007\n");
        OpenProgramSettings(FDir.File("hypnova.ini"));
        FGenerator.UserInfo().Add("Report", "Report_UserName", "");
        ASSERT_EQ(FFiles.Add(FDir.File("night.edf"), true, true, false), 0);
        FGenerator.SetEDFFilesList(&FFiles);
        FGenerator.SetEDFplusFile(dynamic_cast<TEDFplusFile*>(FFiles.Files(0)));
        fs::create_directories(FDir.File("templates"));
        const std::string sample = std::string(HYPNOVA_SOURCE_DIR) + "/samples/Hypnova default.fr3";
        for (const char* name : {"b.fr3", "A.fr3", "C.FR3"})
            fs::copy_file(sample, FDir.File(std::string("templates/") + name));
        test::WriteTextFile(FDir.File("templates/notes.txt"), "not a template");
    }

    void TearDown() override { FreeProgramSettings(); }

    void Bind(TFrmReport& ADialog) {
        ADialog.SetTemplateDir(FDir.File("templates"));
        ADialog.SetDefaultTemplate(FDir.File("templates/b.fr3"));
        ADialog.SetReportGenerator(&FGenerator.ReportGenerator());
    }

    static QStringList Texts(const QListWidget* AList) {
        QStringList texts;
        for (int i = 0; i < AList->count(); ++i)
            texts << AList->item(i)->text();
        return texts;
    }

    TTempDir FDir;
    TEDFFilesList FFiles;
    THypnovaReportGenerator FGenerator;
};

TEST_F(FrmReportTest, BindingOffersTheRecordingAndTakesTheLongestLightsPeriod) {
    TFrmReport dialog;
    Bind(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Create Report");
    EXPECT_EQ(dialog.RecordedPeriodText(),
              "Select a period between 21-Oct-2008 22:15:00 and 21-Oct-2008 23:15:00");
    EXPECT_NEAR(dialog.GetReportStart(), At(1500), 1e-9);
    EXPECT_NEAR(dialog.GetReportEnd(), At(2400), 1e-9);
    EXPECT_TRUE(dialog.ValidReportPeriod());
    const QStringList annotations = Texts(dialog.AvailableAnnotations());
    EXPECT_TRUE(annotations.contains("22:48:20\tEvent")) << annotations.join("|").toStdString();
    EXPECT_TRUE(annotations.contains("22:40:00\tlights OFF"));

    // Use As Start and Use As End take the selected annotation's start and end.
    EXPECT_FALSE(dialog.Button("Use As Start")->isEnabled());
    dialog.AvailableAnnotations()->setCurrentRow(static_cast<int>(annotations.indexOf("22:48:20\tEvent")));
    ASSERT_TRUE(dialog.Button("Use As Start")->isEnabled());
    dialog.Button("Use As Start")->click();
    dialog.Button("Use As End")->click();
    EXPECT_NEAR(dialog.GetReportStart(), At(2000), 1e-9);
    EXPECT_NEAR(dialog.GetReportEnd(), At(2010), 1e-9);
    EXPECT_TRUE(dialog.ValidReportPeriod());
}

TEST_F(FrmReportTest, PeriodCheckAndButtonStates) {
    TFrmReport dialog;
    Bind(dialog);
    EXPECT_TRUE(dialog.Button("Preview")->isEnabled());
    EXPECT_TRUE(dialog.Button("Save to PDF")->isEnabled());
    // The designer is not part of the program yet.
    EXPECT_FALSE(dialog.Button("New...")->isEnabled());
    EXPECT_FALSE(dialog.Button("Edit")->isEnabled());

    const struct {
        double Start, End;
        bool Valid;
    } periods[] = {
        {0, 3600, true},  {600, 600, false},  {900, 600, false},
        {-1, 600, false}, {600, 3601, false}, {3599, 3600, true},
    };
    for (const auto& p : periods) {
        dialog.SetReportPeriod(At(p.Start), At(p.End));
        EXPECT_EQ(dialog.ValidReportPeriod(), p.Valid) << p.Start << " " << p.End;
        EXPECT_EQ(dialog.Button("Preview")->isEnabled(), p.Valid);
        EXPECT_EQ(dialog.Button("Print")->isEnabled(), p.Valid);
    }
}

TEST_F(FrmReportTest, TemplateListDefaultAndSelection) {
    TFrmReport dialog;
    Bind(dialog);
    EXPECT_EQ(Texts(dialog.AvailableTemplates()), (QStringList{"A", "b (default)", "C"}));
    EXPECT_EQ(dialog.CurrentTemplate(), FDir.File("templates/b.fr3"));
    EXPECT_FALSE(dialog.Button("Set As Default")->isEnabled());

    dialog.AvailableTemplates()->setCurrentRow(0);
    EXPECT_EQ(dialog.CurrentTemplate(), FDir.File("templates/A.fr3"));
    ASSERT_TRUE(dialog.Button("Set As Default")->isEnabled());
    dialog.Button("Set As Default")->click();
    EXPECT_EQ(Texts(dialog.AvailableTemplates()), (QStringList{"A (default)", "b", "C"}));
    EXPECT_EQ(dialog.DefaultTemplate(), FDir.File("templates/A.fr3"));
    EXPECT_EQ(dialog.AvailableTemplates()->currentRow(), 0); // the selection stays
    EXPECT_FALSE(dialog.Button("Set As Default")->isEnabled());

    // A template that has gone disables the actions that need it.
    fs::remove(FDir.File("templates/A.fr3"));
    dialog.SetTemplateDir(FDir.File("templates"));
    EXPECT_EQ(Texts(dialog.AvailableTemplates()), (QStringList{"b", "C"}));
    EXPECT_FALSE(dialog.Button("Preview")->isEnabled());
}

TEST_F(FrmReportTest, ExportsShareOnePreparationUntilThePeriodChanges) {
    TFrmReport dialog;
    Bind(dialog);
    TfrxHTMLExport html;
    html.FileName = FDir.File("one.html");
    ASSERT_TRUE(dialog.ExportReport(html));
    EXPECT_TRUE(dialog.Prepared());
    EXPECT_TRUE(FGenerator.XMLReport().Analysed());
    html.FileName = FDir.File("two.html");
    ASSERT_TRUE(dialog.ExportReport(html));
    EXPECT_EQ(test::ReadTextFile(FDir.File("one.html")), test::ReadTextFile(FDir.File("two.html")));

    // A new period clears the results and the preparation.
    dialog.SetReportPeriod(At(0), At(3600));
    EXPECT_FALSE(dialog.Prepared());
    EXPECT_FALSE(FGenerator.XMLReport().Analysed());
    html.FileName = FDir.File("three.html");
    ASSERT_TRUE(dialog.ExportReport(html));
    EXPECT_NE(test::ReadTextFile(FDir.File("three.html")), test::ReadTextFile(FDir.File("one.html")));

    // A template that does not load makes the export do nothing.
    test::WriteTextFile(FDir.File("templates/b.fr3"), "not a template");
    dialog.AvailableTemplates()->setCurrentRow(1);
    html.FileName = FDir.File("four.html");
    EXPECT_FALSE(dialog.ExportReport(html));
    EXPECT_FALSE(fs::exists(FDir.File("four.html")));
}

TEST_F(FrmReportTest, UnboundDialogOnlyDropsTheBinding) {
    TFrmReport dialog;
    Bind(dialog);
    dialog.SetReportGenerator(nullptr);
    EXPECT_EQ(dialog.ReportGenerator(), nullptr);
    try {
        dialog.Analyse();
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.FixedText(), "Object not initialized (nil)");
    }
}

} // namespace
} // namespace hypnova
