#pragma once

#include "ControlBase/LookDescriptor.h"

namespace KZ
{

// One instantiated look of a control: the look descriptor it was made from
// and whether its text wraps. Drawing through the look's parts is added by
// the drawing layer; the control only keeps its looks and their weights.
class LLook : public virtual LRefCountedObject
{
public:
    LLook (const RCPtr<LLookDescriptor>& descriptor, bool wordWrap) : mDescriptor (descriptor), mWordWrap (wordWrap) {}
    ~LLook() override = default;

    // An empty descriptor makes an empty look (a placeholder in the list).
    static RCPtr<LLook> Create (const RCPtr<LLookDescriptor>& descriptor, bool wordWrap)
    {
        return RCPtr<LLook> (new LLook (descriptor, wordWrap));
    }

    const RCPtr<LLookDescriptor>& GetDescriptor() const noexcept { return mDescriptor; }
    bool IsEmpty() const noexcept { return mDescriptor == nullptr; }
    bool WrapsText() const noexcept { return mWordWrap; }

private:
    RCPtr<LLookDescriptor> mDescriptor;
    bool mWordWrap;
};

} // namespace KZ
