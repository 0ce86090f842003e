/*
 * Plays the board's kernel and programs behind the PX04::BoardPlatform table, so that opening
 * devices, running commands and writing files through that table reach the state held here.
 * Install resets this state and puts the table in place; after that, descriptors are looked up in
 * nodes and programs by their base name in tools. A command runs on a thread of its own and
 * answers through a socket, and closing its stream waits for the status or kills it. The recursive
 * lock guards devices, tools and settings, while hangLock guards what makes calls wait.
 * InstallSimulatedBoard copies the file tree first and installs after that.
 */
#include "SimulatedBoard.h"
#include "SimulatedBoardImpl.h"

#include "PX04Common/Platform/BoardPlatform.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

namespace KZ
{
namespace Sim
{

namespace
{

// What the kernel's RTC_SET_TIME accepts: a real date from 1970 and a time
// of day; 31 February is refused with EINVAL as on the board.
bool IsValidRtcTime (const rtc_time& time)
{
    static const int kDays[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // The month is checked before it indexes kDays. Years count from 1900 and months from 0, so
    // February 2024 is 124 and 1: 2024 divides by 4 but not by 100, and the limit becomes 29 days.
    if (time.tm_year < 70 || time.tm_mon < 0 || time.tm_mon > 11 || time.tm_mday < 1)
        return false;
    const int year = time.tm_year + 1900;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int days = kDays[time.tm_mon] + (time.tm_mon == 1 && leap ? 1 : 0);
    return time.tm_mday <= days && time.tm_hour >= 0 && time.tm_hour < 24 && time.tm_min >= 0 && time.tm_min < 60
           && time.tm_sec >= 0 && time.tm_sec < 60;
}

SimulatedBoard::Impl& State()
{
    return SimulatedBoard::Get().GetImpl();
}

std::string Basename (const std::string& path)
{
    const std::size_t slash = path.rfind ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

//==============================================================================
// Device nodes.
int SimOpen (const char* path, int)
{
    SimulatedBoard::Impl& impl = State();
    std::lock_guard<std::recursive_mutex> lock (impl.lock);
    const std::string boardPath = impl.ToBoardPath (path != nullptr ? path : "");
    struct stat status;
    // The path has to lie under the board's root and also exist in the tree there, so deleting a
    // node's file makes the device go away.
    if (boardPath.empty() || ::stat (path, &status) != 0)
    {
        errno = ENOENT;
        return -1;
    }
    // Block is what remains: a path under /dev/ that is not one of the three named nodes counts as
    // a block device. An existing file elsewhere in the tree is refused with EACCES.
    SimNode kind = SimNode::Block;
    if (boardPath == "/dev/rtc")
        kind = SimNode::Rtc;
    else if (boardPath == "/dev/i2c-1")
        kind = SimNode::I2c;
    else if (boardPath == "/dev/fb0")
        kind = SimNode::FrameBuffer;
    else if (boardPath.compare (0, 5, "/dev/") != 0)
    {
        errno = EACCES;
        return -1;
    }
    // A descriptor of our own, so that numbers stay unique and closable.
    const int fd = ::eventfd (0, EFD_CLOEXEC);
    if (fd < 0)
        return -1;
    // SimIoctl, SimMmap and SimClose know a descriptor by this entry alone. The board path is kept
    // because the size of a block device is looked up by it.
    impl.nodes[fd] = { kind, boardPath };
    return fd;
}

int SimClose (int fd)
{
    SimulatedBoard::Impl& impl = State();
    std::lock_guard<std::recursive_mutex> lock (impl.lock);
    // A descriptor that was not opened here is left open and reported as EBADF, so a stray number
    // cannot close some other file of the process.
    if (impl.nodes.erase (fd) == 0)
    {
        errno = EBADF;
        return -1;
    }
    return ::close (fd);
}

int I2cTransfer (SimulatedBoard::Impl& impl, i2c_rdwr_ioctl_data* data)
{
    if (data == nullptr || data->msgs == nullptr || data->nmsgs == 0)
    {
        errno = EINVAL;
        return -1;
    }
    if (impl.hubFails)
    {
        errno = EREMOTEIO;
        return -1;
    }
    // All addresses are checked before the first message is carried out, so a transfer with one
    // wrong address leaves no record and fills no buffer.
    for (unsigned i = 0; i < data->nmsgs; ++i)
        if (data->msgs[i].addr != 0x2D)
        {
            errno = ENXIO;
            return -1;
        }
    for (unsigned i = 0; i < data->nmsgs; ++i)
    {
        i2c_msg& message = data->msgs[i];
        SimI2cMessage record;
        record.address = message.addr;
        record.read = (message.flags & I2C_M_RD) != 0;
        if (record.read)
        {
            // Each read message starts again at the first byte of the reply, and bytes past its
            // end read as 0. With a 16-byte reply, a read of 20 bytes ends in four zeros.
            for (unsigned b = 0; b < message.len; ++b)
                message.buf[b] = b < impl.hubReply.size() ? impl.hubReply[b] : 0;
        }
        // Recorded after the buffer is filled, so the record of a read holds what the caller
        // received.
        record.bytes.assign (message.buf, message.buf + message.len);
        impl.hubMessages.Add (record);
    }
    return static_cast<int> (data->nmsgs);
}

int SimIoctl (int fd, unsigned long request, void* arg)
{
    SimulatedBoard::Impl& impl = State();
    std::lock_guard<std::recursive_mutex> lock (impl.lock);
    auto found = impl.nodes.find (fd);
    if (found == impl.nodes.end())
    {
        errno = EBADF;
        return -1;
    }
    // A request that the node's kind does not handle breaks out of the switch to ENOTTY, the usual
    // answer of a kernel driver to an unknown ioctl. A block device without a configured size ends
    // there too.
    switch (found->second.first)
    {
        case SimNode::Rtc:
            if (request == RTC_RD_TIME)
            {
                const rtc_time now = impl.RtcNow();
                std::memcpy (arg, &now, sizeof (rtc_time));
                return 0;
            }
            if (request == RTC_SET_TIME)
            {
                rtc_time time;
                std::memcpy (&time, arg, sizeof (time));
                if (! IsValidRtcTime (time))
                {
                    errno = EINVAL;
                    return -1;
                }
                impl.SetRtc (time);
                return 0;
            }
            break;
        case SimNode::I2c:
            if (request == I2C_RDWR)
                return I2cTransfer (impl, static_cast<i2c_rdwr_ioctl_data*> (arg));
            break;
        case SimNode::FrameBuffer:
            if (request == FBIOGET_VSCREENINFO)
            {
                std::memcpy (arg, &impl.fbVariable, sizeof (impl.fbVariable));
                return 0;
            }
            if (request == FBIOGET_FSCREENINFO)
            {
                std::memcpy (arg, &impl.fbFixed, sizeof (impl.fbFixed));
                return 0;
            }
            break;
        case SimNode::Block:
            if (request == BLKGETSIZE64)
            {
                auto size = impl.blockSizes.find (found->second.second);
                if (size == impl.blockSizes.end())
                    break;
                std::memcpy (arg, &size->second, sizeof (std::uint64_t));
                return 0;
            }
            break;
    }
    errno = ENOTTY;
    return -1;
}

void* SimMmap (void*, std::size_t length, int, int, int fd, off_t offset)
{
    SimulatedBoard::Impl& impl = State();
    std::lock_guard<std::recursive_mutex> lock (impl.lock);
    auto found = impl.nodes.find (fd);
    if (found == impl.nodes.end() || found->second.first != SimNode::FrameBuffer || impl.fbMapFails || offset != 0
        || length > impl.fbMemory.size())
    {
        errno = EINVAL;
        return MAP_FAILED;
    }
    // The caller gets the vector's own storage, so what it draws shows at once in
    // GetFrameBufferMemory. ConfigureFrameBuffer may move that storage, so it belongs before a
    // mapping is made, not during its use.
    return impl.fbMemory.data();
}

int SimMunmap (void* address, std::size_t)
{
    SimulatedBoard::Impl& impl = State();
    std::lock_guard<std::recursive_mutex> lock (impl.lock);
    // Nothing is released, since the memory belongs to the board; a later mapping finds the
    // picture as it was left.
    if (address != impl.fbMemory.data())
    {
        errno = EINVAL;
        return -1;
    }
    return 0;
}

//==============================================================================
// Commands opened as streams run their tool on a thread of their own, as a
// board's process runs beside its reader: the output goes into a socket the
// caller reads like a pipe, and the status waits for the close.
std::vector<std::string> ArgvOf (const char* const* argv)
{
    std::vector<std::string> words;
    for (; argv != nullptr && *argv != nullptr; ++argv)
        words.push_back (*argv);
    return words;
}

std::string JoinWords (const std::vector<std::string>& words)
{
    std::string text;
    // Words that contain spaces are not quoted here. The text goes into the call record, while the
    // tool receives the separate words.
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// The words of a command line; a script goes to the shell whole.
std::vector<std::string> WordsOf (const std::string& line)
{
    std::vector<std::string> words;
    // "a | b" cannot be split, so its words become sh, -c and the whole line, and the tool looked
    // up is sh. The assignment also drops whatever words the failed split had already collected.
    if (! SplitSimpleCommand (line, words))
        words = { "sh", "-c", line };
    return words;
}

// False once the reader has gone: the rest goes nowhere, never a SIGPIPE.
bool SendAll (int fd, const std::string& output)
{
    // The socket may take only part of the text at a time, so the loop goes on from what was sent.
    // It blocks while the reader is slow, so callers must not hold hangLock here.
    for (std::size_t sent = 0; sent < output.size();)
    {
        const ssize_t n = ::send (fd, output.data() + sent, output.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t> (n);
    }
    return true;
}

// The call whose tool runs on this thread, for the commands of its script.
struct CallOnThread
{
    // Null on threads that run no command; RunScriptCommand and Sleep then take the call as one
    // that cannot be killed.
    SimCommandRun* run = nullptr;
    int output = -1;
};
thread_local CallOnThread tCall;

// How long a killed call is given to end before it is left behind, as the
// board's runner gives a killed process.
constexpr auto kKilledCallWait = std::chrono::milliseconds (500);

// A call's tool on its own thread: its answer into the socket, then, for a
// tool made to chatter, lines without end until the reader goes, the call
// is killed or the tool is let be quiet.
void RunCall (SimulatedBoard::Impl& board, SimCommandRun& run, const SimTool& tool,
              const std::vector<std::string>& argv, int output)
{
    // Counted until the output is closed, so a call that was killed and left behind still shows in
    // GetRunningCalls while its thread goes on.
    ++board.runningCalls;
    std::string text;
    tCall = CallOnThread { &run, output };
    const int status = board.Run (tool, argv, text, run.killed);
    tCall = CallOnThread();
    bool open = SendAll (output, text);
    // Find gives no tool for an empty argv, so argv[0] exists here. A negative status means that
    // the call was killed, and then nothing more is printed.
    if (tool != nullptr && status >= 0)
    {
        const std::string name = Basename (argv[0]);
        std::string lines;
        for (int i = 0; i < 64; ++i)
            lines += name + ": still printing\n";
        // A reader that stops reading without closing holds this thread inside SendAll. Closing
        // the stream makes the send fail, which ends the loop.
        while (open && ! run.killed && board.Chatters (name))
            open = SendAll (output, lines);
    }
    ::close (output);
    --board.runningCalls;
    // The end is reported last and under the run's lock, so SimCloseCommand cannot miss it between
    // its test and its wait. The output is closed by then, so a reader gets its end of file
    // without asking for the status.
    std::lock_guard<std::mutex> ended (run.lock);
    run.status = status;
    run.ended = true;
    run.changed.notify_all();
}

FILE* StartCommand (SimulatedBoard::Impl& impl, bool viaShell, const std::string& text,
                    const std::vector<std::string>& argv)
{
    // Looked up on the caller's thread, so the call is on record before the stream is returned,
    // and also when opening the stream fails.
    const SimTool tool = impl.Find (viaShell, text, argv);
    int fds[2];
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return nullptr;
    ::shutdown (fds[0], SHUT_WR);
    // From here the stream owns fds[0]. The other end goes to the tool's thread, and RunCall
    // closes it.
    FILE* stream = ::fdopen (fds[0], "r");
    if (stream == nullptr)
    {
        // Closing the two ends may change errno, and the caller should see why fdopen failed.
        const int error = errno;
        ::close (fds[0]);
        ::close (fds[1]);
        errno = error;
        return nullptr;
    }
    // Shared by openCommands and the thread itself, so a thread that is left behind after a kill
    // still has valid memory to report into.
    const auto run = std::make_shared<SimCommandRun>();
    SimulatedBoard::Impl* board = &impl;
    const int output = fds[1];
    {
        std::lock_guard<std::mutex> lock (run->lock);
        run->thread = std::thread ([run, board, tool, argv, output] { RunCall (*board, *run, tool, argv, output); });
    }
    std::lock_guard<std::recursive_mutex> lock (impl.lock);
    impl.openCommands[stream] = run;
    return stream;
}

FILE* SimOpenCommand (const char* commandLine)
{
    // A null or empty line has no words to split off, so it reaches sh -c as an empty script.
    const std::string line = commandLine != nullptr ? commandLine : "";
    return StartCommand (State(), true, line, WordsOf (line));
}

FILE* SimOpenProgram (const char* const* argv)
{
    const std::vector<std::string> words = ArgvOf (argv);
    if (words.empty())
    {
        errno = EINVAL;
        return nullptr;
    }
    return StartCommand (State(), false, JoinWords (words), words);
}

int SimCloseCommand (FILE* stream, unsigned waitMs, const std::atomic<bool>* cancel)
{
    SimulatedBoard::Impl& impl = State();
    std::shared_ptr<SimCommandRun> run;
    {
        // The entry is taken out under the board's lock, which is released before the wait; held
        // longer, it would block device calls and new commands until the tool ends. A second close
        // of the same stream finds no entry and gets ECHILD.
        std::lock_guard<std::recursive_mutex> lock (impl.lock);
        auto found = impl.openCommands.find (stream);
        if (found == impl.openCommands.end())
        {
            errno = ECHILD;
            return -1;
        }
        run = found->second;
        impl.openCommands.erase (found);
    }
    // Closed before the wait: a tool blocked in a send, or one that chatters, now fails to send
    // and can end by itself without a kill.
    std::fclose (stream);
    std::unique_lock<std::mutex> lock (run->lock);
    // A cancel is looked at every 20 ms: it has no way to wake this wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (waitMs);
    // With waitMs 50 the slices are 20, 20 and 10 ms. With waitMs 0 there is no wait at all, and a
    // call that has not ended yet goes straight to the kill.
    for (auto now = std::chrono::steady_clock::now(); ! run->ended && (cancel == nullptr || ! cancel->load()) && now < end;
         now = std::chrono::steady_clock::now())
        run->changed.wait_for (lock, std::min<std::chrono::steady_clock::duration> (std::chrono::milliseconds (20), end - now));
    int status = run->status;
    if (! run->ended)
    {
        // Killed: a call held in a hang or chattering ends, its thread and
        // socket with it, as a killed process goes with its pipe.
        lock.unlock();
        // The run's lock is let go for this, so that it and hangLock are not held together here.
        impl.Kill (*run);
        lock.lock();
        if (! run->changed.wait_for (lock, kKilledCallWait, [&run] { return run->ended; }))
        {
            // A tool that does not end even then is left behind.
            run->thread.detach();
            return -1;
        }
        // A killed call counts as failed even if its tool came to a normal end within the grace
        // time.
        status = -1;
    }
    lock.unlock();
    // The end is the last thing the thread reports, so this join has next to nothing left to wait
    // for.
    run->thread.join();
    return status;
}

// The tools print to their output only.
FILE* SimTakeErrorStream (FILE*)
{
    return nullptr;
}

bool SimPhysicalMemorySize (std::uint64_t& bytes)
{
    SimulatedBoard::Impl& impl = State();
    std::lock_guard<std::recursive_mutex> lock (impl.lock);
    // Zero stands for a size that cannot be read, and bytes is then left untouched.
    if (impl.physicalMemory == 0)
        return false;
    bytes = impl.physicalMemory;
    return true;
}

// The board's files are plain files here: written beside and renamed, so
// that they change at once as the kernel's attributes do.
bool SimWriteFile (const char* path, const char* data, std::size_t size)
{
    return path != nullptr && ReplaceBoardFile (path, std::string (data, size));
}

PX04::BoardPlatform MakeSimulatedPlatform()
{
    // These are plain function pointers without a context, so the functions that need the board
    // fetch it through State().
    PX04::BoardPlatform platform;
    platform.open = &SimOpen;
    platform.close = &SimClose;
    platform.ioctl = &SimIoctl;
    platform.mmap = &SimMmap;
    platform.munmap = &SimMunmap;
    platform.openCommand = &SimOpenCommand;
    platform.openProgram = &SimOpenProgram;
    platform.closeCommand = &SimCloseCommand;
    platform.takeErrorStream = &SimTakeErrorStream;
    platform.physicalMemorySize = &SimPhysicalMemorySize;
    platform.writeFile = &SimWriteFile;
    return platform;
}

} // namespace

//==============================================================================
SimTool SimulatedBoard::Impl::Find (bool viaShell, const std::string& text, const std::vector<std::string>& argv)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    SimCommandCall call;
    call.viaShell = viaShell;
    call.text = text;
    call.argv = argv;
    // Recorded before anything is looked up, so calls of missing programs, and calls made with no
    // board installed, are on record as well.
    calls.Add (std::move (call));
    if (argv.empty() || ! installed)
        return nullptr;
    // The folder is ignored: "/usr/bin/uname" and "uname" find the same tool. The caller gets a
    // copy, so removing or replacing the tool does not disturb a call that has already started.
    auto tool = tools.find (Basename (argv[0]));
    return tool == tools.end() ? nullptr : tool->second;
}

int SimulatedBoard::Impl::Run (const SimTool& tool, const std::vector<std::string>& argv, std::string& output,
                               const std::atomic<bool>& killed)
{
    // The wait status of exit code 127 (0x7F in the second byte), which a shell gives for a
    // command it cannot find.
    if (tool == nullptr)
        return 0x7F00;
    {
        const std::string name = Basename (argv[0]);
        // Held while the call waits but not while the tool runs, because the tool's own sleeps and
        // script commands take this lock again and it is not recursive.
        std::unique_lock<std::mutex> guard (hangLock);
        if (hangingTools.count (name) != 0 && ! killed)
        {
            ++hungCalls;
            hangChanged.notify_all();
            hangChanged.wait (guard, [this, &name, &killed] { return hangingTools.count (name) == 0 || killed; });
            --hungCalls;
        }
        // A call killed while it hung ends without its tool having run, so it leaves none of the
        // tool's effects behind.
        if (killed)
            return -1;
    }
    const int code = tool (argv, output);
    // Packed as a wait status: exit code 1 becomes 0x0100. As with a real process only the low
    // eight bits count, so 256 reads as success.
    return (code & 0xFF) << 8;
}

// Puts one command of a script through its hang, its sleep and its chatter, in that order. False
// means that the call was killed and the script should go no further.
bool SimulatedBoard::Impl::RunScriptCommand (const SimScriptCommand& command, std::string& output)
{
    static const std::atomic<bool> never { false };
    // The script's commands run on the thread of the call that started it, so that call's flag
    // decides here. A tool run outside such a thread gets a flag that stays false.
    const std::atomic<bool>& killed = tCall.run != nullptr ? tCall.run->killed : never;
    std::unique_lock<std::mutex> guard (hangLock);
    if (hangingTools.count (command.name) != 0 && ! killed)
    {
        ++hungCalls;
        hangChanged.notify_all();
        hangChanged.wait (guard, [this, &command, &killed] { return hangingTools.count (command.name) == 0 || killed; });
        --hungCalls;
    }
    // The script's own sleeps take the board's time.
    double seconds = 0;
    // The lock is handed on because SleepLocked waits on the same condition, so that a kill can
    // cut the sleep short.
    if (command.name == "sleep" && ! killed && SleepSeconds (command.words, seconds))
        SleepLocked (guard, seconds, killed);
    if (chattyTools.count (command.name) == 0 || killed)
        return ! killed;
    // It answers and then prints without end: the script goes no further
    // until it is quiet. What the script printed before goes first.
    bool open = command.shown && tCall.run != nullptr;
    std::string lines;
    for (int i = 0; i < 64; ++i)
        lines += command.name + ": still printing\n";
    if (open)
    {
        // Sending may block on a slow reader, and Kill and SetToolChatters need this lock to end
        // the chatter.
        guard.unlock();
        open = SendAll (tCall.output, output);
        // Emptied once sent, or RunCall would send the same text again when the tool returns.
        output.clear();
        guard.lock();
    }
    // With no reader to print to, the loop sleeps on the condition instead of spinning; a kill or
    // SetToolChatters wakes it to look again.
    while (! killed && chattyTools.count (command.name) != 0)
    {
        if (open)
        {
            guard.unlock();
            open = SendAll (tCall.output, lines);
            guard.lock();
        }
        else
            hangChanged.wait (guard);
    }
    return ! killed;
}

bool SimulatedBoard::Impl::SleepLocked (std::unique_lock<std::mutex>& guard, double boardSeconds,
                                        const std::atomic<bool>& killed)
{
    // Past any command's deadline: a sleep that long ends only when killed.
    const double seconds = std::min (boardSeconds * timeScale, 1.0e6);
    const auto end = std::chrono::steady_clock::now()
                     + std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (seconds));
    // A kill wakes the wait (Kill notifies under this lock).
    hangChanged.wait_until (guard, end, [&killed, end] { return killed || std::chrono::steady_clock::now() >= end; });
    return ! killed;
}

bool SimulatedBoard::Impl::Sleep (double boardSeconds)
{
    static const std::atomic<bool> never { false };
    const std::atomic<bool>& killed = tCall.run != nullptr ? tCall.run->killed : never;
    std::unique_lock<std::mutex> guard (hangLock);
    return SleepLocked (guard, boardSeconds, killed);
}

void SimulatedBoard::Impl::Kill (SimCommandRun& run)
{
    std::lock_guard<std::mutex> guard (hangLock);
    // Set under hangLock although it is atomic: otherwise it could fall between a waiter's test
    // and its sleep, and the wake would be lost. RunCall reads it without the lock, hence the
    // atomic.
    run.killed = true;
    hangChanged.notify_all();
}

bool SimulatedBoard::Impl::Chatters (const std::string& program)
{
    std::lock_guard<std::mutex> guard (hangLock);
    return chattyTools.count (program) != 0;
}

std::string SimulatedBoard::Impl::ToBoardPath (const std::string& path) const
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    // With the root "/tmp/b", "/tmp/b/dev/rtc" gives "/dev/rtc". "/tmp/bar/dev/rtc" shares the
    // prefix but has no slash after it, so it gives an empty string, as does the root itself.
    if (root.empty() || path.size() <= root.size() || path.compare (0, root.size(), root) != 0
        || path[root.size()] != '/')
        return std::string();
    return path.substr (root.size());
}

SimulatedBoard::SimulatedBoard() : mImpl (new Impl())
{
}

SimulatedBoard& SimulatedBoard::Get()
{
    // Never destroyed: threads may still reach the seam at exit.
    static SimulatedBoard* board = new SimulatedBoard();
    return *board;
}

void SimulatedBoard::Install (const std::string& root)
{
    {
        std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
        // "/tmp/b/" becomes "/tmp/b", because ToBoardPath expects the slash directly after the
        // root. A lone "/" stays as it is.
        const std::string cleaned = root.size() > 1 && root.back() == '/' ? root.substr (0, root.size() - 1) : root;
        mImpl->root = cleaned;
        mImpl->installed = true;
        mImpl->tools.clear();
        mImpl->calls.Clear();
        mImpl->mounts.clear();
        // The state is reset, but the power-off and gadget handlers are not touched here and carry
        // over to the new board.
        mImpl->poweredOff = false;
        mImpl->audioGadget = false;
        mImpl->hubMessages.Clear();
        mImpl->hubFails = false;
        mImpl->hubReply.fill (0);
        mImpl->blockSizes.clear();
        mImpl->blockSizes["/dev/mmcblk1"] = 7818182656ull; // an 8 GB eMMC
        mImpl->physicalMemory = 2147483648ull;
        // 31 December 2023, 23:59:58.
        mImpl->rtc = rtc_time();
        mImpl->rtc.tm_year = 123;
        mImpl->rtc.tm_mon = 11;
        mImpl->rtc.tm_mday = 31;
        mImpl->rtc.tm_hour = 23;
        mImpl->rtc.tm_min = 59;
        mImpl->rtc.tm_sec = 58;
        mImpl->rtcSetAtMs = 0;
        // Without a counter the clock stands still at the time above until SetRtcCounter supplies
        // one.
        mImpl->clockMs = nullptr;
        mImpl->hostSeconds = nullptr;
        mImpl->fbMapFails = false;
        // Takes the same lock again, which the recursive mutex allows. It has to follow the
        // clearing of the tools above.
        AddDefaultTools();
    }
    {
        // Calls held by a former board's hang go on.
        std::lock_guard<std::mutex> lock (mImpl->hangLock);
        mImpl->hangingTools.clear();
        mImpl->chattyTools.clear();
        mImpl->timeScale = 1.0;
        mImpl->hangChanged.notify_all();
    }
    // A line of 800 pixels at 4 bytes is 3200 bytes, so the memory comes to 3200 x 1280 = 4096000
    // bytes.
    ConfigureFrameBuffer (800, 1280, 3200, 32);
    PX04::SetBoardRoot (mImpl->root);
    PX04::GetBoardPlatform() = MakeSimulatedPlatform();
}

void SimulatedBoard::Uninstall()
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    // From here Find gives no tool, so a new command ends with exit code 127. Calls already
    // started hold their own copy of the tool and go on.
    mImpl->installed = false;
    mImpl->tools.clear();
    mImpl->hostSeconds = nullptr;
    mImpl->root = kNoBoardRoot;
    PX04::SetBoardRoot (kNoBoardRoot);
    // Still the simulated table: with nothing installed it refuses everything.
    PX04::GetBoardPlatform() = MakeSimulatedPlatform();
}

std::string SimulatedBoard::GetRoot() const
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    return mImpl->root;
}

void SimulatedBoard::AddTool (const std::string& name, SimTool tool)
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    // A tool of the same name is replaced.
    mImpl->tools[name] = std::move (tool);
}

