#pragma once

#include "Controls/ListBoxItem.h"
#include "Controls/ScrollView.h"
#include "Utilities/Storage/KZArray.h"

#include <vector>

namespace KZ
{

class LStringTable;

// The scrolling list of text items. Items are records held by the list;
// rows are LListBoxItem children, only as many as the visible client area
// needs, cloned from the skin's "templateItem" child (or, for a fixed list,
// the children "item1", "item2", ...). The rows stay in place and scrolling
// by whole rows changes which item each row shows.
//
// Selection: an item is selected when its weight is at least 0.5. Single
// selection by default; with multiple selection, mode 1 lets Ctrl and Shift
// decide what a click does, any other mode toggles. Announces
// "NID_SELECTION_CHANGE" (not in drop-down mode), "NID_ITEM_ACTIVATED",
// "NID_ITEM_DOUBLE_CLICKED", "NID_ITEM_RIGHT_CLICK" (LHolder<int>) and the
// rows' hover and left-drag changes as "NID_ITEM_HOVER_CONDITION_CHANGE" and
// "NID_ITEM_LEFT_DRAG_CONDITION_CHANGE" (LItemConditionsParam).
//
// In drop-down mode (the list of a combo box or menu) the hover selects, a
// release over an item activates it and hides the list. An open list longer
// than its rows scrolls by the wheel and by a drag that starts on its rows
// once the finger has moved half a row (the content follows the finger, the
// release then chooses nothing and leaves no row chosen); less is a tap's
// wobble, and the release chooses the row under it. An optional child
// "scrollCue" shows where the rows lie in the whole list.
// Skin classes "Framework.ListBox" and "Framework.listboxNoScroll".
// Message thread only.
class LListBox : public LScrollView
{
public:
    typedef LNotificationHandler<LListBox> ListBoxHandler;
    typedef LListBoxItem::ListItemState ListItemState;
    static constexpr const char* kClassName = "Framework.ListBox";
    static constexpr const char* kNoScrollClassName = "Framework.listboxNoScroll";
    // Highest item number a string table may name.
    static constexpr std::int32_t kMaxTableItem = 100000;

    LListBox (const RCPtr<LControl>& parent, const StringT& name);
    ~LListBox() override;

    //==========================================================================
    // Items
    virtual std::int32_t GetItemCount() const;
    // Adds empty items at the end or removes from the end: n, or KZ_E_FAIL
    // (reported) when the count could not be reached.
    virtual KZRESULT SetItemCount (std::int32_t n);
    // The new count, or KZ_E_INVALIDARG for a bad index.
    virtual KZRESULT RemoveItem (std::int32_t index);
    // 1 when empty already, KZ_E_FAIL when a removal failed, else 0.
    virtual KZRESULT RemoveAllItems();
    // Sorts all items by text, case-insensitively; false when it failed.
    virtual bool Sort();
    virtual KZRESULT ApplyItemTemplate (const RCPtr<LControl>& templateControl);
    // Hooks for derived lists; nothing here.
    virtual void OnSelectionChanged() {}
    virtual void OnItemActivatedHook() {}
    // The item a row control shows (may be at or past the count); -1 for a
    // control that is no row.
    virtual std::int32_t GetItemIndexOfRow (const LControl* rowControl);
    virtual KZRESULT SetItemHidden (std::int32_t index, bool hidden);
    virtual KZRESULT CreateRow();
    // Copies the item into the row that shows it; row is -1 when none does
    // (result 1).
    virtual KZRESULT UpdateRow (std::int32_t index, std::int32_t& row);
    virtual std::int32_t GetRowOfItem (std::int32_t index);
    virtual std::int32_t GetItemWidth (std::int32_t index);
    virtual std::int32_t GetContentHeight();
    // How far a self-sized row sits right of its centred place.
    virtual double RowOffsetOf (std::int32_t) { return 0.0; }
    // Self-sized rows are centred at the content width, so an odd width
    // leaves them half a pixel off the pixel grid and each row would round
    // its own place (a tree's indented rows then drift by a pixel). Every
    // row is moved by this one shift instead: 0.5 then, else 0.
    double GetRowShift() const;
    virtual bool IsItemSelectable (std::int32_t) { return true; }
    virtual KZRESULT SwapItems (std::int32_t a, std::int32_t b);
    // 1 for an empty range, KZ_E_INVALIDARG for one past the end, else 0.
    virtual KZRESULT SortRange (std::int32_t start, std::int32_t count);
    virtual ListItemState& GetItemState (std::int32_t index);
    virtual void InsertItemState (std::int32_t index);
    virtual void RemoveItemState (std::int32_t index);

