// The annotation list of an open file: blocks loaded from the file on demand (or by its pre-reading
// thread), so walking the list reads the records it needs first.
#include "edf/TAL.h"

#include <algorithm>
#include <cstring>

#include "edf/AnnotationListSupport.h"
#include "edf/TALText.h"
#include "edf/TimeGrid.h"

namespace hypnova {

using namespace tal;

bool TEDFplusAnnotationList::AllRecordsRead() {
    std::atomic<int32_t>& watermark = BlocksReadWatermark();
    const int32_t count = GetBlockCount();
    if (watermark.load(std::memory_order_acquire) >= count)
        return true;
    // Records read otherwise than by a walk (the file's pre-reading reads them all on opening) count too,
    // so that the first walk and the last end need not step the way that reads records.
    const std::lock_guard lock(BlockLock());
    return AdvanceReadWatermark(count) >= count;
}

int32_t TEDFplusAnnotationList::AdvanceReadWatermark(int32_t ACount) {
    std::atomic<int32_t>& watermark = BlocksReadWatermark();
    int32_t read = watermark.load(std::memory_order_relaxed);
    for (const TEDFPlusAnnotationDataBlock* next = read < ACount ? HeldBaseBlock(read) : nullptr;
         next != nullptr && next->DataReadFromBuffer();
         next = ++read < ACount ? HeldBaseBlock(read) : nullptr) {
    }
    watermark.store(read, std::memory_order_release);
    return read;
}

bool TEDFplusAnnotationList::MoreRecordsToRead() {
    return !AllRecordsRead();
}

int32_t TEDFplusAnnotationList::GetBlockCount() {
    int32_t count = SlotCount();
    if (FOnTALGetData) {
        bool readOk = false;
        // Index -1 asks the callback for the number of blocks instead of loading one. The larger
        // of the two counts wins, so slots beyond the callback's number still count.
        count = std::max(count, FOnTALGetData(*this, -1, readOk));
    }
    return count;
}

bool TEDFplusAnnotationList::RequestBlock(int32_t ABlockNr) {
    HP_ASSERT(ABlockNr >= 0 && ABlockNr < GetBlockCount(), kInvalidBlockIndex);
    SetLastError({});
    // A block in memory satisfies the request only while FGetBlockBusy is clear. Callers that set
    // it through TBusyGuard force a read even when the block exists, which CancelChanges depends
    // on for rereading.
    if (!FGetBlockBusy && BlockInMemory(ABlockNr))
        return true;
    if (!FOnTALGetData)
        return false;
    bool readOk = false;
    FOnTALGetData(*this, ABlockNr, readOk);
    return readOk;
}

TEDFPlusAnnotationDataBlock* TEDFplusAnnotationList::GetBlock(int32_t ABlockNr) {
    const std::lock_guard lock(BlockLock());
    TEDFPlusAnnotationDataBlock* block = TCustomEDFplusAnnotationList::GetBlock(ABlockNr);
    if (block || ABlockNr >= GetBlockCount())
        return block;
    {
        const TBusyGuard busy(FGetBlockBusy);
        RequestBlock(ABlockNr);
    }
    // The outcome of the request is judged by looking the block up again, so a failed read shows
    // up as whatever the base lookup then returns.
    return TCustomEDFplusAnnotationList::GetBlock(ABlockNr);
}

void TEDFplusAnnotationList::EnsureBlockRead(int32_t ABlockNr) {
    // Walking a list whose records are all read (the usual case once a file is open) takes no lock.
    std::atomic<int32_t>& watermark = BlocksReadWatermark();
    if (ABlockNr < watermark.load(std::memory_order_acquire))
        return;
    const std::lock_guard lock(BlockLock());
    const int32_t count = GetBlockCount();
    if (ABlockNr < 0 || ABlockNr >= count)
        return;
    const TEDFPlusAnnotationDataBlock* block = BaseBlock(ABlockNr);
    if (!block || !block->DataReadFromBuffer()) {
        const TBusyGuard busy(FGetBlockBusy);
        RequestBlock(ABlockNr);
    }
    AdvanceReadWatermark(count);
}

bool TEDFplusAnnotationList::BlocksContinuous() {
    return TCustomEDFplusAnnotationList::BlocksContinuous();
}

bool TEDFplusAnnotationList::BlocksInOrder() {
    const int32_t count = GetBlockCount();
    const TEDFPlusAnnotationDataBlock* previous = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const TEDFPlusAnnotationDataBlock* block = GetBlock(i);
        // A block that could not be loaded is skipped, so its neighbours are compared with each
        // other.
        if (!block)
            continue;
        if (previous) {
            // At or after the previous record's end, within five times the tolerance.
            if (!RecordedTimeAtOrBefore(previous->DataRecOnset() + BlockDuration(), block->DataRecOnset(), 5))
                return false;
        }
        previous = block;
    }
    return true;
}

