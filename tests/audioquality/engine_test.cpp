#include "AudioQuality/AudioQualityTestEngine.h"

#include "BoardFixture.h"
#include "CoreTestHelpers.h"
#include "LoopbackCard.h"
#include "ThreadingTestHelpers.h"
#include "WavReadBack.h"

#include "Notification/NotificationClient.h"
#include "Utilities/Storage/ValueBoxes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <sstream>

using namespace KZ;
using namespace KZ::AQT2;
using namespace KZTest;

namespace
{

struct Heard
{
    std::string what;
    int configuration = -1;
    int subtest = -1;
    KZRESULT result = 0;
    double value = 0.0;
    bool passed = false;
};

class AqtListener : public LNotificationClient
{
public:
    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>&,
                                                       const ConstRCPtr<LNotification>& notification) override
    {
        const LRefCountedObject* p = notification->GetPayload().Get();
        Heard h;
        if (auto* a = dynamic_cast<const LWrapper<TestStartedNotificationPayload>*> (p))
        {
            h.what = "test started";
            h.configuration = a->configurationIndex;
        }
        else if (auto* b = dynamic_cast<const LWrapper<TestCompletedNotificationPayload>*> (p))
        {
            h.what = "test completed";
            h.configuration = b->configurationIndex;
            h.result = b->result;
        }
        else if (auto* c = dynamic_cast<const LWrapper<SubtestStartedNotificationPayload>*> (p))
        {
            h.what = "subtest started";
            h.configuration = c->configurationIndex;
            h.subtest = c->subtestIndex;
        }
        else if (auto* d = dynamic_cast<const LWrapper<SubtestCompletedNotificationPayload>*> (p))
        {
            h.what = "subtest completed";
            h.configuration = d->configurationIndex;
            h.subtest = d->subtestIndex;
            h.result = d->result;
            h.value = d->value;
            h.passed = d->passed;
        }
        h.what += std::string (" ") + notification->GetName().GetCString();
        heard.push_back (h);
        return 1;
    }

    std::vector<Heard> heard;
};

// The simulated board (GPIO lines), the stand-in back end with the product
// card, and this thread delivering the application centre's queue.
class AqtEngineTest : public BoardFixture
{
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        // The stand-in card goes at the pace this process gets, which a
        // busy machine slows far below real time: a recording may take far
        // longer than the card's 500 ms. Tests of the limit set it back.
        productRecordTimeout = LDataRecorder::SetRecordTimeout (kPatienceMs);
        FakeAudioWorld::Install();
        FakeAudioWorld::Get().AddCard (QB17Name(), QB17Card());
        // Lines 3 and 4 of bank 2 (phantom power, ground lift) as the
        // kernel would make them on export.
        Write ("/sys/class/gpio/gpio67/value", "x");
        Write ("/sys/class/gpio/gpio68/value", "x");
        center = GetApplicationNotificationCenter();
        listener = new AqtListener();
        for (const char* id : { kTestStartedNotification, kTestCompletedNotification, kSubtestStartedNotification,
                                kSubtestCompletedNotification })
            listener->RegisterForNotification (center.Get(), id);
    }

    void TearDown() override
    {
        StopStreaming();
        listener->UnregisterFromAllDistributors();
        listener = nullptr;
        center = nullptr;
        LNotificationCenterManager::GetInstance() = nullptr;
        const StringT dumps = AQT2ConfigurationProvider::GetInstance().GetWaveDumpDirectory();
        std::error_code error;
        if (! dumps.IsEmpty())
            std::filesystem::remove_all (dumps.GetCString(), error);
        LDataRecorder::SetRecordTimeout (productRecordTimeout);
        BoardFixture::TearDown();
    }

    // Loops the jack pairs of a configuration as cables would. With an
    // engine the card streams on a thread of its own, each block handed on
    // to the engine's manager before the next: the card keeps the engine's
    // pace, not a timer's, and skips nothing. Without, DriveUntil pumps it.
    void Stream (int configuration, LTestEngine* engine = nullptr)
    {
        AQT2::Configuration c;
        ASSERT_TRUE (AQT2ConfigurationProvider::GetInstance().GetConfiguration (unsigned (configuration), c));
        loop.route.assign (6, -1);
        for (const SubtestDescription& d : c.subtests)
            loop.route[std::size_t (d.captureChannel)] = d.renderChannel;
        FakeJuceDevice* device = FakeAudioWorld::Get().Latest (QB17Name());
        ASSERT_NE (nullptr, device);
        loop.Attach (*device);
        if (engine == nullptr)
            return;
        RCPtr<LAudioManager> manager = engine->GetAudioManager();
        ASSERT_TRUE (manager != nullptr && manager->GetDevice() != nullptr);
        RCPtr<LAudioDevice> audio = manager->GetDevice();
        loop.onCallback = [audio] (int) { WaitForDelivery (*audio); };
        device->StartThread (0);
    }

    // Until the manager has taken every captured block (or, should it have
    // stopped taking them, a while).
    static void WaitForDelivery (LAudioDevice& audio)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (kPatienceMs);
        while (audio.GetCaptureReadCount() != audio.GetCaptureWriteCount() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::microseconds (50));
    }

    // Pumps the card in lock step, one callback and then its delivery to
    // the manager and the queue, until done holds.
    bool DriveUntil (LTestEngine& engine, const std::function<bool()>& done)
    {
        FakeJuceDevice* device = FakeAudioWorld::Get().Latest (QB17Name());
        RCPtr<LAudioManager> manager = engine.GetAudioManager();
        if (device == nullptr || manager == nullptr || manager->GetDevice() == nullptr)
            return false;
        LAudioDevice& audio = *manager->GetDevice();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (kPatienceMs * 3);
        while (std::chrono::steady_clock::now() < end)
        {
            device->PumpOne();
            WaitForDelivery (audio);
            center->ProcessQueue (false);
            if (done())
                return true;
        }
        return false;
    }

    // Runs the engine with the card in lock step until the test completes.
    bool RunDriven (LTestEngine& engine)
    {
        if (! engine.Start() || ! DriveUntil (engine, [this] { return HasCompleted(); }))
            return false;
        Eventually ([&] { return ! engine.IsRunning(); });
        return true;
    }

    bool HasCompleted() const
    {
        for (const Heard& h : listener->heard)
            if (h.what.rfind ("test completed", 0) == 0)
                return true;
        return false;
    }

    // Delivers the queue until the test-completed notification is heard.
    bool RunToCompletion (LTestEngine& engine)
    {
        if (! engine.Start())
            return false;
        const bool done = Eventually ([&] {
            center->ProcessQueue (false);
            return HasCompleted();
        });
        Eventually ([&] { return ! engine.IsRunning(); });
        return done;
    }

    int Count (const std::string& prefix) const
    {
        int n = 0;
        for (const Heard& h : listener->heard)
            n += h.what.rfind (prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    void StopStreaming()
    {
        if (FakeJuceDevice* device = FakeAudioWorld::Get().Latest (QB17Name()))
            device->StopThread();
    }

    unsigned productRecordTimeout = 0;
    RCPtr<LNotificationCenter> center;
    RCPtr<AqtListener> listener;
    // Outlives the card's audio thread, which TearDown stops.
    Loopback loop;
};

} // namespace

