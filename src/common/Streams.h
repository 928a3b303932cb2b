// Byte streams: a file stream over a POSIX descriptor, an in-memory stream, and the read-ahead file
// stream that serves many small consecutive reads (header fields, short data records) from one buffer.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/Exceptions.h"

namespace hypnova {

class TStream {
public:
    virtual ~TStream() = default;
    // Return the number of bytes read or written (fewer at the end of the stream or on an error).
    virtual size_t Read(void* ABuffer, size_t ACount) = 0;
    virtual size_t Write(const void* ABuffer, size_t ACount) = 0;
    virtual int64_t Position() const = 0;
    virtual void SetPosition(int64_t APosition) = 0;
    virtual int64_t Size() const = 0;
    // Pushes written bytes to the disk; nothing for a memory stream.
    virtual void Flush() {}
};

class TMemoryStream : public TStream {
public:
    size_t Read(void* ABuffer, size_t ACount) override;
    size_t Write(const void* ABuffer, size_t ACount) override;
    int64_t Position() const override { return FPosition; }
    void SetPosition(int64_t APosition) override { FPosition = APosition < 0 ? 0 : APosition; }
    int64_t Size() const override { return static_cast<int64_t>(FData.size()); }
    // Raises EFOpenError when the file cannot be read.
    void LoadFromFile(const std::string& AFileName);
    const std::vector<uint8_t>& Data() const { return FData; }

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};

enum class TFileOpenMode { fmOpenRead, fmOpenReadWrite, fmCreate };

class TFileStream : public TStream {
public:
    // Reading takes a shared advisory lock (other writers are kept out), writing an exclusive one. Raises
    // EFOpenError (or EFCreateError for fmCreate) with the reason when the file cannot be opened.
    TFileStream(const std::string& AFileName, TFileOpenMode AMode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    size_t Read(void* ABuffer, size_t ACount) override;
    size_t Write(const void* ABuffer, size_t ACount) override;
    // Reads at an offset, leaving the position alone; several threads may read at once.
    size_t ReadAt(int64_t AOffset, void* ABuffer, size_t ACount) const;
    int64_t Position() const override { return FPosition; }
    void SetPosition(int64_t APosition) override { FPosition = APosition < 0 ? 0 : APosition; }
    int64_t Size() const override;
    void Flush() override;
    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
    int FHandle = -1;
    int64_t FPosition = 0;
};

// A file stream whose small reads are served from a read-ahead buffer of MinimalReadBufferSize bytes.
// Writes drop the buffer, so a read never returns bytes that a write changed.
class TMinimalReadBufferSizeFileStream : public TFileStream {
public:
    using TFileStream::TFileStream;

    size_t Read(void* ABuffer, size_t ACount) override;
    size_t Write(const void* ABuffer, size_t ACount) override;
    int32_t MinimalReadBufferSize() const { return FMinimalReadBufferSize; }
    void SetMinimalReadBufferSize(int32_t AValue);

private:
    std::recursive_mutex FReadLock;
    int32_t FMinimalReadBufferSize = 0;
    int64_t FFileOffset = 0;
    std::vector<uint8_t> FTempBuffer;
};

} // namespace hypnova
