/*
 * Checks the general layered settings storage below the Hypnova-specific one: splitting key paths,
 * reading through the user, program and default stores, saving, load events, and bringing two
 * storages into line. The stores are filled from strings, which have no file, or from INI files in
 * a temporary folder. Reads take a sum of store bits and return the first value found, whereas
 * writes and erasures name exactly one store. Many checks read the file back, because autosave
 * writes changes at once unless it is switched off.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/Paths.h"
#include "settings/SettingsStorage.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::ReadTextFile;
using test::TTempDir;
using test::WriteTextFile;

// Adds nothing to its base, so the tests see the base behaviour without catalogue ids or built-in
// defaults.
class TTestSettings : public TCustomSettingsINIStorage {};

// Passes only if the action raises the assertion with this exact text. ADD_FAILURE does not end
// the test, so a loop goes on to its remaining ids.
void ExpectInvalidParameters(const std::function<void()>& AAction) {
    try {
        AAction();
        ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.FixedText(), "Invalid parameters");
    }
}

TEST(KeyIdConverterTest, KeyPaths) {
    EXPECT_EQ(TCustomKeyIdConverter::ConstructKeyPath("Main", "FileVersion"), "Main/FileVersion");
    // The slash is added only where the section does not already end in one.
    EXPECT_EQ(TCustomKeyIdConverter::ConstructKeyPath("Main/", "FileVersion"), "Main/FileVersion");
    std::string path, key;
    // The split is at the last slash, and blanks around the key are trimmed: "A/B/ Key " gives
    // "A/B/" and "Key".
    EXPECT_TRUE(TCustomKeyIdConverter::SplitKeyPath("A/B/ Key ", path, key, false));
    EXPECT_EQ(path, "A/B/");
    EXPECT_EQ(key, "Key");
    EXPECT_TRUE(TCustomKeyIdConverter::SplitKeyPath("A/Key", path, key, true));
    EXPECT_EQ(path, "A");
    // Without a slash the result is false, yet the key is still filled in.
    EXPECT_FALSE(TCustomKeyIdConverter::SplitKeyPath("Key", path, key, false));
    EXPECT_EQ(key, "Key");
    // An empty key makes the split fail even though a section is present.
    EXPECT_FALSE(TCustomKeyIdConverter::SplitKeyPath("A/", path, key, false));
}

TEST(SettingsStorageTest, LayeredReadOrderUserProgramDefault) {
    TTempDir dir;
    WriteTextFile(dir.File("program.ini"), "[Main]\nShared=program\nEmptyInUser=program\n");
    TTestSettings settings;
    // The three stores are loaded from the lowest layer to the highest, but reading order follows
    // the store and not the order of loading.
    settings.LoadFromStrings({"[Main]", "Shared=default", "OnlyDefault=d"}, kStorageDefault);
    settings.LoadFromFile(dir.File("program.ini"), kStorageProgram, false);
    // This file does not exist yet. Loading it gives an empty, writable store, and the file
    // appears with the first save.
    settings.LoadFromFile(dir.File("user.ini"), kStorageUser, false);

    std::string value;
    EXPECT_TRUE(settings.Read("Main/OnlyDefault", value, kStorageAll));
    EXPECT_EQ(value, "d");
    EXPECT_TRUE(settings.Read("Main/Shared", value, kStorageAll));
    EXPECT_EQ(value, "program");
    EXPECT_TRUE(settings.Write("Main/Shared", "user", kStorageUser));
    EXPECT_TRUE(settings.Read("Main/Shared", value, kStorageAll));
    EXPECT_EQ(value, "user");
    // Leaving the user bit out of the sum uncovers the program value again, so the write above did
    // not replace it.
    EXPECT_TRUE(settings.Read("Main/Shared", value, kStorageProgram | kStorageDefault));
    EXPECT_EQ(value, "program");
    EXPECT_TRUE(settings.Read("Main/Shared", value, kStorageDefault));
    EXPECT_EQ(value, "default");
    // A present empty value hides the layers below it.
    EXPECT_TRUE(settings.Write("Main/EmptyInUser", "", kStorageUser));
    EXPECT_TRUE(settings.Read("Main/EmptyInUser", value, kStorageAll));
    EXPECT_EQ(value, "");
    // A sum of 0 is allowed and searches nothing. The value is cleared, so "" does not come from
    // the read before.
    EXPECT_FALSE(settings.Read("Main/Shared", value, 0));
    EXPECT_EQ(value, "");
    // Autosave wrote the user file at once.
    EXPECT_EQ(ReadTextFile(dir.File("user.ini")), "[Main]\nShared=user\nEmptyInUser=\n");
}

TEST(SettingsStorageTest, InvalidIdsAndKeyPaths) {
    TTestSettings settings;
    settings.LoadFromStrings({"[A]", "B=1"}, kStorageDefault);
    // Single stores are 1, 2 and 4. 3 and 5 are sums, 0 names no store, and 8 and 16 lie beyond
    // the known bits, so none of them can stand for one store.
    for (const uint8_t id : {0, 3, 5, 8, 16}) {
        ExpectInvalidParameters([&] { settings.Write("A/B", "x", id); });
        ExpectInvalidParameters([&] { settings.IsReadonly(id); });
    }
    std::string value;
    // Read does take sums, but an unknown bit is refused even beside a valid one.
    ExpectInvalidParameters([&] { settings.Read("A/B", value, 8 | kStorageDefault); });

    // A path needs exactly one slash with a non-empty section and key. " /B" fails because its
    // section is empty once trimmed. Bad paths return false; bad store ids assert.
    for (const char* keyPath : {"A/B/C", "/B", " /B", "A/", "AB"}) {
        EXPECT_FALSE(settings.Read(keyPath, value, kStorageAll)) << keyPath;
        EXPECT_FALSE(settings.Write(keyPath, "x", kStorageDefault)) << keyPath;
        EXPECT_FALSE(settings.EraseKey(keyPath, kStorageDefault)) << keyPath;
    }
    EXPECT_TRUE(settings.Read(" A /B", value, kStorageAll)); // the section is trimmed
}

TEST(SettingsStorageTest, ListsGiveFullKeyPaths) {
    TTestSettings settings;
    settings.LoadFromStrings({"[S1]", "a=1", "b=2", "[S2]", "c=3"}, kStorageProgram);
    // Starts with an old entry to show that the call replaces the list and does not append to it.
    TStringList list{"stale"};
    settings.GetKeys("s1", list, kStorageProgram);
    // GetKeys builds the paths with the section as the caller spelled it, "s1", while GetAllKeys
    // below uses the stored spelling, "S1".
    EXPECT_EQ(list, (TStringList{"s1/a", "s1/b"}));
    settings.GetAllKeys(list, kStorageProgram);
    EXPECT_EQ(list, (TStringList{"S1/a", "S1/b", "S2/c"}));
    settings.GetAllSections(list, kStorageProgram);
    EXPECT_EQ(list, (TStringList{"S1", "S2"}));
    settings.GetKeys("Missing", list, kStorageProgram);
    // The list still held the two sections, so an unknown section has to empty it.
    EXPECT_TRUE(list.empty());
    settings.GetAllKeys(list, kStorageUser); // no user store
    EXPECT_TRUE(list.empty());
}

TEST(SettingsStorageTest, SavingAndAutosave) {
    TTempDir dir;
    TTestSettings settings;
    settings.LoadFromStrings({"[A]"}, kStorageDefault);
    settings.LoadFromFile(dir.File("program.ini"), kStorageProgram, false);
    // No user store: SaveChanges is false even though the others were called.
    EXPECT_FALSE(settings.SaveChanges());

    settings.SetAutoSaveChanges(false);
    // With autosave off the write succeeds in memory and the file keeps its old text.
    EXPECT_TRUE(settings.Write("A/K", "1", kStorageProgram));
    EXPECT_EQ(ReadTextFile(dir.File("program.ini")), ""); // saved empty above, not written again yet
    settings.SetAutoSaveChanges(true);                    // writes the pending change
    EXPECT_EQ(ReadTextFile(dir.File("program.ini")), "[A]\nK=1\n");

    EXPECT_FALSE(settings.IsReadonly(kStorageProgram));
    // A store that was never loaded counts as read-only, so this check can come before a write
    // without first asking whether the store exists.
    EXPECT_TRUE(settings.IsReadonly(kStorageUser)); // no store
    EXPECT_EQ(settings.GetFilename(kStorageProgram), dir.File("program.ini"));
    EXPECT_EQ(settings.GetFilename(kStorageUser), "");

    // A store opened read-only refuses writes and leaves its file alone.
    settings.LoadFromFile(dir.File("program.ini"), kStorageProgram, true);
    EXPECT_FALSE(settings.Write("A/K", "2", kStorageProgram));
    EXPECT_EQ(ReadTextFile(dir.File("program.ini")), "[A]\nK=1\n");

    // A store without a file cannot save.
    EXPECT_TRUE(settings.Write("A/K", "x", kStorageDefault));
    // The write in the line above succeeds because it needs only memory; saving fails because the
    // strings came with no file name.
    EXPECT_FALSE(settings.GetStorage(kStorageDefault)->SaveChanges());
}

// A file that cannot be written keeps the change in memory, and the store says which file and why until a
// save succeeds.
TEST(SettingsStorageTest, AFailedSaveNamesTheFileAndItsCause) {
    TTempDir dir;
    // A plain file takes the place of the folder, so the settings file cannot be created.
    WriteTextFile(dir.File("plain"), "a file, not a folder");
    const std::string blocked = dir.File("plain/settings.ini");
    TTestSettings settings;
    settings.LoadFromStrings({"[A]"}, kStorageDefault);
    // Loading from a path that cannot be reached does not fail here; the store starts empty, as
    // for a missing file.
    settings.LoadFromFile(blocked, kStorageProgram, false);
    TCustomKeyValueStorage& store = *settings.GetStorage(kStorageProgram);
    const std::string failure = "Could not save the settings file [" + blocked + "]: Cannot create file \"" +
                                blocked + "\". Not a directory";

    EXPECT_TRUE(settings.Write("A/K", "1", kStorageProgram)); // the autosave failed, the write did not
    EXPECT_EQ(store.Failure(), failure);
    EXPECT_FALSE(store.SaveChanges());
    EXPECT_EQ(store.Failure(), failure);
    // Saving the whole object gives the same cause as saving the one store, and trying again does
    // not alter the text.
    EXPECT_FALSE(settings.SaveChanges());
    EXPECT_EQ(store.Failure(), failure);

    std::filesystem::remove(dir.File("plain"));
    std::filesystem::create_directory(dir.File("plain"));
    // The change was kept through the failed saves, so this retry writes it without another Write.
    EXPECT_TRUE(store.SaveChanges());
    EXPECT_EQ(store.Failure(), "");
    EXPECT_EQ(ReadTextFile(blocked), "[A]\nK=1\n");

    EXPECT_FALSE(settings.GetStorage(kStorageDefault)->SaveChanges());
    EXPECT_EQ(settings.GetStorage(kStorageDefault)->Failure(),
              "The settings are held in memory only; there is no file to save them to");
}

TEST(SettingsStorageTest, LoadEventsAndErase) {
    TTempDir dir;
    WriteTextFile(dir.File("u.ini"), "[A]\nK=1\nL=2\n[B]\nM=3\n");
    TTestSettings settings;
    std::vector<std::string> events;
    // The first event comes before the file is read and carries its name; the second follows once
    // it is loaded. The id passed is the store bit, 4 for the user store.
    settings.SetOnBeforeLoad([&](TCustomSettingsStorage&, uint8_t id, const std::string& name) {
        events.push_back("before " + std::to_string(id) + " " + name);
    });
    settings.SetOnLoaded([&](TCustomSettingsStorage&, uint8_t id, const std::string&) {
        events.push_back("loaded " + std::to_string(id));
    });
    settings.LoadFromFile(dir.File("u.ini"), kStorageUser, false);
    settings.LoadFromStrings({}, kStorageDefault); // no events
    EXPECT_EQ(events, (std::vector<std::string>{"before 4 " + dir.File("u.ini"), "loaded 4"}));

    EXPECT_TRUE(settings.EraseKey("A/K", kStorageUser));
    // Erasing a key that is not there counts as success: false is for a path or store that cannot
    // be used.
    EXPECT_TRUE(settings.EraseKey("A/Missing", kStorageUser));
    EXPECT_TRUE(settings.EraseSection("B", kStorageUser));
    // Each erasure is saved at once, and the header of section B has gone along with its key.
    EXPECT_EQ(ReadTextFile(dir.File("u.ini")), "[A]\nL=2\n");
}

TEST(SettingsStorageTest, SynchronisationAndAssign) {
    TTestSettings target, source;
    // The two sides differ in four ways: a section only in the target, a key only in the target, a
    // key with another value, and a key only in the source. "same" differs in letter case alone,
    // which counts as equal.
    target.LoadFromStrings({"[Gone]", "x=1", "[Keep]", "same=A", "old=1", "diff=1"}, kStorageProgram);
    source.LoadFromStrings({"[Keep]", "same=a", "diff=2", "new=3"}, kStorageProgram);

    TStringList differences;
    // The check stops at the first kind of difference it finds, here the section "Gone", so its
    // list is not a full comparison.
    EXPECT_FALSE(target.IsSynchronisedWith(source, &differences));
    EXPECT_EQ(differences, (TStringList{"Gone/x"})); // only the first step's findings

    differences.clear();
    target.SynchroniseWith(source, &differences);
    // Synchronising runs through all steps, and the list shows their order: surplus sections,
    // surplus keys, changed values, then new keys. "Keep/same" is missing because nothing had to
    // be done for it.
    EXPECT_EQ(differences, (TStringList{"Gone/x", "Keep/old", "Keep/diff", "Keep/new"}));
    TStringList keys;
    target.GetAllKeys(keys, kStorageProgram);
    EXPECT_EQ(keys, (TStringList{"Keep/same", "Keep/diff", "Keep/new"}));
    // Stores 1 and 4 are missing on both sides, so the whole object is not synchronised.
    EXPECT_FALSE(target.IsSynchronisedWith(source, nullptr));
    // Comparing the one store that both sides have succeeds, which shows that the failure above
    // comes from the absent stores and not from the contents.
    EXPECT_TRUE(
        target.GetStorage(kStorageProgram)->IsSynchronisedWith(*source.GetStorage(kStorageProgram), nullptr));

    TTestSettings copy;
    copy.LoadFromStrings({"[Other]", "y=1"}, kStorageProgram);
    // Assign replaces the contents and does not merge them: "Other/y" is gone afterwards.
    copy.Assign(source);
    std::string value;
    EXPECT_TRUE(copy.Read("Keep/new", value, kStorageProgram));
    EXPECT_FALSE(copy.Read("Other/y", value, kStorageProgram));
}

} // namespace
} // namespace hypnova
