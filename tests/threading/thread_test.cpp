/*
 * Drives Thread through starting, joining, timing out, failing and being destroyed early, and then
 * ThreadOwnerBase through its start and stop. Most Thread tests hand it GatedRoutine and a Gate:
 * the routine counts its start and blocks until the test opens the gate, so the test decides
 * whether a join finds it running. Log text is checked by wrapping the call that should write it
 * in CapturedStderrOf. The owner tests use a small subclass whose loop ends once the run state
 * says stopping.
 */
#include "Utilities/Threading/Thread.h"

#include "DebugTracer/DebugTracer.h"
#include "Utilities/Threading/Event.h"

#include "CoreTestHelpers.h"
#include "ThreadingTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>

using namespace KZ;
using KZTest::CapturedStderrOf;
using KZTest::Eventually;

namespace
{

// What a test thread works on; owned by the test, outliving the thread.
struct Gate
{
    std::atomic<int> starts { 0 };
    TrafficLight release;
    std::intptr_t result = 0;
    const char* throwText = nullptr;
    TrafficLight finished; // the routine's last touch of the gate
};

std::intptr_t GatedRoutine (void* argument)
{
    Gate& gate = *static_cast<Gate*> (argument);
    gate.starts.fetch_add (1);
    gate.release.WaitForGreen (kWaitForever);
    if (gate.throwText != nullptr)
        throw std::runtime_error (gate.throwText);
    // Copied before finished is set, because the waiting test may destroy the gate from then on.
    const std::intptr_t result = gate.result;
    gate.finished.SetGreen();
    return result;
}

std::string TimeOutLine (const Thread& thread, unsigned ms)
{
    char line[128];
    std::snprintf (line, sizeof line, "Thread 0x%lx : pthread_timedjoin_np timed out after %u milliseconds\n",
                   thread.GetId(), ms);
    return line;
}

} // namespace

TEST (Thread, JoinOfANeverStartedThreadFailsSilently)
{
    Gate gate;
    auto thread = std::make_unique<Thread> (&GatedRoutine, &gate);
    EXPECT_EQ ("", CapturedStderrOf ([&] { EXPECT_FALSE (thread->Join (100)); }));
    EXPECT_FALSE (thread->HasExited());
    EXPECT_FALSE (thread->IsAlive());
    // The exit value also tells the state: -2 before a start, 0 while the routine runs, -1 after a
    // failed creation or an exception.
    EXPECT_EQ (-2, thread->GetExitValue());
    // Destroying it reports the failed join, as for any thread left unjoined.
    EXPECT_TRUE (KZTest::IsAssertionFrom (CapturedStderrOf ([&] { thread.reset(); }), "Thread.cpp"));
    EXPECT_EQ (0, gate.starts.load());
}

TEST (Thread, StartsOnceAndJoinsWithTheRoutinesResult)
{
    Gate gate;
    gate.result = 7;
    Thread thread (&GatedRoutine, &gate);
    EXPECT_TRUE (thread.Start());
    EXPECT_FALSE (thread.Start());
    EXPECT_EQ (0, thread.GetExitValue());

    gate.release.SetGreen();
    EXPECT_TRUE (thread.Join (KZTest::kPatienceMs));
    EXPECT_EQ (1, gate.starts.load());
    EXPECT_EQ (7, thread.GetExitValue());
    EXPECT_EQ ("", CapturedStderrOf ([&] {
                  EXPECT_TRUE (thread.Join (0));
                  EXPECT_TRUE (thread.Join (100));
              }));
}

TEST (Thread, JoinOfARunningThreadTimesOutAndLogsItsLimit)
{
    Gate gate;
    Thread thread (&GatedRoutine, &gate);
    thread.Start();
    // Once the start is counted the routine is held at the gate, so both joins below are certain
    // to find it running.
    ASSERT_TRUE (Eventually ([&] { return gate.starts.load() == 1; }));

    // A limit of 0 only asks and logs nothing; the limit of 50 waits and is named in the log.
    EXPECT_EQ ("", CapturedStderrOf ([&] { EXPECT_FALSE (thread.Join (0)); }));
    EXPECT_EQ (TimeOutLine (thread, 50), CapturedStderrOf ([&] { EXPECT_FALSE (thread.Join (50)); }));
    EXPECT_NE (0ul, thread.GetId());
    EXPECT_TRUE (thread.IsAlive());

    gate.release.SetGreen();
    EXPECT_TRUE (thread.Join (KZTest::kPatienceMs));
}

