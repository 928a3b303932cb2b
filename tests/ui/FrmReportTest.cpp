// The report session on a bound generator (period, annotations, the shared preparation of its exports, its
// failures) and the Create Report dialog as a view over it (period, templates, buttons).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QInputDialog>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <filesystem>

#include "analysis/AnalysisTestSupport.h"
#include "common/Paths.h"
#include "edf/EDF.h"
#include "report/HypnovaReportGenerator.h"
#include "report/ReportSession.h"
#include "reportengine/Preview.h"
#include "settings/INISupport.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "ui/FrmDesigner.h"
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
        FSession = std::make_unique<TReportSession>(FGenerator.ReportGenerator());
        fs::create_directories(FDir.File("templates"));
        const std::string sample = std::string(HYPNOVA_SOURCE_DIR) + "/samples/Hypnova default.fr3";
        for (const char* name : {"b.fr3", "A.fr3", "C.FR3"})
            fs::copy_file(sample, FDir.File(std::string("templates/") + name));
        test::WriteTextFile(FDir.File("templates/notes.txt"), "not a template");
    }

    void TearDown() override {
        FSession.reset();
        FreeProgramSettings();
    }

    void Bind(TFrmReport& ADialog) {
        ADialog.SetTemplateDir(FDir.File("templates"));
        ADialog.SetDefaultTemplate(FDir.File("templates/b.fr3"));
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
    std::unique_ptr<TReportSession> FSession;
};

TEST_F(FrmReportTest, BindingOffersTheRecordingAndTakesTheLongestLightsPeriod) {
    TFrmReport dialog(*FSession);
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
    TFrmReport dialog(*FSession);
    Bind(dialog);
    EXPECT_TRUE(dialog.Button("Preview")->isEnabled());
    EXPECT_TRUE(dialog.Button("Save to PDF")->isEnabled());
    // "Edit" needs a template chosen in the list (binding chooses none: the default one is only current),
    // "New..." a valid period.
    EXPECT_TRUE(dialog.Button("New...")->isEnabled());
    ASSERT_EQ(dialog.AvailableTemplates()->currentRow(), -1);
    EXPECT_FALSE(dialog.Button("Edit")->isEnabled());
    dialog.AvailableTemplates()->setCurrentRow(0);
    EXPECT_TRUE(dialog.Button("Edit")->isEnabled());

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
        EXPECT_EQ(dialog.Button("New...")->isEnabled(), p.Valid);
        // A refused period says why in the dialog.
        const QString expected = p.Valid ? QString()
                                 : p.End <= p.Start
                                     ? "The end of the reported period must lie after its start."
                                     : "The reported period must lie within the recording.";
        EXPECT_EQ(dialog.PeriodMessage(), expected) << p.Start << " " << p.End;
    }

    // Start = End, then the XML results are asked for: a clear error, no assertion, no results.
    dialog.SetReportPeriod(At(600), At(600));
    EXPECT_FALSE(FSession->Analyse());
    EXPECT_EQ(FSession->LastError(),
              "The reported period from 21-10-2008 22:25:00 to 21-10-2008 22:25:00 is empty, "
              "reversed or outside the recording; nothing was analysed.");
    EXPECT_FALSE(FGenerator.XMLReport().Analysed());
}

TEST_F(FrmReportTest, ResizableWithRoomForTheAnnotations) {
    TFrmReport dialog(*FSession);
    Bind(dialog);
    EXPECT_TRUE(dialog.isSizeGripEnabled());
    EXPECT_LT(dialog.minimumWidth(), dialog.maximumWidth());
    EXPECT_GE(dialog.minimumWidth(), 550);
    EXPECT_GE(dialog.minimumHeight(), 400);
    const QListWidget* annotations = dialog.AvailableAnnotations();
    EXPECT_GE(annotations->minimumHeight(), 8 * annotations->fontMetrics().height());
    // The view is a real QObject of its class.
    EXPECT_STREQ(dialog.metaObject()->className(), "hypnova::TFrmReport");
}

