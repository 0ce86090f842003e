/*
    The windowing layer for a board without a window system: JUCE draws
    straight to DRM/KMS screens. One file per concern, in dependency order.
    Takes the place of JUCE's X11 windowing files.
*/

#include <juce_events/native/juce_linuxfb_Platform.h>
#include <juce_events/native/juce_linuxfb_Messaging.h>
#include "juce_linuxfb_Windowing.h"

#include <array>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unordered_map>
#include <xkbcommon/xkbcommon.h>

#include "linuxfb/juce_linuxfb_Drm.h"

namespace juce
{
    static void clearCursorCache();
    static DrmCursor::Ptr createDefaultCursor();
}
#include "linuxfb/juce_linuxfb_PageFlippers.cpp"
#include "linuxfb/juce_linuxfb_Blitter.cpp"
#include "linuxfb/juce_linuxfb_Screen.cpp"
#include "linuxfb/juce_linuxfb_DrmDevice.cpp"
#include "linuxfb/juce_linuxfb_Peer.cpp"
#include "linuxfb/juce_linuxfb_Cursors.cpp"
#include "linuxfb/juce_linuxfb_Input.cpp"
#include "linuxfb/juce_linuxfb_Desktop.cpp"

namespace juce
{
namespace linuxfb
{

static String& getWindowingFailureText()
{
    static String text;   // written and read on the message thread only
    return text;
}

void initialiseLinuxFbWindowing()
{
    auto& failure = getWindowingFailureText();
    failure = {};

    // Without its screens the program has nothing to show: the device stays
    // closed, JUCE's display list stays empty and the caller is told why.
    String whyNot;

    if (! DrmDevice::getInstance().open (whyNot))
    {
        failure = "the DRM device could not be opened (" + whyNot + ")";
        DrmDevice::deleteInstance();
        return;
    }

    if (! createKeyboardMap())
    {
        failure = "no keyboard map could be made";
        releaseKeyboardMap();
        DrmDevice::deleteInstance();
        return;
    }

    setInputCallback (handleLibinputEvent);
}

void shutdownLinuxFbWindowing()
{
    setInputCallback (nullptr);
    DrmDevice::deleteInstance();
    releaseKeyboardMap();
}

String getWindowingFailure()
{
    return getWindowingFailureText();
}

int getLinuxFbDrmFd() noexcept
{
    auto* device = DrmDevice::getInstanceWithoutCreating();
    return device != nullptr ? device->getDrmFd() : -1;
}

int getLinuxFbRgaFd() noexcept
{
    auto* device = DrmDevice::getInstanceWithoutCreating();
    return device != nullptr ? device->getRgaFd() : -1;
}

bool handleLinuxFbDrmEvents()
{
    auto* device = DrmDevice::getInstanceWithoutCreating();
    return device != nullptr && device->handleDrmEvents();
}

bool handleLinuxFbRgaEvents()
{
    auto* device = DrmDevice::getInstanceWithoutCreating();
    return device != nullptr && device->handleRgaEvents();
}

void handleLinuxFbDisplayHotplug()
{
    if (auto* device = DrmDevice::getInstanceWithoutCreating())
        device->handleDisplayHotplug();
}

} // namespace linuxfb
} // namespace juce
