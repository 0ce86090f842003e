// The popup menu and its rows: items, hot-key texts, submenus by pointer and
// keys, activation and closing, and the text box's context menu through it.
#include "MenuTestHelpers.h"

#include "ControlBase/VisualPart.h"
#include "ControlBase/VisualPartDescriptor.h"
#include "System/KeyUtils.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace popup_menu_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

// Height of a row that is not a separator; the expected popup height is computed from it.
constexpr int kRow = 16;

// An owner that logs commands, filling the page; context menus open at the
// pointer, which is placed at (20, 30) first.
struct PopupPage
{
    // The owner covers the 300 x 200 area of the page, so every point the tests use for opening a
    // menu lies on it.
    explicit PopupPage (const std::string& strings = "<S/>")
        : page (Placed (LCommandLogPanel::kClassName, "owner", "LL", 0, 0, 300, 200), strings)
    {
        owner = page.Get<LCommandLogPanel> ("owner");
    }

    // Shows the menu as the owner's context menu; the popup.
    RCPtr<LPopupMenu> Show (const RCPtr<LMenuDescriptor>& menu, long x = 20, long y = 30)
    {
        // The move comes first because the menu opens at the pointer. Stderr is collected in
        // output over several calls, and the result is null if no popup was made.
        page.Move (x, y);
        output += CapturedStderrOf ([&] { owner->ShowContextMenu (menu); });
        return Popup();
    }
    // Looked up by path on every call, so it gives null once the popup has been removed from its
    // owner, even while a test still holds a pointer to it.
    RCPtr<LPopupMenu> Popup() { return page.Get<LPopupMenu> ("owner/contextMenu"); }
    // The window point in the middle of row i of a popup.
    PointT<long> RowPoint (LPopupMenu& popup, int i)
    {
        // The row's rectangle counts from the content origin, which has to be added to get a
        // window point. A row 16 high that starts at 16 gives a point 24 below the origin, and 10
        // in from the row's left edge.
        const RectT<double> row = popup.GetItemRect (i);
        const PointT<double> origin = popup.GetContentOrigin();
        return PointT<long> (static_cast<long> (origin.x + row.x + 10), static_cast<long> (origin.y + row.y + row.height / 2));
    }
    void MoveToRow (LPopupMenu& popup, int i)
    {
        const PointT<long> at = RowPoint (popup, i);
        page.Move (at.x, at.y);
    }
    // A real click at the row's point, so selection and activation take the same way as with a
    // user's pointer.
    void ClickRow (LPopupMenu& popup, int i)
    {
        const PointT<long> at = RowPoint (popup, i);
        page.Click (at.x, at.y);
    }

    // Built before the constructor body runs, which then looks up the owner in it.
    MenuPage page;
    RCPtr<LCommandLogPanel> owner;
    std::string output;
};

} // namespace

