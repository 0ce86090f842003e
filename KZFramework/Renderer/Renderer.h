#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Renderer/RenderContextInfo.h"
#include "Utilities/Graphics/CTTypes.h"

#include <vector>

namespace KZ
{

class LFont;
class LBitmap;

// Text measurement only: what text layout needs of a renderer.
class LMeasurementRenderer : public virtual LRefCountedObject
{
public:
    virtual KZRESULT GetFontMetrics (const ConstRCPtr<LFont>& font, std::int32_t* height, std::int32_t* ascent,
                                     std::int32_t* descent) = 0;
    // Relative to the baseline at x 0: y is the (negative) ascent.
    virtual RectT<float> MeasureText (const StringT& text, const ConstRCPtr<LFont>& font) = 0;
};

// One rectangle and one 0xAARRGGBB colour per band; scale multiplies every
// rectangle coordinate.
struct ColorBandList
{
    Array<RectT<float>> rects;
    Array<std::uint32_t> colors;
    SizeT<float> scale { 1.0f, 1.0f };
};

//==============================================================================
// The drawing interface every control paints through. The base keeps the
// stack of render contexts of the passes under way and, per context, the
// render state with its save/restore stack; implementations draw and mirror
// origin and clip through SetClipRect and TranslateOrigin.
class LRenderer : public LMeasurementRenderer
{
public:
    enum ResizeType
    {
        kResizeStretch = 0,
        kResizeTile = 1,
        kResizeCenter = 2
    };

    static constexpr std::int32_t kJUCERendererType = 3;

    // Type 3 makes the JUCE renderer; bounds and handle are not used. Any
    // other type throws a Domain Error.
    static void Create (RCPtr<LRenderer>& out, std::int32_t type, const RectT<long>& bounds, void* nativeHandle);

    ~LRenderer() override;

    virtual std::int32_t GetRendererType() const = 0;
    virtual KZRESULT CreateRenderContext (const RectT<long>& bounds, void* nativeHandle, bool offscreen,
                                          RCPtr<LRenderContextInfo>& out) = 0;
    virtual KZRESULT SetContextBounds (const RectT<long>& bounds);
    virtual KZRESULT SetStencil (const RCPtr<LStencil>& stencil);
    virtual KZRESULT RenderStart (const RCPtr<LRenderContextInfo>& context);
    virtual KZRESULT RenderFinish (const RCPtr<LRenderContextInfo>& context);

    virtual void DrawText (const StringT& text, const ConstRCPtr<LFont>& font, const PointT<long>& position,
                           const Color& color) = 0;
    virtual void FrameRect (const RectT<long>& rect, const Color& color, float thickness) = 0;
    virtual void FillRect (const RectT<long>& rect, const Color& color, bool blend) = 0;
    virtual void FillAndFrameRect (const RectT<long>& rect, const Color& fill, const Color& frame, float thickness) = 0;
    virtual void FillColorBands (const ColorBandList& bands, const PointT<double>& offset) = 0;
    virtual void DrawLine (const PointT<float>& from, const PointT<float>& to, const Color& color, float thickness) = 0;
    virtual void DrawLineSegments (PolylineT<float>& polyline, const Color& color, const PointT<float>& origin,
                                   const SizeT<float>& scale, bool keepCached) = 0;
    virtual void DrawPolyline (PolylineT<float>& polyline, const Color& color, const PointT<float>& origin,
                               const SizeT<float>& scale, bool keepCached) = 0;
    virtual void DrawPolygon (PolylineT<float>& polyline, const Color& color, const PointT<float>& origin,
                              const SizeT<float>& scale, bool keepCached) = 0;
    virtual void FillPolygon (PolylineT<float>& polyline, const Color& color, const PointT<float>& origin,
                              const SizeT<float>& scale, bool keepCached) = 0;
    virtual void DrawBitmap (const RCPtr<LBitmap>& bitmap, const RectT<long>& destination, std::int32_t resizeType) = 0;
    virtual KZRESULT DrawOffscreenSurface (const RCPtr<LRenderContextInfo>& surface, const PointT<long>& destination,
                                           const RectT<long>& source) = 0;
    virtual KZRESULT ScrollOffscreenSurface (const RCPtr<LRenderContextInfo>& surface, const PointT<long>& delta) = 0;

    virtual void PushRenderState();
    virtual void PushClip (const RectT<double>& bounds, const RectT<double>& clip, const RCPtr<LStencil>& stencil,
                           bool relative);
    virtual void PushOffset (const PointT<double>& offset);
    virtual void PopRenderState();
    virtual void SetClipRect (const RectT<double>& clip);
    virtual void TranslateOrigin (const PointT<double>& delta);

    // Reports an assertion when no pass is under way.
    bool CheckContext() const;

    // The current context's state; only meaningful inside a pass.
    const PointT<double>& GetOrigin() const;
    const RectT<double>& GetClipRect() const;
    void MultiplyOpacity (float factor);
    float GetOpacity() const;
    std::int32_t GetStateDepth() const;
    bool HasStencil() const;
    RCPtr<LStencil> GetStencil() const;

    std::size_t GetContextCount() const noexcept { return mContexts.size(); }
    RCPtr<LRenderContextInfo> GetCurrentContext() const;

    // Half away from zero per coordinate, through a 64-bit integer.
    static PointT<double> RoundPoint (const PointT<double>& p) noexcept;

protected:
    LRenderer() = default;

    std::vector<RCPtr<LRenderContextInfo>>& GetContexts() noexcept { return mContexts; }

private:
    RenderState& State() const;

    std::vector<RCPtr<LRenderContextInfo>> mContexts;
};

//==============================================================================
struct PushClipParams
{
    enum Flavor
    {
        kStateOnly = 0,
        kClip = 1,
        kOffset = 2
    };

    std::int32_t flavor = kStateOnly;
    RectT<double> bounds;
    RectT<double> clipRect;
    RCPtr<LStencil> stencil;
    bool relative = true;
    PointT<double> offset;
};

// Pairs every push with one pop within a scope. A push that throws pops
// nothing later.
class ScopedPushClip
{
public:
    explicit ScopedPushClip (const RCPtr<LRenderer>& renderer);
    ScopedPushClip (const RCPtr<LRenderer>& renderer, const RectT<double>& bounds, const RectT<double>& clip,
                    const RCPtr<LStencil>& stencil, bool relative = true);
    ScopedPushClip (const RCPtr<LRenderer>& renderer, const RectT<double>& rect, const RCPtr<LStencil>& stencil);
    ScopedPushClip (const RCPtr<LRenderer>& renderer, const PushClipParams& params);
    ~ScopedPushClip();

    ScopedPushClip (const ScopedPushClip&) = delete;
    ScopedPushClip& operator= (const ScopedPushClip&) = delete;

private:
    RCPtr<LRenderer> mRenderer;
};

} // namespace KZ
