// The single-device and multi-device routing tests over the stand-in back
// end: what arrives where, the matrix and its log, refusals, the generator,
// clock drift between devices, and one consistent snapshot per block.

#include "AudioTestSupport.h"
#include "ThreadingTestHelpers.h"

#include "TestAppCommon/AudioRoutingTestImpl.h"
#include "TestAppCommon/MultiDeviceAudioRoutingEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <sstream>
#include <thread>

using namespace KZ;
using namespace KZTest;

namespace
{

// Runs a single-device and a multi-device routing engine over fake cards and compares what the
// cards play with what they captured or with a sine computed here. The fake inputs carry values
// that depend on channel and block, so a played block can be traced to its source. What a callback
// plays was written by an earlier delivery, so the tests pumped by hand wait for each delivery
// before the next pump; otherwise the expected block would shift. Other tests let a card call back
// on its own thread and check it through a hook.
const char* const kCard = "QB17, ; Direct hardware device without any conversions";
const char* const kGadget = "UAC2_Gadget, UAC2 PCM; Direct hardware device without any conversions";

// One mask for each input entry, where bit n stands for output n. Entry 0 is the generator and
// entry k + 1 is capture k, so { 0, 0, 0b100, 0, 0 } sends capture 1 to output 2.
Array<unsigned long long> Masks (std::initializer_list<unsigned long long> values)
{
    Array<unsigned long long> masks;
    for (auto v : values)
        masks.Add (v);
    return masks;
}

// The samples of a float sine as the generator makes them from phase 0.
std::vector<float> SineBlock (double hz, double rate, int count, double& phase)
{
    std::vector<float> out;
    const double increment = hz * 6.283185307179586 / rate;
    for (int s = 0; s < count; ++s)
    {
        // The phase is kept in double but narrowed to float before the sine is taken; a sine in
        // double could round to other sample values.
        out.push_back (std::sin (static_cast<float> (phase)));
        phase += increment;
    }
    // Takes off the whole turns and hands the rest to the next block. At 1000 Hz and 48000 samples
    // a second, 256 samples are 5 1/3 turns, so about 2.094 is carried over.
    phase -= 2.0 * std::floor (phase / 6.283185307179586) * 3.141592653589793;
    return out;
}

bool AllZero (const std::vector<float>& samples)
{
    for (float v : samples)
        if (v != 0.0f)
            return false;
    return true;
}

// Whether a played block is input k's block b of the card (plus base).
bool IsInputBlock (const std::vector<float>& samples, int k, int block, float base = 0.0f)
{
    // Exact equality over the whole block: a single sample from a neighbouring block or another
    // channel makes the answer false. An empty block would pass, so callers must have a played
    // block.
    for (size_t s = 0; s < samples.size(); ++s)
        if (samples[s] != FakeJuceDevice::InputValue (k, block, static_cast<int> (s)) + base)
            return false;
    return true;
}

//==============================================================================
// Single device

class SingleRoutingTest : public FakeAudioTest
{
protected:
    void SetUp() override
    {
        FakeAudioTest::SetUp();
        FakeCardConfig card;
        // Four captures and the generator make five input entries, which is why the single-device
        // tests pass five masks.
        card.inputs = 4;
        card.outputs = 6;
        AddCard (kCard, card);
        configuration.LoadDefaults();
        engine = LAudioRoutingTestEngine::Create();
    }

    void TearDown() override
    {
        // A test may have stopped the engine already; stopping it again just returns 1.
        if (engine != nullptr)
            engine->Stop();
    }

    // Looked up afresh at each use, because the fake device exists only while the engine holds one
    // open; after Stop this is null.
    FakeJuceDevice* Card() { return Fake (kCard); }

    // Pumps one callback and waits for its delivery; the outputs then hold
    // the block written for the previous capture block.
    void Step()
    {
        Card()->PumpOne();
        ASSERT_TRUE (Delivered (*engine->GetTest()->GetDevice()));
    }

