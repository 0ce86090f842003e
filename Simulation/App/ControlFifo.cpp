#include "ControlFifo.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sys/inotify.h>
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

std::string KindOf (mode_t mode)
{
    if (S_ISDIR (mode))
        return "a directory";
    if (S_ISFIFO (mode))
        return "a FIFO";
    if (S_ISSOCK (mode))
        return "a socket";
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "a device node";
    return "another kind of file";
}

// A FIFO no session reads (one whose session ended without clearing up):
// a writer waiting to open it is let go before it is replaced.
void ReplaceStaleFifo (const std::string& path)
{
    const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close (fd);
    ::unlink (path.c_str());
    WriteControlReport ("control: replaced the FIFO no session read at " + path
                        + " (a writer waiting on it was let go; what it wrote is not carried)");
}

void DroppedLine()
{
    WriteControlReport ("control: dropped a line longer than " + std::to_string (LineSplitter::kMaxLine) + " bytes");
}
} // namespace

ControlFifo::ControlFifo (std::string path, Handler handler, LinePredicate beforeStart,
                          std::function<void()> carriedHanded)
    : mPath (std::move (path)), mHandler (std::move (handler)), mCarriedHanded (std::move (carriedHanded))
{
    std::string whyNot;
    if (! MakeFifo (whyNot))
    {
        std::cerr << "Cannot make the control FIFO " << mPath << ": " << whyNot << std::endl;
        CloseCarried (false);
        return;
    }
    if (::pipe2 (mWake, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        std::cerr << "Cannot make the control FIFO's wake-up pipe: " << std::strerror (errno) << std::endl;
        ::unlink (mPath.c_str());
        CloseCarried (false);
        return;
    }
    mCreated = true;
    OpenCarried();
    // The lines that take effect before the application starts (the
    // board's faults, its time): the start-up's board work comes after them.
    std::size_t handed = 0;
    while (beforeStart && handed < mEarly.size() && beforeStart (mEarly[handed]))
        Handle (mEarly[handed++], Source::carried);
    mEarly.erase (mEarly.begin(), mEarly.begin() + static_cast<std::ptrdiff_t> (handed));
    if (handed > 0)
        WriteControlReport ("control: " + std::to_string (handed) + " line(s) written to " + mPath
                            + " before the session listened were carried before the application started");
    if (beforeStart && ! mEarly.empty())
        WriteControlReport ("control: the start goes on before the line \"" + mEarly.front() + "\" written to " + mPath
                            + " before the session listened (it takes effect once the application runs): the "
                              "start-up's board work may come before it and the lines after it");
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
            if (S_ISLNK (info.st_mode))
                TakeLinkTarget();
            else if (S_ISFIFO (info.st_mode))
                ReplaceStaleFifo (mPath);
            else if (! S_ISREG (info.st_mode))
            {
                whyNot = "it is " + KindOf (info.st_mode) + " there, which the FIFO does not replace";
                return false;
            }
            else if (move == kMaxMovesAside)
                break;
            else
            {
                std::string aside;
                if (! MoveAside (mPath, aside, whyNot))
                    return false;
                if (! aside.empty())
                {
                    mCarried.push_back (std::make_unique<Carried>());
                    mCarried.back()->path = aside;
                    mCarried.back()->owned = true;
                }
            }
        }
        if (::mkfifo (mPath.c_str(), 0600) == 0)
            return true;
        const int error = errno;
        if (error != EEXIST)
        {
            whyNot = ErrorText (error);
            return false;
        }
    }
    whyNot = "a file came back at the path " + std::to_string (kMaxMovesAside) + " times while the FIFO was made";
    return false;
}

