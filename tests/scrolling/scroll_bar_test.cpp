// The scroll bar as built from a skin: thumb length and place, paging from
// the channel with its repeats, dragging the thumb, keys and buttons.
#include "ScrollingTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KZ;
using namespace KZTest;

namespace
{

// A vertical bar at (100, 20): "dec" 20, a 300-pixel channel from window y
// 40 to 340, "inc" 20, all 16 thick; a horizontal bar at (150, 20) with a
// 200-pixel track.
std::string Bars()
{
    // Both bars fit the 400 x 400 page without touching: the vertical one covers x 100 to 116 and
    // y 20 to 360, the horizontal one x 150 to 390 and y 20 to 36.
    return ScrollBarAt ("bar", true, 100, 20, 300, 16) + ScrollBarAt ("hbar", false, 150, 20, 200, 16);
}

// The place is relative to the channel, which is the thumb's parent, so 0 is the start of the
// track. For "bar" the window y is 40 more: a thumb at 135 begins at window y 175.
double ThumbAt (const RCPtr<LScrollbar>& bar)
{
    return bar->IsVertical() ? bar->GetThumb()->GetRect().y : bar->GetThumb()->GetRect().x;
}

double ThumbLength (const RCPtr<LScrollbar>& bar)
{
    return bar->IsVertical() ? bar->GetThumb()->GetRect().height : bar->GetThumb()->GetRect().width;
}

// Lets a test reach the step that turns the thumb's place into a value.
class LOpenScrollbar : public LScrollbar
{
public:
    using LScrollbar::LScrollbar;
    using LScrollbar::ValueFromThumb;
};

} // namespace

TEST (ScrollBar, FindsItsPartsAndOrientation)
{
    ScrollPage page (Bars());
    const RCPtr<LScrollbar> bar = page.Get<LScrollbar> ("bar");
    const RCPtr<LScrollbar> hbar = page.Get<LScrollbar> ("hbar");
    ASSERT_TRUE (bar != nullptr && hbar != nullptr) << page.createOutput;
    // A diagnostic written while the skin was loaded would name its source file, so this fails if
    // the bar complained about its parts.
    EXPECT_EQ (std::string::npos, page.createOutput.find ("ScrollBar.cpp")) << page.createOutput;
    EXPECT_TRUE (bar->IsVertical());
    EXPECT_FALSE (hbar->IsVertical());
    // The track is the channel alone; the two 20-pixel buttons are not part of it.
    EXPECT_EQ (300.0, bar->GetTrackEnd() - bar->GetTrackStart());
    EXPECT_EQ (16.0, bar->GetMinimumThumbLength()) << "as thick as the thumb";
    EXPECT_EQ (100.0, bar->NormalizedToValue (1.0)) << "linear 0..100 until a range is set";
    EXPECT_TRUE (bar->IsNotFocusable());
    EXPECT_TRUE (bar->GetThumb()->IsNotFocusable());
}

// The length is the proportion of the 300-pixel track, but at least 16, and the place is the value
// times what the thumb leaves free. With 0.1 the thumb is 30 long and travels 270, so 0.5 puts it
// at 135. With 0.01 the 3 pixels become 16, leaving 284. With 0.5 and 0.25 the place is 0.25 * 150
// = 37.5, shown as 38. A thumb filling the track stays at 0 whatever the value.
TEST (ScrollBar, ThumbLengthFollowsTheProportionAndPlaceTheValue)
{
    ScrollPage page (Bars());
    const RCPtr<LScrollbar> bar = page.Get<LScrollbar> ("bar");
    ASSERT_TRUE (bar != nullptr);
    const struct
    {
        double proportion, value, length, at;
    } cases[] = {
        { 0.1, 0.5, 30, 135 }, { 0.1, 1.0, 30, 270 }, { 0.01, 0.0, 16, 0 }, { 0.01, 1.0, 16, 284 },
        { 1.0, 0.7, 300, 0 },  { 0.5, 0.25, 150, 38 },
    };
    for (const auto& c : cases)
    {
        // All cases share one bar, so each has to set both numbers; the last one also checks that
        // the thumb can move again after having filled the track.
        bar->SetThumbProportion (c.proportion);
        bar->SetValue (c.value);
        EXPECT_EQ (c.length, bar->GetThumbLength()) << c.proportion;
        // The computed length and the thumb control's own rectangle are checked separately, since
        // the second shows that the layout was really applied.
        EXPECT_EQ (c.length, ThumbLength (bar)) << c.proportion;
        EXPECT_EQ (c.at, ThumbAt (bar)) << c.proportion << " " << c.value;
    }
}

