/*
 * Holds the pixels a render pass draws into, as two ARGB images of equal size that can trade
 * places. BeginDraw makes sure the front image covers the bounds and opens a juce::Graphics on it,
 * drawing goes through that object, and EndDraw closes it. A window context then copies the
 * rectangles of its region to the window's graphics, which must have been handed over with
 * SetGraphics beforehand. An offscreen context stops after closing and keeps its picture for
 * GetImage or SaveToFile.
 */
#include "Renderer/JUCE/JUCERenderContextInfo.h"

#include "ObjectBase/Assertion.h"

#include <fstream>

namespace KZ
{

namespace
{
std::unique_ptr<juce::Image> MakeClearedImage (const SizeT<long>& size)
{
    // The true argument clears the pixels, so a new surface starts fully transparent.
    auto image = std::make_unique<juce::Image> (juce::Image::ARGB, static_cast<int> (size.width),
                                                static_cast<int> (size.height), true, juce::NativeImageType());
    KZ_ASSERT (image->isValid());
    return image;
}

// A JUCE output stream over a standard file stream.
class OutputStreamImpl : public juce::OutputStream
{
public:
    explicit OutputStreamImpl (const std::string& path)
        : mStream (path, std::ios::binary | std::ios::out | std::ios::trunc)
    {
    }

