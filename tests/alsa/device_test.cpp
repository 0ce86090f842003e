// Device types, device lists, channel and rate probing, opening rules and
// open errors of the ALSA backend on the simulated cards.
#include "AlsaTestSupport.h"

using namespace KZTest;
using juce::alsa::ALSADevice;

namespace
{

struct HwConfig { unsigned rate = 0, channels = 0; snd_pcm_uframes_t period = 0, buffer = 0; };

HwConfig CurrentHwConfig (snd_pcm_t* pcm)
{
    HwConfig c;
    snd_pcm_hw_params_t* params;
    snd_pcm_hw_params_alloca (&params);
    EXPECT_EQ (snd_pcm_hw_params_current (pcm, params), 0);
    int dir = 0;
    snd_pcm_hw_params_get_rate (params, &c.rate, &dir);
    snd_pcm_hw_params_get_channels (params, &c.channels);
    snd_pcm_hw_params_get_period_size (params, &c.period, &dir);
    snd_pcm_hw_params_get_buffer_size (params, &c.buffer);
    return c;
}

} // namespace

TEST (AlsaDeviceTypes, PcmTypeListsTheProductCardsByTheirHintNames)
{
    auto type = ScannedPcmType();
    EXPECT_EQ (type->getTypeName(), "ALSA");
    EXPECT_TRUE (type->hasSeparateInputsAndOutputs());

    for (bool input : { false, true })
    {
        const auto names = type->getDeviceNames (input);
        EXPECT_TRUE (names.contains (qb17Name)) << names.joinIntoString ("|");
        EXPECT_TRUE (names.contains (tn61Name)) << names.joinIntoString ("|");
        EXPECT_TRUE (names.contains ("UAC2_Gadget, UAC2 PCM; Direct hardware device without any conversions"));
        EXPECT_FALSE (names.contains ("null"));
        // No "default" device exists here: index 0 is the answer.
        EXPECT_EQ (type->getDefaultDeviceIndex (input), 0);
    }

    std::unique_ptr<juce::AudioIODevice> device (type->createDevice (qb17Name, {}));
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), qb17Name);
    EXPECT_EQ (device->getTypeName(), "ALSA");
    EXPECT_EQ (type->getIndexOfDevice (device.get(), false), type->getDeviceNames (false).indexOf (qb17Name));
    EXPECT_EQ (type->getIndexOfDevice (device.get(), true), -1);   // no input id given

    EXPECT_EQ (type->createDevice ("no such card", "nor this"), nullptr);
    EXPECT_EQ (type->getIndexOfDevice (nullptr, true), -1);
}

TEST (AlsaDeviceTypes, SoundcardTypeHasItsNameAndListsOnlyKernelCards)
{
    // Cards of the soundcard list come from the kernel; the simulated ones
    // live in user space, so this machine lists none.
    std::unique_ptr<juce::AudioIODeviceType> type (juce::alsa::createSoundcardDeviceType());
    EXPECT_EQ (type->getTypeName(), "ALSA HW");
    type->scanForDevices();
    type->scanForDevices();   // once only

    int cards = -1, numKernelCards = 0;
    while (snd_card_next (&cards) == 0 && cards >= 0)
        ++numKernelCards;

    if (numKernelCards == 0)
    {
        EXPECT_TRUE (type->getDeviceNames (false).isEmpty());
        EXPECT_TRUE (type->getDeviceNames (true).isEmpty());
    }
}

