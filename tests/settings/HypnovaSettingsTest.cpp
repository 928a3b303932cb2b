/*
 * Checks the INI-backed program settings from the key catalogue up to the shared settings object.
 * Tests write INI text into a temporary folder, open it through a local THypnovaSettingsINIStorage
 * or through OpenProgramSettings, and compare both the values read and the files left on disk. The
 * shared object behind ProgramSettings() outlives a test body, so tests that open it end by
 * calling FreeProgramSettings. Environment variables and the current folder are changed through
 * scoped objects, because file lookup and macro expansion depend on them.
 */
#include <gtest/gtest.h>

#include "common/Paths.h"
#include "settings/INISupport.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::ReadTextFile;
using test::TScopedCurrentDir;
using test::TScopedEnv;
using test::TTempDir;
using test::WriteTextFile;

// Walks sample ids in both directions, id to path and path to id, so a shifted row in the
// catalogue shows up as a wrong name or path.
TEST(HypnovaKeyCatalogueTest, KeyPathsAndIds) {
    // Pins the size of the catalogue: adding or removing an id has to change this number as well.
    EXPECT_EQ(kHypnovaKeyValueIdCount, 102u);
    const THypnovaSettingsKeyIdConverter converter;
    const struct {
        THypnovaKeyValueId Id;
        const char* Name;
        const char* KeyPath;
    } cases[] = {
        {kvAdminPasswordMD5, "kvAdminPasswordMD5", "SystemInfo/AdminId"},
        {kvDirOverview, "kvDirOverview", "Directories/Overview"},
        {kvManualAnalysisUsers, "kvManualAnalysisUsers", "ManualAnalysisUsers/User"},
        {kvSleepAnalysisAutopage, "kvSleepAnalysisAutopage", "SleepAnalysis/Autopage"},
        {kvMaxYieldMS, "kvMaxYieldMS", "ManualAnalysis/MaxYieldMS"},
        {kvIgnoreLetterCase, "kvIgnoreLetterCase", "Annotations/IgnoreLetterCase"},
        {kvOximetrySignalLabel, "kvOximetrySignalLabel", "Oximetry/SignalLabel"},
        {kvOximetryPulseRateSignalLabel, "kvOximetryPulseRateSignalLabel", "Oximetry/PulseRateSignalLabel"},
        {kvOximetryArtifactExpression, "kvOximetryArtifactExpression", "Oximetry/ArtifactExpression"},
        {kvRespiratoryScoredHypopneaRule, "kvRespiratoryScoredHypopneaRule",
         "Respiratory/ScoredHypopneaRule"},
        {kvLimbMovementsWithoutLeg, "kvLimbMovementsWithoutLeg", "LimbMovements/WithoutLeg"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(KeyValueIdName(c.Id), c.Name);
        EXPECT_EQ(converter.GetKeyPath(c.Id), c.KeyPath);
        EXPECT_EQ(converter.GetHypnovaId(c.KeyPath), c.Id);
    }
    // Lookup ignores letter case and accepts a trailing number, so numbered records share one id:
    // "user12" finds the id whose path is "ManualAnalysisUsers/User".
    EXPECT_EQ(converter.GetHypnovaId("manualanalysisusers/user12"), kvManualAnalysisUsers);
    EXPECT_EQ(converter.GetHypnovaId("Annotations/DefBarColor3"), kvDefaultAnnotationBarColor);
    try {
        // An unknown path raises an exception; there is no "not found" id for callers to test.
        converter.GetHypnovaId("Nowhere/Nothing");
        FAIL() << "no exception";
    } catch (const ESettingsKeyConverter& e) {
        EXPECT_EQ(e.Message(), "Key not found");
    }
}

TEST(HypnovaSettingsTest, BuiltInDefaultsAnswerWhenTheFilesAreSilent) {
    TTempDir dir;
    WriteTextFile(dir.File("hypnova.ini"),
                  "[Main]\nUserINIFileName=" + dir.File("user.ini") + "\n[ManualAnalysis]\nMaxYieldMS=\n");
    THypnovaSettingsINIStorage settings(dir.File("hypnova.ini"));
    // The second argument is a sum of store bits: 4 user, 2 program, 1 default. 3 therefore leaves
    // the user file out. An empty value counts as found, so neither the built-in default nor the
    // fallback "x" is returned.
    EXPECT_EQ(settings.ReadString(kvMaxYieldMS, 3, "x"), ""); // present but empty in the program file
    // The program file lacks this key, so the search goes on to the default store and finds "5"
    // there; the fallback is not reached.
    EXPECT_EQ(settings.ReadString(kvMaxRetryOpenEDF, 3, "x"), "5");
    EXPECT_EQ(settings.ReadString(kvSleepAnalysisMode, 7, ""), "AASM2007");
    EXPECT_EQ(settings.ReadString(kvSleepAnalysisAutopage, 1, ""), "True");
    // This key has no built-in default and neither file holds it, so even with all three stores
    // searched the fallback comes back.
    EXPECT_EQ(settings.ReadString(kvFileVersion, 7, "none"), "none");
    // ReadString returns the stored text with its macro still unexpanded.
    EXPECT_EQ(settings.ReadString(kvDirOverview, 1, ""), "%COMMON_APPDATA%\\Hypnova\\Overview");
    std::string value;
    // A numbered key can have a default of its own for its number, although the catalogue maps the
    // numbers to one id. Read takes the path, so it can tell them apart.
    EXPECT_TRUE(settings.Read("Annotations/DefBarColor7", value, 1));
    EXPECT_EQ(value, "clOlive");
    EXPECT_TRUE(settings.Read("ManualAnalysis/InactivityTimeout", value, 1));
    EXPECT_EQ(value, "0");
    // The list is a single value: semicolons part the records, commas the fields. The quotes come
    // back as stored, including the empty unit that ends the last record.
    EXPECT_EQ(
        settings.ReadString(kvDefaultCalibrations, 1, ""),
        "\"EEG\", 50, -50, \"uV\";\"EMG\", -100, 100, \"uV\";\"EOG\", -125, 125, \"uV\";\"ECG\", -100, 100, "
        "\"uV\";\"Pulse\", 50, 200, \"BPM\";\"SaO2\", 75, 100, \"%\";\"Hypnogram\", -0.9, 6.9, \"\"");
    // Here each record has an outer pair of quotes around it and the inner quotes are not doubled,
    // which is why the text starts with two quote characters.
    EXPECT_EQ(settings.ReadString(kvDefaultMarkerSizes, 1, ""),
              "\"\"EEG\", \"((?i)^EEG)\", 75, \"uV\", 1\";\"\"EMG\", \"((?i)^EMG)\", 7, \"uV\", 0.5\";"
              "\"\"Respiration\", \"((?i)^Resp)\", 25%, \"\", 10\"");
    EXPECT_EQ(settings.GetKey(kvDirOverview), "Overview");
    EXPECT_EQ(settings.GetPath(kvDirOverview, false), "Directories/");
    // The flag drops the trailing slash; without it the path can be joined directly with what
    // GetKey returns.
    EXPECT_EQ(settings.GetPath(kvDirOverview, true), "Directories");
    // The name comes from Main/UserINIFileName in the program file, so the program file has to be
    // read before the user file can be opened.
    EXPECT_EQ(settings.GetFilename(kStorageUser), dir.File("user.ini"));

    settings.WriteString(kvMaxYieldMS, "250", kStorageUser);
    // The program store is written last, yet the read below still gives "250": the order of the
    // stores decides, not the order of the writes.
    settings.WriteString(kvMaxYieldMS, "1", kStorageProgram);
    EXPECT_EQ(settings.ReadString(kvMaxYieldMS, 7, ""), "250");
    EXPECT_TRUE(settings.ChangedKeys().Contains(kvMaxYieldMS));
    // Both writes touched the same key, and the set of changed keys holds it once.
    EXPECT_EQ(settings.ChangedKeys().Count(), 1u);
}

// Covers where the user file's name comes from and what the constructor does when the folder
// cannot be made, the file cannot be read, or no name is given.
TEST(HypnovaSettingsTest, UserFileFromTheProgramSettingsWithMacros) {
    TTempDir dir;
    // The built-in user file name starts at APPDATA, so this setting brings it into the temporary
    // folder.
    TScopedEnv appdata("APPDATA", dir.File("roaming"));
    WriteTextFile(dir.File("p.ini"), "");
    {
        THypnovaSettingsINIStorage settings(dir.File("p.ini")); // the built-in user file name
        EXPECT_EQ(settings.GetFilename(kStorageUser), dir.File("roaming/Hypnova/hypnova_user.ini"));
        // The constructor has made the folder already; nothing has been written to the settings
        // yet.
        EXPECT_TRUE(DirectoryExists(dir.File("roaming/Hypnova")));
    }
    // A plain file stands where a folder is needed, so creating "sub" beneath it fails whatever
    // rights the test runs with.
    WriteTextFile(dir.File("blocker"), "");
    WriteTextFile(dir.File("p.ini"), "[Main]\nUserINIFileName=" + dir.File("blocker") + "\\sub\\u.ini\n");
    try {
        THypnovaSettingsINIStorage settings(dir.File("p.ini"));
        FAIL() << "no exception";
    } catch (const ESettingsStorage& e) {
        // The message shows the folder with its backslash already turned into a slash, followed by
        // the system's own reason.
        EXPECT_EQ(e.Message(), "Unable to create the user settings directory. [" + dir.File("blocker") +
                                   "/sub]: Not a directory");
    }
    // Errors while reading a file pass through unchanged, and the file is left as it was.
    WriteTextFile(dir.File("p.ini"), std::string("[Main]\0", 7));
    // The zero byte makes the file something other than INI text. The explicit length of 7 (six
    // characters plus the zero) is needed, since a plain literal would end before it.
    EXPECT_THROW(THypnovaSettingsINIStorage settings(dir.File("p.ini")), EIniFileError);
    EXPECT_EQ(ReadTextFile(dir.File("p.ini")), std::string("[Main]\0", 7));

    // With an empty program name there is no user file either: the built-in user file name is not
    // applied.
    THypnovaSettingsINIStorage noFile("");
    EXPECT_EQ(noFile.GetFilename(kStorageUser), "");
    EXPECT_EQ(noFile.GetFilename(kStorageProgram), "");
}

// Follows the shared settings object through opening, reopening under another name, and release.
TEST(ProgramSettingsTest, OpeningWritesTheFileVersionIntoTheUserFile) {
    TTempDir dir;
    WriteTextFile(dir.File("cfg/hypnova.ini"), "[Main]\nUserINIFileName=" + dir.File("user/u.ini") + "\n");
    OpenProgramSettings(dir.File("cfg/hypnova.ini"));
    // The whole file is compared, so opening may add the version and nothing else.
    EXPECT_EQ(ReadTextFile(dir.File("user/u.ini")), "[Main]\nFileVersion=2\n");
    EXPECT_TRUE(ProgramSettings().AutoSaveChanges());
    ProgramSettings().WriteString(kvDirOverview, "%APPDATA%\\Overview", kStorageUser);
    // Autosave is on, so the value is in the file without a save call, and its macro is stored as
    // written.
    EXPECT_NE(ReadTextFile(dir.File("user/u.ini")).find("Overview=%APPDATA%\\Overview"), std::string::npos);

    // A relative name is taken from the current folder; its folder is created.
    {
        TScopedCurrentDir cwd(dir.Path());
        // Opening again without freeing first is allowed: from here on ProgramSettings() answers
        // for the new file.
        OpenProgramSettings("new/sub/hypnova.ini");
        EXPECT_EQ(ProgramSettings().GetFilename(kStorageProgram), dir.File("new/sub/hypnova.ini"));
        EXPECT_TRUE(DirectoryExists(dir.File("new/sub")));
    }
    FreeProgramSettings();
    try {
        // After release the accessor asserts; it does not create an object on demand.
        ProgramSettings();
        FAIL() << "no exception";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.FixedText(), "Not initialized");
    }
}

