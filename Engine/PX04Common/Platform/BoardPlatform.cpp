#include "PX04Common/Platform/BoardPlatform.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <map>
#include <mutex>
#include <thread>

extern char** environ;

namespace KZ
{
namespace PX04
{

namespace
{

std::mutex& RootMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& RootText()
{
    static std::string root;
    return root;
}

int HostOpen (const char* path, int flags) { return ::open (path, flags | O_CLOEXEC); }
int HostClose (int fd) { return ::close (fd); }
int HostIoctl (int fd, unsigned long request, void* arg) { return ::ioctl (fd, request, arg); }
void* HostMmap (void* address, std::size_t length, int protection, int flags, int fd, off_t offset)
{
    return ::mmap (address, length, protection, flags, fd, offset);
}
int HostMunmap (void* address, std::size_t length) { return ::munmap (address, length); }

// Children of openCommand and openProgram, by their stream.
std::mutex& ChildMutex()
{
    static std::mutex mutex;
    return mutex;
}

// A child and the read end of its standard error, until taken.
struct Child
{
    pid_t pid = -1;
    FILE* errors = nullptr;
};

std::map<FILE*, Child>& Children()
{
    static std::map<FILE*, Child> children;
    return children;
}

// Killed children that had not gone within the wait: reaped once they have
// (ChildMutex held).
std::vector<pid_t>& LeftBehind()
{
    static std::vector<pid_t> children;
    return children;
}

// How long a killed command is given to be gone before it is left behind.
constexpr unsigned kKilledCommandWaitMs = 500;

int WaitFor (pid_t pid)
{
    int status = 0;
    for (;;)
    {
        if (::waitpid (pid, &status, 0) >= 0)
            return status;
        if (errno != EINTR)
            return -1;
    }
}

// Reaps pid once it has ended, waiting at most ms: false while it runs on.
// The status is -1 when the child cannot be waited for.
bool WaitWithin (pid_t pid, unsigned ms, int& status)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    auto pause = std::chrono::milliseconds (1);
    for (;;)
    {
        const pid_t reaped = ::waitpid (pid, &status, WNOHANG);
        if (reaped == pid)
            return true;
        if (reaped < 0 && errno != EINTR)
        {
            status = -1;
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return false;
        std::this_thread::sleep_for (std::min<std::chrono::steady_clock::duration> (pause, end - now));
        pause = std::min (pause * 2, std::chrono::milliseconds (20));
    }
}

// Whether pid ends within ms, waiting no longer once the flag (when given) is
// set: 1 when it has ended, 0 while it runs on, -1 when it cannot be waited
// for. An ended child stays unreaped, so that neither its number nor its
// group's can be taken by another process meanwhile.
int EndsWithin (pid_t pid, unsigned ms, const std::atomic<bool>* cancel)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    auto pause = std::chrono::milliseconds (1);
    for (;;)
    {
        siginfo_t info {};
        if (::waitid (P_PID, static_cast<id_t> (pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
        {
            if (info.si_pid == pid)
                return 1;
        }
        else if (errno != EINTR)
            return -1;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end || (cancel != nullptr && cancel->load()))
            return 0;
        std::this_thread::sleep_for (std::min<std::chrono::steady_clock::duration> (pause, end - now));
        pause = std::min (pause * 2, std::chrono::milliseconds (20));
    }
}

void ReapLeftBehind()
{
    std::vector<pid_t>& children = LeftBehind();
    for (auto child = children.begin(); child != children.end();)
    {
        int status = 0;
        const pid_t reaped = ::waitpid (*child, &status, WNOHANG);
        child = reaped == 0 ? child + 1 : children.erase (child);
    }
}

// Spawns argv with its standard input from /dev/null (a tool that reads it
// ends at once, and never stops on the terminal's input as a background
// process group would), its standard output on outFd and its standard error
// on errFd: its pid, or -1 with errno set. The child leads a process group
// of its own, which a kill of the group ends with everything it started.
pid_t Spawn (const char* const* argv, int outFd, int errFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The pipes' descriptors are close-on-exec: only the copies stay.
    posix_spawn_file_actions_adddup2 (&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, errFd, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup (&attributes, 0);
    pid_t pid = -1;
    const int error = ::posix_spawnp (&pid, argv[0], &actions, &attributes, const_cast<char* const*> (argv), environ);
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    if (error != 0)
    {
        errno = error;
        return -1;
    }
    return pid;
}

void CloseAll (std::initializer_list<int> fds)
{
    const int error = errno;
    for (const int fd : fds)
        if (fd >= 0)
            ::close (fd);
    errno = error;
}

// argv in a process group of its own, its standard output on the stream and
// its standard error on a pipe of its own (Children).
FILE* OpenStream (const char* const* argv)
{
    if (argv == nullptr || argv[0] == nullptr)
    {
        errno = EINVAL;
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock (ChildMutex());
        ReapLeftBehind();
    }
    int out[2];
    int err[2];
    if (::pipe2 (out, O_CLOEXEC) != 0)
        return nullptr;
    if (::pipe2 (err, O_CLOEXEC) != 0)
    {
        CloseAll ({ out[0], out[1] });
        return nullptr;
    }
    const pid_t pid = Spawn (argv, out[1], err[1]);
    CloseAll ({ out[1], err[1] });
    if (pid < 0)
    {
        CloseAll ({ out[0], err[0] });
        return nullptr;
    }
    FILE* stream = ::fdopen (out[0], "r");
    FILE* errors = stream != nullptr ? ::fdopen (err[0], "r") : nullptr;
    if (errors == nullptr)
    {
        const int error = errno;
        if (stream != nullptr)
            ::fclose (stream);
        else
            ::close (out[0]);
        ::close (err[0]);
        ::kill (-pid, SIGKILL);
        WaitFor (pid);
        errno = error;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock (ChildMutex());
    Children()[stream] = Child { pid, errors };
    return stream;
}

FILE* HostOpenCommand (const char* commandLine)
{
    const char* argv[] = { "/bin/sh", "-c", commandLine, nullptr };
    return OpenStream (argv);
}

FILE* HostOpenProgram (const char* const* argv) { return OpenStream (argv); }

int HostCloseCommand (FILE* stream, unsigned waitMs, const std::atomic<bool>* cancel)
{
    pid_t pid = -1;
    FILE* errors = nullptr;
    {
        std::lock_guard<std::mutex> lock (ChildMutex());
        auto found = Children().find (stream);
        if (found != Children().end())
        {
            pid = found->second.pid;
            errors = found->second.errors;
            Children().erase (found);
        }
    }
    // Not taken: nobody reads it.
    if (errors != nullptr)
        ::fclose (errors);
    if (pid < 0)
    {
        errno = ECHILD;
        return -1;
    }
    // A command still writing sees its output go nowhere.
    ::fclose (stream);
    const int ended = EndsWithin (pid, waitMs, cancel);
    if (ended < 0)
        return -1;
    // Whatever is left of its group goes too, once its first process has
    // ended as well: what it started may hold the output open or run on.
    ::kill (-pid, SIGKILL);
    if (ended > 0)
        return WaitFor (pid);
    int status = 0;
    if (! WaitWithin (pid, kKilledCommandWaitMs, status))
    {
        std::lock_guard<std::mutex> lock (ChildMutex());
        LeftBehind().push_back (pid);
    }
    return -1;
}

FILE* HostTakeErrorStream (FILE* stream)
{
    std::lock_guard<std::mutex> lock (ChildMutex());
    auto found = Children().find (stream);
    if (found == Children().end())
        return nullptr;
    FILE* errors = found->second.errors;
    found->second.errors = nullptr;
    return errors;
}

} // namespace

namespace
{
bool HostPhysicalMemorySize (std::uint64_t& bytes)
{
    const long pages = ::sysconf (_SC_PHYS_PAGES);
    const long pageSize = ::sysconf (_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return false;
    bytes = static_cast<std::uint64_t> (pages) * static_cast<std::uint64_t> (pageSize);
    return true;
}

// Truncated and written in one go where it can: a kernel attribute takes
// its value from one write.
bool HostWriteFile (const char* path, const char* data, std::size_t size)
{
    const int fd = ::open (path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool written = WriteAllBytes (fd, data, size);
    return ::close (fd) == 0 && written;
}
} // namespace

bool WriteAllBytes (int fd, const char* data, std::size_t size)
{
    for (std::size_t done = 0; done < size;)
    {
        const ssize_t n = ::write (fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t> (n);
    }
    return true;
}

BoardPlatform MakeHostBoardPlatform() noexcept
{
    BoardPlatform platform;
    platform.open = &HostOpen;
    platform.close = &HostClose;
    platform.ioctl = &HostIoctl;
    platform.mmap = &HostMmap;
    platform.munmap = &HostMunmap;
    platform.openCommand = &HostOpenCommand;
    platform.openProgram = &HostOpenProgram;
    platform.closeCommand = &HostCloseCommand;
    platform.takeErrorStream = &HostTakeErrorStream;
    platform.physicalMemorySize = &HostPhysicalMemorySize;
    platform.writeFile = &HostWriteFile;
    return platform;
}

BoardPlatform& GetBoardPlatform() noexcept
{
    static BoardPlatform platform = MakeHostBoardPlatform();
    return platform;
}

void SetBoardRoot (const std::string& root)
{
    std::string text = root;
    while (! text.empty() && text.back() == '/')
        text.pop_back();
    std::lock_guard<std::mutex> lock (RootMutex());
    RootText() = text;
}

std::string GetBoardRoot()
{
    std::lock_guard<std::mutex> lock (RootMutex());
    return RootText();
}

StringT BoardPath (const char* absolutePath)
{
    const std::string path = GetBoardRoot() + (absolutePath != nullptr ? absolutePath : "");
    return StringT (path.c_str());
}

StringT BoardPath (const StringT& absolutePath)
{
    return BoardPath (absolutePath.GetCString());
}

StringT QuoteShellWord (const StringT& text)
{
    std::string quoted = "'";
    for (const char* c = text.GetCString(); *c != '\0'; ++c)
    {
        if (*c == '\'')
            quoted += "'\\''";
        else
            quoted += *c;
    }
    quoted += "'";
    return StringT (quoted.c_str());
}

StringT BoardShellPath (const char* absolutePath)
{
    const std::string root = GetBoardRoot();
    // On the board the root is empty and the path reads as it always did.
    std::string text = root.empty() ? std::string() : QuoteShellWord (root.c_str()).GetCString();
    text += absolutePath != nullptr ? absolutePath : "";
    return StringT (text.c_str());
}

int RunProgram (const std::vector<std::string>& argv, CommandKind kind, const RCPtr<LCommandStop>& stop)
{
    StringArrayT words;
    for (const std::string& word : argv)
        words.Add (StringT (word.c_str()));
    ExternalCommand command (words);
    return RunForStatus (command, kind, stop);
}

} // namespace PX04
} // namespace KZ
