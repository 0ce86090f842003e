// The board's screen as the simulation shows it: the 800 x 1280 panel
// mounted turned, so the application sees an upright 1280 x 800 screen, and
// screenshots of that upright picture.
#pragma once

#include "Display/LDeviceSimulation.h"

#include <functional>
#include <string>

namespace juce { class Image; }

namespace KZ
{
namespace Sim
{

// The panel of the board the application runs on, with its blitter.
SimCardConfig UprightScreenConfig();

// The panel's frame turned back upright (1280 x 800); null without a frame.
juce::Image UprightFrame (const LDeviceSimulation& display);

// On the message thread, once pending input has been handled and every
// screen has shown its latest frame, writes the upright frame as PNG and
// calls done (true when written). Any thread.
void CaptureUprightScreen (LDeviceSimulation& display, const std::string& path, std::function<void (bool)> done);

} // namespace Sim
} // namespace KZ
