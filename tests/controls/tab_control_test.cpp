/*
 * Drives an LTabControl built from generated markup and checks how clicks, selection by index or
 * name, and absent buttons or pages affect the chosen tab, the visible page and the focus. Tabs
 * writes the markup, ControlsPage creates the controls from it, and a TabRecorder then listens to
 * the finished control. Since the recorder is created after the page, its log leaves out the
 * initial selection. Logs are compared whole, so the order of notifications and the page visible
 * during each one are checked together. Where a problem is expected, the tests also look for the
 * source file name in the captured error output.
 */
#include "CoreTestHelpers.h"
#include "StandardControlsHelpers.h"

#include <gtest/gtest.h>

namespace tab_control_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

using Log = std::vector<std::string>;

// Logs each tab notification with its payload's name and the pages showing
// at that moment: "NID_TAB_SELECTED b [b]".
class TabRecorder : public LNotificationClient
{
public:
    // Keeps a plain pointer, so the recorder does not hold the tab control alive. The tests
    // declare their RCPtr to the tabs before the recorder, and so it outlives the recorder.
    explicit TabRecorder (const RCPtr<LTabControl>& tabs) : mTabs (tabs.Get())
    {
        for (const char* id : { "NID_TAB_BUTTON_CLICKED", "NID_TAB_BECOMING_UNSELECTED", "NID_TAB_SELECTED" })
            RegisterForNotification (RCPtr<LNotificationDistributor> (tabs.Get()), id, 0);
    }
    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>&,
                                                       const ConstRCPtr<LNotification>& notification) override
    {
        // The cast gives null both for an absent payload and for one that is not a control; either
        // is logged as "-".
        const LControl* payload = dynamic_cast<const LControl*> (notification->GetPayload().Get());
        std::string entry = std::string (notification->GetName().GetCString()) + " "
                            + (payload != nullptr ? payload->GetName().GetCString() : "-") + " [";
        // Visibility is read while the notification is being delivered, which shows whether a
        // notification comes before or after the pages are switched.
        auto& pages = mTabs->GetPageHolder()->GetChildren();
        // Names are joined without a separator, so pages a and b left visible together would show
        // up as "[ab]" and fail the comparison.
        for (std::uint32_t i = 0; i < pages.GetCount(); ++i)
            if (pages.GetAt (i)->IsVisible())
                entry += pages.GetAt (i)->GetName().GetCString();
        log.push_back (entry + "]");
        return 1;
    }
    Log log;

private:
    LTabControl* mTabs;
};

// Buttons at x = 0, 50, 100, ... with the given tab stops (0: none given);
// a page per name, each holding one focusable button "f<name>".
std::string Tabs (const std::vector<std::string>& buttons, const std::vector<std::string>& pages,
                  const std::vector<int>& tabStops = {})
{
    std::string buttonList;
    for (std::size_t i = 0; i < buttons.size(); ++i)
    {
        // The list of tab stops may be shorter than the list of buttons. A button without an entry
        // gets 0, and then no TabStop attribute is written.
        const int stop = i < tabStops.size() ? tabStops[i] : 0;
        // Button i covers x from i * 50 to i * 50 + 40: a click at x = 60 lands on the second
        // button, one at x = 110 on the third.
        buttonList += Placed ("Framework.Button", buttons[i], "L14", static_cast<int> (i) * 50, 0, 40, 30,
                              stop != 0 ? "TabStop=\"" + std::to_string (stop) + "\"" : "");
    }
    std::string pageList;
    for (const std::string& page : pages)
        pageList += Placed ("Framework.Panel", page, "LL", 0, 0, 300, 170, "",
                            At ("Framework.Button", "f" + page, "L14", 10, 10, 40, 30));
    // Buttons and pages are separate lists under two holders, so a test can give them different
    // lengths or names.
    return Placed ("Framework.TabControl", "tabs", "LL", 0, 0, 300, 200, "",
                   Placed ("Framework.Panel", "buttonHolder", "LL", 0, 0, 300, 30, "", buttonList)
                       + Placed ("Framework.Panel", "pageHolder", "LL", 0, 30, 300, 170, "", pageList));
}

// Uses the same "-" for null as the recorder, so a failed lookup shows as a readable mismatch
// instead of a null dereference.
std::string Name (const RCPtr<LControl>& control)
{
    return control != nullptr ? control->GetName().GetCString() : "-";
}

} // namespace

