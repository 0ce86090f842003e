/*
 * Runs an OSWindow against a simulated native screen and checks its bounds, show commands,
 * painting, input, closing and modal loop. The fixture starts the native support and creates a
 * TestWindow, whose MakeRootWindow supplies a RecordingRoot; tests then drive the window by its
 * own calls or through its JUCE peer and read what the root recorded or what the screen shows.
 * Bounds changes and repaints take effect through the message loop, so tests call Settle between
 * an action and the check of its result.
 */
#include "Application/FrameworkApp.h"
#include "Application/OSWindowJuce.h"
#include "DebugTracer/DebugTracer.h"
#include "Notification/NotificationCenter.h"
#include "Renderer/JUCE/JUCERenderer.h"
#include "System/KeyUtils.h"
#include "Utilities/Graphics/FontText.h"

#include "ImageCompare.h"
#include "NativeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace KZ;
using KZTest::Argb;

namespace
{
// Red, green and blue all differ, so swapped channels would fail the pixel checks just as a
// missing fill would.
const juce::uint32 kRootColour = 0xFF20A040u;

// A root window that records what the top-level window hands it.
class RecordingRoot : public LRootWindow
{
public:
    using LRootWindow::LRootWindow;

    // In the tests below, type 0 is a press, 1 a release and 2 the second press of a double click.
    struct Button
    {
        int type;
        std::uint32_t button, keyState;
        PointT<long> position;
    };
    std::vector<Button> buttons;
    std::vector<PointT<long>> moves;
    std::vector<KeyCode> keys;
    // One entry per Paint call, holding that region's rectangles in list order, so back() is the
    // latest pass.
    std::vector<std::vector<RgnRect>> renders;
    int throwsLeft = 0; // renders that throw after drawing
    Color background;

    // The mouse and key overrides do not call the base class, so an event stops here once it is
    // recorded.
    void OnMouseMove (const PointT<long>& p, std::uint32_t, int) override { moves.push_back (p); }
    void OnMouseButton (int type, std::uint32_t button, std::uint32_t keyState, const PointT<long>& p, int) override
    {
        buttons.push_back ({ type, button, keyState, p });
    }
    // A key that fails either check is dropped, so a wrongly marked key shows up in a test as a
    // missing entry.
    void DispatchKeyParam (const RCPtr<LKeyParam>& key) override
    {
        // Keys from the window layer come marked as input, not yet passed on.
        if (key->isFromInput && key->route.GetCount() == 0)
            keys.push_back (key->key);
    }
    // Paints the region in the background colour: the root has no control.
    void Paint (const RgnLight& region) override
    {
        std::vector<RgnRect> rects;
        for (const RgnNode* n = region.GetFirst(); n != nullptr; n = n->next)
        {
            rects.push_back (n->rect);
            // RgnRect stores edges while RectT takes a position and a size: edges 5, 5, 15, 15
            // become 5, 5, 10, 10.
            GetRenderer()->FillRect (RectT<long> (n->rect.left, n->rect.top, long (n->rect.right) - n->rect.left,
                                                  long (n->rect.bottom) - n->rect.top),
                                     background, true);
        }
        // Recorded before anything below can throw, so a failing render is counted too.
        renders.push_back (rects);
        LRootWindow::Paint (region);
        if (throwsLeft > 0)
        {
            // Counted down before the throw, so a value of 1 fails one Paint and the following one
            // succeeds.
            --throwsLeft;
            KZ_THROW_RUNTIME_ERROR ("render failed");
        }
    }
};

class TestWindow : public OSWindow
{
public:
    // Not an owning pointer: null until MakeRootWindow has run, and not to be used once the window
    // is gone.
    RecordingRoot* root = nullptr;

protected:
    RCPtr<LRootWindow> MakeRootWindow (const RCPtr<LRenderer>& renderer) override
    {
        RCPtr<RecordingRoot> made (new RecordingRoot (renderer, this));
        // Set before the window receives the root, so the first paint already has the right
        // colour.
        made->background = Color::FromARGB (kRootColour);
        root = made.Get();
        return RCPtr<LRootWindow> (made);
    }
};

class OSWindowTest : public KZTest::NativeTest
{
protected:
    void SetUp() override
    {
        Start();
        // The first window created becomes the main one; tests that create a second rely on this
        // one already existing.
        window = new TestWindow();
        // The argument comes back as the renderer's type, which the first test reads as 3.
        window->Initialize (3);
        // Placed away from the screen's origin so that mixing up window and screen coordinates
        // gives a wrong answer.
        window->setBounds (10, 10, 200, 100);
        window->setVisible (true);
        Settle();
    }

