// Simulated board devices for the framebuffer native layer: a DRM card with
// connectors, encoders, CRTCs, planes and dumb buffers in memory, the console,
// the udev hot-plug monitor and the libinput context. Installing it fills the
// native layer's device seam; the native layer itself runs unchanged.
//
// Install before the JUCE MessageManager starts; at most one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace juce { class Image; }

namespace KZ
{
namespace Sim
{

struct SimMode
{
    int width = 800;
    int height = 1280;
    int refreshHz = 60;
    bool preferred = true;
};

struct SimConnector
{
    uint32_t type = 16;                  // DRM_MODE_CONNECTOR_DSI
    bool connected = true;
    std::vector<SimMode> modes { SimMode {} };
    uint32_t possibleCrtcs = 0x3;        // of its one encoder
};

struct SimCardConfig
{
    std::vector<SimConnector> connectors;
    int crtcs = 2;
    int planes = 3;

    bool cardPresent = true;             // false: opening /dev/dri/card0 fails with ENOENT
    bool failDumbBufferCap = false;      // DRM_CAP_DUMB_BUFFER reads 0
    bool failSetMaster = false;          // another process holds master
    bool failResources = false;          // drmModeGetResources returns null
    bool failFramebuffers = false;       // drmModeAddFB fails
    int initialConsoleMode = 0;          // KD_TEXT
    bool failConsoleModeRead = false;    // KDGETMODE fails with EIO
    bool autoCompleteFlips = true;       // false: flips complete only on CompleteFlips()
    bool traceToStderr = false;          // print console and master changes (death tests read them)

    // The RGA2 blitter at /dev/rga2 and the board's device-tree compatible text
    // (NUL-separated entries, as the kernel gives it).
    bool blitterPresent = false;
    std::string compatible;

    // Failures while the message queue is built.
    bool failUdev = false, failLibinput = false, failSeat = false, failMonitor = false;

    /** The board's 800 x 1280 DSI panel. */
    static SimCardConfig Panel();
    /** The panel plus a second output (HDMI-A, 1280 x 720 preferred). */
    static SimCardConfig PanelAndHdmi();
};

/** What the simulated card has seen. */
struct SimCardCounters
{
    int setCrtcCalls = 0;
    int pageFlips = 0;            // accepted flips
    int busyFlips = 0;            // flips refused with EBUSY
    int dumbBuffersCreated = 0;
    int dumbBuffersDestroyed = 0;
    int framebuffersAdded = 0;
    int framebuffersRemoved = 0;
    int flipEventsDelivered = 0;
    int cursorCalls = 0;
    int resourceScans = 0;        // drmModeGetResources calls
};

/** What the simulated blitter has seen. */
struct SimRgaCounters
{
    int imports = 0, releases = 0, jobs = 0, completionsWritten = 0;
    int lastRotation = -1;
    long long pixelsTurned = 0;       // written into destinations by all jobs
};

/** Failures the simulated blitter injects. */
struct SimRgaFaults
{
    int failExports = 0;              // DRM_IOCTL_PRIME_HANDLE_TO_FD refused
    int failImports = 0;
    int failSubmits = 0;
    uint32_t nextStatus = 0;          // status of the next completion record (then 0 again)
    bool holdCompletions = false;     // records wait for ReleaseRgaCompletions()
};

/** Phases of a scripted touch. */
enum class SimTouch { down, move, up, cancel };

/** One checked line of the control script for the input devices. */
struct SimInputCommand
{
    enum class Kind { touch, pointer, wheel, key, keyPress };   // keyPress: down, then up

    // The bounds a line is checked against.
    static constexpr int maxSlot = 9;
    static constexpr int maxKey = 0x2ff;                         // KEY_MAX
    static constexpr double maxWheel = 1000.0;                   // degrees either way, per axis

    Kind kind = Kind::pointer;
    SimTouch phase = SimTouch::down;
    int slot = 0;
    double x = 0, y = 0;                                         // touch, pointer: 0..1
    double vertical = 0, horizontal = 0;                         // wheel
    int key = 0;
    bool pressed = false;                                        // key

    bool operator== (const SimInputCommand&) const;
    bool operator!= (const SimInputCommand& o) const { return ! (*this == o); }
};

/** One blocking poll of the message loop. */
struct SimPollCall
{
    std::vector<int> fds;
    int timeoutMs = 0;
    std::vector<int> readyFds;   // descriptors that ended the wait
};

class LDeviceSimulation
{
public:
    explicit LDeviceSimulation (SimCardConfig config = SimCardConfig::Panel());
    ~LDeviceSimulation();

    LDeviceSimulation (const LDeviceSimulation&) = delete;
    LDeviceSimulation& operator= (const LDeviceSimulation&) = delete;

    // --- DRM card -------------------------------------------------------
    /** Completes every pending flip: its event becomes readable on the card's descriptor. */
    void CompleteFlips();
    int PendingFlips() const;
    SimCardCounters Counters() const;
    bool CardOpen() const;
    bool IsMaster() const;
    int DrmFd() const;

