// A renderer that draws nothing and records how the base reaches its
// implementation (clip and origin calls), for tests of the base behaviour,
// and every draw call with the origin and clip it met: as records (draws)
// and as text lines with the opacity too (lines).
#pragma once

#include "Renderer/Renderer.h"

#include <cstdio>
#include <string>
#include <vector>

namespace KZTest
{

// One drawing call and the render state it was made in. Text calls keep
// their position in rect (no size).
struct DrawCall
{
    std::string kind; // "fill", "bitmap" or "text"
    KZ::RectT<long> rect;
    KZ::Color color;
    std::int32_t resizeType = 0;
    // Raw pointer that holds no reference, so compare it for identity only: the bitmap may be gone
    // by the time a test reads the record.
    const KZ::LBitmap* bitmap = nullptr;
    std::string text;
    KZ::PointT<double> origin;
    KZ::RectT<double> clip;
};

// Concrete context that adds nothing to its bounds, so tests can open a pass without a drawing
// surface.
class PlainContext : public KZ::LRenderContextInfo
{
public:
    explicit PlainContext (const KZ::RectT<long>& bounds = KZ::RectT<long> (0, 0, 100, 100))
        : KZ::LRenderContextInfo (bounds, nullptr, true)
    {
    }
    void GetMaxSurfaceSize (KZ::SizeT<long>& out) const override { out = KZ::SizeT<long> (1, 1); }
    KZ::KZRESULT SaveToFile (const KZ::StringT&) override { return KZ::KZ_E_NOTIMPL; }
};

class RecordingRenderer : public KZ::LRenderer
{
public:
    std::vector<std::string> calls;
    std::vector<DrawCall> draws;
    // "fill 3 3 4 4 #AARRGGBB", "text Label", "bitmap 0 0 8 8", each
    // followed by " @ox,oy clip x,y,w,h a0.50".
    std::vector<std::string> lines;

    // Takes the call by value, stamps it with the current origin and clip, and appends it. The
    // draw overrides fill in the other fields first.
    void Record (DrawCall call)
    {
        // A draw made with no context is still recorded; its origin and clip then keep their
        // default values.
        if (GetContextCount() > 0)
        {
            call.origin = GetOrigin();
            call.clip = GetClipRect();
        }
        draws.push_back (call);
    }

    static std::string Number (double v)
    {
        // %g drops trailing zeros, so 10.0 becomes "10" and 0.5 stays "0.5". It keeps six
        // significant digits: 1234567 turns into "1.23457e+06".
        char text[32];
        std::snprintf (text, sizeof text, "%g", v);
        return text;
    }
    // Builds the tail shared by the text, fill and bitmap lines. Origin (5, 5), clip (0, 0, 100,
    // 100) and opacity 0.5 give " @5,5 clip 0,0,100,100 a0.50".
    std::string Where() const
    {
        if (! CheckContext())
            return " (no pass)";
        const KZ::PointT<double>& o = GetOrigin();
        const KZ::RectT<double>& c = GetClipRect();
        char opacity[16];
        std::snprintf (opacity, sizeof opacity, "%.2f", GetOpacity());
        return " @" + Number (o.x) + "," + Number (o.y) + " clip " + Number (c.x) + "," + Number (c.y) + ","
               + Number (c.width) + "," + Number (c.height) + " a" + opacity;
    }
    static std::string RectText (const KZ::RectT<long>& r)
    {
        return std::to_string (r.x) + " " + std::to_string (r.y) + " " + std::to_string (r.width) + " "
               + std::to_string (r.height);
    }