TEST_F(FrmReportTest, TemplateListDefaultAndSelection) {
    TFrmReport dialog(*FSession);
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

// A module that fails is named with its cause in what the dialog shows for an export.
TEST_F(FrmReportTest, AFailingModuleIsNamedInTheDialogsMessage) {
    TFrmReport dialog(*FSession);
    Bind(dialog);
    TfrxHTMLExport html;
    {
        const test::TScopedEnv fault("HYPNOVA_TEST_FAIL_MODULE", "SleepLM");
        EXPECT_FALSE(FSession->Export(html, FDir.File("failed.html")));
        EXPECT_EQ(FSession->LastError(),
                  "The analysis of the reported period failed: SleepLM: a fault made for a test");
        EXPECT_FALSE(std::filesystem::exists(FDir.File("failed.html")));
    }
    // Without the fault the same export succeeds.
    EXPECT_TRUE(FSession->Export(html, FDir.File("fine.html"))) << FSession->LastError();
}

// The designer's edge: a period whose analysis fails does not open the designer on missing values; the
// dialog's message names the module and its cause.
TEST_F(FrmReportTest, AFailingModuleIsNamedWhenTheDesignerWouldOpen) {
    FSession->SetTemplate(FDir.File("templates/b.fr3"));
    ASSERT_TRUE(FSession->SetReportPeriod(At(0), At(3600)));
    {
        const test::TScopedEnv fault("HYPNOVA_TEST_FAIL_MODULE", "SleepLM");
        EXPECT_FALSE(FSession->PrepareDesign());
        EXPECT_EQ(FSession->LastError(),
                  "The analysis of the reported period failed: SleepLM: a fault made for a test");
    }
    EXPECT_TRUE(FSession->PrepareDesign()) << FSession->LastError();
}

TEST_F(FrmReportTest, ExportsShareOnePreparationUntilThePeriodChanges) {
    TFrmReport dialog(*FSession);
    Bind(dialog);
    TfrxHTMLExport html;
    ASSERT_TRUE(FSession->Export(html, FDir.File("one.html"))) << FSession->LastError();
    EXPECT_TRUE(FSession->Prepared());
    EXPECT_TRUE(FGenerator.XMLReport().Analysed());
    ASSERT_TRUE(FSession->Export(html, FDir.File("two.html")));
    EXPECT_EQ(test::ReadTextFile(FDir.File("one.html")), test::ReadTextFile(FDir.File("two.html")));

    // A new period clears the results and the preparation.
    dialog.SetReportPeriod(At(0), At(3600));
    EXPECT_FALSE(FSession->Prepared());
    EXPECT_FALSE(FGenerator.XMLReport().Analysed());
    ASSERT_TRUE(FSession->Export(html, FDir.File("three.html")));
    EXPECT_NE(test::ReadTextFile(FDir.File("three.html")), test::ReadTextFile(FDir.File("one.html")));

    // A template that does not load makes the export fail and say why.
    test::WriteTextFile(FDir.File("templates/b.fr3"), "not a template");
    dialog.AvailableTemplates()->setCurrentRow(1);
    EXPECT_FALSE(FSession->Export(html, FDir.File("four.html")));
    EXPECT_EQ(FSession->LastError().rfind(
                  "The report template [" + FDir.File("templates/b.fr3") + "] cannot be read: ", 0),
              0u)
        << FSession->LastError();
    EXPECT_FALSE(fs::exists(FDir.File("four.html")));
}

TEST_F(FrmReportTest, AnExportNeverReplacesAnInput) {
    FSession->SetTemplate(FDir.File("templates/b.fr3"));
    FSession->SetInputFiles({FDir.File("night.edf"), FDir.File("templates/b.fr3")});
    const std::string before = test::ReadTextFile(FDir.File("night.edf"));
    // The same file under another name: a link and a path through "..".
    fs::create_hard_link(FDir.File("night.edf"), FDir.File("linked.pdf"));
    for (const std::string& output :
         {FDir.File("night.edf"), FDir.File("templates/../night.edf"), FDir.File("linked.pdf")}) {
        EXPECT_FALSE(FSession->Export(FSession->PDFExport(), output)) << output;
        EXPECT_NE(FSession->LastError().find("is the input file [" + FDir.File("night.edf") + "]"),
                  std::string::npos)
            << FSession->LastError();
    }
    EXPECT_EQ(test::ReadTextFile(FDir.File("night.edf")), before);
    // Several PNG pages are checked by the names of their pages.
    ASSERT_TRUE(FSession->Export(FSession->PDFExport(), FDir.File("report.pdf"))) << FSession->LastError();
    ASSERT_GE(FGenerator.ReportGenerator().FRReport().PreparedPages().size(), 2u);
    test::WriteTextFile(FDir.File("pages_2.png"), "an input that looks like a page");
    FSession->SetInputFiles({FDir.File("pages_2.png")});
    TfrxPNGExport png;
    EXPECT_FALSE(FSession->Export(png, FDir.File("pages.png")));
    EXPECT_EQ(test::ReadTextFile(FDir.File("pages_2.png")), "an input that looks like a page");
    EXPECT_FALSE(fs::exists(FDir.File("pages_1.png")));
}

// The visible captions of a menu, "-" for a separator.
QStringList Captions(QMenu* AMenu) {
    QStringList captions;
    for (QAction* action : AMenu->actions())
        if (action->isVisible())
            captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return captions;
}

TEST_F(FrmReportTest, DesignerWindowMenusTabsPreviewAndNewReport) {
    TEDFplusAnalysisReporter_FastReport& binding = FGenerator.ReportGenerator();
    FSession->SetTemplate(FDir.File("templates/b.fr3"));
    ASSERT_TRUE(FSession->PrepareDesign()) << FSession->LastError();
    TFrmEDFplusFastReportDesigner window;
    EXPECT_EQ(window.windowTitle(), "Hypnova report designer");
    EXPECT_EQ(window.size(), QSize(870, 640));
    // Shown without a binding: an assertion.
    EXPECT_THROW(window.show(), EAssertionFailed);
    window.hide();
    window.SetReportGenerator(&binding);
    ASSERT_EQ(window.PageControl()->count(), 2);
    EXPECT_EQ(window.PageControl()->tabText(0), "Design");
    EXPECT_EQ(window.PageControl()->tabText(1), "Preview");

    std::map<QString, QStringList> menus;
    for (QAction* top : window.MainMenu()->actions())
        menus[top->text()] = Captions(top->menu());
    EXPECT_EQ(menus["File"], (QStringList{"New Page", "New Dialog", "-", "Open...", "Save", "Save as...", "-",
                                          "Preview", "Page settings...", "-", "Exit"}));
    EXPECT_EQ(
        menus["Edit"],
        (QStringList{"Undo",   "Redo",        "-",          "Cut",   "Copy",           "Paste",       "-",
                     "Delete", "Delete Page", "Select All", "Group", "Ungroup",        "Edit",        "-",
                     "Find",   "Replace",     "Find Next",  "-",     "Bring to Front", "Send to Back"}));
    EXPECT_EQ(menus["Report"], (QStringList{"Data...", "Variables...", "Styles...", "Options..."}));
    EXPECT_EQ(menus["View"],
              (QStringList{"Toolbars", "-", "Rulers", "Guides", "Delete Guides", "-", "Options..."}));
    EXPECT_EQ(menus["Help"], (QStringList{"Help Contents...", "About the report engine..."}));
    ASSERT_NE(window.MenuItem("File", "New Report"), nullptr);
    EXPECT_FALSE(window.MenuItem("File", "New Report")->isVisible());
    EXPECT_FALSE(window.MenuItem("File", "New...")->isVisible());
    EXPECT_EQ(window.MenuItem("View", "Report Tree")->isChecked(), true);

    window.resize(1400, 1000);
    window.show();
    EXPECT_EQ(window.PageControl()->currentIndex(), 0);
    EXPECT_TRUE(test::PaintsItself(window, "designer-window"));
    // The data tree lists the variables handed over; the menu's undo acts on the designer.
    EXPECT_GT(window.Designer()->DataTree().topLevelItemCount(), 3);
    // The template's memos have no names: the report tree tells them by the start of their texts.
    const QTreeWidget& tree = window.Designer()->ReportTree();
    EXPECT_EQ(tree.findItems("TfrxMemoView: Obstructive apneas", Qt::MatchRecursive).size(), 1);
    EXPECT_EQ(tree.findItems(QString::fromUtf8("TfrxMemoView: [IIF(Trim(<PatInfo_Name>) = '', '–', <P…"),
                             Qt::MatchRecursive)
                  .size(),
              1);
    TfrxComponent* memo = binding.FRReport().Template().Root().Find("Band_HypnogramAnalysisResults");
    ASSERT_NE(memo, nullptr);
    window.Designer()->Document().MoveBy({memo}, 0, 8);
    window.MenuItem("Edit", "Undo")->trigger();
    EXPECT_FALSE(window.Designer()->Modified());

    // The Preview tab prepares the template with the current variables.
    window.PageControl()->setCurrentIndex(1);
    ASSERT_NE(window.Preview(), nullptr);
    EXPECT_FALSE(window.Preview()->PageImage().isNull());

    // Open hands the variables over again.
    binding.FRReport().ClearVariables();
    ASSERT_TRUE(window.Designer()->Open(FDir.File("templates/C.FR3"))) << window.Designer()->LastError();
    EXPECT_GT(window.Designer()->DataTree().topLevelItemCount(), 3);
    EXPECT_EQ(window.Designer()->FileName(), FDir.File("templates/C.FR3"));
    // New Report: the default layout, the variables again.
    window.PageControl()->setCurrentIndex(0);
    window.MenuItem("File", "New Report")->trigger();
    EXPECT_NE(binding.FRReport().Template().Root().Find("Band_RecordingInformation"), nullptr);
    EXPECT_GT(window.Designer()->DataTree().topLevelItemCount(), 3);
    window.MenuItem("File", "Exit")->trigger();
    EXPECT_FALSE(window.isVisible());
}

// Answers the modal windows the dialog opens, in turn, until the designer has been closed.
class TModalAnswers : public QObject {
public:
    explicit TModalAnswers(std::vector<std::function<bool(QWidget*)>> AAnswers)
        : FAnswers(std::move(AAnswers)) {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != nullptr && FNext < FAnswers.size() && FAnswers[FNext](modal))
                ++FNext;
        });
        FTimer.start();
    }
    size_t Answered() const { return FNext; }

