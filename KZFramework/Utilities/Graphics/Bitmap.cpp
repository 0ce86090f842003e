/*
 * Loads images from files, shares them through a cache keyed by path, and makes sub-bitmaps, solid
 * fills and tinted copies of them. A bitmap either owns a JUCE image or is a rect of a root bitmap
 * that does; rects are kept in root image coordinates, so pixel access adds the rect's origin to
 * the caller's x and y. A PNG file is first read through with libpng and handed to JUCE if that
 * succeeds. A cached bitmap leaves the cache through RemoveContainedReferences, which undoes what
 * FindOrLoad set up.
 */
#include "Utilities/Graphics/Bitmap.h"

#include "ObjectBase/Assertion.h"

#include <juce_graphics/juce_graphics.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <map>
#include <vector>

namespace KZ
{

namespace
{
// Path -> bitmap. Each entry is a contained reference of its bitmap, so the
// cache alone does not keep a bitmap alive. Never destroyed: a bitmap still
// held at exit erases its own entry whenever it goes, and destroying the map
// would release entries whose bitmaps erase them from the map being taken
// down.
std::map<StringT, RCPtr<LBitmap>>& Cache()
{
    static auto* cache = new std::map<StringT, RCPtr<LBitmap>>();
    return *cache;
}

juce::Colour ToJuce (const Color& c) { return juce::Colour (c.GetARGB()); }

// Pixel access over a bitmap's rect of its root image.
class LBitmapData : public LPixelBuffer<long>
{
public:
    // Keeps a reference to the bitmap, so its image lives as long as the buffer. Without a valid
    // image mAccess stays null, and the buffer then reports zero sizes and gives null pointers.
    LBitmapData (const RCPtr<LBitmap>& bitmap, const LBitmap& area, juce::Image::BitmapData::ReadWriteMode mode)
        : mBitmap (bitmap)
    {
        const bool hasImage = area.GetPixelOwner() != nullptr && area.IsValid();
        KZ_ASSERT (hasImage);
        if (! hasImage)
            return;
        juce::Image& image = area.GetImage();
        KZ_ASSERT (image.getFormat() == juce::Image::ARGB);
        const RectT<long>& r = area.GetRect();
        mAccess = std::make_unique<juce::Image::BitmapData> (image, static_cast<int> (r.x), static_cast<int> (r.y),
                                                             static_cast<int> (r.width), static_cast<int> (r.height), mode);
    }

    long GetWidth() const override { return mAccess != nullptr ? mAccess->width : 0; }
    long GetHeight() const override { return mAccess != nullptr ? mAccess->height : 0; }
    long GetStride() const override { return mAccess != nullptr ? mAccess->lineStride : 0; }
    void* GetPixelPointer (long x, long y) override
    {
        KZ_ASSERT (mAccess != nullptr);
        if (mAccess == nullptr)
            return nullptr;
        KZ_ASSERT (mAccess->pixelFormat == juce::Image::ARGB);
        // data points at the area's first pixel, so x and y count from the area's corner, not the
        // root's. With a pixel stride of 4 and a line stride of 400, (3, 2) lies 812 bytes in. The
        // caller keeps x and y within the width and height.
        return mAccess->data + x * mAccess->pixelStride + y * mAccess->lineStride;
    }

