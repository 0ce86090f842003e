// Many short rounds of the races that matter: triggers against stops, work
// given to a pool from several threads (also while it stops), pools dropped
// while their dispatcher works, and the item allocator under contention.
// AddressSanitizer and LeakSanitizer watch; the tests count what ran.

#include "Utilities/Storage/ReuseAllocator.h"
#include "Utilities/Threading/EventPool.h"
#include "Utilities/Threading/ThreadPool.h"
#include "Utilities/Threading/Threader.h"

#include "CoreTestHelpers.h"
#include "ThreadingTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace stress_test
{

using namespace KZ;
using KZTest::CapturedStderrOf;
using KZTest::Eventually;

namespace
{

constexpr unsigned kPatience = KZTest::kPatienceMs;

// Counts the runs of each item: the parameter is the item's own counter.
class RunCounter : public LRefCountedObject
{
public:
    std::atomic<int> runs { 0 };
};

// total counts each run, while a RunCounter parameter also counts its own. The item is counted
// first, so once total has reached the expected number the item counters are final as well.
class CountingWorker : public LThreadWorker
{
public:
    int Run (const RCPtr<LRefCountedObject>& parameter) override
    {
        // dynamic_cast of a null pointer gives null, so a run without a parameter, as in the
        // trigger test, only raises total.
        if (RunCounter* counter = dynamic_cast<RunCounter*> (parameter.Get()))
            counter->runs.fetch_add (1);
        total.fetch_add (1);
        return 0;
    }

    std::atomic<int> total { 0 };
};

// Yields in a loop instead of sleeping, because a sleep of a few microseconds can last far longer
// and would blur the moment at which a race is meant to start.
void SpinFor (int microseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds (microseconds);
    while (std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
}

} // namespace

// Each of 150 rounds triggers a fresh threader in a loop while a second thread stops it after a
// random delay. Every trigger that was accepted must set done, whether its worker ran or was
// skipped; a lost one shows as a wait that times out.
TEST (ThreadingStress, TriggersRacingStopsNeverLoseACompletion)
{
    RCPtr<CountingWorker> worker (new CountingWorker());
    std::mt19937 random (1234);
    std::atomic<int> accepted { 0 };
    CapturedStderrOf ([&] {
        for (int round = 0; round < 150; ++round)
        {
            auto threader = std::make_unique<RetriggerableThreader> (StringT ("Stressed"));
            RCPtr<LEvent> done (new LEvent (true));
            // Drawn here rather than in the stopper, so one thread uses the generator; the delay
            // is 0 to 299 microseconds.
            const int stopAfter = static_cast<int> (random() % 300);
            std::thread stopper ([&, round] {
                // The first stop waits for a trigger taken, however late a
                // loaded machine runs the triggering thread.
                if (round == 0)
                    EXPECT_TRUE (Eventually ([&] { return accepted.load() > 0; }));
                SpinFor (stopAfter);
                EXPECT_TRUE (threader->Stop());
            });
            for (;;)
            {
                if (threader->TriggerWithEvent (worker, nullptr, done, kThreadPriorityNormal) != KZ_OK)
                    break;
                ++accepted;
                // A run that a stop overtakes is skipped, but its completion comes.
                ASSERT_EQ (kWaitSignalled, done->Wait (kPatience)) << "round " << round;
            }
            // The stopper uses threader by reference, so it has to end before the reset below.
            stopper.join();
            EXPECT_FALSE (threader->IsRunning());
            threader.reset();
            // The one reference is the test's own: neither the threader nor a skipped run has kept
            // the worker.
            ASSERT_EQ (1, worker->GetRefCount()) << "round " << round;
        }
    });
    EXPECT_GT (accepted.load(), 0);
    EXPECT_LE (worker->total.load(), accepted.load());
}

// Four producers enqueue 1500 items each, 6000 in all, at mixed priorities. Each item carries its
// own counter, so a lost run and a doubled one cannot cancel out as they would in the worker's
// total alone.
TEST (ThreadingStress, PoolRunsEveryItemOnceFromManyProducers)
{
    constexpr int kProducers = 4;
    constexpr int kItemsEach = 1500;
    RCPtr<LThreadPool> pool (new LThreadPool (3, kThreadPriorityHighest));
    RCPtr<CountingWorker> worker (new CountingWorker());
    std::vector<RCPtr<RunCounter>> items;
    for (int i = 0; i < kProducers * kItemsEach; ++i)
        items.emplace_back (new RunCounter());

    CapturedStderrOf ([&] {
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p)
            producers.emplace_back ([&, p] {
                std::mt19937 random (static_cast<unsigned> (p));
                const int priorities[] = { 2, 3, 5, 6, 7, 10 };
                // Each producer takes its own slice of items: with p = 2 and i = 10 it enqueues
                // item 2 * 1500 + 10 = 3010. No two producers enqueue the same entry.
                for (int i = 0; i < kItemsEach; ++i)
                    pool->Enqueue (worker, items[static_cast<std::size_t> (p * kItemsEach + i)], priorities[random() % 6]);
            });
        for (std::thread& producer : producers)
            producer.join();
        ASSERT_TRUE (Eventually ([&] { return worker->total.load() == kProducers * kItemsEach; }));
    });

    int wrong = 0;
    for (const RCPtr<RunCounter>& item : items)
        wrong += item->runs.load() == 1 ? 0 : 1;
    EXPECT_EQ (0, wrong) << "items not run exactly once";
    // The pool goes first, so that no reference it still holds is counted below.
    pool = nullptr;
    for (const RCPtr<RunCounter>& item : items)
        ASSERT_EQ (1, item->GetRefCount());
    // The allocator is reached through a static getter and outlives the pool; equal counts mean
    // that every block it made has come back.
    LThreadPool::WorkerParamsAllocator& allocator = LThreadPool::GetWorkerParamsAllocator();
    EXPECT_EQ (allocator.GetBlockCount(), allocator.GetFreeCount());
}

TEST (ThreadingStress, StoppingAPoolWhileWorkArrivesLeavesNothingBehind)
{
    RCPtr<CountingWorker> worker (new CountingWorker());
    RCPtr<RunCounter> item (new RunCounter());
    std::mt19937 random (99);
    CapturedStderrOf ([&] {
        for (int round = 0; round < 40; ++round)
        {
            RCPtr<LThreadPool> pool (new LThreadPool (1 + round % 3, kThreadPriorityHighest));
            std::atomic<bool> stopped { false };
            std::vector<std::thread> producers;
            for (int p = 0; p < 2; ++p)
                producers.emplace_back ([&] {
                    // stopped is set only after Stop has returned, so these calls can fall before,
                    // during and after the stop, and the one below the loop surely comes after it.
                    while (! stopped.load())
                        pool->Enqueue (worker, item, 5);
                    pool->Enqueue (worker, item, 5); // after the stop: dropped
                });
            SpinFor (static_cast<int> (200 + random() % 800));
            // The first pool stops once it has run something, however late a
            // loaded machine runs its threads.
            if (round == 0)
                EXPECT_TRUE (Eventually ([&] { return item->runs.load() > 0; }));
            pool->Stop();
            stopped = true;
            for (std::thread& producer : producers)
                producer.join();
            // Read once the producers have ended, so a later rise could only come from work the
            // pool still ran after its stop.
            const int runsAtStop = item->runs.load();
            EXPECT_EQ (0u, pool->GetQueuedCount());
            pool = nullptr;
            EXPECT_EQ (runsAtStop, item->runs.load()) << "work ran after the stop";
            ASSERT_EQ (1, item->GetRefCount()) << "round " << round;
            ASSERT_EQ (1, worker->GetRefCount()) << "round " << round;
        }
    });
    EXPECT_GT (item->runs.load(), 0);
}

// No Stop is called here: the test's pointer to the pool goes at the end of each round, possibly
// with some of the 20 entries still waiting. Entries may go unrun, so the test asks for released
// references, not for a number of runs.
TEST (ThreadingStress, PoolsDroppedWhileTheirDispatcherWorks)
{
    RCPtr<CountingWorker> worker (new CountingWorker());
    RCPtr<RunCounter> item (new RunCounter());
    CapturedStderrOf ([&] {
        for (int round = 0; round < 60; ++round)
        {
            RCPtr<LThreadPool> pool (new LThreadPool (1 + round % 2, kThreadPriorityHighest));
            for (int i = 0; i < 20; ++i)
                pool->Enqueue (worker, item, 5 + i % 3);
            // The first pool goes once it has run something, however late a
            // loaded machine runs its dispatcher.
            if (round == 0)
                EXPECT_TRUE (Eventually ([&] { return item->runs.load() > 0; }));
        }
        // Polled, since a dispatcher may let go of its last references a little after the pool's
        // pointer has gone.
        ASSERT_TRUE (Eventually ([&] { return item->GetRefCount() == 1 && worker->GetRefCount() == 1; }));
    });
    EXPECT_GT (item->runs.load(), 0);
}

TEST (ThreadingStress, TheItemAllocatorHandsEachBlockToOneOwner)
{
    struct Item
    {
        char bytes[48];
    };
    ReuseAllocator<Item, 4> allocator;
    std::mutex heldLock;
    std::set<void*> held; // every block out at the moment
    std::atomic<int> collisions { 0 };
    std::vector<std::thread> threads;
    for (int t = 1; t <= 4; ++t)
        threads.emplace_back ([&, t] {
            std::vector<void*> mine;
            std::mt19937 random (static_cast<unsigned> (t));
            for (int i = 0; i < 20000; ++i)
            {
                // A thread with nothing must allocate and one with 8 blocks must free; in between
                // a coin toss decides. That keeps each thread at 8 blocks or fewer.
                if (mine.size() < 8 && (mine.empty() || random() % 2 == 0))
                {
                    void* block = allocator.Allocate (sizeof (Item));
                    std::memset (block, t, sizeof (Item));
                    std::lock_guard<std::mutex> lock (heldLock);
                    if (! held.insert (block).second)
                        collisions.fetch_add (1);
                    mine.push_back (block);
                }
                else
                {
                    void* block = mine.back();
                    mine.pop_back();
                    {
                        // Erased before the Free: after it another thread may get the same address
                        // and insert it, which would count as a false collision.
                        std::lock_guard<std::mutex> lock (heldLock);
                        held.erase (block);
                    }
                    allocator.Free (block);
                }
            }
            for (void* block : mine)
            {
                {
                    std::lock_guard<std::mutex> lock (heldLock);
                    held.erase (block);
                }
                allocator.Free (block);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ (0, collisions.load());
    // 4 threads with up to 8 blocks each need 32 at once at the most; more would mean that free
    // blocks were passed over.
    EXPECT_LE (allocator.GetBlockCount(), 32u);
    EXPECT_EQ (allocator.GetBlockCount(), allocator.GetFreeCount());
}

namespace
{

// A counted object whose storage comes from a locking pool, the way pooled
// notification payloads are made, and a larger derived one that its pool's
// operators hand to the heap.
class LPooledRecord : public virtual LRefCountedObject
{
public:
    typedef ReuseAllocator<LPooledRecord, 4> Pool;
    static Pool& GetPool()
    {
        static Pool pool (true);
        return pool;
    }
    // A derived class inherits this operator and passes its own size, so an LLargerRecord asks for
    // more than one block's size and bypasses the pool.
    static void* operator new (std::size_t size) { return GetPool().Allocate (size); }
    static void operator delete (void* p) noexcept { GetPool().Free (p); }

    explicit LPooledRecord (int owner) : mOwner (owner) {}
    int mOwner;
};

class LLargerRecord : public LPooledRecord
{
public:
    using LPooledRecord::LPooledRecord;
    char mMore[40] {};
};

} // namespace

TEST (ThreadingStress, PooledObjectsKeepTheirSlotWhileThreadsMakeAndDropThem)
{
    LPooledRecord::Pool& pool = LPooledRecord::GetPool();
    constexpr int kThreads = 4;
    constexpr std::size_t kHeldPerThread = 6;
    std::mutex slotsLock;
    std::set<std::int32_t> slotsInUse;
    std::atomic<int> faults { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back ([&, t] {
            std::vector<RCPtr<LPooledRecord>> mine;
            std::mt19937 random (static_cast<unsigned> (t + 11));
            for (int i = 0; i < 5000; ++i)
            {
                if (mine.size() < kHeldPerThread && (mine.empty() || random() % 2 == 0))
                {
                    if (random() % 5 == 0)
                    {
                        mine.emplace_back (new LLargerRecord (t));
                        continue;
                    }
                    RCPtr<LPooledRecord> record (new LPooledRecord (t));
                    // dynamic_cast to void* gives the start of the complete object, the address
                    // that operator new returned, which is the one the pool knows.
                    const std::int32_t slot = pool.IndexOf (dynamic_cast<void*> (record.Get()));
                    std::lock_guard<std::mutex> lock (slotsLock);
                    if (slot < 0 || ! slotsInUse.insert (slot).second)
                        faults.fetch_add (1);
                    mine.push_back (record);
                }
                else
                {
                    const std::size_t at = random() % mine.size();
                    // This copy keeps the record alive past the erase, until its slot has left
                    // slotsInUse. Were it destroyed earlier, another thread could get the slot and
                    // find it still listed.
                    RCPtr<LPooledRecord> record = mine[at];
                    mine.erase (mine.begin() + static_cast<std::ptrdiff_t> (at));
                    if (record->mOwner != t)
                        faults.fetch_add (1);
                    if (dynamic_cast<LLargerRecord*> (record.Get()) == nullptr)
                    {
                        std::lock_guard<std::mutex> lock (slotsLock);
                        slotsInUse.erase (pool.IndexOf (dynamic_cast<void*> (record.Get())));
                    }
                }
            }
            // The lock is declared after mine and so is released first; the remaining records are
            // destroyed after that, when their slots are already off the list.
            std::lock_guard<std::mutex> lock (slotsLock);
            for (const RCPtr<LPooledRecord>& record : mine)
                if (dynamic_cast<LLargerRecord*> (record.Get()) == nullptr)
                    slotsInUse.erase (pool.IndexOf (dynamic_cast<void*> (record.Get())));
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ (0, faults.load()) << "a slot handed to two owners, or an object changed under its owner";
    EXPECT_TRUE (slotsInUse.empty());
    // At most 4 * 6 = 24 slots; larger records count towards a thread's 6 but take none.
    EXPECT_LE (pool.GetBlockCount(), kThreads * kHeldPerThread) << "slots are the peak of live objects";
    EXPECT_EQ (pool.GetBlockCount(), pool.GetFreeCount());
}

TEST (ThreadingStress, EventPoolAddsAndRemovesWhileEventsFire)
{
    std::atomic<int> calls { 0 };
    RCPtr<LEventPoolEx> pool (new LEventPoolEx ([] (void* context, RCPtr<LEvent>*) { static_cast<std::atomic<int>*> (context)->fetch_add (1); },
                                                &calls));
    std::vector<std::thread> threads;
    std::atomic<int> removedOk { 0 };
    for (int t = 0; t < 3; ++t)
        threads.emplace_back ([&] {
            for (int i = 0; i < 150; ++i)
            {
                RCPtr<LEvent> event = pool->AddEvent();
                ASSERT_TRUE (event != nullptr);
                event->Set();
                event->Set();
                if (pool->RemoveEvent (event) == KZ_OK)
                    removedOk.fetch_add (1);
                event->Set(); // stand-alone now
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ (450, removedOk.load());
    // Each added event was removed, so the 1 left is an entry that did not come from AddEvent.
    EXPECT_EQ (1, pool->GetCount());
    pool = nullptr;
    // The two Sets before RemoveEvent may reach the callback, but the one after it must not, so
    // 450 * 2 = 900 is the ceiling.
    EXPECT_LE (calls.load(), 450 * 2);
}

} // namespace stress_test
