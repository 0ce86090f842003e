/*
 * Tests push buttons and labels on small skinned pages driven by a simulated pointer, keyboard and
 * clock. A test builds a page from skin text, sends input, moves the time on and ticks, then
 * checks the active look, the value and the notifications. Recorders write into one shared log, so
 * the order between several buttons can be compared too. Time stands still until a test sets it,
 * and delayed clicks and repeats arrive with the tick that follows.
 */
#include "FakeMeasurer.h"
#include "StandardControlsHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace button_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

using Log = std::vector<std::string>;

// Logs "<label> <notification>" for each of a button's click, value and
// repeat notifications.
RCPtr<LNameRecorder> Listen (const RCPtr<LControl>& control, const std::string& label)
{
    // The label and a space go in front of each notification name, which gives entries such as "b
    // NID_LEFT_CLICK". Callers keep the returned recorder in a variable for as long as they expect
    // entries.
    RCPtr<LNameRecorder> recorder (new LNameRecorder (label + " "));
    recorder->Listen (RCPtr<LNotificationDistributor> (control.Get()),
                      { "NID_LEFT_CLICK", "NID_VALUE_CHANGE", "NID_BUTTON_AUTOREPEAT" });
    return recorder;
}

// Records the application time of each notification it receives.
class TimeRecorder : public LNotificationClient
{
public:
    // Holds a reference to the page's services, so the page must outlive the last notification.
    explicit TimeRecorder (const FakeApplicationServices& services) : mServices (services) {}
    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>&,
                                                       const ConstRCPtr<LNotification>&) override
    {
        // The time is read on delivery, so it is the time of the tick that sent the notification,
        // not the moment it was due.
        times.push_back (mServices.seconds);
        return 1;
    }
    std::vector<double> times;

private:
    const FakeApplicationServices& mServices;
};

// Buttons are 40 x 30 at y 10. One placed at x 10 covers 10 to 49 by 10 to 39, so the tests hit it
// at (20, 20) and leave it at (200, 150).
std::string Button (const std::string& name, int x, const std::string& params = "")
{
    return At ("Framework.Button", name, "L14", x, 10, 40, 30, params);
}

} // namespace

//==============================================================================
struct LookCase
{
    // Handed to the skin inverted, as NOT_FOCUSABLE.
    bool focusable;
    // Selects the half of the look list: 0 uses the looks from 0 on, 1 those from 7 on.
    double value;
    // When set, a button dragged off keeps its pressed look, so the two indexes below are equal.
    bool keepPressedLook;
    int pressedOver; // pressed without movement
    int draggedOff;  // pressed, then the pointer dragged away
};

TEST (ButtonLooks, PressedAndDraggedOffFollowFocusValueAndPressedLookFlag)
{
    // Each value has seven looks: normal, pointer over and pressed, the same three with focus,
    // then disabled. With value 1 and focus the pressed look is 7 + 3 + 2 = 12, and dragging off
    // falls back to the pointer-over look 11.
    const LookCase cases[] = {
        { false, 0.0, false, 2, 1 },  { true, 0.0, false, 5, 4 },  { false, 1.0, false, 9, 8 },
        { true, 1.0, false, 12, 11 }, { false, 0.0, true, 2, 2 },  { true, 0.0, true, 5, 5 },
        { false, 1.0, true, 9, 9 },   { true, 1.0, true, 12, 12 },
    };
    for (const LookCase& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "focusable " << c.focusable << " value " << c.value << " keep "
                                         << c.keepPressedLook);
        // A new page for every case, because both parameters are read when the button is created.
        ControlsPage page (Button ("b", 10, CreateParam ("NOT_FOCUSABLE", c.focusable ? "false" : "true")
                                               + CreateParam ("INITIAL_VALUE", c.value > 0 ? "1" : "0")));
        RCPtr<LButton> b = page.Get<LButton> ("b");
        ASSERT_NE (nullptr, b.Get());
        b->keepPressedLook = c.keepPressedLook;
        const int base = c.value > 0 ? 7 : 0;
        // The page gives the first focusable control the focus.
        EXPECT_EQ (c.focusable, b->HasFocus());
        const int focused = c.focusable ? 3 : 0;
        EXPECT_EQ (base + focused, b->GetActiveLookIndex());
        page.Move (20, 20);
        EXPECT_EQ (base + focused + 1, b->GetActiveLookIndex()) << "pointer over";
        page.Press (20, 20);
        EXPECT_EQ (c.pressedOver, b->GetActiveLookIndex());
        // The button is still held here, so it shows the pointer-over look and not the normal one,
        // although the pointer has left it.
        page.Move (200, 150);
        EXPECT_EQ (c.draggedOff, b->GetActiveLookIndex());
        page.Move (21, 20);
        EXPECT_EQ (c.pressedOver, b->GetActiveLookIndex()) << "back over it";
        // Leaves again before the release, since the check before it had brought the pointer back
        // over the button.
        page.Move (200, 150);
        page.Release (200, 150);
        EXPECT_EQ (base + focused, b->GetActiveLookIndex()) << "released outside: no click";
        EXPECT_EQ (c.value, b->GetValue());
    }
}

