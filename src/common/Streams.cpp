/*
 * Implements streams in memory and over a POSIX descriptor, the latter also with read-ahead. File
 * transfers pass an explicit offset to pread and pwrite and keep the position in the object, so
 * ReadAt can leave it untouched. The read-ahead stream holds a copy of the file's bytes from
 * FFileOffset on, uses it for small reads and drops it on a write. A failed transfer shows as a
 * short count, while a failed opening throws.
 */
#include "common/Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/FileText.h"
#include "common/Format.h"

namespace hypnova {

size_t TMemoryStream::Read(void* ABuffer, size_t ACount) {
    // The position may lie beyond the end; testing it first keeps the subtraction below positive.
    if (FPosition >= Size())
        return 0;
    const size_t count = std::min(ACount, static_cast<size_t>(Size() - FPosition));
    std::memcpy(ABuffer, FData.data() + FPosition, count);
    FPosition += static_cast<int64_t>(count);
    return count;
}

size_t TMemoryStream::Write(const void* ABuffer, size_t ACount) {
    if (ACount == 0)
        return 0; // the buffer may be null then
    const auto end = static_cast<size_t>(FPosition) + ACount;
    // Growing fills any gap with zeros: writing 2 bytes at position 10 of a 4-byte stream makes 12
    // bytes, with 4 to 9 zero.
    if (end > FData.size())
        FData.resize(end);
    std::memcpy(FData.data() + FPosition, ABuffer, ACount);
    FPosition = static_cast<int64_t>(end);
    return ACount;
}

void TMemoryStream::LoadFromFile(const std::string& AFileName) {
    // Read into a local first, so an exception leaves the stream's data and position as they were.
    const std::string text = ReadFileText(AFileName);
    FData.assign(text.begin(), text.end());
    FPosition = 0;
}

TFileStream::TFileStream(const std::string& AFileName, TFileOpenMode AMode) : FFileName(AFileName) {
    const int flags = AMode == TFileOpenMode::fmOpenRead        ? O_RDONLY
                      : AMode == TFileOpenMode::fmOpenReadWrite ? O_RDWR
                                                                : O_RDWR | O_CREAT | O_TRUNC;
    FHandle = ::open(AFileName.c_str(), flags | O_CLOEXEC, 0666);
    // LOCK_NB makes a conflicting lock fail at once instead of waiting for the other holder.
    if (FHandle >= 0 &&
        ::flock(FHandle, (AMode == TFileOpenMode::fmOpenRead ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        ::close(FHandle);
        FHandle = -1;
        // close may change errno, so it is set again for the message below.
        errno = EWOULDBLOCK;
    }
    if (FHandle < 0) {
        const std::string reason = std::strerror(errno);
        if (AMode == TFileOpenMode::fmCreate)
            throw EFCreateError(Format("Cannot create file \"%s\". %s", {AFileName, reason}));
        throw EFOpenError(Format("Cannot open file \"%s\". %s", {AFileName, reason}));
    }
    struct stat info {};
    // Opening a directory for reading succeeds on Linux, so it is turned away here. The descriptor
    // is closed by hand because the destructor does not run when a constructor throws.
    if (::fstat(FHandle, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(FHandle);
        FHandle = -1;
        throw EFOpenError(Format("Cannot open file \"%s\". %s", {AFileName, std::strerror(EISDIR)}));
    }
}

TFileStream::~TFileStream() {
    if (FHandle >= 0)
        ::close(FHandle);
}

namespace {

// Repeats a positioned read or write until all bytes are done, the end is reached or an error occurs.
template <class TBuffer, class TTransfer>
size_t TransferAll(TBuffer* ABuffer, size_t ACount, int64_t APosition, TTransfer ATransfer) {
    size_t done = 0;
    while (done < ACount) {
        const ssize_t n = ATransfer(ABuffer + done, ACount - done,
                                    static_cast<off_t>(APosition + static_cast<int64_t>(done)));
        // A signal interrupted the call before it moved any bytes, so the same request is
        // repeated.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the end of the file and a negative value an error; both end the loop with the
        // bytes done so far.
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

} // namespace

size_t TFileStream::Read(void* ABuffer, size_t ACount) {
    const size_t done = TransferAll(static_cast<char*>(ABuffer), ACount, FPosition,
                                    [this](char* b, size_t c, off_t o) { return ::pread(FHandle, b, c, o); });
    // Advances by what was really read, so after a short read the position stands behind the last
    // valid byte.
    FPosition += static_cast<int64_t>(done);
    return done;
}

size_t TFileStream::ReadAt(int64_t AOffset, void* ABuffer, size_t ACount) const {
    if (AOffset < 0)
        return 0;
    return TransferAll(static_cast<char*>(ABuffer), ACount, AOffset,
                       [this](char* b, size_t c, off_t o) { return ::pread(FHandle, b, c, o); });
}

size_t TFileStream::Write(const void* ABuffer, size_t ACount) {
    const size_t done =
        TransferAll(static_cast<const char*>(ABuffer), ACount, FPosition,
                    [this](const char* b, size_t c, off_t o) { return ::pwrite(FHandle, b, c, o); });
    FPosition += static_cast<int64_t>(done);
    return done;
}

int64_t TFileStream::Size() const {
    struct stat info {};
    // Asked anew at each call, so growth of the file is noticed; a failing query reads as size 0.
    return ::fstat(FHandle, &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

void TFileStream::Flush() {
    ::fsync(FHandle);
}

void TMinimalReadBufferSizeFileStream::SetMinimalReadBufferSize(int32_t AValue) {
    const std::lock_guard lock(FReadLock);
    FMinimalReadBufferSize = AValue;
    // Empties the buffer so that the next small read fills it at the new size.
    FTempBuffer.clear();
}

size_t TMinimalReadBufferSizeFileStream::Read(void* ABuffer, size_t ACount) {
    const std::lock_guard lock(FReadLock);
    // Larger reads go straight to the file and leave the buffer valid, since FFileOffset records
    // its place apart from the position.
    if (FMinimalReadBufferSize <= 0 || ACount > static_cast<size_t>(FMinimalReadBufferSize))
        return TFileStream::Read(ABuffer, ACount);
    const int64_t position = Position();
    const int64_t bufferEnd = FFileOffset + static_cast<int64_t>(FTempBuffer.size());
    // The whole request must lie in the buffer. With 4096 bytes buffered from 0, reading 100 at
    // 4050 would end at 4150, so the buffer is refilled from 4050.
    if (FTempBuffer.empty() || position < FFileOffset ||
        position + static_cast<int64_t>(ACount) > bufferEnd) {
        const int64_t remaining = std::max<int64_t>(0, Size() - position);
        // Near the end of the file the buffer shrinks to the remaining bytes plus one: with 10
        // left and a minimum of 4096 it asks for 11.
        FTempBuffer.resize(static_cast<size_t>(std::min<int64_t>(FMinimalReadBufferSize, remaining + 1)));
        FFileOffset = position;
        // The read runs first at full size, then the buffer is cut to the bytes that arrived, so
        // its size tells how much is valid.
        FTempBuffer.resize(TFileStream::Read(FTempBuffer.data(), FTempBuffer.size()));
        // Filling the buffer moved the position ahead; it goes back so that the caller advances
        // only by what it receives.
        SetPosition(position);
    }
    const auto offset = static_cast<size_t>(position - FFileOffset);
    // At the end of the file the buffer is empty, the count is 0 and nothing is copied.
    const size_t count = offset < FTempBuffer.size() ? std::min(ACount, FTempBuffer.size() - offset) : 0;
    if (count > 0)
        std::memcpy(ABuffer, FTempBuffer.data() + offset, count);
    SetPosition(position + static_cast<int64_t>(count));
    return count;
}

size_t TMinimalReadBufferSizeFileStream::Write(const void* ABuffer, size_t ACount) {
    const std::lock_guard lock(FReadLock);
    // Dropped under the same lock that reads take, so no read can use the old bytes between this
    // and the write.
    FTempBuffer.clear();
    return TFileStream::Write(ABuffer, ACount);
}

} // namespace hypnova
