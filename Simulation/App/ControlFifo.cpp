#include "ControlFifo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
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
    if (::pipe2 (mWake, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        std::cerr << "Cannot make the control FIFO's wake-up pipe: " << std::strerror (errno) << std::endl;
        ::unlink (mPath.c_str());
        return;
    }
    mCreated = true;
    mThread = std::thread ([this] { Run(); });
}

ControlFifo::~ControlFifo()
{
    if (! mCreated)
        return;
    // The reader waits in poll, never in open or read: a writer that keeps
    // the FIFO open cannot hold up the stop.
    const char stop = 1;
    while (::write (mWake[1], &stop, 1) < 0 && errno == EINTR)
    {
    }
    mThread.join();
    ::close (mWake[0]);
    ::close (mWake[1]);
    ::unlink (mPath.c_str());
}

void LineSplitter::Take (const char* data, std::size_t size, const Handler& handler, const DropHandler& dropped)
{
    while (size > 0)
    {
        const auto* end = static_cast<const char*> (std::memchr (data, '\n', size));
        const std::size_t part = end != nullptr ? static_cast<std::size_t> (end - data) : size;
        if (! mDropping)
        {
            // One byte more than the bound may be the CR of a CR LF.
            if (mPending.size() + part > kMaxLine + 1)
            {
                mDropping = true;
                mPending.clear();
                mPending.shrink_to_fit();
                if (dropped)
                    dropped();
            }
            else
                mPending.append (data, part);
        }
        if (end == nullptr)
            return;
        if (! mDropping)
            Hand (handler, dropped);
        mDropping = false;
        mPending.clear();
        data += part + 1;
        size -= part + 1;
    }
}

void LineSplitter::Finish (const Handler& handler, const DropHandler& dropped)
{
    if (! mDropping && ! mPending.empty())
        Hand (handler, dropped);
    mDropping = false;
    mPending.clear();
}

void LineSplitter::Hand (const Handler& handler, const DropHandler& dropped)
{
    // The pending text is the line, and keeps its room for the next one;
    // it goes whatever the handler does.
    struct Clear
    {
        std::string& text;
        ~Clear() { text.clear(); }
    } clear { mPending };
    if (! mPending.empty() && mPending.back() == '\r')
        mPending.pop_back();
    // What was kept for a CR was a byte too many.
    if (mPending.size() <= kMaxLine)
        handler (mPending);
    else if (dropped)
        dropped();
}

void WriteControlReport (const std::string& text)
{
    const std::string line = text + "\n";
    std::fwrite (line.data(), 1, line.size(), stderr);
    std::fflush (stderr);
}

void ControlFifo::Handle (const std::string& line) const
{
    try
    {
        mHandler (line);
    }
    catch (const std::exception& e)
    {
        WriteControlReport ("control: cannot use the line \"" + line + "\": " + e.what());
    }
    catch (...)
    {
        WriteControlReport ("control: cannot use the line \"" + line + "\": unknown exception");
    }
}

int ControlFifo::OpenForReading() const
{
    for (;;)
    {
        // Non-blocking: a reader does not wait for a writer, and until one
        // has come and gone poll reports nothing on the descriptor.
        const int fd = ::open (mPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR)
        {
            if (fd < 0)
                std::cerr << "Cannot open the control FIFO: " << std::strerror (errno) << std::endl;
            return fd;
        }
    }
}

void ControlFifo::Run()
{
    int fd = OpenForReading();
    LineSplitter lines;
    const LineSplitter::Handler handle = [this] (const std::string& line) { Handle (line); };
    const LineSplitter::DropHandler dropped = [] {
        WriteControlReport ("control: dropped a line longer than " + std::to_string (LineSplitter::kMaxLine) + " bytes");
    };
    while (fd >= 0)
    {
        pollfd fds[2] = { { fd, POLLIN, 0 }, { mWake[0], POLLIN, 0 } };
        if (::poll (fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            std::cerr << "Cannot wait on the control FIFO: " << std::strerror (errno) << std::endl;
            break;
        }
        if (fds[1].revents != 0)
            break;
        if (fds[0].revents == 0)
            continue;
        // One read per wait: writers that keep the pipe full cannot hold
        // off a stop.
        char buffer[4096];
        const ssize_t n = ::read (fd, buffer, sizeof (buffer));
        if (n > 0)
            lines.Take (buffer, static_cast<std::size_t> (n), handle, dropped);
        if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR)))
            continue;
        // Every writer has left. The next descriptor opens before this one
        // closes: a writer that arrives in between finds a reader, and what it
        // writes stays in the pipe for the new descriptor.
        const int next = OpenForReading();
        ::close (fd);
        fd = next;
        // A last line without its line end still counts once the writer left.
        lines.Finish (handle, dropped);
    }
    if (fd >= 0)
        ::close (fd);
}

} // namespace Sim
} // namespace KZ
