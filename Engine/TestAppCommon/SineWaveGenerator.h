#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/Buffer.h"
#include "Utilities/Storage/Iterable.h"

namespace KZ
{

//==============================================================================
// The sine stimulus of the audio tests: writes float samples into the render
// buffers of one block and carries its phase from block to block, so
// consecutive blocks form one uninterrupted tone. Frequency and level changes
// apply from the next sample on, without a phase jump.
//
// Runs on the audio delivery thread: Generate allocates nothing. Setters and
// Generate of one generator must not overlap; the owner keeps them apart.
class SineWaveGenerator
{
public:
    // Silent: every member 0.
    SineWaveGenerator() = default;
    // Silent until SetLevel; the level reads 0 dB, the gain is 0.
    explicit SineWaveGenerator (double sampleRate);
    // A level above 0 dB, a negative frequency or sample rate (or a value
    // that is not a number) is reported and kept.
    SineWaveGenerator (double levelDb, double frequency, double sampleRate);

    // At or below -200 dB the gain is 0 (silence).
    void SetLevel (double levelDb);
    // The phase runs on: the new increment applies from the next sample.
    void SetFrequency (double frequency);
    double GetLevel() const noexcept { return levelDb; }
    double GetFrequency() const noexcept { return frequency; }
    void SetPhase (double value) noexcept { phase = value; }
    double GetPhase() const noexcept { return phase; }

    // Writes sampleCount samples from startIndex on into the first buffer
    // and copies them into every further one (all channels carry one signal).
    void Generate (const IArray<RCPtr<LIBuffer>>& buffers, int startIndex, int sampleCount);

protected:
    double sampleRate = 0.0;
    double levelDb = 0.0;
    double frequency = 0.0;
    float gain = 0.0f;
    double phaseIncrement = 0.0;
    double phase = 0.0;

private:
    void UpdatePhaseIncrement() noexcept;
};

//==============================================================================
// The reference-counted form.
class LSineWaveGenerator : public virtual LRefCountedObject, public SineWaveGenerator
{
public:
    static RCPtr<LSineWaveGenerator> Create (double levelDb, double frequency, double sampleRate);

protected:
    LSineWaveGenerator (double levelDb, double frequency, double sampleRate);
    ~LSineWaveGenerator() override = default;
};

} // namespace KZ
