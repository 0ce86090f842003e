/*
    Screens: buffer images, dirty regions and render scheduling.
    At most one frame per screen is in flight; repaints that arrive meanwhile
    are collected and rendered in one pass when the flip completes, and a
    10 ms one-shot timer coalesces bursts of repaints into one frame.
*/

namespace juce
{

//==============================================================================
std::unique_ptr<LowLevelGraphicsContext> DrmImage::createLowLevelContext()
{
    sendDataChangeMessage();
    // The Image shares this pixel data instead of copying it, so the renderer draws straight into
    // the mapped buffer. The object must already be held by a reference-counted pointer, or the
    // temporary Image would delete it.
    return std::make_unique<LowLevelGraphicsSoftwareRenderer> (Image (*this));
}

ImagePixelData::Ptr DrmImage::clone()
{
    jassertfalse;   // a scan-out buffer cannot be duplicated
    return {};
}

void DrmImage::initialiseBitmapData (Image::BitmapData& bitmap, int x, int y, Image::BitmapData::ReadWriteMode mode)
{
    // With a pitch of 7680, pixel (10, 2) starts at 2 * 7680 + 10 * 4 = 15400. The size set below
    // is what remains of the buffer from there.
    const auto offset = (size_t) y * buffer.pitch + (size_t) x * (size_t) buffer.bytesPerPixel;
    bitmap.lineStride = (int) buffer.pitch;
    bitmap.pixelStride = buffer.bytesPerPixel;
    bitmap.pixelFormat = Image::ARGB;
    bitmap.data = static_cast<uint8*> (buffer.mapping) + offset;
    bitmap.size = (size_t) buffer.size - offset;

    if (mode != Image::BitmapData::readOnly)
        sendDataChangeMessage();
}

//==============================================================================
namespace linuxfb
{
    namespace
    {
        class JuceOneShotTimer  : public OneShotTimer,
                                  private Timer
        {
        public:
            explicit JuceOneShotTimer (std::function<void()> cb) : callback (std::move (cb)) {}
            // Stopping here, before the members are destroyed, keeps a tick from reaching a
            // destroyed callback.
            ~JuceOneShotTimer() override      { stopTimer(); }

            // A JUCE Timer repeats until it is stopped; it fires once only because the callback
            // DrmScreen passes in stops it first.
            void start (int ms) override      { startTimer (ms); }
            void stop() override              { stopTimer(); }
            bool isRunning() const override   { return isTimerRunning(); }

        private:
            void timerCallback() override     { callback(); }

            std::function<void()> callback;
        };

        OneShotTimerFactory& getTimerFactory()
        {
            static OneShotTimerFactory factory;
            return factory;
        }
    }

    void setOneShotTimerFactory (OneShotTimerFactory factory)
    {
        // Only screens constructed after this call are affected, since each one creates its timer
        // in its constructor. An empty factory brings back the JUCE timer.
        getTimerFactory() = std::move (factory);
    }

