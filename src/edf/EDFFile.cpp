/*
 * Opens, reads, writes and closes EDF files as a header plus fixed-size records of 16-bit samples.
 * Opening gets a stream, parses the fixed part and then the signal headers, and derives from them
 * the record size, each signal's place in a record and the number of records; the block calls rely
 * on all three. Creating goes another way: the file stays in a creating state until a commit finds
 * the header valid and makes it active. Access to the shared stream is mostly guarded by one
 * mutex, and the plain EDF class adds size and duration checks to the common header check.
 */
#include "edf/EDFFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "applog/ApplicationLog.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "common/Platform.h"
#include "common/RealMath.h"
#include "common/StrUtils.h"

namespace hypnova {

// Samples pass between stream and int16_t buffers without byte swapping, and EDF stores them low
// byte first. On a big-endian machine each sample would come out with its bytes exchanged, so the
// build stops here instead.
static_assert(std::endian::native == std::endian::little, "records are read straight into 16-bit samples");

namespace {

constexpr const char* kHeaderInvalid = "Invalid or incomplete file header";

// The fields that hold free text, where devices write other characters than ASCII.
constexpr std::array<size_t, 3> kFileTextFields{fiPatient, fiRecording, fiReserved};
constexpr std::array<size_t, 5> kSignalTextFields{siSignalLabel, siTransducertype, siPhysiDim, siPrefilter,
                                                  siReserved};

// Header text from file bytes: ASCII, else UTF-8 when the bytes are that, else ISO-8859-1 (the code page
// this program writes). The reading taken for a text field that is not ASCII is noted.
std::string HeaderText(const std::vector<char>& ABytes, size_t AOffset, size_t AWidth, bool ATextField,
                       int32_t ASignal, size_t AField, TEDFTolerance& AReadings) {
    // A field that starts beyond the bytes gives an empty text, and one that runs past the end is
    // cut by the min below, so the view stays inside ABytes.
    if (AOffset >= ABytes.size())
        return std::string();
    const std::string_view bytes(ABytes.data() + AOffset, std::min(AWidth, ABytes.size() - AOffset));
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii)
        return std::string(bytes);
    // UTF-8 is tried first because ISO-8859-1 accepts any byte sequence and would hide it. A unit
    // "µV" stored as C2 B5 56 is valid UTF-8 and kept; stored as B5 56 it is not, since B5 cannot
    // begin a character, and is converted from ISO-8859-1.
    const bool utf8 = IsValidUtf8(bytes);
    if (ATextField)
        AReadings.Note(utf8 ? ebUtf8Text : ebLatin1Text, ASignal, AField);
    return utf8 ? std::string(bytes) : Latin1ToUtf8(bytes);
}

// A field as file bytes: ISO-8859-1, cut or padded with spaces to its width.
std::string FieldBytes(const std::string& AText, size_t AWidth) {
    // Converting before resizing matters: the width counts file bytes, and in ISO-8859-1 one
    // character is one byte. Cutting the UTF-8 text instead could split a character and would
    // shorten fields with accents.
    std::string bytes = Utf8ToLatin1(AText);
    bytes.resize(AWidth, ' ');
    return bytes;
}

} // namespace

// --- TCustomBaseEDFFile ----------------------------------------------------------------------------------

TCustomBaseEDFFile::TCustomBaseEDFFile() = default;

TCustomBaseEDFFile::~TCustomBaseEDFFile() = default;

// The warning is logged only after OpenFile has returned, when the header is parsed and judged.
// Closing may write the header, so errors from a commit can reach the caller from here.
void TCustomBaseEDFFile::SetActive(bool AValue) {
    if (AValue) {
        OpenFile();
        LogWarning();
    } else {
        CloseFile();
        std::this_thread::yield();
    }
}

// The name is fixed while a file is open or being created, because OpenStream and the existence
// checks read FFileName at the moment they run.
void TCustomBaseEDFFile::SetFileName(const std::string& AValue) {
    if (FActive || FCreating)
        throw EDataFileIsOpen("Data file is already open");
    FFileName = AValue;
}

void TCustomBaseEDFFile::SetOpenReadOnly(bool AValue) {
    if (FCreating)
        throw EDataFileIsCreating("Busy creating new file");
    if (FActive)
        throw EDataFileIsOpen("Data file is already open");
    FOpenReadOnly = AValue;
}

// Asks the stream under FFileAccess, as the block calls do. Without an open stream the size is 0,
// even when the named file exists on disk.
int64_t TCustomBaseEDFFile::FileSize() const {
    const std::lock_guard lock(FFileAccess);
    return FEDFStream ? FEDFStream->Size() : 0;
}

