// A stand-in for the device-control client library: one process-wide
// simulated remote side with a few devices, each holding the 53 parameters
// of the tree. Connecting to a device makes it report value changes through
// the update callback, on a delivery thread of the library's own, in the
// order they happened. Requests for ranges and values are answered the same
// way; reads and writes are answered at once.

#include "SimulatedDeviceControl.h"

#include "DeviceControlClientApi.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define KZ_SIM_EXPORT extern "C" __attribute__ ((visibility ("default")))

using KZ::DeviceInfo;
using KZ::GUID;
using KZ::ParamDescriptor;
using KZ::ParamDescriptors;
using KZ::ParamRange;
using KZ::ParamRanges;
using KZ::ParamValue;
using KZ::ParamValues;
using KZ::Variant;
using KZ::VTDIUpdateCallback;

namespace
{

constexpr std::int32_t kParamCount = 53;
constexpr std::int32_t kIdConnected = -2;
constexpr std::int32_t kIdDeviceText = -8;
constexpr std::int32_t kIdManufacturer = -9;
constexpr std::int32_t kIdApplication = -10;
constexpr int kRefused = -3;
constexpr int kUnknownDevice = -4;
constexpr int kUnknownParameter = -5;
constexpr int kNotConnected = -6;

bool IsMonitorId (std::int32_t id)
{
    return id == 13 || id == 15 || id == 19;
}

Variant DefaultValue (std::int32_t id)
{
    if (IsMonitorId (id))
    {
        Variant emptyText;
        emptyText.SetText ("");
        Variant list;
        list.SetPackedList (&emptyText, 1);
        return list;
    }
    return Variant (static_cast<std::int8_t> (0));
}

Variant Text (const char* text)
{
    Variant value;
    value.SetText (text);
    return value;
}

struct SimDevice
{
    std::string id;
    bool available = true;
    int fromSearch = 0;
    std::map<ParamDescriptor, Variant> values;
    Variant text;
};

class SimState
{
public:
    SimState() { Reset(); }

    ~SimState() { StopDelivery(); }

    void Reset()
    {
        StopDelivery();
        std::lock_guard<std::mutex> lock (mMutex);
        mDevices.clear();
        AddDeviceLocked ("KD31-SIM-0001", true, 0);
        mSearchResult = 0;
        mSearchCount = 0;
        mConnectResult = 0;
        mCallCounts.clear();
        mCallback = nullptr;
        mContext = nullptr;
        mConnected = -1;
        mPending.clear();
    }

    void Count (const char* entryPoint)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        ++mCallCounts[entryPoint];
    }

