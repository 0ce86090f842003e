// The device communication interface: built-in ids, the offline mode, calls
// through the simulated client library and the delivery of device updates.

#include "DeviceCommunicationInterface.h"

#include "ParamsTestHelpers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace KZ;
using namespace KZTest;

namespace
{

// A steady clock, so that a change of the system time cannot upset the waiting times measured
// below.
typedef std::chrono::steady_clock Clock;

long long MillisecondsSince (Clock::time_point start)
{
    // The cast cuts off fractions: 1499.9 ms counts as 1499, so a lower bound of 1500 holds only
    // once the full time has passed.
    return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
}

// Keeps each batch together with the thread that handed it over. Both vectors grow under one lock,
// so entry i of one belongs to entry i of the other. Device updates are recorded on the delivery
// thread while the test thread reads.
class RecordingReceiver : public DeviceCommunicationReceiver
{
public:
    int ReceiveParamValues (const ParamValues& values) override
    {
        std::lock_guard<std::mutex> lock (mMutex);
        mBatches.push_back (values);
        mThreads.push_back (std::this_thread::get_id());
        mChanged.notify_all();
        return 0;
    }

    // The tests get the answer to a range request through ReceiveParamValues as well, so this one
    // simply refuses.
    int ReceiveParamRanges (const ParamRanges&) override { return KZ_E_FAIL; }

    // The count is the total since construction, not since the last call, so a test that has
    // waited for 1 batch and expects 20 more waits for 21. False means the time ran out first.
    bool WaitForBatches (std::size_t count, unsigned ms = 10000)
    {
        std::unique_lock<std::mutex> lock (mMutex);
        // The condition is tested before the first sleep, so batches that came before the call
        // count too.
        return mChanged.wait_for (lock, std::chrono::milliseconds (ms), [&] { return mBatches.size() >= count; });
    }

    std::vector<ParamValues> Batches()
    {
        // The copy is made under the lock, so the caller can walk through it while the delivery
        // thread goes on adding batches.
        std::lock_guard<std::mutex> lock (mMutex);
        return mBatches;
    }

    std::vector<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        return mThreads;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<ParamValues> mBatches;
    std::vector<std::thread::id> mThreads;
};

// An interface with the simulated library loaded, a recording receiver and
// delivery on.
struct ConnectedInterface
{
    // Loads the library but connects no device: a test that needs device updates calls
    // ConnectDevice itself. The check is an EXPECT because a gtest ASSERT returns from its
    // function and cannot be used in a constructor.
    ConnectedInterface()
    {
        EXPECT_EQ (0, communication->LoadClient());
        communication->SetReceiver (&receiver);
        communication->SetDeliveryEnabled (true);
    }
    // This body runs before any member is destroyed, so the interface lets go of the receiver
    // while both still exist.
    ~ConnectedInterface() { communication->SetReceiver (nullptr); }

    // The order of the members matters. The simulation is built first and destroyed last, so it is
    // there for the whole life of the interface, and the interface goes before the receiver it was
    // given.
    SimulatedClient simulated;
    RecordingReceiver receiver;
    RCPtr<LDeviceCommunicationInterface> communication { new LDeviceCommunicationInterface() };
};

Array<Variant> DevicesOf (std::initializer_list<const char*> ids)
{
    Array<Variant> devices;
    for (const char* id : ids)
        devices.Add (TextValue (id));
    return devices;
}

} // namespace

//==============================================================================
// Before a client exists, and without a library.

