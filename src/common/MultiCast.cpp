/*
 * Keeps the subscriber's side of the link between events and subscribers, so that a destroyed
 * subscriber leaves its events.
 */
#include "common/MultiCast.h"

namespace hypnova {

TCustomMultiCastEvent::~TCustomMultiCastEvent() = default;

void TCustomMultiCastEvent::Register(TMultiCastSubscriber* ASubscriber) {
    auto& events = ASubscriber->FEvents;
    if (std::find(events.begin(), events.end(), this) == events.end())
        events.push_back(this);
}

void TCustomMultiCastEvent::Unregister(TMultiCastSubscriber* ASubscriber) {
    std::erase(ASubscriber->FEvents, this);
}

TMultiCastSubscriber::~TMultiCastSubscriber() {
    // RemoveObject leads to Unregister, which erases from FEvents, so the loop needs a copy.
    const std::vector<TCustomMultiCastEvent*> events = FEvents;
    for (TCustomMultiCastEvent* event : events)
        event->RemoveObject(this);
}

} // namespace hypnova
