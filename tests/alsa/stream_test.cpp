// Streaming through the simulated cards: known signals played on outputs
// come back on the routed inputs, the I/O thread's priority and name, close
// while the thread waits, and the mends for blocked threads, error storms
// and missing QB17 tags.
#include "AlsaTestSupport.h"

#include <poll.h>
#include <sys/resource.h>

using namespace KZTest;

namespace
{

struct Stream
{
    RecordingCallback callback;   // outlives the device, which stops it when destroyed
    std::unique_ptr<juce::AudioIODeviceType> type;
    std::unique_ptr<juce::AudioIODevice> device;

    Stream (const juce::String& name, std::vector<RecordingCallback::Tone> tones) : callback (std::move (tones))
    {
        type = ScannedPcmType();
        device = CreateDevice (*type, name);
    }

    juce::String Open (std::initializer_list<int> in, std::initializer_list<int> out, int buffer, double rate = 48000)
    {
        auto error = device->open (Channels (in), Channels (out), rate, buffer);
        if (error.isEmpty())
            device->start (&callback);
        return error;
    }
};

constexpr double silenceDb = -200.0;

// One look at a playback stream's poll descriptors without waiting, as a
// thread about to wait for room takes: POLLOUT when it has room, -1 when the
// descriptors cannot be read.
int AskForPlaybackRoom (snd_pcm_t* play)
{
    pollfd fds[4] {};
    const int n = snd_pcm_poll_descriptors (play, fds, 4);
    if (n <= 0)
        return -1;
    ::poll (fds, (nfds_t) n, 0);
    unsigned short revents = 0;
    if (snd_pcm_poll_descriptors_revents (play, fds, (unsigned) n, &revents) < 0)
        return -1;
    return revents & POLLOUT;
}

} // namespace

struct RoutedCase
{
    std::string label, scenario;
    juce::String device;
    std::vector<RecordingCallback::Tone> tones;
    struct Expect { int input; double toneDb; double frequency; };
    std::vector<Expect> expected;   // level of a tone on an input; silenceDb: all zero
};

const double sineDb = 20.0 * std::log10 (0.5);   // amplitude 0.5: -6.02 dB

const RoutedCase routedCases[] = {
    // Straight loop-back of the product card, through the upsampler, the
    // tagged capture words and back down to 48 kHz.
    { "Qb17Loop", "default", qb17Name, { { 0, 1000, 0.5f }, { 2, 1000, 0.5f } },
      { { 0, sineDb, 1000 }, { 1, silenceDb, 1000 }, { 2, sineDb, 1000 }, { 3, silenceDb, 1000 } } },
    { "Qb17LoopOtherChannels", "default", qb17Name, { { 1, 1000, 0.5f }, { 3, 3000, 0.25f } },
      { { 1, sineDb, 1000 }, { 3, sineDb - 6.02, 3000 }, { 0, silenceDb, 1000 } } },
    // The product's cables: six outputs, four inputs.
    { "Qb17CablesXlr", "qb17-cables-xlr", qb17Name, { { 4, 1000, 0.5f }, { 5, 2000, 0.5f }, { 2, 3000, 0.5f } },
      { { 0, sineDb, 1000 }, { 1, sineDb, 2000 }, { 2, sineDb, 3000 }, { 3, silenceDb, 1000 } } },
    { "Qb17CablesPhones", "qb17-cables-phones", qb17Name, { { 0, 1000, 0.5f }, { 1, 2000, 0.5f }, { 2, 3000, 0.5f } },
      { { 2, sineDb, 1000 }, { 3, sineDb, 2000 }, { 0, silenceDb, 1000 } } },
    // The tag order of the hardware words does not matter.
    { "Qb17TagsRotated", "qb17-tags-rotated", qb17Name, { { 0, 1000, 0.5f }, { 3, 2000, 0.5f } },
      { { 0, sineDb, 1000 }, { 3, sineDb, 2000 }, { 1, silenceDb, 1000 }, { 2, silenceDb, 1000 } } },
    // A tag missing from the first words: that input stays silent.
    { "Qb17TagMissing", "qb17-tag-missing", qb17Name, { { 2, 1000, 0.5f }, { 3, 1000, 0.5f } },
      { { 2, sineDb, 1000 }, { 3, silenceDb, 1000 } } },
    // Gain and per-route gain of the scenario.
    { "Qb17Gains", "qb17-impaired", qb17Name, { { 0, 1000, 0.5f }, { 1, 1000, 0.5f } },
      { { 0, sineDb - 3.0, 1000 }, { 1, sineDb - 9.0, 1000 } } },
    // TN61: 20-bit inputs 0 and 1, the 24-bit field on inputs 2 and 3.
    { "Tn61Loop", "default", tn61Name, { { 0, 1000, 0.5f }, { 1, 2000, 0.5f } },
      { { 0, sineDb, 1000 }, { 1, sineDb, 2000 }, { 2, silenceDb, 1000 } } },
    { "Tn61Fanout", "tn61-fanout", tn61Name, { { 0, 1000, 0.5f } },
      { { 0, sineDb, 1000 }, { 1, sineDb, 1000 }, { 2, sineDb, 1000 }, { 3, sineDb, 1000 } } },
};

