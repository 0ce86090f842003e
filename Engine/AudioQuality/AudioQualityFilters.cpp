/*
 * Filters audio samples in place and measures them. Band limits and A-weighting are cascades of
 * biquad sections, chosen by flags in ApplyFilters, which builds new filter objects on each call
 * so that no state passes between blocks. BandLimitFilter reassembles its whole cascade after each
 * setting change. ComputeRms and ComputePeak only read their input, while ComputeThdN filters it
 * and so destroys the original block.
 */
#include "AudioQuality/AudioQualityFilters.h"

#include "ObjectBase/Exception.h"
#include "Utilities/Storage/KZArray.h"

#include <cmath>

namespace KZ
{
namespace AQT2
{

namespace
{
// Doubles near 44100 are about 7e-12 apart, far more than this, so in effect only a rate exactly
// equal to a table entry matches.
constexpr double kRateTolerance = 2.220446049250313e-15;

// The three sections run one after another; a0 is not stored, and CreateAWeightingFilter supplies
// it as 1.0.
struct AWeightingSet
{
    double rate;
    double sections[3][5]; // b0, b1, b2, a1, a2 (a0 = 1)
};

const AWeightingSet kAWeighting[] = {
    { 44100.0,
      { { 0.2557411252042577, -0.5114459431650642, 0.25570482053778554, -0.14053608242071203, 0.00493759761554039 },
        { 1.0, -2.0001419687327253, 1.0001419788113322, -1.8849012175150883, 0.8864214718937374 },
        { 1.0, 1.9999999999999987, 0.9999999999999984, -1.9941388811800311, 0.9941474693575327 } } },
    { 48000.0,
      { { 0.2343017922995133, -0.4685703210704984, 0.2342685311319304, -0.2245584580597797, 0.0126066252715466 },
        { 1.0, -2.0001419687327253, 1.0001419788113322, -1.9946144560300136, 0.9946217070513345 },
        { 1.0, 1.9999999999999987, 0.9999999999999984, -1.8938704946860845, 0.8951597690611437 } } },
    { 88200.0,
      { { 0.111887636688211, -0.223759388830434, 0.11187175326966, -1.997067296007216, 0.997069446217575 },
        { 1.0, -2.000141968732725, 1.000141978811332, -0.788728610909004, 0.155523205416611 },
        { 1.0, 1.999999999999999, 0.999999999999998, -1.941142658734935, 0.94153394448275 } } },
    { 96000.0,
      { { 0.0995189897597275, -0.1990238509345967, 0.0995048621776736, -0.8590731028374434, 0.1845016490046918 },
        { 1.0, -2.0001419687327253, 1.0001419788113322, -1.9973054177990084, 0.9973072330113711 },
        { 1.0, 1.9999999999999987, 0.9999999999999984, -1.9458245235889224, 0.9461555999214731 } } },
    { 176400.0,
      { { 0.0394521538121251, -0.0788987066519701, 0.0394465532373852, -1.2863044269314148, 0.4136447696858974 },
        { 1.0, -2.0001419687327253, 1.0001419788113322, -1.9985331804510458, 0.9985337185376351 },
        { 1.0, 1.9999999999999987, 0.9999999999999984, -1.9702317902220539, 0.9703310719149423 } } },
    { 192000.0,
      { { 0.0343321342454871, -0.0686593944013837, 0.0343272605018448, -1.998652303030942, 0.9986527572289803 },
        { 1.0, -2.0001419687327253, 1.0001419788113322, -1.3346466030866193, 0.4453203887826529 },
        { 1.0, 1.9999999999999987, 0.9999999999999984, -1.9726247835570785, 0.9727086884474254 } } },
};
} // namespace

//==============================================================================
BandLimitFilter::BandLimitFilter (unsigned int channelCount, double rate)
    : MultiChannelBiquadFilterSectionT<double> (channelCount), sampleRate (rate)
{
    Rebuild();
}

void BandLimitFilter::EnableLowPass (double frequency)
{
    lowPassEnabled = true;
    lowPassFrequency = frequency;
    Rebuild();
}

void BandLimitFilter::DisableLowPass()
{
    // The frequency stays stored but has no effect until EnableLowPass replaces it.
    lowPassEnabled = false;
    Rebuild();
}

void BandLimitFilter::EnableHighPass (double frequency)
{
    highPassEnabled = true;
    highPassFrequency = frequency;
    Rebuild();
}

void BandLimitFilter::DisableHighPass()
{
    highPassEnabled = false;
    Rebuild();
}

void BandLimitFilter::Rebuild()
{
    // The cascade is assembled anew from the two flags, with the low-pass first whichever was
    // enabled first.
    Array<BiquadFilterCoefficientsT<double>> records;
    if (lowPassEnabled)
        records.Add (BiquadFilterCoefficientsT<double>::CreateLowPass (sampleRate, lowPassFrequency));
    if (highPassEnabled)
        records.Add (BiquadFilterCoefficientsT<double>::CreateHighPass (sampleRate, highPassFrequency));
    SetSection (BiquadFilterSectionT<double> (records));
    if (! lowPassEnabled && ! highPassEnabled)
        Disable();
}

//==============================================================================
MultiChannelBiquadFilterSectionT<double> CreateAWeightingFilter (unsigned int channelCount, double sampleRate)
{
    for (const AWeightingSet& set : kAWeighting)
    {
        // Written as a negated less-than so that a NaN rate matches no entry and reaches the
        // throw.
        if (! (std::fabs (sampleRate - set.rate) < kRateTolerance))
            continue;
        Array<BiquadFilterCoefficientsT<double>> records;
        for (const auto& s : set.sections)
            records.Add (BiquadFilterCoefficientsT<double> (s[0], s[1], s[2], 1.0, s[3], s[4]));
        MultiChannelBiquadFilterSectionT<double> filter (channelCount);
        filter.SetSection (BiquadFilterSectionT<double> (records));
        return filter;
    }
    KZ_THROW_RUNTIME_ERROR ("Sample rate is not suppoerted");
}

void ApplyFilters (int flags, double sampleRate, double* samples, int count)
{
    double* channels[] = { samples };
    if ((flags & (kFlagLowPass20k | kFlagHighPass20)) != 0)
    {
        // Both limits share one filter object and one pass: flags of 0x0C, which is 0x4 and 0x8
        // together, turn on both.
        BandLimitFilter limits (1, sampleRate);
        if ((flags & kFlagLowPass20k) != 0)
            limits.EnableLowPass (20000.0);
        if ((flags & kFlagHighPass20) != 0)
            limits.EnableHighPass (20.0);
        limits.Process (channels, 1, 0, count);
    }
    // An unsupported rate throws here, after the band limits may already have changed samples.
    if ((flags & kFlagAWeighting) != 0)
        CreateAWeightingFilter (1, sampleRate).Process (channels, 1, 0, count);
}

//==============================================================================
double ComputeRms (const float* samples, int count)
{
    // count must be above 0; for 0 the final division is 0 / 0 and gives NaN.
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += samples[i] * samples[i];
    return std::sqrt (sum / count);
}

double ComputeRms (const double* samples, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += samples[i] * samples[i];
    return std::sqrt (sum / count);
}

double ComputePeak (const float* samples, int count)
{
    // A NaN sample is passed over: std::max keeps peak when the comparison with NaN is false.
    double peak = 0.0;
    for (int i = 0; i < count; ++i)
        peak = std::max (peak, std::fabs (double (samples[i])));
    return peak;
}

double ComputePeak (const double* samples, int count)
{
    double peak = 0.0;
    for (int i = 0; i < count; ++i)
        peak = std::max (peak, std::fabs (samples[i]));
    return peak;
}

double ToDecibels (double x)
{
    // log10 of 0 would be minus infinity, so a finite floor is returned for it. An x of 0.1 gives
    // -20 and 1 gives 0.
    return x == 0.0 ? -999.0 : 20.0 * std::log10 (x);
}

double ComputeThdN (double* samples, int count, double sampleRate, double frequency)
{
    // The first half is left out of both measurements so the notch, starting from rest, can
    // settle. For an odd count the last sample is left out too: 5 gives half = 2, so samples 2 and
    // 3 are measured.
    const int half = count / 2;
    // Must come before Process, which overwrites samples.
    const double before = ComputeRms (samples + half, half);
    BiquadFilterT<double> notch (BiquadFilterCoefficientsT<double>::CreateNotch (sampleRate, frequency, 0.7071067811865475));
    notch.Process (samples, count);
    const double after = ComputeRms (samples + half, half);
    // With 0.5 before and 0.00025 after, the result is 0.05 percent. A silent second half makes
    // before 0, and the quotient is then not a finite number.
    return after / before * 100.0;
}

} // namespace AQT2
} // namespace KZ
