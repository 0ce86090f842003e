/*
 * Drives two kinds of worker thread through whole runs: one runs a worker once per explicit
 * trigger, the other runs its fixed worker each time its gate event is set or its wait times out.
 * Scripted workers make the timing repeatable: a blocking one signals that it was entered and then
 * holds the run until the test lets it proceed. Results are read only after a completion event, a
 * join or a polled condition, since the run happens on another thread. Reference counts of 1 show
 * that a thread has given back what it was handed. Further cases cover throwing workers, failed
 * thread creation and runs that outlast their owner.
 */
#include "Utilities/Threading/Threader.h"

#include "Defs/KZResult.h"

#include "CoreTestHelpers.h"
#include "ThreadingTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

using namespace KZ;
using KZTest::CapturedStderrOf;
using KZTest::CountOf;
using KZTest::Eventually;
using KZTest::NamedParameter;
using KZTest::ScriptedWorker;

namespace
{

// Upper bound in milliseconds for waits that should succeed; a passing test returns as soon as the
// event is set, so a generous value costs nothing.
constexpr unsigned kPatience = KZTest::kPatienceMs;

} // namespace

TEST (RetriggerableThreader, RunsOncePerTriggerAndRefusesATriggerWhileBusy)
{
    RetriggerableThreader threader (StringT ("Tester"));
    RCPtr<ScriptedWorker> worker (new ScriptedWorker ("Blocking", true));
    RCPtr<LRefCountedObject> parameter (new NamedParameter ("P"));
    RCPtr<LEvent> done (new LEvent (true));

    EXPECT_EQ (KZ_OK, threader.TriggerWithEvent (worker, parameter, done, kThreadPriorityNormal));
    // From here until proceed is set the run is held open, so the refusals below cannot race with
    // its end.
    ASSERT_EQ (kWaitSignalled, worker->entered->Wait (kPatience));
    EXPECT_TRUE (threader.IsRunning());

    // The second trigger is refused and changes nothing.
    RCPtr<ScriptedWorker> other (new ScriptedWorker ("Other"));
    EXPECT_EQ (KZ_E_FAIL, threader.Trigger (other, nullptr, kThreadPriorityNormal));
    EXPECT_EQ (KZ_E_FAIL, threader.TriggerWithEvent (other, nullptr, done, kThreadPriorityNormal));
    // A count of 1 is the test's own reference: a refused trigger must not keep the worker it was
    // offered.
    EXPECT_EQ (1, other->GetRefCount());

    worker->proceed->Set();
    ASSERT_EQ (kWaitSignalled, done->Wait (kPatience));
    EXPECT_FALSE (threader.IsRunning());
    EXPECT_EQ (1, worker->runs.load());
    EXPECT_EQ (0, other->runs.load());
    EXPECT_EQ (parameter.Get(), worker->lastParameter.load());
    // The run's references are given back before the completion is set.
    EXPECT_EQ (1, worker->GetRefCount());
    EXPECT_EQ (1, parameter->GetRefCount());

    for (int run = 2; run <= 5; ++run)
    {
        // Set ahead of the trigger, so the blocking worker finds its go already given and passes
        // straight through. The same event, worker and parameter serve runs 2 to 5, which shows
        // that one thread can be triggered again each time its completion was seen.
        worker->proceed->Set();
        ASSERT_EQ (KZ_OK, threader.TriggerWithEvent (worker, parameter, done, kThreadPriorityNormal));
        ASSERT_EQ (kWaitSignalled, done->Wait (kPatience));
        EXPECT_EQ (run, worker->runs.load());
    }
}

// Checks the order at the end of a run: the threader must already count as idle when the
// completion wakes somebody, or a waiter that triggers again at once would be refused.
TEST (RetriggerableThreader, CompletionWaiterFindsTheThreaderIdle)
{
    RetriggerableThreader threader;
    RCPtr<ScriptedWorker> worker (new ScriptedWorker());
    RCPtr<LEvent> done (new LEvent (true));
    // Stays -1 if the waiter never records anything; otherwise 0 means still running on wake-up
    // and 1 means idle.
    std::atomic<int> idleOnWake { -1 };
    std::thread waiter ([&] {
        done->Wait (kPatience);
        idleOnWake = threader.IsRunning() ? 0 : 1;
    });
    // The waiter has to be blocked before the trigger. A late one would find the completion
    // already set and say nothing about the moment of waking.
    ASSERT_TRUE (Eventually ([&] { return done->GetWaiterCount() == 1; }));
    // The trigger resets the completion first, so only the run's end wakes the waiter.
    EXPECT_EQ (KZ_OK, threader.TriggerWithEvent (worker, nullptr, done, kThreadPriorityNormal));
    waiter.join();
    EXPECT_EQ (1, idleOnWake.load());
    EXPECT_EQ (1, worker->runs.load());
}

