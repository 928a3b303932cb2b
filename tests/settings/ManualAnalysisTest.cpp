/*
 * Checks the manual-analysis users: one user as a text record with a check value, and the list
 * that loads, compares and saves such records through a settings storage. Records lie under
 * numbered keys User0, User1 and so on. The list reports storage trouble through its return value
 * and Failure(), while wrong arguments raise an assertion. A storage has to be set before Load or
 * Save can succeed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "settings/ManualAnalysis.h"
#include "support/FaultySettings.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::ReadTextFile;
using test::TFaultySettings;
using test::TTempDir;
using test::WriteTextFile;

// The password field is 32 hex digits and stands unquoted in a record, unlike the three text
// fields.
const std::string kPasswordJD = "0123456789abcdef0123456789abcdef";
// Check values computed independently (zlib's CRC-32 without its pre- and post-inversion).
const std::string kRecordJD = "\"jdoe\"," + kPasswordJD + ",\"_JD\",\"Dr. Jane Doe\",5B3AF317";
// The accented letter takes two bytes here in UTF-8 (C3 A9) but one in Latin-1 (E9), so this
// record fails if the check value is taken over the wrong encoding.
const std::string kRecordJP =
    "\"jperez\",fedcba9876543210fedcba9876543210,\"_JP\",\"Jos\xC3\xA9 P\xC3\xA9rez\",352F4EB2";

TEST(ManualAnalysisUserTest, CheckValueAndRecordText) {
    TManualAnalysisUser user;
    // Without inversion the CRC starts at 0, and with empty fields nothing moves it from there.
    EXPECT_EQ(user.ComputeCheckValue(), "00000000");
    user.SetName("jdoe");
    EXPECT_FALSE(user.Valid()); // no password yet
    user.SetPassword(kPasswordJD);
    user.SetFileExt("_JD");
    user.SetFullName("Dr. Jane Doe");
    EXPECT_TRUE(user.Modified());
    // No record was parsed, so validity here comes from the fields set, without a stored check
    // value to compare with.
    EXPECT_TRUE(user.Valid());
    EXPECT_EQ(user.ToString(), kRecordJD);

    TManualAnalysisUser parsed;
    parsed.Parse(kRecordJP); // the check value is taken over the Latin-1 bytes of the fields
    EXPECT_TRUE(parsed.Valid());
    // Parsing fills the fields without marking the user as modified; only a later real change does
    // that.
    EXPECT_FALSE(parsed.Modified());
    EXPECT_EQ(parsed.FullName(), "Jos\xC3\xA9 P\xC3\xA9rez");
    parsed.SetFullName("Jos\xC3\xA9 P\xC3\xA9rez"); // equal value: nothing changes
    EXPECT_FALSE(parsed.Modified());
}

// Parse accepts damaged text without raising: it fills the fields it can find, leaves the rest
// empty, and Valid tells whether the record can be used. In the third row only the full name
// differs from the good record, so the old check value no longer fits.
TEST(ManualAnalysisUserTest, ParsingRecords) {
    const struct {
        std::string Record;
        const char* Name;
        const char* Password;
        const char* FileExt;
        const char* FullName;
        bool Valid;
    } cases[] = {
        {kRecordJD, "jdoe", kPasswordJD.c_str(), "_JD", "Dr. Jane Doe", true},
        {"\"jdoe\",,\"_JD\",\"Dr. Jane Doe\",5B3AF317", "jdoe", "", "_JD", "Dr. Jane Doe", false},
        {"\"jdoe\"," + kPasswordJD + ",\"_JD\",\"Dr. J. Doe\",5B3AF317", "jdoe", kPasswordJD.c_str(), "_JD",
         "Dr. J. Doe", false},                                      // edited by hand
        {"\"a \"\"b\"\"\",pw", "a \"\"b\"\"", "pw", "", "", false}, // doubled quotes stay doubled
        {"", "", "", "", "", false},
        {",,,,", "", "", "", "", false},
    };
    for (const auto& c : cases) {
        // A new user for each row, so that no field can be left over from the record before.
        TManualAnalysisUser user;
        user.Parse(c.Record);
        EXPECT_EQ(user.Name(), c.Name) << c.Record;
        EXPECT_EQ(user.Password(), c.Password) << c.Record;
        EXPECT_EQ(user.FileExt(), c.FileExt) << c.Record;
        EXPECT_EQ(user.FullName(), c.FullName) << c.Record;
        EXPECT_EQ(user.Valid(), c.Valid) << c.Record;
    }
}

// Gives each test a program file and a user file in its own folder, a storage whose reads can be
// made to fail, and a list attached to it.
class ManualAnalysisUserListTest : public testing::Test {
protected:
    void SetUp() override {
        WriteTextFile(FDir.File("hypnova.ini"), "[Main]\nUserINIFileName=" + FDir.File("u.ini") + "\n");
        // The program file must be written first, since the storage takes the user file's name
        // from it on construction.
        FSettings = std::make_unique<TFaultySettings>(FDir.File("hypnova.ini"));
        // The list gets a plain pointer; the fixture keeps ownership of the storage.
        FList.SetStorage(FSettings.get());
    }

    // Writes a record straight into the program store, past the list, so a test can change what is
    // stored without the list knowing.
    void Store(int AIndex, const std::string& AValue) {
        FSettings->Write("ManualAnalysisUsers/User" + std::to_string(AIndex), AValue, kStorageProgram);
    }

    // Members are destroyed in reverse order: the list goes before the storage it points to, and
    // the storage before the folder with its files.
    TTempDir FDir;
    std::unique_ptr<TFaultySettings> FSettings;
    TManualAnalysisUserList FList;
};

TEST_F(ManualAnalysisUserListTest, LoadSkipsDamagedRecords) {
    Store(0, kRecordJD);
    Store(1, "\"x\",short,\"_X\",\"X\",00000000");
    // An empty record is skipped and does not end the load; User3 behind it is still read.
    Store(2, "");
    Store(3, kRecordJP);
    // Skipped records do not make Load fail. The list closes the gaps, so stored record 3 becomes
    // user 1.
    EXPECT_TRUE(FList.Load(kStorageAll));
    ASSERT_EQ(FList.Count(), 2);
    EXPECT_EQ(FList.GetUser(0).Name(), "jdoe");
    EXPECT_EQ(FList.GetUser(1).Name(), "jperez");
    EXPECT_EQ(FList.IndexOf("JPEREZ"), 1);
    // Names are compared without regard to case, so adding a known name returns its index and the
    // count stays at 2.
    EXPECT_EQ(FList.Add("JDoe"), 0);
    EXPECT_EQ(FList.Count(), 2);
    try {
        // The index equals the count, one past the last user, which is the smallest index out of
        // range.
        FList.Delete(2);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.FixedText(), "Index out of range");
    }
}

TEST_F(ManualAnalysisUserListTest, ModifiedComparesTheStoredRecords) {
    Store(0, kRecordJD);
    EXPECT_FALSE(FList.Modified()); // before any load: modified only when the list has users
    FList.Add("someone");
    EXPECT_TRUE(FList.Modified());

    // Load replaces the contents: "someone", added above, is gone, or the list would still differ
    // from the store.
    EXPECT_TRUE(FList.Load(kStorageProgram));
    EXPECT_FALSE(FList.Modified());
    FList.GetUser(0).SetFullName("Dr. J. Doe");
    EXPECT_TRUE(FList.Modified());
    // Putting the old name back makes the list unmodified again. The records are compared as they
    // stand now, so having been edited is not enough.
    FList.GetUser(0).SetFullName("Dr. Jane Doe");
    EXPECT_FALSE(FList.Modified());
    Store(1, kRecordJP); // a stored record the list does not have
    EXPECT_TRUE(FList.Modified());
}

TEST_F(ManualAnalysisUserListTest, SaveAndReload) {
    Store(0, kRecordJD);
    Store(1, kRecordJP);
    Store(2, kRecordJD);
    // Load keeps repeated names, unlike Add, which gives the count of 4 below.
    Store(3, kRecordJP);
    ASSERT_TRUE(FList.Load(kStorageProgram));
    ASSERT_EQ(FList.Count(), 4);
    // Deleting from the end keeps the remaining index valid: after user 3 is gone, 2 is still in
    // range.
    FList.Delete(3);
    FList.Delete(2);
    EXPECT_TRUE(FList.Modified());
    EXPECT_TRUE(FList.Save(kStorageProgram));

    std::string value;
    // The two surplus records are blanked, not erased, so Read still finds them but with an empty
    // value.
    EXPECT_TRUE(FSettings->Read("ManualAnalysisUsers/User2", value, kStorageProgram));
    EXPECT_EQ(value, "");
    EXPECT_TRUE(FSettings->Read("ManualAnalysisUsers/User3", value, kStorageProgram));
    EXPECT_EQ(value, "");
    // Save blanks only records that were there; it adds no empty one after them.
    EXPECT_FALSE(FSettings->Read("ManualAnalysisUsers/User4", value, kStorageProgram));

    TManualAnalysisUserList again;
    again.SetStorage(FSettings.get());
    EXPECT_TRUE(again.Load(kStorageProgram));
    // The blanked records count as absent for a new list, in Load and in Modified alike.
    EXPECT_EQ(again.Count(), 2);
    EXPECT_FALSE(again.Modified());

    try {
        // Saving needs exactly one store; a sum of stores is valid only for reading.
        FList.Save(kStorageAll);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.FixedText(), "Invalid parameters");
    }
    TManualAnalysisUserList noStorage;
    // A missing storage is reported by the return value and Failure(), not by an assertion.
    EXPECT_FALSE(noStorage.Load(kStorageAll));
    EXPECT_EQ(noStorage.Failure(), "There are no settings to read the manual-analysis users from");
    EXPECT_FALSE(noStorage.Save(kStorageUser));
    EXPECT_EQ(noStorage.Failure(), "There are no settings to save the manual-analysis users to");
    EXPECT_FALSE(noStorage.Modified());
}

// A failed read names the files of the stores read and the cause; the next read that works clears it.
TEST_F(ManualAnalysisUserListTest, AFailedReadNamesTheFilesAndTheCause) {
    Store(0, kRecordJD);
    ASSERT_TRUE(FList.Load(kStorageProgram));
    FSettings->Faulty = true;
    const std::string program = "[" + FDir.File("hypnova.ini") + "]";
    // False here means "could not compare", not "unchanged". Only Failure() tells the two apart.
    EXPECT_FALSE(FList.Modified());
    EXPECT_EQ(FList.Failure(),
              "Could not compare the manual-analysis users with " + program + ": " + TFaultySettings::kFault);
    EXPECT_FALSE(FList.Load(kStorageAll));
    // The files are named in reading order, user before program. The default store has no file and
    // is left out.
    EXPECT_EQ(FList.Failure(), "Could not read the manual-analysis users of [" + FDir.File("u.ini") + "], " +
                                   program + ": " + TFaultySettings::kFault);
    FSettings->Faulty = false;
    EXPECT_TRUE(FList.Load(kStorageProgram));
    EXPECT_EQ(FList.Failure(), "");
    EXPECT_EQ(FList.Count(), 1);
}

// A list the settings did not keep is no saved list: Save says which file and why.
TEST(ManualAnalysisUserListSaveTest, RefusedOrUnwrittenRecordsFailTheSave) {
    TTempDir dir;
    // A plain file in the place of the folder blocks the write whatever rights the test runs with.
    WriteTextFile(dir.File("plain"), "a file, not a folder");
    const std::string blocked = dir.File("plain/hypnova.ini");
    // Opening this path does not raise; the trouble appears only when something is saved.
    THypnovaSettingsINIStorage unwritable(blocked);
    TManualAnalysisUserList users;
    users.SetStorage(&unwritable);
    // This user has no password and is therefore not valid, but Save does not ask for that.
    users.Add("jdoe");
    EXPECT_FALSE(users.Save(kStorageProgram));
    EXPECT_EQ(users.Failure(), "Could not save the settings file [" + blocked + "]: Cannot create file \"" +
                                   blocked + "\". Not a directory");

    // Opened read-only (as root a file's mode would not stop the write): the record is refused, the file
    // stays as it was.
    const std::string stored = "[ManualAnalysisUsers]\nUser0=" + kRecordJD + "\n";
    WriteTextFile(dir.File("locked.ini"), stored);
    THypnovaSettingsINIStorage locked(dir.File("locked.ini"));
    // Loads the same file into the program store again, this time read-only, in place of the
    // writable store the constructor opened.
    locked.LoadFromFile(dir.File("locked.ini"), kStorageProgram, true);
    users.SetStorage(&locked);
    EXPECT_FALSE(users.Save(kStorageProgram));
    EXPECT_EQ(users.Failure(), "Could not save the manual-analysis users to [" + dir.File("locked.ini") +
                                   "]: the settings are read-only");
    EXPECT_EQ(ReadTextFile(dir.File("locked.ini")), stored);

    // Settings held in memory keep the list without a file to write.
    THypnovaSettingsINIStorage inMemory("");
    // Changing the storage keeps the users, so one list can be tried against several storages.
    users.SetStorage(&inMemory);
    EXPECT_TRUE(users.Save(kStorageProgram)) << users.Failure();
    EXPECT_EQ(users.Failure(), "");

    // Once the folder can be made, the same list saves and the failure is gone.
    std::filesystem::remove(dir.File("plain"));
    std::filesystem::create_directory(dir.File("plain"));
    // The same storage object as in the first, failed save: it tries the path again and does not
    // remember it as bad.
    users.SetStorage(&unwritable);
    EXPECT_TRUE(users.Save(kStorageProgram));
    EXPECT_EQ(users.Failure(), "");
    EXPECT_NE(ReadTextFile(blocked).find("User0=\"jdoe\""), std::string::npos);
}

} // namespace
} // namespace hypnova
