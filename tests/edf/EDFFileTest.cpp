/*
 * Tests EDF and EDF+ file objects against fixture recordings in a temporary folder and a few
 * public recordings. A test typically writes a file, sets the object's properties, calls
 * SetActive(true) and then checks ValidFormat, the header errors, the records and the annotations.
 * The properties come first because SetActive does the opening and header checking. Tests that
 * write end the writing object's use of the file before a second object reads it back, so the
 * result comes from disk. Where threads or locks matter, TOpenWatch counts real opens and
 * TGatedStream holds a reading thread at a known point, so that the checks don't rest on lucky
 * timing.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "common/Platform.h"
#include "common/StrUtils.h"
#include "edf/EDF.h"
#include "support/EDFFixtures.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::ReadTextFile;
using test::TFixtureRecording;
using test::TTempDir;
using test::WriteTextFile;

// Opens a file read-only and returns it whatever its header is like; callers check ValidFormat()
// themselves. AStrict counts only for TEDFFile and APreread only for the other types: an argument
// that doesn't fit the type is silently ignored.
template <class TFile>
std::unique_ptr<TFile> OpenFile(const std::string& AFileName, bool AStrict = true,
                                TPrereadTALs APreread = prNone) {
    auto file = std::make_unique<TFile>();
    file->SetFileName(AFileName);
    file->SetOpenReadOnly(true);
    // The branch not taken is discarded at compile time, so each type needs only its own setter.
    if constexpr (std::is_same_v<TFile, TEDFFile>)
        file->SetStrictChecking(AStrict);
    else
        file->SetPrereadTALS(APreread);
    // Opening comes last, so that the checking and prereading it starts already use the settings
    // above.
    file->SetActive(true);
    return file;
}

// Six records of 30 s make 180 s. Record 1 (30 to 60 s) holds two annotations, at 30 and 45.5 s,
// records 3 and 4 hold none, and the one at 170 s lies in the last record. Tests below rely on
// these places, on the 50 + 1 samples per record and on the order of the signals.
TFixtureRecording NightFixture() {
    TFixtureRecording fixture;
    fixture.RecordDuration = 30;
    fixture.Records = 6;
    fixture.Signals = {{"EEG C3-A2", 50, -500, 500, "uV", "HP:0.3Hz LP:35Hz"}, {"SaO2", 1, 0, 100, "%", ""}};
    fixture.Annotations = {{0, 30, "Sleep stage W"},
                           {30, 30, "Sleep stage N1"},
                           {45.5L, 12, "Obstructive apnea"},
                           {60, 30, "Sleep stage N2"},
                           {170, 0, "Lights on"}};
    return fixture;
}

TEST(EDFPlusFileTest, WrittenFileReadsBackIdentically) {
    TTempDir dir;
    const std::string name = dir.File("night.edf");
    const TFixtureRecording fixture = NightFixture();
    test::WriteEDFPlusFile(name, fixture);

    int finished = 0;
    auto file = std::make_unique<TEDFplusFile>();
    file->SetFileName(name);
    file->SetOpenReadOnly(true);
    file->SetPrereadTALS(prOnOpenFile);
    // Counts the calls, so that a second notification would fail the test as surely as a missing
    // one.
    file->SetOnPrereadTALsFinished([&](TCustomEDFPlusFile&) { ++finished; });
    file->SetActive(true);
    ASSERT_TRUE(file->ValidFormat()) << file->HeaderError().Bits();
    EXPECT_TRUE(file->HeaderError().Empty());
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(file->TAL().AllBlocksAvailable());

    const TCustomEDFFileInfo& info = file->FileInfo();
    EXPECT_EQ(info.Nrdatarecords(), 6);
    // The fixture names two signals; the third is the annotation signal, which comes last and has
    // index 2.
    EXPECT_EQ(info.NrSignals(), 3);
    EXPECT_EQ(info.SampleRecduration(), 30);
    EXPECT_EQ(info.StartDateTime(), fixture.Start);
    EXPECT_EQ(info.PatientId(), "P-0001");
    EXPECT_EQ(info.PatientName(), "Test Patient");
    EXPECT_TRUE(info.SignalDataIsContinuous());
    EXPECT_EQ(info.FirstDataBlockOnset(), 0);
    EXPECT_EQ(file->AnnotationSignalNrs(), (std::vector<int32_t>{2}));
    // Maps a signal's index to its place among the annotation signals: signal 2 is the first of
    // them, so 0, and an ordinary signal gives -1.
    EXPECT_EQ(file->GetAnnotationSignalNr(2), 0);
    EXPECT_EQ(file->GetAnnotationSignalNr(0), -1);
    EXPECT_EQ(file->GetSignalInfo(0).SignalLabel(), "EEG C3-A2");
    EXPECT_EQ(file->GetSignalInfo(0).PreFilter(), "HP:0.3Hz LP:35Hz");
    // Offsets and block sizes count samples, not bytes: signal 1 starts after the 50 samples of
    // signal 0, and a block is 50 + 1 + 60 = 111 samples, 222 bytes on disk.
    EXPECT_EQ(file->GetSignalInfo(1).BufferOffset(), 50);
    EXPECT_EQ(file->DataBlockSize(), 50 + 1 + 60);

    for (int32_t r = 0; r < 6; ++r) {
        file->ReadDataBlock(r);
        // Each read replaces the buffer's contents with one record. Index 3 is a sample of signal
        // 0 and index 50 the single sample of signal 1, so a wrong record or a shifted offset
        // shows in either.
        EXPECT_EQ(file->DataBuffer()[3], test::DefaultSample(0, r, 3)) << r;
        EXPECT_EQ(file->DataBuffer()[50], test::DefaultSample(1, r, 0)) << r;
    }
    std::vector<std::string> texts;
    for (int32_t i = 0; i < file->TAL().Count(); ++i)
        texts.push_back(file->TAL().Item(i)->Annotation());
    EXPECT_EQ(texts, (std::vector<std::string>{"Sleep stage W", "Sleep stage N1", "Obstructive apnea",
                                               "Sleep stage N2", "Lights on"}));
    EXPECT_EQ(file->TAL().Item(2)->Duration(), 12);
    // Block 5 is the last one and starts at 5 * 30 = 150 s; the end is a record later, at 180 s.
    EXPECT_EQ(file->TAL().GetBlock(5)->DataRecOnset(), 150);
    EXPECT_EQ(info.HPEndDateTime()->SecDifference(info.HPStartDateTime()), 180);
    try {
        // Records are numbered from 0, so with six of them 5 is the last valid number and 6 is the
        // first to fail.
        file->ReadDataBlock(6);
        FAIL() << "no exception";
    } catch (const EDataFileReadData& e) {
        EXPECT_EQ(e.Message(),
                  "Error reading file data(uEDFFile) TCustomBaseEDFFile.ReadDataBlock6 NrDataRecords: 6");
    }
    EXPECT_THROW(file->WriteDataBlock(0), EDataFileReadOnly);
}

TEST(EDFPlusFileTest, ReadOnlyFilesAreNeverWritten) {
    TTempDir dir;
    const std::string name = dir.File("night.edf");
    test::WriteEDFPlusFile(name, NightFixture());
    const std::string before = ReadTextFile(name);
    const auto stamp = std::filesystem::last_write_time(name);
    {
        // The added annotation stays in memory. Closing, reopening and finally destroying the
        // object at the end of the scope each give it a chance to be saved, and the comparison
        // comes after all three.
        auto file = OpenFile<TEDFplusFile>(name, true, prOnOpenFile);
        file->TAL().Add(0, 1.0L, "not to be saved", 0);
        file->SetActive(false);
        file->SetActive(true);
    }
    EXPECT_EQ(ReadTextFile(name), before);
    // The time stamp also catches a write that puts back the very same bytes, which the comparison
    // of contents can't see.
    EXPECT_EQ(std::filesystem::last_write_time(name), stamp);
}

TEST(EDFPlusFileTest, ModifiedAnnotationsAreWrittenBackWithoutTouchingSamples) {
    TTempDir dir;
    const std::string name = dir.File("night.edf");
    test::WriteEDFPlusFile(name, NightFixture());
    {
        TEDFplusFile file;
        file.SetFileName(name);
        // Opened without SetOpenReadOnly(true), since the annotations are to be written back into
        // this file.
        file.SetActive(true);
        ASSERT_TRUE(file.ValidFormat());
        // 90 s is the start of record 3 (90 to 120 s). That is why the samples of record 3 are
        // checked, both here and after reopening: they share a record with the new annotation.
        file.TAL().Add(90.0L, 5.0L, "Arousal", 0);
        ASSERT_TRUE(file.WriteModifiedTALBlocks());
        file.ReadDataBlock(3);
        EXPECT_EQ(file.DataBuffer()[7], test::DefaultSample(0, 3, 7));
    }
    auto file = OpenFile<TEDFplusFile>(name, true, prOnOpenFile);
    ASSERT_TRUE(file->ValidFormat());
    // The onsets are now 0, 30, 45.5, 60, 90 and 170 s, so the new annotation is found at index 4,
    // before "Lights on".
    EXPECT_EQ(file->TAL().Find(90, 5, "Arousal", 0), 4);
    file->ReadDataBlock(3);
    EXPECT_EQ(file->DataBuffer()[7], test::DefaultSample(0, 3, 7));
}

TEST(EDFFileTest, PlainFileRoundTripAndAppend) {
    TTempDir dir;
    const std::string name = dir.File("plain.edf");
    TFixtureRecording fixture = NightFixture();
    test::WriteEDFFile(name, fixture);
    {
        TEDFFile file;
        file.SetFileName(name);
        file.SetActive(true);
        ASSERT_TRUE(file.ValidFormat()) << file.HeaderError().Bits();
        EXPECT_EQ(file.FileInfo().Nrdatarecords(), 6);
        // The buffer keeps the size that opening gave it, one whole record; only its values
        // change.
        file.DataBuffer().assign(file.DataBuffer().size(), 42);
        file.WriteDataBlock(6); // appends
        EXPECT_EQ(file.FileInfo().Nrdatarecords(), 7);
        // With seven records, 0 to 6 can be overwritten and 7 would append. Record 8 would leave a
        // gap, so it is refused.
        EXPECT_THROW(file.WriteDataBlock(8), EDataFileReadData);
    }
    auto file = OpenFile<TEDFFile>(name);
    ASSERT_TRUE(file->ValidFormat());
    EXPECT_EQ(file->FileInfo().Nrdatarecords(), 7);
    // The raw field is text padded to a fixed width, hence the Trim. It shows that the count in
    // the header on disk grew with the file, not just the number held in memory.
    EXPECT_EQ(Trim(file->FileInfo().EDFFileInfoRaw().Nrdatarecords()), "7");
    file->ReadDataBlock(6);
    EXPECT_EQ(file->DataBuffer()[0], 42);
    file->ReadDataBlock(2);
    EXPECT_EQ(file->DataBuffer()[5], test::DefaultSample(0, 2, 5));
    EXPECT_EQ(file->FileInfo().Patient(), "P-0001 Test Patient");
    EXPECT_EQ(file->GetSignalInfo(1).PhysiDim(), "%");
}

// Cuts or extends a file, or overwrites bytes of it.
void Patch(const std::string& AFileName, size_t AOffset, const std::string& ABytes) {
    std::string bytes = ReadTextFile(AFileName);
    // Replaces as many bytes as it brings, so the length stays the same unless the patch runs past
    // the end, which extends the file. An offset beyond the end, such as npos from a failed
    // search, throws std::out_of_range, so a pattern that isn't found can't go unnoticed.
    bytes.replace(AOffset, ABytes.size(), ABytes);
    WriteTextFile(AFileName, bytes);
}

TEST(EDFFileTest, EachKindOfHeaderFailure) {
    TTempDir dir;
    using E = TEDFHeaderErrorType;
    // One row per kind of damage. Errors is compared as a whole set, so an extra error fails a row
    // just as a missing one does. Records is compared only in rows where Valid is true.
    const struct {
        // Becomes the file's name as well, so it must not contain a slash.
        const char* Name;
        std::function<void(const std::string&)> Make;
        bool PlusFormat;
        bool Strict;
        bool Valid;
        TEDFHeaderErrorSet Errors;
        int32_t Records;
    } cases[] = {
        {"100 bytes, EDF",
         [](auto& f) { WriteTextFile(f, std::string(100, 'x')); },
         false,
         true,
         false,
         {E::EDFFileInfoError},
         0},
        {"100 bytes, EDF+",
         [](auto& f) { WriteTextFile(f, std::string(100, 'x')); },
         true,
         true,
         false,
         {E::EDFFileInfoError, E::EDFPlusMissingAnnotationSignal},
         0},
        {"empty file",
         [](auto& f) { WriteTextFile(f, ""); },
         true,
         true,
         false,
         {E::EDFFileInfoError, E::EDFPlusMissingAnnotationSignal},
         0},
        {"text file",
         [](auto& f) { WriteTextFile(f, std::string(3000, 'a')); },
         false,
         true,
         false,
         {E::EDFFileInfoError},
         0},
        {"9.5 records, strict",
         [](auto& f) {
             test::WriteEDFFile(f, NightFixture());
             // A plain record is 51 samples of two bytes, 102 bytes. Cutting 51 leaves five and a
             // half records, which strict checking refuses.
             std::filesystem::resize_file(f, std::filesystem::file_size(f) - 51);
         },
         false,
         true,
         false,
         {E::EDFFileSizeMismatchError},
         0},
        {"9.5 records, lax",
         [](auto& f) {
             test::WriteEDFFile(f, NightFixture());
             // The same cut without strict checking: the mismatch is still reported, but the file
             // is valid and the half record is left out, which gives five.
             std::filesystem::resize_file(f, std::filesystem::file_size(f) - 51);
         },
         false,
         false,
         true,
         {E::EDFFileSizeMismatchError},
         5},
        {"claims 2^31 signals",
         [](auto& f) {
             test::WriteEDFFile(f, NightFixture());
             // The number of signals is a four-character field at byte 252, at the end of the
             // 256-byte main header. The file doesn't have the signal headers that 9999 signals
             // would need.
             Patch(f, 252, "9999");
         },
         false,
         true,
         false,
         {E::EDFFileInfoError},
         0}, // the header bytes no longer match
        {"unknown record count",
         [](auto& f) {
             test::WriteEDFFile(f, NightFixture());
             // The number of records is an eight-character field at byte 236, so the value is
             // padded with spaces to cover the old one. In EDF, -1 means that the count isn't
             // known; it is then worked out from the file's size and gives six again.
             Patch(f, 236, "-1      ");
         },
         false,
         true,
         true,
         {E::EDFUnkownNumberOfDataRecords},
         6},
        {"huge sample count",
         [](auto& f) {
             test::WriteEDFFile(f, NightFixture());
             // Signal headers are stored field by field, and the fields before the sample count
             // take 216 bytes per signal. With two signals the first signal's count is therefore
             // at 256 + 432 = 688. The huge value makes the record too large and the file far too
             // short for it.
             Patch(f, 256 + 2 * 216, "99999999");
         },
         false,
         true,
         false,
         {E::EDFRecommendedRecordSizeError, E::EDFFileSizeMismatchError},
         0},
        {"no annotation signal",
         [](auto& f) { test::WriteEDFFile(f, NightFixture()); },
         true,
         true,
         false,
         {E::EDFFileInfoError, E::EDFPlusMissingAnnotationSignal},
         0},
        {"record 0 at 1.5 s",
         [](auto& f) {
             TFixtureRecording fixture = NightFixture();
             test::WriteEDFPlusFile(f, fixture);
             // the time-keeping TAL "+0" of record 0 becomes "+1.5" (same length budget: +0 then zeros)
             const std::string bytes = ReadTextFile(f);
             // The length is passed explicitly, and the first match from the start of the file is
             // taken, which is the time-keeping entry of record 0.
             const size_t at = bytes.find(std::string("+0\x14\x14", 4));
             // Six bytes go over the four that were found and the two after them, so later records
             // stay where they were.
             Patch(f, at, std::string("+1.5\x14\x14", 6));
         },
         true,
         true,
         true,
         {E::EDFPlusAnnotationFirstOffsetError},
         6},
        {"record without time-keeping",
         [](auto& f) {
             test::WriteEDFPlusFile(f, NightFixture());
             const std::string bytes = ReadTextFile(f);
             // The last record starts at 150 s, and searching from the end finds its time-keeping
             // entry. Overwriting all six characters with separators leaves a record without an
             // onset.
             const size_t at = bytes.rfind(std::string("+150\x14\x14", 6));
             Patch(f, at, std::string("\x14\x14\x14\x14\x14\x14", 6));
         },
         true,
         true,
         false,
         {E::EDFPlusAnnotationOffsetError},
         6},
        {"annotation record unreadable",
         [](auto& f) {
             test::WriteEDFPlusFile(f, NightFixture());
             // An EDF+ record is 111 samples of two bytes, 222 bytes, so exactly one whole record
             // goes and five remain.
             std::filesystem::resize_file(f, std::filesystem::file_size(f) - 2 * (50 + 1 + 60));
             Patch(f, 236, "6       "); // the header still claims the record that was cut off
         },
         true,
         true,
         false,
         {E::EDFFileSizeMismatchError},
         5},
    };
    for (const auto& c : cases) {
        const std::string name = dir.File(std::string(c.Name) + ".edf");
        c.Make(name);
        const std::string before = ReadTextFile(name);
        std::unique_ptr<TCustomBaseEDFFile> file;
        if (c.PlusFormat)
            file = OpenFile<TEDFplusFile>(name);
        else
            file = OpenFile<TEDFFile>(name, c.Strict);
        // A bad header doesn't make opening fail: the file is active either way, and ValidFormat()
        // tells whether it can be used.
        EXPECT_TRUE(file->Active()) << c.Name;
        EXPECT_EQ(file->ValidFormat(), c.Valid) << c.Name;
        EXPECT_EQ(file->HeaderError(), c.Errors) << c.Name << ": " << file->HeaderError().Bits();
        if (c.Valid) {
            EXPECT_EQ(file->FileInfo().Nrdatarecords(), c.Records) << c.Name;
        }
        // The object is closed and destroyed before the comparison, so that a write made on
        // closing would be seen too.
        file.reset();
        EXPECT_EQ(ReadTextFile(name), before) << c.Name;
    }
}

TEST(EDFFileTest, RecordSizeRules) {
    TTempDir dir;
    TFixtureRecording big;
    big.Records = 2;
    // 35000 samples of two bytes are 70000 bytes per record, above the 61440 that EDF recommends.
    // The error is set, yet the file stays valid.
    big.Signals = {{"EEG", 35000, -500, 500, "uV", ""}};
    test::WriteEDFFile(dir.File("big.edf"), big);
    auto plain = OpenFile<TEDFFile>(dir.File("big.edf"));
    EXPECT_TRUE(plain->ValidFormat());
    EXPECT_TRUE(plain->HeaderError().Contains(EDFRecommendedRecordSizeError));

    // EDF+ as well: devices write such records, and the file's warning names them (EDFConformanceTest).
    big.AnnotationSamples = 30;
    test::WriteEDFPlusFile(dir.File("bigplus.edf"), big);
    auto plus = OpenFile<TEDFplusFile>(dir.File("bigplus.edf"));
    EXPECT_TRUE(plus->ValidFormat());
    EXPECT_TRUE(plus->HeaderError().Contains(EDFRecommendedRecordSizeError));
}

// Counts the opens of one file, as the kernel reports them (closes are watched too: the kernel merges an
// event with an unread one just like it).
class TOpenWatch {
public:
    // The descriptor is non-blocking so that Drain can read until nothing is left and return,
    // instead of waiting for the next event.
    explicit TOpenWatch(const std::string& AFileName) : FHandle(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (FHandle < 0 || ::inotify_add_watch(FHandle, AFileName.c_str(), IN_OPEN | IN_CLOSE) < 0)
            throw std::runtime_error("inotify cannot watch " + AFileName);
    }
    ~TOpenWatch() { ::close(FHandle); }
    // The object owns its descriptor; a copy would close it a second time.
    TOpenWatch(const TOpenWatch&) = delete;
    TOpenWatch& operator=(const TOpenWatch&) = delete;

    // Waits until at least ACount opens were seen, or ATimeout passed; answers the opens seen.
    int WaitFor(int ACount, std::chrono::milliseconds ATimeout) {
        const auto deadline = std::chrono::steady_clock::now() + ATimeout;
        // Drains once before looking at the time, so a zero timeout still counts the events
        // already queued. FOpens adds up over the object's whole life, so a later caller must add
        // the opens seen before.
        for (Drain(); FOpens < ACount && std::chrono::steady_clock::now() < deadline; Drain()) {
            // Wakes as soon as an event arrives and otherwise after 100 ms, to look at the
            // deadline again; a wait can therefore run over by about that much.
            pollfd ready{FHandle, POLLIN, 0};
            ::poll(&ready, 1, 100);
        }
        return FOpens;
    }

private:
    void Drain() {
        // Aligned because the bytes are read as inotify_event structures in place.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(FHandle, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                // One read can return several events of different lengths: each is followed by len
                // bytes of name, so the step to the next one is the structure plus len.
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                FOpens += (event->mask & IN_OPEN) ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
    }

    int FHandle;
    int FOpens = 0;
};

// A writer holds the file (the scoring program saving it): every attempt opens it, finds it locked and
// gives it back; a pause comes between attempts, and the last failure is the one passed on.
TEST(EDFFileTest, OpeningRetriesThenFails) {
    TTempDir dir;
    const std::string name = dir.File("busy.edf");
    test::WriteEDFFile(name, NightFixture());
    // An flock lock belongs to one opening of a file, so this descriptor shuts out another open of
    // the same file even within this process.
    const int writer = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);

    // Made after the writer has opened the file, so that only the attempts are counted.
    TOpenWatch watch(name);
    TEDFFile file;
    file.SetFileName(name);
    file.SetOpenReadOnly(true);
    // Three attempts with 30 ms between them give two pauses, at least 60 ms in all.
    file.SetMaxRetryOpen(3);
    file.SetYieldMS(30);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(file.SetActive(true), EFOpenError);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60)); // two pauses
    // Asks for four with no waiting: the answer is what has already happened, and a fourth attempt
    // would show as 4.
    EXPECT_EQ(watch.WaitFor(4, std::chrono::milliseconds(0)), 3);
    EXPECT_FALSE(file.Active());

    // The writer lets go after two failed attempts: a later attempt opens the file.
    TEDFFile patient;
    patient.SetFileName(name);
    patient.SetOpenReadOnly(true);
    // With this many attempts and 1 ms between them, the retries should not run out before the
    // writer lets go.
    patient.SetMaxRetryOpen(60000);
    patient.SetYieldMS(1);
    // SetActive doesn't return while it is retrying, so it runs on another thread and this one can
    // release the lock.
    auto opened = std::async(std::launch::async, [&] { patient.SetActive(true); });
    // The count goes on from the three opens of the first file object; two more mean that the
    // second one has found the lock at least once and come back.
    EXPECT_GE(watch.WaitFor(3 + 2, std::chrono::seconds(20)), 3 + 2);
    // Still trying: it has neither opened the file under the lock nor given up.
    EXPECT_EQ(opened.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    ::close(writer);
    // Waits for the opening to end, and would pass on an exception from the other thread.
    opened.get();
    EXPECT_TRUE(patient.Active());
    EXPECT_TRUE(patient.ValidFormat());
}

TEST(EDFFileTest, CreationRules) {
    TTempDir dir;
    TEDFplusFile plus;
    plus.SetFileName(dir.File("x.Edf"));
    // The extension's case matters for EDF+: "x.Edf" is refused while "x.edf" gets past this check
    // to the next one.
    EXPECT_THROW(plus.CreateNewFile(1, true), EEDFPlusFileNameExt);
    plus.SetFileName(dir.File("x.edf"));
    try {
        plus.CreateNewFile(-1, true);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.FixedText(), "Number of signals should not be negative");
    }
    // A plain EDF file needs a signal; an EDF+ file has its annotation signal.
    TEDFFile empty;
    empty.SetFileName(dir.File("empty.edf"));
    try {
        empty.CreateNewFile(0, true);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.FixedText(), "Number of signals should be > 0");
    }
    test::WriteEDFFile(dir.File("exists.edf"), NightFixture());
    TEDFFile plain;
    plain.SetFileName(dir.File("exists.edf"));
    // With false as the second argument, a file that is already there is not replaced.
    EXPECT_THROW(plain.CreateNewFile(1, false), EDataFileExists);
    TEDFFile unnamed;
    EXPECT_THROW(unnamed.CreateNewFile(1, false), EDataFile);
}

// A hypnogram or an event list: the annotation signal is the file's only signal.
TEST(EDFPlusFileTest, AnnotationSignalAloneReadsBack) {
    TTempDir dir;
    {
        TEDFplusFile file;
        file.SetFileName(dir.File("a.edf"));
        // No ordinary signals are asked for, so signal 0 is the annotation signal itself. Its 60
        // samples give each record 120 bytes for the time-keeping entry and the annotations.
        file.CreateNewFile(0, true);
        file.GetSignalInfo(0).SetNrSamples(60);
        file.FileInfo().SetStartDateTime(39742.5);
        file.FileInfo().SetSampleRecdurationValue(30);
        // The header's values are set before this call, which makes the file active; records can
        // be written only after it.
        file.CommitChanges();
        ASSERT_TRUE(file.Active());
        file.WriteDataBlock(0);
        file.WriteDataBlock(1);
        // The first argument is the record that stores the annotation: 30 s belongs to record 1,
        // 12.25 s to record 0. They are added in reverse, and after reopening the earlier one is
        // at index 0.
        file.TAL().Add(1, 30.0L, 30.0L, "Sleep stage N1", 0);
        file.TAL().Add(0, 12.25L, 4.5L, "Hypopnea", 0);
        ASSERT_TRUE(file.WriteModifiedTALBlocks());
        file.SetActive(false);
    }
    auto reopened = OpenFile<TEDFplusFile>(dir.File("a.edf"), true, prOnOpenFile);
    ASSERT_TRUE(reopened->ValidFormat()) << reopened->HeaderError().Bits();
    EXPECT_EQ(reopened->FileInfo().NrSignals(), 1);
    EXPECT_EQ(reopened->FileInfo().Nrdatarecords(), 2);
    ASSERT_EQ(reopened->TAL().Count(), 2);
    EXPECT_EQ(reopened->TAL().Item(0)->Annotation(), "Hypopnea");
    EXPECT_EQ(reopened->TAL().Item(0)->Onset(), 12.25L);
    EXPECT_EQ(reopened->TAL().Item(0)->Duration(), 4.5L);
    EXPECT_EQ(reopened->TAL().Item(1)->Annotation(), "Sleep stage N1");
}

TEST(EDFFileTest, DiscontinuousRecordsAndOnsets) {
    TTempDir dir;
    TEDFplusFile file;
    file.SetFileName(dir.File("d.edf"));
    file.CreateNewFile(1, true);
    file.GetSignalInfo(0).SetSignalLabel("SaO2");
    file.GetSignalInfo(0).SetPhysiMin(0);
    file.GetSignalInfo(0).SetPhysiMax(100);
    file.GetSignalInfo(0).SetDigiMin(0);
    file.GetSignalInfo(0).SetDigiMax(100);
    file.GetSignalInfo(0).SetNrSamples(1);
    file.FileInfo().SetStartDateTime(39742.5);
    file.FileInfo().SetSampleRecdurationValue(1);
    file.FileInfo().SetSignalDataIsContinuousValue(false);
    file.CommitChanges();
    ASSERT_TRUE(file.Active());
    // In a file marked as not continuous a record's time can't be worked out from its number, so
    // writing one without an onset is refused.
    EXPECT_THROW(file.WriteDataBlock(0), EDataFileNotContinuous);
    // The first record has to start within the first second after the header's start time: 1.0 is
    // refused, 0.25 is taken.
    EXPECT_THROW(file.WriteDataBlock(0, 1.0L), EDataFileInvalidBlock0Onset);
    file.WriteDataBlock(0, 0.25L);
    file.WriteDataBlock(1, 100.25L);
    ASSERT_TRUE(file.WriteModifiedTALBlocks());
    file.SetActive(false);

    auto reopened = OpenFile<TEDFplusFile>(dir.File("d.edf"), true, prOnOpenFile);
    ASSERT_TRUE(reopened->ValidFormat()) << reopened->HeaderError().Bits();
    EXPECT_EQ(reopened->FileInfo().FirstDataBlockOnset(), 0.25L);
    EXPECT_EQ(reopened->TAL().GetBlock(1)->DataRecOnset(), 100.25L);
    // The precise start is the header's start plus the first record's onset. The end is the last
    // record's onset plus its length, 100.25 + 1 = 101.25 s, so the gap between the two records
    // counts.
    EXPECT_EQ(reopened->FileInfo().HPStartDateTime()->SecDifference(NewHPDateTime(39742.5)), 0.25L);
    EXPECT_EQ(reopened->FileInfo().HPEndDateTime()->SecDifference(NewHPDateTime(39742.5)), 101.25L);
}

// A file in memory whose first read by another thread than its maker's waits until Open().
class TGatedStream : public TMemoryStream {
public:
    // Loads the whole file at once, on the thread that makes the stream and is remembered as
    // FMaker.
    explicit TGatedStream(const std::string& AFileName) { LoadFromFile(AFileName); }

    size_t Read(void* ABuffer, size_t ACount) override {
        // The maker's own reads, such as those of the header during opening, pass freely;
        // otherwise SetActive(true) would block before a test could open the gate. FPassed is
        // looked at without the lock and is therefore atomic.
        if (!FPassed && std::this_thread::get_id() != FMaker) {
            std::unique_lock lock(FLock);
            FReached = true;
            FChanged.notify_all();
            // The predicate covers a gate that was opened before the reader got here: it then
            // doesn't wait at all.
            FChanged.wait(lock, [this] { return FOpen; });
            FPassed = true;
        }
        return TMemoryStream::Read(ABuffer, ACount);
    }
    bool WaitUntilReached(std::chrono::seconds ATimeout) {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, ATimeout, [this] { return FReached; });
    }
    void Open() {
        std::lock_guard lock(FLock);
        FOpen = true;
        FChanged.notify_all();
    }

private:
    const std::thread::id FMaker = std::this_thread::get_id();
    std::atomic<bool> FPassed = false;
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FReached = false;
    bool FOpen = false;
};

TEST(EDFPlusFileTest, PreReadingThread) {
    TTempDir dir;
    TFixtureRecording fixture = NightFixture();
    fixture.Records = 400;
    fixture.RecordDuration = 1;
    fixture.Annotations.clear();
    // One annotation in each one-second record, at its middle, so the number of annotations equals
    // the number of blocks loaded. The tests on the thread count blocks this way.
    for (int i = 0; i < 400; ++i)
        fixture.Annotations.push_back({i + 0.5L, 0, "event"});
    test::WriteEDFPlusFile(dir.File("long.edf"), fixture);

    int started = 0, finished = 0;
    auto file = std::make_unique<TEDFplusFile>();
    file->SetFileName(dir.File("long.edf"));
    file->SetOpenReadOnly(true);
    file->SetOnPrereadTALsThreadStart([&](TCustomEDFPlusFile&) { ++started; });
    file->SetOnPrereadTALsFinished([&](TCustomEDFPlusFile&) { ++finished; });
    file->SetPrereadTALS(prUseThread);
    file->SetActive(true);
    ASSERT_TRUE(file->ValidFormat());
    EXPECT_EQ(started, 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Events are processed while waiting, so that notifications queued for this thread can be
    // delivered. The deadline turns a thread that never finishes into a failed test instead of an
    // endless one.
    while (file->PrereadingTALS() && std::chrono::steady_clock::now() < deadline) {
        ProcessEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(file->PrereadingTALS());
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(file->TAL().AllBlocksAvailable());
    EXPECT_EQ(file->TAL().Count(), 400); // every block loaded once
    EXPECT_TRUE(file->TALPrereadError().Message().empty());

    // Closing while the thread reads a block stops it after that block: the thread is held inside its first
    // read until the close has asked it to stop.
    TGatedStream* gate = nullptr;
    // A plain pointer to the stream is kept for steering the gate, while ownership goes to the
    // file through AOwned. It may be used only as long as the file holds the stream.
    auto second = std::make_unique<TEDFplusFile>();
    second->SetFileName(dir.File("long.edf"));
    second->SetOpenReadOnly(true);
    second->SetOnOpenStream([&](TCustomBaseEDFFile&, TStream*&, std::unique_ptr<TStream>& AOwned) {
        auto stream = std::make_unique<TGatedStream>(dir.File("long.edf"));
        gate = stream.get();
        AOwned = std::move(stream);
    });
    bool ended = false;
    second->SetOnPrereadTALsThreadEnd([&](TCustomEDFPlusFile&, bool) { ended = true; });
    second->SetPrereadTALS(prUseThread);
    second->SetActive(true);
    ASSERT_NE(gate, nullptr);
    // From here on the prereading thread is known to stand inside a read, so the count taken next
    // can't change under the test.
    ASSERT_TRUE(gate->WaitUntilReached(std::chrono::seconds(20)));
    const int32_t before = second->TAL().Count(); // what opening read; the thread waits in the gate
    const TSimpleThread* thread = second->PrereadThread();
    ASSERT_NE(thread, nullptr);
    std::atomic<bool> stopAsked = false;
    // SetActive(false) below waits for the prereading thread, which itself waits at the gate, so a
    // third thread has to open it. It does so once the stop has been asked for, or after 20 s in
    // any case, so that a failure can't hang the test.
    std::thread opener([&] {
        const auto openerDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!thread->Terminated() && std::chrono::steady_clock::now() < openerDeadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopAsked = thread->Terminated();
        gate->Open();
    });
    second->SetActive(false);
    opener.join();
    // Tells the two ways out of the opener's loop apart: the stop request really came before the
    // gate opened.
    EXPECT_TRUE(stopAsked);
    EXPECT_TRUE(ended);
    EXPECT_EQ(second->PrereadThread(), nullptr);
    EXPECT_EQ(second->TAL().Count(), before + 1); // the block being read when the stop came, no further one
    EXPECT_LT(before + 1, 400);
}

TEST(EDFPublicFilesTest, OpenAsDescribed) {
    const std::string hypnogram = test::PublicDataFile("edfio_SC4001EC-Hypnogram.edf");
    {
        auto file = OpenFile<TEDFplusFile>(hypnogram, true, prOnOpenFile);
        ASSERT_TRUE(file->ValidFormat()) << file->HeaderError().Bits();
        // A file of annotations alone may have a record duration of 0; its single record then
        // holds all 154 of them.
        EXPECT_EQ(file->FileInfo().SampleRecduration(), 0);
        EXPECT_EQ(file->FileInfo().Nrdatarecords(), 1);
        EXPECT_EQ(file->TAL().Count(), 154);
        EXPECT_EQ(file->TAL().Item(0)->Annotation(), "Sleep stage W");
        EXPECT_EQ(file->FileInfo().StartDateTime(), EncodeDate(1989, 4, 24) + EncodeTime(16, 13, 0, 0));
        // The last annotation ends at 86400 s, exactly 24 hours after the start.
        EXPECT_EQ(file->TAL().TLastEnd(), 86400);
    }
    {
        auto file = OpenFile<TEDFFile>(test::PublicDataFile("edfio_short_psg.edf"));
        ASSERT_TRUE(file->ValidFormat()) << file->HeaderError().Bits();
        EXPECT_EQ(file->FileInfo().NrSignals(), 7);
        EXPECT_EQ(file->FileInfo().Nrdatarecords(), 10);
        EXPECT_EQ(file->FileInfo().SampleRecduration(), 30);
        // Record 9 is the last of ten; reading it without an exception shows that the file is as
        // long as its header says.
        file->ReadDataBlock(9);
    }
    {
        auto file = OpenFile<TEDFplusFile>(test::PublicDataFile("snore_resmed_20240621_013454_EVE.edf"), true,
                                           prOnOpenFile);
        ASSERT_TRUE(file->ValidFormat()) << file->HeaderError().Bits();
        EXPECT_EQ(file->TAL().Count(), 15);
        EXPECT_GT(file->TAL().TLastEnd(), 2000);
    }
    {
        auto file = OpenFile<TEDFplusFile>(test::PublicDataFile("snore_resmed_20250808_010203_EVE.edf"), true,
                                           prOnOpenFile);
        ASSERT_TRUE(file->ValidFormat()) << file->HeaderError().Bits();
        // The header marks this recording as interrupted, which must not keep its annotations from
        // being read.
        EXPECT_FALSE(file->FileInfo().SignalDataIsContinuous());
        EXPECT_EQ(file->FileInfo().NrSignals(), 2);
        EXPECT_EQ(file->TAL().Count(), 8);
    }
}

} // namespace
} // namespace hypnova
