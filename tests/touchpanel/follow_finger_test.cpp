// The follow-finger overlay: markers under the fingers, when the operator
// is asked, and the reset on showing.

#include "TouchPanelFixture.h"

#include <gtest/gtest.h>

using namespace KZ;
using namespace KZTest;

namespace
{

// Sends pointer events to the follow-finger overlay and checks its markers, its text, its verdict
// panel and its capture. A press shows the pointer's marker and can raise the peak, the highest
// number of fingers down at once. When the peak reaches the number of markers the text asks for
// release, and when the last finger lifts, the panel appears and the capture ends. Showing the
// overlay again starts all of this afresh. FollowFinger begins with the complete skin and the
// overlay visible; FollowFingerSkins loads altered skins.
class FollowFinger : public TouchPanelFixture
{
protected:
    // Binding hides the overlay while the page loads, so it has to be shown before it can be
    // touched. Showing it also sets the first instruction.
    void SetUp() override
    {
        ASSERT_NE (nullptr, LoadTouch().Get());
        follow = Follow();
        ASSERT_NE (nullptr, follow.Get());
        // The page shows the overlay as its page 1.
        follow->SetVisible (true);
        ASSERT_EQ (Instructions(), "Press");
    }

    // Element i belongs to marker i and so to pointer i.
    std::vector<bool> MarkersShowing()
    {
        std::vector<bool> showing;
        for (std::uint32_t i = 0; i < follow->GetMarkerCount(); ++i)
            showing.push_back (follow->GetEntry (i).label->IsVisible());
        return showing;
    }

