#include "TestAppCommon/ThreadedTest.h"

#include "CoreTestHelpers.h"
#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace KZ;
using namespace KZTest;

namespace
{

typedef std::vector<std::string> Events;

constexpr unsigned kPatience = kPatienceMs;

RCPtr<GateControl> MakeGate (int result = 0)
{
    RCPtr<GateControl> gate (new GateControl());
    gate->result = result;
    return gate;
}

bool Finishes (LThreadedTest& test)
{
    return Eventually ([&] { return ! test.IsRunning(); });
}

// Runs test once to its end under a recording observer; what it heard.
Events RunObserved (LThreadedTest& test)
{
    RecordingCallbacks observer (&test);
    test.SetCallbacks (&observer);
    EXPECT_TRUE (test.Start());
    EXPECT_EQ (kWaitSignalled, observer.completed->Wait (kPatience));
    EXPECT_TRUE (Finishes (test));
    test.SetCallbacks (nullptr);
    return observer.GetEvents();
}

// A gated test started under a recording observer, its body waiting at the
// gate. The end of the scope opens the gate and detaches the observer.
struct GatedRun
{
    explicit GatedRun (int result) : gate (MakeGate (result)), test (new GatedTest (gate)), observer (test.Get())
    {
        test->SetCallbacks (&observer);
        started = test->Start();
        entered = gate->entered->Wait (kPatience) == kWaitSignalled;
    }

    ~GatedRun()
    {
        gate->proceed->Set();
        if (test != nullptr && Finishes (*test))
            test->SetCallbacks (nullptr);
    }

    // Opens the gate and waits until the observer heard the end.
    bool Complete()
    {
        gate->proceed->Set();
        return observer.completed->Wait (kPatience) == kWaitSignalled;
    }

    RCPtr<GateControl> gate;
    RCPtr<LThreadedTest> test;
    RecordingCallbacks observer;
    bool started = false;
    bool entered = false;
};

// A gated test whose gate is open: it logs logText and returns result.
RCPtr<GatedTest> OpenGatedTest (int result, const std::string& logText = std::string(), bool throws = false)
{
    RCPtr<GateControl> gate = MakeGate (result);
    gate->logText = logText;
    gate->throws = throws;
    gate->proceed->Set();
    return RCPtr<GatedTest> (new GatedTest (gate));
}

} // namespace

TEST (ThreadedTest, NewTestHasNotRunAndAbortLeavesItSo)
{
    RCPtr<LDummyTest> test = LDummyTest::Create (0, 0);
    EXPECT_EQ (LThreadedTest::NotRun, test->GetResult());
    test->Abort();
    EXPECT_EQ (LThreadedTest::NotRun, test->GetResult());
    EXPECT_FALSE (test->IsRunning());
}

TEST (ThreadedTest, DummyBodyTellsItsObserverOnItsOwnThread)
{
    RCPtr<LDummyTest> test = LDummyTest::Create (20, 0);
    RecordingCallbacks observer (test.Get());
    test->SetCallbacks (&observer);

    ASSERT_TRUE (test->Start());
    ASSERT_EQ (kWaitSignalled, observer.completed->Wait (kPatience));
    ASSERT_TRUE (Finishes (*test));

    const Events expected { "started",
                            "message:This is dummy test message from dummy test",
                            "message:Now I'm gonna sleep for 20 milliseconds",
                            "message:I'm returning the test result 0",
                            "completed:0" };
    EXPECT_EQ (expected, observer.GetEvents());
    EXPECT_EQ (LThreadedTest::Succeeded, test->GetResult());

    const std::vector<std::thread::id> threads = observer.GetThreads();
    ASSERT_EQ (expected.size(), threads.size());
    for (const std::thread::id& id : threads)
    {
        EXPECT_EQ (threads.front(), id);
        EXPECT_NE (std::this_thread::get_id(), id);
    }
    test->SetCallbacks (nullptr);
}

TEST (ThreadedTest, WithoutObserverTheBodyLogsToTheDebugLog)
{
    RCPtr<LDummyTest> test = LDummyTest::Create (0, 0);
    const std::string written = CapturedStderrOf ([&] {
        ASSERT_TRUE (test->Start());
        ASSERT_TRUE (Finishes (*test));
    });
    EXPECT_NE (std::string::npos, written.find ("This is dummy test message from dummy test\n"));
    EXPECT_NE (std::string::npos, written.find ("Now I'm gonna sleep for 0 milliseconds\n"));
    EXPECT_NE (std::string::npos, written.find ("I'm returning the test result 0\n"));
    EXPECT_EQ (LThreadedTest::Succeeded, test->GetResult());
}

