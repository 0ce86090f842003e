/*
 * Exercises RCPtrQueue, a first-in, first-out ring of reference-counted pointers that grows when
 * it is full. Tests push numbered items and compare what comes out with the expected number
 * sequence, over growth at various read positions, a failed growth, null items and popping from an
 * empty queue. A global count of live items shows whether references leaked once a queue is
 * drained. The last test shares a queue and its mutex between several producer threads and one
 * consumer.
 */
#include "Utilities/Storage/RCPtrQueue.h"

#include "ArrayTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace rcptrqueue_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

// Atomic because producer threads create items while the consumer destroys them.
std::atomic<int> gLiveItems { 0 };

class Item : public virtual LRefCountedObject
{
public:
    explicit Item (int value, int producer = 0) : mValue (value), mProducer (producer) { ++gLiveItems; }
    ~Item() override { --gLiveItems; }

    int GetValue() const { return mValue; }
    int GetProducer() const { return mProducer; }

private:
    int mValue;
    int mProducer;
};

typedef RCPtrQueue<Item> Queue;

// Pops everything, as values (-1 for a null item).
std::vector<int> Drain (Queue& queue)
{
    // Pop throws on an empty queue, so IsEmpty is asked before each one. That is sound here
    // because no other thread pops in between.
    std::vector<int> values;
    while (! queue.IsEmpty())
    {
        const RCPtr<Item> item = queue.Pop();
        values.push_back (item ? item->GetValue() : -1);
    }
    return values;
}

// Half-open: Range (0, 3) gives 0, 1, 2, and equal bounds give an empty vector.
std::vector<int> Range (int first, int last)
{
    std::vector<int> values;
    for (int v = first; v < last; ++v)
        values.push_back (v);
    return values;
}

// A fatal ASSERT needs a function returning void, and a failure leaves just this helper, not the
// calling test.
void PushRange (Queue& queue, int first, int last)
{
    for (int v = first; v < last; ++v)
        ASSERT_EQ (KZ_OK, queue.Push (new Item (v)));
}

} // namespace

//==============================================================================
TEST (RCPtrQueue, AFreshRingHolds255AndThenGrowsBySlots)
{
    Queue queue;
    EXPECT_TRUE (queue.IsEmpty());
    EXPECT_FALSE (queue.IsFull());
    EXPECT_EQ (0u, queue.GetCount());
    EXPECT_EQ (256u, queue.GetSlotCount());

    PushRange (queue, 0, 255);
    // Full at 255 elements in 256 slots: one slot stays free. The same gap shows after growth,
    // with 300 elements in 301 slots.
    EXPECT_TRUE (queue.IsFull());
    EXPECT_EQ (255u, queue.GetCount());
    EXPECT_EQ (256u, queue.GetSlotCount());

    // Full with the read index at 0: the ring grows one slot per push.
    PushRange (queue, 255, 256);
    EXPECT_EQ (257u, queue.GetSlotCount());
    EXPECT_EQ (256u, queue.GetCount());
    PushRange (queue, 256, 300);
    EXPECT_EQ (301u, queue.GetSlotCount());
    EXPECT_EQ (Range (0, 300), Drain (queue));
    // The queue still exists here, so a slot that kept its reference after Pop would show as a
    // live item.
    EXPECT_EQ (0, gLiveItems.load());
}

