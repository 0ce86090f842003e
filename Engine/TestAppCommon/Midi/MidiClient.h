#pragma once

#include "Defs/KZResult.h"
#include "MidiAndAudio/Midi/MidiCommInterface.h"
#include "MidiAndAudio/Midi/MidiFilter.h"
#include "Notification/NotificationClient.h"
#include "Notification/NotificationHandler.h"
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Threading/Mutex.h"

#include <atomic>
#include <cstdint>

namespace KZ
{

// Gets the captured messages of its client, on the port layer's delivery
// thread (or on the message thread, for a client that listens in input
// order). The client calls it under its delivery lock, which
// SetCallbackReceiver takes too: so a callback must never wait for the
// message thread (or for any thread that may be replacing the receiver),
// and must not replace the receiver itself. It hands its data over by
// posting or through its own short lock.
class LMidiClientCallbackReceiver : public virtual LRefCountedObject
{
public:
    virtual void OnMidiMessage (const MidiMessage& message, std::uint32_t timeMs) = 0;
    // What the client calls: the message with its arrival number (see
    // LMidiCaptureNotificationData), for a receiver that judges a message by
    // when it came; by default OnMidiMessage.
    virtual void OnMidiMessageArrived (const MidiMessage& message, std::uint32_t timeMs, std::uint64_t arrival);
};

//==============================================================================
// One capture port and one render port of a device, each by name and each
// optional. An open client follows its capture device: a disconnected
// report closes its ports, a connected report reopens them and reinstalls
// its filter.
//
// The receiver and the capture port id are read on the delivery thread while
// other threads close, reopen or change the receiver. The receiver is called
// through a plain pointer under the delivery lock, which SetCallbackReceiver
// takes as well: once SetCallbackReceiver returns no callback of the old
// receiver runs or is still running, and the delivery thread never holds a
// reference of its own, so a receiver's last reference is never dropped
// there. The capture port id is an atomic.
//
// Connection reports close and reopen the ports on the message thread while
// the owner opens, closes or sends on its own thread. The operation lock
// serialises opening, closing, the reports, capture and filter changes; the
// handles lock guards the port layer and port handles, and is held only to
// copy or swap them, never across a call into the port layer, so a send
// (which takes only the handles lock) never waits for an open or a delivery.
// The delivery path takes neither.
//
// Capture goes by when a message came: one that came while capture was on is
// delivered even when capture is off by the time the delivery thread gets to
// it (the client stays registered while open), and one that came while it
// was off is not. The window lock guards that record alone.
class LMidiClient : public LNotificationClient
{
public:
    static RCPtr<LMidiClient> Create (const StringT& capturePortName, const StringT& renderPortName,
                                      const RCPtr<LMidiClientCallbackReceiver>& receiver);
    ~LMidiClient() override;

    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterForNotification (const RCPtr<LNotificationDistributor>& distributor, const char* name) override;
    KZRESULT RemoveContainedReferences() override;

    // Before Open: the client is part of a page's listening, and takes its
    // messages on the message thread in input order (a message that came
    // after a tap after the tap has been handled) instead of on the delivery
    // thread as they come.
    void ListenInInputOrder();

    KZRESULT Open();
    KZRESULT Close();
    void EnableCapture (bool enable);
    void SetMessageFilter (const RCPtr<LIMidiFilterByIncludePrefixList>& filter);
    RCPtr<LIMidiFilterByIncludePrefixList> GetMessageFilter() const;
    void SetCallbackReceiver (const RCPtr<LMidiClientCallbackReceiver>& receiver);

    KZRESULT RenderMessage (const MidiMessage& message);
    KZRESULT RenderMessages (const IArray<MidiMessage>& messages);
    KZRESULT RenderEncodedMessage (const StringT& text);
    KZRESULT RenderEncodedMessages (const IArray<StringT>& texts);

    bool IsCapturePortOpen() const;
    bool IsRenderPortOpen() const;
    bool IsCaptureEnabled() const { return mCaptureEnabled.load(); }
    bool IsOpen() const { return mIsOpen.load(); }
    StringT GetCapturePortName() const { return mCapturePortName; }
    StringT GetRenderPortName() const { return mRenderPortName; }
    std::uintptr_t GetCapturePortId() const { return mCapturePortId.load(); }

private:
    LMidiClient (const StringT& capturePortName, const StringT& renderPortName,
                 const RCPtr<LMidiClientCallbackReceiver>& receiver);

