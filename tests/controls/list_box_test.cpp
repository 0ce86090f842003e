/*
 * Exercises list controls and their rows through a simulated page: skins are loaded from strings,
 * pointer and key events are fed to the root window, and the results are read back as row texts,
 * selection strings and recorded notifications. In the table-driven tests one list usually serves
 * all cases, so a case first empties or reloads it and later undoes what would leak into the next.
 * Two list subclasses record or refuse calls, and a one-shot receiver changes the list from inside
 * its own notifications. Pointer coordinates are window coordinates, so for the usual list at (10,
 * 20) with 16-pixel rows, row n begins at y = 20 + 16n.
 */
#include "CoreTestHelpers.h"
#include "FakeMeasurer.h"
#include "ListBoxHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace list_box_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

// A list that remembers where it was asked to capture the pointer.
class CaptureRecordingList : public LListBox
{
public:
    using LListBox::LListBox;
    // Notes the point before forwarding, so a capture that the base class refuses is recorded too.
    // The result is the base class's own.
    KZRESULT CaptureMouse (int button, const PointT<double>& point) override
    {
        captures.push_back (point);
        return LListBox::CaptureMouse (button, point);
    }
    std::vector<PointT<double>> captures;
};

// A list whose removals fail from a given index on.
class FailingRemovalList : public LListBox
{
public:
    using LListBox::LListBox;
    // At or past failFrom the call returns the error without reaching the base class, so the items
    // stay untouched. Below it, removal works as usual.
    KZRESULT RemoveItem (std::int32_t index) override
    {
        return index >= failFrom ? KZ_E_FAIL : LListBox::RemoveItem (index);
    }
    // The default is far above the item counts used with this class, so removals work until a test
    // lowers it.
    std::int32_t failFrom = 1000;
};

RCPtr<LListBox> ListOfPage (ControlsPage& page)
{
    return page.Get<LListBox> ("list");
}

} // namespace

//==============================================================================
// Rows

TEST (ListBoxItem, LookFollowsSelectionMarkStateAndSeparator)
{
    // The row covers y 10 to 30 and the panel y 100 to 150. This gives the pointer a place on the
    // row, (30, 20), and one clearly off it, (30, 120).
    ControlsPage page (At ("Framework.ListBoxItem", "row", "L14", 10, 10, 100, 20)
                       + At ("Framework.Panel", "away", "LL", 10, 100, 50, 50));
    RCPtr<LListBoxItem> row = page.Get<LListBoxItem> ("row");
    ASSERT_NE (nullptr, row.Get());
    EXPECT_TRUE (row->IsNotFocusable());

    // The three looks of a case are consecutive. The base is 0 for value 0 and 7 for any other
    // value listed, and a mark adds 3: value 1 with a mark gives 7 + 3 = 10, then 11 for hover and
    // 12 for pressed. The value 0.5 counts as selected just like 1.0.
    struct Case
    {
        double value;
        bool marked;
        int normal, hover, pressed;
    };
    const Case cases[] = {
        { 0.0, false, 0, 1, 2 },
        { 0.0, true, 3, 4, 5 },
        { 1.0, false, 7, 8, 9 },
        { 1.0, true, 10, 11, 12 },
        { 0.5, true, 10, 11, 12 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.value) + (c.marked ? " marked" : ""));
        row->SetValue (c.value);
        row->SetMarked (c.marked);
        page.Move (30, 120);
        EXPECT_EQ (c.normal, row->GetActiveLookIndex());
        page.Move (30, 20);
        EXPECT_EQ (c.hover, row->GetActiveLookIndex());
        // Pressed and not yet moved: the normal look; moved: pressed.
        page.Press (30, 20);
        EXPECT_EQ (c.normal, row->GetActiveLookIndex());
        // The new point is still inside the row, so the change of look comes from the movement
        // alone and not from leaving the row.
        page.Move (33, 21);
        EXPECT_EQ (c.pressed, row->GetActiveLookIndex());
        page.Release (33, 21);
        // Leaves the row released and without hover, so the next case starts from the normal look.
        page.Move (30, 120);
    }

    // Disabled: 6 or 13 whatever the mark and the pointer.
    page.Move (30, 20);
    // The last case left the mark set and the pointer is on the row, so the looks 6 and 13 are
    // read while both would otherwise matter.
    row->SetEnabled (false);
    row->SetValue (0.0);
    EXPECT_EQ (6, row->GetActiveLookIndex());
    row->SetValue (1.0);
    EXPECT_EQ (13, row->GetActiveLookIndex());
    row->SetEnabled (true);

    // A separator: 13 and no text; clearing keeps the empty text.
    row->SetText (StringT ("text"));
    // With value 0 an enabled row would show one of the unselected looks, so the 13 below can only
    // come from the separator state.
    row->SetValue (0.0);
    row->SetSeparator (true);
    EXPECT_EQ (13, row->GetActiveLookIndex());
    EXPECT_TRUE (row->GetText().IsEmpty());
    row->SetSeparator (false);
    EXPECT_TRUE (row->GetText().IsEmpty());
    EXPECT_NE (13, row->GetActiveLookIndex());
}

TEST (ListBoxItem, DropDownRowHandsItsCaptureToTheListAtTheRoundedPosition)
{
    const std::string skin = "<SubControl Class=\"Test.CaptureList\" Name=\"list\" XPositionAbs=\"0\" "
                             "YPositionAbs=\"0\" XSizeAbs=\"200\" YSizeAbs=\"100\"><Skin Name=\"s\" LookList=\"LL\"/>"
                             "<SubControl Class=\"Framework.ListBoxItem\" Name=\"item1\" XPositionAbs=\"10.5\" "
                             "YPositionAbs=\"20.4\" XSizeAbs=\"80\" YSizeAbs=\"16\"><Skin Name=\"s\" LookList=\"L14\"/>"
                             "</SubControl></SubControl>";
    KeyStateServices services;
    // The page is put together by hand because the skin names Test.CaptureList. That class has to
    // be registered before the skin is loaded and the control is created.
    services.factory = new LControlFactory ("KZTest");
    services.factory->RegisterClass ("Framework.Panel", &ControlCreator<LPanel>);
    services.factory->RegisterClass ("Framework.ListBoxItem", &ControlCreator<LListBoxItem>);
    services.factory->RegisterClass ("Test.CaptureList", &ControlCreator<CaptureRecordingList>);
    FakeOSWindow window;
    RCPtr<LRootWindow> root (new LRootWindow (nullptr, &window));
    // An ASSERT inside the lambda leaves only the lambda, not the test. The null check on the list
    // after it is what stops the test if loading went wrong.
    const std::string reports = CapturedStderrOf ([&] {
        ASSERT_GE (LoadSkin (*services.factory, StandardSkinOf (skin)), 0);
        root->LoadControl ("list");
    });
    RCPtr<CaptureRecordingList> list (dynamic_cast<CaptureRecordingList*> (root->GetRootControl().Get()));
    ASSERT_NE (nullptr, list.Get());
    ASSERT_EQ (1, list->GetItemCount());
    list->SetDropDownMode (true);
    RCPtr<LListBoxItem> row = list->GetRowControl (0);
    // The rest of the test depends on this flag: with it set, a capture asked of the row ends up
    // at the list.
    ASSERT_TRUE (row->PassCaptureToParent);
    PositionSpec position;
    SizeSpec size;
    // Sets both axes to a purely absolute position: with rel and anchor at 0, only abs counts. The
    // row therefore sits at exactly (10.5, 20.4) in the list, and the fractions are there to be
    // rounded.
    for (const auto& [axis, at] : { std::pair<int, double> (0, 10.5), std::pair<int, double> (1, 20.4) })
    {
        row->GetPosition (axis, position, size);
        position.reference = LayoutReference::Client;
        position.rel = 0.0f;
        position.anchor = 0.0f;
        position.abs = at;
        row->SetPosition (axis, position, size);
    }

    // The fake window reports button 1 as held, in agreement with the button passed to
    // CaptureMouse.
    window.buttons = 1;
    EXPECT_EQ (KZ_OK, row->CaptureMouse (1, PointT<double> (3, 4)));
    ASSERT_EQ (1u, list->captures.size());
    // The point is translated from the row to the list: 10.5 + 3 = 13.5 becomes 14, and 20.4 + 4 =
    // 24.4 becomes 24. Truncating instead of rounding would give 13 for x.
    EXPECT_EQ (14.0, list->captures[0].x);
    EXPECT_EQ (24.0, list->captures[0].y);
    EXPECT_TRUE (list->IsCaptured());
    EXPECT_FALSE (row->IsCaptured());
    list->ReleaseCapture();
    // Detaches the list from the root while the window and the services, declared earlier and so
    // destroyed later, still exist.
    root->SetRootControl (nullptr);
}

