// The "Create Report" window: a view over a report session. The user picks the reported period (from the
// recording's limits or the annotations no analysis uses) and the template, and previews, prints or saves
// the report as PDF; the session does the work.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "report/ReportSession.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimeEdit;

namespace hypnova {

class TFrmReport : public QDialog {
    Q_OBJECT

public:
    explicit TFrmReport(TReportSession& ASession, QWidget* AParent = nullptr);
    ~TFrmReport() override;

    TReportSession& Session() const { return FSession; }
    const std::string& TemplateDir() const { return FTemplateDir; }
    void SetTemplateDir(const std::string& AValue);
    const std::string& DefaultTemplate() const { return FDefaultTemplate; }
    void SetDefaultTemplate(const std::string& AValue);
    const std::string& CurrentTemplate() const { return FSession.Template(); }

    // As date-times (days since 30 December 1899).
    double GetReportStart() const;
    double GetReportEnd() const;
    void SetReportPeriod(double AStart, double AEnd);
    bool ValidReportPeriod() const { return FSession.ValidReportPeriod(); }
    // Why the period is refused; empty while it is valid.
    QString PeriodMessage() const;
    void SetCompactReport(bool AValue);

    // The buttons' actions; each answers false when nothing was made (the session says why).
    bool PreviewReport();
    bool PrintReport();
    bool SaveToPDF(const std::string& AFileName);
    // "Edit": the designer on the current template; "New...": asks for a name, lays the template out and
    // opens it. The template list is filled again afterwards.
    bool EditTemplate();
    void NewTemplate();
    // A name the template folder can hold as "<name>.fr3"; false with the message's caption and text.
    static bool ValidLayoutName(const QString& AName);

    // Controls, for tests.
    QListWidget* AvailableAnnotations() const { return FAnnotations; }
    QListWidget* AvailableTemplates() const { return FTemplates; }
    QPushButton* Button(const QString& AText) const;
    QString RecordedPeriodText() const;

private:
    void PeriodPicked();
    // Sets the pickers without running the period check.
    void ShowPeriod(double AStart, double AEnd);
    void FillAnnotationList();
    void FillTemplateList();
    void TemplateClicked();
    void UpdateButtons();
    void UseAnnotation(bool AAsStart);
    void AskForPDF();
    void OpenDesigner();
    void Report(bool ASucceeded);

    TReportSession& FSession;
    std::string FTemplateDir;
    std::string FDefaultTemplate;
    int32_t FDefaultTemplateIndex = -1;
    int32_t FTemplateIndex = -1;
    bool FSettingPeriod = false;
    std::vector<std::string> FTemplatePaths;

    QLabel* FRecordedPeriod = nullptr;
    QLabel* FPeriodMessage = nullptr;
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

} // namespace hypnova
