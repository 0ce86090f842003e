#pragma once

#include "MidiAndAudio/Audio/AudioDevice.h"
#include "ObjectBase/NonCopyable.h"

namespace KZ
{

class LAudioDeviceClient;

// The receiver of a device client: the device's receiver calls with the
// client first.
class IAudioDeviceClientCallbackReceiver
{
public:
    virtual ~IAudioDeviceClientCallbackReceiver() = default;
    virtual void RenderSamples (const RCPtr<LAudioDeviceClient>& client, int startOffset, int sampleCount,
                                const RCPtrArray<LIBuffer>& captureBlock) = 0;
    virtual void OnDeviceStarted (const RCPtr<LAudioDeviceClient>& client) = 0;
    virtual void OnDeviceStopped (const RCPtr<LAudioDeviceClient>& client) = 0;
    virtual void OnRenderDataLate (const RCPtr<LAudioDeviceClient>& client, int missingSamples) = 0;
    virtual void OnDeviceError (const RCPtr<LAudioDeviceClient>& client, const StringT& message) = 0;
};

class LAudioDeviceClientCallbackReceiver : public virtual LRefCountedObject, public IAudioDeviceClientCallbackReceiver
{
};

//==============================================================================
// One named device in a small state machine (0 closed, 1 open, 2 streaming)
// that forwards the device's callbacks to one receiver. The device's
// reference to the client counts as contained: releasing the last outside
// reference to an open client closes it.
class LAudioDeviceClient : public LAudioDeviceCallbackReceiver, private NonCopyable
{
public:
    enum State
    {
        kClosed = 0,
        kOpen = 1,
        kStreaming = 2
    };

    static RCPtr<LAudioDeviceClient> Create (const LAudioDevice::AudioDeviceID& id);

    explicit LAudioDeviceClient (const LAudioDevice::AudioDeviceID& id);
    ~LAudioDeviceClient() override;

    // A failed open leaves the client closed and holding no device;
    // LAudioDevice::kDeviceBusy when another client or program holds it.
    KZRESULT Open (int bufferSize, double sampleRate);
    KZRESULT SetCallbackReceiver (const RCPtr<LAudioDeviceClientCallbackReceiver>& receiver);
    KZRESULT Start();
    KZRESULT Stop();
    KZRESULT Close();
    StringT GetName() const { return mDeviceID.name; }
    int GetState() const noexcept { return mState; }
    RCPtr<LAudioDevice> GetDevice() const { return mAudioDevice; }
    int GetBufferSize() const noexcept { return mBufferSize; }
    double GetSampleRate() const noexcept { return mSampleRate; }
    std::uint64_t GetCaptureMask() const noexcept { return mCaptureMask; }
    std::uint64_t GetRenderMask() const noexcept { return mRenderMask; }

    void RenderSamples (int startOffset, int sampleCount, const RCPtrArray<LIBuffer>& captureBlock) override;
    void OnDeviceStarted (void* device) override;
    void OnDeviceStopped() override;
    void OnRenderDataLate (int missingSamples) override;
    void OnDeviceError (const StringT& message) override;

    KZRESULT RemoveContainedReferences() override;

    // Puts the state machine into any state (tests of the guard).
    void SetStateForTest (int state) noexcept { mState = state; }

private:
    void Log (const char* format, ...) __attribute__ ((format (printf, 2, 3)));
    void CheckState (int line) const;
    void ReleaseDevice();

    LAudioDevice::AudioDeviceID mDeviceID;
    RCPtr<LAudioDevice> mAudioDevice;
    int mState = kClosed;
    double mSampleRate = 0.0;
    int mBufferSize = 0;
    Array<int> mCaptureChannels;
    std::uint64_t mCaptureMask = 0;
    Array<int> mRenderChannels;
    std::uint64_t mRenderMask = 0;
    RCPtr<LAudioDeviceClientCallbackReceiver> mReceiver;
    bool mReceiverOfDevice = false;
};

} // namespace KZ
