/*
 * Drives a tree view on a test page and checks its flat item list, in which parents come before
 * their children, against the rows on view. Build turns short text entries into items, Shape
 * prints the items with their parents, hidden ones included, and ShownRows prints just what the
 * rows display, so a test can change the tree and compare strings. An index is a position in the
 * flat list and shifts when a subtree moves or goes, so an index taken before such a change may
 * name another item afterwards. Clicks go through the page at points worked out from the
 * template's sizes.
 */
#include "CoreTestHelpers.h"
#include "ListBoxHelpers.h"

#include <gtest/gtest.h>

namespace tree_view_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

// Shared by the row template, the click points and the expected indents, so these stay in step.
constexpr int kExpanderWidth = 16;

// "list" at (10, 20), 120 x 112: seven rows of 16 pixels whose expander is a
// 16-pixel button on the left.
std::string TreeSkin()
{
    // The expander is the row's "checkBox" child, and an expanded item counts as a checked one.
    return Placed ("Framework.TreeView", "list", "LL", 10, 20, 120, 112, "",
                   RowTemplate (16, "Framework.TreeViewItem",
                                Placed ("Framework.Button", "checkBox", "L14", 0, 0, kExpanderWidth, 16)));
}

// Items from "text" or "text<parent text" entries, in order; each parent
// named before its children.
void Build (LTreeView& tree, std::initializer_list<const char*> entries)
{
    for (const char* entry : entries)
    {
        const std::string text (entry);
        // "A1<A" splits into "A1" and "A". Without a mark the position is npos, and substr then
        // takes the whole entry as the text.
        const std::size_t mark = text.find ('<');
        const std::int32_t index = tree.AddItem (StringT (text.substr (0, mark).c_str()));
        if (mark == std::string::npos)
            continue;
        const StringT parent (text.substr (mark + 1).c_str());
        // The parent is looked up by text at this moment because earlier entries may have moved
        // it. Texts must therefore be distinct within a tree.
        tree.SetItemParent (index, tree.FindItemByText (parent, true));
    }
}

// The items in order as "text" or "text<parent text".
std::string Shape (LTreeView& tree)
{
    std::string out;
    for (std::int32_t i = 0; i < tree.GetItemCount(); ++i)
    {
        out += (i > 0 ? "," : "") + std::string (tree.GetItemText (i).GetCString());
        const std::int32_t parent = tree.GetParentIndex (i);
        // A negative parent index marks a top-level item.
        if (parent >= 0)
            out += "<" + std::string (tree.GetItemText (parent).GetCString());
    }
    return out;
}

// The texts of the rows that show an item, top to bottom.
std::string ShownRows (LTreeView& tree)
{
    std::string out;
    for (std::int32_t r = 0; r < tree.GetRowCount(); ++r)
    {
        const std::int32_t item = tree.GetItemIndexOfRow (tree.GetRowControl (r).Get());
        // A row without an item answers an index at or past the item count and is left out.
        if (item < tree.GetItemCount())
            out += (r > 0 ? "," : "") + std::string (tree.GetItemText (item).GetCString());
    }
    return out;
}

// The window point of the expander of visible row r at the given depth.
PointT<long> ExpanderAt (int row, int depth = 0)
{
    // The list's origin plus half a cell: row 1 at depth 1 gives x = 10 + 16 + 8 = 34 and y = 20 +
    // 16 + 8 = 44.
    return PointT<long> (10 + depth * kExpanderWidth + 8, 20 + row * 16 + 8);
}

struct TreePage
{
    TreePage() : page (TreeSkin()), tree (page.Get<LTreeView> ("list")) {}
    // Must be declared before tree, whose initialiser reads from the page.
    ControlsPage page;
    RCPtr<LTreeView> tree;
};

} // namespace

