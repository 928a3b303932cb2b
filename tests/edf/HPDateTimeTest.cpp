/*
 * Checks the time stamp that holds a day and the picoseconds within it: adding, comparing,
 * subtracting, copying, formatting and parsing. Adding carries into the day, while the plain
 * setters do not, and much of the file guards that difference. Comparison and formatting are tried
 * where rounding matters most, at midnight and in the last decimals. The convertor test goes the
 * other way, from text to stamp, and shows that format, text and decimals are state which each
 * later call builds on.
 */
#include <gtest/gtest.h>

#include "common/Exceptions.h"
#include "edf/HPDateTime.h"

namespace hypnova {
namespace {

constexpr double kDay = 39742; // 21 October 2008

IHPDateTime Stamp(double ADay, long double ASeconds) {
    return NewHPDateTime(ADay, ASeconds);
}

TEST(HPDateTimeTest, AddCarriesOnceInEachDirection) {
    // The second row needs both a quotient and a carry: 64800 + 129600 = 194400 s, which is 2 days
    // and 21600 s. Negative sums borrow a day, so the seconds stay from 0 up to but not including
    // 86400.
    const struct {
        long double Start;
        long double Added;
        double Day;
        int64_t Pico;
    } cases[] = {
        {0.25L, -0.75L, kDay - 1, 86399500000000000LL}, // back over midnight
        {64800, 129600, kDay + 2, 21600000000000000LL}, // 1.5 days at 18:00: quotient and carry
        {86399.5L, 0.5L, kDay + 1, 0},                  // exactly midnight
        {0, -86400, kDay - 1, 0},
        {3600, 1e-12L, kDay, 3600000000000001LL}, // one picosecond
        {0, -172800.5L, kDay - 3, 86399500000000000LL},
    };
    for (const auto& c : cases) {
        THPDateTime stamp(kDay, c.Start);
        stamp.Add(c.Added);
        EXPECT_EQ(stamp.Date(), c.Day) << c.Start << " + " << c.Added;
        // Compared as whole picoseconds, since a comparison of seconds could hide an error in the
        // last digit.
        EXPECT_EQ(stamp.PicoSeconds(), c.Pico) << c.Start << " + " << c.Added;
    }
    THPDateTime stamp(kDay, 0);
    // The braces give the arguments the exact type of the overload that takes days, hours, minutes
    // and seconds. The call below leaves out the days: 02:03:04.5 plus 23 hours less half a second
    // is 01:03:04 on the next day.
    stamp.Add(uint16_t{1}, uint16_t{2}, uint16_t{3}, 4.5L);
    EXPECT_EQ(stamp.Date(), kDay + 1);
    EXPECT_EQ(stamp.Seconds(), 2 * 3600 + 3 * 60 + 4.5L);
    stamp.Add(uint16_t{23}, uint16_t{0}, -0.5L);
    EXPECT_EQ(stamp.Date(), kDay + 2);
    EXPECT_EQ(stamp.Seconds(), 3600 + 3 * 60 + 4.0L);
}

TEST(HPDateTimeTest, SettersDoNotCarry) {
    THPDateTime stamp(kDay, 0);
    // 90000 s is more than a day, yet the date stays. The overflow shows only in the combined
    // DateTime, which lies past the next midnight.
    stamp.SetSeconds(90000);
    EXPECT_EQ(stamp.Date(), kDay);
    EXPECT_GT(stamp.DateTime(), kDay + 1);
    stamp.SetTime(1, 30, 0.25L);
    EXPECT_EQ(stamp.Seconds(), 5400.25L);

    // A TDateTime keeps whole milliseconds only.
    const double oneMs = 1.0 / 86400000.0;
    // Noon plus 250.123 ms: the 0.123 ms is dropped, which leaves 43200.25 s.
    THPDateTime fromDateTime(kDay + 0.5 + 250 * oneMs + 0.123 * oneMs);
    EXPECT_EQ(fromDateTime.Date(), kDay);
    EXPECT_EQ(fromDateTime.PicoSeconds(), 43200250000000000LL);
    // Rounding to the millisecond at the very end of a day moves to the next day.
    THPDateTime nearMidnight(kDay + 1 - 0.1 * oneMs);
    EXPECT_EQ(nearMidnight.Date(), kDay + 1);
    EXPECT_EQ(nearMidnight.PicoSeconds(), 0);
}

TEST(HPDateTimeTest, CompareWithTolerance) {
    const long double ps = 1e-12L;
    // The tolerance grows with the seconds because the precision of the inputs falls. One
    // picosecond is within 2e-12 at 20000 s and outside 1e-13 at 1000 s. At 20000 s a stamp can
    // therefore be both equal to and less than another; code that sorts should use the strict
    // comparison.
    const struct {
        long double S1;
        long double S2;
        uint16_t Op;
        bool Expected;
    } cases[] = {
        {20000, 20000 + ps, opEqual, true}, // tolerance 2e-12 s at 20 000 s
        {20000, 20000 + ps, opLess, true},  // strict comparisons ignore it
        {20000, 20000 + ps, opLessEqual, true},
        {20000, 20000 + ps, opGreaterEqual, true},
        {20000, 20000 + ps, opNotEqual, false},
        {1000, 1000 + ps, opEqual, false}, // tolerance 1e-13 s at 1 000 s
        {1000, 1000 + ps, opNotEqual, true},
        {1000, 1000 + ps, opGreaterEqual, false},
        {5, 4, opGreater, true},
        {5, 4, opLess, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Stamp(kDay, c.S1)->Compare(Stamp(kDay, c.S2), c.Op), c.Expected) << c.S1 << " op " << c.Op;
    // The day decides before the seconds.
    EXPECT_TRUE(Stamp(kDay, 86000)->Compare(Stamp(kDay + 1, 0), opLess));
    // A plain TDateTime can stand on the right-hand side as well.
    EXPECT_TRUE(Stamp(kDay, 0)->Compare(kDay, opEqual));
    EXPECT_TRUE(Stamp(kDay, 0.0005L)->Compare(kDay + 0.5, opLess));

    try {
        // An unknown operation throws; answering false would look like a real comparison.
        Stamp(kDay, 0)->Compare(Stamp(kDay, 0), 20);
        FAIL() << "no exception";
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), "Operation not supported");
    }
    try {
        Stamp(kDay, 0)->Compare(IHPDateTime{}, opEqual);
        FAIL() << "no exception";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.FixedText(), "Parameter is NIL");
    }
}

