#include "edf/TemporalEvents.h"

#include <algorithm>
#include <cmath>
#include <utility>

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

namespace {

// How many of the first ACount ascending values are at or below ALimit: the partition point, found without
// a branch that the processor would mispredict half the time (the analyses search once or twice per
// annotation).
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

// The first position from AFrom on whose value is above ALimit, in ascending values: steps that double
// from AFrom, then halving, so a near answer costs a step or two and a far one a binary search.
size_t FirstAbove(const std::vector<int64_t>& AValues, size_t AFrom, int64_t ALimit) {
    const size_t count = AValues.size();
    if (AFrom >= count || AValues[AFrom] > ALimit)
        return AFrom;
    size_t low = AFrom, step = 1; // AValues[low] is at or below ALimit
    while (low + step < count && AValues[low + step] <= ALimit) {
        low += step;
        step *= 2;
    }
    const size_t high = std::min(low + step, count);
    return static_cast<size_t>(std::upper_bound(AValues.begin() + static_cast<std::ptrdiff_t>(low + 1),
                                                AValues.begin() + static_cast<std::ptrdiff_t>(high), ALimit) -
                               AValues.begin());
}

} // namespace

TSortedIntervals::TSortedIntervals(std::vector<TInterval> AIntervals, std::vector<size_t>* AOrder) {
    std::vector<size_t> kept;
    kept.reserve(AIntervals.size());
    for (size_t i = 0; i < AIntervals.size(); ++i)
        if (!std::isnan(AIntervals[i].Start) && !std::isnan(AIntervals[i].End))
            kept.push_back(i);
    // The analyses mostly pass their intervals in start order: those need no sorting. Others are sorted by
    // start, equal starts in list order; on the grid by ticks and list position.
    const auto before = [&](size_t A, size_t B) {
        return TimeBefore(AIntervals[A].Start, AIntervals[B].Start);
    };
    if (!std::is_sorted(kept.begin(), kept.end(), before)) {
        const bool onGrid = std::all_of(kept.begin(), kept.end(),
                                        [&](size_t AIndex) { return OnTimeGrid(AIntervals[AIndex].Start); });
        if (onGrid) {
            std::vector<std::pair<TTicks, size_t>> keys(kept.size());
            for (size_t i = 0; i < kept.size(); ++i)
                keys[i] = {ToTicks(AIntervals[kept[i]].Start), kept[i]};
            std::sort(keys.begin(), keys.end());
            for (size_t i = 0; i < kept.size(); ++i)
                kept[i] = keys[i].second;
        } else {
            std::stable_sort(kept.begin(), kept.end(), before);
        }
    }
    FStarts.reserve(kept.size());
    FLatestEnds.reserve(kept.size());
    for (const size_t i : kept) {
        FStarts.push_back(AIntervals[i].Start);
        const long double end = AIntervals[i].End;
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
    if (AOrder != nullptr)
        *AOrder = std::move(kept);
}

size_t TSortedIntervals::StartingAtOrBefore(long double ATime) const {
    if (FOnGrid && OnTimeGrid(ATime))
        return CountAtOrBelow(FStartTicks, FStartTicks.size(), ToTicks(ATime));
    const auto it = std::partition_point(FStarts.begin(), FStarts.end(),
                                         [&](long double AStart) { return TimeAtOrBefore(AStart, ATime); });
    return static_cast<size_t>(it - FStarts.begin());
}

size_t TSortedIntervals::FindOverlapping(long double a, long double b) const {
    // Among the intervals that start at or before b, the first whose end reaches a: where the latest end
    // first reaches a, that interval's own end does.
    if (std::isnan(a))
        return kNone;
    const size_t candidates = StartingAtOrBefore(b);
    size_t index = 0;
    if (FOnGrid && OnTimeGrid(a)) {
        // The latest ends before a are those at or below its tick less one.
        index = CountAtOrBelow(FLatestEndTicks, candidates, ToTicks(a) - 1);
    } else {
        const auto ends = FLatestEnds.begin();
        index =
            static_cast<size_t>(std::partition_point(ends, ends + static_cast<std::ptrdiff_t>(candidates),
                                                     [&](long double AEnd) { return TimeBefore(AEnd, a); }) -
                                ends);
    }
    return index < candidates ? index : kNone;
}

bool TSortedIntervals::TSweep::Overlaps(long double a, long double b) {
    if (!FIntervals.FOnGrid || !OnTimeGrid(a) || !OnTimeGrid(b))
        return FIntervals.Overlaps(a, b);
    const int64_t start = ToTicks(b);
    FStarting = FirstAbove(FIntervals.FStartTicks, start >= FLastStart ? FStarting : 0, start);
    FLastStart = start;
    // The latest ends before a are those at or below its tick less one.
    const int64_t end = ToTicks(a) - 1;
    FEnding = FirstAbove(FIntervals.FLatestEndTicks, end >= FLastEnd ? FEnding : 0, end);
    FLastEnd = end;
    return FEnding < FStarting;
}

bool TSortedIntervals::ContainsInterval(long double a, long double b) const {
    const size_t candidates = StartingAtOrBefore(a);
    if (FOnGrid && OnTimeGrid(b))
        return candidates > 0 && ToTicks(b) <= FLatestEndTicks[candidates - 1];
    return candidates > 0 && TimeAtOrBefore(b, FLatestEnds[candidates - 1]);
}

TSortedTemporalEvents::TSortedTemporalEvents(TTemporalEventList AEvents) {
    std::erase_if(AEvents, [](const ITemporalEvent& event) { return !event; });
    std::vector<TSortedIntervals::TInterval> spans;
    spans.reserve(AEvents.size());
    for (const ITemporalEvent& event : AEvents)
        spans.push_back({event->TemporalStart(), event->TemporalEnd()});
    std::vector<size_t> order;
    FSpans = TSortedIntervals(std::move(spans), &order);
    FEvents.reserve(order.size());
    for (const size_t i : order)
        FEvents.push_back(std::move(AEvents[i]));
}

ITemporalEvent TSortedTemporalEvents::FindOverlapping(long double a, long double b) const {
    const size_t index = FSpans.FindOverlapping(a, b);
    return index == TSortedIntervals::kNone ? nullptr : FEvents[index];
}

ITemporalEvent TSortedTemporalEvents::FindOverlapping(const TCustomTemporalEvent& AEvent) const {
    return FindOverlapping(AEvent.TemporalStart(), AEvent.TemporalEnd());
}

} // namespace hypnova
