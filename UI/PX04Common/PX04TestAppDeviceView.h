#pragma once

#include "TestAppCommon/ControlBoardJobs.h"
#include "TestAppCommon/TestAppDeviceView.h"

#include <cstdint>
#include <functional>

namespace KZ
{

//==============================================================================
// The device view of the board platform. The power key asks it to shut the
// system down: it paints the window's "shutdownPanel" straight into the
// frame buffer (so the picture stays while the system goes down), shows that
// panel in place of itself, and runs "poweroff" more than 6000 ms later, on
// a board job worker (a poweroff that hangs keeps the panel up, never the
// message thread). Both touch the board only when its identity names a known
// device. A poweroff that ended with a failure (a non-zero status, its
// deadline) is logged and gives the station back: the panel goes, the device
// view shows again on the page the operator was on, a box says the power-off
// failed, and the power key can ask once more. Otherwise there is
// no way back; a second request only logs. Message thread only.
class LPX04TestAppDeviceView : public LTestAppDeviceView
{
public:
    typedef std::function<std::uint32_t()> Clock;

    static constexpr std::uint32_t kPowerOffDelayMs = 6000;

    LPX04TestAppDeviceView (const RCPtr<LControl>& parent, const StringT& name);
    ~LPX04TestAppDeviceView() override;

    void ProcessIdle() override;
    void PerformSystemShutdown();

    // The counter the delay is measured on (the monotonic millisecond
    // counter by default); for tests.
    void SetShutdownClock (Clock clock);

    bool IsShutdownRequested() const { return mShutdownRequested; }
    bool IsPoweroffIssued() const { return mPoweroffIssued; }
    // The poweroff command is under way.
    bool IsPoweroffRunning() const { return mJobs.IsBusy(); }

private:
    void OnPoweroffEnded (int status);
    // Shows the top page and its sub-page of the request again, as a tap on
    // its tab would.
    void ShowPageOfRequest();

    // The top page and its sub-page shown when the shutdown was requested.
    StringT mTopPage;
    StringT mSubPage;
    // A failed poweroff still to be told (outside the worker's delivery).
    bool mTellFailure = false;

    bool mShutdownRequested = false;
    bool mPoweroffIssued = false;
    std::uint32_t mRequestTime = 0;
    bool mOwnIdle = false;
    Clock mClock;
    ControlBoardJobs mJobs { *this, "Power off" };
};

} // namespace KZ
