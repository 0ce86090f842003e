/*
 * Gives a checked list's row its working link to the child button "checkBox". The setters find the
 * button anew on each call and pass a value, bitmap, look or visibility straight to it, so the row
 * keeps no copy of the check state. In the other direction, Initialize registers a handler for the
 * button's hover changes, OnNotification dispatches to it, and the row's forced hover follows the
 * pointer on the button. UnregisterNotification takes such registrations out again.
 */
#include "Controls/CheckedListBoxItem.h"

#include <exception>

namespace KZ
{

namespace
{
}

LCheckedListBoxItem::LCheckedListBoxItem (const RCPtr<LControl>& parent, const StringT& name)
    : LListBoxItem (parent, name)
{
}

LCheckedListBoxItem::~LCheckedListBoxItem() = default;

RCPtr<LButton> LCheckedListBoxItem::GetCheckBox()
{
    // The cast gives null both for a missing child and for a child of another type.
    RCPtr<LButton> button (dynamic_cast<LButton*> (FindChild (StringT ("checkBox")).Get()));
    KZ_ASSERT (button != nullptr);
    return button;
}

void LCheckedListBoxItem::SetCheckBoxAutoValueSet (bool on)
{
    if (RCPtr<LButton> button = GetCheckBox())
        button->SetAutoValueSet (on);
}

void LCheckedListBoxItem::SetCheckBoxValue (bool checked)
{
    if (RCPtr<LButton> button = GetCheckBox())
        button->SetValue (checked ? 1.0 : 0.0);
}

void LCheckedListBoxItem::SetCheckBoxBitmap (const RCPtr<LBitmap>& bitmap)
{
    RCPtr<LButton> button = GetCheckBox();
    if (button == nullptr)
        return;
    // The test comes before the decrement, so three looks are visited as 2, 1, 0 and a count of
    // zero skips the loop.
    for (int look = static_cast<int> (button->GetLookCount()); look-- > 0;)
        if (button->HasLook (look))
            button->SetLookPartBitmap (bitmap, ResizeType::Stretch, look, true);
}

void LCheckedListBoxItem::SetCheckBoxVisible (bool on)
{
    if (RCPtr<LButton> button = GetCheckBox())
        button->SetVisible (on);
}

KZRESULT LCheckedListBoxItem::SelectCheckBoxLook (int look)
{
    if (! mCreated)
        return KZ_S_FALSE;
    RCPtr<LButton> button = GetCheckBox();
    return button != nullptr ? button->SelectLook (look) : KZ_E_FAIL;
}

// Success is KZ_S_FALSE and failure KZ_OK, so a test for a negative result catches neither. When
// the button's selection fails, the row already has its new look.
KZRESULT LCheckedListBoxItem::SelectLookAndCheckBox (int look)
{
    if (SelectLook (look) < 0)
    {
        KZ_ASSERT (false);
        return KZ_OK;
    }
    if (mCreated && mirrorLooks)
    {
        RCPtr<LButton> button = GetCheckBox();
        if (button == nullptr || button->SelectLook (look) < 0)
        {
            KZ_ASSERT (false);
            return KZ_OK;
        }
    }
    return KZ_S_FALSE;
}

NotificationHandlerResultCode LCheckedListBoxItem::OnCheckBoxHoverChanged (const RCPtr<LNotificationDistributor>&,
                                                                           const ConstRCPtr<LNotification>& notification)
{
    const LConditionsParam* conditions = notification != nullptr
                                             ? dynamic_cast<const LConditionsParam*> (notification->GetPayload().Get())
                                             : nullptr;
    if (conditions == nullptr)
    {
        KZ_ASSERT (false);
        return 0;
    }
    // Keeps the row alive until the handler returns, whatever the look change sets off.
    RCPtr<LControl> keep (this);
    const bool overNow = (conditions->newConditions & LConditionsParam::kPointerOver) != 0;
    const bool overBefore = (conditions->oldConditions & LConditionsParam::kPointerOver) != 0;
    // Acts on the change of the pointer bit: off to on forces the hover look, on to off releases
    // it. The assertion expects no other pair.
    if (overNow && ! overBefore)
        SetForcedHover (true);
    else
    {
        KZ_ASSERT (overNow == false && overBefore);
        SetForcedHover (false);
    }
    return 0;
}

KZRESULT LCheckedListBoxItem::Initialize()
{
    const KZRESULT result = LListBoxItem::Initialize();
    try
    {
        // Created once, so a repeated call keeps the existing handler. If the allocation throws,
        // the row goes on without following the button's hover.
        if (checkedItemHandler == nullptr)
            checkedItemHandler = new CheckedItemHandler (this);
    }
    catch (const std::exception&)
    {
        KZ_ASSERT (false);
    }
    RCPtr<LButton> button = GetCheckBox();
    if (checkedItemHandler != nullptr)
        KZ_ASSERT (button != nullptr
                   && checkedItemHandler->AddHandler (&LCheckedListBoxItem::OnCheckBoxHoverChanged,
                                                      RCPtr<LNotificationDistributor> (button.Get()),
                                                      "NID_HOVER_CONDITION_CHANGE")
                          >= 0);
    if (button != nullptr)
    {
        button->SetNotFocusable (true);
        button->SetUseParentToolTip (true);
    }
    return result;
}

NotificationHandlerResultCode LCheckedListBoxItem::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                   const ConstRCPtr<LNotification>& notification)
{
    // A non-zero result ends the dispatch here. The hover handler returns 0, so the base class
    // gets that notification too.
    if (mCreated && checkedItemHandler != nullptr)
        if (const NotificationHandlerResultCode result = checkedItemHandler->Dispatch (sender, notification))
            return result;
    return LListBoxItem::OnNotification (sender, notification);
}

KZRESULT LCheckedListBoxItem::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    if (checkedItemHandler != nullptr)
        checkedItemHandler->RemoveHandler (sender, name);
    return LListBoxItem::UnregisterNotification (sender, name);
}

} // namespace KZ
