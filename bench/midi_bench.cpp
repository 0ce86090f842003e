// Captured MIDI from the (simulated) device to a registered client: the
// whole road (sequencer events, JUCE's input thread, the port layer's pool
// and filtered delivery) against a plain pipe hand-off of the same bytes to
// a reader thread that passes them on through a condition variable.
// Wall time (/real_time): what matters is how soon the client has the bytes.

#include "Midi/SimMidiBus.h"
#include "MidiAndAudio/Midi/Juce/MidiComm.h"
#include "Notification/NotificationClient.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace
{

// Counts what arrives and wakes whoever waits for a count.
class Arrivals
{
public:
    void Add()
    {
        {
            std::lock_guard<std::mutex> lock (mMutex);
            ++mCount;
        }
        mChanged.notify_one();
    }

    void WaitFor (long count)
    {
        std::unique_lock<std::mutex> lock (mMutex);
        mChanged.wait (lock, [&] { return mCount >= count; });
    }

    long Get()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        return mCount;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    long mCount = 0;
};

class CountingClient : public KZ::LNotificationClient
{
public:
    KZ::NotificationHandlerResultCode ReceiveNotification (const KZ::RCPtr<KZ::LNotificationDistributor>&,
                                                           const KZ::ConstRCPtr<KZ::LNotification>&) override
    {
        arrivals.Add();
        return 1;
    }
    Arrivals arrivals;
};

// The port layer on the simulated board with one client.
struct MidiRoad
{
    MidiRoad()
    {
        bus.AddDefaultBoard();
        comm = KZ::LMidiCommInterface::Create();
        comm->OpenCapturePort ("VestrelBoard (1)", port);
        client = new CountingClient();
        client->RegisterForNotification (KZ::RCPtr<KZ::LNotificationDistributor> (comm.Get()), KZ::kNidMidiDataCaptured);
        // The delivery threads are up and their pools filled before the
        // measurement.
        for (int n = 0; n < 12; ++n)
        {
            Send (n);
            client->arrivals.WaitFor (n + 1);
        }
    }

    ~MidiRoad()
    {
        client->UnregisterFromAllDistributors();
        port = nullptr;
        comm = nullptr;
    }

    void Send (int n) { bus.Send ("VestrelBoard", 0, { 0x90, (std::uint8_t) ((n >> 7) & 0x7F), (std::uint8_t) (n & 0x7F) }); }

    KZ::Sim::SimMidiBus bus;
    KZ::RCPtr<KZ::LMidiCommInterface> comm;
    KZ::RCPtr<KZ::LRefCountedObject> port;
    KZ::RCPtr<CountingClient> client;
};

// The reference: bytes written to a pipe, a reader thread polling it (as
// the input thread polls the sequencer) that hands each message on.
struct PipeRoad
{
    PipeRoad()
    {
        if (::pipe2 (fds, O_NONBLOCK) != 0)
            std::abort();
        reader = std::thread ([this] { Read(); });
    }

    ~PipeRoad()
    {
        stop = true;
        reader.join();
        ::close (fds[0]);
        ::close (fds[1]);
    }

    void Send (int n)
    {
        const unsigned char bytes[3] = { 0x90, (unsigned char) ((n >> 7) & 0x7F), (unsigned char) (n & 0x7F) };
        if (::write (fds[1], bytes, 3) != 3)
            std::abort();
    }

    void Read()
    {
        pollfd pfd { fds[0], POLLIN, 0 };
        unsigned char buffer[3];
        std::size_t have = 0;
        while (! stop)
        {
            if (::poll (&pfd, 1, 100) <= 0)
                continue;
            ssize_t got;
            while ((got = ::read (fds[0], buffer + have, 3 - have)) > 0)
            {
                have += (std::size_t) got;
                if (have == 3)
                {
                    have = 0;
                    benchmark::DoNotOptimize (buffer);
                    arrivals.Add();
                }
            }
        }
    }

    int fds[2] = { -1, -1 };
    std::atomic<bool> stop { false };
    std::thread reader;
    Arrivals arrivals;
};

template <class Road, class Counter>
void Latency (benchmark::State& state, Road& road, Counter& arrivals)
{
    long expected = arrivals.Get();
    int n = 0;
    for (auto _ : state)
    {
        road.Send (n++);
        arrivals.WaitFor (++expected);
    }
    state.SetItemsProcessed (state.iterations());
}

template <class Road, class Counter>
void Throughput (benchmark::State& state, Road& road, Counter& arrivals)
{
    constexpr int kBurst = 256;
    long expected = arrivals.Get();
    int n = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kBurst; ++i)
            road.Send (n++);
        expected += kBurst;
        arrivals.WaitFor (expected);
    }
    state.SetItemsProcessed (state.iterations() * kBurst);
}

void KZ_CaptureLatency (benchmark::State& state)
{
    MidiRoad road;
    Latency (state, road, road.client->arrivals);
}
BENCHMARK (KZ_CaptureLatency)->UseRealTime();

void Ref_CaptureLatency (benchmark::State& state)
{
    PipeRoad road;
    Latency (state, road, road.arrivals);
}
BENCHMARK (Ref_CaptureLatency)->UseRealTime();

void KZ_CaptureThroughput (benchmark::State& state)
{
    MidiRoad road;
    Throughput (state, road, road.client->arrivals);
}
BENCHMARK (KZ_CaptureThroughput)->UseRealTime();

void Ref_CaptureThroughput (benchmark::State& state)
{
    PipeRoad road;
    Throughput (state, road, road.arrivals);
}
BENCHMARK (Ref_CaptureThroughput)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
