/*
 * Feeds pointer presses, moves, releases and wheel turns into a root window and checks what the
 * controls make of them: capture, clicks, drags, scrolling that coasts on, hover, hit testing and
 * animation. Probe controls write their hooks, and recorders their notifications, into one shared
 * log, so the order between the two kinds can be compared. Time is set by hand with SetTime, and
 * idle work advances in Tick, which makes speeds and distances exact. Drag modes are given to a
 * probe before the press that is to use them.
 */
#include "InputTestHelpers.h"

#include "Controls/MenuDescriptor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace control_input_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

using Log = std::vector<std::string>;

// Records the pointer notifications of a control.
RCPtr<LNameRecorder> ListenToPointer (const RCPtr<LControl>& control)
{
    // The names go into the same log as the probe's own entries, which is what lets a test check
    // their order. The caller holds the returned reference while it needs the entries.
    RCPtr<LNameRecorder> recorder (new LNameRecorder (""));
    recorder->Listen (RCPtr<LNotificationDistributor> (control.Get()),
                      { "NID_MOUSE_DOWN", "NID_MOUSE_UP", "NID_LEFT_CLICK", "NID_RIGHT_CLICK" });
    return recorder;
}

bool HasBits (const RCPtr<LControl>& control, std::uint32_t bits)
{
    // True only when all the given bits are set; a plain test for non-zero would accept any one of
    // them.
    return (control->ComputeConditions() & bits) == bits;
}

} // namespace

TEST (ControlPointer, PressAndReleaseInPlaceClickAfterTheCaptureEnds)
{
    InputFixture page (Page (Box ("b", 10, 10, 50, 30)));
    page.Load();
    RCPtr<LInputProbe> b = page.Probe ("b");
    ASSERT_NE (nullptr, b.Get());
    RCPtr<LNameRecorder> recorder = ListenToPointer (b);

    page.Move (20, 20);
    page.Press (20, 20);
    EXPECT_TRUE (b->IsCaptured());
    EXPECT_TRUE (HasBits (b, 0x8 | 0x10)); // capture sets left-pressed
    EXPECT_EQ (b.Get(), page.root->GetCaptureControl().Get());
    page.Release (20, 20);
    // Each hook runs before the notification of the same event. The click comes last and sees
    // captured=0: the capture has ended by then, so a click handler finds the control already
    // released.
    EXPECT_EQ ((Log { "b down double=0", "NID_MOUSE_DOWN", "b up double=0", "NID_MOUSE_UP", "b clicked captured=0",
                      "NID_LEFT_CLICK" }),
               InputLog());
    EXPECT_FALSE (b->IsCaptured());
    EXPECT_EQ (nullptr, page.root->GetCaptureControl().Get());
    EXPECT_EQ ("b", page.Focused());

    // A release that nobody captured reaches nobody.
    InputLog().clear();
    // The pointer is still over the control, but without a press before it there is no capture and
    // so no up or click entry.
    page.Release (20, 20);
    EXPECT_EQ (Log {}, InputLog());

    // An OS window that is not the active one is not listened to.
    page.window.active = false;
    page.Press (20, 20);
    page.Release (20, 20);
    EXPECT_EQ (Log {}, InputLog());
    EXPECT_FALSE (b->IsCaptured());
}

TEST (ControlPointer, ReleasingOneOfTwoHeldButtonsKeepsTheCapture)
{
    InputFixture page (Page (Box ("b", 10, 10, 50, 30)));
    page.Load();
    RCPtr<LInputProbe> b = page.Probe ("b");
    page.Move (20, 20);
    page.Press (20, 20, 1);
    // Buttons are bits, 1 for left and 4 for right. Releasing 1 leaves 4 held, so the capture
    // stays; it ends with the release that leaves no button down.
    page.Press (20, 20, 4);
    page.Release (20, 20, 1);
    EXPECT_TRUE (b->IsCaptured());
    EXPECT_EQ (b.Get(), page.root->GetCaptureControl().Get());
    page.Release (20, 20, 4);
    EXPECT_FALSE (b->IsCaptured());
    EXPECT_EQ (nullptr, page.root->GetCaptureControl().Get());
}

