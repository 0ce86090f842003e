/*
 * Renders a sine tone block by block, adding a fixed phase increment per sample. The setters turn
 * decibels and hertz into the gain and increment that Generate reads. Generate fills the first
 * buffer, copies it to the others and stores the phase for the next call.
 */
#include "TestAppCommon/SineWaveGenerator.h"

#include "ObjectBase/Assertion.h"

#include <cmath>
#include <cstring>

namespace KZ
{

namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

float GainOf (double levelDb)
{
    // -20 dB gives 0.1, 0 dB gives 1.
    return static_cast<float> (std::pow (10.0, levelDb / 20.0));
}
} // namespace

SineWaveGenerator::SineWaveGenerator (double rate) : sampleRate (rate)
{
}

SineWaveGenerator::SineWaveGenerator (double level, double freq, double rate)
    : sampleRate (rate), levelDb (level), frequency (freq)
{
    KZ_ASSERT (level <= 0.0);
    KZ_ASSERT (freq >= 0.0);
    KZ_ASSERT (rate >= 0.0);
    // No floor here: only SetLevel turns very low levels into silence.
    gain = GainOf (level);
    UpdatePhaseIncrement();
}

// 1000 Hz at a rate of 48000 gives about 0.1309 radians per sample.
void SineWaveGenerator::UpdatePhaseIncrement() noexcept
{
    // With no sample rate the increment keeps its previous value.
    if (sampleRate != 0.0)
        phaseIncrement = frequency * kTwoPi / sampleRate;
}

void SineWaveGenerator::SetLevel (double level)
{
    levelDb = level;
    gain = level <= -200.0 ? 0.0f : GainOf (level);
}

void SineWaveGenerator::SetFrequency (double freq)
{
    frequency = freq;
    UpdatePhaseIncrement();
}

void SineWaveGenerator::Generate (const IArray<RCPtr<LIBuffer>>& buffers, int startIndex, int sampleCount)
{
    const std::uint32_t channels = buffers.GetCount();
    if (channels == 0)
        return;

    // A frequency of 0 ends here too, and the buffers keep their old contents.
    if (phaseIncrement == 0.0)
    {
        KZ_ASSERT (false);
        return;
    }

    const RCPtr<LIBuffer>& first = buffers.GetAtConst (0);
    float* const out = first != nullptr ? static_cast<float*> (first->GetData()) + startIndex : nullptr;
    double p = phase;
    for (int k = 0; k < sampleCount && out != nullptr; ++k)
    {
        out[k] = gain * std::sin (static_cast<float> (p));
        p += phaseIncrement;
    }
    // The phase advances only if samples were written. The wrap below removes whole turns: 13.0
    // holds two, which leaves about 0.434.
    if (out != nullptr && sampleCount > 0)
        phase = p;

    // Once per call, so the tone stays exact within a block.
    phase = phase - 2.0 * std::floor (phase / kTwoPi) * kPi;

    // Without a first buffer there is nothing to copy, so the further channels stay untouched as
    // well.
    if (out == nullptr || sampleCount <= 0)
        return;
    for (std::uint32_t c = 1; c < channels; ++c)
    {
        const RCPtr<LIBuffer>& buffer = buffers.GetAtConst (c);
        if (buffer != nullptr)
            std::memcpy (static_cast<float*> (buffer->GetData()) + startIndex, out,
                         static_cast<std::size_t> (sampleCount) * sizeof (float));
    }
}

//==============================================================================
LSineWaveGenerator::LSineWaveGenerator (double level, double freq, double rate)
    : SineWaveGenerator (level, freq, rate)
{
}

RCPtr<LSineWaveGenerator> LSineWaveGenerator::Create (double level, double freq, double rate)
{
    return RCPtr<LSineWaveGenerator> (new LSineWaveGenerator (level, freq, rate));
}

} // namespace KZ
