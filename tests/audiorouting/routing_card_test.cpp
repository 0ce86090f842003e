// The routing tests on the simulated product card and USB gadget, through
// JUCE's "ALSA" type. Scenario "routing-phones" cables the product card's
// outputs 4, 5 to inputs 0, 1 and outputs 0, 1 to inputs 2, 3; the gadget
// loops output n to input n.
//
// The cards are paced in real time and a busy machine holds up the I/O
// thread, so a routed input is checked by counting blocks at the expected
// level (drop-outs only delay the count), and an unrouted one by never
// carrying a signal at all (drop-outs only add silence).

#include "MultiDeviceAudioRoutingTestConfiguration.h"
#include "TestAppCommon/AudioRoutingTestImpl.h"
#include "TestAppCommon/MultiDeviceAudioRoutingEngine.h"

#include "Alsa/SimAlsa.h"
#include "CoreTestHelpers.h"
#include "ThreadingTestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>

using namespace KZ;
using KZTest::CapturedStderrOf;

namespace
{

const char* const kCard = "QB17, ; Direct hardware device without any conversions";
const char* const kGadget = "UAC2_Gadget, UAC2 PCM; Direct hardware device without any conversions";
constexpr int kInputs = 4;
constexpr double kLevelDb = -6.0;

// Levels of the product card's inputs, block by block: blocks within 0.5 dB
// of the sine played, and blocks with any signal at all.
struct InputLevels
{
    std::array<std::atomic<int>, kInputs> atLevel {}, loud {};
    std::atomic<int> blocks { 0 };

    void Measure (const RCPtrArray<LIBuffer>& capture, int count)
    {
        const double expected = std::pow (10.0, kLevelDb / 20.0) / std::sqrt (2.0);
        for (std::uint32_t c = 0; c < capture.GetCount() && c < kInputs; ++c)
        {
            const float* in = static_cast<const float*> (capture.GetAtConst (c)->GetData());
            double sum = 0.0;
            for (int s = 0; s < count; ++s)
                sum += static_cast<double> (in[s]) * in[s];
            const double rms = std::sqrt (sum / std::max (count, 1));
            if (std::fabs (20.0 * std::log10 (std::max (rms, 1e-12) / expected)) < 0.5)
                atLevel[c].fetch_add (1);
            if (rms > 1e-3)
                loud[c].fetch_add (1);
        }
        blocks.fetch_add (1);
    }

    // Every input in `routed` reaches the level in 40 blocks, and at least
    // 400 blocks (about 2 s) went by to give the silent ones a chance to fail.
    void Check (std::uint32_t routed)
    {
        const bool done = KZTest::Eventually ([&] {
            if (blocks.load() < 400)
                return false;
            for (int c = 0; c < kInputs; ++c)
                if (((routed >> c) & 1u) != 0 && atLevel[c].load() < 40)
                    return false;
            return true;
        });
        EXPECT_TRUE (done) << blocks.load() << " blocks";
        for (int c = 0; c < kInputs; ++c)
        {
            if (((routed >> c) & 1u) != 0)
                EXPECT_GE (atLevel[c].load(), 40) << "input " << c;
            else
                EXPECT_EQ (loud[c].load(), 0) << "input " << c << " should be silent";
        }
    }
};

// The single-device test, watching what the card captures before routing it.
class WatchedRoutingTest : public LAudioRoutingTest
{
public:
    WatchedRoutingTest() : LAudioRoutingTest (AudioRoutingTestConfiguration::GetDefault(), 256, 48000.0) {}

    void RenderSamples (int startOffset, int count, const RCPtrArray<LIBuffer>& capture) override
    {
        levels.Measure (capture, count);
        LAudioRoutingTest::RenderSamples (startOffset, count, capture);
    }