    // The index of the new item.
    KZRESULT AddItem (const StringT& text);
    KZRESULT InsertItem (std::int32_t index, const RCPtr<LTaggableObject>& data);
    // Text items before index, with one refresh and one measuring for all of
    // them: index, or KZ_E_INVALIDARG.
    KZRESULT InsertItems (std::int32_t index, const IArray<StringT>& texts);
    // All items replaced by text items (selected ones deselected first),
    // with one refresh and one measuring: 0.
    KZRESULT ReplaceItems (const IArray<StringT>& texts);
    KZRESULT SetItemData (std::int32_t index, const RCPtr<LTaggableObject>& data);
    // Item k takes the data item from[k] had; from must name every item
    // once (else KZ_E_INVALIDARG, nothing changed). The set of texts stays,
    // so nothing is measured again; only the rows are refreshed.
    KZRESULT PermuteItemData (const std::vector<std::uint32_t>& from);
    KZRESULT SetItemText (std::int32_t index, const StringT& text);
    const RCPtr<LTaggableObject>& GetItem (std::int32_t index);
    StringT GetItemText (std::int32_t index);
    std::int32_t FindItemData (const RCPtr<LTaggableObject>& data);
    KZRESULT GetSelectedData (IArray<RCPtr<LTaggableObject>>& out);
    // All five values at once; selectedCount is not updated.
    KZRESULT SetItem (std::int32_t index, const RCPtr<LTaggableObject>& data, bool alternate, double selection,
                      bool separator);
    KZRESULT SetItemAlternate (std::int32_t index, bool alternate);
    bool GetItemAlternate (std::int32_t index);
    KZRESULT SetAllItemsAlternate (bool alternate);
    KZRESULT SetItemSeparator (std::int32_t index, bool separator);
    bool GetItemSeparator (std::int32_t index);
    bool IsItemHidden (std::int32_t index);
    std::int32_t GetVisibleItemCount();
    // The last item with the text, or -1.
    std::int32_t FindItemByText (const StringT& text, bool caseSensitive);
    // The first match after `after`, wrapping; selected alone. -1 for none.
    std::int32_t SelectNextMatch (const StringT& text, std::int32_t after, bool caseSensitive);
    // Items from the "ITEM.<n>" entries; KZ_E_INVALIDARG for no table.
    KZRESULT LoadItemsFromStringTable (const RCPtr<LStringTable>& table);
    KZRESULT SetRowDragThreshold (std::int32_t pixels);

    //==========================================================================
    // Rows and geometry
    std::int32_t GetRowCount() const { return static_cast<std::int32_t> (rows.size()); }
    RCPtr<LListBoxItem> GetRowControl (std::int32_t row);
    // The row control showing item index; empty when the item is not shown.
    RCPtr<LListBoxItem> GetShownRowControl (std::int32_t index);
    double GetRowTop (std::int32_t row);
    double GetRowBottom (std::int32_t row);
    RectT<double> GetItemRect (std::int32_t index);
    std::int32_t GetFullyVisibleRowCount();
    bool IsLastRowPartial();
    KZRESULT SelectRowLook (std::int32_t index, int look);
    KZRESULT SetRowHot (std::int32_t index, bool on);
    bool IsDropDownMode() const { return dropDownMode; }
    KZRESULT SetDropDownMode (bool on);
    KZRESULT SnapHeightToRows();
    KZRESULT SetClientWidth (double width);
    // The width setting goes back to the skin's; the X position stays.
    KZRESULT RestoreSkinWidth();
    KZRESULT SetClientHeight (double height);
    // Shows the item, scrolling by whole rows; KZ_E_INVALIDARG past the end.
    KZRESULT ScrollIntoView (std::int32_t index);
    KZRESULT FillRows();
    void RefreshRowsFrom (std::int32_t index);
    void RefreshItem (std::int32_t index);
    KZRESULT UpdateClientExtent();
    KZRESULT SetContentWidth (std::int32_t width);
    void RecomputeContentWidth();

