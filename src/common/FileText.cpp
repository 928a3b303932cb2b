/*
 * Reads a file into a string in one go and replaces a file by way of a temporary sibling. A write
 * creates the temporary, fills it, syncs it, closes it and only then renames it over the target,
 * so the target keeps its old content until the last step. When a step after the creation fails,
 * the temporary is unlinked before the exception goes out.
 */
#include "common/FileText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "common/Exceptions.h"
#include "common/Format.h"

namespace hypnova {

namespace {

// A name no other writer takes: created exclusively, so a clash is retried with other letters.
int CreateTemporary(const std::string& AFileName, mode_t AMode, std::string& ATemporary) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    // sizeof counts the closing null character, so the last usable index is 61 for the 62 letters
    // and digits.
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(8, ' ');
        for (char& c : suffix)
            c = kLetters[pick(random)];
        ATemporary = AFileName + "." + suffix + ".tmp~";
        const int fd = ::open(ATemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, AMode);
        // Only a name clash is worth another attempt; other errors, such as a missing folder, go
        // back at once in errno.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

[[noreturn]] void CannotCreate(const std::string& AFileName, int AError) {
    throw EFCreateError(Format("Cannot create file \"%s\". %s", {AFileName, std::strerror(AError)}));
}

} // namespace

std::string ReadFileText(const std::string& AFileName) {
    std::ifstream in(AFileName, std::ios::binary);
    if (!in)
        throw EFOpenError(Format("Cannot open file \"%s\". %s", {AFileName, std::strerror(errno)}));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw EFOpenError(Format("Cannot open file \"%s\". %s", {AFileName, "Read error"}));
    return text.str();
}

void WriteFileText(const std::string& AFileName, std::string_view AText) {
    struct stat old {};
    const bool existed = ::stat(AFileName.c_str(), &old) == 0;
    std::string temporary;
    const int fd = CreateTemporary(AFileName, existed ? (old.st_mode & 07777) : 0666, temporary);
    if (fd < 0)
        CannotCreate(AFileName, errno);
    size_t written = 0;
    while (written < AText.size()) {
        const ssize_t n = ::write(fd, AText.data() + written, AText.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The error is kept first, because close and unlink may overwrite errno. A write of
            // zero bytes is reported as a full disk instead of being repeated forever.
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(temporary.c_str());
            CannotCreate(AFileName, error);
        }
        written += static_cast<size_t>(n);
    }
    // Syncing before the rename keeps a crash from leaving the target's name on data that never
    // reached the disk.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        CannotCreate(AFileName, error);
    }
    if (::close(fd) != 0 || ::rename(temporary.c_str(), AFileName.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        CannotCreate(AFileName, error);
    }
}

} // namespace hypnova
