#include "DevicePagesHelpers.h"
#include "TestModuleHelpers.h"

#include "System/KeyUtils.h"

#include <functional>

using namespace KZ;
using namespace KZTest;

namespace
{

// "view", a diagnostic page over the whole top panel.
std::string DiagnosticPage (const std::string& inner, const std::string& className = "TestApp.DiagnosticPage")
{
    return Placed (className, "view", "LL", 0, 0, 400, 300, "", inner);
}

// One page with its view, tab control and page holder looked up once. The page is declared first
// because members are built in that order and destroyed in reverse, so the three references are
// released before the page goes.
struct TabView
{
    explicit TabView (std::initializer_list<const char*> names, const std::string& className = "TestApp.DiagnosticPage")
        : page (DiagnosticPage (TabControlOf (names), className))
    {
        view = page.Get<LTabControlTestModuleView> ({ "view" });
        tabs = page.Get<LTabControl> ({ "view", "tabControl" });
        // If the tab control was not created, the holder stays empty, so construction gets through
        // and the test's own null check on the view can report createOutput.
        holder = tabs != nullptr ? tabs->GetPageHolder() : RCPtr<LControl>();
    }
    // Tests dereference the result at once, so the name must be one of those given to the
    // constructor.
    RCPtr<LTestPage> PageAt (const char* name) { return page.Get<LTestPage> ({ "view", "tabControl", "pageHolder", name }); }
    // Needs a tab control; call it only after the test has checked that the page was created.
    std::string Selected() { return tabs->GetSelectedTabName().GetCString(); }

    DevicePage page;
    RCPtr<LTabControlTestModuleView> view;
    RCPtr<LTabControl> tabs;
    RCPtr<LControl> holder;
};

using R = ITestModule::TestResult;

} // namespace

// Page b is given the plain panel class, so it has a tab but is not collected. The module list is
// therefore shorter than the tab list: index 1 is page c, although c is the third tab.
TEST (TabControlView, BothPageClassesCollectTheTestPagesInTabOrder)
{
    for (const char* className : { "TestApp.DiagnosticPage", "TestApp.CalibrationPage" })
    {
        SCOPED_TRACE (className);
        DevicePage page (DiagnosticPage (TabControl (TabButton ("a", 0) + TabButton ("b", 1) + TabButton ("c", 2),
                                                     TabPage ("a") + TabPage ("b", "", "Framework.Panel") + TabPage ("c")),
                                         className));
        RCPtr<LTabControlTestModuleView> view = page.Get<LTabControlTestModuleView> ({ "view" });
        ASSERT_NE (nullptr, view.Get()) << page.createOutput;
        RCPtrArray<ITestModule> modules (view->GetChildModules());
        ASSERT_EQ (2u, modules.GetCount()) << "the plain panel is no module";
        // Both sides are brought to LTestPage pointers before comparing, as the interface pointer
        // and the page pointer may hold different addresses for the same object.
        EXPECT_EQ (page.Get<LTestPage> ({ "view", "tabControl", "pageHolder", "a" }).Get(),
                   dynamic_cast<LTestPage*> (modules.GetAt (0).Get()));
        EXPECT_EQ (page.Get<LTestPage> ({ "view", "tabControl", "pageHolder", "c" }).Get(),
                   dynamic_cast<LTestPage*> (modules.GetAt (1).Get()));
    }
}

