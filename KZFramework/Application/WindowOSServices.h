#pragma once

#include "Defs/KZResult.h"
#include "Utilities/Graphics/CTTypes.h"

namespace KZ
{

// A platform cursor owned by the application (a juce::MouseCursor); null
// for the default arrow. The application turns cursor names into handles.
typedef void* CursorHandle;

// What a root window asks of the top-level window that hosts it.
class IWindowOSServices
{
public:
    virtual ~IWindowOSServices() = default;

    virtual KZRESULT SetWindowTitle (const StringT& title) = 0;
    virtual KZRESULT InvalidateAll() = 0;
    // May be called from any thread.
    virtual KZRESULT InvalidateRect (const RectT<long>& rect) = 0;
    virtual KZRESULT GetClientRect (RectT<long>& out) = 0;
    virtual PointT<long> ScreenToClient (const PointT<long>& point) = 0;
    virtual PointT<long> ClientToScreen (const PointT<long>& point) = 0;
    virtual KZRESULT SetWindowBounds (const RectT<long>& rect) = 0;
    // Command numbers as the classic ShowWindow call numbers them.
    virtual KZRESULT ShowWindow (int command) = 0;
    virtual KZRESULT UpdateWindow() = 0;
    virtual KZRESULT Activate() = 0;
    virtual KZRESULT BringToFront (bool activate) = 0;
    virtual KZRESULT CloseWindow (int result) = 0;
    virtual int RunModal() = 0;
    virtual bool IsModalRunning() = 0;
    virtual bool IsActiveWindow() = 0;
    virtual bool HasKeyboardFocus() = 0;
    virtual KZRESULT SetKeyboardFocus() = 0;
    virtual int ResetCursor() = 0;
    // Shows the cursor and returns the one it replaced.
    virtual CursorHandle SetCursor (CursorHandle cursor) = 0;
    // Text input for on-screen keyboards; the board has none.
    virtual KZRESULT SetTextInputActive (bool active) = 0;
    virtual bool IsFullScreen() = 0;
    virtual PointT<long> GetCursorPos() = 0;
    virtual std::uint32_t GetMouseButtons() = 0;
    virtual void* GetNativeHandle() = 0;
    virtual void Reserved() = 0;
};

} // namespace KZ
