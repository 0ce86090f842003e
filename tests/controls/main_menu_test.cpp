// The menu bar and the combo menu: fixed, template and string-table menus,
// inserting and removing at run time, commands through the window's queue,
// keeping a drop-down inside the top-level control and switching between
// the menus of a row.
#include "MenuTestHelpers.h"

#include "System/KeyUtils.h"

#include <gtest/gtest.h>

namespace main_menu_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

// The selected look of a control, -1 when none.
int LookOf (LControl& control)
{
    // Returns the lowest index whose weight is above zero, so if two looks were blended at once,
    // the one with the lower number would be reported.
    for (int i = 0; i < static_cast<int> (control.GetLookCount()); ++i)
        if (control.GetLookWeight (i) > 0.0f)
            return i;
    return -1;
}

// Names, texts and first item texts of a bar's user menus, "name:text:item"
// joined by commas.
std::string UserMenus (LMainMenu& bar)
{
    // User menus come after the fixed ones in the bar's own numbering, hence the added fixed
    // count: with two fixed menus, u = 0 reads the menu at index 2.
    std::string out;
    for (std::int32_t u = 0; u < bar.UserMenuCount(); ++u)
    {
        RCPtr<LComboMenu> menu = bar.GetMenuAt (u + bar.GetFixedMenuCount());
        RCPtr<LMenuDescriptor> descriptor = menu->GetMenu();
        // A menu with no descriptor or with an empty one gives an empty last field, so the helper
        // can be used on menus without items.
        const std::string item
            = descriptor != nullptr && descriptor->GetItemCount() > 0 ? descriptor->GetItem (0)->Text.GetCString() : "";
        // The colons are written even when name and text are empty, so an unnamed menu holding
        // Open reads "::Open" and stays visible in the comparison.
        out += (u > 0 ? "," : "") + std::string (menu->GetName().GetCString()) + ":" + menu->GetText().GetCString()
               + ":" + item;
    }
    return out;
}

// The ID ends in the name that BarOf gives the menu bar, so the two have to be changed together.
std::string BarStrings (const std::string& entries)
{
    return "<S><StringTable ID=\"Framework.Panel|bar\">" + entries + "</StringTable></S>";
}

// A bar across the top with the given menus, and a text box below it.
std::string BarOf (const std::string& menus)
{
    // The box starts at y 150, well clear of the bar's 16 pixels. Tests use it as the control that
    // holds the focus and as the target of edit commands.
    return Placed (LMainMenu::kClassName, "bar", "LL", 0, 0, 300, 16, "", menus)
           + Placed (LTextBox::kClassName, "box", "TB", 10, 150, 120, 20);
}

// The place and width matter: the first test expects run-time menus to start at x 100 and to
// follow each other in steps of 40.
const std::string kTemplate = ComboMenuOf ("templateMenu", 100, 0, 40, 80);

} // namespace

