#include "AudioQuality/AudioQualityFilters.h"
#include "TestAppCommon/SineWaveGenerator.h"

#include "AudioTestHelpers.h"
#include "CoreTestHelpers.h"
#include "FilterReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace KZ;
using namespace KZ::AQT2;
using namespace KZTest;

namespace
{

const double kRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
constexpr int kBlock = 16384;

// |H| of a chain of sections at f.
double ChainMagnitude (const BiquadFilterSectionT<double>& chain, double rate, double f)
{
    double m = 1.0;
    for (std::size_t i = 0; i < chain.GetStageCount(); ++i)
        m *= MagnitudeAt (chain.GetStage (i).GetCoefficients(), rate, f);
    return m;
}

// A float block from the generator, rendered in callbacks of 256 samples as
// a recording is (the phase wraps after every call).
std::vector<float> SineBlock (double levelDb, double frequency, double rate)
{
    SineWaveGenerator generator (levelDb, frequency, rate);
    RCPtrArray<LIBuffer> channels = MakeChannels (1, kBlock);
    for (int start = 0; start < kBlock; start += 256)
        generator.Generate (channels, start, 256);
    return SamplesOf (channels.GetAt (0));
}

// The double copy the measurements work on.
std::vector<double> Widened (const std::vector<float>& x)
{
    return std::vector<double> (x.begin(), x.end());
}

double SecondHalfLevelDb (std::vector<double> x, int flags, double rate, bool peak)
{
    ApplyFilters (flags, rate, x.data(), int (x.size()));
    const int h = int (x.size()) / 2;
    return ToDecibels (peak ? ComputePeak (x.data() + h, h) : ComputeRms (x.data() + h, h));
}

// A fundamental of amplitude a at f plus one harmonic with the given ratio.
std::vector<float> WithHarmonic (double a, double f, int harmonic, double ratio, double rate)
{
    std::vector<float> x (kBlock);
    for (int n = 0; n < kBlock; ++n)
    {
        const double t = 2.0 * kPiRef * f * n / rate;
        x[std::size_t (n)] = float (a * (std::sin (t) + ratio * std::sin (harmonic * t)));
    }
    return x;
}

} // namespace

TEST (AWeighting, TablesFollowTheStandardCurveAtEveryRate)
{
    // The fixed tables reach the standard curve within 0.05 dB from 10 Hz to
    // 4 kHz, except the two highest rates at the very bottom: 176.4 kHz is
    // 0.054 dB off at 10 Hz and within 0.05 dB from 10.3 Hz, 192 kHz 0.076 dB
    // off at 10 Hz and within 0.05 dB from 11.2 Hz. At 1 kHz every table is
    // within 0.006 dB of 0.
    struct Case { double rate; double fromHz; };
    const Case cases[] = { { 44100.0, 10.0 }, { 48000.0, 10.0 }, { 88200.0, 10.0 }, { 96000.0, 10.0 }, { 176400.0, 10.3 }, { 192000.0, 11.2 } };
    for (const Case& c : cases)
    {
        const MultiChannelBiquadFilterSectionT<double> filter = CreateAWeightingFilter (2, c.rate);
        ASSERT_EQ (2u, filter.GetChannelCount());
        const BiquadFilterSectionT<double>& chain = filter.GetChannel (1);
        ASSERT_EQ (3u, chain.GetStageCount());
        EXPECT_NEAR (0.0, Db (ChainMagnitude (chain, c.rate, 1000.0)), 0.006) << c.rate;
        for (double f = c.fromHz; f <= 4000.0; f *= std::pow (2.0, 1.0 / 24.0))
            ASSERT_NEAR (AWeightingDb (f), Db (ChainMagnitude (chain, c.rate, f)), 0.05) << c.rate << " Hz rate, at " << f;
        EXPECT_NEAR (AWeightingDb (10.0), Db (ChainMagnitude (chain, c.rate, 10.0)), 0.08) << c.rate;
    }
}

TEST (AWeighting, OtherRatesThrow)
{
    for (double rate : { 50000.0, 0.0, 48000.000001, 32000.0 })
        EXPECT_NE (std::string::npos, ExceptionTextOf ([&] { CreateAWeightingFilter (1, rate); }).find ("Sample rate is not suppoerted"))
            << rate;
    std::vector<double> x (64, 0.5);
    EXPECT_NE (std::string::npos, ExceptionTextOf ([&] { ApplyFilters (kFlagAWeighting, 50000.0, x.data(), 64); }).find ("Runtime Error"));
}

