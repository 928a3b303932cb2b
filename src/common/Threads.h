// A worker thread that runs one function, with a stop request it checks between steps.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace hypnova {

class TSimpleThread {
public:
    using TThreadMethod = std::function<void(TSimpleThread& AThread, void* AData)>;

    // Created suspended; Start runs the method. A missing method is an assertion failure
    // "Object reference not assigned" when the thread runs (raised on Start, before any thread exists).
    TSimpleThread(TThreadMethod AMethod, void* AData);
    // Asks the thread to stop and waits for it.
    ~TSimpleThread();
    TSimpleThread(const TSimpleThread&) = delete;
    TSimpleThread& operator=(const TSimpleThread&) = delete;

    // AOnEnd runs on the worker thread after the method returned (also after an error in it).
    void Start(std::function<void()> AOnEnd = nullptr);
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    bool Finished() const { return FFinished; }
    // Waits up to ATimeout for the thread to end; true when it has.
    bool WaitFor(std::chrono::milliseconds ATimeout);
    void Join();
    // What the method raised, once the thread has ended; empty when it ended normally. Nothing may leave a
    // thread, so the owner reads it here.
    const std::string& Failure() const { return FFailure; }

private:
    TThreadMethod FMethod;
    void* FData;
    std::atomic<bool> FTerminated = false;
    std::atomic<bool> FFinished = false;
    std::mutex FLock;
    std::condition_variable FEnded;
    std::thread FThread;
    std::string FFailure;
};

} // namespace hypnova