    // The window goes before the native support it was created under is taken down. A test that
    // deletes the window itself must set the pointer to null, which makes the delete here do
    // nothing.
    void TearDown() override
    {
        delete window;
        window = nullptr;
        NativeTest::TearDown();
    }

    // The position is relative to the window. JUCE works out presses, drags and releases from how
    // the button flags change between calls: a call with the left button after one without is a
    // press, and the reverse is a release. The time decides whether clicks are close enough to
    // count as a double click.
    void Mouse (juce::Point<float> p, juce::ModifierKeys mods, juce::int64 time = juce::Time::currentTimeMillis())
    {
        window->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                             juce::MouseInputSource::defaultPressure, 0.0f, time);
    }

    TestWindow* window = nullptr;
};

TEST_F (OSWindowTest, IsTheMainWindowAndRegistersItsRoot)
{
    EXPECT_TRUE (window->IsMainWindow());
    EXPECT_EQ (juce::String ("Root window"), window->getName());
    EXPECT_EQ (1u, FrameworkApp::GetRootWindowCount());
    // Both sides are cast to the same pointer type to show that they are one object, not two equal
    // renderers.
    EXPECT_EQ (static_cast<LMeasurementRenderer*> (window->GetRenderer().Get()), FrameworkApp::GetMeasurementRenderer().Get());
    EXPECT_EQ (3, window->GetRenderer()->GetRendererType());
    RectT<long> client;
    window->GetClientRect (client);
    // The client rectangle starts at 0, 0 although the window stands at 10, 10 on the screen.
    EXPECT_EQ (RectT<long> (0, 0, 200, 100), client);
    EXPECT_EQ (RectT<long> (0, 0, 200, 100), window->GetRenderContext()->GetBounds());
    EXPECT_EQ (SizeT<long> (200, 100), window->root->GetSize());
    EXPECT_EQ (nullptr, window->GetNativeHandle());

    // Fonts measure through the main window's renderer now.
    EXPECT_GT (LFont::FindOrCreate ("DejaVu Sans", 0, 12.0f)->GetHeight(), 10);

    // Deleted here rather than in TearDown so that the fall of the count from 1 to 0 can be seen.
    delete window;
    window = nullptr;
    EXPECT_EQ (0u, FrameworkApp::GetRootWindowCount());
}

TEST_F (OSWindowTest, FullScreenCoversTheWholeScreen)
{
    window->ShowWindow (3);
    Settle();
    EXPECT_TRUE (window->isFullScreen());
    // 800 x 1280 is the size of the simulated screen, and the window's offset of 10, 10 is gone.
    EXPECT_EQ (juce::Rectangle<int> (0, 0, 800, 1280), window->getBounds());
    EXPECT_EQ (RectT<long> (0, 0, 800, 1280), window->GetRenderContext()->GetBounds());

    juce::TemporaryFile png (".png");
    ASSERT_TRUE (sim->WriteFrontBufferPng (0, png.getFile().getFullPathName().toStdString()));
    const juce::Image front = KZTest::LoadPng (png.getFile());
    ASSERT_TRUE (front.isValid());
    EXPECT_EQ (800, front.getWidth());
    EXPECT_EQ (1280, front.getHeight());
    // The four corners and the centre: 799 and 1279 are the last column and row, so a fill one
    // pixel short would be caught.
    for (auto [x, y] : { std::pair { 0, 0 }, { 799, 0 }, { 0, 1279 }, { 799, 1279 }, { 400, 640 } })
        EXPECT_EQ (kRootColour, Argb (front, x, y)) << x << "," << y;

    // The resize invalidated the whole window: the root rendered all of it.
    ASSERT_FALSE (window->root->renders.empty());
    EXPECT_EQ ((std::vector<RgnRect> { RgnRect (0, 0, 800, 1280) }), window->root->renders.back());

    window->ShowWindow (9); // full screen: leaves it
    Settle();
    EXPECT_FALSE (window->isFullScreen());
}

