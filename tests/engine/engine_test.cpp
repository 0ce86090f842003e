/*
 * Runs a test engine through start, completion, abort, restart and release, and checks what it
 * logs and announces. A typical test makes an id available with Serve, fixes the result and
 * message of a coming run with Program, and starts the engine, whose body runs on another thread.
 * Finish lets that body end and Settle delivers the queued notices to the recorder. Since delivery
 * happens on the test's own thread, a test can act between a run's end and its announcement. The
 * checks then compare the recorder's entries, the engine's log and the run number.
 */
#include "TestAppCommon/TestEngine.h"

#include "CoreTestHelpers.h"
#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace KZ;
using namespace KZTest;

namespace
{

typedef std::vector<std::string> Lines;

// Turns the log into standard strings, so that a whole log can be compared with an expected list
// in one check and printed when they differ.
Lines LinesOf (const StringArrayT& log)
{
    Lines lines;
    for (std::uint32_t i = 0; i < log.GetCount(); ++i)
        lines.push_back (log.GetAtConst (i).GetCString());
    return lines;
}

class TestEngineTest : public EngineFixture
{
};

} // namespace

TEST_F (TestEngineTest, ANewEngineIsIdle)
{
    RCPtr<LTestEngine> engine = MakeEngine ("TID_RAM");
    EXPECT_STREQ ("TID_RAM", engine->GetName().GetCString());
    EXPECT_EQ (0u, engine->GetLog().GetCount());
    // With no run under way Abort answers KZ_S_FALSE: there was nothing to do, which is not an
    // error.
    EXPECT_EQ (KZ_S_FALSE, engine->Abort());
    EXPECT_FALSE (engine->HasCompletedRun());
}

TEST_F (TestEngineTest, ADummyRunIsLoggedAndAnnouncedOnTheMessageThread)
{
    RCPtr<LTestEngine> engine = MakeEngine ("TID_DUMMY");
    ASSERT_EQ (KZ_OK, engine->Start());
    // Nothing reaches the receivers before the message thread processes.
    EXPECT_TRUE (recorder->entries.empty());

    // The body ends on its own thread, so the completion may be queued well after the start; the
    // wait goes on until both have been delivered.
    ASSERT_TRUE (PumpUntil ([&] { return recorder->entries.size() == 2; }));
    EXPECT_EQ ((Lines { "started:TID_DUMMY", "completed:TID_DUMMY:0" }), recorder->entries);
    EXPECT_EQ (0, recorder->reservedSum);
    // Receivers are called on the thread that processes the queue, which here is the test's own,
    // and not on the thread of the body.
    for (const std::thread::id& id : recorder->threads)
        EXPECT_EQ (std::this_thread::get_id(), id);

    // The engine frames the three messages of the dummy test with its Started and Completed lines.
    // The list is compared whole, so a change to the dummy test's wording breaks this check too.
    const Lines expected { "Started TID_DUMMY",
                           "This is dummy test message from dummy test",
                           "Now I'm gonna sleep for 10 milliseconds",
                           "I'm returning the test result 0",
                           "Completed TID_DUMMY: succeeded" };
    EXPECT_EQ (expected, LinesOf (engine->GetLog()));
    EXPECT_TRUE (engine->HasCompletedRun());
}

TEST_F (TestEngineTest, EveryStartRunsAFreshTestWithAFreshLog)
{
    Serve ("TID_A");
    // Programs of one id are used up in order: the first run returns 0, the second -1.
    Program ("TID_A", 0, "first run");
    Program ("TID_A", -1, "second run");
    RCPtr<LTestEngine> engine = MakeEngine ("TID_A");

    ASSERT_EQ (KZ_OK, engine->Start());
    ASSERT_TRUE (Finish ("TID_A"));
    ASSERT_TRUE (Settle());
    EXPECT_EQ ((Lines { "Started TID_A", "first run", "Completed TID_A: succeeded" }), LinesOf (engine->GetLog()));

    ASSERT_EQ (KZ_OK, engine->Start());
    ASSERT_TRUE (Finish ("TID_A"));
    ASSERT_TRUE (Settle());
    EXPECT_EQ (2, RunCount ("TID_A"));
    // "first run" is no longer there, so Start replaces the log and does not append to it.
    EXPECT_EQ ((Lines { "Started TID_A", "second run", "Completed TID_A: failed" }), LinesOf (engine->GetLog()));
    EXPECT_EQ ((Lines { "started:TID_A", "completed:TID_A:0", "started:TID_A", "completed:TID_A:1" }),
               recorder->entries);
    // The first run's test went with the second start.
    EXPECT_EQ (kWaitSignalled, RunsOf ("TID_A")[0]->destroyed->Wait (0));
}

