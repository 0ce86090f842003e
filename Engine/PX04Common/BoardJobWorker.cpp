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
    explicit Shared (const char* workerName) : name (workerName != nullptr ? workerName : "Board jobs") {}

    void Loop();

    const std::string name;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable jobEnded;
    std::deque<Work> queued;
    std::uint64_t ended = 0;
    bool stopping = false;
    const RCPtr<LCommandStop> stop { new LCommandStop() };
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

bool BoardJobWorker::Post (Work work, Done done)
{
    if (mStopped || ! mStarted)
        return false;
    {
        std::lock_guard<std::mutex> lock (mShared->mutex);
        mShared->queued.push_back (std::move (work));
    }
    mPending.push_back (std::move (done));
    ++mPosted;
    mShared->wake.notify_all();
    return true;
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
        const Done done = std::move (mPending.front());
        mPending.pop_front();
        ++mDelivered;
        ++ran;
        if (done)
            done();
    }
    return ran;
}

bool BoardJobWorker::Stop() { return StopWithin (mStopWaitMs); }

bool BoardJobWorker::Finish (unsigned ms)
{
    const auto begin = std::chrono::steady_clock::now();
    if (! mStopped && mStarted)
    {
        std::unique_lock<std::mutex> lock (mShared->mutex);
        mShared->jobEnded.wait_for (lock, std::chrono::milliseconds (ms), [this] { return mShared->ended == mPosted; });
    }
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - begin);
    return StopWithin (spent.count() >= ms ? 0u : ms - static_cast<unsigned> (spent.count()));
}

bool BoardJobWorker::StopWithin (unsigned waitMs)
{
    if (mStopped)
        return true;
    mStopped = true;
    mPending.clear();
    if (! mStarted)
        return true;
    std::deque<Work> dropped;
    {
        std::lock_guard<std::mutex> lock (mShared->mutex);
        mShared->stopping = true;
        dropped.swap (mShared->queued);
    }
    mShared->wake.notify_all();
    mShared->stop->Stop();
    // The jobs not started go here, on the owner's thread.
    dropped.clear();
    const unsigned limitMs = std::min (waitMs, GetThreadStopLimitMs());
    if (mThread.Join (limitMs))
        return true;
    gDebugTracer.LogLine (1, "%s: a job did not end within %u ms of its stop; it ends on its own",
                          mShared->name.c_str(), limitMs);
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
        if (stopping)
            return;
        Work work = std::move (queued.front());
        queued.pop_front();
        lock.unlock();
        try
        {
            if (work)
                work (stop);
        }
        catch (...)
        {
            gDebugTracer.LogLine (1, "%s: a job ended by an exception: %s", name.c_str(),
                                  DescribeCurrentException().c_str());
        }
        // What the work held goes before its end is told.
        work = nullptr;
        lock.lock();
        ++ended;
        jobEnded.notify_all();
    }
}

} // namespace PX04
} // namespace KZ
