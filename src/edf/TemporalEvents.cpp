#include "edf/TemporalEvents.h"

#include <algorithm>
#include <cmath>
#include <utility>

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

TSortedTemporalEvents::TSortedTemporalEvents(TTemporalEventList AEvents) {
    std::erase_if(AEvents, [](const ITemporalEvent& event) {
        return !event || std::isnan(event->TemporalStart()) || std::isnan(event->TemporalEnd());
    });
    FStarts.reserve(AEvents.size());
    for (const ITemporalEvent& event : AEvents)
        FStarts.push_back(event->TemporalStart());
    // The analyses mostly pass their events in start order: those need no sorting. Others are sorted by
    // the starts read once, equal starts in list order.
    const auto before = [](long double A, long double B) { return TimeBefore(A, B); };
    if (std::is_sorted(FStarts.begin(), FStarts.end(), before)) {
        FEvents = std::move(AEvents);
    } else {
        std::vector<size_t> order(AEvents.size());
        if (std::all_of(FStarts.begin(), FStarts.end(), OnTimeGrid)) {
            // On the grid: ticks, with the list position to keep equal starts in list order.
            std::vector<std::pair<TTicks, size_t>> keys(FStarts.size());
            for (size_t i = 0; i < keys.size(); ++i)
                keys[i] = {ToTicks(FStarts[i]), i};
            std::sort(keys.begin(), keys.end());
            for (size_t i = 0; i < keys.size(); ++i)
                order[i] = keys[i].second;
        } else {
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            std::stable_sort(order.begin(), order.end(),
                             [&](size_t A, size_t B) { return TimeBefore(FStarts[A], FStarts[B]); });
        }
        std::vector<long double> starts(order.size());
        FEvents.reserve(order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            FEvents.push_back(std::move(AEvents[order[i]]));
            starts[i] = FStarts[order[i]];
        }
        FStarts = std::move(starts);
    }
    FLatestEnds.reserve(FEvents.size());
    for (const ITemporalEvent& event : FEvents) {
        const long double end = event->TemporalEnd();
        FLatestEnds.push_back(
            FLatestEnds.empty() || TimeBefore(FLatestEnds.back(), end) ? end : FLatestEnds.back());
    }
    // On the grid two times compare as their ticks do, so the searches can step through integers.
    FOnGrid = std::all_of(FStarts.begin(), FStarts.end(), OnTimeGrid) &&
              std::all_of(FLatestEnds.begin(), FLatestEnds.end(), OnTimeGrid);
    if (FOnGrid) {
        FStartTicks.reserve(FStarts.size());
        FLatestEndTicks.reserve(FLatestEnds.size());
        for (size_t i = 0; i < FStarts.size(); ++i) {
            FStartTicks.push_back(ToTicks(FStarts[i]));
            FLatestEndTicks.push_back(ToTicks(FLatestEnds[i]));
        }
    }
}

size_t TSortedTemporalEvents::StartingAtOrBefore(long double ATime) const {
    if (FOnGrid && OnTimeGrid(ATime))
        return static_cast<size_t>(std::upper_bound(FStartTicks.begin(), FStartTicks.end(), ToTicks(ATime)) -
                                   FStartTicks.begin());
    const auto it = std::partition_point(FStarts.begin(), FStarts.end(),
                                         [&](long double AStart) { return TimeAtOrBefore(AStart, ATime); });
    return static_cast<size_t>(it - FStarts.begin());
}

ITemporalEvent TSortedTemporalEvents::FindOverlapping(long double a, long double b) const {
    // Among the events that start at or before b, the first whose end reaches a: where the latest end
    // first reaches a, that event's own end does.
    if (std::isnan(a))
        return nullptr;
    const size_t candidates = StartingAtOrBefore(b);
    size_t index = 0;
    if (FOnGrid && OnTimeGrid(a)) {
        const auto ends = FLatestEndTicks.begin();
        index = static_cast<size_t>(
            std::lower_bound(ends, ends + static_cast<std::ptrdiff_t>(candidates), ToTicks(a)) - ends);
    } else {
        const auto ends = FLatestEnds.begin();
        index =
            static_cast<size_t>(std::partition_point(ends, ends + static_cast<std::ptrdiff_t>(candidates),
                                                     [&](long double AEnd) { return TimeBefore(AEnd, a); }) -
                                ends);
    }
    if (index >= candidates)
        return nullptr;
    return FEvents[index];
}

ITemporalEvent TSortedTemporalEvents::FindOverlapping(const TCustomTemporalEvent& AEvent) const {
    return FindOverlapping(AEvent.TemporalStart(), AEvent.TemporalEnd());
}

bool TSortedTemporalEvents::ContainsInterval(long double a, long double b) const {
    const size_t candidates = StartingAtOrBefore(a);
    return candidates > 0 && TimeAtOrBefore(b, FLatestEnds[candidates - 1]);
}

} // namespace hypnova
