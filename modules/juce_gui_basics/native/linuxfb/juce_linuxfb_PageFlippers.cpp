/*
    Dumb buffers and the direct page flipper.
*/

namespace juce
{

//==============================================================================
bool DrmBuffer::create (int w, int h)
{
    // The driver fills in handle, pitch and size. The fields are copied only after success, so a
    // failed call leaves size as it was, and release() uses size to tell whether there is a buffer
    // to destroy.
    drm_mode_create_dumb request {};
    request.height = (uint32) h;
    request.width = (uint32) w;
    request.bpp = 32;
    request.flags = 0;

    if (linuxfb::getPlatform().ioctl (fd, DRM_IOCTL_MODE_CREATE_DUMB, &request) != 0)
        return false;

    width = w;
    height = h;
    handle = request.handle;
    // The driver may pad rows, so a row can be longer than width * 4 bytes; address pixels through
    // pitch.
    pitch = request.pitch;
    size = request.size;
    bytesPerPixel = 4;
    return true;
}

bool DrmBuffer::addFramebuffer()
{
    jassert (handle != 0);

    // Depth 24 in 32 bits per pixel: the top byte of each pixel is not part of the colour.
    const auto result = linuxfb::getPlatform().drmModeAddFB (fd, (uint32) width, (uint32) height, 24, 32,
                                                             pitch, handle, &framebufferId);
    if (result != 0)
    {
        std::cerr << "drmModeAddFB error: " << result << std::endl;
        return false;
    }

    return true;
}

bool DrmBuffer::map()
{
    auto& p = linuxfb::getPlatform();

    drm_mode_map_dumb request {};
    request.handle = handle;

    // This ioctl maps nothing itself; it only returns the offset at which mmap on the DRM
    // descriptor finds this buffer.
    if (p.ioctl (fd, DRM_IOCTL_MODE_MAP_DUMB, &request) != 0)
        return false;

    mapping = p.mmap (nullptr, (size_t) size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, (off_t) request.offset);

    if (mapping == MAP_FAILED)
        return false;

    std::memset (mapping, 0, (size_t) size);
    return true;
}

void DrmBuffer::release()
{
    // Each step resets the field that guards it, so a partly built buffer is undone as far as it
    // got and a second call does nothing. The unmapping needs size, so it must come before size is
    // cleared.
    auto& p = linuxfb::getPlatform();

    if (mapping != MAP_FAILED)
    {
        p.munmap (mapping, (size_t) size);
        mapping = MAP_FAILED;
    }

    if (framebufferId != 0)
    {
        p.drmModeRmFB (fd, framebufferId);
        framebufferId = 0;
    }

    if (size != 0)
    {
        drm_mode_destroy_dumb request {};
        request.handle = handle;
        p.ioctl (fd, DRM_IOCTL_MODE_DESTROY_DUMB, &request);
        size = 0;
        handle = 0;
    }
}

//==============================================================================
// Live flippers by token. Tokens are never reused, so a late event can never
// reach a newer flipper that happens to live at a freed flipper's address.
static std::unordered_map<uint64, DrmPageFlipper*>& getLiveFlippers()
{
    static std::unordered_map<uint64, DrmPageFlipper*> flippers;
    return flippers;
}

// Counting starts at 1, so null user data matches no flipper.
static uint64 nextFlipperToken = 1;

DrmPageFlipper::DrmPageFlipper()  : token (nextFlipperToken++)
{
    getLiveFlippers()[token] = this;
}

DrmPageFlipper::~DrmPageFlipper()
{
    getLiveFlippers().erase (token);
}

DrmPageFlipper* DrmPageFlipper::findByFlipToken (void* userData)
{
    auto& flippers = getLiveFlippers();
    // The user data carries a token number, not an address. It is looked up and never
    // dereferenced, and a flipper that has been destroyed gives nullptr.
    const auto it = flippers.find ((uint64) reinterpret_cast<uintptr_t> (userData));
    return it != flippers.end() ? it->second : nullptr;
}

//==============================================================================
bool DrmDirectPageFlipper::initialise (int modeWidth, int modeHeight)
{
    for (int i = 0; i < 2; ++i)
    {
        auto* buffer = buffers.add (new DrmBuffer (drmFd));

        // The order matters: the framebuffer and the mapping both need the handle that create()
        // obtains, and && stops at the first failure.
        if (! (buffer->create (modeWidth, modeHeight) && buffer->addFramebuffer() && buffer->map()))
            return false;
    }

    return true;
}

bool DrmDirectPageFlipper::present (int bufferIndex, DrmScreen& screen)
{
    if (needsModeSet)
    {
        // A failed mode set is retried with the next frame: flipping before
        // the mode is set can never succeed.
        if (! screen.setCrtc (buffers[bufferIndex]->framebufferId))
        {
            backIndex ^= 1;
            return false;
        }

        needsModeSet = false;
        // A mode set sends no flip event, so completion is reported here, while
        // DrmScreen::render() is still inside present().
        screen.flipDone();
        return true;
    }

    pendingScreen = &screen;
    // This only queues the flip. The screen counts as busy until the event, carrying the token,
    // leads to pageFlipped().
    const auto result = linuxfb::getPlatform().drmModePageFlip (drmFd, screen.crtcId, buffers[bufferIndex]->framebufferId,
                                                                DRM_MODE_PAGE_FLIP_EVENT, getFlipToken());
    if (result != 0)
    {
        std::cerr << "drmModePageFlip failed: " << result << std::endl;
        // The buffer on screen is unchanged, so the next frame goes into the same back buffer.
        backIndex ^= 1;
        return false;
    }

    return true;
}

void DrmDirectPageFlipper::pageFlipped (unsigned int, unsigned int, unsigned int)
{
    // pendingScreen is cleared before the call because flipDone() may render and present the next
    // frame at once, which sets it again. Clearing it afterwards would lose that frame's
    // completion.
    if (auto* screen = std::exchange (pendingScreen, nullptr))
        screen->flipDone();
}

bool DrmDirectPageFlipper::setCursor (uint32 crtcId, DrmCursor* cursor)
{
    auto& p = linuxfb::getPlatform();
    int result;

    if (cursor != nullptr)
    {
        result = p.drmModeSetCursor2 (drmFd, crtcId, (uint32) cursor->getHandle(), 64, 64, cursor->hotX, cursor->hotY);

        if (result == 0)
        {
            // The hot spot changes only once the new image is accepted, so moveCursor() keeps
            // matching the image being shown.
            cursorHotX = cursor->hotX;
            cursorHotY = cursor->hotY;
        }
    }
    else
    {
        // Buffer handle 0 switches the hardware cursor off.
        result = p.drmModeSetCursor2 (drmFd, crtcId, 0, 0, 0, 0, 0);
        cursorHotX = cursorHotY = 0;
    }

    if (result != 0)
    {
        std::cerr << "drmModeSetCursor2 failed: " << result << std::endl;
        return false;
    }

    return true;
}

bool DrmDirectPageFlipper::moveCursor (uint32 crtcId, int x, int y)
{
    // The hardware wants the image's top left corner: a pointer at x = 400 with a hot spot at 10
    // puts the image at 390.
    return linuxfb::getPlatform().drmModeMoveCursor (drmFd, crtcId, x - cursorHotX, y - cursorHotY) == 0;
}

Point<float> DrmDirectPageFlipper::getTouchPosition (libinput_event_touch* event, const DrmScreen& screen)
{
    auto& p = linuxfb::getPlatform();
    // The result is relative to the screen's own top left corner; the position of its bounds on
    // the desktop is not added.
    return { (float) p.libinput_event_touch_get_x_transformed (event, (uint32_t) screen.bounds.getWidth()),
             (float) p.libinput_event_touch_get_y_transformed (event, (uint32_t) screen.bounds.getHeight()) };
}

} // namespace juce