TEST (AlsaDeviceProperties, ChannelsRatesAndBufferSizesOfTheProductCards)
{
    auto type = ScannedPcmType();

    struct Case { juce::String name; int outputs; int inputs; std::vector<double> rates; };
    const Case cases[] = {
        // The QB17 hardware runs at 96000..192000: listed at half the rate.
        { qb17Name, 6, 4, { 48000.0, 88200.0, 96000.0 } },
        { tn61Name, 2, 4, { 48000.0 } },
        { loopName, 2, 2, { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto device = CreateDevice (*type, c.name);
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getOutputChannelNames().size(), c.outputs);
        EXPECT_EQ (device->getInputChannelNames().size(), c.inputs);
        EXPECT_EQ (device->getInputChannelNames()[0], "channel 1");
        EXPECT_EQ (device->getOutputChannelNames()[c.outputs - 1], "channel " + juce::String (c.outputs));
        const auto rates = device->getAvailableSampleRates();
        EXPECT_EQ (std::vector<double> (rates.begin(), rates.end()), c.rates);
        EXPECT_EQ (device->getDefaultBufferSize(), 128);
        EXPECT_FALSE (device->hasControlPanel());
    }

    auto device = CreateDevice (*type, qb17Name);
    const auto sizes = device->getAvailableBufferSizes();
    ASSERT_EQ (sizes.size(), 50);

    const std::pair<int, int> expected[] = { { 0, 16 }, { 3, 64 }, { 4, 96 }, { 17, 512 }, { 18, 576 }, { 25, 1024 },
                                             { 26, 1152 }, { 33, 2048 }, { 34, 2304 }, { 49, 6144 } };
    for (auto [index, size] : expected)
        EXPECT_EQ (sizes[index], size) << "index " << index;
}

TEST (AlsaDeviceOpen, ChannelRateAndBufferRules)
{
    auto type = ScannedPcmType();

    struct Case
    {
        juce::String name;
        std::initializer_list<int> inputs, outputs;
        double rate; int buffer;
        juce::int64 activeIn, activeOut;
        double expectedRate; int expectedBuffer, expectedLatency;
        long long hwRate, hwPeriod, hwOutChannels, hwInChannels;   // as the card was prepared
    };

    const Case cases[] = {
        // One in, one out on QB17: rounded up to pairs, 128 frames by default,
        // latency three periods at the card's rate.
        { qb17Name, { 0 }, { 0 }, 48000, 0, 0b11, 0b11, 48000, 128, 384, 96000, 256, 2, 2 },
        { qb17Name, { 0, 1, 2, 3 }, { 4 }, 48000, 256, 0b1111, 0b110001, 48000, 256, 768, 96000, 512, 6, 2 },
        { qb17Name, { 2 }, { 1 }, 0, 64, 0b1100, 0b11, 48000, 64, 192, 96000, 128, 2, 2 },
        { tn61Name, { 0 }, { 0 }, 48000, 128, 0b11, 0b11, 48000, 128, 384, 48000, 128, 2, 2 },
        // Channels past the card's (4 in, 6 out) are never active; the rest
        // still go in pairs.
        { qb17Name, { 0, 4, 40 }, { 0, 6, 7 }, 48000, 0, 0b11, 0b11, 48000, 128, 384, 96000, 256, 2, 2 },
        { qb17Name, { 2, 5 }, { 4, 9 }, 48000, 0, 0b1100, 0b110001, 48000, 128, 384, 96000, 256, 6, 2 },
        // Outputs: first the card's minimum (lowest free channels), then pairs.
        // A plain card: no pairs, but at least its minimum of two channels.
        { loopName, { 0 }, { 0 }, 44100, 100, 0b11, 0b11, 44100, 100, 300, 44100, 100, 2, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name + " rate " + juce::String (c.rate) + " buffer " + juce::String (c.buffer));
        auto device = CreateDevice (*type, c.name);
        ASSERT_NE (device, nullptr);
        const auto error = device->open (Channels (c.inputs), Channels (c.outputs), c.rate, c.buffer);
        ASSERT_EQ (error, juce::String()) << error;
        EXPECT_TRUE (device->isOpen());
        EXPECT_EQ (device->getActiveInputChannels().toInt64(), c.activeIn);
        EXPECT_EQ (device->getActiveOutputChannels().toInt64(), c.activeOut);
        EXPECT_EQ (device->getCurrentSampleRate(), c.expectedRate);
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), c.expectedBuffer);
        EXPECT_EQ (device->getCurrentBitDepth(), 32);
        EXPECT_EQ (device->getOutputLatencyInSamples(), c.expectedLatency);
        EXPECT_EQ (device->getInputLatencyInSamples(), c.expectedLatency);

        const auto card = c.name.upToFirstOccurrenceOf (",", false, false).toStdString();
        EXPECT_EQ (KZ::Sim::AlsaCounter (card, "playback_rate"), c.hwRate);
        EXPECT_EQ (KZ::Sim::AlsaCounter (card, "capture_rate"), c.hwRate);
        EXPECT_EQ (KZ::Sim::AlsaCounter (card, "playback_period"), c.hwPeriod);
        EXPECT_EQ (KZ::Sim::AlsaCounter (card, "capture_period"), c.hwPeriod);
        EXPECT_EQ (KZ::Sim::AlsaCounter (card, "playback_channels"), c.hwOutChannels);
        EXPECT_EQ (KZ::Sim::AlsaCounter (card, "capture_channels"), c.hwInChannels);
        device->close();
        EXPECT_FALSE (device->isOpen());
    }
}