// The limit counts runs of the whole process, not of one threader, so the expected numbers hold
// only if no earlier run has used part of it, as when each test gets a process of its own. Of the
// 13 runs here, 11 write both lines and the last 2 write neither.
TEST (RetriggerableThreader, TheFirstElevenRunsOfTheProcessLogTheirProgress)
{
    RetriggerableThreader threader;
    RCPtr<ScriptedWorker> worker (new ScriptedWorker ("Counted"));
    RCPtr<LEvent> done (new LEvent (true));
    const std::string written = CapturedStderrOf ([&] {
        for (int run = 0; run < 13; ++run)
        {
            // A fatal assertion leaves only this lambda, not the test, so the checks after the
            // capture still run.
            ASSERT_EQ (KZ_OK, threader.TriggerWithEvent (worker, nullptr, done, kThreadPriorityNormal));
            ASSERT_EQ (kWaitSignalled, done->Wait (kPatience));
        }
    });
    EXPECT_EQ (11, CountOf (written, "Entering: Counted\n"));
    EXPECT_EQ (11, CountOf (written, "Completed: Counted\n"));
    EXPECT_EQ (13, worker->runs.load());
}

TEST (RetriggerableThreader, ProgressLinesTurnedOffStayOffForEveryRunOfTheProcess)
{
    SetRunProgressLogged (false);
    RetriggerableThreader first (StringT ("First")), second (StringT ("Second"));
    RCPtr<ScriptedWorker> worker (new ScriptedWorker ("Counted"));
    RCPtr<LEvent> done (new LEvent (true));
    const std::string written = CapturedStderrOf ([&] {
        for (int run = 0; run < 13; ++run)
        {
            // Alternating gives the first threader 7 runs and the second 6, which shows that the
            // switch applies across threaders.
            RetriggerableThreader& threader = run % 2 == 0 ? first : second;
            ASSERT_EQ (KZ_OK, threader.TriggerWithEvent (worker, nullptr, done, kThreadPriorityNormal));
            ASSERT_EQ (kWaitSignalled, done->Wait (kPatience));
        }
    });
    // The switch is process-wide and would otherwise keep later tests silent.
    SetRunProgressLogged (true);
    EXPECT_EQ ("", written);
    EXPECT_EQ (13, worker->runs.load());
}

TEST (RetriggerableThreader, StopWaitsForTheRunAndRefusesLaterTriggers)
{
    RetriggerableThreader threader;
    RCPtr<ScriptedWorker> worker (new ScriptedWorker ("Blocking", true));
    ASSERT_EQ (KZ_OK, threader.Trigger (worker, nullptr, kThreadPriorityNormal));
    ASSERT_EQ (kWaitSignalled, worker->entered->Wait (kPatience));

    std::atomic<int> stopped { -1 };
    std::atomic<int> finishedAtStop { -1 };
    // Stop blocks until the run ends, and the run waits for proceed, so stopping on the test's own
    // thread would leave nobody to release the worker. The result holds whether proceed is set
    // before or after the stop begins.
    std::thread stopper ([&] {
        stopped = threader.Stop() ? 1 : 0;
        // Read directly after the stop returns: a value of 0 would mean it came back while the
        // worker was still inside its run.
        finishedAtStop = worker->finished.load();
    });
    worker->proceed->Set();
    stopper.join();
    EXPECT_EQ (1, stopped.load());
    EXPECT_EQ (1, finishedAtStop.load()) << "stop must not interrupt the run";

    EXPECT_EQ (KZ_E_FAIL, threader.Trigger (worker, nullptr, kThreadPriorityNormal));
    EXPECT_TRUE (threader.Stop());
    EXPECT_EQ (1, worker->runs.load());
    EXPECT_EQ (1, worker->GetRefCount());
}

