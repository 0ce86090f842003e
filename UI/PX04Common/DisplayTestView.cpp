/*
 * Turns encoder steps into moves of a small state machine held in mStep, where entering a state
 * sets the backlight, the overlay image and the verdict panel together. A turn enters through
 * OnEncoderStepArrived and waits in mSteps until kStepNotification reaches OnEncoderStep, which
 * passes it through ApplyEncoderStep to SetStep. Initialize has to run first: it registers that
 * handler, creates the client and reads the backlight level that both ends of the sequence
 * restore.
 */
#include "PX04Common/DisplayTestView.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "PX04Common/Platform/BoardIO.h"
#include "TestAppCommon/Midi/MidiManager.h"
#include "TestAppCommon/Midi/MidiMessageHelpers.h"
#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{

namespace
{
constexpr std::uint32_t kFocusBits = LConditionsParam::kHasFocus | LConditionsParam::kContainsFocus;
} // namespace

LDisplayTestView::LDisplayTestView (const RCPtr<LControl>& parent, const StringT& name)
    : LSimpleManualTestView<IDisplayTest> (parent, name)
{
}

LDisplayTestView::~LDisplayTestView()
{
    mEncoderClient = nullptr;
    mDisplayTestHandler = nullptr;
}

KZRESULT LDisplayTestView::Initialize()
{
    // A failure here ends the setup before the client and its extra reference exist, so
    // mHoldsEncoderReference stays false and the teardown has nothing to give back.
    const KZRESULT result = LTestModuleView::Initialize();
    if (result < 0)
        return result;
    mDisplayTestHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    // mSteps is constructed with the same constant. If the two names differed, pushed turns would
    // wait in the queue without the call that takes them.
    KZ_ADD_VIEW_HANDLER (mDisplayTestHandler, &LDisplayTestView::OnEncoderStep,
                         RCPtr<LNotificationDistributor> (GetApplicationNotificationCenter()), kStepNotification);

    const MidiPortBinding binding = MidiPortBindingTable::GetInstance().Find (0, 0);
    mEncoderClient = LEncoderMidiClient::Create (binding.capturePortName,
                                                 RCPtr<LEncoderMidiClientCallbackReceiver> (this),
                                                 MidiMessageFromHexString (GetString ("ENCODER_VALUE_DECREASED_MESSAGE")),
                                                 MidiMessageFromHexString (GetString ("ENCODER_VALUE_INCREASED_MESSAGE")));
    if (mEncoderClient == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to create encoder midi client");
    // A turn counts on the page that listened when it came.
    mEncoderClient->ListenInInputOrder();
    // The view owns the client and has handed it a counted pointer back to itself. This accounts
    // for that cycle and pairs with the -1 in RemoveContainedReferences.
    AdjustContainedRefCount (1);
    mHoldsEncoderReference = true;

    unsigned level = 100;
    // Read before the view changes the level itself: read during step 4 it would save the dimmed
    // 25 as the level to restore. If the read fails, 100 is saved, whatever the call left in
    // level.
    mSavedBacklight = PX04::GetBacklightBrightness (level) ? level : 100;
    // mStep starts at 0, and this hides the panel to match without writing the backlight.
    ShowManualVerificationPanel (false);
    return result;
}

KZRESULT LDisplayTestView::RemoveContainedReferences()
{
    if (mEncoderClient != nullptr && mHoldsEncoderReference)
    {
        // Cleared first, so a repeated call skips the block and the count is lowered once for the
        // one raise in Initialize. The count goes down last, after the client has been told to let
        // go of the view.
        mHoldsEncoderReference = false;
        mEncoderClient->Close();
        mEncoderClient->SetCallbackReceiver (nullptr);
        AdjustContainedRefCount (-1);
    }
    return LTestModuleView::RemoveContainedReferences();
}

void LDisplayTestView::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    if (param != nullptr && mEncoderClient != nullptr)
    {
        // Focus moving between the view and its descendants (the verdict
        // panel's buttons) keeps the page listening.
        const bool focusBefore = (param->oldConditions & kFocusBits) != 0;
        const bool focusAfter = (param->newConditions & kFocusBits) != 0;
        // Example: a move from kHasFocus to kContainsFocus gives true before and true after, so
        // neither branch runs and queued turns are kept.
        if (focusAfter && ! focusBefore)
        {
            gDebugTracer.LogLine (-1, "LDisplayTestView starts listening to encoder");
            // Emptied before listening starts, so the sequence begins without turns left from an
            // earlier visit.
            mSteps.Clear();
            mSteps.SetListening (true);
            mEncoderClient->Open();
        }
        else if (focusBefore && ! focusAfter)
        {
            gDebugTracer.LogLine (-1, "LDisplayTestView stops listening to encoder");
            mSteps.SetListening (false);
            mEncoderClient->Close();
            // Steps that came before are dropped with the sequence they step
            // through, which leaving sets back to its start below: applied
            // now they would only flash an image over the next page.
            mSteps.Clear();
        }
        // Leaving the page mid-sequence must not leave the screen dimmed or
        // covered by an image.
        const bool hidden = (param->oldConditions & LConditionsParam::kShowing) != 0 && (param->newConditions & LConditionsParam::kShowing) == 0;
        // Hiding is tested apart from the focus because the view can be hidden without a focus
        // change in the same call. An idle page is left alone, which spares a needless backlight
        // write.
        if ((hidden || (focusBefore && ! focusAfter)) && mStep != 0)
            SetStep (0);
    }
    LTestModuleView::OnConditionsChanged (param);
}

