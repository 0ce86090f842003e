#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Graphics/CTTypes.h"
#include "Utilities/Graphics/Font.h"
#include "Utilities/Storage/StringArray.h"

namespace KZ
{

class LMeasurementRenderer;

// Lays a text out in a font inside a box: lines at line breaks and, with
// wrap, at the box width; each line's rectangle placed by the alignment
// factors. Computed lazily and kept until the owner invalidates it. All
// measuring goes through the application's measurement renderer; while there
// is none (no root window yet) nothing is computed and the line count is 0.
class LFontText : public virtual LRefCountedObject
{
public:
    LFontText (const StringT& text, const RCPtr<LFont>& font);

    // The owner sets these directly and invalidates after changing text,
    // font, wrap or box size (an alignment change only needs the rectangles
    // dropped: InvalidateRects).
    StringT text;
    RCPtr<LFont> font;
    float horizontalAlignment = 0.0f;
    float verticalAlignment = 0.0f;
    bool wrap = false;
    std::int32_t boxWidth = 0;
    std::int32_t boxHeight = 0;

    void Invalidate();
    void InvalidateRects();

    std::uint32_t GetLineCount();
    StringT GetLine (std::uint32_t index);
    RectT<float> GetLineRect (std::uint32_t index);
    SizeT<long> GetExtent();
    long GetTextWidth();
    long CalcHeightForWidth (long width);

private:
    static RectT<float> Measure (LMeasurementRenderer& renderer, const StringT& text, const RCPtr<LFont>& font);
    void WrapText (LMeasurementRenderer& renderer, long width, StringArrayT& out) const;
    int FindBreak (LMeasurementRenderer& renderer, long width, const StringT& text) const;
    void ComputeLines (LMeasurementRenderer& renderer, long width, StringArrayT& out) const;
    void LayoutLines (LMeasurementRenderer& renderer);

    StringArrayT mLines;
    Array<RectT<float>> mLineRects;
};

} // namespace KZ
