#include "DropDownTestHelpers.h"

#include "Controls/ComboBox.h"
#include "Controls/ListBox.h"
#include "Utilities/Storage/ValueBoxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace combo_box_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

using Log = std::vector<std::string>;

// A list of 14 pixel rows hanging below its owner, 100 wide.
std::string ListPart (const std::string& className = "Framework.ListBox",
                      const std::string& row = "Framework.ListBoxItem", const std::string& attributes = "",
                      const std::string& extra = "")
{
    return Placed (className, "listBox", "LL", 0, 20, 100, 60, "ClipToParent=\"false\" " + attributes,
                   Placed (row, "templateItem", "L14", 0, 0, 100, 14) + extra);
}

// A list's scroll cue: 4 pixels wide along the right edge of its rows.
const std::string kScrollCue =
    Placed ("Framework.Label", "scrollCue", "LL", -1, 0, 4, 10,
            "XIsDocked=\"True\" YIsDocked=\"True\" XPositionToControl=\"Client\" XPositionRel=\"1\" "
            "XPlacementAnchor=\"1\" Z_Order=\"1\"");

// A combo box "cb" of 100 x 20 at (20, y) and a button "other".
std::string ComboAt (int y, const std::string& className = "Framework.ComboBox", const std::string& extra = "",
                     const std::string& params = "")
{
    return Placed (className, "cb", "L14", 20, y, 100, 20, "", ListPart ("Framework.ListBox", "Framework.ListBoxItem", "", kScrollCue) + extra + params)
           + At ("Framework.Button", "other", "L14", 200, 10, 30, 30);
}

struct ComboPage
{
    explicit ComboPage (int y = 20, const std::vector<const char*>& items = { "red", "blue", "green", "blue", "cyan" },
                        const std::string& className = "Framework.ComboBox", const std::string& extra = "",
                        const std::string& strings = "<S/>", const std::string& params = "")
        : page (ComboAt (y, className, extra, params), strings)
    {
        combo = page.Get<LComboBox> ("cb");
        if (combo == nullptr)
            return;
        list = combo->GetListBox();
        for (const char* item : items)
            combo->AddItem (item);
        log = new NotificationLog();
        log->Watch (combo.Get(), "cb", { "NID_SELECTION_CHANGE", "NID_DROPDOWN_OPENING" });
    }
    std::string Text() const { return combo->GetText().GetCString(); }
    // The list's top and bottom in the window.
    std::pair<double, double> ListSpan() const
    {
        const double top = list->GetScreenRect().y;
        return { top, top + list->GetRect().height };
    }

    ControlsPage page;
    RCPtr<LComboBox> combo;
    RCPtr<LListBox> list;
    RCPtr<NotificationLog> log;
};

} // namespace

TEST (ComboBox, CreatedClosedWithTheListInDropDownMode)
{
    ComboPage p (20, {});
    ASSERT_NE (nullptr, p.combo.Get());
    ASSERT_NE (nullptr, p.list.Get());
    EXPECT_FALSE (p.combo->IsDropDownOpen());
    EXPECT_TRUE (p.list->IsDropDownMode());
    EXPECT_EQ (-1, p.combo->GetSelectedIndex());
    p.page.Get<LControl> ("other")->SetFocus (true);
    EXPECT_EQ (0, p.combo->GetActiveLookIndex());
    // Sized to the field's width and at least one row.
    LimitSpec minimum, maximum;
    ASSERT_GE (p.list->GetMinMaxSize (0, minimum, maximum), 0);
    EXPECT_EQ (100.0, minimum.abs);
    ASSERT_GE (p.list->GetMinMaxSize (1, minimum, maximum), 0);
    EXPECT_EQ (14.0, minimum.abs);

    // No items: an empty list opens below; nothing is selected.
    p.combo->SetFocus (true);
    p.page.Key (KeyCode (VKEY_DOWN, 0));
    EXPECT_TRUE (p.combo->IsDropDownOpen());
    EXPECT_EQ (-1, p.combo->GetSelectedIndex());
    EXPECT_EQ (0, p.list->GetSelectedCount());
    EXPECT_EQ (40.0, p.ListSpan().first);
}

