/*
 * Drives a slider with simulated pointer, key, wheel and clock input and checks its value, thumb
 * position, look and notifications. Each test builds its own SliderPage, whose two markers set the
 * ends of the track; input goes through the page or straight to the slider, and the results are
 * read back from the slider. Values run from 0 to 1 along the track, while keys and wheel step a
 * scaled value that reaches 127 at the end. Where notifications matter, a SliderRecorder must be
 * created before the input it should log.
 */
#include "CoreTestHelpers.h"
#include "StandardControlsHelpers.h"

#include "System/KeyUtils.h"
#include "Utilities/Storage/ValueBoxes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace slider_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

using Log = std::vector<std::string>;

// Logs the slider's value notifications; a capture carries its flag.
class SliderRecorder : public LNotificationClient
{
public:
    explicit SliderRecorder (const RCPtr<LSlider>& slider)
    {
        // Other notifications are not logged, so a plain SetValue leaves no entry.
        for (const char* id : { "NID_VALUE_CHANGE_CAPTURE", "NID_VALUE_CHANGE_KEY_DOWN", "NID_VALUE_CHANGE_KEY_UP" })
            RegisterForNotification (RCPtr<LNotificationDistributor> (slider.Get()), id, 0);
    }
    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>&,
                                                       const ConstRCPtr<LNotification>& notification) override
    {
        std::string entry = notification->GetName().GetCString();
        // A bool payload adds its value and a missing one adds " -". A payload of another type
        // leaves the bare name, as the key-down entries below show. The const_cast is there to
        // reach the holder's dereference operator; the value is only read.
        const LRefCountedObject* payload = notification->GetPayload().Get();
        if (const auto* flag = dynamic_cast<const LHolder<bool>*> (payload))
            entry += **const_cast<LHolder<bool>*> (flag) ? " true" : " false";
        else if (payload == nullptr)
            entry += " -";
        log.push_back (entry);
        return 1;
    }
    // Kept in order of arrival. Tests compare the whole log, so an extra notification fails them
    // too.
    Log log;
};

// A 250 x 150 slider "s" with 20 x 20 markers at the given places and a
// button "other" outside it.
std::string SliderWith (int sx, int sy, int ex, int ey)
{
    return Placed ("Framework.Slider", "s", "K3", 0, 0, 250, 150, "",
                   At ("Framework.Button", "thumbStart", "L14", sx, sy, 20, 20)
                       + At ("Framework.Panel", "thumbEnd", "LL", ex, ey, 20, 20))
           + At ("Framework.Button", "other", "L14", 260, 160, 30, 30);
}

struct SliderPage
{
    // The default track runs from x = 10 to x = 210 at y = 50. A value v therefore puts the
    // thumb's corner at x = 10 + 200 * v, the sum behind most positions expected below.
    SliderPage (int sx = 10, int sy = 50, int ex = 210, int ey = 50) : page (SliderWith (sx, sy, ex, ey))
    {
        // The pointer is null if the page has no such slider, so tests check it first.
        slider = page.Get<LSlider> ("s");
    }
    PointT<double> Thumb() const
    {
        return PointT<double> (slider->GetThumb()->GetRect().x, slider->GetThumb()->GetRect().y);
    }

    // Declared before the slider pointer, so the pointer is released first and the page goes last.
    ControlsPage page;
    RCPtr<LSlider> slider;
};

} // namespace

TEST (Slider, ThumbIsACopyOfTheStartMarkerPlacedByTheValue)
{
    SliderPage p;
    ASSERT_NE (nullptr, p.slider.Get());
    ASSERT_NE (nullptr, p.slider->GetThumb().Get());
    EXPECT_EQ (p.slider.Get(), p.slider->GetThumb()->GetParent().Get());
    EXPECT_TRUE (p.slider->GetThumb()->IsVisible());
    EXPECT_FALSE (p.slider->FindChild ("thumbStart")->IsVisible());
    EXPECT_FALSE (p.slider->FindChild ("thumbEnd")->IsVisible());
    EXPECT_EQ (20.0, p.slider->GetThumb()->GetRect().width);
    EXPECT_EQ (127.0, p.slider->NormalizedToValue (1.0));

    // The last row gives 10 + 200 * 0.0025 = 10.5, which lands on pixel 11. SetValue still returns
    // 0.0025: the value is not snapped to the pixel.
    const struct
    {
        double value;
        PointT<double> thumb;
    } cases[] = { { 0.0, { 10, 50 } }, { 0.5, { 110, 50 } }, { 0.25, { 60, 50 } }, { 1.0, { 210, 50 } },
                  { 0.0025, { 11, 50 } } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.value, p.slider->SetValue (c.value));
        EXPECT_EQ (c.thumb, p.Thumb()) << c.value;
    }
}

