#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace KZTest
{

// Whether the condition comes true, asked every millisecond; the bound
// (60 s) only catches a hang.
template <class Condition>
bool ComesTrue (Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

// Runs action on a thread of its own: whether it returned within the bound
// (30 s, which only catches a hang). What it touches is shared with the
// thread.
inline bool EndsWithinBound (std::function<void()> action)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread ([action = std::move (action), done] {
        action();
        done->set_value();
    }).detach();
    return ended.wait_for (std::chrono::seconds (30)) == std::future_status::ready;
}

// Holds the threads that pass it while it is closed, as a call blocked where
// no stop reaches it; open at first. A held thread waits at most 60 s, a
// bound that only ends a case that never opens it. Share it with the threads
// (a shared_ptr) when one may still wait after the case.
class ThreadGate
{
public:
    void Close()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        mOpen = false;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        mOpen = true;
        mChanged.notify_all();
    }
    void Pass()
    {
        std::unique_lock<std::mutex> lock (mMutex);
        ++mHeld;
        mChanged.notify_all();
        mChanged.wait_for (lock, std::chrono::seconds (60), [this] { return mOpen; });
        --mHeld;
    }
    bool IsHolding()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        return mHeld > 0;
    }
    // Until a thread is held (the bound only catches a hang).
    bool WaitUntilHolding()
    {
        std::unique_lock<std::mutex> lock (mMutex);
        return mChanged.wait_for (lock, std::chrono::seconds (60), [this] { return mHeld > 0; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mOpen = true;
    int mHeld = 0;
};

} // namespace KZTest
