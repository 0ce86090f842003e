/*
 * Draws text, rectangles, lines, paths and bitmaps with JUCE into the front surface of the current
 * render context. RenderStart makes a context current and opens its graphics, and RenderFinish
 * closes it and returns to the enclosing pass if there is one. Changes of clip and origin are only
 * noted by ApplyState; DrawingGraphics brings them into effect at the next drawing call, so
 * drawing code has to fetch its graphics there after the last such change. Native fonts, built
 * paths and bitmaps rendered at their target size are cached and made on first use.
 */
#include "Renderer/JUCE/JUCERenderer.h"

#include "ObjectBase/Assertion.h"
#include "Utilities/Threading/Deadline.h"

#include <algorithm>
#include <cmath>

namespace KZ
{

void LRenderer::Create (RCPtr<LRenderer>& out, std::int32_t type, const RectT<long>&, void*)
{
    // A single renderer type is known here; any other value throws before out is touched.
    if (type != kJUCERendererType)
        KZ_THROW_DOMAIN_ERROR (nullptr);
    out = new LJUCERenderer();
}

namespace
{
juce::Colour ToJuceColour (const Color& c) { return juce::Colour (c.GetARGB()); }

std::int32_t RoundF (float x) noexcept
{
    // The cast cuts toward zero, so half a unit is added on the side of the sign: 2.5 gives 3 and
    // -2.5 gives -3.
    return static_cast<std::int32_t> (x < 0.0f ? x - 0.5f : x + 0.5f);
}

// Coordinates of the JUCE state stay within this range; wider render-state
// values (the unclipped state) are cut to it instead of overflowing int.
constexpr double kCoordinateLimit = 268435456.0;

int Trunc (double x) noexcept
{
    return static_cast<int> (std::max (-kCoordinateLimit, std::min (kCoordinateLimit, x)));
}

// The clip as JUCE ints: truncated per value; a clip reaching beyond the
// limit (the unclipped state) is cut by its edges so it keeps covering
// everything instead of turning into an empty or inverted rectangle.
juce::Rectangle<int> TruncClip (const RectT<double>& c, double dx = 0.0, double dy = 0.0)
{
    const bool wide = std::fabs (c.x) >= kCoordinateLimit || std::fabs (c.y) >= kCoordinateLimit
                      || std::fabs (c.width) >= kCoordinateLimit || std::fabs (c.height) >= kCoordinateLimit;
    // Clip and offset are truncated separately, which is not the same as truncating their
    // difference: 10.2 and 0.7 give 10 - 0 = 10, where 9.5 would give 9.
    if (! wide)
        return { Trunc (c.x) - Trunc (dx), Trunc (c.y) - Trunc (dy), Trunc (c.width), Trunc (c.height) };
    // An x of -1e9 with a width of 2e9 becomes the edges -268435456 and 268435456, whose distance
    // still fits an int.
    const int left = Trunc (c.x - dx), top = Trunc (c.y - dy);
    const int right = Trunc (c.x + c.width - dx), bottom = Trunc (c.y + c.height - dy);
    return juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom);
}

juce::String FromUtf8 (const StringT& text) { return juce::String::fromUTF8 (text.GetCString()); }

// Away from the baseline unless within 0.001 of a whole pixel.
void MetricsOf (const juce::Font& f, std::int32_t& height, std::int32_t& ascent, std::int32_t& descent)
{
    // A height of 13.2 becomes 13.699 and rounds to 14, while 13.0 becomes 13.499 and stays 13.
    // The ascent comes out negative, as it lies above the baseline: 10.2 gives -11.
    height = RoundF (f.getHeight() + 0.499f);
    ascent = RoundF (-f.getAscent() - 0.499f);
    descent = RoundF (f.getDescent() + 0.499f);
}

// The surface as an offscreen JUCE context, or null with an assertion.
RCPtr<LJUCERenderContextInfo> AsOffscreenContext (const RCPtr<LRenderContextInfo>& surface)
{
    // This converting constructor casts dynamically, so a context of another class ends up null
    // and is refused together with window contexts.
    RCPtr<LJUCERenderContextInfo> context (surface);
    if (context == nullptr || ! context->IsOffscreen())
    {
        KZ_ASSERT (false);
        return nullptr;
    }
    return context;
}
} // namespace

