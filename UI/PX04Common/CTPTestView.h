#pragma once

#include "TestAppCommon/Midi/MidiClient.h"
#include "PX04Common/FollowFingerTestView.h"
#include "PX04Common/MatchFingerTestView.h"
#include "RootModuleInterface.h"
#include "TestAppCommon/TestModuleView.h"
#include "Utilities/Threading/Mutex.h"

#include <vector>

namespace KZ
{

class LNotificationCenter;

//==============================================================================
// The touch panel page. It drives two overlays that are direct children of
// the window's top control, "followFingerTest" and "matchFingerTest": the
// product's encoder steps between the page's overview (page 0), the
// follow-finger test (1) and the match-finger test (2), and a verdict of one
// test moves on to the next. The page's result combines the two tests.
//
// The encoder client listens while the page is showing: the overlays are
// not descendants of the page, so a touch on them takes the focus away from
// it. Encoder steps arrive on the MIDI delivery thread; they are queued here
// and applied on the message thread through the application notification
// centre, so the views are only touched there.
class LCTPTestView : public LTestModuleView, public ICTPTest, public LEncoderMidiClientCallbackReceiver
{
public:
    typedef LNotificationHandler<LCTPTestView> CTPHandler;

    LCTPTestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LCTPTestView() override;

    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    // Binds the finger tests, then attaches as any control.
    KZRESULT OnAttachedToWindow() override;
    KZRESULT RemoveContainedReferences() override;
    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;

    // The combination of the two tests; Untested while they cannot be bound.
    TestResult GetTestResult() override;
    // Resets both tests; the page stays.
    void ResetTestResult() override;

    RCPtr<IFollowFingerTest> GetFollowFingerTest() override;
    RCPtr<IMatchFingerTest> GetMatchFingerTest() override;

    // Any thread: queued for the message thread.
    void OnEncoderValueDecreased() override;
    void OnEncoderValueIncreased() override;

    // Message thread: applies the queued encoder steps while the page listens
    // and shows; otherwise they are dropped, as they are when it stops listening.
    void ApplyEncoderSteps();

    // 1 bound already, 0 bound now, 0x80000008 when a test is missing.
    KZRESULT FindChildTests();
    int GetPage() const { return mPage; }
    const RCPtr<LEncoderMidiClient>& GetEncoderClient() const { return mEncoderClient; }

    static constexpr const char* kEncoderStepNotification = "NID_CTP_ENCODER_STEP";

private:
    // Opens or closes the encoder client when that changes anything.
    void ListenToEncoder (bool listen);
    void ShowPage (int page);
    void Step (int direction);
    void QueueStep (int direction);
    NotificationHandlerResultCode OnFingerTestResult (const RCPtr<LNotificationDistributor>& sender,
                                                      const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnEncoderStepPosted (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification);

    RCPtr<CTPHandler> mCTPHandler;
    bool mChildrenBound = false;
    RCPtr<LEncoderMidiClient> mEncoderClient;
    bool mHoldsClientReference = false;
    bool mListening = false;
    int mPage = 0;
    RCPtr<LFollowFingerTestView> mFollowFingerTest;
    RCPtr<LMatchFingerTestView> mMatchFingerTest;

    // Written once on the message thread in Initialize, read by the
    // delivery thread afterwards.
    RCPtr<LNotificationCenter> mCenter;
    Mutex mStepsLock;
    std::vector<int> mPendingSteps;
};

} // namespace KZ
