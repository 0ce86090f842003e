// The device status checker, MIDI clients and the encoder client on the
// simulated bus, with the application's MIDI manager and notification centre.
#include "MidiAndAudio/Midi/Juce/MidiComm.h"
#include "MidiAndAudio/Midi/MidiDeviceStatusChecker.h"
#include "Notification/NotificationCenter.h"
#include "TestAppCommon/Midi/MidiClient.h"
#include "TestAppCommon/Midi/MidiManager.h"
#include "TestAppCommon/Midi/MidiMessageHelpers.h"
#include "MidiTestSupport.h"
#include "CallbackHold.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace midi_client_test
{

using namespace KZ;
using namespace MidiTest;
using KZ::Sim::SimMidiBus;

namespace
{

// One connection report cut down to what the tests compare. The ID tells an input report from an
// output one, and in the expectations below status 1 goes with a device that left and 0 with one
// that came back.
struct Report
{
    std::string id;
    std::string name;
    int status;
    bool operator== (const Report& o) const { return id == o.id && name == o.name && status == o.status; }
};

// gtest prints the values of a failed comparison through this operator; without it a Report would
// show up as raw bytes.
std::ostream& operator<< (std::ostream& out, const Report& r)
{
    return out << r.id << " " << r.name << " " << r.status;
}

const std::string kIn = "NID_MIDI_INPUT_DEVICE_CONNECTION_STATUS_CHANGED";
const std::string kOut = "NID_MIDI_OUTPUT_DEVICE_CONNECTION_STATUS_CHANGED";

// The vector has no lock, so reports may only arrive on the thread that reads them. The fixture
// sees to that by having the centre's queue processed in Pump, on the test thread.
class StatusRecorder : public LNotificationClient
{
public:
    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>&,
                                                       const ConstRCPtr<LNotification>& notification) override
    {
        // A payload of another type makes the cast give null, and the notification is then passed
        // over without an entry.
        const auto* payload = dynamic_cast<const LMidiDeviceConnectionStatusChangedNotification*> (notification->GetPayload().Get());
        if (payload != nullptr)
            reports.push_back ({ notification->GetID(), payload->name.GetData(), payload->status });
        return 1;
    }
    std::vector<Report> reports;
};

// Messages come in on the delivery thread while the test thread waits and reads, hence the
// waitable log instead of a plain vector.
class Receiver : public LMidiClientCallbackReceiver
{
public:
    void OnMidiMessage (const MidiMessage& message, std::uint32_t) override { messages.Add (B (message)); }
    // The wait is bounded and its result tells whether enough messages came, so a lost message
    // fails the caller's assertion and does not hang the run.
    bool WaitFor (std::size_t count, int ms = 3000) { return messages.WaitFor (count, ms); }
    std::vector<MidiBytes> Get() { return messages.Get(); }

private:
    WaitableLog<MidiBytes> messages;
};

// Writes one character per call, so a single string comparison checks the number, the kind and the
// order of the steps.
class Encoder : public LEncoderMidiClientCallbackReceiver
{
public:
    void OnEncoderValueDecreased() override { calls += "-"; }
    void OnEncoderValueIncreased() override { calls += "+"; }
    std::string calls; // written on the delivery thread, read after a wait
};

// Gives each test a simulated board, a manager installed as the application's, and a recorder of
// connection reports. The clients under test are created from names and a receiver alone, yet they
// have to end up on this manager's port layer, which is why SetUp installs it.
class MidiClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The board comes before the manager, which looks at the devices as it is created in order
        // to log them.
        bus.AddDefaultBoard();
        manager = LMidiManager::Create();
        ASSERT_NE (manager, nullptr);
        ASSERT_NE (manager->GetMidiComm(), nullptr);
        SetApplicationMidiManager (manager);
        center = GetApplicationNotificationCenter();
        const RCPtr<LNotificationDistributor> distributor (center.Get());
        recorder = new StatusRecorder();
        // One recorder takes both IDs, so input and output reports land in one list in the order
        // they were delivered. The checker tests compare that order.
        recorder->RegisterForNotification (distributor, kIn.c_str());
        recorder->RegisterForNotification (distributor, kOut.c_str());
    }

    // Leftover reports are pumped out first, because the centre belongs to the application and
    // could otherwise carry them into the next test. The recorder leaves its distributors before
    // its reference is dropped, and the manager is taken from the application before the fixture
    // lets go of it.
    void TearDown() override
    {
        Pump();
        recorder->UnregisterFromAllDistributors();
        recorder = nullptr;
        SetApplicationMidiManager (nullptr);
        manager = nullptr;
    }

    // Goes on until the centre reports nothing more to do, so notifications posted by a handler
    // during the loop are taken as well.
    void Pump()
    {
        while (center->ProcessQueue (false))
        {
        }
    }

    // Swapping empties the recorder, so every call returns what came since the call before. That
    // is how a second poll without changes can be expected to give an empty list.
    std::vector<Report> TakeReports()
    {
        Pump();
        std::vector<Report> reports;
        reports.swap (recorder->reports);
        return reports;
    }

    // A device's first state is taken when it is added, so what is plugged in at the time of this
    // call decides what later counts as a change. The order of the names is also the order of the
    // reports.
    RCPtr<LMidiDeviceStatusChecker> Checker (std::vector<const char*> inputs, std::vector<const char*> outputs)
    {
        RCPtr<LMidiDeviceStatusChecker> checker = LMidiDeviceStatusChecker::Create (manager->GetMidiComm());
        for (const char* name : inputs)
            checker->AddInputDevice (name);
        for (const char* name : outputs)
            checker->AddOutputDevice (name);
        return checker;
    }

    // Declared first and so destroyed last, after the manager and whatever still uses its ports.
    SimMidiBus bus;
    RCPtr<LMidiManager> manager;
    RCPtr<LNotificationCenter> center;
    RCPtr<StatusRecorder> recorder;
};

} // namespace

