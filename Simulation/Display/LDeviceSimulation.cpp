// The device simulation behind the native layer's seam. The DRM card keeps
// dumb buffers in memory with a kernel-like pitch, refuses a second flip on a
// CRTC while one is pending (EBUSY) and signals completed flips on a pipe
// that is the card's descriptor, so the real poll loop wakes for them.

#include "SimState.h"

#include <juce_events/native/juce_linuxfb_Platform.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <algorithm>
#include <sstream>
#include <utility>
#include <linux/kd.h>
#include <sys/mman.h>
#include <unistd.h>

namespace KZ
{
namespace Sim
{

namespace
{
    using State = LDeviceSimulation::State;

    State* current = nullptr;
    juce::linuxfb::Platform savedPlatform;

    // Opaque handles the native layer only passes back to us.
    char udevToken, monitorToken, deviceToken, libinputToken;

    using Lock = std::lock_guard<std::recursive_mutex>;

    template <typename T>
    T* allocArray (size_t n)
    {
        return n == 0 ? nullptr : static_cast<T*> (std::calloc (n, sizeof (T)));
    }

    void makePipe (int& readFd, int& writeFd)
    {
        int fds[2];

        if (::pipe2 (fds, O_NONBLOCK | O_CLOEXEC) != 0)
            std::abort();

        readFd = fds[0];
        writeFd = fds[1];
    }

    void closeFd (int& fd)
    {
        if (fd >= 0)
            ::close (fd);

        fd = -1;
    }

    void signalFd (int fd)
    {
        const char byte = 1;
        [[maybe_unused]] auto written = ::write (fd, &byte, 1);
    }

    bool drainOneByte (int fd)
    {
        char byte;
        return ::read (fd, &byte, 1) == 1;
    }

    // A pipe hands over all it holds, up to the buffer's size, in one read: a
    // short read has emptied it, so no second read is needed to see EAGAIN.
    void drainAll (int fd)
    {
        char bytes[256];
        while (::read (fd, bytes, sizeof bytes) == (ssize_t) sizeof bytes) {}
    }

    SimCrtc makeCrtc (uint32_t id)
    {
        SimCrtc c;
        c.id = id;
        return c;
    }

    bool isDrm (int fd)   { return current->drmFd >= 0 && fd == current->drmFd; }

    SimCrtc* findCrtc (uint32_t id)
    {
        for (auto& c : current->crtcs)
            if (c.id == id)
                return &c;

        return nullptr;
    }

    drmModeModeInfo makeModeInfo (const SimMode& m)
    {
        drmModeModeInfo info {};
        info.hdisplay = (uint16_t) m.width;
        info.vdisplay = (uint16_t) m.height;
        info.htotal = (uint16_t) (m.width + 160);
        info.vtotal = (uint16_t) (m.height + 40);
        info.clock = (uint32_t) ((uint64_t) info.htotal * info.vtotal * (uint64_t) m.refreshHz / 1000);
        info.vrefresh = (uint32_t) m.refreshHz;
        info.type = DRM_MODE_TYPE_DRIVER | (m.preferred ? DRM_MODE_TYPE_PREFERRED : 0u);
        std::snprintf (info.name, sizeof info.name, "%dx%d", m.width, m.height);
        return info;
    }

    void completeFlip (SimCrtc& crtc)
    {
        crtc.flipPending = false;
        crtc.scanoutFb = crtc.pendingFb;
        current->completedFlips.push_back ({ crtc.pendingUserData, crtc.id, ++crtc.sequence });
        signalFd (current->drmEventWriteFd);
    }

    //==============================================================================
    // System calls
    int simOpen (const char* path, int flags)
    {
        Lock l (current->lock);
        current->openFlags[path] = flags;

        if (std::strcmp (path, "/dev/dri/card0") == 0 && current->config.cardPresent && current->drmFd < 0)
        {
            makePipe (current->drmFd, current->drmEventWriteFd);
            return current->drmFd;
        }

        if (std::strcmp (path, "/dev/rga2") == 0 && current->config.blitterPresent && current->rgaFd < 0)
        {
            // Completion records come out of a pipe, so the real poll loop sees them.
            makePipe (current->rgaFd, current->rgaWriteFd);
            return current->rgaFd;
        }

        if (std::strcmp (path, "/dev/tty0") == 0 && current->ttyFd < 0)
        {
            current->ttyFd = ::open ("/dev/null", O_RDWR | O_CLOEXEC);
            return current->ttyFd;
        }

        // Nothing else exists on the simulated board (no blitter, no input nodes).
        errno = ENOENT;
        return -1;
    }

    int simClose (int fd)
    {
        Lock l (current->lock);

        if (fd >= 0 && fd == current->ttyFd)
            current->ttyFd = -1;

        if (fd >= 0 && fd == current->rgaFd)
        {
            closeFd (current->rgaWriteFd);
            current->rgaFd = -1;
        }

        current->exportedBuffers.erase (fd);
        return ::close (fd);
    }

    // Takes the injected failure for fd, if any.
    int takeFailure (std::map<int, int>& failures, int fd)
    {
        auto it = failures.find (fd);

        if (it == failures.end())
            return 0;

        const auto error = it->second;
        failures.erase (it);
        return error;
    }

    ssize_t simRead (int fd, void* buffer, size_t size)
    {
        {
            Lock l (current->lock);

            if (const auto error = takeFailure (current->failNextRead, fd))
            {
                errno = error;
                return -1;
            }
        }

        const auto n = ::read (fd, buffer, size);
        Lock l (current->lock);

        if (n > 0)
            current->bytesRead[fd] += (int) n;

        return n;
    }

    ssize_t simWrite (int fd, const void* buffer, size_t size)
    {
        {
            Lock l (current->lock);

            if (const auto error = takeFailure (current->failNextWrite, fd))
            {
                errno = error;
                return -1;
            }
        }

        const auto n = ::write (fd, buffer, size);
        Lock l (current->lock);

        if (n > 0)
            current->bytesWritten[fd] += (int) n;

        return n;
    }

    //==============================================================================
    // The blitter: buffers are dumb buffers of the card, imported through
    // their DMA-buffer descriptors; a job copies and rotates in software at
    // once and leaves a completion record on the descriptor. The board's
    // blitter turns a frame beside the CPU; here the caller's thread (the
    // message thread) does it, so a job turns only what changed in its source
    // since the last job into the same destination: a countdown's label ten
    // times a second, not the whole screen. A destination that was mapped
    // may have been written by others since: it is turned whole every time.

