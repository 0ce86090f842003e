/*
 * Runs one named test at a time and turns what it reports into log lines and notifications. Start
 * sets up a fresh log, run number, test and observer. The test calls the observer, which forwards
 * to the engine under its own mutex until Abort detaches it. Start and completion calls then fill
 * a payload through overridable hooks, log a line and post the payload. Engine and observer share
 * the run's log, so late text of an ended run stays out of the next run's log.
 */
#include "TestAppCommon/TestEngine.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "TestAppCommon/TestRegistries.h"

#include <mutex>

namespace KZ
{

namespace
{
// Shared by all engines and incremented before use: the first run is 1, and 0 stays free to mean
// no run.
std::atomic<std::uint64_t> gLastRun { 0 };
}

// One run's log: the engine shows it while the run is current or the last
// one; the run's observer writes to it to the run's end.
class LTestEngine::LRunLog : public LRefCountedObject
{
public:
    // Lines arrive on the test's thread while the owner may be reading, so both sides take the
    // mutex.
    void Add (const StringT& text)
    {
        MutexLock lock (mMutex);
        mLines.Add (text);
    }

    StringArrayT Get()
    {
        MutexLock lock (mMutex);
        return mLines;
    }

private:
    Mutex mMutex;
    StringArrayT mLines;
};

// The observer of one run's test. It forwards every call to the engine
// until Detach; once detached (the run ended from outside), what the body
// still says goes to the run's log and the debug log only, and its end is
// logged as aborted.
class LTestEngine::LRunObserver : public LIThreadedTestCallbacks
{
public:
    LRunObserver (LTestEngine& engine, const StringT& name, const RCPtr<LRunLog>& log)
        : mEngine (&engine), mName (name), mLog (log)
    {
    }

    // Waits for a forwarded call in progress: none reaches the engine later.
    void Detach()
    {
        // The forwarding methods hold this mutex throughout the engine call. Nothing called from
        // there may lead back to Detach on the same thread, because std::mutex cannot be locked
        // twice.
        std::lock_guard<std::mutex> lock (mMutex);
        mEngine = nullptr;
    }

    void OnTestStarted() override
    {
        std::lock_guard<std::mutex> lock (mMutex);
        if (mEngine != nullptr)
            mEngine->OnTestStarted();
    }

    void OnTestCompleted() override
    {
        std::lock_guard<std::mutex> lock (mMutex);
        if (mEngine != nullptr)
        {
            mEngine->OnTestCompleted();
            return;
        }
        // As the engine logs the end of a run ended from outside.
        const StringT text = StringT::Format ("Aborted %s", mName.GetCString());
        gDebugTracer.LogLine (-1, "%s", text.GetCString());
        Keep (text);
    }

    void OnMessage (const StringT& text) override
    {
        std::lock_guard<std::mutex> lock (mMutex);
        if (mEngine != nullptr)
            mEngine->OnMessage (text);
        else
            Keep (text);
    }

    // Once detached, a waiting notice is dropped without a log line, unlike message text.
    void OnTestWaiting (const StringT& holder) override
    {
        std::lock_guard<std::mutex> lock (mMutex);
        if (mEngine != nullptr)
            mEngine->OnTestWaiting (holder);
    }

private:
    // What the engine's OnMessage does.
    void Keep (const StringT& text)
    {
        mLog->Add (text);
        gDebugTracer.LogLine (1, "%s", text.GetCString());
    }