//==============================================================================
TEST (PopupMenu, RowsFollowTheItemsAndOnlyEnabledPlainItemsAreSelectable)
{
    PopupPage p;
    ASSERT_EQ (0, p.page.loadResult);
    // In this notation "-" makes a separator and ">A,B" a submenu with the items A and B.
    RCPtr<LMenuDescriptor> menu
        = MenuOf ({ { "Open", "NID_CMD_OPEN" }, { "-", "" }, { "Save", "NID_CMD_SAVE" }, { "More", ">A,B" } });
    // Done before showing, because the popup takes its own copy of the menu.
    menu->GetItem (2)->SetEnabled (false);
    RCPtr<LPopupMenu> popup = p.Show (menu);
    ASSERT_NE (nullptr, popup.Get());
    EXPECT_TRUE (popup->IsShowing (false));
    EXPECT_TRUE (popup->HasFocus());
    EXPECT_TRUE (popup->IsOpen()) << popup->IsTransient() << p.output;
    EXPECT_EQ ("Open,,Save,More", PopupTexts (*popup));

    // Being enabled and being selectable differ: the separator's row is enabled but cannot be
    // selected. The submenu item can be selected like a plain one.
    const struct
    {
        int index;
        bool selectable;
        bool separator;
        bool submenu;
    } rows[] = { { 0, true, false, false }, { 1, false, true, false }, { 2, false, false, false }, { 3, true, false, true } };
    for (const auto& r : rows)
    {
        EXPECT_EQ (r.selectable, popup->IsItemSelectable (r.index)) << r.index;
        EXPECT_EQ (r.separator, popup->GetItemSeparator (r.index)) << r.index;
        EXPECT_EQ (r.submenu, popup->GetItemAlternate (r.index)) << r.index << ": submenu items are marked";
        // Rows are fetched through GetRowOfItem, as the popup addresses items and rows by separate
        // indices.
        RCPtr<LListBoxItem> row = popup->GetRowControl (popup->GetRowOfItem (r.index));
        ASSERT_NE (nullptr, row.Get());
        EXPECT_EQ (r.index != 2, row->IsEnabled()) << r.index << ": rows are enabled as their items";
    }
    // Open, Save and More take 16 each and the separator its own height. The viewport is just as
    // high, so the whole menu is visible without scrolling.
    EXPECT_EQ (3 * kRow + popup->GetSeparatorHeight(), popup->GetContentHeight());
    EXPECT_EQ (static_cast<double> (popup->GetContentHeight()), popup->GetViewportRect().height);

    // The popup keeps a copy: changing the caller's menu changes nothing.
    menu->GetItem (0)->Text = "Changed";
    EXPECT_EQ ("Open", std::string (popup->GetItemText (0).GetCString()));
    // The calls below must fail with their own codes: swapping is not supported, a null menu is
    // refused, and index 4 is one past the last of the four items.
    EXPECT_EQ (KZ_E_NOTIMPL, popup->SwapItems (0, 2));
    EXPECT_EQ (KZ_E_INVALIDARG, popup->SetMenu (nullptr));
    MenuItemState state;
    EXPECT_EQ (KZ_E_INVALIDARG, popup->GetItemState (4, state));
}

// The hot-key text sits on its row's background (the row's highlight when it
// is selected), not on the label's own.
TEST (PopupMenu, TheHotKeyLabelTakesItsRowsBackground)
{
    PopupPage p;
    RCPtr<LPopupMenu> popup = p.Show (MenuOf ({ { "Open", "NID_CMD_OPEN" }, { "Save", "NID_CMD_SAVE" } }));
    ASSERT_NE (nullptr, popup.Get());
    // Returns the bare pointer to the background part, which serves only to compare identity. A
    // missing look gives null.
    auto background = [] (LControl& control) {
        RCPtr<LLook> look = control.GetLook (control.GetActiveLookIndex());
        return look != nullptr ? look->GetClientPart().Get() : nullptr;
    };
    // The labels start on a background of their own (the test skin's looks
    // would all share one).
    RCPtr<LVisualPart> own;
    // Only the part is needed here; whatever its making writes to stderr is dropped.
    CapturedStderrOf ([&] {
        own = new LVisualPart (StringT ("own"), nullptr, ResizeType::Stretch, 1.0f, nullptr,
                               SizeT<std::int32_t> (1, 1), nullptr);
    });
    // The same foreign part goes into all looks of both labels, so a label can match its row later
    // only if the popup has replaced it.
    for (std::int32_t r = 0; r < 2; ++r)
    {
        RCPtr<LControl> label = popup->GetRowControl (r)->FindChild ("hotKeyLabel");
        ASSERT_NE (nullptr, label.Get());
        for (std::uint32_t l = 0; l < label->GetLookCount(); ++l)
            if (RCPtr<LLook> look = label->GetLook (static_cast<int> (l)))
                look->SetClientPart (own);
    }
    p.MoveToRow (*popup, 1);
    ASSERT_EQ ("1", Selected (*popup));
    RCPtr<LListBoxItem> selected = popup->GetRowControl (1);
    // Without this check the comparison below would also pass if both backgrounds were null.
    EXPECT_NE (nullptr, background (*selected));
    EXPECT_EQ (background (*selected), background (*selected->FindChild ("hotKeyLabel")));
    // The highlight moves on: both rows are shown again, each label on its
    // row's background.
    p.MoveToRow (*popup, 0);
    ASSERT_EQ ("0", Selected (*popup));
    // Row 1 has just lost the highlight and row 0 gained it, so both directions of the change are
    // covered.
    for (std::int32_t r = 0; r < 2; ++r)
    {
        RCPtr<LListBoxItem> row = popup->GetRowControl (r);
        EXPECT_EQ (background (*row), background (*row->FindChild ("hotKeyLabel"))) << r;
    }
}

