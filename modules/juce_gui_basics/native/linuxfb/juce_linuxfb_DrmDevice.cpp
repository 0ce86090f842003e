/*
    The DRM device: the card as master, the console in graphics mode, and one
    screen per connected connector, laid out left to right.
*/

namespace juce
{

// Owns the DRM card, the optional blitter and the console, and keeps the list of screens in step
// with the connected outputs. getInstance() only makes the object; open() must then run, and it
// calls scanScreens(), which handleDisplayHotplug() repeats. The scan keeps screens whose size
// still fits, replaces or drops the others and lays them out along x from 0. Flip completions come
// in through handleDrmEvents() and reach the flipper named by their token, while
// setCursorPosition() decides which screen shows the cursor. The destructor uses the descriptors
// and flags to undo just the steps that open() completed.
DrmDevice* DrmDevice::instance = nullptr;

static CriticalSection& getDrmDeviceLock()
{
    // Built on first use, so it exists even for a caller that runs during static initialisation.
    // It is re-entrant: a nested call on the same thread meets the creating check instead of a
    // deadlock.
    static CriticalSection lock;
    return lock;
}

DrmDevice& DrmDevice::getInstance()
{
    const ScopedLock sl (getDrmDeviceLock());

    if (instance == nullptr)
    {
        static bool creating = false;
        jassert (! creating);   // the constructor must not ask for the device
        creating = true;
        instance = new DrmDevice();
        creating = false;
    }

    return *instance;
}

void DrmDevice::deleteInstance()
{
    const ScopedLock sl (getDrmDeviceLock());
    delete instance;   // the destructor clears the pointer
}

//==============================================================================
bool DrmDevice::open (String& whyNot)
{
    auto& p = linuxfb::getPlatform();

    // Reads errno, so nothing that may change it can run between the failed call and this. A
    // refused card gives, for example, "/dev/dri/card0: Permission denied".
    const auto fail = [&whyNot] (const char* what)
    {
        whyNot = String (what) + ": " + String (std::strerror (errno));
        return false;
    };

    drmFd = p.open ("/dev/dri/card0", O_RDWR | O_CLOEXEC);

    if (drmFd < 0)
        return fail ("/dev/dri/card0");

    uint64_t hasDumbBuffers = 0;

    if (p.drmGetCap (drmFd, DRM_CAP_DUMB_BUFFER, &hasDumbBuffers) != 0)
        return fail ("dumb buffer capability");

    if (hasDumbBuffers == 0)
    {
        whyNot = "the card has no dumb buffers";
        return false;
    }

    if (p.drmSetMaster (drmFd) != 0)
        return fail ("DRM master");

    isMaster = true;

    // The blitter is optional: without it rgaFd stays negative, createFlipper() chooses direct
    // scan-out and scanScreens() skips the rotation table.
    rgaFd = p.open ("/dev/rga2", O_RDWR | O_NONBLOCK | O_CLOEXEC);

    if (rgaFd < 0)
    {
        std::cerr << "Raster graphics accelerator is not available." << std::endl;
        rgaFd = -1;
    }

    // Without O_NOCTTY a process with no controlling terminal would make the console its own.
    ttyFd = p.open ("/dev/tty0", O_RDWR | O_NOCTTY | O_CLOEXEC);

    if (ttyFd < 0)
        return fail ("/dev/tty0");

    int mode = KD_TEXT;

    if (p.ioctl (ttyFd, KDGETMODE, &mode) != 0)
        return fail ("console mode");

    // Recorded before the switch, so the destructor can put the console back even if a later step
    // fails.
    savedKdMode = mode;
    kdModeSaved = true;

    if (savedKdMode != KD_GRAPHICS && p.ioctl (ttyFd, KDSETMODE, reinterpret_cast<void*> ((intptr_t) KD_GRAPHICS)) != 0)
        return fail ("console graphics mode");

    // Needs the instance pointer to be set, because createDefaultCursor() looks the device up
    // through it and would return no cursor otherwise. This is why the scan cannot move into the
    // constructor.
    scanScreens();

    if (auto* first = screens.getFirst())
    {
        cursorX = first->bounds.getWidth() / 2;
        cursorY = first->bounds.getHeight() / 2;
    }

    return true;
}

DrmDevice::~DrmDevice()
{
    auto& p = linuxfb::getPlatform();

    // The cached cursor's buffer refers to drmFd by number, so this reference is dropped while the
    // card is still open.
    clearCursorCache();

    if (drmFd >= 0)
    {
        if (isMaster)
            p.drmDropMaster (drmFd);
    }

    // Screens release their buffers on the card, so they go before it is closed.
    screens.clear();

    if (drmFd >= 0)
        p.drmClose (drmFd);

    if (rgaFd >= 0)
        p.close (rgaFd);

    if (ttyFd >= 0)
    {
        if (kdModeSaved)
            p.ioctl (ttyFd, KDSETMODE, reinterpret_cast<void*> ((intptr_t) savedKdMode));

        p.close (ttyFd);
    }

    instance = nullptr;

    for (auto* device : pointerDevices)
        p.libinput_device_unref (device);
}

//==============================================================================
std::unique_ptr<DrmPageFlipper> DrmDevice::createFlipper (const BoardRotation& r)
{
    // Without the blitter nothing can rotate: every screen is scanned out directly.
    if (rgaFd < 0)
        return std::make_unique<DrmDirectPageFlipper> (drmFd);

    return std::make_unique<DrmRgaPageFlipper> (drmFd, rgaFd, r.rotation, r.touchRotation);
}

static const char* getPlaneTypeName (uint64 type)
{
    switch (type)
    {
        case DRM_PLANE_TYPE_PRIMARY: return "primary";
        case DRM_PLANE_TYPE_CURSOR:  return "cursor";
        default:                     return "overlay";
    }
}

// Works in passes. A pass sets the current screens aside, moves back those that still fit, makes
// new ones and then deletes the leftovers. The resource lists are read once, the connectors afresh
// in each pass. If the lists cannot be read, the current screens stay as they are.
void DrmDevice::scanScreens()
{
    auto& p = linuxfb::getPlatform();

    auto* resources = p.drmModeGetResources (drmFd);
    auto* planeResources = p.drmModeGetPlaneResources (drmFd);

    const ScopeGuard freeResources { [&]
    {
        if (resources != nullptr)       p.drmModeFreeResources (resources);
        if (planeResources != nullptr)  p.drmModeFreePlaneResources (planeResources);
    } };

    if (resources == nullptr || planeResources == nullptr)
        return;

    // Planes are listed for completeness; the primary and cursor planes are used implicitly.
    for (uint32 i = 0; i < planeResources->count_planes; ++i)
    {
        if (auto* plane = p.drmModeGetPlane (drmFd, planeResources->planes[i]))
        {
            if (auto* props = p.drmModeObjectGetProperties (drmFd, plane->plane_id, DRM_MODE_OBJECT_PLANE))
            {
                for (uint32 j = 0; j < props->count_props; ++j)
                {
                    if (auto* prop = p.drmModeGetProperty (drmFd, props->props[j]))
                    {
                        if (std::strcmp (prop->name, "type") == 0)
                            ignoreUnused (getPlaneTypeName (props->prop_values[j]));

                        p.drmModeFreeProperty (prop);
                    }
                }

                p.drmModeFreeObjectProperties (props);
            }

            p.drmModeFreePlane (plane);
        }
    }

    // The table is only consulted when the blitter can rotate.
    const auto boardRotation = rgaFd >= 0 ? getBoardRotation (readCompatible()) : BoardRotation {};
    const auto swapped = boardRotation.rotation == 90 || boardRotation.rotation == 270;

    for (;;)
    {
        OwnedArray<DrmScreen> oldScreens;
        oldScreens.swapWith (screens);

        // Bit i stands for resources->crtcs[i], the numbering that possible_crtcs uses in its 32
        // bits. CRTCs of unplugged screens are marked too, since those screens live until the end
        // of the pass.
        uint32 crtcsInUse = 0;

        for (int i = 0; i < resources->count_crtcs && i < 32; ++i)
            for (auto* s : oldScreens)
                if (resources->crtcs[i] == s->crtcId)
                    crtcsInUse |= (1u << i);

        bool needRetry = false;

        for (int c = 0; c < resources->count_connectors; ++c)
        {
            auto* connector = p.drmModeGetConnector (drmFd, resources->connectors[c]);

            if (connector == nullptr)
                continue;

            if (connector->connection != DRM_MODE_CONNECTED || connector->count_modes <= 0)
            {
                p.drmModeFreeConnector (connector);
                continue;
            }

            DrmScreen* existing = nullptr;

            for (auto* s : oldScreens)
                if (s->connector->connector_id == connector->connector_id)
                    existing = s;

            const drmModeModeInfo* mode = &connector->modes[0];

            for (int m = 0; m < connector->count_modes; ++m)
            {
                if ((connector->modes[m].type & DRM_MODE_TYPE_PREFERRED) != 0)
                {
                    mode = &connector->modes[m];
                    break;
                }
            }

            uint32 crtcId = 0;

            if (existing != nullptr)
            {
                crtcId = existing->crtcId;
            }
            else
            {
                for (int e = 0; e < connector->count_encoders && crtcId == 0; ++e)
                {
                    if (auto* encoder = p.drmModeGetEncoder (drmFd, connector->encoders[e]))
                    {
                        for (int i = 0; i < resources->count_crtcs && i < 32; ++i)
                        {
                            // With crtcs { 31, 42 } and possible_crtcs binary 10, only index 1
                            // qualifies, so 42 is taken if its bit is still clear.
                            if ((encoder->possible_crtcs & (1u << i)) != 0 && (crtcsInUse & (1u << i)) == 0)
                            {
                                crtcId = resources->crtcs[i];
                                crtcsInUse |= (1u << i);
                                break;
                            }
                        }

                        p.drmModeFreeEncoder (encoder);
                    }
                }

                if (crtcId == 0)
                {
                    needRetry = true;
                    p.drmModeFreeConnector (connector);
                    continue;
                }
            }

            auto flipper = createFlipper (boardRotation);
            const auto logical = swapped ? Rectangle<int> (0, 0, mode->vdisplay, mode->hdisplay)
                                         : Rectangle<int> (0, 0, mode->hdisplay, mode->vdisplay);

            if (existing != nullptr)
            {
                // Positions are assigned below, so only the size says whether the screen can stay.
                if (existing->bounds.getWidth() == logical.getWidth() && existing->bounds.getHeight() == logical.getHeight())
                {
                    screens.add (oldScreens.removeAndReturn (oldScreens.indexOf (existing)));
                    p.drmModeFreeConnector (connector);
                    continue;
                }

                // Deletes the old screen before the new flipper is initialised. Its CRTC id was
                // copied above, and existing must not be used after this.
                oldScreens.removeObject (existing);
            }

            if (! flipper->initialise (mode->hdisplay, mode->vdisplay))
            {
                p.drmModeFreeConnector (connector);
                continue;
            }

            const auto modeCopy = *mode;
            // The screen keeps the connector, whose id and type later scans read, so it is not
            // freed here. The paths above that make no screen free it themselves.
            auto screen = std::make_unique<DrmScreen> (drmFd, std::move (flipper), connector, crtcId, modeCopy, logical);
            screen->defaultCursor = createDefaultCursor();

            if (screen->createImages())
                screens.add (screen.release());
        }

        // Must be worked out before the clear. A repeat is worthwhile only if deleting a leftover
        // screen frees its CRTC; with none left over, the connector stays without a screen.
        const bool retry = needRetry && ! oldScreens.isEmpty();
        oldScreens.clear();

        if (! retry)
            break;
    }

    // DSI panels come first, then the others by rising connector id: HDMI 30 and DSI 50 give DSI,
    // HDMI. Two DSI panels compare as equal and keep the order in which they were added. The
    // result decides what getFirstScreen() returns.
    std::stable_sort (screens.begin(), screens.end(), [] (const DrmScreen* a, const DrmScreen* b)
    {
        const bool aIsDsi = a->connector->connector_type == DRM_MODE_CONNECTOR_DSI;
        const bool bIsDsi = b->connector->connector_type == DRM_MODE_CONNECTOR_DSI;

        if (aIsDsi || bIsDsi)
            return aIsDsi && ! bIsDsi;

        return a->connector->connector_id < b->connector->connector_id;
    });

    int x = 0;

    for (auto* screen : screens)
    {
        // Screens 1080 and 1920 wide start at x 0 and 1080.
        screen->bounds = screen->bounds.withPosition (x, 0);
        x += screen->bounds.getWidth();
        screen->repaint (screen->bounds);
    }

    setCursorPosition (cursorX, cursorY);
}

//==============================================================================
void DrmDevice::setCursorPosition (int x, int y)
{
    cursorX = x;
    cursorY = y;

    for (auto* screen : screens)
    {
        // The screens stand side by side at y 0, so x alone decides. The right edge is excluded: x
        // 1080 belongs to the second of those two screens, not to both.
        const bool under = x >= screen->bounds.getX() && x < screen->bounds.getRight();
        const bool visible = under && ! pointerDevices.isEmpty();

        // The screen takes a position relative to itself: x 1100 on a screen starting at 1080
        // gives 20.
        if (under)
            screen->moveCursor (x - screen->bounds.getX(), y - screen->bounds.getY());

        if (screen->cursorVisible != visible)
        {
            screen->cursorVisible = visible;
            screen->setCursor (screen->currentCursor);
        }
    }
}

static void handlePageFlipEvent (int, unsigned int sequence, unsigned int seconds, unsigned int microseconds, void* userData)
{
    if (auto* flipper = DrmPageFlipper::findByFlipToken (userData))
        flipper->pageFlipped (sequence, seconds, microseconds);
}

bool DrmDevice::handleDrmEvents()
{
    // Zeroed so that unset handlers are null: libdrm prefers page_flip_handler2 from version 3 on
    // and falls back to page_flip_handler when it is null.
    drmEventContext context {};
    context.version = 4;
    context.page_flip_handler = handlePageFlipEvent;

    if (const auto result = linuxfb::getPlatform().drmHandleEvent (drmFd, &context); result != 0)
        std::cerr << "drmHandleEvent failed: " << result << std::endl;

    return true;
}

void DrmDevice::handleDisplayHotplug()
{
    scanScreens();
    // Comes after the scan so that JUCE's display list is rebuilt from the new screens. The cast
    // is needed because getDisplays() returns a const reference.
    const_cast<Displays&> (Desktop::getInstance().getDisplays()).refresh();
}

} // namespace juce
