// The framework's MIDI port layer on the simulated bus: opening by name,
// sharing, reopening after a reconnection, sending, and the delivery of
// captured messages to filtered clients on the delivery thread.
#include "MidiAndAudio/Midi/Juce/MidiComm.h"
#include "MidiAndAudio/Midi/MidiFilter.h"
#include "MidiTestSupport.h"

#include <juce_audio_devices/native/juce_linux_MidiPlatform.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace midi_comm_test
{

using namespace KZ;
using namespace MidiTest;
using KZ::Sim::SimMidiBus;

namespace
{

// Runs each test on a port layer of its own over a bus with the default board. The layer is held
// through its interface, and a plain pointer to the same object gives access to the port counts
// and the open state.
class MidiCommTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.AddDefaultBoard();
        comm = LMidiCommInterface::Create();
        ASSERT_NE (comm, nullptr);
        midi = dynamic_cast<LMidiComm*> (comm.Get());
        ASSERT_NE (midi, nullptr);
    }

    // Does nothing for tests that have already let go of the comm themselves.
    void TearDown() override
    {
        comm = nullptr;
    }

    // Registers first and sets the filter afterwards, so for a moment the recorder takes
    // everything. Tests therefore call this before they send. Clients are served last registered
    // first, which makes the order of these calls matter.
    RCPtr<Recorder> Register (const RCPtr<LIMidiFilterByIncludePrefixList>& filter = nullptr)
    {
        RCPtr<Recorder> recorder (new Recorder());
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot
        // be used in a function that returns one.
        EXPECT_NE (recorder->RegisterForNotification (RCPtr<LNotificationDistributor> (comm.Get()), kNidMidiDataCaptured), nullptr);
        if (filter != nullptr)
            comm->SetMessageFilter (RCPtr<LNotificationClient> (recorder.Get()), filter);
        return recorder;
    }

    // The filter table is keyed by client and is separate from the registration, so both are
    // undone. Clearing a filter that was never set changes nothing.
    void Unregister (const RCPtr<Recorder>& recorder)
    {
        comm->SetMessageFilter (RCPtr<LNotificationClient> (recorder.Get()), nullptr);
        recorder->UnregisterFromAllDistributors();
    }

    // First member, so it is destroyed after the port layer that uses it.
    SimMidiBus bus;
    RCPtr<LMidiCommInterface> comm;
    // Does not own the object. It dangles once the last reference to the comm has gone, so tests
    // that drop the comm reset it too.
    LMidiComm* midi = nullptr;
};

// Each inner list is one prefix. They are lists of int so that values such as 0xF0 can be written
// plainly in braces; M turns them into messages.
RCPtr<LIMidiFilterByIncludePrefixList> Filter (std::vector<std::vector<int>> prefixes)
{
    RCPtr<LMidiFilterByIncludePrefixList> filter = LMidiFilterByIncludePrefixList::Create();
    for (const auto& p : prefixes)
        filter->AddPrefix (M (p));
    return RCPtr<LIMidiFilterByIncludePrefixList> (filter.Get());
}

} // namespace

TEST_F (MidiCommTest, DeviceNamesAreListed)
{
    StringArrayT inputs, outputs;
    EXPECT_EQ (LMidiComm::GetCaptureDeviceNames (inputs), KZ_OK);
    EXPECT_EQ (LMidiComm::GetRenderDeviceNames (outputs), KZ_OK);
    // The board gives two of the three ports in each direction. Index 0 belongs to the other
    // device, so the board starts at 1.
    ASSERT_EQ (inputs.GetCount(), 3u);
    EXPECT_EQ (inputs.GetAt (1), StringT ("VestrelBoard (1)"));
    EXPECT_EQ (inputs.GetAt (2), StringT ("VestrelBoard (2)"));
    EXPECT_EQ (outputs.GetCount(), 3u);
}

TEST_F (MidiCommTest, PortsAreFoundByPartOfTheirNameAndShared)
{
    // The call inside decltype is never run: the type is checked while compiling.
    static_assert (std::is_same<decltype (comm->GetPortId (nullptr)), std::uintptr_t>::value, "ids are pointer-sized");

    RCPtr<LRefCountedObject> first, second, shared, again, upper;
    EXPECT_EQ (comm->OpenCapturePort ("VestrelBoard (1)", first), KZ_OK);
    EXPECT_EQ (comm->OpenCapturePort ("VestrelBoard (2)", second), KZ_OK);
    ASSERT_TRUE (first != nullptr && second != nullptr);
    EXPECT_NE (first, second);
    EXPECT_NE (comm->GetPortId (first), 0u);
    EXPECT_NE (comm->GetPortId (first), comm->GetPortId (second));

    // The shared part in lower case: the port opened last.
    EXPECT_EQ (comm->OpenCapturePort ("vestrelboard", shared), KZ_OK);
    EXPECT_EQ (shared, second);
    EXPECT_EQ (comm->OpenCapturePort ("VestrelBoard (1)", again), KZ_OK);
    EXPECT_EQ (again, first);
    EXPECT_EQ (comm->GetPortId (again), comm->GetPortId (first));
    EXPECT_EQ (comm->GetPortId (nullptr), 0u);
    // Four successful opens made two ports: the last two only added handles to ports that were
    // already open.
    EXPECT_EQ (midi->GetCapturePortCount(), 2u);

    // A case-only difference opens nothing new, but finds an open port.
    RCPtr<LRefCountedObject> through;
    EXPECT_EQ (comm->OpenCapturePort ("MIDI THROUGH", through), KZ_E_FAIL);
    EXPECT_EQ (through, nullptr);
    EXPECT_EQ (comm->OpenCapturePort ("VESTRELBOARD (1)", upper), KZ_OK);
    EXPECT_EQ (upper, first);

    // The port closes only when its last handle goes.
    again = nullptr;
    upper = nullptr;
    EXPECT_EQ (midi->GetCapturePortCount(), 2u);
    // The third and last handle on this port, after again and upper, so this release closes it.
    first = nullptr;
    EXPECT_EQ (midi->GetCapturePortCount(), 1u);
    second = nullptr;
    // The second port had two handles, second and shared, and goes with the later of them.
    shared = nullptr;
    EXPECT_EQ (midi->GetCapturePortCount(), 0u);
}

