/*
 * Keeps a record for each item and a smaller set of row controls that show the records from
 * topIndex on. Changes go to the records first; FillRows then makes the rows the view needs,
 * RefreshRowsFrom and UpdateRow copy records into rows, and the measuring methods adjust content
 * width and scroll extent. Scrolling goes the other way, from a pixel offset to a new topIndex.
 * Rows are cloned from a template or taken from the skin. Deselecting may run receivers that
 * change the list, so indices are checked again afterwards, and batchUpdate puts off measuring
 * until a group of changes is complete.
 */
#include "Controls/ListBox.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/StringTable.h"
#include "DebugTracer/DebugTracer.h"
#include "Utilities/Storage/ValueBoxes.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <map>

namespace KZ
{

namespace
{
// A text boxed as item data, so that plain strings and other objects share one data pointer per
// item; TextOf gets the string back through ToString.
typedef LWrapperStringable<StringT, &StringToString, LTaggableObject> TextItem;

double RoundHalfAway (double value)
{
    // Negative values are mirrored first, so that -2.5 gives -3; floor (value + 0.5) alone would
    // give -2.
    return value < 0.0 ? -std::floor (-value + 0.5) : std::floor (value + 0.5);
}

RCPtr<LTaggableObject> MakeTextItem (const StringT& text)
{
    return RCPtr<LTaggableObject> (new TextItem (text));
}

const RCPtr<LTaggableObject>& EmptyData()
{
    // GetItem returns a reference, so a bad index needs a null pointer that outlives the call.
    static const RCPtr<LTaggableObject> empty;
    return empty;
}

// The number after "ITEM." read like atoi; false when it is out of range.
bool ParseItemNumber (const char* text, std::int32_t& out)
{
    // strtoll sets errno when a number overflows but doesn't clear it on success, so a leftover
    // ERANGE would reject a good number. As with atoi, text without digits gives 0 and "12abc"
    // gives 12.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll (text, &end, 10);
    if (errno == ERANGE || value < 0 || value > LListBox::kMaxTableItem)
        return false;
    out = static_cast<std::int32_t> (value);
    return true;
}
} // namespace

LListBox::LListBox (const RCPtr<LControl>& parent, const StringT& name) : LScrollView (parent, name) {}

LListBox::~LListBox()
{
    // FillRows returns at once while this flag is set, so releasing the items can't lead to new
    // rows in a list that is going away.
    fillingRows = true;
    items.clear();
}

//==============================================================================
// Item records

std::int32_t LListBox::GetItemCount() const
{
    return static_cast<std::int32_t> (items.size());
}

LListBox::ListItemState& LListBox::GetItemState (std::int32_t index)
{
    // A negative index turns into a huge unsigned one, and at() throws for it as for one past the
    // end; callers check the range first. The reference holds only until records are inserted or
    // removed.
    return items.at (static_cast<std::size_t> (index));
}

void LListBox::InsertItemState (std::int32_t index)
{
    // Changes the records alone. The caller has to follow with ShowInsertedItems or the same steps
    // of its own, or rows, extent and width stay behind.
    items.insert (items.begin() + index, ListItemState());
}

void LListBox::RemoveItemState (std::int32_t index)
{
    items.erase (items.begin() + index);
}

StringT LListBox::TextOf (const ListItemState& state) const
{
    return state.data != nullptr ? state.data->ToString() : StringT();
}

KZRESULT LListBox::SwapItems (std::int32_t a, std::int32_t b)
{
    // The whole records change places, selection and flags included. Anchor, focus and rows are
    // left alone; SortRange brings those up to date itself.
    std::swap (GetItemState (a), GetItemState (b));
    return KZ_OK;
}

//==============================================================================
// Item content

KZRESULT LListBox::AddItem (const StringT& text)
{
    return InsertItem (GetItemCount(), MakeTextItem (text));
}

KZRESULT LListBox::InsertItem (std::int32_t index, const RCPtr<LTaggableObject>& data)
{
    // An index equal to the count appends. The result is the index or a negative error, so callers
    // test for less than 0.
    if (index < 0 || index > GetItemCount())
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    RCPtr<LControl> keep (this);
    InsertItemState (index);
    GetItemState (index).data = data;
    ShowInsertedItems (index, 1);
    // The place where the item went in. In a sorted list ShowInsertedItems has already sorted by
    // now, so the item may be elsewhere.
    return index;
}

void LListBox::ShowInsertedItems (std::int32_t index, std::int32_t count)
{
    // Rows come before measuring, because GetItemWidth measures with the first row's font and
    // gives 0 while there is no row.
    FillRows();
    RefreshRowsFrom (index);
    UpdateClientExtent();
    // Measuring waits for the end of a batch.
    if (! batchUpdate)
    {
        std::int32_t widest = 0;
        for (std::int32_t i = index; i < index + count; ++i)
            widest = std::max (widest, GetItemWidth (i));
        // New items can only widen the content, so measuring them alone is enough; the older items
        // don't need another look.
        if (widest > contentWidth)
            SetContentWidth (widest);
    }
    if (dropDownMode)
        SetClientHeight (GetContentHeight());
    if (sorted)
        Sort();
}

KZRESULT LListBox::InsertItems (std::int32_t index, const IArray<StringT>& texts)
{
    if (index < 0 || index > GetItemCount())
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    const std::uint32_t count = texts.GetCount();
    if (count == 0)
        return index;
    RCPtr<LControl> keep (this);
    // The items first, then the rows, the extent and the width once.
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const std::int32_t at = index + static_cast<std::int32_t> (i);
        InsertItemState (at);
        GetItemState (at).data = MakeTextItem (texts.GetAtConst (i));
    }
    ShowInsertedItems (index, static_cast<std::int32_t> (count));
    return index;
}

KZRESULT LListBox::SetItemData (std::int32_t index, const RCPtr<LTaggableObject>& data)
{
    if (index < 0 || index >= GetItemCount())
    {
        KZ_ASSERT (false);
        return KZ_OK;
    }
    RCPtr<LControl> keep (this);
    // The old width has to be taken before the data is replaced. If this item was as wide as the
    // content, the next widest is unknown and all items are measured. With widths 80 and 50,
    // replacing the 80 by a 30 leads to a full pass and 50, while replacing the 50 by a 60 leaves
    // 80.
    const std::int32_t oldWidth = batchUpdate ? 0 : GetItemWidth (index);
    GetItemState (index).data = data;
    RefreshItem (index);
    if (batchUpdate)
        return KZ_OK;
    if (oldWidth == contentWidth)
        RecomputeContentWidth();
    else
    {
        const std::int32_t newWidth = GetItemWidth (index);
        if (newWidth > contentWidth)
            SetContentWidth (newWidth);
    }
    return KZ_OK;
}

KZRESULT LListBox::PermuteItemData (const std::vector<std::uint32_t>& from)
{
    const std::size_t count = static_cast<std::size_t> (GetItemCount());
    if (from.size() != count)
        return KZ_E_INVALIDARG;
    // Same length, each index in range and none named twice together prove that each item is named
    // exactly once. The check is complete before the first record changes, so a refused call
    // leaves the list as it was.
    std::vector<bool> named (count);
    for (const std::uint32_t index : from)
    {
        if (index >= count || named[index])
            return KZ_E_INVALIDARG;
        named[index] = true;
    }
    RCPtr<LControl> keep (this);
    // The old pointers are copied first, since the loop below overwrites records that later steps
    // still read. With data A, B, C and from = 2, 0, 1 the list becomes C, A, B. Only the data
    // moves; selection and flags stay at their positions.
    std::vector<RCPtr<LTaggableObject>> old (count);
    for (std::size_t k = 0; k < count; ++k)
        old[k] = GetItemState (static_cast<std::int32_t> (k)).data;
    for (std::size_t k = count; k-- > 0;)
        GetItemState (static_cast<std::int32_t> (k)).data = old[from[k]];
    RefreshRowsFrom (topIndex);
    return KZ_OK;
}

KZRESULT LListBox::SetItemText (std::int32_t index, const StringT& text)
{
    return SetItemData (index, MakeTextItem (text));
}

const RCPtr<LTaggableObject>& LListBox::GetItem (std::int32_t index)
{
    if (index < 0 || index >= GetItemCount())
    {
        KZ_ASSERT (false);
        return EmptyData();
    }
    // A reference into the record, so a caller that goes on to change the list needs its own copy
    // of the pointer.
    return GetItemState (index).data;
}

