/*
 * Keeps a set of controls and a report session in step: the controls write their choices into the
 * session, and UpdateButtons reads the session back to decide which buttons are enabled. Picker
 * changes run through PeriodPicked and template choices through TemplateClicked, and both end in
 * UpdateButtons. List rows double as indices, into FTemplatePaths for the templates and into the
 * session's annotation vector for the annotations, so a list and its vector must keep the same
 * order. Code that changes the controls itself holds their signals off, with FSettingPeriod for
 * the pickers and blockSignals for the template list.
 */
#include "ui/FrmReport.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "common/Paths.h"
#include "common/StrUtils.h"
#include "edf/EDF.h"
#include "edf/EDFplus.h"
#include "report/EDFplusAnalysisReport.h"
#include "ui/FrmDesigner.h"

namespace hypnova {

namespace {

// Day 0 of the session's date-times. The whole part of a value counts days from here and the
// fraction is the part of the day gone by.
const QDate kDayZero(1899, 12, 30);

// Splits the value into whole days and a rest rounded to the millisecond: 2.25 gives day 2, which
// is 1 January 1900, and 21600000 ms. A rest that rounds up to a full 86400000 ms runs on into the
// next day through addMSecs, whereas a QTime made from it would be invalid.
QDateTime ToQDateTime(double ADateTime) {
    const double day = std::floor(ADateTime);
    const auto milliseconds = static_cast<int>(std::lround((ADateTime - day) * 86400000.0));
    return QDateTime(kDayZero.addDays(static_cast<qint64>(day)), QTime(0, 0)).addMSecs(milliseconds);
}

// The way back from the pickers: 06:00 on 1 January 1900 gives 2 + 21600000 / 86400000 = 2.25.
double FromQDateTime(const QDate& ADate, const QTime& ATime) {
    return static_cast<double>(kDayZero.daysTo(ADate)) + ATime.msecsSinceStartOfDay() / 86400000.0;
}

// The name a template is shown by, without folder and extension: "Night.fr3" becomes "Night".
std::string BaseName(const std::string& APath) {
    return ChangeFileExt(ExtractFileName(APath), "");
}

} // namespace

// The session is kept by reference, so it must outlive the dialog. The controls are built first
// and filled last, because UpdateButtons, which the handlers run, touches buttons from several of
// the groups below.
TFrmReport::TFrmReport(TReportSession& ASession, QWidget* AParent) : QDialog(AParent), FSession(ASession) {
    setWindowTitle(tr("Create Report"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);

    auto* period = new QGroupBox(tr("Reported Period"), this);
    auto* periodLayout = new QGridLayout(period);
    FRecordedPeriod = new QLabel(period);
    FRecordedPeriod->setAlignment(Qt::AlignCenter);
    periodLayout->addWidget(FRecordedPeriod, 0, 0, 1, 4);
    // Takes the member pointers by reference and sets them, so one lambda builds both rows. Date
    // and time are separate widgets, and a change in either one has the whole period checked
    // again.
    auto picker = [&](QDateEdit*& ADate, QTimeEdit*& ATime, const QString& ALabel, int ARow) {
        ADate = new QDateEdit(period);
        ADate->setDisplayFormat("dd.MMM.yyyy");
        ATime = new QTimeEdit(period);
        ATime->setDisplayFormat("HH:mm:ss");
        periodLayout->addWidget(new QLabel(ALabel, period), ARow, 0);
        periodLayout->addWidget(ADate, ARow, 1);
        periodLayout->addWidget(ATime, ARow, 2);
        connect(ADate, &QDateEdit::dateChanged, this, [this] { PeriodPicked(); });
        connect(ATime, &QTimeEdit::timeChanged, this, [this] { PeriodPicked(); });
    };
    picker(FStartDate, FStartTime, tr("Start"), 1);
    picker(FEndDate, FEndTime, tr("End"), 2);
    FPeriodMessage = new QLabel(period);
    FPeriodMessage->setStyleSheet("color: #b00020");
    FPeriodMessage->setWordWrap(true);
    periodLayout->addWidget(FPeriodMessage, 1, 3, 2, 1);
    auto* annotations = new QGroupBox(tr("Available Annotations"), period);
    auto* annotationsLayout = new QVBoxLayout(annotations);
    FAnnotations = new QListWidget(annotations);
    // Eight rows at least: a night's list is long.
    FAnnotations->setMinimumHeight(8 * FAnnotations->fontMetrics().height() + 2 * FAnnotations->frameWidth() +
                                   8);
    annotationsLayout->addWidget(FAnnotations);
    auto* useButtons = new QHBoxLayout();
    FUseAsStart = new QPushButton(tr("Use As Start"), annotations);
    FUseAsEnd = new QPushButton(tr("Use As End"), annotations);
    FUseAsStart->setEnabled(false);
    FUseAsEnd->setEnabled(false);
    useButtons->addWidget(FUseAsStart);
    useButtons->addWidget(FUseAsEnd);
    annotationsLayout->addLayout(useButtons);
    periodLayout->addWidget(annotations, 3, 0, 1, 4);
    layout->addWidget(period);
    connect(FAnnotations, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(FUseAsStart, &QPushButton::clicked, this, [this] { UseAnnotation(true); });
    connect(FUseAsEnd, &QPushButton::clicked, this, [this] { UseAnnotation(false); });

    auto* templates = new QGroupBox(tr("Available Report Templates"), this);
    auto* templatesLayout = new QGridLayout(templates);
    FTemplates = new QListWidget(templates);
    templatesLayout->addWidget(FTemplates, 0, 0, 3, 1);
    FNew = new QPushButton(tr("New..."), templates);
    FEdit = new QPushButton(tr("Edit"), templates);
    FSetAsDefault = new QPushButton(tr("Set As Default"), templates);
    templatesLayout->addWidget(FNew, 0, 1);
    templatesLayout->addWidget(FEdit, 1, 1);
    templatesLayout->addWidget(FSetAsDefault, 2, 1);
    layout->addWidget(templates);
    connect(FTemplates, &QListWidget::itemSelectionChanged, this, [this] { TemplateClicked(); });
    connect(FEdit, &QPushButton::clicked, this, [this] { EditTemplate(); });
    connect(FNew, &QPushButton::clicked, this, [this] { NewTemplate(); });
    connect(FSetAsDefault, &QPushButton::clicked, this, [this] {
        // The index is -1 while no row is selected; cast to size_t, that would reach far outside
        // the vector.
        if (FTemplateIndex >= 0)
            SetDefaultTemplate(FTemplatePaths[static_cast<size_t>(FTemplateIndex)]);
    });

    auto* bottom = new QHBoxLayout();
    bottom->addWidget(new QLabel(tr("Template"), this));
    FTemplate = new QLineEdit(this);
    // A display only: the template changes through the list or SetDefaultTemplate, not by typing.
    FTemplate->setReadOnly(true);
    FTemplate->setFocusPolicy(Qt::NoFocus);
    bottom->addWidget(FTemplate);
    FCompactReport = new QCheckBox(tr("Compact report"), this);
    // Set before the connection below is made, so that taking over the session's value does not
    // write it back.
    FCompactReport->setChecked(FSession.CompactReport());
    connect(FCompactReport, &QCheckBox::toggled, this,
            [this](bool AChecked) { FSession.SetCompactReport(AChecked); });
    bottom->addWidget(FCompactReport);
    layout->addLayout(bottom);
    auto* buttons = new QHBoxLayout();
    FPreview = new QPushButton(tr("Preview"), this);
    FPrint = new QPushButton(tr("Print"), this);
    // Enter presses Print unless another button has the focus.
    FPrint->setDefault(true);
    FSavePDF = new QPushButton(tr("Save to PDF"), this);
    auto* close = new QPushButton(tr("Close"), this);
    for (QPushButton* button : {FPreview, FPrint, FSavePDF, close})
        buttons->addWidget(button);
    layout->addLayout(buttons);
    connect(FPreview, &QPushButton::clicked, this, [this] { Report(PreviewReport()); });
    connect(FPrint, &QPushButton::clicked, this, [this] { Report(PrintReport()); });
    connect(FSavePDF, &QPushButton::clicked, this, [this] { AskForPDF(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    // The session's recording, period and annotations.
    double start = 0, end = 0;
    FSession.RecordingLimits(start, end);
    const auto text = [](double ADateTime) {
        return ToQDateTime(ADateTime).toString("dd-MMM-yyyy hh:mm:ss");
    };
    FRecordedPeriod->setText(tr("Select a period between %1 and %2").arg(text(start), text(end)));
    // ShowPeriod rather than SetReportPeriod: the period comes from the session, so it is shown
    // without being handed back or checked.
    ShowPeriod(FSession.ReportStart(), FSession.ReportEnd());
    FillAnnotationList();
    resize(std::max(534, sizeHint().width()), std::max(425, sizeHint().height()));
    setMinimumSize(std::max(550, minimumSizeHint().width()), std::max(400, minimumSizeHint().height()));
    UpdateButtons();
}

TFrmReport::~TFrmReport() = default;

// Searches nested groups too and returns the first button with exactly this translated text, or
// nullptr. Changing a caption therefore also changes what callers must ask for.
QPushButton* TFrmReport::Button(const QString& AText) const {
    for (QPushButton* button : findChildren<QPushButton*>())
        if (button->text() == AText)
            return button;
    return nullptr;
}

QString TFrmReport::RecordedPeriodText() const {
    return FRecordedPeriod->text();
}

QString TFrmReport::PeriodMessage() const {
    return FPeriodMessage->text();
}

// Answers what the pickers show, even when the session has refused that period.
double TFrmReport::GetReportStart() const {
    return FromQDateTime(FStartDate->date(), FStartTime->time());
}
double TFrmReport::GetReportEnd() const {
    return FromQDateTime(FEndDate->date(), FEndTime->time());
}

// Setting the pickers sends a signal for each value that changes, and a state halfway through,
// such as the new start with the old end, could be refused. While FSettingPeriod is true
// PeriodPicked returns at once, so no such state reaches the session.
void TFrmReport::ShowPeriod(double AStart, double AEnd) {
    FSettingPeriod = true;
    const QDateTime start = ToQDateTime(AStart), end = ToQDateTime(AEnd);
    FStartDate->setDate(start.date());
    FStartTime->setTime(start.time());
    FEndDate->setDate(end.date());
    FEndTime->setTime(end.time());
    FSettingPeriod = false;
}

// Acts as if the user had picked the period: it is shown silently first and then checked once as a
// whole. The check reads the pickers, so the session receives the values as they hold them.
void TFrmReport::SetReportPeriod(double AStart, double AEnd) {
    ShowPeriod(AStart, AEnd);
    PeriodPicked();
}

// The session gets the value through the box's toggled signal. Qt sends that only on a change, so
// setting the present value again does nothing.
void TFrmReport::SetCompactReport(bool AValue) {
    FCompactReport->setChecked(AValue);
}

void TFrmReport::PeriodPicked() {
    if (FSettingPeriod)
        return;
    const double start = GetReportStart(), end = GetReportEnd();
    // The session answers only yes or no, so the reason is worked out here. An end equal to the
    // start counts as not after it, and a refusal of a period with its ends in order is put down
    // to the recording's limits.
    if (FSession.SetReportPeriod(start, end)) {
        FPeriodMessage->clear();
    } else if (!(end > start)) {
        FPeriodMessage->setText(tr("The end of the reported period must lie after its start."));
    } else {
        FPeriodMessage->setText(tr("The reported period must lie within the recording."));
    }
    UpdateButtons();
}

// The rows must follow AvailableAnnotations one for one, because UseAnnotation takes the row
// number as an index into it. Sorting or leaving out rows here would make it use the wrong
// annotation.
void TFrmReport::FillAnnotationList() {
    FAnnotations->clear();
    for (const TEDFPlusAnnotation* annotation : FSession.AvailableAnnotations()) {
        // The onset counts from the start of the file that owns the annotation, so it takes that
        // start to get a time of day.
        const double start =
            CopyHPDateTime(annotation->Owner()->FileStartDateTime(), annotation->Onset())->DateTime();
        FAnnotations->addItem(ToQDateTime(start).toString("hh:mm:ss") + "\t" +
                              QString::fromStdString(StripLinkedSignalLabel(annotation->Annotation())));
    }
}

void TFrmReport::UseAnnotation(bool AAsStart) {
    const int row = FAnnotations->currentRow();
    const std::vector<const TEDFPlusAnnotation*>& annotations = FSession.AvailableAnnotations();
    if (row < 0 || row >= static_cast<int>(annotations.size()))
        return;
    const TEDFPlusAnnotation& annotation = *annotations[static_cast<size_t>(row)];
    const IHPDateTime& fileStart = annotation.Owner()->FileStartDateTime();
    // As the start the onset counts, as the end the onset plus the duration, so the chosen
    // annotation itself stays inside the period. An onset of 600 with a duration of 30 gives 600
    // or 630; with no duration both are the same.
    const double at =
        CopyHPDateTime(fileStart, annotation.Onset() + (AAsStart ? 0 : annotation.Duration()))->DateTime();
    const QDateTime moment = ToQDateTime(at);
    // Date and time change one after the other, and only the finished pair is to be checked, by
    // the call to PeriodPicked below. The other end of the period stays as it is.
    FSettingPeriod = true;
    (AAsStart ? FStartDate : FEndDate)->setDate(moment.date());
    (AAsStart ? FStartTime : FEndTime)->setTime(moment.time());
    FSettingPeriod = false;
    PeriodPicked();
}

// A selected template that is not in the new folder loses its row, but the session is left with it
// until another one is chosen.
void TFrmReport::SetTemplateDir(const std::string& AValue) {
    FTemplateDir = AValue;
    FillTemplateList();
}

// Giving the present default again returns before anything is touched. Otherwise the template
// becomes the session's too, but a row that was selected stays selected, and TemplateClicked then
// hands that row's template to the session.
void TFrmReport::SetDefaultTemplate(const std::string& AValue) {
    if (SameText(AValue, FDefaultTemplate))
        return;
    FDefaultTemplate = AValue;
    FTemplate->setText(QString::fromStdString(BaseName(AValue)));
    FSession.SetTemplate(AValue);
    // AValue may refer to an element of FTemplatePaths, as it does from the "Set As Default"
    // button, and this call clears that vector. AValue must not be used after it.
    FillTemplateList();
}

void TFrmReport::FillTemplateList() {
    // Copied before the paths are cleared. Row numbers shift when files come or go, so the
    // selection is found again by its path.
    const std::string selected =
        FTemplateIndex >= 0 ? FTemplatePaths[static_cast<size_t>(FTemplateIndex)] : std::string();
    // Clearing and selecting would otherwise run TemplateClicked while the list and the paths are
    // out of step. It is called once at the end instead.
    FTemplates->blockSignals(true);
    FTemplates->clear();
    FTemplatePaths.clear();
    QStringList files = QDir(QString::fromStdString(FTemplateDir))
                            .entryList({"*.fr3"}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    FDefaultTemplateIndex = -1;
    int reselect = -1;
    for (const QString& file : files) {
        const std::string path = JoinPath(FTemplateDir, file.toStdString());
        std::string text = BaseName(path);
        if (SameText(path, FDefaultTemplate)) {
            text += " (default)";
            // The size before push_back is the row this file is about to get.
            FDefaultTemplateIndex = static_cast<int32_t>(FTemplatePaths.size());
        }
        if (!selected.empty() && SameText(path, selected))
            reselect = static_cast<int>(FTemplatePaths.size());
        FTemplates->addItem(QString::fromStdString(text));
        FTemplatePaths.push_back(path);
    }
    // With -1 no row is current, which is the outcome when the selected file has gone.
    FTemplates->setCurrentRow(reselect);
    FTemplates->blockSignals(false);
    TemplateClicked();
}

void TFrmReport::TemplateClicked() {
    const QList<QListWidgetItem*> items = FTemplates->selectedItems();
    // This index is what "Edit" and "Set As Default" depend on. The session can have a template
    // without a row, for example a default that lies outside the folder, and the index is then -1.
    FTemplateIndex = items.isEmpty() ? -1 : FTemplates->row(items.front());
    if (FTemplateIndex >= 0) {
        FSession.SetTemplate(FTemplatePaths[static_cast<size_t>(FTemplateIndex)]);
        FTemplate->setText(QString::fromStdString(BaseName(FSession.Template())));
    } else {
        FSession.SetTemplate(FSession.Template()); // a choice made: the next report is prepared again
    }
    UpdateButtons();
}

void TFrmReport::UpdateButtons() {
    const bool valid = FSession.ValidReportPeriod();
    // Looked up on disk at each call, since a template file can vanish while the dialog is open.
    const bool templateExists = !FSession.Template().empty() && FileExists(FSession.Template());
    FPreview->setEnabled(valid && templateExists);
    FPrint->setEnabled(valid && templateExists);
    FSavePDF->setEnabled(valid && templateExists);
    FNew->setEnabled(valid);
    // Editing needs more than previewing does: a selected row and a file that can be written to.
    FEdit->setEnabled(valid && FTemplateIndex >= 0 && templateExists &&
                      QFileInfo(QString::fromStdString(FSession.Template())).isWritable());
    // When the default is not in the folder its index is -1, and any selected row may become the
    // default.
    FSetAsDefault->setEnabled(FTemplateIndex >= 0 && FTemplateIndex != FDefaultTemplateIndex);
    const bool annotation = FAnnotations->count() > 0 && FAnnotations->currentRow() >= 0;
    FUseAsStart->setEnabled(annotation);
    FUseAsEnd->setEnabled(annotation);
}

bool TFrmReport::PreviewReport() {
    return FSession.Preview(this);
}

bool TFrmReport::PrintReport() {
    return FSession.Print(true, this);
}

bool TFrmReport::SaveToPDF(const std::string& AFileName) {
    return FSession.Export(FSession.PDFExport(), AFileName);
}

// The report is prepared before the window is made, so a failure shows its message and opens no
// designer.
bool TFrmReport::EditTemplate() {
    if (!FSession.PrepareDesign()) {
        Report(false);
        return false;
    }
    OpenDesigner();
    return true;
}

void TFrmReport::OpenDesigner() {
    {
        TFrmEDFplusFastReportDesigner designer(this);
        // Must come before exec, which shows the window and so needs the binding.
        designer.SetReportGenerator(&FSession.Binding());
        designer.Designer()->SetFileName(FSession.Template());
        designer.setWindowState(Qt::WindowMaximized);
        designer.exec();
    }
    // The template may have been saved: the next report is prepared from the file again.
    FSession.SetTemplate(FSession.Template());
    FillTemplateList();
}

// Tries the name out instead of comparing it with a list of forbidden characters, so the answer
// follows the system the program runs on. The trial file goes away with its temporary folder and
// does not touch the template folder.
bool TFrmReport::ValidLayoutName(const QString& AName) {
    // As the file system will take it: made once in an empty folder of its own.
    QTemporaryDir folder;
    // A separator would make the name a path, which could point anywhere.
    if (AName.trimmed().isEmpty() || AName.contains(QLatin1Char('/')) || AName.contains(QChar(0)) ||
        !folder.isValid())
        return false;
    QFile file(folder.filePath(AName + QStringLiteral(".fr3")));
    const bool made = file.open(QIODevice::WriteOnly);
    file.close();
    // Opening the file is not enough: it must also lie directly in the folder, in case the system
    // reads the name as a path in some way other than by the slash refused above.
    return made && QFileInfo(file).dir() == QDir(folder.path());
}

// Asks again after a taken or unusable name, until the user cancels. A failure after that point
// ends the method.
void TFrmReport::NewTemplate() {
    for (;;) {
        bool ok = false;
        const QString name = QInputDialog::getText(this, tr("New template name"), tr("Template name"),
                                                   QLineEdit::Normal, QString(), &ok);
        if (!ok)
            return;
        const std::string path = JoinPath(FTemplateDir, name.toStdString() + ".fr3");
        if (FileExists(path)) {
            QMessageBox::critical(this, tr("Duplicate Layout Name"),
                                  tr("A layout with this name already exists.\r\n\r\nPlease enter an unique "
                                     "layout name."));
            continue;
        }
        if (!ValidLayoutName(name)) {
            QMessageBox::critical(
                this, tr("Invalid Layout Name"),
                tr("The filename used for storing a report layout\r\nis the same as the name "
                   "of the report.\r\n\r\nPlease use only valid (filename)characters for the "
                   "layout name."));
            continue;
        }
        TEDFplusAnalysisReporter_FastReport& binding = FSession.Binding();
        // Puts the default layout into the binding's report; saving that report below is what
        // creates the new file.
        if (!binding.SetDefaultReportLayout()) {
            QMessageBox::critical(this, tr("Report error"),
                                  tr("Unable to set default report layout.\r\n\r\nPlease ask your system "
                                     "administrator."));
            return;
        }
        // A failed write returns before SetTemplate, so the session goes on naming the former
        // template.
        try {
            binding.FRReport().Template().SaveToFile(path);
        } catch (const EfrxTemplateError& e) {
            QMessageBox::critical(this, tr("Report error"), QString::fromStdString(e.Message()));
            return;
        }
        FSession.SetTemplate(path);
        if (FSession.PrepareDesign())
            OpenDesigner();
        else
            Report(false);
        // OpenDesigner has filled the list already, but the failure branch has not, and the new
        // file exists in both cases.
        FillTemplateList();
        // Filling the list selects the former row again, if there was one, and hands its template
        // back to the session. Selecting the new row makes the new template current.
        for (int row = 0; row < FTemplates->count(); ++row)
            if (SameText(FTemplatePaths[static_cast<size_t>(row)], path))
                FTemplates->setCurrentRow(row);
        // The first template in an otherwise empty folder becomes the default unasked.
        if (FTemplates->count() == 1)
            SetDefaultTemplate(path);
        // Needed for a row that was selected already, as setCurrentRow then sends no signal.
        TemplateClicked();
        return;
    }
}

void TFrmReport::AskForPDF() {
    const QString file = QFileDialog::getSaveFileName(this, tr("Save to PDF"), QString(),
                                                      tr("PDF files (*.pdf);;All files (*.*)"));
    if (file.isEmpty())
        return;
    const bool written = SaveToPDF(file.toStdString());
    Report(written);
    // The user asked for this file: show it in the desktop's viewer.
    if (written)
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

// The preview, print and PDF methods show nothing themselves, so code that calls them directly
// gets only the bool; the buttons pass that answer through here.
void TFrmReport::Report(bool ASucceeded) {
    // A print cancelled in its dialog leaves no reason: nothing to report.
    if (ASucceeded || FSession.LastError().empty())
        return;
    QMessageBox::warning(this, tr("Create Report"), QString::fromStdString(FSession.LastError()));
}

} // namespace hypnova
