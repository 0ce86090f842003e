// Mouse cursors: pictures in 64 x 64 dumb buffers, one buffer per image
// however many cursors are made from it, the standard set, and the cursor
// plane hidden while no pointer device is known.

#include "NativeTestSupport.h"

using namespace KZTest;
using KZ::Sim::SimCardConfig;
using KZ::Sim::SimTouch;

namespace
{

// Counts the dumb buffers the simulated card makes and frees to show when a cursor costs one, and
// reads the cursor handles to show whether a cursor is on screen. The counting tests take their
// baseline after Settle(), so buffers made during start-up are not charged to the cursors.
class CursorTest  : public NativeTest {};

TEST_F (CursorTest, CursorsFromTheSameImageShareOneBuffer)
{
    Start();
    Settle();
    const auto buffers = sim->Counters().dumbBuffersCreated;

    juce::Image image (juce::Image::ARGB, 20, 20, true);
    juce::Image::BitmapData (image, juce::Image::BitmapData::writeOnly).setPixelColour (3, 4, juce::Colours::red);

    {
        juce::MouseCursor first (image, 1, 2);
        juce::MouseCursor second (image, 1, 2);
        EXPECT_EQ (sim->Counters().dumbBuffersCreated, buffers + 1);

        // Same size and format as the first image but separate pixels, so a second buffer shows
        // that sharing does not go by dimensions.
        juce::Image other (juce::Image::ARGB, 20, 20, true);
        juce::MouseCursor third (other, 0, 0);
        EXPECT_EQ (sim->Counters().dumbBuffersCreated, buffers + 2);
    }

    // The cursors are already out of scope. The totals also cover the screen's own buffers, so
    // they can match only once JUCE has closed.
    StopJuce();
    const auto counters = sim->Counters();
    EXPECT_EQ (counters.dumbBuffersDestroyed, counters.dumbBuffersCreated) << "cursor buffers released at close";
}

struct StandardCase
{
    const char* name;
    juce::MouseCursor::StandardCursorType type;
    int buffers;   // made for it; 0: the screen's arrow is used
};

void PrintTo (const StandardCase& c, std::ostream* os)   { *os << c.name; }

class StandardCursorTest  : public NativeTest,
                            public ::testing::WithParamInterface<StandardCase> {};

TEST_P (StandardCursorTest, OnlyTheStandardCursorsWithAPictureMakeABuffer)
{
    Start();
    Settle();
    const auto buffers = sim->Counters().dumbBuffersCreated;

    juce::MouseCursor cursor (GetParam().type);
    EXPECT_EQ (sim->Counters().dumbBuffersCreated, buffers + GetParam().buffers);
}

INSTANTIATE_TEST_SUITE_P (Types, StandardCursorTest, ::testing::Values (
    StandardCase { "NoCursor", juce::MouseCursor::NoCursor, 1 },
    StandardCase { "Copying", juce::MouseCursor::CopyingCursor, 1 },
    StandardCase { "DraggingHand", juce::MouseCursor::DraggingHandCursor, 1 },
    StandardCase { "IBeam", juce::MouseCursor::IBeamCursor, 0 },
    StandardCase { "Wait", juce::MouseCursor::WaitCursor, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (CursorTest, WithoutPointerDevicesTheCursorStaysHiddenWhileThePositionFollowsInput)
{
    Start (SimCardConfig::PanelAndHdmi());
    SolidComponent window { juce::Colour (0xff00ff00) };
    window.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    Show (window, { 0, 0, 800, 1280 });
    Settle();

    sim->InjectPointerMotion (0.5, 0.5);
    DispatchPending();
    // Input positions are fractions of the 800 x 1280 panel: 0.5 * 800 = 400 and 0.5 * 1280 = 640.
    EXPECT_EQ (juce::Desktop::getMousePosition(), juce::Point<int> (400, 640));

    sim->InjectTouch (SimTouch::down, 0, 0.25, 0.25);
    sim->InjectTouch (SimTouch::up, 0);
    DispatchPending();
    EXPECT_EQ (juce::Desktop::getMousePosition(), juce::Point<int> (200, 320));

    // Handle 0 means no cursor image is set, although the window asks for a cursor that has a
    // picture.
    EXPECT_EQ (sim->CursorHandle (0), 0u);
    EXPECT_EQ (sim->CursorHandle (1), 0u);
}

} // namespace