// Opens by name through a manager with a port layer and through one without. The log lines
// themselves are checked in MidiManagerLog below.
TEST_F (MidiClientTest, ManagerLogsDevicesAndOpensThroughItsPortLayer)
{
    RCPtr<LRefCountedObject> handle;
    EXPECT_EQ (manager->OpenCapturePort ("VestrelBoard (1)", handle), KZ_OK);
    EXPECT_NE (handle, nullptr);
    EXPECT_TRUE (manager->IsRenderPortAvailable ("VestrelBoard (2)"));
    EXPECT_FALSE (manager->IsCapturePortAvailable ("Nothing"));

    // The name asked for is one that the fixture's manager has just opened, so the failure comes
    // from the missing port layer and not from the name.
    const RCPtr<LMidiManager> none = LMidiManager::CreateWith (nullptr);
    RCPtr<LRefCountedObject> other;
    EXPECT_EQ (none->OpenCapturePort ("VestrelBoard (1)", other), KZ_E_FAIL);
    EXPECT_EQ (none->OpenRenderPort ("VestrelBoard (1)", other), KZ_E_FAIL);
    EXPECT_EQ (none->GetMidiComm(), nullptr);
}

TEST_F (MidiClientTest, CheckerReportsChangesOnlyAndOutputsOnlyWhileInputsArePresent)
{
    // Both devices are present when added, so the checker starts with both marked connected.
    RCPtr<LMidiDeviceStatusChecker> checker = Checker ({ "VestrelBoard (1)" }, { "Midi Through" });
    checker->Poll();
    EXPECT_TRUE (TakeReports().empty()) << "present at start-up: never reported";

    ASSERT_TRUE (bus.Unplug ("VestrelBoard"));
    ASSERT_TRUE (bus.Unplug ("Midi Through"));
    // Two devices are gone but a single report is due: with an input away the poll does not get as
    // far as the outputs, and "Midi Through" keeps its old state.
    checker->Poll();
    EXPECT_EQ (TakeReports(), (std::vector<Report> { { kIn, "VestrelBoard (1)", 1 } }));
    EXPECT_TRUE (checker->GetOutputs().GetAtConst (0).connected) << "outputs not probed while an input is away";
    // The input's absence is already recorded, so polling again finds no change.
    checker->Poll();
    EXPECT_TRUE (TakeReports().empty());

    ASSERT_TRUE (bus.Replug ("VestrelBoard"));
    // One poll gives both reports. The input is found again (status 0), which makes the inputs
    // complete, so the outputs are probed in the same poll and the earlier loss of "Midi Through"
    // (status 1) comes out now.
    checker->Poll();
    EXPECT_EQ (TakeReports(), (std::vector<Report> { { kIn, "VestrelBoard (1)", 0 }, { kOut, "Midi Through", 1 } }));
    checker->Poll();
    EXPECT_TRUE (TakeReports().empty());
}