    // Turns pixels [from, to) of the source's line y into dst.
    void turnSpan (const SimDumbBuffer& src, SimDumbBuffer& dst, int rotation, uint32_t y, uint32_t from, uint32_t to)
    {
        const auto sw = (std::ptrdiff_t) src.width, sh = (std::ptrdiff_t) src.height;
        const auto dw = (std::ptrdiff_t) dst.width, dh = (std::ptrdiff_t) dst.height;
        const auto line = (std::ptrdiff_t) y;
        // Source pixel (x, y) lands on (dx0 + x * ddx, dy0 + x * ddy): the same
        // turn as AffineTransform::rotation on a y-down screen, moved back into view.
        std::ptrdiff_t dx0 = 0, dy0 = line, ddx = 1, ddy = 0;

        switch (rotation)
        {
            case 90:   dx0 = sh - 1 - line; dy0 = 0;               ddx = 0;  ddy = 1;  break;
            case 180:  dx0 = sw - 1;        dy0 = sh - 1 - line;   ddx = -1; ddy = 0;  break;
            case 270:  dx0 = line;          dy0 = sw - 1;          ddx = 0;  ddy = -1; break;
            default:   break;
        }

        const auto* in = reinterpret_cast<const uint32_t*> (src.memory.data() + (size_t) y * src.pitch);
        auto* out = dst.memory.data();
        const auto pitch = (std::ptrdiff_t) dst.pitch;

        for (auto x = (std::ptrdiff_t) from; x < (std::ptrdiff_t) to; ++x)
        {
            const auto dx = dx0 + x * ddx, dy = dy0 + x * ddy;

            if (dx >= 0 && dx < dw && dy >= 0 && dy < dh)
                *reinterpret_cast<uint32_t*> (out + dy * pitch + dx * 4) = in[x];
        }
    }

    void rotateCopy (const SimDumbBuffer& src, SimDumbBuffer& dst, int rotation)
    {
        auto& s = *current;
        auto& last = s.rgaTurned[dst.handle];
        const bool known = ! dst.mapped && last.source == src.handle && last.rotation == rotation
                            && last.pixels.size() == src.memory.size();

        if (! known)
        {
            last.source = src.handle;
            last.rotation = rotation;
            last.pixels = src.memory;

            for (uint32_t y = 0; y < src.height; ++y)
                turnSpan (src, dst, rotation, y, 0, src.width);

            s.rgaCounters.pixelsTurned += (long long) src.width * src.height;
            return;
        }

        // Lines alike are skipped whole; a changed line in pieces.
        constexpr uint32_t piece = 64;
        const auto lineBytes = (size_t) src.width * 4;

        for (uint32_t y = 0; y < src.height; ++y)
        {
            const auto* now = src.memory.data() + (size_t) y * src.pitch;
            auto* before = last.pixels.data() + (size_t) y * src.pitch;

            if (std::memcmp (now, before, lineBytes) == 0)
                continue;

            for (uint32_t x = 0; x < src.width; x += piece)
            {
                const auto end = std::min (src.width, x + piece);
                const auto bytes = (size_t) (end - x) * 4;

                if (std::memcmp (now + (size_t) x * 4, before + (size_t) x * 4, bytes) == 0)
                    continue;

                std::memcpy (before + (size_t) x * 4, now + (size_t) x * 4, bytes);
                turnSpan (src, dst, rotation, y, x, end);
                s.rgaCounters.pixelsTurned += end - x;
            }
        }
    }

    void writeCompletion (uint64_t userValue, uint32_t status)
    {
        juce::linuxfb::rga2::CompletionRecord record {};
        record.type = juce::linuxfb::rga2::jobDone;
        record.length = sizeof (record);
        record.userValue = userValue;
        record.status = status;

        std::vector<uint8_t> bytes (sizeof (record));
        std::memcpy (bytes.data(), &record, sizeof (record));

        if (current->rgaFaults.holdCompletions)
        {
            current->heldCompletions.push_back (std::move (bytes));
            return;
        }

        [[maybe_unused]] auto written = ::write (current->rgaWriteFd, bytes.data(), bytes.size());
        ++current->rgaCounters.completionsWritten;
    }

    int rgaIoctl (unsigned long request, void* arg)
    {
        namespace rga2 = juce::linuxfb::rga2;
        auto& s = *current;

        if (request == rga2::importRequest)
        {
            auto* r = static_cast<rga2::ImportRequest*> (arg);
            auto it = s.exportedBuffers.find (r->dmaBufferFd);

            if (s.rgaFaults.failImports > 0 || it == s.exportedBuffers.end() || r->handle != 0
                 || r->format != rga2::formatXR24)
            {
                if (s.rgaFaults.failImports > 0)
                    --s.rgaFaults.failImports;

                errno = EINVAL;
                return -1;
            }

            const auto& dumb = s.dumbBuffers.at (it->second);

            if (r->width != dumb.width || r->height != dumb.height || r->pitch != dumb.pitch)
            {
                errno = EINVAL;
                return -1;
            }

            r->handle = s.nextRgaHandle++;
            s.rgaBuffers[r->handle] = { it->second, r->width, r->height, r->pitch };
            ++s.rgaCounters.imports;
            return 0;
        }

        if (request == rga2::releaseRequest)
        {
            auto* r = static_cast<rga2::ReleaseRequest*> (arg);

            if (s.rgaBuffers.erase (r->handle) == 0)
            {
                errno = ENOENT;
                return -1;
            }

            ++s.rgaCounters.releases;
            return 0;
        }

        if (request == rga2::submitRequest)
        {
            auto* r = static_cast<rga2::SubmitRequest*> (arg);
            auto src = s.rgaBuffers.find (r->source);
            auto dst = s.rgaBuffers.find (r->destination);

            if (s.rgaFaults.failSubmits > 0 || src == s.rgaBuffers.end() || dst == s.rgaBuffers.end())
            {
                if (s.rgaFaults.failSubmits > 0)
                    --s.rgaFaults.failSubmits;

                errno = EINVAL;
                return -1;
            }

            auto srcBuffer = s.dumbBuffers.find (src->second.drmHandle);
            auto dstBuffer = s.dumbBuffers.find (dst->second.drmHandle);

            if (srcBuffer == s.dumbBuffers.end() || dstBuffer == s.dumbBuffers.end())
            {
                errno = ENOENT;
                return -1;
            }

            rotateCopy (srcBuffer->second, dstBuffer->second, (int) r->rotation);
            ++s.rgaCounters.jobs;
            s.rgaCounters.lastRotation = (int) r->rotation;

            const auto status = std::exchange (s.rgaFaults.nextStatus, 0u);
            writeCompletion (r->userValue, status);
            return 0;
        }

        errno = ENOTTY;
        return -1;
    }

