#pragma once

#include "RootModule.h"

#include "ParamsTestHelpers.h"

#include <mutex>
#include <thread>
#include <vector>

namespace KZTest
{

// Records what the root module reports through its change callback.
class ChangeRecorder
{
public:
    static ChangeRecorder& Instance()
    {
        static ChangeRecorder recorder;
        return recorder;
    }

    static void Callback (KZ::LRootModuleEngine*, const KZ::IArray<KZ::ParamValue>& values)
    {
        ChangeRecorder& recorder = Instance();
        std::lock_guard<std::mutex> lock (recorder.mMutex);
        std::vector<KZ::ParamValue> call;
        for (std::uint32_t i = 0; i < values.GetCount(); ++i)
            call.push_back (values.GetAtConst (i));
        recorder.mCalls.push_back (call);
        recorder.mThreads.push_back (std::this_thread::get_id());
    }

    std::vector<std::vector<KZ::ParamValue>> Calls()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        return mCalls;
    }

    std::size_t CallCount()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        return mCalls.size();
    }

    std::vector<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        return mThreads;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        mCalls.clear();
        mThreads.clear();
    }

private:
    std::mutex mMutex;
    std::vector<std::vector<KZ::ParamValue>> mCalls;
    std::vector<std::thread::id> mThreads;
};

// A root module initialised with a 53-entry cache and an interface; the
// interface's client is loaded only when asked for (the simulated library).
struct RootFixture
{
    explicit RootFixture (bool offline = true, bool loadClient = false)
    {
        ChangeRecorder::Instance().Clear();
        if (loadClient)
            communication->LoadClient();
        root = LRootModule::Create (offline);
        root->Initialize (&ChangeRecorder::Callback, nullptr, cache, communication, 0);
    }

    // As the engine does: delivery off first, then the root goes.
    ~RootFixture()
    {
        if (root != nullptr)
            root->DisableDelivery();
        root = nullptr;
        ChangeRecorder::Instance().Clear();
    }

    KZ::Variant Cached (std::int32_t id) { return root->GetParamValueCached (Descriptor (id)); }

    KZ::RCPtr<KZ::LParamCache> cache { new KZ::LParamCache (53) };
    KZ::RCPtr<KZ::LDeviceCommunicationInterface> communication { new KZ::LDeviceCommunicationInterface() };
    KZ::RCPtr<LRootModule> root;
};

} // namespace KZTest
