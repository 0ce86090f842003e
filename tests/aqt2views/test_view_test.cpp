// The audio quality page with a scripted engine: activation, a run's
// notifications, the advance to the next configuration, failures and the
// page's behaviour while a run is in progress.

#include "AQT2ViewFixture.h"

#include "Application/ApplicationBaseJuce.h"

#include <gtest/gtest.h>

#include <functional>

using namespace KZ;
using namespace KZ::AQT2;
using namespace KZTest;

namespace
{
// The application with message boxes recorded instead of shown.
class RecordingApp : public LApplicationBaseJuce
{
public:
    explicit RecordingApp (const RCPtr<LControlFactory>& factory) : LApplicationBaseJuce (factory, nullptr, StringT()) {}
    void* GetSettingsFile (int) override { return nullptr; }
    void RequestQuit() override {}
    int MessageBox (const StringT& text, const StringT& caption, std::uint32_t flags) override
    {
        boxes.push_back (std::string (text.GetCString()) + "|" + caption.GetCString() + "|" + std::to_string (flags));
        if (whileShown)
            whileShown();
        return 0;
    }
    std::vector<std::string> boxes;
    // What happens while a box shows (the station ending, say).
    std::function<void()> whileShown;
};

class ViewTest : public ::testing::Test
{
protected:
    void Load (const ViewOptions& options = ViewOptions())
    {
        ASSERT_NE (nullptr, app.LoadPage (options).Get()) << app.written;
        app.Pump();
        view = app.ScriptedView();
        ASSERT_NE (nullptr, view.Get());
        tabs = As<LTabControl> (view->FindChild ("tabControl"));
    }
    void TearDown() override
    {
        if (view != nullptr)
            view->FinishAll();
        view = nullptr;
        tabs = nullptr;
    }
    LScriptedEngine& Engine() { return view->Scripted(); }

    // Every subtest of the configuration measured, as a run reports them.
    void PostMeasured (int configuration, int subtests, bool allPass = true, double value = -1.0)
    {
        for (int s = 0; s < subtests; ++s)
        {
            app.PostSubtestStarted (configuration, s);
            app.PostSubtestCompleted (configuration, s, value, allPass || s != 1);
        }
    }
    // A run of the selected configuration through the start button.
    void Run (int configuration, int subtests, bool allPass = true)
    {
        app.ClickAt (kStartButton);
        PostMeasured (configuration, subtests, allPass);
        Engine().Finish();
        app.PostTestCompleted (configuration, KZ_OK);
        app.Pump();
    }

    ProviderScope provider { ThreeConfigurations() };
    AQT2Fixture app;
    RCPtr<LScriptedTestView> view;
    RCPtr<LTabControl> tabs;
};
} // namespace

TEST_F (ViewTest, ShowingThePagePreparesTheSelectedConfigurationAndHidingReleasesIt)
{
    Load();
    EXPECT_EQ ("Prepare 0", Engine().Calls());
    EXPECT_TRUE (view->GetStartButton()->IsShowing (true));
    EXPECT_TRUE (view->GetStartButton()->HasFocus());

    tabs->SelectTab (2);
    EXPECT_EQ ("Prepare 0", Engine().Calls()) << "a tab change prepares nothing";

    view->SetVisible (false);
    EXPECT_EQ ("Prepare 0, Release", Engine().Calls());
    EXPECT_FALSE (view->GetStartButton()->IsVisible());

    view->SetVisible (true);
    EXPECT_EQ ("Prepare 0, Release, Prepare 2", Engine().Calls());
    EXPECT_TRUE (view->GetStartButton()->IsVisible());
    EXPECT_TRUE (view->GetStartButton()->HasFocus());

    view->SetEnabled (false);
    EXPECT_EQ ("Prepare 0, Release, Prepare 2, Release", Engine().Calls());
    EXPECT_FALSE (view->GetStartButton()->IsVisible());
    view->SetEnabled (true);
    EXPECT_EQ ("Prepare 0, Release, Prepare 2, Release, Prepare 2", Engine().Calls());
    EXPECT_TRUE (view->GetStartButton()->HasFocus());
}