    int simIoctl (int fd, unsigned long request, void* arg)
    {
        Lock l (current->lock);
        auto& s = *current;

        if (fd >= 0 && fd == s.ttyFd)
        {
            if (request == KDGETMODE)
            {
                if (s.config.failConsoleModeRead)
                {
                    errno = EIO;
                    return -1;
                }

                *static_cast<int*> (arg) = s.consoleMode;
                return 0;
            }

            if (request == KDSETMODE)
            {
                s.consoleMode = (int) reinterpret_cast<intptr_t> (arg);
                ++s.consoleModeChanges;
                s.trace (s.consoleMode == KD_TEXT ? "console text mode" : "console graphics mode");
                return 0;
            }

            errno = ENOTTY;
            return -1;
        }

        if (fd >= 0 && fd == s.rgaFd)
            return rgaIoctl (request, arg);

        if (! isDrm (fd))
        {
            errno = ENOTTY;
            return -1;
        }

        if (request == DRM_IOCTL_PRIME_HANDLE_TO_FD)
        {
            auto* r = static_cast<drm_prime_handle*> (arg);

            if (s.rgaFaults.failExports > 0 || s.dumbBuffers.count (r->handle) == 0)
            {
                if (s.rgaFaults.failExports > 0)
                    --s.rgaFaults.failExports;

                errno = ENOENT;
                return -1;
            }

            r->fd = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
            s.exportedBuffers[r->fd] = r->handle;
            return 0;
        }

        if (request == DRM_IOCTL_MODE_CREATE_DUMB)
        {
            auto* r = static_cast<drm_mode_create_dumb*> (arg);

            if (r->width == 0 || r->height == 0 || r->bpp != 32)
            {
                errno = EINVAL;
                return -1;
            }

            SimDumbBuffer b;
            b.handle = s.nextHandle++;
            b.width = r->width;
            b.height = r->height;
            b.pitch = (r->width * 4 + 63) & ~63u;     // like most drivers: lines aligned to 64 bytes
            b.size = (uint64_t) b.pitch * b.height;
            b.memory.assign ((size_t) b.size, 0xcd);  // not cleared: the layer must clear it
            r->handle = b.handle;
            r->pitch = b.pitch;
            r->size = b.size;
            s.dumbBuffers[b.handle] = std::move (b);
            ++s.counters.dumbBuffersCreated;
            return 0;
        }

        if (request == DRM_IOCTL_MODE_MAP_DUMB)
        {
            auto* r = static_cast<drm_mode_map_dumb*> (arg);
            auto it = s.dumbBuffers.find (r->handle);

            if (it == s.dumbBuffers.end())
            {
                errno = ENOENT;
                return -1;
            }

            if (it->second.mapOffset == 0)
            {
                it->second.mapOffset = s.nextMapOffset;
                s.nextMapOffset += (it->second.size + 0xffff) & ~(uint64_t) 0xffff;
            }

            r->offset = it->second.mapOffset;
            return 0;
        }

        if (request == DRM_IOCTL_MODE_DESTROY_DUMB)
        {
            auto* r = static_cast<drm_mode_destroy_dumb*> (arg);

            if (s.dumbBuffers.erase (r->handle) == 0)
            {
                errno = ENOENT;
                return -1;
            }

            s.rgaTurned.erase (r->handle);
            ++s.counters.dumbBuffersDestroyed;
            return 0;
        }

        errno = EINVAL;
        return -1;
    }

    void* simMmap (void* address, size_t length, int protection, int flags, int fd, off_t offset)
    {
        Lock l (current->lock);

        if (! isDrm (fd))
            return ::mmap (address, length, protection, flags, fd, offset);

        for (auto& [handle, b] : current->dumbBuffers)
            if (b.mapOffset == (uint64_t) offset && length <= b.size)
            {
                b.mapped = true;
                return b.memory.data();
            }

        errno = EINVAL;
        return MAP_FAILED;
    }

    int simMunmap (void* address, size_t length)
    {
        Lock l (current->lock);

        for (auto& [handle, b] : current->dumbBuffers)
            if (address == b.memory.data())
                return 0;

        return ::munmap (address, length);
    }

    int simPoll (pollfd* fds, nfds_t count, int timeoutMs)
    {
        if (timeoutMs == 0)
            return ::poll (fds, count, timeoutMs);

        uint64_t number;

        {
            Lock l (current->lock);
            SimPollCall call;
            call.timeoutMs = timeoutMs;

            for (nfds_t i = 0; i < count; ++i)
                call.fds.push_back (fds[i].fd);

            number = current->blockingPolls.Add (std::move (call));
            current->pollEntered.notify_all();
        }

        const auto result = ::poll (fds, count, timeoutMs);

        Lock l (current->lock);

        // Other threads' polls may have pushed this one out meanwhile.
        if (auto* call = current->blockingPolls.Find (number))
            for (nfds_t i = 0; i < count; ++i)
                if (fds[i].revents != 0)
                    call->readyFds.push_back (fds[i].fd);

        return result;
    }

    //==============================================================================
    // libdrm
    int simGetCap (int fd, uint64_t capability, uint64_t* value)
    {
        Lock l (current->lock);

        if (! isDrm (fd))
            return -EBADF;

        *value = (capability == DRM_CAP_DUMB_BUFFER && ! current->config.failDumbBufferCap) ? 1 : 0;
        return 0;
    }

    int simSetMaster (int fd)
    {
        Lock l (current->lock);

        if (! isDrm (fd) || current->config.failSetMaster)
            return -EACCES;

        current->master = true;
        return 0;
    }

    int simDropMaster (int fd)
    {
        Lock l (current->lock);

        if (! isDrm (fd))
            return -EBADF;

        current->master = false;
        current->trace ("master dropped");
        return 0;
    }

    int simDrmClose (int fd)
    {
        Lock l (current->lock);

        if (! isDrm (fd))
            return -EBADF;

        // Closing the card frees everything the process had on it, like the kernel.
        current->master = false;
        current->dumbBuffers.clear();
        current->rgaTurned.clear();
        current->framebuffers.clear();
        current->completedFlips.clear();

        for (auto& c : current->crtcs)
            c = makeCrtc (c.id);

        closeFd (current->drmFd);
        closeFd (current->drmEventWriteFd);
        return 0;
    }

    int simHandleEvent (int fd, drmEventContextPtr context)
    {
        std::deque<SimFlipEvent> events;

        {
            Lock l (current->lock);

            if (! isDrm (fd))
                return -1;

            drainAll (fd);
            events.swap (current->completedFlips);
            current->counters.flipEventsDelivered += (int) events.size();
        }

        // Handlers run without the lock: they may queue the next flip at once.
        for (auto& e : events)
        {
            if (context->version >= 3 && context->page_flip_handler2 != nullptr)
                context->page_flip_handler2 (fd, e.sequence, 0, 0, e.crtcId, e.userData);
            else if (context->page_flip_handler != nullptr)
                context->page_flip_handler (fd, e.sequence, 0, 0, e.userData);
        }

        return 0;
    }

    drmModeResPtr simGetResources (int fd)
    {
        Lock l (current->lock);
        auto& s = *current;

        if (! isDrm (fd) || s.config.failResources)
            return nullptr;

        ++s.counters.resourceScans;
        auto* r = allocArray<drmModeRes> (1);
        r->count_crtcs = (int) s.crtcs.size();
        r->crtcs = allocArray<uint32_t> (s.crtcs.size());

        for (size_t i = 0; i < s.crtcs.size(); ++i)
            r->crtcs[i] = s.crtcs[i].id;

        const auto n = s.config.connectors.size();
        r->count_connectors = r->count_encoders = (int) n;
        r->connectors = allocArray<uint32_t> (n);
        r->encoders = allocArray<uint32_t> (n);

        for (size_t i = 0; i < n; ++i)
        {
            r->connectors[i] = State::connectorIdBase + (uint32_t) i;
            r->encoders[i] = State::encoderIdBase + (uint32_t) i;
        }

        r->min_width = r->min_height = 1;
        r->max_width = r->max_height = 4096;
        return r;
    }

    void simFreeResources (drmModeResPtr r)
    {
        if (r == nullptr)
            return;

        std::free (r->fbs);
        std::free (r->crtcs);
        std::free (r->connectors);
        std::free (r->encoders);
        std::free (r);
    }

