#include "AudioQuality/AudioQualityRecorder.h"
#include "AudioQuality/AudioQualityTestEngine.h"

#include "Alsa/SimAlsa.h"
#include "BoardFixture.h"
#include "CoreTestHelpers.h"
#include "ThreadingTestHelpers.h"
#include "WavReadBack.h"

#include "Notification/NotificationClient.h"
#include "Utilities/Storage/ValueBoxes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <atomic>
#include <functional>
#include <cmath>

using namespace KZ;
using namespace KZ::AQT2;
using namespace KZTest;

namespace
{

class SubtestResults : public LNotificationClient
{
public:
    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>&,
                                                       const ConstRCPtr<LNotification>& notification) override
    {
        const LRefCountedObject* p = notification->GetPayload().Get();
        if (dynamic_cast<const LWrapper<SubtestStartedNotificationPayload>*> (p) != nullptr)
            ++started;
        else if (auto* c = dynamic_cast<const LWrapper<SubtestCompletedNotificationPayload>*> (p))
            completed.push_back (*c);
        else if (auto* t = dynamic_cast<const LWrapper<TestCompletedNotificationPayload>*> (p))
        {
            done = true;
            result = t->result;
        }
        return 1;
    }

    int started = 0;
    std::vector<SubtestCompletedNotificationPayload> completed;
    bool done = false;
    KZRESULT result = 1;
};

} // namespace

namespace
{

struct RunOutcome
{
    KZRESULT engineResult = 1;
    RCPtr<SubtestResults> results;
    std::string log;
};

long long CardDropOuts()
{
    return Sim::AlsaCounter ("QB17", "misses") + Sim::AlsaCounter ("QB17", "late");
}

// A client of the engine's audio manager that arms a fault of the card once
// input `input` has carried a signal for 20 blocks: in the middle of the
// recording of the subtest that plays into it. It runs on the delivery
// thread, at the card's pace, however late the test thread is.
class FaultInRecording : public LAudioManagerCallbackReceiver
{
public:
    FaultInRecording (const char* f, int m, int i) : fault (f), ms (m), input (i) {}

    void OnAudio (const RCPtrArray<LIBuffer>& capture, int offset, RCPtrArray<LIBuffer>&, int, int count) override
    {
        if (cardDropOutsAtFault.load() >= 0 || capture.GetCount() <= std::uint32_t (input))
            return;
        const float* x = static_cast<const float*> (capture.GetAtConst (std::uint32_t (input))->GetData()) + offset;
        float peak = 0.0f;
        for (int i = 0; i < count; ++i)
            peak = std::max (peak, std::fabs (x[i]));
        blocksWithSignal = peak > 0.1f ? blocksWithSignal + 1 : 0;
        if (blocksWithSignal == 20)
        {
            cardDropOutsAtFault = CardDropOuts();
            Sim::SetAlsaFault ("QB17", fault, ms);
        }
    }
    void OnAudioStarted() override {}
    void OnAudioStopped() override {}
    void OnAudioError (const StringT&) override {}

    const char* fault;
    int ms;
    int input;
    int blocksWithSignal = 0;
    std::atomic<long long> cardDropOutsAtFault { -1 };
};

// Runs configuration 0 once with the fault client on the engine's manager.
RunOutcome RunConfigurationZero (const RCPtr<FaultInRecording>& fault)
{
    RunOutcome outcome;
    RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter();
    outcome.results = new SubtestResults();
    for (const char* id : { kTestCompletedNotification, kSubtestStartedNotification, kSubtestCompletedNotification })
        outcome.results->RegisterForNotification (center.Get(), id);

    RCPtr<LQB17TestEngine> engine = LQB17TestEngine::Create();
    EXPECT_EQ (KZ_OK, engine->Prepare (0));
    RCPtr<LAudioManager> manager = engine->GetAudioManager();
    const RCPtr<AudioManagerCallbackReceiver> client (fault.Get());
    if (manager != nullptr)
        manager->AddClient (client);
    outcome.log = CapturedStderrOf ([&] {
        if (engine->Start())
        {
            Eventually ([&] {
                center->ProcessQueue (false);
                return outcome.results->done;
            });
            Eventually ([&] { return ! engine->IsRunning(); });
            outcome.engineResult = engine->GetResult();
        }
    });
    if (manager != nullptr)
        manager->RemoveClient (client);
    engine->ReleaseAudio();
    outcome.results->UnregisterFromAllDistributors();
    return outcome;
}

// The card no longer makes drop-outs, but this process's own threads can
// still be held up past a block on a busy machine (the device then skips a
// capture block or plays a render block late). A recording that had them in
// every attempt is not measured and ends the run; such a run is not judged
// and is made again.
constexpr int kRuns = 4;

bool GaveUpOnDropOuts (const RunOutcome& outcome)
{
    const std::string last = " " + std::to_string (kRecordingAttempts) + " of " + std::to_string (kRecordingAttempts)
                             + " had drop-outs";
    if (outcome.log.find (last) == std::string::npos)
        return false;
    std::printf ("A run gave up on a recording with drop-outs in every attempt; running again\n");
    return true;
}

// Runs configuration 0 on the product card's cables with 3 s recordings and
// the fault in subtest 5's recording, again while a run gives up on
// drop-outs; checkRun sees every run's fault client.
class SimulatedCardRun : public BoardFixture
{
protected:
    RunOutcome RunWithFault (const char* fault, const std::function<void (const FaultInRecording&, int)>& checkRun)
    {
        Write ("/sys/class/gpio/gpio67/value", "x");
        Write ("/sys/class/gpio/gpio68/value", "x");
        EXPECT_TRUE (Sim::SelectAlsaScenario ("aqt2-qb17-xlr"));
        // As in the simulated application: the audio thread waits for a late
        // delivery, so a held-up engine costs time, never a block.
        LAudioDevice::SetWaitForDelivery (true);
        const unsigned productRecordTimeout = LDataRecorder::SetRecordTimeout (3000);
        RunOutcome outcome;
        for (int run = 1; run <= kRuns; ++run)
        {
            RCPtr<FaultInRecording> client (new FaultInRecording (fault, 300, 1));
            outcome = RunConfigurationZero (client);
            const bool gaveUp = GaveUpOnDropOuts (outcome);
            // Only a run that gave up before subtest 5 never armed the fault.
            if (client->cardDropOutsAtFault.load() >= 0)
                checkRun (*client, run);
            else
                EXPECT_TRUE (gaveUp) << run;
            if (! gaveUp)
                break;
        }
        LDataRecorder::SetRecordTimeout (productRecordTimeout);
        LAudioDevice::SetWaitForDelivery (false);
        return outcome;
    }
};

void ExpectEverySubtestPassed (const RunOutcome& outcome)
{
    ASSERT_TRUE (outcome.results->done);
    EXPECT_EQ (0, outcome.engineResult) << outcome.log;
    EXPECT_EQ (KZ_OK, outcome.results->result);
    EXPECT_EQ (12, outcome.results->started);
    ASSERT_EQ (12u, outcome.results->completed.size());
    for (int k = 0; k < 12; ++k)
    {
        const SubtestCompletedNotificationPayload& c = outcome.results->completed[std::size_t (k)];
        EXPECT_EQ (k, c.subtestIndex);
        EXPECT_EQ (KZ_OK, c.result) << k << outcome.log;
        EXPECT_TRUE (c.passed) << k << ": " << c.value;
        if (k >= 4 && k < 8)
        {
            EXPECT_NEAR (-3.0, c.value, 0.1) << k;
        }
    }
}

} // namespace