//==============================================================================
void LJUCERenderer::LGraphicsPath::Draw (juce::Graphics& g, juce::Colour colour, const juce::AffineTransform& transform) const
{
    g.setColour (colour);
    g.strokePath (path, stroke, transform);
}

// Converts points to pixels at 96 per inch, so size 12 gives a height of 16. The font is built
// from the height member, which therefore has to be declared ahead of it in the class.
LJUCERenderer::LCachedNativeFont::LCachedNativeFont (const LFont& f)
    : height (f.GetSize() * 96.0f / 72.0f), font (FromUtf8 (f.GetFace()), height, f.GetStyle())
{
}

StringT LJUCERenderer::LCachedNativeFont::GetFontKey (const ConstRCPtr<LFont>& font)
{
    // Sizes count to three decimals: 12.0001 and 12.0002 both appear as 12.000 and give the same
    // key.
    return StringT::Format ("%s, Size:%.3f, Style:0x%.8X", font->GetFace().GetCString(),
                            static_cast<double> (font->GetSize()), static_cast<unsigned> (font->GetStyle()));
}

unsigned LJUCERenderer::CashableBitmapDescriptor::GetHashBits (const CashableBitmapDescriptor& d)
{
    // Only the address of the pixel owner enters the hash. Width and height take no part, so one
    // bitmap drawn at several sizes yields the same bits, and a null bitmap hashes as address 0.
    const LBitmap* owner = d.bitmap != nullptr ? d.bitmap->GetPixelOwner() : nullptr;
    return GetAddressBits (reinterpret_cast<std::uintptr_t> (owner));
}

//==============================================================================
LJUCERenderer::LJUCERenderer (MillisecondClock clock)
    : mClock (clock ? std::move (clock) : MillisecondClock (&GetMillisecondCounter)), mLastReleaseTime (mClock())
{
}

LJUCERenderer::~LJUCERenderer() { mFontCache.EmptyObjects(); }

const juce::Font& LJUCERenderer::GetNativeFont (const ConstRCPtr<LFont>& font)
{
    // The slot is a reference into the cache, so assigning to it stores the new font there. The
    // font returned lives inside that cached object and must not be used after the entry is gone.
    RCPtr<LCachedNativeFont>& slot = mFontCache.Get (font, false);
    if (slot == nullptr)
        slot = new LCachedNativeFont (*font);
    KZ_ASSERT (slot != nullptr);
    return slot->font;
}

juce::Graphics* LJUCERenderer::DrawingGraphics()
{
    KZ_ASSERT (mCurrentContext != nullptr);
    if (mCurrentContext == nullptr)
        return nullptr;
    juce::Graphics* g = mCurrentContext->GetDrawingGraphics();
    // Several clip or origin changes between two drawing calls cost one update at most, and none
    // when the result equals what is already applied.
    if (g != nullptr && mStatePending)
    {
        mStatePending = false;
        if (! mStateApplied || ! (mPendingState == mAppliedState))
        {
            // setOrigin adds to the current origin and reduceClipRegion can only narrow the clip,
            // so both must start from the untouched state that RenderStart saved. Saving again at
            // once keeps a state ready for the next change. The origin is set before the clip
            // because the clip is given relative to it.
            g->restoreState();
            g->saveState();
            g->setOrigin (mPendingState.x, mPendingState.y);
            g->reduceClipRegion (mPendingState.clip);
            mAppliedState = mPendingState;
            mStateApplied = true;
        }
    }
    return g;
}

void LJUCERenderer::ResetAppliedState()
{
    // Needed whenever a different graphics becomes current: comparing with the state applied to
    // the previous one could skip an update that the new one still needs.
    mStatePending = false;
    mStateApplied = false;
}

KZRESULT LJUCERenderer::CreateRenderContext (const RectT<long>& bounds, void* nativeHandle, bool offscreen,
                                             RCPtr<LRenderContextInfo>& out)
{
    RCPtr<LJUCERenderContextInfo> context;
    LJUCERenderContextInfo::Create (context, bounds, nativeHandle, offscreen);
    out = context;
    return out != nullptr ? KZ_OK : KZ_E_FAIL;
}

