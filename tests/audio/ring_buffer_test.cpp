// The lock-free ring between two threads: capacity rule, wrap, all-or-nothing
// transfers, null sources and destinations, and a two-thread stress.

#include "TestAppCommon/AudioRingBuffer.h"

#include "CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace KZ;
using KZTest::CapturedStderrOf;
using KZTest::IsAssertionFrom;

namespace
{

// Two channels: channel 0 counts up from base, channel 1 from -base.
struct Frames
{
    // With count 3 and base 10 the left channel is 10, 11, 12 and the right one -10, -11, -12. The
    // opposite signs expose swapped channels, the steps expose lost or repeated frames.
    Frames (unsigned count, float base)
    {
        for (unsigned i = 0; i < count; ++i)
        {
            left.push_back (base + static_cast<float> (i));
            right.push_back (-base - static_cast<float> (i));
        }
    }
    // The pointer table is rebuilt at each call and belongs to the object, so the result is valid
    // only while the object lives and its vectors are unchanged.
    const float* const* Sources() { return pointers = { left.data(), right.data() }, pointers.data(); }
    std::vector<float> left, right;
    std::vector<const float*> pointers;
};

struct Out
{
    // 99 is a filler that the frames in these tests never contain, so a sample still at 99 was not
    // written by the read.
    explicit Out (unsigned count) : left (count, 99.0f), right (count, 99.0f) {}
    float** Destinations() { return pointers = { left.data(), right.data() }, pointers.data(); }
    std::vector<float> left, right;
    std::vector<float*> pointers;
};

TEST (AudioRingBuffer, NewBufferIsEmptyAndFull)
{
    AudioRingBuffer<float> ring;
    EXPECT_EQ (ring.GetChannelCount(), 0u);
    // One frame of the capacity is kept free, so a capacity of 1 leaves no room at all: the ring
    // is empty and full at once. Transfers of zero frames still succeed.
    EXPECT_EQ (ring.GetCapacity(), 1u);
    EXPECT_EQ (ring.GetUsedSpace(), 0u);
    EXPECT_EQ (ring.GetFreeSpace(), 0u);
    Frames one (1, 1.0f);
    EXPECT_EQ (ring.Write (one.Sources(), 1), KZ_E_NOROOM);
    Out out (1);
    EXPECT_EQ (ring.Read (out.Destinations(), 1), KZ_E_FAIL);
    EXPECT_EQ (ring.Write (one.Sources(), 0), KZ_OK);
    EXPECT_EQ (ring.Read (out.Destinations(), 0), KZ_OK);
}

TEST (AudioRingBuffer, AllocateRefusesNoChannelsOrNoCapacity)
{
    AudioRingBuffer<float> ring;
    ASSERT_EQ (ring.Allocate (2, 8), KZ_OK);
    struct Row { int channels; unsigned capacity; };
    for (const Row& r : { Row { 0, 8 }, Row { 2, 0 } })
    {
        // A refused allocation must leave the earlier one of 2 channels and 8 frames in place,
        // which the checks after the call confirm for both bad rows.
        KZRESULT result = 0;
        const std::string log = CapturedStderrOf ([&] { result = ring.Allocate (r.channels, r.capacity); });
        EXPECT_EQ (result, KZ_E_INVALIDARG);
        EXPECT_TRUE (IsAssertionFrom (log, "AudioRingBuffer.h")) << log;
        EXPECT_EQ (ring.GetChannelCount(), 2u);
        EXPECT_EQ (ring.GetCapacity(), 8u);
    }
}

TEST (AudioRingBuffer, OneFrameStaysFree)
{
    AudioRingBuffer<float> ring;
    ASSERT_EQ (ring.Allocate (2, 8), KZ_OK);
    Frames one (1, 1.0f);
    // Capacity 8 takes 7 frames. Equal read and write indices mean empty, so an eighth frame would
    // make a full ring look like an empty one.
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ (ring.Write (one.Sources(), 1), KZ_OK) << i;
    EXPECT_EQ (ring.Write (one.Sources(), 1), KZ_E_NOROOM);
    EXPECT_EQ (ring.GetFreeSpace(), 0u);
    EXPECT_EQ (ring.GetUsedSpace(), 7u);
}

TEST (AudioRingBuffer, WriteAndReadAcrossTheWrap)
{
    AudioRingBuffer<float> ring;
    ASSERT_EQ (ring.Allocate (2, 8), KZ_OK);
    // Starting at index 6 of 8, five frames land at 6, 7, 0, 1 and 2, which leaves the write index
    // at 3.
    ring.SetPositionsForTest (6);
    Frames five (5, 10.0f);
    ASSERT_EQ (ring.Write (five.Sources(), 5), KZ_OK);
    EXPECT_EQ (ring.GetWriteIndex(), 3u);
    EXPECT_EQ (ring.GetUsedSpace(), 5u);
    // Two frames lie before the end of the arrays.
    const float* pointers[2] = {};
    // Looking at the frames through pointers does not consume them: the read below still gets all
    // five.
    EXPECT_EQ (ring.GetReadPointers (pointers, 5), 2u);
    EXPECT_EQ (pointers[0][0], 10.0f);
    EXPECT_EQ (pointers[1][1], -11.0f);

    Out out (5);
    ASSERT_EQ (ring.Read (out.Destinations(), 5), KZ_OK);
    EXPECT_EQ (out.left, five.left);
    EXPECT_EQ (out.right, five.right);
    EXPECT_EQ (ring.GetReadIndex(), 3u);
    EXPECT_EQ (ring.GetUsedSpace(), 0u);
}

TEST (AudioRingBuffer, ReadIsAllOrNothing)
{
    AudioRingBuffer<float> ring;
    ASSERT_EQ (ring.Allocate (2, 8), KZ_OK);
    Frames three (3, 1.0f);
    ASSERT_EQ (ring.Write (three.Sources(), 3), KZ_OK);
    Out out (4);
    // Three frames are ready and four are wanted, so nothing is copied and the read index stays
    // put. A partial read would leave the caller unsure how much of its buffer is valid.
    EXPECT_EQ (ring.Read (out.Destinations(), 4), KZ_E_FAIL);
    EXPECT_EQ (out.left, std::vector<float> (4, 99.0f));
    EXPECT_EQ (ring.GetReadIndex(), 0u);
    EXPECT_EQ (ring.GetUsedSpace(), 3u);
    EXPECT_EQ (ring.Read (out.Destinations(), 3), KZ_OK);
    EXPECT_EQ (out.left, (std::vector<float> { 1.0f, 2.0f, 3.0f, 99.0f }));
}

TEST (AudioRingBuffer, WriteIsAllOrNothing)
{
    AudioRingBuffer<float> ring;
    ASSERT_EQ (ring.Allocate (2, 8), KZ_OK);
    Frames six (6, 1.0f);
    ASSERT_EQ (ring.Write (six.Sources(), 6), KZ_OK);
    // Six of the seven usable frames are taken. Two more are refused as a whole, although the
    // first would fit; a single one is then accepted.
    EXPECT_EQ (ring.Write (six.Sources(), 2), KZ_E_NOROOM);
    EXPECT_EQ (ring.GetWriteIndex(), 6u);
    EXPECT_EQ (ring.Write (six.Sources(), 1), KZ_OK);
}

TEST (AudioRingBuffer, NullSourceWritesZerosAcrossTheWrap)
{
    AudioRingBuffer<float> ring;
    ASSERT_EQ (ring.Allocate (2, 8), KZ_OK);
    // Leave garbage where the zeros must go.
    Frames seven (7, 5.0f);
    // After this write and the skip both positions stand at 7, so the next five frames go to 7, 0,
    // 1, 2 and 3. Channel 1 still holds -5 to -8 in places 0 to 3, where zeros are expected.
    ASSERT_EQ (ring.Write (seven.Sources(), 7), KZ_OK);
    ring.SkipAll();
    Frames five (5, 1.0f);
    const std::vector<const float*> sources { five.left.data() }; // channel 1 missing: null
    ASSERT_EQ (ring.Write (sources, 5), KZ_OK);
    Out out (5);
    ASSERT_EQ (ring.Read (out.Destinations(), 5), KZ_OK);
    EXPECT_EQ (out.left, five.left);
    EXPECT_EQ (out.right, std::vector<float> (5, 0.0f));
}

TEST (AudioRingBuffer, NullDestinationStillConsumes)
{
    AudioRingBuffer<float> ring;
    ASSERT_EQ (ring.Allocate (2, 8), KZ_OK);
    Frames four (4, 1.0f);
    ASSERT_EQ (ring.Write (four.Sources(), 4), KZ_OK);
    std::vector<float> right (2);
    std::vector<float*> destinations { nullptr, right.data() };
    // Channel 0 is thrown away, yet the frames count as read for both channels: 4 - 2 leaves 2.
    // The channels share one position and cannot drift apart.
    ASSERT_EQ (ring.Read (destinations, 2), KZ_OK);
    EXPECT_EQ (right, (std::vector<float> { -1.0f, -2.0f }));
    EXPECT_EQ (ring.GetUsedSpace(), 2u);
    std::vector<float*> shortVector; // grown to the channel count, all null
    ASSERT_EQ (ring.Read (shortVector, 2), KZ_OK);
    EXPECT_EQ (shortVector.size(), 2u);
    EXPECT_EQ (ring.GetUsedSpace(), 0u);
}

TEST (AudioRingBuffer, SkipTakesAtMostWhatIsReady)
{
    AudioRingBuffer<float> ring;
    ASSERT_EQ (ring.Allocate (1, 8), KZ_OK);
    EXPECT_EQ (ring.SkipAll(), 0u);
    const float samples[4] = { 1, 2, 3, 4 };
    const float* source[1] = { samples };
    ASSERT_EQ (ring.Write (source, 4), KZ_OK);
    // Unlike a read, a skip that asks for too much is no failure: it drops the four frames there
    // are and returns their number.
    EXPECT_EQ (ring.Skip (10), 4u);
    EXPECT_EQ (ring.GetUsedSpace(), 0u);
}

TEST (AudioRingBuffer, ReallocationKeepsPositionsInside)
{
    AudioRingBuffer<float> ring;
    ASSERT_EQ (ring.Allocate (1, 16), KZ_OK);
    // Position 12 is valid for 16 frames but lies beyond the end of an 8-frame ring; kept as it
    // is, it would index outside the new arrays.
    ring.SetPositionsForTest (12);
    ASSERT_EQ (ring.Allocate (1, 8), KZ_OK);
    EXPECT_LT (ring.GetWriteIndex(), 8u);
    EXPECT_LT (ring.GetReadIndex(), 8u);
    EXPECT_EQ (ring.GetUsedSpace(), 0u);
}

TEST (AudioRingBuffer, DoubleSamples)
{
    AudioRingBuffer<double> ring;
    // Capacity 5 is the smallest that takes four frames at once.
    ASSERT_EQ (ring.Allocate (1, 5), KZ_OK);
    const double in[4] = { 0.5, 0.25, 0.125, 1.0 };
    const double* source[1] = { in };
    ASSERT_EQ (ring.Write (source, 4), KZ_OK);
    double out[4] = {};
    double* destination[1] = { out };
    ASSERT_EQ (ring.Read (destination, 4), KZ_OK);
    EXPECT_EQ (out[3], 1.0);
}

// One producer and one consumer with blocks of different sizes and a ring
// whose capacity is not a power of two: every frame arrives once, in order,
// with its channels together.
TEST (AudioRingBuffer, TwoThreadStress)
{
    AudioRingBuffer<float> ring;
    ASSERT_EQ (ring.Allocate (3, 1000), KZ_OK);
    constexpr unsigned kFrames = 400000;
    std::thread producer ([&] {
        unsigned next = 0;
        std::vector<float> a (97), b (97), c (97);
        while (next < kFrames)
        {
            // Blocks are 91 to 97 frames long, depending on how far the producer has got, and the
            // last one is cut so that the total is exactly kFrames.
            const unsigned n = std::min (97u - next % 7, kFrames - next);
            for (unsigned i = 0; i < n; ++i)
            {
                // The values wrap at 100000 so that they, and the same values plus 0.5, stay exact
                // in a float; the consumer can then compare with plain equality.
                a[i] = static_cast<float> ((next + i) % 100000);
                b[i] = -a[i];
                c[i] = a[i] + 0.5f;
            }
            const float* sources[3] = { a.data(), b.data(), c.data() };
            // A refused write leaves next as it was, so the same block is built and offered again
            // after the yield.
            if (ring.Write (sources, n) == KZ_OK)
                next += n;
            else
                std::this_thread::yield();
        }
    });
    unsigned received = 0, mismatches = 0;
    std::vector<float> a (64), b (64), c (64);
    while (received < kFrames)
    {
        // The consumer asks for 1 to 64 frames, which fits its 64-sample buffers and rarely lines
        // up with the producer's blocks.
        const unsigned n = std::min (1 + received % 64, kFrames - received);
        float* destinations[3] = { a.data(), b.data(), c.data() };
        if (ring.Read (destinations, n) != KZ_OK)
        {
            std::this_thread::yield();
            continue;
        }
        for (unsigned i = 0; i < n; ++i)
        {
            const float expected = static_cast<float> ((received + i) % 100000);
            if (a[i] != expected || b[i] != -expected || c[i] != expected + 0.5f)
                ++mismatches;
        }
        received += n;
        // Checked while the producer may be writing: even then the ring must not report more than
        // its capacity less the one free frame.
        EXPECT_LE (ring.GetUsedSpace(), 999u);
    }
    producer.join();
    EXPECT_EQ (mismatches, 0u);
    EXPECT_EQ (ring.GetUsedSpace(), 0u);
}

} // namespace
