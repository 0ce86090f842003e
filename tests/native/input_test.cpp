// Input devices: keys through xkbcommon (model "pc105") into JUCE key presses,
// the power key to the window's system key handler, pointer motion and wheel,
// touches with slots, and the scripted input of the simulated board.

#include "NativeTestSupport.h"

#include <libinput.h>
#include <linux/input-event-codes.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

using namespace KZTest;
using KZ::Sim::SimCardConfig;
using KZ::Sim::SimTouch;

namespace
{

// Fixture for the input tests, built around one recording window that is a member. The tests
// inject through sim and run DispatchPending before they look at what arrived, because an injected
// event takes effect only once the loop has taken it.
class InputTest  : public NativeTest
{
protected:
    /** A window over the whole panel, the first frame shown. */
    void StartWithWindow (SimCardConfig config = SimCardConfig::Panel())
    {
        Start (std::move (config));
        // This size is what the fractional pointer and touch positions are scaled by: (0.5, 0.25)
        // becomes (400, 320).
        Show (window, { 0, 0, 800, 1280 });
        // A touch that comes before the first frame is ignored, so the window must have settled
        // before a test injects anything.
        Settle();
    }

    void TearDown() override
    {
        // The window is a member and is destroyed only after TearDown, so it has to leave the
        // desktop here, before the base class tears down the environment. Tests that never showed
        // it pass through here too.
        window.removeFromDesktop();
        NativeTest::TearDown();
    }

    // Queues a press and its release without dispatching in between, so the next DispatchPending
    // handles both.
    void Tap (int code)
    {
        sim->InjectKey (code, true);
        sim->InjectKey (code, false);
    }

