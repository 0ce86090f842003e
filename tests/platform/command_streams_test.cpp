// The streams a board command gets besides its output, on the board's own
// runner: its standard input is /dev/null and its standard error is read,
// bounded and logged apart from its output, never passed on to the
// station's own. The commands are the shell and coreutils of this machine.
#include "PX04Common/ExternalCommand.h"
#include "PX04Common/Platform/BoardPlatform.h"

#include "BoardFixture.h"
#include "ConditionWait.h"
#include "ThreadingTestHelpers.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace KZ;
using namespace KZ::PX04;
using namespace KZTest;

namespace command_streams_test
{

// "y\n" lines in the standard error's bound.
constexpr std::size_t kErrorKeptLines = kKeptErrorBytes / 2;

// The environment variable that makes the terminal case's child run.
constexpr const char* kChildVariable = "KZ_COMMAND_STREAMS_CHILD";

class HostCommandStreams : public testing::Test
{
protected:
    void SetUp() override
    {
        saved = GetBoardPlatform();
        GetBoardPlatform() = MakeHostBoardPlatform();
    }
    void TearDown() override { GetBoardPlatform() = saved; }

    BoardPlatform saved {};
};

// The process's standard error goes into a pipe while the tap lives: what
// reaches it is counted, and its first bytes kept.
class StderrTap
{
public:
    static constexpr std::size_t kKept = 256 * 1024;

    StderrTap()
    {
        int fds[2];
        EXPECT_EQ (0, ::pipe2 (fds, O_CLOEXEC));
        mRead = fds[0];
        std::fflush (stderr);
        mSaved = ::dup (STDERR_FILENO);
        ::dup2 (fds[1], STDERR_FILENO);
        ::close (fds[1]);
        mReader = std::thread ([this] { Read(); });
    }

    // Puts the standard error back: the count and the text are then final.
    void Stop()
    {
        if (mSaved < 0)
            return;
        std::fflush (stderr);
        ::dup2 (mSaved, STDERR_FILENO);
        ::close (mSaved);
        mSaved = -1;
        mStop = true;
        mReader.join();
        ::close (mRead);
    }

    ~StderrTap() { Stop(); }

