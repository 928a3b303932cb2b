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
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "analysis/EDFplusAnalysisDefault.h"
#include "applog/ApplicationLog.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "common/dDisk.h"
#include "edf/EDF.h"
#include "edf/EDFplus.h"
#include "report/EDFplusAnalysisReport.h"

namespace hypnova {

namespace {

const QDate kDayZero(1899, 12, 30);

QDateTime ToQDateTime(double ADateTime) {
    const double day = std::floor(ADateTime);
    const auto milliseconds = static_cast<int>(std::lround((ADateTime - day) * 86400000.0));
    return QDateTime(kDayZero.addDays(static_cast<qint64>(day)), QTime(0, 0)).addMSecs(milliseconds);
}

double FromQDateTime(const QDate& ADate, const QTime& ATime) {
    return static_cast<double>(kDayZero.daysTo(ADate)) + ATime.msecsSinceStartOfDay() / 86400000.0;
}

std::string BaseName(const std::string& APath) { return ChangeFileExt(ExtractFileName(APath), ""); }

void Debug(const char* AText) { ApplicationLog().DebugMessage(AText, kLogLevelDebug); }

}  // namespace

TFrmReport::TFrmReport(QWidget* AParent) : QDialog(AParent) {
    setWindowTitle(tr("Create Report"));
    resize(534, 425);
    setMinimumSize(550, 400);
    auto* layout = new QVBoxLayout(this);

    auto* period = new QGroupBox(tr("Reported Period"), this);
    auto* periodLayout = new QGridLayout(period);
    FRecordedPeriod = new QLabel(period);
    FRecordedPeriod->setAlignment(Qt::AlignCenter);
    periodLayout->addWidget(FRecordedPeriod, 0, 0, 1, 4);
    auto picker = [&](QDateEdit*& ADate, QTimeEdit*& ATime, const QString& ALabel, int ARow) {
        ADate = new QDateEdit(period);
        ADate->setDisplayFormat("dd.MMM.yyyy");
        ATime = new QTimeEdit(period);
        ATime->setDisplayFormat("HH:mm:ss");
        periodLayout->addWidget(new QLabel(ALabel, period), ARow, 0);
        periodLayout->addWidget(ADate, ARow, 1);
        periodLayout->addWidget(ATime, ARow, 2);
        connect(ADate, &QDateEdit::dateChanged, this, [this] { EdtReportPeriodChange(); });
        connect(ATime, &QTimeEdit::timeChanged, this, [this] { EdtReportPeriodChange(); });
    };
    picker(FStartDate, FStartTime, tr("Start"), 1);
    picker(FEndDate, FEndTime, tr("End"), 2);
    auto* annotations = new QGroupBox(tr("Available Annotations"), period);
    auto* annotationsLayout = new QVBoxLayout(annotations);
    FAnnotations = new QListWidget(annotations);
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
    connect(FSetAsDefault, &QPushButton::clicked, this, [this] {
        if (FTemplateIndex >= 0) SetDefaultTemplate(FTemplatePaths[static_cast<size_t>(FTemplateIndex)]);
    });

    auto* bottom = new QHBoxLayout();
    bottom->addWidget(new QLabel(tr("Template"), this));
    FTemplate = new QLineEdit(this);
    FTemplate->setReadOnly(true);
    FTemplate->setFocusPolicy(Qt::NoFocus);
    bottom->addWidget(FTemplate);
    FCompactReport = new QCheckBox(tr("Compact report"), this);
    FCompactReport->setChecked(true);
    bottom->addWidget(FCompactReport);
    layout->addLayout(bottom);
    auto* buttons = new QHBoxLayout();
    FPreview = new QPushButton(tr("Preview"), this);
    FPrint = new QPushButton(tr("Print"), this);
    FPrint->setDefault(true);
    FSavePDF = new QPushButton(tr("Save to PDF"), this);
    auto* close = new QPushButton(tr("Close"), this);
    for (QPushButton* button : {FPreview, FPrint, FSavePDF, close}) buttons->addWidget(button);
    layout->addLayout(buttons);
    connect(FPreview, &QPushButton::clicked, this, [this] { PreviewReport(); });
    connect(FPrint, &QPushButton::clicked, this, [this] { PrintReport(); });
    connect(FSavePDF, &QPushButton::clicked, this, [this] { SaveToPDF(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    FPDFExport.Info = {"Hypnova Sleep Report", "Hypnova", "Sleep Report", "Hypnova"};
    UpdateButtons();
}

TFrmReport::~TFrmReport() = default;

QPushButton* TFrmReport::Button(const QString& AText) const {
    for (QPushButton* button : findChildren<QPushButton*>())
        if (button->text() == AText) return button;
    return nullptr;
}

QString TFrmReport::RecordedPeriodText() const { return FRecordedPeriod->text(); }

void TFrmReport::showEvent(QShowEvent* AEvent) {
    HP_ASSERT(FReportGenerator != nullptr, kAssertObjectNotAssigned);
    UpdateButtons();
    QDialog::showEvent(AEvent);
}

void TFrmReport::RecordingLimits(double& AStart, double& AEnd) const {
    AStart = AEnd = 0;
    const TEDFFilesList* files = FReportGenerator ? FReportGenerator->XMLReport().EDFFilesList() : nullptr;
    if (files == nullptr || !files->FilesStart() || !files->FilesEnd()) return;
    AStart = files->FilesStart()->DateTime();
    AEnd = files->FilesEnd()->DateTime();
    // A single file whose start is its end still offers one second.
    if (AStart == AEnd && files->Count() == 1) AEnd += 1.0 / 86400;
}

double TFrmReport::GetReportStart() const { return FromQDateTime(FStartDate->date(), FStartTime->time()); }
double TFrmReport::GetReportEnd() const { return FromQDateTime(FEndDate->date(), FEndTime->time()); }

void TFrmReport::ShowPeriod(double AStart, double AEnd) {
    FSettingPeriod = true;
    const QDateTime start = ToQDateTime(AStart), end = ToQDateTime(AEnd);
    FStartDate->setDate(start.date());
    FStartTime->setTime(start.time());
    FEndDate->setDate(end.date());
    FEndTime->setTime(end.time());
    FSettingPeriod = false;
}

void TFrmReport::SetReportPeriod(double AStart, double AEnd) {
    ShowPeriod(AStart, AEnd);
    EdtReportPeriodChange();
}

void TFrmReport::SetCompactReport(bool AValue) { FCompactReport->setChecked(AValue); }

void TFrmReport::SetReportGenerator(TEDFplusAnalysisReporter_FastReport* AValue) {
    FReportGenerator = AValue;
    if (AValue == nullptr) return;
    double start = 0, end = 0;
    RecordingLimits(start, end);
    const auto text = [](double ADateTime) { return ToQDateTime(ADateTime).toString("dd-MMM-yyyy hh:mm:ss"); };
    FRecordedPeriod->setText(tr("Select a period between %1 and %2").arg(text(start), text(end)));
    SetReportPeriod(start, end);
    FillAnnotationList();
}

void TFrmReport::EdtReportPeriodChange() {
    if (FSettingPeriod) return;
    FValidReportPeriod = false;
    double first = 0, last = 0;
    RecordingLimits(first, last);
    const double start = GetReportStart(), end = GetReportEnd();
    FValidReportPeriod = start >= first && start <= last && end >= first && end <= last && end > start;
    if (FReportGenerator) FReportGenerator->XMLReport().Clear();
    FPrepared = false;
    UpdateButtons();
}

void TFrmReport::AnalyseIfNeeded() {
    HP_ASSERT(FReportGenerator != nullptr, kAssertObjectNotInitialized);
    TCustomEDFplusAnalysisXMLReportGenerator& results = FReportGenerator->XMLReport();
    if (!results.Analysed()) {
        const TEDFFilesList* files = results.EDFFilesList();
        const double origin = files && files->FilesEDFHeaderStart() ? files->FilesEDFHeaderStart()->DateTime() : 0;
        // The pickers hold whole milliseconds; day fractions would leave rounding noise in the seconds.
        auto seconds = [&](double ADateTime) { return std::round((ADateTime - origin) * 86400000.0L) / 1000.0L; };
        results.Analyse(seconds(GetReportStart()), seconds(GetReportEnd()));
    }
    FReportGenerator->SetIsReportModeCompact(FCompactReport->isChecked());
}

bool TFrmReport::Analyse() {
    AnalyseIfNeeded();
    return FReportGenerator->SetAvailableVariables();
}

void TFrmReport::FillAnnotationList() {
    FAnnotations->clear();
    FAnnotationItems.clear();
    TExcludedAnnotationsModule* excluded = nullptr;
    TCustomEDFplusAnalysisModuleList& modules = FReportGenerator->XMLReport().ModuleList();
    for (int32_t m = 0; m < modules.Count() && excluded == nullptr; ++m)
        excluded = dynamic_cast<TExcludedAnnotationsModule*>(&modules.Items(m));
    if (excluded == nullptr || excluded->EDFplusFile() == nullptr) return;
    excluded->Calculate();
    const IHPDateTime& fileStart = excluded->EDFplusFile()->TAL().FileStartDateTime();
    double open = NAN, bestStart = NAN, bestEnd = NAN;
    for (int32_t i = 0; i < excluded->Count(); ++i) {
        const TEDFPlusAnnotation& annotation = excluded->Annotations(i);
        const std::string text = StripLinkedSignalLabel(annotation.Annotation());
        const double start = CopyHPDateTime(fileStart, annotation.Onset())->DateTime();
        FAnnotations->addItem(ToQDateTime(start).toString("hh:mm:ss") + "\t" + QString::fromStdString(text));
        FAnnotationItems.push_back(&annotation);
        if (SameText(text, "Lights off")) {
            open = start;
        } else if (SameText(text, "Lights on") && !std::isnan(open)) {
            if (std::isnan(bestStart) || start - open > bestEnd - bestStart) {
                bestStart = open;
                bestEnd = start;
            }
            open = NAN;
        }
    }
    if (!std::isnan(bestStart) && bestEnd > bestStart) {
        ShowPeriod(bestStart, bestEnd);
        // The period check is not run again; earlier results no longer fit the period.
        FReportGenerator->XMLReport().Clear();
        FPrepared = false;
    }
    UpdateButtons();
}

void TFrmReport::UseAnnotation(bool AAsStart) {
    const int row = FAnnotations->currentRow();
    if (row < 0 || row >= static_cast<int>(FAnnotationItems.size())) return;
    const TEDFPlusAnnotation& annotation = *FAnnotationItems[static_cast<size_t>(row)];
    const IHPDateTime& fileStart = annotation.Owner()->FileStartDateTime();
    const double at =
        CopyHPDateTime(fileStart, annotation.Onset() + (AAsStart ? 0 : annotation.Duration()))->DateTime();
    const QDateTime moment = ToQDateTime(at);
    FSettingPeriod = true;
    (AAsStart ? FStartDate : FEndDate)->setDate(moment.date());
    (AAsStart ? FStartTime : FEndTime)->setTime(moment.time());
    FSettingPeriod = false;
    EdtReportPeriodChange();
}

void TFrmReport::SetTemplateDir(const std::string& AValue) {
    FTemplateDir = AValue;
    FillTemplateList();
}

void TFrmReport::SetDefaultTemplate(const std::string& AValue) {
    if (SameText(AValue, FDefaultTemplate)) return;
    FDefaultTemplate = AValue;
    FTemplate->setText(QString::fromStdString(BaseName(AValue)));
    FCurrentTemplate = AValue;
    FillTemplateList();
}

void TFrmReport::FillTemplateList() {
    const std::string selected = FTemplateIndex >= 0 ? FTemplatePaths[static_cast<size_t>(FTemplateIndex)] : std::string();
    FTemplates->blockSignals(true);
    FTemplates->clear();
    FTemplatePaths.clear();
    QStringList files = QDir(QString::fromStdString(FTemplateDir)).entryList({"*.fr3"}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    FDefaultTemplateIndex = -1;
    int reselect = -1;
    for (const QString& file : files) {
        const std::string path = JoinPath(FTemplateDir, file.toStdString());
        std::string text = BaseName(path);
        if (SameText(path, FDefaultTemplate)) {
            text += " (default)";
            FDefaultTemplateIndex = static_cast<int32_t>(FTemplatePaths.size());
        }
        if (!selected.empty() && SameText(path, selected)) reselect = static_cast<int>(FTemplatePaths.size());
        FTemplates->addItem(QString::fromStdString(text));
        FTemplatePaths.push_back(path);
    }
    FTemplates->setCurrentRow(reselect);
    FTemplates->blockSignals(false);
    TemplateClicked();
}

void TFrmReport::TemplateClicked() {
    const QList<QListWidgetItem*> items = FTemplates->selectedItems();
    FTemplateIndex = items.isEmpty() ? -1 : FTemplates->row(items.front());
    if (FTemplateIndex >= 0) {
        FCurrentTemplate = FTemplatePaths[static_cast<size_t>(FTemplateIndex)];
        FTemplate->setText(QString::fromStdString(BaseName(FCurrentTemplate)));
    }
    FPrepared = false;
    UpdateButtons();
}

void TFrmReport::UpdateButtons() {
    const bool templateExists = !FCurrentTemplate.empty() && FileExists(FCurrentTemplate);
    FPreview->setEnabled(FValidReportPeriod && templateExists);
    FPrint->setEnabled(FValidReportPeriod && templateExists);
    FSavePDF->setEnabled(FValidReportPeriod && templateExists);
    // The template designer is not part of this program yet.
    FNew->setEnabled(false);
    FEdit->setEnabled(false);
    FSetAsDefault->setEnabled(FTemplateIndex >= 0 && FTemplateIndex != FDefaultTemplateIndex);
    const bool annotation = FAnnotations->count() > 0 && FAnnotations->currentRow() >= 0;
    FUseAsStart->setEnabled(annotation);
    FUseAsEnd->setEnabled(annotation);
}

bool TFrmReport::LoadCurrentTemplate() {
    HP_ASSERT(FReportGenerator != nullptr, kAssertObjectNotInitialized);
    FPrepared = false;
    TfrxTemplate& report = FReportGenerator->FRReport().Template();
    if (report.LoadFromFile(FCurrentTemplate)) return true;
    ApplicationLog().LogWarning(Format("Unable to load the report template \"%s\": %s",
                                       {FCurrentTemplate, TrimRight(report.Error().Message())}),
                                kLogLevelWarning);
    return false;
}

bool TFrmReport::ExportReport(TfrxExportFilter& AFilter) {
    Debug("TFrmReport.DoExportReport");
    try {
        if (FPrepared) {
            Debug("Report prepared, exporting...");
            AFilter.Export(FReportGenerator->FRReport().PreparedPages());
            return true;
        }
        Debug("Report not prepared, loading template...");
        if (!LoadCurrentTemplate()) return false;
        Debug("Analysing...");
        AnalyseIfNeeded();
        Debug("Setting variables...");
        if (!FReportGenerator->SetAvailableVariables()) return false;
        Debug("Preparing report...");
        if (!FReportGenerator->PrepareReport(true)) return false;
        FPrepared = true;
        Debug("Exporting...");
        AFilter.Export(FReportGenerator->FRReport().PreparedPages());
        return true;
    } catch (const Exception& e) {
        ApplicationLog().LogException(e, "TFrmReport", "DoExportReport", kLogLevelError);
        throw;
    }
}

bool TFrmReport::PreviewReport() {
    if (!LoadCurrentTemplate()) return false;
    AnalyseIfNeeded();
    return FReportGenerator->SetAvailableVariables() && FReportGenerator->Preview();
}

bool TFrmReport::PrintReport() {
    if (!LoadCurrentTemplate()) return false;
    AnalyseIfNeeded();
    return FReportGenerator->SetAvailableVariables() && FReportGenerator->Print();
}

void TFrmReport::SaveToPDF() {
    const QString file = QFileDialog::getSaveFileName(this, tr("Save to PDF"), QString(), tr("PDF files (*.pdf);;All files (*.*)"));
    if (file.isEmpty()) return;
    FPDFExport.FileName = file.toStdString();
    // The user asked for this file: show it in the desktop's viewer.
    if (ExportReport(FPDFExport)) QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

}  // namespace hypnova
