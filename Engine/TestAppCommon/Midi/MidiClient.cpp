/*
 * Connects a client to named MIDI ports, passes captured messages to a receiver and sends messages
 * out; an encoder client on top turns two given messages into steps of -1 and 1. Open and later
 * connection reports both go through OpenPorts, which first closes whatever is open. Four locks
 * divide the client's state: one for opening, closing and settings, one for the port handles, one
 * for the capture window and one for the receiver. Captured messages reach the receiver through
 * OnCapturedData, which does not take the operation lock itself.
 */
#include "TestAppCommon/Midi/MidiClient.h"

#include "MidiAndAudio/Midi/MidiDeviceStatusChecker.h"
#include "Notification/NotificationCenter.h"
#include "ObjectBase/Assertion.h"
#include "ObjectBase/Exception.h"
#include "TestAppCommon/Midi/MidiManager.h"
#include "TestAppCommon/Midi/MidiMessageHelpers.h"

namespace KZ
{

namespace
{

RCPtr<LNotificationDistributor> AppCenter()
{
    return RCPtr<LNotificationDistributor> (GetApplicationNotificationCenter().Get());
}

} // namespace

// The default for receivers that have no use for the arrival number: it is dropped here. A
// receiver that needs it overrides this method, as LEncoderMidiClient does.
void LMidiClientCallbackReceiver::OnMidiMessageArrived (const MidiMessage& message, std::uint32_t timeMs, std::uint64_t)
{
    OnMidiMessage (message, timeMs);
}

RCPtr<LMidiClient> LMidiClient::Create (const StringT& capturePortName, const StringT& renderPortName,
                                        const RCPtr<LMidiClientCallbackReceiver>& receiver)
{
    return RCPtr<LMidiClient> (new LMidiClient (capturePortName, renderPortName, receiver));
}

LMidiClient::LMidiClient (const StringT& capturePortName, const StringT& renderPortName,
                          const RCPtr<LMidiClientCallbackReceiver>& receiver)
    : mCapturePortName (capturePortName), mRenderPortName (renderPortName), mReceiver (receiver)
{
    // Construction only sets up the handler; no port is touched until Open.
    mHandler = new LNotificationHandler<LMidiClient> (this);
    if (mHandler == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to create LNotificationHandler");
}

LMidiClient::~LMidiClient()
{
    // Close may have run already from RemoveContainedReferences. A second run finds null handles
    // and changes nothing more.
    Close();
}

NotificationHandlerResultCode LMidiClient::ReceiveNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                const ConstRCPtr<LNotification>& notification)
{
    return mHandler != nullptr ? mHandler->Dispatch (sender, notification) : 0;
}

KZRESULT LMidiClient::UnregisterForNotification (const RCPtr<LNotificationDistributor>& distributor, const char* name)
{
    if (mHandler != nullptr)
        mHandler->RemoveHandler (distributor, name);
    return LNotificationClient::UnregisterForNotification (distributor, name);
}

// Closing cannot be left to the destructor: an installed filter entry holds a reference to this
// client, and the destructor would not run while that exists.
KZRESULT LMidiClient::RemoveContainedReferences()
{
    Close();
    return LNotificationClient::RemoveContainedReferences();
}

// Subscribing, unsubscribing and the checks for a handler must all use the same name, so the
// answer may not change while a subscription exists. That is why ListenInInputOrder asserts that
// the client is closed.
const char* LMidiClient::CaptureNotification() const noexcept
{
    return mInInputOrder.load() ? kNidMidiDataCapturedInInputOrder : kNidMidiDataCaptured;
}

// Called under the operation lock. Since writers of mComm hold that lock too, it can be read here
// without the handles lock.
KZRESULT LMidiClient::SubscribeCapturedData()
{
    if (mComm == nullptr)
        return KZ_E_INVALIDARG;
    return mHandler->AddHandler (&LMidiClient::OnCapturedData, RCPtr<LNotificationDistributor> (mComm.Get()),
                                 CaptureNotification(), 0);
}

void LMidiClient::UnsubscribeCapturedData()
{
    if (mComm == nullptr)
        return;
    const RCPtr<LNotificationDistributor> comm (mComm.Get());
    // A client opened with capture disabled has no subscription, so closing it must be able to
    // pass through here without one.
    if (mHandler->HasHandler (comm, CaptureNotification()))
        mHandler->UnregisterHandler (comm, CaptureNotification());
}

void LMidiClient::ListenInInputOrder()
{
    MutexLock lock (mOperationLock);
    KZ_ASSERT (! mIsOpen);
    mInInputOrder.store (true);
}

// The port layer's entry holds a reference to this client, counted as
// contained: marked after it is taken, unmarked before it is dropped, so the
// count never looks like the last outside reference going.
void LMidiClient::RemoveInstalledFilter()
{
    // The flag ties each lowering of the count to one earlier raise, so repeated calls from
    // ClosePorts do not lower it twice.
    if (! mFilterInstalled || mComm == nullptr)
        return;
    AdjustContainedRefCount (-1);
    mFilterInstalled = false;
    mComm->SetMessageFilter (RCPtr<LNotificationClient> (this), nullptr);
}

void LMidiClient::InstallFilter()
{
    if (mComm == nullptr)
        return;
    // Taking the old entry out first keeps the contained count at one per client when a filter is
    // replaced. With a null mFilter the call ends there, leaving no filter installed.
    RemoveInstalledFilter();
    if (mFilter != nullptr)
    {
        mComm->SetMessageFilter (RCPtr<LNotificationClient> (this), mFilter);
        AdjustContainedRefCount (1);
        mFilterInstalled = true;
    }
}

// Under the operation lock (which every writer of the handles holds).
KZRESULT LMidiClient::ClosePorts()
{
    // Both steps need mComm and return early without it, so they must come before the handles are
    // moved away.
    UnsubscribeCapturedData();
    RemoveInstalledFilter();
    RCPtr<LRefCountedObject> render, capture;
    RCPtr<LMidiCommInterface> comm;
    {
        MutexLock lock (mHandlesLock);
        render = std::move (mRenderPort);
        capture = std::move (mCapturePort);
        comm = std::move (mComm);
    }
    // A record still on its way from the closed port no longer matches in OnCapturedData, unless
    // its port id is 0.
    mCapturePortId.store (0);
    // Released outside the handles lock: closing a device or the port layer
    // waits for the input and delivery threads.
    render = nullptr;
    capture = nullptr;
    // The explicit resets fix the order: ports first, port layer last. Left to scope exit, the
    // locals would go in reverse order of declaration, with the port layer first.
    comm = nullptr;
    return KZ_OK;
}

// Runs under the operation lock and starts from a closed state, so a reconnect never mixes old and
// new handles. Each failure path ends in ClosePorts, so a failed call leaves no port half open.
KZRESULT LMidiClient::OpenPorts()
{
    ClosePorts();
    if (mCapturePortName.IsEmpty() && mRenderPortName.IsEmpty())
    {
        ClosePorts();
        return KZ_E_INVALIDARG;
    }
    const RCPtr<LMidiManager> manager = GetApplicationMidiManager();
    if (manager == nullptr)
    {
        KZ_ASSERT (false);
        ClosePorts();
        return KZ_E_FAIL;
    }
    RCPtr<LMidiCommInterface> comm = manager->GetMidiComm();
    if (comm == nullptr)
    {
        KZ_ASSERT (false);
        ClosePorts();
        return KZ_E_FAIL;
    }
    {
        MutexLock lock (mHandlesLock);
        mComm = comm;
    }

    KZRESULT result = KZ_OK;
    if (! mRenderPortName.IsEmpty())
    {
        RCPtr<LRefCountedObject> render;
        result = manager->OpenRenderPort (mRenderPortName, render);
        {
            MutexLock lock (mHandlesLock);
            mRenderPort = render;
        }
        // The handle was stored before the result is looked at; on failure ClosePorts clears it
        // along with mComm.
        if (result < 0)
        {
            ClosePorts();
            return result;
        }
    }
    // A client that only renders stops here: no capture port, no subscription, and the result is
    // that of the render port.
    if (mCapturePortName.IsEmpty())
    {
        InstallFilter();
        return result;
    }

    RCPtr<LRefCountedObject> capture;
    result = manager->OpenCapturePort (mCapturePortName, capture);
    {
        MutexLock lock (mHandlesLock);
        mCapturePort = capture;
    }
    // Set before subscribing, since OnCapturedData compares each record with this id and would
    // drop the first ones otherwise.
    mCapturePortId.store (comm->GetPortId (capture));
    if (result >= 0)
    {
        // The port is open but nobody listens yet; a later EnableCapture (true) adds the
        // subscription.
        if (! mCaptureEnabled)
        {
            InstallFilter();
            return result;
        }
        result = SubscribeCapturedData();
        KZ_ASSERT (result >= 0);
        if (result >= 0)
        {
            InstallFilter();
            return result;
        }
    }
    ClosePorts();
    return result;
}

KZRESULT LMidiClient::Open()
{
    MutexLock lock (mOperationLock);
    const KZRESULT result = OpenPorts();
    // After a failed Open the client does not listen for connection reports, so a device that
    // appears later does not open it; the caller has to call Open again.
    mIsOpen = result >= 0;
    if (mIsOpen)
    {
        const KZRESULT subscribed = mHandler->AddHandler (&LMidiClient::OnConnectionStatus, AppCenter(),
                                                          kNidMidiInputDeviceConnectionStatusChanged, 0);
        KZ_ASSERT (subscribed >= 0);
    }
    return result;
}

KZRESULT LMidiClient::Close()
{
    MutexLock lock (mOperationLock);
    if (mHandler != nullptr)
    {
        const RCPtr<LNotificationDistributor> center = AppCenter();
        if (mHandler->HasHandler (center, kNidMidiInputDeviceConnectionStatusChanged))
            mHandler->UnregisterHandler (center, kNidMidiInputDeviceConnectionStatusChanged);
        ClosePorts();
    }
    // A connection report that was waiting for the operation lock sees false here and does
    // nothing, so it cannot reopen a closed client.
    mIsOpen = false;
    return KZ_OK;
}

// May be called before Open: the wish is kept in mCaptureEnabled, and OpenPorts subscribes
// accordingly. On an open client, enabling subscribes at once unless a subscription is already
// there.
void LMidiClient::EnableCapture (bool enable)
{
    MutexLock lock (mOperationLock);
    mCaptureEnabled = enable;
    {
        MutexLock window (mWindowLock);
        mCaptureWindow.Switch (enable);
    }
    // Switched off, the registration stays: messages that came before are
    // still on their way.
    if (! mIsOpen || ! enable || mComm == nullptr
        || mHandler->HasHandler (RCPtr<LNotificationDistributor> (mComm.Get()), CaptureNotification()))
        return;
    const KZRESULT result = SubscribeCapturedData();
    KZ_ASSERT (result >= 0);
}

// Also works on a closed client: InstallFilter returns early without a port layer, and OpenPorts
// installs the stored filter later.
void LMidiClient::SetMessageFilter (const RCPtr<LIMidiFilterByIncludePrefixList>& filter)
{
    MutexLock lock (mOperationLock);
    mFilter = filter;
    InstallFilter();
}

RCPtr<LIMidiFilterByIncludePrefixList> LMidiClient::GetMessageFilter() const
{
    MutexLock lock (mOperationLock);
    return mFilter;
}

// Takes only the handles lock, so it does not wait behind an Open or Close that holds the
// operation lock for long.
bool LMidiClient::IsCapturePortOpen() const
{
    MutexLock lock (mHandlesLock);
    return mComm != nullptr && mCapturePort != nullptr;
}

bool LMidiClient::IsRenderPortOpen() const
{
    MutexLock lock (mHandlesLock);
    return mComm != nullptr && mRenderPort != nullptr;
}

void LMidiClient::SetCallbackReceiver (const RCPtr<LMidiClientCallbackReceiver>& receiver)
{
    // Released after the lock, on this thread.
    RCPtr<LMidiClientCallbackReceiver> previous;
    // OnCapturedData holds this lock during the callback, so the exchange waits for a delivery
    // running on another thread. Once this returns, the old receiver gets no new calls from this
    // client.
    MutexLock lock (mDeliveryLock);
    previous = std::move (mReceiver);
    mReceiver = receiver;
}

NotificationHandlerResultCode LMidiClient::OnCapturedData (const RCPtr<LNotificationDistributor>&,
                                                           const ConstRCPtr<LNotification>& notification)
{
    if (notification == nullptr)
        return 1;
    // The port layer can report records of other ports as well; a different payload type or port
    // id is passed over.
    const auto* record = dynamic_cast<const LMidiCaptureNotificationData*> (notification->GetPayload().Get());
    if (record == nullptr || record->portId != mCapturePortId.load())
        return 1;
    {
        // The window has a lock of its own because this method must not wait for the operation
        // lock: ClosePorts holds that lock while it waits for the delivery thread.
        MutexLock window (mWindowLock);
        if (! mCaptureWindow.Admit (record->arrival))
            return 1;
    }
    // No counted copy: the last reference to a receiver must never go on
    // this thread.
    MutexLock lock (mDeliveryLock);
    LMidiClientCallbackReceiver* const receiver = mReceiver.Get();
    if (receiver != nullptr)
        receiver->OnMidiMessageArrived (MidiMessage (record->data), record->timeMs, record->arrival);
    return 1;
}

NotificationHandlerResultCode LMidiClient::OnConnectionStatus (const RCPtr<LNotificationDistributor>&,
                                                               const ConstRCPtr<LNotification>& notification)
{
    if (notification == nullptr)
        return 1;
    MutexLock lock (mOperationLock);
    if (! mIsOpen)
        return 1;
    const auto* status = dynamic_cast<const LMidiDeviceConnectionStatusChangedNotification*> (notification->GetPayload().Get());
    if (status == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    // Only the capture port's name is compared, yet both ports are closed and reopened together.
    // mIsOpen stays true across a disconnect, which is what lets the next connected report open
    // the ports again.
    if (status->name == mCapturePortName)
    {
        if (status->status == LMidiDeviceConnectionStatusChangedNotification::kConnected)
            OpenPorts();
        else if (status->status == LMidiDeviceConnectionStatusChangedNotification::kDisconnected)
            ClosePorts();
    }
    return 1;
}

KZRESULT LMidiClient::RenderMessage (const MidiMessage& message)
{
    // The copies keep the port layer and the port alive through the send,
    // whatever a connection report does meanwhile.
    RCPtr<LMidiCommInterface> comm;
    RCPtr<LRefCountedObject> render;
    {
        MutexLock lock (mHandlesLock);
        comm = mComm;
        render = mRenderPort;
    }
    // This is also the answer while the device is disconnected, as ClosePorts has then emptied
    // both handles.
    if (comm == nullptr || render == nullptr)
        return KZ_E_NOTAVAILABLE;
    return comm->Render (render, message);
}

// Stops at the first failure and returns it. If the third of five messages fails, two have gone
// out already and the last two are not tried. An empty list gives KZ_S_FALSE; otherwise the result
// is that of the last message sent.
KZRESULT LMidiClient::RenderMessages (const IArray<MidiMessage>& messages)
{
    KZRESULT result = KZ_S_FALSE;
    for (std::uint32_t i = 0; i < messages.GetCount(); ++i)
    {
        result = RenderMessage (messages.GetAtConst (i));
        if (result < 0)
            break;
    }
    return result;
}

KZRESULT LMidiClient::RenderEncodedMessage (const StringT& text)
{
    return RenderMessage (MidiMessageFromHexString (text));
}

// Follows the rules of RenderMessages. Each text is converted just before it is sent, so earlier
// messages are out before a later text is even read.
KZRESULT LMidiClient::RenderEncodedMessages (const IArray<StringT>& texts)
{
    KZRESULT result = KZ_S_FALSE;
    for (std::uint32_t i = 0; i < texts.GetCount(); ++i)
    {
        result = RenderEncodedMessage (texts.GetAtConst (i));
        if (result < 0)
            break;
    }
    return result;
}

//==============================================================================
RCPtr<LEncoderMidiClient> LEncoderMidiClient::Create (const StringT& capturePortName,
                                                      const RCPtr<LEncoderMidiClientCallbackReceiver>& receiver,
                                                      const MidiMessage& decreaseMessage,
                                                      const MidiMessage& increaseMessage)
{
    return RCPtr<LEncoderMidiClient> (new LEncoderMidiClient (capturePortName, receiver, decreaseMessage, increaseMessage));
}

LEncoderMidiClient::LEncoderMidiClient (const StringT& capturePortName,
                                        const RCPtr<LEncoderMidiClientCallbackReceiver>& receiver,
                                        const MidiMessage& decreaseMessage, const MidiMessage& increaseMessage)
    : mDecreaseMessage (decreaseMessage), mIncreaseMessage (increaseMessage), mReceiver (receiver)
{
    // The empty render name makes this a capture-only client.
    mClient = LMidiClient::Create (capturePortName, StringT(), RCPtr<LMidiClientCallbackReceiver> (this));
    if (mClient == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to create LMidiClient instance");
    // The client now holds a counted reference back to this object, which in turn holds the
    // client. Marking it as contained keeps it from passing for an outside reference;
    // RemoveContainedReferences breaks the ring.
    AdjustContainedRefCount (1);
    RCPtr<LMidiFilterByIncludePrefixList> filter = LMidiFilterByIncludePrefixList::Create();
    filter->AddPrefix (mDecreaseMessage);
    filter->AddPrefix (mIncreaseMessage);
    mFilter = RCPtr<LIMidiFilterByIncludePrefixList> (filter.Get());
    mClient->SetMessageFilter (mFilter);
}

LEncoderMidiClient::~LEncoderMidiClient()
{
    Close();
}

KZRESULT LEncoderMidiClient::RemoveContainedReferences()
{
    // Drops the client's reference to this object, without which the two would keep each other
    // alive.
    if (mClient != nullptr)
        mClient->SetCallbackReceiver (nullptr);
    AdjustContainedRefCount (-1);
    return LMidiClientCallbackReceiver::RemoveContainedReferences();
}

KZRESULT LEncoderMidiClient::Open()
{
    // Enabled before opening, so that OpenPorts subscribes to captured data in the same pass.
    mClient->EnableCapture (true);
    return mClient->Open();
}

void LEncoderMidiClient::Close()
{
    if (mClient == nullptr)
        return;
    mClient->EnableCapture (false);
    mClient->Close();
}

void LEncoderMidiClient::SetCallbackReceiver (const RCPtr<LEncoderMidiClientCallbackReceiver>& receiver)
{
    // Released after the lock, on this thread.
    RCPtr<LEncoderMidiClientCallbackReceiver> previous;
    // Waits for a step being delivered on another thread, since OnMidiMessageArrived keeps this
    // lock through the callback.
    MutexLock lock (mDeliveryLock);
    previous = std::move (mReceiver);
    mReceiver = receiver;
}

// For callers that have no arrival number: the current arrival count is passed in its place.
void LEncoderMidiClient::OnMidiMessage (const MidiMessage& message, std::uint32_t timeMs)
{
    OnMidiMessageArrived (message, timeMs, LMidiCaptureNotificationData::GetArrivalCount());
}

void LEncoderMidiClient::OnMidiMessageArrived (const MidiMessage& message, std::uint32_t, std::uint64_t arrival)
{
    MutexLock lock (mDeliveryLock);
    LEncoderMidiClientCallbackReceiver* const receiver = mReceiver.Get();
    if (receiver == nullptr)
        return;
    // The filter works by prefix, so a longer message that merely begins like one of the two could
    // pass it. Comparing the whole message here ignores such cases.
    if (message.IsEqual (mDecreaseMessage))
        receiver->OnEncoderStepArrived (-1, arrival);
    else if (message.IsEqual (mIncreaseMessage))
        receiver->OnEncoderStepArrived (1, arrival);
}

// The default for receivers that need no arrival number. Only the sign counts: -1 decreases, and 1
// or any other value not below zero increases.
void LEncoderMidiClientCallbackReceiver::OnEncoderStepArrived (int direction, std::uint64_t)
{
    if (direction < 0)
        OnEncoderValueDecreased();
    else
        OnEncoderValueIncreased();
}

} // namespace KZ
