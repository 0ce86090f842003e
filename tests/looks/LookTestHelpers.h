// Shared pieces of the look and visual-part suites: skins parsed from text,
// bitmaps whose pixels name their own coordinates, and a recording renderer
// inside a drawing pass.
#pragma once

#include "ControlBase/ControlFactory.h"
#include "ControlBase/Look.h"
#include "ControlBase/VisualPart.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Graphics/RgnLight.h"

#include "RecordingRenderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace KZTest
{

// Opaque, red = x, green = y: a colour query's answer names the pixel read.
inline std::uint32_t CodedPixel (long x, long y)
{
    return 0xFF000000u | static_cast<std::uint32_t> (x) << 16 | static_cast<std::uint32_t> (y) << 8;
}

// A bitmap of coded pixels; pixels listed in transparent are left clear.
inline KZ::RCPtr<KZ::LBitmap> MakeCodedBitmap (long width, long height,
                                               std::initializer_list<KZ::PointT<long>> transparent = {})
{
    KZ::RCPtr<KZ::LBitmap> bitmap = KZ::LBitmap::CreateSolid ({ width, height }, KZ::Color());
    KZ::RCPtr<KZ::LPixelBuffer<long>> pixels = bitmap->GetWritablePixelBuffer();
    for (long y = 0; y < height; ++y)
    {
        for (long x = 0; x < width; ++x)
        {
            bool clear = false;
            for (const auto& p : transparent)
                clear = clear || (p.x == x && p.y == y);
            *static_cast<std::uint32_t*> (pixels->GetPixelPointer (x, y)) = clear ? 0u : CodedPixel (x, y);
        }
    }
    return bitmap;
}

inline void LoadSkinText (KZ::LControlFactory& factory, const std::string& text)
{
    ASSERT_EQ (KZ::KZ_OK, factory.LoadSkinsFromText (text.data(), text.size())) << text;
}

// A recording renderer inside a pass over a 200 x 200 surface.
struct DrawingPass
{
    KZ::RCPtr<RecordingRenderer> recorder { new RecordingRenderer };
    KZ::RCPtr<KZ::LRenderer> renderer { recorder };
    KZ::RCPtr<KZ::LRenderContextInfo> context;

    DrawingPass()
    {
        renderer->CreateRenderContext (KZ::RectT<long> (0, 0, 200, 200), nullptr, true, context);
        renderer->RenderStart (context);
    }
    ~DrawingPass()
    {
        while (renderer->GetStateDepth() > 0)
            renderer->PopRenderState();
        renderer->RenderFinish (context);
    }

    // Enters a control's rectangle (origin at its top-left corner, clipped
    // to it), as the control does before it asks its looks to draw.
    void EnterControl (const KZ::RectT<double>& rect) { renderer->PushClip (rect, rect, nullptr, true); }
};

inline void FillRegion (KZ::RgnLight& region, std::initializer_list<KZ::RgnRect> rects)
{
    for (const auto& r : rects)
        region.AddRect (r);
}

} // namespace KZTest
