/*
 * Drives a knob through its skin parameters, mouse drags, wheel and keys, and checks its value,
 * its visible frame and the notifications it sends. Each test builds a ControlsPage from a
 * generated skin text, fetches the knob by its id "k", and then either moves the page's pointer in
 * window coordinates or calls the knob directly. The skin angles decide between two drag modes:
 * linear, where pixels add steps, and radial, where the pointer's direction sets the value.
 * Notifications go through a KnobRecorder into the shared InputLog, which accumulates, so later
 * checks in a test list the earlier entries too.
 */
#include "StandardControlsHelpers.h"

#include "Utilities/Storage/ValueBoxes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace knob_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

using Log = std::vector<std::string>;

// The knob lies at (100, 50), 100 x 100: its centre is (50, 50) in its own
// coordinates, (150, 100) in the window's.
std::string Knob (const std::string& lookList, const std::string& params = "")
{
    return At ("Framework.Knob", "k", lookList, 100, 50, 100, 100, params);
}

// The angles are passed as text so that tests can also supply values such as "nan" or "1e300" just
// as a skin would.
std::string Angles (const std::string& start, const std::string& end)
{
    return CreateParam ("RADIAL_GESTURE_START_ANGLE", start) + CreateParam ("RADIAL_GESTURE_END_ANGLE", end);
}

// Logs the knob's notifications with a capture flag's value or a key.
class KnobRecorder : public LNotificationClient
{
public:
    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>&,
                                                       const ConstRCPtr<LNotification>& notification) override
    {
        std::string entry = notification->GetName().GetCString();
        RCPtr<LRefCountedObject> payload (const_cast<LRefCountedObject*> (notification->GetPayload().Get()));
        // Each conversion gives null when the payload has another type, so the first match decides
        // the suffix. A payload that is neither, or none at all, leaves the bare name, which is
        // how a key-up without a key shows in the log. The first star reaches the holder, the
        // second its bool.
        if (RCPtr<LHolder<bool>> flag = payload)
            entry += **flag ? " true" : " false";
        else if (RCPtr<LKeyParam> key = payload)
            entry += " key";
        Record (entry);
        return 1;
    }
    void Listen (const RCPtr<LControl>& knob)
    {
        // Only these three ids are logged. Other notifications from the knob do not disturb the
        // exact log comparisons.
        for (const char* id : { "NID_VALUE_CHANGE_CAPTURE", "NID_VALUE_CHANGE_KEY_DOWN", "NID_VALUE_CHANGE_KEY_UP" })
            RegisterForNotification (RCPtr<LNotificationDistributor> (knob.Get()), id, 0);
    }
};

RCPtr<LKeyParam> KeyOf (int virtualKey, unsigned modifiers = 0)
{
    return RCPtr<LKeyParam> (new LKeyParam (KeyCode (virtualKey, modifiers), true));
}

} // namespace

//==============================================================================
TEST (KnobSetUp, FramesAndFullRangeFromTheSkin)
{
    struct Case
    {
        const char* lookList;
        std::string params;
        std::uint32_t frames;
        std::int32_t fullRange;
        std::int32_t gesture;
    };
    // Without a given full range the knob gets 128 for 32 frames (4 x 32) and 129 for 3 frames (43
    // x 3), in both cases the smallest multiple of the frame count that is not below 128. Equal
    // angles leave it in linear mode, while different ones select radial mode, where the linear
    // range is 0.
    const Case cases[] = {
        { "K32", "", 32, 128, 0 },
        { "K3", "", 3, 129, 0 },
        { "K3", CreateParam ("LINEAR_GESTURE_FULL_RANGE", "200"), 3, 200, 0 },
        { "K3", Angles ("0", "0"), 3, 129, 0 },
        { "K3", Angles ("225", "135"), 3, 0, 1 },
    };
    for (const Case& c : cases)
    {
        ControlsPage page (Knob (c.lookList, c.params));
        RCPtr<LKnob> k = page.Get<LKnob> ("k");
        ASSERT_NE (nullptr, k.Get());
        SCOPED_TRACE (c.lookList + std::string (" ") + c.params);
        EXPECT_EQ (c.frames, k->GetFrameCount());
        EXPECT_EQ (c.fullRange, k->GetLinearFullRange());
        EXPECT_EQ (c.gesture, k->GetGestureMode());
        EXPECT_EQ (0.25, k->GetFineAdjustMultiplier());
        EXPECT_EQ (PointT<std::int32_t> (50, 50), k->GetCentre());
        EXPECT_EQ (0, k->GetActiveLookIndex());
        // The scaled top is 127 in every case, so it does not depend on the frame count or the
        // full range.
        EXPECT_EQ (127.0, k->NormalizedToValue (1.0));
    }
}