TEST (DeviceCommunication, BuiltInIdsAnswerBeforeTheClientIsLoaded)
{
    // LoadClient is deliberately not called here: the answers below come from the interface alone.
    const RCPtr<LDeviceCommunicationInterface> communication (new LDeviceCommunicationInterface());
    struct Case
    {
        std::int32_t id;
        int result;
        Variant value;
    };
    // Three outcomes: -2, -9 and -10 have a built-in value, -8 gives -1, and 5 and -4 give
    // KZ_E_FAIL. The failing cases also expect the output to stay empty.
    const Case cases[] = {
        { -2, 0, Variant (true) },
        { -9, 0, TextValue ("Vell") },
        { -10, 0, TextValue ("KD31TestApp") },
        { -8, -1, Variant() },
        { 5, static_cast<int> (KZ_E_FAIL), Variant() },
        { -4, static_cast<int> (KZ_E_FAIL), Variant() },
    };
    for (const Case& c : cases)
    {
        // A new Variant for each case, so that a value left from the case before cannot pass for
        // an answer.
        Variant value;
        EXPECT_EQ (c.result, communication->GetParamValue (Descriptor (c.id), value)) << c.id;
        EXPECT_EQ (c.value, value) << c.id;
    }
    // Pins the bit pattern of the failure code. As a signed int it is -2147483640: negative, like
    // a library failure, yet distinct from the -1 of a call without library.
    EXPECT_EQ (static_cast<int> (0x80000008u), static_cast<int> (KZ_E_FAIL));
}

TEST (DeviceCommunication, WithoutTheLibraryEveryCallReportsMinusOneAndTheFailureIsLoggedOnce)
{
    // Declared before the scope that points the default library path at it, so the directory is
    // removed only after the path has been set back.
    TemporaryDirectory empty;
    LibraryDirectoryScope scope (empty.GetPath());
    const RCPtr<LDeviceCommunicationInterface> communication (new LDeviceCommunicationInterface());
    RecordingReceiver receiver;
    communication->SetReceiver (&receiver);

    // One capture spans both loads and every failing call, so the count after it shows that none
    // of them logs the failure again.
    std::string written = CapturedStderrOf ([&] {
        // The first call returns 0 although no library is found. The result tells whether this
        // call created the client, not whether the library is usable; the second call finds a
        // client and returns 1.
        EXPECT_EQ (0, communication->LoadClient());
        EXPECT_EQ (1, communication->LoadClient());

        // Ids -2, -9 and -10 had built-in answers before LoadClient. Once a client exists, even
        // one without library, they go to it and fail like the rest.
        for (std::int32_t id : { -2, -8, -9, -10, 5 })
        {
            Variant value;
            EXPECT_EQ (-1, communication->GetParamValue (Descriptor (id), value)) << id;
            EXPECT_EQ (-1, communication->SetParamValue (Descriptor (id), Int8 (1))) << id;
        }

        // The device is stored although the connection fails.
        EXPECT_EQ (-1, communication->ConnectDevice (TextValue ("KD31-SIM-0001")));
        Variant device;
        EXPECT_EQ (0, communication->GetDevice (device));
        EXPECT_EQ (TextValue ("KD31-SIM-0001"), device);

        // No remote device is ever reported.
        Array<Variant> devices;
        EXPECT_EQ (-1, communication->FindRemoteDevices (Array<GUID>(), devices));
        EXPECT_EQ (0u, devices.GetCount());
        const Clock::time_point start = Clock::now();
        EXPECT_EQ (KZ_E_FAIL, communication->WaitForDeviceListChange (Array<GUID>(), devices, 60000));
        // The time-out passed is 60000 ms, so a wait that kept searching in spite of the failure
        // would go far past this bound.
        EXPECT_LT (MillisecondsSince (start), 10000); // at once, not after the time-out
        DeviceInfo info;
        info.available = 1;
        EXPECT_EQ (-1, communication->GetDeviceInfo (Variant(), info));

        // Requests and the other calls addressed to the device.
        EXPECT_EQ (-1, communication->RequestParamValues (ParamDescriptors()));
        EXPECT_EQ (-1, communication->RequestParamValue (Descriptor (5)));
        ParamRanges ranges;
        EXPECT_EQ (-1, communication->GetParamRanges (ranges, 0));
        ParamValues values;
        EXPECT_EQ (-1, communication->GetParamValues (ParamDescriptors(), values));
        EXPECT_EQ (-1, communication->SetParamValues (values));
        EXPECT_EQ (-1, communication->DisconnectDevice());
        Variant text;
        EXPECT_EQ (-1, communication->GetDeviceTextParam (text));
        EXPECT_EQ (-1, communication->SetDeviceTextParam (TextValue ("x")));
    });
    EXPECT_EQ (1, CountOccurrences (written, "DeviceControlClientInterface: cannot load")) << written;

    // What the interface does without library all the same.
    EXPECT_TRUE (communication->IsDeviceConnected());
    EXPECT_TRUE (communication->IsClientConnected());
    Array<Variant> devices;
    // Unlike FindRemoteDevices, this succeeds without library and reports a single entry, which is
    // empty.
    EXPECT_EQ (0, communication->FindDevices (Array<GUID>(), devices));
    ASSERT_EQ (1u, devices.GetCount());
    EXPECT_TRUE (devices.GetAt (0).IsEmpty());
    // Starts at a value other than 0 to show that the call really writes the result.
    unsigned options = 7;
    EXPECT_EQ (0, communication->GetOptions (options));
    EXPECT_EQ (0u, options);
    // Id -4 is not sent to the library but handed to the receiver set above, so it succeeds where
    // the ids in the loop gave -1.
    EXPECT_EQ (0, communication->SetParamValue (Descriptor (-4), Variant (std::int64_t (1))));
    // The receiver is declared after the interface and so destroyed before it: without this the
    // interface would be left with a pointer to a dead object.
    communication->SetReceiver (nullptr);
}