NotificationHandlerResultCode LDisplayTestView::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LTestModuleView> (*this, mDisplayTestHandler, sender, notification);
}

KZRESULT LDisplayTestView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    return UnregisterAtLevel<LTestModuleView> (*this, mDisplayTestHandler, sender, name);
}

void LDisplayTestView::ResetTestResult()
{
    // Runs even when mStep is already 0, so the backlight, overlay and panel are put back whatever
    // they showed before the base class resets the verdict.
    SetStep (0);
    LTestModuleView::ResetTestResult();
}

void LDisplayTestView::OnEncoderStepArrived (int direction, std::uint64_t arrival) { mSteps.Push (direction, arrival); }

// One call drains all that Take returns, so a later notification may find nothing to do. The turns
// are applied one by one, each from the step the one before it left.
NotificationHandlerResultCode LDisplayTestView::OnEncoderStep (const RCPtr<LNotificationDistributor>&,
                                                               const ConstRCPtr<LNotification>&)
{
    // Each came while the page listened.
    for (const int direction : mSteps.Take())
        ApplyEncoderStep (direction);
    return 1;
}

void LDisplayTestView::ApplyEncoderStep (int direction)
{
    // SetStep is public and stores the number it is given, so mStep can lie outside 0 to 5. Turns
    // are then ignored until SetStep brings it back into range.
    if (mStep < 0 || mStep > kFinalStep)
        return;
    const int next = mStep + direction;
    // The sequence does not wrap: at step 0 a direction of -1 gives -1 and is dropped, and at step
    // 5 a direction of 1 gives 6 and is dropped.
    if (next >= 0 && next <= kFinalStep)
        SetStep (next);
}

void LDisplayTestView::SetStep (int step)
{
    const RCPtr<LControl> top = GetTopControl();
    const RCPtr<LControl> overlay = top != nullptr ? top->FindChild ("displayTest") : nullptr;
    if (overlay == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    switch (step)
    {
        case 0:
        case kFinalStep:
            PX04::SetBacklightBrightness (mSavedBacklight);
            overlay->SetVisible (false);
            ShowManualVerificationPanel (step == kFinalStep);
            break;
        case 1:
        case 2:
        case 3:
        case 4:
            // Steps 1 to 3 set 100 explicitly, so turning back from 4 to 3 brightens the screen
            // again.
            PX04::SetBacklightBrightness (step == 4 ? kDimmedBacklight : 100);
            overlay->SetVisible (true);
            overlay->SelectLook (step - 1);
            ShowManualVerificationPanel (false);
            break;
        default:
            break;
    }
    mStep = step;
}

void LDisplayTestView::ShowManualVerificationPanel (bool show)
{
    // The verdict interface is not itself a control, so the cast looks for the control side of the
    // same object. The result is null both without a panel and when the object behind the
    // interface is no control.
    const RCPtr<LControl> panel (dynamic_cast<LControl*> (GetManualVerificationTest().Get()));
    if (panel == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    panel->SetVisible (show);
}

} // namespace KZ
