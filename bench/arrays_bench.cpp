// The framework's arrays and pointer queue against the standard containers
// doing the same work.

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/ArrayBuffer.h"
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/RCPtrQueue.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <mutex>
#include <vector>

namespace
{

// Each operation is timed twice, in a KZ_ function on the framework's container and in the Ref_
// function after it on a standard one, so the two times can be divided. Fixtures that only feed a
// loop are built before it and stay out of the timing. Containers whose growth or copying is the
// subject are built inside it. DoNotOptimize is handed a pointer or a sum from the work, so the
// compiler can't drop that work as unused.
constexpr int kElements = 1000;

// Appending 1000 numbers one by one.
void KZ_ArrayAdd (benchmark::State& state)
{
    for (auto _ : state)
    {
        // Made anew in each iteration, so growth from empty and the final release are part of the
        // measured time.
        KZ::Array<int> array;
        for (int i = 0; i < kElements; ++i)
            array.Add (i);
        benchmark::DoNotOptimize (array.GetData());
    }
}

void Ref_ArrayAdd (benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<int> array;
        for (int i = 0; i < kElements; ++i)
            array.push_back (i);
        benchmark::DoNotOptimize (array.data());
    }
}

// Walking 1000 numbers the way the system walks an array (positions).
void KZ_ArrayWalk (benchmark::State& state)
{
    KZ::Array<int> array;
    array.SetCount (kElements);
    const KZ::IIterable<int>& items = array;
    for (auto _ : state)
    {
        long sum = 0;
        // Read once before the walk, because the loop ends by comparing positions and nothing
        // changes the array meanwhile.
        const int* end = items.GetEndPosition();
        for (auto it = items.GetConstIterator(); it.GetPosition() != end; ++it)
            sum += *it;
        benchmark::DoNotOptimize (sum);
    }
}

void Ref_ArrayWalk (benchmark::State& state)
{
    std::vector<int> array (kElements);
    for (auto _ : state)
    {
        long sum = 0;
        for (int value : array)
            sum += value;
        benchmark::DoNotOptimize (sum);
    }
}

// Copying a three-byte channel message: held inline, no allocation.
void KZ_MidiMessageCopy (benchmark::State& state)
{
    KZ::MidiMessage message;
    // -112 is 144 - 256, the byte 0x90 as a signed char holds it.
    message.Add (-112);
    message.Add (60);
    message.Add (100);
    for (auto _ : state)
    {
        KZ::MidiMessage copy (message);
        benchmark::DoNotOptimize (copy.GetData());
    }
}

void Ref_MidiMessageCopy (benchmark::State& state)
{
    const std::vector<signed char> message = { -112, 60, 100 };
    for (auto _ : state)
    {
        std::vector<signed char> copy (message);
        benchmark::DoNotOptimize (copy.data());
    }
}

class Item : public virtual KZ::LRefCountedObject
{
};

// Handing 200 objects through a locked queue and back out.
constexpr int kQueued = 200;

void KZ_QueuePushPop (benchmark::State& state)
{
    KZ::Mutex mutex;
    KZ::RCPtrQueue<Item> queue (&mutex);
    // This reference outlives the loop, so popping never drops the last one and no Item is deleted
    // in the timed part.
    const KZ::RCPtr<Item> item = new Item();
    for (auto _ : state)
    {
        for (int i = 0; i < kQueued; ++i)
            queue.Push (item);
        while (! queue.IsEmpty())
            benchmark::DoNotOptimize (queue.Pop().Get());
    }
}

void Ref_QueuePushPop (benchmark::State& state)
{
    std::recursive_mutex mutex;
    std::deque<KZ::RCPtr<Item>> queue;
    const KZ::RCPtr<Item> item = new Item();
    for (auto _ : state)
    {
        for (int i = 0; i < kQueued; ++i)
        {
            std::lock_guard<std::recursive_mutex> lock (mutex);
            queue.push_back (item);
        }
        for (;;)
        {
            // The empty check and the pop share one lock. A round takes 200 locks to push and 201
            // to drain, the last one finding the queue empty.
            std::lock_guard<std::recursive_mutex> lock (mutex);
            if (queue.empty())
                break;
            KZ::RCPtr<Item> popped (std::move (queue.front()));
            queue.pop_front();
            benchmark::DoNotOptimize (popped.Get());
        }
    }
}

} // namespace

BENCHMARK (KZ_ArrayAdd);
BENCHMARK (Ref_ArrayAdd);
BENCHMARK (KZ_ArrayWalk);
BENCHMARK (Ref_ArrayWalk);
BENCHMARK (KZ_MidiMessageCopy);
BENCHMARK (Ref_MidiMessageCopy);
BENCHMARK (KZ_QueuePushPop);
BENCHMARK (Ref_QueuePushPop);

BENCHMARK_MAIN();
