#include "signal/Filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <fstream>
#include <functional>
#include <numbers>
#include <random>
#include <set>
#include <sstream>

#include "signal/WindowFilters.h"
#include "support/Expect.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::CommandOutput;
using test::TTempDir;

constexpr double kPi = std::numbers::pi;
using Complex = std::complex<double>;

// A filter from its text at a sample frequency, reading and writing doubles.
std::unique_ptr<TCustomFilter> MakeFilter(const std::string& AText, double AFs) {
    std::unique_ptr<TCustomFilter> filter = CreateFilterFromStr(AText);
    if (!filter)
        throw std::runtime_error("no filter for " + AText);
    filter->SetSampleFrequency(AFs);
    filter->SetDataInType(FilterDataType::fdDouble);
    filter->SetDataOutType(FilterDataType::fdDouble);
    return filter;
}

std::vector<double> Filtered(TCustomFilter& AFilter, std::vector<double> ASamples) {
    AFilter.FilterSamples(ASamples.data(), ASamples.data(), 0, static_cast<int64_t>(ASamples.size()) - 1);
    return ASamples;
}

// A fixed test signal: noise, a step and a burst of a sine.
std::vector<double> TestSignal(size_t ACount) {
    std::mt19937 random(42);
    std::normal_distribution<double> noise(0, 10);
    std::vector<double> x(ACount);
    for (size_t i = 0; i < ACount; ++i)
        x[i] = noise(random) + (i > ACount / 3 ? 50 : 0) +
               30 * std::sin(2 * kPi * 7 * static_cast<double>(i) / 256);
    return x;
}

// The steady-state response to cos(2 pi f n / Fs) as a complex gain: the output fitted with a cosine and a
// sine after the transient has died out (100 periods and at least 20000 samples), over 200 periods. At
// 0 Hz and at Nyquist the sine vanishes, so only the cosine is fitted.
Complex SineResponse(const std::string& AText, double AFs, double AFrequency) {
    auto filter = MakeFilter(AText, AFs);
    const double period = AFrequency > 0 ? AFs / AFrequency : 10;
    const size_t settle = std::max<size_t>(static_cast<size_t>(100 * period), 20000),
                 count = settle + static_cast<size_t>(200 * period);
    std::vector<double> x(count);
    for (size_t i = 0; i < count; ++i)
        x[i] = std::cos(2 * kPi * AFrequency * static_cast<double>(i) / AFs);
    filter->Reset();
    const std::vector<double> y = Filtered(*filter, x);
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (size_t i = settle; i < count; ++i) {
        const double phase = 2 * kPi * AFrequency * static_cast<double>(i) / AFs, s = std::sin(phase),
                     c = std::cos(phase);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y[i] * s;
        yc += y[i] * c;
    }
    if (ss < 1e-9 * cc)
        return {yc / cc, 0};
    // y = |H| cos(phase + arg H) = Re H cos(phase) - Im H sin(phase)
    const double determinant = ss * cc - sc * sc;
    return {(yc * ss - ys * sc) / determinant, -(ys * cc - yc * sc) / determinant};
}

// The steady-state amplitude of a sine through the filter, relative to its input's.
double SineGain(const std::string& AText, double AFs, double AFrequency) {
    return std::abs(SineResponse(AText, AFs, AFrequency));
}

TEST(FilterTextTest, NamesBracketsAndValues) {
    const struct {
        const char* Text;
        const char* Class; // nullptr: no filter
        double Gain, Setting3;
    } cases[] = {
        {"HP(1/0.3)", "THPFilter", 1, 0.3},
        {"hp ( 1/0.3)", "THPFilter", 1, 0.3},
        {" lp ", "TLPFilter", 1, 0},
        {"HP(1/0.3", nullptr, 0, 0},
        {"HP)1(", nullptr, 0, 0},
        {"HP(1)/0.3)", nullptr, 0, 0},
        {"HPX", nullptr, 0, 0},
        {"HPX(1/2)", nullptr, 0, 0},
        {"LP(1/0.5/7)", nullptr, 0, 0}, // a value past the filter's settings
        {"NOTCH(2/50/2)", "TNotchFilter", 1, 50},
        {"PERCENTILLIAN(3/50/1)", "TPercentileFilter", 3, 50},
        {"1/{1-C*X}(2/0.5)", "TGainDivOneMinusX", 2, 0.5},
        {"1/DCATT(1/0.5/0.1)", "TINVDCattFilter", 1, 0.5},
        {"median_bt(1/1)", "TBTMedianFilter", 1, 1},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<TCustomFilter> filter = CreateFilterFromStr(c.Text);
        if (!c.Class) {
            EXPECT_EQ(filter, nullptr) << c.Text;
            continue;
        }
        ASSERT_NE(filter, nullptr) << c.Text;
        EXPECT_STREQ(filter->ClassName(), c.Class) << c.Text;
        EXPECT_EQ(filter->Gain(), c.Gain) << c.Text;
        EXPECT_EQ(filter->Setting(3), c.Setting3) << c.Text;
    }
    // Every name of the table makes its own filter, in the table's order.
    const std::vector<std::string> expected = {"LP",         "HP",          "NOTCH",
                                               "ABS",        "BP",          "DUE",
                                               "SE",         "G",           "1-G",
                                               "BP12",       "DCATT",       "1/DCATT",
                                               "DUE1987",    "DUE2007",     "LP05",
                                               "LP05NS",     "HP05NS",      "MEDIAN",
                                               "SQR",        "SQRT",        "MEAN",
                                               "PERCENTILE", "DB",          "1/{1-C*X}",
                                               "DERIVATIVE", "EDFFLOATLOG", "EDFFLOATANTILOG",
                                               "MAX",        "MIN",         "MEDIAN_BT"};
    EXPECT_EQ(FilterNames(), expected);
    for (const std::string& name : FilterNames()) {
        const std::unique_ptr<TCustomFilter> filter = CreateFilterFromStr(name);
        ASSERT_NE(filter, nullptr) << name;
        EXPECT_EQ(filter->TableName(), name);
        EXPECT_EQ(filter->Gain(), 1.0) << name;
    }
    // A piece that is no number goes to the filter as a string setting, which only the log-float filters
    // take.
    EXPECT_EQ(test::RaisedMessage<EFilter>([&] { CreateFilterFromStr("HP(1/abc)"); }),
              "String setting 3 not supported");
    const std::unique_ptr<TCustomFilter> log = CreateFilterFromStr("EDFFLOATLOG(1/0.001/0.1/uV)");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->StringSetting(5), "uV");
    EXPECT_EQ(log->OutputSignalPhysicalDimension(), "uV");
    EXPECT_EQ(log->AsString(), "EDFFLOATLOG(1/0.00100000000000000002/0.100000000000000006/uV)");
}

