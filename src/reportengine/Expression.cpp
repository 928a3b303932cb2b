/*
 * Turns the text of a report expression into a tree of nodes and computes its value against a
 * context that supplies variables, fields and functions. TfrxExpression parses once, in its
 * constructor, and each Evaluate walks the finished tree, which keeps no state between runs.
 * TfrxMemoText cuts a text into literal pieces and bracketed expressions and stores a parse error
 * with its piece instead of throwing it. Names are resolved during evaluation, by the context
 * first and the built-in table second, so an unknown name parses well and fails only then. Number
 * pictures and function declarations are read by the two free functions at the end.
 */
#include "reportengine/Expression.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "common/DateTime.h"
#include "common/Format.h"
#include "common/Locale.h"
#include "common/StrUtils.h"
#include "common/TextEncoding.h"

namespace hypnova {

namespace {

// Being marked noreturn, a call to this may end a function that has to return a value, as the
// Evaluate methods below do.
[[noreturn]] void Fail(const std::string& AMessage) {
    throw EfrxExpressionError(AMessage);
}

// The cast matters: the ctype functions are undefined for a negative char, which a UTF-8 byte can
// be. In the C locale only ASCII letters pass, so a name with other letters has to be written
// between angle brackets.
bool IsIdentStart(char C) {
    return std::isalpha(static_cast<unsigned char>(C)) || C == '_';
}
bool IsIdentChar(char C) {
    return std::isalnum(static_cast<unsigned char>(C)) || C == '_';
}

// Code points, for the text functions that count characters. A byte of no valid UTF-8 sequence is one
// character of its own, kept as U+DC80..U+DCFF (a lone surrogate, which valid UTF-8 never decodes to) so
// that Encode gives back the very bytes: Copy cuts text, it does not change it.
constexpr char32_t kRawByte = 0xDC00;

// Gives one element per character, so that positions and counts in Copy, Length and Pos are
// characters and not bytes.
std::u32string Decode(const std::string& AText) {
    std::u32string result;
    result.reserve(AText.size());
    for (size_t i = 0; i < AText.size();) {
        const TUtf8Char decoded = DecodeUtf8(AText, i);
        // A lone byte E4 becomes U+DCE4, and Encode turns it back into E4. The loop relies on
        // DecodeUtf8 reporting a length of at least one for an invalid byte as well; with zero it
        // would not move on.
        result.push_back(decoded.Valid ? decoded.Code : kRawByte + static_cast<unsigned char>(AText[i]));
        i += decoded.Length;
    }
    return result;
}

std::string Encode(const std::u32string& AText) {
    std::string result;
    for (const char32_t cp : AText) {
        // The range starts at 0x80 because a byte below that is valid UTF-8 by itself and so is
        // not stored in the raw form.
        if (cp >= kRawByte + 0x80 && cp <= kRawByte + 0xFF)
            result += static_cast<char>(cp - kRawByte);
        else
            AppendUtf8(result, static_cast<uint32_t>(cp));
    }
    return result;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Syntax tree

class TfrxExpressionNode {
public:
    virtual ~TfrxExpressionNode() = default;
    // Const, because one tree serves many evaluations: whatever changes from record to record has
    // to come from the context and not from the node.
    virtual TfrxValue Evaluate(IfrxExpressionContext& AContext) const = 0;
};

namespace {

using TNode = std::unique_ptr<TfrxExpressionNode>;

class TLiteral : public TfrxExpressionNode {
public:
    explicit TLiteral(TfrxValue AValue) : FValue(std::move(AValue)) {}
    TfrxValue Evaluate(IfrxExpressionContext&) const override { return FValue; }

private:
    TfrxValue FValue;
};

// A call by name. The name is looked up at each evaluation, so the same tree can meet different
// functions in different contexts.
class TCall : public TfrxExpressionNode {
public:
    TCall(std::string AName, std::vector<TNode> AArguments)
        : FName(std::move(AName)), FArguments(std::move(AArguments)) {}
    TfrxValue Evaluate(IfrxExpressionContext& AContext) const override {
        // IIF is handled ahead of the lookup because an ordinary function gets its arguments
        // already computed. This way IIF(<n> = 0, 0, 1 / <n>) does not divide when n is 0. It also
        // means that a context cannot supply its own IIF.
        if (SameText(FName, "IIF")) {
            if (FArguments.size() != 3)
                Fail("Wrong number of arguments for IIF");
            // Only the chosen branch is evaluated.
            return FArguments[0]->Evaluate(AContext).AsBoolean() ? FArguments[1]->Evaluate(AContext)
                                                                 : FArguments[2]->Evaluate(AContext);
        }
        // The arguments are computed from left to right, before it is known whether the function
        // exists; an error in an argument is therefore reported ahead of an unknown name.
        std::vector<TfrxValue> arguments;
        arguments.reserve(FArguments.size());
        for (const TNode& argument : FArguments)
            arguments.push_back(argument->Evaluate(AContext));
        TfrxValue result;
        // The context is asked first, so it can replace a built-in function by one of the same
        // name.
        if (AContext.CallFunction(FName, arguments, result) || CallBuiltInFunction(FName, arguments, result))
            return result;
        Fail(Format("Unknown function '%s'", {FName}));
    }

private:
    std::string FName;
    std::vector<TNode> FArguments;
};

// A bare name: a variable, else a function without arguments.
class TName : public TfrxExpressionNode {
public:
    explicit TName(std::string AName) : FName(std::move(AName)) {}
    TfrxValue Evaluate(IfrxExpressionContext& AContext) const override {
        TfrxValue value;
        if (AContext.GetVariable(FName, value))
            return value;
        // A built-in name without parentheses gets here too. Each of them wants at least one
        // argument, so a bare Trim fails with the wrong number of arguments and not as an unknown
        // variable.
        if (AContext.CallFunction(FName, {}, value) || CallBuiltInFunction(FName, {}, value))
            return value;
        Fail(Format("Unknown variable '%s'", {FName}));
    }

private:
    std::string FName;
};

// A field of a data set, read through the context at each evaluation, so the value follows
// whatever record the context stands on.
class TField : public TfrxExpressionNode {
public:
    TField(std::string ADataSet, std::string AField)
        : FDataSet(std::move(ADataSet)), FField(std::move(AField)) {}
    TfrxValue Evaluate(IfrxExpressionContext& AContext) const override {
        TfrxValue value;
        if (AContext.GetField(FDataSet, FField, value))
            return value;
        Fail(Format("Unknown field '%s.\"%s\"'", {FDataSet, FField}));
    }

private:
    std::string FDataSet;
    std::string FField;
};

// TUnary is built with opNot and opNeg, TBinary with the others. Arithmetic accepts only opAdd to
// opMod and fails on the rest.
enum class TOperator {
    opOr,
    opAnd,
    opNot,
    opEQ,
    opNE,
    opLT,
    opLE,
    opGT,
    opGE,
    opAdd,
    opSub,
    opMul,
    opDiv,
    opIntDiv,
    opMod,
    opNeg
};

// Answers -1, 0 or 1. Two texts compare byte by byte, so case counts and 'B' comes before 'a'.
// Callers that care about null have to sort it out beforehand, as TBinary does.
int Compare(const TfrxValue& A, const TfrxValue& B) {
    if (A.IsText() && B.IsText())
        return A.TextValue().compare(B.TextValue()) < 0 ? -1 : (A.TextValue() == B.TextValue() ? 0 : 1);
    // With one text and one other value the number decides if both sides have one: '10' is greater
    // than 9, although as texts "10" sorts before "9". If a side refuses to become a number, both
    // are compared as texts.
    if (A.IsText() || B.IsText()) {
        try {
            const double a = A.AsFloat(), b = B.AsFloat();
            return a < b ? -1 : (a > b ? 1 : 0);
        } catch (const EfrxExpressionError&) {
            const std::string a = A.AsText(), b = B.AsText();
            return a < b ? -1 : (a > b ? 1 : 0);
        }
    }
    const double a = A.AsFloat(), b = B.AsFloat();
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Computes the binary operators that yield neither a comparison nor a logical result. Both
// operands are already evaluated.
TfrxValue Arithmetic(TOperator AOperator, const TfrxValue& A, const TfrxValue& B) {
    // This has to come before the null test: a text plus null is still a text, while null in any
    // other sum gives null. One text operand is enough to join, so '1' + 2 is "12" and not 3.
    if (AOperator == TOperator::opAdd && (A.IsText() || B.IsText()))
        return TfrxValue::Text(A.AsText() + B.AsText());
    if (A.IsNull() || B.IsNull())
        return {};
    const bool integers = A.Kind() == TfrxValue::TKind::Integer && B.Kind() == TfrxValue::TKind::Integer;
    const bool date = A.Kind() == TfrxValue::TKind::DateTime || B.Kind() == TfrxValue::TKind::DateTime;
    switch (AOperator) {
    case TOperator::opAdd:
    case TOperator::opSub:
    case TOperator::opMul: {
        if (integers) {
            int64_t result = 0;
            const int64_t a = A.AsInteger(), b = B.AsInteger();
            // The builtins report an overflow without the undefined behaviour of a signed one.
            // When it happens, the work is repeated below in floating point, so the largest
            // integer plus 1 becomes a Float of about 9.22e18 and does not wrap to a negative
            // number.
            const bool overflow = AOperator == TOperator::opAdd   ? __builtin_add_overflow(a, b, &result)
                                  : AOperator == TOperator::opSub ? __builtin_sub_overflow(a, b, &result)
                                                                  : __builtin_mul_overflow(a, b, &result);
            if (!overflow)
                return TfrxValue::Integer(result);
        }
        const double a = A.AsFloat(), b = B.AsFloat();
        const double result = AOperator == TOperator::opAdd   ? a + b
                              : AOperator == TOperator::opSub ? a - b
                                                              : a * b;
        // A date plus or minus something stays a date, and so does the difference of two dates; a
        // product with a date is a plain Float.
        return date && AOperator != TOperator::opMul ? TfrxValue::DateTime(result) : TfrxValue::Float(result);
    }
    case TOperator::opDiv: {
        const double b = B.AsFloat();
        // Tested here because a floating point division by zero would give infinity or NaN, not an
        // error. The result is a Float even when it is whole: 6 / 2 is the Float 3.
        if (b == 0)
            Fail("Division by zero");
        return TfrxValue::Float(A.AsFloat() / b);
    }
    case TOperator::opIntDiv:
    case TOperator::opMod: {
        // Both operands are brought to integers before the zero test, so it is the converted
        // divisor that counts. The division cuts toward zero and the remainder takes the sign of
        // the left side: -7 div 2 is -3 and -7 mod 2 is -1.
        const int64_t a = A.AsInteger(), b = B.AsInteger();
        if (b == 0)
            Fail("Division by zero");
        // -1 is kept away from the division because INT64_MIN / -1 does not fit and is undefined
        // in C++, for the remainder too. The remainder is 0 for each dividend, and INT64_MIN
        // itself is returned unchanged since it has no positive counterpart.
        if (b == -1)
            return TfrxValue::Integer(AOperator == TOperator::opMod ? 0 : (a == INT64_MIN ? a : -a));
        return TfrxValue::Integer(AOperator == TOperator::opIntDiv ? a / b : a % b);
    }
    default:
        break;
    }
    Fail("Invalid operator");
}

class TUnary : public TfrxExpressionNode {
public:
    TUnary(TOperator AOperator, TNode AOperand) : FOperator(AOperator), FOperand(std::move(AOperand)) {}
    TfrxValue Evaluate(IfrxExpressionContext& AContext) const override {
        const TfrxValue value = FOperand->Evaluate(AContext);
        // Null stays null under both operators, so "not" of a null value is null and not True.
        if (value.IsNull())
            return {};
        if (FOperator == TOperator::opNot)
            return TfrxValue::Boolean(!value.AsBoolean());
        switch (value.Kind()) {
        case TfrxValue::TKind::Integer:
            // The smallest integer has no positive counterpart in 64 bits, so its negation goes on
            // as a Float.
            if (value.AsInteger() != INT64_MIN)
                return TfrxValue::Integer(-value.AsInteger());
            return TfrxValue::Float(-value.AsFloat());
        case TfrxValue::TKind::DateTime:
            return TfrxValue::DateTime(-value.AsFloat());
        // A text or a Boolean is negated through its number and comes out as a Float, so -'5' is
        // the Float -5.
        default:
            return TfrxValue::Float(-value.AsFloat());
        }
    }

private:
    TOperator FOperator;
    TNode FOperand;
};

class TBinary : public TfrxExpressionNode {
public:
    TBinary(TOperator AOperator, TNode ALeft, TNode ARight)
        : FOperator(AOperator), FLeft(std::move(ALeft)), FRight(std::move(ARight)) {}
    TfrxValue Evaluate(IfrxExpressionContext& AContext) const override {
        // The logical operators are split off before both sides are evaluated. Each side goes
        // through AsBoolean, so the result is a Boolean whatever the operands were.
        if (FOperator == TOperator::opAnd || FOperator == TOperator::opOr) {
            const bool left = FLeft->Evaluate(AContext).AsBoolean();
            // The right side is evaluated only when it decides.
            if (FOperator == TOperator::opAnd ? !left : left)
                return TfrxValue::Boolean(left);
            return TfrxValue::Boolean(FRight->Evaluate(AContext).AsBoolean());
        }
        const TfrxValue a = FLeft->Evaluate(AContext);
        const TfrxValue b = FRight->Evaluate(AContext);
        switch (FOperator) {
        case TOperator::opEQ:
        case TOperator::opNE: {
            // Null equals only null: null = null is True, null = 0 is False and null <> 0 is True.
            // Compare is reached only with two real values.
            const bool equal = (a.IsNull() || b.IsNull()) ? (a.IsNull() && b.IsNull()) : Compare(a, b) == 0;
            return TfrxValue::Boolean(FOperator == TOperator::opEQ ? equal : !equal);
        }
        case TOperator::opLT:
        case TOperator::opLE:
        case TOperator::opGT:
        case TOperator::opGE: {
            // Null has no place in the order. With a null operand both a < b and a >= b are False,
            // so one cannot be taken as the opposite of the other.
            if (a.IsNull() || b.IsNull())
                return TfrxValue::Boolean(false);
            const int c = Compare(a, b);
            const bool result = FOperator == TOperator::opLT   ? c < 0
                                : FOperator == TOperator::opLE ? c <= 0
                                : FOperator == TOperator::opGT ? c > 0
                                                               : c >= 0;
            return TfrxValue::Boolean(result);
        }
        default:
            return Arithmetic(FOperator, a, b);
        }
    }

private:
    TOperator FOperator;
    TNode FLeft;
    TNode FRight;
};

// ---------------------------------------------------------------------------------------------------------
// Parser: recursive descent straight over the text; "<" starts a name where an operand is expected and is
// an operator elsewhere.

class TParser {
public:
    // Keeps a reference to the text, which has to outlive the parser. The nodes copy the names and
    // values they need, so the finished tree does not depend on the text.
    explicit TParser(const std::string& AText) : FText(AText) {}

    TNode Parse() {
        // A chain such as 1+1+1 deepens the tree to the left without counting toward the nesting
        // limit, so the limit on length is what bounds it, and with it the recursion when the tree
        // is evaluated or destroyed.
        if (FText.size() > TfrxExpression::kMaxLength)
            Fail("Expression too long");
        TNode root = Or();
        SkipBlanks();
        // Or stops at the first thing it cannot use. Without this test "1 2" would quietly be read
        // as 1.
        if (FPos < FText.size())
            Error("Unexpected text");
        return root;
    }

private:
    [[noreturn]] void Error(const std::string& AWhat) const {
        // The position counts bytes from 1 and is the place where the parser noticed the error,
        // which can lie after its cause.
        Fail(Format("%s at position %d in \"%s\"", {AWhat, static_cast<int64_t>(FPos + 1), FText}));
    }

    // Counts one level of nesting for as long as the guard lives. Each way the grammar can call
    // itself passes through a guard in Not or Unary, so deeply nested input ends in an error
    // before it uses up the stack. A new recursive rule needs the same cover.
    struct TDepth {
        explicit TDepth(TParser& AParser) : FParser(AParser) {
            if (++FParser.FDepth > TfrxExpression::kMaxDepth)
                FParser.Error("Expression nested too deeply");
        }
        ~TDepth() { --FParser.FDepth; }
        TParser& FParser;
    };

    void SkipBlanks() {
        while (FPos < FText.size() && std::isspace(static_cast<unsigned char>(FText[FPos])))
            ++FPos;
    }

    // Consumes the symbol only on a match, but skips blanks either way. SkipBlanks leaves FPos at
    // most at the end of the text, which compare needs, as it throws for a position beyond that.
    bool Symbol(std::string_view ASymbol) {
        SkipBlanks();
        if (FText.compare(FPos, ASymbol.size(), ASymbol) != 0)
            return false;
        FPos += ASymbol.size();
        return true;
    }

    // A keyword must not run on into a longer name.
    bool Keyword(std::string_view AWord) {
        SkipBlanks();
        if (FPos + AWord.size() > FText.size() ||
            !SameText(std::string_view(FText).substr(FPos, AWord.size()), AWord))
            return false;
        // Keeps "order" from being read as "or" followed by "der".
        if (FPos + AWord.size() < FText.size() && IsIdentChar(FText[FPos + AWord.size()]))
            return false;
        FPos += AWord.size();
        return true;
    }

    // The lowest precedence. From here down each level calls the next tighter one: or, and, not,
    // comparison, sum, product, sign, operand. The loops make operators of equal rank group from
    // the left, so 10 - 3 - 2 is 5.
    TNode Or() {
        TNode left = And();
        while (Keyword("or"))
            left = std::make_unique<TBinary>(TOperator::opOr, std::move(left), And());
        return left;
    }

    TNode And() {
        TNode left = Not();
        while (Keyword("and"))
            left = std::make_unique<TBinary>(TOperator::opAnd, std::move(left), Not());
        return left;
    }

    // Binds more loosely than a comparison, so "not a = b" means not (a = b).
    TNode Not() {
        if (Keyword("not")) {
            TDepth depth(*this);
            return std::make_unique<TUnary>(TOperator::opNot, Not());
        }
        return Comparison();
    }

    TNode Comparison() {
        TNode left = Additive();
        for (;;) {
            TOperator op;
            // The two-character symbols have to be tried before "<" and ">", or "<=" would be
            // taken as "<" with a stray "=" after it. A "<" met here follows a complete operand
            // and is therefore an operator, while the one after it, as in a < <b>, starts a name
            // in Primary.
            if (Symbol("<>"))
                op = TOperator::opNE;
            else if (Symbol("<="))
                op = TOperator::opLE;
            else if (Symbol(">="))
                op = TOperator::opGE;
            else if (Symbol("<"))
                op = TOperator::opLT;
            else if (Symbol(">"))
                op = TOperator::opGT;
            else if (Symbol("="))
                op = TOperator::opEQ;
            else
                return left;
            // Comparisons can be chained and group from the left: 3 > 2 = True compares the result
            // of 3 > 2 with True.
            left = std::make_unique<TBinary>(op, std::move(left), Additive());
        }
    }

    TNode Additive() {
        TNode left = Multiplicative();
        for (;;) {
            if (Symbol("+"))
                left = std::make_unique<TBinary>(TOperator::opAdd, std::move(left), Multiplicative());
            else if (Symbol("-"))
                left = std::make_unique<TBinary>(TOperator::opSub, std::move(left), Multiplicative());
            else
                return left;
        }
    }

    TNode Multiplicative() {
        TNode left = Unary();
        for (;;) {
            if (Symbol("*"))
                left = std::make_unique<TBinary>(TOperator::opMul, std::move(left), Unary());
            else if (Symbol("/"))
                left = std::make_unique<TBinary>(TOperator::opDiv, std::move(left), Unary());
            else if (Keyword("div"))
                left = std::make_unique<TBinary>(TOperator::opIntDiv, std::move(left), Unary());
            else if (Keyword("mod"))
                left = std::make_unique<TBinary>(TOperator::opMod, std::move(left), Unary());
            else
                return left;
        }
    }

    // The sign binds tighter than the products, so -2 * 3 is (-2) * 3. It may be repeated, and a
    // plus sign leaves no node behind.
    TNode Unary() {
        // Parentheses come back to this method through Primary and Or, so this guard counts them
        // as well as repeated signs.
        TDepth depth(*this);
        if (Symbol("-"))
            return std::make_unique<TUnary>(TOperator::opNeg, Unary());
        if (Symbol("+"))
            return Unary();
        return Primary();
    }

    TNode Primary() {
        SkipBlanks();
        if (FPos >= FText.size())
            Error("Operand expected");
        const char c = FText[FPos];
        // The parentheses leave no node of their own; they only make a whole Or expression count
        // as one operand.
        if (c == '(') {
            ++FPos;
            TNode inner = Or();
            if (!Symbol(")"))
                Error("\")\" expected");
            return inner;
        }
        if (c == '\'')
            return StringLiteral();
        // A point starts a number only when a digit follows: ".5" is accepted and "." alone is no
        // operand.
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && FPos + 1 < FText.size() &&
             std::isdigit(static_cast<unsigned char>(FText[FPos + 1]))))
            return Number();
        if (c == '<')
            return AngleName();
        if (IsIdentStart(c))
            return NameOrCall();
        Error("Operand expected");
    }

    TNode StringLiteral() {
        std::string text;
        ++FPos;
        for (;;) {
            if (FPos >= FText.size())
                Error("Unterminated string");
            if (FText[FPos] == '\'') {
                // Two quotes in a row stand for one inside the text, so 'it''s' gives it's. The
                // pair has to be looked for before a single quote is taken as the end.
                if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
                    text += '\'';
                    FPos += 2;
                    continue;
                }
                ++FPos;
                return std::make_unique<TLiteral>(TfrxValue::Text(std::move(text)));
            }
            text += FText[FPos++];
        }
    }

    TNode Number() {
        const size_t start = FPos;
        bool isFloat = false;
        while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos])))
            ++FPos;
        if (FPos < FText.size() && FText[FPos] == '.') {
            isFloat = true;
            ++FPos;
            while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos])))
                ++FPos;
        }
        // The exponent is looked at ahead and taken only if a digit follows the e and its optional
        // sign. In "1e" the number stays 1 and the e is left for the caller to refuse.
        if (FPos < FText.size() && (FText[FPos] == 'e' || FText[FPos] == 'E')) {
            size_t p = FPos + 1;
            if (p < FText.size() && (FText[p] == '+' || FText[p] == '-'))
                ++p;
            if (p < FText.size() && std::isdigit(static_cast<unsigned char>(FText[p]))) {
                isFloat = true;
                FPos = p;
                while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos])))
                    ++FPos;
            }
        }
        const std::string text = FText.substr(start, FPos - start);
        int64_t integer = 0;
        // A whole number too large for 64 bits is no error; it falls through and is read as a
        // Float.
        if (!isFloat && TryStrToInt64(text, integer))
            return std::make_unique<TLiteral>(TfrxValue::Integer(integer));
        double value = 0;
        // Numbers in an expression are read with fixed settings, so the same expression means the
        // same under each user locale.
        if (!TryStrToFloat(text, value, EnglishUSFormatSettings()))
            Error("Invalid number");
        return std::make_unique<TLiteral>(TfrxValue::Float(value));
    }

    TNode AngleName() {
        // The name ends at the first ">", even inside quotes, so neither a variable nor a field
        // name can contain that character. In return it may hold blanks and other characters that
        // a bare name cannot.
        const size_t close = FText.find('>', FPos + 1);
        if (close == std::string::npos)
            Error("\">\" expected");
        const std::string inner = Trim(std::string_view(FText).substr(FPos + 1, close - FPos - 1));
        FPos = close + 1;
        if (inner.empty())
            Error("Name expected");
        // The first point parts data set and field, so only the field may contain more points.
        // <Orders."Net.Total"> gives the data set Orders and the field Net.Total; the quotes
        // around the field are optional.
        const size_t dot = inner.find('.');
        if (dot != std::string::npos) {
            std::string field = Trim(std::string_view(inner).substr(dot + 1));
            if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
                field = field.substr(1, field.size() - 2);
            return std::make_unique<TField>(Trim(std::string_view(inner).substr(0, dot)), field);
        }
        return std::make_unique<TName>(inner);
    }

    TNode NameOrCall() {
        const size_t start = FPos;
        while (FPos < FText.size() && IsIdentChar(FText[FPos]))
            ++FPos;
        if (FPos < FText.size() && FText[FPos] == '#')
            ++FPos; // Page#, TotalPages#, Line#
        const std::string name = FText.substr(start, FPos - start);
        // True and False are recognised before variables and functions, in any case of letters, so
        // a context cannot redefine them.
        if (SameText(name, "True"))
            return std::make_unique<TLiteral>(TfrxValue::Boolean(true));
        if (SameText(name, "False"))
            return std::make_unique<TLiteral>(TfrxValue::Boolean(false));
        if (!Symbol("("))
            return std::make_unique<TName>(name);
        // A nested call counts twice toward the depth limit, here and in the Unary of its
        // argument.
        TDepth depth(*this);
        std::vector<TNode> arguments;
        // An empty list is tried first, because Or would fail on ")". After a comma an argument is
        // required, so "f(1,)" is an error.
        if (!Symbol(")")) {
            do
                arguments.push_back(Or());
            while (Symbol(","));
            if (!Symbol(")"))
                Error("\")\" expected");
        }
        return std::make_unique<TCall>(name, std::move(arguments));
    }

    const std::string& FText;
    size_t FPos = 0;
    int32_t FDepth = 0;
};

} // namespace

