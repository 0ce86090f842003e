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

namespace KZ
{

class LControl;
class LGlobalHotKeyManager;
class LRenderer;

// Binds one tree of controls to one top-level window. It is a distributor
// (controls register "NID_IDLE" with it) and a queue of its own, drained with
// its queued keys and a pending close at every idle tick by
// ProcessPendingWork. Works without an OS window (services null), as tests
// and off-screen use need. Painting fills the invalid region with the
// background colour until the controls draw themselves.
class LRootWindow : public LNotificationDistributor, public LNotificationQueue
{
public:
    LRootWindow (const RCPtr<LRenderer>& renderer, IWindowOSServices* services);
    ~LRootWindow() override;

    const RCPtr<LRenderer>& GetRenderer() const noexcept { return mRenderer; }
    IWindowOSServices* GetServices() const noexcept { return mServices; }

    //==========================================================================
    // The root control
    // Creates the named top-level control of the current skin through the
    // application's factory and installs it; an empty name installs none.
    KZRESULT LoadControl (const StringT& name);
    // Detaches the former control, loads the new one's "GHK" hot keys and
    // attaches it to this window, filling it.
    KZRESULT SetRootControl (const RCPtr<LControl>& control);
    const RCPtr<LControl>& GetRootControl() const noexcept { return mRootControl; }
    const RCPtr<LGlobalHotKeyManager>& GetHotKeys() const noexcept { return mHotKeys; }

    //==========================================================================
    // Events from the OS window. keyState bits: 0x01 ctrl, 0x08 shift, 0x40 alt.
    virtual void OnMouseMove (const PointT<long>& position, std::uint32_t keyState, int pointerIndex);
    // type 0 press, 1 release, 2 double click; button 1 left, 2 middle, 4 right.
    virtual void OnMouseButton (int type, std::uint32_t button, std::uint32_t keyState, const PointT<long>& position,
                                int pointerIndex);
    // The focused control's turn; unhandled keys go to the window's hot keys.
    virtual void DispatchKeyParam (const RCPtr<LKeyParam>& key);
    virtual void Render (const RgnLight& region);
    // The close button of a window that is not the main one.
    virtual void Close() { RequestClose (nullptr); }
    virtual bool HasFocusedControl() const { return false; }

    // Keys for the next ProcessPendingWork (any thread).
    void QueueKey (const RCPtr<LKeyParam>& key);
    // Hands the queued keys on, delivers the queued notifications (and
    // "NID_IDLE" when idle), then carries out a close request. 1 when
    // notifications are still queued, else 0.
    int ProcessPendingWork (bool idle);
    // Recorded now, carried out by the next ProcessPendingWork; KZ_E_FAIL
    // without an OS window.
    KZRESULT RequestClose (void* parameter);

    //==========================================================================
    // Adds to the invalid region (any thread) and asks the window to repaint.
    void Invalidate (const RgnRect& rect);
    // The whole window first when its size changed since the last paint;
    // then copies the invalid region into out and clears it.
    void TakeInvalidRegion (RgnLight& out);
    void SetSize (const SizeT<long>& size);
    const SizeT<long>& GetSize() const noexcept { return mSize; }
    void GetSize (std::int32_t& width, std::int32_t& height) const;
    // Screen position and size of the window.
    void GetBounds (std::int32_t& x, std::int32_t& y, std::int32_t& width, std::int32_t& height) const;
    bool IsCloseRequested() const noexcept { return mCloseRequested; }

    void SetBackgroundColor (const Color& color) { mBackground = color; }

    // Drops the clients, the OS window and the root control and shuts the
    // queue down.
    KZRESULT RemoveContainedReferences() override;

private:
    // The queue delivers through this window's own distributor.
    void EnsureQueueTarget();

    RCPtr<LRenderer> mRenderer;
    IWindowOSServices* mServices;
    Mutex mRegionMutex;
    RgnLight mInvalidRegion;
    SizeT<long> mSize;
    bool mSizeChanged = true;
    Color mBackground { 0.0f, 0.0f, 0.0f, 1.0f };

    RCPtr<LControl> mRootControl;
    RCPtr<LGlobalHotKeyManager> mHotKeys;
    bool mCloseRequested = false;
    void* mCloseParam = nullptr;
    Mutex mKeyQueueMutex;
    RCPtrQueue<LKeyParam> mKeyQueue;
};

} // namespace KZ