KZRESULT LJUCERenderer::RenderStart (const RCPtr<LRenderContextInfo>& context)
{
    // The base class goes first, since the current context is then read from the back of its list.
    LRenderer::RenderStart (context);
    mCurrentContext = GetContexts().back();
    KZ_ASSERT (mCurrentContext != nullptr);
    if (mCurrentContext == nullptr)
        return KZ_OK;
    // Opens the graphics that the lines below use, so it has to come before GetDrawingGraphics.
    mCurrentContext->BeginDraw();
    ResetAppliedState();
    juce::Graphics* g = mCurrentContext->GetDrawingGraphics();
    // Set before the saves so that the restores in DrawingGraphics bring this quality back.
    g->setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // Two states are pushed. DrawingGraphics pops the upper one and pushes it again on each
    // update, so the depth stays the same and the lower one is left alone.
    g->saveState();
    g->saveState();
    // A pass is expected to start at origin 0, 0. Any other origin is set after the saves, so the
    // next restore removes it and the full origin from the pending state is not added on top of
    // it.
    const PointT<double>& origin = mCurrentContext->GetState().origin;
    if (origin.x != 0.0 || origin.y != 0.0)
    {
        KZ_ASSERT (false);
        g->setOrigin (Trunc (origin.x), Trunc (origin.y));
    }
    return KZ_OK;
}

KZRESULT LJUCERenderer::RenderFinish (const RCPtr<LRenderContextInfo>& context)
{
    if (mCurrentContext == nullptr)
    {
        // No pass under way: nothing to end.
        KZ_ASSERT (false);
        return KZ_E_UNEXPECTED;
    }
    if (context != mCurrentContext)
    {
        // Checked before anything ends: a mismatched finish throws and the
        // pass under way goes on intact.
        KZ_ASSERT (false);
        return LRenderer::RenderFinish (context);
    }

    // For a window context this copies the picture to the window, so it runs while the pass is
    // still current.
    mCurrentContext->EndDraw();
    mCurrentContext = nullptr;
    ResetAppliedState();
    LRenderer::RenderFinish (context);

    // After a nested pass the enclosing one continues with its own graphics, which is still open.
    // What was applied to it has been forgotten above, so its clip and origin are noted again and
    // set in full by its next drawing call.
    if (! GetContexts().empty())
    {
        mCurrentContext = GetContexts().back();
        KZ_ASSERT (mCurrentContext != nullptr);
        if (mCurrentContext != nullptr)
            ApplyState (mCurrentContext->GetState().clipRect, 0.0, 0.0);
    }

    mBitmapCache.ReleaseIfDue (mClock(), mLastReleaseTime);
    return KZ_OK;
}

// Touches no graphics, so it is cheap to call repeatedly. The current context must not be null,
// which the callers check. dx and dy are subtracted from the clip's position.
void LJUCERenderer::ApplyState (const RectT<double>& clip, double dx, double dy)
{
    const PointT<double>& origin = mCurrentContext->GetState().origin;
    mPendingState.x = Trunc (origin.x);
    mPendingState.y = Trunc (origin.y);
    mPendingState.clip = TruncClip (clip, dx, dy);
    mStatePending = true;
}

void LJUCERenderer::SetClipRect (const RectT<double>& clip)
{
    // The base class goes first because ApplyState takes the origin from the context's state.
    LRenderer::SetClipRect (clip);
    if (mCurrentContext != nullptr && CheckContext())
        ApplyState (clip, 0.0, 0.0);
}

void LJUCERenderer::TranslateOrigin (const PointT<double>& delta)
{
    LRenderer::TranslateOrigin (delta);
    if (mCurrentContext != nullptr && CheckContext())
        ApplyState (mCurrentContext->GetState().clipRect, delta.x, delta.y);
}

//==============================================================================
KZRESULT LJUCERenderer::GetFontMetrics (const ConstRCPtr<LFont>& font, std::int32_t* height, std::int32_t* ascent,
                                        std::int32_t* descent)
{
    // Each of the three results is written without a null test, so the caller has to pass all of
    // them.
    MetricsOf (GetNativeFont (font), *height, *ascent, *descent);
    return KZ_OK;
}