//==============================================================================
TEST (MainMenu, FixedTemplateAndStringTableMenus)
{
    // Two labels and two item groups: label 0 goes with group A and label 1 with group B, which
    // gives File with Open and Edit with Cut.
    const std::string strings = BarStrings (
        StringEntry ("MENU_LABEL.0", "File") + StringEntry ("MENU_LABEL.1", "Edit")
        + StringEntry ("CONTEXT_MENUA.0.NID_CMD_OPEN", "Open") + StringEntry ("CONTEXT_MENUB.0.NID_CMD_CUT", "Cut"));
    // The template is placed between the two fixed menus, so the checks below also show that it
    // takes up no index: f1 is 0, and the string-table menus start at 2.
    MenuPage page (BarOf (ComboMenuOf ("f1", 0, 0, 30, 80) + kTemplate + ComboMenuOf ("f2", 30, 0, 30, 80)), strings);
    ASSERT_EQ (0, page.loadResult);
    RCPtr<LMainMenu> bar = page.Get<LMainMenu> ("bar");
    ASSERT_NE (nullptr, bar.Get());
    EXPECT_EQ (2, bar->GetFixedMenuCount());
    // The template is no child of the bar once the page is loaded; the bar hands it out through
    // GetTemplate, still under its skin name.
    EXPECT_EQ (nullptr, bar->FindChild ("templateMenu").Get());
    ASSERT_NE (nullptr, bar->GetTemplate().Get());
    EXPECT_EQ ("templateMenu", std::string (bar->GetTemplate()->Name.GetCString()));
    EXPECT_EQ (4, bar->CountMenus());
    EXPECT_EQ ("File:File:Open,Edit:Edit:Cut", UserMenus (*bar));
    EXPECT_EQ ("f1", std::string (bar->GetMenuAt (0)->GetName().GetCString()));
    // The first string-table menu sits where the template was placed, the
    // next one at its right.
    RCPtr<LComboMenu> file = bar->GetMenuAt (2);
    RCPtr<LComboMenu> edit = bar->GetMenuAt (3);
    EXPECT_EQ (100.0, file->GetRect().x);
    // The template's x of 100 plus the 40 pixel width of File.
    EXPECT_EQ (140.0, edit->GetRect().x);
    // IndexOfMenu counts the fixed menus too, 2 + 1 = 3 for Edit, and its match is case-sensitive.
    EXPECT_EQ (3, bar->IndexOfMenu ("Edit"));
    EXPECT_EQ (-1, bar->IndexOfMenu ("edit"));
    // Four menus have the indexes 0 to 3. Outside that range the getters give null, while the
    // setter returns an error code.
    EXPECT_EQ (nullptr, bar->GetMenuAt (4).Get());
    EXPECT_EQ (nullptr, bar->GetMenuDescriptorAt (-1).Get());
    EXPECT_EQ (KZ_E_INVALIDARG, bar->SetMenuDescriptorAt (4, MenuOf ({ { "X", "NID_CMD_X" } })));
    EXPECT_TRUE (bar->IsNotFocusable());
    EXPECT_FALSE (file->IsNotFocusable (true)) << "the menus can still take the focus";
}

// A change of skin keeps the fixed menus and makes the run-time menus again
// from the new skin's template, with their contents and places; one added
// after creation comes back too.
TEST (MainMenu, ASkinChangeKeepsTheMenusAndTheirContents)
{
    // Both passes expect the same results. In the second one the skin has no templateMenu but
    // still has fixed menus; a bar with neither is covered by
    // WithoutTemplateNoMenuIsMadeAndNothingChanges.
    for (const bool withTemplate : { true, false })
    {
        SCOPED_TRACE (withTemplate);
        const std::string strings = BarStrings (
            StringEntry ("MENU_LABEL.0", "File") + StringEntry ("MENU_LABEL.1", "Edit")
            + StringEntry ("CONTEXT_MENUA.0.NID_CMD_OPEN", "Open") + StringEntry ("CONTEXT_MENUB.0.NID_CMD_CUT", "Cut"));
        MenuPage page (BarOf (ComboMenuOf ("f1", 0, 0, 30, 80) + (withTemplate ? kTemplate : std::string())
                              + ComboMenuOf ("f2", 30, 0, 30, 80)),
                       strings);
        RCPtr<LMainMenu> bar = page.Get<LMainMenu> ("bar");
        ASSERT_NE (nullptr, bar.Get());
        // The empty first argument appends the menu. The result counts user menus only: File is 0,
        // Edit 1 and View 2, although View is at index 4 in the bar.
        ASSERT_EQ (2, bar->InsertMenu (StringT(), StringT ("View"), StringT ("View"),
                                       MenuOf ({ { "Zoom", "NID_CMD_ZOOM" } })));
        const std::string before = UserMenus (*bar);
        ASSERT_EQ ("File:File:Open,Edit:Edit:Cut,View:View:Zoom", before);
        // Taken from all five menus, fixed ones included, before the skin is applied again; the
        // loop at the end compares them index by index.
        std::vector<double> places;
        for (std::int32_t m = 0; m < bar->CountMenus(); ++m)
            places.push_back (bar->GetMenuAt (m)->GetRect().x);

        // Applying the skin again must be silent for the bar: a message naming MainMenu would mean
        // that it could not restore something. The log is printed when the check fails.
        const std::string log
            = CapturedStderrOf ([&] { EXPECT_EQ (KZ_OK, page.services.factory->ApplySkin (page.Top())); });
        EXPECT_EQ (std::string::npos, log.find ("MainMenu")) << log;
        // The bar has to be the same object as before, since a caller may hold a pointer to it
        // across a change of skin.
        EXPECT_EQ (bar.Get(), page.Get<LMainMenu> ("bar").Get());
        EXPECT_EQ (2, bar->GetFixedMenuCount());
        // Two fixed and three user menus. A larger count would mean that the string-table menus
        // had been added a second time next to the restored ones.
        EXPECT_EQ (5, bar->CountMenus());
        EXPECT_EQ (nullptr, bar->FindChild ("templateMenu").Get());
        EXPECT_EQ (before, UserMenus (*bar));
        for (std::int32_t m = 0; m < bar->CountMenus(); ++m)
            EXPECT_EQ (places[static_cast<std::size_t> (m)], bar->GetMenuAt (m)->GetRect().x) << m;
    }
}

