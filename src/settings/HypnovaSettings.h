// The program's settings: the catalogue of key ids with their sections, keys and built-in defaults, and
// the layered settings object over the default text, the program settings file and the user settings file.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

#include "settings/SettingsStorage.h"

namespace hypnova {

enum class THypnovaKeyValueId : uint16_t {
    kvAdminPasswordMD5,
    kvAnalysisAutoSaveInterval,
    kvAnnotationFontName,
    kvAnnotationFontSize,
    kvAnnotationTransparency,
    kvAskSetupManualAnalysis,
    kvAutomaticLMAnalysisThreshold,
    kvAutomaticLMAnalysisLMIntervalHistogramFilename,
    kvAutomaticPositionAnalysisDevices,
    kvAutomaticPulseRateAnalysisValidMin,
    kvAutomaticPulseRateAnalysisValidMax,
    kvAutomaticSaO2AnalysisDurationMin,
    kvAutomaticSaO2AnalysisValidMin,
    kvAutomaticSaO2AnalysisValidMax,
    kvAutomaticSaO2AnalysisThreshold,
    kvDefaultAnnotationBarColor,
    kvDefaultAnnotationTextColor,
    kvDefaultCalibrations,
    kvDefaultMarkerSizes,
    kvDirAutomaticAnalysis,
    kvDirConsensusHypnogram,
    kvDirEDFExport,
    kvDirLabTemplate,
    kvDirManualAnalysis,
    kvDirNeuroLoopGainAnalysisResult,
    kvDirOverview,
    kvDirReportTemplate,
    kvDirThresholdAnalysisResult,
    kvDirTonicEMGAnalysisResult,
    kvDirUserLayout,
    kvDirUserTemplate,
    kvDirVideoFiles,
    kvDirVideoInfoFiles,
    kvDlgAddUserAnnotation,
    kvDlgMainForm,
    kvDlgShowSelectionPercentage,
    kvDlgSleepStaging,
    kvDontShowAgainAppliedDCunAttenuator,
    kvHistoryNrApplyTemplate,
    kvHistoryNrOpenFile,
    kvHistoryNrOpenTemplate,
    kvHypnogramJumpOnUnscored,
    kvHypnogramJumpOnMovementTime,
    kvFileVersion,
    kvFreshInstall,
    kvLastBrowsePathOpenFile,
    kvLastBrowsePathOpenTemplate,
    kvManualAnalysisUsers,
    kvMaxNrUserLayoutFilesToKeep,
    kvMRUAutomaticLMAnalysisSignalEMGLAT,
    kvMRUAutomaticLMAnalysisSignalEMGRAT,
    kvMRUAutomaticECGAnalysisSignal,
    kvMRUAutomaticPositionAnalysisSignal,
    kvMRUAutomaticPulseRateAnalysisSignal,
    kvMRUAutomaticRespiratoryAnalysisSignalRespFlow,
    kvMRUAutomaticRespiratoryAnalysisSignalChestEffort,
    kvMRUAutomaticRespiratoryAnalysisSignalAbdomenEffort,
    kvMRUAutomaticRespiratoryAnalysisSignalOxygenSaturation,
    kvMRUAutomaticSnoreAnalysisSignalSound,
    kvAutomaticSnoreAnalysisPeakDetectionThreshold,
    kvAutomaticSnoreAnalysisNormalBreathingRateMin,
    kvAutomaticSnoreAnalysisNormalBreathingRateMax,
    kvAutomaticSnoreAnalysisContinuousSnorePeriodDurationMin,
    kvAutomaticSnoreAnalysisClusteredSnorePeriodDurationMin,
    kvMRUAutomaticTonicEMGAnalysisSignal,
    kvMRUApplyTemplate,
    kvMRUOpenFile,
    kvMRUOpenTemplate,
    kvMRUDlgThresholdAnalysis,
    kvSequentialFileSearchEnabled,
    kvSequentialFileSearchMinCharacters,
    kvSequentialFileSearchMaxSeparation,
    kvSequentialFileSearchSubdirectories,
    kvShowHintAnnotation,
    kvShowHintSignal,
    kvSignalPaneShowRange,
    kvSleepAnalysisAutopage,
    kvSleepAnalysisDefaultReportTemplate,
    kvSleepAnalysisEpochDuration,
    kvSleepAnalysisMode,
    kvSleepAnalysisTimeWindowSidePanelWidthLeft,
    kvSleepAnalysisTimeWindowSidePanelWidthRight,
    kvTimeWindowMouseMoveDrawOptions,
    kvTimeWindowSidePanelWidthLeft,
    kvTimeWindowSidePanelWidthRight,
    kvTimeWindowTimetickFormat,
    kvUserIniFilename,
    kvVideoFileSearchEnabled,
    kvVideoFileSearchMinCharacters,
    kvAnalysisInactivityTimeout,
    kvAnalysisScoringLogFolder,
    kvMaxRetryOpenEDF,
    kvMaxYieldMS,
    kvIgnoreLetterCase,
    kvOximetrySignalLabel,
    kvOximetryArtifactExpression,
    kvOximetryPulseRateSignalLabel,
    kvRespiratoryBaselineWindow,
    kvRespiratoryNadirWindow,
    kvRespiratoryScoredHypopneaRule,
    kvHomeTestMonitoringExclusions,
    kvLimbMovementsWithoutLeg
};
using enum THypnovaKeyValueId;

inline constexpr size_t kHypnovaKeyValueIdCount =
    static_cast<size_t>(THypnovaKeyValueId::kvLimbMovementsWithoutLeg) + 1;

// A set of key ids.
class THypnovaKeyValueIdSet {
public:
    void Include(THypnovaKeyValueId AId) { FBits.set(static_cast<size_t>(AId)); }
    void Exclude(THypnovaKeyValueId AId) { FBits.reset(static_cast<size_t>(AId)); }
    bool Contains(THypnovaKeyValueId AId) const { return FBits.test(static_cast<size_t>(AId)); }
    bool Empty() const { return FBits.none(); }
    size_t Count() const { return FBits.count(); }
    void Clear() { FBits.reset(); }
    bool operator==(const THypnovaKeyValueIdSet&) const = default;

private:
    std::bitset<kHypnovaKeyValueIdCount> FBits;
};

// The enumeration name of a key id, for example "kvDirOverview".
const char* KeyValueIdName(THypnovaKeyValueId AId);
// The built-in default settings text, one line per entry.
const TStringList& DefaultSettingsText();

class THypnovaSettingsKeyIdConverter : public TCustomKeyIdConverter {
public:
    uint16_t GetId(const std::string& AKeyPath) const override;
    std::string GetKeyPath(uint16_t AKeyId) const override;

