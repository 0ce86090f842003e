#pragma once

#include "AudioQuality/AudioQualityRecorder.h"
#include "AudioQuality/WaveFileWriter.h"

#include <vector>

namespace KZ
{
namespace AQT2
{

//==============================================================================
// One row of a configuration turned into one number from a recording: noise
// floor or signal level in dB, signal-to-noise ratio in dB, THD+N in percent.
// The recording is measured as a double-precision copy: filtering the float
// samples in place would feed every output's rounding back through the 20 Hz
// high-pass and read as distortion.
class LSubtest : public virtual LRefCountedObject
{
public:
    // The value is written only on success; a failed recording's result is
    // returned unchanged. A-weighting at a rate without a table throws.
    virtual KZRESULT Measure (double& value) = 0;
    virtual double ToDecibels (double x);

    const SubtestDescription& GetDescription() const noexcept { return description; }

    // The last measurement, written by the engine.
    bool measured = false;
    double value = 0.0;
    bool passed = false;

    bool waveDumpEnabled = false;
    StringT waveDumpPath;

protected:
    LSubtest (const SubtestDescription& description, CaptureCache* cache, int expectedType);
    ~LSubtest() override = default;

    // The stimulus of this subtest, or silence on the same channels.
    AudioQualityTestData MakeRequest (bool silent) const;
    // The recording as doubles, filtered as the flags ask.
    KZRESULT GetFilteredRecording (const AudioQualityTestData& request, std::vector<double>& samples, double& sampleRate);
    // The filtered recording, dumped, then the level of its second half in
    // dB: RMS or peak.
    KZRESULT MeasureLevel (double& result, bool peak);
    // Writes the (filtered) recording when dumps are on; errors are ignored.
    void WriteWaveDump (const std::vector<double>& samples, double sampleRate);

    SubtestDescription description;
    CaptureCache* const cache;
    RCPtr<LWaveFileWriter> writer;
};

class LSubtestNoiseFloor : public LSubtest
{
public:
    LSubtestNoiseFloor (const SubtestDescription& description, CaptureCache* cache);
    KZRESULT Measure (double& value) override;
};

class LSubtestSignalLevel : public LSubtest
{
public:
    LSubtestSignalLevel (const SubtestDescription& description, CaptureCache* cache);
    KZRESULT Measure (double& value) override;
};

class LSubtestSNR : public LSubtest
{
public:
    LSubtestSNR (const SubtestDescription& description, CaptureCache* cache);
    KZRESULT Measure (double& value) override;
};

class LSubtestTHDN : public LSubtest
{
public:
    LSubtestTHDN (const SubtestDescription& description, CaptureCache* cache);
    KZRESULT Measure (double& value) override;
};

// The class of the description's type (0 to 3); any other type throws.
RCPtr<LSubtest> CreateSubtest (const SubtestDescription& description, CaptureCache* cache);

} // namespace AQT2
} // namespace KZ
