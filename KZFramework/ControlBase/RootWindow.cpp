#include "ControlBase/RootWindow.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/HotKeyManager.h"
#include "Renderer/Renderer.h"

namespace KZ
{

LRootWindow::LRootWindow (const RCPtr<LRenderer>& renderer, IWindowOSServices* services)
    : mRenderer (renderer), mServices (services), mKeyQueue (&mKeyQueueMutex)
{
    mHotKeys = new LGlobalHotKeyManager (GetPostingReceiver());
}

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
    if (name.IsEmpty())
        return SetRootControl (nullptr);
    RCPtr<LControlFactory> factory = IApplicationServices::Get().GetControlFactory();
    if (factory == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    RCPtr<LControl> control = factory->CreateControlByName (name, RCPtr<LRootWindow> (this));
    if (control == nullptr)
        return KZ_E_FAIL;
    return SetRootControl (control);
}

KZRESULT LRootWindow::SetRootControl (const RCPtr<LControl>& control)
{
    RCPtr<LRootWindow> keep (this);
    if (mRootControl != nullptr)
    {
        RCPtr<LControl> former = mRootControl;
        mRootControl = nullptr;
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
    if (control->GetStringTable() != nullptr)
        mHotKeys->LoadHotKeys (control->GetStringTable(), "GHK");
    if (control->GetRootWindow().Get() != this)
        control->AttachToRootWindow (keep);
    if (control->GetRootWindow().Get() == this)
        AdjustContainedRefCount (1);
    if (control->GetLayout() != nullptr)
    {
        LLayoutDescriptor& layout = *control->GetLayout();
        layout.XPositionReference = layout.YPositionReference = LayoutReference::Client;
        layout.XPositionRel = layout.YPositionRel = 0.0f;
        layout.XPositionAbs = layout.YPositionAbs = 0.0;
        layout.XSizeReference = layout.YSizeReference = LayoutReference::Client;
        layout.XSizeRel = layout.YSizeRel = 1.0f;
        layout.XSizeAbs = layout.YSizeAbs = 0.0;
        control->UpdateLayout();
    }
    Invalidate (RgnRect (0, 0, static_cast<std::int32_t> (mSize.width), static_cast<std::int32_t> (mSize.height)));
    return KZ_OK;
}

KZRESULT LRootWindow::RemoveContainedReferences()
{
    UnregisterAllClients();
    mServices = nullptr;
    SetRootControl (nullptr);
    return LNotificationQueue::RemoveContainedReferences();
}

//==============================================================================
void LRootWindow::OnMouseMove (const PointT<long>&, std::uint32_t, int) {}

void LRootWindow::OnMouseButton (int, std::uint32_t, std::uint32_t, const PointT<long>&, int) {}

void LRootWindow::DispatchKeyParam (const RCPtr<LKeyParam>& key)
{
    if (key == nullptr)
        return;
    EnsureQueueTarget();
    // Until the focused control takes keys, the window's hot keys have them.
    if (mHotKeys->ProcessKey (key->key) == KZ_S_FALSE)
        if (RCPtr<LGlobalHotKeyManager> global = IApplicationServices::Get().GetGlobalHotKeyManager())
            global->ProcessKey (key->key);
}

void LRootWindow::QueueKey (const RCPtr<LKeyParam>& key)
{
    if (key != nullptr)
        mKeyQueue.Push (key);
}

int LRootWindow::ProcessPendingWork (bool idle)
{
    RCPtr<LRootWindow> keep (this);
    EnsureQueueTarget();
    while (! mKeyQueue.IsEmpty())
        DispatchKeyParam (mKeyQueue.Pop());
    const bool remaining = ProcessQueue (idle);
    if (mCloseRequested && mServices != nullptr)
    {
        mCloseRequested = false;
        mServices->CloseWindow (static_cast<int> (reinterpret_cast<std::intptr_t> (mCloseParam)));
    }
    return remaining ? 1 : 0;
}

KZRESULT LRootWindow::RequestClose (void* parameter)
{
    if (mServices == nullptr)
        return KZ_E_FAIL;
    mCloseParam = parameter;
    mCloseRequested = true;
    return KZ_OK;
}

void LRootWindow::Render (const RgnLight& region)
{
    if (mRenderer == nullptr)
        return;
    for (const RgnNode* n = region.GetFirst(); n != nullptr; n = n->next)
    {
        const RgnRect& r = n->rect;
        mRenderer->FillRect (RectT<long> (r.left, r.top, long (r.right) - r.left, long (r.bottom) - r.top), mBackground,
                             true);
    }
}

//==============================================================================
void LRootWindow::Invalidate (const RgnRect& rect)
{
    {
        MutexLock lock (mRegionMutex);
        mInvalidRegion.AddRect (rect);
    }
    if (mServices != nullptr)
        mServices->InvalidateRect (RectT<long> (rect.left, rect.top, long (rect.right) - rect.left,
                                                long (rect.bottom) - rect.top));
}

void LRootWindow::TakeInvalidRegion (RgnLight& out)
{
    MutexLock lock (mRegionMutex);
    if (mSizeChanged)
    {
        mInvalidRegion.AddRect (RgnRect (0, 0, static_cast<std::int32_t> (mSize.width),
                                         static_cast<std::int32_t> (mSize.height)));
        mSizeChanged = false;
    }
    out.Clear();
    out.AddRegion (mInvalidRegion);
    mInvalidRegion.Clear();
}

void LRootWindow::SetSize (const SizeT<long>& size)
{
    {
        MutexLock lock (mRegionMutex);
        if (size == mSize)
            return;
        mSize = size;
        mSizeChanged = true;
    }
    if (mRootControl != nullptr)
        mRootControl->UpdateLayout();
}

void LRootWindow::GetSize (std::int32_t& width, std::int32_t& height) const
{
    width = static_cast<std::int32_t> (mSize.width);
    height = static_cast<std::int32_t> (mSize.height);
}

void LRootWindow::GetBounds (std::int32_t& x, std::int32_t& y, std::int32_t& width, std::int32_t& height) const
{
    PointT<long> origin;
    if (mServices != nullptr)
        origin = mServices->ClientToScreen (PointT<long> (0, 0));
    x = static_cast<std::int32_t> (origin.x);
    y = static_cast<std::int32_t> (origin.y);
    GetSize (width, height);
}

} // namespace KZ