// ---------------------------------------------------------------------------------------------------------

TfrxExpression::TfrxExpression(const std::string& AText) : FText(AText) {
    // An error in the text leaves this constructor as an exception, so each constructed expression
    // has a complete tree.
    TParser parser(FText);
    FRoot = parser.Parse();
}

// Defaulted here and not earlier, since destroying the tree needs the complete node class, which
// this source defines.
TfrxExpression::~TfrxExpression() = default;
TfrxExpression::TfrxExpression(TfrxExpression&&) noexcept = default;
TfrxExpression& TfrxExpression::operator=(TfrxExpression&&) noexcept = default;

// A moved-from expression must not be evaluated, as its tree has gone to the other object.
TfrxValue TfrxExpression::Evaluate(IfrxExpressionContext& AContext) const {
    try {
        return FRoot->Evaluate(AContext);
    } catch (const EfrxExpressionError&) {
        throw;
    } catch (const std::exception& e) {
        // Errors of the library or of the context are given the one exception class callers have
        // to handle; an expression error passes through unchanged.
        throw EfrxExpressionError(e.what());
    }
}

// Cuts the text into parts in their original order: "Sum: [a + b] EUR" becomes the literal "Sum:
// ", an expression and the literal " EUR".
TfrxMemoText::TfrxMemoText(const std::string& AText) {
    std::string literal;
    size_t i = 0;
    while (i < AText.size()) {
        if (AText[i] != '[') {
            literal += AText[i++];
            continue;
        }
        // A doubled bracket stands for a single literal one. An expression therefore cannot begin
        // with "[". A closing bracket outside an expression needs no doubling.
        if (i + 1 < AText.size() && AText[i + 1] == '[') {
            literal += '[';
            i += 2;
            continue;
        }
        // The expression ends at the "]" that closes it, outside quoted texts and inner brackets.
        size_t j = i + 1;
        int depth = 0;
        bool quoted = false;
        for (; j < AText.size(); ++j) {
            const char c = AText[j];
            // A doubled quote inside a quoted text flips the flag twice and so leaves it as it
            // was.
            if (c == '\'')
                quoted = !quoted;
            if (quoted)
                continue;
            if (c == '[')
                ++depth;
            // The depth is tested before it is lowered. In "[a[1]]" the first "]" finds depth 1
            // and brings it to 0, and the second finds 0 and ends the expression.
            if (c == ']' && depth-- == 0)
                break;
        }
        if (j >= AText.size()) { // no closing bracket: plain text
            literal += AText.substr(i);
            break;
        }
        if (!literal.empty())
            FParts.push_back({std::move(literal), {}, nullptr, {}});
        literal.clear();
        TPart part;
        // The source keeps its brackets, so it is not empty even for "[]". HasExpressions relies
        // on that to tell expressions from literals.
        part.Source = AText.substr(i, j - i + 1);
        try {
            // Copies of the parts can share one parsed expression, which is constant and keeps no
            // state.
            part.Expression = std::make_shared<const TfrxExpression>(AText.substr(i + 1, j - i - 1));
        } catch (const EfrxExpressionError& e) {
            // One bad expression does not spoil the rest of the text: its part stays without an
            // expression and carries the message.
            part.ParseError = e.Message();
        }
        FParts.push_back(std::move(part));
        i = j + 1;
    }
    if (!literal.empty())
        FParts.push_back({std::move(literal), {}, nullptr, {}});
}

