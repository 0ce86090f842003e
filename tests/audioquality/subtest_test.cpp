/*
 * Tests a cache of recordings and the four kinds of subtest that compute a value from them, with
 * no audio device involved. A derived cache replaces only the recording step with computed
 * samples, so lookup, storage and copying remain those of the real class. A test describes a
 * subtest as a row, creates it on a cache and calls Measure, which fetches the recordings it needs
 * through that cache. The recording counter shows whether a request was answered from the cache or
 * recorded again.
 */
#include "AudioQuality/AudioQualitySubtests.h"

#include "AudioTestHelpers.h"
#include "CoreTestHelpers.h"
#include "FilterReference.h"
#include "WavReadBack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using namespace KZ;
using namespace KZ::AQT2;
using namespace KZTest;

namespace
{

// A cache whose recordings are made up from the stimulus: silence records
// seeded noise, a sine records that sine (with an optional harmonic).
class SyntheticCache : public CaptureCache
{
public:
    double rate = 48000.0;
    // Linear rms: 1e-5 corresponds to -100 dB, the figure behind the expected noise values below.
    double noiseRms = 1e-5;
    // Amplitude of the harmonic relative to the fundamental; 0.001 means 0.1 %.
    double harmonicRatio = 0.0;
    int harmonic = 2;
    bool silent = false;
    KZRESULT failWith = KZ_OK;
    // Counts successful recordings only, and also picks the noise seed, so its value affects the
    // samples.
    int recordings = 0;

protected:
    // On failure it returns before the block or the rate is set, so the outputs keep what the
    // caller had in them.
    KZRESULT RecordNew (const AudioQualityTestData& request, RCPtr<LIBuffer>& block, double& sampleRate) override
    {
        if (failWith < 0)
            return failWith;
        ++recordings;
        block = MakeFloatBuffer (kRecordingSamples);
        float* x = static_cast<float*> (block->GetData());
        // Each recording gets another seed, 78 for the first. Two recordings of the same stimulus
        // therefore differ in their noise, which lets a test tell a new recording from a cached
        // one.
        std::mt19937 engine (std::uint32_t (77 + recordings));
        std::normal_distribution<double> gauss (0.0, noiseRms);
        // The level sets the peak amplitude of the sine, not its rms: -11 dB gives about 0.282.
        const double a = std::pow (10.0, request.renderLevelDb / 20.0);
        for (int n = 0; n < kRecordingSamples; ++n)
        {
            double v = gauss (engine);
            if (silent)
                v = 0.0;
            else if (request.renderMode == 1)
            {
                // The angle follows the rate that is reported back, so the tone keeps its nominal
                // frequency when a test changes the rate.
                const double t = 2.0 * kPiRef * request.frequency * n / rate;
                v += a * (std::sin (t) + harmonicRatio * std::sin (harmonic * t));
            }
            x[n] = float (v);
        }
        sampleRate = rate;
        return KZ_OK;
    }
};

// Channels are fixed to the ones Request uses. Among the flags used below, 0x10 adds A-weighting
// and 0x02 asks for a new recording at each measurement.
SubtestDescription Row (int type, int renderMode, double level, double frequency, std::uint32_t flags)
{
    SubtestDescription d;
    d.name = StringT ("TRS OUT 1 - TRS IN 1: test");
    d.type = type;
    d.renderChannel = 4;
    d.captureChannel = 0;
    d.renderMode = renderMode;
    d.renderLevelDb = level;
    d.frequency = frequency;
    d.flags = flags;
    return d;
}

AudioQualityTestData Request (int mode, double level, double frequency)
{
    AudioQualityTestData r;
    r.renderChannel = 4;
    r.captureChannel = 0;
    r.renderMode = mode;
    r.renderLevelDb = level;
    r.frequency = frequency;
    return r;
}

} // namespace

