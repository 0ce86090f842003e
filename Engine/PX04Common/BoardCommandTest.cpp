#include "PX04Common/BoardCommandTest.h"

namespace KZ
{
namespace PX04
{

BoardPartOwner::Hold LBoardCommandTest::TakePart (BoardPartOwner& owner, const char* who)
{
    bool waited = false;
    BoardPartOwner::Hold hold = owner.Take (who, mCommandStop, [this, &owner, &waited] (const std::string& holder) {
        waited = true;
        Log (StringT (owner.WaitingLine (holder).c_str()));
        SetWaiting (StringT (BriefTakerName (holder).c_str()));
    });
    if (waited)
        SetWaiting (StringT());
    if (! hold.IsHeld())
        Log (StringT (("Aborted while waiting for the " + owner.GetName()).c_str()));
    return hold;
}

} // namespace PX04
} // namespace KZ
