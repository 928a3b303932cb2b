// Key paths ("Section/Key") and the mapping between numeric key ids and key paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/Exceptions.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(ESettingsKeyConverter, Exception);

class TCustomKeyIdConverter {
public:
    static constexpr char KeyPathSeparator = '/';

    virtual ~TCustomKeyIdConverter() = default;

    virtual uint16_t GetId(const std::string& AKeyPath) const = 0;
    virtual std::string GetKeyPath(uint16_t AKeyId) const = 0;

    // APath + '/' + AKey, without a second '/' when APath already ends with one.
    static std::string ConstructKeyPath(std::string_view APath, std::string_view AKey);
    // AKey: the trimmed text behind the last '/'; APath: the text before it, with a trailing '/' unless
    // ARemoveTrailingSeparator. True when both are non-empty.
    static bool SplitKeyPath(std::string_view AKeyPath, std::string& APath, std::string& AKey,
                             bool ARemoveTrailingSeparator);
};

} // namespace hypnova