TEST (BandLimitFilter, ChainFollowsTheSwitches)
{
    BandLimitFilter filter (2, 48000.0);
    EXPECT_EQ (0u, filter.GetChannel (0).GetStageCount());

    filter.EnableHighPass (20.0);
    filter.EnableLowPass (20000.0);
    ASSERT_EQ (2u, filter.GetChannel (1).GetStageCount());
    EXPECT_EQ (BiquadFilterCoefficientsT<double>::CreateLowPass (48000.0, 20000.0), filter.GetChannel (1).GetStage (0).GetCoefficients());
    EXPECT_EQ (BiquadFilterCoefficientsT<double>::CreateHighPass (48000.0, 20.0), filter.GetChannel (1).GetStage (1).GetCoefficients());

    filter.DisableLowPass();
    ASSERT_EQ (1u, filter.GetChannel (0).GetStageCount());
    EXPECT_EQ (BiquadFilterCoefficientsT<double>::CreateHighPass (48000.0, 20.0), filter.GetChannel (0).GetStage (0).GetCoefficients());

    filter.DisableHighPass();
    EXPECT_EQ (0u, filter.GetChannel (0).GetStageCount());
    std::vector<double> x = { 1, 2, 3 };
    double* p[] = { x.data(), x.data() };
    filter.Process (p, 2, 0, 3);
    EXPECT_EQ (2.0, x[1]);
}

TEST (Measurement, SineLevelsReadTheirLevel)
{
    struct Case { double level; double frequency; double rate; int flags; };
    const Case cases[] = {
        { 0.0, 1000.0, 48000.0, 0x0C }, { -1.0, 1000.0, 48000.0, 0x0C }, { -11.0, 1000.0, 48000.0, 0x0C },
        { -28.0, 1000.0, 48000.0, 0x0C }, { -60.0, 1000.0, 44100.0, 0x0C }, { -3.0, 997.0, 96000.0, 0x0C },
        { -6.0, 1000.0, 48000.0, 0 }, { -6.0, 1000.0, 48000.0, 0x1C },
    };
    for (const Case& c : cases)
    {
        const double measured = SecondHalfLevelDb (Widened (SineBlock (c.level, c.frequency, c.rate)), c.flags, c.rate, true);
        EXPECT_NEAR (c.level, measured, 0.01) << c.level << " dB " << c.frequency << " Hz " << c.rate << " flags " << c.flags;
    }
}

TEST (Measurement, SeededNoiseLosesItsNoiseBandwidth)
{
    // The expected loss: the band limits' power response integrated over
    // 0 to half the rate, from the textbook sections.
    const double sqrt2 = std::sqrt (2.0);
    const double lpB[3] = { 0, 0, 1 }, hpB[3] = { 1, 0, 0 }, A[3] = { 1, sqrt2, 1 };
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const RefCoefficients lp = BilinearReference (rate, 20000.0, lpB, A);
        const RefCoefficients hp = BilinearReference (rate, 20.0, hpB, A);
        const int steps = 200000;
        double power = 0.0;
        for (int i = 0; i < steps; ++i)
        {
            const double f = (i + 0.5) * (rate / 2.0) / steps;
            const double m = MagnitudeAt (lp.v, rate, f) * MagnitudeAt (hp.v, rate, f);
            power += m * m;
        }
        const double lossDb = 10.0 * std::log10 (power / steps);

        std::mt19937 engine (1234);
        std::normal_distribution<double> gauss (0.0, 0.01);
        std::vector<float> noise (kBlock);
        for (float& v : noise)
            v = float (gauss (engine));
        const double raw = SecondHalfLevelDb (Widened (noise), 0, rate, false);
        const double filtered = SecondHalfLevelDb (Widened (noise), 0x0C, rate, false);
        EXPECT_NEAR (-40.0, raw, 0.1) << rate;
        EXPECT_NEAR (raw + lossDb, filtered, 0.05) << rate << " loss " << lossDb;
        EXPECT_LT (lossDb, rate == 96000.0 ? -3.0 : -0.1) << rate;
    }
}

