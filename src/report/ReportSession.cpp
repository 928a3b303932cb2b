/*
 * Carries one report from recording to output: it fixes the period, runs the analysis, hands the
 * results to the engine as variables, prepares the pages and then exports, previews or prints
 * them. Shared state is the engine binding, with its template, results and prepared pages, plus
 * flags telling whether those pages still fit the current choices. Changing the period drops
 * results and pages, while changing the template drops only the pages, so an analysis is reused
 * wherever it can be. Failures end in a logged message kept as the last error and an answer of
 * false.
 */
#include "report/ReportSession.h"

#include <cmath>

#include "analysis/EDFplusAnalysisDefault.h"
#include "applog/ApplicationLog.h"
#include "common/DateTime.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "common/StrUtils.h"
#include "edf/EDF.h"
#include "edf/EDFplus.h"
#include "report/EDFplusAnalysisReport.h"
#include "reportengine/Preview.h"

namespace hypnova {

namespace {

void Debug(const char* AText) {
    ApplicationLog().DebugMessage(AText, kLogLevelDebug);
}

std::string DateTimeText(double ADateTime) {
    const TDateTimeParts p = DecodeDateTime(ADateTime);
    return Format("%.2d-%.2d-%.4d %.2d:%.2d:%.2d", {p.Day, p.Month, p.Year, p.Hour, p.Minute, p.Second});
}

} // namespace

namespace {

// Whether AInput is one of the page files <stem>_<n><ext> of a PNG export to APNGOutput.
bool IsPageFileOf(const std::string& AInput, const std::string& APNGOutput) {
    // Page files are written beside the named output, so an equally named input in another folder
    // is no clash.
    if (!SameFile(ExtractFileDir(ExpandFileName(AInput)), ExtractFileDir(ExpandFileName(APNGOutput))))
        return false;
    const std::string stem = ExtractFileName(ChangeFileExt(APNGOutput, "")) + "_";
    const std::string extension = ExtractFileExt(APNGOutput).empty() ? ".png" : ExtractFileExt(APNGOutput);
    const std::string name = ExtractFileName(AInput);
    // The size must exceed stem plus extension, which leaves at least one character for the page
    // number; the subtraction below cannot wrap and number[0] exists. For an output "night.png",
    // the name "night_.png" stops here.
    if (name.size() <= stem.size() + extension.size() || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
        return false;
    const std::string number = name.substr(stem.size(), name.size() - stem.size() - extension.size());
    // Page numbers are plain decimals without leading zeros: for "night.png", the input
    // "night_12.png" is a page file, while "night_012.png", "night_0.png" and "night_a.png" are
    // not.
    return number.find_first_not_of("0123456789") == std::string::npos && number[0] != '0';
}

} // namespace

// Inputs are the outer loop, so the first input that clashes decides the answer. For a page file
// the returned output is the name the caller gave, such as "night.png", not the page's own name.
TFileClash FindOutputInputClash(const std::vector<std::string>& AOutputs,
                                const std::vector<std::string>& APNGOutputs,
                                const std::vector<std::string>& AInputs) {
    for (const std::string& input : AInputs) {
        for (const std::string& output : AOutputs)
            if (SameFile(output, input))
                return {output, input};
        for (const std::string& output : APNGOutputs)
            if (SameFile(output, input) || IsPageFileOf(input, output))
                return {output, input};
    }
    return {};
}

// The binding is kept by reference and must outlive the session. The whole recording is set first,
// so a period stands even when no lights annotations are found.
TReportSession::TReportSession(TEDFplusAnalysisReporter_FastReport& ABinding) : FBinding(ABinding) {
    FPDFExport.Info = {"Hypnova Sleep Report", "Hypnova", "Sleep Report", "Hypnova"};
    FHTMLExport.Title = "Hypnova Sleep Report";
    double start = 0, end = 0;
    RecordingLimits(start, end);
    SetReportPeriod(start, end);
    // NaN marks "no pair found": the search may return without touching either value, and a NaN
    // end also fails the comparison below.
    double lightsOff = NAN, lightsOn = NAN;
    FillAvailableAnnotations(lightsOff, lightsOn);
    if (!std::isnan(lightsOff) && lightsOn > lightsOff) {
        // Inside the recording, so the period stays valid; earlier results no longer fit it.
        FReportStart = WholeMilliseconds(lightsOff);
        FReportEnd = WholeMilliseconds(lightsOn);
        FBinding.XMLReport().Clear();
        FPrepared = false;
    }
}

void TReportSession::RecordingLimits(double& AStart, double& AEnd) const {
    // The qualifier is needed: inside the class the plain name finds this member, which hides the
    // namespace function of the same name.
    hypnova::RecordingLimits(FBinding.XMLReport().EDFFilesList(), AStart, AEnd);
}

// Uses the first module of the excluded kind and leaves both arguments as they were when there is
// none or it has no file. The list holds pointers to the module's annotations, not copies, so it
// is usable only while the module keeps them.
void TReportSession::FillAvailableAnnotations(double& ALightsOff, double& ALightsOn) {
    FAvailableAnnotations.clear();
    TExcludedAnnotationsModule* excluded = nullptr;
    TCustomEDFplusAnalysisModuleList& modules = FBinding.XMLReport().ModuleList();
    for (int32_t m = 0; m < modules.Count() && excluded == nullptr; ++m)
        excluded = dynamic_cast<TExcludedAnnotationsModule*>(&modules.Items(m));
    if (excluded == nullptr || excluded->EDFplusFile() == nullptr)
        return;
    excluded->Calculate();
    for (int32_t i = 0; i < excluded->Count(); ++i)
        FAvailableAnnotations.push_back(&excluded->Annotations(i));
    LongestLightsPeriod(*excluded, ALightsOff, ALightsOn);
}

// Rounds before checking, so validity is judged on the very values that are analysed later. A
// period that fails the check is stored all the same; the analysis then refuses it and names it in
// its message.
bool TReportSession::SetReportPeriod(double AStart, double AEnd) {
    FReportStart = WholeMilliseconds(AStart);
    FReportEnd = WholeMilliseconds(AEnd);
    double first = 0, last = 0;
    RecordingLimits(first, last);
    FValidReportPeriod = PeriodInRecording(FReportStart, FReportEnd, first, last);
    FBinding.XMLReport().Clear();
    FPrepared = false;
    return FValidReportPeriod;
}

void TReportSession::SetTemplate(const std::string& AFileName) {
    FTemplate = AFileName;
    FPrepared = false;
}

// Returning false lets callers write "return Fail(...)" or chain it after "||".
bool TReportSession::Fail(const std::string& AReason) {
    FLastError = AReason;
    ApplicationLog().LogWarning(AReason, kLogLevelWarning);
    return false;
}

bool TReportSession::LoadTemplate() {
    // Cleared before loading, since pages of the old template no longer count even if the load
    // fails. Preview, print and design pass through here too, so an export after any of them
    // prepares anew.
    FPrepared = false;
    try {
        FBinding.FRReport().Template().LoadFromFile(FTemplate);
        return true;
    } catch (const EfrxTemplateError& e) {
        return Fail(
            Format("The report template [%s] cannot be read: %s", {FTemplate, TrimRight(e.Message())}));
    }
}

bool TReportSession::AnalyseIfNeeded() {
    TCustomEDFplusAnalysisXMLReportGenerator& results = FBinding.XMLReport();
    // Set ahead of the early return, because the compact choice can change while the results stay
    // and must still reach the binding.
    FBinding.SetIsReportModeCompact(FCompactReport);
    if (results.Analysed())
        return true;
    if (!FValidReportPeriod)
        return Fail(
            Format("The reported period from %s to %s is empty, reversed or outside the recording; nothing "
                   "was analysed.",
                   {DateTimeText(FReportStart), DateTimeText(FReportEnd)}));
    const TEDFFilesList* files = results.EDFFilesList();
    if (!results.Analyse(AnalysisSeconds(files, FReportStart), AnalysisSeconds(files, FReportEnd)))
        return Fail("The analysis of the reported period failed: " + FailureText(results));
    return true;
}

bool TReportSession::Analyse() {
    FLastError.clear();
    if (!AnalyseIfNeeded())
        return false;
    if (!FBinding.SetAvailableVariables())
        return Fail("The analysis results could not be handed to the report.");
    return true;
}

// The order matters: preparation evaluates the loaded template against variables that are filled
// from the analysis results. Setting the prepared flag is left to the caller, and only an export
// does so.
bool TReportSession::PrepareAnew() {
    if (!LoadTemplate())
        return false;
    Debug("Analysing...");
    if (!AnalyseIfNeeded())
        return false;
    Debug("Setting variables...");
    if (!FBinding.SetAvailableVariables())
        return Fail("The analysis results could not be handed to the report.");
    Debug("Preparing report...");
    // The reasons: the expression errors met before the failure, then the failure.
    std::string reasons;
    try {
        if (FBinding.PrepareReport(true))
            return true;
        reasons = FBinding.FRReport().Errors().Message();
    } catch (const std::exception& e) {
        reasons = FBinding.FRReport().Errors().Message() + e.what();
    }
    // Line breaks between the collected errors become "; " so that the message stays on one line.
    return Fail(Format("The report [%s] could not be prepared: %s",
                       {FTemplate, ReplaceAll(TrimRight(reasons), "\r\n", "; ")}));
}

bool TReportSession::Export(const TfrxExportFilter& AFilter, const std::string& AFileName) {
    Debug("TReportSession.Export");
    FLastError.clear();
    // Changing the compact choice does not clear the prepared flag; this comparison catches it
    // instead. Switching to full and back to compact between two exports therefore costs no new
    // preparation.
    if (FPrepared && FPreparedCompact == FCompactReport) {
        Debug("Report prepared, exporting...");
    } else {
        Debug("Report not prepared, loading template...");
        if (!PrepareAnew())
            return false;
        FPrepared = true;
        FPreparedCompact = FCompactReport;
        Debug("Exporting...");
    }
    const TfrxPreparedPages& pages = FBinding.FRReport().PreparedPages();
    // Checked only now because the file names depend on the page count, which is known once the
    // pages are prepared. These names already cover the pages, so they go in as plain outputs
    // without a PNG list.
    if (const TFileClash clash = FindInputClash(AFilter.FileNames(AFileName, pages.size()));
        !clash.Output.empty())
        return Fail(Format("The output file [%s] is the input file [%s]; it was not written.",
                           {clash.Output, clash.Input}));
    try {
        AFilter.Export(pages, AFileName);
        return true;
    } catch (const Exception& e) {
        return Fail(e.Message());
    } catch (const std::exception& e) { // the pictures are drawn now, by the export
        return Fail(e.what());
    }
}

bool TReportSession::Preview(QWidget* AParent) {
    FLastError.clear();
    if (!PrepareAnew())
        return false;
    try {
        ShowPreview(FBinding.FRReport().PreparedPages(),
                    FBinding.FRReport().Template().Root().Get("ReportOptions.Name"), AParent);
        return true;
    } catch (const EfrxPreviewError& e) {
        return Fail("The preview could not be shown: " + e.Message());
    }
}

bool TReportSession::PrepareDesign() {
    FLastError.clear();
    if (!LoadTemplate())
        return false;
    try {
        // No period to analyse: the designer shows the catalogue. A period whose analysis failed says why,
        // rather than opening on values that are not there.
        if (!FValidReportPeriod)
            return FBinding.SetAvailableVariables() || Fail("The report variables could not be listed.");
        if (!AnalyseIfNeeded())
            return false;
        return FBinding.SetVariableValues() || Fail("The report variables could not be set.");
    } catch (const Exception& e) {
        return Fail("The report variables could not be listed: " + e.Message());
    }
}

bool TReportSession::Print(bool AShowDialog, QWidget* AParent) {
    // Clearing the old message first is what lets a caller tell a cancelled dialog, which leaves
    // it empty, from a failure.
    FLastError.clear();
    if (!PrepareAnew())
        return false;
    try {
        // False: the user cancelled the print dialog, which is no failure.
        return PrintPreparedPages(FBinding.FRReport().PreparedPages(), AShowDialog,
                                  FBinding.FRReport().Template().Root().Get("ReportOptions.Name"), AParent);
    } catch (const EfrxPrintError& e) {
        return Fail("The report was not printed: " + e.Message());
    }
}

} // namespace hypnova
