/*
 * Gives audio tests a fixture over the simulated cards and a receiver that records what the device
 * delivers. A test adds cards, opens a device on one, gets the matching fake back by card name and
 * pumps callbacks through it, then waits until the device's capture read count has caught up with
 * its write count. The receiver counts a block last, so a test that sees the count can read that
 * block's stored samples.
 */
#pragma once

#include "AllocationHook.h"
#include "FakeJuceAudio.h"

#include "MidiAndAudio/Audio/AudioDevice.h"

#include "CoreTestHelpers.h"
#include "ThreadingTestHelpers.h"
#include "ConditionWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace KZTest
{

inline KZ::LAudioDevice::AudioDeviceID AlsaId (const char* name)
{
    KZ::LAudioDevice::AudioDeviceID id;
    id.name = KZ::StringT (name);
    id.type = KZ::LAudioDevice::kAudioTypeALSA;
    return id;
}

// Installs the stand-in back end with the cards a test asks for.
class FakeAudioTest : public testing::Test
{
protected:
    void SetUp() override { FakeAudioWorld::Install(); }

    // Returns the stored entry, not a copy. Fake devices refer to the same entry, so a test can
    // change how a card behaves even after its device was made. Adding other cards leaves the
    // reference valid, because map elements do not move.
    FakeCardConfig& AddCard (const char* name, FakeCardConfig config = {})
    {
        FakeAudioWorld::Get().AddCard (name, config);
        return *FakeAudioWorld::Get().FindCard (name);
    }

    // Null when the card has no living device. The pointer is not owned and dangles once that
    // device is destroyed.
    static FakeJuceDevice* Fake (const char* name) { return FakeAudioWorld::Get().Latest (name); }

    // Waits until the device has handed every captured block over.
    static bool Delivered (KZ::LAudioDevice& device)
    {
        // Equal counts mean little while callbacks are still being pumped, so stop pumping before
        // waiting.
        return Eventually ([&] { return device.GetCaptureReadCount() == device.GetCaptureWriteCount(); });
    }

    // The same without sleeping, for tests that pump many blocks.
    static bool DeliveredSoon (KZ::LAudioDevice& device)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (kPatienceMs);
        // The counts are compared before the clock, so a device that has already caught up
        // succeeds at once.
        while (device.GetCaptureReadCount() != device.GetCaptureWriteCount())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
};

// A receiver that keeps what it is given. It renders either nothing or the
// first capture channel (an echo), and pre-fills a number of silent blocks
// when the device starts. Storage for maxBlocks blocks is made up front so
// that delivery allocates nothing.
class RecordingReceiver : public KZ::LAudioDeviceCallbackReceiver
{
public:
    RecordingReceiver (KZ::LAudioDevice* owner, int blockSize, int channels, int maxBlocks)
        : device (owner), size (blockSize)
    {
        // Indexed as block, channel, sample.
        blocks.assign (static_cast<size_t> (maxBlocks),
                       std::vector<std::vector<float>> (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (blockSize))));
        // Kept apart because an echo overwrites render; a prefill after a restart would otherwise
        // replay old samples.
        render = MakeBlock (1, blockSize);
        silence = MakeBlock (1, blockSize);
    }

    static KZ::RCPtrArray<KZ::LIBuffer> MakeBlock (int channels, int samples)
    {
        KZ::RCPtrArray<KZ::LIBuffer> block;
        for (int c = 0; c < channels; ++c)
            block.Add (KZ::CreateAudioChannelBuffer (samples));
        return block;
    }

    void RenderSamples (int offset, int count, const KZ::RCPtrArray<KZ::LIBuffer>& capture) override
    {
        const int index = received.load();
        if (index == 0)
            deliveryThread = pthread_self();
        // Sampled on entry, so the difference between two neighbouring entries covers the rest of
        // the earlier call and whatever the thread did in between. Blocks 0 to 62 have a slot
        // each; from 63 on they share the last one, so block 100 overwrites slot 63.
        allocationsAtEntry[std::min<size_t> (static_cast<size_t> (index), allocationsAtEntry.size() - 1)] = AllocationsOnThisThread();
        // Comes before the copy and the count, so received still equals holdAt while the block is
        // at the gate.
        if (holdAt == index)
            gate.Pass();
        lastOffset = offset;
        lastCount = count;
        lastChannels = static_cast<int> (capture.GetCount());
        // Blocks beyond maxBlocks are counted but not stored. The copy takes size samples from the
        // start of each channel, so capture buffers must hold at least that many; offset and count
        // are just recorded.
        if (index < static_cast<int> (blocks.size()))
            for (size_t c = 0; c < blocks[static_cast<size_t> (index)].size() && c < capture.GetCount(); ++c)
                std::memcpy (blocks[static_cast<size_t> (index)][c].data(), KZ::GetChannelSamples (capture.GetAtConst (static_cast<std::uint32_t> (c))),
                             sizeof (float) * static_cast<size_t> (size));
        if (echo && capture.GetCount() > 0)
        {
            std::memcpy (KZ::GetChannelSamples (render.GetAt (0)), KZ::GetChannelSamples (capture.GetAtConst (0)),
                         sizeof (float) * static_cast<size_t> (size));
            lastWrite = device->WriteRenderData (0, size, render);
        }
        // Must stay last: the atomic increment publishes the plain writes above to a thread that
        // reads the new count.
        received.fetch_add (1);
    }

    void OnDeviceStarted (void*) override
    {
        // Rises before the prefill writes, so it does not signal that prefillResults is complete.
        // Results add up over restarts: a prefill of 2 and two starts leave 4 entries.
        started.fetch_add (1);
        for (int i = 0; i < prefill; ++i)
            prefillResults.push_back (device->WriteRenderData (0, size, silence));
    }

    void OnDeviceStopped() override { stopped.fetch_add (1); }
    void OnRenderDataLate (int missing) override
    {
        lateCalls.fetch_add (1);
        lastMissing.store (missing);
    }
    void OnDeviceError (const KZ::StringT& message) override { lastError = message.GetCString(); }
    void OnCaptureOverrun (int skipped) override
    {
        overrunReports.fetch_add (1);
        // Summed, unlike lastMissing, which keeps the latest value: skips of 3 and 5 give 2
        // reports and 8 skipped.
        overrunSkipped.fetch_add (skipped);
        overrunThread = pthread_self();
    }

    // Not owned; it must outlive the callbacks that write to it.
    KZ::LAudioDevice* device;
    int size;
    int prefill = 0;
    bool echo = false;
    // Block index, from 0, at which to use the gate; -1 matches no block.
    int holdAt = -1;
    ThreadGate gate;
    std::vector<std::vector<std::vector<float>>> blocks;
    // The parentheses give 64 zeroed entries; braces would give a single entry of value 64.
    std::vector<std::size_t> allocationsAtEntry = std::vector<std::size_t> (64);
    KZ::RCPtrArray<KZ::LIBuffer> render, silence;
    std::vector<int> prefillResults;
    std::atomic<int> received { 0 }, started { 0 }, stopped { 0 }, lateCalls { 0 }, lastMissing { 0 };
    std::atomic<int> overrunReports { 0 }, overrunSkipped { 0 };
    int lastOffset = -1, lastCount = -1, lastChannels = -1, lastWrite = -1;
    std::string lastError;
    pthread_t deliveryThread {}, overrunThread {};
};

} // namespace KZTest
