#pragma once

#include "DeviceCommunicationInterface.h"
#include "ParamCache.h"

#include "Notification/NotificationCenter.h"
#include "Notification/NotificationClient.h"
#include "Notification/NotificationHandler.h"
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/ValueBoxes.h"
#include "Utilities/Threading/Mutex.h"
#include "Utilities/Threading/Threader.h"

#include <atomic>
#include <cstdint>

class LRootModule;

namespace KZ
{

// The payload of a single-value change notification and of a change request.
typedef LPair<ParamDescriptor, Variant, &ParamDescriptorToString> LParamValuePair;

//==============================================================================
// The application's owner of the device parameter model. Creates the device
// communication interface, the value cache and the root module of the
// parameter tree, connects to the device, keeps the connection state and
// the list of remote devices current on a worker thread of its own, and
// bridges the tree and the user interface: every change the tree reports is
// posted to the application notification centre, and the views' requests
// come back through SetParamValue (or posted as "NID_PARAM_MODULE_CHANGE_REQ").
//
// Without the client library it runs all the same: the connection fails, the
// root module serves values from its cache, the state reads connected and
// values the views set come back to them as notifications.
//
// Lock order: the engine mutex, then the notification queue.
class LRootModuleEngine : public LNotificationClient, public LThreadWorker
{
public:
    enum DeviceConnectionState : std::int32_t
    {
        kDisconnected = 0, // no device
        kConnecting = 1,   // a connection to a chosen device is pending and retried
        kReconnecting = 2, // a device that was connected is remembered and retried
        kConnected = 3
    };

    static constexpr std::uint32_t kParamCount = 53;
    static constexpr unsigned kPollIntervalMs = 1500;
    static constexpr unsigned kStopPolls = 10000; // 1 ms each

    LRootModuleEngine();
    ~LRootModuleEngine() override;

    LRootModuleEngine (const LRootModuleEngine&) = delete;
    LRootModuleEngine& operator= (const LRootModuleEngine&) = delete;

    // Builds and starts the model; 0. Throws a Failed Result when the change
    // request handler cannot be registered. Call once, on the message thread.
    int Start (std::uint32_t firstParamID);

    int ConnectToDevice (const Variant& device, bool retry);
    int Disconnect();
    // 0 when nothing changes or polling goes off; on: the result of the first
    // search (negative: polling stays off; later calls repeat it).
    int EnableDeviceListPolling (bool on);
    int GetDeviceList (IArray<Variant>& devices);

    // Through the root module; KZ_E_FAIL (logged) unless connected.
    int SetParamValue (const ParamDescriptor& descriptor, const Variant& value);
    int GetParamValue (const ParamDescriptor& descriptor, Variant& value);
    std::uint32_t GetFirstParamID() const;

    DeviceConnectionState GetConnectionState();
    void GetTargetDevice (Variant& device);
    int GetDeviceInfo (const Variant& device, DeviceInfo& info);
    int GetParamValues (const ParamRange& range, IArray<ParamValue>& values, std::int32_t startIndex);
    int SubscribeParamValue (const ParamDescriptor& descriptor);
    void SetAutoReconnect (bool on);

    // Notification receiver: the handler map, once started.
    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterForNotification (const RCPtr<LNotificationDistributor>& distributor, const char* name) override;
    // Stops the worker and leaves every distributor.
    KZRESULT RemoveContainedReferences() override;

    // The worker loop (its own thread): reconnects and polls the device list.
    int Run (const RCPtr<LRefCountedObject>& parameter) override;

    // The root module's change callback: one notification per value for one
    // or two values, one batch for more.
    static void PublishChanges (LRootModuleEngine* engine, const IArray<ParamValue>& values);
    void PublishChanges (const IArray<ParamValue>& values);
    int PublishParamValue (const ParamDescriptor& descriptor, const Variant& value);
    // The current values of the descriptors, published as one change.
    int PublishParamValues (const ParamDescriptors& descriptors);

    bool IsWorkerRunning();
    RCPtr<LDeviceCommunicationInterface> GetDeviceCommunicationInterface() const { return mCommunication; }
    RCPtr<LParamCache> GetParamCache() const { return mCache; }

protected:
    // Seams for other interfaces and for tests.
    virtual RCPtr<LDeviceCommunicationInterface> CreateCommunicationInterface();
    // Subscribes the change request handler; the registration result.
    virtual KZRESULT RegisterHandlers();

private:
    NotificationHandlerResultCode OnParamModuleChangeRequest (const RCPtr<LNotificationDistributor>& sender,
                                                              const ConstRCPtr<LNotification>& notification);
    int FindDevices (IArray<Variant>& devices);
    void EvaluateConnectionState();
    void SetConnectionStateLocked (DeviceConnectionState state);
    bool IsDeviceAvailable (const Variant& device);
    bool IsTargetAvailable();
    int StartWorker();
    bool StopWorker();
    void StopWorkerIfIdle();
    void PollDeviceList (Array<Variant>& scratch, int& passes, bool& searchAgain);
    void PostDeviceListChange (const Array<Variant>& devices);
    int Post (const char* name, const RCPtr<LRefCountedObject>& payload);
    // Sleeps in short steps; returns early once a stop is requested.
    void SleepUnlessStopped (unsigned ms);

    RCPtr<LNotificationHandler<LRootModuleEngine>> mHandler;
    std::atomic<bool> mStarted { false };
    bool mClientLoadFailed = false;
    std::atomic<bool> mStopRequested { true };
    bool mPendingConnect = false;
    std::atomic<bool> mAutoReconnect { false };
    std::atomic<bool> mPollingEnabled { false };
    bool mEnumerationDone = false;
    std::atomic<bool> mConnectInProgress { false };
    int mEnumerationResult = 0;
    DeviceConnectionState mConnectionState = kDisconnected;
    Array<Variant> mDeviceList;
    Variant mTargetDevice;
    RCPtr<LDeviceCommunicationInterface> mCommunication;
    RCPtr<LParamCache> mCache;
    RCPtr<LRootModule> mRoot;
    RetriggerableThreader mWorkerThread;
    Variant mRememberedDevice;
    Mutex mMutex;
    Array<ParamDescriptor> mSubscriptions;
    unsigned mRequestInterval = 67;
    unsigned mLastRequestTime = 0;
    // The application centre, taken on the message thread at the start.
    RCPtr<LNotificationCenter> mCenter;
};

// Creates a notification with the name and the payload and posts it: the
// post result.
int PostNotification (const RCPtr<LNotificationQueue>& queue, const char* name, const RCPtr<LRefCountedObject>& payload);

// The root module engine of the running application; null, with an
// assertion, before the application has one or once it is destroyed.
RCPtr<LRootModuleEngine> GetRootModuleEngine();
// The application registers its engine after creating it and clears it
// (null) when it shuts down. Not a counted reference.
void SetApplicationRootModuleEngine (LRootModuleEngine* engine);

} // namespace KZ
