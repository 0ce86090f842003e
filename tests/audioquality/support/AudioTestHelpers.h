/*
 * Builds the float sample buffers the audio tests feed in, hands their contents back as plain
 * vectors and counts assertion messages in captured text. Callers give lengths in samples; the
 * buffers are sized in bytes, four per float, so 100 samples ask for 400 bytes.
 */
#pragma once

#include "Utilities/Storage/Buffer.h"
#include "Utilities/Storage/RCPtrArray.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KZTest
{

typedef KZ::LBufferT<1, 0, 16, float*> FloatBuffer;

// A zero-filled buffer of count float samples.
inline KZ::RCPtr<KZ::LIBuffer> MakeFloatBuffer (std::uint32_t count, float fill = 0.0f)
{
    KZ::RCPtr<KZ::LIBuffer> buffer (new FloatBuffer (count * 4u, 0, true));
    float* data = static_cast<float*> (buffer->GetData());
    for (std::uint32_t i = 0; i < count; ++i)
        data[i] = fill;
    return buffer;
}

inline KZ::RCPtrArray<KZ::LIBuffer> MakeChannels (std::uint32_t channels, std::uint32_t count, float fill = 0.0f)
{
    KZ::RCPtrArray<KZ::LIBuffer> array;
    // Each channel gets a buffer of its own, so a test can change one channel without touching the
    // others.
    for (std::uint32_t c = 0; c < channels; ++c)
        array.Add (MakeFloatBuffer (count, fill));
    return array;
}

inline std::vector<float> SamplesOf (const KZ::RCPtr<KZ::LIBuffer>& buffer)
{
    const float* data = static_cast<const float*> (buffer->GetData());
    return std::vector<float> (data, data + buffer->GetSize() / 4u);
}

inline int AssertionCount (const std::string& written, const std::string& fileName)
{
    // The colon closes the file name, so a longer name that merely starts the same is not counted.
    const std::string needle = "JUCE Assertion failure in " + fileName + ":";
    int count = 0;
    for (std::size_t pos = written.find (needle); pos != std::string::npos; pos = written.find (needle, pos + 1))
        ++count;
    return count;
}

} // namespace KZTest
