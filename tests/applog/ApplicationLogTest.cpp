/*
 * Exercises the log from two sides: a subclass that records what passes the level gate, and the
 * process-wide log that writes to a file or to the console. That log's level comes from an
 * application INI and its folder from APPDATA, so the tests redirect these before using it. The
 * settings are taken when the log is created, so FreeApplicationLog has to come before the first
 * call that should see new ones. It is called again at the end so that no later test inherits the
 * instance.
 */
#include <gtest/gtest.h>

#include "applog/ApplicationLog.h"
#include "common/Paths.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::ReadTextFile;
using test::TScopedEnv;
using test::TTempDir;
using test::WriteTextFile;

// Records what reaches the output slots.
class TRecordingLog : public TCustomApplicationLog {
public:
    // Kept in order of arrival and prefixed with the slot's name, so one comparison of the whole
    // list shows the order, the slot and that filtered calls left nothing.
    std::vector<std::string> Entries;

protected:
    void DoEnterMethod(const std::string& AName) override { Entries.push_back("enter:" + AName); }
    void DoExitMethod(const std::string& AName) override { Entries.push_back("exit:" + AName); }
    void DoError(const std::string& AText) override { Entries.push_back("error:" + AText); }
    void DoMessage(const std::string& AText) override { Entries.push_back("message:" + AText); }
    void DoNote(const std::string& AText) override { Entries.push_back("note:" + AText); }
    void DoWarning(const std::string& AText) override { Entries.push_back("warning:" + AText); }
};

HYPNOVA_EXCEPTION_CLASS(ENoExportMethodSpecifed, Exception);

// The gate is not a plain comparison: 0x4000 is refused for lying above the log's level, while
// 0x8000 is admitted although it is larger still.
TEST(ApplicationLogTest, LevelGate) {
    TRecordingLog log;
    EXPECT_EQ(log.LogLevel(), 3);
    const struct {
        uint16_t Level;
        bool Admitted;
    } cases[] = {{0, true},  {1, true},   {2, true},   {3, true},       {4, false},    {7, false},
                 {8, false}, {31, false}, {47, false}, {0x4000, false}, {0x8000, true}};
    for (const auto& c : cases)
        EXPECT_EQ(log.LogLevelEnabled(c.Level), c.Admitted) << c.Level;
    // Level 0 switches ordinary entries off altogether: even an entry of level 0 is refused, and
    // 0x8000 alone still passes here.
    log.SetLogLevel(0);
    EXPECT_FALSE(log.LogLevelEnabled(0));
    EXPECT_TRUE(log.LogLevelEnabled(0x8000));
}

TEST(ApplicationLogTest, EntriesAndTheirFormats) {
    TRecordingLog log;
    log.DebugMessage("step", 8); // filtered
    log.LogError("bad", 1);
    log.LogWarning("careful", 2);
    log.LogNote("note", 7); // filtered
    log.LogMessageFmt("%s=%d", {"n", 3}, 0);
    EXPECT_THROW(log.DebugMessageFmt("%d", {"x"}, 8), EConvertError); // formatted before the gate

    // The overloads differ in the prefix they build: class and method joined by a point, one name
    // alone, or none. In the call with "DoExport" and 1 the number is the level, not part of the
    // text. The calls that give no level must still pass the default gate of 3.
    const ENoExportMethodSpecifed error("No export method has been specified.");
    log.LogException(error, "TfmMain", "OnIdleHandler", 1);
    log.LogException(error, "TfmMain");
    log.LogException(error, "DoExport", 1);
    log.LogException(error);
    log.LogException(error, "DoExport", 8); // filtered

    // Opens the gate for the levels 47 and 8 used below, which the default of 3 would drop.
    log.SetLogLevel(0xFFFF);
    log.DebugValue(std::string("v"), "name", 47);
    log.DebugValue(std::string("alone"), "", 47);
    log.DebugValue(true, "flag", 47);
    log.DebugValue(42, "", 47);
    // Written with 18 significant digits, so the binary value nearest to 0.1 shows its tail as
    // 0.100000000000000006.
    log.DebugValue(0.1, "x", 47);
    // A list makes several entries: one with the count, then one for each item with its index,
    // here three in all.
    log.DebugValue(std::vector<std::string>{"a", "b"}, "", 47);
    log.DebugValue(TRect{1, 2, 3, 4}, "", 47);
    log.DebugClassName("TfmMain", "main", 8);
    // A null class name is allowed and gives a fixed text instead of a name.
    log.DebugClassName(nullptr, "", 8);

    const std::vector<std::string> expected = {
        "error:bad",
        "warning:careful",
        "message:n=3",
        "error:TfmMain.OnIdleHandler: Exception(ENoExportMethodSpecifed): No export method has been "
        "specified.",
        "error:TfmMain: Exception(ENoExportMethodSpecifed): No export method has been specified.",
        "error:DoExport: Exception(ENoExportMethodSpecifed): No export method has been specified.",
        "error:Exception(ENoExportMethodSpecifed): No export method has been specified.",
        "message:name=v",
        "message:alone",
        "message:flag=True",
        "message:42",
        "message:x=0.100000000000000006",
        "message:TStrings (2 items)",
        "message:(0) \"a\"",
        "message:(1) \"b\"",
        "message:Left:1 Top:2 Right:3 Bottom:4",
        "message:main: ClasName=TfmMain",
        "message:Object reference is nil.",
    };
    EXPECT_EQ(log.Entries, expected);
}