TEST (RetriggerableThreader, StopWhileIdleReturnsTrue)
{
    auto threader = std::make_unique<RetriggerableThreader> (StringT ("Idle"));
    EXPECT_TRUE (threader->Stop());
    EXPECT_FALSE (threader->IsRunning());
    // Destroying a threader that was already stopped must be quiet: a second stop on the way out
    // has nothing to report.
    EXPECT_EQ ("", CapturedStderrOf ([&] { threader.reset(); }));
}

TEST (RetriggerableThreader, TriggerOnAThreadThatNeverStartedFails)
{
    std::unique_ptr<RetriggerableThreader> threader;
    CapturedStderrOf ([&] {
        // Thread creation fails only while this object lives, and the thread is created in the
        // constructor, so the threader is left without one for the rest of the test.
        KZTest::FailingThreadCreation failing;
        threader = std::make_unique<RetriggerableThreader> (StringT ("Stillborn"));
    });
    RCPtr<ScriptedWorker> worker (new ScriptedWorker());
    RCPtr<LEvent> done (new LEvent (true));
    EXPECT_EQ (KZ_E_FAIL, threader->Trigger (worker, nullptr, kThreadPriorityNormal));
    EXPECT_EQ (KZ_E_FAIL, threader->TriggerWithEvent (worker, nullptr, done, kThreadPriorityNormal));
    EXPECT_FALSE (threader->IsRunning());
    EXPECT_EQ (1, worker->GetRefCount());
    // With no thread to join, stopping counts as done.
    EXPECT_TRUE (threader->Stop());
}

TEST (RetriggerableThreader, AnExceptionFromTheWorkerIsLoggedAndTheThreadGoesOn)
{
    RetriggerableThreader threader (StringT ("Guarded"));
    RCPtr<ScriptedWorker> worker (new ScriptedWorker ("Thrower"));
    worker->throwText = "probe not found";
    RCPtr<LEvent> done (new LEvent (true));

    const std::string written = CapturedStderrOf ([&] {
        ASSERT_EQ (KZ_OK, threader.TriggerWithEvent (worker, nullptr, done, kThreadPriorityNormal));
        ASSERT_EQ (kWaitSignalled, done->Wait (kPatience));
    });
    EXPECT_NE (std::string::npos,
               written.find ("RetriggerableThreader (Guarded) : worker ended by an exception: probe not found\n"))
        << written;
    EXPECT_EQ (1, threader.GetFailedRunCount());
    // A run that throws leaves KZ_E_FAIL as its result, while a normal run leaves the worker's own
    // return value, such as the 42 below.
    EXPECT_EQ (KZ_E_FAIL, threader.GetLastResult());
    EXPECT_FALSE (threader.IsRunning());
    EXPECT_EQ (1, worker->GetRefCount());

    // The worker's script is changed only after the completion was waited for, when the thread no
    // longer uses it.
    worker->throwText = nullptr;
    worker->result = 42;
    ASSERT_EQ (KZ_OK, threader.TriggerWithEvent (worker, nullptr, done, kThreadPriorityNormal));
    ASSERT_EQ (kWaitSignalled, done->Wait (kPatience));
    EXPECT_EQ (42, threader.GetLastResult());
    // The failure count is a running total, so a good run does not reset it.
    EXPECT_EQ (1, threader.GetFailedRunCount());
    EXPECT_EQ (2, worker->runs.load());
}

TEST (RetriggerableThreader, ATriggerWithoutWorkerIsReportedAndCompletes)
{
    RetriggerableThreader threader (StringT ("Empty"));
    RCPtr<LRefCountedObject> parameter (new NamedParameter ("Orphan"));
    RCPtr<LEvent> done (new LEvent (true));
    const std::string written = CapturedStderrOf ([&] {
        // The trigger itself succeeds; the missing worker is noticed on the thread, which reports
        // it and still sets the completion so that the caller does not wait in vain.
        ASSERT_EQ (KZ_OK, threader.TriggerWithEvent (nullptr, parameter, done, kThreadPriorityNormal));
        ASSERT_EQ (kWaitSignalled, done->Wait (kPatience));
    });
    EXPECT_TRUE (KZTest::StartsWith (written, "RetriggerableThreader (Empty) Missing mThreadWorkerRCPtr!!!!\n"
                                              "  mParamRCPtr->ToString = Orphan\n"))
        << written;
    EXPECT_NE (std::string::npos, written.find ("JUCE Assertion failure in Threader.cpp")) << written;
    EXPECT_EQ (1, parameter->GetRefCount());
}

