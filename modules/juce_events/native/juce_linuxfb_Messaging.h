/*
    What the framebuffer message loop shares with the windowing layer, plus a
    read-only view of its state for diagnostics and tests. Plain declarations
    only, no JUCE types.
*/
#pragma once

struct libinput_event;

namespace juce
{
namespace linuxfb
{

/** Runs on the message thread after a keyboard break (SIGINT), just before
    the process ends without unwinding: for what must not outlive the process
    and that no destructor will now remove (a FIFO in the file system). */
using KeyboardBreakHook = void (*)();
void setKeyboardBreakHook (KeyboardBreakHook) noexcept;

/** Handler for every libinput event the loop reads; installed by the windowing layer. */
using InputCallback = void (*) (libinput_event*);
void setInputCallback (InputCallback) noexcept;

/** How the application keeps input in order with what its other threads
    receive: the windowing layer calls eventBegins before it handles an input
    event, with the device's time stamp of it (CLOCK_MONOTONIC microseconds),
    and eventEnds once handled. Installed by the application; message thread. */
struct InputOrderHooks
{
    void (*eventBegins) (unsigned long long timeUsec) = nullptr;
    void (*eventEnds)() = nullptr;
};
void setInputOrderHooks (InputOrderHooks) noexcept;
const InputOrderHooks& getInputOrderHooks() noexcept;

/** Whether input waits that the loop has not handled: unread on libinput's
    descriptor, or read and not yet all handled. Any thread; false without a
    queue. */
bool isInputWaiting() noexcept;

/** A snapshot of the message queue, for diagnostics and tests. */
struct MessageQueueState
{
    int bytesInSocket = 0;      // wake bytes written and not yet read
    int totalEventCount = 0;    // passes of the dispatch loop so far
    int queuedMessages = 0;
    int wakeWriteFd = -1;       // the end posters write to
    int wakeReadFd = -1;        // the end the loop reads and polls
    int libinputFd = -1;
    int monitorFd = -1;
    bool errorOccurred = false;
};

/** A task the message thread runs every intervalMs from the loop itself: the
    loop's wait ends when a task is due, so no timer thread wakes and no
    message is posted for it. A task is its tick and context: setting it again
    re-times it, an interval <= 0 stops it, and any number of tasks run side
    by side, each until it is stopped. Message thread only (a task may set or
    stop tasks, itself among them). */
using LoopTick = void (*) (void* context);
void setLoopTick (LoopTick tick, void* context, int intervalMs) noexcept;
/** Stops this task (tick and context); other owners' tasks go on. Message
    thread only. */
void clearLoopTick (LoopTick tick, void* context) noexcept;

/** False when no queue exists. Callable from any thread. */
bool getMessageQueueState (MessageQueueState&) noexcept;

/** Create and delete the process-wide queue, on the message thread. The
    platform initialisation and shutdown call these; any thread may post
    meanwhile (a post finding no queue is refused). */
void createMessageQueue();
void deleteMessageQueue();

//==============================================================================
// Implemented by the windowing layer (juce_gui_basics); called by the loop.
void initialiseLinuxFbWindowing();
void shutdownLinuxFbWindowing();
int  getLinuxFbDrmFd() noexcept;                 // -1 when no DRM device is open
int  getLinuxFbRgaFd() noexcept;                 // -1 when the blitter is absent
bool handleLinuxFbDrmEvents();                   // page-flip events; true when the descriptor was readable
bool handleLinuxFbRgaEvents();                   // blitter completions; true when anything was read
void handleLinuxFbDisplayHotplug();              // rescan the screens and refresh JUCE's display list

} // namespace linuxfb
} // namespace juce
