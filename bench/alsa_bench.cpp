// CPU of the ALSA backend per 128-frame block at 48 kHz with the QB17 card's
// handling (two tagged capture words per frame pair unpacked into four
// inputs, two outputs upsampled by two), measured on alsa-lib's null PCM
// under the card's name: the PCM costs nothing and never waits, so the I/O
// thread runs flat out and its CPU is the backend's own. The reference moves
// the same hardware blocks (256 frames of two 32-bit words each way) through
// the same PCM with plain snd_pcm_readi / snd_pcm_writei: the floor any
// backend pays. Both count process CPU over 2000 blocks.

#include <juce_audio_devices/juce_audio_devices.h>

#include <Alsa/SimAlsa.h>

#include <alsa/asoundlib.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace
{

constexpr long kBlocksPerIteration = 2000;

// Waits for the streaming thread without costing CPU of its own.
void WaitForBlocks (const std::atomic<long>& blocks, long target)
{
    while (blocks.load() < target)
        std::this_thread::sleep_for (std::chrono::microseconds (500));
}

class CountingPassThrough : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    void audioDeviceIOCallbackWithContext (const float* const* in, int numIn, float* const* out, int numOut,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int c = 0; c < numOut; ++c)
            std::copy (in[c % numIn], in[c % numIn] + numSamples, out[c]);

        blocks.fetch_add (1);
    }

    std::atomic<long> blocks { 0 };
};

void KZ_Qb17BlocksOnNullPcm (benchmark::State& state)
{
    KZ::Sim::SelectAlsaScenario ("qb17-null");
    std::unique_ptr<juce::AudioIODeviceType> type (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
    type->scanForDevices();
    const juce::String name = "QB17, ; Direct hardware device without any conversions";
    std::unique_ptr<juce::AudioIODevice> device (type->createDevice (name, name));
    juce::BigInteger in, out;
    in.setRange (0, 4, true);
    out.setRange (0, 2, true);

    if (device == nullptr || device->open (in, out, 48000, 128).isNotEmpty())
    {
        state.SkipWithError ("the QB17 card on the null PCM does not open");
        KZ::Sim::SelectAlsaScenario ("default");
        return;
    }

    CountingPassThrough callback;
    device->start (&callback);

    for (auto _ : state)
        WaitForBlocks (callback.blocks, callback.blocks.load() + kBlocksPerIteration);

    device->close();
    state.SetItemsProcessed (state.iterations() * kBlocksPerIteration);
    KZ::Sim::SelectAlsaScenario ("default");
}

void Ref_Qb17BlocksOnNullPcm (benchmark::State& state)
{
    KZ::Sim::SelectAlsaScenario ("qb17-null");
    snd_pcm_t* capture = nullptr;
    snd_pcm_t* playback = nullptr;

    auto configure = [] (snd_pcm_t* pcm)
    {
        return snd_pcm_set_params (pcm, SND_PCM_FORMAT_S32_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 96000, 0, 10667) == 0;
    };

    if (snd_pcm_open (&capture, "hw:CARD=QB17,DEV=0", SND_PCM_STREAM_CAPTURE, 0) < 0
         || snd_pcm_open (&playback, "hw:CARD=QB17,DEV=0", SND_PCM_STREAM_PLAYBACK, 0) < 0
         || ! configure (capture) || ! configure (playback))
    {
        state.SkipWithError ("the QB17 card on the null PCM does not open");
        KZ::Sim::SelectAlsaScenario ("default");
        return;
    }

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    std::thread copier ([&]
    {
        std::vector<std::int32_t> words (2 * 256);
        snd_pcm_start (capture);

        while (! stop.load())
        {
            if (snd_pcm_readi (capture, words.data(), 256) < 0)
                snd_pcm_prepare (capture);
            if (snd_pcm_writei (playback, words.data(), 256) < 0)
                snd_pcm_prepare (playback);
            blocks.fetch_add (1);
        }
    });

    for (auto _ : state)
        WaitForBlocks (blocks, blocks.load() + kBlocksPerIteration);

    stop = true;
    copier.join();
    snd_pcm_close (capture);
    snd_pcm_close (playback);
    state.SetItemsProcessed (state.iterations() * kBlocksPerIteration);
    KZ::Sim::SelectAlsaScenario ("default");
}

} // namespace

BENCHMARK (KZ_Qb17BlocksOnNullPcm)->MeasureProcessCPUTime()->Iterations (8)->Unit (benchmark::kMillisecond);
BENCHMARK (Ref_Qb17BlocksOnNullPcm)->MeasureProcessCPUTime()->Iterations (8)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
