#pragma once

#include "Controls/Label.h"
#include "Controls/ListBox.h"
#include "Controls/Panel.h"
#include "Notification/NotificationHandler.h"
#include "ObjectBase/TaggableObject.h"
#include "RootModuleInterface.h"
#include "TestAppCommon/Midi/MidiClient.h"
#include "Utilities/Threading/Mutex.h"

#include <cstdint>

namespace KZ
{

// The wall-clock time a monitored message is taken in at.
struct MidiMonitorTime
{
    std::int32_t hour = 0, minute = 0, second = 0;
};
typedef MidiMonitorTime (*MidiMonitorClock)();

//==============================================================================
// One row of the monitor: the element index of the monitor's parameter.
// Its text is computed from the parameter's current value each time it is
// asked for: "HH::MM::SS  : " and the bytes in upper-case hexadecimal.
class LMidiMonitorItemData : public LTaggableObject
{
public:
    LMidiMonitorItemData (std::int32_t paramId, std::int32_t index) : mParamId (paramId), mIndex (index) {}
    ~LMidiMonitorItemData() override;
    StringT ToString() const override;

    std::int32_t GetParamId() const { return mParamId; }
    std::int32_t GetIndex() const { return mIndex; }

    // The text of one element ([[h, m, s], [bytes]]); empty for anything else.
    static StringT FormatElement (const Variant& element);

private:
    const std::int32_t mParamId;
    const std::int32_t mIndex;
};

//==============================================================================
// Lists the MIDI messages that arrive on one input port, newest last, each
// with the time it was taken in. The list is the value of the panel's own
// parameter of the device parameter tree: messages are collected as its
// client hands them over (on the message thread, in input order), moved into
// the parameter at the next idle tick, and the
// list box ("listBox") follows the value the tree reports back. The optional
// "midiStatusLabel" says whether the port is open.
//
// Create parameters: "MAX_NUM_OF_MESSAGES" (250), "MIDI_INPUT_DEVICE_NAME_LINUX",
// "AUTO_SET_LISTENING_ON_VISIBILITY_CHANGE" (listen exactly while showing).
//
// A message is listed by whether it came while the panel listened (its
// arrival number, MidiArrivalWindow), not by what the panel does when the
// delivery gets to it: once opened, the client stays open when the panel
// stops listening, so what came before still reaches it, and what comes
// after is not listed.
//
// Threads: OnMidiMessageArrived appends under the panel's mutex; everything
// runs on the message thread.
class LMidiMonitorPanel : public LPanel, public LMidiClientCallbackReceiver, public IMidiMonitor
{
public:
    typedef LNotificationHandler<LMidiMonitorPanel> MonitorHandler;
    static constexpr std::int32_t kDefaultMaxMessages = 250;

    LMidiMonitorPanel (const RCPtr<LControl>& parent, const StringT& name);
    ~LMidiMonitorPanel() override;

    // LControl
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    void ProcessIdle() override;
    KZRESULT RemoveContainedReferences() override;
    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;

    // IMidiMonitor: the tree reports the kept list; refills the list box; 0.
    std::int32_t SetParamValue (const ParamDescriptor& descriptor, const Variant& value, bool fromDevice) override;
    void OnDeviceConnected() override {}
    void OnTreeNotification() override {}

    virtual void SetInputDeviceName (const StringT& portName);
    virtual KZRESULT SetListening (bool listening);
    virtual void SetAutoListening (bool autoListening);
    virtual bool GetAutoListening() const { return mAutoListening; }
    // Needs a client (an input device name); without one nothing happens.
    virtual void SetMessageFilter (const RCPtr<LIMidiFilterByIncludePrefixList>& filter);
    // Applies from the next idle tick.
    virtual void SetMaxNumberOfMessages (std::int32_t maximum) { mMaxMessages = maximum; }
    // In arrival order: one locked append when it came while listening. OnMidiMessage: a message that came now.
    void OnMidiMessage (const MidiMessage& message, std::uint32_t timeMs) override;
    void OnMidiMessageArrived (const MidiMessage& message, std::uint32_t timeMs, std::uint64_t arrival) override;
    virtual void UpdateStatusLabel();

    NotificationHandlerResultCode OnMidiInputConnectionChanged (const RCPtr<LNotificationDistributor>& sender,
                                                                const ConstRCPtr<LNotification>& notification);

    bool IsListening() const { return mListening; }
    bool IsClientOpen() const { return mClientOpen; }
    std::int32_t GetMaxNumberOfMessages() const { return mMaxMessages; }
    std::uint32_t GetPendingCount() const;
    // Messages listed since the panel was made, the ones scrolled out of the
    // kept list too.
    std::uint64_t GetListedCount() const;
    const RCPtr<LMidiClient>& GetMidiClient() const { return mClient; }
    const RCPtr<LListBox>& GetListBox() const { return mListBox; }
    const RCPtr<LLabel>& GetStatusLabel() const { return mStatusLabel; }

    // The clock the time stamps are read from; the local time when none is set.
    static void SetClock (MidiMonitorClock clock);
    static MidiMonitorTime Now();

protected:
    // The application is closing: hiding then leaves the port alone.
    virtual bool IsApplicationExiting() const;

private:
    KZRESULT StartListening();
    void StopListening();
    ParamDescriptor OwnDescriptor() const;
    void DropClient();

    RCPtr<MonitorHandler> mMonitorHandler;
    bool mListening = false;
    bool mClientOpen = false;
    bool mAutoListening = false;
    std::int32_t mMaxMessages = kDefaultMaxMessages;
    mutable Mutex mMutex;
    RCPtr<LMidiClient> mClient;
    bool mCountsContainedReference = false;
    Array<MidiMessage> mPending;
    std::uint64_t mListed = 0; // under mMutex
    MidiArrivalWindow mWindow; // under mMutex
    RCPtr<LLabel> mStatusLabel;
    RCPtr<LListBox> mListBox;
};

// The direct child of that name as a monitor's module; empty, reported,
// when it is missing or of another class.
RCPtr<IMidiMonitor> FindMidiMonitor (LControl& control, const StringT& name);

} // namespace KZ
