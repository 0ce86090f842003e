/*
 * Drives the sequence executer, which starts the tests of a stage together and goes on to the next
 * stage once all of them have completed, whatever their results. The main behaviour is given as
 * data: a case lists stages, body results and steps, and one parameterized test plays the steps
 * and compares the run counts after each of them. The executer moves on through notifications, so
 * a count may change only once the queue has been delivered. The single tests at the end cover
 * entry states, failed starts, loading, stages outside the table and subscriptions.
 */
#include "TestAppCommon/TestSequenceExecuter.h"

#include "CoreTestHelpers.h"
#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace KZ;
using namespace KZTest;

namespace
{

// A stage table built from lists of ids, as a view's constant table is.
class StageTable
{
public:
    // Builds the table in two passes. All rows are made first, because a stage keeps a plain
    // pointer to its rows, and the vectors could still move those while they grow.
    explicit StageTable (const std::vector<std::vector<std::string>>& stages)
    {
        int index = 0;
        for (const auto& ids : stages)
        {
            mRows.emplace_back();
            for (const std::string& id : ids)
            {
                TestBinding row;
                // The index counts on across the stages: { A, B }, { A } gets 1, 2 and 3.
                row.index = ++index;
                row.testId = id.c_str();
                row.labelName = ("label" + id).c_str();
                // Loading must leave the button name of an entry empty; a value here lets the
                // loading test see that.
                row.buttonName = "ignored";
                mRows.back().push_back (row);
            }
        }
        for (const auto& rows : mRows)
            mStages.push_back (TestStage { rows.data(), static_cast<std::uint32_t> (rows.size()) });
    }

    // The result points into this object, so it may be used only while the StageTable lives.
    TestStageTable Get() const { return TestStageTable { mStages.data(), static_cast<std::uint32_t> (mStages.size()) }; }

private:
    std::vector<std::vector<TestBinding>> mRows;
    std::vector<TestStage> mStages;
};

std::string Short (const std::string& id)
{
    // Cuts off the four characters of "TID_", so "TID_A" becomes "A". An id shorter than four
    // characters would make substr throw.
    return id.substr (4);
}

class SequenceTest : public EngineFixture
{
protected:
    // Serves every id of stages (those in withoutTest get an engine but no
    // test) and loads them into a new executer.
    RCPtr<LTestSequenceExecuter> Load (const std::vector<std::vector<std::string>>& stages,
                                       const std::set<std::string>& withoutTest = {})
    {
        ids.clear();
        for (const auto& stage : stages)
            for (const std::string& id : stage)
                if (std::find (ids.begin(), ids.end(), id) == ids.end())
                {
                    // An id that appears in several stages is served once and keeps the place of
                    // its first appearance, which is also its place in the text of Runs.
                    ids.push_back (id);
                    Serve (id, withoutTest.count (id) == 0);
                }
        RCPtr<LTestSequenceExecuter> executer = Keep (LTestSequenceExecuter::Create());
        // The table ends with this function, so what the tests later read from the executer cannot
        // depend on its rows.
        const StageTable table (stages);
        EXPECT_EQ (KZ_OK, executer->LoadStages (table.Get()));
        return executer;
    }

    // How many runs each id has had, as "A1 B0 ...".
    std::string Runs()
    {
        std::string text;
        for (const std::string& id : ids)
            text += (text.empty() ? "" : " ") + Short (id) + std::to_string (RunCount (id));
        return text;
    }

