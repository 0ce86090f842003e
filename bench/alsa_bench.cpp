// CPU of the ALSA backend's I/O thread per second of streaming on the
// simulated QB17 card at 48 kHz (four tagged inputs, two upsampled outputs,
// 128-frame blocks), against the card alone: a thread that reads the same
// hardware configuration and writes the words back (copy only). Both are
// process CPU time over the same streaming time, so the ratio is the
// backend's cost including the card's own.

#include <juce_audio_devices/juce_audio_devices.h>

#include <Alsa/SimAlsa.h>

#include <alsa/asoundlib.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{

constexpr auto streamingPerIteration = std::chrono::milliseconds (250);

class PassThrough : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    void audioDeviceIOCallbackWithContext (const float* const* in, int numIn, float* const* out, int numOut,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int c = 0; c < numOut; ++c)
            std::copy (in[c % numIn], in[c % numIn] + numSamples, out[c]);
    }
};

void KZ_StreamQb17 (benchmark::State& state)
{
    KZ::Sim::SelectAlsaScenario ("default");
    std::unique_ptr<juce::AudioIODeviceType> type (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
    type->scanForDevices();
    const juce::String name = "QB17, ; Direct hardware device without any conversions";
    std::unique_ptr<juce::AudioIODevice> device (type->createDevice (name, name));
    juce::BigInteger in, out;
    in.setRange (0, 4, true);
    out.setRange (0, 2, true);

    if (device == nullptr || device->open (in, out, 48000, 128).isNotEmpty())
    {
        state.SkipWithError ("the simulated QB17 card does not open");
        return;
    }

    PassThrough callback;
    device->start (&callback);

    for (auto _ : state)
        std::this_thread::sleep_for (streamingPerIteration);

    device->close();
}

void Ref_StreamQb17 (benchmark::State& state)
{
    KZ::Sim::SelectAlsaScenario ("default");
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
        state.SkipWithError ("the simulated QB17 card does not open");
        return;
    }

    std::atomic<bool> stop { false };
    std::thread copier ([&]
    {
        std::vector<int32_t> words (2 * 256);
        snd_pcm_start (capture);

        while (! stop.load())
        {
            if (snd_pcm_readi (capture, words.data(), 256) < 0)
                snd_pcm_prepare (capture);
            if (snd_pcm_writei (playback, words.data(), 256) < 0)
                snd_pcm_prepare (playback);
        }
    });

    for (auto _ : state)
        std::this_thread::sleep_for (streamingPerIteration);

    stop = true;
    copier.join();
    snd_pcm_close (capture);
    snd_pcm_close (playback);
}

} // namespace

BENCHMARK (KZ_StreamQb17)->MeasureProcessCPUTime()->Iterations (8)->Unit (benchmark::kMillisecond);
BENCHMARK (Ref_StreamQb17)->MeasureProcessCPUTime()->Iterations (8)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