// The highest label number decides how many menus there are, not the number of labels. With only
// label 1 present there are two menus, which fits the two item groups; the first gets no name or
// text, and a message is written while the page is created.
TEST (MainMenu, ALabelAloneAtOneLeavesTheFirstMenuUnnamed)
{
    const std::string strings = BarStrings (StringEntry ("MENU_LABEL.1", "Edit")
                                            + StringEntry ("CONTEXT_MENUA.0.NID_CMD_OPEN", "Open")
                                            + StringEntry ("CONTEXT_MENUB.0.NID_CMD_CUT", "Cut"));
    MenuPage page (BarOf (kTemplate), strings);
    RCPtr<LMainMenu> bar = page.Get<LMainMenu> ("bar");
    ASSERT_NE (nullptr, bar.Get());
    EXPECT_EQ ("::Open,Edit:Edit:Cut", UserMenus (*bar));
    EXPECT_NE (std::string::npos, page.createOutput.find ("MainMenu"));
}

// A label number that is too large is dropped with a message, and the labels 0 and 1 still make
// their menus. If it counted, the bar would need 1002 or more menus and would no longer fit its
// two groups.
TEST (MainMenu, AHugeLabelNumberIsRefused)
{
    // 2000000000 still fits a signed 32-bit integer, 99999999999 does not, so both a large value
    // and an overflowing one are covered.
    for (const char* n : { "1001", "2000000000", "99999999999" })
    {
        const std::string strings
            = BarStrings (StringEntry ("MENU_LABEL.0", "File") + StringEntry ("MENU_LABEL.1", "Edit")
                          + StringEntry ((std::string ("MENU_LABEL.") + n).c_str(), "Huge")
                          + StringEntry ("CONTEXT_MENUA.0.NID_CMD_OPEN", "Open")
                          + StringEntry ("CONTEXT_MENUB.0.NID_CMD_CUT", "Cut"));
        MenuPage page (BarOf (kTemplate), strings);
        RCPtr<LMainMenu> bar = page.Get<LMainMenu> ("bar");
        ASSERT_NE (nullptr, bar.Get()) << n;
        EXPECT_EQ ("File:File:Open,Edit:Edit:Cut", UserMenus (*bar)) << n;
        EXPECT_NE (std::string::npos, page.createOutput.find ("MainMenu")) << n;
    }
}

// One label against two item groups: the counts differ, so no user menu is made at all, not even
// File, whose label and group are both there.
TEST (MainMenu, LabelsAndGroupsThatDoNotMatchLeaveTheFixedMenusOnly)
{
    const std::string strings
        = BarStrings (StringEntry ("MENU_LABEL.0", "File") + StringEntry ("CONTEXT_MENUA.0.NID_CMD_OPEN", "Open")
                      + StringEntry ("CONTEXT_MENUB.0.NID_CMD_CUT", "Cut"));
    MenuPage page (BarOf (ComboMenuOf ("f1", 0, 0, 30, 80)), strings);
    RCPtr<LMainMenu> bar = page.Get<LMainMenu> ("bar");
    ASSERT_NE (nullptr, bar.Get());
    EXPECT_EQ (1, bar->CountMenus());
    EXPECT_EQ (0, bar->UserMenuCount());
}