    std::vector<std::string> ids;
};

// One step of a sequence case: "release X" lets the running body of X end and
// delivers; "finish X" lets it end without delivering; "deliver" delivers
// what is queued; "restart" presses start again; "stop" stops the sequence
// (as a Reset does) and delivers; "open" lets every body whose run a stop
// ended return, and delivers.
struct Step
{
    // An action that has no branch of its own merely delivers the queue. This is how "deliver"
    // works, and a misspelt action would do the same.
    const char* action;
    // Empty for the actions that do not concern a single id.
    const char* id;
    // Runs of every id after the step.
    const char* runs;
};

struct SequenceCase
{
    // Becomes part of the gtest test name, so it must be unique and made of letters and digits.
    const char* label;
    const char* name;
    std::vector<std::vector<std::string>> stages;
    // Body results by id (0 for the others); ids without a test.
    std::vector<std::pair<std::string, int>> results;
    std::set<std::string> withoutTest;
    // Names the ids in the order of their first appearance in stages, because it is compared as
    // text with Runs.
    const char* runsAfterStart;
    std::vector<Step> steps;
    // Counted from 0, as are the executer's stages.
    std::uint32_t finalStage;
    bool finalStageCompleted;
};

// Names the case in test listings.
void PrintTo (const SequenceCase& c, std::ostream* out)
{
    *out << c.label;
}

// In StagesWaitForTheirLastTest A and B run at the start. The end of B leaves C at 0 because A
// still runs; the end of A brings C1, the end of C brings D1, and the end of D leaves stage 2
// current and completed. In AnEmptyStageStops the empty stage does not become current: the
// sequence stays at stage 0, completed, and C does not run. In AStopInALaterStage stage 1 stays
// current but not completed, since the completion that B had posted is dropped.
const SequenceCase kSequenceCases[] = {
    { "OneStage", "one stage runs its tests at once",
      { { "TID_A", "TID_B" } }, {}, {},
      "A1 B1",
      { { "release", "TID_A", "A1 B1" }, { "release", "TID_B", "A1 B1" } },
      0, true },
    { "StagesWaitForTheirLastTest", "each stage waits for the last test of the one before",
      { { "TID_A", "TID_B" }, { "TID_C" }, { "TID_D" } }, {}, {},
      "A1 B1 C0 D0",
      { { "release", "TID_B", "A1 B1 C0 D0" },
        { "release", "TID_A", "A1 B1 C1 D0" },
        { "release", "TID_C", "A1 B1 C1 D1" },
        { "release", "TID_D", "A1 B1 C1 D1" } },
      2, true },
    { "UnsuccessfulTestsCompleteTheirStage", "failed, aborted and inconclusive tests complete their stage",
      { { "TID_A" }, { "TID_B" }, { "TID_C" }, { "TID_D" } },
      { { "TID_A", -1 }, { "TID_B", -2 }, { "TID_C", -5 }, { "TID_D", 7 } }, {},
      "A1 B0 C0 D0",
      { { "release", "TID_A", "A1 B1 C0 D0" },
        { "release", "TID_B", "A1 B1 C1 D0" },
        { "release", "TID_C", "A1 B1 C1 D1" },
        { "release", "TID_D", "A1 B1 C1 D1" } },
      3, true },
    { "ATestThatCannotStartCompletesAsFailed", "a test that cannot start completes as failed and the sequence goes on",
      { { "TID_A" }, { "TID_X", "TID_B" }, { "TID_C" } }, {}, { "TID_X" },
      "A1 X0 B0 C0",
      { { "release", "TID_A", "A1 X0 B1 C0" }, { "release", "TID_B", "A1 X0 B1 C1" }, { "release", "TID_C", "A1 X0 B1 C1" } },
      2, true },
    { "AStageOfTestsThatCannotStartGoesOn", "a stage whose tests all cannot start goes on to the next",
      { { "TID_X" }, { "TID_Y" }, { "TID_C" } }, {}, { "TID_X", "TID_Y" },
      "X0 Y0 C1",
      { { "release", "TID_C", "X0 Y0 C1" } },
      2, true },
    { "AnEmptyStageStops", "an empty stage stops the sequence",
      { { "TID_A" }, {}, { "TID_C" } }, {}, {},
      "A1 C0",
      { { "release", "TID_A", "A1 C0" } },
      0, true },
    { "RestartIgnoresLateCompletions", "a restart ignores the late completions of the runs it aborted",
      { { "TID_A", "TID_B" }, { "TID_C" } }, {}, {},
      "A1 B1 C0",
      { { "finish", "TID_A", "A1 B1 C0" },
        { "finish", "TID_B", "A1 B1 C0" },
        { "restart", "", "A2 B2 C0" },
        { "deliver", "", "A2 B2 C0" },
        { "release", "TID_A", "A2 B2 C0" },
        { "release", "TID_B", "A2 B2 C1" },
        { "release", "TID_C", "A2 B2 C1" } },
      1, true },
    { "RestartInALaterStage", "a restart in a later stage runs the first stage again",
      { { "TID_A" }, { "TID_B" } }, {}, {},
      "A1 B0",
      { { "release", "TID_A", "A1 B1" },
        { "restart", "", "A2 B1" },
        // The first run of B ends while the first stage runs again.
        { "release", "TID_B", "A2 B1" },
        { "release", "TID_A", "A2 B2" },
        { "release", "TID_B", "A2 B2" } },
      1, true },
    { "AStopDropsACompletionPostedBeforeIt", "a stop drops the completion its run posted before it and starts no stage",
      { { "TID_A" }, { "TID_B" } }, {}, {},
      "A1 B0",
      { { "finish", "TID_A", "A1 B0" },
        { "stop", "", "A1 B0" },
        { "restart", "", "A2 B0" },
        { "release", "TID_A", "A2 B1" },
        { "release", "TID_B", "A2 B1" } },
      1, true },
    { "AStopInALaterStage", "a stop in a later stage drops what that stage posted before it",
      { { "TID_A" }, { "TID_B" }, { "TID_C" } }, {}, {},
      "A1 B0 C0",
      { { "release", "TID_A", "A1 B1 C0" }, { "finish", "TID_B", "A1 B1 C0" }, { "stop", "", "A1 B1 C0" } },
      1, false },
    { "AStopEndsTheTestsUnderWay", "a stop ends the tests under way; their later ends start nothing",
      { { "TID_A", "TID_B" }, { "TID_C" } }, {}, {},
      "A1 B1 C0",
      { { "stop", "", "A1 B1 C0" }, { "open", "", "A1 B1 C0" } },
      0, false },
    { "RestartAfterTheEnd", "a restart after the end runs the sequence again",
      { { "TID_A" }, { "TID_B" } }, {}, {},
      "A1 B0",
      { { "release", "TID_A", "A1 B1" },
        { "release", "TID_B", "A1 B1" },
        { "restart", "", "A2 B1" },
        { "release", "TID_A", "A2 B2" },
        { "release", "TID_B", "A2 B2" } },
      1, true },
};

} // namespace