    /** The framebuffer the connector shows, 0 when dark. */
    uint32_t ScanoutFramebuffer (size_t connector) const;

    /** The buffer handle on the connector's cursor plane, 0 when hidden. */
    uint32_t CursorHandle (size_t connector) const;

    /** The CRTC that scans out the connector (index into the config), 0 if none. */
    uint32_t CrtcOfConnector (size_t connector) const;

    /** The next `count` page flips, or mode sets, are refused (EBUSY, EINVAL). */
    void RefuseNextFlips (int count);
    void RefuseNextModeSets (int count);

    /** Plugs or unplugs an output, or changes its modes, and raises one udev "drm" event
        (unless `announce` is false: then the change waits for the next event).
        Hotplug is false, changing nothing, for a connector the card does not have. */
    bool Hotplug (size_t connector, bool connected, bool announce = true);
    void ChangeModes (size_t connector, std::vector<SimMode> modes);

    // --- Console ----------------------------------------------------------
    int ConsoleMode() const;            // KD_TEXT 0, KD_GRAPHICS 1
    int ConsoleModeChanges() const;

    // --- Scanned-out frames -------------------------------------------------
    /** The frame the connector shows (alpha forced opaque); null image when dark. */
    juce::Image FrontBuffer (size_t connector) const;
    bool WriteFrontBufferPng (size_t connector, const std::string& path) const;

    // --- Message loop descriptors -------------------------------------------
    /** Queues one libinput event of the given type (libinput_event_type). */
    void InjectInputEvent (int type, double x = 0.0, double y = 0.0, int slot = 0);

    // --- Scripted input (what a keyboard, a mouse and the touch panel send) ---
    // Coordinates are normalised to the panel's raw range, 0..1 across its
    // width and height as mounted; the native layer maps them to the screen.
    // Any thread may call these; the loop picks the events up on its thread.
    void InjectKey (int evdevCode, bool pressed, uint32_t timeMs = 0);
    void InjectPointerMotion (double x, double y, uint32_t timeMs = 0);
    /** One wheel step: libinput's axis values (vertical positive = down). */
    void InjectWheel (double vertical, double horizontal = 0.0, uint32_t timeMs = 0);
    void InjectTouch (SimTouch phase, int slot, double x = 0.0, double y = 0.0, uint32_t timeMs = 0);

    /** Reads one line of the control script: "touch down|move SLOT X Y",
        "touch up|cancel SLOT", "pointer X Y", "wheel VERTICAL [HORIZONTAL]",
        "key CODE down|up" or "key CODE" (press and release); nothing for a
        line it does not understand or with a number out of bounds. */
    static std::optional<SimInputCommand> ParseInputCommand (const std::string& line);
    /** The line that reads back as the command. */
    static std::string FormatInputCommand (const SimInputCommand&);

    void ApplyInputCommand (const SimInputCommand&);
    /** Reads and applies one line; false, with nothing injected, when it cannot be read. */
    bool ApplyInputCommand (const std::string& line);

    // --- RGA2 blitter -------------------------------------------------------
    SimRgaCounters RgaCounters() const;
    void SetRgaFaults (const SimRgaFaults&);
    /** Writes the completion records held back so far. */
    void ReleaseRgaCompletions();
    /** Writes raw bytes to the blitter's completion descriptor. */
    void WriteRgaBytes (const std::vector<uint8_t>&);
    /** Called with the type of every event the loop takes from libinput. */
    void OnInputEventTaken (std::function<void (int type)> observer);
    int InputEventsDestroyed() const;
    /** Every input event injected so far, taken or not. */
    int InputEventsQueued() const;

    /** The blocking polls the loop has entered in all; the newest
        kKeptBlockingPolls of them are kept, for as long as the run lasts. */
    size_t BlockingPollCount() const;
    /** The kept polls numbered from `count` on (counted from 0, as BlockingPollCount counts), oldest first. */
    std::vector<SimPollCall> BlockingPollsSince (size_t count) const;
    static constexpr size_t kKeptBlockingPolls = 256;
    /** Blocks until the loop has entered a blocking poll at least `count` times in all. */
    bool WaitForBlockingPolls (size_t count, int timeoutMs) const;
    /** Bytes written through the seam to a descriptor (e.g. the loop's wake socket). */
    int BytesWritten (int fd) const;
    int BytesRead (int fd) const;

    /** The next read, or write, through the seam on `fd` fails with `error` and moves no byte. */
    void FailNextRead (int fd, int error);
    void FailNextWrite (int fd, int error);

    /** The flags of the last open of a device path through the seam, -1 if never opened. */
    int OpenFlags (const std::string& path) const;

    struct State;

private:
    std::unique_ptr<State> state;
};

} // namespace Sim
} // namespace KZ
