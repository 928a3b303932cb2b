// The designer widget driven by mouse and keyboard events: a memo inserted, dragged, resized, given a text
// with an expression, moved with the arrow keys, undone and redone, copied and pasted, grouped, saved; the
// saved template prints its text where the designer put it.
#include "reportengine/Designer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <filesystem>
#include <sstream>

#include "reportengine/Export.h"
#include "reportengine/PreparedPages.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using C = TfrxDesignerCommand;

const char* const kBlank = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="1">
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" LeftMargin="10" RightMargin="10"
                  TopMargin="10" BottomMargin="10">
    <TfrxMasterData Name="MasterData1" Left="0" Top="20" Width="718.1" Height="120" RowCount="1"/>
  </TfrxReportPage>
</TfrxReport>
)";

class DesignerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_THROW(FReport.Template().LoadFromString(kBlank));
        FReport.AddVariable(" Hypnogram", "PSGHyp_TST", TfrxValue::Float(21900));
        FDesigner = std::make_unique<TfrxDesigner>(FReport);
        FDesigner->resize(1400, 1000);
        FDesigner->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FDesigner.get()));
    }

    TfrxComponent& Named(const std::string& AName) {
        TfrxComponent* component = FReport.Template().Root().Find(AName);
        if (component == nullptr)
            throw std::runtime_error("no component " + AName);
        return *component;
    }
    // The canvas point of a design point.
    QPoint At(const QPointF& ADesign) const { return FDesigner->Canvas().ToWidget(ADesign).toPoint(); }
    QPointF Centre(const std::string& AName) { return FDesigner->Canvas().DesignRect(Named(AName)).center(); }
    void Drag(const QPointF& AFrom, const QPointF& ATo) {
        TfrxDesignerCanvas& canvas = FDesigner->Canvas();
        QTest::mousePress(&canvas, Qt::LeftButton, {}, At(AFrom));
        QTest::mouseMove(&canvas, At((AFrom + ATo) / 2));
        QTest::mouseMove(&canvas, At(ATo));
        QTest::mouseRelease(&canvas, Qt::LeftButton, {}, At(ATo));
    }
    int InspectorRow(const QString& AName) const {
        for (int row = 0; row < FDesigner->Inspector().rowCount(); ++row)
            if (FDesigner->Inspector().item(row, 0)->text() == AName)
                return row;
        return -1;
    }

    // Answers the next modal dialog of class T whenever it shows (it may open from a queued call), and
    // waits until it was answered.
    template <class T>
    bool Answer(const std::function<void()>& AOpen, const std::function<void(T&)>& AAnswer) {
        bool answered = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget()); dialog && !answered) {
                answered = true;
                AAnswer(*dialog);
            }
        });
        poll.start();
        AOpen();
        for (int i = 0; i < 400 && !answered; ++i)
            QTest::qWait(5);
        QCoreApplication::processEvents();
        return answered;
    }
    // Opens the inspector cell of an attribute and clicks its "..." button.
    std::function<void()> Choose(const QString& AAttribute) {
        return [this, AAttribute] {
            QTableWidget& inspector = FDesigner->Inspector();
            inspector.editItem(inspector.item(InspectorRow(AAttribute), 1));
            auto* choose = inspector.viewport()->findChild<QToolButton*>("InspectorChoose");
            ASSERT_NE(choose, nullptr) << AAttribute.toStdString();
            QTest::mouseClick(choose, Qt::LeftButton);
        };
    }

    TfrxReport FReport;
    std::unique_ptr<TfrxDesigner> FDesigner;
    test::TTempDir FDir;
};

