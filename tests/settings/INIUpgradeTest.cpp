/*
 * Checks the conversion of an old user settings file to the version 2 layout, first as text and
 * then on disk. Two tests drive TUserINIUpgradeV0toV2 alone: once SetFilename has named the input,
 * IsConverted and NewIni give the result and the file stays untouched. The other two go through
 * OpenProgramSettings, which finds the user file through hypnova.ini, keeps a .bak copy and
 * replaces the file. The opened settings are global, so a successful open is followed by
 * FreeProgramSettings before the next one.
 */
#include <gtest/gtest.h>

#include "common/Paths.h"
#include "settings/INISupport.h"
#include "settings/INIUpgrade.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::ReadTextFile;
using test::TTempDir;
using test::WriteTextFile;

// Mixes keys that get a new name, keys copied as they are, one value that is rewritten and entries
// marked "dropped" that have no place in the new sections. It lists EMGRAT but no EMGLAT, so the
// absent list has to come out with a count of 0. The tests compare whole files with this text, so
// a change here also changes expectedStart.
const std::string kOldUserFile = "[LastBrowsePath]\n"
                                 "OpenFilesDialog=/data/psg\n"
                                 "Other=dropped\n"
                                 "[MRUItems]\n"
                                 "Templates_Count=2\n"
                                 "Templates_Item0=/t/a.fr3\n"
                                 "Templates_Item1=/t/b.fr3\n"
                                 "OpenFileOrTemplate_Count=1\n"
                                 "OpenFileOrTemplate_Item0=/data/n1.edf\n"
                                 "[dlgmainform]\n"
                                 "WindowState=2\n"
                                 "[SleepScoring]\n"
                                 "AutoPage=1\n"
                                 "DefaultReportTemplate=/t/default.fr3\n"
                                 "[TimeWindow]\n"
                                 "SidePanelWidthLeft=7\n"
                                 "ShowRangeInSignalPane=1\n"
                                 "Unknown=dropped\n"
                                 "[AutomaticLMAnalysis]\n"
                                 "EMGRAT_Count=1\n"
                                 "EMGRAT_Item0=Leg R\n"
                                 "[Unrelated]\n"
                                 "Key=dropped\n";

TEST(INIUpgradeTest, ConvertsAnOldUserFileToVersion2) {
    TTempDir dir;
    WriteTextFile(dir.File("user.ini"), kOldUserFile);
    TUserINIUpgradeV0toV2 upgrade;
    upgrade.SetFilename(dir.File("user.ini"));
    ASSERT_TRUE(upgrade.IsConverted());

    // The old OpenFileOrTemplate list feeds two new ones, so /data/n1.edf appears under both
    // MRUOpenFile and MRUOpenTemplate. AutoPage=1 becomes True, while ShowRangeInSignalPane=1
    // keeps its digit.
    const TStringList expectedStart = {
        "[Main]",
        "FileVersion=2",
        "",
        "[LastBrowsePath]",
        "OpenFile=/data/psg",
        "",
        "[MRUApplyTemplate]",
        "Filename_Count=2",
        "Filename_Item0=/t/a.fr3",
        "Filename_Item1=/t/b.fr3",
        "",
        "[MRUOpenFile]",
        "Filename_Count=1",
        "Filename_Item0=/data/n1.edf",
        "",
        "[MRUOpenTemplate]",
        "Filename_Count=1",
        "Filename_Item0=/data/n1.edf",
        "",
        "[dlgmainform]",
        "WindowState=2",
        "",
        "[SleepAnalysis]",
        "Autopage=True",
        "DefaultReportTemplate=/t/default.fr3",
        "",
        "[TimeWindow]",
        "SidePanelWidthLeft=7",
        "ShowRangeInSignalPane=1",
        "",
        "[MRUAutomaticLMAnalysis]",
        "SignalEMGRAT_Count=1",
        "SignalEMGRAT_Item0=Leg R",
        "SignalEMGLAT_Count=0",
    };
    const TStringList& newIni = upgrade.NewIni();
    // This has to be an ASSERT: the loop below indexes newIni up to this size and would run past
    // the end of a shorter list. Here 34 new lines and 23 old ones make 57, with no separator
    // between them.
    ASSERT_EQ(newIni.size(), expectedStart.size() + upgrade.OldIni().size());
    EXPECT_EQ(TStringList(newIni.begin(), newIni.begin() + static_cast<long>(expectedStart.size())),
              expectedStart);
    // The old text follows as comments, in its old order.
    for (size_t i = 0; i < upgrade.OldIni().size(); ++i)
        EXPECT_EQ(newIni[expectedStart.size() + i], "; " + upgrade.OldIni()[i]);
    EXPECT_EQ(newIni.back(), "; Key=dropped");
    EXPECT_EQ(ReadTextFile(dir.File("user.ini")), kOldUserFile); // building the text changes nothing
}

