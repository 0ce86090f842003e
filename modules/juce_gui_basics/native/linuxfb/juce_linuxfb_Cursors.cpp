/*
    Mouse cursors and the cursor position. Cursors are shown by the display
    controller's cursor plane, never painted into a frame: each picture is a
    64 x 64 ARGB dumb buffer. The device keeps one position on the desktop;
    the cursor plane of the screen under it shows the cursor, and only while
    a pointer device is known (touches move the position but show nothing).
*/

namespace juce
{

bool DrmCursor::createBuffer (int drmFd)
{
    auto b = std::make_unique<DrmBuffer> (drmFd);

    // map() clears the picture: a new cursor starts transparent.
    if (! (b->create (size, size) && b->map()))
        return false;

    buffer = std::move (b);
    return true;
}

Image DrmCursor::getPicture()
{
    if (buffer == nullptr || buffer->mapping == MAP_FAILED)
        return {};

    return Image (new DrmImage (*buffer, size, size));
}

//==============================================================================
// JUCE makes a new handle for every MouseCursor made from an image, so the last
// image made into a cursor is remembered: the same image shares one buffer.
static ImagePixelData::Ptr lastCursorImage;
static DrmCursor::Ptr lastCursor;

static void clearCursorCache()
{
    lastCursorImage = nullptr;
    lastCursor = nullptr;
}

static DrmCursor::Ptr createCursor (const Image& image, Point<int> hotSpot)
{
    auto* device = DrmDevice::getInstanceWithoutCreating();

    if (device == nullptr || ! image.isValid())
        return {};

    if (lastCursor != nullptr && image.getPixelData() == lastCursorImage.get())
        return lastCursor;

    DrmCursor::Ptr cursor (new DrmCursor());

    if (! cursor->createBuffer (device->getDrmFd()))
        return {};

    auto picture = cursor->getPicture();

    // A buffer that exists but cannot be drawn into would show garbage: no
    // cursor then (the screen keeps the one it shows), and the log says why.
    if (! picture.isValid())
    {
        std::cerr << "Cursor picture " << image.getWidth() << " x " << image.getHeight()
                  << ": its buffer cannot be drawn into; no cursor made." << std::endl;
        return {};
    }

    {
        Graphics g (picture);
        g.drawImageAt (image, 0, 0);   // larger pictures are clipped to 64 x 64
    }

    cursor->hotX = hotSpot.x;
    cursor->hotY = hotSpot.y;
    lastCursorImage = image.getPixelData();
    lastCursor = cursor;
    return cursor;
}

// The pictures are drawn here rather than decoded: JUCE's GIF reader reads
// outside its tables for the small cursor GIFs of its X11 code.
static void drawArrow (Graphics& g)
{
    Path p;
    p.startNewSubPath (1.0f, 3.0f);
    p.lineTo (1.0f, 17.0f);
    p.lineTo (5.0f, 13.5f);
    p.lineTo (8.0f, 20.0f);
    p.lineTo (10.5f, 19.0f);
    p.lineTo (7.5f, 12.5f);
    p.lineTo (12.5f, 12.5f);
    p.closeSubPath();
    g.setColour (Colours::white);
    g.fillPath (p);
    g.setColour (Colours::black);
    g.strokePath (p, PathStrokeType (1.0f));
}

/** The arrow shown where no component asks for another cursor. */
static DrmCursor::Ptr createDefaultCursor()
{
    Image arrow (Image::ARGB, 21, 21, true);

    {
        Graphics g (arrow);
        drawArrow (g);
    }

    return createCursor (arrow, { 1, 3 });
}

/** The arrow with a small plus beside it, 21 x 21. */
static Image createCopyingPicture()
{
    Image picture (Image::ARGB, 21, 21, true);
    Graphics g (picture);
    drawArrow (g);
    g.setColour (Colours::black);
    g.fillRect (12, 14, 9, 5);
    g.fillRect (14, 12, 5, 9);
    g.setColour (Colours::white);
    g.fillRect (13, 16, 7, 1);
    g.fillRect (16, 13, 1, 7);
    return picture;
}

/** A closed hand, 16 x 16. */
static Image createDraggingHandPicture()
{
    Image picture (Image::ARGB, 16, 16, true);
    Graphics g (picture);
    Path hand;
    hand.addRoundedRectangle (3.0f, 5.0f, 10.0f, 9.0f, 3.0f);

    for (int finger = 0; finger < 4; ++finger)
        hand.addRoundedRectangle (3.5f + (float) finger * 2.3f, 3.0f, 2.2f, 5.0f, 1.0f);

    g.setColour (Colours::white);
    g.fillPath (hand);
    g.setColour (Colours::black);
    g.strokePath (hand, PathStrokeType (1.0f));
    return picture;
}

//==============================================================================
class MouseCursor::PlatformSpecificHandle
{
public:
    explicit PlatformSpecificHandle (const MouseCursor::StandardCursorType type)
        : cursor (createStandard (type)) {}

