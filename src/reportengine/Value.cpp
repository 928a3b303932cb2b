/*
 * Builds tagged values and converts them between kinds. A factory sets the kind and the one field
 * that kind uses, with date-times sharing FFloat, and leaves the rest at their defaults so that
 * the member-wise equality works. The conversions switch on the kind and throw EfrxExpressionError
 * where no reading exists; null reads as false and as empty text, but not as a number.
 */
#include "reportengine/Value.h"

#include <cmath>

#include "common/DateTime.h"
#include "common/Format.h"
#include "common/Locale.h"
#include "common/StrUtils.h"

namespace hypnova {

TfrxValue TfrxValue::Boolean(bool AValue) {
    TfrxValue v;
    v.FKind = TKind::Boolean;
    v.FBoolean = AValue;
    return v;
}

TfrxValue TfrxValue::Integer(int64_t AValue) {
    TfrxValue v;
    v.FKind = TKind::Integer;
    v.FInteger = AValue;
    return v;
}

TfrxValue TfrxValue::Float(double AValue) {
    TfrxValue v;
    v.FKind = TKind::Float;
    v.FFloat = AValue;
    return v;
}

TfrxValue TfrxValue::Text(std::string AValue) {
    TfrxValue v;
    v.FKind = TKind::Text;
    v.FText = std::move(AValue);
    return v;
}

TfrxValue TfrxValue::DateTime(double AValue) {
    TfrxValue v;
    v.FKind = TKind::DateTime;
    v.FFloat = AValue;
    return v;
}

bool TfrxValue::AsBoolean() const {
    switch (FKind) {
    case TKind::Boolean:
        return FBoolean;
    case TKind::Integer:
        return FInteger != 0;
    case TKind::Float:
    case TKind::DateTime:
        return FFloat != 0;
    case TKind::Text: {
        bool value = false;
        if (TryStrToBool(FText, value))
            return value;
        break;
    }
    case TKind::Null:
        return false;
    }
    // Reached by text that TryStrToBool rejects.
    throw EfrxExpressionError(Format("'%s' is not a valid boolean value", {FText}));
}

double TfrxValue::AsFloat() const {
    switch (FKind) {
    case TKind::Boolean:
        return FBoolean ? 1 : 0;
    case TKind::Integer:
        return static_cast<double>(FInteger);
    case TKind::Float:
    case TKind::DateTime:
        return FFloat;
    case TKind::Text: {
        double value = 0;
        // English comes first, so "1.5" is one and a half whatever the user's locale.
        if (TryStrToFloat(FText, value, EnglishUSFormatSettings()) ||
            TryStrToFloat(FText, value, UserLocaleFormatSettings()))
            return value;
        if (SameText(Trim(FText), "NAN"))
            return NAN;
        throw EfrxExpressionError(Format("'%s' is not a valid floating point value", {FText}));
    }
    case TKind::Null:
        break;
    }
    throw EfrxExpressionError("Null is not a number");
}

int64_t TfrxValue::AsInteger() const {
    if (FKind == TKind::Integer)
        return FInteger;
    // Tried as an integer before going through double, which would lose digits above 2^53:
    // "9007199254740993" stays exact.
    if (FKind == TKind::Text) {
        int64_t value = 0;
        if (TryStrToInt64(FText, value))
            return value;
    }
    const double value = AsFloat();
    // The bound lies just under 2^63, past which the cast is undefined. NaN is refused here too.
    if (!std::isfinite(value) || std::fabs(value) > 9.2e18)
        throw EfrxExpressionError("Integer overflow");
    // Drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int64_t>(std::trunc(value));
}

std::string TfrxValue::AsText() const {
    switch (FKind) {
    case TKind::Null:
        return {};
    case TKind::Boolean:
        return BoolToStr(FBoolean);
    case TKind::Integer:
        return IntToStr(FInteger);
    case TKind::Float:
        return FloatToStr(FFloat, UserLocaleFormatSettings());
    case TKind::DateTime: {
        const double day = std::trunc(FFloat);
        // The whole part is the day and the fraction the time: 2.0 shows a date, 0.75 a time, 2.75
        // both. Zero counts as a date.
        const std::string format = FFloat == day ? "ddddd" : (day == 0 ? "tt" : "ddddd tt");
        return FormatDateTimeLCID(format, 0, FFloat);
    }
    case TKind::Text:
        return FText;
    }
    return {};
}

std::string QuotedStringLiteral(const std::string& AText) {
    // For example, it's becomes 'it''s'.
    return "'" + ReplaceAll(AText, "'", "''") + "'";
}

} // namespace hypnova
