/*
    Public part of the framebuffer windowing layer: what the application's
    top-level window implements, and the few hooks that diagnostics and tests
    use. Include after <juce_gui_basics/juce_gui_basics.h>.
*/
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace juce
{

/** Implemented by the application's top-level window: the board's power key
    is not a key press but a request to the window. */
class SystemKeyHandler
{
public:
    virtual ~SystemKeyHandler() = default;
    virtual void systemPowerKeyPressed() = 0;
};

namespace linuxfb
{

/** The one-shot timer that schedules a screen's render. By default a
    juce::Timer; tests install a factory driven by their own clock. */
class OneShotTimer
{
public:
    virtual ~OneShotTimer() = default;
    virtual void start (int milliseconds) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

using OneShotTimerFactory = std::function<std::unique_ptr<OneShotTimer> (std::function<void()> callback)>;

/** Used for screens created from now on; an empty factory restores juce::Timer. */
void setOneShotTimerFactory (OneShotTimerFactory);

/** A read-only view of one screen of the DRM device. */
struct ScreenState
{
    uint64 serial = 0;                // unique per screen object; a rebuilt screen gets a new one
    Rectangle<int> bounds;            // on the desktop, logical pixels
    uint32 connectorId = 0, crtcId = 0;
    int connectorType = 0;
    int modeWidth = 0, modeHeight = 0;
    bool flipPending = false, redrawRequested = false, renderScheduled = false;
    bool ready = false;               // the first frame has been shown
};

/** The screens in display order; empty when no DRM device is open. */
std::vector<ScreenState> getScreenStates();

/** Why the windowing layer could not start (no screens then); empty when it
    did. Valid once the message manager exists, on the message thread. */
String getWindowingFailure();

} // namespace linuxfb
} // namespace juce
