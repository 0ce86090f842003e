// The RGB LED calibration page against the simulated control board: reading,
// picking LEDs with the board's buttons, colour and brightness steps from its
// encoder, storing, and the hand-over between the MIDI delivery thread and
// the message thread.

#include "DisplayLedsFixture.h"

#include <gtest/gtest.h>

#include "MidiTestSupport.h"

#include <atomic>

namespace rgb_led_calibration_test
{

using namespace KZ;
using namespace KZTest;
using Colour = KZ::Sim::SimControlBoard::LedColour;
using KZ::Sim::MidiBytes;

namespace
{

// A board that answers does so whenever the host lets it run: reads wait
// this long instead of the product's half second.
constexpr unsigned kAnsweringBoardMs = 10000;
constexpr const char* kPage = "viewDevice/calibrationView";
// Names the page's class in the skin and also starts the keys of its string tables, so the two
// cannot drift apart.
constexpr const char* kClass = "TestApp.Calibration.RGBLEDsCalibrationView";

struct Spot2
{
    long x, y;
};
// Button centres (the view sits at the window's origin).
constexpr Spot2 kClear { 25, 15 }, kSave { 85, 15 };
// The buttons stand at x = 60 * i, y = 40, and a centre lies 25 and 15 further in: the fifth is at
// (265, 55). The index is also the mode the button selects: 0 brightness, 1 red, 2 green, 3 blue,
// 4 adjustment.
constexpr Spot2 kSelect[5] = { { 25, 55 }, { 85, 55 }, { 145, 55 }, { 205, 55 }, { 265, 55 } };

std::string CalibrationSkin()
{
    std::string leds;
    for (int i = 0; i < 12; ++i)
    {
        char name[16];
        std::snprintf (name, sizeof name, "led%02d", i + 1);
        leds += LookBox ("Framework.Panel", name, 22 * i, 0, 20, 20, "L2");
    }
    // The order must match kSelect, because the index sets the button's place.
    const char* selects[5] = { "selectBrightnessButton", "selectRedButton", "selectGreenButton", "selectBlueButton",
                               "selectAdjustmentButton" };
    std::string inner = ButtonBox ("clearButton", 0, 0) + ButtonBox ("saveButton", 60, 0);
    for (int i = 0; i < 5; ++i)
        inner += ButtonBox (selects[i], 60 * i, 40);
    const char* labels[6] = { "stateBrightnessLabel", "stateAdjustmentLabel", "stateRedLabel", "stateGreenLabel",
                              "stateBlueLabel", "errorLabel" };
    // The six labels are 12 high and fill y = 80 to 152, which keeps them clear of the buttons
    // above and the LED group at 160.
    for (int i = 0; i < 6; ++i)
        inner += Box (labels[i], 0, 80 + 12 * i, 300, 12, "", "", "Framework.Label");
    inner += Box ("calibrationGroup", 0, 160, 300, 20, "", leds, "TestApp.HardwareControl.RGBLEDCalibrationGroup");
    return MainWith (Box ("calibrationView", 0, 0, 300, 190, "", inner, kClass));
}

// Only the brightness and adjustment texts come from the table. The colour labels and error texts
// that the tests expect have no entries here.
std::string CalibrationStrings()
{
    const std::string prefix = std::string (kClass) + "|";
    return "<S>"
           + StringTable (prefix + "stateBrightnessLabel", StringEntry ("LABEL_BRIGHTNESS_25", "25 %")
                                                                + StringEntry ("LABEL_BRIGHTNESS_50", "50 %")
                                                                + StringEntry ("LABEL_BRIGHTNESS_75", "75 %")
                                                                + StringEntry ("LABEL_BRIGHTNESS_100", "100 %"))
           + StringTable (prefix + "stateAdjustmentLabel", StringEntry ("LABEL_ADJUSTMENT_SIMPLE", "Simple")
                                                                + StringEntry ("LABEL_ADJUSTMENT_FINE", "Fine"))
           + "</S>";
}

// Returns byte 6 of a system exclusive message, which starts with F0, as its command. Anything
// shorter than eight bytes or of another kind, such as a control change, gives -1.
int CommandOf (const MidiBytes& m) { return m.size() > 7 && m[0] == 0xF0 ? m[6] : -1; }

// The board's port: records what the program sends it; a forgetful one takes
// no calibration writes, so what it reads back is what it had.
class BoardPort : public KZ::Sim::SimMidiPortBehaviour
{
public:
    BoardPort (std::shared_ptr<KZ::Sim::SimControlBoard> inner, bool forgetful)
        : mInner (std::move (inner)), mForgetful (forgetful)
    {
    }
    void Receive (KZ::Sim::SimMidiBus& bus, const std::string& client, int port, const MidiBytes& message) override
    {
        {
            // The lock covers just the recording and is released before the message goes on. The
            // mutex is not recursive, so holding it during the inner board's work would deadlock
            // if that work led back to this object.
            std::lock_guard<std::mutex> lock (mMutex);
            mReceived.push_back (message);
        }
        // The message has already been recorded, so a dropped write still shows up in Received. A
        // write for n LEDs takes 10 + 4n bytes, so even a single LED gives 14 and is dropped,
        // while the short 7B read request still reaches the board and is answered.
        if (mForgetful && CommandOf (message) == 0x7B && message.size() > 11)
            return;
        mInner->Receive (bus, client, port, message);
    }
    // Returns a copy made under the lock, so a test can go through it while further messages
    // arrive.
    std::vector<MidiBytes> Received() const
    {
        std::lock_guard<std::mutex> lock (mMutex);
        return mReceived;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        mReceived.clear();
    }

private:
    std::shared_ptr<KZ::Sim::SimControlBoard> mInner;
    const bool mForgetful;
    mutable std::mutex mMutex;
    std::vector<MidiBytes> mReceived;
};

class CalibrationPage
{
public:
    // The fixture hands over its simulated board and plugs in what the lambda returns. The
    // BoardPort wraps the board and is kept in port as well, so that tests can read what was sent.
    // The lambda holds this, so the object must stay where it was built.
    explicit CalibrationPage (bool forgetful = false)
        : app ([this, forgetful] (const std::shared_ptr<KZ::Sim::SimControlBoard>& board) {
              port = std::make_shared<BoardPort> (board, forgetful);
              return std::shared_ptr<KZ::Sim::SimMidiPortBehaviour> (port);
          })
    {
    }