TEST (TabControl, AClickAnnouncesSwitchesPagesAndFocusesThePage)
{
    ControlsPage page (Tabs ({ "a", "b", "c" }, { "a", "b", "c" }));
    RCPtr<LTabControl> tabs = page.Get<LTabControl> ("tabs");
    ASSERT_NE (nullptr, tabs.Get());
    EXPECT_EQ (3u, tabs->GetTabCount());
    EXPECT_EQ ("a", std::string (tabs->GetSelectedTabName().GetCString()));
    EXPECT_EQ ("a", Name (tabs->GetSelectedPage()));
    EXPECT_FALSE (tabs->GetPage (1)->IsVisible());
    RCPtr<TabRecorder> recorder (new TabRecorder (tabs));

    page.Click (60, 10);
    // Page a is still visible during the first two notifications and b during the last, so the
    // switch happens between leaving a and announcing b.
    EXPECT_EQ ((Log { "NID_TAB_BUTTON_CLICKED b [a]", "NID_TAB_BECOMING_UNSELECTED a [a]", "NID_TAB_SELECTED b [b]" }),
               recorder->log);
    EXPECT_EQ (1, tabs->GetSelectedTabIndex());
    EXPECT_TRUE (tabs->GetPage (1)->FindChild ("fb")->HasFocus()) << "the page took the focus";

    recorder->log.clear();
    // Takes the focus off "fb" first; otherwise the focus check after the second click would pass
    // without that click doing anything.
    tabs->GetTabButton (0)->SetFocus (true);
    page.Click (60, 10);
    EXPECT_EQ ((Log { "NID_TAB_BUTTON_CLICKED b [b]", "NID_TAB_SELECTED b [b]" }), recorder->log)
        << "the selected tab again: nothing left";
    EXPECT_TRUE (tabs->GetPage (1)->FindChild ("fb")->HasFocus());

    recorder->log.clear();
    // Applying the control's own descriptor again keeps b selected and sends just the selected
    // notification, with no click and no leaving.
    tabs->ApplyDescriptor (tabs->GetDescriptor());
    EXPECT_EQ ((Log { "NID_TAB_SELECTED b [b]" }), recorder->log) << "a skin change selects again";

    EXPECT_EQ ("c", Name (tabs->GetPageByName ("c")));
    EXPECT_EQ ("c", Name (tabs->GetTabButtonByName ("c")));
    EXPECT_EQ (nullptr, tabs->GetPageByName ("zz").Get());
    EXPECT_EQ (nullptr, tabs->GetTabButtonByName ("zz").Get());
}

TEST (TabControl, AnUnknownNameHidesEveryPage)
{
    ControlsPage page (Tabs ({ "a", "b" }, { "a", "b" }));
    RCPtr<LTabControl> tabs = page.Get<LTabControl> ("tabs");
    ASSERT_NE (nullptr, tabs.Get());
    RCPtr<TabRecorder> recorder (new TabRecorder (tabs));

    // An unknown name still returns KZ_OK; the problem shows only in the error output and in the
    // resulting state.
    const std::string reported = CapturedStderrOf ([&] { EXPECT_EQ (KZ_OK, tabs->SelectTabByName ("zz")); });
    EXPECT_NE (std::string::npos, reported.find ("TabControl.cpp"));
    EXPECT_EQ ((Log { "NID_TAB_BECOMING_UNSELECTED a [a]", "NID_TAB_SELECTED - []" }), recorder->log);
    // The requested name is kept although no tab bears it, while the index becomes -1 and the page
    // null. Name and index can therefore disagree.
    EXPECT_EQ ("zz", std::string (tabs->GetSelectedTabName().GetCString()));
    EXPECT_EQ (-1, tabs->GetSelectedTabIndex());
    EXPECT_EQ (nullptr, tabs->GetSelectedPage().Get());

    recorder->log.clear();
    tabs->SelectTabByName ("b");
    EXPECT_EQ ((Log { "NID_TAB_SELECTED b [b]" }), recorder->log) << "nothing was selected to leave";
}