TEST (ControlPointer, ATouchTapWithASecondPointerCapturesAndClicks)
{
    InputFixture page (Page (Box ("b", 10, 10, 50, 30)));
    page.Load();
    RCPtr<LInputProbe> b = page.Probe ("b");
    RCPtr<LNameRecorder> recorder = ListenToPointer (b);
    page.Move (20, 20, 1);
    page.Press (20, 20, 1, 1);
    EXPECT_TRUE (b->IsCaptured());
    // Buttons are kept for each pointer index. The press was made with index 1, so it is asked for
    // there, and the tap gives the same entries as a mouse click.
    EXPECT_EQ (1u, page.root->GetPointerButtons (1));
    EXPECT_EQ (1, page.root->CountPointersDown (1));
    page.Release (20, 20, 1, 1);
    EXPECT_FALSE (b->IsCaptured());
    EXPECT_EQ ((Log { "b down double=0", "NID_MOUSE_DOWN", "b up double=0", "NID_MOUSE_UP", "b clicked captured=0",
                      "NID_LEFT_CLICK" }),
               InputLog());
}

TEST (ControlPointer, BadPointerIndicesAreReportedNotRecordedAndStillDelivered)
{
    // Values just past the range, below it and far beyond it: none of them may be used as an index
    // into the records of the pointers.
    for (int index : { 10, -1, 1000 })
    {
        InputFixture page (Page (Box ("b", 10, 10, 50, 30)));
        page.Load();
        RCPtr<LInputProbe> b = page.Probe ("b");
        RCPtr<LNameRecorder> recorder = ListenToPointer (b);
        page.Move (20, 20, index);
        // The OS window itself reports the button down.
        const std::string log = CapturedStderrOf ([&] {
            page.window.buttons = 1;
            page.Press (20, 20, 1, index);
            page.window.buttons = 0;
            page.Release (20, 20, 1, index);
        });
        EXPECT_NE (std::string::npos, log.find ("JUCE Assertion failure")) << index;
        // Looks at every valid index, because a bad one must not end up in the record of another
        // pointer either.
        for (int pointer = 0; pointer < LRootWindow::kPointerCount; ++pointer)
            EXPECT_EQ (0u, page.root->GetPointerButtons (pointer)) << index;
        EXPECT_EQ ((Log { "b down double=0", "NID_MOUSE_DOWN", "b up double=0", "NID_MOUSE_UP", "b clicked captured=0",
                          "NID_LEFT_CLICK" }),
                   InputLog())
            << index;
    }
}

TEST (ControlPointer, ADoubleClickMarksItsPressAndReleaseAndTheNextPressClearsIt)
{
    InputFixture page (Page (Box ("b", 10, 10, 50, 30)));
    page.Load();
    page.Move (20, 20);
    page.Press (20, 20);
    page.Release (20, 20);
    // The last argument is the number of clicks. The release after it is still marked double, and
    // the click itself is sent as usual; the next ordinary press goes back to double=0.
    page.Press (20, 20, 1, 0, 2);
    page.Release (20, 20);
    page.Press (20, 20);
    page.Release (20, 20);
    EXPECT_EQ ((Log { "b down double=0", "b up double=0", "b clicked captured=0", "b down double=1", "b up double=1",
                      "b clicked captured=0", "b down double=0", "b up double=0", "b clicked captured=0" }),
               InputLog());
}