TEST (KnobSetUp, FramesFollowTheValueIncludingTheInitialOne)
{
    ControlsPage page (Knob ("K32", CreateParam ("INITIAL_VALUE", "0.5")));
    RCPtr<LKnob> k = page.Get<LKnob> ("k");
    // The frame is looked up before any SetValue call, so the initial value must already have
    // chosen it: 31 x 0.5 = 15.5, which becomes 16.
    EXPECT_EQ (16, k->GetActiveLookIndex()) << "31 x 0.5 rounds away from zero";
    k->SetValue (1.0);
    EXPECT_EQ (31, k->GetActiveLookIndex());
    k->SetValue (0.0);
    EXPECT_EQ (0, k->GetActiveLookIndex());
    // The frames take indices 0 to 31, so the focus and disabled looks lie behind them and no
    // value can select them as a frame.
    EXPECT_EQ (33, k->GetFocusLookIndex());
    EXPECT_EQ (34, k->GetDisabledLookIndex());
}

//==============================================================================
TEST (KnobLinear, TenPixelsRightAddTenStepsOrAQuarterWithCtrl)
{
    for (bool ctrl : { false, true })
    {
        ControlsPage page (Knob ("K32"));
        RCPtr<LKnob> k = page.Get<LKnob> ("k");
        // Ctrl is read from the page's services and not from the mouse calls, so it has to be in
        // the set before the drag starts. A new page for each pass keeps it out of the other one.
        if (ctrl)
            page.services.keysDown.insert (VKEY_CONTROL);
        page.Move (150, 100);
        page.Press (150, 100);
        page.Move (160, 100);
        // 2.5/127 on a grid of 1/511 (128 / 0.25 - 1 steps).
        EXPECT_DOUBLE_EQ (ctrl ? 10.0 / 511.0 : 10.0 / 127.0, k->GetValue()) << "ctrl " << ctrl;
        page.Move (150, 100);
        EXPECT_DOUBLE_EQ (0.0, k->GetValue()) << "and back";
        page.Release (150, 100);
    }
}

TEST (KnobLinear, DiagonalStepsKeepThePartThatAgreesWithTheRecentDirection)
{
    ControlsPage page (Knob ("K32"));
    RCPtr<LKnob> k = page.Get<LKnob> ("k");
    page.Move (150, 100);
    page.Press (150, 100);
    // Window y grows downward, so right adds and down subtracts: 3 - 1 = 2.
    page.Move (153, 101); // (3, 1): t = 2, dx > dy: both parts, +2
    EXPECT_DOUBLE_EQ (2.0 / 127.0, k->GetValue());
    // Only the 2 pixels to the right count here, taking the total from 2 to 4. Subtracting the 3
    // pixels down as well would have given 1.
    page.Move (155, 104); // (2, 3) after (3, 1): t = 1, dx < dy: the vertical part goes
    EXPECT_DOUBLE_EQ (4.0 / 127.0, k->GetValue());
    page.Move (160, 109); // exactly along the diagonal
    EXPECT_DOUBLE_EQ (4.0 / 127.0, k->GetValue());
    // Ten pixels up add ten steps, 4 + 10 = 14.
    page.Move (160, 99); // straight up
    EXPECT_DOUBLE_EQ (14.0 / 127.0, k->GetValue());
    page.Move (0, 299); // far down-left: clamps at 0
    EXPECT_DOUBLE_EQ (0.0, k->GetValue());
    page.Release (0, 299);
}

TEST (KnobLinear, ValuesSetDuringADragApplyAtItsEnd)
{
    ControlsPage page (Knob ("K32"));
    RCPtr<LKnob> k = page.Get<LKnob> ("k");
    RCPtr<KnobRecorder> recorder (new KnobRecorder);
    recorder->Listen (RCPtr<LControl> (k));
    page.Move (150, 100);
    page.Press (150, 100);
    page.Move (152, 100);
    EXPECT_EQ ((Log { "NID_VALUE_CHANGE_CAPTURE true" }), InputLog());
    // During a drag SetValue only stores the value as pending and returns the one still in force,
    // so the caller can tell that it has not been applied.
    EXPECT_DOUBLE_EQ (2.0 / 127.0, k->SetValue (0.9)) << "held";
    k->SetValue (0.7);
    EXPECT_DOUBLE_EQ (0.7, k->GetPendingValue());
    EXPECT_DOUBLE_EQ (2.0 / 127.0, k->GetValue());
    page.Release (152, 100);
    // The pending value is applied exactly as given and is not rounded to the drag's grid, since
    // 0.7 x 127 = 88.9 is no whole step.
    EXPECT_DOUBLE_EQ (0.7, k->GetValue()) << "the last one wins";
    // -1 lies outside the range of 0 to 1 and so marks that nothing is pending.
    EXPECT_EQ (-1.0, k->GetPendingValue());
    EXPECT_EQ ((Log { "NID_VALUE_CHANGE_CAPTURE true", "NID_VALUE_CHANGE_CAPTURE false" }), InputLog());
    EXPECT_DOUBLE_EQ (0.3, k->SetValue (0.3)) << "no drag: at once";
}