void SimulatedBoard::RemoveTool (const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    mImpl->tools.erase (name);
}

void SimulatedBoard::ClearTools()
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    mImpl->tools.clear();
}

void SimulatedBoard::AddDefaultTools()
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    // The qualifier is needed: inside the class the plain name means this method, which takes no
    // argument.
    Sim::AddDefaultTools (*mImpl);
}

bool SimulatedBoard::HasTool (const std::string& name) const
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    return mImpl->tools.count (name) != 0;
}

void SimulatedBoard::SetToolHangs (const std::string& name, bool hangs)
{
    std::lock_guard<std::mutex> lock (mImpl->hangLock);
    // The name need not belong to a known tool. A hang holds calls, and commands of scripts, that
    // begin after it is set; a tool already past that point runs on. Clearing it releases those
    // that are held.
    if (hangs)
        mImpl->hangingTools.insert (name);
    else
        mImpl->hangingTools.erase (name);
    mImpl->hangChanged.notify_all();
}

void SimulatedBoard::SetToolChatters (const std::string& name, bool chatters)
{
    std::lock_guard<std::mutex> lock (mImpl->hangLock);
    if (chatters)
        mImpl->chattyTools.insert (name);
    else
        mImpl->chattyTools.erase (name);
    // A script's command chattering where nothing shows waits on it.
    mImpl->hangChanged.notify_all();
}