// Configuration 0 on the simulated product card, its four jack pairs looped
// with 8 dB of gain and -110 dBFS of noise: every subtest should pass. The
// card waits for an application that is held up, so a busy machine makes no
// drop-out on it: here the I/O thread is held for 300 ms in the middle of a
// recording and the card neither misses nor plays late a single frame. The
// recordings get 3 s instead of the card's 500 ms: how long this process is
// held up is not what is measured here.
TEST_F (SimulatedCardRun, AudioQualityConfigurationOnTheSimulatedCard)
{
    // Subtest 5 plays into input 1. Every run's stall costs the card nothing.
    const RunOutcome outcome = RunWithFault ("stall_ms", [] (const FaultInRecording& stall, int run) {
        EXPECT_EQ (stall.cardDropOutsAtFault.load(), CardDropOuts()) << run;
    });
    ExpectEverySubtestPassed (outcome);

    const std::string dir = AQT2ConfigurationProvider::GetInstance().GetWaveDumpDirectory().GetCString();
    std::vector<std::string> paths;
    for (int k = 1; k <= 12; ++k)
    {
        char name[64];
        std::snprintf (name, sizeof name, "/aqt2-config01-subtest-%02d.wav", k);
        paths.push_back (dir + name);
    }
    const std::vector<WavInfo> infos = ReadWavsIndependently (paths);
    for (int k = 0; k < 12; ++k)
    {
        EXPECT_EQ (k < 8, infos[std::size_t (k)].ok) << paths[std::size_t (k)];
        if (infos[std::size_t (k)].ok)
        {
            EXPECT_EQ (16384, infos[std::size_t (k)].frames);
        }
    }
    EXPECT_EQ ("0", Read ("/sys/class/gpio/gpio171/value"));

    LNotificationCenterManager::GetInstance() = nullptr;
    std::error_code error;
    std::filesystem::remove_all (dir, error);
    Sim::SelectAlsaScenario ("default");
}

// The same run with a drop-out injected into subtest 5's recording: the card
// runs on for 300 ms while the I/O thread is held. The back end finds its
// capture overwritten, counts the gap and goes on with the newest block; the
// recording is made again, reads the clean level and the run still passes.
TEST_F (SimulatedCardRun, InjectedDropOutOnTheSimulatedCardIsRecordedAgain)
{
    const RunOutcome outcome = RunWithFault ("dropout_ms", [] (const FaultInRecording& dropOut, int run) {
        EXPECT_GT (CardDropOuts(), dropOut.cardDropOutsAtFault.load()) << run;
    });
    ExpectEverySubtestPassed (outcome);
    const std::string line = "Audio quality recording 1 of " + std::to_string (kRecordingAttempts)
                             + " had drop-outs (output 5, input 1): ";
    const size_t at = outcome.log.find (line);
    ASSERT_NE (std::string::npos, at) << outcome.log;
    // The line names the kind of gap: the card ran on, so the stream lost
    // samples or the delivery fell behind; never none of them.
    int late = -1, skipped = -1, reprimed = -1, xruns = -1;
    ASSERT_EQ (4, std::sscanf (outcome.log.c_str() + at + line.size(),
                               "%d late render, %d skipped capture, %d reprimed render, %d device xrun", &late,
                               &skipped, &reprimed, &xruns))
        << outcome.log.substr (at, 200);
    EXPECT_GT (late + skipped + reprimed + xruns, 0) << outcome.log.substr (at, 200);

    LNotificationCenterManager::GetInstance() = nullptr;
    std::error_code error;
    std::filesystem::remove_all (AQT2ConfigurationProvider::GetInstance().GetWaveDumpDirectory().GetCString(), error);
    Sim::SelectAlsaScenario ("default");
}