    InputLevels levels;
};

Array<unsigned long long> Masks (std::initializer_list<unsigned long long> values)
{
    Array<unsigned long long> masks;
    for (unsigned long long v : values)
        masks.Add (v);
    return masks;
}

// Rows: the generator, then capture channels 0-3. Columns: outputs 0-5.
struct SingleCase
{
    const char* name;
    std::initializer_list<unsigned long long> masks;
    std::uint32_t routedInputs;
};

TEST (RoutingOnTheCard, SingleDeviceRoutesWhereTheMasksSay)
{
    const SingleCase cases[] = {
        { "zero masks", { 0, 0, 0, 0, 0 }, 0 },
        { "generator on output 0", { 0b1, 0, 0, 0, 0 }, 0b0100 },
        { "generator on output 5", { 0b100000, 0, 0, 0, 0 }, 0b0010 },
        // Output 4 comes back on input 0, which goes on to output 1: input 3.
        { "generator on output 4, capture 0 on output 1", { 0b10000, 0b10, 0, 0, 0 }, 0b1001 },
        // Capture channels that carry nothing route nothing.
        { "silent captures routed", { 0, 0b1, 0b10, 0b100, 0b1000 }, 0 },
    };
    ASSERT_TRUE (Sim::SelectAlsaScenario ("routing-phones"));
    for (const SingleCase& c : cases)
    {
        SCOPED_TRACE (c.name);
        RCPtr<WatchedRoutingTest> test (new WatchedRoutingTest());
        test->SetSineWaveFrequency (1000.0);
        test->SetSineWaveLevel (kLevelDb);
        CapturedStderrOf ([&] {
            ASSERT_EQ (test->SetRoutingMatrix (Masks (c.masks)), 0);
            ASSERT_EQ (test->Start(), 0);
        });
        test->levels.Check (c.routedInputs);
        CapturedStderrOf ([&] { test->Stop(); });
        EXPECT_EQ (Sim::AlsaCounter ("QB17", "open"), 0);
    }
}

TEST (RoutingOnTheCard, SingleDeviceLogsItsMatrixAndStart)
{
    ASSERT_TRUE (Sim::SelectAlsaScenario ("routing-phones"));
    RCPtr<LAudioRoutingTestEngine> engine = LAudioRoutingTestEngine::Create();
    const std::string start = CapturedStderrOf ([&] {
        EXPECT_EQ (engine->Start (AudioRoutingTestConfiguration::GetDefault(), 48000.0), 0);
    });
    EXPECT_NE (start.find ("Starting streaming: mCaptureChannelMask=0x0000000F, mRenderChannelMask=0x0000003F, "
                           "bufferSize=256\nStart result: 0x00000000\n"),
               std::string::npos)
        << start;
    const std::string log = CapturedStderrOf ([&] { EXPECT_EQ (engine->SetRoutingMatrix (Masks ({ 0b1, 0, 0b110000, 0, 0b1 })), 0); });
    // The delivery thread may log a late render between lines; the matrix
    // lines themselves come in one piece.
    EXPECT_NE (log.find ("New input routing matrix:\n"
                         "00: 1 0 0 0 0 0 \n"
                         "01: 0 0 0 0 0 0 \n"
                         "02: 0 0 0 0 1 1 \n"
                         "03: 0 0 0 0 0 0 \n"
                         "04: 1 0 0 0 0 0 \n"),
               std::string::npos)
        << log;
    // A wrong count is refused and keeps the masks.
    EXPECT_EQ (engine->SetRoutingMatrix (Masks ({ 0, 0, 0, 0 })), static_cast<KZRESULT> (0x80000003));
    Array<unsigned long long> kept;
    ASSERT_EQ (engine->GetRoutingMatrix (kept), 0);
    ASSERT_EQ (kept.GetCount(), 5u);
    EXPECT_EQ (kept.GetAt (2), 0b110000u);
    CapturedStderrOf ([&] { EXPECT_EQ (engine->Stop(), 0); });
    EXPECT_EQ (Sim::AlsaCounter ("QB17", "open"), 0);
}

//==============================================================================
// The multi-device engine, watching what the product card (the clock
// device) captures.
class WatchedMultiEngine : public LMultiDeviceAudioRoutingEngine
{
public:
    void RenderSamples (const RCPtr<LAudioDeviceClient>& client, int startOffset, int count,
                        const RCPtrArray<LIBuffer>& capture) override
    {
        if (GetEntryCount() > 1 && client == GetEntry (1).client)
            levels.Measure (capture, count);
        LMultiDeviceAudioRoutingEngine::RenderSamples (client, startOffset, count, capture);
    }

    InputLevels levels;
};

// Matrix rows: 0 the generator, 1-4 the card's inputs, 5-6 the gadget's.
// Columns: 0-5 the card's outputs, 6-7 the gadget's.
struct MultiCase
{
    const char* name;
    std::vector<std::pair<unsigned long, unsigned long>> cells;
    std::uint32_t routedInputs;
};

TEST (RoutingOnTheCard, MultiDeviceRoutesTheGeneratorThroughTheDevices)
{
    const MultiCase cases[] = {
        { "no cells", {}, 0 },
        { "generator to the card's output 0", { { 0, 0 } }, 0b0100 },
        { "generator to the card's output 5", { { 0, 5 } }, 0b0010 },
        // Across both clocks: gadget output 0, its input 0, the card's output 4.
        { "generator through the gadget", { { 0, 6 }, { 5, 4 } }, 0b0001 },
        { "card input 2 back to output 1", { { 0, 0 }, { 3, 1 } }, 0b1100 },
    };
    ASSERT_TRUE (Sim::SelectAlsaScenario ("routing-phones"));
    auto& configuration = MultiDeviceAudioRoutingTestConfiguration::GetInstance();
    for (const MultiCase& c : cases)
    {
        SCOPED_TRACE (c.name);
        RCPtr<WatchedMultiEngine> engine (new WatchedMultiEngine());
        std::string log;
        log = CapturedStderrOf ([&] {
            ASSERT_EQ (engine->Prepare (configuration.GetDevices(), configuration.GetInputs(), configuration.GetOutputs(),
                                        48000.0),
                       0);
        });
        ASSERT_EQ (engine->GetEntryCount(), 3u);
        EXPECT_TRUE (engine->GetEntry (1).isClockMaster);
        EXPECT_NE (log.find (std::string ("Device: ") + kCard + ", capture=4, render=6\n"), std::string::npos) << log;
        EXPECT_NE (log.find (std::string ("Device: ") + kGadget + ", capture=2, render=2\n"), std::string::npos) << log;

        GeneratorSettings settings;
        settings.frequency = 1000.0;
        settings.levelDb = kLevelDb;
        RoutingMatrix matrix;
        ASSERT_TRUE (matrix.Initialize (7, 8));
        for (const auto& cell : c.cells)
            matrix.Set (cell.first, cell.second, 1);
        CapturedStderrOf ([&] {
            EXPECT_EQ (engine->SetGeneratorSettings (settings), 0);
            EXPECT_EQ (engine->SetRoutingMatrix (matrix), 0);
            EXPECT_EQ (engine->StartStreaming(), 0);
        });
        engine->levels.Check (c.routedInputs);
        CapturedStderrOf ([&] { engine->ReleaseDevices(); });
        EXPECT_EQ (Sim::AlsaCounter ("QB17", "open"), 0);
        EXPECT_EQ (Sim::AlsaCounter ("UAC2Gadget", "open"), 0);
    }
}

} // namespace