// Joins the helpers of the sequence fixture with gtest's parameter interface, so that one test
// body can run for each row of the case table.
class SequenceCaseTest : public SequenceTest, public testing::WithParamInterface<SequenceCase>
{
};

TEST_P (SequenceCaseTest, StagesRunInTurn)
{
    const SequenceCase& c = GetParam();
    SCOPED_TRACE (c.name);
    for (const auto& result : c.results)
        SetDefaultResult (result.first, result.second);
    RCPtr<LTestSequenceExecuter> executer = Load (c.stages, c.withoutTest);
    CapturedStderrOf ([&] { EXPECT_EQ (KZ_OK, executer->Start()); });
    // Delivery comes before the first comparison because even a failed start moves the sequence on
    // through its notices: "X0 Y0 C1" is reached only after those of X and Y have arrived.
    ASSERT_TRUE (Settle());
    EXPECT_EQ (c.runsAfterStart, Runs());

    for (const Step& step : c.steps)
    {
        // Held as a string so that the comparisons below look at the text and not at the pointers.
        const std::string action = step.action;
        SCOPED_TRACE (action + " " + step.id);
        CapturedStderrOf ([&] {
            if (action == "release" || action == "finish")
            {
                ASSERT_TRUE (Finish (step.id));
            }
            if (action == "restart")
            {
                EXPECT_EQ (KZ_OK, executer->Start());
            }
            if (action == "stop")
            {
                executer->Stop();
            }
            if (action == "open")
            {
                // A stop may have ended several tests at once, so the gates of all runs so far are
                // opened before the wait for their bodies.
                for (const std::string& id : ids)
                    for (const RCPtr<GateControl>& gate : RunsOf (id))
                        gate->proceed->Set();
                EXPECT_EQ (0, LThreadedTest::EndLetGo (kPatienceMs));
            }
            // "finish" leaves the completion in the queue. This lets the next step, a restart or a
            // stop, come between the posting of a notice and its delivery.
            if (action != "finish")
            {
                ASSERT_TRUE (Settle());
            }
        });
        EXPECT_EQ (step.runs, Runs());
    }
    EXPECT_EQ (c.finalStage, executer->GetCurrentStage());
    // Tells a sequence that ran to its end from one that was stopped in the same stage.
    EXPECT_EQ (c.finalStageCompleted, executer->IsStageCompleted (executer->GetCurrentStage()));
}

