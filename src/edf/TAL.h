// EDF+ time-stamped annotation lists (TALs): the annotations of one file, one block per data record, the
// bytes of the "EDF Annotations" signals read and written, and the filtered iterator every analysis walks.
// One header; the code lives by concept: the annotation (Annotation.cpp), a record's block and its TAL bytes
// (AnnotationBlock.cpp, TALText.cpp), the list (AnnotationList.cpp), the list of an open file
// (FileAnnotationList.cpp) and the iterator (AnnotationListIterator.cpp).
//
// Threads: the file's pre-reading thread loads blocks while the main thread iterates. The block lock
// serialises block access and loading; the annotation lock guards the annotation list. Both are
// re-entrant and are taken in that order (loading a block adds annotations).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/Exceptions.h"
#include "common/Locale.h"
#include "common/RegExpr.h"
#include "common/StrUtils.h"
#include "edf/HPDateTime.h"
#include "edf/TemporalEvents.h"
#include "edf/TimeGrid.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(EEDFplusTAL, Exception);

enum class TTalError : uint8_t {
    TALError_InvalidFormat,
    TALError_MissingTimeEvent,
    TALError_ExtraTimeEvent,
    TALError_BufferFull,
    TALError_InvalidEntry,
    TALError_InvalidOnset,
    TALError_InvalidDuration,
    TALError_AddToList,
    TALError_BlockNotFound,
    TALError_BlockIndex,
    TALError_BlockOrder,
    TALError_StartOfList,
    TALError_EndOfList,
};
using enum TTalError;

class TTalErrorSet {
public:
    TTalErrorSet() = default;
    TTalErrorSet(std::initializer_list<TTalError> AErrors) {
        for (const TTalError error : AErrors)
            Include(error);
    }
    void Include(TTalError AError) { FBits = static_cast<uint16_t>(FBits | Bit(AError)); }
    bool Contains(TTalError AError) const { return (FBits & Bit(AError)) != 0; }
    bool Empty() const { return FBits == 0; }
    void Clear() { FBits = 0; }
    uint16_t Bits() const { return FBits; }
    static TTalErrorSet FromBits(uint16_t ABits) {
        TTalErrorSet set;
        set.FBits = ABits;
        return set;
    }
    bool operator==(const TTalErrorSet&) const = default;

private:
    static uint16_t Bit(TTalError AError) {
        return static_cast<uint16_t>(1u << static_cast<unsigned>(AError));
    }
    uint16_t FBits = 0;
};

class TCustomEDFplusAnnotationList;
class TEDFPlusAnnotationDataBlock;

class TEDFPlusAnnotation final : public TCustomTemporalEvent {
public:
    // From the annotation pool (AnnotationPool.h).
    static void* operator new(size_t ASize);
    static void operator delete(void* APointer, size_t ASize) noexcept;

    explicit TEDFPlusAnnotation(TCustomEDFplusAnnotationList* AOwner);
    TEDFPlusAnnotation(TCustomEDFplusAnnotationList* AOwner, int32_t ADataRecNr, long double AOnset,
                       long double ADuration, std::string AAnnotation, int32_t AAnnotationSignalNr);
    TEDFPlusAnnotation(TCustomEDFplusAnnotationList* AOwner, int32_t ADataRecNr, long double AOnset,
                       const std::string& AAnnotation, int32_t AAnnotationSignalNr);
    // The text may be the owner's shared copy: an annotation is not copied.
    TEDFPlusAnnotation(const TEDFPlusAnnotation&) = delete;
    TEDFPlusAnnotation& operator=(const TEDFPlusAnnotation&) = delete;