TEST_F (MidiCommTest, FailedOpensLeaveTheHandle)
{
    struct Case
    {
        const char* name;
        bool render;
    };
    const Case cases[] = { { "", false }, { "", true }, { "Nothing Here", false }, { "Nothing Here", true } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A handle that is not null beforehand shows both mistakes a failed open could make:
        // overwriting it and clearing it.
        RCPtr<LRefCountedObject> sentinel (new LRefCountedObject());
        RCPtr<LRefCountedObject> handle = sentinel;
        const KZRESULT result = c.render ? comm->OpenRenderPort (c.name, handle) : comm->OpenCapturePort (c.name, handle);
        EXPECT_EQ (result, KZ_E_FAIL);
        EXPECT_EQ (handle, sentinel);
    }
    EXPECT_EQ (midi->GetCapturePortCount(), 0u);
    EXPECT_EQ (midi->GetRenderPortCount(), 0u);
}

TEST_F (MidiCommTest, PortsReopenAfterAReconnection)
{
    RCPtr<LRefCountedObject> capture, render;
    ASSERT_EQ (comm->OpenCapturePort ("VestrelBoard (2)", capture), KZ_OK);
    ASSERT_EQ (comm->OpenRenderPort ("VestrelBoard (2)", render), KZ_OK);
    // These extra references keep the port objects alive, so that the comparisons below test for
    // the very same object.
    const RCPtr<LRefCountedObject> captureBefore = capture, renderBefore = render;

    ASSERT_TRUE (bus.Unplug ("VestrelBoard"));
    RCPtr<LRefCountedObject> capture2, render2;
    // The port object outlived the unplugging because it is still held. Opening finds it by name,
    // fails to reopen it and hands it out all the same. A name without such a port leaves the
    // handle alone, as the test before this one shows.
    EXPECT_EQ (comm->OpenCapturePort ("VestrelBoard (2)", capture2), KZ_E_FAIL);
    EXPECT_EQ (comm->OpenRenderPort ("VestrelBoard (2)", render2), KZ_E_FAIL);
    EXPECT_EQ (capture2, captureBefore) << "the handle is set even though the reopen failed";
    EXPECT_EQ (render2, renderBefore);
    EXPECT_FALSE (midi->IsPortOpen (capture2));
    EXPECT_EQ (comm->Render (render2, M ({ 0x90, 0x3C, 0x40 })), KZ_E_FAIL) << "a closed render port";

    // Back at another client number.
    ASSERT_TRUE (bus.Replug ("VestrelBoard"));
    // The same object is opened again, so handles taken before the unplugging work once more.
    EXPECT_EQ (comm->OpenCapturePort ("VestrelBoard (2)", capture2), KZ_OK);
    EXPECT_EQ (comm->OpenRenderPort ("VestrelBoard (2)", render2), KZ_OK);
    EXPECT_EQ (capture2, captureBefore);
    EXPECT_TRUE (midi->IsPortOpen (capture2));

    RCPtr<Recorder> recorder = Register();
    EXPECT_EQ (comm->Render (render2, M ({ 0xB0, 0x03, 0x7F })), KZ_OK);
    ASSERT_TRUE (recorder->WaitFor (1));
    EXPECT_EQ (recorder->Get()[0].bytes, (MidiBytes { 0xB0, 0x03, 0x7F }));
    // The port keeps its identity over the reconnection: the message returned by the board's
    // second port carries the id of the reopened object.
    EXPECT_EQ (recorder->Get()[0].portId, comm->GetPortId (capture2));
    Unregister (recorder);
}