TEST (ComboBox, ListOpensOnTheSideWithRoom)
{
    const struct
    {
        int y;             // the field's top
        int items;         // 14 pixel rows each
        long windowHeight; // the fake window's
        bool below;
    } cases[] = {
        { 20, 5, 200, true },   // 70 fits into the 155 below
        { 150, 5, 200, false }, // 25 below, 145 above
        { 100, 12, 200, false }, // neither fits; more room above
        { 60, 12, 200, true },   // neither fits; more room below
        { 90, 6, 200, true },    // 84 fits into the 85 below exactly
    };
    for (const auto& c : cases)
    {
        std::vector<const char*> items (static_cast<std::size_t> (c.items), "item");
        ComboPage p (c.y, items);
        ASSERT_NE (nullptr, p.combo.Get());
        p.page.window.height = c.windowHeight;
        p.combo->SetFocus (true);
        p.page.Key (KeyCode (VKEY_DOWN, 0));
        ASSERT_TRUE (p.combo->IsDropDownOpen()) << c.y;
        const auto [top, bottom] = p.ListSpan();
        if (c.below)
            EXPECT_EQ (c.y + 20.0, top) << c.y << ": starts at the field's bottom";
        else
            EXPECT_EQ (static_cast<double> (c.y), bottom) << c.y << ": ends at the field's top";
        EXPECT_GE (top, 0.0) << c.y;
        EXPECT_LE (bottom, static_cast<double> (c.windowHeight)) << c.y;
        EXPECT_EQ (0.0, std::fmod (bottom - top, 14.0)) << c.y << ": whole rows";
        EXPECT_GT (bottom - top, 0.0) << c.y;
        EXPECT_EQ ((Log { "cb NID_DROPDOWN_OPENING" }), p.log->entries) << c.y;
    }
}

TEST (ComboBox, NoRoomOnEitherSideGivesAnEmptyListNotANegativeOne)
{
    ComboPage p (0);
    ASSERT_NE (nullptr, p.combo.Get());
    p.page.window.height = 20; // the field fills the window
    p.combo->SetFocus (true);
    p.page.Key (KeyCode (VKEY_DOWN, 0));
    PositionSpec position;
    SizeSpec size;
    ASSERT_GE (p.list->GetPosition (1, position, size), 0);
    EXPECT_GE (size.abs, 0.0);
    LimitSpec minimum, maximum;
    ASSERT_GE (p.list->GetMinMaxSize (1, minimum, maximum), 0);
    EXPECT_GE (maximum.abs, 0.0);
    EXPECT_GE (p.list->GetRect().height, 0.0);
}

TEST (ComboBox, OpeningSelectsTheLowestExactMatchInTheListOnly)
{
    ComboPage p;
    ASSERT_NE (nullptr, p.combo.Get());
    const struct
    {
        const char* text;
        int selectedIndex; // the field's, after SetText
        const char* shown;
        int listSelection; // after opening; -1 none
    } cases[] = {
        { "blue", 3, "blue", 1 },      // SetText takes the last match, opening the first
        { "BLUE", 3, "blue", 1 },      // another case: the item's own case shows
        { "purple", -1, "purple", -1 }, // no match: no row chosen
        { "cyan", 4, "cyan", 4 },
    };
    for (const auto& c : cases)
    {
        p.combo->SetText (c.text);
        EXPECT_EQ (c.selectedIndex, p.combo->GetSelectedIndex()) << c.text;
        EXPECT_EQ (std::string (c.shown), p.Text()) << c.text;
        p.combo->SetFocus (true);
        p.page.Key (KeyCode (VKEY_RETURN, 0));
        ASSERT_TRUE (p.combo->IsDropDownOpen()) << c.text;
        EXPECT_EQ (c.listSelection >= 0 ? 1 : 0, p.list->GetSelectedCount()) << c.text;
        EXPECT_EQ (c.listSelection, p.list->GetFocusIndex()) << c.text;
        EXPECT_EQ (c.selectedIndex, p.combo->GetSelectedIndex()) << c.text << ": unchanged by opening";
        p.page.Key (KeyCode (VKEY_ESCAPE, 0));
        EXPECT_FALSE (p.combo->IsDropDownOpen()) << c.text;
    }
}