// The search order is hypnova.ini in the current folder, then the file named by the locator, then
// the configured default. The test adds these from the last to the first, so each step has to
// override the one before.
TEST(ProgramSettingsTest, LocatingTheProgramSettingsFile) {
    TTempDir dir;
    TScopedCurrentDir cwd(dir.Path());
    // The locator file and the default both lie under this folder, so the test controls what is
    // found there.
    TScopedEnv common("COMMON_APPDATA", dir.File("common"));
    // Nothing anywhere: the configured default, expanded.
    EXPECT_EQ(GetConfigurationFilename(), "%COMMON_APPDATA%\\Hypnova\\hypnova.ini");
    // GetConfigurationFilename keeps the macro, while LocateProgramSettingsFile expands it and
    // converts the separators. The file named need not exist.
    EXPECT_EQ(LocateProgramSettingsFile(), dir.File("common/Hypnova/hypnova.ini"));

    // A locator without the key gives the default; with it, the named file.
    WriteTextFile(dir.File("common/Hypnova/ConfigurationFileLocation.ini"), "[Files]\nOther=1\n");
    EXPECT_EQ(GetConfigurationFilename(), "%COMMON_APPDATA%\\Hypnova\\hypnova.ini");
    WriteTextFile(dir.File("common/Hypnova/ConfigurationFileLocation.ini"),
                  "[Files]\nConfigurationFilename=%COMMON_APPDATA%\\Lab\\lab.ini\n");
    EXPECT_EQ(LocateProgramSettingsFile(), dir.File("common/Lab/lab.ini"));

    // "hypnova.ini" in the current folder comes first.
    WriteTextFile(dir.File("hypnova.ini"), "");
    EXPECT_EQ(LocateProgramSettingsFile(), dir.File("hypnova.ini"));

    std::string errorText;
    // Problems come back as false plus a text, not as an exception, unlike opening the storage
    // directly.
    EXPECT_TRUE(LoadProgramSettings(errorText));
    EXPECT_EQ(ProgramSettings().GetFilename(kStorageProgram), dir.File("hypnova.ini"));
    // One zero byte is enough to spoil the file. Without the length argument the string would be
    // empty, and an empty file is a valid INI file.
    WriteTextFile(dir.File("hypnova.ini"), std::string("\0", 1));
    EXPECT_FALSE(LoadProgramSettings(errorText));
    EXPECT_EQ(errorText, "Hypnova is unable to load the program settings file\r\n\"" +
                             dir.File("hypnova.ini") + "\"\r\n\r\nError: The file \"" +
                             dir.File("hypnova.ini") + "\" is not an INI text file.");
    FreeProgramSettings();
}