TEST(FilterTextTest, TextsOfFilters) {
    EXPECT_EQ(CreateFilterFromStr("LP(1/0.5)")->AsString(), "LP(1/0.5)");
    EXPECT_EQ(CreateFilterFromStr("LP(2/0.1)")->AsString(), "LP(2/0.100000000000000006)");
    EXPECT_EQ(CreateFilterFromStr("ABS")->AsString(), "ABS(1)");
    EXPECT_EQ(CreateFilterFromStr("NOTCH(2/50/2)")->AsString(), "NOTCH(1/50/2)");
    const struct {
        const char* Text;
        const char* EDF;
    } edf[] = {
        {"LP(1/0.5)", "LP:0.5Hz"},      {"HP(1/0.3)", "HP:0.3Hz"},
        {"NOTCH(1/50/2)", "N:50Hz"},    {"BP(1/0.5/35)", "HP:0.5Hz LP:35Hz"},
        {"MEDIAN(1/2)", "MEDIAN(1/2)"},
    };
    for (const auto& c : edf)
        EXPECT_EQ(CreateFilterFromStr(c.Text)->EDFFilterStr(), c.EDF);
    // What a filter writes reads back as the same filter.
    for (const std::string& name : FilterNames()) {
        const std::string text =
            CreateFilterFromStr(name + "(1.5/0.25/3)")
                ? name + "(1.5/0.25/3)"
                : (CreateFilterFromStr(name + "(1.5/0.25)") ? name + "(1.5/0.25)" : name + "(1.5)");
        const std::unique_ptr<TCustomFilter> filter = CreateFilterFromStr(text);
        ASSERT_NE(filter, nullptr) << text;
        const std::unique_ptr<TCustomFilter> again = CreateFilterFromStr(filter->AsString());
        ASSERT_NE(again, nullptr) << filter->AsString();
        EXPECT_EQ(again->AsString(), filter->AsString());
    }
}

TEST(FilterSettingsTest, ChecksAndErrors) {
    const struct {
        const char* Text;
        double Fs;
        int32_t Bad;
    } checks[] = {
        {"LP(1/60)", 100, 3},
        {"LP(1/50)", 100, 0},
        {"LP(1/10)", 0, 1},
        {"HP(1/0)", 100, 3},
        {"NOTCH(1/50/30)", 100, 4},
        {"NOTCH(1/50/25)", 100, 0},
        {"BP12(1/30/10)", 256, 3},
        {"BP12(1/10/30)", 256, 0},
        {"DCATT(1/2/200)", 256, 4},
        {"DCATT(1/2/1)", 256, 3},
        {"DCATT(1/0.5/1)", 256, 0},
        {"SE(1/1/200/1)", 256, 4},
        {"LP05NS(1/10/50)", 100, 4},
        {"LP05NS(1/50/10)", 100, 0},
        {"MEDIAN(1/300)", 256, 3},
        {"MEDIAN(1/0.001)", 256, 3},
        {"MEDIAN_BT(1/2)", 256, 0},
        {"PERCENTILE(1/101/1)", 256, 3},
        {"PERCENTILE(1/100/0)", 256, 4},
        {"DB(1/0)", 256, 3},
        {"EDFFLOATLOG(1/1/0.3)", 256, 4},
        {"EDFFLOATLOG(1/0/0.1)", 256, 3},
        {"ABS", 0, 1},
        {"DERIVATIVE", 256, 0},
    };
    for (const auto& c : checks) {
        auto filter = CreateFilterFromStr(c.Text);
        ASSERT_NE(filter, nullptr) << c.Text;
        filter->SetSampleFrequency(c.Fs);
        EXPECT_EQ(filter->CheckSettings(), c.Bad) << c.Text;
    }

    // Bad settings of a recursive filter fail at first use, naming the class and the setting.
    auto lp = MakeFilter("LP(1/60)", 100);
    double sample = 1;
    EXPECT_EQ(test::RaisedMessage<ERangeError>([&] { lp->FilterSamples(&sample, &sample, 0, 0); }),
              "TLPFilter: Filter setting -3dB frequency out of range");
    EXPECT_EQ(test::RaisedMessage<ERangeError>([&] { MakeFilter("HP(1/1)", 0)->Reset(); }),
              "THPFilter: Filter setting SampleFrequency out of range");
    // So does a window that cannot be held.
    EXPECT_EQ(test::RaisedMessage<ERangeError>([&] { MakeFilter("MEDIAN(1/1000)", 256)->Reset(); }),
              "TMedianFilter: Filter setting Seconds to look back out of range");

    EXPECT_EQ(test::RaisedMessage<ERangeError>([&] { lp->Setting(0); }), "Index out of range");
    EXPECT_EQ(test::RaisedMessage<ERangeError>([&] { lp->Setting(4); }), "Index out of range");
    EXPECT_EQ(test::AssertionText([&] { lp->SetSetting(4, 1); }), "Index out of range");
    EXPECT_EQ(test::RaisedMessage<EFilter>([&] { lp->StringSetting(3); }),
              "String setting index invalid (3)");
    EXPECT_EQ(lp->StringSetting(4), "");
    EXPECT_EQ(test::RaisedMessage<EFilter>([&] { lp->SetStringSetting(4, "x"); }),
              "String setting 4 not supported");
    EXPECT_EQ(test::RaisedMessage<EFilter>([&] { lp->SetOutputSignalPhysicalDimension("V"); }),
              "OutputSignalPhysicalDimension is readonly");
    lp->SetInputSignalPhysicalDimension("uV");
    EXPECT_EQ(lp->OutputSignalPhysicalDimension(), "uV");

    EXPECT_EQ(lp->FilterDescription(), "First order low-pass");
    EXPECT_EQ(lp->SettingInfo(1), "SampleFrequency");
    EXPECT_EQ(lp->SettingInfo(3), "-3dB frequency");
    EXPECT_EQ(lp->SettingDimensionInfo(3), "Hz");
    EXPECT_EQ(lp->SettingDimensionInfo(2), "");
    EXPECT_EQ(CreateFilterFromStr("BP")->SettingInfo(4), "Low-pass  -3dB frequency");
    EXPECT_EQ(CreateFilterFromStr("NOTCH")->FilterDescription(), "Single notch");
    EXPECT_EQ(CreateFilterFromStr("HP")->FilterDescription(), "First order high-pass");
    EXPECT_EQ(CreateFilterFromStr("SQRT")->FilterDescription(), "Square root (x^-2)");
    auto db = CreateFilterFromStr("DB(1/1)");
    db->SetInputSignalPhysicalDimension("uV");
    EXPECT_EQ(db->SettingInfo(3), "0dB corresponds to .. uV");
    EXPECT_EQ(CreateFilterFromStr("DB")->SettingInfo(3), "0dB corresponds to ..");
    // The notch's gain is read-only.
    auto notch = CreateFilterFromStr("NOTCH");
    EXPECT_TRUE(notch->SettingIsReadOnly(2));
    notch->SetGain(3);
    EXPECT_EQ(notch->Gain(), 1.0);
}

