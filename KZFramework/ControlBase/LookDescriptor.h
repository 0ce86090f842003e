#pragma once

#include "ControlBase/DockedPart.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/LRCPtrArray.h"
#include "Utilities/Storage/RCPtrArray.h"

#include <cstdint>

namespace KZ
{

// One "Look" of a skin: the part behind the client area, the frame parts and
// an optional text area (each edge a fraction of the size plus pixels).
class LLookDescriptor : public virtual LRefCountedObject
{
public:
    explicit LLookDescriptor (const StringT& name) : Name (name) {}
    ~LLookDescriptor() override = default;

    StringT Name;
    RCPtr<LDockedPart> ClientPart;
    RCPtrArray<LDockedPart> NonClientParts;

    // Only with HasTextProperties are the text fields meaningful.
    bool HasTextProperties = false;
    float TextLeftRel = 0.0f;
    std::int32_t TextLeftAbs = 0;
    float TextRightRel = 0.0f;
    std::int32_t TextRightAbs = 0;
    float TextHAlign = 0.0f;
    float TextTopRel = 0.0f;
    std::int32_t TextTopAbs = 0;
    float TextBottomRel = 0.0f;
    std::int32_t TextBottomAbs = 0;
    float TextVAlign = 0.0f;
    RCPtr<LVisualPartDescriptor> TextForegroundPart;
};

// A control's looks by look index; entries may be empty.
typedef LRCPtrArray<LLookDescriptor> LLookList;

} // namespace KZ
