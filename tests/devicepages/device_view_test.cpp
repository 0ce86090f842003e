/*
 * Tests a device view in a fake window: the reset button's press and hold hooks, and the way from
 * a shutdown request to the poweroff command. Device builds the skin and reaches into the view's
 * pages; pointer events go in through the root window, and idle ticks drive the timed work. Reset
 * holds are measured on the tick time, the shutdown delay on the counter given to
 * SetShutdownClock, so a test moves the clock it needs and then ticks. ShutdownTest adds a
 * simulated board whose frame buffer and recorded commands show what the view really sent out.
 */
#include "DevicePagesHelpers.h"

#include "BoardFixture.h"
#include "ConditionWait.h"

#include <cstring>
#include <string>
#include <vector>

using namespace KZ;
using namespace KZTest;

namespace
{

// The reset button covers x 330 to 390 and y 250 to 290, so this point lies inside it and clear of
// the tab control, which ends at y 230.
constexpr long kResetX = 350, kResetY = 270;

// "view": a device view with pages "system" (an inner tab control with the
// sub-pages "s1" and "s2"), "plain" (no inner tab control) and a
// "diagnostic" tab hidden by the skin; the reset button below the tabs.
std::string DeviceView (const std::string& buttonAttributes = "IsVisible=\"False\"")
{
    const std::string inner = TabControl (TabButton ("s1", 0) + TabButton ("s2", 1), TabPage ("s1") + TabPage ("s2"), 150);
    return Placed (LCountingDeviceView::kClassName, "view", "LL", 0, 0, 400, 300, "",
                   TabControl (TabButton ("system", 0) + TabButton ("plain", 1)
                                   + TabButton ("diagnostic", 2, kMultiStateButtonClass, buttonAttributes),
                               TabPage ("system", inner) + TabPage ("plain") + TabPage ("diagnostic"))
                       + Placed ("Framework.Button", "resetButton", "L14", 330, 250, 60, 40));
}

// The panel starts hidden and is larger than the 400 x 300 window, because its size is the size of
// the picture meant for the frame buffer. Passed as extra to Device, it becomes a sibling of the
// view under "top", so hiding the view leaves it showing.
std::string ShutdownPanel (int width = 1280, const std::string& looks = "LS")
{
    return Placed ("TestApp.ShutdownPanel", "shutdownPanel", looks, 0, 0, width, 800, "IsVisible=\"False\"");
}

// A page holding one device view, with shortcuts to its parts. The view stays null when the skin
// could not be built, so tests assert on it first and print createOutput as the reason.
struct Device
{
    explicit Device (const std::string& extra = "") : page (DeviceView() + extra)
    {
        view = page.Get<LCountingDeviceView> ({ "view" });
    }
    RCPtr<LTestPage> Outer (const char* name) { return page.Get<LTestPage> ({ "view", "tabControl", "pageHolder", name }); }
    RCPtr<LTestPage> Sub (const char* name)
    {
        // The inner tab control bears the same name as the outer one; the path through "system" is
        // what tells them apart.
        return page.Get<LTestPage> ({ "view", "tabControl", "pageHolder", "system", "tabControl", "pageHolder", name });
    }
    RCPtr<LTabControl> Tabs() { return page.Get<LTabControl> ({ "view", "tabControl" }); }
    // Ticks until the poweroff command has ended and the view has taken its
    // end (the bound only catches a hang); what was logged meanwhile.
    std::string PoweroffEnded (std::int32_t at)
    {
        return CapturedStderrOf ([&] { EXPECT_TRUE (ComesTrue ([&] {
                                          // The tick is repeated because the view takes the
                                          // worker's end during idle work, not when the command
                                          // exits. The time may stay the same: the shutdown delay
                                          // runs on the other clock.
                                          page.TickAt (at);
                                          return ! view->IsPoweroffRunning();
                                      })) << "poweroff never ended"; });
    }