    KZRESULT OpenPorts();
    KZRESULT ClosePorts();
    const char* CaptureNotification() const noexcept;
    KZRESULT SubscribeCapturedData();
    void UnsubscribeCapturedData();
    void InstallFilter();
    void RemoveInstalledFilter();

    NotificationHandlerResultCode OnCapturedData (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnConnectionStatus (const RCPtr<LNotificationDistributor>& sender,
                                                      const ConstRCPtr<LNotification>& notification);

    RCPtr<LNotificationHandler<LMidiClient>> mHandler;
    const StringT mCapturePortName;
    const StringT mRenderPortName;
    mutable Mutex mDeliveryLock;
    RCPtr<LMidiClientCallbackReceiver> mReceiver;
    mutable Mutex mOperationLock;
    mutable Mutex mHandlesLock;
    std::atomic<bool> mCaptureEnabled { true };
    std::atomic<bool> mInInputOrder { false };
    mutable Mutex mWindowLock;
    MidiArrivalWindow mCaptureWindow { true };
    std::atomic<bool> mIsOpen { false };
    RCPtr<LMidiCommInterface> mComm;
    RCPtr<LRefCountedObject> mCapturePort;
    RCPtr<LRefCountedObject> mRenderPort;
    std::atomic<std::uintptr_t> mCapturePortId { 0 };
    RCPtr<LIMidiFilterByIncludePrefixList> mFilter;
    bool mFilterInstalled = false;
};

//==============================================================================
// Called under the encoder client's delivery lock, on the MIDI delivery
// thread (on the message thread for a page's client, ListenInInputOrder):
// the same rule as for LMidiClientCallbackReceiver (never wait for the
// message thread, never replace the receiver from a callback). A receiver
// overrides either the two steps or OnEncoderStepArrived (a page that
// judges a step by when it came); what it leaves out does nothing.
class LEncoderMidiClientCallbackReceiver : public virtual LRefCountedObject
{
public:
    virtual void OnEncoderValueDecreased() {}
    virtual void OnEncoderValueIncreased() {}
    // What the client calls: one step (-1 or +1) with the arrival number of
    // its message; by default the two above.
    virtual void OnEncoderStepArrived (int direction, std::uint64_t arrival);
};

// A capture-only client for a relative encoder: one call per step, down or up.
// Its receiver is called like LMidiClient's: through a plain pointer under a
// delivery lock that SetCallbackReceiver takes.
class LEncoderMidiClient : public LMidiClientCallbackReceiver
{
public:
    static RCPtr<LEncoderMidiClient> Create (const StringT& capturePortName,
                                             const RCPtr<LEncoderMidiClientCallbackReceiver>& receiver,
                                             const MidiMessage& decreaseMessage, const MidiMessage& increaseMessage);
    ~LEncoderMidiClient() override;

    void OnMidiMessage (const MidiMessage& message, std::uint32_t timeMs) override;
    void OnMidiMessageArrived (const MidiMessage& message, std::uint32_t timeMs, std::uint64_t arrival) override;
    KZRESULT RemoveContainedReferences() override;

    // Before Open: a page's listening (LMidiClient::ListenInInputOrder).
    void ListenInInputOrder() { mClient->ListenInInputOrder(); }
    KZRESULT Open();
    void Close();
    void SetCallbackReceiver (const RCPtr<LEncoderMidiClientCallbackReceiver>& receiver);
    RCPtr<LMidiClient> GetClient() const { return mClient; }

private:
    LEncoderMidiClient (const StringT& capturePortName, const RCPtr<LEncoderMidiClientCallbackReceiver>& receiver,
                        const MidiMessage& decreaseMessage, const MidiMessage& increaseMessage);

    RCPtr<LMidiClient> mClient;
    const MidiMessage mDecreaseMessage;
    const MidiMessage mIncreaseMessage;
    RCPtr<LIMidiFilterByIncludePrefixList> mFilter;
    mutable Mutex mDeliveryLock;
    RCPtr<LEncoderMidiClientCallbackReceiver> mReceiver;
};

} // namespace KZ
