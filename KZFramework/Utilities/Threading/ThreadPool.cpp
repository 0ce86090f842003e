#include "Utilities/Threading/ThreadPool.h"

#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Threading/EventPool.h"
#include "Utilities/Threading/Mutex.h"

#include <memory>

namespace KZ
{

LThreadPool::LWorkerParams::~LWorkerParams() = default;

void* LThreadPool::LWorkerParams::operator new (std::size_t size)
{
    return GetWorkerParamsAllocator().Allocate (size);
}

void LThreadPool::LWorkerParams::operator delete (void* p) noexcept
{
    GetWorkerParamsAllocator().Free (p);
}

LThreadPool::WorkerParamsAllocator& LThreadPool::GetWorkerParamsAllocator()
{
    static WorkerParamsAllocator allocator;
    return allocator;
}

namespace
{

// Built before main like the other process-wide objects of the framework.
const bool gWorkerParamsAllocatorBuilt = (LThreadPool::GetWorkerParamsAllocator(), true);

StringT TextOf (const RCPtr<LThreadWorker>& worker)
{
    return worker != nullptr ? worker->ToString() : StringT();
}

} // namespace

//==============================================================================
// What worker i's threader runs: the item handed to it, then, without going
// to sleep, every item still queued when it finishes one (the highest
// priority, the oldest first), until the queue is empty. Its parameter is the
// core, so that the core outlives the run. The dispatcher covers the moment
// in which a worker has found the queue empty but is not idle yet.
class LPoolWorker : public LThreadWorker
{
public:
    // core owns the worker; the run's parameter (the core itself) keeps it
    // alive while the run lasts.
    LPoolWorker (LThreadPool::Core& core, int index) : mCore (core), mIndex (index) {}

    // Under the pool mutex, while the worker's threader is idle.
    void Hand (const RCPtr<LThreadWorker>& worker, const RCPtr<LRefCountedObject>& parameter)
    {
        mWorker = worker;
        mParameter = parameter;
        mText = TextOf (worker);
    }

    int Run (const RCPtr<LRefCountedObject>& core) override;
    StringT ToString() const override { return mText; }

    // The number of the worker of core whose run is on this thread, or -1.
    static int IndexOnThisThread (const LThreadPool::Core& core);

    AtomicCounter failedRuns;

private:
    LThreadPool::Core& mCore;
    const int mIndex;
    RCPtr<LThreadWorker> mWorker;
    RCPtr<LRefCountedObject> mParameter;
    StringT mText;
};

class LThreadPool::Core : public virtual LRefCountedObject
{
public:
    explicit Core (int count) : workerCount (count > 0 ? count : 0)
    {
        threadCount.Set (workerCount);
        events = std::make_unique<EventPool> (static_cast<unsigned> (workerCount));
        workers = std::make_unique<std::unique_ptr<RetriggerableThreader>[]> (static_cast<std::size_t> (workerCount));
        runners = std::make_unique<RCPtr<LPoolWorker>[]> (static_cast<std::size_t> (workerCount));
        for (int i = 0; i < workerCount; ++i)
        {
            workers[i] = std::make_unique<RetriggerableThreader>();
            runners[i] = new LPoolWorker (*this, i);
        }
    }

    ~Core() override
    {
        for (int i = workerCount; i-- > 0;)
            workers[i].reset();
        events.reset();
    }

    int TryRunNow (const RCPtr<LThreadWorker>& worker, const RCPtr<LRefCountedObject>& parameter, int priority);
    int Dispatch();
    // Under the mutex, worker i idle: starts its run with the work.
    KZRESULT Hand (int i, const RCPtr<LThreadWorker>& worker, const RCPtr<LRefCountedObject>& parameter, int priority);
    // Under the mutex: the next queued item, or null.
    RCPtr<LWorkerParams> TakeNext();

    RCPtr<LEvent> queueEvent; // the dispatcher's completion: set while it is idle
    RCPtrArray<LWorkerParams, 16, 16> queue; // ascending priority
    Mutex mutex; // the queue, the dispatching flag and every trigger of the pool's threaders
    bool dispatching = false; // a dispatcher run has been started and has not seen the queue empty
    AtomicCounter threadCount; // the workers' count; 0 once stopped
    const int workerCount;
    std::unique_ptr<EventPool> events; // event i: worker i's completion
    std::unique_ptr<std::unique_ptr<RetriggerableThreader>[]> workers;
    std::unique_ptr<RCPtr<LPoolWorker>[]> runners;
};

namespace
{

// The pool worker whose run is on this thread: a stop from one of the pool's
// own tasks must not wait for the thread it runs on.
thread_local const LPoolWorker* tRunningWorker = nullptr;

class RunningWorkerScope
{
public:
    explicit RunningWorkerScope (const LPoolWorker& worker) : mPrevious (tRunningWorker) { tRunningWorker = &worker; }
    ~RunningWorkerScope() { tRunningWorker = mPrevious; }

