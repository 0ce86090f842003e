/*
 * Drives a checked list box through simulated mouse input and direct calls, then checks its item
 * state, its row buttons and the notifications it sends. Most tests load a page with one list of
 * 16 pixel rows, fill it with numbered items and read results back by item index or by visible
 * row. The two differ once the list is scrolled, so the helpers turn one into the other. Where
 * announcements matter, a recorder attached after the items are added logs the chosen
 * notifications in order. The remaining tests cover icon sets, bitmaps, hover, mirrored looks and
 * the text form of the notification payloads.
 */
#include "CoreTestHelpers.h"
#include "ListBoxHelpers.h"

#include <gtest/gtest.h>

namespace checked_list_box_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

// A list built on the checked list, as the menus are.
class DerivedCheckedList : public LCheckedListBox
{
public:
    using LCheckedListBox::LCheckedListBox;
};

RCPtr<LCheckedListBox> CheckedOf (ControlsPage& page, const char* name = "list")
{
    return page.Get<LCheckedListBox> (name);
}

// The window point of the check button of visible row r (the list sits at
// (10, 20), rows are 16 high).
long CheckY (int row)
{
    // Adding 8 aims at the middle of the row: row 4 gives 20 + 64 + 8 = 92. This holds for rows,
    // not items, so it matches an item index only while the list is unscrolled.
    return 20 + row * 16 + 8;
}

// Goes from item to visible row to that row's button. An item that no row shows gives a null
// pointer, and the tests use the result without a check, so they must ask for items in view.
RCPtr<LButton> CheckBoxOfItem (LCheckedListBox& list, int item)
{
    const std::int32_t row = list.GetRowOfItem (item);
    return row >= 0 ? list.GetCheckedRow (row)->GetCheckBox() : RCPtr<LButton>();
}

} // namespace

TEST (CheckedListBox, ToggledCheckButtonChecksSelectsAndAnnounces)
{
    // At 100 pixels the list shows rows 0 to 5 in full, so the clicks on rows 1, 2 and 4 below
    // land on the items of the same number without scrolling.
    ControlsPage page (ListOf (100, 100, 16, "Framework.CheckedListBox"));
    RCPtr<LCheckedListBox> list = CheckedOf (page);
    ASSERT_NE (nullptr, list.Get());
    EXPECT_FALSE (list->IsCheckBoxPassThrough());
    AddNumberedItems (*list, 8);
    RCPtr<ListRecorder> recorder (
        new ListRecorder (list.Get(), { "NID_ITEM_CHECK_CHANGE", "NID_ITEM_CHECKBOX_CLICKED", "NID_SELECTION_CHANGE" }));

    // x 15 lies 5 pixels inside the list's left edge, on the button. One click does two things,
    // and the expected log fixes their order: the selection moves first, then the check changes.
    page.Click (15, CheckY (4));
    EXPECT_EQ (std::vector<std::string> ({ "NID_SELECTION_CHANGE", "NID_ITEM_CHECK_CHANGE 4 1" }), recorder->log);
    EXPECT_TRUE (list->IsItemChecked (4));
    EXPECT_EQ (1, list->GetCheckedCount());
    EXPECT_EQ ("4", Selected (*list));

    recorder->log.clear();
    // Item 4 is selected already, so this click clears the check without a second selection
    // notification.
    page.Click (15, CheckY (4));
    EXPECT_EQ (std::vector<std::string> ({ "NID_ITEM_CHECK_CHANGE 4 0" }), recorder->log);
    EXPECT_FALSE (list->IsItemChecked (4));
    EXPECT_EQ (0, list->GetCheckedCount());

    // Without self-toggling buttons the click is only reported.
    list->SetAutoCheck (false);
    // The setting must reach the buttons of rows that exist already, not just rows made later.
    EXPECT_FALSE (CheckBoxOfItem (*list, 2)->IsAutoValueSet());
    recorder->log.clear();
    page.Click (15, CheckY (2));
    // The click still selects the row, but the trailing 0 and the count below show that the item
    // stays unchecked; changing it is left to whoever receives the notification.
    EXPECT_EQ (std::vector<std::string> ({ "NID_SELECTION_CHANGE", "NID_ITEM_CHECKBOX_CLICKED 2 0" }), recorder->log);
    EXPECT_FALSE (list->IsItemChecked (2));
    EXPECT_EQ (0, list->GetCheckedCount());
    EXPECT_EQ ("2", Selected (*list));

    // And back: the buttons toggle again.
    list->SetAutoCheck (true);
    recorder->log.clear();
    page.Click (15, CheckY (1));
    EXPECT_EQ (std::vector<std::string> ({ "NID_SELECTION_CHANGE", "NID_ITEM_CHECK_CHANGE 1 1" }), recorder->log);
}