TEST (PopupMenu, ItemStatesChangeOnlyWhatTheItemAllows)
{
    PopupPage p;
    RCPtr<LPopupMenu> popup = p.Show (MenuOf ({ { "A", "NID_CMD_A" }, { "-", "" }, { "Sub", ">X" } }));
    ASSERT_NE (nullptr, popup.Get());
    MenuItemState state;
    ASSERT_EQ (KZ_OK, popup->GetItemState (0, state));
    EXPECT_TRUE (state.enabled);
    // Writing back the state just read is a success without effect, told apart from KZ_OK by its
    // own code.
    EXPECT_EQ (KZ_S_FALSE, popup->SetItemState (0, state)) << "nothing changed";
    state.checked = true;
    state.text = "A2";
    EXPECT_EQ (KZ_OK, popup->SetItemState (0, state));
    EXPECT_TRUE (popup->IsItemChecked (0));
    EXPECT_EQ ("A2,,Sub", PopupTexts (*popup));

    // A separator keeps its flags, a submenu entry its check.
    MenuItemState separator;
    popup->GetItemState (1, separator);
    // Both flags are set against what a separator holds, enabled and unchecked, so the state read
    // back shows whether either change got through.
    separator.enabled = false;
    separator.checked = true;
    std::string output = CapturedStderrOf ([&] { popup->SetItemState (1, separator); });
    popup->GetItemState (1, separator);
    EXPECT_TRUE (separator.enabled);
    EXPECT_FALSE (separator.checked);
    MenuItemState sub;
    popup->GetItemState (2, sub);
    // The submenu entry starts unchecked; the check is refused and the flag reads false again.
    sub.checked = true;
    output += CapturedStderrOf ([&] { popup->SetItemState (2, sub); });
    popup->GetItemState (2, sub);
    EXPECT_FALSE (sub.checked);
    EXPECT_NE (std::string::npos, output.find ("JUCE Assertion failure"));
}

TEST (PopupMenu, HotKeyTextsComeFromTheBoundKeysUnlessTheItemHasOne)
{
    // An entry named "GHK." plus the command binds a key to that command, here F4 to saving.
    const std::string strings = "<S><StringTable ID=\"KZTest|top\">" + StringEntry ("GHK.NID_CMD_SAVE", "VKEY_F4")
                                + "</StringTable></S>";
    PopupPage p (strings);
    ASSERT_NE (nullptr, p.page.root->GetHotKeys().Get());
    const Array<KeyCode> keys = p.page.root->GetHotKeys()->GetHotKeys ("NID_CMD_SAVE");
    ASSERT_EQ (1u, keys.GetCount());
    // The expected text comes from the same conversion as the display, so the test does not depend
    // on how the key is spelled.
    const std::string f4 = KeyCodeToDisplayText (keys.GetAtConst (0)).GetCString();
    ASSERT_FALSE (f4.empty());

    // The four items cover a bound command without a text, the same command with its own text, a
    // command without a key, and a submenu whose child has the bound command.
    RCPtr<LMenuDescriptor> menu
        = MenuOf ({ { "Save", "NID_CMD_SAVE" }, { "Own", "NID_CMD_SAVE" }, { "Plain", "NID_CMD_PLAIN" }, { "Sub", ">SAVE" } });
    // Set before showing, so that the popup's copy already contains it and the bound key must not
    // replace it.
    menu->GetItem (1)->HotKeyText = "Mine";
    RCPtr<LPopupMenu> popup = p.Show (menu);
    ASSERT_NE (nullptr, popup.Get());
    const struct
    {
        std::uint32_t item;
        std::string text;
    } expected[] = { { 0, f4 }, { 1, "Mine" }, { 2, "" } };
    for (const auto& e : expected)
    {
        // The text is checked twice, in the popup's copy of the menu and on the row's label, since
        // the label is filled from it when the row is shown.
        EXPECT_EQ (e.text, std::string (popup->GetMenu()->GetItem (e.item)->HotKeyText.GetCString())) << e.item;
        RCPtr<LMenuListBoxItem> row (popup->GetRowControl (popup->GetRowOfItem (static_cast<int> (e.item))));
        ASSERT_NE (nullptr, row.Get());
        EXPECT_EQ (e.text, std::string (row->GetHotKeyLabel()->GetText().GetCString())) << e.item;
    }
    // The submenu has not been opened here, so the texts must have been filled in for the nested
    // items when the popup was.
    EXPECT_EQ (f4, std::string (popup->GetMenu()->GetItem (3)->GetItem (0)->HotKeyText.GetCString()))
        << "submenus are filled too";
}