std::vector<std::string> SimulatedBoard::GetHangingTools() const
{
    std::lock_guard<std::mutex> lock (mImpl->hangLock);
    return std::vector<std::string> (mImpl->hangingTools.begin(), mImpl->hangingTools.end());
}

std::vector<std::string> SimulatedBoard::GetChattyTools() const
{
    std::lock_guard<std::mutex> lock (mImpl->hangLock);
    return std::vector<std::string> (mImpl->chattyTools.begin(), mImpl->chattyTools.end());
}

int SimulatedBoard::GetHungCalls() const
{
    std::lock_guard<std::mutex> lock (mImpl->hangLock);
    return mImpl->hungCalls;
}

int SimulatedBoard::GetRunningCalls() const
{
    // Atomic, so it can be read without either lock.
    return mImpl->runningCalls.load();
}

void SimulatedBoard::SetTimeScale (double scale)
{
    std::lock_guard<std::mutex> lock (mImpl->hangLock);
    // NaN is sorted out first because clamp would let it through. A negative scale becomes 0,
    // which ends sleeps at once. A sleep already under way keeps the end it worked out when it
    // began.
    mImpl->timeScale = std::isfinite (scale) ? std::clamp (scale, 0.0, kMaxTimeScale) : 1.0;
}

double SimulatedBoard::GetTimeScale() const
{
    std::lock_guard<std::mutex> lock (mImpl->hangLock);
    return mImpl->timeScale;
}