TEST (ComboBox, SelectionNotificationsOnlyForRealChanges)
{
    ComboPage p;
    ASSERT_NE (nullptr, p.combo.Get());
    const struct
    {
        int index;
        int result;
        const char* text;
        bool notified;
    } steps[] = {
        { 2, 2, "green", true }, { 2, 2, "green", false }, { 9, -1, "green", false },
        { 0, 0, "red", true },   { -1, -1, "red", false },  { 0, 0, "red", true },
    };
    for (const auto& s : steps)
    {
        p.log->Clear();
        EXPECT_EQ (s.result, p.combo->SetSelectedIndex (s.index)) << s.index;
        EXPECT_EQ (s.result, p.combo->GetSelectedIndex()) << s.index;
        EXPECT_EQ (std::string (s.text), p.Text()) << s.index;
        EXPECT_EQ (s.notified ? Log { "cb NID_SELECTION_CHANGE" } : Log(), p.log->entries) << s.index;
    }
    p.log->Clear();
    EXPECT_EQ (KZ_S_FALSE, p.combo->SetText ("red")) << "the text shown already";
    EXPECT_EQ (Log(), p.log->entries);
}

TEST (ComboBox, InsertingKeepsTheSelectedItem)
{
    ComboPage p;
    ASSERT_NE (nullptr, p.combo.Get());
    p.combo->SetSelectedIndex (2);
    const RCPtr<LTaggableObject> green = p.combo->GetItem (2);
    p.log->Clear();
    RCPtr<LTaggableObject> item (new LWrapperStringable<StringT, &StringToString, LTaggableObject> ("first"));
    EXPECT_EQ (0, p.combo->InsertItem (0, item));
    EXPECT_EQ (3, p.combo->GetSelectedIndex());
    EXPECT_EQ (green.Get(), p.combo->GetItem (3).Get());
    EXPECT_EQ (4, p.combo->AddItem ("after") - 2) << "appended at the end";
    EXPECT_EQ (3, p.combo->GetSelectedIndex());
    EXPECT_EQ (Log(), p.log->entries);

    // The first item named like the shown text becomes the selection.
    p.combo->SetText ("magenta");
    ASSERT_EQ (-1, p.combo->GetSelectedIndex());
    p.log->Clear();
    const KZRESULT index = p.combo->AddItem ("magenta");
    EXPECT_EQ (index, p.combo->GetSelectedIndex());
    EXPECT_EQ ((Log { "cb NID_SELECTION_CHANGE" }), p.log->entries);

    EXPECT_EQ (KZ_E_INVALIDARG, p.combo->InsertItem (0, nullptr));
}

TEST (ComboBox, KeysOpenAndClose)
{
    ComboPage p;
    ASSERT_NE (nullptr, p.combo.Get());
    p.combo->SetFocus (true);
    const struct
    {
        KeyCode key;
        bool open;
    } steps[] = {
        { KeyCode (VKEY_DOWN, KeyCode::kFlagShift), false }, // a modifier makes it another key
        { KeyCode (VKEY_ESCAPE, 0), false },
        { KeyCode (VKEY_DOWN, 0), true },
        { KeyCode (VKEY_ESCAPE, 0), false }, // from the list, which has the focus
        { KeyCode (VKEY_RETURN, 0), true },
    };
    for (const auto& s : steps)
    {
        p.page.Key (s.key);
        EXPECT_EQ (s.open, p.combo->IsDropDownOpen()) << std::hex << s.key.code;
    }
    EXPECT_TRUE (p.list->HasFocus()) << "the open list takes the keys";
    EXPECT_EQ (-1, p.combo->GetSelectedIndex());
}

