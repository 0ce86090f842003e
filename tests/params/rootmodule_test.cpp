// The root module: the value cache behind the tree, sets and gets offline
// and online, batches from the device and the connection.

#include "RootModuleFixture.h"

#include <chrono>
#include <condition_variable>

using namespace KZ;
using namespace KZTest;

namespace
{

// Takes a copy of the recorded calls. The EXPECT does not end the test, so with no call recorded
// an empty change comes back instead of an access past the end; callers therefore assert a size of
// 1 before they read change[0].
std::vector<ParamValue> OnlyCall()
{
    const std::vector<std::vector<ParamValue>> calls = ChangeRecorder::Instance().Calls();
    EXPECT_EQ (1u, calls.size());
    return calls.empty() ? std::vector<ParamValue>() : calls[0];
}

} // namespace

TEST (RootModule, TheCacheHoldsTheDefaultsOfAll53Parameters)
{
    RootFixture fixture;
    EXPECT_EQ (53u, fixture.cache->GetCount());
    const Variant history = ListValue ({ TextValue ("") });
    for (std::int32_t id = 0; id < 53; ++id)
    {
        // Starts as a value no default has, so a Get that returned 0 without writing its output
        // would fail the comparisons below.
        Variant entry = Int8 (9);
        ASSERT_EQ (0, fixture.cache->Get (Descriptor (id), entry)) << id;
        if (id == 13 || id == 15 || id == 19)
            EXPECT_EQ (history, entry) << id;
        else
            EXPECT_TRUE (entry.IsEmpty()) << id;
        EXPECT_EQ (entry, fixture.Cached (id)) << id;
    }
    // Registering the defaults announces nothing; the root receives from the interface.
    EXPECT_EQ (0u, ChangeRecorder::Instance().CallCount());
    // The root is cast to its receiver base before comparing, since a base subobject may lie at
    // another address than the whole object.
    EXPECT_EQ (static_cast<DeviceCommunicationReceiver*> (fixture.root.Get()), fixture.communication->GetReceiver());
    EXPECT_TRUE (fixture.communication->IsDeliveryEnabled());
}

TEST (RootModule, OfflineSetsLandInTheCacheAndAreReportedOnce)
{
    RootFixture fixture;
    LRootModule& root = *fixture.root;

    EXPECT_EQ (0, root.SetRootParamValue (Descriptor (5), Int8 (2)));
    const std::vector<ParamValue> change = OnlyCall();
    ASSERT_EQ (1u, change.size());
    EXPECT_EQ (5u, change[0].descriptor.id);
    EXPECT_EQ (Int8 (2), change[0].value);

    // The same again: nothing to report.
    EXPECT_EQ (0, root.SetRootParamValue (Descriptor (5), Int8 (2)));
    EXPECT_EQ (1u, ChangeRecorder::Instance().CallCount());

    Variant value;
    EXPECT_EQ (0, root.GetRootParamValue (Descriptor (5), value));
    EXPECT_EQ (Int8 (2), value);

    // An empty value is never stored: logged, 0, the entry as it was.
    int result = 1;
    // result starts at 1, so the 0 checked below must come from the call itself.
    const std::string written =
        CapturedStderrOf ([&] { result = root.SetRootParamValue (Descriptor (5), Variant()); });
    EXPECT_EQ (0, result);
    EXPECT_EQ ("SetParamValueCached received value T_NONE for ParamID = 5\n", written);
    EXPECT_EQ (Int8 (2), fixture.Cached (5));

    // Outside the tree.
    const std::string refused = CapturedStderrOf ([&] { result = root.SetRootParamValue (Descriptor (53), Int8 (1)); });
    // The cache has 53 entries, ids 0 to 52, so 53 is the first id past the end. Offline there is
    // no device to pass it to: the set returns -1 and the call count stays at the 1 from the first
    // set.
    EXPECT_EQ (-1, result);
    EXPECT_TRUE (IsAssertionFrom (refused, "RootModule.cpp")) << refused;
    EXPECT_EQ (1u, ChangeRecorder::Instance().CallCount());
}