// The state of a button is the number of its page's result, with 4 added when the page is selected
// and the holder is enabled. The numbers used here are Untested 0, Failed 1, Passed 2, Testing 3
// and Inconclusive 4.
TEST (TabControlView, TabButtonsShowThePageResultPlusFourForTheSelectedEnabledPage)
{
    struct Case
    {
        const char* what;
        R a, b, c;
        const char* selected;
        bool holderEnabled;
        std::vector<int> states;
    };
    // In "each result", Failed gives 1, Passed gives 2, and the selected Testing page gives 3 + 4
    // = 7. The sum is not unique: 4 is either an unselected Inconclusive page or a selected
    // Untested one, which the second case pins down. In the last case a is selected but the holder
    // is disabled, so it shows a bare 2.
    const Case cases[] = {
        { "all untested", R::Untested, R::Untested, R::Untested, "a", true, { 4, 0, 0 } },
        { "unselected inconclusive equals selected untested", R::Inconclusive, R::Untested, R::Untested, "b", true,
          { 4, 4, 0 } },
        { "each result", R::Failed, R::Passed, R::Testing, "c", true, { 1, 2, 7 } },
        { "selected inconclusive", R::Passed, R::Inconclusive, R::Failed, "b", true, { 2, 8, 1 } },
        { "selected but the holder disabled", R::Passed, R::Failed, R::Untested, "a", false, { 2, 1, 0 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new tree for each case keeps results and selection from carrying over to the next.
        TabView tv ({ "a", "b", "c" });
        ASSERT_NE (nullptr, tv.view.Get()) << tv.page.createOutput;
        tv.PageAt ("a")->result = c.a;
        tv.PageAt ("b")->result = c.b;
        tv.PageAt ("c")->result = c.c;
        tv.tabs->SelectTabByName (c.selected);
        // Set after the selection, because changing the selected tab can itself disable the
        // holder.
        tv.holder->SetEnabled (c.holderEnabled);
        // The results were written straight into the fields, so the looks are refreshed by an
        // explicit call before they are read.
        tv.view->UpdateTabButtonLooks();
        EXPECT_EQ (c.states, ButtonStates (tv.tabs));
    }
}

TEST (TabControlView, ATabButtonThatIsNoMultiStateButtonIsLeftAlone)
{
    DevicePage page (DiagnosticPage (TabControl (TabButton ("a", 0) + TabButton ("b", 1, "Framework.Button"),
                                                 TabPage ("a") + TabPage ("b"))));
    RCPtr<LTabControlTestModuleView> view = page.Get<LTabControlTestModuleView> ({ "view" });
    ASSERT_NE (nullptr, view.Get()) << page.createOutput;
    RCPtr<LControl> plain = page.Get ({ "view", "tabControl", "buttonHolder", "b" });
    // A marker value that is not a whole state number; if the update wrote any state to this
    // button, the marker would be lost.
    plain->SetValue (0.25);
    page.Get<LTestPage> ({ "view", "tabControl", "pageHolder", "a" })->result = R::Failed;
    page.Get<LTestPage> ({ "view", "tabControl", "pageHolder", "b" })->result = R::Passed;
    view->UpdateTabButtonLooks();
    EXPECT_EQ (0.25, plain->GetValue());
    // Failed is 1 and 4 is added, so page a is selected with the holder enabled without the test
    // having asked for either.
    EXPECT_EQ (5, page.Get<LMultiStateButton> ({ "view", "tabControl", "buttonHolder", "a" })->GetState());
}

// The search looks only at pages after the one that passed and takes the first whose result is
// anything but Passed. With a passing, b Passed and c Failed, it skips b and selects c. With d
// passing it stays on d, although a, b and c are all untested.
TEST (TabControlView, APassingPageMovesOnToTheNextPageThatHasNotPassed)
{
    struct Case
    {
        const char* what;
        std::vector<R> before; // pages a, b, c, d
        const char* passing;
        const char* expected;  // the page selected afterwards
        // Chooses the expectations below: a move must also enable the holder and set the focus,
        // while no move must leave the holder as it was.
        bool moved;
    };
    const Case cases[] = {
        { "passed pages are passed over", { R::Untested, R::Passed, R::Failed, R::Untested }, "a", "c", true },
        { "testing counts as not passed", { R::Untested, R::Testing, R::Passed, R::Untested }, "a", "b", true },
        { "inconclusive counts as not passed", { R::Untested, R::Passed, R::Inconclusive, R::Untested }, "a", "c", true },
        { "the last page: no wrap", { R::Untested, R::Untested, R::Untested, R::Untested }, "d", "d", false },
        { "nothing later to do", { R::Untested, R::Passed, R::Passed, R::Passed }, "b", "b", false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        TabView tv ({ "a", "b", "c", "d" });
        ASSERT_NE (nullptr, tv.view.Get()) << tv.page.createOutput;
        const char* names[] = { "a", "b", "c", "d" };
        for (int i = 0; i < 4; ++i)
            tv.PageAt (names[i])->result = c.before[static_cast<std::size_t> (i)];
        tv.tabs->SelectTabByName (c.passing);
        // Disabled beforehand so that an enabled holder afterwards can only come from the move,
        // and a disabled one shows that nothing was touched.
        tv.holder->SetEnabled (false);
        // Attached after the results and the selection are set up, so it records just what the
        // publishing below causes.
        RCPtr<LResultRecorder> recorder = LResultRecorder::On (RCPtr<LControl> (tv.view.Get()));

        CapturedStderrOf ([&] { tv.PageAt (c.passing)->Publish (R::Passed); });

        EXPECT_EQ (c.expected, tv.Selected());
        ASSERT_EQ (2u, recorder->results.size()) << "before and after the page change";
        // The expected value is read after everything has settled. The first report must already
        // equal it, so the new pass is counted before the page changes, and changing the page does
        // not alter the overall result.
        EXPECT_EQ (static_cast<int> (tv.view->GetTestResult()), recorder->results[0]);
        EXPECT_EQ (static_cast<int> (tv.view->GetTestResult()), recorder->results[1]);
        if (c.moved)
        {
            EXPECT_TRUE (tv.holder->IsEnabled()) << "the page holder is enabled";
            // The focus reads "f" plus the page name when it is inside a page, and the bare page
            // name when it is on the tab button. Here "fc" means page c was entered, not just
            // shown.
            EXPECT_EQ (std::string ("f") + c.expected, tv.page.Focused()) << "the page has the focus";
            const int index = tv.tabs->GetTabIndex (c.expected);
            // The new page shows its own result plus 4, as it is selected and the holder is
            // enabled: a Failed page c gives 1 + 4 = 5, a Testing page b gives 3 + 4 = 7.
            EXPECT_EQ (static_cast<int> (tv.PageAt (c.expected)->result) + 4, ButtonStates (tv.tabs)[static_cast<std::size_t> (index)]);
        }
        else
            EXPECT_FALSE (tv.holder->IsEnabled()) << "nothing changed";
    }
}

// This search is narrower than the move after a pass: a Testing page is skipped here but would be
// chosen there. Starting from a, it passes over b (Testing) and selects c (Failed). Page a is
// untested too, so the search begins after the given page, not on it.
TEST (TabControlView, TheIncompleteSearchSelectsOnlyUntestedOrFailedPages)
{
    TabView tv ({ "a", "b", "c", "d" });
    ASSERT_NE (nullptr, tv.view.Get()) << tv.page.createOutput;
    tv.PageAt ("b")->result = R::Testing;
    tv.PageAt ("c")->result = R::Failed;
    tv.holder->SetEnabled (false);
    tv.view->SelectNextIncompletePage (RCPtr<ITestModule> (tv.PageAt ("a").Get()));
    EXPECT_EQ ("c", tv.Selected());
    EXPECT_FALSE (tv.holder->IsEnabled()) << "the focus mode is left alone";
    // An empty module makes the first page itself a candidate, so the untested page a is selected.
    tv.view->SelectNextIncompletePage (RCPtr<ITestModule>());
    EXPECT_EQ ("a", tv.Selected()) << "empty: from the first page";
    // Pages a and c are still incomplete, yet the selection stays put, because the search does not
    // wrap round.
    tv.view->SelectNextIncompletePage (RCPtr<ITestModule> (tv.PageAt ("d").Get()));
    EXPECT_EQ ("a", tv.Selected()) << "nothing after the last page";
}

TEST (TabControlView, AttachingTheViewAgainSelectsTheFirstPage)
{
    TabView tv ({ "a", "b", "c" });
    ASSERT_NE (nullptr, tv.view.Get()) << tv.page.createOutput;
    tv.tabs->SelectTabByName ("c");
    // A result other than Untested gives the button check at the end a state that differs from 0.
    tv.PageAt ("a")->result = R::Failed;
    // Holds the tree while the root window has no root control, so that the same controls can be
    // attached again.
    RCPtr<LControl> top = tv.page.root->GetRootControl();
    tv.page.root->SetRootControl (nullptr);
    EXPECT_EQ ("c", tv.Selected());
    // Enabled on purpose, so that finding it disabled after attaching shows the change of tab did
    // it.
    tv.holder->SetEnabled (true);
    tv.page.root->SetRootControl (top);
    EXPECT_EQ ("a", tv.Selected());
    EXPECT_FALSE (tv.holder->IsEnabled()) << "leaving c disabled the page holder";
    // Failed without the added 4, since the holder is disabled by then.
    EXPECT_EQ (1, ButtonStates (tv.tabs)[0]) << "the looks are set as well";
}

// Only the plain keys are handled by the view. With Shift or Ctrl held they count as other keys:
// they reach the top panel and leave both the focus and the holder alone.
TEST (TabControlView, EscapeOrEnterInAPageReturnsToTheTabButtons)
{
    struct Case
    {
        const char* what;
        KeyCode key;
        bool toButtons; // else the key climbs to the top panel
    };
    const Case cases[] = {
        { "Escape", KeyCode::VirtualKey (VKEY_ESCAPE), true },
        { "Enter", KeyCode::VirtualKey (VKEY_RETURN), true },
        { "Shift+Escape climbs", KeyCode::VirtualKey (VKEY_ESCAPE, KeyCode::kFlagShift), false },
        { "Ctrl+Enter climbs", KeyCode::VirtualKey (VKEY_RETURN, KeyCode::kFlagCtrl), false },
        { "another key climbs", KeyCode::VirtualKey (VKEY_F5), false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        TabView tv ({ "a", "b" });
        ASSERT_NE (nullptr, tv.view.Get()) << tv.page.createOutput;
        // Tabs lie side by side, each kTabWidth wide, so this point is ten units into the second
        // one, b.
        tv.page.Click (kTabWidth + 10, 10);
        ASSERT_EQ ("fb", tv.page.Focused()) << "a click enters the page";
        ASSERT_TRUE (tv.holder->IsEnabled());
        const std::string log = CapturedStderrOf ([&] { tv.page.Key (c.key); });
        if (c.toButtons)
        {
            EXPECT_FALSE (tv.holder->IsEnabled());
            EXPECT_EQ ("b", tv.page.Focused());
            EXPECT_TRUE (tv.page.Top()->keys.empty());
            EXPECT_NE (std::string::npos, log.find ("LTabControlTestModuleView::OnUnhandledChildKey handling")) << log;
            EXPECT_EQ (0, ButtonStates (tv.tabs)[1]) << "the selected page is disabled now: no +4";
        }
        else
        {
            EXPECT_TRUE (tv.holder->IsEnabled());
            EXPECT_EQ ("fb", tv.page.Focused());
            // The top panel logs the keys that reach it, so exactly one entry with this code shows
            // that the key climbed once.
            EXPECT_EQ (std::vector<std::int32_t> { c.key.code }, tv.page.Top()->keys);
        }
    }
}

// The handler is called directly, so whatever routing comes before it plays no part. It must
// report KZ_OK and leave focus, holder and the top panel's key log untouched, whichever modifiers
// are held.
TEST (TabControlView, TabKeysThatReachTheViewUnhandledAreDropped)
{
    const KeyCode keys[] = { KeyCode::VirtualKey (VKEY_TAB), KeyCode::VirtualKey (VKEY_TAB, KeyCode::kFlagShift),
                             KeyCode::VirtualKey (VKEY_TAB, KeyCode::kFlagCtrl | KeyCode::kFlagAlt) };
    TabView tv ({ "a", "b" });
    ASSERT_NE (nullptr, tv.view.Get()) << tv.page.createOutput;
    tv.page.Click (10, 10);
    for (const KeyCode& key : keys)
    {
        EXPECT_EQ (KZ_OK, tv.view->OnUnhandledChildKey (RCPtr<LKeyParam> (new LKeyParam (key, true))));
        EXPECT_EQ ("fa", tv.page.Focused());
        EXPECT_TRUE (tv.holder->IsEnabled());
    }
    EXPECT_TRUE (tv.page.Top()->keys.empty());
    // A key of any other kind still climbs.
    tv.view->OnUnhandledChildKey (RCPtr<LKeyParam> (new LKeyParam (KeyCode::Character ('x'), true)));
    // The count of one also proves that the log does record keys, which gives the empty check
    // above its meaning.
    EXPECT_EQ (1u, tv.page.Top()->keys.size());
}

TEST (TabControlView, FocusAlongTheButtonsShowsEachPageAndAClickEntersIt)
{
    TabView tv ({ "a", "b", "c" });
    ASSERT_NE (nullptr, tv.view.Get()) << tv.page.createOutput;
    // Puts the focus on the button of the selected tab and disables the holder; page a is selected
    // at this point.
    tv.view->FocusTabButtons();
    EXPECT_EQ ("a", tv.page.Focused());
    EXPECT_FALSE (tv.holder->IsEnabled());

    tv.page.Key (KeyCode::VirtualKey (VKEY_TAB));
    EXPECT_EQ ("b", tv.page.Focused());
    EXPECT_EQ ("b", tv.Selected()) << "the focused button's page shows";
    EXPECT_TRUE (tv.PageAt ("b")->IsVisible());
    EXPECT_FALSE (tv.holder->IsEnabled()) << "still moving along the buttons";
    // Page b is selected, but with the holder disabled it gets no added 4, so the three untested
    // pages look alike.
    EXPECT_EQ ((std::vector<int> { 0, 0, 0 }), ButtonStates (tv.tabs));

    // A click, unlike the Tab key, goes into the page: the holder is enabled, the focus moves
    // inside, and c now shows 0 + 4.
    tv.page.Click (2 * kTabWidth + 10, 10);
    EXPECT_EQ ("c", tv.Selected());
    EXPECT_TRUE (tv.holder->IsEnabled());
    EXPECT_EQ ("fc", tv.page.Focused());
    EXPECT_EQ ((std::vector<int> { 0, 0, 4 }), ButtonStates (tv.tabs));
}

// From the buttons, Ctrl+Tab steps to a neighbouring tab and selects it. From inside a page the
// same key only steps out to that page's own button, so b stays selected and a second press would
// be needed to move on.
TEST (TabControlView, CtrlTabMovesAlongTheTopLevelButtonsOrLeavesAPage)
{
    struct Case
    {
        const char* what;
        bool inPage;      // the focus starts in page b, else on button b
        unsigned flags;   // with Ctrl
        const char* focused;
        const char* selected;
    };
    const Case cases[] = {
        { "forward along the buttons", false, KeyCode::kFlagCtrl, "c", "c" },
        { "Shift goes backwards", false, KeyCode::kFlagCtrl | KeyCode::kFlagShift, "a", "a" },
        { "inside a page: back to the buttons", true, KeyCode::kFlagCtrl, "b", "b" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        TabView tv ({ "a", "b", "c" });
        ASSERT_NE (nullptr, tv.view.Get()) << tv.page.createOutput;
        tv.page.Click (kTabWidth + 10, 10);
        // Both starting points come from the same click on b, so b is selected either way and only
        // the place of the focus differs.
        if (! c.inPage)
            tv.view->FocusTabButtons();
        ASSERT_EQ (c.inPage ? "fb" : "b", tv.page.Focused());
        CapturedStderrOf ([&] { tv.page.Key (KeyCode::VirtualKey (VKEY_TAB, c.flags)); });
        EXPECT_EQ (c.focused, tv.page.Focused());
        EXPECT_EQ (c.selected, tv.Selected());
        EXPECT_FALSE (tv.holder->IsEnabled());
    }
}

// A control named "tabControl" of the wrong class gives the same message as none at all. A wrong
// control among the tab buttons fails at a different check, hence the other opening text.
TEST (TabControlView, InitialisationFailsForAMissingTabControlOrATabButtonThatIsNoButton)
{
    struct Case
    {
        const char* what;
        std::string inner;
        std::string start;
    };
    const Case cases[] = {
        { "no tab control", Placed ("Framework.Panel", "other", "LL", 0, 0, 10, 10),
          "Runtime Error : Null Pointer : Failed to find tab control" },
        { "a tab control of another class", Placed ("Framework.Panel", "tabControl", "LL", 0, 0, 10, 10),
          "Runtime Error : Null Pointer : Failed to find tab control" },
        { "a tab button that is no button",
          TabControl (TabButton ("a", 0) + Placed ("Framework.Panel", "b", "LL", 60, 0, 50, 30), TabPage ("a") + TabPage ("b")),
          "Failed Result" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The page itself is created empty, and "bad" is passed separately as a definition. It can
        // then be created by name below, where the exception can be caught.
        DevicePage page ("", Placed ("TestApp.DiagnosticPage", "bad", "LL", 0, 0, 400, 300, "", c.inner));
        std::string text;
        CapturedStderrOf ([&] { text = ExceptionTextOf ([&] { page.services.factory->CreateControlByName ("bad", nullptr); }); });
        EXPECT_TRUE (StartsWith (text, c.start)) << text;
        // The text must name the source file and a line, but the number is left out so that edits
        // to that file do not break the test.
        EXPECT_NE (std::string::npos, text.find ("TabControlTestModuleView.cpp : Line ")) << text;
    }
}

// A page that is found is returned without any output. A control that is no module ("b") and a
// name that does not exist ("zz") both give an empty pointer and a report.
TEST (TabControlView, GetChildModuleFindsAPageByNameAsTheAskedInterface)
{
    DevicePage page (DiagnosticPage (TabControl (TabButton ("a", 0) + TabButton ("b", 1) + TabButton ("c", 2),
                                                 TabPage ("a") + TabPage ("b", "", "Framework.Panel") + TabPage ("c"))));
    RCPtr<LTabControlTestModuleView> view = page.Get<LTabControlTestModuleView> ({ "view" });
    ASSERT_NE (nullptr, view.Get()) << page.createOutput;

    RCPtr<ITestModule> a;
    EXPECT_TRUE (CapturedStderrOf ([&] { a = view->GetChildModule<ITestModule> ("a"); }).empty());
    EXPECT_EQ (page.Get<LTestPage> ({ "view", "tabControl", "pageHolder", "a" }).Get(), dynamic_cast<LTestPage*> (a.Get()));
    RCPtr<LTestPage> c;
    CapturedStderrOf ([&] { c = view->GetChildModule<LTestPage> ("c"); });
    EXPECT_EQ (page.Get<LTestPage> ({ "view", "tabControl", "pageHolder", "c" }).Get(), c.Get());

    for (const char* name : { "b", "zz" })
    {
        RCPtr<ITestModule> none;
        const std::string report = CapturedStderrOf ([&] { none = view->GetChildModule<ITestModule> (name); });
        EXPECT_EQ (nullptr, none.Get()) << name;
        // The report names the header, not the source file, because this lookup is a template
        // defined there.
        EXPECT_NE (std::string::npos, report.find ("TabControlTestModuleView.h")) << name << ": " << report;
    }

    // Constructed directly instead of from a skin, so it has no tab control to search; the lookup
    // must still return empty and report.
    RCPtr<LTabControlTestModuleView> bare (new LTabControlTestModuleView (RCPtr<LControl>(), "bare"));
    RCPtr<ITestModule> none;
    const std::string report = CapturedStderrOf ([&] { none = bare->GetChildModule<ITestModule> ("a"); });
    EXPECT_EQ (nullptr, none.Get());
    EXPECT_NE (std::string::npos, report.find ("TabControlTestModuleView.h")) << report;
}

// Coming back to a nested tab view must keep the tab the operator last saw, unlike attaching a
// view to the root window, which selects its first page.
TEST (TabControlView, AGroupEnteredFromOutsideShowsItsSelectedPageListening)
{
    // "view" holds page "a" and the group "g", itself a tab view of x, y, z.
    // The operator has looked at y, then gone to a; the selection then comes
    // back to g by each of the moves.
    const std::string inner = TabControl (TabButton ("x", 0) + TabButton ("y", 1) + TabButton ("z", 2),
                                          TabPage ("x") + TabPage ("y") + TabPage ("z"), 170);
    // The group "g" is a page of the outer tab control and the owner of the inner one, so its view
    // is both a child module and a parent.
    const std::string outer = TabControl (TabButton ("a", 0) + TabButton ("g", 1),
                                          TabPage ("a") + Placed ("TestApp.DiagnosticPage", "g", "LL", 0, 0, 400, 200, "", inner));
    struct Move
    {
        const char* what;
        std::function<void (DevicePage&, LTestPage&)> act;
    };
    // The two ways back differ in who starts them: the first is the view's own move after a pass,
    // where g still has untested pages, and the second is a click on the tab.
    const Move moves[] = {
        { "a passing", [] (DevicePage&, LTestPage& a) { a.Publish (R::Passed); } },
        { "g's tab tapped", [] (DevicePage& page, LTestPage&) { page.Click (kTabWidth + 10, 10); } },
    };
    for (const Move& move : moves)
    {
        SCOPED_TRACE (move.what);
        DevicePage page (DiagnosticPage (outer));
        const RCPtr<LTabControl> tabs = page.Get<LTabControl> ({ "view", "tabControl" });
        const RCPtr<LTabControl> innerTabs = page.Get<LTabControl> ({ "view", "tabControl", "pageHolder", "g", "tabControl" });
        const RCPtr<LTestPage> a = page.Get<LTestPage> ({ "view", "tabControl", "pageHolder", "a" });
        ASSERT_NE (nullptr, innerTabs.Get()) << page.createOutput;
        ASSERT_NE (nullptr, a.Get());
        std::string log = CapturedStderrOf ([&] {
            page.Click (kTabWidth + 10, 10);          // g
            // The inner tabs sit below the outer row, so adding kTabHeight makes the same x hit
            // the inner tab y.
            page.Click (kTabWidth + 10, kTabHeight + 10); // its y
            page.Click (10, 10);                      // a
        });
        ASSERT_EQ ("fa", page.Focused()) << log;
        // The inner selection must already be y before the move, or keeping it would prove
        // nothing; x is the inner first page.
        ASSERT_EQ ("y", std::string (innerTabs->GetSelectedTabName().GetCString()));

        log = CapturedStderrOf ([&] { move.act (page, *a); });

        EXPECT_EQ ("g", std::string (tabs->GetSelectedTabName().GetCString()));
        EXPECT_EQ ("y", std::string (innerTabs->GetSelectedTabName().GetCString())) << "the page shown stays selected\n" << log;
        EXPECT_TRUE (innerTabs->GetSelectedPage()->IsShowing (true));
        EXPECT_TRUE (innerTabs->GetSelectedPage()->IsEnabled (true)) << "it listens\n" << log;
        EXPECT_EQ ("fy", page.Focused()) << log;
        // Page y is untested, so its 4 comes wholly from being selected with the inner holder
        // enabled.
        EXPECT_EQ ((std::vector<int> { 0, 4, 0 }), ButtonStates (innerTabs)) << "its tab drawn selected";
        EXPECT_EQ (4, ButtonStates (tabs)[1]);
        // The final state alone would not show a jump from y to x and back, so the log is searched
        // for y ever having been left.
        EXPECT_EQ (std::string::npos, log.find ("TabPage y is becoming Unselected")) << log;
    }
}
