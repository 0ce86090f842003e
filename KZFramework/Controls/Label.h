#pragma once

#include "ControlBase/Control.h"

namespace KZ
{

// Static text: its looks and its text, never the keyboard focus (a press
// gives the focus to the nearest focusable ancestor). Skin class
// "Framework.Label".
class LLabel : public LControl
{
public:
    static constexpr const char* kClassName = "Framework.Label";

    LLabel (const RCPtr<LControl>& parent, const StringT& name);
    ~LLabel() override;

    // Not focusable, whatever the create parameters said.
    KZRESULT PostInitialize() override;
    // The text itself while it does not fit, else the tool-tip text.
    StringT GetToolTipText() override;
};

} // namespace KZ
