#pragma once

#include "MidiAndAudio/Audio/AudioIODeviceType.h"

#include <memory>

namespace KZ
{

//==============================================================================
// The device type over JUCE: JUCE's own device types (from an
// AudioDeviceManager) picked by type name; devices forward to JUCE's.
class JuceAudioIODeviceType : public AudioIODeviceType
{
public:
    JuceAudioIODeviceType();
    ~JuceAudioIODeviceType() override;

    void ScanForDevices() override;
    StringArrayT GetDeviceNames (bool wantInputNames) override;
    int GetDefaultDeviceIndex (bool forInput) override;
    int GetIndexOfDevice (AudioIODevice* device, bool asInput) override;
    bool HasSeparateInputsAndOutputs() override;
    AudioIODevice* CreateDevice (const StringT& outputDeviceName, const StringT& inputDeviceName) override;
    void ListDevices (LAudioDevice::AudioType type, IArray<LAudioDevice::AudioDeviceID>& out,
                      int capability) override;
    AudioIODevice* CreateDevice (const LAudioDevice::AudioDeviceID& id) override;

    struct Record;

private:
    int FindJuceType (LAudioDevice::AudioType type) const;

    std::unique_ptr<Record> mRecord;
};

} // namespace KZ