void TEDFplusAnnotationList::CancelChanges() {
    const std::lock_guard lock(BlockLock());
    // Reset before the blocks are reread, so that EnsureBlockRead leaves its lock-free path and
    // checks them again. Slots without a block stay empty below and are loaded on demand.
    BlocksReadWatermark() = 0;
    ClearAnnotations();
    const int32_t slots = SlotCount();
    for (int32_t i = 0; i < slots; ++i) {
        if (!BaseBlock(i))
            continue;
        const TBusyGuard busy(FGetBlockBusy);
        RequestBlock(i);
    }
}

// Loads blocks in order until one settles the question. With 30-second blocks at 0 and 60, onset
// 45 falls in the gap and gives block 0, an onset before 0 also gives block 0, and 200 gives the
// last block. The result is -1 when there are no blocks, or when the onset lies past the loaded
// ones and the last is unavailable. GetBlock takes the same lock again, so the lock has to be
// recursive.
int32_t TEDFplusAnnotationList::GetBlockByOnset(long double AOnset) {
    const std::lock_guard lock(BlockLock());
    const int32_t count = GetBlockCount();
    int32_t previous = -1;
    for (int32_t i = 0; i < count; ++i) {
        const TEDFPlusAnnotationDataBlock* block = GetBlock(i);
        if (!block)
            continue;
        if (block->Contains(AOnset))
            return i;
        if (HeldTimeBefore(AOnset, block->DataRecOnset()))
            return previous >= 0 ? previous : i;
        previous = i;
        if (i == count - 1 && HeldTimeAtOrBefore(block->DataRecOnset(), AOnset))
            return i;
    }
    return -1;
}

bool TEDFplusAnnotationList::AllBlocksAvailable() {
    bool& cached = AllBlocksAvailableCache();
    if (cached)
        return true;
    const int32_t count = GetBlockCount();
    for (int32_t i = 0; i < count; ++i)
        if (!BlockInMemory(i))
            return false;
    // Only a positive answer is kept; a negative one is worked out again on the next call.
    cached = true;
    return true;
}

bool TEDFplusAnnotationList::SelectFirst(TEDFPlusAnnotation*& AAnnotation) {
    if (GetBlockCount() > 0 && !BlockInMemory(0))
        GetBlock(0);
    return TCustomEDFplusAnnotationList::SelectFirst(AAnnotation);
}

bool TEDFplusAnnotationList::SelectFirst(long double AOnset, TEDFPlusAnnotation*& AAnnotation) {
    // Called for its loading alone; the index is not needed.
    GetBlockByOnset(AOnset);
    return TCustomEDFplusAnnotationList::SelectFirst(AOnset, AAnnotation);
}

bool TEDFplusAnnotationList::SelectLast(TEDFPlusAnnotation*& AAnnotation) {
    const int32_t last = GetBlockCount() - 1;
    if (last >= 0 && !BlockInMemory(last))
        GetBlock(last);
    return TCustomEDFplusAnnotationList::SelectLast(AAnnotation);
}

bool TEDFplusAnnotationList::SelectNext(TEDFPlusAnnotation*& AAnnotation) {
    if (!AAnnotation)
        return TCustomEDFplusAnnotationList::SelectNext(AAnnotation);
    // Blocks are loaded before the annotation lock is taken (the lock order is block, then annotation).
    // Every record between this annotation's and the next one's is read first, since its annotations
    // may come before the next one.
    int32_t loaded = AAnnotation->DataRecNr();
    EnsureBlockRead(loaded + 1);
    ++loaded;
    while (true) {
        // Works on a copy, so AAnnotation keeps its value when there is no next annotation.
        TEDFPlusAnnotation* next = AAnnotation;
        if (!TCustomEDFplusAnnotationList::SelectNext(next))
            return false;
        const int32_t upTo = std::min(next->DataRecNr(), GetBlockCount() - 1);
        if (upTo <= loaded) {
            AAnnotation = next;
            return true;
        }
        // After loading, the selection is repeated from the same starting annotation. From record
        // 2, with a candidate in record 6, records 4 to 6 are read; if record 4 brings an earlier
        // annotation, the second pass returns that one.
        while (loaded < upTo)
            EnsureBlockRead(++loaded);
    }
}

bool TEDFplusAnnotationList::SelectPrev(TEDFPlusAnnotation*& AAnnotation) {
    if (AAnnotation && AAnnotation->DataRecNr() > 0)
        GetBlock(AAnnotation->DataRecNr() - 1);
    return TCustomEDFplusAnnotationList::SelectPrev(AAnnotation);
}

} // namespace hypnova
