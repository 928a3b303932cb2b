/*
 * Checks file and memory streams against known bytes, then a multicast event against a log its
 * handlers append to. The stream part mixes reads, seeks and a write on one temporary file, so
 * each expectation depends on the position left before it. The event part builds up one log across
 * several firings and compares it once near the end, so call order matters.
 */
#include <gtest/gtest.h>

#include "common/MultiCast.h"
#include "common/Streams.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

TEST(StreamsTest, ReadAheadNeverServesBytesAWriteChanged) {
    test::TTempDir dir;
    test::WriteTextFile(dir.File("data"), "abcdefghijklmnop");
    TMinimalReadBufferSizeFileStream stream(dir.File("data"), TFileOpenMode::fmOpenReadWrite);
    stream.SetMinimalReadBufferSize(8);
    char bytes[4] = {};
    ASSERT_EQ(stream.Read(bytes, 4), 4u);
    EXPECT_EQ(std::string(bytes, 4), "abcd");
    stream.SetPosition(4);
    // Overwrites offsets 4 to 6, which the 8-byte minimum may already have read ahead; the next
    // read from 2 must join old "cd" to new "XY".
    stream.Write("XYZ", 3);
    stream.SetPosition(2);
    ASSERT_EQ(stream.Read(bytes, 4), 4u);
    EXPECT_EQ(std::string(bytes, 4), "cdXY");
    stream.SetPosition(14);
    EXPECT_EQ(stream.Read(bytes, 4), 2u); // only what is left
    EXPECT_EQ(stream.Position(), 16);
    EXPECT_EQ(stream.Size(), 16);
    EXPECT_THROW(TFileStream(dir.File("missing"), TFileOpenMode::fmOpenRead), EFOpenError);

    TMemoryStream memory;
    memory.Write("hello", 5);
    memory.SetPosition(1);
    ASSERT_EQ(memory.Read(bytes, 4), 4u);
    EXPECT_EQ(std::string(bytes, 4), "ello");
}

class TListener : public TMultiCastSubscriber {
public:
    std::vector<std::string>* Log = nullptr;
};

TEST(MultiCastTest, HandlersOrderDisableAndDestruction) {
    std::vector<std::string> log;
    TCustomMultiCastNotify event;
    int owner = 0;
    event.Add(&owner, "first", [&](void*) { log.push_back("first"); });
    // Same owner and name as the entry before: the first handler stays, so "twice" must not appear
    // in the log.
    event.Add(&owner, "first", [&](void*) { log.push_back("twice"); }); // already present
    event.Add(&owner, "failing", [&](void*) {
        log.push_back("failing");
        throw Exception("handler error");
    });
    {
        TListener listener;
        event.Add(&listener, "listener",
                  [&](void* sender) { log.push_back(sender ? "listener with sender" : "listener"); });
        // The failing handler keeps the news from nobody, and its failure reaches the caller after all.
        try {
            event.DoEvent();
            ADD_FAILURE() << "the handler's failure was swallowed";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "handler error");
        }
        int sender = 0;
        EXPECT_THROW(event.DoEventFor(&sender), Exception);
        // The sender must be cleared even when a handler's exception ends the call.
        EXPECT_EQ(event.Sender(), nullptr);
    }
    EXPECT_EQ(event.Count(), 2u); // the listener left when it was destroyed
    event.Disable();
    event.DoEvent();
    event.Enable();
    event.Remove(&owner, "failing");
    event.DoEvent();
    // Three entries come from DoEvent, three from DoEventFor, none while disabled, and one after
    // "failing" is removed.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "failing", "listener", "first", "failing",
                                             "listener with sender", "first"}));
    try {
        // The earlier Disable is already matched, so this extra Enable must assert.
        event.Enable();
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.FixedText(), "Assertion failure");
    }
}

} // namespace
} // namespace hypnova