// The model filter's worked example: Fs = 100 Hz and fc = 25 Hz give K = 1, b0 = b1 = G / 2 and a1 = 0.
TEST(RecursiveFilterTest, CoefficientsOfTheModelFilter) {
    auto lp = MakeFilter("LP(4/25)", 100);
    lp->Reset();
    const auto& iir = dynamic_cast<const TCustomIIRFilter&>(*lp);
    ASSERT_EQ(iir.Zeros().size(), 2u);
    EXPECT_NEAR(static_cast<double>(iir.Zeros()[0]), 2.0, 1e-15);
    EXPECT_NEAR(static_cast<double>(iir.Zeros()[1]), 2.0, 1e-15);
    EXPECT_NEAR(static_cast<double>(iir.Poles()[1]), 0.0, 1e-15);
    // A new gain recomputes the coefficients at once.
    lp->SetGain(2);
    EXPECT_NEAR(static_cast<double>(iir.Zeros()[0]), 1.0, 1e-15);
}

// Each recursive filter runs the recursion scipy.signal.lfilter runs on its coefficients, block by block.
TEST(RecursiveFilterTest, AgreesWithScipyLfilter) {
    const std::vector<std::string> texts = {
        "LP(1/10)",       "LP(2.5/0.7)",      "HP(1/0.3)",          "HP(0.5/12)",
        "NOTCH(1/50/2)",  "BP(1/0.5/35)",     "DUE(1/3)",           "DUE1987(1/3)",
        "DUE2007(2/3)",   "SE(1/5/10/4)",     "G(1/10/4)",          "1-G(0.7/10/4)",
        "BP12(1/0.3/40)", "DCATT(1/0.2/0.5)", "1/DCATT(1/0.2/0.5)", "DERIVATIVE(0.5)",
    };
    const std::vector<double> x = TestSignal(5000);
    TTempDir dir;
    std::ofstream script(dir.File("reference.py"));
    script << "import sys\nfrom scipy.signal import lfilter\n"
              "lines = open(sys.argv[1]).read().split('\\n')\n"
              "x = [float(v) for v in lines[0].split()]\n"
              "out = []\n"
              "for i in range(1, len(lines) - 1, 3):\n"
              "    b = [float(v) for v in lines[i].split()]\n"
              "    a = [float(v) for v in lines[i + 1].split()]\n"
              "    g = float(lines[i + 2])\n"
              "    out.append(' '.join(repr(float(v) * g) for v in lfilter(b, a, x)))\n"
              "open(sys.argv[2], 'w').write('\\n'.join(out))\n";
    script.close();
    std::ofstream input(dir.File("input.txt"));
    input.precision(17);
    for (const double v : x)
        input << v << ' ';
    input << '\n';
    std::vector<std::vector<double>> ours;
    for (const std::string& text : texts) {
        auto filter = MakeFilter(text, 256);
        filter->Reset();
        // Three calls of different lengths: the state carries over.
        std::vector<double> y = x;
        filter->FilterSamples(y.data(), y.data(), 0, 999);
        filter->FilterSamples(y.data(), y.data(), 1000, 1000);
        filter->FilterSamples(y.data(), y.data(), 1001, static_cast<int64_t>(y.size()) - 1);
        ours.push_back(y);
        const auto& iir = dynamic_cast<const TCustomIIRFilter&>(*filter);
        input.precision(21);
        for (const long double b : iir.Zeros())
            input << b << ' ';
        input << '\n';
        input << "1 ";
        for (size_t i = 1; i < iir.Poles().size(); ++i)
            input << -iir.Poles()[i] << ' ';
        input << '\n' << iir.PostGain() << '\n';
    }
    input.close();
    ASSERT_NE(CommandOutput("/usr/bin/python3 " + dir.File("reference.py") + " " + dir.File("input.txt") +
                            " " + dir.File("output.txt")),
              "<failed>")
        << "python3-scipy is needed (scripts/install-deps.sh installs it)";
    std::ifstream output(dir.File("output.txt"));
    std::string line;
    for (size_t f = 0; f < texts.size(); ++f) {
        ASSERT_TRUE(std::getline(output, line)) << texts[f];
        std::istringstream values(line);
        std::vector<double> reference;
        for (double v; values >> v;)
            reference.push_back(v);
        ASSERT_EQ(reference.size(), x.size()) << texts[f];
        double peak = 0;
        for (const double v : reference)
            peak = std::max(peak, std::fabs(v));
        size_t worst = 0;
        for (size_t i = 0; i < x.size(); ++i)
            if (std::fabs(ours[f][i] - reference[i]) > std::fabs(ours[f][worst] - reference[worst]))
                worst = i;
        EXPECT_LE(std::fabs(ours[f][worst] - reference[worst]), 1e-12 * peak)
            << texts[f] << " at sample " << worst << ": " << ours[f][worst] << " vs " << reference[worst];
    }
}

