// One annotation of the list: its onset, duration, text and signal, its date-times, and its TAL text.
#include "edf/TAL.h"

#include "edf/AnnotationListSupport.h"
#include "edf/AnnotationPool.h"
#include "edf/TALText.h"
#include "edf/TimeGrid.h"

namespace hypnova {

using namespace tal;

// Annotations take their memory from AllocateAnnotation, so the delete below has to hand it back
// to FreeAnnotation with its size; the two must be changed together.
void* TEDFPlusAnnotation::operator new(size_t ASize) {
    return AllocateAnnotation(ASize);
}

void TEDFPlusAnnotation::operator delete(void* APointer, size_t ASize) noexcept {
    FreeAnnotation(APointer, ASize);
}

TEDFPlusAnnotation::TEDFPlusAnnotation(TCustomEDFplusAnnotationList* AOwner) : FOwner(AOwner) {}

TEDFPlusAnnotation::TEDFPlusAnnotation(TCustomEDFplusAnnotationList* AOwner, int32_t ADataRecNr,
                                       long double AOnset, long double ADuration, std::string AAnnotation,
                                       int32_t AAnnotationSignalNr)
    : FAnnotation(std::move(AAnnotation)), FDataRecNr(ADataRecNr), FDuration(ADuration), FOnset(AOnset),
      FOwner(AOwner) {
    HP_ASSERT(AAnnotationSignalNr >= 0, kInvalidSignalNr);
    FAnnotationSignalNr = AAnnotationSignalNr;
    // Derived from FAnnotation, so it has to follow the initializers. The constructor asks the
    // owner for no text number, unlike SetAnnotation and SetOwner.
    NoteLinkedLabel();
}

void TEDFPlusAnnotation::NoteLinkedLabel() {
    const size_t at = FAnnotation.find("@@");
    // Holds the length of the text before "@@": "Spindle@@C3" gives 7. UINT32_MAX stands for a
    // text without the mark, since npos is not below it. Every change of FAnnotation must be
    // followed by this call.
    FUnlinkedLength = at < UINT32_MAX ? static_cast<uint32_t>(at) : UINT32_MAX;
}

TEDFPlusAnnotation::TEDFPlusAnnotation(TCustomEDFplusAnnotationList* AOwner, int32_t ADataRecNr,
                                       long double AOnset, const std::string& AAnnotation,
                                       int32_t AAnnotationSignalNr)
    : TEDFPlusAnnotation(AOwner, ADataRecNr, AOnset, 0, AAnnotation, AAnnotationSignalNr) {}

void TEDFPlusAnnotation::SetDataRecNr(int32_t AValue) {
    FDataRecNr = AValue;
    // The owner looks annotations up by record number, so its index is stale once the number
    // changes.
    if (FOwner)
        FOwner->InvalidateBlockIndex();
}

void TEDFPlusAnnotation::SetAnnotation(const std::string& AValue) {
    // Writing the same text again must not mark the annotation as modified, which would make its
    // whole block count as modified.
    if (FAnnotation == AValue)
        return;
    FAnnotation = AValue;
    NoteLinkedLabel();
    // The number is asked for after the new text is stored, since it belongs to that text; without
    // an owner there is no numbering to take it from.
    FTextNumber = FOwner ? FOwner->NumberText(FAnnotation) : TCustomEDFplusAnnotationList::kNoTextNumber;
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
    FModified = true;
}

void TEDFPlusAnnotation::SetOnset(long double AValue) {
    // A time that counts as the same keeps the held value and spares the list a change of order.
    if (SameRecordedTime(FOnset, AValue))
        return;
    FOnset = AValue;
    FModified = true;
    if (FOwner)
        FOwner->OrderChanged();
}

void TEDFPlusAnnotation::SetOwner(TCustomEDFplusAnnotationList* AValue) {
    if (FOwner == AValue)
        return;
    FOwner = AValue;
    // Text numbers are given by the owner, so one from the former list would mean nothing in the
    // new one. Only the annotation's own fields change here: neither list gains or loses an entry.
    FTextNumber = FOwner ? FOwner->NumberText(FAnnotation) : TCustomEDFplusAnnotationList::kNoTextNumber;
    FModified = true;
}

int32_t TEDFPlusAnnotation::OwnerListIdx() const {
    return FOwner ? FOwner->IndexOf(this) : -1;
}

std::string TEDFPlusAnnotation::AsString() const {
    // An onset of 30 with duration 2 and text "A" becomes "+30", byte 0x15, "2", byte 0x14, "A",
    // byte 0x14. A duration of zero is left out together with its 0x15. The closing zero byte is
    // added by BuildTALs.
    std::string text = SignedTALNumber(FOnset, 18);
    if (FDuration > 0) {
        text += kDuration;
        text += TALNumber(FDuration, 18);
    }
    text += kSeparator;
    text += FAnnotation;
    text += kSeparator;
    return text;
}

IHPDateTime TEDFPlusAnnotation::StartDateTime() const {
    if (!FOwner || !FOwner->FileStartDateTime())
        return nullptr;
    // A new object is made because Add changes it in place; the file start shared by the whole
    // list must stay as it is. EndDateTime relies on this copy too.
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
    // Goes through SetOnset, so the mark and the list order are kept up. The duration stays, and
    // the end moves along with the start.
    SetOnset(AValue->SecDifference(FOwner->FileStartDateTime()->DateTime()));
}

void TEDFPlusAnnotation::SetEndDateTime(const IHPDateTime& AValue) {
    // A null start covers both a missing owner and a missing file start.
    const IHPDateTime start = StartDateTime();
    if (!start || !AValue)
        throw EEDFplusTAL(kInvalidFileStart);
    SetDuration(AValue->SecDifference(start));
}

} // namespace hypnova
