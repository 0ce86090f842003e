// Distributors and clients: immediate delivery, registration bookkeeping and
// the references that keep both sides alive.

#include "Notification/NotificationDistributor.h"

#include "NotificationTestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KZ;
using KZTest::AssertionCountOf;
using KZTest::DeliveryLog;
using KZTest::LRecordingClient;
using KZTest::LTestPayload;
using KZTest::MakeClient;
using KZTest::MakeDistributor;

namespace
{

// Entries read client, id and, when there is a payload, its value: "C:NID_TICK:5" with payload 5,
// "C:NID_TICK" without one.
typedef std::vector<std::string> Log;

// Compares addresses and never dereferences the argument, so it can also be asked about a
// distributor that has already been released.
bool IsListedWithClients (const LNotificationDistributor* distributor)
{
    const RCPtrArray<LNotificationDistributor> listed = LNotificationDistributor::GetDistributorsWithClients();
    for (std::uint32_t i = 0; i < listed.GetCount(); ++i)
        if (listed.GetAtConst (i).Get() == distributor)
            return true;
    return false;
}

// Three clients A, B, C registered in that order for "NID_TICK".
struct ThreeClients : testing::Test
{
    // Declared first and so destroyed last, after the clients that write to it. The distributor
    // comes next for the same reason: the clients go before it.
    DeliveryLog log;
    RCPtr<LNotificationDistributor> distributor = MakeDistributor();
    RCPtr<LRecordingClient> a = MakeClient ("A", log);
    RCPtr<LRecordingClient> b = MakeClient ("B", log);
    RCPtr<LRecordingClient> c = MakeClient ("C", log);

    // The registration order is what the expected logs depend on: A gets position 0, B 1 and C 2,
    // and delivery runs from the highest position down. A failed assertion here ends the setup,
    // and gtest then skips the test body.
    void SetUp() override
    {
        for (auto* client : { &a, &b, &c })
            ASSERT_NE ((*client)->RegisterForNotification (distributor, "NID_TICK"), nullptr);
    }

    // A negative value means no payload, which drops the last part of the log entry. Tick (0)
    // would still carry a payload.
    KZRESULT Tick (int value = -1)
    {
        return distributor->Distribute (
            LNotification::Create ("NID_TICK", value < 0 ? nullptr : new LTestPayload (value)));
    }
};

} // namespace

TEST_F (ThreeClients, ServedFromTheLastRegisteredToTheFirstOnTheCallersThread)
{
    // A default-constructed id stands for no thread, so the comparison after the delivery also
    // fails if the handler never ran.
    std::thread::id handlerThread;
    a->action = [&] (LRecordingClient&, const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&) {
        handlerThread = std::this_thread::get_id();
    };
    EXPECT_EQ (Tick (5), KZ_OK);
    EXPECT_EQ (log.Entries(), (Log { "C:NID_TICK:5", "B:NID_TICK:5", "A:NID_TICK:5" }));
    EXPECT_EQ (handlerThread, std::this_thread::get_id());
    EXPECT_EQ (a->lastSender, distributor.Get());
}

TEST_F (ThreeClients, ClientUnregisteredByAHandlerIsSkipped)
{
    // When B runs at position 1, A at position 0 is still to come. Removing it must take effect
    // within the running delivery, so the log ends with B.
    b->action = [&] (LRecordingClient&, const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&) {
        EXPECT_EQ (a->UnregisterForNotification (distributor, "NID_TICK"), KZ_OK);
    };
    EXPECT_EQ (Tick(), KZ_OK);
    EXPECT_EQ (log.Entries(), (Log { "C:NID_TICK", "B:NID_TICK" }));
    EXPECT_EQ (a->GetRegistrationCount(), 0);
}

