// LControl: drawing through the looks, the children and the offscreen
// surface; invalidation up to the root window.
#include "ControlBase/Control.h"

#include "ControlBase/RootWindow.h"
#include "DebugTracer/DebugTracer.h"

#include <cmath>

namespace KZ
{

namespace
{

// A control without a layout counts as clipped, so it is drawn in its parent's pass and not put on
// the deferred list.
bool ClipsToParentOf (const LControl& control)
{
    return control.GetLayout() == nullptr || control.GetLayout()->ClipToParent;
}

// Zero width or height counts as hidden. Drawing, collecting and invalidating all use this test,
// so they agree on which controls to skip.
bool IsVisibleWithArea (const LControl& control)
{
    return control.IsVisible() && control.GetRect().width > 0.0 && control.GetRect().height > 0.0;
}

// The null test must come first, since the look is dereferenced next. A look with weight 0 costs
// no drawing calls at all.
bool DrawsLook (const RCPtr<LLook>& look, float weight) { return look != nullptr && ! look->IsEmpty() && weight > 0.0f; }

RectT<double> ToDouble (const RectT<long>& r)
{
    return RectT<double> (static_cast<double> (r.x), static_cast<double> (r.y), static_cast<double> (r.width),
                          static_cast<double> (r.height));
}

bool HasArea (const RectT<double>& r) { return r.width > 0.0 && r.height > 0.0; }

RectT<double> ToRect (const RgnRect& r) { return RectT<double> (r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Whole pixels covering the rectangle.
RgnRect CoveringRect (const RectT<double>& r)
{
    // Rounds outwards so that partly covered pixels are included: x 10.2 with width 5.5 ends at
    // 15.7 and gives left 10, right 16.
    return RgnRect (static_cast<std::int32_t> (std::floor (r.x)), static_cast<std::int32_t> (std::floor (r.y)),
                    static_cast<std::int32_t> (std::ceil (r.x + r.width)),
                    static_cast<std::int32_t> (std::ceil (r.y + r.height)));
}

// The rectangles of region that meet rect (window coordinates).
void MeetingRects (const RgnLight& region, const RectT<double>& rect, std::vector<RectT<double>>& out)
{
    out.clear();
    for (const RgnNode* node = region.GetFirst(); node != nullptr; node = node->next)
    {
        const RectT<double> met = IntersectRects (ToRect (node->rect), rect);
        // Rectangles that merely touch give a width or height of 0 and are dropped, so an empty
        // result means there is nothing to redraw.
        if (HasArea (met))
            out.push_back (met);
    }
}

// A name piece for a dump file: no path separators and no parent steps.
StringT SafeNamePiece (const StringT& name)
{
    std::string text (name.GetCString());
    for (std::size_t at; (at = text.find ("..")) != std::string::npos;)
        text.erase (at, 2);
    std::string kept;
    for (char c : text)
        if (c != '/' && c != '\\')
            kept += c;
    return StringT (kept.c_str());
}

} // namespace

//==============================================================================
// Drawing

KZRESULT LControl::Render (const RCPtr<LRenderer>& renderer, const RgnLight& updateRegion,
                           RCPtrArray<LControl>& deferred, bool deferredPass)
{
    // The pass must match the control: clipped controls are drawn with deferredPass false,
    // unclipped ones with true. When the two values are equal, the caller has picked the wrong
    // pass.
    if (deferredPass == ClipsToParentOf (*this))
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    if (renderer == nullptr || ! renderer->CheckContext())
        return KZ_E_INVALIDARG;
    if (! IsVisibleWithArea (*this))
        return KZ_OK;
    // Holds a counted reference for the whole call, because the hooks and the children's drawing
    // may drop the last other one.
    RCPtr<LControl> keep (this);

    // The deferred pass starts at the window's origin: the rectangle is
    // placed where the control lies in the window.
    RectT<double> rect = mRect;
    if (deferredPass)
    {
        // Subtracting the renderer's origin keeps the result right wherever that origin lies: a
        // control at window x 120 with origin x 20 gets rect.x 100, which is drawn at 120 again.
        const PointT<double> screen = GetScreenRect();
        rect.x = screen.x - renderer->GetOrigin().x;
        rect.y = screen.y - renderer->GetOrigin().y;
    }
    const RectT<double> drawn = IntersectRects (rect, renderer->GetClipRect());
    if (! HasArea (drawn))
    {
        // Unclipped descendants may lie outside this control, so they are collected even when
        // nothing of the control itself can be seen.
        if (mOutsideDrawingCount > 0)
            CollectChildrenOutsideDrawing (deferred);
        return KZ_OK;
    }

    // Paired with the PopRenderState at the end of the method. A return added between the two must
    // pop as well, or the clip and opacity would leak into the siblings drawn next.
    renderer->PushClip (rect, drawn, nullptr, true);
    renderer->MultiplyOpacity (mOpacity);
    // The clip rectangle is relative to the renderer's origin while updateRegion is in window
    // coordinates, so the origin is added before the two are compared.
    const RectT<double> windowClip (renderer->GetClipRect().x + renderer->GetOrigin().x,
                                    renderer->GetClipRect().y + renderer->GetOrigin().y,
                                    renderer->GetClipRect().width, renderer->GetClipRect().height);
    std::vector<RectT<double>> meeting;
    MeetingRects (updateRegion, windowClip, meeting);

    if (meeting.empty())
    {
        if (mOutsideDrawingCount > 0)
            CollectChildrenOutsideDrawing (deferred);
    }
    else
    {
        // Done once, before the loops over the looks: the call removes the parts it takes from
        // mSurfaceDirty, so a second call for the next look would find nothing left to redraw.
        RgnLight surfaceRedraw;
        if (mUseOffscreen && mOffscreenSurface != nullptr)
            ClearSurfaceDirtyParts (renderer, surfaceRedraw);

        // The smaller count keeps the index valid in both arrays when they differ in length.
        const std::uint32_t lookCount = std::min (mLooks.GetCount(), mLookWeights.GetCount());
        // Two full rounds over the looks. With looks A and B the order is client A, client B,
        // non-client A, non-client B, so no client part covers another look's frame.
        for (int layer = 0; layer < 2; ++layer)
            for (std::uint32_t i = 0; i < lookCount; ++i)
            {
                const RCPtr<LLook>& look = mLooks.GetAt (i);
                if (! DrawsLook (look, mLookWeights.GetAt (i)))
                    continue;
                // Scopes the weight to one look. With weights 0.25 and 0.75 the second look is
                // drawn at 0.75, not at 0.25 * 0.75.
                ScopedPushClip state (renderer);
                renderer->MultiplyOpacity (mLookWeights.GetAt (i));
                if (layer == 0)
                    look->DrawClientPart (renderer, updateRegion);
                else
                    look->DrawNonClientParts (renderer, updateRegion);
            }
        // The content hook runs above the looks' parts but below the text and the children; the
        // overlay hook further down runs above both.
        RunHooks (renderer, meeting, false);

        const PointT<double> textOffset = mTextScrolls ? mScrollOffset : PointT<double> (0.0, 0.0);
        for (std::uint32_t i = 0; i < lookCount; ++i)
        {
            const RCPtr<LLook>& look = mLooks.GetAt (i);
            if (! DrawsLook (look, mLookWeights.GetAt (i)))
                continue;
            ScopedPushClip state (renderer);
            renderer->MultiplyOpacity (mLookWeights.GetAt (i));
            look->DrawText (renderer, updateRegion, textOffset);
            // Children are drawn inside the look's state, so they take its weight and client area.
            // Clipped children therefore appear only through a look that draws.
            if (mChildren.GetCount() > 0)
                RenderChildren (renderer, updateRegion, deferred, look, surfaceRedraw);
        }
        RunHooks (renderer, meeting, true);

        for (std::uint32_t i = 0; i < mChildren.GetCount(); ++i)
        {
            // Unclipped children are queued after the looks are done, whether or not a look was
            // drawn, and in z-order, which sets their order in the deferred pass.
            const RCPtr<LControl>& child = mChildren.GetAt (i, kZOrder);
            if (! ClipsToParentOf (*child) && IsVisibleWithArea (*child))
                deferred.Add (child);
        }
    }
    // Counted after drawing, so all surface dumps made during one Render carry the same number.
    ++mRenderCount;
    renderer->PopRenderState();
    return KZ_OK;
}

// Calls the hook once for each update rectangle that meets the clip, so a hook can run several
// times in one Render and must draw the same picture each time.
void LControl::RunHooks (const RCPtr<LRenderer>& renderer, const std::vector<RectT<double>>& windowRects, bool overlay)
{
    const PointT<double> origin = renderer->GetOrigin();
    for (const RectT<double>& r : windowRects)
    {
        // Back from window to control coordinates: with origin (100, 50) the rectangle (110, 60,
        // 20, 10) becomes (10, 10, 20, 10).
        const RectT<double> local (r.x - origin.x, r.y - origin.y, r.width, r.height);
        if (! HasArea (IntersectRects (local, renderer->GetClipRect())))
            continue;
        // The first rectangle is the whole control, so the hook draws in control coordinates; the
        // second limits what it may touch to the part being updated.
        ScopedPushClip state (renderer, RectT<double> (0.0, 0.0, mRect.width, mRect.height), local, nullptr);
        if (overlay)
            RenderOverlay (renderer);
        else
            RenderContent (renderer);
    }
}

// Children fall into runs by the number of axes they are docked on, plus one: 1 undocked, 2 docked
// on one axis, 3 docked on both. Run 3 is drawn directly in either mode. With a surface, run 1
// comes from it, and mDockedOutsideSurface decides whether run 2 does too. The run limits here and
// lastRun in RenderChildrenIntoSurface must stay complementary, or a run is drawn twice or not at
// all.
void LControl::RenderChildren (const RCPtr<LRenderer>& renderer, const RgnLight& updateRegion,
                               RCPtrArray<LControl>& deferred, const RCPtr<LLook>& look, const RgnLight& surfaceRedraw)
{
    if (mUseOffscreen && mOffscreenSurface != nullptr)
    {
        RenderChildrenIntoSurface (renderer, deferred, look, surfaceRedraw);
        RenderChildRuns (renderer, updateRegion, deferred, look, mDockedOutsideSurface ? 2 : 3, 3);
        return;
    }
    RenderChildRuns (renderer, updateRegion, deferred, look, 1, 3);
}

void LControl::RenderChildRuns (const RCPtr<LRenderer>& renderer, const RgnLight& updateRegion,
                                RCPtrArray<LControl>& deferred, const RCPtr<LLook>& look, int firstRun, int lastRun)
{
    const RectT<double> client = ToDouble (look->GetClientRect());
    // Origin for run 3, which is not clipped to the client area: client corner (10, 20) with
    // scroll (0, 30) gives (10, -10). The other runs reach the same origin through PushClip
    // followed by PushOffset.
    const PointT<double> content (std::round (client.x) - mScrollOffset.x, std::round (client.y) - mScrollOffset.y);
    const RectT<double> clip = IntersectRects (IntersectRects (client, ToDouble (look->GetClientClipRect())),
                                               renderer->GetClipRect());
    const std::uint32_t count = mChildren.GetCount();
    for (int run = firstRun; run <= lastRun; ++run)
    {
        const bool clipped = run < 3;
        // An empty client clip stops runs 1 and 2 from being drawn but not run 3. The children are
        // still walked, so that their unclipped descendants reach the deferred list.
        const bool drawable = ! clipped || HasArea (clip);
        // Counts the states pushed for this run (2, 1 or 0), so that the loop at the end pops
        // exactly as many.
        int pushes = 0;
        if (drawable && clipped)
        {
            renderer->PushClip (client, clip, look->GetClientStencil(), true);
            renderer->PushOffset (PointT<double> (-mScrollOffset.x, -mScrollOffset.y));
            pushes = 2;
        }
        else if (drawable)
        {
            renderer->PushOffset (content);
            pushes = 1;
        }
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const RCPtr<LControl>& child = mChildren.GetAt (i, kZOrder);
            // Stopping here relies on kZOrder listing all clipped children before the unclipped
            // ones; a clipped child placed after an unclipped one would not be drawn.
            if (! ClipsToParentOf (*child))
                break;
            const int docked = child->IsDocked (0) + child->IsDocked (1);
            if (docked + 1 != run)
                continue;
            if (drawable)
                child->Render (renderer, updateRegion, deferred, false);
            else if (child->mOutsideDrawingCount > 0)
                child->CollectChildrenOutsideDrawing (deferred);
        }
        while (pushes-- > 0)
            renderer->PopRenderState();
    }
}

// Redraws children into the surface only where surfaceRedraw asks for it, then copies the visible
// part to the target. With an empty region the pixels from earlier calls are copied again without
// drawing a child.
void LControl::RenderChildrenIntoSurface (const RCPtr<LRenderer>& renderer, RCPtrArray<LControl>& deferred,
                                          const RCPtr<LLook>& look, const RgnLight& surfaceRedraw)
{
    const RectT<double> client = ToDouble (look->GetClientRect());
    if (! surfaceRedraw.IsEmpty())
    {
        DumpSurface ("DrawChildren", 0);
        renderer->RenderStart (mOffscreenSurface);
        {
            // The inner block ends this state before RenderFinish, so the push and its pop both
            // happen while the surface is the render target.
            ScopedPushClip whole (renderer, mSurfaceExtent, mSurfaceExtent, look->GetClientStencil());
            // The surface holds content coordinates, which the children's
            // update region must use too.
            const std::uint32_t lastRun = mDockedOutsideSurface ? 1 : 2;
            for (std::uint32_t i = 0; i < mChildren.GetCount(); ++i)
            {
                const RCPtr<LControl>& child = mChildren.GetAt (i, kZOrder);
                if (! ClipsToParentOf (*child))
                    break;
                if (static_cast<std::uint32_t> (child->IsDocked (0) + child->IsDocked (1)) + 1 <= lastRun)
                    child->Render (renderer, surfaceRedraw, deferred, false);
            }
        }
        renderer->RenderFinish (mOffscreenSurface);
        DumpSurface ("DrawChildren", 1);
    }
    // The surface holds unscrolled content, so the scroll offset picks the source: scroll (0, 200)
    // with a 300 x 150 client area copies rows 200 to 350 to the client corner.
    const RectT<long> source (std::lround (mScrollOffset.x), std::lround (mScrollOffset.y), std::lround (client.width),
                              std::lround (client.height));
    renderer->DrawOffscreenSurface (mOffscreenSurface,
                                    PointT<long> (std::lround (client.x), std::lround (client.y)), source);
}

// Takes the dirty parts that are in view, clears them and returns them in taken, in content
// coordinates. With rows 0 to 500 dirty and 200 to 350 visible, taken is 200 to 350, and the rest
// stays in mSurfaceDirty for a later call.
void LControl::ClearSurfaceDirtyParts (const RCPtr<LRenderer>& renderer, RgnLight& taken)
{
    taken.Clear();
    taken.AddRegion (mSurfaceDirty);
    taken.Intersect (mSurfaceVisible);
    if (taken.IsEmpty())
        return;
    // Removed before any child is drawn, so that an invalidation made during drawing is added to
    // mSurfaceDirty afterwards and survives until the next Render.
    mSurfaceDirty.SubtractRegion (taken);
    DumpSurface ("ClearDirtyRegions", 0);
    renderer->RenderStart (mOffscreenSurface);
    {
        ScopedPushClip whole (renderer, mSurfaceExtent, mSurfaceExtent, nullptr);
        for (const RgnNode* node = taken.GetFirst(); node != nullptr; node = node->next)
            renderer->FillRect (RectT<long> (node->rect.left, node->rect.top, node->rect.right - node->rect.left,
                                             node->rect.bottom - node->rect.top),
                                Color (0.0f, 0.0f, 0.0f, 0.0f), false);
    }
    renderer->RenderFinish (mOffscreenSurface);
    DumpSurface ("ClearDirtyRegions", 2);
}

void LControl::CollectOutsideDrawing (RCPtrArray<LControl>& out)
{
    if (! IsVisibleWithArea (*this))
        return;
    // A deferred control collects its own children when it is drawn.
    if (! ClipsToParentOf (*this))
    {
        out.Add (RCPtr<LControl> (this));
        return;
    }
    CollectChildrenOutsideDrawing (out);
}

// Descends only into children that are unclipped or have a nonzero mOutsideDrawingCount, so other
// subtrees are not searched. The count must be kept up to date, or unclipped controls below would
// be missed.
void LControl::CollectChildrenOutsideDrawing (RCPtrArray<LControl>& out)
{
    for (std::uint32_t i = 0; i < mChildren.GetCount(); ++i)
    {
        const RCPtr<LControl>& child = mChildren.GetAt (i, kZOrder);
        if (! ClipsToParentOf (*child) || child->mOutsideDrawingCount > 0)
            child->CollectOutsideDrawing (out);
    }
}

void LControl::HighlightRegion (const RCPtr<LRenderer>& renderer, const RgnLight& region)
{
    if (renderer == nullptr)
        return;
    for (const RgnNode* node = region.GetFirst(); node != nullptr; node = node->next)
        renderer->FillRect (RectT<long> (node->rect.left, node->rect.top, node->rect.right - node->rect.left,
                                         node->rect.bottom - node->rect.top),
                            Color::FromARGB (0xFFFF0000u), false);
}

//==============================================================================
// Invalidation

void LControl::Invalidate()
{
    InvalidateRect (RectT<double> (0.0, 0.0, mRect.width, mRect.height), ClipsToParentOf (*this));
}

// Hands on the rectangle twice. The window version goes up the parents unchanged and marks
// surfaces; the local one is moved into each parent's coordinates and narrowed by clipping.
KZRESULT LControl::InvalidateRect (const RectT<double>& rect, bool clip)
{
    const PointT<double> corner = GetScreenRect();
    return InvalidateRectInternal (RectT<double> (rect.x + corner.x, rect.y + corner.y, rect.width, rect.height), clip,
                                   rect);
}

// Works on one level and then calls itself on the parent until the root window is reached. Any
// control on the way that has a surface marks its own dirty part, so an ancestor's surface is
// redrawn when a descendant changes.
KZRESULT LControl::InvalidateRectInternal (const RectT<double>& windowRect, bool clip, const RectT<double>& localRect)
{
    // While the rectangle or the scroll offset is changing, the surface's pixels are not marked
    // dirty; the window itself is still invalidated.
    if (mUseOffscreen && mOffscreenSurface != nullptr && ! mRectChanging && ! mScrollChanging)
    {
        const PointT<double> corner = GetScreenRect();
        const RectT<double> client = GetClientRect (-1);
        // Window to content coordinates: window x 150, control corner 100, client x 10 and scroll
        // 30 give 150 - 100 - 10 + 30 = 70.
        const RectT<double> content (windowRect.x - corner.x - client.x + mScrollOffset.x,
                                     windowRect.y - corner.y - client.y + mScrollOffset.y, windowRect.width,
                                     windowRect.height);
        const RectT<double> inside = IntersectRects (content, mSurfaceExtent);
        if (HasArea (inside))
            mSurfaceDirty.AddRect (CoveringRect (inside));
    }
    // Checked after the surface was marked, so a hidden control's surface still records the
    // change, although nothing is passed on to the parent or the window.
    if (! IsVisibleWithArea (*this))
        return KZ_S_FALSE;

    RectT<double> local = localRect;
    // Passed on to the parent, so once an unclipped control is met no ancestor further up narrows
    // the rectangle.
    const bool clipping = clip && ClipsToParentOf (*this);
    if (clipping)
    {
        RectT<double> area (0.0, 0.0, mRect.width, mRect.height);
        if (mParent != nullptr)
        {
            const PointT<double> at = GetRectInParent();
            // The parent's area seen from this control: at (20, 10) in a 100 x 50 parent it is
            // (-20, -10, 100, 50). The limit is the parent's area, not the control's own.
            area = RectT<double> (-at.x, -at.y, mParent->mRect.width, mParent->mRect.height);
        }
        else if (mRootWindow != nullptr)
        {
            const PointT<double> at = GetRectInParent();
            area = RectT<double> (-at.x, -at.y, static_cast<double> (mRootWindow->GetSize().width),
                                  static_cast<double> (mRootWindow->GetSize().height));
        }
        local = IntersectRects (local, area);
        if (! HasArea (local))
            return KZ_S_FALSE;
    }

    if (mParent != nullptr)
    {
        const PointT<double> at = GetRectInParent();
        RCPtr<LControl> parent = mParent;
        return parent->InvalidateRectInternal (windowRect, clipping,
                                               RectT<double> (local.x + at.x, local.y + at.y, local.width, local.height));
    }
    if (mRootWindow == nullptr)
        return KZ_OK;
    // Without clipping the window rectangle is used as it came in; with clipping it is cut down to
    // what was left after all levels.
    RectT<double> window = windowRect;
    if (clipping)
    {
        const PointT<double> at = GetRectInParent();
        window = IntersectRects (window, RectT<double> (local.x + at.x, local.y + at.y, local.width, local.height));
        if (! HasArea (window))
            return KZ_S_FALSE;
    }
    const RgnRect covering = CoveringRect (window);
    mRootWindow->InvalidateRect (
        RectT<std::int32_t> (covering.left, covering.top, covering.right - covering.left, covering.bottom - covering.top));
    return KZ_OK;
}

// Invalidates the nearest unclipped controls at or below this one. A clipped control does not
// invalidate itself here.
void LControl::InvalidateOutsideDrawing()
{
    if (mOutsideDrawingCount == 0)
    {
        if (! ClipsToParentOf (*this))
            Invalidate();
        return;
    }
    RCPtrArray<LControl> outside;
    if (! ClipsToParentOf (*this))
    {
        if (IsVisibleWithArea (*this))
            outside.Add (RCPtr<LControl> (this));
    }
    CollectChildrenOutsideDrawing (outside);
    // Runs over a collected list that holds counted references, not over the child arrays
    // themselves.
    for (std::uint32_t i = 0; i < outside.GetCount(); ++i)
        outside.GetAt (i)->Invalidate();
}

//==============================================================================
// Offscreen surface

RgnLight* LControl::ComputeSurfaceVisible (RgnLight& out) const
{
    out.Clear();
    const RectT<double> client = GetClientRect (-1);
    // With scroll y 200, client height 150 and a surface 320 high, rows 200 to 320 are visible. If
    // nothing overlaps, the region stays empty and ClearSurfaceDirtyParts takes nothing.
    const RectT<double> visible = IntersectRects (
        RectT<double> (mScrollOffset.x, mScrollOffset.y, client.width, client.height), mSurfaceExtent);
    if (HasArea (visible))
        out.AddRect (CoveringRect (visible));
    return &out;
}

KZRESULT LControl::SetUseOffscreen (bool on)
{
    if (on == mUseOffscreen)
        return KZ_S_FALSE;
    if (! on)
    {
        // Switched off before Invalidate, which then skips the surface that has just been
        // released.
        mUseOffscreen = false;
        mOffscreenSurface = nullptr;
        mSurfaceDirty.Clear();
        mSurfaceVisible.Clear();
        mSurfaceExtent = RectT<double>();
        Invalidate();
        return KZ_OK;
    }
    RCPtr<LControl> top = GetTopControl();
    // The renderer comes from the top control's root window, so switching on fails for a control
    // that is not in a window yet.
    RCPtr<LRenderer> renderer = top->mRootWindow != nullptr ? top->mRootWindow->GetRenderer() : nullptr;
    RCPtr<LRenderContextInfo> surface;
    // The 128 x 128 size is just a start: the surface is needed to ask for the largest size
    // allowed, and ResizeSurface sets the real bounds.
    if (renderer == nullptr || renderer->CreateRenderContext (RectT<long> (0, 0, 128, 128), nullptr, true, surface) < 0
        || surface == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    SizeT<long> largest;
    surface->GetMaxSurfaceSize (largest);
    mMaxSurfaceWidth = static_cast<double> (largest.width);
    mMaxSurfaceHeight = static_cast<double> (largest.height);
    const SizeT<double> extent = GetClientExtent();
    // Both failures return before mUseOffscreen is set, so the control goes on drawing directly.
    if (extent.width > mMaxSurfaceWidth || extent.height > mMaxSurfaceHeight)
        return KZ_E_FAIL;
    mUseOffscreen = true;
    mOffscreenSurface = surface;
    ResizeSurface (extent);
    return KZ_OK;
}

void LControl::ResizeSurface (const SizeT<double>& extent)
{
    mOffscreenSurface->SetBounds (RectT<long> (0, 0, std::lround (extent.width), std::lround (extent.height)));
    // The extent must be set before ComputeSurfaceVisible, which intersects with it. Dirty parts
    // recorded for the old size are dropped and replaced by the newly visible region.
    mSurfaceExtent = RectT<double> (0.0, 0.0, extent.width, extent.height);
    ComputeSurfaceVisible (mSurfaceVisible);
    mSurfaceDirty.Clear();
    mSurfaceDirty.AddRegion (mSurfaceVisible);
    Invalidate();
}

// Must be called before the rectangle changes; EndRectangleChange compares against the client area
// stored here.
KZRESULT LControl::BeginRectangleChange()
{
    mClientRectBeforeChange = GetClientRect (-1);
    return KZ_OK;
}

KZRESULT LControl::EndRectangleChange()
{
    const RectT<double> client = GetClientRect (-1);
    // Only a change of size needs new bounds. A pure move leaves the surface alone, since it holds
    // content coordinates.
    if (mUseOffscreen && mOffscreenSurface != nullptr
        && (client.width != mClientRectBeforeChange.width || client.height != mClientRectBeforeChange.height))
        return UpdateOffscreenSurface();
    return KZ_OK;
}

KZRESULT LControl::UpdateOffscreenSurface()
{
    if (! mUseOffscreen || mOffscreenSurface == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_UNEXPECTED;
    }
    const SizeT<double> extent = GetClientExtent();
    if (extent.width > mMaxSurfaceWidth || extent.height > mMaxSurfaceHeight)
    {
        gDebugTracer.LogLine (-1, "Needed offscreen surface size is larger than max size renderer supports.");
        gDebugTracer.LogLine (-1, "Offscreen rendering will be shut off for the control \"%s\"", mName.GetCString());
        // Returns KZ_OK after switching off, so a caller that needs to know must look at
        // mUseOffscreen.
        return SetUseOffscreen (false);
    }
    ResizeSurface (extent);
    return KZ_OK;
}

void LControl::SetDebugFlags (std::uint32_t flags, const StringT& directory)
{
    mDebugFlags = flags;
    mDebugDirectory = directory;
    StringT path;
    // Walks upwards and puts each name in front: Knob, then Panel_Knob, then Root_Panel_Knob. The
    // path is built only here, so a later change of name or parent does not show until the next
    // call.
    for (const LControl* control = this; control != nullptr; control = control->mParent.Get())
    {
        StringT piece = SafeNamePiece (control->mName);
        if (! path.IsEmpty())
            piece += "_";
        piece += path;
        path = piece;
    }
    mDebugPath = path;
}

StringT LControl::GetSurfaceDumpName (const char* stage, int step) const
{
    // An empty directory gives an empty name, which DumpSurface takes as a sign to save nothing.
    if (mDebugDirectory.IsEmpty())
        return StringT();
    const std::string known (stage != nullptr ? stage : "");
    const char* name = known == "ClearDirtyRegions" || known == "DrawChildren" ? stage : "UNKNOWN";
    const StringT stageText = StringT::Format ("%s_%d", name, step);
    StringT file (mDebugDirectory);
    file += "/";
    // With directory "dumps", path "Root_Knob", render count 7, stage "DrawChildren" and step 1
    // the name is "dumps/Root_Knob__000007__DrawChildren_1".
    file += StringT::Format ("%s__%06d__%s", mDebugPath.GetCString(), mRenderCount, stageText.GetCString());
    return file;
}

// Flag 0x1 turns on the dumps around clearing, 0x4 those of every other stage. Unlike in
// GetSurfaceDumpName, stage must not be null here.
void LControl::DumpSurface (const char* stage, int step)
{
    const std::uint32_t bit = std::string (stage) == "ClearDirtyRegions" ? 0x1u : 0x4u;
    if (! HasDebugFlag (bit) || mOffscreenSurface == nullptr)
        return;
    const StringT name = GetSurfaceDumpName (stage, step);
    if (! name.IsEmpty())
        mOffscreenSurface->SaveToFile (name);
}

} // namespace KZ