    drmModePlaneResPtr simGetPlaneResources (int fd)
    {
        Lock l (current->lock);

        if (! isDrm (fd) || current->config.failResources)
            return nullptr;

        auto* r = allocArray<drmModePlaneRes> (1);
        r->count_planes = (uint32_t) current->config.planes;
        r->planes = allocArray<uint32_t> (r->count_planes);

        for (uint32_t i = 0; i < r->count_planes; ++i)
            r->planes[i] = State::planeIdBase + i;

        return r;
    }

    void simFreePlaneResources (drmModePlaneResPtr r)
    {
        if (r != nullptr)
        {
            std::free (r->planes);
            std::free (r);
        }
    }

    drmModePlanePtr simGetPlane (int fd, uint32_t id)
    {
        Lock l (current->lock);

        if (! isDrm (fd) || id < State::planeIdBase || id >= State::planeIdBase + (uint32_t) current->config.planes)
            return nullptr;

        auto* p = allocArray<drmModePlane> (1);
        p->plane_id = id;
        p->possible_crtcs = (1u << current->crtcs.size()) - 1;
        return p;
    }

    void simFreePlane (drmModePlanePtr p)   { std::free (p); }

    // Planes have one property, "type": primary, cursor, then overlays.
    constexpr uint32_t typePropertyId = 1000;

    drmModeObjectPropertiesPtr simObjectGetProperties (int fd, uint32_t id, uint32_t type)
    {
        Lock l (current->lock);

        if (! isDrm (fd) || type != DRM_MODE_OBJECT_PLANE)
            return nullptr;

        auto* p = allocArray<drmModeObjectProperties> (1);
        p->count_props = 1;
        p->props = allocArray<uint32_t> (1);
        p->prop_values = allocArray<uint64_t> (1);
        p->props[0] = typePropertyId;
        const auto index = id - State::planeIdBase;
        p->prop_values[0] = index == 0 ? DRM_PLANE_TYPE_PRIMARY : index == 1 ? DRM_PLANE_TYPE_CURSOR : DRM_PLANE_TYPE_OVERLAY;
        return p;
    }

    void simFreeObjectProperties (drmModeObjectPropertiesPtr p)
    {
        if (p != nullptr)
        {
            std::free (p->props);
            std::free (p->prop_values);
            std::free (p);
        }
    }

    drmModePropertyPtr simGetProperty (int fd, uint32_t id)
    {
        if (! isDrm (fd) || id != typePropertyId)
            return nullptr;

        auto* p = allocArray<drmModePropertyRes> (1);
        p->prop_id = id;
        p->flags = DRM_MODE_PROP_ENUM | DRM_MODE_PROP_IMMUTABLE;
        std::snprintf (p->name, sizeof p->name, "%s", "type");
        return p;
    }

    void simFreeProperty (drmModePropertyPtr p)   { std::free (p); }

    drmModeConnectorPtr simGetConnector (int fd, uint32_t id)
    {
        Lock l (current->lock);
        auto& s = *current;
        const auto index = (size_t) (id - State::connectorIdBase);

        if (! isDrm (fd) || id < State::connectorIdBase || index >= s.config.connectors.size())
            return nullptr;

        const auto& config = s.config.connectors[index];
        auto* c = allocArray<drmModeConnector> (1);
        c->connector_id = id;
        c->connector_type = config.type;
        c->connector_type_id = 1;
        c->connection = config.connected ? DRM_MODE_CONNECTED : DRM_MODE_DISCONNECTED;

        if (config.connected)
        {
            c->count_modes = (int) config.modes.size();
            c->modes = allocArray<drmModeModeInfo> (config.modes.size());

            for (size_t m = 0; m < config.modes.size(); ++m)
                c->modes[m] = makeModeInfo (config.modes[m]);
        }

        c->count_encoders = 1;
        c->encoders = allocArray<uint32_t> (1);
        c->encoders[0] = State::encoderIdBase + (uint32_t) index;
        return c;
    }

    void simFreeConnector (drmModeConnectorPtr c)
    {
        if (c != nullptr)
        {
            std::free (c->modes);
            std::free (c->encoders);
            std::free (c->props);
            std::free (c->prop_values);
            std::free (c);
        }
    }

    drmModeEncoderPtr simGetEncoder (int fd, uint32_t id)
    {
        Lock l (current->lock);
        const auto index = (size_t) (id - State::encoderIdBase);

        if (! isDrm (fd) || id < State::encoderIdBase || index >= current->config.connectors.size())
            return nullptr;

        auto* e = allocArray<drmModeEncoder> (1);
        e->encoder_id = id;
        e->encoder_type = current->config.connectors[index].type == DRM_MODE_CONNECTOR_DSI ? DRM_MODE_ENCODER_DSI
                                                                                          : DRM_MODE_ENCODER_TMDS;
        e->possible_crtcs = current->config.connectors[index].possibleCrtcs;
        return e;
    }

    void simFreeEncoder (drmModeEncoderPtr e)   { std::free (e); }

    int simAddFB (int fd, uint32_t width, uint32_t height, uint8_t depth, uint8_t bpp,
                  uint32_t pitch, uint32_t handle, uint32_t* id)
    {
        Lock l (current->lock);
        auto& s = *current;

        if (! isDrm (fd))
            return -EBADF;

        auto it = s.dumbBuffers.find (handle);

        if (s.config.failFramebuffers || it == s.dumbBuffers.end() || depth != 24 || bpp != 32
             || pitch != it->second.pitch || width > it->second.width || height > it->second.height)
            return -EINVAL;

        *id = s.nextFramebufferId++;
        s.framebuffers[*id] = { *id, handle, width, height, pitch };
        ++s.counters.framebuffersAdded;
        return 0;
    }

    int simRmFB (int fd, uint32_t id)
    {
        Lock l (current->lock);

        if (! isDrm (fd) || current->framebuffers.erase (id) == 0)
            return -EINVAL;

        // A removed framebuffer goes dark where it was shown, like the kernel.
        for (auto& c : current->crtcs)
            if (c.scanoutFb == id)
                c.scanoutFb = 0;

        ++current->counters.framebuffersRemoved;
        return 0;
    }

    int simSetCrtc (int fd, uint32_t crtcId, uint32_t fbId, uint32_t x, uint32_t y,
                    uint32_t* connectors, int count, drmModeModeInfoPtr mode)
    {
        Lock l (current->lock);
        auto* crtc = findCrtc (crtcId);

        if (! isDrm (fd) || ! current->master || crtc == nullptr || mode == nullptr || x != 0 || y != 0
             || current->framebuffers.count (fbId) == 0)
            return -EINVAL;

        if (current->refuseModeSets > 0)
        {
            --current->refuseModeSets;
            return -EINVAL;
        }

        crtc->scanoutFb = fbId;
        crtc->connectorIds.assign (connectors, connectors + count);
        ++current->counters.setCrtcCalls;
        return 0;
    }

