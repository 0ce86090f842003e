#pragma once

#include "ObjectBase/RefCountedObject.h"

namespace KZ
{

// An object that can carry one tag object of its user's choosing (controls,
// list-item data). The tag is a counted reference: an owner that tags an
// object with something referring back to it must clear the tag to break
// the cycle.
class LTaggableObject : public virtual LRefCountedObject
{
public:
    LTaggableObject() = default;
    ~LTaggableObject() override = default;

    const RCPtr<LRefCountedObject>& GetTag() const noexcept { return mTag; }
    void SetTag (const RCPtr<LRefCountedObject>& tag) { mTag = tag; }

private:
    RCPtr<LRefCountedObject> mTag;
};

} // namespace KZ