TEST_F (ViewTest, ARunShowsTestingThenTheValueInTheLookOfItsResult)
{
    Load();
    app.WriteSubtest (0, 0, ITestModule::Passed, 5.0);
    app.Pump();
    ASSERT_EQ ("5.000", Text (app.Row (0, 0)->GetMeasuredValueLabel()));

    app.ClickAt (kStartButton);
    EXPECT_EQ ("Prepare 0, Prepare 0, Start", Engine().Calls());
    EXPECT_FALSE (view->GetHardwareSetup()->IsVisible()) << "a start hides the setup";
    app.Pump();
    EXPECT_EQ ("", Text (app.Row (0, 0)->GetMeasuredValueLabel())) << "the run's rows were reset";

    app.Post (kTestStartedNotification, TestStartedNotificationPayload { 0 });
    app.PostSubtestStarted (0, 0);
    app.Pump();
    EXPECT_FALSE (view->GetStartButton()->IsVisible());
    EXPECT_TRUE (view->GetHardwareSetupButton()->HasFocus());
    EXPECT_EQ ("TESTING", Text (app.Row (0, 0)->GetMeasuredValueLabel()));
    EXPECT_EQ (3, app.Row (0, 0)->GetMeasuredValueLabel()->GetActiveLookIndex());

    app.PostSubtestCompleted (0, 0, -3.14159, false);
    app.PostSubtestStarted (0, 1);
    app.PostSubtestCompleted (0, 1, -95.5, true);
    app.Pump();
    EXPECT_EQ ("-3.142", Text (app.Row (0, 0)->GetMeasuredValueLabel()));
    EXPECT_EQ (1, app.Row (0, 0)->GetMeasuredValueLabel()->GetActiveLookIndex());
    EXPECT_EQ ("-95.500", Text (app.Row (0, 1)->GetMeasuredValueLabel()));
    EXPECT_EQ (2, app.Row (0, 1)->GetMeasuredValueLabel()->GetActiveLookIndex());

    // Indices the configuration does not have write nothing.
    app.PostSubtestCompleted (0, 12, 1.0, true);
    app.PostSubtestCompleted (7, 0, 1.0, true);
    app.Pump();
    EXPECT_EQ (-1, app.TreeSubtest (0, 12).second);

    Engine().Finish();
    app.PostTestCompleted (0, KZ_OK);
    app.Pump();
    EXPECT_TRUE (view->GetStartButton()->IsVisible());
    EXPECT_TRUE (view->GetStartButton()->HasFocus());
    EXPECT_FALSE (view->GetHardwareSetup()->IsVisible()) << "no hints: the panel stays hidden";
}

TEST_F (ViewTest, AFailedRunShowsOneErrorBoxAndResetsItsConfiguration)
{
    Load();
    RCPtr<RecordingApp> shell (new RecordingApp (app.rawUi->app.services.factory));
    tabs->SelectTab (1);
    app.ClickAt (kStartButton);
    app.PostSubtestStarted (1, 0);
    app.PostSubtestCompleted (1, 0, -2.0, true);
    app.Pump();
    ASSERT_EQ ("-2.000", Text (app.Row (1, 0)->GetMeasuredValueLabel()));
    Engine().Finish();
    app.PostTestCompleted (1, KZ_E_FAIL);
    app.Pump();
    EXPECT_EQ ((std::vector<std::string> { "Failed to perform audio test|Error|16" }), shell->boxes);
    EXPECT_EQ ("", Text (app.Row (1, 0)->GetMeasuredValueLabel()));
    EXPECT_EQ (0, app.TreeSubtest (1, 0).second);
    EXPECT_EQ (ITestModule::Untested, app.Verdict (ResultId (1)));
    shell->OnExit();
    shell = nullptr;
}

// The station ended while the failure's box showed: the page, out of its
// window by then, has nothing left to reset and reports no fault.
TEST_F (ViewTest, AFailedRunWhoseBoxOutlivesTheWindowResetsNothing)
{
    Load();
    RCPtr<RecordingApp> shell (new RecordingApp (app.rawUi->app.services.factory));
    tabs->SelectTab (1);
    app.ClickAt (kStartButton);
    Engine().Finish();
    shell->whileShown = [this] { view->SetParent (RCPtr<LControl>()); };
    testing::internal::CaptureStderr();
    app.PostTestCompleted (1, KZ_E_FAIL);
    app.Pump();
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ (1u, shell->boxes.size());
    EXPECT_EQ (std::string::npos, written.find ("Assertion failure")) << written;
    shell->OnExit();
    shell = nullptr;
}

