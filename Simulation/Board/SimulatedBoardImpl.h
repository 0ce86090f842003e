// State of the simulated board, shared by its source files.
#pragma once

#include "SimulatedBoard.h"
#include "../SimRecord.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <set>
#include <thread>

namespace KZ
{
namespace Sim
{

// A command opened as a stream: its tool runs on a thread of its own and
// writes into a socket the caller reads like a pipe. The thread holds the
// record too, so a command left behind touches nothing freed.
struct SimCommandRun
{
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    int status = -1;
    // Set (under the board's hang lock) when its reader gave up on it, as a
    // kill ends a process: a call held in a hang or chattering ends at once.
    std::atomic<bool> killed { false };
};

enum class SimNode
{
    Rtc,
    I2c,
    FrameBuffer,
    Block
};

struct SimulatedBoard::Impl
{
    mutable std::recursive_mutex lock;
    std::string root;
    bool installed = false;

    std::map<std::string, SimTool> tools;
    // A station run for hours makes calls without end: the newest only.
    SimRecord<SimCommandCall, SimulatedBoard::kKeptCalls> calls;
    std::map<FILE*, std::shared_ptr<SimCommandRun>> openCommands; // simulated command streams
    std::atomic<int> runningCalls { 0 }; // calls whose tool has not ended yet

    // Tools made to hang and the calls held in a hang, under their own lock:
    // a hung call waits there, never under the board's lock.
    std::mutex hangLock;
    std::condition_variable hangChanged;
    std::set<std::string> hangingTools;
    std::set<std::string> chattyTools;
    int hungCalls = 0;
    double timeScale = 1.0; // the board's time as its tools take it

    std::map<std::string, std::string> mounts; // mount point -> device
    bool poweredOff = false;
    std::function<void()> powerOffHandler;
    bool audioGadget = false;
    std::function<void (bool)> audioGadgetHandler;

    // The clock as last set and the millisecond count it was set at; with a
    // counter the clock runs on from there.
    rtc_time rtc {};
    std::int64_t rtcSetAtMs = 0;
    std::function<std::int64_t()> clockMs;
    std::function<std::int64_t()> hostSeconds; // the clock kept across starts
    std::array<std::uint8_t, 16> hubReply {};
    bool hubFails = false;
    SimRecord<SimI2cMessage, SimulatedBoard::kKeptHubMessages> hubMessages;

    std::map<std::string, std::uint64_t> blockSizes;
    std::uint64_t physicalMemory = 0;
    std::map<int, std::pair<SimNode, std::string>> nodes; // fd -> kind, board path

    fb_var_screeninfo fbVariable {};
    fb_fix_screeninfo fbFixed {};
    std::vector<std::uint8_t> fbMemory;
    bool fbMapFails = false;

    // The clock now, in the kernel's form.
    rtc_time RtcNow() const;
    void SetRtc (const rtc_time& time);

    // Records a call and looks its tool up, under the lock: none when the
    // board lacks it.
    SimTool Find (bool viaShell, const std::string& text, const std::vector<std::string>& argv);
    // Runs a call's tool, outside the lock (a tool takes it for the board
    // state it changes): the exit status in system's form. A tool made to
    // hang waits here until it answers again or the call is killed; a
    // killed call runs nothing and gives -1.
    int Run (const SimTool& tool, const std::vector<std::string>& argv, std::string& output,
             const std::atomic<bool>& killed);
    // One command of a board script the shell tool runs, on the call's own
    // thread: a fault made to its name acts as on a call of its own (a hang
    // holds the script there, a chatty one prints, where shown, until it is
    // let be quiet). False once the call is killed: the script ends there.
    bool RunScriptCommand (const SimScriptCommand& command, std::string& output);
    // A sleep of the board's tools, on the call's own thread: the board's
    // seconds times the time scale, ended at once when the call is killed
    // (false then).
    bool Sleep (double boardSeconds);
    bool SleepLocked (std::unique_lock<std::mutex>& guard, double boardSeconds, const std::atomic<bool>& killed);
    // The gadget made or gone: its configfs folder, then the handler.
    void SetAudioGadget (bool made);
    // Kills the call: one held in a hang goes on at once.
    void Kill (SimCommandRun& run);
    // Whether calls of the program chatter.
    bool Chatters (const std::string& program);
    // The board path of a path under the root ("/dev/rtc"); empty when outside.
    std::string ToBoardPath (const std::string& path) const;
    std::string ToRootPath (const std::string& boardPath) const
    {
        std::lock_guard<std::recursive_mutex> guard (lock);
        return root + boardPath;
    }
};

void AddDefaultTools (SimulatedBoard::Impl& impl);
// The seconds "sleep" waits for its operands (the program's name first), as
// the board's sleep reads them: numbers with an optional fraction and unit
// (s, m, h, d), added up. False for a call the board's sleep refuses.
bool SleepSeconds (const std::vector<std::string>& words, double& seconds);

} // namespace Sim
} // namespace KZ
