#pragma once

#include "TestAppCommon/MultiChannelBiquadFilter.h"

namespace KZ
{

//==============================================================================
// Multichannel biquad stages in series for a fixed channel count: stage 0
// over every channel, then stage 1, and so on.
class MultiChannelBiquadFilterCascade
{
public:
    MultiChannelBiquadFilterCascade() = default;
    explicit MultiChannelBiquadFilterCascade (int channelCount) : channelCount (channelCount) {}

    int GetChannelCount() const noexcept { return channelCount; }
    int GetStageCount() const noexcept { return static_cast<int> (stages.GetCount()); }

    // A new last stage with these coefficients on every channel.
    void AddStage (const BiquadFilterCoefficientsT<double>& coefficients);
    void RemoveAllStages();
    void Disable();
    void Reset();

    void Process (float** channelData, unsigned int channelCount, int startIndex, int sampleCount);
    void Process (const IArray<RCPtr<LIBuffer>>& buffers, int startIndex, int sampleCount);

private:
    int channelCount = 0;
    Array<MultiChannelBiquadFilter> stages;
};

} // namespace KZ