    std::size_t bytes = 0;
    std::string text;

private:
    void Read()
    {
        std::vector<char> buffer (64 * 1024);
        for (;;)
        {
            pollfd ready { mRead, POLLIN, 0 };
            // A writer left behind would hold the pipe open: the stop ends
            // the reading once nothing more is ready.
            if (::poll (&ready, 1, 50) == 0)
            {
                if (mStop)
                    return;
                continue;
            }
            const ssize_t n = ::read (mRead, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            bytes += static_cast<std::size_t> (n);
            if (text.size() < kKept)
                text.append (buffer.data(), std::min (static_cast<std::size_t> (n), kKept - text.size()));
        }
    }

    int mRead = -1;
    int mSaved = -1;
    std::atomic<bool> mStop { false };
    std::thread mReader;
};

StringArrayT Words (std::initializer_list<const char*> words)
{
    StringArrayT argv;
    for (const char* word : words)
        argv.Add (word);
    return argv;
}

// A command line and the same as an argument vector.
struct Form
{
    const char* name;
    std::function<std::unique_ptr<ExternalCommand>()> make;
};

std::vector<Form> FormsOf (const char* line, std::initializer_list<const char*> argv)
{
    const StringArrayT words = Words (argv);
    return { { "command line", [line] { return std::make_unique<ExternalCommand> (StringT (line)); } },
             { "argument vector", [words] { return std::make_unique<ExternalCommand> (words); } } };
}

} // namespace command_streams_test

using namespace command_streams_test;

// A tool that prints without end on its standard error: what reaches the
// station's own standard error (its log) stays small, the first 4 KiB of it
// are kept and logged apart from the output, and the log says once what
// was dropped; the deadline ends it as any other.
TEST_F (HostCommandStreams, StandardErrorIsBoundedAndNeverTheStations)
{
    for (const Form& form : FormsOf ("yes 1>&2", { "sh", "-c", "yes 1>&2" }))
    {
        SCOPED_TRACE (form.name);
        std::unique_ptr<ExternalCommand> command = form.make();
        command->SetDeadlineMs (3000);
        const std::string name = command->GetCommand().GetCString();
        StderrTap tap;
        const int result = command->Execute();
        tap.Stop();
        EXPECT_EQ (0, result);
        EXPECT_EQ (-1, command->GetExitStatus());
        EXPECT_LT (tap.bytes, 32u * 1024) << "the tool's chatter reached the station's standard error";
        EXPECT_STREQ ("", command->GetOutput().GetCString()) << "standard error is no output";
        std::string kept;
        for (std::size_t i = 0; i < kErrorKeptLines; ++i)
            kept += "y\n";
        EXPECT_TRUE (kept == command->GetErrorOutput().GetCString())
            << "not the first 4 KiB: " << std::string (command->GetErrorOutput().GetCString()).substr (0, 100);
        EXPECT_TRUE (Contains (tap.text, "Command ended after its deadline of 3000 ms: " + name + "\n")) << tap.text.substr (0, 500);
        EXPECT_TRUE (Contains (tap.text, "Standard error of " + name + ":\n  y\n  y\n"));
        EXPECT_EQ (1, CountOf (tap.text, "Standard error beyond 4096 bytes dropped ("));
        // Every line kept is logged, and no more.
        EXPECT_EQ (static_cast<int> (kErrorKeptLines), CountOf (tap.text, "  y\n"));
    }
}

// Output and standard error stay apart: a reader of the output (a version,
// a boot-loader variable) never sees a tool's warnings; the warnings are
// logged after the run, each line on a line of its own.
TEST_F (HostCommandStreams, OutputAndStandardErrorStayApart)
{
    for (const Form& form : FormsOf ("echo out; echo warning 1>&2; echo again 1>&2; exit 3",
                                     { "sh", "-c", "echo out; echo warning 1>&2; echo again 1>&2; exit 3" }))
    {
        SCOPED_TRACE (form.name);
        std::unique_ptr<ExternalCommand> command = form.make();
        const std::string name = command->GetCommand().GetCString();
        StderrTap tap;
        const int result = command->Execute();
        tap.Stop();
        EXPECT_EQ (1, result);
        EXPECT_EQ (0x300, command->GetExitStatus());
        EXPECT_STREQ ("out\n", command->GetOutput().GetCString());
        EXPECT_STREQ ("warning\nagain\n", command->GetErrorOutput().GetCString());
        EXPECT_TRUE (Contains (tap.text, "Starting command: " + name + "\nout\nExit status: 768\nStandard error of "
                                             + name + ":\n  warning\n  again\n"))
            << tap.text;
        EXPECT_FALSE (Contains (tap.text, "beyond"));
    }
}

// A tool that reads its standard input gets an empty one at once, whatever
// the station's own is: here a pipe held open with a line in it, which the
// tool would wait on to its deadline, or read.
TEST_F (HostCommandStreams, StandardInputIsEmptyWhateverTheStationsIs)
{
    int fds[2];
    ASSERT_EQ (0, ::pipe (fds));
    ASSERT_EQ (7, ::write (fds[1], "secret\n", 7));
    const int savedInput = ::dup (STDIN_FILENO);
    ::dup2 (fds[0], STDIN_FILENO);
    ::close (fds[0]);
    for (const Form& form : FormsOf ("cat", { "cat" }))
    {
        SCOPED_TRACE (form.name);
        std::unique_ptr<ExternalCommand> command = form.make();
        command->SetDeadlineMs (10000);
        EXPECT_EQ (1, command->Execute()) << "it waited on the station's input";
        EXPECT_EQ (0, command->GetExitStatus());
        EXPECT_STREQ ("", command->GetOutput().GetCString()) << "it read the station's input";
    }
    ::dup2 (savedInput, STDIN_FILENO);
    ::close (savedInput);
    ::close (fds[1]);
}

// Under a terminal (the station started from one, as scripts/run does), a
// command runs in a process group of its own, in the background: reading
// the terminal would stop it (SIGTTIN) until its deadline. The child below
// runs in a session of its own on a pseudo-terminal, this program again
// with only the child's case; it passes only when its "cat" ends at once.
TEST (CommandStreamsUnderTerminal, AToolThatReadsItsInputIsNeverStoppedByTheTerminal)
{
    int master = -1;
    const pid_t child = ::forkpty (&master, nullptr, nullptr, nullptr);
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        ::setenv (kChildVariable, "1", 1);
        const char* argv[] = { "/proc/self/exe", "--gtest_filter=CommandStreamsUnderTerminalChild.*", "--gtest_color=no", nullptr };
        ::execv (argv[0], const_cast<char* const*> (argv));
        ::_exit (127);
    }
    // The child's output is read as it comes (a full terminal would hold it
    // up), until it ends; the bound only catches a hang.
    std::string output;
    int status = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (120);
    for (;;)
    {
        pollfd ready { master, POLLIN, 0 };
        if (::poll (&ready, 1, 20) > 0)
        {
            char buffer[4096];
            const ssize_t n = ::read (master, buffer, sizeof (buffer));
            if (n > 0)
                output.append (buffer, static_cast<std::size_t> (n));
        }
        if (::waitpid (child, &status, WNOHANG) == child)
            break;
        if (std::chrono::steady_clock::now() > end)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
            ADD_FAILURE() << "the child did not end";
            break;
        }
    }
    ::close (master);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << output;
    EXPECT_TRUE (Contains (output, "[  PASSED  ] 1 test")) << output;
}

TEST (CommandStreamsUnderTerminalChild, CatEndsAtOnce)
{
    if (std::getenv (kChildVariable) == nullptr)
        GTEST_SKIP() << "runs only as the terminal case's child";
    ASSERT_TRUE (::isatty (STDIN_FILENO));
    ASSERT_EQ (::getpgrp(), ::tcgetpgrp (STDIN_FILENO)) << "the child is the terminal's foreground";
    const BoardPlatform saved = GetBoardPlatform();
    GetBoardPlatform() = MakeHostBoardPlatform();
    for (const Form& form : FormsOf ("cat", { "cat" }))
    {
        SCOPED_TRACE (form.name);
        std::unique_ptr<ExternalCommand> command = form.make();
        command->SetDeadlineMs (10000);
        EXPECT_EQ (1, command->Execute()) << "stopped by the terminal until its deadline";
        EXPECT_EQ (0, command->GetExitStatus());
    }
    GetBoardPlatform() = saved;
}
