/*
 * Writes WAV files with LWaveFileWriter and checks them through a separate reader, Python's wave
 * module, so that a mistake in the writer cannot cancel itself out. A test fills float buffers,
 * opens a file in the fixture's directory, writes ranges of samples, finishes the file and
 * compares the header fields and integer samples read back. The file has to be finished first, by
 * Close, by another Open or by releasing the writer.
 */
#include "AudioQuality/WaveFileWriter.h"

#include "AudioTestHelpers.h"
#include "WavReadBack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace KZ;
using namespace KZTest;

namespace
{

// Each test runs in a new fixture object with a fresh directory, so files of the same name from
// different tests cannot meet.
class WaveFileWriterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kz-wav-XXXXXX";
        // A fatal failure here keeps the test body from running without a directory.
        ASSERT_NE (nullptr, mkdtemp (pattern));
        dir = pattern;
    }
    void TearDown() override { std::system (("rm -rf '" + dir + "'").c_str()); }

    std::string Path (const char* name) const { return dir + "/" + name; }
    static bool Exists (const std::string& path)
    {
        struct stat st;
        return stat (path.c_str(), &st) == 0;
    }

    std::string dir;
};

// 24-bit steps k / 2^23 (exact floats), away from full scale.
std::vector<long> Steps() { return { 0, 1, -1, 4194303, -4194303, 2000000, 12345, -777777, 3, -2 }; }

// Channel 0 carries the steps and every further channel their negatives, so swapped channels show
// up as wrong signs.
RCPtrArray<LIBuffer> ChannelsOfSteps (const std::vector<long>& steps, int channels)
{
    RCPtrArray<LIBuffer> buffers = MakeChannels (std::uint32_t (channels), std::uint32_t (steps.size()));
    // The divisor is 2^23. The steps fit a float's 24-bit significand and dividing by a power of
    // two loses nothing, so step 3 becomes exactly 3 / 8388608 and must come back as 3.
    for (int c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < steps.size(); ++i)
            static_cast<float*> (buffers.GetAt (std::uint32_t (c))->GetData())[i] = float (c == 0 ? steps[i] : -steps[i]) / 8388608.0f;
    return buffers;
}

} // namespace

TEST_F (WaveFileWriterTest, MonoTwentyFourBitReadsBackExactly)
{
    RCPtr<LWaveFileWriter> writer = LWaveFileWriter::Create();
    const std::vector<long> steps = Steps();
    RCPtrArray<LIBuffer> buffers = ChannelsOfSteps (steps, 1);
    ASSERT_EQ (KZ_OK, writer->Open (Path ("mono.wav").c_str(), 1, 24, 48000.0));
    EXPECT_EQ (KZ_OK, writer->Write (buffers, 0, int (steps.size())));
    EXPECT_EQ (KZ_OK, writer->Close());

    const WavInfo info = ReadWavIndependently (Path ("mono.wav"));
    ASSERT_TRUE (info.ok);
    EXPECT_EQ (1, info.channels);
    // The width is in bytes: 24 bits make 3.
    EXPECT_EQ (3, info.width);
    EXPECT_EQ (48000, info.rate);
    EXPECT_EQ (int (steps.size()), info.frames);
    // No tolerance is needed, since each input lies exactly on a 24-bit step.
    EXPECT_EQ (steps, info.samples);
}

TEST_F (WaveFileWriterTest, FullScaleAndBeyondClip)
{
    RCPtr<LWaveFileWriter> writer = LWaveFileWriter::Create();
    RCPtrArray<LIBuffer> buffers = MakeChannels (1, 4);
    float* data = static_cast<float*> (buffers.GetAt (0)->GetData());
    data[0] = 1.0f;
    data[1] = -1.0f;
    data[2] = 1.5f;
    data[3] = -7.0f;
    ASSERT_EQ (KZ_OK, writer->Open (Path ("clip.wav").c_str(), 1, 24, 48000.0));
    EXPECT_EQ (KZ_OK, writer->Write (buffers, 0, 4));
    writer->Close();
    const WavInfo info = ReadWavIndependently (Path ("clip.wav"));
    ASSERT_TRUE (info.ok);
    ASSERT_EQ (4u, info.samples.size());
    // 24-bit samples end at 8388607, while 1.0 scales to 8388608, one step too far. It must clip
    // rather than wrap to a negative value.
    EXPECT_EQ (8388607, info.samples[0]);
    // Negative full scale may be stored as -8388607 or -8388608. Whichever the writer uses, -7.0
    // must clip to the same value.
    EXPECT_LE (info.samples[1], -8388607);
    EXPECT_EQ (8388607, info.samples[2]);
    EXPECT_EQ (info.samples[1], info.samples[3]);
}