TEST (ComboBox, KeysTheOpenListLeavesReachTheWindowHotKeys)
{
    // The window binds F4 as the application binds its exit key.
    const std::string strings = "<S><StringTable ID=\"KZTest|top\"><String ID=\"GHK.NID_TEST_EXIT\">"
                                "<Locale LCID=\"9\">VKEY_F4</Locale></String></StringTable></S>";
    ComboPage p (20, { "red", "blue" }, "Framework.ComboBox", "", strings);
    ASSERT_NE (nullptr, p.combo.Get());
    ASSERT_FALSE (p.page.root->GetHotKeys()->FindActionForKey (KeyCode::VirtualKey (VKEY_F4)).IsEmpty());
    struct LPosted : LNotificationClient
    {
        int count = 0;
        NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>&,
                                                           const ConstRCPtr<LNotification>&) override
        {
            ++count;
            return 1;
        }
    };
    RCPtr<LPosted> exit (new LPosted());
    exit->RegisterForNotification (RCPtr<LNotificationDistributor> (p.page.root.Get()), "NID_TEST_EXIT", 0);
    p.combo->SetFocus (true);
    p.page.Key (KeyCode (VKEY_DOWN, 0));
    ASSERT_TRUE (p.list->HasFocus());

    const struct
    {
        KeyCode key;
        int exits;  // the window's hot key so far
        bool open;
    } steps[] = {
        { KeyCode::Character ('x'), 0, true },     // bound to nothing: nothing happens
        { KeyCode::VirtualKey (VKEY_F4), 1, true }, // the window's key, the list left as it is
        { KeyCode (VKEY_ESCAPE, 0), 1, false },    // the combo box's own key
    };
    for (const auto& s : steps)
    {
        p.page.Key (s.key);
        p.page.Tick();
        EXPECT_EQ (s.exits, exit->count) << std::hex << s.key.code;
        EXPECT_EQ (s.open, p.combo->IsDropDownOpen()) << std::hex << s.key.code;
    }
    exit->UnregisterFromAllDistributors();
}

TEST (ComboBox, PressDragAndReleasePicksAnItem)
{
    ComboPage p;
    ASSERT_NE (nullptr, p.combo.Get());
    p.combo->SetSelectedIndex (0);
    p.log->Clear();
    // Press on the field, drag down into the list (rows from y 40), release
    // over the third row.
    p.page.Move (60, 30);
    p.page.Press (60, 30);
    ASSERT_TRUE (p.combo->IsDropDownOpen());
    EXPECT_TRUE (p.list->IsCaptured()) << "the list follows the held button";
    EXPECT_EQ (5, p.combo->GetActiveLookIndex()) << "open, pointer over";
    p.page.Move (60, 50);
    p.page.Move (60, 72);
    EXPECT_EQ (2, p.list->GetFocusIndex()) << "hovering selects";
    EXPECT_EQ (0, p.combo->GetSelectedIndex());
    EXPECT_EQ ((Log { "cb NID_DROPDOWN_OPENING" }), p.log->entries) << "the list announces no selection";
    p.page.Release (60, 72);
    EXPECT_FALSE (p.combo->IsDropDownOpen());
    EXPECT_EQ (2, p.combo->GetSelectedIndex());
    EXPECT_EQ ("green", p.Text());
    EXPECT_EQ ((Log { "cb NID_DROPDOWN_OPENING", "cb NID_SELECTION_CHANGE" }), p.log->entries);

    // A click opens; a click on the open field closes; the next opens.
    for (bool open : { true, false, true })
    {
        p.page.Click (60, 30);
        EXPECT_EQ (open, p.combo->IsDropDownOpen());
    }
    // A release far outside closes without changing the selection.
    p.page.Click (60, 30);
    ASSERT_FALSE (p.combo->IsDropDownOpen());
    p.page.Press (60, 30);
    ASSERT_TRUE (p.combo->IsDropDownOpen());
    p.page.Move (250, 150);
    p.page.Release (250, 150);
    EXPECT_FALSE (p.combo->IsDropDownOpen());
    EXPECT_EQ (2, p.combo->GetSelectedIndex());

    // The focus leaving closes it.
    p.page.Click (60, 30);
    ASSERT_TRUE (p.combo->IsDropDownOpen());
    ASSERT_TRUE (p.list->HasFocus());
    p.page.Click (210, 20);
    EXPECT_FALSE (p.combo->IsDropDownOpen());
    EXPECT_TRUE (p.page.Get<LControl> ("other")->HasFocus()) << "the hidden list does not pull the focus back";
    EXPECT_FALSE (p.combo->HasOrContainsFocus());
}