TEST (ButtonLooks, DisabledShowsItsLookWhateverThePointerDoes)
{
    ControlsPage page (Button ("b", 10, CreateParam ("INITIAL_VALUE", "1")));
    RCPtr<LButton> b = page.Get<LButton> ("b");
    b->SetEnabled (false);
    // Disabled is the last look of each half: 7 + 6 = 13 while the value is 1, and 6 once it is 0.
    // Hovering and pressing do not change it.
    EXPECT_EQ (13, b->GetActiveLookIndex());
    page.Move (20, 20);
    EXPECT_EQ (13, b->GetActiveLookIndex());
    page.Press (20, 20);
    EXPECT_EQ (13, b->GetActiveLookIndex());
    page.Release (20, 20);
    EXPECT_EQ (13, b->GetActiveLookIndex());
    // A disabled button still takes a new value from code and moves to the other half of the
    // looks.
    b->SetValue (0.0);
    EXPECT_EQ (6, b->GetActiveLookIndex());

    // The pointer has stayed at (20, 20), so enabling gives 7 + 3 + 1 = 11 without any further
    // move.
    b->SetValue (1.0);
    b->SetEnabled (true);
    EXPECT_EQ (11, b->GetActiveLookIndex()) << "enabled again under the pointer, the focus back";
}

TEST (ButtonLooks, PassThroughIsNeverHitAndKeepsItsLook)
{
    ControlsPage page (Button ("b", 10));
    RCPtr<LButton> b = page.Get<LButton> ("b");
    RCPtr<LNameRecorder> recorder = Listen (b, "b");
    b->passThrough = true;
    // Look 6 is chosen by hand. Value 1 and the disabled state would otherwise lead to 13, so an
    // unchanged 6 shows that nothing recalculates the look.
    b->SelectLook (6);
    page.Click (20, 20);
    b->SetValue (1.0);
    b->SetEnabled (false);
    EXPECT_EQ (6, b->GetActiveLookIndex());
    // The value change comes from SetValue and is still announced; the click leaves no entry.
    EXPECT_EQ ((Log { "b NID_VALUE_CHANGE" }), InputLog()) << "the pointer went to the panel beneath";
    // The point lies well inside the 40 x 30 area and is refused all the same.
    EXPECT_FALSE (b->ContainsPoint (PointT<double> (5.0, 5.0)));
}

//==============================================================================
TEST (ButtonClicks, AutoValueSetTogglesWithTrimmedTrueText)
{
    ControlsPage page (Button ("b", 10, CreateParam ("AUTO_VALUE_SET", " True ")));
    RCPtr<LButton> b = page.Get<LButton> ("b");
    RCPtr<LNameRecorder> recorder = Listen (b, "b");
    EXPECT_TRUE (b->IsAutoValueSet());
    EXPECT_FALSE (b->IsRadio());
    page.Click (20, 20);
    EXPECT_EQ (1.0, b->GetValue());
    page.Click (20, 20);
    EXPECT_EQ (0.0, b->GetValue());
    // The value changes before the click is announced, so a click listener already reads the new
    // value.
    EXPECT_EQ ((Log { "b NID_VALUE_CHANGE", "b NID_LEFT_CLICK", "b NID_VALUE_CHANGE", "b NID_LEFT_CLICK" }), InputLog());
}