TEST (RootModule, QualifiedSubtestRecordsAreKeptPerInstance)
{
    RootFixture fixture;
    LRootModule& root = *fixture.root;
    const Variant subtest1 (std::uint32_t (1));
    const Variant subtest2 (std::uint32_t (2));
    const Variant testing = ListValue ({ Variant (0.0), Int8 (3) });
    const Variant passed = ListValue ({ Variant (-92.5), Int8 (2) });

    // A record is found by id and qualifier together. Subtests 1 and 2 share id 37 but keep
    // separate values, so the third set replaces only the record of subtest 1. Each of the three
    // sets changes its own record and therefore gives a call of its own.
    EXPECT_EQ (0, root.SetRootParamValue (Descriptor (37, subtest1), testing));
    EXPECT_EQ (0, root.SetRootParamValue (Descriptor (37, subtest2), testing));
    EXPECT_EQ (0, root.SetRootParamValue (Descriptor (37, subtest1), passed));

    Variant value;
    EXPECT_EQ (0, root.GetRootParamValue (Descriptor (37, subtest1), value));
    EXPECT_EQ (passed, value);
    EXPECT_EQ (0, root.GetRootParamValue (Descriptor (37, subtest2), value));
    EXPECT_EQ (testing, value);
    const std::vector<std::vector<ParamValue>> calls = ChangeRecorder::Instance().Calls();
    ASSERT_EQ (3u, calls.size());
    EXPECT_EQ (subtest1, calls[2][0].descriptor.qualifier);
}

TEST (RootModule, DeviceIdsAreAnsweredByTheInterfaceAlsoOffline)
{
    RootFixture fixture;
    Variant value;
    // No client is loaded in this fixture and the root is offline, yet these negative ids return 0
    // with a value. They are not entries of the cache, which starts at id 0.
    EXPECT_EQ (0, fixture.root->GetRootParamValue (Descriptor (-9), value));
    EXPECT_EQ (TextValue ("Vell"), value);
    EXPECT_EQ (0, fixture.root->GetRootParamValue (Descriptor (-10), value));
    EXPECT_EQ (TextValue ("KD31TestApp"), value);
    EXPECT_EQ (0, fixture.root->GetRootParamValue (Descriptor (-2), value));
    EXPECT_EQ (Variant (true), value);
}

TEST (RootModule, TheConnectionRecordComesBackAsAChange)
{
    RootFixture fixture;
    // What is set and what is reported differ: the plain number 12 goes in, and the change carries
    // a list of that number and true.
    EXPECT_EQ (0, fixture.root->SetRootParamValue (Descriptor (-4), Variant (std::int64_t (12))));
    const std::vector<ParamValue> change = OnlyCall();
    ASSERT_EQ (1u, change.size());
    // Ids are stored unsigned, so -4 is held as 4294967292 and the expectation needs the same
    // cast.
    EXPECT_EQ (static_cast<std::uint32_t> (-4), change[0].descriptor.id);
    EXPECT_EQ (ListValue ({ Variant (std::int64_t (12)), Variant (true) }), change[0].value);
}

