#include "Utilities/Threading/EventPool.h"
#include "Utilities/Threading/ThreadPool.h"

#include "CoreTestHelpers.h"
#include "ThreadingTestHelpers.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace threadpool_test
{

using namespace KZ;
using KZTest::CapturedStderrOf;
using KZTest::Eventually;
using KZTest::NamedParameter;
using KZTest::ScriptedWorker;

namespace
{

constexpr unsigned kPatience = KZTest::kPatienceMs;

// Records the order in which items run: each item's parameter names it.
class OrderWorker : public LThreadWorker
{
public:
    int Run (const RCPtr<LRefCountedObject>& parameter) override
    {
        if (gate != nullptr)
            gate->WaitForGreen (kWaitForever);
        std::lock_guard<std::mutex> lock (mutex);
        order.push_back (parameter != nullptr ? std::string (parameter->ToString().GetCString()) : std::string());
        return 0;
    }

    StringT ToString() const override { return StringT ("OrderWorker"); }

    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return order.size();
    }

    std::mutex mutex;
    std::vector<std::string> order;
    TrafficLight* gate = nullptr;
};

RCPtr<LRefCountedObject> Named (const char* name)
{
    return RCPtr<LRefCountedObject> (new NamedParameter (name));
}

} // namespace

namespace
{

// The threads of this process, as the kernel lists them (by id).
std::set<std::string> ThreadsOfThisProcess()
{
    std::set<std::string> ids;
    if (DIR* tasks = opendir ("/proc/self/task"))
    {
        while (const dirent* entry = readdir (tasks))
            if (entry->d_name[0] != '.')
                ids.insert (entry->d_name);
        closedir (tasks);
    }
    return ids;
}

// The threads listed now that were not listed before.
std::set<std::string> ThreadsSince (const std::set<std::string>& before)
{
    std::set<std::string> started;
    for (const std::string& id : ThreadsOfThisProcess())
        if (before.count (id) == 0)
            started.insert (id);
    return started;
}

// Whether every thread not listed before leaves the list.
::testing::AssertionResult NoThreadLeftSince (const std::set<std::string>& before)
{
    if (Eventually ([&before] { return ThreadsSince (before).empty(); }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ThreadsSince (before).size() << " thread(s) left running";
}

} // namespace

// Every owner has its threads running when its constructor returns and none
// left when its destructor returns (joined, not detached). The kernel lists
// a joined thread until it has finished exiting, a moment after the join
// returned: the threads are told apart by id, and the ones an owner started
// must leave the list (a detached thread still at work would stay).
TEST (ThreadOwners, StartThreadsInTheirConstructorsAndJoinThemInTheirDestructors)
{
    struct Owner
    {
        const char* name;
        std::size_t threads;
        std::function<std::shared_ptr<void>()> make;
    };
    const Owner owners[] = {
        { "RetriggerableThreader", 1, [] { return std::make_shared<RetriggerableThreader>(); } },
        { "LEventGatedThreader", 1,
          [] {
              auto gated = std::make_shared<RCPtr<LEventGatedThreader>> (
                  new LEventGatedThreader (RCPtr<LEvent> (new LEvent (true)), RCPtr<ScriptedWorker> (new ScriptedWorker()),
                                           nullptr, kWaitForever, 5));
              return std::shared_ptr<void> (gated);
          } },
        { "LEventPoolEx", 1,
          [] {
              auto pool = std::make_shared<RCPtr<LEventPoolEx>> (new LEventPoolEx ([] (void*, RCPtr<LEvent>*) {}, nullptr));
              return std::shared_ptr<void> (pool);
          } },
        { "LThreadPool of 3", 4,
          [] { return std::shared_ptr<void> (std::make_shared<RCPtr<LThreadPool>> (new LThreadPool (3, 7))); } },
    };
    std::thread ([] {}).join(); // a sanitizer's own helper thread starts with the first thread
    for (const Owner& owner : owners)
    {
        SCOPED_TRACE (owner.name);
        const std::set<std::string> before = ThreadsOfThisProcess();
        std::shared_ptr<void> made = owner.make();
        EXPECT_EQ (owner.threads, ThreadsSince (before).size());
        made.reset();
        EXPECT_TRUE (NoThreadLeftSince (before));
    }
}

TEST (LThreadPool, IsBuiltAsleepWithItsDispatcherNamed)
{
    RCPtr<LThreadPool> pool (new LThreadPool (2, kThreadPriorityHighest));
    EXPECT_EQ (2, pool->GetThreadCount());
    EXPECT_EQ (0u, pool->GetQueuedCount());
    EXPECT_EQ (StringT ("LThreadPool::mQueueThreader"), pool->GetDispatcherName());
    EXPECT_EQ (StringT(), pool->GetWorkerName (0));
    EXPECT_EQ (StringT(), pool->GetWorkerName (1));
}

TEST (LThreadPool, OneThreadRunsQueuedWorkInOrderBehindTheBusyWorker)
{
    RCPtr<LThreadPool> pool (new LThreadPool (1, kThreadPriorityHighest));
    RCPtr<ScriptedWorker> first (new ScriptedWorker ("First", true));
    EXPECT_EQ (0, pool->TryRunNow (first, nullptr, 5));
    ASSERT_EQ (kWaitSignalled, first->entered->Wait (kPatience));
    EXPECT_EQ (StringT ("First"), pool->GetWorkerName (0));

    RCPtr<OrderWorker> worker (new OrderWorker());
    pool->Enqueue (worker, Named ("second"), 5);
    pool->Enqueue (worker, Named ("third"), 5);
    EXPECT_EQ (2u, pool->GetQueuedCount());
    EXPECT_EQ (-1, pool->TryRunNow (worker, Named ("overtaker"), 5)) << "queued work goes first";

    first->proceed->Set();
    ASSERT_TRUE (Eventually ([&] { return worker->Count() == 2; }));
    EXPECT_EQ ((std::vector<std::string> { "second", "third" }), worker->order);
    EXPECT_EQ (StringT ("OrderWorker"), pool->GetWorkerName (0));
}

TEST (LThreadPool, QueuedWorkRunsByPriorityThenAge)
{
    RCPtr<LThreadPool> pool (new LThreadPool (1, kThreadPriorityHighest));
    RCPtr<ScriptedWorker> busy (new ScriptedWorker ("Busy", true));
    pool->Enqueue (busy, nullptr, 5);
    ASSERT_EQ (kWaitSignalled, busy->entered->Wait (kPatience));

    RCPtr<OrderWorker> worker (new OrderWorker());
    pool->Enqueue (worker, Named ("5a"), 5);
    pool->Enqueue (worker, Named ("7"), 7);
    pool->Enqueue (worker, Named ("5b"), 5);
    pool->Enqueue (worker, Named ("2"), kThreadPriorityLowest);
    pool->Enqueue (worker, Named ("10"), kThreadPriorityTimeCritical);
    busy->proceed->Set();
    ASSERT_TRUE (Eventually ([&] { return worker->Count() == 5; }));
    EXPECT_EQ ((std::vector<std::string> { "10", "7", "5a", "5b", "2" }), worker->order);
}

// Same-priority work given to a one-thread pool from one thread runs in the
// order given, however the runs interleave with the hand-outs.
TEST (LThreadPool, OneThreadNeverLetsNewWorkOvertakeQueuedWork)
{
    RCPtr<LThreadPool> pool (new LThreadPool (1, kThreadPriorityHighest));
    RCPtr<OrderWorker> worker (new OrderWorker());
    constexpr int kItems = 3000;
    std::vector<std::string> expected;
    for (int i = 0; i < kItems; ++i)
    {
        expected.push_back (std::to_string (i));
        pool->Enqueue (worker, RCPtr<LRefCountedObject> (new NamedParameter (expected.back().c_str())), 5);
    }
    ASSERT_TRUE (Eventually ([&] { return worker->Count() == kItems; }));
    EXPECT_EQ (expected, worker->order);
}

TEST (LThreadPool, TwoThreadsTakeTwoItemsAtOnce)
{
    RCPtr<LThreadPool> pool (new LThreadPool (2, kThreadPriorityHighest));
    RCPtr<ScriptedWorker> a (new ScriptedWorker ("A", true));
    RCPtr<ScriptedWorker> b (new ScriptedWorker ("B", true));
    EXPECT_EQ (0, pool->TryRunNow (a, nullptr, 5));
    EXPECT_EQ (1, pool->TryRunNow (b, nullptr, 5));
    ASSERT_EQ (kWaitSignalled, a->entered->Wait (kPatience));
    ASSERT_EQ (kWaitSignalled, b->entered->Wait (kPatience));
    EXPECT_EQ (StringT ("A"), pool->GetWorkerName (0));
    EXPECT_EQ (StringT ("B"), pool->GetWorkerName (1));
    EXPECT_EQ (-1, pool->TryRunNow (a, nullptr, 5));

    // Queued behind both, handed to whichever finishes first.
    RCPtr<OrderWorker> worker (new OrderWorker());
    pool->Enqueue (worker, Named ("queued"), 5);
    EXPECT_EQ (1u, pool->GetQueuedCount());
    b->proceed->Set();
    ASSERT_TRUE (Eventually ([&] { return worker->Count() == 1; }));
    EXPECT_EQ (StringT ("OrderWorker"), pool->GetWorkerName (1));
    a->proceed->Set();
}

TEST (LThreadPool, EnqueueAfterStopDoesNothing)
{
    RCPtr<LThreadPool> pool (new LThreadPool (2, kThreadPriorityHighest));
    pool->Stop();
    EXPECT_EQ (0, pool->GetThreadCount());
    RCPtr<ScriptedWorker> worker (new ScriptedWorker());
    RCPtr<LRefCountedObject> parameter = Named ("dropped");
    const std::uint32_t blocks = LThreadPool::GetWorkerParamsAllocator().GetBlockCount();
    pool->Enqueue (worker, parameter, 5);
    EXPECT_EQ (-1, pool->TryRunNow (worker, parameter, 5));
    EXPECT_EQ (0u, pool->GetQueuedCount());
    EXPECT_EQ (1, worker->GetRefCount());
    EXPECT_EQ (1, parameter->GetRefCount());
    EXPECT_EQ (blocks, LThreadPool::GetWorkerParamsAllocator().GetBlockCount());
    pool = nullptr;
    EXPECT_EQ (0, worker->runs.load());
}

TEST (LThreadPool, StopDropsQueuedWorkAndWaitsForTheRunningItem)
{
    RCPtr<LThreadPool> pool (new LThreadPool (1, kThreadPriorityHighest));
    RCPtr<ScriptedWorker> busy (new ScriptedWorker ("Busy", true));
    pool->Enqueue (busy, nullptr, 5);
    ASSERT_EQ (kWaitSignalled, busy->entered->Wait (kPatience));
    RCPtr<ScriptedWorker> queued (new ScriptedWorker ("Queued"));
    RCPtr<LRefCountedObject> parameter = Named ("waiting");
    pool->Enqueue (queued, parameter, 5);
    pool->Enqueue (queued, parameter, 7);

    std::thread releaser ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        busy->proceed->Set();
    });
    pool->Stop();
    releaser.join();
    EXPECT_EQ (1, busy->finished.load());
    EXPECT_EQ (0, queued->runs.load());
    EXPECT_EQ (1, queued->GetRefCount());
    EXPECT_EQ (1, parameter->GetRefCount());
    EXPECT_EQ (0u, pool->GetQueuedCount());
}

