#pragma once

#include "FakeJuceAudio.h"

#include <cmath>
#include <random>
#include <vector>

namespace KZTest
{

inline const char* QB17Name()
{
    return "QB17, ; Direct hardware device without any conversions";
}

// The product card as the stand-in back end offers it: six outputs, six
// inputs, 48 kHz, callbacks of 256 samples.
inline FakeCardConfig QB17Card()
{
    FakeCardConfig config;
    config.inputs = 6;
    config.outputs = 6;
    config.rates = { 44100.0, 48000.0 };
    config.bufferSizes = { 256 };
    config.defaultBufferSize = 256;
    return config;
}

// Loops outputs back to inputs as cables would: input c gets output
// route[c] of the previous callback times the gain, plus seeded noise and a
// second harmonic made by a square term. Runs on the fake's audio thread.
struct Loopback
{
    std::vector<int> route;  // per input: output channel, or -1 for silence
    double gain = 1.0;
    double noiseRms = 0.0;
    double squareTerm = 0.0; // y += squareTerm * x^2
    int callbacks = 0;
    int stopAfter = -1;      // stop the device after this many callbacks
    std::function<void (int)> onCallback;

    void Attach (FakeJuceDevice& device)
    {
        previous.assign (device.outputData.size(), std::vector<float> (std::size_t (device.currentBufferSize), 0.0f));
        device.beforeCallback = [this, &device] {
            for (std::size_t c = 0; c < device.inputData.size(); ++c)
            {
                const int r = c < route.size() ? route[c] : -1;
                for (std::size_t s = 0; s < device.inputData[c].size(); ++s)
                {
                    const double x = r >= 0 && std::size_t (r) < previous.size() ? previous[std::size_t (r)][s] : 0.0;
                    const double y = gain * x + squareTerm * x * x + (noiseRms > 0.0 ? noise (engine) * noiseRms : 0.0);
                    device.inputData[c][s] = float (y);
                }
            }
        };
        device.afterCallback = [this, &device] {
            previous = device.outputData;
            ++callbacks;
            if (onCallback)
                onCallback (callbacks);
        };
    }

    std::vector<std::vector<float>> previous;
    std::mt19937 engine { 4321 };
    std::normal_distribution<double> noise { 0.0, 1.0 };
};

} // namespace KZTest