// The label ends the test's full name, as in Sequences/SequenceCaseTest.StagesRunInTurn/OneStage.
INSTANTIATE_TEST_SUITE_P (Sequences, SequenceCaseTest, testing::ValuesIn (kSequenceCases),
                          [] (const testing::TestParamInfo<SequenceCase>& info) { return info.param.label; });

TEST_F (SequenceTest, EntriesFollowTheirNotifications)
{
    RCPtr<LTestSequenceExecuter> executer = Load ({ { "TID_A", "TID_B" }, { "TID_C" } });
    ASSERT_EQ (KZ_OK, executer->Start());
    // Writes a stage as one digit for each entry: 0 is pending, 1 started and 2 completed, so "12"
    // means that the first test is running and the second is done.
    auto states = [&] (std::uint32_t stage) {
        std::string text;
        const Array<LTestSequenceExecuter::TestEntry> entries = executer->GetStage (stage);
        for (std::uint32_t i = 0; i < entries.GetCount(); ++i)
            text += std::to_string (entries.GetAtConst (i).state);
        return text;
    };
    // The engines have been started, but an entry changes when its notice is delivered and not
    // when Start is called.
    EXPECT_EQ ("00", states (0));
    ASSERT_TRUE (Settle());
    EXPECT_EQ ("11", states (0));
    ASSERT_TRUE (Finish ("TID_B"));
    ASSERT_TRUE (Settle());
    EXPECT_EQ ("12", states (0));
    // One of the two tests is still running, which is enough to keep the stage open.
    EXPECT_FALSE (executer->IsStageCompleted (0));
    EXPECT_FALSE (executer->IsStageCompleted (1));
}

TEST_F (SequenceTest, AFailedStartIsLoggedAndAnnouncedAsAFailedRun)
{
    // The test that cannot start stands first in its row, so the checks also show that the one
    // after it is still started.
    RCPtr<LTestSequenceExecuter> executer = Load ({ { "TID_X", "TID_A" } }, { "TID_X" });
    // Start answers KZ_OK all the same: a test that cannot start counts as a failed run and not as
    // a failure of the sequence.
    const std::string written = CapturedStderrOf ([&] { EXPECT_EQ (KZ_OK, executer->Start()); });
    EXPECT_NE (written.find ("Could not start TID_X"), std::string::npos) << written;
    ASSERT_TRUE (Settle());
    // The notices come in row order: both of TID_X, with payload 1 for failed, before the start of
    // TID_A.
    EXPECT_EQ ((std::vector<std::string> { "started:TID_X", "completed:TID_X:1", "started:TID_A" }), recorder->entries);
    EXPECT_EQ (LTestSequenceExecuter::kCompleted, executer->GetStage (0).GetAtConst (0).state);
    EXPECT_FALSE (executer->IsStageCompleted (0));
    ASSERT_TRUE (Finish ("TID_A"));
    ASSERT_TRUE (Settle());
    EXPECT_TRUE (executer->IsStageCompleted (0));
}