TEST_F (TestEngineTest, AnIdWithoutTestStartsNothing)
{
    // With false the id gets an engine but no test, so Start fails when it asks the factory.
    Serve ("TID_NOTEST", false);
    RCPtr<LTestEngine> engine = MakeEngine ("TID_NOTEST");
    KZRESULT result = KZ_OK;
    const std::string written = CapturedStderrOf ([&] { result = engine->Start(); });
    EXPECT_EQ (KZ_E_FAIL, result);
    // One failed start is reported twice: by the factory that finds no creator, and by the engine
    // that gets no test.
    EXPECT_TRUE (HasAssertionFrom (written, "TestFactory.cpp")) << written;
    EXPECT_TRUE (HasAssertionFrom (written, "TestEngine.cpp")) << written;
    // A failed start leaves no trace: nothing queued, nothing logged and no run to abort.
    EXPECT_EQ (0u, center->GetQueuedCount());
    center->ProcessQueue (false);
    EXPECT_TRUE (recorder->entries.empty());
    EXPECT_EQ (0u, engine->GetLog().GetCount());
    EXPECT_EQ (KZ_S_FALSE, engine->Abort());
}

TEST_F (TestEngineTest, WithoutRegistriesNoTestIsMade)
{
    // Another owner took the registries over and went: there are none now.
    {
        TestRegistries* other = nullptr;
        // Taking over from the fixture's registries raises an assertion, which is captured here.
        // The pointer is declared outside the lambda so that the new owner outlives the capture
        // and is deleted at a chosen moment.
        CapturedStderrOf ([&] { other = new TestRegistries(); });
        delete other;
    }
    EXPECT_TRUE (GetApplicationTestFactory().IsNull());
    RCPtr<LTestEngine> engine = MakeEngine ("TID_DUMMY");
    KZRESULT result = KZ_OK;
    const std::string written = CapturedStderrOf ([&] { result = engine->Start(); });
    EXPECT_EQ (KZ_E_FAIL, result);
    EXPECT_TRUE (HasAssertionFrom (written, "TestEngine.cpp")) << written;
}

TEST_F (TestEngineTest, BodyResultsMapToPayloadResultsAndTexts)
{
    // A body's result with the payload result and log text it must become; reported tells whether
    // the engine must raise an assertion for it.
    struct Case
    {
        int bodyResult;
        int payloadResult;
        const char* text;
        bool reported;
    };
    // The known results 0, -1, -2 and -5 become 0, 1, 2 and 3 in silence. Any other value counts
    // as failed and is reported: 7 gives payload 1 and "failed". The values -3 and -4 lie between
    // known ones, so a plain range check would not pass.
    const Case cases[] = {
        { 0, 0, "succeeded", false },  { -1, 1, "failed", false }, { -2, 2, "aborted", false },
        { -5, 3, "inconclusive", false }, { 7, 1, "failed", true },  { -3, 1, "failed", true },
        { -4, 1, "failed", true },     { 1, 1, "failed", true },    { -6, 1, "failed", true },
    };
    Serve ("TID_A");
    RCPtr<LTestEngine> engine = MakeEngine ("TID_A");
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.bodyResult);
        // One engine serves all the cases and the recorder goes on collecting, so the entries of
        // the case before must go first.
        recorder->entries.clear();
        Program ("TID_A", c.bodyResult);
        // An ASSERT that fails in here leaves just the lambda; the checks below still run for this
        // case.
        const std::string written = CapturedStderrOf ([&] {
            ASSERT_EQ (KZ_OK, engine->Start());
            ASSERT_TRUE (Finish ("TID_A"));
            ASSERT_TRUE (Settle());
        });
        EXPECT_EQ (c.reported, HasAssertionFrom (written, "TestEngine.cpp")) << written;
        EXPECT_EQ ((Lines { "started:TID_A", "completed:TID_A:" + std::to_string (c.payloadResult) }),
                   recorder->entries);
        EXPECT_EQ ("Completed TID_A: " + std::string (c.text), LinesOf (engine->GetLog()).back());
        EXPECT_EQ (c.payloadResult, LTestEngine::MapResult (c.bodyResult));
    }
    // Payload results go from 0 to 3, so these are the nearest values outside on either side.
    for (int payloadResult : { -1, 4 })
    {
        StringT text;
        const std::string written = CapturedStderrOf ([&] { text = LTestEngine::GetResultText (payloadResult); });
        EXPECT_STREQ ("unknown", text.GetCString());
        EXPECT_TRUE (HasAssertionFrom (written, "TestEngine.cpp")) << written;
    }
}

