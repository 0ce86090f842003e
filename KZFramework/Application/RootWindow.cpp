/*
 * Collects the areas that need repainting and hands them over to whoever paints. Invalidate adds
 * rectangles to a shared region under a mutex, TakeInvalidRegion moves that region out and leaves
 * it empty, and Render fills each rectangle of the region it is given with the background colour.
 */
#include "Application/RootWindow.h"

#include "Renderer/Renderer.h"

namespace KZ
{

LRootWindow::LRootWindow (const RCPtr<LRenderer>& renderer, IWindowOSServices* services)
    : mRenderer (renderer), mServices (services)
{
}

LRootWindow::~LRootWindow() = default;

void LRootWindow::OnMouseMove (const PointT<long>&, std::uint32_t, int) {}

void LRootWindow::OnMouseButton (int, std::uint32_t, std::uint32_t, const PointT<long>&, int) {}

void LRootWindow::DispatchKeyParam (const RCPtr<LKeyParam>&) {}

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

void LRootWindow::Close() { mCloseRequested = true; }

void LRootWindow::Invalidate (const RgnRect& rect)
{
    {
        MutexLock lock (mRegionMutex);
        mInvalidRegion.AddRect (rect);
    }
    // The inner block has released the mutex by now, so a service that takes the invalid region
    // during this call does not block on it.
    if (mServices != nullptr)
        mServices->InvalidateRect (RectT<long> (rect.left, rect.top, long (rect.right) - rect.left,
                                                long (rect.bottom) - rect.top));
}

void LRootWindow::TakeInvalidRegion (RgnLight& out)
{
    MutexLock lock (mRegionMutex);
    // mSizeChanged starts out true, so the first take covers the whole window even if SetSize was
    // never called with a new size.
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
    MutexLock lock (mRegionMutex);
    if (size != mSize)
    {
        mSize = size;
        mSizeChanged = true;
    }
}

} // namespace KZ
