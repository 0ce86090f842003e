#pragma once

#include "ControlBase/Control.h"

namespace KZ
{

// A small token that is dragged and dropped once: pressing it starts a
// drag-and-drop at once (no threshold), the drop target under the pointer
// decides what the drop means, and when the drag ends the token hides and
// its parent removes it at the next idle tick. Never takes the focus.
// Skin class "Framework.FileDropper".
class LFileDropper : public LControl
{
public:
    static constexpr const char* kClassName = "Framework.FileDropper";

    LFileDropper (const RCPtr<LControl>& parent, const StringT& name);
    ~LFileDropper() override;

    KZRESULT PostInitialize() override;
    // The left press chooses drag and drop, before the capture looks at the
    // threshold.
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    void OnDragEnd() override;
};

} // namespace KZ
