// State of the simulated board, shared by its source files.
#pragma once

#include "SimulatedBoard.h"

namespace KZ
{
namespace Sim
{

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
    std::vector<SimCommandCall> calls;
    std::map<FILE*, int> openStatuses;       // simulated command streams and their status

    std::map<std::string, std::string> mounts; // mount point -> device
    bool poweredOff = false;
    std::function<void()> powerOffHandler;

    // The clock as last set and the millisecond count it was set at; with a
    // counter the clock runs on from there.
    rtc_time rtc {};
    std::int64_t rtcSetAtMs = 0;
    std::function<std::int64_t()> clockMs;
    std::function<std::int64_t()> hostSeconds; // the clock kept across starts
    std::array<std::uint8_t, 16> hubReply {};
    bool hubFails = false;
    std::vector<SimI2cMessage> hubMessages;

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

    // Runs a call through the tool table: the exit status in system's form.
    int Dispatch (bool viaShell, const std::string& text, const std::vector<std::string>& argv, std::string& output);
    // The board path of a path under the root ("/dev/rtc"); empty when outside.
    std::string ToBoardPath (const std::string& path) const;
    std::string ToRootPath (const std::string& boardPath) const { return root + boardPath; }
};

void AddDefaultTools (SimulatedBoard::Impl& impl);

} // namespace Sim
} // namespace KZ
