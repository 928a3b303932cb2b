/*
 * Carries a report run from its parameters to its exit code. ProcessCommandLine fills FOptions;
 * DoReport then prepares the recording, adds imported answers and a second scoring, and exports,
 * previews, prints or shows the dialog as asked. A failed action does not stop the ones after it:
 * the failures are collected and thrown together at the end. Run catches whatever comes out of
 * this and turns it into the exit code and an error message. DoReport notes the old output files
 * and compares output names with input names before its first export, and that order has to stay.
 */
#include "app/ReportCommand.h"

#include "annotations/import/ImportFormats.h"

#include <QGuiApplication>

#include <cstdio>
#include <memory>
#include <utility>

#include "app/Cohort.h"
#include "app/ReportRun.h"
#include "app/ScoringComparison.h"
#include "applog/ApplicationLog.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "common/StrUtils.h"
#include "edf/EDF.h"
#include "report/HypnovaReportGenerator.h"
#include "report/ReportSession.h"
#include "settings/INISupport.h"
#include "settings/ManualAnalysis.h"
#include "ui/FrmReport.h"

namespace hypnova {

namespace {

constexpr const char* kNoDisplay =
    "There is no display for the preview or the Create Report dialog; add /silent for a run without windows.";

void Step(const char* AText) {
    ApplicationLog().DebugMessage(AText, kLogLevelDebug);
}

void AddExisting(std::vector<std::string>& AFiles, const std::string& AFileName) {
    if (FileExists(AFileName))
        AFiles.push_back(AFileName);
}

// The old page files <stem>_1.png, <stem>_2.png, ... and the single-page file of a PNG output.
std::vector<std::string> OldPNGFiles(const std::string& AFileName) {
    // The plain name is listed whether it exists or not; the numbered pages only when they do.
    std::vector<std::string> files{AFileName};
    for (size_t pages = 2;; ++pages) {
        // A list for 2 pages has page 1 at index 0, one for 3 pages has page 2 at index 1, and so
        // on. Each round thus asks for one page more than it tests, because a single page would go
        // by the plain name.
        const std::string page = PNGFileNames(AFileName, pages)[pages - 2];
        // The first gap ends the search: with pages 1, 2 and 4 on disk, page 4 is not found.
        if (!FileExists(page))
            break;
        files.push_back(page);
    }
    return files;
}

} // namespace

bool RunsWithoutDisplay() {
    // "offscreen" is the Qt platform that draws in memory without a window system. A dialog opened
    // there could be neither seen nor closed.
    return QGuiApplication::platformName() == QStringLiteral("offscreen");
}

TReportCommand::TReportCommand(std::vector<std::string> AParameters) : FParameters(std::move(AParameters)) {}

int TReportCommand::Run() {
    // Set back so that a second call does not answer with the code of the first.
    FExitCode = 0;
    // The options are read at the moment of the failure. /silent suppresses the box only if it was
    // applied by then: a missing recording is found before the options, so it still shows the box.
    auto show = [this](const std::string& AText) {
        if (FOptions.InterActive && OnShowError)
            OnShowError("Generate report error", AText);
        // The text also reaches standard error, where scripts read it.
        std::fprintf(stderr, "%s\n", ReplaceAll(AText, "\r\n", "\n").c_str());
    };
    try {
        ProcessCommandLine();
    } catch (const std::exception& e) {
        FExitCode = ExitCodeOf(&e);
        // The log takes our own exceptions whole; any other is put into words first, with its C++
        // type and what().
        if (const auto* ours = dynamic_cast<const Exception*>(&e))
            ApplicationLog().LogException(*ours, "TReportCommand", "Run", kLogLevelError);
        else
            ApplicationLog().LogError(Format("TReportCommand.Run: Exception(%s): %s",
                                             {ExceptionClassName(e), std::string(e.what())}),
                                      kLogLevelError);
        show(ErrorBoxText(e));
    } catch (...) {
        // Nothing we know threw it; the run still failed.
        FExitCode = 100;
        ApplicationLog().LogError("TReportCommand.Run: an unknown object was thrown", kLogLevelError);
        show("There was an error while creating the report: an unknown object was thrown.");
    }
    return FExitCode;
}

void TReportCommand::ProcessCommandLine() {
    // Writes straight into FOptions, so after a failed check they hold whatever was applied up to
    // that point.
    CheckCommandLine(FParameters, FOptions);
    DoReport();
}

TImportOptions TReportCommand::ImportOptions() const {
    TImportOptions options;
    // ApplyOption has already refused an unknown format, so falling back to Auto does not hide a
    // typing error.
    options.Format = ImportFormatOf(FOptions.AnnotationsFormat).value_or(TImportFormat::Auto);
    options.StageColumn = FOptions.BIDSColumn;
    options.StageColumnOption = "/bids-column:COLUMN";
    return options;
}

std::string TReportCommand::GetReportUserName() const {
    return ReportUserName(FOptions.INIFileName, FOptions.AnalysisFileName, "HypnovaReport");
}

void TReportCommand::DoReport() {
    ApplicationLog().EnterMethod("TReportCommand.DoReport", kLogLevelTrace);
    auto files = std::make_unique<TEDFFilesList>();
    std::unique_ptr<THypnovaReportGenerator> generator;
    std::unique_ptr<TReportSession> session;
    // The objects go in the reverse order of their making, each before the one it was built on or
    // was given: the session uses the generator, and the generator was prepared with the files.
    // Every way out of the work below calls this once.
    auto cleanUp = [&] {
        Step("Finished processing commandline!");
        session.reset();
        generator.reset();
        files.reset();
        ApplicationLog().ExitMethod("TReportCommand.DoReport", kLogLevelTrace);
    };
    // Before anything is written: which outputs are old files.
    TOldOutputs oldOutputs;
    // Noted at this point because after an export a file from an earlier run can no longer be told
    // from one this run made.
    for (const auto& [asked, name] : {std::pair{FOptions.ExportPDF, FOptions.PDFFileName},
                                      std::pair{FOptions.ExportHTML, FOptions.HTMLFileName},
                                      std::pair{FOptions.ExportXML, FOptions.XMLFileName}})
        if (asked)
            oldOutputs.Note(name);
    // A PNG output can be spread over many files, so each old page is noted, not just the name
    // asked for.
    if (FOptions.ExportPNG)
        for (const std::string& page : OldPNGFiles(FOptions.PNGFileName))
            oldOutputs.Note(page);
    try {
        // 1.-7. The recording opened and its analyses prepared, as every run of a recording does.
        generator = std::make_unique<THypnovaReportGenerator>();
        Step("Processing commandline parameters");
        // A foreign night takes its scores and its signals from two files, and its signals file
        // name may be empty. Otherwise the first parameter supplies both.
        const TPreparedRecording recording =
            FOptions.ForeignAnnotations
                ? PrepareImportedRecording(*generator, *files, FOptions.AnnotationsFileName,
                                           FOptions.SignalsFileName, ImportOptions(), GetReportUserName())
                : PrepareRecording(*generator, *files, FOptions.AnalysisFileName, GetReportUserName());
        const std::string& overview = recording.OverviewFile;
        const bool withOverview = !overview.empty();

        // 8. Imported variables.
        if (FOptions.ImportXML) {
            Step("Importing XML...");
            generator->ImportExternalXMLInfo().AddXML(FOptions.ImportXMLFileName, false);
        }

        // 8b. A second scoring of the night compared with its own: the comparison joins the results as
        // imported answers (category PSG_Agreement), each scoring analysed over its own default period.
        if (!FOptions.CompareFileName.empty()) {
            Step("Comparing the two scorings...");
            // Both scorings are analysed from their files with these same options, separately from
            // the recording prepared above. They share the INI file and the annotation format, so
            // differences between them do not come from the settings.
            TCohortOptions scoring;
            scoring.INIFile = FOptions.INIFileName;
            scoring.Annotations = FOptions.AnnotationsFormat;
            const std::string nameA =
                FOptions.ForeignAnnotations ? FOptions.AnnotationsFileName : FOptions.AnalysisFileName;
            const TScoring a =
                AnalyseScoring(scoring, FOptions.AnalysisFileName,
                               FOptions.ForeignAnnotations ? FOptions.AnnotationsFileName : std::string(),
                               FOptions.BIDSColumn, nameA);
            // B is named by one file, so it gets no separate annotation file. With /bids-column:X
            // and no /compare-column, its stages are read from column X as well.
            const TScoring b =
                AnalyseScoring(scoring, FOptions.CompareFileName, "",
                               FOptions.CompareColumn.empty() ? FOptions.BIDSColumn : FOptions.CompareColumn,
                               FOptions.CompareFileName);
            const TPairComparison pair = CompareScorings(a, b);
            generator->ImportExternalXMLInfo().AddXML(ComparisonAnswersXML(pair), true);
            generator->SetComparedHypnogram(
                {pair.HypnogramB, pair.FirstEpochStartB, pair.EpochLength, pair.DiffersB});
        }

        // 9. The session, the engine of the run.
        Step("Setting Form variables...");
        session = std::make_unique<TReportSession>(generator->ReportGenerator());
        session->SetTemplate(FOptions.TemplateFileName);
        session->SetCompactReport(FOptions.CompactReport);

        // No output may replace a file the run reads: checked before anything is written.
        std::vector<std::string> inputs{FOptions.AnalysisFileName, FOptions.TemplateFileName};
        if (FOptions.ForeignAnnotations)
            inputs.push_back(FOptions.AnnotationsFileName);
        if (withOverview)
            inputs.push_back(overview);
        if (FOptions.ImportXML)
            inputs.push_back(FOptions.ImportXMLFileName);
        if (!FOptions.CompareFileName.empty())
            inputs.push_back(FOptions.CompareFileName);
        // The INI file may be missing, as the default one often is, and a file that is not there
        // cannot be overwritten. The same holds for the next two names.
        AddExisting(inputs, FOptions.INIFileName);
        AddExisting(inputs,
                    ExpandFolderMacros(ProgramSettings().ReadString(kvUserIniFilename, kStorageAll, "")));
        AddExisting(inputs, generator->ECGInfo().HeartRateFileName());
        session->SetInputFiles(inputs);
        // PNG names are kept apart because one of them can stand for many numbered pages, while a
        // name in the other list is a single file.
        std::vector<std::string> outputs, pngOutputs;
        if (FOptions.ExportPDF)
            outputs.push_back(FOptions.PDFFileName);
        if (FOptions.ExportHTML)
            outputs.push_back(FOptions.HTMLFileName);
        if (FOptions.ExportXML)
            outputs.push_back(FOptions.XMLFileName);
        if (FOptions.ExportPNG)
            pngOutputs.push_back(FOptions.PNGFileName);
        // No option names this file, yet it is held against the inputs like the outputs above.
        // Without export info or with an empty name there is nothing to compare.
        if (const TLMAnalysisLMIntervalHistogramExportInfo* lm =
                generator->LMInfo().LMIntervalHistogramExportInfo())
            if (!lm->Filename.empty())
                outputs.push_back(lm->Filename);
        // An empty Output means that no clash was found. A clash counts as a wrong parameter and
        // ends the run with code 102, before any of the exports below.
        if (const TFileClash clash = FindOutputInputClash(outputs, pngOutputs, inputs); !clash.Output.empty())
            throw EInvalidParameters(
                Format("The output file [%s] is the input file [%s]; nothing was written.",
                       {clash.Output, clash.Input}));

        // 12.-18. The actions, in their fixed order. A failed one is noted and the others still run.
        std::vector<std::string> failures;
        // Has to be called directly after the failed action, as it takes the reason from the
        // session's last error. AStale holds the names the failed output would have written to.
        auto failed = [&](const std::string& AWhat, const std::vector<std::string>& AStale) {
            failures.push_back(AWhat + ": " + session->LastError());
            oldOutputs.Remove(AStale);
        };
        auto exportTo = [&](const char* AStep, const TfrxExportFilter& AFilter, const std::string& AFileName,
                            const char* AWhat, const std::vector<std::string>& AStale) {
            Step(AStep);
            if (!session->Export(AFilter, AFileName))
                failed(Format(AWhat, {AFileName}), AStale);
        };
        if (FOptions.ExportPDF)
            exportTo("Exporting PDF...", session->PDFExport(), FOptions.PDFFileName,
                     "The PDF report [%s] was not written", {FOptions.PDFFileName});
        if (FOptions.ExportPNG) {
            // The resolution of /dpi needs a filter of its own; PDF and HTML use the filters of
            // the session.
            TfrxPNGExport png;
            png.Resolution = FOptions.DPI;
            // The list of old pages is built before the export begins, so it holds the pages that
            // were on disk up to then.
            exportTo("Exporting PNG...", png, FOptions.PNGFileName, "The PNG pages [%s] were not written",
                     OldPNGFiles(FOptions.PNGFileName));
        }
        if (FOptions.ExportHTML)
            exportTo("Exporting HTML...", session->HTMLExport(), FOptions.HTMLFileName,
                     "The HTML report [%s] was not written", {FOptions.HTMLFileName});
        if (FOptions.Preview) {
            Step("Previewing...");
            // Without a display this is noted as a failure like any other, so an export that
            // worked is kept and the run still ends with an error. There is no file to remove, so
            // only the text is recorded.
            if (RunsWithoutDisplay())
                failures.push_back(std::string("The preview could not be shown: ") + kNoDisplay);
            else if (!session->Preview())
                failures.push_back(session->LastError());
        }
        if (FOptions.Print) {
            Step("Printing...");
            if (!session->Print(false))
                failures.push_back(session->LastError());
        }
        // What failed inside the template printed empty; the run says so once, the log names each memo.
        if (session->Prepared() && generator->ReportGenerator().FRReport().Errors().Count() > 0) {
            // This is a warning and is not added to the failures, so it does not change the exit
            // code.
            const std::string warning = Format(
                "The report [%s] was made with %s part(s) of its template left empty that failed; the "
                "log names them",
                {FOptions.TemplateFileName,
                 IntToStr(static_cast<int64_t>(generator->ReportGenerator().FRReport().Errors().Count()))});
            ApplicationLog().LogWarning(warning, kLogLevelWarning);
            std::fprintf(stderr, "%s\n", warning.c_str());
        }
        if (FOptions.InterActive) {
            Step("Interactive mode...");
            if (RunsWithoutDisplay()) {
                failures.push_back(std::string("The Create Report dialog was not shown: ") + kNoDisplay);
            } else {
                TFrmReport dialog(*session);
                dialog.SetTemplateDir(ExtractFileDir(FOptions.TemplateFileName));
                dialog.SetDefaultTemplate(FOptions.TemplateFileName);
                dialog.SetCompactReport(FOptions.CompactReport);
                if (OnDialogShown)
                    OnDialogShown(true);
                // Returns only when the dialog is closed, so the XML export and the final report
                // of failures wait for the user. The optional hook is called on both sides of it,
                // first with true and then with false.
                dialog.exec();
                if (OnDialogShown)
                    OnDialogShown(false);
            }
        }
        if (FOptions.ExportXML) {
            Step("Exporting XML...");
            const std::string what = Format("The results [%s] were not written", {FOptions.XMLFileName});
            // The XML holds the results of the analysis and not the pages of the report, so it
            // goes through Analyse and the document's own SaveToFile. That is why a failure has
            // two sources: the session's last error for the analysis, the document's error for the
            // saving.
            if (!session->Analyse()) {
                failed(what, {FOptions.XMLFileName});
            } else {
                TXMLDoc& xml = generator->XMLReport().XML();
                if (!xml.SaveToFile(FOptions.XMLFileName)) {
                    failures.push_back(what + ": " + TrimRight(xml.Error().Message()));
                    oldOutputs.Remove({FOptions.XMLFileName});
                }
            }
        }
        // What the analysis left out, once for the night.
        if (generator->XMLReport().Analysed())
            WarnNotAnalysed(*generator, "HypnovaReport",
                            FOptions.ForeignAnnotations ? FOptions.AnnotationsFileName
                                                        : FOptions.AnalysisFileName);
        // Reached after every action has had its turn, so the outputs that worked stay even though
        // the run fails. Each failure gets a log entry of its own, and the exception carries them
        // all, one to a line.
        if (!failures.empty()) {
            for (const std::string& failure : failures)
                ApplicationLog().LogError(failure, kLogLevelError);
            std::string message;
            for (const std::string& failure : failures)
                message += (message.empty() ? "" : "\r\n") + failure;
            throw EOutputsNotProduced(message);
        }
    } catch (const Exception& e) {
        // Both branches clean up and rethrow the same exception, so Run still sees its real class
        // and picks the exit code by it.
        ApplicationLog().LogException(e, "TReportCommand", "DoReport", kLogLevelError);
        cleanUp();
        throw;
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
}

} // namespace hypnova