TEST (ThreadedTest, ResultsPassThroughAndReadByName)
{
    struct Case
    {
        int bodyResult;
        const char* name;
    };
    const Case cases[] = {
        { 0, "Succeeded" },     { -1, "Failed" },    { -2, "Aborted" },  { -5, "Inconclusive" },
        { 7, "<Unknown>" },     { 1, "<Unknown>" },  { -6, "<Unknown>" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.bodyResult);
        RCPtr<LDummyTest> test = LDummyTest::Create (0, c.bodyResult);
        EXPECT_EQ ("completed:" + std::to_string (c.bodyResult), RunObserved (*test).back());
        EXPECT_EQ (c.bodyResult, test->GetResult());
        EXPECT_STREQ (c.name, LThreadedTest::GetResultName (test->GetResult()).GetCString());
    }
    EXPECT_STREQ ("NotRun", LThreadedTest::GetResultName (-3).GetCString());
    EXPECT_STREQ ("InProgress", LThreadedTest::GetResultName (-4).GetCString());
}

TEST (ThreadedTest, StartWhileRunningIsRefusedAndARunCanFollowARun)
{
    GatedRun run (-1);
    ASSERT_TRUE (run.started && run.entered);
    EXPECT_EQ (LThreadedTest::InProgress, run.test->GetResult());
    EXPECT_FALSE (run.test->Start());
    EXPECT_EQ (LThreadedTest::InProgress, run.test->GetResult());

    ASSERT_TRUE (run.Complete());
    ASSERT_TRUE (Finishes (*run.test));
    EXPECT_EQ (LThreadedTest::Failed, run.test->GetResult());

    // A second start after the first body returned runs the body again.
    run.observer.completed->Reset();
    run.gate->result = 0;
    ASSERT_TRUE (run.test->Start());
    ASSERT_EQ (kWaitSignalled, run.observer.completed->Wait (kPatience));
    ASSERT_TRUE (Finishes (*run.test));
    EXPECT_EQ (2, run.gate->runs.load());
    const Events expected { "started", "completed:-1", "started", "completed:0" };
    EXPECT_EQ (expected, run.observer.GetEvents());
}

