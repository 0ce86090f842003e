#pragma once

#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/StringArray.h"
#include "Utilities/Storage/StringT.h"

#include <cstdint>

namespace KZ
{

class AudioIODevice;

//==============================================================================
// What a streaming device calls. AudioDeviceIOCallback runs on the back end's
// audio thread; the pointer arrays hold one float buffer per active channel,
// in channel order.
class AudioIODeviceCallback
{
public:
    virtual ~AudioIODeviceCallback() = default;

    virtual void AudioDeviceIOCallback (const float** inputs, int inputCount, float** outputs, int outputCount,
                                        int sampleCount) = 0;
    // device: the back end's own device object (opaque).
    virtual void AudioDeviceAboutToStart (void* device) = 0;
    virtual void AudioDeviceStopped() = 0;
    virtual void AudioDeviceError (const StringT& message) { (void) message; }
};

//==============================================================================
// One device of a back end, as the framework sees it. Channel masks are
// 64-bit, bit n = channel n.
class AudioIODevice
{
public:
    virtual ~AudioIODevice() = default;

    virtual StringArrayT GetOutputChannelNames() = 0;
    virtual StringArrayT GetInputChannelNames() = 0;
    virtual Array<double> GetAvailableSampleRates() = 0;
    virtual Array<int> GetAvailableBufferSizes() = 0;
    virtual int GetDefaultBufferSize() = 0;
    // The error text, empty on success.
    virtual StringT Open (const std::uint64_t& inputChannels, const std::uint64_t& outputChannels, double sampleRate,
                          int bufferSize) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() = 0;
    virtual void Start (AudioIODeviceCallback* callback) = 0;
    virtual void Stop() = 0;
    virtual bool IsPlaying() = 0;
    virtual StringT GetLastError() = 0;
    virtual int GetCurrentBufferSizeSamples() = 0;
    virtual double GetCurrentSampleRate() = 0;
    virtual int GetCurrentBitDepth() = 0;
    virtual std::uint64_t GetActiveOutputChannels() = 0;
    virtual std::uint64_t GetActiveInputChannels() = 0;
    virtual int GetOutputLatencyInSamples() = 0;
    virtual int GetInputLatencyInSamples() = 0;
    virtual bool HasControlPanel() { return false; }
    virtual bool ShowControlPanel() { return false; }
    virtual bool SetAudioPreprocessingEnabled (bool enabled)
    {
        (void) enabled;
        return false;
    }
    // Times the back end lost samples under the callback since it was
    // opened (capture overwritten, playback skipped ahead, an xrun
    // recovered); -1 when it cannot tell.
    // Called on the audio thread.
    virtual int GetXRunCount() { return -1; }

    StringT name;
    StringT typeName;
};

} // namespace KZ
