// The touch panel page: stepping between its overview and the two finger
// tests with the encoder, moving on after verdicts, and its result.

#include "TouchPanelFixture.h"
#include "ThreadingTestHelpers.h"

#include <gtest/gtest.h>

using namespace KZ;
using namespace KZTest;

namespace
{

// Drives the touch panel page in three ways and reads back its number, the visible overlay and the
// combined result. CTPPage calls the encoder callbacks directly and sets verdicts, CTPPageSkins
// loads skins that lack an overlay, and CTPPageEncoder sends encoder steps over the simulated MIDI
// bus. Page 0 shows no overlay, page 1 the follow-finger test and page 2 the match test. Steps are
// queued first and applied when the test thread pumps, so a check made before the pump still sees
// the old page.
class CTPPage : public TouchPanelFixture
{
protected:
    // A failed ASSERT here keeps the test body from running, so the tests can use page without
    // checking it. The pump clears what loading has queued.
    void SetUp() override
    {
        ASSERT_NE (nullptr, LoadTouch().Get());
        page = Page();
        ASSERT_NE (nullptr, page.Get());
        Pump();
    }

    // An encoder step as the client reports it, applied on this thread.
    void Turn (int direction)
    {
        // Zero counts as a step up.
        if (direction < 0)
            page->OnEncoderValueDecreased();
        else
            page->OnEncoderValueIncreased();
        // The callback merely queues the step; without this the page number would not have changed
        // yet.
        Pump();
    }

    // The verdict on the follow-finger panel, as the operator's press gives it.
    void FollowVerdict (int verdict)
    {
        // ASSERT in a helper returns from the helper alone; the calling test goes on.
        const RCPtr<LManualVerificationTestPanel> panel = FindManualVerificationPanel (*Follow(), "manualVerificationTest");
        ASSERT_NE (nullptr, panel.Get());
        panel->SetVerdict (static_cast<std::int8_t> (verdict));
        // The verdict is written first and comes back as a change during the pump. Announced
        // before that, the result would be read from the old value.
        Pump();
        panel->NotifyTestResult (Variant());
    }

    // One pointer taps the three targets in turn, so they need not be held together. The last tap
    // completes the match test, and the page reacts within it, without a pump.
    void TouchAllTargets()
    {
        for (int i = 0; i < 3; ++i)
            Tap (0, TargetSpot (i));
    }