TEST (ControlConditions, OneUpdatePublishesEveryGroupInOrderWithTheDragHooksAroundThem)
{
    ControlFixture app (SkinOf (Sub ("Test.Probe", "p")));
    app.services.factory->RegisterClass ("Test.Probe", &ControlCreator<LInputProbe>);
    RCPtr<LInputProbe> p = app.Create ("p");
    ASSERT_NE (nullptr, p.Get());
    p->hooksOnly = true;
    p->logConditions = true;
    // Gives the control a drag mode, so that turning the drag conditions on and off also calls the
    // drag hooks.
    p->SetDragMode (2, 3);
    RCPtr<LNameRecorder> recorder (new LNameRecorder (""));
    recorder->Listen (RCPtr<LNotificationDistributor> (p.Get()),
                      { "NID_CONDITION_CHANGE", "NID_HAS_FOCUS_CONDITION_CHANGE", "NID_CONTAINS_FOCUS_CONDITION_CHANGE",
                        "NID_HOVER_CONDITION_CHANGE", "NID_CAPTURE_CONDITION_CHANGE", "NID_LEFT_DRAG_CONDITION_CHANGE",
                        "NID_MIDDLE_DRAG_CONDITION_CHANGE", "NID_RIGHT_DRAG_CONDITION_CHANGE",
                        "NID_ENABLED_CONDITION_CHANGE", "NID_VISIBLITY_CONDITION_CHANGE" });
    const Log groups = { "NID_HAS_FOCUS_CONDITION_CHANGE", "NID_CONTAINS_FOCUS_CONDITION_CHANGE",
                         "NID_HOVER_CONDITION_CHANGE",     "NID_CAPTURE_CONDITION_CHANGE",
                         "NID_LEFT_DRAG_CONDITION_CHANGE", "NID_MIDDLE_DRAG_CONDITION_CHANGE",
                         "NID_RIGHT_DRAG_CONDITION_CHANGE", "NID_ENABLED_CONDITION_CHANGE",
                         "NID_VISIBLITY_CONDITION_CHANGE" };

    // Starts from all conditions off, so that the next call changes every one of them at once. The
    // log is cleared afterwards, because this call may have published something itself.
    p->SetAllConditions (false);
    InputLog().clear();
    p->SetAllConditions (true);
    // The general hook and notification come first, then one notification for each group in a
    // fixed order. The drag starts after all of them.
    Log expected = { "OnConditionsChanged", "NID_CONDITION_CHANGE" };
    expected.insert (expected.end(), groups.begin(), groups.end());
    expected.push_back ("OnDragStart");
    EXPECT_EQ (expected, InputLog());
    // 0x1FFF has the thirteen lowest bits set, so one update carried every condition.
    EXPECT_EQ (0x1FFFu, p->GetConditionsParam()->newConditions);

    InputLog().clear();
    p->SetAllConditions (false);
    // The end of the drag comes before the conditions are published, the mirror image of its
    // start, so the two drag hooks enclose the time in which listeners see the drag conditions
    // set.
    expected = { "OnDragEnd", "OnConditionsChanged", "NID_CONDITION_CHANGE" };
    expected.insert (expected.end(), groups.begin(), groups.end());
    EXPECT_EQ (expected, InputLog());

    // Nothing changed: nothing is published.
    InputLog().clear();
    p->UpdateConditions();
    EXPECT_EQ (Log {}, InputLog());
}

TEST (ControlDrag, TheThresholdIsADistanceOnEitherAxis)
{
    // Each axis is compared by itself, and reaching the threshold of 5 is enough. A move by 4,4 is
    // more than 5 along the diagonal but does not drag, while 5,0 and 0,-5 do.
    const struct
    {
        int dx, dy;
        bool drags;
    } cases[] = { { 5, 0, true }, { 0, -5, true }, { -5, 2, true }, { 4, 4, false }, { -4, 4, false }, { 0, 0, false } };
    for (const auto& c : cases)
    {
        InputFixture page (Page (Box ("b", 10, 10, 100, 100)));
        page.Load();
        RCPtr<LInputProbe> b = page.Probe ("b");
        ASSERT_EQ (KZ_OK, b->SetDragThreshold (5));
        page.Move (50, 50);
        page.Press (50, 50);
        page.Move (50 + c.dx, 50 + c.dy);
        EXPECT_EQ (c.drags, HasBits (b, 0x80)) << c.dx << "," << c.dy;
        // Pressed and dragging exclude each other: the bit 0x10 goes when 0x80 comes.
        EXPECT_EQ (! c.drags, HasBits (b, 0x10)) << c.dx << "," << c.dy;
    }
}