    const std::string& Annotation() const { return *FText; }
    // The text without the label of a linked signal ("text@@label"), as the filters match it; found once.
    std::string_view UnlinkedText() const { return std::string_view(*FText).substr(0, FUnlinkedLength); }
    void SetAnnotation(const std::string& AValue);
    // The owner's number for the text (TCustomEDFplusAnnotationList::kNoTextNumber when it has none).
    uint32_t TextNumber() const { return FTextNumber; }
    int32_t AnnotationSignalNr() const { return FAnnotationSignalNr; }
    // A negative number is an assertion failure "AnnotationSignalNr should be >= 0".
    void SetAnnotationSignalNr(int32_t AValue);
    int32_t DataRecNr() const { return FDataRecNr; }
    void SetDataRecNr(int32_t AValue);
    long double Duration() const { return FDuration; }
    void SetDuration(long double AValue);
    int32_t FileOrder() const { return FFileOrder; }
    void SetFileOrder(int32_t AValue) { FFileOrder = AValue; }
    bool Modified() const { return FModified; }
    void SetModified(bool AValue) { FModified = AValue; }
    long double Onset() const { return FOnset; }
    void SetOnset(long double AValue);
    TCustomEDFplusAnnotationList* Owner() const { return FOwner; }
    void SetOwner(TCustomEDFplusAnnotationList* AValue);
    // The position in the owner's list; -1 when it is not in it.
    int32_t OwnerListIdx() const;

    // The TAL text: onset, optional duration, the text, each ended by its separator byte.
    std::string AsString() const;
    // The owner's file start (at millisecond resolution) plus the onset, or plus onset and duration.
    IHPDateTime StartDateTime() const;
    IHPDateTime EndDateTime() const;
    // EEDFplusTAL "Invalid filestart date/time" without a file start.
    void SetStartDateTime(const IHPDateTime& AValue);
    void SetEndDateTime(const IHPDateTime& AValue);

    long double TemporalStart() const override { return FOnset; }
    long double TemporalEnd() const override { return FOnset + FDuration; }

private:
    friend class TCustomEDFplusAnnotationList;
    friend class TEDFPlusAnnotationDataBlock;
    friend class TEDFplusAnnotationListIterator;

    // An annotation its owner makes, its text the owner's copy.
    TEDFPlusAnnotation(TCustomEDFplusAnnotationList* AOwner, int32_t ADataRecNr, long double AOnset,
                       long double ADuration, const std::string* AOwnersText, uint32_t ATextNumber,
                       int32_t AAnnotationSignalNr);

    void NoteLinkedLabel();
    void NoteTimes();
    // Gives the annotation its own copy of the text, for one that leaves its owner's list.
    void OwnText();
    void SetOwnText(std::string AText);

    // What the filtered walk reads at every step comes first. The onset and the end (onset + duration) on
    // the time grid, kept with their values: comparing them with a period's bounds on the grid is the
    // comparison of the values on the grid (edf/TimeGrid.h), without long double arithmetic per step.
    uint32_t FTextNumber = UINT32_MAX;
    int32_t FAnnotationSignalNr = -1;
    TTicks FOnsetTicks = 0;
    TTicks FEndTicks = 0;
    bool FOnsetOnGrid = true;
    bool FEndOnGrid = true;
    bool FModified = false;
    uint32_t FUnlinkedLength = UINT32_MAX; // where "@@" starts
    TCustomEDFplusAnnotationList* FOwner = nullptr;
    long double FOnset = 0;
    long double FDuration = 0;
    // The text: the owner's copy while the annotation is in the owner's list and the owner numbers it
    // (texts repeat through a night, so most annotations hold no text of their own), else FOwnText.
    const std::string* FText;
    std::unique_ptr<std::string> FOwnText;
    int32_t FDataRecNr = 0;
    int32_t FFileOrder = -1;
    size_t FListIndex = SIZE_MAX; // where the owner keeps it, maintained by the owner
};

class TEDFPlusAnnotationDataBlock {
public:
    TEDFPlusAnnotationDataBlock(TCustomEDFplusAnnotationList* AOwner, int32_t ADataRecNr,
                                long double ADataRecOnset);

    // Whether an onset lies in the record, compared in single precision.
    bool Contains(long double AOnset) const;
    bool Contains(const IHPDateTime& AOnset) const;

    // Parses the bytes of one annotation signal; false when a TAL was malformed (see LastError). Holds the
    // list's block and annotation locks meanwhile, and sorts the list once at the end.
    bool ReadFromBuffer(const uint8_t* ABuffer, size_t ABufferSize, int32_t AAnnotationSignalNr);
    // The bytes one annotation signal of this record needs.
    int32_t MinimalBufferSize(int32_t AAnnotationSignalNr);
    // Writes the TALs of one annotation signal, zero-filled; false when they do not fit.
    bool WriteToBuffer(uint8_t* ABuffer, size_t ABufferSize, int32_t AAnnotationSignalNr);

