#pragma once

#include "PX04Common/ExternalCommand.h"
#include "TestAppCommon/ThreadedTest.h"

namespace KZ
{
namespace PX04
{

// A threaded test whose body runs board commands (mount, umount, modprobe,
// listings). Its commands run under the test's stop: Abort ends the one
// under way at once (its process killed) and refuses the next, so the owner
// (a page that goes, a quitting application) never waits for a hung tool's
// deadline, one after another, up to the thread's stop limit.
class LBoardCommandTest : public LThreadedTest
{
public:
    void Abort() override
    {
        if (IsRunning())
            mCommandStop->Stop();
        LThreadedTest::Abort();
    }

protected:
    const RCPtr<LCommandStop>& GetCommandStop() const { return mCommandStop; }

private:
    const RCPtr<LCommandStop> mCommandStop { new LCommandStop() };
};

} // namespace PX04
} // namespace KZ
