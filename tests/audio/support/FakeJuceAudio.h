#pragma once

// An in-process stand-in for a JUCE audio back end, installed behind the
// framework's JUCE adapter through its type-list seam: a device type named
// "ALSA" whose devices stream only when a test pumps callbacks (on the
// test's thread or on an "audio thread" of the test's own).

#include "MidiAndAudio/Audio/JuceAudioDeviceSeam.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace KZTest
{

// What a simulated card offers and how it misbehaves.
struct FakeCardConfig
{
    int inputs = 2;
    int outputs = 2;
    std::vector<double> rates { 44100.0, 48000.0, 96000.0 };
    std::vector<int> bufferSizes { 64, 128, 256, 512 };
    int defaultBufferSize = 256;
    // Opens that fail before one succeeds (counted over all devices of the card).
    int failingOpens = 0;
    // Every open fails.
    bool refuseOpen = false;
    // Open reports this rate instead of the requested one (0: the requested).
    double reportedRate = 0.0;
    // Open uses this buffer size whatever is asked (0: asked, or default for 0).
    int forcedBufferSize = 0;
    // All channels become active whatever the masks ask.
    bool activateAll = false;
    // createDevice gives null.
    bool uncreatable = false;
    // Added to every input sample, to tell cards apart.
    float signalBase = 0.0f;
};

class FakeJuceDevice;

// The cards the fake type offers, by name, and the devices it made.
class FakeAudioWorld
{
public:
    static FakeAudioWorld& Get()
    {
        static FakeAudioWorld world;
        return world;
    }

    // Installs the fake type list (and a JACK-less ALSA type) behind the adapter.
    static void Install();

    void AddCard (const std::string& name, const FakeCardConfig& config)
    {
        std::lock_guard<std::mutex> lock (mutex);
        cards[name] = config;
        order.push_back (name);
    }

    FakeCardConfig* FindCard (const std::string& name)
    {
        auto it = cards.find (name);
        return it == cards.end() ? nullptr : &it->second;
    }

    // The newest device of a card that still exists.
    FakeJuceDevice* Latest (const std::string& name)
    {
        std::lock_guard<std::mutex> lock (mutex);
        auto it = latest.find (name);
        return it == latest.end() ? nullptr : it->second;
    }

    std::mutex mutex;
    std::map<std::string, FakeCardConfig> cards;
    std::vector<std::string> order;
    std::map<std::string, FakeJuceDevice*> latest;
    int created = 0;
    int opens = 0;
};

//==============================================================================
class FakeJuceDevice : public juce::AudioIODevice
{
public:
    FakeJuceDevice (const juce::String& name, FakeCardConfig& cardConfig)
        : juce::AudioIODevice (name, "ALSA"), config (cardConfig)
    {
        auto& world = FakeAudioWorld::Get();
        std::lock_guard<std::mutex> lock (world.mutex);
        world.latest[name.toStdString()] = this;
        ++world.created;
    }

    ~FakeJuceDevice() override
    {
        close();
        auto& world = FakeAudioWorld::Get();
        std::lock_guard<std::mutex> lock (world.mutex);
        auto it = world.latest.find (getName().toStdString());
        if (it != world.latest.end() && it->second == this)
            world.latest.erase (it);
    }

    juce::StringArray getOutputChannelNames() override { return Names ("out", config.outputs); }
    juce::StringArray getInputChannelNames() override { return Names ("in", config.inputs); }

    juce::Array<double> getAvailableSampleRates() override
    {
        juce::Array<double> out;
        for (double r : config.rates)
            out.add (r);
        return out;
    }

    juce::Array<int> getAvailableBufferSizes() override
    {
        juce::Array<int> out;
        for (int s : config.bufferSizes)
            out.add (s);
        return out;
    }

    int getDefaultBufferSize() override { return config.defaultBufferSize; }

    juce::String open (const juce::BigInteger& in, const juce::BigInteger& out, double rate, int bufferSize) override
    {
        close();
        {
            auto& world = FakeAudioWorld::Get();
            std::lock_guard<std::mutex> lock (world.mutex);
            ++world.opens;
        }
        if (config.refuseOpen)
            return lastError = "refused";
        if (config.failingOpens > 0)
        {
            --config.failingOpens;
            return lastError = "busy";
        }
        openFlag = true;
        currentRate = config.reportedRate != 0.0 ? config.reportedRate : rate;
        currentBufferSize = config.forcedBufferSize != 0 ? config.forcedBufferSize
                                                         : (bufferSize > 0 ? bufferSize : config.defaultBufferSize);
        activeIn = Active (in, config.inputs);
        activeOut = Active (out, config.outputs);
        inputsOpened = in;
        outputsOpened = out;
        return lastError = {};
    }

    void close() override
    {
        stop();
        openFlag = false;
    }

    bool isOpen() override { return openFlag; }

    void start (juce::AudioIODeviceCallback* cb) override
    {
        if (! openFlag || cb == nullptr)
            return;
        stop();
        cb->audioDeviceAboutToStart (this);
        callback.store (cb);
        playing = true;
        PrepareBuffers();
    }

    void stop() override
    {
        StopThread();
        if (auto* cb = callback.exchange (nullptr))
        {
            playing = false;
            cb->audioDeviceStopped();
        }
    }

    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return lastError; }
    int getCurrentBufferSizeSamples() override { return currentBufferSize; }
    double getCurrentSampleRate() override { return currentRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOut; }
    juce::BigInteger getActiveInputChannels() const override { return activeIn; }
    int getOutputLatencyInSamples() override { return 7; }
    int getInputLatencyInSamples() override { return 5; }

    // Input sample s of block b on active input k (k-th set bit); blocks
    // repeat every 64 so that every value is exact in a float.
    static float InputValue (int k, int block, int sample)
    {
        return static_cast<float> ((k + 1) * 100000 + (block % 64) * 1000 + sample);
    }

    // One device callback on the calling thread with the test signal on the
    // inputs; the outputs are kept for the test (outputs[k][s]).
    void PumpOne()
    {
        auto* cb = callback.load();
        if (cb == nullptr)
            return;
        const int n = currentBufferSize;
        for (size_t k = 0; k < inputData.size(); ++k)
            for (int s = 0; s < n; ++s)
                inputData[k][static_cast<size_t> (s)] = InputValue (static_cast<int> (k), pumped, s) + config.signalBase;
        for (auto& channel : outputData)
            std::fill (channel.begin(), channel.end(), -1.0f);
        if (beforeCallback)
            beforeCallback();
        cb->audioDeviceIOCallbackWithContext (inputPointers.data(), static_cast<int> (inputPointers.size()),
                                              outputPointers.data(), static_cast<int> (outputPointers.size()), n,
                                              juce::AudioIODeviceCallbackContext {});
        if (afterCallback)
            afterCallback();
        ++pumped;
    }

    void Pump (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
            PumpOne();
    }

    // Pumps on a thread of its own ("the audio thread") until stopped;
    // sleepMicroseconds between callbacks (0: only a yield).
    void StartThread (int sleepMicroseconds)
    {
        StopThread();
        running = true;
        audioThread = std::thread ([this, sleepMicroseconds] {
            while (running.load())
            {
                PumpOne();
                if (sleepMicroseconds > 0)
                    std::this_thread::sleep_for (std::chrono::microseconds (sleepMicroseconds));
                else
                    std::this_thread::yield();
            }
        });
    }

    void StopThread()
    {
        running = false;
        if (audioThread.joinable())
            audioThread.join();
    }

    FakeCardConfig& config;
    bool openFlag = false;
    bool playing = false;
    double currentRate = 0.0;
    int currentBufferSize = 0;
    juce::BigInteger activeIn, activeOut, inputsOpened, outputsOpened;
    juce::String lastError;
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    int pumped = 0;
    std::vector<std::vector<float>> inputData, outputData;
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;
    std::function<void()> beforeCallback, afterCallback;
    std::atomic<bool> running { false };
    std::thread audioThread;

private:
    static juce::StringArray Names (const char* prefix, int count)
    {
        juce::StringArray names;
        for (int i = 0; i < count; ++i)
            names.add (juce::String (prefix) + juce::String (i + 1));
        return names;
    }

    juce::BigInteger Active (const juce::BigInteger& requested, int available) const
    {
        juce::BigInteger active;
        for (int i = 0; i < available; ++i)
            if (config.activateAll || requested[i])
                active.setBit (i);
        return active;
    }

    void PrepareBuffers()
    {
        const size_t n = static_cast<size_t> (currentBufferSize);
        inputData.assign (static_cast<size_t> (activeIn.countNumberOfSetBits()), std::vector<float> (n));
        outputData.assign (static_cast<size_t> (activeOut.countNumberOfSetBits()), std::vector<float> (n));
        inputPointers.clear();
        outputPointers.clear();
        for (auto& channel : inputData)
            inputPointers.push_back (channel.data());
        for (auto& channel : outputData)
            outputPointers.push_back (channel.data());
    }
};

//==============================================================================
class FakeJuceType : public juce::AudioIODeviceType
{
public:
    explicit FakeJuceType (const juce::String& name) : juce::AudioIODeviceType (name) {}

    void scanForDevices() override { ++scans; }

    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        auto& world = FakeAudioWorld::Get();
        juce::StringArray names;
        for (const auto& name : world.order)
        {
            const FakeCardConfig& card = world.cards.at (name);
            if ((wantInputNames ? card.inputs : card.outputs) > 0)
                names.add (name);
        }
        return names;
    }

    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return 0; }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        const juce::String name = outputName.isNotEmpty() ? outputName : inputName;
        FakeCardConfig* card = FakeAudioWorld::Get().FindCard (name.toStdString());
        if (card == nullptr || card->uncreatable)
            return nullptr;
        return new FakeJuceDevice (name, *card);
    }

    int scans = 0;
};

inline void FakeAudioWorld::Install()
{
    KZ::SetJuceDeviceTypeListFunction ([] (juce::AudioDeviceManager&, juce::OwnedArray<juce::AudioIODeviceType>& types) {
        types.add (new FakeJuceType ("Fake Other"));
        types.add (new FakeJuceType ("ALSA"));
    });
}

} // namespace KZTest
