/*
 * Shows a tree on top of a flat checked list. Records lie in preorder, a parent before its
 * children and a subtree in one unbroken run, and each holds its parent's index; the checked flag
 * doubles as the expanded state and the row's check box as the expander. Changes to the structure
 * renumber the parent links first, then derive which items are hidden from their ancestors, then
 * refresh the rows. Expander buttons report through treeHandler, which is asked before the base
 * list and ends in OnExpanderEvent. Code that moves records must keep the preorder, since subtree
 * sizes and depths are read from it.
 */
#include "Controls/TreeView.h"

#include <exception>

namespace KZ
{

//==============================================================================
// Row

LTreeViewItem::LTreeViewItem (const RCPtr<LControl>& parent, const StringT& name) : LCheckedListBoxItem (parent, name)
{
}

LTreeViewItem::~LTreeViewItem() = default;

KZRESULT LTreeViewItem::SetIndentLevel (std::int32_t level)
{
    RCPtr<LButton> button = GetCheckBox();
    if (button == nullptr)
        return KZ_E_FAIL;
    PositionSpec position;
    SizeSpec size;
    const KZRESULT read = GetPosition (0, position, size);
    if (read < 0)
        return read;
    // The list's shift keeps every row of it on one rounding.
    const LListBox* list = dynamic_cast<const LListBox*> (GetParent().Get());
    // Level 2 with a button 16 wide and a row shift of 0.25 gives 32.25.
    const double abs = static_cast<double> (level) * button->GetRect().width + (list != nullptr ? list->GetRowShift() : 0.0);
    // The same inputs give the same double, so an unchanged row skips the new layout.
    if (position.abs == abs)
        return KZ_OK;
    position.abs = abs;
    return SetPosition (0, position, size);
}

//==============================================================================
// Records

LTreeView::LTreeView (const RCPtr<LControl>& parent, const StringT& name) : LCheckedListBox (parent, name) {}

LTreeView::~LTreeView()
{
    fillingRows = true;
    treeItems.clear();
}

std::int32_t LTreeView::GetItemCount() const
{
    return static_cast<std::int32_t> (treeItems.size());
}

LListBox::ListItemState& LTreeView::GetItemState (std::int32_t index)
{
    // A bad index throws std::out_of_range, a negative one too, because the cast makes it huge.
    // The reference holds until records are inserted, erased or swapped out.
    return treeItems.at (static_cast<std::size_t> (index));
}

LCheckedListBox::CheckedListItemState& LTreeView::GetCheckedItemState (std::int32_t index)
{
    return treeItems.at (static_cast<std::size_t> (index));
}

LTreeView::TreeViewItemState& LTreeView::GetTreeItemState (std::int32_t item)
{
    return treeItems.at (static_cast<std::size_t> (item));
}

void LTreeView::InsertItemState (std::int32_t index)
{
    // Inserting at 2 turns a link of 2 into 3 and leaves a link of 1 as it is.
    treeItems.insert (treeItems.begin() + index, TreeViewItemState());
    // Links to the records at or after the new one move with them.
    for (TreeViewItemState& state : treeItems)
        if (state.parentIndex >= index)
            ++state.parentIndex;
}

void LTreeView::RemoveItemState (std::int32_t index)
{
    // Copied because the erase destroys the record while the loop below still needs its parent
    // link.
    const TreeViewItemState removed = treeItems.at (static_cast<std::size_t> (index));
    if (removed.checked)
        --checkedCount;
    treeItems.erase (treeItems.begin() + index);
    // Children lie after their parent, so earlier records cannot link to the removed one or
    // beyond. Removing record 3 with parent 1 turns a link of 3 into 1 and a link of 5 into 4.
    for (std::size_t i = static_cast<std::size_t> (index); i < treeItems.size(); ++i)
    {
        std::int32_t& parent = treeItems[i].parentIndex;
        // Children of a record removed alone move up to its parent.
        if (parent == index)
            parent = removed.parentIndex;
        else if (parent > index)
            --parent;
    }
}

KZRESULT LTreeView::SwapItems (std::int32_t a, std::int32_t b)
{
    std::swap (GetTreeItemState (a), GetTreeItemState (b));
    return KZ_OK;
}

// Sorting the flat list would tear children from their parents and leave links pointing at other
// records, so this and Sort both refuse.
KZRESULT LTreeView::SortRange (std::int32_t, std::int32_t)
{
    return KZ_E_NOTIMPL;
}

bool LTreeView::Sort()
{
    return false;
}

// Removes the item together with its whole subtree. If the base refuses a removal, the loop stops
// there and the records already removed stay gone.
KZRESULT LTreeView::RemoveItem (std::int32_t index)
{
    if (index < 0 || index >= GetItemCount())
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    RCPtr<LControl> keep (this);
    // Read before the item goes. The parent lies before the item, so its index stays valid through
    // the removals.
    const std::int32_t parent = GetParentIndex (index);
    // Deepest last first: every removal takes a record without children, so
    // the list's selection, anchor and hidden count follow each one.
    KZRESULT result = KZ_OK;
    // Item 4 with 3 descendants is removed as 7, 6, 5, 4; the start is computed once, before the
    // subtree shrinks.
    for (std::int32_t i = index + GetDescendantCount (index); i >= index; --i)
    {
        result = LCheckedListBox::RemoveItem (i);
        if (result < 0)
            return result;
    }
    const std::int32_t count = GetItemCount();
    // Anchor and focus are dropped together as soon as one of them lies past the new end.
    if (anchorIndex >= count || focusIndex >= count)
        anchorIndex = focusIndex = -1;
    // The parent may have lost its last child: its expander follows.
    if (parent >= 0)
        RefreshRowsFrom (parent);
    return result;
}

//==============================================================================
// Hierarchy

std::int32_t LTreeView::GetParentIndex (std::int32_t item)
{
    // An invalid index gives -1, the same as a top-level item, so loops that climb the parents
    // simply end.
    if (item < 0 || item >= GetItemCount())
        return -1;
    return GetTreeItemState (item).parentIndex;
}

// Counts the steps up to the top level: links 5 to 3 to 0 to -1 give item 5 a depth of 2.
std::int32_t LTreeView::GetDepth (std::int32_t item)
{
    const std::int32_t count = GetItemCount();
    if (item < 0 || item >= count)
        return 0;
    std::int32_t depth = 0;
    // Parents lie before their children: a chain longer than the list is
    // a broken link, not a deeper tree.
    for (std::int32_t p = GetTreeItemState (item).parentIndex; p >= 0 && p < item && depth < count;
         p = GetTreeItemState (p).parentIndex)
        ++depth;
    return depth;
}

// An item does not count as its own descendant. The climb looks at the ancestor before it checks
// the direction of the link.
bool LTreeView::IsDescendant (std::int32_t ancestor, std::int32_t item)
{
    const std::int32_t count = GetItemCount();
    if (ancestor < 0 || ancestor >= count || item < 0 || item >= count)
        return false;
    for (std::int32_t p = GetTreeItemState (item).parentIndex; p >= 0 && p < count;
         p = GetTreeItemState (p).parentIndex)
    {
        if (p == ancestor)
            return true;
        if (p >= item)
            break;
        // Lowering the bound forces each further step to a smaller index, so the climb ends even
        // when links form a loop.
        item = p;
    }
    return false;
}

// Relies on the preorder: the first item that is not a descendant ends the subtree. With parents
// -1, 0, 1, 0, -1, item 0 stops at index 4 and has 3 descendants.
std::int32_t LTreeView::GetDescendantCount (std::int32_t item)
{
    const std::int32_t count = GetItemCount();
    if (item < 0 || item >= count)
        return 0;
    std::int32_t next = item + 1;
    while (next < count && IsDescendant (item, next))
        ++next;
    return next - item - 1;
}

// Looks at the ancestors and not at the item's own state, so a top-level item gives true.
bool LTreeView::AncestorsExpanded (std::int32_t item)
{
    for (std::int32_t p = GetParentIndex (item); p >= 0; p = GetParentIndex (p))
        if (! GetTreeItemState (p).checked)
            return false;
    return true;
}

// Hides or shows the descendants but leaves the item itself alone. Each one is judged by all its
// ancestors, so a collapsed inner branch stays hidden when an outer one opens.
std::int32_t LTreeView::UpdateSubtreeVisibility (std::int32_t item)
{
    const std::int32_t count = GetItemCount();
    std::int32_t i = item + 1;
    for (; i < count && IsDescendant (item, i); ++i)
        SetItemHidden (i, ! AncestorsExpanded (i));
    // The result tells whether the subtree reached the end of the list; it is not the number of
    // items changed.
    return i >= count ? count : 0;
}

bool LTreeView::IsItemExpanded (std::int32_t item)
{
    return item >= 0 && item < GetItemCount() && GetTreeItemState (item).checked;
}

KZRESULT LTreeView::SetItemExpanded (std::int32_t item, bool expanded)
{
    if (item < 0 || item >= GetItemCount())
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    RCPtr<LControl> keep (this);
    // The flag must change first, because the visibility pass reads it through AncestorsExpanded.
    SetItemChecked (item, expanded);
    UpdateSubtreeVisibility (item);
    RefreshRowsFrom (item);
    UpdateClientExtent();
    return KZ_OK;
}

// Moves an item with its subtree and returns the item's new index. A refused or needless move
// returns the old index, and item 0 stays where it is. Indices a caller kept from before may be
// stale afterwards.
std::int32_t LTreeView::SetItemParent (std::int32_t item, std::int32_t newParent)
{
    const std::int32_t count = GetItemCount();
    if (item <= 0 || item >= count || item == newParent)
        return item;
    if (newParent < 0)
        newParent = -1;
    // A parent taken from the item's own subtree would close a loop of links.
    if (newParent >= count || (newParent >= 0 && IsDescendant (item, newParent)))
    {
        KZ_ASSERT (false);
        return item;
    }
    if (GetParentIndex (item) == newParent)
        return item;
    RCPtr<LControl> keep (this);

    // The new order: everything outside the item's subtree, with the subtree
    // placed after the last item of newParent's subtree (at the end for a
    // new top-level item).
    const std::int32_t last = item + GetDescendantCount (item);
    // Lists old indices in their new order. With parents -1, 0, -1, 2, moving item 1 under item 2
    // starts from 0, 2, 3 and ends as 0, 2, 3, 1.
    std::vector<std::int32_t> order;
    order.reserve (static_cast<std::size_t> (count));
    for (std::int32_t i = 0; i < count; ++i)
        if (i < item || i > last)
            order.push_back (i);
    std::size_t at = order.size();
    if (newParent >= 0)
    {
        at = 0;
        // Needs no end test: newParent is neither the item nor one of its descendants, so it is in
        // the list.
        while (order[at] != newParent)
            ++at;
        ++at;
        // The records are still untouched here, so IsDescendant can be asked with old indices.
        while (at < order.size() && IsDescendant (newParent, order[at]))
            ++at;
    }
    std::vector<std::int32_t> block;
    for (std::int32_t i = item; i <= last; ++i)
        block.push_back (i);
    order.insert (order.begin() + static_cast<std::ptrdiff_t> (at), block.begin(), block.end());

    // The inverse of order, from old index to new: 0, 2, 3, 1 gives 0, 3, 1, 2.
    std::vector<std::int32_t> newIndex (static_cast<std::size_t> (count));
    for (std::size_t k = 0; k < order.size(); ++k)
        newIndex[static_cast<std::size_t> (order[k])] = static_cast<std::int32_t> (k);
    std::vector<TreeViewItemState> moved;
    moved.reserve (treeItems.size());
    for (std::int32_t old : order)
    {
        TreeViewItemState state = treeItems[static_cast<std::size_t> (old)];
        // newParent is still an old index, so it is set before the translation below, which then
        // converts it like the other links.
        if (old == item)
            state.parentIndex = newParent;
        if (state.parentIndex >= 0)
            state.parentIndex = newIndex[static_cast<std::size_t> (state.parentIndex)];
        moved.push_back (state);
    }
    // From here on the records have their new indices; anchor, focus, item and parent must be
    // translated before use.
    treeItems.swap (moved);
    if (anchorIndex >= 0 && anchorIndex < count)
        anchorIndex = newIndex[static_cast<std::size_t> (anchorIndex)];
    if (focusIndex >= 0 && focusIndex < count)
        focusIndex = newIndex[static_cast<std::size_t> (focusIndex)];

    const std::int32_t result = newIndex[static_cast<std::size_t> (item)];
    if (newParent >= 0)
    {
        const std::int32_t parent = newIndex[static_cast<std::size_t> (newParent)];
        // Opens the new parent so that the moved item can appear; it stays hidden if an ancestor
        // further up is collapsed.
        SetItemChecked (parent, true);
        UpdateSubtreeVisibility (parent);
    }
    else
    {
        // A top-level item has no ancestor to hide it, and the subtree pass starts behind the
        // item, so it is shown here.
        SetItemHidden (result, false);
        UpdateSubtreeVisibility (result);
    }
    RefreshRowsFrom (0);
    UpdateClientExtent();
    return result;
}

StringT LTreeView::GetItemPath (std::int32_t item, const StringT& separator)
{
    if (item < 0 || item >= GetItemCount())
        return StringT();
    // Built from the item upwards, each ancestor put in front: "c", then "b/c", then "a/b/c" with
    // "/" as separator.
    StringT path = TextOf (GetItemState (item));
    for (std::int32_t p = GetParentIndex (item); p >= 0; p = GetParentIndex (p))
    {
        StringT prefix = TextOf (GetItemState (p));
        prefix += separator;
        prefix += path;
        path = prefix;
    }
    return path;
}

//==============================================================================
// Rows

RCPtr<LTreeViewItem> LTreeView::GetTreeRow (std::int32_t row)
{
    if (row < 0 || row >= GetRowCount())
    {
        KZ_ASSERT (false);
        return RCPtr<LTreeViewItem>();
    }
    // Null when the row is of another class, which the callers test for.
    return RCPtr<LTreeViewItem> (dynamic_cast<LTreeViewItem*> (GetRowControl (row).Get()));
}

// May be called again for a bound row: both entries are removed before one is added, so a change
// of mode leaves no second answer to the same click.
void LTreeView::BindExpander (const RCPtr<LTreeViewItem>& row)
{
    RCPtr<LButton> button = row->GetCheckBox();
    if (treeHandler == nullptr || button == nullptr)
        return;
    const RCPtr<LNotificationDistributor> source (button.Get());
    // Only this tree's entry for the present mode answers the button.
    treeHandler->RemoveHandler (source, "NID_VALUE_CHANGE");
    treeHandler->RemoveHandler (source, "NID_LEFT_CLICK");
    if (autoCheck)
        KZ_ASSERT (treeHandler->AddHandler (&LTreeView::OnExpanderValueChange, source, "NID_VALUE_CHANGE") >= 0);
    else
        KZ_ASSERT (treeHandler->AddHandler (&LTreeView::OnExpanderClicked, source, "NID_LEFT_CLICK") >= 0);
}

KZRESULT LTreeView::CreateRow()
{
    const KZRESULT result = LCheckedListBox::CreateRow();
    if (result < 0 || GetRowCount() == 0)
        return result;
    RCPtr<LTreeViewItem> row = GetTreeRow (GetRowCount() - 1);
    if (row == nullptr)
    {
        KZ_ASSERT (false);
        return result;
    }
    BindExpander (row);
    std::int32_t shown = -1;
    // The base has made the row by now; this sets its indent and enables or disables its expander.
    // The row number it reports is not needed.
    UpdateRow (GetItemIndexOfRow (row.Get()), shown);
    return result;
}

void LTreeView::SetAutoCheck (bool on)
{
    // The mode changes before the rows are bound again, because BindExpander chooses the
    // notification by autoCheck. Rows made later are bound in CreateRow.
    LCheckedListBox::SetAutoCheck (on);
    for (std::int32_t r = GetRowCount(); r-- > 0;)
        if (RCPtr<LTreeViewItem> row = GetTreeRow (r))
            BindExpander (row);
}

KZRESULT LTreeView::UpdateRow (std::int32_t index, std::int32_t& row)
{
    // While the flag is set, value changes of the expanders are taken as coming from this update
    // and not from the user. The old value is restored, so a nested update does not end the outer
    // one's protection.
    const bool was = rowUpdateRunning;
    rowUpdateRunning = true;
    const KZRESULT result = LCheckedListBox::UpdateRow (index, row);
    if (result >= 0 && row >= 0)
    {
        RCPtr<LTreeViewItem> control (dynamic_cast<LTreeViewItem*> (GetRowControl (row).Get()));
        RCPtr<LButton> button = control != nullptr ? control->GetCheckBox() : RCPtr<LButton>();
        if (button != nullptr)
        {
            const bool exists = index < GetItemCount();
            // An item without children keeps its expander but disabled; a row beyond the last item
            // gets the same and no indent.
            button->SetEnabled (exists && GetDescendantCount (index) != 0);
            control->SetIndentLevel (exists ? GetDepth (index) : 0);
        }
    }
    rowUpdateRunning = was;
    return result;
}

// The same depth times button width as in SetIndentLevel, without the list's shift: depth 3 with a
// width of 16 gives 48.
double LTreeView::RowOffsetOf (std::int32_t row)
{
    RCPtr<LTreeViewItem> control = GetTreeRow (row);
    RCPtr<LButton> button = control != nullptr ? control->GetCheckBox() : RCPtr<LButton>();
    if (button == nullptr)
        return 0.0;
    const std::int32_t index = GetItemIndexOfRow (control.Get());
    const bool exists = index >= 0 && index < GetItemCount();
    return exists ? static_cast<double> (GetDepth (index)) * button->GetRect().width : 0.0;
}

//==============================================================================
// Expanders

NotificationHandlerResultCode LTreeView::OnExpanderValueChange (const RCPtr<LNotificationDistributor>& sender,
                                                                const ConstRCPtr<LNotification>&)
{
    KZ_ASSERT (autoCheck);
    // Without this test, filling a row would expand or collapse items and notify listeners. The 1
    // marks the notification as handled, so the base list does not see it.
    if (rowUpdateRunning || showingCheckValues)
        return 1;
    return OnExpanderEvent (sender, "NID_ITEM_CHECK_CHANGE");
}

NotificationHandlerResultCode LTreeView::OnExpanderClicked (const RCPtr<LNotificationDistributor>& sender,
                                                            const ConstRCPtr<LNotification>&)
{
    KZ_ASSERT (! autoCheck);
    return OnExpanderEvent (sender, "NID_ITEM_CHECKBOX_CLICKED");
}

NotificationHandlerResultCode LTreeView::OnExpanderEvent (const RCPtr<LNotificationDistributor>& sender, const char* id)
{
    // Expanding, selecting or a listener may release the tree, so a reference is held to the end.
    RCPtr<LControl> keep (this);
    RCPtr<LButton> button;
    const std::int32_t item = ItemOfCheckBox (sender, button);
    if (item < 0 || item >= GetItemCount())
        return 1;
    // Read before the item changes, since expanding refreshes rows and may give this button
    // another item's value.
    const double value = button->GetValue();
    RCPtr<LIndexedDataWithValueParam> param (new LIndexedDataWithValueParam (RCPtr<LRefCountedObject>(), item, value));
    // Self-toggling expanders change the item; a click only asks the owner.
    if (autoCheck)
        SetItemExpanded (item, value >= 0.5);
    SelectRange (item, item, ! multiSelect);
    // Sent last, so listeners find the expansion and selection already up to date.
    Distribute (LNotification::Create (id, param.Get()));
    return 1;
}

//==============================================================================
// Creation and notifications

KZRESULT LTreeView::Initialize()
{
    // The handler exists before the first rows are made, so that every
    // expander is bound.
    try
    {
        if (treeHandler == nullptr)
            treeHandler = new TreeHandler (this);
    }
    catch (const std::exception&)
    {
        // Creation goes on without a handler: BindExpander then returns early and notifications go
        // straight to the base list.
        KZ_ASSERT (false);
    }
    return LCheckedListBox::Initialize();
}

NotificationHandlerResultCode LTreeView::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                         const ConstRCPtr<LNotification>& notification)
{
    // A nonzero result ends the handling here. Until the control is created, everything goes to
    // the base list.
    if (mCreated && treeHandler != nullptr)
        if (const NotificationHandlerResultCode result = treeHandler->Dispatch (sender, notification))
            return result;
    return LCheckedListBox::OnNotification (sender, notification);
}

KZRESULT LTreeView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    // The button may be registered with both the tree's handler and the base list, so the entry is
    // dropped from both.
    if (treeHandler != nullptr)
        treeHandler->RemoveHandler (sender, name);
    return LCheckedListBox::UnregisterNotification (sender, name);
}

} // namespace KZ