// The run's last value may reach the tree before or after the engine's
// completion is handled; either way the next configuration's setup shows.
TEST_F (ViewTest, ConfigurationZeroPassingSelectsTabOneAndShowsItsSetup)
{
    for (const bool reportedFirst : { false, true })
    {
        ProviderScope again (ThreeConfigurations());
        AQT2Fixture fresh;
        ASSERT_NE (nullptr, fresh.LoadPage().Get()) << fresh.written;
        fresh.Pump();
        const RCPtr<LScriptedTestView> page = fresh.ScriptedView();
        const RCPtr<LTabControl> pageTabs = As<LTabControl> (page->FindChild ("tabControl"));
        fresh.ClickAt (kStartButton);
        for (int s = 0; s < 12; ++s)
        {
            fresh.PostSubtestStarted (0, s);
            fresh.PostSubtestCompleted (0, s, -1.0, true);
            if (reportedFirst)
                fresh.Pump();
        }
        page->Scripted().Finish();
        fresh.PostTestCompleted (0, KZ_OK);
        fresh.Pump();
        EXPECT_EQ (ITestModule::Passed, fresh.Verdict (ResultId (0))) << reportedFirst;
        EXPECT_EQ (1, pageTabs->GetSelectedTabIndex()) << reportedFirst;
        EXPECT_TRUE (page->GetHardwareSetup()->IsShowing (true)) << reportedFirst;
        EXPECT_EQ (1, page->GetHardwareSetup()->GetControlsLabel()->GetActiveLookIndex()) << reportedFirst;
        EXPECT_EQ ("Setup two", Text (page->GetHardwareSetup()->GetInfoLabel())) << reportedFirst;
        EXPECT_FALSE (page->IsAdvancePending()) << reportedFirst;
    }
}

TEST_F (ViewTest, PassingTheLastConfigurationsAdvancesNowhere)
{
    Load();
    // Configuration 2 has passed already; then 1 passes, then 2 again.
    for (int s = 0; s < 2; ++s)
        app.WriteSubtest (2, s, ITestModule::Passed, 0.0);
    app.Pump();
    ASSERT_EQ (ITestModule::Passed, app.Verdict (ResultId (2)));
    for (const int configuration : { 1, 2 })
    {
        tabs->SelectTab (std::uint32_t (configuration));
        Run (configuration, 2);
        EXPECT_EQ (ITestModule::Passed, app.Verdict (ResultId (configuration)));
        EXPECT_EQ (configuration, tabs->GetSelectedTabIndex());
        EXPECT_FALSE (view->GetHardwareSetup()->IsVisible()) << configuration;
        EXPECT_FALSE (view->IsAdvancePending());
    }
}

TEST_F (ViewTest, AFailedReportClearsThePendingAdvance)
{
    Load();
    Run (0, 12, false);
    EXPECT_EQ (ITestModule::Failed, app.Verdict (ResultId (0)));
    EXPECT_FALSE (view->IsAdvancePending());
    EXPECT_EQ (0, tabs->GetSelectedTabIndex());
    // A later pass of the page, outside a run, shows no setup.
    app.WriteSubtest (0, 1, ITestModule::Passed, 0.0);
    app.Pump();
    ASSERT_EQ (ITestModule::Passed, app.Verdict (ResultId (0)));
    EXPECT_FALSE (view->GetHardwareSetup()->IsVisible());
}

TEST_F (ViewTest, HintsOfFailedSubtestsAreShownOnceEachAfterTheRun)
{
    ProviderScope hinted (ThreeConfigurations (0x1));
    Load();
    app.ClickAt (kStartButton);
    app.PostSubtestCompleted (0, 0, -100.0, false); // below
    app.PostSubtestCompleted (0, 1, -120.0, false); // below again
    app.PostSubtestCompleted (0, 2, 3.0, false);    // above
    app.PostSubtestCompleted (0, 3, 3.0, true);     // passed: no hint
    Engine().Finish();
    app.PostTestCompleted (0, KZ_OK);
    app.Pump();
    EXPECT_TRUE (view->GetHardwareSetup()->IsShowing (true));
    EXPECT_EQ ("too low\ntoo high\n", Text (view->GetHardwareSetup()->GetMessageLabel()));
    EXPECT_EQ ("Hide setup", std::string (view->GetHardwareSetupButton()->GetText().GetCString()));
    // The next start clears them.
    app.ClickAt (kStartButton);
    EXPECT_EQ (0u, view->GetHints().GetCount());
}