TEST (AlsaDeviceOpen, ProductCardsConfigureTheirHardware)
{
    struct Case
    {
        const char* id; bool input; int channels; int buffer;
        unsigned hwRate, hwChannels; snd_pcm_uframes_t hwPeriod; int latency, requested;
    };

    const Case cases[] = {
        // QB17: twice the rate and twice the period; latency in the asked rate.
        { "hw:CARD=QB17,DEV=0", false, 2, 128, 96000, 2, 256, 384, 0 },
        { "hw:CARD=QB17,DEV=0", true, 2, 128, 96000, 2, 256, 384, 2 },
        // Four capture channels ride on two hardware channels.
        { "hw:CARD=QB17,DEV=0", true, 4, 128, 96000, 2, 256, 384, 4 },
        { "hw:CARD=QB17,DEV=0", false, 6, 256, 96000, 6, 512, 768, 0 },
        { "hw:CARD=TN61,DEV=0", true, 4, 128, 48000, 2, 128, 384, 4 },
        { "hw:CARD=TN61,DEV=0", false, 2, 128, 48000, 2, 128, 384, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + (c.input ? " capture " : " playback ") + juce::String (c.channels));
        ALSADevice device (c.id, c.input);
        ASSERT_EQ (device.error, juce::String());
        ASSERT_TRUE (device.setParameters (48000, c.channels, c.buffer)) << device.error;

        const auto hw = CurrentHwConfig (device.handle);
        EXPECT_EQ (hw.rate, c.hwRate);
        EXPECT_EQ (hw.channels, c.hwChannels);
        EXPECT_EQ (hw.period, c.hwPeriod);
        EXPECT_EQ (hw.buffer, 4 * c.hwPeriod);
        EXPECT_EQ (device.periodSize, c.hwPeriod);
        EXPECT_EQ (device.numChannelsRunning, (int) c.hwChannels);
        EXPECT_EQ (device.latency, c.latency);
        EXPECT_EQ (device.bitDepth, 32);
        EXPECT_EQ (device.requestedChannels, c.requested);
        EXPECT_TRUE (device.isInterleaved);

        // Software parameters: free running, woken per period.
        snd_pcm_sw_params_t* sw;
        snd_pcm_sw_params_alloca (&sw);
        ASSERT_EQ (snd_pcm_sw_params_current (device.handle, sw), 0);
        snd_pcm_uframes_t value = 0, boundary = 0;
        snd_pcm_sw_params_get_boundary (sw, &boundary);
        snd_pcm_sw_params_get_stop_threshold (sw, &value);
        EXPECT_EQ (value, boundary);
        snd_pcm_sw_params_get_start_threshold (sw, &value);
        EXPECT_EQ (value, c.hwPeriod);
        snd_pcm_sw_params_get_avail_min (sw, &value);
        EXPECT_EQ (value, 4 * c.hwPeriod);

        // The PCM's descriptors and one spare entry for the wake-up descriptor.
        EXPECT_EQ ((int) device.pollFds.size(), snd_pcm_poll_descriptors_count (device.handle) + 1);
    }
}

TEST (AlsaDeviceOpen, OpenErrorsGiveTheirTexts)
{
    // A card already open in this process is busy for the next open. (The
    // device is created first: its channels and rates are probed then.)
    auto type = ScannedPcmType();
    auto device = CreateDevice (*type, qb17Name);
    snd_pcm_t* holder = nullptr;
    ASSERT_EQ (snd_pcm_open (&holder, "hw:CARD=QB17,DEV=0", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK), 0);
    EXPECT_EQ (device->open (Channels ({ 0 }), Channels ({ 0 }), 48000, 128),
               "The device \"hw:CARD=QB17,DEV=0\" is busy (another application is using it).");
    EXPECT_FALSE (device->isOpen());
    snd_pcm_close (holder);
    EXPECT_EQ (device->open (Channels ({ 0 }), Channels ({ 0 }), 48000, 128), juce::String());
    device->close();

    // A device made while another client holds the card finds no channels
    // to probe; its open says why instead of "no channels".
    snd_pcm_t* capture = nullptr;
    ASSERT_EQ (snd_pcm_open (&holder, "hw:CARD=QB17,DEV=0", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK), 0);
    ASSERT_EQ (snd_pcm_open (&capture, "hw:CARD=QB17,DEV=0", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK), 0);
    auto madeBusy = CreateDevice (*type, qb17Name);
    EXPECT_TRUE (madeBusy->getOutputChannelNames().isEmpty());
    EXPECT_TRUE (madeBusy->getInputChannelNames().isEmpty());
    EXPECT_EQ (madeBusy->open ({}, {}, 48000, 128),
               "The device \"hw:CARD=QB17,DEV=0\" is busy (another application is using it).");
    snd_pcm_close (capture);
    snd_pcm_close (holder);

    struct Case { const char* id; bool input; const char* expected; };
    const Case cases[] = {
        { "hw:CARD=NONE,DEV=0", true, "The device \"hw:CARD=NONE,DEV=0\" is not available." },
        { "hw:CARD=NONE,DEV=0", false, "The device \"hw:CARD=NONE,DEV=0\" is not available." },
        { "nosuchpcm", false, "The device \"nosuchpcm\" is not available." },
        { "hw:CARD=QB17,DEV=x", false, "Could not open output device \"hw:CARD=QB17,DEV=x\": Invalid argument (-22)" },
    };

    for (const auto& c : cases)
    {
        ALSADevice d (c.id, c.input);
        EXPECT_EQ (d.handle, nullptr);
        EXPECT_EQ (d.error, juce::String (c.expected));
    }

    // An unplugged card: the open fails with the system's text.
    ASSERT_TRUE (KZ::Sim::SetAlsaFault ("TN61", "unplug", 1));
    ALSADevice unplugged ("hw:CARD=TN61,DEV=0", true);
    EXPECT_EQ (unplugged.error, "Could not open input device \"hw:CARD=TN61,DEV=0\": No such device (-19)");
    KZ::Sim::SetAlsaFault ("TN61", "unplug", 0);
}