// Points the log at an application INI of the test's own and back again afterwards.
class ApplicationIniTest : public testing::Test {
protected:
    // FOldIni has already read the previous name by now, since members are initialised before
    // SetUp runs.
    void SetUp() override { SetApplicationIniFileName(FIni); }
    // Dropping the log keeps this test's level from reaching the next one. The old name goes back
    // before FDir is destroyed, so the setting never points into a removed folder.
    void TearDown() override {
        FreeApplicationLog();
        SetApplicationIniFileName(FOldIni);
    }

    TTempDir FDir;
    // Must stay declared after FDir, because members are initialised in declaration order and this
    // one calls it.
    const std::string FIni = FDir.File("Applic.INI");
    const std::string FOldIni = ApplicationIniFileName();
};

TEST_F(ApplicationIniTest, DestinationFromTheApplicationIni) {
    // With no INI, or with values that cannot be read as a boolean, the viewer is off and the file
    // on. Turning both off falls back to the file, unless a TCP destination is given, as in the
    // third case. Blanks around a value and its case do not matter.
    const struct {
        const char* Text;
        bool Viewer;
        bool File;
    } cases[] = {
        {nullptr, false, true},
        {"[ApplicationLogging]\nCodeSiteWriteToFile=False\nCodeSiteShowInViewer=0\n", false, true},
        {"[ApplicationLogging]\nCodeSiteWriteToFile=false\nCodeSiteShowInViewer="
         "False\nCodeSiteTCPDestination=host\n",
         false, false},
        {"[ApplicationLogging]\nCodeSiteShowInViewer=1\n", true, true},
        {"[ApplicationLogging]\nCodeSiteShowInViewer=perhaps\nCodeSiteWriteToFile=sure\n", false, true},
        {"[ApplicationLogging]\nCodeSiteShowInViewer= TRUE \nCodeSiteWriteToFile=0\n", true, false},
    };
    for (const auto& c : cases) {
        // The case without a file works only as the first one: nothing deletes the INI that a
        // later case writes.
        if (c.Text)
            WriteTextFile(FIni, c.Text);
        const TCodeSiteDestination destination = ApplicationLogDestination();
        EXPECT_EQ(destination.ViewerActive, c.Viewer) << (c.Text ? c.Text : "no file");
        EXPECT_EQ(destination.LogFileActive, c.File) << (c.Text ? c.Text : "no file");
    }
}

TEST_F(ApplicationIniTest, LevelFromTheApplicationIni) {
    // Text that is no number, or a number outside 0 to 65535, gives the default 3. The bounds
    // matter because the result has 16 bits: cut down to that size, 65536 would become 0 and
    // silence the log, and -1 would become 65535 and admit everything.
    const struct {
        const char* Text;
        uint16_t Level;
    } cases[] = {
        {nullptr, 3},
        {"[ApplicationLogging]\nLogLevel=11\n", 11},
        {"[ApplicationLogging]\nLogLevel= 0 \n", 0},
        {"[ApplicationLogging]\nLogLevel=65535\n", 65535},
        {"[ApplicationLogging]\nLogLevel=65536\n", 3},
        {"[ApplicationLogging]\nLogLevel=-1\n", 3},
        {"[ApplicationLogging]\nLogLevel=all\n", 3},
    };
    for (const auto& c : cases) {
        if (c.Text)
            WriteTextFile(FIni, c.Text);
        EXPECT_EQ(ApplicationLogLevel(), c.Level) << (c.Text ? c.Text : "no file");
    }
    // The log takes it when it is created.
    TTempDir appdata;
    TScopedEnv steer("APPDATA", appdata.Path());
    WriteTextFile(FIni, "[ApplicationLogging]\nLogLevel=11\n");
    // Forces the next call to create a log that reads level 11. The debug entry of level 8 then
    // passes, which it would not at the default 3.
    FreeApplicationLog();
    ApplicationLog().DebugMessage("a debug entry", 8);
    // The log is still open here, so the entry has to reach the file when it is logged and not
    // only when the log is freed.
    EXPECT_NE(ReadTextFile(appdata.File("applog_tests/Log/CodesiteLog.csl")).find("a debug entry"),
              std::string::npos);
}

