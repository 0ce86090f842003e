/*
 * Runs the device page from idle calls. Initialize sets up the status checker and the MIDI
 * monitors from one port binding and then registers for idle; after that ProcessIdle sends the
 * start-up keys by counting its own calls, and polls the checker by elapsed time. The key count,
 * the sent flag and the waiting callbacks are shared by the views and have no lock, so they rely
 * on the single thread. Test results take a separate path, through OnChildTestResult to the serial
 * page.
 */
#include "DeviceView.h"

#include "Application/TimeHelpers.h"
#include "ControlBase/ControlEventParams.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Button.h"
#include "DebugTracer/DebugTracer.h"
#include "MidiAndAudio/Midi/MidiDeviceStatusChecker.h"
#include "System/KeyUtils.h"
#include "TestAppCommon/Midi/MidiManager.h"
#include "TestAppCommon/MidiMonitorPanel.h"
#include "TestAppCommon/SerialTestView.h"
#include "TestAppCommon/ViewHandlerTable.h"

#include <utility>
#include <vector>

namespace KZ
{

namespace
{
// Shared by every device view of the process: the operator's two Enter
// presses are delivered once, whatever views come and go afterwards.
int sStartupKeyCount = 0;
bool sStartupKeysSent = false;
std::vector<std::function<void()>> sAfterStartupKeys;

constexpr std::int32_t kControlBoardPortKind = 1;
constexpr std::int32_t kMonitorMessageLimit = 16;
} // namespace

LDeviceView::LDeviceView (const RCPtr<LControl>& parent, const StringT& name)
    : LPX04TestAppDeviceView (parent, name), mClock (&GetMicrosecondCounter)
{
}

LDeviceView::~LDeviceView() { mStatusChecker = nullptr; }

void LDeviceView::ResetStartupKeysForTesting()
{
    sStartupKeyCount = 0;
    sStartupKeysSent = false;
    sAfterStartupKeys.clear();
}

bool LDeviceView::AreStartupKeysSent() { return sStartupKeysSent; }

// A callback given before the second key waits in the shared list, not in this view, so it still
// runs if another view sends that key.
void LDeviceView::WhenStartupKeysSent (std::function<void()> then)
{
    if (sStartupKeysSent)
        then();
    else
        sAfterStartupKeys.push_back (std::move (then));
}

void LDeviceView::SetStatusPollClock (MicrosecondClock clock)
{
    // An empty function selects the default clock, so mClock can be called without a check. The
    // start is read again because two clocks need not count from the same origin.
    mClock = clock ? std::move (clock) : MicrosecondClock (&GetMicrosecondCounter);
    mStatusCheckStart = mClock();
}

KZRESULT LDeviceView::Initialize()
{
    const KZRESULT result = LPX04TestAppDeviceView::Initialize();
    if (result < 0)
        return result;
    // The button is looked up only to hide it, yet it is required: a layout without it makes
    // Initialize throw.
    const RCPtr<LButton> diagnosticButton = FindChildAs<LButton> (*this, "diagnosticButton");
    if (diagnosticButton == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to find child diagnosticButton");
    diagnosticButton->SetVisible (false);

    const RCPtr<LMidiManager> manager = GetApplicationMidiManager();
    mStatusChecker = LMidiDeviceStatusChecker::Create (manager != nullptr ? manager->GetMidiComm()
                                                                          : RCPtr<LMidiCommInterface>());
    const MidiPortBinding binding = MidiPortBindingTable::GetInstance().Find (kControlBoardPortKind, 0);
    if (mStatusChecker != nullptr)
    {
        mStatusChecker->AddInputDevice (binding.capturePortName);
        mStatusChecker->AddOutputDevice (binding.renderPortName);
    }
    ConfigureMidiMonitors (binding.capturePortName);

    // The interval starts before idle registration, so the first poll comes a full interval later,
    // not at the first idle call.
    mStatusCheckStart = mClock();
    RegisterForIdle();
    return result;
}

KZRESULT LDeviceView::RemoveContainedReferences()
{
    mStatusChecker = nullptr;
    // This is a counted reference to a control that may lie below this view; dropping it here
    // keeps it from outliving the teardown.
    mStartupKeyTarget = nullptr;
    return LPX04TestAppDeviceView::RemoveContainedReferences();
}

void LDeviceView::ConfigureMidiMonitors (const StringT& portName)
{
    const RCPtr<IUITests> ui = GetUITests();
    RCPtr<IMidiMonitor> monitors[3];
    if (ui != nullptr)
    {
        if (const RCPtr<ISwitchesTest> switches = ui->GetSwitchesTest())
            monitors[0] = switches->GetMidiMonitor();
        if (const RCPtr<IEncodersTest> encoders = ui->GetEncodersTest())
            monitors[1] = encoders->GetMidiMonitor();
        if (const RCPtr<IPotsTest> pots = ui->GetPotsTest())
            monitors[2] = pots->GetMidiMonitor();
    }
    for (const RCPtr<IMidiMonitor>& monitor : monitors)
    {
        if (portName.IsEmpty())
            KZ_ASSERT (false);
        // The cast also gives null for a page or monitor that was not found, so those entries are
        // passed over here.
        LMidiMonitorPanel* panel = dynamic_cast<LMidiMonitorPanel*> (monitor.Get());
        if (panel == nullptr)
            continue;
        panel->SetInputDeviceName (portName);
        panel->SetMaxNumberOfMessages (kMonitorMessageLimit);
        panel->SetAutoListening (true);
    }
}

void LDeviceView::ProcessIdle()
{
    // A key press or a callback may release this view; the reference keeps it alive until the base
    // call at the end.
    RCPtr<LControl> keep (this);
    if (! sStartupKeysSent)
    {
        if (sStartupKeyCount == 0)
        {
            SetFocus (true);
            SendStartupKey (false);
        }
        else if (sStartupKeyCount == kSecondStartupKeyCall)
        {
            SendStartupKey (true);
            // The flag is set before the callbacks run, so one that calls WhenStartupKeysSent
            // again is served at once. The list is emptied first, so nothing can change it while
            // it is being walked.
            sStartupKeysSent = true;
            for (const auto& then : std::exchange (sAfterStartupKeys, {}))
                then();
        }
        // Counting starts at 0 and goes up after the check, so the first call sends the first key
        // and the eleventh, with the count at 10, sends the second.
        ++sStartupKeyCount;
    }
    // The comparison is strict: 999999 microseconds elapsed is too early, 1000000 polls. The next
    // interval runs from the end of this poll, so a long gap between idle calls gives one poll,
    // not a burst to catch up.
    if (mClock() - mStatusCheckStart > kStatusPollIntervalUs)
    {
        if (mStatusChecker != nullptr)
            mStatusChecker->Poll();
        ++mStatusPollCount;
        mStatusCheckStart = mClock();
    }
    LPX04TestAppDeviceView::ProcessIdle();
}

void LDeviceView::SendStartupKey (bool second)
{
    const KeyCode enter = KeyCode::VirtualKey (VKEY_RETURN);
    const RCPtr<LKeyParam> key (new LKeyParam (enter, true));
    gDebugTracer.LogLine (-1, "LDeviceView::ProcessIdle Sending Key: %s", KeyCodeToString (enter).GetCString());
    const RCPtr<LControl> top = GetTopControl();
    const RCPtr<LRootWindow> window = top != nullptr ? top->GetRootWindow() : RCPtr<LRootWindow>();
    if (window == nullptr)
        return;
    const RCPtr<LControl> focused = window->GetFocusedControl();
    // The target is noted before the key is dispatched, because the press itself may move the
    // focus.
    if (! second)
        mStartupKeyTarget = focused;
    else
    {
        // The second press belongs to the control that took the first, and
        // only while that control still holds the focus. Once the first
        // press's click has taken the operator into the page it opens, or
        // the operator has chosen something since, an Enter would act on
        // what they are using: send them from the page to its tab buttons,
        // switch its MIDI input off and on (losing the board's presses), or
        // take back their choice.
        const RCPtr<LControl> target = mStartupKeyTarget;
        mStartupKeyTarget = nullptr;
        if (focused != target)
        {
            gDebugTracer.LogLine (-1, "LDeviceView::ProcessIdle: the focus has left the first key's control; "
                                      "the second key has nothing to do");
            return;
        }
    }
    // The focused control was read before this call and is held by reference, so the button
    // finished below is the one that had the focus when the key went out, even if the press has
    // moved it.
    window->DispatchKeyParam (key);
    // A whole press: the click happens now, not a press time later, when it
    // could take the selection back from a page the operator has chosen.
    if (LButton* button = dynamic_cast<LButton*> (focused.Get()))
        button->FinishSimulatedPress();
}

void LDeviceView::GetChildTestModules (RCPtrArray<ITestModule>& out)
{
    out.RemoveAll();
    for (const char* name : { "ui", "device", "system" })
        if (const RCPtr<ITestModule> page = GetChildModule<ITestModule> (name))
            out.Add (page);
}

void LDeviceView::OnChildTestResult (const RCPtr<ITestModule>& child)
{
    RCPtr<LControl> keep (this);
    LPX04TestAppDeviceView::OnChildTestResult (child);
    const RCPtr<ISystemTests> system = GetSystemTests();
    if (system == nullptr)
        return;
    const RCPtr<ISerialTest> serial = system->GetSerialTest();
    // Readiness is worked out afresh at each child result, so a result other than Passed takes it
    // away again.
    if (LSerialTestView* view = dynamic_cast<LSerialTestView*> (serial.Get()))
        view->SetReadyForScan (GetTestResult() == Passed);
}

RCPtr<IUITests> LDeviceView::GetUITests() { return GetChildModule<IUITests> ("ui"); }
RCPtr<IDeviceTests> LDeviceView::GetDeviceTests() { return GetChildModule<IDeviceTests> ("device"); }
RCPtr<ISystemTests> LDeviceView::GetSystemTests() { return GetChildModule<ISystemTests> ("system"); }

} // namespace KZ
