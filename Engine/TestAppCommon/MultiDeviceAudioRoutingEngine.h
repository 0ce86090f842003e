#pragma once

#include <atomic>

#include "MultiDeviceAudioRoutingTestConfiguration.h"
#include "TestAppCommon/AudioDeviceClient.h"
#include "TestAppCommon/AudioRingBuffer.h"
#include "TestAppCommon/AudioSettingsSnapshot.h"
#include "TestAppCommon/RoutingMatrix.h"
#include "TestAppCommon/SineWaveGenerator.h"
#include "Utilities/Storage/ValueBoxes.h"

#include <vector>

namespace KZ
{

struct GeneratorSettings
{
    double frequency = 1000.0;
    double levelDb = -200.0;
};

//==============================================================================
// Routes any input of several devices (and a sine generator) to any output
// of them. Each device has a client; rings decouple the devices' clocks, and
// the callbacks of the clock device (the second of the list) do the routing
// for all. A ring is read only once it is half full; a reader that finds too
// little plays silence for the block, a writer that finds no room drops it:
// only whole blocks, nothing resampled.
class LMultiDeviceAudioRoutingEngine : public LAudioDeviceClientCallbackReceiver
{
public:
    typedef MultiDeviceAudioRoutingTestConfiguration::ChannelBinding ChannelBinding;
    typedef LWrapper<AudioRingBuffer<float>, LRefCountedObject> LRing;

    struct AudioDeviceClientEntry
    {
        std::uint32_t type = 0; // 0 audio device, 1 sine generator
        RCPtr<LAudioDeviceClient> client;
        bool isClockMaster = false;
        // Each flag belongs to the thread that reads its ring: the render
        // flag to this device's delivery thread, the capture flag to the
        // clock device's. A start only counts; each thread clears its own
        // flag when it sees a start it has not seen yet.
        bool renderStarted = false;
        bool captureStarted = false;
        struct StartCount
        {
            std::atomic<unsigned> value { 0 };
            StartCount() = default;
            StartCount (const StartCount& other) : value (other.value.load()) {}
            StartCount& operator= (const StartCount& other)
            {
                value = other.value.load();
                return *this;
            }
        } starts;
        unsigned renderStartsSeen = 0;
        unsigned captureStartsSeen = 0;
        RCPtr<LRing> captureRing;
        RCPtr<LRing> renderRing;
        RCPtrArray<LIBuffer> renderBuffers;
        RCPtrArray<LIBuffer> captureBuffers;
        RCPtrArray<LIBuffer> routedOutputs;
        std::vector<const float*> captureWritePointers;
        std::vector<float*> captureReadPointers;
        std::vector<const float*> renderWritePointers;
        std::vector<float*> renderReadPointers;
        SineWaveGenerator generator;
        RCPtr<LIBuffer> silenceBuffer;
        RCPtrArray<LIBuffer> silenceBlock; // silence for every render channel
        bool receiverOfClient = false;     // the client holds the engine
    };

    static constexpr int kBlockSize = 256;
    static constexpr int kNumPeriods = 8;

    static RCPtr<LMultiDeviceAudioRoutingEngine> Create();
    ~LMultiDeviceAudioRoutingEngine() override;

    KZRESULT Prepare (const std::vector<LAudioDevice::AudioDeviceID>& devices, const std::vector<ChannelBinding>& inputs,
                      const std::vector<ChannelBinding>& outputs, double sampleRate);
    KZRESULT StartStreaming();
    void StopStreaming();
    void ReleaseDevices();
    const GeneratorSettings& GetGeneratorSettings() const { return mGeneratorSettings; }
    KZRESULT SetGeneratorSettings (const GeneratorSettings& settings);
    KZRESULT SetRoutingMatrix (const RoutingMatrix& matrix);
    const RoutingMatrix& GetRoutingMatrix() const { return mRoutingMatrix; }

    bool IsPrepared() const noexcept { return mPrepared; }
    int GetMaxBufferSize() const noexcept { return mMaxBufferSize; }
    std::size_t GetEntryCount() const noexcept { return mEntries.size(); }
    const AudioDeviceClientEntry& GetEntry (std::size_t index) const { return mEntries.at (index); }

    void RenderSamples (const RCPtr<LAudioDeviceClient>& client, int startOffset, int sampleCount,
                        const RCPtrArray<LIBuffer>& captureBlock) override;
    void OnDeviceStarted (const RCPtr<LAudioDeviceClient>& client) override;
    void OnDeviceStopped (const RCPtr<LAudioDeviceClient>& client) override;
    void OnRenderDataLate (const RCPtr<LAudioDeviceClient>& client, int missingSamples) override;
    void OnDeviceError (const RCPtr<LAudioDeviceClient>& client, const StringT& message) override;

    // The clients' references to the engine count as contained: releasing
    // a prepared engine releases its devices instead of leaving them
    // streaming with the engine alive behind them.
    KZRESULT RemoveContainedReferences() override;

private:
    AudioDeviceClientEntry* FindEntry (const LAudioDeviceClient* client);
    KZRESULT PrepareBuffers (AudioDeviceClientEntry& entry);
    KZRESULT ValidateBindings() const;
    void RenderChunk (AudioDeviceClientEntry& entry, const RCPtrArray<LIBuffer>& capture, int offset, int frames);
    void ProcessBlock (int frames);

    std::vector<AudioDeviceClientEntry> mEntries;
    bool mPrepared = false;
    std::vector<ChannelBinding> mInputs;
    std::vector<ChannelBinding> mOutputs;
    std::int32_t mMaxBufferSize = 0;
    RoutingMatrix mRoutingMatrix;
    GeneratorSettings mGeneratorSettings;

    // What the clock device's thread reads: one snapshot of the cells and
    // the generator settings per block.
    AudioSettingsSnapshot mCellSnapshot;
    GeneratorSettingsSnapshot mGeneratorSnapshot;
    std::vector<std::uint64_t> mBlockCells;
};

} // namespace KZ
