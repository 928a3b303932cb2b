/*
 * Checks a memory-limited cache of sample records and a list that holds several EDF and EDF+
 * recordings at once. The cache is first driven directly with vectors of samples, then through a
 * buffered file whose annotations a thread loads while the main thread reads the data. The list
 * tests build four files in a temporary directory and follow what an added or removed file does to
 * the error, the combined start and end, and the change events. Results of the pre-reading thread
 * are awaited by pumping the event queue against a deadline.
 */
#include <gtest/gtest.h>

#include <malloc.h>

#include <chrono>
#include <thread>

#include "common/Platform.h"
#include "edf/EDF.h"
#include "edf/EDFTools.h"
#include "support/EDFFixtures.h"
#include "support/TempDir.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC defines __SANITIZE_ADDRESS__ itself, while Clang reports the sanitizer through
// __has_feature. The two conditions are nested because a compiler without __has_feature could not
// parse the call, even behind a defined() test on the same line.
#define HYPNOVA_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(HYPNOVA_TEST_ASAN)
#include <sanitizer/allocator_interface.h>
#endif

namespace hypnova {
namespace {

// Bytes the process holds in allocations now, from whichever allocator serves it.
size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(HYPNOVA_TEST_ASAN)
    // AddressSanitizer replaces malloc, so glibc's own statistics would miss what the tests
    // allocate.
    return __sanitizer_get_current_allocated_bytes();
#else
    // glibc counts blocks served by mmap in hblkhd, not here. The 64 KiB records measured below
    // stay under its default 128 KiB mmap threshold; much larger ones could go uncounted.
    return mallinfo2().uordblks;
#endif
}

using test::TFixtureRecording;
using test::TTempDir;

std::vector<int16_t> Record(int16_t AValue, size_t ASamples = 2000) {
    return std::vector<int16_t>(ASamples, AValue);
}

// A default record takes 2000 * 2 = 4000 bytes, so the limit of 10000 holds two and the third
// evicts one. Reading 0, 1, 2 drops record 0. Reading 0, 1, 0, 2 drops record 1, because the hit
// on 0 makes it the more recently used. Both end at 8000 bytes.
TEST(EDFDatablockListTest, LeastRecentlyUsedEvictionUnderTheLimit) {
    const struct {
        std::vector<int32_t> Reads;
        std::vector<bool> Cached; // records 0, 1, 2 afterwards
    } cases[] = {
        {{0, 1, 2}, {false, true, true}},
        {{0, 1, 0, 2}, {true, false, true}},
    };
    for (const auto& c : cases) {
        TEDFDatablockList cache;
        cache.SetCapacity(3);
        cache.SetMaxMemoryUse(10000);
        for (const int32_t r : c.Reads) {
            std::vector<int16_t> buffer;
            if (!cache.GetBuffer(r, buffer)) {
                EXPECT_TRUE(cache.PutBuffer(r, Record(static_cast<int16_t>(r))));
            }
        }
        for (int32_t r = 0; r < 3; ++r)
            EXPECT_EQ(cache.BufferAvailable(r), c.Cached[static_cast<size_t>(r)]) << r;
        EXPECT_EQ(cache.MemoryInUse(), 8000);
    }
    TEDFDatablockList cache;
    cache.SetCapacity(2);
    cache.PutBuffer(1, Record(7, 3));
    std::vector<int16_t> copy;
    ASSERT_TRUE(cache.GetBuffer(1, copy));
    copy[0] = 99;
    ASSERT_TRUE(cache.GetBuffer(1, copy));
    EXPECT_EQ(copy[0], 7); // the cache handed out a copy
    EXPECT_FALSE(cache.PutBuffer(0, {}));
    // The cached record holds 3 samples, 6 bytes, which is over the new limit of 4. The limit
    // stays in force for the misuse cases below.
    cache.SetMaxMemoryUse(4);
    EXPECT_EQ(cache.MemoryInUse(), 0); // what no longer fits is evicted at once
    const struct {
        std::function<void()> Action;
        const char* Text;
    } misuse[] = {
        {[&] { cache.BufferAvailable(2); }, "Index out of range"},
        {[&] { cache.PutBuffer(5, Record(1)); }, "Index out of range"},
        {[&] { cache.PutBuffer(0, Record(1, 10)); }, "Buffer size to large"},
    };
    // The actions run here, with a capacity of 2 and a limit of 4 bytes. Index 2 is therefore one
    // past the end, and 10 samples, 20 bytes, can never fit. Record(1) at index 5 is too large as
    // well, so its expected text also fixes that the index is checked before the size.
    for (const auto& m : misuse) {
        try {
            m.Action();
            ADD_FAILURE() << "no assertion for " << m.Text;
        } catch (const EAssertionFailed& e) {
            EXPECT_EQ(e.FixedText(), m.Text);
        }
    }
}

// A limited cache gives back what it evicts: a night read once through it never holds the whole night.
TEST(EDFDatablockListTest, EvictedRecordsReleaseTheirMemory) {
    TEDFDatablockList cache;
    cache.SetCapacity(400);
    cache.SetMaxMemoryUse(1 << 20);
    // Taken after SetCapacity, so that whatever the cache allocates for its 400 slots is not
    // counted as growth.
    const size_t before = AllocatedBytes();
    for (int32_t r = 0; r < 400; ++r)
        ASSERT_TRUE(cache.PutBuffer(r, Record(static_cast<int16_t>(r), 32768))); // 64 KiB each, 25 MiB in all
    EXPECT_LE(cache.MemoryInUse(), 1 << 20);
    // The 1 MiB limit leaves room for 16 records. The bound of 4 MiB allows for bookkeeping and
    // allocator overhead, yet is far below the 25 MiB that would remain if evicted buffers were
    // kept.
    EXPECT_LT(AllocatedBytes() - before, 4u << 20);
}

TEST(EDFDatablockListTest, PreReadingThreadAndReaderShareTheCache) {
    TTempDir dir;
    TFixtureRecording fixture;
    fixture.Records = 300;
    test::WriteEDFPlusFile(dir.File("night.edf"), fixture);
    TBufferedEDFplusFile file;
    file.SetFileName(dir.File("night.edf"));
    file.SetOpenReadOnly(true);
    file.SetPrereadTALS(prUseThread);
    file.SetActive(true);
    ASSERT_TRUE(file.ValidFormat());
    // The main thread reads every record while the thread loads their annotations through the same cache.
    for (int32_t r = 0; r < 300; ++r) {
        file.ReadDataBlock(r);
        ASSERT_EQ(file.DataBuffer()[3], test::DefaultSample(0, r, 3)) << r;
    }
    // The thread is stopped before the mode changes, so the remaining annotations are loaded
    // without it.
    file.StopPrereadThread(false);
    file.SetPrereadTALS(prOnOpenFile); // loads whatever the thread had not reached
    EXPECT_TRUE(file.TAL().AllBlocksAvailable());
    // Samples take 2 bytes. A record fetched by both the thread and the reader must count once, or
    // the total would exceed 300 records.
    EXPECT_EQ(file.MemoryUse(), 300LL * 2 * file.DataBlockSize()); // every record cached once
}

// Fixtures of one patient (EDF+) and of another (plain EDF).
struct TRecording {
    // Must stay the first member: members are initialised in declaration order, and the paths
    // below call Dir.File.
    TTempDir Dir;
    std::string Night = Dir.File("N0123.edf");
    std::string Companion = Dir.File("N0123_overview.edf");
    std::string Foreign = Dir.File("other.edf");
    std::string Text = Dir.File("notes.edf");
    TRecording() {
        TFixtureRecording night;
        night.Start = 39742.0 + 22.0 / 24;
        night.Records = 10;
        night.Annotations = {{-5, 0, "Lights off"}, {3, 1, "Arousal"}};
        test::WriteEDFPlusFile(Night, night);
        // Copied before the changes below, so the patient and the start at 22:00 match those of
        // the night, while 20 records replace 10 and the annotations go.
        TFixtureRecording companion = night;
        companion.Records = 20;
        companion.Annotations.clear();
        companion.Signals = {{"Pleth", 600, 0, 100, "%", ""}};
        test::WriteEDFPlusFile(Companion, companion);
        test::WriteEDFFile(Foreign, night);
        test::WriteTextFile(Text, "not an EDF file at all");
    }
};

TEST(EDFFilesListTest, AddingRules) {
    TRecording recording;
    TEDFFilesList files;
    std::vector<TEDFFilesListChangeEventId> changes;
    files.OnListChanged().Add(
        &changes, "log", [&](TCustomEDFFilesList&, TEDFFilesListChangeEventId id) { changes.push_back(id); });
    ASSERT_EQ(files.Add(recording.Night, true, true, false), 0) << files.Error().Message();
    EXPECT_NE(dynamic_cast<TBufferedEDFplusFile*>(files.Files(0)), nullptr);
    EXPECT_TRUE(static_cast<TBufferedEDFplusFile*>(files.Files(0))->TAL().AllBlocksAvailable());

    // Neither EDF+ nor EDF: why, for the reading the file is marked for (its reserved field).
    const std::string marked = recording.Dir.File("marked.edf");
    test::WriteEDFPlusFile(marked, TFixtureRecording());
    std::string bytes = test::ReadTextFile(marked);
    // Both edits keep the length, so later header offsets stay valid. The record duration starts
    // at 244. With two signals, the physical minimums start after 2 * (16 + 80 + 8) bytes of
    // labels, transducers and dimensions, at 256 + 208 = 464.
    bytes.replace(244, 1, "0");                  // records of no duration: EDF+ allows them, EDF does not
    bytes.replace(256 + 2 * 104, 8, "12a     "); // the physical minimum of signal 1
    test::WriteTextFile(marked, bytes);
    const struct {
        std::string Name;
        bool CheckPatient;
        int32_t Id;
        const char* Message;
    } refused[] = {
        {recording.Dir.Path() + "/n0123.EDF", true, 1002, "Invalid file format: the file does not exist"},
        {recording.Text, true, 1002,
         "Invalid file format: the file has 22 bytes, too few for a header of 256"},
        {marked, true, 1002, "Invalid file format: signal 1 physical minimum: \"12a\" is not a number"},
        {recording.Foreign, true, 1003, "Invalid PatientId"},
    };
    // A refused file returns -1 and leaves the list at the one file already open. The first name
    // differs from the night's only in case, so that row needs a case-sensitive file system.
    for (const auto& r : refused) {
        EXPECT_EQ(files.Add(r.Name, r.CheckPatient, true, false), -1) << r.Name;
        EXPECT_TRUE(files.Error().ContainsId(r.Id)) << r.Name << ": " << files.Error().Message();
        EXPECT_EQ(files.Error().Message(), std::string(r.Message) + "\n");
        EXPECT_EQ(files.Count(), 1);
    }
    // The same file again.
    EXPECT_EQ(files.Add(recording.Night, true, true, false), -1);
    EXPECT_TRUE(files.Error().ContainsId(1001));

    files.SetMaximumDataBufferSize(1000);
    EXPECT_EQ(files.Add(recording.Companion, true, true, false), -1);
    EXPECT_EQ(files.Error().Message(), "Invalid data block size (exceeds 1000 bytes)\n");
    // Zero lifts the limit: the same companion is accepted further down.
    files.SetMaximumDataBufferSize(0);

    // Combined start and end: the annotation at -5 s moves the start before the header's.
    EXPECT_EQ(files.FilesStart()->SecDifference(NewHPDateTime(39742.0, 22 * 3600.0L)), -5);
    EXPECT_EQ(files.FilesEDFHeaderStart()->SecDifference(NewHPDateTime(39742.0, 22 * 3600.0L)), 0);
    EXPECT_EQ(files.FilesEnd()->SecDifference(NewHPDateTime(39742.0, 22 * 3600.0L)), 10);

    changes.clear();
    ASSERT_EQ(files.Add(recording.Companion, true, true, false), 1) << files.Error().Message();
    // The companion ends 20 s after 22:00 instead of 10, so the combined range changes, and that
    // event comes before the one for the opened file.
    EXPECT_EQ(changes, (std::vector<TEDFFilesListChangeEventId>{flStartEndDateTimeChange, flFileOpen}));
    EXPECT_EQ(files.FilesEnd()->SecDifference(NewHPDateTime(39742.0, 22 * 3600.0L)), 20);
    EXPECT_EQ(files.PatientInfo().size(), 1u);
    EXPECT_EQ(files.LargestRecordDuration(), 1);
    EXPECT_EQ(files.SmallestRecordDuration(), 1);

    changes.clear();
    files.Delete(1);
    EXPECT_EQ(changes, (std::vector<TEDFFilesListChangeEventId>{flFileClose}));
    EXPECT_EQ(files.FilesEnd()->SecDifference(NewHPDateTime(39742.0, 22 * 3600.0L)), 20); // not recomputed
    EXPECT_EQ(files.Add(recording.Foreign, false, true, true), 1); // without the patient check; added closed
    EXPECT_FALSE(files.Files(1)->Active());
    int removed = 0;
    // The callback runs for the closed file too, hence two calls for the night and the foreign
    // file.
    files.SetOnBeforeRemoveFile([&](TCustomEDFFilesList&, int32_t) { ++removed; });
    files.Clear();
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(files.FilesStart(), nullptr);
    EXPECT_TRUE(files.PatientInfo().empty());
}

TEST(EDFFilesListTest, RoutedPrereadEventsOfTheThread) {
    TRecording recording;
    TEDFFilesList files;
    files.SetPreReadSizeLimit(0); // every file is "large": it uses the list's mode
    files.SetPrereadTALS(prUseThread);
    std::vector<std::string> events;
    // The handlers are set before Add, which starts the pre-reading. They append without a lock,
    // so the test relies on their being called on this thread.
    files.SetOnPrereadTALsThreadStart([&](TCustomEDFPlusFile&) { events.push_back("start"); });
    files.SetOnPrereadTALsFinished([&](TCustomEDFPlusFile&) { events.push_back("finished"); });
    files.SetOnAllPrereadTALsFinished([&](TCustomEDFFilesList&) { events.push_back("all finished"); });
    ASSERT_EQ(files.Add(recording.Night, true, true, false), 0);
    // The deadline turns a missing event into a failed comparison instead of an endless wait, and
    // a steady clock is immune to changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (events.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        ProcessEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(events, (std::vector<std::string>{"start", "finished", "all finished"}));
    EXPECT_FALSE(files.PrereadingTALs());
}

TEST(EDFFilesListTest, Probes) {
    TRecording recording;
    EXPECT_TRUE(TEDF::IsValidEDFPlusFile(recording.Night));
    EXPECT_FALSE(TEDF::IsValidEDFPlusFile(recording.Foreign));
    EXPECT_FALSE(TEDF::IsValidEDFPlusFile(recording.Text));
    // A missing file is answered with false, like one of the wrong format, not with an exception.
    EXPECT_FALSE(TEDF::IsValidEDFPlusFile(recording.Dir.File("missing.edf")));
    EXPECT_TRUE(TEDF::IsValidEDFFile(recording.Foreign, true));
    EXPECT_FALSE(TEDF::IsValidEDFFile(recording.Text, false));
}

} // namespace
} // namespace hypnova
