#pragma once

#include "TestAppCommon/TestEngine.h"
#include "TestAppCommon/TestRegistries.h"

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace KZTest
{

// Records the test notifications the application centre delivers, in order:
// "started:ID" and "completed:ID:result", and the delivering threads.
class LTestNotificationRecorder : public KZ::LNotificationClient
{
public:
    KZ::NotificationHandlerResultCode ReceiveNotification (const KZ::RCPtr<KZ::LNotificationDistributor>&,
                                                           const KZ::ConstRCPtr<KZ::LNotification>& notification) override
    {
        std::string entry;
        const KZ::LRefCountedObject* payload = notification->GetPayload().Get();
        if (const auto* started = dynamic_cast<const KZ::LWrapper<KZ::TestStartedPayload>*> (payload))
        {
            entry = std::string ("started:") + started->testId.GetCString();
            reservedSum += started->reserved;
            runs.push_back (started->run);
        }
        else if (const auto* completed = dynamic_cast<const KZ::LWrapper<KZ::TestCompletedPayload>*> (payload))
        {
            entry = std::string ("completed:") + completed->testId.GetCString() + ":"
                  + std::to_string (completed->result);
            reservedSum += completed->reserved;
            runs.push_back (completed->run);
        }
        else
        {
            entry = std::string ("other:") + notification->GetName().GetCString();
        }
        entries.push_back (entry);
        threads.push_back (std::this_thread::get_id());
        return 1;
    }

    std::vector<std::string> entries;
    std::vector<std::thread::id> threads;
    // The run number of each test notice, in order.
    std::vector<std::uint64_t> runs;
    int reservedSum = 0;
};

//==============================================================================
// What an application provides to engines and executers: the registries and
// the "application" centre, with this thread as the message thread that
// delivers. Test ids are served by gated tests whose runs the case programs:
// each run of an id takes the next gate queued for it (Program), or a new
// closed gate that returns 0.
class EngineFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        center = KZ::GetApplicationNotificationCenter();
        recorder = new LTestNotificationRecorder();
        recorder->RegisterForNotification (center.Get(), KZ::kTestStartedNotification);
        recorder->RegisterForNotification (center.Get(), KZ::kTestCompletedNotification);
        registries.GetTestFactory()->Register ("TID_DUMMY", [] {
            return KZ::RCPtr<KZ::LThreadedTest> (KZ::LDummyTest::Create (10, 0).Get());
        });
    }

    void TearDown() override
    {
        ReleaseKept();
        recorder->UnregisterFromAllDistributors();
        recorder = nullptr;
        center = nullptr;
        KZ::LNotificationCenterManager::GetInstance() = nullptr;
    }

    // Serves id with gated tests in both registries.
    void Serve (const std::string& id, bool withTest = true)
    {
        registries.GetTestEngineFactory()->Register (id.c_str(), [id] { return KZ::CreateTestEngine (id.c_str()); });
        if (withTest)
            registries.GetTestFactory()->Register (id.c_str(), [this, id] { return MakeTest (id); });
    }

    // Keeps object until the end of the case, after every gate has opened.
    template <class T>
    KZ::RCPtr<T> Keep (const KZ::RCPtr<T>& object)
    {
        kept.push_back (KZ::RCPtr<KZ::LRefCountedObject> (object.Get()));
        return object;
    }

    // Opens every gate, lets the kept objects go and waits for the bodies
    // of the runs they ended: nothing of the case outlives it.
    void ReleaseKept()
    {
        for (auto& run : runs)
            for (auto& gate : run.second)
                gate->proceed->Set();
        for (auto& queued : programmed)
            for (auto& gate : queued.second)
                gate->proceed->Set();
        kept.clear();
        EXPECT_EQ (0, KZ::LThreadedTest::EndLetGo (kPatienceMs));
    }

    KZ::RCPtr<KZ::LTestEngine> MakeEngine (const std::string& id) { return Keep (KZ::CreateTestEngine (id.c_str())); }

    // Queues the gate of the next run of id; returns it.
    KZ::RCPtr<GateControl> Program (const std::string& id, int result = 0, const std::string& logText = std::string())
    {
        KZ::RCPtr<GateControl> gate (new GateControl());
        gate->result = result;
        gate->logText = logText;
        programmed[id].push_back (gate);
        return gate;
    }

    // What runs of id that were not programmed return (0 unless set).
    void SetDefaultResult (const std::string& id, int result) { defaultResults[id] = result; }

    // The gates of the runs of id so far, in order.
    const std::vector<KZ::RCPtr<GateControl>>& RunsOf (const std::string& id) { return runs[id]; }
    int RunCount (const std::string& id) { return static_cast<int> (runs[id].size()); }

    // Delivers what the centre has queued, as the message thread would, until
    // condition holds; whether it did within the patience.
    bool PumpUntil (const std::function<bool()>& condition)
    {
        return Eventually ([&] {
            center->ProcessQueue (false);
            return condition();
        });
    }

    // Delivers until every run made so far has announced its start and the
    // queue is empty: nothing is left in flight.
    bool Settle()
    {
        return PumpUntil ([&] {
            for (auto& run : runs)
                for (auto& gate : run.second)
                    if (gate->entered->Wait (0) != KZ::kWaitSignalled)
                        return false;
            return center->GetQueuedCount() == 0;
        });
    }

    // Opens the gate of the latest run of id and waits until its completion
    // has been posted (not delivered). No other run may post meanwhile.
    bool Finish (const std::string& id)
    {
        if (RunCount (id) == 0)
            return false;
        const KZ::RCPtr<GateControl>& gate = runs[id].back();
        // Its start is posted before the body runs.
        if (gate->entered->Wait (kPatienceMs) != KZ::kWaitSignalled)
            return false;
        const std::uint32_t before = center->GetQueuedCount();
        gate->proceed->Set();
        return Eventually ([&] { return center->GetQueuedCount() > before; });
    }

    KZ::TestRegistries registries;
    KZ::RCPtr<KZ::LNotificationCenter> center;
    KZ::RCPtr<LTestNotificationRecorder> recorder;

private:
    KZ::RCPtr<KZ::LThreadedTest> MakeTest (const std::string& id)
    {
        std::deque<KZ::RCPtr<GateControl>>& queued = programmed[id];
        KZ::RCPtr<GateControl> gate;
        if (queued.empty())
        {
            gate = new GateControl();
            gate->result = defaultResults[id];
        }
        else
        {
            gate = queued.front();
            queued.pop_front();
        }
        runs[id].push_back (gate);
        return KZ::RCPtr<KZ::LThreadedTest> (new GatedTest (gate));
    }

    std::vector<KZ::RCPtr<KZ::LRefCountedObject>> kept;
    std::map<std::string, int> defaultResults;
    std::map<std::string, std::deque<KZ::RCPtr<GateControl>>> programmed;
    std::map<std::string, std::vector<KZ::RCPtr<GateControl>>> runs;
};

} // namespace KZTest