private:
    std::vector<std::function<bool(QWidget*)>> FAnswers;
    size_t FNext = 0;
    QTimer FTimer;
};

std::function<bool(QWidget*)> TypeName(const QString& AName) {
    return [AName](QWidget* AModal) {
        auto* input = qobject_cast<QInputDialog*>(AModal);
        if (input == nullptr)
            return false;
        input->setTextValue(AName);
        input->accept();
        return true;
    };
}

std::function<bool(QWidget*)> CloseMessage(QString* ATitle) {
    return [ATitle](QWidget* AModal) {
        auto* box = qobject_cast<QMessageBox*>(AModal);
        if (box == nullptr)
            return false;
        *ATitle = box->windowTitle();
        box->accept();
        return true;
    };
}

std::function<bool(QWidget*)> CloseDesigner(bool* AHadLayout, TEDFplusAnalysisReporter_FastReport* ABinding) {
    return [AHadLayout, ABinding](QWidget* AModal) {
        auto* designer = qobject_cast<TFrmEDFplusFastReportDesigner*>(AModal);
        if (designer == nullptr)
            return false;
        *AHadLayout = ABinding->FRReport().Template().Root().Find("Band_RecordingInformation") != nullptr;
        designer->close();
        return true;
    };
}

TEST_F(FrmReportTest, EditAndNewOpenTheDesignerAndRefillTheList) {
    TFrmReport dialog(*FSession);
    Bind(dialog);
    dialog.AvailableTemplates()->setCurrentRow(0);
    ASSERT_TRUE(dialog.Button("Edit")->isEnabled());
    bool layout = false;
    {
        TModalAnswers answers({CloseDesigner(&layout, &FGenerator.ReportGenerator())});
        dialog.Button("Edit")->click();
        EXPECT_EQ(answers.Answered(), 1u);
    }
    EXPECT_FALSE(layout) << "the selected template, not a new layout";
    // The period was analysed: the designer had the values.
    EXPECT_TRUE(FGenerator.XMLReport().Analysed());

    // "New...": a taken name and an impossible one are refused with their messages, then a good one is laid
    // out, opened, listed and selected.
    QString duplicate, invalid;
    {
        TModalAnswers answers({TypeName("A"), CloseMessage(&duplicate), TypeName("bad/name"),
                               CloseMessage(&invalid), TypeName("Mine"),
                               CloseDesigner(&layout, &FGenerator.ReportGenerator())});
        dialog.Button("New...")->click();
        EXPECT_EQ(answers.Answered(), 6u);
    }
    EXPECT_EQ(duplicate, "Duplicate Layout Name");
    EXPECT_EQ(invalid, "Invalid Layout Name");
    EXPECT_TRUE(layout);
    EXPECT_TRUE(fs::exists(FDir.File("templates/Mine.fr3")));
    EXPECT_EQ(Texts(dialog.AvailableTemplates()), (QStringList{"A", "b (default)", "C", "Mine"}));
    EXPECT_EQ(dialog.CurrentTemplate(), FDir.File("templates/Mine.fr3"));
    EXPECT_FALSE(fs::exists(FDir.File("bad")));

    for (const auto& [name, valid] : std::initializer_list<std::pair<const char*, bool>>{
             {"Night report", true}, {"", false}, {"  ", false}, {"a/b", false}, {"/tmp/x", false}})
        EXPECT_EQ(TFrmReport::ValidLayoutName(name), valid) << name;
}

