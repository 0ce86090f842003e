/*
 * Drives a product's LEDs through a numbered sequence of states from encoder steps, keeping the
 * on-screen controls in the same state as the hardware. A step travels from the encoder client's
 * callback into a queue, and from the queue's notification into StepForward or StepBackward, which
 * pick the next state from mState, mCurrentLED and mCurrentLook. Initialize loads the bindings and
 * creates both MIDI clients, which the rest relies on. Gaining the focus opens the clients before
 * the sequence is reset; losing it resets the sequence first, because switching LEDs off needs the
 * open LED client.
 */
#include "TestAppCommon/LEDTestView.h"

#include "DebugTracer/DebugTracer.h"
#include "MidiAndAudio/Midi/MidiDeviceStatusChecker.h"
#include "ObjectBase/Assertion.h"
#include "TestAppCommon/Midi/MidiManager.h"
#include "TestAppCommon/UIUtils.h"
#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{

namespace
{
constexpr int kPortKindEncoder = 3;
constexpr int kPortKindLEDs = 7;
// Either bit means the page is in use: the focus is on the view itself or on something inside it.
constexpr std::uint32_t kFocusBits = LConditionsParam::kHasFocus | LConditionsParam::kContainsFocus;
} // namespace

LLEDTestView::LLEDTestView (const RCPtr<LControl>& parent, const StringT& name)
    : LSimpleManualTestView<ILEDTest> (parent, name)
{
}

LLEDTestView::~LLEDTestView()
{
    mStatusLabel = nullptr;
    mLEDClient = nullptr;
    mEncoderClient = nullptr;
    mLEDTestHandler = nullptr;
}

const LEDTestConfiguration& LLEDTestView::GetConfiguration() const { return LEDTestConfiguration::GetInstance(); }

KZRESULT LLEDTestView::Initialize()
{
    const KZRESULT result = LTestModuleView::Initialize();
    if (result < 0)
    {
        KZ_ASSERT (false);
        return result;
    }
    mLEDTestHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    const RCPtr<LNotificationDistributor> center (GetApplicationNotificationCenter());
    mLEDTestHandler->AddHandler (&LLEDTestView::OnMidiInputConnectionChanged, center,
                                 kNidMidiInputDeviceConnectionStatusChanged, 0);
    KZ_ADD_VIEW_HANDLER (mLEDTestHandler, &LLEDTestView::OnEncoderStep, center, kStepNotification);
    mStatusLabel = FindChildAs<LLabel> (*this, "midiStatusLabel");

    const LEDTestConfiguration& configuration = GetConfiguration();
    mBindings = configuration.GetBindings();
    // A path that leads nowhere has to stop initialization here, because ApplyLook and
    // SelectMirrorLooks later skip a control they can't find without reporting it.
    for (std::uint32_t i = 0; i < mBindings.GetCount(); ++i)
        if (FindControlByPath (RCPtr<LControl> (this), mBindings.GetAtConst (i).controlPath) == nullptr)
            KZ_THROW_NULL_POINTER ("Cannot find descendent control");

    const MidiPortBinding encoderPort = MidiPortBindingTable::GetInstance().Find (kPortKindEncoder, 0);
    mEncoderClient = LEncoderMidiClient::Create (encoderPort.capturePortName,
                                                 RCPtr<LEncoderMidiClientCallbackReceiver> (this),
                                                 configuration.GetDecreaseMessage(), configuration.GetIncreaseMessage());
    if (mEncoderClient == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to create EncoderMidiClient");
    // A turn counts on the page that listened when it came.
    mEncoderClient->ListenInInputOrder();
    // The encoder client was handed a reference back to this view while the view holds the client.
    // That reference is counted as contained, and the flag records that RemoveContainedReferences
    // still has to give it up.
    AdjustContainedRefCount (1);
    mHoldsEncoderReference = true;

    const MidiPortBinding ledPort = MidiPortBindingTable::GetInstance().Find (kPortKindLEDs, 0);
    mLEDClient = LMidiClient::Create ("", ledPort.renderPortName, nullptr);
    if (mLEDClient == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to create LEDMidiClient");

    // A connected product starts with its LEDs off; the page stays closed
    // until it gains the focus.
    Activate();
    // Needs the LED client that Activate has just opened. Deactivate then sends the termination
    // messages and closes both clients again.
    SwitchAllLEDsOff();
    Deactivate();
    ShowManualVerificationPanel (false);
    return result;
}

KZRESULT LLEDTestView::RemoveContainedReferences()
{
    if (mEncoderClient != nullptr && mHoldsEncoderReference)
    {
        // Cleared before anything else, so that a second call can't lower the contained count
        // twice for the one reference taken in Initialize.
        mHoldsEncoderReference = false;
        mEncoderClient->Close();
        mEncoderClient->SetCallbackReceiver (nullptr);
        AdjustContainedRefCount (-1);
    }
    return LTestModuleView::RemoveContainedReferences();
}

NotificationHandlerResultCode LLEDTestView::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                            const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LTestModuleView> (*this, mLEDTestHandler, sender, notification);
}

KZRESULT LLEDTestView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    return UnregisterAtLevel<LTestModuleView> (*this, mLEDTestHandler, sender, name);
}

