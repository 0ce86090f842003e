// The phantom power test: its on and off pages, the switch-off wait and the
// countdown dialog, with the test's clock and modal run.

#include "AnalogueLinesFixture.h"

#include "Controls/MultiStateButton.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace KZ;
using namespace KZTest;

namespace
{
// Loads the device page with the phantom power test; the wait of the
// initialisation is then over unless wait is false.
RCPtr<LControl> LoadTest (AnalogueLines& app, const std::string& waitDialog = WaitDialog(), bool wait = true)
{
    RCPtr<LControl> top = app.LoadPage (AnalogueSkin (PhantomPowerTest(), waitDialog));
    // The wait lasts 30 seconds from the switch-off at initialisation. Advancing by 40 puts it
    // well in the past, so a dialog seen later belongs to the step under test.
    if (wait)
        app.clock.Advance (40.0);
    return top;
}

// The operator enters the on page and switches phantom power on.
void SwitchOnFromTheOnPage (AnalogueLines& app)
{
    // The order matters: entering the page switches the line off and brings up the button that the
    // second click needs.
    app.Click (kOnTab);
    app.Click (kEnablePhantom);
    // A failed ASSERT leaves this helper only; the calling test carries on.
    ASSERT_EQ ("1", app.Line (kPhantomValue));
}

// Walks from the focused control up through its parents, so the answer is true for the control
// itself and for a child of it that took the focus. With no focus the loop does not run and the
// answer is false.
bool HoldsFocus (AnalogueLines& app, const RCPtr<LControl>& control)
{
    for (RCPtr<LControl> c = app.ui->root->GetFocusedControl(); c != nullptr; c = c->GetParent())
        if (c == control)
            return true;
    return false;
}

// Each text is "%.1f" of a value no greater than the one before.
void ExpectCountdown (const std::vector<std::string>& shown, const std::string& first)
{
    // front() and back() need at least one text, hence an ASSERT here.
    ASSERT_FALSE (shown.empty());
    EXPECT_EQ (first, shown.front());
    EXPECT_EQ ("0.0", shown.back());
    // Larger than a countdown can begin with, so the first text passes the comparison.
    double previous = 1e9;
    for (const std::string& text : shown)
    {
        char formatted[32];
        // Formatting the parsed number again must give the same text: "28.0" survives the round
        // trip, while "28" or "28.00" would not.
        std::snprintf (formatted, sizeof formatted, "%.1f", std::atof (text.c_str()));
        EXPECT_EQ (text, formatted);
        // Equal neighbours are allowed, since two ticks may show the same rounded value.
        EXPECT_LE (std::atof (text.c_str()), previous);
        previous = std::atof (text.c_str());
    }
}
} // namespace

TEST (PhantomPowerOnPage, ActivationSwitchesOffAndOffersTheButton)
{
    AnalogueLines app;
    ASSERT_NE (nullptr, LoadTest (app).Get());
    const RCPtr<LPhantomPowerOnSubtestView> page = app.OnPage();
    ASSERT_NE (nullptr, page.Get());
    EXPECT_TRUE (page->GetEnableButton()->IsVisible());
    EXPECT_FALSE (page->GetPanel()->IsVisible());

    // Left on elsewhere, with the panel showing.
    app.WriteBoardFile (kPhantomValue, "1");
    // Button and panel are set to the opposite of what entering the page should leave, so that the
    // checks after the click see real changes.
    page->GetPanel()->SetVisible (true);
    page->GetEnableButton()->SetVisible (false);
    const std::string written = CapturedStderrOf ([&] { app.Click (kOnTab); });
    EXPECT_TRUE (HoldsFocus (app, RCPtr<LControl> (page))) << "the click enters the page";
    EXPECT_TRUE (Contains (written, "LPhantomPowerOnSubtestView activates")) << written;
    EXPECT_EQ ("0", app.Line (kPhantomValue));
    EXPECT_TRUE (page->GetEnableButton()->IsVisible());
    EXPECT_FALSE (page->GetPanel()->IsVisible());
}

TEST (PhantomPowerOnPage, TheButtonSwitchesOnAndHandsOverToTheFocusedPanel)
{
    AnalogueLines app;
    ASSERT_NE (nullptr, LoadTest (app).Get());
    const RCPtr<LPhantomPowerOnSubtestView> page = app.OnPage();
    SwitchOnFromTheOnPage (app);
    // The module's own record has to agree with the line, as a later test shows that the two can
    // differ.
    EXPECT_TRUE (app.PhantomTest()->IsPhantomPowerOn());
    EXPECT_TRUE (page->GetPanel()->IsVisible());
    EXPECT_TRUE (HoldsFocus (app, RCPtr<LControl> (page->GetPanel())));
    EXPECT_FALSE (page->GetEnableButton()->IsVisible());
    EXPECT_EQ (0, app.modal->runs) << "switching on imposes no wait";
}

