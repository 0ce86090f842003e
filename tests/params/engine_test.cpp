// The root module engine: start with and without the client library, the
// connection state, the device list, parameter changes as notifications.

#include "EngineFixture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>
#include <set>

using namespace KZ;
using namespace KZTest;

namespace
{

typedef std::chrono::steady_clock Clock;

std::vector<Delivered> Named (const std::vector<Delivered>& delivered, const std::string& name)
{
    std::vector<Delivered> named;
    for (const Delivered& d : delivered)
        if (d.name == name)
            named.push_back (d);
    return named;
}

const char* const kStateChange = "NID_PARAM_MODULE_STATE_CHANGE";
const char* const kConnection = "NID_DEVICE_CONNECTION_STATE_CHANGE";
const char* const kDeviceList = "NID_REMOTE_DEVICE_LIST_CHANGE";

} // namespace

//==============================================================================
// Without the client library.

TEST (RootModuleEngine, WithoutTheLibraryItStartsOfflineAndServesTheCache)
{
    TemporaryDirectory empty;
    LibraryDirectoryScope scope (empty.GetPath());
    EngineFixture<> fixture;
    LRootModuleEngine& engine = *fixture.engine;

    std::string written = CapturedStderrOf ([&] { EXPECT_EQ (0, engine.Start (0)); });
    EXPECT_EQ (1, CountOccurrences (written, "DeviceControlClientInterface: cannot load")) << written;

    // First the whole tree as one batch, then the state: connected.
    const std::vector<Delivered> started = fixture.Pump();
    ASSERT_EQ (2u, started.size());
    EXPECT_EQ (kStateChange, started[0].name);
    ASSERT_NE (nullptr, started[0].Batch());
    const std::vector<ParamValue> values = Decode (*started[0].Batch());
    ASSERT_EQ (53u, values.size());
    for (std::uint32_t id = 0; id < 53; ++id)
    {
        EXPECT_EQ (id, values[id].descriptor.id);
        EXPECT_EQ (id == 13 || id == 15 || id == 19, ! values[id].value.IsEmpty()) << id;
    }
    EXPECT_EQ (kConnection, started[1].name);
    EXPECT_EQ (LRootModuleEngine::kConnected, started[1].State());
    EXPECT_EQ (LRootModuleEngine::kConnected, engine.GetConnectionState());
    EXPECT_FALSE (engine.IsWorkerRunning());

    // A view's change lands in the cache and comes back as a notification.
    written = CapturedStderrOf ([&] {
        EXPECT_EQ (0, engine.SetParamValue (Descriptor (5), Int8 (2)));
        const std::vector<Delivered> changed = fixture.Pump();
        ASSERT_EQ (1u, changed.size());
        ASSERT_NE (nullptr, changed[0].Pair());
        EXPECT_EQ (5u, changed[0].Pair()->GetKey().id);
        EXPECT_EQ (Int8 (2), changed[0].Pair()->GetValue());
        Variant value;
        EXPECT_EQ (0, engine.GetParamValue (Descriptor (5), value));
        EXPECT_EQ (Int8 (2), value);

        // No remote device, ever; polling stays off.
        EXPECT_EQ (KZ_E_FAIL, engine.EnableDeviceListPolling (true));
        EXPECT_EQ (KZ_E_FAIL, engine.EnableDeviceListPolling (true));
        EXPECT_EQ (0, engine.EnableDeviceListPolling (false));
        Array<Variant> devices;
        EXPECT_GT (0, engine.GetDeviceList (devices));
        EXPECT_EQ (0u, devices.GetCount());
        DeviceInfo info;
        EXPECT_GT (0, engine.GetDeviceInfo (Variant(), info));
        EXPECT_FALSE (engine.IsWorkerRunning());
    });
    EXPECT_EQ ("", written); // the load failure was logged once, at the start
    EXPECT_EQ (0u, fixture.Pump().size());
}