//==============================================================================
TEST (PopupMenu, APlainItemSendsOneActivationAndOneCommandThenTheChainIsRemoved)
{
    PopupPage p;
    RCPtr<LPopupMenu> popup = p.Show (MenuOf ({ { "Open", "NID_CMD_OPEN" }, { "Save", "NID_CMD_SAVE" } }));
    ASSERT_NE (nullptr, popup.Get());
    RCPtr<NotificationLog> log (new NotificationLog());
    log->Watch (popup.Get(), "popup", { "NID_ITEM_ACTIVATED" });
    // The click alone is enough: the command reaches the owner before any tick, as no command
    // queue has been set.
    p.ClickRow (*popup, 1);
    EXPECT_EQ (std::vector<std::string> ({ "popup NID_ITEM_ACTIVATED" }), log->entries);
    // Asserted, not just expected, because the first payload is read next and must exist.
    ASSERT_EQ (std::vector<std::string> ({ "NID_CMD_SAVE" }), p.owner->commands);
    auto* param = dynamic_cast<LMenuActivationParam*> (p.owner->payloads[0].Get());
    ASSERT_NE (nullptr, param);
    EXPECT_EQ (1, param->index);
    // The payload names the popup's own copy of the menu, not the one the caller passed in, and
    // the index counts within that copy.
    EXPECT_EQ (popup->GetMenu().Get(), param->menu.Get());
    // Closing has two steps. The popup is hidden and marked closed at once but stays a child of
    // the owner until the next tick.
    EXPECT_FALSE (popup->IsShowing (false));
    EXPECT_FALSE (popup->IsOpen());
    // Removed at the next idle tick, never left hidden among the children.
    p.page.TickAt (10);
    EXPECT_EQ (nullptr, p.Popup().Get());
    // The local pointer keeps the popup alive after its removal, so its cleared parent can still
    // be read.
    EXPECT_EQ (nullptr, popup->GetParent().Get());
}