namespace
{

// A task that waits for its go, stops the pool it runs on and tells when the
// stop has returned.
class PoolStopper : public LThreadWorker
{
public:
    explicit PoolStopper (LThreadPool& pool) : mPool (pool) {}

    int Run (const RCPtr<LRefCountedObject>&) override
    {
        entered->Set();
        proceed->Wait (kWaitForever);
        mPool.Stop();
        stopped->Set();
        return 0;
    }

    StringT ToString() const override { return StringT ("PoolStopper"); }

    RCPtr<LEvent> entered { new LEvent (true) };
    RCPtr<LEvent> proceed { new LEvent (true) };
    RCPtr<LEvent> stopped { new LEvent (true) };

private:
    LThreadPool& mPool;
};

} // namespace

// A task stops its own pool while work is queued behind it (so that the
// dispatcher waits for a worker): the stop joins the other threads but not
// the task's own worker, which ends when the task returns and is joined, not
// detached, when the pool goes.
TEST (LThreadPool, ATaskThatStopsItsOwnPoolDoesNotWaitForItself)
{
    // Ample for the joins the stop makes; a stop that waited for its own
    // thread would run out of it and report.
    KZTest::ShortStopLimit limit (5000);
    std::thread ([] {}).join(); // a sanitizer's own helper thread starts with the first thread
    for (int threads : { 1, 2 })
    {
        SCOPED_TRACE (threads);
        const std::set<std::string> before = ThreadsOfThisProcess();
        RCPtr<LThreadPool> pool (new LThreadPool (threads, kThreadPriorityHighest));
        RCPtr<PoolStopper> stopper (new PoolStopper (*pool));
        RCPtr<ScriptedWorker> other (new ScriptedWorker ("Other", true));
        RCPtr<ScriptedWorker> queued (new ScriptedWorker ("Queued"));
        const std::string written = CapturedStderrOf ([&] {
            ASSERT_EQ (KZ_OK, pool->Enqueue (stopper, nullptr, 5));
            ASSERT_EQ (kWaitSignalled, stopper->entered->Wait (kPatience));
            if (threads == 2)
            {
                ASSERT_EQ (KZ_OK, pool->Enqueue (other, nullptr, 5));
                ASSERT_EQ (kWaitSignalled, other->entered->Wait (kPatience));
            }
            ASSERT_EQ (KZ_OK, pool->Enqueue (queued, nullptr, 5));
            ASSERT_EQ (1u, pool->GetQueuedCount());

            stopper->proceed->Set();
            if (threads == 2)
            {
                // The stop waits for the other worker's item.
                ASSERT_TRUE (Eventually ([&] { return pool->GetThreadCount() == 0; }));
                other->proceed->Set();
            }
            ASSERT_EQ (kWaitSignalled, stopper->stopped->Wait (kPatience));
            EXPECT_EQ (0u, pool->GetQueuedCount());
            EXPECT_EQ (KZ_OK, pool->Enqueue (queued, nullptr, 5)) << "dropped";
            pool = nullptr;
        });
        EXPECT_EQ (std::string::npos, written.find ("Assertion failure")) << written;
        EXPECT_EQ (std::string::npos, written.find ("pthread_timedjoin_np")) << written;
        EXPECT_EQ (0, queued->runs.load());
        EXPECT_EQ (1, stopper->GetRefCount());
        EXPECT_TRUE (NoThreadLeftSince (before));
    }
}

