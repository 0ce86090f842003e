// The board job worker: jobs run off the owner's thread in their order, their
// ends come back on the owner's thread only when it delivers them, a stop
// ends the command under way and never waits past its bound, and a job no
// stop reaches goes on alone without touching the owner.
#include "PX04Common/BoardJobWorker.h"
#include "PX04Common/ExternalCommand.h"

#include "BoardFixture.h"
#include "ConditionWait.h"

#include "Utilities/Threading/Thread.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace KZ;
using namespace KZ::PX04;
using namespace KZTest;

namespace board_job_worker_test
{

// A hung command: "print" held until the case lets it answer.
void ReleasePrint()
{
    KZ::Sim::SimulatedBoard::Get().SetToolHangs ("print", false);
    EXPECT_TRUE (ComesTrue ([] { return KZ::Sim::SimulatedBoard::Get().GetHungCalls() == 0; }));
}

using BoardJobWorkerTest = BoardFixture;

} // namespace board_job_worker_test

using namespace board_job_worker_test;

TEST_F (BoardJobWorkerTest, JobsRunInOrderOffTheOwnersThreadAndTheirEndsComeBackOnlyWhenDelivered)
{
    BoardJobWorker worker ("Test jobs");
    const std::thread::id owner = std::this_thread::get_id();
    struct Ran
    {
        std::mutex mutex;
        std::vector<int> order;
        std::vector<std::thread::id> threads;
    };
    const auto ran = std::make_shared<Ran>();
    std::vector<int> delivered;
    bool doneOnOwner = true;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (worker.PostWithResult (
            [ran, i] (const RCPtr<LCommandStop>&) {
                std::lock_guard<std::mutex> lock (ran->mutex);
                ran->order.push_back (i);
                ran->threads.push_back (std::this_thread::get_id());
                return i * 10;
            },
            [&, owner] (int result) {
                doneOnOwner = doneOnOwner && std::this_thread::get_id() == owner;
                delivered.push_back (result);
            }));
    EXPECT_EQ (5u, worker.GetPendingCount());
    ASSERT_TRUE (ComesTrue ([&] {
        std::lock_guard<std::mutex> lock (ran->mutex);
        return ran->order.size() == 5;
    }));
    EXPECT_TRUE (delivered.empty()) << "ends come back only when the owner delivers";
    EXPECT_TRUE (worker.IsBusy());

    // What has ended is delivered; nothing twice.
    ASSERT_TRUE (ComesTrue ([&] {
        worker.Deliver();
        return ! worker.IsBusy();
    }));
    EXPECT_EQ (0, worker.Deliver());
    EXPECT_EQ ((std::vector<int> { 0, 10, 20, 30, 40 }), delivered);
    EXPECT_TRUE (doneOnOwner);
    std::lock_guard<std::mutex> lock (ran->mutex);
    EXPECT_EQ ((std::vector<int> { 0, 1, 2, 3, 4 }), ran->order);
    for (const std::thread::id id : ran->threads)
    {
        EXPECT_NE (owner, id);
        EXPECT_EQ (ran->threads.front(), id) << "one thread, one job at a time";
    }
}

// A job that throws is logged and ends; its done step runs and the next job
// runs as well.
TEST_F (BoardJobWorkerTest, AJobThatThrowsIsLoggedAndTheNextRuns)
{
    BoardJobWorker worker ("Test jobs");
    int done = 0;
    std::string log = Captured ([&] {
        worker.Post ([] (const RCPtr<LCommandStop>&) { throw std::runtime_error ("no such board"); },
                     [&done] { ++done; });
        worker.PostWithResult ([] (const RCPtr<LCommandStop>&) { return 7; }, [&done] (int value) { done += value; });
        EXPECT_TRUE (ComesTrue ([&] {
            worker.Deliver();
            return ! worker.IsBusy();
        }));
    });
    EXPECT_EQ (8, done);
    EXPECT_TRUE (Contains (log, "Test jobs: a job ended by an exception: ")) << log;
    EXPECT_TRUE (Contains (log, "no such board")) << log;
}

