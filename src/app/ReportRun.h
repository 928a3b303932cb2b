// Pieces of the report run that need no window: where the overview companion of a recording is looked for,
// how a recording is opened and prepared, and the word on what its analysis left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/sleep/HypnovaAnalysis.h"
#include "annotations/EDFplusAnnotations.h"
#include "annotations/import/AnnotationImport.h"
#include "edf/EDF.h"
#include "settings/HypnovaSettings.h"

namespace hypnova {

// The overview folder of the recording year, else the overview folder itself (AOverviewDir may be empty: then
// a folder named after the year in the current folder). AChosenDir receives the folder searched ("" when
// AOverviewDir is empty and there is no year folder). The companion is <base>_overview<ext>, the base name
// shortened one character at a time down to five characters; "" when none exists.
std::string FindOverviewFile(const std::string& AAnnotationFile, const std::string& AOverviewDir,
                             int32_t AYear, std::string& AChosenDir);

// The output files as they were when a run began. An old file of a failed output would pass for a fresh
// one, so it goes; but a file that is no longer the one noted was written meanwhile by another run, whole
// (outputs are replaced by renaming), and stays; so does one that did not exist when the run began.
class TOldOutputs {
public:
    // Notes the file when it exists.
    void Note(const std::string& AFileName);
    // Removes those of the files that are still the ones noted; a file that cannot be removed is logged.
    void Remove(const std::vector<std::string>& AFileNames) const;

private:
    struct TFile {
        std::string Name;
        uint64_t Device, Inode;
        int64_t Size, ModifiedSeconds, ModifiedNanoseconds;
        bool operator==(const TFile&) const = default;
    };
    static std::optional<TFile> Find(const std::string& AFileName);

    std::vector<TFile> FFiles;
};

// Names what the last analysis left out where a reader would not expect it (the scoring data's warning),
// once, in the log and on standard error after AProgram's name and the recording; nothing when nothing was.
void WarnNotAnalysed(const THypnovaAnalysis& AAnalysis, const std::string& AProgram,
                     const std::string& ARecording);

// The recording as PrepareRecording opened it.
struct TPreparedRecording {
    TEDFplusFile* Annotations = nullptr;
    std::string OverviewFile; // "" without a companion
};

// Opens a recording as every run does and prepares its analyses with the program settings: the annotation
// file first in AFiles (retries from the settings), its overview companion from the year folder (one that
// cannot be opened is left out with a warning in the log), the staging rule (the file's own, else the
// settings'), letter case, the oximetry and limb-movement settings, the report user, the companions'
// annotations listed. Raises EFOpenError (the file cannot be opened), EInvalidAnnotationsFile (not EDF+) or
// ENoAnnotations.
// ACompanions are opened right after the annotation file, without the check of their patient field (the
// signals of a night whose annotations came from elsewhere); one that cannot be opened raises EFOpenError.
TPreparedRecording PrepareRecording(THypnovaAnalysis& AAnalysis, TEDFFilesList& AFiles,
                                    const std::string& AAnnotationFile, const std::string& AReportUserName,
                                    const std::vector<std::string>& ACompanions = {});
// The same for annotations already made into an annotation list (an imported file, MakeAnnotationRecording),
// which AFiles takes over, as it takes over the companions, already open.
TPreparedRecording PrepareRecording(THypnovaAnalysis& AAnalysis, TEDFFilesList& AFiles,
                                    std::unique_ptr<TEDFplusFile> AAnnotations,
                                    const std::string& AReportUserName,
                                    std::vector<std::unique_ptr<TCustomBaseEDFFile>> ACompanions = {});

// A foreign annotation file (another program's, ImportAnnotations) as the night's annotations, with the
// EDF of its signals as their companion when ASignals names one; AOptions' format and stage column, the
// user's label map from the settings. AExportFile, when given, receives the scores as an EDF+ annotation
// file (refused with EFCreateError when it is one of the night's own files).
// The labels no map knows are named in the log (the scoring data names them as not analysed). Raises
// EAnnotationImport (the file, naming its line), EFOpenError (the signals) and what PrepareRecording raises.
TPreparedRecording PrepareImportedRecording(THypnovaAnalysis& AAnalysis, TEDFFilesList& AFiles,
                                            const std::string& AAnnotationFile, const std::string& ASignals,
                                            TImportOptions AOptions, const std::string& AReportUserName,
                                            const std::string& AExportFile = "");

// The scorer of a recording from the manual-analysis users of the settings file AINIFileName (the user whose
// file extension ends the recording's base name); "" when none. Users that cannot be read give "" as well,
// with a warning that names the recording, the file and why, in the log and on standard error after
// AProgram's name.
std::string ReportUserName(const std::string& AINIFileName, const std::string& AAnnotationFile,
                           const std::string& AProgram);
// The same from the users of ASettings, which hold AINIFileName (the one above takes the program settings).
std::string ReportUserName(THypnovaSettingsINIStorage& ASettings, const std::string& AINIFileName,
                           const std::string& AAnnotationFile, const std::string& AProgram);
// The report's user answer, as PrepareRecording gives it to every recording.
void SetReportUserName(THypnovaAnalysis& AAnalysis, const std::string& AReportUserName);

} // namespace hypnova
