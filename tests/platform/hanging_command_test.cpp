// Commands whose tool hangs: the deadline, a cancel and a stop end them, and
// the simulated board runs its tools outside its lock, so a hung tool holds
// up only its own caller.
#include "PX04Common/ExternalCommand.h"
#include "PX04Common/Platform/BoardPlatform.h"

#include "BoardFixture.h"
#include "ConditionWait.h"

#include <chrono>
#include <future>
#include <memory>
#include <thread>

using namespace KZ;
using namespace KZTest;

namespace
{

// Only catches a hang.
constexpr auto kHangBound = std::chrono::seconds (60);

// A command run on a thread of its own; the test waits for its end within
// the bound. Everything the thread uses is shared with it, so a run that
// never returns fails the case without touching freed memory.
struct BackgroundRun
{
    explicit BackgroundRun (const char* line) : command (std::make_shared<ExternalCommand> (StringT (line))) {}

    void Start()
    {
        auto promise = std::make_shared<std::promise<int>>();
        result = promise->get_future();
        std::thread ([command = command, promise] { promise->set_value (command->Execute()); }).detach();
    }

    // The result of Execute, or -2 when it did not return within the bound.
    int Wait() { return result.wait_for (kHangBound) == std::future_status::ready ? result.get() : -2; }

    std::shared_ptr<ExternalCommand> command;
    std::future<int> result;
};

class HangingCommandTest : public BoardFixture
{
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        AddPrintTool();
    }

    void TearDown() override
    {
        // The calls left behind answer and end.
        Board().SetToolHangs ("print", false);
        EXPECT_TRUE (ComesTrue ([this] { return Board().GetHungCalls() == 0; }));
        BoardFixture::TearDown();
    }
};

} // namespace

TEST_F (HangingCommandTest, ADeadlineACancelAndAStopEachEndAHungCommandAsNotCompleted)
{
    struct Case
    {
        const char* what;
        unsigned deadlineMs;
        std::function<void (ExternalCommand&, LCommandStop&)> end;
        const char* log;
    };
    const Case cases[] = {
        { "deadline", 200, [] (ExternalCommand&, LCommandStop&) {}, "Command ended after its deadline of 200 ms: print 0 x" },
        { "cancel", 60000, [] (ExternalCommand& command, LCommandStop&) { command.Cancel(); },
          "Command cancelled: print 0 x" },
        { "stop", 60000, [] (ExternalCommand&, LCommandStop& stop) { stop.Stop(); }, "Command cancelled: print 0 x" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        Board().SetToolHangs ("print", true);
        BackgroundRun run ("print 0 x");
        const RCPtr<LCommandStop> stop (new LCommandStop());
        run.command->SetDeadlineMs (c.deadlineMs);
        run.command->SetStop (stop);
        int result = -3;
        const std::string log = Captured ([&] {
            run.Start();
            ASSERT_TRUE (ComesTrue ([this] { return Board().GetHungCalls() == 1; }));
            c.end (*run.command, *stop);
            result = run.Wait();
        });
        EXPECT_EQ (0, result) << "-2: still running";
        EXPECT_EQ (-1, run.command->GetExitStatus());
        EXPECT_TRUE (Contains (log, c.log)) << log;
        EXPECT_FALSE (Contains (log, "Exit status"));
        // Let go, the held call answers on its own and ends.
        Board().SetToolHangs ("print", false);
        ASSERT_TRUE (ComesTrue ([this] { return Board().GetHungCalls() == 0; }));
    }
}

TEST_F (HangingCommandTest, AStoppedStopStartsNothing)
{
    const RCPtr<LCommandStop> stop (new LCommandStop());
    stop->Stop();
    ExternalCommand command ("print 0 x");
    command.SetStop (stop);
    Board().ClearCalls();
    const std::string log = Captured ([&] { EXPECT_EQ (0, command.Execute()); });
    EXPECT_EQ (-1, command.GetExitStatus());
    EXPECT_TRUE (Board().GetCalls().empty());
    EXPECT_TRUE (Contains (log, "Command not started, its owner is stopping: print 0 x"));

    // Another command without it runs.
    ExternalCommand other ("print 0 y");
    EXPECT_EQ (1, other.Execute());
    EXPECT_STREQ ("y", other.GetOutput().GetCString());
}

// The board's lock is not held while a tool runs: the clock, other tools and
// the board's state answer while one tool hangs; let answer again, the hung
// call gives its own answer.
TEST_F (HangingCommandTest, AHungToolHoldsUpOnlyItsCaller)
{
    Board().SetToolHangs ("print", true);
    EXPECT_EQ ((std::vector<std::string> { "print" }), Board().GetHangingTools());
    BackgroundRun run ("print 0 answered");
    run.command->SetDeadlineMs (60000);
    run.Start();
    ASSERT_TRUE (ComesTrue ([this] { return Board().GetHungCalls() == 1; }));

    auto others = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answer = others->get_future();
    std::thread ([others] {
        KZ::Sim::SimulatedBoard& board = KZ::Sim::SimulatedBoard::Get();
        const rtc_time clock = board.GetRtcTime();
        ExternalCommand uname ("uname -r");
        const int result = uname.Execute();
        const int status = PX04::RunProgram ({ "modprobe", "i2c-dev" });
        others->set_value (std::to_string (clock.tm_year + 1900) + " " + std::to_string (result) + " "
                           + uname.GetOutput().GetCString() + std::to_string (status));
    }).detach();
    ASSERT_EQ (std::future_status::ready, answer.wait_for (kHangBound)) << "the board's lock is held by the hung tool";
    EXPECT_EQ ("2023 1 5.10.160-px04\n0", answer.get());
    EXPECT_EQ (1, Board().GetHungCalls());

    Board().SetToolHangs ("print", false);
    EXPECT_EQ (1, run.Wait());
    EXPECT_EQ (0, run.command->GetExitStatus());
    EXPECT_STREQ ("answered", run.command->GetOutput().GetCString());
    EXPECT_TRUE (Board().GetHangingTools().empty());
}

// A tool made to hang also holds a call that waits for its end (a program
// or script run to its status), until it answers again.
TEST_F (HangingCommandTest, ProgramsAndScriptsWaitForAHungTool)
{
    Board().SetToolHangs ("modprobe", true);
    auto promise = std::make_shared<std::promise<int>>();
    std::future<int> status = promise->get_future();
    std::thread ([promise] { promise->set_value (PX04::RunProgram ({ "modprobe", "i2c-dev" })); }).detach();
    ASSERT_TRUE (ComesTrue ([this] { return Board().GetHungCalls() == 1; }));
    EXPECT_EQ (std::future_status::timeout, status.wait_for (std::chrono::seconds (0)));
    Board().SetToolHangs ("modprobe", false);
    ASSERT_EQ (std::future_status::ready, status.wait_for (kHangBound));
    EXPECT_EQ (0, status.get());
}
