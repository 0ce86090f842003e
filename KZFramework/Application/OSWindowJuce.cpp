/*
 * Translates between JUCE's window and the framework's root window in both directions: input,
 * resizes and paints go down to mRootWindow, while the root calls back for titles, bounds, cursors
 * and modal runs. A window starts with no root, so the event methods test for null; Initialize, or
 * SetRenderer directly, then builds renderer, context and root in that order. Painting merges the
 * root's invalid region with JUCE's clip and lends the context a Graphics for one pass. Closing
 * ends in CloseWindow, which deletes the object at once or, during a modal run, leaves that to
 * RunModal.
 */
#include "Application/OSWindowJuce.h"

#include "Application/FrameworkApp.h"
#include "DebugTracer/DebugTracer.h"
#include "MidiAndAudio/Midi/MidiCommInterface.h"
#include "Notification/Notification.h"
#include "Notification/NotificationCenter.h"
#include "ObjectBase/Assertion.h"
#include "Renderer/JUCE/JUCERenderContextInfo.h"
#include "System/KeyUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace KZ
{

namespace
{
juce::MouseCursor& KeptCursor()
{
    // Built on first use, not at program start, and shared by the whole process: whichever window
    // called ResetCursor last has its cursor here.
    static juce::MouseCursor cursor;
    return cursor;
}

unsigned KeyFlagsOf (const juce::ModifierKeys& mods)
{
    unsigned flags = 0;
    if (mods.isShiftDown())
        flags |= KeyCode::kFlagShift;
    // Ctrl sets both the Ctrl and the Cmd flag, so a hot key defined with both matches a plain
    // Ctrl press.
    if (mods.isCtrlDown())
        flags |= KeyCode::kFlagCtrl | KeyCode::kFlagCmd;
    if (mods.isAltDown())
        flags |= KeyCode::kFlagAlt;
    return flags;
}

PointT<long> PositionOf (const juce::MouseEvent& e) { return PointT<long> (e.x, e.y); }

// Controls and hot keys read virtual-key ids; JUCE numbers the keys without
// text its own way.
int VirtualKeyOf (int juceKeyCode)
{
    using K = juce::KeyPress;
    // These keys must be looked up before the mask at the end, which would cut their JUCE codes
    // down to the low byte and could make them look like ordinary characters.
    static const std::pair<int, int> named[] = {
        { K::leftKey, VKEY_LEFT },     { K::upKey, VKEY_UP },           { K::rightKey, VKEY_RIGHT },
        { K::downKey, VKEY_DOWN },     { K::homeKey, VKEY_HOME },       { K::endKey, VKEY_END },
        { K::pageUpKey, VKEY_PAGEUP }, { K::pageDownKey, VKEY_PAGEDN }, { K::insertKey, VKEY_INSERT },
        { K::deleteKey, VKEY_DELETE },
        { K::F1Key, VKEY_F1 },         { K::F2Key, VKEY_F2 },           { K::F3Key, VKEY_F3 },
        { K::F4Key, VKEY_F4 },         { K::F5Key, VKEY_F5 },           { K::F6Key, VKEY_F6 },
        { K::F7Key, VKEY_F7 },         { K::F8Key, VKEY_F8 },           { K::F9Key, VKEY_F9 },
        { K::F10Key, VKEY_F10 },       { K::F11Key, VKEY_F11 },         { K::F12Key, VKEY_F12 },
        { K::F13Key, VKEY_F13 },       { K::F14Key, VKEY_F14 },         { K::F15Key, VKEY_F15 },
        { K::F16Key, VKEY_F16 },
    };
    for (const auto& [juceKey, virtualKey] : named)
        if (juceKeyCode == juceKey)
            return virtualKey;
    // Lower-case letters share the ids of the capitals: 'c' is 'a' + 2 and gives VKEY_A + 2.
    if (juceKeyCode >= 'a' && juceKeyCode <= 'z')
        return juceKeyCode - 'a' + VKEY_A;
    return juceKeyCode & 0xFF;
}
} // namespace

OSWindow::OSWindow (juce::Colour background)
    : juce::DocumentWindow ("Root window", background, juce::DocumentWindow::allButtons, true)
{
    // Mouse activity alone causes no repaint; what a hover or press changes on screen has to be
    // invalidated by whoever changes it.
    setRepaintsOnMouseActivity (false);
    centreWithSize (getWidth(), getHeight());
    setUsingNativeTitleBar (true);
    // The constrainer keeps a reference to this window and may be asked for bounds before a root
    // exists; checkBounds then applies JUCE's rules alone.
    setConstrainer (&mConstrainer);
}

OSWindow::~OSWindow()
{
    // The root leaves the application's list while mRootWindow still refers to it; once the member
    // is cleared there would be nothing to look it up by. The context is then released before the
    // renderer that created it.
    FrameworkApp::RemoveRootWindow (mRootWindow.Get());
    clearContentComponent();
    mRenderContext = nullptr;
    mRenderer = nullptr;
    mRootWindow = nullptr;
}

KZRESULT OSWindow::Initialize (std::int32_t rendererType)
{
    RCPtr<LRenderer> renderer;
    RectT<long> client;
    // The native handle and client size are needed here, so the window must already be on the
    // desktop, which the constructor arranges.
    GetClientRect (client);
    LRenderer::Create (renderer, rendererType, client, getWindowHandle());
    const KZRESULT result = SetRenderer (renderer);
    // Main means first in the application's list, so this holds only if no other root was
    // registered earlier.
    KZ_ASSERT (IsMainWindow());
    return result;
}

RCPtr<LRootWindow> OSWindow::MakeRootWindow (const RCPtr<LRenderer>& renderer)
{
    return RCPtr<LRootWindow> (new LRootWindow (renderer, this));
}

// Must run after construction: MakeRootWindow is virtual, and a call from the constructor would
// not reach a derived class's override. The renderer must not be null, as it is used at once to
// create the context.
KZRESULT OSWindow::SetRenderer (const RCPtr<LRenderer>& renderer)
{
    mRenderer = renderer;
    RectT<long> client;
    GetClientRect (client);
    mRenderer->CreateRenderContext (client, getWindowHandle(), false, mRenderContext);
    mRootWindow = MakeRootWindow (renderer);
    if (mRootWindow != nullptr)
        FrameworkApp::AddRootWindow (mRootWindow);
    return KZ_OK;
}

bool OSWindow::IsMainWindow() const
{
    // The null test keeps a window without a root from counting as main should the application's
    // list give a null root too.
    return mRootWindow != nullptr && FrameworkApp::GetRootWindow (0) == mRootWindow;
}

std::uint32_t OSWindow::KeyStateOf (const juce::ModifierKeys& mods)
{
    // The bits combine: Ctrl with Shift gives 0x01 | 0x08 = 0x09.
    return (mods.isCtrlDown() ? 0x01u : 0u) | (mods.isShiftDown() ? 0x08u : 0u) | (mods.isAltDown() ? 0x40u : 0u);
}

std::uint32_t OSWindow::ButtonOf (const juce::ModifierKeys& mods)
{
    // Only one button is reported, by priority: left and right held together give 1. The values
    // are separate bits, so mouseDown and mouseUp can use them directly as masks on mMouseButtons.
    if (mods.isLeftButtonDown())
        return 1;
    if (mods.isRightButtonDown())
        return 4;
    if (mods.isMiddleButtonDown())
        return 2;
    return 0;
}

//==============================================================================
void OSWindow::StorePosition (const juce::MouseEvent& e)
{
    mLastMouseX = e.x;
    mLastMouseY = e.y;
}

void OSWindow::mouseMove (const juce::MouseEvent& e)
{
    StorePosition (e);
    if (mRootWindow != nullptr)
        mRootWindow->OnMouseMove (PositionOf (e), KeyStateOf (e.mods), e.source.getIndex());
}

// JUCE sends drags instead of moves while a button is held; the root gets both as moves.
void OSWindow::mouseDrag (const juce::MouseEvent& e) { mouseMove (e); }

void OSWindow::mouseDown (const juce::MouseEvent& e)
{
    const std::uint32_t button = ButtonOf (e.mods);
    // The button mask and position are updated before the root is tested, so GetMouseButtonState
    // and GetLastMousePosition stay current even without a root.
    mMouseButtons |= button;
    StorePosition (e);
    if (mRootWindow == nullptr)
        return;
    if (! mRootWindow->HasFocusedControl())
        setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    // The second press of a double click is the root's double-click press;
    // a third press starts over, as the root counts clicks in pairs.
    const int kind = e.getNumberOfClicks() % 2 == 0 ? 2 : 0;
    // Clicks 1, 2, 3, 4 arrive as kinds 0, 2, 0, 2; mouseUp sends kind 1 for each release.
    mRootWindow->OnMouseButton (kind, button, KeyStateOf (e.mods), PositionOf (e), e.source.getIndex());
}

void OSWindow::mouseUp (const juce::MouseEvent& e)
{
    // JUCE's mouse-up modifiers still hold the released button.
    const std::uint32_t button = ButtonOf (e.mods);
    mMouseButtons &= ~button;
    StorePosition (e);
    if (mRootWindow != nullptr)
        mRootWindow->OnMouseButton (1, button, KeyStateOf (e.mods), PositionOf (e), e.source.getIndex());
}

void OSWindow::mouseDoubleClick (const juce::MouseEvent& e)
{
    // JUCE tells of a double click after its second release, which the
    // root has already had as a double-click press (mouseDown): a press
    // here would have no release and keep its control captured.
    StorePosition (e);
}

void OSWindow::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    StorePosition (e);
    // The native layer gives the turn in libinput's degrees (up and left
    // negative here): a mouse wheel's notch is 15, a fine wheel reports
    // parts of one. The controls step once per notch.
    const int notches[2] = { TakeWheelNotches (0, -wheel.deltaY), TakeWheelNotches (1, -wheel.deltaX) };
    // Kinds: 0 down, 1 up, 2 left, 3 right.
    const int kinds[2][2] = { { 0, 1 }, { 2, 3 } };
    // Both axes' counts were taken before the first call goes out. A downward turn of 30 degrees
    // with nothing left over gives notches[0] = 2, hence two calls of kind 0.
    for (int axis = 0; axis < 2; ++axis)
        for (int n = 0; n < std::abs (notches[axis]); ++n)
        {
            // A control may close the window on the way.
            const RCPtr<LRootWindow> root = mRootWindow;
            if (root == nullptr)
                return;
            root->OnMouseWheel (PositionOf (e), KeyStateOf (e.mods), kinds[axis][notches[axis] > 0 ? 0 : 1]);
        }
}

