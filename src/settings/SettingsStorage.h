// Layered settings: key-value stores over INI texts, and a settings object that answers a read from the
// user (4), program (2) and default (1) stores in that order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/Exceptions.h"
#include "common/IniFile.h"
#include "common/StringList.h"
#include "settings/SettingsKeyConverter.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(ESettingsStorage, Exception);

inline constexpr uint8_t kStorageDefault = 1;
inline constexpr uint8_t kStorageProgram = 2;
inline constexpr uint8_t kStorageUser = 4;
inline constexpr uint8_t kStorageAll = 7;

// One store over one INI text.
class TCustomKeyValueStorage {
public:
    static constexpr char KeyPathSeparator = '/';

    virtual ~TCustomKeyValueStorage() = default;
    TCustomKeyValueStorage(const TCustomKeyValueStorage&) = delete;
    TCustomKeyValueStorage& operator=(const TCustomKeyValueStorage&) = delete;

    bool Read(const std::string& AKey, std::string& AValue);
    // False at once when opened read-only or the file is read-only.
    bool Write(const std::string& AKey, const std::string& AValue);
    bool EraseKey(const std::string& AKey);
    bool EraseSection(const std::string& ASection);
    void GetAllKeys(TStringList& AKeys);
    void GetAllSections(TStringList& ASections);
    void GetKeys(const std::string& ASection, TStringList& AKeys);
    // False with Failure() saying why.
    bool SaveChanges();
    void SynchroniseWith(TCustomKeyValueStorage& ASource, TStringList* ADifferences);
    bool IsSynchronisedWith(TCustomKeyValueStorage& ASource, TStringList* ADifferences);

    bool AutosaveChanges() const { return FAutosaveChanges; }
    // Switching autosave on writes a pending change at once.
    void SetAutosaveChanges(bool AValue);
    const std::string& Filename() const { return FFilename; }
    bool FileIsReadOnly() const { return FFileIsReadOnly; }
    bool Changed() const { return FChanged; }
    // Why the last save failed, naming the file and the cause; "" after a save that succeeded. A write whose
    // autosave failed keeps its change in memory and leaves the cause here.
    const std::string& Failure() const { return FFailure; }

    virtual void Assign(const TCustomKeyValueStorage& ASource);

protected:
    explicit TCustomKeyValueStorage(bool AOpenReadOnly);

    virtual bool AutoSave();
    virtual bool DoEraseKey(const std::string& AKey) = 0;
    virtual bool DoEraseSection(const std::string& ASection) = 0;
    virtual bool UpdateFileIsReadOnly();
    virtual void DoGetAllKeys(TStringList& AKeys);
    virtual void DoGetAllSections(TStringList& ASections);
    virtual void DoGetKeys(const std::string& ASection, TStringList& AKeys);
    virtual bool DoRead(const std::string& AKey, std::string& AValue) = 0;
    virtual bool DoSaveChanges() = 0;
    virtual void SetFilename(const std::string& AFilename);
    virtual void DoSynchroniseWith(TCustomKeyValueStorage& ASource, TStringList* ADifferences);
    virtual bool DoIsSynchronisedWith(TCustomKeyValueStorage& ASource, TStringList* ADifferences);
    virtual bool DoWrite(const std::string& AKey, const std::string& AValue) = 0;

    void SetChanged(bool AValue) { FChanged = AValue; }
    // For DoSaveChanges: why it failed.
    void SetFailure(std::string AFailure) { FFailure = std::move(AFailure); }

private:
    bool FAutosaveChanges = true;
    bool FChanged = false;
    bool FFileIsReadOnly = false;
    std::string FFilename;
    std::string FFailure;
    bool FOpenReadonly = false;
};

// A store whose text is an in-memory INI file.
class TCustomKeyValueStorageINI : public TCustomKeyValueStorage {
public:
    TMemIniFile* INIFile() { return FINIFile.get(); }
    const TMemIniFile* INIFile() const { return FINIFile.get(); }

    void Assign(const TCustomKeyValueStorage& ASource) override;

    // The section and key of a key path: exactly one '/', neither side empty.
    static bool SplitSectionKey(const std::string& AKeyPath, std::string& ASection, std::string& AKey);

protected:
    TCustomKeyValueStorageINI(const std::string& AFilename, bool AOpenReadOnly);

    bool DoEraseKey(const std::string& AKey) override;
    bool DoEraseSection(const std::string& ASection) override;
    void DoGetAllKeys(TStringList& AKeys) override;
    void DoGetAllSections(TStringList& ASections) override;
    void DoGetKeys(const std::string& ASection, TStringList& AKeys) override;
    bool DoRead(const std::string& AKey, std::string& AValue) override;
    bool DoSaveChanges() override;
    void SetFilename(const std::string& AFilename) override;
    void DoSynchroniseWith(TCustomKeyValueStorage& ASource, TStringList* ADifferences) override;
    bool DoIsSynchronisedWith(TCustomKeyValueStorage& ASource, TStringList* ADifferences) override;
    bool DoWrite(const std::string& AKey, const std::string& AValue) override;

private:
    // The three steps of a synchronisation; each answers whether it met a difference.
    bool RemoveMissingSections(const TMemIniFile& ASource, TStringList* ADifferences, bool AChange);
    bool RemoveMissingKeys(const TMemIniFile& ASource, TStringList* ADifferences, bool AChange);
    bool CopyDifferentValues(const TMemIniFile& ASource, TStringList* ADifferences, bool AChange);

    std::unique_ptr<TMemIniFile> FINIFile;
};

// A store without a file that holds text given to it.
class TKeyValueStorageMemIni : public TCustomKeyValueStorageINI {
public:
    TKeyValueStorageMemIni();
};

