#pragma once

#include "DeviceControlClientApi.h"

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Threading/Threader.h"

#include <cstdint>

namespace KZ
{

class DeviceControlClientInterface;

// Same count and pairwise equal identifiers (Variant equality).
bool IsSameDeviceList (const IArray<Variant>& a, const IArray<Variant>& b);

// Receives the batches of values that the device sends (the root module).
class DeviceCommunicationReceiver
{
public:
    virtual ~DeviceCommunicationReceiver() = default;
    virtual int ReceiveParamValues (const ParamValues& values) = 0;
    virtual int ReceiveParamRanges (const ParamRanges& ranges) = 0;
};

// Runs on the delivery thread: hands the queued batches to the receiver.
class LDeviceCommunicationThreadWorker : public LThreadWorker
{
public:
    int Run (const RCPtr<LRefCountedObject>& communicationInterface) override;
};

//==============================================================================
// The one way to the device under test. Loads the device-control client
// library, addresses every call to the device it was last asked to connect
// to, answers a few built-in ids itself, and turns the updates that the
// library sends on its own threads into batches that the delivery thread
// hands to the receiver, one at a time, in arrival order.
//
// Without a client (before LoadClient) or without a library every call that
// needs one returns -1, apart from the built-in ids of GetParamValue and
// SetParamValue.
//
// Lists the library writes are checked before they are decoded: a list that
// does not tile its bytes exactly, or nests too deep, is refused (logged;
// the call then fails with KZ_E_FAIL and an update batch is dropped).
class LDeviceCommunicationInterface : public virtual LRefCountedObject
{
public:
    LDeviceCommunicationInterface();
    ~LDeviceCommunicationInterface() override;

    LDeviceCommunicationInterface (const LDeviceCommunicationInterface&) = delete;
    LDeviceCommunicationInterface& operator= (const LDeviceCommunicationInterface&) = delete;

    // 1 when a client exists; else creates it and returns 0, whether or not
    // its library could be loaded.
    virtual int LoadClient();
    // Always true.
    virtual bool IsClientConnected();
    // Hands the receiver the record [value as int64, connected] for id -4,
    // on this thread with the main lock held; false without receiver.
    virtual bool ReportConnectionParam (std::int64_t value);
    // Returns once no other thread is inside a locked section.
    virtual void Synchronize();
    virtual void OnInitialized();
    // The list gets exactly one entry (an empty list: the default device).
    virtual int FindDevices (const IArray<GUID>& filter, IArray<Variant>& devices);
    // Searches every 250 ms until the list differs from the one passed in
    // (0, devices replaced) or timeoutMs has passed (1). KZ_E_FAIL when a
    // search fails; -1 without client.
    virtual int WaitForDeviceListChange (const IArray<GUID>& filter, IArray<Variant>& devices, unsigned timeoutMs);
    // One search; the library's result; devices untouched on failure.
    virtual int FindRemoteDevices (const IArray<GUID>& filter, IArray<Variant>& devices);
    // Stores the device (also when the connection fails), then connects.
    virtual int ConnectDevice (const Variant& device);
    virtual int RequestParamRanges (const ParamRanges& ranges);
    virtual int RequestParamValues (const ParamDescriptors& descriptors);
    virtual int RequestParamValue (const ParamDescriptor& descriptor);
    virtual int GetParamRanges (ParamRanges& ranges, std::uint32_t reserved);
    virtual int GetParamValues (const ParamDescriptors& descriptors, ParamValues& values);
    virtual int GetParamValue (const ParamDescriptor& descriptor, Variant& value);
    virtual int SetParamValue (const ParamDescriptor& descriptor, const Variant& value);
    virtual int SetParamValues (const ParamValues& values);
    // Always true.
    virtual bool IsDeviceConnected();
    virtual int GetDevice (Variant& device);
    // The stored device stays stored.
    virtual int DisconnectDevice();
    // About the given device, not the stored one.
    virtual int GetDeviceInfo (const Variant& device, DeviceInfo& info);
    // Id -8 of the stored device.
    virtual int GetDeviceTextParam (Variant& value);
    virtual int SetDeviceTextParam (const Variant& value);
    virtual int GetOptions (unsigned& options);

    // Drops the delivery thread, which holds a reference to this interface.
    KZRESULT RemoveContainedReferences() override;

    void SetReceiver (DeviceCommunicationReceiver* receiver);
    DeviceCommunicationReceiver* GetReceiver() const;
    // Off returns only after a delivery in progress has ended; batches
    // arriving while off are dropped.
    void SetDeliveryEnabled (bool enabled);
    bool IsDeliveryEnabled() const;

    // The library's update callback; context is the interface.
    static void OnDeviceUpdate (void* context, void* reserved, const ParamValues* batch);

    // Delivery thread: every queued batch to the receiver, or dropped.
    void DeliverQueuedBatches();
    // Batches received from the library and not yet handed on or dropped.
    std::uint32_t GetQueuedBatchCount() const;

private:
    struct Record;

    // The client and a copy of the stored device, taken under the main lock.
    DeviceControlClientInterface* GetClientAndDevice (Variant& device) const;
    void EnqueueBatch (const ParamValues& batch);

    Record* const mRecord;
};

} // namespace KZ