// Removals at or above the running delivery's position change nothing for
// the clients still to come.
TEST_F (ThreeClients, RemovalsAboveOrAtTheCursorDoNotSkipAnyone)
{
    struct Case
    {
        const char* what;
        std::function<void()> inB;
        Log expected;
    };
    // Both removals happen while B is being served at position 1. Taking out C (position 2) or B
    // itself leaves A at position 0, where the delivery goes next, so the two cases expect the
    // same log.
    const std::vector<Case> cases {
        { "B removes C (already served)", [&] { c->UnregisterForNotification (distributor, "NID_TICK"); },
          { "C:NID_TICK", "B:NID_TICK", "A:NID_TICK" } },
        { "B removes itself", [&] { b->UnregisterForNotification (distributor, "NID_TICK"); },
          { "C:NID_TICK", "B:NID_TICK", "A:NID_TICK" } },
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE (test.what);
        log.Clear();
        // All three are taken out and added again to restore the order A, B, C. Adding back only a
        // missing B would place it behind C and have it served first. The results are ignored
        // because an earlier case may already have removed a client.
        for (auto* client : { &a, &b, &c })
            (*client)->UnregisterForNotification (distributor, "NID_TICK");
        for (auto* client : { &a, &b, &c })
            (*client)->RegisterForNotification (distributor, "NID_TICK");
        b->action = [&] (LRecordingClient&, const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&) {
            test.inB();
        };
        Tick();
        EXPECT_EQ (log.Entries(), test.expected);
    }
}

TEST_F (ThreeClients, ClientRegisteredByAHandlerGetsOnlyTheNextNotification)
{
    RCPtr<LRecordingClient> d = MakeClient ("D", log);
    // D is appended at position 3 while the delivery stands at position 1 and moves down, so the
    // running delivery never reaches it. The next one starts at D, which is why D leads the
    // entries for payload 2.
    b->action = [&] (LRecordingClient& self, const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&) {
        d->RegisterForNotification (distributor, "NID_TICK");
        // Cleared so that the second delivery does not register D again.
        self.action = nullptr;
    };
    Tick (1);
    Tick (2);
    EXPECT_EQ (log.Entries(), (Log { "C:NID_TICK:1", "B:NID_TICK:1", "A:NID_TICK:1", "D:NID_TICK:2", "C:NID_TICK:2",
                                     "B:NID_TICK:2", "A:NID_TICK:2" }));
}

// A handler that makes the same distributor deliver the same id again: the
// outer delivery still reaches every client once (each delivery has its own
// position).
TEST_F (ThreeClients, NestedDeliveryOfTheSameIdLeavesTheOuterOneWhole)
{
    b->action = [&] (LRecordingClient& self, const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&) {
        // Must come before the inner Tick: B is served by that delivery too and would otherwise
        // start another one without end.
        self.action = nullptr;
        Tick (2);
    };
    Tick (1);
    // The inner delivery runs from C to A while the outer one waits inside B. The outer one then
    // goes on to A, so "A:NID_TICK:1" comes last, after all entries for payload 2.
    EXPECT_EQ (log.Entries(), (Log { "C:NID_TICK:1", "B:NID_TICK:1", "C:NID_TICK:2", "B:NID_TICK:2", "A:NID_TICK:2",
                                     "A:NID_TICK:1" }));
}

TEST_F (ThreeClients, ClientDroppedInsideItsOwnHandlerLivesUntilItReturns)
{
    bool destroyed = false;
    // The flag is declared before the client because it is read after the client is gone.
    RCPtr<LRecordingClient> d = MakeClient ("D", log, &destroyed);
    d->RegisterForNotification (distributor, "NID_TICK");
    d->action = [&] (LRecordingClient& self, const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&) {
        // The registration still refers to D at this point, but such references do not keep a
        // client alive on their own. What does so until the handler returns is the running
        // delivery.
        d = nullptr; // the last outside reference
        EXPECT_FALSE (destroyed) << "the delivery holds it";
        self.action = nullptr; // touches the object after its last reference went
    };
    EXPECT_EQ (AssertionCountOf ([&] { Tick(); }), 0) << "no reference may be left over at the clean-up";
    EXPECT_TRUE (destroyed);
    EXPECT_EQ (log.Entries(), (Log { "D:NID_TICK", "C:NID_TICK", "B:NID_TICK", "A:NID_TICK" }));
    // D's registration went with it, which leaves those of A, B and C.
    EXPECT_EQ (distributor->GetRegistrationCount(), 3);
}

