#pragma once

#include "ControlBase/Control.h"
#include "Utilities/Storage/ValueBoxes.h"

namespace KZ
{

// "NID_VALUE_CHANGE_CAPTURE" from a value control: true when a pointer gesture
// that changes the value starts, false when it ends.
inline void DistributeValueCapture (LControl& control, bool capturing)
{
    RCPtr<LHolder<bool>> holder (new LHolder<bool>());
    holder->Set (capturing);
    control.Distribute (LNotification::Create ("NID_VALUE_CHANGE_CAPTURE", holder.Get()));
}

} // namespace KZ
