/*
    Rotation through the RGA2 blitter: the board's rotation table, the page
    flipper that renders into a logical-size buffer and lets the blitter copy
    it, rotated, into the scan-out buffers, and the blitter's completions.
*/

namespace juce
{

//==============================================================================
/** `compatible` is the first entry of the device tree's compatible file. */
BoardRotation getBoardRotation (const String& compatible)
{
    // Boards whose panels need the same turn share one row, so supporting another such board means
    // adding its name to a list.
    struct Row
    {
        std::initializer_list<const char*> boards;
        BoardRotation rotation;
    };

    static const Row rows[] =
    {
        { { "korvane,kd31", "korvane,rv41" }, { 90, 0 } },
        { { "korvane,kd32", "korvane,kd33", "korvane,lm12", "korvane,qb16", "korvane,qb17",
            "korvane,sw51", "korvane,sw52", "korvane,sw53", "korvane,tn61" }, { 270, 270 } },
        { { "korvane,rv42" }, { 90, 90 } },
        { { "korvane,kd34" }, { 90, 90 } },
    };

    // The match is by substring and the first matching row wins: a compatible entry of
    // "korvane,kd31" with a suffix after it still gives { 90, 0 }. A new name that is contained in
    // another board's name would therefore catch that board too, unless the other's row comes
    // first.
    for (auto& row : rows)
        for (auto* board : row.boards)
            if (compatible.contains (board))
                return row.rotation;

    // A board that is not in the table, or an empty string from readCompatible(), gets a
    // default-made BoardRotation.
    return {};
}

String DrmDevice::readCompatible()
{
    // At most 512 bytes are read and nothing adds a terminator, so the end of the first entry is
    // searched for within the n bytes read and no further.
    char text[512];
    const auto n = linuxfb::getPlatform().readBoardFile ("/sys/firmware/devicetree/base/compatible", text, sizeof (text));

    if (n <= 0)
        return {};

    // The file holds NUL-separated entries: only the first one names the board.
    return String (CharPointer_UTF8 (text), CharPointer_UTF8 (text + strnlen (text, (size_t) n)));
}

//==============================================================================
DrmRgaPageFlipper::~DrmRgaPageFlipper()
{
    // The blitter's handles go first, while the buffers they were imported from still exist.
    // Handles that a failed initialise() never obtained are still 0 and are skipped.
    releaseHandle (renderRgaHandle);
    releaseHandle (scanoutRgaHandles[0]);
    releaseHandle (scanoutRgaHandles[1]);
    rotatedCursor = nullptr;
    scanoutBuffers.clear();
    renderBuffer.release();
}

// Shares a DRM buffer with the blitter in two steps: the DRM device exports it as a DMA-buf
// descriptor, then the blitter imports that descriptor and returns its own handle. rgaHandle is
// written only on success; the caller must later give it to releaseHandle().
bool DrmRgaPageFlipper::importBuffer (DrmBuffer& buffer, uint32& rgaHandle)
{
    auto& p = linuxfb::getPlatform();

    drm_prime_handle prime {};
    prime.handle = buffer.handle;
    prime.flags = 0;
    prime.fd = -1;

    if (p.ioctl (drmFd, DRM_IOCTL_PRIME_HANDLE_TO_FD, &prime) != 0)
    {
        std::cerr << "Failed to export DRM buffer as FD" << std::endl;
        return false;
    }

    linuxfb::rga2::ImportRequest request {};
    request.dmaBufferFd = prime.fd;
    request.width = (uint32) buffer.width;
    request.height = (uint32) buffer.height;
    request.pitch = buffer.pitch;
    request.format = linuxfb::rga2::formatXR24;

    // The result is kept rather than tested at once, so that the exported descriptor is closed
    // whether or not the import worked.
    const auto result = p.ioctl (rgaFd, linuxfb::rga2::importRequest, &request);

    // The blitter holds its own reference to the memory once imported.
    p.close (prime.fd);

    // Zero is refused even when the call succeeds, because a handle of 0 means "nothing imported"
    // to releaseHandle().
    if (result != 0 || request.handle == 0)
    {
        std::cerr << "Failed to import DMA buffer to RGA" << std::endl;
        return false;
    }

    rgaHandle = request.handle;
    return true;
}

void DrmRgaPageFlipper::releaseHandle (uint32& rgaHandle)
{
    if (rgaHandle == 0)
        return;

    linuxfb::rga2::ReleaseRequest request {};
    request.handle = rgaHandle;
    linuxfb::getPlatform().ioctl (rgaFd, linuxfb::rga2::releaseRequest, &request);
    // Zeroing the caller's variable makes a second release of the same handle do nothing.
    rgaHandle = 0;
}

// w and h are the physical size of the scan-out buffers; the render buffer has the logical size.
// For a quarter turn the two differ: with w = 800, h = 1280 and a rotation of 90, JUCE draws into
// 1280 x 800. On failure, whatever was already made is left for the destructor.
bool DrmRgaPageFlipper::initialise (int w, int h)
{
    const auto swapped = rotation == 90 || rotation == 270;
    const auto rw = swapped ? h : w;
    const auto rh = swapped ? w : h;

    // Logical to physical: rotate, then move the rotated rectangle back into positive coordinates.
    cursorTransform = AffineTransform::rotation ((float) rotation * 6.2831855f / 360.0f);
    // The far corner shows which way the rotation moved the rectangle. In the 1280 x 800 example
    // at 90 degrees it lands near (-800, 1280), so x is shifted by 800 and y by nothing; the
    // logical origin then maps to (800, 0), the physical top right.
    auto cornerX = (float) rw, cornerY = (float) rh;
    cursorTransform.transformPoint (cornerX, cornerY);
    const auto x = (int) cornerX, y = (int) cornerY;
    cursorTransform = cursorTransform.translated ((float) (x < 0 ? -x : 0), (float) (y < 0 ? -y : 0));

    // The render buffer is mapped because it is drawn into from the CPU, but needs no framebuffer
    // since it is never scanned out. The two scan-out buffers are the reverse: the blitter alone
    // fills them, so they have a framebuffer and no mapping.
    if (! (renderBuffer.create (rw, rh) && renderBuffer.map() && importBuffer (renderBuffer, renderRgaHandle)))
        return false;

    for (int i = 0; i < 2; ++i)
    {
        auto* buffer = scanoutBuffers.add (new DrmBuffer (drmFd));

        if (! (buffer->create (w, h) && buffer->addFramebuffer() && importBuffer (*buffer, scanoutRgaHandles[i])))
            return false;
    }

    return true;
}

// Callers see a single buffer; the alternation between two takes place behind it, in
// scanoutBuffers.
DrmBuffer* DrmRgaPageFlipper::getBuffer (int index)
{
    jassert (index == 0);
    return index == 0 ? &renderBuffer : nullptr;
}

// Only starts the rotated copy. The frame reaches the screen later, when the completion read by
// handleRgaEvents() calls jobCompleted(), so true means "submitted", not "shown".
bool DrmRgaPageFlipper::present (int bufferIndex, DrmScreen& screen)
{
    jassertquiet (bufferIndex == 0);

    pendingScreen = &screen;
    // Switches between 0 and 1, so the job writes to the buffer that is not on screen.
    // jobCompleted() relies on the index still naming this job's destination.
    scanoutIndex ^= 1;

    linuxfb::rga2::SubmitRequest request {};
    // A token travels with the job instead of being used as a pointer: on completion it is looked
    // up with findByFlipToken(), which lets a job outlive its flipper.
    request.userValue = (uint64) reinterpret_cast<uintptr_t> (getFlipToken());
    request.source = renderRgaHandle;
    request.destination = scanoutRgaHandles[scanoutIndex];
    request.rotation = (uint32) rotation;

    if (linuxfb::getPlatform().ioctl (rgaFd, linuxfb::rga2::submitRequest, &request) != 0)
    {
        std::cerr << "Failed to submit RGA2 job" << std::endl;
        // The buffer on screen stays where it is: the next job goes to the same other one.
        scanoutIndex ^= 1;
        return false;
    }

    return true;
}

void DrmRgaPageFlipper::jobCompleted (uint32)
{
    auto* screen = pendingScreen;

    if (screen == nullptr)
        return;

    const auto framebufferId = scanoutBuffers[scanoutIndex]->framebufferId;

    // The first frame sets the mode instead of flipping. No page-flip event follows that, so
    // flipDone() is called right here. If the mode is refused the flag stays set and the next
    // frame tries again.
    if (needsModeSet)
    {
        // Cleared before the screen is called back, so that a present() made from inside the
        // callback would keep the screen it stores.
        pendingScreen = nullptr;

        if (! screen->setCrtc (framebufferId))
        {
            screen->frameRefused();
            return;
        }

        needsModeSet = false;
        screen->flipDone();
        return;
    }

    // On success pendingScreen stays set: the flip only takes effect at a vertical blank, and
    // pageFlipped() finishes the frame when its event arrives.
    const auto result = linuxfb::getPlatform().drmModePageFlip (drmFd, screen->crtcId, framebufferId,
                                                                DRM_MODE_PAGE_FLIP_EVENT, getFlipToken());
    if (result != 0)
    {
        std::cerr << "drmModePageFlip failed: " << result << std::endl;
        pendingScreen = nullptr;
        // As for a refused job: the buffer on screen stays there, so the
        // retried job must go to the other one again, not over the shown frame.
        scanoutIndex ^= 1;
        screen->frameRefused();
    }
}

void DrmRgaPageFlipper::pageFlipped (unsigned int, unsigned int, unsigned int)
{
    // Emptying pendingScreen before the call leaves it free for the next frame, and an event with
    // no frame pending is ignored.
    if (auto* screen = std::exchange (pendingScreen, nullptr))
        screen->flipDone();
}

bool DrmRgaPageFlipper::setCursor (uint32 crtcId, DrmCursor* cursor)
{
    auto& p = linuxfb::getPlatform();

    if (cursor == nullptr)
    {
        // A buffer handle of 0 hides the cursor.
        cursorHotX = cursorHotY = 0;
        const auto result = p.drmModeSetCursor2 (drmFd, crtcId, 0, 0, 0, 0, 0);

        if (result != 0)
        {
            std::cerr << "drmModeSetCursor2 failed: " << result << std::endl;
            return false;
        }

        return true;
    }

    // The picture turns about its centre; so does its hot spot.
    const auto half = (float) DrmCursor::size / 2.0f;
    // With a cursor size of 64, for example, a hot spot at (10, 4) turned by 90 degrees about (32,
    // 32) ends up near (60, 10).
    const auto turn = AffineTransform::rotation ((float) rotation * 6.2831855f / 360.0f, half, half);
    auto hx = (float) cursor->hotX, hy = (float) cursor->hotY;
    turn.transformPoint (hx, hy);

    auto* shown = cursor;

    if (! turn.isIdentity())
    {
        // One turned copy is made on first need and reused for later pictures; a handle of -1
        // means its buffer does not exist yet, so a failed creation is tried again next time.
        if (rotatedCursor == nullptr)
            rotatedCursor = new DrmCursor();

        if (rotatedCursor->getHandle() == -1 && ! rotatedCursor->createBuffer (drmFd))
        {
            std::cerr << "Failed to initialize cursor" << std::endl;
            return false;
        }

        auto source = cursor->getPicture();
        auto target = rotatedCursor->getPicture();

        if (! source.isValid() || ! target.isValid())
            return false;

        // The copy still holds the previous cursor, which would show through the transparent parts
        // of the new one.
        target.clear (target.getBounds());
        Graphics g (target);
        g.drawImageTransformed (source, turn);
        shown = rotatedCursor.get();
    }

    const auto result = p.drmModeSetCursor2 (drmFd, crtcId, (uint32) shown->getHandle(), DrmCursor::size, DrmCursor::size,
                                             (int32) hx, (int32) hy);
    if (result != 0)
    {
        std::cerr << "drmModeSetCursor2 failed: " << result << std::endl;
        return false;
    }

    // Stored only once the new picture is accepted, so moveCursor() keeps using the offset of the
    // cursor actually shown.
    cursorHotX = (int) hx;
    cursorHotY = (int) hy;
    return true;
}

// Takes logical coordinates. DRM places the picture's top left corner, hence the subtraction of
// the turned hot spot: on the 800 x 1280 panel at 90 degrees, (100, 50) maps to (750, 100), and a
// hot spot of (60, 10) puts the corner at (690, 90).
bool DrmRgaPageFlipper::moveCursor (uint32 crtcId, int x, int y)
{
    auto px = (float) x, py = (float) y;
    cursorTransform.transformPoint (px, py);
    return linuxfb::getPlatform().drmModeMoveCursor (drmFd, crtcId, (int) px - cursorHotX, (int) py - cursorHotY) == 0;
}

Point<float> DrmRgaPageFlipper::getTouchPosition (libinput_event_touch* event, const DrmScreen& screen)
{
    auto& p = linuxfb::getPlatform();
    // The bounds are logical. libinput scales a raw axis to the size it is given, so a turned axis
    // must be asked for with the extent of the logical axis it becomes.
    const auto w = (uint32_t) screen.bounds.getWidth();
    const auto h = (uint32_t) screen.bounds.getHeight();
    const auto xt = [&] (uint32_t n) { return p.libinput_event_touch_get_x_transformed (event, n); };
    const auto yt = [&] (uint32_t n) { return p.libinput_event_touch_get_y_transformed (event, n); };

    // touchRotation decides only whether touches are turned; the angle itself comes from rotation.
    if (touchRotation == 0)
        return { (float) xt (w), (float) yt (h) };

    switch (rotation)
    {
        // On a 1280 x 800 logical screen, a touch a quarter along raw x and halfway along raw y
        // gives x = 640 and y = 800 - 200 = 600.
        case 90:   return { (float) yt (w),              (float) ((double) h - xt (h)) };
        case 180:  return { (float) ((double) w - xt (w)), (float) ((double) h - yt (h)) };
        case 270:  return { (float) ((double) w - yt (w)), (float) xt (h) };
        default:   return {};
    }
}

//==============================================================================
bool DrmDevice::handleRgaEvents()
{
    if (rgaFd < 0)
        return false;

    alignas (8) unsigned char buffer[1024];
    const auto numRead = linuxfb::getPlatform().read (rgaFd, buffer, sizeof (buffer));

    if (numRead < 0)
    {
        // EAGAIN just means that no completion is waiting.
        if (errno != EAGAIN)
            std::cerr << "Failed to read from RGA FD: " << errno << std::endl;

        return false;
    }

    if (numRead == 0)
        return false;

    const auto end = linuxfb::rga2::walkCompletionRecords (buffer, (size_t) numRead, [] (const linuxfb::rga2::CompletionRecord& record)
    {
        if (record.type != linuxfb::rga2::jobDone)
            return;

        // A bad status is only logged; jobCompleted() runs all the same, so the waiting screen
        // still gets its answer.
        if (record.status != 0)
            std::cerr << "Bad status from RGA2: " << record.status << std::endl;

        // The flipper may have gone with its screen since the job was submitted.
        if (auto* flipper = dynamic_cast<DrmRgaPageFlipper*> (DrmPageFlipper::findByFlipToken (reinterpret_cast<void*> ((uintptr_t) record.userValue))))
            flipper->jobCompleted (record.status);
    });

    // Whole records ahead of the bad one have already been handled by now. With 60 bytes read and
    // records of 24, two are handled and 12 bytes are reported as left.
    if (end.truncated)
        std::cerr << "Bad record from RGA2: " << ((size_t) numRead - end.offset) << " bytes left" << std::endl;
    else if (! end.complete)
        std::cerr << "Bad record from RGA2: length " << end.badLength << std::endl;

    return true;
}

} // namespace juce