TEST (LThreadPool, QueuedItemsReuseTheirAllocatorBlocks)
{
    LThreadPool::WorkerParamsAllocator& allocator = LThreadPool::GetWorkerParamsAllocator();
    RCPtr<LThreadPool> pool (new LThreadPool (1, kThreadPriorityHighest));
    RCPtr<OrderWorker> worker (new OrderWorker());
    TrafficLight gate;
    worker->gate = &gate;
    std::uint32_t blocksAfterFirstRound = 0;
    for (int round = 0; round < 5; ++round)
    {
        gate.SetRed();
        // Runs at once (once the last round's run has let go of the worker)
        // and waits at the gate.
        ASSERT_TRUE (Eventually ([&] { return pool->TryRunNow (worker, Named ("running"), 5) == 0; }));
        for (int i = 0; i < 3; ++i)
            pool->Enqueue (worker, Named ("queued"), 5);
        EXPECT_EQ (3u, pool->GetQueuedCount());
        gate.SetGreen();
        ASSERT_TRUE (Eventually ([&] { return worker->Count() == std::size_t (4 * (round + 1)); }));
        ASSERT_TRUE (Eventually ([&] { return allocator.GetFreeCount() == allocator.GetBlockCount(); }));
        if (round == 0)
            blocksAfterFirstRound = allocator.GetBlockCount();
    }
    EXPECT_GE (blocksAfterFirstRound, 3u);
    EXPECT_EQ (blocksAfterFirstRound, allocator.GetBlockCount());
}