TEST (ComboBox, InitialSelectionFromTheStringTable)
{
    const std::string strings = "<S><StringTable ID=\"Framework.Panel|cb\">"
                                "<String ID=\"ITEM.0\"><Locale LCID=\"9\">one</Locale></String>"
                                "<String ID=\"ITEM.1\"><Locale LCID=\"9\">two</Locale></String>"
                                "<String ID=\"ITEM.2\"><Locale LCID=\"9\">three</Locale></String>"
                                "</StringTable></S>";
    const struct
    {
        const char* param;
        int selected;
        const char* text;
    } cases[] = { { "", 0, "one" }, { "2", 2, "three" }, { "+1x", 1, "two" }, { "3", -1, "" }, { "-1", -1, "" },
                  { "99999999999", -1, "" } };
    for (const auto& c : cases)
    {
        const std::string params = *c.param != 0 ? ParamList (CreateParam ("INITIAL_SELECTED_INDEX", c.param)) : "";
        ComboPage p (20, {}, "Framework.ComboBox", "", strings, params);
        ASSERT_NE (nullptr, p.combo.Get());
        EXPECT_EQ (3, p.combo->GetItemCount()) << c.param;
        EXPECT_EQ (c.selected, p.combo->GetSelectedIndex()) << c.param;
        EXPECT_EQ (std::string (c.text), p.Text()) << c.param;
    }
    // Without a string table nothing is selected.
    ComboPage plain (20, {}, "Framework.ComboBox", "", "<S/>", ParamList (CreateParam ("INITIAL_SELECTED_INDEX", "0")));
    ASSERT_NE (nullptr, plain.combo.Get());
    EXPECT_EQ (-1, plain.combo->GetSelectedIndex());
}

TEST (ComboBox, EditableFieldSelectsTheFirstMatchOnValidation)
{
    ComboPage p (20, { "Alpha", "beta", "ALPHA" }, "Framework.ComboTextBox",
                 At ("Framework.TextBox", "textBox", "TB", 0, 0, 80, 20));
    ASSERT_NE (nullptr, p.combo.Get());
    RCPtr<LTextBox> box = p.combo->GetTextBox();
    ASSERT_NE (nullptr, box.Get());
    p.log->Watch (p.combo.Get(), "cb", { "NID_TEXTBOX_VALIDATED", "NID_TEXTBOX_TEXT_CHANGE" });

    p.combo->SetSelectedIndex (1);
    EXPECT_EQ (StringT ("beta"), box->GetText()) << "the selection's text goes to the box";

    const struct
    {
        const char* typed;
        int selected;
        const char* shown;
    } cases[] = { { "alpha", 0, "Alpha" }, { "delta", -1, "delta" }, { "BETA", 1, "beta" } };
    for (const auto& c : cases)
    {
        box->SetText (c.typed);
        p.log->Clear();
        box->ValidateText();
        EXPECT_EQ (c.selected, p.combo->GetSelectedIndex()) << c.typed;
        EXPECT_EQ (std::string (c.shown), std::string (box->GetText().GetCString())) << c.typed;
        EXPECT_NE (p.log->entries.end(), std::find (p.log->entries.begin(), p.log->entries.end(),
                                                    "cb NID_TEXTBOX_VALIDATED"))
            << c.typed << ": passed on";
    }

    // The box taking the focus closes the list.
    p.combo->ShowDropDown (true);
    ASSERT_TRUE (p.combo->IsDropDownOpen());
    box->SetFocus (true);
    EXPECT_FALSE (p.combo->IsDropDownOpen());
}

TEST (ComboBox, WithoutListEveryOperationFailsSafely)
{
    ControlsPage page (At ("Framework.ComboBox", "cb", "L14", 20, 20, 100, 20));
    RCPtr<LComboBox> combo = page.Get<LComboBox> ("cb");
    ASSERT_NE (nullptr, combo.Get());
    EXPECT_NE (std::string::npos, page.createOutput.find ("ComboBox.cpp")) << "reported";
    CapturedStderrOf ([&] {
        EXPECT_EQ (KZ_E_FAIL, combo->AddItem ("x"));
        EXPECT_EQ (0, combo->GetItemCount());
        EXPECT_EQ (nullptr, combo->GetItem (0).Get());
        EXPECT_EQ (-1, combo->SetSelectedIndex (0));
        EXPECT_EQ (KZ_E_FAIL, combo->SetItemCount (3));
        EXPECT_EQ (KZ_E_FAIL, combo->ShowDropDown (true));
        EXPECT_FALSE (combo->IsDropDownOpen());
        EXPECT_EQ (KZ_OK, combo->SetText ("typed"));
        page.Click (50, 30);
    });
    EXPECT_EQ (StringT ("typed"), combo->GetText());
    EXPECT_EQ (-1, combo->GetSelectedIndex());
}