TEST(HPDateTimeTest, SecDifferenceAndCopies) {
    const IHPDateTime midnight = Stamp(kDay, 0);
    EXPECT_EQ(midnight->SecDifference(midnight), 0);
    // The result is this stamp minus the argument, across days and with a sign: midnight less
    // 23:59:59.5 of the day before is 0.5.
    EXPECT_EQ(midnight->SecDifference(Stamp(kDay - 1, 86399.5L)), 0.5L);
    EXPECT_EQ(Stamp(kDay + 2, 1.25L)->SecDifference(midnight), 2 * 86400 + 1.25L);
    EXPECT_EQ(midnight->SecDifference(kDay + 0.5), -43200);
    // A microsecond before midnight still differs by a microsecond, not by a day.
    EXPECT_NEAR(static_cast<double>(Stamp(kDay, 86399.999999L)->SecDifference(Stamp(kDay, 0))), 86399.999999,
                1e-9);

    EXPECT_EQ(CopyHPDateTime(nullptr), nullptr);
    // A null stamp stays null even with seconds to add.
    EXPECT_EQ(CopyHPDateTime(nullptr, 5), nullptr);
    const IHPDateTime copy = CopyHPDateTime(midnight, 30);
    EXPECT_EQ(copy->SecDifference(midnight), 30);
    EXPECT_EQ(midnight->Seconds(), 0); // independent

    THPDateTime target(kDay, 7);
    try {
        // A refused assignment leaves the target as it was, here at 7 s.
        target.Assign(IHPDateTime{});
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a Nil to a THPDateTime");
    }
    EXPECT_EQ(target.Seconds(), 7);
    EXPECT_THROW(THPDateTime(IHPDateTime{}), EConvertError);
}