    // Loads the page; the board starts with LED i at colour (i).
    void Load (const std::function<Colour (int)>& colour = [] (int) { return Colour { 127, 127, 127 }; })
    {
        // The colours are set on the board before the page exists, so the first read on focus
        // finds them.
        for (int i = 0; i < 12; ++i)
            app.board->SetCalibration (i, colour (i));
        ASSERT_NE (nullptr, app.LoadPage (CalibrationSkin(), CalibrationStrings()).Get()) << app.written;
        view = app.AtAs<LRGBLEDCalibrationView> (kPage);
        ASSERT_NE (nullptr, view.Get());
        // Shortens the pause that goes with storing, so tests that save, clear or leave the page
        // stay quick.
        view->SetStorePauseMs (1);
        view->SetReplyTimeoutMs (kAnsweringBoardMs);
        // The window focuses its first control on loading: start unfocused.
        app.Unfocus();
    }

    void Activate()
    {
        // Clearing comes first, so that Sent()[0] is the first message of this activation and not
        // one left from loading.
        port->Clear();
        app.Focus (RCPtr<LControl> (view.Get()));
    }

    std::string Text (const char* label)
    {
        return app.At (std::string (kPage) + "/" + label)->GetText().GetCString();
    }
    bool Shown (const char* label) { return app.At (std::string (kPage) + "/" + label)->IsVisible(); }

    std::vector<MidiBytes> Sent() { return port->Received(); }
    // Counts messages since the last Clear and keeps the message thread running while it waits.
    bool WaitForSent (std::size_t count)
    {
        return PumpUntil ([&] { return port->Received().size() >= count; });
    }
    std::vector<int> SentCommands()
    {
        std::vector<int> commands;
        for (const MidiBytes& m : Sent())
            commands.push_back (CommandOf (m));
        return commands;
    }

