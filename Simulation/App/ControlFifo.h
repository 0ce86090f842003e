// The simulated application's control FIFO: a thread reads line commands
// from a named pipe in the run directory, reopening it after each writer
// has closed it, and hands every line to a handler on that thread. What a
// stand wrote at the path before the FIFO was there (a plain file then, or
// a link to a file of lines) is handed first, in the order written, and on
// as a writer that still has the file open adds to it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace KZ
{
namespace Sim
{

// Cuts a byte stream into lines (LF or CR LF). Each byte is looked at once,
// however long a line grows; a line longer than kMaxLine bytes (without its
// line end) is dropped whole and reported once.
// Writes one line of the FIFO's own reports to stderr in a single call, so a
// log line another thread writes meanwhile never lands inside it (scripts
// match these lines whole).
void WriteControlReport (const std::string& text);

class LineSplitter
{
public:
    static constexpr std::size_t kMaxLine = 64 * 1024;

    using Handler = std::function<void (const std::string& line)>;
    // Called once per dropped line.
    using DropHandler = std::function<void()>;

    // Hands every line that ends in data to handler; a partial last line
    // waits for its end.
    void Take (const char* data, std::size_t size, const Handler& handler, const DropHandler& dropped);
    // The writer has left: a partial last line counts as a line.
    void Finish (const Handler& handler, const DropHandler& dropped);

private:
    void Hand (const Handler& handler, const DropHandler& dropped);

    std::string mPending;
    bool mDropping = false; // inside a line that was dropped
};

class ControlFifo
{
public:
    // Where a line came from: the FIFO, or a file found at the path when the
    // session started (a plain file a stand wrote before the FIFO was there,
    // or a link's target).
    enum class Source { fifo, carried };
    using Handler = std::function<void (const std::string& line, Source source)>;
    using LinePredicate = std::function<bool (const std::string& line)>;

    // Makes the FIFO at path and starts reading. What is at path first: a
    // plain file is moved aside and its lines are carried; a link's target,
    // when it is a regular file, has its lines carried (the link is
    // replaced, the target left as it is; any other target is refused with
    // why); a FIFO no session reads is replaced; anything else is refused
    // (the FIFO is not made). Carried lines go to the handler before any
    // written to the FIFO, and a writer that still has a carried file open
    // is followed: what it writes there is handed as it comes, until it
    // closes the file. The leading carried lines for which beforeStart
    // holds are handed on this thread before the constructor returns (the
    // rest, and everything later, on the reader thread); once the reader has
    // handed the lines that were there at the start, carriedHanded runs on
    // it (when any were left to it).
    ControlFifo (std::string path, Handler handler, LinePredicate beforeStart = {},
                 std::function<void()> carriedHanded = {});
    // Stops the thread, joins it and removes the FIFO.
    ~ControlFifo();

    ControlFifo (const ControlFifo&) = delete;
    ControlFifo& operator= (const ControlFifo&) = delete;

    bool IsOpen() const noexcept { return mCreated; }
    const std::string& GetPath() const noexcept { return mPath; }

private:
    // A file whose lines are carried, read as a writer adds to it.
    struct Carried
    {
        std::string path;   // where it is read: the file moved aside, or a link's target
        bool owned = false; // moved aside by the session: removed once read
        int fd = -1;
        int watch = -1;     // while a writer still has it open
        LineSplitter lines;
    };

    // Moves plain files at the path aside until the FIFO takes the path;
    // why not otherwise.
    bool MakeFifo (std::string& whyNot);
    // The link at the path: its target's lines are carried when it is a
    // regular file, refused with why otherwise; the link goes.
    void TakeLinkTarget();
    // Opens the carried files, reads what they hold and follows those a
    // writer still has open.
    void OpenCarried();
    // Reads what the file holds now, handing its lines to sink.
    void ReadCarried (Carried& file, const LineSplitter::Handler& sink);
    // Whether a writer still has the file open; why it cannot be told
    // (taken as none) in doubt.
    bool WriterHasOpen (Carried& file, std::string& doubt) const;
    // The file is read whole: its last line counts, and it goes.
    void FinishCarried (Carried& file, const LineSplitter::Handler& sink);
    // The followed files' events: what a writer added is handed, and a
    // file its last writer closed is finished.
    void TakeCarriedEvents (const LineSplitter::Handler& sink);
    // What the followed files hold now is handed.
    void CatchUpCarried (const LineSplitter::Handler& sink);
    void DropFinished();
    // The session ends: the files left are closed (and said to be, while a
    // writer still has one open) and those moved aside removed; a start
    // that failed leaves them where they are.
    void CloseCarried (bool remove);
    void Run();
    int OpenForReading() const;
    // The handler; whatever it throws is reported with the line and the
    // reader goes on.
    void Handle (const std::string& line, Source source) const;

    const std::string mPath;
    const Handler mHandler;
    const std::function<void()> mCarriedHanded;
    int mWake[2] = { -1, -1 }; // written once to stop the reader
    int mNotify = -1;          // inotify, while a carried file is followed
    bool mCreated = false;
    std::vector<std::unique_ptr<Carried>> mCarried; // oldest first
    std::vector<std::string> mEarly; // carried lines left to the reader
    std::thread mThread;
};

} // namespace Sim
} // namespace KZ