TEST (DeviceCommunication, SettingNeedsAReceiverAndIdMinusFourReportsTheConnection)
{
    const RCPtr<LDeviceCommunicationInterface> communication (new LDeviceCommunicationInterface());
    // With no receiver even -4 fails, though it needs no client.
    for (std::int32_t id : { 5, -4, -8, -241 })
        EXPECT_EQ (KZ_E_FAIL, communication->SetParamValue (Descriptor (id), Variant (std::int64_t (7)))) << id;
    EXPECT_FALSE (communication->ReportConnectionParam (7));

    RecordingReceiver receiver;
    communication->SetReceiver (&receiver);
    EXPECT_EQ (0, communication->SetParamValue (Descriptor (-4), Variant (std::int64_t (7))));
    for (std::int32_t id : { -240, -241, -242 })
        EXPECT_EQ (KZ_E_FAIL, communication->SetParamValue (Descriptor (id), Int8 (1))) << id;
    EXPECT_EQ (KZ_E_FAIL, communication->SetParamValue (Descriptor (5), Int8 (1))); // no client

    // Handed over at once, on this thread: {[7, true], -4, empty}.
    ASSERT_EQ (1u, receiver.Batches().size());
    EXPECT_EQ (std::this_thread::get_id(), receiver.Threads()[0]);
    const std::vector<ParamValue> records = Decode (receiver.Batches()[0]);
    ASSERT_EQ (1u, records.size());
    // Ids are signed when a descriptor is made but unsigned in a decoded record: -4 reads back as
    // 4294967292, hence the cast.
    EXPECT_EQ (static_cast<std::uint32_t> (-4), records[0].descriptor.id);
    EXPECT_TRUE (records[0].descriptor.qualifier.IsEmpty());
    EXPECT_EQ (ListValue ({ Variant (std::int64_t (7)), Variant (true) }), records[0].value);
    communication->SetReceiver (nullptr);
}

//==============================================================================
// With the simulated library.