TEST (TreeView, NewItemsAreCollapsedTopLevelAndParentingExpandsTheParent)
{
    TreePage p;
    ASSERT_NE (nullptr, p.tree.Get());
    LTreeView& tree = *p.tree;
    AddItems (tree, { "A", "B", "C", "D" });
    for (std::int32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (-1, tree.GetParentIndex (i));
        EXPECT_FALSE (tree.IsItemExpanded (i));
        EXPECT_EQ (0, tree.GetDepth (i));
    }

    // D becomes A's child: it moves up right after A, and A opens.
    EXPECT_EQ (1, tree.SetItemParent (3, 0));
    EXPECT_EQ ("A,D<A,B,C", Shape (tree));
    EXPECT_TRUE (tree.IsItemExpanded (0));
    // Counts the expanded items: only A is open.
    EXPECT_EQ (1, tree.GetCheckedCount());
    EXPECT_EQ (1, tree.GetDescendantCount (0));
    EXPECT_EQ ("A,D,B,C", ShownRows (tree));

    // A second child follows the first; a grandchild its parent.
    EXPECT_EQ (2, tree.SetItemParent (3, 0));
    // The previous move left A, D, C, B, so index 3 is now B and index 1 is D. B lands right after
    // D, ahead of C, and the result is its new index.
    EXPECT_EQ (2, tree.SetItemParent (3, 1));
    EXPECT_EQ ("A,D<A,B<D,C<A", Shape (tree));
    EXPECT_EQ (2, tree.GetDepth (2));
    EXPECT_EQ (StringT ("A/D/B"), tree.GetItemPath (2, StringT ("/")));
    EXPECT_EQ (StringT (), tree.GetItemPath (9, StringT ("/")));
}

