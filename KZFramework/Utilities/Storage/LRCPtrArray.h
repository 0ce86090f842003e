#pragma once

#include "ObjectBase/TaggableObject.h"
#include "Utilities/Storage/RCPtrArray.h"

#include <cstdint>

namespace KZ
{

// An RCPtrArray that is itself a counted (and taggable) object, so several
// holders can share one list (a skin's look lists are shared by every
// control that names them).
template <class T>
class LRCPtrArray : public RCPtrArray<T>, public virtual LTaggableObject
{
public:
    // count empty elements.
    explicit LRCPtrArray (std::uint32_t count = 0) : RCPtrArray<T> (count) {}
    ~LRCPtrArray() override = default;

    LRCPtrArray (const LRCPtrArray&) = delete;
    LRCPtrArray& operator= (const LRCPtrArray&) = delete;
};

} // namespace KZ
