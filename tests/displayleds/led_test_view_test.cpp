// The LED page: the encoder steps the board's twelve RGB LEDs and their
// on-screen mirrors through all on, all off and each LED in red, green and
// blue, then the verdict panel; steps applied on the message thread.

#include "MidiAndAudio/Midi/MidiCommInterface.h"
#include "DisplayLedsFixture.h"

#include "TestAppCommon/Midi/MidiMessageHelpers.h"

#include <gtest/gtest.h>

namespace led_test_view_test
{

using namespace KZ;
using namespace KZTest;
using Colour = KZ::Sim::SimControlBoard::LedColour;

namespace
{

constexpr const char* kPage = "viewDevice/ledTest";
const Colour kOff { 0, 0, 0 };

// A page whose configuration a test chooses.
class LTestLEDView : public LLEDTestView
{
public:
    using LLEDTestView::LLEDTestView;
    // One static object serves the whole process, so a change made by one test would reach the
    // next. Each test that uses it therefore first assigns a fresh copy of GetInstance().
    static LEDTestConfiguration& Configuration()
    {
        static LEDTestConfiguration configuration = LEDTestConfiguration::GetInstance();
        return configuration;
    }

protected:
    // Returns a reference to the shared object, so what a test sets before Load is what the page
    // works with.
    const LEDTestConfiguration& GetConfiguration() const override { return Configuration(); }
};

// Builds mirrors rgbLED01 to rgbLED12 at x = 10 + 22 * i. The last starts at 252 and ends at 272,
// inside the group's width of 300. pageClass selects the product's page or the test's own
// subclass.
std::string LEDSkin (const std::string& pageClass = "TestApp.UI.LEDTest")
{
    std::string leds;
    for (int i = 0; i < 12; ++i)
    {
        char name[16];
        std::snprintf (name, sizeof name, "rgbLED%02d", i + 1);
        leds += LookBox ("Framework.Panel", name, 10 + 22 * i, 10, 20, 20, "L5");
    }
    const std::string group = Box ("footSwitchLEDGroup", 0, 0, 300, 40, "", leds, "TestApp.UI.LEDTest.TorvoLEDs");
    const std::string label = Box ("midiStatusLabel", 0, 50, 200, 20, "", "", "Framework.Label");
    return MainWith (Box ("ledTest", 0, 0, 300, 160, "", group + label + VerdictPanel (10, 80), pageClass));
}

// The table's key starts with the page's class, so a test that loads another class must pass the
// same name here and to LEDSkin, as Load does.
std::string LEDStrings (const std::string& pageClass = "TestApp.UI.LEDTest")
{
    return "<S>"
           + StringTable (pageClass + "|midiStatusLabel", StringEntry ("DEVICE_CONNECTED_LABEL", "Device connected")
                                                              + StringEntry ("DEVICE_DISCONNECTED_LABEL", "No device"))
           + "</S>";
}

// Checks only that the three components are equal and lit, so the tests do not depend on the exact
// level of white.
bool IsWhite (const Colour& c) { return c.red > 0 && c.red == c.green && c.green == c.blue; }

class LEDPage : public ::testing::Test
{
protected:
    void Load (const std::string& pageClass = "TestApp.UI.LEDTest")
    {
        // The test class is registered on every load but is created only when pageClass names it.
        ASSERT_NE (nullptr, app.LoadPage (LEDSkin (pageClass), LEDStrings (pageClass), [] (LControlFactory& factory) {
                                  factory.RegisterClass ("Test.LEDView", &ControlCreator<LTestLEDView>);
                              }).Get())
            << app.written;
        view = app.AtAs<LLEDTestView> (kPage);
        ASSERT_NE (nullptr, view.Get());
        panel = app.At (std::string (kPage) + "/manualVerificationTest");
        label = app.AtAs<LLabel> (std::string (kPage) + "/midiStatusLabel");
        // Focus opens the ports for both the LEDs and the encoder; the check below covers the LED
        // one.
        app.Focus (RCPtr<LControl> (view.Get()));
        ASSERT_TRUE (view->GetLEDClient()->IsOpen());
    }

