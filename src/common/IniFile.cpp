/*
 * Parses INI text into an ordered list of sections, each holding its lines both as raw text and,
 * for keys, as a split name and value. Lookups go through FindSection and FindKey and use the
 * split parts, while GetStrings and UpdateFile rebuild the text from the raw ones, so a write has
 * to keep both in step. Changes stay in memory until UpdateFile is called.
 * ReadPrivateProfileString builds a temporary object for one lookup and turns exceptions into the
 * default value.
 */
#include "common/IniFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "common/FileText.h"
#include "common/Format.h"
#include "common/StrUtils.h"

namespace hypnova {

namespace {

// Replaces one for one, so "a\r\nb" becomes "a  b" with two blanks.
std::string WithoutLineBreaks(std::string_view AText) {
    std::string text(AText);
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

} // namespace

TMemIniFile::TMemIniFile(std::string AFileName) : FFileName(std::move(AFileName)) {
    // A missing file gives an empty object that keeps its name, so UpdateFile can write there
    // later.
    if (FFileName.empty() || ::access(FFileName.c_str(), F_OK) != 0)
        return;
    std::string text = ReadFileText(FFileName);
    if (text.find('\0') != std::string::npos)
        throw EIniFileError(Format("The file \"%s\" is not an INI text file.", {FFileName}));
    // The byte order mark has to go before the split: with it in front, a first line "[Main]"
    // would not begin with '[' and would not count as a header. It is not written back.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    if (!IsValidUtf8(text))
        text = Latin1ToUtf8(text);
    SetStrings(SplitLines(text));
}

void TMemIniFile::Clear() {
    FSections.clear();
}

void TMemIniFile::SetStrings(const std::vector<std::string>& ALines) {
    Clear();
    for (const std::string& raw : ALines) {
        const std::string line = Trim(raw);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // "[ Main ]" is found as "Main", while the header keeps its raw spelling for output.
            FSections.push_back({true, Trim(std::string_view(line).substr(1, line.size() - 2)), raw, {}});
            continue;
        }
        // Lines before the first header get a section without one. FindSection skips it, so its
        // keys cannot be looked up, yet GetStrings still returns them.
        if (FSections.empty())
            FSections.push_back({false, {}, {}, {}});
        TLine entry{raw, false, {}, {}};
        const size_t equals = line.find('=');
        // Only the first '=' splits: "a = b = c" gives key "a" and value "b = c". A line starting
        // with '=' has no key name and is kept as plain text.
        if (!line.empty() && line[0] != ';' && line[0] != '#' && equals != std::string::npos && equals > 0) {
            entry.IsKey = true;
            entry.Key = Trim(std::string_view(line).substr(0, equals));
            entry.Value = Trim(std::string_view(line).substr(equals + 1));
        }
        FSections.back().Lines.push_back(std::move(entry));
    }
}

std::vector<std::string> TMemIniFile::GetStrings() const {
    std::vector<std::string> lines;
    for (const TSection& section : FSections) {
        if (section.HasHeader)
            lines.push_back(section.Header);
        for (const TLine& line : section.Lines)
            lines.push_back(line.Raw);
    }
    return lines;
}

// The first of several sections with the same name wins. The pointer goes into FSections, so
// adding or erasing sections can invalidate it.
TMemIniFile::TSection* TMemIniFile::FindSection(std::string_view ASection) {
    for (TSection& section : FSections)
        if (section.HasHeader && SameText(section.Name, ASection))
            return &section;
    return nullptr;
}

const TMemIniFile::TSection* TMemIniFile::FindSection(std::string_view ASection) const {
    return const_cast<TMemIniFile*>(this)->FindSection(ASection);
}

const TMemIniFile::TLine* TMemIniFile::FindKey(const TSection& ASection, std::string_view AKey) {
    for (const TLine& line : ASection.Lines)
        if (line.IsKey && SameText(line.Key, AKey))
            return &line;
    return nullptr;
}

bool TMemIniFile::SectionExists(std::string_view ASection) const {
    return FindSection(ASection) != nullptr;
}

bool TMemIniFile::ValueExists(std::string_view ASection, std::string_view AKey) const {
    const TSection* section = FindSection(ASection);
    return section && FindKey(*section, AKey);
}

std::string TMemIniFile::ReadString(std::string_view ASection, std::string_view AKey,
                                    std::string_view ADefault) const {
    const TSection* section = FindSection(ASection);
    const TLine* line = section ? FindKey(*section, AKey) : nullptr;
    // A key that is present with an empty value returns "", not the default.
    return line ? line->Value : std::string(ADefault);
}

int32_t TMemIniFile::ReadInteger(std::string_view ASection, std::string_view AKey, int32_t ADefault) const {
    return StrToIntDef(ReadString(ASection, AKey, ""), ADefault);
}

std::vector<std::string> TMemIniFile::ReadSection(std::string_view ASection) const {
    std::vector<std::string> keys;
    if (const TSection* section = FindSection(ASection))
        for (const TLine& line : section->Lines)
            if (line.IsKey)
                keys.push_back(line.Key);
    return keys;
}

std::vector<std::string> TMemIniFile::ReadSections() const {
    std::vector<std::string> names;
    for (const TSection& section : FSections)
        if (section.HasHeader)
            names.push_back(section.Name);
    return names;
}

void TMemIniFile::WriteString(std::string_view ASection, std::string_view AKey, std::string_view AValue) {
    const std::string key = Trim(WithoutLineBreaks(AKey));
    const std::string value = WithoutLineBreaks(AValue);
    TSection* section = FindSection(ASection);
    if (!section) {
        // Puts a blank line between the previous text and the new section, unless that text
        // already ends in one.
        if (!FSections.empty() && !FSections.back().Lines.empty() &&
            !Trim(FSections.back().Lines.back().Raw).empty())
            FSections.back().Lines.push_back({"", false, {}, {}});
        const std::string name = Trim(WithoutLineBreaks(ASection));
        FSections.push_back({true, name, "[" + name + "]", {}});
        // Taken only after the push_back, which may move the sections.
        section = &FSections.back();
    }
    for (TLine& line : section->Lines) {
        if (line.IsKey && SameText(line.Key, key)) {
            // Keeps the key's existing letter case. Raw holds the value as given and Value its
            // trimmed form, which is what parsing the line again would yield.
            line.Raw = line.Key + "=" + value;
            line.Value = Trim(value);
            return;
        }
    }
    // New keys go after the last non-blank line, so the blank line before the next section stays.
    auto at = section->Lines.end();
    while (at != section->Lines.begin() && Trim((at - 1)->Raw).empty())
        --at;
    section->Lines.insert(at, {key + "=" + value, true, key, Trim(value)});
}

void TMemIniFile::WriteInteger(std::string_view ASection, std::string_view AKey, int32_t AValue) {
    WriteString(ASection, AKey, std::to_string(AValue));
}

void TMemIniFile::DeleteKey(std::string_view ASection, std::string_view AKey) {
    // Removes every duplicate of the key; otherwise a later one, hidden until now, would become
    // the value read.
    if (TSection* section = FindSection(ASection))
        std::erase_if(section->Lines,
                      [&](const TLine& line) { return line.IsKey && SameText(line.Key, AKey); });
}

void TMemIniFile::EraseSection(std::string_view ASection) {
    std::erase_if(FSections, [&](const TSection& section) {
        return section.HasHeader && SameText(section.Name, ASection);
    });
}

void TMemIniFile::UpdateFile() const {
    std::string text;
    for (const std::string& line : GetStrings())
        text += line + "\n";
    WriteFileText(FFileName, text);
}

std::string ReadPrivateProfileString(const std::string& AFileName, std::string_view ASection,
                                     std::string_view AKey, std::string_view ADefault, std::string* ACause) {
    // Cleared first, so a cause left by an earlier call is not taken for a failure of this one.
    if (ACause)
        ACause->clear();
    try {
        const TMemIniFile ini(AFileName);
        if (!ini.ValueExists(ASection, AKey))
            return std::string(ADefault);
        std::string value = ini.ReadString(ASection, AKey, ADefault);
        // The size test keeps a value that is a single quote character whole. One matching pair is
        // removed: "'a b'" gives "a b", while mixed quotes stay.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    } catch (const Exception& e) {
        if (ACause)
            *ACause = e.Message();
        return std::string(ADefault);
    }
}

} // namespace hypnova
