#include "ControlFifo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace KZ
{
namespace Sim
{

ControlFifo::ControlFifo (std::string path, std::function<void (const std::string&)> handler)
    : mPath (std::move (path)), mHandler (std::move (handler))
{
    ::unlink (mPath.c_str());
    if (::mkfifo (mPath.c_str(), 0600) != 0)
    {
        std::cerr << "Cannot make the control FIFO " << mPath << ": " << std::strerror (errno) << std::endl;
        return;
    }
    mCreated = true;
    mThread = std::thread ([this] { Run(); });
}

ControlFifo::~ControlFifo()
{
    if (! mCreated)
        return;
    mStop = true;
    // The reader may wait in open for a writer: become one for a moment.
    const int fd = ::open (mPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close (fd);
    mThread.join();
    ::unlink (mPath.c_str());
}

void ControlFifo::TakeLines (std::string& pending, const char* data, std::size_t size,
                             const std::function<void (const std::string&)>& handler)
{
    pending.append (data, size);
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find ('\n', start)) != std::string::npos; start = end + 1)
    {
        std::string line = pending.substr (start, end - start);
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
        handler (line);
    }
    pending.erase (0, start);
}

void ControlFifo::Run()
{
    while (! mStop)
    {
        const int fd = ::open (mPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
        {
            if (errno == EINTR)
                continue;
            std::cerr << "Cannot open the control FIFO: " << std::strerror (errno) << std::endl;
            return;
        }
        std::string pending;
        char buffer[4096];
        for (;;)
        {
            const ssize_t n = ::read (fd, buffer, sizeof (buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || mStop)
                break;
            TakeLines (pending, buffer, static_cast<std::size_t> (n), mHandler);
        }
        ::close (fd);
        // A last line without its line end still counts once the writer left.
        if (! pending.empty() && ! mStop)
            mHandler (pending);
    }
}

} // namespace Sim
} // namespace KZ