// A store bound to a file, read whole when created.
class TKeyValueStorageIniFile : public TCustomKeyValueStorageINI {
public:
    TKeyValueStorageIniFile(const std::string& AFilename, bool AOpenReadOnly);
};

class TCustomSettingsStorage;
// Called with the settings object, the storage id and the file name.
using TLoadSettingsEvent =
    std::function<void(TCustomSettingsStorage& ASender, uint8_t AStorageId, const std::string& AFilename)>;

class TCustomSettingsStorage {
public:
    static constexpr char KeyPathSeparator = '/';

    TCustomSettingsStorage() = default;
    virtual ~TCustomSettingsStorage() = default;
    TCustomSettingsStorage(const TCustomSettingsStorage&) = delete;
    TCustomSettingsStorage& operator=(const TCustomSettingsStorage&) = delete;

    // AStorageId is a mask here: the first store of user, program, default that holds the key answers.
    bool Read(const std::string& AKey, std::string& AValue, uint8_t AStorageId);
    bool Write(const std::string& AKey, const std::string& AValue, uint8_t AStorageId);
    bool EraseKey(const std::string& AKey, uint8_t AStorageId);
    bool EraseSection(const std::string& ASection, uint8_t AStorageId);
    void GetAllKeys(TStringList& AKeys, uint8_t AStorageId);
    void GetAllSections(TStringList& ASections, uint8_t AStorageId);
    void GetKeys(const std::string& ASection, TStringList& AKeys, uint8_t AStorageId);
    bool IsReadonly(uint8_t AStorageId);
    std::string GetFilename(uint8_t AStorageId);
    // Saves stores 1, 2 and 4; true only when all three saved (a missing store counts as a failure). The
    // Failure of each store that did not save says why.
    bool SaveChanges();
    bool AutoSaveChanges() const { return FAutoSaveChanges; }
    void SetAutoSaveChanges(bool AValue);
    bool IsSynchronisedWith(TCustomSettingsStorage& ASource, TStringList* ADifferences);
    void SynchroniseWith(TCustomSettingsStorage& ASource, TStringList* ADifferences);

    virtual bool LoadFromFile(const std::string& AFilename, uint8_t AStorageId, bool AOpenReadOnly) = 0;
    virtual bool LoadFromStrings(const TStringList& ALines, uint8_t AStorageId) = 0;
    virtual TCustomKeyValueStorage* GetStorage(uint8_t AStorageId) = 0;

    const TLoadSettingsEvent& OnBeforeLoad() const { return FOnBeforeLoad; }
    void SetOnBeforeLoad(TLoadSettingsEvent AEvent) { FOnBeforeLoad = std::move(AEvent); }
    const TLoadSettingsEvent& OnLoaded() const { return FOnLoaded; }
    void SetOnLoaded(TLoadSettingsEvent AEvent) { FOnLoaded = std::move(AEvent); }

    // Raises "Invalid parameters" unless the id is 1, 2 or 4.
    static void CheckStorageId(uint8_t AStorageId);

protected:
    virtual std::string DoGetFilename(uint8_t AStorageId);
    virtual bool DoIsReadonly(uint8_t AStorageId);
    virtual bool DoIsSynchronisedWith(TCustomSettingsStorage& ASource, TStringList* ADifferences);
    virtual bool DoRead(const std::string& AKey, std::string& AValue, uint8_t AStorageMask);
    virtual bool SaveStorageChanges(uint8_t AStorageId);
    virtual void DoSynchroniseWith(TCustomSettingsStorage& ASource, TStringList* ADifferences);

private:
    bool FAutoSaveChanges = false;
    TLoadSettingsEvent FOnBeforeLoad;
    TLoadSettingsEvent FOnLoaded;
};

class TCustomSettingsINIStorage : public TCustomSettingsStorage {
public:
    ~TCustomSettingsINIStorage() override;

    bool LoadFromFile(const std::string& AFilename, uint8_t AStorageId, bool AOpenReadOnly) override;
    bool LoadFromStrings(const TStringList& ALines, uint8_t AStorageId) override;
    TCustomKeyValueStorage* GetStorage(uint8_t AStorageId) override;

    // Each store takes the content of the source's store of the same id, where both exist.
    void Assign(TCustomSettingsINIStorage& ASource);

    TCustomKeyIdConverter* KeyIdConverter() const { return FKeyIdConverter.get(); }

protected:
    TCustomSettingsINIStorage() = default;
    void SetKeyIdConverter(std::unique_ptr<TCustomKeyIdConverter> AConverter);

    std::string DoGetFilename(uint8_t AStorageId) override;
    bool DoIsReadonly(uint8_t AStorageId) override;
    bool DoIsSynchronisedWith(TCustomSettingsStorage& ASource, TStringList* ADifferences) override;
    void DoSynchroniseWith(TCustomSettingsStorage& ASource, TStringList* ADifferences) override;
    virtual bool IsStorageSynchronisedWith(uint8_t AStorageId, TCustomSettingsINIStorage& ASource,
                                           TStringList* ADifferences);
    virtual void SynchroniseStorageWith(uint8_t AStorageId, TCustomSettingsINIStorage& ASource,
                                        TStringList* ADifferences);

private:
    std::unique_ptr<TCustomKeyValueStorageINI>& Slot(uint8_t AStorageId);

    std::unique_ptr<TCustomKeyIdConverter> FKeyIdConverter;
    std::unique_ptr<TCustomKeyValueStorageINI> FStorageDefault;
    std::unique_ptr<TCustomKeyValueStorageINI> FStorageProgram;
    std::unique_ptr<TCustomKeyValueStorageINI> FStorageUser;
};

} // namespace hypnova