    AudioRoutingTestConfiguration configuration;
    RCPtr<LAudioRoutingTestEngine> engine;
};

TEST_F (SingleRoutingTest, DefaultConfiguration)
{
    AudioRoutingTestConfiguration c;
    EXPECT_EQ (c.LoadDefaults(), 1);
    EXPECT_STREQ (c.deviceName.GetCString(), kCard);
    EXPECT_EQ (c.deviceType, 6);
    ASSERT_EQ (c.sineWaveFrequencies.count, 10);
    EXPECT_EQ (c.sineWaveFrequencies[0], 1000.0);
    ASSERT_EQ (c.sineWaveLevels.count, 9);
    EXPECT_EQ (c.sineWaveLevels[8], -200.0);
    EXPECT_EQ (c.inputs.count, 5);
    // The first input entry is -1, not a capture channel: it is the generator's place, and the
    // four captures follow it.
    EXPECT_EQ (c.inputs[0], -1);
    EXPECT_EQ (c.outputs.count, 6);
    EXPECT_EQ (c.sampleRates.count, 1);
}

TEST_F (SingleRoutingTest, ZeroMasksGiveSilence)
{
    ASSERT_EQ (engine->Start (configuration, 48000.0), 0);
    ASSERT_EQ (engine->SetRoutingMatrix (Masks ({ 0, 0, 0, 0, 0 })), 0);
    for (int k = 0; k < 4; ++k)
    {
        // The first callback would be silent under any matrix, as it plays the silence written
        // ahead; the later three are the ones that test the masks.
        Step();
        for (const auto& channel : Card()->outputData)
            EXPECT_TRUE (AllZero (channel)) << "callback " << k;
    }
}

TEST_F (SingleRoutingTest, SineAndCaptureArriveWhereRouted)
{
    ASSERT_EQ (engine->Start (configuration, 48000.0), 0);
    engine->SetSineWaveFrequency (1000.0);
    engine->SetSineWaveLevel (0.0);
    // Generator to output 0; capture 1 (input entry 2) to output 2.
    ASSERT_EQ (engine->SetRoutingMatrix (Masks ({ 0b001, 0, 0b100, 0, 0 })), 0);
    // The phase is first used at callback 1, since callback 0 plays no generated samples.
    // SineBlock then carries it from block to block, so a jump between two blocks would show.
    double phase = 0.0;
    Step(); // callback 0 plays the block of silence written ahead
    for (int k = 1; k < 5; ++k)
    {
        Step();
        const auto& out = Card()->outputData;
        const std::vector<float> sine = SineBlock (1000.0, 48000.0, 256, phase);
        for (int s : { 0, 1, 100, 255 })
            EXPECT_FLOAT_EQ (out[0][static_cast<size_t> (s)], sine[static_cast<size_t> (s)]) << "callback " << k;
        // Input arrives one callback late: callback k plays the block captured at callback k - 1.
        EXPECT_TRUE (IsInputBlock (out[2], 1, k - 1)) << "callback " << k;
        for (int ch : { 1, 3, 4, 5 })
            EXPECT_TRUE (AllZero (out[static_cast<size_t> (ch)])) << "output " << ch;
    }
}

TEST_F (SingleRoutingTest, LastRoutedInputWins)
{
    ASSERT_EQ (engine->Start (configuration, 48000.0), 0);
    // Capture 0 and capture 3 (entries 1 and 4) both to output entry 4.
    ASSERT_EQ (engine->SetRoutingMatrix (Masks ({ 0, 1u << 4, 0, 0, 1u << 4 })), 0);
    Step();
    Step();
    EXPECT_TRUE (IsInputBlock (Card()->outputData[4], 3, 0));
}

TEST_F (SingleRoutingTest, WrongMaskCountKeepsTheOldMasks)
{
    ASSERT_EQ (engine->Start (configuration, 48000.0), 0);
    ASSERT_EQ (engine->SetRoutingMatrix (Masks ({ 1, 2, 4, 8, 16 })), 0);
    // Four masks do not match the five input entries, so the whole set is refused before anything
    // is stored.
    EXPECT_EQ (engine->SetRoutingMatrix (Masks ({ 0, 0, 0, 0 })), static_cast<KZRESULT> (0x80000003));
    Array<unsigned long long> kept;
    ASSERT_EQ (engine->GetRoutingMatrix (kept), 0);
    ASSERT_EQ (kept.GetCount(), 5u);
    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ (kept.GetAt (i), 1ull << i);
}

TEST_F (SingleRoutingTest, MatrixIsLoggedRowByRow)
{
    ASSERT_EQ (engine->Start (configuration, 48000.0), 0);
    // Columns start at the lowest bit, the reverse of a written binary number: 0b000101 prints as
    // "1 0 1 0 0 0" and 0b100000 as "0 0 0 0 0 1".
    const std::string log = CapturedStderrOf ([&] { engine->SetRoutingMatrix (Masks ({ 0, 0b100000, 0b000101, 0, 0 })); });
    EXPECT_EQ (log, "New input routing matrix:\n"
                    "00: 0 0 0 0 0 0 \n"
                    "01: 0 0 0 0 0 1 \n"
                    "02: 1 0 1 0 0 0 \n"
                    "03: 0 0 0 0 0 0 \n"
                    "04: 0 0 0 0 0 0 \n");
}

TEST_F (SingleRoutingTest, StartAndStopLog)
{
    // The text is compared as a whole, so the order of the steps is fixed as well. Four captures
    // give mask 0xF, six outputs 0x3F.
    const std::string start = CapturedStderrOf ([&] { EXPECT_EQ (engine->Start (configuration, 48000.0), 0); });
    // The test's Start stops first, which always drops the buffers.
    EXPECT_EQ (start, std::string ("Creating AudioRoutingTest\nStarting AudioRoutingTest\nDestroying buffers\n")
                          + "Creating AudioDevice: \"" + kCard + "\"\n"
                          + "Opening AudioDevice with sample rate 48000.000000\n"
                            "Creating silence buffers\nStarting sine wave buffers\nSetting callback\n"
                            "Starting streaming: mCaptureChannelMask=0x0000000F, mRenderChannelMask=0x0000003F, bufferSize=256\n"
                            "Start result: 0x00000000\n");
    const std::string stop = CapturedStderrOf ([&] { EXPECT_EQ (engine->Stop(), 0); });
    EXPECT_EQ (stop, "Stopping AudioRoutingTest\nStopping streaming\nClosing AudioDevice\nDestroying AudioDevice\n"
                     "Destroying buffers\nDestroying AudioRoutingTest\nDestroying buffers\n"); // then the destructor's Stop
    EXPECT_EQ (Card(), nullptr); // the card's device is gone
}

TEST_F (SingleRoutingTest, FortyOutputsGiveTheLowMask)
{
    FakeCardConfig wide;
    wide.inputs = 4;
    wide.outputs = 40;
    // Replaces the card that SetUp added; this has to happen before Start, which creates the
    // device from it.
    FakeAudioWorld::Get().cards[kCard] = wide;
    ASSERT_EQ (engine->Start (configuration, 48000.0), 0);
    EXPECT_EQ (engine->GetTest()->GetRenderChannelMask(), 0xFFFFFFFFu);
    // The render mask has 32 bits here, so outputs 32 to 39 cannot be named in it and stay
    // inactive.
    EXPECT_EQ (Card()->activeOut.countNumberOfSetBits(), 32);
}

TEST_F (SingleRoutingTest, LowestLevelSilencesTheGenerator)
{
    ASSERT_EQ (engine->Start (configuration, 48000.0), 0);
    engine->SetSineWaveFrequency (1000.0);
    engine->SetSineWaveLevel (-200.0);
    ASSERT_EQ (engine->SetRoutingMatrix (Masks ({ 0b1, 0, 0, 0, 0 })), 0);
    Step();
    Step();
    // The lowest level must switch the sine off. A plain gain of -200 dB would be 1e-10, which
    // still leaves tiny nonzero samples, and this check wants exact zeros.
    EXPECT_TRUE (AllZero (Card()->outputData[0]));
    double value = 0.0;
    EXPECT_EQ (engine->GetSineWaveLevel (value), 0);
    EXPECT_EQ (value, -200.0);
    EXPECT_EQ (engine->GetSineWaveFrequency (value), 0);
    EXPECT_EQ (value, 1000.0);
}

TEST_F (SingleRoutingTest, EngineWithoutTest)
{
    // With no running test to act on, Stop reports 1, which is not an error, while the setters and
    // getters fail.
    EXPECT_EQ (engine->Stop(), 1);
    const KZRESULT fail = static_cast<KZRESULT> (0x80000008);
    double value = 0.0;
    Array<unsigned long long> masks;
    EXPECT_EQ (engine->SetRoutingMatrix (Masks ({ 0, 0, 0, 0, 0 })), fail);
    EXPECT_EQ (engine->GetRoutingMatrix (masks), fail);
    EXPECT_EQ (engine->SetSineWaveFrequency (100.0), fail);
    EXPECT_EQ (engine->GetSineWaveFrequency (value), fail);
    EXPECT_EQ (engine->SetSineWaveLevel (-6.0), fail);
    EXPECT_EQ (engine->GetSineWaveLevel (value), fail);
}

// The control thread flips between two matrices while the card streams:
// A routes capture 0 to outputs 0 and 1, B capture 1 to both. A block that
// mixed the two would play different inputs on outputs 0 and 1.
TEST_F (SingleRoutingTest, EachBlockSeesOneWholeMatrix)
{
    ASSERT_EQ (engine->Start (configuration, 48000.0), 0);
    const Array<unsigned long long> a = Masks ({ 0, 0b11, 0, 0, 0 });
    const Array<unsigned long long> b = Masks ({ 0, 0, 0b11, 0, 0 });
    FakeJuceDevice* card = Card();
    std::atomic<int> mixed { 0 }, blocks { 0 };
    card->afterCallback = [&] {
        const auto& out = card->outputData;
        const float first0 = out[0][0], first1 = out[1][0];
        const bool zero = first0 == 0.0f && first1 == 0.0f;
        // In a block from one matrix both outputs play the same capture and the difference is 0. A
        // mixed block has capture 0 on one output and capture 1 on the other, far more than 50000
        // apart. Blocks of silence at the start are left out.
        if (! zero && std::fabs (first0 - first1) > 50000.0f) // capture 0 vs capture 1
            mixed.fetch_add (1);
        blocks.fetch_add (1);
    };
    std::atomic<bool> stop { false };
    std::thread control ([&] {
        // Every matrix change is logged, so the loop runs inside a capture to keep many repeated
        // tables out of the test's output.
        CapturedStderrOf ([&] {
            for (int i = 0; ! stop.load(); ++i)
                engine->SetRoutingMatrix (i % 2 == 0 ? a : b);
        });
    });
    card->StartThread (50);
    ASSERT_TRUE (Eventually ([&] { return blocks.load() > 300; }));
    // The card stops first, so the hook no longer runs; then the control thread ends and the hook
    // is cleared. The hook refers to locals of this test and must not outlive them.
    card->StopThread();
    stop = true;
    control.join();
    card->afterCallback = nullptr;
    EXPECT_EQ (mixed.load(), 0);
}

//==============================================================================
// Several devices

class MultiRoutingTest : public FakeAudioTest
{
protected:
    void SetUp() override
    {
        FakeAudioTest::SetUp();
        FakeCardConfig card;
        card.inputs = 4;
        card.outputs = 6;
        AddCard (kCard, card);
        FakeCardConfig gadget;
        gadget.signalBase = 0.5f; // gadget samples differ from the card's
        gadget.rates = { 48000.0 };
        AddCard (kGadget, gadget);
        // The product's lists are copied into the fixture, so a test can spoil its own copy
        // without changing the shared configuration.
        auto& configuration = MultiDeviceAudioRoutingTestConfiguration::GetInstance();
        devices = configuration.GetDevices();
        inputs = configuration.GetInputs();
        outputs = configuration.GetOutputs();
        engine = LMultiDeviceAudioRoutingEngine::Create();
    }