TEST_F (MidiCommTest, RenderSendsBytesAndRefusesWhatItCannotSend)
{
    RCPtr<LRefCountedObject> render, capture;
    ASSERT_EQ (comm->OpenRenderPort ("VestrelBoard (1)", render), KZ_OK);
    ASSERT_EQ (comm->OpenCapturePort ("VestrelBoard (1)", capture), KZ_OK);

    EXPECT_EQ (comm->Render (render, M ({ 0x90, 0x3C, 0x40 })), KZ_OK);
    const MidiBytes sysex = Sysex (50);
    MidiMessage sysexMessage;
    // A MidiMessage holds signed chars, so 0xF0 (240) is stored as -16. The bits do not change,
    // and the board must receive 0xF0 again.
    for (auto b : sysex)
        sysexMessage.Add (static_cast<signed char> (b));
    EXPECT_EQ (comm->Render (render, sysexMessage), KZ_OK);
    BufferT<1, 0, 8, std::uint8_t*> buffer; // the same bytes as a plain buffer
    ASSERT_GE (buffer.Allocate ((std::uint32_t) sysex.size()), 0);
    std::memcpy (buffer.GetData(), sysex.data(), sysex.size());
    EXPECT_EQ (comm->Render (render, buffer), KZ_OK);

    const auto received = bus.GetReceived ("VestrelBoard", 0);
    ASSERT_EQ (received.size(), 3u);
    EXPECT_EQ (received[0], (MidiBytes { 0x90, 0x3C, 0x40 }));
    EXPECT_EQ (received[1], sysex);
    EXPECT_EQ (received[2], sysex);

    EXPECT_EQ (comm->Render (render, MidiMessage()), KZ_E_INVALIDARG);
    // A capture handle is a valid handle but no render port, so it is refused like a null one.
    EXPECT_EQ (comm->Render (capture, M ({ 0x90, 0x3C, 0x40 })), KZ_E_INVALIDARG);
    EXPECT_EQ (comm->Render (nullptr, M ({ 0x90, 0x3C, 0x40 })), KZ_E_INVALIDARG);
    // Still three: none of the refused calls sent anything.
    EXPECT_EQ (bus.GetReceived ("VestrelBoard", 0).size(), 3u);
}

TEST_F (MidiCommTest, RenderResultsForUnfinishedBytesAndRefusedEvents)
{
    RCPtr<LRefCountedObject> render;
    ASSERT_EQ (comm->OpenRenderPort ("VestrelBoard (1)", render), KZ_OK);

    // Bytes that end inside a message, or hold none, send nothing at all.
    const std::vector<std::vector<int>> unfinished {
        { 0x90, 0x3C },
        { 0xF0, 0x7E, 0x00, 0x06, 0x01 },
        { 0x01, 0x02 },
        { 0xB0, 0x03, 0x01, 0x90, 0x3C },
    };
    // The third case has data bytes without a status byte. The fourth has a whole control change,
    // B0 03 01, before the cut-off 90 3C, and not even that whole message may be sent, as the
    // empty list after the loop shows.
    for (const auto& bytes : unfinished)
    {
        SCOPED_TRACE (::testing::PrintToString (bytes));
        EXPECT_EQ (comm->Render (render, M (bytes)), KZ_E_INVALIDARG);
    }
    EXPECT_TRUE (bus.GetReceived ("VestrelBoard", 0).empty());

    // The sequencer refuses an event.
    auto& platform = juce::alsamidi::getPlatform();
    // The platform's function table is shared by the whole process, so the real function is kept
    // here to be put back.
    const auto output = platform.snd_seq_event_output_direct;
    platform.snd_seq_event_output_direct = [] (snd_seq_t*, snd_seq_event_t*) { return -EAGAIN; };
    const KZRESULT refused = comm->Render (render, M ({ 0x90, 0x3C, 0x40 }));
    // Put back before the result is checked, so nothing after this line runs with the refusing
    // function.
    platform.snd_seq_event_output_direct = output;
    EXPECT_EQ (refused, KZ_E_FAIL);

    // The refusal did not harm the port: it sends again, and the board ends up with this one
    // message and no late copy of the refused one.
    EXPECT_EQ (comm->Render (render, M ({ 0x90, 0x3C, 0x40 })), KZ_OK);
    EXPECT_EQ (bus.GetReceived ("VestrelBoard", 0), (std::vector<MidiBytes> { { 0x90, 0x3C, 0x40 } }));
}

TEST_F (MidiCommTest, PortsOpenTheListedDeviceWhileOthersComeAndGo)
{
    RCPtr<Recorder> recorder = Register();

    // A device before the board leaves between listing and opening: the
    // board's port is opened all the same, not the one that took its place.
    bus.AfterNextListing ([this] { bus.Unplug ("Midi Through"); });
    RCPtr<LRefCountedObject> render;
    // At the listing "VestrelBoard (1)" has index 1. With "Midi Through" gone it moves to 0 and
    // port (2) moves to 1, so opening by the old index would reach port (2), which is checked to
    // have received nothing.
    ASSERT_EQ (comm->OpenRenderPort ("VestrelBoard (1)", render), KZ_OK);
    EXPECT_EQ (comm->Render (render, M ({ 0x90, 0x3C, 0x40 })), KZ_OK);
    EXPECT_EQ (bus.GetReceived ("VestrelBoard", 0).size(), 1u);
    EXPECT_TRUE (bus.GetReceived ("VestrelBoard", 1).empty());
    render = nullptr;

    // The listed device itself leaves: the open fails, whatever is listed
    // in its place now.
    ASSERT_TRUE (bus.Replug ("Midi Through"));
    bus.AfterNextListing ([this] { bus.Unplug ("VestrelBoard"); });
    RCPtr<LRefCountedObject> capture;
    // Only "Midi Through" is left to open by now. The name was matched against the board, so the
    // open must fail and leave the handle null.
    EXPECT_EQ (comm->OpenCapturePort ("VestrelBoard (1)", capture), KZ_E_FAIL);
    EXPECT_EQ (capture, nullptr);

    ASSERT_TRUE (bus.Replug ("VestrelBoard")); // now listed after "Midi Through"
    bus.AfterNextListing ([this] { bus.Unplug ("Midi Through"); });
    ASSERT_EQ (comm->OpenCapturePort ("VestrelBoard (1)", capture), KZ_OK);
    // Both board ports send, but with different controllers. If port (2) had been opened by
    // mistake, the first message received would be B0 04 01.
    ASSERT_TRUE (bus.Send ("VestrelBoard", 0, { 0xB0, 0x03, 0x01 }));
    ASSERT_TRUE (bus.Send ("VestrelBoard", 1, { 0xB0, 0x04, 0x01 }));
    ASSERT_TRUE (recorder->WaitFor (1));
    const auto got = recorder->Get();
    EXPECT_EQ (got[0].bytes, (MidiBytes { 0xB0, 0x03, 0x01 }));
    EXPECT_EQ (got[0].portId, comm->GetPortId (capture));
    Unregister (recorder);
}

