// Upgrades an old user settings file to the current file version. The converted text is only built here;
// the caller decides whether to keep a copy of the old file and to write the new text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/IniFile.h"
#include "settings/HypnovaSettings.h"

namespace hypnova {

class TCustomProgramINIUpgrade {
public:
    TCustomProgramINIUpgrade();
    virtual ~TCustomProgramINIUpgrade();
    TCustomProgramINIUpgrade(const TCustomProgramINIUpgrade&) = delete;
    TCustomProgramINIUpgrade& operator=(const TCustomProgramINIUpgrade&) = delete;

    const std::string& Filename() const { return FFilename; }
    // Runs the conversion when the file exists.
    void SetFilename(const std::string& AFilename);
    bool IncludeOldVersion() const { return FIncludeOldVersion; }
    void SetIncludeOldVersion(bool AValue) { FIncludeOldVersion = AValue; }
    const TStringList& NewIni() const { return FNewIni; }
    const TStringList& OldIni() const { return FOldIni; }
    int32_t Version() const { return FVersion; }
    // The old file had lines and the new text differs from it.
    bool IsConverted() const;

protected:
    explicit TCustomProgramINIUpgrade(int32_t AVersion);

    virtual void Convert();
    virtual void ConvertSections() = 0;
    virtual bool NeedsUpgrade();

    // Writes a value to the section and key of a key id in the new text.
    void WriteValue(THypnovaKeyValueId AKey, const std::string& AValue);
    void WriteValue(THypnovaKeyValueId AKey, bool AValue);

    TMemIniFile& InFile() { return *FInFile; }
    TMemIniFile& OutFile() { return *FOutFile; }
    const THypnovaSettingsKeyIdConverter& KeyIdConverter() const { return *FKeyIdConverter; }

private:
    std::string FFilename;
    bool FIncludeOldVersion = true;
    std::unique_ptr<TMemIniFile> FInFile;
    std::unique_ptr<THypnovaSettingsKeyIdConverter> FKeyIdConverter;
    TStringList FNewIni;
    TStringList FOldIni;
    std::unique_ptr<TMemIniFile> FOutFile;
    int32_t FVersion = 0;
};

// From the files without a version to file version 2.
class TUserINIUpgradeV0toV2 : public TCustomProgramINIUpgrade {
public:
    TUserINIUpgradeV0toV2();

protected:
    void ConvertSections() override;

    virtual void ConvertLastBrowsePath(const std::string& ASection, const TStringList& AKeys);
    virtual void ConvertUnchanged(const std::string& ASection, const TStringList& AKeys);
    virtual void ConvertSleepScoring(const std::string& ASection, const TStringList& AKeys);
    virtual void ConvertTimeWindow(const std::string& ASection, const TStringList& AKeys);
    // Copies the list "<AOldList>_Count" / "<AOldList>_Item<i>" to the key name of AKey.
    virtual void ConvertList(const std::string& ASection, const std::string& AOldList,
                             THypnovaKeyValueId AKey);
};

} // namespace hypnova
