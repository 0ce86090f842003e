#pragma once

#include "MidiAndAudio/Audio/AudioIODevice.h"
#include "ObjectBase/AtomicCounter.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/Buffer.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Threading/Event.h"
#include "Utilities/Threading/Threader.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <vector>

namespace KZ
{

// The buffer type of every audio channel buffer: bytes, 8-byte aligned.
typedef LBufferT<1, 0, 8, char*> LAudioChannelBuffer;

// A new zero-filled channel buffer of sampleCount floats; null when the
// memory cannot be had.
RCPtr<LIBuffer> CreateAudioChannelBuffer (int sampleCount);

inline float* GetChannelSamples (const RCPtr<LIBuffer>& buffer) noexcept
{
    return buffer == nullptr ? nullptr : static_cast<float*> (buffer->GetData());
}

//==============================================================================
// The one receiver of a device's captured blocks. The device calls it on its
// audio and delivery threads (and on the thread that starts or stops it)
// through a plain pointer, and SetCallbackReceiver waits until no call is
// under way: so a callback must never wait for the message thread (or for
// any thread that may be replacing the receiver), and must not replace the
// receiver itself.
class LAudioDeviceCallbackReceiver : public virtual LRefCountedObject
{
public:
    // Delivery thread, once per captured block; the receiver writes one block
    // of render data with WriteRenderData before returning.
    virtual void RenderSamples (int startOffset, int sampleCount, const RCPtrArray<LIBuffer>& captureBlock) = 0;
    virtual void OnDeviceStarted (void* device) { (void) device; }
    virtual void OnDeviceStopped() {}
    // Audio thread: the render ring held fewer samples than a callback needs.
    // Must not lock, allocate or log.
    virtual void OnRenderDataLate (int missingSamples) { (void) missingSamples; }
    virtual void OnDeviceError (const StringT& message) { (void) message; }
    // Delivery thread: blocks captured while the delivery was too late to
    // read them were skipped (the newest complete block is delivered next).
    virtual void OnCaptureOverrun (int skippedBlocks) { (void) skippedBlocks; }
    // Audio thread: the back end lost samples before this callback (see
    // AudioIODevice::GetXRunCount). Must not lock, allocate or log.
    virtual void OnDeviceXRun() {}
};

//==============================================================================
// One sound card opened for full-duplex streaming of 32-bit float,
// non-interleaved samples with a fixed buffer size. The back end's audio
// thread copies the capture into a ring of blocks and plays from a render
// ring; a delivery thread of the device's own hands each captured block to
// the receiver, so that the receiver's work never runs on the audio thread.
class LAudioDevice : public LThreadWorker, public AudioIODeviceCallback
{
public:
    enum AudioType : std::int32_t
    {
        kAudioTypeASIO = 1,
        kAudioTypeWindowsAudio = 2,
        kAudioTypeDirectSound = 3,
        kAudioTypeCoreAudio = 4,
        kAudioTypeIOSAudio = 5,
        kAudioTypeALSA = 6,
        kAudioTypeJACK = 7,
        kAudioTypeAndroidAudio = 8
    };

    struct AudioDeviceID
    {
        StringT name;
        AudioType type = static_cast<AudioType> (0);
    };

    // Result codes of Start.
    static constexpr KZRESULT kNoDevice = -200;
    static constexpr KZRESULT kNotOpen = -201;
    static constexpr KZRESULT kAlreadyRunning = -202;
    static constexpr KZRESULT kSampleRateChanged = -203;
    static constexpr KZRESULT kOpenRefused = -204;
    static constexpr KZRESULT kCaptureChannelNotActive = -205;
    static constexpr KZRESULT kRenderChannelNotActive = -206;
    static constexpr KZRESULT kBufferSizeDiffers = -207;
    // Result of Open: another client or program holds the device.
    static constexpr KZRESULT kDeviceBusy = -208;

    // Where block counters wrap (to 2^27 mod the block count).
    static constexpr std::int32_t kBlockCounterLast = 0x07FFFFFF;

