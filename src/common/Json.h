// JSON as small sidecar files carry it (BIDS describes its tables so): a value tree read whole, strict to
// RFC 8259, with at most kMostJsonDepth arrays and objects inside each other, so no document can exhaust
// the stack.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Exceptions.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(EJsonError, Exception);

inline constexpr int kMostJsonDepth = 64;

class TJsonValue {
public:
    enum class TKind { Null, Boolean, Number, String, Array, Object };

    TKind Kind() const { return FKind; }
    bool IsObject() const { return FKind == TKind::Object; }
    // The text of a string, the written form of a number; "" otherwise.
    const std::string& Text() const { return FText; }
    // A member of an object (nullptr when absent or not an object); members in the document's order.
    const TJsonValue* Member(std::string_view AName) const;
    const std::vector<std::pair<std::string, TJsonValue>>& Members() const { return FMembers; }
    const std::vector<TJsonValue>& Items() const { return FItems; }

private:
    friend class TJsonReader;
    TKind FKind = TKind::Null;
    std::string FText;
    std::vector<std::pair<std::string, TJsonValue>> FMembers;
    std::vector<TJsonValue> FItems;
};

// Raises EJsonError naming the byte offset of what is wrong.
TJsonValue ParseJson(std::string_view AText);

} // namespace hypnova