TEST (PhantomPowerOnPage, LeavingWithoutAVerdictSwitchesOffAndComingBackOffersTheButtonAgain)
{
    AnalogueLines app;
    ASSERT_NE (nullptr, LoadTest (app).Get());
    const RCPtr<LPhantomPowerOnSubtestView> page = app.OnPage();
    SwitchOnFromTheOnPage (app);

    // Going to the other tab is the way out without a verdict; the line must drop although nothing
    // was judged.
    app.Click (kOffTab);
    EXPECT_EQ ("0", app.Line (kPhantomValue));
    EXPECT_EQ (ITestModule::Untested, page->GetTestResult());

    app.Click (kOnTab);
    EXPECT_TRUE (page->GetEnableButton()->IsVisible());
    EXPECT_FALSE (page->GetPanel()->IsVisible());
    EXPECT_EQ ("0", app.Line (kPhantomValue));
}

TEST (PhantomPowerOnPage, AResetWhileOnSwitchesOffAndOffersTheButton)
{
    AnalogueLines app;
    ASSERT_NE (nullptr, LoadTest (app).Get());
    const RCPtr<LPhantomPowerOnSubtestView> page = app.OnPage();
    SwitchOnFromTheOnPage (app);
    // The reset is called directly while the page stays entered, so the page has to put its own
    // controls back without the help of an activation.
    page->ResetTestResult();
    EXPECT_EQ ("0", app.Line (kPhantomValue));
    EXPECT_FALSE (app.PhantomTest()->IsPhantomPowerOn());
    EXPECT_TRUE (page->GetEnableButton()->IsVisible());
    EXPECT_FALSE (page->GetPanel()->IsVisible());
}

TEST (PhantomPowerOffPage, EnteredSoonAfterTheInitialisationItCountsTheWaitDown)
{
    AnalogueLines app;
    ASSERT_NE (nullptr, LoadTest (app, WaitDialog(), false).Get());
    // Two of the 30 seconds have passed when the page is entered, which is why the countdown
    // begins at 28.0.
    app.clock.Advance (2.0);
    std::string written = CapturedStderrOf ([&] { app.Click (kOffTab); });
    EXPECT_TRUE (Contains (written, "LPhantomPowerOffSubtestView activates")) << written;
    ASSERT_EQ (1, app.modal->runs);
    ExpectCountdown (app.modal->shown[0], "28.0");
    // From 28.0 down to 0.0 in steps of one second makes 28 + 1 = 29 texts.
    EXPECT_EQ (29u, app.modal->shown[0].size()) << "one idle tick a second, closed at 0.0";
    EXPECT_EQ (0.0, app.PhantomTest()->GetRemainingWaitTime());
}

// The on and off tab buttons' states while the countdown box shows, after
// the on page was switched on and act moved the selection to the off page.
// A tab button's state is its page's result, plus 4 on the selected page.
template <class Act>
std::vector<int> TabStatesDuringTheCountdown (AnalogueLines& app, Act&& act, int& runs, std::string& log)
{
    std::vector<int> during;
    // A page that does not load gives an empty vector, which the callers' comparison reports.
    if (app.LoadPage (AnalogueSkin (PhantomPowerTest (true), WaitDialog())).Get() == nullptr)
        return during;
    // Lets the wait of the initialisation run out, so that the runs counted below were caused by
    // act.
    app.clock.Advance (40.0);
    SwitchOnFromTheOnPage (app);
    const RCPtr<LControl> holder = app.Control ("viewDevice/deviceTests/phantomPowerTest/tabControl/buttonHolder");
    if (holder == nullptr)
        return during;
    // The hook runs inside the modal run and so sees the tabs as the operator would while the box
    // is up. Reading them after act has returned could not tell whether they were marked before or
    // after the countdown.
    app.modal->duringRun = [&] (LRootWindow&, FakeOSWindow&) {
        for (const char* name : { "phantomPowerOnTest", "phantomPowerOffTest" })
            if (const RCPtr<LMultiStateButton> button = As<LMultiStateButton> (holder->FindChild (name)))
                during.push_back (button->GetState());
    };
    log = CapturedStderrOf ([&] { act(); });
    runs = app.modal->runs;
    return during;
}