TEST (RetriggerableThreader, NameIsItsText)
{
    RetriggerableThreader threader (StringT ("First"));
    EXPECT_EQ (StringT ("First"), threader.ToString());
    threader.SetName (StringT ("Second"));
    EXPECT_EQ (StringT ("Second"), threader.ToString());
    // The missing completion event is what makes this invalid, as a missing worker alone is
    // accepted. The lambda runs at once and keeps the diagnostic output out of the test log.
    EXPECT_EQ (KZ_E_INVALIDARG, [&] {
        KZRESULT result = KZ_OK;
        CapturedStderrOf ([&] { result = threader.TriggerWithEvent (nullptr, nullptr, nullptr, 5); });
        return result;
    }());
}

// The owner gives up on a run that outlasts the stop limit; the run ends
// later on state the thread holds itself (ASan would see a touch of the
// destroyed threader).
TEST (RetriggerableThreader, ARunOutlivingItsThreaderEndsOnItsOwnState)
{
    KZTest::ShortStopLimit limit (100);
    auto threader = std::make_unique<RetriggerableThreader> (StringT ("Abandoned"));
    RCPtr<ScriptedWorker> worker (new ScriptedWorker ("Slow", true));
    RCPtr<LRefCountedObject> parameter (new NamedParameter ("Data"));
    RCPtr<LEvent> done (new LEvent (true));
    ASSERT_EQ (KZ_OK, threader->TriggerWithEvent (worker, parameter, done, kThreadPriorityNormal));
    ASSERT_EQ (kWaitSignalled, worker->entered->Wait (kPatience));

    const std::string written = CapturedStderrOf ([&] { threader.reset(); });
    // Two timed joins run out during destruction, each after the 100 milliseconds set above.
    EXPECT_EQ (2, CountOf (written, "pthread_timedjoin_np timed out after 100 milliseconds\n")) << written;
    EXPECT_NE (std::string::npos, written.find ("JUCE Assertion failure in Threader.cpp")) << written;

    worker->proceed->Set();
    ASSERT_EQ (kWaitSignalled, done->Wait (kPatience));
    EXPECT_EQ (1, worker->finished.load());
    // Nobody joins the abandoned thread, so its release of the references is polled for.
    EXPECT_TRUE (Eventually ([&] { return worker->GetRefCount() == 1 && parameter->GetRefCount() == 1; }));
}

//==============================================================================
TEST (LEventGatedThreader, SleepsUntilItsGateIsSet)
{
    RCPtr<LEvent> gate (new LEvent (true));
    RCPtr<ScriptedWorker> worker (new ScriptedWorker ("Gated"));
    RCPtr<LRefCountedObject> parameter (new NamedParameter ("Device"));
    // With an endless wait only the gate can start a run, so the time-out path cannot hide a
    // missing set.
    RCPtr<LEventGatedThreader> threader (new LEventGatedThreader (gate, worker, parameter, kWaitForever, 5));

    // This wait is expected to run out, so it uses a short fixed time instead of the full
    // patience.
    EXPECT_EQ (kWaitTimedOut, worker->entered->Wait (200)) << "ran without its gate";
    EXPECT_EQ (0, worker->runs.load());

    gate->Set();
    ASSERT_EQ (kWaitSignalled, worker->entered->Wait (kPatience));
    EXPECT_EQ (parameter.Get(), worker->lastParameter.load());
    EXPECT_EQ (kWaitSignalled, threader->GetLastWaitResult());

    // Dropping the reference destroys the threader, whose stop has to wake a thread that is
    // waiting without limit.
    threader = nullptr;
    EXPECT_EQ (1, worker->runs.load()) << "the stop's wake-up must not run the worker";
    EXPECT_EQ (1, worker->GetRefCount());
    EXPECT_EQ (1, parameter->GetRefCount());
}