TEST (MainMenu, InsertingBeforeAMenuMovesTheLaterOnesUp)
{
    MenuPage page (BarOf (ComboMenuOf ("f1", 0, 0, 30, 80) + kTemplate));
    RCPtr<LMainMenu> bar = page.Get<LMainMenu> ("bar");
    ASSERT_NE (nullptr, bar.Get());
    const char* names[] = { "A", "B", "C" };
    // Each call appends, so the returned user index equals the loop counter although the fixed
    // menu f1 comes first in the bar.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (i, bar->InsertMenu ("", names[i], names[i], MenuOf ({ { names[i], "NID_CMD_X" } })));
    EXPECT_EQ ("A:A:A,B:B:B,C:C:C", UserMenus (*bar));

    // N takes the place of B, user index 1, and B and C move up with their names, texts and items
    // unchanged.
    EXPECT_EQ (1, bar->InsertMenu ("B", "N", "New", MenuOf ({ { "n", "NID_CMD_N" } })));
    EXPECT_EQ ("A:A:A,N:New:n,B:B:B,C:C:C", UserMenus (*bar));
    EXPECT_EQ (5, bar->CountMenus());

    // A new menu can only go before a user menu: f1 exists but is fixed, and nobody is no menu of
    // the bar. Both are refused and leave the count at five.
    const struct
    {
        const char* before;
        const char* name;
    } refused[] = { { "f1", "X" }, { "nobody", "X" } };
    for (const auto& r : refused)
    {
        EXPECT_EQ (KZ_E_INVALIDARG, bar->InsertMenu (r.before, r.name, r.name, MenuOf ({ { "x", "NID_CMD_X" } })))
            << r.before;
        EXPECT_EQ (5, bar->CountMenus()) << r.before;
    }
    // There are four user menus here, so 4 is the last valid position and appends, while 5 would
    // leave a gap.
    EXPECT_EQ (KZ_E_INVALIDARG, bar->InsertMenuAt (5, "X", "X", nullptr));
    EXPECT_EQ (4, bar->InsertMenuAt (4, "D", "D", MenuOf ({ { "D", "NID_CMD_D" } })));
    // GetMenuName takes a user index: 1 is N, where the bar's own index 1 would be A. With D added
    // the valid range is 0 to 4, so 5 gives an empty string.
    EXPECT_EQ ("N", std::string (bar->GetMenuName (1).GetCString()));
    EXPECT_TRUE (bar->GetMenuName (5).IsEmpty());
}

TEST (MainMenu, RemovingMovesTheLaterContentsDownAndDetachesTheLastControl)
{
    MenuPage page (BarOf (kTemplate));
    RCPtr<LMainMenu> bar = page.Get<LMainMenu> ("bar");
    ASSERT_NE (nullptr, bar.Get());
    for (const char* name : { "A", "B", "C" })
        bar->InsertMenu ("", name, name, MenuOf ({ { name, "NID_CMD_X" } }));
    // Both controls are held from here on, so that they can still be compared and asked for their
    // parent after the bar has let go of one.
    RCPtr<LComboMenu> first = bar->GetMenuAt (0);
    RCPtr<LComboMenu> last = bar->GetMenuAt (2);
    EXPECT_EQ (KZ_OK, bar->RemoveMenu (0));
    EXPECT_EQ ("B:B:B,C:C:C", UserMenus (*bar));
    EXPECT_EQ (first.Get(), bar->GetMenuAt (0).Get()) << "the controls stay, their contents move";
    // Three controls for two menus: the last one is taken out of the bar, not the one at the
    // removed index.
    EXPECT_EQ (nullptr, last->GetParent().Get());
    // Two user menus are left, so the count itself is the first index past the end.
    EXPECT_EQ (KZ_E_INVALIDARG, bar->RemoveMenu (bar->UserMenuCount()));
    EXPECT_EQ (KZ_E_INVALIDARG, bar->RemoveMenu (-1));
    EXPECT_EQ (KZ_OK, bar->RemoveAllMenus());
    EXPECT_EQ (0, bar->CountMenus());
}

