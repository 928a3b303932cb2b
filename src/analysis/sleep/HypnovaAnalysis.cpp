/*
 * Wires a fixed list of analysis modules onto a results generator and feeds that generator its
 * recording. The constructors fill the module list once, and the pointers kept from it let later
 * setters reach single modules. Setting the file list or the overview directory closes and looks
 * up the companion files again, while setting the EDF+ file swaps the transient histogram modules
 * before the generator receives the file. A default analysis then picks its period from the lights
 * annotations or the recording's limits and runs the generator over it.
 */
#include "analysis/sleep/HypnovaAnalysis.h"

#include <cmath>

#include "analysis/XMLAnalysisResults.h"
#include "common/Paths.h"
#include "common/StrUtils.h"
#include "edf/EDF.h"
#include "settings/INISupport.h"

namespace hypnova {

// FOwnedXMLReport is declared before FXMLReport, so it is already built when its pointer is taken;
// swapping the two declarations would break this.
THypnovaAnalysis::THypnovaAnalysis()
    : FOwnedXMLReport(std::make_unique<TEDFplusSleepAnalysisXMLReportGenerator>()),
      FXMLReport(FOwnedXMLReport.get()) {
    AddModules();
}

// FOwnedXMLReport stays null here, which is how the destructor tells a borrowed generator from its
// own.
THypnovaAnalysis::THypnovaAnalysis(TEDFplusSleepAnalysisXMLReportGenerator& AXMLReport)
    : FXMLReport(&AXMLReport) {
    AddModules();
}

// Runs once, from either constructor, after the field defaults are set, so FSleepStagingMode is
// already valid. The order of the calls is the order of the list, so a new module belongs after
// those whose results it reads.
void THypnovaAnalysis::AddModules() {
    FUserInfo = AddModule<TUserDefinedInformationModule>();
    FUserInfo->Add("Report", "20081021_Report_Title", std::string("Hypnova Report Generator"));
    FProgInfo = AddModule<TApplicationInformationModule>();
    FProgInfo->SetExportedInfo({viFileVersion, viProductName});
    FEDFFilesInfo = AddModule<TEDFFilesListModule>();
    FEDFplusFileInfo = AddModule<TEDFplusFileInformationModule>();
    FHypnogramInfo = AddModule<THypnogramModule>();
    FHypnogramInfo->SetSleepOnsetMode(soFirst1234R);
    FHypnogramInfo->SetSleepEndMode(seLast1234R);
    FHypnogramInfo->SetTSTMode(tst1234R);
    FHypnogramInfo->SetSleepStagingMode(FSleepStagingMode);
    FNapAnalysisInfo = AddModule<TNapAnalysisModule>();
    FNapAnalysisInfo->Options().SetValues("TExcludedAnnotationsModule", "ignore");
    FApneaInfo = AddModule<TSleepApneasModule>();
    FDesaturationInfo = AddModule<TSleepDesaturationsModule>();
    FLMInfo = AddModule<TLMAnalysisModule>();
    FEEGArousalsInfo = AddModule<TEEGArousalsModule>();
    // After the arousals, whose count one of its indices takes.
    FArchitectureInfo = AddModule<TSleepArchitectureModule>();
    FRWAInfo = AddModule<TRWAModule>();
    FOximetryInfo = AddModule<TOximetryModule>();
    FHypopneaRulesInfo = AddModule<THypopneaRulesModule>();
    FECGInfo = AddModule<TECGModule>();
    FExcludedAnnotationsInfo = AddModule<TExcludedAnnotationsModule>();
    FExcludedAnnotationsInfo->SetAnalyseWholeRecordingOnly(true);
    // The anchors limit the last two filters to the whole text: "Snoring" matches, "Snoring loud"
    // does not.
    for (const std::string& filter :
         {TEDFplusBodyPosAnnotations::Group().RegExpr(), std::string("^Unknown$"), std::string("^Snoring$")})
        FExcludedAnnotationsInfo->UserDefinedFiltersToIgnore().Add(filter);
    // After every module that decides on annotations.
    FScoringDataInfo = AddModule<TScoringDataModule>();
    FReportedVarInfo = AddModule<TParameterDescriptionsModule>();
    FImportExternalXMLInfo = AddModule<TImportExternalXMLVariablesModule>();
}

THypnovaAnalysis::~THypnovaAnalysis() {
    // A generator of another owner may be gone by now: that owner has closed the companions already.
    if (FOwnedXMLReport)
        CloseOverviewFiles();
}

template <class TModule> TModule* THypnovaAnalysis::AddModule() {
    return &FXMLReport->ModuleList().AddNew<TModule>();
}

// The mode is held here and in two modules; setting it on one module directly would let them drift
// apart.
void THypnovaAnalysis::SetSleepStagingMode(TSleepStagingMode AValue) {
    FSleepStagingMode = AValue;
    FHypnogramInfo->SetSleepStagingMode(AValue);
    FNapAnalysisInfo->SetSleepStagingMode(AValue);
}

void THypnovaAnalysis::SetOverviewFilesDir(const std::string& AValue) {
    FOverviewFilesDir = AValue;
    UpdateOverviewFiles();
}

void THypnovaAnalysis::SetEDFFilesList(TEDFFilesList* AValue) {
    FXMLReport->SetEDFFilesList(AValue);
    UpdateOverviewFiles();
}

// The old histograms go first, so those of the previous file do not pile up, and the new ones are
// in the list before the generator gets the file.
void THypnovaAnalysis::SetEDFplusFile(TEDFplusFile* AValue) {
    RemoveTransientModules();
    AddHistogramModules(AValue);
    FXMLReport->SetEDFplusFile(AValue);
    SetLMExportInfo(AValue);
}

void THypnovaAnalysis::CloseOverviewFiles() {
    if (FOverviewFiles.empty())
        return;
    TEDFFilesList* files = EDFFilesList();
    // Deletes from the last index back, as each deletion shifts the later entries down: with 2 and
    // 3 stored, deleting 2 first would leave the other companion at 2.
    for (auto it = FOverviewFiles.rbegin(); it != FOverviewFiles.rend(); ++it)
        if (files && *it >= 0 && *it < files->Count())
            files->Delete(*it);
    FOverviewFiles.clear();
}

void THypnovaAnalysis::UpdateOverviewFiles() {
    CloseOverviewFiles();
    TEDFFilesList* files = EDFFilesList();
    if (FOverviewFilesDir.empty() || files == nullptr)
        return;
    for (int32_t i = 0; i < files->Count(); ++i) { // the count grows as companions are added
        const std::string name = files->Files(i)->FileName();
        // A file already under the overview directory gets no companion, which also stops the loop
        // from seeking companions of those it has just added.
        if (StartsText(FOverviewFilesDir, name))
            continue;
        // For night1.edf the candidate is night1_overview.edf in the overview directory.
        const std::string candidate = JoinPath(FOverviewFilesDir, ChangeFileExt(ExtractFileName(name), "") +
                                                                      "_overview" + ExtractFileExt(name));
        if (!FileExists(candidate))
            continue;
        bool known = false;
        for (const std::string& listed : files->FileNames())
            known = known || SameText(listed, candidate);
        // Only companions opened here are recorded, so one that was already listed is not closed
        // by CloseOverviewFiles.
        if (!known)
            FOverviewFiles.push_back(files->Add(candidate, false, true, false));
    }
}

void THypnovaAnalysis::RemoveTransientModules() {
    TCustomEDFplusAnalysisModuleList& list = FXMLReport->ModuleList();
    // Counting down keeps the remaining indices valid while entries are deleted.
    for (int32_t i = list.Count() - 1; i >= 0; --i)
        if (list.Items(i).Transient())
            list.Delete(i);
}

void THypnovaAnalysis::AddHistogramModules(TEDFplusFile* AFile) {
    if (AFile == nullptr)
        return;
    TEDFplusAnnotationListIterator walk;
    walk.SetEDFplusTAL(&AFile->TAL());
    walk.SetRegExprFilterStr("<?xml");
    walk.SetTstart(AFile->TAL().TFirstStart());
    walk.SetTend(AFile->TAL().TLastEnd());
    for (bool found = walk.SelectFirst(); found; found = walk.SelectNext()) {
        const std::string text = walk.Selected()->Annotation();
        // The filter only narrows the walk; the class of the stored result decides.
        if (GetXMLAnalysisResultClass(text) != XMLHistogramClass())
            continue;
        TXMLHistogram histogram;
        histogram.SetAsString(text);
        if (histogram.Dimensions().size() != 2)
            throw ENotImplemented("Function not implemented (yet)");
        // Before the scoring data, which reads what every module counted.
        TCustomEDFplusAnalysisModuleList& list = FXMLReport->ModuleList();
        auto owned = std::make_unique<THistogram2DModule>(&list);
        THistogram2DModule& module = *owned;
        // The position is looked up anew for each histogram, so they keep the order of the walk:
        // with the scoring data at 16, the first takes 16 and the second 17. The reference taken
        // above outlives the move, since only ownership changes hands.
        list.Insert(list.IndexOf(FScoringDataInfo), std::move(owned));
        module.SetDataPoints(histogram.Data());
        module.SetDBDisplayedName(histogram.Name());
        module.SetSource(walk.Selected());
        module.SetTransient(true);
    }
}

// Without a file or its information the export info is cleared, so no patient data of an earlier
// file remains in it. The file name is empty when no settings are assigned.
void THypnovaAnalysis::SetLMExportInfo(TEDFplusFile* AFile) {
    if (AFile == nullptr || !AFile->HasFileInfo()) {
        FLMInfo->SetLMIntervalHistogramExportInfo(nullptr);
        return;
    }
    const std::string fileName =
        ProgramSettingsAssigned()
            ? ProgramSettings().ReadString(kvAutomaticLMAnalysisLMIntervalHistogramFilename, kStorageAll, "")
            : std::string();
    const TCustomEDFFileInfo& info = AFile->FileInfo();
    FLMInfo->SetLMIntervalHistogramExportInfo(std::make_unique<TLMAnalysisLMIntervalHistogramExportInfo>(
        fileName, info.PatientId(), info.PatientName(), info.PatientBirthDate(), info.PatientGender(),
        info.StartDateTime()));
}

bool THypnovaAnalysis::AnalyseDefaultPeriod(std::string& AError) {
    const TEDFFilesList* files = EDFFilesList();
    double first = 0, last = 0;
    RecordingLimits(files, first, last);
    double start = WholeMilliseconds(first), end = WholeMilliseconds(last);
    const bool valid = PeriodInRecording(start, end, first, last);
    // Calculated ahead of the full run because the lights period is read from this module's
    // results.
    FExcludedAnnotationsInfo->Calculate();
    double lightsOff = NAN, lightsOn = NAN;
    // Both bounds start as NaN, and a comparison with NaN is false, so a bound left unset keeps
    // the whole recording.
    if (LongestLightsPeriod(*FExcludedAnnotationsInfo, lightsOff, lightsOn) && lightsOn > lightsOff) {
        // Inside the recording, so the period stays valid.
        start = WholeMilliseconds(lightsOff);
        end = WholeMilliseconds(lightsOn);
    }
    // This verdict was reached on the recording's own limits, so a lights period found above
    // cannot turn an empty recording into a valid one.
    if (!valid) {
        AError = "The recording's period is empty; nothing was analysed.";
        return false;
    }
    if (!FXMLReport->Analyse(AnalysisSeconds(files, start), AnalysisSeconds(files, end))) {
        AError = "The analysis failed: " + FailureText(*FXMLReport);
        return false;
    }
    return true;
}

} // namespace hypnova