TEST_F (MidiCommTest, EveryMessageReachesEveryAcceptingClientInOrderOnTheDeliveryThread)
{
    RCPtr<LRefCountedObject> board, loop;
    ASSERT_EQ (comm->OpenCapturePort ("VestrelBoard (1)", board), KZ_OK);
    ASSERT_EQ (comm->OpenCapturePort ("VestrelBoard (2)", loop), KZ_OK);
    // The sysex messages below are longer than this, so they reach the port layer in pieces. The
    // comparison with the sent bytes shows that clients get them whole.
    bus.SetSysexSplitSize (5);

    RCPtr<Recorder> all = Register();
    RCPtr<Recorder> sysexOnly = Register (Filter ({ { 0xF0 } }));
    RCPtr<Recorder> nothing = Register (Filter ({ { 0xC5 } }));

    std::vector<MidiBytes> sent;
    // Makes 40 messages: a control change at every even index and a sysex, one byte longer each
    // time, at every odd one.
    for (int i = 0; i < 20; ++i)
    {
        sent.push_back ({ 0xB0, 0x03, (std::uint8_t) i });
        sent.push_back (Sysex ((std::size_t) (10 + i), i));
    }
    // Even indexes go to the first port and odd ones to the second, so the order expected below
    // runs across both ports and not just within one.
    for (std::size_t i = 0; i < sent.size(); ++i)
        ASSERT_TRUE (bus.Send ("VestrelBoard", (int) (i % 2), sent[i]));

    ASSERT_TRUE (all->WaitFor (sent.size()));
    ASSERT_TRUE (sysexOnly->WaitFor (sent.size() / 2));
    // The counts waited for are lower bounds. The pause gives surplus messages, and any for the
    // client that should get none, time to appear.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    const auto got = all->Get();
    ASSERT_EQ (got.size(), sent.size());
    const std::thread::id delivery = got[0].thread;
    EXPECT_NE (delivery, std::this_thread::get_id());
    for (std::size_t i = 0; i < sent.size(); ++i)
    {
        EXPECT_EQ (got[i].bytes, sent[i]) << i;
        EXPECT_EQ (got[i].portId, comm->GetPortId (i % 2 == 0 ? board : loop)) << i;
        EXPECT_EQ (got[i].thread, delivery);
    }
    const auto sysexGot = sysexOnly->Get();
    ASSERT_EQ (sysexGot.size(), sent.size() / 2);
    for (std::size_t i = 0; i < sysexGot.size(); ++i)
    {
        // The i-th sysex stands at index 2i + 1 of what was sent; the fourth (i = 3), for example,
        // at 7.
        EXPECT_EQ (sysexGot[i].bytes, sent[2 * i + 1]);
        EXPECT_EQ (sysexGot[i].notification, got[2 * i + 1].notification) << "one notification serves every client";
    }
    EXPECT_TRUE (nothing->Get().empty());

    Unregister (all);
    Unregister (sysexOnly);
    Unregister (nothing);
}