TEST (MainMenu, WithoutTemplateNoMenuIsMadeAndNothingChanges)
{
    MenuPage page (BarOf (""));
    RCPtr<LMainMenu> bar = page.Get<LMainMenu> ("bar");
    ASSERT_NE (nullptr, bar.Get());
    // Counted beforehand to show that a failed call leaves no half-made child behind in the bar.
    const std::uint32_t children = bar->GetChildren().GetCount();
    KZRESULT created = 0;
    KZRESULT inserted = 0;
    std::string output = CapturedStderrOf ([&] {
        created = bar->CreateMenuControl ("A");
        inserted = bar->InsertMenu ("", "A", "A", MenuOf ({ { "a", "NID_CMD_A" } }));
    });
    // Error codes are negative, while a successful insert returns an index from 0 up. Both results
    // start at 0, so they pass only if the calls really failed.
    EXPECT_GT (0, created);
    EXPECT_GT (0, inserted);
    EXPECT_EQ (0, bar->CountMenus());
    EXPECT_EQ (children, bar->GetChildren().GetCount());
    EXPECT_NE (std::string::npos, output.find ("MainMenu"));
}

TEST (MainMenu, ANameInUseIsRefused)
{
    MenuPage page (BarOf (kTemplate));
    RCPtr<LMainMenu> bar = page.Get<LMainMenu> ("bar");
    ASSERT_NE (nullptr, bar.Get());
    EXPECT_EQ (0, bar->InsertMenu ("", "A", "A", MenuOf ({ { "a", "NID_CMD_A" } })));
    KZRESULT again = 0;
    // Only the name is the same; text and items differ. The refusal therefore depends on the name
    // alone, and the existing menu keeps its contents.
    CapturedStderrOf ([&] { again = bar->InsertMenu ("", "A", "A2", MenuOf ({ { "b", "NID_CMD_B" } })); });
    EXPECT_EQ (KZ_E_INVALIDARG, again);
    EXPECT_EQ ("A:A:a", UserMenus (*bar));
}

TEST (MainMenu, ChosenCommandsGoThroughTheWindowQueueAndTheFocusReturns)
{
    MenuPage page (BarOf (kTemplate));
    RCPtr<LMainMenu> bar = page.Get<LMainMenu> ("bar");
    RCPtr<LTextBox> box = page.Get<LTextBox> ("box");
    ASSERT_NE (nullptr, bar.Get());
    ASSERT_NE (nullptr, box.Get());
    ASSERT_EQ (0, bar->InsertMenu ("", "File", "File", MenuOf ({ { "Open", "NID_CMD_OPEN" }, { "Save", "NID_CMD_SAVE" } })));
    // The box must have the focus before the menu is opened, because the bar is expected to
    // remember it and to give it back afterwards.
    box->SetFocus (true);
    ASSERT_TRUE (box->HasFocus());
    RCPtr<DistributorLog> log (new DistributorLog (page.root.Get(), { "NID_CMD_OPEN", "NID_CMD_SAVE" }));

    // x 110 is inside the first menu, which takes the template's place from 100 to 140.
    page.Click (110, 8);
    RCPtr<LComboMenu> file = bar->GetMenuAt (0);
    RCPtr<LPopupMenu> popup = file->GetPopupMenu();
    ASSERT_TRUE (popup->IsShowing (false));
    EXPECT_EQ (box.Get(), bar->GetPreviousFocus().Get());
    EXPECT_EQ (box.Get(), bar->FindEditTarget (3).Get()) << "edit commands act on the text box";

    // The item rectangle is relative to the popup's content, so the content origin is added to get
    // a point on the page. Item 1 is Save.
    const RectT<double> row = popup->GetItemRect (1);
    const PointT<double> origin = popup->GetContentOrigin();
    page.Click (static_cast<long> (origin.x + row.x + 10), static_cast<long> (origin.y + row.y + 8));
    EXPECT_FALSE (popup->IsShowing (false));
    EXPECT_EQ (popup.Get(), file->GetPopupMenu().Get()) << "the bar's popups are kept";
    EXPECT_TRUE (box->HasFocus());
    // The choice is only queued by the click; the handlers see it at the next tick. Checking
    // before the tick shows that it is not delivered directly.
    EXPECT_TRUE (log->entries.empty());
    page.TickAt (10);
    EXPECT_EQ (std::vector<std::string> ({ "NID_CMD_SAVE" }), log->entries);
}

