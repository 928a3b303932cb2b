/*
 * Checks the conversion between values and text, and the rounding and tolerant comparison of real
 * numbers. Tables hold the expected text for chosen cases. Two tests also run thousands of
 * generated numbers against an independent answer: the exact decimal expansion for output, and
 * strtold for input. Their random generators have fixed seeds, so a failure can be repeated. The
 * last test sets the environment to see which settings the user's locale gives.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/Exceptions.h"
#include "common/Format.h"
#include "common/RealMath.h"
#include "support/Expect.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

// The arguments are a vector because their number differs from row to row.
struct TFormatCase {
    const char* Format;
    std::vector<TVarRec> Args;
    const char* Expected;
};

// Format is called with a braced list, whose length is fixed when compiling, so the vector's size
// picks the call. Cases may have at most three arguments: the default branch reads exactly three,
// and a fourth would be ignored.
std::string FormatVector(const char* AFormat, const std::vector<TVarRec>& AArgs) {
    switch (AArgs.size()) {
    case 0:
        return Format(AFormat, {});
    case 1:
        return Format(AFormat, {AArgs[0]});
    case 2:
        return Format(AFormat, {AArgs[0], AArgs[1]});
    default:
        return Format(AFormat, {AArgs[0], AArgs[1], AArgs[2]});
    }
}

// Several results differ from printf. Halves round away from zero, so 0.125 gives 0.13, and a
// negative that rounds to zero loses its sign. The precision of %e counts the digit before the
// point, so %.3e gives -1.23E+004. For %d it is the least number of digits without the sign: -5
// becomes -005. "%1:s" picks an argument by index, and "%*d" takes its width, here 4, from the
// argument before the value.
TEST(FormatTest, DelphiSemantics) {
    const std::vector<TFormatCase> cases = {
        {"%s: %d", {"count", 42}, "count: 42"},
        {"%.2d", {5}, "05"},
        {"%.3d", {-5}, "-005"},
        {"%5d|%-5d|", {42, 42}, "   42|42   |"},
        {"%x", {255}, "FF"},
        {"%.8x", {0xABCu}, "00000ABC"},
        {"%u", {7u}, "7"},
        {"%g", {2.5}, "2.5"},
        {"%g", {1.0 / 3.0}, "0.333333333333333"},
        {"%g", {100.0}, "100"},
        {"%g", {1e-5}, "1E-5"},
        {"%g", {0.0001}, "0.0001"},
        {"%g", {1e20}, "1E20"},
        {"%g", {0.0}, "0"},
        {"%f", {3.14159}, "3.14"},
        {"%.0f", {2.5}, "3"},
        {"%.2f", {0.125}, "0.13"},
        {"%.2f", {-0.125}, "-0.13"},
        {"%.2f", {-0.001}, "0.00"},
        {"%.1f", {0.05}, "0.1"},
        {"%.3f", {1234.5}, "1234.500"},
        {"%n", {1234567.891}, "1,234,567.89"},
        {"%e", {1.0}, "1.00000000000000E+000"},
        {"%.3e", {-12345.0}, "-1.23E+004"},
        {"%8.2f|", {3.14159}, "    3.14|"},
        {"%.3s", {"abcdef"}, "abc"},
        {"%1:s %0:s", {"a", "b"}, "b a"},
        {"100%%", {}, "100%"},
        {"%*d", {4, 7}, "   7"},
        {"%s", {'x'}, "x"},
        {"%g", {std::numeric_limits<double>::quiet_NaN()}, "NAN"},
        {"%g", {-std::numeric_limits<double>::infinity()}, "-INF"},
    };
    for (const TFormatCase& c : cases)
        EXPECT_EQ(FormatVector(c.Format, c.Args), c.Expected) << c.Format;
}

// Kinds are not converted into one another: even a whole number is refused by %f. Too few
// arguments, an unknown letter and a lone percent sign raise the same exception, whose message
// quotes the format.
TEST(FormatTest, MismatchedArgumentsRaiseConvertError) {
    EXPECT_THROW(Format("%d", {"text"}), EConvertError);
    EXPECT_THROW(Format("%s", {1}), EConvertError);
    EXPECT_THROW(Format("%f", {1}), EConvertError);
    EXPECT_THROW(Format("%d %d", {1}), EConvertError);
    EXPECT_THROW(Format("%q", {1}), EConvertError);
    EXPECT_THROW(Format("%", {1}), EConvertError);
    EXPECT_EQ(test::RaisedMessage<EConvertError>([] { Format("%d", {"x"}); }),
              "Format '%d' invalid or incompatible with argument");
}

// Separators come from the settings passed in, and %n uses both of them.
TEST(FormatTest, DecimalSeparatorFollowsSettings) {
    TFormatSettings dutch;
    dutch.DecimalSeparator = ',';
    dutch.ThousandSeparator = '.';
    EXPECT_EQ(Format("%.2f", dutch, {2.5}), "2,50");
    EXPECT_EQ(Format("%n", dutch, {1234.5}), "1.234,50");
    EXPECT_EQ(FloatToStr(0.5L, dutch), "0,5");
}

// The double nearest to 0.1 is about 0.10000000000000000555, which rounds to a 6 in the 18th
// digit.
TEST(FormatTest, GeneralFormatWithEighteenDigits) {
    // A double that is not a binary fraction shows all 18 digits; exact fractions stay short.
    EXPECT_EQ(FloatToStrF(0.1, TFloatFormat::ffGeneral, 18, 0), "0.100000000000000006");
    EXPECT_EQ(FloatToStrF(0.5, TFloatFormat::ffGeneral, 18, 0), "0.5");
    EXPECT_EQ(FloatToStrF(123456789.25, TFloatFormat::ffGeneral, 18, 0), "123456789.25");
    EXPECT_EQ(FloatToStrF(-42.0, TFloatFormat::ffGeneral, 18, 0), "-42");
    EXPECT_EQ(FloatToStrF(1e300, TFloatFormat::ffGeneral, 15, 0), "1E300");
    // This literal is nearer to 10 than an 80-bit long double can tell apart, so it is held as 10
    // and must print without a fraction or exponent.
    EXPECT_EQ(FloatToStrF(9.9999999999999999999L, TFloatFormat::ffGeneral, 3, 0), "10");
}

// Whole numbers are written as their digits up to the precision, in exponent form beyond it.
TEST(FormatTest, WholeNumbersInGeneralFormat) {
    // The limit is the count of digits: at precision 5, 99999 is written out and 100000 becomes
    // 1E5. Negative zero loses its sign. The 18 nines need the 64-bit mantissa of a long double;
    // as a double they would already be 1E18.
    const struct {
        long double Value;
        int Precision;
        const char* Text;
    } cases[] = {
        {0.0L, 18, "0"},
        {-0.0L, 18, "0"},
        {30.0L, 18, "30"},
        {-7200.0L, 18, "-7200"},
        {999999999999999999.0L, 18, "999999999999999999"},
        {1e18L, 18, "1E18"},
        {-1e18L, 18, "-1E18"},
        {123456789012345678.0L, 18, "123456789012345678"},
        {99999.0L, 5, "99999"},
        {100000.0L, 5, "1E5"},
        {123456.0L, 5, "1.2346E5"},
        {86400.0L, 15, "86400"},
        {4e15L, 15, "4E15"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStrF(c.Value, TFloatFormat::ffGeneral, c.Precision, 0), c.Text)
            << static_cast<double>(c.Value) << " to " << c.Precision;
}

// The general format's 18 digits are the exact value rounded half away from zero: against the exact
// expansion, for values near every kind of tie (binary fractions whose expansion ends in a 5 right after
// the 18th digit, and their neighbours) and for random ones from thousandths to 10^17.
TEST(FormatTest, GeneralDigitsAreTheExactValueRounded) {
    // Builds the expected text from decimal digits alone, without further floating-point
    // arithmetic. Values tested are at least 0.001, so an 80-bit long double has at most 73
    // decimals, and 300 show it exactly.
    auto reference = [](long double AValue) {
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, "%.300Lf", std::fabs(AValue));
        const std::string text(buffer);
        const size_t point = text.find('.');
        // A lone 0 before the point is not a digit of the number, so it must not count towards the
        // exponent.
        const std::string integer = text.substr(0, point) == "0" ? "" : text.substr(0, point);
        const std::string all = integer + text.substr(point + 1);
        const size_t zeros = all.find_first_not_of('0');
        // The exponent is the place of the point counted from the first nonzero digit. 95.5 has 2;
        // 0.00123 has no whole digits and two zeros, so -2.
        int exponent = static_cast<int>(integer.size()) - static_cast<int>(zeros);
        std::string kept = all.substr(zeros, 18);
        // The 19th digit alone decides: 5 or more means at least half, and halves go away from
        // zero.
        if (all[zeros + 18] >= '5') {
            size_t i = kept.size();
            while (i > 0 && kept[i - 1] == '9')
                kept[--i] = '0';
            // All 18 digits were nines and are now zeros. The carry becomes a new leading 1 and
            // the point moves one place: 9.99... turns into 10.
            if (i == 0) {
                kept = "1" + kept.substr(0, 17);
                ++exponent;
            } else {
                ++kept[i - 1];
            }
        }
        while (!kept.empty() && kept.back() == '0')
            kept.pop_back();
        std::string plain;
        if (exponent <= 0) {
            plain = "0." + std::string(static_cast<size_t>(-exponent), '0') + kept;
        } else {
            std::string whole = kept.substr(0, std::min(kept.size(), static_cast<size_t>(exponent)));
            // Puts back zeros that were stripped from a whole number: 1200 is kept as "12" with
            // exponent 4, so two are added.
            whole.append(static_cast<size_t>(exponent) - whole.size(), '0');
            const std::string fraction =
                kept.size() > static_cast<size_t>(exponent) ? kept.substr(exponent) : "";
            plain = fraction.empty() ? whole : whole + "." + fraction;
        }
        return (AValue < 0 ? "-" : "") + plain;
    };
    std::vector<long double> values;
    // m / 2^17 near 95: 19 significant digits, the last a 5, so the 19th is an exact half.
    for (long m = 95L * 131072 - 50; m < 95L * 131072 + 50; ++m) {
        const long double value = static_cast<long double>(m) / 131072.0L;
        values.push_back(value);
        // The neighbours lie just below and just above the tie and must round down and up. Code
        // that rounds an already rounded value would get one of them wrong.
        values.push_back(std::nextafter(value, 0.0L));
        values.push_back(std::nextafter(value, 1e6L));
    }
    std::mt19937_64 random(20270105);
    std::uniform_real_distribution<double> spread(1.0, 10.0);
    for (int i = 0; i < 20000; ++i) {
        // Dividing by 3 as a long double fills the low bits that a double does not have.
        long double value = static_cast<long double>(spread(random)) / 3.0L;
        // The power of ten runs from -3 to 17, so for a given value one of the two loops does
        // nothing.
        for (int k = i % 21 - 3; k > 0; --k)
            value *= 10;
        for (int k = i % 21 - 3; k < 0; ++k)
            value /= 10;
        values.push_back(i % 2 ? -value : value);
    }
    for (const long double value : values) {
        // Scaling can overshoot at both ends, from about 0.00033 up to 3.3E17; those values are
        // left out.
        if (std::fabs(value) < 1e-3L || std::fabs(value) >= 1e17L)
            continue;
        ASSERT_EQ(FloatToStrF(value, TFloatFormat::ffGeneral, 18, 0), reference(value))
            << static_cast<double>(value);
    }
}

// Whole numbers may have spaces before them but not after, and $ marks hexadecimal. Real numbers
// may have spaces on both sides. The values compared are exact in binary, so plain equality is
// enough.
TEST(FormatTest, ParsingNumbers) {
    int32_t i = 0;
    EXPECT_TRUE(TryStrToInt("  -12", i));
    EXPECT_EQ(i, -12);
    EXPECT_TRUE(TryStrToInt("$ff", i));
    EXPECT_EQ(i, 255);
    EXPECT_TRUE(TryStrToInt("2147483647", i));
    EXPECT_FALSE(TryStrToInt("2147483648", i));
    EXPECT_FALSE(TryStrToInt("12 ", i));
    EXPECT_FALSE(TryStrToInt("", i));
    EXPECT_FALSE(TryStrToInt("1.5", i));
    EXPECT_EQ(StrToIntDef("x", 7), 7);
    EXPECT_THROW(StrToInt("x"), EConvertError);

    long double f = 0;
    EXPECT_TRUE(TryStrToFloat(" 2.5 ", f));
    EXPECT_EQ(f, 2.5L);
    EXPECT_TRUE(TryStrToFloat("-1.5e3", f));
    EXPECT_EQ(f, -1500.0L);
    EXPECT_TRUE(TryStrToFloat(".5", f));
    EXPECT_FALSE(TryStrToFloat("2,5", f)); // English settings: the comma is no decimal separator
    // strtold would accept these names and the hexadecimal form, and would read "1e" as 1 with a
    // rest. Here they are refused.
    EXPECT_FALSE(TryStrToFloat("NAN", f));
    EXPECT_FALSE(TryStrToFloat("INF", f));
    EXPECT_FALSE(TryStrToFloat("0x10", f));
    EXPECT_FALSE(TryStrToFloat("1e", f));
    EXPECT_FALSE(TryStrToFloat("", f));

    // Plain decimals up to 19 digits are read without strtold; every one must be the value strtold gives, bit
    // for bit: at the digit limit and one past it, signed zeros, and random onsets of every length.
    std::mt19937_64 random(20261216);
    // Any 19 digits fit in an unsigned 64-bit number, but 20 may not: 18446744073709551615 is the
    // largest that does, and twenty nines are too many.
    std::vector<std::string> decimals = {"+0",
                                         "-0",
                                         "-0.0",
                                         "+1.",
                                         "9999999999999999999",
                                         "99999999999999999999",
                                         "18446744073709551615",
                                         "0.1",
                                         "+86399.9999999",
                                         "0.0000000000000000001",
                                         "+1234567890.123456789"};
    for (int n = 0; n < 20000; ++n) {
        std::string text = random() % 2 ? "+" : "-";
        // There are at most 12 digits before the point and 11 after it, so the texts fall on both
        // sides of the 19-digit limit.
        const int whole = static_cast<int>(random() % 12), fraction = static_cast<int>(random() % 12);
        text += std::to_string(random() % 1000000000000ULL).substr(0, static_cast<size_t>(whole + 1));
        if (fraction > 0)
            text += "." + std::to_string(random()).substr(0, static_cast<size_t>(fraction));
        decimals.push_back(text);
    }
    for (const std::string& text : decimals) {
        ASSERT_TRUE(TryStrToFloat(text, f)) << text;
        const long double expected = std::strtold(text.c_str(), nullptr);
        // Ten bytes hold the value of an 80-bit long double; the rest is padding with no set
        // content. Comparing bytes also tells -0 from 0, which == does not.
        EXPECT_EQ(std::memcmp(&f, &expected, 10), 0) << text;
    }

    // The flag starts out false, so the first call must really store true and the second must
    // clear it again.
    bool b = false;
    EXPECT_TRUE(TryStrToBool("TRUE", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(TryStrToBool("0", b));
    EXPECT_FALSE(b);
    EXPECT_FALSE(TryStrToBool("yes", b));
    EXPECT_THROW(StrToBool("maybe"), EConvertError);
}

// Round takes halves away from zero, and Trunc cuts towards zero.
TEST(RealMathTest, RoundingAndTolerance) {
    EXPECT_EQ(Round(2.5L), 3);
    EXPECT_EQ(Round(-2.5L), -3);
    EXPECT_EQ(Round(2.4999L), 2);
    EXPECT_EQ(Trunc(-2.7L), -2);
    EXPECT_EQ(Trunc(2.7L), 2);

    // The tolerance is 1e-16 times the larger of 1 and the value's size, times an optional factor.
    // At 1e6 that is 1e-10, so a difference of 1e-11 passes and 1e-9 does not. At 1e4 with factor
    // 5 it is 5e-12.
    EXPECT_TRUE(SameValueTolerant(0.0L, 1e-17L)); // below the absolute floor
    EXPECT_FALSE(SameValueTolerant(0.0L, 1e-15L));
    EXPECT_TRUE(SameValueTolerant(1e6L, 1e6L + 1e-11L));
    EXPECT_FALSE(SameValueTolerant(1e6L, 1e6L + 1e-9L));
    EXPECT_EQ(CompareValueTolerant(1.0L, 2.0L), -1);
    EXPECT_EQ(CompareValueTolerant(2.0L, 1.0L), 1);
    // The relative part at its bound and just past it, on either side of the absolute floor, the factor,
    // and what is never the same.
    EXPECT_TRUE(SameValueTolerant(1e4L, 1e4L + 0.99e-12L));
    EXPECT_FALSE(SameValueTolerant(1e4L, 1e4L + 1.01e-12L));
    EXPECT_TRUE(SameValueTolerant(-1e4L, -1e4L - 0.99e-12L));
    EXPECT_TRUE(SameValueTolerant(0.5L, 0.5L + 0.99e-16L));
    EXPECT_FALSE(SameValueTolerant(0.5L, 0.5L + 1.01e-16L));
    EXPECT_TRUE(SameValueTolerant(1e4L, 1e4L + 4.9e-12L, 5));
    EXPECT_FALSE(SameValueTolerant(1e4L, 1e4L + 5.1e-12L, 5));
    const long double nan = NAN, inf = INFINITY;
    // NaN and infinity do not even match themselves, so two equal infinities count as different.
    EXPECT_FALSE(SameValueTolerant(nan, nan));
    EXPECT_FALSE(SameValueTolerant(nan, 1));
    EXPECT_FALSE(SameValueTolerant(inf, inf));
    EXPECT_FALSE(SameValueTolerant(inf, 1e300L));
    EXPECT_TRUE(SameValueTolerant(0.0L, -0.0L));
    // Comparing with NaN gives 1, so a result of 1 does not prove that the first value is greater.
    EXPECT_EQ(CompareValueTolerant(1.0L, nan), 1);
}

} // namespace
} // namespace hypnova

namespace hypnova {
namespace {

// LC_ALL overrides the other locale variables, so setting it decides the outcome on its own. A
// name the system does not know gives English settings instead of an error. Month and day names
// count from 0, with January and Sunday first.
TEST(LocaleTest, UserLocaleFallsBackToEnglish) {
    test::TScopedEnv all("LC_ALL", "xx_NOWHERE.UTF-8");
    const TFormatSettings unknown = UserLocaleFormatSettings();
    EXPECT_EQ(unknown.DecimalSeparator, '.');
    EXPECT_EQ(unknown.ShortMonthNames[9], "Oct");

    test::TScopedEnv c("LC_ALL", "C.UTF-8");
    const TFormatSettings posix = UserLocaleFormatSettings();
    EXPECT_EQ(posix.DecimalSeparator, '.');
    EXPECT_EQ(posix.LongDayNames[0], "Sunday");
    EXPECT_EQ(posix.DateSeparator, '/');
    EXPECT_EQ(posix.ShortDateFormat, "mm/dd/yy");

    const TFormatSettings& english = EnglishUSFormatSettings();
    EXPECT_EQ(english.ThousandSeparator, ',');
    EXPECT_EQ(english.TimeAMString, "AM");
}

} // namespace
} // namespace hypnova