TEST (PopupMenu, ActivatingASubmenuItemOpensItAndLeavesThePopupShowing)
{
    PopupPage p;
    RCPtr<LPopupMenu> popup = p.Show (MenuOf ({ { "Open", "NID_CMD_OPEN" }, { "More", ">A,B" } }));
    ASSERT_NE (nullptr, popup.Get());
    RCPtr<NotificationLog> log (new NotificationLog());
    log->Watch (popup.Get(), "popup", { "NID_ITEM_ACTIVATED" });
    p.ClickRow (*popup, 1);
    // Opening a submenu is no choice, so neither an activation nor a command may appear.
    EXPECT_TRUE (log->entries.empty());
    EXPECT_TRUE (p.owner->commands.empty());
    EXPECT_TRUE (popup->IsShowing (false)) << "the popup stays open with its submenu";
    RCPtr<LPopupMenu> submenu = popup->GetOpenSubmenu();
    ASSERT_NE (nullptr, submenu.Get());
    EXPECT_TRUE (submenu->IsShowing (false));
    EXPECT_EQ ("A,B", PopupTexts (*submenu));
    EXPECT_EQ ("0", Selected (*submenu)) << "the first item is selected";
    // This tick would remove a closed popup; finding the same one afterwards shows that it was not
    // closed.
    p.page.TickAt (10);
    EXPECT_EQ (popup.Get(), p.Popup().Get());

    // Choosing in the submenu closes the whole chain.
    p.ClickRow (*submenu, 1);
    EXPECT_EQ (std::vector<std::string> ({ "NID_CMD_B" }), p.owner->commands);
    // The log watches only the top popup, yet it has one entry: the choice made in the submenu is
    // announced there as well.
    EXPECT_EQ (std::vector<std::string> ({ "popup NID_ITEM_ACTIVATED" }), log->entries);
    p.page.TickAt (20);
    EXPECT_EQ (nullptr, p.Popup().Get());
}

TEST (PopupMenu, HoverOpensAndClosesSubmenusAfterMoreThan250Ms)
{
    PopupPage p;
    RCPtr<LPopupMenu> popup = p.Show (MenuOf ({ { "Open", "NID_CMD_OPEN" }, { "More", ">A,B" } }));
    ASSERT_NE (nullptr, popup.Get());
    // The clock is set before the pointer moves, because the delay runs from the time of the move.
    p.page.services.milliseconds = 1000;
    p.MoveToRow (*popup, 1);
    EXPECT_EQ ("1", Selected (*popup));
    EXPECT_TRUE (popup->IsHoverTimerRunning());
    // The delay must be exceeded, not just reached: 1250 - 1000 = 250 opens nothing, 251 does.
    const struct
    {
        std::int32_t at;
        bool open;
    } opening[] = { { 1100, false }, { 1250, false }, { 1251, true } };
    for (const auto& step : opening)
    {
        p.page.TickAt (step.at);
        EXPECT_EQ (step.open, popup->GetOpenSubmenu() != nullptr) << step.at;
    }
    RCPtr<LPopupMenu> submenu = popup->GetOpenSubmenu();
    ASSERT_NE (nullptr, submenu.Get());
    // The timer stops once it has done its work, and a later move to another row starts it again.
    EXPECT_FALSE (popup->IsHoverTimerRunning());

    // Back to a plain item: the submenu closes after the same delay.
    p.page.services.milliseconds = 2000;
    p.MoveToRow (*popup, 0);
    p.page.TickAt (2250);
    EXPECT_EQ (submenu.Get(), popup->GetOpenSubmenu().Get());
    // At 251 ms the submenu is closed and no longer the open one, but it stays a child until the
    // following tick.
    p.page.TickAt (2251);
    EXPECT_EQ (nullptr, popup->GetOpenSubmenu().Get());
    p.page.TickAt (2260);
    EXPECT_EQ (nullptr, popup->FindChild ("submenu").Get()) << "removed at the next idle tick";
    EXPECT_TRUE (popup->IsShowing (false));
}