TEST (ControlDrag, ThresholdZeroMovesAtThePressPointAtOnce)
{
    InputFixture page (Page (Box ("b", 10, 10, 100, 100)));
    page.Load();
    RCPtr<LInputProbe> b = page.Probe ("b");
    b->modeOnPress = 2;
    b->flagsOnPress = 3;
    b->SetDragThreshold (0);
    // A negative threshold is refused and the value set before it stays, so 0 is still read back.
    EXPECT_EQ (KZ_E_INVALIDARG, b->SetDragThreshold (-1));
    EXPECT_EQ (0, b->GetDragThreshold());
    page.Move (30, 40);
    InputLog().clear();
    page.Press (30, 40);
    // With threshold 0 the press itself starts the drag and reports a first move. The point is
    // local to the control: 30,40 on the page less its corner 10,10 gives 20,30.
    EXPECT_EQ ((Log { "b down double=0", "OnDragStart", "OnDragMove 20,30" }), InputLog());
    EXPECT_TRUE (HasBits (b, 0x80));
    EXPECT_FALSE (HasBits (b, 0x10));

    // The move drags the control along.
    page.Move (35, 48);
    // The control moves as far as the pointer, 5 across and 8 down, from 10,10 to 15,18.
    EXPECT_EQ (15.0, b->GetRect().x);
    EXPECT_EQ (18.0, b->GetRect().y);
    page.Release (35, 48);
    EXPECT_EQ ("OnDragEnd", InputLog().back());
}

TEST (ControlDrag, ADragClicksOnlyWithoutADragMode)
{
    for (int mode : { 0, 2 })
    {
        InputFixture page (Page (Box ("b", 10, 10, 100, 100)));
        page.Load();
        RCPtr<LInputProbe> b = page.Probe ("b");
        b->modeOnPress = mode;
        b->flagsOnPress = 3;
        page.Move (50, 50);
        page.Press (50, 50);
        page.Move (60, 50);
        // Comes back to within 2 pixels of the press. The drag stays a drag: with mode 2 the
        // release gives no click although it is near the press point, and without a mode it does.
        page.Move (52, 50);
        page.Release (52, 50);
        const bool clicked = std::find (InputLog().begin(), InputLog().end(), "b clicked captured=0") != InputLog().end();
        EXPECT_EQ (mode == 0, clicked) << mode;
    }
}

TEST (ControlDrag, ResizingFromTheLeftOrTopKeepsOnePixel)
{
    // The edge opposite to the dragged one stays in place. The box spans 100 to 150 across, so
    // dragging its left edge by 200 stops at x 149 with width 1. Its bottom is at 90, so the top
    // edge stops at y 89. Outwards by 30, the left edge goes to 70 and the width grows to 80.
    const struct
    {
        int flags;
        int dx, dy;
        double x, y, width, height;
    } cases[] = {
        { 8, 200, 0, 149, 50, 1, 40 },    // left edge dragged past the right one
        { 0x10, 0, 200, 100, 89, 50, 1 }, // top edge past the bottom
        { 8, -30, 0, 70, 50, 80, 40 },    // left edge outwards
        { 4, -200, 0, 100, 50, 1, 40 },   // right edge past the left one
    };
    for (const auto& c : cases)
    {
        InputFixture page (Page (Box ("b", 100, 50, 50, 40)));
        page.Load();
        RCPtr<LInputProbe> b = page.Probe ("b");
        b->modeOnPress = 4;
        b->flagsOnPress = c.flags;
        // The pointer starts inside the box and not on an edge: the flags choose the edge, and
        // only the distance moved counts.
        page.Move (110, 60);
        page.Press (110, 60);
        page.Move (110 + c.dx, 60 + c.dy);
        EXPECT_EQ (RectT<double> (c.x, c.y, c.width, c.height), b->GetRect()) << c.flags << " " << c.dx << "," << c.dy;
    }
}

namespace
{
// A drag-scroll page: "s" scrolls its own content vertically.
struct ScrollPage : InputFixture
{
    ScrollPage() : InputFixture (Page (Box ("s", 0, 0, 200, 200)))
    {
        // The controls exist only after Load, so the probe is fetched and set up after it.
        Load();
        s = Probe ("s");
        s->modeOnPress = 6;
        s->flagsOnPress = 2;
    }