    // Turns, waits until the message thread has taken the turns, and
    // expects the sequence at (state, led, look).
    void TurnTo (int steps, int state, int led = -1, int look = -1)
    {
        // The target is taken before turning and counts turns, not changes of state, so a turn
        // that changes nothing at either end of the sequence is waited for as well.
        const std::uint64_t taken = view->GetEncoderStepCount() + static_cast<std::uint64_t> (std::abs (steps));
        app.Turn (steps);
        EXPECT_TRUE (PumpUntil ([&] { return view->GetEncoderStepCount() >= taken; }));
        EXPECT_EQ (state, view->GetState());
        // The default of -1 leaves the LED or the look unchecked, for states in which neither
        // matters.
        if (led >= 0)
        {
            EXPECT_EQ (led, view->GetCurrentLED());
        }
        if (look >= 0)
        {
            EXPECT_EQ (look, view->GetCurrentLook());
        }
    }

    // Takes a zero-based index, while the controls are numbered from 01: led 11 reads rgbLED12.
    // The longest path is 46 characters and fits the buffer.
    int MirrorLook (int led)
    {
        char path[64];
        std::snprintf (path, sizeof path, "%s/footSwitchLEDGroup/rgbLED%02d", kPage, led + 1);
        return ShownLook (app.At (path));
    }

    // Every LED but 'lit' off, on the board and on the screen (mirror look 0).
    void ExpectOnlyLit (int lit, const Colour& colour, int look)
    {
        // With lit at -1 no index matches, so all twelve LEDs must be off and all mirrors at look
        // 0.
        const auto leds = app.board->GetLeds();
        for (int i = 0; i < 12; ++i)
        {
            EXPECT_EQ (i == lit ? colour : kOff, leds[i]) << "LED " << i;
            EXPECT_EQ (i == lit ? look : 0, MirrorLook (i)) << "mirror " << i;
        }
    }

    DisplayLedsFixture app;
    RCPtr<LLEDTestView> view;
    RCPtr<LControl> panel;
    RCPtr<LLabel> label;
};

} // namespace

TEST_F (LEDPage, OneTurnForwardLightsEveryLEDWhite)
{
    Load();
    EXPECT_EQ ("Device connected", std::string (label->GetText().GetCString()));
    // Read after loading, so messages sent while the page was loaded and focused are not counted.
    const int before = app.board->GetRgbSetCount();
    TurnTo (1, 1);
    EXPECT_EQ (before + 12, app.board->GetRgbSetCount()) << "twelve set-RGB-LED messages";
    const auto leds = app.board->GetLeds();
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_TRUE (IsWhite (leds[i])) << i;
        EXPECT_EQ (1, MirrorLook (i)) << i;
    }
}

TEST_F (LEDPage, TheWholeSequenceEndsAtTheFocusedVerdictPanel)
{
    Load();
    // The first turn lights everything and the second switches it all off, so state 2 is checked
    // on LEDs that really were on.
    TurnTo (2, 2);
    ExpectOnlyLit (-1, kOff, 0);
    TurnTo (1, 3, 0, 0);
    // Mirror looks are 0 for off, 1 for white, then 2, 3 and 4 for red, green and blue, which is
    // the cycle look plus 2.
    ExpectOnlyLit (0, Colour { 127, 0, 0 }, 2);
    TurnTo (1, 3, 0, 1);
    ExpectOnlyLit (0, Colour { 0, 127, 0 }, 3);
    // Twelve LEDs with three looks give positions 0 to 35. LED 0 with look 1 is position 1, and 34
    // further is 35 = 11 * 3 + 2, the last look of the last LED.
    TurnTo (34, 3, 11, 2);
    ExpectOnlyLit (11, Colour { 0, 0, 127 }, 4);
    EXPECT_FALSE (panel->IsVisible());
    TurnTo (1, 4);
    ExpectOnlyLit (-1, kOff, 0);
    EXPECT_TRUE (panel->IsVisible());
    // The focus may rest on the panel itself or on a control inside it; either counts.
    EXPECT_TRUE (panel->HasFocus() || panel->ContainsFocus());
    EXPECT_TRUE (view->GetLEDClient()->IsOpen()) << "the panel's focus keeps the page active";

    // A further turn forward changes nothing: the turn back that follows
    // starts from state 4 and shows LED 12 in blue.
    const int sets = app.board->GetRgbSetCount();
    TurnTo (1, 4);
    EXPECT_EQ (sets, app.board->GetRgbSetCount()) << "a further turn changes nothing";
    EXPECT_TRUE (panel->IsVisible());
    TurnTo (-1, 3, 11, 2);
    // State 4 had left every LED off, so going back needs just the one message that lights LED 12.
    EXPECT_EQ (sets + 1, app.board->GetRgbSetCount());
    ExpectOnlyLit (11, Colour { 0, 0, 127 }, 4);
    EXPECT_FALSE (panel->IsVisible());

    // The operator's verdict is the page's result.
    TurnTo (1, 4);
    // The same spot within the panel as on the display page, with the panel at (10, 80) here:
    // window point (45, 105).
    app.ClickAt (10 + 10 + 25, 80 + 10 + 15);
    EXPECT_EQ (ITestModule::Passed, view->GetTestResult());
    view->ResetTestResult();
    EXPECT_EQ (ITestModule::Untested, view->GetTestResult());
    EXPECT_EQ (0, view->GetState());
    EXPECT_FALSE (panel->IsVisible());
}

