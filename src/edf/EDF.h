// The file classes every caller uses (plain EDF and EDF+), their record-caching forms, and the list of
// the files of one recording with their common start and end.
#pragma once

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/ErrorCollector.h"
#include "common/MultiCast.h"
#include "edf/EDFFile.h"

namespace hypnova {

class TEDFFile : public TCustomEDFFile {
public:
    TEDFFile() = default;
    ~TEDFFile() override;
};

class TEDFplusFile : public TCustomEDFPlusFile {
public:
    TEDFplusFile() = default;
    ~TEDFplusFile() override = default;
    using TCustomEDFPlusFile::WriteDataBlock;
};

// One cached data record.
struct TCustomEDFDatablock {
    std::atomic<double> LastAccess = 0; // TDateTime of the last store or read
    std::atomic<uint64_t> AccessOrder = 0;
    std::vector<int16_t> Buffer; // empty when the entry holds nothing
};

// Data records kept in memory, least recently used evicted first under a byte limit. Several readers may
// copy entries at once; storing and evicting are exclusive.
class TEDFDatablockList {
public:
    int32_t Capacity() const;
    // Grows to at least ACapacity empty entries.
    void SetCapacity(int32_t ACapacity);
    int64_t MaxMemoryUse() const { return FMaxMemoryUse * 2; }
    // Bytes; 0 is no limit. Evicts at once what no longer fits.
    void SetMaxMemoryUse(int64_t AValue);
    int64_t MemoryInUse() const { return FTotalMemoryInUse; }
    void BeginRead() const { FMREWSync.lock_shared(); }
    void EndRead() const { FMREWSync.unlock_shared(); }

    // Index beyond the entries: assertion failure "Index out of range".
    virtual bool BufferAvailable(int32_t AIndex) const;
    // A copy of the entry's samples; false when it holds none.
    virtual bool GetBuffer(int32_t AIndex, std::vector<int16_t>& ABuffer) const;
    // Stores a copy (replacing what the entry held); false for an empty buffer.
    virtual bool PutBuffer(int32_t AIndex, const std::vector<int16_t>& ABuffer);
    virtual ~TEDFDatablockList() = default;

protected:
    // Evicts until ASamples more fit; "Buffer size to large" when they never can. Caller holds the write
    // lock.
    virtual void MakeRoom(int64_t ASamples);

private:
    void Release(int32_t AIndex);
    void Stamp(const TCustomEDFDatablock& AEntry) const;

    std::vector<std::unique_ptr<TCustomEDFDatablock>> FBufferList; // entries made on first store
    std::vector<int32_t> FHeld;                                    // entries that hold samples
    std::vector<int16_t> FSpare; // the memory of the record released last, for the next one stored
    int64_t FMaxMemoryUse = 0;   // samples
    mutable std::shared_mutex FMREWSync;
    std::atomic<int64_t> FTotalMemoryInUse = 0;
    mutable std::atomic<uint64_t> FAccessCounter = 0;
};

// The record cache of a buffered file object, shared by its two reading threads.
class TRecordCache {
public:
    int64_t MaxMemoryUse() const { return FBuffer.MaxMemoryUse(); }
    void SetMaxMemoryUse(int64_t AValue) { FBuffer.SetMaxMemoryUse(AValue); }
    int64_t MemoryUse() const { return FBuffer.MemoryInUse(); }
    TEDFDatablockList& Buffer() { return FBuffer; }

protected:
    // Sizes the cache to the file's records, then serves the record from the cache or from the file.
    bool CachedRead(int32_t ABlockNr, std::vector<int16_t>& ABuffer, int32_t ARecords,
                    const std::function<bool(std::vector<int16_t>&)>& ARead);
    void CachedStore(int32_t ABlockNr, const std::vector<int16_t>& ABuffer, int32_t ARecords);

private:
    void Size(int32_t ARecords);

