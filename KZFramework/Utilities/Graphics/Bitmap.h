#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Graphics/CTTypes.h"
#include "Utilities/Graphics/Colorizer.h"

#include <memory>

namespace juce
{
class Image;
}

namespace KZ
{

// Direct access to pixels: 32-bit words 0xAARRGGBB (premultiplied).
template <class T>
class IPixelBuffer
{
public:
    virtual ~IPixelBuffer() = default;
    virtual T GetWidth() const = 0;
    virtual T GetHeight() const = 0;
    virtual T GetStride() const = 0;
    virtual void* GetPixelPointer (T x, T y) = 0;
    virtual const void* GetPixelPointerConst (T x, T y) { return GetPixelPointer (x, y); }
};

template <class T>
class LPixelBuffer : public IPixelBuffer<T>, public virtual LRefCountedObject
{
};

//==============================================================================
// An image object: a root bitmap owns a decoded image; a sub-bitmap names a
// rectangle of its root's pixels. Bitmaps loaded from files are shared per
// path for as long as anyone holds them.
class LBitmap : public virtual LRefCountedObject
{
public:
    // Loads the file (not a "::" resource name); an assertion reports failure.
    LBitmap (const StringT& path, const StringT& key);
    ~LBitmap() override;

    static RCPtr<LBitmap> FindOrLoad (const StringT& path);
    // The size of the image the file holds (a cached one's, else read once
    // and dropped); false, without a report, when it does not decode.
    static bool ReadImageSize (const StringT& path, SizeT<long>& size);
    // A rect with no area means the whole parent (written back to rect).
    static RCPtr<LBitmap> CreateSubBitmap (const LBitmap& parent, RectT<long>& rect);
    static RCPtr<LBitmap> Duplicate (const LBitmap& source);
    static RCPtr<LBitmap> CreateSolid (const SizeT<long>& size, const Color& color);
    static RCPtr<LBitmap> CreateFromColorizer (const LColorizer& colorizer, const SizeT<long>& size, float alphaFactor);
    static void ApplyColorizer (const RCPtr<LBitmap>& bitmap, const RCPtr<LColorizer>& colorizer, float alphaFactor);
    static RCPtr<LBitmap> CreateColorized (const RCPtr<LColorizer>& colorizer, const SizeT<long>& size,
                                           const RCPtr<LBitmap>& bitmap, float alphaFactor, const RCPtr<LBitmap>& mask);

    KZRESULT RemoveContainedReferences() override;

    // Relative to the bitmap's rect; unpremultiplied, transparent outside.
    Color GetPixel (long x, long y) const;
    bool IsValid() const noexcept { return (mImage != nullptr) != (mParent != nullptr); }
    // The root's image.
    juce::Image& GetImage() const;
    // The bitmap that holds the pixels: itself or its root.
    const LBitmap* GetPixelOwner() const noexcept;

    RCPtr<LPixelBuffer<long>> GetPixelBuffer();
    RCPtr<LPixelBuffer<long>> GetWritablePixelBuffer (const RCPtr<LPixelBuffer<long>>& delegate = nullptr);
    RCPtr<LPixelBuffer<long>> GetRootPixelBuffer();

    const RectT<long>& GetRect() const noexcept { return mRect; }
    long GetWidth() const noexcept { return mRect.width; }
    long GetHeight() const noexcept { return mRect.height; }
    const RCPtr<LBitmap>& GetParent() const noexcept { return mParent; }
    const StringT& GetPath() const noexcept { return mPath; }

    static std::size_t GetCacheCount();
    static bool IsCached (const StringT& path);

private:
    LBitmap (const RectT<long>& rect, const RCPtr<LBitmap>& parent);
    LBitmap (std::unique_ptr<juce::Image> image, const RectT<long>& rect);

    RectT<long> mRect;
    RCPtr<LBitmap> mParent;
    StringT mPath;
    StringT mKey;
    std::unique_ptr<juce::Image> mImage;
};

} // namespace KZ