StringT LListBox::GetItemText (std::int32_t index)
{
    if (index < 0 || index >= GetItemCount())
        return StringT();
    return TextOf (GetItemState (index));
}

std::int32_t LListBox::FindItemData (const RCPtr<LTaggableObject>& data)
{
    // Compares the pointers and not what they hold, from the end, so of several items with the
    // same data the last one is found. A null argument finds the last item without data.
    for (std::int32_t i = GetItemCount(); i-- > 0;)
        if (GetItemState (i).data.Get() == data.Get())
            return i;
    return -1;
}

KZRESULT LListBox::GetSelectedData (IArray<RCPtr<LTaggableObject>>& out)
{
    // Collects from the last item to the first and adds to whatever out already holds. A selection
    // of 0.5 or more counts as selected, here as in the other methods.
    for (std::int32_t i = GetItemCount(); i-- > 0;)
        if (GetItemState (i).selection >= 0.5)
            out.Add (GetItemState (i).data);
    return KZ_OK;
}

KZRESULT LListBox::SetItem (std::int32_t index, const RCPtr<LTaggableObject>& data, bool alternate, double selection,
                            bool separator)
{
    if (index < 0 || index >= GetItemCount())
    {
        KZ_ASSERT (false);
        return KZ_OK;
    }
    // Stores the four fields and refreshes the row, no more: the content width isn't measured
    // again, and the selection count, anchor and focus aren't worked out from the new selection
    // value.
    ListItemState& state = GetItemState (index);
    state.data = data;
    state.alternate = alternate;
    state.selection = selection;
    state.separator = separator;
    RefreshItem (index);
    return KZ_OK;
}

KZRESULT LListBox::SetItemFlag (std::int32_t index, bool ListItemState::*flag, bool value)
{
    if (index < 0 || index >= GetItemCount())
    {
        KZ_ASSERT (false);
        return KZ_OK;
    }
    // The member pointer lets the alternate and the separator flag share this code. A change made
    // is reported as KZ_S_FALSE, so SetAllItemsAlternate looks for negative results only.
    GetItemState (index).*flag = value;
    RefreshItem (index);
    return KZ_S_FALSE;
}

KZRESULT LListBox::SetItemAlternate (std::int32_t index, bool alternate)
{
    return SetItemFlag (index, &ListItemState::alternate, alternate);
}

bool LListBox::GetItemAlternate (std::int32_t index)
{
    return index >= 0 && index < GetItemCount() && GetItemState (index).alternate;
}

KZRESULT LListBox::SetAllItemsAlternate (bool alternate)
{
    KZRESULT result = KZ_OK;
    for (std::int32_t i = GetItemCount(); i-- > 0;)
        if (SetItemAlternate (i, alternate) < 0)
            result = KZ_E_FAIL;
    return result;
}

KZRESULT LListBox::SetItemSeparator (std::int32_t index, bool separator)
{
    return SetItemFlag (index, &ListItemState::separator, separator);
}

bool LListBox::GetItemSeparator (std::int32_t index)
{
    return index >= 0 && index < GetItemCount() && GetItemState (index).separator;
}

bool LListBox::IsItemHidden (std::int32_t index)
{
    if (index < 0 || index >= GetItemCount())
    {
        KZ_ASSERT (false);
        return true;
    }
    return GetItemState (index).hidden;
}

std::int32_t LListBox::GetVisibleItemCount()
{
    // hiddenCount follows each change of a hidden flag and each removal of a hidden record, which
    // spares a pass over the items here.
    return GetItemCount() - hiddenCount;
}

std::int32_t LListBox::FindItemByText (const StringT& text, bool caseSensitive)
{
    // Searches from the end, so the last of several equal texts wins. Items without data are
    // skipped, so an empty text doesn't match them.
    for (std::int32_t i = GetItemCount(); i-- > 0;)
    {
        const ListItemState& state = GetItemState (i);
        if (state.data != nullptr
            && StringT::CompareText (TextOf (state).GetCString(), text.GetCString(), caseSensitive) == 0)
            return i;
    }
    return -1;
}

std::int32_t LListBox::SelectNextMatch (const StringT& text, std::int32_t after, bool caseSensitive)
{
    const std::int32_t count = GetItemCount();
    if (count == 0)
        return -1;
    // An index outside the list starts the search at item 0, the same as -1 does.
    if (after < -1 || after >= count)
        after = -1;
    // Every item once, starting after `after` and ending at it.
    for (std::int32_t step = 1; step <= count; ++step)
    {
        // With 5 items and after = 3 the order is 4, 0, 1, 2, 3. The starting item comes last, so
        // it is found again when nothing else matches.
        const std::int32_t i = (after + step) % count;
        const ListItemState& state = GetItemState (i);
        if (state.data != nullptr
            && StringT::CompareText (TextOf (state).GetCString(), text.GetCString(), caseSensitive) == 0)
        {
            SelectRange (i, -1, true);
            return i;
        }
    }
    return -1;
}

KZRESULT LListBox::RemoveItem (std::int32_t index)
{
    if (index < 0 || index >= GetItemCount())
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    RCPtr<LControl> keep (this);
    // Measured while the record still exists, to tell further down whether the widest item went.
    // In a batch nothing is measured and -1 stands in.
    const std::int32_t width = batchUpdate ? -1 : GetItemWidth (index);
    // A selection-change receiver may change the list: the record is marked,
    // so that the one asked for goes (or nothing, once it is gone), whether
    // or not the items carry data.
    const std::uint64_t mark = ++lastMark;
    GetItemState (index).mark = mark;
    // Deselecting may run receivers that select the item again or move it, so its index is looked
    // up by the mark after each pass. Two passes are the limit, so that a receiver that keeps
    // selecting it can't hold the loop for ever. If the mark is gone, a receiver has removed the
    // item already and only the count is left to return.
    for (int pass = 0; pass < 2 && GetItemState (index).selection >= 0.5; ++pass)
    {
        DeselectItem (index);
        index = FindMarkedItem (index, mark);
        if (index < 0)
            return GetItemCount();
    }
    GetItemState (index).mark = 0;
    // A receiver that selected it again each time: it goes selected, and
    // the count and the caret go with it.
    if (GetItemState (index).selection >= 0.5)
    {
        GetItemState (index).selection = 0.0;
        --selectedCount;
        if (selectedCount == 0)
            anchorIndex = focusIndex = -1;
        else
        {
            // Focus and anchor each fall back on the other. With anchor 2 and focus 5, removing 5
            // leaves both at 2, and removing 2 leaves both at 5. If both were on the removed item,
            // both become -1.
            if (focusIndex == index)
                focusIndex = anchorIndex != index ? anchorIndex : -1;
            if (anchorIndex == index)
                anchorIndex = focusIndex;
        }
    }
    KZ_ASSERT (focusIndex != index);
    KZ_ASSERT (anchorIndex != index);
    // The flag has to be read before the record goes, or hiddenCount would keep counting an item
    // that no longer exists.
    if (GetItemState (index).hidden)
        --hiddenCount;
    RemoveItemState (index);
    // Indices behind the removed item move down by one: removing 3 turns anchor 5 and focus 7 into
    // 4 and 6. With anchor 1 and focus 6 the item lay between them, and both are given up. If both
    // are in front, nothing changes.
    const bool anchorAfter = anchorIndex > index;
    const bool focusAfter = focusIndex > index;
    if (anchorAfter && focusAfter)
    {
        --anchorIndex;
        --focusIndex;
    }
    else if (anchorAfter != focusAfter)
        anchorIndex = focusIndex = -1;
    FillRows();
    RefreshRowsFrom (index);
    if (width == contentWidth)
        RecomputeContentWidth();
    if (dropDownMode)
        SetClientHeight (GetContentHeight());
    const std::int32_t count = GetItemCount();
    // Removing the last items can leave topIndex past the end, so it is limited to the last item
    // before that is brought into view.
    if (count > 0)
        ScrollIntoView (std::min (topIndex, count - 1));
    return count;
}

std::int32_t LListBox::FindMarkedItem (std::int32_t near, std::uint64_t mark)
{
    const std::int32_t count = GetItemCount();
    // The former position is tried first, since the item is still there unless a receiver changed
    // the list. Only otherwise are all records searched.
    if (near >= 0 && near < count && GetItemState (near).mark == mark)
        return near;
    for (std::int32_t i = 0; i < count; ++i)
        if (GetItemState (i).mark == mark)
            return i;
    return -1;
}

