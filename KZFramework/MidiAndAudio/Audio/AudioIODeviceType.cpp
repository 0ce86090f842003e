/*
 * Turns back-end type codes into fixed names, and creates a device from its ID after a fresh scan.
 */
#include "MidiAndAudio/Audio/AudioIODeviceType.h"

namespace KZ
{

const char* GetAudioTypeName (LAudioDevice::AudioType type) noexcept
{
    switch (static_cast<int> (type))
    {
        case 1: return "ASIO";
        case 2: return "Windows Audio";
        case 3: return "DirectSound";
        case 4: return "CoreAudio";
        case 5: return "iOS Audio";
        case 6: return "ALSA";
        case 7: return "JACK";
        case 8: return "Android Audio";
        // Type 0, the default in AudioDeviceID, ends here.
        default: return "";
    }
}

AudioIODevice* AudioIODeviceType::CreateDevice (const LAudioDevice::AudioDeviceID& id)
{
    ScanForDevices();
    // The ID holds a single name, so it fills both arguments.
    return CreateDevice (id.name, id.name);
}

} // namespace KZ
