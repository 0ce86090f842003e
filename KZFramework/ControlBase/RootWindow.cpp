/*
 * Connects an operating-system window with the tree of controls shown in it, in both directions.
 * Mouse events go to the control holding the capture, else to the one hit testing finds; keys pass
 * through a queue to the focused control, or to hot keys when nothing has the focus. References to
 * the focused, hovered, capturing and tool-tip controls are shared by these paths, and
 * SetRootControl clears them together when the tree is swapped. Invalid rectangles are collected
 * until TakeInvalidRegion hands them over, while Paint draws the region it is given. Queued keys
 * and a requested close take effect in ProcessPendingWork, so it has to be called repeatedly.
 */
#include "ControlBase/RootWindow.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/HotKeyManager.h"
#include "Controls/Dialog.h"
#include "DebugTracer/DebugTracer.h"
#include "Renderer/Renderer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace KZ
{

namespace
{

PointT<std::int32_t> ToInt (const PointT<long>& p)
{
    return PointT<std::int32_t> (static_cast<std::int32_t> (p.x), static_cast<std::int32_t> (p.y));
}

// Rounds to the nearest pixel, halves away from zero, before a position is subtracted from a
// pointer position. A control at x = 10.5 gets the origin 11, so a pointer at x = 15 is at 4
// inside it.
PointT<std::int32_t> RoundedPosition (const PointT<double>& p)
{
    return PointT<std::int32_t> (static_cast<std::int32_t> (std::round (p.x)), static_cast<std::int32_t> (std::round (p.y)));
}

// An empty reference gives the text "Null", so a %s in a log line has a string to print.
const char* NameOf (const RCPtr<LControl>& control)
{
    return control != nullptr ? control->GetName().GetCString() : "Null";
}

} // namespace

LRootWindow::LRootWindow (const RCPtr<LRenderer>& renderer, IWindowOSServices* osWindow)
    : mRenderer (renderer), mOSWindow (osWindow), mKeyQueue (&mKeyQueueMutex)
{
    mHotKeys = new LGlobalHotKeyManager (GetPostingReceiver());
    KZ_ASSERT (mHotKeys != nullptr);
}

// Makes the window the target of its own notification queue. The first successful call does the
// work and later ones find the target set; after shutdown none is set any more. Both callers hold
// a counted reference of their own before they call this.
void LRootWindow::EnsureQueueTarget()
{
    // Not in the constructor: nobody holds the window there, and the
    // temporary reference would look like the last outside one.
    if (GetTargetDistributor() == nullptr && ! IsShutDown())
        KZ_ASSERT (SetTargetDistributor (RCPtr<LNotificationDistributor> (this)) >= 0);
}

LRootWindow::~LRootWindow() = default;

//==============================================================================
KZRESULT LRootWindow::LoadControl (const StringT& name)
{
    // An empty name unloads: the present root control is removed and nothing takes its place.
    if (name.IsEmpty())
        return SetRootControl (nullptr);
    RCPtr<LControlFactory> factory = IApplicationServices::Get().GetControlFactory();
    if (factory == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    RCPtr<LControl> control = factory->CreateControlByName (name, RCPtr<LRootWindow> (this));
    // The new control is created before the old one is let go, so a failure here leaves the
    // present root control in the window.
    if (control == nullptr)
        return KZ_E_FAIL;
    return SetRootControl (control);
}

// Swaps the control tree in a fixed order: forget the references into the old tree, detach it,
// then attach, lay out and focus the new one. With null it stops after the removal and returns
// KZ_OK.
KZRESULT LRootWindow::SetRootControl (const RCPtr<LControl>& control)
{
    RCPtr<LRootWindow> keep (this);
    // Cleared before the old tree is detached, so that code run by Detach does not find a focused,
    // hovered or capturing control that is on its way out. The controls are not notified here: no
    // OnMouseLeave, ShowToolTip or ReleaseCapture is called.
    mCurFocusedControlRCPtr = nullptr;
    mPrevFocusedControl = nullptr;
    mHoverControl = nullptr;
    mCaptureControl = nullptr;
    mToolTipControl = nullptr;
    if (mRootControl != nullptr)
    {
        // The local reference keeps the old control alive through Detach, while the empty member
        // already shows the window as having no root control.
        RCPtr<LControl> former = mRootControl;
        mRootControl = nullptr;
        // A control that has left this window by itself needs no detaching. The -1 balances the +1
        // made at the end of this method when the control was installed.
        if (former->GetRootWindow().Get() == this)
        {
            AdjustContainedRefCount (-1);
            former->Detach();
        }
        mHotKeys->RemoveAllHotKeys();
    }
    if (control == nullptr)
        return KZ_OK;

    mRootControl = control;
    // Hot keys come from the new root control's string table. Those of the former root control
    // were removed above, so the two sets do not mix.
    if (control->GetStringTable() != nullptr)
        mHotKeys->LoadHotKeys (control->GetStringTable(), "GHK");
    // The control may be attached already, since LoadControl hands this window to the factory that
    // creates it; attaching is then skipped.
    if (control->GetRootWindow().Get() != this)
        control->AttachToRootWindow (keep);
    if (control->GetLayout() != nullptr)
    {
        // The root control fills the client area whatever its layout said before: offset 0 and the
        // full size, so a client area of 800 x 600 gives a control of 800 x 600. The values are
        // written into the control's own layout descriptor, so anything else holding that
        // descriptor sees them too.
        LLayoutDescriptor& layout = *control->GetLayout();
        layout.XPositionReference = layout.YPositionReference = LayoutReference::Client;
        layout.XPositionRel = layout.YPositionRel = 0.0f;
        layout.XPositionAbs = layout.YPositionAbs = 0.0;
        layout.XSizeReference = layout.YSizeReference = LayoutReference::Client;
        layout.XSizeRel = layout.YSizeRel = 1.0f;
        layout.XSizeAbs = layout.YSizeAbs = 0.0;
        control->UpdateLayout();
    }
    // Attaching or laying out may already have given a control the focus, and that choice is kept.
    // Otherwise the root control gets it directly if the window has the keyboard focus; if not,
    // the OS window is asked for the keyboard focus first.
    if (mCurFocusedControlRCPtr == nullptr)
    {
        if (mOSWindow == nullptr)
            KZ_ASSERT (false);
        else if (mOSWindow->HasKeyboardFocus())
            control->SetFocus (true);
        else
            mOSWindow->SetKeyboardFocus();
    }
    // Tested again because the calls above run control code, which may have moved the control out
    // of this window. Counting it regardless would leave a +1 that the removal, which makes the
    // same test, does not take back.
    if (control->GetRootWindow().Get() == this)
        AdjustContainedRefCount (1);
    InvalidateAll();
    return KZ_OK;
}

// Takes the window apart. The OS window is forgotten before the tree is detached, so controls that
// call back during Detach reach the branches for a window without one. The base class's own
// references go last.
KZRESULT LRootWindow::RemoveContainedReferences()
{
    UnregisterAllClients();
    mOSWindow = nullptr;
    SetRootControl (nullptr);
    return LNotificationQueue::RemoveContainedReferences();
}

//==============================================================================
// Size and place

void LRootWindow::GetBounds (std::int32_t& x, std::int32_t& y, std::int32_t& width, std::int32_t& height)
{
    // mWindowBounds holds the last good answer: the client area's screen position in entries 0 and
    // 1, its size in 2 and 3. It is refreshed when the OS window can be asked; with no OS window,
    // or when GetClientRect fails, the caller gets the remembered values.
    if (mOSWindow != nullptr)
    {
        RectT<long> client;
        if (mOSWindow->GetClientRect (client) >= 0)
        {
            const PointT<long> origin = mOSWindow->ClientToScreen (PointT<long> (0, 0));
            mWindowBounds[0] = static_cast<std::int32_t> (origin.x);
            mWindowBounds[1] = static_cast<std::int32_t> (origin.y);
            mWindowBounds[2] = static_cast<std::int32_t> (client.width);
            mWindowBounds[3] = static_cast<std::int32_t> (client.height);
        }
    }
    x = mWindowBounds[0];
    y = mWindowBounds[1];
    width = mWindowBounds[2];
    height = mWindowBounds[3];
}

void LRootWindow::GetSize (std::int32_t& width, std::int32_t& height)
{
    std::int32_t x = 0, y = 0;
    GetBounds (x, y, width, height);
}

SizeT<long> LRootWindow::GetSize()
{
    std::int32_t width = 0, height = 0;
    GetSize (width, height);
    return SizeT<long> (width, height);
}

PointT<long> LRootWindow::WindowToScreen (const PointT<long>& point)
{
    return mOSWindow != nullptr ? mOSWindow->ClientToScreen (point) : point;
}

bool LRootWindow::IsFullScreen() { return mOSWindow != nullptr && mOSWindow->IsFullScreen(); }

// Changes the proposed size in place and returns 1 if it had to, else 0. Neither side goes below
// 1: without a root control, 0 x 600 becomes 1 x 600 and the result is 1. With one, its layout and
// its minimum and maximum size decide.
int LRootWindow::ConstrainWindowSize (SizeT<long>& size)
{
    SizeT<long> wanted (std::max (1L, size.width), std::max (1L, size.height));
    if (RCPtr<LControl> root = mRootControl)
    {
        // The root control's rules with the proposal as the client size.
        RectT<double> rect;
        const SizeT<double> client (static_cast<double> (size.width), static_cast<double> (size.height));
        KZ_ASSERT (root->CalcPositionAndSize (root->GetLayout().Get(), nullptr,
                                              RectT<double> (0.0, 0.0, client.width, client.height), client,
                                              PointT<double>(), rect)
                   >= 0);
        PointT<double> position (rect.x, rect.y);
        SizeT<double> extent (rect.width, rect.height);
        // Turns a negative extent into a positive one covering the same area: x = 100 with width
        // -30 becomes x = 70 with width 30. It runs before the limits so that they work on
        // positive lengths, and again afterwards because they may change both values.
        auto normalise = [&position, &extent] {
            if (extent.width < 0.0)
            {
                position.x += extent.width;
                extent.width = -extent.width;
            }
            if (extent.height < 0.0)
            {
                position.y += extent.height;
                extent.height = -extent.height;
            }
        };
        normalise();
        KZ_ASSERT (root->ApplyMinimumSize (position, extent) >= 0);
        KZ_ASSERT (root->ApplyMaximumSize (position, extent) >= 0);
        normalise();
        wanted.width = std::max (1L, static_cast<long> (std::lround (extent.width)));
        wanted.height = std::max (1L, static_cast<long> (std::lround (extent.height)));
    }
    const bool changed = wanted.width != size.width || wanted.height != size.height;
    size = wanted;
    return changed ? 1 : 0;
}

void LRootWindow::OnWindowResized (const SizeT<long>&)
{
    if (mRootControl != nullptr)
        mRootControl->UpdateLayout();
}

// Bounds equal to the present ones return early, which avoids a needless layout and repaint.
// Otherwise the OS window is moved first, because InvalidateAll reads the size back from it.
void LRootWindow::UpdateWindowBounds (const RectT<long>& bounds)
{
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    GetBounds (x, y, width, height);
    if (bounds.x == x && bounds.y == y && bounds.width == width && bounds.height == height)
        return;
    if (mOSWindow != nullptr)
        mOSWindow->SetWindowBounds (bounds);
    if (mRootControl != nullptr)
    {
        mRootControl->UpdateLayout();
        InvalidateAll();
    }
}

//==============================================================================
// Invalidation and painting

void LRootWindow::InvalidateAll()
{
    std::int32_t width = 0, height = 0;
    GetSize (width, height);
    InvalidateRect (RectT<std::int32_t> (0, 0, width, height));
}

// Cuts the rectangle to the client area before recording it: in a window 100 wide, x = -10 with
// width 30 becomes the span 0 to 20. A rectangle wholly outside, or one of zero or negative size,
// is dropped without a call to the OS window.
void LRootWindow::InvalidateRect (const RectT<std::int32_t>& rect)
{
    std::int32_t width = 0, height = 0;
    GetSize (width, height);
    // 64-bit edges: a rectangle near the int32 limits must not wrap.
    const long long left = std::max<long long> (rect.x, 0);
    const long long top = std::max<long long> (rect.y, 0);
    const long long right = std::min<long long> (static_cast<long long> (rect.x) + rect.width, width);
    const long long bottom = std::min<long long> (static_cast<long long> (rect.y) + rect.height, height);
    if (right <= left || bottom <= top)
        return;
    {
        // The lock covers just the region and is released before the OS window is called. A paint
        // started by that call can then enter TakeInvalidRegion, which locks the same mutex.
        MutexLock lock (mInvalidRegionMutex);
        mInvalidRegion.AddRect (RgnRect (static_cast<std::int32_t> (left), static_cast<std::int32_t> (top),
                                         static_cast<std::int32_t> (right), static_cast<std::int32_t> (bottom)));
    }
    if (mOSWindow != nullptr)
        mOSWindow->InvalidateRect (RectT<long> (static_cast<long> (left), static_cast<long> (top),
                                                static_cast<long> (right - left), static_cast<long> (bottom - top)));
}

// Region nodes store edges while InvalidateRect takes a size, so edges 10 and 25 become x = 10 and
// width 15. Each rectangle is cut and reported separately.
void LRootWindow::InvalidateRegion (const RgnLight& region)
{
    for (const RgnNode* n = region.GetFirst(); n != nullptr; n = n->next)
        InvalidateRect (RectT<std::int32_t> (n->rect.left, n->rect.top, n->rect.right - n->rect.left,
                                             n->rect.bottom - n->rect.top));
}

// Copying and clearing happen under one lock, so a rectangle added at the same time from another
// thread ends up either in this result or in the next one, and is not lost in between. Former
// contents of the output are discarded.
void LRootWindow::TakeInvalidRegion (RgnLight& out)
{
    MutexLock lock (mInvalidRegionMutex);
    out.Clear();
    out.AddRegion (mInvalidRegion);
    mInvalidRegion.Clear();
}

void LRootWindow::Paint (const RgnLight& region)
{
    if (mRootControl == nullptr || region.GetFirst() == nullptr || mRenderer == nullptr)
        return;
    if (mRenderer->GetCurrentContext() != nullptr && mRenderer->GetStateDepth() > 0)
    {
        // Another paint is under way: draw it all next time.
        if (mOSWindow != nullptr)
            mOSWindow->InvalidateAll();
        return;
    }
    if (! mRenderer->CheckContext())
        return;
    const RCPtr<LRenderContextInfo> context = mRenderer->GetCurrentContext();
    const RectT<long>& bounds = context->GetBounds();
    // The bounds are whole numbers, so "greater than epsilon" means at least 1; a drawing area
    // without width or height ends the paint here.
    constexpr double epsilon = std::numeric_limits<double>::epsilon();
    if (! (bounds.width > epsilon && bounds.height > epsilon))
    {
        KZ_ASSERT (false);
        return;
    }

    // Bounding box of the whole region, started from its first rectangle. The rectangles (0, 0,
    // 10, 10) and (50, 40, 60, 50) give (0, 0, 60, 50). The exact region is still passed to the
    // controls, as the box also covers the gaps between the rectangles.
    RgnRect box = region.GetFirst()->rect;
    for (const RgnNode* n = region.GetFirst(); n != nullptr; n = n->next)
    {
        box.left = std::min (box.left, n->rect.left);
        box.top = std::min (box.top, n->rect.top);
        box.right = std::max (box.right, n->rect.right);
        box.bottom = std::max (box.bottom, n->rect.bottom);
    }
    const RectT<double>& rootRect = mRootControl->GetRect();
    const double left = std::max<double> (box.left, rootRect.x);
    const double top = std::max<double> (box.top, rootRect.y);
    const double right = std::min<double> (box.right, rootRect.x + rootRect.width);
    const double bottom = std::min<double> (box.bottom, rootRect.y + rootRect.height);
    // If the box and the root control do not overlap, the differences are negative; the lower
    // bound of 0 turns them into an empty clip.
    const RectT<double> clip (left, top, std::max (0.0, right - left), std::max (0.0, bottom - top));

    // Taken before the clip is pushed, so restoring this depth removes that clip as well.
    const std::int32_t depthBefore = mRenderer->GetStateDepth();
    mRenderer->PushClip (RectT<double> (0.0, 0.0, static_cast<double> (bounds.width), static_cast<double> (bounds.height)),
                         clip, nullptr, false);
    RCPtr<LRootWindow> keep (this);
    try
    {
        // The last argument is true just for a root control whose layout has ClipToParent off;
        // RenderControls passes the same value for the controls it draws from the deferred list.
        RenderControls (mRootControl, region, ! mRootControl->GetLayout() || mRootControl->GetLayout()->ClipToParent ? false : true);
    }
    catch (...)
    {
        // Pops the window's clip and whatever the interrupted controls had pushed. Left on the
        // stack, they would make the next Paint take itself for a nested one and merely invalidate
        // the window again.
        while (mRenderer->GetStateDepth() > depthBefore)
            mRenderer->PopRenderState();
        throw;
    }
    KZ_ASSERT (mRenderer->GetStateDepth() == depthBefore + 1);
    mRenderer->PopRenderState();
}

// Draws a control, then the controls its Render call put on the deferred list, each with a
// recursive call. A deferred control's own deferred controls are therefore drawn before the next
// entry, and z orders are compared only within one list. Entries with z orders 5, 0, 5 are drawn
// as the second, first and third.
void LRootWindow::RenderControls (const RCPtr<LControl>& control, const RgnLight& region, bool deferredPass)
{
    RCPtrArray<LControl> deferred;
    control->Render (mRenderer, region, deferred, deferredPass);
    const std::uint32_t count = deferred.GetCount();
    if (count == 0)
        return;
    std::vector<SortControl> order;
    order.reserve (count);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // A control without a layout is sorted as z order 0.
        const RCPtr<LLayoutDescriptor>& layout = deferred.GetAt (i)->GetLayout();
        order.push_back ({ static_cast<std::int32_t> (i), layout != nullptr ? layout->Z_Order : 0 });
    }
    // Equal z orders keep the order in which they were collected.
    std::stable_sort (order.begin(), order.end(),
                      [] (const SortControl& a, const SortControl& b) { return a.zOrder < b.zOrder; });
    for (const SortControl& entry : order)
    {
        const RCPtr<LControl>& outside = deferred.GetAt (static_cast<std::uint32_t> (entry.index));
        // Drawn where hit testing finds it, from the window's origin.
        const PointT<double> position = outside->GetScreenRect();
        const RectT<double>& rect = outside->GetRect();
        const std::int32_t depth = mRenderer->GetStateDepth();
        mRenderer->PushClip (RectT<double> (0.0, 0.0, rect.width, rect.height),
                             RectT<double> (position.x, position.y, rect.width, rect.height), nullptr, false);
        RenderControls (outside, region, true);
        // Removes the clip pushed above and any state the nested drawing left behind, so the next
        // entry starts from the same depth.
        while (mRenderer->GetStateDepth() > depth)
            mRenderer->PopRenderState();
    }
}

//==============================================================================
// Focus, capture, hover

void LRootWindow::SetFocusedControl (const RCPtr<LControl>& control)
{
    KZ_ASSERT (control != nullptr);
    mCurFocusedControlRCPtr = control;
}

void LRootWindow::OnControlUnfocused (const RCPtr<LControl>& control)
{
    if (control != mCurFocusedControlRCPtr)
        gDebugTracer.LogLine (1, "LRootWindow::OnControlUnfocused: passed control: %s  mCurFocusedControlRCPtr: %s",
                              NameOf (control), NameOf (mCurFocusedControlRCPtr));
    // What is remembered for RestoreFocus is the control the window had on record, even if a
    // different one was passed in. The focus is cleared in that case too; the mismatch is just
    // logged.
    mPrevFocusedControl = mCurFocusedControlRCPtr;
    mCurFocusedControlRCPtr = nullptr;
}

void LRootWindow::RestoreFocus()
{
    if (mCurFocusedControlRCPtr != nullptr)
        return;
    // The remembered control may have been moved to another tree or detached since. It gets the
    // focus back only if its topmost control is the present root control; otherwise the root
    // control gets it.
    if (mPrevFocusedControl != nullptr && mPrevFocusedControl->GetTopControl() == mRootControl)
        mPrevFocusedControl->SetFocus (true);
    else if (mRootControl != nullptr)
        mRootControl->SetFocus (true);
}

void LRootWindow::ResetHoverAndFocus()
{
    SetHoverControl (nullptr);
    if (mRootControl == nullptr)
        return;
    RCPtr<LControl> root = mRootControl;
    // The focus is first brought into this tree and then dropped, so that it ends up nowhere. The
    // root control may have passed it on to a child, hence the test for containing the focus. The
    // local reference keeps the control alive if a handler replaces the root.
    root->SetFocus (true);
    if (root->HasOrContainsFocus())
        root->KillFocus();
}

KZRESULT LRootWindow::SetCapture (const RCPtr<LControl>& control)
{
    if (control == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    // The former holder is made to let go before the new one is stored. Its release may come back
    // through the window's ReleaseCapture, which clears the field while it still names the former
    // holder; in the opposite order the former holder would still think it had the capture.
    if (mCaptureControl != nullptr && mCaptureControl != control)
    {
        RCPtr<LControl> previous = mCaptureControl;
        if (previous->IsCaptured())
            previous->ReleaseCapture();
    }
    mCaptureControl = control;
    return KZ_OK;
}

KZRESULT LRootWindow::ReleaseCapture (const LControl* control)
{
    // The window forgets its capture when it lets its root control go (a box
    // closing under the finger) without the pressed control knowing: that
    // control's later release is no fault, and the capture another control
    // holds by then stays with it.
    if (control == mCaptureControl.Get())
        mCaptureControl = nullptr;
    return KZ_OK;
}

// Moves the hover and the tool tip to another control. A request for a control other than the
// capture holder counts as null, so the holder is told when the pointer leaves it. Asking for the
// control already hovered returns early and sends no second enter or leave.
KZRESULT LRootWindow::SetHoverControl (const RCPtr<LControl>& requested)
{
    // While a control holds the capture, only it can be hovered.
    LControl* control = mCaptureControl == nullptr || requested == mCaptureControl ? requested.Get() : nullptr;
    if (control == mHoverControl.Get())
        return KZ_OK;
    RCPtr<LRootWindow> keep (this);

    // Climbs to the control whose tip is to be shown, passing those that have no text and defer to
    // their parent. For a textless icon in a button with the text "Open" that is the button, and
    // moving between the two leaves the tip up because the source stays the same.
    LControl* tipSource = control;
    while (tipSource != nullptr && tipSource->UsesParentToolTip() && tipSource->GetToolTipText().IsEmpty())
    {
        KZ_ASSERT (tipSource->GetParent() != nullptr);
        tipSource = tipSource->GetParent().Get();
    }
    // No tip is shown for a control that holds the capture, nor for a source without text.
    if (tipSource != nullptr && (control == mCaptureControl.Get() || tipSource->GetToolTipText().IsEmpty()))
        tipSource = nullptr;
    if (tipSource != mToolTipControl.Get())
    {
        // The field is updated before either control is called, so a call back into the window
        // sees the new state; the local reference keeps the old control alive meanwhile. The hover
        // change below works the same way.
        RCPtr<LControl> old (std::move (mToolTipControl));
        mToolTipControl = tipSource;
        if (old != nullptr)
            old->ShowToolTip (false);
        if (tipSource != nullptr)
            tipSource->ShowToolTip (true);
    }

    RCPtr<LControl> old (std::move (mHoverControl));
    mHoverControl = control;
    // A control with neither a parent nor a root window has been taken out of its tree and gets no
    // leave call.
    if (old != nullptr && (old->GetParent() != nullptr || old->GetRootWindow() != nullptr))
        old->OnMouseLeave();
    if (control != nullptr)
        control->OnMouseEnter();
    return KZ_OK;
}

// Hit-tests the tree from the root control, with the point taken relative to its rounded position,
// and moves the hover to the result on request, including to nothing. Without a root control it
// returns null and leaves both the hover and localPoint untouched.
RCPtr<LControl> LRootWindow::FindControlAt (const PointT<std::int32_t>& point, bool updateHover,
                                            PointT<std::int32_t>* localPoint)
{
    if (mRootControl == nullptr)
        return nullptr;
    RCPtr<LControl> root = mRootControl;
    const PointT<std::int32_t> origin = RoundedPosition (PointT<double> (root->GetRect().x, root->GetRect().y));
    std::int32_t zLimit = INT32_MIN;
    PointT<double> local;
    RCPtr<LControl> found =
        root->FindControlAt (PointT<double> (point.x - origin.x, point.y - origin.y), true, zLimit, local);
    if (updateHover)
        SetHoverControl (found);
    if (localPoint != nullptr)
        *localPoint = RoundedPosition (local);
    return found;
}

// Repeats the hit test where the pointer is now, which brings the hover up to date when controls
// have moved beneath a resting pointer and no mouse move arrives.
void LRootWindow::UpdateHoverAtPointer() { FindControlAt (GetMousePosition(), true); }

//==============================================================================
// Pointer and keyboard state

bool LRootWindow::IsActive() { return mOSWindow != nullptr && mOSWindow->IsActiveWindow(); }

PointT<std::int32_t> LRootWindow::GetMousePosition()
{
    if (mOSWindow == nullptr)
        return PointT<std::int32_t>();
    // An active window asks the OS window for the position; an inactive one converts the
    // application's screen position to its own coordinates.
    if (IsActive())
        return ToInt (mOSWindow->GetCursorPos());
    return ToInt (mOSWindow->ScreenToClient (IApplicationServices::Get().GetScreenMousePosition()));
}

std::uint32_t LRootWindow::GetMouseButtons()
{
    if (mOSWindow == nullptr)
        return 0;
    std::uint32_t buttons = IsActive() ? mOSWindow->GetMouseButtons() : IApplicationServices::Get().GetMouseButtons();
    // Buttons held by the window's individual pointers are merged in: 1 from the system and 2 from
    // a pointer give 3.
    for (std::uint32_t held : mPointerButtons)
        buttons |= held;
    return buttons;
}

std::uint32_t LRootWindow::GetModifiers()
{
    std::uint32_t modifiers = 0;
    // Pairs each key code with the bit it sets: with 17 and 16 down the result is 0x1 | 0x8 = 0x9.
    // A key whose state cannot be read counts as up.
    const struct
    {
        int key;
        std::uint32_t bit;
    } keys[] = { { 17, 0x1 }, { 16, 0x8 }, { 18, 0x40 } };
    for (const auto& k : keys)
    {
        bool down = false;
        if (IApplicationServices::Get().IsKeyDown (k.key, down) >= 0 && down)
            modifiers |= k.bit;
    }
    return modifiers;
}

// A pointer counts only if it holds all the buttons asked for: with a mask of 3, one holding just
// 1 is left out. A mask of 0 matches every pointer.
int LRootWindow::CountPointersDown (std::uint32_t buttons) const
{
    int count = 0;
    for (std::uint32_t held : mPointerButtons)
        if ((held & buttons) == buttons)
            ++count;
    return count;
}

// An index out of range simply reads as no buttons held, without the assertion PointerButtonsOf
// makes.
std::uint32_t LRootWindow::GetPointerButtons (int pointerIndex) const
{
    return pointerIndex >= 0 && pointerIndex < kPointerCount ? mPointerButtons[pointerIndex] : 0;
}

std::uint32_t* LRootWindow::PointerButtonsOf (int pointerIndex)
{
    // Outside input: reported, never used as an index.
    if (pointerIndex < 0 || pointerIndex >= kPointerCount)
    {
        KZ_ASSERT (false);
        return nullptr;
    }
    return &mPointerButtons[pointerIndex];
}

CursorHandle LRootWindow::SetCursor (CursorHandle cursor)
{
    if (mOSWindow == nullptr)
        return nullptr;
    if (cursor == nullptr)
        cursor = IApplicationServices::Get().LoadCursor ("UI_CURSOR_ARROW");
    return mOSWindow->SetCursor (cursor);
}

CursorHandle LRootWindow::SetCursor (const StringT& name)
{
    // If no cursor is found for the name, a null result makes the other overload choose the arrow.
    return SetCursor (IApplicationServices::Get().LoadCursor (name));
}

void LRootWindow::SetTextInputActive (bool active, const RCPtr<LControl>& control, int)
{
    if (mOSWindow == nullptr)
        return;
    // Switching text input on needs a control that has the focus, so a late request from one that
    // has lost it is ignored. Switching it off has no such condition.
    if (active && (control == nullptr || ! control->HasFocus()))
        return;
    mOSWindow->SetTextInputActive (active);
}

//==============================================================================
// Events

void LRootWindow::HideToolTip()
{
    // The tip's source stays on record, so the tip does not come back while the hover remains on
    // the same source: SetHoverControl shows one only when the source changes.
    if (RCPtr<LControl> tip = mToolTipControl)
        tip->ShowToolTip (false);
}

void LRootWindow::DeliverHeldReleases()
{
    if (mHeldReleases.empty() || ! IsActive())
        return;
    RCPtr<LRootWindow> keep (this);
    std::vector<HeldRelease> releases;
    // Emptied before the replay because OnMouseButton calls this method again; the nested call
    // then finds nothing to do, and no release is delivered twice.
    releases.swap (mHeldReleases);
    // A release whose click opens another modal box is held again, with
    // those after it.
    for (const HeldRelease& release : releases)
        OnMouseButton (1, release.button, release.modifiers, release.point, release.pointerIndex);
}

void LRootWindow::OnMouseMove (const PointT<long>& point, std::uint32_t modifiers, int pointerIndex)
{
    if (! IsActive())
        return;
    DeliverHeldReleases();
    gDebugTracer.LogLine (6, "location - %d, %d - ", static_cast<int> (point.x), static_cast<int> (point.y));
    RCPtr<LRootWindow> keep (this);
    const PointT<std::int32_t> p = ToInt (point);
    // While captured, the control receives moves outside its own area too: at (100, 50) with the
    // pointer at (90, 60) it gets (-10, 10). The hit test still runs first, so it is told when the
    // pointer crosses its edge.
    if (RCPtr<LControl> capture = mCaptureControl)
    {
        FindControlAt (p, true);
        const PointT<std::int32_t> origin = RoundedPosition (capture->GetScreenRect());
        capture->OnMouseMove (RCPtr<LPointWithModifiersParam> (new LPointWithModifiersParam (
            PointT<std::int32_t> (p.x - origin.x, p.y - origin.y), modifiers, pointerIndex)));
        return;
    }
    PointT<std::int32_t> local;
    if (RCPtr<LControl> target = FindControlAt (p, true, &local))
        target->OnMouseMove (RCPtr<LPointWithModifiersParam> (new LPointWithModifiersParam (local, modifiers, pointerIndex)));
}

// Kind 0 is a press, 1 a release and 2 the press of a double click. A press goes to the capture
// holder or else to the control under the point; a release goes to the capture holder alone, so a
// control that did not take the capture gets no OnMouseUp.
void LRootWindow::OnMouseButton (int kind, std::uint32_t button, std::uint32_t modifiers, const PointT<long>& point,
                                 int pointerIndex)
{
    if (! IsActive())
    {
        // While the window is inactive, a release is kept if this pointer pressed the button here,
        // and all other button events are dropped. Losing it would leave the button marked as held
        // and the capturing control waiting for its OnMouseUp.
        if (kind == 1 && (GetPointerButtons (pointerIndex) & button) != 0)
            mHeldReleases.push_back ({ button, modifiers, point, pointerIndex });
        return;
    }
    RCPtr<LRootWindow> keep (this);
    DeliverHeldReleases();
    const PointT<std::int32_t> p = ToInt (point);
    const PointT<std::int32_t> known = GetMousePosition();
    // If the pointer is known to be elsewhere, a move to the event's point is delivered first, so
    // the hover matches the place of the click.
    if (p.x != known.x || p.y != known.y)
        OnMouseMove (point, modifiers, pointerIndex);
    HideToolTip();

    if (kind == 1)
    {
        // Updated before the test for a capture holder, so the held state is right even if no
        // control receives the release, and before GetMouseButtons is read for the event.
        if (std::uint32_t* held = PointerButtonsOf (pointerIndex))
            *held &= ~button;
        RCPtr<LControl> capture = mCaptureControl;
        if (capture == nullptr)
            return;
        if (button != 1 && button != 2 && button != 4)
        {
            KZ_ASSERT (false);
            return;
        }
        // The bit set by a double-click press marks the matching release as well and is used up by
        // it. After kind 2 with button 1, the next release of button 1 reports a double click and
        // the one after that does not.
        const bool doubleClick = (mDoubleClickButtons & button) != 0;
        mDoubleClickButtons &= ~button;
        const PointT<std::int32_t> origin = RoundedPosition (capture->GetScreenRect());
        capture->OnMouseUp (RCPtr<LMouseButtonParam> (
            new LMouseButtonParam (static_cast<std::int32_t> (button), PointT<std::int32_t> (p.x - origin.x, p.y - origin.y),
                                   modifiers, doubleClick, GetMouseButtons(), pointerIndex)));
        return;
    }

    if (kind != 0 && kind != 2)
    {
        KZ_ASSERT (false);
        kind = 2;
    }
    if (std::uint32_t* held = PointerButtonsOf (pointerIndex))
        *held |= button;
    RCPtr<LControl> target = mCaptureControl;
    PointT<std::int32_t> local;
    if (target != nullptr)
    {
        const PointT<std::int32_t> origin = RoundedPosition (target->GetScreenRect());
        local = PointT<std::int32_t> (p.x - origin.x, p.y - origin.y);
    }
    else
        target = FindControlAt (p, true, &local);
    if (target == nullptr || (button != 1 && button != 2 && button != 4))
        return;
    const bool doubleClick = kind == 2;
    // A plain press clears the bit, so a double click whose release reached no control does not
    // mark a later click.
    if (doubleClick)
        mDoubleClickButtons |= button;
    else
        mDoubleClickButtons &= ~button;
    target->OnMouseDown (RCPtr<LMouseButtonParam> (new LMouseButtonParam (static_cast<std::int32_t> (button), local, modifiers,
                                                                          doubleClick, GetMouseButtons(), pointerIndex)));
}

void LRootWindow::OnMouseWheel (const PointT<long>& point, std::uint32_t modifiers, int kind)
{
    if (! IsActive())
        return;
    RCPtr<LRootWindow> keep (this);
    DeliverHeldReleases();
    HideToolTip();
    const PointT<std::int32_t> p = ToInt (point);
    RCPtr<LControl> target = mCaptureControl != nullptr ? mCaptureControl : FindControlAt (p, true);
    if (target == nullptr)
        return;
    KZ_ASSERT (kind >= 0 && kind <= 3);
    // The wheel event carries window coordinates, unlike move and button events, which are
    // converted to the target's. The same object can thus be passed on to the focused control
    // below.
    RCPtr<LMouseWheelParam> param (new LMouseWheelParam (p, modifiers, kind));
    const bool horizontal = kind == 2 || kind == 3;
    const KZRESULT result = horizontal ? target->OnMouseWheelHorizontal (param) : target->OnMouseWheel (param);
    // KZ_S_FALSE means the target made no use of the wheel; the focused control then gets one try,
    // unless it is the target itself.
    if (result != KZ_S_FALSE)
        return;
    if (RCPtr<LControl> focused = mCurFocusedControlRCPtr)
        if (focused != target)
            horizontal ? focused->OnMouseWheelHorizontal (param) : focused->OnMouseWheel (param);
}

void LRootWindow::DispatchKeyParam (const RCPtr<LKeyParam>& key)
{
    if (key == nullptr)
        return;
    RCPtr<LRootWindow> keep (this);
    EnsureQueueTarget();
    HideToolTip();
    // A focused control gets the key and its result is not looked at, so the hot keys below are
    // not tried after it, even if it made no use of the key.
    if (RCPtr<LControl> focused = mCurFocusedControlRCPtr)
    {
        focused->OnKeyDown (key);
        return;
    }
    // Nothing has the focus: the window's hot keys, then the application's.
    if (mHotKeys->ProcessKey (key->key) == KZ_S_FALSE)
        if (RCPtr<LGlobalHotKeyManager> global = IApplicationServices::Get().GetGlobalHotKeyManager())
            global->ProcessKey (key->key);
}

// Shift reverses the direction. With a single root window the focus starts over in its own tree;
// with several, the next or previous window is activated, wrapping round at the ends. Nothing
// happens while a modal loop runs.
void LRootWindow::NavigateFocus (const RCPtr<LKeyParam>& key)
{
    if (! IsActive())
    {
        KZ_ASSERT (false);
        return;
    }
    if (mOSWindow->IsModalRunning() || key == nullptr)
        return;
    RCPtr<LRootWindow> keep (this);
    const bool backward = key->key.HasShift();
    IApplicationServices& app = IApplicationServices::Get();
    const std::uint32_t count = app.GetRootWindowCount();
    if (count <= 1)
    {
        if (RCPtr<LControl> root = mRootControl)
        {
            if (root->HasOrContainsFocus())
                root->KillFocus();
            root->SetFocus (! backward);
        }
        return;
    }
    std::uint32_t index = 0;
    while (index < count && app.GetRootWindow (index).Get() != this)
        ++index;
    if (index == count)
        return;
    // Adding count before subtracting 1 keeps the unsigned value from wrapping below zero: of
    // three windows, going back from 0 gives (0 + 3 - 1) % 3 = 2, and going forward from 2 gives
    // 0.
    const std::uint32_t next = backward ? (index + count - 1) % count : (index + 1) % count;
    if (RCPtr<LRootWindow> window = app.GetRootWindow (next))
        window->ActivateWindow();
}

KZRESULT LRootWindow::ActivateWindow()
{
    if (mOSWindow == nullptr)
        return KZ_E_FAIL;
    if (mOSWindow->IsActiveWindow())
        return KZ_S_FALSE;
    mOSWindow->SetKeyboardFocus();
    return KZ_OK;
}

//==============================================================================
// Pending work

void LRootWindow::QueueKey (const RCPtr<LKeyParam>& key)
{
    if (key != nullptr)
        mKeyQueue.Push (key);
}

// Works in a fixed order: held releases, keys, notifications, then the close. Returns 1 when
// ProcessQueue reports that work is left over, else 0.
int LRootWindow::ProcessPendingWork (bool idle)
{
    RCPtr<LRootWindow> keep (this);
    EnsureQueueTarget();
    // A window about to close starts no click.
    if (! mCloseRequested)
        DeliverHeldReleases();
    // The queue is tested again after each key, so keys that a handler adds are dispatched in the
    // same call.
    while (! mKeyQueue.IsEmpty())
        DispatchKeyParam (mKeyQueue.Pop());
    const bool remaining = ProcessQueue (idle);
    if (mCloseRequested && mOSWindow != nullptr)
    {
        // Reset before the window is closed, so that one request closes it once even if
        // CloseWindow leads back into this method.
        mCloseRequested = false;
        mOSWindow->CloseWindow (static_cast<int> (reinterpret_cast<std::intptr_t> (mCloseParam)));
    }
    return remaining ? 1 : 0;
}

void LRootWindow::OnCloseRequested()
{
    // A dialog as root control is ended through EndDialog, which gives it its own way of closing;
    // any other window is closed by request.
    if (const RCPtr<LDialog> dialog = RCPtr<LDialog> (mRootControl))
        dialog->EndDialog (2);
    else
        RequestClose (nullptr);
}

KZRESULT LRootWindow::RequestClose (void* parameter)
{
    if (mOSWindow == nullptr)
        return KZ_E_FAIL;
    // Just records the wish, so a control can ask from inside an event handler without the window
    // closing beneath it; ProcessPendingWork carries it out. A second request before then replaces
    // the parameter, which is passed to CloseWindow as an int.
    mCloseParam = parameter;
    mCloseRequested = true;
    return KZ_OK;
}

} // namespace KZ