TEST_F (AqtEngineTest, ConfigurationRunsEndToEndOnTheLoopedCard)
{
    RCPtr<LQB17TestEngine> engine = LQB17TestEngine::Create();
    ASSERT_EQ (KZ_OK, engine->Prepare (0));
    int index = -1;
    EXPECT_TRUE (engine->GetPreparedConfigurationIndex (index));
    EXPECT_EQ (0, index);

    // +8 dB of loop gain brings the -11 dB stimulus into the -5..0 dB
    // window; -110 dB of noise is far below every limit.
    loop.gain = std::pow (10.0, 8.0 / 20.0);
    loop.noiseRms = std::pow (10.0, -110.0 / 20.0);
    Stream (0);
    ASSERT_TRUE (RunDriven (*engine));
    EXPECT_EQ (0, engine->GetResult());

    ASSERT_EQ (2u + 24u, listener->heard.size());
    EXPECT_EQ ("test started NID_AQT2_TEST_STARTED", listener->heard.front().what);
    for (int k = 0; k < 12; ++k)
    {
        const Heard& started = listener->heard[std::size_t (1 + 2 * k)];
        const Heard& completed = listener->heard[std::size_t (2 + 2 * k)];
        EXPECT_EQ ("subtest started NID_AQT2_SUBTEST_STARTED", started.what);
        EXPECT_EQ (k, started.subtest);
        EXPECT_EQ ("subtest completed NID_AQT2_SUBTEST_COMPLETED", completed.what);
        EXPECT_EQ (k, completed.subtest);
        EXPECT_EQ (0, completed.configuration);
        EXPECT_EQ (KZ_OK, completed.result) << k;
        EXPECT_TRUE (completed.passed) << k << " value " << completed.value;
        if (k < 4)
            EXPECT_NEAR (-110.8, completed.value, 1.0) << k;
        else if (k < 8)
            EXPECT_NEAR (-3.0, completed.value, 0.05) << k;
        else
            EXPECT_LT (completed.value, 0.001) << k;
    }
    EXPECT_EQ ("test completed NID_AQT2_TEST_COMPLETED", listener->heard.back().what);
    EXPECT_EQ (KZ_OK, listener->heard.back().result);

    // Dumps of the noise and signal rows in the application's own directory.
    const std::string dir = AQT2ConfigurationProvider::GetInstance().GetWaveDumpDirectory().GetCString();
    std::vector<std::string> paths;
    for (int k = 1; k <= 12; ++k)
    {
        char name[64];
        std::snprintf (name, sizeof name, "/aqt2-config01-subtest-%02d.wav", k);
        paths.push_back (dir + name);
    }
    const std::vector<WavInfo> infos = ReadWavsIndependently (paths);
    for (int k = 1; k <= 12; ++k)
    {
        const WavInfo& info = infos[std::size_t (k - 1)];
        EXPECT_EQ (k <= 8, info.ok) << paths[std::size_t (k - 1)];
        if (info.ok)
        {
            EXPECT_EQ (16384, info.frames);
            EXPECT_EQ (3, info.width);
            EXPECT_EQ (48000, info.rate);
        }
    }

    // The three control lines are off after the run.
    EXPECT_EQ ("0", Read ("/sys/class/gpio/gpio67/value"));
    EXPECT_EQ ("0", Read ("/sys/class/gpio/gpio68/value"));
    EXPECT_EQ ("0", Read ("/sys/class/gpio/gpio171/value"));
}

