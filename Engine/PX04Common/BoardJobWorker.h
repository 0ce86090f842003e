#pragma once

#include "PX04Common/ExternalCommand.h"
#include "Utilities/Threading/Thread.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace KZ
{
namespace PX04
{

//==============================================================================
// Runs board jobs (commands, the board's identity inquiry) on a thread of its
// own, one at a time in the order they were posted, and hands each one's end
// back to the owner's thread: a board tool that hangs, however long, holds
// up this thread only, never the owner's (the message thread).
//
// A job has two steps. Its work runs on the worker thread under a stop of
// its own (a command it runs under that stop ends when the job is
// cancelled or the worker stops). Its done step runs on the owner's thread,
// from Deliver, once the work has ended; it may use anything the owner has.
// The work may outlive the owner (below), so it holds only values of its
// own (texts, a shared result), never the owner, a control or a raw pointer
// into either.
//
// The owner drives the board to what it wants now, not to every wish since
// its start: Cancel drops the jobs a later wish made pointless (not started
// yet: they never run and their done steps never run) and ends the plain
// job under way (its stop; its done step does not run either), while a
// put-back job under way runs on within its bound.
//
// A stop ends the command under way, drops the jobs not started and every
// done step not yet run, and waits for the thread for at most the stop
// bound. Put-back jobs (PostPutBack: the steps that leave the board as the
// owner found it) are never dropped by a stop: they run in their order,
// after the stop too, each under a stop of its own that ends its command
// once its bound has passed since the worker's stop (or since its start,
// when later); the wait for the thread grows by their bounds. A thread
// still inside a job past all that (a command no stop reaches, the
// inquiry's wait) is let go: it goes on alone on the shared record and the
// job's own values, ends when the job does, and the log says so.
//
// Post, Deliver, Stop and the counts belong to the owner's thread.
class BoardJobWorker
{
public:
    typedef std::function<void (const RCPtr<LCommandStop>& stop)> Work;
    typedef std::function<void()> Done;

    // A command killed by the stop ends at once; a job a stop cannot reach
    // is not worth waiting for much longer.
    static constexpr unsigned kDefaultStopWaitMs = 1000;

    // name: the worker's name in the log; stopWaitMs: the stop bound (the
    // thread stop limit when that is shorter).
    explicit BoardJobWorker (const char* name, unsigned stopWaitMs = kDefaultStopWaitMs);
    ~BoardJobWorker();

    BoardJobWorker (const BoardJobWorker&) = delete;
    BoardJobWorker& operator= (const BoardJobWorker&) = delete;

    // Queues a job; false, and nothing queued, once stopped or when the
    // thread could not be started.
    bool Post (Work work, Done done = Done());

    // Queues a put-back job (above): its work runs under its own stop, not
    // the worker's, and gets boundMs after a stop. It has no done step.
    bool PostPutBack (Work work, unsigned boundMs);

    // A job whose done step takes what its work returned: work (stop) on the
    // worker thread, done (result) on the owner's.
    template <class WorkFunction, class DoneFunction>
    bool PostWithResult (WorkFunction work, DoneFunction done)
    {
        typedef typename std::decay<decltype (work (std::declval<const RCPtr<LCommandStop>&>()))>::type Result;
        const std::shared_ptr<Result> result = std::make_shared<Result>();
        return Post ([work = std::move (work), result] (const RCPtr<LCommandStop>& stop) { *result = work (stop); },
                     [done = std::move (done), result] { done (*result); });
    }

    // Runs the done steps of the jobs whose work has ended since the last
    // call, in the order they were posted; how many ran.
    int Deliver();

    // Jobs posted whose done step has not run yet.
    std::size_t GetPendingCount() const { return mPending.size(); }
    bool IsBusy() const { return ! mPending.empty(); }

    // Drops every job not started, put-back jobs too (the job posted next
    // stands for what the owner wants now), and ends the plain job under
    // way; none of their done steps runs. A put-back job under way goes on.
    // How many jobs were dropped or ended.
    int Cancel();

    // Stops as above; later posts are refused. False when the thread was let
    // go. Idempotent.
    bool Stop();
    bool IsStopped() const { return mStopped; }

private:
    class Shared;
    struct Job
    {
        std::uint64_t id = 0;
        Work work;
        bool putBack = false;
        unsigned boundMs = 0;
    };
    struct PendingDone
    {
        std::uint64_t id = 0;
        Done done;
    };
    static std::intptr_t Run (void* shared);
    bool Queue (Job job, Done done);

    RCPtr<Shared> mShared;
    Thread mThread;
    bool mStarted = false;
    bool mStopped = false;
    const unsigned mStopWaitMs;
    // Done steps in posting order; the first belongs to the oldest job not
    // yet delivered. Jobs run in that order, and a dropped job leaves it.
    std::deque<PendingDone> mPending;
    // Jobs delivered so far, against the thread's count of ended ones.
    std::uint64_t mDelivered = 0;
    std::uint64_t mPosted = 0;
};

} // namespace PX04
} // namespace KZ
