/*
 * Joins a path and a key with '/' and takes such text apart again at the last '/'.
 */
#include "settings/SettingsKeyConverter.h"

#include "common/StrUtils.h"

namespace hypnova {

std::string TCustomKeyIdConverter::ConstructKeyPath(std::string_view APath, std::string_view AKey) {
    std::string keyPath(APath);
    if (keyPath.empty() || keyPath.back() != KeyPathSeparator)
        keyPath += KeyPathSeparator;
    return keyPath + std::string(AKey);
}

bool TCustomKeyIdConverter::SplitKeyPath(std::string_view AKeyPath, std::string& APath, std::string& AKey,
                                         bool ARemoveTrailingSeparator) {
    const size_t last = AKeyPath.rfind(KeyPathSeparator);
    if (last == std::string_view::npos) {
        AKey = Trim(AKeyPath);
        APath.clear();
    } else {
        AKey = Trim(AKeyPath.substr(last + 1));
        APath = std::string(AKeyPath.substr(0, last));
        if (!ARemoveTrailingSeparator)
            APath += KeyPathSeparator;
    }
    // "/c" shows the effect of the flag: with the separator removed the path is empty and the
    // result false; with it kept the path is "/" and the result true.
    return !APath.empty() && !AKey.empty();
}

} // namespace hypnova