int OSWindow::TakeWheelNotches (int axis, double degrees)
{
    constexpr double notch = 15.0;
    // Far beyond any wheel, still a count a loop can run.
    constexpr double most = 100.0 * notch;
    // A NaN or infinity would stay in the remainder and spoil later turns. Zero has no direction,
    // and would otherwise count as turning back from a negative remainder.
    if (! std::isfinite (degrees) || degrees == 0.0)
        return 0;
    double& left = mWheelLeft[axis];
    // Turning back drops the part of a notch turned the other way.
    if ((left < 0.0) != (degrees < 0.0))
        left = 0.0;
    // The clamp bounds one call to 100 notches either way, which also keeps the cast to int in
    // range.
    left = std::clamp (left + degrees, -most, most);
    // A notch given in parts (7.5 twice, 5 three times) adds up to a whole one.
    const double whole = std::trunc (left / notch + (left < 0.0 ? -1e-9 : 1e-9));
    // A turn of 20 degrees returns 1 and leaves 5; 10 more make 15, which returns 1 and leaves 0.
    // If 15 degrees the other way had followed the 5 instead, the 5 would have been dropped and -1
    // returned.
    left -= whole * notch;
    return static_cast<int> (whole);
}

bool OSWindow::keyPressed (const juce::KeyPress& key)
{
    if (mRootWindow == nullptr)
        return false;
    const unsigned flags = KeyFlagsOf (key.getModifiers());
    // One press goes to the root twice, first as a virtual key for hot keys and navigation, then
    // as a character for text, whatever the character's value.
    mRootWindow->DispatchKeyParam (RCPtr<LKeyParam> (new LKeyParam (KeyCode (VirtualKeyOf (key.getKeyCode()), flags), true)));
    mRootWindow->DispatchKeyParam (
        RCPtr<LKeyParam> (new LKeyParam (KeyCode::Character (static_cast<std::int32_t> (key.getTextCharacter()), flags), true)));
    // False tells JUCE the key was not used, even after the root has had it, so JUCE goes on
    // offering it to its other key handlers.
    return false;
}