    static void ListAllDevices (IArray<AudioDeviceID>& out);
    static void GetSupportedTypes (IArray<AudioType>& out);
    static KZRESULT GetDevices (AudioType type, IArray<AudioDeviceID>& out, int capability);
    static AudioIODevice* CreateAudioIODevice (const AudioDeviceID& id);
    static RCPtr<LAudioDevice> Create (const AudioDeviceID& id);
    static KZRESULT FindDefaultDevice (AudioDeviceID& out);

    // Takes the device (may be null). Use Create.
    LAudioDevice (AudioIODevice* device, const AudioDeviceID& id);
    ~LAudioDevice() override;

    // 0; kDeviceBusy when the device is held elsewhere, else KZ_E_FAIL.
    KZRESULT Open (double sampleRate);
    KZRESULT Start (const std::uint64_t& captureMask, const std::uint64_t& renderMask, int bufferSize,
                    std::uint32_t blockCount);
    // Also waits until the delivery thread has handed over what was captured
    // before the stop, so that a receiver may be replaced right after.
    void Stop();
    void Close();
    bool IsOpen();
    bool IsPlaying();
    // Set before Start. Once it returns, no call of the previous receiver is
    // under way or starts, and the device's threads never hold a reference of
    // their own: the previous receiver may be released right after, and its
    // last reference never goes on a streaming thread.
    void SetCallbackReceiver (const RCPtr<LAudioDeviceCallbackReceiver>& receiver);
    int WriteRenderData (int sourceOffset, int count, const RCPtrArray<LIBuffer>& source);

    StringT GetLastError();
    int GetNumInputChannels();
    int GetNumOutputChannels();
    void GetInputChannelNames (StringArrayT& out);
    void GetOutputChannelNames (StringArrayT& out);
    void GetAvailableSampleRates (IArray<double>& out);
    void GetAvailableBufferSizes (IArray<int>& out);
    bool IsSampleRateSupported (double rate);
    bool IsBufferSizeSupported (int size);
    int GetDefaultBufferSize();
    int GetCurrentBufferSize();
    double GetCurrentSampleRate();
    int GetCurrentBitDepth();
    int GetOutputLatency();
    int GetInputLatency();

    const AudioDeviceID& GetDeviceID() const noexcept { return mDeviceID; }
    // Blocks skipped because the delivery fell a whole ring behind.
    int GetCaptureOverrunCount() const noexcept { return mCaptureOverrunCount.Get(); }
    // Blocks of silence queued to re-prime the render ring after it ran dry.
    int GetRenderReprimeCount() const noexcept { return mRenderUnderruns.Get(); }
    // Render samples queued and not yet played (negative when late).
    int GetRenderFill() const noexcept { return mRenderFill.Get(); }
    int GetCaptureWriteCount() const noexcept { return mCaptureWriteCount.Get(); }
    int GetCaptureReadCount() const noexcept { return mCaptureReadCount.Get(); }
    std::uint32_t GetNumBuffers() const noexcept { return mNumBuffers; }

    // The delivery loop.
    int Run (const RCPtr<LRefCountedObject>& parameter) override;
    KZRESULT RemoveContainedReferences() override;

    void AudioDeviceIOCallback (const float** inputs, int inputCount, float** outputs, int outputCount,
                                int sampleCount) override;
    void AudioDeviceAboutToStart (void* device) override;
    void AudioDeviceStopped() override;
    void AudioDeviceError (const StringT& message) override;

    // Blocks between read and write count, across the wrap.
    static std::uint32_t BlockDistance (std::int32_t from, std::int32_t to, std::uint32_t blockCount) noexcept;
    // Sets the counter's value (tests start near the wrap).
    static void SetBlockCounterForTest (LAudioDevice& device, std::int32_t value);

