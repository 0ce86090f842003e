/*
 * Keeps value tables behind getters that return copies, so a caller's edits stay its own; the
 * tables are empty until LoadDefaults runs, which GetInstance sees to before it first returns the
 * object.
 */
#pragma once

#include "MidiAndAudio/Audio/AudioDevice.h"

#include <vector>

namespace KZ
{

// The devices and channels of the multi-device routing test: the product's
// sound card, the USB audio gadget and a sine generator.
class MultiDeviceAudioRoutingTestConfiguration
{
public:
    // deviceIndex counts from 0 in the GetDevices list, so { 2, 1 } means channel 1 of the third
    // device.
    struct ChannelBinding
    {
        std::int32_t deviceIndex = 0;
        std::int32_t channel = 0;
    };

    static MultiDeviceAudioRoutingTestConfiguration& GetInstance();
    // Assigns each table whole, so a repeated call restores the defaults instead of appending to
    // them.
    void LoadDefaults();

    std::vector<LAudioDevice::AudioDeviceID> GetDevices() const { return devices; }
    std::vector<ChannelBinding> GetInputs() const { return inputs; }
    std::vector<ChannelBinding> GetOutputs() const { return outputs; }
    void GetSineWaveChoices (std::vector<double>& frequencies, double& defaultFrequency, std::vector<double>& levels,
                             double& defaultLevel) const;
    std::vector<double> GetSampleRates() const { return sampleRates; }

    static constexpr const char* kGeneratorDeviceName = "VIRTUAL_INPUT_DEVICE_GENERATOR";

private:
    std::vector<LAudioDevice::AudioDeviceID> devices;
    std::vector<ChannelBinding> inputs;
    std::vector<ChannelBinding> outputs;
    std::vector<double> sineWaveFrequencies;
    double defaultSineWaveFrequency = 0.0;
    std::vector<double> sineWaveLevels;
    double defaultSineWaveLevel = 0.0;
    std::vector<double> sampleRates;
};

} // namespace KZ