TEST_F(DesignerTest, MouseAndKeysMakeATemplateThatPrintsWhereItWasPut) {
    TfrxDesignerCanvas& canvas = FDesigner->Canvas();
    // A click on the band selects it; the toolbar's memo goes into it at (8, 8).
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, At(Centre("MasterData1")));
    ASSERT_EQ(FDesigner->Selection(), std::vector<TfrxComponent*>{&Named("MasterData1")});
    FDesigner->Action(C::dcInsertMemo)->trigger();
    ASSERT_EQ(FDesigner->Selection().size(), 1u);
    EXPECT_EQ(FDesigner->Selection().front()->Name(), "Memo1");

    // Dragged by 41 x 13 units, it lands on the 4-unit grid; its corner handle widens it.
    Drag(Centre("Memo1"), Centre("Memo1") + QPointF(41, 13));
    EXPECT_EQ(Named("Memo1").Get("Left"), "48");
    EXPECT_EQ(Named("Memo1").Get("Top"), "20");
    const QRectF box = canvas.DesignRect(Named("Memo1"));
    Drag(box.bottomRight(), box.bottomRight() + QPointF(40, 0));
    EXPECT_EQ(Named("Memo1").Get("Width"), "200");

    // The text typed into the inspector; an expression that does not parse is marked with the reason.
    QTableWidget& inspector = FDesigner->Inspector();
    const int textRow = InspectorRow("Text");
    ASSERT_GE(textRow, 0);
    inspector.setCurrentCell(textRow, 1);
    inspector.editItem(inspector.item(textRow, 1));
    auto* editor = inspector.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "Sleep [1 +]");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the table commits the editor's text on the next turn
    EXPECT_EQ(Named("Memo1").Get("Text"), "Sleep [1 +]");
    EXPECT_FALSE(inspector.item(InspectorRow("Text"), 1)->toolTip().isEmpty());
    inspector.item(InspectorRow("Text"), 1)->setText("Sleep time [PSGHyp_TST] s");
    EXPECT_TRUE(inspector.item(InspectorRow("Text"), 1)->toolTip().isEmpty());
    // A position that is no number is refused.
    inspector.item(InspectorRow("Left"), 1)->setText("left");
    EXPECT_EQ(Named("Memo1").Get("Left"), "48");

    // Two arrow keys are one step: undone at once, and redone.
    canvas.setFocus();
    QTest::keyClick(&canvas, Qt::Key_Right);
    QTest::keyClick(&canvas, Qt::Key_Right);
    EXPECT_EQ(Named("Memo1").Get("Left"), "50");
    FDesigner->Action(C::dcUndo)->trigger();
    EXPECT_EQ(Named("Memo1").Get("Left"), "48");
    FDesigner->Action(C::dcRedo)->trigger();
    EXPECT_EQ(Named("Memo1").Get("Left"), "50");
    FDesigner->Action(C::dcUndo)->trigger();
    EXPECT_EQ(Named("Memo1").Get("Left"), "48");

    // Copy and paste: a second memo with the first free name; both grouped.
    FDesigner->Select({&Named("Memo1")});
    FDesigner->Action(C::dcCopy)->trigger();
    FDesigner->Action(C::dcPaste)->trigger();
    ASSERT_NE(FReport.Template().Root().Find("Memo2"), nullptr);
    FDesigner->Action(C::dcSelectAll)->trigger();
    FDesigner->Action(C::dcGroup)->trigger();
    EXPECT_EQ(Named("Memo2").Get("GroupIndex"), "1");
    // A click on one member selects the group.
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, At(Centre("MasterData1") + QPointF(0, 40)));
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, At(Centre("Memo1")));
    EXPECT_EQ(FDesigner->Selection().size(), 2u);
    FDesigner->Action(C::dcDelete)->trigger();
    EXPECT_EQ(FReport.Template().Root().Find("Memo2"), nullptr);
    FDesigner->Action(C::dcUndo)->trigger();
    FDesigner->Select({&Named("Memo1"), &Named("Memo2")});
    FDesigner->Action(C::dcUngroup)->trigger();
    FDesigner->Select({&Named("Memo2")});
    FDesigner->Action(C::dcDelete)->trigger();
    ASSERT_NE(FReport.Template().Root().Find("Memo1"), nullptr);

    EXPECT_TRUE(test::PaintsItself(*FDesigner, "designer"));

    const std::string file = FDir.File("made.fr3");
    ASSERT_TRUE(FDesigner->SaveAs(file)) << FDesigner->LastError();
    EXPECT_FALSE(FDesigner->Modified());
    TfrxReport printed;
    ASSERT_NO_THROW(printed.Template().LoadFromFile(file));
    printed.AddVariable(" Hypnogram", "PSGHyp_TST", TfrxValue::Float(21900));
    ASSERT_NO_THROW(printed.Prepare()) << printed.Errors().Message();
    const std::string pdf = FDir.File("made.pdf");
    ExportPDF(printed.PreparedPages(), pdf, {});
    // The word's box in points: the memo sits 10 mm + 48 units from the left, 10 mm + 20 units from the
    // top (the band prints first on the page).
    std::istringstream words(test::CommandOutput("pdftotext -bbox '" + pdf + "' - 2>/dev/null"));
    std::string line;
    double xMin = -1, yMin = -1;
    while (std::getline(words, line))
        if (line.find(">Sleep<") != std::string::npos) {
            xMin = std::stod(line.substr(line.find("xMin=\"") + 6));
            yMin = std::stod(line.substr(line.find("yMin=\"") + 6));
        }
    const double unit = 72.0 / 96;
    EXPECT_NEAR(xMin, (10 * kfrxUnitsPerMM + 48) * unit, 4);
    EXPECT_NEAR(yMin, (10 * kfrxUnitsPerMM + 20) * unit, 6);
    EXPECT_NE(test::CommandOutput("pdftotext '" + pdf + "' - 2>/dev/null").find("Sleep time 21900 s"),
              std::string::npos);
}