// A part that failed to parse counts as an expression too, because it has a source.
bool TfrxMemoText::HasExpressions() const {
    return std::any_of(FParts.begin(), FParts.end(), [](const TPart& P) { return !P.Source.empty(); });
}

// ---------------------------------------------------------------------------------------------------------
// Built-in functions

namespace {

// Each built-in calls this before it touches its arguments; without it the indexing below could
// run past the end of the vector.
void Arity(const std::string& AName, const std::vector<TfrxValue>& AArguments, size_t ACount) {
    if (AArguments.size() != ACount)
        Fail(Format("Wrong number of arguments for %s", {AName}));
}

// Brings a value into the form Format takes. A date is passed as its number, while null and
// Boolean values go as text.
TVarRec FormatArgument(const TfrxValue& AValue) {
    switch (AValue.Kind()) {
    case TfrxValue::TKind::Integer:
        return TVarRec(static_cast<long long>(AValue.AsInteger()));
    case TfrxValue::TKind::Float:
    case TfrxValue::TKind::DateTime:
        return TVarRec(AValue.AsFloat());
    default:
        return TVarRec(AValue.AsText());
    }
}

int64_t RoundHalfAway(double AValue) {
    // The limit lies just below 2^63, about 9.223e18, since converting a double outside the
    // integer range is undefined. NaN is refused as well. Halves go away from zero: 2.5 gives 3
    // and -2.5 gives -3.
    if (!std::isfinite(AValue) || std::fabs(AValue) > 9.2e18)
        Fail("Integer overflow");
    return static_cast<int64_t>(std::round(AValue));
}

// The number a value holds; false for null, NaN, infinities and a text that is no number, which the
// figure functions print as a dash.
bool FigureOf(const TfrxValue& AValue, double& ANumber) {
    // A Boolean does not count as a figure either.
    if (AValue.IsNull() || AValue.Kind() == TfrxValue::TKind::Boolean)
        return false;
    if (AValue.IsText()) {
        const std::string text = Trim(AValue.TextValue());
        // The fixed notation is tried before the user's own, so a text that both can read takes
        // its value from the fixed one.
        if (!TryStrToFloat(text, ANumber, EnglishUSFormatSettings()) &&
            !TryStrToFloat(text, ANumber, UserLocaleFormatSettings()))
            return false;
    } else {
        ANumber = AValue.AsFloat();
    }
    // An infinity may already have been stored in ANumber at this point, so the caller must use it
    // only when the answer is true.
    return std::isfinite(ANumber);
}

TfrxValue FigureText(const std::string& AName, const std::vector<TfrxValue>& AArguments,
                     const char* ASuffix) {
    Arity(AName, AArguments, 2);
    double number = 0;
    if (!FigureOf(AArguments[0], number))
        return TfrxValue::Text(kNotComputedText);
    return TfrxValue::Text(FormatFloatPicture(AArguments[1].AsText(), number, UserLocaleFormatSettings()) +
                           ASuffix);
}

using TBuiltIn = TfrxValue (*)(const std::string&, const std::vector<TfrxValue>&);

struct TBuiltInEntry {
    const char* Name;
    TBuiltIn Function;
};

// The functions behind the names of an expression. The lookup goes through the table from the top
// and takes the first match, so a name must appear only once. Each entry gets its own name for the
// error messages.
const TBuiltInEntry kBuiltIns[] = {
    // The figure functions: a dash for a value that is not computed.
    {"Num", [](const std::string& N, const std::vector<TfrxValue>& A) { return FigureText(N, A, ""); }},
    {"Pct", [](const std::string& N, const std::vector<TfrxValue>& A) { return FigureText(N, A, " %"); }},
    {"Dur",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 1);
         double seconds = 0;
         // A negative duration is shown as not computed, like a missing one.
         if (!FigureOf(A[0], seconds) || seconds < 0)
             return TfrxValue::Text(kNotComputedText);
         return TfrxValue::Text(AutoScaleSecondsText(seconds));
     }},
    {"FormatFloat",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 2);
         return TfrxValue::Text(FormatFloatPicture(A[0].AsText(), A[1].AsFloat(), UserLocaleFormatSettings()));
     }},
    {"FormatDateTime",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 2);
         return TfrxValue::Text(FormatDateTimeLCID(A[0].AsText(), 0, A[1].AsFloat()));
     }},
    {"Format",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 2);
         // Takes exactly one value after the picture, so a picture can use one placeholder only.
         return TfrxValue::Text(Format(A[0].AsText(), UserLocaleFormatSettings(), {FormatArgument(A[1])}));
     }},
    {"IntToStr",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 1);
         return TfrxValue::Text(IntToStr(A[0].AsInteger()));
     }},
    {"FloatToStr",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 1);
         return TfrxValue::Text(FloatToStr(A[0].AsFloat(), UserLocaleFormatSettings()));
     }},
    {"DateToStr",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 1);
         // The same path as FormatDateTime with a fixed picture, so DateToStr(x) equals
         // FormatDateTime('ddddd', x).
         return TfrxValue::Text(FormatDateTimeLCID("ddddd", 0, A[0].AsFloat()));
     }},
    {"TimeToStr",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 1);
         return TfrxValue::Text(FormatDateTimeLCID("tt", 0, A[0].AsFloat()));
     }},
    {"DateTimeToStr",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 1);
         return TfrxValue::Text(FormatDateTimeLCID("ddddd tt", 0, A[0].AsFloat()));
     }},
    {"StrToFloat",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 1);
         // The detour over text applies the text conversion to each kind of argument, where
         // AsFloat alone would take a number directly.
         return TfrxValue::Float(TfrxValue::Text(A[0].AsText()).AsFloat());
     }},
    {"StrToInt",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 1);
         int64_t value = 0;
         if (!TryStrToInt64(A[0].AsText(), value)) Fail(Format("'%s' is not a valid integer value", {A[0].AsText()}));
         return TfrxValue::Integer(value);
     }},
    {"Copy",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 3);
         const std::u32string text = Decode(A[0].AsText());
         // Positions count from 1. A start below 1 is moved to 1 without shortening the count, so
         // Copy('abc', -1, 2) is "ab".
         const int64_t from = std::max<int64_t>(A[1].AsInteger(), 1) - 1;
         const int64_t count = std::max<int64_t>(A[2].AsInteger(), 0);
         // substr throws for a start beyond the end, so that case answers an empty text here. A
         // count that is too large needs no care, as substr stops at the end.
         if (from >= static_cast<int64_t>(text.size())) return TfrxValue::Text("");
         return TfrxValue::Text(Encode(text.substr(static_cast<size_t>(from), static_cast<size_t>(count))));
     }},
    {"Length",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 1);
         return TfrxValue::Integer(static_cast<int64_t>(Decode(A[0].AsText()).size()));
     }},
    {"Pos",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 2);
         const std::u32string sub = Decode(A[0].AsText()), text = Decode(A[1].AsText());
         // An empty text to look for gives 0, where find would report a match at the start.
         // Otherwise the answer counts characters from 1 and fits Copy: Pos('c', 'abc') is 3.
         const size_t at = sub.empty() ? std::u32string::npos : text.find(sub);
         return TfrxValue::Integer(at == std::u32string::npos ? 0 : static_cast<int64_t>(at) + 1);
     }},
    {"Trim",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 1);
         return TfrxValue::Text(Trim(A[0].AsText()));
     }},
    {"UpperCase",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 1);
         return TfrxValue::Text(UpperCase(A[0].AsText()));
     }},
    {"LowerCase",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 1);
         return TfrxValue::Text(LowerCase(A[0].AsText()));
     }},
    {"Round",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 1);
         return TfrxValue::Integer(RoundHalfAway(A[0].AsFloat()));
     }},
    {"Trunc",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 1);
         return TfrxValue::Integer(A[0].AsInteger());
     }},
    {"Frac",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 1);
         const double v = A[0].AsFloat();
         // Keeps the sign: Frac(-1.25) is -0.25, and together with Int, which cuts toward zero, it
         // adds up to the value again.
         return TfrxValue::Float(v - std::trunc(v));
     }},
    {"Int",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 1);
         return TfrxValue::Float(std::trunc(A[0].AsFloat()));
     }},
    {"Abs",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 1);
         // An integer stays an integer, except the smallest one, whose positive counterpart does
         // not fit and which goes on as a Float.
         if (A[0].Kind() == TfrxValue::TKind::Integer && A[0].AsInteger() != INT64_MIN)
             return TfrxValue::Integer(std::llabs(A[0].AsInteger()));
         return TfrxValue::Float(std::fabs(A[0].AsFloat()));
     }},
    {"Min",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 2);
         // Returns the chosen argument itself with its kind, not a converted number. If both are
         // equal the first one wins, in Max as well.
         return Compare(A[0], A[1]) <= 0 ? A[0] : A[1];
     }},
    {"Max",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 2);
         return Compare(A[0], A[1]) >= 0 ? A[0] : A[1];
     }},
    {"Sqrt",
     [](const std::string& N, const std::vector<TfrxValue>& A) {
         Arity(N, A, 1);
         const double v = A[0].AsFloat();
         // The square root of a negative number would be NaN; an error stops the expression
         // instead.
         if (v < 0) Fail("Invalid floating point operation");
         return TfrxValue::Float(std::sqrt(v));
     }},
};

} // namespace

