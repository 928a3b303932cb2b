// Settings whose reads of the manual-analysis users raise while Faulty is set.
//
// On settings as they are, reading the users cannot fail: the file is read whole when the settings open, and
// one that cannot be read keeps them from opening. These raise where a fault in their store would, so the
// way such a failure reaches the user can be tried.
#pragma once

#include <string>

#include "common/StrUtils.h"
#include "settings/HypnovaSettings.h"

namespace hypnova::test {

class TFaultySettings : public THypnovaSettingsINIStorage {
public:
    using THypnovaSettingsINIStorage::THypnovaSettingsINIStorage;

    // What the failing read raises.
    static constexpr const char* kFault = "Error reading the settings: Input/output error";
    bool Faulty = false;

protected:
    bool DoRead(const std::string& AKey, std::string& AValue, uint8_t AStorageMask) override {
        if (Faulty && StartsText("ManualAnalysisUsers/", AKey))
            throw EInOutError(kFault);
        return THypnovaSettingsINIStorage::DoRead(AKey, AValue, AStorageMask);
    }
};

} // namespace hypnova::test
