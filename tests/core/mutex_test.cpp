/*
 * Checks that a mutex can be taken again by its owner and that scoped locks release it on every
 * way out. Each test holds the mutex on its own thread and lets a Contender try for it from a
 * second one, then reads if that thread got through.
 */
#include "Utilities/Threading/Mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace KZ;

namespace
{

// Starts a thread that takes the mutex and records when it got it.
class Contender
{
public:
    // Returns only once the thread runs, so the wait in AcquiredAfterAWhile is not spent on
    // starting it.
    explicit Contender (Mutex& mutex)
        : mThread ([this, &mutex] {
              mStarted = true;
              MutexLock lock (mutex);
              mAcquired = true;
          })
    {
        while (! mStarted)
            std::this_thread::yield();
    }

    // Blocks until the thread has had the mutex, so the mutex must be free by then.
    ~Contender()
    {
        if (mThread.joinable())
            mThread.join();
    }

    // Gives the contender time to get the mutex if it can; false means it
    // is still waiting.
    bool AcquiredAfterAWhile()
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        return mAcquired;
    }

    bool Join()
    {
        mThread.join();
        return mAcquired;
    }

private:
    std::atomic<bool> mStarted { false };
    std::atomic<bool> mAcquired { false };
    // Must stay the last member: members are built in this order, and the thread writes both flags
    // at once.
    std::thread mThread;
};

} // namespace

TEST (Mutex, RecursiveLockIsFreeOnlyAfterTheLastUnlock)
{
    Mutex mutex;
    mutex.Lock();
    mutex.Lock();

    Contender other (mutex);
    EXPECT_FALSE (other.AcquiredAfterAWhile());
    mutex.Unlock();
    EXPECT_FALSE (other.AcquiredAfterAWhile());
    mutex.Unlock();
    EXPECT_TRUE (other.Join());
}

TEST (Mutex, NestedScopedLocksOnOneThread)
{
    Mutex mutex;
    // The optional lets the test end the outer lock while the mutex and the contender live on.
    std::optional<MutexLock> outer;
    outer.emplace (&mutex);
    {
        MutexLock inner (mutex);
        MutexLock innermost (&mutex);
    }
    Contender other (mutex);
    EXPECT_FALSE (other.AcquiredAfterAWhile());
    outer.reset();
    EXPECT_TRUE (other.Join());
}

TEST (Mutex, ScopedLockLeftByAnExceptionUnlocks)
{
    Mutex mutex;
    try
    {
        MutexLock lock (&mutex);
        throw std::runtime_error ("leave the scope");
    }
    catch (const std::runtime_error&)
    {
    }
    Contender other (mutex);
    EXPECT_TRUE (other.Join());
}

TEST (Mutex, NullScopedLockDoesNothing)
{
    Mutex mutex;
    {
        MutexLock none (static_cast<Mutex*> (nullptr));
        Contender other (mutex);
        EXPECT_TRUE (other.Join());
    }
}
