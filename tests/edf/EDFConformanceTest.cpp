/*
 * Two groups of checks on the EDF reader: recordings that depart from the format in tolerable ways
 * must open with an exact list of warnings, and broken ones must be refused with an exact reason.
 * The small cases follow one path: a fixture is written, a patch function overwrites chosen header
 * or record bytes, the file is opened read-only, and warnings or refusal are compared with literal
 * texts. The file's bytes are read before opening and again after closing, to show that reading
 * changed nothing. Patch offsets depend on the constants that describe the small fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "applog/ApplicationLog.h"
#include "common/Paths.h"
#include "common/StrUtils.h"
#include "edf/EDF.h"
#include "edf/EDFTools.h"
#include "support/EDFFixtures.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::ReadTextFile;
using test::TFixtureRecording;
using test::TTempDir;
using test::WriteTextFile;

using TPatch = std::function<void(const std::string& AFileName)>;

// Three records of 1 s: EEG (10 samples), SaO2 (1 sample), the annotations (30 samples) last. The header
// holds 4 x 256 bytes, a record 82.
TFixtureRecording Small() {
    TFixtureRecording fixture;
    fixture.RecordDuration = 1;
    fixture.Records = 3;
    fixture.Signals = {{"EEG C3-A2", 10, -500, 500, "uV", ""}, {"SaO2", 1, 0, 100, "%", ""}};
    fixture.AnnotationSamples = 30;
    // The annotation at 0.5 s falls in record 0. It is the single real one in the file, so a TAL
    // count of 1 in the tests below means that none of the empty time-keeping texts was taken for
    // an annotation.
    fixture.Annotations = {{0.5L, 0, "Lights off"}};
    return fixture;
}
// The fixed header part and each signal take 256 bytes, so three signals give 256 * (1 + 3) =
// 1024. A record has 10 + 1 + 30 = 41 samples of two bytes, which is 82. Change these together
// with Small(): the helpers below compute their offsets from them, and a stale value would make a
// patch land in a neighbouring field.
constexpr size_t kSignals = 3, kHeaderBytes = 1024, kRecordBytes = 82;

// As many bytes are taken out as are put in, so the file keeps its length and what follows keeps
// its offset, as long as the patch ends within the file. An offset past the end, such as npos from
// a failed find, makes replace throw std::out_of_range instead of leaving the file unpatched
// unnoticed.
void Patch(const std::string& AFileName, size_t AOffset, const std::string& ABytes) {
    std::string bytes = ReadTextFile(AFileName);
    bytes.replace(AOffset, ABytes.size(), ABytes);
    WriteTextFile(AFileName, bytes);
}

// A field of the fixed part, or of signal ASignal (from 0), padded with spaces to its width.
TPatch FileField(size_t AField, std::string AText) {
    // The offset is the sum of the widths of the fields before AField, and the padding wipes what
    // is left of the old value. AText must fit its field: a longer one makes the unsigned
    // subtraction wrap, and the string constructor throws.
    return [=](const std::string& AFileName) {
        size_t offset = 0;
        for (size_t i = 0; i < AField; ++i)
            offset += kFileInfoWidths[i];
        Patch(AFileName, offset, AText + std::string(kFileInfoWidths[AField] - AText.size(), ' '));
    };
}
TPatch SignalField(size_t ASignal, size_t AField, std::string AText) {
    return [=](const std::string& AFileName) {
        // The header stores a field for all signals in a row before the next field begins, so the
        // field's start within one signal is multiplied by the number of signals. The label of
        // signal 1, 16 bytes wide and first in order, is at 256 + 3 * 0 + 1 * 16 = 272. With
        // kSignals in the formula, this suits files that have the annotation signal, not the plain
        // ones with two signals.
        Patch(AFileName, 256 + kSignals * kSignalInfoStarts[AField] + ASignal * kSignalInfoWidths[AField],
              AText + std::string(kSignalInfoWidths[AField] - AText.size(), ' '));
    };
}
// A runs first, so where both write the same bytes B's stay. Calls can be nested to put more than
// two changes into one file.
TPatch Both(TPatch A, TPatch B) {
    return [=](const std::string& AFileName) {
        A(AFileName);
        B(AFileName);
    };
}

// The device's "+0" 20 20 20: an empty text after the time-keeping one, in each record given (from 0).
TPatch ExtraTimeKeepingText(std::vector<size_t> ARecords) {
    return [=](const std::string& AFileName) {
        std::string bytes = ReadTextFile(AFileName);
        for (const size_t record : ARecords) {
            const size_t start = kHeaderBytes + record * kRecordBytes;
            // The records last 1 s and follow each other from 0, so the onset text in record n is
            // simply "+n". With another record duration this search text would no longer match.
            const std::string timeKeeping = "+" + std::to_string(record) + "\x14\x14";
            // The search begins at the record's own start, so it does not stop at an earlier
            // record. The added separator turns "+1" 20 20 into "+1" 20 20 20 and pushes the rest
            // of the file one byte back.
            bytes.insert(bytes.find(timeKeeping, start) + timeKeeping.size(), 1, '\x14');
            // After the insertion the record's former last byte, at start + 81, is at start + 82.
            // Taking it out restores the length of 82 bytes, so later records are where they were
            // and the next turn of the loop can compute its start in the same way.
            bytes.erase(start + kRecordBytes, 1); // a zero of the annotations' padding
        }
        WriteTextFile(AFileName, bytes);
    };
}

// Everything is set before SetActive, which does the opening. AStrict has a meaning for TEDFFile
// alone; for another type it is ignored, and the annotations are asked for at opening instead, so
// that a test can look at TAL() straight away.
template <class TFile> std::unique_ptr<TFile> Open(const std::string& AFileName, bool AStrict = true) {
    auto file = std::make_unique<TFile>();
    file->SetFileName(AFileName);
    file->SetOpenReadOnly(true);
    if constexpr (std::is_same_v<TFile, TEDFFile>)
        file->SetStrictChecking(AStrict);
    else
        file->SetPrereadTALS(prOnOpenFile);
    file->SetActive(true);
    return file;
}

// Gives the whole current log file, or an empty text while there is none yet. A test that wants
// just its own entries takes the length first and later looks at what comes after it.
std::string LogText() {
    const TCodeSiteDestination& destination = ApplicationLog().Engine().Destination();
    const std::string file = JoinPath(destination.LogFilePath, destination.LogFileName);
    return std::filesystem::exists(file) ? ReadTextFile(file) : std::string();
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t Occurrences(const std::string& AText, const std::string& APart) {
    size_t count = 0;
    for (size_t at = AText.find(APart); at != std::string::npos; at = AText.find(APart, at + 1))
        ++count;
    return count;
}

// The real device recording: 90 signals, UTF-8 in labels and units, a patient field of three subfields,
// time-keeping annotations with an empty text more, physical minima with a trailing point, records of
// 147 320 bytes. It reads, the warning names each of these once, and the saturation is there.
TEST(EDFToleranceTest, TheDeviceRecordingReads) {
    const std::string name = test::PublicDataFile("nox-a1/subject1.edf");
    const std::string before = ReadTextFile(name);
    // The log may already hold this same warning from an earlier run, so the count at the end of
    // the test starts from the present length.
    const size_t logged = LogText().size();
    TEDFFilesList files;
    ASSERT_EQ(files.Add(name, true, true, false), 0) << files.Error().Message();
    auto* file = dynamic_cast<TEDFplusFile*>(files.Files(0));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Refusal(), "");
    EXPECT_EQ(file->SignalCount(), 90);
    EXPECT_EQ(file->FileInfo().Nrdatarecords(), 12);
    EXPECT_EQ(file->FileInfo().SampleRecduration(), 10);
    EXPECT_EQ(file->TAL().Count(), 0); // no scoring: the empty texts are no annotations

    int32_t saturation = -1;
    for (const char* label : {"Saturation", "SpO2 B-B"}) {
        int32_t found = -1;
        for (int32_t k = 0; k < file->SignalCount(); ++k)
            if (file->GetSignalInfo(k).SignalLabel() == label)
                found = k;
        ASSERT_GE(found, 0) << label;
        // With records of 10 s, the 3 Hz expected below mean exactly 30 samples in a record.
        const TCustomEDFSignalInfo& signal = file->GetSignalInfo(found);
        EXPECT_EQ(signal.NrSamples() / file->FileInfo().SampleRecduration(), 3) << label; // Hz
        EXPECT_EQ(signal.PhysiDim(), "%") << label;
        // Both labels must exist, but the samples are checked for the first one in the list,
        // "Saturation".
        if (saturation < 0)
            saturation = found;
    }
    // The literal is split because a hex escape takes in every hex digit that follows, and the
    // "da" of "dance" are hex digits. Indexes count from 0 while the warnings count from 1, so
    // this is signal 3 in the expected texts and index 72 is signal 73.
    EXPECT_EQ(file->GetSignalInfo(2).SignalLabel(), "1 Imp\xC3\xA9"
                                                    "dance");
    EXPECT_TRUE(IsValidUtf8(file->GetSignalInfo(2).SignalLabel()));
    EXPECT_EQ(file->GetSignalInfo(72).PhysiDim(), "\xC2\xB0");
    EXPECT_EQ(file->FileInfo().PatientId(), "M"); // then sex, birth date and name unknown

    const TCustomEDFSignalInfo& spo2 = file->GetSignalInfo(saturation);
    for (int32_t record = 0; record < 3; ++record) {
        // The read replaces the contents of DataBuffer(), which holds the record's samples of all
        // signals one after the other. BufferOffset() says where a signal begins, and the stored
        // integers mean a percentage only after DigiToPhysi. Three records of 30 samples make 90
        // values checked.
        file->ReadDataBlock(record);
        for (int32_t k = 0; k < spo2.NrSamples(); ++k) {
            const double value =
                spo2.DigiToPhysi(file->DataBuffer()[static_cast<size_t>(spo2.BufferOffset() + k)]);
            EXPECT_TRUE(value >= 50 && value <= 100) << record << "/" << k << ": " << value;
        }
    }

    // The vectors are compared whole, so the order of the warnings counts as much as their
    // wording. Signals or records that share a departure are gathered in one entry, and
    // neighbouring record numbers are joined, as in 1-12.
    const std::vector<std::string> expected = {
        "non-ASCII bytes in the label of signals 3, 9, 18, 22, 26, 30, 34, 36, 38, 42, 60, 63, 66, 70 "
        "(UTF-8)",
        "non-ASCII bytes in the physical dimension of signals 73, 75, 79 (UTF-8)",
        "a trailing point in the physical minimum of signals 3, 5, 7, 9, 18, 20, 22, 24, 26, 28, 30, 32, 34, "
        "36, "
        "38, 40, 42, 44, 53, 55, 58, 60, 63, 66, 68, 70, 72",
        "patient field has 3 of 4 subfields",
        "data records of 147320 bytes, above the recommended 61440",
        "extra empty texts in the time-keeping annotations of 12 data records: 1-12",
    };
    EXPECT_EQ(file->Warnings(), expected);
    const std::string warning = file->WarningText();
    // Searching backwards from position 0 can match at position 0 alone, which makes this a test
    // for how the text begins.
    EXPECT_EQ(
        warning.rfind("subject1.edf: read with tolerance: non-ASCII bytes in the label of signals 3, ", 0),
        0u);
    // Written to the log once, however often the file is opened again.
    file->SetActive(false);
    file->SetActive(true);
    EXPECT_TRUE(TEDF::IsValidEDFPlusFile(name));
    // By now the file has been opened by the list, opened again after closing, and checked by
    // name, and the log must still have gained the warning just once.
    EXPECT_EQ(Occurrences(LogText().substr(logged), warning), 1u);
    // The bytes are compared after the list has been emptied, so that a write at that late point
    // would show too. The file pointer taken from the list is not used after this.
    files.Clear();
    EXPECT_EQ(ReadTextFile(name), before);
}

// Files that keep to the format read without a warning.
TEST(EDFToleranceTest, PublicFilesReadWithoutWarning) {
    for (const char* name : {"edfio_SC4001EC-Hypnogram.edf", "snore_resmed_20240621_013454_EVE.edf",
                             "snore_resmed_20250808_010203_EVE.edf", "resmed/20230822_224916_EVE.edf"}) {
        auto file = Open<TEDFplusFile>(test::PublicDataFile(name));
        EXPECT_TRUE(file->ValidFormat()) << name;
        EXPECT_EQ(file->Warnings(), std::vector<std::string>()) << name;
    }
    auto plain = Open<TEDFFile>(test::PublicDataFile("edfio_short_psg.edf"));
    EXPECT_TRUE(plain->ValidFormat());
    EXPECT_EQ(plain->WarningText(), "");
}

// Each departure a device writes, alone in a small file: the file reads, in every mode, with its warning;
// the limits of each are tried on both sides.
TEST(EDFToleranceTest, EachDepartureReadsWithItsWarning) {
    TTempDir dir;
    const struct {
        const char* Name;
        TPatch Make;
        std::vector<std::string> Warnings;
    } cases[] = {
        {"keeps to the format", [](auto&) {}, {}},
        {"UTF-8 label",
         SignalField(1, siSignalLabel, "SaO2 \xC3\xA9"),
         {"non-ASCII bytes in the label of signal 2 (UTF-8)"}},
        {"Latin-1 label",
         SignalField(1, siSignalLabel, "SaO2 \xE9"),
         {"non-ASCII bytes in the label of signal 2 (Latin-1)"}},
        {"text fields",
         Both(Both(FileField(fiPatient, "P-1 X X M\xC3\xBCller"), SignalField(0, siPhysiDim, "\xB5V")),
              Both(SignalField(1, siPhysiDim, "\xB0"), SignalField(0, siPrefilter, "HP:0,3Hz \xE2\x80\x94"))),
         {"non-ASCII bytes in the patient field (UTF-8)",
          "non-ASCII bytes in the prefiltering of signal 1 (UTF-8)",
          "non-ASCII bytes in the physical dimension of signals 1, 2 (Latin-1)"}},
        {"patient of 3 subfields", FileField(fiPatient, "M X X"), {"patient field has 3 of 4 subfields"}},
        {"patient of 4 subfields", FileField(fiPatient, "M X X X"), {}},
        {"patient of 5 subfields", FileField(fiPatient, "M X X X more"), {}},
        {"recording of 4 subfields",
         FileField(fiRecording, "Startdate 06-FEB-2018 X X"),
         {"recording field has 4 of 5 subfields"}},
        {"recording of 5 subfields", FileField(fiRecording, "Startdate 06-FEB-2018 X X A1"), {}},
        {"recording without subfields",
         FileField(fiRecording, "Lab night"),
         {"recording field does not begin with \"Startdate\""}},
        {"numbers with a trailing point",
         Both(Both(SignalField(0, siPhysiMin, "-500."), SignalField(1, siPhysiMin, "0.")),
              Both(SignalField(0, siDigiMax, "32767."), FileField(fiSampleRecduration, "1."))),
         {"a trailing point in the duration of a data record",
          "a trailing point in the physical minimum of signals 1, 2",
          "a trailing point in the digital maximum of signal 1"}},
        {"a point inside", SignalField(0, siPhysiMin, "-500.0"), {}},
        {"equal physical limits",
         SignalField(1, siPhysiMax, "0"),
         {"physical minimum equals physical maximum in signal 2 (read uncalibrated)"}},
        {"time-keeping texts in every record",
         ExtraTimeKeepingText({0, 1, 2}),
         {"extra empty texts in the time-keeping annotations of 3 data records: 1-3"}},
        {"time-keeping texts in one record",
         ExtraTimeKeepingText({1}),
         {"extra empty texts in the time-keeping annotation of data record 2"}},
    };
    // The case name also names the file, so the cases do not share one. SignalField counts signals
    // from 0 and the warnings from 1, so a patch of signal 1 is expected as "signal 2". Cases with
    // an empty list are the other side of a limit: three patient subfields give a warning, four or
    // five do not.
    for (const auto& c : cases) {
        const std::string name = dir.File(std::string(c.Name) + ".edf");
        test::WriteEDFPlusFile(name, Small());
        c.Make(name);
        const std::string before = ReadTextFile(name);
        auto file = Open<TEDFplusFile>(name);
        EXPECT_EQ(file->Refusal(), "") << c.Name;
        EXPECT_EQ(file->Warnings(), c.Warnings) << c.Name;
        EXPECT_EQ(file->TAL().Count(), 1) << c.Name; // "Lights off", and nothing of the empty texts
        // The file is closed before its bytes are read again, so a write made while closing would
        // be noticed as well.
        file.reset();
        EXPECT_EQ(ReadTextFile(name), before) << c.Name;
    }
    // The text is read as what it is, in plain EDF too, strict or not.
    const std::string plain = dir.File("plain.edf");
    test::WriteEDFFile(plain, Small());
    // A plain file has no annotation signal, so SignalField's offsets would be wrong here. Labels
    // come first and are 16 bytes wide, which puts the second one at 256 + 16 = 272. The ten bytes
    // written leave the spaces behind them as padding.
    Patch(plain, 256 + 16 * 1,
          "Imp\xC3\xA9"
          "dance");
    for (const bool strict : {true, false}) {
        auto file = Open<TEDFFile>(plain, strict);
        EXPECT_EQ(file->GetSignalInfo(1).SignalLabel(), "Imp\xC3\xA9"
                                                        "dance")
            << strict;
        EXPECT_EQ(file->Warnings(),
                  std::vector<std::string>{"non-ASCII bytes in the label of signal 2 (UTF-8)"})
            << strict;
    }
    // In Latin-1 the word is one byte shorter, nine instead of ten. The space at the end covers
    // the last "e" of the text written before, which would otherwise remain and give "Impédancee".
    // The byte E9 must come out as the two UTF-8 bytes C3 A9.
    Patch(plain, 256 + 16 * 1,
          "Imp\xE9"
          "dance ");
    EXPECT_EQ(Open<TEDFFile>(plain)->GetSignalInfo(1).SignalLabel(), "Imp\xC3\xA9"
                                                                     "dance");
}

// Records up to the recommended 61 440 bytes read without a word, larger ones with a warning, and those
// above 10 MiB, which a header may merely claim, are refused.
TEST(EDFToleranceTest, RecordSizes) {
    TTempDir dir;
    const struct {
        int64_t RecordBytes;
        const char* Warning;
        const char* Refusal;
    } cases[] = {
        {61440, "", ""},
        {61442, "data records of 61442 bytes, above the recommended 61440", ""},
        {10485760, "data records of 10485760 bytes, above the recommended 61440", ""},
        {10485762, "", "data records of 10485762 bytes exceed the limit of 10485760 bytes"},
    };
    for (const auto& c : cases) {
        TFixtureRecording fixture;
        fixture.Records = 1;
        fixture.AnnotationSamples = 30;
        // The EEG takes what the 30 annotation samples leave: for 61440 bytes that is 61440 / 2 -
        // 30 = 30690 samples. Samples have two bytes, so 61442 is the nearest size above the limit
        // that a record can have, and 10485762 the nearest above 10 MiB.
        fixture.Signals = {{"EEG", static_cast<int32_t>(c.RecordBytes / 2 - 30), -500, 500, "uV", ""}};
        fixture.Sample = [](int32_t, int32_t, int32_t) { return int16_t{0}; };
        const std::string name = dir.File("records.edf");
        test::WriteEDFPlusFile(name, fixture);
        auto file = Open<TEDFplusFile>(name);
        // An empty Warning stands for an empty list, not for a list with an empty text in it. The
        // refused size expects no warning either: the refusal takes its place.
        EXPECT_EQ(file->Warnings(),
                  *c.Warning ? std::vector<std::string>{c.Warning} : std::vector<std::string>{})
            << c.RecordBytes;
        EXPECT_EQ(file->Refusal(), c.Refusal) << c.RecordBytes;
        EXPECT_EQ(file->ValidFormat(), std::string(c.Refusal).empty()) << c.RecordBytes;
        file.reset();
        std::filesystem::remove(name);
    }
}

// Every refusal names the field, the signal where there is one, and the rule; the rules are tried on both
// sides of their limits.
TEST(EDFRefusalTest, EachRefusalSaysWhy) {
    TTempDir dir;
    // 1024 + 3 * 82 = 1270 bytes. Of the record counts tried below, 2 would need 1188 bytes and 4
    // would need 1352, so just 3 fits.
    const std::string fileSize = std::to_string(kHeaderBytes + 3 * kRecordBytes);
    const struct {
        const char* Name;
        TPatch Make;
        std::string Refusal; // empty: the file reads
    } cases[] = {
        {"digital minimum below maximum",
         Both(SignalField(0, siDigiMin, "99"), SignalField(0, siDigiMax, "100")), ""},
        {"digital minimum equals maximum",
         Both(SignalField(0, siDigiMin, "100"), SignalField(0, siDigiMax, "100")),
         "signal 1: digital minimum 100 is not below digital maximum 100"},
        {"digital minimum above maximum",
         Both(SignalField(0, siDigiMin, "101"), SignalField(0, siDigiMax, "100")),
         "signal 1: digital minimum 101 is not below digital maximum 100"},
        {"digital maximum 32767", SignalField(1, siDigiMax, "32767"), ""},
        {"digital maximum 32768", SignalField(1, siDigiMax, "32768"),
         "signal 2 digital maximum: \"32768\" is not a whole number from -32768 to 32767"},
        {"digital minimum -32769", SignalField(1, siDigiMin, "-32769"),
         "signal 2 digital minimum: \"-32769\" is not a whole number from -32768 to 32767"},
        {"physical minimum 12a", SignalField(0, siPhysiMin, "12a"),
         "signal 1 physical minimum: \"12a\" is not a number"},
        {"physical maximum too large", SignalField(0, siPhysiMax, "9e999"),
         "signal 1 physical maximum: \"9e999\" is too large"},
        {"annotation signal with equal physical limits", SignalField(2, siPhysiMax, "0"),
         "signal 3 (EDF Annotations): physical minimum equals physical maximum"},
        {"annotation signal with a small range", SignalField(2, siDigiMin, "-32767"),
         "signal 3 (EDF Annotations): digital range -32767..32767 is not -32768..32767"},
        {"annotation signal with a unit", SignalField(2, siPhysiDim, "uV"),
         "signal 3 (EDF Annotations): physical dimension, transducer type, prefiltering and reserved field "
         "must "
         "be blank"},
        {"label with a control character", SignalField(0, siSignalLabel, "EEG\a"),
         "signal 1 label: holds a control character (byte 7)"},
        {"label after a space", SignalField(1, siSignalLabel, " SaO2"),
         "signal 2 label: begins with a space"},
        {"no samples", SignalField(1, siNrSamples, "0"), "signal 2 number of samples: 0 is not above 0"},
        {"2 records", FileField(fiNrdatarecords, "2"),
         "number of data records: 2 records of 82 bytes after a header of 1024 bytes do not fit the file "
         "size "
         "of " +
             fileSize + " bytes"},
        {"3 records", FileField(fiNrdatarecords, "3"), ""},
        {"4 records", FileField(fiNrdatarecords, "4"),
         "number of data records: 4 records of 82 bytes after a header of 1024 bytes do not fit the file "
         "size "
         "of " +
             fileSize + " bytes"},
        {"records 12a", FileField(fiNrdatarecords, "12a"),
         "number of data records: \"12a\" is not a whole number"},
        {"header bytes", FileField(fiHeaderbytes, "1280"),
         "number of header bytes: 1280 does not match 3 signals, which take 1024"},
        {"version 1", FileField(fiVersion, "1"), "version: \"1\" is not \"0\""},
        {"start time", FileField(fiStartTime, "22:15:00"),
         "start time: \"22:15:00\" is not a time written hh.mm.ss"},
        {"more signals than the header holds", FileField(fiNrSignals, "9999"),
         "number of header bytes: 1024 does not match 9999 signals, which take 2560000; number of signals: "
         "9999 "
         "signals take a header of 2560000 bytes, the file has " +
             fileSize},
        {"no EDF+ marker", FileField(fiReserved, ""),
         "reserved field: \"\" does not begin with \"EDF+C\" or \"EDF+D\""},
        {"no time-keeping annotation in the first record",
         [](auto& f) { Patch(f, ReadTextFile(f).find("+0\x14\x14"), "\x14\x14\x14\x14"); },
         "data record 1: no time-keeping annotation (an onset is no signed number)"},
        {"a text in the last record's time-keeping annotation",
         [](auto& f) { Patch(f, ReadTextFile(f).find("+2\x14\x14"), "+2\x14X\x14"); },
         "data record 3: no time-keeping annotation (its first annotation list is no time-keeping "
         "annotation)"},
        {"records of no duration", FileField(fiSampleRecduration, "0"),
         "duration of a data record: 0 needs at most 1 sample per record in every signal but the "
         "annotations"},
        {"text", [](auto& f) { WriteTextFile(f, "not an EDF file at all"); },
         "the file has 22 bytes, too few for a header of 256"},
    };
    // Each case starts from a fresh fixture, so the one patch is the sole reason for a refusal. A
    // patch can still break two rules: 9999 signals would need a header of 256 * 10000 = 2560000
    // bytes, which contradicts both the header size field and the file's length.
    for (const auto& c : cases) {
        const std::string name = dir.File(std::string(c.Name) + ".edf");
        test::WriteEDFPlusFile(name, Small());
        c.Make(name);
        const std::string before = ReadTextFile(name);
        auto file = Open<TEDFplusFile>(name);
        EXPECT_EQ(file->Refusal(), c.Refusal) << c.Name;
        EXPECT_EQ(file->ValidFormat(), c.Refusal.empty()) << c.Name;
        // The check by file name must give the same text as the opened file, or an empty one where
        // the file reads.
        EXPECT_EQ(TEDF::EDFPlusRefusal(name), c.Refusal) << c.Name;
        if (!c.Refusal.empty()) {
            // Reasons are joined with "; ", so the number of separators plus one is the number of
            // errors: two for the 9999 signals, one where there is no separator. This holds as
            // long as no single reason contains "; " itself.
            EXPECT_EQ(file->Error().Count(), static_cast<size_t>(Occurrences(c.Refusal, "; ") + 1)) << c.Name;
            EXPECT_EQ(file->Warnings(), std::vector<std::string>()) << c.Name;
        }
        file.reset();
        EXPECT_EQ(ReadTextFile(name), before) << c.Name;
    }
    // Plain EDF: a file of the wrong size is refused when checking strictly, and read from its size when not.
    const std::string plain = dir.File("plain.edf");
    test::WriteEDFFile(plain, Small());
    // Byte 236 is where the eight-character number of data records begins. Without annotations a
    // record is (10 + 1) * 2 = 22 bytes, so four would need 768 + 88 = 856 bytes, while the file
    // has 768 + 66 = 834.
    Patch(plain, 236, "4       ");
    EXPECT_EQ(
        TEDF::EDFRefusal(plain, true),
        "number of data records: 4 records of 22 bytes after a header of 768 bytes do not fit the file size "
        "of 834 bytes");
    EXPECT_EQ(TEDF::EDFRefusal(plain, false), "");
    // Opened as EDF+, the same file breaks two other rules, and the wrong record count is not
    // among the reasons given.
    EXPECT_EQ(
        TEDF::EDFPlusRefusal(plain),
        "reserved field: \"\" does not begin with \"EDF+C\" or \"EDF+D\"; no \"EDF Annotations\" signal");
    EXPECT_EQ(TEDF::EDFPlusRefusal(dir.File("missing.edf")), "the file does not exist");
}

} // namespace
} // namespace hypnova
