// One report of a recording: the template it is made from, the reported period, the analysis of that
// period, the pages prepared from them, and the filters that write those pages. A command-line run drives
// a session directly; the Create Report dialog is a view over one. Analysing and exporting need no widget;
// only a preview (and a print that shows its dialog) opens a window.
#pragma once

#include <string>
#include <vector>

#include "reportengine/Export.h"

class QWidget;

namespace hypnova {

// An output of a run that is one of its inputs; both empty when there is none. A PNG export of several
// pages writes <name>_1.png, <name>_2.png, ...: an input of such a name clashes with a PNG output too.
struct TFileClash {
    std::string Output, Input;
};
TFileClash FindOutputInputClash(const std::vector<std::string>& AOutputs,
                                const std::vector<std::string>& APNGOutputs,
                                const std::vector<std::string>& AInputs);

class TEDFplusAnalysisReporter_FastReport;
class TEDFPlusAnnotation;

class TReportSession {
public:
    // Binds to the engine binding: the period becomes the whole recording, the annotations no analysis uses
    // are listed, and the longest "Lights off" to "Lights on" pair among them narrows the period.
    explicit TReportSession(TEDFplusAnalysisReporter_FastReport& ABinding);
    TReportSession(const TReportSession&) = delete;
    TReportSession& operator=(const TReportSession&) = delete;

    TEDFplusAnalysisReporter_FastReport& Binding() const { return FBinding; }

    // Start and end of the recording's files as date-times (days since 30 December 1899); a single file
    // whose start is its end offers one second.
    void RecordingLimits(double& AStart, double& AEnd) const;
    // The annotations that no analysis uses, in time order, for choosing the period.
    const std::vector<const TEDFPlusAnnotation*>& AvailableAnnotations() const {
        return FAvailableAnnotations;
    }

    double ReportStart() const { return FReportStart; }
    double ReportEnd() const { return FReportEnd; }
    // Sets the period (date-times, kept to whole milliseconds), drops the results and the prepared pages,
    // and answers whether the period is valid: inside the recording, the end after the start.
    bool SetReportPeriod(double AStart, double AEnd);
    bool ValidReportPeriod() const { return FValidReportPeriod; }

    const std::string& Template() const { return FTemplate; }
    void SetTemplate(const std::string& AFileName);
    bool CompactReport() const { return FCompactReport; }
    void SetCompactReport(bool AValue) { FCompactReport = AValue; }
    // Files the run reads; an export to one of them is refused.
    void SetInputFiles(std::vector<std::string> AFileNames) { FInputFiles = std::move(AFileNames); }
    const std::vector<std::string>& InputFiles() const { return FInputFiles; }
    // The first of the outputs (PNG outputs with their page files) that is one of the input files.
    TFileClash FindInputClash(const std::vector<std::string>& AOutputs,
                              const std::vector<std::string>& APNGOutputs = {}) const {
        return FindOutputInputClash(AOutputs, APNGOutputs, FInputFiles);
    }

    bool Prepared() const { return FPrepared; }
    // Each answers false with LastError() saying why. Analyse: the period analysed (once until it
    // changes) and the variable catalogue handed to the report.
    bool Analyse();
    // Loads the template, analyses and prepares once; later exports write the same pages until the period,
    // the template or the compact choice changes. An output that is one of the input files is refused.
    bool Export(const TfrxExportFilter& AFilter, const std::string& AFileName);
    // Each loads the template anew and prepares again. A print cancelled in its dialog answers false with
    // an empty LastError().
    bool Preview(QWidget* AParent = nullptr);
    bool Print(bool AShowDialog, QWidget* AParent = nullptr);
    // Before the designer opens: the template loaded, and the report variables handed over with their
    // values when the period can be analysed, else as the variable catalogue.
    bool PrepareDesign();
    const std::string& LastError() const { return FLastError; }

    TfrxPDFExport& PDFExport() { return FPDFExport; }
    TfrxHTMLExport& HTMLExport() { return FHTMLExport; }

private:
    bool Fail(const std::string& AReason);
    bool LoadTemplate();
    bool AnalyseIfNeeded();
    // Template, analysis, variables and a fresh preparation.
    bool PrepareAnew();
    void FillAvailableAnnotations(double& ALightsOff, double& ALightsOn);

    TEDFplusAnalysisReporter_FastReport& FBinding;
    std::vector<const TEDFPlusAnnotation*> FAvailableAnnotations;
    double FReportStart = 0;
    double FReportEnd = 0;
    bool FValidReportPeriod = false;
    std::string FTemplate;
    bool FCompactReport = true;
    bool FPreparedCompact = true;
    bool FPrepared = false;
    std::vector<std::string> FInputFiles;
    std::string FLastError;
    TfrxPDFExport FPDFExport;
    TfrxHTMLExport FHTMLExport;
};

} // namespace hypnova
