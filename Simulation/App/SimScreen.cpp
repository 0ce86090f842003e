/*
 * Turns the simulated panel's front buffer into an upright picture and writes it as a PNG once the
 * application has gone quiet. Capture queues a shot and Step moves it on: two passes through the
 * message loop, one forced repaint, then a 1 ms timer that retries until the screens are idle or
 * five seconds are over. The pending list holds the unfinished shots and the settling list those
 * the timer retries, so CancelAll can fail whatever is left.
 */
#include "App/SimScreen.h"

#include "App/SimFiles.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_basics/native/juce_linuxfb_Windowing.h>

#include <algorithm>
#include <chrono>

namespace KZ
{
namespace Sim
{

SimCardConfig UprightScreenConfig()
{
    SimCardConfig config = SimCardConfig::Panel();
    config.blitterPresent = true;
    config.compatible = "korvane,kd31";
    return config;
}

juce::Image UprightFrame (const LDeviceSimulation& display)
{
    const juce::Image panel = display.FrontBuffer (0);
    if (! panel.isValid())
        return {};
    // The blitter turns the picture by 90 degrees onto the panel.
    const int width = panel.getHeight(), height = panel.getWidth();
    juce::Image upright (juce::Image::RGB, width, height, false);
    const juce::Image::BitmapData in (panel, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (upright, juce::Image::BitmapData::writeOnly);
    // A panel of 800 x 1280 gives 1280 x 800: upright (0, 0) is read from panel (799, 0), and
    // upright (1279, 799) from panel (0, 1279).
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.setPixelColour (x, y, in.getPixelColour (panel.getWidth() - 1 - y, x));
    return upright;
}

namespace
{
bool ScreensSettled()
{
    const auto screens = juce::linuxfb::getScreenStates();
    // No screen at all counts as unsettled, so a capture then waits out its full time limit.
    if (screens.empty())
        return false;
    for (const auto& s : screens)
        if (s.flipPending || s.redrawRequested || s.renderScheduled || ! s.ready)
            return false;
    return true;
}

bool WritePng (const juce::Image& image, const std::string& path)
{
    if (! image.isValid())
        return false;
    juce::MemoryOutputStream png;
    return juce::PNGImageFormat().writeImageToStream (image, png) && WriteFileWhole (path, png.getData(), png.getDataSize());
}
} // namespace

struct ScreenCaptures::Shot
{
    std::string path;
    std::function<void (bool)> done;
    int hops = 0;
    bool settling = false;
    // A screen that keeps changing (a countdown) never settles: the shot
    // then takes the frame shown once this passes, however slow the build.
    std::chrono::steady_clock::time_point settleLimit;
    bool finished = false;

    void Finish (bool written)
    {
        if (finished)
            return;
        finished = true;
        // Moved out before the call, so whatever the callback captured is released when this
        // returns, even while a queued message still holds the shot.
        auto call = std::move (done);
        call (written);
    }
};

ScreenCaptures::ScreenCaptures (LDeviceSimulation& display) : mDisplay (display) {}

ScreenCaptures::~ScreenCaptures() = default;

void ScreenCaptures::Capture (const std::string& path, std::function<void (bool)> done)
{
    auto shot = std::make_shared<Shot>();
    shot->path = path;
    shot->done = std::move (done);
    mPending.push_back (shot);
    Step (shot);
}

void ScreenCaptures::Step (const std::shared_ptr<Shot>& shot)
{
    // A message posted before CancelAll can still arrive afterwards; it must not write a file
    // whose failure was already reported.
    if (shot->finished)
        return;
    // Two passes of the loop first: input queued before the request is
    // taken and handled; then paint whatever it changed. A pass the loop
    // never makes holds nothing: its message goes with the queue.
    if (shot->hops < 2)
    {
        ++shot->hops;
        juce::MessageManager::callAsync ([this, shot] { Step (shot); });
        return;
    }
    if (! shot->settling)
    {
        shot->settling = true;
        shot->settleLimit = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* peer = juce::Desktop::getInstance().getComponent (i)->getPeer())
                peer->performAnyPendingRepaintsNow();
    }
    if (! ScreensSettled() && std::chrono::steady_clock::now() < shot->settleLimit)
    {
        if (std::find (mSettling.begin(), mSettling.end(), shot) == mSettling.end())
            mSettling.push_back (shot);
        if (! isTimerRunning())
            startTimer (1);
        return;
    }
    mSettling.erase (std::remove (mSettling.begin(), mSettling.end(), shot), mSettling.end());
    mPending.erase (std::remove (mPending.begin(), mPending.end(), shot), mPending.end());
    shot->Finish (WritePng (UprightFrame (mDisplay), shot->path));
}

void ScreenCaptures::timerCallback()
{
    // A copy, because Step takes finished shots out of mSettling while this loop runs.
    const auto settling = mSettling;
    for (const auto& shot : settling)
        Step (shot);
    if (mSettling.empty())
        stopTimer();
}

void ScreenCaptures::CancelAll()
{
    stopTimer();
    mSettling.clear();
    // Emptied before the callbacks run, so a callback that asks for a new capture does not change
    // the list being walked.
    const auto pending = std::move (mPending);
    mPending.clear();
    for (const auto& shot : pending)
        shot->Finish (false);
}

} // namespace Sim
} // namespace KZ