std::vector<SimCommandCall> SimulatedBoard::GetCalls() const
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    return mImpl->calls.Kept();
}

std::uint64_t SimulatedBoard::GetCallCount() const
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    return mImpl->calls.Total();
}

void SimulatedBoard::ClearCalls()
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    mImpl->calls.Clear();
}

std::map<std::string, std::string> SimulatedBoard::GetMounts() const
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    return mImpl->mounts;
}

// Mounts the partitions of attached USB media by calling the mount tool directly, past Find and
// Run: no call is recorded by them, and a hang set on mount does not hold it. Returns how many
// mounts succeeded, 0 without a mount tool.
int SimulatedBoard::MountAttachedMedia()
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    const auto mount = mImpl->tools.find ("mount");
    if (mount == mImpl->tools.end())
        return 0;
    std::error_code error;
    std::vector<std::string> partitions;
    // If the folder is missing, the error code is set and the loop has nothing to walk, so the
    // result is 0.
    for (const auto& entry : std::filesystem::directory_iterator (mImpl->ToRootPath ("/dev/disk/by-path"), error))
    {
        const std::string name = entry.path().filename().string();
        // Takes partitions on USB and passes over whole disks, whose names lack "-part".
        if (name.find ("-usb-") == std::string::npos || name.find ("-part") == std::string::npos)
            continue;
        const std::filesystem::path target = std::filesystem::read_symlink (entry.path(), error);
        // A link to "../../sda1" gives "sda1". An entry that is not a readable link is left out.
        if (! error)
            partitions.push_back (target.filename().string());
    }
    // Folder order is unspecified; sorting makes the mounts come in the same order on each run.
    std::sort (partitions.begin(), partitions.end());
    int mounted = 0;
    for (const std::string& partition : partitions)
    {
        const std::string device = mImpl->ToRootPath ("/dev/" + partition);
        std::ifstream file (device);
        std::string type;
        std::string output;
        // The first word in a device's file is its file system type. If sda1 holds "vfat", this
        // runs mount -t vfat with dev/sda1 and media/sda1 under the root. An empty or unreadable
        // file is skipped.
        if (file >> type && mount->second ({ "mount", "-t", type, device, mImpl->ToRootPath ("/media/" + partition) }, output) == 0)
            ++mounted;
    }
    return mounted;
}

