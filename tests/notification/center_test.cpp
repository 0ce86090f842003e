// Notification queues, centres and the centre manager: deferred delivery on
// the pumping thread, newest-only coalescing and the lifetime of centres.

#include "Notification/NotificationCenter.h"

#include "NotificationTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace KZ;
using KZTest::AssertionCountOf;
using KZTest::DeliveryLog;
using KZTest::LRecordingClient;
using KZTest::LTestPayload;
using KZTest::MakeClient;

namespace
{

// The form in which a case states its expected log. Entries read "label:name", with ":value" added
// when there is a payload. The literals stand in parentheses inside the macros, as their commas
// would otherwise split the arguments.
typedef std::vector<std::string> Log;

// The manager instance for one case, released at its end as the
// application does.
struct CenterTest : testing::Test
{
    // Shared by the clients of a case, so that the entries show the order between clients as well
    // as within one.
    DeliveryLog log;
    // A reference beside the manager's own. A case that wants to see the centre destroyed has to
    // drop both.
    RCPtr<LNotificationCenter> center;

    void SetUp() override { center = GetApplicationNotificationCenter(); }

    // Runs also after cases that have released the centre or the manager themselves. Clearing the
    // instance gives the next case a new manager with an empty queue and no registrations.
    void TearDown() override
    {
        center = nullptr;
        LNotificationCenterManager::GetInstance() = nullptr;
    }

    // Makes a client and registers it for one name; a case adds further names on the client it
    // gets back. The check is an EXPECT because ASSERT macros can only be used in functions that
    // return void.
    RCPtr<LRecordingClient> Register (const std::string& label, const char* name, int flags = 0)
    {
        RCPtr<LRecordingClient> client = MakeClient (label, log);
        EXPECT_NE (client->RegisterForNotification (center, name, flags), nullptr);
        return client;
    }

    // A negative value posts without a payload. Zero is a real value, which the burst case relies
    // on when it counts from 0.
    KZRESULT Post (const char* name, int value = -1)
    {
        return center->Post (LNotification::Create (name, value < 0 ? nullptr : new LTestPayload (value)));
    }
};

} // namespace

TEST_F (CenterTest, PostedNotificationsArriveInOrderAtTheNextProcessing)
{
    RCPtr<LRecordingClient> client = Register ("X", "NID_A");
    client->RegisterForNotification (center, "NID_B");
    client->RegisterForNotification (center, "NID_C");
    client->RegisterForNotification (center, "NID_D");
    client->action = [this] (LRecordingClient&, const RCPtr<LNotificationDistributor>& sender,
                             const ConstRCPtr<LNotification>& notification) {
        EXPECT_EQ (sender.Get(), static_cast<LNotificationDistributor*> (center.Get()));
        if (notification->GetName() == "NID_A")
        {
            // Posted while the queue is being worked through, so it belongs to the next call and
            // not to the running one.
            EXPECT_EQ (Post ("NID_D"), KZ_OK);
        }
    };

    EXPECT_EQ (Post ("NID_A"), KZ_OK);
    EXPECT_EQ (Post ("NID_B"), KZ_OK);
    EXPECT_EQ (Post ("NID_C"), KZ_OK);
    EXPECT_TRUE (log.Entries().empty()) << "nothing is delivered at posting";

    // The result tells whether something is still queued at the end. The three posts that were
    // there at entry are delivered, and the one made by A's handler is left.
    EXPECT_TRUE (center->ProcessQueue (false)) << "D waits for the next call";
    EXPECT_EQ (log.Entries(), (Log { "X:NID_A", "X:NID_B", "X:NID_C" }));
    EXPECT_FALSE (center->ProcessQueue (false));
    EXPECT_EQ (log.Entries(), (Log { "X:NID_A", "X:NID_B", "X:NID_C", "X:NID_D" }));
}