    explicit PlatformSpecificHandle (const CustomMouseCursorInfo& info)
        : cursor (createCursor (info.image.getImage(), info.hotspot)) {}

    ~PlatformSpecificHandle() = default;

    static void showInWindow (PlatformSpecificHandle* handle, ComponentPeer* peer)
    {
        if (auto* fbPeer = dynamic_cast<LinuxFbComponentPeer*> (peer))
            fbPeer->cursor = handle != nullptr ? handle->cursor : nullptr;

        refreshCursorUnderPointer();
    }

    DrmCursor::Ptr cursor;

private:
    static DrmCursor::Ptr createStandard (MouseCursor::StandardCursorType type)
    {
        switch (type)
        {
            case NoCursor:
                return createCursor (Image (Image::ARGB, 16, 16, true), {});

            case CopyingCursor:
                return createCursor (createCopyingPicture(), { 1, 3 });

            case DraggingHandCursor:
                return createCursor (createDraggingHandPicture(), { 8, 7 });

            case NumStandardCursorTypes:
                jassertfalse;
                return {};

            default:
                return {};   // the screen's default arrow
        }
    }

    static void refreshCursorUnderPointer();

    JUCE_DECLARE_NON_COPYABLE (PlatformSpecificHandle)
    JUCE_DECLARE_NON_MOVEABLE (PlatformSpecificHandle)
};

static void refreshCursorUnderPointer()
{
    auto* device = DrmDevice::getInstanceWithoutCreating();

    if (device == nullptr)
        return;

    DrmScreen* screen = nullptr;

    for (auto* s : device->screens)
    {
        if (device->cursorX >= s->bounds.getX() && device->cursorX < s->bounds.getRight())
        {
            screen = s;
            break;
        }
    }

    if (screen == nullptr)
        return;

    auto* component = Desktop::getInstance().findComponentAt ({ device->cursorX, device->cursorY });

    if (component == nullptr)
        return;

    if (auto* peer = dynamic_cast<LinuxFbComponentPeer*> (component->getPeer()))
        if (peer->cursor != screen->currentCursor)
            screen->setCursor (peer->cursor);
}

void MouseCursor::PlatformSpecificHandle::refreshCursorUnderPointer()
{
    juce::refreshCursorUnderPointer();
}

Point<float> MouseInputSource::getCurrentRawMousePosition()
{
    if (auto* device = DrmDevice::getInstanceWithoutCreating())
        return { (float) device->cursorX, (float) device->cursorY };

    return {};
}

void MouseInputSource::setRawMousePosition (Point<float> newPosition)
{
    // Moves the first screen's cursor plane only; with no screen there is nothing to move.
    if (auto* device = DrmDevice::getInstanceWithoutCreating())
        if (auto* screen = device->getFirstScreen())
            screen->moveCursor ((int) newPosition.x, (int) newPosition.y);
}

bool MouseInputSource::SourceList::addSource()
{
    if (sources.isEmpty())
    {
        addSource (0, MouseInputSource::InputSourceType::mouse);
        return true;
    }

    return false;
}

// Touch slots become touch sources; JUCE drops them unless this is true.
bool MouseInputSource::SourceList::canUseTouch()
{
    return true;
}

} // namespace juce