    int32_t DataRecNr() const { return FDataRecNr; }
    long double DataRecOnset() const { return FDataRecOnset; }
    // NaN and values equal within tolerance are ignored; any other value marks the block modified.
    void SetDataRecOnset(long double AValue);
    // The block or any of its annotations changed.
    bool Modified() const;
    // False also clears the flag of every annotation of the block.
    void SetModified(bool AValue);
    bool BlockModified() const { return FModified; }
    bool DataReadFromBuffer() const { return FDataReadFromBuffer; }
    const TTalErrorSet& LastError() const { return FLastError; }
    // The time-keeping annotation was followed by empty texts, which were read as no annotations.
    bool ExtraTimeKeepingTexts() const { return FExtraTimeKeepingTexts; }

private:
    friend class TCustomEDFplusAnnotationList;

    bool ParseTAL(std::string_view ATAL, int32_t ATALIndex, int32_t AAnnotationSignalNr);
    void Report(TTalError AError, int32_t AAnnotationSignalNr, const std::string& AText);
    // Builds the TAL bytes of one signal; writes them into the buffer when one is given.
    int32_t BuildTALs(uint8_t* ABuffer, size_t ABufferSize, int32_t AAnnotationSignalNr);

    bool FDataReadFromBuffer = false;
    bool FExtraTimeKeepingTexts = false;
    int32_t FDataRecNr;
    long double FDataRecOnset;
    TTalErrorSet FLastError;
    bool FModified = false;
    TCustomEDFplusAnnotationList* FOwner;
};

using TTALReadDataErrorEvent =
    std::function<void(TEDFPlusAnnotationDataBlock& ASender, int32_t ABlockNr, int32_t AAnnotationSignalNr,
                       const std::string& AAnnotationToAdd, TTalError AError)>;
// Loads block ABlockNr and returns it with AReadOk true; for any other number (-1 included) sets AReadOk
// false and returns the file's number of data records.
using TTALGetDataEvent =
    std::function<int32_t(TCustomEDFplusAnnotationList& ASender, int32_t ABlockNr, bool& AReadOk)>;

class TCustomEDFplusAnnotationList {
public:
    explicit TCustomEDFplusAnnotationList(long double ABlockDuration);
    virtual ~TCustomEDFplusAnnotationList();
    TCustomEDFplusAnnotationList(const TCustomEDFplusAnnotationList&) = delete;
    TCustomEDFplusAnnotationList& operator=(const TCustomEDFplusAnnotationList&) = delete;

    // Appends, then sorts while updates are enabled; the appended index, or -1 with LastError.
    // The forms with a block number take it first: pass onsets as long double (10.0L), since an integer
    // first argument selects the block-number form.
    int32_t Add(int32_t ABlockNr, long double AOnset, long double ADuration, const std::string& AAnnotation,
                int32_t AAnnotationSignalNr);
    int32_t Add(int32_t ABlockNr, long double AOnset, const std::string& AAnnotation,
                int32_t AAnnotationSignalNr);
    // Into the block that holds the onset; -1 with TALError_BlockNotFound when none does.
    int32_t Add(long double AOnset, long double ADuration, const std::string& AAnnotation,
                int32_t AAnnotationSignalNr);
    int32_t Add(long double AOnset, const std::string& AAnnotation, int32_t AAnnotationSignalNr);
    // A copy of an annotation moved by AdOnset seconds.
    int32_t Add(const TEDFPlusAnnotation& AAnnotation, long double AdOnset);

    // For a list filled in memory, not from a file's records (an imported night): an annotation added as
    // a record's reading adds it, its FileOrder its index; the appended index, or -1 with LastError.
    int32_t AddAsRead(int32_t ABlockNr, long double AOnset, long double ADuration, std::string AAnnotation,
                      int32_t AAnnotationSignalNr);
    // Marks every block as read from its record and nothing as changed, so no walk asks for a record.
    void MarkAllBlocksRead();