TEST (ScrollBar, ChangingTheRangeKeepsTheScaledValue)
{
    ScrollPage page (Bars());
    const RCPtr<LScrollbar> bar = page.Get<LScrollbar> ("bar");
    ASSERT_TRUE (bar != nullptr);
    bar->SetValue (0.5);
    EXPECT_EQ (50.0, bar->GetScaledValue());
    // The scaled value of 50 is kept and the normalized one follows: 50 of 200 is 0.25. In the
    // range 0..20 below, 50 lies past the end, so the normalized value stops at 1.
    bar->SetValueRange (0, 0.0, 200.0);
    EXPECT_DOUBLE_EQ (0.25, bar->GetValue());
    EXPECT_DOUBLE_EQ (50.0, bar->GetScaledValue());
    bar->SetValueRange (0, 0.0, 20.0);
    EXPECT_DOUBLE_EQ (1.0, bar->GetValue()) << "a range too short for the value clamps it";
}

TEST (ScrollBar, PressingTheChannelPagesAndRepeatsWhileThePointerStays)
{
    ScrollPage page (Bars());
    const RCPtr<LScrollbar> bar = page.Get<LScrollbar> ("bar");
    ASSERT_TRUE (bar != nullptr);
    bar->SetValue (0.5);
    ASSERT_EQ (135.0, ThumbAt (bar));
    page.SetTime (10.0);
    // Below the thumb, 5 pixels from the track's end.
    page.Press (108, 335);
    // Part 2 is the channel beyond the thumb and part 1 the channel before it; 0 means that no
    // part is pressed.
    EXPECT_EQ (2, bar->GetPressedPart());
    EXPECT_DOUBLE_EQ (0.7, bar->GetValue()) << "one page at once";

    const struct
    {
        // The first repeat falls between 0.375 and 0.40625 seconds after the press, and the next
        // has not come 0.09 seconds later. The times are multiples of 1/32, which a double holds
        // exactly, so no rounding shifts them.
        double time;
        double value;
    } steps[] = { { 10.25, 0.7 }, { 10.375, 0.7 }, { 10.40625, 0.9 }, { 10.5, 0.9 } };
    for (const auto& s : steps)
    {
        // Setting the clock does nothing by itself; the bar looks at the time when the tick runs
        // its idle work.
        page.SetTime (s.time);
        page.Tick();
        EXPECT_DOUBLE_EQ (s.value, bar->GetValue()) << s.time;
    }
    // Off the bar the repeats wait; back on, the count goes on from there.
    page.Move (300, 335);
    page.SetTime (12.0);
    page.Tick();
    EXPECT_DOUBLE_EQ (0.9, bar->GetValue()) << "paused while the pointer is off";
    page.Move (108, 339);
    page.SetTime (12.0625);
    page.Tick();
    EXPECT_DOUBLE_EQ (0.9, bar->GetValue());
    page.SetTime (12.21875);
    page.Tick();
    // From 0.9 a page of 0.2 would reach 1.1, so the value is cut to 1.0. The thumb then covers
    // 270 to 300 of the channel and with it the pointer at 299.
    EXPECT_DOUBLE_EQ (1.0, bar->GetValue()) << "0.2 s after the pointer came back";
    page.SetTime (13.0);
    page.Tick();
    EXPECT_DOUBLE_EQ (1.0, bar->GetValue()) << "the value stops at the end";

    page.Release (108, 339);
    EXPECT_EQ (0, bar->GetPressedPart());
    EXPECT_EQ (0, bar->GetIdleCount()) << "no idle calls after the release";
}

