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
#include <sys/ioctl.h>
#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
    decltype (&::libinput_event_touch_get_slot)           libinput_event_touch_get_slot;
    decltype (&::libinput_event_touch_get_time)           libinput_event_touch_get_time;
    decltype (&::libinput_event_touch_get_time_usec)      libinput_event_touch_get_time_usec;
    decltype (&::libinput_event_get_keyboard_event)       libinput_event_get_keyboard_event;
    decltype (&::libinput_event_keyboard_get_key)         libinput_event_keyboard_get_key;
    decltype (&::libinput_event_keyboard_get_key_state)   libinput_event_keyboard_get_key_state;
    decltype (&::libinput_event_keyboard_get_time_usec)   libinput_event_keyboard_get_time_usec;
    decltype (&::libinput_event_get_pointer_event)        libinput_event_get_pointer_event;
    decltype (&::libinput_event_pointer_get_absolute_x_transformed) libinput_event_pointer_get_absolute_x_transformed;
    decltype (&::libinput_event_pointer_get_absolute_y_transformed) libinput_event_pointer_get_absolute_y_transformed;
    decltype (&::libinput_event_pointer_has_axis)         libinput_event_pointer_has_axis;
    decltype (&::libinput_event_pointer_get_axis_value)   libinput_event_pointer_get_axis_value;
    decltype (&::libinput_event_pointer_get_time)         libinput_event_pointer_get_time;
    decltype (&::libinput_event_pointer_get_time_usec)    libinput_event_pointer_get_time_usec;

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

    // Board files. The native layer calls no framework code, so it has its own
    // hook for the few board files it reads (the device tree's compatible
    // string). Reads up to `size` bytes of the file at an absolute board path;
    // returns the count, or -1. The board reads the real file.
    ssize_t (*readBoardFile) (const char* path, void* buffer, size_t size);
};

//==============================================================================
// The RGA2 blitter's interface on /dev/rga2 (little-endian records).
namespace rga2
{
    /** Imports a DMA buffer; the blitter's handle comes back in `handle`. */
    struct ImportRequest
    {
        int32_t  dmaBufferFd;
        uint32_t width, height, pitch;    // pixels, pixels, bytes per line
        uint32_t reserved;
        uint32_t format;                  // fourcc
        uint32_t handle;                  // out; 0 on entry
    };

    struct ReleaseRequest
    {
        uint32_t handle;
        uint32_t reserved;
    };

    /** Copies `source` into `destination`, rotated by `rotation` degrees. */
    struct SubmitRequest
    {
        uint64_t userValue;               // returned in the job's completion record
        uint32_t source, reserved0;
        uint32_t destination, reserved1;
        uint32_t rotation, reserved2;
    };

    /** Read from the descriptor; `length` is the step to the next record. */
    struct CompletionRecord
    {
        uint32_t type;                    // jobDone, or another kind to skip
        uint32_t length;
        uint64_t userValue;
        uint32_t status;                  // 0: done
        uint32_t reserved;
    };

    static_assert (sizeof (ImportRequest) == 28 && sizeof (ReleaseRequest) == 8
                    && sizeof (SubmitRequest) == 32 && sizeof (CompletionRecord) == 24, "record layout");

    constexpr uint32_t jobDone = 0;
    constexpr uint32_t formatXR24 = 0x34325258;   // 'X' 'R' '2' '4'

    constexpr unsigned long releaseRequest = _IOW  ('R', 0x81, ReleaseRequest);
    constexpr unsigned long importRequest  = _IOWR ('R', 0x82, ImportRequest);
    constexpr unsigned long submitRequest  = _IOW  ('R', 0x83, SubmitRequest);

    /** Where a walk of completion records stopped. */
    struct CompletionWalkEnd
    {
        size_t offset = 0;          // bytes taken by whole records
        bool complete = true;       // every byte belonged to a whole record
        bool truncated = false;     // otherwise: less than a record was left (else its length was bad)
        uint32_t badLength = 0;     // the length the bad record said
    };

    /** Calls onRecord for each record in what was read from the descriptor.
        A record must fit in the data and say a length that moves past itself
        without leaving it; the walk ends at the first that does not, rather
        than reading beyond the data. */
    template <typename OnRecord>
    CompletionWalkEnd walkCompletionRecords (const unsigned char* data, size_t size, OnRecord&& onRecord)
    {
        CompletionWalkEnd end;

        while (end.offset < size)
        {
            CompletionRecord record;

            if (size - end.offset < sizeof (record))
            {
                end.complete = false;
                end.truncated = true;
                return end;
            }

            std::memcpy (&record, data + end.offset, sizeof (record));

            if (record.length < sizeof (record) || record.length > size - end.offset)
            {
                end.complete = false;
                end.badLength = record.length;
                return end;
            }

            onRecord (record);
            end.offset += record.length;
        }

        return end;
    }
}

/** The table every device call goes through. Replace entries (or the whole
    table) only while no MessageManager exists. */
Platform& getPlatform() noexcept;

/** A table holding the real functions. */
Platform makeDevicePlatform() noexcept;

} // namespace linuxfb
} // namespace juce
