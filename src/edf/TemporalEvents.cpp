/*
 * Tests closed time intervals for overlap and cover, comparing bounds on the time grid so that
 * touching intervals overlap. The free functions scan a list in its own order and skip null
 * entries. The sorted class prepares once instead: it filters and sorts the events, then keeps
 * their starts and a running latest end in arrays that share the events' indexes. A query bisects
 * the starts for candidates, then consults the latest ends. Both arrays hold copied times, so
 * later changes to an event's bounds go unseen.
 */
#include "edf/TemporalEvents.h"

#include <algorithm>
#include <cmath>

#include "edf/TimeGrid.h"

namespace hypnova {

bool EventsContainInterval(const TTemporalEventList* AList, long double a, long double b) {
    if (!AList)
        return false;
    // One event has to cover the whole interval: [0, 5] and [5, 10] together do not cover [3, 7].
    return std::any_of(AList->begin(), AList->end(), [&](const ITemporalEvent& event) {
        return event && TimeAtOrBefore(event->TemporalStart(), a) && TimeAtOrBefore(b, event->TemporalEnd());
    });
}

bool EventsOverlap(const TCustomTemporalEvent& AEvent1, const TCustomTemporalEvent& AEvent2) {
    return IntervalsOverlap(AEvent1.TemporalStart(), AEvent1.TemporalEnd(), AEvent2.TemporalStart(),
                            AEvent2.TemporalEnd());
}

ITemporalEvent FindOverlappingEvent(const TCustomTemporalEvent& AEvent, const TTemporalEventList& AList) {
    return FindOverlappingEvent(AList, AEvent.TemporalStart(), AEvent.TemporalEnd());
}

ITemporalEvent FindOverlappingEvent(const TTemporalEventList& AList, long double a, long double b) {
    const auto it = std::find_if(AList.begin(), AList.end(), [&](const ITemporalEvent& event) {
        return event && IntervalsOverlap(a, b, event->TemporalStart(), event->TemporalEnd());
    });
    return it == AList.end() ? nullptr : *it;
}

TSortedTemporalEvents::TSortedTemporalEvents(TTemporalEventList AEvents) {
    // NaN compares false with everything, which would break the ordering that the sort and the
    // binary searches rely on.
    std::erase_if(AEvents, [](const ITemporalEvent& event) {
        return !event || std::isnan(event->TemporalStart()) || std::isnan(event->TemporalEnd());
    });
    std::stable_sort(AEvents.begin(), AEvents.end(), [](const ITemporalEvent& A, const ITemporalEvent& B) {
        return TimeBefore(A->TemporalStart(), B->TemporalStart());
    });
    FEvents = std::move(AEvents);
    FStarts.reserve(FEvents.size());
    FLatestEnds.reserve(FEvents.size());
    for (const ITemporalEvent& event : FEvents) {
        FStarts.push_back(event->TemporalStart());
        const long double end = event->TemporalEnd();
        FLatestEnds.push_back(
            FLatestEnds.empty() || TimeBefore(FLatestEnds.back(), end) ? end : FLatestEnds.back());
    }
}

size_t TSortedTemporalEvents::StartingAtOrBefore(long double ATime) const {
    const auto it = std::partition_point(FStarts.begin(), FStarts.end(),
                                         [&](long double AStart) { return TimeAtOrBefore(AStart, ATime); });
    return static_cast<size_t>(it - FStarts.begin());
}

// A NaN a has to be caught first: no end compares before it, so the search would stop at index 0
// and report a false overlap.
ITemporalEvent TSortedTemporalEvents::FindOverlapping(long double a, long double b) const {
    // Among the events that start at or before b, the first whose end reaches a: where the latest end
    // first reaches a, that event's own end does.
    if (std::isnan(a))
        return nullptr;
    const size_t candidates = StartingAtOrBefore(b);
    const auto ends = FLatestEnds.begin();
    // For events [0, 10], [2, 4], [11, 12] and the query [10.5, 11], the latest ends are 10, 10,
    // 12, so index 2 is found.
    const auto it = std::partition_point(ends, ends + static_cast<std::ptrdiff_t>(candidates),
                                         [&](long double AEnd) { return TimeBefore(AEnd, a); });
    const auto index = static_cast<size_t>(it - ends);
    if (index >= candidates)
        return nullptr;
    return FEvents[index];
}

ITemporalEvent TSortedTemporalEvents::FindOverlapping(const TCustomTemporalEvent& AEvent) const {
    return FindOverlapping(AEvent.TemporalStart(), AEvent.TemporalEnd());
}

bool TSortedTemporalEvents::ContainsInterval(long double a, long double b) const {
    const size_t candidates = StartingAtOrBefore(a);
    // The event with the latest end also starts by a, so it covers the interval alone. Without
    // candidates the index would wrap.
    return candidates > 0 && TimeAtOrBefore(b, FLatestEnds[candidates - 1]);
}

} // namespace hypnova