    // Fails and leaves the three outputs untouched, so callers must test the result before using
    // them; FakeMeasurer overrides this with fixed values.
    KZ::KZRESULT GetFontMetrics (const KZ::ConstRCPtr<KZ::LFont>&, std::int32_t*, std::int32_t*, std::int32_t*) override
    {
        return KZ::KZ_E_NOTIMPL;
    }
    KZ::RectT<float> MeasureText (const KZ::StringT&, const KZ::ConstRCPtr<KZ::LFont>&) override { return {}; }
    std::int32_t GetRendererType() const override { return 99; }
    KZ::KZRESULT CreateRenderContext (const KZ::RectT<long>& bounds, void*, bool, KZ::RCPtr<KZ::LRenderContextInfo>& out) override
    {
        out = new PlainContext (bounds);
        return KZ::KZ_OK;
    }
    void DrawText (const KZ::StringT& text, const KZ::ConstRCPtr<KZ::LFont>&, const KZ::PointT<long>& at,
                   const KZ::Color& color) override
    {
        DrawCall call;
        call.kind = "text";
        call.rect = KZ::RectT<long> (at.x, at.y, 0, 0);
        call.color = color;
        call.text = text.GetCString();
        Record (call);
        // The font appears in neither the record nor the line, so tests cannot tell from them
        // which one was used.
        lines.push_back ("text " + std::string (text.GetCString()) + " " + std::to_string (at.x) + " "
                         + std::to_string (at.y) + Where());
    }
    // The overrides with empty bodies, here and below, leave no entry in draws or lines.
    void FrameRect (const KZ::RectT<long>&, const KZ::Color&, float) override {}
    void FillRect (const KZ::RectT<long>& rect, const KZ::Color& color, bool) override
    {
        DrawCall call;
        call.kind = "fill";
        call.rect = rect;
        call.color = color;
        Record (call);
        char argb[16];
        // Padding to eight hex digits keeps leading zeros: 0x000000FF prints as "#000000FF", which
        // takes 10 of the 16 bytes with its terminator.
        std::snprintf (argb, sizeof argb, "#%08X", static_cast<unsigned> (color.GetARGB()));
        lines.push_back ("fill " + RectText (rect) + " " + argb + Where());
    }
    void FillAndFrameRect (const KZ::RectT<long>&, const KZ::Color&, const KZ::Color&, float) override {}
    void FillColorBands (const KZ::ColorBandList&, const KZ::PointT<double>&) override {}
    void DrawLine (const KZ::PointT<float>&, const KZ::PointT<float>&, const KZ::Color&, float) override {}
    void DrawLineSegments (KZ::PolylineT<float>&, const KZ::Color&, const KZ::PointT<float>&, const KZ::SizeT<float>&, bool) override {}
    void DrawPolyline (KZ::PolylineT<float>&, const KZ::Color&, const KZ::PointT<float>&, const KZ::SizeT<float>&, bool) override {}
    void DrawPolygon (KZ::PolylineT<float>&, const KZ::Color&, const KZ::PointT<float>&, const KZ::SizeT<float>&, bool) override {}
    void FillPolygon (KZ::PolylineT<float>&, const KZ::Color&, const KZ::PointT<float>&, const KZ::SizeT<float>&, bool) override {}
    void DrawBitmap (const KZ::RCPtr<KZ::LBitmap>& bitmap, const KZ::RectT<long>& rect, std::int32_t resizeType) override
    {
        DrawCall call;
        call.kind = "bitmap";
        call.rect = rect;
        call.resizeType = resizeType;
        call.bitmap = bitmap.Get();
        Record (call);
        // The resize type and the bitmap pointer go into the record only; the line shows just the
        // rectangle and the state.
        lines.push_back ("bitmap " + RectText (rect) + Where());
    }
    KZ::KZRESULT DrawOffscreenSurface (const KZ::RCPtr<KZ::LRenderContextInfo>&, const KZ::PointT<long>&, const KZ::RectT<long>&) override
    {
        return KZ::KZ_OK;
    }
    KZ::KZRESULT ScrollOffscreenSurface (const KZ::RCPtr<KZ::LRenderContextInfo>&, const KZ::PointT<long>&) override
    {
        return KZ::KZ_OK;
    }

    void SetClipRect (const KZ::RectT<double>& c) override
    {
        // Logs the rectangle as passed in, before the base sees it. std::to_string writes six
        // decimals, so 5 reads "5.000000" here but "5" in lines.
        calls.push_back ("clip " + std::to_string (c.x) + " " + std::to_string (c.y) + " " + std::to_string (c.width) + " "
                         + std::to_string (c.height));
        // The base must still run, because Record and Where read the clip back through
        // GetClipRect.
        LRenderer::SetClipRect (c);
    }
    void TranslateOrigin (const KZ::PointT<double>& d) override
    {
        // Logs the offset of this move, not the origin it leads to; DrawCall::origin holds the
        // latter.
        calls.push_back ("origin " + std::to_string (d.x) + " " + std::to_string (d.y));
        LRenderer::TranslateOrigin (d);
    }
};

} // namespace KZTest
