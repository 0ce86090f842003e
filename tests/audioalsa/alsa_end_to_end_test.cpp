// The audio framework over JUCE's "ALSA" device type on the simulated QB17
// card: listing, start results, channel ranks, and a sine that goes out on
// one output and comes back on its input through the manager.

#include "TestAppCommon/AudioDeviceClient.h"
#include "TestAppCommon/AudioManager.h"

#include "CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

using namespace KZ;
using KZTest::CapturedStderrOf;

namespace
{

const char* const kQB17 = "QB17, ; Direct hardware device without any conversions";

LAudioDevice::AudioDeviceID QB17()
{
    LAudioDevice::AudioDeviceID id;
    id.name = kQB17;
    id.type = LAudioDevice::kAudioTypeALSA;
    return id;
}

// Polls on the calling thread every 5 ms until the condition holds or limitMs has passed. The
// condition is tested before the clock, so one that already holds returns true without a sleep,
// and one that came true during the last sleep still counts. Audio callbacks change what it reads,
// hence the atomic counters in the receivers below.
bool WaitFor (const std::function<bool()>& condition, int limitMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

TEST (AudioOverAlsa, TheCardsAreListed)
{
    Array<LAudioDevice::AudioDeviceID> devices;
    LAudioDevice::ListAllDevices (devices);
    bool found = false;
    for (std::uint32_t i = 0; i < devices.GetCount(); ++i)
        if (devices.GetAt (i).name == kQB17)
        {
            found = true;
            EXPECT_EQ (devices.GetAt (i).type, LAudioDevice::kAudioTypeALSA);
        }
    EXPECT_TRUE (found);

    RCPtr<LAudioDevice> device = LAudioDevice::Create (QB17());
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->GetNumInputChannels(), 4);
    EXPECT_EQ (device->GetNumOutputChannels(), 6);
    EXPECT_TRUE (device->IsSampleRateSupported (48000.0));
}

TEST (AudioOverAlsa, StartResultsOnTheCard)
{
    RCPtr<LAudioDevice> device = LAudioDevice::Create (QB17());
    ASSERT_NE (device, nullptr);
    // Start before Open must give -201. The captured text is compared whole, so a second line on
    // stderr would fail the test too.
    std::string log = CapturedStderrOf ([&] { EXPECT_EQ (device->Start (3, 3, 256, 2), -201); });
    EXPECT_EQ (log, "LAudioDevice::Start returning -201\n");
    ASSERT_EQ (device->Open (48000.0), 0);
    EXPECT_EQ (device->GetCurrentSampleRate(), 48000.0);
    ASSERT_EQ (device->Start (0b1111, 0b111111, 256, 2), 0);
    EXPECT_EQ (device->Start (0b1111, 0b111111, 256, 2), -202);
    device->Stop();
    device->Close();
}

// The card's hardware runs at 96000 Hz or more, twice the rate asked for:
// 44100 Hz cannot be had and the open says so.
TEST (AudioOverAlsa, ARateTheCardCannotRunFailsTheOpen)
{
    RCPtr<LAudioDevice> device = LAudioDevice::Create (QB17());
    ASSERT_NE (device, nullptr);
    // Twice 44100 is 88200, below the 96000 the hardware needs, while twice 48000 is exactly
    // 96000. The failed open must leave the device closed but the same object usable, which the
    // second Open shows.
    EXPECT_EQ (device->Open (44100.0), KZ_E_FAIL);
    EXPECT_FALSE (device->IsOpen());
    EXPECT_EQ (device->Open (48000.0), 0);
    EXPECT_EQ (device->GetCurrentSampleRate(), 48000.0);
    device->Close();
}

// The card has inputs 0-3 and outputs 0-5: a mask naming a channel past
// those is refused, never reported as started.
TEST (AudioOverAlsa, MasksBeyondTheCardAreRefused)
{
    struct Case
    {
        std::uint64_t capture, render;
        KZRESULT expected;
    };
    // Bit 4 is the first past the inputs and bit 6 the first past the outputs. 0b11111 and
    // 0b1111111 mix valid bits with one bad one: the whole mask must be refused, not trimmed. Bit
    // 40 needs the 64-bit operand, and a mask cut to 32 bits would turn it into 0. The last two
    // rows take the highest channel alone and then all channels.
    const Case cases[] = {
        { 0b10000, 0b1, LAudioDevice::kCaptureChannelNotActive },
        { 0b11111, 0b111111, LAudioDevice::kCaptureChannelNotActive },
        { std::uint64_t { 1 } << 40, 0b1, LAudioDevice::kCaptureChannelNotActive },
        { 0b1, 0b1000000, LAudioDevice::kRenderChannelNotActive },
        { 0b1, 0b1111111, LAudioDevice::kRenderChannelNotActive },
        { 0b1000, 0b100000, KZ_OK },
        { 0b1111, 0b111111, KZ_OK },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "capture " << c.capture << " render " << c.render);
        RCPtr<LAudioDevice> device = LAudioDevice::Create (QB17());
        ASSERT_NE (device, nullptr);
        ASSERT_EQ (device->Open (48000.0), 0);
        CapturedStderrOf ([&] { EXPECT_EQ (device->Start (c.capture, c.render, 256, 2), c.expected); });
        EXPECT_EQ (device->IsPlaying(), c.expected == KZ_OK);
        device->Stop();
        device->Close();
    }
}