    //==========================================================================
    // Selection and input (ListBoxInput.cpp)
    double GetItemSelection (std::int32_t index);
    KZRESULT SetItemSelection (std::int32_t index, double weight);
    // The anchor, or KZ_E_INVALIDARG for an anchor past the end; a negative
    // focus means the anchor.
    KZRESULT SelectRange (std::int32_t anchor, std::int32_t focus, bool exclusive);
    // 1 when the item was not selected.
    KZRESULT DeselectItem (std::int32_t index);
    void ClearSelection();
    const Array<unsigned int>& GetSelectedIndices();
    std::int32_t GetSelectedCount() const { return selectedCount; }
    std::int32_t GetFocusIndex();
    std::int32_t GetAnchorIndex() const { return anchorIndex; }
    std::int32_t GetTopIndex() const { return topIndex; }
    std::int32_t GetRowHeight() const { return rowHeight; }
    std::int32_t GetContentWidth() const { return contentWidth; }
    void NotifySelectionChanged();
    virtual void ActivateItem (std::int32_t index);
    // The item under a point of the list, or -1.
    std::int32_t GetItemAtPoint (const PointT<double>& point);
    void OnItemClicked (const RCPtr<LListBoxItem>& row, const RCPtr<LMouseButtonParam>& mouse);
    void OnItemRightClicked (const RCPtr<LListBoxItem>& row, const RCPtr<LMouseButtonParam>& mouse);