// A second start before the run has ended reaches neither the engine nor
// the rows: the run in progress keeps its device and its results.
TEST_F (ViewTest, AStartWhileTheEngineRunsTouchesNeitherEngineNorRows)
{
    ProviderScope hinted (ThreeConfigurations (0x1));
    Load();
    app.ClickAt (kStartButton);
    ASSERT_TRUE (Engine().IsRunning());
    app.PostSubtestCompleted (0, 0, -100.0, false);
    app.Pump();
    ASSERT_EQ (1u, view->GetHints().GetCount());
    app.ClickAt (kSetupButton);
    ASSERT_TRUE (view->GetHardwareSetup()->IsVisible());

    const std::string before = Engine().Calls();
    EXPECT_EQ (0, view->StartTest (0));
    app.Pump();
    EXPECT_EQ (before, Engine().Calls());
    EXPECT_EQ ("-100.000", Text (app.Row (0, 0)->GetMeasuredValueLabel()));
    EXPECT_EQ ((std::pair<double, int> (-100.0, 1)), app.TreeSubtest (0, 0));
    EXPECT_FALSE (view->GetHardwareSetup()->IsVisible());
    EXPECT_EQ (0u, view->GetHints().GetCount());
    EXPECT_EQ (static_cast<KZRESULT> (0x80000008), view->StartTest (3));
}

// Leaving the page during a run releases the device only once the run has
// completed, never under the engine's thread.
TEST_F (ViewTest, LeavingThePageDuringARunReleasesAfterItsCompletion)
{
    Load();
    app.ClickAt (kStartButton);
    ASSERT_TRUE (Engine().IsRunning());
    for (const int way : { 0, 1 })
    {
        const std::string before = Engine().Calls();
        if (way == 0)
            view->SetVisible (false);
        else
            view->SetEnabled (false);
        EXPECT_EQ (before, Engine().Calls()) << way;
        EXPECT_TRUE (view->IsReleasePending());
        EXPECT_FALSE (view->GetStartButton()->IsVisible());
        // Coming back during the run prepares nothing and drops the release.
        if (way == 0)
            view->SetVisible (true);
        else
            view->SetEnabled (true);
        EXPECT_EQ (before, Engine().Calls()) << way;
        EXPECT_FALSE (view->IsReleasePending());
    }
    view->SetVisible (false);
    const std::string before = Engine().Calls();
    Engine().Finish();
    app.PostTestCompleted (0, KZ_OK);
    app.Pump();
    EXPECT_EQ (before + ", Release", Engine().Calls());
    EXPECT_FALSE (view->IsReleasePending());
    EXPECT_FALSE (view->GetStartButton()->IsVisible());
}