TEST (ButtonClicks, CreateParameterFlagsReadTrueInAnyCaseOnly)
{
    // Surrounding blanks, tabs and line ends are dropped and case is ignored, but no other word
    // counts as true. Even "1" is false here, although INITIAL_VALUE is written that way.
    const std::pair<const char*, bool> cases[] = {
        { "true", true }, { "TRUE", true }, { "\ttRuE\n", true }, { "yes", false }, { "1", false }, { "", false },
    };
    for (const auto& [text, expected] : cases)
    {
        ControlsPage page (Button ("b", 10, CreateParam ("IS_RADIO", text) + CreateParam ("AUTO_VALUE_SET", text)));
        RCPtr<LButton> b = page.Get<LButton> ("b");
        EXPECT_EQ (expected, b->IsRadio()) << '"' << text << '"';
        EXPECT_EQ (expected, b->IsAutoValueSet()) << '"' << text << '"';
    }
    // A button without the parameters reads both flags as false.
    ControlsPage page (Button ("b", 10));
    EXPECT_FALSE (page.Get<LButton> ("b")->IsRadio());
    EXPECT_FALSE (page.Get<LButton> ("b")->IsAutoValueSet());
}

TEST (ButtonClicks, RadioSiblingsSwitchOffBeforeTheClickedOneSwitchesOn)
{
    const std::string radio = CreateParam ("IS_RADIO", "true") + CreateParam ("AUTO_VALUE_SET", "true");
    // The fourth button is also on but has no radio flag, which shows that the group is made of
    // radio buttons and not of all siblings.
    ControlsPage page (Button ("r1", 10, radio + CreateParam ("INITIAL_VALUE", "1")) + Button ("r2", 60, radio)
                       + Button ("r3", 110, radio)
                       + Button ("plain", 160, CreateParam ("INITIAL_VALUE", "1")));
    // Keeps all four recorders until the end of the test.
    std::vector<RCPtr<LNameRecorder>> recorders;
    for (const char* name : { "r1", "r2", "r3", "plain" })
        recorders.push_back (Listen (page.Get<LControl> (name), name));

    // Hits r3, which covers x 110 to 149. The button r2 is already off and therefore adds nothing
    // to the log.
    page.Click (120, 20);
    EXPECT_EQ ((Log { "r1 NID_VALUE_CHANGE", "r3 NID_VALUE_CHANGE", "r3 NID_LEFT_CLICK" }), InputLog());
    EXPECT_EQ (0.0, page.Get<LControl> ("r1")->GetValue());
    EXPECT_EQ (1.0, page.Get<LControl> ("r3")->GetValue());
    EXPECT_EQ (1.0, page.Get<LControl> ("plain")->GetValue()) << "not a radio member";

    // Cleared so that the second click is judged alone. A radio button that is on stays on, so the
    // click is announced without a value change.
    InputLog().clear();
    page.Click (120, 20);
    EXPECT_EQ ((Log { "r3 NID_LEFT_CLICK" }), InputLog()) << "already on";
}

//==============================================================================
TEST (ButtonSimulatedClicks, EnterShowsThePressedLookThenClicks)
{
    // The pressed look is the one without focus, 2 or 9, even though the button has the focus
    // during the press.
    for (const auto& [initial, pressedLook] : { std::pair { "0", 2 }, std::pair { "1", 9 } })
    {
        ControlsPage page (Button ("b", 10, CreateParam ("INITIAL_VALUE", initial)));
        RCPtr<LButton> b = page.Get<LButton> ("b");
        RCPtr<LNameRecorder> recorder = Listen (b, "b");
        b->SetFocus (true);
        page.Key (KeyCode (VKEY_RETURN, 0));
        EXPECT_EQ (pressedLook, b->GetActiveLookIndex());
        EXPECT_EQ ("b", std::string (page.root->GetFocusedControl()->GetName().GetCString()));
        // 0.1 s is still inside the press time, so the look stays and nothing is announced. The
        // click comes with the tick at 0.15 s.
        page.SetTime (0.1);
        page.Tick();
        EXPECT_EQ (pressedLook, b->GetActiveLookIndex());
        EXPECT_EQ (Log {}, InputLog());
        page.SetTime (0.15);
        page.Tick();
        EXPECT_EQ ((Log { "b NID_LEFT_CLICK" }), InputLog());
        EXPECT_EQ (pressedLook - 2 + 3, b->GetActiveLookIndex()) << "normal and focused again";
        // The button gives up its idle registration once the click is done.
        EXPECT_EQ (0, b->GetIdleCount());
    }
}