// Covers header changes only: the fixed part or a signal. Samples waiting in the data buffer do
// not count, so CloseFile does not write them; that takes WriteDataBlock.
bool TCustomBaseEDFFile::Modified() const {
    if (FFileInfo && FFileInfo->Modified())
        return true;
    return std::any_of(FSignalList.begin(), FSignalList.end(), [](const auto& s) { return s->Modified(); });
}

TCustomEDFSignalInfo& TCustomBaseEDFFile::GetSignalInfo(int32_t AIndex) {
    HP_ASSERT(AIndex >= 0 && AIndex < SignalCount(), kAssertIndexOutOfRange);
    return *FSignalList[static_cast<size_t>(AIndex)];
}

const TCustomEDFSignalInfo& TCustomBaseEDFFile::GetSignalInfo(int32_t AIndex) const {
    HP_ASSERT(AIndex >= 0 && AIndex < SignalCount(), kAssertIndexOutOfRange);
    return *FSignalList[static_cast<size_t>(AIndex)];
}

std::vector<std::string> TCustomBaseEDFFile::Warnings() const {
    if (!FFileInfo || !FValidFormat)
        return {};
    // Collected afresh in a local object on each call, so asking twice does not double the notes.
    // FTextReadings was filled while the header was parsed; the other departures are worked out
    // from the current header. A file with an invalid header gives no warnings, only its refusal
    // reasons.
    TEDFTolerance tolerance;
    tolerance.Append(FTextReadings);
    NoteHeaderBendings(*this, tolerance);
    CollectWarnings(tolerance);
    return tolerance.Texts();
}

std::string TCustomBaseEDFFile::WarningText() const {
    const std::vector<std::string> warnings = Warnings();
    if (warnings.empty())
        return {};
    std::string text = ExtractFileName(FFileName) + ": read with tolerance: ";
    for (size_t i = 0; i < warnings.size(); ++i)
        text += (i > 0 ? "; " : "") + warnings[i];
    return text;
}

void TCustomBaseEDFFile::CollectWarnings(TEDFTolerance&) const {}

void TCustomBaseEDFFile::LogWarning() {
    // WarningsSettled lets a file hold the warning back until its departures are known; whoever
    // settles them later has to call this again.
    if (!FActive || !WarningsSettled())
        return;
    const std::string text = WarningText();
    // The last logged text is remembered across closing and opening, so reopening the same file
    // with the same departures logs nothing new, while a changed text is logged again.
    if (text.empty() || text == FLoggedWarning)
        return;
    FLoggedWarning = text;
    ApplicationLog().LogWarning(text, kLogLevelWarning);
}

std::string TCustomBaseEDFFile::Refusal() const {
    std::string text;
    for (const TErrorMessage::TItem& item : FError.Items())
        text += (text.empty() ? "" : "; ") + item.Message;
    return text;
}

void TCustomBaseEDFFile::Refuse(const std::string& AReason) {
    const auto& items = FError.Items();
    // A reason is added once, however often the same rule is checked, so that Refusal does not
    // repeat it.
    if (std::none_of(items.begin(), items.end(), [&](const auto& AItem) { return AItem.Message == AReason; }))
        FError.Add(AReason);
}

// Null when the file is closed or its stream is of another kind. The pointer stays the stream's
// own: for a stream owned by this object it is dead after CloseFile.
TMemoryStream* TCustomBaseEDFFile::MemoryHandle() const {
    return dynamic_cast<TMemoryStream*>(FEDFStream);
}

// Whether a number field is valid depends on the separator, so the parsed headers are checked
// again after the change. The value is also kept for headers parsed later.
void TCustomBaseEDFFile::SetDecimalSeparator(char AValue) {
    FDecimalSeparator = AValue;
    if (FFileInfo) {
        FFileInfo->SetDecimalSeparator(AValue);
        FFileInfo->ReCheck();
    }
    for (auto& signal : FSignalList) {
        signal->SetDecimalSeparator(AValue);
        signal->ReCheck();
    }
}

void TCustomBaseEDFFile::SetThousandSeparator(char AValue) {
    FThousandSeparator = AValue;
    if (FFileInfo) {
        FFileInfo->SetThousandSeparator(AValue);
        FFileInfo->ReCheck();
    }
    for (auto& signal : FSignalList) {
        signal->SetThousandSeparator(AValue);
        signal->ReCheck();
    }
}

void TCustomBaseEDFFile::ApplyStrictChecking(bool AValue) {
    FStrictChecking = AValue;
    if (FFileInfo)
        FFileInfo->SetStrictChecking(AValue);
    for (auto& signal : FSignalList)
        signal->SetStrictChecking(AValue);
}