TEST (Distributor, DistributeResults)
{
    DeliveryLog log;
    RCPtr<LNotificationDistributor> distributor = MakeDistributor();
    RCPtr<LRecordingClient> newest = MakeClient ("N", log);
    // This registration makes "NID_NEWEST" an id with a client, yet the client is not served by a
    // plain Distribute.
    newest->RegisterForNotification (distributor, "NID_NEWEST", LNotificationDistributor::kNewestOnly);

    struct Case
    {
        const char* what;
        RCPtr<LNotification> notification;
        KZRESULT expected;
    };
    const Case cases[] {
        { "nobody registered", LNotification::Create ("NID_NOBODY"), KZ_S_FALSE },
        { "null notification", nullptr, KZ_E_INVALIDARG },
        { "only a newest-only client, distributed directly", LNotification::Create ("NID_NEWEST"), KZ_OK },
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE (test.what);
        EXPECT_EQ (distributor->Distribute (test.notification), test.expected);
    }
    // Holds for the KZ_OK case as well: the result says that a client is registered for the id,
    // not that a handler was called.
    EXPECT_TRUE (log.Entries().empty());
}

TEST (Distributor, RegisteringTwiceKeepsOneRegistrationAndUpdatesTheFlags)
{
    DeliveryLog log;
    RCPtr<LNotificationDistributor> distributor = MakeDistributor();
    RCPtr<LRecordingClient> a = MakeClient ("A", log);
    RCPtr<LRecordingClient> b = MakeClient ("B", log);
    // Ids are interned, and EXPECT_EQ on two const char* compares the pointers. The checks below
    // therefore require the very same id pointer, not just equal text.
    const char* id = InternNotificationID ("NID_FLAGS");

    EXPECT_EQ (a->RegisterForNotification (distributor, "NID_FLAGS", 4), id);
    EXPECT_EQ (b->RegisterForNotification (distributor, "NID_FLAGS", 2), id);
    // Registering straight at the distributor reports the existing registration with KZ_S_FALSE,
    // whereas the client's own method returns the id again.
    EXPECT_EQ (distributor->RegisterClient (a, "NID_FLAGS", 8), KZ_S_FALSE);
    EXPECT_EQ (a->RegisterForNotification (distributor, "NID_FLAGS", 1), id);

    EXPECT_EQ (a->GetRegistrationCount(), 1);
    EXPECT_EQ (distributor->GetRegistrationCount(), 2);
    RCPtr<LNotificationDistributor::LNotificationClientPool> pool = distributor->FindClientPool (id);
    ASSERT_NE (pool, nullptr);
    EXPECT_EQ (pool->GetCount(), 2u);
    // The pool's flags combine the current flags of its clients: 1 from A and 2 from B give 3. A's
    // earlier 4 and 8 must be gone, so the value cannot simply be accumulated with each call; that
    // would leave at least 4 | 2 | 1 = 7.
    EXPECT_EQ (pool->GetFlags(), 1 | 2);
    int flags = 0;
    EXPECT_EQ (distributor->GetClientFlags (a.Get(), "NID_FLAGS", flags), KZ_OK);
    EXPECT_EQ (flags, 1);
    EXPECT_EQ (distributor->GetClientFlags (a.Get(), "NID_UNKNOWN_FLAGS", flags), KZ_E_FAIL);
}

TEST (Distributor, RegistrationsKeepBothSidesAliveAndAreCountedAsContained)
{
    DeliveryLog log;
    RCPtr<LNotificationDistributor> distributor = MakeDistributor();
    RCPtr<LRecordingClient> a = MakeClient ("A", log);
    a->RegisterForNotification (distributor, "NID_ONE");
    a->RegisterForNotification (distributor, "NID_TWO");

    // One reference from the local variable and one for each of the two registrations. The
    // contained count covers the latter, so 3 - 2 = 1 reference is held from outside.
    EXPECT_EQ (a->GetRefCount(), 3);
    EXPECT_EQ (a->GetContainedRefCount(), 2);
    // Two registrations and the list of distributors with clients.
    EXPECT_EQ (distributor->GetRefCount(), 4);
    EXPECT_EQ (distributor->GetContainedRefCount(), 3);
    EXPECT_TRUE (IsListedWithClients (distributor.Get()));

    // The result is the number of registrations dropped, not of distributors left: two ids at one
    // distributor give 2.
    EXPECT_EQ (a->UnregisterFromAllDistributors(), 2);
    EXPECT_EQ (a->GetRefCount(), 1);
    EXPECT_EQ (a->GetContainedRefCount(), 0);
    EXPECT_EQ (distributor->GetRefCount(), 1);
    EXPECT_EQ (distributor->GetContainedRefCount(), 0);
    EXPECT_FALSE (IsListedWithClients (distributor.Get()));
    EXPECT_TRUE (a->GetDistributors().IsEmpty());
}

