// A receiver's callback held open on its delivery thread while the main
// thread clears the receiver and lets go of it: the callback stays until the
// main thread has done so, or is seen waiting (asleep) for the callback to
// end. Records whether the callback ran on after the clearing returned, and
// on which thread the receiver was destroyed. Hold is the callback's last
// act, so its return is the callback's end.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace KZTest
{

class CallbackHold
{
public:
    // Made on the main thread.
    CallbackHold() : mMainTid (static_cast<long> (::syscall (SYS_gettid))) {}

    // Delivery thread, inside the callback: the first call only is held.
    void Hold()
    {
        {
            std::lock_guard<std::mutex> lock (mMutex);
            if (mEntered)
                return;
            mEntered = true;
        }
        mChanged.notify_all();
        while (! mCleared.load() && ! (mClearing.load() && MainThreadSleeps()))
            std::this_thread::yield();
        if (mClearReturned.load())
            mRanOnAfterClearing = true;
        {
            std::lock_guard<std::mutex> lock (mMutex);
            mLeft = true;
        }
        mChanged.notify_all();
    }

    // Main thread: until a callback is held (the limit only catches a hang).
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock (mMutex);
        return mChanged.wait_for (lock, std::chrono::seconds (60), [this] { return mEntered; });
    }

    // Main thread, around clearing the receiver and dropping the references.
    void Clearing() { mClearing = true; }
    void ClearReturned() { mClearReturned = true; }
    void Cleared() { mCleared = true; }

    // The receiver's destructor.
    void Destroyed()
    {
        {
            std::lock_guard<std::mutex> lock (mMutex);
            mDestroyed = true;
            mDestroyedOnMain = static_cast<long> (::syscall (SYS_gettid)) == mMainTid;
        }
        mChanged.notify_all();
    }

    // Main thread: until the receiver is gone (the limit only catches a hang).
    bool WaitDestroyed()
    {
        std::unique_lock<std::mutex> lock (mMutex);
        return mChanged.wait_for (lock, std::chrono::seconds (60), [this] { return mDestroyed; });
    }

    bool DestroyedOnMainThread()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        return mDestroyedOnMain;
    }

    // Main thread: until the held callback has ended (the limit only catches
    // a hang).
    bool WaitLeft()
    {
        std::unique_lock<std::mutex> lock (mMutex);
        return mChanged.wait_for (lock, std::chrono::seconds (60), [this] { return mLeft; });
    }

    bool RanOnAfterClearing() const { return mRanOnAfterClearing.load(); }

    // Main thread, with a callback held: clear() clears the receiver, drop()
    // lets go of the references to it; then, once the callback has ended,
    // whether the receiver was destroyed on this thread and the callback had
    // ended before the clearing returned.
    template <class Clear, class Drop>
    ::testing::AssertionResult LetGo (Clear&& clear, Drop&& drop)
    {
        Clearing();
        clear();
        ClearReturned();
        drop();
        Cleared();
        if (! WaitDestroyed())
            return ::testing::AssertionFailure() << "the receiver was never destroyed";
        if (! DestroyedOnMainThread())
            return ::testing::AssertionFailure() << "the receiver was destroyed on another thread";
        // Read once the callback has told: a callback still under way may yet.
        if (! WaitLeft())
            return ::testing::AssertionFailure() << "the callback never ended";
        if (RanOnAfterClearing())
            return ::testing::AssertionFailure() << "the callback ran on after the receiver was cleared";
        return ::testing::AssertionSuccess();
    }

private:
    // The main thread blocked (a lock or a sleep), not running: state S.
    bool MainThreadSleeps() const
    {
        std::ifstream file ("/proc/self/task/" + std::to_string (mMainTid) + "/stat");
        std::string text ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind (')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
    }

    const long mMainTid;
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mEntered = false;
    bool mDestroyed = false;
    bool mDestroyedOnMain = false;
    bool mLeft = false;
    std::atomic<bool> mClearing { false };
    std::atomic<bool> mClearReturned { false };
    std::atomic<bool> mCleared { false };
    std::atomic<bool> mRanOnAfterClearing { false };
};

} // namespace KZTest