RectT<float> LJUCERenderer::MeasureText (const StringT& text, const ConstRCPtr<LFont>& font)
{
    // Empty text measures 0 in height as well as width, not one line high.
    if (text.IsEmpty())
        return RectT<float> (0, 0, 0, 0);
    const juce::Font& f = GetNativeFont (font);
    std::int32_t h = 0, a = 0, d = 0;
    GetFontMetrics (font, &h, &a, &d);
    const float width = f.getStringWidthFloat (FromUtf8 (text));
    // The rectangle is relative to the baseline: an ascent of -11 and a height of 14 give a top of
    // -11 and a bottom of 3.
    return RectT<float> (0.0f, static_cast<float> (a), width, static_cast<float> (h));
}

void LJUCERenderer::DrawText (const StringT& text, const ConstRCPtr<LFont>& font, const PointT<long>& position,
                              const Color& color)
{
    juce::Graphics* g = DrawingGraphics();
    if (g == nullptr)
        return;
    const juce::Font& f = GetNativeFont (font);
    std::int32_t h = 0, a = 0, d = 0;
    MetricsOf (f, h, a, d);
    g->setColour (ToJuceColour (color));
    g->setFont (f);
    // The position is the top of the text while JUCE wants the baseline: y = 20 with an ascent of
    // -11 gives 11 + 20 - 1 = 30.
    const int baseline = std::abs (a) + static_cast<int> (position.y) - 1;
    const juce::String s = FromUtf8 (text);
    // Text with a line break goes through the multi-line call, which also wraps lines wider than
    // 2048; text without one is never wrapped.
    if (text.FindChar ('\n') >= 0)
        g->drawMultiLineText (s, static_cast<int> (position.x), baseline, 2048);
    else
        g->drawSingleLineText (s, static_cast<int> (position.x), baseline, juce::Justification::left);
}

void LJUCERenderer::FrameRect (const RectT<long>& rect, const Color& color, float thickness)
{
    juce::Graphics* g = DrawingGraphics();
    if (g == nullptr)
        return;
    // The thickness is cut to whole pixels below, so 1.9 draws a frame of 1.
    g->setColour (ToJuceColour (color));
    g->drawRect (juce::Rectangle<int> (static_cast<int> (rect.x), static_cast<int> (rect.y), static_cast<int> (rect.width),
                                       static_cast<int> (rect.height)),
                 static_cast<int> (thickness));
}

void LJUCERenderer::FillRect (const RectT<long>& rect, const Color& color, bool blend)
{
    juce::Graphics* g = DrawingGraphics();
    if (g == nullptr)
        return;
    const juce::Rectangle<int> r (static_cast<int> (rect.x), static_cast<int> (rect.y), static_cast<int> (rect.width),
                                  static_cast<int> (rect.height));
    // Blending lets the graphics apply clip and origin and mixes the colour in by its alpha. The
    // other branch overwrites the pixels, alpha included, so it can also make an area transparent.
    if (blend)
    {
        g->setColour (ToJuceColour (color));
        g->fillRect (r);
        return;
    }

    // Replace the pixels inside the current clip.
    const RenderState& state = mCurrentContext->GetState();
    // Clearing the image bypasses the graphics, so clip and origin are worked in by hand. With
    // origin 10, 10 and a clip of 50 x 50 at 0, 0, a 20 x 20 rectangle at 40, 40 is cut to 10 x 10
    // and then moved to 50, 50. The last intersection keeps it inside the image.
    const int ox = Trunc (state.origin.x), oy = Trunc (state.origin.y);
    juce::Image* image = mCurrentContext->GetImage();
    const juce::Rectangle<int> area = r.getIntersection (TruncClip (state.clipRect)).translated (ox, oy).getIntersection (image->getBounds());
    if (! area.isEmpty())
        image->clear (area, ToJuceColour (color));
}

void LJUCERenderer::FillAndFrameRect (const RectT<long>& rect, const Color& fill, const Color& frame, float thickness)
{
    // The fill comes first so that the frame lies on top; a part with zero alpha is skipped.
    if (fill.alpha > 0.0f)
        FillRect (rect, fill, true);
    if (frame.alpha > 0.0f)
        FrameRect (rect, frame, thickness);
}