TEST (Thread, HasExitedOnceTheRoutineHasReturned)
{
    Gate gate;
    Thread thread (&GatedRoutine, &gate);
    EXPECT_FALSE (thread.HasExited());
    thread.Start();
    ASSERT_TRUE (Eventually ([&] { return gate.starts.load() == 1; }));
    EXPECT_FALSE (thread.HasExited());
    EXPECT_TRUE (thread.IsAlive());

    gate.release.SetGreen();
    EXPECT_TRUE (Eventually ([&] { return thread.HasExited(); }));
    EXPECT_FALSE (thread.IsAlive());
    EXPECT_TRUE (thread.Join (KZTest::kPatienceMs));
}

// POSIX leaves several joins of one thread at the same time undefined, so Thread has to give each
// of the four callers a result itself.
TEST (Thread, JoinsFromSeveralThreadsAllSucceed)
{
    Gate gate;
    Thread thread (&GatedRoutine, &gate);
    thread.Start();
    std::atomic<int> joined { 0 };
    std::vector<std::thread> joiners;
    for (int i = 0; i < 4; ++i)
        joiners.emplace_back ([&] { joined += thread.Join (KZTest::kPatienceMs) ? 1 : 0; });
    gate.release.SetGreen();
    for (std::thread& joiner : joiners)
        joiner.join();
    EXPECT_EQ (4, joined.load());
}

TEST (Thread, FailedCreationCountsAsJoinedAndNotAlive)
{
    KZTest::FailingThreadCreation failing;
    Gate gate;
    Thread thread (&GatedRoutine, &gate);
    // Starts as true, so the false checked below must come from Start.
    bool started = true;
    EXPECT_TRUE (KZTest::IsAssertionFrom (CapturedStderrOf ([&] { started = thread.Start(); }), "Thread.cpp"));
    EXPECT_FALSE (started);
    EXPECT_EQ (-1, thread.GetExitValue());
    EXPECT_TRUE (thread.HasExited());
    EXPECT_FALSE (thread.IsAlive());
    EXPECT_EQ (0ul, thread.GetId());
    EXPECT_TRUE (thread.Join (100));
}

TEST (Thread, AnExceptionEndsTheRoutineAndIsLogged)
{
    Gate gate;
    gate.throwText = "sensor gone";
    Thread thread (&GatedRoutine, &gate);
    thread.Start();
    // The gate opens inside the capture and Join returns inside it too, so the thread's message is
    // written while stderr is being captured.
    const std::string written = CapturedStderrOf ([&] {
        gate.release.SetGreen();
        EXPECT_TRUE (thread.Join (KZTest::kPatienceMs));
    });
    EXPECT_NE (std::string::npos, written.find ("thread procedure ended by an exception: sensor gone\n")) << written;
    EXPECT_EQ (-1, thread.GetExitValue());
}

// A thread still running when its Thread goes (the join limit ran out) holds
// its own state: it ends later without touching the destroyed object.
TEST (Thread, AThreadOutlivingItsThreadObjectEndsSafely)
{
    KZTest::ShortStopLimit limit (100);
    Gate gate;
    auto thread = std::make_unique<Thread> (&GatedRoutine, &gate);
    thread->Start();
    ASSERT_TRUE (Eventually ([&] { return gate.starts.load() == 1; }));

    // Built now, as the id cannot be asked for once the Thread is gone; 100 is the stop limit set
    // above, which the destructor's join uses.
    const std::string line = TimeOutLine (*thread, 100);
    const std::string written = CapturedStderrOf ([&] { thread.reset(); });
    EXPECT_TRUE (KZTest::StartsWith (written, line)) << written;
    EXPECT_NE (std::string::npos, written.find ("JUCE Assertion failure in Thread.cpp")) << written;

    gate.release.SetGreen(); // the detached thread ends now
    // The gate lives on this stack and the detached thread cannot be joined, so waiting for
    // finished keeps the gate there until the thread's last use of it.
    EXPECT_EQ (kWaitSignalled, gate.finished.WaitForGreen (KZTest::kPatienceMs));
}

