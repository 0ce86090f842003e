#pragma once

#include "ControlBase/LookDescriptor.h"

#include <cstdint>

namespace KZ
{

// Fonts and look list of a skin (its default font) or of one control.
class LSkinDescriptor : public virtual LRefCountedObject
{
public:
    explicit LSkinDescriptor (const StringT& name) : Name (name) {}
    ~LSkinDescriptor() override = default;

    StringT Name;
    RCPtr<LLookList> LookList;
    bool FontInheritsFromParent = false;
    bool FontSizeIsRelative = false;
    StringT FontName;          // empty: not given
    float FontSize = 0.0f;     // 0: not given
    std::int32_t FontStyle = -1; // -1: not given
};

} // namespace KZ