    // The page is declared first, so the view is fetched from a finished page and its reference is
    // dropped before the page is torn down.
    DevicePage page;
    RCPtr<LCountingDeviceView> view;
};

// A fresh simulated board with a 800 x 1280 frame buffer and a known board.
class ShutdownTest : public BoardFixture
{
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        // A row is 800 pixels of 4 bytes, hence 3200 bytes. The buffer stands upright while the
        // shutdown picture is 1280 x 800, so the picture has to be turned to fit.
        Board().ConfigureFrameBuffer (800, 1280, 3200, 32);
        Board().FillFrameBuffer (0xEE);
        SetCompatible ("korvane,kd31");
    }

    // Looks for the first byte that differs from 0xEE, so it only means something after a fill
    // with that value.
    bool FrameBufferUntouched()
    {
        for (std::uint8_t byte : Board().GetFrameBufferMemory())
            if (byte != 0xEE)
                return false;
        return true;
    }
};

// The picture's pixel as 0x00RRGGBB.
std::uint32_t PixelOf (const RCPtr<LBitmap>& bitmap, int x, int y)
{
    std::uint32_t word = 0;
    std::memcpy (&word, bitmap->GetPixelBuffer()->GetPixelPointerConst (x, y), sizeof (word));
    // The top byte is dropped, so the alpha set in the test picture plays no part in comparisons
    // with the frame buffer.
    return word & 0x00FFFFFFu;
}

// Gives the same 0x00RRGGBB form as PixelOf, reading red from the first byte, green from the
// second and blue from the third; the fourth is ignored. Row 1279, column 799 starts at 1279 *
// 3200 + 4 * 799 = 4095996, the last 4 bytes of the 4096000.
std::uint32_t FrameBufferPixel (const std::vector<std::uint8_t>& memory, int row, int column)
{
    const std::uint8_t* p = memory.data() + static_cast<std::size_t> (row) * 3200 + 4 * static_cast<std::size_t> (column);
    return (static_cast<std::uint32_t> (p[0]) << 16) | (static_cast<std::uint32_t> (p[1]) << 8) | p[2];
}

// Counts the poweroff commands among the board's recorded calls and checks on the way that each
// was started directly, with no arguments. Tests that loop over cases clear the calls first, or
// earlier cases would be counted too.
int PowerOffCalls()
{
    int count = 0;
    for (const Sim::SimCommandCall& call : Sim::SimulatedBoard::Get().GetCalls())
        if (! call.argv.empty() && call.argv[0] == "poweroff")
        {
            ++count;
            EXPECT_FALSE (call.viaShell) << "an argument vector, no shell";
            EXPECT_EQ (std::vector<std::string> { "poweroff" }, call.argv);
        }
    return count;
}

// Counts occurrences that do not overlap, as each search resumes behind the last match. The part
// must not be empty, since the search would then stay in one place.
int Count (const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find (part); at != std::string::npos; at = text.find (part, at + part.size()))
        ++count;
    return count;
}

} // namespace

TEST (DeviceView, InitialisationShowsTheDiagnosticTabAndFailsWithoutAResetButton)
{
    Device device;
    ASSERT_NE (nullptr, device.view.Get()) << device.page.createOutput;
    EXPECT_TRUE (device.Tabs()->GetTabButtonByName ("diagnostic")->IsVisible()) << "whatever the skin says";
    EXPECT_NE (nullptr, device.view->GetStatusView().Get());

    // The view "bad" has tabs but no reset button. As an extra top-level control it is not built
    // with the page, so its exception comes up in the call below, where it can be caught.
    DevicePage page ("", Placed (LCountingDeviceView::kClassName, "bad", "LL", 0, 0, 400, 300, "",
                                 TabControlOf ({ "a" })));
    std::string text;
    // The exception is caught inside the captured action; if it escaped, the capture of standard
    // error would never be ended.
    CapturedStderrOf ([&] { text = ExceptionTextOf ([&] { page.services.factory->CreateControlByName ("bad", nullptr); }); });
    EXPECT_TRUE (StartsWith (text, "Runtime Error : Null Pointer : Cannot find child resetButton")) << text;
}

