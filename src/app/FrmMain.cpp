/*
 * Builds the waiting window and ties it to a TReportCommand by setting its two callbacks, so the
 * command can raise an error box or hide the window without knowing the widget. Both callbacks
 * hold the bare window pointer, so the window must still exist whenever the command calls them.
 */
#include "app/FrmMain.h"

#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include <iostream>

#include "app/ReportCommand.h"
#include "common/StrUtils.h"

namespace hypnova {

void ShowError(QWidget* AParent, const std::string& ACaption, const std::string& AText) {
    if (RunsWithoutDisplay()) {
        // Message texts may part their lines with CRLF; a terminal gets plain line feeds.
        std::cerr << ACaption << ": " << ReplaceAll(AText, "\r\n", "\n") << std::endl;
        return;
    }
    QMessageBox::critical(AParent, QString::fromStdString(ACaption), QString::fromStdString(AText));
}

TfmMain::TfmMain(TReportCommand& ACommand, QWidget* AParent) : QWidget(AParent) {
    setWindowTitle(tr("Hypnova report generator"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(tr("Creating Hypnova report\n\nPlease wait..."), this);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    resize(360, 140);
    ACommand.OnShowError = [this](const std::string& ACaption, const std::string& AText) {
        QMessageBox::critical(this, QString::fromStdString(ACaption), QString::fromStdString(AText));
    };
    // The dialog is the window then; "Please wait" would stand behind it with nothing to wait for.
    ACommand.OnDialogShown = [this](bool AShowing) { setVisible(!AShowing); };
}

} // namespace hypnova
