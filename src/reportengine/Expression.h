// The expression language of report templates: Pascal-like expressions over variables, dataset fields,
// system variables, built-in and host functions, parsed once and evaluated on every print; and memo texts,
// plain text with expressions in square brackets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Locale.h"
#include "reportengine/Value.h"

namespace hypnova {

// What an expression asks of the report while it is evaluated.
class IfrxExpressionContext {
public:
    virtual ~IfrxExpressionContext() = default;
    // A variable or system variable (letter case ignored); false when there is none of that name.
    virtual bool GetVariable(const std::string& AName, TfrxValue& AValue) = 0;
    // A field of the current row of a dataset; false when there is none.
    virtual bool GetField(const std::string& ADataSet, const std::string& AField, TfrxValue& AValue) = 0;
    // A host function; false when the host has none of that name and arity.
    virtual bool CallFunction(const std::string& AName, const std::vector<TfrxValue>& AArguments,
                              TfrxValue& AResult) = 0;
};

class TfrxExpressionNode;

// One parsed expression.
class TfrxExpression {
public:
    // EfrxExpressionError with the position for a text that does not parse.
    explicit TfrxExpression(const std::string& AText);
    ~TfrxExpression();
    TfrxExpression(TfrxExpression&&) noexcept;
    TfrxExpression& operator=(TfrxExpression&&) noexcept;

    const std::string& Text() const { return FText; }
    // EfrxExpressionError for unknown names, wrong argument counts, division by zero and the like.
    TfrxValue Evaluate(IfrxExpressionContext& AContext) const;

    // Bounds that keep hostile templates from exhausting the stack or the memory.
    static constexpr int32_t kMaxDepth = 64;
    static constexpr size_t kMaxLength = 4096;

private:
    std::string FText;
    std::unique_ptr<TfrxExpressionNode> FRoot;
};

// A memo text split into literal parts and expressions; "[[" is a literal "[".
class TfrxMemoText {
public:
    struct TPart {
        std::string Literal; // when Expression is null
        std::string Source;  // the expression as written, brackets included
        std::shared_ptr<const TfrxExpression> Expression;
        std::string ParseError; // the expression did not parse; Source prints
    };
    explicit TfrxMemoText(const std::string& AText);

    const std::vector<TPart>& Parts() const { return FParts; }
    bool HasExpressions() const;

private:
    std::vector<TPart> FParts;
};

// Built-in functions: the result, or false when no built-in has that name.
bool CallBuiltInFunction(const std::string& AName, const std::vector<TfrxValue>& AArguments,
                         TfrxValue& AResult);

// The dash a report prints for a figure that is not computed.
inline constexpr const char* kNotComputedText = "\u2013";
// The built-in functions meant for a template's figures, with what they do, for the designer's list.
struct TfrxFunctionInfo {
    const char* Declaration;
    const char* Description;
};
inline constexpr TfrxFunctionInfo kFigureFunctions[] = {
    {"function Num(AValue: Variant; AFormat: String): String",
     "The number in a FormatFloat picture, e.g. Num(<PSGResp_AHItst>, '0.0'); a dash when it is not "
     "computed"},
    {"function Pct(AValue: Variant; AFormat: String): String",
     "The number in a FormatFloat picture followed by ' %'; a dash when it is not computed"},
    {"function Dur(Seconds: Variant): String",
     "A duration as 12m05s or 07h30m; a dash when it is not computed or negative"},
};

// Delphi's FormatFloat picture formats ("0.00", "#,##0.0", "0.0E+00", sections with ";").
std::string FormatFloatPicture(const std::string& AFormat, double AValue, const TFormatSettings& ASettings);

// A host function declaration "function Name(A: String; i,j: Integer): Variant": its name and arity;
// EfrxExpressionError when it is not one.
void ParseFunctionDeclaration(const std::string& ADeclaration, std::string& AName, int32_t& AArity);

} // namespace hypnova
