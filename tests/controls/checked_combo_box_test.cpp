/*
 * Tests a combo box whose list rows carry check buttons and whose field has a check box of its
 * own. A shared page builds the combo from skin text, fills it with four items and logs check
 * changes; the tests then click rows, select items and compare looks, values and icons. A checked
 * item shifts the looks of the combo, while the box in the field is refreshed by selecting. A
 * plain list in place of the checked one leaves a working combo without the check functions.
 */
#include "DropDownTestHelpers.h"

#include "Controls/CheckedComboBox.h"
#include "Controls/CheckedListBox.h"

#include <gtest/gtest.h>

#include <functional>

namespace checked_combo_box_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

using Log = std::vector<std::string>;

// A checked combo box "cb" of 100 x 20 at (20, 20) with a "checkBox" in the
// field; its list rows are 14 high with a 12 x 12 check button at (2, 1).
std::string CheckedCombo (const std::string& listClass = "Framework.CheckedListBox",
                          const std::string& rowClass = "Framework.CheckedListBoxItem",
                          const std::string& listLooks = "LL")
{
    // The row is a template within the list. Its button has the same name as the box in the field,
    // and each is found through its own parent.
    const std::string row = Placed (rowClass, "templateItem", "TD", 0, 0, 100, 14, "",
                                    At ("Framework.Button", "checkBox", "L14", 2, 1, 12, 12));
    // The list starts at y 20, just below the 20 high field, so it must not be clipped to its
    // parent. The button "other" lies apart and serves to take the focus off the combo.
    return Placed ("Framework.CheckedComboBox", "cb", "L14", 20, 20, 100, 20, "",
                   At ("Framework.Button", "checkBox", "L14", 2, 2, 16, 16)
                       + Placed (listClass, "listBox", listLooks, 0, 20, 100, 60, "ClipToParent=\"false\"", row))
           + At ("Framework.Button", "other", "L14", 200, 10, 30, 30);
}

struct CheckedComboPage
{
    // Stops early when the combo could not be created, so tests must check the combo first. The
    // list may be null on its own, as with a plain list box. The log starts after the items have
    // been added.
    explicit CheckedComboPage (const std::string& skin = CheckedCombo()) : page (skin)
    {
        combo = page.Get<LCheckedComboBox> ("cb");
        if (combo == nullptr)
            return;
        list = combo->GetCheckedListBox();
        for (const char* item : { "north", "east", "south", "west" })
            combo->AddItem (item);
        log = new NotificationLog();
        log->Watch (combo.Get(), "cb", { "NID_ITEM_CHECK_CHANGE" });
    }
    // Clicks the check button of the list's row in the open list.
    void ClickCheckOfRow (int row) { page.Click (28, 40 + 14 * row + 6); }

    // Declared first and so destroyed last, after the pointers to its controls have been released.
    ControlsPage page;
    RCPtr<LCheckedComboBox> combo;
    RCPtr<LCheckedListBox> list;
    RCPtr<NotificationLog> log;
};

} // namespace

TEST (CheckedComboBox, FirstCheckSwitchesToTheCheckedLooksAndTheLastUncheckBack)
{
    CheckedComboPage p;
    ASSERT_NE (nullptr, p.combo.Get());
    ASSERT_NE (nullptr, p.list.Get());
    // Without focus the closed combo shows look 0; otherwise the focus would change the index.
    p.page.Get<LControl> ("other")->SetFocus (true);
    EXPECT_EQ (0, p.combo->GetActiveLookIndex());
    p.combo->ShowDropDown (true);
    ASSERT_TRUE (p.combo->IsDropDownOpen());
    EXPECT_EQ (4, p.combo->GetActiveLookIndex()) << "open";

    // Clicking a row again unchecks it, so the count goes 1, 2, 1, 0. The open look moves from 4
    // to 4 + 7 = 11 with the first check and returns when none is left.
    const struct
    {
        int row;
        int checkedCount;
        int look;
    } steps[] = { { 1, 1, 11 }, { 3, 2, 11 }, { 1, 1, 11 }, { 3, 0, 4 } };
    std::size_t notifications = 0;
    for (const auto& s : steps)
    {
        // Row 1 is clicked at y 40 + 14 + 6 = 60, inside its check button, which covers 55 to 66.
        p.ClickCheckOfRow (s.row);
        ASSERT_TRUE (p.combo->IsDropDownOpen()) << "checking keeps the list open";
        EXPECT_EQ (s.checkedCount, p.list->GetCheckedCount()) << s.row;
        EXPECT_EQ (s.look, p.combo->GetActiveLookIndex()) << s.row;
        ++notifications;
        ASSERT_EQ (notifications, p.log->entries.size()) << "passed on every time";
        const auto* param = dynamic_cast<const LIndexedDataWithValueParam*> (p.log->payloads.back().Get());
        ASSERT_NE (nullptr, param);
        EXPECT_EQ (s.row, param->index);
    }
    p.list->SetItemChecked (0, true);
    p.page.Key (KeyCode (VKEY_ESCAPE, 0));
    EXPECT_FALSE (p.combo->IsDropDownOpen());
    EXPECT_EQ (8, p.combo->GetActiveLookIndex()) << "closed, focused, one checked";
    // Cutting the list to two items keeps the checked item 0, so the checked look remains.
    EXPECT_EQ (2, p.combo->SetItemCount (2));
    EXPECT_EQ (8, p.combo->GetActiveLookIndex());
}

