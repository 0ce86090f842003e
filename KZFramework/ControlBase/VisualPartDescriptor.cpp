#include "ControlBase/VisualPartDescriptor.h"

#include "ObjectBase/Assertion.h"

namespace KZ
{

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
    if (Mask.HasPath())
        KZ_ASSERT (Mask.Width == Width && Mask.Height == Height);
}

} // namespace KZ