    InputRecorder window;
};

//==============================================================================
struct KeyCase
{
    const char* name;
    std::vector<int> before;                    // keys tapped first (e.g. Num Lock)
    int key;                                    // evdev code
    // The exact list expected, in order. It is empty for a modifier, which gives no key press of
    // its own.
    std::vector<std::pair<int, int>> presses;   // key code, text character
    // Compared with the sum of key downs and key ups, so a plain tap counts 2. Shift counts 0 here
    // and 2 in modifierChanges instead.
    int keyStateChanges;                        // down and up changes of the key itself
    int modifierChanges;
};

// GoogleTest finds this overload by argument type and prints the case's name for it in failure
// messages.
void PrintTo (const KeyCase& c, std::ostream* os)   { *os << c.name; }

class KeyTest  : public InputTest,
                 public ::testing::WithParamInterface<KeyCase> {};

TEST_P (KeyTest, AKeyTapGivesTheKeyPressesOfItsKeysym)
{
    const auto& c = GetParam();
    StartWithWindow();

    for (auto k : c.before)
        Tap (k);

    // The preparing taps must be delivered before the records are cleared, otherwise their events
    // would be counted with those of the key under test. Num Lock stays on after its tap, which is
    // what the keypad case needs.
    DispatchPending();
    window.keys.clear();
    window.keyDowns = window.keyUps = window.modifierChanges = 0;

    Tap (c.key);
    DispatchPending();

    EXPECT_EQ (window.keys, c.presses);
    EXPECT_EQ (window.keyDowns + window.keyUps, c.keyStateChanges);
    EXPECT_EQ (window.modifierChanges, c.modifierChanges);
    EXPECT_EQ (window.powerKeys, 0);
}

// The keypad 4 shows the effect of Num Lock: when off it gives the same code as the Left key with
// no text, when on it gives '4' as both code and text. Keys without a character expect 0 as their
// text.
INSTANTIATE_TEST_SUITE_P (Keys, KeyTest, ::testing::Values (
    KeyCase { "LetterA", {}, KEY_A, { { 0x61, 'a' } }, 2, 0 },
    KeyCase { "Left", {}, KEY_LEFT, { { 0x10000051, 0 } }, 2, 0 },
    KeyCase { "Keypad4NumLockOff", {}, KEY_KP4, { { 0x10000051, 0 } }, 2, 0 },
    KeyCase { "Keypad4NumLockOn", { KEY_NUMLOCK }, KEY_KP4, { { '4', '4' } }, 2, 0 },
    KeyCase { "F5", {}, KEY_F5, { { 0x100000c2, 0 } }, 2, 0 },
    KeyCase { "Return", {}, KEY_ENTER, { { 0x0d, '\r' } }, 2, 0 },
    KeyCase { "Escape", {}, KEY_ESC, { { 0x1b, 0x1b } }, 2, 0 },
    KeyCase { "Shift", {}, KEY_LEFTSHIFT, {}, 0, 2 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (InputTest, ShiftedLetterIsUpperCaseAndTheModifierIsSeenWhileHeld)
{
    StartWithWindow();

    sim->InjectKey (KEY_LEFTSHIFT, true);
    sim->InjectKey (KEY_A, true);
    DispatchPending();

    EXPECT_TRUE (juce::ModifierKeys::currentModifiers.isShiftDown());
    EXPECT_TRUE (juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown());
    // Comparing the whole list also shows that pressing Shift added no key press.
    EXPECT_EQ (window.keys, (std::vector<std::pair<int, int>> { { 'A', 'A' } }));

    sim->InjectKey (KEY_A, false);
    sim->InjectKey (KEY_LEFTSHIFT, false);
    DispatchPending();
    EXPECT_FALSE (juce::ModifierKeys::currentModifiers.isShiftDown());
}

TEST_F (InputTest, AKeyIsCurrentlyDownExactlyWhileHeld)
{
    StartWithWindow();

    sim->InjectKey (KEY_LEFT, true);
    DispatchPending();
    EXPECT_TRUE (juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::leftKey));

    sim->InjectKey (KEY_LEFT, false);
    DispatchPending();
    EXPECT_FALSE (juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::leftKey));
    EXPECT_FALSE (juce::KeyPress::isKeyCurrentlyDown (0x1008ff2a)) << "beyond the key bitmap";
}

// The key's keysym can differ between press and release when Shift changes in between. In the
// first case the press marks 'A' as down and the release arrives as 'a'; clearing only the
// release's own keysym would leave 'A' down for good.
TEST_F (InputTest, AReleaseClearsTheKeyItsPressSetWhateverTheModifiersDidMeanwhile)
{
    StartWithWindow();

    const struct
    {
        const char* name;
        std::vector<std::pair<int, bool>> presses, releases;
        int held;                  // the keysym the presses hold
        // Both letter cases are checked after the releases, so neither may remain down, whichever
        // one the press had set.
        int upper, lower;
    } cases[] = {
        // The release's keysym is 'a', the press's 'A'.
        { "Shift let go first", { { KEY_LEFTSHIFT, true }, { KEY_A, true } }, { { KEY_LEFTSHIFT, false }, { KEY_A, false } }, 'A', 'A', 'a' },
        { "Shift taken while held", { { KEY_B, true }, { KEY_LEFTSHIFT, true } }, { { KEY_B, false }, { KEY_LEFTSHIFT, false } }, 'b', 'B', 'b' },
    };

    // The cases share one window and one keyboard state. Each releases all it pressed, and they
    // use different letters, so one does not set up the other.
    for (const auto& c : cases)
    {
        for (auto [code, down] : c.presses)
            sim->InjectKey (code, down);
        DispatchPending();
        EXPECT_TRUE (juce::KeyPress::isKeyCurrentlyDown (c.held)) << c.name;

        for (auto [code, down] : c.releases)
            sim->InjectKey (code, down);
        DispatchPending();
        EXPECT_FALSE (juce::KeyPress::isKeyCurrentlyDown (c.upper)) << c.name;
        EXPECT_FALSE (juce::KeyPress::isKeyCurrentlyDown (c.lower)) << c.name;
    }
}

//==============================================================================
class PlainWindow  : public SolidComponent
{
public:
    PlainWindow()  : SolidComponent (juce::Colour (0xff000000)) {}
};

TEST_F (InputTest, ThePowerKeyReachesTheWindowsSystemKeyHandlerOnceAndItsReleaseIsAKeyUp)
{
    StartWithWindow();

    sim->InjectKey (KEY_POWER, true);
    DispatchPending();
    EXPECT_EQ (window.powerKeys, 1);
    EXPECT_TRUE (window.keys.empty());
    EXPECT_EQ (window.keyDowns, 0);

    // The release must not call the system key handler again: powerKeys stays at 1 and only keyUps
    // changes.
    sim->InjectKey (KEY_POWER, false);
    DispatchPending();
    EXPECT_EQ (window.powerKeys, 1);
    EXPECT_TRUE (window.keys.empty());
    EXPECT_EQ (window.keyUps, 1);
}

TEST_F (InputTest, ThePowerKeyOverAWindowWithoutASystemKeyHandlerIsReported)
{
    Start();
    PlainWindow plain;
    Show (plain, { 0, 0, 800, 1280 });
    Settle();

    ::testing::internal::CaptureStderr();
    // Capturing starts after the window has settled, so start-up output stays out of the text,
    // which is compared as a whole.
    sim->InjectKey (KEY_POWER, true);
    DispatchPending();
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), "**** Component failed to handle system key\n");
}