    int simPageFlip (int fd, uint32_t crtcId, uint32_t fbId, uint32_t flags, void* userData)
    {
        Lock l (current->lock);
        auto* crtc = findCrtc (crtcId);

        if (! isDrm (fd) || crtc == nullptr || crtc->scanoutFb == 0 || current->framebuffers.count (fbId) == 0)
            return -EINVAL;

        if (crtc->flipPending || current->refuseFlips > 0)
        {
            if (! crtc->flipPending)
                --current->refuseFlips;

            ++current->counters.busyFlips;
            return -EBUSY;
        }

        crtc->flipPending = true;
        crtc->pendingFb = fbId;
        crtc->pendingUserData = (flags & DRM_MODE_PAGE_FLIP_EVENT) != 0 ? userData : nullptr;
        ++current->counters.pageFlips;

        if (current->config.autoCompleteFlips)
            completeFlip (*crtc);

        return 0;
    }

    int simSetCursor2 (int fd, uint32_t crtcId, uint32_t handle, uint32_t, uint32_t, int32_t, int32_t)
    {
        Lock l (current->lock);
        auto* crtc = findCrtc (crtcId);

        if (! isDrm (fd) || crtc == nullptr)
            return -EINVAL;

        crtc->cursorHandle = handle;
        ++current->counters.cursorCalls;
        return 0;
    }

    int simMoveCursor (int fd, uint32_t crtcId, int x, int y)
    {
        Lock l (current->lock);
        auto* crtc = findCrtc (crtcId);

        if (! isDrm (fd) || crtc == nullptr)
            return -EINVAL;

        crtc->cursorX = x;
        crtc->cursorY = y;
        ++current->counters.cursorCalls;
        return 0;
    }

    //==============================================================================
    // libinput
    libinput* simCreateContext (const libinput_interface*, void*, udev*)
    {
        Lock l (current->lock);

        if (current->config.failLibinput)
            return nullptr;

        makePipe (current->inputReadFd, current->inputWriteFd);
        return reinterpret_cast<libinput*> (&libinputToken);
    }

    int simAssignSeat (libinput*, const char* seat)
    {
        return current->config.failSeat || std::strcmp (seat, "seat0") != 0 ? -1 : 0;
    }

    int simGetFd (libinput*)
    {
        Lock l (current->lock);
        return current->inputReadFd;
    }

    int simDispatch (libinput*)
    {
        Lock l (current->lock);
        drainAll (current->inputReadFd);

        while (! current->pendingInput.empty())
        {
            current->availableInput.push_back (current->pendingInput.front());
            current->pendingInput.pop_front();
        }

        return 0;
    }

    libinput_event* simGetEvent (libinput*)
    {
        SimInputEvent* event = nullptr;
        std::function<void (int)> observer;

        {
            Lock l (current->lock);

            if (current->availableInput.empty())
                return nullptr;

            event = current->availableInput.front();
            current->availableInput.pop_front();
            observer = current->inputObserver;
        }

        if (observer)
            observer (event->type);

        return reinterpret_cast<libinput_event*> (event);
    }

    void simEventDestroy (libinput_event* event)
    {
        Lock l (current->lock);
        delete reinterpret_cast<SimInputEvent*> (event);
        ++current->inputEventsDestroyed;
    }

    libinput* simUnref (libinput*)
    {
        Lock l (current->lock);
        closeFd (current->inputReadFd);
        closeFd (current->inputWriteFd);
        return nullptr;
    }

    libinput_event_type simEventGetType (libinput_event* event)
    {
        return (libinput_event_type) reinterpret_cast<SimInputEvent*> (event)->type;
    }

    libinput_device* simDeviceUnref (libinput_device*)   { return nullptr; }

    libinput_event_touch* simGetTouchEvent (libinput_event* event)
    {
        const auto type = reinterpret_cast<SimInputEvent*> (event)->type;
        return type >= LIBINPUT_EVENT_TOUCH_DOWN && type <= LIBINPUT_EVENT_TOUCH_FRAME
                 ? reinterpret_cast<libinput_event_touch*> (event) : nullptr;
    }

    SimInputEvent* asEvent (void* e)   { return reinterpret_cast<SimInputEvent*> (e); }

    int32_t simTouchSlot (libinput_event_touch* e)        { return asEvent (e)->slot; }
    uint32_t simTouchTime (libinput_event_touch* e)       { return asEvent (e)->time; }
    uint64_t simTouchTimeUsec (libinput_event_touch* e)   { return asEvent (e)->timeUsec; }
    uint64_t simKeyboardTimeUsec (libinput_event_keyboard* e) { return asEvent (e)->timeUsec; }

    libinput_event_keyboard* simGetKeyboardEvent (libinput_event* e)
    {
        return asEvent (e)->type == LIBINPUT_EVENT_KEYBOARD_KEY ? reinterpret_cast<libinput_event_keyboard*> (e) : nullptr;
    }

    uint32_t simKeyboardKey (libinput_event_keyboard* e)  { return asEvent (e)->key; }

    libinput_key_state simKeyboardKeyState (libinput_event_keyboard* e)
    {
        return asEvent (e)->pressed ? LIBINPUT_KEY_STATE_PRESSED : LIBINPUT_KEY_STATE_RELEASED;
    }

    libinput_event_pointer* simGetPointerEvent (libinput_event* e)
    {
        const auto type = asEvent (e)->type;
        return type >= LIBINPUT_EVENT_POINTER_MOTION && type <= LIBINPUT_EVENT_POINTER_SCROLL_CONTINUOUS
                 ? reinterpret_cast<libinput_event_pointer*> (e) : nullptr;
    }

    double simPointerX (libinput_event_pointer* e, uint32_t width)    { return asEvent (e)->x * width; }
    double simPointerY (libinput_event_pointer* e, uint32_t height)   { return asEvent (e)->y * height; }

    int simPointerHasAxis (libinput_event_pointer* e, libinput_pointer_axis axis)
    {
        return axis == LIBINPUT_POINTER_AXIS_SCROLL_VERTICAL ? asEvent (e)->hasVertical : asEvent (e)->hasHorizontal;
    }

    double simPointerAxisValue (libinput_event_pointer* e, libinput_pointer_axis axis)
    {
        return axis == LIBINPUT_POINTER_AXIS_SCROLL_VERTICAL ? asEvent (e)->vertical : asEvent (e)->horizontal;
    }

    uint32_t simPointerTime (libinput_event_pointer* e)   { return asEvent (e)->time; }
    uint64_t simPointerTimeUsec (libinput_event_pointer* e) { return asEvent (e)->timeUsec; }

    ssize_t simReadBoardFile (const char* path, void* buffer, size_t size)
    {
        Lock l (current->lock);

        if (std::strcmp (path, "/sys/firmware/devicetree/base/compatible") != 0 || current->config.compatible.empty())
        {
            errno = ENOENT;
            return -1;
        }

        const auto n = std::min (size, current->config.compatible.size());
        std::memcpy (buffer, current->config.compatible.data(), n);
        return (ssize_t) n;
    }

    double simTouchX (libinput_event_touch* event, uint32_t width)
    {
        return reinterpret_cast<SimInputEvent*> (event)->x * width;
    }

    double simTouchY (libinput_event_touch* event, uint32_t height)
    {
        return reinterpret_cast<SimInputEvent*> (event)->y * height;
    }

