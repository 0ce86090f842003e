// Hand-offs between threads: the framework's threader against a plain
// std::thread with a mutex and condition variable doing the same hand-off.
// Both are measured in wall time (/real_time): what matters is how soon the
// work runs, not the caller's own CPU time.

#include "Utilities/Threading/Event.h"
#include "Utilities/Threading/Threader.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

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
    // The first runs of the process log their progress; keep that out of the measurement.
    for (int i = 0; i < 12; ++i)
    {
        threader.TriggerWithEvent (worker, parameter, done, KZ::kThreadPriorityNormal);
        done->Wait (KZ::kWaitForever);
    }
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

} // namespace

BENCHMARK_MAIN();
