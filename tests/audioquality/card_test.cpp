#include "AudioQuality/AudioQualityTestEngine.h"

#include "Alsa/SimAlsa.h"
#include "BoardFixture.h"
#include "ThreadingTestHelpers.h"
#include "WavReadBack.h"

#include "Notification/NotificationClient.h"
#include "Utilities/Storage/ValueBoxes.h"

#include <gtest/gtest.h>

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
// Disabled: through the ALSA backend the stimulus does not reach the card
// yet (the device reports its render data late on every callback and the
// signal rows read the noise floor); the same run passes on the stand-in
// back end (engine_test.cpp). Run with --gtest_also_run_disabled_tests.
TEST_F (BoardFixture, DISABLED_AudioQualityConfigurationOnTheSimulatedCard)
{
    Write ("/sys/class/gpio/gpio67/value", "x");
    Write ("/sys/class/gpio/gpio68/value", "x");
    ASSERT_TRUE (Sim::SelectAlsaScenario ("aqt2-qb17-xlr"));
    RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter();
    RCPtr<SubtestResults> results (new SubtestResults());
    for (const char* id : { kTestCompletedNotification, kSubtestStartedNotification, kSubtestCompletedNotification })
        results->RegisterForNotification (center.Get(), id);

    {
        RCPtr<LQB17TestEngine> engine = LQB17TestEngine::Create();
        ASSERT_EQ (KZ_OK, engine->Prepare (0));
        ASSERT_TRUE (engine->Start());
        ASSERT_TRUE (Eventually ([&] {
            center->ProcessQueue (false);
            return results->done;
        }));
        Eventually ([&] { return ! engine->IsRunning(); });
        EXPECT_EQ (0, engine->GetResult());
        engine->ReleaseAudio();
    }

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

    results->UnregisterFromAllDistributors();
    LNotificationCenterManager::GetInstance() = nullptr;
    std::error_code error;
    std::filesystem::remove_all (dir, error);
    Sim::SelectAlsaScenario ("default");
}
