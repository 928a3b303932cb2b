// EDF and EDF+ file objects: opening with retries, header reading and validation, the data-record
// layout, reading and writing records of 16-bit samples, creating files, writing header changes back,
// and for EDF+ loading the annotation records into the file's annotation list (on demand, all at once
// when the file opens, or in a pre-reading thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/ErrorCollector.h"
#include "common/Streams.h"
#include "common/Threads.h"
#include "edf/EDFConformance.h"
#include "edf/EDFHeaderInfo.h"
#include "edf/TAL.h"

namespace hypnova {

class TCustomBaseEDFFile;

// Lets the owner supply the stream: either a stream it keeps (AStream) or one the file takes over
// (AOwnedStream).
using TOpenStreamEvent = std::function<void(TCustomBaseEDFFile& ASender, TStream*& AStream,
                                            std::unique_ptr<TStream>& AOwnedStream)>;

inline constexpr int32_t kRecommendedRecordBytes = 61440;
inline constexpr int64_t kMaxStrictRecordBytes = 10485760;

class TCustomBaseEDFFile {
public:
    TCustomBaseEDFFile();
    virtual ~TCustomBaseEDFFile();
    TCustomBaseEDFFile(const TCustomBaseEDFFile&) = delete;
    TCustomBaseEDFFile& operator=(const TCustomBaseEDFFile&) = delete;

    bool Active() const { return FActive; }
    // True opens the file, false closes it.
    void SetActive(bool AValue);
    bool Creating() const { return FCreating; }
    std::vector<int16_t>& DataBuffer() { return GetDataBuffer(); }
    // The header exists once the file was opened or created.
    bool HasFileInfo() const { return FFileInfo != nullptr; }
    TCustomEDFFileInfo& FileInfo() { return *FFileInfo; }
    const TCustomEDFFileInfo& FileInfo() const { return *FFileInfo; }
    const std::string& FileName() const { return FFileName; }
    // Only while closed (EDataFileIsOpen "Data file is already open").
    void SetFileName(const std::string& AValue);
    int64_t FileSize() const;
    TEDFHeaderErrorSet HeaderError() const { return FHeaderError; }
    bool Modified() const;
    bool OpenReadOnly() const { return FOpenReadOnly; }
    void SetOpenReadOnly(bool AValue);
    bool UseMemoryStream() const { return FUseMemoryStream; }
    void SetUseMemoryStream(bool AValue) { FUseMemoryStream = AValue; }
    bool ValidFormat() { return GetValidFormat(); }
    uint32_t YieldMS() const { return FYieldMS; }
    void SetYieldMS(uint32_t AValue) { FYieldMS = AValue; }
    uint16_t MaxRetryOpen() const { return FMaxRetryOpen; }
    void SetMaxRetryOpen(uint16_t AValue) { FMaxRetryOpen = AValue; }
    void SetOnOpenStream(TOpenStreamEvent AEvent) { FOnOpenStream = std::move(AEvent); }
    // Whether the bytes live elsewhere than in the file of the name (a memory stream, a supplied stream).
    bool StreamIsSupplied() const { return FUseMemoryStream || static_cast<bool>(FOnOpenStream); }
    TErrorMessage& Error() { return FError; }
    bool StrictChecking() const { return FStrictChecking; }
    char DecimalSeparator() const { return FDecimalSeparator; }
    char ThousandSeparator() const { return FThousandSeparator; }
    int32_t DataBlockSize() const { return FDataBlockSize; }
    int32_t SignalCount() const { return static_cast<int32_t>(FSignalList.size()); }
    // Index outside the list: "Index out of range".
    TCustomEDFSignalInfo& GetSignalInfo(int32_t AIndex);
    const TCustomEDFSignalInfo& GetSignalInfo(int32_t AIndex) const;
    // The departures from the format the file was read with (EDFConformance.h), one text per kind with
    // where it was seen; empty for a file that keeps to the format, and for one that was refused. Those of
    // the annotations cover the records read so far: all of them once the annotations were pre-read.
    // Opening writes them to the application log as one warning (WarningText), once per file object.
    std::vector<std::string> Warnings() const;
    // "<file name>: read with tolerance: <the warnings, joined by "; ">", or empty.
    std::string WarningText() const;
    // Why the last opening refused the file, each reason naming the field, the signal where there is one
    // and the rule ("signal 3 label: begins with a space"), joined by "; "; empty when the file was read.
    // The reasons are the items of Error() as well.
    std::string Refusal() const;
    // The stream as a memory stream, when it is one.
    TMemoryStream* MemoryHandle() const;

    void CommitChanges();
    void DiscardChanges();
    void CreateNewFile(int32_t ANrSignals, bool AOverwrite);
    virtual void ReadDataBlock(int32_t ABlockNr);
    virtual void WriteDataBlock(int32_t ABlockNr);
    // ACount whole records from AFirst on, straight from the file into ADest (past the record buffer,
    // the read-ahead and any record cache); false when they cannot all be read.
    bool ReadBlocks(int32_t AFirst, int32_t ACount, int16_t* ADest) const;