KZRESULT LListBox::RemoveAllItems()
{
    if (GetItemCount() == 0)
        return KZ_S_FALSE;
    RCPtr<LControl> keep (this);
    DropAllItemRecords();
    RefreshRowsFrom (0);
    if (! batchUpdate)
    {
        UpdateClientExtent();
        RecomputeContentWidth();
        if (dropDownMode)
            SetClientHeight (GetContentHeight());
    }
    return KZ_OK;
}

KZRESULT LListBox::ReplaceItems (const IArray<StringT>& texts)
{
    RCPtr<LControl> keep (this);
    DropAllItemRecords();
    // Measured afresh: the new items alone set the width.
    if (! batchUpdate)
        contentWidth = 0;
    for (std::uint32_t i = 0; i < texts.GetCount(); ++i)
    {
        InsertItemState (static_cast<std::int32_t> (i));
        GetItemState (static_cast<std::int32_t> (i)).data = MakeTextItem (texts.GetAtConst (i));
    }
    // In a plain replacement contentWidth is 0 here, so the new items set the width even when they
    // are narrower than the old ones; ShowInsertedItems alone would only let it grow.
    ShowInsertedItems (0, GetItemCount());
    if (! batchUpdate && GetItemCount() == 0)
        UpdateClientExtent();
    return KZ_OK;
}

void LListBox::DropAllItemRecords()
{
    // The selected items are deselected one by one, so that receivers hear
    // of it (and may change the list); then every record goes at once.
    for (std::int32_t i = GetItemCount(); i-- > 0;)
        if (i < GetItemCount() && GetItemState (i).selection >= 0.5)
            DeselectItem (i);
    // Removing from the end means that no remaining record has to be moved.
    for (std::int32_t i = GetItemCount(); i-- > 0;)
        RemoveItemState (i);
    hiddenCount = 0;
    anchorIndex = focusIndex = -1;
    pressedIndex = -1;
    // A receiver may have selected an item again meanwhile; none is left.
    selectedCount = 0;
    // The top first: going back to the start then refreshes no rows, the one
    // refresh below does.
    topIndex = 0;
    // The scroll offset has to follow topIndex to the start. The mode is off for this one call,
    // and the saved value is put back rather than true, since the list may not be a drop-down at
    // all.
    if (mScrollOffset.y != 0.0)
    {
        const bool wasDropDown = dropDownMode;
        dropDownMode = false;
        SetScrollOffset (PointT<double> (mScrollOffset.x, 0.0));
        dropDownMode = wasDropDown;
    }
}

KZRESULT LListBox::SetItemCount (std::int32_t n)
{
    if (n < 0)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    if (n == GetItemCount())
        return n;
    RCPtr<LControl> keep (this);
    // Within the batch, width, extent and client height stay as they are, so a thousand new items
    // cause one measuring pass after the loops and not one per item.
    batchUpdate = true;
    // New items carry no data and show as empty text. Each loop ends early if a step fails, and
    // the count is compared again at the end because receivers may also have changed the list.
    while (GetItemCount() < n)
        if (InsertItem (GetItemCount(), RCPtr<LTaggableObject>()) < 0)
            break;
    while (GetItemCount() > n)
        if (RemoveItem (GetItemCount() - 1) < 0)
            break;
    batchUpdate = false;
    UpdateClientExtent();
    RecomputeContentWidth();
    if (dropDownMode)
        SetClientHeight (GetContentHeight());
    if (GetItemCount() != n)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    return n;
}

KZRESULT LListBox::SetItemHidden (std::int32_t index, bool hidden)
{
    if (index < 0 || index >= GetItemCount())
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    ListItemState& state = GetItemState (index);
    // Returning on an unchanged flag keeps hiddenCount exact: an item hidden twice is counted
    // once.
    if (state.hidden == hidden)
        return KZ_S_FALSE;
    state.hidden = hidden;
    hiddenCount += hidden ? 1 : -1;
    if (hidden)
    {
        // A hidden item may not stay selected. The receivers of that change may shorten the list,
        // hence the new range check on index before it is used again.
        DeselectItem (index);
        if (index == topIndex && index < GetItemCount())
            MoveTopOffHiddenItem();
    }
    return KZ_OK;
}

void LListBox::MoveTopOffHiddenItem()
{
    // The first visible item at or after the old top, else the last one
    // before it; the scroll offset counts the visible items above the top.
    const std::int32_t count = GetItemCount();
    // With top 3 and items 3 and 4 hidden, the new top is 5. If everything from 3 on is hidden,
    // the second loop walks back to the last visible item in front; its test for top == count
    // keeps it from reading past the end. If all items are hidden, top ends as count, and the rows
    // are shown blank.
    std::int32_t top = topIndex;
    while (top < count && GetItemState (top).hidden)
        ++top;
    if (top == count)
        while (top > 0 && (top == count || GetItemState (top).hidden))
            --top;
    if (top < count && GetItemState (top).hidden)
        top = count;
    topIndex = top;
    RefreshRowsFrom (top);
    if (top == count)
        return;
    std::int32_t before = 0;
    for (std::int32_t i = 0; i < top; ++i)
        if (! GetItemState (i).hidden)
            ++before;
    // With 2 visible items above the top and rows 14 high the offset is 28. topIndex is set
    // already, so OnScrollOffsetChanged works out the same top and doesn't refresh the rows a
    // second time.
    const double y = static_cast<double> (before) * rowHeight;
    if (y != mScrollOffset.y)
    {
        const bool wasDropDown = dropDownMode;
        dropDownMode = false;
        SetScrollOffset (PointT<double> (mScrollOffset.x, y));
        dropDownMode = wasDropDown;
    }
}

KZRESULT LListBox::SortRange (std::int32_t start, std::int32_t count)
{
    if (count == 0)
        return KZ_S_FALSE;
    // Rejects the whole range if part of it lies outside the list, before anything moves.
    if (start < 0 || count < 0 || start + count > GetItemCount())
        return KZ_E_INVALIDARG;
    RCPtr<LControl> keep (this);
    // The text is fetched once per item and kept beside the item's former index, so that sorting
    // doesn't call ToString for each comparison.
    struct Entry
    {
        std::int32_t former;
        StringT text;
    };
    std::vector<Entry> order;
    order.reserve (static_cast<std::size_t> (count));
    for (std::int32_t i = start; i < start + count; ++i)
        order.push_back ({ i, TextOf (GetItemState (i)) });
    // The comparison ignores case. std::sort gives no promise about equal texts, so items with the
    // same text may change their order.
    std::sort (order.begin(), order.end(), [] (const Entry& a, const Entry& b) {
        return StringT::CompareText (a.text.GetCString(), b.text.GetCString(), false) < 0;
    });
    // Anchor and focus follow their items.
    const std::int32_t oldAnchor = anchorIndex;
    // The old indices are kept apart, because the loop writes the new ones while it still
    // compares. Testing anchorIndex itself could match a second time and follow the wrong item.
    const std::int32_t oldFocus = focusIndex;
    for (std::int32_t k = 0; k < count; ++k)
    {
        const std::int32_t former = order[static_cast<std::size_t> (k)].former;
        if (former == oldAnchor)
            anchorIndex = start + k;
        if (former == oldFocus)
            focusIndex = start + k;
    }
    // Apply the order by swaps: at[] names the former index of the record at
    // each position, where[] the position of each former index.
    std::vector<std::int32_t> at (static_cast<std::size_t> (count));
    std::vector<std::int32_t> where (static_cast<std::size_t> (count));
    for (std::int32_t k = 0; k < count; ++k)
        at[static_cast<std::size_t> (k)] = where[static_cast<std::size_t> (k)] = k;
    // Records A, B, C with wanted former order 2, 0, 1: step 0 swaps positions 0 and 2 and gives
    // C, B, A, and the tables now say that A sits at 2. Step 1 wants A, finds it at 2, swaps
    // positions 1 and 2 and gives C, A, B. Step 2 finds its record in place. No more than count -
    // 1 swaps are needed.
    for (std::int32_t k = 0; k < count; ++k)
    {
        const std::int32_t wanted = order[static_cast<std::size_t> (k)].former - start;
        const std::int32_t from = where[static_cast<std::size_t> (wanted)];
        if (from == k)
            continue;
        SwapItems (start + k, start + from);
        const std::int32_t displaced = at[static_cast<std::size_t> (k)];
        at[static_cast<std::size_t> (from)] = displaced;
        where[static_cast<std::size_t> (displaced)] = from;
        at[static_cast<std::size_t> (k)] = wanted;
        where[static_cast<std::size_t> (wanted)] = k;
    }
    RefreshRowsFrom (topIndex);
    // The focused item may have moved out of view, so the list follows it.
    if (focusIndex >= 0)
        ScrollIntoView (focusIndex);
    return KZ_OK;
}