// The fallback folder counts only if it holds the file and the primary one does not. When neither
// has it, the primary path is returned although nothing exists there, as the last call shows for
// the debug name.
TEST(ApplicationLogTest, LocatesTheApplicationIni) {
    TTempDir primary, fallback;
    EXPECT_EQ(LocateApplicationIniFile(primary.Path(), fallback.Path(), false), primary.File("Applic.INI"));
    WriteTextFile(fallback.File("Applic.INI"), "");
    EXPECT_EQ(LocateApplicationIniFile(primary.Path(), fallback.Path(), false), fallback.File("Applic.INI"));
    WriteTextFile(primary.File("Applic.INI"), "");
    EXPECT_EQ(LocateApplicationIniFile(primary.Path(), fallback.Path(), false), primary.File("Applic.INI"));
    EXPECT_EQ(LocateApplicationIniFile(primary.Path(), fallback.Path(), true),
              primary.File("Applic_Debug.INI"));
}

TEST(ApplicationLogTest, WritesTheLogFileUnderAppData) {
    TTempDir appdata;
    TScopedEnv steer("APPDATA", appdata.Path());
    // A log left by an earlier test would keep its old folder, so it has to go after APPDATA is
    // set and before the first entry.
    FreeApplicationLog();
    ApplicationLog().LogError("an error entry", 1);
    ApplicationLog().DebugMessage("a debug entry", 8);
    ApplicationLog().LogWarning("a warning entry", 2);
    {
        // The timer writes its EXIT line with the elapsed time when it is destroyed, so the inner
        // scope must close before the file is read.
        const IAppLogTimer timer = ApplicationLog().Timer("Prepare", 1);
        EXPECT_NE(timer, nullptr);
        // Level 31 is above the gate of 3: the caller gets a null pointer and nothing is written
        // at either end.
        EXPECT_EQ(ApplicationLog().TraceMethod("Traced", 31), nullptr);
    }
    const std::string file = appdata.File("applog_tests/Log/CodesiteLog.csl");
    ASSERT_TRUE(FileExists(file));
    const std::string text = ReadTextFile(file);
    EXPECT_NE(text.find("ERROR   an error entry"), std::string::npos) << text;
    EXPECT_NE(text.find("WARNING a warning entry"), std::string::npos);
    EXPECT_EQ(text.find("a debug entry"), std::string::npos);
    // Holds for both calls: the timer writes no line on entry, and the trace was filtered.
    EXPECT_EQ(text.find("ENTER"), std::string::npos);
    EXPECT_NE(text.find("EXIT    Prepare (ran for "), std::string::npos);
    FreeApplicationLog();
}

TEST(ApplicationLogTest, AnUnwritableLogFolderDoesNotStopTheProgram) {
    TTempDir dir;
    // A plain file in the place of the folder makes creating the log folder below it fail.
    WriteTextFile(dir.File("blocker"), "a file where a folder should be");
    TScopedEnv steer("APPDATA", dir.File("blocker"));
    FreeApplicationLog();
    // Capture starts before the first use of the log, because the notice about the console comes
    // while the log is being set up.
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(ApplicationLog().LogError("still fine", 1));
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("logging to the console only"), std::string::npos) << console;
    EXPECT_NE(console.find("still fine"), std::string::npos) << console;
    // The change to the console also shows in the engine's destination, not just in the output.
    EXPECT_TRUE(ApplicationLog().Engine().Destination().ViewerActive);
    FreeApplicationLog();
}

} // namespace
} // namespace hypnova