TEST_F (CenterTest, NewestOnlyClientGetsTheLastOfSeveralPosts)
{
    RCPtr<LRecordingClient> all = Register ("All", "NID_STATUS");
    RCPtr<LRecordingClient> newest = Register ("New", "NID_STATUS", LNotificationDistributor::kNewestOnly);
    // Each post moves the newest-only mark of the registrations that exist at that time. After
    // three posts the mark of "New" is on value 3, so values 1 and 2 pass it by, while "All" gets
    // all three.
    for (int i = 1; i <= 3; ++i)
        Post ("NID_STATUS", i);
    RCPtr<LRecordingClient> late = Register ("Late", "NID_STATUS", LNotificationDistributor::kNewestOnly);

    center->ProcessQueue (false);
    // Value 3 reaches "New" before "All", as the later registration is served first.
    EXPECT_EQ (log.Entries(), (Log { "All:NID_STATUS:1", "All:NID_STATUS:2", "New:NID_STATUS:3", "All:NID_STATUS:3" }))
        << "the late registration has no mark and is skipped";

    // A post after its predecessor was delivered is delivered as well.
    log.Clear();
    // By now "Late" is registered too, so this post marks both newest-only clients and both
    // receive it.
    Post ("NID_STATUS", 4);
    center->ProcessQueue (false);
    EXPECT_EQ (log.Entries(), (Log { "Late:NID_STATUS:4", "New:NID_STATUS:4", "All:NID_STATUS:4" }));
}

TEST_F (CenterTest, IdleProcessingSendsOnlyIdleWhenNothingIsQueued)
{
    RCPtr<LRecordingClient> client = Register ("X", "NID_IDLE");
    client->RegisterForNotification (center, "NID_A");

    // Without the idle flag an empty queue sends nothing at all.
    EXPECT_FALSE (center->ProcessQueue (false));
    EXPECT_TRUE (log.Entries().empty());

    // Idle delivery does not count as pending work, so the result stays false.
    EXPECT_FALSE (center->ProcessQueue (true));
    EXPECT_EQ (log.Entries(), (Log { "X:NID_IDLE" }));

    log.Clear();
    Post ("NID_A");
    // Goes through the manager, which passes the idle flag on to its centre. A is delivered first,
    // and with the queue then empty the idle notification follows in the same call.
    EXPECT_FALSE (LNotificationCenterManager::GetInstance()->ProcessAll (true));
    EXPECT_EQ (log.Entries(), (Log { "X:NID_A", "X:NID_IDLE" })) << "idle comes after the queued ones";
}

TEST_F (CenterTest, ProcessingFromAHandlerDeliversNothingQueued)
{
    RCPtr<LRecordingClient> client = Register ("X", "NID_A");
    client->RegisterForNotification (center, "NID_B");
    client->RegisterForNotification (center, "NID_IDLE");
    client->action = [this] (LRecordingClient&, const RCPtr<LNotificationDistributor>&,
                             const ConstRCPtr<LNotification>& notification) {
        if (notification->GetName() == "NID_A")
        {
            // B waits for A's delivery to return: nothing this call could deliver.
            EXPECT_FALSE (center->ProcessQueue (true));
        }
    };
    Post ("NID_A");
    Post ("NID_B");
    center->ProcessQueue (false);
    // The idle entry stands between A and B because the nested call sends it at once, while B has
    // to wait until A's handler has returned to the outer call. The outer call passes false and
    // adds no idle entry of its own.
    EXPECT_EQ (log.Entries(), (Log { "X:NID_A", "X:NID_IDLE", "X:NID_B" }));
}

// A handler that runs a modal loop (a wait box) ticks the idle pump from
// inside its delivery, as the idle timer does: the next tick is an idle one
// ("NID_IDLE" to every idle handler, the box's countdown among them) when
// the last one left nothing pending. A result posted meanwhile can only go
// once the handler returns; it must not count as pending inside, or the
// pump would stay at its fast pace, which sends no "NID_IDLE", for as long
// as the loop runs.
TEST_F (CenterTest, ANotificationPostedUnderANestedLoopLeavesItsIdleTicksComing)
{
    RCPtr<LRecordingClient> client = Register ("X", "NID_A");
    client->RegisterForNotification (center, "NID_RESULT");
    client->RegisterForNotification (center, "NID_IDLE");
    client->action = [this] (LRecordingClient&, const RCPtr<LNotificationDistributor>&,
                             const ConstRCPtr<LNotification>& notification) {
        if (notification->GetName() != "NID_A")
            return;
        // Carries the pump's state from tick to tick: true means that the last tick left nothing
        // pending, so the next one may send the idle notification.
        bool idle = true;
        for (int tick = 0; tick < 8; ++tick)
        {
            // The post comes before the third of eight ticks, so six of them run while the result
            // is queued.
            if (tick == 2)
            {
                EXPECT_EQ (Post ("NID_RESULT"), KZ_OK);
            }
            // Were the waiting result reported as pending here, idle would turn false and the
            // following ticks would log nothing.
            idle = ! LNotificationCenterManager::GetInstance()->ProcessAll (idle);
        }
    };
    Post ("NID_A");
    EXPECT_TRUE (LNotificationCenterManager::GetInstance()->ProcessAll (false)) << "the result waits for the next tick";
    // One entry for each of the eight ticks; a tick that was not idle would leave the list short.
    const Log inside (8, "X:NID_IDLE");
    Log expected { "X:NID_A" };
    expected.insert (expected.end(), inside.begin(), inside.end());
    EXPECT_EQ (log.Entries(), expected) << "every tick inside the loop was an idle one";
    // Called without the idle flag, so the result is the only entry added.
    EXPECT_FALSE (LNotificationCenterManager::GetInstance()->ProcessAll (false));
    expected.push_back ("X:NID_RESULT");
    EXPECT_EQ (log.Entries(), expected);
}