//==============================================================================
TEST_F (InputTest, AbsolutePointerMotionMovesTheCursorAndTheWheelTurnsDownAsNegativeDeltaY)
{
    StartWithWindow();

    sim->InjectPointerMotion (0.5, 0.25, 7);
    DispatchPending();

    EXPECT_EQ (juce::Desktop::getMousePosition(), juce::Point<int> (400, 320));
    // Stops the test here if nothing was recorded, since back() on an empty vector is undefined.
    ASSERT_FALSE (window.mouse.empty());
    EXPECT_EQ (window.mouse.back().kind, 'm');
    EXPECT_EQ (window.mouse.back().position, juce::Point<float> (400.0f, 320.0f));

    sim->InjectWheel (15.0);
    // The second argument is the horizontal amount. It arrives as deltaX with its sign kept, while
    // the vertical 15 arrives as deltaY -15.
    sim->InjectWheel (0.0, 7.5);
    DispatchPending();

    EXPECT_EQ (window.wheels, (std::vector<std::pair<float, float>> { { 0.0f, -15.0f }, { 7.5f, 0.0f } }));
}

//==============================================================================
TEST_F (InputTest, TwoFingersKeepTheButtonDownUntilTheLastIsLiftedAndOnlySlot0MovesTheCursor)
{
    StartWithWindow();

    sim->InjectTouch (SimTouch::down, 0, 0.25, 0.25);
    DispatchPending();
    EXPECT_EQ (juce::Desktop::getMousePosition(), juce::Point<int> (200, 320));

    // Had this finger moved the cursor, it would now be at (600, 960).
    sim->InjectTouch (SimTouch::down, 1, 0.75, 0.75);
    DispatchPending();
    EXPECT_EQ (juce::Desktop::getMousePosition(), juce::Point<int> (200, 320)) << "slot 1 moves no cursor";

    sim->InjectTouch (SimTouch::up, 0);
    DispatchPending();
    EXPECT_TRUE (juce::ModifierKeys::currentModifiers.isLeftButtonDown()) << "slot 1 is still down";

    sim->InjectTouch (SimTouch::move, 1, 0.5, 0.5);
    sim->InjectTouch (SimTouch::up, 1);
    DispatchPending();
    EXPECT_FALSE (juce::ModifierKeys::currentModifiers.isLeftButtonDown());

    // Each finger is its own source: a press and a release on each, the move a drag.
    std::vector<std::tuple<char, int>> seen;

    // Plain moves are left out, so the list holds only presses, drags and releases with the index
    // of their source.
    for (auto& m : window.mouse)
        if (m.kind != 'm')
            seen.emplace_back (m.kind, m.index);

    EXPECT_EQ (seen, (std::vector<std::tuple<char, int>> { { 'd', 0 }, { 'd', 1 }, { 'u', 0 }, { 'g', 1 }, { 'u', 1 } }));

    // Searches from the end for the newest drag. Slot 1 moved to (0.5, 0.5), which is (400, 640)
    // on the 800 by 1280 window.
    const auto lastDrag = std::find_if (window.mouse.rbegin(), window.mouse.rend(), [] (auto& m) { return m.kind == 'g'; });
    ASSERT_NE (lastDrag, window.mouse.rend());
    EXPECT_EQ (lastDrag->position, juce::Point<float> (400.0f, 640.0f));
}