    // Press at y 150 at time 0, moves up by the given amounts at times.
    void Drag (std::initializer_list<std::pair<int, int>> moves)
    {
        SetTime (0);
        Move (100, 150);
        Press (100, 150);
        // Each pair is a time in milliseconds and the y the pointer then has on the page, so { 10,
        // 140 } is 10 pixels above the press point after 10 ms. The clock is set before the move,
        // as the move is timed by it.
        for (const auto& [ms, y] : moves)
        {
            SetTime (ms);
            Move (100, y);
        }
    }

    RCPtr<LInputProbe> s;
};
} // namespace

TEST (ControlKinetic, AReleaseWithin99MillisecondsAtAThousandPixelsPerSecondFlicks)
{
    for (int delay : { 99, 100 })
    {
        ScrollPage page;
        // The move that starts the drag is not counted; the next covers it.
        page.Drag ({ { 10, 140 }, { 30, 130 } });
        // The offset is the whole way from the press, 150 to 130. The speed divides these 20
        // pixels by the 20 ms since the previous move: 20 / 0.020 s = 1000.
        EXPECT_EQ (20.0, page.s->GetScrollOffset().y);
        EXPECT_EQ (1000.0, page.s->GetDragVelocity().y);
        page.SetTime (30 + delay);
        page.Release (100, 130);
        // Both limits are tested at their edge. A speed of exactly 1000 is enough, and a pause of
        // 99 ms between the last move and the release still flicks while 100 ms does not. Axis 1
        // is the vertical one; axis 0 never starts here.
        EXPECT_EQ (delay == 99, page.s->IsKineticScrollActive (1)) << delay;
        EXPECT_FALSE (page.s->IsKineticScrollActive (0));
    }
}

TEST (ControlKinetic, TwoMovesInOneMillisecondCountOnceTheNextCoversBoth)
{
    ScrollPage page;
    page.Drag ({ { 10, 140 }, { 30, 120 } });
    // 150 to 120, again with the first move included.
    EXPECT_EQ (30.0, page.s->GetScrollOffset().y);
    page.Move (100, 110); // the same millisecond
    // No time has passed since the last move, so a speed cannot be computed and the move is held
    // back. The move at 40 ms then adds 20, 10 for each of the two, and the offset of 50 matches
    // the full way from 150 to 100.
    EXPECT_EQ (30.0, page.s->GetScrollOffset().y);
    page.SetTime (40);
    page.Move (100, 100);
    EXPECT_EQ (50.0, page.s->GetScrollOffset().y);
}

TEST (ControlKinetic, AFlickCoastsOneSecondThenSlowsByAThousandPerSecond)
{
    ScrollPage page;
    page.Drag ({ { 10, 140 }, { 30, 90 } }); // 60 px in 20 ms: 3000 px/s
    ASSERT_EQ (3000.0, page.s->GetDragVelocity().y);
    page.Release (100, 90);
    ASSERT_TRUE (page.s->IsKineticScrollActive (1));
    const double start = page.s->GetScrollOffset().y;
    // The release was at 30 ms, so this loop ends exactly one second later. The speed is still
    // 3000 and the content has moved 3000 pixels on.
    for (int ms = 40; ms <= 1030; ms += 10)
    {
        page.SetTime (ms);
        page.Tick();
    }
    EXPECT_EQ (3000.0, page.s->GetKineticVelocity (1));
    EXPECT_NEAR (start + 3000.0, page.s->GetScrollOffset().y, 1.0);
    for (int ms = 1040; ms <= 2030; ms += 10)
    {
        page.SetTime (ms);
        page.Tick();
    }
    // The second second takes 1000 off the speed, which shows that the slowing starts when the
    // coasting ends and not at the release.
    EXPECT_EQ (2000.0, page.s->GetKineticVelocity (1));
    // The 2000 that are left last two more seconds, until about 4030 ms. The bound of 5000 ends
    // the loop even if the scrolling did not stop by itself.
    for (int ms = 2040; ms <= 5000 && page.s->IsKineticScrollActive (1); ms += 10)
    {
        page.SetTime (ms);
        page.Tick();
    }
    EXPECT_FALSE (page.s->IsKineticScrollActive (1));
    // A finished scroll gives its idle registration back; otherwise the control would go on being
    // called without work to do.
    EXPECT_EQ (0, page.s->GetIdleCount());

    // A new press stops a coasting flick.
    ScrollPage again;
    again.Drag ({ { 10, 140 }, { 30, 90 } });
    again.Release (100, 90);
    ASSERT_TRUE (again.s->IsKineticScrollActive (1));
    again.Press (100, 90);
    EXPECT_FALSE (again.s->IsKineticScrollActive (1));
}

