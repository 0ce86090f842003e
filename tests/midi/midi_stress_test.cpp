// Threads that share the port layer: the delivery thread against reopening,
// unplug and replug, sending, filter changes and receiver changes. Run under
// AddressSanitizer here and under ThreadSanitizer in the threaded tree.
#include "MidiAndAudio/Midi/Juce/MidiComm.h"
#include "MidiAndAudio/Midi/MidiDeviceStatusChecker.h"
#include "Notification/NotificationCenter.h"
#include "TestAppCommon/Midi/MidiClient.h"
#include "TestAppCommon/Midi/MidiManager.h"
#include "MidiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace KZ;
using namespace MidiTest;
using KZ::Sim::SimMidiBus;

namespace
{

class CountingReceiver : public LMidiClientCallbackReceiver
{
public:
    // Counts only: the order is checked on the steady client, whose port is
    // never reopened under it.
    void OnMidiMessage (const MidiMessage&, std::uint32_t) override { count++; }
    std::atomic<int> count { 0 };
};

// A system-exclusive message carrying a 28-bit number: it never wraps within
// a run, so any step back is a reordering or a duplicate.
MidiBytes Numbered (std::uint32_t n)
{
    return { 0xF0, 0x7D, (std::uint8_t) ((n >> 21) & 0x7F), (std::uint8_t) ((n >> 14) & 0x7F),
             (std::uint8_t) ((n >> 7) & 0x7F), (std::uint8_t) (n & 0x7F), 0xF7 };
}

bool IsNumbered (const MidiBytes& bytes, std::uint32_t& n)
{
    if (bytes.size() != 7 || bytes[0] != 0xF0 || bytes[1] != 0x7D)
        return false;
    n = ((std::uint32_t) bytes[2] << 21) | ((std::uint32_t) bytes[3] << 14) | ((std::uint32_t) bytes[4] << 7) | bytes[5];
    return true;
}

// The application's manager is cleared (and so shut down) on every way out
// of a test, failed assertions included.
class MidiStress : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.AddDefaultBoard();
        manager = LMidiManager::Create();
        SetApplicationMidiManager (manager);
    }

    void TearDown() override
    {
        SetApplicationMidiManager (nullptr);
        manager = nullptr;
    }

    SimMidiBus bus;
    RCPtr<LMidiManager> manager;
};

} // namespace

