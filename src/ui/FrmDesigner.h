// The report designer window: the engine's template designer on a "Design" tab with the program's menu,
// and a "Preview" tab that shows the template prepared with the current report variables. Opening a
// template and starting a new one hand the report variables over again; a new template starts from the
// program's default layout.
#pragma once

#include <QDialog>

#include "report/EDFplusAnalysisReport.h"
#include "reportengine/Designer.h"

class QMenuBar;
class QTabWidget;

namespace hypnova {

class TfrxPreviewWindow;

class TFrmEDFplusFastReportDesigner : public QDialog {
    Q_OBJECT

public:
    explicit TFrmEDFplusFastReportDesigner(QWidget* AParent = nullptr);
    ~TFrmEDFplusFastReportDesigner() override;

    TEDFplusAnalysisReporter_FastReport* ReportGenerator() const { return FReportGenerator; }
    // Also takes the binding's engine report, which the designer then edits.
    void SetReportGenerator(TEDFplusAnalysisReporter_FastReport* AValue);
    TfrxDesigner* Designer() const { return FDesigner; }
    QTabWidget* PageControl() const { return FPageControl; }
    QMenuBar* MainMenu() const { return FMainMenu; }
    // The menu item by its menu's and its own caption ("File", "Open..."); nullptr when there is none.
    QAction* MenuItem(const QString& AMenu, const QString& AItem) const;
    TfrxPreviewWindow* Preview() const { return FPreview; }

    // Showing the window without a binding is an assertion failure.
    void setVisible(bool AVisible) override;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void MakeMenu();
    void ShowPreviewTab();
    void ReportOpened();
    void NewReportStarted();
    void HandOverVariables();

    TEDFplusAnalysisReporter_FastReport* FReportGenerator = nullptr;
    TfrxDesigner* FDesigner = nullptr;
    TfrxPreviewWindow* FPreview = nullptr;
    QMenuBar* FMainMenu = nullptr;
    QTabWidget* FPageControl = nullptr;
    QWidget* FDesignTab = nullptr;
    QWidget* FPreviewTab = nullptr;
};

} // namespace hypnova
