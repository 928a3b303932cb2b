/*
 * Checks the text rules for signal labels, derivations, units and linked signal names, then runs
 * the same parsers and the date convertor over generated byte strings. The table tests give each
 * function a text and compare the exact result, including texts it must hand back unchanged. The
 * last test has no expected texts; it checks properties that have to hold for whatever comes in,
 * such as splitting a text and joining it again. The functions are called directly on strings, so
 * the tables can be extended without any setup.
 */
#include <gtest/gtest.h>

#include "edf/EDFplus.h"

namespace hypnova {
namespace {

TEST(EDFplusTest, SignalTypesAndStandardLabels) {
    // The type is found from the start of the label in either letter case, so even "EEGx" is type
    // 9. Being standard is a separate question: "EEG C3:A1" has a type but its electrode part is
    // refused. Labels of no known type, the empty one included, get 24.
    const struct {
        const char* Label;
        int Type;
        bool Standard;
    } cases[] = {
        {"EEG C3-A2", 9, true},  {"eeg Fpz-Cz", 9, true},  {"EEGx", 9, true},         {"EEG", 9, true},
        {"EEG C3:A1", 9, false}, {"EEG 3C-A1", 9, false},  {"ECG avr", 10, true},     {"ECG V10", 10, false},
        {"ECG", 10, true},       {"Resp nasal", 18, true}, {"Sound SPL x", 21, true}, {"SaO2", 19, true},
        {"Pleth", 24, false},    {"", 24, false},          {"% Sat", 7, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SignalTypeIndex(c.Label), c.Type) << c.Label;
        EXPECT_EQ(IsStandardSignalLabel(c.Label), c.Standard) << c.Label;
    }
    std::string label = "EEG C3-EEG A1";
    // The argument is changed in place. The type is taken off each term, not just the front, and a
    // label without a known type is left whole.
    EXPECT_EQ(StripSignalType(label), 9);
    EXPECT_EQ(label, "C3-A1");
    label = "Pleth";
    EXPECT_EQ(StripSignalType(label), 24);
    EXPECT_EQ(label, "Pleth");
    EXPECT_EQ(StandardDimensions().size(), 15u);
    EXPECT_STREQ(StandardDimensions()[14], "dBC");
}

TEST(EDFplusTest, DerivationsAndNormalisation) {
    // Equal terms are added up after the brackets are opened: in (C3-A1)-(C4-A1) the two A1 cancel
    // and C3-C4 is left. Names match in either case, so 2*C3 and c3 make 3*C3. A text that cannot
    // be read as a derivation, such as one with an open bracket, comes back unchanged, while a
    // full cancellation gives an empty text.
    const struct {
        const char* Text;
        const char* Simplified;
    } simplify[] = {
        {"+C3-A1", "C3-A1"},
        {"(C3-A1)-(C4-A1)", "C3-C4"},
        {"C3 - A1", "C3 - A1"},
        {"C3-(A1+A2)", "C3-(A1+A2)"},
        {"A+A", "2*A"},
        {"+(Flow)-(Flow)", ""},
        {"Pos+-Neg-", "Pos+-Neg-"},
        {"C3-(A1", "C3-(A1"},
        {"-A+B", "B-A"},
        {"2*C3-3*A1+c3", "3*C3-3*A1"},
        {"x*C3", "x*C3"},
        {"  ", "  "},
    };
    for (const auto& c : simplify)
        EXPECT_EQ(SimplifyDerivation(c.Text), c.Simplified) << c.Text;

    // A type shared by all terms moves to the front once. Mixed types, or terms without a type,
    // leave the text as it is.
    const struct {
        const char* Text;
        const char* Combined;
    } combine[] = {
        {"+(EEG C3-A1)-(EEG C4-A1)", "EEG C3-C4"},
        {"+(EEG C3)-(EEG A1)", "EEG C3-A1"},
        {"-(EEG C3)", "EEG -(C3)"},
        {"+(EEG C3)-(EMG A1)", "+(EEG C3)-(EMG A1)"},
        {"+(C3)-(A2)", "+(C3)-(A2)"},
    };
    for (const auto& c : combine)
        EXPECT_EQ(CombineTypedDerivation(c.Text), c.Combined) << c.Text;

    // Normalising joins the steps above: type in its standard case, brackets gone, repeated types
    // merged. "EEG C3:A1" is no derivation and passes through.
    const struct {
        const char* Label;
        const char* Normalized;
    } normalize[] = {
        {"eeg C3-A1", "EEG C3-A1"},     {"EEG", "EEG"},          {"EEG C3:A1", "EEG C3:A1"},
        {"Resp nasal", "Resp nasal"},   {"+(C3)-(A2)", "C3-A2"}, {"+(EEG C3)-(EEG A1)", "EEG C3-A1"},
        {"EEG C3-EEG A1", "EEG C3-A1"},
    };
    for (const auto& c : normalize)
        EXPECT_EQ(NormalizeSignalLabel(c.Label), c.Normalized) << c.Label;
}

TEST(EDFplusTest, UnitsAndPrefixes) {
    // A prefix is split off only if the rest can stand as a unit, so "u1" and "Pa" stay whole. The
    // rule knows no meanings: "min" is read as milli-"in". Prefixes such as k and h are reported
    // in upper case, and outer spaces are dropped.
    const struct {
        const char* Unit;
        char Prefix;
        const char* Base;
    } cases[] = {
        {"uV", 'u', "V"},     {"mV", 'm', "V"},       {"min", 'm', "in"},    {"kOhm", 'K', "Ohm"},
        {"hPa", 'H', "Pa"},   {"degC", '\0', "degC"}, {"DEGC", 'D', "degC"}, {"dB", '\0', "dB"},
        {"Pa", '\0', "Pa"},   {"dBA", '\0', "dBA"},   {"%", '\0', "%"},      {" V ", '\0', "V"},
        {"m/s", '\0', "m/s"}, {"ms", 'm', "s"},       {"u1", '\0', "u1"},    {"", '\0', ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UnitPrefix(c.Unit), c.Prefix) << c.Unit;
        EXPECT_EQ(BaseUnit(c.Unit), c.Base) << c.Unit;
    }
    EXPECT_DOUBLE_EQ(PrefixFactor('m'), 1e-3);
    EXPECT_DOUBLE_EQ(PrefixFactor('K'), 1e3);
    EXPECT_DOUBLE_EQ(PrefixFactor('k'), 1.0); // only the recogniser accepts lower-case k
    EXPECT_DOUBLE_EQ(PrefixFactor('\0'), 1.0);
    EXPECT_DOUBLE_EQ(PrefixFactor('Y'), 1e24);
    EXPECT_TRUE(SameBaseUnit("uV", "mV"));
    EXPECT_FALSE(SameBaseUnit("degC", "K"));
}

TEST(EDFplusTest, LinkedSignalLabels) {
    // The first "@@" divides the text, so later ones belong to the signal name. Spaces are kept on
    // both sides, and without a divider the signal is empty.
    const struct {
        const char* Text;
        const char* Kind;
        const char* Signal;
    } cases[] = {
        {"A@@B@@C", "A", "B@@C"},   {"Apnea@@", "Apnea", ""},
        {"Apnea", "Apnea", ""},     {"Limb movement@@EMG RAT", "Limb movement", "EMG RAT"},
        {" x @@ y ", " x ", " y "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StripLinkedSignalLabel(c.Text), c.Kind) << c.Text;
        EXPECT_EQ(GetLinkedSignalLabel(c.Text), c.Signal) << c.Text;
    }
}

} // namespace
} // namespace hypnova

