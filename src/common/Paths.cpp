/*
 * Answers questions about files through stat, open and std::filesystem, and takes file names apart
 * as text. The functions that ask the system report a failed call through their result (false, 0
 * or an empty string). The extract, change and join functions work on the characters alone, so the
 * names need not exist, and they accept both "/" and "\" as separator.
 */
#include "common/Paths.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace hypnova {

namespace fs = std::filesystem;

// stat follows links, so a link to a missing target does not count, while anything that exists and
// is not a folder does.
bool FileExists(const std::string& AFileName) {
    struct stat info {};
    return !AFileName.empty() && ::stat(AFileName.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool SameFile(const std::string& A, const std::string& B) {
    if (A.empty() || B.empty())
        return false;
    struct stat first {
    }, second{};
    if (::stat(A.c_str(), &first) == 0 && ::stat(B.c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    // Reached when at least one of the names cannot be found, for example a file still to be
    // written.
    std::error_code error;
    const std::filesystem::path a =
        std::filesystem::weakly_canonical(std::filesystem::absolute(A, error), error);
    if (error)
        return false;
    const std::filesystem::path b =
        std::filesystem::weakly_canonical(std::filesystem::absolute(B, error), error);
    return !error && a == b;
}

// A result of 0 can mean an empty file or one that cannot be found.
int64_t FileSizeOrZero(const std::string& AFileName) {
    struct stat info {};
    return ::stat(AFileName.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

bool DirectoryExists(const std::string& ADirectory) {
    struct stat info {};
    return !ADirectory.empty() && ::stat(ADirectory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ForceDirectories(const std::string& ADirectory) {
    if (ADirectory.empty())
        return false;
    std::error_code error;
    fs::create_directories(fs::path(ADirectory), error);
    // The folder itself is checked because create_directories also returns false when the folder
    // was already there.
    return DirectoryExists(ADirectory);
}

bool CanOpenForWriting(const std::string& AFileName) {
    // Without O_CREAT and O_TRUNC the attempt neither creates a file nor empties an existing one.
    const int fd = ::open(AFileName.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::string ToNativeSeparators(std::string_view APath) {
    std::string path(APath);
    for (char& c : path)
        if (c == '\\')
            c = PathDelim;
    return path;
}

std::string GetCurrentDir() {
    std::error_code error;
    const fs::path current = fs::current_path(error);
    return error ? std::string() : current.string();
}

std::string ExpandFileName(std::string_view AFileName) {
    if (AFileName.empty())
        return {};
    fs::path path(ToNativeSeparators(AFileName));
    if (path.is_relative())
        path = fs::path(GetCurrentDir()) / path;
    // This works on the text only, without following links: "/data/a/../b/" becomes "/data/b/",
    // and the step below makes it "/data/b".
    std::string result = path.lexically_normal().string();
    // lexically_normal keeps a trailing "/" of a folder; a full file name does not end in one.
    if (result.size() > 1 && result.back() == PathDelim)
        result.pop_back();
    return result;
}

std::string ExtractFilePath(std::string_view AFileName) {
    const size_t slash = AFileName.find_last_of("/\\");
    return slash == std::string_view::npos ? std::string() : std::string(AFileName.substr(0, slash + 1));
}

std::string ExtractFileDir(std::string_view AFileName) {
    const size_t slash = AFileName.find_last_of("/\\");
    if (slash == std::string_view::npos)
        return {};
    // For a name directly under the root, such as "/x", the slash is the folder and has to stay.
    return std::string(AFileName.substr(0, slash == 0 ? 1 : slash));
}

std::string ExtractFileName(std::string_view AFileName) {
    const size_t slash = AFileName.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? AFileName : AFileName.substr(slash + 1));
}

std::string ExtractFileExt(std::string_view AFileName) {
    // Searching for separators too keeps a dot in a folder name from counting: "a.b/c" stops at
    // the "/" and has no extension, while "a.tar.gz" gives ".gz".
    const size_t dot = AFileName.find_last_of("./\\");
    if (dot == std::string_view::npos || AFileName[dot] != '.')
        return {};
    return std::string(AFileName.substr(dot));
}

// AExtension brings its own dot, and "" removes the extension. A name without one gets it added at
// the end.
std::string ChangeFileExt(std::string_view AFileName, std::string_view AExtension) {
    const size_t dot = AFileName.find_last_of("./\\");
    const size_t end = (dot != std::string_view::npos && AFileName[dot] == '.') ? dot : AFileName.size();
    return std::string(AFileName.substr(0, end)) + std::string(AExtension);
}

std::string IncludeTrailingPathDelimiter(std::string_view APath) {
    std::string path(APath);
    if (path.empty() || (path.back() != '/' && path.back() != '\\'))
        path += PathDelim;
    return path;
}

std::string ExcludeTrailingPathDelimiter(std::string_view APath) {
    std::string path(APath);
    // The size test keeps the root "/" from becoming empty.
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

std::string JoinPath(std::string_view ADirectory, std::string_view AFileName) {
    // IncludeTrailingPathDelimiter turns "" into "/", which would move a relative name to the
    // root.
    if (ADirectory.empty())
        return std::string(AFileName);
    if (AFileName.empty())
        return std::string(ADirectory);
    return IncludeTrailingPathDelimiter(ADirectory) + std::string(AFileName);
}

} // namespace hypnova