TEST_F (LEDPage, BackFromTheFirstLookGoesAllOffThenAllOnThenNowhere)
{
    Load();
    TurnTo (3, 3, 0, 0);
    TurnTo (-1, 2);
    ExpectOnlyLit (-1, kOff, 0);
    TurnTo (-1, 1);
    for (const Colour& c : app.board->GetLeds())
        EXPECT_TRUE (IsWhite (c));
    const int sets = app.board->GetRgbSetCount();
    // State 1 is the lower end once the sequence has started. An unchanged message count shows
    // that the white look is not even sent again.
    TurnTo (-1, 1);
    EXPECT_EQ (sets, app.board->GetRgbSetCount()) << "nothing further back";
}

TEST_F (LEDPage, LosingTheFocusSwitchesAllOffAndClosesThePorts)
{
    Load();
    // Two turns for all on and all off, then three for the first LED's red, green and blue.
    TurnTo (5, 3, 0, 2);
    app.Unfocus();
    EXPECT_EQ (0, view->GetState());
    ExpectOnlyLit (-1, kOff, 0);
    EXPECT_FALSE (view->GetLEDClient()->IsOpen());
    EXPECT_FALSE (view->GetEncoderClient()->GetClient()->IsOpen());
    EXPECT_EQ ("No device", std::string (label->GetText().GetCString()));

    app.Focus (RCPtr<LControl> (view.Get()));
    // The sequence does not resume where it was left: it starts at 0, and one turn gives state 1.
    EXPECT_EQ (0, view->GetState());
    TurnTo (1, 1);
}

TEST_F (LEDPage, AReconnectedBoardShowsTheCurrentLookAgain)
{
    Load();
    TurnTo (4, 3, 0, 1);
    // The checker is polled by hand, so the test decides when a lost or returned board is noticed.
    RCPtr<LMidiDeviceStatusChecker> checker = LMidiDeviceStatusChecker::Create (app.manager->GetMidiComm());
    checker->AddInputDevice ("VestrelBoard (1)");
    ASSERT_TRUE (app.bus.Unplug ("VestrelBoard"));
    // Poll must come after the unplugging to see it. The two calls after it then deliver, on this
    // thread, whatever is waiting before the state is checked.
    checker->Poll();
    LMidiCommInterface::DeliverInInputOrder();
    GetApplicationNotificationCenter()->ProcessQueue (false);
    EXPECT_EQ (3, view->GetState()) << "a disconnection changes nothing";
    ASSERT_TRUE (app.bus.Replug ("VestrelBoard"));
    // Taken after the board is back but before the poll that notices it, so the difference counts
    // only what the page sends in answer.
    const int before = app.board->GetRgbSetCount();
    checker->Poll();
    LMidiCommInterface::DeliverInInputOrder();
    GetApplicationNotificationCenter()->ProcessQueue (false);
    EXPECT_EQ (before + 12 + 1 + 1, app.board->GetRgbSetCount()) << "all off, the current LED off, its look";
    EXPECT_EQ (3, view->GetState());
    ExpectOnlyLit (0, Colour { 0, 127, 0 }, 3);
    // The encoder follows the board back.
    TurnTo (1, 3, 0, 2);
}