//==============================================================================
// Items, rows and scrolling

TEST (ListBox, RowsCoverOnlyTheVisibleAreaAndShowTheItems)
{
    // Declared before the page so that it is destroyed after it, and text is measured by the fake
    // for the whole life of the controls.
    ScopedMeasurer measurer;
    ControlsPage page (ListOf (100, 50, 16));
    RCPtr<LListBox> list = ListOfPage (page);
    ASSERT_NE (nullptr, list.Get());
    EXPECT_EQ (16, list->GetRowHeight());
    // 50 pixels of 16-pixel rows: three whole ones and a partial one.
    EXPECT_EQ (4, list->GetRowCount());
    // The partial fourth row counts as a row but not as a fully visible one: 3 * 16 = 48 pixels
    // fit in 50, and 2 pixels are left for the fourth.
    EXPECT_EQ (3, list->GetFullyVisibleRowCount());
    EXPECT_TRUE (list->IsLastRowPartial());

    AddItems (*list, { "a", "b" });
    EXPECT_EQ ("a", std::string (list->GetRowControl (0)->GetText().GetCString()));
    EXPECT_EQ ("b", std::string (list->GetRowControl (1)->GetText().GetCString()));
    // Rows past the last item are empty and disabled.
    EXPECT_TRUE (list->GetRowControl (2)->GetText().IsEmpty());
    EXPECT_FALSE (list->GetRowControl (2)->IsEnabled());
    EXPECT_EQ (6, list->GetRowControl (2)->GetActiveLookIndex());

    AddNumberedItems (*list, 100);
    // Adding items must not add rows, since rows exist only for the visible area. The extent, in
    // contrast, follows the items: 2 + 100 items of 16 pixels make 1632.
    EXPECT_EQ (4, list->GetRowCount());
    EXPECT_EQ (102, list->GetItemCount());
    EXPECT_EQ (102.0 * 16.0, list->GetContentExtent().height);
}

TEST (ListBox, AListWithoutTemplateOrFixedRowsIsReportedByName)
{
    struct Case
    {
        const char* what;
        std::string row;
        bool reported;
        std::int32_t items;
    };
    // A row named item1 makes a fixed list and brings an item of its own, which is why that case
    // expects one item without any being added. The template is no item and leaves the list empty.
    const Case cases[] = {
        { "a template row", RowTemplate (16), false, 0 },
        { "fixed rows", Placed ("Framework.ListBoxItem", "item1", "L14", 0, 0, 80, 16), false, 1 },
        // A row under any other name is no row of the list.
        { "a row named item", Placed ("Framework.ListBoxItem", "item", "L14", 0, 0, 80, 16), true, 0 },
        { "no row at all", "", true, 0 },
    };
    for (const Case& c : cases)
    {
        ControlsPage page (Placed ("Framework.ListBox", "monthList", "LL", 10, 20, 100, 50, "", c.row));
        // The report is written while the controls are created, so it is looked for in the output
        // kept from building the page and not captured afterwards.
        const std::string& log = page.createOutput;
        const RCPtr<LListBox> list = page.Get<LListBox> ("monthList");
        ASSERT_NE (nullptr, list.Get()) << c.what;
        EXPECT_EQ (c.items, list->GetItemCount()) << c.what;
        const bool reported = log.find ("ListBox monthList has neither") != std::string::npos;
        EXPECT_EQ (c.reported, reported) << c.what << ": " << log;
    }
}

TEST (ListBox, ZeroHighTemplateGivesDefaultRowHeightAndRowMakingStops)
{
    // The template has height 0, so no number of rows made from it could ever fill the 50 pixels.
    ControlsPage page (ListOf (100, 50, 0));
    RCPtr<LListBox> list = ListOfPage (page);
    ASSERT_NE (nullptr, list.Get());

    EXPECT_EQ (14, list->GetRowHeight());
    // Rows that add no height would be made for ever: making stops at once.
    EXPECT_EQ (1, list->GetRowCount());
    AddItems (*list, { "a", "b", "c" });
    EXPECT_EQ (1, list->GetRowCount());
    // Only the making of rows is cut short. The items are all kept, whatever the number of rows.
    EXPECT_EQ (3, list->GetItemCount());
}