// A card that cannot run at the rate asked for is not opened at another:
// TN61 runs at 48000 Hz only, QB17 at 96000 to 192000 Hz (twice the rate).
TEST (AlsaDeviceOpen, ARateTheCardCannotRunIsRefused)
{
    struct Case { juce::String name; double rate; const char* expected; };
    const Case cases[] = {
        { tn61Name, 44100, "The device runs at 48000 Hz, not at the 44100 Hz asked for" },
        { qb17Name, 44100, "The device runs at 96000 Hz, not at the 88200 Hz asked for" },
        { tn61Name, 48000, "" },
        { qb17Name, 48000, "" },
    };
    auto type = ScannedPcmType();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name + " at " + juce::String (c.rate));
        auto device = CreateDevice (*type, c.name);
        EXPECT_EQ (device->open (Channels ({ 0, 1 }), Channels ({ 0, 1 }), c.rate, 256), juce::String (c.expected));
        EXPECT_EQ (device->isOpen(), *c.expected == '\0');
        if (device->isOpen())
        {
            EXPECT_EQ (device->getCurrentSampleRate(), c.rate);
        }
        device->close();
    }
}

namespace
{

/** Checks the device's side of the callback contract: blocks arrive only
    between audioDeviceAboutToStart and audioDeviceStopped, and neither of
    those runs while a block is in the callback. blockSize is written in
    audioDeviceAboutToStart and read by every block without a lock of its
    own, as real callbacks do with what they prepare; ThreadSanitizer reports
    a start that reaches a callback the I/O thread is still running. The
    flags are relaxed so that they add no ordering of their own. */
class ContractCallback : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        if (running.exchange (true, relaxed) || inBlock.load (relaxed))
            violations.fetch_add (1, relaxed);

        blockSize = device->getCurrentBufferSizeSamples();
        starts.fetch_add (1, relaxed);
    }

    void audioDeviceStopped() override
    {
        if (! running.exchange (false, relaxed) || inBlock.load (relaxed))
            violations.fetch_add (1, relaxed);

        stops.fetch_add (1, relaxed);
    }

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* out, int numOut,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        inBlock.store (true, relaxed);

        if (! running.load (relaxed) || numSamples != blockSize)
            violations.fetch_add (1, relaxed);

        for (int c = 0; c < numOut; ++c)
            std::fill (out[c], out[c] + numSamples, 0.0f);

        blocks.fetch_add (1, relaxed);
        inBlock.store (false, relaxed);
    }

    bool WaitForBlocks (int n, int limitMs = 10000) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);
        const int target = blocks.load (relaxed) + n;

        while (blocks.load (relaxed) < target)
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return true;
    }

    static constexpr auto relaxed = std::memory_order_relaxed;
    int blockSize = 0;
    std::atomic<bool> running { false }, inBlock { false };
    std::atomic<int> starts { 0 }, stops { 0 }, blocks { 0 }, violations { 0 };
};

} // namespace