// A Reset ends the run under way: whatever the run posts, before the
// Reset (queued, not yet handled) or after it, shows nowhere: no row, no
// verdict, no error box, no advance. Its engine is asked to stop, not waited
// for, and a fresh one takes the next start.
TEST_F (ViewTest, AResetDropsEveryNoticeOfTheRunItEnded)
{
    struct Case
    {
        const char* name;
        KZRESULT result;
        bool allPass;
        bool postedBeforeReset;
    };
    const Case cases[] = {
        { "passing run, its notices queued before the reset", KZ_OK, true, true },
        { "passing run, its notices posted after the reset", KZ_OK, true, false },
        { "failed run (its error box)", KZ_E_FAIL, false, true },
        { "failed run after the reset", KZ_E_FAIL, false, false },
    };
    Load();
    RCPtr<RecordingApp> shell (new RecordingApp (app.rawUi->app.services.factory));
    for (const Case& c : cases)
    {
        app.ClickAt (kStartButton);
        ASSERT_TRUE (Engine().IsRunning()) << c.name;
        const std::uint64_t run = view->GetCurrentRun();
        ASSERT_NE (0u, run) << c.name;
        RCPtr<LTestEngine> started = view->GetEngine();
        app.PostSubtestStarted (0, 0);
        app.PostSubtestCompleted (0, 0, -1.0, true);
        app.Pump();
        ASSERT_EQ ("-1.000", Text (app.Row (0, 0)->GetMeasuredValueLabel())) << c.name;
        auto rest = [&] {
            for (int s = 1; s < 12; ++s)
            {
                app.PostSubtestStarted (0, s, run);
                app.PostSubtestCompleted (0, s, -1.0, c.allPass || s != 3, run);
            }
            app.PostTestCompleted (0, c.result, run);
        };
        if (c.postedBeforeReset)
            rest();
        view->ResetTestResult();
        if (! c.postedBeforeReset)
            rest();
        app.Pump();

        EXPECT_TRUE (started->IsStopRequested()) << c.name;
        EXPECT_EQ (started.Get(), view->GetEndingEngine().Get()) << c.name;
        EXPECT_NE (started.Get(), view->GetEngine().Get()) << c.name << ": a stopped engine does not run again";
        EXPECT_EQ (0u, view->GetCurrentRun()) << c.name;
        for (int s = 0; s < 12; ++s)
        {
            EXPECT_EQ ("", Text (app.Row (0, s)->GetMeasuredValueLabel())) << c.name << " row " << s;
            EXPECT_EQ (ITestModule::Untested, app.TreeSubtest (0, s).second) << c.name << " row " << s;
        }
        EXPECT_EQ (ITestModule::Untested, app.Verdict (ResultId (0))) << c.name;
        EXPECT_EQ (0, tabs->GetSelectedTabIndex()) << c.name << ": no advance";
        EXPECT_FALSE (view->IsAdvancePending()) << c.name;
        EXPECT_TRUE (shell->boxes.empty()) << c.name << ": " << shell->boxes.front();
        EXPECT_TRUE (view->GetStartButton()->IsVisible()) << c.name;

        // The ended engine ends; its card goes at the next idle tick, and the
        // fresh engine is prepared in its place.
        ASSERT_NE (nullptr, view->Ending()) << c.name;
        view->Ending()->Finish();
        app.Idle();
        EXPECT_EQ (nullptr, view->GetEndingEngine().Get()) << c.name;
        EXPECT_EQ ("Release", dynamic_cast<LScriptedEngine*> (started.Get())->calls.back()) << c.name;
        EXPECT_EQ ("Prepare 0", Engine().Calls()) << c.name;
    }
    shell->OnExit();
    shell = nullptr;
}

// A start right after a Reset, while the ended run's engine still has the
// card: the page says what it waits for, and the start follows by itself at
// the first idle tick after that engine's thread has returned. The new run's
// notices show; the ended one's, still coming, do not.
TEST_F (ViewTest, AStartRightAfterAResetSaysWhatItWaitsForAndFollows)
{
    Load();
    app.ClickAt (kStartButton);
    const std::uint64_t ended = view->GetCurrentRun();
    view->ResetTestResult();
    const RCPtr<LTestEngine> kept = view->GetEndingEngine();
    LScriptedEngine* old = view->Ending();
    ASSERT_NE (nullptr, old);

    app.ClickAt (kStartButton);
    EXPECT_TRUE (view->IsStartPending());
    EXPECT_EQ ("", Engine().Calls()) << "the card is the ended run's until it returns";
    EXPECT_TRUE (view->GetHardwareSetup()->IsShowing (true));
    EXPECT_EQ ("Waiting for the ended run to release the sound card...",
               Text (view->GetHardwareSetup()->GetMessageLabel()));
    for (int tick = 0; tick < 5; ++tick)
        app.Idle();
    EXPECT_EQ ("", Engine().Calls()) << "started while the ended run had the card";

    old->Finish();
    app.Idle();
    EXPECT_FALSE (view->IsStartPending());
    EXPECT_EQ ("Release", old->calls.back());
    EXPECT_EQ ("Prepare 0, Start", Engine().Calls());
    EXPECT_FALSE (view->GetHardwareSetup()->IsVisible()) << "a start hides the setup";
    const std::uint64_t current = view->GetCurrentRun();
    EXPECT_GT (current, ended);

    app.PostSubtestStarted (0, 0, ended);
    app.PostSubtestCompleted (0, 0, 3.0, false, ended);
    app.PostSubtestStarted (0, 1);
    app.PostSubtestCompleted (0, 1, -2.0, true);
    app.Pump();
    EXPECT_EQ ("", Text (app.Row (0, 0)->GetMeasuredValueLabel())) << "the ended run's row";
    EXPECT_EQ ("-2.000", Text (app.Row (0, 1)->GetMeasuredValueLabel())) << "the new run's row";

    // Left while a start waits: the start is taken back.
    view->ResetTestResult();
    app.ClickAt (kStartButton);
    ASSERT_TRUE (view->IsStartPending());
    view->SetVisible (false);
    EXPECT_FALSE (view->IsStartPending());
    view->FinishAll();
    app.Idle();
    EXPECT_EQ (nullptr, view->GetEndingEngine().Get());
    EXPECT_FALSE (Engine().IsRunning()) << "a page that went started its waiting run";
}