    int GetCallCount (const char* entryPoint)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        auto found = mCallCounts.find (entryPoint != nullptr ? entryPoint : "");
        return found != mCallCounts.end() ? found->second : 0;
    }

    void AddDevice (const char* id, bool available, int fromSearch)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        AddDeviceLocked (id != nullptr ? id : "", available, fromSearch);
    }

    void RemoveDevice (const char* id)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        const int index = FindLocked (id != nullptr ? id : "");
        if (index < 0)
            return;
        if (index == mConnected)
            mConnected = -1;
        else if (index < mConnected)
            --mConnected;
        mDevices.erase (mDevices.begin() + index);
    }

    void SetSearchResult (int result)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        mSearchResult = result;
    }

    int GetSearchCount()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        return mSearchCount;
    }

    void SetConnectResult (int result)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        mConnectResult = result;
    }

    int Search (Variant* found)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        ++mSearchCount;
        if (mSearchResult < 0)
            return mSearchResult;
        std::vector<Variant> ids;
        for (const SimDevice& device : mDevices)
            if (device.fromSearch <= mSearchCount)
                ids.push_back (Text (device.id.c_str()));
        if (found != nullptr)
            found->SetPackedList (ids.data(), static_cast<std::uint32_t> (ids.size()));
        return mSearchResult;
    }

    int Connect (const Variant* device, VTDIUpdateCallback callback, void* context)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        const int index = ResolveLocked (device);
        if (index < 0)
            return kUnknownDevice;
        if (mConnectResult < 0 || ! mDevices[static_cast<std::size_t> (index)].available || callback == nullptr)
            return mConnectResult < 0 ? mConnectResult : kRefused;
        mConnected = index;
        mCallback = callback;
        mContext = context;
        return 0;
    }

    int Disconnect (const Variant* device)
    {
        std::unique_lock<std::mutex> lock (mMutex);
        if (mConnected < 0 || ResolveLocked (device) != mConnected)
            return 1;
        mConnected = -1;
        mCallback = nullptr;
        mContext = nullptr;
        mPending.clear();
        // No callback may run once this returns, unless we are that callback.
        if (std::this_thread::get_id() != mDeliveryThreadId)
            mIdle.wait (lock, [this] { return ! mDelivering; });
        return 0;
    }

    int IsConnected (const Variant* device)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        return mConnected >= 0 && ResolveLocked (device) == mConnected ? 0 : kNotConnected;
    }

    int GetInfo (const Variant* device, DeviceInfo* info)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        const int index = ResolveLocked (device);
        if (index < 0 || info == nullptr)
            return kUnknownDevice;
        const SimDevice& simDevice = mDevices[static_cast<std::size_t> (index)];
        std::memset (info, 0, sizeof (*info));
        std::snprintf (info->name, sizeof (info->name), "%s", "KD31 (simulated)");
        std::snprintf (info->manufacturer, sizeof (info->manufacturer), "%s", "Vell");
        std::snprintf (info->serial, sizeof (info->serial), "%s", simDevice.id.c_str());
        info->available = simDevice.available ? 1 : 0;
        return 0;
    }

    int GetValue (const Variant* device, const ParamDescriptor& descriptor, Variant* value)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        const int index = ResolveLocked (device);
        if (index < 0 || value == nullptr)
            return kUnknownDevice;
        return ReadLocked (static_cast<std::size_t> (index), descriptor, *value);
    }

    // From the application: stored, and a change is reported back.
    int SetValue (const Variant* device, const ParamDescriptor& descriptor, const Variant& value)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        const int index = ResolveLocked (device);
        if (index < 0)
            return kUnknownDevice;
        return WriteLocked (static_cast<std::size_t> (index), descriptor, value);
    }

    // From the device side.
    int SetDeviceValue (std::int32_t id, const Variant& value)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        if (mDevices.empty())
            return kUnknownDevice;
        ParamDescriptor descriptor;
        descriptor.id = static_cast<std::uint32_t> (id);
        const std::size_t index = mConnected >= 0 ? static_cast<std::size_t> (mConnected) : 0;
        return WriteLocked (index, descriptor, value);
    }

    int GetDeviceValue (std::int32_t id, Variant* value)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        if (mDevices.empty() || value == nullptr)
            return kUnknownDevice;
        ParamDescriptor descriptor;
        descriptor.id = static_cast<std::uint32_t> (id);
        const std::size_t index = mConnected >= 0 ? static_cast<std::size_t> (mConnected) : 0;
        return ReadLocked (index, descriptor, *value);
    }

    int RequestValues (const Variant* device, const std::vector<ParamDescriptor>& descriptors)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        if (mConnected < 0 || ResolveLocked (device) != mConnected)
            return kNotConnected;
        const std::vector<ParamValue> values = ReadAllLocked (static_cast<std::size_t> (mConnected), descriptors);
        if (! values.empty())
            QueueLocked (values);
        return 0;
    }

    int ValuesOf (const Variant* device, const std::vector<ParamDescriptor>& descriptors, ParamValues* out)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        const int index = ResolveLocked (device);
        if (index < 0 || out == nullptr)
            return kUnknownDevice;
        const std::vector<ParamValue> values = ReadAllLocked (static_cast<std::size_t> (index), descriptors);
        if (values.empty())
            out->SetPackedList (static_cast<const Variant*> (nullptr), 0);
        else
            out->SetFromArray (values.data(), static_cast<std::uint32_t> (values.size()));
        return 0;
    }

    int SendRaw (const void* bytes, std::uint32_t size)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        if (mConnected < 0)
            return kNotConnected;
        ParamValues batch;
        batch.SetFromBytes (KZ::kVariantPackedList, bytes, size);
        QueueBatchLocked (batch);
        return 0;
    }

    int WaitIdle (unsigned timeoutMs)
    {
        std::unique_lock<std::mutex> lock (mMutex);
        const bool idle = mIdle.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                          [this] { return mPending.empty() && ! mDelivering; });
        return idle ? 0 : -1;
    }

    int IsAnyConnected()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        return mConnected >= 0 ? 1 : 0;
    }

    // Stops the delivery thread; pending updates are dropped.
    void StopDelivery()
    {
        std::thread thread;
        {
            std::lock_guard<std::mutex> lock (mMutex);
            mStop = true;
            // A thread left running below must not take up deliveries again.
            ++mGeneration;
            mPending.clear();
            mConnected = -1;
            mCallback = nullptr;
            mContext = nullptr;
            thread.swap (mDeliveryThread);
        }
        mWake.notify_all();
        const bool fromOwnCallback = thread.joinable() && thread.get_id() == std::this_thread::get_id();
        if (fromOwnCallback)
            thread.detach();
        else if (thread.joinable())
            thread.join();
        std::lock_guard<std::mutex> lock (mMutex);
        if (fromOwnCallback)
            mDelivering = false; // the caller is that delivery: it has ended for us
        mStop = false;
        mIdle.notify_all();
    }

