// The product cards' sample handling: TN61 unpacking, QB17 tag
// de-interleaving, the QB17 playback upsampler and the playback skip-ahead.
#include "AlsaTestSupport.h"

using namespace KZTest;

TEST (AlsaTn61, UnpacksThePackedWordsBitExact)
{
    struct Case { uint32_t w0, w1; int requested; uint32_t expected[4]; };
    const Case cases[] = {
        { 0x123456AB, 0xCDE98765, 4, { 0xABCDE000, 0x98765000, 0x12345600, 0x12345600 } },
        { 0x123456AB, 0xCDE98765, 3, { 0xABCDE000, 0x98765000, 0x12345600, 0xDEADBEEF } },
        { 0x123456AB, 0xCDE98765, 2, { 0xABCDE000, 0x98765000, 0xDEADBEEF, 0xDEADBEEF } },
        { 0xFFFFFFFF, 0xFFFFFFFF, 4, { 0xFFFFF000, 0xFFFFF000, 0xFFFFFF00, 0xFFFFFF00 } },
        { 0x00000080, 0x00000001, 4, { 0x80000000, 0x00001000, 0x00000000, 0x00000000 } },
        { 0x80000000, 0x00100000, 4, { 0x00001000, 0x00000000, 0x80000000, 0x80000000 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << std::hex << c.w0 << " " << c.w1 << " requested " << c.requested);
        // Three frames: the first and last hold other words, so a stride
        // mistake shows.
        const uint32_t words[] = { 0, 0, c.w0, c.w1, 0x11111111, 0x22222222 };
        int32_t out[4][3];
        for (auto& ch : out)
            std::fill (std::begin (ch), std::end (ch), (int32_t) 0xDEADBEEF);
        int32_t* dest[] = { out[0], out[1], out[2], out[3] };

        juce::alsa::unpackTn61 (words, words + 1, 2, 3, dest, c.requested);

        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ ((uint32_t) out[ch][1], c.expected[ch]) << "channel " << ch;
    }

    // Non-interleaved: the two hardware channels are unpacked in place.
    uint32_t ch0[] = { 0x123456AB, 0 }, ch1[] = { 0xCDE98765, 0 };
    int32_t ch2[2], ch3[2];
    int32_t* dest[] = { (int32_t*) ch0, (int32_t*) ch1, ch2, ch3 };
    juce::alsa::unpackTn61 (ch0, ch1, 1, 2, dest, 4);
    EXPECT_EQ (ch0[0], 0xABCDE000u);
    EXPECT_EQ (ch1[0], 0x98765000u);
    EXPECT_EQ ((uint32_t) ch2[0], 0x12345600u);
    EXPECT_EQ ((uint32_t) ch3[0], 0x12345600u);
}

TEST (AlsaQb17, TagsMapWordsToChannels)
{
    // A block of 8 frame pairs (32 words); word k holds the value
    // (k << 8) | tag, so each output names the word it came from.
    struct Case { std::array<int, 4> tags; std::array<int, 4> firstWord; };
    const Case cases[] = {
        { { 0, 1, 2, 3 }, { 0, 1, 2, 3 } },
        { { 2, 3, 0, 1 }, { 2, 3, 0, 1 } },   // channel 0 takes words 2, 6, 10...
        { { 3, 2, 1, 0 }, { 3, 2, 1, 0 } },
        { { 1, 0, 3, 2 }, { 1, 0, 3, 2 } },
        // Channel 3's tag is not among the first four words: it is silent,
        // even though later words carry that tag.
        { { 0, 1, 2, 2 }, { 0, 1, 2, -1 } },
        { { 1, 1, 1, 1 }, { -1, 0, -1, -1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "tags " << c.tags[0] << c.tags[1] << c.tags[2] << c.tags[3]);
        std::vector<uint32_t> words (32);
        for (int k = 0; k < 32; ++k)
            words[(size_t) k] = ((uint32_t) k << 8) | (uint32_t) (k < 4 ? c.tags[(size_t) k] : (k & 3));

        int32_t out[4][8];
        for (auto& ch : out)
            std::fill (std::begin (ch), std::end (ch), 0x55);
        int32_t* dest[] = { out[0], out[1], out[2], out[3] };

        juce::alsa::unpackQb17 (words.data(), 32, dest, 4);

        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < 8; ++i)
            {
                const int start = c.firstWord[(size_t) ch];
                const int32_t expected = start < 0 ? 0 : (int32_t) ((uint32_t) (start + 4 * i) << 8);
                EXPECT_EQ (out[ch][i], expected) << "channel " << ch << " sample " << i;
            }
    }

    // Requested channels beyond those asked for are left alone.
    const uint32_t words[8] = { 0x100, 0x201, 0x302, 0x403, 0x500, 0x601, 0x702, 0x803 };
    int32_t a[2], b[2], untouched[2] = { 7, 7 };
    int32_t* dest[] = { a, b, untouched, untouched };
    juce::alsa::unpackQb17 (words, 8, dest, 2);
    EXPECT_EQ (a[1], 0x500);
    EXPECT_EQ (b[1], 0x600);
    EXPECT_EQ (untouched[0], 7);
}

TEST (AlsaQb17, UpsamplerImpulseResponseIsTheTapsWithoutSeam)
{
    const double* h = juce::alsa::qb17UpsamplerTaps();
    double sum = 0;
    for (int j = 0; j < juce::alsa::qb17UpsamplerNumTaps; ++j)
        sum += h[j];
    EXPECT_NEAR (sum, 2.0003, 1e-4);
    EXPECT_EQ (h[24], 0.998046875);
    EXPECT_EQ (h[0], 2.3980543718e-05);
    EXPECT_EQ (h[48], h[0]);

    const int total = 80;   // input samples: 160 outputs, well past the 49 taps
    std::vector<float> impulse (total, 0.0f);
    impulse[0] = 1.0f;

    // One block, then the same stream cut into blocks of several sizes: the
    // outputs must be the same to the bit, so no block edge shows.
    std::vector<float> whole (2 * total);
    juce::alsa::FirState reference;
    reference.process (impulse.data(), total, whole.data());

    for (int k = 0; k < 2 * total; ++k)
        EXPECT_EQ (whole[(size_t) k], k < 49 ? (float) h[k] : 0.0f) << "output " << k;

    for (int block : { 1, 3, 7, 16, 24, 64 })
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        juce::alsa::FirState fir;
        std::vector<float> out;

        for (int start = 0; start < total; start += block)
        {
            const int n = std::min (block, total - start);
            std::vector<float> part ((size_t) (2 * n));
            fir.process (impulse.data() + start, n, part.data());
            out.insert (out.end(), part.begin(), part.end());
        }

        EXPECT_EQ (out, whole);
    }

    // A constant input comes out at its own level once the filter has
    // filled: zero-stuffing halves the gain and the taps double it back.
    juce::alsa::FirState dc;
    std::vector<float> ones (64, 0.5f), out (128);
    dc.process (ones.data(), 64, out.data());
    for (int k = 60; k < 128; ++k)
        EXPECT_NEAR (out[(size_t) k], 0.5f, 1e-3f) << "output " << k;

    // reset() forgets the history.
    dc.reset();
    std::vector<float> zeros (4, 0.0f), after (8);
    dc.process (zeros.data(), 4, after.data());
    for (float v : after)
        EXPECT_EQ (v, 0.0f);
}