TEST (RootModule, DeviceBatchesPublishOnlyChangesAndDeviceIdsUnfiltered)
{
    RootFixture fixture;
    LRootModule& root = *fixture.root;
    // Puts 2 at id 3 so that the same value in the batch is no change. The Clear that follows
    // drops this set's own call, leaving just the batch's calls to count.
    ASSERT_EQ (0, root.SetRootParamValue (Descriptor (3), Int8 (2)));
    ChangeRecorder::Instance().Clear();

    // 3 unchanged, 4 changed, -2 and -8 from the interface, 60 owned by nobody,
    // and an item of the wrong shape.
    ParamValues batch = ValuesOf ({ Value (3, Int8 (2)), Value (4, Int8 (1)), Value (-2, Variant (true)),
                                    Value (-8, TextValue ("unit")), Value (60, Int8 (1)) });
    // Five well-formed records are unpacked, a sixth item with a single element is added, and the
    // list is packed again. ValuesOf takes complete records, so it could not build the malformed
    // item directly.
    Variant items[6];
    for (std::uint32_t i = 0; i < 5; ++i)
        batch.GetPackedItem (i, items[i]);
    items[5] = ListValue ({ Int8 (1) });
    batch.SetPackedList (items, 6);

    const std::string written = CapturedStderrOf ([&] { root.ReceiveParamValues (batch); });
    EXPECT_EQ (2, CountOccurrences (written, "JUCE Assertion failure")) << written; // id 60
    const std::vector<std::vector<ParamValue>> calls = ChangeRecorder::Instance().Calls();
    ASSERT_EQ (5u, calls.size());
    // Six items give five calls, in batch order: id 3 drops out because its value equals the
    // cached one, while 60 is still published although no entry holds it. The malformed item
    // arrives last, with id 0xFFFFFFFF and an empty value.
    const std::uint32_t expectedIds[] = { 4, static_cast<std::uint32_t> (-2), static_cast<std::uint32_t> (-8), 60,
                                          0xFFFFFFFFu };
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ (expectedIds[i], calls[i][0].descriptor.id) << i;
    EXPECT_EQ (Variant (true), calls[1][0].value);
    EXPECT_TRUE (calls[4][0].value.IsEmpty());
    EXPECT_EQ (Int8 (1), fixture.Cached (4));

    // A false "connected" is only published.
    ChangeRecorder::Instance().Clear();
    root.ReceiveParamValues (ValuesOf ({ Value (-2, Variant (false)) }));
    EXPECT_EQ (1u, ChangeRecorder::Instance().CallCount());
}

//==============================================================================
// Online, with the simulated library.

TEST (RootModule, OnlineSetsGoToTheCacheAndToTheDevice)
{
    // Declared before the fixture so that it is destroyed after it: the simulated side is reset
    // before the root connects, and its handle stays open until the root is gone.
    SimulatedClient simulated;
    RootFixture fixture (false, true);
    LRootModule& root = *fixture.root;
    ASSERT_EQ (0, root.Connect (Variant()));
    EXPECT_FALSE (root.IsOffline());
    // The whole range and the device text were asked for.
    EXPECT_EQ (1, simulated.GetCallCount ("VTDI_RequestParamRanges"));
    EXPECT_EQ (1, simulated.GetCallCount ("VTDI_RequestParamValues"));
    // Lets the answers to the connect's requests run out before the test goes on: first the
    // simulated side becomes idle, then the queue empties, then delivery is switched off and on. A
    // default arriving late could otherwise overwrite the value set at id 21 below.
    ASSERT_EQ (0, simulated.WaitIdle (10000));
    ASSERT_TRUE (WaitUntil ([&] { return fixture.communication->GetQueuedBatchCount() == 0; }));
    fixture.communication->SetDeliveryEnabled (false);
    fixture.communication->SetDeliveryEnabled (true);
    ChangeRecorder::Instance().Clear();

    EXPECT_EQ (0, root.SetRootParamValue (Descriptor (21), Int8 (2)));
    EXPECT_EQ (Int8 (2), fixture.Cached (21));
    // Read without waiting, so the set must have reached the device by the time SetRootParamValue
    // returns.
    EXPECT_EQ (Int8 (2), simulated.DeviceValue (21));
    Variant value;
    EXPECT_EQ (0, root.GetRootParamValue (Descriptor (21), value));
    EXPECT_EQ (Int8 (2), value);

    // Outside the tree: reported, and still sent; the device's answer returns.
    int result = 0;
    const std::string written = CapturedStderrOf ([&] { result = root.SetRootParamValue (Descriptor (53), Int8 (1)); });
    // Unlike the offline case, which gives -1, the result here is positive.
    EXPECT_GT (0, result);
    EXPECT_EQ (2, CountOccurrences (written, "JUCE Assertion failure")) << written;
    // One call for id 21 and one for id 53: the missing cache entry does not keep the value from
    // being sent.
    EXPECT_EQ (2, simulated.GetCallCount ("VTDI_SetParamValue"));

    // A device id goes to the device alone.
    EXPECT_EQ (0, root.SetRootParamValue (Descriptor (-8), TextValue ("bench 3")));
    EXPECT_EQ (TextValue ("bench 3"), simulated.DeviceValue (-8));
}