TEST (Slider, DraggingTheThumbFollowsTheTrackAndHoldsOutsideValues)
{
    SliderPage p;
    ASSERT_NE (nullptr, p.slider.Get());
    RCPtr<SliderRecorder> recorder (new SliderRecorder (p.slider));
    p.slider->SetValue (0.5);

    // The press is right on the thumb's corner, so corner and pointer move together: x = 160 gives
    // (160 - 10) / 200 = 0.75. The pointer's y of 80 is ignored, since the track is level.
    p.page.Move (110, 50);
    p.page.Press (110, 50);
    p.page.Move (160, 80);
    EXPECT_TRUE (p.slider->IsDragging());
    EXPECT_EQ (PointT<double> (160, 50), p.Thumb());
    EXPECT_EQ (0.75, p.slider->GetValue());

    p.slider->SetValue (0.2);
    EXPECT_EQ (0.75, p.slider->GetValue()) << "held back during the drag";
    p.page.Move (400, 40);
    EXPECT_EQ (PointT<double> (210, 50), p.Thumb()) << "stops at the end";
    EXPECT_EQ (1.0, p.slider->GetValue());
    // Letting go applies the 0.2 set during the drag, which puts the thumb at 10 + 200 * 0.2 = 50.
    p.page.Release (400, 40);
    EXPECT_FALSE (p.slider->IsDragging());
    EXPECT_EQ (0.2, p.slider->GetValue()) << "applied after the drag's own last value";
    EXPECT_EQ (PointT<double> (50, 50), p.Thumb());
    EXPECT_EQ ((Log { "NID_VALUE_CHANGE_CAPTURE true", "NID_VALUE_CHANGE_CAPTURE false" }), recorder->log);
}

TEST (Slider, TrackGeometry)
{
    SliderPage diagonal (0, 0, 100, 100);
    ASSERT_NE (nullptr, diagonal.slider.Get());
    // The nearest track point is wanted: (100, 0) projects to the middle of the diagonal. (300,
    // 200) would project to 2.5 times its length and is held at the end.
    EXPECT_EQ (PointT<std::int32_t> (50, 50), diagonal.slider->ConstrainToTrack (PointT<double> (100, 0)));
    EXPECT_EQ (0.5, diagonal.slider->FractionAlongTrack (PointT<double> (50, 50)));
    EXPECT_EQ (PointT<std::int32_t> (100, 100), diagonal.slider->ConstrainToTrack (PointT<double> (300, 200)));

    // The start marker is below the end marker, so the value grows upwards.
    SliderPage vertical (30, 120, 30, 20);
    ASSERT_NE (nullptr, vertical.slider.Get());
    vertical.slider->SetValue (0.0);
    EXPECT_EQ (PointT<std::int32_t> (30, 70), vertical.slider->ConstrainToTrack (PointT<double> (90, 70)));
    EXPECT_EQ (PointT<std::int32_t> (30, 20), vertical.slider->ConstrainToTrack (PointT<double> (0, -50)));
    // A ratio of distances: a point off the track counts by its distance.
    EXPECT_EQ (0.5, vertical.slider->FractionAlongTrack (PointT<double> (80, 120)));
}

TEST (Slider, CoincidingMarkersGiveZeroInsteadOfNotANumber)
{
    SliderPage p (40, 40, 40, 40);
    ASSERT_NE (nullptr, p.slider.Get());
    EXPECT_EQ (0.0, p.slider->FractionAlongTrack (PointT<double> (70, 80)));
    // Starting from 0.5 makes the 0 after the click a result of the click itself.
    p.slider->SetValue (0.5);
    p.page.Click (100, 100);
    EXPECT_TRUE (std::isfinite (p.slider->GetValue()));
    EXPECT_EQ (0.0, p.slider->GetValue()) << "a track of no length has only its start";
    EXPECT_EQ (PointT<double> (40, 40), p.Thumb());
}

TEST (Slider, AHeldPointerPullsTheThumbInSteps)
{
    SliderPage p;
    ASSERT_NE (nullptr, p.slider.Get());
    // The marker's middle over the track at 0.5.
    p.page.SetTime (0.0);
    // At 0.5 the 20 x 20 thumb has its corner at (110, 50), so its middle is at (120, 60), where
    // the pointer is held.
    p.page.Move (120, 60);
    p.page.Press (120, 60);
    p.page.Move (120, 60);
    std::vector<std::pair<double, double>> steps; // time, value
    double last = p.slider->GetValue();
    for (int i = 1; i <= 100; ++i)
    {
        p.page.SetTime (i * 0.01);
        p.page.Tick();
        if (p.slider->GetValue() != last)
        {
            steps.emplace_back (i * 0.01, p.slider->GetValue());
            last = p.slider->GetValue();
        }
    }
    // Steps of 0.1 lead from 0 to 0.5, where the thumb is under the pointer and the pull ends. The
    // first comes after about 0.3 s and the others 0.1 s apart, so the fifth is due at 0.3 + 4 *
    // 0.1 = 0.7 s. Lateness can add up from step to step, hence the wider tolerance for the last.
    ASSERT_EQ (5u, steps.size());
    // Idle calls every 10 ms: each step may come one call late.
    EXPECT_NEAR (0.3, steps.front().first, 0.015);
    EXPECT_NEAR (0.7, steps.back().first, 0.045);
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_NEAR (0.1 * static_cast<double> (i + 1), steps[i].second, 1e-9) << i;
    p.page.Release (120, 60);
    EXPECT_EQ (0, p.slider->GetIdleCount()) << "no idle calls once released";

    // A click steps once.
    p.slider->SetValue (0.0);
    p.page.Click (120, 60);
    EXPECT_NEAR (0.1, p.slider->GetValue(), 1e-9);
}