TEST (PopupMenu, KeysOpenAndCloseSubmenusAndEscapeClosesTheChain)
{
    PopupPage p;
    RCPtr<LPopupMenu> popup = p.Show (MenuOf ({ { "Open", "NID_CMD_OPEN" }, { "More", ">A,B" } }), 250, 30);
    ASSERT_NE (nullptr, popup.Get());
    // The pointer must not rest on a row, or its hovering could change the selection or open the
    // submenu and hide what the keys do.
    p.page.Move (5, 190); // the pointer away from the menu
    // No row is selected at first: the first Down goes to row 0, the second to row 1.
    p.page.Key (VKEY_DOWN);
    p.page.Key (VKEY_DOWN);
    EXPECT_EQ ("1", Selected (*popup));
    EXPECT_FALSE (popup->IsHoverTimerRunning()) << "keyboard selection opens nothing";
    // Far more than 250 ms have passed, so a hover delay started by the keys would have opened the
    // submenu by now.
    p.page.TickAt (1000);
    EXPECT_EQ (nullptr, popup->GetOpenSubmenu().Get());

    p.page.Key (VKEY_LEFT);
    EXPECT_TRUE (popup->IsShowing (false)) << "Left in the top popup does nothing";
    // Right opens the submenu at once, without the delay, and unlike a selection by key alone it
    // moves the focus there and selects the first item.
    p.page.Key (VKEY_RIGHT);
    RCPtr<LPopupMenu> submenu = popup->GetOpenSubmenu();
    ASSERT_NE (nullptr, submenu.Get());
    EXPECT_TRUE (submenu->HasFocus());
    EXPECT_EQ ("0", Selected (*submenu));
    // The popup ends 300 - 250 from the window's right edge: the submenu
    // does not fit on the right and opens on the left.
    EXPECT_LT (submenu->GetScreenRect().x, popup->GetScreenRect().x);

    // Left closes just one level and gives the focus back to the parent popup.
    p.page.Key (VKEY_LEFT);
    EXPECT_EQ (nullptr, popup->GetOpenSubmenu().Get());
    EXPECT_TRUE (popup->HasFocus());
    EXPECT_TRUE (popup->IsShowing (false));

    // Opened again so that Escape is pressed inside the submenu. It closes both levels, where Left
    // would have closed one.
    p.page.Key (VKEY_RIGHT);
    ASSERT_NE (nullptr, popup->GetOpenSubmenu().Get());
    p.page.Key (VKEY_ESCAPE);
    EXPECT_FALSE (popup->IsOpen());
    p.page.TickAt (1100);
    EXPECT_EQ (nullptr, p.Popup().Get());
    EXPECT_TRUE (p.owner->commands.empty());
}

// Stands in for a control's creator and fails on every call; it has the signature that the
// descriptor's Creator expects.
RCPtr<LControl> ThrowingCreator (const RCPtr<LControl>&, const ConstRCPtr<LControlDescriptor>&)
{
    throw std::runtime_error ("no room for a submenu");
}

// A submenu whose making throws leaves the popup as it was: a focus set on
// it closes it, as before the attempt.
TEST (PopupMenu, ASubmenuWhoseMakingThrowsLeavesThePopupClosingOnAFocusMove)
{
    // The round without an attempt shows the normal behaviour, and the second must end the same
    // way.
    for (bool attempt : { false, true })
    {
        SCOPED_TRACE (attempt ? "after a failed submenu" : "no submenu");
        PopupPage p;
        RCPtr<LPopupMenu> popup = p.Show (MenuOf ({ { "Open", "NID_CMD_OPEN" }, { "More", ">A,B" } }));
        ASSERT_NE (nullptr, popup.Get());
        ASSERT_TRUE (popup->HasOrContainsFocus());
        if (attempt)
        {
            // The submenu is made from the popup's own descriptor.
            RCPtr<LControlDescriptor> part (new LControlDescriptor ("Test.Throwing", "part", popup->GetDescriptor().Get()));
            // Added only after the popup itself has been made, so the popup is complete and the
            // creator first runs when the submenu is built from this descriptor.
            part->Creator = &ThrowingCreator;
            popup->GetDescriptor()->Children.Add (part);
            // The exception passes through OpenSubmenu to the caller and is not swallowed.
            EXPECT_EQ ("no room for a submenu", ExceptionTextOf ([&] { popup->OpenSubmenu (1); }));
            ASSERT_TRUE (popup->IsOpen());
        }
        // Anything the failed attempt left behind that makes the popup tolerate a focus move, as
        // it must while a submenu opens, would keep it open here.
        popup->SetFocus (true);
        EXPECT_FALSE (popup->IsOpen());
    }
}

