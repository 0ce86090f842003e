// Commands whose tool hangs or never stops printing: the deadline, a cancel
// and a stop end them, their callers fail, and the simulated board runs its
// tools outside its lock, so a hung tool holds up only its own caller.
#include "PX04Common/ExternalCommand.h"
#include "PX04Common/Platform/BoardIdentity.h"
#include "PX04Common/Platform/BoardPlatform.h"
#include "PX04Common/Platform/PX04Memory.h"
#include "PX04Common/Platform/UsbServices.h"

#include "CommandTestSupport.h"
#include "BoardFixture.h"
#include "ConditionWait.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

using namespace KZ;
using namespace KZTest;

namespace
{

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

// A command run for its status alone (a script, a module load, a mount, a
// poweroff) whose tool hangs ends at its own kind's deadline, the others'
// being far away: the call was killed (the board holds it no longer, and a
// tool let answer afterwards does nothing of it), and its caller fails and
// says so.
TEST_F (HangingCommandTest, AStatusOnlyCommandEndsAtItsKindsDeadlineAndFailsItsCaller)
{
    const std::string device = Path ("/dev/sda1");
    const std::string point = Path ("/media/sda1");
    struct Case
    {
        const char* tool;
        CommandKind kind;
        std::function<bool()> fails; // owns what it uses: it may outlive the case
        const char* log;
    };
    const Case cases[] = {
        { "sh", CommandKind::Gadget, [] { return ! PX04::EnableUac2Gadget ("a", "b", 1, 2, 3, 2, 2, 48000); },
          "Failed to enable the UAC2 gadget: status -1" },
        { "sh", CommandKind::GadgetRemoval, [] { return ! PX04::DisableUac2Gadget(); },
          "Failed to disable the UAC2 gadget: status -1" },
        { "sh", CommandKind::Query, [] { return ! PX04::RaiseUsbIrqThreadPriority(); },
          "Failed to set the interrupt threads' priority: status -1" },
        { "modprobe", CommandKind::ModuleLoad, [] { return ! PX04::UsbHubStatus::GetInstance().Refresh(); },
          "Failed to load i2c-dev module" },
        { "umount", CommandKind::Mount, [device] { return ! PX04::UnmountDevice (device.c_str()); },
          "Failed to unmount device: -1" },
        { "mount", CommandKind::Mount,
          [device, point] { return PX04::RunProgram ({ "mount", "-t", "vfat", device, point }, CommandKind::Mount) == -1; },
          "Command ended after its deadline of 300 ms: mount -t vfat" },
        { "poweroff", CommandKind::PowerOff,
          [] { return PX04::RunProgram ({ "poweroff" }, CommandKind::PowerOff) == -1; },
          "Command ended after its deadline of 300 ms: poweroff" },
    };
    const DeadlinesFor far (600000);
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.log);
        const unsigned former = SetCommandDeadlineMs (c.kind, 300);
        Board().SetToolHangs (c.tool, true);
        std::future<bool> failed;
        const std::string log = Captured ([&] {
            failed = InBackground (c.fails);
            EXPECT_TRUE (ResultWithinBound (failed, false)) << "not failed, or still running";
        });
        EXPECT_TRUE (Contains (log, "Command ended after its deadline of 300 ms")) << log;
        EXPECT_TRUE (Contains (log, c.log)) << log;
        EXPECT_EQ (0, Board().GetHungCalls());
        Board().SetToolHangs (c.tool, false);
        SetCommandDeadlineMs (c.kind, former);
    }
    EXPECT_FALSE (Board().IsPoweredOff());
    EXPECT_TRUE (Board().GetMounts().empty());
}

// Calls given up on (their deadline, a cancel, a stop) end their stand-in's
// thread and socket: many of them leave the process as it was.
TEST_F (HangingCommandTest, HungCallsGivenUpOnLeaveNoThreadOrSocketBehind)
{
    constexpr int kCalls = 24;
    const DeadlinesFor quick (20);
    Board().SetToolHangs ("print", true);
    const std::size_t threads = CountOwnEntries ("task");
    const std::size_t descriptors = CountOwnEntries ("fd");
    Captured ([&] {
        for (int i = 0; i < kCalls; ++i)
        {
            SCOPED_TRACE (i);
            if (i % 4 == 3)
            {
                EXPECT_EQ (-1, PX04::RunProgram ({ "print", "0", "y" }));
                EXPECT_EQ (0, Board().GetHungCalls());
                continue;
            }
            const RCPtr<LCommandStop> stop (new LCommandStop());
            BackgroundRun run ("print 0 x");
            run.command->SetDeadlineMs (i % 4 == 0 ? 20 : 600000);
            run.command->SetStop (stop);
            run.Start();
            if (i % 4 != 0)
            {
                ASSERT_TRUE (ComesTrue ([this] { return Board().GetHungCalls() == 1; }));
                if (i % 4 == 1)
                    run.command->Cancel();
                else
                    stop->Stop();
            }
            ASSERT_EQ (0, run.Wait());
            EXPECT_EQ (0, Board().GetHungCalls());
        }
    });
    // Nothing started here stays; a thread or descriptor of the runtime's
    // own may come.
    EXPECT_LE (CountOwnEntries ("task"), threads + 2);
    EXPECT_LE (CountOwnEntries ("fd"), descriptors + 2);
    // Let answer again, a new call answers.
    Board().SetToolHangs ("print", false);
    ExternalCommand after ("print 0 answered");
    after.SetDeadlineMs (600000);
    EXPECT_EQ (1, after.Execute());
    EXPECT_STREQ ("answered", after.GetOutput().GetCString());
}

// A tool made to chatter answers and then prints without end: the deadline,
// a cancel and a stop each end it however fast it prints, and the output
// kept and the output logged are bounded. One that prints much and ends
// completes with the same bounds, and the log says once what was dropped.
TEST_F (HangingCommandTest, AChattyToolEndsAtItsDeadlineACancelOrAStopWithItsOutputBounded)
{
    const std::pair<EndBy, const char*> ends[] = { { EndBy::Deadline, "Command ended after its deadline of 300 ms" },
                                                   { EndBy::Cancel, "Command cancelled" },
                                                   { EndBy::Stop, "Command cancelled" } };
    std::string printed = "x";
    while (printed.size() < kKeptOutputBytes)
        printed += "print: still printing\n";
    Board().SetToolChatters ("print", true);
    for (const auto& [end, why] : ends)
    {
        SCOPED_TRACE (why);
        BackgroundRun run ("print 0 x");
        const EndedRun ended = RunUntilEnded (run, end, 300);
        if (ended.result == -2)
        {
            // Quiet, it ends, so that the next case starts alone.
            Board().SetToolChatters ("print", false);
            run.Wait();
            Board().SetToolChatters ("print", true);
        }
        ExpectBoundedRun (ended, printed, "print 0 x", why);
    }
    EXPECT_EQ (0, Board().GetHungCalls());

    // One that prints much and ends.
    Board().SetToolChatters ("print", false);
    std::string much;
    for (int i = 0; i < 100000; ++i)
        much += "z\n";
    Board().AddTool ("much", [much] (const std::vector<std::string>&, std::string& output) {
        output = much;
        return 0;
    });
    ExternalCommand finite ("much");
    ExpectOutputBoundedOf (finite, much);
}
