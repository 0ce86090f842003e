#include "AudioQuality/AudioQualityRecorder.h"
#include "AudioQuality/AudioQualityTestEngine.h"

#include "Alsa/SimAlsa.h"
#include "BoardFixture.h"
#include "ThreadingTestHelpers.h"
#include "WavReadBack.h"

#include "Notification/NotificationClient.h"
#include "Utilities/Storage/ValueBoxes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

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

// Configuration 0 on the simulated product card, its four jack pairs looped
// with 8 dB of gain and -110 dBFS of noise: every subtest should pass.
namespace
{

struct RunOutcome
{
    KZRESULT engineResult = 1;
    RCPtr<SubtestResults> results;
    long long dropOuts = 0;   // blocks the card, the device or the manager had to drop or play late
};

long long CardDropOuts()
{
    return Sim::AlsaCounter ("QB17", "misses") + Sim::AlsaCounter ("QB17", "late");
}

RunOutcome RunConfigurationZero()
{
    RunOutcome outcome;
    RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter();
    outcome.results = new SubtestResults();
    for (const char* id : { kTestCompletedNotification, kSubtestStartedNotification, kSubtestCompletedNotification })
        outcome.results->RegisterForNotification (center.Get(), id);

    RCPtr<LQB17TestEngine> engine = LQB17TestEngine::Create();
    EXPECT_EQ (KZ_OK, engine->Prepare (0));
    const long long cardDropOutsBefore = CardDropOuts();
    if (engine->Start())
    {
        Eventually ([&] {
            center->ProcessQueue (false);
            return outcome.results->done;
        });
        Eventually ([&] { return ! engine->IsRunning(); });
        outcome.engineResult = engine->GetResult();
    }
    outcome.dropOuts = CardDropOuts() - cardDropOutsBefore;
    if (RCPtr<LAudioManager> manager = engine->GetAudioManager())
    {
        outcome.dropOuts += manager->GetRenderLateCount();
        if (RCPtr<LAudioDevice> device = manager->GetDevice())
            outcome.dropOuts += device->GetCaptureOverrunCount() + device->GetRenderReprimeCount();
    }
    engine->ReleaseAudio();
    outcome.results->UnregisterFromAllDistributors();
    return outcome;
}

bool EverySubtestPassed (const RunOutcome& o)
{
    if (o.engineResult != 0 || ! o.results->done || o.results->completed.size() != 12u)
        return false;
    for (const auto& c : o.results->completed)
        if (c.result != KZ_OK || ! c.passed)
            return false;
    return true;
}

} // namespace

// Configuration 0 on the simulated product card, its four jack pairs looped
// with 8 dB of gain and -110 dBFS of noise: every subtest should pass.
// The card is paced in real time, so a machine busy enough to hold up the
// I/O or delivery thread makes drop-outs that a measurement rightly fails;
// such a run is not judged and the run is tried again. A run without
// drop-outs is judged: a wrong signal path fails it. This process being held
// up is not what is measured here, so recordings get 3 s instead of the
// card's 500 ms.
TEST_F (BoardFixture, AudioQualityConfigurationOnTheSimulatedCard)
{
    Write ("/sys/class/gpio/gpio67/value", "x");
    Write ("/sys/class/gpio/gpio68/value", "x");
    ASSERT_TRUE (Sim::SelectAlsaScenario ("aqt2-qb17-xlr"));
    const unsigned productRecordTimeout = LDataRecorder::SetRecordTimeout (3000);

    RunOutcome outcome;
    for (int attempt = 1; attempt <= 8; ++attempt)
    {
        outcome = RunConfigurationZero();
        if (EverySubtestPassed (outcome) || outcome.dropOuts == 0)
            break;
        std::printf ("Run %d had %lld drop-outs and did not pass every subtest (engine result %d)\n", attempt,
                     outcome.dropOuts, int (outcome.engineResult));
    }
    LDataRecorder::SetRecordTimeout (productRecordTimeout);
    ASSERT_TRUE (outcome.results->done);
    EXPECT_EQ (0, outcome.engineResult);
    RCPtr<SubtestResults> results = outcome.results;

    EXPECT_EQ (KZ_OK, results->result);
    EXPECT_EQ (12, results->started);
    ASSERT_EQ (12u, results->completed.size());
    for (int k = 0; k < 12; ++k)
    {
        const SubtestCompletedNotificationPayload& c = results->completed[std::size_t (k)];
        EXPECT_EQ (k, c.subtestIndex);
        EXPECT_EQ (KZ_OK, c.result) << k;
        EXPECT_TRUE (c.passed) << k << ": " << c.value;
        if (k >= 4 && k < 8)
        {
            EXPECT_NEAR (-3.0, c.value, 0.1) << k;
        }
    }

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