private:
    void AddDeviceLocked (const std::string& id, bool available, int fromSearch)
    {
        SimDevice device;
        device.id = id;
        device.available = available;
        device.fromSearch = fromSearch;
        for (std::int32_t k = 0; k < kParamCount; ++k)
        {
            ParamDescriptor descriptor;
            descriptor.id = static_cast<std::uint32_t> (k);
            device.values[descriptor] = DefaultValue (k);
        }
        device.text = Text ("KD31 simulated device");
        mDevices.push_back (device);
    }

    int FindLocked (const std::string& id) const
    {
        for (std::size_t i = 0; i < mDevices.size(); ++i)
            if (mDevices[i].id == id)
                return static_cast<int> (i);
        return -1;
    }

    // An empty identifier is the default device: the first one.
    int ResolveLocked (const Variant* device) const
    {
        if (device == nullptr || device->IsEmpty())
            return mDevices.empty() ? -1 : 0;
        const char* text = device->GetText();
        return text != nullptr ? FindLocked (text) : -1;
    }

    int ReadLocked (std::size_t index, const ParamDescriptor& descriptor, Variant& value) const
    {
        const SimDevice& device = mDevices[index];
        switch (static_cast<std::int32_t> (descriptor.id))
        {
            case kIdConnected: value = Variant (static_cast<int> (index) == mConnected); return 0;
            case kIdDeviceText: value = device.text; return 0;
            case kIdManufacturer: value = Text ("Vell"); return 0;
            case kIdApplication: value = Text ("KD31TestApp"); return 0;
            default: break;
        }
        auto found = device.values.find (descriptor);
        if (found == device.values.end())
        {
            value.Clear();
            return kUnknownParameter;
        }
        value = found->second;
        return 0;
    }

    // The values the device has of the descriptors, in their order.
    std::vector<ParamValue> ReadAllLocked (std::size_t index, const std::vector<ParamDescriptor>& descriptors) const
    {
        std::vector<ParamValue> values;
        for (const ParamDescriptor& descriptor : descriptors)
        {
            ParamValue value;
            value.descriptor = descriptor;
            if (ReadLocked (index, descriptor, value.value) == 0)
                values.push_back (value);
        }
        return values;
    }

    int WriteLocked (std::size_t index, const ParamDescriptor& descriptor, const Variant& value)
    {
        SimDevice& device = mDevices[index];
        const std::int32_t id = static_cast<std::int32_t> (descriptor.id);
        Variant* slot = nullptr;
        if (id == kIdDeviceText)
            slot = &device.text;
        else if (id >= 0 && id < kParamCount)
            slot = &device.values[descriptor];
        else
            return kUnknownParameter;

        if (*slot == value)
            return 0;
        *slot = value;
        if (static_cast<int> (index) == mConnected)
        {
            ParamValue change;
            change.descriptor = descriptor;
            change.value = value;
            QueueLocked ({ change });
        }
        return 0;
    }

    void QueueLocked (const std::vector<ParamValue>& values)
    {
        ParamValues batch;
        batch.SetFromArray (values.data(), static_cast<std::uint32_t> (values.size()));
        QueueBatchLocked (batch);
    }

    void QueueBatchLocked (const ParamValues& batch)
    {
        mPending.push_back (batch);
        if (! mDeliveryThread.joinable())
        {
            mDeliveryThread = std::thread ([this, generation = mGeneration] { DeliveryLoop (generation); });
            mDeliveryThreadId = mDeliveryThread.get_id();
        }
        mWake.notify_all();
    }

    // Ends when stopped, also when the stop came from its own callback.
    void DeliveryLoop (unsigned generation)
    {
        std::unique_lock<std::mutex> lock (mMutex);
        for (;;)
        {
            mWake.wait (lock, [this, generation] { return mStop || generation != mGeneration || ! mPending.empty(); });
            if (mStop || generation != mGeneration)
                return;
            const ParamValues batch = mPending.front();
            mPending.pop_front();
            const VTDIUpdateCallback callback = mCallback;
            void* const context = mContext;
            if (callback == nullptr)
                continue;
            mDelivering = true;
            lock.unlock();
            callback (context, nullptr, &batch);
            lock.lock();
            if (generation != mGeneration)
                return;
            mDelivering = false;
            mIdle.notify_all();
        }
    }

    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mIdle;
    std::vector<SimDevice> mDevices;
    int mSearchResult = 0;
    int mSearchCount = 0;
    int mConnectResult = 0;
    std::map<std::string, int> mCallCounts;
    int mConnected = -1;
    VTDIUpdateCallback mCallback = nullptr;
    void* mContext = nullptr;
    std::deque<ParamValues> mPending;
    bool mDelivering = false;
    bool mStop = false;
    unsigned mGeneration = 0;
    std::thread mDeliveryThread;
    std::thread::id mDeliveryThreadId;
};

