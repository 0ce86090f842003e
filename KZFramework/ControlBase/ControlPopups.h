#pragma once

#include "Defs/KZResult.h"
#include "ObjectBase/RefCountedObject.h"

namespace KZ
{

class LMenuDescriptor;

// What a control needs of the tool tip it creates from the skin's "toolTip"
// descriptor: the tool-tip control implements it.
class IToolTip
{
public:
    virtual ~IToolTip() = default;
    // Shows the text the control has given it.
    virtual KZRESULT Start() = 0;
    // Closes; the tool tip has itself removed from its parent.
    virtual KZRESULT Hide() = 0;
};

// What a control needs of the popup it creates from the skin's
// "contextMenu" descriptor: the popup-menu control implements it.
class IContextMenuPopup
{
public:
    virtual ~IContextMenuPopup() = default;
    virtual KZRESULT SetMenu (const RCPtr<LMenuDescriptor>& menu) = 0;
    virtual KZRESULT ShowAtPointer() = 0;
};

} // namespace KZ