TEST (LThreadPool, AnItemThatThrowsIsLoggedAndThePoolGoesOn)
{
    RCPtr<LThreadPool> pool (new LThreadPool (1, kThreadPriorityHighest));
    RCPtr<ScriptedWorker> thrower (new ScriptedWorker ("Thrower"));
    thrower->throwText = "no reply";
    RCPtr<OrderWorker> worker (new OrderWorker());
    const std::string written = CapturedStderrOf ([&] {
        pool->Enqueue (thrower, nullptr, 5);
        pool->Enqueue (worker, Named ("after"), 5);
        ASSERT_TRUE (Eventually ([&] { return worker->Count() == 1; }));
        ASSERT_TRUE (Eventually ([&] { return thrower->GetRefCount() == 1; }));
    });
    EXPECT_NE (std::string::npos, written.find ("LThreadPool (Thrower) : worker ended by an exception: no reply\n"))
        << written;
    EXPECT_EQ (1, thrower->runs.load());
    EXPECT_EQ (1, pool->GetFailedRunCount());
}

// The owner lets go while the dispatcher still hands out work: the release
// stops the pool then and there, after the item that is running, and joins
// every thread; the queued items are dropped.
TEST (LThreadPool, ReleasingAPoolWithQueuedWorkJoinsItsThreads)
{
    RCPtr<OrderWorker> worker (new OrderWorker());
    TrafficLight gate;
    worker->gate = &gate;
    RCPtr<LRefCountedObject> parameter = Named ("item");
    RCPtr<LThreadPool> pool (new LThreadPool (1, kThreadPriorityHighest));
    for (int i = 0; i < 4; ++i)
        pool->Enqueue (worker, parameter, 5);
    EXPECT_EQ (3u, pool->GetQueuedCount());

    std::thread opener ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        gate.SetGreen();
    });
    pool = nullptr;
    opener.join();
    // The first item runs, unless the stop came before its thread took it up.
    EXPECT_LE (worker->Count(), 1u);
    EXPECT_EQ (1, worker->GetRefCount());
    EXPECT_EQ (1, parameter->GetRefCount());
}