    RCPtr<LPixelBuffer<long>> delegate;

private:
    // Declared before mAccess, so it is destroyed after it: the pixel access ends while the bitmap
    // is still held.
    RCPtr<LBitmap> mBitmap;
    std::unique_ptr<juce::Image::BitmapData> mAccess;
};

std::unique_ptr<juce::Image> MakeImage (const SizeT<long>& size)
{
    return std::make_unique<juce::Image> (juce::Image::ARGB, static_cast<int> (size.width),
                                          static_cast<int> (size.height), true);
}
} // namespace

//==============================================================================
namespace
{
// Larger images are refused unread; the screen is 1280 x 800.
constexpr png_uint_32 kMaxImageSide = 8192;

// libpng's error handler must not return: it leaves for ReadPng's setjmp.
void OnPngError (png_structp png, png_const_charp) { png_longjmp (png, 1); }
// An empty handler keeps libpng from printing its warnings to stderr; a warning does not make the
// file fail.
void OnPngWarning (png_structp, png_const_charp) {}

// Reads the whole file as JUCE's reader does, from the header through every
// row to the end chunk; false at the first error. row is the caller's, so
// nothing this frame changes after its setjmp is read after the jump.
bool ReadPng (png_structp png, png_infop info, std::FILE* file, std::vector<png_byte>& row)
{
    // Must come before the first read call, since OnPngError jumps back here. As row belongs to
    // the caller, the jump skips no destructor of it.
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;
    png_init_io (png, file);
    png_read_info (png, info);
    const png_uint_32 height = png_get_image_height (png, info);
    if (png_get_image_width (png, info) > kMaxImageSide || height > kMaxImageSide)
        return false;
    // Gives 7 passes for an interlaced image and 1 otherwise. It has to precede
    // png_read_update_info, and the row size is right after that update.
    const int passes = png_set_interlace_handling (png);
    png_read_update_info (png, info);
    row.resize (png_get_rowbytes (png, info));
    // Each row overwrites the one before, in the one buffer: the pixels are not wanted, just
    // whether reading them raises an error.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row (png, row.data(), nullptr);
    // Reads on to the end chunk, so a file cut off after its last row fails as well.
    png_read_end (png, nullptr);
    return true;
}

// Whether the PNG file reads whole. JUCE's PNG reader, built on the system
// libpng, jumps into a returned frame at the first error (its handler sets
// the jump buffer and returns), so a file cut short or corrupt would end
// the process there: it gets only files that read whole here.
bool PngReadsWhole (const char* path)
{
    std::FILE* file = std::fopen (path, "rb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, &OnPngError, &OnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct (png) : nullptr;
    std::vector<png_byte> row;
    // info is null when either struct could not be made, and then nothing is read. ReadPng returns
    // normally even after an error jump, so the structs and the file are released below in every
    // case.
    const bool whole = info != nullptr && ReadPng (png, info, file, row);
    png_destroy_read_struct (&png, &info, nullptr);
    std::fclose (file);
    return whole;
}

// The decoded image of a file (not a "::" resource name); invalid when it
// does not decode.
juce::Image LoadImageFile (const StringT& path)
{
    const char* text = path.GetCString();
    // The second character is looked at once the first is a colon, so an empty path is not read
    // past its terminator.
    if (text[0] == ':' && text[1] == ':')
        return juce::Image();
    const juce::File file (juce::String::fromUTF8 (text));
    if (! file.existsAsFile())
        return juce::Image();
    juce::FileInputStream stream (file);
    // Just PNG files take the extra pass; other formats go straight to JUCE. loadFrom opens the
    // file itself, so the position of this stream does not matter.
    if (juce::PNGImageFormat().canUnderstand (stream) && ! PngReadsWhole (text))
        return juce::Image();
    return juce::ImageFileFormat::loadFrom (file);
}
} // namespace

// A file that does not decode leaves mImage null and the rect unset. Copying a juce::Image shares
// its pixels, so nothing is decoded or copied twice.
LBitmap::LBitmap (const StringT& path, const StringT& key) : mPath (path), mKey (key)
{
    const juce::Image image = LoadImageFile (path);
    if (image.isValid())
    {
        mImage = std::make_unique<juce::Image> (image);
        mRect = RectT<long> (0, 0, image.getWidth(), image.getHeight());
    }
    KZ_ASSERT (mImage != nullptr);
}

// A sub-bitmap has no image of its own. Its reference to the parent keeps the pixels alive.
LBitmap::LBitmap (const RectT<long>& rect, const RCPtr<LBitmap>& parent) : mRect (rect), mParent (parent) {}

LBitmap::LBitmap (std::unique_ptr<juce::Image> image, const RectT<long>& rect) : mRect (rect), mImage (std::move (image))
{
}

LBitmap::~LBitmap() = default;

// Returns the cached bitmap or loads and caches it. A failed load gives null and is not
// remembered, so the next request tries the file again.
RCPtr<LBitmap> LBitmap::FindOrLoad (const StringT& path)
{
    auto& cache = Cache();
    auto found = cache.find (path);
    if (found != cache.end())
        return found->second;

    RCPtr<LBitmap> bitmap (new LBitmap (path, path));
    if (! bitmap->IsValid())
        return nullptr;
    // The map takes its own reference first, and that reference is then counted as contained.
    // RemoveContainedReferences reverses both steps.
    cache.emplace (path, bitmap);
    bitmap->AdjustContainedRefCount (1);
    return bitmap;
}

// A cached bitmap answers without touching the file. Otherwise the whole image is decoded for its
// size and not cached; size is left as it was on failure.
bool LBitmap::ReadImageSize (const StringT& path, SizeT<long>& size)
{
    auto& cache = Cache();
    const auto found = cache.find (path);
    if (found != cache.end())
    {
        size = SizeT<long> (found->second->GetWidth(), found->second->GetHeight());
        return true;
    }
    const juce::Image image = LoadImageFile (path);
    if (! image.isValid())
        return false;
    size = SizeT<long> (image.getWidth(), image.getHeight());
    return true;
}

// Takes the bitmap out of the cache. An empty mPath marks a bitmap that is not in it, or no
// longer; the entry is found by mKey, which keeps its value when mPath is emptied.
KZRESULT LBitmap::RemoveContainedReferences()
{
    if (mPath.IsEmpty())
    {
        KZ_ASSERT (false);
        return LRefCountedObject::RemoveContainedReferences();
    }
    KZ_ASSERT (mParent == nullptr);
    auto& cache = Cache();
    auto found = cache.find (mKey);
    if (found == cache.end())
    {
        KZ_ASSERT (false);
        return LRefCountedObject::RemoveContainedReferences();
    }
    mPath.Empty();
    // Erasing releases the cache's reference; the caller's Release still
    // holds the last one.
    cache.erase (found);
    AdjustContainedRefCount (-1);
    return LRefCountedObject::RemoveContainedReferences();
}

std::size_t LBitmap::GetCacheCount() { return Cache().size(); }

bool LBitmap::IsCached (const StringT& path) { return Cache().count (path) != 0; }

// rect is relative to the parent and is also an output: an empty one is replaced by the parent's
// full area. The bounds are checked by assertions alone, so the caller must pass a rect that fits.
RCPtr<LBitmap> LBitmap::CreateSubBitmap (const LBitmap& parent, RectT<long>& rect)
{
    KZ_ASSERT (parent.IsValid());
    if (rect.width <= 0 || rect.height <= 0)
        rect = RectT<long> (0, 0, parent.mRect.width, parent.mRect.height);

    // Moves the rect into root coordinates: a parent at (10, 20) and a rect at (5, 5) give (15,
    // 25).
    const RectT<long> r (parent.mRect.x + rect.x, parent.mRect.y + rect.y, rect.width, rect.height);
    KZ_ASSERT (r.x >= 0 && r.y >= 0);

    // A sub-bitmap of a sub-bitmap is attached to the root, so parent chains made here are one
    // step long. The const_cast is needed because the reference is to a non-const bitmap.
    const bool parentIsSub = parent.mParent != nullptr;
    RCPtr<LBitmap> root = parentIsSub ? parent.mParent : RCPtr<LBitmap> (const_cast<LBitmap*> (&parent));
    if (root != nullptr)
    {
        const RectT<long>& rr = root->mRect;
        KZ_ASSERT (r.x + r.width <= rr.x + rr.width && r.y + r.height <= rr.y + rr.height);
    }
    RCPtr<LBitmap> sub (new LBitmap (r, root));
    KZ_ASSERT (sub->IsValid());
    return sub;
}

// Gives this bitmap if it owns an image, else the nearest parent that does, or null when none
// does.
const LBitmap* LBitmap::GetPixelOwner() const noexcept
{
    const LBitmap* b = this;
    while (b != nullptr && b->mImage == nullptr)
        b = b->mParent.Get();
    return b;
}

// Returns the owner's whole image, not this bitmap's part, so callers must add mRect. The static
// image gives the reference something to refer to when there is no owner.
juce::Image& LBitmap::GetImage() const
{
    static juce::Image none;
    const LBitmap* owner = GetPixelOwner();
    if (owner == nullptr)
    {
        KZ_ASSERT (false);
        return none;
    }
    KZ_ASSERT (owner->mParent == nullptr);
    return *owner->mImage;
}

// x and y are relative to this bitmap. They are not checked against its rect, so in a sub-bitmap a
// larger x reads the root's neighbouring pixels.
Color LBitmap::GetPixel (long x, long y) const
{
    const LBitmap* owner = GetPixelOwner();
    if (owner == nullptr)
        return Color();
    const juce::Colour c = owner->mImage->getPixelAt (static_cast<int> (mRect.x + x), static_cast<int> (mRect.y + y));
    return Color (c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha());
}

// Copies the whole root image and keeps the rect, so a copy of a sub-bitmap still finds its pixels
// at the same offset. The copy owns its image and is not cached.
RCPtr<LBitmap> LBitmap::Duplicate (const LBitmap& source)
{
    auto image = std::make_unique<juce::Image> (source.GetImage().createCopy());
    return RCPtr<LBitmap> (new LBitmap (std::move (image), source.mRect));
}

RCPtr<LBitmap> LBitmap::CreateSolid (const SizeT<long>& size, const Color& color)
{
    if (size.width <= 0 || size.height <= 0)
        KZ_THROW_RUNTIME_ERROR (nullptr);
    auto image = MakeImage (size);
    image->clear (image->getBounds(), ToJuce (color));
    return RCPtr<LBitmap> (new LBitmap (std::move (image), RectT<long> (0, 0, size.width, size.height)));
}

RCPtr<LBitmap> LBitmap::CreateFromColorizer (const LColorizer& colorizer, const SizeT<long>& size, float alphaFactor)
{
    if (size.width <= 0 || size.height <= 0)
        KZ_THROW_RUNTIME_ERROR (nullptr);
    // The factor scales the colour's own alpha: 0.8 with a factor of 0.5 gives 0.4. A gradient
    // whose end colour equals its start counts as solid.
    Color color = colorizer.Color;
    color.alpha *= alphaFactor;
    if (colorizer.ColorType == ColorizerType::Color || colorizer.GradientEndColor == colorizer.Color)
        return CreateSolid (size, color);
    // Gradient bitmaps are not made.
    KZ_THROW_DOMAIN_ERROR (nullptr);
}

// Tints the pixels in place. On a sub-bitmap this changes the root's image, and with it every
// other bitmap that shows the same area.
void LBitmap::ApplyColorizer (const RCPtr<LBitmap>& bitmap, const RCPtr<LColorizer>& colorizer, float alphaFactor)
{
    if (bitmap == nullptr || colorizer == nullptr)
        KZ_THROW_RUNTIME_ERROR (nullptr);
    // Called for its errors, not its result: a real gradient raises one there, so the loop below
    // deals with a single colour.
    if (colorizer->ColorType != ColorizerType::Color && colorizer->GradientEndColor != colorizer->Color)
        CreateFromColorizer (*colorizer, SizeT<long> (bitmap->GetWidth(), bitmap->GetHeight()), alphaFactor);

    const juce::Colour target = ToJuce (colorizer->Color);
    juce::Image& image = bitmap->GetImage();
    const RectT<long>& r = bitmap->mRect;
    for (long y = r.y; y < r.y + r.height; ++y)
    {
        for (long x = r.x; x < r.x + r.width; ++x)
        {
            // Mixes towards the target by alphaFactor, 0 keeping the pixel and 1 taking the target
            // colour, then restores the pixel's alpha so that the shape of the bitmap or mask
            // stays.
            const juce::Colour pixel = image.getPixelAt (static_cast<int> (x), static_cast<int> (y));
            image.setPixelAt (static_cast<int> (x), static_cast<int> (y),
                              pixel.interpolatedWith (target, alphaFactor).withAlpha (pixel.getAlpha()));
        }
    }
}

// Tints a copy of the bitmap or of the mask, leaving the source as it was; giving both is an
// error. With neither, it makes a fill of the given size, which is otherwise ignored. A null
// colorizer is an error on both paths.
RCPtr<LBitmap> LBitmap::CreateColorized (const RCPtr<LColorizer>& colorizer, const SizeT<long>& size,
                                         const RCPtr<LBitmap>& bitmap, float alphaFactor, const RCPtr<LBitmap>& mask)
{
    RCPtr<LBitmap> result;
    if (bitmap != nullptr)
        result = Duplicate (*bitmap);
    if (mask != nullptr)
    {
        if (result != nullptr)
            KZ_THROW_DOMAIN_ERROR (nullptr);
        result = Duplicate (*mask);
    }
    if (result == nullptr)
    {
        if (colorizer == nullptr)
            KZ_THROW_RUNTIME_ERROR (nullptr);
        return CreateFromColorizer (*colorizer, size, alphaFactor);
    }
    ApplyColorizer (result, colorizer, alphaFactor);
    return result;
}

RCPtr<LPixelBuffer<long>> LBitmap::GetPixelBuffer()
{
    return RCPtr<LPixelBuffer<long>> (
        new LBitmapData (RCPtr<LBitmap> (this), *this, juce::Image::BitmapData::readOnly));
}

// Changes made through the buffer go to the root image that the rect lies in. A non-null delegate
// ends in a domain error.
RCPtr<LPixelBuffer<long>> LBitmap::GetWritablePixelBuffer (const RCPtr<LPixelBuffer<long>>& delegate)
{
    RCPtr<LBitmapData> data (new LBitmapData (RCPtr<LBitmap> (this), *this, juce::Image::BitmapData::readWrite));
    if (delegate != nullptr)
    {
        data->delegate = delegate;
        KZ_THROW_DOMAIN_ERROR (nullptr);
    }
    return RCPtr<LPixelBuffer<long>> (data);
}

// Goes up to the bitmap without a parent, so a sub-bitmap gives a read-only buffer over its root's
// full rect.
RCPtr<LPixelBuffer<long>> LBitmap::GetRootPixelBuffer()
{
    KZ_ASSERT (IsValid());
    if (mParent != nullptr)
        return mParent->GetRootPixelBuffer();
    return GetPixelBuffer();
}

} // namespace KZ
