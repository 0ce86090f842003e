#pragma once

#include "Application/WindowOSServices.h"
#include "ControlBase/ControlEventParams.h"
#include "ObjectBase/RefCountedObject.h"
#include "System/KeyCode.h"
#include "Utilities/Graphics/RgnLight.h"
#include "Utilities/Threading/Mutex.h"

namespace KZ
{

class LRenderer;

// The framework's window inside a top-level window: it keeps the renderer,
// the window services and the invalid region. The control tree is not part of
// it yet: Render fills the region with the background colour, and the event
// entry points are virtual so that the control layer (and tests) can take
// them over.
class LRootWindow : public virtual LRefCountedObject
{
public:
    LRootWindow (const RCPtr<LRenderer>& renderer, IWindowOSServices* services);
    ~LRootWindow() override;

    const RCPtr<LRenderer>& GetRenderer() const noexcept { return mRenderer; }
    IWindowOSServices* GetServices() const noexcept { return mServices; }

    // keyState bits: 0x01 ctrl, 0x08 shift, 0x40 alt.
    virtual void OnMouseMove (const PointT<long>& position, std::uint32_t keyState, int pointerIndex);
    // type 0 press, 1 release, 2 double click; button 1 left, 2 middle, 4 right.
    virtual void OnMouseButton (int type, std::uint32_t button, std::uint32_t keyState, const PointT<long>& position,
                                int pointerIndex);
    virtual void DispatchKeyParam (const RCPtr<LKeyParam>& key);
    virtual void Render (const RgnLight& region);
    virtual void Close();
    virtual bool HasFocusedControl() const { return false; }

    // Adds to the invalid region (any thread) and asks the window to repaint.
    void Invalidate (const RgnRect& rect);
    // The whole window first when its size changed since the last paint;
    // then copies the invalid region into out and clears it.
    void TakeInvalidRegion (RgnLight& out);
    void SetSize (const SizeT<long>& size);
    const SizeT<long>& GetSize() const noexcept { return mSize; }
    bool IsCloseRequested() const noexcept { return mCloseRequested; }

    void SetBackgroundColor (const Color& color) { mBackground = color; }

private:
    RCPtr<LRenderer> mRenderer;
    IWindowOSServices* mServices;
    Mutex mRegionMutex;
    RgnLight mInvalidRegion;
    SizeT<long> mSize;
    bool mSizeChanged = true;
    bool mCloseRequested = false;
    Color mBackground { 0.0f, 0.0f, 0.0f, 1.0f };
};

} // namespace KZ