    void Click (Spot2 spot) { app.ClickAt (spot.x, spot.y); }
    // Takes a zero-based LED index, so Press (2) is the button of LED 3.
    void Press (int led) { KZ::Sim::SimControlBoard::PressSwitch (app.bus, led, true); }
    // Plays one encoder message from the board: controller 3 with a signed seven-bit step, so 0x01
    // is +1 and 0x7F is -1.
    void SendCC (int value) { app.bus.Send ("VestrelBoard", 0, { 0xB0, 0x03, static_cast<std::uint8_t> (value) }); }

    // Waits until the view's state satisfies the condition, delivering the
    // display updates meanwhile.
    void Until (const std::function<bool()>& condition, const char* what)
    {
        EXPECT_TRUE (PumpUntil (condition)) << what;
        // The view's state may satisfy the condition before the label and look updates that belong
        // to it have run. This further pass delivers them, because the tests read texts and looks
        // straight afterwards.
        GetApplicationNotificationCenter()->ProcessQueue (false);
    }

    Colour Working (int led)
    {
        for (const RGBLEDCalibrationEntry& e : view->GetWorkingSet())
            if (e.ledNumber == led)
                return Colour { (std::uint8_t) e.color.GetComponent (0), (std::uint8_t) e.color.GetComponent (1),
                                (std::uint8_t) e.color.GetComponent (2) };
        // An LED missing from the working set gives a colour above the 0 to 127 range the tests
        // use, so it cannot match an expected value by accident.
        return Colour { 255, 255, 255 };
    }

    // Builds the selection to compare with GetSelection. Both are vectors, so the order of the
    // LEDs counts too.
    std::vector<LRGBLEDCalibrationView::LEDID> Picked (std::initializer_list<int> leds)
    {
        std::vector<LRGBLEDCalibrationView::LEDID> ids;
        for (int led : leds)
            ids.push_back ({ 0, static_cast<std::int8_t> (led) });
        return ids;
    }