// Sources are tried in order: a stream handed over by the event, one lent by the event, a memory
// stream, then the file on disk. An event that supplies neither stream falls through to the next
// source. Any earlier stream is dropped first, so a failure below leaves FEDFStream null and not
// dangling.
void TCustomBaseEDFFile::OpenStream() {
    FEDFStream = nullptr;
    FOwnedStream.reset();
    FOwnsStream = true;
    if (FOnOpenStream) {
        TStream* supplied = nullptr;
        std::unique_ptr<TStream> owned;
        FOnOpenStream(*this, supplied, owned);
        if (owned) {
            FOwnedStream = std::move(owned);
            FEDFStream = FOwnedStream.get();
            return;
        }
        // A lent stream is not put in FOwnedStream, so CloseFile only forgets it: it is neither
        // flushed nor freed there, and the lender must keep it alive while the file is open.
        if (supplied) {
            FEDFStream = supplied;
            FOwnsStream = false;
            return;
        }
    }
    if (FUseMemoryStream) {
        auto stream = std::make_unique<TMemoryStream>();
        // A missing file is no error here: the memory stream just starts empty.
        if (FileExists(FFileName))
            stream->LoadFromFile(FFileName);
        FOwnedStream = std::move(stream);
        FEDFStream = FOwnedStream.get();
        return;
    }
    HP_ASSERT(!FFileName.empty(), "No filename");
    // Read-only comes first, so a missing file opened read-only is not created by the open. The
    // mode is chosen once, before the attempts, and stays the same for all of them.
    const TFileOpenMode mode = FOpenReadOnly           ? TFileOpenMode::fmOpenRead
                               : FileExists(FFileName) ? TFileOpenMode::fmOpenReadWrite
                                                       : TFileOpenMode::fmCreate;
    // Counts attempts, not repeats: 3 means three tries with two pauses of FYieldMS between them,
    // and 0 or less still tries once. Only stream errors are retried, and the last one passes to
    // the caller.
    const int attempts = std::max<int>(1, FMaxRetryOpen);
    for (int attempt = 1;; ++attempt) {
        try {
            FOwnedStream = std::make_unique<TMinimalReadBufferSizeFileStream>(FFileName, mode);
            FEDFStream = FOwnedStream.get();
            return;
        } catch (const EStreamError&) {
            if (attempt >= attempts)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(FYieldMS));
    }
}

void TCustomBaseEDFFile::OpenFile() {
    if (FActive)
        return;
    FError.Clear();
    OpenStream();
    if (FCreating)
        return;
    // Must be set before GetValidFormat is called below. For a file neither active nor creating,
    // that method opens and closes the file itself and would call OpenFile again without end.
    FActive = true;
    ReadFileHeader();
    ReadSignalHeaders();
    // Kept apart to tell which part is at fault. With a valid fixed part, an invalid signal or an
    // empty signal list counts as a signal error; otherwise the fixed part is named.
    const bool fixedValid = FFileInfo->DataValid();
    FValidFormat = HeaderValid();
    FHeaderError.Clear();
    if (!FValidFormat) {
        FHeaderError.Include(fixedValid ? EDFSignalInfoError : EDFFileInfoError);
        for (const std::string& reason : HeaderRefusals(*this))
            Refuse(reason);
    }
    // A virtual call, through which a derived class adds its own checks. It has to come before the
    // record count is recomputed: the file size check compares the count written in the header
    // with the real size, and afterwards that count would already be derived from the size.
    if (GetValidFormat()) {
        RecomputeRecordsFromFileSize();
        UpdateBufferOffsets();
    } else {
        // With a block size and record count of 0, the block calls refuse to work, so no samples
        // are read with a layout that was not accepted.
        SetDataBlockSize(0);
        FFileInfo->AssignNrdatarecords(0);
    }
}

// Declares the file open and valid without reading or checking a header, so the caller must have
// set up the header, the stream and the signals beforehand.
void TCustomBaseEDFFile::MarkOpenedInMemory() {
    FError.Clear();
    FHeaderError.Clear();
    FCreating = false;
    FActive = true;
    FValidFormat = true;
}

// A file without signals is invalid even when its fixed part is in order. The explicit test is
// needed because all_of is true for an empty list.
bool TCustomBaseEDFFile::HeaderValid() const {
    if (!FFileInfo || !FFileInfo->DataValid() || FSignalList.empty())
        return false;
    return std::all_of(FSignalList.begin(), FSignalList.end(), [](const auto& s) { return s->DataValid(); });
}

