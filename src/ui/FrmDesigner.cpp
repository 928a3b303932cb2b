/*
 * Dialog that hosts a report designer on one tab and a preview of the same report on the other.
 * SetReportGenerator builds the designer on the generator's report and must be given a generator
 * before the dialog is shown. The menu bar holds its own actions, mirrored to the designer's, so
 * both work on the same commands. Entering the Preview tab prepares the report again and shows
 * either its pages or the reason for failure. When the designer signals an opened or new report,
 * the variables are handed over and the designer reloads.
 */
#include "ui/FrmDesigner.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <functional>

#include "applog/ApplicationLog.h"
#include "common/Exceptions.h"
#include "reportengine/Preview.h"

namespace hypnova {

namespace {

using C = TfrxDesignerCommand;

} // namespace

// Builds just the empty frame. The designer, the preview and the menu entries come later, because
// they need a report generator.
TFrmEDFplusFastReportDesigner::TFrmEDFplusFastReportDesigner(QWidget* AParent) : QDialog(AParent) {
    setWindowTitle(tr("Hypnova report designer"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(870, 640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FMainMenu = new QMenuBar(this);
    FMainMenu->setObjectName("MainMenu");
    layout->setMenuBar(FMainMenu);
    FPageControl = new QTabWidget(this);
    FPageControl->setObjectName("PageControl");
    FDesignTab = new QWidget(FPageControl);
    FDesignTab->setObjectName("TSDesign");
    // A layout constructed with a widget installs itself there, which is why later code reaches it
    // through layout().
    new QVBoxLayout(FDesignTab);
    FDesignTab->layout()->setContentsMargins(0, 0, 0, 0);
    FPreviewTab = new QWidget(FPageControl);
    FPreviewTab->setObjectName("TSPreview");
    new QVBoxLayout(FPreviewTab);
    FPreviewTab->layout()->setContentsMargins(0, 0, 0, 0);
    FPageControl->addTab(FDesignTab, tr("Design"));
    FPageControl->addTab(FPreviewTab, tr("Preview"));
    FPageControl->setCurrentWidget(FDesignTab);
    layout->addWidget(FPageControl);
    // Connected after the tabs are added, so the tab changes during construction do not reach it.
    // Both a click on the tab and the Preview menu entry arrive here.
    connect(FPageControl, &QTabWidget::currentChanged, this, [this](int AIndex) {
        if (FPageControl->widget(AIndex) == FPreviewTab)
            ShowPreviewTab();
    });
}

TFrmEDFplusFastReportDesigner::~TFrmEDFplusFastReportDesigner() = default;

// May be called repeatedly: the old designer and the menu entries bound to its actions go first,
// then new ones are made. Null leaves the dialog without a designer, and setVisible then refuses
// to show it. The generator is not taken over; nothing here deletes it.
void TFrmEDFplusFastReportDesigner::SetReportGenerator(TEDFplusAnalysisReporter_FastReport* AValue) {
    FReportGenerator = AValue;
    delete FDesigner;
    FDesigner = nullptr;
    FMainMenu->clear();
    if (FReportGenerator == nullptr)
        return;
    FDesigner = new TfrxDesigner(FReportGenerator->FRReport(), FDesignTab);
    FDesignTab->layout()->addWidget(FDesigner);
    connect(FDesigner, &TfrxDesigner::OpenRequested, this, [this] { ReportOpened(); });
    connect(FDesigner, &TfrxDesigner::NewReportRequested, this, [this] { NewReportStarted(); });
    // Must come last, since the menu reads its shortcuts and states from the new designer's
    // actions.
    MakeMenu();
}

void TFrmEDFplusFastReportDesigner::setVisible(bool AVisible) {
    // Checked before Qt starts showing: an exception must not pass through its event handling.
    HP_ASSERT(!AVisible || (FReportGenerator != nullptr && FDesigner != nullptr), kAssertObjectNotAssigned);
    QDialog::setVisible(AVisible);
}

void TFrmEDFplusFastReportDesigner::showEvent(QShowEvent* AEvent) {
    // The preview is prepared on a tab change only. Starting from Design means that the next visit
    // to Preview is such a change and shows the current report.
    FPageControl->setCurrentWidget(FDesignTab);
    QDialog::showEvent(AEvent);
}

// Needs a live FDesigner and an empty menu bar. Entries are made with bind for a designer command,
// with absent for one the engine lacks, or directly for what the dialog does itself.
void TFrmEDFplusFastReportDesigner::MakeMenu() {
    auto bind = [this](QMenu* AMenu, const QString& AText, C ACommand) {
        QAction* item = AMenu->addAction(AText);
        QAction* command = FDesigner->Action(ACommand);
        item->setShortcut(command->shortcut());
        item->setCheckable(command->isCheckable());
        item->setChecked(command->isChecked());
        // The state is copied before the signals are connected, so setting up an entry does not
        // run or toggle the command.
        item->setEnabled(command->isEnabled());
        // The item is the context object, so the connection ends with either action. Later changes
        // carry over just the enabled state, not the shortcut or the text.
        connect(command, &QAction::changed, item,
                [item, command] { item->setEnabled(command->isEnabled()); });
        // Checkable pairs follow each other in both directions. This does not loop, because
        // setChecked emits toggled only when the state really changes.
        if (command->isCheckable()) {
            connect(item, &QAction::toggled, command, &QAction::setChecked);
            connect(command, &QAction::toggled, item, &QAction::setChecked);
        } else {
            connect(item, &QAction::triggered, command, &QAction::trigger);
        }
        return item;
    };
    // Items the engine has no counterpart for stay in their place, disabled, with the reason as tip.
    auto absent = [](QMenu* AMenu, const QString& AText, const QString& AReason) {
        QAction* item = AMenu->addAction(AText);
        item->setEnabled(false);
        item->setToolTip(AReason);
        item->setStatusTip(AReason);
        return item;
    };
    const QString noDialogs = tr("Templates of this engine have no dialog pages.");

    QMenu* file = FMainMenu->addMenu(tr("File"));
    QAction* newTemplate = file->addAction(tr("New..."));
    // Hidden rather than left out: MenuItem still finds it, as it does not look at visibility.
    newTemplate->setVisible(false);
    bind(file, tr("New Report"), C::dcNewReport)->setVisible(false);
    bind(file, tr("New Page"), C::dcNewPage);
    absent(file, tr("New Dialog"), noDialogs);
    file->addSeparator();
    bind(file, tr("Open..."), C::dcOpen);
    bind(file, tr("Save"), C::dcSave);
    bind(file, tr("Save as..."), C::dcSaveAs);
    file->addSeparator();
    // Just switches the tab; the currentChanged connection does the preparing. With Preview
    // already in front there is no change, and so no new preparation.
    connect(file->addAction(tr("Preview")), &QAction::triggered, this,
            [this] { FPageControl->setCurrentWidget(FPreviewTab); });
    bind(file, tr("Page settings..."), C::dcPageSettings);
    file->addSeparator();
    connect(file->addAction(tr("Exit")), &QAction::triggered, this, &QDialog::close);

    QMenu* edit = FMainMenu->addMenu(tr("Edit"));
    bind(edit, tr("Undo"), C::dcUndo);
    bind(edit, tr("Redo"), C::dcRedo);
    edit->addSeparator();
    bind(edit, tr("Cut"), C::dcCut);
    bind(edit, tr("Copy"), C::dcCopy);
    bind(edit, tr("Paste"), C::dcPaste);
    edit->addSeparator();
    bind(edit, tr("Delete"), C::dcDelete);
    bind(edit, tr("Delete Page"), C::dcDeletePage);
    bind(edit, tr("Select All"), C::dcSelectAll);
    bind(edit, tr("Group"), C::dcGroup);
    bind(edit, tr("Ungroup"), C::dcUngroup);
    bind(edit, tr("Edit"), C::dcEdit);
    edit->addSeparator();
    bind(edit, tr("Find"), C::dcFind);
    bind(edit, tr("Replace"), C::dcReplace);
    bind(edit, tr("Find Next"), C::dcFindNext);
    edit->addSeparator();
    bind(edit, tr("Bring to Front"), C::dcBringToFront);
    bind(edit, tr("Send to Back"), C::dcSendToBack);

    QMenu* report = FMainMenu->addMenu(tr("Report"));
    bind(report, tr("Data..."), C::dcVariables);
    // Shares its command with the Data entry above, so the two are enabled and disabled together.
    bind(report, tr("Variables..."), C::dcVariables);
    absent(report, tr("Styles..."), tr("Templates of this engine have no style sheets."));
    bind(report, tr("Options..."), C::dcReportOptions);

    QMenu* view = FMainMenu->addMenu(tr("View"));
    QMenu* toolbars = view->addMenu(tr("Toolbars"));
    QAction* standard = toolbars->addAction(tr("Standard"));
    standard->setCheckable(true);
    standard->setChecked(true);
    // The toolbar is looked up by object name; if none is found, the entry can be ticked but has
    // no effect. The link runs one way, from the entry to the toolbar.
    if (auto* bar = FDesigner->findChild<QWidget*>("DesignerToolBar"))
        connect(standard, &QAction::toggled, bar, &QWidget::setVisible);
    const QString oneToolbar = tr("The designer has one toolbar, Standard.");
    absent(toolbars, tr("Text"), oneToolbar);
    absent(toolbars, tr("Frame"), oneToolbar);
    absent(toolbars, tr("Alignment Palette"), oneToolbar);
    bind(toolbars, tr("Object Inspector"), C::dcObjectInspector);
    bind(toolbars, tr("Data Tree"), C::dcDataTree);
    bind(toolbars, tr("Report Tree"), C::dcReportTree);
    view->addSeparator();
    bind(view, tr("Rulers"), C::dcRulers);
    absent(view, tr("Guides"), tr("The designer snaps to its grid instead of guides."));
    absent(view, tr("Delete Guides"), tr("The designer snaps to its grid instead of guides."));
    view->addSeparator();
    // The choices take effect at once through the designer's own actions, so there is a Close
    // button and nothing to cancel. The dialog lives on the stack, which works because exec
    // returns only after it is closed.
    connect(view->addAction(tr("Options...")), &QAction::triggered, this, [this] {
        QDialog options(this);
        options.setWindowTitle(tr("Designer options"));
        auto* layout = new QVBoxLayout(&options);
        for (const auto& [command, text] :
             {std::pair{C::dcGrid, tr("Show grid")}, std::pair{C::dcSnapToGrid, tr("Snap to grid")}}) {
            auto* box = new QCheckBox(text, &options);
            // Set before connecting, so showing the present state does not count as a change by
            // the user.
            box->setChecked(FDesigner->Action(command)->isChecked());
            connect(box, &QCheckBox::toggled, FDesigner->Action(command), &QAction::setChecked);
            layout->addWidget(box);
        }
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &options);
        // Close has the reject role, so the button box reports it as rejected.
        connect(buttons, &QDialogButtonBox::rejected, &options, &QDialog::reject);
        layout->addWidget(buttons);
        options.exec();
    });

    QMenu* help = FMainMenu->addMenu(tr("Help"));
    connect(help->addAction(tr("Help Contents...")), &QAction::triggered, this, [this] {
        QMessageBox::information(
            this, tr("Help"),
            tr("Bands and objects are inserted from the toolbar, moved and resized with "
               "the mouse or the arrow keys (Shift resizes), and edited in the object "
               "inspector. Drag a variable from the data tree onto a band to print it."));
    });
    connect(help->addAction(tr("About the report engine...")), &QAction::triggered, this, [this] {
        QMessageBox::about(this, tr("About the report engine"),
                           tr("Hypnova report engine: templates, designer, preview and exports."));
    });
}

// Finds an entry by the exact text shown, so both arguments must be in the language of the menu.
// The search goes depth first and returns the first match: "View" and "Standard" finds the entry
// inside the Toolbars submenu. Null means no such menu or entry.
QAction* TFrmEDFplusFastReportDesigner::MenuItem(const QString& AMenu, const QString& AItem) const {
    // A std::function, because the lambda calls itself for submenus and a lambda held in auto
    // cannot name itself.
    std::function<QAction*(QMenu*)> find = [&](QMenu* AIn) -> QAction* {
        for (QAction* action : AIn->actions()) {
            // The entry's own text is tested before its submenu, so a submenu title such as
            // "Toolbars" can be found as well.
            if (action->text() == AItem)
                return action;
            if (action->menu() != nullptr)
                if (QAction* inner = find(action->menu()))
                    return inner;
        }
        return nullptr;
    };
    for (QAction* top : FMainMenu->actions())
        if (top->text() == AMenu && top->menu() != nullptr)
            return find(top->menu());
    return nullptr;
}

// Throws away whatever the tab showed and builds it again from a fresh preparation, so edits made
// on the Design tab appear.
void TFrmEDFplusFastReportDesigner::ShowPreviewTab() {
    if (FReportGenerator == nullptr)
        return;
    delete FPreview;
    // Cleared because a failed preparation returns early below; the next call would otherwise
    // delete the same window twice.
    FPreview = nullptr;
    // Messages of earlier failures have no member of their own and are found by object name.
    // Deleting a label also takes it out of the layout.
    for (QLabel* old : FPreviewTab->findChildren<QLabel*>("PreviewMessage", Qt::FindDirectChildrenOnly))
        delete old;
    TfrxReport& report = FReportGenerator->FRReport();
    std::string failure;
    // This runs inside a Qt signal, which an exception must not leave; its text goes into the
    // message instead.
    try {
        report.Prepare();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // A preparation that throws nothing but yields no pages counts as a failure too. The message
    // then rests on the report's own error list, as failure is empty.
    if (!failure.empty() || report.PreparedPages().empty()) {
        auto* message = new QLabel(QString::fromStdString("The template could not be prepared: " +
                                                          report.Errors().Message() + failure),
                                   FPreviewTab);
        message->setObjectName("PreviewMessage");
        FPreviewTab->layout()->addWidget(message);
        return;
    }
    FPreview = new TfrxPreviewWindow(report.PreparedPages(),
                                     report.Template().Root().Get("ReportOptions.Name"), FPreviewTab);
    FPreviewTab->layout()->addWidget(FPreview);
}

// The variables go first, so the designer reloads after they are in place. The reload also happens
// when the handover failed, since HandOverVariables keeps such errors to itself.
void TFrmEDFplusFastReportDesigner::ReportOpened() {
    HandOverVariables();
    FDesigner->ReloadReport();
}

// The default layout is set before the variables and the reload, so the designer shows the result
// of both.
void TFrmEDFplusFastReportDesigner::NewReportStarted() {
    try {
        FReportGenerator->SetDefaultReportLayout();
    } catch (const Exception& e) {
        // Without the default layout the new report is still usable, so the failure is logged
        // without a message box and the remaining steps go on.
        ApplicationLog().LogException(e, "TFrmEDFplusFastReportDesigner", "NewReportStarted", kLogLevelError);
    }
    HandOverVariables();
    FDesigner->ReloadReport();
}

void TFrmEDFplusFastReportDesigner::HandOverVariables() {
    // Raised inside a menu command, an error would leave the window through Qt's event handling: it is
    // logged and shown instead, and the designer keeps the variables it had.
    try {
        // A false result is reported to the user but not logged; an exception is both logged and
        // shown with its own text.
        if (!FReportGenerator->SetAvailableVariables())
            QMessageBox::warning(this, windowTitle(), tr("The report variables could not be listed."));
    } catch (const Exception& e) {
        ApplicationLog().LogException(e, "TFrmEDFplusFastReportDesigner", "HandOverVariables",
                                      kLogLevelError);
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(e.Message()));
    }
}

} // namespace hypnova
