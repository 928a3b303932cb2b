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

// Prints on the default printer without a dialog, or on the one chosen in the print dialog. False when
// there is no printer, the dialog was cancelled or the printer refused; AReason then says why (empty when
// the user cancelled).
bool PrintPreparedPages(const TfrxPreparedPages& APages, bool AShowDialog, const std::string& ADocumentName,
                        QWidget* AParent = nullptr, std::string* AReason = nullptr);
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

// Shows the preview window modally; false without pages or without a display, AReason then says which.
bool ShowPreview(const TfrxPreparedPages& APages, const std::string& ATitle, QWidget* AParent = nullptr,
                 std::string* AReason = nullptr);

} // namespace hypnova
