#pragma once

#include "MidiAndAudio/Audio/AudioDevice.h"
#include "TestAppCommon/AudioSettingsSnapshot.h"
#include "TestAppCommon/SineWaveGenerator.h"

#include <vector>

namespace KZ
{

// A fixed list with its count; the record only refers to it.
template <class T>
struct ConstList
{
    const T* items = nullptr;
    int count = 0;

    const T& operator[] (int i) const { return items[i]; }
};

//==============================================================================
// The device of the single-device routing test and the choices of its screen.
struct AudioRoutingTestConfiguration
{
    StringT deviceName;
    LAudioDevice::AudioType deviceType = LAudioDevice::kAudioTypeALSA;
    ConstList<double> sampleRates;
    ConstList<double> sineWaveFrequencies;
    ConstList<double> sineWaveLevels;
    // -1 the sine generator, n >= 0 capture channel n: the matrix rows.
    ConstList<std::int32_t> inputs;
    // Render channels: the matrix columns (at most 64).
    ConstList<std::int32_t> outputs;

    // Copies the product's record into this one; 1.
    int LoadDefaults();
    static const AudioRoutingTestConfiguration& GetDefault();
};

//==============================================================================
// Streams one device: each routed output plays its input's captured samples
// (or the generator's) unchanged, every other output silence. The masks and
// generator settings come from the control thread; each block reads one
// consistent snapshot of them.
class LAudioRoutingTest : public LAudioDeviceCallbackReceiver
{
public:
    LAudioRoutingTest (const AudioRoutingTestConfiguration& configuration, int requestedBufferSize, double sampleRate);
    ~LAudioRoutingTest() override;

    KZRESULT Start();
    KZRESULT Stop();
    KZRESULT SetRoutingMatrix (const IArray<unsigned long long>& masks);
    void GetRoutingMatrix (Array<unsigned long long>& out) const { out = mRoutingMasks; }
    void SetSineWaveFrequency (double hz) { mGeneratorSettings.SetFrequency (hz); }
    void SetSineWaveLevel (double db) { mGeneratorSettings.SetLevel (db); }
    double GetSineWaveFrequency() const noexcept { return mGeneratorSettings.GetFrequency(); }
    double GetSineWaveLevel() const noexcept { return mGeneratorSettings.GetLevel(); }

    RCPtr<LAudioDevice> GetDevice() const { return mAudioDevice; }
    std::uint64_t GetCaptureChannelMask() const noexcept { return mCaptureChannelMask; }
    std::uint64_t GetRenderChannelMask() const noexcept { return mRenderChannelMask; }
    int GetBufferSize() const noexcept { return mBufferSize; }

    void RenderSamples (int startOffset, int sampleCount, const RCPtrArray<LIBuffer>& captureBlock) override;
    void OnDeviceStarted (void* device) override;
    void OnDeviceStopped() override {}
    // Audio thread: counted only; the delivery thread logs the count.
    void OnRenderDataLate (int missingSamples) override;
    void OnDeviceError (const StringT&) override {}

private:
    void LogRenderLateCounter();

    StringT mDeviceName;
    LAudioDevice::AudioType mDeviceType;
    ConstList<double> mSampleRates, mSineWaveFrequencies, mSineWaveLevels;
    ConstList<std::int32_t> mInputs;
    ConstList<std::int32_t> mOutputs;
    double mSampleRate;
    std::int32_t mRequestedBufferSize;
    RCPtr<LAudioDevice> mAudioDevice;
    std::int32_t mNumCaptureChannels = 0;
    std::uint64_t mCaptureChannelMask = 0;
    std::int32_t mNumRenderChannels = 0;
    std::uint64_t mRenderChannelMask = 0;
    std::int32_t mBufferSize = 0;
    Array<unsigned long long> mRoutingMasks;
    AtomicCounter mRenderLateCounter;
    RCPtr<LIBuffer> mSilenceBuffer;
    RCPtr<LIBuffer> mSineWaveBuffer;
    SineWaveGenerator mSineWaveGenerator;

    // Delivery-thread side.
    AudioSettingsSnapshot mMaskSnapshot;
    GeneratorSettingsSnapshot mGeneratorSettings;
    std::vector<std::uint64_t> mBlockMasks;
    RCPtrArray<LIBuffer> mOut;
    RCPtrArray<LIBuffer> mSineWaveBuffers;
    int mRenderLateLogged = 0;
};

//==============================================================================
// What the routing view talks to: owns the running test, if any.
class LAudioRoutingTestEngine : public virtual LRefCountedObject
{
public:
    static RCPtr<LAudioRoutingTestEngine> Create();
    ~LAudioRoutingTestEngine() override;

    KZRESULT Start (const AudioRoutingTestConfiguration& configuration, double sampleRate);
    KZRESULT Stop();
    KZRESULT SetRoutingMatrix (const IArray<unsigned long long>& masks);
    KZRESULT GetRoutingMatrix (Array<unsigned long long>& out);
    KZRESULT SetSineWaveFrequency (double hz);
    KZRESULT GetSineWaveFrequency (double& out);
    KZRESULT SetSineWaveLevel (double db);
    KZRESULT GetSineWaveLevel (double& out);

    RCPtr<LAudioRoutingTest> GetTest() const { return mAudioRoutingTest; }

private:
    RCPtr<LAudioRoutingTest> mAudioRoutingTest;
};

} // namespace KZ
