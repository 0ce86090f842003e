#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Graphics/Colorizer.h"
#include "Utilities/Storage/StringT.h"

#include <cstdint>

namespace KZ
{

class LVisualPart;

enum class ResizeType : std::int32_t
{
    Stretch = 0,
    Tile = 1,
    Center = 2
};

// An image file and a source rectangle inside it; an empty Path is no image.
struct BitmapReference
{
    StringT Path;
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;

    bool HasPath() const { return ! Path.IsEmpty(); }
};

// One "Part" of a skin: an image, a colouriser or both, with an optional
// colouriser mask, drawn into rectangles of other sizes by ResizeType.
class LVisualPartDescriptor : public virtual LRefCountedObject
{
public:
    // An image or mask rectangle whose size differs from (width, height) is
    // reported; the part then takes the image rectangle's size.
    LVisualPartDescriptor (const StringT& name, const BitmapReference& image, std::int32_t width, std::int32_t height,
                           KZ::ResizeType resizeType, const RCPtr<LColorizer>& colorizer, float colorizerAlphaMod,
                           const BitmapReference& mask);
    ~LVisualPartDescriptor() override;

    // The part built from this description, made on first use and kept
    // while anybody outside the cache holds it; null when the description
    // yields nothing to draw (reported). A part that failed to build is not
    // cached, so every request reports again.
    const RCPtr<LVisualPart>& GetVisualPart();

    StringT Name;
    BitmapReference Image;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    KZ::ResizeType ResizeType = KZ::ResizeType::Stretch;
    RCPtr<LColorizer> Colorizer;
    float ColorizerAlphaMod = 1.0f;
    BitmapReference Mask;

    // The cache; its reference counts as contained in the part.
    RCPtr<LVisualPart> VisualPart;
};

} // namespace KZ