// Starting again while started: the same callback keeps running untouched;
// another one replaces it only after the old one is stopped and the I/O
// thread has let go of it.
TEST (AlsaDeviceOpen, StartWhileStartedNeverReachesTheRunningCallback)
{
    auto type = ScannedPcmType();
    auto device = CreateDevice (*type, qb17Name);
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->open (Channels ({ 0, 1 }), Channels ({ 0, 1 }), 48000, 64), juce::String());

    ContractCallback first, second;
    device->start (&first);
    ASSERT_TRUE (first.WaitForBlocks (2));

    for (int i = 0; i < 20; ++i)
    {
        device->start (&first);
        EXPECT_TRUE (first.WaitForBlocks (1));
    }

    EXPECT_EQ (first.starts.load(), 1);
    EXPECT_EQ (first.stops.load(), 0);
    EXPECT_TRUE (device->isPlaying());

    for (int i = 0; i < 10; ++i)
    {
        auto& from = (i % 2 == 0) ? first : second;
        auto& to = (i % 2 == 0) ? second : first;
        device->start (&to);
        EXPECT_FALSE (from.running.load());
        EXPECT_TRUE (to.running.load());
        const int fromBlocks = from.blocks.load();
        EXPECT_TRUE (to.WaitForBlocks (2));
        EXPECT_EQ (from.blocks.load(), fromBlocks);   // no block after its stop
    }

    EXPECT_EQ (first.starts.load(), 6);
    EXPECT_EQ (second.starts.load(), 5);
    EXPECT_EQ (second.stops.load(), 5);
    EXPECT_EQ (first.stops.load(), 5);

    // start (nullptr) stops the running callback like stop().
    device->start (nullptr);
    EXPECT_EQ (first.stops.load(), 6);
    EXPECT_FALSE (device->isPlaying());
    device->stop();
    EXPECT_EQ (first.stops.load(), 6);

    device->close();
    EXPECT_EQ (first.violations.load(), 0);
    EXPECT_EQ (second.violations.load(), 0);
    EXPECT_EQ (second.stops.load(), second.starts.load());
    EXPECT_EQ (first.stops.load(), first.starts.load());
}

TEST (AlsaDeviceOpen, NoChannelsAndStartStopOrder)
{
    auto type = ScannedPcmType();
    std::unique_ptr<juce::AudioIODevice> outputOnly (type->createDevice (qb17Name, {}));
    ASSERT_NE (outputOnly, nullptr);

    // An input-only request on an output-only device leaves nothing to open
    // (and no input active); outputs are always at least the card's minimum.
    EXPECT_EQ (outputOnly->open (Channels ({ 0 }), {}, 48000, 128), juce::String());
    EXPECT_EQ (outputOnly->getActiveOutputChannels().toInt64(), 0b11);
    EXPECT_EQ (outputOnly->getActiveInputChannels().toInt64(), 0);

    // Without capture, room in the playback queue paces the blocks.
    RecordingCallback playing ({ { 0, 1000, 0.5f } });
    outputOnly->start (&playing);
    EXPECT_TRUE (playing.WaitForCallbacks (8));
    EXPECT_EQ (KZ::Sim::AlsaCounter ("QB17", "open"), 1);   // playback only
    outputOnly->close();
    EXPECT_EQ (KZ::Sim::AlsaCounter ("QB17", "open"), 0);

    std::unique_ptr<juce::AudioIODevice> inputOnly (type->createDevice ({}, tn61Name));
    ASSERT_NE (inputOnly, nullptr);
    EXPECT_EQ (inputOnly->open ({}, Channels ({ 0 }), 48000, 128), "no channels");
    EXPECT_FALSE (inputOnly->isOpen());

    // start and stop: about-to-start before the first block, stopped after the last.
    RecordingCallback callback;
    inputOnly->start (&callback);   // not open: ignored
    EXPECT_EQ (callback.starts.load(), 0);
    EXPECT_FALSE (inputOnly->isPlaying());

    ASSERT_EQ (inputOnly->open (Channels ({ 0, 1, 2, 3 }), {}, 48000, 128), juce::String());
    inputOnly->start (&callback);
    EXPECT_EQ (callback.starts.load(), 1);
    EXPECT_TRUE (inputOnly->isPlaying());
    EXPECT_TRUE (callback.WaitForCallbacks (3));
    inputOnly->stop();
    EXPECT_EQ (callback.stops.load(), 1);
    EXPECT_FALSE (inputOnly->isPlaying());
    const int after = callback.callbacks.load();
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    EXPECT_EQ (callback.callbacks.load(), after);
    inputOnly->stop();
    EXPECT_EQ (callback.stops.load(), 1);
}