TEST(HPDateTimeTest, Formatting) {
    const TFormatSettings& en = EnglishUSFormatSettings();
    const IHPDateTime stamp = Stamp(kDay, 22 * 3600 + 15 * 60 + 3.25L);
    // With -1 the value decides how many decimals appear. Three and four s both carry the
    // fraction, the latter padded to two digits, and five s count from midnight: 22*3600 + 15*60 +
    // 3.25 = 80103.25. The token mm means minutes after hours and months within a date.
    const struct {
        const char* Format;
        int NrDecimals;
        const char* Expected;
    } cases[] = {
        {"dd.mmm.yyyy hh:nn:ssss", -1, "21.Oct.2008 22:15:03.25"},
        {"hh:nn:sss", -1, "22:15:3.25"},
        {"hh:nn:ssss", 4, "22:15:03.2500"},
        {"hh:nn:ssss", 1, "22:15:03.3"}, // rounded half away from zero
        {"sssss", 0, "80103.25"},
        {"hh:mm", -1, "22:15"},
        {"yyyy-mm-dd", -1, "2008-10-21"},
        {"dddd d mmmm yy", -1, "Tuesday 21 October 08"},
        {"h:nn AMPM", -1, "10:15 PM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatHPDateTime(c.Format, stamp, en, c.NrDecimals), c.Expected) << c.Format;

    EXPECT_EQ(FormatHPDateTime("hh:nn:ssss", Stamp(kDay, 3), en, -1), "00:00:03");
    // The seconds are not shown here, and 59.9 of them must not round the minute up to 06.
    EXPECT_EQ(FormatHPDateTime("hh:mm", Stamp(kDay, 7 * 3600 + 5 * 60 + 59.9L), en, -1), "07:05");
    // Whole units come from the stamp itself: no minute jumps a fraction of a millisecond early.
    EXPECT_EQ(FormatHPDateTime("dd hh:nn:ssss", Stamp(kDay, 86399.9999996L), en, 7), "21 23:59:59.9999996");
    // A null stamp is rendered as zero and does not throw.
    EXPECT_EQ(FormatHPDateTime("ssss", nullptr, en, -1), "0");

    TFormatSettings comma = en;
    comma.DecimalSeparator = ',';
    // Two s give the padded whole seconds and three s the unpadded ones with the fraction, so both
    // can stand in one format.
    EXPECT_EQ(FormatHPDateTime("ss:sss", Stamp(kDay, 0.5L), comma, -1), "00:0,5");

    try {
        FormatHPDateTime("yyy", stamp, en, -1);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.FixedText(), "Invalid datetime format string");
    }
}

TEST(HPDateTimeTest, ConvertorParsesFractionalSeconds) {
    THPDateTimeStringConvertor convertor;
    convertor.SetFormatSettings(EnglishUSFormatSettings());
    convertor.SetFormatStr("dd.mm.yyyy hh:nn:ssss");
    // Twelve decimals reach down to one picosecond, and the last digit has to survive.
    convertor.SetAsString("21.10.2008 22:15:03.123456789012");
    ASSERT_TRUE(convertor.ValidFormat());
    EXPECT_EQ(convertor.HPDateTime()->Date(), kDay);
    EXPECT_EQ(convertor.HPDateTime()->PicoSeconds(), 80103123456789012LL);

    convertor.SetFormatStr("sssss");
    convertor.SetAsString("3725.5");
    ASSERT_TRUE(convertor.ValidFormat());
    EXPECT_EQ(convertor.HPDateTime()->Seconds(), 3725.5L);

    // Seconds of the day must lie below 86400, so that value is refused and not carried over. The
    // convertor is reused, so each bad text also has to replace the valid state left by the one
    // before.
    for (const char* bad : {"86400", "-1", "abc", "", "\xff\xfe"}) {
        convertor.SetAsString(bad);
        EXPECT_FALSE(convertor.ValidFormat()) << bad;
    }
    // Whole seconds of a format without a fractional token are kept.
    convertor.SetFormatStr("hh:nn:ss");
    convertor.SetAsString("01:02:05");
    ASSERT_TRUE(convertor.ValidFormat());
    EXPECT_EQ(convertor.HPDateTime()->Seconds(), 3725);

    // Changing the decimals re-renders.
    convertor.SetFormatStr("ss:ssss");
    convertor.SetHPDateTime(NewHPDateTime(kDay, 1.5L));
    EXPECT_EQ(convertor.AsString(), "01:01.5");
    convertor.SetNrDecimals(3);
    EXPECT_EQ(convertor.AsString(), "01:01.500");
    // Zero alone falls back to the default number of decimals, so the default is set to 0 too.
    // Then 1.5 rounds to 02 in the fractional token, while the plain ss keeps 01.
    convertor.SetNrDecimals(0);
    convertor.SetDefaultNrDecimals(0);
    EXPECT_EQ(convertor.AsString(), "01:02");
}

} // namespace
} // namespace hypnova
