#pragma once

#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/SkinDescriptor.h"
#include "ControlBase/StringTable.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace KZ
{

class LControl;
class LControlDescriptor;

// Builds a control of one class from a descriptor under a parent (empty for
// a window's top-level control).
typedef RCPtr<LControl> (*ControlCreatorFunction) (const RCPtr<LControl>& parent,
                                                    const ConstRCPtr<LControlDescriptor>& descriptor);

// One control of a skin ("SubControl"), or the root of a skin (Class
// "Application", Name the application's name, no parent).
class LControlDescriptor : public virtual LRefCountedObject
{
public:
    // Orders by Layout's LayoutOrder; used with a stable sort, so equal
    // orders keep the document order. A missing layout counts as order 0.
    struct LayoutLessFunctor
    {
        bool operator() (const ConstRCPtr<LControlDescriptor>& a, const ConstRCPtr<LControlDescriptor>& b) const;
    };

    LControlDescriptor (const StringT& className, const StringT& name, LControlDescriptor* parent)
        : Class (className), Name (name), Parent (parent)
    {
    }
    ~LControlDescriptor() override = default;

    // Stable sort of Children with LayoutLessFunctor.
    void SortChildren();

    StringT Class;
    StringT Name;
    LControlDescriptor* Parent = nullptr; // not counted: parent and children form no cycle
    RCPtrArray<LControlDescriptor> Children;
    RCPtr<LSkinDescriptor> Skin;
    RCPtr<LLayoutDescriptor> Layout;
    RCPtr<LStringTable> CreateParams;
    ControlCreatorFunction Creator = nullptr;
};

} // namespace KZ