TEST (ThreadedTest, AbortWaitsForTheBodyThenReportsAborted)
{
    RCPtr<GateControl> gate = MakeGate (-5);
    RCPtr<GatedTest> test (new GatedTest (gate));
    std::atomic<bool> abortCalled { false };
    std::atomic<bool> abortReturned { false };
    std::atomic<int> returnedAtCompletion { -1 };

    class Observer : public RecordingCallbacks
    {
    public:
        Observer (IThreadedTest* observed, std::atomic<bool>& returned, std::atomic<int>& seen)
            : RecordingCallbacks (observed), mReturned (returned), mSeen (seen)
        {
        }
        void OnTestCompleted() override
        {
            mSeen = mReturned.load() ? 1 : 0;
            RecordingCallbacks::OnTestCompleted();
        }

    private:
        std::atomic<bool>& mReturned;
        std::atomic<int>& mSeen;
    } observer (test.Get(), abortReturned, returnedAtCompletion);
    test->SetCallbacks (&observer);

    ASSERT_TRUE (test->Start());
    ASSERT_EQ (kWaitSignalled, gate->entered->Wait (kPatience));
    std::thread aborter ([&] {
        abortCalled = true;
        test->Abort();
        abortReturned = true;
    });
    ASSERT_TRUE (Eventually ([&] { return abortCalled.load(); }));
    // Give a wrong Abort the chance to return before the body does.
    for (int i = 0; i < 100 && ! abortReturned.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    EXPECT_FALSE (abortReturned.load());

    ASSERT_EQ (kWaitSignalled, gate->stopRequested->Wait (kPatience));
    gate->proceed->Set();
    aborter.join();
    EXPECT_EQ (0, returnedAtCompletion.load());
    // A body ended from outside gives no verdict: the observer and the
    // owner see Aborted, not what the body returned.
    EXPECT_EQ ("completed:-2", observer.GetEvents().back());
    EXPECT_EQ (LThreadedTest::Aborted, test->GetResult());
    EXPECT_FALSE (test->IsRunning());
}

TEST (ThreadedTest, AfterAnAbortTheTestNeverRunsAgain)
{
    // A short stop limit makes the abort end while the body still runs.
    ShortStopLimit limit (50);
    GatedRun run (-1);
    ASSERT_TRUE (run.started && run.entered);

    const std::string written = CapturedStderrOf ([&] { run.test->Abort(); });
    EXPECT_TRUE (HasAssertionFrom (written, "Threader.cpp")) << written;
    EXPECT_EQ (LThreadedTest::Aborted, run.test->GetResult());
    EXPECT_FALSE (run.test->Start());
    EXPECT_EQ (LThreadedTest::Aborted, run.test->GetResult());

    // The late body's end is heard, as Aborted: what it found after the
    // abort is no verdict.
    ASSERT_TRUE (run.Complete());
    ASSERT_TRUE (Finishes (*run.test));
    EXPECT_EQ (LThreadedTest::Aborted, run.test->GetResult());
    const Events afterAbort = run.observer.GetEvents();
    EXPECT_EQ ((Events { "started", "completed:-2" }), afterAbort);

    // The stopped thread runs nothing: Start says so and changes nothing.
    EXPECT_FALSE (run.test->Start());
    EXPECT_EQ (LThreadedTest::Aborted, run.test->GetResult());
    EXPECT_FALSE (run.test->IsRunning());
    EXPECT_EQ (1, run.gate->runs.load());
    EXPECT_EQ (afterAbort, run.observer.GetEvents());
}

TEST (ThreadedTest, ABodyPastTheStopLimitKeepsItsTestAlive)
{
    ShortStopLimit limit (50);
    GatedRun run (0);
    ASSERT_TRUE (run.started && run.entered);

    CapturedStderrOf ([&] {
        run.test->Abort();
        // Detaching during the run is reported, and holds from now on.
        run.test->SetCallbacks (nullptr);
    });
    run.test = nullptr;
    // The owner has let go; the running body still holds its test.
    EXPECT_EQ (kWaitTimedOut, run.gate->destroyed->Wait (0));

    run.gate->proceed->Set();
    ASSERT_EQ (kWaitSignalled, run.gate->destroyed->Wait (kPatience));
    EXPECT_EQ (Events { "started" }, run.observer.GetEvents());
}

TEST (ThreadedTest, ChangingTheObserverDuringARunIsReportedAndTakesEffect)
{
    GatedRun run (0);
    ASSERT_TRUE (run.started && run.entered);
    RecordingCallbacks second (run.test.Get());

    const std::string written = CapturedStderrOf ([&] { run.test->SetCallbacks (&second); });
    EXPECT_TRUE (IsAssertionFrom (written, "ThreadedTest.cpp")) << written;
    run.gate->proceed->Set();
    ASSERT_EQ (kWaitSignalled, second.completed->Wait (kPatience));
    ASSERT_TRUE (Finishes (*run.test));
    run.test->SetCallbacks (nullptr);
    EXPECT_EQ (Events { "started" }, run.observer.GetEvents());
    EXPECT_EQ (Events { "completed:0" }, second.GetEvents());
}

TEST (ThreadedTest, LoggedTextIsNeverAFormat)
{
    const char* const texts[] = { "100%s done %n %x %d%%", "%s%s%s%s%s%s%s%s", "plain" };
    for (const char* text : texts)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ ((Events { "started", std::string ("message:") + text, "completed:0" }),
                   RunObserved (*OpenGatedTest (0, text)));
        {
            RCPtr<GatedTest> test = OpenGatedTest (0, text);
            const std::string written = CapturedStderrOf ([&] {
                ASSERT_TRUE (test->Start());
                ASSERT_TRUE (Finishes (*test));
            });
            EXPECT_NE (std::string::npos, written.find (std::string (text) + "\n")) << written;
        }
    }
}

TEST (ThreadedTest, ABodyThatThrowsFailsAndStillCompletes)
{
    RCPtr<GatedTest> test = OpenGatedTest (0, std::string(), true);
    const Events events = RunObserved (*test);
    EXPECT_EQ (LThreadedTest::Failed, test->GetResult());
    ASSERT_EQ (3u, events.size());
    EXPECT_NE (std::string::npos, events[1].find ("gate broke"));
    EXPECT_EQ ("completed:-1", events[2]);
}

namespace
{

// A body that waits in Sleep as a test's pauses do: first waitMs, then
// steps of stepMs until its stop; what each Sleep returned.
class SleepingTest : public LThreadedTest
{
public:
    SleepingTest (int waitMs, int stepMs) : mWaitMs (waitMs), mStepMs (stepMs) {}

