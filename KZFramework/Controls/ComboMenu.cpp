/*
 * Shows and hides a "popupMenu" child as a button's drop-down. Initialize routes two of the
 * popup's notifications to this class, and PostInitialize then keeps the popup's starting x in
 * popupBaseX, from which ShowDropDown works out the place at each opening. A press arrives in
 * OnConditionsChanged, which stores the press point before calling the base class, because the
 * base opens the popup through ShowDropDown and that reads the point. The popup is looked up by
 * name at each use, so a missing one is handled method by method.
 */
#include "Controls/ComboMenu.h"

#include "Utilities/Graphics/CTTypes.h"

#include <algorithm>

namespace KZ
{

namespace
{
// Tested both in the condition masks of OnConditionsChanged and in ComputeConditions, so the press
// that is recorded and the button found still held in ShowDropDown are the same condition.
constexpr std::uint32_t kPressedBit = 0x10;
} // namespace

LComboMenu::LComboMenu (const RCPtr<LControl>& parent, const StringT& name) : LDropDownControl (parent, name) {}

LComboMenu::~LComboMenu() { handler = nullptr; }

RCPtr<LPopupMenu> LComboMenu::GetPopupMenu()
{
    // The cast makes a child of that name but of another type count as missing, so callers have
    // one null case to handle.
    RCPtr<LPopupMenu> popup (dynamic_cast<LPopupMenu*> (FindChild ("popupMenu").Get()));
    KZ_ASSERT (popup != nullptr);
    return popup;
}

KZRESULT LComboMenu::SetMenu (const RCPtr<LMenuDescriptor>& menu)
{
    RCPtr<LPopupMenu> popup = GetPopupMenu();
    return popup != nullptr ? popup->SetMenu (menu) : KZ_E_FAIL;
}

RCPtr<LMenuDescriptor> LComboMenu::GetMenu()
{
    RCPtr<LPopupMenu> popup = GetPopupMenu();
    return popup != nullptr ? popup->GetMenu() : RCPtr<LMenuDescriptor>();
}

KZRESULT LComboMenu::SetMenuItemUpdater (const RCPtr<LMenuItemUpdater>& updater)
{
    RCPtr<LPopupMenu> popup = GetPopupMenu();
    if (popup == nullptr)
        return KZ_E_FAIL;
    popup->SetItemUpdater (updater);
    return KZ_OK;
}

KZRESULT LComboMenu::SetCommandQueue (const RCPtr<LNotificationQueue>& queue)
{
    RCPtr<LPopupMenu> popup = GetPopupMenu();
    return popup != nullptr ? popup->SetCommandQueue (queue) : KZ_E_FAIL;
}

KZRESULT LComboMenu::Initialize()
{
    if (LDropDownControl::Initialize() < 0)
        return KZ_E_FAIL;
    if (handler == nullptr)
        handler = new ComboMenuHandler (this);
    RCPtr<LPopupMenu> popup = GetPopupMenu();
    // A button without a popup still initializes with success; the work below needs the popup as
    // the source of its notifications.
    if (popup == nullptr)
        return KZ_OK;
    if (handler == nullptr)
        KZ_ASSERT (false);
    else
    {
        const RCPtr<LNotificationDistributor> source (popup.Get());
        KZ_ASSERT (handler->AddHandler (&LComboMenu::OnPopupVisibilityChanged, source, "NID_VISIBLITY_CONDITION_CHANGE")
                   >= 0);
        KZ_ASSERT (handler->AddHandler (&LComboMenu::OnPopupItemActivated, source, "NID_ITEM_ACTIVATED") >= 0);
    }
    // The drop-down is kept and shown again, never closed and removed.
    popup->SetTransient (false);
    return KZ_OK;
}

KZRESULT LComboMenu::PostInitialize()
{
    RCPtr<LPopupMenu> popup = GetPopupMenu();
    if (popup == nullptr)
        return KZ_OK;
    PositionSpec position;
    SizeSpec size;
    // Kept apart from the popup's own position, which ShowDropDown overwrites. Starting from the
    // current position instead would add one shift to the next. It stays 0 when the position can't
    // be read.
    if (popup->GetPosition (0, position, size) >= 0)
        popupBaseX = position.abs;
    if (popup->GetTabIndex() < 0)
        KZ_ASSERT (false);
    return KZ_OK;
}

bool LComboMenu::IsDropDownOpen()
{
    RCPtr<LControl> popup = FindChild ("popupMenu");
    // The cast comes first and guards the call after it: a missing child ends the test with false.
    return dynamic_cast<LPopupMenu*> (popup.Get()) != nullptr && popup->IsShowing (false);
}

void LComboMenu::SelectStateLook()
{
    SelectLook (IsDropDownOpen() ? 2 : (IsMouseOver() ? 1 : 0));
}

// Places the popup while it is still hidden, then shows it, gives it the focus, updates the
// button's look and last hands over a held mouse button. Hiding skips the placing, the focus and
// the capture.
KZRESULT LComboMenu::ShowDropDown (bool show)
{
    RCPtr<LPopupMenu> popup = GetPopupMenu();
    if (popup == nullptr)
        return KZ_OK;
    // Showing and focusing can run notification handlers, so this reference keeps the object alive
    // until the method returns.
    RCPtr<LControl> keep (this);
    if (show)
    {
        // Kept inside the top-level control: moved left to end at its right
        // edge, but never past its left edge.
        RCPtr<LControl> top = GetTopControl();
        // Widths are compared in the top control's coordinates, while the position is set in the
        // button's. With the button at 700 in a top control 800 wide, a base of 0 and a popup 150
        // wide, 700 + 150 passes 800, so p.x becomes 650 and maps back to x = -50. A popup 900
        // wide would give -100, which the lower limit raises to 0.
        double x = popupBaseX;
        PointT<double> p = top->MapPointFrom (this, PointT<double> (popupBaseX, 0.0));
        const double width = popup->GetRect().width;
        if (p.x + width > top->GetRect().width)
        {
            p.x = std::max (0.0, top->GetRect().width - width);
            x = MapPointFrom (top.Get(), p).x;
        }
        PositionSpec position;
        SizeSpec size;
        // Also undoes an earlier shift: when there is room again, x equals popupBaseX, differs
        // from the shifted position and is written back. An unchanged place costs no SetPosition.
        if (popup->GetPosition (0, position, size) >= 0 && position.abs != x)
        {
            position.abs = x;
            popup->SetPosition (0, position, size);
        }
    }
    popup->SetVisible (show);
    if (show)
        popup->SetFocus (true);
    SelectLook (show ? 2 : (IsMouseOver() ? 1 : 0));
    // An opening without the button held, such as one from code, must not capture the mouse, so
    // the present conditions are asked here.
    if (show && (ComputeConditions() & kPressedBit) != 0)
    {
        // The held button goes on in the popup, at the press in its coordinates.
        const PointT<double> at = popup->MapPointFrom (this, pressPoint);
        popup->CaptureMouse (1, PointT<double> (RoundHalfAwayFromZero (at.x), RoundHalfAwayFromZero (at.y)));
    }
    return KZ_OK;
}

RCPtr<LComboMenu> LComboMenu::FindOpenSiblingMenu()
{
    if (mParent == nullptr)
    {
        KZ_ASSERT (false);
        return RCPtr<LComboMenu>();
    }
    ChildControlList& siblings = mParent->GetChildren();
    // Testing before the decrement lets the unsigned index run down to 0 without wrapping, and an
    // empty list never enters the loop.
    for (std::uint32_t i = siblings.GetCount(); i-- > 0;)
        if (LComboMenu* menu = dynamic_cast<LComboMenu*> (siblings.GetAt (i).Get()))
            if (menu->IsDropDownOpen())
                return RCPtr<LComboMenu> (menu);
    return RCPtr<LComboMenu>();
}

void LComboMenu::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    if (param == nullptr)
        return;
    // Without its part or its parent there is nothing to open or to switch
    // to: reported, nothing changes.
    if (dynamic_cast<LPopupMenu*> (FindChild ("popupMenu").Get()) == nullptr || mParent == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    // Closing a sibling and opening this popup both run outside code, so the object is held until
    // the base call is done.
    RCPtr<LControl> keep (this);
    if (IsEnabled (true))
    {
        SelectStateLook();
        // True just for the change from outside to inside. Later changes while the pointer stays
        // over the button don't trigger the switch again.
        const bool entered = (param->newConditions & LConditionsParam::kPointerOver) != 0 && (param->oldConditions & LConditionsParam::kPointerOver) == 0;
        if (entered)
        {
            RCPtr<LComboMenu> other = FindOpenSiblingMenu();
            // The search includes this button, so finding itself means its popup is already open
            // and nothing is switched. With no open sibling, entering merely changes the look.
            if (other != nullptr && other.Get() != this)
            {
                // The other popup closes before this one opens, so the two are not shown together.
                other->ShowDropDown (false);
                ShowDropDown (true);
            }
        }
    }
    else
        SelectLook (3);
    if ((param->newConditions & kPressedBit) != 0 && (param->oldConditions & kPressedBit) == 0)
    {
        // The capture point is in the parent's coordinates: kept in ours.
        pressPoint = PointT<double> (param->capturePoint.x - mRect.x, param->capturePoint.y - mRect.y);
    }
    // Has to come last: on a new press the base may call ShowDropDown, which needs the pressPoint
    // stored above. A capture point of (130, 12) with the button at (100, 4) is kept as (30, 8).
    LDropDownControl::OnConditionsChanged (param);
}

NotificationHandlerResultCode LComboMenu::OnPopupVisibilityChanged (const RCPtr<LNotificationDistributor>&,
                                                                    const ConstRCPtr<LNotification>&)
{
    // Covers a popup that is shown or hidden without ShowDropDown. The 0 returned lets
    // OnNotification pass the notification on to the base class.
    SelectStateLook();
    return 0;
}

NotificationHandlerResultCode LComboMenu::OnPopupItemActivated (const RCPtr<LNotificationDistributor>&,
                                                                const ConstRCPtr<LNotification>&)
{
    // Choosing an item closes the menu. The 1 returned ends the dispatch, so the base class
    // doesn't get this notification.
    ShowDropDown (false);
    return 1;
}

NotificationHandlerResultCode LComboMenu::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                          const ConstRCPtr<LNotification>& notification)
{
    // Notifications before creation is complete skip this handler and go straight to the base.
    // Afterwards a nonzero result means handled and stops here.
    if (mCreated && handler != nullptr)
        if (const NotificationHandlerResultCode result = handler->Dispatch (sender, notification))
            return result;
    return LDropDownControl::OnNotification (sender, notification);
}

KZRESULT LComboMenu::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    // The base class keeps a handler of its own, so the registration is removed here and then
    // there.
    if (handler != nullptr)
        handler->RemoveHandler (sender, name);
    return LDropDownControl::UnregisterNotification (sender, name);
}

} // namespace KZ