    void TearDown() override
    {
        // Some tests drop the engine themselves to check its destructor, hence the null test.
        if (engine != nullptr)
            engine->ReleaseDevices();
    }

    // Each cell is a pair of input row and output column. Prepare has to come first because the
    // setters fail without it, and the settings and the matrix are in place before streaming
    // starts, so that the first block delivered already uses them.
    KZRESULT PrepareAndStart (const std::vector<std::pair<int, int>>& cells, double hz = 1000.0, double db = 0.0)
    {
        KZRESULT result = engine->Prepare (devices, inputs, outputs, 48000.0);
        if (result < 0)
            return result;
        GeneratorSettings settings;
        settings.frequency = hz;
        settings.levelDb = db;
        engine->SetGeneratorSettings (settings);
        RoutingMatrix matrix;
        matrix.Initialize (inputs.size(), outputs.size());
        for (const auto& cell : cells)
            matrix.Set (static_cast<unsigned long> (cell.first), static_cast<unsigned long> (cell.second), 1);
        result = engine->SetRoutingMatrix (matrix);
        if (result < 0)
            return result;
        return engine->StartStreaming();
    }

    // Works for entries 1 and 2 only: entry 0 is the generator, which has no client.
    RCPtr<LAudioDevice> DeviceOf (size_t entry) { return engine->GetEntry (entry).client->GetDevice(); }

