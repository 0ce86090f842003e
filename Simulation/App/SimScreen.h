// The board's screen as the simulation shows it: the 800 x 1280 panel
// mounted turned, so the application sees an upright 1280 x 800 screen, and
// screenshots of that upright picture.
#pragma once

#include "Display/LDeviceSimulation.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace juce { class Image; }

namespace KZ
{
namespace Sim
{

// The panel of the board the application runs on, with its blitter.
SimCardConfig UprightScreenConfig();

// The panel's frame turned back upright (1280 x 800); null without a frame.
juce::Image UprightFrame (const LDeviceSimulation& display);

// Screenshots of the upright screen. Message thread only.
class ScreenCaptures : private juce::Timer
{
public:
    explicit ScreenCaptures (LDeviceSimulation& display);
    ~ScreenCaptures() override;

    // Once pending input has been handled and every screen has shown its
    // latest frame, writes the upright frame as PNG (WriteFileWhole) and
    // calls done: true when written.
    void Capture (const std::string& path, std::function<void (bool)> done);

    // The message loop has stopped: every capture not done yet fails now,
    // and none waits on a timer that would never fire.
    void CancelAll();

    struct Shot;

private:
    void Step (const std::shared_ptr<Shot>& shot);
    void timerCallback() override;

    LDeviceSimulation& mDisplay;
    std::vector<std::shared_ptr<Shot>> mSettling; // waiting for the screens
    std::vector<std::shared_ptr<Shot>> mPending;  // every shot not done yet
};

} // namespace Sim
} // namespace KZ
