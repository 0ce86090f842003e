#include "ControlBase/DockedPart.h"

#include "ObjectBase/Assertion.h"

namespace KZ
{

LDockedPart::LDockedPart (const RCPtr<LVisualPartDescriptor>& part, const DockedPartOffsets& offsets)
    : DockedPartOffsets (offsets), Part (part)
{
    KZ_ASSERT (static_cast<std::uint32_t> (OffsetFlags) <= kAllOffsets);
}

} // namespace KZ