TEST_F (CenterTest, AnUrgentNotificationPassesAHandlerThatProcessesFromInside)
{
    // A handler that runs a modal loop processes its own queue from inside;
    // the request that ends the loop must come through, once, and what else
    // waits keeps its order for afterwards.
    LNotificationQueue::MarkUrgent ("NID_URGENT");
    RCPtr<LRecordingClient> client = Register ("X", "NID_A");
    for (const char* name : { "NID_B", "NID_C", "NID_URGENT" })
        client->RegisterForNotification (center, name);
    // Set by the urgent notification's delivery and read by the loop further out, both in the same
    // handler, which is entered a second time from within itself.
    bool ended = false;
    client->action = [this, &ended] (LRecordingClient&, const RCPtr<LNotificationDistributor>&,
                                     const ConstRCPtr<LNotification>& notification) {
        if (notification->GetName() == "NID_URGENT")
            ended = true;
        if (notification->GetName() != "NID_A")
            return;
        // Both are posted from inside A's delivery, yet only the urgent one may arrive before that
        // delivery returns.
        EXPECT_EQ (Post ("NID_URGENT"), KZ_OK);
        EXPECT_EQ (Post ("NID_C"), KZ_OK);
        // The limit of three turns makes a request that never arrives a failed check and not an
        // endless loop.
        for (int turn = 0; turn < 3 && ! ended; ++turn)
            center->ProcessQueue (false);
        EXPECT_TRUE (ended) << "the loop's end request arrived inside it";
    };
    Post ("NID_A");
    Post ("NID_B");
    EXPECT_TRUE (center->ProcessQueue (false)) << "C was posted during the call";
    // B was queued when the outer call began and so still belongs to it. C was posted during the
    // call and is left for the next one.
    EXPECT_EQ (log.Entries(), (Log { "X:NID_A", "X:NID_URGENT", "X:NID_B" }));
    EXPECT_FALSE (center->ProcessQueue (false));
    EXPECT_EQ (log.Entries(), (Log { "X:NID_A", "X:NID_URGENT", "X:NID_B", "X:NID_C" }));
}

TEST_F (CenterTest, PostRefusals)
{
    RCPtr<LNotification> notification = LNotification::Create ("NID_TWICE");
    EXPECT_EQ (center->Post (notification), KZ_OK);
    KZRESULT result = 0;
    // The same object is still queued, so posting it again raises one assertion and is refused.
    // The count and the result are checked separately, because other refusals come without an
    // assertion.
    EXPECT_EQ (AssertionCountOf ([&] { result = center->Post (notification); }), 1);
    EXPECT_EQ (result, KZ_E_INVALIDARG);
    EXPECT_EQ (AssertionCountOf ([&] { result = center->Post (nullptr); }), 1);
    EXPECT_EQ (result, KZ_E_INVALIDARG);
    // Neither refusal has added anything to the queue or taken the first post out of it.
    EXPECT_EQ (center->GetQueuedCount(), 1u);

    center->ProcessQueue (false);
    EXPECT_EQ (center->Post (notification), KZ_OK) << "delivered: it may go again";

    // A queue without target refuses quietly.
    RCPtr<LNotificationQueue> queue (new LNotificationQueue());
    RCPtr<LNotification> other = LNotification::Create ("NID_NOWHERE");
    // Zero assertions and KZ_E_FAIL set this refusal apart from the invalid arguments above.
    EXPECT_EQ (AssertionCountOf ([&] { result = queue->Post (other); }), 0);
    EXPECT_EQ (result, KZ_E_FAIL);
    // A refused notification must not stay flagged as queued, or a later post of it would be
    // turned down as a second one.
    EXPECT_FALSE (other->IsQueued());
}