TEST (AlsaPlayback, SkipAheadLeavesOnePeriodFree)
{
    struct Case { snd_pcm_sframes_t avail; snd_pcm_uframes_t period; snd_pcm_sframes_t forward; };
    const Case cases[] = {
        { 0, 256, 0 },
        { 768, 256, 0 },
        { 896, 256, 0 },      // exactly 3.5 periods: fine
        { 897, 256, 641 },
        { 1024, 256, 768 },   // the whole buffer free: three periods queued after
        { 5000, 256, 4744 },
        { 449, 128, 321 },
        { 448, 128, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (juce::alsa::playbackSkipAhead (c.avail, c.period), c.forward) << c.avail << " / " << c.period;
}

TEST (AlsaPlayback, StalledStreamIsMovedForwardOnTheCard)
{
    // A playback stream that stopped being fed: the hardware ran on and the
    // queue drained. The next write first moves forward so that one period
    // is left free, and fills it.
    const int period = 1024;
    juce::AudioBuffer<float> block (2, period);
    block.clear();

    // The card runs on while this thread waits, so a thread held up between
    // the write and the avail query reads more free room than the write
    // left. Such a try is not measured; a try the clock vouches for is.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        juce::alsa::ALSADevice device ("hw:CARD=LOOP,DEV=0", false);
        ASSERT_EQ (device.error, juce::String());
        ASSERT_TRUE (device.setParameters (48000, 2, period)) << device.error;
        ASSERT_EQ (snd_pcm_prepare (device.handle), 0);

        ASSERT_TRUE (device.writeToOutputDevice (block, period));   // starts the stream (start threshold)
        std::this_thread::sleep_for (std::chrono::milliseconds (150));   // about seven periods at 48 kHz

        const auto before = snd_pcm_avail (device.handle);
        ASSERT_GT (before, (snd_pcm_sframes_t) (3.5 * period));

        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE (device.writeToOutputDevice (block, period));
        const auto after = snd_pcm_avail (device.handle);
        const auto spanMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();

        if (spanMs > 2.0)   // 96 frames: held up, try again
            continue;

        // Without the skip the queue would hold one period and more than 2.5 would be free.
        EXPECT_GE (after, 0);
        EXPECT_LT (after, period / 2);
        return;
    }

    FAIL() << "every try was held up between the write and the avail query";
}
