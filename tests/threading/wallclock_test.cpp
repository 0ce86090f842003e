// The application sets the real-time clock. These tests step the wall clock
// as this process sees it (CLOCK_REALTIME read through clock_gettime, which
// this executable replaces) and show that neither waits nor joins follow it:
// a step back would cut a real-time wait short, a step forward would stretch
// it. The machine's clock is never touched.

#include "Utilities/Threading/Event.h"
#include "Utilities/Threading/Thread.h"

#include "ThreadingTestHelpers.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace
{

std::atomic<long long> gWallClockStepSeconds { 0 };
std::atomic<int> gWallClockReads { 0 };

} // namespace

extern "C" int clock_gettime (clockid_t clock, struct timespec* time)
{
    const int result = static_cast<int> (syscall (SYS_clock_gettime, clock, time));
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE))
    {
        gWallClockReads.fetch_add (1);
        time->tv_sec += static_cast<time_t> (gWallClockStepSeconds.load());
    }
    return result;
}

using namespace KZ;
using Clock = std::chrono::steady_clock;

namespace
{

class WallClockStep
{
public:
    explicit WallClockStep (long long seconds)
    {
        gWallClockStepSeconds = seconds;
        gWallClockReads = 0;
    }
    ~WallClockStep() { gWallClockStepSeconds = 0; }
};

long long MillisecondsSince (Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
}

// Runs wait on a helper thread; whether it ended within the patience limit.
// unblock ends a wait that has been stretched, so the test fails instead of
// hanging.
bool EndsInTime (const std::function<void()>& wait, const std::function<void()>& unblock)
{
    std::promise<void> ended;
    std::future<void> endedFuture = ended.get_future();
    std::thread waiter ([&] {
        wait();
        ended.set_value();
    });
    const bool inTime = endedFuture.wait_for (std::chrono::milliseconds (KZTest::kPatienceMs)) == std::future_status::ready;
    if (! inTime)
        unblock();
    waiter.join();
    return inTime;
}

std::intptr_t WaitForRelease (void* light)
{
    static_cast<TrafficLight*> (light)->WaitForGreen (kWaitForever);
    return 0;
}

} // namespace

TEST (WallClock, TheInterposedClockIsTheOneThisProcessReads)
{
    WallClockStep step (-3600);
    timespec shifted {};
    ::clock_gettime (CLOCK_REALTIME, &shifted);
    timespec actual {};
    syscall (SYS_clock_gettime, CLOCK_REALTIME, &actual);
    EXPECT_NEAR (static_cast<double> (actual.tv_sec - 3600), static_cast<double> (shifted.tv_sec), 2.0);
    EXPECT_GE (gWallClockReads.load(), 1);
}

TEST (WallClock, AStepBackDoesNotCutAWaitShort)
{
    WallClockStep step (-3600);
    Event event;
    const auto start = Clock::now();
    EXPECT_EQ (kWaitTimedOut, event.Wait (300));
    // A timed wait never ends before its time; against the stepped wall
    // clock it would have ended at once.
    EXPECT_GE (MillisecondsSince (start), 300);
    EXPECT_EQ (0, gWallClockReads.load());
}

TEST (WallClock, AStepForwardDoesNotStretchAWait)
{
    WallClockStep step (+3600);
    Event event;
    unsigned result = 0;
    EXPECT_TRUE (EndsInTime ([&] { result = event.Wait (100); }, [&] { event.Set(); }));
    EXPECT_EQ (kWaitTimedOut, result);
    EXPECT_EQ (0, gWallClockReads.load());
}

TEST (WallClock, AStepBackDoesNotCutAJoinShort)
{
    TrafficLight release;
    Thread thread (&WaitForRelease, &release);
    thread.Start();
    {
        WallClockStep step (-3600);
        const auto start = Clock::now();
        testing::internal::CaptureStderr();
        EXPECT_FALSE (thread.Join (300));
        testing::internal::GetCapturedStderr();
        EXPECT_GE (MillisecondsSince (start), 300);
        EXPECT_EQ (0, gWallClockReads.load());
    }
    release.SetGreen();
    EXPECT_TRUE (thread.Join (KZTest::kPatienceMs));
}

TEST (WallClock, AStepForwardDoesNotStretchAJoin)
{
    TrafficLight release;
    Thread thread (&WaitForRelease, &release);
    thread.Start();
    {
        WallClockStep step (+3600);
        bool joined = true;
        testing::internal::CaptureStderr();
        EXPECT_TRUE (EndsInTime ([&] { joined = thread.Join (100); }, [&] { release.SetGreen(); }));
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE (joined);
        EXPECT_EQ (0, gWallClockReads.load());
    }
    release.SetGreen();
    EXPECT_TRUE (thread.Join (KZTest::kPatienceMs));
}