class AlsaRouted : public testing::TestWithParam<RoutedCase> {};

TEST_P (AlsaRouted, SignalsComeBackOnTheRoutedInputsAtTheirLevels)
{
    const auto& c = GetParam();
    ScopedScenario scenario (c.scenario);
    ASSERT_TRUE (scenario.ok);
    Stream s (c.device, c.tones);
    ASSERT_NE (s.device, nullptr);

    // 2048-frame blocks: the playback queue (three blocks) rides out a
    // thread held up for a tenth of a second on a busy machine; longer
    // hold-ups show on the card's counters and those blocks are not measured.
    const auto card = c.device.upToFirstOccurrenceOf (",", false, false).toStdString();
    s.callback.watchedCard = card;
    ASSERT_EQ (s.Open ({ 0, 1, 2, 3 }, { 0, 1, 2, 3, 4, 5 }, 2048), juce::String());
    const bool clean = s.callback.WaitForCleanWindow (3);
    s.device->close();
    ASSERT_TRUE (clean) << "no clean window in 10 s: " << s.callback.TroubledBlocks() << " blocks with misses or late frames, "
                        << KZ::Sim::AlsaCounter (card, "misses") << " captured frames without playback";
    EXPECT_EQ (s.callback.blockSizes.front(), 2048);

    for (const auto& e : c.expected)
    {
        const auto tail = s.callback.Window (e.input, 4800);   // 0.1 s
        ASSERT_EQ (tail.size(), 4800u);

        if (e.toneDb == silenceDb)
        {
            EXPECT_EQ (RmsDb (tail), RmsDb (std::vector<float> (tail.size(), 0.0f))) << "input " << e.input;
            continue;
        }

        EXPECT_NEAR (ToneDb (tail, e.frequency, 48000), e.toneDb, 0.3)
            << "input " << e.input << "; longest gap between blocks " << s.callback.longestGapMs
            << " ms; captured frames without playback " << KZ::Sim::AlsaCounter (card, "misses");
    }
}

INSTANTIATE_TEST_SUITE_P (Cards, AlsaRouted, testing::ValuesIn (routedCases),
                          [] (const testing::TestParamInfo<RoutedCase>& info) { return info.param.label; });