// A post refused after its newest-only marks were set takes them back: the
// refused notification is held by nobody, and the earlier mark stands.
TEST_F (CenterTest, RefusedPostLeavesNoNewestOnlyMark)
{
    RCPtr<LRecordingClient> client = Register ("New", "NID_MARKED", LNotificationDistributor::kNewestOnly);
    RCPtr<LNotificationDistributor::LNotificationClientPool> pool = center->FindClientPool (InternNotificationID ("NID_MARKED"));
    ASSERT_NE (pool, nullptr);
    // Reads the mark under the pool's mutex, since the poster thread changes it meanwhile. The raw
    // pointer is only compared and adds no reference that would upset the count checked below.
    auto mark = [&pool] {
        MutexLock lock (pool->GetMutex());
        return pool->GetRegistrations().GetAt (0)->mLatest.Get();
    };

    RCPtr<LNotification> first = LNotification::Create ("NID_MARKED");
    ASSERT_EQ (center->Post (first), KZ_OK);
    EXPECT_EQ (mark(), first.Get());

    // The centre shuts down after the post has marked, before it queues: the
    // post waits for the queue mutex this thread holds meanwhile.
    RCPtr<LNotification> refused = LNotification::Create ("NID_MARKED");
    std::atomic<KZRESULT> result { KZ_OK };
    Mutex& queueMutex = LNotificationQueue::GetQueueMutex();
    // Taken before the thread starts, so that the poster can set its mark but cannot get as far as
    // queuing.
    queueMutex.Lock();
    std::thread poster ([&] { result = center->Post (refused); });
    // Once the mark has changed, the poster is known to be past the marking and short of the
    // queue.
    while (mark() != refused.Get())
        std::this_thread::yield();
    // Has to come before the unlock: with the mutex free first, the poster could queue its
    // notification before the centre is shut down.
    center->Shutdown();
    queueMutex.Unlock();
    // After the join the thread no longer touches the notification, so its count and flag can be
    // read.
    poster.join();
    EXPECT_EQ (result.load(), KZ_E_FAIL);
    EXPECT_FALSE (refused->IsQueued());
    EXPECT_EQ (refused->GetRefCount(), 1) << "held by nobody else";
    // The mark goes back to the first post, which was accepted, and is not merely cleared.
    EXPECT_EQ (mark(), first.Get());
}

TEST_F (CenterTest, TargetIsSetOnceAndNotAfterShutdown)
{
    RCPtr<LNotificationQueue> queue (new LNotificationQueue());
    RCPtr<LNotificationDistributor> target = KZTest::MakeDistributor();
    KZRESULT result = 0;
    EXPECT_EQ (queue->SetTargetDistributor (target), KZ_OK);
    // Even the same target is refused a second time.
    EXPECT_EQ (AssertionCountOf ([&] { result = queue->SetTargetDistributor (target); }), 1);
    EXPECT_EQ (result, KZ_E_FAIL);

    queue->Shutdown();
    EXPECT_TRUE (queue->IsShutDown());
    // Shutting down lets go of the target, and the checks below show that this does not make room
    // for a new one.
    EXPECT_EQ (queue->GetTargetDistributor(), nullptr);
    EXPECT_EQ (queue->Post (LNotification::Create ("NID_LATE")), KZ_E_FAIL);
    EXPECT_EQ (AssertionCountOf ([&] { result = queue->SetTargetDistributor (target); }), 1);
    EXPECT_EQ (result, KZ_E_FAIL);
    // Only this case's own reference is left, so neither the refused post nor the shutdown has
    // left one behind.
    EXPECT_EQ (queue->GetRefCount(), 1);
    EXPECT_EQ (queue->GetContainedRefCount(), 0);
}

