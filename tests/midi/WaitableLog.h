#pragma once

// What a delivery thread hands a test, in arrival order: the thread appends,
// the test waits for a count and then reads a copy.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace MidiTest
{

template <typename T>
class WaitableLog
{
public:
    void Add (T item)
    {
        std::lock_guard<std::mutex> lock (mutex);
        items.push_back (std::move (item));
        changed.notify_all();
    }

    bool WaitFor (std::size_t count, int ms)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::milliseconds (ms), [&] { return items.size() >= count; });
    }

    std::vector<T> Get()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return items;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<T> items;
};

} // namespace MidiTest