void LJUCERenderer::FillColorBands (const ColorBandList& bands, const PointT<double>& offset)
{
    // Moves the origin for the whole list; the opposite move after the loop puts it back.
    TranslateOrigin (offset);
    const SizeT<float>& scale = bands.scale;
    // Runs from the last band to the first, so where bands overlap the one with the lower index
    // ends on top.
    for (std::uint32_t i = bands.rects.GetCount(); i-- > 0;)
    {
        const RectT<float>& r = bands.rects.GetAtConst (i);
        const RectT<long> rect (RoundFloatToInt (scale.width * r.x), RoundFloatToInt (scale.height * r.y),
                                RoundFloatToInt (scale.width * r.width), RoundFloatToInt (scale.height * r.height));
        // A band without a colour of its own gets 0, which is fully transparent and leaves the
        // pixels as they are when blended.
        const std::uint32_t argb = i < bands.colors.GetCount() ? bands.colors.GetAtConst (i) : 0u;
        FillRect (rect, Color::FromARGB (argb), true);
    }
    TranslateOrigin (-offset);
}

void LJUCERenderer::DrawLine (const PointT<float>& from, const PointT<float>& to, const Color& color, float thickness)
{
    juce::Graphics* g = DrawingGraphics();
    if (g == nullptr)
        return;
    g->setColour (ToJuceColour (color));
    // Coordinates and thickness stay fractional here, unlike in FrameRect.
    g->drawLine (juce::Line<float> (from.x, from.y, to.x, to.y), thickness);
}

void LJUCERenderer::DrawPath (PolylineKind kind, PolylineT<float>& polyline, const Color& color,
                              const PointT<float>& origin, const SizeT<float>& scale, bool keepCached)
{
    // Leaves before the cache is touched when there is nothing to draw on.
    if (DrawingGraphics() == nullptr)
        return;

    RCPtr<LGraphicsPath>& slot = mPathCache.Get (polyline, false);
    // A path built from earlier points is discarded, so the block below builds it anew.
    if (polyline.TakeChanged())
        slot = nullptr;
    if (slot == nullptr)
    {
        // Built in a local pointer and stored only when complete, so an exception on the way
        // leaves the slot empty instead of holding half a path.
        RCPtr<LGraphicsPath> built (new LGraphicsPath);
        ++mPathBuilds;
        juce::Path& path = built->path;
        const std::uint32_t n = polyline.GetCount();
        const PointT<float>* p = polyline.GetPoints();
        if (kind == PolylineKind::Segments)
        {
            // Points are taken in pairs and an odd one at the end is ignored: 5 points give the
            // segments 0-1 and 2-3. The thickness becomes part of the path's shape here.
            for (std::uint32_t k = 0; k + 1 < n; k += 2)
                path.addLineSegment (juce::Line<float> (p[k].x, p[k].y, p[k + 1].x, p[k + 1].y), polyline.GetThickness());
        }
        else if (n > 0)
        {
            path.startNewSubPath (p[0].x, p[0].y);
            for (std::uint32_t k = 1; k < n; ++k)
                path.lineTo (p[k].x, p[k].y);
            if (kind != PolylineKind::Polyline && (p[n - 1].x != p[0].x || p[n - 1].y != p[0].y))
                path.lineTo (p[0].x, p[0].y);
            path.closeSubPath();
        }
        slot = built;
    }
    // This reference of its own keeps the path alive while it is drawn, whatever happens to the
    // cache slot.
    RCPtr<LGraphicsPath> path = slot;

    const PointT<double> shift (origin.x, origin.y);
    TranslateOrigin (shift);
    juce::AffineTransform transform;
    // Scaling happens at drawing time, so one cached path serves any scale. The transform stays
    // the identity only when both factors are practically 1.
    if (std::fabs (scale.width - 1.0f) >= 1.1920929e-06f || std::fabs (scale.height - 1.0f) >= 1.1920929e-06f)
        transform = juce::AffineTransform::scale (scale.width, scale.height);

    // Fetched again on purpose: the shift has only been noted so far, and this call applies it.
    // The check at the top has already ruled out null.
    juce::Graphics& g = *DrawingGraphics();
    if (kind == PolylineKind::FilledPolygon)
    {
        g.setFillType (juce::FillType (ToJuceColour (color)));
        g.fillPath (path->path, transform);
    }
    else
    {
        path->Draw (g, ToJuceColour (color), transform);
    }
    TranslateOrigin (-shift);

    // Looks the entry up again and empties it, so a polyline that is not to be kept is rebuilt the
    // next time it is drawn.
    if (! keepCached)
        mPathCache.Get (polyline, false) = nullptr;
}