bool SimulatedBoard::IsPoweredOff() const
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    return mImpl->poweredOff;
}

void SimulatedBoard::SetPowerOffHandler (std::function<void()> handler)
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    mImpl->powerOffHandler = std::move (handler);
}

bool SimulatedBoard::HasAudioGadget() const
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    return mImpl->audioGadget;
}

void SimulatedBoard::SetAudioGadgetHandler (std::function<void (bool)> handler)
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    mImpl->audioGadgetHandler = std::move (handler);
}

void SimulatedBoard::Impl::SetAudioGadget (bool made)
{
    std::function<void (bool)> handler;
    {
        std::lock_guard<std::recursive_mutex> guard (lock);
        // Asking for the state it already has changes no file and calls no handler, so the handler
        // hears of changes alone.
        if (audioGadget == made)
            return;
        audioGadget = made;
        handler = audioGadgetHandler;
        const std::string gadget = root + "/sys/kernel/config/usb_gadget/g1";
        std::error_code error;
        if (made)
        {
            // The folder must exist before UDC can be written in it, since ReplaceBoardFile makes
            // no folders.
            std::filesystem::create_directories (gadget, error);
            ReplaceBoardFile (gadget + "/UDC", "ff580000.usb\n");
        }
        else
            std::filesystem::remove_all (gadget, error);
    }
    // Called on a copy after this method has released its lock, so the handler can be replaced
    // meanwhile without pulling it away under the call.
    if (handler)
        handler (made);
}

