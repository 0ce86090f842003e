// Component peers: painting through the peer into the back buffer and out
// through a flip, both buffers of the direct flipper, desktop order,
// covered points, full screen and what a removed window leaves behind.

#include "NativeTestSupport.h"

using namespace KZTest;
using KZ::Sim::SimCardConfig;
using juce::Colour;
namespace Colours = juce::Colours;
using juce::Rectangle;

namespace
{

// TEST_F takes the suite's name from its class, so this empty subclass only groups the cases under
// a name of their own.
class PeerTest  : public NativeTest {};

// Compared as whole 32-bit ARGB values, so the alpha of 0xff has to match too. Black is what the
// cases expect where no window shows.
constexpr juce::uint32 background = 0xff203040, red = 0xffff0000, green = 0xff00ff00, black = 0xff000000;

/** A window with a red square and a line of white text. */
class TestWindow  : public SolidComponent
{
public:
    TestWindow()  : SolidComponent (Colour (background), Colour (red), { 100, 100, 200, 150 }) {}

    void paint (juce::Graphics& g) override
    {
        // The base picture goes first, so that the text lands on top of it.
        SolidComponent::paint (g);
        g.setColour (Colours::white);
        g.setFont (juce::Font (96.0f, juce::Font::bold));
        g.drawText ("KD31", textArea, juce::Justification::centred);
    }