// The failure of a test that could not start is announced as its run's
// notices; a stop before they arrive drops them like any run's.
TEST_F (SequenceTest, AStopDropsTheNoticesOfAFailedStart)
{
    RCPtr<LTestSequenceExecuter> executer = Load ({ { "TID_X" }, { "TID_C" } }, { "TID_X" });
    CapturedStderrOf ([&] { EXPECT_EQ (KZ_OK, executer->Start()); });
    // Nothing has been delivered yet, so the notices of the failed start are still queued when the
    // stop ends their run.
    executer->Stop();
    ASSERT_TRUE (Settle());
    EXPECT_EQ ("X0 C0", Runs());
    // The recorder still receives both notices. It is the executer that passes over them, so TID_C
    // does not run and stage 0 stays current.
    EXPECT_EQ ((std::vector<std::string> { "started:TID_X", "completed:TID_X:1" }), recorder->entries);
    EXPECT_EQ (0u, executer->GetCurrentStage());
}

TEST_F (SequenceTest, LoadingCopiesTheRowsAndFindsEnginesInTableOrder)
{
    RCPtr<LTestSequenceExecuter> executer = Load ({ { "TID_A", "TID_B" }, { "TID_A" } });
    ASSERT_EQ (2u, executer->GetStageCount());
    const Array<LTestSequenceExecuter::TestEntry> first = executer->GetStage (0);
    const Array<LTestSequenceExecuter::TestEntry> second = executer->GetStage (1);
    ASSERT_EQ (2u, first.GetCount());
    // Indexes start at 1, so the second row has 2.
    EXPECT_EQ (2, first.GetAtConst (1).index);
    EXPECT_STREQ ("TID_B", first.GetAtConst (1).testId.GetCString());
    EXPECT_STREQ ("labelTID_B", first.GetAtConst (1).labelName.GetCString());
    EXPECT_TRUE (first.GetAtConst (1).buttonName.IsEmpty());
    EXPECT_EQ (LTestSequenceExecuter::kPending, first.GetAtConst (1).state);
    EXPECT_STREQ ("TID_B", first.GetAtConst (1).engine->GetName().GetCString());

    // Each row has an engine of its own; the earlier stage's is found.
    EXPECT_NE (first.GetAtConst (0).engine.Get(), second.GetAtConst (0).engine.Get());
    // TID_A stands in both stages; the search goes in table order and stops at the first.
    EXPECT_EQ (first.GetAtConst (0).engine.Get(), executer->FindEngine ("TID_A").Get());
    EXPECT_TRUE (executer->FindEngine ("TID_Z").IsNull());
    EXPECT_TRUE (executer->FindEngine ("tid_a").IsNull());
}

TEST_F (SequenceTest, AMissingEngineStopsTheLoadAtItsStage)
{
    Serve ("TID_A");
    Serve ("TID_B");
    Serve ("TID_C");
    RCPtr<LTestSequenceExecuter> executer = Keep (LTestSequenceExecuter::Create());
    // The second stage mixes an id that is served with one that is not, and the third would load
    // if it were reached.
    const StageTable table ({ { "TID_A", "TID_B" }, { "TID_C", "TID_NONE" }, { "TID_A" } });
    KZRESULT result = KZ_OK;
    const std::string written = CapturedStderrOf ([&] { result = executer->LoadStages (table.Get()); });
    EXPECT_EQ (KZ_E_FAIL, result);
    EXPECT_TRUE (HasAssertionFrom (written, "TestSequenceExecuter.cpp")) << written;
    // Stages load whole or not at all. Stage 0 stays, stage 1 is dropped together with the engine
    // found for TID_C, and the last stage is not loaded although TID_A is served.
    EXPECT_EQ (1u, executer->GetStageCount());
    EXPECT_FALSE (executer->FindEngine ("TID_B").IsNull());
    EXPECT_TRUE (executer->FindEngine ("TID_C").IsNull());
}