TEST (PhantomPowerOffPage, TheTabsMarkTheOffPageBeforeTheCountdownShows)
{
    AnalogueLines app;
    int runs = 0;
    std::string log;
    const std::vector<int> during = TabStatesDuringTheCountdown (app, [&] { app.Click (kOffTab); }, runs, log);
    ASSERT_EQ (1, runs) << log;
    // The on page was left without a verdict (0) and the off page is untested but selected (0 +
    // 4).
    EXPECT_EQ ((std::vector<int> { 0, 4 }), during);
}

TEST (PhantomPowerOffPage, MovedToByTheOnPagesPassItMarksItsTabBeforeTheOneCountdown)
{
    AnalogueLines app;
    int runs = 0;
    std::string log;
    // Pass on the on page gives the verdict and moves the selection on, so no tab is clicked here.
    const std::vector<int> during = TabStatesDuringTheCountdown (app, [&] { app.Click (kPass); }, runs, log);
    // Leaving the on page and entering the off page both touch the wait; a second run would mean
    // that the operator sits through the countdown twice.
    ASSERT_EQ (1, runs) << log;
    // The on page passed (2); the off page is selected and enabled (0 + 4).
    EXPECT_EQ ((std::vector<int> { 2, 4 }), during) << log;
    EXPECT_TRUE (HoldsFocus (app, RCPtr<LControl> (app.OffPage().Get()))) << log;
}

TEST (PhantomPowerOffPage, TheDialogIsShownOnlyWhileMoreThanTwoSecondsRemain)
{
    struct Case
    {
        // Seconds from the initialisation to the click on the off tab.
        double since;
        int runs;
        const char* first;
    };
    // 30 - 28.0 leaves 2.0, which is not more than two, so no dialog. 30 - 27.9 leaves 2.1 and
    // shows it. At 30.5 the wait is over, and at 0.0 the full 30.0 is counted.
    const Case cases[] = { { 28.0, 0, "" }, { 27.9, 1, "2.1" }, { 30.5, 0, "" }, { 0.0, 1, "30.0" } };
    for (const Case& c : cases)
    {
        AnalogueLines app;
        ASSERT_NE (nullptr, LoadTest (app, WaitDialog(), false).Get());
        app.clock.Advance (c.since);
        app.Click (kOffTab);
        ASSERT_EQ (c.runs, app.modal->runs) << c.since;
        // shown has an entry for this run only if the dialog ran, so the index is guarded.
        if (c.runs > 0)
            ExpectCountdown (app.modal->shown[0], c.first);
    }
}

TEST (PhantomPowerOffPage, SwitchingOffAfterALongOffTimeRestartsTheWait)
{
    AnalogueLines app;
    ASSERT_NE (nullptr, LoadTest (app).Get());
    EXPECT_EQ (0.0, app.PhantomTest()->GetRemainingWaitTime()) << "off for 40 s";
    SwitchOnFromTheOnPage (app);
    // The five seconds pass with the power on. The wait counts from the switch-off, so the
    // countdown below begins at 30.0 and not at 25.0.
    app.clock.Advance (5.0);
    EXPECT_EQ (0.0, app.PhantomTest()->GetRemainingWaitTime()) << "switching on restarts nothing";
    app.Click (kOffTab);
    EXPECT_EQ ("0", app.Line (kPhantomValue));
    ASSERT_EQ (1, app.modal->runs);
    ExpectCountdown (app.modal->shown[0], "30.0");
}

TEST (PhantomPowerTest, FocusLeavingTheTestWhileOnSwitchesOffAndCountsThirtySeconds)
{
    AnalogueLines app;
    ASSERT_NE (nullptr, LoadTest (app).Get());
    SwitchOnFromTheOnPage (app);
    // The click takes the focus out of the whole test without entering the off page, so leaving
    // alone has to switch off and show the countdown.
    app.Click (kElsewhere);
    EXPECT_FALSE (HoldsFocus (app, RCPtr<LControl> (app.PhantomTest())));
    EXPECT_EQ ("0", app.Line (kPhantomValue));
    ASSERT_EQ (1, app.modal->runs);
    ExpectCountdown (app.modal->shown[0], "30.0");
    // Moving on within the test shows nothing more.
    app.clock.Advance (40.0);
    // Entering the on page switches off again, but the line is already low; had that restarted the
    // wait, the click on the off tab would show a second dialog.
    app.Click (kOnTab);
    app.Click (kOffTab);
    EXPECT_EQ (1, app.modal->runs);
}