// Destroyed while an item outlasts the stop limit: the pool goes, its threads
// finish on the core they hold and let go of every reference in the end.
TEST (LThreadPool, APoolDestroyedPastItsStopLimitEndsOnItsCore)
{
    KZTest::ShortStopLimit limit (100);
    RCPtr<ScriptedWorker> slow (new ScriptedWorker ("Slow", true));
    RCPtr<OrderWorker> queued (new OrderWorker());
    RCPtr<LRefCountedObject> parameter = Named ("queued");
    RCPtr<LThreadPool> pool (new LThreadPool (1, kThreadPriorityHighest));
    pool->Enqueue (slow, nullptr, 5);
    ASSERT_EQ (kWaitSignalled, slow->entered->Wait (kPatience));
    pool->Enqueue (queued, parameter, 5);

    const std::string written = CapturedStderrOf ([&] { pool = nullptr; });
    EXPECT_NE (std::string::npos, written.find ("JUCE Assertion failure in Threader.cpp")) << written;

    slow->proceed->Set();
    EXPECT_TRUE (Eventually ([&] {
        return slow->GetRefCount() == 1 && queued->GetRefCount() == 1 && parameter->GetRefCount() == 1;
    }));
    EXPECT_EQ (1, slow->finished.load());
    EXPECT_EQ (0u, queued->Count()) << "queued work of a stopped pool is dropped";
}

namespace
{

// Fails the creation of the first thread made while it lives (the pool's
// dispatcher, which is made before the workers), or of every thread.
class FailingDispatcherCreation
{
public:
    explicit FailingDispatcherCreation (bool everyThread)
    {
        gFailuresLeft = everyThread ? 1000 : 1;
        mPrevious = Thread::SetCreateFunction (&Create);
        gReal = mPrevious;
    }
    ~FailingDispatcherCreation() { Thread::SetCreateFunction (mPrevious); }

private:
    static int Create (pthread_t* thread, const pthread_attr_t* attributes, void* (*routine) (void*), void* argument)
    {
        if (gFailuresLeft.fetch_sub (1) > 0)
            return 11; // EAGAIN
        return gReal (thread, attributes, routine, argument);
    }
    static inline std::atomic<int> gFailuresLeft { 0 };
    static inline Thread::CreateFunction gReal = nullptr;
    Thread::CreateFunction mPrevious;
};

} // namespace

// Work that has to be queued while the dispatcher cannot run is refused at
// once, and the pool stays usable and destructible.
TEST (LThreadPool, EnqueueWithoutADispatcherFailsInsteadOfWaiting)
{
    for (bool everyThread : { false, true })
    {
        RCPtr<LThreadPool> pool;
        CapturedStderrOf ([&] {
            FailingDispatcherCreation failing (everyThread);
            pool = new LThreadPool (1, kThreadPriorityHighest);
        });
        RCPtr<ScriptedWorker> first (new ScriptedWorker ("First", true));
        RCPtr<OrderWorker> worker (new OrderWorker());
        if (! everyThread)
        {
            ASSERT_EQ (KZ_OK, pool->Enqueue (first, nullptr, 5));
            ASSERT_EQ (kWaitSignalled, first->entered->Wait (kPatience));
        }
        KZRESULT results[3] = {};
        CapturedStderrOf ([&] {
            for (KZRESULT& result : results)
                result = pool->Enqueue (worker, Named ("queued"), 5);
        });
        for (KZRESULT result : results)
            EXPECT_EQ (KZ_E_FAIL, result) << everyThread;
        EXPECT_EQ (0u, pool->GetQueuedCount()) << everyThread;
        if (! everyThread)
        {
            // The worker is still there for work that can run at once.
            first->proceed->Set();
            ASSERT_TRUE (Eventually ([&] { return ! pool->GetWorkerName (0).IsEmpty() && pool->TryRunNow (worker, Named ("now"), 5) == 0; }));
            ASSERT_TRUE (Eventually ([&] { return worker->Count() == 1; }));
            EXPECT_EQ ((std::vector<std::string> { "now" }), worker->order);
        }
        pool = nullptr;
    }
}

} // namespace threadpool_test
