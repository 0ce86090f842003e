// The message loop: wake bytes, ordering, waking from poll, alternation of
// input and messages, start-up failures and the keyboard break.

#include "NativeTestSupport.h"

#include <juce_events/native/juce_linuxfb_Messaging.h>
#include <juce_events/native/juce_linuxfb_Platform.h>

#include "Application/JuceFrameworkApp.h"

#include <libinput.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <thread>

using namespace KZTest;
using KZ::Sim::SimCardConfig;

namespace
{

class MessagingTest  : public NativeTest {};

TEST_F (MessagingTest, PostsWhileBusyWriteAtMost128WakeBytesAndAllRunInOrder)
{
    Start();
    DispatchPending();

    const auto before = QueueState();
    ASSERT_EQ (before.bytesInSocket, 0);
    ASSERT_EQ (before.queuedMessages, 0);
    const auto writtenBefore = sim->BytesWritten (before.wakeWriteFd);
    const auto readBefore = sim->BytesRead (before.wakeReadFd);

    std::vector<int> order;

    for (int i = 0; i < 300; ++i)
        juce::MessageManager::callAsync ([&order, i] { order.push_back (i); });

    const auto busy = QueueState();
    EXPECT_EQ (busy.bytesInSocket, 128);
    EXPECT_EQ (busy.queuedMessages, 300);
    EXPECT_EQ (sim->BytesWritten (busy.wakeWriteFd) - writtenBefore, 128);

    DispatchPending();

    ASSERT_EQ (order.size(), 300u);

    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (order[(size_t) i], i);

    const auto after = QueueState();
    EXPECT_EQ (after.bytesInSocket, 0);
    EXPECT_EQ (after.queuedMessages, 0);
    EXPECT_EQ (sim->BytesRead (after.wakeReadFd) - readBefore, 128);

    pollfd pfd { after.wakeReadFd, POLLIN, 0 };
    EXPECT_EQ (::poll (&pfd, 1, 0), 0) << "wake bytes left in the socket";
}

TEST_F (MessagingTest, ABlockingPollWatchesFourDescriptorsAndAPostFromAnotherThreadWakesIt)
{
    Start();
    DispatchPending();

    const auto state = QueueState();
    const auto pollsBefore = sim->BlockingPollCount();
    std::atomic<bool> delivered { false };

    std::thread poster ([&]
    {
        if (sim->WaitForBlockingPolls (pollsBefore + 1, 10000))
            juce::MessageManager::callAsync ([&delivered] { delivered = true; });
    });

    const auto handled = juce::dispatchNextMessageOnSystemQueue (false);
    poster.join();

    EXPECT_TRUE (handled);
    EXPECT_TRUE (delivered);

    const auto polls = sim->BlockingPollsSince (pollsBefore);
    ASSERT_EQ (polls.size(), 1u) << "the post must end the first wait";
    const auto& poll = polls.back();

    EXPECT_EQ (poll.timeoutMs, 2000);
    EXPECT_EQ (poll.fds, (std::vector<int> { state.wakeReadFd, state.libinputFd, state.monitorFd, sim->DrmFd() }));
    EXPECT_EQ (poll.readyFds, std::vector<int> { state.wakeReadFd });
}

// The loop's tick ends the loop's own wait when it is due: it runs on the
// message thread without a wake byte or a posted message, its wait is no
// longer than the time to the tick, and it stops when cleared.
TEST_F (MessagingTest, TheLoopTickEndsTheWaitWhenDueWithoutAPostedMessage)
{
    Start();
    DispatchPending();

    struct Ticks
    {
        int count = 0;
        bool onMessageThread = true;
        static void Tick (void* self)
        {
            auto* t = static_cast<Ticks*> (self);
            ++t->count;
            t->onMessageThread = t->onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }
    } ticks;

    const auto before = QueueState();
    const auto writtenBefore = sim->BytesWritten (before.wakeWriteFd);
    const auto pollsBefore = sim->BlockingPollCount();
    juce::linuxfb::setLoopTick (&Ticks::Tick, &ticks, 20);

    // Nothing else happens: each blocking pass waits for the tick, then runs it.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (juce::dispatchNextMessageOnSystemQueue (false)) << i;

    EXPECT_EQ (ticks.count, 3);
    EXPECT_TRUE (ticks.onMessageThread);
    EXPECT_EQ (sim->BytesWritten (before.wakeWriteFd), writtenBefore) << "no wake byte for a tick";
    EXPECT_EQ (QueueState().queuedMessages, 0);
    const auto polls = sim->BlockingPollsSince (pollsBefore);
    ASSERT_GT (polls.size(), 0u);
    for (const auto& poll : polls)
    {
        EXPECT_LE (poll.timeoutMs, 20) << "a wait longer than the time to the tick";
    }

    juce::linuxfb::clearLoopTick (&Ticks::Tick, &ticks);
    std::atomic<bool> delivered { false };
    juce::MessageManager::callAsync ([&delivered] { delivered = true; });
    EXPECT_TRUE (juce::dispatchNextMessageOnSystemQueue (false));
    EXPECT_TRUE (delivered);
    EXPECT_EQ (ticks.count, 3) << "a cleared tick never runs";
}

// An idle station's loop waits for its tick 60 to 100 times a second for
// hours: the simulation keeps the newest of those waits only, and counts all.
TEST_F (MessagingTest, TheRecordOfBlockingPollsKeepsTheNewestOnlyOverALongIdle)
{
    Start();
    DispatchPending();

    struct Ticks
    {
        int count = 0;
        static void Tick (void* self) { ++static_cast<Ticks*> (self)->count; }
    } ticks;

    const auto pollsBefore = sim->BlockingPollCount();
    juce::linuxfb::setLoopTick (&Ticks::Tick, &ticks, 1);
    constexpr size_t kWaits = 4 * KZ::Sim::LDeviceSimulation::kKeptBlockingPolls;
    for (size_t pass = 0; pass < 100 * kWaits && sim->BlockingPollCount() < pollsBefore + kWaits; ++pass)
        juce::dispatchNextMessageOnSystemQueue (false);
    juce::linuxfb::clearLoopTick (&Ticks::Tick, &ticks);

    const auto all = sim->BlockingPollCount();
    EXPECT_GE (all, pollsBefore + kWaits);
    EXPECT_GT (ticks.count, 0);
    const auto kept = sim->BlockingPollsSince (0);
    EXPECT_EQ (kept.size(), KZ::Sim::LDeviceSimulation::kKeptBlockingPolls) << "the record grows with the run";
    EXPECT_EQ (sim->BlockingPollsSince (all - 1).size(), 1u) << "the newest is kept";
    EXPECT_EQ (sim->BlockingPollsSince (all).size(), 0u);
    for (const auto& poll : kept)
        EXPECT_LE (poll.timeoutMs, 1);
}

TEST_F (MessagingTest, InputAndMessagesAlternatePassByPassInputFirstOnOddPasses)
{
    Start();
    DispatchPending();

    std::string log;
    sim->OnInputEventTaken ([&log] (int) { log += 'i'; });

    for (int i = 0; i < 3; ++i)
    {
        sim->InjectInputEvent (LIBINPUT_EVENT_KEYBOARD_KEY);
        juce::MessageManager::callAsync ([&log] { log += 'm'; });
    }

    const auto nextPassIsOdd = ((QueueState().totalEventCount + 1) & 1) != 0;

    EXPECT_EQ (DispatchPending(), 6);
    EXPECT_EQ (log, nextPassIsOdd ? "imimim" : "mimimi");
    EXPECT_EQ (sim->InputEventsDestroyed(), 3);
}

TEST_F (MessagingTest, TheFirstPassOfTheLoopTakesInputFirst)
{
    Start();

    // Start-up itself runs no pass, so the very first pass is pass 1.
    ASSERT_EQ (QueueState().totalEventCount, 0);

    std::string log;
    sim->OnInputEventTaken ([&log] (int) { log += 'i'; });
    juce::MessageManager::callAsync ([&log] { log += 'm'; });
    sim->InjectInputEvent (LIBINPUT_EVENT_KEYBOARD_KEY);

    ASSERT_TRUE (juce::dispatchNextMessageOnSystemQueue (true));
    EXPECT_EQ (log, "i");
}

//==============================================================================
/** Counts the loop's calls that reach its sources, while it lives. */
class SourceCalls
{
public:
    SourceCalls()
    {
        auto& p = juce::linuxfb::getPlatform();
        original = p;
        p.poll = [] (pollfd* fds, nfds_t count, int timeoutMs) { ++polls; return original.poll (fds, count, timeoutMs); };
        p.read = [] (int fd, void* buffer, size_t size) { ++reads; return original.read (fd, buffer, size); };
        p.libinput_dispatch = [] (libinput* input) { ++inputDispatches; return original.libinput_dispatch (input); };
        p.udev_monitor_receive_device = [] (udev_monitor* monitor) { ++monitorReceives; return original.udev_monitor_receive_device (monitor); };
        polls = reads = inputDispatches = monitorReceives = 0;
    }

