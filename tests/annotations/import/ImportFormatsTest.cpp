// The one format table: names the options take, detection by content, NSRR's concepts through the label
// maps and the span check like every format, and which files make a night.
#include "annotations/import/ImportFormats.h"

#include <gtest/gtest.h>

#include "annotations/import/AnnotationImport.h"
#include "annotations/import/NightFiles.h"
#include "common/DateTime.h"
#include "common/StrUtils.h"
#include "edf/EDFHeaderInfo.h"
#include "support/EDFFixtures.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::TTempDir;

TEST(ImportFormatsTest, NamesTheOptionsTake) {
    EXPECT_EQ(ImportFormatChoices(), "auto, edf, nsrr, profusion, bids, csv, plain or luna");
    for (const TImportFormatEntry& entry : ImportFormats()) {
        EXPECT_EQ(ImportFormatOf(entry.Name), entry.Format) << entry.Name;
        EXPECT_EQ(ImportFormatOf(UpperCase(entry.Name)), entry.Format) << entry.Name;
        EXPECT_STREQ(ImportFormatName(entry.Format), entry.Name);
        // Every format but EDF+ (read as it is) has its reader.
        EXPECT_EQ(entry.Read == nullptr, entry.Format == TImportFormat::EDFplus) << entry.Name;
    }
    EXPECT_EQ(ImportFormatOf("Auto"), TImportFormat::Auto);
    EXPECT_EQ(ImportFormatOf("excel"), std::nullopt);
    EXPECT_EQ(ImportFormatOf(""), std::nullopt);
    // The built-in dates agree: EDF's unknown start date is 1 January 1985.
    EXPECT_EQ(kEDFUnknownStartDate, EncodeDate(1985, 1, 1));
}

TEST(ImportFormatsTest, DetectionByContent) {
    const std::string edfHeader = "0       " + std::string(248, ' ');
    const struct {
        std::string Bytes;
        TImportFormat Format;
    } cases[] = {
        {edfHeader, TImportFormat::EDFplus},
        {edfHeader.substr(0, 255), TImportFormat::Auto}, // shorter than a header
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- c --><PSGAnnotation><ScoredEvents/></PSGAnnotation>",
         TImportFormat::NSRR},
        {"<CMPStudyConfig><EpochLength>30</EpochLength></CMPStudyConfig>", TImportFormat::Profusion},
        // A results document is no scoring of ours to import.
        {"<?xml version=\"1.0\"?><answers><category Name=\"Report\"/></answers>", TImportFormat::Auto},
        {"onset\tduration\tstage\n0\t30\t2\n", TImportFormat::BIDS},
        {"Start,End,Event,Duration,\n[],[],[],[s],\n25/07/2018 23:45:40,25/07/2018 23:46:10,Dos,30,\n",
         TImportFormat::ScoringCSV},
        {"0;30;W\n30;30;N1\n", TImportFormat::PlainCSV},
        {"class\tinstance\tchannel\tstart\tstop\tmeta\n", TImportFormat::Luna},
        {"W\nN1\nN2\n", TImportFormat::Luna},
        {"hello\nworld\n", TImportFormat::Auto},
        {std::string("\x00\x01\x02\xFF", 4), TImportFormat::Auto},
        {"", TImportFormat::Auto},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetectImportFormat(c.Bytes), c.Format) << c.Bytes;
    // Beyond the first 64 KiB nothing is looked at; a line the window cuts is left out.
    std::string luna;
    while (luna.size() <= 64 * 1024)
        luna += "N2\t.\t.\te:1\t.\t.\n";
    EXPECT_EQ(DetectImportFormat(luna + "N2\t.\t.\te:1"), TImportFormat::Luna);
    EXPECT_EQ(DetectImportFormat(luna.substr(0, 64 * 1024 + 5)), TImportFormat::Luna);
}