TEST (LEventGatedThreader, SetsWhileBusyCountAsOneRun)
{
    RCPtr<LEvent> gate (new LEvent (true));
    RCPtr<ScriptedWorker> worker (new ScriptedWorker ("Gated", true));
    RCPtr<LEventGatedThreader> threader (new LEventGatedThreader (gate, worker, nullptr, kWaitForever, 10));

    gate->Set();
    ASSERT_EQ (kWaitSignalled, worker->entered->Wait (kPatience));
    EXPECT_TRUE (threader->IsBusy());
    // The gate holds one signal, however often it is set. The run in progress is the first, these
    // three sets together give the second, and a third must not follow.
    gate->Set();
    gate->Set();
    gate->Set();
    worker->proceed->Set();
    ASSERT_EQ (kWaitSignalled, worker->entered->Wait (kPatience));
    worker->proceed->Set();
    EXPECT_EQ (kWaitTimedOut, worker->entered->Wait (200)) << "three sets gave more than one run";
    EXPECT_EQ (2, worker->runs.load());

    // A set after the thread has gone back to waiting counts anew and brings the total to 3.
    gate->Set();
    ASSERT_EQ (kWaitSignalled, worker->entered->Wait (kPatience));
    worker->proceed->Set();
    threader = nullptr;
    EXPECT_EQ (3, worker->runs.load());
}

TEST (LEventGatedThreader, RunsAfterEveryTimeOutToo)
{
    RCPtr<LEvent> gate (new LEvent (true));
    RCPtr<ScriptedWorker> worker (new ScriptedWorker ("Polling"));
    // The gate is never set here, so each of the three awaited runs must come from the short wait
    // of 5 running out.
    RCPtr<LEventGatedThreader> threader (new LEventGatedThreader (gate, worker, nullptr, 5, 5));
    EXPECT_TRUE (Eventually ([&] { return worker->runs.load() >= 3; }));
    EXPECT_EQ (kWaitTimedOut, threader->GetLastWaitResult());
}

TEST (LEventGatedThreader, AnExceptionFromTheWorkerIsLoggedAndTheLoopGoesOn)
{
    RCPtr<LEvent> gate (new LEvent (true));
    RCPtr<ScriptedWorker> worker (new ScriptedWorker ("Thrower"));
    worker->throwText = "bus error";
    RCPtr<LEventGatedThreader> threader (new LEventGatedThreader (gate, worker, nullptr, kWaitForever, 5));

    const std::string written = CapturedStderrOf ([&] {
        gate->Set();
        // Waits for the failure count and not for the run count, which rises before the exception
        // has been caught and logged.
        ASSERT_TRUE (Eventually ([&] { return threader->GetFailedRunCount() == 1; }));
    });
    EXPECT_NE (std::string::npos, written.find ("LEventGatedThreader : worker ended by an exception: bus error\n"))
        << written;

    worker->throwText = nullptr;
    gate->Set();
    // A throwing run counts in runs but not in finished, so two runs leave finished at 1.
    EXPECT_TRUE (Eventually ([&] { return worker->finished.load() == 1; }));
    EXPECT_EQ (2, worker->runs.load());
}

TEST (LEventGatedThreader, ARunOutlivingItsThreaderEndsOnItsOwnState)
{
    KZTest::ShortStopLimit limit (100);
    RCPtr<LEvent> gate (new LEvent (true));
    RCPtr<ScriptedWorker> worker (new ScriptedWorker ("Slow", true));
    RCPtr<LEventGatedThreader> threader (new LEventGatedThreader (gate, worker, nullptr, kWaitForever, 5));
    gate->Set();
    ASSERT_EQ (kWaitSignalled, worker->entered->Wait (kPatience));

    const std::string written = CapturedStderrOf ([&] { threader = nullptr; });
    EXPECT_NE (std::string::npos, written.find ("JUCE Assertion failure in Threader.cpp")) << written;

    worker->proceed->Set();
    EXPECT_TRUE (Eventually ([&] { return worker->finished.load() == 1 && worker->GetRefCount() == 1; }));
    // The gate may still be signalled by the stop when the slow run ends, so the loop has to
    // notice the stop before it would call the worker again.
    EXPECT_EQ (1, worker->runs.load()) << "a stopped gated threader must not run again";
}