TEST_F (CenterTest, PostingReceiverQueuesATwin)
{
    RCPtr<LRecordingClient> client = Register ("X", "NID_HOTKEY");
    // What this receiver is handed goes into the centre's queue as a post, so clients hear of it
    // at the next processing.
    RCPtr<LNotificationReceiver> receiver = center->GetPostingReceiver();
    ASSERT_NE (receiver, nullptr);

    RCPtr<LTestPayload> payload (new LTestPayload (9));
    RCPtr<LNotification> handed = LNotification::Create ("NID_HOTKEY", payload.Get());
    receiver->ReceiveNotification (nullptr, handed);
    EXPECT_FALSE (handed->IsQueued()) << "a twin is queued, not the object handed over";
    EXPECT_EQ (center->GetQueuedCount(), 1u);
    // The three are the local pointer, the notification handed over and its queued twin.
    EXPECT_EQ (payload->GetRefCount(), 3) << "shared by both notifications";
    EXPECT_EQ (SendNotification (receiver, "NID_HOTKEY", new LTestPayload (10)), 1);
    EXPECT_TRUE (log.Entries().empty());

    center->ProcessQueue (false);
    EXPECT_EQ (log.Entries(), (Log { "X:NID_HOTKEY:9", "X:NID_HOTKEY:10" }));
    // The receiver only passes notifications on and was never registered for this name, so there
    // is nothing to remove.
    EXPECT_EQ (receiver->UnregisterForNotification (center, "NID_HOTKEY"), KZ_E_FAIL);

    // Once its queue is gone it only reports.
    center = nullptr;
    LNotificationCenterManager::GetInstance() = nullptr;
    // The receiver outlives the centre here because this case holds it. With no queue to post to,
    // it raises one assertion.
    EXPECT_EQ (AssertionCountOf ([&] { receiver->ReceiveNotification (nullptr, handed); }), 1);
}

TEST_F (CenterTest, CentresByName)
{
    // A reference to the holder itself and not a copy, so it adds no count that would keep the
    // manager alive.
    RCPtr<LNotificationCenterManager>& manager = LNotificationCenterManager::GetInstance();
    EXPECT_EQ (manager->GetCenter ("application"), center);
    // The name is put together at run time, so the centre has to be found by its text and not by
    // the address of a literal.
    EXPECT_EQ (manager->GetCenter (StringT ("appli") + StringT ("cation")), center);
    EXPECT_EQ (manager->GetCenterCount(), 1u);

    RCPtr<LNotificationCenter> found;
    EXPECT_EQ (AssertionCountOf ([&] { found = manager->GetCenter (""); }), 1);
    EXPECT_EQ (found, nullptr);
    EXPECT_EQ (manager->FindCenter ("Application"), nullptr) << "names are case-sensitive";
    EXPECT_EQ (manager->FindCenter ("midi"), nullptr);
    EXPECT_EQ (manager->GetCenterCount(), 1u) << "looking up creates nothing";

    // Unlike FindCenter, GetCenter creates a centre for a name it does not know, which takes the
    // count from 1 to 2.
    RCPtr<LNotificationCenter> midi = manager->GetCenter ("midi");
    EXPECT_NE (midi, center);
    EXPECT_STREQ (midi->GetName().GetCString(), "midi");
    EXPECT_EQ (manager->FindCenter ("midi"), midi);
    EXPECT_EQ (manager->GetCenterCount(), 2u);
}

TEST_F (CenterTest, ProcessAllRunsTheLastCreatedCentreFirst)
{
    RCPtr<LNotificationCenterManager>& manager = LNotificationCenterManager::GetInstance();
    RCPtr<LNotificationCenter> second = manager->GetCenter ("second");
    RCPtr<LRecordingClient> first = Register ("first", "NID_IDLE");
    RCPtr<LRecordingClient> later = MakeClient ("second", log);
    later->RegisterForNotification (second, "NID_IDLE");
    later->RegisterForNotification (second, "NID_MORE");
    later->action = [&] (LRecordingClient& self, const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&) {
        self.action = nullptr;
        second->Post (LNotification::Create ("NID_MORE"));
    };

    // The second centre is served first and its handler posts during that delivery. The post waits
    // for the next call, so the result is true although the other centre is done.
    EXPECT_TRUE (manager->ProcessAll (true)) << "second still has its post";
    EXPECT_EQ (log.Entries(), (Log { "second:NID_IDLE", "first:NID_IDLE" }));
    log.Clear();
    EXPECT_FALSE (manager->ProcessAll (false));
    EXPECT_EQ (log.Entries(), (Log { "second:NID_MORE" }));
}