TEST (CaptureCache, EqualStimuliShareOneRecordingAndCallersGetCopies)
{
    SyntheticCache cache;
    AudioQualityTestData first, second;
    ASSERT_EQ (KZ_OK, cache.GetCapture (Request (1, -11.0, 1000.0), first, false));
    ASSERT_EQ (KZ_OK, cache.GetCapture (Request (1, -11.0, 1000.0), second, false));
    EXPECT_EQ (1, cache.recordings);
    EXPECT_EQ (1, cache.GetCount());
    EXPECT_EQ (48000.0, second.sampleRate);
    EXPECT_EQ (-11.0, second.renderLevelDb);
    // Equal contents in different buffers: the caller owns a copy, also on the call that made the
    // recording.
    ASSERT_NE (first.samples.Get(), second.samples.Get());
    EXPECT_EQ (SamplesOf (first.samples), SamplesOf (second.samples));

    // Scaling one copy changes nothing the cache hands out later.
    static_cast<float*> (first.samples->GetData())[100] *= 4.0f;
    AudioQualityTestData third;
    cache.GetCapture (Request (1, -11.0, 1000.0), third, false);
    EXPECT_EQ (SamplesOf (second.samples), SamplesOf (third.samples));

    // Both counts are running totals over one shared cache, so the rows depend on their order.
    // Forcing raises the recordings from 3 to 4 but leaves the entries at 3, because the existing
    // entry is reused.
    struct Case { const char* what; AudioQualityTestData request; bool forceNew; int recordings; int entries; };
    // Levels are compared exactly: a difference of 1e-14 still gives another double near -11 and
    // so another entry.
    const Case cases[] = {
        { "level 1e-14 dB apart", Request (1, -11.0 + 1e-14, 1000.0), false, 2, 2 },
        { "other channel", [] { AudioQualityTestData r = Request (1, -11.0, 1000.0); r.captureChannel = 1; return r; }(), false, 3, 3 },
        { "forced anew", Request (1, -11.0, 1000.0), true, 4, 3 },
        { "silence", Request (0, -200.0, 0.0), false, 5, 4 },
        { "silence again", Request (0, -200.0, 0.0), false, 5, 4 },
    };
    for (const Case& c : cases)
    {
        AudioQualityTestData out;
        ASSERT_EQ (KZ_OK, cache.GetCapture (c.request, out, c.forceNew)) << c.what;
        EXPECT_EQ (c.recordings, cache.recordings) << c.what;
        EXPECT_EQ (c.entries, cache.GetCount()) << c.what;
    }
    // The forced recording replaced the samples of its entry.
    AudioQualityTestData again;
    cache.GetCapture (Request (1, -11.0, 1000.0), again, false);
    EXPECT_NE (SamplesOf (second.samples), SamplesOf (again.samples));
    // The entry kept its index although it was recorded again; -1 means that no entry matches.
    EXPECT_EQ (0, cache.FindCapture (Request (1, -11.0, 1000.0)));
    EXPECT_EQ (-1, cache.FindCapture (Request (1, -12.0, 1000.0)));
}

TEST (CaptureCache, AFailedRecordingIsReturnedAndNothingIsCached)
{
    SyntheticCache cache;
    cache.failWith = KZ_E_FAIL;
    AudioQualityTestData out;
    // A marker value: it must still be there after the failure.
    out.sampleRate = 5.0;
    EXPECT_EQ (KZ_E_FAIL, cache.GetCapture (Request (1, -1.0, 1000.0), out, false));
    EXPECT_EQ (0, cache.GetCount());
    EXPECT_EQ (5.0, out.sampleRate);
    // A real cache without a manager cannot record at all.
    CaptureCache bare;
    EXPECT_EQ (KZ_E_FAIL, bare.GetCapture (Request (1, -1.0, 1000.0), out, false));
    EXPECT_EQ (0, bare.GetCount());
}

