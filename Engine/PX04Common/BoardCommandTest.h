#pragma once

#include "PX04Common/ExternalCommand.h"
#include "PX04Common/Platform/BoardPartOwner.h"
#include "TestAppCommon/ThreadedTest.h"

namespace KZ
{
namespace PX04
{

// A threaded test whose body runs board commands (mount, umount, modprobe,
// listings). Its commands run under the test's stop: a stop (Abort, the
// quit) ends the one under way at once (its process killed) and refuses the
// next, so the owner (a page that goes, a quitting application) never waits
// for a hung tool's deadline, one after another, up to the thread's stop
// limit.
class LBoardCommandTest : public LThreadedTest
{
protected:
    const RCPtr<LCommandStop>& GetCommandStop() const { return mCommandStop; }

    void OnStopRequested() override { mCommandStop->Stop(); }

    // Takes a shared part of the board for the test (who: the test as other
    // takers see it), in its turn. While it waits the log says so ("Waiting
    // for the USB mux (held by the Audio routing page)") and the page's
    // label shows the holder's label words; the test's stop ends the wait
    // ("Aborted while waiting for the USB mux") and nothing is held.
    BoardPartOwner::Hold TakePart (BoardPartOwner& owner, const BoardPartTaker& who);

private:
    const RCPtr<LCommandStop> mCommandStop { new LCommandStop() };
};

} // namespace PX04
} // namespace KZ
