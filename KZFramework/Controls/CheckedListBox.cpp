/*
 * Keeps a check state and a bitmap for each list item and shows them in the check box button of
 * the item's row. The records in checkedItems are the source of truth, and checkedCount is kept in
 * step with them. UpdateRow carries a record to its button, while button events come back through
 * OnCheckBoxEvent, which updates the record, selects the item and notifies listeners. The flag
 * showingCheckValues separates the two directions. Depending on autoCheck, a button is bound
 * either to its value changes or to its clicks.
 */
#include "Controls/CheckedListBox.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <typeinfo>

namespace KZ
{

LIndexedDataParam::~LIndexedDataParam() = default;

StringT LIndexedDataParam::ToString() const
{
    // The text takes at most 47 characters with the longest 32-bit index, so it fits with its
    // terminator.
    char head[64];
    std::snprintf (head, sizeof head, "LIndexedDataParam: Index = %d, Data = ", static_cast<int> (index));
    StringT text (head);
    if (data != nullptr)
        text += data->ToString();
    return text;
}

LIndexedDataWithValueParam::~LIndexedDataWithValueParam() = default;

StringT LIndexedDataWithValueParam::ToString() const
{
    char tail[64];
    // %lf writes out all digits before the point, so snprintf's limit matters: a huge value is cut
    // off at 63 characters. A value of 1 reads 1.000000.
    std::snprintf (tail, sizeof tail, " Value = %lf", value);
    StringT text = LIndexedDataParam::ToString();
    text += StringT (tail);
    return text;
}

LCheckedListBox::LCheckedListBox (const RCPtr<LControl>& parent, const StringT& name) : LListBox (parent, name) {}

LCheckedListBox::~LCheckedListBox()
{
    fillingRows = true;
    checkedItems.clear();
    itemBitmaps.clear();
}

//==============================================================================
// Records

std::int32_t LCheckedListBox::GetItemCount() const
{
    return static_cast<std::int32_t> (checkedItems.size());
}

LListBox::ListItemState& LCheckedListBox::GetItemState (std::int32_t index)
{
    // Hands the base class its view of the same record. A negative index turns into a huge
    // unsigned one, so at() throws for it as for one past the end.
    return checkedItems.at (static_cast<std::size_t> (index));
}

LCheckedListBox::CheckedListItemState& LCheckedListBox::GetCheckedItemState (std::int32_t index)
{
    return checkedItems.at (static_cast<std::size_t> (index));
}

void LCheckedListBox::InsertItemState (std::int32_t index)
{
    // Valid from 0 up to the item count, where the record is appended. checkedCount is not
    // touched, which relies on a new record starting unchecked.
    checkedItems.insert (checkedItems.begin() + index, CheckedListItemState());
}

void LCheckedListBox::RemoveItemState (std::int32_t index)
{
    // The count follows the records, so it never names items that are gone.
    if (checkedItems.at (static_cast<std::size_t> (index)).checked)
        --checkedCount;
    checkedItems.erase (checkedItems.begin() + index);
}

KZRESULT LCheckedListBox::SwapItems (std::int32_t a, std::int32_t b)
{
    // The whole records change places, so check state and bitmap move with the item and
    // checkedCount stays right. No row is updated here.
    std::swap (GetCheckedItemState (a), GetCheckedItemState (b));
    return KZ_OK;
}

KZRESULT LCheckedListBox::SetItemCount (std::int32_t n)
{
    const KZRESULT result = LListBox::SetItemCount (n);
    // Counted afresh from the records, so the total is right however the base class added or
    // dropped them.
    RecountChecked();
    return result;
}

void LCheckedListBox::RecountChecked()
{
    checkedCount = 0;
    for (const CheckedListItemState& state : checkedItems)
        if (state.checked)
            ++checkedCount;
}

//==============================================================================
// Check states and bitmaps

bool LCheckedListBox::IsItemChecked (std::int32_t index)
{
    if (index < 0 || index >= GetItemCount())
    {
        KZ_ASSERT (false);
        return false;
    }
    return GetCheckedItemState (index).checked;
}

void LCheckedListBox::SetItemChecked (std::int32_t index, bool checked)
{
    if (index < 0 || index >= GetItemCount())
    {
        KZ_ASSERT (false);
        return;
    }
    CheckedListItemState& state = GetCheckedItemState (index);
    // Leaving here when nothing changes is what lets the count below move by exactly one.
    if (state.checked == checked)
        return;
    state.checked = checked;
    checkedCount += checked ? 1 : -1;
    std::int32_t row = -1;
    // Shows the new state if the item has a row. The button's value change is ignored by
    // OnCheckBoxValueChanged during this, so a check set by code sends no NID_ITEM_CHECK_CHANGE
    // from here.
    UpdateRow (index, row);
}

RCPtr<LBitmap> LCheckedListBox::GetItemBitmap (std::int32_t index)
{
    if (index < 0 || index >= GetItemCount())
        return RCPtr<LBitmap>();
    // A shared icon set takes precedence over the item's own bitmap and repeats: with 4 icons,
    // item 5 shows icon 1.
    if (! itemBitmaps.empty())
        return itemBitmaps[static_cast<std::size_t> (index) % itemBitmaps.size()];
    return GetCheckedItemState (index).bitmap;
}

KZRESULT LCheckedListBox::SetItemBitmap (std::int32_t index, const RCPtr<LBitmap>& bitmap)
{
    if (index < 0 || index >= GetItemCount())
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    // Kept with the item even before rows exist: a row made later shows it.
    GetCheckedItemState (index).bitmap = bitmap;
    // While a shared icon set exists, GetItemBitmap prefers it, so the bitmap just stored does not
    // appear in the row.
    std::int32_t row = -1;
    UpdateRow (index, row);
    return KZ_OK;
}

void LCheckedListBox::SetMirrorLooks (bool on)
{
    // Stored as well as applied, because CreateRow copies it to rows made later.
    mirrorLooks = on;
    for (std::int32_t r = 0; r < GetRowCount(); ++r)
        if (RCPtr<LCheckedListBoxItem> row = GetCheckedRow (r))
            row->mirrorLooks = on;
}

void LCheckedListBox::SetCheckBoxPassThrough (bool on)
{
    // Kept for later rows too; CreateRow hands it to their buttons.
    checkBoxPassThrough = on;
    for (std::int32_t r = 0; r < GetRowCount(); ++r)
        if (RCPtr<LCheckedListBoxItem> row = GetCheckedRow (r))
            if (RCPtr<LButton> button = row->GetCheckBox())
                button->passThrough = on;
}

RCPtr<LCheckedListBoxItem> LCheckedListBox::GetCheckedRow (std::int32_t row)
{
    if (row < 0 || row >= GetRowCount())
    {
        KZ_ASSERT (false);
        return RCPtr<LCheckedListBoxItem>();
    }
    // Also null when the row control is of another type, so callers test the result even for a
    // valid row number.
    return RCPtr<LCheckedListBoxItem> (dynamic_cast<LCheckedListBoxItem*> (GetRowControl (row).Get()));
}

void LCheckedListBox::BindCheckBox (const RCPtr<LButton>& button)
{
    if (checkedHandler == nullptr || button == nullptr)
        return;
    const RCPtr<LNotificationDistributor> source (button.Get());
    // One event per button: with autoCheck the button switches itself and its value change counts,
    // without it the value stays and the click is reported.
    if (autoCheck)
        KZ_ASSERT (checkedHandler->AddHandler (&LCheckedListBox::OnCheckBoxValueChanged, source, "NID_VALUE_CHANGE")
                   >= 0);
    else
        KZ_ASSERT (checkedHandler->AddHandler (&LCheckedListBox::OnCheckBoxClicked, source, "NID_LEFT_CLICK") >= 0);
}

void LCheckedListBox::SetAutoCheck (bool on)
{
    if (on == autoCheck)
        return;
    // Set before the loop, since BindCheckBox chooses the event from it.
    autoCheck = on;
    for (std::int32_t r = GetRowCount(); r-- > 0;)
    {
        RCPtr<LCheckedListBoxItem> row = GetCheckedRow (r);
        RCPtr<LButton> button = row != nullptr ? row->GetCheckBox() : RCPtr<LButton>();
        if (button == nullptr)
            continue;
        // The button's own switching has to match the event it is bound to; otherwise a click
        // would change a value nobody records, or leave one unchanged that is waited for.
        button->SetAutoValueSet (on);
        if (checkedHandler == nullptr)
            continue;
        const RCPtr<LNotificationDistributor> source (button.Get());
        // The event of the former mode is dropped before the new one is bound; with both in place
        // a single click could be reported twice.
        KZ_ASSERT (checkedHandler->UnregisterHandler (source, on ? "NID_LEFT_CLICK" : "NID_VALUE_CHANGE") >= 0);
        BindCheckBox (button);
    }
}

//==============================================================================
// Rows

KZRESULT LCheckedListBox::CreateRow()
{
    const KZRESULT result = LListBox::CreateRow();
    if (result < 0 || GetRowCount() == 0)
        return result;
    // The base class has just added the row, so it is the last one.
    RCPtr<LCheckedListBoxItem> row = GetCheckedRow (GetRowCount() - 1);
    if (row == nullptr)
    {
        KZ_ASSERT (false);
        return result;
    }
    row->mirrorLooks = mirrorLooks;
    RCPtr<LButton> button = row->GetCheckBox();
    if (button != nullptr)
    {
        button->passThrough = checkBoxPassThrough;
        button->SetAutoValueSet (autoCheck);
        BindCheckBox (button);
    }
    // The row was filled before its button was bound: fill it again.
    std::int32_t shown = -1;
    UpdateRow (GetItemIndexOfRow (row.Get()), shown);
    return result;
}

KZRESULT LCheckedListBox::UpdateRow (std::int32_t index, std::int32_t& row)
{
    const KZRESULT result = LListBox::UpdateRow (index, row);
    // A negative row means the item is not shown at present; its record is enough until a row
    // displays it.
    if (result < 0 || row < 0)
        return result;
    RCPtr<LCheckedListBoxItem> control = GetCheckedRow (row);
    RCPtr<LButton> button = control != nullptr ? control->GetCheckBox() : RCPtr<LButton>();
    if (button == nullptr)
        return result;
    // A row may lie past the last item. Its button is then unchecked, loses its bitmap and is
    // hidden.
    const bool exists = index < GetItemCount();
    // The former value is restored afterwards and not simply false, so that a nested update does
    // not end the outer one's protection.
    const bool was = showingCheckValues;
    showingCheckValues = true;
    // Setting the value raises the same event as a user's click. Without the flag,
    // OnCheckBoxValueChanged would select the item and announce a change during a mere refresh.
    button->SetValue (exists && GetCheckedItemState (index).checked ? 1.0 : 0.0);
    showingCheckValues = was;
    control->SetCheckBoxBitmap (exists ? GetItemBitmap (index) : RCPtr<LBitmap>());
    button->SetVisible (exists);
    return result;
}

std::int32_t LCheckedListBox::ItemOfCheckBox (const RCPtr<LNotificationDistributor>& sender, RCPtr<LButton>& button)
{
    button = RCPtr<LButton> (dynamic_cast<LButton*> (sender.Get()));
    if (button == nullptr)
    {
        KZ_ASSERT (false);
        return -1;
    }
    // Relies on the button being a direct child of its row control, as the index is found from the
    // parent.
    const std::int32_t index = GetItemIndexOfRow (button->GetParent().Get());
    if (index < 0)
        KZ_ASSERT (false);
    return index;
}

NotificationHandlerResultCode LCheckedListBox::OnCheckBoxValueChanged (const RCPtr<LNotificationDistributor>& sender,
                                                                       const ConstRCPtr<LNotification>&)
{
    // The list is writing the value itself, so the event is taken as handled and goes no further.
    if (showingCheckValues)
        return 1;
    KZ_ASSERT (autoCheck);
    return OnCheckBoxEvent (sender, true, "NID_ITEM_CHECK_CHANGE");
}

NotificationHandlerResultCode LCheckedListBox::OnCheckBoxClicked (const RCPtr<LNotificationDistributor>& sender,
                                                                  const ConstRCPtr<LNotification>&)
{
    KZ_ASSERT (! autoCheck);
    return OnCheckBoxEvent (sender, false, "NID_ITEM_CHECKBOX_CLICKED");
}

NotificationHandlerResultCode LCheckedListBox::OnCheckBoxEvent (const RCPtr<LNotificationDistributor>& sender,
                                                                bool countChange, const char* id)
{
    // The selection and the notification below run foreign handlers, which might release the list.
    RCPtr<LControl> keep (this);
    RCPtr<LButton> button;
    const std::int32_t index = ItemOfCheckBox (sender, button);
    if (index < 0 || index >= GetItemCount())
        return 1;
    const double value = button->GetValue();
    // Carries the item's index and the button's value, with no data object; the value is 1 or 0
    // for an ordinary check box.
    RCPtr<LIndexedDataWithValueParam> param (new LIndexedDataWithValueParam (RCPtr<LRefCountedObject>(), index, value));
    CheckedListItemState& state = GetCheckedItemState (index);
    const bool checked = value >= 0.5;
    // Compared with the old state before it is overwritten below. An unchecked item whose button
    // now has value 1 raises the count by one, while a repeated value leaves it alone.
    if (countChange && state.checked != checked)
        checkedCount += checked ? 1 : -1;
    state.checked = checked;
    // Record and count are already up to date when handlers run. The reference state is not used
    // from here on, since a handler that adds or removes items could invalidate it.
    SelectRange (index, index, ! multiSelect);
    Distribute (LNotification::Create (id, param.Get()));
    return 1;
}

//==============================================================================
// Creation and notifications

KZRESULT LCheckedListBox::Initialize()
{
    // The handler exists before the list makes its first rows, so that
    // every row's button is bound.
    try
    {
        if (checkedHandler == nullptr)
            checkedHandler = new CheckedHandler (this);
    }
    catch (const std::exception&)
    {
        // Creation goes on without the handler; BindCheckBox then returns at once and the buttons
        // stay unbound.
        KZ_ASSERT (false);
    }
    const KZRESULT result = LListBox::Initialize();
    // Only a plain checked list takes an icon set from its look 3; lists
    // built on it use their looks otherwise.
    if (typeid (*this) == typeid (LCheckedListBox) && HasLook (3))
    {
        RCPtr<LLook> look = GetLook (3);
        for (std::int32_t i = 0; look != nullptr && i < look->GetNonClientPartCount(); ++i)
        {
            RCPtr<LVisualPart> part = look->GetNonClientPart (static_cast<std::uint32_t> (i));
            if (part == nullptr || part->GetBitmap() == nullptr)
            {
                KZ_ASSERT (false);
                // A part without a bitmap is left out, so later icons move up: if the second of
                // four parts is empty, item 1 shows the third part's bitmap.
                continue;
            }
            itemBitmaps.push_back (part->GetBitmap());
        }
        // The buttons now merely display icons, so the pointer must pass through them to the row.
        SetCheckBoxPassThrough (true);
        // The base class may have filled rows before the icons were collected, so the visible ones
        // are filled again.
        RefreshRowsFrom (topIndex);
    }
    return result;
}

NotificationHandlerResultCode LCheckedListBox::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                               const ConstRCPtr<LNotification>& notification)
{
    // The check box bindings are tried first; what they do not handle goes to the base class.
    if (mCreated && checkedHandler != nullptr)
        if (const NotificationHandlerResultCode result = checkedHandler->Dispatch (sender, notification))
            return result;
    return LListBox::OnNotification (sender, notification);
}

KZRESULT LCheckedListBox::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    // Both this class and its base may hold handlers for the sender, so both remove theirs.
    if (checkedHandler != nullptr)
        checkedHandler->RemoveHandler (sender, name);
    return LListBox::UnregisterNotification (sender, name);
}

} // namespace KZ
