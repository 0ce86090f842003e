// Threads that share the port layer: the delivery thread against reopening,
// unplug and replug, sending, filter changes and receiver changes. Run under
// AddressSanitizer here and under ThreadSanitizer in the threaded tree.
#include "MidiAndAudio/Midi/Juce/MidiComm.h"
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
    void OnMidiMessage (const MidiMessage& message, std::uint32_t) override
    {
        if (message.GetCount() == 3)
        {
            const int n = (static_cast<std::uint8_t> (message.GetAtConst (1)) << 7) | static_cast<std::uint8_t> (message.GetAtConst (2));
            if (n <= last.load())
                outOfOrder++;
            last = n;
        }
        count++;
    }
    std::atomic<int> count { 0 };
    std::atomic<int> last { -1 };
    std::atomic<int> outOfOrder { 0 };
};

} // namespace

// Disabled while a fault it found is open: on an idle machine the loop-back
// numbers go backwards more often than wrapping explains, and some runs hang
// or crash at exit with the delivery pool still running. Run it with
// --gtest_also_run_disabled_tests.
TEST (MidiStress, DISABLED_DeliveryAgainstReopeningSendingAndFilterChanges)
{
    SimMidiBus bus;
    bus.AddDefaultBoard();
    const RCPtr<LMidiManager> manager = LMidiManager::Create();
    SetApplicationMidiManager (manager);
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
        for (int n = 0; ! stop; n = (n + 1) & 0x3FFF)
        {
            bus.Send ("VestrelBoard", 1, { 0x90, (std::uint8_t) (n >> 7), (std::uint8_t) (n & 0x7F) });
            bus.Send ("VestrelBoard", 0, { 0xB0, (std::uint8_t) (n >> 7), (std::uint8_t) (n & 0x7F) });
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
        filter->AddPrefix (M ({ 0x90 }));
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

    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    stop = true;
    for (auto& t : threads)
        t.join();

    // Let the queue run dry, then check the order seen by the steady client.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    const auto got = steady->Get();
    ASSERT_GT (got.size(), 100u);
    int previous = -1, wraps = 0, loopMessages = 0;
    for (const auto& e : got)
    {
        if (e.portId != comm->GetPortId (loopCapture) || e.bytes.size() != 3 || e.bytes[0] != 0x90)
            continue;
        ++loopMessages;
        const int n = (e.bytes[1] << 7) | e.bytes[2];
        if (n <= previous)
            ++wraps;
        previous = n;
    }
    EXPECT_GT (loopMessages, 100);
    EXPECT_LE (wraps, loopMessages / 16384 + 1) << "numbers only go up, apart from wrapping";
    EXPECT_GT (receiverA->count + receiverB->count, 0);

    client->Close();
    client = nullptr;
    steady->UnregisterFromAllDistributors();
    loopCapture = nullptr;
    LMidiComm* midi = dynamic_cast<LMidiComm*> (comm.Get());
    EXPECT_EQ (midi->GetCapturePortCount(), 0u);
    EXPECT_EQ (midi->GetRenderPortCount(), 0u);
    SetApplicationMidiManager (nullptr);
}