    //==============================================================================
    // libudev
    udev* simUdevNew()                  { return current->config.failUdev ? nullptr : reinterpret_cast<udev*> (&udevToken); }
    udev* simUdevUnref (udev*)          { return nullptr; }

    udev_monitor* simMonitorNew (udev*, const char* name)
    {
        Lock l (current->lock);

        if (current->config.failMonitor || std::strcmp (name, "udev") != 0)
            return nullptr;

        makePipe (current->udevReadFd, current->udevWriteFd);
        return reinterpret_cast<udev_monitor*> (&monitorToken);
    }

    int simFilterAdd (udev_monitor*, const char* subsystem, const char*)
    {
        return std::strcmp (subsystem, "drm") == 0 ? 0 : -EINVAL;
    }

    int simEnableReceiving (udev_monitor*)   { return 0; }

    int simMonitorGetFd (udev_monitor*)
    {
        Lock l (current->lock);
        return current->udevReadFd;
    }

    udev_device* simReceiveDevice (udev_monitor*)
    {
        Lock l (current->lock);
        return drainOneByte (current->udevReadFd) ? reinterpret_cast<udev_device*> (&deviceToken) : nullptr;
    }

    udev_monitor* simMonitorUnref (udev_monitor*)
    {
        Lock l (current->lock);
        closeFd (current->udevReadFd);
        closeFd (current->udevWriteFd);
        return nullptr;
    }

    udev_device* simDeviceUnrefUdev (udev_device*)   { return nullptr; }

