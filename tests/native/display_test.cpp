// The DRM device and its screens: layout, the display list, the first frame
// and later flips, render scheduling, hot-plug, console and master handling,
// and the failures that stop start-up.

#include "NativeTestSupport.h"

#include <libinput.h>
#include <xf86drmMode.h>
#include <linux/kd.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace KZTest;
using KZ::Sim::SimCardConfig;
using KZ::Sim::SimConnector;
using KZ::Sim::SimMode;
using juce::Rectangle;

namespace
{

// Drives JUCE's framebuffer windowing on a simulated card and compares what was done to the card
// with what JUCE reports. In the simulated tests a repaint schedules a render, clock.Advance()
// runs it, and DispatchPending() reads the event that ends the resulting flip. Settle() repeats
// these steps until the screens are idle, so tests call it before taking baseline counts.
// StopJuce() closes the card but leaves the simulation readable, which is how the state after
// closing is checked. The parameterised tests run one body over a table of cases.
class DisplayTest  : public NativeTest {};

//==============================================================================
struct LayoutCase
{
    const char* name;
    SimCardConfig config;
    std::vector<Rectangle<int>> screens;   // expected, in display order
    std::vector<int> connectorTypes;
};

// GoogleTest finds this overload by its name and argument type, and prints the case name in place
// of the raw bytes of the struct.
void PrintTo (const LayoutCase& c, std::ostream* os)   { *os << c.name; }

SimCardConfig SingleOutput (uint32_t type, int w, int h)
{
    SimCardConfig c;
    SimConnector connector;
    connector.type = type;
    connector.modes = { SimMode { w, h, 60, true } };
    c.connectors.push_back (connector);
    return c;
}

SimCardConfig TwoExternalOutputs()
{
    // Not DSI: ordered by connector id, whatever the modes.
    auto c = SingleOutput (DRM_MODE_CONNECTOR_HDMIA, 1024, 768);
    SimConnector second;
    second.type = DRM_MODE_CONNECTOR_DisplayPort;
    // The flagged mode is listed second. The expected 1280 x 1024 screen shows that the first mode
    // in the list is not simply taken.
    second.modes = { SimMode { 640, 480, 60, false }, SimMode { 1280, 1024, 60, true } };
    c.connectors.push_back (second);
    return c;
}

class LayoutTest  : public NativeTest,
                    public ::testing::WithParamInterface<LayoutCase> {};

TEST_P (LayoutTest, ScreensAreLaidOutLeftToRightAndReportedAsDisplays)
{
    const auto& expected = GetParam();
    Start (expected.config);

    const auto screens = Screens();
    // Fatal on purpose: the loop below indexes the expected lists by screen, so the counts have to
    // agree first.
    ASSERT_EQ (screens.size(), expected.screens.size());

    for (size_t i = 0; i < screens.size(); ++i)
    {
        EXPECT_EQ (screens[i].bounds, expected.screens[i]) << "screen " << i;
        EXPECT_EQ (screens[i].connectorType, expected.connectorTypes[i]) << "screen " << i;
    }

    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
    ASSERT_EQ ((size_t) displays.size(), expected.screens.size());

    for (int i = 0; i < displays.size(); ++i)
    {
        EXPECT_EQ (displays[i].totalArea, expected.screens[(size_t) i]);
        EXPECT_EQ (displays[i].userArea, expected.screens[(size_t) i]);
        EXPECT_EQ (displays[i].dpi, 72.0);
        EXPECT_EQ (displays[i].scale, 1.0);
        EXPECT_EQ (displays[i].isMain, i == 0);
    }
}

// Each screen starts at the right edge of the one before it, with y at 0: HDMI beside the 800 wide
// panel gets x = 800, DisplayPort beside the 1024 wide output gets x = 1024.
INSTANTIATE_TEST_SUITE_P (Outputs, LayoutTest, ::testing::Values (
    LayoutCase { "Panel", SimCardConfig::Panel(), { { 0, 0, 800, 1280 } }, { DRM_MODE_CONNECTOR_DSI } },
    LayoutCase { "PanelAndHdmi", SimCardConfig::PanelAndHdmi(),
                 { { 0, 0, 800, 1280 }, { 800, 0, 1280, 720 } }, { DRM_MODE_CONNECTOR_DSI, DRM_MODE_CONNECTOR_HDMIA } },
    LayoutCase { "Landscape1280x800", SingleOutput (DRM_MODE_CONNECTOR_HDMIA, 1280, 800),
                 { { 0, 0, 1280, 800 } }, { DRM_MODE_CONNECTOR_HDMIA } },
    LayoutCase { "TwoExternalByConnectorId", TwoExternalOutputs(),
                 { { 0, 0, 1024, 768 }, { 1024, 0, 1280, 1024 } },
                 { DRM_MODE_CONNECTOR_HDMIA, DRM_MODE_CONNECTOR_DisplayPort } }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (DisplayTest, TheFirstFrameGoesOutBySetCrtcAndLaterOnesByFlipsOnFlipEvents)
{
    Start();

    ASSERT_EQ (Screens().size(), 1u);
    EXPECT_TRUE (Screens()[0].renderScheduled) << "a new screen is repainted whole";
    EXPECT_FALSE (Screens()[0].ready);

    clock.Advance (10);
    auto counters = sim->Counters();
    EXPECT_EQ (counters.setCrtcCalls, 1);
    EXPECT_EQ (counters.pageFlips, 0);
    EXPECT_TRUE (Screens()[0].ready);
    EXPECT_FALSE (Screens()[0].flipPending) << "the mode set completes the first frame at once";
    EXPECT_NE (sim->ScanoutFramebuffer (0), 0u);

    SolidComponent window (juce::Colours::darkblue);
    Show (window, { 0, 0, 800, 1280 });
    Settle();

    const auto flipsBefore = sim->Counters().pageFlips;
    const auto shownBefore = sim->ScanoutFramebuffer (0);

    window.repaint();
    clock.Advance (10);

    EXPECT_EQ (sim->Counters().pageFlips, flipsBefore + 1);
    EXPECT_TRUE (Screens()[0].flipPending) << "done only when the event has been read";

    // Here the dispatch alone is enough to end the flip. Tests that set autoCompleteFlips to false
    // have to call CompleteFlips() before it.
    DispatchPending();

    counters = sim->Counters();
    EXPECT_FALSE (Screens()[0].flipPending);
    EXPECT_EQ (counters.setCrtcCalls, 1);
    EXPECT_EQ (counters.busyFlips, 0);
    EXPECT_NE (sim->ScanoutFramebuffer (0), shownBefore) << "the other buffer is shown";
}

TEST_F (DisplayTest, TwoRepaints2msApartGiveOneRender10msAfterTheFirst)
{
    Start();
    SolidComponent window (juce::Colours::darkblue);
    Show (window, { 0, 0, 800, 1280 });
    Settle();

    const auto flips = sim->Counters().pageFlips;
    const auto paints = window.paints;

    window.repaint (0, 0, 10, 10);
    clock.Advance (2);
    window.repaint (100, 100, 10, 10);
    // The clock is now 2 + 7 = 9 ms past the first repaint, one short of its deadline. Had the
    // second repaint restarted the timer, the render would come at 12 ms and the check after the
    // next step would fail.
    clock.Advance (7);
    EXPECT_EQ (sim->Counters().pageFlips, flips);

    clock.Advance (1);
    EXPECT_EQ (sim->Counters().pageFlips, flips + 1);
    EXPECT_EQ (window.paints, paints + 1) << "both areas in one pass";

    // Ends the flip first, so that the idle 100 ms would reveal a leftover render instead of one
    // held back by a pending flip.
    DispatchPending();
    clock.Advance (100);
    EXPECT_EQ (sim->Counters().pageFlips, flips + 1);
    EXPECT_FALSE (Screens()[0].renderScheduled);
}

TEST_F (DisplayTest, ARepaintDuringAPendingFlipRendersOnceMoreWhenTheFlipCompletes)
{
    auto config = SimCardConfig::Panel();
    // Keeps each flip in flight until CompleteFlips() is called, which leaves room to repaint in
    // between. Settle() makes that call itself, so it still works with this setting.
    config.autoCompleteFlips = false;
    Start (config);

    SolidComponent window (juce::Colours::darkblue);
    Show (window, { 0, 0, 800, 1280 });
    Settle();

    const auto flips = sim->Counters().pageFlips;

    window.repaint (0, 0, 50, 50);
    clock.Advance (10);
    ASSERT_EQ (sim->Counters().pageFlips, flips + 1);
    ASSERT_TRUE (Screens()[0].flipPending);

    window.repaint (200, 200, 50, 50);
    clock.Advance (10);
    EXPECT_EQ (sim->Counters().pageFlips, flips + 1) << "one frame in flight at a time";
    EXPECT_TRUE (Screens()[0].redrawRequested);

    sim->CompleteFlips();
    DispatchPending();
    // The clock has not moved since the flip completed, so no timer can have fired: the held-back
    // repaint is rendered while the flip event is dispatched, without a new 10 ms delay.
    EXPECT_EQ (sim->Counters().pageFlips, flips + 2);
    EXPECT_FALSE (Screens()[0].redrawRequested);

    sim->CompleteFlips();
    DispatchPending();
    clock.Advance (100);
    EXPECT_EQ (sim->Counters().pageFlips, flips + 2) << "no frame without a repaint";
    EXPECT_EQ (sim->Counters().busyFlips, 0);
}

TEST_F (DisplayTest, ARepaintOutsideEveryScreenStartsNoRender)
{
    Start();
    SolidComponent offscreen (juce::Colours::red);
    Show (offscreen, { 5000, 0, 100, 100 });
    Settle();

    offscreen.repaint();
    // Checked without advancing the clock, because a scheduled render would show here at once. The
    // window starts at x = 5000, far beyond the panel's 800.
    EXPECT_FALSE (Screens()[0].renderScheduled);
}

//==============================================================================
TEST_F (DisplayTest, HotPlugKeepsAScreenWhoseModeIsUnchangedAndRebuildsOneWhoseModeChanged)
{
    Start (SimCardConfig::PanelAndHdmi());
    Settle();

    // The serials tell a kept screen from a rebuilt one: an unchanged serial means the same
    // screen, a different one means it was made anew, even on the same CRTC.
    const auto before = Screens();
    ASSERT_EQ (before.size(), 2u);
    auto counters = sim->Counters();

    // The same output announced again: one event, one rescan, nothing rebuilt.
    sim->Hotplug (0, true);
    // Connector 0 in this configuration is the HDMI output, although it is screen 1 on the
    // desktop, since the DSI panel is placed first.
    DispatchPending();

    auto after = Screens();
    ASSERT_EQ (after.size(), 2u);
    EXPECT_EQ (sim->Counters().resourceScans, counters.resourceScans + 1);
    EXPECT_EQ (after[0].serial, before[0].serial);
    EXPECT_EQ (after[1].serial, before[1].serial);
    EXPECT_EQ (after[1].bounds, before[1].bounds);
    EXPECT_EQ (sim->Counters().dumbBuffersCreated, counters.dumbBuffersCreated);

    // A new preferred mode: the screen is rebuilt with new buffers and the display list follows.
    sim->ChangeModes (0, { SimMode { 1920, 1080, 60, true } });
    DispatchPending();

    after = Screens();
    ASSERT_EQ (after.size(), 2u);
    EXPECT_EQ (after[0].serial, before[0].serial);
    EXPECT_NE (after[1].serial, before[1].serial);
    EXPECT_EQ (after[1].bounds, Rectangle<int> (800, 0, 1920, 1080));
    EXPECT_EQ (after[1].crtcId, before[1].crtcId);
    EXPECT_EQ (sim->Counters().dumbBuffersCreated, counters.dumbBuffersCreated + 2 + 1) << "two to scan out, one for its arrow cursor";
    EXPECT_EQ (sim->Counters().framebuffersAdded, counters.framebuffersAdded + 2);
    EXPECT_EQ (DisplayAreas(), (std::vector<Rectangle<int>> { { 0, 0, 800, 1280 }, { 800, 0, 1920, 1080 } }));

    // Unplugged: the screen and its buffers go.
    counters = sim->Counters();
    sim->Hotplug (0, false);
    DispatchPending();

    EXPECT_EQ (Screens().size(), 1u);
    EXPECT_EQ (sim->Counters().dumbBuffersDestroyed, counters.dumbBuffersDestroyed + 2);
    EXPECT_EQ (DisplayAreas(), (std::vector<Rectangle<int>> { { 0, 0, 800, 1280 } }));
    Settle();
}

TEST_F (DisplayTest, AConnectorWithoutAFreeCrtcGetsTheCrtcOfAScreenThatWentAwayInTheSameScan)
{
    // Both outputs can only use the first CRTC.
    auto config = SimCardConfig::PanelAndHdmi();
    // The mask has one bit per CRTC, so 0x1 allows the first one alone and the two outputs have to
    // compete for it.
    config.connectors[0].possibleCrtcs = 0x1;
    config.connectors[1].possibleCrtcs = 0x1;
    // With the panel unplugged at start-up, HDMI takes the only usable CRTC, and the panel can get
    // it only after HDMI has let go.
    config.connectors[1].connected = false;
    Start (config);

    ASSERT_EQ (Screens().size(), 1u);
    ASSERT_EQ (Screens()[0].connectorType, DRM_MODE_CONNECTOR_HDMIA);
    const auto crtc = Screens()[0].crtcId;

    // One event for both changes: the panel must not wait for another one.
    sim->Hotplug (0, false, false);
    sim->Hotplug (1, true);
    DispatchPending();

    const auto screens = Screens();
    ASSERT_EQ (screens.size(), 1u);
    EXPECT_EQ (screens[0].connectorType, DRM_MODE_CONNECTOR_DSI);
    EXPECT_EQ (screens[0].crtcId, crtc);
    // One scan at start-up and one for the shared event. A third would mean that the panel got its
    // CRTC in a later pass.
    EXPECT_EQ (sim->Counters().resourceScans, 2);
    Settle();
    // Read after Settle() because it is the mode set of the panel's first frame that ties the
    // connector to the CRTC on the card.
    EXPECT_EQ (sim->CrtcOfConnector (1), crtc);
}

TEST_F (DisplayTest, AFlipEventArrivingAfterItsScreenWasUnpluggedIsDropped)
{
    auto config = SimCardConfig::PanelAndHdmi();
    config.autoCompleteFlips = false;
    Start (config);

    SolidComponent external (juce::Colours::green);
    Show (external, { 800, 0, 1280, 720 });
    Settle();

    external.repaint();
    clock.Advance (10);
    ASSERT_TRUE (Screens()[1].flipPending);
    // The window covers x = 800 to 2080, which is the external screen alone, so the one flip in
    // flight is not the panel's.
    ASSERT_EQ (sim->PendingFlips(), 1);

    sim->Hotplug (0, false);
    DispatchPending();
    ASSERT_EQ (Screens().size(), 1u);

    // The flip completes after its screen and flipper were deleted.
    const auto delivered = sim->Counters().flipEventsDelivered;
    sim->CompleteFlips();
    DispatchPending();

    // The event is still read from the card, which keeps the queue moving, but it no longer has a
    // screen to go to and must not disturb the panel.
    EXPECT_EQ (sim->Counters().flipEventsDelivered, delivered + 1);
    EXPECT_FALSE (Screens()[0].flipPending);

    // Plugged in again: a new screen on the same CRTC shows its frames.
    sim->Hotplug (0, true);
    DispatchPending();
    ASSERT_EQ (Screens().size(), 2u);
    // The window stayed on the desktop while the output was away, so the new screen's first full
    // repaint shows it without a call to repaint().
    Settle();
    EXPECT_TRUE (Screens()[1].ready);
    // Index 0 is the external output here, not the first desktop screen. Pixel 10, 10 counts from
    // that output's own corner, although the window starts at x = 800 on the desktop.
    EXPECT_EQ (Argb (sim->FrontBuffer (0), 10, 10), juce::Colours::green.getARGB());
}

TEST_F (DisplayTest, AFlipPendingAtShutdownIsNeverDelivered)
{
    auto config = SimCardConfig::Panel();
    config.autoCompleteFlips = false;
    Start (config);

    SolidComponent window (juce::Colours::green);
    Show (window, { 0, 0, 800, 1280 });
    Settle();
    window.repaint();
    clock.Advance (10);
    ASSERT_EQ (sim->PendingFlips(), 1);

    const auto delivered = sim->Counters().flipEventsDelivered;
    // The component lives until the end of the test, past StopJuce(), so its desktop window has to
    // be removed while JUCE is still running.
    window.removeFromDesktop();
    StopJuce();

    EXPECT_FALSE (sim->CardOpen());
    EXPECT_EQ (sim->PendingFlips(), 0) << "closing the card ends its flips";
    EXPECT_EQ (sim->Counters().flipEventsDelivered, delivered);
}

//==============================================================================
TEST_F (DisplayTest, WithoutAnyScreenPointerAndTouchPathsDoNothing)
{
    auto config = SimCardConfig::Panel();
    config.connectors[0].connected = false;
    Start (config);

    EXPECT_TRUE (Screens().empty());
    EXPECT_TRUE (DisplayAreas().empty());

    const auto cursorCalls = sim->Counters().cursorCalls;
    juce::Desktop::setMousePosition ({ 10, 10 });
    EXPECT_EQ (juce::Desktop::getMousePosition(), juce::Point<int>());

    sim->InjectInputEvent (LIBINPUT_EVENT_TOUCH_DOWN, 0.5, 0.5, 0);
    sim->InjectInputEvent (LIBINPUT_EVENT_POINTER_MOTION_ABSOLUTE, 0.5, 0.5);
    DispatchPending();

    // Events that cannot be mapped to a screen must still be taken from the queue and destroyed,
    // as libinput leaves that to its caller.
    EXPECT_EQ (sim->InputEventsDestroyed(), 2);
    EXPECT_EQ (sim->Counters().cursorCalls, cursorCalls);
    EXPECT_EQ (sim->Counters().setCrtcCalls, 0);
}

//==============================================================================
struct ConsoleCase
{
    const char* name;
    int initialMode;
    // Text mode needs one switch to graphics. A console already in graphics mode needs none, so no
    // redundant change may be counted.
    int modeChangesAtOpen;
};

void PrintTo (const ConsoleCase& c, std::ostream* os)   { *os << c.name; }

class ConsoleTest  : public NativeTest,
                     public ::testing::WithParamInterface<ConsoleCase> {};

TEST_P (ConsoleTest, TheConsoleIsInGraphicsModeWhileOpenAndRestoredWithMasterDroppedOnClose)
{
    auto config = SimCardConfig::Panel();
    config.initialConsoleMode = GetParam().initialMode;

    ::testing::internal::CaptureStderr();
    Start (config);
    const auto err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ (sim->ConsoleMode(), KD_GRAPHICS);
    EXPECT_EQ (sim->ConsoleModeChanges(), GetParam().modeChangesAtOpen);
    EXPECT_TRUE (sim->IsMaster());

    const std::string message = "Raster graphics accelerator is not available.\n";
    const auto first = err.find (message);
    EXPECT_NE (first, std::string::npos);
    // The search resumes one character after the first match. If there was no match, npos + 1
    // wraps to 0 and the whole text is searched again, which also finds nothing, so only the check
    // above fails.
    EXPECT_EQ (err.find (message, first + 1), std::string::npos) << "written once";

    Settle();
    StopJuce();

    const auto counters = sim->Counters();
    // The mode found at start-up is what comes back, not always text: the case that began in
    // graphics mode has to end in it.
    EXPECT_EQ (sim->ConsoleMode(), GetParam().initialMode);
    EXPECT_FALSE (sim->IsMaster());
    EXPECT_FALSE (sim->CardOpen());
    EXPECT_EQ (counters.dumbBuffersDestroyed, counters.dumbBuffersCreated) << "buffers released before the card closed";
    EXPECT_EQ (counters.framebuffersRemoved, counters.framebuffersAdded);
}

INSTANTIATE_TEST_SUITE_P (Modes, ConsoleTest, ::testing::Values (
    ConsoleCase { "FromText", KD_TEXT, 1 },
    ConsoleCase { "AlreadyGraphics", KD_GRAPHICS, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct OpenFailure
{
    const char* name;
    // A pointer to the setting that makes one step fail, so a single test body serves every case.
    // The value is stored beside it because cardPresent fails when false and the others when true.
    bool SimCardConfig::* flag;
    bool value;
    // Only the beginning of the text in brackets. Some entries end in a colon, and whatever detail
    // follows is left unchecked.
    const char* reason;
};

void PrintTo (const OpenFailure& c, std::ostream* os)   { *os << c.name; }

class OpenFailureTest  : public NativeTest,
                         public ::testing::WithParamInterface<OpenFailure> {};

// The caller is told why, JUCE has no display, and the card is left as found.
TEST_P (OpenFailureTest, ReportsWhyAndLeavesNoScreen)
{
    auto config = SimCardConfig::Panel();
    config.*(GetParam().flag) = GetParam().value;

    Start (config);
    EXPECT_THAT (juce::linuxfb::getWindowingFailure().toStdString(),
                 ::testing::HasSubstr (std::string ("the DRM device could not be opened (") + GetParam().reason));
    // With no screen the primary display is a null pointer, so code that runs after a failed start
    // has to test it before use.
    EXPECT_EQ (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);
    EXPECT_TRUE (juce::linuxfb::getScreenStates().empty());
    StopJuce();
    EXPECT_FALSE (sim->IsMaster());
    EXPECT_FALSE (sim->CardOpen());
}

INSTANTIATE_TEST_SUITE_P (Steps, OpenFailureTest, ::testing::Values (
    OpenFailure { "NoCard", &SimCardConfig::cardPresent, false, "/dev/dri/card0: " },
    OpenFailure { "NoDumbBuffers", &SimCardConfig::failDumbBufferCap, true, "the card has no dumb buffers" },
    OpenFailure { "NotMaster", &SimCardConfig::failSetMaster, true, "DRM master: " },
    OpenFailure { "ConsoleModeUnread", &SimCardConfig::failConsoleModeRead, true, "console mode" }),
    [] (const auto& info) { return std::string (info.param.name); });

// A console mode that could not be read is not "restored" at close: the
// console stays in whatever mode it was.
TEST_F (DisplayTest, AConsoleModeThatCouldNotBeReadIsLeftAsItIs)
{
    auto config = SimCardConfig::Panel();
    // Starting in graphics mode makes a mistaken restore visible: writing back KD_TEXT at close
    // would change the mode and raise the change count.
    config.initialConsoleMode = KD_GRAPHICS;
    config.failConsoleModeRead = true;

    Start (config);
    EXPECT_THAT (juce::linuxfb::getWindowingFailure().toStdString(), ::testing::HasSubstr ("console mode"));
    StopJuce();
    EXPECT_EQ (sim->ConsoleMode(), KD_GRAPHICS);
    EXPECT_EQ (sim->ConsoleModeChanges(), 0);
}

// Uses no fixture, hence no simulated card and no manual clock. It needs a machine without the
// device node and is skipped where one exists.
TEST (BoardPath, WithoutADrmCardStartUpReportsWhyWithoutASignal)
{
    if (::access ("/dev/dri/card0", F_OK) == 0)
        GTEST_SKIP() << "this machine has a DRM card";

    juce::ScopedJuceInitialiser_GUI gui;
    EXPECT_THAT (juce::linuxfb::getWindowingFailure().toStdString(),
                 ::testing::HasSubstr ("the DRM device could not be opened (/dev/dri/card0: "));
    EXPECT_EQ (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);
}

//==============================================================================
// A frame the card refuses is tried again: it reaches the panel without any
// further repaint request.
struct RefusalCase
{
    const char* name;
    bool firstFrame;   // the mode set of the first frame, else a later page flip
};

void PrintTo (const RefusalCase& c, std::ostream* os)   { *os << c.name; }

class RefusalTest  : public NativeTest,
                     public ::testing::WithParamInterface<RefusalCase> {};

TEST_P (RefusalTest, ARefusedFrameIsRenderedAgainAndReachesTheFrontBuffer)
{
    constexpr juce::uint32 green = 0xff00ff00, red = 0xffff0000, black = 0xff000000;
    // Start() only schedules the first render. The clock has not moved yet, so a refusal set up
    // below still meets the very first mode set.
    Start();
    SolidComponent window { juce::Colour (green) };

    if (GetParam().firstFrame)
    {
        // Nothing shown yet: the first frame is the start-up repaint of the whole screen.
        sim->RefuseNextModeSets (1);
    }
    else
    {
        Show (window, { 0, 0, 800, 1280 });
        Settle();
        ASSERT_EQ (Argb (sim->FrontBuffer (0), 400, 400), green);
        // Changed directly on the component, so the colour tells the frames apart: green on the
        // panel would be the old frame, red the one that was refused and rendered again.
        window.colour = juce::Colour (red);
        sim->RefuseNextFlips (1);
        window.repaint();
    }

    ::testing::internal::CaptureStderr();
    // Runs the render that gets refused. Only one refusal is armed, so the next attempt can
    // succeed.
    clock.Advance (10);
    sim->CompleteFlips();
    DispatchPending();
    const auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE (err.find (GetParam().firstFrame ? "drmModeSetCrtc failed: " : "drmModePageFlip failed: "), std::string::npos) << err;

    // No repaint() is called from here on. Settle() merely moves the clock and delivers events, so
    // the new frame can come only from the layer's own retry.
    Settle();

    const auto front = sim->FrontBuffer (0);
    ASSERT_TRUE (front.isValid()) << "the panel is still dark";
    // Black in the first-frame case because the window is never shown there, and the start-up
    // repaint has nothing to draw.
    EXPECT_EQ (Argb (front, 400, 400), GetParam().firstFrame ? black : red);
    EXPECT_TRUE (Screens().at (0).ready);
}

INSTANTIATE_TEST_SUITE_P (Steps, RefusalTest, ::testing::Values (
    RefusalCase { "ModeSet", true },
    RefusalCase { "PageFlip", false }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct OpenFlagsCase
{
    const char* path;
    // Flags that must be present. Others may be set as well, since the check masks them out.
    int required;
};

TEST_F (DisplayTest, DeviceNodesAreOpenedCloseOnExecAndTheConsoleNeverBecomesTheControllingTerminal)
{
    Start();

    for (auto c : { OpenFlagsCase { "/dev/dri/card0", O_RDWR | O_CLOEXEC },
                    OpenFlagsCase { "/dev/tty0", O_RDWR | O_CLOEXEC | O_NOCTTY },
                    OpenFlagsCase { "/dev/rga2", O_RDWR | O_CLOEXEC | O_NONBLOCK } })
    {
        const auto flags = sim->OpenFlags (c.path);
        // Has to come before the mask check: -1 has every bit set, so it would pass that check for
        // any required flags.
        ASSERT_NE (flags, -1) << c.path;
        EXPECT_EQ (flags & c.required, c.required) << c.path;
    }
}

} // namespace