TEST (DeviceCommunication, ReadsAndWritesGoThroughTheLibrary)
{
    ConnectedInterface fixture;
    LDeviceCommunicationInterface& communication = *fixture.communication;
    // The fixture only loads the library, so the connection is made here.
    ASSERT_EQ (0, communication.ConnectDevice (Variant()));

    Variant value;
    EXPECT_EQ (0, communication.GetParamValue (Descriptor (-9), value));
    EXPECT_EQ (TextValue ("Vell"), value);
    EXPECT_EQ (0, communication.GetParamValue (Descriptor (-2), value));
    EXPECT_EQ (Variant (true), value);
    // Both ids also have built-in answers with the same values, so the results alone would not
    // tell where they came from. The count of 2 proves that the library was asked each time.
    EXPECT_EQ (2, fixture.simulated.GetCallCount ("VTDI_GetParamValue"));
    EXPECT_EQ (0, communication.GetParamValue (Descriptor (5), value));
    EXPECT_EQ (Int8 (0), value);
    // Reads as 0 > result: any negative code will do, since the device chooses it.
    EXPECT_GT (0, communication.GetParamValue (Descriptor (77), value)); // the device's own failure

    EXPECT_EQ (0, communication.SetParamValue (Descriptor (5), Int8 (2)));
    // Read from the simulation and not through the interface, so the write must have arrived at
    // the device.
    EXPECT_EQ (Int8 (2), fixture.simulated.DeviceValue (5));
    EXPECT_EQ (0, communication.SetDeviceTextParam (TextValue ("unit 7")));
    EXPECT_EQ (0, communication.GetDeviceTextParam (value));
    EXPECT_EQ (TextValue ("unit 7"), value);
    EXPECT_EQ (0, communication.SetParamValues (ValuesOf ({ Value (6, Int8 (1)), Value (7, Int8 (2)) })));
    EXPECT_EQ (Int8 (2), fixture.simulated.DeviceValue (7));

    ParamDescriptors which;
    const ParamDescriptor pair[] = { Descriptor (6), Descriptor (7) };
    which.SetFromArray (pair, 2);
    ParamValues values;
    EXPECT_EQ (0, communication.GetParamValues (which, values));
    // The values must come back in the order asked for, 6 then 7. The extra parentheses keep the
    // commas inside from splitting the macro's arguments.
    EXPECT_EQ ((std::vector<std::uint32_t> { 6, 7 }), ([&] {
                  std::vector<std::uint32_t> ids;
                  for (const ParamValue& record : Decode (values))
                      ids.push_back (record.descriptor.id);
                  return ids;
              }()));

    // Device information is about the device asked for, not the stored one.
    fixture.simulated.AddDevice ("KD31-SIM-0002", 0);
    DeviceInfo info;
    EXPECT_EQ (0, communication.GetDeviceInfo (TextValue ("KD31-SIM-0002"), info));
    // The 0 given to AddDevice above; the answer is about the second device although another one
    // is connected.
    EXPECT_EQ (0, info.available);
    EXPECT_GT (0, communication.GetDeviceInfo (TextValue ("nobody"), info));

    EXPECT_EQ (0, communication.DisconnectDevice());
    EXPECT_EQ (0, fixture.simulated.IsConnected());
}

TEST (DeviceCommunication, DeviceUpdatesReachTheReceiverInOrderOnTheDeliveryThread)
{
    ConnectedInterface fixture;
    LDeviceCommunicationInterface& communication = *fixture.communication;
    ASSERT_EQ (0, communication.ConnectDevice (Variant()));

    // The whole range, as one batch.
    ParamRange range;
    range.count = 53;
    ParamRanges ranges;
    SetFromArray (ranges, &range, 1);
    // The 0 only says that the request was accepted. The values come later, as a batch to the
    // receiver.
    ASSERT_EQ (0, communication.RequestParamRanges (ranges));
    // Waiting here fixes the answer as batch 0, so that change k below is found at index k.
    ASSERT_TRUE (fixture.receiver.WaitForBatches (1));
    EXPECT_EQ (53u, fixture.receiver.Batches()[0].GetPackedCount());

    // Changes made on the device, one batch each, in the order made.
    for (int k = 1; k <= 20; ++k)
        ASSERT_EQ (0, fixture.simulated.DeviceChange (k % 13, Int8 (k)));
    // The range answer and 20 changes make 21.
    ASSERT_TRUE (fixture.receiver.WaitForBatches (21));
    const std::vector<ParamValues> batches = fixture.receiver.Batches();
    for (int k = 1; k <= 20; ++k)
    {
        // Ids repeat after 13 changes but values do not: k = 1 and k = 14 both change id 1, with
        // values 1 and 14, so a swapped pair would be noticed.
        const std::vector<ParamValue> records = Decode (batches[static_cast<std::size_t> (k)]);
        ASSERT_EQ (1u, records.size());
        EXPECT_EQ (static_cast<std::uint32_t> (k % 13), records[0].descriptor.id);
        EXPECT_EQ (Int8 (k), records[0].value);
    }
    for (std::thread::id thread : fixture.receiver.Threads())
        EXPECT_NE (std::this_thread::get_id(), thread);

    // A request for one value is answered the same way.
    ASSERT_EQ (0, communication.RequestParamValue (Descriptor (-8)));
    // The count goes on from the 21 batches before, so the answer is the 22nd, at index 21.
    ASSERT_TRUE (fixture.receiver.WaitForBatches (22));
    EXPECT_EQ (static_cast<std::uint32_t> (-8), Decode (fixture.receiver.Batches()[21])[0].descriptor.id);
}