void OSWindow::resized()
{
    // JUCE can resize the window before SetRenderer has run; then only JUCE's own layout below
    // takes place.
    if (mRootWindow != nullptr)
    {
        mRootWindow->OnWindowResized (SizeT<long> (getWidth(), getHeight()));
        if (mRenderContext != nullptr)
            mRenderContext->SetBounds (RectT<long> (0, 0, getWidth(), getHeight()));
    }
    juce::ResizableWindow::resized();
}

void OSWindow::paint (juce::Graphics& g)
{
    if (mRootWindow == nullptr || mRenderer == nullptr || mRenderContext == nullptr)
        return;

    const juce::Rectangle<int> clip = g.getClipBounds();
    RgnLight invalid;
    mRootWindow->TakeInvalidRegion (invalid);

    // The context's region is kept between paints, so it is cleared before this pass's areas go
    // in: what the root marked invalid, plus what JUCE asks to have redrawn, for instance after
    // the window was uncovered.
    RgnLight& region = mRenderContext->GetRegion();
    region.Clear();
    region.AddRegion (invalid);
    region.AddRect (RgnRect (clip.getX(), clip.getY(), clip.getRight(), clip.getBottom()));

    // Only a JUCE render context can draw into g; with another renderer the cast gives null and
    // the pass runs without it.
    auto* juceContext = dynamic_cast<LJUCERenderContextInfo*> (mRenderContext.Get());
    if (juceContext != nullptr)
        juceContext->SetGraphics (&g);

    // Whatever the rendering throws, the pass ends and g (which lives only
    // for this call) is taken back; otherwise every later paint would find
    // the context still started.
    try
    {
        KZ_ASSERT (mRenderer->RenderStart (mRenderContext) >= 0);
        const RectT<long>& bounds = mRenderContext->GetBounds();
        // RectT holds a size and RgnRect holds edges, hence the sums: an 800 by 480 context at the
        // origin is whole when the region is the single rectangle (0, 0, 800, 480). Otherwise
        // Paint gets just the root's own invalid part. The count is tested first, so first is not
        // read for an empty region.
        const RgnNode* first = region.GetFirst();
        const bool whole = region.GetCount() == 1
                           && first->rect == RgnRect (static_cast<std::int32_t> (bounds.x), static_cast<std::int32_t> (bounds.y),
                                                      static_cast<std::int32_t> (bounds.x + bounds.width),
                                                      static_cast<std::int32_t> (bounds.y + bounds.height));
        // The inner try begins only after RenderStart has passed, so RenderFinish is not called
        // for a pass that failed to start.
        try
        {
            mRootWindow->Paint (whole ? region : invalid);
        }
        catch (...)
        {
            // The result is not checked here, so the exception already on its way is the one that
            // reaches the caller.
            mRenderer->RenderFinish (mRenderContext);
            throw;
        }
        KZ_ASSERT (mRenderer->RenderFinish (mRenderContext) >= 0);
    }
    catch (...)
    {
        if (juceContext != nullptr)
            juceContext->SetGraphics (nullptr);
        throw;
    }

    if (juceContext != nullptr)
        juceContext->SetGraphics (nullptr);
}