TEST (AlsaStream, ScenarioNoiseAndDistortionAreMeasurable)
{
    ScopedScenario scenario ("qb17-impaired");
    ASSERT_TRUE (scenario.ok);
    Stream s (qb17Name, { { 0, 1000, 0.5f } });
    s.callback.watchedCard = "QB17";
    ASSERT_EQ (s.Open ({ 0, 1, 2, 3 }, { 0, 1, 2, 3 }, 2048), juce::String());
    const bool clean = s.callback.WaitForCleanWindow (3);
    s.device->close();
    ASSERT_TRUE (clean) << s.callback.TroubledBlocks() << " blocks with misses or late frames";

    // Input 0: the tone at -3 dB with the cubic term's third harmonic,
    // d A^3 / 4 for d = 0.01 and A = 0.5 at -3 dB.
    const auto x = s.callback.Window (0, 4800);
    ASSERT_EQ (x.size(), 4800u);
    const double a = 0.5 * std::pow (10.0, -3.0 / 20.0);
    const double fundamentalDb = 20.0 * std::log10 (a - 0.75 * 0.01 * a * a * a);
    EXPECT_NEAR (ToneDb (x, 1000, 48000), fundamentalDb, 0.3);
    EXPECT_NEAR (ToneDb (x, 3000, 48000), 20.0 * std::log10 (0.01 * a * a * a / 4.0), 1.5);

    // Input 3 carries only the noise, added after the gain: -100 dBFS RMS.
    EXPECT_NEAR (RmsDb (s.callback.Window (3, 4800)), -100.0, 1.5);
}

// The card's drop-out counters count only frames lost while streaming: the
// start of a stream (capture running before the first playback frame is
// written) counts none.
TEST (AlsaStream, AStreamStartCountsNoDropOut)
{
    Stream s (qb17Name, { { 0, 1000, 0.5f } });
    const auto before = KZ::Sim::AlsaCounter ("QB17", "misses") + KZ::Sim::AlsaCounter ("QB17", "late");
    ASSERT_GE (before, 0);
    ASSERT_EQ (s.Open ({ 0, 1, 2, 3 }, { 0, 1, 2, 3 }, 256), juce::String());
    const bool streamed = s.callback.WaitForCallbacks (40);
    s.device->close();
    ASSERT_TRUE (streamed);
    EXPECT_EQ (KZ::Sim::AlsaCounter ("QB17", "misses") + KZ::Sim::AlsaCounter ("QB17", "late"), before)
        << KZ::Sim::AlsaCounter ("QB17", "misses") << " captured frames without playback, "
        << KZ::Sim::AlsaCounter ("QB17", "late") << " playback frames late";
}

// One thread serving both streams polls for playback room, then is held up
// before it reads the capture: the card may fill the capture buffer while
// playback waits, never more. The capture stream never overruns, however
// long the hold-up, and the card counts nothing.
TEST (AlsaStream, ACardWaitingForPlaybackRoomNeverOverrunsTheCapture)
{
    snd_pcm_t* play = nullptr;
    snd_pcm_t* capture = nullptr;
    ASSERT_EQ (snd_pcm_open (&play, "hw:CARD=LOOP,DEV=0", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK), 0);
    ASSERT_EQ (snd_pcm_open (&capture, "hw:CARD=LOOP,DEV=0", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK), 0);
    // Playback holds eight periods, capture two: the card must not run the
    // playback buffer's length while the capture is not read.
    auto setUp = [] (snd_pcm_t* pcm, snd_pcm_uframes_t bufferFrames) {
        return snd_pcm_set_params (pcm, SND_PCM_FORMAT_S32_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 48000, 0,
                                   (unsigned) (bufferFrames * 1000000 / 48000));
    };
    ASSERT_EQ (setUp (play, 2048), 0);
    ASSERT_EQ (setUp (capture, 512), 0);
    snd_pcm_uframes_t captureBuffer = 0, capturePeriod = 0, playBuffer = 0, playPeriod = 0;
    ASSERT_EQ (snd_pcm_get_params (capture, &captureBuffer, &capturePeriod), 0);
    ASSERT_EQ (snd_pcm_get_params (play, &playBuffer, &playPeriod), 0);
    ASSERT_GE (playBuffer, 2 * captureBuffer);

    const auto before = KZ::Sim::AlsaCounter ("LOOP", "misses") + KZ::Sim::AlsaCounter ("LOOP", "late");
    std::vector<int32_t> silence (2 * playBuffer, 0);
    ASSERT_EQ (snd_pcm_start (capture), 0);
    ASSERT_EQ (snd_pcm_writei (play, silence.data(), playBuffer), (snd_pcm_sframes_t) playBuffer);
    ASSERT_EQ (snd_pcm_state (play), SND_PCM_STATE_RUNNING);

    // Asks for playback room (none yet), then is held up without reading.
    ASSERT_GE (AskForPlaybackRoom (play), 0);
    std::this_thread::sleep_for (std::chrono::milliseconds (2 * 1000 * (long) playBuffer / 48000));

    const auto avail = snd_pcm_avail (capture);
    EXPECT_GE (avail, 0) << "the capture overran: " << snd_strerror ((int) avail);
    EXPECT_LE (avail, (snd_pcm_sframes_t) captureBuffer);
    EXPECT_EQ (snd_pcm_state (capture), SND_PCM_STATE_RUNNING);
    EXPECT_EQ (KZ::Sim::AlsaCounter ("LOOP", "misses") + KZ::Sim::AlsaCounter ("LOOP", "late"), before);
    snd_pcm_close (play);
    snd_pcm_close (capture);
}

