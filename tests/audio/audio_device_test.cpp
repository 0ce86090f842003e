// The framework audio device over the JUCE adapter, with a stand-in JUCE
// back end whose callbacks the tests pump.

#include "AudioTestSupport.h"
#include "CallbackHold.h"

#include "MidiAndAudio/Audio/JuceAudioDevice.h"
#include "ObjectBase/Exception.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

using namespace KZ;
using namespace KZTest;

namespace
{

// Runs the audio device from Open through Start, pumped callbacks and Stop, and checks what
// reaches the receiver and the card's outputs. Captured blocks go from the pumped callback to a
// delivery thread that calls the receiver, while WriteRenderData fills a ring that later callbacks
// play. Tests therefore pump first and wait for Delivered before they read what was recorded.
// FakeCardConfig sets how the card behaves, and the fixture keeps a pointer to it so that faults
// can be switched on after opening. The last tests list, create and choose devices by name and
// type.
class AudioDeviceTest : public FakeAudioTest
{
protected:
    // A device of card "QB17", opened at 48 kHz, with a recording receiver.
    RCPtr<LAudioDevice> OpenDevice (FakeCardConfig config = {}, int blocks = 16)
    {
        card = &AddCard ("QB17", config);
        RCPtr<LAudioDevice> device = LAudioDevice::Create (AlsaId ("QB17"));
        // The helper returns a value and so cannot use ASSERT. Callers that need a device check
        // for null themselves.
        if (device == nullptr)
            return nullptr;
        receiver = new RecordingReceiver (device.Get(), 256, 4, blocks);
        // Set before the caller's Start, because the receiver writes its prefill blocks during
        // Start.
        device->SetCallbackReceiver (receiver);
        EXPECT_EQ (device->Open (48000.0), 0);
        return device;
    }

