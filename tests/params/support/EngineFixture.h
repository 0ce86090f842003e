#pragma once

#include "MidiAndAudio/Midi/MidiCommInterface.h"
#include "RootModuleEngine.h"

#include "ParamsTestHelpers.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KZTest
{

// One delivered notification: its name and payload.
struct Delivered
{
    std::string name;
    KZ::RCPtr<KZ::LRefCountedObject> payload;

    const KZ::LParamValuePair* Pair() const { return dynamic_cast<const KZ::LParamValuePair*> (payload.Get()); }
    const KZ::LWrapper<KZ::ParamValues>* Batch() const
    {
        return dynamic_cast<const KZ::LWrapper<KZ::ParamValues>*> (payload.Get());
    }
    int State() const
    {
        auto* holder = dynamic_cast<const KZ::LHolder<KZ::LRootModuleEngine::DeviceConnectionState>*> (payload.Get());
        return holder != nullptr ? **holder : -1;
    }
    int Count() const
    {
        auto* holder = dynamic_cast<const KZ::LHolder<unsigned>*> (payload.Get());
        return holder != nullptr ? static_cast<int> (**holder) : -1;
    }
};

// Receives the engine's notifications at the application centre (on the
// thread that pumps the centre, as the views do on the message thread).
class NotificationRecorder : public KZ::LNotificationClient
{
public:
    KZ::NotificationHandlerResultCode ReceiveNotification (const KZ::RCPtr<KZ::LNotificationDistributor>&,
                                                           const KZ::ConstRCPtr<KZ::LNotification>& notification) override
    {
        std::lock_guard<std::mutex> lock (mMutex);
        mDelivered.push_back ({ notification->GetName().GetCString(), notification->GetPayload() });
        return 1;
    }

    std::vector<Delivered> Take()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        std::vector<Delivered> delivered;
        delivered.swap (mDelivered);
        return delivered;
    }

private:
    std::mutex mMutex;
    std::vector<Delivered> mDelivered;
};

// The application's side of the engine: the centre, a recorder registered
// for the engine's three notifications, and the engine itself.
template <class Engine = KZ::LRootModuleEngine>
struct EngineFixture
{
    EngineFixture() : center (KZ::GetApplicationNotificationCenter())
    {
        for (const char* name :
             { "NID_PARAM_MODULE_STATE_CHANGE", "NID_DEVICE_CONNECTION_STATE_CHANGE", "NID_REMOTE_DEVICE_LIST_CHANGE" })
            recorder->RegisterForNotification (KZ::RCPtr<KZ::LNotificationDistributor> (center), name);
    }

    ~EngineFixture()
    {
        KZ::SetApplicationRootModuleEngine (nullptr);
        engine = nullptr;
        recorder->UnregisterFromAllDistributors();
        recorder = nullptr;
        center = nullptr;
        KZ::LNotificationCenterManager::GetInstance() = nullptr;
    }

    // Delivers what is queued now, as the message thread's idle tick does.
    std::vector<Delivered> Pump()
    {
        KZ::LMidiCommInterface::DeliverInInputOrder();
        while (center->ProcessQueue (false))
        {
        }
        return recorder->Take();
    }

    // Pumps until a notification of that name satisfies accept; all gets
    // every notification delivered meanwhile, the rest of the last batch too.
    template <class Accept>
    bool PumpUntil (const char* name, Accept accept, std::vector<Delivered>* all = nullptr, unsigned ms = 10000)
    {
        return WaitUntil (
            [&] {
                bool accepted = false;
                for (const Delivered& delivered : Pump())
                {
                    if (all != nullptr)
                        all->push_back (delivered);
                    if (! accepted && delivered.name == name && accept (delivered))
                    {
                        accepted = true;
                        if (all == nullptr)
                            break;
                    }
                }
                return accepted;
            },
            ms);
    }

    KZ::RCPtr<KZ::LNotificationCenter> center;
    KZ::RCPtr<NotificationRecorder> recorder { new NotificationRecorder() };
    KZ::RCPtr<Engine> engine { new Engine() };
};

} // namespace KZTest