    static std::unique_ptr<OneShotTimer> createOneShotTimer (std::function<void()> callback)
    {
        if (auto& factory = getTimerFactory())
            return factory (std::move (callback));

        return std::make_unique<JuceOneShotTimer> (std::move (callback));
    }
}

//==============================================================================
DrmScreen::DrmScreen (int fd, std::unique_ptr<DrmPageFlipper> f, drmModeConnector* c, uint32 crtc,
                      const drmModeModeInfo& m, Rectangle<int> b)
    : drmFd (fd), flipper (std::move (f)), connector (c), crtcId (crtc), mode (m), bounds (b)
{
    // The cursor position is relative to the screen, so the centre of a 1920 x 1080 screen is
    // (960, 540) wherever it lies on the desktop.
    cursorX = bounds.getWidth() / 2;
    cursorY = bounds.getHeight() / 2;

    renderTimer = linuxfb::createOneShotTimer ([this]
    {
        // Stop before rendering: a refused frame restarts this timer for its retry, and a stop
        // afterwards would cancel that.
        renderTimer->stop();
        render();
    });
}

DrmScreen::~DrmScreen()
{
    // The timer goes first because its callback uses this screen.
    renderTimer.reset();
    buffers.clear();     // images first: they point into the flipper's buffers
    flipper.reset();

    if (connector != nullptr)
        linuxfb::getPlatform().drmModeFreeConnector (connector);
}

bool DrmScreen::createImages()
{
    for (int i = 0; i < flipper->getNumBuffers(); ++i)
    {
        auto* buffer = flipper->getBuffer (i);

        if (buffer == nullptr || buffer->mapping == MAP_FAILED)
            return false;

        buffers.add (new BufferEntry { *this, Image (new DrmImage (*buffer, bounds.getWidth(), bounds.getHeight())), {} });
    }

    // A null cursor selects the default one, if the cursor is visible.
    setCursor (nullptr);
    return true;
}

void DrmScreen::repaint (Rectangle<int> area)
{
    if (! area.intersects (bounds))
        return;

    // A running timer is left alone, so steady repaints cannot keep postponing the frame. During a
    // retry wait, new areas simply join that wait.
    if (! renderTimer->isRunning())
        renderTimer->start (10);

    // Every buffer keeps its own dirty list, because a frame updates just one of them. After a
    // frame into buffer 0, buffer 1 still remembers the area until its own turn comes.
    for (auto* entry : buffers)
        entry->dirty.add (area);
}

void DrmScreen::render()
{
    if (flipPending)
    {
        redrawRequested = true;
        return;
    }

    const auto index = flipper->nextBufferIndex();

    if (auto* entry = buffers[index])
        paint (*entry);

    // Both flags must be set before present(). A mode set calls flipDone() from inside it, which
    // clears flipPending; setting the flag afterwards would leave the screen waiting for an event
    // that never comes. With redrawRequested already false, that flipDone() does not render again
    // from within this call.
    flipPending = true;
    redrawRequested = false;

    if (! flipper->present (index, *this))
        frameRefused();
}

void DrmScreen::frameRefused()
{
    // The frame was refused (a busy CRTC, a failed mode set or blitter job):
    // try it again soon, or the screen would stay stale until some unrelated
    // repaint. The wait grows while refusals go on, so a dead output costs little.
    flipPending = false;
    // Successive refusals wait 10, 20, 40, 80, 160, 320, 640 and then 1000 ms; flipDone() sets the
    // delay back to 0.
    retryDelayMs = retryDelayMs == 0 ? 10 : jmin (retryDelayMs * 2, 1000);

    if (! renderTimer->isRunning())
        renderTimer->start (retryDelayMs);
}

void DrmScreen::flipDone()
{
    flipPending = false;
    retryDelayMs = 0;

    // Repaints that came due during the flip were held back by render() and are drawn now as one
    // frame.
    if (redrawRequested)
        render();
}

void DrmScreen::paint (BufferEntry& entry)
{
    RectangleList<int> dirty;
    // Taking the list out first means that a repaint requested while components paint lands in
    // entry.dirty and is kept for a later frame.
    dirty.swapWith (entry.dirty);
    dirty.clipTo (bounds);

    if (dirty.isEmpty())
        return;

    // Converts desktop to buffer coordinates: for a screen at (1920, 0), desktop point (2000, 50)
    // becomes (80, 50) in the image.
    const auto screenOffset = -bounds.getPosition();

    {
        // What no window covers must not keep the picture of a window that has gone.
        RectangleList<int> uncovered (dirty);
        auto& desktop = Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i))
                if (c->isShowing() && c->getPeer() != nullptr && c->isOpaque())
                    uncovered.subtract (c->getPeer()->getBounds());

        if (! uncovered.isEmpty())
        {
            Graphics g (entry.image);
            uncovered.offsetAll (screenOffset);
            g.reduceClipRegion (uncovered);
            g.fillAll (Colours::black);
        }
    }

    auto& desktop = Desktop::getInstance();

    // Index 0 is the bottom of the stack, so later windows paint over earlier ones.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* component = desktop.getComponent (i);

        if (component == nullptr || ! component->isShowing())
            continue;

        auto* peer = component->getPeer();

        if (peer == nullptr)
            continue;

        auto origin = peer->localToGlobal (Point<int>());
        auto region = dirty;
        region.clipTo (peer->localToGlobal (component->getLocalBounds()));

        if (region.isEmpty())
            continue;

        // The origin may be negative: a window at desktop x = 1900 starts at -20 on a screen at
        // 1920, and the clip region keeps drawing inside the image.
        origin += screenOffset;
        region.offsetAll (screenOffset);

        auto context = LookAndFeel::getDefaultLookAndFeel().createGraphicsContext (entry.image, origin, region);
        peer->handlePaint (*context);
    }
}

bool DrmScreen::setCrtc (uint32 framebufferId)
{
    auto connectorId = connector->connector_id;
    const auto result = linuxfb::getPlatform().drmModeSetCrtc (drmFd, crtcId, framebufferId, 0, 0, &connectorId, 1, &mode);

    if (result != 0)
    {
        std::cerr << "drmModeSetCrtc failed: " << result << std::endl;
        return false;
    }

    return true;
}

bool DrmScreen::setCursor (DrmCursor::Ptr cursor)
{
    // Remembered even while the cursor is hidden, when toShow stays null and the hardware cursor
    // is switched off.
    currentCursor = cursor;

    DrmCursor* toShow = nullptr;

    if (cursorVisible)
        toShow = cursor != nullptr ? cursor.get() : defaultCursor.get();

    const auto ok = flipper->setCursor (crtcId, toShow);

    // The new image may have another hot spot, so the same pointer position needs a new image
    // position.
    if (ok)
        moveCursor (cursorX, cursorY);

    return ok;
}

void DrmScreen::moveCursor (int x, int y)
{
    // The position is stored even when hidden, so a later successful setCursor() shows the cursor
    // in the right place.
    cursorX = x;
    cursorY = y;

    if (cursorVisible)
        flipper->moveCursor (crtcId, x, y);
}

} // namespace juce