    std::recursive_mutex& FileAccess() const { return FFileAccess; }

protected:
    virtual void UpdateDataBlockSize();
    virtual std::unique_ptr<TCustomEDFFileInfo> CreateFileInfo() = 0;
    virtual std::unique_ptr<TCustomEDFSignalInfo> CreateSignalInfo() = 0;
    virtual void CloseFile();
    virtual void DoCommitChanges();
    virtual void DoCreateNewFile(int32_t ANrSignals, bool AOverwrite);
    virtual void UpdateBufferOffsets();
    virtual void OpenFile();
    virtual void OpenStream();
    // Never raise; false on any failure.
    virtual bool ReadBlock(int32_t ABlockNr, std::vector<int16_t>& ABuffer);
    virtual bool WriteBlock(int32_t ABlockNr, const std::vector<int16_t>& ABuffer);
    virtual std::vector<int16_t>& GetDataBuffer() { return FDataBuffer; }
    virtual bool GetValidFormat();
    virtual void ReadSignalHeaders();
    virtual void SetDecimalSeparator(char AValue);
    virtual void SetThousandSeparator(char AValue);
    // Adds what only this kind of file notes to the departures of the header.
    virtual void CollectWarnings(TEDFTolerance& ATolerance) const;
    // Whether everything the warning covers has been read.
    virtual bool WarningsSettled() const { return true; }

    void ReadFileHeader();
    // For a file whose header and annotations are made in memory (no bytes behind them): from now on it is
    // open and valid; FileInfo and the signal list are the caller's to have set.
    void MarkOpenedInMemory();
    void SetDataBlockSize(int64_t AValue);
    // Fixed part valid, at least one signal, every signal valid.
    bool HeaderValid() const;
    void RecomputeRecordsFromFileSize();
    void WriteHeader(bool AFixedPart, bool ASignals);
    void ApplyStrictChecking(bool AValue);
    // Adds a reason for refusing the file, once.
    void Refuse(const std::string& AReason);
    // Writes the warning to the application log, unless it is empty or was written already.
    void LogWarning();
    TStream* Stream() const { return FEDFStream; }
    void SetValidFormat(bool AValue) { FValidFormat = AValue; }
    void IncludeHeaderError(TEDFHeaderErrorType AError) { FHeaderError.Include(AError); }
    void SetHeaderError(TEDFHeaderErrorSet AErrors) { FHeaderError = AErrors; }
    std::vector<std::unique_ptr<TCustomEDFSignalInfo>>& SignalList() { return FSignalList; }
    void ResetFileInfo() { FFileInfo = CreateFileInfo(); }
    bool ValidFormatCheckBusy() const { return FValidFormatCheckBusy; }
    void SetValidFormatCheckBusy(bool AValue) { FValidFormatCheckBusy = AValue; }
    bool StoredValidFormat() const { return FValidFormat; }
    // The record's samples as little-endian bytes.
    static uint8_t* RecordBytes(std::vector<int16_t>& ABuffer) {
        return reinterpret_cast<uint8_t*>(ABuffer.data());
    }

private:
    TErrorMessage FError;        // the reasons the last opening refused the file
    TEDFTolerance FTextReadings; // non-ASCII text fields met while reading the header
    std::string FLoggedWarning;  // the warning last written to the log
    TOpenStreamEvent FOnOpenStream;
    bool FUseMemoryStream = false;
    uint32_t FYieldMS = 500;
    uint16_t FMaxRetryOpen = 5;
    bool FOwnsStream = true;
    bool FActive = false;
    bool FCreating = false;
    int32_t FDataBlockSize = 0;
    char FDecimalSeparator = '.';
    mutable std::recursive_mutex FFileAccess;
    std::unique_ptr<TCustomEDFFileInfo> FFileInfo;
    std::string FFileName;
    TStream* FEDFStream = nullptr;
    std::unique_ptr<TStream> FOwnedStream;
    TEDFHeaderErrorSet FHeaderError;
    bool FOpenReadOnly = false;
    std::vector<std::unique_ptr<TCustomEDFSignalInfo>> FSignalList;
    bool FStrictChecking = true;
    char FThousandSeparator = '\0';
    bool FValidFormat = false;
    bool FValidFormatCheckBusy = false;
    std::vector<int16_t> FDataBuffer;