    bool AddBlock(int32_t ABlockNr, long double AOnset);
    bool AddBlocks(int32_t ABlockNr, long double AOnset, int32_t ANrBlocks);
    void SetBlocksListCapacity(int32_t ACapacity);
    bool BlockInMemory(int32_t ABlockNr) const;

    void BeginUpdate();
    void EndUpdate();
    bool UpdateEnabled() const { return FUpdateCount == 0; }
    void Sort();

    virtual TEDFPlusAnnotationDataBlock* GetBlock(int32_t ABlockNr);
    virtual int32_t GetBlockCount();
    int32_t BlockCount() { return GetBlockCount(); }
    virtual bool BlocksContinuous();
    virtual bool BlocksInOrder();
    virtual void CancelChanges();
    virtual int32_t GetBlockByOnset(long double AOnset);
    virtual int32_t GetBlockByOnset(const IHPDateTime& AOnset);

    virtual int32_t AddBookMark();
    virtual void ReleaseBookMark();

    virtual bool SelectFirst(long double AOnset, TEDFPlusAnnotation*& AAnnotation);
    virtual bool SelectFirst(TEDFPlusAnnotation*& AAnnotation);
    virtual bool SelectLast(TEDFPlusAnnotation*& AAnnotation);
    virtual bool SelectNext(TEDFPlusAnnotation*& AAnnotation);
    virtual bool SelectPrev(TEDFPlusAnnotation*& AAnnotation);
    // The same on the list's own cursor.
    bool SelectFirst() { return SelectFirst(FCurrent); }
    bool SelectFirst(long double AOnset) { return SelectFirst(AOnset, FCurrent); }
    bool SelectLast() { return SelectLast(FCurrent); }
    bool SelectNext() { return SelectNext(FCurrent); }
    bool SelectPrev() { return SelectPrev(FCurrent); }
    TEDFPlusAnnotation* Current() const { return FCurrent; }

    void Clear();
    void Delete(int32_t AIndex);
    // Takes the annotation out without freeing it.
    std::unique_ptr<TEDFPlusAnnotation> Extract(TEDFPlusAnnotation* AAnnotation);
    int32_t Remove(TEDFPlusAnnotation* AAnnotation);
    int32_t IndexOf(const TEDFPlusAnnotation* AAnnotation) const;
    // The annotation after AAnnotation by position (the first for one not in the list), nullptr at the end;
    // for a caller that holds AnnotationsListLock(), so a walk takes the lock once instead of at every step.
    TEDFPlusAnnotation* NextByPosition(const TEDFPlusAnnotation* AAnnotation) const;
    int32_t Find(long double AOnset, long double ADuration, const std::string& AAnnotation,
                 int32_t AAnnotationSignalNr);
    int32_t Find(const TEDFPlusAnnotation& AAnnotation);
    void RemoveDuplicates(bool AIgnoreSignalNr);
    bool RedistributeAnnotations();

    IHPDateTime FirstAnnotationStart();
    IHPDateTime LastAnnotationEnd();
    // The records (from 0) read so far whose time-keeping annotation was followed by empty texts.
    std::vector<int32_t> RecordsWithExtraTimeKeepingTexts() const;
    long double TFirstStart();
    long double TLastEnd();

    // The largest byte count of one signal over the blocks in memory; -1 when a block reports errors.
    int32_t MinimalBufferSize(int32_t AAnnotationSignalNr);
    bool ReadFromBuffer(int32_t ABlockNr, const uint8_t* ABuffer, size_t ABufferSize,
                        int32_t AAnnotationSignalNr);
    bool WriteToBuffer(int32_t ABlockNr, uint8_t* ABuffer, size_t ABufferSize, int32_t AAnnotationSignalNr);

