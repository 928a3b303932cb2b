/*
 * Checks the reading, changing and saving of INI files, mostly by writing a small file into a
 * temporary folder and comparing what comes back. Changes are made to an object in memory and
 * reach the disk when UpdateFile is called. The tests also cover input that is missing, binary or
 * in an older encoding, and a save that fails halfway.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/IniFile.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::ReadTextFile;
using test::TTempDir;
using test::WriteTextFile;

// Lookups ignore case, but the lists keep the file's spelling and order, so B stays before A. The
// byte order mark and the mixed line ends must not show up in names or values. An empty value
// still exists and wins over the default.
TEST(IniFileTest, ReadsSectionsAndKeysInFileOrderIgnoringCase) {
    TTempDir dir;
    const std::string file = dir.File("a.ini");
    WriteTextFile(file, "\xEF\xBB\xBF; leading comment\r\n[Main]\r\nFileVersion = 2 \r\nEmpty=\r\n"
                        "junk line\r\n\r\n[Other]\nB=2\nA=1\n");
    const TMemIniFile ini(file);
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Main", "Other"}));
    EXPECT_EQ(ini.ReadSection("other"), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(ini.ReadString("MAIN", "fileversion", "x"), "2");
    EXPECT_EQ(ini.ReadInteger("Main", "FileVersion", -1), 2);
    EXPECT_TRUE(ini.ValueExists("Main", "Empty"));
    EXPECT_EQ(ini.ReadString("Main", "Empty", "default"), "");
    EXPECT_EQ(ini.ReadString("Main", "Missing", "default"), "default");
    EXPECT_FALSE(ini.SectionExists("Nope"));
}

// Writing "a" changes the line of "A" and keeps its spelling. A new key goes after the section's
// last filled line, before the blank one. A line break inside a value becomes a space, since it
// would otherwise split the entry in two. A section that loses its last key keeps its heading.
TEST(IniFileTest, WritingKeepsCommentsAndUnknownLines) {
    TTempDir dir;
    const std::string file = dir.File("b.ini");
    WriteTextFile(file, "; keep me\n[Main]\nA=1\n# hash comment\nstray\n\n[Last]\nZ=9\n");
    TMemIniFile ini(file);
    ini.WriteString("Main", "a", "2");
    ini.WriteString("Main", "New", "x");
    ini.WriteString("Added", "K", "line\nbreak");
    ini.DeleteKey("Last", "Z");
    ini.UpdateFile();
    EXPECT_EQ(ReadTextFile(file),
              "; keep me\n[Main]\nA=2\n# hash comment\nstray\nNew=x\n\n[Last]\n\n[Added]\nK=line break\n");
    // This is checked in memory; the file was saved before it.
    ini.EraseSection("last");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Main", "Added"}));
}

TEST(IniFileTest, MissingEmptyAndBadFiles) {
    TTempDir dir;
    EXPECT_TRUE(TMemIniFile(dir.File("missing.ini")).ReadSections().empty());
    WriteTextFile(dir.File("empty.ini"), "");
    EXPECT_TRUE(TMemIniFile(dir.File("empty.ini")).GetStrings().empty());
    // The length is given because the text contains a zero byte, where a C string would end.
    WriteTextFile(dir.File("binary.ini"), std::string("[A]\0\1\2", 6));
    EXPECT_THROW(TMemIniFile(dir.File("binary.ini")), EIniFileError);
    EXPECT_EQ(ReadTextFile(dir.File("binary.ini")), std::string("[A]\0\1\2", 6));
    // Latin-1 text from older files is read as such.
    WriteTextFile(dir.File("latin1.ini"), "[A]\nName=Jos\xE9\n");
    // The single byte E9 comes back as the two bytes of its UTF-8 form.
    EXPECT_EQ(TMemIniFile(dir.File("latin1.ini")).ReadString("A", "Name", ""), "Jos\xC3\xA9");
}

TEST(IniFileTest, PrivateProfileRead) {
    TTempDir dir;
    const std::string file = dir.File("p.ini");
    WriteTextFile(file, "[Files]\nConfigurationFilename = \"/data/hypnova.ini\" \nPlain=  x  \n");
    // Spaces around the value go first, then the quotes.
    EXPECT_EQ(ReadPrivateProfileString(file, "files", "ConfigurationFilename", "d"), "/data/hypnova.ini");
    EXPECT_EQ(ReadPrivateProfileString(file, "Files", "Plain", "d"), "x");
    EXPECT_EQ(ReadPrivateProfileString(file, "Files", "Missing", "d"), "d");
    EXPECT_EQ(ReadPrivateProfileString(dir.File("none.ini"), "Files", "Plain", "d"), "d");
    // A file that cannot be read gives the default, and says why to a caller that asks.
    std::string cause = "stale";
    // The cause starts with old text to show that a successful read clears it.
    EXPECT_EQ(ReadPrivateProfileString(file, "Files", "Plain", "d", &cause), "x");
    EXPECT_EQ(cause, "");
    WriteTextFile(dir.File("binary.ini"), std::string("[Files]\n\0\0", 10));
    EXPECT_EQ(ReadPrivateProfileString(dir.File("binary.ini"), "Files", "Plain", "d", &cause), "d");
    EXPECT_EQ(cause, "The file \"" + dir.File("binary.ini") + "\" is not an INI text file.");
}

TEST(IniFileTest, FailedWriteLeavesTheOldFile) {
    TTempDir dir;
    const std::string old = "[A]\nB=old\n";
    WriteTextFile(dir.File("c.ini"), old);
    TMemIniFile ini;
    ini.SetFileName(dir.File("c.ini"));
    ini.WriteString("A", "B", "new");
    // The new content goes to a temporary file first; a disk that is full makes that fail.
    {
        // The new content is 10 bytes, so a limit of 4 stops the write partway. The limit ends
        // with this block.
        test::TScopedFileSizeLimit full(4);
        EXPECT_THROW(ini.UpdateFile(), EFCreateError);
    }
    EXPECT_EQ(ReadTextFile(dir.File("c.ini")), old);
    // The change is still in memory after the failure, so saving again is enough.
    ini.UpdateFile();
    EXPECT_EQ(ReadTextFile(dir.File("c.ini")), "[A]\nB=new\n");
}

} // namespace
} // namespace hypnova
