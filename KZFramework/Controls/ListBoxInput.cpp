// Selection, activation, pointer and key input of the list box.
#include "Controls/ListBox.h"

#include "ControlBase/RootWindow.h"
#include "Controls/ScrollBar.h"
#include "System/KeyUtils.h"
#include "Utilities/Storage/ValueBoxes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace KZ
{

namespace
{
// Both flags are tested against a mouse parameter's modifiers in OnItemClicked; the Shift flag
// also goes into the key codes that ProcessKey compares with.
constexpr std::uint32_t kCtrlFlag = 0x1;
constexpr std::uint32_t kShiftFlag = 0x8;

// The whole code must match, modifiers included, so Shift+Up does not count as plain Up.
// ProcessKey therefore asks for each combination by itself, and an arrow key with another modifier
// falls through to its KZ_S_FALSE.
bool IsKey (const RCPtr<LKeyParam>& key, int virtualKey, unsigned modifiers = 0)
{
    return key->key.code == KeyCode (virtualKey, modifiers).code;
}

// The mouse parameter of a row notification, with its row.
bool RowEvent (const RCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification,
               RCPtr<LListBoxItem>& row, RCPtr<LMouseButtonParam>& mouse)
{
    row = RCPtr<LListBoxItem> (dynamic_cast<LListBoxItem*> (sender.Get()));
    if (notification == nullptr || row == nullptr)
        return false;
    // A payload of another type makes the cast null, and the event is refused. The row is already
    // filled in by then, so callers go by the result and not by the row.
    mouse = RCPtr<LMouseButtonParam> (
        dynamic_cast<LMouseButtonParam*> (const_cast<LRefCountedObject*> (notification->GetPayload().Get())));
    return mouse != nullptr;
}
} // namespace

//==============================================================================
// Selection

double LListBox::GetItemSelection (std::int32_t index)
{
    if (index < 0 || index >= GetItemCount())
    {
        KZ_ASSERT (false);
        return 0.0;
    }
    return GetItemState (index).selection;
}

// The raw building block: it stores the weight, keeps selectedCount in step and refreshes the row,
// but leaves the anchor and focus alone and announces nothing. That is up to the callers, which
// can so change many items with one notification.
KZRESULT LListBox::SetItemSelection (std::int32_t index, double weight)
{
    if (index < 0 || index >= GetItemCount())
    {
        KZ_ASSERT (false);
        return KZ_OK;
    }
    ListItemState& state = GetItemState (index);
    const bool was = state.selection >= 0.5;
    const bool now = weight >= 0.5;
    state.selection = weight;
    // Only crossing 0.5 counts: from 0.4 to 0.5 adds one, from 0.6 to 1.0 changes nothing. A
    // weight written past this method would put selectedCount out of step.
    if (was != now)
        selectedCount += now ? 1 : -1;
    std::int32_t row = -1;
    UpdateRow (index, row);
    return KZ_OK;
}

// An exclusive call makes the selection exactly the range from anchor to focus; otherwise the
// range is added to what is selected. Success is the anchor index and not KZ_OK, so the result may
// be any number from 0 up.
KZRESULT LListBox::SelectRange (std::int32_t anchor, std::int32_t focus, bool exclusive)
{
    const std::int32_t count = GetItemCount();
    if (anchor < 0 || anchor >= count)
        return KZ_E_INVALIDARG;
    if (focus < 0)
        focus = anchor;
    if (focus >= count)
        focus = count - 1;
    // Holds a reference on the list until the return, since the notification at the end runs
    // handlers that may let go of the list.
    RCPtr<LControl> keep (this);
    // The one item asked for is selected already (and alone, if exclusive): it is only scrolled
    // into view. No notification goes out, so hovering the same drop-down item again is silent,
    // and anchorIndex and focusIndex keep their values, which is why OnItemClicked sets them
    // itself where it needs them.
    if (focus == anchor && GetItemState (anchor).selection >= 0.5 && (! exclusive || selectedCount == 1))
    {
        ScrollIntoView (anchor);
        return anchor;
    }
    anchorIndex = anchor;
    focusIndex = focus;
    const std::int32_t low = std::min (anchor, focus);
    const std::int32_t high = std::max (anchor, focus);
    bool changed = false;
    if (exclusive)
    {
        // Touches only the items whose state differs. With 2 and 3 selected and a range of 3 to 5,
        // items 5 and 4 are selected, 3 is left as it is and 2 is deselected.
        for (std::int32_t i = count; i-- > 0;)
        {
            const bool selected = GetItemState (i).selection >= 0.5;
            const bool inside = i >= low && i <= high;
            if (selected != inside)
            {
                SetItemSelection (i, inside ? 1.0 : 0.0);
                changed = true;
            }
        }
    }
    else
    {
        // Walks from the anchor towards the focus in either direction. The end test comes after
        // the work, so the focus item is included and a range of one item runs once.
        const std::int32_t step = focus >= anchor ? 1 : -1;
        for (std::int32_t i = anchor;; i += step)
        {
            if (GetItemState (i).selection < 0.5)
            {
                SetItemSelection (i, 1.0);
                changed = true;
            }
            if (i == focus)
                break;
        }
    }
    // Scrolled before the notification, so that handlers find the focus item in view and the new
    // anchor and focus in place.
    ScrollIntoView (focus);
    if (changed)
        NotifySelectionChanged();
    return anchor;
}

// After the item is deselected, focus and anchor are moved to items still selected where there are
// any. If only the anchor was on this item, it goes to a selected neighbour or to -1 and the focus
// stays.
KZRESULT LListBox::DeselectItem (std::int32_t index)
{
    const std::int32_t count = GetItemCount();
    if (index < 0 || index >= count || GetItemState (index).selection < 0.5)
        return KZ_S_FALSE;
    RCPtr<LControl> keep (this);
    SetItemSelection (index, 0.0);
    // Checks the bounds too, because it is asked about index + 1 and index - 1 at the ends of the
    // list.
    auto selected = [&] (std::int32_t i) { return i >= 0 && i < count && GetItemState (i).selection >= 0.5; };
    if (selectedCount == 0)
        anchorIndex = focusIndex = -1;
    else if (index == focusIndex)
    {
        // The next item is preferred to the previous one. With 3, 4 and 5 selected and the focus
        // on 5, item 6 is not selected, so the focus goes to 4; an anchor on 5 goes with it, an
        // anchor on 3 stays.
        const std::int32_t neighbour = selected (index + 1) ? index + 1 : (selected (index - 1) ? index - 1 : -1);
        if (neighbour >= 0)
        {
            if (anchorIndex == focusIndex)
                anchorIndex = neighbour;
            focusIndex = neighbour;
        }
        else if (anchorIndex >= 0 && anchorIndex < count && anchorIndex != index)
            focusIndex = anchorIndex;
        else
        {
            // No selected neighbour and no other anchor to fall back on: the last selected item
            // takes both roles. With 1 and 8 selected and both roles on 8, deselecting 8 moves
            // them to 1.
            const Array<unsigned int>& all = GetSelectedIndices();
            anchorIndex = focusIndex
                = all.GetCount() > 0 ? static_cast<std::int32_t> (all.GetAtConst (all.GetCount() - 1)) : -1;
        }
    }
    else if (index == anchorIndex)
        anchorIndex = selected (index + 1) ? index + 1 : (selected (index - 1) ? index - 1 : -1);
    NotifySelectionChanged();
    return KZ_OK;
}

void LListBox::ClearSelection()
{
    RCPtr<LControl> keep (this);
    bool changed = false;
    for (std::int32_t i = GetItemCount(); i-- > 0;)
        if (GetItemState (i).selection >= 0.5)
        {
            SetItemSelection (i, 0.0);
            changed = true;
        }
    // Reset even when nothing was selected, while the notification needs a real change.
    anchorIndex = focusIndex = -1;
    // Checks the running count of SetItemSelection against the loop above, which has just
    // deselected every item.
    KZ_ASSERT (selectedCount == 0);
    if (changed)
        NotifySelectionChanged();
}

// Rebuilt from the items on each call, in ascending order, which DeselectItem relies on to find
// the last one. The reference is to a member that the next call overwrites, so copy it to keep it.
const Array<unsigned int>& LListBox::GetSelectedIndices()
{
    selectedIndices.SetCount (0);
    for (std::int32_t i = 0; i < GetItemCount(); ++i)
        if (GetItemState (i).selection >= 0.5)
            selectedIndices.Add (static_cast<unsigned int> (i));
    return selectedIndices;
}

// A focus of -1 (none) passes through as it is; one past the end trips the assert and is reported
// as none.
std::int32_t LListBox::GetFocusIndex()
{
    if (focusIndex < GetItemCount())
        return focusIndex;
    KZ_ASSERT (false);
    return -1;
}

// The hook for derived lists runs in both modes and before the notification. A drop-down list
// stays silent here, as its hover changes the selection on the way; its choice is announced by
// ActivateItem.
void LListBox::NotifySelectionChanged()
{
    RCPtr<LControl> keep (this);
    OnSelectionChanged();
    if (! dropDownMode)
        Distribute (LNotification::Create ("NID_SELECTION_CHANGE"));
}

// The order is hook, hide, announce, so a drop-down list has been hidden before its owner hears of
// the choice. The notification carries no index: callers make the item the focus first, as
// OnLeftButtonUp does through SelectRange.
void LListBox::ActivateItem (std::int32_t index)
{
    if (index < 0 || index >= GetItemCount())
    {
        KZ_ASSERT (false);
        return;
    }
    if (! IsItemSelectable (index))
        return;
    RCPtr<LControl> keep (this);
    OnItemActivatedHook();
    if (dropDownMode)
        SetVisible (false);
    if (mParent != nullptr)
        Distribute (LNotification::Create ("NID_ITEM_ACTIVATED"));
}

std::int32_t LListBox::GetItemAtPoint (const PointT<double>& point)
{
    const RectT<double> client = GetClientRect();
    if (point.x < client.x || point.y < client.y || point.x >= client.x + client.width
        || point.y >= client.y + client.height)
        return -1;
    // Row rectangles are in content coordinates. With the client area at y 2 and an offset of 28,
    // a point at y 20 becomes 20 - 2 + 28 = 46 and hits a row spanning 42 to 56.
    const PointT<double> content (point.x - client.x + mScrollOffset.x, point.y - client.y + mScrollOffset.y);
    for (std::int32_t r = GetRowCount(); r-- > 0;)
    {
        RCPtr<LListBoxItem> row = GetRowControl (r);
        if (row == nullptr)
            continue;
        // Left and top edges belong to the row, right and bottom ones do not, so a point on the
        // border of two rows hits just the lower one.
        const RectT<double>& rect = row->GetRect();
        if (content.x >= rect.x && content.y >= rect.y && content.x < rect.x + rect.width
            && content.y < rect.y + rect.height)
        {
            // A row below the last item has an index at or past the count and is reported as no
            // item.
            const std::int32_t index = GetItemIndexOfRow (row.Get());
            return index < GetItemCount() ? index : -1;
        }
    }
    return -1;
}

//==============================================================================
// Clicks

void LListBox::OnItemClicked (const RCPtr<LListBoxItem>& row, const RCPtr<LMouseButtonParam>& mouse)
{
    KZ_ASSERT (! dropDownMode);
    if (row == nullptr || mouse == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    const std::int32_t index = GetItemIndexOfRow (row.Get());
    if (index < 0 || index >= GetItemCount())
    {
        // A click on an empty row past the last item is normal and ignored; only -1, a control
        // that is no row of this list, trips the assert.
        KZ_ASSERT (index >= 0);
        return;
    }
    RCPtr<LControl> keep (this);
    // Decides by the weight the row shows, with the same limit of 0.5. Adding is not exclusive, so
    // the other selected items stay.
    auto toggle = [&] {
        if (row->GetValue() >= 0.5)
            DeselectItem (index);
        else
            SelectRange (index, index, false);
    };
    if (! multiSelect)
        SelectRange (index, index, true);
    else if (multiSelectMode == 1)
    {
        const bool ctrl = (mouse->modifiers & kCtrlFlag) != 0;
        const bool shift = (mouse->modifiers & kShiftFlag) != 0;
        if (! ctrl && ! shift)
            SelectRange (index, index, true);
        else if (ctrl && ! shift)
            toggle();
        else if (shift && ! ctrl)
        {
            // Shift selects from the anchor to the click and drops the rest: with the anchor at 2,
            // a click on 5 gives 2 to 5 and then one on 4 gives 2 to 4. The focus is set here
            // because SelectRange leaves it alone when it returns early.
            focusIndex = index;
            SelectRange (anchorIndex >= 0 ? anchorIndex : index, index, true);
        }
        else
        {
            // Ctrl with Shift adds the item and makes it the new anchor. Both are set here so that
            // this also holds for an item already selected, where SelectRange returns early.
            anchorIndex = focusIndex = index;
            SelectRange (index, index, false);
        }
    }
    else
        toggle();
    // Sent after the selection was brought up to date, so a handler sees the state the click has
    // left.
    if (mouse->isDoubleClick != 0)
        Distribute (LNotification::Create ("NID_ITEM_DOUBLE_CLICKED"));
}

void LListBox::OnItemRightClicked (const RCPtr<LListBoxItem>& row, const RCPtr<LMouseButtonParam>& mouse)
{
    KZ_ASSERT (! dropDownMode);
    if (row == nullptr || mouse == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    const std::int32_t index = GetItemIndexOfRow (row.Get());
    if (index < 0)
        return;
    // The second press of a double click is dropped, so a double click announces one right click
    // and not two.
    if (mouse->isDoubleClick != 0)
        return;
    RCPtr<LHolder<int>> holder (new LHolder<int>());
    holder->Set (index);
    Distribute (LNotification::Create ("NID_ITEM_RIGHT_CLICK", holder.Get()));
}

// The reverse of the mapping in GetItemAtPoint: a press at y 4 in a row at content y 42, with an
// offset of 28 and the client area at y 2, gives 4 + 42 - 28 + 2 = 20. Fractions are cut off by
// the cast to whole pixels.
RCPtr<LMouseButtonParam> LListBox::ToListCoordinates (const LListBoxItem& row, const LMouseButtonParam& mouse)
{
    const RectT<double> client = GetClientRect();
    const PointT<std::int32_t> point (static_cast<std::int32_t> (mouse.x + row.GetRect().x - mScrollOffset.x + client.x),
                                      static_cast<std::int32_t> (mouse.y + row.GetRect().y - mScrollOffset.y + client.y));
    return RCPtr<LMouseButtonParam> (
        new LMouseButtonParam (mouse.button, point, mouse.modifiers, mouse.isDoubleClick != 0, mouse.buttonState, 0));
}

// The result points into the notification's payload and lives no longer than that. For a disabled
// row it is null, so its hover and drag changes are neither acted on nor passed on.
const LConditionsParam* LListBox::RowConditions (const RCPtr<LNotificationDistributor>& sender,
                                                 const ConstRCPtr<LNotification>& notification,
                                                 RCPtr<LListBoxItem>& row)
{
    row = RCPtr<LListBoxItem> (dynamic_cast<LListBoxItem*> (sender.Get()));
    const LConditionsParam* conditions = notification != nullptr
                                             ? dynamic_cast<const LConditionsParam*> (notification->GetPayload().Get())
                                             : nullptr;
    return row != nullptr && row->IsEnabled (true) ? conditions : nullptr;
}

NotificationHandlerResultCode LListBox::OnRowMouseDown (const RCPtr<LNotificationDistributor>& sender,
                                                        const ConstRCPtr<LNotification>& notification)
{
    RCPtr<LListBoxItem> row;
    RCPtr<LMouseButtonParam> mouse;
    if (! RowEvent (sender, notification, row, mouse))
    {
        KZ_ASSERT (false);
        return 0;
    }
    RCPtr<LControl> keep (this);
    // The row reports the press in its own coordinates; the code below needs the list's, so it
    // works on a converted copy.
    RCPtr<LMouseButtonParam> copy = ToListCoordinates (*row, *mouse);
    const PointT<std::int32_t> point (copy->x, copy->y);
    if (mouse->button == 1)
    {
        if (dropDownMode)
        {
            if (row->IsEnabled (true))
            {
                // The hover has selected it, unless the finger came down
                // where a drag had left the pointer resting.
                const std::int32_t index = GetItemAtPoint (PointT<double> (point.x, point.y));
                if (index >= 0 && GetItemState (index).selection < 0.5 && IsItemSelectable (index))
                    SelectRange (index, -1, true);
            }
        }
        else if (multiSelect)
        {
            const std::int32_t index = GetItemIndexOfRow (row.Get());
            // With multiple selection a press acts only on an unselected item. A press on a
            // selected one waits for the release, so a selected group stays whole until then.
            if (index >= 0 && index < GetItemCount() && GetItemState (index).selection < 0.5)
            {
                OnItemClicked (row, copy);
                // Tells the release that this press has done the work. Without it, Ctrl+click on
                // item 3 would select it on the press and toggle it off again on the release.
                pressedIndex = index;
            }
        }
        else
            OnItemClicked (row, copy);
    }
    else if (mouse->button == 4 && ! dropDownMode)
        OnItemRightClicked (row, copy);
    return 0;
}

// The second half of a click with multiple selection: it handles items that were selected before
// the press. Single selection is done on the press, and a drop-down list chooses in
// OnLeftButtonUp.
NotificationHandlerResultCode LListBox::OnRowMouseUp (const RCPtr<LNotificationDistributor>& sender,
                                                      const ConstRCPtr<LNotification>& notification)
{
    RCPtr<LListBoxItem> row;
    RCPtr<LMouseButtonParam> mouse;
    if (! RowEvent (sender, notification, row, mouse))
    {
        KZ_ASSERT (false);
        return 0;
    }
    RCPtr<LControl> keep (this);
    if (mouse->button == 1 && ! dropDownMode && multiSelect)
    {
        const std::int32_t index = GetItemIndexOfRow (row.Get());
        if (index >= 0 && index < GetItemCount() && GetItemState (index).selection >= 0.5 && index != pressedIndex)
            OnItemClicked (row, ToListCoordinates (*row, *mouse));
        // Cleared on each such release, so that the next click on the same item is handled here
        // and can deselect it.
        pressedIndex = -1;
    }
    return 0;
}

NotificationHandlerResultCode LListBox::OnRowHoverChanged (const RCPtr<LNotificationDistributor>& sender,
                                                           const ConstRCPtr<LNotification>& notification)
{
    RCPtr<LListBoxItem> row;
    const LConditionsParam* conditions = RowConditions (sender, notification, row);
    if (conditions == nullptr)
        return 0;
    RCPtr<LControl> keep (this);
    const std::int32_t index = GetItemIndexOfRow (row.Get());
    // True only for the change that brings the hover. A row that was hovered already and changes
    // some other condition does not select again.
    const bool gained = (conditions->newConditions & LConditionsParam::kHover) != 0 && (conditions->oldConditions & LConditionsParam::kHover) == 0;
    // IsRestingAfterDrag comes last on purpose: it ends the resting state once the pointer has
    // moved, so it is asked only when a hover would really choose.
    if (gained && dropDownMode && ! IsRestingAfterDrag())
    {
        if (index < 0)
            KZ_ASSERT (false);
        else if (index < GetItemCount())
            SelectRange (index, -1, true);
    }
    // Built after the selection, so the look index is the one the row has now. It is sent for
    // gained and lost hover in both modes, also for a row past the last item.
    RCPtr<LItemConditionsParam> param (
        new LItemConditionsParam (conditions->oldConditions, conditions->newConditions, conditions->capturePoint, index, row->GetActiveLookIndex(), row->IsMouseOver()));
    Distribute (LNotification::Create ("NID_ITEM_HOVER_CONDITION_CHANGE", param.Get()));
    return 0;
}

// Only passes the row's change on with its item index; the selection is not touched.
NotificationHandlerResultCode LListBox::OnRowLeftDragChanged (const RCPtr<LNotificationDistributor>& sender,
                                                              const ConstRCPtr<LNotification>& notification)
{
    RCPtr<LListBoxItem> row;
    const LConditionsParam* conditions = RowConditions (sender, notification, row);
    if (conditions == nullptr)
        return 0;
    RCPtr<LControl> keep (this);
    RCPtr<LItemConditionsParam> param (new LItemConditionsParam (conditions->oldConditions, conditions->newConditions, conditions->capturePoint, GetItemIndexOfRow (row.Get()),
                                                                 row->GetActiveLookIndex(), row->IsMouseOver()));
    Distribute (LNotification::Create ("NID_ITEM_LEFT_DRAG_CONDITION_CHANGE", param.Get()));
    return 0;
}

//==============================================================================
// Keys and the drop-down pointer

KZRESULT LListBox::ProcessKey (const RCPtr<LKeyParam>& key)
{
    // KZ_OK means the key was taken, even if it moved nothing (Up on the first item, a missing
    // scroll bar); KZ_S_FALSE means the list has no use for it.
    if (key == nullptr)
        return KZ_S_FALSE;
    RCPtr<LControl> keep (this);
    const bool up = IsKey (key, VKEY_UP);
    const bool shiftUp = IsKey (key, VKEY_UP, kShiftFlag);
    const bool down = IsKey (key, VKEY_DOWN);
    const bool shiftDown = IsKey (key, VKEY_DOWN, kShiftFlag);
    if (up || shiftUp || down || shiftDown)
    {
        std::int32_t target = -1;
        if (up || shiftUp)
        {
            // Steps over items that cannot be selected. With the focus at 0 or -1 there is nothing
            // above and target stays -1.
            for (std::int32_t i = focusIndex - 1; i >= 0 && focusIndex > 0; --i)
                if (IsItemSelectable (i))
                {
                    target = i;
                    break;
                }
        }
        else
        {
            // Without a focus, Down starts at item 0. With the focus at 4 and item 5 not
            // selectable, it goes to 6.
            for (std::int32_t i = focusIndex < 0 ? 0 : focusIndex + 1; i < GetItemCount(); ++i)
                if (IsItemSelectable (i))
                {
                    target = i;
                    break;
                }
        }
        if (target >= 0)
        {
            // Shift keeps the anchor and adds up to the target: with the anchor at 2 and the focus
            // at 3, Shift+Down adds 4. Without multiple selection or an anchor it acts like the
            // plain arrow and selects the target alone.
            if ((shiftUp || shiftDown) && multiSelect && anchorIndex >= 0)
                SelectRange (anchorIndex, target, false);
            else
                SelectRange (target, -1, true);
        }
        return KZ_OK;
    }
    if (IsKey (key, VKEY_LEFT) || IsKey (key, VKEY_RIGHT))
    {
        // These keys, like the paging keys below, are handed to a scroll bar; the list itself
        // moves neither focus nor selection for them.
        if (mHBar != nullptr)
            mHBar->OnKeyDown (key);
        return KZ_OK;
    }
    if (IsKey (key, VKEY_PAGEUP) || IsKey (key, VKEY_PAGEDN))
    {
        if (mVBar != nullptr)
            mVBar->OnKeyDown (key);
        return KZ_OK;
    }
    if (IsKey (key, VKEY_HOME) || IsKey (key, VKEY_END))
    {
        if (mHBar != nullptr)
            mHBar->OnKeyDown (key);
        if (mVBar != nullptr)
            mVBar->OnKeyDown (key);
        return KZ_OK;
    }
    if (IsKey (key, VKEY_RETURN))
    {
        // A focus that is missing or past the end activates nothing, but the key is still taken.
        if (focusIndex >= 0 && focusIndex < GetItemCount())
            ActivateItem (focusIndex);
        return KZ_OK;
    }
    return KZ_S_FALSE;
}

void LListBox::OnLeftButtonUp (const RCPtr<LMouseButtonParam>& mouse)
{
    if (! dropDownMode)
        return;
    if (mouse == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    RCPtr<LControl> keep (this);
    // Read before the line below clears it: the release ends the drag, yet has to know whether
    // there was one.
    const bool scrolled = dragScrolling;
    dragScrollArmed = dragScrolling = false;
    // The finger scrolled the list: its lifting chooses nothing, and the row
    // it leaves the pointer on is no choice either while the pointer rests.
    if (scrolled)
    {
        const RCPtr<LControl> top = GetTopControl();
        if (const RCPtr<LRootWindow> window = top != nullptr ? top->GetRootWindow() : RCPtr<LRootWindow>())
        {
            restingAfterDrag = true;
            dragLift = window->GetMousePosition();
        }
        return;
    }
    const PointT<double> point (mouse->x, mouse->y);
    const std::int32_t index = GetItemAtPoint (point);
    if (index >= 0)
    {
        if (mParent != nullptr)
        {
            // The owner takes the focus item as the choice: the row lifted
            // from is it, whatever the hover selected on the way.
            if (IsItemSelectable (index) && (GetItemState (index).selection < 0.5 || selectedCount != 1))
                SelectRange (index, -1, true);
            // For an item that cannot be selected this does nothing and the list stays open. The
            // return skips the test for a release outside the owner.
            ActivateItem (index);
            return;
        }
        KZ_ASSERT (false);
    }
    if (mParent == nullptr || ! IsComboOwner (*mParent))
        return;
    // Released outside the owner: the list closes.
    const PointT<double> inParent = mParent->MapPointFrom (this, point);
    // The point is in the parent's own coordinates, so its size is enough: in a parent 100 wide, x
    // 99 is inside and x 100 outside. A release on the parent but on no item leaves the list open.
    const SizeT<double> size (mParent->GetRect().width, mParent->GetRect().height);
    if (inParent.x < 0.0 || inParent.y < 0.0 || inParent.x >= size.width || inParent.y >= size.height)
        SetVisible (false);
}

void LListBox::OnMouseMoved (const RCPtr<LPointWithModifiersParam>& mouse)
{
    if (! dropDownMode || mouse == nullptr || ! mCaptured)
        return;
    RCPtr<LControl> keep (this);
    // Asked first, because while the content is being dragged a move must not select the row that
    // happens to be under the finger.
    if (FollowDragScroll (PointT<double> (mouse->x, mouse->y)))
        return;
    // Over an item that cannot be selected neither branch below applies, and the former selection
    // stays.
    const std::int32_t index = GetItemAtPoint (PointT<double> (mouse->x, mouse->y));
    if (index >= 0)
        pointerOnRows = true;
    // A finger that wobbles on the owner's field, not yet on a row, leaves
    // the field's own item drawn chosen.
    if (index < 0 && pointerOnRows)
        ClearSelection();
    else if (index >= 0 && IsItemSelectable (index))
        SelectRange (index, -1, true);
}

KZRESULT LListBox::CaptureMouse (int button, const PointT<double>& point)
{
    // Each press starts afresh, even if the base class then refuses the capture; a drag left over
    // from an earlier press would otherwise scroll at the next move.
    dragScrollArmed = dragScrolling = false;
    restingAfterDrag = false;
    pointerOnRows = false;
    const KZRESULT result = LScrollView::CaptureMouse (button, point);
    if (result != KZ_OK || ! dropDownMode || button != 1)
        return result;
    // Only a press on the rows drags them: a drag from the owner's field into
    // the open list still chooses the row it ends on.
    if (GetItemAtPoint (point) >= 0)
    {
        // Only arms the drag; FollowDragScroll decides later whether it becomes one. The press is
        // kept in list coordinates, which do not shift when the content scrolls.
        pointerOnRows = true;
        dragScrollArmed = true;
        dragScrollPress = point;
    }
    return result;
}

bool LListBox::IsRestingAfterDrag()
{
    if (! restingAfterDrag)
        return false;
    const RCPtr<LControl> top = GetTopControl();
    const RCPtr<LRootWindow> window = top != nullptr ? top->GetRootWindow() : RCPtr<LRootWindow>();
    // The default point is only a filler: without a window the test below fails and the resting
    // state ends.
    const PointT<std::int32_t> at = window != nullptr ? window->GetMousePosition() : PointT<std::int32_t>();
    if (window != nullptr && at.x == dragLift.x && at.y == dragLift.y)
        return true;
    // One move ends the rest for good. After a lift at (50, 80), a hover at (50, 81) clears the
    // flag, and coming back to (50, 80) then counts as a choice.
    restingAfterDrag = false;
    return false;
}

bool LListBox::FollowDragScroll (const PointT<double>& point)
{
    if (! dragScrollArmed || rowHeight <= 0)
        return false;
    // Negative when the finger moves up, which scrolls towards the end of the list.
    const double moved = point.y - dragScrollPress.y;
    if (! dragScrolling)
    {
        // A tap's wobble is no drag; a list that fits has nothing to scroll.
        if (std::fabs (moved) < rowHeight / 2.0)
            return false;
        if (GetScrollRange().height <= 0.0)
        {
            // Disarmed for the rest of this press, so the moves that follow choose rows as usual.
            dragScrollArmed = false;
            return false;
        }
        dragScrolling = true;
        // The offset is fixed once and each move is worked out from it and the press, not from the
        // last step, so rounding does not add up.
        dragScrollStart = mScrollOffset.y;
        // The row the finger came down on was drawn as about to be chosen;
        // a drag chooses nothing.
        ClearSelection();
    }
    const double range = GetScrollRange().height;
    // With rows of 14, a start at 28 and the finger 20 up: (28 + 20) / 14 = 3.43, rounded to 3
    // rows, so the offset is 42. If the range is no multiple of the row height, the clamp lets the
    // end be reached: 8 rows are 112, but a range of 100 stops at 100.
    const double rows = std::round ((dragScrollStart - moved) / rowHeight);
    ScrollContentTo (std::clamp (rows * rowHeight, 0.0, range));
    return true;
}

void LListBox::ScrollContentTo (double offsetY)
{
    if (offsetY == mScrollOffset.y)
        return;
    // The rows move under a resting pointer: that hover is no choice.
    const bool wasDropDown = dropDownMode;
    // OnRowHoverChanged selects only in drop-down mode, so with the mode off the hover changes
    // that arise during the scroll are still announced but select nothing. The old value must be
    // put back on every way out, and other code run by the scroll sees the mode as off.
    dropDownMode = false;
    SetScrollOffset (PointT<double> (mScrollOffset.x, offsetY));
    dropDownMode = wasDropDown;
}

KZRESULT LListBox::OnVerticalWheel (const RCPtr<LMouseWheelParam>& param)
{
    const KZRESULT result = LScrollView::OnVerticalWheel (param);
    // Only KZ_S_FALSE from the base class, a wheel nobody took, lets the list scroll itself;
    // otherwise one notch would scroll twice.
    if (result != KZ_S_FALSE || param == nullptr || rowHeight <= 0)
        return result;
    const double range = GetScrollRange().height;
    if (range <= 0.0)
        return result;
    RCPtr<LControl> keep (this);
    // Forward as the scroll bar steps: towards the end of the list.
    const double step = param->direction == 0 ? rowHeight : -rowHeight;
    // The last step may be shorter than a row: with rows of 14 and a range of 100, going on from
    // 98 stops at 100. At either end the wheel is still reported as taken.
    ScrollContentTo (std::clamp (mScrollOffset.y + step, 0.0, range));
    return KZ_OK;
}

bool LListBox::IsComboOwner (LControl& owner)
{
    if (ownerClosesOnOutsideRelease)
        return true;
    // The combo box and the combo menu own their drop-down lists.
    const char* name = typeid (owner).name();
    // The text of a type name differs between compilers, so the class name is looked for inside
    // it; renaming one of these classes breaks the match. "LCheckedComboBox" needs its own test
    // because it does not contain "LComboBox". An owner with another name sets
    // ownerClosesOnOutsideRelease.
    return std::strstr (name, "LComboBox") != nullptr || std::strstr (name, "LComboMenu") != nullptr
           || std::strstr (name, "LCheckedComboBox") != nullptr;
}

} // namespace KZ