namespace
{

// The lines of text that begin with one of the prefixes, in order.
std::string LinesStartingWith (const std::string& text, std::initializer_list<const char*> prefixes)
{
    std::istringstream in (text);
    std::string kept;
    for (std::string line; std::getline (in, line);)
        for (const char* prefix : prefixes)
            if (line.rfind (prefix, 0) == 0)
            {
                kept += line + "\n";
                break;
            }
    return kept;
}

bool HasHeard (const AqtListener& listener, const std::string& what, int subtest)
{
    for (const Heard& h : listener.heard)
        if (h.what.rfind (what, 0) == 0 && (subtest < 0 || h.subtest == subtest))
            return true;
    return false;
}

} // namespace

TEST_F (AqtEngineTest, ProductEngineSwitchesItsLinesAroundConfigurationTwo)
{
    Write ("/sys/class/gpio/gpio171/value", "x");
    RCPtr<LQB17TestEngine> engine = LQB17TestEngine::Create();
    ASSERT_EQ (KZ_OK, engine->Prepare (2));

    loop.gain = std::pow (10.0, -1.0 / 20.0);
    std::atomic<int> attenuatorOn { 0 }, attenuatorSeen { 0 };
    loop.onCallback = [&] (int) {
        ++attenuatorSeen;
        if (Read ("/sys/class/gpio/gpio171/value") == "1")
            ++attenuatorOn;
    };
    Stream (2);
    std::string written;
    written = CapturedStderrOf ([&] { ASSERT_TRUE (RunDriven (*engine)); });
    StopStreaming();

    // The attenuator is on through all eight recordings (64 callbacks each).
    EXPECT_GE (attenuatorOn.load(), 64 * 8);
    EXPECT_GT (attenuatorSeen.load(), attenuatorOn.load());
    written = LinesStartingWith (written, { "Setting ", "AudioQualityTest " });
    const std::string on = "Setting phantom power control pin: 0\nSetting XLG ground lift control pin: 0\n"
                           "Setting TRS attenuator control pin: 1\nAudioQualityTest started: configuration=2\n";
    const std::string off = "Setting phantom power control pin: 0\nSetting XLG ground lift control pin: 0\n"
                            "Setting TRS attenuator control pin: 0\nAudioQualityTest completed: configuration=2, result=0x00000000\n";
    EXPECT_NE (std::string::npos, written.find (on)) << written;
    EXPECT_NE (std::string::npos, written.find (off)) << written;
    EXPECT_LT (written.find (on), written.find (off));
    EXPECT_EQ ("0", Read ("/sys/class/gpio/gpio67/value"));
    EXPECT_EQ ("0", Read ("/sys/class/gpio/gpio68/value"));
    EXPECT_EQ ("0", Read ("/sys/class/gpio/gpio171/value"));
}

TEST_F (AqtEngineTest, UnknownConfigurationRunsAsAFailure)
{
    RCPtr<LQB17TestEngine> engine = LQB17TestEngine::Create();
    std::string written = CapturedStderrOf ([&] { EXPECT_EQ (KZ_E_FAIL, engine->Prepare (3)); });
    int index = -1;
    EXPECT_FALSE (engine->GetPreparedConfigurationIndex (index));
    Configuration stored;
    EXPECT_FALSE (engine->GetPreparedConfiguration (stored));
    EXPECT_EQ (1, engine->ReleaseAudio());
    written = CapturedStderrOf ([&] { ASSERT_TRUE (RunToCompletion (*engine)); });
    EXPECT_EQ (-1, engine->GetResult());
    ASSERT_EQ (2u, listener->heard.size());
    EXPECT_EQ ("test started NID_AQT2_TEST_STARTED", listener->heard[0].what);
    EXPECT_EQ ("test completed NID_AQT2_TEST_COMPLETED", listener->heard[1].what);
    EXPECT_EQ (KZ_E_FAIL, listener->heard[1].result);
    // Not prepared: no line is switched, and the log says so without
    // reporting an assertion (a missing card is the station's, not the code's).
    EXPECT_EQ (std::string::npos, written.find ("Setting TRS attenuator")) << written;
    EXPECT_NE (std::string::npos, written.find ("AudioQualityTest not prepared: the control lines are not switched"))
        << written;
    EXPECT_EQ (std::string::npos, written.find ("Assertion")) << written;
}

