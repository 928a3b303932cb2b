#include "settings/ManualAnalysis.h"

#include <array>

#include "applog/ApplicationLog.h"
#include "common/Format.h"
#include "common/RegEx.h"
#include "common/StrUtils.h"

namespace hypnova {

namespace {

constexpr const char* kFieldPattern = "(\"([^\"]*|\"{2})*\"(,|$))|\"[^\"]*\"(,|$)|[^,]+(,|$)|(,)";
constexpr size_t kPasswordLength = 32;

constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // One step per bit of the index: 128 is shifted down to 1 in seven steps, and the eighth
        // turns it into 0xEDB88320, which is table[128].
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

uint32_t Crc32(std::string_view ABytes) {
    uint32_t crc = 0;
    for (const char byte : ABytes)
        crc = kCrcTable[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
    return crc;
}

const TRegEx& FieldExpression() {
    static const TRegEx expression(kFieldPattern);
    return expression;
}

} // namespace

// --- TManualAnalysisUser ---------------------------------------------------------------------------------

void TManualAnalysisUser::SetField(std::string& AField, const std::string& AValue) {
    if (AField == AValue)
        return;
    // The field must change before ComputeCheckValue runs, because that reads the fields again.
    AField = AValue;
    FCRC = ComputeCheckValue();
    FModified = true;
}

std::string TManualAnalysisUser::ComputeCheckValue() const {
    // The order of the four fields is part of the stored format; another order would make existing
    // records fail Valid.
    return Format("%.8x", {Crc32(Utf8ToLatin1(FFullName + FName + FPassword + FFileExt))});
}

bool TManualAnalysisUser::Valid() const {
    // The password length counts characters, not bytes. A user fresh from Add has no password, so
    // it is not valid until one is set.
    return !Trim(FName).empty() && Utf8Length(FPassword) == kPasswordLength && FCRC == ComputeCheckValue();
}

void TManualAnalysisUser::Parse(const std::string& AValue) {
    FCRC.clear();
    std::array<std::string, 5> fields;
    size_t index = 0;
    for (const TRegExMatch& match : FieldExpression().Matches(AValue)) {
        if (index >= fields.size())
            break;
        std::string field = match.Value;
        // The comma goes first, so that the last character of a quoted field is its closing quote:
        // "ann", becomes "ann" and then ann.
        if (!field.empty() && field.back() == ',')
            field.pop_back();
        if (!field.empty() && field.front() == '"')
            field = field.size() >= 2 ? field.substr(1, field.size() - 2) : std::string();
        fields[index++] = field;
    }
    FName = fields[0];
    FPassword = fields[1];
    FFileExt = fields[2];
    FFullName = fields[3];
    // The stored check value is taken over untested; Valid later compares it with the one computed
    // from the parsed fields.
    FCRC = fields[4];
    FModified = false;
}

std::string TManualAnalysisUser::ToString() const {
    return Format("\"%s\",%s,\"%s\",\"%s\",%s", {FName, FPassword, FFileExt, FFullName, ComputeCheckValue()});
}

// --- TManualAnalysisUserList -----------------------------------------------------------------------------

std::string TManualAnalysisUserList::KeyPath(int32_t AIndex) const {
    return FStorage->GetKeyPath(kvManualAnalysisUsers) + std::to_string(AIndex);
}

TManualAnalysisUser& TManualAnalysisUserList::GetUser(int32_t AIndex) {
    HP_ASSERT(AIndex >= 0 && AIndex < Count(), kAssertIndexOutOfRange);
    return *FItems[static_cast<size_t>(AIndex)];
}

int32_t TManualAnalysisUserList::IndexOf(const std::string& AUsername) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameText(FItems[i]->Name(), AUsername))
            return static_cast<int32_t>(i);
    return -1;
}

int32_t TManualAnalysisUserList::Add(const std::string& AUsername) {
    const int32_t existing = IndexOf(AUsername);
    if (existing >= 0)
        return existing;
    auto user = std::make_unique<TManualAnalysisUser>();
    user->SetName(AUsername);
    FItems.push_back(std::move(user));
    return Count() - 1;
}