TEST (Slider, ArrowKeysAndWheelStepTheScaledValue)
{
    SliderPage p;
    ASSERT_NE (nullptr, p.slider.Get());
    RCPtr<SliderRecorder> recorder (new SliderRecorder (p.slider));
    p.slider->GetThumb()->SetFocus (true);
    EXPECT_EQ (1, p.slider->GetActiveLookIndex()) << "contains the focus";
    for (int i = 0; i < 3; ++i)
        p.page.Key (KeyCode (VKEY_RIGHT, 0));
    // Each arrow key moves the scaled value by 1, so three presses from 0 give 3.
    EXPECT_EQ (3.0, p.slider->GetScaledValue());
    p.page.Key (KeyCode (VKEY_DOWN, 0));
    EXPECT_EQ (2.0, p.slider->GetScaledValue());
    p.page.Key (KeyCode (VKEY_RIGHT, KeyCode::kFlagShift));
    EXPECT_EQ (2.0, p.slider->GetScaledValue()) << "with a modifier: not a step";
    // Four steps sent a single key-down notification; the matching key-up comes when the focus
    // leaves the slider.
    EXPECT_EQ ((Log { "NID_VALUE_CHANGE_KEY_DOWN" }), recorder->log);

    p.page.Get<LControl> ("other")->SetFocus (true);
    EXPECT_EQ ((Log { "NID_VALUE_CHANGE_KEY_DOWN", "NID_VALUE_CHANGE_KEY_UP -" }), recorder->log);
    EXPECT_EQ (0, p.slider->GetActiveLookIndex());

    // The last argument selects the direction: here 1 and 3 raise the value and 0 lowers it.
    const RCPtr<LMouseWheelParam> up (new LMouseWheelParam (PointT<std::int32_t> (0, 0), 0, 1));
    const RCPtr<LMouseWheelParam> down (new LMouseWheelParam (PointT<std::int32_t> (0, 0), 0, 0));
    const RCPtr<LMouseWheelParam> right (new LMouseWheelParam (PointT<std::int32_t> (0, 0), 0, 3));
    EXPECT_EQ (KZ_OK, p.slider->OnVerticalWheel (up));
    EXPECT_EQ (3.0, p.slider->GetScaledValue());
    EXPECT_EQ (KZ_OK, p.slider->OnVerticalWheel (down));
    EXPECT_EQ (KZ_OK, p.slider->OnHorizontalWheel (right));
    EXPECT_EQ (3.0, p.slider->GetScaledValue());
    p.slider->SetScaledValue (127.0);
    EXPECT_EQ (KZ_OK, p.slider->OnVerticalWheel (up)) << "handled at the end too";
    EXPECT_EQ (127.0, p.slider->GetScaledValue());
}

TEST (Slider, LooksFollowFocusAndEnabling)
{
    SliderPage p;
    ASSERT_NE (nullptr, p.slider.Get());
    // Puts the focus outside the slider first, so that index 0 after enabling does not depend on
    // where it was.
    p.page.Get<LControl> ("other")->SetFocus (true);
    p.slider->SetEnabled (false);
    EXPECT_EQ (2, p.slider->GetActiveLookIndex());
    p.slider->SetEnabled (true);
    EXPECT_EQ (0, p.slider->GetActiveLookIndex());
    p.slider->GetThumb()->SetFocus (true);
    EXPECT_EQ (1, p.slider->GetActiveLookIndex());
    p.slider->SetEnabled (false);
    // Disabled wins over focused: the thumb had the focus, yet the index goes from 1 to 2.
    EXPECT_EQ (2, p.slider->GetActiveLookIndex());
    p.slider->SetEnabled (true);
    // Whether the focus survives disabling is left open; the look only has to agree with
    // ContainsFocus.
    EXPECT_EQ (p.slider->ContainsFocus() ? 1 : 0, p.slider->GetActiveLookIndex());
}

} // namespace slider_test
