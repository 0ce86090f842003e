/*
 * Chains multichannel filters by sending the same block through each stage in the order added, so
 * a stage works on what the one before it left there. Disable and Reset reach the stages present
 * at the time of the call.
 */
#include "TestAppCommon/MultiChannelBiquadFilterCascade.h"

namespace KZ
{

// The stage gets the cascade's channel count, so a default-constructed cascade, with count 0, adds
// stages that filter nothing.
void MultiChannelBiquadFilterCascade::AddStage (const BiquadFilterCoefficientsT<double>& coefficients)
{
    MultiChannelBiquadFilter stage (channelCount);
    stage.SetCoefficients (coefficients);
    stages.Add (stage);
}

void MultiChannelBiquadFilterCascade::RemoveAllStages()
{
    stages.RemoveAll();
}

void MultiChannelBiquadFilterCascade::Disable()
{
    for (std::uint32_t i = 0; i < stages.GetCount(); ++i)
        stages.GetAt (i).Disable();
}

void MultiChannelBiquadFilterCascade::Reset()
{
    for (std::uint32_t i = 0; i < stages.GetCount(); ++i)
        stages.GetAt (i).Reset();
}

void MultiChannelBiquadFilterCascade::Process (float** channelData, unsigned int count, int startIndex, int sampleCount)
{
    for (std::uint32_t i = 0; i < stages.GetCount(); ++i)
        stages.GetAt (i).Process (channelData, count, startIndex, sampleCount);
}

void MultiChannelBiquadFilterCascade::Process (const IArray<RCPtr<LIBuffer>>& buffers, int startIndex, int sampleCount)
{
    for (std::uint32_t i = 0; i < stages.GetCount(); ++i)
        stages.GetAt (i).Process (buffers, startIndex, sampleCount);
}

} // namespace KZ
