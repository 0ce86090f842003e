#pragma once

#include "TestAppCommon/BiquadFilter.h"
#include "Utilities/Storage/Buffer.h"
#include "Utilities/Storage/Iterable.h"

#include <vector>

namespace KZ
{

//==============================================================================
// A chain of biquads applied one after the other to one signal; empty passes
// everything through. Copies start from rest; assignment takes the other
// chain's stages with their states.
template <class T>
class BiquadFilterSectionT
{
public:
    BiquadFilterSectionT() = default;
    // One enabled stage per record, in order.
    explicit BiquadFilterSectionT (const IIterable<BiquadFilterCoefficientsT<double>>& records);
    BiquadFilterSectionT (const BiquadFilterSectionT&) = default;
    BiquadFilterSectionT& operator= (const BiquadFilterSectionT& other);

    // Appends one enabled stage from rest (how float chains get their stages).
    void AddStage (const BiquadFilterCoefficientsT<T>& coefficients) { stages.push_back (BiquadFilterT<T> (coefficients)); }
    std::size_t GetStageCount() const noexcept { return stages.size(); }
    const BiquadFilterT<T>& GetStage (std::size_t index) const { return stages.at (index); }

    void Disable() noexcept;
    void Reset() noexcept;
    // The whole block through stage 0, then through stage 1, and so on.
    template <class S>
    void Process (S* samples, int sampleCount) noexcept
    {
        for (BiquadFilterT<T>& stage : stages)
            stage.Process (samples, sampleCount);
    }
    template <class S>
    S ProcessSample (S sample) noexcept
    {
        for (BiquadFilterT<T>& stage : stages)
            sample = stage.ProcessSample (sample);
        return sample;
    }

private:
    std::vector<BiquadFilterT<T>> stages;
};

//==============================================================================
// One chain per channel, filtering every channel of a block in place. The
// channel count is fixed at construction. A channel count that differs from
// the object's is reported; the smaller of the two counts is filtered.
template <class T>
class MultiChannelBiquadFilterSectionT
{
public:
    explicit MultiChannelBiquadFilterSectionT (unsigned int channelCount);

    unsigned int GetChannelCount() const noexcept { return static_cast<unsigned int> (channels.size()); }
    const BiquadFilterSectionT<T>& GetChannel (unsigned int index) const { return channels.at (index); }

    // Every channel's chain is assigned this one.
    void SetSection (const BiquadFilterSectionT<T>& section);
    void Disable() noexcept;
    void Reset() noexcept;

    void Process (float** channelData, unsigned int channelCount, int startIndex, int sampleCount);
    void Process (double** channelData, unsigned int channelCount, int startIndex, int sampleCount);
    // Buffers read as float or double samples; one buffer per channel.
    void Process (const IArray<RCPtr<LIBuffer>>& buffers, int startIndex, int sampleCount, float sampleType);
    void Process (const IArray<RCPtr<LIBuffer>>& buffers, int startIndex, int sampleCount, double sampleType);

private:
    template <class S>
    void ProcessPointers (S** channelData, unsigned int channelCount, int startIndex, int sampleCount);
    template <class S>
    void ProcessBuffers (const IArray<RCPtr<LIBuffer>>& buffers, int startIndex, int sampleCount);

    std::vector<BiquadFilterSectionT<T>> channels;
};

typedef MultiChannelBiquadFilterSectionT<double> MultiChannelBiquadFilterSection;

} // namespace KZ
