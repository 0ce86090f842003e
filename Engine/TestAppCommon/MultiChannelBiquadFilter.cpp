/*
 * Runs one independent biquad per channel over blocks of float samples. Coefficients, disabling
 * and resetting are passed to every channel alike, so channel 0 can answer for all of them in
 * GetCoefficients. Both Process overloads pair channel i of the block with biquad i and start at
 * startIndex.
 */
#include "TestAppCommon/MultiChannelBiquadFilter.h"

#include "ObjectBase/Assertion.h"

#include <algorithm>

namespace KZ
{

// A zero or negative count leaves the filter without channels; the check also keeps a negative
// number from turning into a huge unsigned one.
MultiChannelBiquadFilter::MultiChannelBiquadFilter (int channelCount)
{
    if (channelCount > 0)
        channels.SetCount (static_cast<std::uint32_t> (channelCount));
}

void MultiChannelBiquadFilter::SetCoefficients (const BiquadFilterCoefficientsT<double>& coefficients)
{
    for (std::uint32_t i = 0; i < channels.GetCount(); ++i)
        channels.GetAt (i).SetCoefficients (coefficients);
}

BiquadFilterCoefficientsT<double> MultiChannelBiquadFilter::GetCoefficients() const
{
    return channels.GetCount() > 0 ? channels.GetAtConst (0).GetCoefficients() : BiquadFilterCoefficientsT<double>();
}

void MultiChannelBiquadFilter::Disable()
{
    for (std::uint32_t i = 0; i < channels.GetCount(); ++i)
        channels.GetAt (i).Disable();
}

void MultiChannelBiquadFilter::Reset()
{
    for (std::uint32_t i = 0; i < channels.GetCount(); ++i)
        channels.GetAt (i).Reset();
}

void MultiChannelBiquadFilter::Process (float** channelData, unsigned int channelCount, int startIndex, int sampleCount)
{
    KZ_ASSERT (channelCount <= channels.GetCount());
    const std::uint32_t count = std::min<std::uint32_t> (channelCount, channels.GetCount());
    for (std::uint32_t i = 0; i < count; ++i)
        channels.GetAt (i).Process (channelData[i] + startIndex, sampleCount);
}

void MultiChannelBiquadFilter::Process (const IArray<RCPtr<LIBuffer>>& buffers, int startIndex, int sampleCount)
{
    KZ_ASSERT (buffers.GetCount() <= channels.GetCount());
    const std::uint32_t count = std::min (buffers.GetCount(), channels.GetCount());
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const RCPtr<LIBuffer>& buffer = buffers.GetAtConst (i);
        // A null buffer is skipped without shifting the pairing: buffer 2 still meets biquad 2,
        // whose state stays as it was.
        if (buffer != nullptr)
            channels.GetAt (i).Process (static_cast<float*> (buffer->GetData()) + startIndex, sampleCount);
    }
}

} // namespace KZ
