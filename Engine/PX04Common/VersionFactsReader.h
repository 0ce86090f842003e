#pragma once

#include "PX04Common/BoardJobWorker.h"
#include "Utilities/Storage/StringT.h"

#include <atomic>
#include <cstddef>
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

// Reads the version bindings, each on a board job worker of its own, so
// that a board that does not answer its identity inquiry (up to a second)
// or a probe command that hangs (until its deadline) never holds up the
// message thread nor another fact: the facts do not depend on each other,
// and each shows as soon as it is read. A fact known without asking the
// board is read when the pass starts. The owner asks for a pass and takes
// the facts read so far at its idle ticks; the workers touch no user
// interface.
//
// A new pass supersedes the one under way: that pass's facts still to come
// are dropped, its jobs not started are skipped, and a job under way is
// ended (its command killed) and never waited for: the new pass reads that
// fact on a fresh worker, while the old worker goes once its job has
// returned (a board inquiry, which no stop reaches, within its second).
class VersionFactsReader
{
public:
    // How long a stop waits for a worker (or the thread stop limit, when
    // shorter): the command under way ends at once, the board's inquiry
    // within its own 1000 ms.
    static constexpr unsigned kStopWaitMs = 2000;

    VersionFactsReader();
    // Stops the workers: the commands under way are ended, each thread
    // joined for at most kStopWaitMs and otherwise let go.
    ~VersionFactsReader();

    VersionFactsReader (const VersionFactsReader&) = delete;
    VersionFactsReader& operator= (const VersionFactsReader&) = delete;

    // Starts a pass; false (and nothing starts) while one is under way.
    bool Request();
    // Starts a pass now, superseding the one under way; false only when a
    // worker cannot take it.
    bool Restart();
    // Drops the facts of the pass under way still to come and skips its
    // bindings not reached yet, starting none.
    void Supersede();
    // Ends the pass under way (its page went): supersedes it and ends its
    // jobs under way as a new pass does.
    void Cancel();
    // Whether a pass, or a superseded job (ended, not yet returned), is
    // still under way.
    bool IsBusy() const;
    // Whether facts of the current pass are still to come: every fact
    // has been read or has failed once this is false and Take has given
    // them.
    bool IsPassUnderWay() const { return mOutstanding > 0 || ! mFacts.empty(); }
    // The facts of the current pass read since the last call, in the order
    // they were read; false when none. Without delivering, only those known
    // at once or handed over by an earlier call. Delivering, the workers of
    // ended jobs that have returned go.
    bool Take (std::vector<VersionFact>& facts, bool deliver = true);

private:
    bool StartPass();
    // The jobs under way of ended passes are ended, their workers set aside
    // and fresh ones put in their places.
    void RetireBusyWorkers();
    // The workers set aside whose job has returned go.
    void DropReturned();

    // One per binding in table order; none for a fact known at once.
    std::vector<std::unique_ptr<BoardJobWorker>> mWorkers;
    // Workers whose job of an ended pass was ended and has not returned.
    std::vector<std::unique_ptr<BoardJobWorker>> mRetired;
    // The current pass, read by its jobs so that a superseded one skips the
    // bindings it has not reached.
    const std::shared_ptr<std::atomic<std::uint64_t>> mPass;
    // Facts of the current pass not delivered yet.
    std::size_t mOutstanding = 0;
    std::vector<VersionFact> mFacts;
};

} // namespace PX04
} // namespace KZ