// What the bilinear transform evaluates an analog prototype at for the digital frequency f:
// s = j 2 Fs tan(pi f / Fs). A corner given to the prototype as Prewarped(f) lands exactly on f; one given
// as Angular(f) = 2 pi f lands a little lower.
Complex BilinearS(double AFs, double AFrequency) {
    return {0, 2 * AFs * std::tan(kPi * AFrequency / AFs)};
}
double Prewarped(double AFs, double AFrequency) {
    return 2 * AFs * std::tan(kPi * AFrequency / AFs);
}
double Angular(double AFrequency) {
    return 2 * kPi * AFrequency;
}

// The analog sections the prototypes are made of.
Complex LowPass(Complex s, double AW) {
    return AW / (s + AW);
}
Complex HighPass(Complex s, double AW) {
    return s / (s + AW);
}
// Gain 1 at w0, -3 dB points beta apart.
Complex Resonator(Complex s, double AW0, double ABeta) {
    return ABeta * s / (s * s + ABeta * s + AW0 * AW0);
}

// Zeros on the unit circle at +-w0, poles at radius r on the same angles. At a band edge the gain is 1/e
// of the pass band's when 1 - r = C sqrt(e^2 - 1), C the chord from the centre to the edge; -3 dB is e^2 = 2.
Complex Notch(Complex z1, double AFs, double AF0, double ABandwidth) {
    const double w0 = 2 * kPi * AF0 / AFs, chord = 2 * std::sin(kPi * ABandwidth / 2 / AFs),
                 r = 1 - chord * std::sqrt(2.0 - 1);
    return (1.0 - 2 * std::cos(w0) * z1 + z1 * z1) / (1.0 - 2 * r * std::cos(w0) * z1 + r * r * z1 * z1);
}

// The smoother y += rho (x - y), rho / (1 - (1 - rho) z^-1), with the rate that gives sqrt(2)/2 at f: with
// x = 1 - rho the condition rho^2 = (1 - 2 x cos w + x^2) / 2 is x^2 - (4 - 2 cos w) x + 1 = 0.
Complex Smoother(Complex z1, double AFs, double AFrequency) {
    const double half = 2 - std::cos(2 * kPi * AFrequency / AFs),
                 rho = 1 - (half - std::sqrt(half * half - 1));
    return rho / (1.0 - (1 - rho) * z1);
}

// H(e^jw) of the coefficients a recursive filter designed.
Complex CoefficientResponse(const TCustomIIRFilter& AFilter, double AFs, double AFrequency) {
    const Complex zInverse = std::polar(1.0, -2 * kPi * AFrequency / AFs);
    Complex numerator = 0, denominator = 1, power = 1;
    for (size_t k = 0; k < std::max(AFilter.Zeros().size(), AFilter.Poles().size()); ++k) {
        if (k < AFilter.Zeros().size())
            numerator += static_cast<double>(AFilter.Zeros()[k]) * power;
        if (k >= 1 && k < AFilter.Poles().size())
            denominator -= static_cast<double>(AFilter.Poles()[k]) * power; // stored with the sign added
        power *= zInverse;
    }
    return static_cast<double>(AFilter.PostGain()) * numerator / denominator;
}

