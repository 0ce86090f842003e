#pragma once

#include "PX04Common/SystemTestPause.h"
#include "PX04Common/SystemTestRegistrations.h"
#include "TestAppCommon/TestEngine.h"
#include "TestAppCommon/TestRegistries.h"

#include "BoardFixture.h"
#include "EngineFixture.h"

#include <algorithm>

namespace KZTest
{

// The simulated board with the system tests registered as the application
// registers them, and this thread delivering the application centre's
// notifications. Pauses are shortened; waits still count their steps.
class SystemTestFixture : public BoardFixture
{
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        KZ::PX04::SetSystemTestPauseScale (0.0);
        center = KZ::GetApplicationNotificationCenter();
        recorder = new LTestNotificationRecorder();
        recorder->RegisterForNotification (center.Get(), KZ::kTestStartedNotification);
        recorder->RegisterForNotification (center.Get(), KZ::kTestCompletedNotification);
        KZ::PX04::RegisterSystemTests (*registries->GetTestFactory());
    }

    void TearDown() override
    {
        engines.clear();
        // The bodies of the runs the case ended, before the board goes.
        EXPECT_EQ (0, KZ::LThreadedTest::EndLetGo (kPatienceMs));
        recorder->UnregisterFromAllDistributors();
        recorder = nullptr;
        center = nullptr;
        KZ::LNotificationCenterManager::GetInstance() = nullptr;
        registries.reset();
        BoardFixture::TearDown();
    }

    struct Outcome
    {
        int result = -99; // the completion payload's: 0 succeeded, 1 failed, ...
        std::vector<std::string> log;
    };

    // Starts the id's engine (made once per id) and waits for the run's end.
    Outcome Run (const std::string& id)
    {
        Outcome outcome;
        KZ::RCPtr<KZ::LTestEngine>& engine = engines[id];
        if (engine == nullptr)
            engine = KZ::CreateTestEngine (id.c_str());
        const std::size_t before = recorder->entries.size();
        EXPECT_EQ (KZ::KZ_OK, engine->Start());
        auto completed = [&] {
            center->ProcessQueue (false);
            for (std::size_t i = before; i < recorder->entries.size(); ++i)
                if (recorder->entries[i].rfind ("completed:" + id + ":", 0) == 0)
                    return true;
            return false;
        };
        const bool done = Eventually (completed, patienceMs);
        EXPECT_TRUE (done) << id;
        for (std::size_t i = before; i < recorder->entries.size(); ++i)
            if (recorder->entries[i].rfind ("completed:" + id + ":", 0) == 0)
                outcome.result = std::atoi (recorder->entries[i].substr (11 + id.size()).c_str());
        const KZ::StringArrayT log = engine->GetLog();
        for (std::uint32_t i = 0; i < log.GetCount(); ++i)
            outcome.log.push_back (log.GetAtConst (i).GetCString());
        return outcome;
    }

    static bool Has (const std::vector<std::string>& log, const std::string& line)
    {
        return std::find (log.begin(), log.end(), line) != log.end();
    }

    static int Count (const std::vector<std::string>& log, const std::string& start)
    {
        return static_cast<int> (std::count_if (log.begin(), log.end(), [&] (const std::string& l) { return l.rfind (start, 0) == 0; }));
    }

    // The lines of log from the first equal to first, as many as expected has.
    static std::vector<std::string> From (const std::vector<std::string>& log, const std::string& first, std::size_t count)
    {
        auto at = std::find (log.begin(), log.end(), first);
        std::vector<std::string> lines;
        for (; at != log.end() && lines.size() < count; ++at)
            lines.push_back (*at);
        return lines;
    }

    std::unique_ptr<KZ::TestRegistries> registries { new KZ::TestRegistries() };
    KZ::RCPtr<KZ::LNotificationCenter> center;
    KZ::RCPtr<LTestNotificationRecorder> recorder;
    std::map<std::string, KZ::RCPtr<KZ::LTestEngine>> engines;
    // How long Run waits for a test's end.
    unsigned patienceMs = kPatienceMs;
};

// Runs a test object directly with an observer that can act on a message
// (on the test's thread) before the test goes on.
class ActingCallbacks : public KZ::IThreadedTestCallbacks
{
public:
    void OnTestStarted() override {}
    void OnTestCompleted() override { completed->Set(); }
    void OnMessage (const KZ::StringT& text) override
    {
        const std::string line (text.GetCString());
        {
            std::lock_guard<std::mutex> lock (mutex);
            lines.push_back (line);
        }
        if (action)
            action (line);
    }

    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return lines;
    }

    std::function<void (const std::string&)> action;
    KZ::RCPtr<KZ::LEvent> completed { new KZ::LEvent (false) };
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Starts the test with the observer and waits for its end; the result.
inline int RunDirectly (const KZ::RCPtr<KZ::LThreadedTest>& test, ActingCallbacks& callbacks,
                        unsigned patienceMs = kPatienceMs)
{
    test->SetCallbacks (&callbacks);
    EXPECT_TRUE (test->Start());
    EXPECT_EQ (KZ::kWaitSignalled, callbacks.completed->Wait (patienceMs));
    Eventually ([&] { return test->GetResult() != KZ::LThreadedTest::InProgress; });
    const int result = test->GetResult();
    test->SetCallbacks (nullptr);
    return result;
}

} // namespace KZTest