TEST_F (MidiClientTest, CheckerCases)
{
    // Absent when added, present later: one connected report.
    ASSERT_TRUE (bus.Unplug ("VestrelBoard"));
    // Port (2) is listed before port (1), so the order expected below can come from the list but
    // not from sorting by name or device position.
    RCPtr<LMidiDeviceStatusChecker> late = Checker ({ "VestrelBoard (2)", "VestrelBoard (1)" }, {});
    EXPECT_FALSE (late->GetInputs().GetAtConst (0).connected);
    // Still absent, as when it was added: no change and no report.
    late->Poll();
    EXPECT_TRUE (TakeReports().empty());
    ASSERT_TRUE (bus.Replug ("VestrelBoard"));
    late->Poll();
    // The second poll must add nothing to the two reports of the first.
    late->Poll();
    EXPECT_EQ (TakeReports(), (std::vector<Report> { { kIn, "VestrelBoard (2)", 0 }, { kIn, "VestrelBoard (1)", 0 } }))
        << "two inputs in list order";

    // No inputs: outputs are probed at every poll.
    RCPtr<LMidiDeviceStatusChecker> outputsOnly = Checker ({}, { "VestrelBoard (2)" });
    // The output was present when its checker was made, so leaving is a change and gives one
    // report with status 1.
    ASSERT_TRUE (bus.Unplug ("VestrelBoard"));
    outputsOnly->Poll();
    EXPECT_EQ (TakeReports(), (std::vector<Report> { { kOut, "VestrelBoard (2)", 1 } }));
    // The board is put back so that the next checker asks for a device that is really there. Its
    // absence can then only come from the missing port layer.
    ASSERT_TRUE (bus.Replug ("VestrelBoard"));

    // Without a port layer everything is absent and nothing is ever posted.
    RCPtr<LMidiDeviceStatusChecker> blind = LMidiDeviceStatusChecker::Create (nullptr);
    blind->AddInputDevice ("VestrelBoard (1)");
    blind->Poll();
    EXPECT_FALSE (blind->GetInputs().GetAtConst (0).connected);
    EXPECT_EQ (blind->GetMidiComm(), nullptr);
    EXPECT_TRUE (TakeReports().empty());
}

TEST_F (MidiClientTest, ReportedNameKeepsTheCaseItWasAddedWith)
{
    // An open port is found ignoring case, so the lower-case name probes it.
    RCPtr<LRefCountedObject> held;
    // The handle has to stay held until the poll. A name that differs in case opens no new port,
    // so without this open one the checker would start with the device absent, and the unplugging
    // would be no change to report.
    ASSERT_EQ (manager->OpenCapturePort ("VestrelBoard (1)", held), KZ_OK);
    RCPtr<LMidiDeviceStatusChecker> checker = Checker ({ "vestrelboard (1)" }, {});
    EXPECT_TRUE (checker->GetInputs().GetAtConst (0).connected);
    ASSERT_TRUE (bus.Unplug ("VestrelBoard"));
    checker->Poll();
    EXPECT_EQ (TakeReports(), (std::vector<Report> { { kIn, "vestrelboard (1)", 1 } }));
}