void TCustomBaseEDFFile::ReadFileHeader() {
    HP_ASSERT(FEDFStream != nullptr, "Data file is not open");
    FFileInfo = CreateFileInfo();
    // Separators and strictness go in before the record, so that its fields are judged by this
    // file's settings.
    FFileInfo->SetDecimalSeparator(FDecimalSeparator);
    FFileInfo->SetThousandSeparator(FThousandSeparator);
    FFileInfo->InitStrictChecking(FStrictChecking);
    TEDFFileInfoRaw raw;
    int64_t size = 0;
    FTextReadings.Clear();
    {
        const std::lock_guard lock(FFileAccess);
        size = FEDFStream->Size();
        if (size >= 255) {
            std::vector<char> bytes(256, '\0');
            FEDFStream->SetPosition(0);
            FEDFStream->Read(bytes.data(), bytes.size());
            size_t offset = 0;
            for (size_t i = 0; i < 10; ++i) {
                const bool text =
                    std::find(kFileTextFields.begin(), kFileTextFields.end(), i) != kFileTextFields.end();
                raw.SetField(i, HeaderText(bytes, offset, kFileInfoWidths[i], text, TEDFTolerance::kFixedPart,
                                           i, FTextReadings));
                offset += kFileInfoWidths[i];
            }
        }
    }
    FFileInfo->SetFileInfoRecord(raw);
    FFileInfo->SetReadOnly(FOpenReadOnly);
    const int32_t signals = FFileInfo->NrSignals();
    // There are samples only beyond the whole header of 256 bytes plus 256 per signal. With 2
    // signals that is 768 bytes: a file of exactly 768 has none, one of 769 counts as having data.
    FFileInfo->SetDataExists(FFileInfo->GetFieldValid(fiNrSignals) &&
                             size > 256LL * (static_cast<int64_t>(signals) + 1));
}

void TCustomBaseEDFFile::ReadSignalHeaders() {
    FSignalList.clear();
    int32_t signals = FFileInfo->NrSignals();
    int32_t rawSignals = 0;
    // A signal count that is an integer but breaks a rule is still followed, so the signal headers
    // can be read and named in the refusal. Only text that is no integer gives 0 signals.
    if (!FFileInfo->GetFieldValid(fiNrSignals) &&
        !TryStrToInt(Trim(FFileInfo->EDFFileInfoRaw().NrSignals()), rawSignals))
        signals = 0;
    signals = std::max(signals, 0);
    const auto count = static_cast<size_t>(signals);
    const int64_t headerBytes = 256LL * (static_cast<int64_t>(signals) + 1);
    std::vector<char> bytes;
    {
        const std::lock_guard lock(FFileAccess);
        // Without the complete signal header no bytes are taken, and the signals below are created
        // with no field texts filled in.
        if (count > 0 && FEDFStream->Size() >= headerBytes) {
            bytes.assign(256 * count, '\0');
            FEDFStream->SetPosition(256);
            FEDFStream->Read(bytes.data(), bytes.size());
        }
    }
    for (size_t k = 0; k < count; ++k) {
        auto signal = CreateSignalInfo();
        signal->SetDecimalSeparator(FDecimalSeparator);
        signal->SetThousandSeparator(FThousandSeparator);
        signal->InitStrictChecking(FStrictChecking);
        TEDFSignalInfoRaw raw;
        if (!bytes.empty())
            for (size_t field = 0; field < 10; ++field) {
                const bool text = std::find(kSignalTextFields.begin(), kSignalTextFields.end(), field) !=
                                  kSignalTextFields.end();
                // The header is stored field by field, not signal by signal: all labels, then all
                // transducer types, and so on. With 3 signals, a 16-byte label and an 80-byte
                // transducer type, the transducer type of signal 2 (from 0) starts at 3 * 16 + 2 *
                // 80 = 208.
                raw.SetField(
                    field, HeaderText(bytes, count * kSignalInfoStarts[field] + k * kSignalInfoWidths[field],
                                      kSignalInfoWidths[field], text, static_cast<int32_t>(k), field,
                                      FTextReadings));
            }
        signal->SetSignalInfoRecord(raw);
        signal->SetDataExists(FFileInfo->DataExists());
        signal->SetReadOnly(FOpenReadOnly);
        FSignalList.push_back(std::move(signal));
    }
    UpdateDataBlockSize();
}

// The sum is taken in 64 bits, and a negative sample count adds 0, so one bad signal cannot shrink
// the record.
void TCustomBaseEDFFile::UpdateDataBlockSize() {
    int64_t total = 0;
    for (const auto& signal : FSignalList)
        total += std::max(signal->NrSamples(), 0);
    SetDataBlockSize(total);
}

