/*
 * Ties each setting id to a section and key of an INI file through one table, and loads the
 * settings in three layers: the built-in default text, the program file and the user file. The
 * converter turns an id into a key path and a key path back into an id. The storage class takes
 * ids from its callers, has the converter make the paths and passes those to the base storage,
 * which holds the values. Construction runs the whole load, which also installs the converter that
 * every id-based call depends on. Ids that are written, or found to differ while synchronising,
 * gather in FChangedKeys.
 */
#include "settings/HypnovaSettings.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "common/Format.h"
#include "common/Paths.h"
#include "common/StrUtils.h"
#include "settings/INISupport.h"

namespace hypnova {

namespace {

// One row of the catalogue below. The row's position is the id's number, so a new id needs its row
// at the same place in both lists. A row too many does not compile, but one too few does: the
// array then ends in rows of null pointers, and GetKeyPath would build a string from null.
struct TKeyEntry {
    // The spelling of the enumerator, which takes no part in finding a key.
    const char* Name;
    // The INI section, written without brackets. Several ids may share one.
    const char* Section;
    // The key within the section, or the common beginning of a numbered family: "DefBarColor"
    // stands for DefBarColor0 to DefBarColor7 of the default text.
    const char* Key;
};

// In enumeration order.
constexpr std::array<TKeyEntry, kHypnovaKeyValueIdCount> kKeyCatalogue{{
    {"kvAdminPasswordMD5", "SystemInfo", "AdminId"},
    {"kvAnalysisAutoSaveInterval", "ManualAnalysis", "AutoSaveInterval"},
    {"kvAnnotationFontName", "Annotations", "FontName"},
    {"kvAnnotationFontSize", "Annotations", "FontSize"},
    {"kvAnnotationTransparency", "TimeWindow", "AnnotationTransparency"},
    {"kvAskSetupManualAnalysis", "Main", "AskSetupManualAnalysis"},
    {"kvAutomaticLMAnalysisThreshold", "AutomaticLMAnalysis", "Threshold"},
    {"kvAutomaticLMAnalysisLMIntervalHistogramFilename", "AutomaticLMAnalysis",
     "LMIntervalHistogramExportFilename"},
    {"kvAutomaticPositionAnalysisDevices", "AutomaticPositionAnalysis", "Devices"},
    {"kvAutomaticPulseRateAnalysisValidMin", "AutomaticPulseRateAnalysis", "PulseRateValidMin"},
    {"kvAutomaticPulseRateAnalysisValidMax", "AutomaticPulseRateAnalysis", "PulseRateValidMax"},
    {"kvAutomaticSaO2AnalysisDurationMin", "AutomaticRespiratoryAnalysis", "DesaturationDurationMin"},
    {"kvAutomaticSaO2AnalysisValidMin", "AutomaticRespiratoryAnalysis", "SaO2ValidMin"},
    {"kvAutomaticSaO2AnalysisValidMax", "AutomaticRespiratoryAnalysis", "SaO2ValidMax"},
    {"kvAutomaticSaO2AnalysisThreshold", "AutomaticRespiratoryAnalysis", "DesaturationThreshold"},
    {"kvDefaultAnnotationBarColor", "Annotations", "DefBarColor"},
    {"kvDefaultAnnotationTextColor", "Annotations", "DefTextColor"},
    {"kvDefaultCalibrations", "Calibration", "DefaultCalibrationValues"},
    {"kvDefaultMarkerSizes", "Calibration", "DefaultMarkerSizes"},
    {"kvDirAutomaticAnalysis", "Directories", "AutomaticAnalysis"},
    {"kvDirConsensusHypnogram", "Directories", "ConsensusHypnogram"},
    {"kvDirEDFExport", "Directories", "Export"},
    {"kvDirLabTemplate", "Directories", "LabTemplate"},
    {"kvDirManualAnalysis", "Directories", "ManualAnalysis"},
    {"kvDirNeuroLoopGainAnalysisResult", "Directories", "NeuroLoopGainAnalysis"},
    {"kvDirOverview", "Directories", "Overview"},
    {"kvDirReportTemplate", "Directories", "ReportTemplate"},
    {"kvDirThresholdAnalysisResult", "Directories", "ThresholdResults"},
    {"kvDirTonicEMGAnalysisResult", "Directories", "TonicEMGAnalysis"},
    {"kvDirUserLayout", "Directories", "Layout"},
    {"kvDirUserTemplate", "Directories", "UserTemplate"},
    {"kvDirVideoFiles", "Directories", "VideoFiles"},
    {"kvDirVideoInfoFiles", "Directories", "VideoInfoFiles"},
    {"kvDlgAddUserAnnotation", "DlgAddUserAnnotation", "WindowState"},
    {"kvDlgMainForm", "DlgMainForm", "WindowState"},
    {"kvDlgShowSelectionPercentage", "DlgShowSelectionPercentage", "WindowState"},
    {"kvDlgSleepStaging", "DlgSleepStaging", "WindowState"},
    {"kvDontShowAgainAppliedDCunAttenuator", "DontShowAgain", "AppliedDCunAttenuator"},
    {"kvHistoryNrApplyTemplate", "SystemInfo", "HistoryNrApplyTemplate"},
    {"kvHistoryNrOpenFile", "SystemInfo", "HistoryNrOpenFile"},
    {"kvHistoryNrOpenTemplate", "SystemInfo", "HistoryNrOpenTemplate"},
    {"kvHypnogramJumpOnUnscored", "TimeWindow", "HypnogramJumpOnUnscored"},
    {"kvHypnogramJumpOnMovementTime", "TimeWindow", "HypnogramJumpOnMovementTime"},
    {"kvFileVersion", "Main", "FileVersion"},
    {"kvFreshInstall", "Main", "FreshInstall"},
    {"kvLastBrowsePathOpenFile", "LastBrowsePath", "OpenFile"},
    {"kvLastBrowsePathOpenTemplate", "LastBrowsePath", "OpenTemplate"},
    {"kvManualAnalysisUsers", "ManualAnalysisUsers", "User"},
    {"kvMaxNrUserLayoutFilesToKeep", "SystemInfo", "MaxNrUserLayoutFilesToKeep"},
    {"kvMRUAutomaticLMAnalysisSignalEMGLAT", "MRUAutomaticLMAnalysis", "SignalEMGLAT"},
    {"kvMRUAutomaticLMAnalysisSignalEMGRAT", "MRUAutomaticLMAnalysis", "SignalEMGRAT"},
    {"kvMRUAutomaticECGAnalysisSignal", "MRUAutomaticECGAnalysis", "Signal"},
    {"kvMRUAutomaticPositionAnalysisSignal", "MRUAutomaticPositionAnalysis", "Signal"},
    {"kvMRUAutomaticPulseRateAnalysisSignal", "MRUAutomaticPulseRateAnalysis", "Signal"},
    {"kvMRUAutomaticRespiratoryAnalysisSignalRespFlow", "MRUAutomaticRespiratoryAnalysis", "SignalRespFlow"},
    {"kvMRUAutomaticRespiratoryAnalysisSignalChestEffort", "MRUAutomaticRespiratoryAnalysis",
     "SignalChestEffort"},
    {"kvMRUAutomaticRespiratoryAnalysisSignalAbdomenEffort", "MRUAutomaticRespiratoryAnalysis",
     "SignalAbdomenEffort"},
    {"kvMRUAutomaticRespiratoryAnalysisSignalOxygenSaturation", "MRUAutomaticRespiratoryAnalysis",
     "SignalOxygenSaturation"},
    {"kvMRUAutomaticSnoreAnalysisSignalSound", "MRUAutomaticSnoreAnalysis", "SignalSound"},
    {"kvAutomaticSnoreAnalysisPeakDetectionThreshold", "AutomaticSnoreAnalysis", "PeakDetectionThreshold"},
    {"kvAutomaticSnoreAnalysisNormalBreathingRateMin", "AutomaticSnoreAnalysis", "NormalBreathingRateMin"},
    {"kvAutomaticSnoreAnalysisNormalBreathingRateMax", "AutomaticSnoreAnalysis", "NormalBreathingRateMax"},
    {"kvAutomaticSnoreAnalysisContinuousSnorePeriodDurationMin", "AutomaticSnoreAnalysis",
     "ContinuousSnorePeriodDurationMin"},
    {"kvAutomaticSnoreAnalysisClusteredSnorePeriodDurationMin", "AutomaticSnoreAnalysis",
     "ClusteredSnorePeriodDurationMin"},
    {"kvMRUAutomaticTonicEMGAnalysisSignal", "MRUAutomaticTonicEMGAnalysis", "SignalTonicEMG"},
    {"kvMRUApplyTemplate", "MRUApplyTemplate", "Filename"},
    {"kvMRUOpenFile", "MRUOpenFile", "Filename"},
    {"kvMRUOpenTemplate", "MRUOpenTemplate", "Filename"},
    {"kvMRUDlgThresholdAnalysis", "MRUDlgThresholdAnalysis", "Filename"},
    {"kvSequentialFileSearchEnabled", "Files", "SequentialFileSearchEnabled"},
    {"kvSequentialFileSearchMinCharacters", "Files", "SequentialFileSearchMinCharacters"},
    {"kvSequentialFileSearchMaxSeparation", "Files", "SequentialFileSearchMaxSeparation"},
    {"kvSequentialFileSearchSubdirectories", "Files", "SequentialFileSearchSubdirectories"},
    {"kvShowHintAnnotation", "TimeWindow", "ShowHintAnnotation"},
    {"kvShowHintSignal", "TimeWindow", "ShowHintSignal"},
    {"kvSignalPaneShowRange", "TimeWindow", "ShowRangeInSignalPane"},
    {"kvSleepAnalysisAutopage", "SleepAnalysis", "Autopage"},
    {"kvSleepAnalysisDefaultReportTemplate", "SleepAnalysis", "DefaultReportTemplate"},
    {"kvSleepAnalysisEpochDuration", "SleepAnalysis", "EpochDuration"},
    {"kvSleepAnalysisMode", "SleepAnalysis", "Mode"},
    {"kvSleepAnalysisTimeWindowSidePanelWidthLeft", "SleepAnalysis", "SidePanelWidthLeft"},
    {"kvSleepAnalysisTimeWindowSidePanelWidthRight", "SleepAnalysis", "SidePanelWidthRight"},
    {"kvTimeWindowMouseMoveDrawOptions", "TimeWindow", "MouseMoveDrawOptions"},
    {"kvTimeWindowSidePanelWidthLeft", "TimeWindow", "SidePanelWidthLeft"},
    {"kvTimeWindowSidePanelWidthRight", "TimeWindow", "SidePanelWidthRight"},
    {"kvTimeWindowTimetickFormat", "TimeWindow", "TimeTickFormat"},
    {"kvUserIniFilename", "Main", "UserINIFileName"},
    {"kvVideoFileSearchEnabled", "Files", "VideoFileSearchEnabled"},
    {"kvVideoFileSearchMinCharacters", "Files", "VideoFileSearchMinCharacters"},
    {"kvAnalysisInactivityTimeout", "ManualAnalysis", "InactivityInterval"},
    {"kvAnalysisScoringLogFolder", "ManualAnalysis", "ScoringLogFolder"},
    {"kvMaxRetryOpenEDF", "ManualAnalysis", "MaxRetryOpenEDF"},
    {"kvMaxYieldMS", "ManualAnalysis", "MaxYieldMS"},
    // Ours: annotation filters that ignore letter case, for devices that write "Central Apnea".
    {"kvIgnoreLetterCase", "Annotations", "IgnoreLetterCase"},
    // Ours: the saturation signal's label when it is not found by its type, and the annotations that
    // mark its artifacts.
    {"kvOximetrySignalLabel", "Oximetry", "SignalLabel"},
    {"kvOximetryArtifactExpression", "Oximetry", "ArtifactExpression"},
    {"kvOximetryPulseRateSignalLabel", "Oximetry", "PulseRateSignalLabel"},
    // Ours: the windows in which an event's desaturation is measured, and the hypopnea rule the scorers
    // applied.
    {"kvRespiratoryBaselineWindow", "Respiratory", "BaselineWindow"},
    {"kvRespiratoryNadirWindow", "Respiratory", "NadirWindow"},
    {"kvRespiratoryScoredHypopneaRule", "Respiratory", "ScoredHypopneaRule"},
    // Ours: the annotations whose spans a home test leaves out of its monitoring time.
    {"kvHomeTestMonitoringExclusions", "HomeTest", "MonitoringExclusions"},
    // Ours: how limb movements that name no leg are taken (OneLeg or Ignore).
    {"kvLimbMovementsWithoutLeg", "LimbMovements", "WithoutLeg"},
}};

// The default settings text. Two lines of "ManualAnalysis" are read by no key id but belong to the text.
const TStringList kDefaultSettingsText{
    "[Main]",
    "UserINIFileName=%APPDATA%\\Hypnova\\hypnova_user.ini",
    "",
    "[SystemInfo]",
    "AdminId=",
    "HistoryNrApplyTemplate=10",
    "HistoryNrOpenFile=10",
    "HistoryNrOpenTemplate=10",
    "MaxNrUserLayoutFilesToKeep=-1",
    "",
    "[Directories]",
    "AutomaticAnalysis=%COMMON_APPDATA%\\Hypnova\\AutomaticAnalysis",
    "ConsensusHypnogram=%APPDATA%\\Hypnova\\Consensus",
    "Export=%APPDATA%\\Hypnova\\Export",
    "LabTemplate=%COMMON_APPDATA%\\Hypnova\\LabTemplates",
    "ManualAnalysis=%COMMON_APPDATA%\\Hypnova\\ManualAnalysis",
    "NeuroLoopGainAnalysis=%APPDATA%\\Hypnova\\NeuroLoopGainAnalysis",
    "Overview=%COMMON_APPDATA%\\Hypnova\\Overview",
    "ReportTemplate=%COMMON_APPDATA%\\Hypnova\\ReportTemplates",
    "ThresholdResults=%APPDATA%\\Hypnova\\ThresholdAnalysis",
    "TonicEMGAnalysis=%APPDATA%\\Hypnova\\TonicEMGAnalysis",
    "Layout=%APPDATA%\\Hypnova\\Layout",
    "UserTemplate=%APPDATA%\\Hypnova\\Templates",
    "VideoFiles=%COMMON_APPDATA%\\Hypnova\\Video",
    "VideoInfoFiles=%COMMON_APPDATA%\\Hypnova\\VideoInfoFiles",
    "",
    "[Files]",
    "SequentialFileSearchEnabled=True",
    "SequentialFileSearchMinCharacters=10",
    "SequentialFileSearchMaxSeparation=600",
    "SequentialFileSearchSubdirectories=False",
    "VideoFileSearchEnabled=True",
    "VideoFileSearchMinCharacters=10",
    "",
    "[TimeWindow]",
    "AnnotationTransparency=0",
    "ShowHintAnnotation=True",
    "ShowHintSignal=True",
    "ShowRangeInSignalPane=0",
    "MouseMoveDrawOptions=3",
    "SidePanelWidthLeft=0",
    "SidePanelWidthRight=0",
    "TimeTickFormat=H",
    "",
    "[Annotations]",
    "FontName=Tahoma",
    "FontSize=8",
    "DefBarColor0=clRed",
    "DefBarColor1=clLime",
    "DefBarColor2=clYellow",
    "DefBarColor3=clBlue",
    "DefBarColor4=clFuchsia",
    "DefBarColor5=clTeal",
    "DefBarColor6=clPurple",
    "DefBarColor7=clOlive",
    "DefTextColor0=clBlack",
    "DefTextColor1=clBlack",
    "DefTextColor2=clBlack",
    "DefTextColor3=clWhite",
    "DefTextColor4=clBlack",
    "DefTextColor5=clWhite",
    "DefTextColor6=clWhite",
    "DefTextColor7=clWhite",
    "",
    "[Calibration]",
    "DefaultCalibrationValues=\"EEG\", 50, -50, \"uV\";\"EMG\", -100, 100, \"uV\";\"EOG\", -125, 125, \"uV\";"
    "\"ECG\", -100, 100, \"uV\";\"Pulse\", 50, 200, \"BPM\";\"SaO2\", 75, 100, \"%\";\"Hypnogram\", -0.9, "
    "6.9, \"\"",
    "DefaultMarkerSizes=\"\"EEG\", \"((?i)^EEG)\", 75, \"uV\", 1\";\"\"EMG\", \"((?i)^EMG)\", 7, \"uV\", "
    "0.5\";"
    "\"\"Respiration\", \"((?i)^Resp)\", 25%, \"\", 10\"",
    "",
    "[ManualAnalysis]",
    "AutoSaveInterval=5",
    "ScoringLogFolder=%COMMON_APPDATA%\\Hypnova\\ManualAnalysisLog",
    "MaxRetryOpenEDF=5",
    "MaxYieldMS=500",
    "InactivityTimeout=0",
    "DefaultReportTemplate=%COMMON_APPDATA%\\Hypnova\\ReportTemplates\\Hypnova default.fr3",
    "",
    "[SleepAnalysis]",
    "AutoPage=True",
    "EpochDuration=30",
    "Mode=AASM2007",
    "SidePanelWidthLeft=5",
    "SidePanelWidthRight=5",
    "",
    "[AutomaticPositionAnalysis]",
    "Devices=",
    "",
    "[AutomaticRespiratoryAnalysis]",
    "DesaturationDurationMin=1",
    "SaO2ValidMin=50",
    "SaO2ValidMax=100",
    "DesaturationThreshold=4",
    "",
    "[AutomaticSnoreAnalysis]",
    "PeakDetectionThreshold=20",
    "NormalBreathingRateMin=10",
    "NormalBreathingRateMax=25",
    "ContinuousSnorePeriodDurationMin=20",
    "ClusteredSnorePeriodDurationMin=300",
    "",
    "[AutomaticLMAnalysis]",
    "Threshold=8",
    "LMIntervalHistogramExportFilename=",
    "",
    "[AutomaticPulseRateAnalysis]",
    "PulseRateValidMin=40",
    "PulseRateValidMax=150",
    "",
    "[LastBrowsePath]",
    "OpenTemplate=%COMMON_APPDATA%\\Hypnova\\Templates",
};

// The folder made with its parents; false with the system's reason when it is not there after.
bool MakeFolder(const std::string& AFolder, std::string& AReason) {
    // With an error code passed in, a failure of the file system is reported here instead of being
    // thrown, so the caller can decide whether a missing folder matters.
    std::error_code error;
    std::filesystem::create_directories(AFolder, error);
    // The outcome is judged by whether the folder exists, not by the result of create_directories,
    // which is also false when the folder was there already and nothing had to be made.
    if (DirectoryExists(AFolder))
        return true;
    // If no error was reported and the folder is still absent, error.message() would describe a
    // success, so a fixed text takes its place.
    AReason = error ? error.message() : std::string("not a folder");
    return false;
}

// Every lookup by id goes through here, so the range check stands in one place.
const TKeyEntry& EntryOf(THypnovaKeyValueId AId) {
    // As an unsigned index, a negative id becomes a huge number, and the single upper bound below
    // covers both ends of the range.
    const auto index = static_cast<size_t>(AId);
    HP_ASSERT(index < kKeyCatalogue.size(), kAssertIndexOutOfRange);
    return kKeyCatalogue[index];
}

} // namespace

// The pointer leads to a string literal of the catalogue: it stays valid for the whole run and
// must not be freed.
const char* KeyValueIdName(THypnovaKeyValueId AId) {
    return EntryOf(AId).Name;
}

// The list is a global filled at program start. Code that initialises globals in other source
// files should not call this, because the order between source files is not fixed and the list
// could still be unbuilt.
const TStringList& DefaultSettingsText() {
    return kDefaultSettingsText;
}

// --- THypnovaSettingsKeyIdConverter ----------------------------------------------------------------------

uint16_t THypnovaSettingsKeyIdConverter::GetId(const std::string& AKeyPath) const {
    // The narrowing loses nothing, as an id is a row number of the catalogue and that is far
    // shorter than 65536 rows. An unknown path raises ESettingsKeyConverter from GetHypnovaId; no
    // number is set aside to mean "not found".
    return static_cast<uint16_t>(GetHypnovaId(AKeyPath));
}

// The untyped form for callers that know ids as plain numbers. A number beyond the catalogue is
// caught by the check in EntryOf, not by the cast.
std::string THypnovaSettingsKeyIdConverter::GetKeyPath(uint16_t AKeyId) const {
    return GetKeyPath(static_cast<THypnovaKeyValueId>(AKeyId));
}

std::string THypnovaSettingsKeyIdConverter::GetKeyPath(THypnovaKeyValueId AKey) const {
    const TKeyEntry& entry = EntryOf(AKey);
    // The section is made a std::string first because two char pointers cannot be joined with +.
    // kvLastBrowsePathOpenTemplate gives "LastBrowsePath", the separator and "OpenTemplate".
    return std::string(entry.Section) + KeyPathSeparator + entry.Key;
}

// Compares by beginning, not for equality, so that numbered keys find their family. The path of
// DefBarColor3 in "Annotations" is in no row, but it begins with the path of DefBarColor and
// therefore yields kvDefaultAnnotationBarColor; the number itself is lost.
THypnovaKeyValueId THypnovaSettingsKeyIdConverter::GetHypnovaId(const std::string& AKey) const {
    // The first matching row wins. A new row whose path begins with the whole path of an earlier
    // row would never be reached, so such a pair needs the longer path first, or another name.
    for (size_t i = 0; i < kKeyCatalogue.size(); ++i)
        if (StartsText(GetKeyPath(static_cast<THypnovaKeyValueId>(i)), AKey))
            return static_cast<THypnovaKeyValueId>(i);
    throw ESettingsKeyConverter("Key not found");
}

// --- THypnovaSettingsINIStorage --------------------------------------------------------------------------

THypnovaSettingsINIStorage::THypnovaSettingsINIStorage(const std::string& AFilename,
                                                       TUserSettingsFolder AUserFolder)
    : THypnovaSettingsINIStorage(AFilename, nullptr, AUserFolder) {}

// The other constructor delegates here with no handler. If Load raises, the exception leaves the
// constructor and the caller gets no storage object at all. Virtual functions reached from Load
// during construction run in this class's version, not in that of a derived class.
THypnovaSettingsINIStorage::THypnovaSettingsINIStorage(const std::string& AFilename,
                                                       TLoadSettingsEvent AOnBeforeLoad,
                                                       TUserSettingsFolder AUserFolder)
    : FUserFolder(AUserFolder) {
    // Has to come before Load: a handler set afterwards would miss the loads made during
    // construction.
    SetOnBeforeLoad(std::move(AOnBeforeLoad));
    Load(AFilename);
}

// The order of the steps matters, since each one needs what the earlier ones have put in place. A
// failure raises ESettingsStorage, apart from the two cases below that go on without a user file.
void THypnovaSettingsINIStorage::Load(const std::string& AFilename) {
    // Comes first because the read of kvUserIniFilename further down needs the converter; without
    // one GetKeyPath answers an empty path.
    SetKeyIdConverter(std::make_unique<THypnovaSettingsKeyIdConverter>());
    // The defaults include UserINIFileName, so the name of the user file can be found even when
    // the program file does not give it.
    if (!LoadFromStrings(kDefaultSettingsText, kStorageDefault))
        throw ESettingsStorage("Unable to load the default settings.");
    if (!LoadFromFile(AFilename, kStorageProgram, false))
        throw ESettingsStorage("Unable to load the program settings file.");
    // Without a program file no user file is looked for either: the user layer is loaded with an
    // empty name, its result is not checked, and the folder named in the defaults is not created.
    if (AFilename.empty()) {
        LoadFromFile("", kStorageUser, false);
        return;
    }
    std::string userFile;
    // Possible only now, with the default and program layers loaded. The user layer cannot supply
    // its own file name, as it is loaded last.
    if (!Read(kvUserIniFilename, userFile, kStorageAll))
        throw ESettingsStorage("Unable to read the user settings filename.");
    // Macros are expanded before the folder is taken from the name. Otherwise the default
    // "%APPDATA%\\Hypnova\\hypnova_user.ini" would lead to a folder literally called "%APPDATA%".
    userFile = ExpandFolderMacros(userFile);
    // An empty name means there is no folder to make; the load at the end then runs with that
    // empty name.
    if (!userFile.empty()) {
        const std::string folder = ExtractFileDir(userFile);
        std::string reason;
        if (!MakeFolder(folder, reason)) {
            // FUserFolder decides what a folder that cannot be made means. With Required the load
            // ends here, and the message carries the folder in brackets followed by the system's
            // reason.
            if (FUserFolder == TUserSettingsFolder::Required)
                throw ESettingsStorage(
                    Format("Unable to create the user settings directory. [%s]: %s", {folder, reason}));
            // Otherwise the folder and the reason are kept, so that the failure can still be told
            // after construction has succeeded.
            FMissingUserFolder = folder;
            FMissingUserFolderReason = reason;
            // Drops the path whose folder does not exist, so the load below runs as it does for an
            // empty name and the settings rest on the defaults and the program file.
            userFile.clear();
        }
    }
    // Stands outside the branch above on purpose of the flow: the user layer is loaded whether the
    // name is usable, was empty from the start or has just been cleared.
    if (!LoadFromFile(userFile, kStorageUser, false))
        throw ESettingsStorage("Unable to load the user settings file.");
}

THypnovaSettingsKeyIdConverter* THypnovaSettingsINIStorage::HypnovaKeyIdConverter() const {
    // The cast is not checked at run time. It holds because Load installs exactly this type;
    // putting a converter of another class in its place would make the calls through this pointer
    // undefined. A null converter stays null, which GetKeyPath, GetKey and GetPath test for.
    return static_cast<THypnovaSettingsKeyIdConverter*>(KeyIdConverter());
}

bool THypnovaSettingsINIStorage::Read(THypnovaKeyValueId AKey, std::string& AValue, uint8_t AStorageId) {
    // The base class is named because lookup would otherwise begin in this class, where Read takes
    // an id instead of a path. AStorageId tells which layers are asked.
    return TCustomSettingsStorage::Read(GetKeyPath(AKey), AValue, AStorageId);
}

// ADefault is used when Read reports failure, not when the value is empty: an empty text that was
// read successfully is returned as it is.
std::string THypnovaSettingsINIStorage::ReadString(THypnovaKeyValueId AKey, uint8_t AStorageId,
                                                   const std::string& ADefault) {
    std::string value;
    return Read(AKey, value, AStorageId) ? value : ADefault;
}

// The id is marked as changed on every write, even if the new value equals the old one.
void THypnovaSettingsINIStorage::WriteString(THypnovaKeyValueId AKey, const std::string& AValue,
                                             uint8_t AStorageId) {
    Write(GetKeyPath(AKey), AValue, AStorageId);
    // Follows the write, so a write that raises leaves the key unmarked.
    FChangedKeys.Include(AKey);
}

bool THypnovaSettingsINIStorage::EraseKey(THypnovaKeyValueId AKey, uint8_t AStorageId) {
    // The path is that of the catalogue row, so for a numbered family it is the bare beginning,
    // without a number.
    return TCustomSettingsStorage::EraseKey(GetKeyPath(AKey), AStorageId);
}

std::string THypnovaSettingsINIStorage::GetKeyPath(THypnovaKeyValueId AKey) const {
    const auto* converter = HypnovaKeyIdConverter();
    // An empty path is the answer as long as no converter is installed, which spares the callers a
    // null check of their own.
    return converter ? converter->GetKeyPath(AKey) : std::string();
}

// The key without its section: "OpenTemplate" for kvLastBrowsePathOpenTemplate. For a numbered
// family it is the common part, such as "DefBarColor", and the number has to be added to name a
// single entry.
std::string THypnovaSettingsINIStorage::GetKey(THypnovaKeyValueId AKey) const {
    std::string path, key;
    // Returns early so that SplitKeyPath is not given the empty path that GetKeyPath answers
    // without a converter.
    if (!HypnovaKeyIdConverter())
        return {};
    // The split fills both parts, but the section is dropped here; GetPath does the reverse.
    TCustomKeyIdConverter::SplitKeyPath(GetKeyPath(AKey), path, key, true);
    return key;
}

// The section without its key: "LastBrowsePath" for kvLastBrowsePathOpenTemplate.
// ARemoveTrailingSeparator says whether the separator after it is taken off; left on, a key can be
// appended directly.
std::string THypnovaSettingsINIStorage::GetPath(THypnovaKeyValueId AKey,
                                                bool ARemoveTrailingSeparator) const {
    std::string path, key;
    if (!HypnovaKeyIdConverter())
        return {};
    TCustomKeyIdConverter::SplitKeyPath(GetKeyPath(AKey), path, key, ARemoveTrailingSeparator);
    return path;
}

// Extends the base synchronisation by recording which ids it touched. It needs the converter
// installed by Load, as the pointer is used without a null check.
void THypnovaSettingsINIStorage::DoSynchroniseWith(TCustomSettingsStorage& ASource,
                                                   TStringList* ADifferences) {
    // A list of its own serves two ends: the changes are recorded even if the caller passes no
    // list, and entries already in the caller's list are not taken for differences of this run.
    TStringList differences;
    TCustomSettingsINIStorage::DoSynchroniseWith(ASource, &differences);
    // Several paths may lead to one id: DefBarColor0 and DefBarColor3 both include
    // kvDefaultAnnotationBarColor, so FChangedKeys can tell that the family changed, but not which
    // number.
    for (const std::string& keyPath : differences)
        FChangedKeys.Include(HypnovaKeyIdConverter()->GetHypnovaId(keyPath));
    // The differences are appended, and what the caller's list held before stays in front of them.
    // They keep their full paths, numbers included.
    if (ADifferences)
        ADifferences->insert(ADifferences->end(), differences.begin(), differences.end());
}

} // namespace hypnova
