/*
 * Turns the description of a skin part into a part that can be drawn, on first request. The
 * constructor settles the described size, while a part with an image is later sized by the bitmap
 * that was loaded. GetVisualPart loads mask and image through LoadRegion, builds the part from
 * them and stores it in VisualPart, which later calls return at once. The new part is then handed
 * a reference to its descriptor.
 */
#include "ControlBase/VisualPartDescriptor.h"

#include "ControlBase/VisualPart.h"
#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "Utilities/Graphics/Bitmap.h"

namespace KZ
{

namespace
{
// The rectangle of an image file, through the shared bitmap cache; a
// rectangle without area is the whole image. Null when the file does not
// load.
RCPtr<LBitmap> LoadRegion (const BitmapReference& reference)
{
    RCPtr<LBitmap> file = LBitmap::FindOrLoad (reference.Path);
    if (file == nullptr)
        return nullptr;
    RectT<long> rect (reference.X, reference.Y, reference.Width, reference.Height);
    return LBitmap::CreateSubBitmap (*file, rect);
}
} // namespace

LVisualPartDescriptor::LVisualPartDescriptor (const StringT& name, const BitmapReference& image, std::int32_t width,
                                              std::int32_t height, KZ::ResizeType resizeType,
                                              const RCPtr<LColorizer>& colorizer, float colorizerAlphaMod,
                                              const BitmapReference& mask)
    : Name (name), Image (image), Width (width), Height (height), ResizeType (resizeType), Colorizer (colorizer),
      ColorizerAlphaMod (colorizerAlphaMod), Mask (mask)
{
    if (Image.HasPath() && (Image.Width != Width || Image.Height != Height))
    {
        KZ_ASSERT (false);
        Width = Image.Width;
        Height = Image.Height;
    }
    // Checked after the size is settled, so a mask beside an image is measured against the image
    // rectangle.
    if (Mask.HasPath())
        KZ_ASSERT (Mask.Width == Width && Mask.Height == Height);
}

LVisualPartDescriptor::~LVisualPartDescriptor() = default;

const RCPtr<LVisualPart>& LVisualPartDescriptor::GetVisualPart()
{
    if (VisualPart != nullptr)
        return VisualPart;

    RCPtr<LBitmap> mask;
    // The mask is optional: if it does not load, the part is still built, with a null mask.
    if (Mask.HasPath())
        mask = LoadRegion (Mask);

    if (Image.HasPath())
    {
        RCPtr<LBitmap> bitmap = LoadRegion (Image);
        if (bitmap == nullptr)
        {
            gDebugTracer.LogLine (1, "Part \"%s\": image \"%s\" does not load", Name.GetCString(),
                                  Image.Path.GetCString());
            // The function returns a reference, so the member, still null here, is returned; a
            // plain nullptr would bind to a temporary that dies with the call.
            return VisualPart;
        }
        // Measured on the loaded bitmap, because a rectangle without area means the whole image
        // and the described size may then be 0.
        const SizeT<std::int32_t> size (static_cast<std::int32_t> (bitmap->GetWidth()),
                                        static_cast<std::int32_t> (bitmap->GetHeight()));
        VisualPart = new LVisualPart (Name, bitmap, ResizeType, ColorizerAlphaMod, Colorizer, size, mask);
    }
    else if (Colorizer != nullptr)
    {
        VisualPart = new LVisualPart (Name, nullptr, ResizeType, ColorizerAlphaMod, Colorizer,
                                      SizeT<std::int32_t> (Width, Height), mask);
    }
    else
    {
        gDebugTracer.LogLine (1, "Part \"%s\" has neither image nor colouriser", Name.GetCString());
        return VisualPart;
    }
    // Built straight into the cache: a temporary holder would be the last
    // outside reference and empty the cache again on release.
    VisualPart->AttachDescriptor (RCPtr<LVisualPartDescriptor> (this));
    return VisualPart;
}

} // namespace KZ