void TCustomBaseEDFFile::SetDataBlockSize(int64_t AValue) {
    FDataBlockSize = static_cast<int32_t>(std::clamp<int64_t>(AValue, 0, INT32_MAX));
    // Records are mostly read in order (a night drawn or combined, annotations pre-read), one read call each
    // without read-ahead: whole records up to 256 KiB are read ahead in one call.
    constexpr int32_t kReadAheadBytes = 256 * 1024;
    const int64_t recordBytes = 2LL * FDataBlockSize;
    // The read-ahead is a whole number of records, so a refill does not end within one. Records of
    // 1000 samples are 2000 bytes: 262144 / 2000 = 131 records, or 262000 bytes. Above 128 KiB not
    // even two records fit, and the minimum becomes 0.
    if (auto* stream = dynamic_cast<TMinimalReadBufferSizeFileStream*>(FEDFStream))
        stream->SetMinimalReadBufferSize(
            recordBytes >= 1 && recordBytes <= kReadAheadBytes / 2
                ? static_cast<int32_t>(recordBytes * (kReadAheadBytes / recordBytes))
                : 0);
}

// Gives each signal the index of its first sample in a record: 200, 100 and 50 samples give
// offsets 0, 200 and 300 and a block of 350. The data buffer is refilled with zeros at the end, so
// samples it held are lost; since a commit ends here too, write the record first.
void TCustomBaseEDFFile::UpdateBufferOffsets() {
    if (!FValidFormat && !FCreating)
        return;
    int64_t offset = 0;
    for (auto& signal : FSignalList) {
        signal->SetBufferOffset(static_cast<int32_t>(std::min<int64_t>(offset, INT32_MAX)));
        offset += std::max(signal->NrSamples(), 0);
    }
    UpdateDataBlockSize();
    // The record buffer is sized here, once the header is valid; a header that merely claims a huge
    // record was rejected before (see the format checks).
    GetDataBuffer().assign(static_cast<size_t>(FDataBlockSize), 0);
}

// Trusts the file's length over the count in its header. With 1000 samples a record and 10999
// bytes after the header, 10999 / 1000 / 2 gives 5 records; the incomplete one at the end is
// dropped.
void TCustomBaseEDFFile::RecomputeRecordsFromFileSize() {
    if (FDataBlockSize <= 0)
        return;
    const int64_t data = FileSize() - FFileInfo->Headerbytes();
    const int64_t records = data > 0 ? data / FDataBlockSize / 2 : 0;
    FFileInfo->AssignNrdatarecords(static_cast<int32_t>(std::min<int64_t>(records, INT32_MAX)));
}

bool TCustomBaseEDFFile::GetValidFormat() {
    // On a closed file this is a full open and close, with the errors opening can raise. The
    // result is saved before CloseFile runs. Without a file name the answer is false.
    if (!FActive && !FCreating) {
        FHeaderError.Clear();
        if (FFileName.empty())
            return false;
        OpenFile();
        const bool valid = FValidFormat;
        CloseFile();
        return valid;
    }
    if (FCreating)
        return HeaderValid();
    return FValidFormat;
}

// The buffer must already have exactly one record's size; it is not resized here. After false from
// a short read it may hold part of the record.
bool TCustomBaseEDFFile::ReadBlock(int32_t ABlockNr, std::vector<int16_t>& ABuffer) {
    if (!FActive || !FEDFStream || ABlockNr < 0 || ABlockNr >= FFileInfo->Nrdatarecords() ||
        ABuffer.size() != static_cast<size_t>(FDataBlockSize) || FDataBlockSize <= 0)
        return false;
    const auto bytes = static_cast<int64_t>(FDataBlockSize) * 2;
    const int64_t position = FFileInfo->Headerbytes() + ABlockNr * bytes;
    const std::lock_guard lock(FFileAccess);
    // Records read in order find the stream already in place and skip the seek.
    if (FEDFStream->Position() != position)
        FEDFStream->SetPosition(position);
    const size_t read = FEDFStream->Read(ABuffer.data(), static_cast<size_t>(bytes));
    return static_cast<int64_t>(read) == bytes && FEDFStream->Position() == position + bytes;
}

bool TCustomBaseEDFFile::ReadBlocks(int32_t AFirst, int32_t ACount, int16_t* ADest) const {
    if (!FActive || !FEDFStream || AFirst < 0 || ACount <= 0 || FDataBlockSize <= 0 ||
        static_cast<int64_t>(AFirst) + ACount > FFileInfo->Nrdatarecords())
        return false;
    const auto recordBytes = static_cast<int64_t>(FDataBlockSize) * 2;
    const int64_t position = FFileInfo->Headerbytes() + AFirst * recordBytes;
    const auto bytes = static_cast<size_t>(ACount * recordBytes);
    // For a file stream the offset goes with the call, so this path neither seeks nor takes
    // FFileAccess. Other streams share one position, so seek and read must stay together under the
    // lock.
    if (const auto* file = dynamic_cast<const TFileStream*>(FEDFStream))
        return file->ReadAt(position, ADest, bytes) == bytes;
    const std::lock_guard lock(FFileAccess);
    FEDFStream->SetPosition(position);
    return FEDFStream->Read(ADest, bytes) == bytes;
}