TEST_F (OSWindowTest, APartialRepaintRendersOnlyTheInvalidRegion)
{
    // The screen's older buffer still owes the earlier whole-window frame:
    // the first invalidation repaints it all, the next one only its area.
    window->root->InvalidateRect (RectT<std::int32_t> (5, 5, 10, 10));
    Settle();
    // Drops the pass that settled the older buffer, so that what is recorded next belongs to the
    // second invalidation.
    window->root->renders.clear();
    window->root->InvalidateRect (RectT<std::int32_t> (5, 5, 10, 10));
    Settle();
    ASSERT_FALSE (window->root->renders.empty());
    // A position of 5, 5 and a size of 10, 10 give the edges 5, 5, 15, 15.
    EXPECT_EQ ((std::vector<RgnRect> { RgnRect (5, 5, 15, 15) }), window->root->renders.back());
    // Pixel 10, 10 of the window lies inside the repainted area; the window's own offset of 10, 10
    // puts it at 20, 20 on the screen.
    EXPECT_EQ (kRootColour, Argb (sim->FrontBuffer (0), 10 + 10, 10 + 10));
}

TEST_F (OSWindowTest, APaintThatThrowsEndsItsPassAndTheNextPaintRenders)
{
    window->root->throwsLeft = 1;
    window->root->renders.clear();
    {
        juce::Image image (juce::Image::ARGB, 200, 100, true);
        juce::Graphics g (image);
        // Calling paint directly lets the exception arrive here instead of inside the message
        // loop.
        EXPECT_ANY_THROW (window->paint (g));
    }
    // The failed pass must not leave its render context open, or the next paint would start on top
    // of it.
    EXPECT_EQ (0u, window->GetRenderer()->GetContextCount());

    // A fresh image, so the colour read from it can only come from the second paint.
    juce::Image image (juce::Image::ARGB, 200, 100, true);
    {
        juce::Graphics g (image);
        EXPECT_NO_THROW (window->paint (g));
    }
    // One entry from the paint that threw and one from the paint that succeeded.
    EXPECT_EQ (2u, window->root->renders.size());
    EXPECT_EQ (kRootColour, Argb (image, 100, 50));

    // And on screen.
    window->root->renders.clear();
    window->root->InvalidateRect (RectT<std::int32_t> (5, 5, 10, 10));
    Settle();
    EXPECT_FALSE (window->root->renders.empty());
}

TEST_F (OSWindowTest, MouseAndKeysReachTheRoot)
{
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // Keyboard modifiers come from the keyboard's state, buttons from the event.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    // With no button down this only brings the pointer to the spot; the next call, at the same
    // place with the button, is the press.
    Mouse ({ 20.0f, 30.0f }, juce::ModifierKeys());
    Mouse ({ 20.0f, 30.0f }, left);
    EXPECT_EQ (1u, window->GetMouseButtonState());
    // The button stays down, so this is a drag: it changes the position but adds no entry to
    // buttons.
    Mouse ({ 25.0f, 31.0f }, left);
    Mouse ({ 25.0f, 31.0f }, juce::ModifierKeys());
    EXPECT_EQ (0u, window->GetMouseButtonState());
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();

    const auto& b = window->root->buttons;
    ASSERT_EQ (2u, b.size());
    EXPECT_EQ (0, b[0].type);
    EXPECT_EQ (1u, b[0].button);
    EXPECT_EQ (0x08u, b[0].keyState);
    EXPECT_EQ (PointT<long> (20, 30), b[0].position);
    EXPECT_EQ (1, b[1].type);
    EXPECT_EQ (1u, b[1].button);
    EXPECT_EQ (PointT<long> (25, 31), b[1].position);
    EXPECT_FALSE (window->root->moves.empty());
    EXPECT_EQ (PointT<long> (25, 31), window->GetLastMousePosition());

    // The result is false although the root gets the key, so JUCE is told that the key was not
    // consumed.
    EXPECT_FALSE (window->keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 'a')));
    // One key press arrives as two keys: first the virtual key, then the character.
    ASSERT_EQ (2u, window->root->keys.size());
    EXPECT_TRUE (window->root->keys[0].IsVirtualKey());
    EXPECT_EQ (VKEY_A, window->root->keys[0].GetVirtualKey());
    EXPECT_TRUE (window->root->keys[0].HasCtrl());
    // The single JUCE ctrl modifier is expected to set both Ctrl and Cmd on the key.
    EXPECT_TRUE (window->root->keys[0].HasCmd());
    EXPECT_TRUE (window->root->keys[1].IsCharacter());
    EXPECT_EQ ('a', window->root->keys[1].GetCharacter());
    EXPECT_TRUE (window->root->keys[1].HasCtrl());

    // Through the peer as well: keys go to the window under the cursor.
    window->root->keys.clear();
    window->getPeer()->handleKeyPress (juce::KeyPress ('b', {}, 'b'));
    EXPECT_EQ (2u, window->root->keys.size());
}