// A table over 64 KiB is told whatever character the window's end cuts: each byte of a two-, three- and
// four-byte UTF-8 character, and a UTF-16 surrogate pair, at its last bytes.
TEST(ImportFormatsTest, DetectionWhereTheWindowCutsACharacter) {
    constexpr size_t kWindow = 64 * 1024;
    for (const std::string character : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"})
        for (size_t inside = 1; inside < character.size(); ++inside) {
            std::string table;
            while (table.size() < kWindow - 40)
                table += "0,30,N2\n";
            table += "30,30,Sleep ";
            table += std::string(kWindow - inside - table.size(), 'x') + character + "\n30,30,N2\n";
            ASSERT_EQ(table.substr(kWindow - inside, character.size()), character);
            EXPECT_EQ(DetectImportFormat(table), TImportFormat::PlainCSV)
                << character.size() << " " << inside;
        }
    // UTF-16: the pair's high half the window's last unit.
    std::string utf16 = "\xFF\xFE";
    auto add = [&](std::string_view AAscii) {
        for (const char c : AAscii)
            utf16 += c, utf16 += '\0';
    };
    while (utf16.size() < kWindow - 40)
        add("0,30,N2\n");
    add("30,30,Sleep ");
    while (utf16.size() < kWindow - 2)
        add("x");
    utf16 += "\x3D\xD8\x00\xDE";
    add("\n30,30,N2\n");
    EXPECT_EQ(DetectImportFormat(utf16), TImportFormat::PlainCSV);
}

std::string NSRREvent(const std::string& AConcept, const std::string& AStart, const std::string& ADuration) {
    return "<ScoredEvent><EventConcept>" + AConcept + "</EventConcept><Start>" + AStart +
           "</Start><Duration>" + ADuration + "</Duration></ScoredEvent>";
}

// NSRR goes through the same label maps as every format: the user's map over its concepts, unknown ones
// kept and named, and the recording's span checked.
TEST(ImportFormatsTest, NSRRLikeEveryFormat) {
    TTempDir dir;
    const std::string file = dir.File("night-nsrr.xml");
    test::WriteTextFile(
        file, "<PSGAnnotation><ScoredEvents>" + NSRREvent("Recording Start Time", "0", "120") +
                  NSRREvent("Unsure|Unsure", "10", "12") + NSRREvent("Hypopnea|Hypopnea", "30", "10") +
                  NSRREvent("Foo|Bar", "50", "1") + "</ScoredEvents></PSGAnnotation>");
    TImportOptions options;
    options.UserMap = {{"Unsure", "Hypopnea"}, {"hypopnea|hypopnea", "Obstructive hypopnea"}};
    TNightSignals signals;
    signals.Start = EncodeDate(2026, 3, 2) + EncodeTime(22, 0, 0, 0);
    signals.Span = 60;
    const TImportedRecording night = ImportAnnotations(file, &signals, options);
    EXPECT_EQ(night.Format, TImportFormat::NSRR);
    ASSERT_EQ(night.Placed.size(), 3u);
    EXPECT_EQ(night.Placed[0].Text, "Hypopnea");             // the user's entry by the concept's name
    EXPECT_EQ(night.Placed[1].Text, "Obstructive hypopnea"); // and by the whole concept
    EXPECT_EQ(night.Placed[2].Text, "Foo|Bar");              // kept under its own text
    EXPECT_EQ(night.UnknownText, "1 labels no map knows were kept as they are: \"Foo|Bar\" (1)");
    EXPECT_DOUBLE_EQ(night.Header.Start, signals.Start);

    // An event past the signals' end is refused, naming the event, exactly at the end it is not.
    for (const auto& [start, refused] : {std::pair{"60", false}, {"60.001", true}}) {
        test::WriteTextFile(file, "<PSGAnnotation><ScoredEvents>" + NSRREvent("Hypopnea", start, "10") +
                                      "</ScoredEvents></PSGAnnotation>");
        if (!refused) {
            EXPECT_EQ(ImportAnnotations(file, &signals, {}).Placed.size(), 1u);
            continue;
        }
        try {
            ImportAnnotations(file, &signals, {});
            ADD_FAILURE() << start;
        } catch (const EAnnotationImport& e) {
            EXPECT_EQ(e.Message(),
                      "[" + file +
                          "] line 1: \"Hypopnea\" starts 60.001 s after the recording's start, past "
                          "its end (60 s)");
        }
    }
}

// Which files make a night, as both programs decide it.
TEST(NightFilesTest, OneRuleForBothPrograms) {
    TTempDir dir;
    test::TFixtureRecording edf;
    edf.Records = 2;
    test::WriteEDFFile(dir.File("night.edf"), edf);
    test::WriteEDFFile(dir.File("alone.edf"), edf);
    test::WriteEDFFile(dir.File("loner.rec"), edf); // an EDF under another name
    test::WriteTextFile(dir.File("night.xml"), "<?xml version=\"1.0\"?><answers/>"); // a results document
    test::WriteTextFile(dir.File("night.csv"), "0,30,W\n30,30,N1\n");
    test::WriteTextFile(dir.File("other-nsrr.xml"), "<PSGAnnotation/>");
    test::WriteTextFile(dir.File("other.edf"), "");
    test::WriteTextFile(dir.File("loose.tsv"), "onset\tduration\tstage\n0\t30\t2\n");
    const std::string night = dir.File("night.edf"), csv = dir.File("night.csv");
    const struct {
        std::string Recording, Annotations;
        TImportFormat Format;
        TNightFiles Expected;
    } cases[] = {
        // The EDF takes the first annotation file beside it; the results document is passed over.
        {night, "", TImportFormat::Auto, {csv, night, true}},
        {night, "", TImportFormat::PlainCSV, {csv, night, true}},
        // Forced EDF+, or an EDF with nothing beside it: the EDF itself.
        {night, "", TImportFormat::EDFplus, {night, "", false}},
        {dir.File("alone.edf"), "", TImportFormat::Auto, {dir.File("alone.edf"), "", false}},
        {dir.File("loner.rec"), "", TImportFormat::Auto, {dir.File("loner.rec"), "", false}},
        // With NSRR forced, the EDF's NSRR file is expected.
        {night, "", TImportFormat::NSRR, {dir.File("night-nsrr.xml"), night, true}},
        // An annotation file named with the recording.
        {night, dir.File("loose.tsv"), TImportFormat::Auto, {dir.File("loose.tsv"), night, true}},
        // An annotation file alone, or with its EDF beside it.
        {dir.File("loose.tsv"), "", TImportFormat::Auto, {dir.File("loose.tsv"), "", true}},
        {csv, "", TImportFormat::Auto, {csv, night, true}},
        {dir.File("other-nsrr.xml"),
         "",
         TImportFormat::Auto,
         {dir.File("other-nsrr.xml"), dir.File("other.edf"), true}},
    };
    // An EDF the rule expects but does not find is named as missing.
    try {
        OpenNightSignals(dir.File("night-nsrr.edf"), dir.File("night-nsrr.xml"));
        ADD_FAILURE();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "The signals [" + dir.File("night-nsrr.edf") + "] of [" +
                                   dir.File("night-nsrr.xml") + "] do not exist");
    }
    for (const auto& c : cases) {
        const TNightFiles files = ResolveNight(c.Recording, c.Annotations, c.Format);
        EXPECT_EQ(files.Annotations, c.Expected.Annotations) << c.Recording;
        EXPECT_EQ(files.Signals, c.Expected.Signals) << c.Recording;
        EXPECT_EQ(files.Foreign, c.Expected.Foreign) << c.Recording;
    }
}

} // namespace
} // namespace hypnova