    // Declared before app because the lambda given to app's constructor assigns it. Were it
    // declared after app, its own initialisation would run later and reset it to null.
    std::shared_ptr<BoardPort> port;
    DisplayLedsFixture app;
    RCPtr<LRGBLEDCalibrationView> view;
};

} // namespace

TEST (RGBLEDCalibration, FocusReadsTheBoardAndSendsTheWorkingSet)
{
    CalibrationPage page;
    // Each LED gets its own red value, so reading 111 for index 11 shows that the entries were
    // matched to the right LEDs.
    page.Load ([] (int i) { return Colour { (std::uint8_t) (100 + i), 90, 80 }; });
    page.Activate();
    // First the brightness level (7A), then the short read request (7B), then the long 7B that
    // sends the working set back to be shown.
    EXPECT_EQ ((std::vector<int> { 0x7A, 0x7B, 0x7B }), page.SentCommands());
    ASSERT_EQ (3u, page.Sent().size());
    EXPECT_EQ (100, page.Sent()[0][9]) << "calibration at 100 %";
    EXPECT_EQ (1, page.view->GetDataState());
    ASSERT_EQ (12u, page.view->GetWorkingSet().size());
    EXPECT_EQ ((Colour { 111, 90, 80 }), page.Working (11));
    EXPECT_EQ (10u + 12 * 4, page.Sent()[2].size()) << "the working set, all twelve LEDs";
    EXPECT_FALSE (page.Shown ("errorLabel"));
    // The data has been read, but no LED is picked yet, so there is no single colour to show.
    EXPECT_EQ ("N/A", page.Text ("stateRedLabel"));
    EXPECT_EQ ("100 %", page.Text ("stateBrightnessLabel"));
    EXPECT_EQ ("Simple", page.Text ("stateAdjustmentLabel"));
    EXPECT_EQ (ITestModule::Untested, page.view->GetTestResult());
}

TEST (RGBLEDCalibration, FailuresShowTheirErrorText)
{
    {
        CalibrationPage page;
        page.app.board->SetSilent (true);
        page.Load();
        // Must follow Load, which sets the long wait. The board stays silent here, so the long
        // wait would cost ten seconds for nothing.
        page.view->SetReplyTimeoutMs (LRGBLEDCalibrationView::kReplyTimeoutMs);
        page.Activate();
        EXPECT_EQ (0, page.view->GetDataState());
        EXPECT_TRUE (page.Shown ("errorLabel"));
        EXPECT_EQ ("ERROR: Failed to read calibration data from device", page.Text ("errorLabel"));
        for (const char* label : { "stateRedLabel", "stateGreenLabel", "stateBlueLabel" })
            EXPECT_EQ ("N/A", page.Text (label)) << label;
    }
    {
        CalibrationPage page;
        page.Load();
        // Unplugged only after loading: the page is created normally, and it is the opening on
        // focus that fails, which gives a different text from a failed read.
        ASSERT_TRUE (page.app.bus.Unplug ("VestrelBoard"));
        page.Activate();
        EXPECT_EQ (0, page.view->GetDataState());
        EXPECT_TRUE (page.Shown ("errorLabel"));
        EXPECT_EQ ("ERROR: Failed to open MIDI device", page.Text ("errorLabel"));
    }
}

TEST (RGBLEDCalibration, BrightnessWrapsBothWays)
{
    CalibrationPage page;
    page.Load();
    page.Activate();
    page.port->Clear();
    // The page starts at index 3, which is 100 %. One step up wraps to index 0, 25 %.
    page.SendCC (0x01);
    page.Until ([&] { return page.view->GetBrightness() == 0; }, "up from 100 %");
    // The index changes before both messages need have reached the port, so the test waits for
    // them before it looks at their contents.
    ASSERT_TRUE (page.WaitForSent (2));
    EXPECT_EQ ((std::vector<int> { 0x7A, 0x7B }), page.SentCommands());
    EXPECT_EQ (25, page.Sent()[0][9]);
    EXPECT_EQ (25, page.app.board->GetCalibrationLevel());
    EXPECT_EQ ("25 %", page.Text ("stateBrightnessLabel"));

    page.port->Clear();
    // One step down from index 0 wraps to index 3, back to 100 %.
    page.SendCC (0x7F);
    page.Until ([&] { return page.view->GetBrightness() == 3; }, "down from 25 %");
    ASSERT_TRUE (page.WaitForSent (2));
    EXPECT_EQ ((std::vector<int> { 0x7A, 0x7B }), page.SentCommands());
    EXPECT_EQ (100, page.Sent()[0][9]);
    EXPECT_EQ ("100 %", page.Text ("stateBrightnessLabel"));
}

TEST (RGBLEDCalibration, AdjustmentTogglesOnSingleStepsOnly)
{
    CalibrationPage page;
    page.Load();
    page.Activate();
    // The encoder acts on whatever the last select button chose, so adjustment has to be chosen
    // before the steps are sent.
    page.Click (kSelect[4]);
    EXPECT_EQ (4, page.view->GetMode());
    page.SendCC (0x01);
    page.Until ([&] { return page.view->GetAdjustment() == 1; }, "+1");
    EXPECT_EQ ("Fine", page.Text ("stateAdjustmentLabel"));
    page.SendCC (0x7F);
    page.Until ([&] { return page.view->GetAdjustment() == 0; }, "-1");
    // +2 leaves it; the +1 after it proves it was handled first.
    page.SendCC (0x02);
    page.SendCC (0x01);
    page.Until ([&] { return page.view->GetAdjustment() == 1; }, "+2 then +1");
}

TEST (RGBLEDCalibration, ColourStepsBalanceTheOtherComponents)
{
    struct Case
    {
        Colour start;
        bool fine;
        int ccValue;
        Colour expected;
    };
    // A detent is worth 10 in simple steps and 1 in fine ones, and afterwards all three components
    // shift so that the largest is 127. In the second case red goes from 100 to 90 and the shift
    // is +7, giving 97, 127, 117. In the third, red would be 128, so the shift is -1. In the last,
    // 127 - 128 is held at 0.
    const Case cases[] = {
        { { 127, 127, 127 }, false, 0x7F, { 117, 127, 127 } },
        { { 100, 120, 110 }, false, 0x7F, { 97, 127, 117 } },
        { { 127, 127, 127 }, true, 0x01, { 127, 126, 126 } },
        // -13 detents in simple steps is beyond a signed byte: clamped to -128.
        { { 127, 127, 127 }, false, 0x73, { 0, 127, 127 } },
    };
    for (const Case& c : cases)
    {
        CalibrationPage page;
        page.Load ([&] (int) { return c.start; });
        page.Activate();
        if (c.fine)
        {
            // Fine steps are set by one detent in adjustment mode. Red is selected only
            // afterwards, since a detent always goes to the current mode.
            page.Click (kSelect[4]);
            page.SendCC (0x01);
            page.Until ([&] { return page.view->GetAdjustment() == 1; }, "fine");
        }
        page.Click (kSelect[1]);
        page.Press (2);
        // Waits for the pick before turning, because an encoder step changes the colour of the
        // LEDs that are picked.
        page.Until ([&] { return page.view->GetSelection() == page.Picked ({ 2 }); }, "LED 3 picked");
        EXPECT_EQ ("R: " + std::to_string (c.start.red), page.Text ("stateRedLabel"));
        // Look 1 marks a picked LED. Index 2 is the control led03.
        EXPECT_EQ (1, ShownLook (page.app.At (std::string (kPage) + "/calibrationGroup/led03")));
        page.SendCC (c.ccValue);
        page.Until ([&] { return page.Working (2) == c.expected; }, "adjusted");
        EXPECT_EQ (2, page.view->GetDataState());
        EXPECT_EQ ("R: " + std::to_string (c.expected.red), page.Text ("stateRedLabel"));
        EXPECT_EQ ("G: " + std::to_string (c.expected.green), page.Text ("stateGreenLabel"));
        EXPECT_EQ ("B: " + std::to_string (c.expected.blue), page.Text ("stateBlueLabel"));
        // The working set changes first and the message to the board follows, so the board's own
        // copy is waited for separately.
        EXPECT_TRUE (PumpUntil ([&] { return page.app.board->GetCalibration()[2] == c.expected; }))
            << "the board shows the working set";
        EXPECT_EQ (c.start, page.app.board->GetCalibration()[3]) << "others untouched";
    }
}

TEST (RGBLEDCalibration, PickingWithTheBoardsButtons)
{
    CalibrationPage page;
    page.Load();
    page.Activate();
    // Two presses of one button in data state 1 give the selection back.
    page.Press (2);
    // In data state 1 a press toggles its LED in the selection: index 2 is picked, then index 4
    // joins it, then index 4 leaves again.
    page.Press (4);
    page.Press (4);
    page.Until ([&] { return page.view->GetSelection() == page.Picked ({ 2 }); }, "LED 5 twice");
    EXPECT_EQ (1, page.view->GetDataState());

    // LED 3, adjust, then LED 5's button: LED 5 alone.
    page.Click (kSelect[2]);
    // The step edits the picked LED and moves the data state from 1 to 2. From there a press
    // starts a new selection instead of toggling within the old one, and the state goes back to 1.
    page.SendCC (0x7F);
    page.Until ([&] { return page.view->GetDataState() == 2; }, "editing");
    page.Press (4);
    page.Until ([&] { return page.view->GetSelection() == page.Picked ({ 4 }); }, "LED 5 alone");
    EXPECT_EQ (1, page.view->GetDataState());
    EXPECT_EQ (0, ShownLook (page.app.At (std::string (kPage) + "/calibrationGroup/led03")));
    EXPECT_EQ (1, ShownLook (page.app.At (std::string (kPage) + "/calibrationGroup/led05")));
}

TEST (RGBLEDCalibration, SaveAndClearStoreAndReadBack)
{
    CalibrationPage page;
    page.Load ([] (int i) { return Colour { 120, (std::uint8_t) (100 + i), 110 }; });
    page.Activate();
    page.Click (kSelect[3]);
    page.Press (0);
    page.SendCC (0x7F);
    page.Until ([&] { return page.view->GetDataState() == 2; }, "editing");
    // Blue drops from 110 to 100, then everything shifts by 7 so that red reaches 127: the result
    // is 127, 107, 107. It is taken from the view, so this test does not repeat the colour
    // arithmetic.
    const Colour edited = page.Working (0);
    // Without a real change, the comparisons after saving would pass even if nothing had been
    // written.
    ASSERT_FALSE ((Colour { 120, 100, 110 }) == edited);

    const int stores = page.app.board->GetStoreCount();
    // Storing and reading back are finished when the click returns, so the checks below need no
    // waiting. Reading back also drops the selection.
    page.Click (kSave);
    EXPECT_EQ (stores + 1, page.app.board->GetStoreCount());
    EXPECT_EQ (edited, page.app.board->GetStoredCalibration()[0]);
    EXPECT_EQ (1, page.view->GetDataState()) << "read back";
    EXPECT_EQ (edited, page.Working (0));
    EXPECT_TRUE (page.view->GetSelection().empty());
    EXPECT_FALSE (page.Shown ("errorLabel"));

    // Clearing is a store of its own: it sets every LED to 127, 127, 127, including the one just
    // saved, and reads that back.
    page.Click (kClear);
    EXPECT_EQ (stores + 2, page.app.board->GetStoreCount());
    for (const Colour& c : page.app.board->GetStoredCalibration())
        EXPECT_EQ ((Colour { 127, 127, 127 }), c);
    EXPECT_EQ ((Colour { 127, 127, 127 }), page.Working (5));
    EXPECT_FALSE (page.Shown ("errorLabel"));
}

TEST (RGBLEDCalibration, AStoreTheBoardDidNotKeepIsReported)
{
    CalibrationPage page (true);
    // No LED starts at 127, 127, 127, so what clearing tries to write differs from what the board
    // holds for every LED.
    page.Load ([] (int i) { return Colour { 90, 100, (std::uint8_t) (20 + i) }; });
    page.Activate();
    ASSERT_EQ (1, page.view->GetDataState());
    // The port swallows the write but answers the read after it with the old colours, and the page
    // reports the difference.
    page.Click (kClear);
    EXPECT_TRUE (page.Shown ("errorLabel"));
    EXPECT_EQ (LRGBLEDCalibrationView::kStoreMismatchText, page.Text ("errorLabel"));
}

TEST (RGBLEDCalibration, LeavingStoresTheReadSetBackAndSwitchesAllOff)
{
    CalibrationPage page;
    page.Load ([] (int) { return Colour { 127, 127, 127 }; });
    page.Activate();
    page.Click (kSelect[1]);
    page.Press (7);
    page.SendCC (0x7F);
    page.Until ([&] { return page.view->GetDataState() == 2; }, "editing");
    // The edit must have reached the board before the page is left; otherwise finding 127 there
    // later would not show that anything was put back.
    EXPECT_TRUE (PumpUntil ([&] { return page.app.board->GetCalibration()[7] == (Colour { 117, 127, 127 }); }));

    // Both counters are read just before leaving, so the differences are one store and twelve set
    // messages from the leaving alone.
    const int stores = page.app.board->GetStoreCount();
    const int sets = page.app.board->GetRgbSetCount();
    // Leaving writes back the colours read on entry, stores them, switches the twelve LEDs off and
    // closes the port, all before the call returns.
    page.app.Unfocus();
    EXPECT_EQ (stores + 1, page.app.board->GetStoreCount());
    EXPECT_EQ ((Colour { 127, 127, 127 }), page.app.board->GetCalibration()[7]) << "unsaved changes dropped";
    EXPECT_EQ ((Colour { 127, 127, 127 }), page.app.board->GetStoredCalibration()[7]);
    EXPECT_EQ (sets + 12, page.app.board->GetRgbSetCount()) << "all off";
    for (const Colour& c : page.app.board->GetLeds())
        EXPECT_EQ ((Colour { 0, 0, 0 }), c);
    EXPECT_FALSE (page.view->GetClient()->IsOpen());
}

TEST (RGBLEDCalibration, EncoderMessagesDecodeBySign)
{
    CalibrationPage page;
    page.Load();
    struct Case
    {
        std::vector<int> bytes;
        int step; // 0: no step
    };
    // The value is a seven-bit two's complement number: from 0x40 upward 128 is subtracted, so
    // 0x7F is -1 and 0x40 is -64, while 0x3F stays 63. A zero value, another controller number and
    // a message that is not exactly three bytes long give no step.
    const Case cases[] = { { { 0xB0, 3, 0x7F }, -1 }, { { 0xB0, 3, 0x40 }, -64 }, { { 0xB0, 3, 0x01 }, 1 },
                           { { 0xB0, 3, 0x3F }, 63 }, { { 0xB0, 3, 0x00 }, 0 }, { { 0xB0, 4, 0x01 }, 0 },
                           { { 0xB0, 3 }, 0 },         { { 0xB0, 3, 1, 1 }, 0 } };
    for (const Case& c : cases)
    {
        const std::optional<int> step = page.view->DecodeEncoderStep (MidiTest::M (c.bytes));
        EXPECT_EQ (c.step, step.value_or (0)) << c.bytes.size() << " bytes, last " << c.bytes.back();
        // value_or (0) makes a missing step look like a step of 0, so this second check insists
        // that the optional really is empty.
        EXPECT_EQ (c.step != 0, step.has_value());
    }
}

// Replies that come late, button picks and encoder steps from the board's
// thread against reads, stores and display updates on the message thread:
// no deadlock, no race (run under ThreadSanitizer too).
TEST (RGBLEDCalibration, LateRepliesAndBoardInputRaceNothing)
{
    CalibrationPage page;
    page.Load();
    page.Activate();
    ASSERT_EQ (1, page.view->GetDataState());
    std::atomic<bool> stop { false };
    // The thread uses page by reference and must be joined before page goes away. No ASSERT may
    // stand between here and the join: returning with a joinable std::thread ends the program.
    std::thread board ([&] {
        int i = 0;
        while (! stop)
        {
            page.Press (i % 12);
            // One step in three goes down and the others up, so the values keep moving whichever
            // mode the main thread has selected.
            page.SendCC ((i % 3) == 0 ? 0x7F : 0x01);
            if (i % 5 == 0)
            {
                // A reply nobody asked for: it must only end a wait.
                MidiBytes reply { 0xF0, 0x00, 0x21, 0x3F, 0x00, 0x17, 0x7B, 0x00, 4, 0, 1, 2, 3, 0xF7 };
                page.app.bus.Send ("VestrelBoard", 0, reply);
            }
            ++i;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });
    // Six rounds go through all five modes and alternate saving with clearing; each ends by
    // leaving the page and entering it again, which adds a store and a fresh read.
    for (int round = 0; round < 6; ++round)
    {
        page.Click (kSelect[round % 5]);
        page.Click (round % 2 == 0 ? kSave : kClear);
        GetApplicationNotificationCenter()->ProcessQueue (false);
        // Only round 3 silences the board, with the product's timeout so that the waits stay
        // short. It is set after the click, so it covers that round's leaving and reading and also
        // the save in round 4.
        page.app.board->SetSilent (round == 3);
        page.view->SetReplyTimeoutMs (round == 3 ? LRGBLEDCalibrationView::kReplyTimeoutMs : kAnsweringBoardMs);
        page.app.Unfocus();
        page.Activate();
    }
    // The board's thread is ended before the last check, so nothing can change the data state any
    // more. One more leave and read with an answering board must then succeed.
    stop = true;
    board.join();
    page.app.board->SetSilent (false);
    page.view->SetReplyTimeoutMs (kAnsweringBoardMs);
    page.app.Unfocus();
    page.Activate();
    EXPECT_EQ (1, page.view->GetDataState());
}

} // namespace rgb_led_calibration_test