TEST_F (MidiClientTest, OpenAndSendCases)
{
    // With neither a capture nor a render name there is nothing to open, so Open refuses and the
    // client stays closed.
    RCPtr<LMidiClient> none = LMidiClient::Create ("", "", nullptr);
    EXPECT_EQ (none->Open(), KZ_E_INVALIDARG);
    EXPECT_FALSE (none->IsOpen());

    RCPtr<Receiver> receiver (new Receiver());
    // The receiver is given although there is no capture port, so the end of the test can show
    // that sending alone never calls it.
    RCPtr<LMidiClient> renderOnly = LMidiClient::Create ("", "VestrelBoard (1)", RCPtr<LMidiClientCallbackReceiver> (receiver.Get()));
    EXPECT_EQ (renderOnly->RenderMessage (MakeNoteOnMessage (0, 1, 2)), KZ_E_NOTAVAILABLE) << "before Open";
    EXPECT_EQ (renderOnly->Open(), KZ_OK);
    EXPECT_TRUE (renderOnly->IsOpen());
    EXPECT_TRUE (renderOnly->IsRenderPortOpen());
    EXPECT_FALSE (renderOnly->IsCapturePortOpen());
    // Id 0 stands for "no port", as it does in the port layer for a null handle.
    EXPECT_EQ (renderOnly->GetCapturePortId(), 0u);

    Array<MidiMessage> empty;
    // An empty list is no error, but the result still differs from that of a list that was sent.
    EXPECT_EQ (renderOnly->RenderMessages (empty), KZ_S_FALSE);
    EXPECT_EQ (renderOnly->RenderMessage (MakeControlChangeMessage (0, 3, 127)), KZ_OK);
    // Lower-case hex digits are accepted. The text is the same message as the line before: control
    // change on channel 0 is B0, then 03, then 7F for 127.
    EXPECT_EQ (renderOnly->RenderEncodedMessage ("b0037f"), KZ_OK);

    // Odd-length text: nothing sent, the list stops there.
    Array<StringT> texts;
    texts.Add ("903C40");
    texts.Add ("903C4");
    texts.Add ("803C00");
    EXPECT_EQ (renderOnly->RenderEncodedMessages (texts), KZ_E_INVALIDARG);
    EXPECT_EQ (renderOnly->RenderEncodedMessage ("ABC"), KZ_E_INVALIDARG);

    const auto received = bus.GetReceived ("VestrelBoard", 0);
    // Three messages reached the board: the control change, its encoded twin and the first text of
    // the list. The five-digit text ended the list, so 803C00 was never tried.
    ASSERT_EQ (received.size(), 3u);
    EXPECT_EQ (received[0], (MidiBytes { 0xB0, 0x03, 0x7F }));
    EXPECT_EQ (received[1], (MidiBytes { 0xB0, 0x03, 0x7F }));
    EXPECT_EQ (received[2], (MidiBytes { 0x90, 0x3C, 0x40 }));

    EXPECT_EQ (renderOnly->Close(), KZ_OK);
    // Closing a closed client succeeds too, so callers need not ask first.
    EXPECT_EQ (renderOnly->Close(), KZ_OK);
    EXPECT_EQ (renderOnly->RenderMessage (MakeNoteOnMessage (0, 1, 2)), KZ_E_NOTAVAILABLE) << "after Close";
    EXPECT_TRUE (receiver->Get().empty());
}

TEST_F (MidiClientTest, CapturedMessagesReachTheReceiverThroughItsFilter)
{
    RCPtr<Receiver> receiver (new Receiver());
    // The board's second port hands back what is sent to it, so one client under this name can
    // both send and capture.
    RCPtr<LMidiClient> client = LMidiClient::Create ("VestrelBoard (2)", "VestrelBoard (2)", RCPtr<LMidiClientCallbackReceiver> (receiver.Get()));
    RCPtr<LMidiFilterByIncludePrefixList> filter = LMidiFilterByIncludePrefixList::Create();
    filter->AddPrefix (M ({ 0x90 }));
    filter->AddPrefix (M ({ 0xF0 }));
    // Set while the client is still closed. Open then installs it in the port layer under the
    // client itself, which the lookup after Open confirms.
    client->SetMessageFilter (RCPtr<LIMidiFilterByIncludePrefixList> (filter.Get()));
    ASSERT_EQ (client->Open(), KZ_OK);
    EXPECT_NE (client->GetCapturePortId(), 0u);
    EXPECT_NE (manager->GetMidiComm()->GetMessageFilter (RCPtr<LNotificationClient> (client.Get())), nullptr);

    // B0 fits neither prefix. It is sent first, so if the filter let it through it would stand at
    // the front of the received list.
    EXPECT_EQ (client->RenderMessage (MakeControlChangeMessage (0, 1, 1)), KZ_OK);
    EXPECT_EQ (client->RenderMessage (MakeNoteOnMessage (0, 60, 100)), KZ_OK);
    EXPECT_EQ (client->RenderEncodedMessage ("F07E000601F7"), KZ_OK);
    ASSERT_TRUE (receiver->WaitFor (2));
    // The two accepted messages are in by now. The pause gives a wrongly accepted one time to turn
    // up before the exact comparison.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (receiver->Get(), (std::vector<MidiBytes> { { 0x90, 60, 100 }, { 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 } }));

    // Released while open: it leaves the port layer and its ports close.
    LMidiComm* comm = dynamic_cast<LMidiComm*> (manager->GetMidiComm().Get());
    // The raw pointer stays valid after the client has gone, because the fixture's manager still
    // holds the port layer.
    ASSERT_NE (comm, nullptr);
    client = nullptr;
    EXPECT_EQ (comm->GetCapturePortCount(), 0u);
    EXPECT_EQ (comm->GetRenderPortCount(), 0u);
    EXPECT_EQ (comm->GetRegistrationCount(), 0);
}

