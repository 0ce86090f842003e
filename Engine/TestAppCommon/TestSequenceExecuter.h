#pragma once

#include "Notification/NotificationClient.h"
#include "Notification/NotificationHandler.h"
#include "TestAppCommon/TestEngine.h"
#include "Utilities/Storage/KZArray.h"

#include <cstdint>

namespace KZ
{

// One row of a view's stage table.
struct TestBinding
{
    // The view's number for the row (the offset of the test's result
    // parameter); copied, never interpreted.
    int index = 0;
    StringT testId;
    // The status label that shows the test.
    StringT labelName;
    // An optional button that selects the test; empty when the label does.
    StringT buttonName;
};

// The rows of one stage: tests that run at the same time.
struct TestStage
{
    const TestBinding* bindings;
    std::uint32_t count;
};

// A view's constant stage table, stages in running order.
struct TestStageTable
{
    const TestStage* stages;
    std::uint32_t count;
};

//==============================================================================
// Runs the engines of a test page in stages: all engines of a stage at once,
// the next stage when every test of the current one has completed. It
// learns of starts and completions only through the application centre's
// "NID_TEST_STARTED" and "NID_TEST_COMPLETED", and counts only those of its
// engines' current runs; it neither combines results nor reports anything
// itself.
//
// Message thread only: loading, starting and the handlers (delivered at the
// centre's idle-time processing).
class LTestSequenceExecuter : public LNotificationClient
{
public:
    enum EntryState
    {
        kPending = 0,
        kStarted = 1,
        kCompleted = 2
    };

    struct TestEntry : public TestBinding
    {
        RCPtr<LTestEngine> engine;
        int state = kPending;
    };

    static RCPtr<LTestSequenceExecuter> Create();

    // Appends the table's stages, making one engine per row from the
    // application's engine registry and subscribing to the test
    // notifications. KZ_E_FAIL (with an assertion) when an engine cannot be
    // made: the stages before stay, the stage being built is dropped.
    KZRESULT LoadStages (const TestStageTable& table);

    // KZ_S_FALSE when no stage is loaded; otherwise StartStage (0).
    KZRESULT Start();
    // Ends the sequence under way at once: every engine's run ends (nothing
    // waits for a body), whatever its runs posted is dropped, and no stage
    // starts until the next Start.
    void Stop();
    // KZ_S_FALSE for an empty stage (nothing changes); KZ_E_INVALIDARG (with
    // an assertion) for a stage that does not exist. Otherwise marks every
    // entry pending, makes the stage current and starts its engines: KZ_OK.
    // An engine that cannot start completes its entry as failed: a log line,
    // and "NID_TEST_STARTED" and "NID_TEST_COMPLETED" (result 1) posted as
    // its run would have; the stage goes on without it.
    KZRESULT StartStage (std::uint32_t stage);

    // Every entry completed (an empty stage is); false, with an assertion,
    // for a stage that does not exist.
    bool IsStageCompleted (std::uint32_t stage) const;
    // Sets the state of the stage's first entry for testId. KZ_E_FAIL when
    // none; KZ_E_INVALIDARG (with an assertion) for a stage that does not
    // exist.
    KZRESULT SetEntryState (std::uint32_t stage, const StringT& testId, int state);

    // The engine of the first entry for testId, stage by stage; null when none.
    RCPtr<LTestEngine> FindEngine (const StringT& testId) const;

    std::uint32_t GetCurrentStage() const noexcept { return mCurrentStage; }
    std::uint32_t GetStageCount() const { return mStages.GetCount(); }
    // The entries of a stage (a copy); empty for a stage that does not exist.
    Array<TestEntry> GetStage (std::uint32_t stage) const;

    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterForNotification (const RCPtr<LNotificationDistributor>& distributor,
                                        const char* name) override;

private:
    void AnnounceFailedStart (const StringT& testId, std::uint64_t run);
    LTestSequenceExecuter();

    // Null when the stage does not exist or has no entry for testId.
    TestEntry* FindEntry (std::uint32_t stage, const StringT& testId);

    NotificationHandlerResultCode OnTestStarted (const RCPtr<LNotificationDistributor>& sender,
                                                 const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnTestCompleted (const RCPtr<LNotificationDistributor>& sender,
                                                   const ConstRCPtr<LNotification>& notification);

    RCPtr<LNotificationHandler<LTestSequenceExecuter>> mHandlers;
    Array<Array<TestEntry>> mStages;
    std::uint32_t mCurrentStage;
    // From a stage's start to Stop: a completed stage starts the next one.
    bool mRunning = false;
};

} // namespace KZ
