// The display page: encoder steps through the overlay's images and backlight
// levels to the verdict panel, applied on the message thread.

#include "MidiAndAudio/Midi/MidiCommInterface.h"
#include "DisplayLedsFixture.h"

#include <gtest/gtest.h>

using namespace KZ;
using namespace KZTest;

namespace
{

// Path of the page under the device view. The overlay carries the same name but hangs directly off
// the root control, so this path leads to the page and not to the overlay.
constexpr const char* kPage = "viewDevice/displayTest";

// With withOverlay false the page itself is unchanged and only its sibling under the root is left
// out, so a test can load a page that has nothing to show its images on.
std::string DisplaySkin (bool withOverlay = true)
{
    const std::string page = Box ("displayTest", 0, 0, 300, 160, "", VerdictPanel (10, 20), "TestApp.UI.DisplayView");
    std::string overlay = withOverlay ? LookBox ("TestApp.DisplayTest", "displayTest", 0, 0, 300, 200, "L4") : "";
    // The attribute goes in just before the first XPositionAbs, so the overlay starts hidden and a
    // test can tell when a step shows it. If LookBox did not write that attribute, find would
    // return npos and insert would throw.
    if (withOverlay)
        overlay.insert (overlay.find (" XPositionAbs"), " IsVisible=\"False\"");
    return MainWith (page, overlay);
}

// Each entry is a MIDI control change for controller 3: value 7F is one detent down and 01 is one
// detent up.
std::string DisplayStrings()
{
    return "<S>"
           + StringTable ("Test.DeviceView|displayTest", StringEntry ("ENCODER_VALUE_DECREASED_MESSAGE", "B0037F")
                                                             + StringEntry ("ENCODER_VALUE_INCREASED_MESSAGE", "B00301"))
           + "</S>";
}

class DisplayPage : public ::testing::Test
{
protected:
    // Set or remove the backlight before calling this, because the page already holds its saved
    // level when Load returns. It returns void because gtest's ASSERT macros need that.
    void Load (bool withOverlay = true)
    {
        ASSERT_NE (nullptr, app.LoadPage (DisplaySkin (withOverlay), DisplayStrings()).Get()) << app.written;
        view = app.AtAs<LDisplayTestView> (kPage);
        ASSERT_NE (nullptr, view.Get());
        overlay = app.page->root->GetRootControl()->FindChild ("displayTest");
        panel = app.At (std::string (kPage) + "/manualVerificationTest");
        // Focusing the page is what opens the encoder's port, so without this no turn would
        // arrive.
        app.Focus (RCPtr<LControl> (view.Get()));
        ASSERT_TRUE (view->GetEncoderClient()->GetClient()->IsOpen());
    }

    // Turns the encoder, waits until the message thread has taken the
    // turns, and expects the step they lead to.
    void TurnTo (int steps, int expectedStep)
    {
        // The count is cumulative and is read before turning. With 4 turns already taken, TurnTo
        // (-5, 0) waits for 9. Waiting on the count also covers turns that leave the step alone,
        // where waiting on the step would end at once.
        const std::uint64_t taken = view->GetEncoderStepCount() + static_cast<std::uint64_t> (std::abs (steps));
        app.Turn (steps);
        EXPECT_TRUE (PumpUntil ([&] { return view->GetEncoderStepCount() >= taken; }));
        EXPECT_EQ (expectedStep, view->GetStep());
    }

    // Members are destroyed in reverse order, so the control pointers below are released before
    // the application they belong to.
    DisplayLedsFixture app;
    RCPtr<LDisplayTestView> view;
    RCPtr<LControl> overlay;
    RCPtr<LControl> panel;
};

} // namespace

TEST_F (DisplayPage, FiveTurnsUpReachTheVerdictAndASixthDoesNothing)
{
    // A level that no step uses, so reading 60 later can only mean that the saved level came back.
    ASSERT_TRUE (PX04::SetBacklightBrightness (60));
    Load();
    ASSERT_EQ (60u, view->GetSavedBacklight());
    EXPECT_FALSE (panel->IsVisible());

    struct Row
    {
        int step;
        unsigned backlight;
        bool overlayShown;
        int look;
    };
    // Step n shows look n - 1. The first three run at full backlight and the fourth at 25; step 5
    // hides the overlay and restores the saved level.
    const Row rows[] = { { 1, 100, true, 0 }, { 2, 100, true, 1 }, { 3, 100, true, 2 }, { 4, 25, true, 3 } };
    for (const Row& row : rows)
    {
        TurnTo (1, row.step);
        EXPECT_EQ (row.backlight, app.Backlight()) << row.step;
        EXPECT_TRUE (overlay->IsVisible()) << row.step;
        EXPECT_EQ (row.look, ShownLook (overlay)) << row.step;
        EXPECT_FALSE (panel->IsVisible()) << row.step;
    }
    TurnTo (1, 5);
    EXPECT_EQ (60u, app.Backlight());
    EXPECT_FALSE (overlay->IsVisible());
    EXPECT_TRUE (panel->IsVisible());

    TurnTo (1, 5);
    EXPECT_TRUE (panel->IsVisible()) << "a sixth turn up changes nothing";
    TurnTo (-1, 4);
    EXPECT_EQ (25u, app.Backlight()) << "down from 5 shows image 3 at a quarter";
    EXPECT_EQ (3, ShownLook (overlay));
    EXPECT_TRUE (overlay->IsVisible());
    EXPECT_FALSE (panel->IsVisible());
}