void LLEDTestView::GetChildTestModules (RCPtrArray<ITestModule>& out)
{
    const RCPtr<LManualVerificationTestPanel> panel = FindManualVerificationPanel (*this, "manualVerificationTest");
    if (panel != nullptr)
        out.Add (RCPtr<ITestModule> (panel.Get()));
}

// Takes the sequence back to state 0 and hides the panel explicitly as well, since ResetSequence
// does so just for state 4.
void LLEDTestView::ResetTestResult()
{
    ResetSequence();
    ShowManualVerificationPanel (false);
    LTestModuleView::ResetTestResult();
    // Opened whether or not the page has the focus; the listening flag of mSteps, set in Activate
    // and cleared in Deactivate, separates the operator's steps on this page from others.
    if (mEncoderClient != nullptr)
        mEncoderClient->Open();
}

void LLEDTestView::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    if (param != nullptr)
    {
        // Focus moving between the view and its descendants (the verdict
        // panel takes it at the end) keeps the page active.
        const bool before = (param->oldConditions & kFocusBits) != 0;
        const bool after = (param->newConditions & kFocusBits) != 0;
        if (after && ! before)
        {
            gDebugTracer.LogLine (-1, "LED Test activates");
            Activate();
            // Runs after Activate so that any LED messages it sends find the client open. When the
            // sequence is already at 0, it sends nothing.
            ResetSequence();
        }
        else if (before && ! after)
        {
            gDebugTracer.LogLine (-1, "LED Test deactivates");
            // Has to come before Deactivate: the all-off messages still need the open LED client,
            // and the termination messages then go out last.
            ResetSequence();
            Deactivate();
        }
    }
    LTestModuleView::OnConditionsChanged (param);
}

// Opens the LED client first and the encoder client second, and stops at the first failure.
// Failures are logged and not returned, so callers carry on either way.
void LLEDTestView::Activate()
{
    mSteps.Clear();
    mSteps.SetListening (true);
    const KZRESULT opened = mLEDClient != nullptr ? mLEDClient->Open() : KZ_E_FAIL;
    if (opened < 0)
        gDebugTracer.LogLine (-1, "Failed to open MIDI render device \"%s\" to control LEDs",
                              mLEDClient != nullptr ? mLEDClient->GetRenderPortName().GetCString() : "");
    // Shown before the early return, so the label also reports a failed opening.
    ShowConnectionStatus (mLEDClient != nullptr && mLEDClient->IsRenderPortOpen());
    if (opened < 0)
        return;
    // A failure here leaves the LED client open and the label as it was set above; the
    // initialization messages are sent once both clients are open.
    if (mEncoderClient == nullptr || mEncoderClient->Open() < 0)
    {
        const RCPtr<LMidiClient> encoder = mEncoderClient != nullptr ? mEncoderClient->GetClient() : nullptr;
        gDebugTracer.LogLine (-1, "Failed to open MIDI capture device \"%s\" to read encoder input",
                              encoder != nullptr ? encoder->GetCapturePortName().GetCString() : "");
        return;
    }
    if (mLEDClient->RenderMessages (GetConfiguration().GetInitializationMessages()) < 0)
        gDebugTracer.LogLine (-1, "Failed to send MIDI mesages for test initialization");
}