    // Name and entry must mean the same device, kCard with 1 or kGadget with 2; otherwise the wait
    // watches a device that was not pumped.
    void Step (const char* name, size_t entry)
    {
        Fake (name)->PumpOne();
        ASSERT_TRUE (DeliveredSoon (*DeviceOf (entry)));
    }

    std::vector<LAudioDevice::AudioDeviceID> devices;
    std::vector<LMultiDeviceAudioRoutingEngine::ChannelBinding> inputs, outputs;
    RCPtr<LMultiDeviceAudioRoutingEngine> engine;
};

TEST_F (MultiRoutingTest, ProductConfigurationPrepares)
{
    const std::string log = CapturedStderrOf ([&] { EXPECT_EQ (engine->Prepare (devices, inputs, outputs, 48000.0), 0); });
    // The entries are the generator, the card and the gadget, in that order. Their inputs make 1 +
    // 4 + 2 = 7 rows, their outputs 6 + 2 = 8 columns.
    ASSERT_EQ (engine->GetEntryCount(), 3u);
    EXPECT_EQ (engine->GetEntry (0).type, 1u);
    EXPECT_EQ (engine->GetEntry (0).client, nullptr);
    EXPECT_EQ (engine->GetEntry (1).type, 0u);
    EXPECT_TRUE (engine->GetEntry (1).isClockMaster);
    EXPECT_FALSE (engine->GetEntry (2).isClockMaster);
    // Eight periods of 256 frames make 2048.
    EXPECT_EQ (engine->GetEntry (1).captureRing->GetCapacity(), 2048u);
    EXPECT_EQ (engine->GetRoutingMatrix().rows, 7u);
    EXPECT_EQ (engine->GetRoutingMatrix().columns, 8u);
    for (unsigned long r = 0; r < 7; ++r)
        for (unsigned long c = 0; c < 8; ++c)
            EXPECT_EQ (engine->GetRoutingMatrix().Get (r, c), 0);
    for (const char* line : { "Preparing AudioDeviceClient: VIRTUAL_INPUT_DEVICE_GENERATOR\n",
                              "  Preparing straming: sampleRate=48000.000000, bufferSize=256\n",
                              "MaxBufferSize=256, NumPeriods=8\n",
                              "Preparing buffers: VIRTUAL_INPUT_DEVICE_GENERATOR\n" })
        EXPECT_NE (log.find (line), std::string::npos) << line << log;
    EXPECT_NE (log.find (std::string ("Device: ") + kCard + ", capture=4, render=6\n"), std::string::npos) << log;
    EXPECT_NE (log.find (std::string ("Device: ") + kGadget + ", capture=2, render=2\n"), std::string::npos) << log;
}

TEST_F (MultiRoutingTest, SettersNeedPreparation)
{
    const KZRESULT fail = static_cast<KZRESULT> (0x80000008);
    EXPECT_EQ (engine->SetGeneratorSettings (GeneratorSettings()), fail);
    EXPECT_EQ (engine->SetRoutingMatrix (RoutingMatrix()), fail);
    EXPECT_EQ (engine->StartStreaming(), fail);
    ASSERT_EQ (engine->Prepare (devices, inputs, outputs, 48000.0), 0);
    // Releasing the devices puts the engine back to where it was before Prepare: settings are
    // refused again.
    engine->ReleaseDevices();
    EXPECT_EQ (engine->SetGeneratorSettings (GeneratorSettings()), fail);
}

TEST_F (MultiRoutingTest, MatrixOfOtherDimensionsRefused)
{
    ASSERT_EQ (PrepareAndStart ({ { 0, 0 } }), 0);
    RoutingMatrix narrow;
    // One column short of the 7 by 8 that was prepared. The matrix is refused whole, and the cell
    // set at the start stays 1.
    narrow.Initialize (7, 7);
    KZRESULT result = 0;
    const std::string log = CapturedStderrOf ([&] { result = engine->SetRoutingMatrix (narrow); });
    EXPECT_EQ (result, static_cast<KZRESULT> (0x80000003));
    EXPECT_TRUE (IsAssertionFrom (log, "MultiDeviceAudioRoutingEngine.cpp")) << log;
    EXPECT_EQ (engine->GetRoutingMatrix().Get (0, 0), 1);
}

TEST_F (MultiRoutingTest, MatrixLog)
{
    ASSERT_EQ (engine->Prepare (devices, inputs, outputs, 48000.0), 0);
    RoutingMatrix matrix;
    matrix.Initialize (7, 8);
    // Only two opposite corners are set, so swapped rows and columns or a reversed order would
    // change the text.
    matrix.Set (0, 0, 1);
    matrix.Set (6, 7, 1);
    const std::string log = CapturedStderrOf ([&] { EXPECT_EQ (engine->SetRoutingMatrix (matrix), 0); });
    EXPECT_EQ (log, "Routing matrix:\n"
                    " 1 0 0 0 0 0 0 0\n"
                    " 0 0 0 0 0 0 0 0\n"
                    " 0 0 0 0 0 0 0 0\n"
                    " 0 0 0 0 0 0 0 0\n"
                    " 0 0 0 0 0 0 0 0\n"
                    " 0 0 0 0 0 0 0 0\n"
                    " 0 0 0 0 0 0 0 1\n");
}

TEST_F (MultiRoutingTest, GeneratorReachesTheCardAfterTheRingsHalfFill)
{
    ASSERT_EQ (PrepareAndStart ({ { 0, 0 } }), 0);
    // Two blocks of silence ahead in the device, then the card's render ring
    // must hold four blocks before it is read: the first sine block plays at
    // callback 5.
    double phase = 0.0;
    for (int k = 0; k < 8; ++k)
    {
        Step (kCard, 1);
        const auto& out = Fake (kCard)->outputData;
        // Delivery 3 is the first to find four blocks in the render ring. The block it passes on
        // queues behind the two blocks of silence in the device and so plays two callbacks later,
        // at 5.
        if (k < 5)
        {
            EXPECT_TRUE (AllZero (out[0])) << "callback " << k;
        }
        else
        {
            const std::vector<float> sine = SineBlock (1000.0, 48000.0, 256, phase);
            for (int s : { 1, 50, 255 })
                EXPECT_FLOAT_EQ (out[0][static_cast<size_t> (s)], sine[static_cast<size_t> (s)]) << "callback " << k;
        }
        for (size_t ch = 1; ch < 6; ++ch)
            EXPECT_TRUE (AllZero (out[ch])) << "callback " << k << " output " << ch;
    }
}

TEST_F (MultiRoutingTest, LaterRowWinsOnAnOutput)
{
    // Card input 0 (row 1) and gadget input 0 (row 5) to gadget output 0.
    ASSERT_EQ (PrepareAndStart ({ { 1, 6 }, { 5, 6 } }), 0);
    int gadgetBlocks = 0;
    for (int k = 0; k < 16; ++k)
    {
        Step (kGadget, 2);
        Step (kCard, 1);
        const std::vector<float>& out = Fake (kGadget)->outputData[0];
        if (AllZero (out))
            continue;
        ++gadgetBlocks;
        // Recovers the block number from the first sample, for example 103000.5 gives 3. The full
        // comparison that follows fails if the card's input, or a sum of both inputs, was played.
        const int block = static_cast<int> (out[0] - 0.5f - 100000.0f) / 1000;
        EXPECT_TRUE (IsInputBlock (out, 0, block, 0.5f)) << "callback " << k;
    }
    // Without this the test would also pass if the gadget had played nothing but silence.
    EXPECT_GT (gadgetBlocks, 0);
}

// The card (the clock device) already calls back on its own thread, reading
// the gadget's capture ring, when the gadget starts on this one; the gadget
// is stopped and started again while the card goes on. Each start makes the
// rings fill again before the gadget's input reaches the card's output 0.
TEST_F (MultiRoutingTest, GadgetStartsWhileTheCardStreams)
{
    ASSERT_EQ (engine->Prepare (devices, inputs, outputs, 48000.0), 0);
    RoutingMatrix matrix;
    matrix.Initialize (inputs.size(), outputs.size());
    matrix.Set (5, 0, 1);   // gadget input 0 to card output 0
    ASSERT_EQ (engine->SetRoutingMatrix (matrix), 0);

    std::atomic<int> gadgetBlocksOnCard { 0 };
    FakeJuceDevice* card = Fake (kCard);
    // Runs on the card's own thread, so it only adds to an atomic counter, and only for whole
    // blocks of the gadget's input.
    card->afterCallback = [&] {
        const std::vector<float>& out = card->outputData[0];
        const int block = static_cast<int> (out[0] - 0.5f - 100000.0f) / 1000;
        if (! AllZero (out) && IsInputBlock (out, 0, block, 0.5f))
            gadgetBlocksOnCard.fetch_add (1);
    };
    // Starts the card through its own client and not through StartStreaming, which would start the
    // gadget as well.
    ASSERT_EQ (engine->GetEntry (1).client->Start(), 0);
    card->StartThread (100);

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_EQ (engine->GetEntry (2).client->Start(), 0);
        // Taken anew in each round, so blocks counted in earlier rounds do not help: at least
        // three more have to arrive after this start.
        const int before = gadgetBlocksOnCard.load();
        EXPECT_TRUE (Eventually ([&] {
            // Each retry drives one gadget callback from this thread, while the card keeps its own
            // pace on the other one.
            Fake (kGadget)->PumpOne();
            return DeliveredSoon (*DeviceOf (2)) && gadgetBlocksOnCard.load() > before + 2;
        }));
        engine->GetEntry (2).client->Stop();
    }
    card->StopThread();
    card->afterCallback = nullptr;
}