    int32_t Count() const;
    TEDFPlusAnnotation* Item(int32_t AIndex) const;
    std::recursive_mutex& AnnotationsListLock() const { return FAnnotationsListLock; }
    // Each distinct text of the list gets a number when an annotation with it comes in or takes it, so a
    // walk can keep its filter's answer per number instead of comparing texts at every step. Numbers are
    // never reused within a list (Serial tells lists apart); past kMaxTextNumbers distinct texts new ones
    // get kNoTextNumber, which bounds the table for files whose every text differs.
    static constexpr uint32_t kNoTextNumber = UINT32_MAX;
    static constexpr size_t kMaxTextNumbers = 65536;
    uint64_t Serial() const { return FSerial; }
    // Held while a block is loaded; the file takes it around reading a record's annotations into it.
    std::recursive_mutex& BlockLock() const { return FGetBlockAccess; }
    long double BlockDuration() const { return FBlockDuration; }
    void SetBlockDuration(long double AValue) { FBlockDuration = AValue; }
    const IHPDateTime& FileStartDateTime() const { return FFileStartDateTime; }
    // Absent is "Invalid parameters"; a list that holds blocks keeps the start it has.
    void SetFileStartDateTime(const IHPDateTime& AValue);
    const TFormatSettings& FormatSettings() const { return FFormatSettings; }
    TTalErrorSet LastError() const { return TTalErrorSet::FromBits(FLastErrorBits.load()); }

    // The order of the list: by onset (tolerant), then by file order (annotations without one last).
    static bool Less(const TEDFPlusAnnotation& A, const TEDFPlusAnnotation& B);
    bool Modified() const;
    const TTALReadDataErrorEvent& OnTALReadDataError() const { return FOnTALReadDataError; }
    void SetOnTALReadDataError(TTALReadDataErrorEvent AEvent) { FOnTALReadDataError = std::move(AEvent); }

protected:
    // Whether walking the list would read records into it; a list filled in memory has none to read.
    virtual bool MoreRecordsToRead() { return false; }
    TEDFPlusAnnotationDataBlock* BaseBlock(int32_t ABlockNr) const;
    // BaseBlock for a caller that holds the block lock.
    TEDFPlusAnnotationDataBlock* HeldBaseBlock(int32_t ABlockNr) const;
    int32_t SlotCount() const;
    void ClearAnnotations();
    // Both the pre-reading thread and the main thread clear it when they get a block.
    void SetLastError(const TTalErrorSet& AErrors) {
        // Stored only when it changes: walks clear it at every step.
        if (FLastErrorBits.load(std::memory_order_relaxed) != AErrors.Bits())
            FLastErrorBits.store(AErrors.Bits());
    }

private:
    friend class TEDFPlusAnnotation;
    friend class TEDFPlusAnnotationDataBlock;
    friend class TEDFplusAnnotationListIterator;