TEST(ProgramSettingsTest, SettingsDirectoriesAndStagingMode) {
    TTempDir dir;
    WriteTextFile(dir.File("hypnova.ini"), "[Main]\nUserINIFileName=" + dir.File("u.ini") + "\n");
    OpenProgramSettings(dir.File("hypnova.ini"));

    // The empty user value hides the built-in default, so the result is empty too and no folder is
    // asked for.
    ProgramSettings().WriteString(kvDirOverview, "", kStorageUser);
    EXPECT_EQ(GetSettingsDirectory(kvDirOverview, ""), "");
    ProgramSettings().WriteString(kvDirOverview, dir.File("over\\view"), kStorageUser);
    EXPECT_EQ(GetSettingsDirectory(kvDirOverview, ""), dir.File("over/view"));
    // Asking for the directory creates it, including the missing parent "over".
    EXPECT_TRUE(DirectoryExists(dir.File("over/view")));
    WriteTextFile(dir.File("blocker"), "");
    ProgramSettings().WriteString(kvDirOverview, dir.File("blocker/x"), kStorageUser);
    try {
        GetSettingsDirectory(kvDirOverview, "");
        FAIL() << "no exception";
    } catch (const EProgram& e) {
        // The message gives the name of the id, not its path in the file.
        EXPECT_EQ(e.Message(), "Error: Directory specified by key kvDirOverview does not exist");
    }

    // Only "R&K", in either letter case, turns AASM off; an unknown text counts as AASM.
    const struct {
        const char* Mode;
        bool AASM;
    } modes[] = {{"R&K", false}, {"r&k", false}, {"AASM2007", true}, {"anything", true}};
    for (const auto& m : modes) {
        ProgramSettings().WriteString(kvSleepAnalysisMode, m.Mode, kStorageUser);
        EXPECT_EQ(IsSleepAnalysisModeAASM(), m.AASM) << m.Mode;
    }
    ProgramSettings().EraseKey(kvSleepAnalysisMode, kStorageUser);
    // The default store has to lose the key as well, or its "AASM2007" would answer and the
    // missing case would go untested.
    ProgramSettings().EraseKey(kvSleepAnalysisMode, kStorageDefault);
    EXPECT_TRUE(IsSleepAnalysisModeAASM()); // missing everywhere
    FreeProgramSettings();
}

