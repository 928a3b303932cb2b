/*
 * Caches the data records of EDF files in memory and manages the list of files that are worked on
 * together. A read asks the cache first and goes to the file on a miss, while a write goes to the
 * file first and then to the cache. The cache counts its samples against a limit and drops the
 * records used longest ago. The file list keeps plain pointers in order and, apart from them, the
 * objects it owns, so a removal must touch both. Adding a file opens it, checks it, updates the
 * common time span and tells the listeners.
 */
#include "edf/EDF.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "applog/ApplicationLog.h"
#include "common/Paths.h"
#include "common/StrUtils.h"
#include "edf/EDFTools.h"

namespace hypnova {

namespace {

// 25569 is the number of days from that date to 1 January 1970, where system_clock starts, so half
// a day after that start gives 25569.5. The time is UTC, not local.
TDateTime Now() {
    using namespace std::chrono;
    const auto seconds = duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
    return 25569.0 + seconds / 86400.0; // days since 30 December 1899
}

// A missing A is never earlier, and any A beats a missing B, so a running minimum can start as
// null and take the first time that exists.
bool Earlier(const IHPDateTime& A, const IHPDateTime& B) {
    return A && (!B || A->Compare(B, opLess));
}

bool Later(const IHPDateTime& A, const IHPDateTime& B) {
    return A && (!B || A->Compare(B, opGreater));
}

bool SameStamp(const IHPDateTime& A, const IHPDateTime& B) {
    return (!A && !B) || (A && B && !A->Compare(B, opNotEqual));
}

} // namespace

TEDFFile::~TEDFFile() {
    try {
        CloseFile();
    } catch (const std::exception&) {
        // Nothing may leave a destructor; the header keeps what was last committed.
    }
}

// --- TEDFDatablockList -----------------------------------------------------------------------------------

int32_t TEDFDatablockList::Capacity() const {
    const std::shared_lock lock(FMREWSync);
    return static_cast<int32_t>(FBufferList.size());
}

void TEDFDatablockList::SetCapacity(int32_t ACapacity) {
    const std::unique_lock lock(FMREWSync);
    if (ACapacity <= static_cast<int32_t>(FBufferList.size()))
        return;
    // Entries are made when a record is first stored: a long file of short records costs one pointer each.
    FBufferList.resize(static_cast<size_t>(ACapacity));
}

void TEDFDatablockList::SetMaxMemoryUse(int64_t AValue) {
    const std::unique_lock lock(FMREWSync);
    // The limit comes in bytes and is kept in samples of two bytes: 1001 becomes 500, compared
    // later as 1000. Zero and negative values become 0, which MakeRoom takes as no limit.
    // MakeRoom(0) then drops at once what a lower limit no longer allows.
    FMaxMemoryUse = std::max<int64_t>(AValue, 0) / 2;
    MakeRoom(0);
}

void TEDFDatablockList::Stamp(const TCustomEDFDatablock& AEntry) const {
    auto& entry = const_cast<TCustomEDFDatablock&>(AEntry);
    entry.LastAccess = Now();
    entry.AccessOrder = ++FAccessCounter;
}

// Gives up the samples but keeps the entry, whose empty buffer is what marks a record as not held.
// The caller must hold the lock for writing.
void TEDFDatablockList::Release(int32_t AIndex) {
    TCustomEDFDatablock* entry = FBufferList[static_cast<size_t>(AIndex)].get();
    if (!entry || entry->Buffer.empty())
        return;
    FTotalMemoryInUse -= 2 * static_cast<int64_t>(entry->Buffer.size());
    // The last released record's memory is kept for the next record stored, so a night read in order
    // allocates nothing per record; the one kept before is handed back (assigning {} would keep it).
    FSpare.swap(entry->Buffer);
    std::vector<int16_t>().swap(entry->Buffer);
    std::erase(FHeld, AIndex);
}

bool TEDFDatablockList::BufferAvailable(int32_t AIndex) const {
    const std::shared_lock lock(FMREWSync);
    HP_ASSERT(AIndex >= 0 && static_cast<size_t>(AIndex) < FBufferList.size(), kAssertIndexOutOfRange);
    const auto& entry = FBufferList[static_cast<size_t>(AIndex)];
    return entry && !entry->Buffer.empty();
}

bool TEDFDatablockList::GetBuffer(int32_t AIndex, std::vector<int16_t>& ABuffer) const {
    // The caller gets a copy made under the lock, so a later eviction cannot touch what it works
    // on. On a miss ABuffer is left as it was.
    const std::shared_lock lock(FMREWSync);
    HP_ASSERT(AIndex >= 0 && static_cast<size_t>(AIndex) < FBufferList.size(), kAssertIndexOutOfRange);
    const TCustomEDFDatablock* entry = FBufferList[static_cast<size_t>(AIndex)].get();
    if (!entry || entry->Buffer.empty())
        return false;
    ABuffer = entry->Buffer;
    Stamp(*entry);
    return true;
}

bool TEDFDatablockList::PutBuffer(int32_t AIndex, const std::vector<int16_t>& ABuffer) {
    const std::unique_lock lock(FMREWSync);
    HP_ASSERT(AIndex >= 0 && static_cast<size_t>(AIndex) < FBufferList.size(), kAssertIndexOutOfRange);
    auto& slot = FBufferList[static_cast<size_t>(AIndex)];
    if (!slot)
        slot = std::make_unique<TCustomEDFDatablock>();
    // The old samples go first, so that they are not counted beside the new ones. With a limit of
    // 1000 bytes, 800 in use and 400 of them this record's, replacing it by 400 bytes counts 400 +
    // 400 and drops nothing; the other way round 1200 would push out another record.
    Release(AIndex);
    MakeRoom(static_cast<int64_t>(ABuffer.size()));
    if (ABuffer.empty())
        return false;
    // Takes over the memory of the last released record, so assign allocates only if that is too
    // small.
    slot->Buffer.swap(FSpare);
    slot->Buffer.assign(ABuffer.begin(), ABuffer.end());
    Stamp(*slot);
    FHeld.push_back(AIndex);
    FTotalMemoryInUse += 2 * static_cast<int64_t>(ABuffer.size());
    return true;
}

// The caller holds the lock for writing. With a limit of 1000 bytes and 900 in use, 100 samples
// need 200 bytes, so the records with the lowest AccessOrder are released until at most 800 are in
// use. A record larger than the whole limit fails the assertion, since emptying the cache would
// not make it fit.
void TEDFDatablockList::MakeRoom(int64_t ASamples) {
    if (FMaxMemoryUse <= 0)
        return;
    HP_ASSERT(2 * FMaxMemoryUse >= 2 * ASamples, "Buffer size to large");
    // Only the entries that hold samples are searched, so eviction costs what the cache holds, not the file.
    while (FTotalMemoryInUse + 2 * ASamples > 2 * FMaxMemoryUse && !FHeld.empty()) {
        int32_t oldest = FHeld.front();
        for (const int32_t index : FHeld)
            if (FBufferList[static_cast<size_t>(index)]->AccessOrder <
                FBufferList[static_cast<size_t>(oldest)]->AccessOrder)
                oldest = index;
        Release(oldest);
    }
}

// --- cached reading --------------------------------------------------------------------------------------

void TRecordCache::Size(int32_t ARecords) {
    const std::lock_guard lock(FSizing);
    if (FStoredNrdatarecords == ARecords)
        return;
    FBuffer.SetCapacity(ARecords);
    FStoredNrdatarecords = FBuffer.Capacity();
}

bool TRecordCache::CachedRead(int32_t ABlockNr, std::vector<int16_t>& ABuffer, int32_t ARecords,
                              const std::function<bool(std::vector<int16_t>&)>& ARead) {
    // A record outside the known count bypasses the cache. EDF uses -1 for a count not yet known,
    // and with that in ARecords each read goes to the file.
    if (ABlockNr < 0 || ABlockNr >= ARecords)
        return ARead(ABuffer);
    Size(ARecords);
    if (FBuffer.GetBuffer(ABlockNr, ABuffer))
        return true;
    // A miss is read from the file and stored; two threads missing the same record both read it, and the
    // second store replaces the first, so it ends up cached once.
    if (!ARead(ABuffer))
        return false;
    FBuffer.PutBuffer(ABlockNr, ABuffer);
    return true;
}

void TRecordCache::CachedStore(int32_t ABlockNr, const std::vector<int16_t>& ABuffer, int32_t ARecords) {
    Size(ARecords);
    if (ABlockNr >= 0 && ABlockNr < FBuffer.Capacity())
        FBuffer.PutBuffer(ABlockNr, ABuffer);
}

TBufferedEDFFile::~TBufferedEDFFile() = default;

bool TBufferedEDFFile::ReadBlock(int32_t ABlockNr, std::vector<int16_t>& ABuffer) {
    // The base class is named in the call because a plain ReadBlock would come back here and never
    // end.
    return CachedRead(ABlockNr, ABuffer, FileInfo().Nrdatarecords(),
                      [&](std::vector<int16_t>& ABlock) { return TEDFFile::ReadBlock(ABlockNr, ABlock); });
}

bool TBufferedEDFFile::WriteBlock(int32_t ABlockNr, const std::vector<int16_t>& ABuffer) {
    // The file comes first: if its write fails, the cache must not hold samples the file does not
    // have. The count is read after the write, so that a record the write has added to it fits
    // into the cache.
    if (!TEDFFile::WriteBlock(ABlockNr, ABuffer))
        return false;
    CachedStore(ABlockNr, ABuffer, FileInfo().Nrdatarecords());
    return true;
}

TBufferedEDFplusFile::~TBufferedEDFplusFile() {
    // The pre-reading thread reads through the cache, which goes before the base classes stop the thread.
    StopPrereadThread(true);
}

bool TBufferedEDFplusFile::ReadBlock(int32_t ABlockNr, std::vector<int16_t>& ABuffer) {
    return CachedRead(ABlockNr, ABuffer, FileInfo().Nrdatarecords(), [&](std::vector<int16_t>& ABlock) {
        return TEDFplusFile::ReadBlock(ABlockNr, ABlock);
    });
}

bool TBufferedEDFplusFile::WriteBlock(int32_t ABlockNr, const std::vector<int16_t>& ABuffer) {
    if (!TEDFplusFile::WriteBlock(ABlockNr, ABuffer))
        return false;
    CachedStore(ABlockNr, ABuffer, FileInfo().Nrdatarecords());
    return true;
}

// --- TEDFFileObjectsList ---------------------------------------------------------------------------------

int32_t TEDFFileObjectsList::Add(TCustomBaseEDFFile* AFile) {
    const int32_t existing = IndexOf(AFile);
    // The same object is meant here, not the same name. Under any other setting than dupIgnore and
    // dupError it is added a second time, and IndexOf then finds the first place.
    if (existing >= 0 && Duplicates == TDuplicates::dupIgnore)
        return existing;
    if (existing >= 0 && Duplicates == TDuplicates::dupError)
        throw EDataFile("File already in list");
    FItems.push_back(AFile);
    return Count() - 1;
}

TCustomBaseEDFFile* TEDFFileObjectsList::Items(int32_t AIndex) const {
    HP_ASSERT(AIndex >= 0 && AIndex < Count(), kAssertIndexOutOfRange);
    return FItems[static_cast<size_t>(AIndex)];
}

int32_t TEDFFileObjectsList::IndexOf(const TCustomBaseEDFFile* AFile) const {
    const auto it = std::find(FItems.begin(), FItems.end(), AFile);
    return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

void TEDFFileObjectsList::Delete(int32_t AIndex) {
    HP_ASSERT(AIndex >= 0 && AIndex < Count(), kAssertIndexOutOfRange);
    FItems.erase(FItems.begin() + AIndex);
}

void TEDFFileObjectsList::Exchange(int32_t AIndex1, int32_t AIndex2) {
    HP_ASSERT(AIndex1 >= 0 && AIndex1 < Count() && AIndex2 >= 0 && AIndex2 < Count(), kAssertIndexOutOfRange);
    std::swap(FItems[static_cast<size_t>(AIndex1)], FItems[static_cast<size_t>(AIndex2)]);
}

namespace {

// Null for a file that is not EDF+ or whose annotation list has no start time; without one the
// onsets, which EDF+ counts in seconds from the file start, have no place on the calendar.
IHPDateTime AnnotationStartOf(TCustomBaseEDFFile& AFile) {
    auto* plus = dynamic_cast<TCustomEDFPlusFile*>(&AFile);
    return plus && plus->TAL().FileStartDateTime() ? plus->TAL().FirstAnnotationStart() : nullptr;
}

IHPDateTime AnnotationEndOf(TCustomBaseEDFFile& AFile) {
    auto* plus = dynamic_cast<TCustomEDFPlusFile*>(&AFile);
    return plus && plus->TAL().FileStartDateTime() ? plus->TAL().LastAnnotationEnd() : nullptr;
}

IHPDateTime HeaderEndOf(TCustomBaseEDFFile& AFile) {
    try {
        return AFile.FileInfo().HPEndDateTime();
    } catch (const Exception& e) {
        // An invalid header has no end; the log says why.
        ApplicationLog().LogWarning(Format("[%s] has no end: %s", {AFile.FileName(), e.Message()}),
                                    kLogLevelWarning);
        return nullptr;
    }
}

} // namespace

IHPDateTime TEDFFileObjectsList::FilesStart() const {
    IHPDateTime start;
    for (TCustomBaseEDFFile* file : FItems) {
        if (const IHPDateTime header = file->FileInfo().HPStartDateTime(); Earlier(header, start))
            start = header;
        if (const IHPDateTime annotations = AnnotationStartOf(*file); Earlier(annotations, start))
            start = annotations;
    }
    return start;
}

IHPDateTime TEDFFileObjectsList::FilesEnd() const {
    IHPDateTime end;
    for (TCustomBaseEDFFile* file : FItems) {
        if (const IHPDateTime header = HeaderEndOf(*file); Later(header, end))
            end = header;
        if (const IHPDateTime annotations = AnnotationEndOf(*file); Later(annotations, end))
            end = annotations;
    }
    return end;
}

// --- TCustomEDFFilesList ---------------------------------------------------------------------------------

TCustomEDFFilesList::~TCustomEDFFilesList() {
    if (FOnBeforeRemoveFile)
        for (int32_t i = 0; i < Count(); ++i)
            FOnBeforeRemoveFile(*this, i);
    while (Count() > 0) {
        // The pointer leaves the list before the object is freed, so the list holds no pointer to
        // a dead file. A file that is not in FOwnedFilesList is left to its owner.
        TCustomBaseEDFFile* file = Files(0);
        FFilesList.Delete(0);
        std::erase_if(FOwnedFilesList, [file](const auto& owned) { return owned.get() == file; });
    }
}

void TCustomEDFFilesList::Changed(TEDFFilesListChangeEventId AId) {
    FOnListChanged.Value = AId;
    FOnListChanged.Fire(*this, AId);
}

std::vector<std::string> TCustomEDFFilesList::FileNames() const {
    std::vector<std::string> names;
    for (int32_t i = 0; i < Count(); ++i)
        names.push_back(Files(i)->FileName());
    return names;
}

std::unique_ptr<TCustomBaseEDFFile> TCustomEDFFilesList::CreateFileObject(const std::string& AFileName,
                                                                          bool AOpenReadOnly,
                                                                          std::string& ARefusal) {
    std::unique_ptr<TCustomBaseEDFFile> file;
    // An empty refusal means the format is accepted. EDF+ is tried first because such a file can
    // also be read as plain EDF, and would then come without its annotation list.
    const std::string plusRefusal = TEDF::EDFPlusRefusal(AFileName);
    std::string plainRefusal;
    if (plusRefusal.empty()) {
        auto plus = std::make_unique<TBufferedEDFplusFile>();
        // Up to the limit the annotations are read as the file is opened; above it the list's own
        // setting decides.
        const bool large = FileSizeOrZero(AFileName) > FPreReadSizeLimit;
        plus->SetPrereadTALS(large ? FPrereadTALs : prOnOpenFile);
        // The handlers must be in place before SetActive below, which opens the file and may begin
        // the reading of annotations.
        RoutePrereadEvents(*plus);
        file = std::move(plus);
    } else if (plainRefusal = TEDF::EDFRefusal(AFileName, false); plainRefusal.empty()) {
        auto plain = std::make_unique<TBufferedEDFFile>();
        plain->SetStrictChecking(false);
        file = std::move(plain);
    } else {
        // A file marked EDF+ is told what keeps it from being that; any other what keeps it from being EDF.
        ARefusal = TEDF::IsMarkedEDFPlus(AFileName) ? plusRefusal : plainRefusal;
        return nullptr;
    }
    file->SetFileName(AFileName);
    file->SetOpenReadOnly(AOpenReadOnly);
    file->SetActive(true);
    return file;
}

int32_t TCustomEDFFilesList::Add(const std::string& AFileName, bool ACheckPatientId, bool AOpenReadOnly,
                                 bool AAddClosed) {
    FError.Clear();
    std::string refusal;
    std::unique_ptr<TCustomBaseEDFFile> file = CreateFileObject(AFileName, AOpenReadOnly, refusal);
    if (!file) {
        FError.Add("Invalid file format: " + refusal, kErrorInvalidFileFormat);
        return -1;
    }
    // Taken beforehand, because the order in which a call's arguments are set up is not fixed and
    // the move could empty the pointer first.
    TCustomBaseEDFFile* raw = file.get();
    return AddObject(raw, ACheckPatientId, AAddClosed, std::move(file));
}

int32_t TCustomEDFFilesList::Add(TCustomBaseEDFFile* AEDFFile, bool ACheckPatientId, bool AAddClosed,
                                 bool AOwned) {
    HP_ASSERT(AEDFFile != nullptr, kAssertInvalidParameters);
    FError.Clear();
    // Ownership of a raw object is taken only on success, so the caller can free what was refused.
    const int32_t index = AddObject(AEDFFile, ACheckPatientId, AAddClosed, nullptr);
    // With dupIgnore an object already in the list gives its old index back, so it may be owned
    // already; a second unique_ptr to it would free it twice.
    if (index >= 0 && AOwned &&
        std::none_of(FOwnedFilesList.begin(), FOwnedFilesList.end(),
                     [&](const auto& owned) { return owned.get() == AEDFFile; }))
        FOwnedFilesList.emplace_back(AEDFFile);
    return index;
}

int32_t TCustomEDFFilesList::Add(std::unique_ptr<TCustomBaseEDFFile> AEDFFile, bool ACheckPatientId,
                                 bool AAddClosed) {
    HP_ASSERT(AEDFFile != nullptr, kAssertInvalidParameters);
    FError.Clear();
    TCustomBaseEDFFile* raw = AEDFFile.get();
    return AddObject(raw, ACheckPatientId, AAddClosed, std::move(AEDFFile));
}

// Each refusal sets FError and returns -1 before anything is added. AOwned is null if the caller
// settles ownership; otherwise a refused file is freed with the parameter.
int32_t TCustomEDFFilesList::AddObject(TCustomBaseEDFFile* AFile, bool ACheckPatientId, bool AAddClosed,
                                       std::unique_ptr<TCustomBaseEDFFile> AOwned) {
    HP_ASSERT(AFile != nullptr, kAssertInvalidParameters);
    for (const std::string& name : FileNames()) {
        // Names are compared without regard to case. An object that is itself in the list gets
        // past this test and is left to the list's rule for duplicates.
        if (SameText(name, AFile->FileName()) && IndexOf(AFile) < 0) {
            FError.Add("File already in list", kErrorFileAlreadyInList);
            return -1;
        }
    }
    AFile->SetActive(true);
    const std::string patient = TrimRight(AFile->FileInfo().Patient());
    // While no patient is known yet, any is accepted. Trailing spaces are cut beforehand, since
    // EDF pads its header fields with them.
    if (ACheckPatientId && !FPatientInfo.empty() &&
        std::none_of(FPatientInfo.begin(), FPatientInfo.end(),
                     [&](const std::string& p) { return SameText(p, patient); })) {
        FError.Add("Invalid PatientId", kErrorInvalidPatientId);
        return -1;
    }
    // Two bytes a sample, and 2LL makes the product 64 bits wide, so a huge record cannot overflow
    // into a small number. A limit of 61440 bytes lets 30720 samples through and refuses 30721; a
    // limit of 0 is none.
    if (FMaximumDataBufferSize > 0 && 2LL * AFile->DataBlockSize() > FMaximumDataBufferSize) {
        FError.AddFmt("Invalid data block size (exceeds %d bytes)", {FMaximumDataBufferSize},
                      kErrorInvalidDataBlockSize);
        return -1;
    }
    const int32_t index = FFilesList.Add(AFile);
    if (AOwned)
        FOwnedFilesList.push_back(std::move(AOwned));
    UpdateFilesStartEnd();
    if (std::none_of(FPatientInfo.begin(), FPatientInfo.end(),
                     [&](const std::string& p) { return SameText(p, patient); })) {
        FPatientInfo.push_back(patient);
        std::sort(FPatientInfo.begin(), FPatientInfo.end(),
                  [](const std::string& A, const std::string& B) { return CompareText(A, B) < 0; });
    }
    // Closed only after the span has been taken from the file. Listeners hear of a changed span
    // first and of flFileOpen last.
    if (AAddClosed)
        AFile->SetActive(false);
    Changed(flFileOpen);
    return index;
}

void TCustomEDFFilesList::RemoveFile(int32_t AIndex) {
    // The handler still finds the file at AIndex; flFileClose comes when it is gone. The patients
    // and the time span are not worked out again here; SynchronizePatientInfo and
    // UpdateFilesStartEnd do that.
    if (FOnBeforeRemoveFile)
        FOnBeforeRemoveFile(*this, AIndex);
    TCustomBaseEDFFile* file = Files(AIndex);
    FFilesList.Delete(AIndex);
    std::erase_if(FOwnedFilesList, [file](const auto& owned) { return owned.get() == file; });
    Changed(flFileClose);
}

void TCustomEDFFilesList::ClearFiles() {
    if (FOnBeforeRemoveFile)
        for (int32_t i = 0; i < Count(); ++i)
            FOnBeforeRemoveFile(*this, i);
    FFilesList.Clear();
    FOwnedFilesList.clear();
    FPatientInfo.clear();
    FFilesStart.reset();
    FFilesEnd.reset();
    FFilesEDFHeaderStart.reset();
    FFilesEDFHeaderEnd.reset();
    Changed(flClear);
}

void TCustomEDFFilesList::ExchangeFiles(int32_t AIndex1, int32_t AIndex2) {
    FFilesList.Exchange(AIndex1, AIndex2);
    Changed(flOrderChange);
}

std::unique_ptr<TCustomBaseEDFFile> TCustomEDFFilesList::Extract(TCustomBaseEDFFile* AEDFFile) {
    // An owned file passes to the caller without being freed. Null means either that the file was
    // not in the list or that the list did not own it; in the second case it has still been taken
    // out. No event is fired.
    const int32_t index = IndexOf(AEDFFile);
    if (index < 0)
        return nullptr;
    FFilesList.Delete(index);
    for (auto it = FOwnedFilesList.begin(); it != FOwnedFilesList.end(); ++it) {
        if (it->get() == AEDFFile) {
            std::unique_ptr<TCustomBaseEDFFile> owned = std::move(*it);
            FOwnedFilesList.erase(it);
            return owned;
        }
    }
    return nullptr;
}

void TCustomEDFFilesList::SynchronizePatientInfo() {
    FPatientInfo.clear();
    for (int32_t i = 0; i < Count(); ++i) {
        const std::string patient = TrimRight(Files(i)->FileInfo().Patient());
        if (std::none_of(FPatientInfo.begin(), FPatientInfo.end(),
                         [&](const std::string& p) { return SameText(p, patient); }))
            FPatientInfo.push_back(patient);
    }
    std::sort(FPatientInfo.begin(), FPatientInfo.end(),
              [](const std::string& A, const std::string& B) { return CompareText(A, B) < 0; });
}

void TCustomEDFFilesList::UpdateFilesStartEnd() {
    IHPDateTime start, end, headerStart, headerEnd;
    for (int32_t i = 0; i < Count(); ++i) {
        TCustomBaseEDFFile& file = *Files(i);
        if (const IHPDateTime header = file.FileInfo().HPStartDateTime(); Earlier(header, start)) {
            start = header;
            headerStart = header;
        }
        if (const IHPDateTime annotations = AnnotationStartOf(file); Earlier(annotations, start))
            start = annotations;
        if (const IHPDateTime header = HeaderEndOf(file); Later(header, end)) {
            end = header;
            headerEnd = header;
        }
        if (const IHPDateTime annotations = AnnotationEndOf(file); Later(annotations, end))
            end = annotations;
    }
    // An unchanged span ends here, so adding a file that lies within the others raises no event.
    if (SameStamp(start, FFilesStart) && SameStamp(end, FFilesEnd))
        return;
    FFilesStart = CopyHPDateTime(start);
    FFilesEnd = CopyHPDateTime(end);
    FFilesEDFHeaderStart = CopyHPDateTime(headerStart);
    FFilesEDFHeaderEnd = CopyHPDateTime(headerEnd);
    Changed(flStartEndDateTimeChange);
}

long double TCustomEDFFilesList::LargestRecordDuration() const {
    long double largest = 0;
    for (int32_t i = 0; i < Count(); ++i)
        largest = std::max(largest, Files(i)->FileInfo().SampleRecduration());
    return largest;
}

long double TCustomEDFFilesList::SmallestRecordDuration() const {
    // 0 stands for none found yet. Durations of 0, which EDF+ allows for files with annotations
    // alone, are passed over: 0, 30 and 1 give 30 and then 1, while zeros alone give 0.
    long double smallest = 0;
    for (int32_t i = 0; i < Count(); ++i) {
        const long double duration = Files(i)->FileInfo().SampleRecduration();
        if (duration > 0 && (smallest == 0 || duration < smallest))
            smallest = duration;
    }
    return smallest;
}

std::vector<TCustomEDFPlusFile*> TCustomEDFFilesList::PlusFiles() const {
    std::vector<TCustomEDFPlusFile*> files;
    for (int32_t i = 0; i < Count(); ++i)
        if (auto* plus = dynamic_cast<TCustomEDFPlusFile*>(Files(i)))
            files.push_back(plus);
    return files;
}

bool TCustomEDFFilesList::PrereadingTALs() const {
    if (FPrereadTALs != prUseThread)
        return false;
    const auto files = PlusFiles();
    return std::any_of(files.begin(), files.end(),
                       [](const TCustomEDFPlusFile* f) { return f->PrereadingTALS(); });
}

void TCustomEDFFilesList::SetPrereadTALS(TPrereadTALs AValue) {
    if (AValue == FPrereadTALs)
        return;
    FPrereadTALs = AValue;
    for (TCustomEDFPlusFile* file : PlusFiles())
        file->SetPrereadTALS(AValue);
}

// The list's handlers are looked up when an event comes, so one set after the file was opened is
// still called. The lambdas hold this list's address, so the list must exist as long as the file
// can raise events.
void TCustomEDFFilesList::RoutePrereadEvents(TCustomEDFPlusFile& AFile) {
    AFile.SetOnPrereadTALsThreadStart([this](TCustomEDFPlusFile& file) {
        if (FOnPrereadTALsThreadStart)
            FOnPrereadTALsThreadStart(file);
    });
    AFile.SetOnPrereadTALsFinished([this](TCustomEDFPlusFile& file) { PrereadFinishedOf(file); });
    AFile.SetOnPrereadTALsThreadEnd(
        [this](TCustomEDFPlusFile& file, bool destroying) { PrereadThreadEndOf(file, destroying); });
}

void TCustomEDFFilesList::PrereadFinishedOf(TCustomEDFPlusFile& AFile) {
    if (FOnPrereadTALsFinished)
        FOnPrereadTALsFinished(AFile);
    if (!FOnAllPrereadTALsFinished)
        return;
    const auto files = PlusFiles();
    // A file whose reading failed counts as done; otherwise it would hold back the common event
    // for good.
    const bool all = std::all_of(files.begin(), files.end(), [](TCustomEDFPlusFile* f) {
        return f->TALPrereadError().Signaled() || f->TAL().AllBlocksAvailable();
    });
    if (all)
        FOnAllPrereadTALsFinished(*this);
}

void TCustomEDFFilesList::PrereadThreadEndOf(TCustomEDFPlusFile& AFile, bool ADestroying) {
    if (FOnPrereadTALsThreadEnd)
        FOnPrereadTALsThreadEnd(AFile, ADestroying);
    // The file's own event comes first, the common one only when no EDF+ file in the list is still
    // reading.
    const auto files = PlusFiles();
    if (FOnAllPrereadTALsEnded && std::none_of(files.begin(), files.end(), [](const TCustomEDFPlusFile* f) {
            return f->PrereadingTALS();
        }))
        FOnAllPrereadTALsEnded(*this, ADestroying);
}

} // namespace hypnova
