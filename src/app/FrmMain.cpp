#include "app/FrmMain.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

#include <iostream>
#include <memory>

#include "app/ReportRun.h"
#include "applog/ApplicationLog.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "common/dDisk.h"
#include "edf/EDF.h"
#include "report/HypnovaReportGenerator.h"
#include "settings/INISupport.h"
#include "settings/ManualAnalysis.h"
#include "ui/FrmReport.h"

namespace hypnova {

namespace {

void Step(const char* AText) { ApplicationLog().DebugMessage(AText, kLogLevelDebug); }

int32_t SettingInteger(THypnovaKeyValueId AKey, const char* ADefault, int32_t AFallback) {
    int32_t value = 0;
    return TryStrToInt(ProgramSettings().ReadString(AKey, 3, ADefault), value) ? value : AFallback;
}

}  // namespace

bool RunsWithoutDisplay() { return QGuiApplication::platformName() == QStringLiteral("offscreen"); }

void ShowError(QWidget* AParent, const std::string& ACaption, const std::string& AText) {
    std::cerr << ACaption << ": " << ReplaceAll(AText, "\r\n", "\n") << std::endl;
    if (!RunsWithoutDisplay())
        QMessageBox::critical(AParent, QString::fromStdString(ACaption), QString::fromStdString(AText));
}

TfmMain::TfmMain(std::vector<std::string> AParameters, QWidget* AParent)
    : QWidget(AParent), FParameters(std::move(AParameters)) {
    setWindowTitle(tr("Hypnova report generator"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(tr("Creating Hypnova report\n\nPlease wait..."), this);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    resize(360, 140);
    SetDefaults();
    // Runs once, as soon as the message loop is idle.
    QTimer::singleShot(0, this, [this] { OnIdleHandler(); });
}

void TfmMain::OnIdleHandler() {
    try {
        ProcessCommandLine();
    } catch (const std::exception& e) {
        FExitCode = ExitCodeOf(&e);
        if (const auto* ours = dynamic_cast<const Exception*>(&e))
            ApplicationLog().LogException(*ours, "TfmMain", "OnIdleHandler", kLogLevelError);
        else
            ApplicationLog().LogError(
                Format("TfmMain.OnIdleHandler: Exception(%s): %s", {ExceptionClassName(e), std::string(e.what())}),
                kLogLevelError);
        if (FOptions.InterActive)
            ShowError(this, "Generate report error", ErrorBoxText(e));
        else
            std::cerr << ReplaceAll(ErrorBoxText(e), "\r\n", "\n") << std::endl;
    } catch (...) {
        // Nothing we know threw it; the run still failed.
        FExitCode = 100;
        ApplicationLog().LogError("TfmMain.OnIdleHandler: an unknown object was thrown", kLogLevelError);
        std::cerr << "There was an error while creating the report: an unknown object was thrown." << std::endl;
    }
    close();
    QApplication::exit(FExitCode);
}

void TfmMain::ProcessCommandLine() {
    CheckCommandLine(FParameters, FOptions);
    DoReport();
}

std::string TfmMain::GetReportUserName() const {
    if (!FileExists(FOptions.INIFileName)) return {};
    TManualAnalysisUserList users;
    users.SetStorage(&ProgramSettings());
    if (!users.Load(kStorageProgram)) return {};
    const std::string base = ChangeFileExt(ExtractFileName(FOptions.AnalysisFileName), "");
    for (int32_t i = 0; i < users.Count(); ++i) {
        TManualAnalysisUser& user = users.GetUser(i);
        if (!user.FileExt().empty() && EndsText(user.FileExt(), base)) return user.FullName();
    }
    return {};
}

void TfmMain::DoReport() {
    ApplicationLog().EnterMethod("TTFrmMain_HypnovaReport.DoReport", kLogLevelTrace);
    auto files = std::make_unique<TEDFFilesList>();
    std::unique_ptr<THypnovaReportGenerator> generator;
    std::unique_ptr<TFrmReport> dialog;
    auto cleanUp = [&] {
        Step("Finished processing commandline!");
        if (dialog) dialog->SetReportGenerator(nullptr);
        dialog.reset();
        generator.reset();
        files.reset();
        ApplicationLog().ExitMethod("TTFrmMain_HypnovaReport.DoReport", kLogLevelTrace);
    };
    try {
        // 1. The annotation file.
        if (files->Add(FOptions.AnalysisFileName, true, true, false) < 0)
            throw EFOpenError(TrimRight(files->Error().Message()));
        auto* annotations = dynamic_cast<TEDFplusFile*>(files->Files(0));
        if (annotations == nullptr) throw EInvalidAnnotationsFile(Format("The annotations file: [%s] is invalid.", {FOptions.AnalysisFileName}));
        annotations->SetYieldMS(static_cast<uint32_t>(SettingInteger(kvMaxYieldMS, "500", 500)));
        annotations->SetMaxRetryOpen(static_cast<uint16_t>(SettingInteger(kvMaxRetryOpenEDF, "5", 5)));

        // 2. The overview companion.
        const IHPDateTime start = files->FilesStart();
        const int32_t year = start ? DecodeDateTime(start->DateTime()).Year : 0;
        std::string overviewDir;
        const std::string overview =
            FindOverviewFile(FOptions.AnalysisFileName, GetSettingsDirectory(kvDirOverview, ""), year, overviewDir);
        if (!overview.empty()) files->Add(overview, true, true, false);

        // 3. The generator.
        generator = std::make_unique<THypnovaReportGenerator>();
        Step("Processing commandline parameters");

        // 4. The staging rule: the settings, overridden by the file.
        generator->SetSleepStagingMode(GetSleepStagingMode(annotations, IsSleepAnalysisModeAASM() ? ssmAASM2007 : ssmRK));

        // 5.-6. The files; there must be annotations.
        generator->SetEDFFilesList(files.get());
        generator->SetEDFplusFile(annotations);
        if (annotations->TAL().Count() == 0)
            throw ENoAnnotations(Format("The annotations file: [%s] does not contain any annotations.", {FOptions.AnalysisFileName}));
        // Annotations the filters pass over only for their letter case are named once, never dropped silently.
        generator->SetIgnoreLetterCase(IsIgnoreLetterCase());
        ReportLetterCaseVariants(annotations->TAL(), generator->IgnoreLetterCase());

        // 7. The companions' annotations are listed too.
        std::vector<bool>& include = generator->ExcludedAnnotationsInfo().IncludeFile();
        for (size_t i = 1; i < include.size(); ++i) include[i] = true;

        // 8. Imported variables.
        if (FOptions.ImportXML) {
            Step("Importing XML...");
            generator->ImportExternalXMLInfo().AddXML(FOptions.ImportXMLFileName, false);
        }

        // 9. The dialog, unshown, is the engine of the run.
        dialog = std::make_unique<TFrmReport>();
        Step("Setting Form variables...");
        dialog->SetTemplateDir(ExtractFileDir(FOptions.TemplateFileName));
        dialog->SetDefaultTemplate(FOptions.TemplateFileName);
        dialog->SetReportGenerator(&generator->ReportGenerator());
        dialog->SetCompactReport(FOptions.CompactReport);

        // 10.-11.
        generator->UserInfo().Add("Report", "Report_UserName", GetReportUserName());
        generator->SetOverviewFilesDir(overviewDir);

        // 12.-18. The actions, in their fixed order.
        if (FOptions.ExportPDF) {
            Step("Exporting PDF...");
            dialog->PDFExport().FileName = FOptions.PDFFileName;
            dialog->ExportReport(dialog->PDFExport());
        }
        if (FOptions.ExportPNG) {
            Step("Exporting PNG...");
            TfrxPNGExport png;
            png.FileName = FOptions.PNGFileName;
            png.Resolution = FOptions.DPI;
            dialog->ExportReport(png);
        }
        if (FOptions.ExportHTML) {
            Step("Exporting HTML...");
            dialog->HTMLExport().FileName = FOptions.HTMLFileName;
            dialog->HTMLExport().Title = "Hypnova Sleep Report";
            dialog->ExportReport(dialog->HTMLExport());
        }
        if ((FOptions.Preview || FOptions.InterActive) && RunsWithoutDisplay())
            throw Exception("There is no display for the preview or the Create Report dialog; add /silent for a run "
                            "without windows.");
        if (FOptions.Preview) {
            Step("Previewing...");
            dialog->PreviewReport();
        }
        if (FOptions.Print) {
            Step("Printing...");
            dialog->PrintReport();
        }
        if (FOptions.InterActive) {
            Step("Interactive mode...");
            dialog->exec();
        }
        if (FOptions.ExportXML) {
            Step("Exporting XML...");
            dialog->Analyse();
            TXMLDoc& xml = generator->XMLReport().XML();
            if (!xml.SaveToFile(FOptions.XMLFileName)) throw EInOutError(TrimRight(xml.Error().Message()));
        }
    } catch (const Exception& e) {
        ApplicationLog().LogException(e, "TfmMain", "DoReport", kLogLevelError);
        cleanUp();
        throw;
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
}

}  // namespace hypnova