TEST (DeviceView, APressResetsTheSelectedSubPageAndHoldsRunTheirHooksOncePerPress)
{
    // Press times include 0 and the wrap of the 32-bit clock: a press is a
    // press at any time.
    struct Case
    {
        // From 0x7FFFFC00 the signed clock turns negative after 1024 ms, and from -200 it passes 0
        // after 200 ms, both in the middle of the hold.
        std::int32_t pressAt;
        std::uint32_t holdFor; // milliseconds between press and release
        int held, heldLong;
    };
    const Case cases[] = {
        { 5000, 900, 0, 0 },    { 5000, 2000, 1, 0 },    { 5000, 10000, 1, 1 },
        { 0, 10000, 1, 1 },     { 0x7FFFFC00, 10000, 1, 1 }, { -200, 10000, 1, 1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "press at " << c.pressAt << ", held " << c.holdFor);
        Device device;
        ASSERT_NE (nullptr, device.view.Get()) << device.page.createOutput;
        device.Sub ("s1")->result = ITestModule::Failed;
        // The clock is set before the press, without a tick, so that the press itself happens at
        // this time.
        device.page.services.milliseconds = c.pressAt;
        CapturedStderrOf ([&] { device.page.Press (kResetX, kResetY); });
        ASSERT_TRUE (device.view->IsResetButtonDown());
        EXPECT_EQ (1, device.Sub ("s1")->resets) << "at once";
        EXPECT_EQ (0, device.Sub ("s2")->resets);
        // Ticks every 500 ms while held, then a few after the release.
        for (std::uint32_t t = 0; t <= c.holdFor; t += 500)
            device.page.TickAt (static_cast<std::int32_t> (static_cast<std::uint32_t> (c.pressAt) + t));
        CapturedStderrOf ([&] { device.page.Release (kResetX, kResetY); });
        // These ticks show that the release ended the hold. After a hold of 900 ms they fall 900,
        // 4900 and 8900 ms after the press, late enough for both hooks if the press still counted.
        // The sums are made unsigned because signed overflow is undefined.
        for (std::uint32_t t = c.holdFor; t <= c.holdFor + 8000; t += 4000)
            device.page.TickAt (static_cast<std::int32_t> (static_cast<std::uint32_t> (c.pressAt) + t));
        EXPECT_EQ (c.held, device.view->held);
        EXPECT_EQ (c.heldLong, device.view->heldLong);
        EXPECT_EQ (c.heldLong, device.Outer ("system")->resets) << "the whole device reset";
        EXPECT_EQ (c.heldLong, device.Outer ("plain")->resets);
    }
}

TEST (DeviceView, APageWithoutInnerTabsIsReportedAndTheLongHoldStillResets)
{
    Device device;
    ASSERT_NE (nullptr, device.view.Get()) << device.page.createOutput;
    device.Tabs()->SelectTabByName ("plain");
    device.page.services.milliseconds = 100;
    const std::string report = CapturedStderrOf ([&] { device.page.Press (kResetX, kResetY); });
    EXPECT_NE (std::string::npos, report.find ("TestAppDeviceView.cpp")) << report;
    EXPECT_EQ (0, device.Outer ("plain")->resets);
    EXPECT_EQ (0, device.Sub ("s1")->resets);
    // Pressed at 100, the button has been down for exactly 3000 ms here and for 3001 ms at the
    // next tick, which pins the limit to the millisecond.
    device.page.TickAt (3100);
    EXPECT_EQ (0, device.view->heldLong) << "3000 ms is not more than 3000";
    device.page.TickAt (3101);
    EXPECT_EQ (1, device.view->heldLong);
    EXPECT_EQ (1, device.Outer ("plain")->resets);
    EXPECT_EQ (1, device.Outer ("system")->resets);
}

