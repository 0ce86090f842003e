/*
 * Forwards calls about one device to a client library and carries the library's updates back to a
 * receiver on a separate thread. Outgoing calls take the client pointer and a copy of the stored
 * device under the main lock, then enter the library with the lock released. Incoming batches are
 * checked, queued and signalled on the caller's thread; the delivery thread drains the queue.
 * LoadClient has to run before ConnectDevice can store a device, and batches reach a receiver only
 * after SetReceiver and SetDeliveryEnabled (true).
 */
#include "DeviceCommunicationInterface.h"

#include "DeviceControlClientInterface.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "Utilities/Storage/RCPtrQueue.h"
#include "Utilities/Storage/ValueBoxes.h"
#include "Utilities/Threading/Event.h"
#include "Utilities/Threading/Mutex.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace KZ
{

namespace
{

// Ids are unsigned, so the negative numbers wrap: -4 is held as 0xFFFFFFFC. SetParamValue casts
// back to signed before it compares ranges.
constexpr std::uint32_t kIdDeviceConnected = static_cast<std::uint32_t> (-2);
constexpr std::uint32_t kIdConnectionRecord = static_cast<std::uint32_t> (-4);
constexpr std::uint32_t kIdDeviceText = static_cast<std::uint32_t> (-8);
constexpr std::uint32_t kIdManufacturer = static_cast<std::uint32_t> (-9);
constexpr std::uint32_t kIdApplicationName = static_cast<std::uint32_t> (-10);

// Both the sleep between two searches and the amount added to the elapsed time.
constexpr unsigned kSearchIntervalMs = 250;
constexpr int kPriorityNormal = 5;

ParamDescriptor DeviceTextDescriptor()
{
    // Shared by the getter and the setter, so both address the same id.
    ParamDescriptor descriptor;
    descriptor.id = kIdDeviceText;
    return descriptor;
}

// A found list as the library wrote it: a sound packed list (or nothing).
bool IsSoundFoundList (const Variant& found)
{
    return found.IsEmpty() || (found.GetType() == kVariantPackedList && IsSoundPackedValue (found));
}

void ReplaceByItems (const Variant& found, IArray<Variant>& devices)
{
    // Callers check the list with IsSoundFoundList first. The reader moves forward one item per
    // Next, so the slots have to be filled in ascending order.
    PackedListReader items (found);
    const std::uint32_t count = items.GetCount();
    devices.SetCount (count);
    for (std::uint32_t i = 0; i < count; ++i)
        items.Next (devices.GetAt (i));
}

const GUID* FilterData (const IArray<GUID>& filter)
{
    // An empty filter goes to the library as a null pointer together with count 0.
    return filter.GetCount() == 0 ? nullptr : filter.GetDataConst();
}

void LogRefusedList (const char* what)
{
    gDebugTracer.LogLine (1, "LDeviceCommunicationInterface: malformed %s from the client library refused", what);
}

// A successful library result whose list is not sound becomes a failure,
// the list cleared.
int CheckReturnedList (int result, Variant& list, const char* what)
{
    // The list is a reference, so it is read here after the library call in the argument has
    // filled it. A negative result passes through with the list unexamined.
    if (result >= 0 && ! IsSoundPackedValue (list))
    {
        LogRefusedList (what);
        list.Clear();
        return KZ_E_FAIL;
    }
    return result;
}

} // namespace

bool IsSameDeviceList (const IArray<Variant>& a, const IArray<Variant>& b)
{
    // Comparing the counts first keeps the loop inside both lists. Position matters: [A, B] and
    // [B, A] differ, so a mere reordering ends WaitForDeviceListChange as a change.
    if (a.GetCount() != b.GetCount())
        return false;
    for (std::uint32_t i = 0; i < a.GetCount(); ++i)
        if (! (a.GetAtConst (i) == b.GetAtConst (i)))
            return false;
    return true;
}

//==============================================================================
struct LDeviceCommunicationInterface::Record
{
    // Guards client and device. The receiver and the delivery flag are atomics and are read
    // without it.
    Mutex mainLock;
    RCPtr<LEventGatedThreader> threader;
    RCPtr<LEvent> gate;
    Mutex queueMutex;
    // Works with queueMutex by address; declared after it, the queue is destroyed first, while the
    // mutex still exists.
    RCPtrQueue<LWrapper<ParamValues>> updateQueue { &queueMutex };
    // Held for a whole drain, so taking it means waiting until the delivery thread is between
    // drains.
    Mutex deliveryLock;
    RCPtr<LDeviceCommunicationThreadWorker> worker;
    // Created once by LoadClient and deleted only in the destructor, which is why callers may go
    // on using the pointer after releasing mainLock.
    DeviceControlClientInterface* client = nullptr;
    Variant device;
    std::atomic<bool> deliveryEnabled { false };
    std::atomic<DeviceCommunicationReceiver*> receiver { nullptr };
    LDeviceCommunicationInterface* self = nullptr;
};

int LDeviceCommunicationThreadWorker::Run (const RCPtr<LRefCountedObject>& communicationInterface)
{
    // No counted reference of our own: the last one must never be let go on
    // this thread, whose owner joins it. The threader holds the interface.
    auto* target = dynamic_cast<LDeviceCommunicationInterface*> (communicationInterface.Get());
    // The cast has to be dynamic because LRefCountedObject is a virtual base; it gives null for
    // any other kind of object, and the run then does nothing.
    if (target != nullptr)
        target->DeliverQueuedBatches();
    return 0;
}

//==============================================================================
LDeviceCommunicationInterface::LDeviceCommunicationInterface() : mRecord (new Record())
{
    mRecord->self = this;
    // Worker and gate must exist before the threader below is built from them.
    mRecord->worker = new LDeviceCommunicationThreadWorker();
    mRecord->gate = new LEvent (true);
    // The delivery thread holds this interface; that reference is ours.
    mRecord->threader = new LEventGatedThreader (mRecord->gate, RCPtr<LThreadWorker> (mRecord->worker),
                                                 RCPtr<LRefCountedObject> (this), 0xFFFFFFFFu, kPriorityNormal);
    // Matched by the -1 in RemoveContainedReferences; the two have to stay paired.
    AdjustContainedRefCount (+1);
}

LDeviceCommunicationInterface::~LDeviceCommunicationInterface()
{
    // Comes first so that no queued batch reaches the receiver during the teardown below.
    SetDeliveryEnabled (false);
    if (mRecord->client != nullptr)
    {
        Variant device;
        {
            MutexLock lock (mRecord->mainLock);
            // Copied so that the library's disconnect runs without the main lock held.
            device = mRecord->device;
        }
        mRecord->client->DisconnectDevice (&device);
        delete mRecord->client;
        mRecord->client = nullptr;
    }
    mRecord->receiver.store (nullptr);
    // Must precede the deletion of the record, whose queue and locks the delivery thread uses.
    // Nothing is left to do here if RemoveContainedReferences already dropped the threader.
    mRecord->threader = nullptr;
    delete mRecord;
}

KZRESULT LDeviceCommunicationInterface::RemoveContainedReferences()
{
    // A second call skips this block, so the contained count is lowered only once.
    if (mRecord->threader != nullptr)
    {
        // Joins the delivery thread, which then lets its reference go.
        mRecord->threader = nullptr;
        AdjustContainedRefCount (-1);
    }
    return LRefCountedObject::RemoveContainedReferences();
}

DeviceControlClientInterface* LDeviceCommunicationInterface::GetClientAndDevice (Variant& device) const
{
    // The copy keeps one library call on one device even if ConnectDevice stores another
    // meanwhile. Without a client the caller's variant is left as it was.
    MutexLock lock (mRecord->mainLock);
    if (mRecord->client != nullptr)
        device = mRecord->device;
    return mRecord->client;
}

//==============================================================================
int LDeviceCommunicationInterface::LoadClient()
{
    // Held over both test and creation, so of two threads calling at once one creates the client
    // and the other gets 1.
    MutexLock lock (mRecord->mainLock);
    if (mRecord->client != nullptr)
        return 1;
    mRecord->client = new DeviceControlClientInterface();
    return 0;
}

bool LDeviceCommunicationInterface::IsClientConnected()
{
    return true;
}

bool LDeviceCommunicationInterface::ReportConnectionParam (std::int64_t value)
{
    // Loaded once, so the null test and the call below use the same pointer.
    DeviceCommunicationReceiver* receiver = mRecord->receiver.load();
    if (receiver == nullptr)
        return false;

    MutexLock lock (mRecord->mainLock);
    const bool connected = IsClientConnected();
    // For value 7 the receiver gets a list of one record with id 0xFFFFFFFC and the value [7,
    // true].
    const Variant fields[] = { Variant (value), Variant (connected) };
    ParamValue record;
    record.descriptor.id = kIdConnectionRecord;
    record.value.SetPackedList (fields, 2);
    ParamValues list;
    list.SetFromArray (&record, 1);
    receiver->ReceiveParamValues (list);
    return connected;
}

void LDeviceCommunicationInterface::Synchronize()
{
    // Taken and released at once. This waits for a ReportConnectionParam in progress, receiver
    // call included, but not for library calls, which run outside the lock.
    MutexLock lock (mRecord->mainLock);
}

void LDeviceCommunicationInterface::OnInitialized()
{
}

int LDeviceCommunicationInterface::FindDevices (const IArray<GUID>&, IArray<Variant>& devices)
{
    // Neither the filter nor a client is consulted, so this works before LoadClient.
    devices.SetCount (1);
    return 0;
}

int LDeviceCommunicationInterface::WaitForDeviceListChange (const IArray<GUID>& filter, IArray<Variant>& devices,
                                                            unsigned timeoutMs)
{
    Variant unused;
    DeviceControlClientInterface* client = GetClientAndDevice (unused);
    if (client == nullptr)
        return -1;

    // Each search overwrites devices, so the list to compare with has to be kept apart.
    Array<Variant> previous;
    previous.Assign (devices);
    unsigned elapsed = 0;
    for (;;)
    {
        Variant found;
        const int result = client->FindRemoteDevices (FilterData (filter), filter.GetCount(), &found, false);
        // Any negative library code becomes KZ_E_FAIL here, whereas FindRemoteDevices hands the
        // code on unchanged.
        if (result < 0)
            return KZ_E_FAIL;
        if (! IsSoundFoundList (found))
        {
            LogRefusedList ("device list");
            return KZ_E_FAIL;
        }

        ReplaceByItems (found, devices);
        if (! IsSameDeviceList (devices, previous))
            return 0;
        // Tested after the search, so a timeout of 0 still searches once. Only sleeps are counted,
        // in whole steps: with 600 the searches happen at 0, 250, 500 and 750, and the last one
        // returns 1.
        if (elapsed >= timeoutMs)
            return 1;
        std::this_thread::sleep_for (std::chrono::milliseconds (kSearchIntervalMs));
        elapsed += kSearchIntervalMs;
    }
}

int LDeviceCommunicationInterface::FindRemoteDevices (const IArray<GUID>& filter, IArray<Variant>& devices)
{
    Variant unused;
    DeviceControlClientInterface* client = GetClientAndDevice (unused);
    if (client == nullptr)
        return -1;

    Variant found;
    const int result = client->FindRemoteDevices (FilterData (filter), filter.GetCount(), &found, true);
    if (result < 0)
        return result;
    if (! IsSoundFoundList (found))
    {
        LogRefusedList ("device list");
        return KZ_E_FAIL;
    }
    // Reached only with a sound list, which is what leaves devices untouched on each failure
    // above.
    ReplaceByItems (found, devices);
    return result;
}

int LDeviceCommunicationInterface::ConnectDevice (const Variant& device)
{
    DeviceControlClientInterface* client;
    Variant stored;
    {
        MutexLock lock (mRecord->mainLock);
        client = mRecord->client;
        if (client == nullptr)
            return -1;
        // Stored before connecting, and only when a client exists. Until the first call here,
        // other calls pass a default-constructed Variant as the device.
        mRecord->device = device;
        stored = device;
    }
    // Runs unlocked, since a slow connection would otherwise block every call that needs the main
    // lock. The last argument comes back as the context of OnDeviceUpdate.
    return client->ConnectDevice (&stored, &LDeviceCommunicationInterface::OnDeviceUpdate, this);
}

int LDeviceCommunicationInterface::RequestParamRanges (const ParamRanges& ranges)
{
    Variant device;
    DeviceControlClientInterface* client = GetClientAndDevice (device);
    if (client == nullptr)
    {
        // Unlike the other requests, a missing client is also reported as an assertion here.
        KZ_ASSERT (false);
        return -1;
    }
    return client->RequestParamRanges (&device, &ranges);
}

int LDeviceCommunicationInterface::RequestParamValues (const ParamDescriptors& descriptors)
{
    Variant device;
    DeviceControlClientInterface* client = GetClientAndDevice (device);
    return client != nullptr ? client->RequestParamValues (&device, &descriptors) : -1;
}

int LDeviceCommunicationInterface::RequestParamValue (const ParamDescriptor& descriptor)
{
    Variant device;
    DeviceControlClientInterface* client = GetClientAndDevice (device);
    return client != nullptr ? client->RequestParamValue (&device, descriptor) : -1;
}

int LDeviceCommunicationInterface::GetParamRanges (ParamRanges& ranges, std::uint32_t reserved)
{
    Variant device;
    DeviceControlClientInterface* client = GetClientAndDevice (device);
    if (client == nullptr)
        return -1;
    return CheckReturnedList (client->GetParamRanges (&device, &ranges, reserved), ranges, "range list");
}

int LDeviceCommunicationInterface::GetParamValues (const ParamDescriptors& descriptors, ParamValues& values)
{
    Variant device;
    DeviceControlClientInterface* client = GetClientAndDevice (device);
    if (client == nullptr)
        return -1;
    return CheckReturnedList (client->GetParamValues (&device, &descriptors, &values), values, "value list");
}

int LDeviceCommunicationInterface::GetParamValue (const ParamDescriptor& descriptor, Variant& value)
{
    Variant device;
    DeviceControlClientInterface* client = GetClientAndDevice (device);
    if (client != nullptr)
        return CheckReturnedList (client->GetParamValue (&device, &descriptor, &value), value, "value");

    // Reached only without a client; with one, even these ids are answered by the library. The
    // device text still needs a client, so it normally gives -1 here.
    switch (descriptor.id)
    {
        case kIdDeviceConnected: value = Variant (IsClientConnected()); return 0;
        case kIdDeviceText: return GetDeviceTextParam (value);
        case kIdManufacturer: value.SetText ("Vell"); return 0;
        case kIdApplicationName: value.SetText ("KD31TestApp"); return 0;
        default: return KZ_E_FAIL;
    }
}

int LDeviceCommunicationInterface::SetParamValue (const ParamDescriptor& descriptor, const Variant& value)
{
    // Without a receiver every id is refused, including those meant for the library.
    if (mRecord->receiver.load() == nullptr)
        return KZ_E_FAIL;

    const std::int32_t id = static_cast<std::int32_t> (descriptor.id);
    // Handled before the client is looked up, so this id never reaches the library.
    if (id == -4)
        return ReportConnectionParam (value.GetInt64()) ? 0 : 1;
    // The three ids 0xFFFFFF0E to 0xFFFFFF10 are refused whether or not a client exists.
    if (id >= -242 && id <= -240)
        return KZ_E_FAIL;

    Variant device;
    DeviceControlClientInterface* client = GetClientAndDevice (device);
    if (client != nullptr)
        return client->SetParamValue (&device, &descriptor, &value);
    if (descriptor.id == kIdDeviceText)
        return SetDeviceTextParam (value);
    return KZ_E_FAIL;
}

int LDeviceCommunicationInterface::SetParamValues (const ParamValues& values)
{
    Variant device;
    DeviceControlClientInterface* client = GetClientAndDevice (device);
    return client != nullptr ? client->SetParamValues (&device, &values) : -1;
}

bool LDeviceCommunicationInterface::IsDeviceConnected()
{
    return true;
}

int LDeviceCommunicationInterface::GetDevice (Variant& device)
{
    if (GetClientAndDevice (device) == nullptr)
        return -1;
    // The device has been copied out by now. IsDeviceConnected is true in this class, so -3 takes
    // an override that returns false.
    return IsDeviceConnected() ? 0 : -3;
}

int LDeviceCommunicationInterface::DisconnectDevice()
{
    Variant device;
    DeviceControlClientInterface* client = GetClientAndDevice (device);
    // As the device stays stored, the destructor later sends a disconnect for it once more.
    return client != nullptr ? client->DisconnectDevice (&device) : -1;
}

int LDeviceCommunicationInterface::GetDeviceInfo (const Variant& device, DeviceInfo& info)
{
    // Fetched only because the client comes with it; the library is asked about the caller's
    // device.
    Variant unused;
    DeviceControlClientInterface* client = GetClientAndDevice (unused);
    return client != nullptr ? client->GetDeviceInfo (&device, &info) : -1;
}

int LDeviceCommunicationInterface::GetDeviceTextParam (Variant& value)
{
    Variant device;
    DeviceControlClientInterface* client = GetClientAndDevice (device);
    if (client == nullptr)
        return -1;
    const ParamDescriptor descriptor = DeviceTextDescriptor();
    return CheckReturnedList (client->GetParamValue (&device, &descriptor, &value), value, "value");
}

int LDeviceCommunicationInterface::SetDeviceTextParam (const Variant& value)
{
    Variant device;
    DeviceControlClientInterface* client = GetClientAndDevice (device);
    if (client == nullptr)
        return -1;
    const ParamDescriptor descriptor = DeviceTextDescriptor();
    return client->SetParamValue (&device, &descriptor, &value);
}

int LDeviceCommunicationInterface::GetOptions (unsigned& options)
{
    options = 0;
    return 0;
}

//==============================================================================
void LDeviceCommunicationInterface::SetReceiver (DeviceCommunicationReceiver* receiver)
{
    // Does not wait: a drain that has already loaded the old pointer may still call it.
    // SetDeliveryEnabled (false) beforehand waits for that drain.
    mRecord->receiver.store (receiver);
}

DeviceCommunicationReceiver* LDeviceCommunicationInterface::GetReceiver() const
{
    return mRecord->receiver.load();
}

void LDeviceCommunicationInterface::SetDeliveryEnabled (bool enabled)
{
    // Stored before the wait; the other way round, a drain could start after the wait and still
    // see delivery on. Turning delivery off from inside a queued ReceiveParamValues call would
    // request a lock that thread already holds.
    mRecord->deliveryEnabled.store (enabled);
    if (! enabled)
    {
        // Wait for a drain in progress.
        MutexLock lock (mRecord->deliveryLock);
    }
}

bool LDeviceCommunicationInterface::IsDeliveryEnabled() const
{
    return mRecord->deliveryEnabled.load();
}

void LDeviceCommunicationInterface::OnDeviceUpdate (void* context, void*, const ParamValues* batch)
{
    if (context == nullptr || batch == nullptr)
        return;
    // A sound value that is not a list is refused too, because the receiver expects a list of
    // records.
    if (batch->GetType() != kVariantPackedList || ! IsSoundPackedValue (*batch))
    {
        LogRefusedList ("update batch");
        return;
    }
    // ConnectDevice passed this very pointer type as void*, so the cast back must name the same
    // class.
    static_cast<LDeviceCommunicationInterface*> (context)->EnqueueBatch (*batch);
}

void LDeviceCommunicationInterface::EnqueueBatch (const ParamValues& batch)
{
    const RCPtr<LWrapper<ParamValues>> copy (new LWrapper<ParamValues> (batch));
    // Pushed before the gate is set, so the thread that wakes finds the batch in the queue.
    mRecord->updateQueue.Push (copy);
    mRecord->gate->Set();
}

std::uint32_t LDeviceCommunicationInterface::GetQueuedBatchCount() const
{
    return mRecord->updateQueue.GetCount();
}

void LDeviceCommunicationInterface::DeliverQueuedBatches()
{
    // Batches are removed only under this lock, so an entry seen by IsEmpty is still there for
    // Pop. The main lock is not held, so the receiver may call methods that take it.
    MutexLock lock (mRecord->deliveryLock);
    while (! mRecord->updateQueue.IsEmpty())
    {
        const RCPtr<LWrapper<ParamValues>> batch = mRecord->updateQueue.Pop();
        // Receiver and flag are read anew for each batch, after it has left the queue. If delivery
        // is turned off during the first of three batches, the other two are popped and dropped.
        DeviceCommunicationReceiver* receiver = mRecord->receiver.load();
        if (batch != nullptr && mRecord->deliveryEnabled.load() && receiver != nullptr)
            receiver->ReceiveParamValues (*batch);
    }
}

} // namespace KZ