// The whole device's Reset (the reset button held) reaches the page shown
// or not: the run of a page left during it ends the same way, and the card
// the page no longer needs goes once the run's thread has returned.
TEST_F (ViewTest, TheWholeDevicesResetEndsTheRunOfAPageNotShown)
{
    Load();
    app.ClickAt (kStartButton);
    RCPtr<LTestEngine> started = view->GetEngine();
    app.PostSubtestStarted (0, 0);
    app.PostSubtestCompleted (0, 0, -1.0, true);
    view->SetVisible (false);
    ASSERT_TRUE (view->IsReleasePending());
    const RCPtr<ITestModule> device = As<ITestModule> (app.Find ("viewDevice"));
    ASSERT_NE (nullptr, device.Get());
    device->ResetTestResult();
    app.PostTestCompleted (0, KZ_OK, started->GetRunNumber());
    app.Pump();
    EXPECT_TRUE (started->IsStopRequested());
    EXPECT_FALSE (view->IsReleasePending());
    EXPECT_EQ ("", Text (app.Row (0, 0)->GetMeasuredValueLabel()));
    EXPECT_EQ (ITestModule::Untested, app.Verdict (ResultId (0)));

    ASSERT_NE (nullptr, view->Ending());
    view->Ending()->Finish();
    app.Idle();
    EXPECT_EQ ("Release", dynamic_cast<LScriptedEngine*> (started.Get())->calls.back());
    EXPECT_EQ ("", Engine().Calls()) << "a hidden page opens no card";
    view->SetVisible (true);
    EXPECT_EQ ("Prepare 0", Engine().Calls());

    // A run that ended by itself while the page was hidden, its completion
    // not yet handled: the Reset drops the completion and releases the card.
    app.ClickAt (kStartButton);
    view->SetVisible (false);
    Engine().Finish();
    app.PostTestCompleted (0, KZ_OK);
    device->ResetTestResult();
    app.Pump();
    EXPECT_EQ ("Prepare 0, Prepare 0, Start, Release", Engine().Calls());
    EXPECT_EQ (nullptr, view->GetEndingEngine().Get()) << "nothing ran: nothing to end";
}

TEST (AQT2View, ASkinWithoutTheStartButtonFailsAfterTabsPagesAndSetupWereBound)
{
    ProviderScope provider (ThreeConfigurations());
    AQT2Fixture app;
    ViewOptions options;
    options.withStart = false;
    const std::string text = ExceptionTextOf ([&] { app.LoadPage (options); });
    EXPECT_TRUE (StartsWith (text, "Runtime Error : Null Pointer : Cannot find child startTestButton")) << text;
    EXPECT_TRUE (Contains (text, "AQT2TestView")) << text;
    // With fewer pages as well, the pages fail first.
    AQT2Fixture second;
    options.pages = 2;
    const std::string pages = ExceptionTextOf ([&] { second.LoadPage (options); });
    EXPECT_TRUE (StartsWith (pages, "Runtime Error : Null Pointer : Cannot find configuration view")) << pages;
}

TEST (AQT2View, MoreConfigurationsThanPagesFails)
{
    std::vector<Configuration> four = ThreeConfigurations();
    four.push_back (ConfigurationOf (1));
    ProviderScope provider (four);
    AQT2Fixture app;
    const std::string text = ExceptionTextOf ([&] { app.LoadPage(); });
    EXPECT_TRUE (StartsWith (text, "Runtime Error : Null Pointer : Cannot find configuration view")) << text;
}
