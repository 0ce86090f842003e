#pragma once

#include "Controls/CheckedListBox.h"

namespace KZ
{

// The row of a tree view: a checked row whose check button is the item's
// expander, shifted right by the item's depth. Skin class
// "Framework.TreeViewItem". Message thread only.
class LTreeViewItem : public LCheckedListBoxItem
{
public:
    static constexpr const char* kClassName = "Framework.TreeViewItem";

    // An item of a tree: the checked flag is its expanded flag.
    struct TreeViewItemState : LCheckedListBoxItem::CheckedListItemState
    {
        std::int32_t parentIndex = -1;
    };

    LTreeViewItem (const RCPtr<LControl>& parent, const StringT& name);
    ~LTreeViewItem() override;

    // The horizontal offset becomes level x the width of "checkBox" (plus the
    // list's row shift), the rest of the placement kept. KZ_E_FAIL without
    // the button.
    KZRESULT SetIndentLevel (std::int32_t level);
};

// A hierarchy shown in the rows of a checked list. Items are kept flat in
// pre-order, each with its parent's index; the check button of a row is the
// expander (checked = expanded) and the descendants of a collapsed item are
// hidden from the list. New items are collapsed top-level items;
// SetItemParent builds the hierarchy. Announces "NID_ITEM_CHECK_CHANGE"
// (self-toggling expanders) or "NID_ITEM_CHECKBOX_CLICKED" with an
// LIndexedDataWithValueParam. A tree cannot be sorted. Skin class
// "Framework.TreeView". Message thread only.
class LTreeView : public LCheckedListBox
{
public:
    typedef LNotificationHandler<LTreeView> TreeHandler;
    typedef LTreeViewItem::TreeViewItemState TreeViewItemState;
    static constexpr const char* kClassName = "Framework.TreeView";

    LTreeView (const RCPtr<LControl>& parent, const StringT& name);
    ~LTreeView() override;

    // Makes item the last child of newParent (-1: a top-level item at the
    // end), moving its whole subtree, and expands newParent. The item's new
    // index; the item's own index when nothing changed: an index past the
    // end, item 0, item equal to newParent, newParent already its parent, or
    // newParent inside the item's own subtree (reported).
    virtual std::int32_t SetItemParent (std::int32_t item, std::int32_t newParent);
    // -1 for a top-level item or an index past the end.
    virtual std::int32_t GetParentIndex (std::int32_t item);
    // The number of ancestors; 0 for an index past the end.
    virtual std::int32_t GetDepth (std::int32_t item);
    // The items after it that lie in its subtree.
    virtual std::int32_t GetDescendantCount (std::int32_t item);
    virtual TreeViewItemState& GetTreeItemState (std::int32_t item);
    // Shows the descendants whose ancestors are all expanded and hides the
    // others; the count when the subtree reached the end of the list, else 0.
    virtual std::int32_t UpdateSubtreeVisibility (std::int32_t item);

    bool IsDescendant (std::int32_t ancestor, std::int32_t item);
    bool IsItemExpanded (std::int32_t item);
    // Expands or collapses without announcing; KZ_E_INVALIDARG past the end.
    KZRESULT SetItemExpanded (std::int32_t item, bool expanded);
    KZRESULT ExpandItem (std::int32_t item) { return SetItemExpanded (item, true); }
    RCPtr<LTreeViewItem> GetTreeRow (std::int32_t row);
    // The texts from the top-level ancestor down to the item, joined by the
    // separator; empty past the end.
    StringT GetItemPath (std::int32_t item, const StringT& separator);

    NotificationHandlerResultCode OnExpanderValueChange (const RCPtr<LNotificationDistributor>& sender,
                                                         const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnExpanderClicked (const RCPtr<LNotificationDistributor>& sender,
                                                     const ConstRCPtr<LNotification>& notification);

    std::int32_t GetItemCount() const override;
    ListItemState& GetItemState (std::int32_t index) override;
    CheckedListItemState& GetCheckedItemState (std::int32_t index) override;
    void InsertItemState (std::int32_t index) override;
    void RemoveItemState (std::int32_t index) override;
    // Removes the item with its whole subtree; the new count.
    KZRESULT RemoveItem (std::int32_t index) override;
    KZRESULT SwapItems (std::int32_t a, std::int32_t b) override;
    // A tree keeps its order: KZ_E_NOTIMPL, nothing changed.
    KZRESULT SortRange (std::int32_t start, std::int32_t count) override;
    bool Sort() override;
    void SetAutoCheck (bool on) override;
    KZRESULT CreateRow() override;
    KZRESULT UpdateRow (std::int32_t index, std::int32_t& row) override;
    // The row's indent: its item's depth times the expander's width.
    double RowOffsetOf (std::int32_t row) override;
    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;

protected:
    // Whether every ancestor of the item is expanded.
    bool AncestorsExpanded (std::int32_t item);
    // Binds a row's expander to this tree for the present mode.
    void BindExpander (const RCPtr<LTreeViewItem>& row);
    NotificationHandlerResultCode OnExpanderEvent (const RCPtr<LNotificationDistributor>& sender, const char* id);

    RCPtr<TreeHandler> treeHandler;
    std::vector<TreeViewItemState> treeItems;
    bool rowUpdateRunning = false;
};

} // namespace KZ