TEST (ControlKinetic, SlowSpeedsMoveAtMillisecondTicks)
{
    for (double speed : { 300.0, -300.0, 499.0, 1.5 })
    {
        InputFixture page (Page (Box ("s", 0, 0, 200, 200)));
        page.Load();
        RCPtr<LInputProbe> s = page.Probe ("s");
        // Starts well away from zero, so that the upward speed of -300 has room and ends near 200.
        s->SetScrollOffset (PointT<double> (0.0, 500.0));
        page.SetTime (0);
        s->StartKineticScroll (1, nullptr, speed, 10000.0, 0.0);
        // One tick for each millisecond: at 300 pixels per second a tick is worth 0.3 pixels, and
        // at 1.5 just 0.0015. The parts of a pixel have to be carried along, since rounding each
        // tick to whole pixels would never move the content.
        for (int ms = 1; ms <= 1000; ++ms)
        {
            page.SetTime (ms);
            page.Tick();
        }
        EXPECT_NEAR (500.0 + speed, s->GetScrollOffset().y, 1.0) << speed;
        EXPECT_EQ (KZ_OK, s->StopKineticScroll (1));
        // Stopping twice is harmless; the second result says that nothing was running.
        EXPECT_EQ (KZ_S_FALSE, s->StopKineticScroll (1));
    }
}

TEST (ControlHover, AHiddenControlPassesTheHoverOnWithoutMovement)
{
    InputFixture page (Page (Box ("under", 0, 0, 100, 100) + Box ("over", 10, 10, 50, 50)));
    page.Load();
    RCPtr<LInputProbe> under = page.Probe ("under");
    RCPtr<LInputProbe> over = page.Probe ("over");
    page.Move (20, 20);
    EXPECT_EQ (over.Get(), page.root->GetHoverControl().Get());
    EXPECT_TRUE (over->IsMouseOver());
    over->SetVisible (false);
    // No pointer event follows the hiding, so the root window has to search again at the last
    // known position. 20,20 lies in both boxes, and "under" is the next one there.
    EXPECT_EQ (under.Get(), page.root->GetHoverControl().Get());
    EXPECT_TRUE (under->IsMouseOver());
    EXPECT_FALSE (over->IsMouseOver());
}

TEST (ControlHover, WhileCapturedOnlyTheCapturingControlIsHovered)
{
    InputFixture page (Page (Box ("a", 0, 0, 100, 100) + Box ("b", 150, 0, 100, 100)));
    page.Load();
    RCPtr<LInputProbe> a = page.Probe ("a");
    page.Move (20, 20);
    page.Press (20, 20);
    page.Move (200, 20);
    // 200,20 lies over b, but while a holds the capture the search does not go to others: the
    // result is no hover at all. Back over a, the hover returns without a new press.
    EXPECT_EQ (nullptr, page.root->GetHoverControl().Get());
    EXPECT_FALSE (page.Probe ("b")->IsMouseOver());
    page.Move (30, 20);
    EXPECT_EQ (a.Get(), page.root->GetHoverControl().Get());
    page.Release (30, 20);
}