TEST (DeviceCommunication, BatchesArrivingWhileDeliveryIsOffAreDropped)
{
    ConnectedInterface fixture;
    LDeviceCommunicationInterface& communication = *fixture.communication;
    ASSERT_EQ (0, communication.ConnectDevice (Variant()));

    communication.SetDeliveryEnabled (false);
    ASSERT_EQ (0, fixture.simulated.DeviceChange (3, Int8 (1)));
    // The order of these waits matters. An empty queue proves nothing until the library has
    // finished sending, as the batch might not have arrived yet.
    ASSERT_EQ (0, fixture.simulated.WaitIdle (10000));
    ASSERT_TRUE (WaitUntil ([&] { return communication.GetQueuedBatchCount() == 0; }));
    communication.SetDeliveryEnabled (false); // waits for the drain that dropped it

    // Switching on any earlier could let the batch for id 3 through, if it were still being
    // drained.
    communication.SetDeliveryEnabled (true);
    ASSERT_EQ (0, fixture.simulated.DeviceChange (4, Int8 (2)));
    ASSERT_TRUE (fixture.receiver.WaitForBatches (1));
    // Waits for everything to settle before the batches are read, so that a late delivery of id 3
    // would be seen and not missed.
    ASSERT_EQ (0, fixture.simulated.WaitIdle (10000));
    ASSERT_TRUE (WaitUntil ([&] { return communication.GetQueuedBatchCount() == 0; }));
    communication.SetDeliveryEnabled (false);

    const std::vector<ParamValues> batches = fixture.receiver.Batches();
    ASSERT_EQ (1u, batches.size());
    EXPECT_EQ (4u, Decode (batches[0])[0].descriptor.id);
}

