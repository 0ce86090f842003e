// Shared helpers of the ALSA backend tests: the backend's device types, a
// callback that plays test signals and keeps what it captured, and level
// measurements on the captured samples.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_devices/native/juce_linux_ALSA.h>

#include <Alsa/SimAlsa.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace KZTest
{

inline const juce::String qb17Name = "QB17, ; Direct hardware device without any conversions";
inline const juce::String tn61Name = "TN61, ; Direct hardware device without any conversions";
inline const juce::String loopName = "LOOP, ; Direct hardware device without any conversions";

/** The "ALSA" device type, scanned. */
inline std::unique_ptr<juce::AudioIODeviceType> ScannedPcmType()
{
    std::unique_ptr<juce::AudioIODeviceType> type (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
    type->scanForDevices();
    return type;
}

inline std::unique_ptr<juce::AudioIODevice> CreateDevice (juce::AudioIODeviceType& type, const juce::String& name)
{
    return std::unique_ptr<juce::AudioIODevice> (type.createDevice (name, name));
}

inline juce::BigInteger Channels (std::initializer_list<int> bits)
{
    juce::BigInteger b;
    for (int bit : bits)
        b.setBit (bit);
    return b;
}

/** Plays a sine (frequency, amplitude) on chosen outputs and keeps every
    captured sample of every input, plus what the thread looked like. */
class RecordingCallback : public juce::AudioIODeviceCallback
{
public:
    struct Tone { int output; double frequency; float amplitude; };

    explicit RecordingCallback (std::vector<Tone> tonesToPlay = {}) : tones (std::move (tonesToPlay)) {}

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        rate = device->getCurrentSampleRate();
        ++starts;
    }

    void audioDeviceStopped() override { ++stops; }

    void audioDeviceError (const juce::String& message) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        errors.push_back (message);
    }

    void audioDeviceIOCallbackWithContext (const float* const* in, int numIn, float* const* out, int numOut,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        std::lock_guard<std::mutex> lock (mutex);

        if (callbacks == 0)
        {
            threadId = pthread_self();
            sched_param param {};
            pthread_getschedparam (pthread_self(), &policy, &param);
            priority = param.sched_priority;
            char name[32] = {};
            pthread_getname_np (pthread_self(), name, sizeof name);
            threadName = name;
        }

        captured.resize ((size_t) numIn);

        for (int c = 0; c < numIn; ++c)
            captured[(size_t) c].insert (captured[(size_t) c].end(), in[c], in[c] + numSamples);

        for (int c = 0; c < numOut; ++c)
            std::fill (out[c], out[c] + numSamples, 0.0f);

        for (int i = 0; i < numSamples; ++i, ++sampleIndex)
            for (const auto& t : tones)
                if (t.output < numOut)
                    out[t.output][i] = t.amplitude * (float) std::sin (2.0 * M_PI * t.frequency * (double) sampleIndex / rate);

        blockSizes.push_back (numSamples);
        if (! watchedCard.empty())
            cardTrouble.push_back (KZ::Sim::AlsaCounter (watchedCard, "misses") + KZ::Sim::AlsaCounter (watchedCard, "late"));
        const auto now = std::chrono::steady_clock::now();
        if (callbacks > 0)
            longestGapMs = std::max (longestGapMs, std::chrono::duration<double, std::milli> (now - lastCallback).count());
        lastCallback = now;
        ++callbacks;
    }

    /** Waits (up to limitMs) until at least n callbacks have run. */
    bool WaitForCallbacks (int n, int limitMs = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);

        while (std::chrono::steady_clock::now() < end)
        {
            if (callbacks.load() >= n)
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        return false;
    }

    /** Waits (up to limitMs) for a window of `blocks` blocks that the watched
        card vouches for: neither it nor the `lookback` blocks before it saw a
        captured frame without playback or a playback frame written too late
        (a late frame sounds one buffer later), and it starts after `settle`
        blocks. On a busy machine the I/O thread may be held up past its
        queue; the blocks around that do not hold the cable's true signal. */
    bool WaitForCleanWindow (int blocks, int settle = 4, int lookback = 6, int limitMs = 10000)
    {
        jassert (! watchedCard.empty());
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);

        while (std::chrono::steady_clock::now() < end)
        {
            {
                std::lock_guard<std::mutex> lock (mutex);
                int run = 0;

                for (size_t i = (size_t) settle + 1; i < cardTrouble.size(); ++i)
                {
                    run = cardTrouble[i] == cardTrouble[i - 1] ? run + 1 : 0;

                    if (run >= lookback + blocks)
                    {
                        cleanWindowEnd = 0;
                        for (size_t b = 0; b <= i; ++b)
                            cleanWindowEnd += (size_t) blockSizes[b];
                        cleanWindowSize = 0;
                        for (size_t b = i + 1 - (size_t) blocks; b <= i; ++b)
                            cleanWindowSize += (size_t) blockSizes[b];
                        return true;
                    }
                }
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        return false;
    }

    /** The last n samples of an input inside the clean window. */
    std::vector<float> Window (int input, size_t n)
    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto& all = captured.at ((size_t) input);
        if (n > cleanWindowSize || cleanWindowEnd > all.size())
            return {};
        return std::vector<float> (all.begin() + (long) (cleanWindowEnd - n), all.begin() + (long) cleanWindowEnd);
    }

    /** How many blocks (from block `from` on) saw the watched card's counters grow. */
    int TroubledBlocks (int from = 0)
    {
        std::lock_guard<std::mutex> lock (mutex);
        int n = 0;
        for (size_t i = (size_t) std::max (from, 1); i < cardTrouble.size(); ++i)
            n += cardTrouble[i] != cardTrouble[i - 1] ? 1 : 0;
        return n;
    }

    /** The last n captured samples of an input. */
    std::vector<float> Tail (int input, size_t n)
    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto& all = captured.at ((size_t) input);
        n = std::min (n, all.size());
        return std::vector<float> (all.end() - (long) n, all.end());
    }

    std::vector<Tone> tones;
    double rate = 48000;
    long long sampleIndex = 0;
    std::atomic<int> callbacks { 0 }, starts { 0 }, stops { 0 };
    std::mutex mutex;
    std::vector<std::vector<float>> captured;
    std::vector<int> blockSizes;
    std::string watchedCard;               // set before the device starts
    std::vector<long long> cardTrouble;    // per block: the card's misses + late frames so far
    size_t cleanWindowEnd = 0, cleanWindowSize = 0;   // in samples, from WaitForCleanWindow
    std::vector<juce::String> errors;
    std::chrono::steady_clock::time_point lastCallback;
    double longestGapMs = 0;   // between callbacks: how late the thread ever was
    pthread_t threadId {};
    int policy = -1, priority = -1;
    std::string threadName;
};

