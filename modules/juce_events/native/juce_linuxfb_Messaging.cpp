/*
    The message loop of the framebuffer layer: JUCE's posted messages and the
    board's input (display events, blitter completions, display hot-plug,
    keyboard, pointer and touch) are served on the message thread from one
    poll set. Takes the place of JUCE's X11-era Linux messaging file.
*/

#include "juce_linuxfb_Platform.h"
#include "juce_linuxfb_Messaging.h"

#include <sys/socket.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace juce
{
namespace linuxfb
{

Platform makeDevicePlatform() noexcept
{
    Platform p {};

    p.open   = [] (const char* path, int flags) { return ::open (path, flags); };
    p.close  = ::close;
    p.read   = ::read;
    p.write  = ::write;
    p.ioctl  = [] (int fd, unsigned long request, void* arg) { return ::drmIoctl (fd, request, arg); };  // retries on EINTR
    p.mmap   = ::mmap;
    p.munmap = ::munmap;
    p.poll   = ::poll;

    p.drmGetCap                   = ::drmGetCap;
    p.drmSetMaster                = ::drmSetMaster;
    p.drmDropMaster               = ::drmDropMaster;
    p.drmClose                    = ::drmClose;
    p.drmHandleEvent              = ::drmHandleEvent;
    p.drmModeGetResources         = ::drmModeGetResources;
    p.drmModeFreeResources        = ::drmModeFreeResources;
    p.drmModeGetPlaneResources    = ::drmModeGetPlaneResources;
    p.drmModeFreePlaneResources   = ::drmModeFreePlaneResources;
    p.drmModeGetPlane             = ::drmModeGetPlane;
    p.drmModeFreePlane            = ::drmModeFreePlane;
    p.drmModeObjectGetProperties  = ::drmModeObjectGetProperties;
    p.drmModeFreeObjectProperties = ::drmModeFreeObjectProperties;
    p.drmModeGetProperty          = ::drmModeGetProperty;
    p.drmModeFreeProperty         = ::drmModeFreeProperty;
    p.drmModeGetConnector         = ::drmModeGetConnector;
    p.drmModeFreeConnector        = ::drmModeFreeConnector;
    p.drmModeGetEncoder           = ::drmModeGetEncoder;
    p.drmModeFreeEncoder          = ::drmModeFreeEncoder;
    p.drmModeAddFB                = ::drmModeAddFB;
    p.drmModeRmFB                 = ::drmModeRmFB;
    p.drmModeSetCrtc              = ::drmModeSetCrtc;
    p.drmModePageFlip             = ::drmModePageFlip;
    p.drmModeSetCursor2           = ::drmModeSetCursor2;
    p.drmModeMoveCursor           = ::drmModeMoveCursor;

    p.libinput_udev_create_context           = ::libinput_udev_create_context;
    p.libinput_udev_assign_seat              = ::libinput_udev_assign_seat;
    p.libinput_get_fd                        = ::libinput_get_fd;
    p.libinput_dispatch                      = ::libinput_dispatch;
    p.libinput_get_event                     = ::libinput_get_event;
    p.libinput_event_destroy                 = ::libinput_event_destroy;
    p.libinput_unref                         = ::libinput_unref;
    p.libinput_event_get_type                = ::libinput_event_get_type;
    p.libinput_device_unref                  = ::libinput_device_unref;
    p.libinput_event_get_touch_event         = ::libinput_event_get_touch_event;
    p.libinput_event_touch_get_x_transformed = ::libinput_event_touch_get_x_transformed;
    p.libinput_event_touch_get_y_transformed = ::libinput_event_touch_get_y_transformed;
    p.libinput_event_touch_get_slot          = ::libinput_event_touch_get_slot;
    p.libinput_event_touch_get_time          = ::libinput_event_touch_get_time;
    p.libinput_event_touch_get_time_usec     = ::libinput_event_touch_get_time_usec;
    p.libinput_event_get_keyboard_event      = ::libinput_event_get_keyboard_event;
    p.libinput_event_keyboard_get_key        = ::libinput_event_keyboard_get_key;
    p.libinput_event_keyboard_get_key_state  = ::libinput_event_keyboard_get_key_state;
    p.libinput_event_keyboard_get_time_usec  = ::libinput_event_keyboard_get_time_usec;
    p.libinput_event_get_pointer_event       = ::libinput_event_get_pointer_event;
    p.libinput_event_pointer_get_absolute_x_transformed = ::libinput_event_pointer_get_absolute_x_transformed;
    p.libinput_event_pointer_get_absolute_y_transformed = ::libinput_event_pointer_get_absolute_y_transformed;
    p.libinput_event_pointer_has_axis        = ::libinput_event_pointer_has_axis;
    p.libinput_event_pointer_get_axis_value  = ::libinput_event_pointer_get_axis_value;
    p.libinput_event_pointer_get_time        = ::libinput_event_pointer_get_time;
    p.libinput_event_pointer_get_time_usec   = ::libinput_event_pointer_get_time_usec;

    p.udev_new                                        = ::udev_new;
    p.udev_unref                                      = ::udev_unref;
    p.udev_monitor_new_from_netlink                   = ::udev_monitor_new_from_netlink;
    p.udev_monitor_filter_add_match_subsystem_devtype = ::udev_monitor_filter_add_match_subsystem_devtype;
    p.udev_monitor_enable_receiving                   = ::udev_monitor_enable_receiving;
    p.udev_monitor_get_fd                             = ::udev_monitor_get_fd;
    p.udev_monitor_receive_device                     = ::udev_monitor_receive_device;
    p.udev_monitor_unref                              = ::udev_monitor_unref;
    p.udev_device_unref                               = ::udev_device_unref;

    p.readBoardFile = [] (const char* path, void* buffer, size_t size) -> ssize_t
    {
        const auto fd = ::open (path, O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            return -1;

        size_t total = 0;

        while (total < size)
        {
            const auto n = ::read (fd, static_cast<char*> (buffer) + total, size - total);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                break;

            total += (size_t) n;
        }

        ::close (fd);
        return (ssize_t) total;
    };

    return p;
}

Platform& getPlatform() noexcept
{
    static Platform platform = makeDevicePlatform();
    return platform;
}

static InputCallback inputCallback = nullptr;

void setInputCallback (InputCallback callback) noexcept   { inputCallback = callback; }

static std::atomic<KeyboardBreakHook> keyboardBreakHook { nullptr };

void setKeyboardBreakHook (KeyboardBreakHook hook) noexcept { keyboardBreakHook.store (hook); }

static InputOrderHooks inputOrderHooks;

void setInputOrderHooks (InputOrderHooks hooks) noexcept   { inputOrderHooks = hooks; }
const InputOrderHooks& getInputOrderHooks() noexcept       { return inputOrderHooks; }

// What another thread looks at to tell whether input waits: libinput's
// descriptor, and whether the loop has read input it has not yet handled.
static std::atomic<int> inputLookFd { -1 };
static std::atomic<bool> inputInHand { false };

bool isInputWaiting() noexcept
{
    if (inputInHand.load())
        return true;

    const auto fd = inputLookFd.load();

    if (fd < 0)
        return false;

    // Only a look at readiness: the message thread alone reads it.
    pollfd look { fd, POLLIN, 0 };
    return ::poll (&look, 1, 0) > 0 && (look.revents & POLLIN) != 0;
}

//==============================================================================
namespace
{
    // Set by the SIGINT handler, which may run on any thread: an atomic, and
    // one that takes no lock, so the handler can never block on it.
    std::atomic<bool> keyboardBreakOccurred { false };
    static_assert (std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

    std::atomic<bool> errorOccurred { false };

    void keyboardBreakSignalHandler (int sig)
    {
        if (sig == SIGINT)
            keyboardBreakOccurred.store (true);
    }

    void installKeyboardBreakHandler()
    {
        struct sigaction action {};
        sigemptyset (&action.sa_mask);
        action.sa_handler = keyboardBreakSignalHandler;
        action.sa_flags = 0;
        sigaction (SIGINT, &action, nullptr);
    }
}

//==============================================================================
// libinput opens its device nodes through these, so they go through the seam too.
static int openRestricted (const char* path, int flags, void*)
{
    const auto result = getPlatform().open (path, flags);
    return result < 0 ? -errno : result;
}

static void closeRestricted (int descriptor, void*)
{
    getPlatform().close (descriptor);
}

static const libinput_interface libinputInterface { openRestricted, closeRestricted };

//==============================================================================
class InternalMessageQueue
{
public:
    InternalMessageQueue()
    {
        auto& p = getPlatform();

        // Without the socket only input wakes the loop; start-up goes on regardless.
        // Close-on-exec: children of the command runner must not inherit it.
        // Non-blocking: the loop drains what is there and never waits on it.
        const auto err = ::socketpair (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fd);
        jassertquiet (err == 0);

        if ((udevContext = p.udev_new()) == nullptr)
            std::_Exit (1);

        if ((input = p.libinput_udev_create_context (&libinputInterface, this, udevContext)) == nullptr)
            std::_Exit (1);

        if (p.libinput_udev_assign_seat (input, "seat0") != 0)
            std::_Exit (1);

        inputLookFd.store (p.libinput_get_fd (input));

        if ((monitor = p.udev_monitor_new_from_netlink (udevContext, "udev")) == nullptr)
            std::_Exit (1);

        if (p.udev_monitor_filter_add_match_subsystem_devtype (monitor, "drm", nullptr) != 0
             || p.udev_monitor_enable_receiving (monitor) != 0)
            std::_Exit (1);

        monitorFd = p.udev_monitor_get_fd (monitor);
    }

    ~InternalMessageQueue()
    {
        auto& p = getPlatform();

        inputLookFd.store (-1);
        inputInHand.store (false);

        if (fd[0] >= 0)  ::close (fd[0]);
        if (fd[1] >= 0)  ::close (fd[1]);

        // The monitor owns its descriptor and closes it itself; closing monitorFd
        // here as well would close whatever descriptor reused that number.
        p.udev_monitor_unref (monitor);
        p.udev_unref (udevContext);
        p.libinput_unref (input);

        const ScopedLock sl (lock);
        queue.clear();
    }

    //==============================================================================
    void postMessage (MessageManager::MessageBase* message)
    {
        const ScopedLock sl (lock);
        queue.add (message);

        if (bytesInSocket < maxBytesInSocket)
        {
            ++bytesInSocket;
            bool written;

            {
                const ScopedUnlock ul (lock);
                written = writeWakeByte();
            }

            // A byte that never reached the socket must not be counted, or the
            // count would stay above what the loop can ever read.
            if (! written)
                --bytesInSocket;
        }
    }

    bool dispatchNextEvent()
    {
        // What the wait before this pass saw holds only until something runs:
        // a pass returns as soon as it has run anything.
        const auto woken = std::exchange (wokenBy, {});

        if ((++totalEventCount & 1) != 0)
            return dispatchInputEvents (woken) || dispatchNextInternalMessage();

        return dispatchNextInternalMessage() || dispatchInputEvents (woken);
    }

    bool hasPendingMessages() const
    {
        const ScopedLock sl (lock);
        return ! queue.isEmpty();
    }

    void sleepUntilNextEvent (int timeoutMs)
    {
        Sources sources;
        getSources (sources);

        pollfd fds[5] = { { fd[1], POLLIN, 0 },
                          sources[inputSource],
                          sources[monitorSource],
                          sources[drmSource],
                          sources[rgaSource] };

        if (getPlatform().poll (fds, sources[rgaSource].fd >= 0 ? 5 : 4, timeoutMs) < 0)
            return;   // interrupted: the next pass looks for itself

        // Only this thread reads the sources, so what the wait found readable
        // stays readable: the next pass takes it without a look of its own.
        sources[inputSource].revents = fds[1].revents;
        sources[monitorSource].revents = fds[2].revents;
        sources[drmSource].revents = fds[3].revents;
        sources[rgaSource].revents = fds[4].revents;
        wokenBy = sources;
    }

    void getState (MessageQueueState& state) const
    {
        const ScopedLock sl (lock);
        state.bytesInSocket = bytesInSocket;
        state.queuedMessages = queue.size();
        state.totalEventCount = totalEventCount.load();
        state.wakeWriteFd = fd[0];
        state.wakeReadFd = fd[1];
        state.libinputFd = getPlatform().libinput_get_fd (input);
        state.monitorFd = monitorFd;
    }

    static InternalMessageQueue* instance;

private:
    bool dispatchNextInternalMessage()
    {
        MessageManager::MessageBase::Ptr message;

        {
            const ScopedLock sl (lock);

            if (bytesInSocket > 0)
            {
                const auto expected = bytesInSocket;
                int numRead;

                {
                    const ScopedUnlock ul (lock);
                    numRead = readWakeBytes (expected);
                }

                // Only what was really taken out is uncounted: a failed read
                // leaves count and socket in step for the next pass.
                bytesInSocket -= numRead;
            }

            message = queue.removeAndReturn (0);
        }

        if (message == nullptr)
            return false;

        JUCE_TRY
        {
            message->messageCallback();
        }
        JUCE_CATCH_EXCEPTION

        return true;
    }

    enum { drmSource, rgaSource, monitorSource, inputSource, numSources };
    using Sources = std::array<pollfd, numSources>;

    void getSources (Sources& fds) const
    {
        // Negative descriptors (no display, no blitter) are skipped by poll.
        fds[drmSource]     = { getLinuxFbDrmFd(), POLLIN, 0 };
        fds[rgaSource]     = { getLinuxFbRgaFd(), POLLIN, 0 };
        fds[monitorSource] = { monitorFd, POLLIN, 0 };
        fds[inputSource]   = { getPlatform().libinput_get_fd (input), POLLIN, 0 };
    }

    static bool sameDescriptors (const Sources& a, const Sources& b)
    {
        return std::equal (a.begin(), a.end(), b.begin(), [] (const pollfd& x, const pollfd& y) { return x.fd == y.fd; });
    }

    // One poll tells which sources have something; only those are read, so
    // a pass with nothing to do costs one system call, not one per source.
    // Right after a wait, the wait's own poll has told already.
    bool dispatchInputEvents (const std::optional<Sources>& woken)
    {
        auto& p = getPlatform();

        // What libinput read last time may still wait in its own queue.
        if (inputQueued && takeInputEvent())
            return true;

        Sources fds;
        getSources (fds);

        if (woken.has_value() && sameDescriptors (fds, *woken))
            fds = *woken;
        else if (p.poll (fds.data(), numSources, 0) <= 0)
            return false;

        const auto readable = [&fds] (int source) { return (fds[source].revents & POLLIN) != 0; };

        if (readable (drmSource))
        {
            handleLinuxFbDrmEvents();
            return true;
        }

        if (readable (rgaSource) && handleLinuxFbRgaEvents())
            return true;

        if (readable (monitorSource))
        {
            if (auto* device = p.udev_monitor_receive_device (monitor))
            {
                handleLinuxFbDisplayHotplug();
                p.udev_device_unref (device);
                return true;
            }
        }

        if (readable (inputSource))
        {
            // From here until libinput gives no more, the input is in hand.
            inputInHand.store (true);
            p.libinput_dispatch (input);
            return takeInputEvent();
        }

        return false;
    }

    bool takeInputEvent()
    {
        auto& p = getPlatform();
        auto* event = p.libinput_get_event (input);
        inputQueued = event != nullptr;

        if (event == nullptr)
        {
            inputInHand.store (false);
            return false;
        }

        if (inputCallback != nullptr)
            inputCallback (event);

        p.libinput_event_destroy (event);
        return true;
    }

    bool writeWakeByte()
    {
        const unsigned char x = 0xff;

        for (;;)
        {
            const auto result = getPlatform().write (fd[0], &x, 1);

            if (result == 1)
                return true;

            if (result < 0 && errno == EINTR)
                continue;

            return false;
        }
    }

    // Takes up to maxBytes wake bytes without waiting; returns how many were read.
    int readWakeBytes (int maxBytes)
    {
        unsigned char buffer[maxBytesInSocket];
        int total = 0;

        while (total < maxBytes)
        {
            const auto result = getPlatform().read (fd[1], buffer, (size_t) jmin (maxBytes - total, (int) sizeof (buffer)));

            if (result > 0)
            {
                total += (int) result;
                continue;
            }

            if (result < 0 && errno == EINTR)
                continue;

            break;   // empty for now (a poster between counting and writing), or closed
        }

        return total;
    }

    static constexpr int maxBytesInSocket = 128;

    CriticalSection lock;
    ReferenceCountedArray<MessageManager::MessageBase> queue;
    ::libinput* input = nullptr;
    ::udev* udevContext = nullptr;
    udev_monitor* monitor = nullptr;
    int monitorFd = -1;
    int fd[2] = { -1, -1 };
    int bytesInSocket = 0;
    std::optional<Sources> wokenBy;
    std::atomic<int> totalEventCount { 0 };
    bool inputQueued = true;   // seat assignment queues the devices' arrivals

    JUCE_DECLARE_NON_COPYABLE (InternalMessageQueue)
};

InternalMessageQueue* InternalMessageQueue::instance = nullptr;

// Posting threads may run while the message manager shuts down: they look the
// queue up under this lock, and the queue is unhooked under it before it goes.
// The message thread, the only one that creates or deletes the queue, reads
// the pointer without it.
static CriticalSection& getQueueInstanceLock()
{
    static CriticalSection lock;
    return lock;
}

void createMessageQueue()
{
    if (InternalMessageQueue::instance != nullptr)
        return;

    auto* queue = new InternalMessageQueue();

    const ScopedLock sl (getQueueInstanceLock());
    InternalMessageQueue::instance = queue;
}

void deleteMessageQueue()
{
    InternalMessageQueue* queue;

    {
        const ScopedLock sl (getQueueInstanceLock());
        queue = std::exchange (InternalMessageQueue::instance, nullptr);
    }

    // Outside the lock: releasing queued messages may run code that posts.
    delete queue;
}

static bool postToMessageQueue (MessageManager::MessageBase* message)
{
    const ScopedLock sl (getQueueInstanceLock());

    if (auto* queue = InternalMessageQueue::instance)
    {
        queue->postMessage (message);
        return true;
    }

    return false;
}

bool getMessageQueueState (MessageQueueState& state) noexcept
{
    const ScopedLock sl (getQueueInstanceLock());

    if (auto* queue = InternalMessageQueue::instance)
    {
        queue->getState (state);
        state.errorOccurred = errorOccurred;
        return true;
    }

    return false;
}

} // namespace linuxfb

//==============================================================================
void MessageManager::doPlatformSpecificInitialisation()
{
    if (JUCEApplicationBase::isStandaloneApp())
        linuxfb::installKeyboardBreakHandler();

    linuxfb::createMessageQueue();
    linuxfb::initialiseLinuxFbWindowing();
}

void MessageManager::doPlatformSpecificShutdown()
{
    linuxfb::shutdownLinuxFbWindowing();
    linuxfb::deleteMessageQueue();
}

bool MessageManager::postMessageToSystemQueue (MessageManager::MessageBase* const message)
{
    if (linuxfb::errorOccurred)
        return false;

    return linuxfb::postToMessageQueue (message);
}

// Nothing else on the board listens for JUCE broadcasts.
void MessageManager::broadcastMessage (const String&)
{
}

namespace linuxfb
{
    namespace
    {
        // Touched by the message thread only. A task is known by its tick and
        // context; any number run side by side.
        struct LoopTask
        {
            LoopTick tick = nullptr;
            void* context = nullptr;
            int intervalMs = 0;
            double dueMs = 0.0;
        };

        std::vector<LoopTask> loopTasks;

        // Runs the task due first, when one is due; true when one ran. A late
        // pass runs it once and its next interval counts from now, as a
        // timer's; tasks due together take turns, one a pass.
        bool runDueLoopTick()
        {
            if (loopTasks.empty())
                return false;

            const auto now = Time::getMillisecondCounterHiRes();
            LoopTask* due = nullptr;

            for (auto& task : loopTasks)
                if (task.dueMs <= now && (due == nullptr || task.dueMs < due->dueMs))
                    due = &task;

            if (due == nullptr)
                return false;

            due->dueMs = now + due->intervalMs;
            // The task may set or clear tasks, itself among them.
            const auto tick = due->tick;
            tick (due->context);
            return true;
        }

        int msUntilLoopTick (int limitMs)
        {
            if (loopTasks.empty())
                return limitMs;

            const auto now = Time::getMillisecondCounterHiRes();
            auto wait = (double) limitMs;

            for (const auto& task : loopTasks)
                wait = jmin (wait, std::ceil (task.dueMs - now));

            return wait <= 0.0 ? 0 : (int) wait;
        }
    }

    void setLoopTick (LoopTick tick, void* context, int intervalMs) noexcept
    {
        auto task = std::find_if (loopTasks.begin(), loopTasks.end(),
                                  [&] (const LoopTask& t) { return t.tick == tick && t.context == context; });

        if (tick == nullptr || intervalMs <= 0)
        {
            if (task != loopTasks.end())
                loopTasks.erase (task);

            return;
        }

        if (task == loopTasks.end())
            task = loopTasks.insert (loopTasks.end(), LoopTask { tick, context, 0, 0.0 });

        task->intervalMs = intervalMs;
        task->dueMs = Time::getMillisecondCounterHiRes() + intervalMs;
    }

    void clearLoopTick (LoopTick tick, void* context) noexcept
    {
        setLoopTick (tick, context, 0);
    }
}

bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages)
{
    using namespace linuxfb;

    while (! errorOccurred)
    {
        if (keyboardBreakOccurred.load())
        {
            errorOccurred = true;

            if (JUCEApplicationBase::isStandaloneApp())
            {
                // Leave the console usable: text mode back, DRM master dropped.
                shutdownLinuxFbWindowing();

                if (auto hook = keyboardBreakHook.load())
                    hook();

                std::_Exit (1);
            }

            return false;
        }

        // A tick that takes longer than its interval is due again at once:
        // a pass that ran it still delivers one message, so posted messages
        // (the modal loops' own among them) are never starved by the tick.
        const bool ticked = InternalMessageQueue::instance != nullptr && runDueLoopTick();

        auto* queue = InternalMessageQueue::instance;

        if (queue == nullptr)
            return ticked;

        if (queue->dispatchNextEvent() || ticked)
            return true;

        if (returnIfNoPendingMessages)
            return false;

        if (! queue->hasPendingMessages())
            queue->sleepUntilNextEvent (msUntilLoopTick (2000));
    }

    return false;
}

//==============================================================================
// Only plug-in formats register extra descriptors, and none are built: the
// loop polls a fixed set, so registrations are refused.
void LinuxEventLoop::registerFdCallback (int, std::function<void (int)>, short)
{
    jassertfalse;
}

void LinuxEventLoop::unregisterFdCallback (int) {}

void LinuxEventLoopInternal::registerLinuxEventLoopListener (LinuxEventLoopInternal::Listener&) {}
void LinuxEventLoopInternal::deregisterLinuxEventLoopListener (LinuxEventLoopInternal::Listener&) {}
void LinuxEventLoopInternal::invokeEventLoopCallbackForFd (int) {}
std::vector<int> LinuxEventLoopInternal::getRegisteredFds()   { return {}; }

} // namespace juce