TEST_F (MidiCommTest, ASlowHandlerKeepsTheOrderAndTheRecordsAreReused)
{
    RCPtr<LRefCountedObject> port;
    ASSERT_EQ (comm->OpenCapturePort ("VestrelBoard (1)", port), KZ_OK);
    RCPtr<Recorder> recorder = Register();
    std::atomic<int> seen { 0 };
    recorder->onMessage = [&] (const LMidiCaptureNotificationData&) {
        // The first ten messages take 20 ms each, about 200 ms in all, so the others pile up
        // behind them in the queue.
        if (seen++ < 10)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    };

    constexpr int kCount = 200;
    // Data bytes hold 7 bits, so the number is split over two of them. Message 130 is sent as 2
    // and 1, since 1 * 128 + 2 = 130, and the 200 messages stay distinct.
    for (int i = 0; i < kCount; ++i)
        bus.Send ("VestrelBoard", 0, { 0x90, (std::uint8_t) (i & 0x7F), (std::uint8_t) (i >> 7) });
    ASSERT_TRUE (recorder->WaitFor (kCount));
    const auto got = recorder->Get();
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ (got[(std::size_t) i].bytes, (MidiBytes { 0x90, (std::uint8_t) (i & 0x7F), (std::uint8_t) (i >> 7) }));

    // A second burst needs no more records than the largest number alive at once.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    const std::uint32_t blocks = LMidiCaptureNotificationData::GetAllocator().GetBlockCount();
    // Replaced while nothing is being delivered: the first burst has been received and the pause
    // above has passed.
    recorder->onMessage = nullptr;
    for (int i = 0; i < 50; ++i)
        bus.Send ("VestrelBoard", 0, { 0x80, 0x01, 0x00 });
    // The recorder still holds the first burst, so the count to wait for covers both.
    ASSERT_TRUE (recorder->WaitFor (kCount + 50));
    // At most 50 records of the second burst can be alive at once. The block count may therefore
    // rise to 50 if the first burst made fewer, and otherwise must not rise at all.
    EXPECT_LE (LMidiCaptureNotificationData::GetAllocator().GetBlockCount(), std::max<std::uint32_t> (blocks, 50));
    Unregister (recorder);
}

TEST_F (MidiCommTest, FilterTableKeepsCopies)
{
    RCPtr<Recorder> recorder (new Recorder());
    const RCPtr<LNotificationClient> client (recorder.Get());
    EXPECT_EQ (comm->GetMessageFilter (client), nullptr);
    EXPECT_EQ (comm->SetMessageFilter (client, nullptr), KZ_OK);
    EXPECT_EQ (comm->GetMessageFilter (client), nullptr) << "empty filter, no entry: nothing changes";

    RCPtr<LMidiFilterByIncludePrefixList> mine = LMidiFilterByIncludePrefixList::Create();
    mine->AddPrefix (M ({ 0x90 }));
    EXPECT_EQ (comm->SetMessageFilter (client, RCPtr<LIMidiFilterByIncludePrefixList> (mine.Get())), KZ_OK);
    // Changes the test's filter after it was set. The comm has a copy, so this prefix must have no
    // effect there.
    mine->AddPrefix (M ({ 0xB0 }));

    RCPtr<LIMidiFilterByIncludePrefixList> installed = comm->GetMessageFilter (client);
    ASSERT_NE (installed, nullptr);
    EXPECT_NE (installed.Get(), static_cast<LIMidiFilterByIncludePrefixList*> (mine.Get()));
    // Begins with B0, so it is accepted only by a filter that has picked up one of the prefixes
    // added too late.
    const MidiMessage cc = M ({ 0xB0, 0x01, 0x02 });
    EXPECT_FALSE (installed->Accept (cc.GetDataConst(), cc.GetCount())) << "changed after setting: old prefixes";
    installed->AddPrefix (M ({ 0xB0 }));
    // The filter handed out is a copy as well: a prefix added to it does not reach the one in the
    // table.
    EXPECT_FALSE (comm->GetMessageFilter (client)->Accept (cc.GetDataConst(), cc.GetCount()));

    EXPECT_EQ (comm->SetMessageFilter (client, nullptr), KZ_OK);
    EXPECT_EQ (comm->GetMessageFilter (client), nullptr);
}

// A record can still be queued when its port is released; the next port,
// often made in the same memory, must not claim it.
TEST_F (MidiCommTest, APortOpenedAfterAReleasedOneNeverHasItsId)
{
    struct Case
    {
        bool render;
    };
    for (const Case c : { Case { false }, Case { true } })
    {
        std::vector<std::uintptr_t> ids;
        // Eight ports one after the other give the allocator several chances to reuse the memory
        // of a released one.
        for (int i = 0; i < 8; ++i)
        {
            RCPtr<LRefCountedObject> port;
            ASSERT_EQ (c.render ? comm->OpenRenderPort ("VestrelBoard (1)", port) : comm->OpenCapturePort ("VestrelBoard (1)", port), KZ_OK);
            ids.push_back (comm->GetPortId (port));
            port = nullptr;
            // The count shows that the port has really gone. If it were still open, the next round
            // would share it and get the same id for a good reason.
            ASSERT_EQ (c.render ? midi->GetRenderPortCount() : midi->GetCapturePortCount(), 0u) << "the port went with its handle";
        }
        // Compares each pair once, 28 pairs for eight ids, and not just neighbours, since an id
        // could also come back later.
        for (std::size_t i = 0; i < ids.size(); ++i)
            for (std::size_t j = i + 1; j < ids.size(); ++j)
                EXPECT_NE (ids[i], ids[j]) << (c.render ? "render" : "capture") << " ports " << i << " and " << j;
    }

    // What a port captures carries the id of that port, not of its successor.
    RCPtr<Recorder> recorder = Register();
    RCPtr<LRefCountedObject> render, first, second;
    ASSERT_EQ (comm->OpenRenderPort ("VestrelBoard (2)", render), KZ_OK);
    ASSERT_EQ (comm->OpenCapturePort ("VestrelBoard (2)", first), KZ_OK);
    const std::uintptr_t firstId = comm->GetPortId (first);
    EXPECT_EQ (comm->Render (render, M ({ 0x90, 0x05, 0x7F })), KZ_OK);
    ASSERT_TRUE (recorder->WaitFor (1));
    first = nullptr;
    ASSERT_EQ (comm->OpenCapturePort ("VestrelBoard (2)", second), KZ_OK);
    EXPECT_EQ (recorder->Get()[0].portId, firstId);
    // Both ports were opened under the same name, so the id is what tells their messages apart.
    EXPECT_NE (recorder->Get()[0].portId, comm->GetPortId (second));
    Unregister (recorder);
}