TEST_F (LEDPage, AConfigurationsAllOffListIsSentInsteadOfEachLEDsOff)
{
    LEDTestConfiguration& configuration = LTestLEDView::Configuration();
    // Starts from the standard configuration, whatever an earlier test left in the shared object.
    configuration = LEDTestConfiguration::GetInstance();
    Array<MidiMessage> allOff;
    allOff.Add (MakeRGBLEDMessage (MidiDeviceDescriptor(), 5, 0xFF0000FFu)); // a marker: LED 6 blue
    configuration.SetAllOffMessages (allOff);
    Load ("Test.LEDView");
    TurnTo (1, 1);
    // Read in state 1 with every LED white, so the next turn's count holds only the all-off step.
    const int before = app.board->GetRgbSetCount();
    TurnTo (1, 2);
    EXPECT_EQ (before + 2, app.board->GetRgbSetCount()) << "the list, twice, and nothing else";
    const auto leds = app.board->GetLeds();
    for (int i = 0; i < 12; ++i)
    {
        // Index 5 takes the marker's blue, where a component of FF arrives as 127, the highest
        // MIDI data value. The others must equal LED 1, which the last check shows is still white:
        // no LED got its own off message.
        EXPECT_EQ ((i == 5 ? Colour { 0, 0, 127 } : leds[0]), leds[i]) << i;
        EXPECT_EQ (0, MirrorLook (i)) << "each mirror still shows its off look: " << i;
    }
    EXPECT_TRUE (IsWhite (leds[0]));
}

TEST_F (LEDPage, LEDsWithoutCycleLooksArePassedOverAndNoneFinishesAtOnce)
{
    LEDTestConfiguration& configuration = LTestLEDView::Configuration();
    configuration = LEDTestConfiguration::GetInstance();
    // Only LED 2 and LED 12 have cycle looks.
    Array<LEDBinding> bindings = configuration.GetBindings();
    // The list is emptied and refilled in the same order, so every LED keeps its index even when
    // its looks are taken away.
    configuration.RemoveAllBindings();
    for (std::uint32_t i = 0; i < bindings.GetCount(); ++i)
    {
        LEDBinding binding = bindings.GetAtConst (i);
        if (i != 1 && i != 11)
            binding.looks.SetCount (0);
        configuration.AddBinding (binding);
    }
    Load ("Test.LEDView");
    // All on, all off, then straight to index 1, since index 0 has no looks to stop at.
    TurnTo (3, 3, 1, 0);
    // Two turns use up the green and blue looks of index 1; the third skips nine LEDs to index 11.
    TurnTo (3, 3, 11, 0);
    // Going backward enters an LED at its last look, here look 2 of index 1.
    TurnTo (-1, 3, 1, 2);
    TurnTo (-2, 3, 1, 0);
    // Looks 1 and 2 of index 1, then looks 0, 1 and 2 of index 11, make five turns.
    TurnTo (5, 3, 11, 2);
    TurnTo (1, 4);
    TurnTo (-1, 3, 11, 2);
}

TEST_F (LEDPage, AConfigurationWithoutLEDsFinishesAtOnce)
{
    LEDTestConfiguration& configuration = LTestLEDView::Configuration();
    configuration = LEDTestConfiguration::GetInstance();
    configuration.RemoveAllBindings();
    Load ("Test.LEDView");
    // All on and all off still take a turn each; with no look to show, the third turn goes
    // directly to the verdict.
    TurnTo (3, 4);
    EXPECT_TRUE (panel->IsVisible());
    // Back from the verdict there is no look to return to, so state 3 is skipped and the page is
    // at all off.
    TurnTo (-1, 2);
    EXPECT_FALSE (panel->IsVisible());
}

TEST_F (LEDPage, AMissingMirrorEndsTheCreation)
{
    // The page gets only its verdict panel, neither the LED group nor the status label, so its
    // creation fails on a control it looks up.
    const std::string skin = MainWith (Box ("ledTest", 0, 0, 300, 160, "", VerdictPanel (10, 80), "TestApp.UI.LEDTest"));
    const std::string text = ExceptionTextOf ([&] { app.LoadPage (skin, "<S/>"); });
    // Only the start of the message is compared, so the rest of its wording can change freely.
    EXPECT_TRUE (StartsWith (text, "Runtime Error : Null Pointer : Cannot find descendent control")) << text;
}

} // namespace led_test_view_test
