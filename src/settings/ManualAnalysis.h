// The users who score recordings by hand, one settings record per user under "ManualAnalysisUsers".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "settings/HypnovaSettings.h"

namespace hypnova {

class TManualAnalysisUser {
public:
    const std::string& Name() const { return FName; }
    void SetName(const std::string& AValue) { SetField(FName, AValue); }
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& AValue) { SetField(FPassword, AValue); }
    const std::string& FileExt() const { return FFileExt; }
    void SetFileExt(const std::string& AValue) { SetField(FFileExt, AValue); }
    const std::string& FullName() const { return FFullName; }
    void SetFullName(const std::string& AValue) { SetField(FFullName, AValue); }
    bool Modified() const { return FModified; }

    // A non-blank name, a 32-character password and a check value that matches the fields.
    bool Valid() const;
    void Parse(const std::string& AValue);
    // "\"Name\",Password,\"FileExt\",\"FullName\",CRC" with the check value of the current fields.
    std::string ToString() const;

    // CRC-32 (reflected 0xEDB88320, start 0, no final complement) of FullName, Name, Password and FileExt
    // in the 8-bit code page, as 8 upper-case hexadecimal digits.
    std::string ComputeCheckValue() const;

private:
    void SetField(std::string& AField, const std::string& AValue);

    std::string FName;
    std::string FPassword;
    std::string FFileExt;
    std::string FFullName;
    std::string FCRC;
    bool FModified = false;
};

class TManualAnalysisUserList {
public:
    THypnovaSettingsINIStorage* Storage() const { return FStorage; }
    void SetStorage(THypnovaSettingsINIStorage* AStorage) { FStorage = AStorage; }

    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    TManualAnalysisUser& GetUser(int32_t AIndex);
    int32_t IndexOf(const std::string& AUsername) const;
    int32_t Add(const std::string& AUsername);
    void Delete(int32_t AIndex);

    // AStorageId is a mask; records that are not valid are skipped. False with Failure() saying why.
    bool Load(uint8_t AStorageId);
    // AStorageId is one store; records left over from a longer list become empty values. False with Failure()
    // saying why: the settings refused a record, raised, or could not write their file.
    bool Save(uint8_t AStorageId);
    // When the stored records cannot be read: what was compared until then, with Failure() saying why.
    bool Modified() const;
    // Why the last Load, Save or Modified failed, naming the settings file and the cause; "" when it did not.
    const std::string& Failure() const { return FFailure; }

private:
    std::string KeyPath(int32_t AIndex) const;
    // The files of the stores of a mask, for a message: "[a], [b]".
    std::string FilesOf(uint8_t AStorageMask) const;

    THypnovaSettingsINIStorage* FStorage = nullptr;
    std::vector<std::unique_ptr<TManualAnalysisUser>> FItems;
    uint8_t FStorageId = 0;
    mutable std::string FFailure;
};

} // namespace hypnova
