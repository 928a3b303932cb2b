// The "Create Report" window: the reported period, the available annotations, the templates, and preview,
// print and save to PDF. A command-line run uses an instance that is never shown as the engine of its
// exports: load the template, analyse the period, hand the variables over, prepare once, export.
#pragma once

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "reportengine/Preview.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimeEdit;

namespace hypnova {

class TEDFplusAnalysisReporter_FastReport;
class TEDFPlusAnnotation;

class TFrmReport : public QDialog {
public:
    explicit TFrmReport(QWidget* AParent = nullptr);
    ~TFrmReport() override;

    TEDFplusAnalysisReporter_FastReport* ReportGenerator() const { return FReportGenerator; }
    // Binds the window to a binding (null only drops it): recording limits, period, annotation list.
    void SetReportGenerator(TEDFplusAnalysisReporter_FastReport* AValue);
    const std::string& TemplateDir() const { return FTemplateDir; }
    void SetTemplateDir(const std::string& AValue);
    const std::string& DefaultTemplate() const { return FDefaultTemplate; }
    void SetDefaultTemplate(const std::string& AValue);
    const std::string& CurrentTemplate() const { return FCurrentTemplate; }

    // As date-times (days since 30 December 1899).
    double GetReportStart() const;
    double GetReportEnd() const;
    void SetReportPeriod(double AStart, double AEnd);
    bool ValidReportPeriod() const { return FValidReportPeriod; }
    bool Prepared() const { return FPrepared; }
    void SetCompactReport(bool AValue);

    // Analyses the period when not done yet and hands the variable catalogue to the report.
    bool Analyse();
    // Prepares once for the current template, period and variables, then runs the filter.
    bool ExportReport(TfrxExportFilter& AFilter);
    bool PreviewReport();
    bool PrintReport();

    TfrxPDFExport& PDFExport() { return FPDFExport; }
    TfrxHTMLExport& HTMLExport() { return FHTMLExport; }

    // Controls, for tests.
    QListWidget* AvailableAnnotations() const { return FAnnotations; }
    QListWidget* AvailableTemplates() const { return FTemplates; }
    QPushButton* Button(const QString& AText) const;
    QString RecordedPeriodText() const;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void EdtReportPeriodChange();
    // Sets the pickers without running the period check.
    void ShowPeriod(double AStart, double AEnd);
    void AnalyseIfNeeded();
    void FillAnnotationList();
    void FillTemplateList();
    void TemplateClicked();
    void UpdateButtons();
    bool LoadCurrentTemplate();
    void UseAnnotation(bool AAsStart);
    void SaveToPDF();
    void RecordingLimits(double& AStart, double& AEnd) const;

    TEDFplusAnalysisReporter_FastReport* FReportGenerator = nullptr;
    std::string FTemplateDir;
    std::string FDefaultTemplate;
    std::string FCurrentTemplate;
    int32_t FDefaultTemplateIndex = -1;
    int32_t FTemplateIndex = -1;
    bool FPrepared = false;
    bool FValidReportPeriod = false;
    bool FSettingPeriod = false;
    std::vector<const TEDFPlusAnnotation*> FAnnotationItems;
    std::vector<std::string> FTemplatePaths;

    TfrxPDFExport FPDFExport;
    TfrxHTMLExport FHTMLExport;

    QLabel* FRecordedPeriod = nullptr;
    QDateEdit* FStartDate = nullptr;
    QTimeEdit* FStartTime = nullptr;
    QDateEdit* FEndDate = nullptr;
    QTimeEdit* FEndTime = nullptr;
    QListWidget* FAnnotations = nullptr;
    QListWidget* FTemplates = nullptr;
    QLineEdit* FTemplate = nullptr;
    QCheckBox* FCompactReport = nullptr;
    QPushButton* FUseAsStart = nullptr;
    QPushButton* FUseAsEnd = nullptr;
    QPushButton* FNew = nullptr;
    QPushButton* FEdit = nullptr;
    QPushButton* FSetAsDefault = nullptr;
    QPushButton* FPreview = nullptr;
    QPushButton* FPrint = nullptr;
    QPushButton* FSavePDF = nullptr;
};

}  // namespace hypnova