    static constexpr int32_t kFileOrderFromIndex = -2;
    // Add with a file order: a number, -1 for none, or kFileOrderFromIndex for the appended index.
    int32_t AddInternal(int32_t ABlockNr, long double AOnset, long double ADuration,
                        std::string_view AAnnotation, int32_t AAnnotationSignalNr, int32_t AFileOrder);
    // A new annotation with the list's copy of its text where the list has one; the caller holds the
    // annotation lock.
    std::unique_ptr<TEDFPlusAnnotation> MakeAnnotation(int32_t ABlockNr, long double AOnset,
                                                       long double ADuration, std::string_view AText,
                                                       int32_t AAnnotationSignalNr, int32_t AFileOrder);
    // Keeps the end cache up to date with an annotation just added (the caller holds the annotation lock).
    void NoteAddedEnd(const TEDFPlusAnnotation& AAdded);
    // Appends an annotation from MakeAnnotation and keeps the list sorted while updates are enabled; returns
    // the appended index. The caller holds the annotation lock.
    int32_t Append(std::unique_ptr<TEDFPlusAnnotation> AAnnotation);
    void SortPending();
    void Reindex(size_t AFrom);
    void MarkBlockModified(int32_t ABlockNr);
    void OrderChanged() {
        FOrderDirty = true;
        FBlockIndexValid = false;
    }
    // The annotations of one record in list order, from an index rebuilt after every change.
    const std::vector<TEDFPlusAnnotation*>& AnnotationsOfBlock(int32_t ABlockNr);
    void InvalidateBlockIndex() { FBlockIndexValid = false; }
    std::unique_ptr<TEDFPlusAnnotation> TakeOut(size_t AIndex);
    // IndexOf for a caller that holds AnnotationsListLock().
    int32_t HeldIndexOf(const TEDFPlusAnnotation* AAnnotation) const;
    // The list's number for a text and its copy of it (absent past kMaxTextNumbers texts): the copies live
    // as long as the list, which is how long the annotations in it may point at them.
    struct TOwnersText {
        uint32_t Number = kNoTextNumber;
        const std::string* Text = nullptr;
    };
    TOwnersText InternText(std::string_view AText);
    TOwnersText HeldInternText(std::string_view AText); // the caller holds the annotation lock
    // Adds an annotation a record's TAL holds, for a caller that holds both locks: no block is marked
    // changed (reading a block leaves it unchanged); the appended index, or -1 with TALError_AddToList.
    int32_t AddFromRecord(int32_t ABlockNr, long double AOnset, long double ADuration, std::string_view AText,
                          int32_t AAnnotationSignalNr, int32_t AFileOrder);
    bool FAllBlocksAvailable = false;
    // Before the annotations, which may point at its texts, so it goes after them.
    TTextMap<uint32_t> FTextNumbers;
    std::vector<std::unique_ptr<TEDFPlusAnnotation>> FAnnotationsList;
    mutable std::recursive_mutex FAnnotationsListLock;
    const uint64_t FSerial;
    long double FBlockDuration;
    std::vector<std::unique_ptr<TEDFPlusAnnotationDataBlock>> FBlocksList;
    std::atomic<int32_t> FSlotCount = 0; // FBlocksList's size
    TEDFPlusAnnotation* FCurrent = nullptr;
    IHPDateTime FFileStartDateTime;
    TFormatSettings FFormatSettings;
    mutable std::recursive_mutex FGetBlockAccess;
    std::atomic<uint16_t> FLastErrorBits = 0;
    TTALReadDataErrorEvent FOnTALReadDataError;
    int32_t FUpdateCount = 0;
    IHPDateTime FLastAnnotationEnd;
    std::vector<TEDFPlusAnnotation*> FBookMarks;
    std::vector<std::vector<TEDFPlusAnnotation*>> FBlockIndex;
    bool FBlockIndexValid = false;
    size_t FSortedCount = 0;  // the leading annotations known to be in order
    bool FOrderDirty = false; // an onset changed in place: the next sort sorts everything

protected:
    bool& AllBlocksAvailableCache() { return FAllBlocksAvailable; }
    // Every block below this number has been filled from the file (blocks stay filled until Clear).
    std::atomic<int32_t>& BlocksReadWatermark() { return FBlocksReadWatermark; }

private:
    std::atomic<int32_t> FBlocksReadWatermark = 0;
};

// The list every file uses: blocks are loaded on demand through OnTALGetData.
class TEDFplusAnnotationList final : public TCustomEDFplusAnnotationList {
public:
    using TCustomEDFplusAnnotationList::SelectFirst;
    using TCustomEDFplusAnnotationList::SelectLast;
    using TCustomEDFplusAnnotationList::SelectNext;
    using TCustomEDFplusAnnotationList::SelectPrev;
    using TCustomEDFplusAnnotationList::TCustomEDFplusAnnotationList;

    TEDFPlusAnnotationDataBlock* GetBlock(int32_t ABlockNr) override;
    int32_t GetBlockCount() override;
    bool BlocksContinuous() override;
    bool BlocksInOrder() override;
    void CancelChanges() override;
    int32_t GetBlockByOnset(long double AOnset) override;
    using TCustomEDFplusAnnotationList::GetBlockByOnset;

    bool SelectFirst(long double AOnset, TEDFPlusAnnotation*& AAnnotation) override;
    bool SelectFirst(TEDFPlusAnnotation*& AAnnotation) override;
    bool SelectLast(TEDFPlusAnnotation*& AAnnotation) override;
    bool SelectNext(TEDFPlusAnnotation*& AAnnotation) override;
    bool SelectPrev(TEDFPlusAnnotation*& AAnnotation) override;

