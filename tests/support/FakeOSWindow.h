/*
 * Implements the window interface in memory, with no real window behind it. Position and size are
 * public fields shared by the methods: SetWindowBounds writes them, while GetClientRect and the
 * two coordinate conversions read them. Other requests are counted, listed in call order or just
 * answered with success, and the state queries return whatever the test has put in the fields.
 */
#pragma once

#include "Application/WindowOSServices.h"

#include <vector>

namespace KZTest
{

// An OS window for root windows under test: its state is set by the test,
// and what the root window asks of it is recorded.
class FakeOSWindow : public KZ::IWindowOSServices
{
public:
    FakeOSWindow() = default;
    // Sets the size only; the position keeps its defaults of 100, 50.
    FakeOSWindow (long clientWidth, long clientHeight) : width (clientWidth), height (clientHeight) {}

    KZ::KZRESULT SetWindowTitle (const KZ::StringT&) override { return KZ::KZ_OK; }
    KZ::KZRESULT InvalidateAll() override
    {
        ++invalidateAllCount;
        return KZ::KZ_OK;
    }
    KZ::KZRESULT InvalidateRect (const KZ::RectT<long>& rect) override
    {
        repaints.push_back (rect);
        return KZ::KZ_OK;
    }
    KZ::KZRESULT GetClientRect (KZ::RectT<long>& out) override
    {
        // Client coordinates start at 0, 0 wherever the window lies on the screen.
        out = KZ::RectT<long> (0, 0, width, height);
        return KZ::KZ_OK;
    }
    // With the default position, screen point 130, 70 is client point 30, 20; ClientToScreen is
    // the exact inverse.
    KZ::PointT<long> ScreenToClient (const KZ::PointT<long>& p) override { return KZ::PointT<long> (p.x - left, p.y - top); }
    KZ::PointT<long> ClientToScreen (const KZ::PointT<long>& p) override { return KZ::PointT<long> (p.x + left, p.y + top); }
    // The bounds are taken as the client size without any frame, so GetClientRect then reports the
    // same width and height.
    KZ::KZRESULT SetWindowBounds (const KZ::RectT<long>& r) override
    {
        ++boundsSet;
        left = r.x;
        top = r.y;
        width = r.width;
        height = r.height;
        return KZ::KZ_OK;
    }
    KZ::KZRESULT ShowWindow (int) override { return KZ::KZ_OK; }
    KZ::KZRESULT UpdateWindow() override
    {
        ++updateCount;
        return KZ::KZ_OK;
    }
    KZ::KZRESULT Activate() override { return KZ::KZ_OK; }
    KZ::KZRESULT BringToFront (bool) override { return KZ::KZ_OK; }
    KZ::KZRESULT CloseWindow (int result) override
    {
        // Nothing closes here: the result is recorded and the modal flag stays as it was.
        closedWith.push_back (result);
        return KZ::KZ_OK;
    }
    // Returns at once, so a test is never blocked in a modal loop.
    int RunModal() override { return 0; }
    bool IsModalRunning() override { return modal; }
    bool IsActiveWindow() override { return active; }
    bool HasKeyboardFocus() override { return keyboardFocus; }
    KZ::KZRESULT SetKeyboardFocus() override
    {
        // Only counts the request. HasKeyboardFocus keeps its answer until the test changes the
        // field.
        ++focusRequests;
        return KZ::KZ_OK;
    }
    int ResetCursor() override
    {
        SetCursor (nullptr);
        return 0;
    }
    KZ::CursorHandle SetCursor (KZ::CursorHandle shown) override
    {
        // The old handle is saved before it is overwritten, because the caller gets it back.
        const KZ::CursorHandle replaced = cursor;
        cursor = shown;
        return replaced;
    }
    KZ::KZRESULT SetTextInputActive (bool on) override
    {
        textInput = on;
        return KZ::KZ_OK;
    }
    bool IsFullScreen() override { return fullScreen; }
    KZ::PointT<long> GetCursorPos() override { return pointer; }
    std::uint32_t GetMouseButtons() override { return buttons; }
    void* GetNativeHandle() override { return nullptr; }
    void Reserved() override {}

    bool active = true;
    bool keyboardFocus = true;
    bool modal = false;
    bool fullScreen = false;
    bool textInput = false;
    long left = 100, top = 50, width = 300, height = 200;
    KZ::PointT<long> pointer;
    std::uint32_t buttons = 0;
    KZ::CursorHandle cursor = nullptr;
    int invalidateAllCount = 0;
    int updateCount = 0;
    int focusRequests = 0;
    int boundsSet = 0;
    std::vector<KZ::RectT<long>> repaints;
    std::vector<int> closedWith;
};

} // namespace KZTest
