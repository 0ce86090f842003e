#pragma once

#include "TestAppCommon/MultiChannelBiquadFilterSection.h"

namespace KZ
{
namespace AQT2
{

// Bits of a subtest's flags.
enum SubtestFlags
{
    kFlagRecordAnew = 0x2,
    kFlagLowPass20k = 0x4,
    kFlagHighPass20 = 0x8,
    kFlagAWeighting = 0x10
};

//==============================================================================
// The band limits of a measurement: an optional Butterworth low-pass followed
// by an optional high-pass, on every channel. With both off the chain is
// empty and disabled.
class BandLimitFilter : public MultiChannelBiquadFilterSectionT<double>
{
public:
    BandLimitFilter (unsigned int channelCount, double sampleRate);

    void EnableLowPass (double frequency);
    void DisableLowPass();
    void EnableHighPass (double frequency);
    void DisableHighPass();

    bool IsLowPassEnabled() const noexcept { return lowPassEnabled; }
    bool IsHighPassEnabled() const noexcept { return highPassEnabled; }

private:
    void Rebuild();

    double sampleRate;
    bool lowPassEnabled = false;
    double lowPassFrequency = 0.0;
    bool highPassEnabled = false;
    double highPassFrequency = 0.0;
};

// The three-section A-weighting chain of one of 44100, 48000, 88200, 96000,
// 176400 or 192000 Hz on every channel. Any other rate throws the runtime
// error "Sample rate is not suppoerted" (the text callers and logs know).
MultiChannelBiquadFilterSectionT<double> CreateAWeightingFilter (unsigned int channelCount, double sampleRate);

// In place over count samples from rest: band limits first, then
// A-weighting, as the flags ask. Throws for A-weighting at another rate.
void ApplyFilters (int flags, double sampleRate, double* samples, int count);

// Root mean square: float samples are squared in single precision, double
// samples in double; the squares are summed in double.
double ComputeRms (const float* samples, int count);
double ComputeRms (const double* samples, int count);
// Largest absolute value, from 0.
double ComputePeak (const float* samples, int count);
double ComputePeak (const double* samples, int count);
// 20 log10 (x); -999.0 for exactly 0.
double ToDecibels (double x);

// RMS after a notch at the fundamental (q 1/sqrt 2) over RMS before, in
// percent, both over the second half; the block is filtered in place from
// rest. The notch also takes part of the harmonics next to the fundamental.
double ComputeThdN (double* samples, int count, double sampleRate, double frequency);

} // namespace AQT2
} // namespace KZ