TEST (TreeView, ParentingChecksItsArgumentsAndMovesWholeSubtrees)
{
    struct Case
    {
        const char* name;
        const char* item;
        const char* parent; // nullptr: top level
        const char* shape;
        // When false, the move is refused: the shape stays as built and the call returns the index
        // it was given.
        bool movedInto;     // whether the result names the moved item
    };
    const Case cases[] = {
        { "subtree under a later item", "A1", "B", "A,A2<A,B,A1<B,A1a<A1,C", true },
        { "subtree under an earlier item", "B", "A1", "A,A1<A,A1a<A1,B<A1,A2<A,C", true },
        { "subtree to the top level", "A1", nullptr, "A,A2<A,B,C,A1,A1a<A1", true },
        { "already its parent", "A2", "A", "A,A1<A,A1a<A1,A2<A,B,C", true },
        { "into its own subtree", "A", "A1a", "A,A1<A,A1a<A1,A2<A,B,C", false },
        { "item 0", "A", "B", "A,A1<A,A1a<A1,A2<A,B,C", false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        TreePage p;
        LTreeView& tree = *p.tree;
        // A1a is entered last but ends up right behind A1, inside A's subtree.
        Build (tree, { "A", "B", "C", "A1<A", "A2<A", "A1a<A1" });
        ASSERT_EQ ("A,A1<A,A1a<A1,A2<A,B,C", Shape (tree));
        const std::int32_t item = tree.FindItemByText (StringT (c.item), true);
        const std::int32_t parent = c.parent != nullptr ? tree.FindItemByText (StringT (c.parent), true) : -1;
        // The result is the index after the move. Moving A1 under B takes A1 and A1a from before
        // B, so B slides from 4 to 2 and A1 arrives at 3.
        const std::int32_t result = tree.SetItemParent (item, parent);
        EXPECT_EQ (c.shape, Shape (tree));
        EXPECT_EQ (c.movedInto ? tree.FindItemByText (StringT (c.item), true) : item, result);
        // Every parent lies before its children.
        for (std::int32_t i = 0; i < tree.GetItemCount(); ++i)
            EXPECT_LT (tree.GetParentIndex (i), i);
    }
}

TEST (TreeView, CollapsingHidesEveryDescendantAndExpandingShowsOpenBranches)
{
    TreePage p;
    LTreeView& tree = *p.tree;
    Build (tree, { "A", "B", "A1<A", "A2<A", "A1a<A1" });
    ASSERT_EQ ("A,A1<A,A1a<A1,A2<A,B", Shape (tree));
    RCPtr<ListRecorder> recorder (new ListRecorder (&tree, { "NID_ITEM_CHECK_CHANGE" }));

    // Close A1, then A: everything below A goes.
    EXPECT_EQ (KZ_OK, tree.SetItemExpanded (1, false));
    EXPECT_EQ ("A,A1,A2,B", ShownRows (tree));
    const PointT<long> a = ExpanderAt (0);
    p.page.Click (a.x, a.y);
    // The log holds item 0 and its new state 0. Closing A1 by a call above added no entry; only
    // the click reports.
    EXPECT_EQ (std::vector<std::string> ({ "NID_ITEM_CHECK_CHANGE 0 0" }), recorder->log);
    EXPECT_FALSE (tree.IsItemExpanded (0));
    EXPECT_EQ ("A,B", ShownRows (tree));
    for (std::int32_t i : { 1, 2, 3 })
        EXPECT_TRUE (tree.IsItemHidden (i));

    // Open A again: its children come back, A1's child stays hidden.
    p.page.Click (a.x, a.y);
    EXPECT_TRUE (tree.IsItemExpanded (0));
    EXPECT_EQ ("A,A1,A2,B", ShownRows (tree));
    // A1 keeps its closed state while A is closed, so reopening A does not reveal A1a.
    EXPECT_TRUE (tree.IsItemHidden (2));
    const PointT<long> a1 = ExpanderAt (1, 1);
    p.page.Click (a1.x, a1.y);
    EXPECT_EQ ("A,A1,A1a,A2,B", ShownRows (tree));
    EXPECT_EQ (5, tree.GetVisibleItemCount());
}

TEST (TreeView, ExpanderIsEnabledOnlyWithChildrenAndRowsIndentByDepth)
{
    TreePage p;
    LTreeView& tree = *p.tree;
    AddItems (tree, { "A", "B", "C" });
    // Goes from item to row to expander at each call, so it follows an item whose row has changed.
    auto expander = [&tree] (std::int32_t item) {
        return tree.GetTreeRow (tree.GetRowOfItem (item))->GetCheckBox();
    };
    EXPECT_FALSE (expander (0)->IsEnabled());
    tree.SetItemParent (1, 0);
    EXPECT_TRUE (expander (0)->IsEnabled());
    EXPECT_FALSE (expander (1)->IsEnabled());
    tree.SetItemParent (2, 1);

    struct Case
    {
        std::int32_t item;
        double x;
    };
    for (const Case& c : { Case { 0, 0.0 }, Case { 1, kExpanderWidth }, Case { 2, 2.0 * kExpanderWidth } })
    {
        SCOPED_TRACE (c.item);
        EXPECT_EQ (c.x, tree.GetTreeRow (tree.GetRowOfItem (c.item))->GetRect().x);
    }

    // Removing the only child disables its parent's expander again.
    tree.RemoveItem (2);
    EXPECT_FALSE (expander (1)->IsEnabled());
    // Losing its child does not change B's own depth, so its row keeps the indent of 16.
    EXPECT_EQ (kExpanderWidth, tree.GetTreeRow (tree.GetRowOfItem (1))->GetRect().x);
}

// A row template with a width of its own: the rows are centred in the
// client area, and the indent still moves each by its depth; measuring the
// items again (a longer text) keeps it.
TEST (TreeView, RowsOfASelfSizedTemplateKeepTheirIndent)
{
    ControlsPage page (Placed ("Framework.TreeView", "list", "LL", 10, 20, 120, 112, "",
                               Placed ("Framework.TreeViewItem", "templateItem", "L14", 0, 0, 60, 16, "",
                                       Placed ("Framework.Button", "checkBox", "L14", 0, 0, kExpanderWidth, 16))));
    RCPtr<LTreeView> list = page.Get<LTreeView> ("list");
    ASSERT_NE (nullptr, list.Get());
    LTreeView& tree = *list;
    Build (tree, { "A", "B<A", "C<B" });
    // Centring shifts the rows alike, so positions are taken relative to item 0 and only the
    // indent remains.
    auto indents = [&tree] {
        std::vector<double> out;
        const double base = tree.GetTreeRow (tree.GetRowOfItem (0))->GetRect().x;
        for (std::int32_t item = 0; item < 3; ++item)
            out.push_back (tree.GetTreeRow (tree.GetRowOfItem (item))->GetRect().x - base);
        return out;
    };
    const std::vector<double> expected { 0.0, kExpanderWidth, 2.0 * kExpanderWidth };
    EXPECT_EQ (expected, indents());
    // The new item is added at the end, so indexes 0 to 2 still name A, B and C.
    tree.AddItem (StringT ("a much longer text than the others"));
    EXPECT_EQ (expected, indents()) << "after the items were measured again";
}

TEST (TreeView, RemovingAnItemRemovesItsSubtreeAndKeepsTheListConsistent)
{
    TreePage p;
    LTreeView& tree = *p.tree;
    Build (tree, { "A", "B", "C", "A1<A", "A2<A", "A1a<A1", "B1<B", "C1<C" });
    ASSERT_EQ ("A,A1<A,A1a<A1,A2<A,B,B1<B,C,C1<C", Shape (tree));
    // Parenting opened A, A1, B and C. Closing A1 leaves three open, and removing A leaves two,
    // the count expected below.
    tree.SetItemExpanded (tree.FindItemByText (StringT ("A1"), true), false);
    // The selection, anchor and current row sit in the subtree.
    tree.SelectRange (1, -1, true);
    ASSERT_EQ (1, tree.GetSelectedCount());

    // The result is the number of items left: 8 minus A and its three descendants.
    EXPECT_EQ (4, tree.RemoveItem (0));
    EXPECT_EQ ("B,B1<B,C,C1<C", Shape (tree));
    EXPECT_EQ (0, tree.GetSelectedCount());
    EXPECT_EQ ("", Selected (tree));
    EXPECT_LT (tree.GetAnchorIndex(), tree.GetItemCount());
    EXPECT_LT (tree.GetFocusIndex(), tree.GetItemCount());
    EXPECT_EQ (4, tree.GetVisibleItemCount());
    EXPECT_EQ (2, tree.GetCheckedCount());
    EXPECT_EQ ("B,B1,C,C1", ShownRows (tree));

    // With four items, index 4 is one past the end and is rejected without changing the list.
    EXPECT_EQ (KZ_E_INVALIDARG, tree.RemoveItem (4));
    EXPECT_EQ (2, tree.RemoveItem (2));
    EXPECT_EQ ("B,B1<B", Shape (tree));
}

TEST (TreeView, ATreeCannotBeSorted)
{
    TreePage p;
    LTreeView& tree = *p.tree;
    Build (tree, { "b", "a", "a1<b" });
    EXPECT_EQ (KZ_E_NOTIMPL, tree.SortRange (0, tree.GetItemCount()));
    EXPECT_FALSE (tree.Sort());
    // By text "a" would come before "b", so this order shows that neither call moved anything.
    EXPECT_EQ ("b,a1<b,a", Shape (tree));
}

TEST (TreeView, ClickModeExpandersOnlyReportTheClick)
{
    TreePage p;
    LTreeView& tree = *p.tree;
    Build (tree, { "A", "B", "A1<A" });
    // With this off, a click leaves the item's state alone and is passed on as a notification.
    tree.SetAutoCheck (false);
    RCPtr<ListRecorder> recorder (new ListRecorder (&tree, { "NID_ITEM_CHECK_CHANGE", "NID_ITEM_CHECKBOX_CLICKED" }));
    const PointT<long> a = ExpanderAt (0);
    p.page.Click (a.x, a.y);
    // The second number is the item's present state, 1 for expanded, not the state a toggle would
    // give. After the owner closes the item, the same click reports 0.
    EXPECT_EQ (std::vector<std::string> ({ "NID_ITEM_CHECKBOX_CLICKED 0 1" }), recorder->log);
    EXPECT_EQ ("A,A1,B", ShownRows (tree));
    // The owner decides.
    tree.SetItemExpanded (0, false);
    EXPECT_EQ ("A,B", ShownRows (tree));
    recorder->log.clear();
    p.page.Click (a.x, a.y);
    EXPECT_EQ (std::vector<std::string> ({ "NID_ITEM_CHECKBOX_CLICKED 0 0" }), recorder->log);
    EXPECT_EQ ("A,B", ShownRows (tree));
}

} // namespace tree_view_test
