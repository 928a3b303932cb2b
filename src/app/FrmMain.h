// The main window of a report run: it shows that a report is being made, runs the whole job once the
// message loop is idle, maps what fails to the process exit code and closes.
#pragma once

#include <QWidget>

#include "app/CommandLine.h"

namespace hypnova {

class TfmMain : public QWidget {
public:
    explicit TfmMain(std::vector<std::string> AParameters, QWidget* AParent = nullptr);

    void SetDefaults() { FOptions = TRunOptions(); }
    const TRunOptions& Options() const { return FOptions; }
    int ExitCode() const { return FExitCode; }

    void ProcessCommandLine();
    void DoReport();
    // The user of the manual-analysis list whose file extension ends the annotation file's base name.
    std::string GetReportUserName() const;

private:
    void OnIdleHandler();

    std::vector<std::string> FParameters;
    TRunOptions FOptions;
    int FExitCode = 0;
};

// Whether the program runs without a display (Qt's offscreen platform).
bool RunsWithoutDisplay();
// The error box, or (without a display) only standard error: a modal box there would wait for ever.
void ShowError(QWidget* AParent, const std::string& ACaption, const std::string& AText);

}  // namespace hypnova