    // Off by default: a hardware card never waits, so the audio thread never
    // waits for the delivery thread and a late delivery skips blocks. A card
    // whose clock waits for the audio thread (a simulated one) loses nothing
    // to a late delivery when the audio thread waits for it too: each block
    // then waits (up to a few seconds) until the capture ring has room and
    // the render ring holds the block to play.
    static void SetWaitForDelivery (bool wait) noexcept;
    static bool WaitsForDelivery() noexcept;

private:
    void AdvanceBlockCounter (AtomicCounter& counter) noexcept;
    static void BuildChannelMap (Array<int>& map, std::uint64_t activeMask, std::uint64_t requestedMask);
    static void CopySamples (const RCPtrArray<LIBuffer>& source, int sourceOffset, RCPtrArray<LIBuffer>& destination,
                             int destinationOffset, int count);
    KZRESULT StartStreaming (const std::uint64_t& captureMask, const std::uint64_t& renderMask, int bufferSize,
                             std::uint32_t blockCount);
    void DeliverPendingBlocks();
    bool CopyCaptureBlock (std::int32_t block);
    void RecreateDevice();
    void QueueSilence (int count);
    void WaitForDelivery (std::int32_t write, int samples, bool rendering);
    void TellDelivered();
    // Calls the receiver, when there is one, counted in mReceiverCalls.
    template <class Call>
    void CallReceiver (Call&& call);

    AudioDeviceID mDeviceID;
    AudioIODevice* mDevice;
    // Held for the receiver; written by SetCallbackReceiver only.
    RCPtr<LAudioDeviceCallbackReceiver> mReceiver;
    std::mutex mReceiverLock;
    // What the streaming threads call, and how many calls are under way:
    // no lock, so that the audio thread never waits for a writer.
    std::atomic<LAudioDeviceCallbackReceiver*> mActiveReceiver { nullptr };
    std::atomic<int> mReceiverCalls { 0 };
    RCPtr<LEvent> mDeliveryEvent;
    RCPtr<LEventGatedThreader> mDeliveryThreader;
    std::int32_t mNumActiveInputChannels = 0;
    std::int32_t mNumActiveOutputChannels = 0;
    std::int32_t mNumCaptureChannels = 0;
    std::int32_t mNumRenderChannels = 0;
    std::int32_t mBufferSize = 0;
    std::uint32_t mNumBuffers = 2;
    Array<RCPtrArray<LIBuffer>> mCaptureBlocks;
    RCPtrArray<LIBuffer> mRenderRing;
    Array<int> mCaptureChannelMap;
    Array<int> mRenderChannelMap;
    AtomicCounter mCaptureWriteCount;
    AtomicCounter mCaptureReadCount;
    AtomicCounter mRenderFill;
    std::uint32_t mRenderWritePos = 0;
    std::uint32_t mRenderRingSize = 0;
    bool mRunning = false;

    // The block handed to the receiver: a private copy of a ring slot, taken
    // and checked before delivery, so that a late receiver never reads a slot
    // the audio thread is overwriting.
    RCPtrArray<LIBuffer> mDeliveryBlock;
    // Raw channel pointers of the rings and maps, built by Start so that the
    // streaming threads touch no counted objects.
    std::vector<std::vector<float*>> mCaptureSlots;
    std::vector<float*> mDeliverySamples;
    std::vector<float*> mRenderSamples;
    std::vector<int> mCaptureMap;
    std::vector<int> mRenderMap;
    AtomicCounter mCaptureOverrunCount;
    // Render fill when the first callback came (what the receiver primed);
    // -1 until then.
    std::atomic<int> mPrimedFill { -1 };
    AtomicCounter mRenderUnderruns;
    int mDeviceXRuns = 0;   // audio thread: the back end's count last seen
    std::atomic<bool> mDelivering { false };
    std::atomic<pthread_t> mDeliveryThread { 0 };
    // Waits of the audio thread for the delivery (see SetWaitForDelivery);
    // a stop ends them.
    std::mutex mDeliveredLock;
    std::condition_variable mDelivered;
    std::atomic<bool> mStopping { false };
};

} // namespace KZ
