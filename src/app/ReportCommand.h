// One report run from the command line: the checks, the recording's files, the generator and a report
// session, then the asked-for actions in their fixed order (PDF, PNG, HTML, preview, print, the Create
// Report dialog, XML results). It creates no widget unless the run shows one (a preview, a print dialog,
// the dialog, an error box on a display), so an export runs on a server with QGuiApplication alone.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "annotations/import/AnnotationImport.h"
#include "app/CommandLine.h"

namespace hypnova {

// Some asked-for output was not made; the message names each and why.
HYPNOVA_EXCEPTION_CLASS(EOutputsNotProduced, Exception);

class TReportSession;

class TReportCommand {
public:
    explicit TReportCommand(std::vector<std::string> AParameters);

    // The error box of a run with a display; without it the text goes to standard error only.
    std::function<void(const std::string& ACaption, const std::string& AText)> OnShowError;
    // Called with true before the Create Report dialog shows and with false after it closed.
    std::function<void(bool AShowing)> OnDialogShown;

    // The whole job: checks, run, failure mapped to the exit code, logged and shown. Answers the exit code.
    int Run();
    int ExitCode() const { return FExitCode; }
    const TRunOptions& Options() const { return FOptions; }

    void ProcessCommandLine();
    void DoReport();
    // The user of the manual-analysis list whose file extension ends the annotation file's base name.
    std::string GetReportUserName() const;
    // How another program's annotation file is read, from the options.
    TImportOptions ImportOptions() const;

private:
    std::vector<std::string> FParameters;
    TRunOptions FOptions;
    int FExitCode = 0;
};

// Whether the program runs without a display (Qt's offscreen platform).
bool RunsWithoutDisplay();

} // namespace hypnova