TEST_F (OSWindowTest, QuickClicksOnOneSpotReachTheRootAsDownUpPairs)
{
    // JUCE tells of a double click after its second release; the root takes
    // it as the second press instead, so every press has its release and no
    // control keeps the capture of a press that never ends.
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // Only the second press of a quick series turns from 0 into 2; the third starts again with 0,
    // so three clicks give 0, 1, 2, 1, 0, 1.
    const struct
    {
        int clicks;
        std::vector<int> types;
    } cases[] = {
        { 1, { 0, 1 } },
        { 2, { 0, 1, 2, 1 } },
        { 3, { 0, 1, 2, 1, 0, 1 } },
    };
    for (const auto& c : cases)
    {
        // The spots are at x = 60, 100 and 140 for one, two and three clicks, all within the
        // window's width of 200.
        window->root->buttons.clear();
        // Far from the last case's spot, so no click joins the previous case.
        const juce::Point<float> spot (20.0f + 40.0f * static_cast<float> (c.clicks), 30.0f);
        // Event times 10 ms apart, whatever the host's pace.
        juce::int64 time = juce::Time::currentTimeMillis();
        Mouse (spot, juce::ModifierKeys(), time);
        for (int i = 0; i < c.clicks; ++i)
        {
            // The time moves on before each event: two clicks press at 10 and 30 ms and release at
            // 20 and 40 ms after the first event.
            Mouse (spot, left, time += 10);
            Mouse (spot, juce::ModifierKeys(), time += 10);
        }
        std::vector<int> types;
        for (const auto& b : window->root->buttons)
            types.push_back (b.type);
        EXPECT_EQ (c.types, types) << c.clicks << " clicks";
    }
}

TEST_F (OSWindowTest, KeysReachTheRootAsVirtualKeys)
{
    using K = juce::KeyPress;
    // Keys that type nothing carry character 0, while delete, backspace, tab, return and escape
    // carry a control character.
    const struct
    {
        int juceKey;
        juce::juce_wchar character;
        int virtualKey;
    } cases[] = {
        { K::leftKey, 0, VKEY_LEFT },     { K::upKey, 0, VKEY_UP },          { K::rightKey, 0, VKEY_RIGHT },
        { K::downKey, 0, VKEY_DOWN },     { K::homeKey, 0, VKEY_HOME },      { K::endKey, 0, VKEY_END },
        { K::pageUpKey, 0, VKEY_PAGEUP }, { K::pageDownKey, 0, VKEY_PAGEDN }, { K::insertKey, 0, VKEY_INSERT },
        { K::deleteKey, 0x7F, VKEY_DELETE },
        { K::F1Key, 0, VKEY_F1 },         { K::F2Key, 0, VKEY_F2 },          { K::F12Key, 0, VKEY_F12 },
        { K::F16Key, 0, VKEY_F16 },
        { 'a', 'a', VKEY_A },             { 'z', 'z', VKEY_Z },              { 'Q', 'Q', VKEY_Q },
        { '7', '7', VKEY_7 },             { K::spaceKey, ' ', VKEY_SPACE },
        { K::backspaceKey, 8, VKEY_BACK }, { K::tabKey, 9, VKEY_TAB },       { K::returnKey, 13, VKEY_RETURN },
        { K::escapeKey, 27, VKEY_ESCAPE },
    };
    for (const auto& c : cases)
    {
        window->root->keys.clear();
        // Shift is held for each case, yet the virtual key stays the plain one: both 'a' and 'Q'
        // give the key of their letter.
        window->keyPressed (K (c.juceKey, juce::ModifierKeys::shiftModifier, c.character));
        // Two keys are expected even when the character is 0; the second one then carries that 0.
        // An assertion, because the lines below index both entries.
        ASSERT_EQ (2u, window->root->keys.size()) << c.juceKey;
        EXPECT_TRUE (window->root->keys[0].IsVirtualKey()) << c.juceKey;
        EXPECT_EQ (c.virtualKey, window->root->keys[0].GetVirtualKey()) << std::hex << c.juceKey;
        EXPECT_TRUE (window->root->keys[0].HasShift()) << c.juceKey;
        EXPECT_EQ (static_cast<int> (c.character), window->root->keys[1].GetCharacter()) << c.juceKey;
    }
}

