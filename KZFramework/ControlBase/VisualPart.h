#pragma once

#include "ControlBase/VisualPartDescriptor.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Graphics/CTTypes.h"

#include <cstdint>

namespace KZ
{

class LRenderer;

// The drawable piece of a skin: an image, a plain colour, or an image tinted
// by a colouriser, and how it fills a rectangle of another size. Immutable
// once built and shared by every look that shows it. Colours go in and out
// as 0xAARRGGBB words; 0x00FFFFFF is the answer where the part shows
// nothing.
//
// Skin mistakes (no image and no colouriser, a gradient of two colours, a
// colouriser with both an image and a mask, a gradient without a size) are
// found while the part is built: they are reported and leave a part that
// draws nothing and is transparent everywhere, so drawing never throws.
class LVisualPart : public virtual LRefCountedObject
{
public:
    static constexpr std::uint32_t kTransparent = 0x00FFFFFFu;

    LVisualPart (const StringT& name, const RCPtr<LBitmap>& bitmap, KZ::ResizeType resizeType, float alphaFactor,
                 const RCPtr<LColorizer>& colorizer, const SizeT<std::int32_t>& size, const RCPtr<LBitmap>& mask);
    ~LVisualPart() override;

    // Draws into (0, 0, size) of the renderer's current state. Returns 0.
    virtual KZRESULT Draw (const RCPtr<LRenderer>& renderer, const SizeT<float>& size) const;

    // The colour the part shows at a point when drawn at a size.
    std::uint32_t GetColorAt (const PointT<float>& point, const SizeT<float>& size) const;
    // One pixel of the part at its own size.
    std::uint32_t GetPixelColor (std::int32_t x, std::int32_t y) const;

    // The colour of a bitmap drawn at a size with a resize type.
    static std::uint32_t GetBitmapColorAt (const RCPtr<LBitmap>& bitmap, KZ::ResizeType resizeType,
                                           const PointT<float>& point, const SizeT<float>& size);

    // The descriptor that caches this part; its cache reference counts as
    // contained, so the part dies with its last outside holder.
    void AttachDescriptor (const RCPtr<LVisualPartDescriptor>& descriptor);
    KZRESULT RemoveContainedReferences() override;

    // Whether the part draws anything at all (false after a skin mistake).
    bool IsDrawable() const noexcept { return mBitmap != nullptr || mColorizer != nullptr; }

    const StringT& GetName() const noexcept { return mName; }
    const RCPtr<LBitmap>& GetBitmap() const noexcept { return mBitmap; }
    const SizeT<std::int32_t>& GetSize() const noexcept { return mSize; }
    KZ::ResizeType GetResizeType() const noexcept { return mResizeType; }
    const RCPtr<LColorizer>& GetColorizer() const noexcept { return mColorizer; }
    float GetAlphaFactor() const noexcept { return mAlphaFactor; }
    const RCPtr<LBitmap>& GetMask() const noexcept { return mMask; }
    const RCPtr<LVisualPartDescriptor>& GetDescriptor() const noexcept { return mDescriptor; }

private:
    // The plain colour's ARGB with the alpha factor applied.
    std::uint32_t GetPlainColor() const noexcept;

    StringT mName;
    RCPtr<LBitmap> mBitmap;
    SizeT<std::int32_t> mSize;
    KZ::ResizeType mResizeType;
    RCPtr<LColorizer> mColorizer;
    float mAlphaFactor;
    RCPtr<LBitmap> mMask;
    RCPtr<LVisualPartDescriptor> mDescriptor;
};

} // namespace KZ