// The back end's own set-up (four periods each way, playback free-running)
// and its loop: a full playback queue, a wait for room, and a wake-up that
// comes late, as on a busy host. The card runs only until the room waited
// for is there: the late thread finds that room and the capture it has not
// read, never a drained playback queue (which the back end counts as a gap
// and skips ahead over), and the card counts nothing. A thread held up while
// it sets up (after the capture's start, between the playback blocks) holds
// the card up too: the queue it fills is still full when it asks for room.
TEST (AlsaStream, AThreadWokenLateFromItsWaitForRoomFindsThatRoomNotADrainedQueue)
{
    constexpr snd_pcm_uframes_t period = 256, periods = 4;
    const auto holdUp = std::chrono::milliseconds (6 * 1000 * (long) period / 48000);
    constexpr int noHoldUp = -1;
    struct Case { const char* label; int holdUpAfterBlocks; };
    const Case cases[] = { { "punctual", noHoldUp },
                           { "held up after the capture's start", 0 },
                           { "held up after the first playback block", 1 },
                           { "held up after the last playback block", (int) periods } };
    auto setUp = [] (snd_pcm_t* pcm) {
        snd_pcm_hw_params_t* hw;
        snd_pcm_hw_params_alloca (&hw);
        snd_pcm_uframes_t frames = period;
        unsigned count = periods;
        snd_pcm_sw_params_t* sw;
        snd_pcm_sw_params_alloca (&sw);
        snd_pcm_uframes_t boundary = 0;
        return snd_pcm_hw_params_any (pcm, hw) >= 0
            && snd_pcm_hw_params_set_access (pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0
            && snd_pcm_hw_params_set_format (pcm, hw, SND_PCM_FORMAT_S32_LE) >= 0
            && snd_pcm_hw_params_set_channels (pcm, hw, 2) >= 0
            && snd_pcm_hw_params_set_rate (pcm, hw, 48000, 0) >= 0
            && snd_pcm_hw_params_set_periods (pcm, hw, count, 0) >= 0
            && snd_pcm_hw_params_set_period_size (pcm, hw, frames, 0) >= 0 && snd_pcm_hw_params (pcm, hw) >= 0
            && snd_pcm_sw_params_current (pcm, sw) >= 0 && snd_pcm_sw_params_get_boundary (sw, &boundary) >= 0
            && snd_pcm_sw_params_set_start_threshold (pcm, sw, period) >= 0
            && snd_pcm_sw_params_set_stop_threshold (pcm, sw, boundary) >= 0 && snd_pcm_sw_params (pcm, sw) >= 0;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        snd_pcm_t* play = nullptr;
        snd_pcm_t* capture = nullptr;
        ASSERT_EQ (snd_pcm_open (&play, "hw:CARD=LOOP,DEV=0", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK), 0);
        ASSERT_EQ (snd_pcm_open (&capture, "hw:CARD=LOOP,DEV=0", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK), 0);
        ASSERT_TRUE (setUp (play));
        ASSERT_TRUE (setUp (capture));

        const auto before = KZ::Sim::AlsaCounter ("LOOP", "misses") + KZ::Sim::AlsaCounter ("LOOP", "late");
        std::vector<int32_t> block (2 * period, 0);
        ASSERT_EQ (snd_pcm_start (capture), 0);
        for (int i = 0; i <= (int) periods; ++i)
        {
            if (i == c.holdUpAfterBlocks)
                std::this_thread::sleep_for (holdUp);
            if (i < (int) periods)
                ASSERT_EQ (snd_pcm_writei (play, block.data(), period), (snd_pcm_sframes_t) period);
        }
        ASSERT_EQ (snd_pcm_state (play), SND_PCM_STATE_RUNNING);
        ASSERT_GE (snd_pcm_avail (capture), 0);   // the loop looks at the capture first

        // Asks for playback room (none yet: the queue is full), then wakes up
        // long after the room came, without asking again.
        EXPECT_EQ (AskForPlaybackRoom (play), 0);
        std::this_thread::sleep_for (std::chrono::milliseconds (2 * 1000 * (long) (period * periods) / 48000));

        const auto room = snd_pcm_avail (play);
        const auto captured = snd_pcm_avail (capture);
        EXPECT_GE (room, (snd_pcm_sframes_t) period);
        EXPECT_LE (room, (snd_pcm_sframes_t) (2 * period)) << "the playback queue ran dry while the thread was held up";
        EXPECT_GE (captured, 0) << "the capture overran: " << snd_strerror ((int) captured);
        EXPECT_LE (captured, (snd_pcm_sframes_t) (2 * period));
        EXPECT_EQ (KZ::Sim::AlsaCounter ("LOOP", "misses") + KZ::Sim::AlsaCounter ("LOOP", "late"), before);
        snd_pcm_close (play);
        snd_pcm_close (capture);
    }
}

TEST (AlsaStream, HeldUpThreadShowsOnTheCardOnlyAsAnInjectedDropOut)
{
#ifdef __SANITIZE_THREAD__
    // Under ThreadSanitizer the back end's I/O thread alone can fall more
    // than the card's ring behind, so the card runs free and the clean-run
    // expectations do not hold; the AddressSanitizer tree runs this test.
    GTEST_SKIP() << "timing of the simulated card under ThreadSanitizer";
#endif
    // A transfer held up far past the queue (four 256-frame periods). The
    // card waits for a thread that is merely held up: no frame is missed or
    // played late and the tone goes on. An injected drop-out runs the card
    // on meanwhile: it counts the frames captured without playback, those
    // blocks are marked, the back end counts the gap (its capture was
    // overwritten, its playback skipped ahead) and resumes at the newest
    // block, and the window measured afterwards lies past them.
    struct Case { const char* fault; bool dropOut; };
    for (const Case& c : { Case { "stall_ms", false }, Case { "dropout_ms", true } })
    {
        SCOPED_TRACE (c.fault);
        Stream s (loopName, { { 0, 1000, 0.5f } });
        s.callback.watchedCard = "LOOP";
        ASSERT_EQ (s.Open ({ 0, 1 }, { 0, 1 }, 256), juce::String());
        ASSERT_TRUE (s.callback.WaitForCleanWindow (4));   // streaming steadily first
        const int firstBlock = s.callback.callbacks.load();
        const auto before = KZ::Sim::AlsaCounter ("LOOP", "misses") + KZ::Sim::AlsaCounter ("LOOP", "late");
        const int xRunsBefore = s.device->getXRunCount();
        const auto transfers = KZ::Sim::AlsaCounter ("LOOP", "transfers");
        ASSERT_TRUE (KZ::Sim::SetAlsaFault ("LOOP", c.fault, 200));

        while (KZ::Sim::AlsaCounter ("LOOP", "transfers") < transfers + 4)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        const bool clean = s.callback.WaitForCleanWindow (20, s.callback.callbacks.load());
        const auto after = KZ::Sim::AlsaCounter ("LOOP", "misses") + KZ::Sim::AlsaCounter ("LOOP", "late");
        const int xRuns = s.device->getXRunCount() - xRunsBefore;

        // The back end has caught up with the card: a later hold-up is
        // waited for again and costs nothing (a back end still behind keeps
        // the card running free).
        const auto transfersAfter = KZ::Sim::AlsaCounter ("LOOP", "transfers");
        ASSERT_TRUE (KZ::Sim::SetAlsaFault ("LOOP", "stall_ms", 200));
        while (KZ::Sim::AlsaCounter ("LOOP", "transfers") < transfersAfter + 4)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        const bool cleanAfterStall = s.callback.WaitForCleanWindow (20, s.callback.callbacks.load());
        EXPECT_EQ (KZ::Sim::AlsaCounter ("LOOP", "misses") + KZ::Sim::AlsaCounter ("LOOP", "late"), after);
        EXPECT_EQ (s.device->getXRunCount() - xRunsBefore, xRuns);
        EXPECT_TRUE (cleanAfterStall);
        s.device->close();

        if (c.dropOut)
        {
            EXPECT_GT (after, before);
            EXPECT_GE (s.callback.TroubledBlocks (firstBlock), 1);
            EXPECT_GE (xRuns, 1);
            EXPECT_LE (xRuns, 2);
        }
        else
        {
            EXPECT_EQ (after, before);
            EXPECT_EQ (s.callback.TroubledBlocks (firstBlock), 0);
            EXPECT_EQ (xRuns, 0);
        }
        ASSERT_TRUE (clean);
        EXPECT_NEAR (ToneDb (s.callback.Window (0, 4800), 1000, 48000), sineDb, 0.3);
    }
}

TEST (AlsaStream, IoThreadHasItsNameAndPriorityWhereAllowed)
{
    Stream s (tn61Name, {});
    ASSERT_EQ (s.Open ({ 0, 1 }, { 0, 1 }, 256), juce::String());
    ASSERT_TRUE (s.callback.WaitForCallbacks (2));
    s.device->close();

    EXPECT_EQ (s.callback.threadName, "Juce ALSA");
    const int wanted = juce::alsa::ioThreadSchedPriority();
    EXPECT_EQ (wanted, 89);   // 9 on JUCE's 0..10 scale

    if (s.callback.policy == SCHED_RR)
    {
        EXPECT_EQ (s.callback.priority, wanted);
    }
    else
    {
        // Not allowed here: the same request from this thread fails too.
        EXPECT_EQ (s.callback.policy, SCHED_OTHER);
        sched_param param {};
        param.sched_priority = wanted;
        struct rlimit limit {};
        getrlimit (RLIMIT_RTPRIO, &limit);
        EXPECT_EQ (pthread_setschedparam (pthread_self(), SCHED_RR, &param), EPERM)
            << "real-time priority is allowed (RLIMIT_RTPRIO " << limit.rlim_cur << ") but the I/O thread did not get it";
    }
}

TEST (AlsaStream, CloseWakesTheWaitingThreadAtOnce)
{
    // Periods of 16384 frames at 48 kHz: the thread sleeps a third of a
    // second between blocks unless something wakes it.
    for (bool withOutput : { false, true })
    {
        SCOPED_TRACE (withOutput ? "duplex" : "capture only");
        Stream s (tn61Name, {});
        ASSERT_EQ (withOutput ? s.Open ({ 0, 1 }, { 0, 1 }, 16384) : s.Open ({ 0, 1 }, {}, 16384), juce::String());
        ASSERT_TRUE (s.callback.WaitForCallbacks (1));

        const auto start = std::chrono::steady_clock::now();
        s.device->close();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
        EXPECT_LT (ms, 250);
        EXPECT_EQ (s.callback.stops.load(), 1);
        EXPECT_EQ (KZ::Sim::AlsaCounter ("TN61", "open"), 0);   // both PCMs closed
    }
}

TEST (AlsaStream, CloseNeverClosesAPcmUnderTheThread)
{
    // The next transfer takes 600 ms: close waits for the thread to come out
    // of it and join before the PCMs go (the card aborts the process when a
    // PCM is closed during a transfer).
    Stream s (tn61Name, {});
    ASSERT_EQ (s.Open ({ 0, 1 }, { 0, 1 }, 256), juce::String());
    ASSERT_TRUE (s.callback.WaitForCallbacks (2));
    const auto transfers = KZ::Sim::AlsaCounter ("TN61", "transfers");
    ASSERT_TRUE (KZ::Sim::SetAlsaFault ("TN61", "stall_ms", 600));

    // Wait until the thread is inside the slow transfer.
    while (KZ::Sim::AlsaCounter ("TN61", "transfers") == transfers)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    const auto start = std::chrono::steady_clock::now();
    s.device->close();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
    EXPECT_GE (ms, 400);   // it did wait for the transfer
    EXPECT_FALSE (s.device->isOpen());
    EXPECT_EQ (KZ::Sim::AlsaCounter ("TN61", "open"), 0);

    // The device opens and streams again afterwards.
    RecordingCallback again;
    ASSERT_EQ (s.device->open (Channels ({ 0, 1 }), Channels ({ 0, 1 }), 48000, 256), juce::String());
    s.device->start (&again);
    EXPECT_TRUE (again.WaitForCallbacks (3));
    s.device->close();
}

TEST (AlsaStream, UnpluggedCardStopsTheThreadWithAnError)
{
    Stream s (qb17Name, {});
    ASSERT_EQ (s.Open ({ 0, 1 }, { 0, 1 }, 256), juce::String());
    ASSERT_TRUE (s.callback.WaitForCallbacks (3));
    EXPECT_TRUE (s.device->isPlaying());

    const auto polls = KZ::Sim::AlsaCounter ("QB17", "poll");
    ASSERT_TRUE (KZ::Sim::SetAlsaFault ("QB17", "unplug", 1));

    // The callback hears of it once, and the device reports it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    auto numErrors = [&s] { std::lock_guard<std::mutex> lock (s.callback.mutex); return s.callback.errors.size(); };
    while (numErrors() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    EXPECT_FALSE (s.device->isPlaying());
    EXPECT_EQ (s.device->getLastError(), "ALSA I/O stopped: No such device");
    {
        std::lock_guard<std::mutex> lock (s.callback.mutex);
        ASSERT_EQ (s.callback.errors.size(), 1u);
        EXPECT_EQ (s.callback.errors[0], s.device->getLastError());
    }

    // The thread stopped instead of spinning on the dead descriptors.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    const auto pollsAfterStop = KZ::Sim::AlsaCounter ("QB17", "poll");
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    EXPECT_EQ (KZ::Sim::AlsaCounter ("QB17", "poll"), pollsAfterStop);
    EXPECT_LT (pollsAfterStop - polls, 200);

    s.device->close();
    KZ::Sim::SetAlsaFault ("QB17", "unplug", 0);
    EXPECT_EQ (KZ::Sim::AlsaCounter ("QB17", "open"), 0);
}

TEST (AlsaStream, PollErrorStormIsThrottled)
{
    Stream s (qb17Name, {});
    ASSERT_EQ (s.Open ({ 0, 1 }, { 0, 1 }, 256), juce::String());
    ASSERT_TRUE (s.callback.WaitForCallbacks (3));

    // The descriptors report errors on every poll from now on: a loop that
    // polled again at once would make hundreds of thousands of calls here.
    const auto polls = KZ::Sim::AlsaCounter ("QB17", "poll");
    ASSERT_TRUE (KZ::Sim::SetAlsaFault ("QB17", "pollerr", 1));
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    const auto stormPolls = KZ::Sim::AlsaCounter ("QB17", "poll") - polls;
    EXPECT_LT (stormPolls, 1000);

    const auto start = std::chrono::steady_clock::now();
    s.device->close();
    EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count(), 250);
    KZ::Sim::SetAlsaFault ("QB17", "pollerr", 0);
}
