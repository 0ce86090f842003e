#pragma once

#include "PX04Common/BoardJobWorker.h"
#include "Utilities/Storage/StringT.h"

#include <atomic>
#include <cstdint>
#include <memory>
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

// Reads the version bindings on a board job worker, one job per fact, so
// that a board that does not answer its identity inquiry (up to a second)
// or a probe command that hangs (until its deadline) never holds up the
// message thread, and each fact can show as soon as it is read. The owner
// asks for a pass and takes the facts read so far at its idle ticks; the
// worker touches no user interface.
//
// A new pass supersedes the one under way: that pass's facts still to come
// are dropped, its jobs not started are skipped, and its job under way ends
// on its own before the new pass reads.
class VersionFactsReader
{
public:
    // How long a stop waits for the worker (or the thread stop limit, when
    // shorter): the command under way ends at once, the board's inquiry
    // within its own 1000 ms.
    static constexpr unsigned kStopWaitMs = 2000;

    VersionFactsReader();
    // Stops the worker: the command under way is ended, the thread joined
    // for at most kStopWaitMs and otherwise let go.
    ~VersionFactsReader();

    VersionFactsReader (const VersionFactsReader&) = delete;
    VersionFactsReader& operator= (const VersionFactsReader&) = delete;

    // Starts a pass; false (and nothing starts) while one is under way.
    bool Request();
    // Starts a pass now, superseding the one under way; false only when the
    // worker cannot take it.
    bool Restart();
    // Drops the facts of the pass under way still to come and skips its
    // bindings not reached yet, starting none.
    void Supersede();
    // Whether a pass, or a superseded job, is still under way.
    bool IsBusy() const;
    // The facts of the current pass read since the last call, in table
    // order; false when none.
    bool Take (std::vector<VersionFact>& facts);

private:
    bool StartPass();

    std::unique_ptr<BoardJobWorker> mWorker;
    // The current pass, read by its jobs so that a superseded one skips the
    // bindings it has not reached.
    const std::shared_ptr<std::atomic<std::uint64_t>> mPass;
    std::vector<VersionFact> mFacts;
};

} // namespace PX04
} // namespace KZ