// The restart ends the run under way without waiting for its body: it
// gives no verdict (its failure, found after the restart asked it to end, is
// never announced), what it posted carries a number that is no longer
// current, and the new run's end is the only one.
TEST_F (TestEngineTest, StartDuringARunEndsTheOldRunWithoutAVerdictOrAWait)
{
    Serve ("TID_A");
    RCPtr<GateControl> first = Program ("TID_A", -1, "first run");
    Program ("TID_A", 0, "second run");
    RCPtr<LTestEngine> engine = MakeEngine ("TID_A");
    ASSERT_EQ (KZ_OK, engine->Start());
    // The body must really have been entered, or the restart would not meet a run in the middle of
    // its work.
    ASSERT_EQ (kWaitSignalled, first->entered->Wait (kPatienceMs));
    const std::uint64_t firstRun = engine->GetRun();

    // The first body is held by its gate: a restart that waited for it
    // would not return.
    ASSERT_EQ (KZ_OK, engine->Start());
    // A wait of 0 merely looks: the request to stop must have been made by the time Start returns.
    EXPECT_EQ (kWaitSignalled, first->stopRequested->Wait (0));
    EXPECT_NE (firstRun, engine->GetRun());
    EXPECT_FALSE (engine->IsCurrentRun (firstRun));
    const std::string written = CapturedStderrOf ([&] {
        first->proceed->Set();
        EXPECT_EQ (0, LThreadedTest::EndLetGo (kPatienceMs));
    });
    // The abort line is looked for on stderr because the engine's log already belongs to the
    // second run, as the last check shows.
    EXPECT_NE (std::string::npos, written.find ("Aborted TID_A")) << written;
    EXPECT_EQ (kWaitSignalled, first->destroyed->Wait (0));
    ASSERT_TRUE (Finish ("TID_A"));
    ASSERT_TRUE (Settle());

    EXPECT_EQ ((Lines { "started:TID_A", "started:TID_A", "completed:TID_A:0" }), recorder->entries);
    // The first start carries the old run's number; the second start and the sole completion carry
    // the new one.
    EXPECT_EQ ((std::vector<std::uint64_t> { firstRun, engine->GetRun(), engine->GetRun() }), recorder->runs);
    EXPECT_EQ ((Lines { "Started TID_A", "second run", "Completed TID_A: succeeded" }), LinesOf (engine->GetLog()));
}

// The Reset's race: a run's completion is posted, then the run is ended
// before the message thread delivers it. The notice arrives stamped with a
// run that is no longer current, so no receiver takes it for the engine's.
TEST_F (TestEngineTest, ACompletionPostedBeforeAnAbortIsNotTheCurrentRunsWhenItArrives)
{
    Serve ("TID_A");
    Program ("TID_A", 0, "working");
    RCPtr<LTestEngine> engine = MakeEngine ("TID_A");
    ASSERT_EQ (KZ_OK, engine->Start());
    ASSERT_TRUE (Finish ("TID_A"));
    ASSERT_TRUE (Eventually ([&] { return engine->HasCompletedRun(); }));
    const std::uint64_t run = engine->GetRun();
    EXPECT_TRUE (engine->IsCurrentRun (run));
    // A run that has completed still counts as the engine's current one, so Abort has something to
    // end and answers KZ_OK.
    EXPECT_EQ (KZ_OK, engine->Abort());
    EXPECT_FALSE (engine->HasCompletedRun());
    ASSERT_TRUE (Settle());
    // Both notices are still delivered. It is the run number they carry that lets a receiver tell,
    // through IsCurrentRun, that they are out of date.
    EXPECT_EQ ((Lines { "started:TID_A", "completed:TID_A:0" }), recorder->entries);
    EXPECT_EQ ((std::vector<std::uint64_t> { run, run }), recorder->runs);
    EXPECT_EQ (0u, engine->GetRun());
    EXPECT_FALSE (engine->IsCurrentRun (run));
    // GetRun gives 0 when there is no run, yet 0 is not a current run, so a notice stamped 0
    // cannot match an idle engine.
    EXPECT_FALSE (engine->IsCurrentRun (0));
}

