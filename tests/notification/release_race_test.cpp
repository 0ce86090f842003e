// A Release on one thread while another thread drops one of the object's
// contained references: the owner's reference must never pass for gone.

#include "NotificationTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace KZ;
using namespace KZTest;

namespace
{

// Holds one thread's Release of one object once it has read the counts,
// until the test lets it go.
struct ReleaseGate
{
    std::mutex mutex;
    std::condition_variable changed;
    const LRefCountedObject* object = nullptr;
    std::thread::id thread;
    bool reached = false;
    bool go = false;

    static ReleaseGate& Get()
    {
        static ReleaseGate gate;
        return gate;
    }

    static void Probe (const LRefCountedObject& released)
    {
        ReleaseGate& gate = Get();
        std::unique_lock<std::mutex> lock (gate.mutex);
        if (&released != gate.object || std::this_thread::get_id() != gate.thread || gate.reached)
            return;
        gate.reached = true;
        gate.changed.notify_all();
        // Bounded only to catch a hang.
        gate.changed.wait_for (lock, std::chrono::seconds (60), [&] { return gate.go; });
    }

    bool WaitReached()
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::seconds (60), [&] { return reached; });
    }

    void Open()
    {
        std::lock_guard<std::mutex> lock (mutex);
        go = true;
        changed.notify_all();
    }
};

class ProbeScope
{
public:
    ProbeScope() { LRefCountedObject::SetReleaseProbeForTest (&ReleaseGate::Probe); }
    ~ProbeScope() { LRefCountedObject::SetReleaseProbeForTest (nullptr); }
};

} // namespace

// The owner holds a client registered at two distributors; a delivery-like
// thread lets go of its temporary reference while the owner's thread
// unregisters the client from one of them. The client keeps the other
// registration: nothing took it for left with its registrations only.
TEST (ContainedReferences, AReferenceDroppedOnAnotherThreadMeanwhileNeverPassesForTheOwnersLast)
{
    DeliveryLog log;
    const RCPtr<LRecordingClient> client = MakeClient ("client", log);
    const RCPtr<LNotificationDistributor> first = MakeDistributor();
    const RCPtr<LNotificationDistributor> second = MakeDistributor();
    ASSERT_NE (nullptr, client->RegisterForNotification (first, "First"));
    ASSERT_NE (nullptr, client->RegisterForNotification (second, "Second"));
    ASSERT_EQ (2, client->GetContainedRefCount());

    ReleaseGate& gate = ReleaseGate::Get();
    int assertions = 0;
    {
        Watchdog watchdog ("the release race", std::chrono::seconds (120));
        ProbeScope probe;
        RCPtr<LRecordingClient> temporary = client;
        std::thread releaser;
        {
            std::lock_guard<std::mutex> lock (gate.mutex);
            gate.object = client.Get();
            gate.thread = std::thread::id();
            gate.reached = false;
            gate.go = false;
            releaser = std::thread ([&gate, held = std::move (temporary)]() mutable {
                {
                    std::lock_guard<std::mutex> lock (gate.mutex);
                    gate.thread = std::this_thread::get_id();
                }
                held = nullptr;
            });
        }
        const bool reached = gate.WaitReached();
        assertions = AssertionCountOf ([&] {
            if (reached)
                client->UnregisterForNotification (first, "First");
            gate.Open();
            releaser.join();
        });
        ASSERT_TRUE (reached);
    }

    EXPECT_EQ (0, assertions);
    EXPECT_TRUE (second->HasClient (client.Get())) << "the remaining registration was dropped";
    EXPECT_FALSE (first->HasClient (client.Get()));
    EXPECT_EQ (1, client->GetContainedRefCount());
    EXPECT_EQ (2, client->GetRefCount());
    client->UnregisterForNotification (second, "Second");
    EXPECT_EQ (1, client->GetRefCount());
}
