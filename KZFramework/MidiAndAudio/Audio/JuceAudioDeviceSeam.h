#pragma once

// Where the JUCE adapter gets JUCE's device types from. By default an
// AudioDeviceManager creates them (on the board: "ALSA"); tests install a
// function that adds their own. Includes JUCE's audio device headers.

#include <juce_audio_devices/juce_audio_devices.h>

namespace KZ
{

typedef void (*JuceDeviceTypeListFunction) (juce::AudioDeviceManager& manager,
                                             juce::OwnedArray<juce::AudioIODeviceType>& types);

// Returns the previous function; null restores the default.
JuceDeviceTypeListFunction SetJuceDeviceTypeListFunction (JuceDeviceTypeListFunction function) noexcept;

} // namespace KZ
