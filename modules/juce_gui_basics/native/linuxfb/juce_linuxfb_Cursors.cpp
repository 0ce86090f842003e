/*
    Mouse cursors and the cursor position. Cursors are shown by the display
    controller's cursor plane, never painted into a frame.
*/

namespace juce
{

class MouseCursor::PlatformSpecificHandle
{
public:
    // Cursor pictures come with the cursor-plane support; until then every
    // handle is empty and the screen's default applies.
    explicit PlatformSpecificHandle (const MouseCursor::StandardCursorType) {}
    explicit PlatformSpecificHandle (const CustomMouseCursorInfo&) {}
    ~PlatformSpecificHandle() = default;

    static void showInWindow (PlatformSpecificHandle* handle, ComponentPeer* peer)
    {
        if (auto* fbPeer = dynamic_cast<LinuxFbComponentPeer*> (peer))
            fbPeer->cursor = handle != nullptr ? handle->cursor : nullptr;
    }

    DrmCursor::Ptr cursor;

    JUCE_DECLARE_NON_COPYABLE (PlatformSpecificHandle)
    JUCE_DECLARE_NON_MOVEABLE (PlatformSpecificHandle)
};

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