TEST (RootModuleEngine, SettingBeforeTheDeviceIsConnectedIsRefused)
{
    EngineFixture<> fixture;
    int result = 0;
    const std::string written =
        CapturedStderrOf ([&] { result = fixture.engine->SetParamValue (Descriptor (5), Int8 (2)); });
    EXPECT_EQ (KZ_E_FAIL, result);
    EXPECT_EQ ("LRootModuleEngine::SetParamValue failed because device is not connected.\n", written);
    EXPECT_EQ (0u, fixture.Pump().size());
}

TEST (RootModuleEngine, ParamValuesOfARangeFillTheListFromTheStartIndex)
{
    TemporaryDirectory empty;
    LibraryDirectoryScope scope (empty.GetPath());
    EngineFixture<> fixture;
    LRootModuleEngine& engine = *fixture.engine;
    CapturedStderrOf ([&] { engine.Start (0); });
    fixture.Pump();
    EXPECT_EQ (0, engine.SetParamValue (Descriptor (51), Int8 (7)));

    Array<ParamValue> values;
    ParamRange range;
    range.first = 50;
    range.count = 3;
    EXPECT_EQ (0, engine.GetParamValues (range, values, 1));
    ASSERT_EQ (4u, values.GetCount());
    for (std::uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ (50u + k, values.GetAt (1 + k).descriptor.id);
    EXPECT_EQ (Int8 (7), values.GetAt (2).value);

    // A range running past the largest id wraps into the negative ids
    // instead of overflowing.
    range.first = 0x7FFFFFFE;
    range.count = 3;
    CapturedStderrOf ([&] { EXPECT_EQ (0, engine.GetParamValues (range, values, -1)); });
    ASSERT_EQ (3u, values.GetCount());
    EXPECT_EQ (0x7FFFFFFEu, values.GetAt (0).descriptor.id);
    EXPECT_EQ (0x7FFFFFFFu, values.GetAt (1).descriptor.id);
    EXPECT_EQ (0x80000000u, values.GetAt (2).descriptor.id);
}

TEST (RootModuleEngine, ChangesOfOneOrTwoValuesAreSingleNotificationsMoreAreOneBatch)
{
    TemporaryDirectory empty;
    LibraryDirectoryScope scope (empty.GetPath());
    EngineFixture<> fixture;
    CapturedStderrOf ([&] { fixture.engine->Start (0); });
    fixture.Pump();

    Array<ParamValue> two;
    two.Add (Value (3, Int8 (1)));
    two.Add (Value (-2, Variant (true)));
    LRootModuleEngine::PublishChanges (fixture.engine.Get(), two);
    std::vector<Delivered> delivered = fixture.Pump();
    ASSERT_EQ (2u, delivered.size());
    EXPECT_EQ (3u, delivered[0].Pair()->GetKey().id);
    EXPECT_EQ (static_cast<std::uint32_t> (-2), delivered[1].Pair()->GetKey().id);
    EXPECT_STREQ ("4294967294", delivered[1].Pair()->ToString().GetCString());

    two.Add (Value (4, Int8 (2)));
    LRootModuleEngine::PublishChanges (fixture.engine.Get(), two);
    delivered = fixture.Pump();
    ASSERT_EQ (1u, delivered.size());
    ASSERT_NE (nullptr, delivered[0].Batch());
    EXPECT_EQ (3u, delivered[0].Batch()->GetPackedCount());

    LRootModuleEngine::PublishChanges (fixture.engine.Get(), Array<ParamValue>());
    EXPECT_EQ (0u, fixture.Pump().size());
}

TEST (RootModuleEngine, ChangeRequestsPostedToTheCentreSetParameters)
{
    TemporaryDirectory empty;
    LibraryDirectoryScope scope (empty.GetPath());
    EngineFixture<> fixture;

    // Before the start nothing is handled.
    const RCPtr<LNotification> early =
        LNotification::Create ("NID_PARAM_MODULE_CHANGE_REQ", new LParamValuePair (Descriptor (7), Int8 (1)));
    EXPECT_EQ (0, fixture.engine->ReceiveNotification (RCPtr<LNotificationDistributor> (fixture.center), early));

    CapturedStderrOf ([&] { fixture.engine->Start (0); });
    fixture.Pump();

    EXPECT_EQ (0, PostNotification (RCPtr<LNotificationQueue> (fixture.center), "NID_PARAM_MODULE_CHANGE_REQ",
                                    RCPtr<LRefCountedObject> (new LParamValuePair (Descriptor (7), Int8 (1)))));
    // The request is delivered, and then the change it made.
    std::vector<Delivered> delivered = fixture.Pump();
    ASSERT_EQ (1u, delivered.size());
    EXPECT_EQ (7u, delivered[0].Pair()->GetKey().id);

    // Another payload: only reported; both are handled (1).
    const RCPtr<LNotification> wrong = LNotification::Create ("NID_PARAM_MODULE_CHANGE_REQ", new LHolder<unsigned>());
    int result = 0;
    const std::string written = CapturedStderrOf (
        [&] { result = fixture.engine->ReceiveNotification (RCPtr<LNotificationDistributor> (fixture.center), wrong); });
    EXPECT_EQ (1, result);
    EXPECT_TRUE (IsAssertionFrom (written, "RootModuleEngine.cpp")) << written;
    EXPECT_EQ (0u, fixture.Pump().size());
}

namespace
{

class UnregisterableEngine : public LRootModuleEngine
{
protected:
    KZRESULT RegisterHandlers() override { return KZ_E_FAIL; }
};

} // namespace

TEST (RootModuleEngine, AHandlerThatCannotBeRegisteredStopsTheStart)
{
    EngineFixture<UnregisterableEngine> fixture;
    const std::string text = ExceptionTextOf ([&] { fixture.engine->Start (0); });
    EXPECT_TRUE (StartsWith (text, "Failed Result : KZRESULT = -2147483640 :  : ")) << text;
    EXPECT_NE (std::string::npos, text.find ("RootModuleEngine.cpp : Line ")) << text;
}

TEST (RootModuleEngine, TheApplicationsEngineIsFoundOnceRegistered)
{
    RCPtr<LRootModuleEngine> found;
    const std::string written = CapturedStderrOf ([&] { found = GetRootModuleEngine(); });
    EXPECT_TRUE (found == nullptr);
    EXPECT_TRUE (IsAssertionFrom (written, "RootModuleEngine.cpp")) << written;

    EngineFixture<> fixture;
    SetApplicationRootModuleEngine (fixture.engine.Get());
    EXPECT_EQ (fixture.engine.Get(), GetRootModuleEngine().Get());
}

TEST (RootModuleEngine, ADestroyedEngineIsNoLongerFound)
{
    RCPtr<LRootModuleEngine> registered (new LRootModuleEngine());
    RCPtr<LRootModuleEngine> other (new LRootModuleEngine());
    SetApplicationRootModuleEngine (registered.Get());
    other = nullptr;
    EXPECT_EQ (registered.Get(), GetRootModuleEngine().Get()) << "another engine's end leaves the registration";

    registered = nullptr;
    RCPtr<LRootModuleEngine> found;
    const std::string written = CapturedStderrOf ([&] { found = GetRootModuleEngine(); });
    EXPECT_TRUE (found == nullptr);
    EXPECT_TRUE (IsAssertionFrom (written, "RootModuleEngine.cpp")) << written;
}

namespace
{

// Long enough for a loaded machine; a broken engine fails instead of hanging.
constexpr unsigned kPatienceMs = 20000;

// An engine whose destruction, once begun, waits until the test has looked it
// up: the lookup comes while the engine's count is 0 and its entry is still
// registered.
class SlowlyDestroyedEngine : public LRootModuleEngine
{
public:
    SlowlyDestroyedEngine (const RCPtr<LEvent>& dying, const RCPtr<LEvent>& lookedUp)
        : mDying (dying), mLookedUp (lookedUp)
    {
    }

    ~SlowlyDestroyedEngine() override
    {
        mDying->Set();
        mLookedUp->Wait (kPatienceMs);
    }

private:
    const RCPtr<LEvent> mDying;
    const RCPtr<LEvent> mLookedUp;
};

} // namespace

TEST (RootModuleEngine, ALookupDuringTheEnginesDestructionFindsNothing)
{
    const RCPtr<LEvent> dying (new LEvent (true));
    const RCPtr<LEvent> lookedUp (new LEvent (true));
    RCPtr<LRootModuleEngine> engine (new SlowlyDestroyedEngine (dying, lookedUp));
    SetApplicationRootModuleEngine (engine.Get());
    std::thread destroyer ([&engine] { engine = nullptr; });
    ASSERT_EQ (kWaitSignalled, dying->Wait (kPatienceMs));

    RCPtr<LRootModuleEngine> found;
    const std::string written = CapturedStderrOf ([&] { found = GetRootModuleEngine(); });
    lookedUp->Set();
    destroyer.join();
    // A dying engine handed out would be destroyed a second time here.
    EXPECT_TRUE (found == nullptr);
    EXPECT_TRUE (IsAssertionFrom (written, "RootModuleEngine.cpp")) << written;
}

// Lookups on two threads against engines registered, used and released on
// another: a lookup gets a live engine it holds a reference to, or nothing.
TEST (RootModuleEngine, LookupsRaceEnginesCreatedAndReleasedOnAnotherThread)
{
    constexpr int kEngines = 200;
    std::atomic<bool> registered { false };
    std::atomic<bool> done { false };
    std::atomic<int> hits { 0 };
    const std::string written = CapturedStderrOf ([&] {
        auto lookUp = [&] {
            while (! done.load())
            {
                if (! registered.load())
                {
                    std::this_thread::yield();
                    continue;
                }
                const RCPtr<LRootModuleEngine> found = GetRootModuleEngine();
                if (found == nullptr)
                    continue;
                // Its lock and state are those of a live engine.
                EXPECT_EQ (LRootModuleEngine::kDisconnected, found->GetConnectionState());
                EXPECT_GE (found->GetRefCount(), 1);
                hits.fetch_add (1);
            }
        };
        std::thread first (lookUp);
        std::thread second (lookUp);
        for (int i = 0; i < kEngines; ++i)
        {
            RCPtr<LRootModuleEngine> engine (new LRootModuleEngine());
            SetApplicationRootModuleEngine (engine.Get());
            const int before = hits.load();
            registered.store (true);
            // Released once some lookup has had it; the last reference may be
            // a lookup's.
            const auto end = Clock::now() + std::chrono::milliseconds (kPatienceMs);
            while (hits.load() == before && Clock::now() < end)
                std::this_thread::yield();
            engine = nullptr;
            registered.store (false);
        }
        done.store (true);
        first.join();
        second.join();
    });
    EXPECT_GE (hits.load(), kEngines);
    SetApplicationRootModuleEngine (nullptr);
    // Lookups that came during a release found nothing and said so. A lookup
    // that takes its reference while the owner's last release is under way
    // trips the release's check of the count (the engine then goes with the
    // lookup's reference). Nothing else may be reported; reports of two
    // threads may run into each other's lines.
    const std::regex expected ("JUCE Assertion failure in (RootModuleEngine|RefCountedObject)\\.cpp:[0-9]+"
                               "|\\S+ RefCount == 2 after RemoveContainedReferences \\(ContainedRefCount == 0\\)");
    const std::string rest = std::regex_replace (written, expected, "");
    EXPECT_EQ (std::string::npos, rest.find_first_not_of (" \n")) << written;
}

namespace
{

// An engine whose worker, once started, waits for a gate and then needs the
// engine's lock (as the real loop does) before it ends; counts its runs.
class GatedWorkerEngine : public LRootModuleEngine
{
public:
    int Run (const RCPtr<LRefCountedObject>&) override
    {
        // As the real loop: the threader's reference is the engine's own while
        // the run lasts, so the owner's last release stops and joins the
        // worker instead of leaving the last reference to the worker itself.
        AdjustContainedRefCount (+1);
        {
            std::unique_lock<std::mutex> lock (mutex);
            ++runs;
            changed.notify_all();
            changed.wait (lock, [this] { return open; });
        }
        GetConnectionState();
        AdjustContainedRefCount (-1);
        return 0;
    }

    bool WaitForRuns (int count)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::seconds (10), [&] { return runs >= count; });
    }

    void Open()
    {
        std::lock_guard<std::mutex> lock (mutex);
        open = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    int runs = 0;
    bool open = false;
};

} // namespace