TEST (CheckedListBox, RowsShowTheirItemsChecksWithoutAnnouncingThem)
{
    ControlsPage page (ListOf (100, 50, 16, "Framework.CheckedListBox"));
    RCPtr<LCheckedListBox> list = CheckedOf (page);
    AddNumberedItems (*list, 6);
    RCPtr<ListRecorder> recorder (new ListRecorder (list.Get(), { "NID_ITEM_CHECK_CHANGE" }));
    list->SetItemChecked (5, true);
    // Checking an item twice must count it once, so the total stays 1.
    list->SetItemChecked (5, true);
    EXPECT_EQ (1, list->GetCheckedCount());
    // The offsets go forward, back and forward again so that rows change items both ways. At 3
    // rows (48 pixels) item 5 is in row 2; at 0 that row shows item 2 and its button must read 0.
    for (double rows : { 2.0, 0.0, 3.0 })
    {
        SCOPED_TRACE (rows);
        list->SetScrollOffset (PointT<double> (0, rows * 16));
        for (std::int32_t r = 0; r < list->GetRowCount(); ++r)
        {
            const std::int32_t item = list->GetItemIndexOfRow (list->GetRowControl (r).Get());
            RCPtr<LButton> box = list->GetCheckedRow (r)->GetCheckBox();
            EXPECT_EQ (item == 5 ? 1.0 : 0.0, box->GetValue()) << "row " << r;
            // Rows past the last item hide their button.
            EXPECT_EQ (item < 6, box->IsVisible()) << "row " << r;
        }
    }
    EXPECT_TRUE (recorder->log.empty());
}

TEST (CheckedListBox, ErasingACheckedItemLowersTheCount)
{
    ControlsPage page (ListOf (100, 50, 16, "Framework.CheckedListBox"));
    RCPtr<LCheckedListBox> list = CheckedOf (page);
    AddNumberedItems (*list, 5);
    list->SetItemChecked (1, true);
    list->SetItemChecked (3, true);
    // Items behind the removed one move down, and their checks move with them: the checked item 3
    // becomes item 2. Removing the unchecked item 0 afterwards must leave the count at 1.
    list->RemoveItem (1);
    EXPECT_EQ (1, list->GetCheckedCount());
    EXPECT_TRUE (list->IsItemChecked (2));
    list->RemoveItem (0);
    EXPECT_EQ (1, list->GetCheckedCount());
    list->RemoveAllItems();
    EXPECT_EQ (0, list->GetCheckedCount());
}