TEST (ControlHitTest, DeepestVisibleControlOnTopWithItsLocalPoint)
{
    InputFixture page (Page (Box ("a", 10, 10, 100, 100, "", Box ("inner", 20, 30, 40, 40))
                             + Box ("hidden", 0, 0, 300, 200, "IsVisible=\"false\"")
                             + Box ("float", 200, 150, 200, 100, "ClipToParent=\"false\" Z_Order=\"5\"")));
    page.Load();
    // The last two numbers are the point within the control found. "inner" sits at 20,30 inside a
    // at 10,10, so 35,45 on the page becomes 5,5. The point 109,109 is still in a and 110,110 no
    // longer is. "hidden" covers a but is passed over. "float" is not clipped to its parent, so it
    // is found even at 350,180.
    const struct
    {
        int x, y;
        const char* name;
        int lx, ly;
    } cases[] = {
        { 35, 45, "inner", 5, 5 },  { 10, 10, "a", 0, 0 },    { 109, 109, "a", 99, 99 }, { 110, 110, "top", 110, 110 },
        { 250, 160, "float", 50, 10 }, { 299, 199, "float", 99, 49 }, { 350, 180, "float", 150, 30 },
    };
    for (const auto& c : cases)
    {
        PointT<std::int32_t> local;
        RCPtr<LControl> found = page.root->FindControlAt (PointT<std::int32_t> (c.x, c.y), false, &local);
        ASSERT_NE (nullptr, found.Get()) << c.x << "," << c.y;
        EXPECT_EQ (c.name, found->GetName()) << c.x << "," << c.y;
        EXPECT_EQ (PointT<std::int32_t> (c.lx, c.ly), local) << c.x << "," << c.y;
    }
    // A control made hit-test transparent lets the search through.
    page.Probe ("a/inner")->SetHitTestTransparent (true);
    // The same point gave "inner" before; now the search goes on to the control that holds it.
    EXPECT_EQ ("a", page.root->FindControlAt (PointT<std::int32_t> (35, 45), false)->GetName());
}

TEST (ControlAnimation, GrowingAddsTheClocksMillisecondsUpToTheMaximum)
{
    InputFixture page (Page (Box ("g", 10, 10, 20, 30, "XMaxSizeAbs=\"100\"") + Box ("free", 50, 50, 20, 20)));
    page.Load();
    RCPtr<LInputProbe> g = page.Probe ("g");
    page.SetTime (1000);
    EXPECT_EQ (KZ_OK, g->StartGrowing (0));
    // A second start changes nothing, and the idle count stays at 1, so a single end of the
    // animation brings it back to 0.
    EXPECT_EQ (KZ_S_FALSE, g->StartGrowing (0));
    EXPECT_EQ (1, g->GetIdleCount());
    std::vector<double> widths;
    for (int ms : { 1000, 1030, 1060, 1090, 1120, 1150 })
    {
        page.SetTime (ms);
        page.Tick();
        widths.push_back (g->GetRect().width);
    }
    // One pixel for each millisecond that has passed: 20 at the start, 50 after 30 ms, 80 after
    // 60. At 90 ms it would be 110, but the maximum is 100, and there the animation ends.
    EXPECT_EQ ((std::vector<double> { 20, 50, 80, 100, 100, 100 }), widths);
    EXPECT_FALSE (g->IsAnimating());
    EXPECT_EQ (0, g->GetIdleCount());

    // Shrinking stops at the minimum (0 here); a move runs at one pixel per millisecond.
    EXPECT_EQ (KZ_OK, g->StartShrinking (1));
    EXPECT_EQ (KZ_OK, g->AnimateMoveBy (PointT<double> (-25.0, 40.0)));
    // A second move is refused while the first is still running, and it does not change the target
    // of the first.
    EXPECT_EQ (KZ_E_FAIL, g->AnimateMoveBy (PointT<double> (1.0, 1.0)));
    page.SetTime (1170);
    page.Tick();
    // Twenty milliseconds after the last tick at 1150: x goes from 10 to -10, y from 10 to 30 and
    // the height from 30 to 10, so the move and the shrinking run side by side.
    EXPECT_EQ (RectT<double> (-10, 30, 100, 10), g->GetRect());
    for (int ms = 1180; ms <= 1300; ms += 10)
    {
        page.SetTime (ms);
        page.Tick();
    }
    // Each axis stops at its own goal: x after 25 pixels at -15, y after 40 at 50 and the height
    // after 30 at 0.
    EXPECT_EQ (RectT<double> (-15, 50, 100, 0), g->GetRect());
    EXPECT_FALSE (g->IsAnimating());

    // Growing needs a maximum of its own.
    CapturedStderrOf ([&] { EXPECT_EQ (KZ_E_FAIL, page.Probe ("free")->StartGrowing (0)); });
    EXPECT_FALSE (page.Probe ("free")->IsAnimating());
}

