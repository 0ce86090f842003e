/*
 * Settles in the constructor whether a part is a bitmap, a plain colour or nothing, then draws it
 * and answers which colour shows at a point. Tints and gradients are baked into mBitmap there, so
 * later methods look at mBitmap first, then at mColorizer, and show nothing when both are null.
 * GetColorAt maps a point of the drawn size back to the part's own pixels and leaves the range
 * check to GetPixelColor. A cached part and its descriptor refer to each other, and
 * RemoveContainedReferences breaks that cycle.
 */
#include "ControlBase/VisualPart.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "Renderer/Renderer.h"
#include "Utilities/Computation/MathUtils.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace KZ
{

namespace
{
constexpr float kSizeTolerance = 1.1920929e-6f;

bool IsKnownResizeType (KZ::ResizeType type) noexcept
{
    return type == KZ::ResizeType::Stretch || type == KZ::ResizeType::Tile || type == KZ::ResizeType::Center;
}

void ReportSkinMistake (const StringT& name, const char* what)
{
    gDebugTracer.LogLine (1, "Part \"%s\": %s; it draws nothing", name.GetCString(), what);
}
} // namespace

LVisualPart::LVisualPart (const StringT& name, const RCPtr<LBitmap>& bitmap, KZ::ResizeType resizeType,
                          float alphaFactor, const RCPtr<LColorizer>& colorizer, const SizeT<std::int32_t>& size,
                          const RCPtr<LBitmap>& mask)
    : mName (name), mBitmap (bitmap), mSize (size), mResizeType (resizeType), mColorizer (colorizer),
      mAlphaFactor (alphaFactor), mMask (mask)
{
    if (! IsKnownResizeType (mResizeType))
    {
        // The skin reader knows only the three words; treat anything else as
        // it does an unknown word.
        KZ_ASSERT (false);
        mResizeType = KZ::ResizeType::Stretch;
    }

    // The bitmap's own size wins over the size passed in, so the range check in GetPixelColor
    // matches the pixels that exist.
    if (mBitmap != nullptr)
    {
        const SizeT<std::int32_t> bitmapSize (static_cast<std::int32_t> (mBitmap->GetWidth()),
                                              static_cast<std::int32_t> (mBitmap->GetHeight()));
        KZ_ASSERT (bitmapSize == mSize);
        mSize = bitmapSize;
    }

    if (mColorizer != nullptr
        && (mBitmap != nullptr || mMask != nullptr || mColorizer->ColorType != ColorizerType::Color))
    {
        // Tinted images and gradients become plain bitmaps once, here.
        try
        {
            // The alpha factor goes in here because Draw and GetPixelColor do not apply it to a
            // bitmap. mColorizer stays set after success, so those methods must test mBitmap
            // first.
            mBitmap = LBitmap::CreateColorized (mColorizer, SizeT<long> (mSize.width, mSize.height), mBitmap,
                                                mAlphaFactor, mMask);
        }
        catch (const std::exception&)
        {
            KZ_ASSERT (false);
            ReportSkinMistake (mName, "colouriser cannot be applied (a gradient of two colours, an image with a "
                                      "mask, or no size)");
            // Both are cleared: a colouriser left behind would be filled by Draw as a plain
            // colour.
            mBitmap = nullptr;
            mColorizer = nullptr;
        }
    }
    else if (mBitmap == nullptr && mColorizer == nullptr)
    {
        KZ_ASSERT (false);
        ReportSkinMistake (mName, "neither image nor colouriser");
    }
}

LVisualPart::~LVisualPart() = default;

// Callers must have checked mColorizer for null. The factor multiplies a local copy, so the shared
// colouriser keeps its alpha; 0.5 with a factor of 0.5 gives 0.25.
std::uint32_t LVisualPart::GetPlainColor() const noexcept
{
    Color color = mColorizer->Color;
    color.alpha *= mAlphaFactor;
    return color.GetARGB();
}

KZRESULT LVisualPart::Draw (const RCPtr<LRenderer>& renderer, const SizeT<float>& size) const
{
    const std::int32_t width = RoundFloatToInt (size.width);
    const std::int32_t height = RoundFloatToInt (size.height);
    if (mBitmap != nullptr)
    {
        renderer->DrawBitmap (mBitmap, RectT<long> (0, 0, width, height), static_cast<std::int32_t> (mResizeType));
        return KZ_OK;
    }
    if (mColorizer == nullptr)
        return KZ_OK; // reported when built

    // Only plain colours are left here: anything else became a bitmap.
    Color color = mColorizer->Color;
    color.alpha *= mAlphaFactor;
    // The negated test also skips a NaN alpha, besides zero and negative ones.
    if (! (color.alpha > 0.0f))
        return KZ_OK;

    RectT<long> rect (0, 0, width, height);
    // Center keeps the part's own size: a part 40 wide in a width of 100 starts at 30. Stretch and
    // Tile look the same in one plain colour and fill the whole rectangle.
    if (mResizeType == KZ::ResizeType::Center)
        rect = RectT<long> ((width - mSize.width) / 2, (height - mSize.height) / 2, mSize.width, mSize.height);
    renderer->FillRect (rect, color, true);
    return KZ_OK;
}

std::uint32_t LVisualPart::GetPixelColor (std::int32_t x, std::int32_t y) const
{
    if (x < 0 || y < 0 || x >= mSize.width || y >= mSize.height)
        return kTransparent;
    if (mBitmap != nullptr)
        return mBitmap->GetPixel (x, y).GetARGB();
    if (mColorizer == nullptr)
        return kTransparent; // reported when built
    return GetPlainColor();
}

std::uint32_t LVisualPart::GetColorAt (const PointT<float>& point, const SizeT<float>& size) const
{
    const float partWidth = IntToFloatClamped (mSize.width);
    const float partHeight = IntToFloatClamped (mSize.height);
    const float x = point.x;
    const float y = point.y;

    if (std::fabs (size.width - partWidth) < kSizeTolerance && std::fabs (size.height - partHeight) < kSizeTolerance)
        return GetPixelColor (RoundFloatToInt (x), RoundFloatToInt (y));

    // Past this test neither drawn size can be zero, so the scale divisions below have a valid
    // divisor.
    if (x < 0.0f || x >= size.width || y < 0.0f || y >= size.height)
        return kTransparent;
    if (mSize.width <= 0 || mSize.height <= 0)
        return kTransparent; // an empty part shows nothing at any size

    switch (mResizeType)
    {
        case KZ::ResizeType::Tile:
        {
            // The empty-part test above keeps both divisors at 1 or more. With a part 16 wide, x =
            // 35.7 becomes 36, and 36 % 16 reads column 4.
            const std::int32_t tileWidth = static_cast<std::int32_t> (partWidth + 0.5f);
            const std::int32_t tileHeight = static_cast<std::int32_t> (partHeight + 0.5f);
            return GetPixelColor (static_cast<std::int32_t> (x + 0.5f) % tileWidth,
                                  static_cast<std::int32_t> (y + 0.5f) % tileHeight);
        }
        case KZ::ResizeType::Center:
            // Takes off half the spare room: a part 10 wide drawn at 20 starts at 5, so x = 7
            // reads column 2. Points in the margin fall outside the part and come back
            // transparent.
            return GetPixelColor (RoundFloatToInt (x - (size.width - partWidth) * 0.5f),
                                  RoundFloatToInt (y - (size.height - partHeight) * 0.5f));
        case KZ::ResizeType::Stretch:
            break;
    }

    const float scaleX = partWidth / size.width;
    const float scaleY = partHeight / size.height;
    const float px = x * scaleX;
    const float py = y * scaleY;
    if (size.width >= partWidth && size.height >= partHeight)
        return GetPixelColor (static_cast<std::int32_t> (px), static_cast<std::int32_t> (py));

    // Drawn smaller: several part pixels meet in one drawn pixel; the block
    // edge follows the vertical factor alone.
    const std::int32_t x0 = FloorWithTolerance (px);
    const std::int32_t y0 = FloorWithTolerance (py);
    const float top = static_cast<float> (y0);
    // n is at least 1, even when only the width shrinks. For a part 25 high drawn at 10, y = 2
    // gives y0 = 5 and scaleY = 2.5, so n = 7 - 5 = 2.
    const std::int32_t n = FloorWithTolerance (top + std::max (1.0f, scaleY)) - FloorWithTolerance (top);
    std::uint32_t color = kTransparent;
    for (std::int32_t i = 0; i < n; ++i)
    {
        for (std::int32_t j = 0; j < n; ++j)
        {
            // Walks the block column by column and stops at the first pixel that is not fully
            // transparent, so a thin line inside the block still counts. Pixels past the part's
            // edge read as transparent.
            color = GetPixelColor (x0 + i, y0 + j);
            if ((color >> 24) != 0)
                return color;
        }
    }
    return color;
}

std::uint32_t LVisualPart::GetBitmapColorAt (const RCPtr<LBitmap>& bitmap, KZ::ResizeType resizeType,
                                             const PointT<float>& point, const SizeT<float>& size)
{
    if (bitmap == nullptr)
        return kTransparent;
    const SizeT<std::int32_t> bitmapSize (static_cast<std::int32_t> (bitmap->GetWidth()),
                                          static_cast<std::int32_t> (bitmap->GetHeight()));
    // A temporary part reuses the mapping in GetColorAt. Without a colouriser no new bitmap is
    // made, and an unknown resize type becomes Stretch.
    RCPtr<LVisualPart> part (new LVisualPart (StringT(), bitmap, resizeType, 1.0f, nullptr, bitmapSize, nullptr));
    return part->GetColorAt (point, size);
}

void LVisualPart::AttachDescriptor (const RCPtr<LVisualPartDescriptor>& descriptor)
{
    mDescriptor = descriptor;
    AdjustContainedRefCount (1);
}

// Gives back the one reference counted by AttachDescriptor; once the count is 0, further calls
// return KZ_S_FALSE. mDescriptor itself stays set.
KZRESULT LVisualPart::RemoveContainedReferences()
{
    if (GetContainedRefCount() <= 0)
        return KZ_S_FALSE;
    if (mDescriptor == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_OK;
    }
    if (mDescriptor->VisualPart == nullptr)
        KZ_ASSERT (false);
    else
        mDescriptor->VisualPart = nullptr; // the cache's reference: Release re-enters under its guard
    AdjustContainedRefCount (-1);
    return KZ_OK;
}

} // namespace KZ