TEST_F (AqtEngineTest, NoisyLoopFailsItsNoiseLimitsAndTheRunGoesOn)
{
    RCPtr<LTestEngine> engine = LTestEngine::Create();
    ASSERT_EQ (KZ_OK, engine->Prepare (0));
    loop.gain = std::pow (10.0, 8.0 / 20.0);
    loop.noiseRms = std::pow (10.0, -84.0 / 20.0);
    Stream (0);
    ASSERT_TRUE (RunDriven (*engine));
    EXPECT_EQ (0, engine->GetResult());
    ASSERT_EQ (26u, listener->heard.size());
    for (int k = 0; k < 4; ++k)
    {
        const Heard& h = listener->heard[std::size_t (2 + 2 * k)];
        EXPECT_EQ (KZ_OK, h.result);
        EXPECT_NEAR (-84.8, h.value, 1.0);
        EXPECT_FALSE (h.passed) << k;
    }
    EXPECT_EQ (KZ_OK, listener->heard.back().result);
}

TEST_F (AqtEngineTest, RecordingTimeoutEndsTheRun)
{
    // Long enough for the first recordings however slowly the card is
    // pumped, short enough that the silent one soon times out.
    LDataRecorder::SetRecordTimeout (2000);
    RCPtr<LTestEngine> engine = LTestEngine::Create();
    ASSERT_EQ (KZ_OK, engine->Prepare (0));
    FakeJuceDevice* device = FakeAudioWorld::Get().Latest (QB17Name());
    ASSERT_NE (nullptr, device);
    ASSERT_TRUE (engine->Start());
    std::string written = CapturedStderrOf ([&] {
        // Callbacks flow until subtest 3 has started, then the card falls silent.
        ASSERT_TRUE (DriveUntil (*engine, [&] { return HasHeard (*listener, "subtest started", 3); }));
        ASSERT_TRUE (Eventually ([&] {
            center->ProcessQueue (false);
            return HasHeard (*listener, "test completed", -1);
        }));
    });
    Eventually ([&] { return ! engine->IsRunning(); });
    EXPECT_EQ (-1, engine->GetResult());
    EXPECT_NE (std::string::npos, written.find ("JUCE Assertion failure in AudioQualityRecorder.cpp")) << written;
    ASSERT_EQ (2u + 8u, listener->heard.size());
    const Heard& failed = listener->heard[8];
    EXPECT_EQ (3, failed.subtest);
    EXPECT_EQ (KZ_E_FAIL, failed.result);
    EXPECT_FALSE (failed.passed);
    EXPECT_EQ (KZ_E_FAIL, listener->heard.back().result);
}

TEST_F (AqtEngineTest, DeviceStopDuringARecordingFailsIt)
{
    RCPtr<LTestEngine> engine = LTestEngine::Create();
    ASSERT_EQ (KZ_OK, engine->Prepare (1));
    FakeJuceDevice* device = FakeAudioWorld::Get().Latest (QB17Name());
    ASSERT_NE (nullptr, device);
    ASSERT_TRUE (engine->Start());
    std::string written = CapturedStderrOf ([&] {
        // Subtest 4 plays a sine on output 4: once it sounds, its recorder
        // is registered. Then the device stops part way into the block.
        ASSERT_TRUE (DriveUntil (*engine, [&] {
            if (! HasHeard (*listener, "subtest started", 4) || device->outputData.size() < 5)
                return false;
            for (float v : device->outputData[4])
                if (v != -1.0f && std::fabs (v) > 0.01f)
                    return true;
            return false;
        }));
        device->Pump (10);
        device->stop();
        ASSERT_TRUE (Eventually ([&] {
            center->ProcessQueue (false);
            return HasHeard (*listener, "test completed", -1);
        }));
    });
    Eventually ([&] { return ! engine->IsRunning(); });
    EXPECT_EQ (-1, engine->GetResult());
    ASSERT_EQ (12u, listener->heard.size());
    const Heard& stopped = listener->heard[10];
    EXPECT_EQ (4, stopped.subtest);
    EXPECT_EQ (KZ_E_FAIL, stopped.result);
    EXPECT_FALSE (stopped.passed);
    EXPECT_EQ (KZ_E_FAIL, listener->heard.back().result);
    EXPECT_NE (std::string::npos, written.find ("Audio quality recording incomplete")) << written;
    // Woken by the stop, not by the timeout.
    EXPECT_EQ (std::string::npos, written.find ("JUCE Assertion failure in AudioQualityRecorder.cpp")) << written;
}