TEST(INIUpgradeTest, WhichFilesNeedTheUpgrade) {
    TTempDir dir;
    // Version 2 or 3 stops the conversion even when an old section is present. A version that is
    // no number counts as old, and so does a file without [Main], but an empty file has nothing to
    // convert.
    const struct {
        const char* Text;
        bool Converted;
    } cases[] = {
        {"[Main]\nFileVersion=2\n[MRUItems]\nTemplates_Count=1\n", false},
        {"[Main]\nFileVersion=3\n", false},
        {"[Main]\nFileVersion=two\n", true},
        {"[Main]\nFileVersion=1\n", true},
        {"[MRUItems]\n", true},
        {"", false},
    };
    for (const auto& c : cases) {
        WriteTextFile(dir.File("u.ini"), c.Text);
        TUserINIUpgradeV0toV2 upgrade;
        upgrade.SetFilename(dir.File("u.ini"));
        EXPECT_EQ(upgrade.IsConverted(), c.Converted) << c.Text;
    }
    // A file that does not exist behaves like an empty one: no exception, no conversion and no
    // text.
    TUserINIUpgradeV0toV2 missing;
    missing.SetFilename(dir.File("none.ini"));
    EXPECT_FALSE(missing.IsConverted());
    EXPECT_TRUE(missing.NewIni().empty());

    // The section alone triggers the conversion. Without any count keys, the three lists are still
    // written, each with a count of 0.
    WriteTextFile(dir.File("m.ini"), "[MRUItems]\nOther=1\n");
    TUserINIUpgradeV0toV2 noCount;
    // Set before the file name, so it is in force whenever the conversion runs. Without the
    // commented old text the whole result can be compared exactly.
    noCount.SetIncludeOldVersion(false);
    noCount.SetFilename(dir.File("m.ini"));
    EXPECT_EQ(noCount.NewIni(), (TStringList{"[Main]", "FileVersion=2", "", "[MRUApplyTemplate]",
                                             "Filename_Count=0", "", "[MRUOpenFile]", "Filename_Count=0", "",
                                             "[MRUOpenTemplate]", "Filename_Count=0"}));
}

TEST(INIUpgradeTest, OpeningTheSettingsUpgradesAndKeepsABackup) {
    TTempDir dir;
    WriteTextFile(dir.File("hypnova.ini"), "[Main]\nUserINIFileName=" + dir.File("user.ini") + "\n");
    WriteTextFile(dir.File("user.ini"), kOldUserFile);
    OpenProgramSettings(dir.File("hypnova.ini"));
    EXPECT_EQ(ReadTextFile(dir.File("user.ini.bak")), kOldUserFile);
    const std::string upgraded = ReadTextFile(dir.File("user.ini"));
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(upgraded.rfind("[Main]\nFileVersion=2\n", 0), 0u) << upgraded;
    EXPECT_NE(upgraded.find("; [SleepScoring]\n; AutoPage=1\n"), std::string::npos);
    EXPECT_EQ(ProgramSettings().ReadString(kvSleepAnalysisAutopage, kStorageUser, ""), "True");
    // 7 joins the storage bits 1, 2 and 4, so this read goes through all layers, not just the
    // user's.
    EXPECT_EQ(ProgramSettings().ReadString(kvLastBrowsePathOpenFile, 7, ""), "/data/psg");
    FreeProgramSettings();

    // Opening again finds version 2 and leaves the file and its backup alone.
    WriteTextFile(dir.File("user.ini.bak"), "older backup");
    // A second upgrade would replace the marker text just put into the backup, so its survival
    // shows that none took place.
    OpenProgramSettings(dir.File("hypnova.ini"));
    EXPECT_EQ(ReadTextFile(dir.File("user.ini")), upgraded);
    EXPECT_EQ(ReadTextFile(dir.File("user.ini.bak")), "older backup");
    FreeProgramSettings();
}

TEST(INIUpgradeTest, AFailedUpgradeLeavesTheUserFileAsItWas) {
    TTempDir dir;
    WriteTextFile(dir.File("hypnova.ini"), "[Main]\nUserINIFileName=" + dir.File("user.ini") + "\n");
    // The value must be parsed to be rewritten as True or False, so the conversion fails while the
    // new text is being built, before any backup exists.
    const std::string badBoolean = "[SleepScoring]\nAutoPage=sometimes\n";
    WriteTextFile(dir.File("user.ini"), badBoolean);
    try {
        OpenProgramSettings(dir.File("hypnova.ini"));
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'sometimes' is not a valid boolean value");
    }
    // The failed open leaves no global object behind, so nothing has to be freed before the next
    // open.
    EXPECT_FALSE(ProgramSettingsAssigned());
    EXPECT_EQ(ReadTextFile(dir.File("user.ini")), badBoolean);
    EXPECT_FALSE(FileExists(dir.File("user.ini.bak")));

    // The backup cannot be written (a folder stands where the copy would go): the user file is not
    // overwritten.
    WriteTextFile(dir.File("user.ini"), kOldUserFile);
    // Both user.ini.bak and the user.ini inside it are folders, so the copy fails whether it is
    // aimed at the name itself or lands inside the folder.
    ForceDirectories(dir.File("user.ini.bak/user.ini"));
    EXPECT_THROW(OpenProgramSettings(dir.File("hypnova.ini")), EFCreateError);
    EXPECT_EQ(ReadTextFile(dir.File("user.ini")), kOldUserFile);
}

} // namespace
} // namespace hypnova