TEST (ScrollBar, APressOnNoPartTakesNoIdleTicks)
{
    ScrollPage page (Bars());
    const RCPtr<LScrollbar> bar = page.Get<LScrollbar> ("bar");
    ASSERT_TRUE (bar != nullptr);
    // The thumb at 0.5 lies at 135..165 of the channel; hidden, a press there
    // reaches the channel but no part of it.
    bar->SetValue (0.5);
    // With the thumb visible the same press would take hold of it and could start a drag.
    bar->GetThumb()->SetVisible (false);
    page.Press (108, 190);
    EXPECT_EQ (0, bar->GetPressedPart());
    EXPECT_DOUBLE_EQ (0.5, bar->GetValue());
    EXPECT_EQ (0, bar->GetIdleCount()) << "nothing repeats";
    page.Release (108, 190);
    // The release has to cope with a press that asked for no idle calls: the count must still be
    // 0, not one lower.
    EXPECT_EQ (0, bar->GetIdleCount());
}

// The pointer is at 50 in the channel. The press pages from 0.5 to 0.3, where the thumb covers 81
// to 111 and is still beyond the pointer, so one repeat follows. At 0.1 the thumb covers 27 to 57,
// and later ticks must leave it there although the button is still down.
TEST (ScrollBar, RepeatsStopOnceTheThumbIsUnderThePointer)
{
    ScrollPage page (Bars());
    const RCPtr<LScrollbar> bar = page.Get<LScrollbar> ("bar");
    ASSERT_TRUE (bar != nullptr);
    // Above the thumb at 0.5 (135..165): the channel's pixel 50.
    bar->SetValue (0.5);
    page.SetTime (1.0);
    page.Press (108, 90);
    EXPECT_EQ (1, bar->GetPressedPart());
    EXPECT_DOUBLE_EQ (0.3, bar->GetValue());
    const struct
    {
        double time;
        double value;
    } steps[] = { { 1.5, 0.1 }, { 1.75, 0.1 }, { 2.5, 0.1 } };
    for (const auto& s : steps)
    {
        page.SetTime (s.time);
        page.Tick();
        // Taking 0.2 away twice from 0.5 need not give exactly the double nearest 0.1, hence the
        // tolerance.
        EXPECT_NEAR (s.value, bar->GetValue(), 1e-12) << s.time << ": the thumb (27..57) covers the pointer";
    }
    page.Release (108, 90);
}

TEST (ScrollBar, ThumbDragSetsTheValueAndHoldsOutsideValuesBack)
{
    ScrollPage page (Bars());
    const RCPtr<LScrollbar> bar = page.Get<LScrollbar> ("bar");
    ASSERT_TRUE (bar != nullptr);
    bar->SetValue (0.5);
    // Thumb at 135..165 in the channel: window y 175..205.
    page.Press (108, 190);
    page.Move (108, 200);
    page.Move (108, 230);
    ASSERT_TRUE (bar->IsDragging());
    EXPECT_EQ (175.0, ThumbAt (bar));
    EXPECT_DOUBLE_EQ (175.0 / 270.0, bar->GetValue());

    bar->SetValue (0.2);
    EXPECT_DOUBLE_EQ (175.0 / 270.0, bar->GetValue()) << "held back during the drag";
    EXPECT_EQ (175.0, ThumbAt (bar));
    // Window y 600 is far below the bar and even the window, yet the drag goes on and the thumb
    // stops at 300 - 30 = 270.
    page.Move (108, 600);
    EXPECT_EQ (270.0, ThumbAt (bar)) << "the thumb stays on the track";
    EXPECT_DOUBLE_EQ (1.0, bar->GetValue());

    page.Release (108, 600);
    EXPECT_FALSE (bar->IsDragging());
    // The value set from code during the drag wins over the 1.0 the drag ended with, and the thumb
    // goes to 0.2 * 270 = 54.
    EXPECT_DOUBLE_EQ (0.2, bar->GetValue()) << "applied when the drag ends";
    EXPECT_EQ (54.0, ThumbAt (bar));
}