TEST_F (MidiClientTest, CaptureCanBeDisabledAndEnabled)
{
    // Sees every captured message, after any client registered later: once
    // it has the first message, that message's delivery is over.
    RCPtr<Recorder> all (new Recorder());
    all->RegisterForNotification (RCPtr<LNotificationDistributor> (manager->GetMidiComm().Get()), kNidMidiDataCaptured);

    RCPtr<Receiver> receiver (new Receiver());
    RCPtr<LMidiClient> client = LMidiClient::Create ("VestrelBoard (2)", "VestrelBoard (2)", RCPtr<LMidiClientCallbackReceiver> (receiver.Get()));
    // Disabling capture keeps messages from the receiver but does not keep the port closed: the
    // recorder registered above still gets the message through it.
    client->EnableCapture (false);
    ASSERT_EQ (client->Open(), KZ_OK);
    EXPECT_FALSE (client->IsCaptureEnabled());
    EXPECT_EQ (client->RenderMessage (MakeNoteOnMessage (0, 1, 1)), KZ_OK);
    ASSERT_TRUE (all->WaitFor (1));
    EXPECT_TRUE (receiver->Get().empty());

    client->EnableCapture (true);
    EXPECT_EQ (client->RenderMessage (MakeNoteOnMessage (0, 2, 2)), KZ_OK);
    ASSERT_TRUE (receiver->WaitFor (1));
    // The first entry is the second message, so what came while capture was off is dropped and not
    // kept for later.
    EXPECT_EQ (receiver->Get()[0], (MidiBytes { 0x90, 0x02, 0x02 }));
    client->Close();
    all->UnregisterFromAllDistributors();
}

TEST_F (MidiClientTest, ClientsFollowTheirCaptureDeviceAcrossReconnection)
{
    RCPtr<Receiver> receiver (new Receiver());
    RCPtr<LMidiClient> client = LMidiClient::Create ("VestrelBoard (2)", "VestrelBoard (2)", RCPtr<LMidiClientCallbackReceiver> (receiver.Get()));
    RCPtr<LMidiFilterByIncludePrefixList> filter = LMidiFilterByIncludePrefixList::Create();
    filter->AddPrefix (M ({ 0x90 }));
    client->SetMessageFilter (RCPtr<LIMidiFilterByIncludePrefixList> (filter.Get()));
    ASSERT_EQ (client->Open(), KZ_OK);
    RCPtr<LMidiDeviceStatusChecker> checker = Checker ({ "VestrelBoard (2)" }, {});

    ASSERT_TRUE (bus.Unplug ("VestrelBoard"));
    // Poll only posts the report. The client acts on it when Pump has it delivered, so both calls
    // are needed before its ports are looked at.
    checker->Poll();
    Pump();
    EXPECT_TRUE (client->IsOpen()) << "stays open, waiting for the device";
    EXPECT_FALSE (client->IsCapturePortOpen());
    // The checker watches the input alone, yet the render port closes with it: both ports follow
    // the capture device's reports.
    EXPECT_FALSE (client->IsRenderPortOpen());
    EXPECT_EQ (client->RenderMessage (MakeNoteOnMessage (0, 1, 1)), KZ_E_NOTAVAILABLE);

    ASSERT_TRUE (bus.Replug ("VestrelBoard"));
    checker->Poll();
    Pump();
    EXPECT_TRUE (client->IsCapturePortOpen());
    EXPECT_NE (manager->GetMidiComm()->GetMessageFilter (RCPtr<LNotificationClient> (client.Get())), nullptr)
        << "the filter is installed again";
    // Sent ahead of the note to show that the reinstalled filter works and is not merely present:
    // the control change must not reach the receiver.
    EXPECT_EQ (client->RenderMessage (MakeControlChangeMessage (0, 1, 1)), KZ_OK);
    EXPECT_EQ (client->RenderMessage (MakeNoteOnMessage (0, 3, 3)), KZ_OK);
    ASSERT_TRUE (receiver->WaitFor (1));
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (receiver->Get(), (std::vector<MidiBytes> { { 0x90, 0x03, 0x03 } }));

    // Reports for other names, or while closed, change nothing.
    LNotificationClient::PostNewToCenter (kIn.c_str(), new LMidiDeviceConnectionStatusChangedNotification ("Midi Through", 1), center);
    Pump();
    EXPECT_TRUE (client->IsCapturePortOpen());
    client->Close();
    // Status 0 under the client's own name would reopen the ports of an open client. This one has
    // been closed, so the report must leave it closed.
    LNotificationClient::PostNewToCenter (kIn.c_str(), new LMidiDeviceConnectionStatusChangedNotification ("VestrelBoard (2)", 0), center);
    Pump();
    EXPECT_FALSE (client->IsCapturePortOpen());
}