namespace
{

// An engine over configurations of the test's own.
class OwnConfigurationsEngine : public LTestEngine
{
public:
    explicit OwnConfigurationsEngine (const std::vector<Configuration>& c) : provider (c) {}

protected:
    const AQT2ConfigurationProvider& GetProvider() const override { return provider; }

private:
    AQT2ConfigurationProvider provider;
};

Configuration OneRow (double rate, std::uint32_t flags, double minimum, double maximum, int delayMs = 0)
{
    Configuration c;
    c.deviceID.name = StringT (QB17Name());
    c.deviceID.type = LAudioDevice::kAudioTypeALSA;
    c.sampleRate = rate;
    c.startDelayMs = delayMs;
    SubtestDescription d;
    d.name = StringT ("TRS OUT 1 - TRS IN 1: Noise, dB");
    d.type = 0;
    d.renderChannel = 4;
    d.captureChannel = 0;
    d.renderMode = 0;
    d.renderLevelDb = -200.0;
    d.minimum = minimum;
    d.maximum = maximum;
    d.flags = flags;
    c.subtests.push_back (d);
    return c;
}

} // namespace

TEST_F (AqtEngineTest, AMeasurementThatThrowsFailsItsSubtestOnly)
{
    // A-weighting has no table at 32 kHz; limits that 0.0 would meet.
    FakeCardConfig card = QB17Card();
    card.rates = { 32000.0, 48000.0 };
    FakeAudioWorld::Get().AddCard (QB17Name(), card);
    RCPtr<OwnConfigurationsEngine> engine (new OwnConfigurationsEngine ({ OneRow (32000.0, 0x1C, -1.0, 1.0) }));
    ASSERT_EQ (KZ_OK, engine->Prepare (0));
    Stream (0, engine.Get());
    std::string written = CapturedStderrOf ([&] { ASSERT_TRUE (RunToCompletion (*engine)); });
    EXPECT_EQ (-1, engine->GetResult());
    ASSERT_EQ (4u, listener->heard.size());
    EXPECT_EQ (KZ_E_FAIL, listener->heard[2].result);
    EXPECT_EQ (0.0, listener->heard[2].value);
    EXPECT_FALSE (listener->heard[2].passed);
    EXPECT_EQ (KZ_E_FAIL, listener->heard[3].result);
    EXPECT_NE (std::string::npos, written.find ("Sample rate is not suppoerted")) << written;
}

TEST_F (AqtEngineTest, StartDelayAndLimitsMetExactly)
{
    // Silence measures -999 dB: limits ending there pass (inclusive).
    RCPtr<OwnConfigurationsEngine> engine (new OwnConfigurationsEngine ({ OneRow (48000.0, 0, -999.0, -999.0, 300) }));
    ASSERT_EQ (KZ_OK, engine->Prepare (0));
    Stream (0, engine.Get());
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point firstSubtest;
    ASSERT_TRUE (engine->Start());
    ASSERT_TRUE (Eventually ([&] {
        center->ProcessQueue (false);
        if (firstSubtest == std::chrono::steady_clock::time_point() && HasHeard (*listener, "subtest started", 0))
            firstSubtest = std::chrono::steady_clock::now();
        return HasHeard (*listener, "test completed", -1);
    }));
    Eventually ([&] { return ! engine->IsRunning(); });
    EXPECT_GE (std::chrono::duration_cast<std::chrono::milliseconds> (firstSubtest - start).count(), 300);
    ASSERT_EQ (4u, listener->heard.size());
    EXPECT_EQ (-999.0, listener->heard[2].value);
    EXPECT_TRUE (listener->heard[2].passed);
}