    RCPtr<LCTPTestView> page;
};

TEST_F (CTPPage, BindingHidesBothOverlaysAndASecondBindingReturnsOne)
{
    EXPECT_EQ (Overlays(), "");
    EXPECT_EQ (page->GetPage(), 0);
    // Loading has already bound the overlays, so this is the second binding. It returns 1 and
    // keeps the same tests; a missing overlay would give a negative value.
    EXPECT_EQ (page->FindChildTests(), 1);
    EXPECT_EQ (page->GetFollowFingerTest().Get(), static_cast<IFollowFingerTest*> (Follow().Get()));
    EXPECT_EQ (page->GetMatchFingerTest().Get(), static_cast<IMatchFingerTest*> (Match().Get()));
    // Subscribed once: one republication per child publication.
    const RCPtr<LResultRecorder> recorder = LResultRecorder::On (RCPtr<LControl> (page.Get()));
    Match()->NotifyTestResult (Variant());
    // A second subscription would show up here as two results.
    EXPECT_EQ (recorder->results.size(), 1u);
}

// Goes from 0 down and stays at 0, then up through 1 and 2 and round to 0, then 1, 2 and back down
// to 0. Stepping up wraps, stepping down stops at the overview.
TEST_F (CTPPage, TheEncoderStepsThroughThePages)
{
    Turn (-1);
    EXPECT_EQ (Overlays(), "");
    EXPECT_EQ (page->GetPage(), 0);
    Turn (+1);
    EXPECT_EQ (Overlays(), "F");
    Turn (+1);
    EXPECT_EQ (Overlays(), "M");
    Turn (+1);
    EXPECT_EQ (Overlays(), "");
    EXPECT_EQ (page->GetPage(), 0);
    Turn (+1);
    Turn (+1);
    Turn (-1);
    EXPECT_EQ (Overlays(), "F");
    Turn (-1);
    EXPECT_EQ (Overlays(), "");
}

TEST_F (CTPPage, AStepStillQueuedWhenThePageIsLeftOpensNoOverlay)
{
    struct Case
    {
        const char* what;
        // The harder case: by the time the step is delivered the page is visible again, so
        // checking visibility at delivery is not enough. Hiding the page has to cancel the step.
        bool showAgainBeforeDelivery;
    };
    // The operator turns, then taps another tab before the step is applied.
    const Case cases[] = { { "delivered while another page shows", false },
                           { "delivered after the page came back", true } };
    for (const Case& c : cases)
    {
        // Called directly, since Turn would pump and apply the step at once.
        page->OnEncoderValueIncreased();
        Control ("viewDevice/uiTests")->SetVisible (false);
        if (c.showAgainBeforeDelivery)
            Control ("viewDevice/uiTests")->SetVisible (true);
        Pump();
        EXPECT_EQ (Overlays(), "") << c.what;
        EXPECT_EQ (page->GetPage(), 0) << c.what;
        Control ("viewDevice/uiTests")->SetVisible (true);
        // A second pump with the page visible shows that the step was dropped and not just put
        // off.
        Pump();
        EXPECT_EQ (Overlays(), "") << c.what << ": the dropped step stays dropped";
    }
    // A turn made while another page shows is no turn on this one.
    Control ("viewDevice/uiTests")->SetVisible (false);
    // Here the page is already hidden when the turn arrives, so there is nothing to cancel later;
    // the turn must be ignored from the start.
    page->OnEncoderValueIncreased();
    Pump();
    EXPECT_EQ (Overlays(), "");
    Control ("viewDevice/uiTests")->SetVisible (true);
    Pump();
    EXPECT_EQ (Overlays(), "");
    // Shown, the page is turned as before.
    Turn (+1);
    EXPECT_EQ (Overlays(), "F");
}

TEST_F (CTPPage, AFollowVerdictMovesToMatchAndAMatchVerdictBackToTheOverview)
{
    // Each round starts and ends on page 0, so the second begins with the results of the first
    // still in place and has to replace them.
    for (const int verdict : { ITestModule::Passed, ITestModule::Failed })
    {
        Turn (+1);
        ASSERT_EQ (Overlays(), "F");
        FollowVerdict (verdict);
        EXPECT_EQ (Overlays(), "M") << verdict;
        EXPECT_EQ (page->GetPage(), 2);
        Pump();
        TouchAllTargets();
        EXPECT_EQ (Overlays(), "") << verdict;
        EXPECT_EQ (page->GetPage(), 0);
        Pump();
        // All targets are touched in both rounds, so the match test passes each time and the
        // follow verdict decides: passed with passed gives passed, failed with passed gives
        // failed.
        EXPECT_EQ (page->GetTestResult(), verdict == ITestModule::Passed ? ITestModule::Passed : ITestModule::Failed);
    }
}

TEST_F (CTPPage, OtherFollowResultsAreRepublishedWithoutAPageChange)
{
    Turn (+1);
    const RCPtr<LResultRecorder> recorder = LResultRecorder::On (RCPtr<LControl> (page.Get()));
    // None of these three is a final verdict, so the page has to stay at 1.
    for (const int result : { ITestModule::Untested, ITestModule::Testing, ITestModule::Inconclusive })
    {
        recorder->results.clear();
        FollowVerdict (result);
        EXPECT_EQ (Overlays(), "F") << result;
        EXPECT_EQ (page->GetPage(), 1);
        // The list must not be empty, or the loop below would pass without checking anything. The
        // match test has no result yet, so the combined result stays Untested.
        ASSERT_FALSE (recorder->results.empty()) << result;
        for (const int published : recorder->results)
            EXPECT_EQ (published, ITestModule::Untested) << result;
    }
}

TEST_F (CTPPage, ThePageResultCombinesBothTests)
{
    EXPECT_EQ (page->GetTestResult(), ITestModule::Untested);
    Turn (+1);
    FollowVerdict (ITestModule::Passed);
    Pump();
    // One passed test is not enough while the other is untested.
    EXPECT_EQ (page->GetTestResult(), ITestModule::Untested);
    // The follow verdict has already brought up the match overlay, so the taps land on its
    // targets.
    TouchAllTargets();
    Pump();
    EXPECT_EQ (page->GetTestResult(), ITestModule::Passed);
    // The result climbs to the device page.
    EXPECT_EQ (Control ("viewDevice")->GetName(), StringT ("viewDevice"));
    EXPECT_EQ (ControlAs<LTouchDeviceView> ("viewDevice")->GetTestResult(), ITestModule::Passed);

    // Resets both tests below the page; the zeros come back as changes during the pump.
    page->ResetTestResult();
    Pump();
    EXPECT_EQ (page->GetTestResult(), ITestModule::Untested);
    EXPECT_EQ (Verdict (kFollowVerdictId), 0);
    EXPECT_EQ (Verdict (kMatchResultId), 0);
    EXPECT_EQ (page->GetPage(), 0);
}

// Has no SetUp, because each case loads its own skin.
class CTPPageSkins : public TouchPanelFixture
{
};

TEST_F (CTPPageSkins, WithOneOverlayMissingThePageIsUntestedAndResetsNothing)
{
    for (const bool followMissing : { true, false })
    {
        TouchSkinOptions options;
        // Exactly one overlay is missing in each round.
        options.withFollow = ! followMissing;
        options.withMatch = followMissing;
        ASSERT_NE (nullptr, LoadTouch (TouchSkin (options)).Get()) << written;
        const RCPtr<LCTPTestView> page = Page();
        ASSERT_NE (nullptr, page.Get());
        EXPECT_LT (page->FindChildTests(), 0);
        // Both getters give null although one overlay exists: the page binds both tests or
        // neither.
        EXPECT_EQ (page->GetFollowFingerTest(), nullptr);
        EXPECT_EQ (page->GetMatchFingerTest(), nullptr);
        EXPECT_EQ (page->GetTestResult(), ITestModule::Untested);
        // Drops what loading has written, so that a write found below can come from nothing but
        // the reset or the turn.
        Recorder().writes.clear();
        page->ResetTestResult();
        page->OnEncoderValueIncreased();
        Pump();
        EXPECT_TRUE (Recorder().writes.empty());
        EXPECT_EQ (page->GetPage(), 0);
        EXPECT_EQ (Overlays(), followMissing ? "M" : "F"); // nobody hid it
    }
}

//==============================================================================
// The product's encoder through the MIDI layer.

class CTPPageEncoder : public TouchPanelFixture
{
protected:
    // The order matters: the board is on the bus and the manager installed before the page loads,
    // because the page's encoder client opens while it is being shown. The last assertion confirms
    // that it did.
    void SetUp() override
    {
        board = std::make_shared<Sim::SimControlBoard>();
        bus.AddDefaultBoard (board);
        manager = LMidiManager::Create();
        SetApplicationMidiManager (manager);
        ASSERT_NE (nullptr, LoadTouch().Get());
        page = Page();
        ASSERT_NE (nullptr, page.Get());
        Pump();
        ASSERT_TRUE (page->GetEncoderClient()->GetClient()->IsOpen()) << written;
    }