TEST_F (MidiClientTest, EncoderStepsBecomeCallsExactly)
{
    // Registered before the encoder's client, so it gets each message after
    // the encoder (the last registered is served first).
    RCPtr<Recorder> all (new Recorder());
    const RCPtr<LMidiCommInterface> comm = manager->GetMidiComm();
    all->RegisterForNotification (RCPtr<LNotificationDistributor> (comm.Get()), kNidMidiDataCaptured);

    RCPtr<Encoder> encoder (new Encoder());
    const MidiMessage down = MakeControlChangeMessage (0, 16, 0x7F);
    const MidiMessage up = MakeControlChangeMessage (0, 16, 0x01);
    RCPtr<LEncoderMidiClient> client = LEncoderMidiClient::Create ("VestrelBoard (1)", RCPtr<LEncoderMidiClientCallbackReceiver> (encoder.Get()), down, up);
    ASSERT_EQ (client->Open(), KZ_OK);

    // Seven messages, five of them steps. The fourth has controller 0x11 in place of 0x10, and the
    // fifth has the data bytes of a step but is a note-on. What remains is down, up, up, down, up,
    // or "-++-+".
    const std::vector<MidiBytes> sent { B (down), B (up), B (up), { 0xB0, 0x11, 0x01 }, { 0x90, 0x10, 0x7F }, B (down), B (up) };
    for (const auto& m : sent)
        ASSERT_TRUE (bus.Send ("VestrelBoard", 0, m));
    // The recorder is served after the encoder, so once it has the seventh message the encoder's
    // plain string is complete and can be read.
    ASSERT_TRUE (all->WaitFor (sent.size()));
    EXPECT_EQ (encoder->calls, "-++-+");

    // A message that only begins with a step passes the filter but is no step.
    RCPtr<LMidiCaptureNotificationData> longer (new LMidiCaptureNotificationData (client->GetClient()->GetCapturePortId(), "x"));
    longer->data = M ({ 0xB0, 0x10, 0x7F, 0x00 });
    // Delivered by hand, the handlers run inside this call on the test thread, so the counts can
    // be checked without a wait.
    EXPECT_EQ (comm->DeliverCapturedData (longer), KZ_OK);
    EXPECT_EQ (all->Get().size(), sent.size() + 1);
    EXPECT_EQ (encoder->calls, "-++-+");

    all->UnregisterFromAllDistributors();
    client->Close();
    client = nullptr;
    EXPECT_EQ (encoder->GetRefCount(), 1) << "the encoder client let go of its receiver";
}

namespace
{

// Blocks the delivery thread inside the callback and tells the hold when it is destroyed. The hold
// is kept by reference and used in the destructor, so it must outlive the last reference to this
// object.
class HeldReceiver : public LMidiClientCallbackReceiver
{
public:
    explicit HeldReceiver (KZTest::CallbackHold& h) : hold (h) {}
    ~HeldReceiver() override { hold.Destroyed(); }
    void OnMidiMessage (const MidiMessage&, std::uint32_t) override { hold.Hold(); }
    KZTest::CallbackHold& hold;
};

// The same for the encoder client, with both directions blocking. The hold must outlive this
// object too.
class HeldEncoder : public LEncoderMidiClientCallbackReceiver
{
public:
    explicit HeldEncoder (KZTest::CallbackHold& h) : hold (h) {}
    ~HeldEncoder() override { hold.Destroyed(); }
    void OnEncoderValueDecreased() override { hold.Hold(); }
    void OnEncoderValueIncreased() override { hold.Hold(); }
    KZTest::CallbackHold& hold;
};

} // namespace