TEST (PopupMenu, ContextMenusStayInsideTheWindow)
{
    // The cases cover no overflow, overflow at the right, at the bottom, and at both edges of the
    // 300 x 200 window.
    const struct
    {
        long x, y;
        bool shiftedLeft, shiftedUp;
    } cases[] = { { 20, 30, false, false }, { 290, 30, true, false }, { 20, 195, false, true }, { 295, 198, true, true } };
    for (const auto& c : cases)
    {
        PopupPage p;
        RCPtr<LPopupMenu> popup = p.Show (MenuOf ({ { "Open", "NID_CMD_OPEN" }, { "Save", "NID_CMD_SAVE" } }), c.x, c.y);
        ASSERT_NE (nullptr, popup.Get());
        const PointT<double> at = popup->GetScreenRect();
        const RectT<double>& rect = popup->GetRect();
        // A menu that would cross an edge is pushed back until it touches it, so its left side is
        // at 300 minus its width, and its top at 200 minus its height. Otherwise the corner stays
        // at the pointer.
        EXPECT_EQ (c.shiftedLeft ? 300.0 - rect.width : static_cast<double> (c.x), at.x) << c.x << "," << c.y;
        EXPECT_EQ (c.shiftedUp ? 200.0 - rect.height : static_cast<double> (c.y), at.y) << c.x << "," << c.y;
    }
}

TEST (PopupMenu, ASecondCommandQueueIsRefusedAndTheFirstKept)
{
    PopupPage p;
    RCPtr<LPopupMenu> popup = p.Show (MenuOf ({ { "Open", "NID_CMD_OPEN" } }));
    ASSERT_NE (nullptr, popup.Get());
    RCPtr<LNotificationQueue> other (new LNotificationQueue());
    // The window's root is itself a notification queue and becomes the first and only one
    // accepted.
    EXPECT_EQ (KZ_OK, popup->SetCommandQueue (RCPtr<LNotificationQueue> (p.page.root.Get())));
    std::string output = CapturedStderrOf ([&] { EXPECT_EQ (KZ_E_FAIL, popup->SetCommandQueue (other)); });
    EXPECT_NE (std::string::npos, output.find ("JUCE Assertion failure"));
    // The receiver still belongs to the root, so the refused call has changed nothing.
    EXPECT_EQ (p.page.root->GetPostingReceiver().Get(), popup->GetCommandReceiver().Get());
    EXPECT_EQ (KZ_E_INVALIDARG, popup->SetCommandQueue (nullptr));

    // Commands now go through the window's queue, delivered at the next tick.
    RCPtr<DistributorLog> log (new DistributorLog (p.page.root.Get(), { "NID_CMD_OPEN" }));
    p.ClickRow (*popup, 0);
    // With a queue set, the click only posts the command. Without one, the owner would already
    // have it at this point.
    EXPECT_TRUE (log->entries.empty());
    EXPECT_TRUE (p.owner->commands.empty());
    p.page.TickAt (10);
    EXPECT_EQ (std::vector<std::string> ({ "NID_CMD_OPEN" }), log->entries);
}