    void TearDown() override
    {
        // The user interface goes while the manager is still installed; the application's
        // reference and the fixture's own follow.
        ui.reset();
        SetApplicationMidiManager (nullptr);
        manager = nullptr;
    }

    // Delivers on this thread until the condition holds.
    bool Until (const std::function<bool()>& condition)
    {
        // Pumps before each check, since a step that has arrived changes the page only when it is
        // delivered on this thread.
        return Eventually ([&] {
            PumpOnce();
            return condition();
        });
    }

    // Declared first and so destroyed last, after the references to the board, the manager and the
    // page.
    Sim::SimMidiBus bus;
    std::shared_ptr<Sim::SimControlBoard> board;
    RCPtr<LMidiManager> manager;
    RCPtr<LCTPTestView> page;
};

TEST_F (CTPPageEncoder, StepsArriveInInputOrderAndChangePagesOnlyOnTheMessageThread)
{
    // Encoder 3, one step up.
    ASSERT_TRUE (Sim::SimControlBoard::StepEncoder (bus, 3, 1));
    // Queued for the message thread, not yet handed on: nothing has changed.
    ASSERT_TRUE (Eventually ([&] { return LMidiCommInterface::GetInInputOrderCount() > 0; }));
    EXPECT_EQ (Overlays(), "");
    EXPECT_EQ (page->GetPage(), 0);
    // From here on the test pumps, and the waiting step is applied.
    ASSERT_TRUE (Until ([&] { return page->GetPage() == 1; }));
    EXPECT_EQ (Overlays(), "F");
}

TEST_F (CTPPageEncoder, ThreeTurnsUpShowFollowMatchThenNeither)
{
    const char* expected[] = { "F", "M", "" };
    for (int turn = 0; turn < 3; ++turn)
    {
        ASSERT_TRUE (Sim::SimControlBoard::StepEncoder (bus, 3, 1));
        // Turns 0, 1 and 2 lead to pages 1, 2 and 0.
        ASSERT_TRUE (Until ([&] { return page->GetPage() == (turn + 1) % 3; })) << turn;
        EXPECT_EQ (Overlays(), expected[turn]) << turn;
    }
    // At page 0 the step down changes nothing; the two steps up then lead over 1 to 2.
    ASSERT_TRUE (Sim::SimControlBoard::StepEncoder (bus, 3, -1));
    ASSERT_TRUE (Sim::SimControlBoard::StepEncoder (bus, 3, 2));
    ASSERT_TRUE (Until ([&] { return page->GetPage() == 2; }));
}

TEST_F (CTPPageEncoder, AMessageEqualToNeitherTextDoesNothing)
{
    // Another controller, then the encoder: the first has been seen by the
    // time the second arrives, in order.
    ASSERT_TRUE (Sim::SimControlBoard::StepEncoder (bus, 4, 1));
    ASSERT_TRUE (Sim::SimControlBoard::TurnPot (bus, 20, 64));
    ASSERT_TRUE (Sim::SimControlBoard::StepEncoder (bus, 3, 1));
    ASSERT_TRUE (Until ([&] { return page->GetPage() == 1; }));
    Pump();
    // Had the other encoder or the pot counted as well, the page would have moved past 1. The pump
    // before this delivers anything still waiting.
    EXPECT_EQ (page->GetPage(), 1);
    EXPECT_EQ (Overlays(), "F");
}

TEST_F (CTPPageEncoder, TheEncoderStaysHeardAfterATouchOnAnOverlayTookTheFocus)
{
    ASSERT_TRUE (Sim::SimControlBoard::StepEncoder (bus, 3, 1));
    ASSERT_TRUE (Until ([&] { return page->GetPage() == 1; }));
    // Two fingers are too few for a verdict, so the overlay stays up and the touch does no more
    // than take the focus.
    AllDown (2);
    AllUp (2);
    EXPECT_TRUE (page->GetEncoderClient()->GetClient()->IsOpen());
    ASSERT_TRUE (Sim::SimControlBoard::StepEncoder (bus, 3, 1));
    ASSERT_TRUE (Until ([&] { return page->GetPage() == 2; }));
    // Hidden, the page no longer listens.
    Control ("viewDevice/uiTests")->SetVisible (false);
    // The client closes and opens with the page's visibility, within the call and without a pump.
    EXPECT_FALSE (page->GetEncoderClient()->GetClient()->IsOpen());
    Control ("viewDevice/uiTests")->SetVisible (true);
    EXPECT_TRUE (page->GetEncoderClient()->GetClient()->IsOpen());
}

} // namespace