void SimulatedBoard::SetRtcTime (const rtc_time& time)
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    // Goes past IsValidRtcTime, which is applied in the ioctl, so a caller here has to pass a real
    // date itself.
    mImpl->SetRtc (time);
}

rtc_time SimulatedBoard::GetRtcTime() const
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    return mImpl->RtcNow();
}

void SimulatedBoard::SetRtcCounter (std::function<std::int64_t()> monotonicMs)
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    // The clock goes on from where it stands under the old counter.
    const rtc_time now = mImpl->RtcNow();
    mImpl->clockMs = std::move (monotonicMs);
    // Sets the time against the new counter, whose zero may lie elsewhere. If the old one had gone
    // from 2000 to 5000 ms, the clock has already moved 3 seconds, and these are kept while the
    // new count starts from here.
    mImpl->SetRtc (now);
}

void SimulatedBoard::WriteCpuCounters (std::uint64_t uptimeMs)
{
    // Each core's share of busy time in percent, split user 3 : system 1;
    // the counts the board had at start-up lie underneath.
    static const unsigned kBusyPercent[4] = { 23, 11, 37, 6 };
    static const std::uint64_t kStart[4][2] = { { 1393, 3871 }, { 1102, 4145 }, { 1135, 4110 }, { 1075, 4124 } };
    // One tick is 10 ms. After 100000 ms core 0 has 10000 ticks, 2300 of them busy: 575 go to
    // system, 1725 to user (3118 with the start count) and 7700 to idle (11571).
    const std::uint64_t ticks = uptimeMs / 10;
    std::uint64_t cores[4][3] = {};
    std::uint64_t sums[3] = {};
    for (int c = 0; c < 4; ++c)
    {
        const std::uint64_t busy = ticks * kBusyPercent[c] / 100;
        // User time gets what the division by 4 leaves over, so the three columns together grow by
        // exactly the ticks passed and rounding loses none.
        cores[c][0] = kStart[c][0] + busy - busy / 4;
        cores[c][1] = busy / 4;
        cores[c][2] = kStart[c][1] + ticks - busy;
        for (int k = 0; k < 3; ++k)
            sums[k] += cores[c][k];
    }
    // The columns are user, nice, system and idle, with nice fixed at 0. The first line adds up
    // the four cores, so the total agrees with the lines below it.
    std::string text = "cpu  " + std::to_string (sums[0]) + " 0 " + std::to_string (sums[1]) + " "
                       + std::to_string (sums[2]) + " 0 0 0 0 0 0\n";
    for (int c = 0; c < 4; ++c)
        text += "cpu" + std::to_string (c) + " " + std::to_string (cores[c][0]) + " 0 " + std::to_string (cores[c][1])
                + " " + std::to_string (cores[c][2]) + " 0 0 0 0 0 0\n";
    text += "ctxt 1990473\nbtime 1062191376\nprocesses 2915\nprocs_running 1\nprocs_blocked 0\n";

    std::string path;
    {
        std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
        // The ticker may still run after Uninstall; it then writes nothing.
        if (! mImpl->installed)
            return;
        path = mImpl->ToRootPath ("/proc/stat");
    }
    // Written after the lock is released, so slow file access does not hold up device calls.
    ReplaceBoardFile (path, text);
}

//==============================================================================
namespace
{
// rtc_time and tm name the same date fields.
template <class From, class To>
void CopyDate (const From& from, To& to)
{
    to.tm_year = from.tm_year;
    to.tm_mon = from.tm_mon;
    to.tm_mday = from.tm_mday;
    to.tm_hour = from.tm_hour;
    to.tm_min = from.tm_min;
    to.tm_sec = from.tm_sec;
}

std::int64_t RtcSeconds (const rtc_time& time)
{
    tm broken {};
    CopyDate (time, broken);
    // timegm reads the fields as UTC, so the host's time zone does not shift the board's clock.
    return static_cast<std::int64_t> (::timegm (&broken));
}
} // namespace

rtc_time SimulatedBoard::Impl::RtcNow() const
{
    if (clockMs == nullptr)
        return rtc;
    // Set at 1000 ms and read at 4500 ms, the clock is 3 seconds on; the half second is dropped. A
    // counter that has gone backwards counts as no time passed.
    const std::int64_t elapsedMs = clockMs() - rtcSetAtMs;
    const time_t at = static_cast<time_t> (RtcSeconds (rtc) + (elapsedMs > 0 ? elapsedMs / 1000 : 0));
    tm now {};
    if (::gmtime_r (&at, &now) == nullptr)
        return rtc;
    // Starts from the stored time because CopyDate leaves out the weekday, the day of the year and
    // the daylight flag, which so keep their stored values.
    rtc_time out = rtc;
    CopyDate (now, out);
    return out;
}

void SimulatedBoard::Impl::SetRtc (const rtc_time& time)
{
    rtc = time;
    rtcSetAtMs = clockMs != nullptr ? clockMs() : 0;
    // The file holds the distance to the host's clock, not the time: a clock set one hour ahead
    // stores 3600. That way the clock seems to have run on while the simulation was off.
    if (hostSeconds != nullptr && installed)
        ReplaceBoardFile (ToRootPath (kRtcOffsetFile), std::to_string (RtcSeconds (time) - hostSeconds()) + "\n");
}