//==============================================================================
struct RadialCase
{
    const char* start;
    const char* end;
    double degrees; // clockwise from straight up
    double expected;
};

TEST (KnobRadial, ThePointerAngleSetsTheValueAndTheDeadZoneSnaps)
{
    // From 225 clockwise to 135 is a sweep of 270 degrees, so 90 lies 225 degrees into it and 270
    // lies 45 in. The gap between 135 and 225 snaps to the nearer end: 170 gives 1 and 200 gives
    // 0, with the middle at 180 going to 1. On the full circle from 0 to 360, straight up counts
    // as the end, not the start.
    const RadialCase cases[] = {
        { "225", "135", 0.0, 0.5 },   { "225", "135", 90.0, 225.0 / 270.0 }, { "225", "135", 135.0, 1.0 },
        { "225", "135", 170.0, 1.0 }, { "225", "135", 180.0, 1.0 },          { "225", "135", 200.0, 0.0 },
        { "225", "135", 225.0, 0.0 }, { "225", "135", 270.0, 45.0 / 270.0 }, { "0", "360", 0.0, 1.0 },
        { "0", "360", 90.0, 0.25 },   { "0", "360", 270.0, 0.75 },
    };
    for (const RadialCase& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.start << " to " << c.end << " at " << c.degrees);
        ControlsPage page (Knob ("K32", Angles (c.start, c.end)));
        RCPtr<LKnob> k = page.Get<LKnob> ("k");
        const double radians = c.degrees * M_PI / 180.0;
        // Sine goes to x and cosine is subtracted from y because the angle runs clockwise from the
        // top. Rounding to whole pixels keeps the angle exact for the axes and the diagonals, for
        // example (14, 14) at radius 20, and the remaining angles snap to an end, so the tolerance
        // of 1e-9 holds.
        auto pointAt = [&] (double radius) {
            return std::pair<long, long> (std::lround (150 + radius * std::sin (radians)),
                                          std::lround (100 - radius * std::cos (radians)));
        };
        // Pressed at one radius, dragged outward along the same ray.
        const auto [px, py] = pointAt (20.0);
        const auto [x, y] = pointAt (40.0);
        page.Move (px, py);
        page.Press (px, py);
        page.Move (x, y);
        EXPECT_NEAR (c.expected, k->GetValue(), 1e-9);
        page.Release (x, y);
    }
}

TEST (KnobRadial, ThePointerAtTheCentreChangesNothing)
{
    ControlsPage page (Knob ("K32", Angles ("225", "135") + CreateParam ("INITIAL_VALUE", "0.25")));
    RCPtr<LKnob> k = page.Get<LKnob> ("k");
    page.Move (150, 100);
    page.Press (150, 100);
    // One pixel to the right of the centre is 90 degrees, which gives 225/270. Back at the centre
    // there is no direction to measure, so that value stays instead of falling back to the initial
    // 0.25.
    page.Move (151, 100);
    page.Move (150, 100);
    EXPECT_DOUBLE_EQ (225.0 / 270.0, k->GetValue()) << "only the step to (1, 0) moved it";
    page.Release (150, 100);
}

