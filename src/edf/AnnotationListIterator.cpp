// The filtered walk every analysis makes over the annotation list: a period, a signal and a text filter.
#include "edf/TAL.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "edf/TimeGrid.h"

namespace hypnova {

namespace {

// A NaN is unequal even to itself, so without the first test setting a NaN bound over a NaN one
// would look like a change and drop the selection.
bool SameBound(long double A, long double B) {
    return (std::isnan(A) && std::isnan(B)) || SameTime(A, B);
}

// A bound of the period with its place on the grid. A time and a bound both on the grid compare as their
// ticks do: times more than two ticks apart are at least one tick apart there (edf/TimeGrid.h).
struct TBound {
    long double Value;
    TTicks Ticks;
    bool OnGrid;
};

} // namespace

// The selection points into the old list and goes with it. The verdicts may stay, as FilterMatches
// checks the list's serial before it uses them.
void TEDFplusAnnotationListIterator::SetEDFplusTAL(TEDFplusAnnotationList* AValue) {
    if (FEDFplusTAL == AValue)
        return;
    FEDFplusTAL = AValue;
    FSelected = nullptr;
}

void TEDFplusAnnotationListIterator::SetRemoveSignalIdentifier(bool AValue) {
    if (FRemoveSignalIdentifier == AValue)
        return;
    FRemoveSignalIdentifier = AValue;
    ForgetVerdicts();
}

// Both stores hold answers for one expression, one case setting and one form of the text, so a
// change of any of these must come through here. FVerdictsList can keep its serial, since an
// emptied table grows again with entries marked as not yet asked.
void TEDFplusAnnotationListIterator::ForgetVerdicts() {
    FVerdicts.clear();
    FMemo.Clear();
}

void TEDFplusAnnotationListIterator::SetRegExprFilterStr(const std::string& AValue) {
    if (FFilterText == AValue)
        return;
    FFilterText = AValue;
    FRegExpr.SetRegEx(AValue);
    ForgetVerdicts();
    FSelected = nullptr;
}

void TEDFplusAnnotationListIterator::SetIgnoreLetterCase(bool AValue) {
    if (FRegExpr.IgnoreCase() == AValue)
        return;
    FRegExpr.SetIgnoreCase(AValue);
    ForgetVerdicts();
    FSelected = nullptr;
}

void TEDFplusAnnotationListIterator::SetSignalIndex(int32_t AValue) {
    if (FSignalIndex == AValue)
        return;
    FSignalIndex = AValue;
    FSelected = nullptr;
}

// Must follow any change to FTstart or FTend: WalkFrom compares ticks where it can and would
// otherwise walk the old period. The 0 for a bound off the grid is a filler, as the flag sends the
// comparison to the value itself.
void TEDFplusAnnotationListIterator::NoteBounds() {
    FTstartOnGrid = OnTimeGrid(FTstart);
    FTstartTicks = FTstartOnGrid ? ToTicks(FTstart) : 0;
    FTendOnGrid = OnTimeGrid(FTend);
    FTendTicks = FTendOnGrid ? ToTicks(FTend) : 0;
}

void TEDFplusAnnotationListIterator::SetTstart(long double AValue) {
    if (SameBound(FTstart, AValue))
        return;
    FTstart = AValue;
    NoteBounds();
    FSelected = nullptr;
}

void TEDFplusAnnotationListIterator::SetTend(long double AValue) {
    if (SameBound(FTend, AValue))
        return;
    FTend = AValue;
    NoteBounds();
    FSelected = nullptr;
}

// The fields are set directly, because the setters would clear the selection that is copied here.
// The verdicts are not taken over but built again as this iterator walks.
void TEDFplusAnnotationListIterator::Assign(const TEDFplusAnnotationListIterator& ASource) {
    FEDFplusTAL = ASource.FEDFplusTAL;
    FFilterText = ASource.FFilterText;
    FRegExpr.SetRegEx(ASource.FFilterText);
    FRegExpr.SetIgnoreCase(ASource.IgnoreLetterCase());
    ForgetVerdicts();
    FMatchRegExpr = ASource.FMatchRegExpr;
    FRemoveSignalIdentifier = ASource.FRemoveSignalIdentifier;
    FTstart = ASource.FTstart;
    FTend = ASource.FTend;
    NoteBounds();
    FSelected = ASource.FSelected;
    FSignalIndex = ASource.FSignalIndex;
}

bool TEDFplusAnnotationListIterator::SelectFirst() {
    HP_ASSERT(FEDFplusTAL != nullptr, kAssertObjectNotInitialized);
    if (!FEDFplusTAL->SelectFirst(FSelected)) {
        FSelected = nullptr;
        return false;
    }
    return Walk();
}

bool TEDFplusAnnotationListIterator::SelectNext() {
    HP_ASSERT(FEDFplusTAL != nullptr, kAssertObjectNotInitialized);
    TEDFplusAnnotationList& list = *FEDFplusTAL;
    // Once every record is read, the list's step is one position on: taken here, under the lock the walk
    // holds anyway.
    if (FSelected != nullptr && list.AllRecordsRead()) {
        const std::lock_guard lock(list.AnnotationsListLock());
        list.SetLastError({});
        const int32_t index = list.HeldIndexOf(FSelected);
        // A selection the list does not hold gives a negative index, and the walk begins again at
        // position 0. Otherwise index 4 leads to 5; in a list of five that is past the end, which
        // must be caught here because WalkFrom reads its first item unchecked.
        const size_t next = index < 0 ? 0 : static_cast<size_t>(index) + 1;
        if (next >= list.FAnnotationsList.size()) {
            FSelected = nullptr;
            return false;
        }
        return WalkFrom(next);
    }
    if (!list.SelectNext(FSelected)) {
        FSelected = nullptr;
        return false;
    }
    return Walk();
}

// The answer is kept per text number, so annotations of a list that share a number cost one run of
// the expression. In the table -1 means not asked yet, 0 no match and 1 a match; number 7 on an
// empty table makes eight entries, of which the last is filled now.
bool TEDFplusAnnotationListIterator::FilterMatches(const TEDFPlusAnnotation& AAnnotation) {
    const std::string_view text =
        FRemoveSignalIdentifier ? AAnnotation.UnlinkedText() : std::string_view(AAnnotation.Annotation());
    const uint32_t number = AAnnotation.TextNumber();
    const TCustomEDFplusAnnotationList* owner = AAnnotation.Owner();
    if (number == TCustomEDFplusAnnotationList::kNoTextNumber || owner == nullptr)
        return FilterMatches(text);
    if (owner->Serial() != FVerdictsList) {
        FVerdicts.clear();
        FVerdictsList = owner->Serial();
    }
    if (number >= FVerdicts.size())
        FVerdicts.resize(number + 1, -1);
    int8_t& verdict = FVerdicts[number];
    if (verdict < 0)
        verdict = FRegExpr.Match(text) ? 1 : 0;
    return verdict == 1;
}

// Texts without a number go through a ring of recent answers. Count grows up to kSize and stays
// there, while Next wraps round and overwrites the oldest entry, so the search covers filled
// places only.
bool TEDFplusAnnotationListIterator::FilterMatches(std::string_view AText) {
    for (size_t i = 0; i < FMemo.Count; ++i)
        if (FMemo.Texts[i] == AText)
            return FMemo.Matches[i];
    const bool matches = FRegExpr.Match(AText);
    FMemo.Texts[FMemo.Next] = AText;
    FMemo.Matches[FMemo.Next] = matches;
    FMemo.Next = (FMemo.Next + 1) % TFilterMemo::kSize;
    FMemo.Count = std::min(FMemo.Count + 1, TFilterMemo::kSize);
    return matches;
}

// The caller holds the list's lock and passes an index below the list's size. The items must stand
// in order of onset, since the walk ends at the first one that starts after the period.
bool TEDFplusAnnotationListIterator::WalkFrom(size_t AIndex) {
    const TEDFplusAnnotationList& list = *FEDFplusTAL;
    const std::vector<std::unique_ptr<TEDFPlusAnnotation>>& items = list.FAnnotationsList;
    const size_t count = items.size();
    // The same tests as Walk's, on the ticks each annotation keeps.
    const TBound start{FTstart, FTstartTicks, FTstartOnGrid}, end{FTend, FTendTicks, FTendOnGrid};
    // The values themselves only off the grid: a step reads the first bytes of an annotation alone.
    auto onsetTo = [](const TEDFPlusAnnotation& a, const TBound& ABound) {
        return a.FOnsetOnGrid && ABound.OnGrid ? a.FOnsetTicks <=> ABound.Ticks
                                               : CompareTimes(a.FOnset, ABound.Value);
    };
    auto endTo = [](const TEDFPlusAnnotation& a, const TBound& ABound) {
        return a.FEndOnGrid && ABound.OnGrid ? a.FEndTicks <=> ABound.Ticks
                                             : CompareTimes(a.TemporalEnd(), ABound.Value);
    };
    // An annotation is before the period only if its end is too. With a start of 30 s, one from 20
    // to 35 s stays in, as does one ending exactly at 30, while one from 20 to 25 is passed over.
    auto beforePeriod = [&](const TEDFPlusAnnotation& a) {
        return onsetTo(a, start) < 0 && endTo(a, start) < 0;
    };
    // Written as a negation so that an unordered comparison, as a NaN gives, counts as past the
    // end.
    auto afterPeriod = [&](const TEDFPlusAnnotation& a) { return !(onsetTo(a, end) <= 0); };
    const uint64_t serial = list.Serial();
    // Reads a verdict straight from the table when it is there for this list; FilterMatches
    // answers the rest and fills the table for later steps.
    auto matches = [&](const TEDFPlusAnnotation& a) {
        const uint32_t number = a.FTextNumber;
        if (a.FOwner == &list && FVerdictsList == serial && number < FVerdicts.size() &&
            FVerdicts[number] >= 0)
            return FVerdicts[number] == 1;
        return FilterMatches(a);
    };

    size_t i = AIndex;
    const TEDFPlusAnnotation* current = items[i].get();
    if (onsetTo(*current, start) < 0)
        while (beforePeriod(*current) && i + 1 < count)
            current = items[++i].get();

    const bool anyText = FRegExpr.RegEx().empty();
    bool found = false;
    while (!afterPeriod(*current)) {
        if (!beforePeriod(*current) && (FSignalIndex == -1 || current->FAnnotationSignalNr == FSignalIndex)) {
            // With FMatchRegExpr false the filter is turned round, and the annotations that do not
            // match are found. An empty expression lets any text through in either case.
            found = anyText || matches(*current) == FMatchRegExpr;
            if (found)
                break;
        }
        if (++i >= count)
            break;
        current = items[i].get();
    }
    FSelected = found ? items[i].get() : nullptr;
    return found;
}

// Needs a selection that is not null and tests that annotation first, then the ones after it. The
// result is left in FSelected, which becomes null when the period ends or the list runs out
// without a match.
bool TEDFplusAnnotationListIterator::Walk() {
    TEDFplusAnnotationList& list = *FEDFplusTAL;
    TEDFPlusAnnotation* current = FSelected;
    // Once every record is read, the walk holds the list's lock and steps by position; before, each step
    // reads the records it needs.
    std::unique_lock<std::recursive_mutex> held;
    if (list.AllRecordsRead()) {
        held = std::unique_lock(list.AnnotationsListLock());
        // If the list gives no position for the annotation, the loop below still runs, with the
        // lock kept and NextByPosition as its step.
        if (const int32_t index = list.HeldIndexOf(current); index >= 0)
            return WalkFrom(static_cast<size_t>(index));
    }
    auto next = [&](TEDFPlusAnnotation*& AAnnotation) {
        if (!held)
            return list.SelectNext(AAnnotation);
        TEDFPlusAnnotation* following = list.NextByPosition(AAnnotation);
        if (following == nullptr)
            return false;
        AAnnotation = following;
        return true;
    };
    // The period's bounds follow the time grid, as every analysis does.
    auto beforePeriod = [this](const TEDFPlusAnnotation& a) {
        return TimeBefore(a.Onset(), FTstart) && TimeBefore(a.TemporalEnd(), FTstart);
    };
    // A NaN end lets nothing through.
    auto afterPeriod = [this](const TEDFPlusAnnotation& a) { return !TimeAtOrBefore(a.Onset(), FTend); };

    if (TimeBefore(current->Onset(), FTstart))
        while (beforePeriod(*current) && next(current)) {
        }

    bool found = false;
    while (!afterPeriod(*current)) {
        const bool skip =
            beforePeriod(*current) || (FSignalIndex != -1 && current->AnnotationSignalNr() != FSignalIndex);
        if (!skip) {
            if (FRegExpr.RegEx().empty()) {
                found = true;
            } else {
                found = FilterMatches(*current) == FMatchRegExpr;
            }
            if (found)
                break;
        }
        if (!next(current))
            break;
    }
    FSelected = found ? current : nullptr;
    return found;
}

} // namespace hypnova