TEST_F (InputTest, ATouchBeforeTheFirstFrameIsIgnored)
{
    Start();
    // Refused mode sets keep the first frame from being shown. The check of ready below makes sure
    // of that, as the test would prove nothing on a screen that is already running.
    sim->RefuseNextModeSets (100);
    Show (window, { 0, 0, 800, 1280 });
    clock.Advance (10);
    DispatchPending();
    ASSERT_FALSE (Screens().at (0).ready);

    const auto before = juce::Desktop::getMousePosition();
    sim->InjectTouch (SimTouch::down, 0, 0.1, 0.1);
    sim->InjectTouch (SimTouch::up, 0);
    DispatchPending();

    EXPECT_TRUE (window.mouse.empty());
    EXPECT_EQ (juce::Desktop::getMousePosition(), before);
}

TEST_F (InputTest, ATouchUpForAWindowDeletedMeanwhileSendsNothing)
{
    Start();
    // Held by pointer so that it can be deleted between the touch's down and up.
    auto other = std::make_unique<InputRecorder>();
    Show (*other, { 0, 0, 800, 1280 });
    Settle();

    sim->InjectTouch (SimTouch::down, 0, 0.5, 0.5);
    DispatchPending();
    ASSERT_FALSE (other->mouse.empty());

    other.reset();
    // The new window covers the same area, so a release wrongly passed on to whatever lies there
    // now would show up in its records.
    Show (window, { 0, 0, 800, 1280 });
    Settle();
    sim->InjectTouch (SimTouch::up, 0);
    DispatchPending();

    EXPECT_TRUE (window.mouse.empty());
}

//==============================================================================
// The script lines a control FIFO passes on; bad lines inject nothing.
struct CommandCase
{
    const char* line;
    bool accepted;
    // Empty for a rejected line, which must not inject even a part of its events.
    std::vector<int> types;   // libinput event types injected
};

