// One whole noise-floor measurement of a 16384-sample recording: the double
// copy, the 20 kHz low-pass and 20 Hz high-pass from rest, and the RMS of the
// second half. The reference is the floor of that arithmetic: one fused
// scalar pass that reads each float sample once, runs it through both
// transposed direct form II sections and adds its square in the second half,
// with the end-of-block state flush. Doing the same steps one pass after the
// other costs about twice the floor, so a ratio near 2 is what the measured
// code's passes over the block cost, not waste within them.

#include "AudioQuality/AudioQualityFilters.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

constexpr int kBlock = 16384;
constexpr double kRate = 48000.0;

std::vector<float> Recording()
{
    std::vector<float> x (kBlock);
    std::uint32_t state = 12345;
    for (int n = 0; n < kBlock; ++n)
    {
        state = state * 1664525u + 1013904223u;
        const double noise = (double (state >> 8) / double (1u << 24) - 0.5) * 1e-4;
        x[std::size_t (n)] = float (0.5 * std::sin (2.0 * 3.141592653589793 * 1000.0 * n / kRate) + noise);
    }
    return x;
}

void KZ_NoiseFloorMeasurement (benchmark::State& state)
{
    const std::vector<float> recording = Recording();
    std::vector<double> work (kBlock);
    for (auto _ : state)
    {
        work.assign (recording.begin(), recording.end());
        KZ::AQT2::ApplyFilters (KZ::AQT2::kFlagLowPass20k | KZ::AQT2::kFlagHighPass20, kRate, work.data(), kBlock);
        double value = KZ::AQT2::ToDecibels (KZ::AQT2::ComputeRms (work.data() + kBlock / 2, kBlock / 2));
        benchmark::DoNotOptimize (value);
    }
}

struct Section
{
    double b0, b1, b2, a1, a2;
};

Section Butterworth (bool lowPass, double frequency)
{
    const double k = std::tan (3.141592653589793 * frequency / kRate), r2 = 1.4142135623730951;
    if (lowPass)
    {
        const double c = 1.0 / k, n = 1.0 / (1.0 + r2 * c + c * c);
        return { n, 2.0 * n, n, 2.0 * n * (1.0 - c * c), n * (1.0 - r2 * c + c * c) };
    }
    const double n = 1.0 / (1.0 + r2 * k + k * k);
    return { n, -2.0 * n, n, 2.0 * n * (k * k - 1.0), n * (1.0 - r2 * k + k * k) };
}

// Flushes a state value as a section does at the end of a block.
double Flushed (double z)
{
    return std::fabs (z) > 1e-8 ? z : 0.0;
}

void Ref_NoiseFloorMeasurement (benchmark::State& state)
{
    const std::vector<float> recording = Recording();
    const Section lp = Butterworth (true, 20000.0), hp = Butterworth (false, 20.0);
    for (auto _ : state)
    {
        double l1 = 0.0, l2 = 0.0, h1 = 0.0, h2 = 0.0, sum = 0.0;
        for (int i = 0; i < kBlock; ++i)
        {
            const double in = recording[std::size_t (i)];
            const double y = lp.b0 * in + l1;
            l1 = lp.b1 * in - lp.a1 * y + l2;
            l2 = lp.b2 * in - lp.a2 * y;
            const double z = hp.b0 * y + h1;
            h1 = hp.b1 * y - hp.a1 * z + h2;
            h2 = hp.b2 * y - hp.a2 * z;
            if (i >= kBlock / 2)
                sum += z * z;
        }
        benchmark::DoNotOptimize (l1 = Flushed (l1));
        benchmark::DoNotOptimize (l2 = Flushed (l2));
        benchmark::DoNotOptimize (h1 = Flushed (h1));
        benchmark::DoNotOptimize (h2 = Flushed (h2));
        double value = 20.0 * std::log10 (std::sqrt (sum / (kBlock / 2)));
        benchmark::DoNotOptimize (value);
    }
}

} // namespace

BENCHMARK (KZ_NoiseFloorMeasurement)->Unit (benchmark::kMicrosecond);
BENCHMARK (Ref_NoiseFloorMeasurement)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
