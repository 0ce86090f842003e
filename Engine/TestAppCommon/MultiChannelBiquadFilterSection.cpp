/*
 * Implements chains of biquads and a bank holding one such chain per channel. A chain is set up
 * once and SetSection assigns it to each channel, after which the channels filter independently
 * with their own states. T is the type the filters calculate in and S the type of the samples, so
 * float blocks can run through double filters. The public Process overloads only choose S and hand
 * over to ProcessPointers or ProcessBuffers.
 */
#include "TestAppCommon/MultiChannelBiquadFilterSection.h"

#include "ObjectBase/Assertion.h"

#include <algorithm>

namespace KZ
{

template <class T>
BiquadFilterSectionT<T>::BiquadFilterSectionT (const IIterable<BiquadFilterCoefficientsT<double>>& records)
{
    const std::uint32_t count = records.GetCount();
    stages.reserve (count);
    for (std::uint32_t i = 0; i < count; ++i)
        stages.push_back (BiquadFilterT<T> (BiquadFilterCoefficientsT<T> (records.GetAtConst (i))));
}

// Stages both chains have are assigned and take over the running state; stages beyond that are
// copy-constructed. Going from 2 stages to 3, the first two continue with the other chain's state
// and the third starts from rest.
template <class T>
BiquadFilterSectionT<T>& BiquadFilterSectionT<T>::operator= (const BiquadFilterSectionT& other)
{
    if (this == &other)
        return *this;
    // Reserving before the assignments keeps push_back from reallocating later. A reallocation
    // could copy the stages already assigned, and copies lose their state.
    stages.reserve (other.stages.size());
    const std::size_t common = std::min (stages.size(), other.stages.size());
    for (std::size_t i = 0; i < common; ++i)
        stages[i] = other.stages[i]; // coefficients, flag and state
    stages.resize (common);
    for (std::size_t i = common; i < other.stages.size(); ++i)
        stages.push_back (BiquadFilterT<T> (other.stages[i])); // copies start from rest
    return *this;
}

template <class T>
void BiquadFilterSectionT<T>::Disable() noexcept
{
    for (BiquadFilterT<T>& stage : stages)
        stage.Disable();
}

template <class T>
void BiquadFilterSectionT<T>::Reset() noexcept
{
    for (BiquadFilterT<T>& stage : stages)
        stage.Reset();
}

//==============================================================================
template <class T>
MultiChannelBiquadFilterSectionT<T>::MultiChannelBiquadFilterSectionT (unsigned int channelCount)
{
    KZ_ASSERT (channelCount != 0);
    channels.resize (channelCount);
}

// The argument may be one of this object's own channels, as GetChannel returns it: the
// self-assignment check leaves that channel untouched while the others take its stages.
template <class T>
void MultiChannelBiquadFilterSectionT<T>::SetSection (const BiquadFilterSectionT<T>& section)
{
    for (BiquadFilterSectionT<T>& channel : channels)
        channel = section;
}

template <class T>
void MultiChannelBiquadFilterSectionT<T>::Disable() noexcept
{
    for (BiquadFilterSectionT<T>& channel : channels)
        channel.Disable();
}

template <class T>
void MultiChannelBiquadFilterSectionT<T>::Reset() noexcept
{
    for (BiquadFilterSectionT<T>& channel : channels)
        channel.Reset();
}

template <class T>
template <class S>
void MultiChannelBiquadFilterSectionT<T>::ProcessPointers (S** channelData, unsigned int channelCount, int startIndex,
                                                           int sampleCount)
{
    KZ_ASSERT (channelCount == channels.size());
    const std::size_t count = std::min<std::size_t> (channelCount, channels.size());
    for (std::size_t i = 0; i < count; ++i)
        channels[i].Process (channelData[i] + startIndex, sampleCount);
}

template <class T>
template <class S>
void MultiChannelBiquadFilterSectionT<T>::ProcessBuffers (const IArray<RCPtr<LIBuffer>>& buffers, int startIndex,
                                                          int sampleCount)
{
    KZ_ASSERT (buffers.GetCount() == channels.size());
    const std::size_t count = std::min<std::size_t> (buffers.GetCount(), channels.size());
    for (std::size_t i = 0; i < count; ++i)
    {
        const RCPtr<LIBuffer>& buffer = buffers.GetAtConst (static_cast<std::uint32_t> (i));
        // A channel without a buffer is left out for this block, and its chain keeps its state
        // until a buffer arrives again.
        if (buffer != nullptr)
            channels[i].Process (static_cast<S*> (buffer->GetData()) + startIndex, sampleCount);
    }
}

template <class T>
void MultiChannelBiquadFilterSectionT<T>::Process (float** channelData, unsigned int channelCount, int startIndex,
                                                   int sampleCount)
{
    ProcessPointers (channelData, channelCount, startIndex, sampleCount);
}

template <class T>
void MultiChannelBiquadFilterSectionT<T>::Process (double** channelData, unsigned int channelCount, int startIndex,
                                                   int sampleCount)
{
    ProcessPointers (channelData, channelCount, startIndex, sampleCount);
}

// The unnamed last argument carries no value that matters; its type alone tells how the raw buffer
// data is read.
template <class T>
void MultiChannelBiquadFilterSectionT<T>::Process (const IArray<RCPtr<LIBuffer>>& buffers, int startIndex,
                                                   int sampleCount, float)
{
    ProcessBuffers<float> (buffers, startIndex, sampleCount);
}

template <class T>
void MultiChannelBiquadFilterSectionT<T>::Process (const IArray<RCPtr<LIBuffer>>& buffers, int startIndex,
                                                   int sampleCount, double)
{
    ProcessBuffers<double> (buffers, startIndex, sampleCount);
}

// The member definitions are in this source file, so other files can link only against the
// instantiations listed here. Another T needs its own lines.
template class BiquadFilterSectionT<float>;
template class BiquadFilterSectionT<double>;
template class MultiChannelBiquadFilterSectionT<float>;
template class MultiChannelBiquadFilterSectionT<double>;

} // namespace KZ