// Each design against the transfer function its description calls for, worked out here from the analog
// prototype and the bilinear transform (or from the difference equation that defines it). Compared as
// complex gains, so the phase counts too, at 0 Hz, at the listed corners and at Nyquist: from the designed
// coefficients, and from a cosine run through the filter.
TEST(RecursiveFilterTest, DesignsMatchTheirTransferFunctions) {
    const struct {
        const char* Text;
        double Fs;
        std::vector<double> Corners;
        std::function<Complex(Complex s, Complex z1)> Expected; // s: the bilinear image, z1 = e^-jw
    } cases[] = {
        // First-order low-pass, its corner prewarped.
        {"LP(1/10)", 256, {10}, [](Complex s, Complex) { return LowPass(s, Prewarped(256, 10)); }},
        {"LP(2.5/60)", 256, {60}, [](Complex s, Complex) { return 2.5 * LowPass(s, Prewarped(256, 60)); }},
        {"LP(1/20)", 100, {20}, [](Complex s, Complex) { return LowPass(s, Prewarped(100, 20)); }},
        // First-order high-pass, its corner not prewarped: the high corner shows the difference.
        {"HP(1/0.3)", 256, {0.3}, [](Complex s, Complex) { return HighPass(s, Angular(0.3)); }},
        {"HP(0.5/30)", 256, {30}, [](Complex s, Complex) { return 0.5 * HighPass(s, Angular(30)); }},
        {"NOTCH(1/50/2)", 256, {49, 50, 51}, [](Complex, Complex z1) { return Notch(z1, 256, 50, 2); }},
        {"NOTCH(1/60/10)", 256, {55, 60, 65}, [](Complex, Complex z1) { return Notch(z1, 256, 60, 10); }},
        // A first-order high-pass times a first-order low-pass, neither prewarped.
        {"BP(1/0.5/35)",
         256,
         {0.5, 35},
         [](Complex s, Complex) { return HighPass(s, Angular(0.5)) * LowPass(s, Angular(35)); }},
        {"BP(3/8/12)",
         100,
         {8, 12},
         [](Complex s, Complex) { return 3.0 * HighPass(s, Angular(8)) * LowPass(s, Angular(12)); }},
        // A first-order high-pass times a second-order low-pass of two first-order sections,
        // (wl / (s + wl))^2; neither prewarped.
        {"BP12(1/0.3/40)",
         256,
         {0.3, 40},
         [](Complex s, Complex) { return HighPass(s, Angular(0.3)) * std::pow(LowPass(s, Angular(40)), 2); }},
        {"BP12(2/5/20)",
         256,
         {5, 20},
         [](Complex s, Complex) {
             return 2.0 * HighPass(s, Angular(5)) * std::pow(LowPass(s, Angular(20)), 2);
         }},
        // The resonator: its centre prewarped, its bandwidth 2 pi B not.
        {"G(2/10/4)",
         256,
         {8, 10, 12},
         [](Complex s, Complex) { return 2.0 * Resonator(s, Prewarped(256, 10), Angular(4)); }},
        {"1-G(0.7/30/10)",
         200,
         {25, 30, 35},
         [](Complex s, Complex) { return 1.0 - 0.7 * Resonator(s, Prewarped(200, 30), Angular(10)); }},
        // The resonator times the inverse low-pass 1 + s / wc, wc prewarped.
        {"SE(1/5/10/4)",
         256,
         {5, 10},
         [](Complex s, Complex) {
             return (1.0 + s / Prewarped(256, 5)) * Resonator(s, Prewarped(256, 10), Angular(4));
         }},
        {"SE(1.5/20/8/2)",
         256,
         {8, 20},
         [](Complex s, Complex) {
             return 1.5 * (1.0 + s / Prewarped(256, 20)) * Resonator(s, Prewarped(256, 8), Angular(2));
         }},
        // The DC attenuator (s + wB) / (s + wB / g) has gain g at 0 Hz and 1 far above B, its inverse the
        // reciprocal; wB prewarped.
        {"DCATT(3/0.2/0.5)",
         256,
         {0.5},
         [](Complex s, Complex) {
             return 3.0 * (s + Prewarped(256, 0.5)) / (s + Prewarped(256, 0.5) / 0.2);
         }},
        {"1/DCATT(1/0.2/0.5)",
         256,
         {0.5},
         [](Complex s, Complex) { return (s + Prewarped(256, 0.5) / 0.2) / (s + Prewarped(256, 0.5)); }},
        {"1/DCATT(2/0.6/10)",
         100,
         {10},
         [](Complex s, Complex) { return 2.0 * (s + Prewarped(100, 10) / 0.6) / (s + Prewarped(100, 10)); }},
        // Inverse low-pass and integrator, (1 + s / wc) / s = 1 / wc + 1 / s with wc prewarped, times
        // 1 - z^-1 so no pole at 0 Hz is left. The integrator by the trapezoid rule (T/2)(1 + z^-1) /
        // (1 - z^-1), by forward Euler T z^-1 / (1 - z^-1), by backward Euler T / (1 - z^-1).
        {"DUE(1/3)",
         256,
         {3},
         [](Complex, Complex z1) { return (1.0 - z1) / Prewarped(256, 3) + (1.0 + z1) / 256.0 / 2.0; }},
        {"DUE(2/10)",
         100,
         {10},
         [](Complex, Complex z1) {
             return 2.0 * ((1.0 - z1) / Prewarped(100, 10) + (1.0 + z1) / 100.0 / 2.0);
         }},
        {"DUE1987(1/3)",
         256,
         {3},
         [](Complex, Complex z1) { return (1.0 - z1) / Prewarped(256, 3) + z1 / 256.0; }},
        {"DUE2007(2/3)",
         256,
         {3},
         [](Complex, Complex z1) { return 2.0 * ((1.0 - z1) / Prewarped(256, 3) + 1.0 / 256); }},
        // dY/dt by the backward difference (1 - z^-1) / T.
        {"DERIVATIVE(0.5)", 256, {10}, [](Complex, Complex z1) { return 0.5 * (1.0 - z1) * 256.0; }},
        // The half-order smoothers; with equal rates up and down the asymmetric ones are linear.
        {"LP05(1/2)", 256, {2}, [](Complex, Complex z1) { return Smoother(z1, 256, 2); }},
        {"LP05NS(1.5/10/10)", 256, {10}, [](Complex, Complex z1) { return 1.5 * Smoother(z1, 256, 10); }},
        {"HP05NS(1/10/10)", 256, {10}, [](Complex, Complex z1) { return 1.0 - Smoother(z1, 256, 10); }},
    };
    // Every recursive filter of the table has a row.
    std::set<std::string> covered;
    for (const auto& c : cases)
        covered.insert(CreateFilterFromStr(c.Text)->TableName());
    for (const std::string& name : FilterNames()) {
        const std::unique_ptr<TCustomFilter> filter = CreateFilterFromStr(name);
        if (dynamic_cast<TCustomIIRFilter*>(filter.get())) {
            EXPECT_TRUE(covered.count(name)) << name << " has no design check";
        }
    }

    for (const auto& c : cases) {
        auto filter = MakeFilter(c.Text, c.Fs);
        filter->Reset();
        const auto* iir = dynamic_cast<const TCustomIIRFilter*>(filter.get());
        // The half-order rates are searched to 1e-6 only.
        const double tolerance = iir ? 1e-9 : 1e-4;
        std::vector<double> frequencies = {0, c.Fs / 2};
        frequencies.insert(frequencies.end(), c.Corners.begin(), c.Corners.end());
        std::vector<Complex> expected;
        double peak = 0;
        for (const double f : frequencies) {
            expected.push_back(c.Expected(BilinearS(c.Fs, f), std::polar(1.0, -2 * kPi * f / c.Fs)));
            peak = std::max(peak, std::abs(expected.back()));
        }
        for (size_t i = 0; i < frequencies.size(); ++i) {
            // Relative to the gain there, or to the peak where the reference has a zero.
            const double scale = std::max(std::abs(expected[i]), 1e-3 * peak);
            if (iir) {
                const Complex designed = CoefficientResponse(*iir, c.Fs, frequencies[i]);
                EXPECT_LE(std::abs(designed - expected[i]), tolerance * scale)
                    << c.Text << " at " << frequencies[i] << " Hz: designed " << designed << ", expected "
                    << expected[i];
            }
            const Complex measured = SineResponse(c.Text, c.Fs, frequencies[i]);
            EXPECT_LE(std::abs(measured - expected[i]), std::max(tolerance, 1e-7) * scale)
                << c.Text << " at " << frequencies[i] << " Hz: filtered " << measured << ", expected "
                << expected[i];
        }
    }
}

