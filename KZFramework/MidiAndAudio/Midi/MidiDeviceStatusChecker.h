#pragma once

#include "MidiAndAudio/Midi/MidiCommInterface.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/StringT.h"

#include <cstdint>

namespace KZ
{

constexpr const char* kNidMidiInputDeviceConnectionStatusChanged = "NID_MIDI_INPUT_DEVICE_CONNECTION_STATUS_CHANGED";
constexpr const char* kNidMidiOutputDeviceConnectionStatusChanged = "NID_MIDI_OUTPUT_DEVICE_CONNECTION_STATUS_CHANGED";

// Payload of both connection notifications.
class LMidiDeviceConnectionStatusChangedNotification : public virtual LRefCountedObject
{
public:
    static constexpr std::int32_t kConnected = 0;
    static constexpr std::int32_t kDisconnected = 1;

    LMidiDeviceConnectionStatusChangedNotification (const StringT& deviceName, std::int32_t deviceStatus)
        : name (deviceName), status (deviceStatus)
    {
    }

    StringT name;         // as it was added to the checker
    std::int32_t status;  // kConnected or kDisconnected
};

//==============================================================================
// Watches MIDI devices by name. Each Poll probes them through the port layer
// (opening a port and dropping the handle at once) and posts a notification
// to the application centre for each device whose presence changed. Outputs
// are probed only while every input is present. Used on one thread.
class LMidiDeviceStatusChecker : public virtual LRefCountedObject
{
public:
    struct DeviceInfo
    {
        StringT name;
        bool connected = false;
    };

    static RCPtr<LMidiDeviceStatusChecker> Create (const RCPtr<LMidiCommInterface>& comm);

    void AddInputDevices (const IArray<StringT>& names);
    void AddInputDevice (const StringT& name);
    void AddOutputDevices (const IArray<StringT>& names);
    void AddOutputDevice (const StringT& name);

    void Poll();

    RCPtr<LMidiCommInterface> GetMidiComm() const { return mComm; }

    const Array<DeviceInfo>& GetInputs() const noexcept { return mInputs; }
    const Array<DeviceInfo>& GetOutputs() const noexcept { return mOutputs; }

private:
    explicit LMidiDeviceStatusChecker (const RCPtr<LMidiCommInterface>& comm) : mComm (comm) {}

    bool Probe (const StringT& name, bool input) const;
    // Returns whether every device is connected after the walk.
    bool Walk (Array<DeviceInfo>& devices, bool input, const char* id);

    RCPtr<LMidiCommInterface> mComm;
    Array<DeviceInfo> mInputs;
    Array<DeviceInfo> mOutputs;
};

} // namespace KZ