TEST_F (InputTest, ScriptedInputCommandsInjectTheirEventsAndRejectMalformedLines)
{
    Start();
    // Takes whatever start-up left pending, so that the first case sees only its own events.
    DispatchPending();

    // Each touch line gives its event plus a frame. A key line without a direction gives a press
    // and a release, with "down" or "up" just one event. The pairs around a limit fix the accepted
    // ranges: key 767 passes and 768 does not, wheel 1000 passes and 1000.5 does not.
    const CommandCase cases[] = {
        { "touch down 0 0.5 0.5", true, { LIBINPUT_EVENT_TOUCH_DOWN, LIBINPUT_EVENT_TOUCH_FRAME } },
        { "touch move 1 0.1 0.9", true, { LIBINPUT_EVENT_TOUCH_MOTION, LIBINPUT_EVENT_TOUCH_FRAME } },
        { "touch up 1", true, { LIBINPUT_EVENT_TOUCH_UP, LIBINPUT_EVENT_TOUCH_FRAME } },
        { "touch cancel 0", true, { LIBINPUT_EVENT_TOUCH_CANCEL, LIBINPUT_EVENT_TOUCH_FRAME } },
        { "pointer 0.25 0.75", true, { LIBINPUT_EVENT_POINTER_MOTION_ABSOLUTE } },
        { "wheel 15", true, { LIBINPUT_EVENT_POINTER_AXIS } },
        { "wheel 0 -7.5", true, { LIBINPUT_EVENT_POINTER_AXIS } },
        { "key 30", true, { LIBINPUT_EVENT_KEYBOARD_KEY, LIBINPUT_EVENT_KEYBOARD_KEY } },
        { "key 116 down", true, { LIBINPUT_EVENT_KEYBOARD_KEY } },
        { "touch down 0 1.5 0.5", false, {} },
        { "touch down 0 0.5", false, {} },
        { "touch hover 0 0.5 0.5", false, {} },
        { "touch down -1 0.5 0.5", false, {} },
        { "pointer 0.5", false, {} },
        { "pointer 0.5 0.5 extra", false, {} },
        { "key 30 sideways", false, {} },
        { "key -3", false, {} },
        { "wheel", false, {} },
        { "wheel 1 2 3", false, {} },
        { "wheel 1000 -1000", true, { LIBINPUT_EVENT_POINTER_AXIS } },
        { "wheel 1000.5", false, {} },
        { "wheel 0 -1e308", false, {} },
        { "key 767 up", true, { LIBINPUT_EVENT_KEYBOARD_KEY } },
        { "key 768", false, {} },
        { "touch down 10 0.5 0.5", false, {} },
        { "screenshot /tmp/x.png", false, {} },
        { "", false, {} },
    };

    for (auto& c : cases)
    {
        std::vector<int> taken;
        sim->OnInputEventTaken ([&taken] (int type) { taken.push_back (type); });

        EXPECT_EQ (sim->ApplyInputCommand (c.line), c.accepted) << '"' << c.line << '"';
        DispatchPending();
        EXPECT_EQ (taken, c.types) << '"' << c.line << '"';
        // The callback refers to this pass's taken vector, so it is removed before the vector goes
        // out of scope.
        sim->OnInputEventTaken ({});
    }
}

} // namespace

namespace
{

// Stress: a control script's reader injects from its own thread while the
// loop takes events on the message thread; every event arrives exactly once.
TEST_F (InputTest, StressScriptedInputFromOtherThreadsWhileTheLoopRuns)
{
    StartWithWindow();
    // Only the difference from this count is compared later, so events from start-up do not
    // matter.
    const auto destroyedBefore = sim->InputEventsDestroyed();

    constexpr int perThread = 300;
    std::atomic<int> injected { 0 }, running { 2 };

    const auto inject = [&] (int thread)
    {
        for (int i = 0; i < perThread; ++i)
        {
            // Runs from 0.1 to just under 0.9, inside the range the commands accept, so no line is
            // refused for its position.
            const auto x = 0.1 + 0.8 * (double) i / perThread;

            if (thread == 0)
            {
                if (sim->ApplyInputCommand ("pointer " + std::to_string (x) + " 0.5"))
                    injected += 1;
            }
            else
            {
                // Only this thread uses slot 1, so its downs and ups stay paired. Down, frame, up
                // and frame make the 4 events.
                if (sim->ApplyInputCommand ("touch down 1 " + std::to_string (x) + " 0.25")
                     && sim->ApplyInputCommand ("touch up 1"))
                    injected += 4;   // each with its frame
            }
        }

        // Comes after the thread's last injection; the dispatch loop below ends when both threads
        // have got here.
        --running;
    };

    std::thread a (inject, 0), b (inject, 1);

    while (running > 0)
        DispatchPending();

    a.join();
    b.join();
    // Events injected after the loop's last dispatch may still be waiting, so one more is needed
    // once both threads have ended.
    DispatchPending();

    // 300 pointer events and 4 * 300 touch events make 1500. A refused command would lower the
    // count and fail here.
    EXPECT_EQ (injected.load(), perThread + 4 * perThread);
    // A lost event would make this difference too small, one counted twice too large.
    EXPECT_EQ (sim->InputEventsDestroyed() - destroyedBefore, injected.load());
    EXPECT_FALSE (juce::ModifierKeys::currentModifiers.isLeftButtonDown());
    EXPECT_GE (std::count_if (window.mouse.begin(), window.mouse.end(), [] (auto& m) { return m.kind == 'd'; }), perThread);
}

} // namespace