// The command under way hangs: a stop ends it at once and joins the thread;
// the job behind it never runs, no done step runs, and no job is taken any
// more.
TEST_F (BoardJobWorkerTest, AStopEndsTheCommandUnderWayDropsWhatIsQueuedAndRefusesMore)
{
    const unsigned previous = SetCommandDeadlineMs (600000);
    AddPrintTool();
    Board().SetToolHangs ("print", true);
    auto worker = std::make_shared<BoardJobWorker> ("Test jobs");
    const auto secondRan = std::make_shared<std::atomic<bool>> (false);
    int done = 0;
    worker->PostWithResult (
        [] (const RCPtr<LCommandStop>& stop) {
            ExternalCommand command (StringT ("print 0 x"));
            command.SetStop (stop);
            return command.Execute();
        },
        [&done] (int) { ++done; });
    worker->Post ([secondRan] (const RCPtr<LCommandStop>&) { *secondRan = true; }, [&done] { ++done; });
    ASSERT_TRUE (ComesTrue ([this] { return Board().GetHungCalls() == 1; }));

    bool stopped = false;
    const std::string log = Captured ([&] { EXPECT_TRUE (EndsWithinBound ([&] { stopped = worker->Stop(); })); });
    EXPECT_TRUE (stopped) << "joined, not let go: " << log;
    EXPECT_TRUE (Contains (log, "Command cancelled: print 0 x")) << log;
    EXPECT_EQ (0, Thread::GetLetGoCount());
    EXPECT_FALSE (*secondRan);
    EXPECT_EQ (0, worker->Deliver());
    EXPECT_EQ (0, done);
    EXPECT_FALSE (worker->IsBusy());
    EXPECT_FALSE (worker->Post ([secondRan] (const RCPtr<LCommandStop>&) { *secondRan = true; }));
    EXPECT_TRUE (worker->IsStopped());
    SetCommandDeadlineMs (previous);
    ReleasePrint();
}

// A job stuck where no stop reaches it: the stop returns after its bound,
// without an assertion, and the thread, let go, ends later on its own,
// touching only its job's values (the sanitizers see any other touch).
TEST_F (BoardJobWorkerTest, AJobNoStopReachesIsLetGoAfterTheBoundAndEndsOnItsOwn)
{
    const auto gate = std::make_shared<ThreadGate>();
    gate->Close();
    const auto result = std::make_shared<std::vector<int>> (1000, 1);
    auto worker = std::make_unique<BoardJobWorker> ("Test jobs", 200);
    bool delivered = false;
    worker->PostWithResult (
        [gate, result] (const RCPtr<LCommandStop>&) {
            gate->Pass();
            return result->size();
        },
        [&delivered] (std::size_t) { delivered = true; });
    ASSERT_TRUE (gate->WaitUntilHolding());

    bool joined = true;
    const std::string log = Captured ([&] { EXPECT_TRUE (EndsWithinBound ([&] { joined = worker->Stop(); })); });
    EXPECT_FALSE (joined);
    EXPECT_TRUE (Contains (log, "Test jobs: a job did not end within 200 ms of its stop; it ends on its own")) << log;
    EXPECT_EQ (std::string::npos, log.find ("Assertion")) << log;
    EXPECT_EQ (1, Thread::GetLetGoCount());
    worker.reset();
    EXPECT_FALSE (delivered);

    gate->Open();
    EXPECT_TRUE (ComesTrue ([] { return Thread::GetLetGoCount() == 0; }));
}