TEST (Distributor, ReleasedClientLeavesAllThreeDistributorsAndIsDeleted)
{
    DeliveryLog log;
    RCPtr<LNotificationDistributor> first = MakeDistributor();
    RCPtr<LNotificationDistributor> second = MakeDistributor();
    RCPtr<LNotificationDistributor> third = MakeDistributor();
    RCPtr<LRecordingClient> other = MakeClient ("O", log);
    // Keeps the second distributor in use after the client has gone, so the test can tell leaving
    // a distributor from emptying it.
    other->RegisterForNotification (second, "NID_X");

    bool destroyed = false;
    RCPtr<LRecordingClient> client = MakeClient ("C", log, &destroyed);
    client->RegisterForNotification (first, "NID_X");
    client->RegisterForNotification (first, "NID_Y");
    client->RegisterForNotification (second, "NID_X");
    client->RegisterForNotification (third, "NID_Z");
    // Registrations count pairs of distributor and id, while the distributor list holds each
    // distributor once: "NID_X" and "NID_Y" at the first one add two to the former and one to the
    // latter.
    EXPECT_EQ (client->GetRegistrationCount(), 4);
    EXPECT_EQ (client->GetDistributors().GetCount(), 3u);

    // This was the only reference from outside. The four that remain belong to registrations, and
    // once only those are left the client unregisters everywhere and is deleted.
    client = nullptr;
    EXPECT_TRUE (destroyed);
    EXPECT_EQ (first->GetRegistrationCount(), 0);
    EXPECT_EQ (second->GetRegistrationCount(), 1);
    EXPECT_EQ (third->GetRegistrationCount(), 0);
    EXPECT_FALSE (IsListedWithClients (first.Get()));
    EXPECT_TRUE (IsListedWithClients (second.Get()));
    EXPECT_FALSE (IsListedWithClients (third.Get()));
    // With its last client gone, a distributor also leaves the list of distributors with clients,
    // so only the local variable still refers to it. The second one is left out because O is still
    // registered there.
    for (auto* distributor : { &first, &third })
    {
        EXPECT_EQ ((*distributor)->GetRefCount(), 1);
        EXPECT_EQ ((*distributor)->GetContainedRefCount(), 0);
    }
    // An empty pool gives the same result as an id nobody ever registered for.
    EXPECT_EQ (first->Distribute (LNotification::Create ("NID_X")), KZ_S_FALSE) << "the pool stays, empty";
    EXPECT_TRUE (log.Entries().empty());
}

TEST (Distributor, UnregisterResults)
{
    DeliveryLog log;
    RCPtr<LNotificationDistributor> distributor = MakeDistributor();
    RCPtr<LRecordingClient> idle = MakeClient ("I", log);
    RCPtr<LRecordingClient> a = MakeClient ("A", log);
    a->RegisterForNotification (distributor, "NID_KNOWN");

    struct Case
    {
        const char* what;
        // A plain pointer is enough, as both clients outlive the table.
        LRecordingClient* client;
        RCPtr<LNotificationDistributor> distributor;
        const char* name;
        KZRESULT expected;
        int assertions;
    };
    // The rows run in order against the same registration. The successful one must come last,
    // since the rows before it need A to be registered. The first two differ only in the client:
    // one without registrations returns KZ_S_FALSE before the distributor is looked at, so the
    // null raises no assertion there.
    const Case cases[] {
        { "no registration at all, null distributor", idle.Get(), nullptr, "NID_KNOWN", KZ_S_FALSE, 0 },
        { "null distributor", a.Get(), nullptr, "NID_KNOWN", KZ_E_INVALIDARG, 1 },
        { "null name", a.Get(), distributor, nullptr, KZ_E_INVALIDARG, 1 },
        { "id never registered here", a.Get(), distributor, "NID_NEVER", KZ_S_FALSE, 0 },
        { "registered", a.Get(), distributor, "NID_KNOWN", KZ_OK, 0 },
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE (test.what);
        KZRESULT result = 0;
        EXPECT_EQ (AssertionCountOf ([&] { result = test.client->UnregisterForNotification (test.distributor, test.name); }),
                   test.assertions);
        EXPECT_EQ (result, test.expected);
    }
    // Asks the distributor directly, after the last row has already removed A.
    EXPECT_EQ (distributor->UnregisterClient (a, "NID_KNOWN"), KZ_S_FALSE) << "the pool stays, without a";
    EXPECT_EQ (distributor->GetPoolCount(), 1u);
    a->RegisterForNotification (distributor, "NID_KNOWN");
    EXPECT_EQ (distributor->GetPoolCount(), 1u) << "the pool is reused";
    EXPECT_EQ (distributor->Distribute (LNotification::Create ("NID_KNOWN")), KZ_OK);
    EXPECT_EQ (log.Entries(), (Log { "A:NID_KNOWN" }));
}