    RCPtr<LFollowFingerTestView> follow;
};

TEST_F (FollowFinger, FiveMarkersInPreOrderHiddenAtFirst)
{
    ASSERT_EQ (follow->GetMarkerCount(), 5u);
    for (std::uint32_t i = 0; i < 5; ++i)
    {
        // Entry i must be the marker named finger i, since the pointer's index picks the entry.
        EXPECT_EQ (std::string (follow->GetEntry (i).label->GetName().GetCString()), "finger" + std::to_string (i));
        EXPECT_FALSE (follow->GetEntry (i).label->IsVisible());
    }
    EXPECT_FALSE (PanelShowing());
}

TEST_F (FollowFinger, FourFingersDownAndUpNeverAsk)
{
    AllDown (4);
    // Markers 0 to 3 show and the fifth stays hidden, as pointer 4 never came down.
    EXPECT_EQ (MarkersShowing(), (std::vector<bool> { true, true, true, true, false }));
    EXPECT_EQ (Instructions(), "Press");
    AllUp (4);
    // The peak outlasts the lifting: no finger is down any more, but it still says 4. One short of
    // five, it does not bring up the question.
    EXPECT_EQ (follow->GetMostPressed(), 4u);
    EXPECT_EQ (Instructions(), "Press");
    EXPECT_FALSE (PanelShowing());
    EXPECT_EQ (MarkersShowing(), std::vector<bool> (5, false));
    // Still listening for all fingers.
    EXPECT_TRUE (follow->IsCaptured());
}

TEST_F (FollowFinger, FiveTogetherThenAllUpAskAndReleaseTheCapture)
{
    AllDown (5);
    EXPECT_EQ (Instructions(), "Release");
    EXPECT_EQ (MarkersShowing(), std::vector<bool> (5, true));
    // Look 1 belongs to a pressed marker; after a reset the markers are back at look 0.
    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ (follow->GetEntry (i).label->GetActiveLookIndex(), 1);
    // With the peak reached, lifting four of the five changes neither text nor panel. The capture
    // has to last until the fifth is up, so that its release still reaches the view.
    for (int i = 0; i < 4; ++i)
    {
        Up (i, FingerSpot (i).x, FingerSpot (i).y);
        EXPECT_EQ (Instructions(), "Release") << i;
        EXPECT_FALSE (PanelShowing()) << i;
        EXPECT_TRUE (follow->IsCaptured()) << i;
    }
    Up (4, FingerSpot (4).x, FingerSpot (4).y);
    EXPECT_EQ (Instructions(), "Ask");
    EXPECT_TRUE (PanelShowing());
    EXPECT_FALSE (follow->IsCaptured());
    // The root window must agree that nothing holds the capture, or the verdict panel's buttons
    // could not be pressed.
    EXPECT_EQ (ui->root->GetCaptureControl(), nullptr);
}

TEST_F (FollowFinger, OneAfterAnotherWithoutLiftingCountsAsTogether)
{
    for (int i = 0; i < 5; ++i)
    {
        MoveTo (i, FingerSpot (i).x, FingerSpot (i).y);
        Down (i, FingerSpot (i).x, FingerSpot (i).y);
        // Each finger stays down while the next one comes, so the peak grows by one each time,
        // from 1 to 5.
        EXPECT_EQ (follow->GetMostPressed(), static_cast<std::uint32_t> (i + 1));
    }
    AllUp (5);
    EXPECT_EQ (Instructions(), "Ask");
    EXPECT_TRUE (PanelShowing());
}

TEST_F (FollowFinger, LiftingOneOfFiveAndPressingItAgainKeepsThePeak)
{
    AllDown (5);
    Up (2, FingerSpot (2).x, FingerSpot (2).y);
    // The marker goes with its finger, although the peak stays.
    EXPECT_FALSE (follow->GetEntry (2).label->IsVisible());
    Down (2, 200, 150);
    // Four fingers are held and the fifth returns at another place: five again, not six, because
    // the peak follows the number held and not the number of presses.
    EXPECT_EQ (follow->GetMostPressed(), 5u);
    EXPECT_FALSE (PanelShowing());
    AllUp (5);
    EXPECT_EQ (follow->GetMostPressed(), 5u);
    // Lifting finger 2 in between did not ask, since four others were still down; the question
    // comes when none is left.
    EXPECT_EQ (Instructions(), "Ask");
}

TEST_F (FollowFinger, AFingerBeyondTheMarkersMovesNothingAndDoesNotCount)
{
    AllDown (4);
    // The rectangles are taken after the four presses, so a later difference can come from pointer
    // 5 alone.
    std::vector<RectT<double>> before;
    for (std::uint32_t i = 0; i < 5; ++i)
        before.push_back (follow->GetEntry (i).label->GetRect());
    // Markers serve pointers 0 to 4, so this one has none. If it counted it would be the fifth
    // finger down, and lifting them all would bring up the question.
    Down (5, 250, 150);
    MoveTo (5, 260, 160);
    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ (follow->GetEntry (i).label->GetRect(), before[i]) << i;
    EXPECT_EQ (follow->GetMostPressed(), 4u);
    Up (5, 260, 160);
    AllUp (4);
    EXPECT_EQ (Instructions(), "Press");
    EXPECT_FALSE (PanelShowing());
}

TEST_F (FollowFinger, EachMarkersAnchorSitsOnItsFingerAndFollowsIt)
{
    AllDown (5);
    for (int i = 0; i < 5; ++i)
    {
        const RectT<double> r = follow->GetEntry (static_cast<std::uint32_t> (i)).label->GetRect();
        // Finger 3 is at x = 180, so its marker runs from 170 to 190 and the middle is 180 again.
        EXPECT_DOUBLE_EQ (r.x + r.width / 2, static_cast<double> (FingerSpot (i).x)) << i;
        EXPECT_DOUBLE_EQ (r.y + r.height / 2, static_cast<double> (FingerSpot (i).y)) << i;
        EXPECT_DOUBLE_EQ (r.width, kMarkerSize);
    }
    MoveTo (3, 222, 133);
    // The marker has moved from (180, 80) to (222, 133) with its finger; half the width added to
    // the left edge gives 222.
    const RectT<double> moved = follow->GetEntry (3).label->GetRect();
    EXPECT_DOUBLE_EQ (moved.x + moved.width / 2, 222.0);
    EXPECT_DOUBLE_EQ (moved.y + moved.height / 2, 133.0);
    AllUp (5);
}

TEST_F (FollowFinger, AMoveOfAFingerThatIsNotDownMovesItsHiddenMarker)
{
    // Finger 0 holds the capture so that finger 1's move reaches the view.
    Down (0, FingerSpot (0).x, FingerSpot (0).y);
    MoveTo (1, 140, 90);
    const RCPtr<LMultiLookLabel> marker = follow->GetEntry (1).label;
    EXPECT_FALSE (marker->IsVisible());
    const double expected[2] = { 140.0, 90.0 };
    for (int axis = 0; axis < 2; ++axis)
    {
        PositionSpec position;
        SizeSpec size;
        // Reads the placement one axis at a time. The move changes the offset alone: it becomes
        // the finger's coordinate, while the anchor of 0.5 and the size of 20 stay as the skin set
        // them.
        ASSERT_EQ (marker->GetPosition (axis, position, size), KZ_OK);
        EXPECT_DOUBLE_EQ (position.abs, expected[axis]) << axis;
        EXPECT_FLOAT_EQ (position.anchor, 0.5f) << axis;
        EXPECT_DOUBLE_EQ (size.abs, kMarkerSize) << axis;
    }
    // Shown by its press, it is already where the finger is.
    Down (1, 140, 90);
    const RectT<double> r = marker->GetRect();
    // The rectangle runs from 130 to 150 across, so its middle is on the finger at 140.
    EXPECT_DOUBLE_EQ (r.x + r.width / 2, 140.0);
    EXPECT_DOUBLE_EQ (r.y + r.height / 2, 90.0);
    Up (1, 140, 90);
    Up (0, FingerSpot (0).x, FingerSpot (0).y);
}

TEST_F (FollowFinger, ShowingAgainResetsMarkersTextPanelAndVerdict)
{
    AllDown (5);
    AllUp (5);
    ASSERT_TRUE (PanelShowing());
    Click (kFollowPass);
    Pump();
    // A pass is stored as 2 and a fail as 1; 0 means no verdict.
    EXPECT_EQ (Verdict (kFollowVerdictId), 2);
    EXPECT_EQ (follow->GetTestResult(), ITestModule::Passed);
    // Fingers touching while the question shows; then the overlay goes.
    Down (0, 30, 30);
    // These two fingers are not lifted before the overlay is hidden, so no release will clear
    // their state. Showing it again has to do so.
    Down (1, 60, 30);
    follow->SetVisible (false);
    follow->SetVisible (true);
    // The reset writes the verdict too, and the 0 comes back during the pump.
    Pump();
    EXPECT_EQ (Instructions(), "Press");
    EXPECT_FALSE (PanelShowing());
    EXPECT_EQ (MarkersShowing(), std::vector<bool> (5, false));
    for (std::uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (follow->GetEntry (i).label->GetActiveLookIndex(), 0);
        // A leftover pressed flag would count towards the next round's peak.
        EXPECT_FALSE (follow->GetEntry (i).pressed);
    }
    EXPECT_EQ (follow->GetMostPressed(), 0u);
    EXPECT_EQ (Verdict (kFollowVerdictId), 0);
    EXPECT_EQ (follow->GetTestResult(), ITestModule::Untested);
}

TEST_F (FollowFinger, TheModulesParameterWriteOnlyRepublishes)
{
    AllDown (5);
    AllUp (5);
    Click (kFollowFail);
    Pump();
    ASSERT_EQ (follow->GetTestResult(), ITestModule::Failed);
    // Attached after the verdict, so what it records comes from the write below.
    const RCPtr<LResultRecorder> recorder = LResultRecorder::On (RCPtr<LControl> (follow.Get()));
    // The value for a pass, opposite to the stored fail, so a write that got through would show.
    Variant passed (static_cast<std::int8_t> (2));
    EXPECT_EQ (static_cast<IFollowFingerTest&> (*follow).SetParamValue (DescriptorOf (kFollowVerdictId), passed, false), 0);
    // One publication, with the result unchanged: the call announces the current state and does
    // not store the value it is given.
    EXPECT_EQ (recorder->results, std::vector<int> { ITestModule::Failed });
    EXPECT_EQ (Verdict (kFollowVerdictId), 1);
}

TEST_F (FollowFinger, TheModuleTreeReachesTheVerdictPanel)
{
    const RCPtr<IManualVerificationTest> panel = follow->GetManualVerificationTest();
    ASSERT_NE (nullptr, panel.Get());
    EXPECT_EQ (panel->GetFirstParamID(), static_cast<std::int32_t> (kFollowVerdictId));
    // The module reports its panel's first id as its own, so both getters must give the same
    // number.
    EXPECT_EQ (static_cast<IFollowFingerTest&> (*follow).GetFirstParamID(), static_cast<std::int32_t> (kFollowVerdictId));
}

// Loads nothing in advance, as each test needs its own skin.
class FollowFingerSkins : public TouchPanelFixture
{
};

TEST_F (FollowFingerSkins, FourMarkersGiveOneAssertionAndAllFourMustBeDown)
{
    TouchSkinOptions options;
    options.markers = 4;
    ASSERT_NE (nullptr, LoadTouch (TouchSkin (options)).Get());
    // One report of the view's own; the page's encoder has no MIDI here.
    int reports = 0;
    // Counts the matches by searching on from one place after the last; the loop ends when find
    // returns npos.
    for (std::size_t at = 0; (at = written.find ("Assertion failure in FollowFingerTestView", at)) != std::string::npos; ++at)
        ++reports;
    EXPECT_EQ (reports, 1) << written;
    const RCPtr<LFollowFingerTestView> follow = Follow();
    follow->SetVisible (true);
    ASSERT_EQ (follow->GetMarkerCount(), 4u);
    AllDown (4);
    // The number to reach is that of the markers found, here four, and not a fixed five.
    EXPECT_EQ (Instructions(), "Release");
    Down (4, 250, 150); // no marker for this finger
    Up (4, 250, 150);
    AllUp (4);
    // The fifth finger came and went without effect, so the question waits for the four that have
    // markers.
    EXPECT_EQ (Instructions(), "Ask");
    EXPECT_TRUE (PanelShowing());
}

TEST_F (FollowFingerSkins, AMissingInstructionsLabelEndsTheCreation)
{
    std::string skin = TouchSkin();
    const std::size_t at = skin.find ("Name=\"instructionsLabel\"");
    ASSERT_NE (at, std::string::npos);
    // 24 is the length of the attribute being replaced: 5 for Name=, 2 for the quotes and 17 for
    // instructionsLabel. The label itself stays in the skin, so what fails is the lookup by name.
    skin.replace (at, 24, "Name=\"somethingElse\"");
    std::string error;
    try
    {
        // The exception has to come out of the load itself. If none came, error would stay empty
        // and both checks below would fail.
        LoadTouch (skin);
    }
    catch (const std::exception& thrown)
    {
        error = thrown.what();
    }
    EXPECT_NE (error.find ("Null Pointer : Failed to find instructionsLabel"), std::string::npos) << error;
    // The message must also name the view, so that it shows which control's creation failed.
    EXPECT_NE (error.find ("FollowFingerTestView"), std::string::npos) << error;
}

} // namespace
