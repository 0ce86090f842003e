/*
 * Keeps a stack of render contexts and, for the context on top, the origin, clip, opacity and
 * stencil that drawing uses. RenderStart and RenderFinish must nest. In between, the push methods
 * save a copy of the state in the context before altering it, and PopRenderState puts that copy
 * back. Origin and clip changes pass through SetClipRect and TranslateOrigin, which a backend can
 * override to follow them. ScopedPushClip ties one push and its pop to a C++ scope.
 */
#include "Renderer/Renderer.h"

#include "ObjectBase/Assertion.h"

#include <algorithm>

namespace KZ
{

LRenderer::~LRenderer() = default;

PointT<double> LRenderer::RoundPoint (const PointT<double>& p) noexcept
{
    return PointT<double> (RoundHalfAwayFromZero (p.x), RoundHalfAwayFromZero (p.y));
}

bool LRenderer::CheckContext() const
{
    KZ_ASSERT (! mContexts.empty());
    return ! mContexts.empty();
}

// Needs a current context, so callers test CheckContext first.
RenderState& LRenderer::State() const { return mContexts.back()->GetState(); }

RCPtr<LRenderContextInfo> LRenderer::GetCurrentContext() const
{
    return mContexts.empty() ? RCPtr<LRenderContextInfo>() : mContexts.back();
}

namespace
{
const RenderState& NoState()
{
    // Static so that the getters can return a reference to the default state when no context is
    // current.
    static const RenderState state;
    return state;
}
} // namespace

const PointT<double>& LRenderer::GetOrigin() const
{
    // The reference points into the live state, so a later push, pop or translation changes the
    // value seen through it. Copy it to keep it.
    return CheckContext() ? State().origin : NoState().origin;
}

const RectT<double>& LRenderer::GetClipRect() const
{
    return CheckContext() ? State().clipRect : NoState().clipRect;
}

void LRenderer::MultiplyOpacity (float factor)
{
    // Factors accumulate: 0.5 applied twice to 1.0 gives 0.25. A pop restores the saved value.
    if (CheckContext())
        State().opacity *= factor;
}

float LRenderer::GetOpacity() const { return CheckContext() ? State().opacity : 1.0f; }

std::int32_t LRenderer::GetStateDepth() const
{
    return CheckContext() ? static_cast<std::int32_t> (mContexts.back()->GetSavedStates().size()) : 0;
}

bool LRenderer::HasStencil() const { return CheckContext() && State().hasStencil; }

RCPtr<LStencil> LRenderer::GetStencil() const { return CheckContext() ? State().stencil : RCPtr<LStencil>(); }

KZRESULT LRenderer::RenderStart (const RCPtr<LRenderContextInfo>& context)
{
    if (context == nullptr)
    {
        KZ_ASSERT (false);
        KZ_THROW_RUNTIME_ERROR ("Render context is NULL");
    }
    // State and saved states live in the context itself, so entering it twice would mix the levels
    // of two passes.
    if (std::find (mContexts.begin(), mContexts.end(), context) != mContexts.end())
    {
        KZ_ASSERT (false);
        KZ_THROW_RUNTIME_ERROR ("Render context reentered.");
    }
    mContexts.push_back (context);
    return KZ_OK;
}

KZRESULT LRenderer::RenderFinish (const RCPtr<LRenderContextInfo>& context)
{
    if (mContexts.empty())
    {
        // Nothing to finish; the stack must not be touched.
        KZ_ASSERT (false);
        return KZ_E_UNEXPECTED;
    }
    if (mContexts.back() != context)
    {
        KZ_ASSERT (false);
        KZ_THROW_RUNTIME_ERROR ("RenderFinish context does not match RenderStart context");
    }
    mContexts.pop_back();
    return KZ_OK;
}

KZRESULT LRenderer::SetContextBounds (const RectT<long>& bounds)
{
    if (CheckContext())
        mContexts.back()->SetBounds (bounds);
    return KZ_OK;
}

// Leaves hasStencil alone; PushClip and PopRenderState set that flag themselves.
KZRESULT LRenderer::SetStencil (const RCPtr<LStencil>& stencil)
{
    if (CheckContext())
        State().stencil = stencil;
    return KZ_OK;
}

void LRenderer::PushRenderState()
{
    if (! CheckContext())
        return;
    mContexts.back()->GetSavedStates().push_back (State());
}

// With relative set, bounds and clip are in the current coordinates. Otherwise bounds are measured
// from origin zero, and clip is already relative to the new origin and is not cut by the enclosing
// clip.
void LRenderer::PushClip (const RectT<double>& bounds, const RectT<double>& clip, const RCPtr<LStencil>& stencil,
                          bool relative)
{
    if (! CheckContext())
        return;
    LRenderContextInfo& context = *mContexts.back();

    PointT<double> p (bounds.x, bounds.y);
    // With the origin at (30, 15), bounds at (100, 40) give a shift of (70, 25), which lands the
    // origin on (100, 40).
    if (! relative)
        p = p - context.GetState().origin;
    p = RoundPoint (p);

    context.GetSavedStates().push_back (context.GetState());

    // A clip given with a negative size covers the same area with a positive one.
    RectT<double> c = clip;
    // For example, x 50 with width -20 becomes x 30 with width 20.
    if (c.width < 0.0)
    {
        c.x += c.width;
        c.width = -c.width;
    }
    if (c.height < 0.0)
    {
        c.y += c.height;
        c.height = -c.height;
    }

    if (relative)
    {
        KZ_ASSERT (! context.GetSavedStates().empty());
        // With bounds and clip both (20, 5, 100, 50) and an enclosing clip of (0, 0, 80, 40), the
        // result is (20, 5, 60, 35). The shift below then makes it (0, 0, 60, 35).
        c = IntersectRects (c, bounds);
        c = IntersectRects (c, context.GetState().clipRect);
        // Rectangles that miss each other leave nothing to draw into (not
        // the gap between them).
        c.width = std::max (c.width, 0.0);
        c.height = std::max (c.height, 0.0);
    }

    // The far edges are snapped from the unsnapped position, so this must precede snapping x and
    // y. Snapping edges rather than sizes lets clips that share an edge still meet there.
    const double right = SnapDown (c.x + c.width);
    const double bottom = SnapDown (c.y + c.height);
    c.x = SnapDown (c.x);
    c.y = SnapDown (c.y);
    c.width = right - c.x;
    c.height = bottom - c.y;

    SetClipRect (c);
    TranslateOrigin (p);

    // The clip was computed in the old coordinates; subtracting the same rounded shift keeps it
    // over the same area.
    if (relative)
    {
        context.GetState().clipRect.x -= p.x;
        context.GetState().clipRect.y -= p.y;
    }

    if (stencil != nullptr && CheckContext())
    {
        // The first stencil is used as given. Under an existing one, a new stencil of the same
        // size is created instead. A null stencil leaves the inherited one in place.
        if (! State().hasStencil)
        {
            SetStencil (stencil);
            State().hasStencil = true;
        }
        else
        {
            RCPtr<LStencil> fresh;
            LStencil::Create (fresh, stencil->GetSize());
            SetStencil (fresh);
        }
    }
}

void LRenderer::PushOffset (const PointT<double>& offset)
{
    if (! CheckContext())
        return;
    LRenderContextInfo& context = *mContexts.back();
    if (context.GetSavedStates().empty())
    {
        KZ_ASSERT (false); // an offset push needs an enclosing push
        return;
    }
    context.GetSavedStates().push_back (context.GetState());
    const PointT<double> p = RoundPoint (offset);
    // The origin moves by the offset and the clip moves back by it, so the visible area stays
    // where it was.
    TranslateOrigin (p);
    context.GetState().clipRect.x -= p.x;
    context.GetState().clipRect.y -= p.y;
}

void LRenderer::PopRenderState()
{
    if (! CheckContext())
        return;
    LRenderContextInfo& context = *mContexts.back();
    if (context.GetSavedStates().empty())
    {
        KZ_ASSERT (false);
        return;
    }
    // Copied, because pop_back destroys the element.
    const RenderState saved = context.GetSavedStates().back();
    context.GetSavedStates().pop_back();

    // TranslateOrigin takes a difference, so the way back is computed from the current origin. It
    // runs before SetClipRect because the saved clip is relative to the saved origin.
    TranslateOrigin (saved.origin - context.GetState().origin);
    context.GetState().opacity = saved.opacity;
    SetClipRect (saved.clipRect);
    SetStencil (saved.stencil);
    context.GetState().hasStencil = saved.hasStencil;
}

void LRenderer::SetClipRect (const RectT<double>& clip)
{
    if (! CheckContext())
        return;
    State().clipRect = clip;
    // The negated comparisons also catch NaN. The clip is stored before the check.
    if (! (clip.width > kDoubleEpsilon) || ! (clip.height > kDoubleEpsilon))
        KZ_ASSERT (false);
}

void LRenderer::TranslateOrigin (const PointT<double>& delta)
{
    if (CheckContext())
        State().origin += delta;
}

//==============================================================================
ScopedPushClip::ScopedPushClip (const RCPtr<LRenderer>& renderer) : mRenderer (renderer)
{
    mRenderer->PushRenderState();
}

ScopedPushClip::ScopedPushClip (const RCPtr<LRenderer>& renderer, const RectT<double>& bounds,
                                const RectT<double>& clip, const RCPtr<LStencil>& stencil, bool relative)
    : mRenderer (renderer)
{
    mRenderer->PushClip (bounds, clip, stencil, relative);
}

ScopedPushClip::ScopedPushClip (const RCPtr<LRenderer>& renderer, const RectT<double>& rect,
                                const RCPtr<LStencil>& stencil)
    : mRenderer (renderer)
{
    // One rectangle serves as both bounds and clip, so the new origin is its rounded corner.
    mRenderer->PushClip (rect, rect, stencil, true);
}

ScopedPushClip::ScopedPushClip (const RCPtr<LRenderer>& renderer, const PushClipParams& params) : mRenderer (renderer)
{
    switch (params.flavor)
    {
        case PushClipParams::kStateOnly:
            mRenderer->PushRenderState();
            break;
        case PushClipParams::kClip:
            mRenderer->PushClip (params.bounds, params.clipRect, params.stencil, params.relative);
            break;
        case PushClipParams::kOffset:
            mRenderer->PushOffset (params.offset);
            break;
        default:
            // Nothing has been pushed yet, and the destructor does not run after a throwing
            // constructor, so no pop follows.
            KZ_THROW_RUNTIME_ERROR ("Unknown PushClip flavor");
    }
}

ScopedPushClip::~ScopedPushClip()
{
    // Pops from whichever context is current, so the object must end before its context's
    // RenderFinish, and in reverse order of other pushes.
    if (mRenderer != nullptr)
        mRenderer->PopRenderState();
}

} // namespace KZ
