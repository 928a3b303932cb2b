// Multicast events: an ordered list of handlers, each tied to the object it belongs to, with a disable
// counter. An object that derives from TMultiCastSubscriber is taken out of every event it is in when it
// is destroyed.
#pragma once

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "common/Exceptions.h"

namespace hypnova {

class TMultiCastSubscriber;

// What a subscriber needs from an event to leave it.
class TCustomMultiCastEvent {
public:
    virtual ~TCustomMultiCastEvent();
    virtual void RemoveObject(const void* AObject) = 0;

protected:
    void Register(TMultiCastSubscriber* ASubscriber);
    void Unregister(TMultiCastSubscriber* ASubscriber);

private:
    std::vector<TMultiCastSubscriber*> FSubscribers;
};

class TMultiCastSubscriber {
public:
    TMultiCastSubscriber() = default;
    TMultiCastSubscriber(const TMultiCastSubscriber&) = delete;
    TMultiCastSubscriber& operator=(const TMultiCastSubscriber&) = delete;
    virtual ~TMultiCastSubscriber();

private:
    friend class TCustomMultiCastEvent;
    std::vector<TCustomMultiCastEvent*> FEvents;
};

template <class... TArgs> class TMultiCastEvent : public TCustomMultiCastEvent {
public:
    using THandler = std::function<void(TArgs...)>;

    TMultiCastEvent() = default;
    TMultiCastEvent(const TMultiCastEvent&) = delete;
    TMultiCastEvent& operator=(const TMultiCastEvent&) = delete;
    ~TMultiCastEvent() override {
        for (const TEntry& entry : FHandlers)
            if (entry.Subscriber)
                Unregister(entry.Subscriber);
    }

    // A handler is the object it belongs to and the name of its method; adding it twice does nothing.
    void Add(const void* AObject, const std::string& AMethod, THandler AHandler) {
        if (IndexOf(AObject, AMethod) >= 0)
            return;
        FHandlers.push_back({AObject, AMethod, std::move(AHandler), nullptr});
    }
    void Add(TMultiCastSubscriber* AObject, const std::string& AMethod, THandler AHandler) {
        if (IndexOf(AObject, AMethod) >= 0)
            return;
        FHandlers.push_back({AObject, AMethod, std::move(AHandler), AObject});
        Register(AObject);
    }
    void Remove(const void* AObject, const std::string& AMethod) {
        const int index = IndexOf(AObject, AMethod);
        if (index < 0)
            return;
        TMultiCastSubscriber* subscriber = FHandlers[static_cast<size_t>(index)].Subscriber;
        FHandlers.erase(FHandlers.begin() + index);
        ForgetIfUnused(subscriber);
    }
    void RemoveObject(const void* AObject) override {
        TMultiCastSubscriber* subscriber = nullptr;
        std::erase_if(FHandlers, [&](const TEntry& entry) {
            if (entry.Object == AObject && entry.Subscriber)
                subscriber = entry.Subscriber;
            return entry.Object == AObject;
        });
        ForgetIfUnused(subscriber);
    }
    // Calls every handler present now, in order. One handler failing does not keep the news from the
    // others; once all were called, the first failure is raised again for the caller to report.
    void Fire(TArgs... AArgs) const {
        if (FDisableCount != 0)
            return;
        const std::vector<TEntry> handlers = FHandlers;
        std::exception_ptr first;
        for (const TEntry& entry : handlers) {
            try {
                entry.Handler(AArgs...);
            } catch (const std::exception&) {
                if (!first)
                    first = std::current_exception();
            }
        }
        if (first)
            std::rethrow_exception(first);
    }
    void Disable() { ++FDisableCount; }
    void Enable() {
        HP_ASSERT(FDisableCount > 0, kAssertFailure);
        --FDisableCount;
    }
    size_t Count() const { return FHandlers.size(); }

private:
    struct TEntry {
        const void* Object;
        std::string Method;
        THandler Handler;
        TMultiCastSubscriber* Subscriber;
    };
    void ForgetIfUnused(TMultiCastSubscriber* ASubscriber) {
        if (ASubscriber && std::none_of(FHandlers.begin(), FHandlers.end(),
                                        [&](const TEntry& entry) { return entry.Subscriber == ASubscriber; }))
            Unregister(ASubscriber);
    }
    int IndexOf(const void* AObject, const std::string& AMethod) const {
        for (size_t i = 0; i < FHandlers.size(); ++i)
            if (FHandlers[i].Object == AObject && FHandlers[i].Method == AMethod)
                return static_cast<int>(i);
        return -1;
    }

    std::vector<TEntry> FHandlers;
    int FDisableCount = 0;
};

// A notify event: handlers receive the sender.
class TCustomMultiCastNotify : public TMultiCastEvent<void*> {
public:
    explicit TCustomMultiCastNotify(void* ASender = nullptr) : FSender(ASender) {}
    void DoEvent() { Fire(FSender); }
    // Fires with ASender as the sender, then restores the previous one.
    void DoEventFor(void* ASender) {
        // The sender is restored however the handlers end.
        struct TRestore {
            void*& Sender;
            void* Previous;
            ~TRestore() { Sender = Previous; }
        } restore{FSender, FSender};
        FSender = ASender;
        Fire(FSender);
    }
    void* Sender() const { return FSender; }

private:
    void* FSender;
};

} // namespace hypnova