TEST (RootModule, ValuesFromTheDeviceAreAppliedAndNotSentBack)
{
    SimulatedClient simulated;
    RootFixture fixture (false, true);
    LRootModule& root = *fixture.root;
    ASSERT_EQ (0, root.Connect (Variant()));

    // The answer to the range request fills the cache: the device's defaults
    // differ from the empty entries, the monitors' do not.
    ASSERT_TRUE (WaitUntil ([&] { return fixture.Cached (52) == Int8 (0); }));
    EXPECT_EQ (ListValue ({ TextValue ("") }), fixture.Cached (13));
    // The 53 entries less the three lists at 13, 15 and 19 leave 50 that change, so waiting for 51
    // calls also asks for one about a value outside the tree.
    ASSERT_TRUE (WaitUntil ([&] { return ChangeRecorder::Instance().CallCount() >= 51; }));

    ASSERT_EQ (0, simulated.DeviceChange (30, Int8 (1)));
    ASSERT_TRUE (WaitUntil ([&] { return fixture.Cached (30) == Int8 (1); }));
    // Counts sets sent by the application. A root that treated a received value as a set of its
    // own would send it back and raise this above 0.
    EXPECT_EQ (0, simulated.GetCallCount ("VTDI_SetParamValue"));
    const std::vector<std::thread::id> threads = ChangeRecorder::Instance().Threads();
    // The last recorded call did not run on the test's thread, so a change callback must expect to
    // be called from another thread while online. The wait for 51 calls above ensures the list is
    // not empty.
    EXPECT_NE (std::this_thread::get_id(), threads.back());
}

TEST (RootModule, AFailedConnectTurnsTheRootOfflineAndASuccessfulOneBack)
{
    SimulatedClient simulated;
    RootFixture fixture (false, true);
    LRootModule& root = *fixture.root;

    // The root was created online, so it is the failed connect that makes IsOffline true. It also
    // fails before any range is requested.
    EXPECT_GT (0, root.Connect (TextValue ("nobody")));
    EXPECT_TRUE (root.IsOffline());
    EXPECT_EQ (0, simulated.GetCallCount ("VTDI_RequestParamRanges"));
    // Offline, sets stay in the cache.
    EXPECT_EQ (0, root.SetRootParamValue (Descriptor (7), Int8 (2)));
    EXPECT_EQ (Int8 (0), simulated.DeviceValue (7));

    EXPECT_EQ (0, root.Connect (TextValue ("KD31-SIM-0001")));
    EXPECT_FALSE (root.IsOffline());
    // Exactly 1, because the failed attempt requested nothing and the successful one requested
    // once.
    EXPECT_EQ (1, simulated.GetCallCount ("VTDI_RequestParamRanges"));
    EXPECT_EQ (1, simulated.GetCallCount ("VTDI_RequestParamValues"));
}

TEST (RootModule, ReleasingTheRootStopsDeliveryAndDisconnects)
{
    SimulatedClient simulated;
    RootFixture fixture (false, true);
    ASSERT_EQ (0, fixture.root->Connect (Variant()));
    // Drops the root while the fixture still holds the interface, whose state can then be
    // examined. The fixture's destructor allows for a root that is already null.
    fixture.root = nullptr;
    EXPECT_FALSE (fixture.communication->IsDeliveryEnabled());
    EXPECT_EQ (nullptr, fixture.communication->GetReceiver());
    EXPECT_EQ (0, simulated.IsConnected());
}

namespace
{

// A change callback that holds the first delivery made off the test's own
// thread until told to go on.
struct DeliveryGate
{
    static DeliveryGate& Instance()
    {
        // The callback is a plain function without a context argument, so it reaches its state
        // through this one shared object.
        static DeliveryGate gate;
        return gate;
    }