// An open list longer than its rows, as a finger and a wheel use it: a drag
// on the rows scrolls them by whole rows and chooses nothing, the wheel steps
// a row, the cue shows where the rows lie, and a tap far down chooses.
TEST (ComboBox, ALongOpenListScrollsByDragAndWheelAndATapFarDownChooses)
{
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i)
        names.push_back ("item" + std::to_string (i));
    std::vector<const char*> items;
    for (const std::string& name : names)
        items.push_back (name.c_str());
    ComboPage p (20, items);
    ASSERT_NE (nullptr, p.combo.Get());
    RCPtr<LControl> cue = p.list->GetScrollCue();
    ASSERT_NE (nullptr, cue.Get());

    p.page.Click (60, 30);
    ASSERT_TRUE (p.combo->IsDropDownOpen());
    const auto [top, bottom] = p.ListSpan();
    const int rows = static_cast<int> ((bottom - top) / 14);
    ASSERT_LT (rows, 30) << "the list must be longer than its rows";
    EXPECT_EQ (0, p.list->GetTopIndex());
    EXPECT_TRUE (cue->IsVisible());
    EXPECT_EQ (0.0, cue->GetRect().y);
    const double cueLength = cue->GetRect().height;
    EXPECT_NEAR (p.list->GetLayoutArea().height * rows / 30.0, cueLength, 1.0) << "as long as the rows' share of the list";

    // A drag up by five rows from the last row: the content follows the finger.
    const long lastRow = static_cast<long> (top) + (rows - 1) * 14 + 7;
    p.page.Move (60, lastRow);
    p.page.Press (60, lastRow);
    p.page.Move (60, lastRow - 30);
    p.page.Move (60, lastRow - 70);
    EXPECT_TRUE (p.list->IsDragScrolling());
    p.page.Release (60, lastRow - 70);
    EXPECT_TRUE (p.combo->IsDropDownOpen()) << "lifting the finger after a drag chooses nothing";
    EXPECT_EQ (-1, p.combo->GetSelectedIndex());
    EXPECT_EQ (5, p.list->GetTopIndex());
    // Docked, the cue sits in content terms at the scroll offset plus its place.
    EXPECT_GT (cue->GetRect().y - p.list->GetScrollOffset().y, 0.0);

    // The wheel: down a row, up a row, never past the ends.
    p.page.root->OnMouseWheel (PointT<long> (60, static_cast<long> (top) + 20), 0, 0);
    EXPECT_EQ (6, p.list->GetTopIndex());
    p.page.root->OnMouseWheel (PointT<long> (60, static_cast<long> (top) + 20), 0, 1);
    EXPECT_EQ (5, p.list->GetTopIndex());
    EXPECT_TRUE (p.combo->IsDropDownOpen());

    // Drags from the last row to the first run to the end and no further;
    // the cue then ends at the bottom.
    for (int drag = 0; drag < 4; ++drag)
    {
        p.page.Move (60, lastRow);
        p.page.Press (60, lastRow);
        p.page.Move (60, lastRow - (rows - 1) * 14);
        p.page.Release (60, lastRow - (rows - 1) * 14);
    }
    EXPECT_EQ (30 - rows, p.list->GetTopIndex());
    EXPECT_TRUE (p.combo->IsDropDownOpen());
    EXPECT_NEAR (p.list->GetLayoutArea().height,
                 cue->GetRect().y - p.list->GetScrollOffset().y + cue->GetRect().height, 1.0);

    // A tap on the last row chooses the last item and closes the list.
    p.page.Move (60, lastRow);
    p.page.Click (60, lastRow);
    EXPECT_FALSE (p.combo->IsDropDownOpen());
    EXPECT_EQ (29, p.combo->GetSelectedIndex());
    EXPECT_EQ ("item29", p.Text());
}