TEST_F (ShutdownTest, ThePanelReplacesTheViewOnScreenAndInTheFrameBufferRotatedForTheBoard)
{
    struct Case
    {
        const char* compatible;
        bool clockwise;
    };
    for (const Case& c : { Case { "korvane,kd31", true }, Case { "korvane,kd32", false } })
    {
        SCOPED_TRACE (c.compatible);
        SetCompatible (c.compatible);
        // The fill in SetUp happens once per test, so it is repeated here; otherwise the first
        // board's picture would still be in memory for the second.
        Board().FillFrameBuffer (0xEE);
        Device device (ShutdownPanel());
        ASSERT_NE (nullptr, device.view.Get()) << device.page.createOutput;
        RCPtr<LShutdownPanel> panel = device.page.Get<LShutdownPanel> ({ "shutdownPanel" });
        ASSERT_NE (nullptr, panel.Get());
        // Every pixel tells where it came from.
        const RCPtr<LBitmap> picture = LBitmap::CreateSolid (SizeT<long> (1280, 800), Color());
        ASSERT_NE (nullptr, picture.Get());
        {
            const RCPtr<LPixelBuffer<long>> pixels = picture->GetPixelBuffer();
            for (long y = 0; y < 800; ++y)
                for (long x = 0; x < 1280; ++x)
                {
                    // x goes into green and the low bits of red, the low byte of y into blue:
                    // (1279, 799) gives 0x04FF1F and (100, 700) gives 0x0064BC. Blue repeats every
                    // 256 rows, but the six points compared below all have different colours.
                    const std::uint32_t word
                        = 0xFF000000u | (static_cast<std::uint32_t> (x) << 8) | static_cast<std::uint32_t> (y & 0xFF);
                    std::memcpy (pixels->GetPixelPointer (x, y), &word, sizeof (word));
                }
        }
        ASSERT_GE (panel->SetLookPartBitmap (picture, KZ::ResizeType::Stretch, 0, true), 0);

        const std::string log = CapturedStderrOf ([&] { device.view->PerformSystemShutdown(); });
        EXPECT_NE (std::string::npos, log.find ("LPX04TestAppDeviceView::PerformSystemShutdown")) << log;
        EXPECT_FALSE (device.view->IsVisible());
        EXPECT_TRUE (panel->IsVisible());

        const RCPtr<LBitmap> image = panel->GetShutdownImage();
        ASSERT_EQ (picture.Get(), image.Get());
        ASSERT_EQ (1280u, image->GetWidth());
        ASSERT_EQ (800u, image->GetHeight());
        EXPECT_NE (PixelOf (image, 0, 0), PixelOf (image, 1279, 799)) << "the picture tells its corners apart";
        const std::vector<std::uint8_t> memory = Board().GetFrameBufferMemory();
        for (const auto& [x, y] : { std::pair<int, int> { 0, 0 }, { 1279, 0 }, { 0, 799 }, { 1279, 799 }, { 640, 400 },
                                    { 100, 700 } })
        {
            // A clockwise turn sends the picture's top left corner to the top right of the buffer,
            // row 0 and column 799; the other turn sends it to the bottom left, row 1279 and
            // column 0. Point (100, 700) lands on row 100, column 99, or on row 1179, column 700.
            const int row = c.clockwise ? x : 1279 - x;
            const int column = c.clockwise ? 799 - y : y;
            EXPECT_EQ (PixelOf (image, x, y), FrameBufferPixel (memory, row, column)) << x << ", " << y;
        }
    }
}

