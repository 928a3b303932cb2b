/*
 * Checks the helpers that touch the system: special folders, the program's own path, the event
 * hook, threads, file names and text. The folder tests steer the lookup through environment
 * variables held by scoped objects, so the order and lifetime of those objects decide what a
 * lookup sees. The event hook is shared by the whole process and is cleared again by the test that
 * sets it.
 */
#include <gtest/gtest.h>

#include "Version.h"
#include "common/Exceptions.h"
#include "common/Paths.h"
#include "common/Platform.h"
#include "common/StrUtils.h"
#include "common/Threads.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::TScopedEnv;

TEST(PlatformTest, SpecialFoldersFromEnvironmentElseXdg) {
    // The slash at the end is dropped from the answer, and the folder's name is found in any
    // letter case.
    TScopedEnv appdata("APPDATA", "/tmp/steered-appdata/");
    EXPECT_EQ(SpecialFolderPath("appdata"), "/tmp/steered-appdata");
    {
        // An empty variable counts as not set, so the lookup goes on to XDG_DATA_HOME.
        TScopedEnv noCommon("COMMON_APPDATA", "");
        TScopedEnv noLocal("LOCAL_APPDATA", "");
        TScopedEnv xdg("XDG_DATA_HOME", "/srv/share");
        EXPECT_EQ(SpecialFolderPath("COMMON_APPDATA"), "/srv/share");
        EXPECT_EQ(SpecialFolderPath("LOCAL_APPDATA"), "/srv/share");
    }
    TScopedEnv noPrograms("PROGRAM_FILES", "");
    EXPECT_EQ(SpecialFolderPath("PROGRAM_FILES"), "/opt");
    EXPECT_EQ(SpecialFolderPath("NOT_A_FOLDER"), "");
    // A macro with an unknown name stays in the text as it was, and the backslash after a known
    // one is not converted.
    EXPECT_EQ(ExpandSpecialFolderMacros("%AppData%\\Hypnova and %UNKNOWN%"),
              "/tmp/steered-appdata\\Hypnova and %UNKNOWN%");
    size_t count = 0;
    SpecialFolders(count);
    // This number must change together with the list of folders.
    EXPECT_EQ(count, 15u);
}

TEST(PlatformTest, ProgramFileAndVersion) {
    // Tied to the name of the test binary, so renaming that breaks the test; the debugger check
    // below fails when the tests are run under one.
    EXPECT_EQ(ProgramName(), "common_tests");
    EXPECT_TRUE(FileExists(ProgramFileName()));
    EXPECT_EQ(ProgramDirectory().back(), '/');
    EXPECT_FALSE(IsDebuggerAttached());
    EXPECT_STRNE(version::kFileVersion, "");
}

TEST(PlatformTest, ProcessEventsCallsTheInstalledHandler) {
    int calls = 0;
    // The handler refers to a local variable, so it has to be removed before the test returns.
    // With none installed, ProcessEvents does nothing and the count stays at 1.
    SetProcessEventsHandler([&] { ++calls; });
    ProcessEvents();
    SetProcessEventsHandler(nullptr);
    ProcessEvents();
    EXPECT_EQ(calls, 1);
}

// What a thread's method raises does not leave the thread: its owner reads it once the thread ended.
TEST(ThreadTest, AFailureOfTheMethodIsKeptForTheOwner) {
    // A plain bool is enough because it is read only after Join.
    bool ended = false;
    TSimpleThread failing([](TSimpleThread&, void*) { throw EConvertError("no such number"); }, nullptr);
    failing.Start([&] { ended = true; });
    failing.Join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(failing.Failure(), "no such number");
    TSimpleThread fine([](TSimpleThread&, void*) {}, nullptr);
    fine.Start();
    fine.Join();
    // An empty text means that the method ended without an exception.
    EXPECT_EQ(fine.Failure(), "");
}

TEST(DiskTest, FileNameParts) {
    EXPECT_EQ(ExtractFilePath("/a/b/c.edf"), "/a/b/");
    EXPECT_EQ(ExtractFileDir("/a/b/c.edf"), "/a/b");
    // A backslash separates folders as well as a slash does.
    EXPECT_EQ(ExtractFileName("C:\\PSG\\N0123.edf"), "N0123.edf");
    // The dot belongs to the folder, not to the file name, so there is no extension to return or
    // to replace.
    EXPECT_EQ(ExtractFileExt("/a.b/c"), "");
    EXPECT_EQ(ChangeFileExt("/a/N0123.edf", ".pdf"), "/a/N0123.pdf");
    EXPECT_EQ(ChangeFileExt("/a.b/noext", ".xml"), "/a.b/noext.xml");
    EXPECT_EQ(JoinPath("", "x.ini"), "x.ini");
    EXPECT_EQ(JoinPath("/d", ""), "/d");
    EXPECT_EQ(JoinPath("/d/", "x.ini"), "/d/x.ini");
    // The single dot is dropped, the double dot takes "b" away with it, and the backslash becomes
    // a slash.
    EXPECT_EQ(ExpandFileName("/a/./b/../c\\d.ini"), "/a/c/d.ini");
    EXPECT_EQ(ExpandFileName(""), "");
    EXPECT_EQ(ExpandFileName("rel.ini"), GetCurrentDir() + "/rel.ini");
}

TEST(DiskTest, ForceDirectoriesCreatesParents) {
    test::TTempDir dir;
    const std::string deep = dir.File("a/b/c");
    EXPECT_TRUE(ForceDirectories(deep));
    EXPECT_TRUE(DirectoryExists(deep));
    EXPECT_FALSE(FileExists(deep));
    test::WriteTextFile(dir.File("file"), "x");
    // A regular file stands where a folder is needed; this is answered with false, not with an
    // exception.
    EXPECT_FALSE(ForceDirectories(dir.File("file/sub")));
    EXPECT_TRUE(CanOpenForWriting(dir.File("file")));
    EXPECT_FALSE(CanOpenForWriting(dir.File("missing")));
}

TEST(StrUtilsTest, TextHelpers) {
    EXPECT_EQ(Trim("\t a b \r\n"), "a b");
    EXPECT_TRUE(SameText("ManualAnalysis", "MANUALANALYSIS"));
    EXPECT_TRUE(StartsText("main/", "Main/FileVersion"));
    EXPECT_EQ(ReplaceAll("a%S b %s", "%s", "X", true), "aX b X");
    // A carriage return with its line feed counts as one break, while two line feeds leave an
    // empty line between them.
    EXPECT_EQ(SplitLines("a\r\nb\rc\n\nd"), (std::vector<std::string>{"a", "b", "c", "", "d"}));
    EXPECT_EQ(Utf8Length("Jos\xC3\xA9"), 4u);
    // Lengths count characters, not bytes: the first two characters here take three bytes.
    EXPECT_EQ(Utf8Left("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
    EXPECT_EQ(Utf8ToLatin1("Jos\xC3\xA9 \xE2\x82\xAC"), "Jos\xE9 ?");
}

} // namespace
} // namespace hypnova