    // Every block up to the block count is in memory; cached once true.
    bool AllBlocksAvailable();
    // Every record up to the block count has been read into the list: walking it reads nothing more.
    bool AllRecordsRead();
    const TTALGetDataEvent& OnTALGetData() const { return FOnTALGetData; }
    void SetOnTALGetData(TTALGetDataEvent AEvent) { FOnTALGetData = std::move(AEvent); }

protected:
    bool MoreRecordsToRead() override;

private:
    // Loads block ABlockNr unless it is in memory (always when busy).
    bool RequestBlock(int32_t ABlockNr);
    // Loads the block when it is missing or was not filled from the file.
    void EnsureBlockRead(int32_t ABlockNr);
    // Moves the read watermark past the blocks filled from the file, for a caller that holds the block
    // lock; the new watermark.
    int32_t AdvanceReadWatermark(int32_t ACount);

    bool FGetBlockBusy = false;
    TTALGetDataEvent FOnTALGetData;
};

// Walks, in onset order, the annotations that overlap [Tstart, Tend], of one annotation signal or all,
// whose text passes the filter.
class TEDFplusAnnotationListIterator {
public:
    TEDFplusAnnotationListIterator() = default;

    bool SelectFirst();
    bool SelectNext();
    TEDFPlusAnnotation* Selected() const { return FSelected; }

    TEDFplusAnnotationList* EDFplusTAL() const { return FEDFplusTAL; }
    void SetEDFplusTAL(TEDFplusAnnotationList* AValue);
    const std::string& RegExprFilterStr() const { return FRegExpr.RegEx(); }
    void SetRegExprFilterStr(const std::string& AValue);
    bool MatchRegExpr() const { return FMatchRegExpr; }
    void SetMatchRegExpr(bool AValue) { FMatchRegExpr = AValue; }
    bool RemoveSignalIdentifier() const { return FRemoveSignalIdentifier; }
    void SetRemoveSignalIdentifier(bool AValue);
    // The text filter ignores letter case (off by default: texts are matched as the expressions write them).
    bool IgnoreLetterCase() const { return FRegExpr.IgnoreCase(); }
    void SetIgnoreLetterCase(bool AValue);
    int32_t SignalIndex() const { return FSignalIndex; }
    void SetSignalIndex(int32_t AValue);
    long double Tstart() const { return FTstart; }
    void SetTstart(long double AValue);
    long double Tend() const { return FTend; }
    void SetTend(long double AValue);

    void Assign(const TEDFplusAnnotationListIterator& ASource);

private:
    bool Walk();
    // Walk from the annotation at AIndex, for a caller that holds the list's lock once every record is read.
    bool WalkFrom(size_t AIndex);
    // Whether the filter matches the annotation's text: by its text number once the number was met, else
    // from the memo when the text was met lately.
    bool FilterMatches(const TEDFPlusAnnotation& AAnnotation);
    bool FilterMatches(std::string_view AText);
    void ForgetVerdicts();

    // Texts repeat through a night: the filter's answer for every text number met is kept (and dropped
    // when the filter or the list changes); for texts without a number, the answers for the last few
    // texts met, so most steps compare a few bytes instead of running the expression.
    std::vector<int8_t> FVerdicts; // by text number: -1 not yet known, 0 or 1
    uint64_t FVerdictsList = 0;    // the Serial of the list they belong to
    struct TFilterMemo {
        static constexpr size_t kSize = 8;
        std::array<std::string, kSize> Texts;
        std::array<bool, kSize> Matches{};
        size_t Count = 0, Next = 0;
        void Clear() { Count = Next = 0; }
    };

    int32_t FSignalIndex = -1;
    TEDFplusAnnotationList* FEDFplusTAL = nullptr;
    TRegExprAnd FRegExpr;
    TFilterMemo FMemo;
    std::string FFilterText; // as given, for Assign
    bool FMatchRegExpr = true;
    bool FRemoveSignalIdentifier = true;
    TEDFPlusAnnotation* FSelected = nullptr;
    long double FTend = 0;
    long double FTstart = 0;
    // The bounds on the time grid, found when they are set rather than at every step of a walk.
    void NoteBounds();
    TTicks FTendTicks = 0;
    TTicks FTstartTicks = 0;
    bool FTendOnGrid = true;
    bool FTstartOnGrid = true;
};

} // namespace hypnova
