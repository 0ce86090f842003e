#include "TestAppCommon/TestEngine.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "TestAppCommon/TestRegistries.h"

namespace KZ
{

LTestEngine::LTestEngine (const StringT& name)
    : mName (name), mCenter (GetApplicationNotificationCenter()), mRunCompleted (false)
{
}

LTestEngine::~LTestEngine()
{
    Abort();
}

StringT LTestEngine::GetName()
{
    return mName;
}

KZRESULT LTestEngine::Start()
{
    Abort();
    ClearLog();
    mRunCompleted.store (false);

    mTest = CreateTest (mName);
    if (mTest == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    mTest->SetCallbacks (this);
    if (! mTest->Start())
    {
        mTest->SetCallbacks (nullptr);
        mTest = nullptr;
        return KZ_E_FAIL;
    }
    return KZ_OK;
}

KZRESULT LTestEngine::Abort()
{
    if (mTest == nullptr)
        return KZ_S_FALSE;
    mTest->Abort();
    // Waits for an observer call in progress; none reaches this engine later.
    mTest->SetCallbacks (nullptr);
    mTest = nullptr;
    return KZ_OK;
}

StringArrayT LTestEngine::GetLog()
{
    MutexLock lock (mLogMutex);
    return mLog;
}

void LTestEngine::ClearLog()
{
    MutexLock lock (mLogMutex);
    mLog.RemoveAll();
}

void LTestEngine::OnTestStarted()
{
    RCPtr<LWrapper<TestStartedPayload>> payload = CreateStartedPayload();
    FillStartedPayload (payload);
    Announce (StringT::Format ("Started %s", mName.GetCString()), kTestStartedNotification, payload.Get());
}

void LTestEngine::OnTestCompleted()
{
    if (mTest->IsStopRequested())
    {
        const StringT text = StringT::Format ("Aborted %s", mName.GetCString());
        gDebugTracer.LogLine (-1, "%s", text.GetCString());
        OnMessage (text);
        return;
    }
    RCPtr<LWrapper<TestCompletedPayload>> payload = CreateCompletedPayload();
    FillCompletedPayload (payload);
    const StringT text =
        StringT::Format ("Completed %s: %s", mName.GetCString(), GetResultText (payload->result).GetCString());
    // Before the post: whoever receives the completion finds the run ended.
    mRunCompleted.store (true);
    Announce (text, kTestCompletedNotification, payload.Get());
}

void LTestEngine::OnTestWaiting (const StringT& holder)
{
    RCPtr<LWrapper<TestWaitingPayload>> payload (new LWrapper<TestWaitingPayload>());
    payload->testId = mName;
    payload->holder = holder;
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
    MutexLock lock (mLogMutex);
    mLog.Add (text);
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
}

void LTestEngine::FillCompletedPayload (RCPtr<LWrapper<TestCompletedPayload>>& payload)
{
    payload->testId = mName;
    payload->reserved = 0;
    payload->result = MapResult (mTest->GetResult());
}

RCPtr<LThreadedTest> LTestEngine::CreateTest (const StringT& testId)
{
    RCPtr<LThreadedTest> test;
    const RCPtr<LTestFactory> factory = GetApplicationTestFactory();
    if (factory != nullptr)
        test = factory->CreateTest (testId);
    if (test == nullptr)
        KZ_ASSERT (false);
    return test;
}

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
