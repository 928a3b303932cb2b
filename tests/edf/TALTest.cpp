/*
 * Checks how EDF+ annotation lists (TALs) are read from bytes, written to bytes, kept in order and
 * walked by a filtering iterator. Read tests build a record with Tal and Record, hand it to
 * ReadFromBuffer and compare the texts, onsets and error sets that result; write tests compare
 * bytes, or read them back into a second list. Iterator tests give an iterator a list, a period
 * and often a filter, and collect what it selects with Walk. An annotation needs a block to go
 * into, so a block is added, read or loaded on demand before annotations are added. Tests share
 * only the constants and helpers at the top, and build their own lists.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include "common/Format.h"
#include "edf/TAL.h"
#include "edf/TALText.h"

namespace hypnova {
namespace {

// These are std::string objects rather than literals so that the + chains in the cases
// concatenate.
const std::string S = "\x14"; // ends onset, duration and each text
const std::string D = "\x15"; // starts a duration
// Built by count because a string made from the literal "\0" would be empty: the constructor from
// a C string stops at the first zero.
const std::string Z(1, '\0'); // ends a TAL

// Onset, optional duration and texts as TAL text (without the final zero byte).
std::string Tal(const std::string& AOnset, std::initializer_list<std::string> ATexts,
                const std::string& ADuration = "") {
    // Tal("+1.5", {"Apnea"}, "30") gives +1.5, byte 21, 30, byte 20, Apnea, byte 20. An empty
    // duration leaves byte 21 out as well, so a case that needs the marker with nothing behind it
    // has to join the pieces by hand.
    std::string tal = AOnset + (ADuration.empty() ? "" : D + ADuration) + S;
    // An empty text still adds its separator, which is how Tal("+0", {""}) makes the time-keeping
    // form: +0 followed by two bytes 20.
    for (const std::string& text : ATexts)
        tal += text + S;
    return tal;
}

// Pads with zeros up to ASize but never cuts: bytes longer than ASize come back whole, so the
// result can be larger than asked for.
std::vector<uint8_t> Record(const std::string& ABytes, size_t ASize = 120) {
    std::vector<uint8_t> record(ABytes.begin(), ABytes.end());
    record.resize(std::max(ASize, record.size()), 0);
    return record;
}

// Returns the texts in list order, across all blocks and signals, so a comparison with it checks
// both the order and the count.
std::vector<std::string> Texts(TCustomEDFplusAnnotationList& AList) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < AList.Count(); ++i)
        texts.push_back(AList.Item(i)->Annotation());
    return texts;
}

// Each case is one whole record for block 0. A TAL that can't be read ends the reading: in "no
// sign" the well-formed "+40" TAL after the bad one yields no annotation. An exponent in an onset
// or a sign on a duration is milder: the error is set, yet the annotation is kept.
TEST(TALReadTest, RecordBytes) {
    const struct {
        const char* Name;
        std::string Bytes;
        uint8_t Signal;
        bool Ok;
        TTalErrorSet Errors;
        double Onset; // NaN: stays unknown
        std::vector<std::string> Annotations;
    } cases[] = {
        {"time-keeping only", Tal("+0", {""}) + Z, 0, true, {}, 0, {}},
        {"time-keeping with text", Tal("+0", {"", "Lights off"}) + Z, 0, true, {}, 0, {"Lights off"}},
        {"example",
         Tal("+0", {""}) + Z + Tal("+1.5", {"Apnea"}, "30") + Z + Tal("+3", {"Arousal", "Lights off"}) + Z,
         0,
         true,
         {},
         0,
         {"Apnea", "Arousal", "Lights off"}},
        {"padding between TALs",
         Tal("+30", {""}) + Z + Z + Z + Tal("+31", {"A"}) + Z,
         0,
         true,
         {},
         30,
         {"A"}},
        {"long padding at odd places",
         Tal("+0", {""}) + Z + std::string(13, '\0') + Tal("+1", {"A"}) + Z + std::string(17, '\0') +
             Tal("+2", {"B"}) + Z + std::string(9, '\0'),
         0,
         true,
         {},
         0,
         {"A", "B"}},
        {"no final zero after padding",
         Tal("+0", {""}) + Z + std::string(11, '\0') + Tal("+5", {"X"}),
         0,
         false,
         {TALError_InvalidFormat},
         0,
         {}},
        {"duration in time-keeping",
         Tal("+0", {""}, "1") + Z,
         0,
         false,
         {TALError_MissingTimeEvent},
         NAN,
         {}},
        {"text in time-keeping", Tal("+0", {"A"}) + Z, 0, false, {TALError_MissingTimeEvent}, NAN, {}},
        {"no sign",
         Tal("+0", {""}) + Z + Tal("30", {"Apnea"}) + Z + Tal("+40", {"B"}) + Z,
         0,
         false,
         {TALError_InvalidOnset},
         0,
         {}},
        {"exponent",
         Tal("+0", {""}) + Z + Tal("+1E1", {"A"}) + Z,
         0,
         true,
         {TALError_InvalidOnset},
         0,
         {"A"}},
        {"empty onset", Tal("+0", {""}) + Z + Tal("", {"A"}) + Z, 0, false, {TALError_InvalidOnset}, 0, {}},
        {"bad onset characters",
         Tal("+0", {""}) + Z + Tal("+1x", {"A"}) + Z,
         0,
         false,
         {TALError_InvalidOnset},
         0,
         {}},
        {"onset not a number",
         Tal("+0", {""}) + Z + Tal("+1.2.3", {"A"}) + Z,
         0,
         false,
         {TALError_InvalidOnset},
         0,
         {}},
        {"no final zero", Tal("+0", {""}) + Z + Tal("+5", {"X"}), 0, false, {TALError_InvalidFormat}, 0, {}},
        {"no separator", Tal("+0", {""}) + Z + "+5 X" + Z, 0, false, {TALError_InvalidEntry}, 0, {}},
        {"not ending in 20",
         Tal("+0", {""}) + Z + "+5" + S + "X" + Z,
         0,
         false,
         {TALError_InvalidEntry},
         0,
         {}},
        {"bad duration",
         Tal("+0", {""}) + Z + Tal("+5", {"A"}, "x") + Z,
         0,
         false,
         {TALError_InvalidDuration},
         0,
         {}},
        {"empty duration",
         Tal("+0", {""}) + Z + "+5" + D + S + "A" + S + Z,
         0,
         false,
         {TALError_InvalidDuration},
         0,
         {}},
        {"signed duration",
         Tal("+0", {""}) + Z + Tal("+5", {"A"}, "+3") + Z,
         0,
         true,
         {TALError_InvalidDuration},
         0,
         {"A"}},
        {"other signal, empty first", Tal("+0", {""}) + Z, 1, true, {TALError_ExtraTimeEvent}, NAN, {""}},
        {"other signal", Tal("+2", {"B"}) + Z, 1, true, {}, NAN, {"B"}},
        {"invalid UTF-8", Tal("+0", {"", "caf\xE9"}) + Z, 0, true, {}, 0, {"caf\xEF\xBF\xBD"}},
        {"zeros only", std::string(8, '\0'), 0, true, {}, NAN, {}},
    };
    // Each case gets a new list, so neither errors nor annotations of one case reach the next. The
    // case name is streamed into the checks because they all fail on the same line numbers.
    for (const auto& c : cases) {
        TEDFplusAnnotationList list(30);
        // Exactly the bytes given, so that a TAL may run into the end of the buffer.
        const std::vector<uint8_t> bytes(c.Bytes.begin(), c.Bytes.end());
        // The result is true even for the cases with errors: malformed content is told through
        // LastError, not through the return value.
        EXPECT_TRUE(list.ReadFromBuffer(0, bytes.data(), bytes.size(), c.Signal)) << c.Name;
        EXPECT_EQ(list.LastError(), c.Errors) << c.Name << " errors " << list.LastError().Bits();
        const TEDFPlusAnnotationDataBlock* block = list.GetBlock(0);
        // An ASSERT, as the block is dereferenced right after; a null block ends the whole test
        // here.
        ASSERT_NE(block, nullptr);
        // The list and the block must report the same set, so a caller can look at either one
        // after a read.
        EXPECT_EQ(block->LastError(), c.Errors) << c.Name;
        // This holds for a damaged record and for one of zeros only: the block counts as read
        // although it may have given nothing.
        EXPECT_TRUE(block->DataReadFromBuffer()) << c.Name;
        // NaN compares unequal to itself, so an unknown onset needs isnan; EXPECT_EQ would fail on
        // it.
        if (std::isnan(c.Onset)) {
            EXPECT_TRUE(std::isnan(block->DataRecOnset())) << c.Name;
        } else {
            EXPECT_EQ(block->DataRecOnset(), c.Onset) << c.Name;
        }
        EXPECT_EQ(Texts(list), c.Annotations) << c.Name;
    }
}

// Devices write "+0" 20 20 20: empty texts after the time-keeping one. They make no annotations, and the
// record is noted; an empty text anywhere else is an annotation as before.
TEST(TALReadTest, EmptyTextsAfterTheTimeKeepingAnnotation) {
    // Noted is what ExtraTimeKeepingTexts should answer. In signal 1 there is no time-keeping
    // annotation, so both empty texts of "other signal" become annotations and nothing is noted.
    const struct {
        const char* Name;
        std::string Bytes;
        uint8_t Signal;
        TTalErrorSet Errors;
        std::vector<std::string> Annotations;
        bool Noted;
    } cases[] = {
        {"device", Tal("+0", {"", ""}) + Z, 0, {}, {}, true},
        {"several, around a text", Tal("+0", {"", "", "Lights off", ""}) + Z, 0, {}, {"Lights off"}, true},
        {"none", Tal("+0", {"", "Lights off"}) + Z, 0, {}, {"Lights off"}, false},
        {"in a later TAL", Tal("+0", {""}) + Z + Tal("+5", {""}) + Z, 0, {}, {""}, false},
        {"other signal", Tal("+2", {"", ""}) + Z, 1, {TALError_ExtraTimeEvent}, {"", ""}, false},
    };
    for (const auto& c : cases) {
        TEDFplusAnnotationList list(30);
        const auto bytes = Record(c.Bytes);
        // Reading into block 3 of an empty list makes the record number differ from any position,
        // so the {3} expected further down can only be the block number.
        EXPECT_TRUE(list.ReadFromBuffer(3, bytes.data(), bytes.size(), c.Signal)) << c.Name;
        EXPECT_EQ(list.LastError(), c.Errors) << c.Name << " errors " << list.LastError().Bits();
        EXPECT_EQ(Texts(list), c.Annotations) << c.Name;
        EXPECT_EQ(list.GetBlock(3)->ExtraTimeKeepingTexts(), c.Noted) << c.Name;
        EXPECT_EQ(list.RecordsWithExtraTimeKeepingTexts(),
                  c.Noted ? std::vector<int32_t>{3} : std::vector<int32_t>{})
            << c.Name;
    }
}

// Reads four TALs, the last with an exponent in its onset, and checks both what the error event
// passes on and the fields of the stored annotations.
TEST(TALReadTest, AnnotationFieldsAndErrorEvent) {
    TEDFplusAnnotationList list(30);
    std::vector<std::string> reported;
    // The handler runs during ReadFromBuffer and captures locals by reference, so both must stay
    // in scope until the last read of this list.
    list.SetOnTALReadDataError([&](TEDFPlusAnnotationDataBlock& block, int32_t blockNr, int32_t signal,
                                   const std::string& text, TTalError error) {
        // GetBlock is called from inside the event: the block being read must already be reachable
        // under its number, and be the same object as the one passed in.
        EXPECT_EQ(&block, list.GetBlock(blockNr));
        reported.push_back(std::to_string(blockNr) + "/" + std::to_string(signal) + "/" + text + "/" +
                           std::to_string(static_cast<int>(error)));
    });
    const auto bytes = Record(Tal("+60", {""}) + Z + Tal("+61.25", {"Apnea"}, "12.5") + Z +
                              Tal("+62", {"x"}) + Z + Tal("+1e2", {"late"}) + Z);
    list.ReadFromBuffer(2, bytes.data(), bytes.size(), 0);
    // One report in all: block 2, signal 0, the onset text as it stood in the record, and the
    // error's number. The time-keeping TAL and the two good ones report nothing.
    EXPECT_EQ(reported, (std::vector<std::string>{"2/0/+1e2/5"}));
    ASSERT_EQ(list.Count(), 3);
    const TEDFPlusAnnotation& apnea = *list.Item(0);
    // 61.25, 12.5 and their sum 73.75 are exact in binary, so these can be compared for equality.
    EXPECT_EQ(apnea.Onset(), 61.25L);
    EXPECT_EQ(apnea.Duration(), 12.5L);
    EXPECT_EQ(apnea.TemporalEnd(), 73.75L);
    EXPECT_EQ(apnea.DataRecNr(), 2);
    EXPECT_EQ(apnea.AnnotationSignalNr(), 0);
    EXPECT_EQ(apnea.FileOrder(), 0);
    // The reported TAL was kept all the same: "+1e2" became an onset of 100. The time-keeping TAL
    // makes no annotation, which leaves three items for four TALs.
    EXPECT_EQ(list.Item(2)->Onset(), 100);
    // Reading must not count as a change, neither for the annotation nor for its block.
    EXPECT_FALSE(apnea.Modified());
    EXPECT_FALSE(list.GetBlock(2)->Modified());
    // Reading block 2 doesn't bring block 0 into memory; a lower number may be absent while a
    // higher one is there.
    EXPECT_TRUE(list.BlockInMemory(0) == false && list.BlockInMemory(2));
}

// Onsets and durations are read as the decimals they are, in whichever form they are written: the value is
// the one nearest the decimal, as strtold gives it, so no figure depends on how a number was read.
TEST(TALReadTest, NumbersAreTheNearestValuesToTheirDecimals) {
    // Gives the expected value. Leading blanks are skipped by strtold itself, so only trailing
    // ones are removed here. strtold follows the C locale's decimal separator, which is a point
    // unless the program changes it.
    auto nearest = [](std::string AText) {
        while (!AText.empty() && AText.back() == ' ')
            AText.pop_back();
        return std::strtold(AText.c_str(), nullptr);
    };
    // The same two strings serve as input and as the source of the expected value, so a new row
    // needs only the errors it should raise. The largest 19-digit number, 9999999999999999999,
    // still fits an unsigned 64-bit integer (up to 18446744073709551615); a 20-digit one need not.
    const struct {
        std::string Onset;
        std::string Duration;
        TTalErrorSet Errors;
    } cases[] = {
        {"+0", "30", {}},
        {"-0.00", "0.35", {}},
        {"+.5", ".5", {}},
        {"+5.", "5.", {}},
        {"+0.0000001", "0.0000001", {}},
        {"+0.1", "0.3", {}},
        {"+86399.99", "25.7", {}},
        {"+1234567.1234567", "1234567.1234567", {}},
        {"+9999999999999999999", "9999999999999999999", {}},       // 19 digits: the exact reading
        {"+12345678901234567890", "12345678901234567890", {}},     // 20: the general one
        {"+0.30000000000000000001", "0.10000000000000000001", {}}, // past 19 digits after the point
        {"-3.25", "1", {}},
        {" +7.25", "2", {}},
        {"+7.25 ", "2", {}},
        {"+1E1", "2", {TALError_InvalidOnset}},       // read, and said
        {"+2", "2.5e-1", {TALError_InvalidDuration}}, // likewise
    };
    for (const auto& c : cases) {
        TEDFplusAnnotationList list(30);
        // The time-keeping TAL has to come first in signal 0; the annotation under test follows in
        // a TAL of its own, so it is the single item of the list.
        const auto bytes = Record(Tal("+0", {""}) + Z + Tal(c.Onset, {"A"}, c.Duration) + Z);
        list.ReadFromBuffer(0, bytes.data(), bytes.size(), 0);
        EXPECT_EQ(list.LastError(), c.Errors) << c.Onset;
        ASSERT_EQ(list.Count(), 1) << c.Onset;
        const TEDFPlusAnnotation& a = *list.Item(0);
        EXPECT_EQ(a.Onset(), nearest(c.Onset)) << c.Onset;
        // Needed beside the comparison above, since -0.0 equals 0.0: for "-0.00" only the sign bit
        // shows whether the minus was kept.
        EXPECT_EQ(std::signbit(a.Onset()), std::signbit(nearest(c.Onset))) << c.Onset;
        EXPECT_EQ(a.Duration(), nearest(c.Duration)) << c.Duration;
    }
}

// The list keeps one copy of each text for the annotations that carry it: each keeps its own text when
// another changes, and one taken out keeps it after the list is gone.
TEST(TALListTest, SharedTextsStayEachAnnotations) {
    // Declared outside the inner block so that the annotation outlives the list it was taken from.
    std::unique_ptr<TEDFPlusAnnotation> extracted;
    {
        TEDFplusAnnotationList list(30);
        const auto bytes =
            Record(Tal("+0", {""}) + Z + Tal("+1", {"Obstructive apnea", "Hypopnea"}) + Z +
                   Tal("+2", {"Obstructive apnea"}) + Z + Tal("+3", {"Obstructive apnea"}) + Z);
        list.ReadFromBuffer(0, bytes.data(), bytes.size(), 0);
        // A text added by hand must join the texts that came from the record: this item gets the
        // same number as the one read at +1.
        list.Add(0, 4.0L, "Obstructive apnea", 0);
        ASSERT_EQ(list.Count(), 5);
        EXPECT_EQ(list.Item(0)->TextNumber(), list.Item(2)->TextNumber());
        EXPECT_EQ(list.Item(0)->TextNumber(), list.Item(4)->TextNumber());
        // Items 0, 2, 3 and 4 share one text at this point. Changing item 2 must leave the others
        // alone, and deleting item 3 must not drop the text for those that remain.
        list.Item(2)->SetAnnotation("Central apnea");
        list.Delete(3);
        EXPECT_EQ(Texts(list), (std::vector<std::string>{"Obstructive apnea", "Hypopnea", "Central apnea",
                                                         "Obstructive apnea"}));
        EXPECT_EQ(list.Item(0)->UnlinkedText(), "Obstructive apnea");
        // Extract hands the annotation over to the caller, so Clear and the end of the list's life
        // no longer destroy it.
        extracted = list.Extract(list.Item(0));
        list.Clear();
    }
    ASSERT_NE(extracted, nullptr);
    EXPECT_EQ(extracted->Annotation(), "Obstructive apnea");
    // AsString gives the onset with its sign and the text with its separators, but not the zero
    // byte that ends a TAL in a record.
    EXPECT_EQ(extracted->AsString(), "+1" + S + "Obstructive apnea" + S);
    // Without an owner there is no list to keep the text, so the annotation has to hold the
    // changed one by itself.
    extracted->SetOwner(nullptr);
    extracted->SetAnnotation("Arousal");
    EXPECT_EQ(extracted->Annotation(), "Arousal");
}

// Annotations of equal onset are ordered by origin: those read come first, in the order of the
// file, then those added, in the order of adding.
TEST(TALReadTest, EqualOnsetsKeepFileOrder) {
    TEDFplusAnnotationList list(30);
    list.AddBlock(0, 0);
    // Added before the record is read, yet it must end up behind B, A and C, which have the same
    // onset. The read keeps it instead of replacing the block's content.
    list.Add(0, 10, "added first", 0);
    const auto bytes = Record(Tal("+0", {""}) + Z + Tal("+10", {"B", "A"}) + Z + Tal("+10", {"C"}) + Z +
                              Tal("+5", {"early"}) + Z);
    list.ReadFromBuffer(0, bytes.data(), bytes.size(), 0);
    list.Add(0, 10, "added later", 0);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"early", "B", "A", "C", "added first", "added later"}));
    // An explicit sort must change nothing here: equal onsets may not swap places when the list is
    // sorted again.
    list.Sort();
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"early", "B", "A", "C", "added first", "added later"}));
    // An onset changed in place is put in order by the next sort.
    list.Item(0)->SetOnset(20);
    // Adding triggers the sort. "early", moved from 5 to 20 by the line above, goes from the front
    // to the end, and the new annotation at 1 takes the front.
    list.Add(0, 1, "new", 0);
    EXPECT_EQ(Texts(list),
              (std::vector<std::string>{"new", "B", "A", "C", "added first", "added later", "early"}));
    // The position each annotation keeps about itself has to match its real place after the
    // reordering.
    for (int32_t i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list.Item(i)->OwnerListIdx(), i);
}

// Times on the 100 ns grid are written from their ticks; the text is the general format's, digit for digit,
// for whole seconds, tenths, the finest tick, negative ones and the largest the shortcut takes, at the
// precisions of annotations and of record onsets.
TEST(TALWriteTest, TimesOnTheGridWrittenAsTheGeneralFormat) {
    // A tick is 100 ns, so 10'000'000 is 1 s and 93'330'000 is 9.333 s. The largest entry is
    // 999999999.9999999 s, one tick below a billion seconds.
    std::vector<long long> ticks = {
        10'000'000,  93'330'000,           1, 7, 1'000, 250'000'000'000LL, 9'999'999'999'999'999LL,
        -93'330'000, 123'456'789'012'345LL};
    // A fixed start value gives the same numbers in every run, so a failure can be repeated.
    uint64_t state = 20261216;
    for (int i = 0; i < 20000; ++i) {
        // A linear congruential step; it relies on unsigned 64-bit overflow, which wraps and is
        // well defined.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat soonest, so 11 are dropped. The remainder keeps
        // the value below the largest tick, and the growing shift spreads the sizes: with a shift
        // of 39 at most about 18,000 ticks remain, under 2 ms.
        ticks.push_back(static_cast<long long>((state >> 11) % 9'999'999'999'999'999ULL) >> (i % 40));
    }
    // 18 digits as annotations are written, 15 as record onsets are (the shortcut only where the decimal
    // has no more significant digits than that; 123456789.0123456 has 16).
    for (const int digits : {18, 15})
        for (const long long t : ticks) {
            const long double value = static_cast<long double>(t) / 1e7L;
            std::string general =
                FloatToStrF(value, TFloatFormat::ffGeneral, digits, 0, EnglishUSFormatSettings());
            if (general.find('E') != std::string::npos)
                continue; // tiny values: the fixed format's path, not the shortcut's
            // ASSERT rather than EXPECT, as one wrong rule could otherwise print tens of thousands
            // of failures. The message names the tick count and the precision.
            ASSERT_EQ(tal::TALNumber(value, digits), general) << t << " " << digits;
        }
    // With 16 significant digits the value must be rounded to 15, so .0123456 becomes .012346. The
    // value on the next line has exactly 15 and keeps all its decimals.
    EXPECT_EQ(tal::TALNumber(123456789.0123456L, 15), "123456789.012346");
    EXPECT_EQ(tal::TALNumber(12345678.0123456L, 15), "12345678.0123456");
    // Off the grid, or beyond a billion seconds: the general format itself.
    EXPECT_EQ(tal::TALNumber(0.00000005L, 18), "0.00000005");
    // 1e9 s is 10'000'000'000'000'000 ticks, one more than the largest entry in the table above.
    EXPECT_EQ(tal::TALNumber(1e9L, 18), "1000000000");
    // Negative zero is written without its sign.
    EXPECT_EQ(tal::TALNumber(-0.0L, 18), "0");
}

// A and B have the same onset and no duration, so they share one TAL; C has a duration and needs
// its own. The annotation of signal 1 must not show up in the bytes or the size of signal 0.
TEST(TALWriteTest, BytesOfARecord) {
    TEDFplusAnnotationList list(30);
    list.AddBlock(0, 0);
    list.Add(0, 10, "A", 0);
    list.Add(0, 10, "B", 0);
    list.Add(0, 10, 5, "C", 0);
    list.Add(0, 10, "other signal", 1);
    const std::string expected =
        Tal("+0", {""}) + Z + Tal("+10", {"A", "B"}) + Z + Tal("+10", {"C"}, "5") + Z;
    TEDFPlusAnnotationDataBlock& block = *list.GetBlock(0);
    // The size includes the time-keeping TAL and each closing zero: 5 bytes for "+0", 9 for A and
    // B, 9 for C, 23 in all.
    EXPECT_EQ(block.MinimalBufferSize(0), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(list.MinimalBufferSize(0), static_cast<int32_t>(expected.size()));

    // Filled with 0xAA so that a byte the writer leaves alone is seen. The ten bytes past the
    // content are expected as zeros, so the writer must clear the rest of the buffer.
    std::vector<uint8_t> buffer(expected.size() + 10, 0xAA);
    EXPECT_TRUE(list.WriteToBuffer(0, buffer.data(), buffer.size(), 0));
    EXPECT_EQ(buffer, Record(expected, buffer.size()));

    // One byte short of the minimum: the write has to return false and set the error, which also
    // shows that the minimal size is no larger than needed.
    std::vector<uint8_t> small(expected.size() - 1, 0xAA);
    EXPECT_FALSE(list.WriteToBuffer(0, small.data(), small.size(), 0));
    EXPECT_TRUE(list.LastError().Contains(TALError_BufferFull));

    std::vector<uint8_t> signal1(40, 0xAA);
    EXPECT_TRUE(block.WriteToBuffer(signal1.data(), signal1.size(), 1));
    // Signal 1 starts directly with its annotation: the time-keeping TAL is written in signal 0
    // only.
    EXPECT_EQ(signal1, Record(Tal("+10", {"other signal"}) + Z, 40));
}

// A round trip must lose nothing: values, texts and order come back equal, and writing the copy
// again gives the same bytes.
TEST(TALWriteTest, WhatIsWrittenReadsBackEqual) {
    TEDFplusAnnotationList source(1);
    source.AddBlock(0, 12345.5L);
    source.Add(0, 12345.5L, "at the record onset", 0);
    source.Add(0, 12345.5L, "", 0); // not one of the time-keeping TAL's texts, which read as none
    source.Add(0, 12345.6L, 0.1L, "Apnea", 0);
    source.Add(0, 12345.6L, 0.1L, "Hypopnea", 0);
    source.Add(0, 12345.75L, 0.00001L, "tiny", 0);
    source.Add(0, 12346, "Sleep stage N2@@EEG C3-A2", 0);
    // Four bytes more than needed, so the read also meets zero padding at the end.
    std::vector<uint8_t> bytes(static_cast<size_t>(source.MinimalBufferSize(0)) + 4);
    ASSERT_TRUE(source.WriteToBuffer(0, bytes.data(), bytes.size(), 0));

    TEDFplusAnnotationList copy(1);
    EXPECT_TRUE(copy.ReadFromBuffer(0, bytes.data(), bytes.size(), 0));
    // No error may be set, which also shows that everything the writer produced is in the form the
    // reader accepts.
    EXPECT_TRUE(copy.LastError().Empty()) << copy.LastError().Bits();
    EXPECT_EQ(copy.GetBlock(0)->DataRecOnset(), 12345.5L);
    ASSERT_EQ(copy.Count(), source.Count());
    for (int32_t i = 0; i < source.Count(); ++i) {
        EXPECT_EQ(copy.Item(i)->Annotation(), source.Item(i)->Annotation());
        EXPECT_EQ(copy.Item(i)->Onset(), source.Item(i)->Onset()) << i;
        EXPECT_EQ(copy.Item(i)->Duration(), source.Item(i)->Duration()) << i;
    }
    std::vector<uint8_t> again(bytes.size());
    ASSERT_TRUE(copy.WriteToBuffer(0, again.data(), again.size(), 0));
    EXPECT_EQ(again, bytes);
}

// A record onset with more digits than the time-keeping TAL's number holds: an annotation exactly there
// does not share that TAL, where the shorter number would move it past its neighbours.
TEST(TALWriteTest, AnAnnotationAtARecordOnsetOfManyDigitsKeepsItsOnset) {
    // Rounded to 15 digits this is 8, while the 18 digits used for annotations keep the
    // difference. If the three annotations shared the time-keeping TAL they would come back at 8.
    const long double onset = 8.0000000000000045L;
    TEDFplusAnnotationList source(30);
    source.AddBlock(0, onset);
    source.Add(0, onset, "T", 0);
    // The empty text stands between two others of the same onset, so the loop below also shows
    // that it is neither lost nor moved.
    source.Add(0, onset, "", 0);
    source.Add(0, onset, "U", 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(source.MinimalBufferSize(0)));
    ASSERT_TRUE(source.WriteToBuffer(0, bytes.data(), bytes.size(), 0));
    TEDFplusAnnotationList copy(30);
    copy.ReadFromBuffer(0, bytes.data(), bytes.size(), 0);
    ASSERT_EQ(copy.Count(), source.Count());
    for (int32_t i = 0; i < source.Count(); ++i) {
        EXPECT_EQ(copy.Item(i)->Annotation(), source.Item(i)->Annotation()) << i;
        EXPECT_EQ(copy.Item(i)->Onset(), source.Item(i)->Onset()) << i;
    }
    // The record onset itself is written to 15 digits, as record onsets are.
    EXPECT_EQ(copy.GetBlock(0)->DataRecOnset(), 8.0L);
}

// Past 18 integer digits the general format needs an exponent, which EDF+ does not allow: all digits then.
TEST(TALWriteTest, HugeNumbersAreWrittenWithoutAnExponent) {
    // The list sorts by onset, so "before" at -1.5e19 comes first, then "just before", then "far",
    // in the bytes as well as in the copy.
    TEDFplusAnnotationList list(30);
    list.AddBlock(0, 0);
    list.Add(0, 6.4e20L, 1e19L, "far", 0);
    list.Add(0, -1.5e19L, "before", 0);
    // Too small for the decimals written: "-0", never an unsigned "0", which would lose the TAL.
    list.Add(0, -1e-20L, "just before", 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(list.MinimalBufferSize(0)));
    ASSERT_TRUE(list.WriteToBuffer(0, bytes.data(), bytes.size(), 0));
    // Built from the whole range, so the zero bytes inside are part of the string and find looks
    // past them.
    const std::string text(bytes.begin(), bytes.end());
    // The literals are split because a hex escape takes in every hex digit that follows: in
    // "\x14far" the f and the a would belong to the escape, and after \x15 so would the digits of
    // the duration.
    EXPECT_NE(text.find("+640000000000000000000\x15"
                        "10000000000000000000\x14"
                        "far"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("-15000000000000000000\x14"
                        "before"),
              std::string::npos)
        << text;
    // The text follows the first separator directly. In the time-keeping TAL an empty text would
    // stand between them, so this annotation has a TAL of its own.
    EXPECT_NE(text.find("+0\x14"
                        "just before"),
              std::string::npos)
        << text;

    TEDFplusAnnotationList copy(30);
    ASSERT_TRUE(copy.ReadFromBuffer(0, bytes.data(), bytes.size(), 0));
    ASSERT_EQ(copy.Count(), list.Count());
    for (int32_t i = 0; i < list.Count(); ++i) {
        // The tolerance is there for the onset of -1e-20, which comes back as zero. For the two
        // huge onsets it amounts to equality, as neighbouring doubles of that size lie far more
        // than 1e-18 apart.
        EXPECT_NEAR(static_cast<double>(copy.Item(i)->Onset()), static_cast<double>(list.Item(i)->Onset()),
                    1e-18)
            << i;
        EXPECT_EQ(copy.Item(i)->Duration(), list.Item(i)->Duration()) << i;
    }
}

// Two annotations are duplicates when onset, duration and text agree, letter case included. The
// argument of RemoveDuplicates decides whether the signal is left out of the comparison.
TEST(TALListTest, DuplicatesFindAndRemoval) {
    TEDFplusAnnotationList list(30);
    list.AddBlock(0, 0);
    list.Add(0, 5, "Apnea", 0);
    list.Add(0, 5, "Apnea", 1);
    list.Add(0, 5, "apnea", 0);
    list.Add(0, 5, 2, "Apnea", 0);
    list.Add(0, 5, "Apnea", 0);
    list.Add(0, 6, "Apnea", 0);
    list.RemoveDuplicates(false);
    EXPECT_EQ(list.Count(), 5); // only the exact copy in the same signal went
    list.RemoveDuplicates(true);
    EXPECT_EQ(list.Count(), 4); // the copy in signal 1 goes too
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"Apnea", "apnea", "Apnea", "Apnea"}));

    // Unlike RemoveDuplicates, Find ignores letter case. Items 0 and 1 both fit "APNEA" here, and
    // the first one is returned.
    EXPECT_EQ(list.Find(5, 0, "APNEA", 0), 0);
    // The duration takes part in the search: only item 2 lasts 2 s. A signal without a match gives
    // -1, as the next line shows.
    EXPECT_EQ(list.Find(5, 2, "apnea", 0), 2);
    EXPECT_EQ(list.Find(5, 0, "Apnea", 3), -1);
    EXPECT_EQ(list.Find(*list.Item(3)), 3);

    TEDFPlusAnnotation* last = list.Item(3);
    // Clears the mark left by the additions, so that the one seen after Remove can only come from
    // the removal.
    list.GetBlock(0)->SetModified(false);
    EXPECT_FALSE(list.Modified());
    // Remove returns the position the annotation had. The pointer isn't used again after this.
    EXPECT_EQ(list.Remove(last), 3);
    EXPECT_TRUE(list.GetBlock(0)->BlockModified());
    std::unique_ptr<TEDFPlusAnnotation> extracted = list.Extract(list.Item(0));
    ASSERT_NE(extracted, nullptr);
    EXPECT_EQ(extracted->OwnerListIdx(), -1);
    EXPECT_EQ(list.Count(), 2);
    try {
        // Two items are left, so 5 is out of range. FAIL is reached only if Delete doesn't throw.
        list.Delete(5);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.FixedText(), "Index out of range");
    }
}

TEST(TALListTest, SelectionBookmarksAndStartEnd) {
    TEDFplusAnnotationList list(30);
    // The second argument counts seconds into the day, so the file starts at 3600 s, and an onset
    // of 5 is compared with 3605 further down.
    list.SetFileStartDateTime(NewHPDateTime(39742.0, 3600.0L));
    // Four blocks of 30 s from onset 0, covering 0 to 120 s.
    list.AddBlocks(0, 0, 4);
    // With a floating-point first argument, Add takes onset and duration and finds the block
    // itself; with an integer one, the first argument is the block number. The type of the first
    // argument matters here: Add(0, 5, ...) is block 0, onset 5.
    for (const long double onset : {5.0L, 40.0L, 40.0L, 95.0L})
        list.Add(onset, 2, "x", 0);
    EXPECT_EQ(list.GetBlockByOnset(40), 1);
    EXPECT_EQ(list.GetBlockByOnset(119.9L), 3);
    // An onset past the last block is given to the last block, not refused.
    EXPECT_EQ(list.GetBlockByOnset(500), 3);
    EXPECT_TRUE(list.BlocksContinuous());
    EXPECT_TRUE(list.BlocksInOrder());

    // Two annotations start at 40, and the first of them is selected.
    ASSERT_TRUE(list.SelectFirst(40));
    EXPECT_EQ(list.Current()->OwnerListIdx(), 1);
    // Only starts count here: the last annotation runs from 95 to 97 and so covers 96, yet nothing
    // starts at or after it.
    EXPECT_FALSE(list.SelectFirst(96));
    ASSERT_TRUE(list.SelectLast());
    // Keeps the selection, now on 95. Moving to the first item and failing to step back leave the
    // bookmark alone, and releasing it brings 95 back.
    list.AddBookMark();
    ASSERT_TRUE(list.SelectFirst());
    EXPECT_FALSE(list.SelectPrev());
    EXPECT_TRUE(list.LastError().Contains(TALError_StartOfList));
    list.ReleaseBookMark();
    EXPECT_EQ(list.Current()->Onset(), 95);
    EXPECT_FALSE(list.SelectNext());
    EXPECT_EQ(list.Current()->Onset(), 95); // left unchanged at the end
    // Starting from a null annotation there is no next one: the call returns false and reports the
    // end of the list.
    TEDFPlusAnnotation* none = nullptr;
    EXPECT_FALSE(list.SelectNext(none));
    EXPECT_TRUE(list.LastError().Contains(TALError_EndOfList));

    EXPECT_EQ(list.TFirstStart(), 5);
    EXPECT_EQ(list.TLastEnd(), 97);
    list.Add(100.0L, 10.0L, "later", 0);
    EXPECT_EQ(list.TLastEnd(), 110); // the cache follows additions
    list.Remove(list.Item(list.Count() - 1));
    EXPECT_EQ(list.TLastEnd(), 97); // and is dropped when its annotation goes
    EXPECT_EQ(list.Item(0)->StartDateTime()->SecDifference(NewHPDateTime(39742.0, 3605.0L)), 0);

    // Setting the start as a date moves the onset: 3601.5 less the file start of 3600 gives 1.5.
    // The end set next is at 11.5, so the duration becomes 10.
    list.Item(0)->SetStartDateTime(NewHPDateTime(39742.0, 3601.5L));
    EXPECT_EQ(list.Item(0)->Onset(), 1.5L);
    list.Item(0)->SetEndDateTime(NewHPDateTime(39742.0, 3611.5L));
    EXPECT_EQ(list.Item(0)->Duration(), 10);
    EXPECT_TRUE(list.RedistributeAnnotations());

    TEDFplusAnnotationList noStart(30);
    noStart.AddBlock(0, 0);
    noStart.Add(0, 1, "x", 0);
    // Without a file start a date can't be turned into an onset. The setter throws EEDFplusTAL,
    // while asking for the first start is a failed assertion.
    EXPECT_THROW(noStart.Item(0)->SetStartDateTime(NewHPDateTime(39742.0, 0.0L)), EEDFplusTAL);
    EXPECT_THROW(noStart.FirstAnnotationStart(), EAssertionFailed);
    EXPECT_EQ(noStart.Add(1e9L, "no block", 0), 0 + 1); // the last block takes onsets after it
    TEDFplusAnnotationList empty(30);
    // With no block at all there is nowhere to put the annotation: Add returns -1 and sets the
    // error, without throwing.
    EXPECT_EQ(empty.Add(5, "nowhere", 0), -1);
    EXPECT_TRUE(empty.LastError().Contains(TALError_BlockNotFound));
}

TEST(TALListTest, MisuseIsAnAssertion) {
    TEDFplusAnnotationList list(30);
    // Each action must fail with exactly this text, so a changed message in the library has to be
    // changed here too.
    const struct {
        std::function<void()> Action;
        const char* Text;
    } cases[] = {
        {[&] { list.AddBlock(-1, 0); }, "Invalid Block Index"},
        {[&] { list.AddBlock(0, -5); }, "Invalid BlockOnset"},
        {[&] { list.BlockInMemory(-1); }, "Invalid Block Index"},
        {[&] {
             // A real buffer of matching size, so that the signal number is the one thing wrong
             // with the call.
             uint8_t b[4] = {};
             list.ReadFromBuffer(0, b, 4, -1);
         },
         "AnnotationSignalNr should be >= 0"},
        {[&] { TEDFplusAnnotationList(0).AddBlocks(0, 0, 3); }, "Block duration invalid"},
        {[&] { list.SetFileStartDateTime(nullptr); }, "Invalid parameters"},
        {[&] { TEDFplusAnnotationListIterator().SelectFirst(); }, "Object not initialized (nil)"},
    };
    for (const auto& c : cases) {
        try {
            c.Action();
            // ADD_FAILURE doesn't leave the function, so the remaining cases still run when one
            // fails to throw.
            ADD_FAILURE() << "no assertion for " << c.Text;
        } catch (const EAssertionFailed& e) {
            EXPECT_EQ(e.FixedText(), c.Text);
        }
    }
    // A negative signal in Add isn't an assertion, as it is in ReadFromBuffer: the caller gets -1
    // and an error in the set.
    EXPECT_EQ(list.Add(0, 1, "negative signal", -1), -1);
    EXPECT_TRUE(list.LastError().Contains(TALError_AddToList));
}

// A list over generated records that loads them on demand, as a file does.
class TLazyRecords {
public:
    // The callback captures this, so an object of this class must stay where it was built: a copy
    // or a move would leave the callback pointing at the old one.
    explicit TLazyRecords(std::vector<std::string> ARecords) : FRecords(std::move(ARecords)) {
        FList.SetOnTALGetData([this](TCustomEDFplusAnnotationList& list, int32_t block, bool& ok) {
            // An out-of-range block sets ok to false, counts no load and returns the number of
            // records.
            ok = block >= 0 && block < static_cast<int32_t>(FRecords.size());
            if (ok) {
                ++Loads;
                const auto bytes = Record(FRecords[static_cast<size_t>(block)], 200);
                list.ReadFromBuffer(block, bytes.data(), bytes.size(), 0);
                // The lambda has no declared return type, so both returns must have the same one;
                // this is why the size below is cast to int32_t.
                return block;
            }
            return static_cast<int32_t>(FRecords.size());
        });
    }
    TEDFplusAnnotationList& List() { return FList; }
    // Atomic because the callback may run on two threads, as in the test with the pre-reading
    // thread.
    std::atomic<int> Loads = 0;

private:
    std::vector<std::string> FRecords;
    // Declared after FRecords, so it is destroyed first and the records its callback reads are
    // still there for as long as the list lives.
    TEDFplusAnnotationList FList{30};
};

// Begins with SelectFirst, so each call walks from the start with the settings the iterator has at
// that moment, and can be repeated.
std::vector<std::string> Walk(TEDFplusAnnotationListIterator& AIterator) {
    std::vector<std::string> texts;
    for (bool more = AIterator.SelectFirst(); more; more = AIterator.SelectNext())
        texts.push_back(AIterator.Selected()->Annotation());
    return texts;
}

TEST(TALIteratorTest, LazyBlocksAreWalkedInOrder) {
    TLazyRecords records({
        Tal("+0", {""}) + Z + Tal("+10", {"r0"}) + Z,
        Tal("+30", {""}) + Z,
        Tal("+60", {""}) + Z + Tal("+61", {"r2a"}) + Z + Tal("+62", {"r2b"}) + Z,
        Tal("+90", {""}) + Z,
        Tal("+120", {""}) + Z + Tal("+121", {"r4"}) + Z,
    });
    TEDFplusAnnotationList& list = records.List();
    // No record has been asked for yet; the count comes through the callback.
    EXPECT_EQ(list.GetBlockCount(), 5);
    list.GetBlock(4); // a later record is in memory before the ones between
    TEDFplusAnnotationListIterator iterator;
    iterator.SetEDFplusTAL(&list);
    iterator.SetTend(1000);
    // Records 1 and 3 hold only their time-keeping TAL. The walk must step over such blocks
    // instead of taking them for the end.
    EXPECT_EQ(Walk(iterator), (std::vector<std::string>{"r0", "r2a", "r2b", "r4"}));
    EXPECT_EQ(records.Loads, 5); // each record once
    EXPECT_TRUE(list.AllBlocksAvailable());
    EXPECT_TRUE(list.BlocksContinuous());
    EXPECT_TRUE(list.BlocksInOrder());
    EXPECT_EQ(list.GetBlockByOnset(75), 2);

    list.Add(2, 65, "scored later", 0);
    // Drops the added annotation and has the records read again: the load count goes from 5 to 10,
    // once more for each record.
    list.CancelChanges();
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"r0", "r2a", "r2b", "r4"}));
    EXPECT_EQ(records.Loads, 10);
}

TEST(TALIteratorTest, PeriodSignalAndFilter) {
    // A block of 1000 s holds all the annotations here, so only period, signal and filter decide
    // what is selected.
    TEDFplusAnnotationList list(1000);
    list.AddBlock(0, 0);
    list.Add(0, 80, 15, "A 80+15", 0);
    list.Add(0, 90, 15, "B 90+15", 0);
    list.Add(0, 150, "Obstructive apnea@@Flow", 0);
    list.Add(0, 150, "Hypopnea", 1);
    list.Add(0, 200, "C 200", 0);
    list.Add(0, 200.5L, "D 200.5", 0);
    TEDFplusAnnotationListIterator iterator;
    iterator.SetEDFplusTAL(&list);
    // Both bounds belong to the period. A ends at 95 and is out; B starts before 100 but runs to
    // 105 and is in; C starts exactly on 200 and is in; D at 200.5 is out.
    iterator.SetTstart(100);
    iterator.SetTend(200);
    EXPECT_EQ(Walk(iterator),
              (std::vector<std::string>{"B 90+15", "Obstructive apnea@@Flow", "Hypopnea", "C 200"}));

    iterator.SetSignalIndex(1);
    EXPECT_EQ(Walk(iterator), (std::vector<std::string>{"Hypopnea"}));
    // -1 stands for all signals.
    iterator.SetSignalIndex(-1);

    iterator.SetRegExprFilterStr("apnea$");
    EXPECT_EQ(Walk(iterator),
              (std::vector<std::string>{"Obstructive apnea@@Flow"})); // matched without "@@Flow"
    iterator.SetRemoveSignalIdentifier(false);
    // With "@@Flow" left on, the text no longer ends in "apnea", so the anchored filter finds
    // nothing.
    EXPECT_EQ(Walk(iterator), (std::vector<std::string>{}));
    iterator.SetRemoveSignalIdentifier(true);

    // Turns the filter round: what does not match is selected, still within the period.
    iterator.SetMatchRegExpr(false);
    EXPECT_EQ(Walk(iterator), (std::vector<std::string>{"B 90+15", "Hypopnea", "C 200"}));
    iterator.SetMatchRegExpr(true);
    // The same inversion written in the filter itself, as an exclamation mark before the bracketed
    // expression.
    iterator.SetRegExprFilterStr("!((?i)apnea)"); // "Hypopnea" holds no "apnea"
    EXPECT_EQ(Walk(iterator), (std::vector<std::string>{"B 90+15", "Hypopnea", "C 200"}));
    iterator.SetRegExprFilterStr("(?i)^d");
    // "D 200.5" fits the filter but lies outside the period, so both conditions have to hold.
    EXPECT_EQ(Walk(iterator), (std::vector<std::string>{}));

    TEDFplusAnnotationListIterator copy;
    copy.Assign(iterator);
    EXPECT_EQ(copy.RegExprFilterStr(), "(?i)^d");
    EXPECT_EQ(copy.Tend(), 200);
    // Changing the period clears the selection.
    iterator.SetRegExprFilterStr("");
    ASSERT_TRUE(iterator.SelectFirst());
    iterator.SetTend(300);
    EXPECT_EQ(iterator.Selected(), nullptr);
    // A bound that is the same time on the 100 ns grid keeps the selection; one tick more is another bound.
    ASSERT_TRUE(iterator.SelectFirst());
    // 4e-8 s is 0.4 of a tick and rounds back to 300; the 1e-7 used next is a full tick.
    iterator.SetTend(300 + 4e-8L);
    EXPECT_NE(iterator.Selected(), nullptr);
    iterator.SetTend(300 + 1e-7L);
    EXPECT_EQ(iterator.Selected(), nullptr);
}

// More distinct texts than the walk keeps answers for, each met again and again: every step still answers
// as the filter does, and a filter or letter-case change is heard at once.
// The period's bounds follow the time grid, to the tick and either side of it, for bounds on and off the
// grid and annotations off it, both before every record is read and after (when the walk steps by
// position on the ticks each annotation keeps).
TEST(TALIteratorTest, BoundsFollowTheGridBeforeAndAfterEveryRecordIsRead) {
    TEDFplusAnnotationList list(1000);
    // On the grid, a runs from 10 to 20, b starts one tick after 20, c rounds to 30 and d lasts a
    // single tick from 40. At 5e11 s, "far" is 5e18 ticks, which a signed 64-bit integer can still
    // hold.
    const auto bytes = Record(Tal("+0", {""}) + Z + Tal("+10", {"a"}, "10") + Z + Tal("+20.0000001", {"b"}) +
                                  Z + Tal("+30.00000004", {"c"}) + Z + Tal("+40", {"d"}, "0.0000001") + Z +
                                  Tal("+500000000000", {"far"}) + Z,
                              200);
    list.ReadFromBuffer(0, bytes.data(), bytes.size(), 0);
    list.AddBlock(1, 1000); // a record not read yet: walks step the way that reads records
    ASSERT_EQ(list.Count(), 5);
    using V = std::vector<std::string>;
    // The bounds of 1e12 s would be 1e19 ticks, more than the 9.22e18 a signed 64-bit integer
    // holds, so they can't be compared as such ticks.
    const struct {
        long double Tstart, Tend;
        const char* Filter;
        V Expected;
    } cases[] = {
        {20, 1000, "", {"a", "b", "c", "d"}},           // a ends on the start
        {20.00000004L, 1000, "", {"a", "b", "c", "d"}}, // the same tick
        {20.00000006L, 1000, "", {"b", "c", "d"}},      // the next tick, b's
        {20.0000002L, 1000, "", {"c", "d"}},            // past b
        {0, 30, "", {"a", "b", "c"}},                   // c is on 30 on the grid
        {0, 29.99999996L, "", {"a", "b", "c"}},         // still the tick of 30
        {0, 29.9999999L, "", {"a", "b"}},               // the tick before
        {40.0000001L, 50, "", {"d"}},                   // d ends on the start
        {40.00000016L, 50, "", V{}},                    // the tick after d's end
        {0, 1e12L, "", {"a", "b", "c", "d", "far"}},    // an end off the grid
        {-1e12L, 1000, "", {"a", "b", "c", "d"}},       // a start off it
        {4.9e11L, 1e12L, "", {"far"}},                  // both off it
        {NAN, 1000, "", {"a", "b", "c", "d"}},          // nothing is before a NaN start
        {0, NAN, "", V{}},                              // and nothing at or before a NaN end
        {0, 1000, "^(a|d)$", {"a", "d"}},
        {15, 1e12L, "^(a|far)$", {"a", "far"}},
    };
    auto walkAll = [&](const char* AWhen) {
        for (const auto& c : cases) {
            // A new iterator for each case, so no selection or filter answer is carried over from
            // the one before.
            TEDFplusAnnotationListIterator iterator;
            iterator.SetEDFplusTAL(&list);
            iterator.SetTstart(c.Tstart);
            iterator.SetTend(c.Tend);
            iterator.SetRegExprFilterStr(c.Filter);
            EXPECT_EQ(Walk(iterator), c.Expected) << AWhen << " [" << static_cast<double>(c.Tstart) << ", "
                                                  << static_cast<double>(c.Tend) << "] " << c.Filter;
        }
    };
    // Makes sure the first pass really runs while a record is unread; otherwise both passes would
    // test the same path.
    ASSERT_FALSE(list.AllRecordsRead());
    walkAll("reading");
    list.MarkAllBlocksRead();
    ASSERT_TRUE(list.AllRecordsRead());
    walkAll("all read");
    // Times changed in place are compared where they now are.
    list.Item(0)->SetDuration(5); // a: [10, 15]
    list.Item(3)->SetOnset(60);   // d: [60, 60.0000001]
    TEDFplusAnnotationListIterator iterator;
    iterator.SetEDFplusTAL(&list);
    iterator.SetTstart(15);
    iterator.SetTend(60);
    // Both touch the period at one point: a now ends on 15 and d starts on 60. Moving each bound
    // one tick inwards, as done next, drops both.
    EXPECT_EQ(Walk(iterator), (V{"a", "b", "c", "d"}));
    iterator.SetTstart(15.0000001L);
    iterator.SetTend(59.9999999L);
    EXPECT_EQ(Walk(iterator), (V{"b", "c"}));
}

TEST(TALIteratorTest, RepeatedAndManyTexts) {
    TEDFplusAnnotationList list(1000);
    list.AddBlock(0, 0);
    std::vector<std::string> expected, all;
    for (int round = 0; round < 3; ++round)
        for (int t = 0; t < 12; ++t) {
            // Twelve texts in three rounds, at 0 to 11, 100 to 111 and 200 to 211, so each text
            // comes back after the eleven others.
            const std::string text = "t" + std::to_string(t);
            list.Add(0, round * 100 + t, text, 0);
            all.push_back(text);
            if (t == 1 || t == 3 || t == 11)
                expected.push_back(text);
        }
    TEDFplusAnnotationListIterator iterator;
    iterator.SetEDFplusTAL(&list);
    iterator.SetTend(1000);
    // Anchored at both ends; without the anchors, t10 would match through its "t1".
    iterator.SetRegExprFilterStr("^t(1|3|11)$");
    EXPECT_EQ(Walk(iterator), expected);
    // The second walk meets texts already judged and must give the same answer as the first.
    EXPECT_EQ(Walk(iterator), expected);
    iterator.SetMatchRegExpr(false);
    EXPECT_EQ(Walk(iterator).size(), all.size() - expected.size());
    iterator.SetMatchRegExpr(true);
    iterator.SetRegExprFilterStr("^T1$");
    EXPECT_EQ(Walk(iterator), (std::vector<std::string>{}));
    iterator.SetIgnoreLetterCase(true);
    EXPECT_EQ(Walk(iterator), (std::vector<std::string>{"t1", "t1", "t1"}));
    iterator.SetIgnoreLetterCase(false);
    EXPECT_EQ(Walk(iterator), (std::vector<std::string>{}));
    iterator.SetRegExprFilterStr("");
    EXPECT_EQ(Walk(iterator), all);
}

// The filter's answers are kept per text number: they follow a text that changes, a linked signal's label
// taken off or kept, another list numbered in another order, and texts past the numbered ones.
TEST(TALIteratorTest, AnswersFollowTheirTexts) {
    TEDFplusAnnotationList list(1000);
    list.AddBlock(0, 0);
    for (const char* text : {"t0", "t1", "t1@@EEG", "t2"})
        list.Add(0, list.Count(), text, 0);
    TEDFplusAnnotationListIterator iterator;
    iterator.SetEDFplusTAL(&list);
    iterator.SetTend(1000);
    iterator.SetRegExprFilterStr("^t1$");
    EXPECT_EQ(Walk(iterator), (std::vector<std::string>{"t1", "t1@@EEG"}));
    iterator.SetRemoveSignalIdentifier(false);
    EXPECT_EQ(Walk(iterator), (std::vector<std::string>{"t1"}));
    iterator.SetRemoveSignalIdentifier(true);
    const uint32_t t1 = list.Item(1)->TextNumber();
    // Item 0 takes over the text, and with it the number, that item 1 gives up on the next line.
    // An answer tied to the annotation instead of its text would now be wrong for both.
    list.Item(0)->SetAnnotation("t1");
    list.Item(1)->SetAnnotation("t3");
    EXPECT_EQ(Walk(iterator), (std::vector<std::string>{"t1", "t1@@EEG"}));
    EXPECT_EQ(list.Item(0)->TextNumber(), t1);

    TEDFplusAnnotationList other(1000);
    other.AddBlock(0, 0);
    for (const char* text : {"t1", "t0"}) // numbered 0 and 1 here, the other way round
        other.Add(0, other.Count(), text, 0);
    // In the first list number 1 was "t1"; here it is "t0". Answers kept from the first list would
    // select the wrong text.
    iterator.SetEDFplusTAL(&other);
    EXPECT_EQ(Walk(iterator), (std::vector<std::string>{"t1"}));

    TEDFplusAnnotationList many(1e9);
    many.AddBlock(0, 0);
    // The many additions are enclosed in BeginUpdate and EndUpdate; the list is looked at only
    // after the latter.
    many.BeginUpdate();
    // The loop includes the limit itself, so it adds one text more than there are numbers: the
    // last "u" text and the "t1" after it go without one.
    for (size_t i = 0; i <= TCustomEDFplusAnnotationList::kMaxTextNumbers; ++i)
        many.Add(0, static_cast<long double>(i), "u" + std::to_string(i), 0);
    many.Add(0, 1e6, "t1", 0);
    many.EndUpdate();
    EXPECT_EQ(many.Item(many.Count() - 3)->TextNumber(), TCustomEDFplusAnnotationList::kMaxTextNumbers - 1);
    EXPECT_EQ(many.Item(many.Count() - 2)->TextNumber(), TCustomEDFplusAnnotationList::kNoTextNumber);
    iterator.SetEDFplusTAL(&many);
    iterator.SetTend(2e6);
    // u65535 and u65536 are written out, so they lie on either side of the limit only while
    // kMaxTextNumbers is 65536; change them together with it.
    iterator.SetRegExprFilterStr("^(t1|u65536|u65535)$");
    EXPECT_EQ(Walk(iterator), (std::vector<std::string>{"u65535", "u65536", "t1"}));
}

TEST(TALIteratorTest, PreReadingThreadAndIteratorTogether) {
    std::vector<std::string> records;
    for (int r = 0; r < 200; ++r) {
        std::string record = Tal(Format("+%d", {r * 30}), {""}) + Z;
        record += Tal(Format("+%d", {r * 30 + 1}), {"a"}) + Z;
        record += Tal(Format("+%d", {r * 30 + 2}), {"b"}) + Z;
        records.push_back(record);
    }
    TLazyRecords lazy(records);
    TEDFplusAnnotationList& list = lazy.List();
    // Both threads ask for the same blocks at once. Nothing between here and join may leave the
    // test early, since destroying a thread that is still joinable ends the program.
    std::thread preReader([&] {
        for (int32_t block = 0; block < 200; ++block)
            list.GetBlock(block);
    });
    TEDFplusAnnotationListIterator iterator;
    iterator.SetEDFplusTAL(&list);
    iterator.SetTend(1e9L);
    const std::vector<std::string> walked = Walk(iterator);
    preReader.join();
    // Two annotations in each of 200 records. A record loaded by both threads would show in the
    // load count, and doubled annotations in the list's count.
    EXPECT_EQ(walked.size(), 400u);
    EXPECT_EQ(list.Count(), 400);
    EXPECT_EQ(lazy.Loads, 200);
}

TEST(TemporalEventsTest, OverlapAtTouchingBounds) {
    const ITemporalEvent e10_20 = std::make_shared<TemporalEvent>(10, 20);
    const ITemporalEvent e20_30 = std::make_shared<TemporalEvent>(20, 30);
    const ITemporalEvent e10_15 = std::make_shared<TemporalEvent>(10, 15);
    const TTemporalEventList list{e10_15, e10_20};
    // Bounds are inclusive: the two events share only the point 20, and that is enough.
    EXPECT_TRUE(EventsOverlap(*e10_20, *e20_30));
    EXPECT_FALSE(EventsOverlap(*e10_15, *e20_30));
    // 12 to 21 reaches past the end of the longer event at 20. One event has to contain the whole
    // interval; 10 to 15 covers only part of 12 to 18 and is not enough either.
    EXPECT_FALSE(EventsContainInterval(&list, 12, 18 + 3));
    EXPECT_TRUE(EventsContainInterval(&list, 12, 18));
    const TTemporalEventList onlyPartly{e10_15};
    EXPECT_FALSE(EventsContainInterval(&onlyPartly, 12, 18));
    // An interval of zero length on an event's end is still inside it.
    EXPECT_TRUE(EventsContainInterval(&list, 20, 20));
    EXPECT_FALSE(EventsContainInterval(nullptr, 0, 0));
    EXPECT_EQ(FindOverlappingEvent(*e20_30, list), e10_20);
    // Both events overlap 15 to 16, the first by touching at 15, and the first in the list is
    // returned.
    EXPECT_EQ(FindOverlappingEvent(list, 15, 16), e10_15);
    EXPECT_EQ(FindOverlappingEvent(list, 21, 25), nullptr);

    // Annotations are temporal events too.
    TEDFplusAnnotationList annotations(30);
    annotations.AddBlock(0, 0);
    annotations.Add(0, 20, 5, "x", 0);
    // The annotation runs from 20 to 25 and touches the event's end at 20, under the same
    // inclusive rule.
    EXPECT_TRUE(EventsOverlap(*annotations.Item(0), *e10_20));
}

} // namespace
} // namespace hypnova
