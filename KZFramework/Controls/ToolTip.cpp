/*
 * Takes a tool tip from waiting to shown to hidden by the application's millisecond clock, driven
 * by idle calls. Start caps the width, then waits or shows at once, and registers for idle;
 * ProcessIdle shows a waiting tip and later hides it; Hide stops the idle calls and has the parent
 * schedule the removal. One static hide time is shared by all tool tips, so the end of one decides
 * how the next one starts.
 */
#include "Controls/ToolTip.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/RootWindow.h"

#include <cmath>

namespace KZ
{

std::int32_t LToolTip::sLastHideTime = 0;

namespace
{

std::int32_t NowMs() { return IApplicationServices::Get().GetMilliseconds(); }

// Milliseconds from earlier to later on the wrapping 32-bit clock.
std::uint32_t Since (std::int32_t earlier, std::int32_t later)
{
    // Unsigned subtraction wraps instead of overflowing: from 2147483647 to -2147483648 it gives
    // 1.
    return static_cast<std::uint32_t> (later) - static_cast<std::uint32_t> (earlier);
}

RCPtr<LRootWindow> WindowOf (LControl& control)
{
    RCPtr<LControl> top = control.GetTopControl();
    return top != nullptr ? top->GetRootWindow() : RCPtr<LRootWindow>();
}

} // namespace

LToolTip::LToolTip (const RCPtr<LControl>& parent, const StringT& name) : LControl (parent, name) {}

LToolTip::~LToolTip() = default;

KZRESULT LToolTip::ApplyCreateParams()
{
    SetNotFocusable (true);
    return KZ_OK;
}

KZRESULT LToolTip::PostInitialize()
{
    SetVisible (false);
    return KZ_OK;
}

KZRESULT LToolTip::Start()
{
    RCPtr<LControl> keep (this);
    if (RCPtr<LRootWindow> window = WindowOf (*this))
    {
        LimitSpec minimum, maximum;
        if (GetMinMaxSize (0, minimum, maximum) >= 0)
        {
            maximum.reference = LimitReference::Self;
            maximum.abs = static_cast<double> (window->GetSize().width) - kWindowMargin;
            SetSize (0, minimum, maximum);
        }
    }
    const std::int32_t now = NowMs();
    mStateTime = now;
    if (Since (sLastHideTime, now) > kQuickReshow)
        mState = kWaiting;
    else
        Show (now);
    // Both branches need idle calls: a waiting tip to appear, a shown one to time out.
    RegisterForIdle();
    return KZ_OK;
}

void LToolTip::Show (std::int32_t now)
{
    // Restarts the count, so the display time runs from the appearance and not from Start.
    mStateTime = now;
    mState = kShown;
    PlaceAtPointer();
    SetVisible (true);
}

KZRESULT LToolTip::Hide()
{
    RCPtr<LControl> keep (this);
    if (mState != kInactive)
    {
        mState = kInactive;
        UnregisterForIdle();
    }
    // A tip hidden while still waiting leaves the time alone, so it does not make the next one
    // appear early.
    if (IsShowing (false) && mRect.width > 0.0 && mRect.height > 0.0)
        sLastHideTime = NowMs();
    if (mParent == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_OK;
    }
    mParent->ScheduleChildRemoval (keep);
    return KZ_OK;
}

void LToolTip::ProcessIdle()
{
    const std::int32_t now = NowMs();
    if (mState == kWaiting)
    {
        if (Since (mStateTime, now) > kShowDelay)
            Show (now);
    }
    else if (mState == kShown && Since (mStateTime, now) > kShowTime)
        Hide();
}

void LToolTip::PlaceAtPointer()
{
    RCPtr<LRootWindow> window = WindowOf (*this);
    if (window == nullptr || mParent == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    const PointT<std::int32_t> pointer = window->GetMousePosition();
    const PointT<double> origin = mParent->GetContentOrigin();
    const SizeT<long> windowSize = window->GetSize();
    const double at[2] = { static_cast<double> (pointer.x), static_cast<double> (pointer.y) + kPointerGap };
    const double originAt[2] = { std::round (origin.x), std::round (origin.y) };
    const double windowExtent[2] = { static_cast<double> (windowSize.width), static_cast<double> (windowSize.height) };
    for (int axis = 0; axis < 2; ++axis)
    {
        const double extent = axis == 0 ? mRect.width : mRect.height;
        double t = at[axis];
        if (t + extent > windowExtent[axis])
            t = windowExtent[axis] - extent;
        // Tested after the far edge, so a tip larger than the window starts at 0. With extent 200
        // in a window of 800, a pointer at 700 gives 600.
        if (t < 0.0)
            t = 0.0;
        PositionSpec position;
        SizeSpec size;
        if (GetPosition (axis, position, size) < 0)
            continue;
        position.anchor = 0.0f;
        position.rel = 0.0f;
        // The stored position is relative to the parent's content: t 600 with origin 150 gives
        // 450.
        position.abs = t - originAt[axis];
        SetPosition (axis, position, size);
    }
}

} // namespace KZ