TEST_F (CenterTest, ReleasingTheManagerDropsQueuedNotificationsAndTheirPayloads)
{
    // Each payload reports its destruction here, which shows that the queue was emptied without
    // any delivery.
    int destroyed = 0;
    bool clientDestroyed = false;
    RCPtr<LRecordingClient> client = MakeClient ("X", log, &clientDestroyed);
    client->RegisterForNotification (center, "NID_DROPPED");
    for (int i = 0; i < 3; ++i)
        center->Post (LNotification::Create ("NID_DROPPED", new LTestPayload (i, &destroyed)));
    // A plain pointer, so that the count is not raised. It must not be used once the two
    // references below are gone.
    LNotificationCenter* raw = center.Get();
    EXPECT_EQ (raw->GetRegistrationCount(), 1);

    center = nullptr;
    LNotificationCenterManager::GetInstance() = nullptr;
    EXPECT_EQ (destroyed, 3);
    EXPECT_TRUE (log.Entries().empty()) << "dropped undelivered";
    // The client outlives the centre, so its own list must no longer name a distributor that is
    // destroyed.
    EXPECT_EQ (client->GetRegistrationCount(), 0);
    EXPECT_TRUE (client->GetDistributors().IsEmpty());
    EXPECT_EQ (client->GetRefCount(), 1);
    // The centre itself is gone: AddressSanitizer reports a leak otherwise.
}

TEST_F (CenterTest, CentreHeldElsewhereOutlivesTheManager)
{
    RCPtr<LRecordingClient> client = Register ("X", "NID_LATER");
    // The fixture's reference is now the only one. The centre still takes posts, but it has to be
    // processed directly, as no manager pumps it.
    LNotificationCenterManager::GetInstance() = nullptr;
    EXPECT_EQ (Post ("NID_LATER"), KZ_OK) << "an engine that holds the centre may still post";
    center->ProcessQueue (false);
    EXPECT_EQ (log.Entries(), (Log { "X:NID_LATER" }));
    center = nullptr;
    // Giving up the last reference destroys the centre, and that ends the client's registration.
    EXPECT_EQ (client->GetRegistrationCount(), 0);
}

// The application releases the manager from a handler of its exit request:
// the running delivery keeps the centre until it is over, then the centre
// shuts down.
TEST_F (CenterTest, HandlerThatReleasesTheManagerEndsTheDeliveryCleanly)
{
    int destroyed = 0;
    RCPtr<LRecordingClient> client = Register ("X", "NID_QUIT");
    client->RegisterForNotification (center, "NID_AFTER");
    client->action = [&] (LRecordingClient&, const RCPtr<LNotificationDistributor>&,
                          const ConstRCPtr<LNotification>& notification) {
        if (notification->GetName() == "NID_QUIT")
        {
            // Both references go while the centre is still delivering. Only the delivery itself
            // keeps it alive for the rest of the pass.
            center = nullptr;
            LNotificationCenterManager::GetInstance() = nullptr;
            EXPECT_EQ (client->GetRegistrationCount(), 2) << "still held by the delivery";
        }
    };
    Post ("NID_QUIT");
    center->Post (LNotification::Create ("NID_AFTER", new LTestPayload (1, &destroyed)));
    // Kept as a plain pointer: a counted one would hold the manager, and the handler's release
    // would no longer be the last.
    LNotificationCenterManager* manager = LNotificationCenterManager::GetInstance().Get();
    EXPECT_FALSE (manager->ProcessAll (true));
    // The second post was queued when the pass began, so it is delivered even though the first
    // handler has released everything.
    EXPECT_EQ (log.Entries(), (Log { "X:NID_QUIT", "X:NID_AFTER:1" })) << "queued at entry, delivered";
    EXPECT_EQ (destroyed, 1);
    EXPECT_EQ (client->GetRegistrationCount(), 0) << "the centre went when the delivery ended";
}

TEST_F (CenterTest, ReleasedStandaloneQueueShutsDown)
{
    int destroyed = 0;
    RCPtr<LNotificationDistributor> target = KZTest::MakeDistributor();
    {
        RCPtr<LNotificationQueue> queue (new LNotificationQueue());
        queue->SetTargetDistributor (target);
        queue->Post (LNotification::Create ("NID_QUEUED", new LTestPayload (1, &destroyed)));
        // One reference is the local one and the other is the queue's.
        EXPECT_EQ (target->GetRefCount(), 2);
    }
    // Leaving the block releases the queue, which drops its notification with the payload and
    // gives back its reference to the target.
    EXPECT_EQ (destroyed, 1);
    EXPECT_EQ (target->GetRefCount(), 1);
}