TEST_F (ShutdownTest, PoweroffRunsOnceThroughTheBoardToolMoreThan6000MsLaterAcrossTheCounterWrap)
{
    // The second start crosses the sign bit and the third wraps to 0, each 4096 ms into the delay.
    // From 0xFFFFF000 the limit of 6000 ms is reached at counter value 1904, so only an unsigned
    // difference gives the right age.
    for (const std::uint32_t start : { 1000u, 0x7FFFF000u, 0xFFFFF000u })
    {
        SCOPED_TRACE (start);
        Board().ClearCalls();
        Device device (ShutdownPanel());
        ASSERT_NE (nullptr, device.view.Get()) << device.page.createOutput;
        std::uint32_t counter = start;
        device.view->SetShutdownClock ([&counter] { return counter; });
        CapturedStderrOf ([&] { device.view->PerformSystemShutdown(); });
        ASSERT_TRUE (device.view->IsShutdownRequested());

        // The counter alone makes the delay pass; the argument of TickAt is the application clock
        // and merely gives the view an idle turn. Exactly 6000 ms is still too early.
        counter = start + 6000;
        device.page.TickAt (1);
        EXPECT_EQ (0, PowerOffCalls());

        // A second press within the delay only logs.
        Board().FillFrameBuffer (0x11);
        std::string again = CapturedStderrOf ([&] { device.view->PerformSystemShutdown(); });
        EXPECT_EQ (1, Count (again, "LPX04TestAppDeviceView::PerformSystemShutdown: Shutdown has been already requested"))
            << again;
        EXPECT_EQ (0x11, Board().GetFrameBufferMemory()[0]) << "the picture is not written again";

        counter = start + 6001;
        const std::string log = CapturedStderrOf ([&] {
            device.page.TickAt (2);
            // A further 10000 ms and another tick would bring a second command if the view did not
            // remember that it had issued one.
            counter += 10000;
            device.page.TickAt (3);
        }) + device.PoweroffEnded (4);
        EXPECT_EQ (1, PowerOffCalls());
        EXPECT_TRUE (Board().IsPoweredOff());
        EXPECT_EQ (1, Count (log, "LPX04TestAppDeviceView::ProcessIdle: Initiating shutdown")) << log;
        EXPECT_TRUE (device.view->IsPoweroffIssued());
    }
}

TEST_F (ShutdownTest, WithoutAShutdownPanelThePowerKeyOnlyLogs)
{
    Device device;
    ASSERT_NE (nullptr, device.view.Get()) << device.page.createOutput;
    // With no panel in the skin the request is refused and not stored. The jump to 100000 further
    // down, far beyond the delay, shows that no poweroff was left pending.
    std::uint32_t counter = 0;
    device.view->SetShutdownClock ([&counter] { return counter; });
    for (int press = 0; press < 2; ++press)
    {
        const std::string log = CapturedStderrOf ([&] { device.view->PerformSystemShutdown(); });
        EXPECT_EQ (1, Count (log, "LPX04TestAppDeviceView::PerformSystemShutdown")) << log;
        EXPECT_FALSE (device.view->IsShutdownRequested()) << "the next press tries again";
    }
    EXPECT_TRUE (device.view->IsVisible());
    counter = 100000;
    device.page.TickAt (1);
    EXPECT_EQ (0, PowerOffCalls());
    EXPECT_TRUE (FrameBufferUntouched());
}

