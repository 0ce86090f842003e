#pragma once

#include "PX04Common/ExternalCommand.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Threading/Thread.h"

#include <vector>

namespace KZ
{
namespace PX04
{

// One version fact as a pass read it: the label that shows it, its text and
// whether it could be read.
struct VersionFact
{
    StringT label;
    StringT value;
    bool read = false;
};

// Reads every version binding on a thread of its own, one pass per request,
// so that a board that does not answer its identity inquiry (up to a second)
// or a probe command that hangs (until its deadline) never holds up the
// message thread. The owner asks for a pass and takes its facts when it has
// ended; the thread touches no user interface.
//
// What the thread works on lives in a counted record it holds, so the thread
// may outlive its owner: a stop kills the command under way, and a pass
// stuck where nothing reaches it (a read the kernel never returns from) is
// left to end on its own rather than waited for.
class VersionFactsReader
{
public:
    // How long a stop waits for the thread (or the thread stop limit, when
    // shorter): the command under way ends at once, the board's inquiry
    // within its own 1000 ms.
    static constexpr unsigned kStopWaitMs = 2000;

    VersionFactsReader();
    // Stops the pass under way and joins the thread for at most kStopWaitMs;
    // a thread still running then goes on alone.
    ~VersionFactsReader();

    VersionFactsReader (const VersionFactsReader&) = delete;
    VersionFactsReader& operator= (const VersionFactsReader&) = delete;

    // Starts a pass; false (and nothing starts) while one is asked for or
    // under way.
    bool Request();
    // Whether a pass is asked for or under way.
    bool IsBusy() const;
    // The facts of the pass that ended since the last call; false when none.
    bool Take (std::vector<VersionFact>& facts);

    // One pass on the caller's thread; a stop ends the command under way and
    // leaves the facts after it unread.
    static std::vector<VersionFact> ReadAll (const RCPtr<LCommandStop>& stop = {});

private:
    class Shared;
    static std::intptr_t Run (void* shared);

    RCPtr<Shared> mShared;
    Thread mThread;
};

} // namespace PX04
} // namespace KZ