TEST (CheckedListBox, IconSetFromLookThreeOnlyForThePlainClass)
{
    // Nine rows take 144 of the 200 pixels, so each item tested below has a visible row and
    // CheckBoxOfItem finds its button.
    ControlsPage page (ListOf (100, 200, 16, "Framework.CheckedListBox", "LI"));
    RCPtr<LCheckedListBox> list = CheckedOf (page);
    ASSERT_NE (nullptr, list.Get());
    ASSERT_EQ (3u, list->GetItemBitmaps().size());
    EXPECT_TRUE (list->IsCheckBoxPassThrough());
    AddNumberedItems (*list, 9);
    EXPECT_TRUE (CheckBoxOfItem (*list, 0)->passThrough);
    for (int item : { 0, 4, 7, 8 })
    {
        SCOPED_TRACE (item);
        // The three icons repeat through the list: items 0, 4, 7 and 8 take icons 0, 1, 1 and 2.
        // The same bitmap is expected under both button looks that are sampled.
        const RCPtr<LBitmap>& expected = list->GetItemBitmaps()[static_cast<std::size_t> (item % 3)];
        EXPECT_EQ (expected.Get(), list->GetItemBitmap (item).Get());
        RCPtr<LButton> box = CheckBoxOfItem (*list, item);
        EXPECT_EQ (expected.Get(), box->GetLookOverlayBitmap (0).Get());
        EXPECT_EQ (expected.Get(), box->GetLookOverlayBitmap (13).Get());
    }
    // A pass-through button leaves the click to the row: it selects.
    RCPtr<ListRecorder> recorder (new ListRecorder (list.Get(), { "NID_ITEM_CHECK_CHANGE" }));
    page.Click (15, CheckY (2));
    EXPECT_EQ ("2", Selected (*list));
    EXPECT_TRUE (recorder->log.empty());
}

// Loads the same "LI" look as the test above but under a derived class, which must end up with no
// icons and no pass-through. The window is built by hand because the derived class has to be
// registered with the factory before the skin naming it is loaded.
TEST (CheckedListBox, DerivedListsTakeNoIconSet)
{
    KeyStateServices services;
    services.factory = new LControlFactory ("KZTest");
    services.factory->RegisterClass ("Framework.Panel", &ControlCreator<LPanel>);
    services.factory->RegisterClass (LButton::kClassName, &ControlCreator<LButton>);
    services.factory->RegisterClass (LCheckedListBoxItem::kClassName, &ControlCreator<LCheckedListBoxItem>);
    services.factory->RegisterClass ("Test.DerivedChecked", &ControlCreator<DerivedCheckedList>);
    FakeOSWindow window;
    RCPtr<LRootWindow> root (new LRootWindow (nullptr, &window));
    ASSERT_GE (LoadSkin (*services.factory,
                         StandardSkinOf (Placed ("Test.DerivedChecked", "list", "LI", 0, 0, 100, 50, "",
                                                 CheckedRowTemplate (16)))),
               0);
    root->LoadControl ("list");
    RCPtr<LCheckedListBox> list (dynamic_cast<LCheckedListBox*> (root->GetRootControl().Get()));
    ASSERT_NE (nullptr, list.Get());
    EXPECT_TRUE (list->GetItemBitmaps().empty());
    EXPECT_FALSE (list->IsCheckBoxPassThrough());
    root->SetRootControl (nullptr);
}

TEST (CheckedListBox, BitmapSetBeforeRowsExistIsKeptAndShownLater)
{
    // The second list has height 0 and therefore no rows, while the first only supplies a real
    // bitmap to hand over.
    ControlsPage page (ListOf (100, 60, 16, "Framework.CheckedListBox", "LI")
                       + Placed ("Framework.CheckedListBox", "late", "LL", 150, 20, 100, 0, "", CheckedRowTemplate (16)));
    RCPtr<LCheckedListBox> icons = CheckedOf (page);
    RCPtr<LCheckedListBox> list = CheckedOf (page, "late");
    ASSERT_NE (nullptr, list.Get());
    ASSERT_EQ (0, list->GetRowCount());
    AddNumberedItems (*list, 3);
    const RCPtr<LBitmap> bitmap = icons->GetItemBitmaps()[1];
    EXPECT_EQ (KZ_OK, list->SetItemBitmap (1, bitmap));
    EXPECT_EQ (bitmap.Get(), list->GetItemBitmap (1).Get());
    EXPECT_EQ (nullptr, list->GetItemBitmap (0).Get());
    // With three items the valid indices are 0 to 2, so index 3 is refused.
    EXPECT_EQ (KZ_E_FAIL, list->SetItemBitmap (3, bitmap));

    // Given room, the list makes rows, which show the kept bitmap.
    PositionSpec position;
    SizeSpec size;
    // Reads the vertical placement first so that only the size changes; 48 pixels make exactly
    // three 16 pixel rows.
    list->GetPosition (1, position, size);
    size.abs = 48;
    list->SetPosition (1, position, size);
    ASSERT_EQ (3, list->GetRowCount());
    EXPECT_EQ (bitmap.Get(), CheckBoxOfItem (*list, 1)->GetLookOverlayBitmap (0).Get());
    EXPECT_EQ (nullptr, CheckBoxOfItem (*list, 2)->GetLookOverlayBitmap (0).Get());
    // A shown row follows a new bitmap, and loses it again.
    list->SetItemBitmap (2, bitmap);
    EXPECT_EQ (bitmap.Get(), CheckBoxOfItem (*list, 2)->GetLookOverlayBitmap (0).Get());
    list->SetItemBitmap (2, RCPtr<LBitmap>());
    EXPECT_EQ (nullptr, CheckBoxOfItem (*list, 2)->GetLookOverlayBitmap (0).Get());
}

