#pragma once

#include "ControlBase/RootWindow.h"
#include "Application/WindowOSServices.h"
#include "Renderer/Renderer.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_basics/native/juce_linuxfb_Windowing.h>

#include <functional>

namespace KZ
{

// The top-level window: a JUCE document window named "Root window" hosting
// the framework's root window, its renderer and render context. JUCE's mouse,
// key, resize and close events go to the root window; each JUCE paint renders
// the root window's invalid region through the renderer. Message thread only,
// except InvalidateRect.
class OSWindow : public juce::DocumentWindow, public juce::SystemKeyHandler, public IWindowOSServices
{
public:
    explicit OSWindow (juce::Colour background = juce::Colours::black);
    ~OSWindow() override;

    // Makes the renderer of the type, then SetRenderer; this window should
    // then be the application's main window.
    KZRESULT Initialize (std::int32_t rendererType);
    KZRESULT SetRenderer (const RCPtr<LRenderer>& renderer);

    // It has a root window and that is the application's first.
    bool IsMainWindow() const;

    const RCPtr<LRootWindow>& GetRootWindow() const noexcept { return mRootWindow; }
    const RCPtr<LRenderer>& GetRenderer() const noexcept { return mRenderer; }
    const RCPtr<LRenderContextInfo>& GetRenderContext() const noexcept { return mRenderContext; }

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseMagnify (const juce::MouseEvent&, float) override {}
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void closeButtonPressed() override;

    void systemPowerKeyPressed() override;

    //==============================================================================
    KZRESULT SetWindowTitle (const StringT& title) override;
    KZRESULT InvalidateAll() override;
    KZRESULT InvalidateRect (const RectT<long>& rect) override;
    KZRESULT GetClientRect (RectT<long>& out) override;
    PointT<long> ScreenToClient (const PointT<long>& point) override;
    PointT<long> ClientToScreen (const PointT<long>& point) override;
    KZRESULT SetWindowBounds (const RectT<long>& rect) override;
    KZRESULT ShowWindow (int command) override;
    KZRESULT UpdateWindow() override;
    KZRESULT Activate() override;
    KZRESULT BringToFront (bool activate) override;
    KZRESULT CloseWindow (int result) override;
    int RunModal() override;
    bool IsModalRunning() override { return mInModalLoop; }
    bool IsActiveWindow() override { return isActiveWindow(); }
    bool HasKeyboardFocus() override { return hasKeyboardFocus (true); }
    KZRESULT SetKeyboardFocus() override;
    int ResetCursor() override;
    CursorHandle SetCursor (CursorHandle cursor) override;
    KZRESULT SetTextInputActive (bool) override { return KZ_OK; }
    bool IsFullScreen() override { return isFullScreen(); }
    PointT<long> GetCursorPos() override;
    std::uint32_t GetMouseButtons() override;
    void* GetNativeHandle() override { return getWindowHandle(); }
    void Reserved() override {}

    // The cursor ResetCursor kept last.
    static juce::MouseCursor GetKeptCursor();

    std::uint32_t GetMouseButtonState() const noexcept { return mMouseButtons; }
    PointT<long> GetLastMousePosition() const noexcept { return PointT<long> (mLastMouseX, mLastMouseY); }

    // Framework key-state bits of JUCE modifiers: ctrl 0x01, shift 0x08, alt 0x40.
    static std::uint32_t KeyStateOf (const juce::ModifierKeys& mods);
    // The one framework button of an event: left 1, else right 4, else middle 2.
    static std::uint32_t ButtonOf (const juce::ModifierKeys& mods);

protected:
    // The root window hosted here; the control layer makes its own kind.
    virtual RCPtr<LRootWindow> MakeRootWindow (const RCPtr<LRenderer>& renderer);

private:
    // Resizes go through the root window's size rules.
    class RootConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit RootConstrainer (OSWindow& owner) : mOwner (owner) {}
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                          const juce::Rectangle<int>& limits, bool top, bool left, bool bottom, bool right) override;

    private:
        OSWindow& mOwner;
    };

    void StorePosition (const juce::MouseEvent& e);
    // Whole notches in the wheel's turn along an axis (signed, positive down
    // or right), keeping what is left of a notch for the next turn.
    int TakeWheelNotches (int axis, double degrees);

    RCPtr<LRootWindow> mRootWindow;
    RCPtr<LRenderer> mRenderer;
    RCPtr<LRenderContextInfo> mRenderContext;
    std::int32_t mLastMouseX = 0;
    std::int32_t mLastMouseY = 0;
    std::uint32_t mMouseButtons = 0;
    // Degrees the wheel has turned towards its next notch, down and right.
    double mWheelLeft[2] = { 0.0, 0.0 };
    bool mInModalLoop = false;
    bool mCloseAfterModalLoop = false;
    CursorHandle mCursor = nullptr;
    RootConstrainer mConstrainer { *this };
};

} // namespace KZ