TEST_F (MultiRoutingTest, FailedStartLeavesTheOthersStreaming)
{
    ASSERT_EQ (engine->Prepare (devices, inputs, outputs, 48000.0), 0);
    // The refusal is set after Prepare has succeeded, so it strikes at the start of streaming. Set
    // before, as in OpenFailureReleasesEverything, it makes Prepare itself fail.
    FakeAudioWorld::Get().FindCard (kGadget)->refuseOpen = true;
    KZRESULT result = 0;
    const std::string log = CapturedStderrOf ([&] { result = engine->StartStreaming(); });
    EXPECT_EQ (result, -204);
    EXPECT_NE (log.find (std::string ("Failed to start streaming: ") + kGadget + "\n"), std::string::npos) << log;
    // Streaming that has already started is not rolled back: the card plays on although the call
    // as a whole reports an error.
    EXPECT_TRUE (DeviceOf (1)->IsPlaying());
    EXPECT_FALSE (DeviceOf (2)->IsPlaying());
}

TEST_F (MultiRoutingTest, ReleasingAPreparedEngineClosesItsDevices)
{
    ASSERT_EQ (PrepareAndStart ({ { 0, 0 } }), 0);
    Step (kCard, 1);
    EXPECT_NE (Fake (kCard), nullptr);
    // Dropping the only reference has to close both devices, just as ReleaseDevices does.
    engine = nullptr; // no ReleaseDevices
    EXPECT_EQ (Fake (kCard), nullptr);
    EXPECT_EQ (Fake (kGadget), nullptr);
}