// A stop (a Reset, the quit) ends the run's waits at once: the start
// delay, however long, and a recording waiting for the rest of its block
// from a card that has stopped giving it. Nothing of the run is reported
// or logged as completed after it, no further subtest is measured, and the
// product's lines go off as after every run. (Both waits are longer than
// the patience: a stop that waits them out fails the case.)
TEST_F (AqtEngineTest, AStopEndsTheRunsWaitsAtOnceAndReportsNothingMore)
{
    constexpr int kDelayMs = 40000;
    LDataRecorder::SetRecordTimeout (40000);
    Write ("/sys/class/gpio/gpio171/value", "x");
    // The first signal subtest's recorder is registered: its stimulus sounds.
    auto recording = [this] (LTestEngine& engine) {
        Configuration c;
        FakeJuceDevice* device = FakeAudioWorld::Get().Latest (QB17Name());
        return engine.GetPreparedConfiguration (c) && device != nullptr && DriveUntil (engine, [&] {
                   const std::size_t channel = std::size_t (c.subtests[4].renderChannel);
                   if (! HasHeard (*listener, "subtest started", 4) || device->outputData.size() <= channel)
                       return false;
                   for (float v : device->outputData[channel])
                       if (v != -1.0f && std::fabs (v) > 0.01f)
                           return true;
                   return false;
               });
    };
    struct Case
    {
        const char* name;
        RCPtr<LTestEngine> engine;
        int configuration;
        // Until the run has reached the wait.
        std::function<bool (LTestEngine&)> reached;
        const char* aborted;
    };
    const Case cases[] = {
        { "start delay", RCPtr<LTestEngine> (new OwnConfigurationsEngine ({ OneRow (48000.0, 0, -999.0, 0.0, kDelayMs) })),
          0, [] (LTestEngine&) { return true; }, "AudioQualityTest aborted before subtest 0" },
        { "recording", RCPtr<LTestEngine> (LQB17TestEngine::Create().Get()), 2, recording,
          "AudioQualityTest aborted during subtest 4" },
    };
    for (const Case& c : cases)
    {
        listener->heard.clear();
        ASSERT_EQ (KZ_OK, c.engine->Prepare (c.configuration)) << c.name;
        const std::string written = CapturedStderrOf ([&] {
            ASSERT_TRUE (c.engine->Start()) << c.name;
            ASSERT_TRUE (c.reached (*c.engine)) << c.name;
            c.engine->RequestStop();
            EXPECT_TRUE (Eventually ([&] { return ! c.engine->IsRunning(); })) << c.name << ": the stop waited";
        });
        center->ProcessQueue (false);
        EXPECT_EQ (LThreadedTest::Aborted, c.engine->GetResult()) << c.name;
        EXPECT_FALSE (HasHeard (*listener, "subtest completed", 4)) << c.name;
        EXPECT_FALSE (HasHeard (*listener, "subtest started", 5)) << c.name << ": a further subtest was measured";
        EXPECT_FALSE (HasHeard (*listener, "test completed", -1)) << c.name;
        EXPECT_NE (std::string::npos, written.find (c.aborted)) << c.name << "\n" << written;
        EXPECT_EQ (std::string::npos, written.find ("AudioQualityTest completed")) << c.name << "\n" << written;
        EXPECT_EQ (std::string::npos, written.find ("recording incomplete")) << c.name << "\n" << written;
        EXPECT_EQ (0, CountAssertions (written)) << c.name << "\n" << written;
        c.engine->ReleaseAudio();
    }
    EXPECT_EQ ("0", Read ("/sys/class/gpio/gpio171/value")) << "the attenuator stays on after a stopped run";
}

// A stop at each subtest of a run that records, the card pumped in lock
// step while the engine's thread records: whichever step the stop meets (a
// recording under way, one in hand) the run ends, reports nothing of that
// subtest or any later one, and gives no verdict. (The last four measure
// the cached recordings of the signal rows without waiting for the card.)
TEST_F (AqtEngineTest, AStopAtAnySubtestEndsTheRunThere)
{
    LDataRecorder::SetRecordTimeout (40000);
    for (int k = 0; k < 8; ++k)
    {
        listener->heard.clear();
        RCPtr<LTestEngine> engine = LTestEngine::Create();
        ASSERT_EQ (KZ_OK, engine->Prepare (0)) << k;
        Stream (0);
        const std::string written = CapturedStderrOf ([&] {
            ASSERT_TRUE (engine->Start()) << k;
            ASSERT_TRUE (DriveUntil (*engine, [&] { return HasHeard (*listener, "subtest started", k); })) << k;
            engine->RequestStop();
            EXPECT_TRUE (Eventually ([&] { return ! engine->IsRunning(); })) << k;
        });
        center->ProcessQueue (false);
        EXPECT_EQ (LThreadedTest::Aborted, engine->GetResult()) << k;
        EXPECT_FALSE (HasHeard (*listener, "subtest completed", k)) << k;
        EXPECT_FALSE (HasHeard (*listener, "subtest started", k + 1)) << k;
        EXPECT_FALSE (HasHeard (*listener, "test completed", -1)) << k;
        EXPECT_EQ (std::string::npos, written.find ("AudioQualityTest completed")) << k << "\n" << written;
        EXPECT_EQ (0, CountAssertions (written)) << k << "\n" << written;
        engine->ReleaseAudio();
    }
}

namespace
{

LAudioManager::OpenParameters QB17Parameters()
{
    LAudioManager::OpenParameters p;
    p.deviceID.name = StringT (QB17Name());
    p.deviceID.type = LAudioDevice::kAudioTypeALSA;
    p.sampleRate = 48000.0;
    p.bufferSize = 256;
    return p;
}

AudioQualityTestData SineRequest (int render, int capture)
{
    AudioQualityTestData r;
    r.renderChannel = render;
    r.captureChannel = capture;
    r.renderMode = 1;
    r.renderLevelDb = -6.0;
    r.frequency = 1000.0;
    return r;
}

} // namespace

