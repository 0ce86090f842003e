// Layout animations of LControl: growing, shrinking and moving by one pixel
// per millisecond of the application's clock, one step per idle tick.
#include "ControlBase/Control.h"

#include "Application/FrameworkApp.h"

#include <algorithm>
#include <cmath>

namespace KZ
{

namespace
{
std::int32_t Now() { return IApplicationServices::Get().GetMilliseconds(); }

double& SizeAbsOf (LLayoutDescriptor& layout, int axis) { return axis == 0 ? layout.XSizeAbs : layout.YSizeAbs; }

double& PositionAbsOf (LLayoutDescriptor& layout, int axis)
{
    return axis == 0 ? layout.XPositionAbs : layout.YPositionAbs;
}

bool HasSelfSize (const LLayoutDescriptor& layout, int axis)
{
    return (axis == 0 ? layout.XSizeReference : layout.YSizeReference) == LayoutReference::Self;
}

bool HasSelfLimit (const LLayoutDescriptor& layout, int axis, bool maximum)
{
    if (maximum)
        return (axis == 0 ? layout.XMaxSizeReference : layout.YMaxSizeReference) == LimitReference::Self;
    return (axis == 0 ? layout.XMinSizeReference : layout.YMinSizeReference) == LimitReference::Self;
}
} // namespace

// Each axis holds 1 while growing, -1 while shrinking and 0 at rest. The axis must have a Self
// size and a Self limit in the chosen direction, and growing also needs a nonzero maximum, since
// the limit is what ends the animation.
KZRESULT LControl::StartResizeAnimation (int axis, int direction)
{
    const bool growing = direction > 0;
    if ((axis != 0 && axis != 1) || mLayout == nullptr || ! HasSelfSize (*mLayout, axis)
        || ! HasSelfLimit (*mLayout, axis, growing)
        || (growing && (axis == 0 ? mLayout->XMaxSizeAbs : mLayout->YMaxSizeAbs) == 0.0))
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    if (mResizeAnimation[axis] == direction)
        return KZ_S_FALSE;
    const bool wasRunning = mResizeAnimation[axis] != 0;
    mResizeAnimation[axis] = direction;
    // Starts from the size on screen, not the declared one. With a declared 500 held at 300, a
    // first shrinking step to 484 would leave the rectangle unchanged and count as arrival.
    SizeAbsOf (*mLayout, axis) = axis == 0 ? mRect.width : mRect.height;
    mResizeAnimationTime[axis] = Now();
    // A running axis holds one idle registration. Reversing its direction reuses it, so the single
    // unregister on arrival stays balanced.
    if (! wasRunning)
        RegisterForIdle();
    return KZ_OK;
}

KZRESULT LControl::StartGrowing (int axis) { return StartResizeAnimation (axis, 1); }

KZRESULT LControl::StartShrinking (int axis) { return StartResizeAnimation (axis, -1); }

KZRESULT LControl::AnimateMoveBy (const PointT<double>& displacement)
{
    // A second move is refused while one runs, whereas a resize may be reversed midway.
    if (mMoveAnimation || mLayout == nullptr)
        return KZ_E_FAIL;
    mMoveAnimation = true;
    mMoveTarget = PointT<double> (mLayout->XPositionAbs + displacement.x, mLayout->YPositionAbs + displacement.y);
    mMoveAnimationTime = Now();
    RegisterForIdle();
    return KZ_OK;
}

void LControl::RunLayoutAnimations()
{
    if (mLayout == nullptr || (mResizeAnimation[0] == 0 && mResizeAnimation[1] == 0 && ! mMoveAnimation))
        return;
    // Holds a reference until return, so that a release during the layout or idle calls cannot
    // destroy the control midway.
    RCPtr<LControl> keep (this);
    const std::int32_t now = Now();
    for (int axis = 0; axis < 2; ++axis)
    {
        if (mResizeAnimation[axis] == 0)
            continue;
        const std::int32_t elapsed = now - mResizeAnimationTime[axis];
        // With no time elapsed the size would not change, and the comparison below would mistake
        // that for arrival.
        if (elapsed <= 0)
            continue;
        mResizeAnimationTime[axis] = now;
        const RectT<double> before = mRect;
        double& size = SizeAbsOf (*mLayout, axis);
        // After 16 ms, a shrinking size of 100 becomes 84, while one of 10 stops at 0.
        size = std::max (0.0, size + mResizeAnimation[axis] * static_cast<double> (elapsed));
        CalcRectangle();
        // The limit holds the rectangle: the animation has arrived.
        if (before == mRect)
        {
            mResizeAnimation[axis] = 0;
            UnregisterForIdle();
        }
    }
    if (mMoveAnimation)
    {
        const std::int32_t elapsed = now - mMoveAnimationTime;
        if (elapsed <= 0)
            return;
        mMoveAnimationTime = now;
        const RectT<double> before = mRect;
        const double target[2] = { mMoveTarget.x, mMoveTarget.y };
        for (int axis = 0; axis < 2; ++axis)
        {
            double& position = PositionAbsOf (*mLayout, axis);
            // Capping the step at the remaining distance prevents overshoot: from 90 towards 100,
            // 16 ms moves only 10. The axes advance independently, so the shorter distance
            // finishes first.
            const double step = std::min (std::fabs (target[axis] - position), static_cast<double> (elapsed));
            position += target[axis] > position ? step : -step;
        }
        CalcRectangle();
        // The tick that reaches the target still changes the rectangle, so the move normally ends
        // one effective tick later.
        if (before == mRect)
        {
            mMoveAnimation = false;
            UnregisterForIdle();
        }
    }
}

} // namespace KZ
