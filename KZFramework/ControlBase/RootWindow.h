#pragma once

#include "Application/WindowOSServices.h"
#include "ControlBase/ControlEventParams.h"
#include "Notification/NotificationCenter.h"
#include "Notification/NotificationDistributor.h"
#include "ObjectBase/RefCountedObject.h"
#include "System/KeyCode.h"
#include "Utilities/Graphics/RgnLight.h"
#include "Utilities/Storage/RCPtrQueue.h"
#include "Utilities/Threading/Mutex.h"

#include <cstdint>
#include <vector>

namespace KZ
{

class LControl;
class LGlobalHotKeyManager;
class LRenderer;

// Binds one tree of controls to one top-level window: owns the root control,
// knows the focused, capturing and hovered controls, collects the invalid
// area and paints it, and turns the OS window's pointer, wheel and key
// events into control input. It is a distributor (controls register
// "NID_IDLE" with it) and a queue of its own, drained with its queued keys
// and a pending close at every idle tick by ProcessPendingWork. Works without
// an OS window (null), as off-screen use needs; pointer events then go
// nowhere. Message thread only, except the invalid region (its own mutex)
// and QueueKey.
class LRootWindow : public LNotificationDistributor, public LNotificationQueue
{
public:
    static constexpr int kPointerCount = 10;

    // The painting order record of the controls drawn outside their parents.
    struct SortControl
    {
        std::int32_t index;
        std::int32_t zOrder;
    };

    LRootWindow (const RCPtr<LRenderer>& renderer, IWindowOSServices* osWindow);
    ~LRootWindow() override;

    const RCPtr<LRenderer>& GetRenderer() const noexcept { return mRenderer; }
    IWindowOSServices* GetServices() const noexcept { return mOSWindow; }

    //==========================================================================
    // The root control
    // Creates the named top-level control of the current skin through the
    // application's factory and installs it; an empty name installs none.
    KZRESULT LoadControl (const StringT& name);
    // Forgets focus, capture and hover, detaches the former control, loads
    // the new one's "GHK." hot keys, attaches it and makes it fill the window.
    KZRESULT SetRootControl (const RCPtr<LControl>& control);
    const RCPtr<LControl>& GetRootControl() const noexcept { return mRootControl; }
    const RCPtr<LGlobalHotKeyManager>& GetHotKeys() const noexcept { return mHotKeys; }

    // The deepest control at a window point and the point in its
    // coordinates; updateHover makes it the hover control.
    virtual RCPtr<LControl> FindControlAt (const PointT<std::int32_t>& point, bool updateHover,
                                           PointT<std::int32_t>* localPoint = nullptr);
    // Hovers whatever lies under the pointer now.
    void UpdateHoverAtPointer();

    //==========================================================================
    // Size and place, from the OS window (1024 x 768 without one).
    void GetSize (std::int32_t& width, std::int32_t& height);
    SizeT<long> GetSize();
    void GetBounds (std::int32_t& x, std::int32_t& y, std::int32_t& width, std::int32_t& height);
    PointT<long> WindowToScreen (const PointT<long>& point);
    bool IsFullScreen();
    // The proposal becomes what the root control's size rules allow, at
    // least 1 x 1; 1 when it changed.
    int ConstrainWindowSize (SizeT<long>& size);
    virtual void OnWindowResized (const SizeT<long>& size);
    // Screen rectangle; a change invalidates the whole root control.
    void UpdateWindowBounds (const RectT<long>& bounds);

    //==========================================================================
    // Invalidation and painting
    void InvalidateAll();
    // Clipped to the window; adds to the invalid region (any thread) and
    // asks the OS window to repaint the clipped rectangle.
    void InvalidateRect (const RectT<std::int32_t>& rect);
    void InvalidateRegion (const RgnLight& region);
    void TakeInvalidRegion (RgnLight& out);
    virtual void Paint (const RgnLight& region);

    //==========================================================================
    // Focus, capture, hover
    void SetFocusedControl (const RCPtr<LControl>& control);
    const RCPtr<LControl>& GetFocusedControl() const noexcept { return mCurFocusedControlRCPtr; }
    const RCPtr<LControl>& GetPrevFocusedControl() const noexcept { return mPrevFocusedControl; }
    bool HasFocusedControl() const noexcept { return mCurFocusedControlRCPtr != nullptr; }
    void OnControlUnfocused (const RCPtr<LControl>& control);
    void RestoreFocus();
    void ResetHoverAndFocus();
    KZRESULT SetCapture (const RCPtr<LControl>& control);
    // Ends control's capture; for a control that no longer holds it, nothing.
    KZRESULT ReleaseCapture (const LControl* control);
    const RCPtr<LControl>& GetCaptureControl() const noexcept { return mCaptureControl; }
    KZRESULT SetHoverControl (const RCPtr<LControl>& control);
    const RCPtr<LControl>& GetHoverControl() const noexcept { return mHoverControl; }
    const RCPtr<LControl>& GetToolTipControl() const noexcept { return mToolTipControl; }

