// The board's own runner, on scripts this test writes into a directory of
// its own: no host tool is run.
#include "PX04Common/ExternalCommand.h"
#include "PX04Common/Platform/BoardIdentity.h"
#include "PX04Common/Platform/BoardPlatform.h"
#include "PX04Common/Platform/UsbServices.h"

#include "BoardFixture.h"
#include "CommandTestSupport.h"
#include "ConditionWait.h"

#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <future>
#include <thread>

using namespace KZ;
using namespace KZ::PX04;
using namespace KZTest;

namespace
{

class HostRunnerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kz-runner-XXXXXX";
        ASSERT_NE (nullptr, ::mkdtemp (pattern));
        directory = pattern;
        script = directory + "/args";
        // Prints each argument on a line of its own, then exits with $STATUS.
        std::ofstream (script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\nexit ${STATUS:-0}\n";
        ::chmod (script.c_str(), 0755);
        saved = GetBoardPlatform();
        GetBoardPlatform() = MakeHostBoardPlatform();
    }

    void TearDown() override
    {
        GetBoardPlatform() = saved;
        ::unsetenv ("STATUS");
        std::error_code error;
        std::filesystem::remove_all (directory, error);
    }

    std::string directory, script;
    BoardPlatform saved {};
};

} // namespace

TEST_F (HostRunnerTest, ArgumentVectorsReachTheProgramUnchanged)
{
    StringArrayT argv;
    const std::vector<std::string> words = { script, "it's", "a; b", "$(x) `y`", "  spaced  " };
    for (const std::string& word : words)
        argv.Add (word.c_str());
    ExternalCommand command (argv);
    EXPECT_EQ (1, command.Execute());
    EXPECT_EQ (0, command.GetExitStatus());
    EXPECT_STREQ ("it's\na; b\n$(x) `y`\n  spaced  \n", command.GetOutput().GetCString());
}

TEST_F (HostRunnerTest, StatusesInTheShellsForm)
{
    struct Case
    {
        const char* status;
        int expected;
    };
    const Case cases[] = { { "0", 0 }, { "1", 0x100 }, { "3", 0x300 } };
    for (const Case& c : cases)
    {
        ::setenv ("STATUS", c.status, 1);
        EXPECT_EQ (c.expected, RunProgram ({ script, "x" })) << c.status;
        ExternalCommand viaShell (("'" + script + "' x").c_str());
        EXPECT_EQ (1, viaShell.Execute());
        EXPECT_EQ (c.expected, viaShell.GetExitStatus()) << c.status;
        EXPECT_STREQ ("x\n", viaShell.GetOutput().GetCString());
    }
    // A program that cannot be started did not run: no status.
    EXPECT_EQ (-1, RunProgram ({ directory + "/missing" }));
    ExternalCommand missingViaShell (("'" + directory + "/missing'").c_str());
    EXPECT_EQ (1, missingViaShell.Execute());
    EXPECT_EQ (0x7F00, missingViaShell.GetExitStatus());

    StringArrayT argv;
    argv.Add ((directory + "/missing").c_str());
    ExternalCommand missing (argv);
    std::string log = Captured ([&] { EXPECT_EQ (0, missing.Execute()); });
    EXPECT_TRUE (Contains (log, "popen() failed, errno="));
    EXPECT_EQ (-1, missing.GetExitStatus());
}

TEST_F (HostRunnerTest, ScriptsReachTheShellAsOneArgument)
{
    const std::string out = directory + "/out";
    const std::string text = "line one\n'quoted' \"double\" `tick` $dollar";
    // Shell built-ins only; the script holds newlines, quotes and backticks.
    const std::string scriptText =
        "x=1\nprintf '%s\\n' " + std::string (QuoteShellWord (text.c_str()).GetCString()) + " > '" + out + "'\n";
    EXPECT_EQ (0, RunShellCommand (scriptText.c_str()));
    std::ifstream in (out);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ (text + "\n", written.str());
}