// A connection started while the worker is stopping restarts the worker: the
// start waits for the stopping run outside the engine's lock, which that run
// needs to end.
TEST (RootModuleEngine, ConnectingWhileTheWorkerStopsRestartsIt)
{
    SimulatedClient simulated;
    EngineFixture<GatedWorkerEngine> fixture;
    GatedWorkerEngine& engine = *fixture.engine;
    ASSERT_EQ (0, engine.Start (0));
    ASSERT_GE (engine.EnableDeviceListPolling (true), 0);
    ASSERT_TRUE (engine.WaitForRuns (1)) << "polling runs the worker";
    ASSERT_EQ (0, engine.EnableDeviceListPolling (false)); // nothing left to do: asked to stop

    std::thread opener ([&engine] {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        engine.Open();
    });
    const std::string written =
        CapturedStderrOf ([&] { EXPECT_EQ (0, engine.ConnectToDevice (TextValue ("KD31-SIM-0001"), false)); });
    opener.join();
    EXPECT_TRUE (engine.WaitForRuns (2)) << "the worker was not started again";
    EXPECT_FALSE (IsAssertionFrom (written, "RootModuleEngine.cpp")) << written;
}

//==============================================================================
// With the simulated library.

TEST (RootModuleEngine, WithTheLibraryItConnectsAndPublishesTheDevicesChanges)
{
    SimulatedClient simulated;
    EngineFixture<> fixture;
    LRootModuleEngine& engine = *fixture.engine;
    ASSERT_EQ (0, engine.Start (0));
    EXPECT_EQ (1, simulated.IsConnected());
    EXPECT_EQ (LRootModuleEngine::kConnected, engine.GetConnectionState());

    // The device's answer to the range request arrives as changes: every
    // value the device has that differs from the cache (the monitors' agree).
    std::vector<Delivered> all;
    std::set<std::uint32_t> changed;
    ASSERT_TRUE (fixture.PumpUntil (kStateChange, [&] (const Delivered& d) {
        if (d.Pair() != nullptr && d.Pair()->GetKey().id < 53)
            changed.insert (d.Pair()->GetKey().id);
        return changed.size() == 50;
    }, &all));
    EXPECT_EQ (0u, changed.count (13));
    // The connection is announced when Connect returns, while the answer's
    // changes come in on the library's thread: either may be first.
    if (Named (all, kConnection).empty())
    {
        ASSERT_TRUE (fixture.PumpUntil (kConnection, [] (const Delivered&) { return true; }, &all));
    }
    ASSERT_EQ (1u, Named (all, kConnection).size());

    // A change on the device reaches the views; a view's change reaches the device.
    ASSERT_EQ (0, simulated.DeviceChange (30, Int8 (1)));
    ASSERT_TRUE (fixture.PumpUntil (kStateChange, [] (const Delivered& d) {
        return d.Pair() != nullptr && d.Pair()->GetKey().id == 30 && d.Pair()->GetValue() == Int8 (1);
    }));
    EXPECT_EQ (0, engine.SetParamValue (Descriptor (21), Int8 (2)));
    EXPECT_EQ (Int8 (2), simulated.DeviceValue (21));
    Variant value;
    EXPECT_EQ (0, engine.GetParamValue (Descriptor (-9), value));
    EXPECT_EQ (TextValue ("Vell"), value);

    Array<Variant> devices;
    EXPECT_EQ (0, engine.GetDeviceList (devices));
    ASSERT_EQ (1u, devices.GetCount());
    EXPECT_EQ (TextValue ("KD31-SIM-0001"), devices.GetAt (0));
}

