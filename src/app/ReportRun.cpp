/*
 * Takes a night's files to the point where an analysis can run on them. Annotations come in by
 * file name, as an already built annotation list or through an import, and all three ways meet in
 * PrepareOpened, which adds companions and overview, copies the program settings into the analysis
 * and hands it the files. The order inside matters: the annotation file goes into the list first,
 * and the year that picks the overview folder is read from the list only once the companions are
 * in. The other pieces stand beside this path: old outputs are noted and later removed, the
 * scorer's name is looked up, and the analysis' warning is printed.
 */
#include "app/ReportRun.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "annotations/import/AnnotationImport.h"
#include "app/CommandLine.h"
#include "applog/ApplicationLog.h"
#include "common/DateTime.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "common/StrUtils.h"
#include "edf/AnnotationFileWriter.h"
#include "edf/EDFTools.h"
#include "settings/INISupport.h"
#include "settings/ManualAnalysis.h"

namespace hypnova {

namespace {

// Length at which the shortening of the base name stops. A name of five characters is still tried;
// a shorter one is tried once, as it stands.
constexpr size_t kShortestBaseName = 5;

// Two fallbacks for two cases: ADefault goes into the settings read as text, AFallback answers
// when the text that comes back is no integer. A mistyped setting therefore doesn't stop the run.
int32_t SettingInteger(THypnovaKeyValueId AKey, const char* ADefault, int32_t AFallback) {
    int32_t value = 0;
    return TryStrToInt(ProgramSettings().ReadString(AKey, 3, ADefault), value) ? value : AFallback;
}

} // namespace

std::string FindOverviewFile(const std::string& AAnnotationFile, const std::string& AOverviewDir,
                             int32_t AYear, std::string& AChosenDir) {
    const std::string year = IntToStr(AYear);
    // Without an overview folder the year stands alone, a path relative to the current folder.
    const std::string yearDir = AOverviewDir.empty() ? year : JoinPath(AOverviewDir, year);
    AChosenDir = DirectoryExists(yearDir) ? yearDir : AOverviewDir;
    // A configured folder that does not exist ends the search here but stays in AChosenDir, and
    // PrepareOpened passes it on to the analysis all the same.
    if (AChosenDir.empty() || !DirectoryExists(AChosenDir))
        return {};
    std::string base = ChangeFileExt(ExtractFileName(AAnnotationFile), "");
    const std::string extension = ExtractFileExt(AAnnotationFile);
    // The longest match wins, since the full name is tried first. For "night01.edf" the tries are
    // "night01_overview.edf", "night0_overview.edf" and "night_overview.edf", then the search
    // gives up.
    for (;;) {
        const std::string candidate = JoinPath(AChosenDir, base + "_overview" + extension);
        if (FileExists(candidate))
            return candidate;
        // Tested after the lookup, so the five-character name gets its try; it also keeps pop_back
        // away from an empty string.
        if (base.size() <= kShortestBaseName)
            return {};
        base.pop_back();
    }
}

// A failed stat of whatever cause counts as "no file", so Note skips such a name and Remove leaves
// it alone.
std::optional<TOldOutputs::TFile> TOldOutputs::Find(const std::string& AFileName) {
    struct stat info {};
    if (::stat(AFileName.c_str(), &info) != 0)
        return std::nullopt;
    // Device and inode tell a file that was renamed into place from the old one even when size and
    // time agree; size and time tell one that was rewritten in place. The name takes part in the
    // comparison too, so Remove must get the same spelling that Note got.
    return TFile{AFileName,
                 static_cast<uint64_t>(info.st_dev),
                 static_cast<uint64_t>(info.st_ino),
                 static_cast<int64_t>(info.st_size),
                 static_cast<int64_t>(info.st_mtim.tv_sec),
                 static_cast<int64_t>(info.st_mtim.tv_nsec)};
}

// Call it before the run writes its outputs: a file noted after that would count as old and could
// be removed.
void TOldOutputs::Note(const std::string& AFileName) {
    if (const std::optional<TFile> file = Find(AFileName))
        FFiles.push_back(*file);
}

void TOldOutputs::Remove(const std::vector<std::string>& AFileNames) const {
    for (const std::string& name : AFileNames) {
        const std::optional<TFile> now = Find(name);
        // A name listed twice does no harm, because the second lookup finds no file once the first
        // has removed it.
        if (!now || std::find(FFiles.begin(), FFiles.end(), *now) == FFiles.end())
            continue;
        // A failure is only logged, and the remaining names still get their turn.
        if (std::remove(name.c_str()) != 0)
            ApplicationLog().LogWarning(Format("Unable to remove the old output \"%s\"", {name}),
                                        kLogLevelWarning);
    }
}

void WarnNotAnalysed(const THypnovaAnalysis& AAnalysis, const std::string& AProgram,
                     const std::string& ARecording) {
    const std::string warning = AAnalysis.ScoringDataInfo().Warning();
    if (warning.empty())
        return;
    const std::string line = Format("[%s]: %s", {ARecording, warning});
    ApplicationLog().LogWarning(line, kLogLevelWarning);
    std::fprintf(stderr, "%s: %s\n", AProgram.c_str(), line.c_str());
}

namespace {

// The rest of a recording's preparation once its annotations are the first of AFiles.
TPreparedRecording PrepareOpened(THypnovaAnalysis& AAnalysis, TEDFFilesList& AFiles,
                                 TEDFplusFile* AAnnotations, const std::string& AReportUserName,
                                 const std::vector<std::string>& ACompanions,
                                 std::vector<std::unique_ptr<TCustomBaseEDFFile>> AOpenedCompanions) {
    // Both PrepareRecording overloads end here, each with one of the two companion lists empty.
    // The pointer is not owned: the file belongs to AFiles, so the Annotations returned are good
    // only as long as AFiles keeps it.
    TEDFplusFile* annotations = AAnnotations;
    const std::string annotationFile = annotations->FileName();
    TPreparedRecording recording;
    annotations->SetYieldMS(static_cast<uint32_t>(SettingInteger(kvMaxYieldMS, "500", 500)));
    annotations->SetMaxRetryOpen(static_cast<uint16_t>(SettingInteger(kvMaxRetryOpenEDF, "5", 5)));
    recording.Annotations = annotations;
    // Companions of the caller's choosing belong to the night by their names, whatever their patient field.
    for (const std::string& companion : ACompanions)
        if (AFiles.Add(companion, false, true, false) < 0)
            throw EFOpenError(Format("[%s]: %s", {companion, TrimRight(AFiles.Error().Message())}));
    for (std::unique_ptr<TCustomBaseEDFFile>& companion : AOpenedCompanions) {
        // The name is copied before the move, which leaves the pointer empty when the error text
        // needs it.
        const std::string name = companion->FileName();
        if (AFiles.Add(std::move(companion), false, false) < 0)
            throw EFOpenError(Format("[%s]: %s", {name, TrimRight(AFiles.Error().Message())}));
    }

    // The overview companion.
    const IHPDateTime start = AFiles.FilesStart();
    // Without a start the year is 0: a folder named "0" is looked for, then the overview folder
    // itself.
    const int32_t year = start ? DecodeDateTime(start->DateTime()).Year : 0;
    std::string overviewDir;
    const std::string overview =
        FindOverviewFile(annotationFile, GetSettingsDirectory(kvDirOverview, ""), year, overviewDir);
    // Unlike the companions above, an overview that cannot be added does not end the run;
    // OverviewFile then stays empty.
    if (!overview.empty() && AFiles.Add(overview, true, true, false) >= 0)
        recording.OverviewFile = overview;
    else if (!overview.empty())
        ApplicationLog().LogWarning(
            Format("The overview file [%s] was left out: %s", {overview, AFiles.Error().Message()}),
            kLogLevelWarning);

    // The staging rule: the settings, overridden by the file.
    AAnalysis.SetSleepStagingMode(
        GetSleepStagingMode(annotations, IsSleepAnalysisModeAASM() ? ssmAASM2007 : ssmRK));
    AAnalysis.OximetryInfo().SetSignalLabel(GetOximetrySignalLabel());
    AAnalysis.OximetryInfo().SetArtifactExpression(GetOximetryArtifactExpression(kSpO2ArtifactExpression));
    AAnalysis.OximetryInfo().SetPulseRateLabel(GetOximetryPulseRateLabel());
    const auto [pulseMin, pulseMax] =
        GetPulseRateValidRange(kDefaultPulseRateValidMin, kDefaultPulseRateValidMax);
    AAnalysis.OximetryInfo().SetPulseRateValidRange(pulseMin, pulseMax);
    AAnalysis.OximetryInfo().SetBaselineWindow(
        GetRespiratoryWindow(kvRespiratoryBaselineWindow, kDefaultBaselineWindow));
    AAnalysis.OximetryInfo().SetNadirWindow(
        GetRespiratoryWindow(kvRespiratoryNadirWindow, kDefaultNadirWindow));
    AAnalysis.ApneaInfo().SetMonitoringExclusions(GetMonitoringExclusions(kMonitoringExclusionsExpression));
    AAnalysis.LMInfo().SetWithoutLeg(TakeLimbMovementsWithoutLeg() ? wlOneLeg : wlIgnore);
    if (!AAnalysis.HypopneaRulesInfo().SetScoredHypopneaRule(GetScoredHypopneaRule()))
        ApplicationLog().LogWarning(
            Format("[Respiratory] ScoredHypopneaRule=%s is not 1A, 1B, 3, 4, 3A or 4A; the "
                   "report names no scoring rule",
                   {GetScoredHypopneaRule()}),
            kLogLevelWarning);

    // The files; there must be annotations.
    AAnalysis.SetEDFFilesList(&AFiles);
    // The count is checked after the hand-over, so when ENoAnnotations is raised the analysis has
    // already been given these files.
    AAnalysis.SetEDFplusFile(annotations);
    if (annotations->TAL().Count() == 0)
        throw ENoAnnotations(
            Format("The annotations file: [%s] does not contain any annotations.", {annotationFile}));
    // Annotations the filters pass over for their letter case are named by the scoring data.
    AAnalysis.SetIgnoreLetterCase(IsIgnoreLetterCase());

    // The companions' annotations are listed too.
    std::vector<bool>& include = AAnalysis.ExcludedAnnotationsInfo().IncludeFile();
    // Starts at 1 because entry 0 belongs to the annotation file, whose flag stays as it is. The
    // vector is taken by reference, so the flags change in the analysis itself.
    for (size_t i = 1; i < include.size(); ++i)
        include[i] = true;

    SetReportUserName(AAnalysis, AReportUserName);
    AAnalysis.SetOverviewFilesDir(overviewDir);
    return recording;
}

} // namespace

TPreparedRecording PrepareRecording(THypnovaAnalysis& AAnalysis, TEDFFilesList& AFiles,
                                    const std::string& AAnnotationFile, const std::string& AReportUserName,
                                    const std::vector<std::string>& ACompanions) {
    if (AFiles.Add(AAnnotationFile, true, true, false) < 0)
        throw EFOpenError(TrimRight(AFiles.Error().Message()));
    // Takes entry 0 to be the file just added, so AFiles must come in empty.
    auto* annotations = dynamic_cast<TEDFplusFile*>(AFiles.Files(0));
    // TrimRight also drops the blank left at the end of the message when EDFPlusRefusal has
    // nothing to say.
    if (annotations == nullptr) // it reads as plain EDF: say what keeps it from being EDF+
        throw EInvalidAnnotationsFile(
            TrimRight(Format("The annotations file: [%s] is invalid. %s",
                             {AAnnotationFile, TEDF::EDFPlusRefusal(AAnnotationFile)})));
    return PrepareOpened(AAnalysis, AFiles, annotations, AReportUserName, ACompanions, {});
}

TPreparedRecording PrepareRecording(THypnovaAnalysis& AAnalysis, TEDFFilesList& AFiles,
                                    std::unique_ptr<TEDFplusFile> AAnnotations,
                                    const std::string& AReportUserName,
                                    std::vector<std::unique_ptr<TCustomBaseEDFFile>> ACompanions) {
    // Pointer and name are taken before the move: afterwards AAnnotations is empty, and both are
    // still needed, one for the preparation and one for the error text.
    TEDFplusFile* annotations = AAnnotations.get();
    const std::string name = annotations->FileName();
    if (AFiles.Add(std::move(AAnnotations), true, false) < 0)
        throw EFOpenError(Format("[%s]: %s", {name, TrimRight(AFiles.Error().Message())}));
    return PrepareOpened(AAnalysis, AFiles, annotations, AReportUserName, {}, std::move(ACompanions));
}

TPreparedRecording PrepareImportedRecording(THypnovaAnalysis& AAnalysis, TEDFFilesList& AFiles,
                                            const std::string& AAnnotationFile, const std::string& ASignals,
                                            TImportOptions AOptions, const std::string& AReportUserName,
                                            const std::string& AExportFile) {
    // Replaces whatever map the caller put into AOptions; the copy is local, so the caller's
    // options stay unchanged.
    AOptions.UserMap = GetAnnotationMap();
    // The signals are opened once: the import takes their start, length and patient, the night's files
    // take the open file.
    std::optional<TNightSignals> signals;
    if (!ASignals.empty())
        signals = OpenNightSignals(ASignals, AAnnotationFile);
    // Without signals the import gets a null pointer. It must run before the open file is moved
    // out of signals below.
    TImportedRecording imported = ImportAnnotations(AAnnotationFile, signals ? &*signals : nullptr, AOptions);
    if (!AExportFile.empty()) {
        // Both inputs are compared before anything is written, since an export under the name of
        // one of them would destroy the source.
        for (const std::string& input : {AAnnotationFile, ASignals})
            if (!input.empty() && SameFile(input, AExportFile))
                throw EFCreateError(
                    Format("The exported annotations [%s] would replace [%s]", {AExportFile, input}));
        // Written while Placed still holds the scores; the return below moves them away. An
        // exception from the preparation leaves the exported file in place.
        WriteAnnotationFile(AExportFile, imported.Header, imported.Placed);
    }
    if (!imported.UnknownText.empty())
        ApplicationLog().LogWarning(Format("[%s]: %s", {AAnnotationFile, imported.UnknownText}),
                                    kLogLevelWarning);
    std::vector<std::unique_ptr<TCustomBaseEDFFile>> companions;
    if (signals)
        companions.push_back(std::move(signals->File));
    return PrepareRecording(
        AAnalysis, AFiles,
        MakeAnnotationRecording(AAnnotationFile, imported.Header, std::move(imported.Placed)),
        AReportUserName, std::move(companions));
}

void SetReportUserName(THypnovaAnalysis& AAnalysis, const std::string& AReportUserName) {
    // An empty name is added as well, so a recording without a known scorer still gets the entry.
    AAnalysis.UserInfo().Add("Report", "Report_UserName", AReportUserName);
}

std::string ReportUserName(const std::string& AINIFileName, const std::string& AAnnotationFile,
                           const std::string& AProgram) {
    return ReportUserName(ProgramSettings(), AINIFileName, AAnnotationFile, AProgram);
}

std::string ReportUserName(THypnovaSettingsINIStorage& ASettings, const std::string& AINIFileName,
                           const std::string& AAnnotationFile, const std::string& AProgram) {
    // The file is only checked for being there; the users themselves are read from ASettings. A
    // missing file gives an empty name without a warning.
    if (!FileExists(AINIFileName))
        return {};
    TManualAnalysisUserList users;
    users.SetStorage(&ASettings);
    if (!users.Load(kStorageProgram)) {
        // The report goes on without a scorer; the user hears why the name is empty.
        const std::string line =
            Format("[%s]: %s; the scorer's name is left empty", {AAnnotationFile, users.Failure()});
        ApplicationLog().LogWarning(line, kLogLevelWarning);
        std::fprintf(stderr, "%s: %s\n", AProgram.c_str(), line.c_str());
        return {};
    }
    const std::string base = ChangeFileExt(ExtractFileName(AAnnotationFile), "");
    for (int32_t i = 0; i < users.Count(); ++i) {
        TManualAnalysisUser& user = users.GetUser(i);
        // The user's extension is compared with the end of the name without its file type: "_ab"
        // fits "night01_ab.edf". An empty one is skipped because it would end every name, and the
        // first fitting user in list order wins.
        if (!user.FileExt().empty() && EndsText(user.FileExt(), base))
            return user.FullName();
    }
    return {};
}

} // namespace hypnova