void LLEDTestView::Deactivate()
{
    // A reset reopens the encoder client while the page is not in use: its
    // steps are not the operator's on this page.
    mSteps.SetListening (false);
    if (mLEDClient != nullptr)
    {
        // Sent while the port is still open, hence before Close. A failure is logged and the
        // closing goes on.
        if (mLEDClient->RenderMessages (GetConfiguration().GetTerminationMessages()) < 0)
            gDebugTracer.LogLine (-1, "Failed to send MIDI messages for test termination");
        mLEDClient->Close();
    }
    if (mEncoderClient != nullptr)
        mEncoderClient->Close();
    // Steps that came before belong to the sequence that leaving has set
    // back to its start.
    mSteps.Clear();
    ShowConnectionStatus (false);
}

void LLEDTestView::ShowConnectionStatus (bool connected)
{
    if (mStatusLabel != nullptr)
        mStatusLabel->SetText (mStatusLabel->GetString (connected ? "DEVICE_CONNECTED_LABEL" : "DEVICE_DISCONNECTED_LABEL"));
}

// Queues the step and does nothing else: no LED message is sent and no look is selected until
// OnEncoderStep takes it from the queue.
void LLEDTestView::OnEncoderStepArrived (int direction, std::uint64_t arrival) { mSteps.Push (direction, arrival); }

NotificationHandlerResultCode LLEDTestView::OnEncoderStep (const RCPtr<LNotificationDistributor>&,
                                                           const ConstRCPtr<LNotification>&)
{
    // One notification applies all the steps that Take returns, in the order it returns them; an
    // empty result changes nothing. A direction of 0 would count as a step back.
    for (const int direction : mSteps.Take())
    {
        if (direction > 0)
            StepForward();
        else
            StepBackward();
    }
    return 1;
}

// An LED index out of range counts as having no looks, so a check against this count, as in
// ShowLEDLook, rejects a bad LED as well as a bad look.
int LLEDTestView::CycleLookCount (int led) const
{
    if (led < 0 || static_cast<std::uint32_t> (led) >= mBindings.GetCount())
        return 0;
    return static_cast<int> (mBindings.GetAtConst (static_cast<std::uint32_t> (led)).looks.GetCount());
}

// The search includes 'led' itself, so callers pass the neighbour of the current LED. With look
// counts 2, 0, 3, starting at 1 gives 2 forward and 0 backward, while starting at 3 gives -1 at
// once. The direction must be 1 or -1, as 0 would never leave an LED without looks.
int LLEDTestView::FindLEDWithLooks (int led, int direction) const
{
    for (; led >= 0 && static_cast<std::uint32_t> (led) < mBindings.GetCount(); led += direction)
        if (CycleLookCount (led) > 0)
            return led;
    return -1;
}

// Sends the look to the product and selects it on screen. The halves are independent: a missing
// client or control skips its own half. The sequence state is left to the caller.
void LLEDTestView::ApplyLook (const LEDBinding& binding, const LEDBinding::Look& look)
{
    if (mLEDClient != nullptr)
        mLEDClient->RenderMessages (look.messages);
    if (const RCPtr<LControl> control = FindControlByPath (RCPtr<LControl> (this), binding.controlPath))
        control->SelectLook (look.lookIndex);
}

// Changes the screen alone; the callers have sent the matching MIDI messages by then.
void LLEDTestView::SelectMirrorLooks (bool on)
{
    for (std::uint32_t i = 0; i < mBindings.GetCount(); ++i)
    {
        const LEDBinding& binding = mBindings.GetAtConst (i);
        if (const RCPtr<LControl> control = FindControlByPath (RCPtr<LControl> (this), binding.controlPath))
            control->SelectLook ((on ? binding.onLook : binding.offLook).lookIndex);
    }
}

