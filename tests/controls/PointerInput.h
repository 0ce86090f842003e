#pragma once

#include "ControlBase/RootWindow.h"

// The left button and the pointer as a test page drives them through its root
// window; the page keeps the fake OS window's pointer and buttons in step, as
// the real window would. Page needs public members `window` (a FakeOSWindow)
// and `root` (its root window).
template <class Page>
struct PointerInput
{
    void Move (long x, long y)
    {
        Page& page = static_cast<Page&> (*this);
        page.window.pointer = KZ::PointT<long> (x, y);
        page.root->OnMouseMove (KZ::PointT<long> (x, y), 0, 0);
    }
    void Press (long x, long y)
    {
        Page& page = static_cast<Page&> (*this);
        page.window.buttons |= 1;
        page.window.pointer = KZ::PointT<long> (x, y);
        page.root->OnMouseButton (0, 1, 0, KZ::PointT<long> (x, y), 0);
    }
    void Release (long x, long y)
    {
        Page& page = static_cast<Page&> (*this);
        page.window.buttons &= ~1u;
        page.window.pointer = KZ::PointT<long> (x, y);
        page.root->OnMouseButton (1, 1, 0, KZ::PointT<long> (x, y), 0);
    }
    void Click (long x, long y)
    {
        Move (x, y);
        Press (x, y);
        Release (x, y);
    }
};