TEST_F (WaveFileWriterTest, ChannelsInterleaveAndRangesStartWhereAsked)
{
    RCPtr<LWaveFileWriter> writer = LWaveFileWriter::Create();
    const std::vector<long> steps = Steps();
    RCPtrArray<LIBuffer> buffers = ChannelsOfSteps (steps, 2);
    ASSERT_EQ (KZ_OK, writer->Open (Path ("stereo.wav").c_str(), 2, 24, 96000.0));
    // Samples 3 to 7 of both channels.
    EXPECT_EQ (KZ_OK, writer->Write (buffers, 3, 5));
    writer->Close();

    const WavInfo info = ReadWavIndependently (Path ("stereo.wav"));
    ASSERT_TRUE (info.ok);
    EXPECT_EQ (2, info.channels);
    EXPECT_EQ (96000, info.rate);
    // Fatal on a mismatch, because the loop below indexes the samples by this count.
    ASSERT_EQ (5, info.frames);
    for (int i = 0; i < 5; ++i)
    {
        // Frame i holds channel 0 at 2 * i and channel 1 right after it. For i = 1 the source is
        // steps[4], so index 2 holds -4194303 and index 3 holds 4194303.
        EXPECT_EQ (steps[std::size_t (i + 3)], info.samples[std::size_t (2 * i)]) << i;
        EXPECT_EQ (-steps[std::size_t (i + 3)], info.samples[std::size_t (2 * i + 1)]) << i;
    }
}

TEST_F (WaveFileWriterTest, OpenReplacesAnExistingFile)
{
    const std::string path = Path ("old.wav");
    {
        // The inner scope closes the stream, so the old bytes are on disk before the writer opens
        // the path.
        std::ofstream junk (path, std::ios::binary);
        // Much longer than the 200 bytes of samples written below and with no WAV header, so
        // appending to it would not give a readable file.
        junk << std::string (100000, 'x');
    }
    RCPtr<LWaveFileWriter> writer = LWaveFileWriter::Create();
    RCPtrArray<LIBuffer> buffers = MakeChannels (1, 100, 0.5f);
    ASSERT_EQ (KZ_OK, writer->Open (path.c_str(), 1, 16, 44100.0));
    EXPECT_EQ (KZ_OK, writer->Write (buffers, 0, 100));
    writer->Close();
    const WavInfo info = ReadWavIndependently (path);
    ASSERT_TRUE (info.ok);
    EXPECT_EQ (100, info.frames);
    EXPECT_EQ (2, info.width);
}

TEST_F (WaveFileWriterTest, FailuresLeaveTheWriterClosed)
{
    RCPtr<LWaveFileWriter> writer = LWaveFileWriter::Create();
    RCPtrArray<LIBuffer> buffers = MakeChannels (1, 8, 0.25f);

    // Before any Open and after Close: nothing is written or created.
    EXPECT_EQ (KZ_E_FAIL, writer->Write (buffers, 0, 8));
    // Closing a writer that has nothing open succeeds, however often it is repeated.
    EXPECT_EQ (KZ_OK, writer->Close());
    EXPECT_EQ (KZ_OK, writer->Close());

    // leavesFile records whether the path exists after the failed Open: an unsupported bit depth
    // still leaves a file behind, while a missing directory leaves none.
    struct Case { const char* what; std::string path; int bits; bool leavesFile; };
    const Case cases[] = {
        { "20 bits", Path ("twenty.wav"), 20, true },
        { "missing directory", Path ("missing/x.wav"), 24, false },
    };
    for (const Case& c : cases)
    {
        // One writer goes through all the cases, so each Open also starts from the state the
        // previous failure left.
        EXPECT_EQ (KZ_E_FAIL, writer->Open (c.path.c_str(), 1, c.bits, 48000.0)) << c.what;
        EXPECT_FALSE (writer->IsOpen()) << c.what;
        EXPECT_EQ (KZ_E_FAIL, writer->Write (buffers, 0, 8)) << c.what;
        EXPECT_EQ (c.leavesFile, Exists (c.path)) << c.what;
    }

    // The earlier failures must not stop the same writer from opening a good file.
    ASSERT_EQ (KZ_OK, writer->Open (Path ("closed.wav").c_str(), 1, 24, 48000.0));
    writer->Close();
    EXPECT_EQ (KZ_E_FAIL, writer->Write (buffers, 0, 8));
    const WavInfo info = ReadWavIndependently (Path ("closed.wav"));
    ASSERT_TRUE (info.ok);
    // The write refused after Close added nothing, and a file without samples still has a readable
    // header.
    EXPECT_EQ (0, info.frames);
}

