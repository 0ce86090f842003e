#pragma once

#include "Renderer/JUCE/JUCERendererOffscreenSurface.h"
#include "Renderer/RenderContextInfo.h"

namespace KZ
{

// A double-buffered render context: passes draw into the front surface; at
// the end a window context copies the rectangles of its region to the
// window's graphics, an offscreen context keeps the picture.
class LJUCERenderContextInfo : public LRenderContextInfo
{
public:
    static constexpr long kMaxSurfaceSize = 4096;

    static void Create (RCPtr<LJUCERenderContextInfo>& out, const RectT<long>& bounds, void* nativeHandle, bool offscreen);
    ~LJUCERenderContextInfo() override;

    bool IsOffscreen() const noexcept { return mOffscreen; }
    // The window's graphics for one paint; never for an offscreen context.
    void SetGraphics (juce::Graphics* graphics);
    juce::Graphics* GetGraphics() const noexcept { return mWindowGraphics; }
    juce::Graphics* GetDrawingGraphics() const;
    juce::Image* GetImage() const;
    void SwapSurfaces();
    // Surfaces grow to the bounds and never shrink.
    void BeginDraw();
    void EndDraw();

    void GetMaxSurfaceSize (SizeT<long>& out) const override;
    KZRESULT SaveToFile (const StringT& baseName) override;

    const RCPtr<LJUCERendererOffscreenSurface>& GetFrontSurface() const noexcept { return mFrontSurface; }
    const RCPtr<LJUCERendererOffscreenSurface>& GetBackSurface() const noexcept { return mBackSurface; }

private:
    LJUCERenderContextInfo (const RectT<long>& bounds, void* nativeHandle, bool offscreen);

    bool mOffscreen;
    juce::Graphics* mWindowGraphics = nullptr;
    RCPtr<LJUCERendererOffscreenSurface> mFrontSurface;
    RCPtr<LJUCERendererOffscreenSurface> mBackSurface;
};

} // namespace KZ