SimState& State()
{
    static SimState state;
    return state;
}

std::vector<ParamDescriptor> DescriptorsOf (const ParamDescriptors* list)
{
    std::vector<ParamDescriptor> descriptors;
    if (list == nullptr)
        return descriptors;
    const std::uint32_t count = list->GetPackedCount();
    for (std::uint32_t i = 0; i < count; ++i)
    {
        ParamDescriptor descriptor;
        if (KZ::GetAt (*list, i, descriptor) == 0)
            descriptors.push_back (descriptor);
    }
    return descriptors;
}

} // namespace

//==============================================================================
// The library's entry points.

KZ_SIM_EXPORT int VTDI_FindDevices (const GUID*, std::uint32_t, Variant* found)
{
    State().Count ("VTDI_FindDevices");
    return State().Search (found);
}

KZ_SIM_EXPORT int VTDI_FindRemoteDevices (const GUID*, std::uint32_t, Variant* found, bool)
{
    State().Count ("VTDI_FindRemoteDevices");
    return State().Search (found);
}

KZ_SIM_EXPORT int VTDI_ConnectDevice (const Variant* device, VTDIUpdateCallback callback, void* context)
{
    State().Count ("VTDI_ConnectDevice");
    return State().Connect (device, callback, context);
}

KZ_SIM_EXPORT int VTDI_RequestParamRanges (const Variant* device, const ParamRanges* ranges)
{
    State().Count ("VTDI_RequestParamRanges");
    ParamDescriptors descriptors;
    if (ranges == nullptr || KZ::SetFromRanges (descriptors, *ranges) < 0)
        return kUnknownParameter;
    return State().RequestValues (device, DescriptorsOf (&descriptors));
}

KZ_SIM_EXPORT int VTDI_RequestParamValues (const Variant* device, const ParamDescriptors* descriptors)
{
    State().Count ("VTDI_RequestParamValues");
    return State().RequestValues (device, DescriptorsOf (descriptors));
}

KZ_SIM_EXPORT int VTDI_GetParamRanges (const Variant*, ParamRanges* ranges, std::uint32_t)
{
    State().Count ("VTDI_GetParamRanges");
    if (ranges == nullptr)
        return kUnknownParameter;
    ParamRange range;
    range.first = 0;
    range.count = kParamCount;
    return KZ::SetFromArray (*ranges, &range, 1);
}