void OSWindow::closeButtonPressed()
{
    if (IsMainWindow())
    {
        // The main window does not close itself: it posts an exit request and stays open until
        // something acts on it. Without a notification center the press has no effect.
        RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter();
        if (center != nullptr)
            center->Post (LNotification::Create ("NID_APP_EXIT_REQ"));
        return;
    }
    // Other windows leave the decision to their root, which can refuse or call CloseWindow.
    if (mRootWindow != nullptr)
        mRootWindow->OnCloseRequested();
}

void OSWindow::systemPowerKeyPressed()
{
    gDebugTracer.LogLine (-1, "OSWindow::systemPowerKeyPressed");
    // At most one window is the main one, so a power key press told to several windows is passed
    // on once.
    if (IsMainWindow())
        FrameworkApp::OnPowerButtonPressed();
}

//==============================================================================
KZRESULT OSWindow::SetWindowTitle (const StringT& title)
{
    // The title goes straight to the native window and the JUCE component keeps its name. With no
    // native window nothing is set, yet the result is still KZ_OK.
    if (auto* peer = getPeer())
        peer->setTitle (juce::String::fromUTF8 (title.GetCString()));
    return KZ_OK;
}

KZRESULT OSWindow::InvalidateAll()
{
    RectT<long> client;
    GetClientRect (client);
    return InvalidateRect (client);
}