// A drag from the field into the open list still chooses the row it ends on,
// and a list that fits shows no cue and does not scroll.
TEST (ComboBox, ADragFromTheFieldChoosesAndAShortListShowsNoCue)
{
    ComboPage p (20, { "red", "blue", "green" });
    ASSERT_NE (nullptr, p.combo.Get());
    p.page.Move (60, 30);
    p.page.Press (60, 30);
    ASSERT_TRUE (p.combo->IsDropDownOpen());
    EXPECT_FALSE (p.list->GetScrollCue()->IsVisible());
    p.page.Move (60, 40 + 14 + 7);
    EXPECT_FALSE (p.list->IsDragScrolling());
    p.page.Release (60, 40 + 14 + 7);
    EXPECT_FALSE (p.combo->IsDropDownOpen());
    EXPECT_EQ ("blue", p.Text());

    p.page.Click (60, 30);
    ASSERT_TRUE (p.combo->IsDropDownOpen());
    p.page.root->OnMouseWheel (PointT<long> (60, 45), 0, 0);
    EXPECT_EQ (0, p.list->GetTopIndex());
}

// A finger that opens the list wobbles on the field: the list shows the
// field's item chosen all the same; once it has been over the rows and
// leaves them, no row is.
TEST (ComboBox, AWobblingTapOnTheFieldLeavesItsItemDrawnChosen)
{
    ComboPage p (20, { "red", "blue", "green" });
    ASSERT_NE (nullptr, p.combo.Get());
    p.combo->SetSelectedIndex (2);
    p.page.Move (60, 30);
    p.page.Press (60, 30);
    p.page.Move (62, 33);
    p.page.Release (62, 33);
    ASSERT_TRUE (p.combo->IsDropDownOpen());
    EXPECT_EQ (1, p.list->GetSelectedCount());
    EXPECT_GE (p.list->GetItemSelection (2), 0.5);

    p.page.Click (60, 30);
    ASSERT_FALSE (p.combo->IsDropDownOpen());
    p.page.Move (60, 30);
    p.page.Press (60, 30);
    p.page.Move (60, 40 + 7);
    EXPECT_GE (p.list->GetItemSelection (0), 0.5) << "the row under the finger";
    p.page.Move (60, 30);
    EXPECT_EQ (0, p.list->GetSelectedCount());
    p.page.Release (60, 30);
    EXPECT_EQ ("green", p.Text());
}

namespace
{

// An open list of thirty items, scrolled so that top is its first row (-1:
// scrolled to its end).
struct ScrolledList
{
    explicit ScrolledList (int top)
    {
        for (int i = 0; i < 30; ++i)
            names.push_back ("item" + std::to_string (i));
        std::vector<const char*> items;
        for (const std::string& name : names)
            items.push_back (name.c_str());
        p.reset (new ComboPage (20, items));
        p->page.Click (60, 30);
        const auto [listTop, bottom] = p->ListSpan();
        this->listTop = static_cast<long> (listTop);
        rows = static_cast<int> ((bottom - listTop) / 14);
        if (top < 0)
            top = 30 - rows;
        // The wheel scrolls without choosing.
        for (int i = 0; i < top; ++i)
            p->page.root->OnMouseWheel (PointT<long> (60, this->listTop + 2), 0, 0);
    }
    // The middle of a row of the list as it shows.
    long RowMiddle (int row) const { return listTop + row * 14 + 7; }

    std::vector<std::string> names;
    std::unique_ptr<ComboPage> p;
    long listTop = 0;
    int rows = 0;
};

} // namespace

// A value no item has (a clock beyond the years offered): the open list
// draws no row chosen, whichever row was chosen before, and starts at its
// first row; a tap chooses its row.
TEST (ComboBox, AValueNoItemHasOpensWithNoRowChosenAndATapChooses)
{
    for (bool chosenBefore : { false, true })
    {
        SCOPED_TRACE (chosenBefore ? "a row chosen before" : "none chosen before");
        ScrolledList list (-1);
        ComboPage& p = *list.p;
        p.page.Key (KeyCode (VKEY_ESCAPE, 0));
        ASSERT_FALSE (p.combo->IsDropDownOpen());
        if (chosenBefore)
            p.combo->SetSelectedIndex (25);
        p.combo->SetText ("beyond");
        p.combo->SetFocus (true);
        p.page.Key (KeyCode (VKEY_RETURN, 0));
        ASSERT_TRUE (p.combo->IsDropDownOpen());
        EXPECT_EQ (0, p.list->GetTopIndex());
        EXPECT_EQ (0, p.list->GetSelectedCount());
        for (int r = 0; r < list.rows; ++r)
            EXPECT_LT (p.list->GetRowControl (r)->GetValue(), 0.5) << "row " << r;
        EXPECT_EQ ("beyond", p.Text());
        EXPECT_EQ (-1, p.combo->GetSelectedIndex());

        p.page.Click (60, list.RowMiddle (2));
        EXPECT_FALSE (p.combo->IsDropDownOpen());
        EXPECT_EQ (2, p.combo->GetSelectedIndex());
        EXPECT_EQ (list.names[2], p.Text());
    }
}