TEST_F(DesignerTest, VariablesDropAsMemosAndTheTreesFollowTheTemplate) {
    QTreeWidget& data = FDesigner->DataTree();
    ASSERT_EQ(data.topLevelItemCount(), 2);
    EXPECT_EQ(data.topLevelItem(0)->text(0), "Hypnogram");
    EXPECT_EQ(data.topLevelItem(0)->child(0)->text(0), "PSGHyp_TST");
    // The functions a memo can call, the figure functions first, each with what it does.
    QTreeWidgetItem* functions = data.topLevelItem(1);
    EXPECT_EQ(functions->text(0), "Functions");
    ASSERT_GE(functions->childCount(), 3);
    EXPECT_EQ(functions->child(0)->text(0), "function Num(AValue: Variant; AFormat: String): String");
    EXPECT_NE(functions->child(2)->toolTip(0).indexOf("12m05s"), -1);

    QMimeData variable;
    variable.setData(kfrxVariableMimeType, "PSGHyp_TST");
    const QPointF where = FDesigner->Canvas().DesignRect(Named("MasterData1")).topLeft() + QPointF(101, 41);
    QDragEnterEvent enter(FDesigner->Canvas().ToWidget(where).toPoint(), Qt::CopyAction, &variable,
                          Qt::LeftButton, {});
    QApplication::sendEvent(&FDesigner->Canvas(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(FDesigner->Canvas().ToWidget(where), Qt::CopyAction, &variable, Qt::LeftButton, {});
    QApplication::sendEvent(&FDesigner->Canvas(), &drop);
    TfrxComponent& memo = Named("Memo1");
    EXPECT_EQ(memo.Get("Text"), "[PSGHyp_TST]");
    EXPECT_EQ(memo.Get("Left"), "100");
    EXPECT_EQ(memo.Get("Top"), "40");
    // The report tree lists the new memo under its band.
    const QList<QTreeWidgetItem*> found = FDesigner->ReportTree().findItems("Memo1", Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.front()->parent()->text(0), "MasterData1");

    // A text of several lines is edited in the Edit dialog, whose lines become the template's CR LF; its
    // one-line cell in the inspector is read-only.
    FDesigner->Select({&memo});
    QTimer::singleShot(0, [] {
        if (auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
            input->setTextValue(QStringLiteral("Total sleep time\n[PSGHyp_TST]"));
            input->accept();
        }
    });
    FDesigner->Action(C::dcEdit)->trigger();
    EXPECT_EQ(Named("Memo1").Get("Text"), "Total sleep time\r\n[PSGHyp_TST]");
    EXPECT_FALSE(FDesigner->Inspector().item(InspectorRow("Text"), 1)->flags() & Qt::ItemIsEditable);

    // Pages: a new one is shown; the last one cannot go.
    FDesigner->Action(C::dcNewPage)->trigger();
    EXPECT_EQ(FDesigner->CurrentPage()->Name(), "Page2");
    FDesigner->Action(C::dcDeletePage)->trigger();
    FDesigner->Action(C::dcDeletePage)->trigger();
    EXPECT_EQ(FReport.Template().ReportPages().size(), 1u);
    // Find selects the memo whose text holds the words.
    FDesigner->Select({});
    FDesigner->Find(QStringLiteral("psghyp"));
    EXPECT_EQ(FDesigner->Selection(), std::vector<TfrxComponent*>{&Named("Memo1")});
}

// A report from nothing with the toolbar alone: a new report, a data band from the band menu, a memo, its
// text; saved, it prints.
TEST_F(DesignerTest, ANewReportFromTheToolbarAlone) {
    FDesigner->Action(C::dcNewReport)->trigger();
    ASSERT_EQ(FReport.Template().ReportPages().size(), 1u);
    EXPECT_TRUE(FReport.Template().ReportPages()[0]->Elements().empty());
    EXPECT_FALSE(FDesigner->Action(C::dcUndo)->isEnabled());

    QToolButton* bands = nullptr;
    for (QToolButton* button : FDesigner->findChildren<QToolButton*>())
        if (button->text() == "Band")
            bands = button;
    ASSERT_NE(bands, nullptr);
    ASSERT_NE(bands->menu(), nullptr);
    for (QAction* kind : bands->menu()->actions())
        if (kind->text() == "MasterData")
            kind->trigger();
    ASSERT_EQ(FDesigner->Selection().size(), 1u);
    EXPECT_EQ(FDesigner->Selection().front()->Name(), "MasterData1");
    FDesigner->Action(C::dcInsertMemo)->trigger();
    FDesigner->Inspector().item(InspectorRow("Text"), 1)->setText("Made with the mouse");
    FDesigner->Action(C::dcInsertLine)->trigger();
    EXPECT_EQ(Named("Line1").Parent(), &Named("MasterData1"));

    const std::string file = FDir.File("new.fr3");
    ASSERT_TRUE(FDesigner->SaveAs(file)) << FDesigner->LastError();
    TfrxReport printed;
    ASSERT_NO_THROW(printed.Template().LoadFromFile(file));
    ASSERT_NO_THROW(printed.Prepare()) << printed.Errors().Message();
    const std::string pdf = FDir.File("new.pdf");
    ExportPDF(printed.PreparedPages(), pdf, {});
    EXPECT_NE(test::CommandOutput("pdftotext '" + pdf + "' - 2>/dev/null").find("Made with the mouse"),
              std::string::npos);
}

// An object dragged over another band goes into it, at the place it was dropped, as one step; a band's
// lower edge sets its height and nothing else.
TEST_F(DesignerTest, ObjectsChangeBandsAndBandsGrowByTheirEdge) {
    FDesigner->Select({&Named("MasterData1")});
    FDesigner->Document().InsertObject(Named("MasterData1"), "TfrxMemoView", QRectF(8, 40, 160, 20),
                                       "Moving");
    FDesigner->Action(C::dcInsertMemo)->trigger(); // a second memo that stays
    FDesigner->Document().InsertBand(*FDesigner->CurrentPage(), "TfrxReportSummary", 200, 60);
    const QRectF band = FDesigner->Canvas().DesignRect(Named("MasterData1"));
    const QRectF summary = FDesigner->Canvas().DesignRect(Named("ReportSummary1"));
    const int steps = FDesigner->Document().UndoStack().count();

    // From (8, 40) in the data band to (8 + 40, 12) in the summary.
    const QPointF from = FDesigner->Canvas().DesignRect(Named("Memo1")).topLeft() + QPointF(4, 4);
    const QPointF to = from + QPointF(40, summary.top() + 12 - (band.top() + 40));
    Drag(from, to);
    EXPECT_EQ(Named("Memo1").Parent(), &Named("ReportSummary1"));
    EXPECT_EQ(Named("Memo1").Get("Left"), "48");
    EXPECT_EQ(Named("Memo1").Get("Top"), "12");
    EXPECT_EQ(Named("Memo2").Parent(), &Named("MasterData1"));
    EXPECT_EQ(FDesigner->Selection(), std::vector<TfrxComponent*>{&Named("Memo1")});
    EXPECT_EQ(FDesigner->Document().UndoStack().count(), steps + 1);
    FDesigner->Action(C::dcUndo)->trigger();
    EXPECT_EQ(Named("Memo1").Parent(), &Named("MasterData1"));
    EXPECT_EQ(Named("Memo1").Get("Top"), "40");
    EXPECT_EQ(Named("Memo1").Get("Text"), "Moving");
    FDesigner->Action(C::dcRedo)->trigger();
    EXPECT_EQ(Named("Memo1").Parent(), &Named("ReportSummary1"));

    // The data band's lower edge dragged down by 40 (and sideways): taller, as wide as before.
    const std::string width = Named("MasterData1").Get("Width");
    Drag(QPointF(band.center().x(), band.bottom()), QPointF(band.center().x() + 30, band.bottom() + 40));
    EXPECT_EQ(Named("MasterData1").Get("Height"), "160");
    EXPECT_EQ(Named("MasterData1").Get("Width"), width);
    // Its resize handle too leaves the width alone.
    FDesigner->Select({&Named("MasterData1")});
    const QRectF taller = FDesigner->Canvas().DesignRect(Named("MasterData1"));
    Drag(taller.bottomRight(), taller.bottomRight() + QPointF(-100, -20));
    EXPECT_EQ(Named("MasterData1").Get("Height"), "140");
    EXPECT_EQ(Named("MasterData1").Get("Width"), width);

    // Bringing the front object to the front changes nothing and leaves no step.
    const int before = FDesigner->Document().UndoStack().count();
    FDesigner->Select({&Named("Memo2")});
    FDesigner->Action(C::dcBringToFront)->trigger();
    EXPECT_EQ(FDesigner->Document().UndoStack().count(), before);
    FDesigner->Action(C::dcSendToBack)->trigger();
    EXPECT_EQ(FDesigner->Document().UndoStack().count(), before);
}

// The inspector's "..." buttons: the font dialog sets name, size and style as one step; the colour dialog
// a colour, and for a fill its transparency is "clNone". Find and replace can match the letter case.
TEST_F(DesignerTest, FontAndColourDialogsAndFindWithMatchCase) {
    TfrxComponent& band = Named("MasterData1");
    FDesigner->Document().InsertObject(band, "TfrxMemoView", QRectF(8, 8, 160, 20), "Sleep");
    FDesigner->Document().InsertObject(band, "TfrxMemoView", QRectF(8, 40, 160, 20), "sleep stages");
    FDesigner->Select({&Named("Memo1")});

    ASSERT_TRUE(Answer<QFontDialog>(Choose("Font.Name"), [](QFontDialog& ADialog) {
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPointSize(14);
        font.setBold(true);
        ADialog.setCurrentFont(font);
        ADialog.accept();
    }));
    EXPECT_EQ(Named("Memo1").Get("Font.Name"), "DejaVu Serif");
    EXPECT_EQ(Named("Memo1").Get("Font.Size"), "14");
    EXPECT_EQ(Named("Memo1").Get("Font.Style"), "fsBold");
    EXPECT_EQ(FDesigner->Inspector().item(InspectorRow("Font.Size"), 1)->text(), "14");
    FDesigner->Action(C::dcUndo)->trigger();
    EXPECT_FALSE(Named("Memo1").Has("Font.Name"));
    EXPECT_FALSE(Named("Memo1").Has("Font.Style"));

    ASSERT_TRUE(Answer<QColorDialog>(Choose("Font.Color"), [](QColorDialog& ADialog) {
        ADialog.setCurrentColor(QColor(200, 0, 16));
        ADialog.accept();
    }));
    EXPECT_EQ(Named("Memo1").Get("Font.Color"), "#C80010");
    EXPECT_EQ(ParseColor(Named("Memo1").Get("Font.Color"), Qt::black), QColor(200, 0, 16));
    ASSERT_TRUE(Answer<QColorDialog>(Choose("Color"), [](QColorDialog& ADialog) {
        ADialog.setCurrentColor(QColor(0, 0, 0, 0));
        ADialog.accept();
    }));
    EXPECT_EQ(Named("Memo1").Get("Color"), "clNone");
    // Cancelled: nothing changes.
    ASSERT_TRUE(Answer<QColorDialog>(Choose("Color"), [](QColorDialog& ADialog) { ADialog.reject(); }));
    EXPECT_EQ(Named("Memo1").Get("Color"), "clNone");

    FDesigner->Find(QStringLiteral("sleep"), true);
    EXPECT_EQ(FDesigner->Selection(), std::vector<TfrxComponent*>{&Named("Memo2")});
    FDesigner->FindNext();
    EXPECT_EQ(FDesigner->Selection(), std::vector<TfrxComponent*>{&Named("Memo2")});
    FDesigner->Find(QStringLiteral("sleep"));
    FDesigner->FindNext();
    EXPECT_EQ(FDesigner->Selection(), std::vector<TfrxComponent*>{&Named("Memo2")});
    ASSERT_TRUE(Answer<QDialog>([this] { FDesigner->Action(C::dcReplace)->trigger(); },
                                [](QDialog& ADialog) {
                                    ADialog.findChild<QLineEdit*>("FindText")->setText("sleep");
                                    ADialog.findChild<QLineEdit*>("ReplaceText")->setText("Wake");
                                    ADialog.findChild<QCheckBox*>("MatchCase")->setChecked(true);
                                    ADialog.accept();
                                }));
    EXPECT_EQ(Named("Memo1").Get("Text"), "Sleep");
    EXPECT_EQ(Named("Memo2").Get("Text"), "Wake stages");
}

} // namespace
} // namespace hypnova