KZRESULT OSWindow::InvalidateRect (const RectT<long>& rect)
{
    // The lock lets other threads call this, since JUCE components may be touched only under it.
    // Off the message thread it waits for that thread, so a caller must not hold a lock the
    // message thread may be waiting for.
    const juce::MessageManagerLock lock;
    // This only marks the area; the drawing follows in a later paint, where the area arrives as
    // part of the clip.
    repaint (static_cast<int> (rect.x), static_cast<int> (rect.y), static_cast<int> (rect.width),
             static_cast<int> (rect.height));
    return KZ_OK;
}

KZRESULT OSWindow::GetClientRect (RectT<long>& out)
{
    const juce::BorderSize<int> border = getBorderThickness();
    // The origin is always (0, 0). An 800 by 480 window with a border of 1 and a title bar of 26
    // gives 798 by 452.
    out = RectT<long> (0, 0, getWidth() - border.getLeft() - border.getRight(),
                       getHeight() - getTitleBarHeight() - border.getTop() - border.getBottom());
    return KZ_OK;
}

PointT<long> OSWindow::ScreenToClient (const PointT<long>& point)
{
    // A null source component means screen coordinates to JUCE.
    const juce::Point<int> p = getLocalPoint (nullptr, juce::Point<int> (static_cast<int> (point.x), static_cast<int> (point.y)));
    return PointT<long> (p.x, p.y);
}

PointT<long> OSWindow::ClientToScreen (const PointT<long>& point)
{
    const juce::Point<int> p = localPointToGlobal (juce::Point<int> (static_cast<int> (point.x), static_cast<int> (point.y)));
    return PointT<long> (p.x, p.y);
}

KZRESULT OSWindow::SetWindowBounds (const RectT<long>& rect)
{
    setBounds (static_cast<int> (rect.x), static_cast<int> (rect.y), static_cast<int> (rect.width),
               static_cast<int> (rect.height));
    return KZ_OK;
}

KZRESULT OSWindow::ShowWindow (int command)
{
    // Several commands share one action, and an unlisted one changes nothing; the result is KZ_OK
    // in each case.
    switch (command)
    {
        case 0: setVisible (false); break;
        case 1: setFullScreen (false); break;
        case 2:
        case 7:
        case 11: setMinimised (true); break;
        case 3: setFullScreen (true); break;
        case 4:
        case 8: toFront (false); break;
        case 5:
        case 10: setVisible (true); break;
        case 9:
            // Undoes one state per call: a window both minimised and full screen first comes back
            // from minimised, and a second call takes it out of full screen.
            if (isMinimised())
                setMinimised (false);
            else if (! isFullScreen())
                setVisible (true);
            else
                setFullScreen (false);
            break;
        default: break;
    }
    return KZ_OK;
}

KZRESULT OSWindow::UpdateWindow()
{
    // Marks the whole window and returns; the paint has not happened yet when the caller goes on.
    repaint();
    return KZ_OK;
}

KZRESULT OSWindow::Activate()
{
    toFront (true);
    return KZ_OK;
}