    juce::linuxfb::Platform makeSimulatedPlatform()
    {
        auto p = juce::linuxfb::makeDevicePlatform();

        p.open = simOpen;       p.close = simClose;     p.read = simRead;       p.write = simWrite;
        p.ioctl = simIoctl;     p.mmap = simMmap;       p.munmap = simMunmap;   p.poll = simPoll;

        p.drmGetCap = simGetCap;                        p.drmSetMaster = simSetMaster;
        p.drmDropMaster = simDropMaster;                p.drmClose = simDrmClose;
        p.drmHandleEvent = simHandleEvent;
        p.drmModeGetResources = simGetResources;        p.drmModeFreeResources = simFreeResources;
        p.drmModeGetPlaneResources = simGetPlaneResources;
        p.drmModeFreePlaneResources = simFreePlaneResources;
        p.drmModeGetPlane = simGetPlane;                p.drmModeFreePlane = simFreePlane;
        p.drmModeObjectGetProperties = simObjectGetProperties;
        p.drmModeFreeObjectProperties = simFreeObjectProperties;
        p.drmModeGetProperty = simGetProperty;          p.drmModeFreeProperty = simFreeProperty;
        p.drmModeGetConnector = simGetConnector;        p.drmModeFreeConnector = simFreeConnector;
        p.drmModeGetEncoder = simGetEncoder;            p.drmModeFreeEncoder = simFreeEncoder;
        p.drmModeAddFB = simAddFB;                      p.drmModeRmFB = simRmFB;
        p.drmModeSetCrtc = simSetCrtc;                  p.drmModePageFlip = simPageFlip;
        p.drmModeSetCursor2 = simSetCursor2;            p.drmModeMoveCursor = simMoveCursor;

        p.libinput_udev_create_context = simCreateContext;
        p.libinput_udev_assign_seat = simAssignSeat;
        p.libinput_get_fd = simGetFd;
        p.libinput_dispatch = simDispatch;
        p.libinput_get_event = simGetEvent;
        p.libinput_event_destroy = simEventDestroy;
        p.libinput_unref = simUnref;
        p.libinput_event_get_type = simEventGetType;
        p.libinput_device_unref = simDeviceUnref;
        p.libinput_event_get_touch_event = simGetTouchEvent;
        p.libinput_event_touch_get_x_transformed = simTouchX;
        p.libinput_event_touch_get_y_transformed = simTouchY;
        p.libinput_event_touch_get_slot = simTouchSlot;
        p.libinput_event_touch_get_time = simTouchTime;
        p.libinput_event_touch_get_time_usec = simTouchTimeUsec;
        p.libinput_event_keyboard_get_time_usec = simKeyboardTimeUsec;
        p.libinput_event_get_keyboard_event = simGetKeyboardEvent;
        p.libinput_event_keyboard_get_key = simKeyboardKey;
        p.libinput_event_keyboard_get_key_state = simKeyboardKeyState;
        p.libinput_event_get_pointer_event = simGetPointerEvent;
        p.libinput_event_pointer_get_absolute_x_transformed = simPointerX;
        p.libinput_event_pointer_get_absolute_y_transformed = simPointerY;
        p.libinput_event_pointer_has_axis = simPointerHasAxis;
        p.libinput_event_pointer_get_axis_value = simPointerAxisValue;
        p.libinput_event_pointer_get_time = simPointerTime;
        p.libinput_event_pointer_get_time_usec = simPointerTimeUsec;
        p.readBoardFile = simReadBoardFile;

        p.udev_new = simUdevNew;                        p.udev_unref = simUdevUnref;
        p.udev_monitor_new_from_netlink = simMonitorNew;
        p.udev_monitor_filter_add_match_subsystem_devtype = simFilterAdd;
        p.udev_monitor_enable_receiving = simEnableReceiving;
        p.udev_monitor_get_fd = simMonitorGetFd;
        p.udev_monitor_receive_device = simReceiveDevice;
        p.udev_monitor_unref = simMonitorUnref;
        p.udev_device_unref = simDeviceUnrefUdev;
        return p;
    }
}

//==============================================================================
void LDeviceSimulation::State::trace (const char* text) const
{
    if (config.traceToStderr)
        std::fprintf (stderr, "sim: %s\n", text);
}

const SimFramebuffer* LDeviceSimulation::State::scanoutOf (size_t connector) const
{
    const auto connectorId = connectorIdBase + (uint32_t) connector;

    for (auto& c : crtcs)
        for (auto id : c.connectorIds)
            if (id == connectorId && c.scanoutFb != 0)
            {
                auto it = framebuffers.find (c.scanoutFb);
                return it != framebuffers.end() ? &it->second : nullptr;
            }

    return nullptr;
}

const SimDumbBuffer* LDeviceSimulation::State::bufferOf (const SimFramebuffer& fb) const
{
    auto it = dumbBuffers.find (fb.handle);
    return it != dumbBuffers.end() ? &it->second : nullptr;
}

SimCardConfig SimCardConfig::Panel()
{
    SimCardConfig c;
    c.connectors.push_back (SimConnector {});
    return c;
}

SimCardConfig SimCardConfig::PanelAndHdmi()
{
    auto c = Panel();
    SimConnector hdmi;
    hdmi.type = 11;   // DRM_MODE_CONNECTOR_HDMIA
    hdmi.modes = { SimMode { 1920, 1080, 60, false }, SimMode { 1280, 720, 60, true } };
    // Listed first, so only the sort puts the panel at x = 0.
    c.connectors.insert (c.connectors.begin(), hdmi);
    return c;
}

//==============================================================================
LDeviceSimulation::LDeviceSimulation (SimCardConfig config)  : state (std::make_unique<State>())
{
    if (current != nullptr)
        std::abort();   // one simulation per process at a time

    state->config = std::move (config);
    state->consoleMode = state->config.initialConsoleMode;

    for (int i = 0; i < state->config.crtcs; ++i)
        state->crtcs.push_back (makeCrtc (State::crtcIdBase + (uint32_t) i));

    current = state.get();
    savedPlatform = juce::linuxfb::getPlatform();
    juce::linuxfb::getPlatform() = makeSimulatedPlatform();
}

LDeviceSimulation::~LDeviceSimulation()
{
    juce::linuxfb::getPlatform() = savedPlatform;

    for (auto* e : state->pendingInput)    delete e;
    for (auto* e : state->availableInput)  delete e;

    closeFd (state->drmFd);
    closeFd (state->drmEventWriteFd);
    closeFd (state->udevReadFd);
    closeFd (state->udevWriteFd);
    closeFd (state->inputReadFd);
    closeFd (state->inputWriteFd);
    closeFd (state->rgaFd);
    closeFd (state->rgaWriteFd);

    for (auto& [fd, handle] : state->exportedBuffers)
        ::close (fd);

    current = nullptr;
}

void LDeviceSimulation::CompleteFlips()
{
    Lock l (state->lock);

    for (auto& c : state->crtcs)
        if (c.flipPending)
            completeFlip (c);
}

int LDeviceSimulation::PendingFlips() const
{
    Lock l (state->lock);
    int n = 0;

    for (auto& c : state->crtcs)
        n += c.flipPending ? 1 : 0;

    return n;
}

SimCardCounters LDeviceSimulation::Counters() const   { Lock l (state->lock); return state->counters; }
bool LDeviceSimulation::CardOpen() const              { Lock l (state->lock); return state->drmFd >= 0; }
bool LDeviceSimulation::IsMaster() const              { Lock l (state->lock); return state->master; }
int LDeviceSimulation::DrmFd() const                  { Lock l (state->lock); return state->drmFd; }
int LDeviceSimulation::ConsoleMode() const            { Lock l (state->lock); return state->consoleMode; }
int LDeviceSimulation::ConsoleModeChanges() const     { Lock l (state->lock); return state->consoleModeChanges; }
int LDeviceSimulation::InputEventsDestroyed() const   { Lock l (state->lock); return state->inputEventsDestroyed; }
int LDeviceSimulation::InputEventsQueued() const      { Lock l (state->lock); return state->inputEventsQueued; }

uint32_t LDeviceSimulation::ScanoutFramebuffer (size_t connector) const
{
    Lock l (state->lock);
    const auto* fb = state->scanoutOf (connector);
    return fb != nullptr ? fb->id : 0;
}

uint32_t LDeviceSimulation::CursorHandle (size_t connector) const
{
    Lock l (state->lock);
    const auto connectorId = State::connectorIdBase + (uint32_t) connector;

    for (auto& c : state->crtcs)
        for (auto id : c.connectorIds)
            if (id == connectorId)
                return c.cursorHandle;

    return 0;
}

uint32_t LDeviceSimulation::CrtcOfConnector (size_t connector) const
{
    Lock l (state->lock);
    const auto connectorId = State::connectorIdBase + (uint32_t) connector;

    for (auto& c : state->crtcs)
        for (auto id : c.connectorIds)
            if (id == connectorId)
                return c.id;

    return 0;
}

bool LDeviceSimulation::Hotplug (size_t connector, bool connected, bool announce)
{
    Lock l (state->lock);

    if (connector >= state->config.connectors.size())
        return false;

    state->config.connectors[connector].connected = connected;

    if (announce)
        signalFd (state->udevWriteFd);

    return true;
}

void LDeviceSimulation::ChangeModes (size_t connector, std::vector<SimMode> modes)
{
    Lock l (state->lock);
    state->config.connectors.at (connector).modes = std::move (modes);
    signalFd (state->udevWriteFd);
}

void LDeviceSimulation::State::pushInput (SimInputEvent e)
{
    // The kernel stamps an event as it comes, on the clock libinput reads.
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    e.timeUsec = (uint64_t) now.tv_sec * 1000000u + (uint64_t) now.tv_nsec / 1000u;
    pendingInput.push_back (new SimInputEvent (e));
    ++inputEventsQueued;
    signalFd (inputWriteFd);
}

void LDeviceSimulation::InjectInputEvent (int type, double x, double y, int slot)
{
    Lock l (state->lock);
    SimInputEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    e.slot = slot;
    state->pushInput (e);
}

void LDeviceSimulation::InjectKey (int evdevCode, bool pressed, uint32_t timeMs)
{
    Lock l (state->lock);
    SimInputEvent e;
    e.type = LIBINPUT_EVENT_KEYBOARD_KEY;
    e.key = (uint32_t) evdevCode;
    e.pressed = pressed;
    e.time = timeMs;
    state->pushInput (e);
}

void LDeviceSimulation::InjectPointerMotion (double x, double y, uint32_t timeMs)
{
    Lock l (state->lock);
    SimInputEvent e;
    e.type = LIBINPUT_EVENT_POINTER_MOTION_ABSOLUTE;
    e.x = x;
    e.y = y;
    e.time = timeMs;
    state->pushInput (e);
}

void LDeviceSimulation::InjectWheel (double vertical, double horizontal, uint32_t timeMs)
{
    Lock l (state->lock);
    SimInputEvent e;
    e.type = LIBINPUT_EVENT_POINTER_AXIS;
    e.hasVertical = vertical != 0.0;
    e.vertical = vertical;
    e.hasHorizontal = horizontal != 0.0;
    e.horizontal = horizontal;
    e.time = timeMs;
    state->pushInput (e);
}

void LDeviceSimulation::InjectTouch (SimTouch phase, int slot, double x, double y, uint32_t timeMs)
{
    static const int types[] = { LIBINPUT_EVENT_TOUCH_DOWN, LIBINPUT_EVENT_TOUCH_MOTION,
                                 LIBINPUT_EVENT_TOUCH_UP, LIBINPUT_EVENT_TOUCH_CANCEL };
    Lock l (state->lock);
    SimInputEvent e;
    e.type = types[(int) phase];
    e.slot = slot;
    e.x = x;
    e.y = y;
    e.time = timeMs;
    state->pushInput (e);
    // A panel ends every group of slot changes with a frame.
    SimInputEvent frame;
    frame.type = LIBINPUT_EVENT_TOUCH_FRAME;
    frame.time = timeMs;
    state->pushInput (frame);
}

bool SimInputCommand::operator== (const SimInputCommand& o) const
{
    return kind == o.kind && phase == o.phase && slot == o.slot && x == o.x && y == o.y && vertical == o.vertical
        && horizontal == o.horizontal && key == o.key && pressed == o.pressed;
}

namespace
{
    const std::pair<const char*, SimTouch> touchPhases[] = {
        { "down", SimTouch::down }, { "move", SimTouch::move }, { "up", SimTouch::up }, { "cancel", SimTouch::cancel } };
}

std::optional<SimInputCommand> LDeviceSimulation::ParseInputCommand (const std::string& line)
{
    std::istringstream in (line);
    std::string verb;
    in >> verb;

    const auto finished = [&in]
    {
        std::string rest;
        return ! (in >> rest);
    };

    // Text numbers are finite: an overflow fails the read.
    const auto inRange = [] (double v) { return v >= 0.0 && v <= 1.0; };
    const auto wheelAmount = [] (double v) { return v >= -SimInputCommand::maxWheel && v <= SimInputCommand::maxWheel; };

    SimInputCommand c;

    if (verb == "touch")
    {
        std::string phaseText;
        c.kind = SimInputCommand::Kind::touch;

        if (! (in >> phaseText >> c.slot) || c.slot < 0 || c.slot > SimInputCommand::maxSlot)
            return std::nullopt;

        for (auto& [name, phase] : touchPhases)
        {
            if (phaseText != name)
                continue;

            c.phase = phase;
            const auto needsPoint = phase == SimTouch::down || phase == SimTouch::move;

            if (needsPoint && ! (in >> c.x >> c.y && inRange (c.x) && inRange (c.y)))
                return std::nullopt;

            if (! finished())
                return std::nullopt;

            return c;
        }

        return std::nullopt;
    }

    if (verb == "pointer")
    {
        c.kind = SimInputCommand::Kind::pointer;

        if (! (in >> c.x >> c.y) || ! inRange (c.x) || ! inRange (c.y) || ! finished())
            return std::nullopt;

        return c;
    }

    if (verb == "wheel")
    {
        c.kind = SimInputCommand::Kind::wheel;

        if (! (in >> c.vertical) || ! wheelAmount (c.vertical))
            return std::nullopt;

        if (! (in >> c.horizontal))
        {
            if (! in.eof())
                return std::nullopt;

            c.horizontal = 0;
        }
        else if (! wheelAmount (c.horizontal) || ! finished())
        {
            return std::nullopt;
        }

        return c;
    }

    if (verb == "key")
    {
        if (! (in >> c.key) || c.key <= 0 || c.key > SimInputCommand::maxKey)
            return std::nullopt;

        std::string action;

        if (! (in >> action))
        {
            c.kind = SimInputCommand::Kind::keyPress;
            return c;
        }

        if ((action != "down" && action != "up") || ! finished())
            return std::nullopt;

        c.kind = SimInputCommand::Kind::key;
        c.pressed = action == "down";
        return c;
    }

    return std::nullopt;
}

std::string LDeviceSimulation::FormatInputCommand (const SimInputCommand& c)
{
    std::ostringstream out;
    out.precision (17);

    switch (c.kind)
    {
        case SimInputCommand::Kind::touch:
            for (auto& [name, phase] : touchPhases)
                if (phase == c.phase)
                    out << "touch " << name << ' ' << c.slot;

            if (c.phase == SimTouch::down || c.phase == SimTouch::move)
                out << ' ' << c.x << ' ' << c.y;

            break;
        case SimInputCommand::Kind::pointer:  out << "pointer " << c.x << ' ' << c.y; break;
        case SimInputCommand::Kind::wheel:    out << "wheel " << c.vertical << ' ' << c.horizontal; break;
        case SimInputCommand::Kind::key:      out << "key " << c.key << (c.pressed ? " down" : " up"); break;
        case SimInputCommand::Kind::keyPress: out << "key " << c.key; break;
    }

    return out.str();
}

void LDeviceSimulation::ApplyInputCommand (const SimInputCommand& c)
{
    switch (c.kind)
    {
        case SimInputCommand::Kind::touch:    InjectTouch (c.phase, c.slot, c.x, c.y); break;
        case SimInputCommand::Kind::pointer:  InjectPointerMotion (c.x, c.y); break;
        case SimInputCommand::Kind::wheel:    InjectWheel (c.vertical, c.horizontal); break;
        case SimInputCommand::Kind::key:      InjectKey (c.key, c.pressed); break;
        case SimInputCommand::Kind::keyPress:
            InjectKey (c.key, true);
            InjectKey (c.key, false);
            break;
    }
}

bool LDeviceSimulation::ApplyInputCommand (const std::string& line)
{
    const auto command = ParseInputCommand (line);

    if (! command)
        return false;

    ApplyInputCommand (*command);
    return true;
}

SimRgaCounters LDeviceSimulation::RgaCounters() const   { Lock l (state->lock); return state->rgaCounters; }
void LDeviceSimulation::SetRgaFaults (const SimRgaFaults& f)   { Lock l (state->lock); state->rgaFaults = f; }

void LDeviceSimulation::ReleaseRgaCompletions()
{
    Lock l (state->lock);
    state->rgaFaults.holdCompletions = false;

    while (! state->heldCompletions.empty())
    {
        auto& bytes = state->heldCompletions.front();
        [[maybe_unused]] auto written = ::write (state->rgaWriteFd, bytes.data(), bytes.size());
        ++state->rgaCounters.completionsWritten;
        state->heldCompletions.pop_front();
    }
}

void LDeviceSimulation::WriteRgaBytes (const std::vector<uint8_t>& bytes)
{
    Lock l (state->lock);
    [[maybe_unused]] auto written = ::write (state->rgaWriteFd, bytes.data(), bytes.size());
}

void LDeviceSimulation::OnInputEventTaken (std::function<void (int)> observer)
{
    Lock l (state->lock);
    state->inputObserver = std::move (observer);
}

size_t LDeviceSimulation::BlockingPollCount() const
{
    Lock l (state->lock);
    return (size_t) state->blockingPolls.Total();
}

std::vector<SimPollCall> LDeviceSimulation::BlockingPollsSince (size_t count) const
{
    Lock l (state->lock);
    return state->blockingPolls.Since (count);
}

bool LDeviceSimulation::WaitForBlockingPolls (size_t count, int timeoutMs) const
{
    std::unique_lock<std::recursive_mutex> l (state->lock);
    return state->pollEntered.wait_for (l, std::chrono::milliseconds (timeoutMs),
                                        [this, count] { return state->blockingPolls.Total() >= count; });
}

int LDeviceSimulation::BytesWritten (int fd) const
{
    Lock l (state->lock);
    auto it = state->bytesWritten.find (fd);
    return it != state->bytesWritten.end() ? it->second : 0;
}

void LDeviceSimulation::RefuseNextFlips (int count)      { Lock l (state->lock); state->refuseFlips = count; }
void LDeviceSimulation::RefuseNextModeSets (int count)   { Lock l (state->lock); state->refuseModeSets = count; }
void LDeviceSimulation::FailNextRead (int fd, int error)   { Lock l (state->lock); state->failNextRead[fd] = error; }
void LDeviceSimulation::FailNextWrite (int fd, int error)  { Lock l (state->lock); state->failNextWrite[fd] = error; }

int LDeviceSimulation::OpenFlags (const std::string& path) const
{
    Lock l (state->lock);
    auto it = state->openFlags.find (path);
    return it != state->openFlags.end() ? it->second : -1;
}

int LDeviceSimulation::BytesRead (int fd) const
{
    Lock l (state->lock);
    auto it = state->bytesRead.find (fd);
    return it != state->bytesRead.end() ? it->second : 0;
}

} // namespace Sim
} // namespace KZ