TEST (Subtests, MeasureTheirKindOfValue)
{
    // The expected values are in dB, except for THD+N, which is in percent. The signal-to-noise
    // figure follows from two others: -1 - (-100.79) = 99.79. A-weighting is about 0 dB at 1000
    // Hz, so the weighted row expects its level unchanged.
    struct Case { const char* what; SubtestDescription row; double harmonicRatio; double expected; double tolerance; };
    const Case cases[] = {
        // White noise loses 0.79 dB of its power to the band limits at 48 kHz.
        { "noise floor of -100 dB rms noise", Row (0, 0, -200.0, 0.0, 0x0C), 0.0, -100.79, 0.2 },
        { "signal level at -11 dB", Row (1, 1, -11.0, 1000.0, 0x0C), 0.0, -11.0, 0.01 },
        { "signal level at -28 dB, A-weighted", Row (1, 1, -28.0, 1000.0, 0x1C), 0.0, -28.0, 0.02 },
        { "signal to noise, -1 dB over -100 dB", Row (2, 1, -1.0, 1000.0, 0x0C), 0.0, 99.79, 0.2 },
        { "THD+N with 0.1 % second harmonic", Row (3, 1, -1.0, 1000.0, 0x0C), 0.001, 0.073, 0.002 },
    };
    for (const Case& c : cases)
    {
        SyntheticCache cache;
        cache.harmonicRatio = c.harmonicRatio;
        RCPtr<LSubtest> subtest = CreateSubtest (c.row, &cache);
        // Far from each expected value, so a Measure that succeeds without storing a result fails
        // the comparison.
        double value = 12345.0;
        ASSERT_EQ (KZ_OK, subtest->Measure (value)) << c.what;
        EXPECT_NEAR (c.expected, value, c.tolerance) << c.what;
    }
}

TEST (Subtests, SignalToNoiseSharesTheSilentRecordingOfTheNoiseFloor)
{
    SyntheticCache cache;
    RCPtr<LSubtest> noise = CreateSubtest (Row (0, 0, -200.0, 0.0, 0x0C), &cache);
    RCPtr<LSubtest> snr = CreateSubtest (Row (2, 1, -1.0, 1000.0, 0x0C), &cache);
    double n = 0, s = 0;
    noise->Measure (n);
    snr->Measure (s);
    // One silent recording and one sine: the signal-to-noise subtest needs both but finds the
    // silence already cached.
    EXPECT_EQ (2, cache.recordings);
    // Record-anew rows record again every time.
    RCPtr<LSubtest> fresh = CreateSubtest (Row (1, 1, -1.0, 1000.0, 0x0E), &cache);
    // The same sine is in the cache from above, yet both calls record, which takes the count from
    // 2 to 4.
    fresh->Measure (s);
    fresh->Measure (s);
    EXPECT_EQ (4, cache.recordings);
}

TEST (Subtests, FailuresAndImpossibleMeasurements)
{
    // A failed recording is returned and the value stays as it was.
    SyntheticCache failing;
    failing.failWith = KZ_E_FAIL;
    // Type 0 measures silence and so takes render mode 0; the other types need the sine of mode 1.
    for (int type = 0; type < 4; ++type)
    {
        RCPtr<LSubtest> subtest = CreateSubtest (Row (type, type == 0 ? 0 : 1, -1.0, 1000.0, 0x0C), &failing);
        double value = 7.0;
        EXPECT_EQ (KZ_E_FAIL, subtest->Measure (value)) << type;
        EXPECT_EQ (7.0, value) << type;
    }

    // A-weighting at a rate without a table throws.
    SyntheticCache odd;
    odd.rate = 50000.0;
    RCPtr<LSubtest> weighted = CreateSubtest (Row (0, 0, -200.0, 0.0, 0x10), &odd);
    // The message is matched letter by letter, so its spelling here has to stay the same as in the
    // library.
    EXPECT_NE (std::string::npos, ExceptionTextOf ([&] {
                                      double v;
                                      weighted->Measure (v);
                                  }).find ("Sample rate is not suppoerted"));

    // Types outside 0 to 3, and a class given another type, throw.
    EXPECT_NE ("(nothing thrown)", ExceptionTextOf ([&] { CreateSubtest (Row (4, 0, 0, 0, 0), &odd); }));
    // The class checks the row's type itself, so constructing it directly does not get round the
    // check; the next line shows that its own type, 2, is accepted.
    EXPECT_NE ("(nothing thrown)", ExceptionTextOf ([&] { LSubtestSNR snrFromSignal (Row (1, 1, 0, 1000, 0), &odd); }));
    EXPECT_EQ ("(nothing thrown)", ExceptionTextOf ([&] { LSubtestSNR snr (Row (2, 1, 0, 1000, 0), &odd); }));
}