// The owner may be destroyed on its own thread: that thread cannot wait for
// itself; it is detached and ends by itself.
TEST (Thread, AThreadDestroyingItsOwnThreadObjectIsDetached)
{
    struct SelfOwned
    {
        std::unique_ptr<Thread> thread;
        TrafficLight done;
        TrafficLight started;
    } self;

    self.thread = std::make_unique<Thread> (
        [] (void* argument) -> std::intptr_t {
            SelfOwned& owner = *static_cast<SelfOwned*> (argument);
            owner.started.WaitForGreen (kWaitForever);
            owner.thread.reset();
            owner.done.SetGreen();
            return 0;
        },
        &self);
    // The comma starts the thread first and then reads its id. The Thread still exists at that
    // point, as the routine waits for started before it destroys it.
    const unsigned long id = (self.thread->Start(), self.thread->GetId());
    char expected[128];
    std::snprintf (expected, sizeof expected, "Thread 0x%lx : pthread_timedjoin_np Exited with unexpected error code = 35\n", id);

    const std::string written = CapturedStderrOf ([&] {
        self.started.SetGreen();
        EXPECT_EQ (kWaitSignalled, self.done.WaitForGreen (KZTest::kPatienceMs));
    });
    EXPECT_EQ (expected, written);
}

//==============================================================================
namespace
{

class StoppableOwner : public ThreadOwnerBase
{
public:
    explicit StoppableOwner (bool start)
    {
        // Started from the constructor body, when the counters and wake already exist, since the
        // new thread may use them at once.
        if (start)
            StartThread();
    }

    // Stopped here and not left to the base destructor: by then the members and overrides of this
    // class would be gone while the thread still used them.
    ~StoppableOwner() override { StopThread(); }

    std::atomic<int> wakes { 0 };
    std::atomic<int> starts { 0 };
    std::atomic<int> procs { 0 };
    Event wake;

protected:
    void OnThreadStart() override { starts.fetch_add (1); }

    int ThreadProc() override
    {
        procs.fetch_add (1);
        // WakeThread must come after the state has become kStopping; a wake before that could send
        // the loop back into a wait that nothing ends.
        while (GetRunState() != kStopping)
            wake.Wait (kWaitForever);
        return 3;
    }

    void WakeThread() override
    {
        wakes.fetch_add (1);
        wake.Set();
    }
};

} // namespace

TEST (ThreadOwnerBase, NeverStartedOwnerStopsAtOnce)
{
    StoppableOwner owner (false);
    EXPECT_EQ (ThreadOwnerBase::kNeverStarted, owner.GetRunState());
    EXPECT_TRUE (owner.StopThread());
    EXPECT_EQ (0, owner.wakes.load());
    EXPECT_EQ (0, owner.procs.load());
}

TEST (ThreadOwnerBase, StopWakesAndJoinsOnce)
{
    StoppableOwner owner (true);
    EXPECT_EQ (ThreadOwnerBase::kRunning, owner.GetRunState());
    ASSERT_TRUE (Eventually ([&] { return owner.procs.load() == 1; }));
    EXPECT_EQ (1, owner.starts.load());

    EXPECT_TRUE (owner.StopThread());
    EXPECT_EQ (ThreadOwnerBase::kStopped, owner.GetRunState());
    EXPECT_TRUE (owner.StopThread());
    // The second StopThread finds the owner already stopped and returns true without another wake.
    EXPECT_EQ (1, owner.wakes.load());
    owner.StartThread(); // no restart
    EXPECT_EQ (ThreadOwnerBase::kStopped, owner.GetRunState());
    EXPECT_EQ (1, owner.procs.load());
}