TEST (PhantomPowerTest, ALineLeftOnElsewhereStillStartsTheWaitWhenSwitchedOff)
{
    AnalogueLines app;
    ASSERT_NE (nullptr, LoadTest (app).Get());
    // The GPIO page switched the line on; this view's own record says off.
    app.WriteBoardFile (kPhantomValue, "1");
    // Makes sure that record and line disagree. A switch-off that trusted the record would see no
    // change and skip the wait.
    ASSERT_FALSE (app.PhantomTest()->IsPhantomPowerOn());
    app.Click (kOffTab);
    EXPECT_EQ ("0", app.Line (kPhantomValue));
    ASSERT_EQ (1, app.modal->runs) << "the 48 V are still falling";
    ExpectCountdown (app.modal->shown[0], "30.0");
}

TEST (PhantomPowerTest, TheDialogsCloseButtonEndsTheWaitEarly)
{
    AnalogueLines app;
    ASSERT_NE (nullptr, LoadTest (app, WaitDialog(), false).Get());
    // The hook plays the operator inside the modal run, the only time at which the dialog can be
    // clicked.
    app.modal->duringRun = [&] (LRootWindow& root, FakeOSWindow& window) {
        const PointT<long> at (145, 65);
        // Pointer and button state are set on the window before each event, so that code asking
        // the window gets the same answer as the event gives: pressed for the first call, released
        // for the second.
        window.pointer = at;
        window.buttons |= 1;
        root.OnMouseButton (0, 1, 0, at, 0);
        window.buttons &= ~1u;
        root.OnMouseButton (1, 1, 0, at, 0);
    };
    app.Click (kOffTab);
    ASSERT_EQ (1, app.modal->runs);
    ASSERT_FALSE (app.modal->shown[0].empty());
    EXPECT_NE ("0.0", app.modal->shown[0].back());
    // Run to its end, the countdown from 30.0 would show about thirty texts; fewer than five means
    // that the click closed it.
    EXPECT_LT (app.modal->shown[0].size(), 5u);
    // The operator judges the off state as usual.
    app.Click (kPass);
    EXPECT_EQ (ITestModule::Passed, app.OffPage()->GetTestResult());
}

TEST (PhantomPowerTest, AMissingOrWrongWaitDialogIsReportedAndTheTestGoesOn)
{
    // The first skin has no dialog at all; the second has a control of the expected name but of
    // the wrong class.
    for (const std::string& waitDialog : { std::string(), WaitDialog ("waitDialog", "Framework.Panel") })
    {
        AnalogueLines app;
        ASSERT_NE (nullptr, LoadTest (app, waitDialog, false).Get());
        const std::string written = CapturedStderrOf ([&] { app.Click (kOffTab); });
        // The text stops at the colon before the line number, so that edits in the named source do
        // not break the check.
        EXPECT_TRUE (Contains (written, "JUCE Assertion failure in PhantomPowerTestView.cpp:")) << written;
        EXPECT_EQ (0, app.modal->runs);
        app.Click (kPass);
        EXPECT_EQ (ITestModule::Passed, app.OffPage()->GetTestResult());
    }
}

TEST (PhantomPowerTest, ThePagesReachTheLineThroughTheTestModule)
{
    AnalogueLines app;
    ASSERT_NE (nullptr, LoadTest (app).Get());
    const RCPtr<LPhantomPowerTestView> test = app.PhantomTest();
    // The module hands the pages out through another pointer type; casting back to the concrete
    // class makes the addresses comparable.
    EXPECT_EQ (app.OnPage().Get(), dynamic_cast<LPhantomPowerOnSubtestView*> (test->GetPhantomPowerOnTest().Get()));
    EXPECT_EQ (app.OffPage().Get(), dynamic_cast<LPhantomPowerOffSubtestView*> (test->GetPhantomPowerOffTest().Get()));
    // Called without entering the page, so the line can change only through the page's link to its
    // module.
    app.OffPage()->SetPhantomPower (true);
    EXPECT_EQ ("1", app.Line (kPhantomValue));
    app.OffPage()->ResetTestResult();
    EXPECT_EQ ("0", app.Line (kPhantomValue));
}

TEST (PhantomPowerTest, ItsLineIsMadeAnOutputWhenResolved)
{
    AnalogueLines app;
    // Set to "in" first, so that "out" must come from the constructor below.
    app.WriteBoardFile ("/sys/class/gpio/gpio67/direction", "in");
    const RCPtr<LPhantomPowerTestView> view (new LPhantomPowerTestView (nullptr, "phantomPowerTest"));
    EXPECT_EQ ("out", app.BoardFile ("/sys/class/gpio/gpio67/direction"));
    EXPECT_EQ ("67", app.BoardFile ("/sys/class/gpio/export"));
}
