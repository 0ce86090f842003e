/*
 * Opens a drop-down on a left press and closes it when the focus leaves, while derived classes
 * supply ShowDropDown and IsDropDownOpen. Two flags make a press on an open field close it and not
 * open it again. They rely on the order of a press: SetFocus closes and sets closedByFocus,
 * OnOwnMouseDown turns that into skipNextPress, and OnConditionsChanged uses it up.
 */
#include "Controls/DropDownControl.h"

namespace KZ
{

LDropDownControl::LDropDownControl (const RCPtr<LControl>& parent, const StringT& name) : LControl (parent, name) {}

LDropDownControl::~LDropDownControl() { handler = nullptr; }

KZRESULT LDropDownControl::KillFocus()
{
    // Closing runs derived code and notifications, so the object is held until the base has
    // finished too.
    RCPtr<LControl> keep (this);
    ShowDropDown (false);
    return LControl::KillFocus();
}

KZRESULT LDropDownControl::SetFocus (bool forward)
{
    RCPtr<LControl> keep (this);
    const KZRESULT result = LControl::SetFocus (forward);
    if (IsDropDownOpen())
    {
        ShowDropDown (false);
        closedByFocus = true;
    }
    else
        closedByFocus = false;
    return result;
}

NotificationHandlerResultCode LDropDownControl::OnOwnMouseDown (const RCPtr<LNotificationDistributor>&,
                                                                const ConstRCPtr<LNotification>&)
{
    // A control that cannot take the focus never closes through SetFocus,
    // so every press opens it.
    KZ_ASSERT (! IsNotFocusable (true));
    // Pressed while closed, SetFocus leaves closedByFocus false, no skip is set and the press
    // opens. Pressed while open, the skip is set and the field stays closed.
    if (closedByFocus)
        skipNextPress = true;
    return 0;
}

void LDropDownControl::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    // Acts on the change from released to pressed; a release, or a change while the button stays
    // down, does nothing.
    if (param == nullptr || (param->newConditions & kLeftPressedBit) == 0
        || (param->oldConditions & kLeftPressedBit) != 0)
        return;
    RCPtr<LControl> keep (this);
    // The skip holds for a single press and is cleared by it.
    if (skipNextPress)
        skipNextPress = false;
    else
        ShowDropDown (true);
}

KZRESULT LDropDownControl::Initialize()
{
    const KZRESULT result = LControl::Initialize();
    if (handler == nullptr)
        handler = new DropDownHandler (this);
    if (handler == nullptr)
    {
        KZ_ASSERT (false);
        return result;
    }
    KZ_ASSERT (handler->AddHandler (&LDropDownControl::OnOwnMouseDown, RCPtr<LNotificationDistributor> (this),
                                    "NID_MOUSE_DOWN", 0)
               >= 0);
    return result;
}

NotificationHandlerResultCode LDropDownControl::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                const ConstRCPtr<LNotification>& notification)
{
    // Derived classes dispatch to their own handler first and reach this one when that gives 0.
    if (mCreated && handler != nullptr)
        if (const NotificationHandlerResultCode result = handler->Dispatch (sender, notification))
            return result;
    return LControl::OnNotification (sender, notification);
}

KZRESULT LDropDownControl::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    if (handler != nullptr)
        handler->RemoveHandler (sender, name);
    return LControl::UnregisterNotification (sender, name);
}

} // namespace KZ