    FakeCardConfig* card = nullptr;
    RCPtr<RecordingReceiver> receiver;
};

TEST_F (AudioDeviceTest, StartBeforeOpenRefusedAndLogged)
{
    AddCard ("QB17");
    RCPtr<LAudioDevice> device = LAudioDevice::Create (AlsaId ("QB17"));
    ASSERT_NE (device, nullptr);
    KZRESULT result = 0;
    const std::string log = CapturedStderrOf ([&] { result = device->Start (3, 3, 256, 2); });
    EXPECT_EQ (result, -201);
    EXPECT_EQ (log, "LAudioDevice::Start returning -201\n");
}

// Each row makes one thing go wrong between Open and Start.
struct StartCase
{
    const char* name;
    // Run after Open has succeeded, so that Start is the call that meets the fault.
    std::function<void (FakeCardConfig&)> breakCard;
    // Bit n asks for channel n: 0b100 asks for channel 2, which a card with two inputs does not
    // have.
    std::uint64_t capture, render;
    int bufferSize;
    KZRESULT expected;
    bool openAfter; // the device is (re-)opened but not started
};

TEST_F (AudioDeviceTest, StartResultsByCondition)
{
    // Only a refused reopen leaves the device closed. The other failures are found with the card
    // open, and it stays open without playing.
    const StartCase cases[] = {
        { "started", [] (FakeCardConfig&) {}, 3, 3, 256, 0, true },
        { "reopen refused", [] (FakeCardConfig& c) { c.refuseOpen = true; }, 3, 3, 256, -204, false },
        { "rate changed", [] (FakeCardConfig& c) { c.reportedRate = 44100.0; }, 3, 3, 256, -203, true },
        { "capture bit inactive", [] (FakeCardConfig&) {}, 0b100, 3, 256, -205, true },
        { "render bit inactive", [] (FakeCardConfig&) {}, 3, 0b1000, 256, -206, true },
        { "buffer size differs", [] (FakeCardConfig& c) { c.forcedBufferSize = 128; }, 3, 3, 256, -207, true },
    };
    for (const StartCase& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each row needs a fresh "QB17". The fixture's card pointer is stale from here until
        // OpenDevice sets it again.
        FakeAudioWorld::Get().cards.clear();
        FakeAudioWorld::Get().order.clear();
        RCPtr<LAudioDevice> device = OpenDevice();
        ASSERT_NE (device, nullptr);
        c.breakCard (*card);
        // 1 is no row's expected result, so a value left unassigned would show up as a mismatch.
        KZRESULT result = 1;
        const std::string log = CapturedStderrOf ([&] { result = device->Start (c.capture, c.render, c.bufferSize, 2); });
        EXPECT_EQ (result, c.expected);
        if (c.expected != 0)
        {
            EXPECT_EQ (log, "LAudioDevice::Start returning " + std::to_string (c.expected) + "\n");
        }
        EXPECT_EQ (device->IsOpen(), c.openAfter);
        EXPECT_EQ (device->IsPlaying(), c.expected == 0);
        device->Stop();
        device->Close();
    }
}

TEST_F (AudioDeviceTest, SecondStartRefusedUntilStopped)
{
    RCPtr<LAudioDevice> device = OpenDevice();
    ASSERT_EQ (device->Start (3, 3, 256, 2), 0);
    // The refused call must not disturb the running stream or reach the receiver, which is why
    // started ends at 2 and not 3.
    std::string log = CapturedStderrOf ([&] { EXPECT_EQ (device->Start (3, 3, 256, 2), -202); });
    EXPECT_EQ (log, "LAudioDevice::Start returning -202\n");
    device->Stop();
    EXPECT_TRUE (device->IsOpen());
    // Stop leaves the device open, so Start works again without another Open.
    EXPECT_EQ (device->Start (3, 3, 256, 2), 0);
    EXPECT_EQ (receiver->started.load(), 2);
    EXPECT_EQ (receiver->stopped.load(), 1);
}

TEST_F (AudioDeviceTest, NoDeviceAfterFailedRecreation)
{
    RCPtr<LAudioDevice> device = OpenDevice();
    // Both faults are needed: the first stops the existing device from opening and the second
    // stops a new one from being created in its place.
    card->refuseOpen = true;
    card->uncreatable = true;
    EXPECT_EQ (device->Open (48000.0), static_cast<KZRESULT> (0x80000008));
    EXPECT_EQ (device->Start (3, 3, 256, 2), -200);
    // Every forwarding operation gives its default.
    EXPECT_EQ (device->GetNumInputChannels(), 0);
    EXPECT_EQ (device->GetDefaultBufferSize(), 512);
    // 44100 and 16 bits differ from the 48000 and 32 bits of the working card, so these answers
    // cannot be left over from the earlier open.
    EXPECT_EQ (device->GetCurrentSampleRate(), 44100.0);
    EXPECT_EQ (device->GetCurrentBitDepth(), 16);
    EXPECT_STREQ (device->GetLastError().GetCString(), "");
}

TEST_F (AudioDeviceTest, OpenRetriesAtDefaultBufferSizeAndChecksRate)
{
    FakeCardConfig config;
    // The first open fails and the next succeeds, so the device can be open below only through the
    // retry.
    config.failingOpens = 1;
    RCPtr<LAudioDevice> device = OpenDevice (config);
    EXPECT_TRUE (device->IsOpen());
    EXPECT_EQ (device->GetCurrentBufferSize(), 256);
    FakeJuceDevice* fake = Fake ("QB17");
    ASSERT_NE (fake, nullptr);
    // 3 is binary 11: the retry must still ask for both inputs and both outputs.
    EXPECT_EQ (fake->inputsOpened.toInt64(), 3);
    EXPECT_EQ (fake->outputsOpened.toInt64(), 3);

    // The card opens but reports a rate other than the 48000 requested. Open must fail and leave
    // the device closed, not run at the wrong rate.
    card->reportedRate = 96000.0;
    EXPECT_EQ (device->Open (48000.0), static_cast<KZRESULT> (0x80000008));
    EXPECT_FALSE (device->IsOpen());
}

TEST_F (AudioDeviceTest, BlockCountBelowTwoGivesTwo)
{
    // 0 and 1 are raised to 2 and log an assertion, while 3 is kept as given and logs none.
    for (std::uint32_t count : { 0u, 1u, 3u })
    {
        FakeAudioWorld::Get().cards.clear();
        FakeAudioWorld::Get().order.clear();
        RCPtr<LAudioDevice> device = OpenDevice();
        const std::string log = CapturedStderrOf ([&] { EXPECT_EQ (device->Start (3, 3, 256, count), 0); });
        EXPECT_EQ (device->GetNumBuffers(), std::max (count, 2u));
        EXPECT_EQ (IsAssertionFrom (log, "AudioDevice.cpp"), count < 2) << log;
        device->Stop();
    }
}

TEST_F (AudioDeviceTest, ChannelsMapByRankOfSetBits)
{
    FakeCardConfig config;
    config.inputs = 3;
    config.outputs = 3;
    config.activateAll = true; // active 0b111 whatever is asked
    RCPtr<LAudioDevice> device = OpenDevice (config);
    // Capture bits 0 and 2 are set, so the receiver gets two channels: its channel 0 is input 0
    // and its channel 1 is input 2. Input 1 is active on the card but was not asked for, so it
    // must be skipped.
    ASSERT_EQ (device->Start (0b101, 0b100, 256, 2), 0);
    FakeJuceDevice* fake = Fake ("QB17");
    fake->Pump (1);
    ASSERT_TRUE (Delivered (*device));
    ASSERT_EQ (receiver->received.load(), 1);
    EXPECT_EQ (receiver->lastChannels, 2);
    // The first sample, one inside and the last of the 256.
    for (int s : { 0, 17, 255 })
    {
        EXPECT_EQ (receiver->blocks[0][0][static_cast<size_t> (s)], FakeJuceDevice::InputValue (0, 0, s));
        EXPECT_EQ (receiver->blocks[0][1][static_cast<size_t> (s)], FakeJuceDevice::InputValue (2, 0, s));
    }
    // Render channel 0 plays on output 2 only; outputs 0 and 1 are silent.
    device->Stop();
    device->SetCallbackReceiver (nullptr);
    RCPtrArray<LIBuffer> one = RecordingReceiver::MakeBlock (1, 256);
    GetChannelSamples (one.GetAt (0))[3] = 0.5f;
    device->Stop();
    // Bit 2 is the only render bit, hence the first by rank, so channel 0 of the written block
    // belongs on output 2.
    ASSERT_EQ (device->Start (0b101, 0b100, 256, 2), 0);
    // Written between Start and the first callback, so the block is in time to be played by it.
    EXPECT_EQ (device->WriteRenderData (0, 256, one), 256);
    fake = Fake ("QB17");
    fake->Pump (1);
    EXPECT_EQ (fake->outputData[2][3], 0.5f);
    EXPECT_EQ (fake->outputData[0][3], 0.0f);
    EXPECT_EQ (fake->outputData[1][3], 0.0f);
}

TEST_F (AudioDeviceTest, EqualCountsMapOneToOne)
{
    FakeCardConfig config;
    config.inputs = 4;
    RCPtr<LAudioDevice> device = OpenDevice (config);
    // Only inputs 1 and 3 are opened, and the card hands over just those two. The expected values
    // therefore use positions 0 and 1 among the active inputs, not the card's channel numbers.
    ASSERT_EQ (device->Start (0b1010, 3, 256, 2), 0); // active inputs are exactly the requested ones
    Fake ("QB17")->Pump (1);
    ASSERT_TRUE (Delivered (*device));
    EXPECT_EQ (receiver->blocks[0][0][5], FakeJuceDevice::InputValue (0, 0, 5));
    EXPECT_EQ (receiver->blocks[0][1][5], FakeJuceDevice::InputValue (1, 0, 5));
}

TEST_F (AudioDeviceTest, WithoutPrefillEveryBlockIsLateAndDropped)
{
    RCPtr<LAudioDevice> device = OpenDevice();
    receiver->echo = true;
    ASSERT_EQ (device->Start (3, 3, 256, 2), 0);
    FakeJuceDevice* fake = Fake ("QB17");
    for (int k = 0; k < 6; ++k)
    {
        fake->PumpOne();
        ASSERT_TRUE (Delivered (*device));
        // Each callback finds the ring empty and takes the fill from 0 to -256. The echo written
        // during delivery brings it back to 0, so the next callback is late again by the same 256
        // samples and the shortage does not grow.
        EXPECT_EQ (receiver->lateCalls.load(), k + 1);
        EXPECT_EQ (receiver->lastMissing.load(), 256);
        // Written but never played: the device has already played silence for it.
        EXPECT_EQ (receiver->lastWrite, 256);
        EXPECT_EQ (device->GetRenderFill(), 0) << "block " << k;
        for (const auto& channel : fake->outputData)
            for (float v : channel)
                ASSERT_EQ (v, 0.0f);
    }
}

TEST_F (AudioDeviceTest, RenderFillFallsByABlockPerLateCallback)
{
    RCPtr<LAudioDevice> device = OpenDevice();
    ASSERT_EQ (device->Start (3, 3, 256, 2), 0); // receiver writes nothing
    FakeJuceDevice* fake = Fake ("QB17");
    for (int k = 1; k <= 3; ++k)
    {
        fake->PumpOne();
        // Read without waiting for delivery, because the callback itself lowers the fill: -256,
        // -512, -768.
        EXPECT_EQ (device->GetRenderFill(), -256 * k);
    }
    ASSERT_TRUE (Delivered (*device));
    // A block written now is counted but covers only silence already played.
    RCPtrArray<LIBuffer> block = RecordingReceiver::MakeBlock (2, 256);
    EXPECT_EQ (device->WriteRenderData (0, 256, block), 256);
    // -768 + 256 = -512. The write repays part of the debt, and two more blocks would be needed to
    // reach 0.
    EXPECT_EQ (device->GetRenderFill(), -512);
}

TEST_F (AudioDeviceTest, TwoPrefilledBlocksFillTheRing)
{
    RCPtr<LAudioDevice> device = OpenDevice();
    receiver->prefill = 2;
    ASSERT_EQ (device->Start (3, 3, 256, 2), 0);
    // Both writes are taken whole during Start: 2 x 256 = 512 samples, which is all that a ring of
    // two blocks holds.
    EXPECT_EQ (receiver->prefillResults, (std::vector<int> { 256, 256 }));
    EXPECT_EQ (device->GetRenderFill(), 512);
    RCPtrArray<LIBuffer> block = RecordingReceiver::MakeBlock (2, 256);
    // A full ring takes nothing and returns 0. It neither overwrites a waiting block nor waits for
    // room.
    EXPECT_EQ (device->WriteRenderData (0, 256, block), 0);
}

TEST_F (AudioDeviceTest, EchoPlaysTwoCallbacksLater)
{
    RCPtr<LAudioDevice> device = OpenDevice();
    receiver->prefill = 2;
    receiver->echo = true;
    ASSERT_EQ (device->Start (3, 3, 256, 2), 0);
    FakeJuceDevice* fake = Fake ("QB17");
    for (int k = 0; k < 6; ++k)
    {
        fake->PumpOne();
        ASSERT_TRUE (Delivered (*device));
        // Callbacks 0 and 1 play the two silent prefill blocks. Callback 2 plays the echo of block
        // 0, callback 3 that of block 1, and so on.
        const float expected = k < 2 ? 0.0f : FakeJuceDevice::InputValue (0, k - 2, 9);
        EXPECT_EQ (fake->outputData[0][9], expected) << "callback " << k;
        EXPECT_EQ (fake->outputData[1][9], 0.0f);
    }
    EXPECT_EQ (receiver->lateCalls.load(), 0);
}

// One late delivery must not silence the stream for good: the ring is
// primed again with silence and later blocks are played.
TEST_F (AudioDeviceTest, PlaybackRecoversAfterOneLateDelivery)
{
    RCPtr<LAudioDevice> device = OpenDevice ({}, 64);
    receiver->prefill = 2;
    receiver->echo = true;
    // The receiver will stop inside the delivery of block 1. The gate is closed before Start so
    // that the block cannot slip through.
    receiver->holdAt = 1;
    receiver->gate.Close();
    ASSERT_EQ (device->Start (3, 3, 256, 2), 0);
    FakeJuceDevice* fake = Fake ("QB17");
    // Start leaves 512 samples. Callback 0 plays 256 and its echo restores 512, callback 1 leaves
    // 256 as its echo is held, callback 2 leaves 0 and callback 3 finds nothing to play.
    fake->PumpOne();
    ASSERT_TRUE (Delivered (*device));
    fake->PumpOne();
    ASSERT_TRUE (receiver->gate.WaitUntilHolding());
    fake->PumpOne(); // the two blocks ahead are played ...
    fake->PumpOne(); // ... and the ring runs dry while block 1 is held
    // Checked while the delivery of block 1 is still held, so the late notice cannot depend on
    // that delivery finishing.
    EXPECT_GT (receiver->lateCalls.load(), 0);
    receiver->gate.Open();
    ASSERT_TRUE (Delivered (*device));
    int echoed = 0;
    for (int k = 0; k < 8; ++k)
    {
        fake->PumpOne();
        ASSERT_TRUE (Delivered (*device));
        const std::vector<float>& out = fake->outputData[0];
        if (out[0] != 0.0f)
        {
            // Recovers the block number from sample 0, which is 100000 plus 1000 per block on this
            // channel: 105000 gives 5000 / 1000 = 5. The last sample is then compared, to show
            // that the whole block comes from one capture.
            const int block = static_cast<int> (out[0] - 100000.0f) / 1000;
            EXPECT_EQ (out[255], FakeJuceDevice::InputValue (0, block, 255));
            ++echoed;
        }
    }
    // Up to three of the eight callbacks may still be silent while the ring is primed again.
    EXPECT_GE (echoed, 5);
    EXPECT_GT (device->GetRenderReprimeCount(), 0);
}

TEST_F (AudioDeviceTest, WiderSourceCopiesOnlyTheRingsChannels)
{
    RCPtr<LAudioDevice> device = OpenDevice();
    // Render mask 1 gives the ring a single channel, so three of the four source channels have
    // nowhere to go and the write must still take all 256 samples.
    ASSERT_EQ (device->Start (3, 1, 256, 2), 0);
    RCPtrArray<LIBuffer> wide = RecordingReceiver::MakeBlock (4, 256);
    GetChannelSamples (wide.GetAt (0))[0] = 0.25f;
    EXPECT_EQ (device->WriteRenderData (0, 256, wide), 256);
    FakeJuceDevice* fake = Fake ("QB17");
    fake->PumpOne();
    EXPECT_EQ (fake->outputData[0][0], 0.25f);
}

TEST_F (AudioDeviceTest, BlockCountersWrapWithoutAJump)
{
    RCPtr<LAudioDevice> device = OpenDevice();
    ASSERT_EQ (device->Start (3, 3, 256, 2), 0);
    // Set after Start and before the first callback, so that the wrap falls inside the three
    // pumped blocks.
    LAudioDevice::SetBlockCounterForTest (*device, LAudioDevice::kBlockCounterLast - 1);
    FakeJuceDevice* fake = Fake ("QB17");
    for (int k = 0; k < 3; ++k)
    {
        fake->PumpOne();
        ASSERT_TRUE (Delivered (*device));
    }
    EXPECT_EQ (device->GetCaptureWriteCount(), 1); // ..FE, ..FF, 0, 1
    EXPECT_EQ (receiver->received.load(), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (receiver->blocks[static_cast<size_t> (k)][0][1], FakeJuceDevice::InputValue (0, k, 1));
    // A wrap read as a plain subtraction would look like a huge jump and be counted as skipped
    // blocks.
    EXPECT_EQ (device->GetCaptureOverrunCount(), 0);
}

TEST (AudioDeviceCounters, DistanceAcrossTheWrap)
{
    struct Row { std::int32_t from, to; std::uint32_t blocks, distance; };
    // With two blocks the distance is plain wrap-around arithmetic. With three, the remainder 2 is
    // taken off so that it agrees with the slots: the last counter value falls in slot 1 and 2
    // falls in slot 2, one step on, although the raw distance is 3. For 4 the raw distance 5
    // becomes 3, a full turn back to slot 1.
    const Row rows[] = {
        { 5, 9, 2, 4 },
        { LAudioDevice::kBlockCounterLast, 0, 2, 1 },
        { LAudioDevice::kBlockCounterLast - 1, 1, 2, 3 },
        { LAudioDevice::kBlockCounterLast, 2, 3, 1 }, // 2^27 mod 3 = 2
        { LAudioDevice::kBlockCounterLast, 4, 3, 3 },
    };
    for (const Row& r : rows)
        EXPECT_EQ (LAudioDevice::BlockDistance (r.from, r.to, r.blocks), r.distance) << r.from << " -> " << r.to;
}

TEST_F (AudioDeviceTest, OverrunSkipsToNewestCompleteBlock)
{
    RCPtr<LAudioDevice> device = OpenDevice();
    receiver->holdAt = 0;
    receiver->gate.Close();
    ASSERT_EQ (device->Start (3, 3, 256, 2), 0);
    FakeJuceDevice* fake = Fake ("QB17");
    fake->PumpOne();
    ASSERT_TRUE (receiver->gate.WaitUntilHolding());
    fake->Pump (4); // blocks 1..4 while block 0 is being handled
    receiver->gate.Open();
    ASSERT_TRUE (Delivered (*device));
    // With two slots only the newest complete block (4) is safe to read:
    // 1 to 3 are skipped. Block 0 was handed over as a private copy and
    // stays intact although its slot was refilled twice meanwhile.
    EXPECT_EQ (receiver->received.load(), 2);
    EXPECT_EQ (receiver->blocks[0][0][7], FakeJuceDevice::InputValue (0, 0, 7));
    // Recorded blocks are indexed by arrival, so the second one received is card block 4.
    EXPECT_EQ (receiver->blocks[1][0][7], FakeJuceDevice::InputValue (0, 4, 7));
    // Blocks 1, 2 and 3. With the two received they account for all five pumped.
    EXPECT_EQ (device->GetCaptureOverrunCount(), 3);
    EXPECT_EQ (receiver->overrunSkipped.load(), 3);
    // The overrun notice comes on the same thread as the blocks. pthread_equal is used because
    // POSIX does not promise that pthread_t values can be compared with ==.
    EXPECT_TRUE (pthread_equal (receiver->overrunThread, receiver->deliveryThread));
}

TEST_F (AudioDeviceTest, NoTornBlockUnderRandomDeliveryDelays)
{
    // No recording space is asked for, since the Checker below replaces the fixture's receiver
    // before Start.
    RCPtr<LAudioDevice> device = OpenDevice ({}, 0);
    struct Checker : public LAudioDeviceCallbackReceiver
    {
        void RenderSamples (int, int count, const RCPtrArray<LIBuffer>& capture) override
        {
            // The first sample tells which block this claims to be, and each sample must then
            // match that block. A slot refilled during the copy would mix two blocks and be
            // counted as torn.
            const float* s = GetChannelSamples (capture.GetAtConst (0));
            const int block = static_cast<int> (s[0] - 100000.0f) / 1000; // mod 64
            for (int i = 0; i < count; ++i)
                if (s[i] != FakeJuceDevice::InputValue (0, block, i))
                    torn.fetch_add (1);
            delivered.fetch_add (1);
            // About one delivery in four sleeps for up to 299 microseconds, which lets the card
            // get ahead of the reader.
            if (rng() % 4 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (rng() % 300));
        }
        // The fixed seed gives the same sequence of delays on each run, though thread timing still
        // varies.
        std::minstd_rand rng { 7 };
        std::atomic<int> torn { 0 }, delivered { 0 };
    };
    RCPtr<Checker> checker (new Checker());
    device->SetCallbackReceiver (checker);
    ASSERT_EQ (device->Start (1, 3, 64, 2), 0);
    FakeJuceDevice* fake = Fake ("QB17");
    fake->StartThread (20);
    ASSERT_TRUE (Eventually ([&] { return checker->delivered.load() > 400; }));
    // Pumping must end before the wait for delivery, or the totals compared below would still be
    // moving.
    fake->StopThread();
    ASSERT_TRUE (Delivered (*device));
    EXPECT_EQ (checker->torn.load(), 0);
    // Each pumped block was either delivered or counted as skipped, so none may vanish unnoticed.
    EXPECT_EQ (checker->delivered.load() + device->GetCaptureOverrunCount(), fake->pumped);
    device->Stop();
}

// A card whose clock waits for the audio thread: the audio thread waits for
// a late delivery, so a receiver held up at random loses no capture block
// and plays every render block on time, however fast the card pumps.
TEST_F (AudioDeviceTest, WaitingForDeliveryLosesNoBlock)
{
    RCPtr<LAudioDevice> device = OpenDevice ({}, 0);
    struct Player : public LAudioDeviceCallbackReceiver
    {
        // One silent block is made up front and used for each write, so the receiver builds no
        // buffers while streaming.
        explicit Player (LAudioDevice* d) : owner (d), render (RecordingReceiver::MakeBlock (2, 64)) {}
        void RenderSamples (int, int count, const RCPtrArray<LIBuffer>& capture) override
        {
            const float* s = GetChannelSamples (capture.GetAtConst (0));
            // delivered is the number of the block expected next. It is taken modulo 64 because
            // the card's sample values repeat after 64 blocks, so block 70 looks like block 6. One
            // lost block would put the later ones out of step as well.
            if (s[0] != FakeJuceDevice::InputValue (0, delivered.load() % 64, 0))
                outOfOrder.fetch_add (1);
            // Written before the random sleep, so the delay holds up the end of the delivery and
            // not the render data.
            owner->WriteRenderData (0, count, render);
            delivered.fetch_add (1);
            if (rng() % 4 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (rng() % 2000));
        }
        void OnRenderDataLate (int) override { late.fetch_add (1); }
        LAudioDevice* owner;
        RCPtrArray<LIBuffer> render;
        std::minstd_rand rng { 11 };
        std::atomic<int> delivered { 0 }, outOfOrder { 0 }, late { 0 };
    };
    RCPtr<Player> player (new Player (device.Get()));
    device->SetCallbackReceiver (player);
    // The setting belongs to the class and not to this device, so it is switched off again below
    // to keep it from reaching other tests.
    LAudioDevice::SetWaitForDelivery (true);
    ASSERT_EQ (device->Start (1, 3, 64, 2), 0);
    // Primed as the audio manager primes: two blocks of silence.
    device->WriteRenderData (0, 64, player->render);
    device->WriteRenderData (0, 64, player->render);
    FakeJuceDevice* fake = Fake ("QB17");
    fake->StartThread (0);
    ASSERT_TRUE (Eventually ([&] { return player->delivered.load() > 300; }));
    fake->StopThread();
    ASSERT_TRUE (Delivered (*device));
    // Switched off only after pumping has ended and the last block is delivered, so the whole run
    // takes place with waiting on.
    LAudioDevice::SetWaitForDelivery (false);
    EXPECT_EQ (device->GetCaptureOverrunCount(), 0);
    EXPECT_EQ (device->GetRenderReprimeCount(), 0);
    EXPECT_EQ (player->late.load(), 0);
    EXPECT_EQ (player->outOfOrder.load(), 0);
    // Equality with the pumped count shows that waiting lost nothing, where the previous test
    // allowed skipped blocks.
    EXPECT_EQ (player->delivered.load(), fake->pumped);
    device->Stop();
}

TEST_F (AudioDeviceTest, StreamingAllocatesNothing)
{
    RCPtr<LAudioDevice> device = OpenDevice ({}, 64);
    receiver->prefill = 2;
    receiver->echo = true;
    ASSERT_EQ (device->Start (3, 3, 256, 2), 0);
    FakeJuceDevice* fake = Fake ("QB17");
    std::size_t before = 0, inCallbacks = 0;
    // The count is kept per thread, so the difference between the two hooks covers what the
    // callback allocates on its own thread and leaves out the delivery thread.
    fake->beforeCallback = [&] { before = AllocationsOnThisThread(); };
    fake->afterCallback = [&] { inCallbacks += AllocationsOnThisThread() - before; };
    for (int k = 0; k < 40; ++k)
    {
        fake->PumpOne();
        ASSERT_TRUE (Delivered (*device));
    }
    EXPECT_EQ (inCallbacks, 0u);
    // Between two deliveries the delivery thread runs only the device's loop.
    for (int k = 3; k < 40; ++k)
        EXPECT_EQ (receiver->allocationsAtEntry[static_cast<size_t> (k)], receiver->allocationsAtEntry[2]) << "block " << k;
    // The hooks refer to local variables that are destroyed before the device is, so they are
    // removed while those variables still exist.
    fake->beforeCallback = nullptr;
    fake->afterCallback = nullptr;
}

TEST_F (AudioDeviceTest, AllocationHookCountsThisThread)
{
    const std::size_t before = AllocationsOnThisThread();
    // Exactly one allocation is expected. Without this check, a hook that never counted would let
    // the streaming test above pass.
    std::unique_ptr<int> p (new int (3));
    EXPECT_EQ (AllocationsOnThisThread(), before + 1);
}

TEST_F (AudioDeviceTest, ErrorsAndStopsReachTheReceiver)
{
    RCPtr<LAudioDevice> device = OpenDevice();
    ASSERT_EQ (device->Start (3, 3, 256, 2), 0);
    FakeJuceDevice* fake = Fake ("QB17");
    // Calls the JUCE callback directly, as a failing back end would, and expects the text to
    // arrive unchanged.
    fake->callback.load()->audioDeviceError ("cable pulled");
    EXPECT_EQ (receiver->lastError, "cable pulled");
    device->Stop();
    EXPECT_EQ (receiver->stopped.load(), 1);
    EXPECT_FALSE (device->IsPlaying());
}

// The receiver is let go of while the device streams and a block is being
// handed to it: once SetCallbackReceiver returns no callback runs on, and the
// receiver is destroyed on the main thread, never on the delivery thread.
TEST_F (AudioDeviceTest, AReceiverLetGoOfDuringItsCallbackIsDestroyedOnTheMainThreadAfterIt)
{
    // Stays inside RenderSamples for as long as the hold lasts and reports its own destruction, so
    // the order of the two can be checked.
    class HeldReceiver : public LAudioDeviceCallbackReceiver
    {
    public:
        explicit HeldReceiver (KZTest::CallbackHold& h) : hold (h) {}
        ~HeldReceiver() override { hold.Destroyed(); }
        void RenderSamples (int, int, const RCPtrArray<LIBuffer>&) override { hold.Hold(); }
        KZTest::CallbackHold& hold;
    };

    // Declared before the device and the receiver, so it is destroyed after them and the
    // receiver's reference to it stays valid.
    KZTest::CallbackHold hold;
    AddCard ("QB17");
    RCPtr<LAudioDevice> device = LAudioDevice::Create (AlsaId ("QB17"));
    ASSERT_NE (device, nullptr);
    RCPtr<HeldReceiver> receiver (new HeldReceiver (hold));
    // The conversion makes a second counted pointer, so the device and the test each hold a
    // reference.
    device->SetCallbackReceiver (RCPtr<LAudioDeviceCallbackReceiver> (receiver.Get()));
    ASSERT_EQ (device->Open (48000.0), 0);
    ASSERT_EQ (device->Start (3, 3, 256, 2), 0);
    Fake ("QB17")->PumpOne();
    // The release must begin only when the delivery thread is known to be inside the callback.
    ASSERT_TRUE (hold.WaitEntered());

    // The device lets go first and the test second, so the last reference is dropped by the second
    // step and not by the delivery thread.
    EXPECT_TRUE (hold.LetGo ([&] { device->SetCallbackReceiver (nullptr); }, [&] { receiver = nullptr; }));
    // The device is still streaming here, and a callback with no receiver must be handled to the
    // end.
    Fake ("QB17")->PumpOne();
    EXPECT_TRUE (Delivered (*device)) << "blocks without a receiver are dropped";
    device->Stop();
}

TEST_F (AudioDeviceTest, QueriesForwardToTheBackEnd)
{
    RCPtr<LAudioDevice> device = OpenDevice();
    StringArrayT names;
    device->GetInputChannelNames (names);
    ASSERT_EQ (names.GetCount(), 2u);
    EXPECT_STREQ (names.GetAt (1).GetCString(), "in2");
    Array<double> rates;
    device->GetAvailableSampleRates (rates);
    EXPECT_EQ (rates.GetCount(), 3u);
    EXPECT_TRUE (device->IsSampleRateSupported (48000.0));
    // Half a hertz away from a listed rate is refused, so rates are not rounded to the nearest
    // one.
    EXPECT_FALSE (device->IsSampleRateSupported (48000.5));
    EXPECT_TRUE (device->IsBufferSizeSupported (128));
    EXPECT_FALSE (device->IsBufferSizeSupported (100));
    // The two latencies differ, so a mix-up between input and output would be noticed.
    EXPECT_EQ (device->GetOutputLatency(), 7);
    EXPECT_EQ (device->GetInputLatency(), 5);
    EXPECT_EQ (device->GetCurrentBitDepth(), 32);
}

TEST_F (AudioDeviceTest, ReleasingAStreamingDeviceClosesTheCard)
{
    RCPtr<LAudioDevice> device = OpenDevice();
    ASSERT_EQ (device->Start (3, 3, 256, 2), 0);
    Fake ("QB17")->Pump (3);
    // Released with neither Stop nor Close, so the release itself has to end the stream and free
    // the card.
    device = nullptr;
    EXPECT_EQ (Fake ("QB17"), nullptr); // deleted, hence closed
}

//==============================================================================
// Listing and creation through the adapter

TEST_F (AudioDeviceTest, ListingByTypeAndCapability)
{
    FakeCardConfig out;
    out.inputs = 0;
    FakeCardConfig in;
    in.outputs = 0;
    AddCard ("QB17");
    AddCard ("SPK", out);
    AddCard ("MIC", in);

    // Keeps the order of the list, so the expected rows fix the order as well as the names.
    auto names = [] (const IArray<LAudioDevice::AudioDeviceID>& ids) {
        std::vector<std::string> out;
        for (std::uint32_t i = 0; i < ids.GetCount(); ++i)
            out.push_back (ids.GetAtConst (i).name.GetCString());
        return out;
    };
    struct Row { int capability; std::vector<std::string> expected; };
    // 0 selects devices with outputs, 1 those with inputs, 2 those with both and 3 those with
    // either. For 3 the devices with inputs come first and the output-only one follows, with QB17
    // listed once.
    const Row rows[] = {
        { 0, { "QB17", "SPK" } },
        { 1, { "QB17", "MIC" } },
        { 2, { "QB17" } },
        { 3, { "QB17", "MIC", "SPK" } },
    };
    for (const Row& r : rows)
    {
        Array<LAudioDevice::AudioDeviceID> ids;
        EXPECT_EQ (LAudioDevice::GetDevices (LAudioDevice::kAudioTypeALSA, ids, r.capability), 0);
        EXPECT_EQ (names (ids), r.expected) << "capability " << r.capability;
        for (std::uint32_t i = 0; i < ids.GetCount(); ++i)
            EXPECT_EQ (ids.GetAt (i).type, LAudioDevice::kAudioTypeALSA);
    }

    Array<LAudioDevice::AudioDeviceID> all;
    LAudioDevice::ListAllDevices (all); // no JACK type here
    EXPECT_EQ (names (all), (std::vector<std::string> { "QB17", "MIC", "SPK" }));

    Array<LAudioDevice::AudioDeviceID> none;
    // An old entry is put in first, to show that a failed listing also empties the list.
    none.Add (AlsaId ("stale"));
    EXPECT_EQ (LAudioDevice::GetDevices (static_cast<LAudioDevice::AudioType> (1), none, 3), static_cast<KZRESULT> (0x80000004));
    EXPECT_EQ (none.GetCount(), 0u);

    Array<LAudioDevice::AudioType> types;
    LAudioDevice::GetSupportedTypes (types);
    ASSERT_EQ (types.GetCount(), 2u);
    // Compared as plain numbers, so a change to the enum's values would fail here.
    EXPECT_EQ (types.GetAt (0), 6);
    EXPECT_EQ (types.GetAt (1), 7);
}

TEST_F (AudioDeviceTest, AdapterTypeLookupAndBadCapability)
{
    AddCard ("QB17");
    JuceAudioIODeviceType type;
    Array<LAudioDevice::AudioDeviceID> ids;
    ids.Add (AlsaId ("stale"));
    // A type that is not offered empties the list and reports no error.
    type.ListDevices (LAudioDevice::kAudioTypeDirectSound, ids, 3);
    EXPECT_EQ (ids.GetCount(), 0u);
    // Capability 4: nothing thrown for a type JUCE does not offer...
    EXPECT_EQ (ExceptionTextOf ([&] { type.ListDevices (LAudioDevice::kAudioTypeJACK, ids, 4); }), "(nothing thrown)");
    // ...a logic error after emptying the list for one it offers.
    ids.Add (AlsaId ("stale"));
    EXPECT_NE (ExceptionTextOf ([&] { type.ListDevices (LAudioDevice::kAudioTypeALSA, ids, 4); }).find ("Unhandled IOCapability specified"),
               std::string::npos);
    EXPECT_EQ (ids.GetCount(), 0u);
    EXPECT_STREQ (type.typeName.GetCString(), "JuceAudio");
    // Even for a card that exists, this form taking two names creates nothing.
    EXPECT_EQ (type.CreateDevice (StringT ("QB17"), StringT ("QB17")), nullptr);
    EXPECT_TRUE (type.HasSeparateInputsAndOutputs());
}

TEST_F (AudioDeviceTest, CreationFailures)
{
    FakeCardConfig broken;
    broken.uncreatable = true;
    AddCard ("QB17");
    AddCard ("DEAD", broken);
    EXPECT_EQ (LAudioDevice::Create (AlsaId ("nope")), nullptr);
    // This card is known but its creation fails, unlike the name above, which matches no card.
    // Both give null.
    EXPECT_EQ (LAudioDevice::Create (AlsaId ("DEAD")), nullptr);
    LAudioDevice::AudioDeviceID other = AlsaId ("QB17");
    // The name is right and the type is not one offered here, so the name alone must not be enough
    // to find the card.
    other.type = LAudioDevice::kAudioTypeCoreAudio;
    EXPECT_EQ (LAudioDevice::CreateAudioIODevice (other), nullptr);
    // The same card with its proper type succeeds, which shows that the null above came from the
    // type.
    EXPECT_NE (LAudioDevice::Create (AlsaId ("QB17")), nullptr);
}

TEST_F (AudioDeviceTest, DefaultDeviceIsTheFirstWithOutputs)
{
    FakeCardConfig broken;
    broken.uncreatable = true;
    // Added before QB17 so that the search meets it first and has to pass over a card that cannot
    // be created.
    AddCard ("DEAD", broken);
    AddCard ("QB17");
    LAudioDevice::AudioDeviceID id;
    EXPECT_EQ (LAudioDevice::FindDefaultDevice (id), 0);
    EXPECT_STREQ (id.name.GetCString(), "QB17");

    FakeAudioWorld::Get().FindCard ("QB17")->uncreatable = true;
    // With neither card creatable the search fails, yet the id is still filled in, so callers must
    // go by the result and not by the name.
    EXPECT_EQ (LAudioDevice::FindDefaultDevice (id), static_cast<KZRESULT> (0x80000008));
    EXPECT_STREQ (id.name.GetCString(), "QB17"); // the last one tried
}

} // namespace