TEST (ScrollBar, KeysStepByOrientation)
{
    ScrollPage page (Bars());
    const RCPtr<LScrollbar> vertical = page.Get<LScrollbar> ("bar");
    const RCPtr<LScrollbar> horizontal = page.Get<LScrollbar> ("hbar");
    ASSERT_TRUE (vertical != nullptr && horizontal != nullptr);
    const struct
    {
        bool onVertical;
        int key;
        unsigned modifiers;
        // Values lie in 0..1, so -1 cannot be mistaken for a real result. The steps are the
        // defaults: 0.02 for a line and 0.2 for a page. The horizontal bar leaves PageDown alone,
        // while Home and End work on both.
        double expected; // from 0.5; -1 when the key is not taken
    } cases[] = {
        { true, VKEY_UP, 0, 0.48 },     { true, VKEY_DOWN, 0, 0.52 },   { true, VKEY_DOWN, KeyCode::kFlagShift, -1 },
        { true, VKEY_LEFT, 0, -1 },     { true, VKEY_PAGEUP, 0, 0.3 },  { true, VKEY_PAGEDN, 0, 0.7 },
        { true, VKEY_HOME, 0, 0.0 },    { true, VKEY_END, 0, 1.0 },     { false, VKEY_UP, 0, -1 },
        { false, VKEY_DOWN, 0, -1 },    { false, VKEY_LEFT, 0, 0.48 },  { false, VKEY_RIGHT, 0, 0.52 },
        { false, VKEY_PAGEDN, 0, -1 },  { false, VKEY_HOME, 0, 0.0 },   { false, VKEY_END, 0, 1.0 },
    };
    for (const auto& c : cases)
    {
        const RCPtr<LScrollbar>& bar = c.onVertical ? vertical : horizontal;
        bar->SetValue (0.5);
        // The bar cannot take the focus, so keys reach it as an offer from its panel; the test
        // sends that notification itself. The offer is held here because the answer is read from
        // it afterwards: 0 if the key was taken, -1 if not.
        RCPtr<LSiblingKeyParam> offer (new LSiblingKeyParam (KeyCode (c.key, c.modifiers), nullptr));
        bar->OnNotification (nullptr, LNotification::Create ("NID_SIBLING_KEY", offer.Get()));
        EXPECT_DOUBLE_EQ (c.expected < 0 ? 0.5 : c.expected, bar->GetValue()) << c.onVertical << " key " << c.key;
        EXPECT_EQ (c.expected < 0 ? -1 : 0, offer->unhandled) << c.onVertical << " key " << c.key;
    }
}

TEST (ScrollBar, ButtonsStepByTheLineStep)
{
    ScrollPage page (Bars());
    const RCPtr<LScrollbar> bar = page.Get<LScrollbar> ("bar");
    ASSERT_TRUE (bar != nullptr);
    bar->SetValue (0.5);
    // An eighth is exact in binary, so the steps add up without rounding: 0.5 to 0.625 with "inc",
    // then two steps of "dec" down to 0.375.
    bar->SetLineStep (0.125);
    page.Press (108, 350); // "inc" at window y 340..360
    page.Release (108, 350);
    EXPECT_DOUBLE_EQ (0.625, bar->GetValue());
    page.Press (108, 30); // "dec" at 20..40
    page.Release (108, 30);
    page.Press (108, 30);
    page.Release (108, 30);
    EXPECT_DOUBLE_EQ (0.375, bar->GetValue());
}

TEST (ScrollBar, ThumbFillingTheTrackGivesZero)
{
    // The bar's class is swapped for one that opens the step up.
    std::string skin = ScrollBarAt ("bar", true, 0, 0, 60, 16);
    // The class name has to occur in the skin text, or replace would throw; the parts inside have
    // other class names, so only the bar itself is swapped.
    skin.replace (skin.find (LScrollbar::kClassName), std::string (LScrollbar::kClassName).size(), "Test.ScrollBar");
    ScrollPage page (skin, 100, 100, [] (LControlFactory& factory) {
        factory.RegisterClass ("Test.ScrollBar", &ControlCreator<LOpenScrollbar>);
    });
    const RCPtr<LOpenScrollbar> bar = page.Get<LOpenScrollbar> ("bar");
    ASSERT_TRUE (bar != nullptr) << page.createOutput;
    bar->SetValue (0.5);
    // The thumb now has no free travel, so dividing its place by the travel would be 0 / 0. The
    // step must give 0 instead of passing NaN on.
    bar->SetThumbProportion (1.0);
    ASSERT_EQ (bar->GetTrackEnd() - bar->GetTrackStart(), bar->GetThumbLength());
    const std::string written = CapturedStderrOf ([&] { bar->ValueFromThumb(); });
    EXPECT_EQ (0.0, bar->GetValue());
    // The missing first letter lets the search match both "Assert" and "assert".
    EXPECT_EQ (std::string::npos, written.find ("ssert")) << "no value outside 0..1 reached the control: " << written;
    EXPECT_FALSE (std::isnan (bar->GetValue()));
}