TEST_F (DisplayPage, TurnsDownAtTheStartDoNothing)
{
    Load();
    // The turn is taken but not kept as a debt below zero: the single turn up that follows must
    // land on 1, not on 0.
    TurnTo (-1, 0);
    EXPECT_FALSE (overlay->IsVisible());
    TurnTo (1, 1);
}

TEST_F (DisplayPage, StepsApplyOnTheMessageThreadOnly)
{
    Load();
    // Turn is called directly because TurnTo would pump the message thread, which is what must not
    // happen yet.
    app.Turn (2);
    // The turns are queued for the message thread; nothing moves before it
    // takes them.
    const auto queued = [] { return LMidiCommInterface::GetInInputOrderCount() >= 2; };
    // Sleeps without pumping, for at most 5000 times 2 ms, so both turns pile up in the queue
    // while the step stays 0.
    for (int i = 0; i < 5000 && ! queued(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    ASSERT_TRUE (queued());
    EXPECT_EQ (0, view->GetStep());
    EXPECT_FALSE (overlay->IsVisible());
    EXPECT_TRUE (PumpUntil ([&] { return view->GetStep() == 2; }));
}

TEST_F (DisplayPage, AResetMidSequenceRestoresTheSavedBacklight)
{
    ASSERT_TRUE (PX04::SetBacklightBrightness (40));
    Load();
    TurnTo (4, 4);
    ASSERT_EQ (25u, app.Backlight());
    // Called directly on the test's own thread, so its effects are checked without pumping.
    view->ResetTestResult();
    EXPECT_EQ (0, view->GetStep());
    EXPECT_EQ (40u, app.Backlight());
    EXPECT_FALSE (overlay->IsVisible());
    EXPECT_FALSE (panel->IsVisible());
}

TEST_F (DisplayPage, AnUnreadableBacklightIsRestoredToFull)
{
    std::error_code ignored;
    // This has to happen before Load, which is when the level is read. The error_code overload
    // keeps a file that is already absent from throwing.
    std::filesystem::remove (app.boardRoot + PX04::kBacklightFile, ignored);
    Load();
    EXPECT_EQ (100u, view->GetSavedBacklight());
    TurnTo (4, 4);
    EXPECT_EQ (25u, app.Backlight());
    TurnTo (1, 5);
    EXPECT_EQ (100u, app.Backlight());
    // Five turns down go through all the images back to step 0, which restores the fallback level
    // of 100 and not the 25 of step 4.
    TurnTo (-5, 0);
    EXPECT_EQ (100u, app.Backlight());
}

TEST_F (DisplayPage, WithoutTheOverlayNoStepChangesAnything)
{
    ASSERT_TRUE (PX04::SetBacklightBrightness (70));
    Load (false);
    std::string written;
    // Asks for steps 1, 2 and 3 in turn. Each request is refused with one assertion on stderr and
    // leaves the step at 0, hence three in all.
    for (int i = 0; i < 3; ++i)
        written += CapturedStderrOf ([&] { view->SetStep (i + 1); });
    EXPECT_EQ (0, view->GetStep());
    EXPECT_EQ (70u, app.Backlight());
    EXPECT_EQ (3, CountAssertions (written)) << written;
    // Through the encoder too: the turn asks for a step it cannot apply.
    const std::uint64_t taken = view->GetEncoderStepCount() + 1;
    app.Turn (1);
    written.clear();
    // Pumped by hand instead of through PumpUntil, because stderr must be captured around the
    // delivery. The text is gathered over all rounds, since the turn may arrive in any of them.
    for (int i = 0; i < 5000 && view->GetEncoderStepCount() < taken; ++i)
    {
        written += CapturedStderrOf ([] {
            LMidiCommInterface::DeliverInInputOrder();
            GetApplicationNotificationCenter()->ProcessQueue (false);
        });
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    ASSERT_EQ (taken, view->GetEncoderStepCount());
    EXPECT_EQ (1, CountAssertions (written)) << written;
    EXPECT_EQ (0, view->GetStep());
    EXPECT_EQ (70u, app.Backlight());
}

TEST_F (DisplayPage, LeavingMidSequenceRestoresTheScreenAndKeepsTheVerdict)
{
    ASSERT_TRUE (PX04::SetBacklightBrightness (50));
    Load();
    TurnTo (5, 5);
    // The panel sits at (10, 20), the button 10 further in on both axes and its centre at (25,
    // 15), which gives the window point (45, 45).
    app.ClickAt (10 + 10 + 25, 20 + 10 + 15); // pass
    ASSERT_EQ (ITestModule::Passed, view->GetTestResult());
    // Stepping back from the panel puts the overlay up and the backlight at 25, so that leaving
    // the page has something to undo.
    TurnTo (-1, 4);
    ASSERT_EQ (25u, app.Backlight());

    app.Unfocus();
    EXPECT_EQ (0, view->GetStep());
    EXPECT_EQ (50u, app.Backlight());
    EXPECT_FALSE (overlay->IsVisible());
    EXPECT_FALSE (panel->IsVisible());
    EXPECT_EQ (ITestModule::Passed, view->GetTestResult());
    EXPECT_FALSE (view->GetEncoderClient()->GetClient()->IsOpen());

    // Hidden while focused, the same.
    app.Focus (RCPtr<LControl> (view.Get()));
    // Leaving reset the sequence to 0, so three turns reach exactly step 3.
    TurnTo (3, 3);
    view->SetVisible (false);
    EXPECT_EQ (0, view->GetStep());
    EXPECT_EQ (50u, app.Backlight());
    EXPECT_FALSE (overlay->IsVisible());
}