inline double RmsDb (const std::vector<float>& x)
{
    double sum = 0;
    for (float v : x)
        sum += (double) v * v;
    return x.empty() ? -400.0 : 10.0 * std::log10 (sum / (double) x.size() + 1e-40);
}

/** Amplitude of one frequency in x (Goertzel), in dB of full-scale amplitude. */
inline double ToneDb (const std::vector<float>& x, double frequency, double rate)
{
    const double w = 2.0 * M_PI * frequency / rate;
    double re = 0, im = 0;

    for (size_t i = 0; i < x.size(); ++i)
    {
        // Hann window: the block need not hold whole periods.
        const double win = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) (x.size() - 1));
        re += win * x[i] * std::cos (w * (double) i);
        im -= win * x[i] * std::sin (w * (double) i);
    }

    const double amplitude = 2.0 * std::sqrt (re * re + im * im) / (0.5 * (double) x.size());
    return 20.0 * std::log10 (amplitude + 1e-20);
}

/** Runs the body with the given scenario selected, and the default after. */
struct ScopedScenario
{
    explicit ScopedScenario (const std::string& name) { ok = KZ::Sim::SelectAlsaScenario (name); }
    ~ScopedScenario() { KZ::Sim::SelectAlsaScenario ("default"); }
    bool ok = false;
};

} // namespace KZTest