TEST (RCPtrQueue, OrderHoldsWhenTheRingGrowsWithTheReadIndexInTheMiddle)
{
    for (const int offset : { 1, 100, 254, 255 })
    {
        Queue queue;
        // Move both indices to offset, then fill the ring so that it wraps:
        // the full ring then has the read index at offset, just behind the
        // write index.
        PushRange (queue, 0, offset);
        EXPECT_EQ (Range (0, offset), Drain (queue));
        // With offset 100 the 255 items take slots 100 to 255, which is 156 of them, and then 0 to
        // 98 for the other 99. Growing now must keep the wrapped part behind the first part.
        PushRange (queue, 1000, 1255);
        ASSERT_TRUE (queue.IsFull()) << offset;

        PushRange (queue, 1255, 1300);
        // 255 + 45 = 300 elements, plus the free slot.
        EXPECT_EQ (301u, queue.GetSlotCount()) << offset;
        // Pop part, push more (wrapping again), grow again.
        std::vector<int> popped;
        for (int i = 0; i < 120; ++i)
            popped.push_back (queue.Pop()->GetValue());
        EXPECT_EQ (Range (1000, 1120), popped) << offset;
        // 300 - 120 = 180 elements remain, and 200 more make 380, which is beyond what 301 slots
        // can hold, so the ring has to grow once more.
        PushRange (queue, 1300, 1500);
        std::vector<int> expected = Range (1120, 1500);
        EXPECT_EQ (expected, Drain (queue)) << offset;
    }
    EXPECT_EQ (0, gLiveItems.load());
}

TEST (RCPtrQueue, AFullRingThatCannotGrowRefusesThePushAndKeepsItsElements)
{
    // The read index at 0 and in the middle of the full ring.
    for (const int offset : { 0, 100 })
    {
        // Takes its storage from the test allocator, whose failing flag lets the test make growth
        // fail on demand.
        RCPtrQueue<Item, &GetTestAllocator> queue;
        for (int v = 0; v < offset; ++v)
            queue.Push (new Item (v));
        while (! queue.IsEmpty())
            queue.Pop();
        for (int v = 0; v < 255; ++v)
            queue.Push (new Item (v));
        ASSERT_TRUE (queue.IsFull());

        RCPtr<Item> refused = new Item (999);
        TheTestAllocator().failing = true;
        KZRESULT result = 0;
        CapturedStderrOf ([&] { result = queue.Push (refused); });
        // Switched back at once, because the flag lives outside the queue and would also affect
        // the later push that has to grow the ring.
        TheTestAllocator().failing = false;
        EXPECT_EQ (KZ_E_NOROOM, result) << offset;
        // The refused push kept no reference; just this test's pointer holds the item.
        EXPECT_EQ (1, refused->GetRefCount()) << offset;
        EXPECT_EQ (255u, queue.GetCount()) << offset;
        EXPECT_EQ (256u, queue.GetSlotCount()) << offset;

        // The same queue can grow once memory is available again, and the drain below shows that
        // the failed attempt neither lost nor reordered anything.
        EXPECT_EQ (KZ_OK, queue.Push (new Item (255))) << offset;
        std::vector<int> values;
        while (! queue.IsEmpty())
            values.push_back (queue.Pop()->GetValue());
        EXPECT_EQ (Range (0, 256), values) << offset;
    }
}

TEST (RCPtrQueue, RandomPushesAndPopsKeepFirstInFirstOut)
{
    std::mt19937 random (7);
    Queue queue;
    std::deque<int> model;
    int next = 0;
    for (int round = 0; round < 40; ++round)
    {
        // Rounds alternate between filling (so the ring grows at whatever
        // read index it has reached) and draining.
        const bool filling = round % 2 == 0;
        const int steps = 50 + static_cast<int> (random() % 400);
        for (int i = 0; i < steps; ++i)
        {
            // An empty model forces a push, so Pop is not called on an empty queue. Otherwise 8 in
            // 10 steps push while filling and 2 in 10 while draining.
            const bool push = model.empty() || (random() % 10) < (filling ? 8u : 2u);
            if (push)
            {
                ASSERT_EQ (KZ_OK, queue.Push (new Item (next)));
                model.push_back (next++);
            }
            else
            {
                ASSERT_EQ (model.front(), queue.Pop()->GetValue());
                model.pop_front();
            }
            ASSERT_EQ (model.size(), queue.GetCount());
        }
    }
    EXPECT_EQ (std::vector<int> (model.begin(), model.end()), Drain (queue));
}