KZ_SIM_EXPORT int VTDI_GetParamValues (const Variant* device, const ParamDescriptors* descriptors,
                                       ParamValues* values)
{
    State().Count ("VTDI_GetParamValues");
    return State().ValuesOf (device, DescriptorsOf (descriptors), values);
}

KZ_SIM_EXPORT int VTDI_GetParamValue (const Variant* device, const ParamDescriptor* descriptor, Variant* value)
{
    State().Count ("VTDI_GetParamValue");
    if (descriptor == nullptr)
        return kUnknownParameter;
    return State().GetValue (device, *descriptor, value);
}

KZ_SIM_EXPORT int VTDI_SetParamValue (const Variant* device, const ParamDescriptor* descriptor, const Variant* value)
{
    State().Count ("VTDI_SetParamValue");
    if (descriptor == nullptr || value == nullptr)
        return kUnknownParameter;
    return State().SetValue (device, *descriptor, *value);
}

KZ_SIM_EXPORT int VTDI_SetParamValues (const Variant* device, const ParamValues* values)
{
    State().Count ("VTDI_SetParamValues");
    if (values == nullptr)
        return kUnknownParameter;
    const std::uint32_t count = values->GetPackedCount();
    for (std::uint32_t i = 0; i < count; ++i)
    {
        ParamDescriptor descriptor;
        Variant value;
        if (KZ::GetAt (*values, i, value, descriptor.id, descriptor.qualifier) != 0)
            return kUnknownParameter;
        const int result = State().SetValue (device, descriptor, value);
        if (result < 0)
            return result;
    }
    return 0;
}

KZ_SIM_EXPORT int VTDI_DisconnectDevice (const Variant* device)
{
    State().Count ("VTDI_DisconnectDevice");
    return State().Disconnect (device);
}

KZ_SIM_EXPORT int VTDI_IsDeviceConnected (const Variant* device)
{
    State().Count ("VTDI_IsDeviceConnected");
    return State().IsConnected (device);
}

KZ_SIM_EXPORT int VTDI_GetDeviceInfo (const Variant* device, DeviceInfo* info)
{
    State().Count ("VTDI_GetDeviceInfo");
    return State().GetInfo (device, info);
}

KZ_SIM_EXPORT int VTDI_ReleaseAll()
{
    State().Count ("VTDI_ReleaseAll");
    State().StopDelivery();
    return 0;
}

//==============================================================================
// Control of the simulated remote side.

KZ_SIM_EXPORT void DCSim_Reset()
{
    State().Reset();
}

KZ_SIM_EXPORT void DCSim_AddDevice (const char* id, int available)
{
    State().AddDevice (id, available != 0, 0);
}

KZ_SIM_EXPORT void DCSim_RemoveDevice (const char* id)
{
    State().RemoveDevice (id);
}

KZ_SIM_EXPORT void DCSim_AddDeviceFromSearch (const char* id, int fromSearch)
{
    State().AddDevice (id, true, fromSearch);
}

KZ_SIM_EXPORT void DCSim_SetSearchResult (int result)
{
    State().SetSearchResult (result);
}

KZ_SIM_EXPORT int DCSim_GetSearchCount()
{
    return State().GetSearchCount();
}

KZ_SIM_EXPORT void DCSim_SetConnectResult (int result)
{
    State().SetConnectResult (result);
}

KZ_SIM_EXPORT int DCSim_SetDeviceValue (std::int32_t id, const Variant* value)
{
    return value != nullptr ? State().SetDeviceValue (id, *value) : kUnknownParameter;
}

KZ_SIM_EXPORT int DCSim_GetDeviceValue (std::int32_t id, Variant* value)
{
    return State().GetDeviceValue (id, value);
}

KZ_SIM_EXPORT int DCSim_SendRawBatch (const void* bytes, std::uint32_t size)
{
    return State().SendRaw (bytes, size);
}

KZ_SIM_EXPORT int DCSim_WaitIdle (unsigned timeoutMs)
{
    return State().WaitIdle (timeoutMs);
}

KZ_SIM_EXPORT int DCSim_GetCallCount (const char* entryPoint)
{
    return State().GetCallCount (entryPoint);
}

KZ_SIM_EXPORT int DCSim_IsConnected()
{
    return State().IsAnyConnected();
}
