// The I/O thread is shared state: open, close, start and stop from several
// threads against a streaming device. Runs under ASan and ThreadSanitizer.
#include "AlsaTestSupport.h"

#include <random>

using namespace KZTest;

TEST (AlsaStress, OpenCloseStartStopFromSeveralThreadsWhileStreaming)
{
    auto type = ScannedPcmType();
    auto device = CreateDevice (*type, qb17Name);
    ASSERT_NE (device, nullptr);
    RecordingCallback callbacks[2] { RecordingCallback ({ { 0, 1000, 0.5f } }), RecordingCallback() };

    ASSERT_EQ (device->open (Channels ({ 0, 1, 2, 3 }), Channels ({ 0, 1 }), 48000, 64), juce::String());
    device->start (&callbacks[0]);

    std::atomic<bool> stop { false };
    std::atomic<int> opens { 0 }, failedOpens { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back ([&, t]
        {
            std::mt19937 random ((unsigned) t * 7919u + 1u);

            while (! stop.load())
            {
                switch (random() % 6)
                {
                    case 0:
                    {
                        const auto error = device->open (Channels ({ 0, 1 }), Channels ({ 0, 1 }), 48000, (int) (64 + 64 * (random() % 4)));
                        ++(error.isEmpty() ? opens : failedOpens);
                        break;
                    }
                    case 1:  device->close(); break;
                    case 2:  device->start (&callbacks[random() % 2]); break;
                    case 3:  device->stop(); break;
                    default:
                        // Readers of the device's state while it changes.
                        (void) device->isPlaying();
                        (void) device->getCurrentBufferSizeSamples();
                        (void) device->getActiveInputChannels();
                        (void) device->getLastError();
                        (void) device->getCurrentBitDepth();
                        break;
                }

                std::this_thread::sleep_for (std::chrono::microseconds (random() % 3000));
            }
        });
    }

    // At least 1.5 s of churn, and on until some block got through between
    // the opens and closes: on a busy machine that may take much longer.
    const auto start = std::chrono::steady_clock::now();
    const auto delivered = [&] { return callbacks[0].callbacks.load() + callbacks[1].callbacks.load() > 0; };

    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds (1500)
           || (! delivered() && std::chrono::steady_clock::now() - start < std::chrono::seconds (60)))
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    stop = true;
    for (auto& t : threads)
        t.join();

    EXPECT_GT (opens.load(), 0);
    EXPECT_EQ (failedOpens.load(), 0);   // every open closes what was open first
    EXPECT_GT (callbacks[0].callbacks.load() + callbacks[1].callbacks.load(), 0);

    // Still a working device afterwards.
    RecordingCallback last;
    ASSERT_EQ (device->open (Channels ({ 0, 1 }), Channels ({ 0, 1 }), 48000, 128), juce::String());
    device->start (&last);
    EXPECT_TRUE (last.WaitForCallbacks (5));
    device->close();
    EXPECT_FALSE (device->isOpen());
    EXPECT_EQ (KZ::Sim::AlsaCounter ("QB17", "open"), 0);
}
