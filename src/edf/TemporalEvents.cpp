#include "edf/TemporalEvents.h"

#include <algorithm>
#include <cmath>

#include "edf/TimeGrid.h"

namespace hypnova {

bool EventsContainInterval(const TTemporalEventList* AList, long double a, long double b) {
    if (!AList)
        return false;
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

namespace {

// How many of the ascending values are at or below ALimit: the partition point, found without a branch
// that the processor mispredicts half the time (the analyses search once or twice per annotation).
size_t CountAtOrBelow(const std::vector<int64_t>& AValues, size_t ACount, int64_t ALimit) {
    if (ACount == 0)
        return 0;
    const int64_t* first = AValues.data();
    const int64_t* base = first;
    for (size_t n = ACount; n > 1;) {
        const size_t half = n / 2;
        base = base[half] <= ALimit ? base + half : base;
        n -= half;
    }
    return static_cast<size_t>(base - first) + (*base <= ALimit ? 1 : 0);
}

// CountAtOrBelow of two ascending arrays of one length at once: the two searches' loads overlap instead of
// waiting on each other.
std::pair<size_t, size_t> CountBothAtOrBelow(const std::vector<int64_t>& AFirst, int64_t AFirstLimit,
                                             const std::vector<int64_t>& ASecond, int64_t ASecondLimit) {
    const size_t count = AFirst.size();
    if (count == 0)
        return {0, 0};
    const int64_t* first = AFirst.data();
    const int64_t* second = ASecond.data();
    for (size_t n = count; n > 1;) {
        const size_t half = n / 2;
        first = first[half] <= AFirstLimit ? first + half : first;
        second = second[half] <= ASecondLimit ? second + half : second;
        n -= half;
    }
    return {static_cast<size_t>(first - AFirst.data()) + (*first <= AFirstLimit ? 1 : 0),
            static_cast<size_t>(second - ASecond.data()) + (*second <= ASecondLimit ? 1 : 0)};
}

} // namespace

TSortedTemporalEvents::TSortedTemporalEvents(TTemporalEventList AEvents) {
    std::erase_if(AEvents, [](const ITemporalEvent& event) {
        return !event || std::isnan(event->TemporalStart()) || std::isnan(event->TemporalEnd());
    });
    const size_t count = AEvents.size();
    FStarts.reserve(count);
    for (const ITemporalEvent& event : AEvents)
        FStarts.push_back(event->TemporalStart());
    if (std::all_of(FStarts.begin(), FStarts.end(), OnTimeGrid)) {
        // Sorted on the starts' ticks with the position as the tie-break: the stable order by start that
        // the comparison of the times gives, without a call through each event at every comparison.
        std::vector<std::pair<TTicks, size_t>> keys;
        keys.reserve(count);
        for (size_t i = 0; i < count; ++i)
            keys.emplace_back(ToTicks(FStarts[i]), i);
        if (!std::is_sorted(keys.begin(), keys.end())) {
            std::sort(keys.begin(), keys.end());
            TTemporalEventList events;
            events.reserve(count);
            std::vector<long double> starts;
            starts.reserve(count);
            for (const auto& key : keys) {
                events.push_back(std::move(AEvents[key.second]));
                starts.push_back(FStarts[key.second]);
            }
            AEvents = std::move(events);
            FStarts = std::move(starts);
        }
        FStartTicks.reserve(count);
        for (const auto& key : keys)
            FStartTicks.push_back(key.first);
    } else {
        std::stable_sort(AEvents.begin(), AEvents.end(),
                         [](const ITemporalEvent& A, const ITemporalEvent& B) {
                             return TimeBefore(A->TemporalStart(), B->TemporalStart());
                         });
        FStarts.clear();
        for (const ITemporalEvent& event : AEvents)
            FStarts.push_back(event->TemporalStart());
    }
    FEvents = std::move(AEvents);
    FLatestEnds.reserve(count);
    for (const ITemporalEvent& event : FEvents) {
        const long double end = event->TemporalEnd();
        FLatestEnds.push_back(
            FLatestEnds.empty() || TimeBefore(FLatestEnds.back(), end) ? end : FLatestEnds.back());
    }
    FOnGrid = FStartTicks.size() == count && std::all_of(FLatestEnds.begin(), FLatestEnds.end(), OnTimeGrid);
    if (FOnGrid) {
        FLatestEndTicks.reserve(count);
        for (const long double end : FLatestEnds)
            FLatestEndTicks.push_back(ToTicks(end));
    } else {
        FStartTicks.clear();
    }
}

size_t TSortedTemporalEvents::StartingAtOrBefore(long double ATime) const {
    const auto it = std::partition_point(FStarts.begin(), FStarts.end(),
                                         [&](long double AStart) { return TimeAtOrBefore(AStart, ATime); });
    return static_cast<size_t>(it - FStarts.begin());
}

size_t TSortedTemporalEvents::TicksStartingAtOrBefore(int64_t ATicks) const {
    return CountAtOrBelow(FStartTicks, FStartTicks.size(), ATicks);
}

ITemporalEvent TSortedTemporalEvents::FindOverlapping(long double a, long double b) const {
    const size_t index = OverlappingIndex(a, b);
    return index < FEvents.size() ? FEvents[index] : nullptr;
}

size_t TSortedTemporalEvents::OverlappingIndex(long double a, long double b) const {
    // Among the events that start at or before b, the first whose end reaches a: where the latest end
    // first reaches a, that event's own end does.
    if (std::isnan(a))
        return FEvents.size();
    size_t candidates = 0, index = 0;
    if (FOnGrid && OnTimeGrid(a) && OnTimeGrid(b)) {
        // The same searches on the ticks: each test answers as its counterpart below does.
        // The latest ends before a are those at or below its tick less one; they only grow, so those among
        // the candidates are the first of them all.
        const auto [starting, ending] =
            CountBothAtOrBelow(FStartTicks, ToTicks(b), FLatestEndTicks, ToTicks(a) - 1);
        candidates = starting;
        index = std::min(ending, candidates);
    } else {
        candidates = StartingAtOrBefore(b);
        const auto ends = FLatestEnds.begin();
        index =
            static_cast<size_t>(std::partition_point(ends, ends + static_cast<std::ptrdiff_t>(candidates),
                                                     [&](long double AEnd) { return TimeBefore(AEnd, a); }) -
                                ends);
    }
    return index < candidates ? index : FEvents.size();
}

ITemporalEvent TSortedTemporalEvents::FindOverlapping(const TCustomTemporalEvent& AEvent) const {
    return FindOverlapping(AEvent.TemporalStart(), AEvent.TemporalEnd());
}

bool TSortedTemporalEvents::ContainsInterval(long double a, long double b) const {
    if (FOnGrid && OnTimeGrid(a) && OnTimeGrid(b)) {
        const size_t candidates = TicksStartingAtOrBefore(ToTicks(a));
        return candidates > 0 && ToTicks(b) <= FLatestEndTicks[candidates - 1];
    }
    const size_t candidates = StartingAtOrBefore(a);
    return candidates > 0 && TimeAtOrBefore(b, FLatestEnds[candidates - 1]);
}

} // namespace hypnova