void ControlFifo::TakeLinkTarget()
{
    // The link is replaced, never written through; a regular file it points
    // to keeps its place and has its lines read.
    char target[PATH_MAX] = {};
    const ssize_t length = ::readlink (mPath.c_str(), target, sizeof (target) - 1);
    const std::string name = length > 0 ? std::string (target, static_cast<std::size_t> (length)) : std::string ("?");
    std::string why;
    struct stat info;
    int fd = -1;
    if (::stat (mPath.c_str(), &info) != 0)
        why = "which is not there (" + ErrorText (errno) + ")";
    else if (! S_ISREG (info.st_mode))
        why = "which is " + KindOf (info.st_mode) + ", no file of lines";
    else if ((fd = ::open (mPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) < 0)
        why = "which cannot be read (" + ErrorText (errno) + ")";
    char resolved[PATH_MAX] = {};
    if (fd >= 0 && ::realpath (mPath.c_str(), resolved) == nullptr)
        std::strcpy (resolved, name.c_str());
    ::unlink (mPath.c_str());
    if (fd < 0)
    {
        WriteControlReport ("control: " + mPath + " was a link to " + name + ", " + why
                            + ": nothing is carried from it (the FIFO replaces the link)");
        return;
    }
    mCarried.push_back (std::make_unique<Carried>());
    mCarried.back()->path = resolved;
    mCarried.back()->fd = fd;
}

void ControlFifo::OpenCarried()
{
    const LineSplitter::Handler keep = [this] (const std::string& line) { mEarly.push_back (line); };
    for (auto& file : mCarried)
    {
        if (file->fd < 0 && (file->fd = ::open (file->path.c_str(), O_RDONLY | O_CLOEXEC)) < 0)
        {
            WriteControlReport ("control: cannot read what was written to " + mPath
                                + " before the session listened (moved to " + file->path + "): " + ErrorText (errno));
            continue;
        }
        // Watched before the writers are looked for: a close after the look
        // is an event.
        if (mNotify < 0)
            mNotify = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        if (mNotify >= 0)
            file->watch = ::inotify_add_watch (mNotify, file->path.c_str(), IN_MODIFY | IN_CLOSE_WRITE);
        std::string doubt;
        const bool followed = file->watch >= 0 ? WriterHasOpen (*file, doubt)
                                               : (doubt = "it cannot be watched (" + ErrorText (errno) + ")", false);
        if (! doubt.empty())
            doubt = "; whether a writer still has it open cannot be told (" + doubt
                    + "): what it holds now is carried, a line written to it later is not";
        const std::string what = file->owned ? "what was written to " + mPath
                                             : "the lines of " + file->path + ", which " + mPath + " linked to,";
        WriteControlReport ("control: carrying first " + what + " before the session listened"
                            + (followed ? "; a writer still has it open: what it writes there is carried as it "
                                          "comes, until it closes it"
                                        : doubt));
        ReadCarried (*file, keep);
        if (! followed)
            FinishCarried (*file, keep);
    }
    DropFinished();
}

bool ControlFifo::WriterHasOpen (Carried& file, std::string& doubt) const
{
    // A read lease is granted only while nobody has the file open for
    // writing. Were one to open it while the lease is held, the kernel would
    // signal this process: SIGURG's default is to ignore it (SIGIO's would
    // end the process).
    ::fcntl (file.fd, F_SETSIG, SIGURG);
    if (::fcntl (file.fd, F_SETLEASE, F_RDLCK) == 0)
    {
        ::fcntl (file.fd, F_SETLEASE, F_UNLCK);
        return false;
    }
    if (errno != EAGAIN)
        doubt = ErrorText (errno);
    return errno == EAGAIN;
}

void ControlFifo::ReadCarried (Carried& file, const LineSplitter::Handler& sink)
{
    for (;;)
    {
        char buffer[4096];
        const ssize_t n = ::read (file.fd, buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            if (n < 0)
                WriteControlReport ("control: cannot read on in " + file.path + ": " + ErrorText (errno));
            return;
        }
        file.lines.Take (buffer, static_cast<std::size_t> (n), sink, DroppedLine);
    }
}

void ControlFifo::FinishCarried (Carried& file, const LineSplitter::Handler& sink)
{
    file.lines.Finish (sink, DroppedLine);
    if (file.watch >= 0)
        ::inotify_rm_watch (mNotify, file.watch);
    ::close (file.fd);
    file.fd = -1;
    if (file.owned)
        ::unlink (file.path.c_str());
}

void ControlFifo::DropFinished()
{
    mCarried.erase (std::remove_if (mCarried.begin(), mCarried.end(), [] (const auto& file) { return file->fd < 0; }),
                    mCarried.end());
}

void ControlFifo::CatchUpCarried (const LineSplitter::Handler& sink)
{
    for (auto& file : mCarried)
        ReadCarried (*file, sink);
}

void ControlFifo::TakeCarriedEvents (const LineSplitter::Handler& sink)
{
    std::vector<int> closed;
    bool overflow = false;
    for (;;)
    {
        alignas (inotify_event) char buffer[4096];
        const ssize_t n = ::read (mNotify, buffer, sizeof (buffer));
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;)
        {
            const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
            if ((event->mask & IN_CLOSE_WRITE) != 0)
                closed.push_back (event->wd);
            overflow = overflow || (event->mask & IN_Q_OVERFLOW) != 0;
            at += static_cast<ssize_t> (sizeof (inotify_event) + event->len);
        }
    }
    CatchUpCarried (sink);
    // A writer closed the file: the last one, when no other has it open.
    for (auto& file : mCarried)
    {
        std::string doubt;
        if ((overflow || std::find (closed.begin(), closed.end(), file->watch) != closed.end())
            && ! WriterHasOpen (*file, doubt))
            FinishCarried (*file, sink);
    }
    DropFinished();
}

