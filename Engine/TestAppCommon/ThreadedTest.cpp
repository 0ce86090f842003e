#include "TestAppCommon/ThreadedTest.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"

#include <cxxabi.h>

#include <chrono>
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

void LThreadedTest::Abort()
{
    if (! IsRunning())
        return;
    mStopRequested.store (true);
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
