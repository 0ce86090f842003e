// The simulated application's control FIFO: a thread reads line commands
// from a named pipe in the run directory, reopening it after each writer
// has closed it, and hands every line to a handler on that thread.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace KZ
{
namespace Sim
{

class ControlFifo
{
public:
    // Makes the FIFO at path (replacing a stale one) and starts reading.
    ControlFifo (std::string path, std::function<void (const std::string& line)> handler);
    // Stops the thread, joins it and removes the FIFO.
    ~ControlFifo();

    ControlFifo (const ControlFifo&) = delete;
    ControlFifo& operator= (const ControlFifo&) = delete;

    bool IsOpen() const noexcept { return mCreated; }
    const std::string& GetPath() const noexcept { return mPath; }

    // Splits text into lines (LF or CR LF); a partial last line stays in
    // pending until its end arrives.
    static void TakeLines (std::string& pending, const char* data, std::size_t size,
                           const std::function<void (const std::string&)>& handler);

private:
    void Run();
    int OpenForReading() const;

    const std::string mPath;
    const std::function<void (const std::string&)> mHandler;
    int mWake[2] = { -1, -1 }; // written once to stop the reader
    bool mCreated = false;
    std::thread mThread;
};

} // namespace Sim
} // namespace KZ