    ~SourceCalls()   { juce::linuxfb::getPlatform() = original; }

    static inline int polls = 0, reads = 0, inputDispatches = 0, monitorReceives = 0;

private:
    static inline juce::linuxfb::Platform original {};
};

TEST_F (MessagingTest, APassReadsOnlyTheSourcesPollFindsReadable)
{
    auto config = SimCardConfig::Panel();
    config.blitterPresent = true;
    config.compatible = "korvane,qb17";   // a blitter descriptor in the set as well
    Start (config);
    SolidComponent window { juce::Colour (0xff00ff00) };
    Show (window, { 0, 0, 1280, 800 });
    Settle();

    {
        SourceCalls calls;

        for (int i = 0; i < 10; ++i)
            ASSERT_FALSE (juce::dispatchNextMessageOnSystemQueue (true));

        EXPECT_EQ (calls.polls, 10) << "one look at all sources per pass";
        EXPECT_EQ (calls.reads, 0);
        EXPECT_EQ (calls.inputDispatches, 0);
        EXPECT_EQ (calls.monitorReceives, 0);

        // What becomes readable is still served, and only that.
        sim->InjectInputEvent (LIBINPUT_EVENT_KEYBOARD_KEY);
        EXPECT_TRUE (juce::dispatchNextMessageOnSystemQueue (true));
        EXPECT_EQ (calls.inputDispatches, 1);
        EXPECT_EQ (sim->InputEventsDestroyed(), 1);

        sim->Hotplug (0, true);
        EXPECT_TRUE (juce::dispatchNextMessageOnSystemQueue (true));
        EXPECT_EQ (calls.monitorReceives, 1);
        EXPECT_EQ (calls.inputDispatches, 1);
    }
}

TEST_F (MessagingTest, ThePassAfterAWaitTakesWhatEndedItWithoutAPollOfItsOwn)
{
    Start();
    DispatchPending();

    const auto destroyedBefore = sim->InputEventsDestroyed();
    const auto waitsBefore = sim->BlockingPollCount();
    SourceCalls calls;

    std::thread injector ([&]
    {
        if (sim->WaitForBlockingPolls (waitsBefore + 1, 10000))
            sim->InjectInputEvent (LIBINPUT_EVENT_KEYBOARD_KEY);
    });

    const auto handled = juce::dispatchNextMessageOnSystemQueue (false);
    injector.join();

    EXPECT_TRUE (handled);
    EXPECT_EQ (sim->InputEventsDestroyed() - destroyedBefore, 1);
    EXPECT_EQ (calls.inputDispatches, 1);
    EXPECT_EQ (calls.polls, 2) << "a pass that finds nothing and the wait; the pass after the wait needs no poll";
}

TEST_F (MessagingTest, WhatAMessageAfterAWaitMakesReadableIsSeenOnTheNextPass)
{
    Start();
    DispatchPending();

    // The pass after the wait takes messages first: the one that finds nothing
    // before the wait is the next pass, so that one must be odd.
    if ((QueueState().totalEventCount & 1) != 0)
    {
        ASSERT_FALSE (juce::dispatchNextMessageOnSystemQueue (true));
    }

    const auto destroyedBefore = sim->InputEventsDestroyed();
    const auto waitsBefore = sim->BlockingPollCount();

    // The wait sees only the wake byte; the message makes input readable after it.
    std::thread poster ([&]
    {
        if (sim->WaitForBlockingPolls (waitsBefore + 1, 10000))
            juce::MessageManager::callAsync ([this] { sim->InjectInputEvent (LIBINPUT_EVENT_KEYBOARD_KEY); });
    });

    const auto handled = juce::dispatchNextMessageOnSystemQueue (false);
    poster.join();
    ASSERT_TRUE (handled);
    ASSERT_EQ (QueueState().totalEventCount & 1, 0) << "the message ran in a pass that takes messages first";

    // The input came after the wait's poll: the next pass must look again, not
    // go by what the wait saw.
    EXPECT_TRUE (juce::dispatchNextMessageOnSystemQueue (true));
    EXPECT_EQ (sim->InputEventsDestroyed() - destroyedBefore, 1);
}

//==============================================================================
struct QueueFailure
{
    const char* name;
    bool SimCardConfig::* flag;
};

void PrintTo (const QueueFailure& c, std::ostream* os)   { *os << c.name; }

class QueueFailureTest  : public NativeTest,
                          public ::testing::WithParamInterface<QueueFailure> {};

TEST_P (QueueFailureTest, EndsTheProcessWithStatus1BeforeAnyWindowExists)
{
    auto config = SimCardConfig::Panel();
    config.*(GetParam().flag) = true;

    EXPECT_EXIT (Start (config), ::testing::ExitedWithCode (1), "");
}

INSTANTIATE_TEST_SUITE_P (Steps, QueueFailureTest,
    ::testing::Values (QueueFailure { "udev", &SimCardConfig::failUdev },
                       QueueFailure { "libinput", &SimCardConfig::failLibinput },
                       QueueFailure { "seat", &SimCardConfig::failSeat },
                       QueueFailure { "monitor", &SimCardConfig::failMonitor }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (MessagingTest, KeyboardBreakInAStandaloneAppRestoresTheConsoleAndExitsWith1)
{
    auto config = SimCardConfig::Panel();
    config.traceToStderr = true;

    EXPECT_EXIT ({
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
        Start (config);
        std::raise (SIGINT);
        juce::dispatchNextMessageOnSystemQueue (false);
        std::fprintf (stderr, "loop went on\n");
        std::_Exit (3);
    }, ::testing::ExitedWithCode (1), "console graphics mode.*master dropped.*console text mode");
}

} // namespace

//==============================================================================
// Wake bytes: the count and the socket stay in step whatever a single read or
// write through the seam does, so an idle loop sleeps instead of spinning.
namespace
{

struct WakeFault
{
    const char* name;
    bool onRead;     // else on the write of the post
    int error;
};

void PrintTo (const WakeFault& c, std::ostream* os)   { *os << c.name; }

class WakeFaultTest  : public NativeTest,
                       public ::testing::WithParamInterface<WakeFault> {};

TEST_P (WakeFaultTest, AFailedWakeByteTransferLeavesTheIdleLoopIdle)
{
    Start();
    DispatchPending();

    const auto state = QueueState();
    int delivered = 0;

    if (GetParam().onRead)
        sim->FailNextRead (state.wakeReadFd, GetParam().error);
    else
        sim->FailNextWrite (state.wakeWriteFd, GetParam().error);

    juce::MessageManager::callAsync ([&delivered] { ++delivered; });
    EXPECT_EQ (DispatchPending(), 1);
    EXPECT_EQ (delivered, 1);

    const auto after = QueueState();
    EXPECT_EQ (after.bytesInSocket, 0);

    pollfd pfd { after.wakeReadFd, POLLIN, 0 };
    EXPECT_EQ (::poll (&pfd, 1, 0), 0) << "a wake byte nobody counts stays in the socket";

    // Idle: the loop waits in one poll until a post from another thread ends it.
    const auto pollsBefore = sim->BlockingPollCount();
    std::atomic<bool> late { false };

    std::thread poster ([&]
    {
        if (sim->WaitForBlockingPolls (pollsBefore + 1, 10000))
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            juce::MessageManager::callAsync ([&late] { late = true; });
        }
    });

    EXPECT_TRUE (juce::dispatchNextMessageOnSystemQueue (false));
    poster.join();

    EXPECT_TRUE (late);
    const auto polls = sim->BlockingPollsSince (pollsBefore);
    ASSERT_EQ (polls.size(), 1u) << "the loop spun instead of sleeping";
    EXPECT_EQ (polls.back().readyFds, std::vector<int> { state.wakeReadFd });
}

INSTANTIATE_TEST_SUITE_P (Faults, WakeFaultTest, ::testing::Values (
    WakeFault { "ReadInterrupted", true, EINTR },
    WakeFault { "ReadWouldBlock", true, EAGAIN },
    WakeFault { "WriteInterrupted", false, EINTR },
    WakeFault { "WriteFailed", false, EIO }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (MessagingTest, TheWakeSocketIsNotInheritedByChildProcessesAndNeverBlocksTheLoop)
{
    Start();
    const auto state = QueueState();

    for (const auto fd : { state.wakeReadFd, state.wakeWriteFd })
    {
        ASSERT_GE (fd, 0);
        EXPECT_NE (::fcntl (fd, F_GETFD) & FD_CLOEXEC, 0) << "fd " << fd;
        EXPECT_NE (::fcntl (fd, F_GETFL) & O_NONBLOCK, 0) << "fd " << fd;
    }
}

//==============================================================================
TEST_F (MessagingTest, KeyboardBreakRaisedOnAnotherThreadEndsTheLoopWithStatus1)
{
    EXPECT_EXIT ({
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
        Start();
        DispatchPending();

        std::thread other ([this]
        {
            sim->WaitForBlockingPolls (1, 10000);
            std::raise (SIGINT);   // handled on this thread, not the loop's
            juce::MessageManager::callAsync ([] {});
        });

        juce::dispatchNextMessageOnSystemQueue (false);
        juce::dispatchNextMessageOnSystemQueue (false);
        other.join();
        std::fprintf (stderr, "loop went on\n");
        std::_Exit (3);
    }, ::testing::ExitedWithCode (1), "");
}

//==============================================================================
// Stress: threads post all the time while the queue is deleted and made again
// (as at shutdown and start-up); a post finds a live queue or none.
TEST_F (MessagingTest, StressPostingThreadsAcrossQueueShutdownAndRestart)
{
    Start();
    DispatchPending();

    std::atomic<bool> stop { false };
    std::atomic<int> accepted { 0 }, refused { 0 }, ran { 0 };
    std::vector<std::thread> posters;

    for (int t = 0; t < 4; ++t)
        posters.emplace_back ([&]
        {
            while (! stop)
            {
                // A few thousand waiting at most: four posters outrun one
                // dispatcher, and a queue of millions (each dispatch moves
                // the rest of it) took the loop's dispatches for ever.
                juce::linuxfb::MessageQueueState queue;
                if (juce::linuxfb::getMessageQueueState (queue) && queue.queuedMessages > 4000)
                {
                    std::this_thread::yield();
                    continue;
                }
                if (juce::MessageManager::callAsync ([&ran] { ++ran; }))
                    ++accepted;
                else
                    ++refused;
            }
        });

    for (int i = 0; i < 200; ++i)
    {
        juce::linuxfb::deleteMessageQueue();
        if (i == 0)
        {
            // The first gap stays open until a post has met it, however
            // slowly a loaded machine runs the posters.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
            while (refused.load() == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }
        else
        {
            std::this_thread::yield();
        }
        juce::linuxfb::createMessageQueue();

        if (i % 20 == 0)
            DispatchPending();
    }

    // The queue left standing takes a post before the posters stop, however
    // slowly a loaded machine runs them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (accepted.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop = true;

    for (auto& t : posters)
        t.join();

    DispatchPending();

    EXPECT_GT (accepted.load(), 0);
    EXPECT_GT (refused.load(), 0) << "some posts must have met the gap between queues";
    EXPECT_LE (ran.load(), accepted.load());

    // The queue left standing works and is in step with its socket.
    bool last = false;
    ASSERT_TRUE (juce::MessageManager::callAsync ([&last] { last = true; }));
    DispatchPending();
    EXPECT_TRUE (last);

    const auto state = QueueState();
    EXPECT_EQ (state.bytesInSocket, 0);
    EXPECT_EQ (state.queuedMessages, 0);
    pollfd pfd { state.wakeReadFd, POLLIN, 0 };
    EXPECT_EQ (::poll (&pfd, 1, 0), 0);
}

} // namespace

namespace
{

// An idle timer whose ticks are counted (GetApplication runs once a tick).
class CountingIdleTimer : public KZ::IdleTimerBase
{
public:
    mutable std::atomic<int> ticks { 0 };

protected:
    KZ::LFrameworkApp* GetApplication() const override
    {
        ++ticks;
        return nullptr;
    }
};

} // namespace

// Two application objects in one process, each with its idle timer: when
// one stops, whichever started first, the other ticks on and the stopped one
// ticks no more.
TEST_F (MessagingTest, AnIdleTimerThatStopsLeavesAnotherTimersTicksRunning)
{
    Start();
    DispatchPending();

    for (const bool olderStops : { true, false })
    {
        SCOPED_TRACE (olderStops ? "the older timer stops" : "the newer timer stops");
        CountingIdleTimer older, newer;
        older.Start();
        newer.Start();
        CountingIdleTimer& stopped = olderStops ? older : newer;
        CountingIdleTimer& survivor = olderStops ? newer : older;
        stopped.Stop();
        const int stoppedTicks = stopped.ticks;

        // A post ends the first blocking wait whatever its length, so the
        // case ends also when no tick is left; the wait's length shows
        // whether one is.
        const auto pollsBefore = sim->BlockingPollCount();
        std::atomic<bool> delivered { false };
        std::thread poster ([&]
        {
            if (sim->WaitForBlockingPolls (pollsBefore + 1, 60000))
                juce::MessageManager::callAsync ([&delivered] { delivered = true; });
        });
        while (! delivered)
            juce::dispatchNextMessageOnSystemQueue (false);
        poster.join();

        const auto polls = sim->BlockingPollsSince (pollsBefore);
        ASSERT_GT (polls.size(), 0u);
        ASSERT_LE (polls.front().timeoutMs, KZ::IdleTimerBase::kIdleInterval)
            << "the loop waits as if no tick were installed";
        const int survivorTicks = survivor.ticks;
        while (survivor.ticks < survivorTicks + 3)
            juce::dispatchNextMessageOnSystemQueue (false);
        EXPECT_EQ (stopped.ticks, stoppedTicks) << "a stopped timer ticked";
        survivor.Stop();
    }
}
