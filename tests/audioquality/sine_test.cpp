/*
 * Checks a generator that writes gain times the sine of a running phase into every channel of a
 * buffer array. The phase moves on by one increment per sample, survives between Generate calls
 * and is wrapped at most once in a call, so consecutive calls continue one tone. Most tests send
 * it through a helper that makes a single channel and returns its samples, then compare these with
 * std::sin. Level, frequency and rate checks only report to stderr and let execution go on, so the
 * tests count the reports.
 */
#include "TestAppCommon/SineWaveGenerator.h"

#include "AudioTestHelpers.h"
#include "CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace KZ;
using namespace KZTest;

namespace
{

// Derived from acos so that the reference does not share a constant with the generator under test.
const double kTwoPiRef = 2.0 * std::acos (-1.0);

// Exposes the members for checks that the outputs alone cannot make.
class ProbeGenerator : public SineWaveGenerator
{
public:
    using SineWaveGenerator::SineWaveGenerator;
    // Linear factor, not decibels: a level of -20 dB shows here as 0.1.
    float Gain() const { return gain; }
    // Radians per sample: 1000 Hz at a rate of 48000 gives 2 pi / 48, about 0.1309.
    double Increment() const { return phaseIncrement; }
};

// The buffer is lengthened by startIndex and that lead is cut from the result, so count samples
// come back in either case. The call advances the generator's phase, so a second call returns the
// continuation, not the same samples.
std::vector<float> Generated (SineWaveGenerator& generator, std::uint32_t count, int startIndex = 0)
{
    RCPtrArray<LIBuffer> channels = MakeChannels (1, count + static_cast<std::uint32_t> (startIndex));
    generator.Generate (channels, startIndex, static_cast<int> (count));
    std::vector<float> all = SamplesOf (channels.GetAt (0));
    return std::vector<float> (all.begin() + startIndex, all.end());
}

} // namespace

TEST (SineWaveGenerator, FollowsAnIndependentSineAtFullScale)
{
    SineWaveGenerator generator (0.0, 1000.0, 48000.0);
    const std::vector<float> out = Generated (generator, 480);
    EXPECT_EQ (0.0f, out[0]);
    // One increment is 360 / 48 = 7.5 degrees, and sin (7.5 degrees) is 0.1305262.
    EXPECT_NEAR (0.1305262, out[1], 1e-6);
    for (std::size_t k = 0; k < out.size(); ++k)
        ASSERT_NEAR (std::sin (kTwoPiRef * 1000.0 * double (k) / 48000.0), out[k], 2e-6) << k;
}

TEST (SineWaveGenerator, ConsecutiveBlocksEqualOneBlockBitForBit)
{
    struct Case { double frequency; int first; int second; };
    const Case cases[] = { { 1000.0, 24, 24 }, { 997.0, 100, 156 }, { 12345.6, 1, 255 }, { 20.0, 4096, 4096 } };
    for (const Case& c : cases)
    {
        // Two generators with equal settings, because each keeps its own phase and would otherwise
        // continue where the other run ended.
        SineWaveGenerator whole (-3.0, c.frequency, 48000.0);
        SineWaveGenerator split (-3.0, c.frequency, 48000.0);
        const int total = c.first + c.second;
        RCPtrArray<LIBuffer> a = MakeChannels (1, static_cast<std::uint32_t> (total));
        RCPtrArray<LIBuffer> b = MakeChannels (1, static_cast<std::uint32_t> (total));
        whole.Generate (a, 0, total);
        split.Generate (b, 0, c.first);
        // Writes behind the first part in the same buffer; the tone continues from the stored
        // phase, not from the start index.
        split.Generate (b, c.first, c.second);
        if (c.frequency == 1000.0)
        {
            // 48 samples of 1 kHz stay below 2 pi: the wrap changes nothing.
            EXPECT_EQ (0, std::memcmp (a.GetAt (0)->GetData(), b.GetAt (0)->GetData(), std::size_t (total) * 4)) << c.frequency;
        }
        else
        {
            // Elsewhere a split can differ only by the rounding of a wrap.
            const std::vector<float> x = SamplesOf (a.GetAt (0)), y = SamplesOf (b.GetAt (0));
            for (int k = 0; k < total; ++k)
                ASSERT_NEAR (x[std::size_t (k)], y[std::size_t (k)], 1e-6f) << c.frequency << " at " << k;
        }
    }
}