bool LListBox::Sort()
{
    if (SortRange (0, GetItemCount()) < 0)
    {
        KZ_ASSERT (false);
        return false;
    }
    return true;
}

KZRESULT LListBox::LoadItemsFromStringTable (const RCPtr<LStringTable>& table)
{
    if (table == nullptr)
        return KZ_E_INVALIDARG;
    RCPtr<LControl> keep (this);
    // The old items go even if the table turns out to have no entries for this list.
    RemoveAllItems();
    StringPairArray entries;
    table->GetEntries (entries);
    std::map<std::int32_t, StringT> texts;
    std::int32_t highest = -1;
    for (std::uint32_t e = 0; e < entries.GetCount(); ++e)
    {
        const Pair<StringT, StringT>& entry = entries.GetAt (e);
        const char* id = entry.first.GetCString();
        if (std::strncmp (id, "ITEM.", 5) != 0)
            continue;
        std::int32_t n = 0;
        if (! ParseItemNumber (id + 5, n))
        {
            // A negative or huge number would write outside the list or
            // make it enormous.
            KZ_ASSERT (false);
            continue;
        }
        auto found = texts.find (n);
        // A second entry for the same number is reported unless the first was empty; the later
        // text wins in either case.
        KZ_ASSERT (found == texts.end() || found->second.IsEmpty());
        texts[n] = entry.second;
        highest = std::max (highest, n);
    }
    batchUpdate = true;
    // Numbers start at 0, so the count is the highest number plus 1, and 0 if there was none.
    // Entries 0 and 2 make three items, with an empty text for item 1.
    SetItemCount (highest + 1);
    // SetItemCount has ended its own batch and left the flag off; set again, it spares measuring
    // each text in the loop.
    batchUpdate = true;
    for (std::int32_t i = 0; i <= highest; ++i)
    {
        auto found = texts.find (i);
        SetItemText (i, found != texts.end() ? found->second : StringT());
    }
    batchUpdate = false;
    UpdateClientExtent();
    RecomputeContentWidth();
    if (dropDownMode)
        SetClientHeight (GetContentHeight());
    return KZ_OK;
}

KZRESULT LListBox::SetRowDragThreshold (std::int32_t pixels)
{
    if (pixels < 0)
        return KZ_E_INVALIDARG;
    // Stored as well as applied, because BindRow gives it to rows that are made later.
    rowDragThreshold = pixels;
    for (std::int32_t r = 0; r < GetRowCount(); ++r)
        if (RCPtr<LListBoxItem> row = GetRowControl (r))
            row->SetDragThreshold (pixels);
    return KZ_OK;
}

//==============================================================================
// Rows

RCPtr<LListBoxItem> LListBox::GetRowControl (std::int32_t row)
{
    if (row < 0 || row >= GetRowCount())
    {
        KZ_ASSERT (false);
        return RCPtr<LListBoxItem>();
    }
    // rows holds positions in the child list and not pointers, so it is right only as long as
    // AttachChild and OnChildRemoved keep it in step. The bounds check and the cast turn a stale
    // position into null instead of a wrong control.
    const unsigned int child = rows[static_cast<std::size_t> (row)];
    if (child >= GetChildren().GetCount())
        return RCPtr<LListBoxItem>();
    return RCPtr<LListBoxItem> (dynamic_cast<LListBoxItem*> (GetChildren().GetAt (child).Get()));
}

double LListBox::GetRowTop (std::int32_t row)
{
    if (row < 0 || row >= GetRowCount())
        return 0.0;
    RCPtr<LListBoxItem> control = GetRowControl (row);
    KZ_ASSERT (control != nullptr);
    return control != nullptr ? control->GetRect().y : 0.0;
}

double LListBox::GetRowBottom (std::int32_t row)
{
    if (row < 0 || row >= GetRowCount())
        return 0.0;
    RCPtr<LListBoxItem> control = GetRowControl (row);
    KZ_ASSERT (control != nullptr);
    return control != nullptr ? control->GetRect().y + control->GetRect().height : 0.0;
}

RectT<double> LListBox::GetItemRect (std::int32_t index)
{
    if (index < 0 || index >= GetItemCount())
        return RectT<double>();
    const std::int32_t row = GetRowOfItem (index);
    if (row < 0)
        return RectT<double>();
    RCPtr<LListBoxItem> control = GetRowControl (row);
    KZ_ASSERT (control != nullptr);
    return control != nullptr ? control->GetRect() : RectT<double>();
}

std::int32_t LListBox::GetFullyVisibleRowCount()
{
    // Row edges are compared with the scroll offset plus the view's height, so both are in the
    // same coordinates. The count stops at the first row that reaches below that edge.
    const double bottom = mScrollOffset.y + GetViewportRect().height;
    std::int32_t count = 0;
    while (count < GetRowCount() && GetRowBottom (count) <= bottom)
        ++count;
    return count;
}

bool LListBox::IsLastRowPartial()
{
    const std::int32_t full = GetFullyVisibleRowCount();
    if (full >= GetRowCount())
        return false;
    // Half a pixel of tolerance: a next row that starts less than that above the lower edge
    // doesn't count as showing.
    return GetRowTop (full) < mScrollOffset.y + GetViewportRect().height - 0.5;
}

RCPtr<LListBoxItem> LListBox::GetShownRowControl (std::int32_t index)
{
    const std::int32_t row = index >= 0 && index < GetItemCount() ? GetRowOfItem (index) : -1;
    if (row < 0)
        return RCPtr<LListBoxItem>();
    RCPtr<LListBoxItem> control = GetRowControl (row);
    KZ_ASSERT (control != nullptr);
    return control;
}

KZRESULT LListBox::SelectRowLook (std::int32_t index, int look)
{
    RCPtr<LListBoxItem> control = GetShownRowControl (index);
    if (control == nullptr)
        return KZ_S_FALSE;
    // A look that the row's skin lacks is no error; the row keeps the one it has.
    if (look < 0 || static_cast<std::uint32_t> (look) >= control->GetLookCount() || ! control->HasLook (look))
        return KZ_S_FALSE;
    return control->SelectLook (look);
}

KZRESULT LListBox::SetRowHot (std::int32_t index, bool on)
{
    RCPtr<LListBoxItem> control = GetShownRowControl (index);
    if (control == nullptr)
        return KZ_S_FALSE;
    control->SetForcedHover (on);
    return KZ_OK;
}

KZRESULT LListBox::SetDropDownMode (bool on)
{
    dropDownMode = on;
    // Covers the rows that exist now; BindRow gives rows made later the same setting from
    // dropDownMode.
    for (std::int32_t r = 0; r < GetRowCount(); ++r)
    {
        RCPtr<LListBoxItem> row = GetRowControl (r);
        KZ_ASSERT (row != nullptr);
        if (row != nullptr)
            row->SetPassCaptureToParent (on);
    }
    return KZ_OK;
}

void LListBox::BindRow (const RCPtr<LListBoxItem>& row)
{
    // Cloned rows and the skin's fixed rows both pass through here, so they behave alike. The
    // row's notifications come back through OnNotification, whose Dispatch calls the methods named
    // here. Without a handler the row still shows its item.
    if (handler != nullptr)
    {
        const RCPtr<LNotificationDistributor> source (row.Get());
        KZ_ASSERT (handler->AddHandler (&LListBox::OnRowMouseDown, source, "NID_MOUSE_DOWN") >= 0);
        KZ_ASSERT (handler->AddHandler (&LListBox::OnRowMouseUp, source, "NID_MOUSE_UP") >= 0);
        KZ_ASSERT (handler->AddHandler (&LListBox::OnRowLeftDragChanged, source, "NID_LEFT_DRAG_CONDITION_CHANGE")
                   >= 0);
        KZ_ASSERT (handler->AddHandler (&LListBox::OnRowHoverChanged, source, "NID_HOVER_CONDITION_CHANGE") >= 0);
    }
    row->SetPassCaptureToParent (dropDownMode);
    row->SetDragThreshold (rowDragThreshold);
}