TEST_F (OSWindowTest, ClosingTheMainWindowPostsOneExitRequest)
{
    RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter();
    // The counts are compared with this value, so notifications already waiting in the queue do
    // not matter.
    const std::uint32_t before = center->GetQueuedCount();
    window->closeButtonPressed();
    EXPECT_EQ (before + 1, center->GetQueuedCount());
    // Closing the main window leaves its root alone; the request goes to the application's queue
    // instead.
    EXPECT_FALSE (window->root->IsCloseRequested());

    // Another window only asks its root to close.
    TestWindow other;
    other.Initialize (3);
    EXPECT_FALSE (other.IsMainWindow());
    other.closeButtonPressed();
    EXPECT_EQ (before + 1, center->GetQueuedCount());
    EXPECT_TRUE (other.root->IsCloseRequested());
    // Takes the exit request back out of the application's queue, so it does not stay behind after
    // this test.
    center->Drain();
}

TEST_F (OSWindowTest, ThePowerKeyReachesTheApplicationFromTheMainWindowOnly)
{
    int calls = 0;
    // The handler refers to the local counter, so it has to be replaced before this test returns.
    FrameworkApp::SetPowerButtonHandler ([&calls] { return ++calls; });
    testing::internal::CaptureStderr();
    window->systemPowerKeyPressed();
    TestWindow other;
    other.Initialize (3);
    other.systemPowerKeyPressed();
    const std::string written = testing::internal::GetCapturedStderr();
    FrameworkApp::SetPowerButtonHandler ({});
    EXPECT_EQ (1, calls);
    EXPECT_NE (std::string::npos, written.find ("OSWindow::systemPowerKeyPressed"));
    EXPECT_NE (std::string::npos, written.find ("LApplication::OnPowerButtonPressed"));
}

TEST_F (OSWindowTest, InvalidationFromAnotherThreadRepaints)
{
    window->root->renders.clear();
    // Written by the worker and read by this thread, hence atomic.
    std::atomic<bool> done { false };
    std::thread worker ([this, &done] {
        window->InvalidateRect (RectT<long> (0, 0, 4, 4));
        done = true;
    });
    // Keeps messages moving while the worker runs, since its call may need this thread to answer;
    // joining at once could then block both. At a millisecond or more per turn, it gives up after
    // roughly two seconds.
    for (int i = 0; i < 2000 && ! done; ++i)
    {
        DispatchPending();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    worker.join();
    Settle();
    EXPECT_FALSE (window->root->renders.empty());
}
} // namespace

