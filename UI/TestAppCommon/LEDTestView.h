#pragma once

#include "Controls/Label.h"
#include "TestAppCommon/MessageThreadQueue.h"
#include "TestAppCommon/Midi/LEDTestConfiguration.h"
#include "TestAppCommon/Midi/MidiClient.h"
#include "TestAppCommon/SimpleManualTestView.h"

namespace KZ
{

//==============================================================================
// The LED test: the product's encoder steps the LEDs of the LED test
// configuration through a fixed sequence, each state sent to the product over
// MIDI and mirrored by a look of an on-screen control; then the operator
// judges on the view's "manualVerificationTest" panel, whose verdict is the
// view's result.
//
// States: 0 all off, 1 all on, 2 all off before the colour cycle, 3 one LED
// in one of its cycle looks, 4 finished (all off, panel shown and focused).
//
// The page talks to the product while it has or contains the focus. Encoder
// steps come on the message thread in input order, each counted by when it
// came, and are applied from the page's step notification, where the LED
// messages are sent and the looks selected.
class LLEDTestView : public LSimpleManualTestView<ILEDTest>, public LEncoderMidiClientCallbackReceiver
{
public:
    typedef LNotificationHandler<LLEDTestView> LEDTestHandler;

    static constexpr const char* kStepNotification = "NID_LED_TEST_ENCODER_STEP";

    LLEDTestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LLEDTestView() override;

    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    KZRESULT RemoveContainedReferences() override;
    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    void ResetTestResult() override;
    // The verdict panel alone.
    void GetChildTestModules (RCPtrArray<ITestModule>& out) override;

    // Message thread, in input order: the step counts by when it came.
    void OnEncoderStepArrived (int direction, std::uint64_t arrival) override;

    // Message thread.
    void StepForward();
    void StepBackward();
    void Activate();
    void Deactivate();

    int GetState() const noexcept { return mState; }
    int GetCurrentLED() const noexcept { return mCurrentLED; }
    int GetCurrentLook() const noexcept { return mCurrentLook; }
    const RCPtr<LMidiClient>& GetLEDClient() const noexcept { return mLEDClient; }
    const RCPtr<LEncoderMidiClient>& GetEncoderClient() const noexcept { return mEncoderClient; }

    // Encoder steps taken on the message thread so far, applied or not.
    std::uint64_t GetEncoderStepCount() const { return mSteps.GetTakenCount(); }

    NotificationHandlerResultCode OnEncoderStep (const RCPtr<LNotificationDistributor>& sender,
                                                 const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnMidiInputConnectionChanged (const RCPtr<LNotificationDistributor>& sender,
                                                                const ConstRCPtr<LNotification>& notification);

protected:
    // Where the LEDs, their looks and messages come from.
    virtual const LEDTestConfiguration& GetConfiguration() const;

private:
    int CycleLookCount (int led) const;
    void ApplyLook (const LEDBinding& binding, const LEDBinding::Look& look);
    void SelectMirrorLooks (bool on);
    void SwitchAllLEDsOff();
    void SwitchAllLEDsOn();
    void ShowLEDLook (int led, int look);
    void RestoreCurrentLED();
    void EnterState (int state);
    void Finish();
    // The first LED from 'led' on with a cycle look, in that direction; -1 when none.
    int FindLEDWithLooks (int led, int direction) const;
    void ResetSequence();
    void RefreshLEDs();
    void ShowManualVerificationPanel (bool show);
    void ShowConnectionStatus (bool connected);

    RCPtr<LEDTestHandler> mLEDTestHandler;
    RCPtr<LEncoderMidiClient> mEncoderClient;
    RCPtr<LMidiClient> mLEDClient;
    RCPtr<LLabel> mStatusLabel;
    Array<LEDBinding> mBindings;
    int mState = 0;
    int mCurrentLED = 0;
    int mCurrentLook = 0;
    bool mHoldsEncoderReference = false;
    EncoderStepQueue mSteps { kStepNotification };
};

} // namespace KZ
