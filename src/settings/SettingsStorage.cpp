#include "settings/SettingsStorage.h"

#include "applog/ApplicationLog.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "common/StrUtils.h"

namespace hypnova {

namespace {

constexpr const char* kNotImplemented = "Not implemented for this type";
constexpr uint8_t kStorageIds[] = {kStorageDefault, kStorageProgram, kStorageUser};

std::string KeyPathOf(std::string_view ASection, std::string_view AKey) {
    return std::string(ASection) + TCustomKeyValueStorage::KeyPathSeparator + std::string(AKey);
}

// ADifferences may be null when the caller wants only the yes or no answer.
void Record(TStringList* ADifferences, std::string_view ASection, std::string_view AKey) {
    if (ADifferences)
        ADifferences->push_back(KeyPathOf(ASection, AKey));
}

} // namespace

// --- TCustomKeyValueStorage ------------------------------------------------------------------------------

TCustomKeyValueStorage::TCustomKeyValueStorage(bool AOpenReadOnly) : FOpenReadonly(AOpenReadOnly) {}

bool TCustomKeyValueStorage::Read(const std::string& AKey, std::string& AValue) {
    // Cleared first so that a failed read does not leave the caller's earlier text in AValue.
    AValue.clear();
    return DoRead(AKey, AValue);
}

bool TCustomKeyValueStorage::Write(const std::string& AKey, const std::string& AValue) {
    if (FOpenReadonly || FFileIsReadOnly)
        return false;
    bool result = DoWrite(AKey, AValue);
    if (result)
        FChanged = true;
    // A failed save leaves the change in memory; the write itself succeeded.
    AutoSave();
    return result;
}

bool TCustomKeyValueStorage::EraseKey(const std::string& AKey) {
    if (!DoEraseKey(AKey))
        return false;
    FChanged = true;
    // False can also mean that the key is gone from memory but the automatic save failed.
    return AutoSave();
}

bool TCustomKeyValueStorage::EraseSection(const std::string& ASection) {
    if (!DoEraseSection(ASection))
        return false;
    FChanged = true;
    return AutoSave();
}

void TCustomKeyValueStorage::GetAllKeys(TStringList& AKeys) {
    DoGetAllKeys(AKeys);
}

void TCustomKeyValueStorage::GetAllSections(TStringList& ASections) {
    DoGetAllSections(ASections);
}

void TCustomKeyValueStorage::GetKeys(const std::string& ASection, TStringList& AKeys) {
    DoGetKeys(ASection, AKeys);
}

bool TCustomKeyValueStorage::SaveChanges() {
    FFailure.clear();
    return DoSaveChanges();
}

void TCustomKeyValueStorage::SynchroniseWith(TCustomKeyValueStorage& ASource, TStringList* ADifferences) {
    DoSynchroniseWith(ASource, ADifferences);
}

bool TCustomKeyValueStorage::IsSynchronisedWith(TCustomKeyValueStorage& ASource, TStringList* ADifferences) {
    return DoIsSynchronisedWith(ASource, ADifferences);
}

void TCustomKeyValueStorage::SetAutosaveChanges(bool AValue) {
    FAutosaveChanges = AValue;
    // Changes made while autosave was off are written as soon as it is turned on.
    AutoSave();
}

void TCustomKeyValueStorage::Assign(const TCustomKeyValueStorage&) {
    throw EConvertError("Cannot assign a key-value store of another type");
}

bool TCustomKeyValueStorage::AutoSave() {
    // True here means that no save was due, which lets an erase succeed while autosave is off.
    if (!FChanged || !FAutosaveChanges)
        return true;
    const bool saved = SaveChanges();
    FChanged = false;
    return saved;
}

bool TCustomKeyValueStorage::UpdateFileIsReadOnly() {
    FFileIsReadOnly = !FileExists(FFilename) || !CanOpenForWriting(FFilename);
    FChanged = false;
    return FFileIsReadOnly;
}

// Listing and synchronising are optional for a store type; one that does not override these
// methods ends in this exception.
void TCustomKeyValueStorage::DoGetAllKeys(TStringList&) {
    throw ENotImplemented(kNotImplemented);
}

void TCustomKeyValueStorage::DoGetAllSections(TStringList&) {
    throw ENotImplemented(kNotImplemented);
}

void TCustomKeyValueStorage::DoGetKeys(const std::string&, TStringList&) {
    throw ENotImplemented(kNotImplemented);
}

void TCustomKeyValueStorage::SetFilename(const std::string& AFilename) {
    FFilename = AFilename;
    // A file that does not exist yet counts as writable, so writes meant for a new file are not
    // refused. The pending-change flag is dropped as well, because it belonged to the previous
    // file.
    FFileIsReadOnly = FileExists(FFilename) && !CanOpenForWriting(FFilename);
    FChanged = false;
}

void TCustomKeyValueStorage::DoSynchroniseWith(TCustomKeyValueStorage&, TStringList*) {
    throw ENotImplemented(kNotImplemented);
}

bool TCustomKeyValueStorage::DoIsSynchronisedWith(TCustomKeyValueStorage&, TStringList*) {
    throw ENotImplemented(kNotImplemented);
}

// --- TCustomKeyValueStorageINI ---------------------------------------------------------------------------

TCustomKeyValueStorageINI::TCustomKeyValueStorageINI(const std::string& AFilename, bool AOpenReadOnly)
    : TCustomKeyValueStorage(AOpenReadOnly) {
    // Virtual calls in a constructor do not reach a derived class; the qualified name shows which
    // version runs. It also creates FINIFile, which the other methods need.
    TCustomKeyValueStorageINI::SetFilename(AFilename);
}

bool TCustomKeyValueStorageINI::SplitSectionKey(const std::string& AKeyPath, std::string& ASection,
                                                std::string& AKey) {
    // Exactly one '/' is accepted: "Main/Size" gives Main and Size, while "Main/Sub/Size" is
    // refused because the key would still hold a '/'. Only the section is trimmed, and the outputs
    // may be set even when the result is false.
    const size_t separator = AKeyPath.find(KeyPathSeparator);
    if (separator == std::string::npos)
        return false;
    ASection = Trim(std::string_view(AKeyPath).substr(0, separator));
    AKey = AKeyPath.substr(separator + 1);
    return !ASection.empty() && !AKey.empty() && AKey.find(KeyPathSeparator) == std::string::npos;
}

void TCustomKeyValueStorageINI::Assign(const TCustomKeyValueStorage& ASource) {
    const auto* source = dynamic_cast<const TCustomKeyValueStorageINI*>(&ASource);
    if (!source) {
        TCustomKeyValueStorage::Assign(ASource);
        return;
    }
    // Copies the lines in memory only; the filename, and with it the place of the next save, stays
    // that of this store.
    if (FINIFile && source->FINIFile && source != this)
        FINIFile->SetStrings(source->FINIFile->GetStrings());
}

bool TCustomKeyValueStorageINI::DoEraseKey(const std::string& AKey) {
    std::string section, key;
    if (!FINIFile || !SplitSectionKey(AKey, section, key))
        return false;
    FINIFile->DeleteKey(section, key);
    // True says that the path was well formed, not that the key was present; DeleteKey is called
    // without a check.
    return true;
}

bool TCustomKeyValueStorageINI::DoEraseSection(const std::string& ASection) {
    if (!FINIFile)
        return false;
    FINIFile->EraseSection(ASection);
    return true;
}

void TCustomKeyValueStorageINI::DoGetAllKeys(TStringList& AKeys) {
    AKeys.clear();
    if (!FINIFile)
        return;
    for (const std::string& section : FINIFile->ReadSections())
        for (const std::string& key : FINIFile->ReadSection(section))
            AKeys.push_back(KeyPathOf(section, key));
}

void TCustomKeyValueStorageINI::DoGetAllSections(TStringList& ASections) {
    ASections.clear();
    if (FINIFile)
        ASections = FINIFile->ReadSections();
}

void TCustomKeyValueStorageINI::DoGetKeys(const std::string& ASection, TStringList& AKeys) {
    AKeys.clear();
    if (!FINIFile || !FINIFile->SectionExists(ASection))
        return;
    for (const std::string& key : FINIFile->ReadSection(ASection))
        AKeys.push_back(KeyPathOf(ASection, key));
}

bool TCustomKeyValueStorageINI::DoRead(const std::string& AKey, std::string& AValue) {
    std::string section, key;
    // ValueExists tells a missing key from one with an empty value. The empty one is read with
    // success, so it does not end a scan that stops at the first missing key.
    if (!FINIFile || !SplitSectionKey(AKey, section, key) || !FINIFile->ValueExists(section, key))
        return false;
    AValue = FINIFile->ReadString(section, key, "");
    return true;
}

bool TCustomKeyValueStorageINI::DoSaveChanges() {
    if (!FINIFile || Filename().empty()) {
        SetFailure("The settings are held in memory only; there is no file to save them to");
        return false;
    }
    try {
        FINIFile->UpdateFile();
        return true;
    } catch (const Exception& error) {
        ApplicationLog().LogException(error, "TCustomKeyValueStorageINI", "DoSaveChanges", kLogLevelError);
        // Kept for the caller: the log alone would leave the user guessing why the settings were not kept.
        SetFailure(
            Format("Could not save the settings file [%s]: %s", {Filename(), TrimRight(error.Message())}));
        return false;
    }
}

void TCustomKeyValueStorageINI::SetFilename(const std::string& AFilename) {
    // FINIFile is released first, so if a later step throws, it is null and reads and writes fail
    // instead of reaching the former file's values.
    FINIFile.reset();
    TCustomKeyValueStorage::SetFilename(AFilename);
    FINIFile = std::make_unique<TMemIniFile>(AFilename);
}

bool TCustomKeyValueStorageINI::DoWrite(const std::string& AKey, const std::string& AValue) {
    std::string section, key;
    if (!FINIFile || !SplitSectionKey(AKey, section, key) || FileIsReadOnly())
        return false;
    FINIFile->WriteString(section, key, AValue);
    return true;
}

bool TCustomKeyValueStorageINI::RemoveMissingSections(const TMemIniFile& ASource, TStringList* ADifferences,
                                                      bool AChange) {
    bool found = false;
    for (const std::string& section : FINIFile->ReadSections()) {
        if (ASource.SectionExists(section))
            continue;
        found = true;
        // The keys are listed before the section goes, as their names cannot be read afterwards. A
        // section without keys adds no entry but still counts as found.
        for (const std::string& key : FINIFile->ReadSection(section))
            Record(ADifferences, section, key);
        if (AChange)
            FINIFile->EraseSection(section);
    }
    return found;
}

bool TCustomKeyValueStorageINI::RemoveMissingKeys(const TMemIniFile& ASource, TStringList* ADifferences,
                                                  bool AChange) {
    bool found = false;
    for (const std::string& section : FINIFile->ReadSections()) {
        for (const std::string& key : FINIFile->ReadSection(section)) {
            // In a synchronising run the sections absent from the source are already gone, so
            // their keys are not recorded a second time.
            if (ASource.ValueExists(section, key))
                continue;
            found = true;
            Record(ADifferences, section, key);
            if (AChange)
                FINIFile->DeleteKey(section, key);
        }
    }
    return found;
}

bool TCustomKeyValueStorageINI::CopyDifferentValues(const TMemIniFile& ASource, TStringList* ADifferences,
                                                    bool AChange) {
    bool found = false;
    for (const std::string& section : ASource.ReadSections()) {
        for (const std::string& key : ASource.ReadSection(section)) {
            const std::string value = ASource.ReadString(section, key, "");
            // SameText ignores case, so "Yes" here and "yes" in the source count as equal and the
            // value is left as it is.
            if (FINIFile->ValueExists(section, key) &&
                SameText(FINIFile->ReadString(section, key, ""), value))
                continue;
            found = true;
            Record(ADifferences, section, key);
            if (AChange)
                FINIFile->WriteString(section, key, value);
        }
    }
    return found;
}

void TCustomKeyValueStorageINI::DoSynchroniseWith(TCustomKeyValueStorage& ASource,
                                                  TStringList* ADifferences) {
    auto* source = dynamic_cast<TCustomKeyValueStorageINI*>(&ASource);
    if (!source)
        throw ENotImplemented(kNotImplemented);
    if (!FINIFile || !source->FINIFile)
        return;
    bool changed = RemoveMissingSections(*source->FINIFile, ADifferences, true);
    // The call stands before || so that this pass runs even if an earlier one found something;
    // with the operands swapped it would then be skipped.
    changed = RemoveMissingKeys(*source->FINIFile, ADifferences, true) || changed;
    changed = CopyDifferentValues(*source->FINIFile, ADifferences, true) || changed;
    // The passes change FINIFile directly and do not set FChanged, so AutoSave might find nothing
    // due; SaveChanges is called instead. With autosave off the caller has to save.
    if (changed && AutosaveChanges())
        SaveChanges();
}

bool TCustomKeyValueStorageINI::DoIsSynchronisedWith(TCustomKeyValueStorage& ASource,
                                                     TStringList* ADifferences) {
    auto* source = dynamic_cast<TCustomKeyValueStorageINI*>(&ASource);
    if (!source)
        throw ENotImplemented(kNotImplemented);
    if (!FINIFile || !source->FINIFile)
        return false;
    // A pass that finds a difference stops the chain, so ADifferences gains the entries of that
    // pass only. Going on would list the keys of an absent section again as missing keys.
    return !RemoveMissingSections(*source->FINIFile, ADifferences, false) &&
           !RemoveMissingKeys(*source->FINIFile, ADifferences, false) &&
           !CopyDifferentValues(*source->FINIFile, ADifferences, false);
}

TKeyValueStorageMemIni::TKeyValueStorageMemIni() : TCustomKeyValueStorageINI("", false) {}

TKeyValueStorageIniFile::TKeyValueStorageIniFile(const std::string& AFilename, bool AOpenReadOnly)
    : TCustomKeyValueStorageINI(AFilename, AOpenReadOnly) {}

// --- TCustomSettingsStorage ------------------------------------------------------------------------------

void TCustomSettingsStorage::CheckStorageId(uint8_t AStorageId) {
    // Accepts one id and no combination, because writing, erasing and listing work on a single
    // store. Read does not call this, as it takes a mask.
    HP_ASSERT(AStorageId == kStorageDefault || AStorageId == kStorageProgram || AStorageId == kStorageUser,
              kAssertInvalidParameters);
}

bool TCustomSettingsStorage::Read(const std::string& AKey, std::string& AValue, uint8_t AStorageId) {
    AValue.clear();
    return DoRead(AKey, AValue, AStorageId);
}

bool TCustomSettingsStorage::Write(const std::string& AKey, const std::string& AValue, uint8_t AStorageId) {
    CheckStorageId(AStorageId);
    TCustomKeyValueStorage* storage = GetStorage(AStorageId);
    return storage && storage->Write(AKey, AValue);
}

bool TCustomSettingsStorage::EraseKey(const std::string& AKey, uint8_t AStorageId) {
    CheckStorageId(AStorageId);
    TCustomKeyValueStorage* storage = GetStorage(AStorageId);
    return storage && storage->EraseKey(AKey);
}

bool TCustomSettingsStorage::EraseSection(const std::string& ASection, uint8_t AStorageId) {
    CheckStorageId(AStorageId);
    TCustomKeyValueStorage* storage = GetStorage(AStorageId);
    return storage && storage->EraseSection(ASection);
}

void TCustomSettingsStorage::GetAllKeys(TStringList& AKeys, uint8_t AStorageId) {
    CheckStorageId(AStorageId);
    AKeys.clear();
    if (TCustomKeyValueStorage* storage = GetStorage(AStorageId))
        storage->GetAllKeys(AKeys);
}

void TCustomSettingsStorage::GetAllSections(TStringList& ASections, uint8_t AStorageId) {
    CheckStorageId(AStorageId);
    ASections.clear();
    if (TCustomKeyValueStorage* storage = GetStorage(AStorageId))
        storage->GetAllSections(ASections);
}

void TCustomSettingsStorage::GetKeys(const std::string& ASection, TStringList& AKeys, uint8_t AStorageId) {
    CheckStorageId(AStorageId);
    AKeys.clear();
    if (TCustomKeyValueStorage* storage = GetStorage(AStorageId))
        storage->GetKeys(ASection, AKeys);
}

bool TCustomSettingsStorage::IsReadonly(uint8_t AStorageId) {
    CheckStorageId(AStorageId);
    return DoIsReadonly(AStorageId);
}

std::string TCustomSettingsStorage::GetFilename(uint8_t AStorageId) {
    CheckStorageId(AStorageId);
    return DoGetFilename(AStorageId);
}

bool TCustomSettingsStorage::SaveChanges() {
    bool result = true;
    // The save stands before && so that a failed store does not keep the others from being saved.
    // An id without a store makes the result false.
    for (const uint8_t id : kStorageIds)
        result = SaveStorageChanges(id) && result;
    return result;
}

void TCustomSettingsStorage::SetAutoSaveChanges(bool AValue) {
    FAutoSaveChanges = AValue;
    for (const uint8_t id : kStorageIds)
        if (TCustomKeyValueStorage* storage = GetStorage(id))
            storage->SetAutosaveChanges(AValue);
}

bool TCustomSettingsStorage::IsSynchronisedWith(TCustomSettingsStorage& ASource, TStringList* ADifferences) {
    return DoIsSynchronisedWith(ASource, ADifferences);
}

void TCustomSettingsStorage::SynchroniseWith(TCustomSettingsStorage& ASource, TStringList* ADifferences) {
    DoSynchroniseWith(ASource, ADifferences);
}

std::string TCustomSettingsStorage::DoGetFilename(uint8_t) {
    return {};
}

bool TCustomSettingsStorage::DoIsReadonly(uint8_t) {
    return true;
}

bool TCustomSettingsStorage::DoIsSynchronisedWith(TCustomSettingsStorage&, TStringList*) {
    throw ENotImplemented(kNotImplemented);
}

bool TCustomSettingsStorage::DoRead(const std::string& AKey, std::string& AValue, uint8_t AStorageMask) {
    // Bits go from 128 down to 1, so the store with the highest id wins: for mask 5, bit 4 is
    // tried before bit 1. A value that is found but empty also ends the search and hides one in a
    // lower store. Mask 0 finds nothing.
    for (unsigned bit = 128; bit >= 1; bit >>= 1) {
        if ((AStorageMask & bit) == 0)
            continue;
        TCustomKeyValueStorage* storage = GetStorage(static_cast<uint8_t>(bit));
        if (!storage)
            continue;
        AValue.clear();
        if (storage->Read(AKey, AValue))
            return true;
    }
    return false;
}

bool TCustomSettingsStorage::SaveStorageChanges(uint8_t AStorageId) {
    CheckStorageId(AStorageId);
    TCustomKeyValueStorage* storage = GetStorage(AStorageId);
    return storage && storage->SaveChanges();
}

void TCustomSettingsStorage::DoSynchroniseWith(TCustomSettingsStorage&, TStringList*) {
    throw ENotImplemented(kNotImplemented);
}

// --- TCustomSettingsINIStorage ---------------------------------------------------------------------------

TCustomSettingsINIStorage::~TCustomSettingsINIStorage() {
    FStorageDefault.reset();
    FStorageProgram.reset();
    FStorageUser.reset();
    FKeyIdConverter.reset();
}

void TCustomSettingsINIStorage::SetKeyIdConverter(std::unique_ptr<TCustomKeyIdConverter> AConverter) {
    FKeyIdConverter = std::move(AConverter);
}

std::unique_ptr<TCustomKeyValueStorageINI>& TCustomSettingsINIStorage::Slot(uint8_t AStorageId) {
    CheckStorageId(AStorageId);
    // CheckStorageId admits three ids, so default stands for kStorageUser. The slot is returned by
    // reference because the load methods replace its content.
    switch (AStorageId) {
    case kStorageDefault:
        return FStorageDefault;
    case kStorageProgram:
        return FStorageProgram;
    default:
        return FStorageUser;
    }
}

TCustomKeyValueStorage* TCustomSettingsINIStorage::GetStorage(uint8_t AStorageId) {
    // Null until something is loaded for this id. The store belongs to the slot, so the pointer
    // must not be kept across the next load.
    return Slot(AStorageId).get();
}

bool TCustomSettingsINIStorage::LoadFromFile(const std::string& AFilename, uint8_t AStorageId,
                                             bool AOpenReadOnly) {
    auto& slot = Slot(AStorageId);
    // The old store is gone before OnBeforeLoad runs, so the handler finds an empty slot, and what
    // it does to the file on disk happens before the file is opened.
    slot.reset();
    if (OnBeforeLoad())
        OnBeforeLoad()(*this, AStorageId, AFilename);
    slot = std::make_unique<TKeyValueStorageIniFile>(AFilename, AOpenReadOnly);
    // Called once the new store is in its slot, so the handler can already work with the loaded
    // values through this storage.
    if (OnLoaded())
        OnLoaded()(*this, AStorageId, AFilename);
    return true;
}

bool TCustomSettingsINIStorage::LoadFromStrings(const TStringList& ALines, uint8_t AStorageId) {
    auto& slot = Slot(AStorageId);
    slot.reset();
    // The lines go into a separate store first, and the slot is filled only when that has worked.
    // No load handlers run here.
    auto storage = std::make_unique<TKeyValueStorageMemIni>();
    storage->INIFile()->SetStrings(ALines);
    slot = std::move(storage);
    return true;
}

void TCustomSettingsINIStorage::Assign(TCustomSettingsINIStorage& ASource) {
    // An id that lacks a store on one of the two sides is passed over; no store is created for it.
    for (const uint8_t id : kStorageIds) {
        auto& mine = Slot(id);
        auto& theirs = ASource.Slot(id);
        if (mine && theirs)
            mine->Assign(*theirs);
    }
}

std::string TCustomSettingsINIStorage::DoGetFilename(uint8_t AStorageId) {
    const auto& slot = Slot(AStorageId);
    return slot && slot->INIFile() ? slot->INIFile()->FileName() : std::string();
}

bool TCustomSettingsINIStorage::DoIsReadonly(uint8_t AStorageId) {
    const auto& slot = Slot(AStorageId);
    if (!slot)
        return true;
    // Asks the file system on each call and does not use the flag the store took when its name was
    // set. A file that does not exist counts as writable.
    return FileExists(slot->Filename()) && !CanOpenForWriting(slot->Filename());
}

bool TCustomSettingsINIStorage::DoIsSynchronisedWith(TCustomSettingsStorage& ASource,
                                                     TStringList* ADifferences) {
    auto* source = dynamic_cast<TCustomSettingsINIStorage*>(&ASource);
    if (!source)
        throw ENotImplemented(kNotImplemented);
    // The comparison goes on after a difference, so ADifferences can gather entries from each of
    // the stores.
    bool result = true;
    for (const uint8_t id : kStorageIds)
        result = IsStorageSynchronisedWith(id, *source, ADifferences) && result;
    return result;
}

void TCustomSettingsINIStorage::DoSynchroniseWith(TCustomSettingsStorage& ASource,
                                                  TStringList* ADifferences) {
    auto* source = dynamic_cast<TCustomSettingsINIStorage*>(&ASource);
    if (!source)
        throw ENotImplemented(kNotImplemented);
    // Works one way: this storage takes on the source's content, and the source is not changed.
    for (const uint8_t id : kStorageIds)
        SynchroniseStorageWith(id, *source, ADifferences);
}

bool TCustomSettingsINIStorage::IsStorageSynchronisedWith(uint8_t AStorageId,
                                                          TCustomSettingsINIStorage& ASource,
                                                          TStringList* ADifferences) {
    auto& mine = Slot(AStorageId);
    auto& theirs = ASource.Slot(AStorageId);
    // A store absent on either side, or on both, makes the result false but adds no entry to
    // ADifferences.
    return mine && theirs && mine->IsSynchronisedWith(*theirs, ADifferences);
}

void TCustomSettingsINIStorage::SynchroniseStorageWith(uint8_t AStorageId, TCustomSettingsINIStorage& ASource,
                                                       TStringList* ADifferences) {
    auto& mine = Slot(AStorageId);
    auto& theirs = ASource.Slot(AStorageId);
    if (mine && theirs)
        mine->SynchroniseWith(*theirs, ADifferences);
}

} // namespace hypnova
