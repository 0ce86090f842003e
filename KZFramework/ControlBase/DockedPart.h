#pragma once

#include "ControlBase/VisualPartDescriptor.h"

#include <cstdint>

namespace KZ
{

// Where a visual part sits in a look: which edge offsets are given (bits
// OffsetLeft 1, OffsetTop 2, OffsetRight 4, OffsetBottom 8) and their
// values, and an optional fixed width and height.
struct DockedPartOffsets
{
    enum : std::int32_t
    {
        kOffsetLeft = 1,
        kOffsetTop = 2,
        kOffsetRight = 4,
        kOffsetBottom = 8,
        kAllOffsets = 15
    };

    std::int32_t OffsetFlags = 0;
    std::int32_t OffsetLeft = 0;
    std::int32_t OffsetTop = 0;
    std::int32_t OffsetRight = 0;
    std::int32_t OffsetBottom = 0;
    bool HasWidth = false;
    std::int32_t Width = 0;
    bool HasHeight = false;
    std::int32_t Height = 0;
};

// A visual part placed in a look (its client part or a frame part).
class LDockedPart : public virtual LRefCountedObject, public DockedPartOffsets
{
public:
    // Flags above 15 are reported.
    LDockedPart (const RCPtr<LVisualPartDescriptor>& part, const DockedPartOffsets& offsets);
    ~LDockedPart() override = default;

    // Width when HasWidth is set, else the visual part description's width;
    // 0 without a description.
    std::int32_t GetWidth() const;
    std::int32_t GetHeight() const;
    // The description's visual part, built on first use; null when there is
    // none.
    RCPtr<LVisualPart> GetVisualPart() const;

    RCPtr<LVisualPartDescriptor> Part;
};

} // namespace KZ
