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

LThreadedTest::LThreadedTest() : mThreader (StringT()), mCallbacks (nullptr), mResult (NotRun) {}

LThreadedTest::~LThreadedTest() = default;

void LThreadedTest::SetCallbacks (IThreadedTestCallbacks* callbacks)
{
    KZ_ASSERT (! IsRunning());
    MutexLock lock (mCallbacksLock);
    mCallbacks = callbacks;
}

bool LThreadedTest::Start()
{
    if (IsRunning())
        return false;

    const int previous = mResult.exchange (InProgress);
    // The thread holds its own reference to this test for the run.
    if (mThreader.Trigger (RCPtr<LThreadWorker> (this), nullptr, kThreadPriorityNormal) != KZ_OK)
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
} // namespace

void LThreadedTest::RequestStop()
{
    if (mStopRequested.exchange (true))
        return;
    OnStopRequested();
}

void LThreadedTest::RequestStopOfAll()
{
    // A body leaves the list before its thread lets go of the test.
    std::lock_guard<std::mutex> lock (gRunningMutex);
    for (LThreadedTest* test : gRunning)
        test->RequestStop();
}

void LThreadedTest::Abort()
{
    if (! IsRunning())
        return;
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
        void Leave()
        {
            std::lock_guard<std::mutex> lock (gRunningMutex);
            const auto found = std::find (gRunning.begin(), gRunning.end(), mTest);
            if (found != gRunning.end())
                gRunning.erase (found);
        }
        LThreadedTest* const mTest;
    } listed (this);
    int code = Failed;
    try
    {
        code = Run();
    }
    catch (abi::__forced_unwind&)
    {
        throw;
    }
    catch (...)
    {
        // A body that throws has failed; its observer still hears the end.
        Log (StringT::Format ("Test body ended by an exception: %s", DescribeCurrentException().c_str()));
    }
    listed.Leave();
    // Ended from outside: what the body found after that is no verdict.
    if (mStopRequested.load())
        code = Aborted;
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

int LThreadedTest::Sleep (int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for (std::chrono::microseconds (static_cast<long long> (ms) * 1000));
    return 0;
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
    Sleep (mSleepMs);
    Log (StringT::Format ("I'm returning the test result %d", mFixedResult));
    return mFixedResult;
}

} // namespace KZ