// A night never analysed and a period that cannot be: the designer cannot be given variables, which is a
// message, never an exception through the dialog.
TEST_F(FrmReportTest, NoVariablesForTheDesignerIsAMessage) {
    FSession->SetTemplate(FDir.File("templates/b.fr3"));
    ASSERT_FALSE(FSession->SetReportPeriod(At(600), At(600)));
    EXPECT_FALSE(FSession->PrepareDesign());
    EXPECT_NE(FSession->LastError().find("The report variables could not be listed"), std::string::npos)
        << FSession->LastError();
}

// What a technician does: "New...", the default layout cleared to one page and one band with the menus and
// the mouse, a variable dragged onto the band, a memo from the toolbar dragged below it and given a text, all
// saved from the menu; the dialog lists the new template, and its report is that one page.
TEST_F(FrmReportTest, ANewReportMadeWithTheMouseIsPrintedFromTheDialog) {
    TFrmReport dialog(*FSession);
    Bind(dialog);
    TEDFplusAnalysisReporter_FastReport& binding = FGenerator.ReportGenerator();
    std::string built;
    auto build = [&](QWidget* AModal) {
        auto* window = qobject_cast<TFrmEDFplusFastReportDesigner*>(AModal);
        if (window == nullptr)
            return false;
        TfrxDesigner& designer = *window->Designer();
        TfrxDesignerCanvas& canvas = designer.Canvas();
        TfrxTemplate& layout = binding.FRReport().Template();
        auto at = [&](const QPointF& ADesign) { return canvas.ToWidget(ADesign).toPoint(); };
        while (layout.ReportPages().size() > 1) {
            designer.ShowPage(2);
            window->MenuItem("Edit", "Delete Page")->trigger();
        }
        window->MenuItem("Edit", "Select All")->trigger();
        window->MenuItem("Edit", "Delete")->trigger();
        // Every band but the first: clicked, and the Delete key.
        for (std::vector<TfrxComponent*> bands = designer.CurrentPage()->Elements(); bands.size() > 1;
             bands = designer.CurrentPage()->Elements()) {
            QTest::mouseClick(&canvas, Qt::LeftButton, {}, at(canvas.DesignRect(*bands.back()).center()));
            QTest::keyClick(&canvas, Qt::Key_Delete);
        }
        TfrxComponent* band = designer.CurrentPage()->Elements().front();
        const QRectF place = canvas.DesignRect(*band);
        band->Set("Height", "120"); // room for two lines whatever the default layout's first band is

        QMimeData variable;
        variable.setData(kfrxVariableMimeType, "PSGHyp_TST");
        const QPointF target = canvas.ToWidget(place.topLeft() + QPointF(8, 8));
        QDragEnterEvent enter(target.toPoint(), Qt::CopyAction, &variable, Qt::LeftButton, {});
        QApplication::sendEvent(&canvas, &enter); // a drop goes to the widget that accepted the drag
        QDropEvent drop(target, Qt::CopyAction, &variable, Qt::LeftButton, {});
        QApplication::sendEvent(&canvas, &drop);
        QToolBar* toolbar = designer.findChild<QToolBar*>("DesignerToolBar");
        QWidget* insertMemo = toolbar->widgetForAction(designer.Action(TfrxDesignerCommand::dcInsertMemo));
        QTest::mouseClick(insertMemo, Qt::LeftButton);
        TfrxComponent* memo = designer.Selection().front();
        const QPointF grip = canvas.DesignRect(*memo).topLeft() + QPointF(4, 4);
        QTest::mousePress(&canvas, Qt::LeftButton, {}, at(grip));
        QTest::mouseMove(&canvas, at(grip + QPointF(200, 20)));
        QTest::mouseRelease(&canvas, Qt::LeftButton, {}, at(grip + QPointF(200, 40)));
        memo = designer.Selection().front();
        memo->Set("Text", ""); // typed below through the inspector
        QTableWidget& inspector = designer.Inspector();
        for (int row = 0; row < inspector.rowCount(); ++row)
            if (inspector.item(row, 0)->text() == "Text")
                inspector.item(row, 1)->setText("Scored by the technician");
        window->MenuItem("File", "Save")->trigger();
        built = designer.LastError().empty() ? designer.FileName() : designer.LastError();
        window->close();
        return true;
    };
    {
        TModalAnswers answers({TypeName("Mine"), build});
        dialog.Button("New...")->click();
        ASSERT_EQ(answers.Answered(), 2u);
    }
    EXPECT_EQ(built, FDir.File("templates/Mine.fr3"));
    EXPECT_EQ(dialog.CurrentTemplate(), FDir.File("templates/Mine.fr3"));
    ASSERT_TRUE(dialog.Button("Print")->isEnabled());

    ASSERT_TRUE(FSession->Export(FSession->PDFExport(), FDir.File("mine.pdf"))) << FSession->LastError();
    const std::string info = test::CommandOutput("pdfinfo '" + FDir.File("mine.pdf") + "'");
    ASSERT_NE(info.find("Pages:"), std::string::npos) << info;
    EXPECT_EQ(std::stoi(info.substr(info.find("Pages:") + 6)), 1) << info;
    const std::string text = test::CommandOutput("pdftotext -layout '" + FDir.File("mine.pdf") + "' -");
    // The lights period is 1500..2400 s and stage N2 starts at 1800 s: 600 s of sleep.
    EXPECT_NE(text.find(" 600\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Scored by the technician"), std::string::npos) << text;
    // The dragged memo sits 200 units right of and 40 below the dropped one, on the 4-unit grid.
    const std::string boxes = test::CommandOutput("pdftotext -bbox '" + FDir.File("mine.pdf") + "' -");
    auto corner = [&](const std::string& AWord) {
        const size_t word = boxes.find(">" + AWord + "<");
        const size_t start = boxes.rfind("<word", word);
        if (word == std::string::npos || start == std::string::npos)
            return QPointF(-1000, -1000);
        const std::string line = boxes.substr(start, word - start);
        return QPointF(std::stod(line.substr(line.find("xMin=\"") + 6)),
                       std::stod(line.substr(line.find("yMin=\"") + 6)));
    };
    const QPointF offset = (corner("Scored") - corner("600")) * (96.0 / 72);
    EXPECT_NEAR(offset.x(), 200, 12) << boxes;
    EXPECT_NEAR(offset.y(), 40, 3) << boxes;
    EXPECT_EQ(text.find("Recording"), std::string::npos) << "the default layout's texts are gone";
}

} // namespace
} // namespace hypnova
