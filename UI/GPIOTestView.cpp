/*
 * Switches three GPIO lines from toggle buttons and keeps each button in step with its line. A
 * click handler takes the opposite of the button's value and gives it to a setter, which writes
 * the line and then the button through SetLine. ShowLines starts from the lines instead: it reads
 * them and feeds the same setters, at the end of Initialize and whenever the page becomes visible.
 * The toggles depend on this, since they go by the button and would act on an old state if a line
 * had been switched elsewhere.
 */
#include "GPIOTestView.h"

#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{

namespace
{
// The line is written even without a button, so the setters also work before Initialize has found
// the buttons and after RemoveContainedReferences has dropped them.
void SetLine (PX04::GpioPin& line, const RCPtr<LButton>& button, bool on)
{
    line.SetValue (on);
    if (button != nullptr)
        button->SetChecked (on);
}

// The new state of a toggle: the button's own value decides, not the line.
bool Toggled (const RCPtr<LButton>& button) { return ! (button != nullptr && button->GetValue() >= 0.5); }
} // namespace

LGPIOTestView::LGPIOTestView (const RCPtr<LControl>& parent, const StringT& name)
    : LTestModuleView (parent, name),
      mPhantomPowerLine (kPhantomPower.bank, kPhantomPower.pin, true),
      mXLRGroundLiftLine (kXLRGroundLift.bank, kXLRGroundLift.pin, true),
      mTRSAttenuatorLine (kTRSAttenuator.bank, kTRSAttenuator.pin, true)
{
    // The directions are set at construction, ahead of the first read and write of the lines in
    // ShowLines.
    mPhantomPowerLine.SetDirection (1);
    mXLRGroundLiftLine.SetDirection (1);
    mTRSAttenuatorLine.SetDirection (1);
}

LGPIOTestView::~LGPIOTestView() { mGpioHandler = nullptr; }

KZRESULT LGPIOTestView::RemoveContainedReferences()
{
    mPhantomPowerButton = nullptr;
    mXLRGroundLiftButton = nullptr;
    mTRSAttenuatorButton = nullptr;
    return LTestModuleView::RemoveContainedReferences();
}

KZRESULT LGPIOTestView::Initialize()
{
    const KZRESULT result = LTestModuleView::Initialize();
    if (result < 0)
        return result;
    // The table comes first because the handlers are added to it, and each button has to be found
    // before its handler, as it is the sender the handler is registered for.
    mGpioHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    mPhantomPowerButton = KZ_FIND_REQUIRED_CHILD (LButton, *this, "togglePhantomPowerButton");
    KZ_ADD_VIEW_HANDLER (mGpioHandler, &LGPIOTestView::OnTogglePhantomPower,
                         RCPtr<LNotificationDistributor> (mPhantomPowerButton), "NID_LEFT_CLICK");
    mXLRGroundLiftButton = KZ_FIND_REQUIRED_CHILD (LButton, *this, "toggleXLRGroundLiftButton");
    KZ_ADD_VIEW_HANDLER (mGpioHandler, &LGPIOTestView::OnToggleXLRGroundLift,
                         RCPtr<LNotificationDistributor> (mXLRGroundLiftButton), "NID_LEFT_CLICK");
    mTRSAttenuatorButton = KZ_FIND_REQUIRED_CHILD (LButton, *this, "toggleTRSAttenuatorButton");
    KZ_ADD_VIEW_HANDLER (mGpioHandler, &LGPIOTestView::OnToggleTRSAttenuator,
                         RCPtr<LNotificationDistributor> (mTRSAttenuatorButton), "NID_LEFT_CLICK");
    // Has to follow the three searches: SetLine skips a button that is not there yet, which would
    // then not show the state of its line.
    ShowLines();
    return result;
}

void LGPIOTestView::ShowLines()
{
    SetPhantomPower (mPhantomPowerLine.GetValue());
    SetXLRGroundLift (mXLRGroundLiftLine.GetValue());
    SetTRSAttenuator (mTRSAttenuatorLine.GetValue());
}

void LGPIOTestView::SetPhantomPower (bool on) { SetLine (mPhantomPowerLine, mPhantomPowerButton, on); }
void LGPIOTestView::SetXLRGroundLift (bool on) { SetLine (mXLRGroundLiftLine, mXLRGroundLiftButton, on); }
void LGPIOTestView::SetTRSAttenuator (bool on) { SetLine (mTRSAttenuatorLine, mTRSAttenuatorButton, on); }

NotificationHandlerResultCode LGPIOTestView::OnTogglePhantomPower (const RCPtr<LNotificationDistributor>&,
                                                                   const ConstRCPtr<LNotification>&)
{
    // A button value of 1 gives off and a value of 0 gives on, with the border at 0.5; without a
    // button the result is on. The setter then updates the button, so the next click reverses the
    // state again.
    SetPhantomPower (Toggled (mPhantomPowerButton));
    return 1;
}

NotificationHandlerResultCode LGPIOTestView::OnToggleXLRGroundLift (const RCPtr<LNotificationDistributor>&,
                                                                    const ConstRCPtr<LNotification>&)
{
    SetXLRGroundLift (Toggled (mXLRGroundLiftButton));
    return 1;
}

NotificationHandlerResultCode LGPIOTestView::OnToggleTRSAttenuator (const RCPtr<LNotificationDistributor>&,
                                                                    const ConstRCPtr<LNotification>&)
{
    SetTRSAttenuator (Toggled (mTRSAttenuatorButton));
    return 1;
}

void LGPIOTestView::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    if (param == nullptr)
        return;
    // Acts only on the step from hidden to shown. If another condition changes while the page is
    // visible, kShowing is set in both masks and the lines are left alone.
    if ((param->newConditions & LConditionsParam::kShowing) != 0 && (param->oldConditions & LConditionsParam::kShowing) == 0)
        ShowLines();
}

NotificationHandlerResultCode LGPIOTestView::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                             const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LTestModuleView> (*this, mGpioHandler, sender, notification);
}

KZRESULT LGPIOTestView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    return UnregisterAtLevel<LTestModuleView> (*this, mGpioHandler, sender, name);
}

} // namespace KZ