TEST (ButtonSimulatedClicks, EnterWithAModifierIsNotHandled)
{
    ControlsPage page (Button ("b", 10));
    RCPtr<LButton> b = page.Get<LButton> ("b");
    // Enter with any one of these flags is left for others to handle, and so is the plain space
    // key below. Neither starts a simulated press.
    for (unsigned modifier : { KeyCode::kFlagShift, KeyCode::kFlagCtrl, KeyCode::kFlagAlt })
        EXPECT_EQ (KZ_S_FALSE, b->ProcessKey (RCPtr<LKeyParam> (new LKeyParam (KeyCode (VKEY_RETURN, modifier), true))));
    EXPECT_EQ (KZ_S_FALSE, b->ProcessKey (RCPtr<LKeyParam> (new LKeyParam (KeyCode (VKEY_SPACE, 0), true))));
    EXPECT_FALSE (b->IsSimulatedPressActive());
}

TEST (ButtonSimulatedClicks, ASecondClickWithinThePressTimeCompletesTheFirst)
{
    ControlsPage page (Button ("b", 10));
    RCPtr<LButton> b = page.Get<LButton> ("b");
    // With auto repeat on, each simulated click announces a repeat just before the click itself.
    b->autoRepeat = true;
    RCPtr<LNameRecorder> recorder = Listen (b, "b");
    b->SimulateClick();
    page.SetTime (0.1);
    // The first press is finished at once, at 0.1 s, without waiting for a tick. The second then
    // starts its own press time and ends at 0.1 + 0.15 = 0.25 s, so the tick at 0.2 s adds
    // nothing.
    b->SimulateClick();
    EXPECT_EQ ((Log { "b NID_BUTTON_AUTOREPEAT", "b NID_LEFT_CLICK" }), InputLog());
    page.SetTime (0.2);
    page.Tick();
    EXPECT_EQ (2u, InputLog().size()) << "0.1 s after the second";
    page.SetTime (0.25);
    page.Tick();
    EXPECT_EQ ((Log { "b NID_BUTTON_AUTOREPEAT", "b NID_LEFT_CLICK", "b NID_BUTTON_AUTOREPEAT", "b NID_LEFT_CLICK" }),
               InputLog());
    EXPECT_EQ (0, b->GetIdleCount());
}

TEST (ButtonSimulatedClicks, SimulateClickNotificationClicksOnlyEnabledButtons)
{
    ControlsPage page (Button ("b", 10));
    RCPtr<LButton> b = page.Get<LButton> ("b");
    RCPtr<LNameRecorder> recorder = Listen (b, "b");
    // The result is 1 for the enabled button and for the disabled one below, so it does not tell
    // whether a press began. IsSimulatedPressActive does.
    EXPECT_EQ (1, SendNotification (RCPtr<LNotificationReceiver> (b.Get()), "NID_SIMULATE_CLICK"));
    EXPECT_TRUE (b->IsSimulatedPressActive());
    page.SetTime (0.2);
    page.Tick();
    EXPECT_EQ ((Log { "b NID_LEFT_CLICK" }), InputLog());

    b->SetEnabled (false);
    EXPECT_EQ (1, SendNotification (RCPtr<LNotificationReceiver> (b.Get()), "NID_SIMULATE_CLICK"));
    EXPECT_FALSE (b->IsSimulatedPressActive());
}

//==============================================================================
TEST (ButtonAutoRepeat, RepeatsAfterTheDelayAndPausesWhileThePointerIsOff)
{
    ControlsPage page (Button ("b", 10));
    RCPtr<LButton> b = page.Get<LButton> ("b");
    b->autoRepeat = true;
    RCPtr<TimeRecorder> times (new TimeRecorder (page.services));
    times->RegisterForNotification (RCPtr<LNotificationDistributor> (b.Get()), "NID_BUTTON_AUTOREPEAT", 0);
    // Ticks every 10 ms. The time is passed by reference, so each call goes on where the last one
    // stopped: after running to 550 the next tick is at 560.
    auto runUntil = [&] (int endMilliseconds, int& now) {
        for (; now <= endMilliseconds; now += 10)
        {
            page.SetTime (now / 1000.0);
            page.Tick();
        }
    };

    page.Move (20, 20);
    page.Press (20, 20);
    int now = 0;
    runUntil (550, now);
    ASSERT_EQ (4u, times->times.size());
    // One repeat on the press, the next after a delay of 0.3 s, then one every 0.1 s. The
    // tolerance is one tick plus a little for rounding.
    const double expected[] = { 0.0, 0.3, 0.4, 0.5 };
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (expected[i], times->times[i], 0.0105) << i;

    // 0.05 s of the interval are left; the 0.45 s outside do not count.
    page.Move (200, 150);
    // The pointer left at 0.55 s, half way through the interval that began at 0.5 s. It returns at
    // 1.0 s, so the next repeat is due at about 1.05 s.
    runUntil (1000, now);
    EXPECT_EQ (4u, times->times.size());
    page.Move (20, 20);
    runUntil (1200, now);
    ASSERT_EQ (6u, times->times.size());
    // Each repeat comes at the first tick not before its time.
    EXPECT_NEAR (1.055, times->times[4], 0.0155);
    // The full interval applies again. The ranges allow the tick at the due time or the one after
    // it.
    EXPECT_NEAR (times->times[4] + 0.105, times->times[5], 0.0155);

    page.Release (20, 20);
    EXPECT_FALSE (b->repeating);
    EXPECT_EQ (0, b->GetIdleCount());
    runUntil (1500, now);
    EXPECT_EQ (6u, times->times.size());
}

