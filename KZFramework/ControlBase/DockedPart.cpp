/*
 * Gives the size and visual part of a docked part: width and height each come from the offsets if
 * set there, else from the part's descriptor, and without a descriptor the answers are 0 and null.
 */
#include "ControlBase/DockedPart.h"

#include "ControlBase/VisualPart.h"
#include "ObjectBase/Assertion.h"

namespace KZ
{

LDockedPart::LDockedPart (const RCPtr<LVisualPartDescriptor>& part, const DockedPartOffsets& offsets)
    : DockedPartOffsets (offsets), Part (part)
{
    KZ_ASSERT (static_cast<std::uint32_t> (OffsetFlags) <= kAllOffsets);
}

std::int32_t LDockedPart::GetWidth() const
{
    if (HasWidth)
        return Width;
    return Part != nullptr ? Part->Width : 0;
}

std::int32_t LDockedPart::GetHeight() const
{
    if (HasHeight)
        return Height;
    return Part != nullptr ? Part->Height : 0;
}

RCPtr<LVisualPart> LDockedPart::GetVisualPart() const
{
    if (Part == nullptr)
        return nullptr;
    return Part->GetVisualPart();
}

} // namespace KZ