TEST (MainMenu, ItemStatesComeFromTheCommandUpdatersTarget)
{
    MenuPage page (BarOf (kTemplate));
    RCPtr<LMainMenu> bar = page.Get<LMainMenu> ("bar");
    RCPtr<LTextBox> box = page.Get<LTextBox> ("box");
    ASSERT_NE (nullptr, bar.Get());
    MenuItemState state;
    // Starts as enabled, so that the false expected further down can only come from the updater's
    // target.
    state.enabled = true;
    EXPECT_EQ (1, bar->QueryCommandEnabled (nullptr, 0, "NID_EDIT_COPY_REQ", state)) << "no updater";
    RCPtr<LMenuItemUpdater> updater = box->GetMenuItemUpdater();
    // The result tells whether an updater was set already: false for the first call, true for the
    // second, even with the same updater.
    EXPECT_FALSE (bar->SetCommandUpdater (updater));
    EXPECT_TRUE (bar->SetCommandUpdater (updater));
    // The text box answers for its edit commands: nothing to copy.
    EXPECT_EQ (0, bar->QueryCommandEnabled (nullptr, 0, "NID_EDIT_COPY_REQ", state));
    EXPECT_FALSE (state.enabled);
    // An updater without a target cannot answer, and the query reports a failure instead of
    // leaving the item state to a default.
    RCPtr<LMenuItemUpdater> orphan (new LMenuItemUpdater (nullptr));
    bar->SetCommandUpdater (orphan);
    EXPECT_EQ (KZ_E_FAIL, bar->QueryCommandEnabled (nullptr, 0, "NID_EDIT_COPY_REQ", state));
    bar->SetCommandUpdater (nullptr);
}

//==============================================================================
TEST (ComboMenu, ADropDownStaysInsideTheTopLevelControl)
{
    // The page's right edge is at 300. A popup 100 wide at 250 would end at 350 and is moved to
    // 200; at 200 it just fits and stays. One 400 wide fits nowhere: 300 - 400 is negative, so it
    // starts at 0.
    const struct
    {
        int x;
        int popupWidth;
        double expectedX;
    } cases[] = { { 10, 100, 10.0 }, { 250, 100, 200.0 }, { 250, 400, 0.0 }, { 200, 100, 200.0 } };
    for (const auto& c : cases)
    {
        MenuPage page (ComboMenuOf ("menu", c.x, 40, 40, c.popupWidth));
        RCPtr<LComboMenu> combo = page.Get<LComboMenu> ("menu");
        ASSERT_NE (nullptr, combo.Get());
        combo->SetMenu (MenuOf ({ { "Open", "NID_CMD_OPEN" } }));
        // The popup keeps its skin width at least.
        RCPtr<LPopupMenu> popup = combo->GetPopupMenu();
        EXPECT_FALSE (combo->IsDropDownOpen());
        combo->ShowDropDown (true);
        EXPECT_TRUE (combo->IsDropDownOpen());
        EXPECT_EQ (c.popupWidth, popup->GetRect().width) << c.x;
        EXPECT_EQ (c.expectedX, popup->GetScreenRect().x) << c.x << " " << c.popupWidth;
        // Look 2 stands for an open menu; the pointer alone gives look 1, as the next test shows.
        EXPECT_EQ (2, LookOf (*combo));
        combo->ShowDropDown (false);
        EXPECT_FALSE (combo->IsDropDownOpen());
    }
}

