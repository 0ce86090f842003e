#include "PhantomPowerTestView.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "PhantomPowerTestTimeoutDialog.h"

namespace KZ
{

LPhantomPowerTestView::LPhantomPowerTestView (const RCPtr<LControl>& parent, const StringT& name)
    : LTabControlTestModuleView (parent, name), mLine (kBank, kPin, true)
{
    // The line is an input until some user makes it an output; a switch
    // written before that would change nothing.
    mLine.SetDirection (1);
}

LPhantomPowerTestView::~LPhantomPowerTestView() = default;

KZRESULT LPhantomPowerTestView::Initialize()
{
    const KZRESULT result = LTabControlTestModuleView::Initialize();
    if (result < 0)
        return result;
    SetPhantomPower (false);
    // Phantom power may have been on before the program started.
    mSwitchOffStopwatch.Start();
    return result;
}

void LPhantomPowerTestView::SetPhantomPower (bool on)
{
    if (! on && (mPhantomPowerOn || mLine.GetValue()))
        mSwitchOffStopwatch.Start();
    mLine.SetValue (on);
    mPhantomPowerOn = on;
}

double LPhantomPowerTestView::GetRemainingWaitTime() const
{
    const double elapsed = static_cast<double> (mSwitchOffStopwatch.GetElapsedMicroseconds()) / 1000000.0;
    return elapsed < kSwitchOffWait ? kSwitchOffWait - elapsed : 0.0;
}

void LPhantomPowerTestView::ShowTimeoutDialogIfNeeded()
{
    const double remaining = GetRemainingWaitTime();
    // The box takes the focus from the test, which would ask for it again.
    if (! (remaining > kDialogThreshold) || mWaitDialogShowing)
        return;
    const RCPtr<LControlFactory> factory = IApplicationServices::Get().GetControlFactory();
    const RCPtr<LControl> control =
        factory != nullptr ? factory->CreateControlByName ("waitDialog", nullptr) : RCPtr<LControl>();
    const RCPtr<LPhantomPowerTestTimeoutDialog> dialog (dynamic_cast<LPhantomPowerTestTimeoutDialog*> (control.Get()));
    if (dialog == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    gDebugTracer.LogLine (-1, "Phantom power switched off: waiting %.1f s", remaining);
    mWaitDialogShowing = true;
    struct Showing
    {
        bool& flag;
        ~Showing() { flag = false; }
    } showing { mWaitDialogShowing };
    // How the wait ended tells a quit during it from a wait that ran its
    // course.
    if (dialog->ShowModalWithTimeout (remaining) == LPhantomPowerTestTimeoutDialog::kTimeUp)
        gDebugTracer.LogLine (-1, "Phantom power wait over");
    else
        gDebugTracer.LogLine (-1, "Phantom power wait closed with %.1f s left", GetRemainingWaitTime());
}

void LPhantomPowerTestView::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    if (param == nullptr)
        return;
    constexpr std::uint32_t containsFocus = LConditionsParam::kContainsFocus;
    if ((param->oldConditions & containsFocus) != 0 && (param->newConditions & containsFocus) == 0)
    {
        SetPhantomPower (false);
        ShowTimeoutDialogIfNeeded();
    }
}

RCPtr<IPhantomPowerOnTest> LPhantomPowerTestView::GetPhantomPowerOnTest()
{
    return GetChildModule<IPhantomPowerOnTest> ("phantomPowerOnTest");
}

RCPtr<IPhantomPowerOffTest> LPhantomPowerTestView::GetPhantomPowerOffTest()
{
    return GetChildModule<IPhantomPowerOffTest> ("phantomPowerOffTest");
}

} // namespace KZ
