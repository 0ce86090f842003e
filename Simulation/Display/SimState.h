// Internal state of the device simulation, shared by its source files.
#pragma once

#include "LDeviceSimulation.h"
#include "SimRecord.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace KZ
{
namespace Sim
{

struct SimDumbBuffer
{
    uint32_t handle = 0, width = 0, height = 0, pitch = 0;
    uint64_t size = 0;
    uint64_t mapOffset = 0;
    bool mapped = false;                 // writable by whoever mapped it, not by the blitter alone
    std::vector<uint8_t> memory;
};

struct SimFramebuffer
{
    uint32_t id = 0, handle = 0, width = 0, height = 0, pitch = 0;
};

struct SimCrtc
{
    uint32_t id = 0;
    uint32_t scanoutFb = 0;                 // 0: dark
    std::vector<uint32_t> connectorIds;
    bool flipPending = false;
    uint32_t pendingFb = 0;
    void* pendingUserData = nullptr;
    uint32_t sequence = 0;
    uint32_t cursorHandle = 0;
    int cursorX = 0, cursorY = 0;
};

struct SimFlipEvent
{
    void* userData = nullptr;
    uint32_t crtcId = 0, sequence = 0;
};

struct SimInputEvent
{
    int type = 0;
    double x = 0, y = 0;                    // normalised 0..1, like libinput's raw range
    int slot = 0;
    uint32_t time = 0;
    uint64_t timeUsec = 0;                  // stamped as the event came (CLOCK_MONOTONIC), as a device does
    uint32_t key = 0;                       // evdev code
    bool pressed = false;
    bool hasVertical = false, hasHorizontal = false;
    double vertical = 0, horizontal = 0;    // scroll axis values
};

struct SimRgaBuffer
{
    uint32_t drmHandle = 0, width = 0, height = 0, pitch = 0;
};

// What a blitter job left in its destination: the source's pixels it turned
// then, so the next job to the same destination turns only what changed.
struct SimRgaTurned
{
    uint32_t source = 0;
    int rotation = 0;
    std::vector<uint8_t> pixels;
};

struct LDeviceSimulation::State
{
    mutable std::recursive_mutex lock;
    mutable std::condition_variable_any pollEntered;
    SimCardConfig config;

    // DRM card
    int drmFd = -1, drmEventWriteFd = -1;
    bool master = false;
    std::map<uint32_t, SimDumbBuffer> dumbBuffers;
    uint32_t nextHandle = 1;
    uint64_t nextMapOffset = 0x10000;
    std::map<uint32_t, SimFramebuffer> framebuffers;
    uint32_t nextFramebufferId = 200;
    std::vector<SimCrtc> crtcs;
    std::deque<SimFlipEvent> completedFlips;
    SimCardCounters counters;

    // Console
    int ttyFd = -1;
    int consoleMode = 0;
    int consoleModeChanges = 0;

    // udev monitor and libinput
    int udevReadFd = -1, udevWriteFd = -1;
    int inputReadFd = -1, inputWriteFd = -1;
    std::deque<SimInputEvent*> pendingInput, availableInput;
    std::function<void (int)> inputObserver;
    int inputEventsDestroyed = 0;
    int inputEventsQueued = 0;

    // RGA2 blitter
    int rgaFd = -1, rgaWriteFd = -1;
    std::map<int, uint32_t> exportedBuffers;     // DMA-buffer descriptor -> dumb buffer handle
    std::map<uint32_t, SimRgaBuffer> rgaBuffers;
    std::map<uint32_t, SimRgaTurned> rgaTurned;  // destination dumb buffer handle -> its last job
    uint32_t nextRgaHandle = 1;
    std::deque<std::vector<uint8_t>> heldCompletions;
    SimRgaCounters rgaCounters;
    SimRgaFaults rgaFaults;

    // Loop descriptors
    // The message loop enters one 60 to 100 times a second: the newest only.
    SimRecord<SimPollCall, LDeviceSimulation::kKeptBlockingPolls> blockingPolls;
    std::map<int, int> bytesWritten, bytesRead;
    std::map<int, int> failNextRead, failNextWrite;   // fd -> errno
    std::map<std::string, int> openFlags;
    int refuseFlips = 0, refuseModeSets = 0;

    static constexpr uint32_t connectorIdBase = 90, encoderIdBase = 50, crtcIdBase = 70, planeIdBase = 30;

    void trace (const char* text) const;
    void pushInput (SimInputEvent);
    const SimFramebuffer* scanoutOf (size_t connector) const;
    const SimDumbBuffer* bufferOf (const SimFramebuffer&) const;
};

} // namespace Sim
} // namespace KZ
