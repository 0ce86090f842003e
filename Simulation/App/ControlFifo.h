// The simulated application's control FIFO: a thread reads line commands
// from a named pipe in the run directory, reopening it after each writer
// has closed it, and hands every line to a handler on that thread. What a
// stand wrote at the path before the FIFO was there (a plain file then) is
// handed first, in the order written.
#pragma once

#include <cstddef>
#include <functional>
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
    // Makes the FIFO at path (replacing a stale one) and starts reading. A
    // plain file at path is moved aside first; its lines go to the handler
    // before any written to the FIFO.
    ControlFifo (std::string path, std::function<void (const std::string& line)> handler);
    // Stops the thread, joins it and removes the FIFO.
    ~ControlFifo();

    ControlFifo (const ControlFifo&) = delete;
    ControlFifo& operator= (const ControlFifo&) = delete;

    bool IsOpen() const noexcept { return mCreated; }
    const std::string& GetPath() const noexcept { return mPath; }

    // How long a writer that had the plain file open when it was moved
    // aside is waited for.
    static constexpr int kEarlyWriterWaitMs = 10000;

private:
    // Moves plain files at the path aside until the FIFO takes the path;
    // why not otherwise.
    bool MakeFifo (std::string& whyNot);
    // The lines of the files moved aside, on the reader thread; false when
    // the reader was stopped meanwhile.
    bool CarryEarlyLines();
    void Run();
    int OpenForReading() const;
    // The handler; whatever it throws is reported with the line and the
    // reader goes on.
    void Handle (const std::string& line) const;

    const std::string mPath;
    const std::function<void (const std::string&)> mHandler;
    int mWake[2] = { -1, -1 }; // written once to stop the reader
    bool mCreated = false;
    std::vector<std::string> mEarly; // plain files moved aside, oldest first
    std::thread mThread;
};

} // namespace Sim
} // namespace KZ