void LLEDTestView::SwitchAllLEDsOff()
{
    const Array<MidiMessage>& allOff = GetConfiguration().GetAllOffMessages();
    if (mLEDClient != nullptr)
    {
        // Configured all-off messages replace the per-LED ones; without them, the off look of each
        // binding is sent in turn. The screen is updated per binding in both cases.
        if (allOff.GetCount() > 0)
            mLEDClient->RenderMessages (allOff);
        else
            for (std::uint32_t i = 0; i < mBindings.GetCount(); ++i)
                mLEDClient->RenderMessages (mBindings.GetAtConst (i).offLook.messages);
    }
    SelectMirrorLooks (false);
}

void LLEDTestView::SwitchAllLEDsOn()
{
    const Array<MidiMessage>& allOn = GetConfiguration().GetAllOnMessages();
    if (mLEDClient != nullptr)
    {
        // The same choice as in SwitchAllLEDsOff, with the on looks as the fallback.
        if (allOn.GetCount() > 0)
            mLEDClient->RenderMessages (allOn);
        else
            for (std::uint32_t i = 0; i < mBindings.GetCount(); ++i)
                mLEDClient->RenderMessages (mBindings.GetAtConst (i).onLook.messages);
    }
    SelectMirrorLooks (true);
}

// Enters state 3. It doesn't switch off the LED shown before, so a caller already in state 3 must
// call RestoreCurrentLED first. A rejected look leaves the state and the current LED as they were.
void LLEDTestView::ShowLEDLook (int led, int look)
{
    if (look < 0 || look >= CycleLookCount (led))
    {
        KZ_ASSERT (false);
        return;
    }
    const LEDBinding& binding = mBindings.GetAtConst (static_cast<std::uint32_t> (led));
    ApplyLook (binding, binding.looks.GetAtConst (static_cast<std::uint32_t> (look)));
    mState = 3;
    mCurrentLED = led;
    mCurrentLook = look;
}

// Gives the current LED its off look without touching mState or the current indices, so
// RefreshLEDs can show the same look again afterwards. The range check also covers a configuration
// without bindings, where mCurrentLED is 0.
void LLEDTestView::RestoreCurrentLED()
{
    if (mCurrentLED < 0 || static_cast<std::uint32_t> (mCurrentLED) >= mBindings.GetCount())
        return;
    const LEDBinding& binding = mBindings.GetAtConst (static_cast<std::uint32_t> (mCurrentLED));
    ApplyLook (binding, binding.offLook);
}

// Meant for states 0, 1 and 2, which need nothing beyond all LEDs on or off. State 3 is entered
// through ShowLEDLook, which also records the LED and look, and state 4 through Finish, which
// shows the panel.
void LLEDTestView::EnterState (int state)
{
    if (state == 1)
        SwitchAllLEDsOn();
    else
        SwitchAllLEDsOff();
    mState = state;
}

void LLEDTestView::Finish()
{
    SwitchAllLEDsOff();
    mState = 4;
    ShowManualVerificationPanel (true);
}

// With look counts 2, 0, 1, six steps from state 0 lead to all on, all off, LED 0 look 0, LED 0
// look 1, LED 2 look 0 and finished. Further steps forward in state 4 do nothing.
void LLEDTestView::StepForward()
{
    switch (mState)
    {
        case 0:
            EnterState (1);
            break;
        case 1:
            SwitchAllLEDsOff();
            EnterState (2);
            break;
        case 2:
        {
            // LEDs without cycle looks are passed over; with none left the
            // sequence is complete.
            const int first = FindLEDWithLooks (0, 1);
            if (first >= 0)
                ShowLEDLook (first, 0);
            else
                Finish();
            break;
        }
        case 3:
        {
            // Must run before ShowLEDLook overwrites mCurrentLED, or the old LED would stay lit
            // when the sequence moves to another one.
            RestoreCurrentLED();
            if (mCurrentLook + 1 < CycleLookCount (mCurrentLED))
            {
                ShowLEDLook (mCurrentLED, mCurrentLook + 1);
                break;
            }
            const int next = FindLEDWithLooks (mCurrentLED + 1, 1);
            if (next >= 0)
                ShowLEDLook (next, 0);
            else
                Finish();
            break;
        }
        default:
            break;
    }
}

