#pragma once

#include "Utilities/Storage/ReuseAllocator.h"
#include "Utilities/Threading/Threader.h"

#include <cstddef>
#include <cstdint>

namespace KZ
{

//==============================================================================
// Runs units of work on a fixed number of worker threads. Work runs at once on
// an idle worker; otherwise it is queued by priority and a dispatcher thread
// ("LThreadPool::mQueueThreader") hands queued items to workers as they
// finish: the highest priority first and, among equal priorities, the oldest
// first. In a pool of one thread new work never overtakes queued work.
//
// A worker that finishes an item takes the next queued one itself, without
// going to sleep; the dispatcher hands out what is queued at the moment a
// worker goes idle.
//
// The queue, the workers and their events live in a counted core that the
// dispatcher's run holds as well; the dispatcher holds no reference to the
// pool, so the pool is always destroyed (and its threads joined) by whoever
// drops it last, and a dispatcher that outlives a stop limit works on the
// core alone.
class LThreadPool : public LThreadWorker
{
public:
    // A queued unit of work; its memory comes from a ReuseAllocator.
    class LWorkerParams : public virtual LRefCountedObject
    {
    public:
        LWorkerParams (const RCPtr<LThreadWorker>& itemWorker, const RCPtr<LRefCountedObject>& itemParameter,
                       int itemPriority)
            : worker (itemWorker), parameter (itemParameter), priority (itemPriority)
        {
        }
        ~LWorkerParams() override;

        static void* operator new (std::size_t size);
        static void operator delete (void* p) noexcept;

        RCPtr<LThreadWorker> worker;
        RCPtr<LRefCountedObject> parameter;
        int priority; // larger first
    };

    typedef ReuseAllocator<LWorkerParams, 1> WorkerParamsAllocator;
    // The process-wide allocator of queued items.
    static WorkerParamsAllocator& GetWorkerParamsAllocator();

    LThreadPool (int threadCount, int dispatcherPriority);
    // Stops the pool; the workers go from the last to the first.
    ~LThreadPool() override;

    // The number of the worker that took the work at once, or -1.
    int TryRunNow (const RCPtr<LThreadWorker>& worker, const RCPtr<LRefCountedObject>& parameter, int priority);

    // Runs the work at once when possible, else queues it: KZ_OK. Work given
    // to a stopped pool is dropped (KZ_OK); work that would have to wait for
    // a dispatcher that cannot run (its thread never started or has ended)
    // is refused with KZ_E_FAIL.
    KZRESULT Enqueue (const RCPtr<LThreadWorker>& worker, const RCPtr<LRefCountedObject>& parameter, int priority);

    // The dispatcher's body: hands queued items to workers as they finish,
    // until the queue is empty. parameter must be the pool itself. Returns 0.
    int Run (const RCPtr<LRefCountedObject>& parameter) override;

    // For good: later work is dropped, queued work is dropped, every thread
    // is stopped and joined (each after its current run). Called from one of
    // the pool's tasks, it does not wait for that task's worker, which ends
    // when the task returns and is joined when the pool is destroyed.
    void Stop();

    // Inspection.
    int GetThreadCount() const noexcept;
    // Items whose worker ended by an exception (logged, the pool went on).
    int GetFailedRunCount() const noexcept;
    std::uint32_t GetQueuedCount();
    StringT GetWorkerName (int index) const;
    StringT GetDispatcherName() const { return mDispatcher.ToString(); }

    class Core;

private:
    RetriggerableThreader mDispatcher;
    RCPtr<Core> mCore;
    RCPtr<LThreadWorker> mDispatch; // what the dispatcher runs: the core's dispatching
    int mDispatcherPriority = kThreadPriorityNormal;
};

} // namespace KZ