// False means only that no entry has this name, and AResult is then left alone. A wrong count or a
// bad value in a known function throws. Letter case in the name is ignored.
bool CallBuiltInFunction(const std::string& AName, const std::vector<TfrxValue>& AArguments,
                         TfrxValue& AResult) {
    for (const TBuiltInEntry& entry : kBuiltIns)
        if (SameText(AName, entry.Name)) {
            AResult = entry.Function(entry.Name, AArguments);
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// FormatFloat

namespace {

// Splits at ";" outside quotes.
std::vector<std::string> Sections(const std::string& AFormat) {
    // Starts with one section, so the result is not empty even for an empty format and the caller
    // may read the first one unchecked.
    std::vector<std::string> sections(1);
    char quote = 0;
    for (const char c : AFormat) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            sections.emplace_back();
            continue;
        }
        // The quotes stay in the section, because FormatSection still has to know which text is
        // literal. The format 0.0;(0.0);"n;a" gives three sections, and the last keeps its
        // semicolon.
        sections.back() += c;
    }
    return sections;
}

// Expects digits only, as a sign would be counted as one. The separator goes wherever a multiple
// of three digits remains: "1234567" gets it before the 2 and before the 5.
std::string GroupThousands(const std::string& ADigits, char ASeparator) {
    std::string result;
    for (size_t i = 0; i < ADigits.size(); ++i) {
        if (i > 0 && (ADigits.size() - i) % 3 == 0)
            result += ASeparator;
        result += ADigits[i];
    }
    return result;
}

std::string FormatSection(const std::string& ASection, double AValue, bool AWithSign,
                          const TFormatSettings& ASettings) {
    // Literal text before and after the digit placeholders; quotes are dropped.
    std::string prefix, core, suffix;
    char quote = 0;
    bool inCore = false, afterCore = false;
    std::string pendingLiteral;
    for (size_t i = 0; i < ASection.size(); ++i) {
        const char c = ASection[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                (afterCore || inCore ? pendingLiteral : prefix) += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        // An E belongs to the pattern only within the digits and with a sign after it, and a sign
        // only directly after such an E. In "0 EUR" the E is therefore literal text.
        const bool placeholder =
            c == '0' || c == '#' || c == '.' || c == ',' ||
            ((c == 'E' || c == 'e') && inCore && i + 1 < ASection.size() &&
             (ASection[i + 1] == '+' || ASection[i + 1] == '-')) ||
            ((c == '+' || c == '-') && !core.empty() && (core.back() == 'E' || core.back() == 'e'));
        if (placeholder && !afterCore) {
            inCore = true;
            pendingLiteral.clear();
            core += c;
        } else if (inCore) {
            // The first unquoted literal character after the digits closes the pattern; a 0 or #
            // further on is printed as it stands.
            afterCore = true;
            pendingLiteral += c;
        } else {
            prefix += c;
        }
    }
    suffix = pendingLiteral;
    // A section without placeholders prints only its text and no value, which lets a zero section
    // show a word.
    if (core.empty())
        return prefix + suffix;

    const size_t exponentAt = core.find_first_of("Ee");
    const std::string mantissa = core.substr(0, exponentAt);
    const size_t point = mantissa.find('.');
    const std::string integerPattern = mantissa.substr(0, point);
    const std::string fractionPattern =
        point == std::string::npos ? std::string() : mantissa.substr(point + 1);
    const auto minInteger =
        static_cast<int32_t>(std::count(integerPattern.begin(), integerPattern.end(), '0'));
    const bool thousands = integerPattern.find(',') != std::string::npos;
    const auto minDecimals =
        static_cast<int32_t>(std::count(fractionPattern.begin(), fractionPattern.end(), '0'));
    // A 0 is a decimal that is always printed, a # one that is printed only if needed. With 0.0#
    // the limits are 1 and 2, so 2.5 stays 2.5 and 2.456 becomes 2.46.
    const auto maxDecimals =
        minDecimals + static_cast<int32_t>(std::count(fractionPattern.begin(), fractionPattern.end(), '#'));

    // The sign is dropped here and put back in the last line, if the caller asked for it.
    double value = std::fabs(AValue);
    std::string exponentText;
    if (exponentAt != std::string::npos && std::isfinite(value)) {
        const std::string exponentPattern = core.substr(exponentAt);
        const int32_t integerDigits = std::max<int32_t>(
            1, static_cast<int32_t>(std::count_if(integerPattern.begin(), integerPattern.end(),
                                                  [](char C) { return C == '0' || C == '#'; })));
        int32_t exponent = 0;
        // Zero has no logarithm, so it keeps the exponent 0.
        if (value != 0) {
            // Scales the value to as many integer digits as the pattern has: 12345 becomes
            // 1.23E+04 by 0.00E+00 and 12.3E+3 by 00.0E+0.
            exponent = static_cast<int32_t>(std::floor(std::log10(value))) - (integerDigits - 1);
            value /= std::pow(10.0, exponent);
            // Rounding can add a digit. With 0.0E+0 the value 999.96 scales to 9.9996, which would
            // print as 10.0E+2; the check turns it into 1.0E+3.
            if (std::round(value * std::pow(10.0, maxDecimals)) >=
                std::pow(10.0, integerDigits + maxDecimals)) {
                value /= 10;
                ++exponent;
            }
        }
        const auto exponentDigits =
            static_cast<int32_t>(std::count(exponentPattern.begin(), exponentPattern.end(), '0'));
        // A plus in the pattern prints the sign of each exponent, a minus only that of negative
        // ones.
        const bool alwaysSign = exponentPattern.size() > 1 && exponentPattern[1] == '+';
        std::string digits = IntToStr(std::abs(exponent));
        while (static_cast<int32_t>(digits.size()) < exponentDigits)
            digits.insert(digits.begin(), '0');
        exponentText =
            std::string(1, exponentPattern[0]) + (exponent < 0 ? "-" : (alwaysSign ? "+" : "")) + digits;
    }

    // The text is made with US settings so that the point can be searched for below. The user's
    // separators are put in afterwards.
    std::string fixed = FloatToStrF(value, TFloatFormat::ffFixed, 18, maxDecimals, EnglishUSFormatSettings());
    std::string integerPart = fixed.substr(0, fixed.find('.'));
    std::string fractionPart =
        fixed.find('.') == std::string::npos ? std::string() : fixed.substr(fixed.find('.') + 1);
    while (static_cast<int32_t>(fractionPart.size()) > minDecimals && !fractionPart.empty() &&
           fractionPart.back() == '0')
        fractionPart.pop_back();
    // Without a 0 before the point a lone zero is left out: 0.5 by #.00 prints as .50.
    if (integerPart == "0" && minInteger == 0)
        integerPart.clear();
    while (static_cast<int32_t>(integerPart.size()) < minInteger)
        integerPart.insert(integerPart.begin(), '0');
    // Grouping follows the padding, so the added zeros are grouped as well: 7 by 0,000 gives
    // 0,007.
    if (thousands)
        integerPart = GroupThousands(integerPart, ASettings.ThousandSeparator);
    std::string number = integerPart;
    // The decimal separator is written only if decimals are left, so 2 by 0.## prints as 2 without
    // a trailing point.
    if (!fractionPart.empty())
        number += ASettings.DecimalSeparator + fractionPart;
    // Looks at the printed digits, not at the value: -0.001 by 0.00 prints as 0.00 and not as
    // -0.00. The minus goes before the prefix, so -5 by $0 is -$5.
    const bool nonZero = number.find_first_of("123456789") != std::string::npos;
    return (AWithSign && AValue < 0 && nonZero ? "-" : "") + prefix + number + exponentText + suffix;
}

} // namespace

// The sections of the format stand for positive, negative and zero values. NaN and infinities are
// sorted out first, as no picture applies to them.
std::string FormatFloatPicture(const std::string& AFormat, double AValue, const TFormatSettings& ASettings) {
    if (std::isnan(AValue))
        return "NAN";
    if (std::isinf(AValue))
        return AValue > 0 ? "INF" : "-INF";
    if (AFormat.empty())
        return FloatToStr(AValue, ASettings);
    const std::vector<std::string> sections = Sections(AFormat);
    // Only an exact zero takes the third section; 0.001 stays with the first one even if it prints
    // as 0.00. An empty section counts as not given.
    if (AValue == 0 && sections.size() >= 3 && !sections[2].empty())
        return FormatSection(sections[2], AValue, false, ASettings);
    // The negative section gets no automatic minus and has to show the sign by itself: -5 by 0;(0)
    // prints as (5). If that section is empty, the first one is used and adds the minus.
    if (AValue < 0 && sections.size() >= 2 && !sections[1].empty())
        return FormatSection(sections[1], AValue, false, ASettings);
    return FormatSection(sections[0], AValue, true, ASettings);
}

// Reads the name and the number of parameters; types, default values and the result type are
// passed over. "function F(A, B: Double; C: Integer): Double" gives F and 3.
void ParseFunctionDeclaration(const std::string& ADeclaration, std::string& AName, int32_t& AArity) {
    std::string text = Trim(ADeclaration);
    if (!StartsText("function ", text) && !StartsText("procedure ", text))
        Fail(Format("Invalid function declaration \"%s\"", {ADeclaration}));
    text = Trim(std::string_view(text).substr(text.find(' ') + 1));
    size_t end = 0;
    while (end < text.size() && IsIdentChar(text[end]))
        ++end;
    AName = text.substr(0, end);
    if (AName.empty() || !IsIdentStart(AName[0]))
        Fail(Format("Invalid function declaration \"%s\"", {ADeclaration}));
    AArity = 0;
    const size_t open = text.find('(');
    // Without parentheses the function has no parameters.
    if (open == std::string::npos)
        return;
    const size_t close = text.find(')', open);
    if (close == std::string::npos)
        Fail(Format("Invalid function declaration \"%s\"", {ADeclaration}));
    const std::string parameters = text.substr(open + 1, close - open - 1);
    size_t from = 0;
    // The loop also runs for a start equal to the length, which handles an empty list in one pass.
    // Its blank group is not counted, so "()" gives 0, and neither is the one after a trailing
    // semicolon.
    while (from <= parameters.size()) {
        size_t to = parameters.find(';', from);
        if (to == std::string::npos)
            to = parameters.size();
        const std::string group = parameters.substr(from, to - from);
        const std::string names = group.substr(0, group.find(':'));
        // Names that share a type are parted by commas, so a group holds one more name than it has
        // commas: "A, B: Double" adds 2.
        if (!Trim(names).empty())
            AArity += static_cast<int32_t>(std::count(names.begin(), names.end(), ',')) + 1;
        from = to + 1;
    }
}

} // namespace hypnova