TEST (Subtests, SilentSecondHalf)
{
    SyntheticCache silent;
    silent.silent = true;
    double value = 0;
    ASSERT_EQ (KZ_OK, CreateSubtest (Row (0, 0, -200.0, 0.0, 0x0C), &silent)->Measure (value));
    // Digital silence has no finite level in dB, and -999 stands for it. Measure still reports
    // success.
    EXPECT_EQ (-999.0, value);
    ASSERT_EQ (KZ_OK, CreateSubtest (Row (1, 1, -200.0, 1000.0, 0x0C), &silent)->Measure (value));
    EXPECT_EQ (-999.0, value);
    ASSERT_EQ (KZ_OK, CreateSubtest (Row (3, 1, -200.0, 1000.0, 0x0C), &silent)->Measure (value));
    // With no signal at all there is nothing to relate the distortion to: the result is NaN, again
    // with a successful return.
    EXPECT_TRUE (std::isnan (value));
}

TEST (Subtests, DumpsOfNoiseAndSignalRowsOnly)
{
    // A writable array, because mkdtemp replaces the X characters in place with the name it chose.
    char pattern[] = "/tmp/kz-aqt-dump-XXXXXX";
    ASSERT_NE (nullptr, mkdtemp (pattern));
    const std::string dir = pattern;
    SyntheticCache cache;
    struct Case { int type; bool written; };
    // Row i has type i; the loop below relies on this when it uses the type as index into the
    // values and files.
    const Case cases[] = { { 0, true }, { 1, true }, { 2, false }, { 3, false } };
    std::vector<std::string> paths;
    std::vector<double> values;
    for (const Case& c : cases)
    {
        RCPtr<LSubtest> subtest = CreateSubtest (Row (c.type, c.type == 0 ? 0 : 1, -11.0, 1000.0, 0x0C), &cache);
        paths.push_back (dir + "/aqt2-config01-subtest-0" + std::to_string (c.type + 1) + ".wav");
        subtest->waveDumpEnabled = true;
        subtest->waveDumpPath = StringT (paths.back().c_str());
        double value = 0;
        ASSERT_EQ (KZ_OK, subtest->Measure (value));
        values.push_back (value);
    }
    // Read together after all measurements. A path that was never written comes back with ok
    // false, which is the expected outcome for types 2 and 3.
    const std::vector<WavInfo> infos = ReadWavsIndependently (paths);
    for (const Case& c : cases)
    {
        const double value = values[std::size_t (c.type)];
        const WavInfo& info = infos[std::size_t (c.type)];
        EXPECT_EQ (c.written, info.ok) << c.type;
        if (! info.ok)
            continue;
        EXPECT_EQ (1, info.channels);
        // Three bytes per sample, that is 24-bit PCM, which fixes the full scale used below.
        EXPECT_EQ (3, info.width);
        EXPECT_EQ (48000, info.rate);
        EXPECT_EQ (kRecordingSamples, info.frames);
        if (c.type == 1)
        {
            // The filtered signal: its second-half peak is the measured level.
            long peak = 0;
            // Only the second half counts, as in the measurement, so the filters' settling at the
            // start cannot raise the peak.
            for (std::size_t i = kRecordingSamples / 2; i < info.samples.size(); ++i)
                peak = std::max (peak, std::labs (info.samples[i]));
            // 8388608 is 2^23, full scale for 24 bits. A level of -11 dB corresponds to a peak of
            // about 2.36 million.
            EXPECT_NEAR (value, 20.0 * std::log10 (double (peak) / 8388608.0), 0.001);
        }
    }
    std::system (("rm -rf '" + dir + "'").c_str());
}
