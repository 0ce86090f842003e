/*
 * Takes a board part through its owner, turning the owner's waiting callback into log and label
 * text.
 */
#include "PX04Common/BoardCommandTest.h"

namespace KZ
{
namespace PX04
{

BoardPartOwner::Hold LBoardCommandTest::TakePart (BoardPartOwner& owner, const BoardPartTaker& who)
{
    bool waited = false;
    BoardPartOwner::Hold hold = owner.Take (who, mCommandStop, [this, &owner, &waited] (const BoardPartTaker& holder) {
        waited = true;
        Log (StringT (owner.WaitingLine (holder).c_str()));
        SetWaiting (StringT (holder.label.c_str()));
    });
    // The label is cleared only if the callback filled it; an immediate hold leaves it alone.
    if (waited)
        SetWaiting (StringT());
    if (! hold.IsHeld())
        Log (StringT (("Aborted while waiting for the " + owner.GetName()).c_str()));
    return hold;
}

} // namespace PX04
} // namespace KZ
