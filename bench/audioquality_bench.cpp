// One whole noise-floor measurement of a 16384-sample recording: the double
// copy, the 20 kHz low-pass and 20 Hz high-pass from rest, and the RMS of the
// second half. The reference is a hand-written scalar loop doing the same
// arithmetic (two transposed direct form II sections, the end-of-block state
// flush, single pass sum of squares). The time per iteration is the
// absolute cost of one block.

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

void Run (const Section& s, double* x, int count)
{
    double z1 = 0.0, z2 = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double in = x[i];
        const double y = s.b0 * in + z1;
        x[i] = y;
        z1 = s.b1 * in - s.a1 * y + z2;
        z2 = s.b2 * in - s.a2 * y;
    }
    benchmark::DoNotOptimize (z1 = std::fabs (z1) > 1e-8 ? z1 : 0.0);
    benchmark::DoNotOptimize (z2 = std::fabs (z2) > 1e-8 ? z2 : 0.0);
}

void Ref_NoiseFloorMeasurement (benchmark::State& state)
{
    const std::vector<float> recording = Recording();
    std::vector<double> work (kBlock);
    for (auto _ : state)
    {
        work.assign (recording.begin(), recording.end());
        const Section lp = Butterworth (true, 20000.0), hp = Butterworth (false, 20.0);
        Run (lp, work.data(), kBlock);
        Run (hp, work.data(), kBlock);
        double sum = 0.0;
        for (int i = kBlock / 2; i < kBlock; ++i)
            sum += work[std::size_t (i)] * work[std::size_t (i)];
        double value = 20.0 * std::log10 (std::sqrt (sum / (kBlock / 2)));
        benchmark::DoNotOptimize (value);
    }
}

} // namespace

BENCHMARK (KZ_NoiseFloorMeasurement)->Unit (benchmark::kMicrosecond);
BENCHMARK (Ref_NoiseFloorMeasurement)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