void TManualAnalysisUserList::Delete(int32_t AIndex) {
    HP_ASSERT(AIndex >= 0 && AIndex < Count(), kAssertIndexOutOfRange);
    FItems.erase(FItems.begin() + AIndex);
}

std::string TManualAnalysisUserList::FilesOf(uint8_t AStorageMask) const {
    std::string files;
    for (const uint8_t id : {kStorageUser, kStorageProgram, kStorageDefault}) {
        if ((AStorageMask & id) == 0)
            continue;
        const std::string name = FStorage->GetFilename(id);
        if (!name.empty())
            files += (files.empty() ? "[" : ", [") + name + "]";
    }
    return files.empty() ? std::string("the settings held in memory") : files;
}

bool TManualAnalysisUserList::Load(uint8_t AStorageId) {
    FItems.clear();
    FFailure.clear();
    if (!FStorage) {
        FFailure = "There are no settings to read the manual-analysis users from";
        return false;
    }
    FStorageId = AStorageId;
    try {
        for (int32_t index = 0;; ++index) {
            std::string value;
            if (!FStorage->Read(KeyPath(index), value, AStorageId))
                return true;
            auto user = std::make_unique<TManualAnalysisUser>();
            user->Parse(value);
            if (user->Valid())
                FItems.push_back(std::move(user));
        }
    } catch (const Exception& error) {
        ApplicationLog().LogException(error, "TManualAnalysisUserList", "Load", kLogLevelError);
        FFailure = Format("Could not read the manual-analysis users of %s: %s",
                          {FilesOf(AStorageId), TrimRight(error.Message())});
        return false;
    }
}

bool TManualAnalysisUserList::Save(uint8_t AStorageId) {
    TCustomSettingsStorage::CheckStorageId(AStorageId);
    FFailure.clear();
    if (!FStorage) {
        FFailure = "There are no settings to save the manual-analysis users to";
        return false;
    }
    const TCustomKeyValueStorage* storage = FStorage->GetStorage(AStorageId);
    // A record the settings refuse must not pass for a saved one.
    auto refused = [&] {
        FFailure = Format("Could not save the manual-analysis users to %s: %s",
                          {FilesOf(AStorageId), std::string(storage ? "the settings are read-only"
                                                                    : "there is no such settings store")});
        return false;
    };
    bool written = false;
    try {
        for (int32_t index = 0; index < Count(); ++index) {
            if (!FStorage->Write(KeyPath(index), FItems[static_cast<size_t>(index)]->ToString(), AStorageId))
                return refused();
            written = true;
        }
        std::string value;
        for (int32_t index = Count(); FStorage->Read(KeyPath(index), value, AStorageId); ++index) {
            if (!FStorage->Write(KeyPath(index), "", AStorageId))
                return refused();
            written = true;
        }
    } catch (const Exception& error) {
        ApplicationLog().LogException(error, "TManualAnalysisUserList", "Save", kLogLevelError);
        FFailure = Format("Could not save the manual-analysis users to %s: %s",
                          {FilesOf(AStorageId), TrimRight(error.Message())});
        return false;
    }
    // Each write saved the whole file, so the last save tells whether the file holds the list; its message
    // names the file and why. Settings held in memory have no file to fail.
    if (written && storage->AutosaveChanges() && !storage->Filename().empty() &&
        !storage->Failure().empty()) {
        FFailure = storage->Failure();
        return false;
    }
    return true;
}

bool TManualAnalysisUserList::Modified() const {
    FFailure.clear();
    if (!FStorage)
        return false;
    if (FStorageId == 0)
        return !FItems.empty();
    bool modified = false;
    int32_t nonEmpty = 0;
    try {
        std::string value;
        for (int32_t index = 0; FStorage->Read(KeyPath(index), value, FStorageId); ++index) {
            if (value.empty())
                continue;
            ++nonEmpty;
            if (index >= Count() || value != FItems[static_cast<size_t>(index)]->ToString())
                modified = true;
        }
    } catch (const Exception& error) {
        ApplicationLog().LogException(error, "TManualAnalysisUserList", "Modified", kLogLevelError);
        FFailure = Format("Could not compare the manual-analysis users with %s: %s",
                          {FilesOf(FStorageId), TrimRight(error.Message())});
        return modified;
    }
    return modified || nonEmpty != Count();
}

} // namespace hypnova
