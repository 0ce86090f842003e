/*
 * Ties a combo box to a checked list box and to an optional button in its field. Initialize finds
 * the list and subscribes to its check changes, after which OnItemCheckChange refreshes the
 * field's look and passes the change on to the combo box's own listeners. Selecting an item copies
 * its check state and bitmap to the button. The check states stay in the list, and this class
 * reads them from there.
 */
#include "Controls/CheckedComboBox.h"

#include "Controls/Button.h"
#include "Controls/CheckedListBox.h"

namespace KZ
{

LCheckedComboBox::LCheckedComboBox (const RCPtr<LControl>& parent, const StringT& name) : LComboBox (parent, name) {}

LCheckedComboBox::~LCheckedComboBox()
{
    checkedListBox = nullptr;
    handler = nullptr;
}

RCPtr<LButton> LCheckedComboBox::GetCheckBox()
{
    // Looked up by name on each call and not kept. The result is null when the child is missing or
    // is no LButton, so callers test it.
    return RCPtr<LButton> (dynamic_cast<LButton*> (FindChild ("checkBox").Get()));
}

void LCheckedComboBox::OverlayCheckBox (const RCPtr<LButton>& checkBox, const RCPtr<LBitmap>& bitmap)
{
    // Runs from the last look down to 0 and skips numbers the button has no look for.
    for (int look = static_cast<int> (checkBox->GetLookCount()); look-- > 0;)
        if (checkBox->HasLook (look))
            checkBox->SetLookPartBitmap (bitmap, ResizeType::Stretch, look, true);
}

KZRESULT LCheckedComboBox::Initialize()
{
    // Found before the base class initializes, so that overrides such as UpdateLook have the list
    // if they are called during that step.
    checkedListBox = RCPtr<LCheckedListBox> (dynamic_cast<LCheckedListBox*> (FindChild ("listBox").Get()));
    if (LComboBox::Initialize() < 0)
        return KZ_E_FAIL;
    if (checkedListBox == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    RCPtr<LControl> keep (this);
    RCPtr<LButton> checkBox = GetCheckBox();
    if (checkBox != nullptr)
        checkBox->SetUseParentToolTip (true);
    checkedListBox->SetDropDownMode (true);
    // The list collects these bitmaps in its own Initialize, so it must have run by now. Four
    // bitmaps or more count as an icon set; with three the button still acts as a check box.
    if (checkedListBox->GetItemBitmaps().size() > 3)
    {
        // Icons, not check boxes: the field's button only displays.
        checkBoxPassThrough = true;
        if (checkBox != nullptr)
            checkBox->passThrough = checkBoxPassThrough;
    }
    // Created once, so a repeated Initialize keeps the handlers already added.
    if (handler == nullptr)
        handler = new CheckedComboHandler (this);
    if (handler == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_OK;
    }
    KZ_ASSERT (handler->AddHandler (&LCheckedComboBox::OnItemCheckChange,
                                    RCPtr<LNotificationDistributor> (checkedListBox.Get()), "NID_ITEM_CHECK_CHANGE")
               >= 0);
    return KZ_OK;
}

KZRESULT LCheckedComboBox::PostInitialize()
{
    RCPtr<LBitmap> bitmap;
    // With nothing selected the bitmap stays empty, which clears the overlay.
    if (selectedIndex >= 0 && checkedListBox != nullptr)
        bitmap = checkedListBox->GetItemBitmap (selectedIndex);
    if (RCPtr<LButton> checkBox = GetCheckBox())
        OverlayCheckBox (checkBox, bitmap);
    return LComboBox::PostInitialize();
}

std::int32_t LCheckedComboBox::SetSelectedIndex (std::int32_t index)
{
    RCPtr<LControl> keep (this);
    if (RCPtr<LButton> checkBox = GetCheckBox())
    {
        RCPtr<LBitmap> bitmap;
        if (checkedListBox == nullptr)
            KZ_ASSERT (false);
        else if (index >= 0 && index < GetItemCount())
        {
            // The button is updated before the base class changes the selection, so it already
            // matches the new item when listeners hear of it. An index out of range leaves the
            // value alone and only clears the bitmap.
            checkBox->SetValue (checkedListBox->IsItemChecked (index) ? 1.0 : 0.0);
            bitmap = checkedListBox->GetItemBitmap (index);
        }
        OverlayCheckBox (checkBox, bitmap);
    }
    return LComboBox::SetSelectedIndex (index);
}

KZRESULT LCheckedComboBox::UpdateLook()
{
    if (checkedListBox == nullptr)
    {
        // Without check states the field keeps the plain looks.
        KZ_ASSERT (false);
        SelectLook (ChooseLook());
        return KZ_E_FAIL;
    }
    // The second block of looks mirrors the first, so look 2 becomes 9 once an item is checked.
    SelectLook (ChooseLook() + (checkedListBox->GetCheckedCount() > 0 ? 7 : 0));
    return KZ_OK;
}

KZRESULT LCheckedComboBox::SetItemCount (std::int32_t count)
{
    RCPtr<LControl> keep (this);
    const KZRESULT result = LComboBox::SetItemCount (count);
    // Removing items can take the last checked one with it, which changes the block of looks.
    UpdateLook();
    return result;
}

NotificationHandlerResultCode LCheckedComboBox::OnItemCheckChange (const RCPtr<LNotificationDistributor>&,
                                                                   const ConstRCPtr<LNotification>& notification)
{
    RCPtr<LControl> keep (this);
    // Only a count of 0 or 1 can have crossed between none and some checked.
    if (checkedListBox != nullptr && checkedListBox->GetCheckedCount() <= 1)
        UpdateLook();
    // Sent again from this control with the same payload, so listeners of the combo box need not
    // know its list.
    if (notification != nullptr)
        Distribute (LNotification::Create ("NID_ITEM_CHECK_CHANGE", notification->GetPayload().Get()));
    return 1;
}

NotificationHandlerResultCode LCheckedComboBox::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                const ConstRCPtr<LNotification>& notification)
{
    // Until mCreated is set, or when the handler does not take the notification, the base class
    // deals with it.
    if (mCreated && handler != nullptr)
        if (const NotificationHandlerResultCode result = handler->Dispatch (sender, notification))
            return result;
    return LComboBox::OnNotification (sender, notification);
}

KZRESULT LCheckedComboBox::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    // Handlers may sit in this class's table or in the base class's, so both are asked to drop
    // them.
    if (handler != nullptr)
        handler->RemoveHandler (sender, name);
    return LComboBox::UnregisterNotification (sender, name);
}

} // namespace KZ
