// Luna's .annot and .eannot files: every way its documentation writes a start and a stop places the same
// interval; clock times keep a night's order over midnight; whatever cannot be read names its line.
#include <gtest/gtest.h>

#include <map>

#include "annotations/import/AnnotationLabelMap.h"
#include "annotations/import/ImportFormats.h"
#include "annotations/import/ImportedNight.h"
#include "annotations/import/LunaAnnotations.h"
#include "annotations/import/ScoringTextFiles.h"
#include "common/DateTime.h"

namespace hypnova {
namespace {

// The start of the recording the documentation's examples are written against: 29 July 2016, 21:23:23.
const TDateTime kStart = EncodeDate(2016, 7, 29) + EncodeTime(21, 23, 23, 0);

TPlacedNight Place(const std::string& AText, std::optional<TDateTime> AStart = kStart,
                   std::optional<long double> ASpan = std::nullopt, const std::string& AName = "n.annot") {
    return PlaceImportedNight(ReadLunaAnnotations(AName, AText, AStart, ASpan),
                              TAnnotationLabelMap(TImportFormat::Luna), AStart, ASpan);
}

void ExpectRefused(const std::string& AText, const std::string& AMessage,
                   std::optional<TDateTime> AStart = kStart,
                   std::optional<long double> ASpan = std::nullopt) {
    try {
        Place(AText, AStart, ASpan);
        ADD_FAILURE() << AMessage;
    } catch (const EAnnotationImport& e) {
        EXPECT_EQ(e.Message(), AMessage) << AText;
    }
}

// Each start and stop the documentation writes for the interval from 120 s to 150 s after the start.
TEST(LunaAnnotationsTest, EveryTimeEncodingPlacesTheSameInterval) {
    const char* const kRows[][2] = {
        {"e:5", "."},
        {"e:5", "e:5"},
        {"120", "150"},
        {"120", "+30"},
        {"21:25:23", "21:25:53"},
        {"21.25.23", "21.25.53"},
        {"9:25:23pm", "9:25:53pm"},
        {"9:25:23 pm", "9:25:53 PM"},
        {"21:25:23", "+30"},
        {"0+00:02:00", "0+00:02:30"},
        {"0+00:02:00", "+30"},
        {"29-07-16-21:25:23", "29-07-16-21:25:53"},
        {"29/Jul/2016-21:25:23", "+30"},
        {"e:9:15", "e:10:15"},
        {"e:4:60:40", "."}, // a 60-s epoch every 40 s: the fourth is [120, 180)
    };
    for (const auto& [from, to] : kRows) {
        // Four columns between tabs, and three between blanks where the fields hold none.
        std::vector<std::string> texts = {std::string("a\t.\t") + from + "\t" + to + "\n"};
        if (std::string(from).find(' ') == std::string::npos &&
            std::string(to).find(' ') == std::string::npos)
            texts.push_back(std::string("a   ") + from + "  " + to + "\n");
        for (const std::string& text : texts) {
            SCOPED_TRACE(text);
            const TPlacedNight night = Place(text);
            ASSERT_EQ(night.Annotations.size(), 1u) << text;
            EXPECT_EQ(night.Annotations[0].Onset, 120) << text;
            EXPECT_EQ(night.Annotations[0].Duration, std::string(from) == "e:4:60:40" ? 60 : 30) << text;
        }
    }
    // Blank-separated with a 12-hour time whose "pm" stands apart.
    const TPlacedNight spaced = Place("a . 9:25:23 pm 9:25:53 pm\n");
    ASSERT_EQ(spaced.Annotations.size(), 1u);
    EXPECT_EQ(spaced.Annotations[0].Onset, 120);
    EXPECT_EQ(spaced.Annotations[0].Duration, 30);
}

// Six columns with the preamble and the column header; "..." runs to the next row's start and, last, to the
// recording's end; a day later is 86 400 s on; elapsed hours beyond a day; exact decimals.
TEST(LunaAnnotationsTest, SixColumnsPreambleUntilNextAndLongTimes) {
    const TPlacedNight night = Place("# N2 | stage two\n"
                                     "# a3 | with meta | val1[txt] val2[num]\n"
                                     "class\tinstance\tchannel\tstart\tstop\tmeta\n"
                                     "N2\t.\t.\t21:25:23\t...\t.\n"
                                     "a00\t.\t.\t21:25:53\t21:25:53\t.\n"
                                     "a3\tA\tC3,C4\t10.2\t12.533\tW|0.88\n"
                                     "a99\t.\t.\t30-07-16-21:25:23\t30-07-16-21:25:53\t.\n"
                                     "b02\t.\t.\t0+72:02:00\t0+72:02:30\t.\n"
                                     "R\t.\t.\t300\t...\t.\n",
                                     kStart, 400000);
    ASSERT_EQ(night.Annotations.size(), 6u);
    const struct {
        const char* Text;
        long double Onset, Duration;
    } expected[] = {{"Sleep stage N2", 120, 30}, {"a00", 150, 0},     {"a3", 10.2L, 2.333L},
                    {"a99", 86520, 30},          {"b02", 259320, 30}, {"Sleep stage R", 300, 400000 - 300}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(night.Annotations[i].Text, expected[i].Text);
        EXPECT_EQ(night.Annotations[i].Onset, expected[i].Onset) << i;
        EXPECT_EQ(night.Annotations[i].Duration, expected[i].Duration) << i;
    }
    EXPECT_EQ(night.Unknown, (std::map<std::string, int32_t>{{"a00", 1}, {"a3", 1}, {"a99", 1}, {"b02", 1}}));
}

// Clock times against a recording that starts before midnight: after midnight they are the next day's; on
// the start they are at 0; one tick before it, a day later, past the recording's end.
TEST(LunaAnnotationsTest, ClockTimesOverMidnight) {
    const TDateTime start = EncodeDate(2026, 1, 1) + EncodeTime(22, 0, 0, 0);
    const TPlacedNight night =
        Place("N2\t23:59:59.5\t00:00:00.5\nN3\t01:00:00\t+30\nW\t22:00:00\t+30\n", start, 4 * 3600);
    ASSERT_EQ(night.Annotations.size(), 3u);
    EXPECT_EQ(night.Annotations[0].Onset, 7199.5L);
    EXPECT_EQ(night.Annotations[0].Duration, 1);
    EXPECT_EQ(night.Annotations[1].Onset, 3 * 3600);
    EXPECT_EQ(night.Annotations[2].Onset, 0);
    ExpectRefused("W\t21:59:59.9999999\t+1\n",
                  "[n.annot] line 1: \"W\" starts 86399.9999999 s after the recording's start, past its end "
                  "(14400 s)",
                  start, 4 * 3600);
    // Without the recording the night starts after the longest gap of its clock times, whatever their order.
    const TImportedNight alone =
        ReadLunaAnnotations("n.annot", "N2\t23:00:00\t+30\nN3\t01:00:00\t+30\nW\t22:00:00\t+30\n", {}, {});
    ASSERT_TRUE(alone.Start);
    EXPECT_EQ(DateTimeOf(*alone.Start), EncodeDate(1985, 1, 1) + EncodeTime(22, 0, 0, 0));
    EXPECT_EQ(alone.Events[0].Onset, 3600);
    EXPECT_EQ(alone.Events[1].Onset, 3 * 3600);
    // A date-time there starts the night.
    const TImportedNight dated =
        ReadLunaAnnotations("n.annot", "N2\t23:00:00\t+30\nW\t01-01-2026-22:30:00\t+30\n", {}, {});
    EXPECT_EQ(DateTimeOf(*dated.Start), EncodeDate(2026, 1, 1) + EncodeTime(22, 30, 0, 0));
    EXPECT_EQ(dated.Events[0].Onset, 1800);
}

TEST(LunaAnnotationsTest, EpochLabels) {
    const std::string text = "W\nW\nN1\nNREM2\nR\n?\nL\n\n";
    const TImportedNight night = ReadLunaAnnotations("n.eannot", text, {}, {});
    ASSERT_EQ(night.Events.size(), 7u);
    EXPECT_EQ(night.Events[3].Onset, 90);
    EXPECT_EQ(night.Events[3].Duration, 30);
    const TPlacedNight placed = PlaceImportedNight(night, TAnnotationLabelMap(TImportFormat::Luna), {}, {});
    EXPECT_EQ(placed.Annotations[3].Text, "Sleep stage 2");
    EXPECT_EQ(placed.Annotations[5].Text, "Sleep stage ?");
    EXPECT_EQ(placed.Unknown, (std::map<std::string, int32_t>{{"L", 1}}));
    // Told by its content under another name; a label with blanks in a file named .eannot.
    EXPECT_EQ(ReadLunaAnnotations("n.txt", text, {}, {}).Events.size(), 7u);
    EXPECT_EQ(ReadLunaAnnotations("n.eannot", "Stage 2\n", {}, {}).Events[0].Label, "Stage 2");
    ExpectRefused("W\n\nN2\n", "[n.annot] line 2: no label, where each line labels its epoch");
    try {
        ReadLunaAnnotations("n.eannot", "\n \n", {}, {});
        ADD_FAILURE();
    } catch (const EAnnotationImport& e) {
        EXPECT_EQ(e.Message(), "[n.eannot]: no epoch's label");
    }
}

// Each refusal names the line; the bounds of every field are tried on them and a step past.
TEST(LunaAnnotationsTest, WhatCannotBeReadIsNamed) {
    const std::string start =
        "the start \"%\" is no time (seconds, hh:mm:ss, 0+hh:mm:ss, dd-mm-yy-hh:mm:ss or e:n)";
    auto badStart = [&](const std::string& AText) {
        std::string message = start;
        message.replace(message.find('%'), 1, AText);
        return "[n.annot] line 1: " + message;
    };
    // On the bounds: read.
    for (const char* ok : {"23:59:59", "0:0:0", "12:00:00am", "12:59:59pm", "1:00:00am", "00:00:00.1234567",
                           "0+999999:00:00", "31-12-84-00:00:00", "1-Dec-1985-00:00:00", "29-02-16-00:00:00",
                           "e:1", "e:999999999", "e:1:86400", "0"})
        EXPECT_NO_THROW(ReadLunaAnnotations("n.annot", std::string("a\t") + ok + "\t.\n", {}, {})) << ok;
    const struct {
        std::string Text;
        std::string Message;
    } cases[] = {
        {"a\t24:00:00\t.\n", badStart("24:00:00")},
        {"a\t23:60:00\t.\n", badStart("23:60:00")},
        {"a\t23:00:60\t.\n", badStart("23:00:60")},
        {"a\t13:00:00pm\t.\n", badStart("13:00:00pm")},
        {"a\t0:00:00am\t.\n", badStart("0:00:00am")},
        {"a\t00:00:00.12345678\t.\n", badStart("00:00:00.12345678")},
        {"a\t0+1000000:00:00\t.\n", badStart("0+1000000:00:00")},
        {"a\t29-02-15-00:00:00\t.\n", badStart("29-02-15-00:00:00")},
        {"a\t1-Dez-2015-00:00:00\t.\n", badStart("1-Dez-2015-00:00:00")},
        {"a\te:0\t.\n", badStart("e:0")},
        {"a\te:1000000000\t.\n", badStart("e:1000000000")},
        {"a\te:1:86400.1\t.\n", badStart("e:1:86400.1")},
        {"a\te:1:30:0\t.\n", badStart("e:1:30:0")},
        {"a\t+30\t.\n", badStart("+30")},
        {"a\t1e3\t.\n", badStart("1e3")},
        {"a\t10\tsoon\n", "[n.annot] line 1: the stop \"soon\" is no time, +duration, \".\" or \"...\""},
        {"a\t10\t+-5\n", "[n.annot] line 1: the stop \"+-5\" is no time, +duration, \".\" or \"...\""},
        {"a\t10\t5\n", "[n.annot] line 1: \"a\" ends before it starts"},
        {"a\t.\t10\t...\nb\t.\t5\t6\n",
         "[n.annot] line 1: \"a\" lasts until the next row, which starts before it"},
        {"# preamble\na\t10\n", "[n.annot] line 2: 2 fields where 3, 4 or 6 are wanted"},
        {"a\t.\t.\t10\t20\n", "[n.annot] line 1: 5 fields where 3, 4 or 6 are wanted"},
        {"a\t28-07-16-21:25:23\t+30\n", "[n.annot] line 1: \"a\" lies 86280 s before the recording's start"},
        {"a\t-1\t+1\n", "[n.annot] line 1: \"a\" lies 1 s before the recording's start"},
        {"a\t-1" + std::string(400, '0') + "\t21:00:00\n",
         "[n.annot] line 1: \"a\" starts beyond any recording"},
        {"a\te:999999999:86400\t21:00:00\n", "[n.annot] line 1: \"a\" starts beyond any recording"},
        {"a\te:999999:86400\t21:00:00\n",
         "[n.annot] line 1: \"a\" ends more than 100000000 s after the recording's start"},
    };
    for (const auto& c : cases)
        ExpectRefused(c.Text, c.Message);
    EXPECT_THROW(ReadLunaAnnotations("n.annot",
                                     "\xFF\xFE"
                                     "a",
                                     {}, {}),
                 EAnnotationImport);
}

// Told by content among the other text formats; a plain table of onset, duration and label stays plain.
TEST(LunaAnnotationsTest, ToldByContent) {
    const struct {
        const char* Text;
        TImportFormat Format;
    } cases[] = {
        {"class\tstart\tstop\nN2\t0\t30\n", TImportFormat::Luna},
        {"# N2\nN2\t.\t.\te:1\t.\t.\n", TImportFormat::Luna},
        {"N2 0 30\nW 30 ...\n", TImportFormat::Luna},
        {"W\nN1\nN2\n", TImportFormat::Luna},
        {"W\nSleep stage 2\n", TImportFormat::Auto}, // neither single words nor rows
        {"hello\nworld\n", TImportFormat::Auto},     // words, no stage
        {"0\t30\tW\n", TImportFormat::PlainCSV},
        {"N2\tsoon\t30\n", TImportFormat::Auto},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetectImportFormat(c.Text), c.Format) << c.Text;
}

} // namespace
} // namespace hypnova
