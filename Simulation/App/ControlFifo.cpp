#include "ControlFifo.h"

#include <cerrno>
#include <chrono>
#include <csignal>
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

namespace
{
// Plain files moved aside before the FIFO takes the path: a writer that
// makes one file after another as fast as they go cannot hold up the start.
constexpr int kMaxMovesAside = 64;

std::string ErrorText (int error)
{
    return std::strerror (error);
}

// Moves the plain file at path to a name of its own beside it (on the same
// file system, so a writer that has it open keeps writing into it). False
// with why when it cannot; true with an empty aside when the file went
// meanwhile.
bool MoveAside (const std::string& path, std::string& aside, std::string& whyNot)
{
    // mkstemp's placeholder makes the name unique; the move replaces it.
    std::string name = path + ".unread-XXXXXX";
    const int placeholder = ::mkostemp (name.data(), O_CLOEXEC);
    if (placeholder < 0)
    {
        whyNot = "no name beside it for the plain file there: " + ErrorText (errno);
        return false;
    }
    ::close (placeholder);
    if (::rename (path.c_str(), name.c_str()) != 0)
    {
        const int error = errno;
        ::unlink (name.c_str());
        if (error == ENOENT)
            return true;
        whyNot = "cannot move the plain file there aside: " + ErrorText (error);
        return false;
    }
    aside = name;
    return true;
}
} // namespace

ControlFifo::ControlFifo (std::string path, std::function<void (const std::string&)> handler)
    : mPath (std::move (path)), mHandler (std::move (handler))
{
    std::string whyNot;
    if (! MakeFifo (whyNot))
    {
        std::cerr << "Cannot make the control FIFO " << mPath << ": " << whyNot << std::endl;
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

bool ControlFifo::MakeFifo (std::string& whyNot)
{
    // A stand may write to the path before the session listens (a plain file
    // then). The file is moved aside, not replaced: a writer either wrote
    // into it (it is read below) or opens the FIFO. One that makes a new
    // plain file between the move and mkfifo has it moved aside in turn.
    for (int move = 0; move <= kMaxMovesAside; ++move)
    {
        struct stat info;
        if (::lstat (mPath.c_str(), &info) == 0)
        {
            if (! S_ISREG (info.st_mode))
                ::unlink (mPath.c_str()); // a stale FIFO or a link: replaced
            else if (move == kMaxMovesAside)
                break;
            else
            {
                std::string aside;
                if (! MoveAside (mPath, aside, whyNot))
                    return false;
                if (! aside.empty())
                    mEarly.push_back (aside);
            }
        }
        if (::mkfifo (mPath.c_str(), 0600) == 0)
            return true;
        const int error = errno;
        if (error != EEXIST || ::lstat (mPath.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        {
            whyNot = ErrorText (error);
            return false;
        }
    }
    whyNot = "a plain file came back at the path " + std::to_string (kMaxMovesAside) + " times while the FIFO was made";
    return false;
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

bool ControlFifo::CarryEarlyLines()
{
    const LineSplitter::Handler handle = [this] (const std::string& line) { Handle (line); };
    const LineSplitter::DropHandler dropped = [] {
        WriteControlReport ("control: dropped a line longer than " + std::to_string (LineSplitter::kMaxLine) + " bytes");
    };
    for (std::size_t i = 0; i < mEarly.size(); ++i)
    {
        const std::string& aside = mEarly[i];
        const int fd = ::open (aside.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
        {
            WriteControlReport ("control: cannot read what was written to " + mPath
                                + " before the session listened (moved to " + aside + "): " + ErrorText (errno));
            continue;
        }
        // A writer that opened the file before it was moved aside may still
        // be writing. A read lease is granted only while nobody has the file
        // open for writing. Were one to open it while the lease is held, the
        // kernel would signal this process: SIGURG's default is to ignore it
        // (SIGIO's would end the process).
        ::fcntl (fd, F_SETSIG, SIGURG);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (kEarlyWriterWaitMs);
        std::string doubt;
        for (;;)
        {
            if (::fcntl (fd, F_SETLEASE, F_RDLCK) == 0)
            {
                ::fcntl (fd, F_SETLEASE, F_UNLCK);
                break;
            }
            if (errno != EAGAIN)
            {
                doubt = "whether a writer still has it open cannot be told (" + ErrorText (errno)
                        + "): what it holds now is carried";
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline)
            {
                doubt = "a writer still has it open after " + std::to_string (kEarlyWriterWaitMs / 1000)
                        + " s: what it holds now is carried, a line written to it later is lost";
                break;
            }
            pollfd wake = { mWake[0], POLLIN, 0 };
            if (::poll (&wake, 1, 10) > 0)
            {
                WriteControlReport ("control: the session ended before the lines written to " + mPath
                                    + " before it listened were carried (they stay in " + aside + ")");
                ::close (fd);
                return false;
            }
        }
        WriteControlReport ("control: carrying first what was written to " + mPath + " before the session listened"
                            + (doubt.empty() ? std::string() : "; " + doubt));
        LineSplitter lines;
        for (;;)
        {
            char buffer[4096];
            const ssize_t n = ::read (fd, buffer, sizeof (buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                if (n < 0)
                    WriteControlReport ("control: cannot read on in " + aside + ": " + ErrorText (errno));
                break;
            }
            // After a stop the handler refuses at once what needs the
            // application: the file is read to its end all the same.
            lines.Take (buffer, static_cast<std::size_t> (n), handle, dropped);
        }
        lines.Finish (handle, dropped);
        ::close (fd);
        ::unlink (aside.c_str());
    }
    mEarly.clear();
    return true;
}

void ControlFifo::Run()
{
    if (! CarryEarlyLines())
        return;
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