//==============================================================================
TEST (PopupMenu, TheTextBoxContextMenuShowsThroughThePopup)
{
    // These entries give the four rows their texts, which are compared in order below.
    const std::string strings = "<S><StringTable ID=\"|KZTest\">" + StringEntry ("EDIT_CUT", "Cut")
                                + StringEntry ("EDIT_COPY", "Copy") + StringEntry ("EDIT_PASTE", "Paste")
                                + StringEntry ("EDIT_DELETE", "Delete") + "</StringTable></S>";
    MenuPage page (Placed (LTextBox::kClassName, "box", "TB", 10, 20, 120, 20), strings);
    // The clipboard must be there before the menu opens, as the item states are asked for at that
    // time.
    page.services.clipboard = LClipboard::Create();
    RCPtr<LTextBox> box = page.Get<LTextBox> ("box");
    ASSERT_NE (nullptr, box.Get());
    box->SetText ("hello");
    box->SetFocus (true);
    // The first three letters are selected, so that cut, copy and delete have something to work
    // on.
    box->SetSelection (0, 3);
    std::string output = CapturedStderrOf ([&] { page.RightClick (40, 25); });
    RCPtr<LPopupMenu> popup = page.Get<LPopupMenu> ("box/contextMenu");
    ASSERT_NE (nullptr, popup.Get()) << output;
    EXPECT_TRUE (popup->IsShowing (false));
    EXPECT_TRUE (popup->HasFocus());
    EXPECT_EQ (PointT<double> (40, 25), popup->GetScreenRect());
    EXPECT_EQ ("Cut,Copy,Paste,Delete", PopupTexts (*popup));
    // The item states are the text box's answers: a selection to cut, copy
    // and delete.
    const struct
    {
        int item;
        const char* command;
    } items[] = { { 0, "NID_EDIT_CUT_REQ" }, { 1, "NID_EDIT_COPY_REQ" }, { 3, "NID_EDIT_DELETE_REQ" } };
    // Paste, item 2, is left out, since it does not depend on the selection.
    for (const auto& i : items)
    {
        MenuItemState asked;
        // The state stored in the popup is compared with a new answer from the text box to the
        // same question. The copy gives the query the same starting state.
        popup->GetItemState (i.item, asked);
        MenuItemState state = asked;
        box->QueryCommandEnabled (popup->GetMenu(), i.item, i.command, state);
        EXPECT_EQ (state.enabled, asked.enabled) << i.command;
        EXPECT_EQ (state.enabled, popup->IsItemSelectable (i.item)) << i.command;
    }
    // Escape closes the popup, and the tick is still needed before it disappears from the box's
    // children.
    page.Key (VKEY_ESCAPE);
    page.TickAt (10);
    EXPECT_EQ (nullptr, page.Get<LPopupMenu> ("box/contextMenu").Get());
}

//==============================================================================
TEST (MenuListBoxItem, TheHotKeyLabelMustBeALabel)
{
    // Both rows have a child with the expected name, but in "bad" it is a button, so finding it by
    // name is not enough.
    MenuPage page (Placed ("Framework.MenuItem", "good", "L14", 0, 0, 100, 16, "",
                           Placed ("Framework.Label", "hotKeyLabel", "TD", 60, 0, 40, 16))
                   + Placed ("Framework.MenuItem", "bad", "L14", 0, 20, 100, 16, "",
                             Placed ("Framework.Button", "hotKeyLabel", "L14", 60, 0, 40, 16)));
    RCPtr<LMenuListBoxItem> good = page.Get<LMenuListBoxItem> ("good");
    RCPtr<LMenuListBoxItem> bad = page.Get<LMenuListBoxItem> ("bad");
    ASSERT_NE (nullptr, good.Get());
    ASSERT_NE (nullptr, bad.Get());
    ASSERT_NE (nullptr, good->GetHotKeyLabel().Get());
    EXPECT_EQ (KZ_OK, good->SetHotKeyText ("Ctrl+S"));
    EXPECT_EQ ("Ctrl+S", std::string (good->GetHotKeyLabel()->GetText().GetCString()));
    // An empty text is accepted and clears what was shown before.
    EXPECT_EQ (KZ_OK, good->SetHotKeyText (""));
    EXPECT_TRUE (good->GetHotKeyLabel()->GetText().IsEmpty());

    RCPtr<LLabel> none;
    // Asking for the label reports the wrong type on stderr and gives null. Setting a text then
    // returns a negative code, which is a failure.
    std::string output = CapturedStderrOf ([&] {
        none = bad->GetHotKeyLabel();
        EXPECT_GT (0, bad->SetHotKeyText ("X"));
    });
    EXPECT_EQ (nullptr, none.Get());
    EXPECT_NE (std::string::npos, output.find ("MenuListBoxItem"));
    EXPECT_TRUE (bad->FindChild ("hotKeyLabel")->GetText().IsEmpty()) << "the button is not touched";
}

} // namespace popup_menu_test
