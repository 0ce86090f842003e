#pragma once

#include "MidiAndAudio/Audio/AudioDevice.h"
#include "Utilities/Storage/Buffer.h"
#include "Utilities/Storage/StringT.h"

#include <cstdint>
#include <vector>

namespace KZ
{
namespace AQT2
{

// One subtest of an audio quality test configuration. Plain value: copies
// share their texts (StringT copies), members are destroyed in reverse order
// (the text below minimum first, the name last).
struct SubtestDescription
{
    StringT name;
    // 0 noise floor, 1 signal level, 2 signal-to-noise ratio, 3 THD+N.
    std::int32_t type = 0;
    std::int32_t renderChannel = 0;
    std::int32_t captureChannel = 0;
    // 0 silence, 1 sine.
    std::int32_t renderMode = 0;
    double renderLevelDb = 0.0;
    double frequency = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    // 0x1 list the failure text that matches; 0x2 record anew; 0x4, 0x8,
    // 0x10 filters before measuring.
    std::uint32_t flags = 0;
    StringT textAboveMaximum;
    StringT textBelowMinimum;
};

// One configuration of the audio quality test: device, rate, start delay
// and the subtests in execution order.
struct Configuration
{
    LAudioDevice::AudioDeviceID deviceID;
    double sampleRate = 44100.0;
    std::int32_t startDelayMs = 0;
    std::vector<SubtestDescription> subtests;
};

// One stimulus with the capture recorded for it; copies share the captured
// buffer (a locked buffer is copied, as RCPtr does).
struct AudioQualityTestData
{
    std::int32_t renderChannel = 0;
    std::int32_t captureChannel = 0;
    std::int32_t renderMode = 0;
    double renderLevelDb = 0.0;
    double frequency = 0.0;
    double sampleRate = 0.0;
    RCPtr<LIBuffer> samples;
};

} // namespace AQT2
} // namespace KZ