    static void Callback (LRootModuleEngine*, const IArray<ParamValue>&)
    {
        DeliveryGate& gate = Instance();
        std::unique_lock<std::mutex> lock (gate.mutex);
        // Calls on the test's thread must pass, or Connect could block the thread that is to open
        // the gate. Once held is set, later deliveries pass too, so just one is stopped in a
        // round.
        if (std::this_thread::get_id() == gate.testThread || gate.held)
            return;
        gate.held = true;
        gate.changed.notify_all();
        // Waiting releases the mutex, which lets WaitHeld and Proceed take it while the delivery
        // is stopped here. The predicate guards against spurious wakeups and against the
        // notification meant for WaitHeld, which uses the same condition variable.
        gate.changed.wait (lock, [&gate] { return gate.proceed; });
    }

    bool WaitHeld()
    {
        std::unique_lock<std::mutex> lock (mutex);
        // The predicate is tested before sleeping, so a delivery that was already held is noticed
        // as well. Returns false if none arrives within ten seconds.
        return changed.wait_for (lock, std::chrono::seconds (10), [this] { return held; });
    }

    void Proceed()
    {
        std::lock_guard<std::mutex> lock (mutex);
        proceed = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    // Set when Instance() first runs, so that first call has to come from the test's thread,
    // before a delivery can reach the callback.
    std::thread::id testThread = std::this_thread::get_id();
    bool held = false;
    bool proceed = false;
};

} // namespace

// The owner lets the root go while the delivery thread is inside it: the root
// goes on the owner's thread once that delivery has ended, never on the
// delivery thread, and takes the interface with it when nobody else holds it.
TEST (RootModule, ReleasingTheRootDuringADeliveryWaitsForItOnTheReleasingThread)
{
    for (bool interfaceHeld : { true, false })
    {
        SCOPED_TRACE (interfaceHeld ? "interface held elsewhere" : "interface held by the root alone");
        SimulatedClient simulated;
        DeliveryGate& gate = DeliveryGate::Instance();
        {
            std::lock_guard<std::mutex> lock (gate.mutex);
            // The gate outlives a round. With held and proceed left true from the first round,
            // WaitHeld would return at once in the second and the delivery would not be stopped.
            gate.held = gate.proceed = false;
        }
        RCPtr<LParamCache> cache (new LParamCache (53));
        RCPtr<LDeviceCommunicationInterface> communication (new LDeviceCommunicationInterface());
        communication->LoadClient();
        RCPtr<LRootModule> root = LRootModule::Create (false);
        root->Initialize (&DeliveryGate::Callback, nullptr, cache, communication, 0);
        ASSERT_EQ (0, root->Connect (Variant()));
        ASSERT_TRUE (gate.WaitHeld()) << "no delivery reached the callback";

        // A plain pointer that does not keep the interface alive. It is used below only when
        // interfaceHeld is true, since otherwise the interface may have gone with the root.
        LDeviceCommunicationInterface* const seen = communication.Get();
        if (! interfaceHeld)
            communication = nullptr;
        // Lets the delivery go on a little later: a release that waited for
        // it cannot have returned before then.
        std::thread opener ([&gate] {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            gate.Proceed();
        });
        // Has to block here until the opener calls Proceed about 100 ms later. Returning sooner
        // would leave proceed false for the check that follows.
        root = nullptr;
        {
            std::lock_guard<std::mutex> lock (gate.mutex);
            EXPECT_TRUE (gate.proceed) << "the release returned while the delivery was still inside the root";
        }
        if (interfaceHeld)
        {
            EXPECT_FALSE (seen->IsDeliveryEnabled());
            EXPECT_EQ (nullptr, seen->GetReceiver());
            EXPECT_EQ (0, simulated.IsConnected());
        }
        // Must be reached in each round, because destroying a thread that is still joinable ends
        // the program. That is why the checks since its creation are EXPECTs, which do not return
        // early.
        opener.join();
        communication = nullptr;
    }
}