TEST (ComboMenu, ThePointerSwitchesTheOpenMenuOfARow)
{
    // Three menus side by side, each 40 wide, so the x values 20, 60 and 100 used below are the
    // middles of the first, second and third.
    MenuPage page (ComboMenuOf ("m1", 0, 40, 40, 80) + ComboMenuOf ("m2", 40, 40, 40, 80)
                   + ComboMenuOf ("m3", 80, 40, 40, 80));
    RCPtr<LComboMenu> menus[3] = { page.Get<LComboMenu> ("m1"), page.Get<LComboMenu> ("m2"),
                                   page.Get<LComboMenu> ("m3") };
    for (auto& menu : menus)
    {
        ASSERT_NE (nullptr, menu.Get());
        menu->SetMenu (MenuOf ({ { "Open", "NID_CMD_OPEN" } }));
    }
    // No menu open: the pointer only lights the menu up.
    page.Move (60, 48);
    EXPECT_EQ (1, LookOf (*menus[1]));
    EXPECT_FALSE (menus[1]->IsDropDownOpen());

    page.Click (20, 48);
    ASSERT_TRUE (menus[0]->IsDropDownOpen());
    const struct
    {
        long x;
        int open;
    } moves[] = { { 60, 1 }, { 100, 2 }, { 20, 0 } };
    // After the first click no further press is needed: each move opens the menu under the pointer
    // and closes the previous one, to the right and back again.
    for (const auto& m : moves)
    {
        page.Move (m.x, 48);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (i == m.open, menus[i]->IsDropDownOpen()) << m.x << " menu " << i;
        EXPECT_EQ (2, LookOf (*menus[m.open]));
    }
    // The last move went back to the first menu, so the third one finds that as its open sibling.
    EXPECT_EQ (menus[0].Get(), menus[2]->FindOpenSiblingMenu().Get());
}

TEST (ComboMenu, AnActivatedItemClosesTheDropDownAndKeepsThePopup)
{
    MenuPage page (Placed (LCommandLogPanel::kClassName, "owner", "LL", 0, 0, 300, 200, "",
                           ComboMenuOf ("menu", 10, 10, 40, 80)));
    RCPtr<LComboMenu> combo = page.Get<LComboMenu> ("owner/menu");
    RCPtr<LCommandLogPanel> owner = page.Get<LCommandLogPanel> ("owner");
    ASSERT_NE (nullptr, combo.Get());
    combo->SetMenu (MenuOf ({ { "Open", "NID_CMD_OPEN" }, { "Save", "NID_CMD_SAVE" } }));
    RCPtr<LPopupMenu> popup = combo->GetPopupMenu();
    // A popup that is kept for reuse must not be transient, or closing it would discard it.
    EXPECT_FALSE (popup->IsTransient());
    EXPECT_LE (0, popup->GetTabIndex());
    page.Click (20, 18);
    ASSERT_TRUE (combo->IsDropDownOpen());
    RCPtr<NotificationLog> log (new NotificationLog());
    log->Watch (popup.Get(), "popup", { "NID_ITEM_ACTIVATED" });
    const RectT<double> row = popup->GetItemRect (0);
    const PointT<double> origin = popup->GetContentOrigin();
    page.Click (static_cast<long> (origin.x + row.x + 10), static_cast<long> (origin.y + row.y + 8));
    EXPECT_EQ (std::vector<std::string> ({ "popup NID_ITEM_ACTIVATED" }), log->entries);
    // The command goes to the combo menu itself, the first ancestor that is
    // no popup, not further up.
    EXPECT_TRUE (owner->commands.empty());
    EXPECT_FALSE (combo->IsDropDownOpen());
    // Lets queued work run before the popup is compared, so that a delayed removal would show up
    // here.
    page.TickAt (10);
    EXPECT_EQ (popup.Get(), combo->GetPopupMenu().Get());
    page.Click (20, 18);
    EXPECT_TRUE (combo->IsDropDownOpen()) << "and opens again";
}