    std::mutex mMutex;
    // Not a counted reference: the observer may outlive the engine, so Detach must clear this
    // before the engine goes.
    LTestEngine* mEngine;
    const StringT mName;
    const RCPtr<LRunLog> mLog;
};

// The log exists from construction, so GetLog before the first Start returns an empty list.
LTestEngine::LTestEngine (const StringT& name)
    : mName (name), mLog (new LRunLog()), mCenter (GetApplicationNotificationCenter()), mRunCompleted (false)
{
}

LTestEngine::~LTestEngine()
{
    // The test's body may still be running; the detach inside Abort keeps it from calling into
    // members that are about to be destroyed.
    Abort();
}

StringT LTestEngine::GetName()
{
    return mName;
}

KZRESULT LTestEngine::Start()
{
    // Abort comes first: once the old observer is detached, its test's thread no longer reaches
    // mLog and mRun through the engine while they are replaced.
    Abort();
    ClearLog();
    mRunCompleted.store (false);
    mRun = ++gLastRun;

    mTest = CreateTest (mName);
    if (mTest == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    // Created after ClearLog so that it holds this run's log and not the previous one.
    mObserver = new LRunObserver (*this, mName, mLog);
    mTest->SetObserver (RCPtr<LIThreadedTestCallbacks> (mObserver.Get()));
    // Number, log and observer are in place by now, since the test's thread may call back before
    // Start returns.
    if (! mTest->Start())
    {
        mObserver->Detach();
        mObserver = nullptr;
        mTest = nullptr;
        return KZ_E_FAIL;
    }
    return KZ_OK;
}

KZRESULT LTestEngine::Abort()
{
    if (mTest == nullptr)
    {
        // A failed Start leaves a run number but no test, so the number is reset on this path too.
        mRun = 0;
        mRunCompleted.store (false);
        return KZ_S_FALSE;
    }
    // The stop request precedes the detach, so a completion that still gets through in between is
    // logged as aborted and not announced as a result.
    mTest->RequestStop();
    // After the detach no call of the run reads the number any more.
    mObserver->Detach();
    mRun = 0;
    // Reset after the detach, because a completion forwarded just before it may have set this to
    // true.
    mRunCompleted.store (false);
    LThreadedTest::LetGo (mTest);
    mObserver = nullptr;
    // Cleared only after the detach: a forwarded OnTestCompleted uses mTest without a null check.
    mTest = nullptr;
    return KZ_OK;
}

StringArrayT LTestEngine::GetLog()
{
    return mLog->Get();
}

void LTestEngine::ClearLog()
{
    // The ended run keeps its own log; its late lines stay there.
    mLog = new LRunLog();
}

void LTestEngine::OnTestStarted()
{
    RCPtr<LWrapper<TestStartedPayload>> payload = CreateStartedPayload();
    FillStartedPayload (payload);
    Announce (StringT::Format ("Started %s", mName.GetCString()), kTestStartedNotification, payload.Get());
}

void LTestEngine::OnTestCompleted()
{
    // A stopped run posts nothing and leaves mRunCompleted false.
    if (mTest->IsStopRequested())
    {
        const StringT text = StringT::Format ("Aborted %s", mName.GetCString());
        gDebugTracer.LogLine (-1, "%s", text.GetCString());
        OnMessage (text);
        return;
    }
    RCPtr<LWrapper<TestCompletedPayload>> payload = CreateCompletedPayload();
    FillCompletedPayload (payload);
    // The text is built from the payload, so a hook that changes the result changes the log line
    // as well. LThreadedTest::Failed maps to 1 by default and ends the line with "failed".
    const StringT text =
        StringT::Format ("Completed %s: %s", mName.GetCString(), GetResultText (payload->result).GetCString());
    Announce (text, kTestCompletedNotification, payload.Get());
    // Set after the post, so a reader that sees true knows the completion has already been handed
    // to the centre.
    mRunCompleted.store (true);
}

// Posts directly and not through Announce, so waiting leaves no line in the run's log.
void LTestEngine::OnTestWaiting (const StringT& holder)
{
    RCPtr<LWrapper<TestWaitingPayload>> payload (new LWrapper<TestWaitingPayload>());
    payload->testId = mName;
    payload->holder = holder;
    payload->run = mRun;
    const KZRESULT posted = mCenter->Post (LNotification::Create (kTestWaitingNotification, payload.Get()));
    KZ_ASSERT (KZSucceeded (posted));
}

void LTestEngine::Announce (const StringT& text, const char* name, LRefCountedObject* payload)
{
    gDebugTracer.LogLine (-1, "%s", text.GetCString());
    OnMessage (text);
    const KZRESULT posted = mCenter->Post (LNotification::Create (name, payload));
    KZ_ASSERT (KZSucceeded (posted));
}

void LTestEngine::OnMessage (const StringT& text)
{
    mLog->Add (text);
    gDebugTracer.LogLine (1, "%s", text.GetCString());
}

RCPtr<LWrapper<TestStartedPayload>> LTestEngine::CreateStartedPayload()
{
    return RCPtr<LWrapper<TestStartedPayload>> (new LWrapper<TestStartedPayload>());
}

RCPtr<LWrapper<TestCompletedPayload>> LTestEngine::CreateCompletedPayload()
{
    return RCPtr<LWrapper<TestCompletedPayload>> (new LWrapper<TestCompletedPayload>());
}

void LTestEngine::FillStartedPayload (RCPtr<LWrapper<TestStartedPayload>>& payload)
{
    payload->testId = mName;
    payload->reserved = 0;
    payload->run = mRun;
}

void LTestEngine::FillCompletedPayload (RCPtr<LWrapper<TestCompletedPayload>>& payload)
{
    payload->testId = mName;
    payload->reserved = 0;
    payload->result = MapResult (mTest->GetResult());
    payload->run = mRun;
}

RCPtr<LThreadedTest> LTestEngine::CreateTest (const StringT& testId)
{
    RCPtr<LThreadedTest> test;
    const RCPtr<LTestFactory> factory = GetApplicationTestFactory();
    // A missing factory and an unknown id both leave test null, which Start turns into KZ_E_FAIL.
    if (factory != nullptr)
        test = factory->CreateTest (testId);
    if (test == nullptr)
        KZ_ASSERT (false);
    return test;
}

// Keeps the payload numbers independent of the test's own enum values. A number changed here must
// change in GetResultText and in the receivers too.
int LTestEngine::MapResult (int testResult)
{
    switch (testResult)
    {
        case LThreadedTest::Succeeded: return 0;
        case LThreadedTest::Failed: return 1;
        case LThreadedTest::Aborted: return 2;
        case LThreadedTest::Inconclusive: return 3;
        default: KZ_ASSERT (false); return 1;
    }
}

StringT LTestEngine::GetResultText (int payloadResult)
{
    switch (payloadResult)
    {
        case 0: return StringT ("succeeded");
        case 1: return StringT ("failed");
        case 2: return StringT ("aborted");
        case 3: return StringT ("inconclusive");
        default: KZ_ASSERT (false); return StringT ("unknown");
    }
}

RCPtr<LTestEngine> CreateTestEngine (const StringT& testId)
{
    return RCPtr<LTestEngine> (new LTestEngine (testId));
}

} // namespace KZ
