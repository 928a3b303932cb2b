// Anything that occupies a closed time interval (seconds from the file start), and overlap searches over
// lists of such events. Every comparison follows the time grid (edf/TimeGrid.h) and includes the bounds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace hypnova {

class TCustomTemporalEvent {
public:
    virtual ~TCustomTemporalEvent() = default;
    virtual long double TemporalStart() const = 0;
    virtual long double TemporalEnd() const = 0;
};

using ITemporalEvent = std::shared_ptr<TCustomTemporalEvent>;
using TTemporalEventList = std::vector<ITemporalEvent>;

// The plain event: a start and an end.
class TemporalEvent : public TCustomTemporalEvent {
public:
    TemporalEvent(long double AStart, long double AEnd) : Fstart(AStart), Fend(AEnd) {}
    long double TemporalStart() const override { return Fstart; }
    long double TemporalEnd() const override { return Fend; }

private:
    long double Fstart;
    long double Fend;
};

// One search over a list, in list order. For many searches over one list use TSortedTemporalEvents.
// Some event of the list covers [a, b]; false for an absent or empty list.
bool EventsContainInterval(const TTemporalEventList* AList, long double a, long double b);
bool EventsOverlap(const TCustomTemporalEvent& AEvent1, const TCustomTemporalEvent& AEvent2);
// The first event of the list, in list order, that overlaps the event or [a, b]; null when none.
ITemporalEvent FindOverlappingEvent(const TCustomTemporalEvent& AEvent, const TTemporalEventList& AList);
ITemporalEvent FindOverlappingEvent(const TTemporalEventList& AList, long double a, long double b);

// Events sorted by start (equal starts keep their list order) for repeated searches, each a binary
// search. For a list already in start order, as the analyses build theirs from the annotation list, the
// answers are those of the list-order searches above. Events with a NaN bound overlap nothing and are
// left out.
class TSortedTemporalEvents {
public:
    TSortedTemporalEvents() = default;
    explicit TSortedTemporalEvents(TTemporalEventList AEvents);

    size_t Count() const { return FEvents.size(); }
    // The first event, in start order, that overlaps [a, b] or the event; null when none.
    ITemporalEvent FindOverlapping(long double a, long double b) const;
    ITemporalEvent FindOverlapping(const TCustomTemporalEvent& AEvent) const;
    bool Overlaps(long double a, long double b) const { return OverlappingIndex(a, b) < FEvents.size(); }
    // Some event covers [a, b].
    bool ContainsInterval(long double a, long double b) const;

private:
    // Where FindOverlapping's event is, or Count() when there is none; no copy of an event is made.
    size_t OverlappingIndex(long double a, long double b) const;
    // The number of events that start at or before ATime.
    size_t StartingAtOrBefore(long double ATime) const;
    // The same for a time on the grid, in ticks, when every start and latest end is on it too.
    size_t TicksStartingAtOrBefore(int64_t ATicks) const;

    TTemporalEventList FEvents;
    std::vector<long double> FStarts;
    // The latest end among the events up to each position: it only grows, so it can be searched too.
    std::vector<long double> FLatestEnds;
    // Both again in ticks of the time grid, searched instead when they and the searched times are all on
    // it: there the comparison of ticks is the comparison of the times (edf/TimeGrid.h).
    std::vector<int64_t> FStartTicks;
    std::vector<int64_t> FLatestEndTicks;
    bool FOnGrid = false;
};

} // namespace hypnova
