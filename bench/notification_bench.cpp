// Notification delivery against a mutex-guarded queue of std::function doing
// the same work: posting from the producer's side and delivery on the
// pumping side, and immediate delivery to ten receivers. Handler maps: a
// notification passed down a three-level class chain of maps against one
// std::unordered_map of std::function.

#include "Notification/NotificationCenter.h"
#include "Notification/NotificationHandler.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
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

constexpr int kHandlersPerLevel = 8;

typedef KZ::RCPtr<KZ::LNotificationDistributor> Sender;
typedef KZ::ConstRCPtr<KZ::LNotification> Note;

std::string HandlerName (int level, int i)
{
    return "NID_SYSTEM_NAME_" + std::to_string (level * kHandlersPerLevel + i);
}

// Three class levels with a map each, as a control, its panel base and the
// control base keep them: each level asks its own map and passes what it
// does not handle to the level below.
class LBaseLevel : public KZ::LNotificationClient
{
public:
    LBaseLevel() : mBaseMap (new KZ::LNotificationHandler<LBaseLevel> (this)) {}

    KZ::NotificationHandlerResultCode ReceiveNotification (const Sender& sender, const Note& notification) override
    {
        return mBaseMap->Dispatch (sender, notification);
    }

    KZ::NotificationHandlerResultCode OnBase (const Sender&, const Note& notification)
    {
        benchmark::DoNotOptimize (notification.Get());
        ++mHandled;
        return 1;
    }

    KZ::RCPtr<KZ::LNotificationHandler<LBaseLevel>> mBaseMap;
    long mHandled = 0;
};

class LMiddleLevel : public LBaseLevel
{
public:
    LMiddleLevel() : mMiddleMap (new KZ::LNotificationHandler<LMiddleLevel> (this)) {}

    KZ::NotificationHandlerResultCode ReceiveNotification (const Sender& sender, const Note& notification) override
    {
        const KZ::NotificationHandlerResultCode result = mMiddleMap->Dispatch (sender, notification);
        return result != 0 ? result : LBaseLevel::ReceiveNotification (sender, notification);
    }

    KZ::NotificationHandlerResultCode OnMiddle (const Sender&, const Note&) { return 1; }

    KZ::RCPtr<KZ::LNotificationHandler<LMiddleLevel>> mMiddleMap;
};

class LTopLevel : public LMiddleLevel
{
public:
    LTopLevel() : mTopMap (new KZ::LNotificationHandler<LTopLevel> (this)) {}

    KZ::NotificationHandlerResultCode ReceiveNotification (const Sender& sender, const Note& notification) override
    {
        const KZ::NotificationHandlerResultCode result = mTopMap->Dispatch (sender, notification);
        return result != 0 ? result : LMiddleLevel::ReceiveNotification (sender, notification);
    }

    KZ::NotificationHandlerResultCode OnTop (const Sender&, const Note&) { return 1; }

    KZ::RCPtr<KZ::LNotificationHandler<LTopLevel>> mTopMap;
};

// A notification that only the lowest level handles, so every map is asked.
void KZ_HandlerChain3 (benchmark::State& state)
{
    InternSystemNames();
    Sender sender (new KZ::LNotificationDistributor());
    KZ::RCPtr<LTopLevel> receiver (new LTopLevel());
    for (int i = 0; i < kHandlersPerLevel; ++i)
    {
        receiver->mTopMap->AddHandler (&LTopLevel::OnTop, sender, HandlerName (0, i).c_str());
        receiver->mMiddleMap->AddHandler (&LMiddleLevel::OnMiddle, sender, HandlerName (1, i).c_str());
        receiver->mBaseMap->AddHandler (&LBaseLevel::OnBase, sender, HandlerName (2, i).c_str());
    }
    const Note notification = KZ::LNotification::Create (HandlerName (2, 3).c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize (receiver->ReceiveNotification (sender, notification));
    if (receiver->mHandled != static_cast<long> (state.iterations()))
        state.SkipWithError ("the lowest level did not handle it");
    state.SetItemsProcessed (state.iterations());
    receiver->UnregisterFromAllDistributors();
}

struct SenderAndId
{
    const void* sender;
    const char* id;
    bool operator== (const SenderAndId& other) const { return sender == other.sender && id == other.id; }
};

struct SenderAndIdHash
{
    std::size_t operator() (const SenderAndId& key) const
    {
        return std::hash<const void*>() (key.sender) ^ (std::hash<const void*>() (key.id) << 1);
    }
};

// The same 24 handlers in one hashed table of std::function.
void Ref_HandlerChain3 (benchmark::State& state)
{
    InternSystemNames();
    Sender sender (new KZ::LNotificationDistributor());
    long handled = 0;
    std::unordered_map<SenderAndId, std::function<int (const Sender&, const Note&)>, SenderAndIdHash> handlers;
    for (int level = 0; level < 3; ++level)
        for (int i = 0; i < kHandlersPerLevel; ++i)
            handlers.emplace (SenderAndId { sender.Get(), KZ::InternNotificationID (HandlerName (level, i).c_str()) },
                              [&handled] (const Sender&, const Note& notification) {
                                  benchmark::DoNotOptimize (notification.Get());
                                  ++handled;
                                  return 1;
                              });
    const Note notification = KZ::LNotification::Create (HandlerName (2, 3).c_str());
    for (auto _ : state)
    {
        const auto found = handlers.find (SenderAndId { sender.Get(), notification->GetID() });
        benchmark::DoNotOptimize (found != handlers.end() ? found->second (sender, notification) : 0);
    }
    if (handled != static_cast<long> (state.iterations()))
        state.SkipWithError ("not handled");
    state.SetItemsProcessed (state.iterations());
}

} // namespace

BENCHMARK (KZ_PostDeliver);
BENCHMARK (Ref_PostDeliver);
BENCHMARK (KZ_Distribute10);
BENCHMARK (Ref_Distribute10);
BENCHMARK (KZ_HandlerChain3);
BENCHMARK (Ref_HandlerChain3);

BENCHMARK_MAIN();
