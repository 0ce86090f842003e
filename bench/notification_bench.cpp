// Notification delivery against a mutex-guarded queue of std::function doing
// the same work: posting from the producer's side and delivery on the
// pumping side, and immediate delivery to ten receivers.

#include "Notification/NotificationCenter.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace
{

constexpr int kBatch = 64;    // posted before each pump, as between two idle ticks
constexpr int kReceivers = 10;

// The system interns about seventy names; the benchmarked one is among the
// later ones, as most are.
void InternSystemNames()
{
    for (int i = 0; i < 70; ++i)
        KZ::InternNotificationID (("NID_SYSTEM_NAME_" + std::to_string (i)).c_str());
}

class LCountingClient : public KZ::LNotificationClient
{
public:
    KZ::NotificationHandlerResultCode ReceiveNotification (const KZ::RCPtr<KZ::LNotificationDistributor>&,
                                                           const KZ::ConstRCPtr<KZ::LNotification>& notification) override
    {
        benchmark::DoNotOptimize (notification->GetID());
        ++mCount;
        return 1;
    }

    long mCount = 0;
};

struct Receiver
{
    void Receive (const char* id)
    {
        benchmark::DoNotOptimize (id);
        ++mCount;
    }

    long mCount = 0;
};

// The reference: a mutex-guarded deque of std::function, drained one entry
// per lock hold as the notification queue pops.
class FunctionQueue
{
public:
    void Post (std::function<void()> work)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        mQueue.push_back (std::move (work));
    }

    void Drain()
    {
        std::size_t n;
        {
            std::lock_guard<std::mutex> lock (mMutex);
            n = mQueue.size();
        }
        for (; n > 0; --n)
        {
            std::function<void()> work;
            {
                std::lock_guard<std::mutex> lock (mMutex);
                work = std::move (mQueue.front());
                mQueue.pop_front();
            }
            work();
        }
    }

private:
    std::mutex mMutex;
    std::deque<std::function<void()>> mQueue;
};

// Post by name (a literal, as posting code does) to a centre with one
// client, then deliver the batch.
void KZ_PostDeliver (benchmark::State& state)
{
    InternSystemNames();
    KZ::LNotification::EnablePooling (true);
    KZ::RCPtr<KZ::LNotificationCenter> center = KZ::GetApplicationNotificationCenter();
    KZ::RCPtr<LCountingClient> client (new LCountingClient());
    client->RegisterForNotification (center, "NID_SYSTEM_NAME_50");
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            center->Post (KZ::LNotification::Create ("NID_SYSTEM_NAME_50"));
        center->ProcessQueue (false);
    }
    if (client->mCount != static_cast<long> (state.iterations()) * kBatch)
        state.SkipWithError ("lost notifications");
    state.SetItemsProcessed (state.iterations() * kBatch);
    client = nullptr;
    center = nullptr;
    KZ::LNotificationCenterManager::GetInstance() = nullptr;
    KZ::LNotification::EnablePooling (false);
}

void Ref_PostDeliver (benchmark::State& state)
{
    FunctionQueue queue;
    Receiver receiver;
    const char* id = "NID_SYSTEM_NAME_50";
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            queue.Post ([&receiver, id] { receiver.Receive (id); });
        queue.Drain();
    }
    if (receiver.mCount != static_cast<long> (state.iterations()) * kBatch)
        state.SkipWithError ("lost work");
    state.SetItemsProcessed (state.iterations() * kBatch);
}

// One notification made and handed to ten clients at once.
void KZ_Distribute10 (benchmark::State& state)
{
    InternSystemNames();
    KZ::LNotification::EnablePooling (true);
    KZ::RCPtr<KZ::LNotificationDistributor> distributor (new KZ::LNotificationDistributor());
    std::vector<KZ::RCPtr<LCountingClient>> clients;
    for (int i = 0; i < kReceivers; ++i)
    {
        clients.emplace_back (new LCountingClient());
        clients.back()->RegisterForNotification (distributor, "NID_SYSTEM_NAME_50");
    }
    for (auto _ : state)
        distributor->Distribute (KZ::LNotification::Create ("NID_SYSTEM_NAME_50"));
    state.SetItemsProcessed (state.iterations());
    for (auto& client : clients)
        client->UnregisterFromAllDistributors();
    KZ::LNotification::EnablePooling (false);
}

// The same through the reference queue: the ten deliveries queued and drained.
void Ref_Distribute10 (benchmark::State& state)
{
    FunctionQueue queue;
    std::vector<Receiver> receivers (kReceivers);
    const char* id = "NID_SYSTEM_NAME_50";
    for (auto _ : state)
    {
        for (Receiver& receiver : receivers)
            queue.Post ([&receiver, id] { receiver.Receive (id); });
        queue.Drain();
    }
    state.SetItemsProcessed (state.iterations());
}

} // namespace

BENCHMARK (KZ_PostDeliver);
BENCHMARK (Ref_PostDeliver);
BENCHMARK (KZ_Distribute10);
BENCHMARK (Ref_Distribute10);

BENCHMARK_MAIN();
