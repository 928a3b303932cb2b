/*
 * Checks the date and time code from the bottom up: day numbers and their parts, the tokens of a
 * format string, text made from a value, values read from text, and the choice by locale. The
 * larger tests run tables of cases and print the format of a case that fails. Values are doubles
 * with the day in the whole part and the time of day in the fraction, so a date and a time are
 * joined by adding them. Rendering goes through a convertor object, parsing through the free
 * functions.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "common/DateTime.h"
#include "common/Exceptions.h"
#include "common/Format.h"
#include "common/Tokenizer.h"

namespace hypnova {
namespace {

// Makes a new convertor for the call, so no format or value carries over from an earlier case.
std::string Render(const std::string& AFormat, TDateTime AValue, const TFormatSettings& ASettings) {
    TDateTimeStringConvertor convertor;
    convertor.SetFormatSettings(ASettings);
    convertor.SetFormatStr(AFormat);
    convertor.SetDateTime(AValue);
    return convertor.AsString();
}

// Made while the program's statics are made, before or after those of the calendar's file.
const TDateTime kStaticDate = EncodeDate(2008, 10, 21);

// Day 0 is 30 December 1899, and earlier dates are negative. The first check compares a date
// computed before main with its day number, so encoding must not depend on statics that may not be
// made yet.
TEST(DateTimeTest, CalendarArithmetic) {
    EXPECT_EQ(kStaticDate, 39742);
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDate(2008, 10, 21), 39742);
    EXPECT_EQ(EncodeDate(1951, 5, 2), 18750);
    EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
    TDateTime date = 0;
    // 2007 has no 29 February and 2008 has one; year 0 is refused. The Try form reports a bad date
    // by its result, whereas EncodeTime throws for hour 24.
    EXPECT_FALSE(TryEncodeDate(2007, 2, 29, date));
    EXPECT_TRUE(TryEncodeDate(2008, 2, 29, date));
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, date));
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);

    // The time is a binary fraction added to a large day number, so decoding has to round to get
    // exactly 250 ms back and not 249.
    const TDateTimeParts parts = DecodeDateTime(39742 + EncodeTime(22, 15, 3, 250));
    EXPECT_EQ(parts.Year, 2008);
    EXPECT_EQ(parts.Month, 10);
    EXPECT_EQ(parts.Day, 21);
    // Days of the week count from Sunday as 1, which makes Saturday 7.
    EXPECT_EQ(parts.DayOfWeek, 3); // Tuesday
    EXPECT_EQ(parts.Hour, 22);
    EXPECT_EQ(parts.Minute, 15);
    EXPECT_EQ(parts.Second, 3);
    EXPECT_EQ(parts.MilliSecond, 250);
    EXPECT_EQ(DecodeDateTime(0).DayOfWeek, 7); // 30 December 1899 was a Saturday
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds; the rendering test uses the same value.
    EXPECT_EQ(SecondsToDays(3725), 3725.0 / 86400.0);
}

// A run of one letter is a single token, and a run whose length has no meaning is one fmtUndef,
// not a split into shorter tokens: three y, two z, six s or eight d. Quoted text is one literal
// token with either kind of quote. An a that starts no am/pm marker makes "ax" undefined too.
TEST(DateTimeTest, TokenizerTokensAndRuns) {
    const struct {
        const char* Format;
        std::vector<TDateTimeTokenType> Types;
    } cases[] = {
        {"dd.mm.yy", {fmtD2, fmtUserStr, fmtM2, fmtUserStr, fmtY2}},
        {"hh:nn;ss", {fmtH2, fmtTimeSep, fmtN2, fmtUserStr, fmtS2}},
        {"dddddddd", {fmtUndef}},
        {"yyy", {fmtUndef}},
        {"zz", {fmtUndef}},
        {"am/pm a/p ampm ax", {fmtAM_PM, fmtUserStr, fmtA_P, fmtUserStr, fmtAMPM, fmtUserStr, fmtUndef}},
        {"'lit' \"q\"/?c t tt",
         {fmtUserStr, fmtUserStr, fmtUserStr, fmtDateSep, fmtSep, fmtC, fmtUserStr, fmtT, fmtUserStr, fmtT2}},
        {"sssss ssssss", {fmtS5, fmtUserStr, fmtUndef}},
    };
    for (const auto& c : cases) {
        std::vector<TDateTimeTokenType> types;
        for (const TDateTimeToken& token : TokenizeDateTimeFormat(c.Format))
            types.push_back(token.Type);
        EXPECT_EQ(types, c.Types) << c.Format;
    }
    // The tokens are dd, - and mmm, and their text comes back in upper case. After one step back
    // to the hyphen, dd alone lies before it, so two more steps cannot both succeed.
    TDateTimeFormatTokenizer tokenizer;
    tokenizer.SetData("dd-mmm");
    ASSERT_TRUE(tokenizer.GetFirstToken());
    ASSERT_TRUE(tokenizer.GetNextToken());
    ASSERT_TRUE(tokenizer.GetNextToken());
    EXPECT_EQ(tokenizer.TokenValue(), "MMM");
    ASSERT_TRUE(tokenizer.GetPrevToken());
    EXPECT_EQ(tokenizer.TokenValue(), "-");
    EXPECT_FALSE(tokenizer.GetPrevToken() && tokenizer.GetPrevToken());
}

// With an am/pm marker the hour is on the 12-hour clock, so 22:15 becomes 10:15. Double quotes are
// dropped from the output and single quotes stay in it. Seven d give the bare day number, and an
// empty format renders like "c".
TEST(DateTimeTest, RenderingEveryTokenFamily) {
    const TFormatSettings& en = EnglishUSFormatSettings();
    const TDateTime may2 = EncodeDate(1951, 5, 2) + EncodeTime(7, 5, 9, 45);
    const TDateTime evening = EncodeDate(2008, 10, 21) + EncodeTime(22, 15, 3, 250);
    const struct {
        const char* Format;
        TDateTime Value;
        const char* Expected;
    } cases[] = {
        {"dd-mmm-yyyy", may2, "02-May-1951"},
        {"d/m/yy", may2, "2/5/51"},
        {"ddd dddd mmmm", may2, "Wed Wednesday May"},
        {"hh:mm", may2, "07:05"}, // mm after an hour means minutes
        {"hh.mm", may2, "07.05"}, // the point is a literal: mm is the month (May)
        {"h:m:s z zzz", may2, "7:5:9 45 045"},
        {"hh:nn;ss", SecondsToDays(3725), "01:02;05"},
        {"ddddddd", may2, "18750"},
        {"hh:nn am/pm", evening, "10:15 pm"},
        {"hh:nn A/P", may2, "07:05 A"},
        {"hh:nn ampm", evening, "10:15 PM"},
        {"'at' hh \"o'clock\"", may2, "'at' 07 o'clock"},
        {"dd?mm", may2, "02?05"},
        {"ddddd", may2, "5/2/1951"},
        {"c", may2, "5/2/1951 7:05:09 AM"},
        {"", may2, "5/2/1951 7:05:09 AM"},
        {"t", evening, "10:15 PM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Render(c.Format, c.Value, en), c.Expected) << c.Format;

    // A value that is not a number gives this text whatever the format.
    EXPECT_EQ(Render("dd-mmm-yyyy", std::nan(""), en), "NAN");
    EXPECT_EQ(Render("dd-mmm-yyyy", may2, DutchFormatSettings()), "02-mei-1951");
    // The slash stands for the date separator of the settings, so the same format gives hyphens in
    // Dutch.
    EXPECT_EQ(Render("dd/mm/yyyy", may2, DutchFormatSettings()), "02-05-1951");
    EXPECT_EQ(Render("ddddd", may2, DutchFormatSettings()), "2-5-1951");

    // A bad format does not throw here: it is reported by ValidFormat and renders as empty text. A
    // good one is stored in normal form, where mm after an hour has already become NN.
    TDateTimeStringConvertor convertor;
    convertor.SetFormatSettings(en);
    convertor.SetFormatStr("yyy");
    EXPECT_FALSE(convertor.ValidFormat());
    EXPECT_EQ(convertor.AsString(), "");
    convertor.SetFormatStr("hh:mm");
    EXPECT_EQ(convertor.FormatStr(), "HH:NN");
}

// Two-letter fields need two digits and zzz needs three, so "5.3.08" and ".45" fail, while single
// letters take "7:5:9". Literals match in either case, and text after the last token is ignored.
// "ddddddd hh" reads "3 06" as day 3 plus 6/24, which is 3.25.
TEST(DateTimeTest, ParsingEveryTokenFamily) {
    const struct {
        const char* Format;
        const char* Text;
        bool Valid;
        TDateTime Expected;
    } cases[] = {
        {"dd.mm.yy", "05.03.08", true, EncodeDate(2008, 3, 5)},
        {"dd.mm.yy", "5.3.08", false, 0},
        {"dd?mm?yy", "05/03/08", true, EncodeDate(2008, 3, 5)},
        {"dd?mm?yy", "05-03-08", true, EncodeDate(2008, 3, 5)},
        {"dd.mm.yyyy", "31.12.1985", true, EncodeDate(1985, 12, 31)},
        {"dd.mm.yyyy", "31.02.1985", false, 0},
        {"hh.nn.ss", "22.15.03", true, EncodeTime(22, 15, 3, 0)},
        {"hh.nn.ss", "24.00.00", false, 0},
        {"dd-mmm-yyyy", "02-MAY-1951", true, EncodeDate(1951, 5, 2)},
        {"dd-mmmm-yyyy", "02-september-1951", true, EncodeDate(1951, 9, 2)},
        {"dd-mmm-yyyy", "02-XYZ-1951", false, 0},
        {"hh:nn AM/PM", "12:30 PM", true, EncodeTime(12, 30, 0, 0)},
        {"hh:nn AM/PM", "12:30 AM", true, EncodeTime(12, 30, 0, 0)},
        {"hh:nn AM/PM", "01:30 pm", true, EncodeTime(13, 30, 0, 0)},
        {"h:n:s.zzz", "7:5:9.045", true, EncodeTime(7, 5, 9, 45)},
        {"h:n:s.zzz", "7:5:9.45", false, 0},
        {"ddddddd hh", "3 06", true, 3.25},
        {"dd.mm.yyyy' x'", "01.01.2000 X trailing text", true, EncodeDate(2000, 1, 1)},
        {"dd.mm.yyyy", "01.01.20", false, 0},
        {"dd.mm.yyyy", "", false, 0},
        {"dd.mm.yyyy", "\xff\xfe\xfd\xfc\x80\x80", false, 0},
        {"yyyy", "+999", false, 0},
    };
    for (const auto& c : cases) {
        TDateTime value = -1;
        const bool valid = TryStrToDateTimeLCID(c.Text, c.Format, value, kLocaleEnglishUS);
        EXPECT_EQ(valid, c.Valid) << c.Format << " / " << c.Text;
        // After a refusal the value is left unchecked, so callers should not rely on it.
        if (c.Valid) {
            EXPECT_DOUBLE_EQ(value, c.Expected) << c.Format << " / " << c.Text;
        }
    }
    // Spaces around the text are accepted. The throwing form reports a fixed message that does not
    // contain the text it refused.
    EXPECT_EQ(StrToDateTimeLCID("  02-May-1951 ", "dd-mmm-yyyy", kLocaleEnglishUS), EncodeDate(1951, 5, 2));
    try {
        StrToDateTimeLCID("x", "dd-mmm-yyyy", kLocaleEnglishUS);
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Invalid date/time string format");
    }
    // Month names come from the locale passed in: "mei" is valid in Dutch and "May" is not.
    EXPECT_TRUE(IsValidDateTimeString("02-mei-1951", "dd-mmm-yyyy", kLocaleDutchNetherlands));
    EXPECT_FALSE(IsValidDateTimeString("02-May-1951", "dd-mmm-yyyy", kLocaleDutchNetherlands));
}

TEST(DateTimeTest, TwoDigitYearsFollowTheCenturyWindow) {
    // The expected years are worked out from today's, so the test holds in later years. In 2030
    // the century is 2000, not below 1980, so "00" is 2000; in 2060 it is below 2010, so "00" is
    // 2100.
    const int32_t current = CurrentYear();
    const int32_t century = current - current % 100;
    // "00" is in the current century unless that lies more than the window (50 years) back.
    const int32_t expected = century < current - 50 ? century + 100 : century;
    EXPECT_EQ(StrToDateTimeLCID("01.01.00", "dd.mm.yy", kLocaleEnglishUS), EncodeDate(expected, 1, 1));
    const int32_t lastYear = current - 1;
    // The year is padded to two digits, since yy would refuse a single one: 2005 is written as
    // "05".
    EXPECT_EQ(StrToDateTimeLCID(Format("01.01.%.2d", {lastYear % 100}), "dd.mm.yy", kLocaleEnglishUS),
              EncodeDate(lastYear, 1, 1));
}

TEST(DateTimeTest, LocalesAndFreeFunctionAssertions) {
    EXPECT_TRUE(IsValidLCID(0));
    EXPECT_TRUE(IsValidLCID(kLocaleEnglishUS));
    EXPECT_TRUE(IsValidLCID(kLocaleDutchNetherlands));
    EXPECT_FALSE(IsValidLCID(0x7777));
    EXPECT_EQ(MakeLCID(MakeLangID(0x13, 1), 0), kLocaleDutchNetherlands);
    EXPECT_EQ(FormatSettingsWithSeparators(',', '.').DecimalSeparator, ',');
    // The format is good here and the locale bad; the next block has it the other way round, so
    // each message can come from one check alone.
    try {
        FormatDateTimeLCID("dd", 0x7777, 0);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.FixedText(), "Invalid LCID");
    }
    try {
        FormatDateTimeLCID("yyy", kLocaleEnglishUS, 0);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.FixedText(), "Invalid datetime format string");
    }
    EXPECT_EQ(FormatDateTimeLCID("dd-mmm-yyyy", kLocaleEnglishUS, EncodeDate(2008, 10, 21)), "21-Oct-2008");
}

} // namespace
} // namespace hypnova
