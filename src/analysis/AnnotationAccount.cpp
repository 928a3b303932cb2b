/*
 * Stores one outcome byte per annotation and turns that byte back into a count, a reason or
 * nothing recorded. Clear binds the account to a list and must run before a new night is recorded.
 * Counted and LeftOut then write through Entry, while Outcome and Reason read through Get. Both
 * helpers must choose the same store, vector or map, for the same annotation, or a recorded
 * outcome would not be found again.
 */
#include "analysis/AnnotationAccount.h"

#include "common/Exceptions.h"
#include "edf/TAL.h"

namespace hypnova {

// Rows are looked up by position, so a row's index must equal the numeric value of its Reason. A
// new reason needs its row at the matching place and the array size raised here and in the header.
const TLeftOutReasonInfo kLeftOutReasons[15] = {
    {lrUnknownText, "UnknownText", true, "annotations whose text is not one the analyses know"},
    {lrLetterCase, "LetterCase", true,
     "annotations whose text differs from a standard text only in letter case ([Annotations] "
     "IgnoreLetterCase=True takes them)"},
    {lrLegLabel, "LegLabel", true,
     "limb movements whose leg label (after @@) is neither EMG RAT nor EMG LAT"},
    {lrWithoutLeg, "WithoutLeg", true,
     "limb movements that name no leg, left out by [LimbMovements] WithoutLeg=Ignore"},
    {lrOutsidePeriod, "OutsidePeriod", true,
     "scored events wholly before or after the analysed period (before lights off, after lights on)"},
    {lrAcrossPeriodBound, "AcrossPeriodBound", true,
     "scored events that begin before the analysed period or end after it"},
    {lrOtherFile, "OtherFile", true,
     "annotations of other files of the recording than the annotation file, which are not analysed"},
    {lrStageConflict, "StageConflict", true,
     "sleep-stage annotations whose every epoch a later stage annotation scores again"},
    {lrStagesRefused, "StagesRefused", true,
     "sleep-stage annotations of a scoring the hypnogram refused (durations not whole seconds, no epoch "
     "length of 20 or 30 s, stages off the epoch grid)"},
    {lrStageWithoutEpoch, "StageWithoutEpoch", true,
     "sleep-stage annotations too short to score an epoch (under half an epoch)"},
    {lrNotCounted, "NotCounted", true, "annotations of a kind the analyses know that no figure counts"},
    {lrInWake, "InWake", false, "respiratory events wholly in wake epochs, which the rule leaves out"},
    {lrTooShort, "TooShort", false, "limb movements shorter than 0.5 s, which the rule leaves out"},
    {lrContextOutsidePeriod, "ContextOutsidePeriod", false,
     "annotations that are no scored events (sleep stages, body positions, artifact spans, nap and patient "
     "marks) outside the analysed period; the whole-night pictures draw them"},
    {lrWithoutFigure, "WithoutFigure", false,
     "markers and kinds without a figure of their own: recording start and end, lights off and on other "
     "than the analysed period's bounds, marks of the automatic analysis, CPAP pressures and snoring (which "
     "the night's pictures draw)"},
};

const TLeftOutReasonInfo& LeftOutReasonInfo(TLeftOutReason AReason) {
    const auto index = static_cast<size_t>(AReason);
    // The bound is tested first, so the table is not read past its end; the second test catches
    // rows out of step with the enumeration.
    HP_ASSERT(index < std::size(kLeftOutReasons) && kLeftOutReasons[index].Reason == AReason,
              kAssertIndexOutOfRange);
    return kLeftOutReasons[index];
}

void TAnnotationAccount::Clear(const TCustomEDFplusAnnotationList* AList) {
    FList = AList;
    // Sized from the list's current count, with every old outcome overwritten. Without a list it
    // is empty and all outcomes go to the map.
    FByOrder.assign(AList != nullptr ? static_cast<size_t>(AList->Count()) : 0, kUnrecorded);
    FOthers.clear();
}

uint8_t TAnnotationAccount::Get(const TEDFPlusAnnotation& AAnnotation) const {
    const int32_t order = AAnnotation.FileOrder();
    // The null test matters when no list is set: an annotation without an owner would otherwise
    // match the null FList. A place past the end reads as unrecorded and, unlike in Entry, adds
    // nothing.
    if (AAnnotation.Owner() == FList && FList != nullptr && order >= 0)
        return static_cast<size_t>(order) < FByOrder.size() ? FByOrder[static_cast<size_t>(order)]
                                                            : kUnrecorded;
    const auto found = FOthers.find(&AAnnotation);
    return found == FOthers.end() ? kUnrecorded : found->second;
}

// The returned reference is for immediate use, since a later call may resize the vector and move
// its bytes.
uint8_t& TAnnotationAccount::Entry(const TEDFPlusAnnotation& AAnnotation) {
    const int32_t order = AAnnotation.FileOrder();
    if (AAnnotation.Owner() == FList && FList != nullptr && order >= 0) {
        // Blocks read while the analyses walk add places.
        if (static_cast<size_t>(order) >= FByOrder.size())
            FByOrder.resize(static_cast<size_t>(order) + 1, kUnrecorded);
        // With 5 bytes held, place 7 grows the vector to 8, leaving places 5 and 6 unrecorded.
        return FByOrder[static_cast<size_t>(order)];
    }
    // An existing entry is kept; a new one starts as unrecorded, so LeftOut can tell the two
    // apart.
    return FOthers.try_emplace(&AAnnotation, kUnrecorded).first->second;
}

void TAnnotationAccount::Counted(const TEDFPlusAnnotation& AAnnotation) {
    // Written without a test, so it also replaces a reason recorded earlier.
    Entry(AAnnotation) = kCounted;
}

void TAnnotationAccount::LeftOut(const TEDFPlusAnnotation& AAnnotation, TLeftOutReason AReason) {
    uint8_t& entry = Entry(AAnnotation);
    // A count, or an earlier reason, stays.
    if (entry == kUnrecorded)
        entry = static_cast<uint8_t>(static_cast<uint8_t>(AReason) + 2);
}

TAnnotationAccount::TOutcome TAnnotationAccount::Outcome(const TEDFPlusAnnotation& AAnnotation) const {
    const uint8_t entry = Get(AAnnotation);
    return entry == kUnrecorded ? TOutcome::Unrecorded
           : entry == kCounted  ? TOutcome::Counted
                                : TOutcome::LeftOut;
}

TLeftOutReason TAnnotationAccount::Reason(const TEDFPlusAnnotation& AAnnotation) const {
    const uint8_t entry = Get(AAnnotation);
    // Only values from 2 up hold a reason: 2 gives lrUnknownText, 3 gives lrLetterCase, 16 gives
    // lrWithoutFigure. Check Outcome for LeftOut before calling.
    HP_ASSERT(entry > kCounted, kAssertFailure);
    return static_cast<TLeftOutReason>(entry - 2);
}

} // namespace hypnova