// Serves records from a chunk of consecutive ones and loads the next chunk, starting at the wanted
// record, on a miss. The pointer belongs to the reader and holds until a call that loads another
// chunk. Null means a record out of range or a failed read.
const int16_t* TRecordChunkReader::Record(int32_t ABlockNr) {
    const int32_t size = FFile.DataBlockSize();
    if (ABlockNr >= FFirst && ABlockNr < FFirst + FCount && FFirst >= 0)
        return FChunk.get() + static_cast<size_t>(ABlockNr - FFirst) * static_cast<size_t>(size);
    constexpr int64_t kChunkBytes = 256 * 1024;
    const int32_t records = FFile.HasFileInfo() ? FFile.FileInfo().Nrdatarecords() : 0;
    if (size <= 0 || ABlockNr < 0 || ABlockNr >= records)
        return nullptr;
    // About 256 KiB at a time: 1000-sample records give 131 a chunk, but from record 95 of 100
    // only the last 5. A record larger than the chunk size divides to 0 and is raised to 1.
    const auto count =
        static_cast<int32_t>(std::clamp<int64_t>(kChunkBytes / (2LL * size), 1, records - ABlockNr));
    const size_t samples = static_cast<size_t>(count) * static_cast<size_t>(size);
    if (samples > FCapacity) {
        FChunk.reset(new int16_t[samples]);
        FCapacity = samples;
    }
    // The chunk is marked empty before it is overwritten. If the read fails, the next call then
    // loads again instead of serving half-replaced samples as the old records.
    FFirst = -1;
    if (!FFile.ReadBlocks(ABlockNr, count, FChunk.get()))
        return nullptr;
    FFirst = ABlockNr;
    FCount = count;
    return FChunk.get();
}

// Overwrites a record or appends one directly after the last, never leaving a gap: with 10
// records, block 9 is replaced, block 10 is added and block 11 is refused.
bool TCustomBaseEDFFile::WriteBlock(int32_t ABlockNr, const std::vector<int16_t>& ABuffer) {
    const int32_t records = FFileInfo ? FFileInfo->Nrdatarecords() : 0;
    if (!(FActive || FCreating) || !FEDFStream || FOpenReadOnly || ABlockNr < 0 || ABlockNr > records ||
        ABuffer.size() != static_cast<size_t>(FDataBlockSize) || FDataBlockSize <= 0)
        return false;
    const auto bytes = static_cast<int64_t>(FDataBlockSize) * 2;
    {
        const std::lock_guard lock(FFileAccess);
        FEDFStream->SetPosition(FFileInfo->Headerbytes() + ABlockNr * bytes);
        if (static_cast<int64_t>(FEDFStream->Write(ABuffer.data(), static_cast<size_t>(bytes))) != bytes)
            return false;
    }
    // The count grows only once all bytes are written, so a failed append leaves the number of
    // records as it was.
    if (ABlockNr == records)
        FFileInfo->AssignNrdatarecords(records + 1);
    if (!FFileInfo->DataExists()) {
        FFileInfo->SetDataExists(true);
        for (auto& signal : FSignalList)
            signal->SetDataExists(true);
    }
    return true;
}

void TCustomBaseEDFFile::ReadDataBlock(int32_t ABlockNr) {
    if (!FActive)
        throw EDataFileHeaderInvalid(kHeaderInvalid);
    const int32_t records = FFileInfo->Nrdatarecords();
    if (ABlockNr < 0 || ABlockNr >= records)
        throw EDataFileReadData(
            Format("Error reading file data(uEDFFile) TCustomBaseEDFFile.ReadDataBlock%d NrDataRecords: %d",
                   {ABlockNr, records}));
    HP_ASSERT(!GetDataBuffer().empty(), kAssertObjectNotInitialized);
    // ReadBlock is virtual, so the record-caching classes can answer from memory while the checks
    // and errors here stay the same.
    if (!ReadBlock(ABlockNr, GetDataBuffer()))
        throw EDataFileReadData("Error reading file data");
}

void TCustomBaseEDFFile::WriteDataBlock(int32_t ABlockNr) {
    if (!FActive)
        throw EDataFileHeaderInvalid(kHeaderInvalid);
    if (FOpenReadOnly)
        throw EDataFileReadOnly("File is opened read-only");
    if (ABlockNr < 0 || ABlockNr > FFileInfo->Nrdatarecords())
        throw EDataFileReadData("Error reading file data(uEDFFile) TCustomBaseEDFFile.WriteDataBlock");
    HP_ASSERT(!GetDataBuffer().empty(), kAssertObjectNotInitialized);
    if (!WriteBlock(ABlockNr, GetDataBuffer()))
        throw EDataFileWriteData("Error writing file data");
}

