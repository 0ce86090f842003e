/*
 * Builds one shared set of devices, channel bindings, sine choices and sample rates on the first
 * GetInstance call, through LoadDefaults, and afterwards hands out copies of it.
 */
#include "MultiDeviceAudioRoutingTestConfiguration.h"

namespace KZ
{

MultiDeviceAudioRoutingTestConfiguration& MultiDeviceAudioRoutingTestConfiguration::GetInstance()
{
    // The lambda fills a local object before the static is initialised from it, so threads that
    // race on the first call wait and none sees empty tables.
    static MultiDeviceAudioRoutingTestConfiguration instance = [] {
        MultiDeviceAudioRoutingTestConfiguration c;
        c.LoadDefaults();
        return c;
    }();
    return instance;
}

void MultiDeviceAudioRoutingTestConfiguration::LoadDefaults()
{
    auto device = [] (const char* name, int type) {
        LAudioDevice::AudioDeviceID id;
        id.name = name;
        id.type = static_cast<LAudioDevice::AudioType> (type);
        return id;
    };
    // The order counts: the bindings below name a device by its position here.
    devices = { device (kGeneratorDeviceName, 0),
                device ("QB17, ; Direct hardware device without any conversions", 6),
                device ("UAC2_Gadget, UAC2 PCM; Direct hardware device without any conversions", 6) };
    // { 1, 3 } is channel 3 of devices[1]; the generator, index 0, has one input and no output.
    inputs = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 1, 2 }, { 1, 3 }, { 2, 0 }, { 2, 1 } };
    outputs = { { 1, 0 }, { 1, 1 }, { 1, 2 }, { 1, 3 }, { 1, 4 }, { 1, 5 }, { 2, 0 }, { 2, 1 } };
    sineWaveFrequencies = { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };
    defaultSineWaveFrequency = 1000;
    sineWaveLevels = { 0, -3, -6, -12, -18, -24, -36, -48, -200 };
    defaultSineWaveLevel = 0;
    sampleRates = { 48000 };
}

void MultiDeviceAudioRoutingTestConfiguration::GetSineWaveChoices (std::vector<double>& frequencies,
                                                                  double& defaultFrequency, std::vector<double>& levels,
                                                                  double& defaultLevel) const
{
    frequencies = sineWaveFrequencies;
    defaultFrequency = defaultSineWaveFrequency;
    levels = sineWaveLevels;
    defaultLevel = defaultSineWaveLevel;
}

} // namespace KZ
