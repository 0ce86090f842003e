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
class LThreadPool::Core : public virtual LRefCountedObject
{
public:
    explicit Core (int count) : workerCount (count > 0 ? count : 0)
    {
        threadCount.Set (workerCount);
        events = std::make_unique<EventPool> (static_cast<unsigned> (workerCount));
        workers = std::make_unique<std::unique_ptr<RetriggerableThreader>[]> (static_cast<std::size_t> (workerCount));
        for (int i = 0; i < workerCount; ++i)
            workers[i] = std::make_unique<RetriggerableThreader>();
    }

    ~Core() override
    {
        for (int i = workerCount; i-- > 0;)
            workers[i].reset();
        events.reset();
    }

    int TryRunNow (const RCPtr<LThreadWorker>& worker, const RCPtr<LRefCountedObject>& parameter, int priority);
    int Dispatch();

    RCPtr<LEvent> queueEvent; // the dispatcher's completion: set while it is idle
    RCPtrArray<LWorkerParams, 16, 16> queue; // ascending priority
    Mutex mutex; // the queue and every trigger of the pool's threaders
    AtomicCounter threadCount; // the workers' count; 0 once stopped
    const int workerCount;
    std::unique_ptr<EventPool> events; // event i: worker i's completion
    std::unique_ptr<std::unique_ptr<RetriggerableThreader>[]> workers;
};

int LThreadPool::Core::TryRunNow (const RCPtr<LThreadWorker>& worker, const RCPtr<LRefCountedObject>& parameter,
                                  int priority)
{
    for (int i = 0; i < threadCount.Get(); ++i)
    {
        MutexLock lock (mutex);
        if (queue.GetCount() != 0 && threadCount.Get() == 1)
            return -1; // one thread: new work never overtakes queued work
        RetriggerableThreader& threader = *workers[i];
        if (! threader.IsRunning())
        {
            threader.SetName (TextOf (worker));
            if (threader.TriggerWithEvent (worker, parameter, events->GetEvent (i), priority) == KZ_OK)
                return i;
            KZ_ASSERT (false);
        }
    }
    return -1;
}

int LThreadPool::Core::Dispatch()
{
    for (;;)
    {
        const unsigned finished = events->WaitAny (kWaitForever);
        if (finished >= static_cast<unsigned> (workerCount))
        {
            // Not a worker's number: the endless wait ran out (or there are
            // no workers at all, and so nothing to hand out).
            KZ_ASSERT (finished == kWaitTimedOut);
            if (workerCount == 0)
                return 0;
            continue;
        }

        MutexLock lock (mutex);
        if (queue.GetCount() == 0)
            return 0;
        RetriggerableThreader& threader = *workers[finished];
        // A worker found running was retriggered by TryRunNow after it
        // finished; its next completion signals again.
        if (! threader.IsRunning())
        {
            RCPtr<LWorkerParams> item;
            queue.RemoveLast (item);
            threader.SetName (TextOf (item->worker));
            const KZRESULT result = threader.TriggerWithEvent (item->worker, item->parameter,
                                                               events->GetEvent (static_cast<int> (finished)), item->priority);
            KZ_ASSERT (result >= 0);
            item = nullptr;
            if (queue.GetCount() == 0)
                return 0;
        }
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

void LThreadPool::Enqueue (const RCPtr<LThreadWorker>& worker, const RCPtr<LRefCountedObject>& parameter, int priority)
{
    Core& core = *mCore;
    if (core.TryRunNow (worker, parameter, priority) >= 0)
        return;
    if (core.threadCount.Get() <= 0)
        return;

    RCPtr<LWorkerParams> item (new LWorkerParams (worker, parameter, priority));
    MutexLock lock (core.mutex);
    // Stop takes the mutex after clearing the count: work that got here
    // during a stop is dropped like work given after it.
    if (core.threadCount.Get() <= 0)
        return;

    const std::uint32_t queued = core.queue.GetCount();
    std::uint32_t at = 0;
    while (at < queued && core.queue.GetAt (at)->priority < priority)
        ++at;
    core.queue.Insert (at, item);

    if (queued == 0)
    {
        // Returns once the dispatcher's previous run has ended; that run
        // releases the mutex for the last time before it ends.
        core.queueEvent->Wait (kWaitForever);
        const KZRESULT result = mDispatcher.TriggerWithEvent (mDispatch, nullptr, core.queueEvent, mDispatcherPriority);
        KZ_ASSERT (result >= 0);
    }
    else
    {
        KZ_ASSERT (mDispatcher.IsRunning());
    }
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
    mDispatcher.Stop();
    for (int i = core.workerCount; i-- > 0;)
        core.workers[i]->Stop();
}

int LThreadPool::GetThreadCount() const noexcept
{
    return mCore->threadCount.Get();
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
