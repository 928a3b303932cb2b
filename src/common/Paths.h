// Files and folders: existence, creation of folder trees, full paths and the parts of a file name.
// Settings written on Windows use "\" between folders; ToNativeSeparators turns those into "/".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hypnova {

inline constexpr char PathDelim = '/';

bool FileExists(const std::string& AFileName); // a file (not a folder) exists
int64_t FileSizeOrZero(const std::string& AFileName);
bool DirectoryExists(const std::string& ADirectory);
// Creates a folder with all missing parents; true when it exists afterwards.
bool ForceDirectories(const std::string& ADirectory);
// Whether an existing file can be opened for writing.
bool CanOpenForWriting(const std::string& AFileName);
// Whether two names reach one file: the same device and inode where both exist (links included), else the
// same full path with links resolved as far as the path exists. Empty names reach nothing.
bool SameFile(const std::string& A, const std::string& B);

std::string ToNativeSeparators(std::string_view APath);
// A full path with "." and ".." resolved, relative names taken from the current folder; "" stays "".
std::string ExpandFileName(std::string_view AFileName);
std::string GetCurrentDir();

std::string ExtractFilePath(std::string_view AFileName); // folder with trailing delimiter
std::string ExtractFileDir(std::string_view AFileName);  // folder without trailing delimiter
std::string ExtractFileName(std::string_view AFileName);
std::string ExtractFileExt(std::string_view AFileName); // with its dot; "" when none
std::string ChangeFileExt(std::string_view AFileName, std::string_view AExtension);
std::string IncludeTrailingPathDelimiter(std::string_view APath);
std::string ExcludeTrailingPathDelimiter(std::string_view APath);
// An empty folder gives the name, an empty name the folder, else folder + delimiter + name.
std::string JoinPath(std::string_view ADirectory, std::string_view AFileName);

} // namespace hypnova