TEST (ControlWheel, TheWheelClimbsToTheFirstControlThatTakesItThenTheFocusedOneIsAsked)
{
    struct LWheelTaker : LInputProbe
    {
        using LInputProbe::LInputProbe;
        KZRESULT OnVerticalWheel (const RCPtr<LMouseWheelParam>& p) override
        {
            // Recorded before the answer is given, so the log names every control that was asked,
            // including those that decline.
            Record (Name() + " vertical " + std::to_string (p->direction));
            return IsCreateParamTrue ("TAKES") ? KZ_OK : KZ_S_FALSE;
        }
        KZRESULT OnHorizontalWheel (const RCPtr<LMouseWheelParam>& p) override
        {
            Record (Name() + " horizontal " + std::to_string (p->direction));
            return KZ_S_FALSE;
        }
    };
    const std::string takes = ParamList (CreateParam ("TAKES", "true"));
    InputFixture page (Page (Box ("outer", 0, 0, 200, 200, "TabStop=\"2\"", takes + Box ("inner", 10, 10, 50, 50, "", "", "Test.Wheel"),
                                  "Test.Wheel")
                             + Box ("focus", 250, 0, 20, 20, "TabStop=\"1\"", "", "Test.Wheel")));
    page.app.services.factory->RegisterClass ("Test.Wheel", &ControlCreator<LWheelTaker>);
    page.Load();
    ASSERT_EQ ("focus", page.Focused());
    page.window.pointer = PointT<long> (20, 20);
    page.root->OnMouseWheel (PointT<long> (20, 20), 0, 1);
    // "inner" declines and its parent "outer" takes the wheel, so the search ends and the focused
    // control is not asked.
    EXPECT_EQ ((Log { "inner vertical 1", "outer vertical 1" }), InputLog());
    InputLog().clear();
    page.root->OnMouseWheel (PointT<long> (20, 20), 0, 3);
    // Nobody takes the horizontal wheel. The event climbs from "inner" to "outer", and then the
    // focused control gets its turn although the pointer is not over it.
    EXPECT_EQ ((Log { "inner horizontal 3", "outer horizontal 3", "focus horizontal 3" }), InputLog());
}

TEST (ControlPointer, ARightClickShowsTheContextMenuOnlyWhenTheControlHasOne)
{
    InputFixture page (Page (Box ("b", 10, 10, 50, 30)));
    page.Load();
    RCPtr<LInputProbe> b = page.Probe ("b");
    RCPtr<LNameRecorder> recorder = ListenToPointer (b);
    // Makes one full right click, with button 4, and returns what was written to stderr meanwhile,
    // so the same action can be compared with and without a menu.
    auto rightClick = [&page] {
        return CapturedStderrOf ([&page] {
            page.Move (20, 20);
            page.Press (20, 20, 4);
            page.Release (20, 20, 4);
        });
    };
    EXPECT_EQ ("", rightClick());
    EXPECT_EQ ("NID_RIGHT_CLICK", InputLog().back());
    // The skin has no "contextMenu" element to show it with: reported.
    b->SetContextMenu (LMenuDescriptor::Create());
    EXPECT_NE (std::string::npos, rightClick().find ("JUCE Assertion failure"));
    // The failed attempt leaves no half-made menu behind as a child of the control.
    EXPECT_EQ (nullptr, b->FindChild ("contextMenu").Get());
}

} // namespace control_input_test
