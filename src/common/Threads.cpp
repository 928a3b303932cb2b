/*
 * Runs the method on its own thread, keeps what it throws as a text, calls the end callback, then
 * sets the finished flag and wakes WaitFor. The destructor asks for a stop and joins, so it blocks
 * until the method returns.
 */
#include "common/Threads.h"

#include "common/Exceptions.h"

namespace hypnova {

TSimpleThread::TSimpleThread(TThreadMethod AMethod, void* AData)
    : FMethod(std::move(AMethod)), FData(AData) {}

TSimpleThread::~TSimpleThread() {
    Terminate();
    Join();
}

void TSimpleThread::Start(std::function<void()> AOnEnd) {
    HP_ASSERT(FMethod != nullptr, kAssertObjectNotAssigned);
    FThread = std::thread([this, onEnd = std::move(AOnEnd)] {
        try {
            FMethod(*this, FData);
        } catch (const std::exception& e) {
            FFailure = e.what();
        } catch (...) {
            FFailure = "an unknown object was thrown";
        }
        if (onEnd)
            onEnd();
        {
            // Setting the flag under the lock keeps a waiter from missing the wake-up between its
            // test and its sleep. FFailure is written earlier, so it is complete once the flag is
            // seen.
            const std::lock_guard lock(FLock);
            FFinished = true;
        }
        FEnded.notify_all();
    });
}

bool TSimpleThread::WaitFor(std::chrono::milliseconds ATimeout) {
    std::unique_lock lock(FLock);
    return FEnded.wait_for(lock, ATimeout, [this] { return FFinished.load(); });
}

void TSimpleThread::Join() {
    if (FThread.joinable())
        FThread.join();
}

} // namespace hypnova
