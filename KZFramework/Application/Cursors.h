#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"

namespace KZ
{

class LRootWindow;

// A platform cursor owned by the application (a juce::MouseCursor); null
// for none.
typedef void* CursorHandle;

// The cursor names controls ask the application for.
constexpr const char* UI_CURSOR_APP_STARTING = "UI_CURSOR_APP_STARTING";
constexpr const char* UI_CURSOR_ARROW = "UI_CURSOR_ARROW";
constexpr const char* UI_CURSOR_IBEAM = "UI_CURSOR_IBEAM";
constexpr const char* UI_CURSOR_WAIT = "UI_CURSOR_WAIT";
constexpr const char* UI_CURSOR_CROSS = "UI_CURSOR_CROSS";
constexpr const char* UI_CURSOR_UP_ARROW = "UI_CURSOR_UP_ARROW";
constexpr const char* UI_CURSOR_SIZE_ALL = "UI_CURSOR_SIZE_ALL";
constexpr const char* UI_CURSOR_SIZE_NWSE = "UI_CURSOR_SIZE_NWSE";
constexpr const char* UI_CURSOR_SIZE_NESW = "UI_CURSOR_SIZE_NESW";
constexpr const char* UI_CURSOR_SIZE_WE = "UI_CURSOR_SIZE_WE";
constexpr const char* UI_CURSOR_SIZE_NS = "UI_CURSOR_SIZE_NS";
constexpr const char* UI_CURSOR_HAND = "UI_CURSOR_HAND";
constexpr const char* UI_CURSOR_HELP = "UI_CURSOR_HELP";
constexpr const char* UI_CURSOR_NO_DROP = "UI_CURSOR_NO_DROP";
constexpr const char* UI_CURSOR_DROP_MOVE = "UI_CURSOR_DROP_MOVE";
constexpr const char* UI_CURSOR_DROP_COPY = "UI_CURSOR_DROP_COPY";
constexpr const char* UI_CURSOR_SPLIT_V = "UI_CURSOR_SPLIT_V";
constexpr const char* UI_CURSOR_SPLIT_H = "UI_CURSOR_SPLIT_H";
constexpr const char* UI_CURSOR_ROTATE = "UI_CURSOR_ROTATE";
constexpr const char* UI_CURSOR_MAG = "UI_CURSOR_MAG";
constexpr const char* UI_CURSOR_MAG_PLUS = "UI_CURSOR_MAG_PLUS";
constexpr const char* UI_CURSOR_MAG_MINUS = "UI_CURSOR_MAG_MINUS";
constexpr const char* UI_CURSOR_DEFAULT = UI_CURSOR_ARROW;

// The running application's LoadCursor; null without an application.
CursorHandle LoadApplicationCursor (const StringT& name);

// Shown around a long operation on the message thread: the top root window
// shows the wait cursor and the status text at once, and one idle pass runs
// so that they are drawn; the destructor gives the window its former cursor
// and the status bar its own text again.
class WaitCursor
{
public:
    explicit WaitCursor (const char* statusText);
    ~WaitCursor();

    WaitCursor (const WaitCursor&) = delete;
    WaitCursor& operator= (const WaitCursor&) = delete;

    const RCPtr<LRootWindow>& GetRootWindow() const noexcept { return mRootWindow; }
    CursorHandle GetWaitCursor() const noexcept { return mCursor; }

private:
    CursorHandle mCursor = nullptr;
    CursorHandle mSavedCursor = nullptr;
    RCPtr<LRootWindow> mRootWindow;
};

} // namespace KZ