#include <random>

#include "edf/HPDateTime.h"

namespace hypnova {
namespace {

// Arbitrary bytes, biased towards the characters the parsers care about; the sanitizer build turns any
// read past a text into a failure.
TEST(TextRobustnessTest, ArbitraryBytesNeverCrashTheParsers) {
    // The fixed seed gives the same 3000 texts on each run, so a failure can be repeated.
    std::mt19937 random(20081021);
    const std::string alphabet = "+-()*=@ EGCA0123456789.:/?dmyhnsz\"'\x01\x02\xff\x80\xc3";
    const char* formats[] = {"dd.mm.yy", "hh:nn:ssss",          "dd-mmm-yyyy",
                             "sssss",    "dd?mm?yyyy hh?nn?ss", "'x'AMPM"};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Lengths run from 0 to 23, which brings in the empty text.
        const size_t length = random() % 24;
        for (size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        // The result is dropped on purpose; the call only has to return.
        NormalizeSignalLabel(text);
        EXPECT_TRUE(SameBaseUnit(text, text));
        if (text.find("@@") != std::string::npos) {
            // Splitting must lose nothing. The check needs a divider in the text, as a text
            // without one would gain "@@" when joined.
            EXPECT_EQ(StripLinkedSignalLabel(text) + "@@" + GetLinkedSignalLabel(text), text);
        }
        THPDateTimeStringConvertor convertor;
        convertor.SetFormatSettings(EnglishUSFormatSettings());
        convertor.SetFormatStr(formats[round % 6]);
        convertor.SetAsString(text);
        if (convertor.ValidFormat()) {
            // Whatever the text, a result that is called valid lies within one day.
            EXPECT_GE(convertor.HPDateTime()->Seconds(), 0) << text;
            EXPECT_LT(convertor.HPDateTime()->Seconds(), 86400) << text;
        }
        convertor.SetFormatStr(text); // the text as a format
        if (convertor.ValidFormat()) {
            // Rendering a time must not turn an accepted format into an invalid one.
            convertor.SetHPDateTime(NewHPDateTime(39742.0, 1.5L));
            EXPECT_TRUE(convertor.ValidFormat()) << text;
        }
    }
}

} // namespace
} // namespace hypnova
