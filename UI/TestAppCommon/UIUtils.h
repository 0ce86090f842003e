#pragma once

#include "ControlBase/Control.h"
#include "Utilities/Storage/StringArray.h"

namespace KZ
{

// The given texts in order; a null text is left out (a null first text is
// also reported). Builds the child-name paths of the binding tables.
StringArrayT MakeStringArray (const char* first, const char* second = nullptr, const char* third = nullptr,
                              const char* fourth = nullptr, const char* fifth = nullptr);

// Walks down from start through the direct child of each name in turn.
// Empty for an empty path or when a name is missing at any step.
RCPtr<LControl> FindControlByPath (const RCPtr<LControl>& start, const StringArrayT& path);

// The same with the names in one text, separated by "/". Empty for an empty
// text. An empty name ends the walk at the control reached so far: a leading
// "/" gives start, "a//b" gives a, and a trailing "/" is ignored.
RCPtr<LControl> FindControlByPathText (const RCPtr<LControl>& start, const StringT& path);

// A control's own registration for idle ticks (the control counts them), so
// that a control that registers and unregisters as it shows and hides takes
// exactly one.
class IdleRegistration
{
public:
    void Set (LControl& control, bool registered)
    {
        if (registered == mRegistered)
            return;
        mRegistered = registered;
        if (registered)
            control.RegisterForIdle();
        else
            control.UnregisterForIdle();
    }
    bool IsSet() const { return mRegistered; }

private:
    bool mRegistered = false;
};

} // namespace KZ