TEST (DeviceCommunication, SwitchingDeliveryOffWaitsForTheReceiver)
{
    SimulatedClient simulated;
    // Declared before the receiver and so destroyed after it, which is why the test detaches the
    // receiver at its end.
    const RCPtr<LDeviceCommunicationInterface> communication (new LDeviceCommunicationInterface());
    ASSERT_EQ (0, communication->LoadClient());

    // A receiver that holds the delivery thread until released.
    struct BlockingReceiver : DeviceCommunicationReceiver
    {
        int ReceiveParamValues (const ParamValues&) override
        {
            // Set before blocking, so the test can tell that a delivery is under way. It is atomic
            // because the test polls it without the mutex.
            entered.store (true);
            std::unique_lock<std::mutex> lock (mutex);
            // The wait gives up the mutex while it sleeps, so the test can set the flag. It holds
            // the mutex again on return, which protects the push that follows.
            released.wait (lock, [this] { return release; });
            sequence.push_back ("receiver returns");
            return 0;
        }
        int ReceiveParamRanges (const ParamRanges&) override { return KZ_E_FAIL; }

        std::atomic<bool> entered { false };
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        std::vector<std::string> sequence;
    } receiver;

    communication->SetReceiver (&receiver);
    communication->SetDeliveryEnabled (true);
    ASSERT_EQ (0, communication->ConnectDevice (Variant()));
    ASSERT_EQ (0, simulated.DeviceChange (2, Int8 (3)));
    // The switch-off must start while the receiver is inside its call; otherwise there would be
    // nothing to wait for.
    ASSERT_TRUE (WaitUntil ([&] { return receiver.entered.load(); }));

    std::atomic<bool> switchedOff { false };
    std::thread off ([&] {
        communication->SetDeliveryEnabled (false);
        std::lock_guard<std::mutex> lock (receiver.mutex);
        // Recorded after the call has returned. Had it returned too early, this entry would stand
        // before "receiver returns".
        receiver.sequence.push_back ("delivery off");
        switchedOff.store (true);
    });
    // Gives a wrong early return time to show. A thread that starts slowly cannot make the check
    // fail, because the flag then simply stays false.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_FALSE (switchedOff.load());
    {
        std::lock_guard<std::mutex> lock (receiver.mutex);
        // Changed under the mutex, so the receiver cannot test the flag, miss the notification and
        // then sleep on.
        receiver.release = true;
    }
    receiver.released.notify_all();
    off.join();
    EXPECT_EQ ((std::vector<std::string> { "receiver returns", "delivery off" }), receiver.sequence);
    communication->SetReceiver (nullptr);
}

TEST (DeviceCommunication, WaitingForADeviceListChangeSearchesEvery250Milliseconds)
{
    ConnectedInterface fixture;
    LDeviceCommunicationInterface& communication = *fixture.communication;

    // The list the library finds is the one passed in: unchanged until the time-out.
    Array<Variant> devices = DevicesOf ({ "KD31-SIM-0001" });
    Clock::time_point start = Clock::now();
    // The list is both the state to compare with and the result. 1 means that the time ran out
    // without a change.
    EXPECT_EQ (1, communication.WaitForDeviceListChange (Array<GUID>(), devices, 1500));
    EXPECT_GE (MillisecondsSince (start), 1500);
    // Searches at 0, 250, 500 and so on up to 1500 ms: 1500 / 250 = 6 pauses and 7 searches, the
    // last one at the time-out itself.
    EXPECT_EQ (7, fixture.simulated.GetSearchCount());

    // Even with no time to wait it searches once, which takes the count from 7 to 8.
    EXPECT_EQ (1, communication.WaitForDeviceListChange (Array<GUID>(), devices, 0));
    EXPECT_EQ (8, fixture.simulated.GetSearchCount());

    // A second device from the third search on: changed after two pauses.
    fixture.simulated.Reset();
    fixture.simulated.AddDeviceFromSearch ("KD31-SIM-0002", 3);
    start = Clock::now();
    // Searches at 0 and 250 ms find the old list and the one at 500 ms finds two devices, so the
    // call returns 0 well before its time-out.
    EXPECT_EQ (0, communication.WaitForDeviceListChange (Array<GUID>(), devices, 1500));
    EXPECT_GE (MillisecondsSince (start), 500);
    EXPECT_EQ (3, fixture.simulated.GetSearchCount());
    ASSERT_EQ (2u, devices.GetCount());
    EXPECT_EQ (TextValue ("KD31-SIM-0002"), devices.GetAt (1));

    // A failing search ends the wait at once.
    fixture.simulated.SetSearchResult (-5);
    // The library's -5 is turned into KZ_E_FAIL here, whereas the one-shot search returns it as it
    // is. The list keeps its two devices.
    EXPECT_EQ (KZ_E_FAIL, communication.WaitForDeviceListChange (Array<GUID>(), devices, 60000));
    EXPECT_EQ (2u, devices.GetCount());
}