TEST_F (MultiRoutingTest, OpenFailureReleasesEverything)
{
    FakeAudioWorld::Get().FindCard (kGadget)->refuseOpen = true;
    KZRESULT result = 0;
    const std::string log = CapturedStderrOf ([&] { result = engine->Prepare (devices, inputs, outputs, 48000.0); });
    EXPECT_EQ (result, static_cast<KZRESULT> (0x80000008));
    EXPECT_NE (log.find ("  Failed to prepare audio streaming\n"), std::string::npos);
    EXPECT_FALSE (engine->IsPrepared());
    EXPECT_EQ (Fake (kCard), nullptr); // the card opened before is closed again
}

TEST_F (MultiRoutingTest, BindingsAndDeviceCountValidated)
{
    struct Row { const char* name; std::function<void()> spoil; };
    const auto goodInputs = inputs;
    const auto goodOutputs = outputs;
    const auto goodDevices = devices;
    // The bad channels are the first ones past the end: the card's inputs are 0 to 3 and the
    // gadget's outputs 0 and 1. Likewise 3 is the first index past a list of three devices.
    const Row rows[] = {
        { "input channel beyond the card", [&] { inputs[1].channel = 4; } },
        { "output channel beyond the gadget", [&] { outputs[7].channel = 2; } },
        { "device index outside the list", [&] { inputs[5].deviceIndex = 3; } },
        { "negative channel", [&] { outputs[0].channel = -1; } },
        { "output to the generator", [&] { outputs[0].deviceIndex = 0; } },
        { "one device only", [&] { devices.resize (1); } },
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE (r.name);
        // Each row edits the fixture's own lists, so they are restored first; otherwise a row
        // could be refused because of an earlier row's damage.
        inputs = goodInputs;
        outputs = goodOutputs;
        devices = goodDevices;
        r.spoil();
        KZRESULT result = 0;
        CapturedStderrOf ([&] { result = engine->Prepare (devices, inputs, outputs, 48000.0); });
        EXPECT_EQ (result, static_cast<KZRESULT> (0x80000003));
        EXPECT_FALSE (engine->IsPrepared());
    }
}

