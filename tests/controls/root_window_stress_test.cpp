// Keys queued from several threads while the message thread drains them.

#include "ControlBase/RootWindow.h"
#include "Renderer/Renderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace KZ;

namespace
{

// Records what reaches dispatch; only the draining thread calls it.
class RecordingRootWindow : public LRootWindow
{
public:
    RecordingRootWindow() : LRootWindow (nullptr, nullptr) {}

    void DispatchKeyParam (const RCPtr<LKeyParam>& key) override { keys.push_back (key->key.code); }

    std::vector<std::int32_t> keys;
};

} // namespace

// Every key queued arrives exactly once, each thread's keys in the order it
// queued them, however the pushes and the drains interleave.
TEST (RootWindowStress, KeysQueuedFromManyThreadsArriveOnceInTheirThreadsOrder)
{
    constexpr int kThreads = 4;
    constexpr int kKeysPerThread = 500;
    RCPtr<RecordingRootWindow> root (new RecordingRootWindow());

    std::atomic<int> started { 0 };
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back ([&root, &started, t] {
            ++started;
            for (int i = 0; i < kKeysPerThread; ++i)
                root->QueueKey (RCPtr<LKeyParam> (new LKeyParam (KeyCode::Character ((t << 16) | (i + 1)), true)));
        });

    // Drain while the senders run, then until every key has arrived.
    while (root->keys.size() < std::size_t (kThreads * kKeysPerThread))
    {
        root->ProcessPendingWork (true);
        std::this_thread::yield();
    }
    for (std::thread& s : senders)
        s.join();
    root->ProcessPendingWork (true);

    ASSERT_EQ (std::size_t (kThreads * kKeysPerThread), root->keys.size());
    std::vector<int> next (kThreads, 1);
    for (std::int32_t code : root->keys)
    {
        const int thread = (code >> 16) & 0xFF;
        ASSERT_LT (thread, kThreads);
        EXPECT_EQ (next[std::size_t (thread)], code & 0xFFFF) << "thread " << thread;
        next[std::size_t (thread)] = (code & 0xFFFF) + 1;
    }
}