KZRESULT OSWindow::BringToFront (bool activate)
{
    toFront (activate);
    return KZ_OK;
}

KZRESULT OSWindow::CloseWindow (int result)
{
    // Deleting the window here would pull it from under runModalLoop, which is still on the stack.
    // The value given here becomes RunModal's result: CloseWindow (2) makes it return 2.
    if (mInModalLoop)
    {
        // The modal loop still runs in RunModal on this object: end it there
        // and let RunModal delete the window once the loop has returned.
        mCloseAfterModalLoop = true;
        exitModalState (result);
        return KZ_OK;
    }
    // The window must have been made with new, and neither the caller nor a method further up the
    // stack may use it after this.
    delete this;
    return KZ_OK;
}

int OSWindow::RunModal()
{
    mInModalLoop = true;
    int result = 0;
    {
        // A board message that comes while the box shows counts on no page.
        const InputArrival::BoxShows box;
        result = runModalLoop();
    }
    mInModalLoop = false;
    // A modal window closed through CloseWindow is gone when RunModal returns, so the caller may
    // use only the result, a local copy. If the loop ended another way, the window still exists
    // and stays the caller's.
    if (mCloseAfterModalLoop)
        delete this;
    return result;
}

KZRESULT OSWindow::SetKeyboardFocus()
{
    grabKeyboardFocus();
    return KZ_OK;
}

int OSWindow::ResetCursor()
{
    // Two calls in a row keep the normal cursor, as the first has already replaced the earlier
    // one. mCursor is left alone, so the next SetCursor still returns the handle set before.
    KeptCursor() = getMouseCursor();
    setMouseCursor (juce::MouseCursor::NormalCursor);
    return 0;
}

CursorHandle OSWindow::SetCursor (CursorHandle cursor)
{
    // The handle must point to a juce::MouseCursor, or be null for the normal one. The window does
    // not own it: a caller that wants to restore the returned handle must have kept its cursor
    // alive.
    const CursorHandle replaced = mCursor;
    mCursor = cursor;
    if (cursor != nullptr)
        setMouseCursor (*static_cast<const juce::MouseCursor*> (cursor));
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
    return replaced;
}

void OSWindow::RootConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                            const juce::Rectangle<int>& limits, bool top, bool left, bool bottom,
                                            bool right)
{
    // JUCE's own limits are applied first, so the root judges the size that would really be used.
    // It may change that size in place, and a nonzero result says to take it; the top-left corner
    // stays.
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, top, left, bottom, right);
    if (mOwner.mRootWindow == nullptr)
        return;
    SizeT<long> size (bounds.getWidth(), bounds.getHeight());
    if (mOwner.mRootWindow->ConstrainWindowSize (size) != 0)
        bounds.setSize (static_cast<int> (size.width), static_cast<int> (size.height));
}

juce::MouseCursor OSWindow::GetKeptCursor() { return KeptCursor(); }

PointT<long> OSWindow::GetCursorPos()
{
    // Asks the pointer directly instead of relying on the last event, and rounds only after
    // converting to local coordinates. The stored position is brought up to date as well.
    const juce::Point<float> screen = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    const juce::Point<int> local = getLocalPoint (nullptr, screen).roundToInt();
    mLastMouseX = local.x;
    mLastMouseY = local.y;
    return PointT<long> (local.x, local.y);
}

std::uint32_t OSWindow::GetMouseButtons()
{
    KZ_ASSERT (isActiveWindow());
    if (isMouseButtonDown())
    {
        const juce::ModifierKeys mods = juce::Desktop::getInstance().getMainMouseSource().getCurrentModifiers();
        // Unlike ButtonOf, this takes in each held button: left and right together give 1 | 4 = 5.
        // With no button down over this window, the mask the mouse events left is returned.
        mMouseButtons = (mods.isLeftButtonDown() ? 1u : 0u) | (mods.isMiddleButtonDown() ? 2u : 0u)
                        | (mods.isRightButtonDown() ? 4u : 0u);
    }
    return mMouseButtons;
}

} // namespace KZ