TEST_F (MultiRoutingTest, LongBlocksGoThroughInChunks)
{
    ASSERT_EQ (engine->Prepare (devices, inputs, outputs, 48000.0), 0);
    RCPtrArray<LIBuffer> capture = RecordingReceiver::MakeBlock (4, 600);
    // 600 frames go through as 256 + 256 + 88. The call is made directly and nothing streams, so
    // no one reads the rings and both must hold all 600 frames afterwards.
    const std::string log = CapturedStderrOf ([&] { engine->RenderSamples (engine->GetEntry (1).client, 0, 600, capture); });
    EXPECT_NE (log.find ("CaptureFramesCount=600, MaxBufferSize=256\n"), std::string::npos) << log;
    EXPECT_EQ (engine->GetEntry (1).captureRing->GetUsedSpace(), 600u);
    EXPECT_EQ (engine->GetEntry (2).renderRing->GetUsedSpace(), 600u);
}

// A card that stops or falls behind stops taking render data: its full ring
// takes what fits and the rest of a block is dropped, as a late capture
// block is; that is no program fault.
TEST_F (MultiRoutingTest, ACardThatTakesNoMoreDropsTheRestQuietly)
{
    ASSERT_EQ (engine->Prepare (devices, inputs, outputs, 48000.0), 0);
    RCPtrArray<LIBuffer> capture = RecordingReceiver::MakeBlock (4, 256);
    const std::string log = CapturedStderrOf ([&] {
        // 256 blocks of 256 frames are 65536 frames, many times what a ring of 2048 can take, and
        // nothing reads them here.
        for (int i = 0; i < 256; ++i)
            engine->RenderSamples (engine->GetEntry (1).client, 0, 256, capture);
    });
    EXPECT_EQ (log.find ("Assertion"), std::string::npos) << log;
}

