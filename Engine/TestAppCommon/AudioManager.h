#pragma once

#include "MidiAndAudio/Audio/AudioDevice.h"
#include "ObjectBase/NonCopyable.h"
#include "Utilities/Threading/Mutex.h"

namespace KZ
{

//==============================================================================
// A client of the audio manager. Counted, so that the manager can hold it.
class AudioManagerCallbackReceiver : public virtual LRefCountedObject
{
public:
    // One chunk: read count samples of every capture channel from
    // captureOffset; write what should be played into render (cleared to
    // zero before the chunk) from renderOffset. Every client of a chunk gets
    // the same two arrays, in registration order.
    virtual void OnAudio (const RCPtrArray<LIBuffer>& capture, int captureOffset, RCPtrArray<LIBuffer>& render,
                          int renderOffset, int count) = 0;
    virtual void OnAudioStarted() = 0;
    virtual void OnAudioStopped() = 0;
    virtual void OnAudioError (const StringT& message) = 0;
};

class LAudioManagerCallbackReceiver : public AudioManagerCallbackReceiver, private NonCopyable
{
};

//==============================================================================
// Opens one device with all its channels and fans every captured block out
// to the registered clients, which fill one shared set of render buffers.
//
// The device holds the manager as its receiver; that reference is counted as
// contained, so releasing the manager's last outside reference closes the
// device instead of leaving both alive and the card streaming.
class LAudioManager : public LAudioDeviceCallbackReceiver
{
public:
    struct OpenParameters
    {
        LAudioDevice::AudioDeviceID deviceID;
        double sampleRate = 0.0;
        int bufferSize = 0;
        int reserved1 = 0;
        bool reservedFlag1 = true;
        int reserved2 = 0;
        bool reservedFlag2 = true;
    };

    struct AudioClientData
    {
        RCPtr<AudioManagerCallbackReceiver> receiver;
        int reserved = 0;
    };

    static RCPtr<LAudioManager> Create();

    LAudioManager();
    ~LAudioManager() override;

    KZRESULT Open (const OpenParameters& parameters);
    KZRESULT Reopen();
    KZRESULT Close();
    RCPtr<LAudioDevice> GetDevice() const { return mAudioDevice; }
    KZRESULT GetOpenParameters (OpenParameters& out) const;
    KZRESULT AddClient (const RCPtr<AudioManagerCallbackReceiver>& receiver);
    KZRESULT RemoveClient (const RCPtr<AudioManagerCallbackReceiver>& receiver);

    void RenderSamples (int startOffset, int sampleCount, const RCPtrArray<LIBuffer>& captureBlock) override;
    void OnDeviceStarted (void* device) override;
    void OnDeviceStopped() override;
    // Audio thread: counts only; the count is logged from the delivery thread.
    void OnRenderDataLate (int missingSamples) override;
    void OnDeviceError (const StringT& message) override;
    void OnCaptureOverrun (int skippedBlocks) override;
    // Audio thread: counts only.
    void OnDeviceXRun() override;

    KZRESULT RemoveContainedReferences() override;

    int GetRenderLateCount() const noexcept { return mRenderLateCount.Get(); }
    // Events since the last Open that put a gap into what is played or
    // captured: late render blocks, skipped capture blocks, silence queued to
    // re-prime the render ring, samples the back end lost. A recording that
    // spans one is not the signal.
    int GetDropOutCount() const noexcept;
    // The same events by kind (their sum is the count), so that a log can
    // say which gap it was.
    struct DropOutKinds
    {
        int lateRenders = 0, skippedCaptures = 0, reprimes = 0, deviceXRuns = 0;
    };
    DropOutKinds GetDropOutKinds() const noexcept;
    std::uint64_t GetCaptureMask() const noexcept { return mCaptureMask; }
    std::uint64_t GetRenderMask() const noexcept { return mRenderMask; }
    int GetBufferSize() const noexcept { return mBufferSize; }

private:
    void ZeroRenderBuffers();
    // Writes the late-counter lines not written yet (1 to 16, then every 16th).
    void LogRenderLateCount();
    void ReleaseDevice();

    OpenParameters mParameters;
    RCPtr<LAudioDevice> mAudioDevice;
    std::uint64_t mCaptureMask = 0;
    std::uint64_t mRenderMask = 0;
    int mBufferSize = 0;
    Array<int> mRenderChannels;
    RCPtrArray<LIBuffer> mRenderBuffers;
    AtomicCounter mRenderLateCount;
    AtomicCounter mCaptureOverruns;
    AtomicCounter mRenderReprimes;
    AtomicCounter mDeviceXRuns;
    Array<int> mCaptureChannels;
    Array<AudioClientData> mClients;
    Mutex mMutex;

    int mRenderLateLogged = 0;
    // The device holds this manager as its receiver (counted as contained).
    bool mReceiverOfDevice = false;
};

// Bit c set for every element c (0 to 63).
std::uint64_t BuildChannelMask (const IArray<int>& channels);

// channels = 0 .. count - 1.
void FillChannelNumbers (Array<int>& channels, int count);

// Takes a receiver back from its device and drops the device: the
// contained count is given back first, so that the device's release of the
// receiver is not taken for the last outside one.
void ReleaseDeviceOfReceiver (LAudioDeviceCallbackReceiver& receiver, RCPtr<LAudioDevice>& device,
                              bool& receiverOfDevice);

} // namespace KZ
