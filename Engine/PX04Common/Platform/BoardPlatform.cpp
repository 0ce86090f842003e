#include "PX04Common/Platform/BoardPlatform.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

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

// Children of openProgram, by their stream.
std::mutex& ChildMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<FILE*, pid_t>& Children()
{
    static std::map<FILE*, pid_t> children;
    return children;
}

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

// Spawns argv with its standard output on outFd (when >= 0); the child's pid
// or -1 with errno set.
pid_t Spawn (const char* const* argv, int outFd, int closeFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    if (outFd >= 0)
    {
        posix_spawn_file_actions_adddup2 (&actions, outFd, STDOUT_FILENO);
        posix_spawn_file_actions_addclose (&actions, outFd);
    }
    if (closeFd >= 0)
        posix_spawn_file_actions_addclose (&actions, closeFd);
    pid_t pid = -1;
    const int error = ::posix_spawnp (&pid, argv[0], &actions, nullptr, const_cast<char* const*> (argv), environ);
    posix_spawn_file_actions_destroy (&actions);
    if (error != 0)
    {
        errno = error;
        return -1;
    }
    return pid;
}

FILE* HostOpenCommand (const char* commandLine) { return ::popen (commandLine, "re"); }

FILE* HostOpenProgram (const char* const* argv)
{
    if (argv == nullptr || argv[0] == nullptr)
    {
        errno = EINVAL;
        return nullptr;
    }
    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return nullptr;
    const pid_t pid = Spawn (argv, fds[1], fds[0]);
    ::close (fds[1]);
    if (pid < 0)
    {
        const int error = errno;
        ::close (fds[0]);
        errno = error;
        return nullptr;
    }
    FILE* stream = ::fdopen (fds[0], "r");
    if (stream == nullptr)
    {
        const int error = errno;
        ::close (fds[0]);
        WaitFor (pid);
        errno = error;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock (ChildMutex());
    Children()[stream] = pid;
    return stream;
}

int HostCloseCommand (FILE* stream)
{
    pid_t pid = -1;
    {
        std::lock_guard<std::mutex> lock (ChildMutex());
        auto found = Children().find (stream);
        if (found != Children().end())
        {
            pid = found->second;
            Children().erase (found);
        }
    }
    if (pid < 0)
        return ::pclose (stream);
    ::fclose (stream);
    return WaitFor (pid);
}

int HostRunProgram (const char* const* argv)
{
    if (argv == nullptr || argv[0] == nullptr)
        return -1;
    const pid_t pid = Spawn (argv, -1, -1);
    if (pid < 0)
        return 0x7F00;
    return WaitFor (pid);
}

int HostRunScript (const char* script)
{
    const char* argv[] = { "/bin/sh", "-c", script, nullptr };
    const pid_t pid = Spawn (argv, -1, -1);
    if (pid < 0)
        return -1;
    return WaitFor (pid);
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
} // namespace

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
    platform.runScript = &HostRunScript;
    platform.runProgram = &HostRunProgram;
    platform.physicalMemorySize = &HostPhysicalMemorySize;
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

int RunProgram (const std::vector<std::string>& argv)
{
    std::vector<const char*> pointers;
    for (const std::string& arg : argv)
        pointers.push_back (arg.c_str());
    pointers.push_back (nullptr);
    return GetBoardPlatform().runProgram (pointers.data());
}

} // namespace PX04
} // namespace KZ
