/*
 * Keeps one process-wide settings object and answers typed, checked readings of single settings
 * from it. At start LoadProgramSettings picks a file through LocateProgramSettingsFile and hands
 * it to OpenProgramSettings, which builds the object and upgrades the user settings file before
 * that layer is read. The getters that read a key go through ProgramSettings(), so the settings
 * must be open before they are called. Unusable numbers and choices end in a logged warning and a
 * default, while a broken label map raises. Folder settings and the configured file name pass
 * through ExpandFolderMacros to become full paths.
 */
#include "settings/INISupport.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "applog/ApplicationLog.h"
#include "common/FileText.h"
#include "common/Format.h"
#include "common/IniFile.h"
#include "common/Paths.h"
#include "common/Platform.h"
#include "common/StrUtils.h"
#include "settings/INIUpgrade.h"

namespace hypnova {

namespace {

constexpr const char* kSettingsFileName = "hypnova.ini";
constexpr const char* kLocatorFileName = "ConfigurationFileLocation.ini";
constexpr const char* kDefaultConfigurationFilename = "%COMMON_APPDATA%\\Hypnova\\hypnova.ini";

// The owner sits in a function-local static, so it is constructed on first use and does not depend
// on the initialisation order of other globals. It is null until OpenProgramSettings succeeds and
// again after FreeProgramSettings.
std::unique_ptr<TUpgradingHypnovaSettingsINIStorage>& GlobalSettings() {
    static std::unique_ptr<TUpgradingHypnovaSettingsINIStorage> settings;
    return settings;
}

// A variable whose value names itself would be replaced for ever; no real setting needs this many rounds.
constexpr int kMaxEnvironmentExpansions = 64;

// Replaces %NAME% from left to right and rescans from the start after a replacement, so variables
// inside a value are expanded too while another '%' follows. The first name that is empty, unset
// or set to nothing ends the work: "%NOPE%/%HOME%" with NOPE unset comes back whole, with HOME not
// expanded either.
std::string ExpandEnvironmentVariables(std::string AText) {
    size_t from = 0;
    for (int round = 0; round < kMaxEnvironmentExpansions; ++round) {
        const size_t open = AText.find('%', from);
        if (open == std::string::npos)
            return AText;
        const size_t close = AText.find('%', open + 1);
        if (close == std::string::npos)
            return AText;
        const std::string name = AText.substr(open + 1, close - open - 1);
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (!value || !*value)
            return AText;
        // The length takes in both percent signs: for "a/%X%/b", open is 2 and close is 4, so 3
        // characters are replaced.
        AText.replace(open, close - open + 1, value);
        // Start again from the beginning, as long as a further '%' follows the replaced place.
        if (AText.find('%', open + std::strlen(value)) == std::string::npos)
            return AText;
        from = 0;
    }
    return AText;
}

// Closes a descriptor when it goes out of scope.
struct TFileDescriptor {
    int Fd;
    // A failed open leaves -1 here, which must not be closed. The destructor also runs when
    // CopyFileKeepDate throws, so its error paths need no close of their own.
    ~TFileDescriptor() {
        if (Fd >= 0)
            ::close(Fd);
    }
};

} // namespace

// --- TUpgradingHypnovaSettingsINIStorage -----------------------------------------------------------------

namespace {

// Called in the constructor's initialiser list, so the folder is made before the base class starts
// to load the file. An empty name passes through unchanged and creates nothing.
std::string PreparedSettingsFile(const std::string& AFilename) {
    if (AFilename.empty())
        return AFilename;
    const std::string fullName = ExpandFileName(AFilename);
    ForceDirectories(ExtractFileDir(fullName));
    return fullName;
}

} // namespace

// The base constructor loads the user file while this object is still incomplete, so the upgrade
// handler is a static function that uses no members of this class.
TUpgradingHypnovaSettingsINIStorage::TUpgradingHypnovaSettingsINIStorage(const std::string& AFilename,
                                                                         TUserSettingsFolder AUserFolder)
    : THypnovaSettingsINIStorage(PreparedSettingsFile(AFilename), &UpgradeUserSettingsFile, AUserFolder) {
    // Marks the user layer as version 2 on every opening, after any upgrade has been done. As with
    // other writes, kvFileVersion thereby joins ChangedKeys.
    WriteString(kvFileVersion, "2", kStorageUser);
    // The write autosaves: a file that cannot take it will not keep the user's choices either.
    if (const TCustomKeyValueStorage* user = GetStorage(kStorageUser); user && !user->Filename().empty())
        FUserFileFailure = user->Failure();
}

void TUpgradingHypnovaSettingsINIStorage::UpgradeUserSettingsFile(TCustomSettingsStorage&, uint8_t AStorageId,
                                                                  const std::string& AFilename) {
    if (AStorageId != kStorageUser)
        return;
    TUserINIUpgradeV0toV2 upgrade;
    upgrade.SetFilename(AFilename);
    // False for a missing file, a file without lines and a file the conversion would leave the
    // same; the disk is not touched then and no ".bak" is made.
    if (!upgrade.IsConverted())
        return;
    // The copy comes first: if it fails, the user file is left as it was.
    CopyFileKeepDate(AFilename, AFilename + ".bak");
    std::string text;
    for (const std::string& line : upgrade.NewIni())
        text += line + "\n";
    // Overwrites the user file in place before the base class reads it, so the load that follows
    // sees the converted text.
    WriteFileText(AFilename, text);
}

// --- the global settings ---------------------------------------------------------------------------------

TUpgradingHypnovaSettingsINIStorage& ProgramSettings() {
    HP_ASSERT(GlobalSettings() != nullptr, "Not initialized");
    return *GlobalSettings();
}

bool ProgramSettingsAssigned() {
    return GlobalSettings() != nullptr;
}

// The old object is destroyed before the new one is built, so references obtained from
// ProgramSettings() become invalid here. If the constructor raises, no global settings remain and
// ProgramSettingsAssigned() answers false. The new object becomes global only once it is loaded
// and set to autosave.
void OpenProgramSettings(const std::string& AFilename, TUserSettingsFolder AUserFolder) {
    GlobalSettings().reset();
    auto settings = std::make_unique<TUpgradingHypnovaSettingsINIStorage>(AFilename, AUserFolder);
    settings->SetAutoSaveChanges(true);
    GlobalSettings() = std::move(settings);
}

void FreeProgramSettings() {
    GlobalSettings().reset();
}

std::string LocateProgramSettingsFile() {
    std::string candidate = JoinPath(GetCurrentDir(), kSettingsFileName);
    // Worked out even when the current folder has the file, so a warning about an unreadable
    // locator can be logged in that case too.
    const std::string configured = ExpandFolderMacros(GetConfigurationFilename());
    if (!FileExists(candidate))
        candidate = configured;
    if (!FileExists(candidate))
        candidate = JoinPath(GetProgramDirectory(), kSettingsFileName);
    // Reached with a missing file only when none of the places has one; the configured name is
    // then answered although it does not exist.
    if (!FileExists(candidate))
        candidate = configured;
    return candidate;
}

bool LoadProgramSettings(std::string& AErrorText) {
    // Declared outside the try block so that the error text can name the file; it is still empty
    // there if locating the file was what failed.
    std::string candidate;
    try {
        candidate = LocateProgramSettingsFile();
        OpenProgramSettings(candidate);
        return true;
    } catch (const Exception& error) {
        AErrorText = Format("Hypnova is unable to load the program settings file\r\n\"%s\"\r\n\r\nError: %s",
                            {candidate, error.Message()});
        return false;
    }
}

// A locator file in the program folder wins over the one in the common application data folder.
// The built-in name is used when neither exists, and is also the default for a locator without the
// entry.
std::string GetConfigurationFilename() {
    std::string locator = JoinPath(GetProgramDirectory(), kLocatorFileName);
    if (!FileExists(locator))
        locator = ExpandFolderMacros(std::string("%COMMON_APPDATA%\\Hypnova\\") + kLocatorFileName);
    if (FileExists(locator)) {
        std::string cause;
        std::string name = ReadPrivateProfileString(locator, "Files", "ConfigurationFilename",
                                                    kDefaultConfigurationFilename, &cause);
        if (!cause.empty())
            ApplicationLog().LogWarning(
                Format("The locator [%s] cannot be read (%s); the settings are [%s]", {locator, cause, name}),
                kLogLevelWarning);
        return name;
    }
    return kDefaultConfigurationFilename;
}

std::string GetSettingsDirectory(THypnovaKeyValueId AKey, const std::string& ADefault) {
    const std::string directory =
        ExpandFolderMacros(ProgramSettings().ReadString(AKey, kStorageAll, ADefault));
    if (directory.empty())
        return directory;
    ForceDirectories(directory);
    // The check looks at the folder itself, so it does not matter whether it was just created or
    // was there before.
    if (!DirectoryExists(directory) && ProgramSettings().UserFolder() == TUserSettingsFolder::Required)
        throw EProgram(Format("Error: Directory specified by key %s does not exist", {KeyValueIdName(AKey)}));
    return directory;
}

// An absent or unknown mode counts as AASM, because only "R&K" is compared.
bool IsSleepAnalysisModeAASM() {
    return !SameText(ProgramSettings().ReadString(kvSleepAnalysisMode, kStorageAll, ""), "R&K");
}

std::string GetOximetrySignalLabel() {
    return Trim(ProgramSettings().ReadString(kvOximetrySignalLabel, kStorageAll, ""));
}

std::string GetOximetryPulseRateLabel() {
    return Trim(ProgramSettings().ReadString(kvOximetryPulseRateSignalLabel, kStorageAll, ""));
}

// Each empty limit keeps its default, and the check is made on the merged pair. With defaults 30
// and 200, a minimum of 40 alone gives 40 to 200, but a minimum of 210 alone fails against 200 and
// both defaults are used.
std::pair<int32_t, int32_t> GetPulseRateValidRange(int32_t ADefaultMin, int32_t ADefaultMax) {
    const std::string minText =
        Trim(ProgramSettings().ReadString(kvAutomaticPulseRateAnalysisValidMin, kStorageAll, ""));
    const std::string maxText =
        Trim(ProgramSettings().ReadString(kvAutomaticPulseRateAnalysisValidMax, kStorageAll, ""));
    int32_t low = ADefaultMin, high = ADefaultMax;
    const bool read =
        (minText.empty() || TryStrToInt(minText, low)) && (maxText.empty() || TryStrToInt(maxText, high));
    if (read && low >= 0 && low < high && high <= 300)
        return {low, high};
    ApplicationLog().LogWarning(
        Format(
            "[AutomaticPulseRateAnalysis] PulseRateValidMin=%s, PulseRateValidMax=%s are not whole bpm with "
            "0 <= min < max <= 300; %d to %d bpm is used",
            {minText, maxText, static_cast<int64_t>(ADefaultMin), static_cast<int64_t>(ADefaultMax)}),
        kLogLevelWarning);
    // Returns the defaults and not low and high, since one of those may already hold a setting
    // that was read.
    return {ADefaultMin, ADefaultMax};
}

std::string GetOximetryArtifactExpression(const std::string& ADefault) {
    return ProgramSettings().ReadString(kvOximetryArtifactExpression, kStorageAll, ADefault);
}

long double GetRespiratoryWindow(THypnovaKeyValueId AKey, long double ADefault) {
    const std::string text = Trim(ProgramSettings().ReadString(AKey, kStorageAll, ""));
    if (text.empty())
        return ADefault;
    // Comparisons with NaN are false, so a text that parses as NaN falls through to the warning
    // just as an out-of-range number does.
    long double value = NAN;
    if (TryStrToFloat(text, value) && value >= 0 && value <= 600)
        return value;
    const char* name = AKey == kvRespiratoryBaselineWindow ? "BaselineWindow" : "NadirWindow";
    ApplicationLog().LogWarning(
        Format("[Respiratory] %s=%s is not a number of seconds from 0 to 600; %s s is used",
               {name, text, FloatToStr(ADefault)}),
        kLogLevelWarning);
    return ADefault;
}

std::string GetScoredHypopneaRule() {
    return Trim(ProgramSettings().ReadString(kvRespiratoryScoredHypopneaRule, kStorageAll, ""));
}

std::string GetMonitoringExclusions(const std::string& ADefault) {
    return ProgramSettings().ReadString(kvHomeTestMonitoringExclusions, kStorageAll, ADefault);
}

// Entries are appended without removing duplicates: file lines first, then section keys. The
// caller must let a later entry win for the keys to override the file.
std::vector<std::pair<std::string, std::string>> GetAnnotationMap() {
    constexpr const char* kSection = "AnnotationMap";
    constexpr const char* kMapFile = "MapFile";
    std::vector<std::pair<std::string, std::string>> map;
    std::string file;
    if (ProgramSettings().Read(std::string(kSection) + "/" + kMapFile, file, kStorageAll) &&
        !Trim(file).empty()) {
        // A relative name is the settings file's neighbour.
        file = Trim(file);
        // The neighbour is the program settings file even when the user layer supplied MapFile, as
        // that key is read from all layers.
        if (file[0] != '/')
            file = JoinPath(ExtractFileDir(ProgramSettings().GetFilename(kStorageProgram)), file);
        const std::vector<std::string> lines = SplitLines(ReadFileText(file));
        for (size_t n = 0; n < lines.size(); ++n) {
            const std::string line = Trim(lines[n]);
            if (line.empty() || line[0] == '#' || line[0] == ';')
                continue;
            // Splits at the first '=', so "a = b=c" maps "a" to "b=c". The line number in the
            // error counts blank and comment lines as well, to match what an editor shows.
            const size_t equals = line.find('=');
            if (equals == std::string::npos)
                throw EConvertError(
                    Format("The label map [%s] line %d has no \"label=text\": \"%s\"", {file, n + 1, line}));
            map.emplace_back(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
        }
    }
    TStringList keys;
    // Unlike MapFile, the labels are taken from the program layer alone; entries in the user
    // settings file are not seen.
    ProgramSettings().GetKeys(kSection, keys, kStorageProgram);
    for (int32_t k = 0; k < keys.Count(); ++k) {
        // Keys come as paths, "AnnotationMap/Dos".
        const std::string& path = keys.Strings(k);
        // Cuts at the first '/' only, so a label may contain one: "AnnotationMap/N/A" gives "N/A".
        const std::string label = path.substr(path.find('/') + 1);
        if (SameText(label, kMapFile))
            continue;
        std::string text;
        ProgramSettings().Read(path, text, kStorageProgram);
        map.emplace_back(label, Trim(text));
    }
    return map;
}

// The default stands in only for an absent key. A key that is present but empty matches neither
// word, so it is warned of and taken as OneLeg.
bool TakeLimbMovementsWithoutLeg() {
    const std::string text =
        Trim(ProgramSettings().ReadString(kvLimbMovementsWithoutLeg, kStorageAll, "OneLeg"));
    if (SameText(text, "OneLeg"))
        return true;
    if (SameText(text, "Ignore"))
        return false;
    ApplicationLog().LogWarning(
        Format("[LimbMovements] WithoutLeg=%s is not OneLeg or Ignore; such movements are taken as one leg's",
               {text}),
        kLogLevelWarning);
    return true;
}

bool IsIgnoreLetterCase() {
    const std::string text = ProgramSettings().ReadString(kvIgnoreLetterCase, kStorageAll, "False");
    bool value = false;
    if (TryStrToBool(text, value))
        return value;
    ApplicationLog().LogWarning(
        Format("[Annotations] IgnoreLetterCase=%s is not True or False; letter case counts", {text}),
        kLogLevelWarning);
    return false;
}

std::string GetProgramDirectory() {
    return ProgramDirectory();
}

// Special folders come first because they share the percent syntax: left in place, a name such as
// %COMMON_APPDATA% that is no environment variable would stop the expansion of those after it.
// Separators are converted last but one, so backslashes brought in by a variable's value are
// covered before the full path is formed.
std::string ExpandFolderMacros(const std::string& AText) {
    const std::string text = ExpandEnvironmentVariables(ExpandSpecialFolderMacros(AText));
    return ExpandFileName(ToNativeSeparators(text));
}

void CopyFileKeepDate(const std::string& ASource, const std::string& ADestination) {
    std::string destination = ExpandFileName(ADestination);
    if (DirectoryExists(destination))
        destination = JoinPath(destination, ExtractFileName(ASource));

    // The source is opened before the target, so a missing source raises without creating or
    // truncating the destination.
    const TFileDescriptor source{::open(ASource.c_str(), O_RDONLY | O_CLOEXEC)};
    if (source.Fd < 0)
        throw EFOpenError(Format("Cannot open file \"%s\". %s", {ASource, std::strerror(errno)}));
    // The dates are taken before the first read, which could itself change the access time.
    struct stat info {};
    if (::fstat(source.Fd, &info) != 0)
        throw EFOpenError(Format("Cannot open file \"%s\". %s", {ASource, std::strerror(errno)}));
    const TFileDescriptor target{::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (target.Fd < 0)
        throw EFCreateError(Format("Cannot create file \"%s\". %s", {destination, std::strerror(errno)}));

    char block[8192];
    while (true) {
        const ssize_t n = ::read(source.Fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EInOutError(Format("Error reading file \"%s\". %s", {ASource, std::strerror(errno)}));
        // A write may take fewer bytes than asked: if 5000 of 8192 are written, the next round
        // sends the remaining 3192 from offset 5000. A result of 0 counts as an error, so the loop
        // cannot spin without progress.
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(target.Fd, block + written, static_cast<size_t>(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                throw EInOutError(
                    Format("Error writing file \"%s\". %s", {destination, std::strerror(errno)}));
            written += w;
        }
        ProcessEvents();
        // A block that is not full ends the copy: 20000 bytes are read as 8192, 8192 and 3616. A
        // file of exactly 16384 bytes needs a third read, which gives 0 and writes nothing.
        if (n < static_cast<ssize_t>(sizeof block))
            break;
    }
    // Set after the last write, since writing would move the modification time to now.
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::futimens(target.Fd, times);
}

} // namespace hypnova
