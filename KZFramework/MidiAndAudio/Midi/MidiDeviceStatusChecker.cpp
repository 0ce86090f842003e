/*
 * Keeps each watched device's name with the presence found by its last probe, and reports only
 * differences from that. Adding a device probes it at once and posts nothing, so the stored result
 * is the baseline for the first Poll. Inputs and outputs share Probe and Walk, told apart by a
 * flag.
 */
#include "MidiAndAudio/Midi/MidiDeviceStatusChecker.h"

#include "Notification/NotificationCenter.h"
#include "Notification/NotificationClient.h"

namespace KZ
{

RCPtr<LMidiDeviceStatusChecker> LMidiDeviceStatusChecker::Create (const RCPtr<LMidiCommInterface>& comm)
{
    return RCPtr<LMidiDeviceStatusChecker> (new LMidiDeviceStatusChecker (comm));
}

bool LMidiDeviceStatusChecker::Probe (const StringT& name, bool input) const
{
    if (mComm == nullptr)
        return false;
    RCPtr<LRefCountedObject> handle;
    const KZRESULT result = input ? mComm->OpenCapturePort (name, handle) : mComm->OpenRenderPort (name, handle);
    // A success code without a handle still counts as absent.
    return result >= 0 && handle != nullptr;
}

void LMidiDeviceStatusChecker::AddInputDevices (const IArray<StringT>& names)
{
    // Names are not checked for duplicates: one added twice gets two entries, each probed and
    // reported separately.
    for (std::uint32_t i = 0; i < names.GetCount(); ++i)
        mInputs.Add (DeviceInfo { names.GetAtConst (i), Probe (names.GetAtConst (i), true) });
}

void LMidiDeviceStatusChecker::AddInputDevice (const StringT& name)
{
    Array<StringT> names;
    names.Add (name);
    AddInputDevices (names);
}

void LMidiDeviceStatusChecker::AddOutputDevices (const IArray<StringT>& names)
{
    for (std::uint32_t i = 0; i < names.GetCount(); ++i)
        mOutputs.Add (DeviceInfo { names.GetAtConst (i), Probe (names.GetAtConst (i), false) });
}

void LMidiDeviceStatusChecker::AddOutputDevice (const StringT& name)
{
    Array<StringT> names;
    names.Add (name);
    AddOutputDevices (names);
}

bool LMidiDeviceStatusChecker::Walk (Array<DeviceInfo>& devices, bool input, const char* id)
{
    bool all = true;
    for (std::uint32_t i = 0; i < devices.GetCount(); ++i)
    {
        DeviceInfo& device = devices.GetAt (i);
        const bool present = Probe (device.name, input);
        if (present != device.connected)
        {
            // Stored so that a change is posted once: from false, probes of true and true post a
            // single kConnected.
            device.connected = present;
            const std::int32_t status = present ? LMidiDeviceConnectionStatusChangedNotification::kConnected
                                                : LMidiDeviceConnectionStatusChangedNotification::kDisconnected;
            RCPtr<LMidiDeviceConnectionStatusChangedNotification> payload (
                new LMidiDeviceConnectionStatusChangedNotification (device.name, status));
            LNotificationClient::PostNewToCenter (id, payload.Get(), GetApplicationNotificationCenter());
        }
        // No early exit: devices after a missing one are still probed and reported.
        all = all && device.connected;
    }
    return all;
}

void LMidiDeviceStatusChecker::Poll()
{
    // An empty input list walks as true, so outputs alone are still polled. While an input is
    // missing, outputs keep their stored state.
    if (Walk (mInputs, true, kNidMidiInputDeviceConnectionStatusChanged))
        Walk (mOutputs, false, kNidMidiOutputDeviceConnectionStatusChanged);
}

} // namespace KZ
