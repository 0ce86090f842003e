/*
 * Keeps a tree of parameter modules connected to a remote device and reports changes as posted
 * notifications. Start builds the notification handler, communication interface, cache and root
 * module in that order, publishes the whole tree once and connects to the first device found.
 * After that, connect and disconnect calls, failed writes and a worker thread lead to
 * EvaluateConnectionState, which derives the state from the link, the pending connect and the
 * remembered device. The worker retries connections and, when polling is on, watches the device
 * list. mMutex guards the target and remembered devices, the connection state and the device list;
 * waiting for the worker to end has to happen without it.
 */
#include "RootModuleEngine.h"

#include "RootModule.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "ObjectBase/Exception.h"
#include "Utilities/Threading/Deadline.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace KZ
{

namespace
{

// The engine posts the first three names and handles the fourth. A state change carries either one
// LParamValuePair or a batch of ParamValues, a connection change carries the new state, and a list
// change carries only the number of devices.
const char* const kStateChange = "NID_PARAM_MODULE_STATE_CHANGE";
const char* const kConnectionStateChange = "NID_DEVICE_CONNECTION_STATE_CHANGE";
const char* const kDeviceListChange = "NID_REMOTE_DEVICE_LIST_CHANGE";
const char* const kChangeRequest = "NID_PARAM_MODULE_CHANGE_REQ";

constexpr int kWorkerPriority = 5;
// Sleeps are cut into steps of this length, so a sleeping worker notices a stop request after
// about one step instead of a whole poll interval.
constexpr unsigned kSleepStepMs = 10;

// The registered engine, not counted: its destructor clears it. Lookups take
// their reference under the same lock, so none can take one once the
// destruction has begun.
std::mutex gApplicationEngineLock;
LRootModuleEngine* gApplicationEngine = nullptr;

} // namespace

int PostNotification (const RCPtr<LNotificationQueue>& queue, const char* name, const RCPtr<LRefCountedObject>& payload)
{
    if (queue == nullptr)
        return KZ_E_INVALIDARG;
    return queue->Post (LNotification::Create (name, payload.Get()));
}

// Returns a counted reference: TryAddRef takes it and Attach adopts it without counting again. The
// caller is expected to ask only while an engine is registered; otherwise the assertion fires and
// the result is null.
RCPtr<LRootModuleEngine> GetRootModuleEngine()
{
    RCPtr<LRootModuleEngine> engine;
    {
        std::lock_guard<std::mutex> lock (gApplicationEngineLock);
        // A count of 0: the destructor runs and is about to clear the entry.
        if (gApplicationEngine != nullptr && gApplicationEngine->TryAddRef())
            engine.Attach (gApplicationEngine);
    }
    KZ_ASSERT (engine != nullptr);
    return engine;
}

// Stores the bare pointer without taking a reference. Null removes the entry, and a new engine
// replaces the earlier one without touching it.
void SetApplicationRootModuleEngine (LRootModuleEngine* engine)
{
    std::lock_guard<std::mutex> lock (gApplicationEngineLock);
    gApplicationEngine = engine;
}

//==============================================================================
LRootModuleEngine::LRootModuleEngine() : mWorkerThread ("LRootModuleEngine")
{
}

LRootModuleEngine::~LRootModuleEngine()
{
    // No lookup may find an engine that is gone.
    {
        std::lock_guard<std::mutex> lock (gApplicationEngineLock);
        // Another engine may have been registered in the meantime; its entry has to stay.
        if (gApplicationEngine == this)
            gApplicationEngine = nullptr;
    }
    KZ_ASSERT (! mWorkerThread.IsRunning());
    // The root module got this engine's address in Initialize as the target of its change
    // callback, and it outlives several of the members while they are destroyed, so its delivery
    // has to end first.
    if (mRoot != nullptr)
        mRoot->DisableDelivery();
    // The members go in reverse order: subscriptions, mutex, remembered
    // device, the worker thread (joined), root module, cache, interface,
    // target, device list, handler.
}

// Run counts the worker's reference as contained, so the engine can be let go from outside while
// the loop is still running. The loop is therefore stopped before the base class drops its own
// references.
KZRESULT LRootModuleEngine::RemoveContainedReferences()
{
    StopWorker();
    return LNotificationClient::RemoveContainedReferences();
}

RCPtr<LDeviceCommunicationInterface> LRootModuleEngine::CreateCommunicationInterface()
{
    return RCPtr<LDeviceCommunicationInterface> (new LDeviceCommunicationInterface());
}

KZRESULT LRootModuleEngine::RegisterHandlers()
{
    if (mCenter == nullptr)
        return KZ_E_INVALIDARG;
    return mHandler->AddHandler (&LRootModuleEngine::OnParamModuleChangeRequest,
                                 RCPtr<LNotificationDistributor> (mCenter), kChangeRequest, 0);
}

// Throws only when the handler can't be registered, before anything else is built. A client
// library that fails to load is no error here: the tree is still created and published, but no
// device is searched for or connected, and the result is 0.
int LRootModuleEngine::Start (std::uint32_t firstParamID)
{
    mHandler = new LNotificationHandler<LRootModuleEngine> (this);
    mCenter = GetApplicationNotificationCenter();
    const KZRESULT registered = RegisterHandlers();
    if (registered != KZ_OK)
        KZ_THROW_FAILED_RESULT (registered);

    mCommunication = CreateCommunicationInterface();
    mCache = new LParamCache (kParamCount);

    Array<Variant> devices;
    mClientLoadFailed = mCommunication->LoadClient() < 0;
    if (! mClientLoadFailed)
        FindDevices (devices);

    mRoot = LRootModule::Create (mClientLoadFailed);
    // The cache and the communication interface must exist by now, since the root module is handed
    // both. Changes come back through the static PublishChanges with this engine as its argument.
    mRoot->Initialize (&LRootModuleEngine::PublishChanges, this, mCache, mCommunication,
                       static_cast<std::int32_t> (firstParamID));
    // ReceiveNotification dispatches nothing before this is set, so a change request can't reach a
    // half-built engine.
    mStarted = true;

    // The whole tree once, so that the views start from the model's values.
    ParamRange whole;
    whole.first = mRoot->GetFirstParamID();
    whole.count = static_cast<std::int32_t> (kParamCount);
    ParamRanges ranges;
    SetFromArray (ranges, &whole, 1);
    ParamDescriptors descriptors;
    SetFromRanges (descriptors, ranges);
    PublishParamValues (descriptors);

    if (! mClientLoadFailed && devices.GetCount() > 0)
        ConnectToDevice (devices.GetAt (0), false);
    return 0;
}

int LRootModuleEngine::FindDevices (IArray<Variant>& devices)
{
    return mCommunication->FindDevices (Array<GUID>(), devices);
}

//==============================================================================
// Connection state

LRootModuleEngine::DeviceConnectionState LRootModuleEngine::GetConnectionState()
{
    MutexLock lock (mMutex);
    return mConnectionState;
}

void LRootModuleEngine::GetTargetDevice (Variant& device)
{
    MutexLock lock (mMutex);
    device = mTargetDevice;
}

int LRootModuleEngine::GetDeviceInfo (const Variant& device, DeviceInfo& info)
{
    return mCommunication != nullptr ? mCommunication->GetDeviceInfo (device, info) : KZ_E_FAIL;
}

bool LRootModuleEngine::IsDeviceAvailable (const Variant& device)
{
    // An empty device, a missing interface and a failed query all count as not available, so
    // callers need no error path of their own.
    if (device.IsEmpty() || mCommunication == nullptr)
        return false;
    DeviceInfo info = {};
    if (mCommunication->GetDeviceInfo (device, info) < 0)
        return false;
    return info.available != 0;
}

bool LRootModuleEngine::IsTargetAvailable()
{
    MutexLock lock (mMutex);
    return IsDeviceAvailable (mTargetDevice);
}

// The caller must hold mMutex. Only a real change is posted, which is why EvaluateConnectionState
// can run on every worker pass without flooding the receivers.
void LRootModuleEngine::SetConnectionStateLocked (DeviceConnectionState state)
{
    if (state == mConnectionState)
        return;
    mConnectionState = state;
    RCPtr<LHolder<DeviceConnectionState>> payload (new LHolder<DeviceConnectionState>());
    payload->Set (state);
    Post (kConnectionStateChange, RCPtr<LRefCountedObject> (payload));
}

// The order of the tests is the priority: an existing link wins over a pending connect, and that
// over an automatic reconnect. If none applies, the state is kDisconnected.
void LRootModuleEngine::EvaluateConnectionState()
{
    MutexLock lock (mMutex);
    DeviceConnectionState state = kDisconnected;
    if (mCommunication != nullptr && mCommunication->IsDeviceConnected())
    {
        state = kConnected;
    }
    else if (mPendingConnect)
    {
        KZ_ASSERT (IsDeviceAvailable (mTargetDevice));
        state = kConnecting;
    }
    else if (mAutoReconnect && IsDeviceAvailable (mTargetDevice))
    {
        // Only the step out of kConnected remembers the target. Example: the link to an available
        // device A drops, so A is remembered and the state becomes kReconnecting; on the next
        // evaluation the old state is kReconnecting, A is still remembered, and the state stays. A
        // target that was never connected leaves the remembered device empty and gives
        // kDisconnected.
        if (mConnectionState == kConnected)
            mRememberedDevice = mTargetDevice;
        state = mRememberedDevice.IsEmpty() ? kDisconnected : kReconnecting;
    }
    SetConnectionStateLocked (state);
}

// With retry, a failed connect to an available device is left pending for the worker, and the
// state becomes kConnecting; without retry, the target is forgotten. The failure code is returned
// in both cases. The device must not be a reference to mTargetDevice, because Disconnect clears
// that before the value is used.
int LRootModuleEngine::ConnectToDevice (const Variant& device, bool retry)
{
    if (mRoot == nullptr)
        return KZ_E_FAIL;
    // While this is set, Disconnect neither evaluates the state nor asks the worker to stop. Both
    // wait until the outcome of the new connection is known.
    mConnectInProgress = true;
    Disconnect();

    int result;
    bool startWorker = false;
    {
        MutexLock lock (mMutex);
        result = mRoot->Connect (device);
        if (result >= 0)
        {
            mTargetDevice = device;
            // A connected device gets the worker too, which notices a lost link and reconnects.
            // StopWorkerIfIdle below ends it again if there is nothing to watch.
            startWorker = IsDeviceAvailable (mTargetDevice);
        }
        else if (! retry)
        {
            mTargetDevice.Clear();
        }
        else if (IsDeviceAvailable (device))
        {
            mPendingConnect = true;
            mTargetDevice = device;
            startWorker = true;
        }
        else
        {
            KZ_ASSERT (false);
        }
    }
    // Outside the lock: a worker that is stopping may need it to end, and
    // the start waits for that end.
    if (startWorker)
        StartWorker();

    mConnectInProgress = false;
    EvaluateConnectionState();
    StopWorkerIfIdle();
    return result;
}

int LRootModuleEngine::Disconnect()
{
    if (mCommunication == nullptr)
        return KZ_E_FAIL;
    int result;
    {
        MutexLock lock (mMutex);
        // All three are cleared together with the link. A leftover pending or remembered device
        // would make the worker connect again right after a requested disconnect.
        mPendingConnect = false;
        mRememberedDevice.Clear();
        mTargetDevice.Clear();
        result = mCommunication->DisconnectDevice();
    }
    if (! mConnectInProgress)
    {
        EvaluateConnectionState();
        StopWorkerIfIdle();
    }
    return result;
}

void LRootModuleEngine::SetAutoReconnect (bool on)
{
    if (on)
    {
        mAutoReconnect = true;
        return;
    }
    // The exchange lets only the call that really switches the option off go on. Run reads the
    // remembered device under the same lock, so once it is empty no reconnect starts, even if the
    // state still says kReconnecting.
    if (mAutoReconnect.exchange (false) && mWorkerThread.IsRunning())
    {
        MutexLock lock (mMutex);
        mRememberedDevice.Clear();
    }
}

//==============================================================================
// The worker

bool LRootModuleEngine::IsWorkerRunning()
{
    return mWorkerThread.IsRunning();
}

// Returns 1 if the worker is already running, 0 if it was started, and a negative code on failure.
// A worker that has been asked to stop is waited for first: clearing the flag while its loop still
// runs would revive that loop.
int LRootModuleEngine::StartWorker()
{
    if (mWorkerThread.IsRunning())
    {
        if (! mStopRequested)
            return 1;
        if (! StopWorker())
        {
            KZ_ASSERT (false);
            return KZ_E_FAIL;
        }
    }
    mStopRequested = false;
    const KZRESULT triggered = mWorkerThread.Trigger (RCPtr<LThreadWorker> (this), nullptr, kWorkerPriority);
    if (triggered < 0)
        mStopRequested = true;
    // A positive result of Trigger becomes 0, because 1 is reserved for a worker that was already
    // running.
    return triggered < 0 ? triggered : 0;
}

// Polls about once per millisecond, at most kStopPolls times, and returns false if the worker is
// still running then. Don't call it with mMutex held: the worker may need that lock to finish its
// pass.
bool LRootModuleEngine::StopWorker()
{
    if (! mWorkerThread.IsRunning())
        return true;
    mStopRequested = true;
    for (unsigned i = 0; i < kStopPolls && mWorkerThread.IsRunning(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return ! mWorkerThread.IsRunning();
}

// Only asks for the stop and doesn't wait; StartWorker copes with a loop that is still ending.
// Polling or a connect in progress keeps the worker, and so does a state of kConnecting or
// kReconnecting.
void LRootModuleEngine::StopWorkerIfIdle()
{
    if (! mWorkerThread.IsRunning() || mStopRequested || mPollingEnabled || mConnectInProgress)
        return;
    const DeviceConnectionState state = GetConnectionState();
    if (state == kDisconnected || (state == kConnected && ! IsTargetAvailable()))
        mStopRequested = true;
}

void LRootModuleEngine::SleepUnlessStopped (unsigned ms)
{
    // The length is rounded up to whole steps: 25 ms gives steps at 0, 10 and 20, so about 30 ms.
    for (unsigned slept = 0; slept < ms && ! mStopRequested; slept += kSleepStepMs)
        std::this_thread::sleep_for (std::chrono::milliseconds (kSleepStepMs));
}

int LRootModuleEngine::Run (const RCPtr<LRefCountedObject>&)
{
    // The threader's reference to this engine is ours while the loop runs.
    AdjustContainedRefCount (+1);
    if (mCenter == nullptr)
    {
        AdjustContainedRefCount (-1);
        return 0;
    }

    Array<Variant> scratch;
    int passes = 0;
    bool searchAgain = false;
    while (! mStopRequested)
    {
        if (IsTargetAvailable())
        {
            // Takes the lock itself, so it runs before the lock below. It turns a lost link into
            // kReconnecting, which lets the same pass already try to connect.
            EvaluateConnectionState();
            MutexLock lock (mMutex);
            if (mConnectionState == kConnecting || mConnectionState == kReconnecting)
            {
                const Variant device = mConnectionState == kConnecting ? mTargetDevice : mRememberedDevice;
                if (! device.IsEmpty() && mRoot->Connect (device) >= 0)
                {
                    // Each kind of attempt clears its own mark. A pending flag left set would make
                    // the next lost link count as kConnecting, since that test comes before the
                    // reconnect.
                    if (mConnectionState == kReconnecting)
                        mRememberedDevice.Clear();
                    else
                        mPendingConnect = false;
                    SetConnectionStateLocked (kConnected);
                }
            }
        }

        if (mPollingEnabled)
            PollDeviceList (scratch, passes, searchAgain);
        else
            SleepUnlessStopped (kPollIntervalMs);
    }

    AdjustContainedRefCount (-1);
    return 0;
}

// passes and searchAgain live in Run and carry over between calls. Starting from 0, eight calls
// wait for a change and raise passes to 8; the ninth does the full search and starts again at 0.
void LRootModuleEngine::PollDeviceList (Array<Variant>& scratch, int& passes, bool& searchAgain)
{
    if (passes > 7 || searchAgain)
    {
        // Now and then one full search, which the library may ask to repeat.
        passes = 0;
        scratch.RemoveAll();
        const int result = mCommunication->FindRemoteDevices (Array<GUID>(), scratch);
        // The search can outlast a stop request; its result is then dropped, and no list change is
        // posted after the stop.
        if (mStopRequested)
            return;
        if (result >= 0)
        {
            // A result of 1 makes the next pass search again at once instead of waiting for a
            // change. A failed search leaves the flag as it was.
            searchAgain = result == 1;
            bool changed;
            {
                MutexLock lock (mMutex);
                changed = ! IsSameDeviceList (scratch, mDeviceList);
            }
            if (changed)
                PostDeviceListChange (scratch);
        }
        SleepUnlessStopped (kPollIntervalMs);
        return;
    }

    {
        MutexLock lock (mMutex);
        scratch.Assign (mDeviceList);
    }
    ++passes;
    // Runs on a copy of the known list and without the lock, so other threads can read the list
    // and the state meanwhile. Only a result of 0 is taken as a change, with the new list in
    // scratch. The call is given the poll interval, so no sleep follows.
    const int result = mCommunication->WaitForDeviceListChange (Array<GUID>(), scratch, kPollIntervalMs);
    if (result == 0 && ! mStopRequested)
        PostDeviceListChange (scratch);
    searchAgain = false;
}

void LRootModuleEngine::PostDeviceListChange (const Array<Variant>& devices)
{
    // Storing and posting happen under one lock, so the notifications go out in the order in which
    // the lists were stored.
    MutexLock lock (mMutex);
    mDeviceList.Assign (devices);
    RCPtr<LHolder<unsigned>> payload (new LHolder<unsigned>());
    payload->Set (mDeviceList.GetCount());
    Post (kDeviceListChange, RCPtr<LRefCountedObject> (payload));
}

int LRootModuleEngine::EnableDeviceListPolling (bool on)
{
    if (on == mPollingEnabled)
        return 0;
    mPollingEnabled = on;
    if (! on)
    {
        StopWorkerIfIdle();
        return 0;
    }
    if (mCommunication == nullptr)
    {
        mPollingEnabled = false;
        return KZ_E_FAIL;
    }
    // The first enumeration runs once per engine and its result is kept. If it failed, each later
    // attempt to switch polling on returns the same error without asking again.
    if (! mEnumerationDone)
    {
        Array<Variant> scratch;
        mEnumerationResult = mCommunication->WaitForDeviceListChange (Array<GUID>(), scratch, 0);
        mEnumerationDone = true;
    }
    if (mEnumerationResult < 0)
    {
        mPollingEnabled = false;
        return mEnumerationResult;
    }
    // mPollingEnabled is already set here; otherwise StopWorkerIfIdle could end the worker again
    // while no device is connected.
    StartWorker();
    return mEnumerationResult;
}

int LRootModuleEngine::GetDeviceList (IArray<Variant>& devices)
{
    // With polling on, the worker keeps mDeviceList current and a copy is enough. Otherwise the
    // interface is asked now; if that fails, the stored list is emptied and the caller's array
    // stays as it was.
    if (! mPollingEnabled)
    {
        if (mCommunication == nullptr)
            return KZ_E_FAIL;
        Array<Variant> found;
        const int result = mCommunication->WaitForDeviceListChange (Array<GUID>(), found, 0);
        MutexLock lock (mMutex);
        mDeviceList.Assign (found);
        if (result < 0)
        {
            mDeviceList.RemoveAll();
            return result;
        }
    }
    MutexLock lock (mMutex);
    devices.Assign (mDeviceList);
    return 0;
}

//==============================================================================
// Parameters

int LRootModuleEngine::SetParamValue (const ParamDescriptor& descriptor, const Variant& value)
{
    if (GetConnectionState() != kConnected || mRoot == nullptr)
    {
        gDebugTracer.LogLine (1, "LRootModuleEngine::SetParamValue failed because device is not connected.");
        return KZ_E_FAIL;
    }
    const int result = mRoot->SetRootParamValue (descriptor, value);
    if (result < 0)
    {
        gDebugTracer.LogLine (1, "LRootModuleEngine::SetParamValue failed. - Updating Connection State.");
        // A failed write may be the first sign of a lost link, so the state is checked now rather
        // than on the worker's next pass.
        EvaluateConnectionState();
    }
    return result;
}

int LRootModuleEngine::GetParamValue (const ParamDescriptor& descriptor, Variant& value)
{
    if (mRoot == nullptr)
    {
        value.Clear();
        return KZ_E_FAIL;
    }
    return mRoot->GetRootParamValue (descriptor, value);
}

std::uint32_t LRootModuleEngine::GetFirstParamID() const
{
    return mRoot != nullptr ? static_cast<std::uint32_t> (mRoot->GetFirstParamID()) : 0;
}

// Fills the entries from startIndex on and grows the array only if needed, keeping the entries
// outside the range. Example: startIndex 2 and count 3 need 5 entries, and 2 to 4 receive the ids
// first to first + 2. A negative startIndex empties the array and starts at 0; a negative count is
// treated as 0.
int LRootModuleEngine::GetParamValues (const ParamRange& range, IArray<ParamValue>& values, std::int32_t startIndex)
{
    if (startIndex < 0)
    {
        values.RemoveAll();
        startIndex = 0;
    }
    const std::int32_t count = std::max (range.count, 0);
    const std::uint32_t end = static_cast<std::uint32_t> (startIndex) + static_cast<std::uint32_t> (count);
    if (values.GetCount() < end)
        values.SetCount (end);
    // Unsigned arithmetic: a range that runs past the largest id wraps
    // instead of overflowing.
    for (std::uint32_t k = 0; k < static_cast<std::uint32_t> (count); ++k)
    {
        ParamValue& record = values.GetAt (static_cast<std::uint32_t> (startIndex) + k);
        record.descriptor.id = static_cast<std::uint32_t> (range.first) + k;
        record.descriptor.qualifier.Clear();
        GetParamValue (record.descriptor, record.value);
    }
    return 0;
}

int LRootModuleEngine::SubscribeParamValue (const ParamDescriptor& descriptor)
{
    KZ_ASSERT (false); // nothing in the system subscribes; kept for other clients
    MutexLock lock (mMutex);
    std::uint32_t low = 0;
    std::uint32_t high = mSubscriptions.GetCount();
    // Binary search for the first entry not less than the descriptor. Inserting there keeps the
    // list sorted and free of duplicates, which the next search relies on.
    while (low < high)
    {
        const std::uint32_t middle = (low + high) / 2;
        if (mSubscriptions.GetAt (middle) < descriptor)
            low = middle + 1;
        else
            high = middle;
    }
    if (low < mSubscriptions.GetCount() && mSubscriptions.GetAt (low) == descriptor)
        mSubscriptions.GetAt (low) = descriptor;
    else
        mSubscriptions.Insert (low, descriptor);

    const std::uint32_t now = GetMillisecondCounter();
    // A result of 1 means that nothing was requested now. The descriptor stays in the list, and
    // the next request sends the whole list, so it isn't lost.
    if (mConnectionState != kConnected || now - mLastRequestTime <= mRequestInterval)
        return 1;
    mLastRequestTime = now;
    ParamDescriptors list;
    SetFromArray (list, mSubscriptions);
    const int result = mCommunication->RequestParamValues (list);
    return result < 0 ? result : 0;
}

//==============================================================================
// Publishing

void LRootModuleEngine::PublishChanges (LRootModuleEngine* engine, const IArray<ParamValue>& values)
{
    if (engine != nullptr)
        engine->PublishChanges (values);
}

void LRootModuleEngine::PublishChanges (const IArray<ParamValue>& values)
{
    const std::uint32_t count = values.GetCount();
    if (count == 0)
        return;
    // One or two values go out as separate pairs, three or more as one batch: 2 changes make two
    // notifications, 3 make one. Receivers of the state change must therefore handle both payload
    // types.
    if (count <= 2)
    {
        for (std::uint32_t i = 0; i < count; ++i)
            PublishParamValue (values.GetAtConst (i).descriptor, values.GetAtConst (i).value);
        return;
    }
    RCPtr<LWrapper<ParamValues>> batch (new LWrapper<ParamValues>());
    SetFromArray (*batch, values);
    Post (kStateChange, RCPtr<LRefCountedObject> (batch));
}

int LRootModuleEngine::PublishParamValue (const ParamDescriptor& descriptor, const Variant& value)
{
    return Post (kStateChange, RCPtr<LRefCountedObject> (new LParamValuePair (descriptor, value)));
}

int LRootModuleEngine::PublishParamValues (const ParamDescriptors& descriptors)
{
    const std::uint32_t count = descriptors.GetPackedCount();
    if (count == 0 || mRoot == nullptr)
        return 0;
    Array<ParamValue> values;
    values.SetCount (count);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        ParamValue& record = values.GetAt (i);
        // A descriptor that can't be read gets an id of all ones and no qualifier. The record
        // keeps its place, so the values stay in the order of the descriptors.
        if (GetAt (descriptors, i, record.descriptor) != 0)
        {
            record.descriptor.id = 0xFFFFFFFFu;
            record.descriptor.qualifier.Clear();
        }
        mRoot->GetRootParamValue (record.descriptor, record.value);
    }
    PublishChanges (values);
    return 0;
}

int LRootModuleEngine::Post (const char* name, const RCPtr<LRefCountedObject>& payload)
{
    return PostNotification (RCPtr<LNotificationQueue> (mCenter), name, payload);
}

//==============================================================================
// Notifications

NotificationHandlerResultCode LRootModuleEngine::ReceiveNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                     const ConstRCPtr<LNotification>& notification)
{
    if (mHandler == nullptr || ! mStarted)
        return 0;
    return mHandler->Dispatch (sender, notification);
}

KZRESULT LRootModuleEngine::UnregisterForNotification (const RCPtr<LNotificationDistributor>& distributor,
                                                       const char* name)
{
    // The handler's entry goes first, so that nothing is dispatched for a registration the base
    // class is about to remove.
    if (mHandler != nullptr)
        mHandler->RemoveHandler (distributor, name);
    return LNotificationClient::UnregisterForNotification (distributor, name);
}

NotificationHandlerResultCode LRootModuleEngine::OnParamModuleChangeRequest (const RCPtr<LNotificationDistributor>&,
                                                                             const ConstRCPtr<LNotification>& notification)
{
    // Another payload type or a missing notification gives null here and ends in the assertion.
    // The result of SetParamValue isn't passed back to the sender; a failure shows only in the
    // trace and, if the link is gone, in a connection state change.
    const LParamValuePair* request =
        notification != nullptr ? dynamic_cast<const LParamValuePair*> (notification->GetPayload().Get()) : nullptr;
    if (request != nullptr)
        SetParamValue (request->GetKey(), request->GetValue());
    else
        KZ_ASSERT (false);
    return 1;
}

} // namespace KZ