TEST_F (MidiCommTest, DeliveryWithoutClientsAndWithRefusingFilters)
{
    // Built by hand with a made-up port id: delivery takes a record directly and needs no open
    // port here.
    RCPtr<LMidiCaptureNotificationData> record (new LMidiCaptureNotificationData (1, "x"));
    record->data = M ({ 0x90, 0x01, 0x02 });
    EXPECT_EQ (comm->DeliverCapturedData (record), KZ_S_FALSE) << "nobody ever registered";

    RCPtr<Recorder> recorder = Register (Filter ({ { 0xB0 } }));
    // A registered client whose filter refuses the message gives plain success, unlike the case
    // above where nobody had ever registered.
    EXPECT_EQ (comm->DeliverCapturedData (record), KZ_OK);
    EXPECT_TRUE (recorder->Get().empty());
    // The local pointer is the one reference left, so a refused message leaves nothing behind that
    // keeps its record alive.
    EXPECT_EQ (record->GetRefCount(), 1) << "no notification holds the record";
    Unregister (recorder);
}

TEST_F (MidiCommTest, HandlersThatUnregisterDuringADelivery)
{
    RCPtr<Recorder> a = Register();
    RCPtr<Recorder> b = Register();
    RCPtr<Recorder> c = Register();
    RCPtr<Recorder> late (new Recorder());
    // Delivered last registered first: c removes b and itself, and registers late.
    c->onMessage = [&] (const LMidiCaptureNotificationData&) {
        b->UnregisterFromAllDistributors();
        c->UnregisterFromAllDistributors();
        late->RegisterForNotification (RCPtr<LNotificationDistributor> (comm.Get()), kNidMidiDataCaptured);
    };
    RCPtr<LMidiCaptureNotificationData> record (new LMidiCaptureNotificationData (1, "x"));
    record->data = M ({ 0x90, 0x01, 0x02 });
    // Served in the order c, b, a. By the time c returns, b has left and is skipped, a still gets
    // the message, and late, which joined during the delivery, has to wait for the next one.
    EXPECT_EQ (comm->DeliverCapturedData (record), KZ_OK);
    EXPECT_EQ (a->Get().size(), 1u);
    EXPECT_EQ (b->Get().size(), 0u);
    EXPECT_EQ (c->Get().size(), 1u);
    EXPECT_EQ (late->Get().size(), 0u);
    // The other two have already unregistered themselves in the handler.
    Unregister (a);
    Unregister (late);
}

// A filter that runs an action as it judges, the comm's copy being itself.
class HookedFilter : public LIMidiFilterByIncludePrefixList
{
public:
    // The comm keeps what Clone returns. By returning itself the filter lets the test set and
    // clear the hook after registering, which a true copy would not notice. The cast is needed
    // because Clone is const.
    RCPtr<LIMidiFilterByIncludePrefixList> Clone() const override
    {
        return RCPtr<LIMidiFilterByIncludePrefixList> (const_cast<HookedFilter*> (this));
    }
    KZRESULT Clear() override { return KZ_OK; }
    void SetPrefixes (const Array<MidiMessage>&) override {}
    void AddPrefix (const IArray<signed char>&) override {}
    void GetPrefixes (Array<MidiMessage>&) const override {}
    // Refuses nothing, so the hook's timing and not the filter's verdict decides what the test
    // sees.
    bool Accept (const signed char*, std::uint32_t) const override
    {
        if (onJudge)
            onJudge();
        return true;
    }
    // Has no lock of its own, so it is set and cleared while no delivery is running.
    std::function<void()> onJudge;
};