// Put-back jobs (the steps that leave the board as the owner found it): a
// stop ends the command under way and drops the plain job behind it, but
// the put-back job still runs, under a stop of its own that is not
// stopped, and the thread is joined.
TEST_F (BoardJobWorkerTest, AStopDropsPlainJobsButRunsThePutBackJobs)
{
    const unsigned previous = SetCommandDeadlineMs (600000);
    AddPrintTool();
    {
        Board().SetToolHangs ("print", true);
        BoardJobWorker worker ("Test jobs");
        const auto plainRan = std::make_shared<std::atomic<bool>> (false);
        const auto putBack = std::make_shared<std::atomic<int>> (0); // 1 ran, 2 ran under a stopped stop
        worker.Post ([] (const RCPtr<LCommandStop>& stop) {
            ExternalCommand command (StringT ("print 0 enable"));
            command.SetStop (stop);
            command.Execute();
        });
        worker.Post ([plainRan] (const RCPtr<LCommandStop>&) { *plainRan = true; });
        EXPECT_TRUE (worker.PostPutBack (
            [putBack] (const RCPtr<LCommandStop>& stop) { *putBack = stop->IsStopped() ? 2 : 1; }, 60000));
        EXPECT_EQ (3u, worker.GetPendingCount());
        ASSERT_TRUE (ComesTrue ([this] { return Board().GetHungCalls() == 1; }));

        bool joined = false;
        const std::string log = Captured ([&] {
            EXPECT_TRUE (EndsWithinBound ([&] { joined = worker.Stop(); }));
        });
        EXPECT_TRUE (joined) << log;
        EXPECT_TRUE (Contains (log, "Command cancelled: print 0 enable")) << log;
        EXPECT_EQ (1, putBack->load()) << "the put-back job ran, under its own stop";
        EXPECT_FALSE (*plainRan);
        EXPECT_EQ (0, Thread::GetLetGoCount());
        EXPECT_FALSE (worker.PostPutBack ([] (const RCPtr<LCommandStop>&) {}, 1000)) << "refused once stopped";
        ReleasePrint();
    }
    SetCommandDeadlineMs (previous);
}

// A put-back job whose command hangs: past its bound (counted from the
// stop) its own stop ends the command, the job's later steps (the file
// write that puts the board back) still run, and the thread is joined.
TEST_F (BoardJobWorkerTest, AHungPutBackCommandIsEndedAtItsBoundAndTheJobGoesOn)
{
    const unsigned previous = SetCommandDeadlineMs (600000);
    AddPrintTool();
    Board().SetToolHangs ("print", true);
    BoardJobWorker worker ("Test jobs", 100);
    const auto after = std::make_shared<std::atomic<bool>> (false);
    const auto completed = std::make_shared<std::atomic<int>> (-1);
    worker.PostPutBack (
        [after, completed] (const RCPtr<LCommandStop>& stop) {
            ExternalCommand command (StringT ("print 0 removal"));
            command.SetStop (stop);
            *completed = command.Execute();
            *after = true;
        },
        300);
    ASSERT_TRUE (ComesTrue ([this] { return Board().GetHungCalls() == 1; }));
    // Before a stop nothing but the command's own deadline ends it.
    EXPECT_FALSE (*after);

    bool joined = false;
    const std::string log = Captured ([&] { EXPECT_TRUE (EndsWithinBound ([&] { joined = worker.Stop(); })); });
    EXPECT_TRUE (joined) << log;
    EXPECT_TRUE (Contains (log, "Test jobs: a step that puts the board back did not end within 300 ms; it is ended"))
        << log;
    EXPECT_TRUE (Contains (log, "Command cancelled: print 0 removal")) << log;
    EXPECT_EQ (0, completed->load());
    EXPECT_TRUE (*after) << "the steps after the command ran";
    EXPECT_EQ (0, Thread::GetLetGoCount());
    ReleasePrint();
    SetCommandDeadlineMs (previous);
}