// Plays a sine on render channel 0 and keeps capture channel 0.
class SineEcho : public LAudioDeviceCallbackReceiver
{
public:
    // The receiver keeps a plain pointer, so the device must outlive the callbacks. The one render
    // buffer is allocated here and reused by RenderSamples, which writes count samples into it:
    // count must not exceed block.
    SineEcho (LAudioDevice* owner, int block) : device (owner), size (block)
    {
        render.Add (CreateAudioChannelBuffer (block));
    }

    // Queues two blocks of silence ahead of the first sine block, the same number the test passes
    // as the last argument of Start, so the output has something to play until RenderSamples
    // delivers.
    void OnDeviceStarted (void*) override
    {
        RCPtrArray<LIBuffer> silence;
        silence.Add (CreateAudioChannelBuffer (size));
        device->WriteRenderData (0, size, silence);
        device->WriteRenderData (0, size, silence);
    }

    void RenderSamples (int, int count, const RCPtrArray<LIBuffer>& capture) override
    {
        float* out = GetChannelSamples (render.GetAt (0));
        // n carries on across callbacks: a period is 48 samples, so a block of 256 ends mid-period
        // and restarting at 0 would put a phase jump between blocks.
        for (int s = 0; s < count; ++s, ++n)
            out[s] = 0.5f * static_cast<float> (std::sin (2.0 * M_PI * 1000.0 * static_cast<double> (n) / 48000.0));
        device->WriteRenderData (0, count, render);
        const float* in = GetChannelSamples (capture.GetAtConst (0));
        double sum = 0.0;
        for (int s = 0; s < count; ++s)
            sum += static_cast<double> (in[s]) * in[s];
        // A sine's RMS is its amplitude over the square root of 2: 0.5 gives about 0.354, so a
        // block is good between roughly 0.304 and 0.404. The margin also covers the part period in
        // 256 samples; silence measures 0 and is not counted.
        if (std::fabs (std::sqrt (sum / count) - 0.5 / std::sqrt (2.0)) < 0.05)
            good.fetch_add (1);
        blocks.fetch_add (1);
    }

    void OnRenderDataLate (int) override { late.fetch_add (1); }

    LAudioDevice* device;
    int size;
    long n = 0;
    RCPtrArray<LIBuffer> render;
    std::atomic<int> blocks { 0 }, good { 0 }, late { 0 };
};

// Channel 0 of the stream is the lowest bit of the mask: output 2 and input
// 2 here, which the card loops back.
TEST (AudioOverAlsa, ChannelsByRankComeBackOnTheirInput)
{
    RCPtr<LAudioDevice> device = LAudioDevice::Create (QB17());
    ASSERT_NE (device, nullptr);
    RCPtr<SineEcho> echo (new SineEcho (device.Get(), 256));
    device->SetCallbackReceiver (echo);
    ASSERT_EQ (device->Open (48000.0), 0);
    // The receiver is set before Start so that it gets OnDeviceStarted, and removed only after
    // Stop and Close. The 41 good blocks waited for are about 0.22 s of signal at 48000 Hz.
    ASSERT_EQ (device->Start (0b100, 0b100, 256, 2), 0);
    // Blocks that came back at the level played (a few at the start are silent).
    EXPECT_TRUE (WaitFor ([&] { return echo->good.load() > 40; })) << echo->blocks.load() << " blocks";
    device->Stop();
    device->Close();
    device->SetCallbackReceiver (nullptr);
}