TEST(RecursiveFilterTest, MinusThreeDecibelsAtTheCornerFrequency) {
    const double halfPower = std::numbers::sqrt2 / 2;
    const struct {
        const char* Text;
        double Fs, Frequency;
    } cases[] = {
        {"LP(1/0.5)", 256, 0.5}, {"LP(1/30)", 256, 30}, {"LP(1/25)", 100, 25},
        {"HP(1/0.3)", 256, 0.3}, {"HP(1/1)", 100, 1},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(SineGain(c.Text, c.Fs, c.Frequency) / halfPower, 1.0, 1e-3) << c.Text;
    // The notch takes out its centre; its band edges lie B apart at -3 dB of the pass band, whose gain is
    // not quite 1 since the zeros' polynomial is not scaled to the poles'.
    EXPECT_LT(SineGain("NOTCH(1/50/2)", 256, 50), 1e-6);
    const double passBand = SineGain("NOTCH(1/50/2)", 256, 10);
    EXPECT_NEAR(passBand, 1.0, 0.03);
    EXPECT_NEAR(SineGain("NOTCH(1/50/2)", 256, 49) / passBand / halfPower, 1.0, 0.02);
    EXPECT_NEAR(SineGain("NOTCH(1/50/2)", 256, 51) / passBand / halfPower, 1.0, 0.02);
    // The resonator passes its centre at its gain, its inverse takes the centre out; the band-pass peaks
    // near the geometric mean of its corners.
    EXPECT_NEAR(SineGain("G(2/10/4)", 256, 10), 2.0, 1e-3);
    EXPECT_LT(SineGain("1-G(1/10/4)", 256, 10), 1e-6);
    EXPECT_NEAR(SineGain("1-G(1/10/4)", 256, 60), 1.0, 0.01);
    EXPECT_NEAR(SineGain("BP(1/0.5/35)", 256, std::sqrt(0.5 * 35)), 1.0, 0.03);
    // The half-order smoother's rate is found for its -3 dB frequency.
    EXPECT_NEAR(SineGain("LP05(1/2)", 256, 2) / halfPower, 1.0, 1e-3);
    auto lp05 = MakeFilter("LP05(1/2)", 256);
    lp05->Reset();
    EXPECT_NEAR(lp05->Setting(3), 2.0, 1e-5);
}

// After a reset that the next sample primes, a constant passes at the filter's DC gain from the start.
TEST(FilterStateTest, NoTransientAfterPrimingReset) {
    const struct {
        const char* Text;
        double DCGain;
    } cases[] = {
        {"LP(2/10)", 2},
        {"HP(1/0.3)", 0},
        {"BP(1/0.5/35)", 0},
        {"NOTCH(1/50/2)", NAN},
        {"DCATT(3/0.2/0.5)", 0.6},
        {"1/DCATT(1/0.2/0.5)", 5},
        {"1-G(1/10/4)", 1},
        {"LP05(2/1)", 2},
        {"LP05NS(2/1/3)", 2},
        {"HP05NS(1/1/3)", 0},
        {"MEDIAN(3/0.5)", 3},
        {"MEDIAN_BT(3/0.5)", 3},
        {"PERCENTILE(3/20/0.5)", 3},
        {"MEAN(3/0.5)", 3},
        {"MAX(3/0.5)", 3},
        {"MIN(3/0.5)", 3},
        {"DERIVATIVE", 0},
    };
    for (const auto& c : cases) {
        auto filter = MakeFilter(c.Text, 256);
        double dcGain = c.DCGain;
        if (std::isnan(dcGain)) {
            // The notch's gain at 0 Hz from its transfer function: (2 - 2 cos w0) / (1 - 2 r cos w0 + r^2).
            filter->Reset();
            const auto& iir = dynamic_cast<const TCustomIIRFilter&>(*filter);
            dcGain = static_cast<double>((iir.Zeros()[0] + iir.Zeros()[1] + iir.Zeros()[2]) /
                                         (1 - iir.Poles()[1] - iir.Poles()[2]));
            EXPECT_NEAR(dcGain, 1.0245, 1e-3);
        }
        filter->Reset(true);
        const std::vector<double> y = Filtered(*filter, std::vector<double>(300, 7.0));
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR(y[i], 7.0 * dcGain, 1e-9) << c.Text << " at sample " << i;
        // Reset(Xn) gives the same state.
        filter->Reset(7.0L);
        EXPECT_NEAR(Filtered(*filter, {7.0})[0], 7.0 * dcGain, 1e-9) << c.Text;
    }
}

// A saved state lets a stretch be filtered again from the same point; every kind keeps its own.
TEST(FilterStateTest, SavedAndRestoredStates) {
    const std::vector<double> x = TestSignal(2000);
    for (const char* text :
         {"LP(1/10)", "BP12(1/0.3/40)", "LP05NS(1/1/3)", "MEDIAN(1/0.5)", "MEDIAN_BT(1/0.5)",
          "PERCENTILE(1/90/0.5)", "MEAN(1/0.5)", "MAX(1/0.5)", "MIN(1/0.5)", "SQR"}) {
        auto filter = MakeFilter(text, 256);
        filter->Reset();
        std::vector<double> first(x.begin(), x.begin() + 1000), second(x.begin() + 1000, x.end());
        Filtered(*filter, first);
        filter->SaveState();
        const std::unique_ptr<TCustomFilterState> backup = filter->BackupFilterState();
        const std::vector<double> once = Filtered(*filter, second);
        filter->RestoreState();
        EXPECT_EQ(Filtered(*filter, second), once) << text;
        filter->RestoreFilterState(*backup);
        EXPECT_EQ(Filtered(*filter, second), once) << text;
        // Without a saved state RestoreState leaves the state as it is.
        filter->ClearSavedState();
        const std::unique_ptr<TCustomFilterState> now = filter->BackupFilterState();
        filter->RestoreState();
        const std::vector<double> next = Filtered(*filter, second);
        filter->RestoreFilterState(*now);
        EXPECT_EQ(Filtered(*filter, second), next) << text;
    }
}

TEST(FilterDataTest, TypesSaturationAndDirection) {
    // Integers round and saturate at their largest magnitude; doubles clamp to the largest finite value.
    auto lp = CreateFilterFromStr("LP(1000/10)");
    lp->SetSampleFrequency(100);
    lp->SetDataInType(FilterDataType::fdSmallInt);
    lp->SetDataOutType(FilterDataType::fdSmallInt);
    lp->Reset(true);
    std::vector<int16_t> small = {100, 100, -100, -100, -100, -100, -100};
    lp->FilterSamples(small.data(), small.data(), 0, 6);
    EXPECT_EQ(small.front(), 32767);
    EXPECT_EQ(small.back(), -32767);
    auto gain = CreateFilterFromStr("ABS(2.5)");
    gain->SetDataInType(FilterDataType::fdInteger);
    gain->SetDataOutType(FilterDataType::fdInteger);
    std::vector<int32_t> whole = {1, -3, 2000000000};
    gain->FilterSamples(whole.data(), whole.data(), 0, 2);
    EXPECT_EQ(whole, (std::vector<int32_t>{3, 8, 2147483647})); // 2.5 and 7.5 round half away from zero
    auto divide = MakeFilter("1/{1-C*X}(1/1)", 100);
    std::vector<double> pole = {1.0, 0.5};
    divide->FilterSamples(pole.data(), pole.data(), 0, 1);
    EXPECT_EQ(pole[0], DBL_MAX);
    EXPECT_EQ(pole[1], 2.0);
    divide->SetDataOutType(FilterDataType::fdSingle);
    std::vector<float> single(1);
    const double one = 1.0;
    divide->SetDataInType(FilterDataType::fdDouble);
    divide->FilterSamples(&one, single.data(), 0, 0, 0);
    EXPECT_EQ(single[0], FLT_MAX);

    // Backward filtering runs the recursion from the last element to the first, into a separate output.
    std::vector<double> impulse(50, 0.0);
    impulse[40] = 1;
    auto forward = MakeFilter("LP(1/5)", 100), backward = MakeFilter("LP(1/5)", 100);
    backward->SetDirection(FilterDirectionType::BackwardOnly);
    forward->Reset();
    backward->Reset();
    std::vector<double> reversed(impulse.rbegin(), impulse.rend()), out(60, -1);
    backward->FilterSamples(impulse.data(), out.data(), 0, 49, 10);
    const std::vector<double> expected = Filtered(*forward, reversed);
    for (size_t i = 0; i < 50; ++i)
        EXPECT_DOUBLE_EQ(out[10 + i], expected[49 - i]) << i;
    EXPECT_EQ(out[9], -1);
    EXPECT_EQ(out[5], -1);
}

TEST(PointFilterTest, Transforms) {
    const struct {
        const char* Text;
        double In, Out;
    } cases[] = {
        {"ABS(2)", -3, 6},
        {"SQR(2)", -3, 18},
        {"SQRT(2)", 16, 8},
        {"SQRT(2)", -16, 0},
        {"DB(1/2)", 20, 20},
        {"DB(0.5/1)", 0, 20 * 0.5 * std::log10(5e-309)},
        {"1/{1-C*X}(3/0.5)", 1, 6},
        {"EDFFLOATLOG(1/0.5/0.1)", 0.5 * std::exp(0.1 * 20), 20},
        {"EDFFLOATLOG(1/0.5/0.1)", 0.4, 0},
        {"EDFFLOATLOG(1/0.5/0.1)", -0.5 * std::exp(0.1 * 20), -20},
        {"EDFFLOATANTILOG(1/0.5/0.1)", 20, 0.5 * std::exp(0.1 * 20)},
        {"EDFFLOATANTILOG(1/0.5/0.1)", 0, 0},
        {"EDFFLOATANTILOG(1/0.5/0.1)", -20, -0.5 * std::exp(0.1 * 20)},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Filtered(*MakeFilter(c.Text, 100), {c.In})[0], c.Out,
                    1e-9 * std::max(1.0, std::fabs(c.Out)))
            << c.Text;
    // The derivative of a ramp is its slope per second.
    std::vector<double> ramp(10);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 3.0 * static_cast<double>(i);
    auto derivative = MakeFilter("DERIVATIVE(1)", 50);
    derivative->Reset(true); // primed as for a constant: the first output is 0
    const std::vector<double> slope = Filtered(*derivative, ramp);
    EXPECT_EQ(slope[0], 0);
    for (size_t i = 1; i < slope.size(); ++i)
        EXPECT_NEAR(slope[i], 150, 1e-9);
}

// The P-th percentile of a sorted window of k values: the element at position q = (k + 1) P / 100 - 1
// (counted from 0), or the mean of the two elements around q; a position off either end takes that end.
double PercentileOfSorted(const std::vector<double>& ASorted, double APercent) {
    const double q = static_cast<double>(ASorted.size() + 1) * APercent / 100 - 1,
                 last = static_cast<double>(ASorted.size() - 1);
    const auto at = [&](double APosition) {
        return ASorted[static_cast<size_t>(std::clamp(APosition, 0.0, last))];
    };
    return (at(std::floor(q)) + at(std::ceil(q))) / 2;
}

// The window statistics against a sorted copy of the window, on data with many ties.
TEST(WindowFilterTest, AgreeWithASortedWindow) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> values(0, 9);
    std::vector<double> x(3000);
    for (double& v : x)
        v = values(random) * 0.5;
    x[1500] = NAN; // a gap in the data sorts after every number and leaves with its window
    for (const int window : {1, 2, 3, 4, 17, 256}) {
        const double fs = 128;
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", window / fs);
        const std::string span = text;
        auto median = MakeFilter("MEDIAN(1/" + span + ")", fs),
             tree = MakeFilter("MEDIAN_BT(2/" + span + ")", fs),
             p50 = MakeFilter("PERCENTILE(1/50/" + span + ")", fs),
             p10 = MakeFilter("PERCENTILE(1/10/" + span + ")", fs),
             p100 = MakeFilter("PERCENTILE(1/100/" + span + ")", fs),
             mean = MakeFilter("MEAN(1/" + span + ")", fs), max = MakeFilter("MAX(1/" + span + ")", fs),
             min = MakeFilter("MIN(1/" + span + ")", fs);
        std::vector<std::vector<double>> outputs;
        for (auto* filter : {&median, &tree, &p50, &p10, &p100, &mean, &max, &min}) {
            (*filter)->Reset();
            // Odd block lengths: the windows carry over between calls.
            std::vector<double> y = x;
            for (int64_t from = 0; from < 3000; from += 37)
                (*filter)->FilterSamples(y.data(), y.data(), from, std::min<int64_t>(from + 36, 2999));
            outputs.push_back(y);
        }
        for (size_t i = 0; i < x.size(); ++i) {
            const size_t first =
                i + 1 >= static_cast<size_t>(window) ? i + 1 - static_cast<size_t>(window) : 0;
            std::vector<double> sorted(x.begin() + static_cast<ptrdiff_t>(first),
                                       x.begin() + static_cast<ptrdiff_t>(i) + 1);
            const bool gap =
                std::any_of(sorted.begin(), sorted.end(), [](double v) { return std::isnan(v); });
            std::sort(sorted.begin(), sorted.end(),
                      [](double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); });
            const double k = static_cast<double>(sorted.size());
            const double expected[] = {PercentileOfSorted(sorted, 50), 2 * PercentileOfSorted(sorted, 50),
                                       PercentileOfSorted(sorted, 50), PercentileOfSorted(sorted, 10),
                                       sorted.back()};
            for (size_t f = 0; f < 5; ++f) {
                if (std::isnan(expected[f]))
                    ASSERT_TRUE(std::isnan(outputs[f][i]))
                        << "window " << window << " filter " << f << " at " << i;
                else
                    ASSERT_EQ(outputs[f][i], expected[f])
                        << "window " << window << " filter " << f << " at " << i;
            }
            if (gap)
                continue;
            double sum = 0;
            for (const double v : sorted)
                sum += v;
            ASSERT_NEAR(outputs[5][i], sum / k, 1e-12) << "mean, window " << window << " at " << i;
            ASSERT_EQ(outputs[6][i], sorted.back()) << "max, window " << window << " at " << i;
            ASSERT_EQ(outputs[7][i], sorted.front()) << "min, window " << window << " at " << i;
        }
    }
}

