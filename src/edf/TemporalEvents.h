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

// Closed intervals sorted by start (equal starts keep their list order) for repeated searches, each a
// binary search; intervals with a NaN bound overlap nothing and are left out. For analyses that only ask
// whether something overlaps, without an event object for each interval.
class TSortedIntervals {
public:
    struct TInterval {
        long double Start, End;
    };
    static constexpr size_t kNone = static_cast<size_t>(-1);

    TSortedIntervals() = default;
    // AOrder, when given, receives the list positions of the intervals kept, in their sorted order.
    explicit TSortedIntervals(std::vector<TInterval> AIntervals, std::vector<size_t>* AOrder = nullptr);

    size_t Count() const { return FStarts.size(); }
    // The position in start order of the first interval that overlaps [a, b]; kNone when none.
    size_t FindOverlapping(long double a, long double b) const;
    bool Overlaps(long double a, long double b) const { return FindOverlapping(a, b) != kNone; }
    // Some interval covers [a, b].
    bool ContainsInterval(long double a, long double b) const;

    // Overlap searches whose bounds mostly grow, as a walk in onset order asks them: each goes on from where
    // the last one ended, by steps that double, instead of searching the whole list anew. The answers are
    // Overlaps'; the intervals must outlive the sweep.
    class TSweep {
    public:
        explicit TSweep(const TSortedIntervals& AIntervals) : FIntervals(AIntervals) {}
        bool Overlaps(long double a, long double b);

    private:
        const TSortedIntervals& FIntervals;
        int64_t FLastStart = INT64_MIN; // the last b, in ticks, and the intervals starting at or before it
        size_t FStarting = 0;
        int64_t FLastEnd = INT64_MIN; // the last a less a tick, and the first latest end above it
        size_t FEnding = 0;
    };

private:
    // The number of intervals that start at or before ATime.
    size_t StartingAtOrBefore(long double ATime) const;

    std::vector<long double> FStarts;
    // The latest end among the intervals up to each position: it only grows, so it can be searched too.
    std::vector<long double> FLatestEnds;
    // Both again in ticks, when every bound lies on the time grid.
    bool FOnGrid = false;
    std::vector<int64_t> FStartTicks, FLatestEndTicks;
};

// Events sorted by start for repeated searches, as TSortedIntervals sorts their spans. For a list already
// in start order, as the analyses build theirs from the annotation list, the answers are those of the
// list-order searches above. Events with a NaN bound overlap nothing and are left out.
class TSortedTemporalEvents {
public:
    TSortedTemporalEvents() = default;
    explicit TSortedTemporalEvents(TTemporalEventList AEvents);

    size_t Count() const { return FEvents.size(); }
    // The first event, in start order, that overlaps [a, b] or the event; null when none.
    ITemporalEvent FindOverlapping(long double a, long double b) const;
    ITemporalEvent FindOverlapping(const TCustomTemporalEvent& AEvent) const;
    bool Overlaps(long double a, long double b) const { return FSpans.Overlaps(a, b); }
    // Some event covers [a, b].
    bool ContainsInterval(long double a, long double b) const { return FSpans.ContainsInterval(a, b); }

private:
    TTemporalEventList FEvents; // in the order of FSpans
    TSortedIntervals FSpans;
};

} // namespace hypnova
