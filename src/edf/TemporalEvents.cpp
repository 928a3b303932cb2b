#include "edf/TemporalEvents.h"

#include <algorithm>

namespace hypnova {

bool EventsContainInterval(const TTemporalEventList* AList, long double a, long double b) {
    if (!AList)
        return false;
    return std::any_of(AList->begin(), AList->end(), [&](const ITemporalEvent& event) {
        return event && event->TemporalStart() <= a && event->TemporalEnd() >= b;
    });
}

bool EventsOverlap(const TCustomTemporalEvent& AEvent1, const TCustomTemporalEvent& AEvent2) {
    return AEvent1.TemporalStart() <= AEvent2.TemporalEnd() && AEvent1.TemporalEnd() >= AEvent2.TemporalStart();
}

ITemporalEvent FindOverlappingEvent(const TCustomTemporalEvent& AEvent, const TTemporalEventList& AList) {
    const auto it = std::find_if(AList.begin(), AList.end(), [&](const ITemporalEvent& event) {
        return event && EventsOverlap(AEvent, *event);
    });
    return it == AList.end() ? nullptr : *it;
}

ITemporalEvent FindOverlappingEvent(const TTemporalEventList& AList, long double a, long double b) {
    const auto it = std::find_if(AList.begin(), AList.end(), [&](const ITemporalEvent& event) {
        return event && a <= event->TemporalEnd() && b >= event->TemporalStart();
    });
    return it == AList.end() ? nullptr : *it;
}

}  // namespace hypnova
