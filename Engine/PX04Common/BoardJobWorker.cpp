#include "PX04Common/BoardJobWorker.h"

#include "DebugTracer/DebugTracer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace KZ
{
namespace PX04
{

// Shared by the worker and its thread: whichever lets go last frees it.
class BoardJobWorker::Shared : public virtual LRefCountedObject
{
public:
    typedef std::chrono::steady_clock Clock;

    explicit Shared (const char* workerName) : name (workerName != nullptr ? workerName : "Board jobs") {}

    void Loop();

    const std::string name;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable jobEnded;
    std::deque<Job> queued;
    std::uint64_t ended = 0;
    bool stopping = false;
    // The loop has returned: nothing of the thread's touches a job again.
    bool finished = false;
    Clock::time_point stoppedAt;
    // The plain job under way: its stop (null when none runs).
    RCPtr<LCommandStop> plainStop;
    // The put-back job under way: its own stop, bound and start.
    RCPtr<LCommandStop> putBackStop;
    unsigned putBackBoundMs = 0;
    Clock::time_point putBackStart;
};

BoardJobWorker::BoardJobWorker (const char* name, unsigned stopWaitMs)
    : mShared (new Shared (name)), mThread (&BoardJobWorker::Run, mShared.Get()), mStopWaitMs (stopWaitMs)
{
    mShared->AddRef(); // the thread's own reference
    mStarted = mThread.Start();
    if (! mStarted)
        mShared->Release();
}

BoardJobWorker::~BoardJobWorker() { Stop(); }

bool BoardJobWorker::Queue (Job job, Done done)
{
    if (mStopped || ! mStarted)
        return false;
    job.id = ++mPosted;
    mPending.push_back (PendingDone { job.id, std::move (done) });
    {
        std::lock_guard<std::mutex> lock (mShared->mutex);
        mShared->queued.push_back (std::move (job));
    }
    mShared->wake.notify_all();
    return true;
}

bool BoardJobWorker::Post (Work work, Done done)
{
    Job job;
    job.work = std::move (work);
    return Queue (std::move (job), std::move (done));
}

bool BoardJobWorker::PostPutBack (Work work, unsigned boundMs)
{
    Job job;
    job.work = std::move (work);
    job.putBack = true;
    job.boundMs = boundMs;
    return Queue (std::move (job), Done());
}

int BoardJobWorker::Cancel()
{
    if (mStopped || ! mStarted)
        return 0;
    std::deque<Job> dropped;
    RCPtr<LCommandStop> underWay;
    {
        std::lock_guard<std::mutex> lock (mShared->mutex);
        dropped.swap (mShared->queued);
        underWay = mShared->plainStop;
    }
    int cancelled = static_cast<int> (dropped.size()) + (underWay != nullptr ? 1 : 0);
    // Jobs not started leave the line of done steps; what ran or runs
    // keeps its place there (the thread counts it) without its step.
    for (const Job& job : dropped)
        mPending.erase (std::find_if (mPending.begin(), mPending.end(),
                                      [&job] (const PendingDone& pending) { return pending.id == job.id; }));
    for (PendingDone& pending : mPending)
        pending.done = nullptr;
    if (underWay != nullptr)
        underWay->Stop();
    // The jobs not started go here, on the owner's thread.
    dropped.clear();
    return cancelled;
}

int BoardJobWorker::Deliver()
{
    std::uint64_t ended = 0;
    {
        std::lock_guard<std::mutex> lock (mShared->mutex);
        ended = mShared->ended;
    }
    int ran = 0;
    // A done step may post, deliver or stop: the state is settled before it runs.
    while (mDelivered < ended && ! mPending.empty())
    {
        const Done done = std::move (mPending.front().done);
        mPending.pop_front();
        ++mDelivered;
        ++ran;
        if (done)
            done();
    }
    return ran;
}

bool BoardJobWorker::Stop()
{
    if (mStopped)
        return true;
    mStopped = true;
    mPending.clear();
    if (! mStarted)
        return true;
    std::deque<Job> dropped;
    std::uint64_t putBackMs = 0;
    RCPtr<LCommandStop> underWay;
    {
        std::lock_guard<std::mutex> lock (mShared->mutex);
        underWay = mShared->plainStop;
        mShared->stopping = true;
        mShared->stoppedAt = Shared::Clock::now();
        std::deque<Job> kept;
        for (Job& job : mShared->queued)
        {
            if (job.putBack)
            {
                putBackMs += job.boundMs;
                kept.push_back (std::move (job));
            }
            else
                dropped.push_back (std::move (job));
        }
        mShared->queued.swap (kept);
        if (mShared->putBackStop != nullptr)
            putBackMs += mShared->putBackBoundMs;
    }
    mShared->wake.notify_all();
    if (underWay != nullptr)
        underWay->Stop();
    // The jobs not started go here, on the owner's thread.
    dropped.clear();

    // The put-back jobs have their bounds on top of the stop's.
    const std::uint64_t limitMs = std::min<std::uint64_t> (mStopWaitMs + putBackMs, GetThreadStopLimitMs());
    const auto giveUpAt = Shared::Clock::now() + std::chrono::milliseconds (limitMs);
    bool finished = false;
    {
        std::unique_lock<std::mutex> lock (mShared->mutex);
        while (! mShared->finished)
        {
            auto wakeAt = giveUpAt;
            if (mShared->putBackStop != nullptr)
            {
                const auto endAt = std::max (mShared->putBackStart, mShared->stoppedAt)
                                   + std::chrono::milliseconds (mShared->putBackBoundMs);
                if (Shared::Clock::now() >= endAt)
                {
                    const RCPtr<LCommandStop> putBackStop = mShared->putBackStop;
                    const unsigned boundMs = mShared->putBackBoundMs;
                    // Once: the job goes on to its next step.
                    mShared->putBackStop = nullptr;
                    lock.unlock();
                    gDebugTracer.LogLine (1, "%s: a step that puts the board back did not end within %u ms; it is ended",
                                          mShared->name.c_str(), boundMs);
                    putBackStop->Stop();
                    lock.lock();
                    continue;
                }
                wakeAt = std::min (wakeAt, endAt);
            }
            if (Shared::Clock::now() >= giveUpAt)
                break;
            mShared->jobEnded.wait_until (lock, wakeAt);
        }
        finished = mShared->finished;
    }
    // Past the loop's end the thread only returns.
    if (mThread.Join (finished ? GetThreadStopLimitMs() : 0))
        return true;
    gDebugTracer.LogLine (1, "%s: a job did not end within %u ms of its stop; it ends on its own",
                          mShared->name.c_str(), static_cast<unsigned> (limitMs));
    mThread.LetGo();
    return false;
}

std::intptr_t BoardJobWorker::Run (void* shared)
{
    RCPtr<Shared> self;
    self.Attach (static_cast<Shared*> (shared)); // the reference counted for the thread
    self->Loop();
    return 0;
}

void BoardJobWorker::Shared::Loop()
{
    std::unique_lock<std::mutex> lock (mutex);
    for (;;)
    {
        wake.wait (lock, [this] { return stopping || ! queued.empty(); });
        // Past a stop only put-back jobs are left.
        if (queued.empty())
            break;
        Job job = std::move (queued.front());
        queued.pop_front();
        RCPtr<LCommandStop> jobStop (new LCommandStop());
        if (! job.putBack)
            plainStop = jobStop;
        else
        {
            putBackStop = jobStop;
            putBackBoundMs = job.boundMs;
            putBackStart = Clock::now();
            // A stop already past starts this one's bound now.
            jobEnded.notify_all();
        }
        lock.unlock();
        try
        {
            if (job.work)
                job.work (jobStop);
        }
        catch (...)
        {
            gDebugTracer.LogLine (1, "%s: a job ended by an exception: %s", name.c_str(),
                                  DescribeCurrentException().c_str());
        }
        // What the work held goes before its end is told.
        job.work = nullptr;
        jobStop = nullptr;
        lock.lock();
        putBackStop = nullptr;
        plainStop = nullptr;
        ++ended;
        jobEnded.notify_all();
    }
    finished = true;
    jobEnded.notify_all();
}

} // namespace PX04
} // namespace KZ