    RunningWorkerScope (const RunningWorkerScope&) = delete;
    RunningWorkerScope& operator= (const RunningWorkerScope&) = delete;

private:
    const LPoolWorker* const mPrevious;
};

} // namespace

int LPoolWorker::IndexOnThisThread (const LThreadPool::Core& core)
{
    return tRunningWorker != nullptr && &tRunningWorker->mCore == &core ? tRunningWorker->mIndex : -1;
}

int LPoolWorker::Run (const RCPtr<LRefCountedObject>&)
{
    const RunningWorkerScope running (*this);
    RCPtr<LThreadWorker> worker = std::move (mWorker);
    RCPtr<LRefCountedObject> parameter = std::move (mParameter);
    for (;;)
    {
        if (worker != nullptr)
            RunWorkerCatching (*worker, parameter, "LThreadPool", mText, failedRuns);
        // The item's references go before the next one is taken.
        parameter = nullptr;
        worker = nullptr;

        RCPtr<LThreadPool::LWorkerParams> item;
        {
            MutexLock lock (mCore.mutex);
            item = mCore.TakeNext();
        }
        if (item == nullptr)
            return 0;
        // The item is this thread's alone now: its references move out, and
        // its block goes back outside the pool's mutex (short holds of it
        // matter more than one more lock).
        worker = std::move (item->worker);
        parameter = std::move (item->parameter);
        item = nullptr;
        const StringT text = TextOf (worker);
        if (text != mText) // texts sharing one buffer compare at once
        {
            mText = text;
            mCore.workers[mIndex]->SetName (mText);
        }
    }
}

RCPtr<LThreadPool::LWorkerParams> LThreadPool::Core::TakeNext()
{
    RCPtr<LWorkerParams> item;
    if (queue.GetCount() != 0)
        queue.RemoveLast (item);
    return item;
}

KZRESULT LThreadPool::Core::Hand (int i, const RCPtr<LThreadWorker>& worker, const RCPtr<LRefCountedObject>& parameter,
                                  int priority)
{
    runners[i]->Hand (worker, parameter);
    workers[i]->SetName (runners[i]->ToString());
    const KZRESULT result = workers[i]->TriggerWithEvent (runners[i], RCPtr<LRefCountedObject> (this),
                                                          events->GetEvent (i), priority);
    if (result != KZ_OK)
        runners[i]->Hand (nullptr, nullptr);
    return result;
}

int LThreadPool::Core::TryRunNow (const RCPtr<LThreadWorker>& worker, const RCPtr<LRefCountedObject>& parameter,
                                  int priority)
{
    MutexLock lock (mutex);
    if (queue.GetCount() != 0 && threadCount.Get() == 1)
        return -1; // one thread: new work never overtakes queued work
    for (int i = 0; i < threadCount.Get(); ++i)
    {
        if (workers[i]->IsRunning())
            continue;
        if (Hand (i, worker, parameter, priority) == KZ_OK)
            return i;
        KZ_ASSERT (false);
    }
    return -1;
}

int LThreadPool::Core::Dispatch()
{
    for (;;)
    {
        {
            MutexLock lock (mutex);
            // Every idle worker takes the next item: a worker may have gone
            // idle (its completion taken by an earlier run) before this run.
            for (int i = 0; i < workerCount && queue.GetCount() != 0; ++i)
            {
                if (workers[i]->IsRunning())
                    continue;
                RCPtr<LWorkerParams> item = TakeNext();
                const KZRESULT result = Hand (i, item->worker, item->parameter, item->priority);
                KZ_ASSERT (result >= 0);
            }
            if (queue.GetCount() == 0 || workerCount == 0)
            {
                // The last touch of the mutex in this run: an Enqueue that
                // finds the flag clear waits for the run's end without
                // blocking it.
                dispatching = false;
                return 0;
            }
        }
        // Wait for any worker to finish. Anything but a worker's number (the
        // endless wait running out) just looks again.
        const unsigned finished = events->WaitAny (kWaitForever);
        KZ_ASSERT (finished < static_cast<unsigned> (workerCount) || finished == kWaitTimedOut);
    }
}

namespace
{

// The dispatcher's worker: holds the core, not the pool.
class LPoolDispatch : public LThreadWorker
{
public:
    explicit LPoolDispatch (const RCPtr<LThreadPool::Core>& core) : mCore (core) {}
    int Run (const RCPtr<LRefCountedObject>&) override { return mCore->Dispatch(); }
    StringT ToString() const override { return StringT ("LThreadPool"); }

private:
    const RCPtr<LThreadPool::Core> mCore;
};

} // namespace

//==============================================================================
LThreadPool::LThreadPool (int threadCount, int dispatcherPriority) : mDispatcher()
{
    // A pool made during static initialisation must be destroyed before the
    // allocator of its items.
    GetWorkerParamsAllocator();

    mCore = new Core (threadCount);
    mCore->queueEvent = new LEvent (true);
    mCore->queueEvent->Set();
    mDispatch = new LPoolDispatch (mCore);
    mDispatcherPriority = dispatcherPriority;
    mDispatcher.SetName (StringT ("LThreadPool::mQueueThreader"));
}

LThreadPool::~LThreadPool()
{
    Stop();
    // The workers go with the core: here, or with a dispatcher that outlived
    // its stop limit.
    mDispatch = nullptr;
    mCore = nullptr;
}

int LThreadPool::TryRunNow (const RCPtr<LThreadWorker>& worker, const RCPtr<LRefCountedObject>& parameter, int priority)
{
    return mCore->TryRunNow (worker, parameter, priority);
}

KZRESULT LThreadPool::Enqueue (const RCPtr<LThreadWorker>& worker, const RCPtr<LRefCountedObject>& parameter, int priority)
{
    Core& core = *mCore;
    // One hold of the mutex for trying the workers and queueing: the mutex is
    // recursive, and the item's allocator lock may be taken inside it.
    MutexLock lock (core.mutex);
    if (core.TryRunNow (worker, parameter, priority) >= 0)
        return KZ_OK;
    // Stop clears the count before it takes the mutex: work that got here
    // during a stop is dropped like work given after it.
    if (core.threadCount.Get() <= 0)
        return KZ_OK;

    RCPtr<LWorkerParams> item (new LWorkerParams (worker, parameter, priority));
    const std::uint32_t queued = core.queue.GetCount();
    std::uint32_t at = 0;
    while (at < queued && core.queue.GetAt (at)->priority < priority)
        ++at;
    core.queue.Insert (at, item);

    if (! core.dispatching)
    {
        // Returns once the dispatcher's previous run has ended; that run
        // cleared the flag at its last touch of the mutex.
        core.queueEvent->Wait (kWaitForever);
        const KZRESULT result = mDispatcher.TriggerWithEvent (mDispatch, nullptr, core.queueEvent, mDispatcherPriority);
        KZ_ASSERT (result >= 0);
        if (result < 0)
        {
            // The dispatcher's thread never started or has ended: no run
            // will set the event the wait took, so it is set again for the
            // next Enqueue, and the item, which nobody would hand out, goes.
            core.queueEvent->Set();
            core.queue.RemoveRange (at, 1);
            return KZ_E_FAIL;
        }
        core.dispatching = true;
    }
    return KZ_OK;
}

int LThreadPool::Run (const RCPtr<LRefCountedObject>& parameter)
{
    KZ_ASSERT (parameter.Get() == static_cast<LRefCountedObject*> (this));
    return mCore->Dispatch();
}

void LThreadPool::Stop()
{
    Core& core = *mCore;
    core.threadCount.Set (0);
    {
        MutexLock lock (core.mutex);
        core.queue.RemoveAll();
    }

    // From one of the pool's own tasks: that worker ends after the task
    // returns, unwaited for. The dispatcher may be waiting for it to finish;
    // its completion event wakes the dispatcher to the empty queue.
    const int caller = LPoolWorker::IndexOnThisThread (core);
    if (caller >= 0)
        core.events->GetEvent (caller)->Set();
    mDispatcher.Stop();
    for (int i = core.workerCount; i-- > 0;)
    {
        if (i == caller)
            core.workers[i]->RequestStop();
        else
            core.workers[i]->Stop();
    }
}

int LThreadPool::GetThreadCount() const noexcept
{
    return mCore->threadCount.Get();
}

int LThreadPool::GetFailedRunCount() const noexcept
{
    int failed = 0;
    for (int i = 0; i < mCore->workerCount; ++i)
        failed += mCore->runners[i]->failedRuns.Get();
    return failed;
}

std::uint32_t LThreadPool::GetQueuedCount()
{
    MutexLock lock (mCore->mutex);
    return mCore->queue.GetCount();
}

StringT LThreadPool::GetWorkerName (int index) const
{
    return index >= 0 && index < mCore->workerCount ? mCore->workers[index]->ToString() : StringT();
}

} // namespace KZ