void SimulatedBoard::KeepRtcAcrossStarts (std::function<std::int64_t()> hostSeconds)
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    // Install clears this, so KeepRtcAcrossStarts has to be called after it. It is set before the
    // file is read, so that SetRtc below can already store the offset.
    mImpl->hostSeconds = std::move (hostSeconds);
    if (mImpl->hostSeconds == nullptr)
        return;
    std::ifstream stream (mImpl->ToRootPath (kRtcOffsetFile));
    std::string text;
    std::getline (stream, text);
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise be taken for a bad file.
    errno = 0;
    const long long offset = std::strtoll (text.c_str(), &end, 10);
    // A clock that was never set, or a file that says nothing sound, keeps
    // the clock where it stands.
    if (text.empty() || *end != '\0' || errno != 0)
        return;
    const time_t at = static_cast<time_t> (mImpl->hostSeconds() + offset);
    tm broken {};
    // The same lower bound as IsValidRtcTime: an offset that leads to before 1970 is ignored.
    if (::gmtime_r (&at, &broken) == nullptr || broken.tm_year < 70)
        return;
    rtc_time time = mImpl->rtc;
    CopyDate (broken, time);
    mImpl->SetRtc (time);
}

//==============================================================================
struct SimCpuCounterTicker::State
{
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
};

SimCpuCounterTicker::SimCpuCounterTicker (std::uint32_t intervalMs) : mState (new State())
{
    const auto started = std::chrono::steady_clock::now();
    auto uptime = [started] {
        return static_cast<std::uint64_t> (
            std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started).count());
    };
    // Written on the constructing thread, so with a board installed the first counters are there
    // before the constructor returns and a reader need not wait for one interval.
    SimulatedBoard::Get().WriteCpuCounters (0);
    // The thread works on this pointer, not on the ticker; the destructor deletes the state after
    // the join.
    State* state = mState;
    mState->thread = std::thread ([state, intervalMs, uptime] {
        std::unique_lock<std::mutex> lock (state->lock);
        // Runs the body each time the interval passes without a stop, and leaves the loop as soon
        // as stop is set, without waiting for the interval to end.
        while (! state->wake.wait_for (lock, std::chrono::milliseconds (intervalMs), [state] { return state->stop; }))
        {
            // Let go while the file is written, so the destructor can set stop meanwhile.
            lock.unlock();
            SimulatedBoard::Get().WriteCpuCounters (uptime());
            lock.lock();
        }
    });
}

SimCpuCounterTicker::~SimCpuCounterTicker()
{
    {
        std::lock_guard<std::mutex> lock (mState->lock);
        mState->stop = true;
    }
    mState->wake.notify_all();
    mState->thread.join();
    delete mState;
}

void SimulatedBoard::SetHubPortStates (const std::array<std::uint8_t, 8>& states)
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    // The eight ports fill bytes 4 to 11 of the reply; the bytes around them stay as they were.
    for (std::size_t p = 0; p < states.size(); ++p)
        mImpl->hubReply[4 + p] = states[p];
}

void SimulatedBoard::SetHubReply (const std::array<std::uint8_t, 16>& reply)
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    mImpl->hubReply = reply;
}

void SimulatedBoard::SetHubFails (bool fails)
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    mImpl->hubFails = fails;
}

std::vector<SimI2cMessage> SimulatedBoard::GetHubMessages() const
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    return mImpl->hubMessages.Kept();
}

void SimulatedBoard::SetBlockDeviceSize (const std::string& boardPath, std::uint64_t bytes)
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    // Keyed by the path as the board sees it, such as "/dev/mmcblk1" without the root, because
    // SimIoctl looks it up that way.
    mImpl->blockSizes[boardPath] = bytes;
}

void SimulatedBoard::SetPhysicalMemorySize (std::uint64_t bytes)
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    mImpl->physicalMemory = bytes;
}

void SimulatedBoard::ConfigureFrameBuffer (unsigned width, unsigned height, unsigned lineLength, unsigned bitsPerPixel)
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    mImpl->fbVariable = fb_var_screeninfo();
    mImpl->fbVariable.xres = mImpl->fbVariable.xres_virtual = width;
    mImpl->fbVariable.yres = mImpl->fbVariable.yres_virtual = height;
    mImpl->fbVariable.bits_per_pixel = bitsPerPixel;
    mImpl->fbFixed = fb_fix_screeninfo();
    mImpl->fbFixed.line_length = lineLength;
    // Widened before the multiplication so that large sizes do not overflow. The whole memory is
    // filled anew, so an earlier picture is gone even if the size stays the same.
    mImpl->fbMemory.assign (static_cast<std::size_t> (lineLength) * height, 0xEE);
}

void SimulatedBoard::SetFrameBufferMapFails (bool fails)
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    mImpl->fbMapFails = fails;
}

std::vector<std::uint8_t> SimulatedBoard::GetFrameBufferMemory() const
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    return mImpl->fbMemory;
}

void SimulatedBoard::FillFrameBuffer (std::uint8_t value)
{
    std::lock_guard<std::recursive_mutex> lock (mImpl->lock);
    std::fill (mImpl->fbMemory.begin(), mImpl->fbMemory.end(), value);
}

//==============================================================================
std::string GetBoardRootSource()
{
    return KZ_BOARD_ROOT_SOURCE;
}

namespace
{
// Folders of the board that keep what was written in them across starts;
// everything else of the seed starts afresh, as on a board after a reboot.
bool KeptAcrossStarts (const std::filesystem::path& relative)
{
    // Compares the first folder as a whole: "var/lib/x" is kept, "variable/x" and "etc/var" are
    // not.
    return ! relative.empty() && *relative.begin() == "var";
}
} // namespace