TEST (RCPtrQueue, NullItemsCountAndComeBackNull)
{
    Queue queue;
    queue.Push (new Item (1));
    queue.Push (nullptr);
    queue.Push (new Item (2));
    EXPECT_EQ (3u, queue.GetCount());
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    // Drain reports the null item as -1.
    EXPECT_EQ ((std::vector<int> { 1, -1, 2 }), Drain (queue));
}

TEST (RCPtrQueue, PopOnAnEmptyQueueThrowsAndChangesNothing)
{
    Queue queue;
    // One push and pop first, so the queue is empty after use rather than freshly built.
    queue.Push (new Item (5));
    queue.Pop();
    const std::string text = ExceptionTextOf ([&] { queue.Pop(); });
    EXPECT_TRUE (StartsWith (text, "Runtime Error :  : ")) << text;
    EXPECT_NE (std::string::npos, text.find ("/RCPtrQueue.h : Line ")) << text;
    EXPECT_EQ (0u, queue.GetCount());
    EXPECT_TRUE (queue.IsEmpty());

    queue.Push (new Item (6));
    EXPECT_EQ (1u, queue.GetCount());
    EXPECT_EQ (6, queue.Pop()->GetValue());
}

TEST (RCPtrQueue, ReferencesMoveWithTheElements)
{
    RCPtr<Item> item = new Item (1);
    {
        Queue queue;
        queue.Push (item);
        EXPECT_EQ (2, item->GetRefCount());
        RCPtr<Item> popped = queue.Pop();
        EXPECT_EQ (2, item->GetRefCount()); // the ring's reference went to popped
        popped.Reset();
        EXPECT_EQ (1, item->GetRefCount());

        queue.Push (item);
        queue.Push (item);
        // The same object may occupy two slots, each with its own reference: 1 + 2 = 3.
        EXPECT_EQ (3, item->GetRefCount());
    }
    // Destroying the queue releases what it still held.
    EXPECT_EQ (1, item->GetRefCount());
}

TEST (RCPtrQueue, ProducersAndAConsumerLoseAndDuplicateNothing)
{
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 20000;
    // Declared before the queue that is given its address, so it is destroyed after it.
    Mutex mutex;
    Queue queue (&mutex);

    std::atomic<int> finished { 0 };
    std::vector<std::thread> producers;
    // p is captured by value because the loop changes it. The queue and the counter are captured
    // by reference and must outlive the threads, which the joins below ensure.
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back ([&queue, &finished, p] {
            for (int i = 0; i < kPerProducer; ++i)
            {
                queue.Push (new Item (i, p));
                if (i % 64 == 0)
                    std::this_thread::yield();
            }
            // Raised after the producer's last push, so a full count means that nothing more will
            // arrive.
            ++finished;
        });

    std::vector<int> nextExpected (kProducers, 0);
    std::vector<std::vector<int>> received (kProducers);
    // Drains until every producer has finished and the queue is empty.
    for (bool done = false; ! done;)
    {
        // Read before draining, not after. If all four have finished at this point, the drain
        // below sees their last items; reading it afterwards could miss an item pushed between the
        // drain and the check.
        done = finished.load() == kProducers;
        {
            // The owner may hold the mutex around a whole drain.
            MutexLock lock (mutex);
            while (! queue.IsEmpty())
            {
                const RCPtr<Item> item = queue.Pop();
                if (! item)
                    continue;
                received[item->GetProducer()].push_back (item->GetValue());
            }
        }
        // Outside the lock's scope, so producers can get the mutex between two drains.
        std::this_thread::yield();
    }
    for (std::thread& t : producers)
        t.join();

    EXPECT_TRUE (queue.IsEmpty());
    // Compares each producer's items as a sequence, which catches losses, duplicates and
    // reordering. How items of different producers interleave is left open.
    for (int p = 0; p < kProducers; ++p)
        EXPECT_EQ (Range (0, kPerProducer), received[p]) << "producer " << p; // each once, in its order
    EXPECT_EQ (0, gLiveItems.load());
}

} // namespace rcptrqueue_test