TEST_F (CenterTest, NamedCentreOperationsOfClients)
{
    RCPtr<LRecordingClient> client = MakeClient ("X", log);
    // Registration returns the interned id, the same pointer that interning the name gives.
    EXPECT_EQ (client->RegisterForNotificationAtCenter ("application", "NID_NAMED"), InternNotificationID ("NID_NAMED"));
    EXPECT_EQ (LNotificationClient::PostNewToNamedCenter ("NID_NAMED", new LTestPayload (1), ""), KZ_OK)
        << "an empty name means the application centre";
    EXPECT_EQ (LNotificationClient::PostToNamedCenter (LNotification::Create ("NID_NAMED"), "application"), KZ_OK);
    EXPECT_EQ (LNotificationClient::PostNewToCenter ("NID_NAMED", nullptr, center), KZ_OK);
    EXPECT_EQ (LNotificationClient::PostToCenter (LNotification::Create ("NID_NAMED"), nullptr), KZ_E_INVALIDARG);
    EXPECT_EQ (LNotificationClient::PostNewToCenter ("NID_NAMED", nullptr, nullptr), KZ_E_INVALIDARG);
    KZRESULT result = 0;
    // At least one assertion is asked for and not an exact number, so the check does not depend on
    // how many places report the empty name.
    EXPECT_GE (AssertionCountOf ([&] { result = LNotificationClient::PostNewToCenter ("", nullptr, center); }), 1);
    EXPECT_EQ (result, KZ_E_INVALIDARG);

    center->ProcessQueue (false);
    // Of the six posts tried above three were accepted, and only the first of them carries a
    // value.
    EXPECT_EQ (log.Entries(), (Log { "X:NID_NAMED:1", "X:NID_NAMED", "X:NID_NAMED" }));

    // Unregistering at an unknown centre is reported and refused, and the next check makes sure
    // that it did not create the centre.
    EXPECT_EQ (AssertionCountOf ([&] { result = client->UnregisterForNotificationAtCenter ("nowhere", "NID_NAMED"); }), 1);
    EXPECT_EQ (result, KZ_E_INVALIDARG);
    EXPECT_EQ (LNotificationCenterManager::GetInstance()->FindCenter ("nowhere"), nullptr);
    EXPECT_EQ (client->UnregisterForNotificationAtCenter ("application", "NID_NAMED"), KZ_OK);
    EXPECT_EQ (client->GetRegistrationCount(), 0);
}

// Four workers post while this thread pumps, as test threads and the MIDI
// layer post to the application centre.
TEST_F (CenterTest, PostsFromFourThreadsAllArriveOnceInPostingOrder)
{
    constexpr int kPosters = 4;
    constexpr int kPerPoster = 2000;
    // With pooling on, notifications are reused while four threads create them and this one
    // releases them.
    LNotification::EnablePooling (true);

    // Filled only by the handler on the pumping thread and read there too, so it needs no lock.
    std::vector<std::vector<int>> received (kPosters);
    std::thread::id pumpThread = std::this_thread::get_id();
    std::atomic<bool> wrongThread { false };
    RCPtr<LRecordingClient> client = MakeClient ("X", log);
    const char* ids[kPosters];
    for (int p = 0; p < kPosters; ++p)
    {
        const std::string name = "NID_POSTER_" + std::to_string (p);
        // The interned id is kept, so the handler can tell the posters apart by comparing
        // pointers.
        ids[p] = client->RegisterForNotification (center, name.c_str());
    }
    // A plain int is enough: the handler runs inside ProcessAll on this thread, the same one that
    // tests the loop's condition.
    int total = 0;
    client->action = [&] (LRecordingClient&, const RCPtr<LNotificationDistributor>&,
                          const ConstRCPtr<LNotification>& notification) {
        if (std::this_thread::get_id() != pumpThread)
            wrongThread = true;
        for (int p = 0; p < kPosters; ++p)
            if (notification->GetID() == ids[p])
                received[p].push_back (KZTest::PayloadValue (notification));
        ++total;
    };
    // The log would only grow: this case checks the per-poster lists.
    RCPtr<LNotificationCenter> shared = center;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back ([&shared, &ids, p] {
            // A failed ASSERT in here ends only this poster's function and not the case.
            for (int i = 0; i < kPerPoster; ++i)
                ASSERT_EQ (shared->Post (LNotification::Create (ids[p], new LTestPayload (i))), KZ_OK);
        });

    {
        // One lost post would keep the total below 8000 and the loop running for ever, so the wait
        // is limited to 60 seconds.
        KZTest::Watchdog watchdog ("pumping the posts of four threads", std::chrono::seconds (60));
        while (total < kPosters * kPerPoster)
        {
            LNotificationCenterManager::GetInstance()->ProcessAll (false);
            std::this_thread::yield();
        }
    }
    for (std::thread& poster : posters)
        poster.join();
    // All posters have ended, so anything still queued now would be a post too many.
    EXPECT_FALSE (LNotificationCenterManager::GetInstance()->ProcessAll (false));

    EXPECT_FALSE (wrongThread);
    EXPECT_EQ (total, kPosters * kPerPoster);
    for (int p = 0; p < kPosters; ++p)
    {
        // The length is checked before the loop indexes the list. Order is only promised within
        // one poster; how the four mix is left open.
        ASSERT_EQ (received[p].size(), static_cast<std::size_t> (kPerPoster)) << "poster " << p;
        for (int i = 0; i < kPerPoster; ++i)
            ASSERT_EQ (received[p][i], i) << "poster " << p;
    }
    LNotification::EnablePooling (false);
}