    //==========================================================================
    // Pointer and keyboard state
    PointT<std::int32_t> GetMousePosition();
    // The OS window's buttons and every touch pointer's held buttons.
    std::uint32_t GetMouseButtons();
    // 0x1 Ctrl, 0x8 Shift, 0x40 Alt.
    std::uint32_t GetModifiers();
    int CountPointersDown (std::uint32_t buttons) const;
    std::uint32_t GetPointerButtons (int pointerIndex) const;
    // The cursor it replaced; null shows the application's arrow.
    CursorHandle SetCursor (CursorHandle cursor);
    CursorHandle SetCursor (const StringT& name);
    void SetTextInputActive (bool active, const RCPtr<LControl>& control, int mode);

    //==========================================================================
    // Events from the OS window; ignored unless it is the active window,
    // except the release of a press this window took: a modal box that
    // opened in the press's handler runs while the finger lifts, and the
    // release is carried out once this window is active again (before any
    // later pointer event, or at the next ProcessPendingWork), so the
    // pressed control ends its press and the next tap reaches its target.
    virtual void OnMouseMove (const PointT<long>& point, std::uint32_t modifiers, int pointerIndex);
    // kind 0 press, 1 release, 2 double click; button 1 left, 2 middle, 4 right.
    virtual void OnMouseButton (int kind, std::uint32_t button, std::uint32_t modifiers, const PointT<long>& point,
                                int pointerIndex);
    // kind 0, 1 vertical, 2, 3 horizontal.
    virtual void OnMouseWheel (const PointT<long>& point, std::uint32_t modifiers, int kind);
    // The focused control's turn, after a shown tool tip is hidden.
    virtual void DispatchKeyParam (const RCPtr<LKeyParam>& key);
    // The window's close button: a dialog is ended with 2 (its subscribers
    // may refuse); any other root control's window is asked to close.
    virtual void OnCloseRequested();

    // Tab left the outermost control: wrap inside this window, or move to
    // the next (previous with Shift) window.
    void NavigateFocus (const RCPtr<LKeyParam>& key);
    // 1 when already active, KZ_E_FAIL without an OS window.
    KZRESULT ActivateWindow();

    // Keys for the next ProcessPendingWork (any thread).
    void QueueKey (const RCPtr<LKeyParam>& key);
    // Hands the queued keys on, delivers the queued notifications (and
    // "NID_IDLE" when idle), then carries out a close request. 1 when
    // notifications are still queued, else 0.
    int ProcessPendingWork (bool idle);
    // Recorded now, carried out by the next ProcessPendingWork; KZ_E_FAIL
    // without an OS window.
    KZRESULT RequestClose (void* parameter);
    bool IsCloseRequested() const noexcept { return mCloseRequested; }

    // Drops the clients, the OS window and the root control and shuts the
    // queue down.
    KZRESULT RemoveContainedReferences() override;

private:
    // The queue delivers through this window's own distributor.
    void EnsureQueueTarget();
    bool IsActive();
    void HideToolTip();
    void RenderControls (const RCPtr<LControl>& control, const RgnLight& region, bool deferredPass);
    // The pointer's held buttons, or null (reported) for a bad index.
    std::uint32_t* PointerButtonsOf (int pointerIndex);
    // The releases held while another window was modal, once this one is active.
    void DeliverHeldReleases();

    struct HeldRelease
    {
        std::uint32_t button;
        std::uint32_t modifiers;
        PointT<long> point;
        int pointerIndex;
    };

    RCPtr<LRenderer> mRenderer;
    IWindowOSServices* mOSWindow;
    std::int32_t mWindowBounds[4] = { 0, 0, 1024, 768 };
    RCPtr<LControl> mRootControl;
    Mutex mInvalidRegionMutex;
    RgnLight mInvalidRegion;
    std::uint32_t mDoubleClickButtons = 0;
    RCPtr<LGlobalHotKeyManager> mHotKeys;
    RCPtr<LControl> mCurFocusedControlRCPtr;
    RCPtr<LControl> mPrevFocusedControl;
    RCPtr<LControl> mHoverControl;
    RCPtr<LControl> mToolTipControl;
    RCPtr<LControl> mCaptureControl;
    bool mCloseRequested = false;
    void* mCloseParam = nullptr;
    Mutex mKeyQueueMutex;
    RCPtrQueue<LKeyParam> mKeyQueue;
    std::uint32_t mPointerButtons[kPointerCount] = {};
    std::vector<HeldRelease> mHeldReleases;
};

} // namespace KZ