TEST_F (ShutdownTest, APictureOfAnotherSizeOrAnUnknownBoardLeavesTheFrameBufferAlone)
{
    struct Case
    {
        const char* what;
        int width;
        const char* looks;
        const char* compatible;
        // The number of commands expected to reach the board. A picture that cannot be used does
        // not stop the poweroff, while an unknown board gets no command, although the view still
        // marks it as issued.
        int powerOffs;
    };
    const Case cases[] = {
        { "1279 wide", 1279, "LS", "korvane,kd31", 1 },
        { "unknown board", 1280, "LS", "acme,unknown", 0 },
        { "a gradient gives no picture", 1280, "LG", "korvane,kd31", 1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetCompatible (c.compatible);
        Board().ClearCalls();
        Board().FillFrameBuffer (0xEE);
        Device device (ShutdownPanel (c.width, c.looks));
        ASSERT_NE (nullptr, device.view.Get()) << device.page.createOutput;
        std::uint32_t counter = 0;
        device.view->SetShutdownClock ([&counter] { return counter; });
        const RCPtr<LBitmap> image = device.page.Get<LShutdownPanel> ({ "shutdownPanel" })->GetShutdownImage();
        if (std::string (c.looks) == "LS")
        {
            ASSERT_NE (nullptr, image.Get()) << "the panel's colour at its size";
            EXPECT_EQ (static_cast<std::uint32_t> (c.width), image->GetWidth());
        }
        else
            EXPECT_EQ (nullptr, image.Get());
        CapturedStderrOf ([&] { device.view->PerformSystemShutdown(); });
        EXPECT_TRUE (FrameBufferUntouched());
        EXPECT_TRUE (device.page.Get ({ "shutdownPanel" })->IsVisible()) << "the window still shows it";
        counter = 6001;
        CapturedStderrOf ([&] { device.page.TickAt (1); });
        device.PoweroffEnded (2);
        EXPECT_EQ (c.powerOffs, PowerOffCalls());
        EXPECT_TRUE (device.view->IsPoweroffIssued());
    }
}

// A poweroff that failed gives the station back on the page the operator
// was on: its top tab and its sub-page selected, enabled and drawn so (the
// tab buttons' states as before the power key), whichever page it was.
TEST_F (ShutdownTest, AFailedPoweroffGivesTheStationBackOnThePageItShowed)
{
    // The tool's exit code 1 shows up in the log as status 256, because a wait status carries the
    // exit code in its second byte: 1 * 256.
    Board().AddTool ("poweroff", [] (const std::vector<std::string>&, std::string&) { return 1; });
    const struct
    {
        const char* top;
        const char* sub;
    } cases[] = { { "system", "s2" }, { "plain", nullptr }, { "system", "s1" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.top) + "/" + (c.sub != nullptr ? c.sub : ""));
        Device device (ShutdownPanel());
        ASSERT_NE (nullptr, device.view.Get()) << device.page.createOutput;
        const RCPtr<LTabControl> inner
            = device.page.Get<LTabControl> ({ "view", "tabControl", "pageHolder", "system", "tabControl" });
        ASSERT_NE (nullptr, inner.Get());
        // The operator's tap on the top tab, its sub-page chosen before.
        CapturedStderrOf ([&] {
            if (c.sub != nullptr)
                inner->SelectTabByName (c.sub);
            // Clicks the middle of the tab button's slot: x 30 for "system", x 90 for "plain",
            // both at y 15.
            device.page.Click ((std::string (c.top) == "system" ? 0 : 1) * kTabWidth + kTabWidth / 2, kTabHeight / 2);
        });
        ASSERT_EQ (c.top, std::string (device.Tabs()->GetSelectedTabName().GetCString()));
        // Reads the values of both outer and both inner tab buttons. The first reading has to be
        // taken before the shutdown request, as it is what the restored tabs are compared with.
        auto states = [&] {
            std::vector<double> values;
            for (const char* name : { "system", "plain" })
                values.push_back (device.Tabs()->GetTabButtonByName (name)->GetValue());
            for (const char* name : { "s1", "s2" })
                values.push_back (inner->GetTabButtonByName (name)->GetValue());
            return values;
        };
        const std::vector<double> before = states();
        std::uint32_t counter = 0;
        device.view->SetShutdownClock ([&counter] { return counter; });
        CapturedStderrOf ([&] { device.view->PerformSystemShutdown(); });
        counter = 6001;
        CapturedStderrOf ([&] { device.page.TickAt (1); });
        const std::string log = device.PoweroffEnded (2) + CapturedStderrOf ([&] { device.page.TickAt (3); });
        EXPECT_TRUE (Contains (log, "poweroff failed (status 256)")) << log;
        EXPECT_EQ (0, CountAssertions (log)) << log;
        EXPECT_TRUE (device.view->IsVisible());
        EXPECT_EQ (c.top, std::string (device.Tabs()->GetSelectedTabName().GetCString()));
        if (c.sub != nullptr)
        {
            EXPECT_EQ (c.sub, std::string (inner->GetSelectedTabName().GetCString()));
        }
        EXPECT_TRUE (device.Outer (c.top)->IsEnabled (true)) << "the page listens again";
        EXPECT_EQ (before, states()) << "the tabs are drawn as before";
    }
}