    // The first id whose key path begins AKey (letter case ignored); ESettingsKeyConverter "Key not found".
    THypnovaKeyValueId GetHypnovaId(const std::string& AKey) const;
    std::string GetKeyPath(THypnovaKeyValueId AKey) const;
};

// When the folder of the user settings file cannot be made: Required raises (the report program keeps the
// user's choices there); Optional leaves the user layer empty and in memory, and the folders the settings
// name need not exist (the batch only looks into them).
enum class TUserSettingsFolder : uint8_t { Required, Optional };

class THypnovaSettingsINIStorage : public TCustomSettingsINIStorage {
public:
    // Loads the default text (1), the program settings file (2) and the user settings file (4) that the
    // program settings name. Raises ESettingsStorage when a layer cannot be set up.
    explicit THypnovaSettingsINIStorage(const std::string& AFilename,
                                        TUserSettingsFolder AUserFolder = TUserSettingsFolder::Required);

    TUserSettingsFolder UserFolder() const { return FUserFolder; }
    // With an optional folder that could not be made: that folder and why; both empty otherwise.
    const std::string& MissingUserFolder() const { return FMissingUserFolder; }
    const std::string& MissingUserFolderReason() const { return FMissingUserFolderReason; }

    bool Read(THypnovaKeyValueId AKey, std::string& AValue, uint8_t AStorageId);
    using TCustomSettingsStorage::Read;
    // ADefault only when no store of the mask holds the key; a present empty value gives "".
    std::string ReadString(THypnovaKeyValueId AKey, uint8_t AStorageId, const std::string& ADefault);
    // Writes into one store; the key joins ChangedKeys whether or not the write succeeded.
    void WriteString(THypnovaKeyValueId AKey, const std::string& AValue, uint8_t AStorageId);
    bool EraseKey(THypnovaKeyValueId AKey, uint8_t AStorageId);
    using TCustomSettingsStorage::EraseKey;

    std::string GetKeyPath(THypnovaKeyValueId AKey) const;
    std::string GetKey(THypnovaKeyValueId AKey) const;
    std::string GetPath(THypnovaKeyValueId AKey, bool ARemoveTrailingSeparator) const;

    const THypnovaKeyValueIdSet& ChangedKeys() const { return FChangedKeys; }
    void SetChangedKeys(const THypnovaKeyValueIdSet& AKeys) { FChangedKeys = AKeys; }
    THypnovaSettingsKeyIdConverter* HypnovaKeyIdConverter() const;

protected:
    // Lets a subclass handle OnBeforeLoad of the user settings file, which is loaded by this constructor.
    THypnovaSettingsINIStorage(const std::string& AFilename, TLoadSettingsEvent AOnBeforeLoad,
                               TUserSettingsFolder AUserFolder = TUserSettingsFolder::Required);

    void DoSynchroniseWith(TCustomSettingsStorage& ASource, TStringList* ADifferences) override;

private:
    void Load(const std::string& AFilename);

    THypnovaKeyValueIdSet FChangedKeys;
    TUserSettingsFolder FUserFolder = TUserSettingsFolder::Required;
    std::string FMissingUserFolder, FMissingUserFolderReason;
};

} // namespace hypnova
