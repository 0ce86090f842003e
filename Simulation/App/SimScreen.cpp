#include "App/SimScreen.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_basics/native/juce_linuxfb_Windowing.h>

#include <iostream>
#include <memory>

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
    // Written beside, then renamed: a reader never sees half a file.
    const juce::File file (juce::String::fromUTF8 (path.c_str()));
    const juce::File partial (file.getFullPathName() + ".part");
    {
        partial.deleteFile();
        juce::FileOutputStream stream (partial);
        if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
            return false;
    }
    return partial.moveFileTo (file);
}

struct Capture : std::enable_shared_from_this<Capture>
{
    LDeviceSimulation* display;
    std::string path;
    std::function<void (bool)> done;
    int hops = 0;
    int waits = 0;

    void Step()
    {
        // Two passes of the loop first: input queued before the request is
        // taken and handled; then paint whatever it changed.
        if (hops < 2)
        {
            ++hops;
            auto self = shared_from_this();
            juce::MessageManager::callAsync ([self] { self->Step(); });
            return;
        }
        if (waits == 0)
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* peer = juce::Desktop::getInstance().getComponent (i)->getPeer())
                    peer->performAnyPendingRepaintsNow();
        if (! ScreensSettled() && ++waits < 5000)
        {
            auto self = shared_from_this();
            juce::Timer::callAfterDelay (1, [self] { self->Step(); });
            return;
        }
        done (WritePng (UprightFrame (*display), path));
    }
};
} // namespace

void CaptureUprightScreen (LDeviceSimulation& display, const std::string& path, std::function<void (bool)> done)
{
    auto capture = std::make_shared<Capture>();
    capture->display = &display;
    capture->path = path;
    capture->done = std::move (done);
    juce::MessageManager::callAsync ([capture] { capture->Step(); });
}

} // namespace Sim
} // namespace KZ