TEST (SineWaveGenerator, PhaseWrapsOncePerCall)
{
    // With 48 samples to a period, 48 leave the phase just short of a full turn, 49 pass it and
    // leave one increment after the wrap, and 0 leave it untouched.
    struct Case { int samples; double phase; };
    const Case cases[] = { { 48, kTwoPiRef * 48.0 / 48.0 }, { 49, kTwoPiRef / 48.0 }, { 0, 0.0 } };
    for (const Case& c : cases)
    {
        SineWaveGenerator generator (0.0, 1000.0, 48000.0);
        // The samples are of no interest here; the call is made to advance the phase.
        Generated (generator, static_cast<std::uint32_t> (c.samples));
        EXPECT_NEAR (c.phase, generator.GetPhase(), 1e-12) << c.samples;
    }
    // 48 increments land just below 2 pi, so no wrap happens.
    SineWaveGenerator generator (0.0, 1000.0, 48000.0);
    Generated (generator, 48);
    EXPECT_LT (generator.GetPhase(), kTwoPiRef);
    // 2 pi is about 6.2832, so together with the upper bound this rules out a phase that was
    // wrapped back to near zero.
    EXPECT_GT (generator.GetPhase(), 6.28);
}

TEST (SineWaveGenerator, FrequencyChangeKeepsThePhase)
{
    SineWaveGenerator generator (0.0, 1000.0, 48000.0);
    const std::vector<float> first = Generated (generator, 30);
    // Read before the change. After 30 steps of 7.5 degrees the phase is 225 degrees, and the 3000
    // Hz tone must start there; restarting at zero would cause a jump in the signal.
    const double phaseAtChange = generator.GetPhase();
    generator.SetFrequency (3000.0);
    const std::vector<float> second = Generated (generator, 30);
    EXPECT_EQ (3000.0, generator.GetFrequency());
    // Independent reference: the phase at the change plus the new increment.
    for (int k = 0; k < 30; ++k)
        EXPECT_NEAR (std::sin (phaseAtChange + kTwoPiRef * 3000.0 * k / 48000.0), second[std::size_t (k)], 2e-6) << k;
    EXPECT_NEAR (std::sin (kTwoPiRef * 1000.0 * 29 / 48000.0), first[29], 2e-6);
}

TEST (SineWaveGenerator, LevelsAndTheirReports)
{
    // The gain is 10^(level / 20). The two ways of setting it differ at the edges: SetLevel turns
    // -200 into exact silence where the constructor computes 1e-10, and only the constructor
    // reports a level above 0 dB, though it still applies it.
    struct Case { const char* what; bool fullConstructor; double level; float gain; bool reported; };
    const Case cases[] = {
        { "SetLevel -200 is silent", false, -200.0, 0.0f, false },
        { "SetLevel -199.9 is tiny", false, -199.9, static_cast<float> (std::pow (10.0, -199.9 / 20.0)), false },
        { "constructor -200 has no floor", true, -200.0, 1e-10f, false },
        { "SetLevel +6 dB accepted", false, 6.0, 1.9952623f, false },
        { "constructor +6 dB reported", true, 6.0, 1.9952623f, true },
        { "-20 dB", false, -20.0, 0.1f, false },
    };
    for (const Case& c : cases)
    {
        // Built inside the capture so that the constructor's reports are counted. The rate-only
        // generator is built before it, which leaves only the setters' output in the text.
        ProbeGenerator* probe = nullptr;
        ProbeGenerator fromRate (48000.0);
        const std::string written = CapturedStderrOf ([&] {
            if (c.fullConstructor)
                probe = new ProbeGenerator (c.level, 1000.0, 48000.0);
            else
            {
                fromRate.SetFrequency (1000.0);
                fromRate.SetLevel (c.level);
            }
        });
        ProbeGenerator& g = c.fullConstructor ? *probe : fromRate;
        EXPECT_EQ (c.gain, g.Gain()) << c.what;
        EXPECT_EQ (c.level, g.GetLevel()) << c.what;
        EXPECT_EQ (c.reported ? 1 : 0, AssertionCount (written, "SineWaveGenerator.cpp")) << c.what << written;
        // The peak of 12 samples at 4 kHz (every 30 degrees) reaches the gain.
        g.SetFrequency (4000.0);
        float peak = 0.0f;
        for (float s : Generated (g, 12))
            peak = std::max (peak, std::fabs (s));
        EXPECT_NEAR (c.gain, peak, c.gain * 1e-6f) << c.what;
        delete probe;
    }
}

