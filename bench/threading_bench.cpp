// Hand-offs between threads: the framework's threader against a plain
// std::thread with a mutex and condition variable doing the same hand-off.
// Both are measured in wall time (/real_time): what matters is how soon the
// work runs, not the caller's own CPU time.

#include "Utilities/Threading/Event.h"
#include "Utilities/Threading/ThreadPool.h"
#include "Utilities/Threading/Threader.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace
{

class EmptyWorker : public KZ::LThreadWorker
{
public:
    int Run (const KZ::RCPtr<KZ::LRefCountedObject>&) override
    {
        benchmark::ClobberMemory();
        return 0;
    }
};

// One thread that runs a job each time it is handed one, then reports back.
class ReferenceThreader
{
public:
    ReferenceThreader() : mThread ([this] { Loop(); }) {}

    ~ReferenceThreader()
    {
        {
            std::lock_guard<std::mutex> lock (mMutex);
            mStop = true;
        }
        mWake.notify_one();
        mThread.join();
    }

    void Trigger (std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock (mMutex);
            mJob = std::move (job);
            mDone = false;
        }
        mWake.notify_one();
    }

    void WaitDone()
    {
        std::unique_lock<std::mutex> lock (mMutex);
        mDoneSignal.wait (lock, [this] { return mDone; });
    }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> lock (mMutex);
        for (;;)
        {
            mWake.wait (lock, [this] { return mStop || mJob != nullptr; });
            if (mStop)
                return;
            std::function<void()> job = std::move (mJob);
            mJob = nullptr;
            lock.unlock();
            job();
            lock.lock();
            mDone = true;
            mDoneSignal.notify_one();
        }
    }

    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mDoneSignal;
    std::function<void()> mJob;
    bool mDone = false;
    bool mStop = false;
    std::thread mThread;
};

// Trigger, run on the other thread, wait for its completion.
void KZ_TriggerLatency (benchmark::State& state)
{
    KZ::RetriggerableThreader threader;
    KZ::RCPtr<KZ::LThreadWorker> worker (new EmptyWorker());
    KZ::RCPtr<KZ::LRefCountedObject> parameter;
    KZ::RCPtr<KZ::LEvent> done (new KZ::LEvent (true));
    for (auto _ : state)
    {
        threader.TriggerWithEvent (worker, parameter, done, KZ::kThreadPriorityNormal);
        done->Wait (KZ::kWaitForever);
    }
}
BENCHMARK (KZ_TriggerLatency)->UseRealTime();

void Ref_TriggerLatency (benchmark::State& state)
{
    ReferenceThreader threader;
    const std::function<void()> job = [] { benchmark::ClobberMemory(); };
    for (auto _ : state)
    {
        threader.Trigger (job);
        threader.WaitDone();
    }
}
BENCHMARK (Ref_TriggerLatency)->UseRealTime();

//==============================================================================
// Pool throughput: a batch of items given to a one-thread pool (as the MIDI
// layer uses it) from one thread, each counted by the item's worker; the
// batch ends when the last has run. Items carry a counted worker and
// parameter and a priority, and run highest priority first, oldest first.
constexpr int kBatch = 1000;

class CountingWorker : public KZ::LThreadWorker
{
public:
    int Run (const KZ::RCPtr<KZ::LRefCountedObject>&) override
    {
        if (++count == target)
            done->Set();
        return 0;
    }

    // The pool names its worker threads after the work they run.
    KZ::StringT ToString() const override { return mName; }

    int count = 0;
    int target = 0;
    KZ::RCPtr<KZ::LEvent> done { new KZ::LEvent (true) };

private:
    const KZ::StringT mName { "CountingWorker" };
};

void KZ_PoolThroughput (benchmark::State& state)
{
    KZ::RCPtr<KZ::LThreadPool> pool (new KZ::LThreadPool (1, KZ::kThreadPriorityHighest));
    KZ::RCPtr<CountingWorker> worker (new CountingWorker());
    KZ::RCPtr<KZ::LRefCountedObject> parameter (new KZ::LEvent (true));
    // Past the progress lines of the first runs.
    worker->target = 12;
    for (int i = 0; i < 12; ++i)
        pool->Enqueue (worker, parameter, KZ::kThreadPriorityNormal);
    worker->done->Wait (KZ::kWaitForever);

    for (auto _ : state)
    {
        worker->count = 0;
        worker->target = kBatch;
        for (int i = 0; i < kBatch; ++i)
            pool->Enqueue (worker, parameter, KZ::kThreadPriorityNormal);
        worker->done->Wait (KZ::kWaitForever);
    }
    state.SetItemsProcessed (state.iterations() * kBatch);
}
BENCHMARK (KZ_PoolThroughput)->UseRealTime();

// The same hand-off with the standard library: one worker thread draining a
// priority queue (priority, then order of arrival) under a mutex.
class ReferencePool
{
public:
    struct Worker
    {
        virtual ~Worker() = default;
        virtual void Run (const std::shared_ptr<void>& parameter) = 0;
    };

    ReferencePool() : mThread ([this] { Loop(); }) {}

    ~ReferencePool()
    {
        {
            std::lock_guard<std::mutex> lock (mMutex);
            mStop = true;
        }
        mWake.notify_one();
        mThread.join();
    }

    void Enqueue (const std::shared_ptr<Worker>& worker, const std::shared_ptr<void>& parameter, int priority)
    {
        {
            std::lock_guard<std::mutex> lock (mMutex);
            mQueue.push (Item { worker, parameter, priority, mNextSequence++ });
        }
        mWake.notify_one();
    }

private:
    struct Item
    {
        std::shared_ptr<Worker> worker;
        std::shared_ptr<void> parameter;
        int priority;
        unsigned long long sequence;

        bool operator< (const Item& other) const
        {
            return priority != other.priority ? priority < other.priority : sequence > other.sequence;
        }
    };

    void Loop()
    {
        std::unique_lock<std::mutex> lock (mMutex);
        for (;;)
        {
            mWake.wait (lock, [this] { return mStop || ! mQueue.empty(); });
            if (mStop)
                return;
            Item item = mQueue.top();
            mQueue.pop();
            lock.unlock();
            item.worker->Run (item.parameter);
            item = Item {};
            lock.lock();
        }
    }

    std::mutex mMutex;
    std::condition_variable mWake;
    std::priority_queue<Item> mQueue;
    unsigned long long mNextSequence = 0;
    bool mStop = false;
    std::thread mThread;
};

struct ReferenceCountingWorker : ReferencePool::Worker
{
    void Run (const std::shared_ptr<void>&) override
    {
        if (++count == target)
        {
            std::lock_guard<std::mutex> lock (mutex);
            done = true;
            doneSignal.notify_one();
        }
    }

    void WaitDone()
    {
        std::unique_lock<std::mutex> lock (mutex);
        doneSignal.wait (lock, [this] { return done; });
        done = false;
    }

    int count = 0;
    int target = 0;
    std::mutex mutex;
    std::condition_variable doneSignal;
    bool done = false;
};

void Ref_PoolThroughput (benchmark::State& state)
{
    ReferencePool pool;
    auto worker = std::make_shared<ReferenceCountingWorker>();
    auto parameter = std::make_shared<int> (0);
    for (auto _ : state)
    {
        worker->count = 0;
        worker->target = kBatch;
        for (int i = 0; i < kBatch; ++i)
            pool.Enqueue (worker, parameter, KZ::kThreadPriorityNormal);
        worker->WaitDone();
    }
    state.SetItemsProcessed (state.iterations() * kBatch);
}
BENCHMARK (Ref_PoolThroughput)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
