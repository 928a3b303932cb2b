// The annotation list: its order, its blocks, selection, search and removal, its start and end, and the
// record bytes of its blocks.
#include "edf/TAL.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "common/Format.h"
#include "common/StrUtils.h"
#include "edf/AnnotationListSupport.h"
#include "edf/TALText.h"
#include "edf/TimeGrid.h"

namespace hypnova {

using namespace tal;

namespace {
// Atomic because lists may be constructed on different threads. The constructor increments before
// it reads, so the first list gets serial 1 and 0 is not handed out.
std::atomic<uint64_t> GListSerials{0};
}

TCustomEDFplusAnnotationList::TCustomEDFplusAnnotationList(long double ABlockDuration)
    : FSerial(++GListSerials), FBlockDuration(ABlockDuration), FFormatSettings(EnglishUSFormatSettings()) {}

// Takes the annotation lock and leaves the work to HeldInternText. The methods with Held in their
// name take no lock themselves and expect the caller to have it.
TCustomEDFplusAnnotationList::TOwnersText TCustomEDFplusAnnotationList::InternText(std::string_view AText) {
    const std::lock_guard lock(FAnnotationsListLock);
    return HeldInternText(AText);
}

// Gives equal texts one number and one stored string. The returned pointer refers to the key
// inside FTextNumbers, so an entry has to stay in place for as long as an annotation uses its
// text.
TCustomEDFplusAnnotationList::TOwnersText
TCustomEDFplusAnnotationList::HeldInternText(std::string_view AText) {
    if (const auto found = FTextNumbers.find(AText); found != FTextNumbers.end())
        return {found->second, &found->first};
    // The limit is tested after the lookup: once the map is full, known texts still get their
    // number, while a new text gets the empty result. MakeAnnotation then gives the annotation a
    // string of its own.
    if (FTextNumbers.size() >= kMaxTextNumbers)
        return {};
    // Numbers run 0, 1, 2 in order of first appearance, because the size before insertion is the
    // next free number. Erasing a single entry would break this: with three texts and one erased,
    // the next would be numbered 2 a second time.
    const auto number = static_cast<uint32_t>(FTextNumbers.size());
    const auto added = FTextNumbers.emplace(AText, number).first;
    return {number, &added->first};
}

TCustomEDFplusAnnotationList::~TCustomEDFplusAnnotationList() = default;

// Orders by onset, compared as recorded times, then by place in the file. At equal onsets, file
// orders 3 and 7 stay in that order, and an annotation with -1 follows both because -1 is read as
// INT64_MAX. Two annotations without a file order compare equal, so a stable sort keeps them in
// the order of their arrival.
bool TCustomEDFplusAnnotationList::Less(const TEDFPlusAnnotation& A, const TEDFPlusAnnotation& B) {
    const int onset = CompareRecordedTimes(A.FOnset, B.FOnset);
    if (onset != 0)
        return onset < 0;
    // Without a file order an annotation comes after those that have one.
    const int64_t orderA = A.FFileOrder < 0 ? INT64_MAX : A.FFileOrder;
    const int64_t orderB = B.FFileOrder < 0 ? INT64_MAX : B.FFileOrder;
    return orderA < orderB;
}

// Renews the position stored in the annotations from AFrom to the end, which HeldIndexOf tries
// first. Call it after a change that shifts elements, with the lowest shifted position. The block
// index is dropped even when there is nothing to renumber.
void TCustomEDFplusAnnotationList::Reindex(size_t AFrom) {
    for (size_t i = AFrom; i < FAnnotationsList.size(); ++i)
        FAnnotationsList[i]->FListIndex = i;
    FBlockIndexValid = false;
}

// Builds the index of annotations by block at the first request after a change, then answers from
// it. Within a block they keep the order of the list. The result is a reference into FBlockIndex,
// so it holds only until the list changes and the index is rebuilt.
const std::vector<TEDFPlusAnnotation*>& TCustomEDFplusAnnotationList::AnnotationsOfBlock(int32_t ABlockNr) {
    // Shared empty result, so that a block without annotations can also be answered by reference.
    static const std::vector<TEDFPlusAnnotation*> none;
    const std::lock_guard lock(FAnnotationsListLock);
    if (!FBlockIndexValid) {
        FBlockIndex.clear();
        for (const auto& a : FAnnotationsList) {
            if (a->FDataRecNr < 0)
                continue;
            const auto block = static_cast<size_t>(a->FDataRecNr);
            // Grows to the highest block number met: an annotation of block 5 in an empty index
            // makes six entries, of which 0 to 4 stay empty.
            if (block >= FBlockIndex.size())
                FBlockIndex.resize(block + 1);
            FBlockIndex[block].push_back(a.get());
        }
        FBlockIndexValid = true;
    }
    if (ABlockNr < 0 || static_cast<size_t>(ABlockNr) >= FBlockIndex.size())
        return none;
    return FBlockIndex[static_cast<size_t>(ABlockNr)];
}

// Restores the order after additions. The first FSortedCount annotations are in order and the rest
// are the unsorted tail; FOrderDirty says that even the front part cannot be relied on and forces
// a full sort. Callers may already hold the lock, as Append's do, so the mutex has to be
// recursive.
void TCustomEDFplusAnnotationList::SortPending() {
    const std::lock_guard lock(FAnnotationsListLock);
    auto less = [](const std::unique_ptr<TEDFPlusAnnotation>& A,
                   const std::unique_ptr<TEDFPlusAnnotation>& B) { return Less(*A, *B); };
    auto& list = FAnnotationsList;
    // Stable sorts and merges: they stay within bounds even where the tolerance makes the order inexact.
    if (FOrderDirty) {
        std::stable_sort(list.begin(), list.end(), less);
        Reindex(0);
        FOrderDirty = false;
        FSortedCount = list.size();
        return;
    }
    if (FSortedCount >= list.size())
        return;
    const auto middle = list.begin() + static_cast<std::ptrdiff_t>(FSortedCount);
    // Files and imports mostly come in order: a pass tells, and spares the sort.
    if (!std::is_sorted(middle, list.end(), less))
        std::stable_sort(middle, list.end(), less);
    // Records usually arrive in order, so the new annotations mostly belong at the end: merge only from
    // where the first of them belongs.
    auto from = middle;
    // With onsets 0, 30, 60 sorted and 45, 90 new, 45 belongs before 60, so the merge starts at
    // position 2 and leaves 0 and 30 untouched. The test for a sorted part comes first because
    // middle - 1 does not exist without one.
    if (FSortedCount > 0 && less(*middle, *(middle - 1))) {
        // The upper bound places a new annotation after those it compares equal to, so earlier
        // arrivals stay in front.
        from = std::upper_bound(list.begin(), middle, *middle, less);
        std::inplace_merge(from, middle, list.end(), less);
    }
    // Positions before the merge point did not change, so the renumbering starts there; when the
    // tail already fitted at the end, that is the first new annotation.
    Reindex(static_cast<size_t>(from - list.begin()));
    FSortedCount = list.size();
}

// Forces a complete sort, for when annotations already in the list may have changed their place.
// SortPending alone would return at once if the list has no unsorted tail.
void TCustomEDFplusAnnotationList::Sort() {
    const std::lock_guard lock(FAnnotationsListLock);
    FOrderDirty = true;
    SortPending();
}

// Calls nest. Until the matching EndUpdate, added annotations stay unsorted at the end of the
// list, so searches that rely on the order, such as Find and SelectFirst by onset, should wait
// until then.
void TCustomEDFplusAnnotationList::BeginUpdate() {
    ++FUpdateCount;
}

// Only the outermost call sorts. An EndUpdate without a BeginUpdate does nothing, so the count
// does not fall below zero.
void TCustomEDFplusAnnotationList::EndUpdate() {
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        SortPending();
}

// Takes ownership and puts the annotation at the end; the caller holds the annotation lock.
// Outside an update the list is sorted at once, which may move the new annotation forward.
int32_t TCustomEDFplusAnnotationList::Append(std::unique_ptr<TEDFPlusAnnotation> AAnnotation) {
    const size_t index = FAnnotationsList.size();
    // Positions are handed out as int32_t, so the list is kept within that range.
    HP_ASSERT(index < static_cast<size_t>(INT32_MAX), kAssertIndexOutOfRange);
    AAnnotation->FListIndex = index;
    // The position at the end of the list serves as the order of arrival: the third annotation
    // added to an empty list gets file order 2, wherever the sort then puts it.
    if (AAnnotation->FFileOrder == kFileOrderFromIndex)
        AAnnotation->FFileOrder = static_cast<int32_t>(index);
    FAnnotationsList.push_back(std::move(AAnnotation));
    FBlockIndexValid = false;
    if (FUpdateCount == 0)
        SortPending();
    return static_cast<int32_t>(index);
}

// A block number without a block, negative ones included, is passed over. Do not call this while
// holding just the annotation lock, since it takes the block lock.
void TCustomEDFplusAnnotationList::MarkBlockModified(int32_t ABlockNr) {
    const std::lock_guard lock(FGetBlockAccess);
    if (TEDFPlusAnnotationDataBlock* block = BaseBlock(ABlockNr))
        block->FModified = true;
}

// Builds an annotation without adding it to the list. It calls HeldInternText, so the caller must
// hold the annotation lock.
std::unique_ptr<TEDFPlusAnnotation>
TCustomEDFplusAnnotationList::MakeAnnotation(int32_t ABlockNr, long double AOnset, long double ADuration,
                                             std::string_view AText, int32_t AAnnotationSignalNr,
                                             int32_t AFileOrder) {
    // Refused before its text is numbered, as a refused annotation never was.
    HP_ASSERT(AAnnotationSignalNr >= 0, kInvalidSignalNr);
    const TOwnersText interned = HeldInternText(AText);
    std::unique_ptr<TEDFPlusAnnotation> annotation;
    if (interned.Text != nullptr)
        annotation.reset(new TEDFPlusAnnotation(this, ABlockNr, AOnset, ADuration, interned.Text,
                                                interned.Number, AAnnotationSignalNr));
    else
        annotation = std::make_unique<TEDFPlusAnnotation>(this, ABlockNr, AOnset, ADuration,
                                                          std::string(AText), AAnnotationSignalNr);
    annotation->FFileOrder = AFileOrder;
    return annotation;
}

// Extends the cached latest end but does not create it; without a cache, LastAnnotationEnd works
// it out in full when asked. With a cached end at 100 s, an annotation ending at 130 s moves it to
// 130 s and one ending at 90 s leaves it alone.
void TCustomEDFplusAnnotationList::NoteAddedEnd(const TEDFPlusAnnotation& AAdded) {
    if (FLastAnnotationEnd) {
        const IHPDateTime end = AAdded.EndDateTime();
        if (end && FLastAnnotationEnd->Compare(end, opLess))
            FLastAnnotationEnd = end;
    }
}

// The common path of the Add overloads and AddAsRead. Exceptions do not leave it: they become
// TALError_AddToList and a result of -1.
int32_t TCustomEDFplusAnnotationList::AddInternal(int32_t ABlockNr, long double AOnset, long double ADuration,
                                                  std::string_view AAnnotation, int32_t AAnnotationSignalNr,
                                                  int32_t AFileOrder) {
    SetLastError({});
    try {
        const TEDFPlusAnnotation* added = nullptr;
        int32_t index = -1;
        {
            const std::lock_guard lock(FAnnotationsListLock);
            std::unique_ptr<TEDFPlusAnnotation> annotation =
                MakeAnnotation(ABlockNr, AOnset, ADuration, AAnnotation, AAnnotationSignalNr, AFileOrder);
            // Kept because the unique_ptr is moved into the list on the next line. Sorting moves
            // the pointers and not the annotations, so the address still holds after Append.
            added = annotation.get();
            index = Append(std::move(annotation));
        }
        // Blocks after the annotation lock: the lock order is block, then annotation.
        MarkBlockModified(ABlockNr);
        // The pre-reading thread adds annotations while the main thread may read the cache.
        const std::lock_guard lock(FAnnotationsListLock);
        NoteAddedEnd(*added);
        return index;
    } catch (const std::exception&) {
        SetLastError({TALError_AddToList});
        return -1;
    }
}

// The caller must already hold the annotation lock and must see to the block's modified flag
// itself.
int32_t TCustomEDFplusAnnotationList::AddFromRecord(int32_t ABlockNr, long double AOnset,
                                                    long double ADuration, std::string_view AText,
                                                    int32_t AAnnotationSignalNr, int32_t AFileOrder) {
    // As AddInternal, less its locking and the block's mark: a record's annotations come by the thousand.
    SetLastError({});
    try {
        std::unique_ptr<TEDFPlusAnnotation> annotation =
            MakeAnnotation(ABlockNr, AOnset, ADuration, AText, AAnnotationSignalNr, AFileOrder);
        // Taken before the move; it stays valid because the annotation lives on the heap and only
        // its owner changes.
        const TEDFPlusAnnotation& added = *annotation;
        const int32_t index = Append(std::move(annotation));
        NoteAddedEnd(added);
        return index;
    } catch (const std::exception&) {
        SetLastError({TALError_AddToList});
        return -1;
    }
}

// The file order of -1 puts an added annotation after those read from a file at the same onset.
int32_t TCustomEDFplusAnnotationList::Add(int32_t ABlockNr, long double AOnset, long double ADuration,
                                          const std::string& AAnnotation, int32_t AAnnotationSignalNr) {
    return AddInternal(ABlockNr, AOnset, ADuration, AAnnotation, AAnnotationSignalNr, -1);
}

int32_t TCustomEDFplusAnnotationList::Add(int32_t ABlockNr, long double AOnset,
                                          const std::string& AAnnotation, int32_t AAnnotationSignalNr) {
    return Add(ABlockNr, AOnset, 0, AAnnotation, AAnnotationSignalNr);
}

// Finds the block from the onset. When no block is found nothing is added, and the result is -1
// with TALError_BlockNotFound.
int32_t TCustomEDFplusAnnotationList::Add(long double AOnset, long double ADuration,
                                          const std::string& AAnnotation, int32_t AAnnotationSignalNr) {
    const int32_t block = GetBlockByOnset(AOnset);
    if (block < 0) {
        SetLastError({TALError_BlockNotFound});
        return -1;
    }
    return Add(block, AOnset, ADuration, AAnnotation, AAnnotationSignalNr);
}

int32_t TCustomEDFplusAnnotationList::Add(long double AOnset, const std::string& AAnnotation,
                                          int32_t AAnnotationSignalNr) {
    return Add(AOnset, 0, AAnnotation, AAnnotationSignalNr);
}

// Copies the text, duration and signal of an annotation with its onset moved by AdOnset seconds:
// onset 100 with -30 gives 70. The block is looked up anew from the moved onset and not taken from
// the original.
int32_t TCustomEDFplusAnnotationList::Add(const TEDFPlusAnnotation& AAnnotation, long double AdOnset) {
    return Add(AAnnotation.Onset() + AdOnset, AAnnotation.Duration(), AAnnotation.Annotation(),
               AAnnotation.AnnotationSignalNr());
}

// Adds an annotation as if it came from a file, so ties in onset keep the order of the calls.
// AddInternal still marks the block as modified; MarkAllBlocksRead, called after the last
// annotation, clears that.
int32_t TCustomEDFplusAnnotationList::AddAsRead(int32_t ABlockNr, long double AOnset, long double ADuration,
                                                std::string AAnnotation, int32_t AAnnotationSignalNr) {
    return AddInternal(ABlockNr, AOnset, ADuration, std::move(AAnnotation), AAnnotationSignalNr,
                       kFileOrderFromIndex);
}

// Ends the filling of a list by hand: blocks count as read and neither they nor the annotations as
// modified. Blocks and annotations added later are not covered. The locks are taken in the fixed
// order, block before annotation.
void TCustomEDFplusAnnotationList::MarkAllBlocksRead() {
    const std::lock_guard blocks(FGetBlockAccess);
    const std::lock_guard annotations(FAnnotationsListLock);
    for (const auto& block : FBlocksList)
        if (block) {
            block->FDataReadFromBuffer = true;
            block->FModified = false;
        }
    for (const auto& annotation : FAnnotationsList)
        annotation->FModified = false;
    FBlocksReadWatermark.store(SlotCount(), std::memory_order_release);
}

// --- blocks ----------------------------------------------------------------------------------------------

TEDFPlusAnnotationDataBlock* TCustomEDFplusAnnotationList::BaseBlock(int32_t ABlockNr) const {
    const std::lock_guard lock(FGetBlockAccess);
    return HeldBaseBlock(ABlockNr);
}

// Returns null for a negative number, a number past the end and a slot that has no block. The
// caller holds the block lock.
TEDFPlusAnnotationDataBlock* TCustomEDFplusAnnotationList::HeldBaseBlock(int32_t ABlockNr) const {
    if (ABlockNr < 0 || static_cast<size_t>(ABlockNr) >= FBlocksList.size())
        return nullptr;
    return FBlocksList[static_cast<size_t>(ABlockNr)].get();
}

// Counts slots, including empty ones: after AddBlock(5) on an empty list it is 6. Code that walks
// the blocks must therefore expect null.
int32_t TCustomEDFplusAnnotationList::SlotCount() const {
    // Kept beside the list under its lock, read without it: every walk's step asks.
    return FSlotCount.load(std::memory_order_acquire);
}

// Creates the block, or gives an existing one a new onset without touching its modified flag.
// Block numbers may come in any order and may leave gaps.
bool TCustomEDFplusAnnotationList::AddBlock(int32_t ABlockNr, long double AOnset) {
    HP_ASSERT(ABlockNr >= 0, kInvalidBlockIndex);
    // NaN stands for an onset not yet known, as ReadFromBuffer passes it. It needs its own test
    // because NaN >= 0 is false.
    HP_ASSERT(std::isnan(AOnset) || AOnset >= 0, "Invalid BlockOnset");
    const std::lock_guard lock(FGetBlockAccess);
    const auto slot = static_cast<size_t>(ABlockNr);
    // Reserves in steps of 1024 slots so that adding blocks one by one seldom moves the list: slot
    // 0 reserves 1025 and slot 1500 reserves 2049.
    if (slot >= FBlocksList.capacity())
        FBlocksList.reserve((slot / 1024 + 1) * 1024 + 1);
    // Slots skipped by the resize stay null. The count is stored after the list has grown, so a
    // reader without the lock does not see a slot before it exists.
    if (slot >= FBlocksList.size()) {
        FBlocksList.resize(slot + 1);
        FSlotCount.store(static_cast<int32_t>(FBlocksList.size()), std::memory_order_release);
    }
    auto& block = FBlocksList[slot];
    if (block) {
        block->SetDataRecOnset(AOnset);
    } else {
        block = std::make_unique<TEDFPlusAnnotationDataBlock>(this, ABlockNr, AOnset);
        block->FModified = true;
    }
    return true;
}

// Adds evenly spaced blocks: from onset 300 with a duration of 30, three blocks start at 300, 330
// and 360. Multiplying, rather than adding up, keeps rounding errors from accumulating over a long
// file. Unlike AddBlock it refuses NaN, since later onsets are derived from the first.
bool TCustomEDFplusAnnotationList::AddBlocks(int32_t ABlockNr, long double AOnset, int32_t ANrBlocks) {
    HP_ASSERT(AOnset >= 0, "Invalid BlockOnset");
    HP_ASSERT(FBlockDuration > 0, "Block duration invalid");
    for (int32_t i = 0; i < ANrBlocks; ++i)
        if (!AddBlock(ABlockNr + i, AOnset + i * FBlockDuration))
            return false;
    return true;
}

// Only reserves memory; the block count stays the same. A smaller or negative capacity is ignored.
void TCustomEDFplusAnnotationList::SetBlocksListCapacity(int32_t ACapacity) {
    const std::lock_guard lock(FGetBlockAccess);
    if (ACapacity >= 0 && static_cast<size_t>(ACapacity) >= FBlocksList.capacity())
        FBlocksList.reserve(static_cast<size_t>(ACapacity) + 1);
}

// Asks BaseBlock and not GetBlock, so the question leaves the last error as it was.
bool TCustomEDFplusAnnotationList::BlockInMemory(int32_t ABlockNr) const {
    HP_ASSERT(ABlockNr >= 0, kInvalidBlockIndex);
    return BaseBlock(ABlockNr) != nullptr;
}

// Clears the last error before the lookup, so fetch an earlier error first. The block stays owned
// by the list, and the pointer ends with Clear.
TEDFPlusAnnotationDataBlock* TCustomEDFplusAnnotationList::GetBlock(int32_t ABlockNr) {
    const std::lock_guard lock(FGetBlockAccess);
    HP_ASSERT(ABlockNr >= 0, kInvalidBlockIndex);
    SetLastError({});
    return HeldBaseBlock(ABlockNr);
}

int32_t TCustomEDFplusAnnotationList::GetBlockCount() {
    return SlotCount();
}

// Checks that each block starts one block duration after the one before it. An empty slot between
// or beside blocks makes the answer false, while a list of fewer than two slots counts as
// continuous.
bool TCustomEDFplusAnnotationList::BlocksContinuous() {
    const int32_t count = GetBlockCount();
    for (int32_t i = 0; i + 1 < count; ++i) {
        const TEDFPlusAnnotationDataBlock* block = GetBlock(i);
        const TEDFPlusAnnotationDataBlock* next = GetBlock(i + 1);
        if (!block || !next || !RecordFollows(next->DataRecOnset(), block->DataRecOnset(), FBlockDuration))
            return false;
    }
    return true;
}

// Looser than BlocksContinuous: empty slots are skipped and gaps in time are allowed, but the
// onsets must rise. Blocks at 0 and 60 with an empty slot between them are in order, though not
// continuous.
bool TCustomEDFplusAnnotationList::BlocksInOrder() {
    const std::lock_guard lock(FGetBlockAccess);
    const TEDFPlusAnnotationDataBlock* previous = nullptr;
    for (const auto& block : FBlocksList) {
        if (!block)
            continue;
        if (previous && !HeldTimeBefore(previous->DataRecOnset(), block->DataRecOnset()))
            return false;
        previous = block.get();
    }
    return true;
}

// The cursor and bookmarks hold raw pointers into the list and so must go with it. FTextNumbers is
// left alone, so a text keeps its number when annotations are added again.
void TCustomEDFplusAnnotationList::ClearAnnotations() {
    const std::lock_guard lock(FAnnotationsListLock);
    FAnnotationsList.clear();
    FBlockIndex.clear();
    FBlockIndexValid = false;
    FSortedCount = 0;
    FOrderDirty = false;
    FCurrent = nullptr;
    FBookMarks.clear();
    FLastAnnotationEnd.reset();
}

// Holds the block lock throughout, with ClearAnnotations taking the annotation lock inside it,
// which keeps the lock order. The file start is not reset.
void TCustomEDFplusAnnotationList::Clear() {
    const std::lock_guard blockLock(FGetBlockAccess);
    ClearAnnotations();
    FBlocksList.clear();
    FSlotCount.store(0, std::memory_order_release);
    FAllBlocksAvailable = false;
    FBlocksReadWatermark = 0;
}

// No earlier state is kept here to return to, so cancelling drops the blocks and annotations
// altogether.
void TCustomEDFplusAnnotationList::CancelChanges() {
    Clear();
}

int32_t TCustomEDFplusAnnotationList::GetBlockByOnset(long double AOnset) {
    const std::lock_guard lock(FGetBlockAccess);
    for (size_t i = 0; i < FBlocksList.size(); ++i)
        if (FBlocksList[i] && HeldTimeAtOrBefore(FBlocksList[i]->DataRecOnset(), AOnset))
            return static_cast<int32_t>(i);
    return -1;
}

// Turns the date into seconds from the file start; without a date or a file start there is no
// block to name and the result is -1.
int32_t TCustomEDFplusAnnotationList::GetBlockByOnset(const IHPDateTime& AOnset) {
    if (!AOnset || !FFileStartDateTime)
        return -1;
    return GetBlockByOnset(AOnset->SecDifference(FFileStartDateTime));
}

// --- selection -------------------------------------------------------------------------------------------

int32_t TCustomEDFplusAnnotationList::AddBookMark() {
    // Bookmarks form a stack and may hold null when there is no current annotation.
    FBookMarks.push_back(FCurrent);
    return static_cast<int32_t>(FBookMarks.size()) - 1;
}

// Restores the cursor from the newest bookmark. If that annotation has been taken out of the list
// meanwhile, its bookmark was set to null and the cursor becomes null too.
void TCustomEDFplusAnnotationList::ReleaseBookMark() {
    if (FBookMarks.empty())
        return;
    FCurrent = FBookMarks.back();
    FBookMarks.pop_back();
}

// On an empty list AAnnotation keeps its old value, so callers must go by the result and not by
// the pointer.
bool TCustomEDFplusAnnotationList::SelectFirst(TEDFPlusAnnotation*& AAnnotation) {
    const std::lock_guard lock(FAnnotationsListLock);
    SetLastError({});
    if (FAnnotationsList.empty())
        return false;
    AAnnotation = FAnnotationsList.front().get();
    return true;
}

// Finds the first annotation that does not start before AOnset: with onsets 0, 30 and 60, asking
// for 31 gives the one at 60 and asking for 61 gives false. The binary search needs a sorted list.
bool TCustomEDFplusAnnotationList::SelectFirst(long double AOnset, TEDFPlusAnnotation*& AAnnotation) {
    const std::lock_guard lock(FAnnotationsListLock);
    SetLastError({});
    const auto it =
        std::partition_point(FAnnotationsList.begin(), FAnnotationsList.end(),
                             [AOnset](const auto& a) { return HeldTimeBefore(a->FOnset, AOnset); });
    if (it == FAnnotationsList.end())
        return false;
    AAnnotation = it->get();
    return true;
}

bool TCustomEDFplusAnnotationList::SelectLast(TEDFPlusAnnotation*& AAnnotation) {
    const std::lock_guard lock(FAnnotationsListLock);
    SetLastError({});
    if (FAnnotationsList.empty())
        return false;
    AAnnotation = FAnnotationsList.back().get();
    return true;
}

bool TCustomEDFplusAnnotationList::SelectNext(TEDFPlusAnnotation*& AAnnotation) {
    const std::lock_guard lock(FAnnotationsListLock);
    SetLastError({});
    if (!AAnnotation) {
        SetLastError({TALError_EndOfList});
        return false;
    }
    const int32_t index = IndexOf(AAnnotation);
    // An annotation that is not in the list restarts the walk at the front. It must still exist,
    // though, because looking it up reads its stored position.
    if (index < 0) {
        if (FAnnotationsList.empty())
            return false;
        AAnnotation = FAnnotationsList.front().get();
        return true;
    }
    // At the last annotation the result is false without an error, and AAnnotation stays where it
    // is. TALError_EndOfList is set just for a null start.
    if (static_cast<size_t>(index) + 1 >= FAnnotationsList.size())
        return false;
    AAnnotation = FAnnotationsList[static_cast<size_t>(index) + 1].get();
    return true;
}

bool TCustomEDFplusAnnotationList::SelectPrev(TEDFPlusAnnotation*& AAnnotation) {
    const std::lock_guard lock(FAnnotationsListLock);
    SetLastError({});
    if (!AAnnotation)
        return false;
    const int32_t index = IndexOf(AAnnotation);
    // Covers both the first annotation (0) and one that is not in the list (-1). Unlike
    // SelectNext, this does not start over.
    if (index <= 0) {
        SetLastError({TALError_StartOfList});
        return false;
    }
    AAnnotation = FAnnotationsList[static_cast<size_t>(index) - 1].get();
    return true;
}

// --- removal, search -------------------------------------------------------------------------------------

TEDFPlusAnnotation*
TCustomEDFplusAnnotationList::NextByPosition(const TEDFPlusAnnotation* AAnnotation) const {
    // The caller holds the lock, so the walk does not take it again at every step.
    const int32_t index = HeldIndexOf(AAnnotation);
    // Null or an annotation not in the list gives -1, and the walk then begins at position 0; from
    // position 4 it goes on to 5. Past the end the result is null.
    const size_t next = index < 0 ? 0 : static_cast<size_t>(index) + 1;
    return next < FAnnotationsList.size() ? FAnnotationsList[next].get() : nullptr;
}

int32_t TCustomEDFplusAnnotationList::IndexOf(const TEDFPlusAnnotation* AAnnotation) const {
    const std::lock_guard lock(FAnnotationsListLock);
    return HeldIndexOf(AAnnotation);
}

// Tries the position stored in the annotation first, which makes a walk cheap. A stored position
// that no longer fits fails the pointer comparison and falls back to a search of the whole list,
// so it can cost time but not give a wrong answer.
int32_t TCustomEDFplusAnnotationList::HeldIndexOf(const TEDFPlusAnnotation* AAnnotation) const {
    if (!AAnnotation)
        return -1;
    const size_t hint = AAnnotation->FListIndex;
    if (AAnnotation->FOwner == this && hint < FAnnotationsList.size() &&
        FAnnotationsList[hint].get() == AAnnotation)
        return static_cast<int32_t>(hint);
    for (size_t i = 0; i < FAnnotationsList.size(); ++i)
        if (FAnnotationsList[i].get() == AAnnotation)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t TCustomEDFplusAnnotationList::Count() const {
    const std::lock_guard lock(FAnnotationsListLock);
    return static_cast<int32_t>(FAnnotationsList.size());
}

TEDFPlusAnnotation* TCustomEDFplusAnnotationList::Item(int32_t AIndex) const {
    const std::lock_guard lock(FAnnotationsListLock);
    HP_ASSERT(AIndex >= 0 && static_cast<size_t>(AIndex) < FAnnotationsList.size(), kAssertIndexOutOfRange);
    return FAnnotationsList[static_cast<size_t>(AIndex)].get();
}

// Removes one annotation and hands it to the caller, who holds the annotation lock and has checked
// the index. Later elements move down by one, hence the renumbering from AIndex.
std::unique_ptr<TEDFPlusAnnotation> TCustomEDFplusAnnotationList::TakeOut(size_t AIndex) {
    std::unique_ptr<TEDFPlusAnnotation> annotation = std::move(FAnnotationsList[AIndex]);
    FAnnotationsList.erase(FAnnotationsList.begin() + static_cast<std::ptrdiff_t>(AIndex));
    Reindex(AIndex);
    // Only a removal from the sorted part shortens it: with five annotations of which three are
    // sorted, removing position 1 leaves two sorted, while removing position 4 leaves three.
    if (AIndex < FSortedCount)
        --FSortedCount;
    // No list is this long, so the stored position cannot match again by chance.
    annotation->FListIndex = SIZE_MAX;
    // An interned text points into this list's FTextNumbers, and the annotation may now outlive
    // the list.
    annotation->OwnText();
    // Cursors must not point at an annotation that is no longer in the list.
    if (FCurrent == annotation.get())
        FCurrent = nullptr;
    std::replace(FBookMarks.begin(), FBookMarks.end(), annotation.get(),
                 static_cast<TEDFPlusAnnotation*>(nullptr));
    return annotation;
}

// Takes the annotation out under its lock, then releases that lock before marking the block,
// because the block lock must come first. The annotation itself lives until the method returns, so
// its block number and end can still be read.
void TCustomEDFplusAnnotationList::Delete(int32_t AIndex) {
    std::unique_ptr<TEDFPlusAnnotation> annotation;
    {
        const std::lock_guard lock(FAnnotationsListLock);
        HP_ASSERT(AIndex >= 0 && static_cast<size_t>(AIndex) < FAnnotationsList.size(),
                  kAssertIndexOutOfRange);
        annotation = TakeOut(static_cast<size_t>(AIndex));
    }
    MarkBlockModified(annotation->FDataRecNr);
    const std::lock_guard lock(FAnnotationsListLock);
    // The cached latest end is dropped only if this annotation reached it. With a cached end at
    // 100 s, deleting one that ends at 40 s changes nothing; deleting one that ends at 100 s makes
    // LastAnnotationEnd search again.
    if (FLastAnnotationEnd) {
        const IHPDateTime end = annotation->EndDateTime();
        if (end && FLastAnnotationEnd->Compare(end, opEqual))
            FLastAnnotationEnd.reset();
    }
}

// Hands ownership to the caller instead of destroying the annotation; null when it is not in this
// list.
std::unique_ptr<TEDFPlusAnnotation> TCustomEDFplusAnnotationList::Extract(TEDFPlusAnnotation* AAnnotation) {
    const std::lock_guard lock(FAnnotationsListLock);
    const int32_t index = IndexOf(AAnnotation);
    if (index < 0)
        return nullptr;
    return TakeOut(static_cast<size_t>(index));
}

// Destroys the annotation, so the caller's pointer is invalid after a result of 0 or more. The
// result is the position it had, or -1 if it was not found.
int32_t TCustomEDFplusAnnotationList::Remove(TEDFPlusAnnotation* AAnnotation) {
    const int32_t index = IndexOf(AAnnotation);
    if (index >= 0)
        Delete(index);
    return index;
}

// Returns the first match. The list must be sorted, because the search ends at the first onset
// later than the one sought.
int32_t TCustomEDFplusAnnotationList::Find(long double AOnset, long double ADuration,
                                           const std::string& AAnnotation, int32_t AAnnotationSignalNr) {
    const std::lock_guard lock(FAnnotationsListLock);
    for (size_t i = 0; i < FAnnotationsList.size(); ++i) {
        const TEDFPlusAnnotation& a = *FAnnotationsList[i];
        const int onset = CompareRecordedTimes(a.FOnset, AOnset);
        if (onset > 0)
            break;
        if (onset == 0 && SameRecordedTime(a.FDuration, ADuration) &&
            a.FAnnotationSignalNr == AAnnotationSignalNr && SameText(*a.FText, AAnnotation))
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t TCustomEDFplusAnnotationList::Find(const TEDFPlusAnnotation& AAnnotation) {
    return Find(AAnnotation.FOnset, AAnnotation.FDuration, *AAnnotation.FText,
                AAnnotation.FAnnotationSignalNr);
}

// Of annotations with the same onset, duration, text and, unless ignored, signal, the first in the
// list stays. The text must match exactly here, whereas Find goes through SameText.
void TCustomEDFplusAnnotationList::RemoveDuplicates(bool AIgnoreSignalNr) {
    const TUpdateGuard update(*this);
    // Duplicates are marked first and taken out in one pass: erasing them one by one cost a move of the
    // rest of the list each, which a night with many repeated annotations could not afford.
    std::vector<std::unique_ptr<TEDFPlusAnnotation>> removed;
    {
        const std::lock_guard lock(FAnnotationsListLock);
        const size_t count = FAnnotationsList.size();
        std::vector<bool> duplicate(count, false);
        for (size_t i = 0; i < count; ++i) {
            if (duplicate[i])
                continue;
            const TEDFPlusAnnotation& first = *FAnnotationsList[i];
            // In a sorted list duplicates lie within the run of equal onsets, so the search stops
            // where the run ends. With "x", "y", "x" at onset 10 and equal durations, the third is
            // marked although "y" stands between them.
            for (size_t k = i + 1; k < count && SameRecordedTime(FAnnotationsList[k]->FOnset, first.FOnset);
                 ++k) {
                const TEDFPlusAnnotation& other = *FAnnotationsList[k];
                if (!duplicate[k] && SameRecordedTime(other.FDuration, first.FDuration) &&
                    *other.FText == *first.FText &&
                    (AIgnoreSignalNr || other.FAnnotationSignalNr == first.FAnnotationSignalNr))
                    duplicate[k] = true;
            }
        }
        // Closes the gaps while counting how much of the sorted part survives: with five
        // annotations, three of them sorted, and duplicates at 1 and 4, three are kept and two of
        // those are sorted.
        size_t kept = 0, sortedKept = 0;
        for (size_t i = 0; i < count; ++i) {
            if (!duplicate[i]) {
                if (i < FSortedCount)
                    ++sortedKept;
                // Before the first duplicate, kept equals i and the pointer is moved onto itself,
                // which leaves a unique_ptr holding its object.
                FAnnotationsList[kept++] = std::move(FAnnotationsList[i]);
                continue;
            }
            TEDFPlusAnnotation* annotation = FAnnotationsList[i].get();
            annotation->FListIndex = SIZE_MAX;
            if (FCurrent == annotation)
                FCurrent = nullptr;
            std::replace(FBookMarks.begin(), FBookMarks.end(), annotation,
                         static_cast<TEDFPlusAnnotation*>(nullptr));
            // Kept alive past the lock because the blocks are marked from these annotations
            // further down.
            removed.push_back(std::move(FAnnotationsList[i]));
        }
        if (removed.empty())
            return;
        FAnnotationsList.resize(kept);
        FSortedCount = sortedKept;
        Reindex(0);
        FLastAnnotationEnd.reset();
    }
    // Blocks after the annotation lock: the lock order is block, then annotation.
    for (const auto& annotation : removed)
        MarkBlockModified(annotation->FDataRecNr);
}

// Gives the annotations their block anew from their onset. It stops at the first onset without a
// block; annotations handled before that keep their new block. The walk uses the shared cursor,
// which the guard puts back.
bool TCustomEDFplusAnnotationList::RedistributeAnnotations() {
    const TBookMarkGuard bookmark(*this);
    TTalErrorSet errors;
    for (bool more = SelectFirst(); more; more = SelectNext()) {
        const int32_t block = GetBlockByOnset(FCurrent->FOnset);
        if (block < 0) {
            errors.Include(TALError_BlockNotFound);
            break;
        }
        FCurrent->SetDataRecNr(block);
    }
    SetLastError(errors);
    return errors.Empty();
}

// --- start and end ---------------------------------------------------------------------------------------

IHPDateTime TCustomEDFplusAnnotationList::FirstAnnotationStart() {
    HP_ASSERT(FFileStartDateTime != nullptr, kInvalidFileStart);
    TEDFPlusAnnotation* first = nullptr;
    // Without annotations the file start is the answer, so TFirstStart gives 0.
    if (!SelectFirst(first) || !first)
        return CopyHPDateTime(FFileStartDateTime);
    return first->StartDateTime();
}

// Answers from the cache where it can, otherwise goes through the annotations and fills it.
// Callers get a copy, so changing the result does not alter the cache.
IHPDateTime TCustomEDFplusAnnotationList::LastAnnotationEnd() {
    HP_ASSERT(FFileStartDateTime != nullptr, kInvalidFileStart);
    {
        const std::lock_guard lock(FAnnotationsListLock);
        if (FLastAnnotationEnd)
            return CopyHPDateTime(FLastAnnotationEnd);
    }
    bool any = false;
    long double latest = 0;
    auto note = [&](const TEDFPlusAnnotation& AAnnotation) {
        // The list is ordered by start, so the last annotation need not end last: one from 0
        // lasting 100 s outlasts one from 50 lasting 10 s.
        const long double end = AAnnotation.TemporalEnd();
        // The flag lets the first end count whatever its value; compared with the initial 0, an
        // end at -5 would be lost.
        if (!any || HeldTimeBefore(latest, end))
            latest = end;
        any = true;
    };
    if (MoreRecordsToRead()) {
        // The walk reads them as it goes.
        const TBookMarkGuard bookmark(*this);
        for (bool more = SelectFirst(); more; more = SelectNext())
            note(*FCurrent);
    } else {
        const std::lock_guard lock(FAnnotationsListLock);
        SetLastError({}); // as the walk's steps leave it
        for (const auto& annotation : FAnnotationsList)
            note(*annotation);
    }
    const std::lock_guard lock(FAnnotationsListLock);
    // Without annotations the file start is cached as the end, so TLastEnd gives 0.
    FLastAnnotationEnd =
        any ? CopyHPDateTime(FFileStartDateTime, latest) : CopyHPDateTime(FFileStartDateTime);
    return CopyHPDateTime(FLastAnnotationEnd);
}

long double TCustomEDFplusAnnotationList::TFirstStart() {
    return FirstAnnotationStart()->SecDifference(FFileStartDateTime);
}

long double TCustomEDFplusAnnotationList::TLastEnd() {
    return LastAnnotationEnd()->SecDifference(FFileStartDateTime);
}

std::vector<int32_t> TCustomEDFplusAnnotationList::RecordsWithExtraTimeKeepingTexts() const {
    const std::lock_guard lock(FGetBlockAccess);
    std::vector<int32_t> records;
    for (const auto& block : FBlocksList)
        if (block && block->ExtraTimeKeepingTexts())
            records.push_back(block->DataRecNr());
    return records;
}

void TCustomEDFplusAnnotationList::SetFileStartDateTime(const IHPDateTime& AValue) {
    HP_ASSERT(AValue != nullptr, kAssertInvalidParameters);
    // Setting the same start again is accepted even when blocks are loaded, since nothing would
    // move.
    if (FFileStartDateTime && FFileStartDateTime->Compare(AValue, opEqual))
        return;
    if (FFileStartDateTime) {
        const std::lock_guard lock(FGetBlockAccess);
        // Moving a start under loaded blocks would shift every onset; the files never need it. A list
        // without a start yet simply takes the first one.
        if (std::any_of(FBlocksList.begin(), FBlocksList.end(),
                        [](const auto& block) { return block != nullptr; }))
            throw EEDFplusTAL("The file start of an annotation list that holds data records cannot change");
    }
    FFileStartDateTime = CopyHPDateTime(AValue);
    const std::lock_guard lock(FAnnotationsListLock);
    // The cached end is an absolute time derived from the old start.
    FLastAnnotationEnd.reset();
}

// Looks at the annotations first and releases their lock before taking the block lock. Holding
// both in this sequence would reverse the lock order and could deadlock with a thread in Clear.
bool TCustomEDFplusAnnotationList::Modified() const {
    {
        const std::lock_guard lock(FAnnotationsListLock);
        if (std::any_of(FAnnotationsList.begin(), FAnnotationsList.end(),
                        [](const auto& a) { return a->FModified; }))
            return true;
    }
    const std::lock_guard lock(FGetBlockAccess);
    return std::any_of(FBlocksList.begin(), FBlocksList.end(),
                       [](const auto& block) { return block && block->FModified; });
}

// --- record bytes ----------------------------------------------------------------------------------------

int32_t TCustomEDFplusAnnotationList::MinimalBufferSize(int32_t AAnnotationSignalNr) {
    const std::lock_guard lock(FGetBlockAccess);
    int32_t largest = 0;
    for (const auto& block : FBlocksList) {
        if (!block)
            continue;
        const int32_t size = block->MinimalBufferSize(AAnnotationSignalNr);
        if (!block->LastError().Empty()) {
            SetLastError(block->LastError());
            return -1;
        }
        largest = std::max(largest, size);
    }
    return largest;
}

bool TCustomEDFplusAnnotationList::ReadFromBuffer(int32_t ABlockNr, const uint8_t* ABuffer,
                                                  size_t ABufferSize, int32_t AAnnotationSignalNr) {
    HP_ASSERT(ABlockNr >= 0, kInvalidBlockIndex);
    const std::lock_guard lock(FGetBlockAccess);
    TEDFPlusAnnotationDataBlock* block = HeldBaseBlock(ABlockNr);
    // A record may arrive before its block was added. The block is then created with an unknown
    // onset.
    if (!block) {
        AddBlock(ABlockNr, std::nanl(""));
        block = HeldBaseBlock(ABlockNr);
    }
    if (!block)
        return false;
    // The block sorts the list once after its record.
    block->ReadFromBuffer(ABuffer, ABufferSize, AAnnotationSignalNr);
    // True means that the block took the record, not that its contents were free of errors;
    // callers have to look at the last error as well.
    SetLastError(block->LastError());
    return true;
}

// Fails without an error when the block does not exist, because GetBlock has just cleared the last
// error; otherwise the block's own error is passed on.
bool TCustomEDFplusAnnotationList::WriteToBuffer(int32_t ABlockNr, uint8_t* ABuffer, size_t ABufferSize,
                                                 int32_t AAnnotationSignalNr) {
    TEDFPlusAnnotationDataBlock* block = GetBlock(ABlockNr);
    if (!block)
        return false;
    const bool written = block->WriteToBuffer(ABuffer, ABufferSize, AAnnotationSignalNr);
    SetLastError(block->LastError());
    return written;
}

} // namespace hypnova
