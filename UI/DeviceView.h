#pragma once

#include "PX04Common/PX04TestAppDeviceView.h"
#include "RootModuleInterface.h"

#include <cstdint>
#include <functional>

namespace KZ
{

class LMidiDeviceStatusChecker;

//==============================================================================
// The root page of the device under test: its result is that of the pages
// "ui", "device" and "system" only; parameter ids from the root are routed
// to those pages. It watches the control board's MIDI ports (one poll a
// second, from idle work), points the switch, encoder and pot pages' MIDI
// monitors at the board, presses Enter twice at start-up (once per
// process), and tells the serial page whether everything else passed.
// Message thread only.
class LDeviceView : public LPX04TestAppDeviceView, public IDevice
{
public:
    typedef std::function<std::int64_t()> MicrosecondClock;

    static constexpr std::int64_t kStatusPollIntervalUs = 999999;
    // The idle call (counted from 0) that sends the second start-up key.
    static constexpr int kSecondStartupKeyCall = 10;

    LDeviceView (const RCPtr<LControl>& parent, const StringT& name);
    ~LDeviceView() override;

    void ProcessIdle() override;
    KZRESULT Initialize() override;
    KZRESULT RemoveContainedReferences() override;
    void GetChildTestModules (RCPtrArray<ITestModule>& out) override;
    void OnChildTestResult (const RCPtr<ITestModule>& child) override;

    RCPtr<IUITests> GetUITests() override;
    RCPtr<IDeviceTests> GetDeviceTests() override;
    RCPtr<ISystemTests> GetSystemTests() override;

    using IDevice::FindModule;

    // The clock the status poll is timed on (GetMicrosecondCounter by
    // default); restarts the interval. For tests.
    void SetStatusPollClock (MicrosecondClock clock);
    const RCPtr<LMidiDeviceStatusChecker>& GetStatusChecker() const { return mStatusChecker; }
    std::uint32_t GetStatusPollCount() const { return mStatusPollCount; }

    // The process-wide start-up key state, back to "nothing sent"; for tests.
    static void ResetStartupKeysForTesting();
    static bool AreStartupKeysSent();
    // Runs then once the start-up keys have gone (at once when they have):
    // the start-up has ended and the page it opened listens.
    static void WhenStartupKeysSent (std::function<void()> then);

private:
    // An Enter to the focused control, its click done at once; the second
    // only while the first's control still holds the focus.
    void SendStartupKey (bool second);
    void ConfigureMidiMonitors (const StringT& portName);

    MicrosecondClock mClock;
    std::int64_t mStatusCheckStart = 0;
    RCPtr<LMidiDeviceStatusChecker> mStatusChecker;
    std::uint32_t mStatusPollCount = 0;
    // The control the first start-up key went to, until the second goes.
    RCPtr<LControl> mStartupKeyTarget;
};

} // namespace KZ
