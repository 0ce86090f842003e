#pragma once

#include "Utilities/Storage/StringT.h"
#include "Utilities/Threading/Thread.h"

#include <condition_variable>
#include <mutex>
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
// or a slow probe command never holds up the message thread. The owner asks
// for a pass and takes its facts when it has ended; the thread touches no
// user interface.
class VersionFactsReader
{
public:
    VersionFactsReader();
    // Stops the thread and joins it: a pass under way ends first.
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

    // One pass on the caller's thread.
    static std::vector<VersionFact> ReadAll();

private:
    static std::intptr_t Run (void* self);
    void Loop();

    mutable std::mutex mMutex;
    std::condition_variable mWake;
    bool mBusy = false;
    bool mStopping = false;
    bool mEnded = false;
    std::vector<VersionFact> mFacts;
    Thread mThread;
};

} // namespace PX04
} // namespace KZ