TEST (RootModuleEngine, PollingKeepsTheDeviceListCurrent)
{
    SimulatedClient simulated;
    simulated.AddDevice ("KD31-SIM-0002", 1);
    EngineFixture<> fixture;
    LRootModuleEngine& engine = *fixture.engine;
    ASSERT_EQ (0, engine.Start (0));

    EXPECT_EQ (0, engine.EnableDeviceListPolling (true));
    EXPECT_TRUE (engine.IsWorkerRunning());
    ASSERT_TRUE (fixture.PumpUntil (kDeviceList, [] (const Delivered& d) { return d.Count() == 2; }));

    simulated.AddDevice ("KD31-SIM-0003", 1);
    ASSERT_TRUE (fixture.PumpUntil (kDeviceList, [] (const Delivered& d) { return d.Count() == 3; }));
    Array<Variant> devices;
    EXPECT_EQ (0, engine.GetDeviceList (devices));
    EXPECT_EQ (3u, devices.GetCount());

    simulated.RemoveDevice ("KD31-SIM-0002");
    ASSERT_TRUE (fixture.PumpUntil (kDeviceList, [] (const Delivered& d) { return d.Count() == 2; }));

    // Releasing the engine stops the worker within the stop limit.
    EXPECT_EQ (0, engine.EnableDeviceListPolling (true));
    const Clock::time_point start = Clock::now();
    fixture.engine = nullptr;
    EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count(), 10000);
    EXPECT_EQ (0, simulated.IsConnected());
}