TEST (SineWaveGenerator, ConstructorChecksReportAndGoOn)
{
    // The three arguments are checked independently, so the last row yields three reports. NaN
    // counts as out of range.
    struct Case { double level, frequency, rate; int reports; };
    const Case cases[] = {
        { 0.0, 1000.0, 48000.0, 0 },
        { 1.0, 1000.0, 48000.0, 1 },
        { 0.0, -1.0, 48000.0, 1 },
        { 0.0, 1000.0, -1.0, 1 },
        { std::nan (""), 1000.0, 48000.0, 1 },
        { 3.0, -5.0, std::nan (""), 3 },
    };
    for (const Case& c : cases)
    {
        const std::string written = CapturedStderrOf ([&] { SineWaveGenerator g (c.level, c.frequency, c.rate); });
        EXPECT_EQ (c.reports, AssertionCount (written, "SineWaveGenerator.cpp")) << written;
    }
}

TEST (SineWaveGenerator, NoIncrementWritesNothing)
{
    // From a rate only: no frequency yet, so Generate reports and writes nothing.
    ProbeGenerator generator (48000.0);
    // Filled with 0.5 so that untouched samples can be told from written zeros.
    RCPtrArray<LIBuffer> channels = MakeChannels (1, 16, 0.5f);
    std::string written = CapturedStderrOf ([&] { generator.Generate (channels, 0, 16); });
    EXPECT_EQ (1, AssertionCount (written, "SineWaveGenerator.cpp")) << written;
    for (float s : SamplesOf (channels.GetAt (0)))
        EXPECT_EQ (0.5f, s);
    EXPECT_EQ (0.0, generator.GetPhase());

    // With a frequency it writes zeros until a level is set.
    generator.SetFrequency (1000.0);
    // The increment is now valid while the gain is still zero, so samples are written and nothing
    // is reported.
    generator.Generate (channels, 0, 16);
    for (float s : SamplesOf (channels.GetAt (0)))
        EXPECT_EQ (0.0f, s);

    // A sample rate of 0 keeps the old increment (0 here) whatever the frequency.
    ProbeGenerator noRate;
    noRate.SetFrequency (1000.0);
    EXPECT_EQ (1000.0, noRate.GetFrequency());
    EXPECT_EQ (0.0, noRate.Increment());

    // An empty buffer array changes nothing and reports nothing.
    RCPtrArray<LIBuffer> none;
    // This generator has no increment, which would be reported for a real channel; with no
    // channels the call must end before that.
    written = CapturedStderrOf ([&] { noRate.Generate (none, 0, 16); });
    EXPECT_EQ ("", written);
}

TEST (SineWaveGenerator, EveryChannelCarriesTheSameSamplesInsideTheRange)
{
    SineWaveGenerator generator (-6.0, 1500.0, 44100.0);
    // 7.0 lies far outside what a sine at -6 dB can produce, so a sample that still has it was not
    // written.
    RCPtrArray<LIBuffer> channels = MakeChannels (3, 64, 7.0f);
    generator.Generate (channels, 10, 40);
    const std::vector<float> first = SamplesOf (channels.GetAt (0));
    for (std::uint32_t c = 0; c < 3; ++c)
    {
        const std::vector<float> s = SamplesOf (channels.GetAt (c));
        for (int i = 0; i < 64; ++i)
        {
            // Start 10 and count 40 cover the samples 10 to 49.
            if (i < 10 || i >= 50)
                EXPECT_EQ (7.0f, s[std::size_t (i)]) << c << " " << i;
            else
                EXPECT_EQ (first[std::size_t (i)], s[std::size_t (i)]) << c << " " << i;
        }
    }
    EXPECT_EQ (0.0f, first[10]);
    // Sample 49 is 39 increments after the start at 10, because the phase counts generated samples
    // and not buffer positions.
    EXPECT_NEAR (std::pow (10.0, -6.0 / 20.0) * std::sin (kTwoPiRef * 1500.0 * 39 / 44100.0), first[49], 2e-6);

    SineWaveGenerator copy = generator; // plain value: the copy continues the same tone
    std::vector<float> a = Generated (generator, 8), b = Generated (copy, 8);
    EXPECT_EQ (a, b);
}

TEST (SineWaveGenerator, CountedFormIsBuiltWithTheFullConstructor)
{
    RCPtr<LSineWaveGenerator> generator = LSineWaveGenerator::Create (-10.0, 440.0, 96000.0);
    ASSERT_TRUE (generator != nullptr);
    EXPECT_EQ (-10.0, generator->GetLevel());
    EXPECT_EQ (440.0, generator->GetFrequency());
    generator->SetPhase (1.5);
    EXPECT_EQ (1.5, generator->GetPhase());
    const std::vector<float> out = Generated (*generator, 2);
    // The first sample uses the phase as it was set, before any increment: 10^(-10 / 20) * sin
    // (1.5) is about 0.3154.
    EXPECT_NEAR (std::pow (10.0, -0.5) * std::sin (1.5), out[0], 1e-6);
}
