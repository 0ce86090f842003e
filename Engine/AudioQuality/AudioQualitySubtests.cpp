/*
 * Computes the four audio quality measurements from recordings fetched through the cache. Each
 * Measure builds a request, receives the recording as filtered doubles and reduces it to a level,
 * a ratio or a distortion figure. When a fetch fails, its code is returned and the result is left
 * unwritten. Levels are taken from the second half of a recording, THD+N from the whole.
 */
#include "AudioQuality/AudioQualitySubtests.h"

#include "AudioQuality/AudioQualityFilters.h"
#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Exception.h"

namespace KZ
{
namespace AQT2
{

// The cache is borrowed and must outlive the subtest. A null cache is accepted here and makes
// every measurement fail later. The type check catches a class built directly with a row of
// another type.
LSubtest::LSubtest (const SubtestDescription& d, CaptureCache* c, int expectedType) : description (d), cache (c)
{
    if (d.type != expectedType)
        KZ_THROW_RUNTIME_ERROR ("");
}

double LSubtest::ToDecibels (double x)
{
    // The namespace is spelled out because the plain name would find this method again and recurse
    // without end.
    return AQT2::ToDecibels (x);
}

// Silence has a fixed level and frequency, so that rows at -10 dB and -20 dB on the same channels
// ask for the same silent recording and can share it in the cache.
AudioQualityTestData LSubtest::MakeRequest (bool silent) const
{
    AudioQualityTestData request;
    request.renderChannel = description.renderChannel;
    request.captureChannel = description.captureChannel;
    request.renderMode = silent ? 0 : description.renderMode;
    request.renderLevelDb = silent ? -200.0 : description.renderLevelDb;
    request.frequency = silent ? 0.0 : description.frequency;
    return request;
}

KZRESULT LSubtest::GetFilteredRecording (const AudioQualityTestData& request, std::vector<double>& samples, double& sampleRate)
{
    if (cache == nullptr)
        return KZ_E_FAIL;
    AudioQualityTestData recording;
    const KZRESULT rc = cache->GetCapture (request, recording, (description.flags & kFlagRecordAnew) != 0);
    if (rc < 0)
        return rc;
    if (recording.samples == nullptr)
        return KZ_E_FAIL;
    // The recording is in hand: from here on the run only computes.
    gDebugTracer.LogLine (-1, "AudioQualityTest analysing: output %d, input %d", request.renderChannel,
                          request.captureChannel);
    const float* data = static_cast<const float*> (recording.samples->GetData());
    // The size is in bytes: 65536 / 4 gives 16384 samples. The filters then work in place on this
    // vector.
    samples.assign (data, data + recording.samples->GetSize() / sizeof (float));
    sampleRate = recording.sampleRate;
    ApplyFilters (static_cast<int> (description.flags), sampleRate, samples.data(), static_cast<int> (samples.size()));
    return rc;
}

void LSubtest::WriteWaveDump (const std::vector<double>& samples, double sampleRate)
{
    if (! waveDumpEnabled)
        return;
    const std::uint32_t count = static_cast<std::uint32_t> (samples.size());
    RCPtr<LIBuffer> block (new LBufferT<1, 0, 16, float*> (count * 4u, 0, true));
    // Without memory for the float copy the dump is skipped and the measurement goes on.
    if (block->GetSize() != count * 4u)
        return;
    float* out = static_cast<float*> (block->GetData());
    for (std::uint32_t i = 0; i < count; ++i)
        out[i] = static_cast<float> (samples[i]);
    RCPtrArray<LIBuffer> buffers;
    buffers.Add (block);

    writer = LWaveFileWriter::Create();
    writer->Open (waveDumpPath, 1, 24, sampleRate);
    writer->Write (buffers, 0, static_cast<int> (count));
    writer->Close();
    writer = nullptr;
}

KZRESULT LSubtest::MeasureLevel (double& result, bool peak)
{
    std::vector<double> x;
    double rate = 0.0;
    const KZRESULT rc = GetFilteredRecording (MakeRequest (false), x, rate);
    if (rc < 0)
        return rc;
    WriteWaveDump (x, rate);
    // Of 16384 samples, 8192 to 16383 are measured. A delay before the stimulus arrives does not
    // affect the level as long as it is shorter than the first half.
    const int h = static_cast<int> (x.size() / 2);
    result = ToDecibels (peak ? ComputePeak (x.data() + h, h) : ComputeRms (x.data() + h, h));
    return rc;
}

//==============================================================================
LSubtestNoiseFloor::LSubtestNoiseFloor (const SubtestDescription& d, CaptureCache* c) : LSubtest (d, c, 0) {}

// Plays the row's own stimulus, so the row itself must ask for silence (mode 0) if the idle noise
// is wanted.
KZRESULT LSubtestNoiseFloor::Measure (double& result)
{
    return MeasureLevel (result, false);
}

LSubtestSignalLevel::LSubtestSignalLevel (const SubtestDescription& d, CaptureCache* c) : LSubtest (d, c, 1) {}

KZRESULT LSubtestSignalLevel::Measure (double& result)
{
    return MeasureLevel (result, true);
}

LSubtestSNR::LSubtestSNR (const SubtestDescription& d, CaptureCache* c) : LSubtest (d, c, 2) {}

// Takes two recordings, silence and then the stimulus, and fails if either does. Noise is an RMS
// level and the signal a peak level: a peak of -3 dB over noise of -93 dB gives 90 dB.
KZRESULT LSubtestSNR::Measure (double& result)
{
    std::vector<double> x;
    double rate = 0.0;
    KZRESULT rc = GetFilteredRecording (MakeRequest (true), x, rate);
    if (rc < 0)
        return rc;
    int h = static_cast<int> (x.size() / 2);
    // Worked out before the second fetch, which overwrites x.
    const double noise = ToDecibels (ComputeRms (x.data() + h, h));
    rc = GetFilteredRecording (MakeRequest (false), x, rate);
    if (rc < 0)
        return rc;
    h = static_cast<int> (x.size() / 2);
    result = ToDecibels (ComputePeak (x.data() + h, h)) - noise;
    return rc;
}

LSubtestTHDN::LSubtestTHDN (const SubtestDescription& d, CaptureCache* c) : LSubtest (d, c, 3) {}

KZRESULT LSubtestTHDN::Measure (double& result)
{
    std::vector<double> x;
    double rate = 0.0;
    const KZRESULT rc = GetFilteredRecording (MakeRequest (false), x, rate);
    if (rc < 0)
        return rc;
    // Uses the frequency of the row, not one found in the recording, as the fundamental.
    result = ComputeThdN (x.data(), static_cast<int> (x.size()), rate, description.frequency);
    return rc;
}

//==============================================================================
RCPtr<LSubtest> CreateSubtest (const SubtestDescription& description, CaptureCache* cache)
{
    // These numbers must agree with the expectedType each constructor hands to LSubtest, or
    // construction throws.
    switch (description.type)
    {
        case 0: return RCPtr<LSubtest> (new LSubtestNoiseFloor (description, cache));
        case 1: return RCPtr<LSubtest> (new LSubtestSignalLevel (description, cache));
        case 2: return RCPtr<LSubtest> (new LSubtestSNR (description, cache));
        case 3: return RCPtr<LSubtest> (new LSubtestTHDN (description, cache));
        default: KZ_THROW_RUNTIME_ERROR ("");
    }
}

} // namespace AQT2
} // namespace KZ
