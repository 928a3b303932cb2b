// One annotation of the list: its onset, duration, text and signal, its date-times, and its TAL text.
#include "edf/TAL.h"

#include "edf/AnnotationListSupport.h"
#include "edf/AnnotationPool.h"
#include "edf/TALText.h"
#include "edf/TimeGrid.h"

namespace hypnova {

using namespace tal;

// Memory taken here goes back through operator delete below, which hands FreeAnnotation the same
// size, so the two must change together.
void* TEDFPlusAnnotation::operator new(size_t ASize) {
    return AllocateAnnotation(ASize);
}

void TEDFPlusAnnotation::operator delete(void* APointer, size_t ASize) noexcept {
    FreeAnnotation(APointer, ASize);
}

namespace {

// The text of annotations without one: never freed, so it needs no owner.
const std::string& EmptyText() {
    // One address for the whole program, so "no text" can be told by comparing pointers, as
    // OwnText does.
    static const std::string* empty = new std::string;
    return *empty;
}

} // namespace

// FText is never null: without a text it points at the shared empty one, so other methods
// dereference it unchecked.
TEDFPlusAnnotation::TEDFPlusAnnotation(TCustomEDFplusAnnotationList* AOwner)
    : FOwner(AOwner), FText(&EmptyText()) {}

TEDFPlusAnnotation::TEDFPlusAnnotation(TCustomEDFplusAnnotationList* AOwner, int32_t ADataRecNr,
                                       long double AOnset, long double ADuration, std::string AAnnotation,
                                       int32_t AAnnotationSignalNr)
    : FOwner(AOwner), FOnset(AOnset), FDuration(ADuration), FText(&EmptyText()), FDataRecNr(ADataRecNr) {
    HP_ASSERT(AAnnotationSignalNr >= 0, kInvalidSignalNr);
    FAnnotationSignalNr = AAnnotationSignalNr;
    // The text must be in place before NoteLinkedLabel, which searches it.
    SetOwnText(std::move(AAnnotation));
    NoteLinkedLabel();
    NoteTimes();
}

// Borrows AOwnersText without copying it: the string must not be null and must outlive its use
// here, or until OwnText makes a copy.
TEDFPlusAnnotation::TEDFPlusAnnotation(TCustomEDFplusAnnotationList* AOwner, int32_t ADataRecNr,
                                       long double AOnset, long double ADuration,
                                       const std::string* AOwnersText, uint32_t ATextNumber,
                                       int32_t AAnnotationSignalNr)
    : FTextNumber(ATextNumber), FOwner(AOwner), FOnset(AOnset), FDuration(ADuration), FText(AOwnersText),
      FDataRecNr(ADataRecNr) {
    HP_ASSERT(AAnnotationSignalNr >= 0, kInvalidSignalNr);
    FAnnotationSignalNr = AAnnotationSignalNr;
    NoteLinkedLabel();
    NoteTimes();
}

TEDFPlusAnnotation::TEDFPlusAnnotation(TCustomEDFplusAnnotationList* AOwner, int32_t ADataRecNr,
                                       long double AOnset, const std::string& AAnnotation,
                                       int32_t AAnnotationSignalNr)
    : TEDFPlusAnnotation(AOwner, ADataRecNr, AOnset, 0, AAnnotation, AAnnotationSignalNr) {}

void TEDFPlusAnnotation::NoteLinkedLabel() {
    const size_t at = FText->find("@@");
    // A text without "@@" gives UINT32_MAX, since npos is never below it; "abc@@1" gives 3.
    FUnlinkedLength = at < UINT32_MAX ? static_cast<uint32_t>(at) : UINT32_MAX;
}

// Must run after every change of onset or duration. Ticks of a time off the grid are stored as 0,
// which is also a real time, so the OnGrid flag has to be tested before the ticks are used.
void TEDFPlusAnnotation::NoteTimes() {
    FOnsetOnGrid = OnTimeGrid(FOnset);
    FOnsetTicks = FOnsetOnGrid ? ToTicks(FOnset) : 0;
    const long double end = TemporalEnd();
    FEndOnGrid = OnTimeGrid(end);
    FEndTicks = FEndOnGrid ? ToTicks(end) : 0;
}

void TEDFPlusAnnotation::SetOwnText(std::string AText) {
    if (AText.empty()) {
        FOwnText.reset();
        FText = &EmptyText();
        return;
    }
    FOwnText = std::make_unique<std::string>(std::move(AText));
    // FText has to follow each change of FOwnText, or it would point at a freed string.
    FText = FOwnText.get();
}

// Copies only a text borrowed from the owner; an own or empty text stays as it is.
void TEDFPlusAnnotation::OwnText() {
    if (FOwnText == nullptr && FText != &EmptyText())
        SetOwnText(*FText);
}

void TEDFPlusAnnotation::SetDataRecNr(int32_t AValue) {
    FDataRecNr = AValue;
    // The list looks annotations up by record number, so its index is stale once the number
    // changes.
    if (FOwner)
        FOwner->InvalidateBlockIndex();
}

void TEDFPlusAnnotation::SetAnnotation(const std::string& AValue) {
    if (*FText == AValue)
        return;
    if (FOwner == nullptr) {
        SetOwnText(AValue);
        FTextNumber = TCustomEDFplusAnnotationList::kNoTextNumber;
    } else {
        // The owner's copy only while the owner's list holds the annotation; it numbers the text anyway.
        const TCustomEDFplusAnnotationList::TOwnersText interned = FOwner->InternText(AValue);
        if (interned.Text != nullptr && OwnerListIdx() >= 0) {
            // AValue cannot be the string freed here: a text equal to the current one has already
            // returned above.
            FOwnText.reset();
            FText = interned.Text;
        } else {
            SetOwnText(AValue);
        }
        FTextNumber = interned.Number;
    }
    NoteLinkedLabel();
    FModified = true;
}

void TEDFPlusAnnotation::SetAnnotationSignalNr(int32_t AValue) {
    HP_ASSERT(AValue >= 0, kInvalidSignalNr);
    if (FAnnotationSignalNr == AValue)
        return;
    FAnnotationSignalNr = AValue;
    FModified = true;
}

void TEDFPlusAnnotation::SetDuration(long double AValue) {
    if (SameHeldTime(FDuration, AValue))
        return;
    FDuration = AValue;
    // The end moves with the duration, so its cached ticks are renewed.
    NoteTimes();
    FModified = true;
}

void TEDFPlusAnnotation::SetOnset(long double AValue) {
    if (SameRecordedTime(FOnset, AValue))
        return;
    FOnset = AValue;
    NoteTimes();
    FModified = true;
    // Told last, when the onset and its ticks already hold the new values the list sorts by.
    if (FOwner)
        FOwner->OrderChanged();
}

void TEDFPlusAnnotation::SetOwner(TCustomEDFplusAnnotationList* AValue) {
    if (FOwner == AValue)
        return;
    // Before the owner changes, because the text may lie in the old owner's storage. Text numbers
    // belong to one owner, so a new one is fetched below.
    OwnText();
    FOwner = AValue;
    FTextNumber = FOwner ? FOwner->InternText(*FText).Number : TCustomEDFplusAnnotationList::kNoTextNumber;
    FModified = true;
}

int32_t TEDFPlusAnnotation::OwnerListIdx() const {
    return FOwner ? FOwner->IndexOf(this) : -1;
}

std::string TEDFPlusAnnotation::AsString() const {
    std::string text = SignedTALNumber(FOnset, 18);
    // A zero duration is left out; ParseTAL starts from 0, so it reads back the same.
    if (FDuration > 0) {
        text += kDuration;
        text += TALNumber(FDuration, 18);
    }
    text += kSeparator;
    text += *FText;
    // The closing separator lets BuildTALs append further texts of the same onset and duration
    // directly; the ending zero byte is added there too.
    text += kSeparator;
    return text;
}

IHPDateTime TEDFPlusAnnotation::StartDateTime() const {
    if (!FOwner || !FOwner->FileStartDateTime())
        return nullptr;
    // A new object, so adding the onset leaves the owner's file start unmoved: start 22:00:00 and
    // onset 90 give 22:01:30.
    auto stamp = std::make_shared<THPDateTime>(FOwner->FileStartDateTime()->DateTime());
    stamp->Add(FOnset);
    return stamp;
}

IHPDateTime TEDFPlusAnnotation::EndDateTime() const {
    IHPDateTime stamp = StartDateTime();
    if (stamp)
        stamp->Add(FDuration);
    return stamp;
}

void TEDFPlusAnnotation::SetStartDateTime(const IHPDateTime& AValue) {
    if (!FOwner || !FOwner->FileStartDateTime() || !AValue)
        throw EEDFplusTAL(kInvalidFileStart);
    // Goes through SetOnset so that ticks, modified flag and list order follow.
    SetOnset(AValue->SecDifference(FOwner->FileStartDateTime()->DateTime()));
}

// The end is kept only as a duration from the current start, so set the start first: with 22:00:10
// to 22:00:40 the duration is 30, and moving the start to 22:00:20 afterwards moves the end to
// 22:00:50.
void TEDFPlusAnnotation::SetEndDateTime(const IHPDateTime& AValue) {
    const IHPDateTime start = StartDateTime();
    if (!start || !AValue)
        throw EEDFplusTAL(kInvalidFileStart);
    SetDuration(AValue->SecDifference(start));
}

} // namespace hypnova