TEST (CheckedListBoxItem, RowKeepsItsHoverOnTheCheckButton)
{
    ControlsPage page (ListOf (100, 50, 16, "Framework.CheckedListBox"));
    RCPtr<LCheckedListBox> list = CheckedOf (page);
    AddNumberedItems (*list, 3);
    RCPtr<LCheckedListBoxItem> row = list->GetCheckedRow (0);
    page.Move (60, CheckY (0));
    EXPECT_EQ (1, row->GetActiveLookIndex());
    // The pointer passes from the row's own area onto its child button. The row must keep look 1
    // although the button now has the pointer, and returns to look 0 only when the pointer leaves
    // the list.
    page.Move (15, CheckY (0));
    EXPECT_TRUE (row->GetCheckBox()->IsMouseOver());
    EXPECT_EQ (1, row->GetActiveLookIndex());
    page.Move (200, 180);
    EXPECT_EQ (0, row->GetActiveLookIndex());
    EXPECT_TRUE (row->GetCheckBox()->IsNotFocusable());
}

TEST (CheckedListBoxItem, LookGoesToTheButtonOnlyWhenMirrored)
{
    ControlsPage page (ListOf (100, 50, 16, "Framework.CheckedListBox"));
    RCPtr<LCheckedListBox> list = CheckedOf (page);
    AddNumberedItems (*list, 3);
    RCPtr<LCheckedListBoxItem> row = list->GetCheckedRow (1);
    RCPtr<LButton> box = row->GetCheckBox();
    const std::int32_t before = box->GetActiveLookIndex();
    // The return value is KZ_S_FALSE with mirroring off and on alike, so it does not tell whether
    // the button followed; only the button's look does.
    EXPECT_EQ (KZ_S_FALSE, row->SelectLookAndCheckBox (2));
    EXPECT_EQ (2, row->GetActiveLookIndex());
    EXPECT_EQ (before, box->GetActiveLookIndex());
    list->SetMirrorLooks (true);
    EXPECT_EQ (KZ_S_FALSE, row->SelectLookAndCheckBox (5));
    EXPECT_EQ (5, row->GetActiveLookIndex());
    EXPECT_EQ (5, box->GetActiveLookIndex());
}

TEST (CheckedListBox, PayloadTexts)
{
    RCPtr<LIndexedDataWithValueParam> param (new LIndexedDataWithValueParam (RCPtr<LRefCountedObject>(), 4, 1.0));
    // The data pointer is null and prints as nothing, which leaves two spaces before "Value"; the
    // plain payload below ends in a space for the same reason.
    EXPECT_EQ ("LIndexedDataParam: Index = 4, Data =  Value = 1.000000", std::string (param->ToString().GetCString()));
    RCPtr<LIndexedDataParam> plain (new LIndexedDataParam (RCPtr<LRefCountedObject>(), 7));
    EXPECT_EQ ("LIndexedDataParam: Index = 7, Data = ", std::string (plain->ToString().GetCString()));
}

} // namespace checked_list_box_test