// What an owner asks for now, with the job under way hung: Cancel ends that
// job (its command killed at once, its done step never run) and drops
// every job not started, put-backs too, whose done steps never run either;
// the jobs posted after it run in their order and only their ends come
// back. The worker is not stopped by it.
TEST_F (BoardJobWorkerTest, CancelEndsThePlainJobUnderWayAndDropsWhatALaterWishMadePointless)
{
    const unsigned previous = SetCommandDeadlineMs (600000);
    AddPrintTool();
    Board().SetToolHangs ("print", true);
    BoardJobWorker worker ("Test jobs");
    struct Ran
    {
        std::mutex mutex;
        std::vector<std::string> jobs;
        void Add (const std::string& job)
        {
            std::lock_guard<std::mutex> lock (mutex);
            jobs.push_back (job);
        }
        std::vector<std::string> Get()
        {
            std::lock_guard<std::mutex> lock (mutex);
            return jobs;
        }
    };
    const auto ran = std::make_shared<Ran>();
    std::vector<std::string> delivered;
    const auto job = [ran] (const std::string& name, bool command) {
        return [ran, name, command] (const RCPtr<LCommandStop>& stop) {
            ran->Add (name + (stop->IsStopped() ? " stopped" : ""));
            if (command)
            {
                ExternalCommand hung (StringT ("print 0 ") + StringT (name.c_str()));
                hung.SetStop (stop);
                ran->Add (name + (hung.Execute() == 1 ? " ended" : " ended early"));
            }
        };
    };
    worker.Post (job ("enable", true), [&] { delivered.push_back ("enable"); });
    worker.Post (job ("second", false), [&] { delivered.push_back ("second"); });
    worker.PostPutBack (job ("removal", false), 60000);
    ASSERT_TRUE (ComesTrue ([this] { return Board().GetHungCalls() == 1; }));

    int cancelled = 0;
    const std::string log = Captured ([&] {
        cancelled = worker.Cancel();
        ASSERT_TRUE (ComesTrue ([&] { return ran->Get().size() == 2; }));
    });
    EXPECT_EQ (3, cancelled);
    EXPECT_TRUE (Contains (log, "Command cancelled: print 0 enable")) << log;
    EXPECT_FALSE (worker.IsStopped());
    EXPECT_EQ ((std::vector<std::string> { "enable", "enable ended early" }), ran->Get());

    // What the owner wants now runs, in its order; only its ends come back.
    Board().SetToolHangs ("print", false);
    worker.PostPutBack (job ("later removal", false), 60000);
    worker.Post (job ("later enable", false), [&] { delivered.push_back ("later enable"); });
    ASSERT_TRUE (ComesTrue ([&] {
        worker.Deliver();
        return ! worker.IsBusy();
    }));
    EXPECT_EQ ((std::vector<std::string> { "enable", "enable ended early", "later removal", "later enable" }), ran->Get());
    EXPECT_EQ ((std::vector<std::string> { "later enable" }), delivered);
    EXPECT_EQ (0, worker.Cancel()) << "nothing left to cancel";
    SetCommandDeadlineMs (previous);
}

// A put-back job under way is not the owner's wish but the board's repair:
// Cancel leaves it to its end, under a stop that is not stopped, and only
// what was queued behind it is dropped.
TEST_F (BoardJobWorkerTest, CancelLeavesAPutBackUnderWayToItsEnd)
{
    BoardJobWorker worker ("Test jobs");
    const auto gate = std::make_shared<ThreadGate>();
    gate->Close();
    const auto seen = std::make_shared<std::atomic<int>> (0); // 1 ran on, 2 its stop was stopped
    const auto dropped = std::make_shared<std::atomic<bool>> (false);
    worker.PostPutBack (
        [gate, seen] (const RCPtr<LCommandStop>& stop) {
            gate->Pass();
            *seen = stop->IsStopped() ? 2 : 1;
        },
        60000);
    worker.Post ([dropped] (const RCPtr<LCommandStop>&) { *dropped = true; });
    ASSERT_TRUE (gate->WaitUntilHolding());
    EXPECT_EQ (1, worker.Cancel());
    gate->Open();
    ASSERT_TRUE (ComesTrue ([&] {
        worker.Deliver();
        return ! worker.IsBusy();
    }));
    EXPECT_EQ (1, seen->load());
    EXPECT_FALSE (*dropped);
}