    std::atomic<int> firstSlept { -1 };
    std::atomic<int> steps { 0 };
    std::atomic<bool> entered { false };

protected:
    int Run() override
    {
        entered.store (true);
        firstSlept.store (Sleep (mWaitMs) ? 1 : 0);
        while (Sleep (mStepMs))
            steps.fetch_add (1);
        return Succeeded;
    }

private:
    const int mWaitMs;
    const int mStepMs;
};

} // namespace

// Every wait made through Sleep ends at the stop, whenever it comes: during
// the wait, or before it began (the next one then ends at once).
TEST (ThreadedTest, ASleepEndsAtTheStop)
{
    {
        RCPtr<SleepingTest> test (new SleepingTest (10, 1));
        ASSERT_TRUE (test->Start());
        ASSERT_TRUE (Eventually ([&] { return test->steps.load() >= 3; }));
        test->RequestStop();
        ASSERT_TRUE (Finishes (*test));
        EXPECT_EQ (1, test->firstSlept.load()) << "a short wait without a stop passes whole";
        EXPECT_EQ (LThreadedTest::Aborted, test->GetResult());
    }
    {
        // Far longer than the patience: only the stop can end it.
        RCPtr<SleepingTest> test (new SleepingTest (10 * kPatience, 10 * kPatience));
        ASSERT_TRUE (test->Start());
        ASSERT_TRUE (Eventually ([&] { return test->entered.load(); }));
        test->RequestStop();
        ASSERT_TRUE (Finishes (*test));
        EXPECT_EQ (0, test->firstSlept.load());
        EXPECT_EQ (0, test->steps.load());
    }
}

// LetGo keeps a test whose body still runs, and lets it go once the body has
// returned: at the next LetGo, or at EndLetGo, which waits for the bodies
// and counts those that outlast its wait.
TEST (ThreadedTest, LetGoKeepsATestUntilItsBodyReturns)
{
    RCPtr<GateControl> held = MakeGate();
    RCPtr<GateControl> open = MakeGate();
    {
        RCPtr<LThreadedTest> heldTest (new GatedTest (held));
        RCPtr<LThreadedTest> openTest (new GatedTest (open));
        ASSERT_TRUE (heldTest->Start());
        ASSERT_TRUE (openTest->Start());
        ASSERT_EQ (kWaitSignalled, held->entered->Wait (kPatience));
        ASSERT_EQ (kWaitSignalled, open->entered->Wait (kPatience));
        LThreadedTest::LetGo (heldTest);
        LThreadedTest::LetGo (openTest);
    }
    EXPECT_EQ (kWaitTimedOut, held->destroyed->Wait (0));
    open->proceed->Set();
    // Deaf to its stop, the held body outlasts a short wait; the other goes.
    EXPECT_EQ (1, LThreadedTest::EndLetGo (50));
    EXPECT_EQ (kWaitSignalled, open->destroyed->Wait (0));
    EXPECT_EQ (kWaitTimedOut, held->destroyed->Wait (0));
    held->proceed->Set();
    EXPECT_EQ (0, LThreadedTest::EndLetGo (kPatience));
    EXPECT_EQ (kWaitSignalled, held->destroyed->Wait (0));
    // A test that does not run is not kept.
    RCPtr<GateControl> idle = MakeGate();
    LThreadedTest::LetGo (RCPtr<LThreadedTest> (new GatedTest (idle)));
    EXPECT_EQ (kWaitSignalled, idle->destroyed->Wait (0));
}

// Stops from other threads at any moment of a body's waits, each test let go
// by its owner at once, as a Reset does on the message thread: every body
// ends, none is waited for by its owner, and nothing is left at the end.
TEST (ThreadedTestStress, StopsAtAnyMomentEndEveryWaitAndLetGoLosesNothing)
{
    constexpr int kRounds = 200;
    std::vector<std::thread> stoppers;
    std::vector<RCPtr<SleepingTest>> tests;
    for (int round = 0; round < kRounds; ++round)
    {
        RCPtr<SleepingTest> test (new SleepingTest (round % 3, 1));
        ASSERT_TRUE (test->Start());
        tests.push_back (test);
        stoppers.emplace_back ([test, round] {
            if (round % 2 == 0)
                std::this_thread::yield();
            test->RequestStop();
        });
        if (round % 4 == 0)
            LThreadedTest::RequestStopOfAll();
        LThreadedTest::LetGo (RCPtr<LThreadedTest> (test.Get()));
        if (round % 10 == 0)
            tests.clear();
    }
    for (std::thread& stopper : stoppers)
        stopper.join();
    tests.clear();
    EXPECT_EQ (0, LThreadedTest::EndLetGo (kPatience));
}
