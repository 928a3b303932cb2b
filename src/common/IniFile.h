// INI files: an in-memory reader and writer, and the single-key read of the private-profile interface.
//
// Sections and keys keep their file order and are found without regard to letter case. Comments, blank
// lines and lines that are neither sections nor keys are kept and written back unchanged. CR LF and LF
// line breaks are both read; files are written with LF. Text is UTF-8; a file that is not valid UTF-8
// is read as ISO-8859-1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Exceptions.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(EIniFileError, EInOutError);

class TMemIniFile {
public:
    TMemIniFile() = default;
    // Reads the file when it exists. A file that exists but cannot be read raises EFOpenError; one that
    // holds NUL bytes is no INI text and raises EIniFileError. The file is never changed by reading.
    explicit TMemIniFile(std::string AFileName);

    const std::string& FileName() const { return FFileName; }
    void SetFileName(std::string AFileName) { FFileName = std::move(AFileName); }

    void SetStrings(const std::vector<std::string>& ALines);
    std::vector<std::string> GetStrings() const;
    void Clear();

    bool SectionExists(std::string_view ASection) const;
    bool ValueExists(std::string_view ASection, std::string_view AKey) const;
    std::string ReadString(std::string_view ASection, std::string_view AKey, std::string_view ADefault) const;
    int32_t ReadInteger(std::string_view ASection, std::string_view AKey, int32_t ADefault) const;
    // Key names of a section in file order; empty when the section is missing.
    std::vector<std::string> ReadSection(std::string_view ASection) const;
    std::vector<std::string> ReadSections() const;

    // Line breaks inside a value would start new lines of the file, so they are written as blanks.
    void WriteString(std::string_view ASection, std::string_view AKey, std::string_view AValue);
    void WriteInteger(std::string_view ASection, std::string_view AKey, int32_t AValue);
    void DeleteKey(std::string_view ASection, std::string_view AKey);
    void EraseSection(std::string_view ASection);

    // Writes the whole text to FileName through a temporary file, so a failed write leaves the old file.
    // Raises EFCreateError on failure.
    void UpdateFile() const;

private:
    struct TLine {
        std::string Raw;
        bool IsKey = false;
        std::string Key;
        std::string Value;
    };
    struct TSection {
        bool HasHeader = true; // false only for the lines before the first section
        std::string Name;
        std::string Header;
        std::vector<TLine> Lines;
    };

    TSection* FindSection(std::string_view ASection);
    const TSection* FindSection(std::string_view ASection) const;
    static const TLine* FindKey(const TSection& ASection, std::string_view AKey);

    std::string FFileName;
    std::vector<TSection> FSections;
};

// The private-profile single-key read: the trimmed value (surrounding quotes removed), or ADefault when
// the file, the section or the key is missing or the file cannot be read; then ACause, when given, receives
// why the file could not be read ("" otherwise), for the caller to tell.
std::string ReadPrivateProfileString(const std::string& AFileName, std::string_view ASection,
                                     std::string_view AKey, std::string_view ADefault,
                                     std::string* ACause = nullptr);

} // namespace hypnova