// The gadget runs 1000 ppm faster or slower than the clock device (the card):
// far more than a crystal drifts, so that a block slips within a few
// thousand periods rather than tens of thousands of thread hand-overs.
// Card input 0 goes to gadget output 0. Every block the gadget plays is
// either silence or one whole captured block of the card, in order; the
// drift shows only as whole blocks of silence (gadget faster) or whole
// dropped blocks (gadget slower).
class DriftTest : public MultiRoutingTest, public testing::WithParamInterface<double>
{
};

TEST_P (DriftTest, OnlyWholeBlocksSlip)
{
    const double ppm = GetParam();
    ASSERT_EQ (PrepareAndStart ({ { 1, 6 } }), 0);
    FakeJuceDevice* card = Fake (kCard);
    FakeJuceDevice* gadget = Fake (kGadget);
    // At +1000 ppm the gadget's period is about 0.999 card periods, at -1000 ppm about 1.001, so
    // the two move one whole block apart in roughly 1000 periods.
    const double gadgetPeriod = 1.0 / (1.0 + ppm * 1e-6); // in card periods
    int partial = 0, silentAfterStart = 0, dropped = 0, played = 0, lastBlock = -1;
    long cardCalls = 0, gadgetCalls = 0;
    // What counts as a slip depends on the direction: silence after the start for a faster gadget,
    // a gap in the block numbers for a slower one.
    auto slipped = [&] { return ppm > 0 ? silentAfterStart > 0 : dropped > 0; };
    // Ends at the first slip once more than 100 blocks have played; the limit of 60000 stops the
    // loop if no slip comes.
    while (cardCalls < 60000 && ! (slipped() && played > 100))
    {
        // Simulated time decides who calls next: the gadget's next call is due at gadgetCalls *
        // gadgetPeriod, the card's at cardCalls. On a tie the gadget goes first, so the result
        // does not depend on thread timing.
        if (static_cast<double> (gadgetCalls) * gadgetPeriod <= static_cast<double> (cardCalls))
        {
            gadget->PumpOne();
            ASSERT_TRUE (DeliveredSoon (*DeviceOf (2)));
            ++gadgetCalls;
            const std::vector<float>& out = gadget->outputData[0];
            if (AllZero (out))
            {
                // Silence before the first block is only the rings filling up and does not count
                // as a slip.
                if (played > 0)
                    ++silentAfterStart;
                continue;
            }
            const int block = static_cast<int> (out[0] - 100000.0f) / 1000;
            if (! IsInputBlock (out, 0, block))
                ++partial;
            // Block numbers repeat after 64, so 0 after 63 is in order. A gap counts once, however
            // many blocks it spans.
            if (lastBlock >= 0 && block != (lastBlock + 1) % 64)
                ++dropped;
            lastBlock = block;
            ++played;
        }
        else
        {
            card->PumpOne();
            ASSERT_TRUE (DeliveredSoon (*DeviceOf (1)));
            ++cardCalls;
        }
    }
    EXPECT_EQ (partial, 0);
    EXPECT_TRUE (slipped()) << "card callbacks " << cardCalls << ", gadget callbacks " << gadgetCalls;
    // Faster: the ring runs dry and the gadget waits for a half-full ring
    // again (silence, nothing lost). Slower: the ring overflows and whole
    // blocks are dropped, nothing is silent.
    if (ppm > 0)
        EXPECT_EQ (dropped, 0);
    else
        EXPECT_EQ (silentAfterStart, 0);
    // Each delivery is awaited, so no capture block may be skipped inside a device; the slips seen
    // above must come from the rings between the devices.
    EXPECT_EQ (DeviceOf (1)->GetCaptureOverrunCount() + DeviceOf (2)->GetCaptureOverrunCount(), 0);
}

INSTANTIATE_TEST_SUITE_P (PlusMinus1000ppm, DriftTest, testing::Values (1000.0, -1000.0));

TEST (RoutingMatrixCells, OutsideReadsZeroAndStoresNothing)
{
    RoutingMatrix matrix;
    ASSERT_TRUE (matrix.Initialize (2, 3));
    matrix.Set (1, 2, 1);
    RoutingMatrix shared = matrix;
    EXPECT_EQ (shared.Get (1, 2), 1); // copies share the cells
    std::string log = CapturedStderrOf ([&] {
        // With 2 rows and 3 columns, row 2 and column 3 are the first ones outside. Each of the
        // four calls raises one assertion, which makes the count of 4 below.
        EXPECT_EQ (matrix.Get (2, 0), 0);
        EXPECT_EQ (matrix.Get (0, 3), 0);
        matrix.Set (2, 0, 1);
        matrix.Set (0, 3, 1);
    });
    EXPECT_EQ (CountOf (log, "JUCE Assertion failure in RoutingMatrix.cpp"), 4) << log;
}

} // namespace