TEST (Distributor, RegisterRefusals)
{
    DeliveryLog log;
    RCPtr<LNotificationDistributor> distributor = MakeDistributor();
    RCPtr<LRecordingClient> a = MakeClient ("A", log);
    // A non-null start value, so that the null check after the first call proves that the call
    // returned null.
    const char* id = reinterpret_cast<const char*> (1);
    EXPECT_EQ (AssertionCountOf ([&] { id = a->RegisterForNotification (nullptr, "NID_X"); }), 1);
    EXPECT_EQ (id, nullptr);
    // Only a lower bound, because an empty name may raise more than one assertion on its way
    // through the calls.
    EXPECT_GE (AssertionCountOf ([&] { id = a->RegisterForNotification (distributor, ""); }), 1);
    EXPECT_EQ (id, nullptr);
    KZRESULT result = 0;
    EXPECT_EQ (AssertionCountOf ([&] { result = distributor->RegisterClient (nullptr, "NID_X", 0); }), 1);
    EXPECT_EQ (result, KZ_E_INVALIDARG);
    // A refused call must leave nothing half done: no registration on either side and no extra
    // reference to the client.
    EXPECT_EQ (a->GetRegistrationCount(), 0);
    EXPECT_EQ (distributor->GetRegistrationCount(), 0);
    EXPECT_EQ (a->GetRefCount(), 1);
}

TEST (Distributor, DroppingAllClientsGoesThroughEachClientsOwnUnregister)
{
    DeliveryLog log;
    RCPtr<LNotificationDistributor> distributor = MakeDistributor();
    RCPtr<LNotificationDistributor> elsewhere = MakeDistributor();
    RCPtr<LRecordingClient> a = MakeClient ("A", log);
    RCPtr<LRecordingClient> b = MakeClient ("B", log);
    a->RegisterForNotification (distributor, "NID_ONE");
    a->RegisterForNotification (distributor, "NID_TWO");
    b->RegisterForNotification (distributor, "NID_TWO");
    // A registration at another distributor, which must survive when the first one drops its
    // clients.
    b->RegisterForNotification (elsewhere, "NID_TWO");

    EXPECT_EQ (distributor->UnregisterAllClients(), KZ_OK);
    // One call for each registration dropped: A had two ids here and B one. Going through the
    // client keeps its own bookkeeping in step with the distributor's.
    EXPECT_EQ (a->unregisterCalls, 2);
    EXPECT_EQ (b->unregisterCalls, 1);
    EXPECT_EQ (a->GetRegistrationCount(), 0);
    EXPECT_EQ (b->GetRegistrationCount(), 1);
    EXPECT_EQ (distributor->GetRegistrationCount(), 0);
    EXPECT_EQ (distributor->GetRefCount(), 1);
    EXPECT_FALSE (IsListedWithClients (distributor.Get()));
    EXPECT_EQ (b->GetDistributors().GetCount(), 1u);
    EXPECT_EQ (b->GetDistributors().GetAtConst (0), elsewhere.Get());
}