// Capture goes by when a message came, not by when the delivery thread
// gets to it: a message that came while capture was on is delivered after
// capture went off, one that came while it was off is not.
TEST_F (MidiClientTest, CaptureSwitchedOffLetsWhatCameBeforeThroughAndNothingAfter)
{
    RCPtr<Receiver> receiver (new Receiver());
    RCPtr<LMidiClient> client = LMidiClient::Create ("VestrelBoard (2)", "VestrelBoard (2)", RCPtr<LMidiClientCallbackReceiver> (receiver.Get()));
    ASSERT_EQ (client->Open(), KZ_OK);
    // Registered later, so handed each message first: it holds the delivery
    // thread on the first one.
    KZTest::CallbackHold hold;
    RCPtr<HeldReceiver> held (new HeldReceiver (hold));
    RCPtr<LMidiClient> holder = LMidiClient::Create ("VestrelBoard (2)", "", RCPtr<LMidiClientCallbackReceiver> (held.Get()));
    ASSERT_EQ (holder->Open(), KZ_OK);

    ASSERT_EQ (client->RenderMessage (MakeNoteOnMessage (0, 1, 1)), KZ_OK);
    ASSERT_TRUE (hold.WaitEntered());
    // The first message has arrived, but the delivery thread is stuck in the holder's callback and
    // has not yet offered it to this client. It must still come through.
    client->EnableCapture (false);
    hold.Cleared();
    ASSERT_TRUE (hold.WaitLeft());
    ASSERT_TRUE (receiver->WaitFor (1)) << "it came while capture was on";

    // Capture goes on again once the second has reached the port layer.
    const std::uint64_t arrived = LMidiCaptureNotificationData::GetArrivalCount();
    // Capture must stay off until this message has been given its arrival number. If the count
    // stands at 5, the message becomes number 5 and the count 6, so capture switched on from 6
    // leaves it out. Switching on right after the send could let it in.
    ASSERT_EQ (client->RenderMessage (MakeNoteOnMessage (0, 2, 2)), KZ_OK);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    // The wait ends after ten seconds at the latest, and the assertion after it tells a message
    // that came from a timeout.
    while (LMidiCaptureNotificationData::GetArrivalCount() == arrived && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_GT (LMidiCaptureNotificationData::GetArrivalCount(), arrived);
    client->EnableCapture (true);
    ASSERT_EQ (client->RenderMessage (MakeNoteOnMessage (0, 3, 3)), KZ_OK);
    ASSERT_TRUE (receiver->WaitFor (2));
    // Delivered in order: the second was decided on before the third came.
    EXPECT_EQ (receiver->Get(), (std::vector<MidiBytes> { { 0x90, 1, 1 }, { 0x90, 3, 3 } }));
    holder->Close();
    client->Close();
}

// A page lets go of its receiver while a captured message is being handed to
// it: once the clearing returns no callback runs on, and the receiver (with
// whatever it owns: a whole view tree) is destroyed on the main thread, never
// on the delivery thread.
TEST_F (MidiClientTest, AReceiverLetGoOfDuringItsCallbackIsDestroyedOnTheMainThreadAfterIt)
{
    const MidiMessage down = MakeControlChangeMessage (0, 16, 0x7F);
    const MidiMessage up = MakeControlChangeMessage (0, 16, 0x01);
    // The text names the case in failure messages. The last flag is used only together with the
    // encoder flag.
    struct Case
    {
        const char* what;
        bool encoder;
        // The encoder client itself is released, its receiver not cleared
        // first: the client's link to it must not outlive the callback either.
        bool releaseEncoderClient;
    };
    const Case cases[] = {
        { "client, receiver cleared", false, false },
        { "encoder client, receiver cleared", true, false },
        { "encoder client released", true, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Declared before the clients and the receiver, so it is destroyed after them, also when
        // an assertion leaves the loop early. The receiver's destructor still calls it.
        KZTest::CallbackHold hold;
        RCPtr<LMidiClient> client;
        RCPtr<LEncoderMidiClient> encoderClient;
        RCPtr<LRefCountedObject> receiver;
        if (c.encoder)
        {
            RCPtr<HeldEncoder> held (new HeldEncoder (hold));
            // Kept under the common base type so that the release below is the same for both
            // kinds. The local pointer goes at the end of this block, which leaves this reference
            // and the client's own link.
            receiver = RCPtr<LRefCountedObject> (held.Get());
            encoderClient = LEncoderMidiClient::Create ("VestrelBoard (1)", RCPtr<LEncoderMidiClientCallbackReceiver> (held.Get()), down, up);
            ASSERT_EQ (encoderClient->Open(), KZ_OK);
            // The encoder client is given a capture name only, so the board itself sends the step.
            // Port 0 of the board is "VestrelBoard (1)".
            ASSERT_TRUE (bus.Send ("VestrelBoard", 0, B (down)));
        }
        else
        {
            RCPtr<HeldReceiver> held (new HeldReceiver (hold));
            receiver = RCPtr<LRefCountedObject> (held.Get());
            client = LMidiClient::Create ("VestrelBoard (2)", "VestrelBoard (2)", RCPtr<LMidiClientCallbackReceiver> (held.Get()));
            ASSERT_EQ (client->Open(), KZ_OK);
            ASSERT_EQ (client->RenderMessage (MakeNoteOnMessage (0, 60, 100)), KZ_OK);
        }
        // The clearing must overlap with a callback that is running, so nothing is cleared before
        // the receiver has been entered.
        ASSERT_TRUE (hold.WaitEntered());

        const auto clear = [&] {
            if (c.releaseEncoderClient)
                encoderClient = nullptr;
            else if (c.encoder)
                encoderClient->SetCallbackReceiver (nullptr);
            else
                client->SetCallbackReceiver (nullptr);
        };
        // The test's own reference keeps the receiver alive through the clearing. Dropping it is a
        // separate step, so the callback's end and the receiver's destruction can be told apart.
        EXPECT_TRUE (hold.LetGo (clear, [&] { receiver = nullptr; }));
        if (client != nullptr)
            client->Close();
        // Null in the first case, and in the last one too, where the clearing itself released the
        // client.
        if (encoderClient != nullptr)
            encoderClient->Close();
    }
}

TEST (MidiManagerLog, DevicesAreLoggedEvenWhenThereAreNone)
{
    struct Case
    {
        bool board;
        std::vector<std::string> lines;
    };
    // The device numbers count from 0 and the board is not first in the list, so its ports (1) and
    // (2) are #1 and #2 of the three devices.
    const Case cases[] = {
        { true, { "MIDI input devices found:  3", "MIDI input device #1:  VestrelBoard (1)", "MIDI output devices found: 3",
                  "MIDI output device #2: VestrelBoard (2)" } },
        { false, { "MIDI input devices found:  0", "MIDI output devices found: 0" } },
    };
    for (const Case& c : cases)
    {
        SimMidiBus bus;
        if (c.board)
            bus.AddDefaultBoard();
        // Capturing spans the creation alone, since that is when the devices are logged, and it is
        // ended before any check so that failure messages are not swallowed.
        testing::internal::CaptureStderr();
        RCPtr<LMidiManager> manager = LMidiManager::Create();
        const std::string log = testing::internal::GetCapturedStderr();
        // The added line end makes the match run to the end of the log line: a count of 3 cannot
        // match the start of 30.
        for (const auto& line : c.lines)
            EXPECT_NE (log.find (line + "\n"), std::string::npos) << line << "\n" << log;
        EXPECT_NE (manager->GetMidiComm(), nullptr);
    }
}

// Clearing the application's manager is the orderly shutdown: its port layer
// stops on the clearing thread even while others still hold the manager, the
// port layer and its ports, and no delivery runs afterwards.
TEST (MidiApplicationManager, ClearingItShutsThePortLayerDownWhileOthersHoldIt)
{
    SimMidiBus bus;
    bus.AddDefaultBoard();
    RCPtr<LMidiManager> manager = LMidiManager::Create();
    SetApplicationMidiManager (manager);
    const RCPtr<LMidiCommInterface> comm = manager->GetMidiComm();
    ASSERT_NE (comm, nullptr);

    // Set and read on different threads, hence atomic, like the counter after it.
    std::atomic<bool> cleared { false };
    std::atomic<int> late { 0 };
    RCPtr<Recorder> recorder (new Recorder());
    recorder->onMessage = [&] (const LMidiCaptureNotificationData&) {
        if (cleared)
            ++late;
        // Five milliseconds a message make the 40 messages at least 200 ms of work, so most are
        // still waiting when the manager is cleared.
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    };
    recorder->RegisterForNotification (RCPtr<LNotificationDistributor> (comm.Get()), kNidMidiDataCaptured);
    RCPtr<LRefCountedObject> port;
    ASSERT_EQ (manager->OpenCapturePort ("VestrelBoard (2)", port), KZ_OK);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE (bus.Send ("VestrelBoard", 1, { 0x90, 0x01, (std::uint8_t) i }));
    // Clearing starts with a delivery under way, not with an idle thread.
    ASSERT_TRUE (recorder->WaitFor (1));

    SetApplicationMidiManager (nullptr);
    // Set only after the clearing has returned, so a delivery that ends during the call does not
    // count as late.
    cleared = true;
    EXPECT_EQ (GetApplicationMidiManager(), nullptr);
    // Long enough for dozens of further deliveries at 5 ms each, had the thread gone on.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    EXPECT_EQ (late, 0);
    // The handle is still held, yet its port is closed: the shutdown does not wait for handles to
    // be released.
    EXPECT_FALSE (dynamic_cast<LMidiComm*> (comm.Get())->IsPortOpen (port));
    RCPtr<LRefCountedObject> again;
    EXPECT_EQ (manager->OpenCapturePort ("VestrelBoard (2)", again), KZ_E_FAIL);

    recorder->UnregisterFromAllDistributors();
}

} // namespace midi_client_test
