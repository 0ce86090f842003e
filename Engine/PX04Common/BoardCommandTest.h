#pragma once

#include "PX04Common/ExternalCommand.h"
#include "PX04Common/Platform/BoardPartOwner.h"
#include "PX04Common/SystemTestPause.h"
#include "TestAppCommon/ThreadedTest.h"

namespace KZ
{
namespace PX04
{

// A threaded test whose body runs board commands (mount, umount, modprobe,
// listings). Its commands and pauses run under the test's stop: a stop (a
// Reset, Abort, the quit) ends the one under way at once (a command's
// process killed, a pause cut short) and refuses the next command, so the
// body ends within a step and nothing of it touches the board afterwards.
class LBoardCommandTest : public LThreadedTest
{
protected:
    const RCPtr<LCommandStop>& GetCommandStop() const { return mCommandStop; }

    void OnStopRequested() override { mCommandStop->Stop(); }

    // A fixed pause of the board's (a device's settling, enumeration), at
    // the pause scale; false when the stop cut it short.
    bool Pause (int ms) { return SleepMicroseconds (SystemTestPauseMicroseconds (ms)); }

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
