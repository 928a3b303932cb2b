// The EDF+ file object: the annotation signals, the EDF+ format checks and opening steps, loading the
// annotation records on demand or in a pre-reading thread, and writing changed annotations back.
#include "edf/EDFFile.h"

#include <cmath>

#include "applog/ApplicationLog.h"
#include "common/Format.h"

#include "common/Platform.h"

namespace hypnova {

// --- TCustomEDFPlusFile ----------------------------------------------------------------------------------

TCustomEDFPlusFile::TCustomEDFPlusFile() {
    // Strict checking is the starting state of every new object of this class.
    FStrictChecking = true;
    // Gives FTAL a way to load a record on demand. Asking FTAL for a block that is not yet in
    // memory ends in TALGetData, which is why PrereadAllTALs needs no more than a GetBlock call
    // per record.
    FTAL.SetOnTALGetData([this](TCustomEDFplusAnnotationList&, int32_t ABlockNr, bool& AReadOk) {
        return TALGetData(ABlockNr, AReadOk);
    });
}

// The order matters: the thread uses FTAL and the stream, so it stops first, and posted work still
// refers to this object, so it is cancelled next. Changed annotations can be written only while
// the file is still open, hence before CloseFile.
TCustomEDFPlusFile::~TCustomEDFPlusFile() {
    StopPrereadThread(true);
    CancelPostedWork(this);
    if (Active() && !OpenReadOnly()) {
        try {
            WriteModifiedTALBlocks();
        } catch (const std::exception&) {
            // A destructor cannot report; the file keeps its previous annotations.
        }
    }
    try {
        CloseFile();
    } catch (const std::exception&) {
        // As above: nothing may leave a destructor.
    }
}

std::unique_ptr<TCustomEDFFileInfo> TCustomEDFPlusFile::CreateFileInfo() {
    return std::make_unique<TEDFPlusFileInfo>(this);
}

std::unique_ptr<TCustomEDFSignalInfo> TCustomEDFPlusFile::CreateSignalInfo() {
    return std::make_unique<TEDFPlusSignalInfo>(this);
}

// Turns a signal number into its position among the annotation signals, or -1 for an ordinary
// signal. With annotation signals 2 and 5, signal 5 gives 1 and signal 3 gives -1. FTAL is
// addressed by this position, not by the signal number.
int32_t TCustomEDFPlusFile::GetAnnotationSignalNr(int32_t ASignalNr) const {
    for (size_t i = 0; i < FAnnotationSignalNrs.size(); ++i)
        if (FAnnotationSignalNrs[i] == ASignalNr)
            return static_cast<int32_t>(i);
    return -1;
}

// Rebuilds the list from the signal headers. When the header's number of signals differs from the
// signals held, the list stays empty, and GetValidFormat then reports a missing annotation signal.
// The cast relies on CreateSignalInfo making every signal a TEDFPlusSignalInfo.
void TCustomEDFPlusFile::ListAnnotationSignals() {
    FAnnotationSignalNrs.clear();
    if (FileInfo().NrSignals() != SignalCount())
        return;
    for (int32_t i = 0; i < SignalCount(); ++i)
        if (static_cast<TEDFPlusSignalInfo&>(GetSignalInfo(i)).IsAnnotationSignal())
            FAnnotationSignalNrs.push_back(i);
}

void TCustomEDFPlusFile::CollectWarnings(TEDFTolerance& ATolerance) const {
    NoteSubfieldBendings(FileInfo(), ATolerance);
    for (const int32_t record : FTAL.RecordsWithExtraTimeKeepingTexts())
        ATolerance.Note(ebExtraTimeKeepingTexts, TEDFTolerance::kFixedPart, 0, record);
}

// The base class must read the headers first, since the annotation signals are recognised from
// them.
void TCustomEDFPlusFile::ReadSignalHeaders() {
    TCustomBaseEDFFile::ReadSignalHeaders();
    ListAnnotationSignals();
}

// The buffer holds one whole record, counted in samples of two bytes. TALGetData compares its size
// with DataBlockSize before reading a writable file, so it must follow every change of the record
// layout.
void TCustomEDFPlusFile::UpdateBufferOffsets() {
    TCustomBaseEDFFile::UpdateBufferOffsets();
    if (StoredValidFormat() || Creating())
        FTALDataBuffer.assign(static_cast<size_t>(DataBlockSize()), 0);
}

// Adds the EDF+ checks to the stored result of the base class. FFormatCheckRunning sends a nested
// call, made while the check is running, to the base class instead of starting the check again.
bool TCustomEDFPlusFile::GetValidFormat() {
    if (!Active() || Creating() || FFormatCheckRunning)
        return TCustomBaseEDFFile::GetValidFormat();
    FFormatCheckRunning = true;
    bool valid = StoredValidFormat();
    if (FAnnotationSignalNrs.empty()) {
        IncludeHeaderError(EDFPlusMissingAnnotationSignal);
        valid = false;
        // Without a number of signals, the header's own reasons say it all.
        if (FileInfo().GetFieldValid(fiNrSignals))
            if (const std::string reason = AnnotationSignalRefusal(*this); !reason.empty())
                Refuse(reason);
    }
    // This tests the stored result and not the local one: a file that lacks only its annotation
    // signal goes on to the size checks, so that all its reasons are collected.
    if (!StoredValidFormat()) {
        FFormatCheckRunning = false;
        SetValidFormat(false);
        return false;
    }
    // Devices write records above the recommended size (the warning names them); a record buffer that a
    // header merely claims is bounded all the same.
    const int64_t recordBytes = 2LL * DataBlockSize();
    if (recordBytes > kRecommendedRecordBytes) {
        IncludeHeaderError(EDFRecommendedRecordSizeError);
        if (recordBytes > kMaxStrictRecordBytes) {
            valid = false;
            Refuse(RecordSizeRefusal(recordBytes, kMaxStrictRecordBytes));
        }
    }
    // The size must match exactly. With a header of 768 bytes and 10 records of 110 samples, a
    // record takes 220 bytes and the file must be 768 + 10 * 220 = 2968 bytes. The product is
    // formed in 64 bits because long recordings can exceed 32. Without a stream the size counts as
    // 0.
    const int64_t size = Stream() ? FileSize() : 0;
    const int32_t records = FileInfo().Nrdatarecords();
    if (size != FileInfo().Headerbytes() + static_cast<int64_t>(records) * recordBytes) {
        IncludeHeaderError(EDFFileSizeMismatchError);
        valid = false;
        Refuse(FileSizeRefusal(records, recordBytes, FileInfo().Headerbytes(), size));
    }
    SetValidFormat(valid);
    FFormatCheckRunning = false;
    return valid;
}

// Opens in stages: the base class reads the header, then the EDF+ rules for the record duration
// are applied, then the first and last records are parsed to prove that the annotations are
// readable. The records between them wait for demand or for pre-reading. A file found invalid
// stays open, but the remaining steps are skipped.
void TCustomEDFPlusFile::OpenFile() {
    if (Active())
        return;
    FTAL.Clear();
    TCustomBaseEDFFile::OpenFile();
    if (!Active())
        return;
    TCustomEDFFileInfo& info = FileInfo();
    // A record duration of 0 is accepted only if no ordinary signal has more than one sample per
    // record and, when there are ordinary signals, the file is discontinuous. A file with nothing
    // but annotations passes even when continuous; one with a single one-sample signal passes only
    // as discontinuous.
    if (StoredValidFormat() && info.SampleRecduration() == 0) {
        int ordinarySignals = 0;
        bool ok = true;
        for (int32_t i = 0; i < SignalCount(); ++i) {
            if (GetAnnotationSignalNr(i) >= 0)
                continue;
            ++ordinarySignals;
            ok = ok && GetSignalInfo(i).NrSamples() <= 1;
        }
        if (!ok || (ordinarySignals > 0 && info.SignalDataIsContinuous())) {
            const std::string problem =
                !ok ? "0 needs at most 1 sample per record in every signal but the annotations"
                    : "0 is not allowed in an EDF+C file with signals besides the annotations";
            SetValidFormat(false);
            info.InvalidateField(fiSampleRecduration, problem);
            Refuse(std::string(kFileInfoFieldNames[fiSampleRecduration]) + ": " + problem);
        }
    }
    if (!StoredValidFormat())
        return;
    FTAL.Clear();
    FTAL.SetBlockDuration(info.SampleRecduration());
    FTAL.SetBlocksListCapacity(info.Nrdatarecords());
    ListAnnotationSignals();
    const int32_t records = info.Nrdatarecords();
    bool readOk = false;
    int32_t record = 0;
    // With no records at all this call leaves readOk false, so an empty file takes the error
    // branch below. With one record the first is also the last and is read once.
    TALGetData(record, readOk);
    if (readOk && records > 1) {
        record = records - 1;
        TALGetData(record, readOk);
    }
    // Here record still holds the index tried last, so the message can name it counting from one.
    if (!readOk) {
        SetValidFormat(false);
        IncludeHeaderError(EDFPlusAnnotationSignalError);
        Refuse(records == 0 ? std::string("number of data records: 0, so there is no time-keeping annotation")
                            : Format("data record %d: the record cannot be read", {record + 1}));
        return;
    }
    // What the annotation bytes showed tells why a time-keeping annotation is missing, when there is
    // only one annotation signal to show it.
    auto missingTimeKeeping = [&](const TEDFPlusAnnotationDataBlock* ABlock, int32_t ARecord) {
        SetValidFormat(false);
        IncludeHeaderError(EDFPlusAnnotationOffsetError);
        Refuse(TimeKeepingRefusal(ARecord, ABlock && FAnnotationSignalNrs.size() == 1 ? ABlock->LastError()
                                                                                      : TTalErrorSet()));
    };
    const TEDFPlusAnnotationDataBlock* first = FTAL.GetBlock(0);
    // NAN stands for an onset that was not found. It has to be tested first, because comparisons
    // with NAN are false and the range test would let it through. An onset outside the range, such
    // as 1.5, adds a header error but does not make the file invalid here.
    const long double firstOnset = first ? first->DataRecOnset() : NAN;
    if (std::isnan(firstOnset))
        missingTimeKeeping(first, 0);
    else if (firstOnset < 0 || firstOnset >= 1)
        IncludeHeaderError(EDFPlusAnnotationFirstOffsetError);
    info.AssignFirstDataBlockOnset(firstOnset);
    const TEDFPlusAnnotationDataBlock* last = records > 0 ? FTAL.GetBlock(records - 1) : nullptr;
    if (!last || std::isnan(last->DataRecOnset()))
        missingTimeKeeping(last, records - 1);
    FTAL.SetFileStartDateTime(std::make_shared<THPDateTime>(info.StartDateTime()));
    // Without a thread, PrereadFinished is called directly, so the finished event and the warnings
    // come in both modes.
    if (FPrereadTALS == prOnOpenFile) {
        PrereadAllTALs();
        PrereadFinished();
    } else if (FPrereadTALS == prUseThread) {
        StartPrereadThread();
    }
}

int32_t TCustomEDFPlusFile::TALGetData(int32_t ABlockNr, bool& AReadOk) {
    AReadOk = false;
    if (!Active())
        return -1;
    const int32_t records = FileInfo().Nrdatarecords();
    if (ABlockNr < 0 || ABlockNr >= records)
        return records;
    // The pre-reading thread comes here holding the block lock; the reader on the main thread must take it
    // too, since both fill the shared TAL buffer and a half-read block must never be seen.
    const std::lock_guard lock(FTAL.BlockLock());
    try {
        FTAL.AddBlock(ABlockNr, NAN);
        // Straight from the file, past the record cache: once its annotations are parsed the record is not
        // needed again, and a night's records would otherwise all be held in memory. A read-only file's
        // records are parsed where its chunk reader fetched them; the reader goes after the last record.
        const uint8_t* bytes = nullptr;
        if (OpenReadOnly()) {
            if (!FTALReader)
                FTALReader = std::make_unique<TRecordChunkReader>(*this);
            bytes = reinterpret_cast<const uint8_t*>(FTALReader->Record(ABlockNr));
        } else if (FTALDataBuffer.size() == static_cast<size_t>(DataBlockSize()) &&
                   TCustomBaseEDFFile::ReadBlock(ABlockNr, FTALDataBuffer)) {
            bytes = RecordBytes(FTALDataBuffer);
        }
        if (bytes == nullptr)
            return records;
        bool ok = false;
        for (size_t i = 0; i < FAnnotationSignalNrs.size(); ++i) {
            const TCustomEDFSignalInfo& signal = GetSignalInfo(FAnnotationSignalNrs[i]);
            ok = FTAL.ReadFromBuffer(ABlockNr, bytes + 2 * static_cast<size_t>(signal.BufferOffset()),
                                     2 * static_cast<size_t>(signal.NrSamples()), static_cast<int32_t>(i));
        }
        if (ABlockNr == records - 1)
            FTALReader.reset(); // the last record is parsed: its chunk is not needed again
        AReadOk = ok;
        return ok ? ABlockNr : records;
    } catch (const std::exception& e) {
        // The record's annotations are missing: the pre-read and the log say why.
        FTALPrereadError.Add(Format("data record %d: %s", {ABlockNr + 1, std::string(e.what())}), 1);
        ApplicationLog().LogWarning(Format("[%s] data record %d: the annotations cannot be read: %s",
                                           {FileName(), ABlockNr + 1, std::string(e.what())}),
                                    kLogLevelWarning);
        AReadOk = false;
        return records;
    }
}

// AThread is null when called directly. Termination is checked between records, so a stop request
// waits for at most the record in progress. The first error ends the loop and is kept in
// FTALPrereadError.
void TCustomEDFPlusFile::PrereadAllTALs(const TSimpleThread* AThread) {
    FTALPrereadError.Clear();
    const int32_t records = Active() ? FileInfo().Nrdatarecords() : 0;
    for (int32_t n = 0; n < records; ++n) {
        if ((AThread && AThread->Terminated()) || !FTALPrereadError.Message().empty())
            break;
        try {
            FTAL.GetBlock(n);
        } catch (const std::exception& error) {
            FTALPrereadError.Add(error.what(), 1);
        }
    }
}

// A running thread is stopped before the mode changes. While the file is closed the value is only
// stored, and OpenFile acts on it later.
void TCustomEDFPlusFile::SetPrereadTALS(TPrereadTALs AValue) {
    if (AValue == FPrereadTALS)
        return;
    if (FPrereadTALS == prUseThread)
        StopPrereadThread(false);
    FPrereadTALS = AValue;
    if (!Active())
        return;
    if (AValue == prOnOpenFile)
        PrereadAllTALs();
    else if (AValue == prUseThread)
        StartPrereadThread();
}

// Any earlier thread is stopped first, so that one at most is running.
void TCustomEDFPlusFile::StartPrereadThread() {
    StopPrereadThread(false);
    FPrereadThread = std::make_unique<TSimpleThread>(
        [this](TSimpleThread& AThread, void*) { PrereadAllTALs(&AThread); }, nullptr);
    FPrereadingTALS = true;
    // The end is posted to the main thread because PrereadFinished joins and destroys the thread
    // object, which the thread cannot do to itself.
    FPrereadThread->Start([this] { PostToMainThread(this, [this] { PrereadFinished(); }); });
    if (FOnPrereadTALsThreadStart)
        FOnPrereadTALsThreadStart(*this);
}

// Join comes before the failure is read and the object released, so the thread can no longer be
// using either. Without a thread, as when OpenFile calls it directly, only the flag, the warnings
// and the event remain.
void TCustomEDFPlusFile::PrereadFinished() {
    if (FPrereadThread) {
        FPrereadThread->Join();
        TakeThreadFailure();
        FPrereadThread.reset();
    }
    FPrereadingTALS = false;
    LogWarning(); // now that every record's annotations were read
    if (FOnPrereadTALsFinished)
        FOnPrereadTALsFinished(*this);
}

// Whatever the pre-reading raised past its own handling is a pre-read error like the others.
void TCustomEDFPlusFile::TakeThreadFailure() {
    if (FPrereadThread && !FPrereadThread->Failure().empty())
        FTALPrereadError.Add(FPrereadThread->Failure(), 1);
}

// An ordinary stop still delivers the finished event. When destroying, the handler is dropped and
// posted work cancelled, so that PrereadFinished cannot run on an object that is going away.
void TCustomEDFPlusFile::StopPrereadThread(bool ADestroying) {
    if (!FPrereadThread)
        return;
    if (ADestroying) {
        FOnPrereadTALsFinished = nullptr;
        CancelPostedWork(this);
    }
    FPrereadThread->Terminate();
    // Wait in rounds, keeping the program responsive; the end notification runs from ProcessEvents.
    while (!FPrereadThread->WaitFor(std::chrono::milliseconds(250)))
        ProcessEvents();
    if (ADestroying) {
        FPrereadThread->Join();
        // The end notification may have been posted after the first cancel. Once the thread is
        // joined it can post nothing more, so this second cancel is final.
        CancelPostedWork(this);
        TakeThreadFailure();
        FPrereadThread.reset();
        FPrereadingTALS = false;
    } else {
        ProcessEvents();
        if (FPrereadThread) // the end notification was not delivered (no main-thread loop ran it)
            PrereadFinished();
    }
    if (FOnPrereadTALsThreadEnd)
        FOnPrereadTALsThreadEnd(*this, ADestroying);
}

// The thread must end before the base class closes the stream it reads from. The chunk reader
// belongs to the file being closed, so the next opening has to create a new one.
void TCustomEDFPlusFile::CloseFile() {
    StopPrereadThread(false);
    {
        const std::lock_guard lock(FTAL.BlockLock());
        FTALReader.reset();
    }
    TCustomBaseEDFFile::CloseFile();
}

void TCustomEDFPlusFile::DoCommitChanges() {
    TCustomBaseEDFFile::DoCommitChanges();
    ListAnnotationSignals();
}

void TCustomEDFPlusFile::DoCreateNewFile(int32_t ANrSignals, bool AOverwrite) {
    // The annotation signal alone makes a file (a hypnogram, an event list).
    HP_ASSERT(ANrSignals >= 0, "Number of signals should not be negative");
    auto endsWith = [this](std::string_view ASuffix) {
        return FileName().size() >= ASuffix.size() &&
               FileName().compare(FileName().size() - ASuffix.size(), ASuffix.size(), ASuffix) == 0;
    };
    // A file on disk is named as EDF files are; bytes kept elsewhere carry the name of their source.
    if (!StreamIsSupplied() && !endsWith(".edf") && !endsWith(".EDF"))
        throw EEDFPlusFileNameExt("Invalid filename extension. Should be .edf or .EDF");
    TCustomBaseEDFFile::DoCreateNewFile(ANrSignals, AOverwrite);
    FTAL.Clear();
    for (int32_t i = 0; i <= ANrSignals; ++i) {
        auto signal = CreateSignalInfo();
        signal->InitStrictChecking(true);
        SignalList().push_back(std::move(signal));
    }
    OpenStream();
    TCustomEDFFileInfo& info = FileInfo();
    info.SetVersion("0");
    info.SetNrSignals(ANrSignals + 1);
    info.SetNrdatarecords(0);
    FAnnotationSignalNrs = {ANrSignals};
    TCustomEDFSignalInfo& annotations = GetSignalInfo(ANrSignals);
    annotations.SetSignalLabel("EDF Annotations");
    annotations.SetPhysiMin(0);
    annotations.SetPhysiMax(1);
    annotations.SetDigiMin(-32768);
    annotations.SetDigiMax(32767);
    annotations.SetNrSamples(10);
    info.SetSignalDataIsContinuousValue(true);
}

// A block already in memory is left as it is, so annotations changed but not yet written are not
// replaced by those on disk.
void TCustomEDFPlusFile::ReadDataBlock(int32_t ABlockNr) {
    TCustomBaseEDFFile::ReadDataBlock(ABlockNr);
    if (FTAL.BlockInMemory(ABlockNr))
        return;
    bool readOk = false;
    TALGetData(ABlockNr, readOk);
    if (!readOk)
        throw EDataFileReadData("Error while reading Annotations");
}

void TCustomEDFPlusFile::PrepareRecordBlock(int32_t ABlockNr, long double AOnset) {
    FTAL.AddBlock(ABlockNr, AOnset);
}

// Writes a record whose onset the caller did not give. In a continuous file it can be derived:
// record 3 with a duration of 30 gets 90. In a discontinuous file it cannot, so a block that is
// not yet in memory is refused. A number equal to the record count is accepted, which appends a
// record.
void TCustomEDFPlusFile::WriteDataBlock(int32_t ABlockNr) {
    if (Active() && !OpenReadOnly() && ABlockNr >= 0 && ABlockNr <= FileInfo().Nrdatarecords() &&
        !FTAL.BlockInMemory(ABlockNr)) {
        if (!FileInfo().SignalDataIsContinuous())
            throw EDataFileNotContinuous("Data file is not continuous. Specify datablock Offset.");
        if (ABlockNr == 0)
            FileInfo().AssignFirstDataBlockOnset(0);
        PrepareRecordBlock(ABlockNr, ABlockNr * FileInfo().SampleRecduration());
    }
    TCustomBaseEDFFile::WriteDataBlock(ABlockNr);
}

void TCustomEDFPlusFile::WriteDataBlock(int32_t ABlockNr, long double AOnset) {
    TCustomEDFFileInfo& info = FileInfo();
    if (ABlockNr == 0) {
        // Written as a negated range so that NAN is refused too.
        if (!(AOnset >= 0 && AOnset < 1))
            throw EDataFileInvalidBlock0Onset("Invalid datablock 0 onset (should be 0 <= t < 1)");
        info.AssignFirstDataBlockOnset(AOnset);
    } else if (info.SignalDataIsContinuous() &&
               AOnset != ABlockNr * info.SampleRecduration() + info.FirstDataBlockOnset()) {
        throw EDataFileContinuous("Data file is continuous. Invalid datablock Offset specified.");
    }
    PrepareRecordBlock(ABlockNr, AOnset);
    TCustomBaseEDFFile::WriteDataBlock(ABlockNr);
}

// Replaces only the annotation bytes of a record. An existing record is read first so that the
// samples of its ordinary signals survive; one just past the end starts as zeros. The lock is
// needed because TALGetData fills the same buffer.
bool TCustomEDFPlusFile::WriteTALBlock(int32_t ABlockNr) {
    const int32_t records = FileInfo().Nrdatarecords();
    if (ABlockNr < 0 || ABlockNr > records || FAnnotationSignalNrs.empty())
        return false;
    const std::lock_guard lock(FTAL.BlockLock());
    FTALDataBuffer.assign(static_cast<size_t>(DataBlockSize()), 0);
    if (ABlockNr < records && !ReadBlock(ABlockNr, FTALDataBuffer))
        return false;
    bool ok = false;
    for (size_t i = 0; i < FAnnotationSignalNrs.size(); ++i) {
        const TCustomEDFSignalInfo& signal = GetSignalInfo(FAnnotationSignalNrs[i]);
        ok = FTAL.WriteToBuffer(ABlockNr,
                                RecordBytes(FTALDataBuffer) + 2 * static_cast<size_t>(signal.BufferOffset()),
                                2 * static_cast<size_t>(signal.NrSamples()), static_cast<int32_t>(i));
    }
    if (!ok || !WriteBlock(ABlockNr, FTALDataBuffer))
        return false;
    // The mark is cleared only after a successful write, so a block that failed stays modified and
    // can be tried again.
    if (TEDFPlusAnnotationDataBlock* block = FTAL.GetBlock(ABlockNr))
        block->SetModified(false);
    return true;
}

bool TCustomEDFPlusFile::WriteModifiedTALBlocks() {
    HP_ASSERT(!OpenReadOnly(), "File is readonly");
    if (!Active())
        return false;
    try {
        FTAL.RemoveDuplicates(false);
        for (int32_t n = 0; n < FTAL.BlockCount(); ++n) {
            if (!FTAL.BlockInMemory(n))
                continue;
            TEDFPlusAnnotationDataBlock* block = FTAL.GetBlock(n);
            if (block && block->Modified() && !WriteTALBlock(n))
                return false;
        }
        return true;
    } catch (const std::exception& e) {
        Error().Add(
            Format("The annotations of [%s] were not written: %s", {FileName(), std::string(e.what())}), 1);
        ApplicationLog().LogWarning(Error().Message(), kLogLevelWarning);
        return false;
    }
}

} // namespace hypnova
