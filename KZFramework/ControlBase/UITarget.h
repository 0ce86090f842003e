#pragma once

#include "ControlBase/ControlEventParams.h"
#include "ObjectBase/RefCountedObject.h"

namespace KZ
{

// Pointer, key and focus input as a root window hands it to its controls.
// Results: 0 handled, 1 not handled, negative failures.
class UITarget
{
public:
    virtual ~UITarget() = default;

    virtual KZRESULT OnMouseEnter() = 0;
    virtual KZRESULT OnMouseMove (const RCPtr<LPointWithModifiersParam>& param) = 0;
    virtual KZRESULT OnMouseDown (const RCPtr<LMouseButtonParam>& param) = 0;
    virtual KZRESULT OnMouseUp (const RCPtr<LMouseButtonParam>& param) = 0;
    virtual KZRESULT OnMouseLeave() = 0;
    // button 0 (no pressed flag), 1, 2 or 4; point in the control's coordinates.
    virtual KZRESULT CaptureMouse (int button, const PointT<double>& point) = 0;
    virtual KZRESULT ReleaseCapture() = 0;
    virtual KZRESULT OnKeyDown (const RCPtr<LKeyParam>& key) = 0;
    virtual KZRESULT OnMouseWheel (const RCPtr<LMouseWheelParam>& param) = 0;
    virtual KZRESULT OnMouseWheelHorizontal (const RCPtr<LMouseWheelParam>& param) = 0;
    virtual KZRESULT UpdateLayout() = 0;
    virtual bool CanReleaseFocus (bool forward) = 0;
    virtual KZRESULT KillFocus() = 0;
};

} // namespace KZ