TEST (ListBox, TheTemplateIsMeasuredInANarrowedListThatGetsItsSkinWidthBack)
{
    // The list is 100 wide and frameless: narrowed while measuring, a template
    // sized by the client area shows only its own part of the width.
    struct Case
    {
        const char* what;
        std::string listAttributes;
        int templateWidth;
        std::string templateAttributes;
        std::int32_t textInset;
        double minimumWidth;
    };
    const std::string clientWide = "XSizeToControl=\"Client\" XSizeRel=\"1\"";
    // The expected inset is the width the template has beyond the client area: client width plus 0
    // gives 0, client width plus 6 gives 6, and a fixed width of 30 gives 30. The minimum is the
    // skin's own value, except that an expanding list without one takes its width of 100 as the
    // minimum.
    const Case cases[] = {
        { "client-wide template", "", 0, clientWide, 0, 0.0 },
        { "client-wide template 6 wider", "", 6, clientWide, 6, 0.0 },
        { "self-sized template", "", 30, "", 30, 0.0 },
        { "the skin's minimum comes back", "XMinSizeAbs=\"60\"", 0, clientWide, 0, 60.0 },
        // A list that grows with its items keeps at least the width it had.
        { "expanding template", "", 30, "TextOverflowXType=\"Expand\"", 30, 100.0 },
        { "expanding template and a skin minimum", "XMinSizeAbs=\"60\"", 30, "TextOverflowXType=\"Expand\"", 30, 60.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        const std::string row = Placed ("Framework.ListBoxItem", "templateItem", "L14", 0, 0, c.templateWidth, 16,
                                        c.templateAttributes);
        ControlsPage page (Placed ("Framework.ListBox", "list", "LL", 10, 20, 100, 50, c.listAttributes, row));
        RCPtr<LListBox> list = ListOfPage (page);
        ASSERT_NE (nullptr, list.Get());
        EXPECT_EQ (c.textInset, list->GetTextInset());
        EXPECT_EQ (16, list->GetRowHeight());
        // The narrowing must leave no trace: rectangle, size specification and minimum are all
        // checked, because a wrong size specification could stay hidden behind a rectangle that is
        // still right.
        EXPECT_EQ (100.0, list->GetRect().width);
        EXPECT_EQ (50.0, list->GetRect().height);
        EXPECT_EQ (10.0, list->GetRect().x);
        PositionSpec position;
        SizeSpec size;
        ASSERT_GE (list->GetPosition (0, position, size), 0);
        EXPECT_EQ (LayoutReference::Self, size.reference);
        EXPECT_EQ (100.0, size.abs);
        LimitSpec minimum, maximum;
        ASSERT_GE (list->GetMinMaxSize (0, minimum, maximum), 0);
        EXPECT_EQ (c.minimumWidth, minimum.abs);
    }
}

TEST (ListBox, ScrollOffsetSelectsTheTopItemByWholeRows)
{
    ControlsPage page (ListOf (100, 50, 16));
    RCPtr<LListBox> list = ListOfPage (page);
    AddNumberedItems (*list, 20);
    struct Case
    {
        double rows;
        int top;
    };
    // The offset is given in rows and turned into pixels: 2.9 rows are 46.4 pixels, which lie
    // within item 2, so the top is rounded down and not to the nearest row. The cases go down and
    // up again, so the top has to follow in both directions.
    for (const Case& c : { Case { 2.9, 2 }, Case { 0.2, 0 }, Case { 5.0, 5 }, Case { 1.0, 1 } })
    {
        SCOPED_TRACE (c.rows);
        list->SetScrollOffset (PointT<double> (0, c.rows * list->GetRowHeight()));
        EXPECT_EQ (c.top, list->GetTopIndex());
        EXPECT_EQ ("i" + std::to_string (c.top), std::string (list->GetRowControl (0)->GetText().GetCString()));
        EXPECT_EQ (c.top, list->GetItemIndexOfRow (list->GetRowControl (0).Get()));
    }
}

TEST (ListBox, ScrollIntoViewMovesTheTopOnlyWhenNeeded)
{
    ControlsPage page (ListOf (100, 50, 16));
    RCPtr<LListBox> list = ListOfPage (page);
    AddNumberedItems (*list, 10);
    // With ten items, 10 is the first index that does not exist.
    EXPECT_EQ (KZ_E_INVALIDARG, list->ScrollIntoView (10));
    // The cases build on each other, as the top stays where the previous one left it. Item 2 is
    // already visible at top 0. Item 5 needs top 5 - 2 = 3, and item 4 is then inside 3..5 and
    // moves nothing. Item 9 needs top 7, and item 1, lying above, becomes the top itself.
    struct Case
    {
        int index;
        int top;
    };
    // Three rows are fully visible.
    for (const Case& c : { Case { 2, 0 }, Case { 5, 3 }, Case { 4, 3 }, Case { 9, 7 }, Case { 1, 1 } })
    {
        SCOPED_TRACE (c.index);
        EXPECT_GE (list->ScrollIntoView (c.index), 0);
        EXPECT_EQ (c.top, list->GetTopIndex());
    }
    // A hidden item shows the nearest earlier visible one.
    list->SetItemHidden (6, true);
    // Goes back to the top first, so the next call has to scroll. Item 6 is hidden, item 5 stands
    // in for it, and 5 - 2 = 3 becomes the top.
    list->ScrollIntoView (0);
    list->ScrollIntoView (6);
    EXPECT_EQ (3, list->GetTopIndex());
}

// Hiding the top item moves the top to the next visible item (or, at the
// end, the last visible one before it); the rows show from there.
TEST (ListBox, HidingTheTopItemShowsTheNextVisibleOne)
{
    ControlsPage page (ListOf (100, 50, 16));
    RCPtr<LListBox> list = ListOfPage (page);
    struct Case
    {
        const char* what;
        int items, scrollTo;
        std::vector<int> hide;
        int top;
        const char* firstRow;
    };
    // With { 1, 0 } item 1 is hidden while item 0 is still the top, so hiding item 0 must then
    // skip over it to item 2. In the last case nothing visible follows item 2, so the top goes
    // back to item 1.
    const Case cases[] = {
        { "scrolled to the top", 10, 0, { 0 }, 1, "i1" },
        { "two hidden at the top", 10, 0, { 1, 0 }, 2, "i2" },
        { "scrolled down", 10, 5, { 5 }, 6, "i6" },
        { "the last item", 3, 2, { 2 }, 1, "i1" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        list->RemoveAllItems();
        AddNumberedItems (*list, c.items);
        list->SetScrollOffset (PointT<double> (0, c.scrollTo * list->GetRowHeight()));
        for (int index : c.hide)
            EXPECT_EQ (KZ_OK, list->SetItemHidden (index, true));
        EXPECT_EQ (c.top, list->GetTopIndex());
        EXPECT_EQ (c.firstRow, std::string (list->GetRowControl (0)->GetText().GetCString()));
        // The mapping from row to item is checked as well as the text, so the row must not merely
        // show the right text but also stand for the right item.
        EXPECT_EQ (c.top, list->GetItemIndexOfRow (list->GetRowControl (0).Get()));
        for (int index : c.hide)
            list->SetItemHidden (index, false);
        // All cases share one list, so the scroll position must not carry over to the next one.
        list->SetScrollOffset (PointT<double> (0, 0));
    }
}

// A selection-change receiver that acts on the list once, the first time it
// hears of a change.
class OnceReceiver : public LNotificationClient
{
public:
    // Registers itself with the list but keeps only a raw pointer to it, so the list has to live
    // as long as the receiver can still be notified.
    OnceReceiver (LListBox* list, std::function<void (LListBox&)> action) : mList (list), mAction (std::move (action))
    {
        RegisterForNotification (RCPtr<LNotificationDistributor> (list), "NID_SELECTION_CHANGE", 0);
    }
    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>&,
                                                       const ConstRCPtr<LNotification>&) override
    {
        // The action is taken out of the member before it runs. Removing or selecting items inside
        // the action may send the same notification again, and that nested call then finds an
        // empty function and does nothing.
        if (auto action = std::exchange (mAction, nullptr))
            action (*mList);
        return 1;
    }

private:
    LListBox* mList;
    std::function<void (LListBox&)> mAction;
};

TEST (ListBox, RemovingASelectedItemSurvivesAReceiverThatShrinksTheList)
{
    ControlsPage page (ListOf (100, 50, 16));
    RCPtr<LListBox> list = ListOfPage (page);
    struct Case
    {
        const char* what;
        int remove, keep;
        const char* left;
    };
    // The receiver runs while item 5 is being deselected, in the middle of its removal. Keeping 2
    // drops i0 to i5, the item itself included, and nothing more may go. Keeping 6 drops i0 and
    // i1, so i5 has moved to index 3 and must be removed from there.
    const Case cases[] = {
        { "the item itself goes", 5, 2, "i6,i7" },
        { "items before it go", 5, 6, "i2,i3,i4,i6,i7" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        list->RemoveAllItems();
        AddNumberedItems (*list, 8);
        // The selection is made before the receiver exists, so its single action is saved for the
        // deselection inside RemoveItem.
        list->SelectRange (c.remove, -1, true);
        const int keep = c.keep;
        RCPtr<OnceReceiver> receiver (new OnceReceiver (list.Get(), [keep] (LListBox& l) {
            while (l.GetItemCount() > keep)
                l.RemoveItem (0);
        }));
        EXPECT_NO_THROW (EXPECT_GE (list->RemoveItem (c.remove), 0));
        // Ends the registration before the next case, which creates a receiver of its own.
        receiver->UnregisterFromAllDistributors();
        EXPECT_EQ (c.left, ItemTexts (*list));
        EXPECT_EQ ("", Selected (*list));
    }
}

// The hidden flags of all items, one letter each: h hidden, - shown.
std::string HiddenFlags (LListBox& list)
{
    std::string out;
    for (std::int32_t i = 0; i < list.GetItemCount(); ++i)
        out += list.IsItemHidden (i) ? 'h' : '-';
    return out;
}

// Items without data look all alike: the one asked for goes, not the one
// that moved to its index while the receivers of its deselection shrank the
// list.
TEST (ListBox, RemovingADatalessItemRemovesThatItemWhenAReceiverShrinksTheList)
{
    ControlsPage page (ListOf (100, 50, 16));
    RCPtr<LListBox> list = ListOfPage (page);
    // The start is eight items with flags "------h-", and item 5 is removed. If the receiver
    // removes item 0, the target moves to 4 and the hidden item ends at 4. If it removes the
    // target itself, only the hidden item's move from 6 to 5 remains. If it inserts in front, the
    // target moves to 6, and the hidden item goes to 7 and back to 6.
    struct Case
    {
        const char* what;
        std::function<void (LListBox&)> receiver;
        const char* left; // hidden flags of the items left; item 6 is the hidden one
    } const cases[] = {
        { "an item before it goes", [] (LListBox& l) { l.RemoveItem (0); }, "----h-" },
        { "the item itself goes", [] (LListBox& l) { l.RemoveItem (5); }, "-----h-" },
        { "an item is put before it", [] (LListBox& l) { l.InsertItem (0, RCPtr<LTaggableObject>()); }, "------h-" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        list->RemoveAllItems();
        ASSERT_EQ (8, list->SetItemCount (8));
        // The hidden flag is the only thing that tells these items apart. It sits right behind the
        // item to be removed, so removing the wrong one changes the string.
        list->SetItemHidden (6, true);
        list->SelectRange (5, -1, true);
        RCPtr<OnceReceiver> receiver (new OnceReceiver (list.Get(), c.receiver));
        // The error output is kept so that an assertion raised during the removal fails the test
        // even when the final state happens to be right.
        const std::string written = CapturedStderrOf ([&] { EXPECT_GE (list->RemoveItem (5), 0); });
        receiver->UnregisterFromAllDistributors();
        EXPECT_EQ (c.left, HiddenFlags (*list));
        EXPECT_EQ (0, list->GetSelectedCount());
        EXPECT_EQ ("", Selected (*list));
        EXPECT_EQ (0, CountAssertions (written)) << written;
    }
}

// A receiver that selects an item the deselecting pass has gone by: the
// emptied list counts no selected item and reports nothing.
TEST (ListBox, EmptyingTheListLeavesNoSelectedCountWhenAReceiverSelectsMeanwhile)
{
    ControlsPage page (ListOf (100, 50, 16));
    RCPtr<LListBox> list = ListOfPage (page);
    struct Case
    {
        const char* what;
        std::function<void (LListBox&)> empty;
        const char* left;
    } const cases[] = {
        { "RemoveAllItems", [] (LListBox& l) { l.RemoveAllItems(); }, "" },
        { "ReplaceItems", [] (LListBox& l) {
             StringArrayT texts;
             texts.Add (StringT ("a"));
             texts.Add (StringT ("b"));
             l.ReplaceItems (texts);
         }, "a,b" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        list->RemoveAllItems();
        AddNumberedItems (*list, 4);
        list->SelectRange (2, -1, true);
        // Passing false adds item 3 to the selection instead of replacing it. This happens during
        // the emptying, when the deselection of item 2 is announced.
        RCPtr<OnceReceiver> receiver (new OnceReceiver (list.Get(), [] (LListBox& l) { l.SelectRange (3, -1, false); }));
        const std::string written = CapturedStderrOf ([&] { c.empty (*list); });
        receiver->UnregisterFromAllDistributors();
        EXPECT_EQ (c.left, ItemTexts (*list));
        EXPECT_EQ (0, list->GetSelectedCount());
        EXPECT_EQ ("", Selected (*list));
        EXPECT_EQ (0, CountAssertions (written)) << written;
        // The count keeps up afterwards: selecting one item counts one.
        if (list->GetItemCount() > 0)
        {
            list->SelectRange (0, -1, true);
            // A count left over from the emptied items would show up here as 2 instead of 1.
            EXPECT_EQ (1, list->GetSelectedCount());
        }
    }
}

// A batch of text items, inserted or replacing all, ends where adding the
// same items one at a time ends: the same items, rows, width and extent.
TEST (ListBox, ABatchInsertEndsLikeSingleInserts)
{
    ScopedMeasurer measurer;
    ControlsPage page (ListOf (100, 50, 16));
    RCPtr<LListBox> list = ListOfPage (page);
    // Everything that a batch could leave different from single inserts: the item texts, the texts
    // the rows show, the content width and the scrollable extent. All four must be equal, the
    // extent exactly.
    struct State
    {
        std::string items, rows;
        std::int32_t width;
        SizeT<double> extent;
        bool operator== (const State& o) const
        {
            return items == o.items && rows == o.rows && width == o.width && extent == o.extent;
        }
    };
    // Reads the list as it is at the time of the call, so the same function gives both the
    // reference state and the states compared with it.
    auto state = [&list] {
        std::string rows;
        for (std::int32_t r = 0; r < list->GetRowCount(); ++r)
            rows += std::string (list->GetRowControl (r)->GetText().GetCString()) + "|";
        return State { ItemTexts (*list), rows, list->GetContentWidth(), list->GetContentExtent() };
    };
    struct Case
    {
        const char* what;
        int at;
        std::vector<const char*> texts;
    };
    const Case cases[] = {
        { "at the start", 0, { "ccc", "a much longer line", "e" } },
        { "between", 1, { "ccc", "dd" } },
        { "at the end", 2, { "x", "yy", "zzz", "w", "v" } },
        { "nothing", 1, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The complete list a case should end with: inserting "ccc" and "dd" at 1 gives a, ccc,
        // dd, b. It is added one item at a time for the reference and used again for the
        // replacement below.
        std::vector<const char*> all { "a", "b" };
        all.insert (all.begin() + c.at, c.texts.begin(), c.texts.end());
        list->RemoveAllItems();
        for (const char* t : all)
            list->AddItem (StringT (t));
        const State single = state();

        list->RemoveAllItems();
        // An emptied list must forget its old width and height. Otherwise the batch would be
        // compared on top of values left by the single inserts and could match by accident.
        EXPECT_EQ (0.0, list->GetContentExtent().height) << "emptied";
        EXPECT_EQ (0, list->GetContentWidth());
        AddItems (*list, { "a", "b" });
        StringArrayT texts;
        for (const char* t : c.texts)
            texts.Add (StringT (t));
        // The result is the index of the first inserted item, and it is the given position for an
        // empty batch too.
        EXPECT_EQ (c.at, list->InsertItems (c.at, texts));
        EXPECT_TRUE (single == state()) << single.items << " / " << state().items << "; " << single.rows << " / "
                                        << state().rows << "; " << single.width << " / " << state().width;

        // Replacing every item, a wider one among them, ends the same way.
        list->AddItem (StringT ("a line wider than any of the others"));
        // Gives the replacement a selection to drop. Together with the wide line just added, it
        // shows that neither an old selection nor an old width outlives the items.
        list->SelectRange (0, -1, true);
        StringArrayT replacement;
        for (const char* t : all)
            replacement.Add (StringT (t));
        EXPECT_EQ (KZ_OK, list->ReplaceItems (replacement));
        EXPECT_EQ ("", Selected (*list));
        EXPECT_TRUE (single == state()) << single.items << " / " << state().items << "; " << single.width << " / "
                                        << state().width;
    }
    StringArrayT one;
    one.Add (StringT ("x"));
    // An index equal to the count is allowed and appends, as the case at 2 with two items does.
    // One more than that is refused.
    CapturedStderrOf ([&] { EXPECT_EQ (KZ_E_INVALIDARG, list->InsertItems (list->GetItemCount() + 1, one)); });
}

// A skin applied again makes the rows from the new skin's template (which
// does not stay as a child) and keeps a fixed list's own rows.
TEST (ListBox, ASkinAppliedAgainKeepsTheRowsShowingTheItems)
{
    const std::string fixedRows = Placed ("Framework.ListBoxItem", "item1", "L14", 0, 0, 100, 16)
                                  + Placed ("Framework.ListBoxItem", "item2", "L14", 0, 16, 100, 16);
    struct Case
    {
        const char* what;
        std::string inner;
        int rows;
        const char* shown;
    };
    const Case cases[] = {
        { "rows from a template", RowTemplate (16), 4, "i0|i1|i2|i3|" },
        { "fixed rows", fixedRows, 2, "a|b|" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        ControlsPage page (Placed ("Framework.ListBox", "list", "LL", 10, 20, 100, 50, "", c.inner));
        RCPtr<LListBox> list = ListOfPage (page);
        ASSERT_NE (nullptr, list.Get());
        // The row count tells the two kinds of list apart. The fixed list already has an item for
        // each of its two rows, so their texts are set, while the template list starts empty and
        // has to be filled.
        if (c.rows == 4)
            AddNumberedItems (*list, 10);
        else
        {
            list->SetItemText (0, StringT ("a"));
            list->SetItemText (1, StringT ("b"));
        }
        auto shown = [&list] {
            std::string out;
            for (std::int32_t r = 0; r < list->GetRowCount(); ++r)
                out += std::string (list->GetRowControl (r)->GetText().GetCString()) + "|";
            return out;
        };
        ASSERT_EQ (c.shown, shown());
        // Compared after the skin is applied again: a template left behind or rows made twice
        // would raise the number of children even if the visible texts were right.
        const std::uint32_t children = list->GetChildren().GetCount();

        const std::string applied = CapturedStderrOf (
            [&] { EXPECT_EQ (KZ_OK, page.services.factory->ApplySkin (page.root->GetRootControl())); });
        // Applying the skin may write other output. Only messages from the list or from the
        // control source count as a failure.
        EXPECT_EQ (std::string::npos, applied.find ("ListBox")) << applied;
        EXPECT_EQ (std::string::npos, applied.find ("Control.cpp")) << applied;
        EXPECT_EQ (nullptr, list->FindChild ("templateItem").Get()) << "no template left as a row";
        EXPECT_EQ (c.rows, list->GetRowCount());
        EXPECT_EQ (children, list->GetChildren().GetCount());
        EXPECT_EQ (c.shown, shown());
        EXPECT_EQ (16, list->GetRowHeight());
    }
}

TEST (ListBox, StringTableItemsByNumber)
{
    ControlsPage page (ListOf (100, 50, 16));
    RCPtr<LListBox> list = ListOfPage (page);
    struct Case
    {
        const char* name;
        std::initializer_list<std::pair<const char*, const char*>> entries;
        const char* texts;
    };
    // The number after "ITEM." is the item's index, and the highest accepted one sets the length:
    // ITEM.0 and ITEM.2 give three items with an empty one between them, and ITEM.3 alone gives
    // four. A key with something in front of the prefix is ignored.
    const Case cases[] = {
        { "gap and foreign id", { { "ITEM.0", "zero" }, { "ITEM.2", "two" }, { "xITEM.1", "no" } }, "zero,,two" },
        { "leading blanks and sign", { { "ITEM. +1", "one" } }, ",one" },
        { "no digits reads as 0", { { "ITEM.", "first" } }, "first" },
        // Numbers outside 0..100000 would write before the list or make it enormous.
        { "negative refused", { { "ITEM.-1", "neg" }, { "ITEM.1", "one" } }, ",one" },
        { "huge refused", { { "ITEM.100001", "big" }, { "ITEM.99999999999", "bigger" } }, "" },
        { "highest allowed", { { "ITEM.3", "d" } }, ",,,d" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Refused entries are skipped without making the load fail, so the result is KZ_OK in
        // every case. A load also replaces what was there: ",one" follows a case that had left
        // three items.
        const std::string reports = CapturedStderrOf ([&] { EXPECT_EQ (KZ_OK, list->LoadItemsFromStringTable (TableOf (c.entries))); });
        EXPECT_EQ (c.texts, ItemTexts (*list));
    }
    EXPECT_EQ (KZ_E_INVALIDARG, list->LoadItemsFromStringTable (RCPtr<LStringTable>()));
}

TEST (ListBox, SetItemCountAddsOrRemovesAtTheEnd)
{
    ControlsPage page (ListOf (100, 50, 16));
    RCPtr<LListBox> list = ListOfPage (page);
    AddItems (*list, { "a", "b", "c", "d", "e" });
    EXPECT_EQ (3, list->SetItemCount (3));
    EXPECT_EQ ("a,b,c", ItemTexts (*list));
    // Growing again does not bring back "d" and "e": the two new items have empty texts. The
    // result is the new count in both directions.
    EXPECT_EQ (5, list->SetItemCount (5));
    EXPECT_EQ ("a,b,c,,", ItemTexts (*list));
    EXPECT_EQ (5, list->SetItemCount (5));
}

TEST (ListBox, SetItemCountReportsAFailedRemovalAsFailure)
{
    // Built by hand because the list must be of the failing class, which the factory has to know
    // before the control is created.
    KeyStateServices services;
    services.factory = new LControlFactory ("KZTest");
    services.factory->RegisterClass ("Framework.Panel", &ControlCreator<LPanel>);
    services.factory->RegisterClass ("Framework.ListBoxItem", &ControlCreator<LListBoxItem>);
    services.factory->RegisterClass ("Test.FailingList", &ControlCreator<FailingRemovalList>);
    FakeOSWindow window;
    RCPtr<LRootWindow> root (new LRootWindow (nullptr, &window));
    ASSERT_GE (LoadSkin (*services.factory, StandardSkinOf (Placed ("Test.FailingList", "list", "LL", 0, 0, 100, 50, "",
                                                                    RowTemplate (16)))),
               0);
    root->LoadControl ("list");
    RCPtr<FailingRemovalList> list (dynamic_cast<FailingRemovalList*> (root->GetRootControl().Get()));
    ASSERT_NE (nullptr, list.Get());
    AddItems (*list, { "a", "b", "c" });
    // Shrinking works from the end, so index 2 is the first to be removed and fails at once. Had
    // removal begun at the front, "a" and "b" would be gone by the time the failure appeared.
    list->failFrom = 2;
    std::string reports = CapturedStderrOf ([&] { EXPECT_EQ (KZ_E_FAIL, list->SetItemCount (0)); });
    // Nothing is lost past the failed removal.
    EXPECT_EQ ("a,b,c", ItemTexts (*list));
    list->failFrom = 1000;
    EXPECT_EQ (1, list->SetItemCount (1));
    // Failing on the only item: a failure, not a count of 0.
    list->failFrom = 0;
    // The target count is 0 and so is the index that fails, so a plain number could be taken for
    // success. The error code has to come through.
    reports = CapturedStderrOf ([&] { EXPECT_EQ (KZ_E_FAIL, list->SetItemCount (0)); });
    EXPECT_EQ ("a", ItemTexts (*list));
    root->SetRootControl (nullptr);
}

TEST (ListBox, SortRangeSortsOnlyTheRangeCaseInsensitively)
{
    ControlsPage page (ListOf (100, 50, 16));
    RCPtr<LListBox> list = ListOfPage (page);
    AddItems (*list, { "b", "C", "a" });
    // Selects "C" alone, which the sort will move from index 1 to index 2, so that the selection
    // and focus have something to follow.
    list->SelectRange (1, -1, true);
    EXPECT_EQ (KZ_OK, list->SortRange (1, 2));
    // Comparing character codes would put "C" before "a" and leave the order as it was. Item 0
    // lies outside the range and keeps its place although "a" would sort before it.
    EXPECT_EQ ("b,a,C", ItemTexts (*list));
    // The selection and the focus went with "C".
    EXPECT_EQ ("2", Selected (*list));
    EXPECT_EQ (2, list->GetFocusIndex());
    EXPECT_EQ ("C", std::string (list->GetRowControl (2)->GetText().GetCString()));
    EXPECT_EQ (KZ_S_FALSE, list->SortRange (0, 0));
    // The second argument is a count and not an end index: two items from index 2 would run past
    // the last of three. A count of 0, as in the line before, is valid but leaves nothing to do.
    EXPECT_EQ (KZ_E_INVALIDARG, list->SortRange (2, 2));
    EXPECT_TRUE (list->Sort());
    EXPECT_EQ ("a,b,C", ItemTexts (*list));

    list->RemoveAllItems();
    AddItems (*list, { "e", "D", "c", "B", "a", "f" });
    list->Sort();
    EXPECT_EQ ("a,B,c,D,e,f", ItemTexts (*list));
}

TEST (ListBox, RemovingItemsMovesOrClearsAnchorAndFocus)
{
    ControlsPage page (ListOf (100, 50, 16));
    RCPtr<LListBox> list = ListOfPage (page);
    list->SetMultiSelect (true);
    // Indices behind the removed item move down by one: removing item 0 turns anchor 2 and focus 5
    // into 1 and 4. Removing item 3, which lies between them, clears both to -1, while the
    // remaining selected items 2, 4 and 5 become 2, 3 and 4. Removing item 7 changes none of them.
    struct Case
    {
        const char* name;
        int remove;
        int anchor, focus;
        const char* selected;
    };
    // Before each case: items 0-7, range 2..5 selected with anchor 2, focus 5.
    const Case cases[] = {
        { "before both", 0, 1, 4, "1,2,3,4" },
        { "between them", 3, -1, -1, "2,3,4" },
        { "after both", 7, 2, 5, "2,3,4,5" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        list->RemoveAllItems();
        AddNumberedItems (*list, 8);
        list->SelectRange (2, 5, true);
        // RemoveItem returns the number of items left, here 8 - 1 = 7.
        EXPECT_EQ (7, list->RemoveItem (c.remove));
        EXPECT_EQ (c.anchor, list->GetAnchorIndex());
        EXPECT_EQ (c.focus, list->GetFocusIndex());
        EXPECT_EQ (c.selected, Selected (*list));
    }
    // The last case left seven items, so 7 is now one past the end.
    EXPECT_EQ (KZ_E_INVALIDARG, list->RemoveItem (7));
}

TEST (ListBox, FindAndMatchItemsByText)
{
    ControlsPage page (ListOf (100, 50, 16));
    RCPtr<LListBox> list = ListOfPage (page);
    AddItems (*list, { "one", "Two", "one", "two" });
    // Without regard to case both item 1 and item 3 match, and the later one is returned. The
    // exact search below finds only item 1.
    EXPECT_EQ (3, list->FindItemByText (StringT ("TWO"), false));
    EXPECT_EQ (1, list->FindItemByText (StringT ("Two"), true));
    EXPECT_EQ (-1, list->FindItemByText (StringT ("three"), false));
    // The search begins behind the start index, so item 0 is passed over although its text
    // matches, and item 2 is found and selected.
    EXPECT_EQ (2, list->SelectNextMatch (StringT ("one"), 0, true));
    EXPECT_EQ ("2", Selected (*list));
    // Wraps round and ends at the start item itself.
    EXPECT_EQ (0, list->SelectNextMatch (StringT ("one"), 2, true));
    // A negative start is accepted and searches from the beginning, so the first match, item 1, is
    // found.
    EXPECT_EQ (1, list->SelectNextMatch (StringT ("two"), -5, false));
    EXPECT_EQ (-1, list->SelectNextMatch (StringT ("none"), 0, false));
}

//==============================================================================
// Selection

TEST (ListBox, SelectRangeExclusiveOrAdding)
{
    ControlsPage page (ListOf (100, 50, 16));
    RCPtr<LListBox> list = ListOfPage (page);
    list->SetMultiSelect (true);
    AddNumberedItems (*list, 10);
    RCPtr<ListRecorder> recorder (new ListRecorder (list.Get(), { "NID_SELECTION_CHANGE" }));
    // Items 0 and 8 are selected before the range 2..5. An exclusive selection drops them, an
    // adding one keeps them.
    struct Case
    {
        bool exclusive;
        const char* selected;
    };
    for (const Case& c : { Case { true, "2,3,4,5" }, Case { false, "0,2,3,4,5,8" } })
    {
        SCOPED_TRACE (c.exclusive);
        list->ClearSelection();
        list->SelectRange (0, -1, false);
        list->SelectRange (8, -1, false);
        recorder->log.clear();
        // The range is given backwards. The first argument becomes the anchor and is returned, the
        // second becomes the focus, and the items between are selected just as in a forward range.
        EXPECT_EQ (5, list->SelectRange (5, 2, c.exclusive));
        EXPECT_EQ (c.selected, Selected (*list));
        EXPECT_EQ (2, list->GetFocusIndex());
        EXPECT_EQ (5, list->GetAnchorIndex());
        // Four items change state in this call, and more when others are deselected, yet the list
        // reports the change only once.
        EXPECT_EQ (std::vector<std::string> ({ "NID_SELECTION_CHANGE" }), recorder->log);
        // The expected count comes from the commas in the expected string: "2,3,4,5" has three of
        // them, so four items. This checks the list's own counter against the items that are
        // really selected.
        EXPECT_EQ (static_cast<std::int32_t> (std::count (c.selected, c.selected + std::strlen (c.selected), ',') + 1),
                   list->GetSelectedCount());
    }
    EXPECT_EQ (KZ_E_INVALIDARG, list->SelectRange (10, -1, true));
}

TEST (ListBox, ReselectingTheSoleSelectedItemChangesNothing)
{
    ControlsPage page (ListOf (100, 50, 16));
    RCPtr<LListBox> list = ListOfPage (page);
    list->SetMultiSelect (true);
    AddNumberedItems (*list, 10);
    // Selecting a range and then taking items out again leaves item 2 as the only selected one,
    // with an anchor and focus that are read back and not assumed.
    list->SelectRange (2, 4, true);
    list->DeselectItem (3);
    list->DeselectItem (4);
    ASSERT_EQ ("2", Selected (*list));
    const std::int32_t anchor = list->GetAnchorIndex();
    const std::int32_t focus = list->GetFocusIndex();
    // Brings the top to 8 - 2 = 6, so item 2 is out of view and the scroll checked at the end has
    // to be made by SelectRange.
    list->ScrollIntoView (8);
    RCPtr<ListRecorder> recorder (new ListRecorder (list.Get(), { "NID_SELECTION_CHANGE" }));
    EXPECT_EQ (2, list->SelectRange (2, -1, true));
    EXPECT_TRUE (recorder->log.empty());
    EXPECT_EQ (anchor, list->GetAnchorIndex());
    EXPECT_EQ (focus, list->GetFocusIndex());
    // It was scrolled into view all the same.
    EXPECT_EQ (2, list->GetTopIndex());
}

TEST (ListBox, DeselectingTheFocusMovesItToASelectedNeighbour)
{
    ControlsPage page (ListOf (100, 50, 16));
    RCPtr<LListBox> list = ListOfPage (page);
    list->SetMultiSelect (true);
    AddNumberedItems (*list, 10);
    list->SelectRange (4, 4, true);
    list->SelectRange (5, 5, false);
    ASSERT_EQ (5, list->GetFocusIndex());
    list->SelectRange (4, 4, false);
    // Item 4 is the focus and the anchor; item 5 after it is selected.
    list->SetItemSelection (4, 1.0);
    // The selection is now 3, 4 and 5 with the focus on 3. Deselecting item 3 must hand both focus
    // and anchor to item 4, the selected neighbour.
    list->SelectRange (3, 3, false);
    list->DeselectItem (3);
    EXPECT_EQ (4, list->GetFocusIndex());
    EXPECT_EQ (4, list->GetAnchorIndex());
    // Item 0 was not selected, so the call succeeds but reports that nothing changed.
    EXPECT_EQ (KZ_S_FALSE, list->DeselectItem (0));
    list->ClearSelection();
    EXPECT_EQ (-1, list->GetFocusIndex());
    EXPECT_EQ (0, list->GetSelectedCount());
}

TEST (ListBox, KeysMoveTheSelectionAndReturnActivates)
{
    ControlsPage page (ListOf (100, 50, 16) + At ("Framework.Button", "other", "L14", 150, 20, 40, 20));
    RCPtr<LListBox> list = ListOfPage (page);
    AddNumberedItems (*list, 5);
    RCPtr<ListRecorder> recorder (new ListRecorder (list.Get(), { "NID_ITEM_ACTIVATED", "NID_SELECTION_CHANGE" }));
    auto key = [&] (int virtualKey, unsigned modifiers = 0) {
        return list->ProcessKey (RCPtr<LKeyParam> (new LKeyParam (KeyCode (virtualKey, modifiers), true)));
    };
    // Return without a focus item is handled and activates nothing.
    EXPECT_EQ (KZ_OK, key (VKEY_RETURN));
    EXPECT_TRUE (recorder->log.empty());
    // No item has the focus yet, so Down starts at the first one. Up from there stays on item 0
    // and does not wrap to the end.
    EXPECT_EQ (KZ_OK, key (VKEY_DOWN));
    EXPECT_EQ ("0", Selected (*list));
    EXPECT_EQ (KZ_OK, key (VKEY_UP));
    EXPECT_EQ ("0", Selected (*list));
    // Shift+Down in a single-selection list is Down.
    EXPECT_EQ (KZ_OK, key (VKEY_DOWN, KeyCode::kFlagShift));
    EXPECT_EQ ("1", Selected (*list));
    list->SetMultiSelect (true);
    EXPECT_EQ (KZ_OK, key (VKEY_DOWN, KeyCode::kFlagShift));
    // With multiple selection on, the same key extends the selection from item 1 to item 2 instead
    // of moving it.
    EXPECT_EQ ("1,2", Selected (*list));
    recorder->log.clear();
    EXPECT_EQ (KZ_OK, key (VKEY_RETURN));
    // Return leaves the selection alone: only the activation is announced, although the recorder
    // also listens for selection changes.
    EXPECT_EQ (std::vector<std::string> ({ "NID_ITEM_ACTIVATED" }), recorder->log);
    // KZ_S_FALSE marks a key the list did not use, in contrast to the KZ_OK that Return gave even
    // without an item to activate.
    EXPECT_EQ (KZ_S_FALSE, key (VKEY_SPACE));
    EXPECT_EQ (KZ_S_FALSE, key (VKEY_UP, KeyCode::kFlagCtrl));
}

TEST (ListBox, ClicksSelectAndRightPressesAnnounceTheItem)
{
    ControlsPage page (ListOf (100, 50, 16));
    RCPtr<LListBox> list = ListOfPage (page);
    AddNumberedItems (*list, 5);
    RCPtr<ListRecorder> recorder (new ListRecorder (
        list.Get(), { "NID_SELECTION_CHANGE", "NID_ITEM_RIGHT_CLICK", "NID_ITEM_DOUBLE_CLICKED" }));
    // Row 1 lies at y 36..52 of the window.
    page.Click (30, 40);
    EXPECT_EQ ("1", Selected (*list));
    EXPECT_EQ (std::vector<std::string> ({ "NID_SELECTION_CHANGE" }), recorder->log);
    EXPECT_TRUE (list->HasFocus());

    // The second press of a double click: one more announcement.
    recorder->log.clear();
    // The item is already selected by the first click, so the second press announces the double
    // click and no selection change.
    page.root->OnMouseButton (2, 1, 0, PointT<long> (30, 40), 0);
    page.Release (30, 40);
    EXPECT_EQ (std::vector<std::string> ({ "NID_ITEM_DOUBLE_CLICKED" }), recorder->log);

    recorder->log.clear();
    // The fake window's button state is kept in step with the events sent by hand. The bit stays
    // set through both right clicks and is cleared at the end.
    page.window.buttons |= 4;
    page.root->OnMouseButton (0, 4, 0, PointT<long> (30, 56), 0);
    page.root->OnMouseButton (1, 4, 0, PointT<long> (30, 56), 0);
    // The number after the name is the item: y 56 lies in row 2, which covers 52 to 68, and the
    // list is not scrolled.
    EXPECT_EQ (std::vector<std::string> ({ "NID_ITEM_RIGHT_CLICK 2" }), recorder->log);
    // The second press of a right double click sends nothing.
    recorder->log.clear();
    page.root->OnMouseButton (2, 4, 0, PointT<long> (30, 56), 0);
    page.root->OnMouseButton (1, 4, 0, PointT<long> (30, 56), 0);
    page.window.buttons &= ~4u;
    EXPECT_TRUE (recorder->log.empty());
}

TEST (ListBox, MultipleSelectionClicksByModifier)
{
    ControlsPage page (ListOf (100, 100, 16));
    RCPtr<LListBox> list = ListOfPage (page);
    list->SetMultiSelect (true);
    AddNumberedItems (*list, 5);
    // Aims at the middle of the item's row: the list begins at y 20, so item 3 is clicked at 20 +
    // 48 + 8 = 76. The button state of the fake window is set before the press and cleared before
    // the release, as the list may be asked about it in between.
    auto click = [&] (int item, std::uint32_t modifiers) {
        const long y = 20 + item * 16 + 8;
        page.Move (30, y);
        page.window.buttons |= 1;
        page.root->OnMouseButton (0, 1, modifiers, PointT<long> (30, y), 0);
        page.window.buttons &= ~1u;
        page.root->OnMouseButton (1, 1, modifiers, PointT<long> (30, y), 0);
    };
    click (1, 0);
    EXPECT_EQ ("1", Selected (*list));
    click (3, 0x8);
    // With this modifier the click on item 3 takes in everything from item 1, the one clicked
    // before.
    EXPECT_EQ ("1,2,3", Selected (*list));
    click (2, 0x1);
    // Here the click flips only the clicked item, and the others keep their state.
    EXPECT_EQ ("1,3", Selected (*list));
    click (0, 0x9);
    // With both modifier bits the new items are added, and item 3, outside the new range, stays
    // selected.
    EXPECT_EQ ("0,1,3", Selected (*list));
    // A plain press on a selected item waits for the release.
    click (1, 0);
    EXPECT_EQ ("1", Selected (*list));
}

//==============================================================================
// Drop-down mode

TEST (ListBox, DropDownHoverSelectsAndReleaseActivatesOrCloses)
{
    // The list lies inside an owner of 150 by 120, so there is room outside the list but inside
    // the owner, and also a place outside both.
    ControlsPage page (Placed ("Framework.Panel", "owner", "LL", 0, 0, 150, 120, "", ListOf (100, 80, 16)));
    RCPtr<LControl> owner = page.Get<LControl> ("owner");
    RCPtr<LListBox> list (dynamic_cast<LListBox*> (owner->FindChild (StringT ("list")).Get()));
    ASSERT_NE (nullptr, list.Get());
    AddNumberedItems (*list, 4);
    list->SetDropDownMode (true);
    list->ownerClosesOnOutsideRelease = true;
    RCPtr<ListRecorder> recorder (new ListRecorder (list.Get(), { "NID_SELECTION_CHANGE", "NID_ITEM_ACTIVATED" }));

    page.Move (30, 44);
    EXPECT_EQ ("1", Selected (*list));
    page.Press (30, 44);
    // The list holds the capture, not the pressed row, so the selection can follow the pointer to
    // other rows while the button is down.
    EXPECT_TRUE (list->IsCaptured());
    page.Move (30, 60);
    EXPECT_EQ ("2", Selected (*list));
    page.Release (30, 60);
    EXPECT_FALSE (list->IsVisible());
    // Hovering selected items 1 and 2 along the way, but no selection change was sent for them.
    // The release over an item sends the one notification.
    EXPECT_EQ (std::vector<std::string> ({ "NID_ITEM_ACTIVATED" }), recorder->log);

    // Released outside the owner: closed, nothing activated.
    recorder->log.clear();
    list->SetVisible (true);
    page.Move (30, 28);
    page.Press (30, 28);
    // The point is beyond the owner's 150 by 120, so the hover selection is dropped and the
    // release that follows has no item to activate.
    page.Move (200, 180);
    EXPECT_EQ ("", Selected (*list));
    page.Release (200, 180);
    EXPECT_FALSE (list->IsVisible());
    EXPECT_TRUE (recorder->log.empty());
}

// A scroll under a pointer that stays: the row under it shows another item,
// and the hover moves from the old item to the new one.
TEST (ListBox, TheRowUnderThePointerIsHoveredAgainAfterAScroll)
{
    ControlsPage page (ListOf (100, 50, 16));
    RCPtr<LListBox> list = ListOfPage (page);
    AddNumberedItems (*list, 10);
    // The pointer enters row 0 before the recorder exists, so only the notifications caused by the
    // scroll are logged.
    page.Move (30, 24);
    RCPtr<ListRecorder> recorder (new ListRecorder (list.Get(), { "NID_ITEM_HOVER_CONDITION_CHANGE" }));
    // 32 pixels are two rows, so the row under the pointer changes from item 0 to item 2 without
    // any pointer event.
    list->SetScrollOffset (PointT<double> (0, 32));
    ASSERT_EQ (2, list->GetTopIndex());
    EXPECT_EQ (std::vector<std::string> ({ "NID_ITEM_HOVER_CONDITION_CHANGE 2", "NID_ITEM_HOVER_CONDITION_CHANGE 2" }),
               recorder->log)
        << "off and on again, for the item the row shows now";
    EXPECT_TRUE (list->GetRowControl (0)->IsMouseOver());
}

TEST (ListBox, RowNotificationsCarryTheItem)
{
    ControlsPage page (ListOf (100, 50, 16));
    RCPtr<LListBox> list = ListOfPage (page);
    AddNumberedItems (*list, 5);
    // After two rows of scrolling, row 0 shows item 2 and row 1 shows item 3. A notification that
    // carried the row number instead of the item would therefore be noticed.
    list->SetScrollOffset (PointT<double> (0, 32));
    RCPtr<ListRecorder> recorder (new ListRecorder (list.Get(), { "NID_ITEM_HOVER_CONDITION_CHANGE" }));
    page.Move (30, 24);
    page.Move (30, 40);
    // Entering row 0 reports item 2. Moving on to row 1 reports item 2 again as the pointer leaves
    // it, and then item 3 as it arrives.
    EXPECT_EQ (std::vector<std::string> ({ "NID_ITEM_HOVER_CONDITION_CHANGE 2", "NID_ITEM_HOVER_CONDITION_CHANGE 2",
                                           "NID_ITEM_HOVER_CONDITION_CHANGE 3" }),
               recorder->log);
}

} // namespace list_box_test
