#pragma once

#include "Application/TimeHelpers.h"
#include "PX04Common/Platform/BoardIO.h"
#include "RootModuleInterface.h"
#include "TestAppCommon/TabControlTestModuleView.h"

namespace KZ
{

//==============================================================================
// The phantom power test: an on page and an off page in "tabControl", each
// judged by the operator. This view owns the phantom power line and the time
// since it was last switched off: the 48 V needs kSwitchOffWait to fall, so
// entering the off page or leaving the whole test within that time shows
// "waitDialog" counting the rest down (not for kDialogThreshold or less).
// The line is read before each switch-off, so a line another page left on
// still starts the wait. Message thread only.
class LPhantomPowerTestView : public LTabControlTestModuleView, public IPhantomPowerTest
{
public:
    static constexpr int kBank = 2;
    static constexpr int kPin = 3;
    static constexpr double kSwitchOffWait = 30.0;
    static constexpr double kDialogThreshold = 2.0;

    LPhantomPowerTestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LPhantomPowerTestView() override;

    KZRESULT Initialize() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;

    RCPtr<IPhantomPowerOnTest> GetPhantomPowerOnTest() override;
    RCPtr<IPhantomPowerOffTest> GetPhantomPowerOffTest() override;

    // Switching off a line that is on (by this view's record or as read)
    // restarts the wait; then the line is written.
    void SetPhantomPower (bool on);
    bool IsPhantomPowerOn() const noexcept { return mPhantomPowerOn; }
    // Seconds of the wait left, 0 once it is over.
    double GetRemainingWaitTime() const;
    // Runs the countdown dialog modally while more than kDialogThreshold
    // of the wait remain.
    void ShowTimeoutDialogIfNeeded();

private:
    PX04::GpioPin mLine;
    bool mPhantomPowerOn = false;
    Stopwatch mSwitchOffStopwatch;
    bool mWaitDialogShowing = false;
};

} // namespace KZ