TEST (DeviceCommunication, OneShotSearchPassesTheLibraryResultThrough)
{
    ConnectedInterface fixture;
    LDeviceCommunicationInterface& communication = *fixture.communication;
    fixture.simulated.AddDevice ("KD31-SIM-0002", 1);

    Array<Variant> devices;
    EXPECT_EQ (0, communication.FindRemoteDevices (Array<GUID>(), devices));
    ASSERT_EQ (2u, devices.GetCount());
    EXPECT_EQ (TextValue ("KD31-SIM-0001"), devices.GetAt (0));

    fixture.simulated.SetSearchResult (1);
    // Emptied so that the two entries afterwards must come from this search: a positive result
    // still fills the list, only a negative one leaves it alone.
    devices.RemoveAll();
    EXPECT_EQ (1, communication.FindRemoteDevices (Array<GUID>(), devices));
    EXPECT_EQ (2u, devices.GetCount());

    fixture.simulated.SetSearchResult (-5);
    EXPECT_EQ (-5, communication.FindRemoteDevices (Array<GUID>(), devices));
    EXPECT_EQ (2u, devices.GetCount()); // untouched
}

TEST (DeviceCommunication, MalformedBatchesFromTheLibraryAreRefused)
{
    ConnectedInterface fixture;
    LDeviceCommunicationInterface& communication = *fixture.communication;
    ASSERT_EQ (0, communication.ConnectDevice (Variant()));

    // A record that claims more bytes than the batch holds.
    const ByteVector bad = Concat ({ Record (400, 1, kVariantPackedList), { 1, 2, 3, 4 } });
    // The capture includes the wait for the library to go idle, so that a message written during
    // delivery is caught. A failed ASSERT in here leaves only the lambda, not the test.
    const std::string written = CapturedStderrOf ([&] {
        ASSERT_EQ (0, fixture.simulated.SendRawBatch (bad.data(), static_cast<std::uint32_t> (bad.size())));
        ASSERT_EQ (0, fixture.simulated.WaitIdle (10000));
    });
    EXPECT_NE (std::string::npos, written.find ("malformed update batch")) << written;

    // Later sound batches still arrive, and only they.
    ASSERT_EQ (0, fixture.simulated.DeviceChange (9, Int8 (4)));
    ASSERT_TRUE (fixture.receiver.WaitForBatches (1));
    ASSERT_EQ (0, fixture.simulated.WaitIdle (10000));
    ASSERT_TRUE (WaitUntil ([&] { return communication.GetQueuedBatchCount() == 0; }));
    // With the library idle, the queue empty and delivery off, the number of batches is final and
    // the exact count can be checked.
    communication.SetDeliveryEnabled (false);
    ASSERT_EQ (1u, fixture.receiver.Batches().size());
    EXPECT_EQ (9u, Decode (fixture.receiver.Batches()[0])[0].descriptor.id);
}

TEST (DeviceCommunication, ReleasingTheInterfaceDisconnectsAndReleasesTheLibrary)
{
    // Outlives the block below, so its call counts can be read after the interface is gone.
    SimulatedClient simulated;
    RecordingReceiver receiver;
    {
        const RCPtr<LDeviceCommunicationInterface> communication (new LDeviceCommunicationInterface());
        ASSERT_EQ (0, communication->LoadClient());
        communication->SetReceiver (&receiver);
        communication->SetDeliveryEnabled (true);
        ASSERT_EQ (0, communication->ConnectDevice (Variant()));
        // Exactly one reference is not a contained one: the pointer of this block. Its end must
        // therefore start the shutdown, whatever contained references the object still has.
        EXPECT_EQ (1, communication->GetRefCount() - communication->GetContainedRefCount());
    }
    EXPECT_EQ (0, simulated.IsConnected());
    EXPECT_EQ (1, simulated.GetCallCount ("VTDI_DisconnectDevice"));
    EXPECT_EQ (1, simulated.GetCallCount ("VTDI_ReleaseAll"));
    // The device can change on; nothing is delivered any more.
    EXPECT_EQ (0, simulated.DeviceChange (1, Int8 (1)));
    EXPECT_EQ (0, simulated.WaitIdle (10000));
    // The receiver was never detached, so it would have recorded any batch delivered after the
    // interface's end.
    EXPECT_EQ (0u, receiver.Batches().size());
}