// A finger's tap wobbles: a move below the drag threshold (half a row, at
// every scroll position) chooses the row under the finger.
TEST (ComboBox, ATapThatWobblesChoosesItsRowAtEveryScrollPosition)
{
    const struct
    {
        int dx, dy;
    } jitters[] = { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 0, 5 }, { 0, -5 }, { 3, 0 }, { 2, -2 }, { -6, 6 } };
    for (int start : { 0, 1, 2, 7, -1 })
        for (const auto& j : jitters)
            for (int row : { 0, 3 })
            {
                SCOPED_TRACE ("top " + std::to_string (start) + ", row " + std::to_string (row) + ", moved ("
                              + std::to_string (j.dx) + ", " + std::to_string (j.dy) + ")");
                ScrolledList list (start);
                ComboPage& p = *list.p;
                ASSERT_TRUE (p.combo->IsDropDownOpen());
                const int top = start < 0 ? 30 - list.rows : start;
                ASSERT_EQ (top, p.list->GetTopIndex());
                const long y = list.RowMiddle (row);
                p.page.Move (60, y);
                p.page.Press (60, y);
                p.page.Move (60 + j.dx, y + j.dy);
                EXPECT_FALSE (p.list->IsDragScrolling());
                p.page.Release (60 + j.dx, y + j.dy);
                EXPECT_FALSE (p.combo->IsDropDownOpen());
                EXPECT_EQ (top + row, p.combo->GetSelectedIndex());
            }
}

// A drag past the threshold scrolls, chooses nothing and leaves no row drawn
// chosen, not even the one the finger rests on; a tap there then chooses it.
TEST (ComboBox, ADragPastTheThresholdChoosesNothingAndLeavesNoRowDrawnChosen)
{
    for (int start : { 0, 1, 7, -1 })
        for (int dy : { 8, -8, 30, -30 })
        {
            SCOPED_TRACE ("top " + std::to_string (start) + ", moved " + std::to_string (dy));
            ScrolledList list (start);
            ComboPage& p = *list.p;
            const int top = start < 0 ? 30 - list.rows : start;
            ASSERT_EQ (top, p.list->GetTopIndex());
            p.combo->SetSelectedIndex (-1);
            const long y = list.RowMiddle (2);
            p.page.Move (60, y);
            p.page.Press (60, y);
            p.page.Move (60, y + dy / 2);
            p.page.Move (60, y + dy);
            p.page.Release (60, y + dy);
            EXPECT_TRUE (p.combo->IsDropDownOpen()) << "a drag chooses nothing";
            EXPECT_EQ (-1, p.combo->GetSelectedIndex());
            const int moved = static_cast<int> (std::lround (-dy / 14.0));
            EXPECT_EQ (std::clamp (top + moved, 0, 30 - list.rows), p.list->GetTopIndex());
            EXPECT_EQ (0, p.list->GetSelectedCount()) << "no row is drawn chosen";
            for (int r = 0; r < list.rows; ++r)
                EXPECT_LT (p.list->GetRowControl (r)->GetValue(), 0.5) << "row " << r;

            // A tap where the finger was lifted chooses the row there.
            const int under = p.list->GetTopIndex() + static_cast<int> ((y + dy - list.listTop) / 14);
            p.page.Click (60, y + dy);
            EXPECT_FALSE (p.combo->IsDropDownOpen());
            EXPECT_EQ (under, p.combo->GetSelectedIndex());
        }
}

} // namespace combo_box_test
