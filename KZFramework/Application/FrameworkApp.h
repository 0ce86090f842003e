#pragma once

#include "Defs/KZResult.h"
#include "ObjectBase/RefCountedObject.h"
#include "Application/WindowOSServices.h"
#include "Utilities/Graphics/CTTypes.h"

#include <cstdint>
#include <functional>

namespace KZ
{

class LControl;
class LControlFactory;
class LFont;
class LClipboard;
class LGlobalHotKeyManager;
class LMeasurementRenderer;
class LNotificationCenter;
class LRootWindow;

// What the graphics code needs of the application: its list of root windows
// (the first one is the main window's) and the measurement renderer, which is
// the renderer of the first root window.
namespace FrameworkApp
{
void AddRootWindow (const RCPtr<LRootWindow>& rootWindow);
void RemoveRootWindow (const LRootWindow* rootWindow);
std::uint32_t GetRootWindowCount();
RCPtr<LRootWindow> GetRootWindow (std::uint32_t index);

// Empty, with an assertion, while there is no root window.
RCPtr<LMeasurementRenderer> GetMeasurementRenderer();
// Like GetMeasurementRenderer without the report: for callers that keep
// unknown values until a root window exists.
RCPtr<LMeasurementRenderer> FindMeasurementRenderer();

// The power key: logs "LApplication::OnPowerButtonPressed" and runs the
// handler the application installed (the system shutdown); 0 without one.
int OnPowerButtonPressed();
void SetPowerButtonHandler (std::function<int()> handler);
} // namespace FrameworkApp

//==============================================================================
// The application as the controls see it. One object is installed for the
// process; until the application installs its own, a default one answers
// with the functions above, the "application" notification centre and the
// monotonic clock, and has no control factory and no global hot keys.
// Message thread only.
class IApplicationServices
{
public:
    virtual ~IApplicationServices() = default;

    // Empty until the application has made it.
    virtual RCPtr<LControlFactory> GetControlFactory();
    virtual RCPtr<LNotificationCenter> GetApplicationNotificationCenter();
    // Offered the keys that no control and no window hot key took; may be empty.
    virtual RCPtr<LGlobalHotKeyManager> GetGlobalHotKeyManager();
    // What the edit commands of text controls go through; may be empty.
    virtual RCPtr<LClipboard> GetApplicationClipboard();

    virtual std::uint32_t GetRootWindowCount();
    virtual RCPtr<LRootWindow> GetRootWindow (std::uint32_t index);
    // The last root window whose OS window is the active window, else empty.
    virtual RCPtr<LRootWindow> GetTopRootWindow();
    virtual RCPtr<LMeasurementRenderer> GetMeasurementRenderer();
    // The font of controls that do not inherit one: the current skin's font
    // settings over "DejaVu Sans", plain, 15.
    virtual RCPtr<LFont> GetDefaultFont();

    // Milliseconds of a monotonic clock.
    virtual std::int32_t GetMilliseconds();
    // Seconds, advanced on each call by the milliseconds since the previous one.
    virtual double GetSeconds();
    // Whether the key (VKEY_ numbering) is held down now; 0.
    virtual KZRESULT IsKeyDown (int virtualKey, bool& down);
    // Shows the control in a new top-level window of its own and runs that
    // window modally on the message thread; flags 1 gives it a close button.
    // The close parameter the window was closed with; KZ_E_FAIL (reported)
    // when no window could be opened.
    virtual int RunModal (const RCPtr<LControl>& control, int flags);
    // The cursor for a name such as "UI_CURSOR_ARROW"; null (the default
    // arrow) until the application has cursors.
    virtual CursorHandle LoadCursor (const StringT& name);
    // Where the pointer is on the screen, and the buttons (1 left, 2 middle,
    // 4 right) held down; for windows that are not the active one.
    virtual PointT<long> GetScreenMousePosition();
    virtual std::uint32_t GetMouseButtons();

    virtual int OnPowerButtonPressed();

    // True once the application was asked to exit: no new modal box or
    // dialog opens then, and pages stay where they are.
    virtual bool IsExitRequested() const { return false; }

    // The main display in screen coordinates, where top-level controls are
    // placed; the first root window's bounds until a display says otherwise.
    virtual RectT<double> GetDesktopArea();

    // The installed object (never null).
    static IApplicationServices& Get();
    // Installs services (null: the default again) and returns the previous
    // one; the caller keeps ownership and uninstalls before destroying it.
    static IApplicationServices* Install (IApplicationServices* services);

private:
    std::int32_t mLastSecondsTick = 0;
    bool mSecondsStarted = false;
    double mSeconds = 0.0;
};

} // namespace KZ