    TEDFDatablockList FBuffer;
    std::mutex FSizing;
    int32_t FStoredNrdatarecords = -1;
};

class TBufferedEDFFile : public TEDFFile, public TRecordCache {
public:
    ~TBufferedEDFFile() override;

protected:
    bool ReadBlock(int32_t ABlockNr, std::vector<int16_t>& ABuffer) override;
    bool WriteBlock(int32_t ABlockNr, const std::vector<int16_t>& ABuffer) override;
};

class TBufferedEDFplusFile : public TEDFplusFile, public TRecordCache {
public:
    ~TBufferedEDFplusFile() override;

protected:
    bool ReadBlock(int32_t ABlockNr, std::vector<int16_t>& ABuffer) override;
    bool WriteBlock(int32_t ABlockNr, const std::vector<int16_t>& ABuffer) override;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

// The files of a recording, in order, with their combined start and end.
class TEDFFileObjectsList {
public:
    TDuplicates Duplicates = TDuplicates::dupIgnore;
    // The index of the file; with dupIgnore an object already present keeps its place.
    int32_t Add(TCustomBaseEDFFile* AFile);
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    TCustomBaseEDFFile* Items(int32_t AIndex) const;
    int32_t IndexOf(const TCustomBaseEDFFile* AFile) const;
    void Delete(int32_t AIndex);
    void Exchange(int32_t AIndex1, int32_t AIndex2);
    void Clear() { FItems.clear(); }
    IHPDateTime FilesStart() const;
    IHPDateTime FilesEnd() const;

private:
    std::vector<TCustomBaseEDFFile*> FItems;
};

enum class TEDFFilesListChangeEventId {
    flClear,
    flOrderChange,
    flFileOpen,
    flFileClose,
    flStartEndDateTimeChange
};
using enum TEDFFilesListChangeEventId;

class TCustomEDFFilesList;

// Handlers receive the list and the change.
class TMultiCastEDFFilesListChange
    : public TMultiCastEvent<TCustomEDFFilesList&, TEDFFilesListChangeEventId> {
public:
    TEDFFilesListChangeEventId Value = flClear;
};

inline constexpr int32_t kErrorFileAlreadyInList = 1001;
inline constexpr int32_t kErrorInvalidFileFormat = 1002;
inline constexpr int32_t kErrorInvalidPatientId = 1003;
inline constexpr int32_t kErrorInvalidDataBlockSize = 1005;

class TCustomEDFFilesList {
public:
    using TRemoveFileEvent = std::function<void(TCustomEDFFilesList& ASender, int32_t AFileIdx)>;
    using TPrereadEvent = std::function<void(TCustomEDFPlusFile& AFile)>;
    using TPrereadEndEvent = std::function<void(TCustomEDFPlusFile& AFile, bool ADestroying)>;

    TCustomEDFFilesList() = default;
    virtual ~TCustomEDFFilesList();
    TCustomEDFFilesList(const TCustomEDFFilesList&) = delete;
    TCustomEDFFilesList& operator=(const TCustomEDFFilesList&) = delete;

    // The index, or -1 with a message in Error ("Invalid file format: " and why, for a file that is neither
    // EDF+ nor EDF). Errors raised while the file opens pass to the caller.
    int32_t Add(const std::string& AFileName, bool ACheckPatientId, bool AOpenReadOnly, bool AAddClosed);
    // A file object created by the caller; AOwned hands it over (it is freed with the list).
    int32_t Add(TCustomBaseEDFFile* AEDFFile, bool ACheckPatientId, bool AAddClosed, bool AOwned);
    int32_t Add(std::unique_ptr<TCustomBaseEDFFile> AEDFFile, bool ACheckPatientId, bool AAddClosed);
    void Clear() { ClearFiles(); }
    void Delete(int32_t AIndex) { RemoveFile(AIndex); }
    void Exchange(int32_t AIndex1, int32_t AIndex2) { ExchangeFiles(AIndex1, AIndex2); }
    // Takes the file out without freeing it and without notification; returns it when the list owned it.
    std::unique_ptr<TCustomBaseEDFFile> Extract(TCustomBaseEDFFile* AEDFFile);
    int32_t IndexOf(const TCustomBaseEDFFile* AEDFFile) const { return FFilesList.IndexOf(AEDFFile); }
    void SynchronizePatientInfo();
    void UpdateFilesStartEnd();

