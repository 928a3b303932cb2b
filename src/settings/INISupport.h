// The global program settings: locating and loading them at start, replacing them on the file the
// command line names, the directories they name, and the folder macros of file and folder settings.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "settings/HypnovaSettings.h"

namespace hypnova {

// Program settings whose user settings file is upgraded just before it is read.
class TUpgradingHypnovaSettingsINIStorage : public THypnovaSettingsINIStorage {
public:
    explicit TUpgradingHypnovaSettingsINIStorage(
        const std::string& AFilename, TUserSettingsFolder AUserFolder = TUserSettingsFolder::Required);

    // The OnBeforeLoad handler: upgrades the user settings file (storage 4), keeping the old one as ".bak".
    static void UpgradeUserSettingsFile(TCustomSettingsStorage& ASender, uint8_t AStorageId,
                                        const std::string& AFilename);

    // Why the user settings file could not be written when the settings opened (its version is marked
    // then), naming the file; "" when it was, or when the user settings are held in memory only.
    const std::string& UserFileFailure() const { return FUserFileFailure; }

private:
    std::string FUserFileFailure;
};

// The global settings object; raises "Not initialized" when there is none.
TUpgradingHypnovaSettingsINIStorage& ProgramSettings();
bool ProgramSettingsAssigned();
// Replaces the global settings by new ones on AFilename, autosaving. Errors pass to the caller.
void OpenProgramSettings(const std::string& AFilename,
                         TUserSettingsFolder AUserFolder = TUserSettingsFolder::Required);
// Frees the global settings.
void FreeProgramSettings();

// The program settings file to use at start: "hypnova.ini" in the current folder, else the configured
// file, else "hypnova.ini" in the program folder, else the configured file.
std::string LocateProgramSettingsFile();
// Locates and opens the program settings. On failure answers false with the text of the error box.
bool LoadProgramSettings(std::string& AErrorText);
inline constexpr const char* kLoadSettingsErrorCaption = "Error loading settings";

// The configured program settings file, macros not expanded.
std::string GetConfigurationFilename();
// The directory a key names, macros expanded and the directory created; "" for an empty setting.
// Raises EProgram when the directory cannot be created, unless the settings' user folder is optional: then
// the directory is answered all the same, for a look into it that finds nothing.
std::string GetSettingsDirectory(THypnovaKeyValueId AKey, const std::string& ADefault);
// False only for the staging mode "R&K" (any letter case).
bool IsSleepAnalysisModeAASM();
// [Annotations] IgnoreLetterCase: the annotation filters ignore letter case. Off when absent or not a
// boolean.
bool IsIgnoreLetterCase();
// [Oximetry] SignalLabel: the saturation signal's label; empty: found by its type.
std::string GetOximetrySignalLabel();
// [Oximetry] PulseRateSignalLabel: the oximeter's pulse-rate signal's label; empty: found by its type.
std::string GetOximetryPulseRateLabel();
// [AutomaticPulseRateAnalysis] PulseRateValidMin / PulseRateValidMax: the usable pulse rates, whole bpm with
// 0 <= min < max <= 300; the defaults, with a warning in the log, for anything else.
std::pair<int32_t, int32_t> GetPulseRateValidRange(int32_t ADefaultMin, int32_t ADefaultMax);
// [Oximetry] ArtifactExpression: the annotations that mark saturation artifacts; ADefault when absent.
std::string GetOximetryArtifactExpression(const std::string& ADefault);
// [Respiratory] BaselineWindow / NadirWindow (AKey): seconds from 0 to 600; ADefault, with a warning in the
// log, for anything else.
long double GetRespiratoryWindow(THypnovaKeyValueId AKey, long double ADefault);
// [Respiratory] ScoredHypopneaRule, trimmed; empty when absent.
std::string GetScoredHypopneaRule();
// [HomeTest] MonitoringExclusions: the annotations whose spans are not monitoring time; ADefault when
// absent (an empty value excludes nothing).
std::string GetMonitoringExclusions(const std::string& ADefault);
// [LimbMovements] WithoutLeg: OneLeg (the default) takes limb movements that name no leg as movements of one
// leg, Ignore leaves them out; another value is warned of in the log and taken as OneLeg.
bool TakeLimbMovementsWithoutLeg();
// The user's label map for imported annotation files: the lines of the file that [AnnotationMap] MapFile=
// names ("label=text", '#' starts a comment), then the other keys of [AnnotationMap] ("Micro-éveil=EEG
// arousal"), later entries over earlier ones. Raises EFOpenError when the named file cannot be read and
// EConvertError naming its line when a line has no "=".
std::vector<std::pair<std::string, std::string>> GetAnnotationMap();
// The folder of the executable with a trailing delimiter.
std::string GetProgramDirectory();

// Special folders, then environment variables, then a full path; "\" and "/" both separate folders.
std::string ExpandFolderMacros(const std::string& AText);
// Copies a file in blocks and gives the copy the source's file date.
void CopyFileKeepDate(const std::string& ASource, const std::string& ADestination);

} // namespace hypnova
