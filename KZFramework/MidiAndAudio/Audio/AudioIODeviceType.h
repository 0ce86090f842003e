#pragma once

#include "MidiAndAudio/Audio/AudioDevice.h"

namespace KZ
{

// Which devices ListDevices names.
enum IOCapability : std::int32_t
{
    kIOCapabilityOutput = 0, // output devices
    kIOCapabilityInput = 1,  // input devices
    kIOCapabilityBoth = 2,   // devices listed both as input and as output devices
    kIOCapabilityEither = 3  // devices listed as either
};

// The JUCE type name of an audio type; "" for values outside 1..8.
const char* GetAudioTypeName (LAudioDevice::AudioType type) noexcept;

//==============================================================================
// A factory that lists and creates the devices of a back end.
class AudioIODeviceType
{
public:
    explicit AudioIODeviceType (const StringT& name) : typeName (name) {}

    virtual void ScanForDevices() = 0;
    virtual StringArrayT GetDeviceNames (bool wantInputNames) = 0;
    virtual int GetDefaultDeviceIndex (bool forInput) = 0;
    virtual int GetIndexOfDevice (AudioIODevice* device, bool asInput) = 0;
    virtual bool HasSeparateInputsAndOutputs() = 0;
    virtual AudioIODevice* CreateDevice (const StringT& outputDeviceName, const StringT& inputDeviceName) = 0;
    virtual void ListDevices (LAudioDevice::AudioType type, IArray<LAudioDevice::AudioDeviceID>& out,
                              int capability) = 0;
    // Default: scan, then create with the ID's name as both names.
    virtual AudioIODevice* CreateDevice (const LAudioDevice::AudioDeviceID& id);
    virtual ~AudioIODeviceType() = default;

    StringT typeName;
};

} // namespace KZ
