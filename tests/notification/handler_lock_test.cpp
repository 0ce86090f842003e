// Handlers run with no lock of the notification system held: while one runs
// on this thread, another thread registers, unregisters, posts and
// distributes at the same centre and id. A lock held across the handler
// deadlocks that thread, and the watchdog fails the case.

#include "Notification/NotificationCenter.h"

#include "NotificationTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace KZ;
using KZTest::DeliveryLog;
using KZTest::LRecordingClient;
using KZTest::MakeClient;

namespace
{

enum class Path
{
    Distributed, // Distribute on this thread
    Queued       // Post, then ProcessQueue on this thread
};

struct LockCase
{
    const char* name;
    // Runs on the other thread while the handler of "NID_WORK" waits.
    std::function<void (struct LockFixture&)> action;
    // Checked afterwards on this thread.
    std::function<void (struct LockFixture&)> check;
};

struct LockFixture
{
    DeliveryLog log;
    RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter();
    RCPtr<LRecordingClient> handler = MakeClient ("H", log);
    RCPtr<LRecordingClient> newest = MakeClient ("N", log);
    RCPtr<LRecordingClient> leaving = MakeClient ("U", log);
    RCPtr<LRecordingClient> joining = MakeClient ("J", log);

    LockFixture()
    {
        LNotification::EnablePooling (true);
        // Registered first: served last, after the handler below.
        leaving->RegisterForNotification (center, "NID_WORK");
        newest->RegisterForNotification (center, "NID_WORK", LNotificationDistributor::kNewestOnly);
        handler->RegisterForNotification (center, "NID_WORK");
    }

    ~LockFixture()
    {
        center = nullptr;
        LNotificationCenterManager::GetInstance() = nullptr;
        LNotification::EnablePooling (false);
    }
};

class HandlerLocks : public testing::TestWithParam<std::tuple<Path, int>>
{
};

std::vector<LockCase> Cases()
{
    return {
        { "register",
          [] (LockFixture& f) { EXPECT_NE (f.joining->RegisterForNotification (f.center, "NID_WORK"), nullptr); },
          [] (LockFixture& f) { EXPECT_EQ (f.joining->GetRegistrationCount(), 1); } },
        { "unregister",
          [] (LockFixture& f) { EXPECT_EQ (f.leaving->UnregisterForNotification (f.center, "NID_WORK"), KZ_OK); },
          [] (LockFixture& f) {
              EXPECT_EQ (f.leaving->GetRegistrationCount(), 0);
              for (const std::string& entry : f.log.Entries())
                  EXPECT_NE (entry.substr (0, 2), "U:") << "unregistered below the running client: skipped";
          } },
        { "post",
          // A pool with a newest-only registration: the post marks it.
          [] (LockFixture& f) { EXPECT_EQ (f.center->Post (LNotification::Create ("NID_WORK")), KZ_OK); },
          [] (LockFixture& f) { EXPECT_EQ (f.center->GetQueuedCount(), 1u); } },
        { "distribute",
          [] (LockFixture& f) { EXPECT_EQ (f.center->Distribute (LNotification::Create ("NID_WORK")), KZ_OK); },
          [] (LockFixture& f) {
              int handled = 0;
              for (const std::string& entry : f.log.Entries())
                  handled += entry == "H:NID_WORK";
              EXPECT_EQ (handled, 2) << "the other thread's delivery reached the handler too";
          } },
    };
}

} // namespace

TEST_P (HandlerLocks, OtherThreadMayUseTheNotificationSystemWhileAHandlerRuns)
{
    const Path path = std::get<0> (GetParam());
    const LockCase test = Cases()[static_cast<std::size_t> (std::get<1> (GetParam()))];
    LockFixture f;
    bool ran = false;
    f.handler->action = [&] (LRecordingClient& self, const RCPtr<LNotificationDistributor>&,
                             const ConstRCPtr<LNotification>&) {
        self.action = nullptr; // once: the other thread's own delivery comes here too
        ran = true;
        KZTest::RunOnOtherThread (test.name, [&] { test.action (f); });
    };

    if (path == Path::Distributed)
    {
        EXPECT_EQ (f.center->Distribute (LNotification::Create ("NID_WORK")), KZ_OK);
    }
    else
    {
        ASSERT_EQ (f.center->Post (LNotification::Create ("NID_WORK")), KZ_OK);
        KZTest::Watchdog watchdog ("processing the queue");
        f.center->ProcessQueue (false);
    }
    EXPECT_TRUE (ran);
    test.check (f);
}

INSTANTIATE_TEST_SUITE_P (Each, HandlerLocks,
                          testing::Combine (testing::Values (Path::Distributed, Path::Queued), testing::Range (0, 4)),
                          [] (const testing::TestParamInfo<HandlerLocks::ParamType>& info) {
                              return std::string (std::get<0> (info.param) == Path::Distributed ? "Distributed_"
                                                                                                 : "Queued_")
                                  + Cases()[static_cast<std::size_t> (std::get<1> (info.param))].name;
                          });