// A ring that is full grows by one slot per post and keeps the order.
TEST_F (CenterTest, BurstBeyondTheRingsFirstSizeKeepsItsOrder)
{
    std::vector<int> values;
    RCPtr<LRecordingClient> client = Register ("X", "NID_BURST");
    client->action = [&] (LRecordingClient&, const RCPtr<LNotificationDistributor>&,
                          const ConstRCPtr<LNotification>& notification) {
        values.push_back (KZTest::PayloadValue (notification));
    };
    for (int i = 0; i < 600; ++i)
        Post ("NID_BURST", i);
    EXPECT_EQ (center->GetQueuedCount(), 600u);
    // One call delivers all 600, since they were all queued before it began.
    EXPECT_FALSE (center->ProcessQueue (false));
    ASSERT_EQ (values.size(), 600u);
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ (values[i], i);
}

// The application releases the manager before it exits; should it not, the
// process-wide objects still come down in an order that works: the centre
// drops its client and queued notification, and nothing is used after it
// was destroyed (AddressSanitizer would end the process with an error).
namespace
{
// Built before the manager, so destroyed after it.
DeliveryLog gExitLog;
// Both stay empty in the test process itself; they are filled only in the child process that
// EXPECT_EXIT starts.
RCPtr<LRecordingClient> gExitClient;
RCPtr<LNotificationCenter> gExitCenter;   // an object that outlives the manager
} // namespace

TEST (CenterExit, ManagerStillHeldAtExitComesDownCleanly)
{
    // std::exit destroys static objects but not the locals of running functions. A fixture's own
    // reference to the centre would therefore never be released, which is why this is a plain
    // TEST.
    EXPECT_EXIT (
        {
            LNotification::EnablePooling (true);
            gExitClient = MakeClient ("X", gExitLog);
            gExitClient->RegisterForNotification (GetApplicationNotificationCenter(), "NID_AT_EXIT");
            GetApplicationNotificationCenter()->Post (LNotification::Create ("NID_AT_EXIT", new LTestPayload (1)));
            std::exit (0);
        },
        testing::ExitedWithCode (0), "");
}

// A centre that something else still holds at exit goes last of all, after
// the notification ids: the clients it drops then still unregister by id.
TEST (CenterExit, CentreHeldPastTheManagerAtExitComesDownCleanly)
{
    // The global takes its reference before the client registers, so the manager's end does not
    // destroy the centre. The client's registration is still in place when the static objects come
    // down.
    EXPECT_EXIT (
        {
            gExitCenter = GetApplicationNotificationCenter();
            gExitClient = MakeClient ("X", gExitLog);
            gExitClient->RegisterForNotification (gExitCenter, "NID_AT_EXIT");
            std::exit (0);
        },
        testing::ExitedWithCode (0), "");
}