    NotificationHandlerResultCode OnRowMouseDown (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnRowMouseUp (const RCPtr<LNotificationDistributor>& sender,
                                                const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnRowLeftDragChanged (const RCPtr<LNotificationDistributor>& sender,
                                                        const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnRowHoverChanged (const RCPtr<LNotificationDistributor>& sender,
                                                     const ConstRCPtr<LNotification>& notification);

    KZRESULT ProcessKey (const RCPtr<LKeyParam>& key) override;
    void OnLeftButtonUp (const RCPtr<LMouseButtonParam>& mouse) override;
    void OnMouseMoved (const RCPtr<LPointWithModifiersParam>& mouse) override;
    KZRESULT CaptureMouse (int button, const PointT<double>& point) override;
    // One row per notch when no scroll bar takes the wheel.
    KZRESULT OnVerticalWheel (const RCPtr<LMouseWheelParam>& param) override;
    void OnClientExtentChanged (const SizeT<double>& extent) override;
    // Whether the finger's drag now scrolls the open list.
    bool IsDragScrolling() const { return dragScrolling; }
    const RCPtr<LControl>& GetScrollCue() const { return scrollCue; }

    //==========================================================================
    // Control overrides
    KZRESULT EndRectangleChange() override;
    void OnScrollOffsetChanged (const PointT<double>& oldOffset, const PointT<double>& newOffset) override;
    void OnChildRectangleChanged (LControl* child) override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    void OnChildRemoved (const RCPtr<LControl>& child, int index) override;
    KZRESULT ApplyDescriptor (const RCPtr<LControlDescriptor>& descriptor) override;
    // A skin applied again: the template becomes the item template, a fixed
    // list's "item<n>" row n - 1 again.
    KZRESULT AttachChild (const RCPtr<LControl>& child, const RCPtr<LControlDescriptor>& descriptor) override;
    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    void OnScrollBarVisibilityChanged (int axis) override;

    const RCPtr<LControlDescriptor>& GetItemTemplate() const { return itemTemplate; }
    std::int32_t GetTextInset() const { return textInset; }
    bool IsMultiSelect() const { return multiSelect; }
    void SetMultiSelect (bool on, std::int32_t mode = 1)
    {
        multiSelect = on;
        multiSelectMode = mode;
    }
    void SetSorted (bool on) { sorted = on; }
    // An owner whose class the list does not know may ask for the combo
    // behaviour: a release outside the owner hides the drop-down list.
    bool ownerClosesOnOutsideRelease = false;

protected:
    // Sets one flag of an item and refreshes its row; 1, or 0 for a bad index.
    KZRESULT SetItemFlag (std::int32_t index, bool ListItemState::*flag, bool value);
    // A row's press or release in the list's own coordinates.
    RCPtr<LMouseButtonParam> ToListCoordinates (const LListBoxItem& row, const LMouseButtonParam& mouse);
    // The enabled row and condition words of a row's notification, or null.
    const LConditionsParam* RowConditions (const RCPtr<LNotificationDistributor>& sender,
                                           const ConstRCPtr<LNotification>& notification, RCPtr<LListBoxItem>& row);
    // Registers the four row handlers and passes on the list's row settings.
    void BindRow (const RCPtr<LListBoxItem>& row);
    // The text of an item's data.
    StringT TextOf (const ListItemState& state) const;
    // The bottom edge of the last row in content coordinates, 0 without rows.
    double LastRowBottom();
    bool TemplateExpands() const;
    // Rows as wide as the content (no template sized by the client area).
    bool RowsAreSelfSized() const;
    void DetachRows();
    // Deselects the selected items, drops every record and goes back to the
    // top; the rows are not refreshed.
    void DropAllItemRecords();
    // After count items were inserted at index: rows, extent, width (outside
    // a batch), drop-down height and order, once.
    void ShowInsertedItems (std::int32_t index, std::int32_t count);
    // Takes the template's descriptor and measures, then detaches it; rows
    // made from a former template go.
    void AdoptTemplate (const RCPtr<LControl>& templateControl);
    // The top item was hidden: the next visible one becomes the top.
    void MoveTopOffHiddenItem();
    // The index of the record marked so, looked for from near on; -1 once
    // it is gone.
    std::int32_t FindMarkedItem (std::int32_t near, std::uint64_t mark);
    // Whether a release outside this parent hides the drop-down list.
    bool IsComboOwner (LControl& owner);
    // A drag begun on the rows of an open list moves its content by whole
    // rows; true while it does, so the move chooses nothing.
    bool FollowDragScroll (const PointT<double>& point);
    // Whether the pointer still rests where a drag was lifted.
    bool IsRestingAfterDrag();
    // Sets the vertical offset without the hover choosing on the way.
    void ScrollContentTo (double offsetY);
    // Places the scroll cue over the part of the list the rows show.
    void UpdateScrollCue();

    RCPtr<ListBoxHandler> handler;
    std::int32_t textInset = 0;
    std::int32_t contentWidth = 0;
    std::vector<ListItemState> items;
    std::vector<unsigned int> rows;
    RCPtr<LControlDescriptor> itemTemplate;
    std::int32_t anchorIndex = -1;
    std::int32_t focusIndex = -1;
    bool multiSelect = false;
    std::int32_t multiSelectMode = 1;
    std::int32_t pressedIndex = -1;
    bool dropDownMode = false;
    bool sorted = false;
    std::int32_t rowHeight = 14;
    Array<unsigned int> selectedIndices;
    std::int32_t selectedCount = 0;
    std::int32_t rowDragThreshold = 1;
    std::int32_t topIndex = 0;
    bool fillingRows = false;
    bool applyingDescriptor = false;
    bool templateApplied = false;
    bool batchUpdate = false;
    // Items with the hidden flag, so that the visible count costs nothing.
    std::int32_t hiddenCount = 0;
    RCPtr<LControl> scrollCue;
    std::uint64_t lastMark = 0;
    // The drop-down drag: armed by a press on the rows, scrolling once the
    // finger has moved half a row from the press (in the list's own terms,
    // so the same at every scroll position).
    bool dragScrollArmed = false;
    bool dragScrolling = false;
    PointT<double> dragScrollPress;
    double dragScrollStart = 0.0;
    // Where a drag was lifted (window terms): the row the pointer rests on
    // there came under it by the scroll, not by a choice.
    bool restingAfterDrag = false;
    PointT<std::int32_t> dragLift;
    // The held pointer has been over the rows since the press.
    bool pointerOnRows = false;
};

} // namespace KZ
