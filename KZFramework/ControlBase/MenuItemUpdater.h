#pragma once

#include "ObjectBase/RefCountedObject.h"

namespace KZ
{

class LControl;

// Lets a menu ask the control it belongs to which of its commands are
// enabled (LControl::QueryCommandEnabled). The control counts the reference
// back to itself as contained.
class LMenuItemUpdater : public virtual LRefCountedObject
{
public:
    explicit LMenuItemUpdater (LControl* target);
    ~LMenuItemUpdater() override;

    const RCPtr<LControl>& GetTarget() const { return mTarget; }
    // The control drops its updater's link when it is taken apart.
    void ClearTarget();

private:
    RCPtr<LControl> mTarget;
};

} // namespace KZ