// An owner that changes its mind many times while the first job hangs
// (a page shown and hidden ten times over): each wish cancels the one
// before and posts its own, so once the hung job is ended only the last
// wish runs, once; nothing is replayed.
TEST_F (BoardJobWorkerTest, OnlyTheLastOfManyWishesRuns)
{
    const unsigned previous = SetCommandDeadlineMs (600000);
    AddPrintTool();
    Board().SetToolHangs ("print", true);
    BoardJobWorker worker ("Test jobs");
    const auto ran = std::make_shared<std::vector<std::string>>();
    const auto mutex = std::make_shared<std::mutex>();
    const auto wish = [&] (bool on) {
        worker.Cancel();
        const std::string name = on ? "enable" : "removal";
        const BoardJobWorker::Work work = [ran, mutex, name] (const RCPtr<LCommandStop>& stop) {
            {
                std::lock_guard<std::mutex> lock (*mutex);
                ran->push_back (name);
            }
            ExternalCommand command (StringT ("print 0 ") + StringT (name.c_str()));
            command.SetStop (stop);
            command.Execute();
        };
        if (on)
            worker.Post (work);
        else
            worker.PostPutBack (work, 60000);
    };
    wish (true);
    ASSERT_TRUE (ComesTrue ([this] { return Board().GetHungCalls() == 1; }));
    std::string log = Captured ([&] {
        // The first move ends the enable; its removal starts and hangs.
        wish (false);
        ASSERT_TRUE (ComesTrue ([&] {
            std::lock_guard<std::mutex> lock (*mutex);
            return ran->size() == 2;
        }));
        ASSERT_TRUE (ComesTrue ([this] { return Board().GetHungCalls() == 1; }));
        for (int move = 1; move < 10; ++move)
            wish (move % 2 == 1);
        // The last wish is on: its enable waits behind the removal under
        // way, which hangs until the tool answers.
        Board().SetToolHangs ("print", false);
        ASSERT_TRUE (ComesTrue ([&] {
            worker.Deliver();
            return ! worker.IsBusy();
        }));
    });
    std::lock_guard<std::mutex> lock (*mutex);
    EXPECT_EQ ((std::vector<std::string> { "enable", "removal", "enable" }), *ran) << log;
    SetCommandDeadlineMs (previous);
}

// Owners on several threads post, deliver and stop while their jobs run
// commands and plain work: every owner gets its ends in order, each once,
// and a stop at any point leaves nothing behind (run under ThreadSanitizer
// as well).
TEST_F (BoardJobWorkerTest, ManyOwnersPostDeliverAndStopWhileJobsRun)
{
    AddPrintTool();
    constexpr int kOwners = 4;
    constexpr int kJobs = 120;
    std::atomic<int> outOfOrder { 0 }, delivered { 0 };
    testing::internal::CaptureStderr();
    std::vector<std::thread> owners;
    for (int o = 0; o < kOwners; ++o)
        owners.emplace_back ([&, o] {
            BoardJobWorker worker ("Stress jobs");
            int last = -1;
            int mine = 0;
            const int stopAt = kJobs / 2 + o * 10;
            for (int i = 0; i < kJobs; ++i)
            {
                worker.PostWithResult (
                    [i] (const RCPtr<LCommandStop>& stop) {
                        if (i % 15 == 0)
                        {
                            ExternalCommand command (StringT ("print 0 ") + StringT::Format ("%d", i));
                            command.SetStop (stop);
                            command.Execute();
                        }
                        return i;
                    },
                    [&, i] (int value) {
                        // Each end once, in posting order, none left out.
                        if (value != i || value != last + 1)
                            ++outOfOrder;
                        last = value;
                        ++mine;
                        ++delivered;
                    });
                if (i % 7 == 0)
                    worker.Deliver();
                if (i == stopAt)
                {
                    // Some ends taken, the rest still pending or under way.
                    EXPECT_TRUE (ComesTrue ([&] {
                        worker.Deliver();
                        return mine >= stopAt / 2;
                    }));
                    worker.Stop();
                    break;
                }
            }
            worker.Deliver();
        });
    for (std::thread& owner : owners)
        owner.join();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ (0, outOfOrder.load());
    EXPECT_GE (delivered.load(), kOwners * kJobs / 4);
    EXPECT_EQ (0, Thread::GetLetGoCount());
}