// Arguments the file or the buffers cannot take are refused before any
// sample is read (AddressSanitizer would report a read past a buffer); the
// file stays open and takes the next good write.
TEST_F (WaveFileWriterTest, WritesOutsideTheBuffersOrChannelsAreRefused)
{
    RCPtr<LWaveFileWriter> writer = LWaveFileWriter::Create();
    ASSERT_EQ (KZ_OK, writer->Open (Path ("checked.wav").c_str(), 2, 24, 48000.0));
    RCPtrArray<LIBuffer> two = MakeChannels (2, 8, 0.25f);
    RCPtrArray<LIBuffer> none;
    RCPtrArray<LIBuffer> three = MakeChannels (3, 8, 0.25f);
    RCPtrArray<LIBuffer> many = MakeChannels (256, 8, 0.25f);
    RCPtrArray<LIBuffer> shortSecond = MakeChannels (2, 8, 0.25f);
    // Channel 1 now has 4 samples against 8 in channel 0, so a range check that looks only at the
    // first buffer would miss the end of the second.
    shortSecond.GetAt (1) = MakeChannels (1, 4, 0.25f).GetAt (0);

    // The cases refer to the arrays above without copying them. The ranges sit at the edges: start
    // 4 with count 5 ends at 9 of 8 samples, while 5 with 3 ends exactly at 8. In the huge count
    // case, start plus count exceeds the int range, so a plain int sum cannot be relied on to
    // catch it.
    struct Case { const char* what; const RCPtrArray<LIBuffer>& buffers; int start, count; KZRESULT expected; };
    const Case cases[] = {
        { "no buffers", none, 0, 8, KZ_E_FAIL },
        { "no buffers, no samples", none, 0, 0, KZ_E_FAIL },
        { "more buffers than channels", three, 0, 8, KZ_E_FAIL },
        { "256 buffers", many, 0, 8, KZ_E_FAIL },
        { "range past the end", two, 4, 5, KZ_E_FAIL },
        { "negative start", two, -1, 4, KZ_E_FAIL },
        { "negative count", two, 0, -1, KZ_E_FAIL },
        { "huge count", two, 1, 0x7FFFFFFF, KZ_E_FAIL },
        { "range past a shorter buffer", shortSecond, 0, 8, KZ_E_FAIL },
        { "whole buffers", two, 0, 8, KZ_OK },
        { "up to the end", two, 5, 3, KZ_OK },
        { "no samples", two, 0, 0, KZ_OK },
        { "range inside the shorter buffer", shortSecond, 0, 4, KZ_OK },
    };
    int frames = 0;
    for (const Case& c : cases)
    {
        EXPECT_EQ (c.expected, writer->Write (c.buffers, c.start, c.count)) << c.what;
        // A refused write must not close the file, or the good cases later in the table would
        // fail.
        EXPECT_TRUE (writer->IsOpen()) << c.what;
        if (c.expected == KZ_OK)
            frames += c.count;
    }
    RCPtrArray<LIBuffer> one = MakeChannels (1, 8, 0.25f);
    EXPECT_EQ (KZ_OK, writer->Write (one, 0, 8));   // fewer buffers than channels: the rest silent
    frames += 8;
    writer->Close();
    const WavInfo info = ReadWavIndependently (Path ("checked.wav"));
    ASSERT_TRUE (info.ok);
    EXPECT_EQ (2, info.channels);
    // The accepted cases add 8, 3, 0 and 4 frames and the single-buffer write 8 more, 23 in all; a
    // refused write that left samples behind would raise the count.
    EXPECT_EQ (frames, info.frames);
}

// Covers the two ways to finish a file without calling Close: opening another one and letting go
// of the writer.
TEST_F (WaveFileWriterTest, SecondOpenAndReleaseCompleteTheirFiles)
{
    const std::vector<long> steps = Steps();
    RCPtrArray<LIBuffer> buffers = ChannelsOfSteps (steps, 1);
    {
        RCPtr<LWaveFileWriter> writer = LWaveFileWriter::Create();
        ASSERT_EQ (KZ_OK, writer->Open (Path ("first.wav").c_str(), 1, 24, 48000.0));
        writer->Write (buffers, 0, 4);
        // Continues where the first write stopped, so 4 and 6 samples together must read back as
        // the ten steps without a gap.
        writer->Write (buffers, 4, 6);
        // Opened while first.wav is still open, which must complete that file before switching.
        ASSERT_EQ (KZ_OK, writer->Open (Path ("second.wav").c_str(), 1, 24, 48000.0));
        writer->Write (buffers, 0, 2);
        // Released while open.
    }
    // Read only after the scope has ended, since second.wav is finished by the writer's release.
    const WavInfo first = ReadWavIndependently (Path ("first.wav"));
    ASSERT_TRUE (first.ok);
    EXPECT_EQ (steps, first.samples);
    const WavInfo second = ReadWavIndependently (Path ("second.wav"));
    ASSERT_TRUE (second.ok);
    EXPECT_EQ (2, second.frames);
    EXPECT_EQ (std::vector<long> (steps.begin(), steps.begin() + 2), second.samples);
}