// Walks the same path in reverse. With look counts 2, 0, 1, steps from state 4 give LED 2 look 0,
// LED 0 look 1, LED 0 look 0, then states 2 and 1. It stops there: state 0 is reached by a reset,
// not by turning back.
void LLEDTestView::StepBackward()
{
    switch (mState)
    {
        case 2:
            EnterState (1);
            break;
        case 3:
        {
            RestoreCurrentLED();
            // The upper bound keeps mCurrentLook - 1 a valid index for the look count.
            if (mCurrentLook > 0 && mCurrentLook <= CycleLookCount (mCurrentLED))
            {
                ShowLEDLook (mCurrentLED, mCurrentLook - 1);
                break;
            }
            const int previous = FindLEDWithLooks (mCurrentLED - 1, -1);
            // Enters the previous LED at its last look, the one that a step forward had left.
            if (previous >= 0)
                ShowLEDLook (previous, CycleLookCount (previous) - 1);
            else
                EnterState (2);
            break;
        }
        case 4:
        {
            ShowManualVerificationPanel (false);
            const int last = FindLEDWithLooks (static_cast<int> (mBindings.GetCount()) - 1, -1);
            if (last >= 0)
                ShowLEDLook (last, CycleLookCount (last) - 1);
            else
                EnterState (2);
            break;
        }
        default:
            break;
    }
}

// Undoes what the present state shows, then enters state 0. The current LED and look keep their
// old values, which does no harm because ShowLEDLook sets both on the next entry to state 3.
void LLEDTestView::ResetSequence()
{
    switch (mState)
    {
        case 1:
            SwitchAllLEDsOff();
            break;
        case 3:
            RestoreCurrentLED();
            break;
        case 4:
            ShowManualVerificationPanel (false);
            break;
        default:
            break;
    }
    // State 0 is left out, so resetting an idle sequence sends no MIDI messages.
    if (mState >= 1 && mState <= 4)
        EnterState (0);
}

// Sends and shows the present state again without moving the sequence, for a product that has just
// been connected and doesn't know it.
void LLEDTestView::RefreshLEDs()
{
    switch (mState)
    {
        case 0:
            EnterState (0);
            break;
        case 1:
            SwitchAllLEDsOff();
            EnterState (1);
            break;
        case 2:
            EnterState (2);
            break;
        case 3:
            RestoreCurrentLED();
            ShowLEDLook (mCurrentLED, mCurrentLook);
            break;
        case 4:
            // Finish shows the panel again and gives it the focus.
            ShowManualVerificationPanel (false);
            Finish();
            break;
        default:
            break;
    }
}

NotificationHandlerResultCode LLEDTestView::OnMidiInputConnectionChanged (const RCPtr<LNotificationDistributor>&,
                                                                          const ConstRCPtr<LNotification>& notification)
{
    // A hidden page ignores the change.
    if (notification == nullptr || ! IsShowing (false))
        return 1;
    const auto* status =
        dynamic_cast<const LMidiDeviceConnectionStatusChangedNotification*> (notification->GetPayload().Get());
    if (status == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    // Other status changes end here. The device isn't compared with the page's ports, so any
    // reported connection leads to a refresh.
    if (status->status != LMidiDeviceConnectionStatusChangedNotification::kConnected)
        return 1;
    // The render port of an open client was opened on the device that went
    // away: open it again on the one that came back.
    if (mLEDClient != nullptr && mLEDClient->IsOpen())
    {
        mLEDClient->Close();
        mLEDClient->Open();
    }
    // Switches off LEDs that the present state doesn't mention: in state 3, RefreshLEDs addresses
    // the current LED alone.
    SwitchAllLEDsOff();
    RefreshLEDs();
    return 1;
}

// Does nothing when the view has no verification test or the test isn't a control. Hiding the
// panel leaves the focus to the control framework.
void LLEDTestView::ShowManualVerificationPanel (bool show)
{
    const RCPtr<IManualVerificationTest> test = GetManualVerificationTest();
    const RCPtr<LControl> panel (dynamic_cast<LControl*> (test.Get()));
    if (panel == nullptr)
        return;
    panel->SetVisible (show);
    if (show)
        panel->SetFocus (true);
}

} // namespace KZ