void TCustomBaseEDFFile::WriteHeader(bool AFixedPart, bool ASignals) {
    const std::lock_guard lock(FFileAccess);
    if (AFixedPart) {
        const TEDFFileInfoRaw raw = FFileInfo->FileInfoRecord();
        std::string bytes;
        for (size_t i = 0; i < 10; ++i) {
            std::string text = raw.Field(i);
            // A valid duration is written from its number and not from its text, with this file's
            // decimal separator; an invalid one keeps its raw text. The text is built in full
            // before the stream is touched, so an error in the conversion leaves the fixed part in
            // the file unchanged.
            if (i == fiSampleRecduration && FFileInfo->GetFieldValid(i))
                text = HeaderRealToText(FFileInfo->SampleRecduration(), FDecimalSeparator); // errors pass
            bytes += FieldBytes(text, kFileInfoWidths[i]);
        }
        FEDFStream->SetPosition(0);
        FEDFStream->Write(bytes.data(), bytes.size());
        // Cleared after the write, so a write that throws leaves the header marked for the next
        // commit.
        FFileInfo->SetModified(false);
    }
    if (ASignals && !FSignalList.empty()) {
        const size_t count = FSignalList.size();
        std::string bytes(256 * count, ' ');
        for (size_t k = 0; k < count; ++k) {
            const TCustomEDFSignalInfo& signal = *FSignalList[k];
            TEDFSignalInfoRaw raw;
            signal.SignalInfoRecord(raw);
            for (size_t field = 0; field < 10; ++field) {
                std::string text = raw.Field(field);
                if ((field == siPhysiMin || field == siPhysiMax) && signal.GetFieldValid(field))
                    text = HeaderRealToText(field == siPhysiMin ? signal.PhysiMin() : signal.PhysiMax(),
                                            FDecimalSeparator);
                const std::string fieldBytes = FieldBytes(text, kSignalInfoWidths[field]);
                bytes.replace(count * kSignalInfoStarts[field] + k * kSignalInfoWidths[field],
                              fieldBytes.size(), fieldBytes);
            }
        }
        FEDFStream->SetPosition(256);
        FEDFStream->Write(bytes.data(), bytes.size());
        for (auto& signal : FSignalList)
            signal->SetModified(false);
    }
}

void TCustomBaseEDFFile::CommitChanges() {
    HP_ASSERT(!FOpenReadOnly, "File is readonly");
    DoCommitChanges();
}

void TCustomBaseEDFFile::DoCommitChanges() {
    if (!FEDFStream)
        return;
    const bool signalsModified =
        std::any_of(FSignalList.begin(), FSignalList.end(), [](const auto& s) { return s->Modified(); });
    // Only the changed parts are written. The flags are read before the call because WriteHeader
    // clears them.
    WriteHeader(FFileInfo->Modified(), signalsModified);
    // The step from creating to active. A header that is still invalid is written all the same,
    // but the file stays in the creating state.
    if (FCreating && HeaderValid()) {
        FCreating = false;
        FActive = true;
        FValidFormat = true;
    }
    UpdateBufferOffsets();
}

// Reads both header parts again from the stream, which replaces the header objects: references to
// the old file info or signals are dead afterwards. Does nothing for a file still being created.
void TCustomBaseEDFFile::DiscardChanges() {
    if (!FActive)
        return;
    ReadFileHeader();
    ReadSignalHeaders();
    FValidFormat = HeaderValid();
    if (FValidFormat) {
        RecomputeRecordsFromFileSize();
        UpdateBufferOffsets();
    }
}

void TCustomBaseEDFFile::CloseFile() {
    if (!FActive && !FCreating)
        return;
    // Header changes must be committed while the stream still exists. If the commit throws, the
    // lines below do not run and the file stays open.
    if (!FOpenReadOnly && FEDFStream && Modified())
        DoCommitChanges();
    {
        const std::lock_guard lock(FFileAccess);
        if (FOwnedStream && !FOpenReadOnly)
            FOwnedStream->Flush();
        FOwnedStream.reset();
        FEDFStream = nullptr;
    }
    FActive = false;
    FCreating = false;
}

void TCustomBaseEDFFile::CreateNewFile(int32_t ANrSignals, bool AOverwrite) {
    DoCreateNewFile(ANrSignals, AOverwrite);
}

