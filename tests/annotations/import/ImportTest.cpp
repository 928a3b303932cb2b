// Scored nights from other programs' text files: decoded, read with their times exact, mapped to our texts,
// placed against the recording's start; every refusal names the file and line.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "annotations/import/AnnotationLabelMap.h"
#include "annotations/import/ImportFormats.h"
#include "annotations/import/ImportText.h"
#include "annotations/import/ImportedNight.h"
#include "annotations/import/ScoringTextFiles.h"
#include "common/DateTime.h"
#include "common/Json.h"
#include "common/StrUtils.h"
#include "common/TextEncoding.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

// Built from the source directory set at compile time, so the data files are found whatever
// directory the tests run in.
const std::string kPublic = std::string(HYPNOVA_SOURCE_DIR) + "/tests/data/public/";

// Writes the little-endian byte order mark, then each character with a zero high byte: "a" becomes
// 61 00. That is right for ASCII only; a byte of a longer UTF-8 character would turn into a
// character of its own.
std::string Utf16LE(std::string_view AUtf8Ascii) {
    std::string bytes = "\xFF\xFE";
    for (const char c : AUtf8Ascii)
        bytes += c, bytes += '\0';
    return bytes;
}

// Texts that do not occur have no entry, so at() throws for them and callers that expect a zero
// must ask contains() first.
std::map<std::string, int> CountByText(const TPlacedNight& ANight) {
    std::map<std::string, int> counts;
    for (const TAnnotationToWrite& a : ANight.Annotations)
        ++counts[a.Text];
    return counts;
}