    friend class TCustomEDFFile;
    friend class TCustomEDFPlusFile;
};

// A read-only file's records read in order, each used once (a night drawn or combined, annotations
// pre-read): whole records are fetched in chunks of up to 256 KiB into a buffer of the reader's own and
// used where they lie, so a record costs no copy beyond the file system's. One reader per thread.
class TRecordChunkReader {
public:
    explicit TRecordChunkReader(const TCustomBaseEDFFile& AFile) : FFile(AFile) {}
    const TCustomBaseEDFFile& File() const { return FFile; }
    // The record's samples, valid until the next call; nullptr when the record cannot be read.
    const int16_t* Record(int32_t ABlockNr);

private:
    const TCustomBaseEDFFile& FFile;
    // Left uninitialised: every read fills what it returns (zeroing it first was a tenth of a short read).
    std::unique_ptr<int16_t[]> FChunk;
    size_t FCapacity = 0;
    int32_t FFirst = -1, FCount = 0;
};

class TCustomEDFFile : public TCustomBaseEDFFile {
public:
    void SetStrictChecking(bool AValue) { ApplyStrictChecking(AValue); }
    void SetDecimalSeparatorValue(char AValue) { SetDecimalSeparator(AValue); }
    void SetThousandSeparatorValue(char AValue) { SetThousandSeparator(AValue); }

protected:
    std::unique_ptr<TCustomEDFFileInfo> CreateFileInfo() override;
    std::unique_ptr<TCustomEDFSignalInfo> CreateSignalInfo() override;
    bool GetValidFormat() override;
    void DoCreateNewFile(int32_t ANrSignals, bool AOverwrite) override;
};

enum class TPrereadTALs { prNone, prOnOpenFile, prUseThread };
using enum TPrereadTALs;

class TCustomEDFPlusFile : public TCustomBaseEDFFile {
public:
    TCustomEDFPlusFile();
    ~TCustomEDFPlusFile() override;

    TEDFplusAnnotationList& TAL() { return FTAL; }
    const std::vector<int32_t>& AnnotationSignalNrs() const { return FAnnotationSignalNrs; }
    // The position of a header signal among the annotation signals, or -1.
    int32_t GetAnnotationSignalNr(int32_t ASignalNr) const;
    TErrorMessage& TALPrereadError() { return FTALPrereadError; }
    bool PrereadingTALS() const { return FPrereadingTALS; }
    TPrereadTALs PrereadTALS() const { return FPrereadTALS; }
    void SetPrereadTALS(TPrereadTALs AValue);
    TSimpleThread* PrereadThread() const { return FPrereadThread.get(); }
    // Writes every modified annotation record; false at the first failure or when the file is closed.
    bool WriteModifiedTALBlocks();
    // Loads the annotations of every record (the pre-read).
    void PrereadAllTALs(const TSimpleThread* AThread = nullptr);
    void TakeThreadFailure();
    // Asks the pre-reading thread to stop and waits until it has, keeping the program responsive.
    void StopPrereadThread(bool ADestroying);

    void ReadDataBlock(int32_t ABlockNr) override;
    void WriteDataBlock(int32_t ABlockNr) override;
    // Writes a record that starts AOnset seconds after the start (EDF+D, or checked against EDF+C).
    virtual void WriteDataBlock(int32_t ABlockNr, long double AOnset);

    void SetOnPrereadTALsFinished(std::function<void(TCustomEDFPlusFile&)> AEvent) {
        FOnPrereadTALsFinished = std::move(AEvent);
    }
    void SetOnPrereadTALsThreadEnd(std::function<void(TCustomEDFPlusFile&, bool)> AEvent) {
        FOnPrereadTALsThreadEnd = std::move(AEvent);
    }
    void SetOnPrereadTALsThreadStart(std::function<void(TCustomEDFPlusFile&)> AEvent) {
        FOnPrereadTALsThreadStart = std::move(AEvent);
    }

protected:
    std::unique_ptr<TCustomEDFFileInfo> CreateFileInfo() override;
    std::unique_ptr<TCustomEDFSignalInfo> CreateSignalInfo() override;
    void CloseFile() override;
    void DoCommitChanges() override;
    void DoCreateNewFile(int32_t ANrSignals, bool AOverwrite) override;
    void UpdateBufferOffsets() override;
    void OpenFile() override;
    bool GetValidFormat() override;
    void ReadSignalHeaders() override;
    void CollectWarnings(TEDFTolerance& ATolerance) const override;
    bool WarningsSettled() const override { return !FPrereadingTALS; }

    // The annotation list's data-request handler.
    int32_t TALGetData(int32_t ABlockNr, bool& AReadOk);
    void ListAnnotationSignals();
    void StartPrereadThread();
    void PrereadFinished();
    bool WriteTALBlock(int32_t ABlockNr);
    // Adds annotation block n for a record about to be written at AOnset.
    void PrepareRecordBlock(int32_t ABlockNr, long double AOnset);

private:
    std::function<void(TCustomEDFPlusFile&)> FOnPrereadTALsFinished;
    std::function<void(TCustomEDFPlusFile&, bool)> FOnPrereadTALsThreadEnd;
    std::function<void(TCustomEDFPlusFile&)> FOnPrereadTALsThreadStart;
    bool FPrereadingTALS = false;
    TErrorMessage FTALPrereadError;
    std::vector<int32_t> FAnnotationSignalNrs;
    TPrereadTALs FPrereadTALS = prNone;
    std::unique_ptr<TSimpleThread> FPrereadThread;
    TEDFplusAnnotationList FTAL{0};
    std::vector<int16_t> FTALDataBuffer;
    std::unique_ptr<TRecordChunkReader> FTALReader; // a read-only file's records for the annotations
    bool FFormatCheckRunning = false;
};

} // namespace hypnova