void LJUCERenderer::DrawLineSegments (PolylineT<float>& polyline, const Color& color, const PointT<float>& origin,
                                      const SizeT<float>& scale, bool keepCached)
{
    DrawPath (PolylineKind::Segments, polyline, color, origin, scale, keepCached);
}

void LJUCERenderer::DrawPolyline (PolylineT<float>& polyline, const Color& color, const PointT<float>& origin,
                                  const SizeT<float>& scale, bool keepCached)
{
    DrawPath (PolylineKind::Polyline, polyline, color, origin, scale, keepCached);
}

void LJUCERenderer::DrawPolygon (PolylineT<float>& polyline, const Color& color, const PointT<float>& origin,
                                 const SizeT<float>& scale, bool keepCached)
{
    DrawPath (PolylineKind::Polygon, polyline, color, origin, scale, keepCached);
}

void LJUCERenderer::FillPolygon (PolylineT<float>& polyline, const Color& color, const PointT<float>& origin,
                                 const SizeT<float>& scale, bool keepCached)
{
    DrawPath (PolylineKind::FilledPolygon, polyline, color, origin, scale, keepCached);
}

juce::Image LJUCERenderer::RenderBitmap (const LBitmap& bitmap, int W, int H, std::int32_t resizeType)
{
    // Sizes below 1 are raised to 1, so an empty destination still gives a valid, transparent
    // image.
    juce::Image image (juce::Image::ARGB, std::max (W, 1), std::max (H, 1), true);
    juce::Graphics g (image);

    // The pixels must belong to a bitmap without a parent; with no owner at all the result stays
    // transparent.
    const LBitmap* owner = bitmap.GetPixelOwner();
    KZ_ASSERT (owner != nullptr && owner->GetParent() == nullptr);
    if (owner == nullptr)
        return image;
    const juce::Image& source = bitmap.GetImage();
    const RectT<long>& r = bitmap.GetRect();
    const int sx = static_cast<int> (r.x), sy = static_cast<int> (r.y);
    const int sw = static_cast<int> (r.width), sh = static_cast<int> (r.height);

    // At equal size there is nothing to resize, so the pixels are copied and resizeType is not
    // even looked at.
    if (W == sw && H == sh)
    {
        g.drawImage (source, 0, 0, sw, sh, sx, sy, sw, sh);
        return image;
    }
    switch (resizeType)
    {
        case kResizeStretch:
            g.drawImage (source, 0, 0, W, H, sx, sy, sw, sh);
            break;
        case kResizeCenter:
            // A width of 100 for a source of 60 leaves 20 on the left. A width of 50 gives -5, so
            // the source is cropped on both sides.
            g.drawImage (source, static_cast<int> (static_cast<float> (W - sw) * 0.5f),
                         static_cast<int> (static_cast<float> (H - sh) * 0.5f), sw, sh, sx, sy, sw, sh);
            break;
        case kResizeTile:
            // An empty source would divide by zero below, and the tiling loops would never
            // advance.
            if (sw <= 0 || sh <= 0)
                break;
            // From three times the source size in either direction, one patterned fill replaces
            // the separate copies. A width of 100 over a source of 40 is a ratio of 2.5 and, with
            // a similar height, is drawn at x = 0, 40 and 80; over a source of 30 it is 3.33 and
            // uses the fill.
            if (static_cast<float> (W) / static_cast<float> (sw) >= 3.0f || static_cast<float> (H) / static_cast<float> (sh) >= 3.0f)
            {
                // The pattern fill repeats a whole image, so the bitmap's rectangle is first cut
                // out of the source, which may be larger.
                juce::Image tile (juce::Image::ARGB, sw, sh, true);
                {
                    // The inner scope ends this graphics before the tile is used as a pattern.
                    juce::Graphics tg (tile);
                    tg.drawImage (source, 0, 0, sw, sh, sx, sy, sw, sh);
                }
                g.setFillType (juce::FillType (tile, juce::AffineTransform()));
                g.fillRect (0, 0, W, H);
            }
            else
            {
                for (float x = 0.0f; x < static_cast<float> (W); x += static_cast<float> (sw))
                    for (float y = 0.0f; y < static_cast<float> (H); y += static_cast<float> (sh))
                        g.drawImage (source, static_cast<int> (x), static_cast<int> (y), sw, sh, sx, sy, sw, sh);
            }
            break;
        default:
            KZ_THROW_INVALID_ARGUMENT ("Invalid ResizeType passed to DrawBitmap.");
    }
    return image;
}

