// The combinations a picture or an analysis reads, by index, with their files list.
#include "signal/SignalCombination.h"

#include <algorithm>

#include "edf/EDFFile.h"
#include "edf/EDFplus.h"
#include "signal/CombinationSupport.h"

namespace hypnova {

using namespace combination;

// Holds the combinations by index and reads them together, so that signals sharing a file also
// share the loading of its records. A new window marks the array for initialization; the next
// ReadData prepares the signals and returns false if they flag a new block. The caller lowers that
// flag with SetProceededToNextBlockOfData and calls ReadData again, pass after pass, until it
// returns false. Each pass picks one record per file, loads it and offers it to the samples
// signals, while annotations are read once per window.
int32_t TCustomEDFCombiSignalArray::Add(const std::string& ACombination) {
    if (!FEDFFilesList)
        return -1;
    const TEDFSignalType kind = CombinationSignalType(ACombination, FEDFFilesList);
    if (kind == stUnknown)
        return -1;
    const int32_t index = Add(kind);
    FSignalList[static_cast<size_t>(index)]->SetCombinationStr(ACombination);
    return index;
}

// Appends a signal that has no combination yet. It receives the files list before it is stored,
// because SetCombinationStr asserts that the list is there. Types other than samples and
// annotation raise an exception.
int32_t TCustomEDFCombiSignalArray::Add(TEDFSignalType ASignalType) {
    std::unique_ptr<TCustomEDFCombiSignal> signal;
    if (ASignalType == stSamples)
        signal = std::make_unique<TEDFSamplesCombiSignal>();
    else if (ASignalType == stAnnotation)
        signal = std::make_unique<TEDFAnnotationCombiSignal>();
    else
        throw TEDFSignalCombiException("Invalid signaltype");
    signal->SetEDFFilesList(FEDFFilesList);
    FSignalList.push_back(std::move(signal));
    return Count() - 1;
}

void TCustomEDFCombiSignalArray::Clear() {
    FSignalList.clear();
}

// Signals after the deleted one move down, so indexes kept by a caller must be adjusted.
void TCustomEDFCombiSignalArray::Delete(int32_t AIndex) {
    HP_ASSERT(AIndex >= 0 && AIndex < Count(), kAssertIndexOutOfRange);
    FSignalList.erase(FSignalList.begin() + AIndex);
}

TCustomEDFCombiSignal* TCustomEDFCombiSignalArray::Signal(int32_t AIndex) const {
    HP_ASSERT(AIndex >= 0 && AIndex < Count(), kAssertIndexOutOfRange);
    return FSignalList[static_cast<size_t>(AIndex)].get();
}

// A different list empties the array, because the sources of the signals refer to files of the old
// list.
void TCustomEDFCombiSignalArray::SetEDFFilesList(TCustomEDFFilesList* AValue) {
    if (AValue == FEDFFilesList)
        return;
    FEDFFilesList = AValue;
    Clear();
}

// Only stores the time and marks the array; the signals are prepared at the next ReadData, so both
// ends can be set before any work is done.
void TCustomEDFCombiSignalArray::SetReadDataStart(const IHPDateTime& AValue) {
    FReadDataStart = CopyHPDateTime(AValue);
    FInitializeReadData = true;
}

void TCustomEDFCombiSignalArray::SetReadDataEnd(const IHPDateTime& AValue) {
    FReadDataEnd = CopyHPDateTime(AValue);
    FInitializeReadData = true;
}

void TCustomEDFCombiSignalArray::InitializeReadDataStartEnd() {
    FRecordReaders.clear(); // the files may have changed since the last pass
    for (const auto& signal : FSignalList) {
        signal->ClearReadWindow();
        signal->InitializeReadSignalData(FReadDataStart, FReadDataEnd);
    }
    // The flags of the previous window are lowered together. Without this, ReadData would still
    // report the end of the data or skip the annotations of the new window.
    FInitializeReadData = false;
    FAllDataRead = false;
    FInternalAnnotationsRead = false;
}

// Prepares the signals at once, unlike the two setters, so the next ReadData does not initialize
// again.
void TCustomEDFCombiSignalArray::InitializeReadDataStartEnd(const IHPDateTime& AReadDataStart,
                                                            const IHPDateTime& AReadDataEnd) {
    FReadDataStart = CopyHPDateTime(AReadDataStart);
    FReadDataEnd = CopyHPDateTime(AReadDataEnd);
    InitializeReadDataStartEnd();
}

bool TCustomEDFCombiSignalArray::ReadData() {
    if (FInitializeReadData) {
        InitializeReadDataStartEnd();
        // This false does not mean the end of the data: the caller tells the two apart by the
        // next-block flag, and must lower it before the next call or the assertion below fails.
        if (ProceededToNextBlockOfData())
            return false;
    }
    HP_ASSERT(!ProceededToNextBlockOfData(), kNotHandled);
    if (FAllDataRead)
        return false;
    bool answer = false;
    // The signal is called before the earlier answer is tested, so one that found annotations does
    // not keep the others from being read.
    if (!FInternalAnnotationsRead) {
        for (const auto& signal : FSignalList)
            if (signal->SignalType() == stAnnotation)
                answer = signal->ReadSignalData() || answer;
        FInternalAnnotationsRead = true;
    }
    const size_t files = static_cast<size_t>(FEDFFilesList ? FEDFFilesList->Count() : 0);
    // Each file loads the earliest record any signal waits for, so every record is read once per pass.
    std::vector<int32_t> load(files, -1);
    bool any = false;
    // Finds the lowest record wanted from each file; -1 means none. If one signal waits for record
    // 7 of a file and another for record 5, record 5 is loaded in this pass and 7 has to wait for
    // a later one.
    for (const auto& signal : FSignalList) {
        if (signal->SignalType() != stSamples)
            continue;
        const auto& requested =
            static_cast<const TCustomEDFSamplesCombiSignal&>(*signal).ReadDataBlockRequested();
        for (size_t f = 0; f < files && f < requested.size(); ++f)
            if (requested[f] >= 0 && (load[f] < 0 || requested[f] < load[f])) {
                load[f] = requested[f];
                any = true;
            }
    }
    // With no record requested, samples signals that have sources are still called, with -1 for
    // each file. Their result is not counted; only annotations found in this call can make the
    // answer true.
    if (!any) {
        for (const auto& signal : FSignalList)
            if (signal->SignalType() == stSamples && signal->Count() > 0)
                signal->ReadSignalData(load);
        return answer;
    }
    // Starts from null for each file, so no record pointer from the previous pass remains. Null
    // covers both a file with nothing to load and one that read the block itself.
    FLoadedRecords.assign(files, nullptr);
    for (size_t f = 0; f < files; ++f)
        if (load[f] >= 0)
            FLoadedRecords[f] = LoadRecord(f, load[f]);
    bool read = false;
    for (const auto& signal : FSignalList)
        if (signal->SignalType() == stSamples && signal->Count() > 0) {
            auto& samples = static_cast<TCustomEDFSamplesCombiSignal&>(*signal);
            // The records are lent for this one call; the pointer is taken back afterwards, so
            // that the signal does not hold on to records of an earlier pass.
            samples.SetLoadedRecords(&FLoadedRecords);
            read = signal->ReadSignalData(load) || read;
            samples.SetLoadedRecords(nullptr);
        }
    // A pass in which no samples signal read anything ends the window; later calls return false
    // until the array is initialized again.
    if (!read)
        FAllDataRead = true;
    return answer || read;
}

// Returns the record from this array's own reader, or null when the file was told to read the
// block itself. Null is therefore no failure; failures raise an exception.
const int16_t* TCustomEDFCombiSignalArray::LoadRecord(size_t AFile, int32_t ABlockNr) {
    TCustomBaseEDFFile* file = FEDFFilesList->Files(static_cast<int32_t>(AFile));
    if (file == nullptr)
        throw EDataFileReadData("Error reading file data");
    // An EDF+ record whose annotations are not yet read goes the file's way, which reads them.
    auto* plus = dynamic_cast<TCustomEDFPlusFile*>(file);
    // The own reader serves only files opened read-only, and for EDF+ only records whose
    // annotations are already in memory. Bypassing the file for other EDF+ records would leave
    // their annotations unread.
    if (!file->OpenReadOnly() || (plus && !plus->TAL().BlockInMemory(ABlockNr))) {
        file->ReadDataBlock(ABlockNr);
        return nullptr;
    }
    if (FRecordReaders.size() <= AFile)
        FRecordReaders.resize(AFile + 1);
    auto& reader = FRecordReaders[AFile];
    // The readers are kept by file index, so a reader made for another file at the same index is
    // replaced.
    if (!reader || &reader->File() != file)
        reader = std::make_unique<TRecordChunkReader>(*file);
    const int16_t* record = reader->Record(ABlockNr);
    if (record == nullptr)
        throw EDataFileReadData("Error reading file data");
    return record;
}

// One signal with the flag raised is enough to hold up the whole array.
bool TCustomEDFCombiSignalArray::ProceededToNextBlockOfData() const {
    return std::any_of(FSignalList.begin(), FSignalList.end(),
                       [](const auto& signal) { return signal->ProceededToNextBlockOfData(); });
}

void TCustomEDFCombiSignalArray::SetProceededToNextBlockOfData(bool AValue) {
    for (const auto& signal : FSignalList)
        signal->SetProceededToNextBlockOfData(AValue);
}

void TCustomEDFCombiSignalArray::SetExtraPolate(bool AValue) {
    for (const auto& signal : FSignalList)
        signal->SetExtraPolate(AValue);
}

void TCustomEDFCombiSignalArray::ResetAllFilters() {
    for (const auto& signal : FSignalList)
        signal->ResetFilters();
}

// Saving covers the filters of all signals, so a later RestoreFilterState brings them back
// together.
void TCustomEDFCombiSignalArray::SaveFilterState() {
    for (const auto& signal : FSignalList)
        signal->SaveFilterState();
}

void TCustomEDFCombiSignalArray::RestoreFilterState() {
    for (const auto& signal : FSignalList)
        signal->RestoreFilterState();
}

void TCustomEDFCombiSignalArray::ClearSavedFilterState() {
    for (const auto& signal : FSignalList)
        signal->ClearSavedFilterState();
}

bool TCustomEDFCombiSignalArray::UsesFile(const TCustomBaseEDFFile* AEDFFile) const {
    return std::any_of(FSignalList.begin(), FSignalList.end(),
                       [&](const auto& signal) { return signal->UsesFile(AEDFFile); });
}

std::vector<std::string> TCustomEDFCombiSignalArray::UsedFileNamesList() const {
    std::vector<std::string> names;
    for (const auto& signal : FSignalList)
        for (int32_t i = 0; i < signal->Count(); ++i)
            names.push_back(signal->SourceSignal(i)->EDFFile()->FileName());
    // A file appears once per source that uses it. Sorting comes first because unique merges only
    // neighbours: b, a, b becomes a, b, b and then a, b.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Null means the signal at this index is of the other kind; an index out of range fails the
// assertion in Signal instead.
TEDFSamplesCombiSignal* TEDFCombiSignalArray::SamplesSignal(int32_t AIndex) const {
    return dynamic_cast<TEDFSamplesCombiSignal*>(Signal(AIndex));
}

TEDFAnnotationCombiSignal* TEDFCombiSignalArray::AnnotationSignal(int32_t AIndex) const {
    return dynamic_cast<TEDFAnnotationCombiSignal*>(Signal(AIndex));
}

} // namespace hypnova