TEST_F (MidiStress, DeliveryAgainstReopeningSendingAndFilterChanges)
{
    const RCPtr<LMidiCommInterface> comm = manager->GetMidiComm();

    // A steady client on the loop-back port: its messages must stay in order.
    RCPtr<Recorder> steady (new Recorder());
    steady->RegisterForNotification (RCPtr<LNotificationDistributor> (comm.Get()), kNidMidiDataCaptured);
    RCPtr<LRefCountedObject> loopCapture;
    ASSERT_EQ (comm->OpenCapturePort ("VestrelBoard (2)", loopCapture), KZ_OK);

    RCPtr<CountingReceiver> receiverA (new CountingReceiver()), receiverB (new CountingReceiver());
    RCPtr<LMidiClient> client = LMidiClient::Create ("VestrelBoard (1)", "VestrelBoard (1)", RCPtr<LMidiClientCallbackReceiver> (receiverA.Get()));
    ASSERT_EQ (client->Open(), KZ_OK);

    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;

    // Device messages on both ports, numbered.
    threads.emplace_back ([&] {
        for (std::uint32_t n = 0; ! stop; ++n)
        {
            bus.Send ("VestrelBoard", 1, Numbered (n));
            bus.Send ("VestrelBoard", 0, { 0xB0, (std::uint8_t) ((n >> 7) & 0x7F), (std::uint8_t) (n & 0x7F) });
            if ((n & 15) == 0)
                std::this_thread::yield();
        }
    });
    // The board goes away and comes back; ports are probed and reopened.
    threads.emplace_back ([&] {
        while (! stop)
        {
            bus.Unplug ("VestrelBoard");
            RCPtr<LRefCountedObject> probe;
            comm->OpenCapturePort ("VestrelBoard (1)", probe);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            bus.Replug ("VestrelBoard");
            comm->OpenCapturePort ("VestrelBoard (1)", probe);
            comm->OpenRenderPort ("VestrelBoard (1)", probe);
            comm->OpenCapturePort ("VestrelBoard (2)", probe);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });
    // Sending through a render port that the other thread reopens.
    threads.emplace_back ([&] {
        RCPtr<LRefCountedObject> render;
        comm->OpenRenderPort ("VestrelBoard (1)", render);
        while (! stop)
            comm->Render (render, M ({ 0x80, 0x01, 0x00 }));
    });
    // Filters and receivers change while messages are delivered.
    threads.emplace_back ([&] {
        RCPtr<Recorder> changing (new Recorder());
        changing->RegisterForNotification (RCPtr<LNotificationDistributor> (comm.Get()), kNidMidiDataCaptured);
        RCPtr<LMidiFilterByIncludePrefixList> filter = LMidiFilterByIncludePrefixList::Create();
        filter->AddPrefix (M ({ 0xF0, 0x7D }));
        for (int i = 0; ! stop; ++i)
        {
            comm->SetMessageFilter (RCPtr<LNotificationClient> (changing.Get()),
                                    (i & 1) != 0 ? RCPtr<LIMidiFilterByIncludePrefixList> (filter.Get()) : nullptr);
            comm->GetMessageFilter (RCPtr<LNotificationClient> (changing.Get()));
            client->SetCallbackReceiver (RCPtr<LMidiClientCallbackReceiver> ((i & 1) != 0 ? receiverA.Get() : receiverB.Get()));
        }
        comm->SetMessageFilter (RCPtr<LNotificationClient> (changing.Get()), nullptr);
        changing->UnregisterFromAllDistributors();
    });

    // At least 1.5 s of it, and until the steady client has seen enough of
    // the loop port to judge its order: a loaded machine delivers fewer in
    // that time (the bound catches a hang only).
    const auto loopSeen = [&] {
        std::size_t seen = 0;
        std::uint32_t n = 0;
        for (const auto& e : steady->Get())
            seen += e.portId == comm->GetPortId (loopCapture) && IsNumbered (e.bytes, n) ? 1 : 0;
        return seen;
    };
    // The same for the client on the board port, which the other thread
    // keeps unplugging.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds (1500)
           || ((loopSeen() <= 100 || receiverA->count + receiverB->count == 0)
               && std::chrono::steady_clock::now() - start < std::chrono::seconds (60)))
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    stop = true;
    for (auto& t : threads)
        t.join();

    // Let the queue run dry, then check the order seen by the steady client.
    // What the loop port sends while the board is away or the port is being
    // reopened is lost; what arrives on the one port comes once and in order,
    // across every reopening.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    const auto got = steady->Get();
    ASSERT_GT (got.size(), 100u);
    long long previous = -1;
    int backwards = 0, loopMessages = 0;
    for (const auto& e : got)
    {
        std::uint32_t n = 0;
        if (e.portId != comm->GetPortId (loopCapture) || ! IsNumbered (e.bytes, n))
            continue;
        ++loopMessages;
        if ((long long) n <= previous)
            ++backwards;
        previous = n;
    }
    EXPECT_GT (loopMessages, 100);
    EXPECT_EQ (backwards, 0) << "numbers on one port only go up";
    EXPECT_GT (receiverA->count + receiverB->count, 0);

    client->Close();
    client = nullptr;
    steady->UnregisterFromAllDistributors();
    loopCapture = nullptr;
    LMidiComm* midi = dynamic_cast<LMidiComm*> (comm.Get());
    EXPECT_EQ (midi->GetCapturePortCount(), 0u);
    EXPECT_EQ (midi->GetRenderPortCount(), 0u);
}

TEST_F (MidiStress, SendingWhileConnectionReportsCloseAndReopenTheClient)
{
    RCPtr<LMidiClient> client = LMidiClient::Create ("VestrelBoard (1)", "VestrelBoard (1)", RCPtr<LMidiClientCallbackReceiver>());
    ASSERT_EQ (client->Open(), KZ_OK);
    const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter();
    const char* const report = "NID_MIDI_INPUT_DEVICE_CONNECTION_STATUS_CHANGED";

    std::atomic<bool> stop { false };
    std::atomic<int> sent { 0 };
    std::thread sender ([&] {
        while (! stop)
        {
            if (client->RenderMessage (M ({ 0x90, 0x24, 0x7F })) == KZ_OK)
                ++sent;
            client->IsRenderPortOpen();
        }
    });

    // The message thread's part: reports that close and reopen the ports
    // under the sender, until sends have gone through between them.
    // A loaded machine may run the sender seldom: the bound is time, not rounds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    for (int round = 0; round < 200 || sent.load() < 50; ++round)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            stop = true;
            sender.join();
            FAIL() << "no 50 sends went through in 60 s";
        }
        for (const int status : { 1, 0 })
        {
            LNotificationClient::PostNewToCenter (report, new LMidiDeviceConnectionStatusChangedNotification ("VestrelBoard (1)", status), center);
            while (center->ProcessQueue (false))
            {
            }
        }
    }
    stop = true;
    sender.join();

    EXPECT_TRUE (client->IsRenderPortOpen()) << "reopened by the last connected report";
    EXPECT_EQ (client->RenderMessage (M ({ 0x90, 0x24, 0x00 })), KZ_OK);
    const auto received = bus.GetReceived ("VestrelBoard", 0);
    ASSERT_GE (received.size(), 51u);
    EXPECT_EQ (received.back(), (MidiBytes { 0x90, 0x24, 0x00 }));
    client->Close();
}