void LJUCERenderer::DrawBitmap (const RCPtr<LBitmap>& bitmap, const RectT<long>& destination, std::int32_t resizeType)
{
    // Drawing outside a pass is an error that throws, whereas a null bitmap below is reported by
    // an assertion and then skipped.
    if (mCurrentContext == nullptr)
    {
        KZ_ASSERT (false);
        KZ_THROW_RUNTIME_ERROR (nullptr);
    }
    if (bitmap == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    CashableBitmapDescriptor key;
    key.bitmap = bitmap;
    key.width = static_cast<std::int32_t> (destination.width);
    key.height = static_cast<std::int32_t> (destination.height);
    // The slot refers into the cache, so a bitmap is rendered once for a given width and height
    // and later draws only copy the finished image.
    RCPtr<LCachedBitmap>& slot = mBitmapCache.Get (key, false);
    if (slot == nullptr)
    {
        juce::Image image = RenderBitmap (*bitmap, key.width, key.height, resizeType);
        ++mBitmapRenders;
        slot = new LCachedBitmap (image);
    }
    if (slot == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    // Fetched only after rendering, which uses a graphics of its own and needs neither the clip
    // nor the origin of the pass.
    juce::Graphics* g = DrawingGraphics();
    if (g == nullptr)
        return;
    // Images take their opacity from the fill an earlier call left set.
    g->setColour (juce::Colours::black);
    g->drawImageAt (slot->image, static_cast<int> (destination.x), static_cast<int> (destination.y), false);
}

KZRESULT LJUCERenderer::DrawOffscreenSurface (const RCPtr<LRenderContextInfo>& surface, const PointT<long>& destination,
                                              const RectT<long>& source)
{
    RCPtr<LJUCERenderContextInfo> context = AsOffscreenContext (surface);
    if (context == nullptr)
        return KZ_E_INVALIDARG;
    juce::Graphics* g = DrawingGraphics();
    if (g == nullptr)
        return KZ_E_UNEXPECTED;
    // One width and height serve both source and destination, so the copy is never scaled.
    const int w = static_cast<int> (source.width), h = static_cast<int> (source.height);
    // An opaque colour is needed here for the same reason as in DrawBitmap.
    g->setColour (juce::Colours::black);
    g->drawImage (*context->GetImage(), static_cast<int> (destination.x), static_cast<int> (destination.y), w, h,
                  static_cast<int> (source.x), static_cast<int> (source.y), w, h);
    return KZ_OK;
}

KZRESULT LJUCERenderer::ScrollOffscreenSurface (const RCPtr<LRenderContextInfo>& surface, const PointT<long>& delta)
{
    RCPtr<LJUCERenderContextInfo> context = AsOffscreenContext (surface);
    if (context == nullptr)
        return KZ_E_INVALIDARG;
    // Runs the scroll as a pass of its own, nested in any pass under way, so that the surface has
    // an open graphics to swap.
    RenderStart (surface);
    // Taken after RenderStart, which may replace the images when the bounds have grown, and before
    // the swap, after which this picture belongs to the back surface.
    juce::Image* old = context->GetImage();
    context->SwapSurfaces();
    juce::Image* front = context->GetImage();
    // The swapped-in image still holds older content. Clearing it leaves the strip uncovered by
    // the move transparent: a delta of 0, -20 moves the picture up and empties the bottom 20 rows.
    front->clear (front->getBounds());
    // Uses the context's graphics directly. The swap opened a fresh one without the states saved
    // by RenderStart, and DrawingGraphics would try to restore one of those.
    context->GetDrawingGraphics()->drawImageAt (*old, static_cast<int> (delta.x), static_cast<int> (delta.y));
    RenderFinish (surface);
    return KZ_OK;
}

} // namespace KZ
