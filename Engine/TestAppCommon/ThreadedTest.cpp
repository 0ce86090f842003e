/*
 * Runs a test body on a worker thread, reports its start, messages and end to a callback target,
 * and lets other threads ask it to stop. Start triggers the thread, the outer Run wraps the body
 * with the announcements, and the body's sleeps end early once a stop is requested. Two
 * process-wide lists sit beside this: the bodies running now, as raw pointers, and the tests their
 * owners gave up, as counted references.
 */
#include "TestAppCommon/ThreadedTest.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>
#include <thread>

namespace KZ
{

LThreadedTest::LThreadedTest()
    : mThreader (StringT()), mRunEnded (new LEvent (false)), mCallbacks (nullptr), mResult (NotRun)
{
}

LThreadedTest::~LThreadedTest() = default;

void LThreadedTest::SetCallbacks (IThreadedTestCallbacks* callbacks)
{
    KZ_ASSERT (! IsRunning());
    // Declared before the lock, so it is destroyed after the unlock: if this was the observer's
    // last reference, its destructor runs without mCallbacksLock held.
    RCPtr<LIThreadedTestCallbacks> previous;
    MutexLock lock (mCallbacksLock);
    // Only the pointer is kept, so the caller must keep the target alive for as long as it is set;
    // SetObserver holds a reference instead.
    mCallbacks = callbacks;
    previous = std::move (mObserver);
}

void LThreadedTest::SetObserver (const RCPtr<LIThreadedTestCallbacks>& observer)
{
    KZ_ASSERT (! IsRunning());
    RCPtr<LIThreadedTestCallbacks> previous;
    MutexLock lock (mCallbacksLock);
    mCallbacks = observer.Get();
    previous = std::move (mObserver);
    mObserver = observer;
}

bool LThreadedTest::Start()
{
    if (IsRunning())
        return false;

    // Set before the trigger: a short body may finish before TriggerWithEvent returns, and a store
    // after it would overwrite the final result.
    const int previous = mResult.exchange (InProgress);
    // The thread holds its own reference to this test for the run.
    if (mThreader.TriggerWithEvent (RCPtr<LThreadWorker> (this), nullptr, mRunEnded, kThreadPriorityNormal) != KZ_OK)
    {
        // A stopped thread runs nothing: reporting a start would leave the
        // owner waiting for a completion that never comes.
        mResult.store (previous);
        return false;
    }
    return true;
}

namespace
{
// The bodies running now, for RequestStopOfAll.
std::mutex gRunningMutex;
std::vector<LThreadedTest*> gRunning;

// The tests handed to LetGo, kept until their bodies have returned. Never
// freed: a body still running at the process's end keeps its test.
std::mutex gLetGoMutex;
std::vector<RCPtr<LThreadedTest>>& LetGoList()
{
    static auto* list = new std::vector<RCPtr<LThreadedTest>>();
    return *list;
}
} // namespace

void LThreadedTest::RequestStop()
{
    {
        std::lock_guard<std::mutex> lock (mStopLock);
        // Changed under mStopLock so that a sleeper cannot test the flag, miss the notification
        // and then wait its full time. A repeated request returns here, without a second
        // OnStopRequested.
        if (mStopRequested.exchange (true))
            return;
    }
    mStopped.notify_all();
    OnStopRequested();
}

void LThreadedTest::LetGo (const RCPtr<LThreadedTest>& test)
{
    // Those that ended go outside the lock: a test's end joins its idle thread.
    std::vector<RCPtr<LThreadedTest>> ended;
    {
        std::lock_guard<std::mutex> lock (gLetGoMutex);
        std::vector<RCPtr<LThreadedTest>>& list = LetGoList();
        for (auto it = list.begin(); it != list.end();)
        {
            if ((*it)->IsRunning())
                ++it;
            else
            {
                ended.push_back (std::move (*it));
                it = list.erase (it);
            }
        }
        // A null test only sweeps the list, and one that has already ended is not kept.
        if (test != nullptr && test->IsRunning())
            list.push_back (test);
    }
}

int LThreadedTest::EndLetGo (unsigned ms)
{
    std::vector<RCPtr<LThreadedTest>> kept;
    {
        std::lock_guard<std::mutex> lock (gLetGoMutex);
        // Taken out in one step, so that LetGo is not blocked during the waits below.
        kept.swap (LetGoList());
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    std::vector<RCPtr<LThreadedTest>> running;
    for (RCPtr<LThreadedTest>& test : kept)
    {
        // The time is shared by all tests: with ms at 500 and 300 spent on the first, the second
        // gets 200. Once the deadline has passed, the wait is given zero.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now());
        test->mRunEnded->Wait (static_cast<unsigned> (std::max<long long> (0, left.count())));
        if (test->IsRunning())
            running.push_back (test);
    }
    // Drops the ended tests before the lock is taken, for the same reason as in LetGo; those still
    // running are held by the other list.
    kept.clear();
    const int count = static_cast<int> (running.size());
    std::lock_guard<std::mutex> lock (gLetGoMutex);
    for (RCPtr<LThreadedTest>& test : running)
        LetGoList().push_back (std::move (test));
    return count;
}

void LThreadedTest::RequestStopOfAll()
{
    // A body leaves the list before its thread lets go of the test.
    std::lock_guard<std::mutex> lock (gRunningMutex);
    // OnStopRequested runs with gRunningMutex held here, so it must not wait for a body to end:
    // Leave needs the same mutex.
    for (LThreadedTest* test : gRunning)
        test->RequestStop();
}

void LThreadedTest::Abort()
{
    if (! IsRunning())
        return;
    // The request comes first, so that a sleeping body is woken and OnStopRequested has run before
    // the thread is stopped.
    RequestStop();
    mThreader.Stop();
    mResult.store (Aborted);
}

StringT LThreadedTest::GetResultName (int code)
{
    switch (code)
    {
        case Succeeded: return StringT ("Succeeded");
        case Failed: return StringT ("Failed");
        case Aborted: return StringT ("Aborted");
        case NotRun: return StringT ("NotRun");
        case InProgress: return StringT ("InProgress");
        case Inconclusive: return StringT ("Inconclusive");
        default: return StringT ("<Unknown>");
    }
}

int LThreadedTest::Run (const RCPtr<LRefCountedObject>&)
{
    {
        // Held through the call, so the target cannot be replaced while it is being used.
        MutexLock lock (mCallbacksLock);
        if (mCallbacks != nullptr)
            mCallbacks->OnTestStarted();
    }

    mResult.store (InProgress);
    struct Listed
    {
        explicit Listed (LThreadedTest* test) : mTest (test)
        {
            std::lock_guard<std::mutex> lock (gRunningMutex);
            gRunning.push_back (mTest);
        }
        // Also when the thread is cancelled through the body.
        ~Listed() { Leave(); }
        // Runs a second time from the destructor after a normal end; the search then finds nothing
        // and the call does no harm.
        void Leave()
        {
            std::lock_guard<std::mutex> lock (gRunningMutex);
            const auto found = std::find (gRunning.begin(), gRunning.end(), mTest);
            if (found != gRunning.end())
                gRunning.erase (found);
        }
        LThreadedTest* const mTest;
    } listed (this);
    // Stays Failed when the body throws, because the assignment from Run is never reached.
    int code = Failed;
    try
    {
        code = Run();
    }
    catch (abi::__forced_unwind&)
    {
        // Thread cancellation unwinds the stack with this exception, and the C++ runtime ends the
        // process if a handler swallows it. Rethrowing also skips the result and the completion
        // callback below.
        throw;
    }
    catch (...)
    {
        // A body that throws has failed; its observer still hears the end.
        Log (StringT::Format ("Test body ended by an exception: %s", DescribeCurrentException().c_str()));
    }
    // Comes before the flag is read: RequestStopOfAll has either set the flag by now, and the
    // result becomes Aborted, or no longer finds this test.
    listed.Leave();
    // Ended from outside: what the body found after that is no verdict.
    if (mStopRequested.load())
        code = Aborted;
    // Stored before OnTestCompleted, so an observer that asks for the result in that callback gets
    // the final one.
    mResult.store (code);

    {
        MutexLock lock (mCallbacksLock);
        if (mCallbacks != nullptr)
            mCallbacks->OnTestCompleted();
    }
    return 0;
}

void LThreadedTest::Log (const StringT& text)
{
    MutexLock lock (mCallbacksLock);
    // Without a target the text goes to the tracer as an argument, not as the format, so a percent
    // sign in it is harmless.
    if (mCallbacks != nullptr)
        mCallbacks->OnMessage (text);
    else
        gDebugTracer.LogLine (1, "%s", text.GetCString());
}

void LThreadedTest::SetWaiting (const StringT& holder)
{
    MutexLock lock (mCallbacksLock);
    if (mCallbacks != nullptr)
        mCallbacks->OnTestWaiting (holder);
}

bool LThreadedTest::Sleep (int ms)
{
    // Widened before multiplying: 3000000 ms is 3000000000 us, too large for a 32-bit int.
    return SleepMicroseconds (static_cast<long long> (ms) * 1000);
}

bool LThreadedTest::SleepMicroseconds (long long us)
{
    std::unique_lock<std::mutex> lock (mStopLock);
    // True when the time ran out, false when a stop was requested, at once if that was before the
    // call. A negative time counts as zero.
    return ! mStopped.wait_for (lock, std::chrono::microseconds (std::max (0LL, us)),
                                [this] { return mStopRequested.load(); });
}

//==============================================================================
LDummyTest::LDummyTest (int sleepMs, int fixedResult) : mSleepMs (sleepMs), mFixedResult (fixedResult) {}

RCPtr<LDummyTest> LDummyTest::Create (int sleepMs, int fixedResult)
{
    return RCPtr<LDummyTest> (new LDummyTest (sleepMs, fixedResult));
}

int LDummyTest::Run()
{
    Log (StringT ("This is dummy test message from dummy test"));
    Log (StringT::Format ("Now I'm gonna sleep for %d milliseconds", mSleepMs));
    // A stop cuts this short; the fixed result is still returned, but the outer Run replaces it
    // with Aborted.
    Sleep (mSleepMs);
    Log (StringT::Format ("I'm returning the test result %d", mFixedResult));
    return mFixedResult;
}

} // namespace KZ
