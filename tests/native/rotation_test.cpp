// Rotation through the RGA2 blitter: the board's rotation table, the rotated
// frame on the panel, rotated touches, and the blitter's completion records
// (bad statuses, malformed records, late completions, refused jobs).

#include "NativeTestSupport.h"

#include <juce_events/native/juce_linuxfb_Platform.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace rotation_test
{

using namespace KZTest;
using KZ::Sim::SimCardConfig;
using KZ::Sim::SimTouch;
using juce::Rectangle;

namespace
{

constexpr juce::uint32 background = 0xff203040, red = 0xffff0000, green = 0xff00ff00;

SimCardConfig Board (const std::string& compatible, bool blitter = true)
{
    auto c = SimCardConfig::Panel();   // 800 x 1280
    c.blitterPresent = blitter;
    c.compatible = compatible;
    return c;
}

/** The panel pixel that shows logical pixel (x, y) of a 1280 x 800 screen turned by 270 degrees. */
juce::Point<int> Panel270 (int x, int y)   { return { y, 1279 - x }; }

class RotationTest  : public NativeTest
{
protected:
    /** Shows `window` on a qb17, then repaints it with the blitter's completion held back. */
    void RenderWithCompletionHeld (juce::Component& window)
    {
        Start (Board ("korvane,qb17"));
        Show (window, { 0, 0, 1280, 800 });
        Settle();

        KZ::Sim::SimRgaFaults faults;
        faults.holdCompletions = true;
        sim->SetRgaFaults (faults);
        window.repaint();
        clock.Advance (10);
        DispatchPending();
    }
};

//==============================================================================
struct BoardCase
{
    const char* name;
    std::string compatible;
    bool blitter;
    Rectangle<int> screen;             // logical
    int rotation;                      // of the blitter's jobs; -1: no job
    juce::Point<float> touch;          // where a touch at raw (0.25, 0.1) lands
};

void PrintTo (const BoardCase& c, std::ostream* os)   { *os << c.name; }

class BoardTest  : public NativeTest,
                   public ::testing::WithParamInterface<BoardCase> {};

TEST_P (BoardTest, TheCompatibleTextChoosesTheRotationOfThePictureAndOfTouches)
{
    const auto& c = GetParam();
    Start (Board (c.compatible, c.blitter));

    ASSERT_EQ (Screens().size(), 1u);
    EXPECT_EQ (Screens()[0].bounds, c.screen);
    EXPECT_EQ (DisplayAreas(), std::vector<Rectangle<int>> { c.screen });

    InputRecorder window;
    Show (window, c.screen);
    Settle();
    EXPECT_EQ (sim->RgaCounters().lastRotation, c.rotation);
    EXPECT_EQ (sim->FrontBuffer (0).getBounds(), Rectangle<int> (0, 0, 800, 1280)) << "the panel's own size";

    sim->InjectTouch (SimTouch::down, 0, 0.25, 0.1);
    DispatchPending();

    ASSERT_FALSE (window.mouse.empty());
    EXPECT_EQ (window.mouse.back().kind, 'd');
    EXPECT_EQ (window.mouse.back().position, c.touch);
}

INSTANTIATE_TEST_SUITE_P (Boards, BoardTest, ::testing::Values (
    // (W - y_t (W), x_t (H)) with W, H = 1280, 800
    BoardCase { "Qb17", "korvane,qb17", true, { 0, 0, 1280, 800 }, 270, { 1280.0f - 128.0f, 200.0f } },
    BoardCase { "Qb17WithMoreEntries", std::string ("korvane,qb17\0korvane,px04", 25), true, { 0, 0, 1280, 800 }, 270, { 1152.0f, 200.0f } },
    // Rotated picture, touches as delivered: (x_t (W), y_t (H))
    BoardCase { "Kd31", "korvane,kd31", true, { 0, 0, 1280, 800 }, 90, { 320.0f, 80.0f } },
    // (y_t (W), H - x_t (H))
    BoardCase { "Rv42", "korvane,rv42", true, { 0, 0, 1280, 800 }, 90, { 128.0f, 600.0f } },
    BoardCase { "UnknownBoard", "acme,board", true, { 0, 0, 800, 1280 }, 0, { 200.0f, 128.0f } },
    BoardCase { "OnlyTheFirstEntryCounts", std::string ("acme,board\0korvane,qb17", 23), true, { 0, 0, 800, 1280 }, 0, { 200.0f, 128.0f } },
    BoardCase { "NoBlitter", "korvane,qb17", false, { 0, 0, 800, 1280 }, -1, { 200.0f, 128.0f } }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
class PictureWindow  : public SolidComponent
{
public:
    PictureWindow()  : SolidComponent (juce::Colour (background), juce::Colour (red), { 100, 100, 200, 150 }) {}
};

TEST_F (RotationTest, OnAQb17ThePanelShowsTheLogicalFrameTurnedBy270Degrees)
{
    Start (Board ("korvane,qb17"));
    PictureWindow window;
    Show (window, { 0, 0, 1280, 800 });
    Settle();

    const auto front = sim->FrontBuffer (0);
    ASSERT_EQ (front.getBounds(), Rectangle<int> (0, 0, 800, 1280));

    struct Probe { int x, y; juce::uint32 argb; };

    for (auto probe : { Probe { 150, 150, red }, Probe { 100, 100, red }, Probe { 299, 249, red },
                        Probe { 99, 150, background }, Probe { 300, 150, background }, Probe { 150, 250, background },
                        Probe { 0, 0, background }, Probe { 1279, 799, background } })
    {
        const auto p = Panel270 (probe.x, probe.y);
        EXPECT_EQ (Argb (front, p.x, p.y), probe.argb) << "logical " << probe.x << "," << probe.y;
    }

    // The PNG is the rotated frame too.
    const auto png = juce::File::getCurrentWorkingDirectory().getChildFile ("native_rotated_front_buffer.png");
    ASSERT_TRUE (sim->WriteFrontBufferPng (0, png.getFullPathName().toStdString()));
    const auto loaded = juce::ImageFileFormat::loadFrom (png);
    ASSERT_EQ (loaded.getBounds(), front.getBounds());
    const auto p = Panel270 (150, 150);
    EXPECT_EQ (Argb (loaded, p.x, p.y), red);
}

TEST_F (RotationTest, AFullScreenDocumentWindowFillsTheRotatedScreen)
{
    Start (Board ("korvane,qb17"));

    juce::DocumentWindow window ("Main", juce::Colour (background), juce::DocumentWindow::allButtons, true);
    window.setUsingNativeTitleBar (false);
    window.setTitleBarHeight (0);
    SolidComponent content { juce::Colour (green) };
    window.setContentNonOwned (&content, false);
    window.setBounds (10, 10, 100, 100);
    window.setVisible (true);
    window.setFullScreen (true);
    Settle();

    EXPECT_EQ (window.getBounds(), Rectangle<int> (0, 0, 1280, 800));
    const auto front = sim->FrontBuffer (0);

    for (auto [x, y] : { std::pair { 640, 400 }, { 1270, 10 }, { 10, 790 }, { 1270, 790 } })
    {
        const auto p = Panel270 (x, y);
        EXPECT_EQ (Argb (front, p.x, p.y), green) << x << "," << y;
    }

    window.clearContentComponent();
}

//==============================================================================
// The blitter's stand-in turns only what changed since its last job into the
// same scan-out buffer; the panel must still show every frame whole, on both
// buffers of the flipper, for either turn.
class WholeFrameTest  : public RotationTest,
                        public ::testing::WithParamInterface<int> {};

TEST_P (WholeFrameTest, EveryFrameShowsWholeWhenOnlyASmallPartChanged)
{
    const auto rotation = GetParam();
    Start (Board (rotation == 270 ? "korvane,qb17" : "korvane,kd31"));
    SolidComponent window { juce::Colour (background), juce::Colour (red), { 20, 30, 70, 40 } };
    Show (window, { 0, 0, 1280, 800 });
    Settle();
    ASSERT_EQ (sim->RgaCounters().lastRotation, rotation);

    const auto panelPixel = [rotation] (int x, int y)
    {
        return rotation == 270 ? Panel270 (x, y) : juce::Point<int> { 799 - y, x };
    };

    for (int frame = 0; frame < 6; ++frame)
    {
        SCOPED_TRACE (frame);
        const auto turnedBefore = sim->RgaCounters().pixelsTurned;
        // A block that moves and changes colour, as a countdown's label does.
        window.repaint (window.squareBounds);
        window.squareBounds = window.squareBounds.translated (173, 97);
        window.squareColour = frame % 2 == 0 ? juce::Colour (green) : juce::Colour (red);
        window.repaint (window.squareBounds);
        Settle();

        const auto logical = window.createComponentSnapshot (window.getLocalBounds());
        const auto front = sim->FrontBuffer (0);
        ASSERT_EQ (front.getBounds(), Rectangle<int> (0, 0, 800, 1280));
        const juce::Image::BitmapData panel (front, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData picture (logical, juce::Image::BitmapData::readOnly);
        int wrong = 0;

        for (int y = 0; y < 800; ++y)
            for (int x = 0; x < 1280; ++x)
            {
                const auto p = panelPixel (x, y);
                wrong += panel.getPixelColour (p.x, p.y).getARGB() != picture.getPixelColour (x, y).getARGB() ? 1 : 0;
            }

        EXPECT_EQ (wrong, 0);

        // Each buffer's first job turns it whole; later ones only the block's lines.
        if (frame >= 2)
        {
            EXPECT_LT (sim->RgaCounters().pixelsTurned - turnedBefore, 1280 * 800 / 20);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Turns, WholeFrameTest, ::testing::Values (90, 270),
                          [] (const auto& info) { return "By" + std::to_string (info.param); });

//==============================================================================
TEST_F (RotationTest, ABadBlitterStatusIsLoggedAndTheFrameIsStillFlipped)
{
    Start (Board ("korvane,qb17"));
    SolidComponent window { juce::Colour (green) };
    Show (window, { 0, 0, 1280, 800 });
    Settle();

    const auto flips = sim->Counters().pageFlips;
    KZ::Sim::SimRgaFaults faults;
    faults.nextStatus = 7;
    sim->SetRgaFaults (faults);
    window.colour = juce::Colour (red);
    window.repaint();

    ::testing::internal::CaptureStderr();
    Settle();
    const auto err = ::testing::internal::GetCapturedStderr();

    EXPECT_NE (err.find ("Bad status from RGA2: 7\n"), std::string::npos) << err;
    EXPECT_EQ (sim->Counters().pageFlips, flips + 1);
    const auto p = Panel270 (640, 400);
    EXPECT_EQ (Argb (sim->FrontBuffer (0), p.x, p.y), red);
}

TEST_F (RotationTest, ARefusedBlitterJobIsReportedAndTriedAgain)
{
    Start (Board ("korvane,qb17"));
    SolidComponent window { juce::Colour (green) };
    Show (window, { 0, 0, 1280, 800 });
    Settle();

    KZ::Sim::SimRgaFaults faults;
    faults.failSubmits = 1;
    sim->SetRgaFaults (faults);
    window.colour = juce::Colour (red);
    window.repaint();

    ::testing::internal::CaptureStderr();
    Settle();
    const auto err = ::testing::internal::GetCapturedStderr();

    EXPECT_NE (err.find ("Failed to submit RGA2 job\n"), std::string::npos) << err;
    const auto p = Panel270 (640, 400);
    EXPECT_EQ (Argb (sim->FrontBuffer (0), p.x, p.y), red);
}

TEST_F (RotationTest, AJobRetriedAfterARefusedFlipLeavesTheFrameOnScreenAlone)
{
    Start (Board ("korvane,qb17"));
    SolidComponent window { juce::Colour (green) };
    Show (window, { 0, 0, 1280, 800 });
    Settle();
    const auto p = Panel270 (640, 400);
    ASSERT_EQ (Argb (sim->FrontBuffer (0), p.x, p.y), green);

    sim->RefuseNextFlips (1);
    window.colour = juce::Colour (red);
    window.repaint();

    ::testing::internal::CaptureStderr();
    clock.Advance (10);   // the job
    DispatchPending();    // its completion; the flip is refused
    const auto err = ::testing::internal::GetCapturedStderr();
    ASSERT_NE (err.find ("drmModePageFlip failed: "), std::string::npos) << err;
    ASSERT_TRUE (Screens().at (0).renderScheduled);

    KZ::Sim::SimRgaFaults faults;
    faults.holdCompletions = true;
    sim->SetRgaFaults (faults);
    const auto jobs = sim->RgaCounters().jobs;
    clock.Advance (1000);   // the retry, whose job is written now and completes later
    ASSERT_EQ (sim->RgaCounters().jobs, jobs + 1);
    EXPECT_EQ (Argb (sim->FrontBuffer (0), p.x, p.y), green) << "the retried job drew over the frame on screen";

    sim->ReleaseRgaCompletions();
    Settle();
    EXPECT_EQ (Argb (sim->FrontBuffer (0), p.x, p.y), red);
}

//==============================================================================
// Records that do not fit what was read, or whose length would not move the
// walk on, end it: nothing beyond the bytes read is looked at.
struct RecordCase
{
    const char* name;
    uint32_t length;
    size_t bytes;   // written to the descriptor
    std::string report;
};

void PrintTo (const RecordCase& c, std::ostream* os)   { *os << c.name; }

class RecordTest  : public RotationTest,
                    public ::testing::WithParamInterface<RecordCase> {};

TEST_P (RecordTest, AMalformedCompletionRecordCompletesNoJob)
{
    // The real completion is held back, so only the malformed record is there to read.
    SolidComponent window { juce::Colour (green) };
    RenderWithCompletionHeld (window);
    ASSERT_TRUE (Screens()[0].flipPending);
    const auto flips = sim->Counters().pageFlips;

    // A record naming no flipper but of the right kind, with the case's length.
    juce::linuxfb::rga2::CompletionRecord record {};
    record.type = juce::linuxfb::rga2::jobDone;
    record.length = GetParam().length;
    std::vector<uint8_t> bytes (sizeof (record));
    std::memcpy (bytes.data(), &record, sizeof (record));
    bytes.resize (GetParam().bytes);

    ::testing::internal::CaptureStderr();
    sim->WriteRgaBytes (bytes);
    DispatchPending();
    const auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ (err, GetParam().report);

    EXPECT_TRUE (Screens()[0].flipPending);
    EXPECT_EQ (sim->Counters().pageFlips, flips);

    // The real completion still finishes the frame.
    sim->ReleaseRgaCompletions();
    Settle();
    EXPECT_FALSE (Screens()[0].flipPending);
    EXPECT_GT (sim->Counters().pageFlips, flips);
}

INSTANTIATE_TEST_SUITE_P (Records, RecordTest, ::testing::Values (
    RecordCase { "ZeroLength", 0, 24, "Bad record from RGA2: length 0\n" },
    RecordCase { "ShorterThanARecord", 8, 24, "Bad record from RGA2: length 8\n" },
    RecordCase { "LongerThanWhatWasRead", 4096, 24, "Bad record from RGA2: length 4096\n" },
    RecordCase { "Truncated", 24, 12, "Bad record from RGA2: 12 bytes left\n" }),
    [] (const auto& info) { return std::string (info.param.name); });

// The walk the flipper makes over what it read: records of another kind (and
// any bytes their length covers) are stepped over, and the walk stops at the
// first record that is cut short or whose length does not fit.
struct WalkCase
{
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> records;   // type, length
    size_t cut;                                            // bytes dropped from the end
    std::vector<uint64_t> handedOver;                      // userValues, in order
    bool complete, truncated;
    uint32_t badLength;
};

void PrintTo (const WalkCase& c, std::ostream* os)   { *os << c.name; }

class CompletionWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P (CompletionWalkTest, HandsOverWholeRecordsInOrderAndSaysWhereItStopped)
{
    using juce::linuxfb::rga2::CompletionRecord;
    const auto& c = GetParam();
    std::vector<unsigned char> bytes;
    uint64_t userValue = 1;

    for (auto [type, length] : c.records)
    {
        CompletionRecord record {};
        record.type = type;
        record.length = length;
        record.userValue = userValue++;
        const auto at = bytes.size();
        bytes.resize (at + std::max<size_t> (sizeof (record), length));
        std::memcpy (bytes.data() + at, &record, sizeof (record));
    }

    bytes.resize (bytes.size() - c.cut);

    std::vector<uint64_t> seen;
    const auto end = juce::linuxfb::rga2::walkCompletionRecords (bytes.data(), bytes.size(),
                                                                 [&] (const CompletionRecord& r) { seen.push_back (r.userValue); });
    EXPECT_EQ (seen, c.handedOver);
    EXPECT_EQ (end.complete, c.complete);
    EXPECT_EQ (end.truncated, c.truncated);
    EXPECT_EQ (end.badLength, c.badLength);
}

INSTANTIATE_TEST_SUITE_P (Walks, CompletionWalkTest, ::testing::Values (
    WalkCase { "Nothing", {}, 0, {}, true, false, 0 },
    WalkCase { "TwoRecords", { { 0, 24 }, { 0, 24 } }, 0, { 1, 2 }, true, false, 0 },
    WalkCase { "LongerRecordOfAnotherKindStepsOver", { { 7, 40 }, { 0, 24 } }, 0, { 1, 2 }, true, false, 0 },
    WalkCase { "SecondRecordCutShort", { { 0, 24 }, { 0, 24 } }, 10, { 1 }, false, true, 0 },
    WalkCase { "LengthBeyondTheData", { { 0, 24 }, { 0, 25 } }, 1, { 1 }, false, false, 25 },
    WalkCase { "LengthThatDoesNotMovePastItself", { { 0, 23 }, { 0, 24 } }, 0, {}, false, false, 23 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (RotationTest, ACompletionForAFlipperDeletedMeanwhileIsDropped)
{
    SolidComponent window { juce::Colour (green) };
    RenderWithCompletionHeld (window);
    ASSERT_EQ (sim->RgaCounters().completionsWritten + 1, sim->RgaCounters().jobs);

    // Unplugged with its job in the blitter: the flipper goes, its completion comes later.
    const auto flips = sim->Counters().pageFlips;
    sim->Hotplug (0, false);
    DispatchPending();
    ASSERT_TRUE (Screens().empty());

    sim->ReleaseRgaCompletions();
    DispatchPending();

    EXPECT_EQ (sim->Counters().pageFlips, flips);
    EXPECT_EQ (sim->RgaCounters().releases, sim->RgaCounters().imports) << "every blitter handle released";
}

} // namespace

} // namespace rotation_test
