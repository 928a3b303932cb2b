/*
 * Checks the report expression language by evaluating short source texts and comparing the results
 * as strings. TContext stands in for the host that supplies variables, fields and functions;
 * Evaluated parses and runs a text against it, and Describe turns the value into a string tagged
 * with its kind. Most tests are tables of source and expected string, run against one context per
 * test. The last two leave evaluation aside and check how memo texts are split and function
 * declarations are read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "common/Format.h"
#include "common/StrUtils.h"
#include "reportengine/Expression.h"

namespace hypnova {
namespace {

// Variables, one dataset row and two host functions; counts the host calls.
class TContext : public IfrxExpressionContext {
public:
    // Keys must be in upper case, because GetVariable converts the requested name before its
    // lookup: psghyp_tst finds PSGHYP_TST, but a key added in lower case would not be found.
    std::map<std::string, TfrxValue> Variables{{"PSGHYP_TST", TfrxValue::Float(19590)},
                                               {"NAME", TfrxValue::Text("O'Brien")},
                                               {"NOTHING", TfrxValue()},
                                               {"COUNT", TfrxValue::Integer(7)},
                                               {"PAGE#", TfrxValue::Integer(2)},
                                               {"BIRTH", TfrxValue::DateTime(25000.5)}};
    // Counts calls to Twice alone, so a test can tell whether an argument was evaluated.
    int Calls = 0;

    // The return value says whether the name exists, not whether it holds anything: NOTHING
    // returns true with a null value, so <Nothing> is null while <Unknown> is an error.
    bool GetVariable(const std::string& AName, TfrxValue& AValue) override {
        const auto found = Variables.find(UpperCase(AName));
        if (found == Variables.end())
            return false;
        AValue = found->second;
        return true;
    }
    // The field shares its name with a variable but holds 120.5 instead of 19590, so a lookup that
    // confused the two would show.
    bool GetField(const std::string& ADataSet, const std::string& AField, TfrxValue& AValue) override {
        if (!SameText(ADataSet, "SplitAnalysis") || !SameText(AField, "PSGHyp_TST"))
            return false;
        AValue = TfrxValue::Float(120.5);
        return true;
    }
    // Name and argument count must both match; false leaves the name unresolved, which ends as an
    // error. IsReportModeCompact is also reached when written without brackets, since no variable
    // has that name.
    bool CallFunction(const std::string& AName, const std::vector<TfrxValue>& AArguments,
                      TfrxValue& AResult) override {
        if (SameText(AName, "Twice") && AArguments.size() == 1) {
            ++Calls;
            AResult = TfrxValue::Float(AArguments[0].AsFloat() * 2);
            return true;
        }
        if (SameText(AName, "IsReportModeCompact") && AArguments.empty()) {
            AResult = TfrxValue::Boolean(true);
            return true;
        }
        return false;
    }
};

// The kind and the text of a value, numbers in the English format.
std::string Describe(const TfrxValue& AValue) {
    // The prefix keeps equal numbers of different kinds apart: 7 div 2 gives i:3, whereas Sqrt(16)
    // gives f:4. A date is shown as its day number, so a date plus one stays recognisable as
    // d:25001.5.
    switch (AValue.Kind()) {
    case TfrxValue::TKind::Null:
        return "null";
    case TfrxValue::TKind::Boolean:
        return "b:" + AValue.AsText();
    case TfrxValue::TKind::Integer:
        return "i:" + AValue.AsText();
    case TfrxValue::TKind::Float:
        return "f:" + FloatToStr(AValue.AsFloat());
    case TfrxValue::TKind::DateTime:
        return "d:" + FloatToStr(AValue.AsFloat());
    case TfrxValue::TKind::Text:
        return "s:" + AValue.TextValue();
    }
    return "?";
}

// Parse errors and evaluation errors both become "error", so a test that must tell them apart has
// to construct TfrxExpression itself. Exceptions of other types pass through and fail the test.
std::string Evaluated(const std::string& AText, TContext& AContext) {
    try {
        return Describe(TfrxExpression(AText).Evaluate(AContext));
    } catch (const EfrxExpressionError&) {
        return "error";
    }
}

TEST(ExpressionTest, OperatorsPrecedenceAndValues) {
    // The slash gives a float and div cuts towards zero, so -7 div 2 is -3. Comparisons bind
    // tighter than and; not stops before or, which is why only the bracketed form is False. Null
    // spreads through arithmetic, joins text as nothing, and equals null but not 0. An integer sum
    // past the 64-bit range turns into a float.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"1 + 2 * 3", "i:7"},
        {"(1 + 2) * 3", "i:9"},
        {"-2 * -3", "i:6"},
        {"7 / 2", "f:3.5"},
        {"7 div 2", "i:3"},
        {"7 mod 2", "i:1"},
        {"-7 div 2", "i:-3"},
        {"2.5E1 + 1", "f:26"},
        {".5 + 1", "f:1.5"},
        {"<PSGHyp_TST> / 60", "f:326.5"},
        {"psghyp_tst / 60 > 300", "b:True"},
        {"'Total: ' + 3", "s:Total: 3"},
        {"'it''s'", "s:it's"},
        {"<Name> + '!'", "s:O'Brien!"},
        {"1 < 2 and 2 < 3", "b:True"},
        {"not 1 = 1 or 2 >= 2", "b:True"},
        {"not (1 = 1 or 2 >= 2)", "b:False"},
        {"1 <> 1", "b:False"},
        {"'abc' < 'abd'", "b:True"},
        {"'10' = 10", "b:True"},
        {"<Nothing>", "null"},
        {"<Nothing> + 1", "null"},
        {"<Nothing> + 'x'", "s:x"},
        {"<Nothing> = <Nothing>", "b:True"},
        {"<Nothing> = 0", "b:False"},
        {"<Nothing> < 1", "b:False"},
        {"True and False", "b:False"},
        {"Count * 2", "i:14"},
        {"<Page#>", "i:2"},
        {"Page# + 1", "i:3"},
        {"<SplitAnalysis.\"PSGHyp_TST\">", "f:120.5"},
        {"IsReportModeCompact", "b:True"},
        {"Birth + 1", "d:25001.5"},
        {"9223372036854775807 + 1", "f:9.22337203685478E18"},
    };
    TContext context;
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Evaluated(text, context), expected) << text;
}

TEST(ExpressionTest, ErrorsAndLimits) {
    // These fail as errors instead of yielding infinity, NaN or a wrapped number: Round(1E300) has
    // no integer to return, and Sqrt(-1) no real result.
    const std::vector<const char*> failing = {
        "1 / 0",
        "5 mod 0",
        "Unknown + 1",
        "<Unknown>",
        "<SplitAnalysis.\"Nope\">",
        "NoSuchFunction(1)",
        "Copy('a', 1)",
        "IIF(1, 2)",
        "Sqrt(-1)",
        "StrToInt('x')",
        "'text' * 2",
        "Round(1E300)",
    };
    TContext context;
    for (const char* text : failing)
        EXPECT_EQ(Evaluated(text, context), "error") << text;

    // These must throw from the constructor, before any context is involved; the empty text counts
    // as unparsable too.
    const std::vector<std::string> unparsable = {"1 +", "(1", "'open", "1 2", "<Name", "", "Copy(1,", "@"};
    for (const std::string& text : unparsable)
        EXPECT_THROW(TfrxExpression{text}, EfrxExpressionError) << text;
    // Nesting is limited: 100 brackets are refused and 30 are accepted, so the limit may move only
    // between those. A long run of minus signs is refused as well.
    EXPECT_THROW(TfrxExpression(std::string(100, '(') + "1" + std::string(100, ')')), EfrxExpressionError);
    EXPECT_THROW(TfrxExpression(std::string(200, '-') + "1"), EfrxExpressionError);
    // A number of 5000 digits lies far beyond the range of a double and must not be read as
    // infinity.
    EXPECT_THROW(TfrxExpression(std::string(5000, '1')), EfrxExpressionError);
    EXPECT_NO_THROW(TfrxExpression(std::string(30, '(') + "1" + std::string(30, ')')));
}

TEST(ExpressionTest, IIFAndLogicEvaluateOnlyWhatDecides) {
    TContext context;
    // The branch not taken would divide by zero, so evaluating it would turn the result into an
    // error.
    EXPECT_EQ(Evaluated("IIF(1 > 0, 'yes', 1 / 0)", context), "s:yes");
    EXPECT_EQ(Evaluated("IIF(False, Twice(1), Twice(2))", context), "f:4");
    // Twice(2) gave the 4 above; a count of one proves that Twice(1) never ran.
    EXPECT_EQ(context.Calls, 1);
    EXPECT_EQ(Evaluated("False and (1 / 0 = 1)", context), "b:False");
    // An unknown name still parses and fails only when evaluated, so the deciding True hides it.
    EXPECT_EQ(Evaluated("True or Unknown", context), "b:True");
}

TEST(ExpressionTest, BuiltIns) {
    // Halves round away from zero: 1234567.25 prints .3, and Round(-2.5) is -3. Format sections
    // stand for positive, negative and zero values in that order. Round and Trunc return integers
    // but Int returns a float. Day 25000.5 is counted from 1899-12-30, its half being noon. Copy
    // past the end gives an empty text, and Pos gives 0 when nothing is found.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"FormatFloat('0.00', 2.345)", "s:2.35"},
        {"FormatFloat('#,##0.0', 1234567.25)", "s:1,234,567.3"},
        {"FormatFloat('0.#', 2)", "s:2"},
        {"FormatFloat('#.00', 0.5)", "s:.50"},
        {"FormatFloat('0.0', -2.25)", "s:-2.3"},
        {"FormatFloat('0.0;(0.0);zero', -2.25)", "s:(2.3)"},
        {"FormatFloat('0.0;(0.0);zero', 0)", "s:zero"},
        {"FormatFloat('0.00E+00', 12345)", "s:1.23E+04"},
        {"FormatFloat('0 \"min\"', 42)", "s:42 min"},
        {"FormatDateTime('yyyy-mm-dd hh:nn', 25000.5)", "s:1968-06-11 12:00"},
        {"Format('%2.1f', 326.54)", "s:326.5"},
        {"Format('%d events', 12)", "s:12 events"},
        {"IntToStr(42)", "s:42"},
        {"StrToFloat('2.5') * 2", "f:5"},
        {"StrToInt('12') + 1", "i:13"},
        {"Copy('Schläfer', 5, 3)", "s:äfe"},
        {"Copy('abc', 10, 2)", "s:"},
        {"Length('Schläfer')", "i:8"},
        {"Pos('fer', 'Schläfer')", "i:6"},
        {"Pos('x', 'abc')", "i:0"},
        {"Trim('  a b  ')", "s:a b"},
        {"UpperCase('abc')", "s:ABC"},
        {"LowerCase('ABC')", "s:abc"},
        {"Round(2.5)", "i:3"},
        {"Round(-2.5)", "i:-3"},
        {"Trunc(-2.7)", "i:-2"},
        {"Frac(2.75)", "f:0.75"},
        {"Int(-2.75)", "f:-2"},
        {"Abs(-3)", "i:3"},
        {"Min(3, 2.5)", "f:2.5"},
        {"Max('a', 'b')", "s:b"},
        {"Sqrt(16)", "f:4"},
        {"Twice(21)", "f:42"},
        {"twice(1) + TWICE(1)", "f:4"},
    };
    TContext context;
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Evaluated(text, context), expected) << text;
}

// Copy, Length and Pos count characters of every length; a byte of no valid UTF-8 sequence (data from
// elsewhere) is one character, and Copy hands such bytes back as they were.
TEST(ExpressionTest, TextFunctionsCountCharacters) {
    TContext context;
    // Characters of one, two, three, four and one bytes: eleven bytes, but a length of 5.
    context.Variables["WIDE"] = TfrxValue::Text("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"); // aé€😀z
    // The literal is split because a hex escape takes every hex digit that follows, so the A would
    // be swallowed. No character here is complete except A, which makes four: C3, A, E2 and 82.
    context.Variables["CUT"] = TfrxValue::Text("\xC3"
                                               "A\xE2\x82");
    // C0 80 is an overlong form of the zero character and counts as two separate bytes, giving a
    // length of 5.
    context.Variables["LATIN"] = TfrxValue::Text("x\xFFy\xC0\x80");
    // This character's code point is FF, the same number as the raw byte below. Only the raw byte
    // may be found in LATIN, at position 2.
    context.Variables["YDIAERESIS"] = TfrxValue::Text("\xC3\xBF");
    context.Variables["RAWFF"] = TfrxValue::Text("\xFF");
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"Length(<Wide>)", "i:5"},
        {"Copy(<Wide>, 2, 3)", "s:\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"Copy(<Wide>, 4, 1)", "s:\xF0\x9F\x98\x80"},
        {"Copy(<Wide>, 5, 9)", "s:z"},
        {"Copy(<Wide>, 6, 1)", "s:"},
        {"Pos('z', <Wide>)", "i:5"},
        {"Pos(Copy(<Wide>, 3, 2), <Wide>)", "i:3"},
        // A lead byte cut short is one character and takes nothing after it.
        {"Length(<Cut>)", "i:4"},
        {"Copy(<Cut>, 2, 1)", "s:A"},
        {"Copy(<Cut>, 3, 2)", "s:\xE2\x82"},
        // Bytes that are not UTF-8 are neither read as ISO-8859-1 nor an overlong form as its character.
        {"Length(<Latin>)", "i:5"},
        {"Copy(<Latin>, 1, 5)", "s:x\xFFy\xC0\x80"},
        {"Copy(<Latin>, 4, 1)", "s:\xC0"},
        {"Pos(<YDiaeresis>, <Latin>)", "i:0"},
        {"Pos(<RawFF>, <Latin>)", "i:2"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Evaluated(text, context), expected) << text;
}

// The figure functions print a dash for whatever is not a computed number: NaN as a float or as the text
// a results document holds, null, infinities, a text that is no number; negatives print as numbers
// except as a duration.
TEST(ExpressionTest, FigureFunctions) {
    TContext context;
    context.Variables["NANFLOAT"] = TfrxValue::Float(NAN);
    context.Variables["NANTEXT"] = TfrxValue::Text("NAN");
    context.Variables["NOTHING"] = TfrxValue();
    // Replaces the integer 7 of the context with text, to show that a numeric text is printed as a
    // number.
    context.Variables["COUNT"] = TfrxValue::Text("62");
    const std::string dash = "s:\u2013";
    // Pct appends the sign without scaling. Dur drops fractions and switches from minutes and
    // seconds to hours and minutes at 3600: 21900 is 6 hours and 300 seconds, hence 06h05m. Hours
    // may grow past two digits. A wrong argument count remains an error and does not become a
    // dash.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"Num(10.25, '0.0')", "s:10.3"},
        {"Num(0, '0.0')", "s:0.0"},
        {"Num(-2.25, '0.0')", "s:-2.3"},
        {"Num(123456789.5, '0')", "s:123456790"},
        {"Num(1E300, '0.0E+00')", "s:1.0E+300"},
        {"Num(<COUNT>, '0')", "s:62"},
        {"Num(<NanFloat>, '0.0')", dash},
        {"Num(<NanText>, '0.0')", dash},
        {"Num(<Nothing>, '0.0')", dash},
        {"Num('abc', '0.0')", dash},
        {"Num(1E308 * 10, '0.0')", dash},
        {"Pct(44.67, '0.0')", "s:44.7 %"},
        {"Pct(0, '0')", "s:0 %"},
        {"Pct(<NanText>, '0.0')", dash},
        {"Dur(0)", "s:00m00s"},
        {"Dur(3599.9)", "s:59m59s"},
        {"Dur(3600)", "s:01h00m"},
        {"Dur(21900)", "s:06h05m"},
        {"Dur(360000)", "s:100h00m"},
        {"Dur(1E20)", "s:27777777777777776h00m"},
        {"Dur(-1)", dash},
        {"Dur(<NanFloat>)", dash},
        {"Dur(<Nothing>)", dash},
        {"Num(1)", "error"},
        {"Dur(1, 2)", "error"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Evaluated(text, context), expected) << text;
}

TEST(ExpressionTest, MemoTexts) {
    // A doubled opening bracket stands for a literal one, so [[sic] stays in the text around it.
    // The six parts include the single space between the last two expressions.
    const TfrxMemoText memo("Total: [<PSGHyp_TST> / 60] min [[sic] [1 +] [IIF(1 = 1, '[x]', '')]");
    const auto& parts = memo.Parts();
    ASSERT_EQ(parts.size(), 6u);
    EXPECT_EQ(parts[0].Literal, "Total: ");
    EXPECT_EQ(parts[1].Source, "[<PSGHyp_TST> / 60]");
    ASSERT_TRUE(parts[1].Expression);
    EXPECT_EQ(parts[2].Literal, " min [sic] ");
    // An expression that does not parse keeps its source and its reason as a part of its own; the
    // constructor does not throw, and the parts after it are still read.
    EXPECT_EQ(parts[3].Source, "[1 +]");
    EXPECT_FALSE(parts[3].Expression);
    EXPECT_FALSE(parts[3].ParseError.empty());
    // Brackets inside a quoted string do not end the expression.
    EXPECT_EQ(parts[5].Source, "[IIF(1 = 1, '[x]', '')]");
    EXPECT_TRUE(memo.HasExpressions());
    // An opening bracket that is never closed is plain text.
    EXPECT_FALSE(TfrxMemoText("plain [ text").HasExpressions());
    EXPECT_EQ(TfrxMemoText("plain [ text").Parts()[0].Literal, "plain [ text");
}

TEST(ExpressionTest, FunctionDeclarations) {
    // The arity counts parameter names, not groups: i,j: Integer adds two, which makes three with
    // A.
    const std::vector<std::tuple<const char*, const char*, int32_t>> cases = {
        {"function GetArrayItem(A: String; i: Integer): Variant", "GetArrayItem", 2},
        {"function GetArrayItem2D(A: String; i,j: Integer): Variant", "GetArrayItem2D", 3},
        {"function IsReportModeCompact: Boolean", "IsReportModeCompact", 0},
        {"function SecToHHMM(Seconds: Extended): String", "SecToHHMM", 1},
    };
    for (const auto& [declaration, name, arity] : cases) {
        std::string parsedName;
        // Starting at -1 makes sure that an arity of 0 was really set by the parser.
        int32_t parsedArity = -1;
        ParseFunctionDeclaration(declaration, parsedName, parsedArity);
        EXPECT_EQ(parsedName, name);
        EXPECT_EQ(parsedArity, arity) << declaration;
    }
    std::string name;
    int32_t arity = 0;
    EXPECT_THROW(ParseFunctionDeclaration("var x: Integer", name, arity), EfrxExpressionError);
    // Doubling the quote matches how the expression parser reads it: 'it''s' evaluates back to
    // it's.
    EXPECT_EQ(QuotedStringLiteral("it's"), "'it''s'");
}

} // namespace
} // namespace hypnova
