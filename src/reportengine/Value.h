// A value of the report engine's expression language: null, Boolean, integer, float, text or date-time.
#pragma once

#include <cstdint>
#include <string>

#include "common/Exceptions.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(EfrxExpressionError, Exception);

class TfrxValue {
public:
    enum class TKind { Null, Boolean, Integer, Float, Text, DateTime };

    TfrxValue() = default;
    static TfrxValue Boolean(bool AValue);
    static TfrxValue Integer(int64_t AValue);
    static TfrxValue Float(double AValue);
    static TfrxValue Text(std::string AValue);
    static TfrxValue DateTime(double AValue);

    TKind Kind() const { return FKind; }
    bool IsNull() const { return FKind == TKind::Null; }
    bool IsNumber() const {
        return FKind == TKind::Integer || FKind == TKind::Float || FKind == TKind::DateTime;
    }
    bool IsText() const { return FKind == TKind::Text; }

    // Conversions; EfrxExpressionError when the value has no such reading.
    bool AsBoolean() const;
    double AsFloat() const;
    int64_t AsInteger() const;
    // The text a memo shows when no display format applies: numbers and dates in the user's locale,
    // Booleans "True"/"False", null empty.
    std::string AsText() const;
    // The raw text of a text value.
    const std::string& TextValue() const { return FText; }

    bool operator==(const TfrxValue&) const = default;

private:
    TKind FKind = TKind::Null;
    bool FBoolean = false;
    int64_t FInteger = 0;
    double FFloat = 0;
    std::string FText;
};

// "'text'" with inner quotes doubled: how a host hands a text to the engine.
std::string QuotedStringLiteral(const std::string& AText);

} // namespace hypnova