// Served last registered first: as b's filter judges, another thread
// unregisters a, below b. The client judged is the client served: b gets
// the message once, and c, served before, does not get it again (it did
// when a registration index was judged and then served, a having moved c
// down into b's place meanwhile).
TEST_F (MidiCommTest, AClientLeavingBelowTheOneBeingJudgedMakesNoOneServedTwice)
{
    RCPtr<Recorder> a = Register();
    RCPtr<HookedFilter> filter (new HookedFilter());
    RCPtr<Recorder> b = Register (RCPtr<LIMidiFilterByIncludePrefixList> (filter.Get()));
    RCPtr<Recorder> c = Register();
    std::thread leaving;
    std::atomic<bool> left { false };
    filter->onJudge = [&] {
        // The filter may be asked more than once. The first call alone starts the thread, since
        // assigning to a joinable std::thread would end the program.
        if (leaving.joinable())
            return;
        leaving = std::thread ([&] {
            a->UnregisterFromAllDistributors();
            left = true;
        });
        // Judged under the pool's lock, the leaving waits for the judging;
        // judged outside it, it is done before the serving.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (1);
        // The wait has to have a limit. If judging happens under the lock that the leaving thread
        // needs, that thread cannot finish until this hook returns, and waiting without end would
        // be a deadlock.
        while (! left && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    };
    RCPtr<LMidiCaptureNotificationData> record (new LMidiCaptureNotificationData (1, "x"));
    record->data = M ({ 0x90, 0x01, 0x02 });
    EXPECT_EQ (comm->DeliverCapturedData (record), KZ_OK);
    // Fails if the hook never ran, as the counts below would then prove nothing.
    ASSERT_TRUE (leaving.joinable());
    leaving.join();
    EXPECT_EQ (c->Get().size(), 1u);
    EXPECT_EQ (b->Get().size(), 1u);
    EXPECT_LE (a->Get().size(), 1u) << "served at most once, if before it left";
    // The hook refers to locals that are destroyed before the filter is, so it is taken out while
    // they still exist.
    filter->onJudge = nullptr;
    Unregister (b);
    Unregister (c);
}

// A slow client and a backlog of captured messages: the thread that lets go
// of the last reference (or shuts the comm down) waits for the delivery in
// progress, the backlog is dropped, and nothing is delivered afterwards.
class MidiCommBacklogTest : public MidiCommTest
{
protected:
    // At 5 ms a message the whole backlog takes at least 200 ms, which leaves time to stop the
    // comm in the middle of it.
    static constexpr int kSent = 40;

    // Returns as soon as the first message is in, with the recorder still slow and most of the
    // others waiting.
    void Fill()
    {
        recorder = Register();
        recorder->onMessage = [this] (const LMidiCaptureNotificationData&) {
            if (done)
                ++late;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        };
        ASSERT_EQ (comm->OpenCapturePort ("VestrelBoard (2)", port), KZ_OK);
        for (int i = 0; i < kSent; ++i)
            ASSERT_TRUE (bus.Send ("VestrelBoard", 1, { 0x90, 0x01, (std::uint8_t) i }));
        ASSERT_TRUE (recorder->WaitFor (1));
    }

    // Called once the stop has returned, so any delivery from here on is late. Having fewer than
    // all messages also shows that the backlog was dropped and not quickly worked off.
    void ExpectNothingAfterwards()
    {
        done = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        EXPECT_EQ (late, 0);
        EXPECT_LT (recorder->Get().size(), static_cast<std::size_t> (kSent));
    }

    RCPtr<Recorder> recorder;
    RCPtr<LRefCountedObject> port;
    // Written by the test thread and read in the handler on the delivery thread, hence atomic.
    std::atomic<bool> done { false };
    std::atomic<int> late { 0 };
};

TEST_F (MidiCommBacklogTest, TheLastReleaseStopsDeliveryOnTheReleasingThread)
{
    Fill();
    // The port handle goes first, so that dropping the comm afterwards is the last release.
    port = nullptr;
    comm = nullptr;
    midi = nullptr;
    ExpectNothingAfterwards();
    // The comm ended the registration from its side. The fixture's Unregister could not do it any
    // more, as it needs the comm.
    EXPECT_EQ (recorder->GetRegistrationCount(), 0) << "the comm dropped its registrations";
}

TEST_F (MidiCommBacklogTest, ShutdownClosesThePortsAndStopsDelivery)
{
    Fill();
    RCPtr<LRefCountedObject> render;
    // A render port is opened as well, so the shutdown has both kinds to close.
    ASSERT_EQ (comm->OpenRenderPort ("VestrelBoard (1)", render), KZ_OK);
    // Both port handles and the comm itself are still held here: the shutdown has to stop delivery
    // without any release.
    EXPECT_EQ (comm->Shutdown(), KZ_OK);
    ExpectNothingAfterwards();

    EXPECT_TRUE (midi->IsShutDown());
    EXPECT_FALSE (midi->IsPortOpen (port));
    EXPECT_EQ (comm->Render (render, M ({ 0x90, 0x01, 0x01 })), KZ_E_FAIL);
    RCPtr<LRefCountedObject> again;
    EXPECT_EQ (comm->OpenCapturePort ("VestrelBoard (2)", again), KZ_E_FAIL);
    EXPECT_EQ (again, nullptr);
    // There is nothing left to stop the second time, which is told by a different result and not
    // by an error.
    EXPECT_EQ (comm->Shutdown(), KZ_S_FALSE);

    // Handles stay valid and still close their ports.
    port = nullptr;
    render = nullptr;
    EXPECT_EQ (midi->GetCapturePortCount(), 0u);
    EXPECT_EQ (midi->GetRenderPortCount(), 0u);
    Unregister (recorder);
}

// A handler lets go of the last reference: the comm outlives that delivery,
// then goes on the delivery thread and has its thread stopped by another;
// nothing is delivered afterwards.
TEST_F (MidiCommBacklogTest, AHandlerLettingGoOfTheLastReferenceEndsTheComm)
{
#ifdef __SANITIZE_THREAD__
    // The thread that stops the pool here is never joined, so the process
    // exit races it: the reason owners shut the comm down instead.
    GTEST_SKIP() << "leaves an unjoined thread at exit";
#endif
    // Does not use Fill, because the handler here has to drop a reference and not just be slow.
    recorder = Register();
    std::atomic<bool> entered { false }, released { false }, dropped { false };
    // The handler's own reference to the comm. It must be the last one when the handler drops it,
    // so the test gives up the others first.
    RCPtr<LMidiCommInterface> held = comm;
    recorder->onMessage = [&] (const LMidiCaptureNotificationData&) {
        // Any call after the reference was dropped is a delivery from a comm that should have
        // ended.
        if (dropped)
        {
            ++late;
            return;
        }
        entered = true;
        // Holds the delivery open until the test has queued the backlog and let go of its
        // references.
        while (! released)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        // Runs inside a delivery that this same comm is making, so the comm cannot be destroyed
        // before the handler has returned.
        held = nullptr;
        dropped = true;
    };
    ASSERT_EQ (comm->OpenCapturePort ("VestrelBoard (2)", port), KZ_OK);
    for (int i = 0; i < kSent; ++i)
        ASSERT_TRUE (bus.Send ("VestrelBoard", 1, { 0x90, 0x01, (std::uint8_t) i }));
    while (! entered)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    // The handler's copy is the last reference now; a backlog is queued.
    port = nullptr;
    comm = nullptr;
    midi = nullptr;
    // Set only after the test's references are gone. Earlier, the handler's release might not be
    // the last one, and the case would not be reached.
    released = true;
    ASSERT_TRUE (recorder->WaitFor (1));
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    EXPECT_TRUE (dropped);
    EXPECT_EQ (late, 0) << "the rest of the backlog went with the comm";
}

// Which arrival numbers came while listening. Each case switches at given
// arrival counts (on: true), then asks about the numbers 0 to 11.
TEST (MidiArrivalWindow, AMessageCountsByWhetherItCameWhileListening)
{
    struct Case
    {
        const char* what;
        bool listening;
        std::vector<std::pair<bool, std::uint64_t>> switches;
        std::string came; // '1' for each number 0 to 11 that came while listening
    };
    // A span takes in the number it is switched on at and leaves out the one it is switched off
    // at: on at 3 and off at 6 covers 3, 4 and 5. In the last case the second "on" at 6 does not
    // move the start from 2, and the "off" at 4 still ends the span.
    const Case cases[] = {
        { "never on", false, {}, "000000000000" },
        { "on from the start", true, {}, "111111111111" },
        { "on at 3", false, { { true, 3 } }, "000111111111" },
        { "on at 3, off at 6", false, { { true, 3 }, { false, 6 } }, "000111000000" },
        { "two spans", false, { { true, 2 }, { false, 4 }, { true, 7 }, { false, 9 } }, "001100011000" },
        // Off and on again with no message in between: one span.
        { "off and on at once", true, { { false, 5 }, { true, 5 }, { false, 8 } }, "111111110000" },
        { "a repeated switch changes nothing", false, { { true, 2 }, { true, 6 }, { false, 4 }, { false, 9 } },
          "001100000000" },
    };
    for (const Case& c : cases)
    {
        // Listening from number 0 on, or not.
        MidiArrivalWindow window (false);
        // The window starts switched off, so for a case that begins that way this is a repeated
        // switch and changes nothing.
        window.SwitchAt (c.listening, 0);
        for (const auto& [on, at] : c.switches)
            window.SwitchAt (on, at);
        std::string came;
        // Contains only looks and lets go of nothing, so the same window can be asked about every
        // number.
        for (std::uint64_t n = 0; n < 12; ++n)
            came += window.Contains (n) ? '1' : '0';
        EXPECT_EQ (c.came, came) << c.what;
    }

    // Handed over in arrival order, the spans behind a message are let go;
    // the one it falls in and those after stay.
    MidiArrivalWindow window (false);
    window.SwitchAt (true, 2);
    window.SwitchAt (false, 4);
    window.SwitchAt (true, 7);
    window.SwitchAt (false, 9);
    // The spans are 2 to 3 and 7 to 8. Number 1 lies before both and 3 in the first. Number 5 lies
    // between them and lets the first go, which is why 3 is no longer contained afterwards. Admit
    // therefore has to be called with rising numbers.
    EXPECT_FALSE (window.Admit (1));
    EXPECT_TRUE (window.Admit (3));
    EXPECT_FALSE (window.Admit (5));
    EXPECT_FALSE (window.Contains (3)) << "behind the last message admitted";
    EXPECT_TRUE (window.Admit (8));
    EXPECT_FALSE (window.Admit (10));

    // Switched now: at the process's arrival count.
    const RCPtr<LMidiCaptureNotificationData> before (new LMidiCaptureNotificationData (0, StringT()));
    MidiArrivalWindow now (false);
    // The count belongs to the whole process and depends on the tests run before, so the checks
    // compare with the number returned here and not with a fixed one.
    const std::uint64_t at = now.Switch (true);
    EXPECT_EQ (LMidiCaptureNotificationData::GetArrivalCount(), at);
    const RCPtr<LMidiCaptureNotificationData> next (new LMidiCaptureNotificationData (0, StringT()));
    EXPECT_EQ (at, next->arrival) << "the next message is the first that came while listening";
    EXPECT_TRUE (now.Contains (next->arrival));
    // This record was made before the switch, so its number lies below the start of the span.
    EXPECT_FALSE (now.Contains (before->arrival));
}

} // namespace midi_comm_test