// poweroff runs on a worker: one that hangs keeps the shutdown panel up while
// the idle ticks go on, and once it has gone well the panel stays while the
// system goes down; one that fails (its tool exits 1) is logged and gives the
// station back, so that the power key can ask again.
TEST_F (ShutdownTest, APoweroffThatHangsHoldsUpNothingAndOneThatFailsGivesTheStationBack)
{
    {
        Device device (ShutdownPanel());
        ASSERT_NE (nullptr, device.view.Get()) << device.page.createOutput;
        std::uint32_t counter = 0;
        device.view->SetShutdownClock ([&counter] { return counter; });
        Board().SetToolHangs ("poweroff", true);
        CapturedStderrOf ([&] { device.view->PerformSystemShutdown(); });
        counter = 6001;
        CapturedStderrOf ([&] { device.page.TickAt (1); });
        // The command runs on a worker, so the test waits until it is really stuck in the tool;
        // only then do the 20 ticks below prove that a hanging poweroff does not block them.
        ASSERT_TRUE (ComesTrue ([&] { return Board().GetHungCalls() == 1; }));
        for (std::int32_t tick = 2; tick < 22; ++tick)
            device.page.TickAt (tick);
        EXPECT_TRUE (device.view->IsPoweroffRunning());
        EXPECT_TRUE (device.page.Get ({ "shutdownPanel" })->IsVisible());
        Board().SetToolHangs ("poweroff", false);
        device.PoweroffEnded (30);
        EXPECT_TRUE (Board().IsPoweredOff());
        EXPECT_TRUE (device.page.Get ({ "shutdownPanel" })->IsVisible()) << "the system goes down behind it";
        EXPECT_FALSE (device.view->IsVisible());
    }

    // Forgets the successful poweroff of the first part, so that the count at the end covers just
    // the failed one and its repeat.
    Board().ClearCalls();
    Board().AddTool ("poweroff", [] (const std::vector<std::string>&, std::string&) { return 1; });
    Device device (ShutdownPanel());
    ASSERT_NE (nullptr, device.view.Get()) << device.page.createOutput;
    const RCPtr<LControl> panel = device.page.Get ({ "shutdownPanel" });
    std::uint32_t counter = 0;
    device.view->SetShutdownClock ([&counter] { return counter; });
    CapturedStderrOf ([&] { device.view->PerformSystemShutdown(); });
    counter = 6001;
    CapturedStderrOf ([&] { device.page.TickAt (1); });
    const std::string log = device.PoweroffEnded (2);
    EXPECT_TRUE (Contains (log, "LPX04TestAppDeviceView: poweroff failed (status 256); the station is back")) << log;
    EXPECT_FALSE (panel->IsVisible());
    EXPECT_TRUE (device.view->IsVisible());
    EXPECT_FALSE (device.view->IsShutdownRequested());

    // Pressed again: the panel, and a poweroff more than 6000 ms later.
    CapturedStderrOf ([&] { device.view->PerformSystemShutdown(); });
    EXPECT_TRUE (panel->IsVisible());
    // The second request was made at 6001, so the delay starts afresh there and is over at 12002.
    counter += 6001;
    CapturedStderrOf ([&] { device.page.TickAt (3); });
    device.PoweroffEnded (4);
    EXPECT_EQ (2, PowerOffCalls());
}