// A press that opens the menu goes on in the popup: its capture point is the
// press, in the popup's own place.
TEST (ComboMenu, ThePopupTakesTheHeldPressWhereItWas)
{
    // With the owner at 0, 0 the owner's and the page's coordinates are the same and a mix-up
    // would go unnoticed; the offset of 5, 7 tells them apart.
    const struct
    {
        int ownerX, ownerY;
    } cases[] = { { 0, 0 }, { 5, 7 } };
    for (const auto& c : cases)
    {
        MenuPage page (Placed (LCommandLogPanel::kClassName, "owner", "LL", c.ownerX, c.ownerY, 200, 150, "",
                               ComboMenuOf ("menu", 10, 10, 40, 80)));
        RCPtr<LComboMenu> combo = page.Get<LComboMenu> ("owner/menu");
        ASSERT_NE (nullptr, combo.Get());
        combo->SetMenu (MenuOf ({ { "Open", "NID_CMD_OPEN" } }));
        RCPtr<LPopupMenu> popup = combo->GetPopupMenu();
        // The menu is at 10, 10 in its owner, so this is 10 right of and 8 below its corner: 25,
        // 25 on the page for the second case.
        const long x = c.ownerX + 20, y = c.ownerY + 18;
        page.Press (x, y);
        ASSERT_TRUE (combo->IsDropDownOpen()) << c.ownerX;
        EXPECT_TRUE (popup->IsCaptured()) << c.ownerX;
        // The capture point is in the popup's parent's coordinates.
        const PointT<double> capture = popup->GetConditionsParam()->capturePoint;
        const PointT<double> screen = popup->GetScreenRect();
        // Subtracting the popup's position in its parent and adding its position on the screen
        // turns the capture point into page coordinates, where it must equal the press.
        EXPECT_EQ (PointT<double> (x, y), PointT<double> (capture.x - popup->GetRect().x + screen.x,
                                                          capture.y - popup->GetRect().y + screen.y))
            << c.ownerX;
        page.Release (x, y);
    }
}

TEST (ComboMenu, WithoutItsPopupItReportsAndDoesNothing)
{
    MenuPage page (Placed (LComboMenu::kClassName, "menu", "LL", 10, 10, 40, 16));
    RCPtr<LComboMenu> combo = page.Get<LComboMenu> ("menu");
    ASSERT_NE (nullptr, combo.Get());
    // Read before the pointer moves, so the test compares with the menu's own resting look rather
    // than with a fixed number.
    const int look = LookOf (*combo);
    std::string output = CapturedStderrOf ([&] {
        page.Move (20, 18);
        page.Click (20, 18);
    });
    EXPECT_EQ (look, LookOf (*combo)) << "no pointer-over look for a menu that cannot open";
    EXPECT_FALSE (combo->IsDropDownOpen());
    EXPECT_NE (std::string::npos, output.find ("ComboMenu"));
}

TEST (ControlTabIndex, CountsFromTheFirstFocusableSiblingInTabOrder)
{
    // Negative tab stops make controls unfocusable and sort them first.
    MenuPage page (Placed ("Framework.Panel", "c", "LL", 0, 0, 20, 10, "TabStop=\"1\"")
                   + Placed ("Framework.Panel", "a", "LL", 0, 10, 20, 10, "TabStop=\"-3\"")
                   + Placed ("Framework.Panel", "e", "LL", 0, 20, 20, 10, "TabStop=\"2\"")
                   + Placed ("Framework.Panel", "b", "LL", 0, 30, 20, 10, "TabStop=\"-2\"")
                   + Placed ("Framework.Panel", "d", "LL", 0, 40, 20, 10, "TabStop=\"-1\""));
    // The order by tab stop is a, b, d, c, e. The first focusable one, c, gets 0 and the others
    // their distance from it, so a is -3 and e is 1. The index is not the tab stop itself: c has
    // tab stop 1.
    const struct
    {
        const char* name;
        std::int32_t index;
    } cases[] = { { "a", -3 }, { "b", -2 }, { "d", -1 }, { "c", 0 }, { "e", 1 } };
    for (const auto& c : cases)
    {
        RCPtr<LControl> control = page.Top()->FindChild (c.name);
        ASSERT_NE (nullptr, control.Get()) << c.name;
        EXPECT_EQ (c.index < 0, control->IsNotFocusable (false)) << c.name;
        EXPECT_EQ (c.index, control->GetTabIndex()) << c.name;
    }
    // Without a parent: 0 when focusable, -1 when not.
    RCPtr<LControl> alone (new LPanel (nullptr, "alone"));
    alone->SetNotFocusable (false);
    EXPECT_EQ (0, alone->GetTabIndex());
    alone->SetNotFocusable (true);
    EXPECT_EQ (-1, alone->GetTabIndex());
}

} // namespace main_menu_test