TEST (Measurement, ThdNOfPureAndDistortedSines)
{
    struct Case { const char* what; int harmonic; double ratio; double expectedPercent; double tolerance; };
    const Case cases[] = {
        { "0.1 % second harmonic", 2, 0.001, 0.073, 0.001 },
        { "0.1 % third harmonic", 3, 0.001, 0.089, 0.001 },
        { "1 % third harmonic", 3, 0.01, 0.89, 0.01 },
    };
    for (const Case& c : cases)
    {
        std::vector<double> x = Widened (WithHarmonic (0.5, 1000.0, c.harmonic, c.ratio, 48000.0));
        ApplyFilters (0x0C, 48000.0, x.data(), kBlock);
        EXPECT_NEAR (c.expectedPercent, ComputeThdN (x.data(), kBlock, 48000.0, 1000.0), c.tolerance) << c.what;
    }

    // A pure sine from the generator, band-limited in double: far below 0.001 %.
    for (double level : { 0.0, -1.0, -11.0, -28.0 })
    {
        std::vector<double> x = Widened (SineBlock (level, 1000.0, 48000.0));
        ApplyFilters (0x0C, 48000.0, x.data(), kBlock);
        EXPECT_LT (ComputeThdN (x.data(), kBlock, 48000.0, 1000.0), 0.001) << level;
    }
}

TEST (Measurement, FilteringTheFloatRecordingInPlaceAddsDistortion)
{
    // Why the measurements work on a double copy: the double sections fed
    // float samples round every output before it re-enters the state, and
    // the 20 Hz high-pass turns that rounding into measurable THD+N.
    std::vector<float> floats = SineBlock (-1.0, 1000.0, 48000.0);
    BandLimitFilter limits (1, 48000.0);
    limits.EnableLowPass (20000.0);
    limits.EnableHighPass (20.0);
    float* p[] = { floats.data() };
    limits.Process (p, 1, 0, kBlock);
    std::vector<double> viaFloat = Widened (floats);

    std::vector<double> viaDouble = Widened (SineBlock (-1.0, 1000.0, 48000.0));
    ApplyFilters (0x0C, 48000.0, viaDouble.data(), kBlock);

    const double floatThdN = ComputeThdN (viaFloat.data(), kBlock, 48000.0, 1000.0);
    const double doubleThdN = ComputeThdN (viaDouble.data(), kBlock, 48000.0, 1000.0);
    EXPECT_LT (doubleThdN, 0.001);
    EXPECT_GT (floatThdN, 4.0 * doubleThdN) << floatThdN << " vs " << doubleThdN;
}

TEST (Measurement, StatisticsAndDecibels)
{
    EXPECT_EQ (-999.0, ToDecibels (0.0));
    EXPECT_DOUBLE_EQ (-6.020599913279624, ToDecibels (0.5));
    EXPECT_DOUBLE_EQ (20.0, ToDecibels (10.0));

    const float f[] = { 0.5f, -0.75f, 0.25f, 0.0f };
    EXPECT_DOUBLE_EQ (std::sqrt ((0.25 + 0.5625 + 0.0625) / 4.0), ComputeRms (f, 4));
    EXPECT_DOUBLE_EQ (0.75, ComputePeak (f, 4));
    const double d[] = { -1e-3, 2e-3 };
    EXPECT_DOUBLE_EQ (std::sqrt ((1e-6 + 4e-6) / 2.0), ComputeRms (d, 2));
    EXPECT_DOUBLE_EQ (2e-3, ComputePeak (d, 2));

    // A silent second half: no level, and THD+N is not a number.
    std::vector<double> zeros (kBlock, 0.0);
    EXPECT_EQ (-999.0, SecondHalfLevelDb (zeros, 0x0C, 48000.0, false));
    EXPECT_EQ (-999.0, SecondHalfLevelDb (zeros, 0x0C, 48000.0, true));
    EXPECT_TRUE (std::isnan (ComputeThdN (zeros.data(), kBlock, 48000.0, 1000.0)));

    // Without filters the first half does not count at all.
    std::vector<double> x = Widened (SineBlock (-20.0, 1000.0, 48000.0));
    const double level = SecondHalfLevelDb (x, 0, 48000.0, false);
    for (int i = 0; i < kBlock / 2; ++i)
        x[std::size_t (i)] = 0.9;
    EXPECT_EQ (level, SecondHalfLevelDb (x, 0, 48000.0, false));
    EXPECT_NE (level, SecondHalfLevelDb (x, 0x0C, 48000.0, false));
}
