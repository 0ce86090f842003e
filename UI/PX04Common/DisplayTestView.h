#pragma once

#include "TestAppCommon/MessageThreadQueue.h"
#include "TestAppCommon/Midi/MidiClient.h"
#include "TestAppCommon/SimpleManualTestView.h"

namespace KZ
{

//==============================================================================
// The display test: the product's encoder steps through four full-screen
// images (the looks of the top-most control's child "displayTest") at set
// backlight levels, then the operator judges the display on the view's
// "manualVerificationTest" panel, whose verdict is the view's result.
//
// Step 0 idle (saved backlight, image and panel hidden), 1 to 3 images 0 to 2
// at 100 %, 4 image 3 at 25 %, 5 verdict panel at the saved backlight.
//
// The encoder is listened to while the view has or contains the focus. Its
// steps come on the message thread in input order, each counted by when it
// came, and are applied from the page's step notification. Leaving the page
// (focus lost or hidden) returns to step 0, so the screen is never left
// dimmed or covered; the verdict is kept.
class LDisplayTestView : public LSimpleManualTestView<IDisplayTest>, public LEncoderMidiClientCallbackReceiver
{
public:
    typedef LNotificationHandler<LDisplayTestView> DisplayTestHandler;

    static constexpr const char* kStepNotification = "NID_DISPLAY_TEST_ENCODER_STEP";
    static constexpr int kFinalStep = 5;
    static constexpr unsigned kDimmedBacklight = 25;

    LDisplayTestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LDisplayTestView() override;

    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    KZRESULT RemoveContainedReferences() override;
    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    void ResetTestResult() override;

    // Message thread, in input order: the step counts by when it came.
    void OnEncoderStepArrived (int direction, std::uint64_t arrival) override;

    // Message thread. Applies one step of the sequence and stores it; without
    // the overlay control nothing changes.
    virtual void SetStep (int step);
    int GetStep() const noexcept { return mStep; }
    unsigned GetSavedBacklight() const noexcept { return mSavedBacklight; }
    const RCPtr<LEncoderMidiClient>& GetEncoderClient() const noexcept { return mEncoderClient; }

    // Encoder steps taken on the message thread so far, applied or not.
    std::uint64_t GetEncoderStepCount() const { return mSteps.GetTakenCount(); }

    NotificationHandlerResultCode OnEncoderStep (const RCPtr<LNotificationDistributor>& sender,
                                                 const ConstRCPtr<LNotification>& notification);

private:
    void ShowManualVerificationPanel (bool show);
    void ApplyEncoderStep (int direction);

    RCPtr<DisplayTestHandler> mDisplayTestHandler;
    int mStep = 0;
    RCPtr<LEncoderMidiClient> mEncoderClient;
    unsigned mSavedBacklight = 100;
    bool mHoldsEncoderReference = false;
    EncoderStepQueue mSteps { kStepNotification };
};

} // namespace KZ