    // Used both for drawing and for counting. It spans y 400 to 599, well clear of the red square,
    // whose last row is 249.
    const Rectangle<int> textArea { 50, 400, 700, 200 };
};

// Counts exact matches only, so the blended pixels at the edges of smoothed text are left out.
// Right and bottom are exclusive, and an empty area gives 0.
int CountPixels (const juce::Image& image, Rectangle<int> area, juce::uint32 argb)
{
    int n = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += Argb (image, x, y) == argb ? 1 : 0;

    return n;
}

TEST_F (PeerTest, AComponentIsPaintedThroughThePeerIntoTheBackBufferAndFlippedToTheScreen)
{
    Start();
    Settle();
    // Read after start-up has settled, so that only flips made from here on can raise the count.
    const auto flips = sim->Counters().pageFlips;

    TestWindow window;
    Show (window, { 0, 0, 800, 1280 });
    Settle();

    ASSERT_GT (sim->Counters().pageFlips, flips) << "shown by a page flip, not the mode set";

    const auto front = sim->FrontBuffer (0);
    ASSERT_TRUE (front.isValid());
    ASSERT_EQ (front.getBounds(), Rectangle<int> (0, 0, 800, 1280));

    // The square starts at 100, 100 and is 200 x 150, so its last pixel is 299, 249. The probes
    // sit on both sides of its edges, where an error of one pixel would show.
    EXPECT_EQ (Argb (front, 150, 150), red);
    EXPECT_EQ (Argb (front, 99, 150), background);
    EXPECT_EQ (Argb (front, 299, 249), red);
    EXPECT_EQ (Argb (front, 300, 250), background);
    EXPECT_EQ (Argb (front, 10, 10), background);
    EXPECT_EQ (Argb (front, 799, 1279), background);

    const auto white = CountPixels (front, window.textArea, 0xffffffff);
    EXPECT_GT (white, 2000) << "the text is drawn";
    // At most half of the 700 x 200 area, 70000 pixels, may be white: a block filled with white
    // would pass the lower bound but not this one.
    EXPECT_LT (white, window.textArea.getWidth() * window.textArea.getHeight() / 2);

    // The PNG holds the same picture (kept beside the test for a human to look at).
    const auto png = juce::File::getCurrentWorkingDirectory().getChildFile ("native_peer_front_buffer.png");
    // Has to succeed before the file is read back, as a picture kept from an earlier run could
    // otherwise be loaded in its place.
    ASSERT_TRUE (sim->WriteFrontBufferPng (0, png.getFullPathName().toStdString()));
    const auto loaded = juce::ImageFileFormat::loadFrom (png);
    ASSERT_EQ (loaded.getBounds(), front.getBounds());

    // A grid of 183 rows by 160 columns is compared instead of every pixel, and the first
    // difference ends the case.
    for (int y = 0; y < front.getHeight(); y += 7)
        for (int x = 0; x < front.getWidth(); x += 5)
            ASSERT_EQ (Argb (loaded, x, y), Argb (front, x, y)) << x << "," << y;
}

TEST_F (PeerTest, AnAreaRepaintedOnceReachesBothBuffersOfTheDirectFlipper)
{
    Start();
    SolidComponent window { Colour (background) };
    Show (window, { 0, 0, 800, 1280 });
    Settle();

    window.squareColour = Colour (red);
    window.squareBounds = { 100, 100, 50, 50 };
    // Only the square is invalidated, once. The buffer that is not drawn now has to catch up on it
    // at a later frame.
    window.repaint (window.squareBounds);
    Settle();

    const auto first = sim->ScanoutFramebuffer (0);
    EXPECT_EQ (Argb (sim->FrontBuffer (0), 120, 120), red);

    // Lies away from the square, so red at 120, 120 in the next frame cannot come from this
    // repaint itself.
    window.repaint (400, 400, 10, 10);
    Settle();

    // Shows that the second frame is in the other buffer; without it the next check might look at
    // the same buffer twice.
    EXPECT_NE (sim->ScanoutFramebuffer (0), first);
    EXPECT_EQ (Argb (sim->FrontBuffer (0), 120, 120), red) << "the other buffer got the square too";
}

TEST_F (PeerTest, LaterDesktopComponentsPaintOverEarlierOnesAndCoverTheirPoints)
{
    Start();
    SolidComponent below { Colour (background) };
    Show (below, { 0, 0, 800, 1280 });

    SolidComponent above { Colour (green) };
    Show (above, { 100, 100, 200, 200 });
    Settle();

    const auto front = sim->FrontBuffer (0);
    EXPECT_EQ (Argb (front, 150, 150), green);
    EXPECT_EQ (Argb (front, 50, 50), background);

    // Points are relative to the peer. The lower window starts at 0, 0, so 150, 150 falls under
    // the upper one, while 900 is past its width of 800. For the upper window 10, 10 is desktop
    // point 110, 110.
    EXPECT_FALSE (below.getPeer()->contains ({ 150, 150 }, true));
    EXPECT_TRUE (below.getPeer()->contains ({ 50, 50 }, true));
    EXPECT_FALSE (below.getPeer()->contains ({ 900, 50 }, true));
    EXPECT_TRUE (above.getPeer()->contains ({ 10, 10 }, true));
}

TEST_F (PeerTest, AWindowThatGoesAwayLeavesNoPictureBehind)
{
    Start();
    auto dialog = std::make_unique<SolidComponent> (Colour (green));
    Show (*dialog, { 100, 100, 200, 200 });
    Settle();
    // Green has to be seen first, or black afterwards would prove nothing.
    ASSERT_EQ (Argb (sim->FrontBuffer (0), 150, 150), green);

    dialog.reset();
    Settle();

    EXPECT_EQ (Argb (sim->FrontBuffer (0), 150, 150), black);
    EXPECT_EQ (Argb (sim->FrontBuffer (0), 50, 50), black);
}

TEST_F (PeerTest, AWindowThatGoesAwayWithTheFocusHandsItToTheShowingWindowOnTopAndOtherwiseLeavesItAlone)
{
    struct Case
    {
        const char* name;
        int closing;      // 0 bottom, 1 middle, 2 top
        int focusedBefore;
        int focusedAfter; // -1 nobody
    };

    // In the first case the focus falls from 2 to 1, the next one down. In the last it goes from 1
    // up to 2, because 0 is hidden.
    const Case cases[] = {
        { "the focused top window", 2, 2, 1 },
        { "a window under the focused one", 1, 2, 2 },
        { "the focused window under another", 1, 1, 2 },
    };

    Start();

    for (const auto& c : cases)
    {
        // Lives for one pass of the loop, so no case sees the windows of the one before.
        std::unique_ptr<SolidComponent> windows[3];

        for (int i = 0; i < 3; ++i)
        {
            windows[i] = std::make_unique<SolidComponent> (Colour (green));
            windows[i]->setWantsKeyboardFocus (true);
            // Each window overlaps the one before by 100 x 100 pixels, and the order of showing
            // sets the stacking: 0 at the bottom, 2 on top.
            Show (*windows[i], { 100 * i, 100 * i, 200, 200 });
        }

        windows[0]->setVisible (false); // under everything, hidden: never a candidate
        windows[c.focusedBefore]->grabKeyboardFocus();
        ASSERT_TRUE (windows[c.focusedBefore]->hasKeyboardFocus (false)) << c.name;

        windows[c.closing].reset();

        for (int i = 0; i < 3; ++i)
        {
            // The closed window's pointer is null by now and counts as not focused.
            const bool focused = windows[i] != nullptr && windows[i]->hasKeyboardFocus (false);
            EXPECT_EQ (i == c.focusedAfter, focused) << c.name << ": window " << i;
        }
    }
}

TEST_F (PeerTest, FullScreenTakesTheMainDisplayOfATwoScreenDesktop)
{
    Start (SimCardConfig::PanelAndHdmi());
    SolidComponent window { Colour (green) };
    // At x 900 the window is outside the 800 wide main display, so full screen has to move it
    // there as well as enlarge it.
    Show (window, { 900, 10, 100, 100 });

    auto* peer = window.getPeer();
    peer->setFullScreen (true);

    EXPECT_TRUE (peer->isFullScreen());
    EXPECT_EQ (peer->getBounds(), Rectangle<int> (0, 0, 800, 1280));
    // The peer now starts at 0, 0, so local and global points are the same.
    EXPECT_EQ (peer->localToGlobal (juce::Point<float> (5.0f, 6.0f)), juce::Point<float> (5.0f, 6.0f));
}

TEST_F (PeerTest, PeerCoordinatesAreRelativeToItsDesktopArea)
{
    Start (SimCardConfig::PanelAndHdmi());
    SolidComponent window { Colour (green) };
    Show (window, { 900, 10, 100, 100 });

    auto* peer = window.getPeer();
    EXPECT_EQ (peer->getBounds(), Rectangle<int> (900, 10, 100, 100));
    // The peer's origin is added on the way out, 900 + 5 and 10 + 6, and taken off again on the
    // way back.
    EXPECT_EQ (peer->localToGlobal (juce::Point<float> (5.0f, 6.0f)), juce::Point<float> (905.0f, 16.0f));
    EXPECT_EQ (peer->globalToLocal (juce::Point<float> (905.0f, 16.0f)), juce::Point<float> (5.0f, 6.0f));
    EXPECT_EQ (peer->getAvailableRenderingEngines(), juce::StringArray ("Software Renderer"));
    Settle();

    // The window covers desktop x 900 to 999, which is 100 to 199 in this buffer, and y 10 to 109.
    EXPECT_EQ (Argb (sim->FrontBuffer (0), 150, 50), green) << "drawn on the HDMI screen (the second) at x - 800";
}

//==============================================================================
TEST_F (PeerTest, AFullScreenDocumentWindowFillsTheWholeScreen)
{
    Start();

    juce::DocumentWindow window ("Main", Colour (background), juce::DocumentWindow::allButtons, true);
    window.setUsingNativeTitleBar (false);
    window.setTitleBarHeight (0);
    window.setContentNonOwned (new SolidComponent (Colour (green)), false);
    std::unique_ptr<juce::Component> content (window.getContentComponent());
    window.setBounds (10, 10, 100, 100);
    window.setVisible (true);
    Settle();
    // The small window ends at 109, 109, so green here later can only come from the full screen
    // size.
    ASSERT_NE (Argb (sim->FrontBuffer (0), 400, 640), green);

    window.setFullScreen (true);
    Settle();

    EXPECT_EQ (window.getPeer()->getBounds(), Rectangle<int> (0, 0, 800, 1280));
    EXPECT_EQ (window.getBounds(), Rectangle<int> (0, 0, 800, 1280)) << "JUCE was told of the new size";

    const auto front = sim->FrontBuffer (0);

    for (auto [x, y] : { std::pair { 400, 640 }, { 790, 20 }, { 20, 1270 }, { 790, 1270 } })
        EXPECT_EQ (Argb (front, x, y), green) << x << "," << y;

    // A point far beyond the old 100 x 100 finds the window.
    EXPECT_EQ (juce::Desktop::getInstance().findComponentAt ({ 700, 1200 }), content.get());
    // The content is declared after the window and so is destroyed before it; it is detached here
    // while both still exist.
    window.clearContentComponent();
}

struct RaiseCase
{
    const char* name;
    bool makeActive;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo (const RaiseCase& c, std::ostream* os)   { *os << c.name; }

class RaiseTest  : public NativeTest,
                   public ::testing::WithParamInterface<RaiseCase> {};

// The windows span 100 to 299 and 200 to 399 both ways, so they share 200 to 299: 250, 250 lies in
// the overlap and 350, 350 in the newer window alone.
TEST_P (RaiseTest, RaisingAnOlderWindowRedrawsItOnTopOfTheOnesItOverlaps)
{
    Start();
    SolidComponent older { Colour (green) };
    Show (older, { 100, 100, 200, 200 });
    SolidComponent newer { Colour (red) };
    Show (newer, { 200, 200, 200, 200 });
    Settle();
    ASSERT_EQ (Argb (sim->FrontBuffer (0), 250, 250), red);

    older.toFront (GetParam().makeActive);
    Settle();

    auto& desktop = juce::Desktop::getInstance();
    // JUCE keeps its desktop components from back to front, so the last one is the topmost.
    EXPECT_EQ (desktop.getComponent (desktop.getNumComponents() - 1), &older);

    const auto front = sim->FrontBuffer (0);
    EXPECT_EQ (Argb (front, 250, 250), green) << "the overlap shows the raised window";
    EXPECT_EQ (Argb (front, 350, 350), red) << "the rest of the other window stays";
    // Local point 50, 50 of the newer window is desktop point 250, 250, now covered by the raised
    // one.
    EXPECT_FALSE (newer.getPeer()->contains ({ 50, 50 }, true));
}

INSTANTIATE_TEST_SUITE_P (Modes, RaiseTest, ::testing::Values (
    RaiseCase { "Activating", true },
    RaiseCase { "NotActivating", false }),
    [] (const auto& info) { return std::string (info.param.name); });

} // namespace