TEST (CheckedComboBox, TheFieldsCheckBoxFollowsTheSelectedItemWhenSelected)
{
    CheckedComboPage p;
    ASSERT_NE (nullptr, p.combo.Get());
    RCPtr<LButton> box = p.combo->GetCheckBox();
    ASSERT_NE (nullptr, box.Get());
    EXPECT_TRUE (box->UsesParentToolTip());
    EXPECT_FALSE (p.combo->IsCheckBoxPassThrough());

    p.list->SetItemChecked (2, true);
    // The box copies the item's state at the moment of selection. Later changes in the list leave
    // it alone until the item is selected again, even if it is already the selected one.
    const struct
    {
        const char* step;
        std::function<void()> action;
        double value;
    } steps[] = {
        { "select a checked item", [&] { p.combo->SetSelectedIndex (2); }, 1.0 },
        { "uncheck it in the list", [&] { p.list->SetItemChecked (2, false); }, 1.0 },
        { "select it again", [&] { p.combo->SetSelectedIndex (2); }, 0.0 },
        { "check it", [&] { p.list->SetItemChecked (2, true); }, 0.0 },
        { "select none", [&] { p.combo->SetSelectedIndex (-1); }, 0.0 },
        { "select an unchecked item", [&] { p.combo->SetSelectedIndex (0); }, 0.0 },
        { "select by text", [&] { p.combo->SetText ("SOUTH"); }, 1.0 },
    };
    for (const auto& s : steps)
    {
        s.action();
        EXPECT_EQ (s.value, box->GetValue()) << s.step;
    }
    EXPECT_EQ (2, p.combo->GetSelectedIndex());
    EXPECT_EQ (StringT ("south"), p.combo->GetText());
}

TEST (CheckedComboBox, PlainListIsRefusedButTheComboStillWorks)
{
    CheckedComboPage p (CheckedCombo ("Framework.ListBox", "Framework.ListBoxItem"));
    ASSERT_NE (nullptr, p.combo.Get());
    EXPECT_NE (std::string::npos, p.page.createOutput.find ("CheckedComboBox.cpp")) << "reported";
    EXPECT_EQ (nullptr, p.list.Get());
    p.page.Get<LControl> ("other")->SetFocus (true);
    // UpdateLook fails without a checked list and the look stays at 0, yet selecting, reading the
    // text and opening the list still work. The reports are captured so that they can be checked
    // below.
    std::string reports = CapturedStderrOf ([&] {
        EXPECT_EQ (1, p.combo->SetSelectedIndex (1));
        EXPECT_EQ (StringT ("east"), p.combo->GetText());
        EXPECT_EQ (KZ_E_FAIL, p.combo->UpdateLook());
        EXPECT_EQ (0, p.combo->GetActiveLookIndex());
        // Hits the field to the right of its check box, which ends at x 37.
        p.page.Click (60, 30);
        EXPECT_TRUE (p.combo->IsDropDownOpen());
    });
    EXPECT_NE (std::string::npos, reports.find ("CheckedComboBox.cpp"));
}

TEST (CheckedComboBox, TheSelectedItemsIconIsLaidOverTheFieldsCheckBox)
{
    // The list's look 3 holds three icons: item i shows icon i mod 3.
    CheckedComboPage p (CheckedCombo ("Framework.CheckedListBox", "Framework.CheckedListBoxItem", "LI"));
    ASSERT_NE (nullptr, p.combo.Get());
    ASSERT_EQ (3u, p.list->GetItemBitmaps().size());
    RCPtr<LButton> box = p.combo->GetCheckBox();
    ASSERT_NE (nullptr, box.Get());
    EXPECT_FALSE (p.combo->IsCheckBoxPassThrough()) << "three icons still leave the box clickable";
    EXPECT_FALSE (box->passThrough);
    EXPECT_EQ (nullptr, box->GetLookOverlayBitmap (0).Get()) << "nothing selected yet";

    const struct
    {
        int index;
        int icon; // -1: no overlay
    } cases[] = { { 1, 1 }, { 3, 0 }, { 2, 2 }, { -1, -1 }, { 0, 0 }, { 9, -1 } };
    for (const auto& c : cases)
    {
        p.combo->SetSelectedIndex (c.index);
        const LBitmap* expected = c.icon >= 0 ? p.list->GetItemBitmaps()[static_cast<std::size_t> (c.icon)].Get() : nullptr;
        // Compares pointers, so the overlay must be the list's own bitmap. Looks from the start,
        // middle and end of the fourteen stand for the rest.
        for (int look : { 0, 5, 13 })
            EXPECT_EQ (expected, box->GetLookOverlayBitmap (look).Get()) << c.index << " look " << look;
    }
}

} // namespace checked_combo_box_test