//==============================================================================
TEST (KnobSteps, WheelAndArrowKeysStepByOneAndClamp)
{
    ControlsPage page (Knob ("K32", CreateParam ("INITIAL_VALUE", "1")));
    RCPtr<LKnob> k = page.Get<LKnob> ("k");
    RCPtr<LMouseWheelParam> up (new LMouseWheelParam (PointT<std::int32_t> (0, 0), 0, 1));
    RCPtr<LMouseWheelParam> down (new LMouseWheelParam (PointT<std::int32_t> (0, 0), 0, 0));
    RCPtr<LMouseWheelParam> right (new LMouseWheelParam (PointT<std::int32_t> (0, 0), 0, 3));
    // The knob starts at its top, so this step is clamped at 127 and still returns KZ_OK.
    EXPECT_EQ (KZ_OK, k->OnVerticalWheel (up));
    EXPECT_EQ (127.0, k->GetScaledValue());
    k->OnVerticalWheel (down);
    EXPECT_DOUBLE_EQ (126.0, k->GetScaledValue());
    EXPECT_EQ (KZ_OK, k->OnHorizontalWheel (right));
    EXPECT_DOUBLE_EQ (127.0, k->GetScaledValue());
    k->SetValue (0.0);
    k->OnHorizontalWheel (up); // any other direction steps down
    EXPECT_EQ (0.0, k->GetScaledValue());

    RCPtr<KnobRecorder> recorder (new KnobRecorder);
    recorder->Listen (RCPtr<LControl> (k));
    k->SetFocus (true);
    // Asserting the focus here stops the test early, so a focus problem does not show up as wrong
    // key results further down.
    ASSERT_TRUE (k->HasFocus());
    EXPECT_EQ (KZ_OK, k->ProcessKey (KeyOf (VKEY_RIGHT)));
    EXPECT_EQ (KZ_OK, k->ProcessKey (KeyOf (VKEY_UP)));
    EXPECT_DOUBLE_EQ (2.0, k->GetScaledValue());
    EXPECT_EQ (KZ_OK, k->ProcessKey (KeyOf (VKEY_DOWN)));
    EXPECT_DOUBLE_EQ (1.0, k->GetScaledValue());
    // An arrow with Ctrl and a key that is no arrow are both declined with KZ_S_FALSE and leave
    // the value at 1.
    EXPECT_EQ (KZ_S_FALSE, k->ProcessKey (KeyOf (VKEY_RIGHT, KeyCode::kFlagCtrl))) << "Ctrl+Right";
    EXPECT_EQ (KZ_S_FALSE, k->ProcessKey (KeyOf (VKEY_HOME)));
    EXPECT_DOUBLE_EQ (1.0, k->GetScaledValue());
    // Three accepted arrows changed the value, but only the first opened the adjustment and was
    // announced.
    EXPECT_EQ ((Log { "NID_VALUE_CHANGE_KEY_DOWN key" }), InputLog()) << "once per adjustment";
    EXPECT_TRUE (k->IsKeyAdjusting());

    // An arrow code without the virtual-key flag ends the adjustment.
    RCPtr<LKeyParam> released (new LKeyParam (KeyCode(), true));
    // The key sits in the upper 16 bits of the code. The released arrow is Left although Right, Up
    // and Down were pressed, so the release need not match the key that began the adjustment.
    released->key.code = VKEY_LEFT << 16;
    EXPECT_EQ (KZ_OK, k->ProcessKey (released));
    EXPECT_FALSE (k->IsKeyAdjusting());
    EXPECT_EQ ((Log { "NID_VALUE_CHANGE_KEY_DOWN key", "NID_VALUE_CHANGE_KEY_UP key" }), InputLog());
}

TEST (KnobSteps, LosingTheFocusEndsTheAdjustmentAndTheFocusOverlay)
{
    // The button is there to take the focus from the knob later in the test.
    ControlsPage page (Knob ("K32") + At ("Framework.Button", "b", "L14", 10, 10, 40, 30));
    RCPtr<LKnob> k = page.Get<LKnob> ("k");
    // The focus and disabled looks are not shown by themselves: their client bitmaps are what the
    // frames should carry as an overlay, so they are fetched first as the expected values.
    const RCPtr<LBitmap> focus = k->GetLook (33)->GetClientPart()->GetBitmap();
    const RCPtr<LBitmap> disabled = k->GetLook (34)->GetClientPart()->GetBitmap();
    ASSERT_NE (nullptr, focus.Get());
    ASSERT_NE (nullptr, disabled.Get());
    // Comparing raw bitmap pointers checks that the very same bitmap is used, and a frame without
    // an overlay part gives null.
    auto overlayOf = [&] (int frame) {
        const RCPtr<LVisualPart>& part = k->GetLook (frame)->GetOverlayPart();
        return part != nullptr ? part->GetBitmap().Get() : nullptr;
    };

    RCPtr<KnobRecorder> recorder (new KnobRecorder);
    recorder->Listen (RCPtr<LControl> (k));
    k->SetFocus (true);
    // The first, a middle and the last frame are checked, because the overlay must stay visible
    // whichever frame the value selects.
    for (int frame : { 0, 15, 31 })
        EXPECT_EQ (focus.Get(), overlayOf (frame)) << frame;
    EXPECT_EQ (nullptr, k->GetLook (33)->GetOverlayPart().Get()) << "only frames";
    k->ProcessKey (KeyOf (VKEY_UP));
    page.Get<LControl> ("b")->SetFocus (true);
    // This key-up comes from the focus loss and not from a released key, so it is logged without "
    // key".
    EXPECT_EQ ((Log { "NID_VALUE_CHANGE_KEY_DOWN key", "NID_VALUE_CHANGE_KEY_UP" }), InputLog());
    for (int frame : { 0, 15, 31 })
        EXPECT_EQ (nullptr, overlayOf (frame)) << frame;

    // The disabled overlay uses the same slot on the frames as the focus one and is taken off
    // again once the knob is enabled.
    k->SetEnabled (false);
    for (int frame : { 0, 31 })
        EXPECT_EQ (disabled.Get(), overlayOf (frame)) << frame;
    k->SetEnabled (true);
    EXPECT_EQ (nullptr, overlayOf (0));
}

