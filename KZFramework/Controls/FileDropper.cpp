/*
 * Turns a fresh left press into an immediate drag and, once that drag has ended, has the parent
 * take the token away at a later moment.
 */
#include "Controls/FileDropper.h"

namespace KZ
{

LFileDropper::LFileDropper (const RCPtr<LControl>& parent, const StringT& name) : LControl (parent, name) {}

LFileDropper::~LFileDropper() = default;

KZRESULT LFileDropper::PostInitialize()
{
    SetNotFocusable (true);
    SetVisible (true);
    return KZ_OK;
}

void LFileDropper::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    constexpr std::uint32_t leftPressed = 0x10;
    if (param == nullptr || (param->newConditions & leftPressed) == 0 || (param->oldConditions & leftPressed) != 0)
        return;
    SetDragMode (1, 3);
    SetDragThreshold (0);
}

void LFileDropper::OnDragEnd()
{
    // This reference keeps the token alive through the base class's handling and the hand-over
    // below.
    RCPtr<LControl> keep (this);
    LControl::OnDragEnd();
    if (RCPtr<LControl> parent = GetParent())
        parent->ScheduleChildRemoval (keep);
}

} // namespace KZ