TEST_F (SequenceTest, StagesOutsideTheTableAreReported)
{
    RCPtr<LTestSequenceExecuter> executer = Keep (LTestSequenceExecuter::Create());
    // Starting an empty executer is no error, unlike naming a stage that does not exist, as the
    // calls below do.
    EXPECT_EQ (KZ_S_FALSE, executer->Start());
    EXPECT_EQ (0u, executer->GetStageCount());

    KZRESULT started = KZ_OK;
    KZRESULT set = KZ_OK;
    // Starts as true so that the false checked below must come from the call.
    bool completed = true;
    const std::string written = CapturedStderrOf ([&] {
        started = executer->StartStage (0);
        completed = executer->IsStageCompleted (0);
        set = executer->SetEntryState (0, "TID_A", LTestSequenceExecuter::kCompleted);
    });
    EXPECT_EQ (KZ_E_INVALIDARG, started);
    EXPECT_FALSE (completed);
    EXPECT_EQ (KZ_E_INVALIDARG, set);
    // One assertion for each of the three calls.
    EXPECT_EQ (3, CountOf (written, "JUCE Assertion failure in TestSequenceExecuter.cpp:"));
    EXPECT_EQ (0u, executer->GetCurrentStage());

    RCPtr<LTestSequenceExecuter> loaded = Load ({ { "TID_A" } });
    // The stage exists but holds no such id: this gives KZ_E_FAIL, where a stage out of range
    // gives KZ_E_INVALIDARG.
    EXPECT_EQ (KZ_E_FAIL, loaded->SetEntryState (0, "TID_B", LTestSequenceExecuter::kCompleted));
    EXPECT_EQ (KZ_OK, loaded->SetEntryState (0, "TID_A", LTestSequenceExecuter::kCompleted));
    // Stage completion is read from the entry states alone; no test has run here.
    EXPECT_TRUE (loaded->IsStageCompleted (0));
}

TEST_F (SequenceTest, OtherNotificationsChangeNothing)
{
    RCPtr<LTestSequenceExecuter> executer = Load ({ { "TID_A" }, { "TID_B" } });
    Serve ("TID_OTHER");
    ASSERT_EQ (KZ_OK, executer->Start());
    ASSERT_TRUE (Settle());

    // Another page's test runs to its end.
    RCPtr<LTestEngine> other = MakeEngine ("TID_OTHER");
    ASSERT_EQ (KZ_OK, other->Start());
    ASSERT_TRUE (Finish ("TID_OTHER"));
    ASSERT_TRUE (Settle());
    // Test notifications with payloads of another kind are ignored.
    const std::string written = CapturedStderrOf ([&] {
        // One notification carries an object of the wrong type and the other none at all; each
        // must be reported once and then dropped.
        center->Post (LNotification::Create (kTestCompletedNotification, new LRefCountedObject()));
        center->Post (LNotification::Create (kTestStartedNotification));
        ASSERT_TRUE (Settle());
    });
    EXPECT_EQ (2, CountOf (written, "JUCE Assertion failure in TestSequenceExecuter.cpp:"));
    // TID_A is still running, so neither the foreign completion nor the malformed one was taken
    // for its own.
    EXPECT_EQ (LTestSequenceExecuter::kStarted, executer->GetStage (0).GetAtConst (0).state);
    EXPECT_EQ (0u, executer->GetCurrentStage());
    EXPECT_EQ (0, RunCount ("TID_B"));
}

TEST_F (SequenceTest, ReleasingTheExecuterEndsItsSubscriptions)
{
    const int before = center->GetRegistrationCount();
    RCPtr<LTestSequenceExecuter> executer = Load ({ { "TID_A" }, { "TID_B" } });
    // Subscribed once per notification, however many rows.
    EXPECT_EQ (before + 2, center->GetRegistrationCount());
    ASSERT_EQ (KZ_OK, executer->Start());
    ASSERT_TRUE (Finish ("TID_A"));
    ASSERT_TRUE (Settle());
    ASSERT_EQ (1, RunCount ("TID_B"));
    // The gate is opened directly and the queue is not processed afterwards, so the executer is
    // released while the completion of TID_B is still undelivered.
    RunsOf ("TID_B")[0]->proceed->Set();
    ASSERT_TRUE (Eventually ([&] { return executer->FindEngine ("TID_B")->HasCompletedRun(); }));

    executer = nullptr;
    // The fixture holds a reference too, taken by Keep in Load; the subscriptions end once that
    // one has gone as well.
    ReleaseKept();
    EXPECT_EQ (before, center->GetRegistrationCount());
}
