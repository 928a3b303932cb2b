// Printing and the preview window of prepared reports.
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "reportengine/Export.h"
#include "reportengine/Report.h"

class QLabel;
class QPrinter;
class QScrollArea;

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(EfrxPrintError, Exception);
HYPNOVA_EXCEPTION_CLASS(EfrxPreviewError, Exception);

// Prints on the default printer without a dialog, or on the one chosen in the print dialog. False when the
// user cancelled the dialog; EfrxPrintError (logged) when there are no pages, no printer, or the printer
// refused.
bool PrintPreparedPages(const TfrxPreparedPages& APages, bool AShowDialog, const std::string& ADocumentName,
                        QWidget* AParent = nullptr);
// Prints on a printer the caller set up (tests use a PDF printer).
bool PrintPreparedPages(const TfrxPreparedPages& APages, QPrinter& APrinter);

// A window showing the pages, with print, zoom and page navigation.
class TfrxPreviewWindow : public QWidget {
public:
    explicit TfrxPreviewWindow(const TfrxPreparedPages& APages, const std::string& ATitle,
                               QWidget* AParent = nullptr);

    int32_t PageIndex() const { return FPage; }
    void ShowPage(int32_t AIndex);
    double Zoom() const { return FZoom; }
    void SetZoom(double AZoom);
    // The page as shown, for tests and thumbnails.
    QImage PageImage() const;

private:
    void Refresh();

    TfrxPreparedPages FPages;
    std::string FTitle;
    int32_t FPage = 0;
    double FZoom = 1;
    QLabel* FImage = nullptr;
    QLabel* FPageLabel = nullptr;
    QScrollArea* FScroll = nullptr;
};

// Shows the preview window modally; EfrxPreviewError (logged) without pages or without a display.
void ShowPreview(const TfrxPreparedPages& APages, const std::string& ATitle, QWidget* AParent = nullptr);

} // namespace hypnova