// Copies the board tree from source into destination without following links in it, and checks the
// source before it changes anything. On failure it returns false with the reason in why, if given,
// and what was copied up to then stays.
bool SeedBoardRoot (const std::string& destination, const std::string& source, std::string* why)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // Reads error by reference at the moment of the call, so it has to be called before error is
    // cleared or reused.
    auto fail = [&] (const char* what, const fs::path& path) {
        if (why != nullptr)
            *why = std::string (what) + " " + path.string() + ": "
                   + (error ? error.message() : std::string ("not a folder"));
        return false;
    };
    if (! fs::is_directory (source, error))
        return fail ("no board tree at", source);
    // The board tree is the run's own: a link in its place goes (its target
    // untouched) rather than being written through.
    const bool link = fs::is_symlink (fs::symlink_status (destination, error));
    // A destination that does not exist yet can set error as well, which is no failure here.
    error.clear();
    if (link && ! fs::remove (destination, error))
        return fail ("cannot remove the link", destination);
    fs::create_directories (destination, error);
    if (error || ! fs::is_directory (fs::symlink_status (destination, error)))
        return fail ("cannot make", destination);
    // A board's /tmp starts empty after a reboot.
    const fs::path tmp = fs::path (destination) / "tmp";
    const bool tmpFolder = fs::is_directory (fs::symlink_status (tmp, error));
    error.clear();
    if (tmpFolder)
    {
        // Stepped by hand because increment reports through error, where a range-based loop would
        // throw.
        for (fs::directory_iterator it (tmp, error), end; ! error && it != end; it.increment (error))
        {
            fs::remove_all (it->path(), error);
            if (error)
                return fail ("cannot empty", tmp);
        }
        if (error)
            return fail ("cannot empty", tmp);
    }
    fs::recursive_directory_iterator it (source, error), end;
    // Walks the seed and not the destination, so outside tmp a file that only the destination has
    // stays. A folder comes before its contents, so the target's parent is already there.
    for (; ! error && it != end; it.increment (error))
    {
        // With the source "/s", "/s/etc/fstab" gives "etc/fstab".
        const fs::path relative = it->path().lexically_relative (source);
        const fs::path target = fs::path (destination) / relative;
        const fs::file_status seed = it->symlink_status (error);
        if (error)
            return fail ("cannot read", it->path());
        const fs::file_status there = fs::symlink_status (target, error);
        error.clear();
        if (fs::is_directory (seed))
        {
            // A link or file where the seed has a folder goes; a folder stays.
            if (fs::exists (there) && ! fs::is_directory (there))
                fs::remove (target, error);
            if (! error)
                fs::create_directories (target, error);
            if (error)
                return fail ("cannot make", target);
            continue;
        }
        // Only a regular file is kept; a link or folder where the seed has a file is replaced,
        // even under var.
        if (fs::exists (there) && KeptAcrossStarts (relative) && fs::is_regular_file (there))
            continue;
        // Never written through: a link left from the last run is replaced,
        // not followed out of the tree.
        if (fs::exists (there) || fs::is_symlink (there))
            fs::remove_all (target, error);
        if (error)
            return fail ("cannot replace", target);
        // Asked first because copy_file would follow the link and copy what it points to.
        // copy_file also refuses an existing target, which is why the old one was removed above.
        if (fs::is_symlink (seed))
            fs::copy_symlink (it->path(), target, error);
        else
            fs::copy_file (it->path(), target, error);
        if (error)
            return fail ("cannot copy", target);
    }
    // The loop also ends when a step fails, so an incomplete walk must not pass for a finished
    // copy.
    if (error)
        return fail ("cannot read the board tree at", source);
    return true;
}

bool InstallSimulatedBoard (const std::string& destination, std::string* why)
{
    // Seeded before anything is installed: if the copy fails, the board installed so far stays in
    // force.
    if (! SeedBoardRoot (destination, GetBoardRootSource(), why))
        return false;
    SimulatedBoard::Get().Install (destination);
    return true;
}

//==============================================================================
bool ReplaceBoardFile (const std::string& path, const std::string& text)
{
    // One writer at a time: two writers of one file would share the name
    // beside it, and one could rename the other's half-written text in.
    static std::mutex writers;
    std::lock_guard<std::mutex> writing (writers);
    struct stat status;
    mode_t mode = 0644;
    // lstat does not follow links, so a link at the path counts as no file: the rename below
    // replaces it with a plain file of mode 0644 and leaves its target alone.
    if (::lstat (path.c_str(), &status) == 0 && ! S_ISLNK (status.st_mode))
    {
        // As a write into the file itself would be: refused where it is not
        // writable, and the file keeps its mode.
        const int probe = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0)
            return false;
        ::close (probe);
        mode = status.st_mode & 07777;
    }
    const std::string partial = path + ".new";
    ::unlink (partial.c_str());
    // O_EXCL insists on a new file, which is why a leftover of the same name was unlinked first.
    // The mode stays at 0600 until the text is complete.
    const int fd = ::open (partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // fchmod is not subject to the umask, so the file gets exactly the wanted mode.
    const bool written = PX04::WriteAllBytes (fd, text.data(), text.size()) && ::fchmod (fd, mode) == 0;
    // close comes first in the condition so that it runs in each case. The rename happens only
    // when the text was written whole; otherwise the old file stays as it was and the partial one
    // is removed.
    if (::close (fd) == 0 && written && std::rename (partial.c_str(), path.c_str()) == 0)
        return true;
    ::unlink (partial.c_str());
    return false;
}

// Splits a line that needs no shell: mount -t vfat "/a b" gives four words, the last with its
// space. Returns false where a real shell would have to expand, redirect or join; words may then
// be partly filled.
bool SplitSimpleCommand (const std::string& line, std::vector<std::string>& words)
{
    words.clear();
    std::string word;
    // Kept apart from whether word is empty, so that '' and "" count as empty words instead of
    // vanishing.
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i)
    {
        const char c = line[i];
        if (c == '\'')
        {
            const std::size_t end = line.find ('\'', i + 1);
            if (end == std::string::npos)
                return false;
            // Between single quotes everything is literal, backslashes included.
            word += line.substr (i + 1, end - i - 1);
            inWord = true;
            i = end;
        }
        else if (c == '"')
        {
            ++i;
            for (; i < line.size() && line[i] != '"'; ++i)
            {
                if (line[i] == '$' || line[i] == '`')
                    return false;
                // Between double quotes a backslash is dropped before these four characters alone;
                // in "a\n" both the backslash and the n stay.
                if (line[i] == '\\' && i + 1 < line.size() && std::strchr ("\"\\$`", line[i + 1]) != nullptr)
                    ++i;
                word += line[i];
            }
            if (i >= line.size())
                return false;
            inWord = true;
        }
        else if (c == '\\')
        {
            if (i + 1 >= line.size())
                return false;
            word += line[++i];
            inWord = true;
        }
        else if (c == ' ' || c == '\t')
        {
            if (inWord)
                words.push_back (word);
            word.clear();
            inWord = false;
        }
        else if (std::strchr ("|&;<>()`$\n*?[", c) != nullptr || (c == '#' && ! inWord))
        {
            // A # is refused only at the start of a word, where it opens a comment; "a#b" is one
            // word. A zero byte is refused too, since strchr also finds the terminator of its
            // list.
            return false;
        }
        else
        {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back (word);
    // A line of nothing but blanks has no program to run and counts as not simple.
    return ! words.empty();
}

} // namespace Sim
} // namespace KZ