namespace
{

// An interface that reports the connection as the library sees it, so that
// a refused connection shows as "not connected".
class ReportingInterface : public LDeviceCommunicationInterface
{
public:
    bool IsDeviceConnected() override
    {
        static SimulatedClient simulated (false);
        return simulated.IsConnected() == 1;
    }
};

class ReportingEngine : public LRootModuleEngine
{
protected:
    RCPtr<LDeviceCommunicationInterface> CreateCommunicationInterface() override
    {
        return RCPtr<LDeviceCommunicationInterface> (new ReportingInterface());
    }
};

} // namespace

TEST (RootModuleEngine, ARefusedConnectionWithRetryIsPendingUntilTheWorkerConnects)
{
    SimulatedClient simulated;
    EngineFixture<ReportingEngine> fixture;
    LRootModuleEngine& engine = *fixture.engine;
    ASSERT_EQ (0, engine.Start (0));
    EXPECT_EQ (LRootModuleEngine::kConnected, engine.GetConnectionState());
    fixture.Pump();

    simulated.SetConnectResult (-7);
    EXPECT_EQ (-7, engine.ConnectToDevice (TextValue ("KD31-SIM-0001"), true));
    EXPECT_EQ (LRootModuleEngine::kConnecting, engine.GetConnectionState());
    EXPECT_TRUE (engine.IsWorkerRunning());
    std::vector<Delivered> states = Named (fixture.Pump(), kConnection);
    ASSERT_EQ (1u, states.size());
    EXPECT_EQ (LRootModuleEngine::kConnecting, states[0].State());

    // The device accepts again: the worker connects, once.
    simulated.SetConnectResult (0);
    std::vector<Delivered> all;
    ASSERT_TRUE (fixture.PumpUntil (kConnection, [] (const Delivered& d) { return d.State() == LRootModuleEngine::kConnected; }, &all));
    EXPECT_EQ (1u, Named (all, kConnection).size());
    EXPECT_EQ (LRootModuleEngine::kConnected, engine.GetConnectionState());
    EXPECT_EQ (1, simulated.IsConnected());

    // Without the retry flag a refusal only clears the target.
    simulated.SetConnectResult (-7);
    EXPECT_EQ (-7, engine.ConnectToDevice (TextValue ("KD31-SIM-0001"), false));
    EXPECT_EQ (LRootModuleEngine::kDisconnected, engine.GetConnectionState());
    Variant target = Int8 (1);
    engine.GetTargetDevice (target);
    EXPECT_TRUE (target.IsEmpty());
    const std::string written = CapturedStderrOf ([&] { EXPECT_EQ (KZ_E_FAIL, engine.SetParamValue (Descriptor (1), Int8 (1))); });
    EXPECT_NE (std::string::npos, written.find ("device is not connected"));
}