// Macros are replaced first and separators converted; a result that is still relative then gets
// the current folder in front.
TEST(ProgramSettingsTest, ExpandFolderMacros) {
    TTempDir dir;
    TScopedCurrentDir cwd(dir.Path());
    TScopedEnv appdata("APPDATA", "/srv/roaming");
    TScopedEnv variable("HYPNOVA_TEST_DATA", "/data/lab");
    TScopedEnv selfReferring("HYPNOVA_LOOP", "%HYPNOVA_LOOP%");
    // A name that is not set stays as text. "%HYPNOVA_NOT_SET%\x" then does not start with a
    // slash, so it is treated as relative. A lone percent sign is ordinary text, and an empty
    // input stays empty without gaining a folder.
    const struct {
        const char* Text;
        std::string Expected;
    } cases[] = {
        {"%APPDATA%\\Hypnova\\hypnova_user.ini", "/srv/roaming/Hypnova/hypnova_user.ini"},
        {"%appdata%/x", "/srv/roaming/x"},
        {"%HYPNOVA_TEST_DATA%\\Overview", "/data/lab/Overview"},
        {"%HYPNOVA_NOT_SET%\\x", dir.Path() + "/%HYPNOVA_NOT_SET%/x"},
        {"relative\\dir", dir.Path() + "/relative/dir"},
        {"50%", dir.Path() + "/50%"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandFolderMacros(c.Text), c.Expected) << c.Text;
    // A variable whose value names itself must not expand for ever.
    EXPECT_EQ(ExpandFolderMacros("%HYPNOVA_LOOP%/a%b%"), dir.Path() + "/%HYPNOVA_LOOP%/a%b%");
}

TEST(ProgramSettingsTest, CopyFileKeepDate) {
    TTempDir dir;
    WriteTextFile(dir.File("src.ini"), std::string(20000, 'x'));
    CopyFileKeepDate(dir.File("src.ini"), dir.File("copy.ini"));
    EXPECT_EQ(ReadTextFile(dir.File("copy.ini")), std::string(20000, 'x'));
    // The folder has to exist beforehand: an existing folder as target receives the file under its
    // source name, whereas any other target is taken as the new file's name.
    ForceDirectories(dir.File("into"));
    CopyFileKeepDate(dir.File("src.ini"), dir.File("into"));
    EXPECT_TRUE(FileExists(dir.File("into/src.ini")));
    EXPECT_THROW(CopyFileKeepDate(dir.File("missing.ini"), dir.File("x.ini")), EFOpenError);
    // Missing target folders are not created. The exception type tells the two sides apart: open
    // error for the source, create error for the target.
    EXPECT_THROW(CopyFileKeepDate(dir.File("src.ini"), dir.File("no/such/x.ini")), EFCreateError);
}

} // namespace
} // namespace hypnova