TEST (Distributor, DistributorReleasedWithClientsDropsThemAndIsDeleted)
{
    DeliveryLog log;
    RCPtr<LRecordingClient> a = MakeClient ("A", log);
    // Keeps only the address beyond the inner scope, without a reference that would prolong the
    // distributor's life.
    LNotificationDistributor* raw = nullptr;
    {
        // The only reference from outside. When the scope ends, those of the two registrations and
        // of the list remain, and they must not keep the distributor alive.
        RCPtr<LNotificationDistributor> distributor = MakeDistributor();
        raw = distributor.Get();
        a->RegisterForNotification (distributor, "NID_X");
        a->RegisterForNotification (distributor, "NID_Y");
    }
    EXPECT_FALSE (IsListedWithClients (raw));
    EXPECT_EQ (a->GetRegistrationCount(), 0);
    // Back to the local variable alone: both registrations have given up their references to the
    // client.
    EXPECT_EQ (a->GetRefCount(), 1);
    EXPECT_TRUE (a->GetDistributors().IsEmpty());
}

TEST (Distributor, SendNotificationHandsOverWithoutSender)
{
    DeliveryLog log;
    RCPtr<LRecordingClient> a = MakeClient ("A", log);
    // A non-null marker that is never dereferenced. It shows that the send itself sets the sender
    // to null.
    a->lastSender = reinterpret_cast<LNotificationDistributor*> (1);
    EXPECT_EQ (SendNotification (a, "NID_DIRECT", new LTestPayload (3)), 1);
    EXPECT_EQ (log.Entries(), (Log { "A:NID_DIRECT:3" }));
    EXPECT_EQ (a->lastSender, nullptr);

    NotificationHandlerResultCode result = 0;
    EXPECT_EQ (AssertionCountOf ([&] { result = SendNotification (nullptr, "NID_DIRECT"); }), 1);
    EXPECT_EQ (result, KZ_E_INVALIDARG);
    EXPECT_GE (AssertionCountOf ([&] { result = SendNotification (a, ""); }), 1);
    // Neither refused send reached A, so the entry from the first one is still the only one.
    EXPECT_EQ (log.Entries().size(), 1u);
}

TEST (Distributor, SelectiveDeliveryThroughThePool)
{
    DeliveryLog log;
    RCPtr<LNotificationDistributor> distributor = MakeDistributor();
    RCPtr<LRecordingClient> a = MakeClient ("A", log);
    RCPtr<LRecordingClient> b = MakeClient ("B", log);
    a->RegisterForNotification (distributor, "NID_SELECT");
    b->RegisterForNotification (distributor, "NID_SELECT");
    // Pools are looked up by the interned id, so the name has to be interned first.
    RCPtr<LNotificationDistributor::LNotificationClientPool> pool =
        distributor->FindClientPool (InternNotificationID ("NID_SELECT"));
    ASSERT_NE (pool, nullptr);
    // Positions follow the order of registration, the reverse of the order of delivery.
    EXPECT_EQ (pool->IndexOfClient (a.Get()), 0);
    EXPECT_EQ (pool->IndexOfClient (b.Get()), 1);

    RCPtr<LNotification> notification = LNotification::Create ("NID_SELECT");
    std::vector<const LNotificationClient*> judged;
    // The predicate is asked about each client just before its turn. B is judged first and turned
    // down, A is accepted, and the result is still KZ_OK although one client was passed over.
    EXPECT_EQ (pool->DeliverAll (distributor, notification,
                                 [&] (const LNotificationClient& client) {
                                     judged.push_back (&client);
                                     return &client == a.Get();
                                 }),
               KZ_OK);
    EXPECT_EQ (log.Entries(), (Log { "A:NID_SELECT" }));
    EXPECT_EQ (judged, (std::vector<const LNotificationClient*> { b.Get(), a.Get() })) << "last registered first";
    RCPtr<LRecordingClient> stranger = MakeClient ("S", log);
    // Removing a client that is not in the pool is no error and raises nothing; adding a null
    // client below is refused with an assertion.
    EXPECT_EQ (pool->RemoveClient (stranger.Get()), KZ_S_FALSE);
    EXPECT_EQ (pool->IndexOfClient (stranger.Get()), -1);
    int result = 0;
    EXPECT_EQ (AssertionCountOf ([&] { result = pool->AddClient (nullptr, 0); }), 1);
    EXPECT_EQ (result, KZ_E_INVALIDARG);
}
