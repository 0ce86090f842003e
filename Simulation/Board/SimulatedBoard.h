// The simulated board behind the platform services' seam: a board file tree
// under a root directory, a table of simulated tools in place of the board's
// commands (every call recorded, anything else answered with status 127),
// and the device nodes with ioctls (/dev/rtc, /dev/i2c-1 with the USB hub at
// 0x2D, block-device sizes, /dev/fb0). Nothing here ever runs a host
// command or opens a host device.
#pragma once

#include <linux/fb.h>
#include <linux/rtc.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace KZ
{
namespace Sim
{

// The board root while no board is installed: a path under a device file
// cannot exist or be created, so no board file falls through to the host's.
constexpr const char* kNoBoardRoot = "/dev/null/no-board";
// Where a run directory's board keeps its clock (seconds ahead of the host's).
constexpr const char* kRtcOffsetFile = "/var/lib/rtc-offset";

struct SimCommandCall
{
    bool viaShell = false;          // a command line (or script) rather than an argument vector
    std::string text;               // the command line, or the arguments joined by spaces
    std::vector<std::string> argv;  // the words the tool saw
};

// A simulated tool: the words of the call (argv[0] the program), the text it
// prints; returns the exit code (0..255).
typedef std::function<int (const std::vector<std::string>& argv, std::string& output)> SimTool;

struct SimI2cMessage
{
    std::uint16_t address = 0;
    bool read = false;
    std::vector<std::uint8_t> bytes;
};

class SimulatedBoard
{
public:
    static SimulatedBoard& Get();

    // Uses root as the board root and puts the simulated table into the
    // platform seam; the tool table starts with the default tools.
    void Install (const std::string& root);
    // Leaves a table that refuses every command and device (the host's own
    // functions are never put back by the simulation) and kNoBoardRoot as
    // the board root.
    void Uninstall();
    std::string GetRoot() const;

    // Tools.
    void AddTool (const std::string& name, SimTool tool);
    void RemoveTool (const std::string& name);
    void ClearTools();
    void AddDefaultTools();
    bool HasTool (const std::string& name) const;
    // A fault is made to a name: it acts on a call of that program and on
    // every command of that name a board script runs inside the shell
    // (the script goes no further while it holds).
    //
    // A tool made to hang takes every call and answers none (as a tool
    // blocked on a device that never answers) until it is let answer again;
    // then the calls held go on. Calls run outside the board's lock, so a
    // hung tool holds up only its caller; a call whose reader gave up on it
    // (its deadline, a cancel, a stop) is killed, and ends its thread and
    // socket as a killed process does.
    void SetToolHangs (const std::string& name, bool hangs);
    // A tool made to chatter answers and then prints lines without end (as
    // a tool that ignores what it was asked and starts logging) until its
    // reader goes or kills the call, or it is let be quiet.
    void SetToolChatters (const std::string& name, bool chatters);
    // The tools made to hang, and how many calls they hold now.
    std::vector<std::string> GetHangingTools() const;
    std::vector<std::string> GetChattyTools() const;
    int GetHungCalls() const;
    // The calls whose tool has not ended yet (held, sleeping or working),
    // those whose reader gave up on them included.
    int GetRunningCalls() const;
    // The board's time as its tools take it: a "sleep N" (on its own or in
    // a script) sleeps N x scale seconds, and ends at once when its call is
    // killed. 1, the board's own time, after Install: what a page does
    // while a script runs shows as on the board. A test that wants its
    // board faster sets less and says why; 0 makes a sleep end at once.
    void SetTimeScale (double scale);
    double GetTimeScale() const;
    static constexpr double kMaxTimeScale = 10.0;
    // The calls made since Install or ClearCalls: the newest kKeptCalls of
    // them, oldest first, and how many there were in all.
    std::vector<SimCommandCall> GetCalls() const;
    std::uint64_t GetCallCount() const;
    void ClearCalls();
    static constexpr std::size_t kKeptCalls = 1024;

    // The mount table of the simulated mount and umount: mount point to device.
    std::map<std::string, std::string> GetMounts() const;
    // What the board's automounter does at boot: every partition of an
    // attached USB disk (/dev/disk/by-path) is mounted at /media/<name>
    // through the simulated mount, without a recorded call. Returns how many.
    int MountAttachedMedia();
    bool IsPoweredOff() const;
    void SetPowerOffHandler (std::function<void()> handler);
    // The USB audio gadget: made by its enable script when that ends well
    // (the gadget's configfs folder then holds its UDC), gone as its
    // disable script starts (its first line unbinds it). The handler hears
    // every change, outside the board's lock (the simulation's sound card
    // of the gadget follows it). None after Install.
    bool HasAudioGadget() const;
    void SetAudioGadgetHandler (std::function<void (bool made)> handler);

    // Real-time clock, in the kernel's form. With a millisecond counter the
    // clock runs on from the time it was last set, as a battery-backed clock
    // does; without one (after Install) it stands where it was set.
    void SetRtcTime (const rtc_time& time);
    rtc_time GetRtcTime() const;
    void SetRtcCounter (std::function<std::int64_t()> monotonicMs);
    // Keeps the clock across starts as the board's battery does: its offset
    // from hostSeconds (the host's clock, seconds since 1970) lives in the
    // board file kRtcOffsetFile, taken up now and written at every set.
    // Install ends it.
    void KeepRtcAcrossStarts (std::function<std::int64_t()> hostSeconds);

    // Writes /proc/stat as the board's kernel counts its four cores after
    // uptimeMs of a steady load (each core its own share), in 1/100 s.
    void WriteCpuCounters (std::uint64_t uptimeMs);

    // USB hub on /dev/i2c-1: the 16 reply bytes of the status read (port p
    // at byte 4 + p), a transfer failure switch, and every message sent.
    void SetHubPortStates (const std::array<std::uint8_t, 8>& states);
    void SetHubReply (const std::array<std::uint8_t, 16>& reply);
    void SetHubFails (bool fails);
    // The newest kKeptHubMessages since Install, oldest first.
    std::vector<SimI2cMessage> GetHubMessages() const;
    static constexpr std::size_t kKeptHubMessages = 1024;

    // Block devices: size by board path ("/dev/mmcblk1").
    void SetBlockDeviceSize (const std::string& boardPath, std::uint64_t bytes);
    // The RAM the board reports (2 GiB after Install); 0 makes the query fail.
    void SetPhysicalMemorySize (std::uint64_t bytes);

    // Frame buffer.
    void ConfigureFrameBuffer (unsigned width, unsigned height, unsigned lineLength, unsigned bitsPerPixel);
    void SetFrameBufferMapFails (bool fails);
    std::vector<std::uint8_t> GetFrameBufferMemory() const;
    void FillFrameBuffer (std::uint8_t value);

    // For the seam functions.
    struct Impl;
    Impl& GetImpl() { return *mImpl; }

private:
    SimulatedBoard();
    Impl* mImpl;
};

// The board tree in the source tree (Simulation/board-root).
std::string GetBoardRootSource();
// Copies a board tree into destination (created), links kept as links. A
// destination seeded before gets the seed's files and links afresh and an
// empty tmp/; files the seed lacks stay, and so do those under var/ (the
// board's own state). Nothing is written through a link: one in place of
// destination or of anything below it is replaced. False, with why (when
// given) naming the step and the path, when any step fails.
bool SeedBoardRoot (const std::string& destination, const std::string& source = GetBoardRootSource(),
                    std::string* why = nullptr);
// Seeds destination from the board tree and installs the simulated board on it.
bool InstallSimulatedBoard (const std::string& destination, std::string* why = nullptr);

// Keeps the installed board's CPU counters running while it lives: writes
// them at once and then every intervalMs on a thread of its own.
class SimCpuCounterTicker
{
public:
    explicit SimCpuCounterTicker (std::uint32_t intervalMs = 500);
    ~SimCpuCounterTicker();
    SimCpuCounterTicker (const SimCpuCounterTicker&) = delete;
    SimCpuCounterTicker& operator= (const SimCpuCounterTicker&) = delete;

private:
    struct State;
    State* mState;
};

// One command a shell script runs: the program's name, whether what it
// prints reaches the script's output (not so in a command substitution or
// before a pipe), and its words as the shell reads them (the program first;
// the text of a command substitution reads as "x").
struct SimScriptCommand
{
    std::string name;
    bool shown = true;
    std::vector<std::string> words;
};
// The commands a script runs, in the order they stand; the shell's own
// words (built-ins, keywords, assignments) are no commands. A loop's body
// is taken once.
std::vector<SimScriptCommand> CommandsOfScript (const std::string& script);

// The names of every command the application runs on the board, on its own
// or inside its scripts: what "fault tool NAME" acts on.
const std::vector<std::string>& ApplicationCommandNames();
// Why a fault cannot be made to the name (empty when it can): the shell's
// own words and programs the application never runs.
std::string WhyNoApplicationCommand (const std::string& name);

// Writes text as the file at path, whole: a reader sees the old text or the
// new one, never an empty or half-written file. The text goes into a file
// made afresh beside it (a link or file left at that name goes, its target
// untouched), which then replaces path; a link at path is replaced, never
// written through. An existing file keeps its mode. False, the file
// unchanged, when it cannot be written (an existing one not writable, a
// missing folder).
bool ReplaceBoardFile (const std::string& path, const std::string& text);

// Splits a shell command line into words (quotes and backslashes as the shell
// reads them); false when it holds shell operators outside quotes (a script).
bool SplitSimpleCommand (const std::string& line, std::vector<std::string>& words);

} // namespace Sim
} // namespace KZ
