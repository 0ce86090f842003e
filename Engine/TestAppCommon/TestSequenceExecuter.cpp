#include "TestAppCommon/TestSequenceExecuter.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "TestAppCommon/TestRegistries.h"

namespace KZ
{

namespace
{

// The notification's payload as a Payload box; null, with an assertion, for
// anything else.
template <class Payload>
const LWrapper<Payload>* PayloadOf (const ConstRCPtr<LNotification>& notification)
{
    const auto* payload = dynamic_cast<const LWrapper<Payload>*> (notification->GetPayload().Get());
    KZ_ASSERT (payload != nullptr);
    return payload;
}

} // namespace

LTestSequenceExecuter::LTestSequenceExecuter()
    : mHandlers (new LNotificationHandler<LTestSequenceExecuter> (this)), mCurrentStage (0)
{
}

RCPtr<LTestSequenceExecuter> LTestSequenceExecuter::Create()
{
    return RCPtr<LTestSequenceExecuter> (new LTestSequenceExecuter());
}

KZRESULT LTestSequenceExecuter::LoadStages (const TestStageTable& table)
{
    const RCPtr<LTestEngineFactory> engines = GetApplicationTestEngineFactory();
    const RCPtr<LNotificationDistributor> center (GetApplicationNotificationCenter().Get());

    for (std::uint32_t s = 0; s < table.count; ++s)
    {
        const TestStage& rows = table.stages[s];
        Array<TestEntry> stage;
        for (std::uint32_t r = 0; r < rows.count; ++r)
        {
            TestEntry entry;
            entry.index = rows.bindings[r].index;
            entry.testId = rows.bindings[r].testId;
            entry.labelName = rows.bindings[r].labelName;
            entry.state = kPending;
            if (engines != nullptr)
                entry.engine = engines->CreateEngine (entry.testId);
            if (entry.engine == nullptr)
            {
                KZ_ASSERT (false);
                return KZ_E_FAIL;
            }
            mHandlers->AddHandler (&LTestSequenceExecuter::OnTestStarted, center, kTestStartedNotification, 0);
            mHandlers->AddHandler (&LTestSequenceExecuter::OnTestCompleted, center, kTestCompletedNotification, 0);
            stage.Add (entry);
        }
        mStages.Add (stage);
    }
    return KZ_OK;
}

KZRESULT LTestSequenceExecuter::Start()
{
    if (mStages.GetCount() == 0)
        return KZ_S_FALSE;
    return StartStage (0);
}

void LTestSequenceExecuter::Stop()
{
    mRunning = false;
    for (std::uint32_t s = 0; s < mStages.GetCount(); ++s)
    {
        Array<TestEntry>& entries = mStages.GetAt (s);
        for (std::uint32_t i = 0; i < entries.GetCount(); ++i)
            entries.GetAt (i).engine->Abort();
    }
}

KZRESULT LTestSequenceExecuter::StartStage (std::uint32_t stage)
{
    if (stage >= mStages.GetCount())
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    Array<TestEntry>& entries = mStages.GetAt (stage);
    if (entries.GetCount() == 0)
        return KZ_S_FALSE;

    for (std::uint32_t i = 0; i < entries.GetCount(); ++i)
        entries.GetAt (i).state = kPending;
    mCurrentStage = stage;
    mRunning = true;
    // A start ends the engine's previous run without waiting for it; what
    // that run posted carries its own number and is dropped on arrival.
    for (std::uint32_t i = 0; i < entries.GetCount(); ++i)
    {
        TestEntry& entry = entries.GetAt (i);
        if (KZSucceeded (entry.engine->Start()))
            continue;
        // An engine that cannot start would stall the sequence: its entry
        // completes as failed, announced as a run's end is, and the stage
        // goes on when its other entries complete (handled when the
        // completion is delivered).
        gDebugTracer.LogLine (-1, "Could not start %s", entry.testId.GetCString());
        entry.state = kCompleted;
        AnnounceFailedStart (entry.testId, entry.engine->GetRun());
    }
    return KZ_OK;
}

void LTestSequenceExecuter::AnnounceFailedStart (const StringT& testId, std::uint64_t run)
{
    const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter();
    if (center == nullptr)
        return;
    RCPtr<LWrapper<TestStartedPayload>> started (new LWrapper<TestStartedPayload>());
    started->testId = testId;
    started->run = run;
    RCPtr<LWrapper<TestCompletedPayload>> completed (new LWrapper<TestCompletedPayload>());
    completed->testId = testId;
    completed->result = 1; // failed
    completed->run = run;
    const KZRESULT startPosted = center->Post (LNotification::Create (kTestStartedNotification, started.Get()));
    const KZRESULT endPosted = center->Post (LNotification::Create (kTestCompletedNotification, completed.Get()));
    KZ_ASSERT (KZSucceeded (startPosted) && KZSucceeded (endPosted));
}

bool LTestSequenceExecuter::IsStageCompleted (std::uint32_t stage) const
{
    if (stage >= mStages.GetCount())
    {
        KZ_ASSERT (false);
        return false;
    }
    const Array<TestEntry>& entries = mStages.GetAtConst (stage);
    for (std::uint32_t i = 0; i < entries.GetCount(); ++i)
        if (entries.GetAtConst (i).state != kCompleted)
            return false;
    return true;
}

LTestSequenceExecuter::TestEntry* LTestSequenceExecuter::FindEntry (std::uint32_t stage, const StringT& testId)
{
    if (stage >= mStages.GetCount())
        return nullptr;
    Array<TestEntry>& entries = mStages.GetAt (stage);
    for (std::uint32_t i = 0; i < entries.GetCount(); ++i)
        if (entries.GetAt (i).testId == testId)
            return &entries.GetAt (i);
    return nullptr;
}

KZRESULT LTestSequenceExecuter::SetEntryState (std::uint32_t stage, const StringT& testId, int state)
{
    if (stage >= mStages.GetCount())
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    TestEntry* entry = FindEntry (stage, testId);
    if (entry == nullptr)
        return KZ_E_FAIL;
    entry->state = state;
    return KZ_OK;
}

RCPtr<LTestEngine> LTestSequenceExecuter::FindEngine (const StringT& testId) const
{
    for (std::uint32_t s = 0; s < mStages.GetCount(); ++s)
    {
        const Array<TestEntry>& entries = mStages.GetAtConst (s);
        for (std::uint32_t i = 0; i < entries.GetCount(); ++i)
            if (entries.GetAtConst (i).testId == testId)
                return entries.GetAtConst (i).engine;
    }
    return nullptr;
}

Array<LTestSequenceExecuter::TestEntry> LTestSequenceExecuter::GetStage (std::uint32_t stage) const
{
    return stage < mStages.GetCount() ? mStages.GetAtConst (stage) : Array<TestEntry>();
}

NotificationHandlerResultCode LTestSequenceExecuter::ReceiveNotification (
    const RCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification)
{
    return mHandlers->Dispatch (sender, notification);
}

KZRESULT LTestSequenceExecuter::UnregisterForNotification (const RCPtr<LNotificationDistributor>& distributor,
                                                           const char* name)
{
    mHandlers->RemoveHandler (distributor, name);
    return LNotificationClient::UnregisterForNotification (distributor, name);
}

NotificationHandlerResultCode LTestSequenceExecuter::OnTestStarted (const RCPtr<LNotificationDistributor>&,
                                                                    const ConstRCPtr<LNotification>& notification)
{
    const auto* payload = PayloadOf<TestStartedPayload> (notification);
    if (payload == nullptr)
        return 1;
    // A test of another sequence is simply not found, and a run that ended
    // (a Stop, a restart) is not the entry's any more. A completed entry
    // stays completed: the start of a run that could not start is announced
    // after its entry completed.
    TestEntry* entry = FindEntry (mCurrentStage, payload->testId);
    if (mRunning && entry != nullptr && entry->engine->IsCurrentRun (payload->run) && entry->state == kPending)
        entry->state = kStarted;
    return 1;
}

NotificationHandlerResultCode LTestSequenceExecuter::OnTestCompleted (const RCPtr<LNotificationDistributor>&,
                                                                      const ConstRCPtr<LNotification>& notification)
{
    const auto* payload = PayloadOf<TestCompletedPayload> (notification);
    if (payload == nullptr)
        return 1;

    // Only the end of an engine's current run completes its entry: a run
    // that a Stop or a restart ended may still deliver what it posted
    // before. A failed test completes it like a passed one.
    TestEntry* entry = FindEntry (mCurrentStage, payload->testId);
    if (! mRunning || entry == nullptr || ! entry->engine->IsCurrentRun (payload->run))
        return 1;
    entry->state = kCompleted;

    if (IsStageCompleted (mCurrentStage) && mCurrentStage + 1 < mStages.GetCount())
        StartStage (mCurrentStage + 1);
    return 1;
}

} // namespace KZ