TEST(TextEncodingTest, BomsAndRefusals) {
    // The literals are split after the mark because a hex escape takes every hex digit that
    // follows: "\xBFD" would be read as one escape. Where zero bytes occur the length is passed
    // too, as the string would otherwise end at the first of them.
    EXPECT_EQ(DecodeText("\xEF\xBB\xBF"
                         "D\xC3\xA9sat")
                  .Text,
              "D\xC3\xA9sat");
    // "Dé" and a character beyond the first plane (U+1F600, a surrogate pair) in both byte orders.
    EXPECT_EQ(DecodeText(std::string("\xFF\xFE"
                                     "D\0\xE9\0\x3D\xD8\x00\xDE",
                                     10))
                  .Text,
              "D\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(DecodeText(std::string("\xFE\xFF\0D\0\xE9", 6)).Text, "D\xC3\xA9");
    // Byte positions count from the start of the input with the mark included, so the surrogate
    // right after a two-byte mark is at byte 2. In "ab\xE9t" the byte E9 announces a three-byte
    // character but "t" cannot continue it, and the position named is that of E9. C0 can begin no
    // valid UTF-8 character at all.
    const struct {
        std::string Bytes;
        const char* Message;
    } refusals[] = {
        {std::string("\xFF\xFE"
                     "D\0E",
                     5),
         "UTF-16 text of an odd number of bytes (5)"},
        {std::string("\xFF\xFE\x00\xDC", 4), "a lone UTF-16 surrogate at byte 2"},
        {"ab\xE9t\xE9", "not UTF-8 (nor UTF-16 with a byte order mark): byte 2 starts no UTF-8 character"},
        {"\xC0\xAF", "not UTF-8 (nor UTF-16 with a byte order mark): byte 0 starts no UTF-8 character"},
    };
    for (const auto& refusal : refusals) {
        try {
            // A call that returns instead of throwing reaches ADD_FAILURE, which prints the
            // message that was expected. The other refusal tables below work the same way.
            DecodeText(refusal.Bytes);
            ADD_FAILURE() << refusal.Message;
        } catch (const ETextEncoding& e) {
            EXPECT_EQ(e.Message(), refusal.Message);
        }
    }
}

// The real export: UTF-16 with a byte order mark, French labels, a units line, a night over midnight.
TEST(ScoringCSVTest, ARealNightExportedInFrench) {
    const std::string file = kPublic + "noxturnal/noxturnal_events_example_unicode_2.csv";
    const std::string bytes = ReadImportFile(file);
    EXPECT_EQ(DetectImportFormat(bytes), TImportFormat::ScoringCSV);
    // Reading and placing are two steps: the reader gives events with the file's own labels and
    // clock times, and PlaceImportedNight turns them into our texts with onsets in seconds.
    const TImportedNight night = ReadScoringCSV(file, bytes);
    ASSERT_EQ(night.Events.size(), 1412u); // every line after the header and the units
    // Start is optional, so it is checked before it is dereferenced.
    ASSERT_TRUE(night.Start);
    EXPECT_EQ(DateTimeOf(*night.Start), EncodeDate(2018, 7, 25) + EncodeTime(23, 45, 40, 0));

    // Neither a recording start nor a span is given, so onsets count from the start the night
    // itself carries and no end is checked.
    const TPlacedNight placed =
        PlaceImportedNight(night, TAnnotationLabelMap(TImportFormat::ScoringCSV), {}, {});
    const std::map<std::string, int> counts = CountByText(placed);
    // These counts add up to 1385 and the unknown labels below to 27, together the 1412 events
    // read: no line is lost on the way.
    const std::map<std::string, int> expected = {{"Obstructive apnea", 114},
                                                 {"Mixed apnea", 1},
                                                 {"Hypopnea", 89},
                                                 {"Desaturation", 191},
                                                 {"EEG arousal", 76},
                                                 {"Limb movement", 29},
                                                 {"Sleep stage W", 169},
                                                 {"Sleep stage N1", 38},
                                                 {"Sleep stage N2", 354},
                                                 {"Sleep stage N3", 141},
                                                 {"Sleep stage R", 146},
                                                 {"Supine", 18},
                                                 {"Left", 12},
                                                 {"Right", 4},
                                                 {"Upright", 3}};
    // A missing text is compared as 0, so the failure names it instead of at() throwing.
    for (const auto& [text, count] : expected)
        EXPECT_EQ(counts.contains(text) ? counts.at(text) : 0, count) << text;
    // Labels no map knows stay under their own text and are named with their counts.
    EXPECT_EQ(placed.Unknown, (std::map<std::string, int32_t>{{"Artefact", 22},
                                                              {"Avertissement", 1},
                                                              {"Début de l'analyse", 1},
                                                              {"Notification", 2},
                                                              {"PLM", 1}}));
    // Being listed as unknown does not remove an event; the same 22 are among the placed
    // annotations.
    EXPECT_EQ(counts.at("Artefact"), 22);
    // The 5 counts distinct labels, not the 27 events that bear them. Only the beginning of the
    // sentence is checked.
    EXPECT_NE(placed.UnknownText().find("5 labels no map knows were kept as they are: \"Artefact\" (22)"),
              std::string::npos)
        << placed.UnknownText();
    // Times: the first desaturation at 23:47:11 lasts 9.333 s exactly; after midnight the onsets go on.
    const auto desaturation = std::find_if(placed.Annotations.begin(), placed.Annotations.end(),
                                           [](const auto& A) { return A.Text == "Desaturation"; });
    ASSERT_NE(desaturation, placed.Annotations.end());
    // From 23:45:40 to 23:47:11 is 91 s.
    EXPECT_EQ(desaturation->Onset, 91);
    // The L suffix matters in this exact comparison: where long double is wider than double, a
    // plain 9.333 is a different number.
    EXPECT_EQ(desaturation->Duration, 9.333L);
    // 7 h 4 min 20 s after 23:45:40 is 06:50:00 the next day, so the date change has to be counted
    // in.
    EXPECT_EQ(placed.Annotations.back().Onset + placed.Annotations.back().Duration,
              7 * 3600 + 4 * 60 + 20);             // 06:50:00
    // End is the latest end of any event, which need not be that of the last annotation: here it
    // lies 50 s later.
    EXPECT_EQ(placed.End, 7 * 3600 + 5 * 60 + 10); // the last supine span runs to 06:50:50
}

// The other real export: stages and arousals only, from 22:30 to past 10:30 the next morning.
TEST(ScoringCSVTest, AnotherRealNightOverMidnight) {
    const std::string file = kPublic + "noxturnal/noxturnal_events_example_unicode.csv";
    const TImportedNight night = ReadScoringCSV(file, ReadImportFile(file));
    ASSERT_EQ(night.Events.size(), 1411u);
    ASSERT_TRUE(night.Start);
    EXPECT_EQ(DateTimeOf(*night.Start), EncodeDate(2016, 1, 15) + EncodeTime(22, 30, 0, 0));
    const TPlacedNight placed =
        PlaceImportedNight(night, TAnnotationLabelMap(TImportFormat::ScoringCSV), {}, {});
    // The whole map is compared this time, so an unexpected text fails as well. The counts add up
    // to the 1411 events, the two unknown labels included.
    EXPECT_EQ(CountByText(placed), (std::map<std::string, int>{{"Sleep stage W", 213},
                                                               {"Sleep stage N1", 66},
                                                               {"Sleep stage N2", 466},
                                                               {"Sleep stage N3", 364},
                                                               {"Sleep stage R", 249},
                                                               {"EEG arousal", 22},
                                                               {"Notification", 29},
                                                               {"Avertissement", 2}}));
    // The file is in time order; its onsets stay in it across midnight.
    for (size_t i = 1; i < placed.Annotations.size(); ++i)
        ASSERT_GE(placed.Annotations[i].Onset, placed.Annotations[i - 1].Onset) << i;
    // Twelve hours after 22:30 is 10:30, so the night runs past that.
    EXPECT_GT(placed.End, 12 * 3600);
}

TEST(ScoringCSVTest, EnglishUtf8WithoutUnitsAndTheDurationFromTheEnd) {
    // Covers what the French export does not have: CRLF line ends, no units line, and an empty
    // duration field, for which the end time has to serve.
    const std::string text = "Start Time,End Time,Event,Duration,\r\n"
                             "31/12/2025 23:59:50,01/01/2026 00:00:20,A. Obstructive,30,\r\n"
                             "01/01/2026 00:00:25,01/01/2026 00:00:40.5,Desat,,\r\n";
    const TImportedNight night = ReadScoringCSV("night.csv", text);
    // The recording starts at 23:59:00, before the first event, so onsets count from there:
    // 23:59:50 gives 50, and 00:00:25 after the turn of the year gives 85.
    const TPlacedNight placed = PlaceImportedNight(night, TAnnotationLabelMap(TImportFormat::ScoringCSV),
                                                   EncodeDate(2025, 12, 31) + EncodeTime(23, 59, 0, 0), 120);
    ASSERT_EQ(placed.Annotations.size(), 2u);
    EXPECT_EQ(placed.Annotations[0].Text, "Obstructive apnea");
    EXPECT_EQ(placed.Annotations[0].Onset, 50);
    EXPECT_EQ(placed.Annotations[1].Text, "Desaturation");
    EXPECT_EQ(placed.Annotations[1].Onset, 85);
    // Taken from the two times, 00:00:40.5 less 00:00:25, as the duration field is empty.
    EXPECT_EQ(placed.Annotations[1].Duration, 15.5L);
    EXPECT_TRUE(placed.Unknown.empty());
}

// Each bad input is refused with the file, the line and what is wrong.
TEST(ScoringCSVTest, BadLinesAreNamed) {
    const std::string head = "Heure de début,Heure de fin,Événement,Durée,\n[],[],[],[s],\n";
    // Dates must exist and hours end at 23, so 31 February and 24:00:00 are refused like a
    // malformed time. "3O" ends in a letter, and "1e3" is refused because exponents are not taken.
    // A duration of -30 is a number, and is refused for its sign; with the field empty, the end
    // less the start gives the same refusal.
    const struct {
        std::string Line;
        const char* Message;
    } cases[] = {
        {"25/07/2018 23:46:00,25/07/2018 23:46:30,Éveil\n",
         "[n.csv] line 3: 3 fields where start, end, event and duration are wanted"},
        {"25/07/2018 23:46,25/07/2018 23:46:30,Éveil,30,\n",
         "[n.csv] line 3: the start \"25/07/2018 23:46\" is no dd/mm/yyyy hh:mm:ss"},
        {"31/02/2018 23:46:00,25/07/2018 23:46:30,Éveil,30,\n",
         "[n.csv] line 3: the start \"31/02/2018 23:46:00\" is no dd/mm/yyyy hh:mm:ss"},
        {"25/07/2018 23:46:00,25/07/2018 24:00:00,Éveil,30,\n",
         "[n.csv] line 3: the end \"25/07/2018 24:00:00\" is no dd/mm/yyyy hh:mm:ss"},
        {"25/07/2018 23:46:00,25/07/2018 23:46:30,Éveil,3O,\n",
         "[n.csv] line 3: the duration \"3O\" is no number of seconds"},
        {"25/07/2018 23:46:00,25/07/2018 23:46:30,Éveil,1e3,\n",
         "[n.csv] line 3: the duration \"1e3\" is no number of seconds"},
        {"25/07/2018 23:46:00,25/07/2018 23:46:30,Éveil,-30,\n",
         "[n.csv] line 3: \"Éveil\" ends before it starts"},
        {"25/07/2018 23:46:30,25/07/2018 23:46:00,Éveil,,\n",
         "[n.csv] line 3: \"Éveil\" ends before it starts"},
    };
    for (const auto& c : cases) {
        try {
            ReadScoringCSV("n.csv", head + c.Line);
            ADD_FAILURE() << c.Message;
        } catch (const EAnnotationImport& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
    EXPECT_THROW(ReadScoringCSV("n.csv", ""), EAnnotationImport);
    // Nine bytes of UTF-16 leave half a character at the end. The decoding error reaches the
    // caller as EAnnotationImport, so one catch covers every bad file.
    EXPECT_THROW(ReadScoringCSV("n.csv", Utf16LE("a,b,c,d,\n").substr(0, 9)), EAnnotationImport);
}

TEST(PlainTableTest, WithAndWithoutAHeaderAndTheirErrors) {
    const TAnnotationLabelMap map(TImportFormat::PlainCSV);
    // No header, tabs; a header that names its columns in another order, commas.
    const TPlacedNight bare = PlaceImportedNight(
        ReadPlainAnnotationTable("a.tsv", "0\t30\tW\n30\t30\tN2\n40.25\t9.333\tObstructive apnea\n"), map, {},
        {});
    // Columns are found by their names here, so their order is free. Both tables describe the same
    // night, and one loop checks the two results.
    const TPlacedNight named = PlaceImportedNight(
        ReadPlainAnnotationTable("a.csv",
                                 "label,onset,duration\nW,0,30\nN2,30,30\nObstructive apnea,40.25,9.333\n"),
        map, {}, {});
    ASSERT_EQ(bare.Annotations.size(), 3u);
    for (const TPlacedNight* night : {&bare, &named}) {
        EXPECT_EQ(night->Annotations[0].Text, "Sleep stage W");
        EXPECT_EQ(night->Annotations[1].Text, "Sleep stage N2");
        EXPECT_EQ(night->Annotations[2].Onset, 40.25L);
        EXPECT_EQ(night->Annotations[2].Duration, 9.333L);
    }
    // The table has no clock times and no start is passed, so the night gets EDF's unknown start
    // date.
    EXPECT_EQ(DateTimeOf(ClockTicksOf(bare.Start)), EncodeDate(1985, 1, 1));
    EXPECT_EQ(DetectImportFormat("0\t30\tW\n"), TImportFormat::PlainCSV);
    EXPECT_EQ(DetectImportFormat("onset,duration,label\n0,30,W\n"), TImportFormat::PlainCSV);
    EXPECT_EQ(DetectImportFormat("<xml/>"), TImportFormat::Auto);

    // An onset below zero is refused by the reader already, before any recording is known. The
    // last case has no line number, because no single line is at fault when the whole file is
    // blank.
    const struct {
        std::string Text;
        const char* Message;
    } cases[] = {
        {"0,30,W\n30,30\n", "[p.csv] line 2: 2 fields where 3 are wanted"},
        {"0,30,W\nthirty,30,N2\n", "[p.csv] line 2: the onset \"thirty\" is no number of seconds"},
        {"0,30,W\n30,-1,N2\n", "[p.csv] line 2: the duration -1 is negative"},
        {"0,30,W\n-30,1,N2\n", "[p.csv] line 2: the onset -30 lies before the start"},
        {"time,what,how long\n", "[p.csv] line 1: the header names no onset, duration and label columns "
                                 "(label, description, annotation, event, stage or trial_type)"},
        {"\n\n", "[p.csv]: no line of onset, duration and label"},
    };
    for (const auto& c : cases) {
        try {
            ReadPlainAnnotationTable("p.csv", c.Text);
            ADD_FAILURE() << c.Message;
        } catch (const EAnnotationImport& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
}

// Files over 256 MiB are refused before a byte is read: one on the bound is read, one byte more is not, nor a
// 2 GiB one (sparse files, so they take no disk).
TEST(ImportFileTest, TheSizeBound) {
    const test::TTempDir dir;
    // Writes one byte and then extends the file, which leaves a hole that reads as zeros. The
    // stream is a temporary, closed at the end of its statement, so the byte is written before the
    // size is changed.
    auto sized = [&](const std::string& AName, uint64_t ASize) {
        const std::string file = dir.File(AName);
        std::ofstream(file).put('0');
        std::filesystem::resize_file(file, ASize);
        return file;
    };
    // The bound is inclusive: a file of exactly kMostImportBytes is read in full.
    EXPECT_EQ(ReadImportFile(sized("bound.csv", kMostImportBytes)).size(), kMostImportBytes);
    // The shift is done in 64 bits because 2 GiB, 2147483648, is one more than a signed 32-bit
    // integer holds. A size kept in such an integer would turn negative and slip under the bound.
    for (const uint64_t size : {kMostImportBytes + 1, uint64_t{2} << 30}) {
        const std::string file = sized("over.csv", size);
        try {
            ReadImportFile(file);
            ADD_FAILURE() << size;
        } catch (const EAnnotationImport& e) {
            // The message gives the actual size, 268435457 for the first file, beside the bound of
            // 256 * 1024 * 1024.
            EXPECT_EQ(e.Message(), "[" + file + "] has " + std::to_string(size) +
                                       " bytes, more than the 268435456 an annotation file may have");
        }
    }
    // A file that cannot be opened raises the same exception type as one too large, with the
    // system's own reason at the end.
    try {
        ReadImportFile(dir.File("missing.csv"));
        ADD_FAILURE();
    } catch (const EAnnotationImport& e) {
        EXPECT_EQ(e.Message(), "[" + dir.File("missing.csv") + "] cannot be read: No such file or directory");
    }
}

// Against the recording: an event before its start or past its end is refused; on the end it is kept.
TEST(ImportedNightTest, PlacedWithinTheRecording) {
    const TAnnotationLabelMap map(TImportFormat::ScoringCSV);
    const std::string head = "a,b,c,d,\n";
    const TDateTime start = EncodeDate(2026, 1, 1) + EncodeTime(22, 0, 0, 0);
    auto place = [&](const std::string& ALine) {
        return PlaceImportedNight(ReadScoringCSV("n.csv", head + ALine), map, start, 3600);
    };
    // 23:00:00 is 3600 s after the start, exactly the span, and is still accepted.
    EXPECT_EQ(place("01/01/2026 23:00:00,01/01/2026 23:00:00,Dos,0,\n").Annotations[0].Onset, 3600);
    // The onset alone decides: the first event reaches 9 s into the recording and is refused all
    // the same, for starting 1 s before it. The second starts at 3601 s, one past the span.
    const struct {
        std::string Line;
        const char* Message;
    } cases[] = {
        {"01/01/2026 21:59:59,01/01/2026 22:00:09,Dos,10,\n",
         "[n.csv] line 2: \"Dos\" lies 1 s before the recording's start"},
        {"01/01/2026 23:00:01,01/01/2026 23:00:09,Dos,8,\n",
         "[n.csv] line 2: \"Dos\" starts 3601 s after the recording's start, past its end (3600 s)"},
    };
    for (const auto& c : cases) {
        try {
            place(c.Line);
            ADD_FAILURE() << c.Message;
        } catch (const EAnnotationImport& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
}

// Times no recording reaches are refused before they become record numbers.
TEST(ImportedNightTest, TimesBeyondAnyRecording) {
    const TAnnotationLabelMap map(TImportFormat::PlainCSV);
    // 99999990 + 10 is exactly 100000000 s, the last end accepted; the 10.001 below goes over it
    // by a millisecond.
    EXPECT_EQ(PlaceImportedNight(ReadPlainAnnotationTable("p.csv", "99999990,10,W\n"), map, {}, {}).End,
              1e8L);
    try {
        PlaceImportedNight(ReadPlainAnnotationTable("p.csv", "0,30,W\n99999990,10.001,W\n"), map, {}, {});
        ADD_FAILURE();
    } catch (const EAnnotationImport& e) {
        EXPECT_EQ(e.Message(),
                  "[p.csv] line 2: \"W\" ends more than 100000000 s after the recording's start");
    }
    // A one with 400 zeros is far beyond the range of a double, though a wider long double may
    // still hold it. Either way it has to be refused before it is turned into an integer, so just
    // the exception type is checked.
    EXPECT_THROW(PlaceImportedNight(ReadPlainAnnotationTable("p.csv", "1" + std::string(400, '0') + ",1,W\n"),
                                    map, {}, {}),
                 EAnnotationImport);
}

// The real BIDS night: its sidecar describes the columns but gives no levels, so the column is named; the
// stage codes are BIDS' (0 W, 1 N1, 2 N2, 3 N3, 4 REM), others kept under their code.
TEST(BIDSEventsTest, ARealNightByItsHumanScorers) {
    const std::string table = kPublic + "bids/sub-1_task-Sleep_acq-psg_events.tsv";
    const std::string bytes = ReadImportFile(table),
                      sidecar = ReadImportFile(kPublic + "bids/sub-1_task-Sleep_acq-psg_events.json");
    EXPECT_EQ(DetectImportFormat(bytes), TImportFormat::BIDS);
    // The last argument is the caller's own spelling of the option. It is copied to the end of the
    // message, so each program can tell its user what to type.
    try {
        ReadBIDSEvents("e.tsv", bytes, sidecar, "", "/bids-column:COLUMN");
        ADD_FAILURE();
    } catch (const EAnnotationImport& e) {
        EXPECT_EQ(e.Message(),
                  "[e.tsv] line 1: no column of stages is named (begsample, endsample, offset, stage_hum, "
                  "stage_ai); name one with /bids-column:COLUMN");
    }
    const TPlacedNight human = PlaceImportedNight(ReadBIDSEvents("e.tsv", bytes, sidecar, "stage_hum", ""),
                                                  TAnnotationLabelMap(TImportFormat::BIDS), {}, {});
    // The counts add up to 915, one for each epoch of 30 s, which gives the end checked below.
    // Code 8 has no stage and stays as the text "8".
    const std::map<std::string, int> expected = {{"Sleep stage W", 200},  {"Sleep stage N1", 57},
                                                 {"Sleep stage N2", 398}, {"Sleep stage N3", 172},
                                                 {"Sleep stage R", 87},   {"8", 1}};
    EXPECT_EQ(CountByText(human), expected);
    EXPECT_EQ(human.Unknown, (std::map<std::string, int32_t>{{"8", 1}}));
    EXPECT_EQ(human.End, 915 * 30);
    const TPlacedNight machine = PlaceImportedNight(ReadBIDSEvents("e.tsv", bytes, sidecar, "stage_ai", ""),
                                                    TAnnotationLabelMap(TImportFormat::BIDS), {}, {});
    // The other column of the same file gives 252 wake epochs against 200, which shows that the
    // named column is the one read.
    EXPECT_EQ(CountByText(machine).at("Sleep stage W"), 252);
}

// A sidecar's levels name the codes; rows without a stage are passed over; bad rows are named.
TEST(BIDSEventsTest, LevelsAndErrors) {
    // The levels replace the usual meaning of the codes: 5, 6 and 7 become Wake, REM and N2, and
    // the label map then turns those names into our texts.
    const std::string sidecar =
        R"({"stage": {"Description": "AASM stage", "Levels": {"5": "Wake", "6": "REM", "7": "N2"}}})";
    // Of four rows three remain. The one with n/a as its stage is passed over, while n/a as a
    // duration keeps the event with a duration of 0.
    const TPlacedNight night = PlaceImportedNight(
        ReadBIDSEvents("e.tsv", "onset\tduration\tstage\n0\t30\t5\n30\t30\tn/a\n60\t30\t7\n90\tn/a\t6\n",
                       sidecar, "", ""),
        TAnnotationLabelMap(TImportFormat::BIDS), {}, {});
    ASSERT_EQ(night.Annotations.size(), 3u);
    EXPECT_EQ(night.Annotations[0].Text, "Sleep stage W");
    EXPECT_EQ(night.Annotations[1].Text, "Sleep stage N2");
    EXPECT_EQ(night.Annotations[2].Text, "Sleep stage R");
    EXPECT_EQ(night.Annotations[2].Duration, 0);
    // Each case breaks one thing: too few fields, a bad onset, a negative duration, the column
    // order, a column that is not there, a cut-off sidecar. The sidecar's error is reported under
    // the table's name, with a position in the JSON: the text ends after 10 bytes, so the value is
    // missed at byte 10.
    const struct {
        std::string Table, Sidecar, Column;
        const char* Message;
    } cases[] = {
        {"onset\tduration\tstage\n0\t30\n", "", "", "[e.tsv] line 2: 2 fields where the header has 3"},
        {"onset\tduration\tstage\nx\t30\tW\n", "", "",
         "[e.tsv] line 2: the onset \"x\" is no number of seconds"},
        {"onset\tduration\tstage\n0\t-30\tW\n", "", "",
         "[e.tsv] line 2: the duration \"-30\" is no number of seconds"},
        {"duration\tonset\tstage\n", "", "",
         "[e.tsv] line 1: the header does not begin with onset and duration"},
        {"onset\tduration\tstage\n", "", "sleep", "[e.tsv] line 1: no column \"sleep\""},
        {"onset\tduration\tstage\n", "{\"stage\": ", "",
         "[e.tsv]: its sidecar: JSON byte 10: a value expected"},
    };
    for (const auto& c : cases) {
        try {
            ReadBIDSEvents("e.tsv", c.Table, c.Sidecar, c.Column, "--bids-column COLUMN");
            ADD_FAILURE() << c.Message;
        } catch (const EAnnotationImport& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
}

TEST(JsonTest, DocumentsAndRefusals) {
    const TJsonValue doc = ParseJson(R"( {"a": [1, -2.5e3, true, null, "x\u00e9\ud83d\ude00\n"], "b": {}} )");
    ASSERT_TRUE(doc.IsObject());
    ASSERT_NE(doc.Member("a"), nullptr);
    EXPECT_EQ(doc.Member("a")->Items().size(), 5u);
    // A number keeps its text as written, so nothing is rounded until a caller converts it.
    EXPECT_EQ(doc.Member("a")->Items()[1].Text(), "-2.5e3");
    EXPECT_EQ(doc.Member("a")->Items()[4].Text(), "x\xC3\xA9\xF0\x9F\x98\x80\n");
    // An absent member is a null pointer, to be checked before use.
    EXPECT_EQ(doc.Member("c"), nullptr);
    // 64 levels are accepted, and the outermost array holds one item, the next array. The 65th
    // bracket, at byte 64 counted from 0, is refused below.
    EXPECT_EQ(ParseJson(std::string(64, '[') + std::string(64, ']')).Items().size(),
              1u); // as deep as allowed
    EXPECT_EQ(ParseJson("-0.5").Text(), "-0.5");
    // Positions count bytes from 0 and name the place where reading stopped: in [1,] the bracket
    // at byte 3 stands where a value is due. An unclosed string is reported at the end of the
    // text, a lone surrogate just after its escape.
    const struct {
        std::string Text;
        const char* Message;
    } refusals[] = {
        {"", "JSON byte 0: a value expected"},
        {"{\"a\" 1}", "JSON byte 5: ':' expected"},
        {"[1,]", "JSON byte 3: a value expected"},
        {"\"abc", "JSON byte 4: a string without its closing quote"},
        {"\"\\ud800\"", "JSON byte 7: a lone surrogate"},
        {"01", "JSON byte 2: a number with a leading zero"},
        {"1 2", "JSON byte 2: text after the document"},
        {"1.", "JSON byte 2: digits expected after the point"},
        {std::string(65, '[') + std::string(65, ']'), "JSON byte 64: nested too deep"},
        {"\"\xC3\"", "JSON byte 1: not UTF-8"},
    };
    for (const auto& r : refusals) {
        try {
            ParseJson(r.Text);
            ADD_FAILURE() << r.Message;
        } catch (const EJsonError& e) {
            EXPECT_EQ(e.Message(), r.Message) << r.Text;
        }
    }
}

TEST(AnnotationLabelMapTest, BuiltInsUserEntriesAndLetterCase) {
    TAnnotationLabelMap map(TImportFormat::ScoringCSV);
    EXPECT_EQ(map.Find("Hypopnée"), "Hypopnea");
    // Blanks at the ends are dropped and ASCII letters folded before the lookup.
    EXPECT_EQ(map.Find("  a. obstructive "), "Obstructive apnea"); // blanks and ASCII letter case
    EXPECT_EQ(map.Find("SlpStg2"), "Sleep stage 2");
    EXPECT_EQ(map.Find("Stage 2 sleep|2"), "Sleep stage 2");
    EXPECT_EQ(map.Find("Obstructive apnea"), "Obstructive apnea"); // ours
    // No entry gives nullopt, which is not the same as an entry with an empty text: the first
    // keeps the label as unknown, the second drops the event.
    EXPECT_EQ(map.Find("Artefact"), std::nullopt);
    EXPECT_EQ(map.Find("2"), std::nullopt); // stage codes are BIDS'
    EXPECT_EQ(TAnnotationLabelMap(TImportFormat::BIDS).Find("2"), "Sleep stage N2");
    // Luna numbers its stages otherwise (1 W, 0 R, -2 N2): a number there is no stage of ours.
    for (const char* code : {"0", "1", "2", "-2"})
        EXPECT_EQ(TAnnotationLabelMap(TImportFormat::Luna).Find(code), std::nullopt) << code;
    EXPECT_EQ(TAnnotationLabelMap(TImportFormat::Luna).Find("apnea_obstructive"), "Obstructive apnea");
    // The user's entries add and override; an empty text drops the label.
    map.Add("Artefact", "SpO2 artifact");
    map.Add("Dos", "Prone");
    map.Add("Notification", "");
    EXPECT_EQ(map.Find("ARTEFACT"), "SpO2 artifact");
    EXPECT_EQ(map.Find("Dos"), "Prone");
    // Notification is dropped and Artefact renamed, so one annotation remains. Neither counts as
    // unknown, since the user's map knows both.
    const TPlacedNight placed = PlaceImportedNight(
        ReadScoringCSV("n.csv", "a,b,c,d,\n01/01/2026 22:00:00,01/01/2026 22:00:00,Notification,0,\n"
                                "01/01/2026 22:00:01,01/01/2026 22:00:01,Artefact,0,\n"),
        map, {}, {});
    ASSERT_EQ(placed.Annotations.size(), 1u);
    EXPECT_EQ(placed.Annotations[0].Text, "SpO2 artifact");
    EXPECT_TRUE(placed.Unknown.empty());
}

// Decimals of up to 19 digits are read without the general parser: each is the long double strtold gives
// (the one nearest the decimal), on both sides of the 19 digits; other forms are refused as before.
TEST(ImportedNightTest, DecimalsAreTheNearestLongDouble) {
    // Any 19 digits fit an unsigned 64-bit integer, whose largest value has 20. The texts lie on
    // both sides of that bound, with the point, a sign or leading zeros in different places.
    for (const char* text : {"9.333", "0.1", "-0", "+12", ".5", "-.25", "1234567890123456789",
                             "12345678901234567890", "0.1234567890123456789", "0.12345678901234567891",
                             "000000000000000000001.5", "99999999999999999999.5", "86399.9999999"}) {
        long double value = 0;
        ASSERT_TRUE(ParseDecimal(text, value)) << text;
        const long double expected = std::strtold(text, nullptr);
        EXPECT_EQ(value, expected) << text;
        // -0 and 0 compare equal, so the sign has to be checked by itself.
        EXPECT_EQ(std::signbit(value), std::signbit(expected)) << text;
    }
    // Several of these, such as "5.", "1e3", " 1", "nan" and "0x10", are forms strtold would take.
    // Falling back on it without checking the form first would let them through.
    for (const char* text : {"", "-", "+", ".", "5.", "1e3", " 1", "1 ", "1,5", "nan", "0x10", "--1"}) {
        long double value = 0;
        EXPECT_FALSE(ParseDecimal(text, value)) << text;
    }
}

// Text helpers the readers share: trimming as Trim does (blanks and control characters), and a split into a
// few parts that counts the parts beyond them.
TEST(ImportTextTest, TrimmingAndSplittingIntoAFewParts) {
    // The view must cover the same characters as the copy Trim returns, including for texts that
    // are empty or all blank.
    for (const char* text : {"", " ", " a ", "\t\r\na b\x01", "a", "  a b  "})
        EXPECT_EQ(TrimView(text), Trim(text)) << text;
    // The returned count may exceed the four places: "1:2:3:4:5" gives 5 with the first four parts
    // stored, so a caller can refuse a text with too many parts. Empty text counts as one empty
    // part, and ":" as two.
    const struct {
        const char* Text;
        size_t Count;
        std::vector<std::string_view> Parts;
    } cases[] = {
        {"", 1, {""}},
        {"22:00:00.5", 3, {"22", "00", "00.5"}},
        {"1:2:3:4", 4, {"1", "2", "3", "4"}},
        {"1:2:3:4:5", 5, {"1", "2", "3", "4"}},
        {":", 2, {"", ""}},
    };
    for (const auto& c : cases) {
        std::array<std::string_view, 4> parts;
        EXPECT_EQ(SplitView(c.Text, ':', parts), c.Count) << c.Text;
        // Only the places the text should have filled are compared.
        EXPECT_EQ(std::vector<std::string_view>(parts.begin(), parts.begin() + c.Parts.size()), c.Parts)
            << c.Text;
        // The form without an array has no limit and must find the same number of parts.
        EXPECT_EQ(SplitView(c.Text, ':').size(), c.Count) << c.Text;
    }
}

// The built-in entries are shared by every map of a format: a user's entry stays in its own map.
TEST(AnnotationLabelMapTest, UserEntriesStayInTheirMap) {
    TAnnotationLabelMap user(TImportFormat::ScoringCSV);
    user.Add("N2", "Sleep stage 3");
    user.Add("Artefact", "SpO2 artifact");
    // Made after the user's entries were added, so an entry written into the shared table would
    // show up here.
    const TAnnotationLabelMap plain(TImportFormat::ScoringCSV);
    EXPECT_EQ(user.Find("N2"), "Sleep stage 3");
    EXPECT_EQ(user.Find("n2"), "Sleep stage 3"); // folded, the user's over the built-in
    EXPECT_EQ(user.Find("artefact"), "SpO2 artifact");
    EXPECT_EQ(plain.Find("N2"), "Sleep stage N2");
    EXPECT_EQ(plain.Find("n2"), "Sleep stage N2");
    EXPECT_EQ(plain.Find("Artefact"), std::nullopt);
    EXPECT_EQ(TAnnotationLabelMap(TImportFormat::ScoringCSV).Find("Artefact"), std::nullopt);
}

// Each distinct label is looked up once: what the user reads, the texts placed and the count of each
// unknown label under its trimmed text, is as for a lookup of every event.
TEST(ImportedNightTest, UnknownLabelsCountedUnderTheirTrimmedText) {
    // Built by hand without a reader, so labels arrive with blanks that a reader might already
    // have removed.
    TImportedNight night;
    night.FileName = "n.txt";
    const char* labels[] = {"Artefact", " Artefact", "PLM", "N2", "Artefact ", "Limb movement", "n2", "PLM"};
    for (size_t i = 0; i < std::size(labels); ++i) {
        TImportedEvent event;
        event.Label = labels[i];
        event.Onset = static_cast<long double>(i);
        // Only the sixth event, the limb movement, names a leg. Placing appends it to the text
        // after "@@", as "Limb movement@@EMG LAT".
        event.Leg = i == 5 ? "EMG LAT" : "";
        night.Events.push_back(event);
    }
    TAnnotationLabelMap map(TImportFormat::PlainCSV);
    // An empty text drops both PLM events, which leaves six of the eight labels.
    map.Add("PLM", "");
    const TPlacedNight placed = PlaceImportedNight(night, map, {}, {});
    std::vector<std::string> texts;
    for (const TAnnotationToWrite& a : placed.Annotations)
        texts.push_back(a.Text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Artefact", "Artefact", "Sleep stage N2", "Artefact",
                                               "Limb movement@@EMG LAT", "Sleep stage N2"}));
    // The three spellings of Artefact differ in blanks alone and share one entry; a label must not
    // be counted anew for each of them.
    EXPECT_EQ(placed.Unknown, (std::map<std::string, int32_t>{{"Artefact", 3}}));
    EXPECT_EQ(placed.UnknownText(), "1 labels no map knows were kept as they are: \"Artefact\" (3)");
}

// Lines without quotes are split in place; a line with a quote, or a carriage return inside it, is read
// as a CSV record, as before.
TEST(PlainTableTest, QuotedFieldsAndStrayCarriageReturns) {
    // The comma inside the quotes belongs to the label. In the second line the carriage return
    // ends the record, so "junk" is not part of the label, and in the third the blanks around N3
    // and the CRLF are removed.
    const TImportedNight plain =
        ReadPlainAnnotationTable("p.csv", "0,30,\"Wake, quiet\"\n30,30,N2\rjunk\n60,30, N3 \r\n");
    ASSERT_EQ(plain.Events.size(), 3u);
    EXPECT_EQ(plain.Events[0].Label, "Wake, quiet");
    EXPECT_EQ(plain.Events[1].Label, "N2");
    EXPECT_EQ(plain.Events[2].Label, "N3");
    EXPECT_EQ(plain.Events[2].Onset, 60);
    // The BIDS reader follows the same rules with tabs. Its labels are still the bare codes, as no
    // sidecar names them and the label map is not applied until the night is placed.
    const TImportedNight bids = ReadBIDSEvents(
        "e_events.tsv", "onset\tduration\tstage\n0\t30\t\"2\"\n30\t30\t3\rx\n", "", "", "--bids-column");
    ASSERT_EQ(bids.Events.size(), 2u);
    EXPECT_EQ(bids.Events[0].Label, "2");
    EXPECT_EQ(bids.Events[1].Label, "3");
}

} // namespace
} // namespace hypnova