// Prepares the state but opens no stream and adds no signals; the overriding method does both
// after calling this. The disk is checked only when neither a memory stream nor an event provides
// the data.
void TCustomBaseEDFFile::DoCreateNewFile(int32_t ANrSignals, bool AOverwrite) {
    HP_ASSERT(ANrSignals >= 0, "Number of signals should not be negative");
    if (FActive || FCreating)
        throw EDataFileIsOpen("Data file is already open");
    if (!FUseMemoryStream && !FOnOpenStream) {
        if (Trim(FFileName).empty())
            throw EDataFile("No filename");
        if (FileExists(FFileName)) {
            if (!AOverwrite)
                throw EDataFileExists("Data file already contains data");
            std::remove(FFileName.c_str());
        }
    }
    FOpenReadOnly = false;
    FFileInfo = CreateFileInfo();
    FFileInfo->SetDecimalSeparator(FDecimalSeparator);
    FFileInfo->SetThousandSeparator(FThousandSeparator);
    FFileInfo->InitStrictChecking(FStrictChecking);
    FSignalList.clear();
    FCreating = true;
    FHeaderError.Clear();
}

// --- TCustomEDFFile --------------------------------------------------------------------------------------

void TCustomEDFFile::DoCreateNewFile(int32_t ANrSignals, bool AOverwrite) {
    HP_ASSERT(ANrSignals >= 1, "Number of signals should be > 0");
    // Has to come before the signals are made, because it empties the signal list and sets the
    // creating state.
    TCustomBaseEDFFile::DoCreateNewFile(ANrSignals, AOverwrite);
    for (int32_t i = 0; i < ANrSignals; ++i) {
        auto signal = CreateSignalInfo();
        signal->InitStrictChecking(StrictChecking());
        SignalList().push_back(std::move(signal));
    }
    OpenStream();
    FileInfo().SetVersion("0");
    FileInfo().SetNrSignals(ANrSignals);
    FileInfo().SetNrdatarecords(0);
}

std::unique_ptr<TCustomEDFFileInfo> TCustomEDFFile::CreateFileInfo() {
    return std::make_unique<TEDFFileInfo>(this);
}

std::unique_ptr<TCustomEDFSignalInfo> TCustomEDFFile::CreateSignalInfo() {
    return std::make_unique<TEDFSignalInfo>(this);
}

bool TCustomEDFFile::GetValidFormat() {
    // While the busy flag is set, a nested call gets the stored result from the base method
    // instead of starting the checks again.
    if (!Active() || Creating() || ValidFormatCheckBusy())
        return TCustomBaseEDFFile::GetValidFormat();
    bool valid = StoredValidFormat();
    // An invalid header has no record layout to check.
    if (!valid)
        return false;
    SetValidFormatCheckBusy(true);
    const int64_t recordBytes = 2LL * DataBlockSize();
    // Without strict checking, these rules only record a header error and the file remains valid;
    // with it they also refuse the file. The recommended size alone does not refuse a file: that
    // needs the higher strict limit.
    if (recordBytes > kRecommendedRecordBytes) {
        IncludeHeaderError(EDFRecommendedRecordSizeError);
        if (StrictChecking() && recordBytes > kMaxStrictRecordBytes) {
            valid = false;
            Refuse(RecordSizeRefusal(recordBytes, kMaxStrictRecordBytes));
        }
    }
    const long double duration = FileInfo().SampleRecduration();
    // Records shorter than a second are accepted only when the data rate calls for them. Half a
    // second with 20000 bytes is 40000 bytes a second, below 61440, and is noted. The test for a
    // duration above 0 also keeps the division defined.
    if (duration < 1 && duration > 0 && recordBytes / duration < kRecommendedRecordBytes) {
        IncludeHeaderError(EDFSampleRecDurationError);
        if (StrictChecking()) {
            valid = false;
            Refuse(
                Format("duration of a data record: records of %s s with %d bytes hold fewer than %d bytes a "
                       "second",
                       {FloatToStr(duration), recordBytes, kRecommendedRecordBytes}));
        }
    }
    const int32_t records = FileInfo().Nrdatarecords();
    if (records >= 0) {
        // The size must match exactly, so a partly written last record is a mismatch too. A
        // negative count stands for an unknown number of records and has nothing to compare; it is
        // recorded without refusing the file.
        if (FileSize() != FileInfo().Headerbytes() + records * recordBytes) {
            IncludeHeaderError(EDFFileSizeMismatchError);
            if (StrictChecking()) {
                valid = false;
                Refuse(FileSizeRefusal(records, recordBytes, FileInfo().Headerbytes(), FileSize()));
            }
        }
    } else {
        IncludeHeaderError(EDFUnkownNumberOfDataRecords);
    }
    SetValidFormat(valid);
    SetValidFormatCheckBusy(false);
    return valid;
}

} // namespace hypnova