KZRESULT LListBox::CreateRow()
{
    RCPtr<LControlFactory> factory = IApplicationServices::Get().GetControlFactory();
    if (factory == nullptr || itemTemplate == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    // A clone, because the lines below change the placement for this one row while the template's
    // own layout has to stay as it was for the next.
    RCPtr<LLayoutDescriptor> layout = itemTemplate->Layout != nullptr ? itemTemplate->Layout->Clone()
                                                                      : RCPtr<LLayoutDescriptor> (new LLayoutDescriptor());
    layout->YPositionAbs = 0.0;
    layout->YIsDocked = true;
    layout->YPlacementAnchor = 0.0f;
    layout->TextOverflowX = TextOverflow::Clip;
    const std::int32_t count = GetRowCount();
    RCPtr<LListBoxItem> previous = count > 0 ? GetRowControl (count - 1) : RCPtr<LListBoxItem>();
    if (previous == nullptr)
    {
        layout->YPositionReference = LayoutReference::Client;
        layout->YPositionRel = 0.0f;
    }
    else
    {
        // Each row starts where the one before it ends.
        layout->YPositionReference = LayoutReference::PositionControl;
        // The row above is found by its name, so each row needs a name of its own: the first is
        // ItemControl1, the next ItemControl2 and so on.
        layout->YPositionControl = previous->GetName();
        layout->YPositionRel = 1.0f;
    }
    char name[32];
    std::snprintf (name, sizeof name, "ItemControl%d", count + 1);
    RCPtr<LControlDescriptor> descriptor
        = factory->CloneDescriptor (ConstRCPtr<LControlDescriptor> (itemTemplate.Get()), layout, StringT (name));
    if (descriptor == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    RCPtr<LControl> made = factory->CreateControl (descriptor, RCPtr<LControl> (this));
    RCPtr<LListBoxItem> row (dynamic_cast<LListBoxItem*> (made.Get()));
    // The template's descriptor decides the class, so the control made from it may not be a row at
    // all; only a real row that has this list as parent goes into rows.
    if (row == nullptr || row->GetParent().Get() != this)
    {
        KZ_ASSERT (false);
        // Nothing half-made stays among the children.
        if (made != nullptr && made->GetParent().Get() == this)
            made->Detach();
        return KZ_E_FAIL;
    }
    BindRow (row);
    row->SetUseParentToolTip (true);
    // The position among the children exists only now that the row has been created and attached.
    const int child = GetChildren().IndexOf (row.Get());
    rows.push_back (static_cast<unsigned int> (child));
    std::int32_t shown = -1;
    KZ_ASSERT (UpdateRow (topIndex + GetRowCount() - 1, shown) >= 0);
    return KZ_OK;
}

double LListBox::LastRowBottom()
{
    return rows.empty() ? 0.0 : GetRowBottom (GetRowCount() - 1);
}

KZRESULT LListBox::FillRows()
{
    // CreateRow changes child rectangles, and OnChildRectangleChanged calls this method again; the
    // first flag ends that inner call. The second keeps rows from being made while the descriptor,
    // and with it the template, is being replaced.
    if (fillingRows || applyingDescriptor)
        return KZ_OK;
    // A fixed list ends here, as it has no template and keeps the rows of its skin.
    if (! templateApplied || itemTemplate == nullptr)
        return KZ_S_FALSE;
    RCPtr<LControl> keep (this);
    fillingRows = true;
    double bottom = LastRowBottom();
    // Rows without height (all are cloned from one template) would be made
    // for ever: none is added after one that covers nothing.
    const std::int32_t last = GetRowCount() - 1;
    const bool stalled = last >= 0 && ! (GetRowBottom (last) > GetRowTop (last));
    // The view decides the number of rows, not the items: 100 pixels and rows of 14 need 8 rows,
    // since 7 cover only 98. Rows without an item are shown blank. A smaller view doesn't remove
    // any row here.
    while (! stalled && bottom < GetViewportRect().height + mScrollOffset.y)
    {
        if (CreateRow() < 0)
            break;
        const double next = LastRowBottom();
        // Written as a negated comparison so that a bottom that is not a number also ends the
        // loop.
        if (! (next > bottom))
        {
            // A row that adds no height would make rows for ever.
            KZ_ASSERT (false);
            break;
        }
        bottom = next;
    }
    fillingRows = false;
    return KZ_OK;
}

KZRESULT LListBox::UpdateRow (std::int32_t index, std::int32_t& row)
{
    row = -1;
    const std::int32_t count = GetItemCount();
    // Items above the top or hidden have no row; that is no error, so RefreshRowsFrom can walk
    // over them. An index at or past the count is allowed and blanks its row.
    if (index < topIndex || (index < count && GetItemState (index).hidden))
        return KZ_S_FALSE;
    if (count > 0 && topIndex < count)
        KZ_ASSERT (! GetItemState (topIndex).hidden);
    // The row is the number of visible items between the top and the index. With top 4 and item 5
    // hidden, item 7 follows 4 and 6 and gets row 2. Places past the end take one row each.
    std::int32_t position = 0;
    for (std::int32_t p = topIndex; p < index; ++p)
        if (p >= count || ! GetItemState (p).hidden)
            ++position;
    if (position >= GetRowCount())
        return KZ_S_FALSE;
    row = position;
    RCPtr<LListBoxItem> control = GetRowControl (row);
    if (control == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_S_FALSE;
    }
    RCPtr<LControl> keepRow (control.Get());
    if (index < count)
    {
        const ListItemState& state = GetItemState (index);
        control->SetText (TextOf (state));
        control->SetValue (state.selection);
        control->SetMarked (state.alternate);
        control->SetEnabled (true);
        control->SetSeparator (state.separator);
    }
    else
    {
        // A row past the last item is emptied and disabled rather than removed, so that it is
        // ready when items are added.
        control->SetText (StringT());
        control->SetValue (0.0);
        control->SetMarked (false);
        control->SetEnabled (false);
        control->SetSeparator (false);
    }
    return KZ_OK;
}

void LListBox::RefreshRowsFrom (std::int32_t index)
{
    if (rows.empty())
        return;
    // The index shown by the last row may lie past the last item. Going up to it blanks the rows
    // that lost their item after a removal.
    const std::int32_t last = GetItemIndexOfRow (GetRowControl (GetRowCount() - 1).Get());
    for (std::int32_t i = std::max (index, topIndex); i <= last; ++i)
    {
        std::int32_t row = -1;
        if (UpdateRow (i, row) < 0)
        {
            KZ_ASSERT (false);
            break;
        }
    }
}

std::int32_t LListBox::GetRowOfItem (std::int32_t index)
{
    const std::int32_t count = GetItemCount();
    if (index < topIndex || (index < count && GetItemState (index).hidden))
        return -1;
    std::int32_t position = 0;
    for (std::int32_t p = topIndex; p < index; ++p)
        if (p >= count || ! GetItemState (p).hidden)
            ++position;
    // Counts as UpdateRow does, so the two agree on which row an item has; -1 also covers items
    // below the last row.
    return position < GetRowCount() ? position : -1;
}

std::int32_t LListBox::GetItemIndexOfRow (const LControl* rowControl)
{
    // Ends at -1 if the control is not one of the rows.
    std::int32_t r = GetRowCount();
    while (r-- > 0)
    {
        const unsigned int child = rows[static_cast<std::size_t> (r)];
        if (child < GetChildren().GetCount() && GetChildren().GetAt (child).Get() == rowControl)
            break;
    }
    if (r < 0)
    {
        KZ_ASSERT (false);
        return -1;
    }
    const std::int32_t count = GetItemCount();
    // Reverses GetRowOfItem. With top 4 and item 5 hidden, row 1 steps over item 4, lands on 5 and
    // is moved on to 6 by the loop behind it. For a blank row the result is at or past the count,
    // so callers compare it before they read a record.
    std::int32_t position = topIndex;
    for (std::int32_t steps = 0; steps < r; ++position)
        if (position >= count || ! GetItemState (position).hidden)
            ++steps;
    while (position < count && GetItemState (position).hidden)
        ++position;
    return position;
}

void LListBox::RefreshItem (std::int32_t index)
{
    std::int32_t row = -1;
    UpdateRow (index, row);
    if (dropDownMode)
    {
        // A drop-down is as high as its items, so a change to one of them brings extent and height
        // up to date as well.
        UpdateClientExtent();
        SetClientHeight (GetContentHeight());
    }
}

//==============================================================================
// Measuring

std::int32_t LListBox::GetItemWidth (std::int32_t index)
{
    if (rows.empty())
        return 0;
    if (index < 0 || index >= GetItemCount())
    {
        KZ_ASSERT (false);
        return 0;
    }
    RCPtr<LListBoxItem> first = GetRowControl (0);
    KZ_ASSERT (first != nullptr);
    RCPtr<LMeasurementRenderer> measurer = FrameworkApp::FindMeasurementRenderer();
    // Without a font or renderer the text can't be measured, and the inset alone counts as the
    // width.
    if (first == nullptr || measurer == nullptr || first->GetFont() == nullptr)
        return textInset;
    const double width
        = measurer->MeasureText (TextOf (GetItemState (index)), ConstRCPtr<LFont> (first->GetFont().Get())).width;
    // The text width is rounded and the inset added: 60.4 pixels and an inset of 8 give 68.
    return static_cast<std::int32_t> (width + 0.5 + textInset);
}

std::int32_t LListBox::GetContentHeight()
{
    return GetVisibleItemCount() * rowHeight;
}

bool LListBox::TemplateExpands() const
{
    return itemTemplate != nullptr && itemTemplate->Layout != nullptr
           && itemTemplate->Layout->TextOverflowX == TextOverflow::Expand;
}

KZRESULT LListBox::SetContentWidth (std::int32_t width)
{
    if (batchUpdate || width == contentWidth)
        return KZ_S_FALSE;
    contentWidth = width;
    // The extent goes first, since it can make the vertical bar appear or vanish, and the width
    // below has to include the bar if it shows.
    UpdateClientExtent();
    if (TemplateExpands())
        SetClientWidth (contentWidth + (mVBar != nullptr && IsVerticalBarShowing() ? mBarThickness.width : 0.0));
    return KZ_OK;
}

void LListBox::RecomputeContentWidth()
{
    if (batchUpdate)
        return;
    // Measures each item in the list, which is why callers with a single changed item come here
    // only if it was the widest.
    std::int32_t widest = 0;
    for (std::int32_t i = 0; i < GetItemCount(); ++i)
        widest = std::max (widest, GetItemWidth (i));
    SetContentWidth (widest);
}

bool LListBox::RowsAreSelfSized() const
{
    return itemTemplate == nullptr || itemTemplate->Layout == nullptr
           || itemTemplate->Layout->XSizeReference == LayoutReference::Self;
}

// Rows are placed by their middle, so an odd width would put their edges between pixels. A row 101
// wide in a client area of 200 would start at 49.5; the shift makes that 50.
double LListBox::GetRowShift() const { return RowsAreSelfSized() && contentWidth % 2 != 0 ? 0.5 : 0.0; }

KZRESULT LListBox::UpdateClientExtent()
{
    if (batchUpdate)
        return KZ_S_FALSE;
    // If the rows take their width from something other than themselves, the extent stays 0 wide
    // and the rows are not repositioned here.
    double width = 0.0;
    if (RowsAreSelfSized())
    {
        width = contentWidth;
        for (std::int32_t r = 0; r < GetRowCount(); ++r)
        {
            RCPtr<LListBoxItem> row = GetRowControl (r);
            KZ_ASSERT (row != nullptr);
            if (row == nullptr)
                continue;
            PositionSpec position;
            position.anchor = 0.5f;
            position.reference = LayoutReference::Client;
            position.rel = 0.5f;
            position.abs = RowOffsetOf (r) + GetRowShift();
            SizeSpec size;
            size.reference = LayoutReference::Self;
            size.abs = contentWidth;
            row->SetPosition (0, position, size);
        }
    }
    return SetClientExtent (width, GetContentHeight());
}

void LListBox::OnScrollBarVisibilityChanged (int axis)
{
    // A list that grows with its texts makes room for the bar when it appears and gives the room
    // back when it goes, so the texts keep their width.
    if (axis == 1 && TemplateExpands())
        SetClientWidth (contentWidth + (IsVerticalBarShowing() ? mBarThickness.width : 0.0));
}

//==============================================================================
// Template and geometry

KZRESULT LListBox::ApplyItemTemplate (const RCPtr<LControl>& templateControl)
{
    if (templateControl == nullptr)
        return KZ_E_INVALIDARG;
    RCPtr<LControl> keep (this);
    // No rows are made while the template is measured.
    const bool wasFilling = fillingRows;
    fillingRows = true;
    const double w0 = mRect.width;
    // The list is made as narrow as it goes, so that a template sized by the
    // client area measures its own inset rather than the list's width.
    LimitSpec savedMinimum, savedMaximum;
    const bool haveLimits = GetMinMaxSize (0, savedMinimum, savedMaximum) >= 0;
    // The minimum is lifted for the time of measuring, or the list couldn't become narrow enough;
    // it is put back further down.
    if (haveLimits)
        SetSize (0, LimitSpec(), savedMaximum);
    SetClientWidth (mRect.width - GetLayoutArea().width);
    const StringT saved = templateControl->GetText();
    // With no text, the width that remains is the inset that each item adds to its text. The next
    // text has letters that reach below the line as well as tall signs, so it gives the full
    // height of a row.
    templateControl->SetText (StringT());
    textInset = static_cast<std::int32_t> (RoundHalfAway (templateControl->GetRect().width));
    templateControl->SetText (StringT ("{WXyg|}"));
    rowHeight = static_cast<std::int32_t> (RoundHalfAway (templateControl->GetRect().height));
    // OnScrollOffsetChanged and SnapHeightToRows divide by the row height, so it has to be at
    // least 1.
    if (rowHeight < 1)
    {
        KZ_ASSERT (false);
        rowHeight = 14;
    }
    // In a fixed list the template is the first row itself, and Initialize reads its text as item
    // 0 afterwards.
    templateControl->SetText (saved);
    if (haveLimits)
    {
        const RCPtr<LLayoutDescriptor>& layout = templateControl->GetLayout();
        // A list that grows with its texts and has no minimum of its own gets its former width as
        // minimum, so that short texts don't make it narrower than before.
        if (layout != nullptr && layout->TextOverflowX == TextOverflow::Expand && savedMinimum.abs == 0.0)
            savedMinimum.abs = static_cast<int> (w0);
        SetSize (0, savedMinimum, savedMaximum);
    }
    RestoreSkinWidth();
    fillingRows = wasFilling;
    // An empty drop-down keeps the height of one row.
    if (dropDownMode)
        SetClientHeight (std::max (1, GetItemCount()) * rowHeight);
    // From here on FillRows may make rows, since row height and inset are known.
    templateApplied = true;
    return KZ_OK;
}

KZRESULT LListBox::RestoreSkinWidth()
{
    const LLayoutDescriptor* skin = mDescriptor != nullptr ? mDescriptor->Layout.Get() : nullptr;
    PositionSpec position, unused;
    SizeSpec size, skinSize;
    if (skin == nullptr || GetPosition (0, position, size) < 0 || skin->GetPosition (0, unused, skinSize) < 0)
        return KZ_E_FAIL;
    // Keeps the current position and takes only the size from the descriptor's layout, which
    // undoes the narrowing done for measuring.
    return SetPosition (0, position, skinSize);
}

KZRESULT LListBox::SetClientWidth (double width)
{
    PositionSpec position;
    SizeSpec size;
    if (GetPosition (0, position, size) < 0)
        return KZ_E_FAIL;
    size.reference = LayoutReference::Self;
    size.rel = 0.0f;
    // What surrounds the view is the difference between the two widths and is added to the wanted
    // one: a list of 120 with a view of 104 and a wanted width of 80 becomes 96. With Self as
    // reference and rel at 0, abs is the whole size.
    size.abs = RoundHalfAway (mRect.width - GetViewportRect().width + width);
    return SetPosition (0, position, size);
}

KZRESULT LListBox::SetClientHeight (double height)
{
    if (batchUpdate)
        return KZ_S_FALSE;
    PositionSpec position;
    SizeSpec size;
    if (GetPosition (1, position, size) < 0)
        return KZ_E_FAIL;
    size.reference = LayoutReference::Self;
    size.rel = 0.0f;
    size.abs = RoundHalfAway (mRect.height - GetViewportRect().height + height);
    return SetPosition (1, position, size);
}

KZRESULT LListBox::SnapHeightToRows()
{
    const double frame = std::trunc (mRect.height - GetViewportRect().height);
    const double step = rowHeight;
    LimitSpec minimum;
    LimitSpec maximum;
    if (GetMinMaxSize (1, minimum, maximum) >= 0)
    {
        auto snap = [&] (LimitSpec& limit) {
            // Cuts a limit down to the surroundings plus whole rows, but not below one row. With 4
            // pixels around and rows of 14, a limit of 50 holds 3 rows and becomes 46. A limit no
            // larger than the surroundings stays untouched.
            if (limit.abs > frame)
                limit.abs = std::max (frame + step, frame + step * std::trunc ((limit.abs - frame) / step));
        };
        snap (minimum);
        snap (maximum);
        if (minimum.abs > 0.0 || maximum.abs > 0.0)
            SetSize (1, minimum, maximum);
    }
    PositionSpec position;
    SizeSpec size;
    if (GetPosition (1, position, size) >= 0 && size.abs > 0.0)
    {
        size.abs = std::max (frame + step, frame + step * std::trunc (size.abs / step));
        SetPosition (1, position, size);
    }
    return KZ_OK;
}

//==============================================================================
// Scrolling

void LListBox::OnScrollOffsetChanged (const PointT<double>& oldOffset, const PointT<double>& newOffset)
{
    if (oldOffset.y != newOffset.y && rowHeight > 0)
    {
        const std::int32_t count = GetItemCount();
        // The offset in whole rows is the number of visible items above the top: 30 pixels and
        // rows of 14 give 2. Without hidden items that is the top's index already, limited to the
        // last item.
        std::int64_t j = static_cast<std::int64_t> (std::max (0.0, newOffset.y) / rowHeight);
        if (hiddenCount == 0 && j >= count)
            j = count - 1;
        // Hidden items take no row: each one before the top moves it on.
        for (std::int64_t k = 0; hiddenCount > 0 && k <= j; ++k)
        {
            // Past the end, the last visible item becomes the top. In the normal case, with an
            // offset of 28, rows of 14 and item 1 hidden, j starts at 2 and is moved to 3, so that
            // items 0 and 2 are the two above the top.
            if (k >= count)
            {
                j = count - 1;
                while (j > 0 && GetItemState (static_cast<std::int32_t> (j)).hidden)
                    --j;
                break;
            }
            if (GetItemState (static_cast<std::int32_t> (k)).hidden)
                ++j;
        }
        // An empty list leaves j at -1, which becomes 0.
        const std::int32_t top = static_cast<std::int32_t> (std::max<std::int64_t> (0, j));
        KZ_ASSERT (top >= count || ! GetItemState (top).hidden);
        if (top != topIndex)
        {
            // Set before the refresh, because UpdateRow counts the rows from topIndex. The base
            // class hears of the change only after the rows show the right items.
            topIndex = top;
            RefreshRowsFrom (top);
            // The row under the pointer shows another item now: hidden and
            // shown again, it works out its pointer conditions for that item.
            const RCPtr<LRootWindow>& window = GetTopControl()->GetRootWindow();
            RCPtr<LControl> hovered = window != nullptr ? window->GetHoverControl() : RCPtr<LControl>();
            if (hovered != nullptr && hovered->GetParent().Get() == this
                && dynamic_cast<LListBoxItem*> (hovered.Get()) != nullptr && hovered->IsVisible()
                && ! hovered->IsCaptured())
            {
                hovered->SetVisible (false);
                hovered->SetVisible (true);
            }
        }
    }
    LScrollView::OnScrollOffsetChanged (oldOffset, newOffset);
    UpdateScrollCue();
}

void LListBox::OnClientExtentChanged (const SizeT<double>& extent)
{
    LScrollView::OnClientExtentChanged (extent);
    UpdateScrollCue();
}

void LListBox::UpdateScrollCue()
{
    if (scrollCue == nullptr)
        return;
    RCPtr<LControl> keep (this);
    const double view = GetLayoutArea().height;
    const double content = mClientExtent.height;
    const double range = GetScrollRange().height;
    // Nothing to scroll, or no layout yet. The return also keeps the divisions below away from
    // zero.
    if (range <= 0.0 || view <= 0.0 || content <= 0.0)
    {
        scrollCue->SetVisible (false);
        return;
    }
    // As long as the rows are a share of the list, never shorter than it is
    // wide, and as far down as the rows are.
    const double length = std::min (view, std::max (scrollCue->GetRect().width, std::round (view * view / content)));
    // A view of 100 on a content of 400 gives a length of 25. At offset 150 of a range of 300 the
    // cue is halfway down the remaining 75 pixels, at 37.5 rounded to 38. The clamp keeps it
    // inside the view if the offset runs past the range.
    const double top = std::round ((view - length) * std::clamp (mScrollOffset.y / range, 0.0, 1.0));
    PositionSpec position;
    SizeSpec size;
    if (scrollCue->GetPosition (1, position, size) >= 0)
    {
        position.rel = 0.0f;
        position.anchor = 0.0f;
        position.abs = top;
        size.reference = LayoutReference::Self;
        size.rel = 0.0f;
        size.abs = length;
        scrollCue->SetPosition (1, position, size);
    }
    scrollCue->SetVisible (true);
}

KZRESULT LListBox::ScrollIntoView (std::int32_t index)
{
    const std::int32_t count = GetItemCount();
    if (index < 0 || index >= count)
        return KZ_E_INVALIDARG;
    // A hidden item has no row, so the nearest visible one before it is used, or failing that the
    // next one after it.
    while (index > 0 && GetItemState (index).hidden)
        --index;
    while (index < count - 1 && GetItemState (index).hidden)
        ++index;
    if (GetItemState (index).hidden || rows.empty())
        return KZ_S_FALSE;
    // At least 1, so that the list still moves in a view lower than a row.
    const std::int32_t visibleRows = std::max (1, GetFullyVisibleRowCount());
    // The top from which the last visibleRows items fill the view.
    std::int32_t lastTop = -1;
    // With 10 items and 4 rows in view this finds 6, counted from the end over visible items. It
    // stays -1 if there are fewer visible items than rows.
    for (std::int32_t i = count, seen = 0; i-- > 0;)
        if (! GetItemState (i).hidden && ++seen == visibleRows)
        {
            lastTop = i;
            break;
        }
    std::int32_t shownLast = topIndex;
    for (std::int32_t seen = 1; seen < visibleRows && shownLast < count - 1;)
        if (! GetItemState (++shownLast).hidden)
            ++seen;
    // An item already in full view stays where it is; else it becomes the
    // top or the bottom row, never scrolling past the last full page.
    if (index >= topIndex && index <= shownLast)
        return KZ_OK;
    std::int32_t newTop = index;
    // An item below the view becomes the bottom row: with 4 rows, item 8 gives top 5. Item 9 gives
    // 6, the last full page. An item above the view is the new top itself.
    if (index > topIndex)
    {
        for (std::int32_t seen = 1; seen < visibleRows && newTop > 0;)
            if (! GetItemState (--newTop).hidden)
                ++seen;
        // The walk back can end at item 0 while that is hidden, and the top has to be a visible
        // item.
        while (newTop < count - 1 && GetItemState (newTop).hidden)
            ++newTop;
    }
    if (lastTop >= 0 && newTop > lastTop)
        newTop = lastTop;
    if (newTop != topIndex)
    {
        // The offset counts visible items only, so hidden ones above the new top are left out.
        // Setting it leads to OnScrollOffsetChanged, which stores the new topIndex and refreshes
        // the rows.
        std::int32_t before = 0;
        for (std::int32_t i = 0; i < newTop; ++i)
            if (! GetItemState (i).hidden)
                ++before;
        const bool wasDropDown = dropDownMode;
        dropDownMode = false;
        SetScrollOffset (PointT<double> (mScrollOffset.x, static_cast<double> (before) * rowHeight));
        dropDownMode = wasDropDown;
    }
    return KZ_OK;
}

//==============================================================================
// Control overrides

KZRESULT LListBox::EndRectangleChange()
{
    const KZRESULT result = LScrollView::EndRectangleChange();
    // The base class has finished with the new rectangle at this point, so the view's height is
    // final. A taller view needs more rows before ScrollIntoView can judge how many are fully
    // visible.
    FillRows();
    if (topIndex < GetItemCount())
        ScrollIntoView (topIndex);
    UpdateScrollCue();
    return result;
}

void LListBox::OnChildRectangleChanged (LControl* child)
{
    LScrollView::OnChildRectangleChanged (child);
    // A row that became lower may leave room at the bottom. Calls that come from rows being made
    // end at once on the flag in FillRows.
    FillRows();
}

void LListBox::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    LScrollView::OnConditionsChanged (param);
    if (param == nullptr || ((param->oldConditions ^ param->newConditions) & 0x401u) == 0 || GetLookCount() == 0)
        return;
    // Look 1 is for disabled, 2 for focused and 0 for the rest; disabled comes before focused. A
    // skin with fewer looks falls back on 0.
    int look = ! IsEnabled (true) ? 1 : (HasFocus() ? 2 : 0);
    if (static_cast<std::uint32_t> (look) >= GetLookCount())
        look = 0;
    SelectLook (look);
}

void LListBox::OnChildRemoved (const RCPtr<LControl>& child, int index)
{
    if (dynamic_cast<LListBoxItem*> (child.Get()) != nullptr && ! rows.empty() && index >= 0)
    {
        // Only a row leaves the row list: the template is an item control too.
        const auto row = std::find (rows.begin(), rows.end(), static_cast<unsigned int> (index));
        if (row != rows.end())
            rows.erase (row);
        // Children behind the removed one move down by one place, and the stored positions with
        // them: rows at 2, 3, 4, 5 become 2, 3, 4 when child 3 goes.
        for (unsigned int& entry : rows)
            if (entry > static_cast<unsigned int> (index))
                --entry;
    }
    LScrollView::OnChildRemoved (child, index);
}

KZRESULT LListBox::AttachChild (const RCPtr<LControl>& child, const RCPtr<LControlDescriptor>& descriptor)
{
    if (descriptor == nullptr)
        return KZ_OK;
    // A descriptor without a live control. The template is the expected case, because
    // AdoptTemplate detaches it after measuring; it is created afresh from the descriptor and
    // adopted again.
    if (child == nullptr)
    {
        if (descriptor->Name != StringT ("templateItem"))
        {
            KZ_ASSERT (false);
            return KZ_E_FAIL;
        }
        RCPtr<LControlFactory> factory = IApplicationServices::Get().GetControlFactory();
        RCPtr<LControl> made = factory != nullptr ? factory->CreateControl (descriptor, RCPtr<LControl> (this))
                                                  : RCPtr<LControl>();
        KZ_ASSERT (dynamic_cast<LListBoxItem*> (made.Get()) != nullptr);
        if (made != nullptr)
            AdoptTemplate (made);
        return KZ_OK;
    }
    // Attached first, since the row's position among the children is needed below.
    const KZRESULT result = LScrollView::AttachChild (child, descriptor);
    // A fixed list's row "item<n>" is row n - 1 again.
    if (dynamic_cast<LListBoxItem*> (child.Get()) != nullptr && result >= 0)
    {
        const char* name = child->GetName().GetCString();
        if (std::strncmp (name, "item", 4) != 0)
            KZ_ASSERT (false);
        else
        {
            const long n = std::strtol (name + 4, nullptr, 10);
            const int index = GetChildren().IndexOf (child.Get());
            // Replaces an existing entry, or adds one directly behind the last. A number further
            // on would leave a gap in rows and is only reported.
            if (n >= 1 && index >= 0 && static_cast<std::size_t> (n - 1) < rows.size())
                rows[static_cast<std::size_t> (n - 1)] = static_cast<unsigned int> (index);
            else if (n >= 1 && index >= 0 && static_cast<std::size_t> (n - 1) == rows.size())
                rows.push_back (static_cast<unsigned int> (index));
            else
                KZ_ASSERT (false);
        }
    }
    return result;
}

void LListBox::DetachRows()
{
    RCPtr<LControl> keep (this);
    // Goes from the last row down, so that r remains a valid row number while OnChildRemoved takes
    // entries out of the list.
    for (std::int32_t r = GetRowCount(); r-- > 0;)
        if (RCPtr<LListBoxItem> row = GetRowControl (r))
            row->Detach();
    rows.clear();
}

void LListBox::AdoptTemplate (const RCPtr<LControl>& templateControl)
{
    RCPtr<LControl> keep (this);
    DetachRows();
    // The order matters: the old rows go first, the descriptor is kept for cloning, the template
    // is measured while it is still a child, and only then is it detached so that it doesn't show.
    // The scroll step needs the row height just measured.
    itemTemplate = templateControl->GetDescriptor();
    ApplyItemTemplate (templateControl);
    templateControl->Detach();
    SetStepMode (1, 1, rowHeight);
    UpdateScrollBars();
}

KZRESULT LListBox::ApplyDescriptor (const RCPtr<LControlDescriptor>& descriptor)
{
    // The first time, Initialize adopts the template later on. On a later change of skin the list
    // exists already, so this method has to do it itself.
    const bool again = mCreated;
    // Rows made from the former template are made again from the new one.
    if (again && itemTemplate != nullptr)
        DetachRows();
    applyingDescriptor = true;
    // Cleared so that a new skin without a template doesn't go on making rows from the old one.
    itemTemplate = nullptr;
    const KZRESULT result = LScrollView::ApplyDescriptor (descriptor);
    applyingDescriptor = false;
    // The new skin's template was made as a child like any other.
    if (again)
        if (RCPtr<LControl> templateControl = FindChild ("templateItem"))
            AdoptTemplate (templateControl);
    FillRows();
    RefreshRowsFrom (topIndex);
    if (mCreated)
        RecomputeContentWidth();
    return result;
}

KZRESULT LListBox::Initialize()
{
    const KZRESULT result = LScrollView::Initialize();
    // If the handler can't be made, the list goes on without it; each use of the pointer tests for
    // null first.
    try
    {
        if (handler == nullptr)
            handler = new ListBoxHandler (this);
    }
    catch (const std::exception&)
    {
        KZ_ASSERT (false);
    }
    if (result < 0)
        return result;
    RCPtr<LControl> keep (this);
    SetAutoClientExtent (0, 0, 0);
    scrollCue = FindChild ("scrollCue");
    if (scrollCue != nullptr)
    {
        // Only a picture: the rows under it take the pointer.
        scrollCue->SetHitTestTransparent (true);
        scrollCue->SetNotFocusable (true);
        UpdateScrollCue();
    }
    RCPtr<LControl> templateControl = FindChild ("templateItem");
    if (templateControl != nullptr)
    {
        // Rows have to exist before the texts are loaded, because the widths are measured with the
        // first row's font.
        AdoptTemplate (templateControl);
        FillRows();
        LoadItemsFromStringTable (GetStringTable());
        return result;
    }
    // A fixed list: the skin's rows "item1", "item2", ...
    for (int i = 1;; ++i)
    {
        // The names have to run on without a gap: with item1, item2 and item4 the loop ends after
        // two rows.
        char name[24];
        std::snprintf (name, sizeof name, "item%d", i);
        RCPtr<LListBoxItem> row (dynamic_cast<LListBoxItem*> (FindChild (StringT (name)).Get()));
        if (row == nullptr)
            break;
        // The first row serves as the template for measuring only. It stays in place, and
        // itemTemplate remains null, which tells FillRows not to add rows.
        if (i == 1)
            ApplyItemTemplate (RCPtr<LControl> (row.Get()));
        rows.push_back (static_cast<unsigned int> (GetChildren().IndexOf (row.Get())));
        // Row and record are added in the same step, so item i - 1 starts in row i - 1 with the
        // text the skin gave it.
        InsertItemState (i - 1);
        GetItemState (i - 1).data = MakeTextItem (row->GetText());
        BindRow (row);
    }
    if (rows.empty())
    {
        // Without rows nothing an item holds is ever shown: a skin fault.
        gDebugTracer.LogLine (1, "ListBox %s has neither a \"templateItem\" nor fixed rows \"item1\"...",
                              GetName().GetCString());
        return result;
    }
    RefreshRowsFrom (0);
    if (dropDownMode)
        SetClientHeight (GetContentHeight());
    UpdateClientExtent();
    if (sorted)
        Sort();
    return result;
}

NotificationHandlerResultCode LListBox::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                        const ConstRCPtr<LNotification>& notification)
{
    // The list's own handlers come first, and a non-zero result ends the matter there. Until the
    // list has been created, everything goes to the base class.
    if (mCreated && handler != nullptr)
        if (const NotificationHandlerResultCode result = handler->Dispatch (sender, notification))
            return result;
    return LScrollView::OnNotification (sender, notification);
}

KZRESULT LListBox::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    // A sender may be known to the list's handler, to the base class or to both, so both are told
    // to forget it.
    if (handler != nullptr)
        handler->RemoveHandler (sender, name);
    return LScrollView::UnregisterNotification (sender, name);
}

} // namespace KZ