//==============================================================================
// Incomplete skins and bad numbers: reported, nothing divides by zero, no
// angle loops.
TEST (KnobSkinMistakes, NoFramesOrATinyFullRangeStillWork)
{
    struct Case
    {
        const char* lookList;
        std::string params;
        double afterOnePixelRight;
    };
    const Case cases[] = {
        { "K0", "", 0.0 }, // it shows nothing, so the pointer passes through it
        { "K3", CreateParam ("LINEAR_GESTURE_FULL_RANGE", "1"), 1.0 },
        { "K3", CreateParam ("LINEAR_GESTURE_FULL_RANGE", "-40"), 1.0 },
            };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.lookList + std::string (" ") + c.params);
        ControlsPage page (Knob (c.lookList, c.params));
        RCPtr<LKnob> k = page.Get<LKnob> ("k");
        ASSERT_NE (nullptr, k.Get());
        EXPECT_NE (std::string::npos, page.createOutput.find ("Knob \"k\"")) << "reported";
        // The number of steps is the full range minus one, so a range of 1 would mean dividing by
        // zero. With the minimum of 2 there is one step, and a single pixel already moves the
        // value from 0 to 1.
        EXPECT_GE (k->GetLinearFullRange(), 2);
        const std::string written = CapturedStderrOf ([&] {
            k->SetValue (0.5);
            EXPECT_EQ (0.5, k->GetValue()) << "kept";
            // Going back to 0 lets the check after the drag measure that one pixel alone.
            k->SetValue (0.0);
            page.Move (150, 100);
            page.Press (150, 100);
            page.Move (151, 100);
            EXPECT_EQ (c.afterOnePixelRight, k->GetValue());
            page.Release (151, 100);
        });
        // The search leaves out the first letter so that it matches both "assert" and "Assert".
        EXPECT_EQ (std::string::npos, written.find ("ssert")) << written;
    }
}

TEST (KnobSkinMistakes, AnglesThatAreNoFiniteNumbersCountAsZeroAndHugeOnesWrap)
{
    struct Case
    {
        const char* start;
        const char* end;
        std::int32_t gesture;
        double startAngle;
        double endAngle;
        bool reported;
    };
    // Values that are not finite become 0, which makes "inf" and "-inf" equal and so linear.
    // Finite ones wrap into 0 to 360: 720.5 - 720 = 0.5, and -3600.5 leaves -0.5, which becomes
    // 359.5. The last pair wraps to 0 at both ends but stays radial, so the mode depends on the
    // angles before wrapping.
    const Case cases[] = {
        { "nan", "90", 1, 0.0, 90.0, true },
        { "inf", "-inf", 0, 0.0, 0.0, true },
        { "1e300", "720.5", 1, std::fmod (1e300, 360.0), 0.5, false },
        { "-90", "-3600.5", 1, 270.0, 359.5, false },
        { "-360", "1080", 1, 0.0, 0.0, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (std::string (c.start) + " to " + c.end);
        ControlsPage page (Knob ("K32", Angles (c.start, c.end)));
        RCPtr<LKnob> k = page.Get<LKnob> ("k");
        ASSERT_NE (nullptr, k.Get());
        EXPECT_EQ (c.gesture, k->GetGestureMode());
        EXPECT_DOUBLE_EQ (c.startAngle, k->GetRadialStartAngle());
        EXPECT_DOUBLE_EQ (c.endAngle, k->GetRadialEndAngle());
        // Only angles that are not finite are reported. Large or negative ones are accepted
        // silently.
        EXPECT_EQ (c.reported, page.createOutput.find ("not a finite number") != std::string::npos);
    }
}

} // namespace knob_test
