// A combination of sample signals: the sum of its sources' samples, read over a period, across gaps.
#include "signal/SignalCombination.h"

#include <algorithm>

#include "common/Format.h"
#include "common/RealMath.h"
#include "edf/EDFFile.h"
#include "edf/EDFplus.h"
#include "edf/TimeGrid.h"
#include "signal/CombinationSupport.h"

namespace hypnova {

using namespace combination;

TCustomEDFSamplesCombiSignal::TCustomEDFSamplesCombiSignal() : TCustomEDFCombiSignal(stSamples) {}

// The cast holds because AddSourceSignal of this class puts nothing but
// TEDFCombiSamplesSignalSource objects in the list. For an index out of range SourceSignal gives
// null, and the cast keeps it null.
TEDFCombiSamplesSignalSource* TCustomEDFSamplesCombiSignal::SamplesSourceSignal(int32_t AIndex) const {
    return static_cast<TEDFCombiSamplesSignalSource*>(SourceSignal(AIndex));
}

void TCustomEDFSamplesCombiSignal::SetForceReadDataUncalibrated(bool AValue) {
    FForceReadDataUncalibrated = AValue;
}

// Samples are added index by index, so the first source fixes the sample frequency and the
// continuity, and a later source that differs is refused with an exception. The combined unit can
// still change with a later source; that is why the gains are left to UpdateCalibration, which
// runs once the list is complete.
void TCustomEDFSamplesCombiSignal::AddSourceSignal(int32_t AFileIdx, int32_t ASignalIdx,
                                                   edfcombiOperator AOperator) {
    TCustomBaseEDFFile* file = EDFFilesList()->Files(AFileIdx);
    if (ASignalIdx < 0 || ASignalIdx >= file->SignalCount())
        throw TEDFSignalCombiException(kSignalOutOfRange);
    auto source = std::make_unique<TEDFCombiSamplesSignalSource>(file, AOperator, ASignalIdx);
    const bool first = Sources().empty();
    if (!first && source->DataIsContinuous() != Sources().front()->DataIsContinuous())
        throw TEDFSignalCombiException("Trying to combine continuous and non-continuous signals");
    if (first)
        FSampleFrequency = source->SampleFrequency();
    else if (!SameValueTolerant(source->SampleFrequency(), FSampleFrequency))
        throw TEDFSignalCombiException("Not the same samplefrequency");
    // One uncalibrated source makes the whole combination uncalibrated, and a calibrated one after
    // it cannot turn that back. From then on units are no longer compared.
    FCalibrated = (first || FCalibrated) && source->IsCalibrated();
    if (FCalibrated) {
        if (first) {
            FPhysiDim = source->PhysicalDim();
        } else {
            if (BaseUnit(source->PhysicalDim()) != BaseUnit(FPhysiDim))
                throw TEDFSignalCombiException("Cannot combine signals of different base dimension (like V)");
            // The smaller prefix wins: mV combined with uV gives uV, and UpdateCalibration then
            // gives the mV source a gain of 1000.
            if (PrefixFactor(UnitPrefix(source->PhysicalDim())) < PrefixFactor(UnitPrefix(FPhysiDim)))
                FPhysiDim = source->PhysicalDim();
        }
    }
    Sources().push_back(std::move(source));
}

// The order matters. The fields are cleared first because the base method fills them again through
// AddSourceSignal; the gains need the final unit; the filters need the final sample frequency and
// unit, so they are rebuilt last.
void TCustomEDFSamplesCombiSignal::UpdateSourceSignals() {
    FCalibrated = false;
    FPhysiDim.clear();
    FSampleFrequency = 0;
    TCustomEDFCombiSignal::UpdateSourceSignals();
    UpdateCalibration();
    if (!FilterStr().empty())
        UpdateFilters();
}

// Each source's gain brings its unit to the combined one; the combined range adds the sources' ranges.
void TCustomEDFSamplesCombiSignal::UpdateCalibration() {
    const double combined = PrefixFactor(UnitPrefix(FPhysiDim));
    FPhysiMax = FPhysiMin = FFullRangePhysiMax = FFullRangePhysiMin = 0;
    for (int32_t i = 0; i < Count(); ++i) {
        TEDFCombiSamplesSignalSource& source = Source(i);
        source.SetGain(FCalibrated ? PrefixFactor(UnitPrefix(source.PhysicalDim())) / combined : 1.0);
        const double g = source.Gain();
        const bool add = source.Operator() == opAdd;
        // A subtracted source adds its range mirrored. At gain 1, a source of -100 .. 100 minus
        // one of -50 .. 200 gives a maximum of 100 + 50 = 150 and a minimum of -100 - 200 = -300.
        FPhysiMax += add ? g * source.PhysicalMax() : -g * source.PhysicalMin();
        FPhysiMin += add ? g * source.PhysicalMin() : -g * source.PhysicalMax();
        FFullRangePhysiMax += add ? g * source.FullRangePhysicalMax() : -g * source.FullRangePhysicalMin();
        FFullRangePhysiMin += add ? g * source.FullRangePhysicalMin() : -g * source.FullRangePhysicalMax();
    }
}

// Splits the filter text at blanks, so "HP(1/0.3) LP(1/35)" gives two filters that run in that
// order; repeated blanks are skipped. Without sources there is no sample frequency yet, so no
// filter is made, and UpdateSourceSignals calls this again when the combination is set.
void TCustomEDFSamplesCombiSignal::UpdateFilters() {
    TCustomEDFCombiSignal::UpdateFilters();
    FFiltersOutputPhysicalDimension = PhysiDim();
    if (Sources().empty())
        return;
    const std::string text = FilterStr();
    for (size_t from = 0; from < text.size();) {
        const size_t blank = text.find(' ', from);
        const std::string piece =
            text.substr(from, blank == std::string::npos ? std::string::npos : blank - from);
        from = blank == std::string::npos ? text.size() : blank + 1;
        if (piece.empty())
            continue;
        std::unique_ptr<TCustomFilter> filter = CreateFilterFromStr(piece);
        if (!filter)
            throw TEDFSignalCombiException(Format("Invalid filter string: \"%s\"", {piece}));
        filter->SetDataInType(FilterDataType::fdDouble);
        filter->SetDataOutType(FilterDataType::fdDouble);
        filter->SetSampleFrequency(static_cast<double>(FSampleFrequency));
        Filters().push_back(std::move(filter));
    }
    std::string dimension = PhysiDim();
    for (const auto& filter : Filters()) {
        // The output unit of one filter is the input unit of the next, so this loop has to follow
        // the order of the chain. Reset(true) lets the first sample read prime the state.
        filter->Reset(true);
        filter->SetInputSignalPhysicalDimension(dimension);
        dimension = filter->OutputSignalPhysicalDimension();
    }
    FFiltersOutputPhysicalDimension = dimension;
}

// A request of -1 means that no record of that file is wanted.
void TCustomEDFSamplesCombiSignal::ResetRequests() {
    const size_t files = static_cast<size_t>(EDFFilesList() ? EDFFilesList()->Count() : 0);
    FReadDataBlockRequested.assign(files, -1);
}

// Tells whether one sample before AFirst and one after ALast can be read as well. The range tests
// come first: they ensure that record - 1 and record + 1 below exist. With 100 samples per record,
// first sample 350 has its neighbour in the same record, but 300 needs record 3 to follow record 2
// directly.
void TCustomEDFSamplesCombiSignal::GetExtrapolation(const TEDFCombiSamplesSignalSource& ASource,
                                                    int64_t AFirst, int64_t ALast, bool& ALeft,
                                                    bool& ARight) const {
    ALeft = ARight = ExtraPolate();
    const int32_t n = ASource.InputBufferNrSamples();
    ALeft = ALeft && AFirst > 0;
    ARight = ARight && ALast < ASource.MaxSampleNr();
    if (ASource.DataIsContinuous() || n <= 0)
        return;
    const long double r = ASource.RecordDuration();
    // At a record's edge the neighbouring record must follow without a gap.
    if (ALeft && AFirst % n == 0) {
        const int32_t record = static_cast<int32_t>(AFirst / n);
        ALeft = RecordFollows(ASource.RecordOffset(record), ASource.RecordOffset(record - 1), r);
    }
    if (ARight && ALast % n == n - 1) {
        const int32_t record = static_cast<int32_t>(ALast / n);
        ARight = RecordFollows(ASource.RecordOffset(record + 1), ASource.RecordOffset(record), r);
    }
}

// Counts by the first source, which stands for the others because they share its sample frequency.
// Both ends are inclusive and last is at least first, so a valid call gives 1 or more, even for an
// empty period.
int64_t TCustomEDFSamplesCombiSignal::SamplesBetween(const IHPDateTime& AStart,
                                                     const IHPDateTime& AEnd) const {
    if (Count() == 0 || !AStart || !AEnd)
        return 0;
    const TEDFCombiSamplesSignalSource& source = Source(0);
    const int64_t max = std::max<int64_t>(source.MaxSampleNr(), 0);
    const int64_t first = std::clamp<int64_t>(source.DateTimeToSample(AStart, true, false), 0, max);
    const int64_t last =
        std::max(first, std::clamp<int64_t>(source.DateTimeToSample(AEnd, false, false), 0, max));
    bool left = false, right = false;
    GetExtrapolation(source, first, last, left, right);
    return last - first + 1 + (left ? 1 : 0) + (right ? 1 : 0);
}

// Starts a new period. The counters and requests are cleared before the early returns, so a
// disabled signal or a missing time leaves nothing to read. The period is then cut to the time
// that the source files have in common.
void TCustomEDFSamplesCombiSignal::InitializeReadSignalData(const IHPDateTime& ATstart,
                                                            const IHPDateTime& ATend) {
    HP_ASSERT(Count() > 0, kSetCombinationFirst);
    FSamplesLeftToRead = 0;
    SetNrDataToRead(0);
    SetNrDataRead(0);
    FOutBuffer.clear();
    SetProceededToNextBlockOfData(false);
    ResetRequests();
    FTotalSamplesRequestedLeft = 0;
    FTotalSamplesRead = 0;
    if (!Enabled() || !ATstart || !ATend)
        return;
    IHPDateTime start = CopyHPDateTime(ATstart), end = CopyHPDateTime(ATend);
    const IHPDateTime filesStart = FilesStart(), filesEnd = FilesEnd();
    if (filesStart && Earlier(start, filesStart))
        start = filesStart;
    if (filesEnd && Earlier(filesEnd, end))
        end = filesEnd;
    FReadDataStartRequested = start;
    FReadDataEndRequested = end;
    FTotalSamplesRequestedLeft = SamplesBetween(start, end);
    // SamplesBetween gives at least 1, so an empty period has to be set to 0 here.
    if (!Earlier(start, end)) {
        FTotalSamplesRequestedLeft = 0;
        return;
    }
    IHPDateTime windowStart, windowEnd;
    ClearReadWindow(); // a new period starts with its first window
    if (GetNextReadWindow(windowStart, windowEnd))
        InitializeReadWindow(windowStart, windowEnd);
}

// Gives the next stretch without gaps. Continuous data has one window, the whole period. Otherwise
// a cleared read window asks for the first stretch, and a set one for the stretch after the record
// in which it ended.
bool TCustomEDFSamplesCombiSignal::GetNextReadWindow(IHPDateTime& AStart, IHPDateTime& AEnd) const {
    AStart = AEnd = nullptr;
    if (!FReadDataStartRequested || !FReadDataEndRequested || Count() == 0)
        return false;
    if (DataIsContinuous()) {
        AStart = CopyHPDateTime(FReadDataStartRequested);
        AEnd = CopyHPDateTime(FReadDataEndRequested);
        return true;
    }
    const TEDFCombiSamplesSignalSource& source = Source(0);
    if (!ReadStartDateTime() || !ReadEndDateTime()) {
        AStart = source.SampleNrToHPDateTime(source.DateTimeToSample(FReadDataStartRequested, true, false),
                                             true, false);
    } else {
        const int32_t last =
            source.SampleNrToBlockIdx(source.DateTimeToSample(ReadEndDateTime(), false, false));
        // After the last record FilePosToSampleNr gives -1; the start then becomes the requested
        // end, and the test below ends the search.
        const int64_t next = source.FilePosToSampleNr(last + 1, 0);
        AStart = next >= 0 ? source.SampleNrToHPDateTime(next, true, false)
                           : CopyHPDateTime(FReadDataEndRequested);
        if (!AStart || !Earlier(AStart, FReadDataEndRequested))
            return false;
    }
    if (!AStart || Earlier(FReadDataEndRequested, AStart))
        return false;
    if (Earlier(AStart, FReadDataStartRequested))
        AStart = CopyHPDateTime(FReadDataStartRequested);
    AEnd = source.ContiguousEnd(AStart, FReadDataEndRequested, false);
    if (!AEnd)
        return false;
    if (Earlier(FReadDataEndRequested, AEnd))
        AEnd = CopyHPDateTime(FReadDataEndRequested);
    return true;
}

// Turns a window into sample numbers, then into a first record and an index for each source, and
// requests those records. It ends by raising the flag for a new block, which the caller has to
// lower before the next read.
void TCustomEDFSamplesCombiSignal::InitializeReadWindow(const IHPDateTime& AStart, const IHPDateTime& AEnd) {
    FSamplesLeftToRead = 0;
    SetNrDataToRead(0);
    SetNrDataRead(0);
    SetProceededToNextBlockOfData(false);
    if (Count() == 0 || !AStart || !AEnd) {
        ResetRequests();
        return;
    }
    SetReadWindow(AStart, AEnd);
    if (!Earlier(AStart, AEnd))
        return;
    const size_t files = static_cast<size_t>(EDFFilesList()->Count()), sources = static_cast<size_t>(Count());
    FReadDataBlockStart.assign(files, -1);
    FReadDataBlockEnd.assign(files, -1);
    FReadDataBlockRequested.assign(files, -1);
    FCurrentDataBlockIdx.assign(sources, -1);
    FStartSampleIdx.assign(sources, -1);
    FEndSampleIdx.assign(sources, -1);
    // The extra samples are taken only where every source has one, so that the sources stay aligned
    // sample by sample when their files start at different times.
    bool left = true, right = true;
    for (size_t i = 0; i < sources; ++i) {
        const TEDFCombiSamplesSignalSource& source = Source(static_cast<int32_t>(i));
        const int64_t max = std::max<int64_t>(source.MaxSampleNr(), 0);
        // The half-sample shift moves times that lie on a sample boundary midway between two whole
        // indices, where rounding error cannot tip them to the neighbour.
        FStartSampleIdx[i] = std::clamp<int64_t>(source.DateTimeToSample(AStart, true, true), 0, max);
        FEndSampleIdx[i] = std::max(FStartSampleIdx[i],
                                    std::clamp<int64_t>(source.DateTimeToSample(AEnd, false, true), 0, max));
        bool sourceLeft = false, sourceRight = false;
        GetExtrapolation(source, FStartSampleIdx[i], FEndSampleIdx[i], sourceLeft, sourceRight);
        left = left && sourceLeft;
        right = right && sourceRight;
    }
    for (size_t i = 0; i < sources; ++i) {
        FStartSampleIdx[i] -= left ? 1 : 0;
        FEndSampleIdx[i] += right ? 1 : 0;
    }
    const bool lastRight = right;
    // Where the filters' state is saved, so that the next window can go on from before the extra sample.
    FWaitForSaveFilterStateSampleCount = 0;
    if (FiltersEnabled() && !Filters().empty()) {
        const TEDFCombiSamplesSignalSource& source = Source(0);
        const int64_t max = std::max<int64_t>(source.MaxSampleNr(), 0);
        // The count leaves two samples unfiltered at the moment of saving. For samples 100 .. 200,
        // where 200 is the extra one, it is 99: the state is saved after 198, and the next window,
        // which starts at 200, begins with its own extra sample 199.
        if (FSaveFilterStateDateTime && !Earlier(FSaveFilterStateDateTime, AStart) &&
            !Earlier(AEnd, FSaveFilterStateDateTime))
            FWaitForSaveFilterStateSampleCount = std::clamp<int64_t>(
                source.DateTimeToSample(FSaveFilterStateDateTime, true, true) - FStartSampleIdx[0] - 1, 0,
                max);
        else if (lastRight)
            FWaitForSaveFilterStateSampleCount =
                std::clamp<int64_t>(FEndSampleIdx[0] - FStartSampleIdx[0] - 1, 0, max);
    }
    for (size_t i = 0; i < sources; ++i) {
        const TEDFCombiSamplesSignalSource& source = Source(static_cast<int32_t>(i));
        const size_t file = static_cast<size_t>(EDFFilesList()->IndexOf(source.EDFFile()));
        int32_t block = 0, index = 0;
        source.SampleNrToFilePos(FStartSampleIdx[i], block, index);
        const int32_t endBlock = source.SampleNrToBlockIdx(FEndSampleIdx[i]);
        // A file has one requested record at a time, so sources from the same file must start in
        // the same record and end in the same record.
        HP_ASSERT((FReadDataBlockStart[file] < 0 || FReadDataBlockStart[file] == block) &&
                      (FReadDataBlockEnd[file] < 0 || FReadDataBlockEnd[file] == endBlock),
                  "BlockIdx Invalid");
        FReadDataBlockStart[file] = block;
        FReadDataBlockEnd[file] = endBlock;
        FCurrentDataBlockIdx[i] = index;
    }
    FReadDataBlockRequested = FReadDataBlockStart;
    FSamplesLeftToRead = FEndSampleIdx[0] - FStartSampleIdx[0] + 1;
    SetNrDataToRead(FSamplesLeftToRead);
    const TEDFCombiSamplesSignalSource& source = Source(0);
    // The window now holds the middles of the first and last sample actually read, extra samples
    // included.
    SetReadWindow(source.SampleNrToHPDateTime(FStartSampleIdx[0], true, true),
                  source.SampleNrToHPDateTime(FEndSampleIdx[0], true, true));
    SetProceededToNextBlockOfData(true);
}

// The filters work in place, each on the output of the one before. An exception is passed on with
// the index of the filter that raised it.
void TCustomEDFSamplesCombiSignal::RunFilters(double* AValues, int64_t ACount) {
    for (size_t f = 0; f < Filters().size(); ++f) {
        TCustomFilter& filter = *Filters()[f];
        try {
            filter.FilterSamples(AValues, AValues, 0, ACount - 1);
        } catch (const Exception&) {
            throw TEDFSignalCombiFilterException(Format("Filter %s is unstable.", {filter.AsString()}), this,
                                                 static_cast<int32_t>(f));
        }
    }
}

bool TCustomEDFSamplesCombiSignal::ReadSignalData(const std::vector<int32_t>& AArgs) {
    return ReadLoadedBlocks(AArgs);
}

// Reads as many samples as the loaded records allow. It returns false, with an empty buffer, when
// nothing is left or when a file this signal waits for has another record loaded.
bool TCustomEDFSamplesCombiSignal::ReadLoadedBlocks(const std::vector<int32_t>& ALoaded) {
    const size_t files = static_cast<size_t>(EDFFilesList() ? EDFFilesList()->Count() : 0);
    HP_ASSERT(!FReadDataBlockRequested.empty() || files == 0, "Initialization error");
    auto loaded = [&](size_t AFile) { return AFile < ALoaded.size() ? ALoaded[AFile] : -1; };
    HP_ASSERT(FReadDataBlockRequested.size() >= files, "Array sizes mismatch");
    HP_ASSERT(Count() > 0, kSetCombinationFirst);
    HP_ASSERT(!ProceededToNextBlockOfData(), kNotHandled);
    FOutBuffer.clear();
    SetNrDataRead(0);
    if (FSamplesLeftToRead <= 0) {
        ResetRequests();
        return false;
    }
    for (size_t f = 0; f < files; ++f)
        if (FReadDataBlockRequested[f] >= 0 && loaded(f) != FReadDataBlockRequested[f])
            return false;
    // The step ends at the first record edge of a source. With 40 samples left in one source's
    // record and 170 in another's, 40 are read; the first file then goes on to its next record and
    // the second keeps its own.
    int64_t n = FSamplesLeftToRead;
    for (int32_t i = 0; i < Count(); ++i)
        n = std::min<int64_t>(n, Source(i).InputBufferNrSamples() -
                                     FCurrentDataBlockIdx[static_cast<size_t>(i)]);
    if (n <= 0) {
        ResetRequests();
        return false;
    }
    FOutBuffer.assign(static_cast<size_t>(n), 0.0);
    FUsedUp.assign(files, 0);
    for (int32_t i = 0; i < Count(); ++i) {
        const TEDFCombiSamplesSignalSource& source = Source(i);
        int32_t& index = FCurrentDataBlockIdx[static_cast<size_t>(i)];
        const int32_t file = FLoadedRecords ? EDFFilesList()->IndexOf(source.EDFFile()) : -1;
        source.ReadFileData(index, static_cast<int32_t>(n), Calibrated(), FOutBuffer,
                            file >= 0 && static_cast<size_t>(file) < FLoadedRecords->size()
                                ? (*FLoadedRecords)[static_cast<size_t>(file)]
                                : nullptr);
        index += static_cast<int32_t>(n);
        HP_ASSERT(index <= source.InputBufferNrSamples(), "BufferIdx out of range");
        if (index == source.InputBufferNrSamples()) {
            FUsedUp[static_cast<size_t>(EDFFilesList()->IndexOf(source.EDFFile()))] = 1;
            index = 0;
        }
    }
    FTotalSamplesRequestedLeft -= n;
    FSamplesLeftToRead -= n;
    FTotalSamplesRead += n;
    if (FiltersEnabled() && !Filters().empty()) {
        // The block is split where the state is to be saved. With a count of 300 and blocks of
        // 256, the first block leaves 44; in the second, 44 samples are filtered, the state is
        // saved and the other 212 follow.
        const int64_t wait = FWaitForSaveFilterStateSampleCount;
        if (wait > 0 && wait <= n) {
            RunFilters(FOutBuffer.data(), wait);
            SaveFilterState();
            RunFilters(FOutBuffer.data() + wait, n - wait);
        } else {
            RunFilters(FOutBuffer.data(), n);
        }
        FWaitForSaveFilterStateSampleCount -= std::min(n, FWaitForSaveFilterStateSampleCount);
    }
    if (FSamplesLeftToRead > 0) {
        for (size_t f = 0; f < files; ++f)
            if (FUsedUp[f] && FReadDataBlockRequested[f] >= 0)
                ++FReadDataBlockRequested[f];
    } else if (DataIsContinuous()) {
        ResetRequests();
    } else {
        IHPDateTime start, end;
        if (GetNextReadWindow(start, end))
            InitializeReadWindow(start, end);
        else
            ResetRequests();
    }
    // This comes last because InitializeReadWindow, called above at a gap, sets the number of
    // samples read to 0.
    SetNrDataRead(n);
    return true;
}

} // namespace hypnova