// Does the work of SineEcho for the manager, but fills the buffers it is handed instead of calling
// WriteRenderData. The capture and render offsets are separate, and only count samples from
// renderOffset on are written. The expected level is 0.25 over the square root of 2, about 0.177.
class LevelClient : public LAudioManagerCallbackReceiver
{
public:
    void OnAudio (const RCPtrArray<LIBuffer>& capture, int captureOffset, RCPtrArray<LIBuffer>& render, int renderOffset,
                  int count) override
    {
        float* out = GetChannelSamples (render.GetAt (1)) + renderOffset;
        for (int s = 0; s < count; ++s, ++n)
            out[s] = 0.25f * static_cast<float> (std::sin (2.0 * M_PI * 500.0 * static_cast<double> (n) / 48000.0));
        const float* in = GetChannelSamples (capture.GetAtConst (1)) + captureOffset;
        double sum = 0.0;
        for (int s = 0; s < count; ++s)
            sum += static_cast<double> (in[s]) * in[s];
        if (std::fabs (std::sqrt (sum / count) - 0.25 / std::sqrt (2.0)) < 0.03)
            good.fetch_add (1);
        chunks.fetch_add (1);
    }
    void OnAudioStarted() override { started.fetch_add (1); }
    void OnAudioStopped() override { stopped.fetch_add (1); }
    void OnAudioError (const StringT&) override {}

    long n = 0;
    std::atomic<int> chunks { 0 }, good { 0 }, started { 0 }, stopped { 0 };
};

TEST (AudioOverAlsa, ManagerStreamsTheCard)
{
    RCPtr<LAudioManager> manager = LAudioManager::Create();
    RCPtr<LevelClient> client (new LevelClient());
    manager->AddClient (client);
    LAudioManager::OpenParameters parameters;
    parameters.deviceID = QB17();
    parameters.sampleRate = 48000.0;
    parameters.bufferSize = 256;
    // No channel masks are set, and the log shows the manager taking the whole card: 0x0F is four
    // bits for the inputs, 0x3F six for the outputs.
    const std::string log = CapturedStderrOf ([&] { EXPECT_EQ (manager->Open (parameters), 0); });
    EXPECT_NE (log.find ("Number of capture channels: 4\nNumber of render channels: 6\n"), std::string::npos) << log;
    EXPECT_NE (log.find ("Capture channel mask: 0x0000000F\nRender  channel mask: 0x0000003F\n"), std::string::npos) << log;
    EXPECT_TRUE (WaitFor ([&] { return client->good.load() > 60; })) << client->chunks.load() << " chunks";
    EXPECT_EQ (client->started.load(), 1);
    // Released without Close: the card is stopped and closed all the same.
    RCPtr<LAudioDevice> device = manager->GetDevice();
    // The device reference was taken first, so its state can still be asked for once the manager
    // is gone. The stopped count is read without waiting, so the callback must have run before the
    // release returns.
    manager = nullptr;
    EXPECT_EQ (client->stopped.load(), 1);
    EXPECT_FALSE (device->IsPlaying());
    EXPECT_FALSE (device->IsOpen());
}

TEST (AudioOverAlsa, ClientStreamsAndStops)
{
    RCPtr<LAudioDeviceClient> client = LAudioDeviceClient::Create (QB17());
    ASSERT_EQ (client->Open (256, 48000.0), 0);
    EXPECT_EQ (client->GetCaptureMask(), 0xFu);
    ASSERT_EQ (client->Start(), 0);
    RCPtr<LAudioDevice> device = client->GetDevice();
    // Start returning 0 does not prove that audio flows; the read count passing 20 does. Holding
    // the device separately lets its own state be checked after the client's Stop.
    ASSERT_TRUE (WaitFor ([&] { return device->GetCaptureReadCount() > 20; }));
    EXPECT_EQ (client->Stop(), 0);
    EXPECT_FALSE (device->IsPlaying());
    EXPECT_EQ (client->Close(), 0);
}

} // namespace
