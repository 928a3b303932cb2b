// Anything that occupies a closed time interval (seconds from the file start), and overlap searches over
// lists of such events.
#pragma once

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

// All comparisons are exact and include the bounds.
// Some event of the list covers [a, b]; false for an absent or empty list.
bool EventsContainInterval(const TTemporalEventList* AList, long double a, long double b);
bool EventsOverlap(const TCustomTemporalEvent& AEvent1, const TCustomTemporalEvent& AEvent2);
// The first event of the list, in list order, that overlaps the event or [a, b]; null when none.
ITemporalEvent FindOverlappingEvent(const TCustomTemporalEvent& AEvent, const TTemporalEventList& AList);
ITemporalEvent FindOverlappingEvent(const TTemporalEventList& AList, long double a, long double b);

}  // namespace hypnova
