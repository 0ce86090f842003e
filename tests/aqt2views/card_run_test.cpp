// The product's audio quality page driving the product's engine on the
// simulated product card: configuration 0 end to end, and with input 4
// dead. A run whose recordings had drop-outs in every attempt is not judged
// (the host, not the card, was held up) and is made again.

#include "AQT2ViewFixture.h"

#include "Alsa/SimAlsa.h"
#include "AudioQuality/AudioQualityRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace KZ;
using namespace KZ::AQT2;
using namespace KZTest;

namespace
{
// Naming this class in the skin brings in the application's own view and engine. ScriptedView is
// then null and the fixture's destructor has no run to finish.
constexpr const char* kProductView = "TestApp.Device.AutomaticAudioQualityTestView";
// The most runs one test makes before it takes the last result as it is.
constexpr int kRuns = 6;

// Remembers that a test-completed notice arrived and the result it carried; notices with another
// payload are ignored.
class Completion : public LNotificationClient
{
public:
    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>&,
                                                       const ConstRCPtr<LNotification>& notification) override
    {
        if (auto* done = dynamic_cast<const LWrapper<TestCompletedNotificationPayload>*> (notification->GetPayload().Get()))
        {
            completed = true;
            result = done->result;
        }
        return 0;
    }
    bool completed = false;
    // Stays 1 when no notice came.
    KZRESULT result = 1;
};

class CardRun : public ::testing::Test
{
protected:
    // SetRecordTimeout returns the former value, which TearDown puts back for the tests that
    // follow.
    void SetUp() override { recordTimeout = LDataRecorder::SetRecordTimeout (3000); }
    void TearDown() override
    {
        LDataRecorder::SetRecordTimeout (recordTimeout);
        std::error_code error;
        // The error_code form does not throw, so a directory that cannot be removed does not fail
        // the test.
        std::filesystem::remove_all (AQT2ConfigurationProvider::GetInstance().GetWaveDumpDirectory().GetCString(), error);
        // The scenario outlives the fixture, so it is put back here for the next test.
        Sim::SelectAlsaScenario ("default");
    }

    // Runs configuration 0 through the start button until a run is judged;
    // the engine's result of that run.
    KZRESULT RunConfigurationZero (AQT2Fixture& app)
    {
        // The same view serves all the runs; only its results are reset between them.
        const RCPtr<LTestView> view = app.View();
        KZRESULT result = 1;
        for (int run = 1; run <= kRuns; ++run)
        {
            // A new one for each run, so an earlier completion cannot end the wait for this one.
            RCPtr<Completion> completion (new Completion());
            // Registered before the click, so that even a run that ends at once is noticed.
            completion->RegisterForNotification (RCPtr<LNotificationDistributor> (GetApplicationNotificationCenter().Get()),
                                                 kTestCompletedNotification);
            const std::string log = CapturedStderrOf ([&] {
                app.ClickAt (kStartButton);
                const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes (5);
                // Waits for both the notice and the end of the engine's run, since the notice can
                // be delivered while the run is still winding down. The limit of five minutes
                // holds for each run, so six runs may take half an hour.
                while (! (completion->completed && ! view->GetEngine()->IsRunning())
                       && std::chrono::steady_clock::now() < limit)
                {
                    // Posted notices are delivered here; without pumping, completed would never
                    // turn true.
                    app.Pump();
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
                }
                // Delivers what was posted after the loop's last pump, while output is still
                // captured.
                app.Pump();
            });
            completion->UnregisterFromAllDistributors();
            EXPECT_TRUE (completion->completed) << log;
            result = completion->result;
            // With three attempts the text would be " 3 of 3 had drop-outs". A log with only " 1
            // of 3 had drop-outs" does not match, and that run counts as judged.
            const std::string gaveUp = " " + std::to_string (kRecordingAttempts) + " of "
                                       + std::to_string (kRecordingAttempts) + " had drop-outs";
            if (log.find (gaveUp) == std::string::npos)
                break;
            std::printf ("A run gave up on a recording with drop-outs in every attempt; running again\n");
            // Clears the results and selects tab 0 again, so the next click starts with
            // configuration 0. This also happens after the sixth run, whose result is still
            // returned.
            view->ResetTestResult();
            app.Pump();
        }
        return result;
    }

    unsigned recordTimeout = 0;
};
} // namespace

TEST_F (CardRun, ConfigurationZeroRunsEndToEndThroughThePage)
{
    // Selected before the page is loaded, so that page and engine meet this card from the start.
    ASSERT_TRUE (Sim::SelectAlsaScenario ("aqt2-qb17-xlr"));
    AQT2Fixture app;
    ViewOptions options;
    options.viewClass = kProductView;
    ASSERT_NE (nullptr, app.LoadPage (options, AQT2Strings (kProductView)).Get()) << app.written;
    app.Pump();
    EXPECT_EQ (KZ_OK, RunConfigurationZero (app));
    for (int s = 0; s < 12; ++s)
    {
        EXPECT_EQ (ITestModule::Passed, app.TreeSubtest (0, s).second) << s;
        // Look 2 goes with a passed subtest and look 1 with a failed one, as the test with the
        // dead input shows.
        EXPECT_EQ (2, app.Row (0, s)->GetMeasuredValueLabel()->GetActiveLookIndex()) << s;
    }
    // Accepts -3.1 to -2.9.
    EXPECT_NEAR (-3.0, app.TreeSubtest (0, 7).first, 0.1);
    EXPECT_EQ (ITestModule::Passed, app.Verdict (ResultId (0)));
    const RCPtr<LTabControl> tabs = As<LTabControl> (app.View()->FindChild ("tabControl"));
    // A passed configuration moves the page on from tab 0 to tab 1.
    EXPECT_EQ (1, tabs->GetSelectedTabIndex());
    EXPECT_EQ (2.0, app.View()->ConfigurationViewAt (0)->GetTestResult());
    EXPECT_EQ ("0", app.BoardFile ("/sys/class/gpio/gpio171/value")) << "the attenuator is off after the run";
}

TEST_F (CardRun, WithInputFourDeadItsSignalSubtestAndTheConfigurationFail)
{
    ASSERT_TRUE (Sim::SelectAlsaScenario ("aqt2-qb17-xlr-input4-dead"));
    AQT2Fixture app;
    ViewOptions options;
    options.viewClass = kProductView;
    ASSERT_NE (nullptr, app.LoadPage (options, AQT2Strings (kProductView)).Get()) << app.written;
    app.Pump();
    // KZ_OK says that the run was carried through, not that it passed; the verdict is checked on
    // its own below.
    EXPECT_EQ (KZ_OK, RunConfigurationZero (app)) << "every subtest was measured";
    // Subtest 7 plays into input 4; the other inputs' level tests pass.
    EXPECT_EQ (ITestModule::Failed, app.TreeSubtest (0, 7).second);
    // The same subtest measures about -3 on the healthy card, so this bound is far from a
    // borderline failure.
    EXPECT_LT (app.TreeSubtest (0, 7).first, -60.0);
    for (const int s : { 4, 5, 6 })
        EXPECT_EQ (ITestModule::Passed, app.TreeSubtest (0, s).second) << s;
    EXPECT_EQ (1, app.Row (0, 7)->GetMeasuredValueLabel()->GetActiveLookIndex());
    EXPECT_EQ (ITestModule::Failed, app.Verdict (ResultId (0)));
    const RCPtr<LTabControl> tabs = As<LTabControl> (app.View()->FindChild ("tabControl"));
    EXPECT_EQ (0, tabs->GetSelectedTabIndex()) << "a failed configuration does not advance";
}
