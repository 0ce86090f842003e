/*
    The device seam of the framebuffer native layer.

    Every call that reaches a device (the DRM card, the console, the blitter,
    libinput and the udev monitor, and the descriptors the message loop polls)
    goes through this one table. By default it holds the real functions; a
    simulation fills it with its own before the MessageManager starts, so the
    same JUCE build runs on the board and in headless tests.

    Plain C declarations only: the simulation includes this without JUCE.
*/
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <cstddef>
#include <cstdint>

#include <xf86drm.h>
#include <xf86drmMode.h>
#include <libinput.h>
#include <libudev.h>

namespace juce
{
namespace linuxfb
{

struct Platform
{
    // System calls on device nodes and on the loop's own descriptors.
    int     (*open)   (const char* path, int flags);
    int     (*close)  (int fd);
    ssize_t (*read)   (int fd, void* buffer, size_t size);
    ssize_t (*write)  (int fd, const void* buffer, size_t size);
    int     (*ioctl)  (int fd, unsigned long request, void* arg);   // DRM, console and blitter requests
    void*   (*mmap)   (void* address, size_t length, int protection, int flags, int fd, off_t offset);
    int     (*munmap) (void* address, size_t length);
    int     (*poll)   (pollfd* fds, nfds_t count, int timeoutMs);

    // libdrm
    decltype (&::drmGetCap)                   drmGetCap;
    decltype (&::drmSetMaster)                drmSetMaster;
    decltype (&::drmDropMaster)               drmDropMaster;
    decltype (&::drmClose)                    drmClose;
    decltype (&::drmHandleEvent)              drmHandleEvent;
    decltype (&::drmModeGetResources)         drmModeGetResources;
    decltype (&::drmModeFreeResources)        drmModeFreeResources;
    decltype (&::drmModeGetPlaneResources)    drmModeGetPlaneResources;
    decltype (&::drmModeFreePlaneResources)   drmModeFreePlaneResources;
    decltype (&::drmModeGetPlane)             drmModeGetPlane;
    decltype (&::drmModeFreePlane)            drmModeFreePlane;
    decltype (&::drmModeObjectGetProperties)  drmModeObjectGetProperties;
    decltype (&::drmModeFreeObjectProperties) drmModeFreeObjectProperties;
    decltype (&::drmModeGetProperty)          drmModeGetProperty;
    decltype (&::drmModeFreeProperty)         drmModeFreeProperty;
    decltype (&::drmModeGetConnector)         drmModeGetConnector;
    decltype (&::drmModeFreeConnector)        drmModeFreeConnector;
    decltype (&::drmModeGetEncoder)           drmModeGetEncoder;
    decltype (&::drmModeFreeEncoder)          drmModeFreeEncoder;
    decltype (&::drmModeAddFB)                drmModeAddFB;
    decltype (&::drmModeRmFB)                 drmModeRmFB;
    decltype (&::drmModeSetCrtc)              drmModeSetCrtc;
    decltype (&::drmModePageFlip)             drmModePageFlip;
    decltype (&::drmModeSetCursor2)           drmModeSetCursor2;
    decltype (&::drmModeMoveCursor)           drmModeMoveCursor;

    // libinput
    decltype (&::libinput_udev_create_context)            libinput_udev_create_context;
    decltype (&::libinput_udev_assign_seat)               libinput_udev_assign_seat;
    decltype (&::libinput_get_fd)                         libinput_get_fd;
    decltype (&::libinput_dispatch)                       libinput_dispatch;
    decltype (&::libinput_get_event)                      libinput_get_event;
    decltype (&::libinput_event_destroy)                  libinput_event_destroy;
    decltype (&::libinput_unref)                          libinput_unref;
    decltype (&::libinput_event_get_type)                 libinput_event_get_type;
    decltype (&::libinput_device_unref)                   libinput_device_unref;
    decltype (&::libinput_event_get_touch_event)          libinput_event_get_touch_event;
    decltype (&::libinput_event_touch_get_x_transformed)  libinput_event_touch_get_x_transformed;
    decltype (&::libinput_event_touch_get_y_transformed)  libinput_event_touch_get_y_transformed;

    // libudev
    decltype (&::udev_new)                                        udev_new;
    decltype (&::udev_unref)                                      udev_unref;
    decltype (&::udev_monitor_new_from_netlink)                   udev_monitor_new_from_netlink;
    decltype (&::udev_monitor_filter_add_match_subsystem_devtype) udev_monitor_filter_add_match_subsystem_devtype;
    decltype (&::udev_monitor_enable_receiving)                   udev_monitor_enable_receiving;
    decltype (&::udev_monitor_get_fd)                             udev_monitor_get_fd;
    decltype (&::udev_monitor_receive_device)                     udev_monitor_receive_device;
    decltype (&::udev_monitor_unref)                              udev_monitor_unref;
    decltype (&::udev_device_unref)                               udev_device_unref;
};

/** The table every device call goes through. Replace entries (or the whole
    table) only while no MessageManager exists. */
Platform& getPlatform() noexcept;

/** A table holding the real functions. */
Platform makeDevicePlatform() noexcept;

} // namespace linuxfb
} // namespace juce