    int32_t Count() const { return FFilesList.Count(); }
    TCustomBaseEDFFile* Files(int32_t AIndex) const { return FFilesList.Items(AIndex); }
    TErrorMessage& Error() { return FError; }
    std::vector<std::string> FileNames() const;
    IHPDateTime FilesStart() const { return CopyHPDateTime(FFilesStart); }
    IHPDateTime FilesEnd() const { return CopyHPDateTime(FFilesEnd); }
    IHPDateTime FilesEDFHeaderStart() const { return CopyHPDateTime(FFilesEDFHeaderStart); }
    IHPDateTime FilesEDFHeaderEnd() const { return CopyHPDateTime(FFilesEDFHeaderEnd); }
    long double LargestRecordDuration() const;
    long double SmallestRecordDuration() const;
    bool PrereadingTALs() const;
    const std::vector<std::string>& PatientInfo() const { return FPatientInfo; }
    int64_t PreReadSizeLimit() const { return FPreReadSizeLimit; }
    void SetPreReadSizeLimit(int64_t AValue) { FPreReadSizeLimit = AValue; }
    TPrereadTALs PrereadTALS() const { return FPrereadTALs; }
    void SetPrereadTALS(TPrereadTALs AValue);
    int32_t MaximumDataBufferSize() const { return FMaximumDataBufferSize; }
    void SetMaximumDataBufferSize(int32_t AValue) { FMaximumDataBufferSize = AValue; }

    TMultiCastEDFFilesListChange& OnListChanged() { return FOnListChanged; }
    void SetOnBeforeRemoveFile(TRemoveFileEvent AEvent) { FOnBeforeRemoveFile = std::move(AEvent); }
    void SetOnAllPrereadTALsEnded(std::function<void(TCustomEDFFilesList&, bool)> AEvent) {
        FOnAllPrereadTALsEnded = std::move(AEvent);
    }
    void SetOnAllPrereadTALsFinished(std::function<void(TCustomEDFFilesList&)> AEvent) {
        FOnAllPrereadTALsFinished = std::move(AEvent);
    }
    void SetOnPrereadTALsFinished(TPrereadEvent AEvent) { FOnPrereadTALsFinished = std::move(AEvent); }
    void SetOnPrereadTALsThreadEnd(TPrereadEndEvent AEvent) { FOnPrereadTALsThreadEnd = std::move(AEvent); }
    void SetOnPrereadTALsThreadStart(TPrereadEvent AEvent) { FOnPrereadTALsThreadStart = std::move(AEvent); }

protected:
    virtual void ClearFiles();
    virtual void RemoveFile(int32_t AIndex);
    virtual void ExchangeFiles(int32_t AIndex1, int32_t AIndex2);
    // The opened file as EDF+, else as EDF; nullptr with the reasons in ARefusal when it is neither.
    virtual std::unique_ptr<TCustomBaseEDFFile> CreateFileObject(const std::string& AFileName,
                                                                 bool AOpenReadOnly, std::string& ARefusal);
    void Changed(TEDFFilesListChangeEventId AId);

private:
    int32_t AddObject(TCustomBaseEDFFile* AFile, bool ACheckPatientId, bool AAddClosed,
                      std::unique_ptr<TCustomBaseEDFFile> AOwned);
    void RoutePrereadEvents(TCustomEDFPlusFile& AFile);
    void PrereadFinishedOf(TCustomEDFPlusFile& AFile);
    void PrereadThreadEndOf(TCustomEDFPlusFile& AFile, bool ADestroying);
    std::vector<TCustomEDFPlusFile*> PlusFiles() const;

    TErrorMessage FError;
    IHPDateTime FFilesEnd;
    IHPDateTime FFilesEDFHeaderEnd;
    TEDFFileObjectsList FFilesList;
    IHPDateTime FFilesStart;
    IHPDateTime FFilesEDFHeaderStart;
    std::function<void(TCustomEDFFilesList&, bool)> FOnAllPrereadTALsEnded;
    std::function<void(TCustomEDFFilesList&)> FOnAllPrereadTALsFinished;
    TRemoveFileEvent FOnBeforeRemoveFile;
    TMultiCastEDFFilesListChange FOnListChanged;
    TPrereadEvent FOnPrereadTALsFinished;
    TPrereadEndEvent FOnPrereadTALsThreadEnd;
    TPrereadEvent FOnPrereadTALsThreadStart;
    std::vector<std::unique_ptr<TCustomBaseEDFFile>> FOwnedFilesList;
    std::vector<std::string> FPatientInfo; // sorted, no duplicates (letter case ignored)
    int64_t FPreReadSizeLimit = INT64_MAX;
    TPrereadTALs FPrereadTALs = prNone;
    int32_t FMaximumDataBufferSize = 0;
};

class TEDFFilesList : public TCustomEDFFilesList {};

} // namespace hypnova