TEST_F (AqtEngineTest, RecorderFillsOneBlockFromCallbacksAndKeepsPlaying)
{
    RCPtr<LAudioManager> manager = LAudioManager::Create();
    ASSERT_EQ (KZ_OK, manager->Open (QB17Parameters()));
    RCPtr<LDataRecorder> recorder (new LDataRecorder (SineRequest (4, 1)));
    ASSERT_EQ (KZ_OK, recorder->PrepareRecording (manager));

    RCPtrArray<LIBuffer> capture, render;
    for (int c = 0; c < 6; ++c)
    {
        capture.Add (RCPtr<LIBuffer> (new LBufferT<1, 0, 16, float*> (256 * 4, 0, true)));
        render.Add (RCPtr<LIBuffer> (new LBufferT<1, 0, 16, float*> (256 * 4, 0, true)));
    }
    std::vector<float> expected;
    std::string written;
    for (int call = 0; call < 70; ++call)
    {
        float* in = static_cast<float*> (capture.GetAt (1)->GetData());
        for (int s = 0; s < 256; ++s)
            in[s] = float (call * 256 + s) / 65536.0f;
        if (call < 64)
            expected.insert (expected.end(), in, in + 256);
        std::memset (render.GetAt (4)->GetData(), 0, 256 * 4);
        written += CapturedStderrOf ([&] { recorder->OnAudio (capture, 0, render, 0, 256); });
        EXPECT_EQ (call >= 63 ? 1 : 0, recorder->GetBlockCount()) << call;
        // The stimulus sounds in every callback, also after the block is full.
        float peak = 0.0f;
        for (int s = 0; s < 256; ++s)
            peak = std::max (peak, std::fabs (static_cast<const float*> (render.GetAt (4)->GetData())[s]));
        EXPECT_NEAR (0.501f, peak, 0.002f) << call;
        EXPECT_EQ (0.0f, static_cast<const float*> (render.GetAt (3)->GetData())[10]);
    }
    EXPECT_EQ (6, CountOf (written, "Skipping audio callback, capture data is ready..."));

    RCPtrArray<LIBuffer> blocks;
    recorder->TakeCapturedBuffers (blocks);
    ASSERT_EQ (1u, blocks.GetCount());
    ASSERT_EQ (16384u * 4u, blocks.GetAt (0)->GetSize());
    const float* got = static_cast<const float*> (blocks.GetAt (0)->GetData());
    EXPECT_EQ (expected, std::vector<float> (got, got + 16384));
    manager->Close();
}

TEST_F (AqtEngineTest, RecordingsThatCannotBeMadeLeaveTheCacheEmpty)
{
    LDataRecorder::SetRecordTimeout (productRecordTimeout);
    EXPECT_EQ (500u, productRecordTimeout);
    RCPtr<LAudioManager> manager = LAudioManager::Create();
    ASSERT_EQ (KZ_OK, manager->Open (QB17Parameters()));
    CaptureCache cache;
    cache.Reset (manager);

    struct Case { const char* what; int render, capture; bool timesOut; };
    const Case cases[] = {
        { "capture channel 8 of 6", 4, 8, false },
        { "render channel 6 of 6", 6, 0, false },
        { "no callbacks within 500 ms", 4, 0, true },
    };
    for (const Case& c : cases)
    {
        AudioQualityTestData out;
        const auto start = std::chrono::steady_clock::now();
        const std::string written = CapturedStderrOf ([&] {
            EXPECT_EQ (KZ_E_FAIL, cache.GetCapture (SineRequest (c.render, c.capture), out, false)) << c.what;
        });
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ (0, cache.GetCount()) << c.what;
        EXPECT_EQ (c.timesOut, written.find ("JUCE Assertion failure in AudioQualityRecorder.cpp") != std::string::npos) << c.what;
        if (c.timesOut)
            EXPECT_GE (ms, 500) << c.what;
        else
            EXPECT_LT (ms, 500) << c.what;
    }
    manager->Close();
}

namespace
{

// A manager client that can hold the delivery thread inside one block while
// the card calls back: the device then skips capture blocks and plays its
// render ring dry, as a held-up delivery thread makes it do.
class DeliveryGate : public LAudioManagerCallbackReceiver
{
public:
    void OnAudio (const RCPtrArray<LIBuffer>&, int, RCPtrArray<LIBuffer>&, int, int) override
    {
        std::unique_lock<std::mutex> lock (mutex);
        if (! holdNext)
            return;
        holdNext = false;
        holding = true;
        changed.notify_all();
        changed.wait (lock, [this] { return ! holding; });
    }
    void OnAudioStarted() override {}
    void OnAudioStopped() override {}
    void OnAudioError (const StringT&) override {}

    // Holds the delivery of the next block while `callbacks` more happen.
    void DropOut (FakeJuceDevice& device, LAudioDevice& audio, int callbacks)
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            holdNext = true;
        }
        device.PumpOne();
        {
            std::unique_lock<std::mutex> lock (mutex);
            changed.wait (lock, [this] { return holding; });
        }
        device.Pump (callbacks);
        {
            std::lock_guard<std::mutex> lock (mutex);
            holding = false;
            changed.notify_all();
        }
        Eventually ([&] { return audio.GetCaptureReadCount() == audio.GetCaptureWriteCount(); });
        ++dropOuts;
    }

    int dropOuts = 0;

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool holdNext = false;
    bool holding = false;
};

// The log line of a recording attempt with drop-outs.
std::string AttemptLine (int attempt)
{
    return "Audio quality recording " + std::to_string (attempt) + " of " + std::to_string (kRecordingAttempts)
           + " had drop-outs";
}