TEST(WindowFilterTest, MedianOfAnEvenWindowAndTheListsRules) {
    auto median = MakeFilter("MEDIAN(1/1)", 4), tree = MakeFilter("MEDIAN_BT(1/1)", 4),
         percentile = MakeFilter("PERCENTILE(1/50/1)", 4);
    for (auto* filter : {&median, &tree, &percentile}) {
        (*filter)->Reset();
        EXPECT_EQ(Filtered(**filter, {4, 1, 3, 2}).back(), 2.5) << (*filter)->ClassName();
    }
    // Percentiles of the window 1, 2, 3, 4 worked out by hand: position (4 + 1) P / 100 - 1 from 0,
    // between two elements their mean, before the first the first.
    const struct {
        const char* Percent;
        double Expected;
    } percentiles[] = {{"0", 1},    {"15", 1},   {"20", 1}, {"25", 1.5},
                       {"50", 2.5}, {"75", 3.5}, {"80", 4}, {"100", 4}};
    for (const auto& c : percentiles) {
        auto filter = MakeFilter(std::string("PERCENTILE(1/") + c.Percent + "/1)", 4);
        filter->Reset();
        EXPECT_EQ(Filtered(*filter, {4, 1, 3, 2}).back(), c.Expected) << c.Percent;
    }
    // Of 1 .. 5 the 5/6 percentile is the position 4 (the last), though (5 + 1) / (100 / P) - 1 comes out
    // a rounding error below 4.
    auto sixth = MakeFilter("PERCENTILE(1/83.33333333333333/1)", 5);
    sixth->Reset();
    EXPECT_EQ(Filtered(*sixth, {5, 1, 4, 2, 3}).back(), 5);
    TCustomMedianList list(3);
    EXPECT_EQ(test::AssertionText([&] { list.Median(); }), "Invalid parameters");
    EXPECT_EQ(test::AssertionText([&] { list.SetMaxCount(0); }), "Invalid parameters");
    for (const double v : {5.0, 1.0, 9.0, 7.0})
        list.Add(v);
    EXPECT_EQ(list.ValuesByAge(), (std::vector<double>{1, 9, 7})); // the oldest went first
    EXPECT_EQ(list.Median(), 7);
    EXPECT_EQ(list.Percentile(0), 1);
    EXPECT_EQ(list.Percentile(100), 9);
    TBinTreeMedian bt(3);
    for (const double v : {5.0, 1.0, 9.0, 7.0})
        bt.Add(v);
    EXPECT_EQ(bt.ValuesByAge(), (std::vector<double>{1, 9, 7}));
    EXPECT_EQ(bt.Median(), 7);
}

} // namespace
} // namespace hypnova
