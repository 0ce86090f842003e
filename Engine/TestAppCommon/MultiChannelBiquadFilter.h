#pragma once

#include "TestAppCommon/BiquadFilter.h"
#include "Utilities/Storage/Buffer.h"
#include "Utilities/Storage/KZArray.h"

namespace KZ
{

//==============================================================================
// One double-precision biquad per channel, all with the same coefficients,
// over float samples. Fewer channels than the filter has are fine; more are
// reported and the surplus is left alone. Biquads are disabled until
// coefficients are set.
class MultiChannelBiquadFilter
{
public:
    MultiChannelBiquadFilter() = default;
    explicit MultiChannelBiquadFilter (int channelCount);

    int GetChannelCount() const noexcept { return static_cast<int> (channels.GetCount()); }

    void SetCoefficients (const BiquadFilterCoefficientsT<double>& coefficients);
    // Channel 0's coefficients; zeros without channels.
    BiquadFilterCoefficientsT<double> GetCoefficients() const;
    void Disable();
    void Reset();

    void Process (float** channelData, unsigned int channelCount, int startIndex, int sampleCount);
    void Process (const IArray<RCPtr<LIBuffer>>& buffers, int startIndex, int sampleCount);

private:
    Array<BiquadFilterT<double>> channels;
};

} // namespace KZ