bool SineOnOutput (const FakeJuceDevice& device, std::size_t output)
{
    if (device.outputData.size() <= output)
        return false;
    for (float v : device.outputData[output])
        if (v != -1.0f && std::fabs (v) > 0.01f)
            return true;
    return false;
}

} // namespace

// Subtest 4 records output 4 at -11 dBFS into input 0 (+8 dB of cable);
// subtest 8 measures THD+N on the same recording. Drop-outs are made in the
// second half of its recordings by holding the delivery thread over three
// callbacks (capture blocks skipped, render blocks late, silence queued).
TEST_F (AqtEngineTest, RecordingsWithDropOutsAreMadeAgainOrNotMeasured)
{
    struct Case
    {
        const char* name;
        bool everyAttempt;   // a drop-out in every recording of subtest 4, else in the first only
    };
    for (const Case& c : { Case { "one drop-out", false }, Case { "drop-outs in every attempt", true } })
    {
        SCOPED_TRACE (c.name);
        listener->heard.clear();
        RCPtr<LQB17TestEngine> engine = LQB17TestEngine::Create();
        ASSERT_EQ (KZ_OK, engine->Prepare (0));
        loop.gain = std::pow (10.0, 8.0 / 20.0);
        loop.noiseRms = std::pow (10.0, -110.0 / 20.0);
        Stream (0);
        FakeJuceDevice* device = FakeAudioWorld::Get().Latest (QB17Name());
        ASSERT_NE (nullptr, device);
        RCPtr<LAudioManager> manager = engine->GetAudioManager();
        ASSERT_TRUE (manager != nullptr && manager->GetDevice() != nullptr);
        RCPtr<LAudioDevice> audio = manager->GetDevice();
        RCPtr<DeliveryGate> gate (new DeliveryGate());
        ASSERT_EQ (KZ_OK, manager->AddClient (RCPtr<AudioManagerCallbackReceiver> (gate.Get())));

        // Blocks since the stimulus of subtest 4 was first heard: the first
        // recording (64 blocks from its start, two before it is heard) gets
        // one drop-out at block 46, or every recording one each 20 blocks.
        int sinceHeard = -1;
        std::string written;
        ASSERT_TRUE (engine->Start());
        written = CapturedStderrOf ([&] {
            ASSERT_TRUE (DriveUntil (*engine, [&] {
                const bool inSubtest4 = HasHeard (*listener, "subtest started", 4)
                                        && ! HasHeard (*listener, "subtest completed", 4);
                if (! inSubtest4 || (! c.everyAttempt && gate->dropOuts > 0))
                    return HasCompleted();
                if (sinceHeard < 0 && SineOnOutput (*device, 4))
                    sinceHeard = 0;
                else if (sinceHeard >= 0 && ++sinceHeard == 44)
                    gate->DropOut (*device, *audio, 3);
                else if (c.everyAttempt && sinceHeard > 44 && sinceHeard % 20 == 0)
                    gate->DropOut (*device, *audio, 3);
                return false;
            }));
        });
        Eventually ([&] { return ! engine->IsRunning(); });
        manager->RemoveClient (RCPtr<AudioManagerCallbackReceiver> (gate.Get()));
        StopStreaming();
        ASSERT_GE (gate->dropOuts, 1);
        EXPECT_GT (manager->GetDropOutCount(), 0);

        EXPECT_NE (std::string::npos, written.find (AttemptLine (1))) << written;
        if (c.everyAttempt)
        {
            // Not measured: the run ends with subtest 4.
            EXPECT_GE (gate->dropOuts, kRecordingAttempts);
            EXPECT_NE (std::string::npos, written.find (AttemptLine (kRecordingAttempts))) << written;
            ASSERT_EQ (2u + 10u, listener->heard.size());
            const Heard& level = listener->heard[2 + 2 * 4];
            EXPECT_EQ (4, level.subtest);
            EXPECT_EQ (KZ_E_FAIL, level.result);
            EXPECT_FALSE (level.passed);
            EXPECT_EQ (KZ_E_FAIL, listener->heard.back().result);
        }
        else
        {
            // Recorded again and measured clean; subtest 8 measures THD+N on
            // the same (clean) recording.
            EXPECT_EQ (1, gate->dropOuts);
            EXPECT_EQ (std::string::npos, written.find (AttemptLine (2))) << written;
            ASSERT_EQ (2u + 24u, listener->heard.size());
            const Heard& level = listener->heard[2 + 2 * 4];
            const Heard& thdn = listener->heard[2 + 2 * 8];
            EXPECT_EQ (4, level.subtest);
            EXPECT_EQ (KZ_OK, level.result);
            EXPECT_NEAR (-3.0, level.value, 0.05);
            EXPECT_TRUE (level.passed);
            EXPECT_EQ (8, thdn.subtest);
            EXPECT_EQ (KZ_OK, thdn.result);
            EXPECT_LT (thdn.value, 0.001);
            EXPECT_TRUE (thdn.passed);
            EXPECT_EQ (0, engine->GetResult());
        }
        engine->ReleaseAudio();
    }
}
