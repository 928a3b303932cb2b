/*
 * Sends prepared pages to a printer and shows them in a window that can page, zoom and print. The
 * overload taking a QPrinter does the drawing; the other one checks for pages and a printer, may
 * ask the user, and turns a false result into a logged EfrxPrintError. The window keeps its own
 * copy of the pages, and ShowPage and SetZoom clamp their argument before Refresh redraws label
 * and picture. Paper and screen both go through PaintPreparedPage, with only the resolution
 * differing.
 */
#include "reportengine/Preview.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageSize>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "applog/ApplicationLog.h"
#include "common/Format.h"

namespace hypnova {

namespace {

// Units become millimetres: 793.7 units / 3.7795 is 210 mm. QPageSize matches loosely, so an A4
// page gets the standard A4 size despite rounding.
QPageSize PageSizeOf(const TfrxPreparedPage& APage) {
    return QPageSize(QSizeF(APage.Width / kfrxUnitsPerMM, APage.Height / kfrxUnitsPerMM),
                     QPageSize::Millimeter);
}

} // namespace

bool PrintPreparedPages(const TfrxPreparedPages& APages, QPrinter& APrinter) {
    if (APages.empty())
        return false;
    // Item positions already include the margins, so the origin must be the paper's corner and not
    // the printable area's.
    APrinter.setFullPage(true);
    APrinter.setPageSize(PageSizeOf(APages.front()));
    QPainter painter;
    if (!painter.begin(&APrinter))
        return false;
    for (size_t i = 0; i < APages.size(); ++i) {
        if (i > 0) {
            // The size has to be set before newPage for the new sheet to take it; pages of one
            // report may differ in size.
            APrinter.setPageSize(PageSizeOf(APages[i]));
            if (!APrinter.newPage())
                return false;
        }
        PaintPreparedPage(painter, APages[i], APrinter.resolution());
    }
    return painter.end();
}

bool PrintPreparedPages(const TfrxPreparedPages& APages, bool AShowDialog, const std::string& ADocumentName,
                        QWidget* AParent) {
    // Logs and throws, so the checks below need no return after it.
    auto fail = [](const std::string& AWhy) {
        ApplicationLog().LogWarning(AWhy, kLogLevelWarning);
        throw EfrxPrintError(AWhy);
    };
    if (APages.empty())
        fail("The report has no pages");
    if (QPrinterInfo::availablePrinters().isEmpty())
        fail("No printer available");
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QString::fromStdString(ADocumentName));
    if (AShowDialog) {
        QPrintDialog dialog(&printer, AParent);
        // The user's choice, not a failure.
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    if (!PrintPreparedPages(APages, printer))
        fail("The printer \"" + printer.printerName().toStdString() + "\" refused the job");
    return true;
}

TfrxPreviewWindow::TfrxPreviewWindow(const TfrxPreparedPages& APages, const std::string& ATitle,
                                     QWidget* AParent)
    : QWidget(AParent), FPages(APages), FTitle(ATitle) {
    setWindowTitle(QString::fromStdString(ATitle));
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout();
    auto addButton = [&](const QString& AText, auto AAction) {
        auto* button = new QPushButton(AText, this);
        connect(button, &QPushButton::clicked, this, AAction);
        buttons->addWidget(button);
        return button;
    };
    addButton(tr("Print"), [this] {
        // An exception must not leave a slot and travel through Qt's event loop.
        try {
            PrintPreparedPages(FPages, true, FTitle, this);
        } catch (const EfrxPrintError&) {
            // Logged where it was raised; the preview stays open.
        }
    });
    addButton(tr("First"), [this] { ShowPage(0); });
    // On the first page this asks for -1, which ShowPage clamps to 0.
    addButton(tr("Previous"), [this] { ShowPage(FPage - 1); });
    FPageLabel = new QLabel(this);
    buttons->addWidget(FPageLabel);
    addButton(tr("Next"), [this] { ShowPage(FPage + 1); });
    addButton(tr("Last"), [this] { ShowPage(static_cast<int32_t>(FPages.size()) - 1); });
    addButton(tr("Zoom in"), [this] { SetZoom(FZoom * 1.25); });
    addButton(tr("Zoom out"), [this] { SetZoom(FZoom / 1.25); });
    buttons->addStretch();
    layout->addLayout(buttons);
    FScroll = new QScrollArea(this);
    FScroll->setAlignment(Qt::AlignCenter);
    FImage = new QLabel(FScroll);
    FScroll->setWidget(FImage);
    layout->addWidget(FScroll);
    resize(900, 1000);
    Refresh();
}

void TfrxPreviewWindow::ShowPage(int32_t AIndex) {
    if (FPages.empty())
        return;
    // The empty case has returned already, because clamp needs an upper bound that is not below
    // the lower one.
    FPage = std::clamp(AIndex, 0, static_cast<int32_t>(FPages.size()) - 1);
    Refresh();
}

void TfrxPreviewWindow::SetZoom(double AZoom) {
    // Six steps of 1.25 from 1 give 3.81; the seventh would give 4.77 and stops at 4.
    FZoom = std::clamp(AZoom, 0.25, 4.0);
    Refresh();
}

QImage TfrxPreviewWindow::PageImage() const {
    if (FPages.empty())
        return {};
    const TfrxPreparedPage& page = FPages[static_cast<size_t>(FPage)];
    // At zoom 1.25 the page is drawn at 120 dpi, and an A4 page becomes 992 by 1403 pixels.
    const double dpi = kfrxUnitsPerInch * FZoom;
    QImage image(static_cast<int>(std::lround(page.Width * FZoom)),
                 static_cast<int>(std::lround(page.Height * FZoom)), QImage::Format_RGB32);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintPreparedPage(painter, page, dpi);
    return image;
}

void TfrxPreviewWindow::Refresh() {
    FPageLabel->setText(
        QString::fromStdString(Format("%d / %d", {static_cast<int64_t>(FPages.empty() ? 0 : FPage + 1),
                                                  static_cast<int64_t>(FPages.size())})));
    FImage->setPixmap(QPixmap::fromImage(PageImage()));
    // The scroll area does not resize its widget, so the label has to take the new picture's size
    // itself.
    FImage->adjustSize();
}

void ShowPreview(const TfrxPreparedPages& APages, const std::string& ATitle, QWidget* AParent) {
    auto fail = [](const std::string& AWhy) {
        ApplicationLog().LogWarning(AWhy, kLogLevelWarning);
        throw EfrxPreviewError(AWhy);
    };
    if (APages.empty())
        fail("The report has no pages");
    // Without a display nobody could close a modal window.
    if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
        fail("No display for the preview");
    // The dialog lives on the stack until exec returns and then destroys the preview window, which
    // is its child.
    QDialog dialog(AParent);
    dialog.setWindowTitle(QString::fromStdString(ATitle));
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new TfrxPreviewWindow(APages, ATitle, &dialog));
    dialog.resize(900, 1000);
    dialog.exec();
}

} // namespace hypnova
