#include "App/SimFiles.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KZ
{
namespace Sim
{

namespace
{

// Nothing there yet, or a regular file that may be replaced.
bool MayReplace (const std::string& path)
{
    struct stat info;
    if (::lstat (path.c_str(), &info) != 0)
        return errno == ENOENT;
    return S_ISREG (info.st_mode);
}

bool WriteAll (int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::write (fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t> (n);
    }
    return true;
}

// A new file of its own in folder (never one that was there), open for
// writing; -1 when none can be made.
int MakeTemporary (const std::string& folder, std::string& name)
{
    static std::atomic<unsigned> counter { 0 };
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        name = folder + "/.kz-part-" + std::to_string (::getpid()) + "-" + std::to_string (counter++);
        const int fd = ::open (name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The folder with every link and "." or ".." resolved; the part that does
// not exist yet is appended as it is written. Empty when nothing resolves.
std::string ResolvedFolder (const std::string& folder)
{
    std::string existing = folder, rest;
    for (;;)
    {
        if (char* resolved = ::realpath (existing.c_str(), nullptr))
        {
            std::string text (resolved);
            std::free (resolved);
            return text == "/" ? rest : text + rest;
        }
        const std::size_t slash = existing.find_last_of ('/');
        if (slash == std::string::npos || slash == 0)
            return {};
        rest = existing.substr (slash) + rest;
        existing.resize (slash);
    }
}

} // namespace

bool IsOwnedByRun (const std::string& runDir, const std::string& path)
{
    const std::size_t slash = path.find_last_of ('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr (0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr (slash + 1);
    const std::string run = ResolvedFolder (runDir);
    const std::string where = ResolvedFolder (folder);
    if (run.empty() || where.empty())
        return false;
    const std::string board = run + "/board";
    if (where == board || where.compare (0, board.size() + 1, board + "/") == 0)
        return true;
    return where == run && (name == "board" || name == "control" || name == "app.log");
}

bool WriteFileWhole (const std::string& path, const void* data, std::size_t size)
{
    const std::size_t slash = path.find_last_of ('/');
    if (path.empty() || path.back() == '/' || ! MayReplace (path))
        return false;
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "" : path.substr (0, slash);
    std::string temporary;
    const int fd = MakeTemporary (folder, temporary);
    if (fd < 0)
        return false;
    const bool written = WriteAll (fd, static_cast<const char*> (data), size);
    const bool closed = ::close (fd) == 0;
    // Looked at again just before: the name may have changed meanwhile.
    if (written && closed && MayReplace (path) && std::rename (temporary.c_str(), path.c_str()) == 0)
        return true;
    ::unlink (temporary.c_str());
    return false;
}

} // namespace Sim
} // namespace KZ