void ControlFifo::CloseCarried (bool remove)
{
    for (auto& file : mCarried)
    {
        std::string doubt;
        if (remove && file->fd >= 0 && WriterHasOpen (*file, doubt))
            WriteControlReport ("control: the session ends while a writer still has " + file->path
                                + " open: what it writes there from now on is not carried");
        if (file->fd >= 0)
            ::close (file->fd);
        if (remove && file->owned)
            ::unlink (file->path.c_str());
    }
    mCarried.clear();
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
    if (mNotify >= 0)
        ::close (mNotify);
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

void ControlFifo::Handle (const std::string& line, Source source) const
{
    try
    {
        mHandler (line, source);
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
    const LineSplitter::Handler carried = [this] (const std::string& line) { Handle (line, Source::carried); };
    // The carried lines that were there at the start, before the FIFO's.
    for (const std::string& line : mEarly)
        Handle (line, Source::carried);
    const bool left = ! mEarly.empty();
    mEarly.clear();
    mEarly.shrink_to_fit();
    if (left && mCarriedHanded)
        mCarriedHanded();
    int fd = OpenForReading();
    LineSplitter lines;
    const LineSplitter::Handler handle = [this] (const std::string& line) { Handle (line, Source::fifo); };
    while (fd >= 0)
    {
        pollfd fds[3] = { { fd, POLLIN, 0 }, { mWake[0], POLLIN, 0 }, { mCarried.empty() ? -1 : mNotify, POLLIN, 0 } };
        if (::poll (fds, 3, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            std::cerr << "Cannot wait on the control FIFO: " << std::strerror (errno) << std::endl;
            break;
        }
        if (fds[1].revents != 0)
            break;
        if (fds[2].revents != 0)
            TakeCarriedEvents (carried);
        if (fds[0].revents == 0)
            continue;
        // What a writer added to a carried file before this came goes first
        // (its event may not have been seen yet).
        CatchUpCarried (carried);
        // One read per wait: writers that keep the pipe full cannot hold
        // off a stop.
        char buffer[4096];
        const ssize_t n = ::read (fd, buffer, sizeof (buffer));
        if (n > 0)
            lines.Take (buffer, static_cast<std::size_t> (n), handle, DroppedLine);
        if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR)))
            continue;
        // Every writer has left. The next descriptor opens before this one
        // closes: a writer that arrives in between finds a reader, and what it
        // writes stays in the pipe for the new descriptor.
        const int next = OpenForReading();
        ::close (fd);
        fd = next;
        // A last line without its line end still counts once the writer left.
        lines.Finish (handle, DroppedLine);
    }
    if (fd >= 0)
        ::close (fd);
    CloseCarried (true);
}

} // namespace Sim
} // namespace KZ
