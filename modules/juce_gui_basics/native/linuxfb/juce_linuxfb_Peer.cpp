/*
    Component peers and the display list. Without a window system a peer is
    only a rectangle on the desktop; the screens are tiles of that desktop and
    paint every showing top-level component into their back buffers.
*/

namespace juce
{

static void repaintOnEveryScreen (Rectangle<int> area)
{
    if (auto* device = DrmDevice::getInstanceWithoutCreating())
        for (auto* screen : device->screens)
            screen->repaint (area);
}

//==============================================================================
class LinuxFbComponentPeer  : public ComponentPeer
{
public:
    LinuxFbComponentPeer (Component& comp, int windowStyleFlags)
        : ComponentPeer (comp, windowStyleFlags)
    {
        // The newest window takes the keyboard focus: there is no window manager to ask.
        handleFocusGain();
    }

    ~LinuxFbComponentPeer() override
    {
        repaintOnEveryScreen (bounds);
        cursor = nullptr;
        handFocusToTopWindow();
    }

    /*  As a window manager would: the keyboard focus this window held goes
        to the showing window now on top (the one a closed modal box covered),
        not to nobody, which would leave every window inactive until a tap.
    */
    void handFocusToTopWindow()
    {
        auto* focused = Component::getCurrentlyFocusedComponent();

        if (focused != nullptr && focused != &component && ! component.isParentOf (focused))
            return;

        auto& desktop = Desktop::getInstance();

        for (int i = desktop.getNumComponents(); --i >= 0;)
        {
            auto* other = desktop.getComponent (i);

            if (other == nullptr || other == &component || ! other->isShowing())
                continue;

            if (auto* otherPeer = other->getPeer())
            {
                otherPeer->handleFocusGain();
                return;
            }
        }
    }

    using ComponentPeer::localToGlobal;
    using ComponentPeer::globalToLocal;

    void* getNativeHandle() const override          { return nullptr; }
    void setVisible (bool) override                 { repaintOnEveryScreen (bounds); }
    void setTitle (const String&) override          {}

    void setBounds (const Rectangle<int>& newBounds, bool isNowFullScreen) override
    {
        const auto changed = newBounds != bounds;

        component.repaint();
        bounds = newBounds;
        fullScreen = isNowFullScreen;

        // JUCE learns of every change from the peer, as from a window system:
        // a change the peer makes itself (full screen) resizes the component.
        if (changed)
            handleMovedOrResized();

        component.repaint();
    }

    Rectangle<int> getBounds() const override                    { return bounds; }
    Point<float> localToGlobal (Point<float> p) override         { return p + bounds.getPosition().toFloat(); }
    Point<float> globalToLocal (Point<float> p) override         { return p - bounds.getPosition().toFloat(); }
    void setMinimised (bool) override                            {}
    bool isMinimised() const override                            { return false; }

    void setFullScreen (bool shouldBeFullScreen) override
    {
        Rectangle<int> r;

        if (shouldBeFullScreen)
        {
            if (auto* display = Desktop::getInstance().getDisplays().getPrimaryDisplay())
                r = display->userArea;
        }
        else
        {
            r = getNonFullScreenBounds();

            if (r.isEmpty())
                r = bounds;
        }

        if (! r.isEmpty())
            setBounds (r, shouldBeFullScreen);

        component.repaint();
    }

    bool isFullScreen() const override                           { return fullScreen; }
    void setIcon (const Image&) override                         {}

    bool contains (Point<int> localPos, bool) const override
    {
        if (! Rectangle<int> (bounds.getWidth(), bounds.getHeight()).contains (localPos))
            return false;

        auto& desktop = Desktop::getInstance();

        for (int i = desktop.getNumComponents(); --i >= 0;)
        {
            auto* other = desktop.getComponent (i);

            if (other == &component)
                break;

            if (auto* otherPeer = other != nullptr ? other->getPeer() : nullptr)
            {
                const auto inOther = localPos + bounds.getPosition() - otherPeer->getBounds().getPosition();

                if (otherPeer->contains (inOther, true))
                    return false;
            }
        }

        return true;
    }

    OptionalBorderSize getFrameSizeIfPresent() const override    { return OptionalBorderSize { BorderSize<int>() }; }
    BorderSize<int> getFrameSize() const override                { return {}; }
    bool setAlwaysOnTop (bool) override                          { return true; }

    void toFront (bool makeActive) override
    {
        // Desktop order is stacking order: moving the component to the end of
        // it puts it on top, and redrawing its area shows it there.
        handleBroughtToFront();
        repaintOnEveryScreen (bounds);

        if (makeActive)
            setVisible (true);
    }

    void toBehind (ComponentPeer*) override                      {}
    bool isFocused() const override                              { return true; }
    void grabFocus() override                                    {}
    void textInputRequired (Point<int>, TextInputTarget&) override {}

    void repaint (const Rectangle<int>& area) override
    {
        const auto clipped = area.getIntersection ({ bounds.getWidth(), bounds.getHeight() });

        if (! clipped.isEmpty())
            repaintOnEveryScreen (localToGlobal (clipped));
    }

    void performAnyPendingRepaintsNow() override
    {
        if (auto* device = DrmDevice::getInstanceWithoutCreating())
            for (auto* screen : device->screens)
                screen->render();
    }

    void setAlpha (float) override                               {}
    StringArray getAvailableRenderingEngines() override          { return { "Software Renderer" }; }

    /** Where JUCE reads the modifier state when it asks for it directly. */
    static void setRealtimeModifiersSource (std::function<ModifierKeys()> source)
    {
        getNativeRealtimeModifiers = std::move (source);
    }

    Rectangle<int> bounds;
    DrmCursor::Ptr cursor;
    bool fullScreen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinuxFbComponentPeer)
};

ComponentPeer* Component::createNewPeer (int styleFlags, void*)
{
    return new LinuxFbComponentPeer (*this, styleFlags);
}

//==============================================================================
void Displays::findDisplays (float masterScale)
{
    if (auto* device = DrmDevice::getInstanceWithoutCreating())
    {
        for (auto* screen : device->screens)
        {
            const auto area = (screen->bounds.toFloat() * masterScale).getSmallestIntegerContainer();

            if (area.getWidth() == 0)
                continue;

            Display d;
            d.totalArea = area;
            d.userArea = area;
            d.topLeftPhysical = area.getTopLeft();
            d.scale = masterScale;
            d.dpi = 72.0;
            d.isMain = screen->bounds.getX() == 0;
            displays.add (d);
        }
    }

    if (! displays.isEmpty())
        updateToLogical();
}

//==============================================================================
namespace linuxfb
{
    std::vector<ScreenState> getScreenStates()
    {
        std::vector<ScreenState> result;

        if (auto* device = DrmDevice::getInstanceWithoutCreating())
        {
            for (auto* screen : device->screens)
            {
                ScreenState s;
                s.serial = screen->serial;
                s.bounds = screen->bounds;
                s.connectorId = screen->connector->connector_id;
                s.connectorType = (int) screen->connector->connector_type;
                s.crtcId = screen->crtcId;
                s.modeWidth = screen->mode.hdisplay;
                s.modeHeight = screen->mode.vdisplay;
                s.flipPending = screen->flipPending;
                s.redrawRequested = screen->redrawRequested;
                s.renderScheduled = screen->renderTimer->isRunning();
                s.ready = screen->flipper->isReady();
                result.push_back (s);
            }
        }

        return result;
    }
}

} // namespace juce