    void flush() override { mStream.flush(); }
    bool setPosition (juce::int64 position) override
    {
        mStream.seekp (static_cast<std::streamoff> (position));
        return ! mStream.fail();
    }
    // tellp gives -1 once the stream has failed, and that value is passed on.
    juce::int64 getPosition() override { return static_cast<juce::int64> (mStream.tellp()); }
    bool write (const void* data, size_t size) override
    {
        mStream.write (static_cast<const char*> (data), static_cast<std::streamsize> (size));
        return ! mStream.fail();
    }

private:
    std::ofstream mStream;
};
} // namespace

//==============================================================================
LJUCERendererOffscreenSurface::LJUCERendererOffscreenSurface (const SizeT<long>& size)
    : mImage (MakeClearedImage (size))
{
}

LJUCERendererOffscreenSurface::~LJUCERendererOffscreenSurface() = default;

void LJUCERendererOffscreenSurface::Create (RCPtr<LJUCERendererOffscreenSurface>& out, const SizeT<long>& size,
                                            void*)
{
    // The new object starts with a count of 0; assigning it to the owning pointer takes the first
    // reference.
    out = new LJUCERendererOffscreenSurface (size);
}

SizeT<long> LJUCERendererOffscreenSurface::GetSize() const
{
    if (mImage == nullptr || ! mImage->isValid())
        return SizeT<long> (0, 0);
    return SizeT<long> (mImage->getWidth(), mImage->getHeight());
}

juce::Graphics* LJUCERendererOffscreenSurface::GetGraphics() const
{
    KZ_ASSERT (mGraphics != nullptr);
    return mGraphics.get();
}

juce::Image* LJUCERendererOffscreenSurface::GetImage() const
{
    KZ_ASSERT (mImage != nullptr);
    return mImage.get();
}

void LJUCERendererOffscreenSurface::BeginDraw()
{
    KZ_ASSERT (mImage != nullptr && mGraphics == nullptr);
    // A second BeginDraw without an EndDraw keeps the graphics already open, along with its clip
    // and origin.
    if (mImage != nullptr && mGraphics == nullptr)
        mGraphics = std::make_unique<juce::Graphics> (*mImage);
}

// Destroying the graphics ends access to the image; calling this when none is open does nothing.
void LJUCERendererOffscreenSurface::EndDraw() { mGraphics.reset(); }

KZRESULT LJUCERendererOffscreenSurface::SetSize (const SizeT<long>& size)
{
    // An open graphics still refers to the image about to be replaced, so drawing has to be ended
    // first.
    KZ_ASSERT (mGraphics == nullptr);
    // The old image is let go before the new one is allocated, so this surface does not hold both
    // at once. The old picture is not carried over.
    mImage.reset();
    mImage = MakeClearedImage (size);
    return KZ_OK;
}

//==============================================================================
LJUCERenderContextInfo::LJUCERenderContextInfo (const RectT<long>& bounds, void* nativeHandle, bool offscreen)
    : LRenderContextInfo (bounds, nativeHandle, offscreen), mOffscreen (offscreen)
{
    const SizeT<long> size (bounds.width, bounds.height);
    LJUCERendererOffscreenSurface::Create (mFrontSurface, size, nativeHandle);
    LJUCERendererOffscreenSurface::Create (mBackSurface, size, nativeHandle);
}

LJUCERenderContextInfo::~LJUCERenderContextInfo()
{
    KZ_ASSERT (mWindowGraphics == nullptr);
    mBackSurface = nullptr;
    mFrontSurface = nullptr;
}

void LJUCERenderContextInfo::Create (RCPtr<LJUCERenderContextInfo>& out, const RectT<long>& bounds, void* nativeHandle,
                                     bool offscreen)
{
    out = new LJUCERenderContextInfo (bounds, nativeHandle, offscreen);
}

void LJUCERenderContextInfo::SetGraphics (juce::Graphics* graphics)
{
    // An offscreen context accepts only null here, since EndDraw never copies it to a window.
    KZ_ASSERT (! mOffscreen || graphics == nullptr);
    mWindowGraphics = graphics;
}

juce::Graphics* LJUCERenderContextInfo::GetDrawingGraphics() const
{
    return mFrontSurface != nullptr ? mFrontSurface->GetGraphics() : nullptr;
}

juce::Image* LJUCERenderContextInfo::GetImage() const
{
    KZ_ASSERT (mFrontSurface != nullptr);
    return mFrontSurface != nullptr ? mFrontSurface->GetImage() : nullptr;
}

void LJUCERenderContextInfo::SwapSurfaces()
{
    // The finished picture moves to the back surface and stays readable there. The new front gets
    // a fresh graphics, so clip, origin and saved states set on the previous one do not carry
    // over, and its image still holds whatever was drawn into it before.
    mFrontSurface->EndDraw();
    std::swap (mFrontSurface, mBackSurface);
    mFrontSurface->BeginDraw();
}

void LJUCERenderContextInfo::BeginDraw()
{
    const SizeT<long> size = mFrontSurface->GetSize();
    const RectT<long>& bounds = GetBounds();
    // One dimension falling short is enough to replace both surfaces with cleared ones of exactly
    // the bounds' size: 800 x 600 surfaces with bounds of 1000 x 500 become 1000 x 500. Both are
    // resized together so that SwapSurfaces always brings up one of the same size.
    if (size.width < bounds.width || size.height < bounds.height)
    {
        mFrontSurface->SetSize (SizeT<long> (bounds.width, bounds.height));
        mBackSurface->SetSize (SizeT<long> (bounds.width, bounds.height));
    }
    mFrontSurface->BeginDraw();
}

void LJUCERenderContextInfo::EndDraw()
{
    // Closed before the copy below, so that drawing into the image has ended when it is read.
    mFrontSurface->EndDraw();
    if (mOffscreen)
        return;

    KZ_ASSERT (mWindowGraphics != nullptr);
    if (mWindowGraphics == nullptr)
        return;
    const juce::Image* image = GetImage();
    Array<RectT<long>> rects;
    GetRegion().GetRects (rects);
    for (std::uint32_t i = rects.GetCount(); i-- > 0;)
    {
        const RectT<long>& r = rects.GetAt (i);
        const int x = static_cast<int> (r.x), y = static_cast<int> (r.y);
        const int w = static_cast<int> (r.width), h = static_cast<int> (r.height);
        // Source and destination rectangles are the same, so surface pixels land unscaled at their
        // own coordinates in the window.
        mWindowGraphics->drawImage (*image, x, y, w, h, x, y, w, h, false);
    }
}

void LJUCERenderContextInfo::GetMaxSurfaceSize (SizeT<long>& out) const
{
    out = SizeT<long> (kMaxSurfaceSize, kMaxSurfaceSize);
}

KZRESULT LJUCERenderContextInfo::SaveToFile (const StringT& baseName)
{
    // The extension is always appended, so the caller passes the name without it.
    const std::string path = std::string (baseName.GetCString()) + ".png";
    OutputStreamImpl stream (path);
    juce::PNGImageFormat png;
    png.writeImageToStream (*GetImage(), stream);
    return KZ_OK;
}

} // namespace KZ
