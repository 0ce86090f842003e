#pragma once

#include "Renderer/JUCE/JUCERenderContextInfo.h"
#include "Renderer/Renderer.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Graphics/Font.h"
#include "Utilities/Storage/PurgableObjectCache.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace KZ
{

// The drawing interface on juce::Graphics. Draws into the front surface of
// the current JUCE render context and keeps the render state's origin and
// clip mirrored in the JUCE graphics state: RenderStart saves a base level
// twice, and a clip or origin change rebuilds the top level from it. The
// rebuild waits for the next drawing call and is skipped when the origin and
// clip come out as those already applied, so nested pushes and pops that draw
// nothing cost nothing. Drawing calls set the colour or font they use on the
// top level instead of saving and restoring it around each call.
// Bitmaps rendered at their destination size, paths of polylines and native
// fonts are kept in purgeable caches; unused bitmaps are released after five
// minutes. Message thread only.
class LJUCERenderer : public LRenderer
{
public:
    typedef std::function<std::uint32_t()> MillisecondClock;

    // The clock defaults to the monotonic millisecond counter.
    explicit LJUCERenderer (MillisecondClock clock = MillisecondClock());
    ~LJUCERenderer() override;

    //==============================================================================
    class LCachedBitmap : public virtual LRefCountedObject
    {
    public:
        explicit LCachedBitmap (const juce::Image& i) : image (i) {}
        juce::Image image;
    };

    class LGraphicsPath : public virtual LRefCountedObject
    {
    public:
        juce::Path path;
        juce::PathStrokeType stroke { 1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt };

        // Strokes the path in the colour, which stays set on g.
        void Draw (juce::Graphics& g, juce::Colour colour, const juce::AffineTransform& transform = {}) const;
    };

    class LCachedNativeFont : public virtual LRefCountedObject
    {
    public:
        explicit LCachedNativeFont (const LFont& font);
        float height = 12.0f;
        juce::Font font;

        // "<face>, Size:<size, 3 decimals>, Style:0x<8 hex digits>"
        static StringT GetFontKey (const ConstRCPtr<LFont>& font);
        static unsigned GetFontBucketIndex (const StringT&) { return 0; }
    };

    // A bitmap at one destination size.
    struct CashableBitmapDescriptor
    {
        RCPtr<LBitmap> bitmap;
        std::int32_t width = 0;
        std::int32_t height = 0;

        bool operator== (const CashableBitmapDescriptor& o) const
        {
            return bitmap == o.bitmap && width == o.width && height == o.height;
        }
        static CashableBitmapDescriptor GetSelf (const CashableBitmapDescriptor& d) { return d; }
        // Bits 4 to 11 of the address of the bitmap holding the pixels.
        static unsigned GetHashBits (const CashableBitmapDescriptor& d);
    };

    static std::uintptr_t GetPathKey (const PolylineT<float>& polyline) { return PolylineT<float>::GetHandle (polyline); }
    static unsigned GetPathBucket (const std::uintptr_t& key) { return GetAddressBits (key); }

    typedef PurgableObjectCache<LCachedBitmap, CashableBitmapDescriptor, CashableBitmapDescriptor,
                                &CashableBitmapDescriptor::GetSelf, 8, &CashableBitmapDescriptor::GetHashBits>
        BitmapCache;
    typedef PurgableObjectCache<LGraphicsPath, PolylineT<float>, std::uintptr_t, &LJUCERenderer::GetPathKey, 8,
                                &LJUCERenderer::GetPathBucket>
        PathCache;
    typedef PurgableObjectCache<LCachedNativeFont, ConstRCPtr<LFont>, StringT, &LCachedNativeFont::GetFontKey, 8,
                                &LCachedNativeFont::GetFontBucketIndex>
        FontCache;

    //==============================================================================
    KZRESULT GetFontMetrics (const ConstRCPtr<LFont>& font, std::int32_t* height, std::int32_t* ascent,
                             std::int32_t* descent) override;
    RectT<float> MeasureText (const StringT& text, const ConstRCPtr<LFont>& font) override;

    std::int32_t GetRendererType() const override { return kJUCERendererType; }
    KZRESULT CreateRenderContext (const RectT<long>& bounds, void* nativeHandle, bool offscreen,
                                  RCPtr<LRenderContextInfo>& out) override;
    KZRESULT RenderStart (const RCPtr<LRenderContextInfo>& context) override;
    KZRESULT RenderFinish (const RCPtr<LRenderContextInfo>& context) override;

    void DrawText (const StringT& text, const ConstRCPtr<LFont>& font, const PointT<long>& position,
                   const Color& color) override;
    void FrameRect (const RectT<long>& rect, const Color& color, float thickness) override;
    // blend false replaces the pixels (clipped) instead of blending: a
    // transparent colour empties the rectangle for a redraw.
    void FillRect (const RectT<long>& rect, const Color& color, bool blend) override;
    void FillAndFrameRect (const RectT<long>& rect, const Color& fill, const Color& frame, float thickness) override;
    void FillColorBands (const ColorBandList& bands, const PointT<double>& offset) override;
    void DrawLine (const PointT<float>& from, const PointT<float>& to, const Color& color, float thickness) override;
    void DrawLineSegments (PolylineT<float>& polyline, const Color& color, const PointT<float>& origin,
                           const SizeT<float>& scale, bool keepCached) override;
    void DrawPolyline (PolylineT<float>& polyline, const Color& color, const PointT<float>& origin,
                       const SizeT<float>& scale, bool keepCached) override;
    void DrawPolygon (PolylineT<float>& polyline, const Color& color, const PointT<float>& origin,
                      const SizeT<float>& scale, bool keepCached) override;
    void FillPolygon (PolylineT<float>& polyline, const Color& color, const PointT<float>& origin,
                      const SizeT<float>& scale, bool keepCached) override;
    void DrawBitmap (const RCPtr<LBitmap>& bitmap, const RectT<long>& destination, std::int32_t resizeType) override;
    KZRESULT DrawOffscreenSurface (const RCPtr<LRenderContextInfo>& surface, const PointT<long>& destination,
                                   const RectT<long>& source) override;
    KZRESULT ScrollOffscreenSurface (const RCPtr<LRenderContextInfo>& surface, const PointT<long>& delta) override;

    void SetClipRect (const RectT<double>& clip) override;
    void TranslateOrigin (const PointT<double>& delta) override;

    //==============================================================================
    const RCPtr<LJUCERenderContextInfo>& GetCurrentJUCEContext() const noexcept { return mCurrentContext; }
    BitmapCache& GetBitmapCache() noexcept { return mBitmapCache; }
    PathCache& GetPathCache() noexcept { return mPathCache; }
    FontCache& GetFontCache() noexcept { return mFontCache; }
    std::uint32_t GetLastReleaseTime() const noexcept { return mLastReleaseTime; }

    // How often bitmaps were rendered at a size and paths built.
    std::uint32_t GetBitmapRenderCount() const noexcept { return mBitmapRenders; }
    std::uint32_t GetPathBuildCount() const noexcept { return mPathBuilds; }

    const juce::Font& GetNativeFont (const ConstRCPtr<LFont>& font);

private:
    enum class PolylineKind
    {
        Segments,
        Polyline,
        Polygon,
        FilledPolygon
    };

    // The current context's graphics with the pending origin and clip applied.
    juce::Graphics* DrawingGraphics();
    // Records the origin and clip (in the coordinates after the origin) for
    // the next drawing call.
    void ApplyState (const RectT<double>& clip, double dx, double dy);
    void ResetAppliedState();
    void DrawPath (PolylineKind kind, PolylineT<float>& polyline, const Color& color, const PointT<float>& origin,
                   const SizeT<float>& scale, bool keepCached);
    juce::Image RenderBitmap (const LBitmap& bitmap, int width, int height, std::int32_t resizeType);

    // Origin and clip of the JUCE graphics' top level, as whole pixels.
    struct JuceState
    {
        int x = 0, y = 0;
        juce::Rectangle<int> clip;

        bool operator== (const JuceState& o) const noexcept { return x == o.x && y == o.y && clip == o.clip; }
    };

    RCPtr<LJUCERenderContextInfo> mCurrentContext;
    JuceState mPendingState;
    JuceState mAppliedState;
    // A change waits in mPendingState; mAppliedState holds what the top level
    // was last rebuilt with since the current context became current.
    bool mStatePending = false;
    bool mStateApplied = false;
    BitmapCache mBitmapCache;
    PathCache mPathCache;
    FontCache mFontCache;
    MillisecondClock mClock;
    std::uint32_t mLastReleaseTime;
    std::uint32_t mBitmapRenders = 0;
    std::uint32_t mPathBuilds = 0;
};

} // namespace KZ