namespace
{

std::string HostFileText (const std::string& path)
{
    std::ifstream stream (path);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Whether the process is gone: no longer there, or a zombie its parent has
// not reaped yet.
bool HostProcessIsGone (const std::string& pid)
{
    const std::string stat = HostFileText ("/proc/" + pid + "/stat");
    const std::size_t paren = stat.rfind (')');
    return stat.empty() || (paren != std::string::npos && stat.compare (paren, 3, ") Z") == 0);
}

} // namespace

// A command blocked where only a kill reaches it (opening a FIFO nobody
// writes), with a child of its own blocked the same way: a cancel kills
// both, whatever it printed stays, and the run counts as not completed; so
// does its deadline. A command that has closed its output and runs on is
// ended the same.
TEST_F (HostRunnerTest, ACommandThatHangsIsKilledWithWhatItStartedAtACancelOrItsDeadline)
{
    const std::string fifo = directory + "/never";
    ASSERT_EQ (0, ::mkfifo (fifo.c_str(), 0600));
    const std::string hang = directory + "/hang";
    std::ofstream (hang) << "#!/bin/sh\n"
                            "( read y < '" << fifo << "' ) &\n"
                            "echo $! > '" << directory << "/child'\n"
                            "echo $$ > '" << directory << "/pid'\n"
                            "printf 'partial\\n'\n"
                            "read x < '" << fifo << "'\n";
    ::chmod (hang.c_str(), 0755);
    const std::string quiet = directory + "/quiet";
    std::ofstream (quiet) << "#!/bin/sh\necho $$ > '" << directory << "/pid'\nprintf 'ready\\n'\nexec >&-\n"
                             "read x < '" << fifo << "'\n";
    ::chmod (quiet.c_str(), 0755);

    // Tells when the command's first line has arrived.
    class FirstLine : public IExternalCommandOutputSink
    {
    public:
        void OnStarted() override {}
        void OnFinished() override {}
        void OnOutput (const StringT&) override { arrived = true; }
        std::atomic<bool> arrived { false };
    };
    struct Case
    {
        const char* what;
        std::string script;
        unsigned deadlineMs; // 0: cancelled once its first line arrived
        const char* log;
        const char* output; // null: as far as it got by the deadline
        std::vector<const char*> gone;
    };
    const Case cases[] = {
        { "cancel", hang, 0, "Command cancelled", "partial\n", { "/pid", "/child" } },
        { "output closed, cancel", quiet, 0, "Command cancelled", "ready\n", { "/pid" } },
        { "deadline", hang, 300, "Command ended after its deadline of 300 ms", nullptr, {} },
        { "output closed, deadline", quiet, 300, "deadline of 300 ms", nullptr, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::filesystem::remove (directory + "/pid");
        std::filesystem::remove (directory + "/child");
        // The shell itself would keep the output open: the script runs alone.
        StringArrayT argv;
        argv.Add (c.script.c_str());
        ExternalCommand command (argv);
        FirstLine sink;
        command.SetOutputSink (&sink);
        command.SetDeadlineMs (c.deadlineMs != 0 ? c.deadlineMs : 600000);
        std::thread canceller;
        if (c.deadlineMs == 0)
            canceller = std::thread ([&] {
                ComesTrue ([&] { return sink.arrived.load(); });
                command.Cancel();
            });
        int result = -2;
        const std::string log = Captured ([&] {
            std::packaged_task<int()> task ([&command] { return command.Execute(); });
            std::future<int> ended = task.get_future();
            std::thread run (std::move (task));
            if (ended.wait_for (std::chrono::seconds (60)) != std::future_status::ready)
            {
                ADD_FAILURE() << "the command was never ended";
                // Ends it here instead, so that the case goes on.
                for (const char* name : { "/pid", "/child" })
                    if (const int pid = std::atoi (HostFileText (directory + name).c_str()); pid > 0)
                        ::kill (pid, SIGKILL);
            }
            run.join();
            result = ended.get();
        });
        if (canceller.joinable())
            canceller.join();
        EXPECT_EQ (0, result);
        EXPECT_EQ (-1, command.GetExitStatus());
        if (c.output != nullptr)
        {
            EXPECT_STREQ (c.output, command.GetOutput().GetCString());
        }
        EXPECT_TRUE (Contains (log, c.log)) << log;
        for (const char* name : c.gone)
        {
            std::string pid = HostFileText (directory + name);
            if (! pid.empty() && pid.back() == '\n')
                pid.pop_back();
            ASSERT_FALSE (pid.empty()) << name;
            EXPECT_TRUE (ComesTrue ([&] { return HostProcessIsGone (pid); })) << name << " " << pid << " still runs";
        }
    }
}

// Commands run for their status alone on the host: one that sleeps, one
// whose child keeps the output open after it has ended, and one that never
// stops printing each end at their kind's deadline, killed with what they
// started, and count as failed; their output is bounded in the log.
TEST_F (HostRunnerTest, AStatusOnlyCommandIsKilledWithWhatItStartedAtItsKindsDeadline)
{
    const std::string pid = directory + "/pid";
    const std::string child = directory + "/child";
    const std::string forks = directory + "/forks";
    std::ofstream (forks) << "#!/bin/sh\n( exec sleep 100 ) &\necho $! > '" << child << "'\nexit 0\n";
    ::chmod (forks.c_str(), 0755);
    struct Case
    {
        const char* what;
        CommandKind kind;
        std::function<int()> run; // owns what it uses: it may outlive the case
        const char* pidFile;      // of the process that must be gone, or null
    };
    const Case cases[] = {
        { "sleep", CommandKind::Gadget,
          [pid] { return RunShellCommand (("echo $$ > '" + pid + "'; exec sleep 100").c_str(), CommandKind::Gadget); },
          "/pid" },
        { "child keeps the output", CommandKind::Mount, [forks] { return RunProgram ({ forks }, CommandKind::Mount); },
          "/child" },
        { "yes", CommandKind::ModuleLoad, [] { return RunProgram ({ "yes" }, CommandKind::ModuleLoad); }, nullptr },
    };
    const DeadlinesFor far (600000);
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::filesystem::remove (pid);
        std::filesystem::remove (child);
        const unsigned former = SetCommandDeadlineMs (c.kind, 300);
        std::future<int> status;
        const std::string log = Captured ([&] {
            status = InBackground (c.run);
            EXPECT_EQ (-1, ResultWithinBound (status, -2)) << "-2: still running";
        });
        SetCommandDeadlineMs (c.kind, former);
        EXPECT_TRUE (Contains (log, "deadline of 300 ms")) << log.substr (0, 2000);
        EXPECT_LE (log.size(), kLoggedOutputBytes + 1000);
        if (c.pidFile != nullptr)
        {
            std::string number = HostFileText (directory + c.pidFile);
            if (! number.empty() && number.back() == '\n')
                number.pop_back();
            ASSERT_FALSE (number.empty());
            EXPECT_TRUE (ComesTrue ([&] { return HostProcessIsGone (number); })) << number << " still runs";
        }
    }
}

// yes prints as fast as it can: the deadline, a cancel and a stop end it all
// the same, at most 64 KiB of its output are kept and 4 KiB logged. A
// command that prints much and ends completes with the same bounds, and the
// log says once what was dropped.
TEST_F (HostRunnerTest, ACommandThatNeverStopsPrintingEndsAtItsDeadlineACancelOrAStop)
{
    const std::pair<EndBy, const char*> ends[] = { { EndBy::Deadline, "Command ended after its deadline of 1000 ms" },
                                                   { EndBy::Cancel, "Command cancelled" },
                                                   { EndBy::Stop, "Command cancelled" } };
    StringArrayT argv;
    argv.Add ("yes");
    std::string printed;
    for (int i = 0; i < 100000; ++i)
        printed += "y\n";
    for (const auto& [end, why] : ends)
    {
        SCOPED_TRACE (why);
        BackgroundRun run (argv);
        ExpectBoundedRun (RunUntilEnded (run, end, 1000), printed, "yes", why);
    }

    ExternalCommand finite ("yes | head -c 200000");
    ExpectOutputBoundedOf (finite, printed);
}