TEST_F (TestEngineTest, TheLogIsCopiedAtTheCall)
{
    Serve ("TID_A");
    RCPtr<GateControl> gate = Program ("TID_A", 0, "working");
    RCPtr<LTestEngine> engine = MakeEngine ("TID_A");
    ASSERT_EQ (KZ_OK, engine->Start());
    ASSERT_EQ (kWaitSignalled, gate->entered->Wait (kPatienceMs));

    const StringArrayT during = engine->GetLog();
    EXPECT_EQ ((Lines { "Started TID_A", "working" }), LinesOf (during));
    ASSERT_TRUE (Finish ("TID_A"));
    // The run has since added its Completed line, but the copy taken earlier keeps its two lines.
    EXPECT_EQ (2u, during.GetCount());
    EXPECT_EQ (3u, engine->GetLog().GetCount());
}

TEST_F (TestEngineTest, OutsideTextEntersTheLogVerbatim)
{
    // Used as a format string this text would make the formatter look for arguments that are not
    // there, so it has to be passed on as plain data.
    const char* const text = "mount: %s %n failed 100%";
    Serve ("TID_A");
    Program ("TID_A", 0, text);
    RCPtr<LTestEngine> engine = MakeEngine ("TID_A");
    std::string written;
    written = CapturedStderrOf ([&] {
        ASSERT_EQ (KZ_OK, engine->Start());
        ASSERT_TRUE (Finish ("TID_A"));
    });
    // Entry 1 is the body's message; entry 0 is the Started line.
    EXPECT_EQ (text, LinesOf (engine->GetLog())[1]);
    EXPECT_NE (std::string::npos, written.find (std::string (text) + "\n")) << written;
}

// Abort asks the body to end and returns at once; the process keeps the
// test until its body has returned. The run gives no verdict: its end is
// logged, never announced, and lands in the run's log, which the engine
// still shows.
TEST_F (TestEngineTest, AbortEndsTheRunWithoutWaitingForItsBody)
{
    Serve ("TID_A");
    RCPtr<GateControl> gate = Program ("TID_A", 0);
    RCPtr<LTestEngine> engine = MakeEngine ("TID_A");
    ASSERT_EQ (KZ_OK, engine->Start());
    ASSERT_EQ (kWaitSignalled, gate->entered->Wait (kPatienceMs));
    // The gate holds the body: an Abort that waited for it would not return.
    EXPECT_EQ (KZ_OK, engine->Abort());
    EXPECT_EQ (kWaitSignalled, gate->stopRequested->Wait (0));
    EXPECT_EQ (0u, engine->GetRun());
    // The run is over for the engine although its body is still held, so a second Abort finds
    // nothing to end.
    EXPECT_EQ (KZ_S_FALSE, engine->Abort());
    EXPECT_EQ (kWaitTimedOut, gate->destroyed->Wait (0));
    CapturedStderrOf ([&] {
        gate->proceed->Set();
        EXPECT_EQ (0, LThreadedTest::EndLetGo (kPatienceMs));
    });
    EXPECT_EQ (kWaitSignalled, gate->destroyed->Wait (0));
    ASSERT_TRUE (Settle());
    EXPECT_EQ ((Lines { "started:TID_A" }), recorder->entries);
    EXPECT_EQ ("Aborted TID_A", LinesOf (engine->GetLog()).back());
}

TEST_F (TestEngineTest, AnEngineReleasedDuringABodyIsNeverCalledAgain)
{
    Serve ("TID_A");
    RCPtr<GateControl> gate = Program ("TID_A", 0, "working");
    {
        // This must be the last reference, so that setting it to null ends the engine while the
        // gate still holds the body.
        RCPtr<LTestEngine> engine = CreateTestEngine ("TID_A");
        ASSERT_EQ (KZ_OK, engine->Start());
        ASSERT_EQ (kWaitSignalled, gate->entered->Wait (kPatienceMs));
        engine = nullptr;
    }
    // The engine is gone; its test lives on with the body that runs.
    EXPECT_EQ (kWaitTimedOut, gate->destroyed->Wait (0));
    const std::string written = CapturedStderrOf ([&] {
        gate->proceed->Set();
        EXPECT_EQ (0, LThreadedTest::EndLetGo (kPatienceMs));
    });
    EXPECT_NE (std::string::npos, written.find ("Aborted TID_A")) << written;
    ASSERT_EQ (kWaitSignalled, gate->destroyed->Wait (0));
    ASSERT_TRUE (Settle());
    // The start was posted while the engine lived and is still delivered; the end is written to
    // stderr but not announced.
    EXPECT_EQ (Lines { "started:TID_A" }, recorder->entries);
}