namespace
{
// The state expected after the command, given the state that the earlier commands left behind.
struct ShowCase
{
    int command;
    bool visible;
    bool fullScreen;
};

// Command 0 hides the window, 3 makes it full screen and the others here show it at normal size.
// Commands 1 and 9 each follow a 3, so they also check that full screen is left, and 5 and 10 each
// follow a 0, so they show a hidden window.
TEST_F (OSWindowTest, ShowWindowCommands)
{
    // Applied in order to the same window.
    const ShowCase cases[] = {
        { 0, false, false }, { 5, true, false }, { 3, true, true }, { 1, true, false }, { 3, true, true },
        { 9, true, false },  { 0, false, false }, { 10, true, false }, { 6, true, false }, { 4, true, false },
        { 42, true, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (KZ_OK, window->ShowWindow (c.command));
        Settle();
        EXPECT_EQ (c.visible, window->isVisible()) << c.command;
        EXPECT_EQ (c.fullScreen, window->isFullScreen()) << c.command;
    }
}

TEST_F (OSWindowTest, CoordinatesBoundsAndClosing)
{
    // The window stands at 10, 10, so screen point 15, 20 is 5, 10 inside it.
    EXPECT_EQ (PointT<long> (5, 10), window->ScreenToClient ({ 15, 20 }));
    EXPECT_EQ (PointT<long> (15, 20), window->ClientToScreen ({ 5, 10 }));
    // The four numbers are position and size; the render context takes only the size and still
    // starts at 0, 0.
    window->SetWindowBounds ({ 100, 200, 300, 150 });
    Settle();
    EXPECT_EQ (juce::Rectangle<int> (100, 200, 300, 150), window->getBounds());
    EXPECT_EQ (RectT<long> (0, 0, 300, 150), window->GetRenderContext()->GetBounds());
    EXPECT_EQ (SizeT<long> (300, 150), window->root->GetSize());
    EXPECT_EQ (KZ_OK, window->SetWindowTitle ("Title"));
    EXPECT_FALSE (window->IsModalRunning());

    // Created with new because CloseWindow deletes the window; one on the stack would be destroyed
    // twice.
    auto* other = new TestWindow();
    other->Initialize (3);
    EXPECT_EQ (2u, FrameworkApp::GetRootWindowCount());
    other->CloseWindow (0); // deletes itself and forgets its root window
    EXPECT_EQ (1u, FrameworkApp::GetRootWindowCount());
    EXPECT_TRUE (window->IsMainWindow());
}

TEST_F (OSWindowTest, ClosingFromInsideItsModalLoopEndsTheLoopWithTheResult)
{
    // A dialog's button closes its window while the window's own modal loop
    // is still on the stack: the loop ends with the result and the window
    // goes once the loop has returned.
    auto* dialog = new TestWindow();
    dialog->Initialize (3);
    dialog->setBounds (20, 20, 100, 50);
    dialog->setVisible (true);
    ASSERT_EQ (2u, FrameworkApp::GetRootWindowCount());
    bool modalSeen = false;
    // Queued before the loop starts and run only once RunModal dispatches messages, so modalSeen
    // also proves that the loop was running. Capturing the local by reference works because
    // RunModal does not return before this has run.
    juce::MessageManager::callAsync ([dialog, &modalSeen] {
        modalSeen = dialog->IsModalRunning();
        dialog->CloseWindow (7);
    });
    // The window deletes itself as the loop ends, so dialog must not be used after this line.
    EXPECT_EQ (7, dialog->RunModal());
    EXPECT_TRUE (modalSeen);
    EXPECT_EQ (1u, FrameworkApp::GetRootWindowCount());
}

TEST_F (OSWindowTest, TextLayoutMeasuresWithTheWindowsRenderer)
{
    RCPtr<LFont> font = LFont::FindOrCreate ("DejaVu Sans", 0, 12.0f);
    RCPtr<LFontText> text (new LFontText ("Hello World", font));
    text->wrap = true;
    text->boxWidth = 1000;
    ASSERT_EQ (1u, text->GetLineCount());
    // The natural width of the single line, from which the narrower box below is derived.
    const long whole = text->GetTextWidth();
    EXPECT_GT (whole, 40);

    // Five pixels too narrow for the whole text, so it has to break at its only space.
    text->boxWidth = static_cast<std::int32_t> (whole - 5);
    // The box width is a plain field, so changing it does not drop the lines already laid out;
    // this call does. The first width needed no such call because nothing had been laid out yet.
    text->Invalidate();
    ASSERT_EQ (2u, text->GetLineCount());
    // The space at the break belongs to neither line.
    EXPECT_STREQ ("Hello", text->GetLine (0).GetCString());
    EXPECT_STREQ ("World", text->GetLine (1).GetCString());
    // The second line starts one font height down, so two lines need twice the font height.
    EXPECT_EQ (static_cast<float> (font->GetHeight()), text->GetLineRect (1).y);
    EXPECT_EQ (2L * font->GetHeight(), text->CalcHeightForWidth (whole - 5));
}
} // namespace