TEST (TabControl, SelectTabCountsTabStopsWhileLookupsCountNaturally)
{
    // Stops 3, 1, 2 put the buttons in the order b, c, a, which differs from their order in the
    // markup.
    ControlsPage page (Tabs ({ "a", "b", "c" }, { "a", "b", "c" }, { 3, 1, 2 }));
    RCPtr<LTabControl> tabs = page.Get<LTabControl> ("tabs");
    ASSERT_NE (nullptr, tabs.Get());
    EXPECT_EQ ("b", std::string (tabs->GetSelectedTabName().GetCString())) << "first in tab-stop order";

    const char* byTabStop[] = { "b", "c", "a" };
    const char* natural[] = { "a", "b", "c" };
    // The same index means different tabs here: SelectTab (0) picks b, while GetTabButton (0) and
    // GetPage (0) return a, and GetTabIndex ("a") is 0.
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (KZ_OK, tabs->SelectTab (i));
        EXPECT_EQ (byTabStop[i], std::string (tabs->GetSelectedTabName().GetCString())) << i;
        EXPECT_EQ (natural[i], Name (tabs->GetTabButton (i)));
        EXPECT_EQ (natural[i], Name (tabs->GetPage (i)));
        EXPECT_EQ (static_cast<int> (i), tabs->GetTabIndex (natural[i]));
    }
    EXPECT_EQ (KZ_E_FAIL, tabs->SelectTab (3));
    EXPECT_EQ ("a", std::string (tabs->GetSelectedTabName().GetCString())) << "unchanged";
}

TEST (TabControl, WithoutButtonsInitialisationFails)
{
    ControlsPage page (Tabs ({}, { "a" }));
    RCPtr<LTabControl> tabs = page.Get<LTabControl> ("tabs");
    ASSERT_NE (nullptr, tabs.Get());
    // Initialisation already ran while the page was being created, so its report is looked for in
    // the output captured then.
    EXPECT_NE (std::string::npos, page.createOutput.find ("TabControl.cpp"));
    EXPECT_EQ (0u, tabs->GetTabCount());
    EXPECT_TRUE (tabs->GetSelectedTabName().GetLength() == 0) << "nothing selected";
    const std::string again = CapturedStderrOf ([&] { EXPECT_EQ (KZ_E_FAIL, tabs->Initialize()); });
    EXPECT_NE (std::string::npos, again.find ("TabControl.cpp"));
    // Page "a" exists in the markup, yet the lookup returns null because the control has no tabs.
    EXPECT_NO_THROW (EXPECT_EQ (nullptr, tabs->GetPage (0).Get()));
}

TEST (TabControl, MissingPagesGiveEmptyHoldersInsteadOfThrowing)
{
    // Pages pair with buttons by position: a with a, b with x, and c with nothing.
    ControlsPage page (Tabs ({ "a", "b", "c" }, { "a", "x" }));
    RCPtr<LTabControl> tabs = page.Get<LTabControl> ("tabs");
    ASSERT_NE (nullptr, tabs.Get());
    RCPtr<TabRecorder> recorder (new TabRecorder (tabs));

    const std::string reported = CapturedStderrOf ([&] {
        EXPECT_NO_THROW (EXPECT_EQ (nullptr, tabs->GetPage (2).Get()));
        EXPECT_NO_THROW (EXPECT_EQ (nullptr, tabs->GetTabButton (7).Get()));
        EXPECT_NO_THROW (EXPECT_EQ (nullptr, tabs->GetPageByName ("c").Get()));
        EXPECT_NO_THROW (page.Click (110, 10));
    });
    EXPECT_NE (std::string::npos, reported.find ("TabControl.cpp"));
    // The switch goes ahead without a page for c: a is left and hidden, and the selected
    // notification carries no control.
    EXPECT_EQ ((Log { "NID_TAB_BUTTON_CLICKED c [a]", "NID_TAB_BECOMING_UNSELECTED a [a]", "NID_TAB_SELECTED - []" }),
               recorder->log)
        << "every page hidden, none shown";
    // The index follows the button, so it is 2 even though that tab has no page.
    EXPECT_EQ (2, tabs->GetSelectedTabIndex());

    // A page under another name than its button is still paired by position.
    recorder->log.clear();
    const std::string mismatch = CapturedStderrOf ([&] { tabs->SelectTabByName ("b"); });
    // Tab c was selected without a page, so leaving it is still announced, with "-" as its
    // payload. With no tab selected at all, the leaving notification is absent.
    EXPECT_EQ ((Log { "NID_TAB_BECOMING_UNSELECTED - []", "NID_TAB_SELECTED x [x]" }), recorder->log);
    EXPECT_NE (std::string::npos, mismatch.find ("TabControl.cpp"));
}

} // namespace tab_control_test