TEST (ButtonAutoRepeat, ASimulatedClickEndingDuringARepeatKeepsTheIdleRegistration)
{
    ControlsPage page (Button ("b", 10));
    RCPtr<LButton> b = page.Get<LButton> ("b");
    b->autoRepeat = true;
    page.Move (20, 20);
    page.Press (20, 20);
    b->SimulateClick();
    // The held repeat and the simulated press share a single idle registration, so the count is 1
    // and not 2. It may be dropped only when neither needs it any more.
    EXPECT_EQ (1, b->GetIdleCount());
    page.SetTime (0.2);
    page.Tick();
    EXPECT_FALSE (b->IsSimulatedPressActive());
    EXPECT_EQ (1, b->GetIdleCount()) << "the repeat still runs";
    page.Release (20, 20);
    EXPECT_EQ (0, b->GetIdleCount());
}

//==============================================================================
TEST (ButtonToolTip, ShowsTheTextOnlyWhenItIsCutOff)
{
    // Declared before the fixture, so it is destroyed after it and the controls are measured by
    // the fake throughout.
    ScopedMeasurer measurer;
    ControlFixture fixture (ColourSkinOf (Placed ("Framework.Button", "b", "LT", 0, 0, 50, 20)
                                          + Placed ("Framework.Label", "l", "LT", 0, 0, 50, 20)),
                            "<S><StringTable ID=\"KZTest|b\"><String ID=\"TOOLTIP\"><Locale LCID=\"9\">Button tip"
                            "</Locale></String></StringTable><StringTable ID=\"KZTest|l\"><String ID=\"TOOLTIP\">"
                            "<Locale LCID=\"9\">Label tip</Locale></String></StringTable></S>");
    fixture.services.factory->RegisterClass ("Framework.Button", &ControlCreator<LButton>);
    fixture.services.factory->RegisterClass ("Framework.Label", &ControlCreator<LLabel>);
    for (const auto& [name, tip] : { std::pair { "b", "Button tip" }, std::pair { "l", "Label tip" } })
    {
        RCPtr<LControl> control = fixture.Create (name);
        ASSERT_NE (nullptr, control.Get());
        // Two characters take 20 of the 46 pixels, so the text fits and the tip from the string
        // table is used. The eight characters set next need 80, and the control's own text becomes
        // the tip.
        control->SetText ("Hi");
        EXPECT_EQ (tip, control->GetToolTipText()) << name;
        // 46 pixels of text area take four characters of 10.
        control->SetText ("Too long");
        EXPECT_EQ ("Too long", control->GetToolTipText()) << name;
    }
}

TEST (Label, IsNeverFocusable)
{
    // A label ignores the parameter: even "false" leaves it not focusable.
    for (const char* text : { "false", "true" })
    {
        ControlsPage page (At ("Framework.Label", "l", "LL", 10, 10, 50, 20, CreateParam ("NOT_FOCUSABLE", text))
                           + Button ("b", 100));
        RCPtr<LLabel> label = page.Get<LLabel> ("l");
        ASSERT_NE (nullptr, label.Get());
        EXPECT_TRUE (label->IsNotFocusable()) << text;
        EXPECT_FALSE (label->IsFocusable()) << text;
        page.Click (20, 20);
        // With no focused control the name is taken as empty, which also passes, since the test
        // only rules out the label.
        EXPECT_NE ("l", page.root->GetFocusedControl() != nullptr
                            ? std::string (page.root->GetFocusedControl()->GetName().GetCString())
                            : std::string());
    }
}

} // namespace button_test
