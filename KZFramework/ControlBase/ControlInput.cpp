// Pointer and key input, focus, conditions, dragging, kinetic scrolling and
// hit testing of LControl.
#include "ControlBase/Control.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/RootWindow.h"
#include "Controls/MenuDescriptor.h"
#include "System/KeyUtils.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace KZ
{

namespace
{

// Stands for "not drawn outside any parent" in the hit test: GetEffectiveZOrder returns it when
// neither the control nor an ancestor leaves its parent. SortSiblingKeyReceivers also starts its
// made-up indices here, so that they stay below real tab indices, which begin at 0.
constexpr std::int32_t kLowestZ = INT32_MIN;

// Indexed by ButtonIndex, like mPressed and mDragging. The left, middle and right drag groups
// below are the matching pairs joined: 0x10 | 0x80 = 0x90, 0x20 | 0x100 = 0x120, 0x40 | 0x200 =
// 0x240. A change here has to be repeated in those masks.
constexpr std::uint32_t kPressedBits[3] = { 0x10, 0x20, 0x40 };
constexpr std::uint32_t kDragBits[3] = { 0x80, 0x100, 0x200 };

// The per-group notifications, in the order they are sent.
const struct
{
    std::uint32_t bits;
    const char* id;
} kConditionGroups[] = {
    { LConditionsParam::kHasFocus, "NID_HAS_FOCUS_CONDITION_CHANGE" },
    { LConditionsParam::kContainsFocus, "NID_CONTAINS_FOCUS_CONDITION_CHANGE" },
    { LConditionsParam::kHover, "NID_HOVER_CONDITION_CHANGE" },
    { LConditionsParam::kCapture, "NID_CAPTURE_CONDITION_CHANGE" },
    { 0x90, "NID_LEFT_DRAG_CONDITION_CHANGE" },
    { 0x120, "NID_MIDDLE_DRAG_CONDITION_CHANGE" },
    { 0x240, "NID_RIGHT_DRAG_CONDITION_CHANGE" },
    { LConditionsParam::kEnabled, "NID_ENABLED_CONDITION_CHANGE" },
    { LConditionsParam::kShowing, "NID_VISIBLITY_CONDITION_CHANGE" },
};

// Half away from zero: add a half by the sign, then cut toward zero.
double RoundHalfAway (double value)
{
    // The limit is 2 to the power of 52, above which a double has no fraction bits. The test is
    // written as a negated "less than" so that NaN, which fails every comparison, also returns
    // here and never reaches the integer cast. The limit keeps the cast below in range as well.
    // 2.5 gives 3 and -2.5 gives -3.
    if (! (std::fabs (value) < 4503599627370496.0))
        return value; // already whole (or not a number)
    return static_cast<double> (static_cast<std::int64_t> (value + (value < 0.0 ? -0.5 : 0.5)));
}

PointT<double> Rounded (const PointT<double>& p) { return PointT<double> (RoundHalfAway (p.x), RoundHalfAway (p.y)); }

IApplicationServices& App() { return IApplicationServices::Get(); }

// Button 1, 2, 4 as index 0, 1, 2; -1 for anything else.
int ButtonIndex (std::int32_t button)
{
    switch (button)
    {
        case 1: return 0;
        case 2: return 1;
        case 4: return 2;
        default: return -1;
    }
}

std::int32_t ZOrderOf (const LControl& control)
{
    // A control without a layout descriptor counts as Z order 0.
    return control.GetLayout() != nullptr ? control.GetLayout()->Z_Order : 0;
}

LRootWindow* WindowOf (const LControl& control)
{
    // Climbs to the topmost control and asks that one for its window. The result can be null for a
    // tree that is in no window, so callers test it before use.
    const LControl* top = &control;
    while (top->GetParent() != nullptr)
        top = top->GetParent().Get();
    return top->GetRootWindow().Get();
}

bool IsTabKey (const KeyCode& key) { return key.IsVirtualKey() && key.GetVirtualKey() == VKEY_TAB; }

bool RectContains (const RectT<double>& r, const PointT<double>& p)
{
    // The left and top edges belong to the rectangle, the right and bottom edges do not. Two
    // rectangles that touch therefore never both claim the same point: with x = 0 and width = 10,
    // the point 10 is outside.
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
}

// The test holds for the control and, recursive, for every ancestor.
template <class Test>
bool HoldsUpTheTree (const LControl& control, bool recursive, Test test)
{
    // Without recursion the loop stops after the control itself. With it, the first failing
    // ancestor decides and the rest are not asked.
    for (const LControl* c = &control; c != nullptr; c = c->GetParent().Get())
    {
        if (! test (*c))
            return false;
        if (! recursive)
            break;
    }
    return true;
}

} // namespace

//==============================================================================
// State queries

bool LControl::IsEnabled (bool recursive) const
{
    return HoldsUpTheTree (*this, recursive, [] (const LControl& c) { return c.IsEnabled(); });
}

bool LControl::IsShowing (bool recursive) const
{
    return HoldsUpTheTree (*this, recursive, [] (const LControl& c) { return c.IsVisible(); });
}

bool LControl::IsNotFocusable (bool recursive) const
{
    // The flag is tested before the boundary, so a focus boundary's own mNotFocusable still counts
    // for everything below it, while flags above the boundary do not.
    for (const LControl* control = this; control != nullptr; control = control->mParent.Get())
    {
        if (control->mNotFocusable)
            return true;
        if (! recursive || control->mFocusBoundary)
            break;
    }
    return false;
}

std::uint32_t LControl::ComputeConditions() const
{
    // The word is rebuilt from the flags each time and nothing is stored here. Code that changes a
    // flag calls UpdateConditions afterwards, which compares this result with the last published
    // word.
    std::uint32_t conditions = 0;
    if (mHasFocus)
        conditions |= LConditionsParam::kHasFocus;
    if (mContainsFocus)
        conditions |= LConditionsParam::kContainsFocus;
    if (mMouseOver)
        conditions |= LConditionsParam::kPointerOver;
    if (mCaptured)
        conditions |= LConditionsParam::kCapture;
    for (int i = 0; i < 3; ++i)
    {
        if (mPressed[i])
            conditions |= kPressedBits[i];
        if (mDragging[i])
            conditions |= kDragBits[i];
    }
    // Enabled and showing are asked up the whole tree, so a child's word can change through its
    // parent alone. That is why UpdateConditions passes these two changes down to the children.
    if (IsEnabled (true))
        conditions |= LConditionsParam::kEnabled;
    if (IsShowing (true))
        conditions |= LConditionsParam::kShowing;
    // Forced hover sets the hover bit without the pointer-over bit. The control looks hovered to
    // its listeners, but the cursor handling, which watches pointer-over, stays untouched.
    if (mMouseOver || mForcedHover)
        conditions |= LConditionsParam::kHover;
    return conditions;
}

PointT<double> LControl::GetRootPosition() const { return GetScreenRect(); }

//==============================================================================
// Conditions

void LControl::Publish (const char* id, LRefCountedObject* payload)
{
    // Most controls have no listener: no notification is made for them.
    if (LNotificationDistributor::GetRegistrationCount() == 0)
        return;
    Distribute (LNotification::Create (id, payload));
}

void LControl::UpdateConditions()
{
    // The hooks and listeners called below may drop the last outside reference to this control;
    // the local one keeps it alive until the method returns.
    RCPtr<LControl> keep (this);
    LConditionsParam& param = *mConditionsParam;
    const std::uint32_t now = ComputeConditions();
    // An unchanged word ends here, so callers may call this after any flag change without checking
    // first. It also ends the walk down the tree at children whose word stays the same.
    if (now == param.newConditions)
        return;
    const std::uint32_t before = param.newConditions;
    // The new word is stored before any handler runs. A handler that changes a flag and calls this
    // method again then compares against the current word and does not report the same change
    // twice.
    param.oldConditions = before;
    param.newConditions = now;
    param.capturePoint = mCapturePoint;
    const std::uint32_t changed = before ^ now;
    auto cameOn = [&] (std::uint32_t bit) { return (changed & bit) != 0 && (now & bit) != 0; };
    auto wentOff = [&] (std::uint32_t bit) { return (changed & bit) != 0 && (now & bit) == 0; };

    LRootWindow* window = WindowOf (*this);
    // SetCursor hands back the cursor it replaced, which is kept for the way out. A captured
    // control keeps its cursor while the pointer is elsewhere, so the old one returns either when
    // the pointer leaves without capture or when capture ends with the pointer outside.
    if (mCursor != nullptr && window != nullptr)
    {
        if (cameOn (LConditionsParam::kPointerOver) && ! mCaptured)
            mSavedCursor = window->SetCursor (mCursor);
        else if ((wentOff (LConditionsParam::kPointerOver) && ! mCaptured) || (wentOff (LConditionsParam::kCapture) && ! mMouseOver))
            window->SetCursor (mSavedCursor);
    }

    // The end of a left drag is handled before the notifications and its start after them.
    // Listeners that hear of the end thus find clipping and docking already restored, and
    // listeners that hear of the start can still set a drag mode before OnDragStart runs.
    if (mDragMode != 0 && wentOff (kDragBits[0]))
        OnDragEnd();

    // The parameter is the control's own for its whole life.
    LConditionsParam* shared = mConditionsParam.Get();
    OnConditionsChanged (mConditionsParam);
    Publish ("NID_CONDITION_CHANGE", shared);
    // Handlers may update the word again: each group reads it afresh.
    for (const auto& group : kConditionGroups)
        if (((shared->oldConditions ^ shared->newConditions) & group.bits) != 0)
            Publish (group.id, shared);

    if (mDragMode != 0 && cameOn (kDragBits[0]))
        OnDragStart();

    if (window != nullptr)
    {
        // The window has to look for the hovered control again in two cases: this one vanished
        // under the pointer, or it gave up capture while the pointer was over something else.
        // Neither case needs a pointer move, so no move event would correct the hover.
        const bool hiddenUnderPointer = mMouseOver && (changed & LConditionsParam::kShowing) != 0 && ! IsShowing (true) && ! mCaptured;
        const bool releasedElsewhere = ! mMouseOver && wentOff (LConditionsParam::kCapture);
        if (hiddenUnderPointer || releasedElsewhere)
            window->UpdateHoverAtPointer();
    }

    // The other bits belong to this control alone. Enabled and showing are inherited, so each
    // child recomputes its own word and passes the change further down if it is affected.
    if ((changed & (LConditionsParam::kEnabled | LConditionsParam::kShowing)) != 0)
        for (std::uint32_t i = mChildren.GetCount(); i-- > 0;)
            mChildren.GetAt (i)->UpdateConditions();
}

void LControl::SetForcedHover (bool hover)
{
    if (mForcedHover == hover)
        return;
    mForcedHover = hover;
    UpdateConditions();
}

void LControl::SetCursor (CursorHandle cursor)
{
    if (cursor == mCursor)
        return;
    const CursorHandle previous = mCursor;
    mCursor = cursor;
    if (! mMouseOver)
        return;
    // With the pointer over the control, the new cursor shows at once. The saved cursor is
    // replaced only if the control had none before; otherwise the window was showing this
    // control's previous cursor, and saving that would lose the one to return to.
    if (LRootWindow* window = WindowOf (*this))
    {
        const CursorHandle replaced = window->SetCursor (cursor);
        if (previous == nullptr)
            mSavedCursor = replaced;
    }
}

// A threshold of 0 makes CaptureMouse begin the drag with the press itself, without waiting for a
// move. A negative value is refused and leaves the old threshold in place.
KZRESULT LControl::SetDragThreshold (std::int32_t pixels)
{
    if (pixels < 0)
        return KZ_E_INVALIDARG;
    mDragThreshold = pixels;
    return KZ_OK;
}

// Mode 0 is a plain drag that moves nothing, 1 drags onto drop targets, 2 and 3 move, 4 and 5
// resize, and 6 scrolls the control's own content; 3 and 5 also scroll the parent near its edges.
// CaptureMouse resets the mode to 0 on a left press, so it has to be set after that point, for
// instance from a condition handler.
KZRESULT LControl::SetDragMode (int mode, int flags)
{
    mDragMode = mode;
    mDragFlags = flags;
    return KZ_OK;
}

//==============================================================================
// Hover

KZRESULT LControl::OnMouseEnter()
{
    mMouseOver = true;
    UpdateConditions();
    return KZ_OK;
}

KZRESULT LControl::OnMouseLeave()
{
    mMouseOver = false;
    UpdateConditions();
    return KZ_OK;
}

//==============================================================================
// Press, capture, move, release

KZRESULT LControl::OnMouseDown (const RCPtr<LMouseButtonParam>& param)
{
    // A null parameter and a button other than 1, 2 or 4 both end up as -1 and are refused
    // together. Valid presses run in a fixed order: focus, button hook, notification, capture.
    const int index = param != nullptr ? ButtonIndex (param->button) : -1;
    if (index < 0)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    RCPtr<LControl> keep (this);
    // A second button pressed during capture neither moves the focus nor captures again; it goes
    // straight to its hook and the notification.
    if (! mCaptured)
    {
        if (! IsShowingAndEnabled())
            return KZ_S_FALSE;
        // A control that takes no focus passes the press to its parent, so a click on a label,
        // say, can focus the container around it. OnChildPressed carries it on upward.
        if (IsNotFocusable (true))
        {
            if (mParent != nullptr)
                mParent->OnChildPressed (keep);
            else
                KZ_ASSERT (false);
        }
        else
            SetFocus (true);
    }
    switch (index)
    {
        case 0:
            // Kept until ReleaseCapture clears it, which happens after the conditions have been
            // updated, so drag-end code can still read the press.
            mLastLeftPress = param;
            OnLeftButtonDown (param);
            break;
        case 1: OnMiddleButtonDown (param); break;
        default: OnRightButtonDown (param); break;
    }
    Publish ("NID_MOUSE_DOWN", param.Get());
    // The hook or a listener may already have captured the pointer itself, perhaps with another
    // point or button. That capture is left as it is.
    if (! mCaptured)
        CaptureMouse (param->button, PointT<double> (param->x, param->y));
    return KZ_OK;
}

KZRESULT LControl::OnChildPressed (const RCPtr<LControl>&)
{
    // The press climbs until an ancestor may have the focus. If even the topmost control is not
    // focusable, the focus stays where it was and the result is still KZ_OK.
    if (IsNotFocusable (true))
    {
        if (mParent != nullptr)
            mParent->OnChildPressed (RCPtr<LControl> (this));
        return KZ_OK;
    }
    SetFocus (true);
    return KZ_OK;
}

// Takes the pointer for this control and sets up the press. The point is relative to the control.
// Button 0 captures without any press, so no button is marked, the old capture point stays and no
// drag can grow out of it. KZ_S_FALSE means that nothing was captured.
KZRESULT LControl::CaptureMouse (int button, const PointT<double>& point)
{
    if (! IsShowingAndEnabled() || mCaptured)
        return KZ_S_FALSE;
    LRootWindow* window = WindowOf (*this);
    const int index = ButtonIndex (button);
    if (button != 0)
    {
        if (index < 0)
        {
            KZ_ASSERT (false);
            return KZ_S_FALSE;
        }
        // The button must still be down according to the window. If it has been released
        // meanwhile, the release that normally ends the capture may already be past.
        if (window == nullptr || (window->GetMouseButtons() & static_cast<std::uint32_t> (button)) == 0)
            return KZ_S_FALSE;
    }
    RCPtr<LControl> keep (this);
    for (int i = 0; i < 3; ++i)
        KZ_ASSERT (! mPressed[i] && ! mDragging[i]);
    if (button != 0)
    {
        // The point is stored in the coordinates of mRect, not relative to the control, so that it
        // stays put when the drag moves the control. With mRect.x = 100 and a press at 12 it is
        // 112; with the control later at 130 and the pointer again at 12 on it, the displacement
        // is 130 + 12 - 112 = 30.
        mCapturePoint = PointT<double> (mRect.x + point.x, mRect.y + point.y);
        mDragOffset = PointT<double>();
    }
    // A press catches content that is still gliding after a flick. Scrolls without decay, which a
    // drag near an edge starts, go on.
    for (int axis = 0; axis < 2; ++axis)
        if (mKineticDecay[axis])
            StopKineticScroll (axis);
    mCaptured = true;
    // Both times start equal and the velocity at zero, so the first move of a scrolling drag is
    // measured from the moment of capture and not from an earlier gesture.
    mPrevMoveTime = mCaptureTime = App().GetMilliseconds();
    mDragVelocity = PointT<double>();
    if (window != nullptr)
        window->SetCapture (keep);
    if (index >= 0)
    {
        mPressed[index] = true;
        // The mode of the previous drag must not leak into this one. This comes before
        // UpdateConditions, whose handlers may choose a new mode.
        if (index == 0)
            mDragMode = 0;
    }
    UpdateConditions();

    // With no threshold the press turns into a drag at once. Conditions are updated twice, so
    // listeners see the pressed state first and the drag after it. If a handler set a mode by
    // then, one move at the press point lets the drag logic act before the pointer has moved.
    if (mDragThreshold == 0 && index >= 0)
    {
        mPressed[index] = false;
        mDragging[index] = true;
        UpdateConditions();
        if (mDragging[0] && mDragMode != 0)
            OnDragMove (RCPtr<LPointWithModifiersParam> (new LPointWithModifiersParam (
                PointT<std::int32_t> (static_cast<std::int32_t> (RoundHalfAway (point.x)),
                                      static_cast<std::int32_t> (RoundHalfAway (point.y))),
                0, 0)));
    }
    return KZ_OK;
}

KZRESULT LControl::ReleaseCapture()
{
    if (! mCaptured)
    {
        KZ_ASSERT (false);
        return KZ_S_FALSE;
    }
    RCPtr<LControl> keep (this);
    // All flags are cleared before the window and the listeners are told, so a nested call finds
    // the control already free. UpdateConditions then sees the drag bit go off and runs OnDragEnd.
    mCaptured = false;
    for (int i = 0; i < 3; ++i)
        mPressed[i] = mDragging[i] = false;
    LRootWindow* window = WindowOf (*this);
    const KZRESULT result = window != nullptr ? window->ReleaseCapture (this) : KZ_OK;
    UpdateConditions();
    mLastLeftPress = nullptr;
    return result;
}

// Turns a press into a drag. All pressed flags are cleared, not only the one of this button, so a
// second button held at the same time cannot start a drag of its own. For the left button with a
// mode set, UpdateConditions goes on to call OnDragStart.
void LControl::StartDrag (int buttonIndex)
{
    mDragging[buttonIndex] = true;
    for (int i = 0; i < 3; ++i)
        mPressed[i] = false;
    UpdateConditions();
}

KZRESULT LControl::OnMouseMove (const RCPtr<LPointWithModifiersParam>& param)
{
    mLastMoveTime = App().GetMilliseconds();
    if (param == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    RCPtr<LControl> keep (this);
    // With several buttons held, the left one wins over the middle one and the middle one over the
    // right.
    const int pressed = mPressed[0] ? 0 : (mPressed[1] ? 1 : (mPressed[2] ? 2 : -1));
    if (pressed >= 0)
    {
        // The press point is turned back into local coordinates and rounded, because move events
        // carry whole pixels. The larger of the two axis distances counts, not the diagonal: with
        // a threshold of 4, a move by (3, 3) is still a press and one by (4, 0) is a drag.
        const PointT<double> press = Rounded (PointT<double> (mCapturePoint.x - mRect.x, mCapturePoint.y - mRect.y));
        const double distance = std::max (std::fabs (param->x - press.x), std::fabs (param->y - press.y));
        if (distance >= mDragThreshold)
        {
            // Observers see the pointer at the press point when the drag begins.
            if (distance > 0.0)
                OnMouseMove (RCPtr<LPointWithModifiersParam> (new LPointWithModifiersParam (
                    PointT<std::int32_t> (static_cast<std::int32_t> (press.x), static_cast<std::int32_t> (press.y)),
                    param->modifiers, 0)));
            // The nested move above runs handlers that may have released the button. With a
            // threshold of 0 it has also started the drag itself, since its own distance of 0 is
            // enough. In both cases the flag is off by now and no second start may follow.
            if (mPressed[pressed])
                StartDrag (pressed);
        }
    }
    OnMouseMoved (param);
    Publish ("NID_MOUSE_MOVE", param.Get());
    // The move that starts the drag is applied as well. Its displacement counts from the press
    // point, so the distance covered below the threshold is not lost.
    if (mDragging[0] && mDragMode != 0)
        OnDragMove (param);
    // Set last, because ApplyDragMove needs the time between this move and the previous one for
    // its velocity.
    mPrevMoveTime = mLastMoveTime;
    return KZ_OK;
}

KZRESULT LControl::OnMouseUp (const RCPtr<LMouseButtonParam>& param)
{
    const int index = param != nullptr ? ButtonIndex (param->button) : -1;
    if (index < 0)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    // A control that was disabled or hidden during capture still gets the release; without it the
    // capture would never end.
    if (! IsShowingAndEnabled() && ! mCaptured)
        return KZ_S_FALSE;
    RCPtr<LControl> keep (this);
    switch (index)
    {
        case 0: OnLeftButtonUp (param); break;
        case 1: OnMiddleButtonUp (param); break;
        default: OnRightButtonUp (param); break;
    }
    // Decided here, before ReleaseCapture clears the flags it depends on. A drag without a mode
    // moved nothing, so it still counts as a click if the pointer ends over the control.
    const bool click = mMouseOver && (mPressed[index] || (mDragging[index] && mDragMode == 0));

    if (index == 0 && mDragMode == 6 && mDragging[0])
    {
        mReleaseTime = App().GetMilliseconds();
        // The flick counts only if the pointer was still moving shortly before the release.
        // Someone who drags, rests for 100 ms or more and then lets go wants the content to stay.
        if (mReleaseTime - mLastMoveTime <= 99)
        {
            const RectT<double> limits = GetScrollLimits();
            const double velocity[2] = { mDragVelocity.x, mDragVelocity.y };
            const double extent[2] = { limits.width, limits.height };
            for (int axis = 0; axis < 2; ++axis)
            {
                const bool enabled = axis == 0 ? (mDragFlags == 1 || mDragFlags == 3) : (mDragFlags == 2 || mDragFlags == 3);
                // Slower than 1000 units per second, the content simply stops. Each axis is judged
                // alone, so a mostly vertical flick does not glide sideways.
                if (enabled && std::fabs (velocity[axis]) >= 1000.0)
                {
                    StartKineticScroll (axis, nullptr, velocity[axis], extent[axis], 0.0);
                    // StartKineticScroll does not set this flag itself. With it, RunKineticScroll
                    // slows the motion down after a while; without it the speed would hold until
                    // someone stops the scroll.
                    mKineticDecay[axis] = true;
                }
            }
        }
    }

    Publish ("NID_MOUSE_UP", param.Get());
    // Bits 1, 2 and 4 of the button state are the three buttons. Capture lasts until the last of
    // them is up, so releasing one of two held buttons keeps it.
    if (mCaptured && (param->buttonState & 7u) == 0)
        ReleaseCapture();
    // The click comes after the capture is gone, so its handler may open a menu or capture anew.
    // Enabled is asked again because the handlers above may have disabled the control.
    if (click && IsEnabled (true))
        OnClick (param);
    return KZ_OK;
}

KZRESULT LControl::OnClick (const RCPtr<LMouseButtonParam>& param)
{
    switch (param != nullptr ? ButtonIndex (param->button) : -1)
    {
        case 0: return OnLeftClick (param);
        case 1: return OnMiddleClick (param);
        case 2: return OnRightClick (param);
        default: KZ_ASSERT (false); return KZ_E_INVALIDARG;
    }
}

KZRESULT LControl::OnLeftClick (const RCPtr<LMouseButtonParam>& param)
{
    return RunClick (param, &LControl::OnLeftClicked, "NID_LEFT_CLICK");
}

KZRESULT LControl::OnMiddleClick (const RCPtr<LMouseButtonParam>& param)
{
    return RunClick (param, &LControl::OnMiddleClicked, "NID_MIDDLE_CLICK");
}

KZRESULT LControl::OnRightClick (const RCPtr<LMouseButtonParam>& param)
{
    const KZRESULT result = RunClick (param, &LControl::OnRightClicked, "NID_RIGHT_CLICK");
    // The menu is fetched after the hook and the listeners have run, so they can still set or
    // replace it for this very click. A failed click shows none.
    if (result >= 0)
        if (RCPtr<LMenuDescriptor> menu = GetContextMenu())
            ShowContextMenu (menu);
    return result;
}

// Common part of the three buttons: the control's own hook runs first, then the listeners are
// notified. The parameter is checked here because the click methods can be called directly.
KZRESULT LControl::RunClick (const RCPtr<LMouseButtonParam>& param, ClickHook hook, const char* notification)
{
    if (param == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    (this->*hook) (param);
    Publish (notification, param.Get());
    return KZ_OK;
}

//==============================================================================
// Wheel

KZRESULT LControl::OnMouseWheel (const RCPtr<LMouseWheelParam>& param) { return RouteWheel (param); }

KZRESULT LControl::OnMouseWheelHorizontal (const RCPtr<LMouseWheelParam>& param) { return RouteWheel (param); }

// Offers the wheel to this control and then to one candidate after another until one returns
// something other than KZ_S_FALSE. The next candidate is normally the parent; for controls drawn
// outside their parent it is whatever lies underneath at the pointer.
KZRESULT LControl::RouteWheel (const RCPtr<LMouseWheelParam>& param)
{
    if (param == nullptr)
    {
        KZ_ASSERT (false);
        return -1;
    }
    RCPtrArray<LControl> tried;
    std::vector<bool> wasTransparent;
    RCPtr<LControl> candidate (this);
    KZRESULT result = KZ_S_FALSE;
    while (candidate != nullptr)
    {
        // Directions 0 and 1 are vertical, higher ones horizontal.
        result = param->direction <= 1 ? candidate->OnVerticalWheel (param) : candidate->OnHorizontalWheel (param);
        if (result != KZ_S_FALSE)
            break;
        tried.Add (candidate);
        // The two lists run in parallel: entry i holds the transparency that tried control i had
        // before this method touched it. It is read before the control is marked below.
        wasTransparent.push_back (candidate->mHitTestTransparent);
        bool outside = false;
        // One ancestor that leaves its parent is enough, because everything inside it is then
        // drawn outside as well.
        for (const LControl* c = candidate.Get(); c != nullptr && ! outside; c = c->mParent.Get())
            outside = ! ClipsToItsParent (*c);
        RCPtr<LControl> next;
        LRootWindow* window = WindowOf (*candidate);
        if (outside && window != nullptr)
        {
            // What lies underneath an outside-drawn control is not its parent.
            for (std::uint32_t i = 0; i < tried.GetCount(); ++i)
                tried.GetAt (i)->mHitTestTransparent = true;
            next = window->FindControlAt (PointT<std::int32_t> (param->x, param->y), false);
        }
        else
            next = candidate->mParent;
        // A control that was already asked ends the search. This keeps the loop finite, since a
        // hit test and a step to the parent could otherwise lead back to each other.
        for (std::uint32_t i = 0; i < tried.GetCount() && next != nullptr; ++i)
            if (tried.GetAt (i) == next)
                next = nullptr;
        candidate = next;
    }
    // Every tried control gets its own earlier flag back, whether or not the search made it
    // transparent and whichever way the loop ended.
    for (std::uint32_t i = 0; i < tried.GetCount(); ++i)
        tried.GetAt (i)->mHitTestTransparent = wasTransparent[i];
    return result;
}

//==============================================================================
// Dragging

void LControl::RecordDragStart()
{
    // The size and the parent's scroll offset at the start are what later moves are compared with:
    // the size limits how far a resize may shrink, the offset shows how far the parent has
    // scrolled since.
    mDragStartSize = SizeT<double> (mRect.width, mRect.height);
    mDragParentScroll = mParent != nullptr ? mParent->mScrollOffset : PointT<double>();
}

void LControl::RecordDragStartAbs()
{
    // These are the layout values, not the rectangle on screen. ApplyDragMove adds the
    // displacement to them on every move, so rounding cannot add up from one step to the next.
    PositionSpec position[2];
    SizeSpec size[2];
    for (int axis = 0; axis < 2; ++axis)
        GetPosition (axis, position[axis], size[axis]);
    mDragStartPositionAbs = PointT<double> (position[0].abs, position[1].abs);
    mDragStartSizeAbs = SizeT<double> (size[0].abs, size[1].abs);
}

void LControl::OnDragStart()
{
    if (! mDragging[0])
    {
        KZ_ASSERT (false);
        return;
    }
    RecordDragStart();
    if (mDragMode == 1)
    {
        mDropTarget = nullptr;
        // True means the control already drew outside its parent before the drag, and OnDragEnd
        // then leaves the clipping off.
        mDragRestoreClip = mLayout != nullptr && ! mLayout->ClipToParent;
        SetClipToParent (false);
        // Docked, it keeps its place on the screen while the content below scrolls.
        const double place[2] = { mRect.x - mDragParentScroll.x, mRect.y - mDragParentScroll.y };
        for (int axis = 0; axis < 2; ++axis)
        {
            PositionSpec position;
            SizeSpec size;
            if (GetPosition (axis, position, size) < 0)
                continue;
            // Remembered per axis, so that OnDragEnd undoes the docking only where this method
            // made it.
            mDragWasDocked[axis] = position.docked;
            if (position.docked)
                continue;
            // The scroll offset is taken out of the position on docking. With mRect.x = 140 and a
            // parent scrolled by 40, the docked position is 100. If the parent is scrolled by 60
            // at the end, OnDragEnd adds 60 and stores 160.
            position.docked = true;
            position.abs = place[axis];
            SetPosition (axis, position, size);
        }
    }
    // Has to follow the docking, since the docked position is the one later moves start from.
    RecordDragStartAbs();
}

void LControl::SaveDragStartState()
{
    // Makes the present state the new start of the running drag. With a capture point of 112 and
    // an applied offset of 30 the point becomes 142, so a pointer that has not moved gives a
    // displacement of 0 from the newly recorded position.
    mCapturePoint.x += mDragOffset.x;
    mCapturePoint.y += mDragOffset.y;
    RecordDragStart();
    RecordDragStartAbs();
}

void LControl::OnDragEnd()
{
    RCPtr<LControl> keep (this);
    LRootWindow* window = WindowOf (*this);
    if (mDragMode == 1)
    {
        if (window != nullptr)
            window->SetCursor (StringT ("UI_CURSOR_ARROW"));
        if (! mDragRestoreClip)
            SetClipToParent (true);
        const PointT<double> scroll = mParent != nullptr ? mParent->mScrollOffset : PointT<double>();
        const double shift[2] = { scroll.x, scroll.y };
        for (int axis = 0; axis < 2; ++axis)
        {
            PositionSpec position;
            SizeSpec size;
            if (mDragWasDocked[axis] || GetPosition (axis, position, size) < 0)
                continue;
            position.docked = false;
            // The scroll offset at the end is used, not the one at the start, so the control stays
            // where the user sees it even if the parent scrolled during the drag.
            position.abs += shift[axis];
            SetPosition (axis, position, size);
        }
        // The target's edge scrolling is stopped first, as it would keep feeding moves into a drag
        // that is over. The drop comes before the leave call, and the local reference keeps the
        // target alive through both.
        if (RCPtr<LControl> target = mDropTarget)
        {
            target->StopKineticScroll (0);
            target->StopKineticScroll (1);
            target->OnDrop (keep);
            target->OnDragLeave (keep);
            mDropTarget = nullptr;
        }
        return;
    }
    if (mParent != nullptr)
    {
        // Modes 3 and 5 scroll the parent near its edges. That motion does not slow down by
        // itself, so it has to be stopped with the drag.
        mParent->StopKineticScroll (0);
        mParent->StopKineticScroll (1);
    }
}

void LControl::OnDragMove (const RCPtr<LPointWithModifiersParam>& param)
{
    if (param == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    RCPtr<LControl> keep (this);
    mInDragMove = true;
    KZ_ASSERT (mDragging[0] && mDragMode != 0);
    // The event point is relative to the control, which may itself have moved since the last
    // event. Adding the root position gives the point in the window; adding mRect and taking away
    // the capture point gives the whole distance since the press.
    const PointT<double> rootPosition = GetRootPosition();
    const PointT<double> windowPoint (param->x + rootPosition.x, param->y + rootPosition.y);
    const PointT<double> displacement (mRect.x + param->x - mCapturePoint.x, mRect.y + param->y - mCapturePoint.y);
    ApplyDragMove (param, windowPoint, displacement);
    // Runs after the new position is in place, so an override sees the result of this move.
    OnDragStep (param);
    mInDragMove = false;
}

// Carries out one step of the drag: limit the displacement, write the new position, size or scroll
// offset, then start or stop edge scrolling. The displacement is passed by value because the
// limits below change it.
void LControl::ApplyDragMove (const RCPtr<LPointWithModifiersParam>& param, const PointT<double>& windowPoint,
                              PointT<double> d)
{
    const PointT<double> parentScroll = mParent != nullptr ? mParent->mScrollOffset : PointT<double>();
    double scrollAmount[2] = { 0.0, 0.0 }; // signed: negative toward the left or top
    bool scrollAxis[2] = { false, false };
    RCPtr<LControl> scrollTarget;

    if (mDragMode >= 2 && mDragMode <= 5 && mParent != nullptr)
    {
        // The pointer stays inside the parent's (adjusted) layout area.
        RectT<double> visible = mParent->GetLayoutArea();
        // With the parent's scroll offset added, the visible area is in the same coordinates as
        // mRect and the capture point.
        visible.x += parentScroll.x;
        visible.y += parentScroll.y;
        RectT<double> b = visible;
        AdjustDragBounds (b);
        // The bounds are turned into limits for the displacement. With an area from 0 to 400 and a
        // capture point at 112, the displacement may run from -112 to 288.
        double low[2] = { b.x - mCapturePoint.x, b.y - mCapturePoint.y };
        double high[2] = { b.x + b.width - mCapturePoint.x, b.y + b.height - mCapturePoint.y };
        if (mDragMode >= 4)
        {
            // A resize keeps at least one pixel.
            const double start[2] = { mDragStartSize.width, mDragStartSize.height };
            const int growFlag[2] = { 4, 0x20 };
            const int shrinkFlag[2] = { 8, 0x10 };
            for (int axis = 0; axis < 2; ++axis)
            {
                // A growing edge gives size = start + displacement, a near edge gives size = start
                // - displacement. With a start of 50 the limits are -49 in the first case and 49
                // in the second, and each leaves a size of 1.
                if ((mDragFlags & growFlag[axis]) != 0)
                {
                    if (low[axis] <= -start[axis])
                        low[axis] = 1.0 - start[axis];
                }
                else if ((mDragFlags & shrinkFlag[axis]) != 0 && high[axis] >= start[axis])
                    high[axis] = start[axis] - 1.0;
            }
        }
        if (mDragMode == 3 || mDragMode == 5)
        {
            const PointT<double> inParent = mParent->MapPointFrom (this, PointT<double> (param->x, param->y));
            const double q[2] = { inParent.x + parentScroll.x, inParent.y + parentScroll.y };
            const double cLow[2] = { visible.x, visible.y };
            const double cHigh[2] = { visible.x + visible.width, visible.y + visible.height };
            const double bLow[2] = { b.x, b.y };
            const double bHigh[2] = { b.x + b.width, b.y + b.height };
            const double capture[2] = { mCapturePoint.x, mCapturePoint.y };
            const double dv[2] = { d.x, d.y };
            const int axisBits[2] = { 0x1 | 0x4 | 0x8, 0x2 | 0x10 | 0x20 };
            for (int axis = 0; axis < 2; ++axis)
            {
                if ((mDragFlags & axisBits[axis]) == 0)
                    continue;
                // The half of the visible area that holds the pointer decides which edge is looked
                // at, so one axis cannot scroll both ways.
                if (q[axis] > (cLow[axis] + cHigh[axis]) / 2.0)
                {
                    // The strip is 30 wide, less the distance by which the adjusted bounds reach
                    // past the visible area. With the bounds at 410, the area ending at 400 and a
                    // capture point at 112, the zone is 20 and the threshold 400 - 112 - 20 = 268;
                    // a displacement of 275 scrolls with amount 7.
                    const double zone = std::clamp (30.0 - (std::trunc (bHigh[axis]) - std::trunc (cHigh[axis])), 0.0, 30.0);
                    const double t = cHigh[axis] - capture[axis] - zone;
                    if (dv[axis] >= t)
                        scrollAmount[axis] = dv[axis] - t;
                }
                else
                {
                    // The mirror case at the near edge. With the area and the bounds both at 0 and
                    // a capture point at 112, the zone is 30 and the threshold -82; a displacement
                    // of -90 gives the amount -8, negative for left or up.
                    const double zone = std::clamp (30.0 - std::trunc (std::trunc (cLow[axis]) - bLow[axis]), 0.0, 30.0);
                    const double t = cLow[axis] - capture[axis] + zone;
                    if (dv[axis] <= t)
                        scrollAmount[axis] = -(t - dv[axis]);
                }
                scrollAxis[axis] = scrollAmount[axis] != 0.0;
            }
            scrollTarget = mParent;
        }
        double* dp[2] = { &d.x, &d.y };
        for (int axis = 0; axis < 2; ++axis)
        {
            // The upper limit is raised to the lower one where they cross, because std::clamp
            // needs them in order. An axis whose displacement had to be cut does not scroll.
            const double clamped = std::clamp (*dp[axis], low[axis], std::max (low[axis], high[axis]));
            if (clamped != *dp[axis])
                scrollAxis[axis] = false;
            *dp[axis] = clamped;
        }
        // The limited displacement is the one that was really applied; SaveDragStartState relies
        // on it.
        mDragOffset = d;
    }

    if (mLayout != nullptr && mDragMode >= 1 && mDragMode <= 5)
    {
        const double scrollShift[2] = { parentScroll.x - mDragParentScroll.x, parentScroll.y - mDragParentScroll.y };
        const double startPosition[2] = { mDragStartPositionAbs.x, mDragStartPositionAbs.y };
        const double startSize[2] = { mDragStartSizeAbs.width, mDragStartSizeAbs.height };
        const double delta[2] = { d.x, d.y };
        // Per axis: the flag that moves it, grows it (right, bottom) or moves
        // its near edge (left, top).
        const int moveFlag[2] = { 1, 2 };
        const int growFlag[2] = { 4, 0x20 };
        const int edgeFlag[2] = { 8, 0x10 };
        for (int axis = 0; axis < 2; ++axis)
        {
            PositionSpec position;
            SizeSpec size;
            if (GetPosition (axis, position, size) < 0)
                continue;
            // A docked control does not move with the content, but the displacement includes the
            // parent's scrolling. Starting at 100, with the parent scrolled by 20 and the pointer
            // at rest, the displacement is 20 and the result 100 + 20 - 20 = 100.
            const double moved = startPosition[axis] + delta[axis] - (position.docked ? scrollShift[axis] : 0.0);
            bool changed = false;
            if (mDragMode <= 3)
            {
                if ((mDragFlags & moveFlag[axis]) != 0)
                {
                    position.abs = moved;
                    changed = true;
                }
            }
            else if ((mDragFlags & growFlag[axis]) != 0)
            {
                size.abs = startSize[axis] + delta[axis];
                changed = true;
            }
            else if ((mDragFlags & edgeFlag[axis]) != 0)
            {
                // Position and size change by the same amount in opposite directions, so the far
                // edge stays: from position 100 and size 50, a displacement of 10 gives 110 and
                // 40, still ending at 150. The grow flag is tested first and wins if both are set
                // for an axis.
                position.abs = moved;
                size.abs = startSize[axis] - delta[axis];
                changed = true;
            }
            if (! changed)
                continue;
            KZ_ASSERT (mDragMode <= 3 || size.abs > 0.0);
            SetPosition (axis, position, size);
        }
    }
    else if (mDragMode == 6)
    {
        const double dt = (mLastMoveTime - mPrevMoveTime) / 1000.0;
        // Two moves within one millisecond give no usable speed. The return leaves mDragOffset as
        // it was, so the distance is counted with the next move.
        if (dt <= 0.0)
            return;
        const RectT<double> limits = mParent != nullptr ? mParent->GetScrollLimits() : GetScrollLimits();
        // Old minus new, because the content follows the pointer: when the displacement goes from
        // 10 to 25, the scroll offset falls by 15.
        const double delta[2] = { mDragOffset.x - d.x, mDragOffset.y - d.y };
        double* stored[2] = { &mDragVelocity.x, &mDragVelocity.y };
        PointT<double> offset = mScrollOffset;
        double* current[2] = { &offset.x, &offset.y };
        const double origin[2] = { limits.x, limits.y };
        const double extent[2] = { limits.width, limits.height };
        bool scrolled = false;
        for (int axis = 0; axis < 2; ++axis)
        {
            double velocity = delta[axis] / dt;
            // Half the old and half the new speed smooths uneven events: 400 stored and 600
            // measured give 500. After a gap of 0.2 seconds or more the old value is dropped.
            // OnMouseUp reads the result to decide on a flick.
            if (*stored[axis] != 0.0 && dt < 0.2)
                velocity = 0.5 * *stored[axis] + 0.5 * velocity;
            *stored[axis] = velocity;
            const bool enabled = (mDragFlags == 1 || mDragFlags == 3) ? axis == 0 || mDragFlags == 3
                                                                        : mDragFlags == 2 && axis == 1;
            if (enabled && delta[axis] != 0.0)
            {
                *current[axis] = std::clamp (*current[axis] + delta[axis], origin[axis], origin[axis] + extent[axis]);
                scrolled = true;
            }
        }
        if (scrolled)
            SetScrollOffset (offset);
        mDragOffset = d;
    }

    if (mDragMode == 1)
    {
        // Comes after the position was written, so targets are asked with the control at its new
        // place.
        UpdateDropTarget (windowPoint);
        if (mDropTarget != nullptr)
        {
            // The target's answer also says where it wants edge scrolling: 4 right, 8 left, 0x20
            // bottom, 0x10 top. The strips are 30 wide: with an area from 0 to 300, a pointer at
            // 290 gives the amount 290 - 270 = 20. An answer of 0 leaves both axes off, and a
            // running scroll is stopped below.
            const int accepts = mDropTarget->AcceptsDrop (RCPtr<LControl> (this));
            if (accepts != 0)
            {
                const PointT<double> targetRoot = mDropTarget->GetRootPosition();
                const PointT<double> p (windowPoint.x - targetRoot.x + mDropTarget->mScrollOffset.x,
                                        windowPoint.y - targetRoot.y + mDropTarget->mScrollOffset.y);
                RectT<double> r = mDropTarget->GetLayoutArea();
                r.x += mDropTarget->mScrollOffset.x;
                r.y += mDropTarget->mScrollOffset.y;
                if ((accepts & 4) != 0 && p.x >= r.x + r.width - 30.0)
                    scrollAmount[0] = p.x - (r.x + r.width - 30.0);
                else if ((accepts & 8) != 0 && p.x <= r.x + 30.0)
                    scrollAmount[0] = -(r.x + 30.0 - p.x);
                if ((accepts & 0x20) != 0 && p.y >= r.y + r.height - 30.0)
                    scrollAmount[1] = p.y - (r.y + r.height - 30.0);
                else if ((accepts & 0x10) != 0 && p.y <= r.y + 30.0)
                    scrollAmount[1] = -(r.y + 30.0 - p.y);
                scrollAxis[0] = scrollAmount[0] != 0.0;
                scrollAxis[1] = scrollAmount[1] != 0.0;
            }
            scrollTarget = mDropTarget;
        }
    }

    if (scrollTarget != nullptr)
    {
        if (scrollAxis[0] || scrollAxis[1])
        {
            const RectT<double> limits = scrollTarget->GetScrollLimits();
            const double origin[2] = { limits.x, limits.y };
            const double extent[2] = { limits.width, limits.height };
            for (int axis = 0; axis < 2; ++axis)
            {
                if (! scrollAxis[axis])
                {
                    scrollTarget->StopKineticScroll (axis);
                    continue;
                }
                const double amount = std::fabs (scrollAmount[axis]);
                // The speed grows with the depth in the strip: an amount of 20 gives (20 + 1) * 15
                // = 315 per second. Passing this control as the scroll's target makes each tick
                // call its OnDragMove, so it keeps up while the pointer rests. On a scroll that
                // already runs, the call just changes the speed and the limits.
                const double velocity = (amount + 1.0) * 15.0 * (scrollAmount[axis] < 0.0 ? -1.0 : 1.0);
                scrollTarget->StartKineticScroll (axis, RCPtr<LControl> (this), velocity, origin[axis] + extent[axis],
                                                  origin[axis]);
            }
        }
        else
        {
            scrollTarget->StopKineticScroll (0);
            scrollTarget->StopKineticScroll (1);
        }
    }
}

void LControl::UpdateDropTarget (const PointT<double>& windowPoint)
{
    LRootWindow* window = WindowOf (*this);
    if (window == nullptr)
        return;
    RCPtr<LControl> self (this);
    // The dragged control lies under the pointer and would be found first. It is made transparent
    // for this one hit test and then gets its earlier flag back.
    const bool wasTransparent = mHitTestTransparent;
    mHitTestTransparent = true;
    PointT<std::int32_t> local;
    const PointT<std::int32_t> at (static_cast<std::int32_t> (RoundHalfAway (windowPoint.x)),
                                   static_cast<std::int32_t> (RoundHalfAway (windowPoint.y)));
    RCPtr<LControl> found = window->FindControlAt (at, false, &local);
    mHitTestTransparent = wasTransparent;
    RCPtr<LControl> candidate = found != nullptr ? found->FindDropTarget (self, windowPoint) : nullptr;

    if (candidate != mDropTarget)
    {
        // The old target stops scrolling and hears of the leave before the new one hears of the
        // enter. The local reference keeps it alive once mDropTarget points elsewhere.
        if (RCPtr<LControl> old = mDropTarget)
        {
            old->StopKineticScroll (0);
            old->StopKineticScroll (1);
            old->OnDragLeave (self);
        }
        mDropTarget = candidate;
        if (candidate != nullptr)
        {
            window->SetCursor (StringT ("UI_CURSOR_DROP_MOVE"));
            candidate->OnDragEnter (self);
        }
    }
    // Sent on every step, also right after OnDragEnter, so a target may do all its position work
    // in OnDragOver.
    if (mDropTarget != nullptr)
        mDropTarget->OnDragOver (self, windowPoint);
    else
        window->SetCursor (StringT ("UI_CURSOR_NO_DROP"));
}

// Looks upward from this control for the first one that accepts drops. From a control drawn
// outside its parent it goes on with what lies underneath at the point, not with the parent.
RCPtr<LControl> LControl::FindDropTarget (const RCPtr<LControl>& dragged, const PointT<double>& windowPoint)
{
    LRootWindow* window = WindowOf (*this);
    RCPtrArray<LControl> met;
    RCPtrArray<LControl> madeTransparent;
    RCPtr<LControl> control (this);
    RCPtr<LControl> result;
    while (control != nullptr)
    {
        bool seen = false;
        // Meeting a control twice means the search runs in a circle; it ends without a target.
        for (std::uint32_t i = 0; i < met.GetCount() && ! seen; ++i)
            seen = met.GetAt (i) == control;
        if (seen)
        {
            KZ_ASSERT (false);
            result = nullptr;
            break;
        }
        met.Add (control);
        if (control->IsDropTarget())
        {
            result = control;
            break;
        }
        if (! ClipsToItsParent (*control) && window != nullptr)
        {
            // Controls underneath an outside-drawn one are reached through it.
            RCPtrArray<LControl> subtree;
            control->GetAllDescendants (subtree);
            subtree.Add (control);
            // The whole subtree is hidden from the hit test, or a child of the outside-drawn
            // control would be found in its place. Just the controls whose flag was changed here
            // are noted, so those that were transparent before stay so afterwards.
            for (std::uint32_t i = 0; i < subtree.GetCount(); ++i)
                if (! subtree.GetAt (i)->mHitTestTransparent)
                {
                    subtree.GetAt (i)->mHitTestTransparent = true;
                    madeTransparent.Add (subtree.GetAt (i));
                }
            control = window->FindControlAt (PointT<std::int32_t> (static_cast<std::int32_t> (RoundHalfAway (windowPoint.x)),
                                                                   static_cast<std::int32_t> (RoundHalfAway (windowPoint.y))),
                                             false);
        }
        else
            control = control->mParent;
    }
    for (std::uint32_t i = 0; i < madeTransparent.GetCount(); ++i)
        madeTransparent.GetAt (i)->mHitTestTransparent = false;
    (void) dragged;
    return result;
}

//==============================================================================
// Kinetic scrolling

KZRESULT LControl::StartKineticScroll (int axis, const RCPtr<LControl>& target, double velocity, double maximum,
                                       double minimum)
{
    // The mask keeps the index at 0 or 1. Note that the maximum comes before the minimum in the
    // parameters.
    axis &= 1;
    mKineticVelocity[axis] = velocity;
    mKineticMax[axis] = maximum;
    mKineticMin[axis] = minimum;
    mKineticTarget[axis] = target;
    // A running scroll takes the new speed, limits and target but keeps its clock and its carried
    // fraction, so repeated calls during a drag cause no jump. It also must not register for idle
    // calls again, because StopKineticScroll unregisters once per axis.
    if (mKineticActive[axis])
        return KZ_OK;
    mKineticActive[axis] = true;
    mKineticTime[axis] = App().GetSeconds();
    mKineticCarry[axis] = 0.0;
    RegisterForIdle();
    return KZ_OK;
}

KZRESULT LControl::StopKineticScroll (int axis)
{
    axis &= 1;
    // The target is released even if the axis is not running. Stopping an idle axis is harmless
    // and returns KZ_S_FALSE, which lets the drag code call this on every step.
    mKineticTarget[axis] = nullptr;
    if (! mKineticActive[axis])
        return KZ_S_FALSE;
    mKineticActive[axis] = false;
    mKineticDecay[axis] = false;
    UnregisterForIdle();
    return KZ_OK;
}

void LControl::RunKineticScroll()
{
    if (! mKineticActive[0] && ! mKineticActive[1])
        return;
    RCPtr<LControl> keep (this);
    for (int axis = 0; axis < 2; ++axis)
    {
        // Tested for each axis in its turn, because the moves sent for the first axis may have
        // stopped the second.
        if (! mKineticActive[axis])
            continue;
        const double now = App().GetSeconds();
        const double dt = now - mKineticTime[axis];
        mKineticTime[axis] = now;
        // The fraction a tick leaves over counts toward the next one.
        const double exact = mKineticVelocity[axis] * dt + mKineticCarry[axis];
        const double step = RoundHalfAway (exact);
        // At 315 per second a tick of 0.01 s gives 3.15: the step is 3 and 0.15 is carried over.
        // The carry can be negative, since 3.6 rounds to 4 and leaves -0.4. Slow scrolls would not
        // move at all without it.
        mKineticCarry[axis] = exact - step;
        if (step != 0.0)
        {
            PointT<double> offset = mScrollOffset;
            double& value = axis == 0 ? offset.x : offset.y;
            value = std::clamp (value + step, mKineticMin[axis], std::max (mKineticMin[axis], mKineticMax[axis]));
            SetScrollOffset (offset);
            // The content has moved under a resting pointer, so the dragged control gets a move
            // with the pointer's place worked out afresh. The local reference is needed because
            // that move can stop this scroll and clear mKineticTarget.
            if (RCPtr<LControl> target = mKineticTarget[axis])
                if (LRootWindow* window = WindowOf (*target))
                {
                    const PointT<std::int32_t> pointer = window->GetMousePosition();
                    const PointT<double> root = target->GetRootPosition();
                    target->OnDragMove (RCPtr<LPointWithModifiersParam> (new LPointWithModifiersParam (
                        PointT<std::int32_t> (static_cast<std::int32_t> (pointer.x - RoundHalfAway (root.x)),
                                              static_cast<std::int32_t> (pointer.y - RoundHalfAway (root.y))),
                        window->GetModifiers(), 0)));
                }
        }
        // The axis is tested again, since the handlers above may have stopped it. A flick keeps
        // its full speed for the first second after the release and is slowed from then on.
        if (mKineticActive[axis] && mKineticDecay[axis] && App().GetMilliseconds() - mReleaseTime > 1000)
        {
            const double slowdown = RoundHalfAway (mKineticDeceleration * dt);
            // Stopping when the speed is no larger than the slowdown keeps it from passing zero
            // and running backward. With a slowdown of 32, a speed of 30 ends the scroll and one
            // of -100 becomes -68.
            if (std::fabs (mKineticVelocity[axis]) <= slowdown)
                StopKineticScroll (axis);
            else
                mKineticVelocity[axis] -= mKineticVelocity[axis] > 0.0 ? slowdown : -slowdown;
        }
    }
}

//==============================================================================
// Focus

bool LControl::HasFocusableDescendant()
{
    // A container that is hidden, disabled or marked not focusable shuts off everything below it.
    // The search goes down the tree through IsFocusable, which calls this method again for each
    // child.
    if (! IsShowingAndEnabled() || mNotFocusable)
        return false;
    for (std::uint32_t i = mChildren.GetCount(); i-- > 0;)
        if (mChildren.GetAt (i)->IsFocusable())
            return true;
    return false;
}

// A container with something focusable inside does not take the focus itself, so the focus ends up
// at the lowest possible control. It can hold it as long as it has no such child.
bool LControl::CanTakeFocus() { return IsShowingAndEnabled() && ! HasFocusableDescendant() && ! IsNotFocusable (true); }

bool LControl::IsFocusable() { return CanTakeFocus() || HasFocusableDescendant(); }

RCPtr<LControl> LControl::GetFocusedChild()
{
    for (std::uint32_t i = mChildren.GetCount(); i-- > 0;)
        if (mChildren.GetAt (i)->HasOrContainsFocus())
            return mChildren.GetAt (i);
    return nullptr;
}

RCPtr<LControl> LControl::GetFirstFocusableChild()
{
    if (mChildren.GetCount() == 0)
        return nullptr;
    const RCPtr<LControl> start = mChildren.GetAt (0, kTabOrder);
    RCPtr<LControl> child = start;
    do
    {
        if (child->IsFocusable())
            return child;
        child = GetNextTabStop (child, false);
    } while (child != nullptr && child != start);
    return nullptr;
}

// Walks the tab order from its end. SetFocus uses this when going backward, so Shift+Tab enters a
// container at its last stop.
RCPtr<LControl> LControl::GetLastFocusableChild()
{
    if (mChildren.GetCount() == 0)
        return nullptr;
    const RCPtr<LControl> start = mChildren.GetAt (mChildren.GetCount() - 1, kTabOrder);
    RCPtr<LControl> child = start;
    do
    {
        if (child->IsFocusable())
            return child;
        child = GetNextTabStop (child, true);
    } while (child != nullptr && child != start);
    return nullptr;
}

// Gives the focus to this control or, if it has focusable content, to something inside it; the
// flag chooses between the first and the last stop. KZ_E_FAIL is returned when the present owner
// refuses to let go, KZ_S_FALSE when nothing here can take the focus.
KZRESULT LControl::SetFocus (bool forward)
{
    RCPtr<LControl> keep (this);
    if (mHasFocus && CanTakeFocus())
        return KZ_OK;
    LRootWindow* window = WindowOf (*this);
    if (! mHasFocus)
    {
        if (window == nullptr)
            KZ_ASSERT (false);
        else if (RCPtr<LControl> focused = window->GetFocusedControl())
            if (! focused->CanReleaseFocus (forward))
                return KZ_E_FAIL;
        // Asking the present owner may run code that moves the focus, possibly to this control.
        if (mHasFocus && CanTakeFocus())
            return KZ_OK;
    }
    if (HasFocusableDescendant())
    {
        RCPtr<LControl> child;
        // If the focus is already inside, it stays with the child that has it, as long as that
        // child can still be focused.
        if (mContainsFocus)
        {
            child = GetFocusedChild();
            if (child == nullptr || ! child->IsFocusable())
                child = forward ? GetFirstFocusableChild() : GetLastFocusableChild();
        }
        else
            child = forward ? GetFirstFocusableChild() : GetLastFocusableChild();
        if (child == nullptr)
        {
            KZ_ASSERT (false);
            return KZ_E_FAIL;
        }
        return child->SetFocus (forward);
    }
    if (CanTakeFocus())
    {
        KZRESULT result = KZ_OK;
        // The focus was on a descendant that can no longer hold it. This control takes over, and
        // the flags are switched before KillFocus clears the old branch. The ancestors already
        // contain the focus and need no call.
        if (mContainsFocus)
        {
            mHasFocus = true;
            mContainsFocus = false;
            RCPtr<LControl> child = GetFocusedChild();
            if (child == nullptr || child->KillFocus() == 0)
            {
                KZ_ASSERT (false);
                result = KZ_E_FAIL;
            }
        }
        else
        {
            // The own flag is set first, then the ancestors are told; they take the focus away
            // from whichever other branch had it. The window and the conditions follow when the
            // tree is consistent again.
            mHasFocus = true;
            if (mParent != nullptr)
                mParent->OnDescendantFocused (keep);
        }
        if (window != nullptr)
            window->SetFocusedControl (keep);
        UpdateConditions();
        return result;
    }
    if (mHasFocus)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    // This control cannot take the focus. If the focus is somewhere in the tree, it is settled
    // anew from the top, which walks down to a control that can hold it.
    RCPtr<LControl> top = GetTopControl();
    if (top != keep && top->HasOrContainsFocus())
        return top->SetFocus (true);
    return KZ_S_FALSE;
}

// Called on each ancestor of a newly focused control. If one already contains the focus, it clears
// the other branch and the climb ends. If it had the focus itself, it now merely contains it, and
// the climb ends too. Otherwise it starts to contain the focus and tells its own parent.
int LControl::OnDescendantFocused (const RCPtr<LControl>& child)
{
    RCPtr<LControl> keep (this);
    if (mContainsFocus)
    {
        RCPtr<LControl> other;
        for (std::uint32_t i = mChildren.GetCount(); i-- > 0 && other == nullptr;)
        {
            const RCPtr<LControl>& c = mChildren.GetAt (i);
            if (c != child && c->HasOrContainsFocus())
                other = c;
        }
        if (other == nullptr)
        {
            KZ_ASSERT (false);
            return 0;
        }
        other->KillFocus();
    }
    else
    {
        mContainsFocus = true;
        if (mHasFocus)
            mHasFocus = false;
        else if (mParent != nullptr)
            mParent->OnDescendantFocused (keep);
    }
    UpdateConditions();
    return 1;
}

// Walks down to the control that has the focus and clears the flags on the way. It returns 1 for
// success and 0 for failure, so callers compare with 0 and not with the usual result codes.
KZRESULT LControl::KillFocus()
{
    RCPtr<LControl> keep (this);
    if (mHasFocus)
    {
        mHasFocus = false;
        UpdateConditions();
        if (LRootWindow* window = WindowOf (*this))
            window->OnControlUnfocused (keep);
        return 1;
    }
    if (! mContainsFocus)
    {
        KZ_ASSERT (false);
        return 0;
    }
    RCPtr<LControl> child = GetFocusedChild();
    mContainsFocus = false;
    const bool failed = child == nullptr || child->KillFocus() == 0;
    UpdateConditions();
    if (failed)
    {
        KZ_ASSERT (false);
        return 0;
    }
    return 1;
}

KZRESULT LControl::SetNotFocusable (bool notFocusable)
{
    const bool signMatches = mLayout == nullptr || (mLayout->TabStop < 0) == notFocusable;
    if (notFocusable == mNotFocusable && signMatches)
        return KZ_OK;
    mNotFocusable = notFocusable;
    if (! signMatches)
    {
        // The sign of TabStop mirrors the flag: negative means not focusable. 3 becomes -3 and
        // back. Zero has no sign, so it becomes -1, and from there 1. The parent's list is marked
        // because its tab order depends on this value.
        mLayout->TabStop = mLayout->TabStop == 0 ? -1 : -mLayout->TabStop;
        if (mParent != nullptr)
            mParent->mChildren.MarkChanged();
    }
    if (mParent == nullptr)
        return KZ_OK;
    RCPtr<LControl> keep (this);
    // The parent held the focus itself for want of a focusable child, so a control that becomes
    // focusable takes it over. In the other direction the parent looks for a new place.
    if (IsFocusable() && mParent->mHasFocus)
        SetFocus (true);
    else if (! IsFocusable() && mHasFocus)
        mParent->SetFocus (true);
    return KZ_OK;
}

// Returns whether the control now shows on screen, its ancestors included, so making it visible
// inside a hidden parent still gives false.
bool LControl::SetVisible (bool visible)
{
    if (mLayout == nullptr)
        mLayout = new LLayoutDescriptor();
    if (mLayout->IsVisible == visible)
        return IsShowing (true);
    RCPtr<LControl> keep (this);
    // Invalidate is called while the control counts as visible: before the flag is cleared when
    // hiding, after it is set when showing.
    if (! visible)
        Invalidate();
    mLayout->IsVisible = visible;
    if (visible)
        Invalidate();
    if (mParent != nullptr)
    {
        // Runs after the flag has changed, because SetFocus looks at the visible state. Hiding a
        // control sends the focus to the parent, which picks another child or keeps it; showing
        // one lets it take the focus from a parent that held it.
        if (! visible && HasOrContainsFocus())
            mParent->SetFocus (true);
        else if (visible && mParent->mHasFocus && IsFocusable())
            SetFocus (true);
    }
    UpdateConditions();
    return IsShowing (true);
}

KZRESULT LControl::SetEnabled (bool enabled)
{
    if (mLayout == nullptr)
        mLayout = new LLayoutDescriptor();
    // A control that had no layout gets one just above and is compared with its default value. No
    // change returns KZ_S_FALSE, and nothing is redrawn or sent.
    if (mLayout->IsEnabled == enabled)
        return KZ_S_FALSE;
    RCPtr<LControl> keep (this);
    mLayout->IsEnabled = enabled;
    Invalidate();
    if (mParent != nullptr)
    {
        // The same rule as in SetVisible: the focus leaves a disabled branch, and a parent that
        // held it for want of a child passes it on.
        if (! enabled && HasOrContainsFocus())
            mParent->SetFocus (true);
        else if (enabled && mParent->mHasFocus && IsFocusable())
            SetFocus (true);
    }
    UpdateConditions();
    return KZ_OK;
}

//==============================================================================
// Tab order and keys

RCPtr<LControl> LControl::GetNextTabStop (const RCPtr<LControl>& child, bool backward)
{
    // The child must belong to this control. The result is visible and enabled but not necessarily
    // focusable, which callers test themselves.
    const int start = child != nullptr && child->mParent.Get() == this ? IndexOfChild (child.Get(), kTabOrder) : -1;
    if (start < 0)
    {
        KZ_ASSERT (false);
        return nullptr;
    }
    const int count = static_cast<int> (mChildren.GetCount());
    int index = start;
    for (int step = 0; step < count; ++step)
    {
        // Adding count before the subtraction keeps the index from going negative: with three
        // children, backward from 0 is (0 + 3 - 1) % 3 = 2. The last of the count steps is the
        // start itself, so the child may be its own next stop, and callers compare for that.
        index = backward ? (index + count - 1) % count : (index + 1) % count;
        const RCPtr<LControl>& next = mChildren.GetAt (static_cast<std::uint32_t> (index), kTabOrder);
        if (next->IsVisible() && next->IsEnabled())
            return next;
    }
    return nullptr;
}

// Passes a key one level up, or to the window at the top of the tree: navigation keys to its focus
// handling, others to the hot keys. The caller must have added itself to the route first, because
// the parent reads the last entry to learn which child the key came from.
void LControl::ForwardKeyUp (const RCPtr<LKeyParam>& key, bool navigation)
{
    if (mParent != nullptr)
    {
        if (navigation)
            mParent->HandleNavigationKey (key);
        else
            mParent->OnUnhandledChildKey (key);
        return;
    }
    if (navigation)
    {
        if (LRootWindow* window = WindowOf (*this))
            window->NavigateFocus (key);
        return;
    }
    OfferToHotKeys (*this, key->key);
}

KZRESULT LControl::HandleNavigationKey (const RCPtr<LKeyParam>& key)
{
    if (key == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    RCPtr<LControl> keep (this);
    if (key->key.HasCtrl())
    {
        // Ctrl+Tab leaves the container: a made-up Tab continues one level up.
        RCPtr<LKeyParam> tab (new LKeyParam (KeyCode::VirtualKey (VKEY_TAB, key->key.HasShift() ? KeyCode::kFlagShift : 0u),
                                             false));
        tab->route.Assign (key->route);
        tab->route.Add (RCPtr<LRefCountedObject> (this));
        ForwardKeyUp (tab, true);
        return KZ_OK;
    }
    const std::uint32_t routeLength = key->route.GetCount();
    RCPtr<LControl> from = routeLength > 0 ? RCPtr<LControl> (key->route.GetAt (routeLength - 1)) : RCPtr<LControl>();
    // The last entry of the route is the child the search starts from, so it has to be a child of
    // this control.
    if (from == nullptr || from->mParent.Get() != this)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    const bool backward = key->key.HasShift();
    RCPtr<LControl> next = GetNextTabStop (from, backward);
    for (std::uint32_t turns = 0; turns <= mChildren.GetCount(); ++turns)
    {
        if (next == nullptr || next == from)
        {
            // A Tab from the keyboard leaves a container that has nothing
            // else to focus; a made-up one has left it already.
            if (key->isFromInput)
            {
                key->route.Add (RCPtr<LRefCountedObject> (this));
                ForwardKeyUp (key, true);
            }
            return KZ_OK;
        }
        const int fromIndex = IndexOfChild (from.Get(), kTabOrder);
        const int nextIndex = IndexOfChild (next.Get(), kTabOrder);
        // Going forward, a next index at or below the old one means the end of the tab order was
        // passed: from 2 of three stops to 0. A Tab from the keyboard then leaves to the parent,
        // while a made-up one goes round within this container.
        const bool wrapped = backward ? nextIndex >= fromIndex : nextIndex <= fromIndex;
        if (key->isFromInput && wrapped)
        {
            key->route.Add (RCPtr<LRefCountedObject> (this));
            ForwardKeyUp (key, true);
            return KZ_OK;
        }
        if (next->IsFocusable())
        {
            // The direction is passed on, so a container entered backward focuses its last stop.
            next->SetFocus (! backward);
            return KZ_OK;
        }
        if (! from->IsShowingAndEnabled())
        {
            KZ_ASSERT (false);
            from = next;
        }
        next = GetNextTabStop (next, backward);
    }
    return KZ_OK;
}

// The key is offered in a fixed order: to this control as a sibling key, then to ProcessKey, then
// upward. The first one that takes it ends the chain.
KZRESULT LControl::OnKeyDown (const RCPtr<LKeyParam>& key)
{
    if (key == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    if (! IsShowingAndEnabled())
        return KZ_S_FALSE;
    RCPtr<LControl> keep (this);
    RCPtr<LSiblingKeyParam> offer (new LSiblingKeyParam (key->key, RCPtr<LRefCountedObject> (this)));
    OnNotification (nullptr, LNotification::Create ("NID_SIBLING_KEY", offer.Get()));
    // A handler takes the key by setting unhandled to 0.
    if (offer->unhandled == 0)
        return KZ_OK;
    if (ProcessKey (key) != KZ_S_FALSE)
        return KZ_OK;
    key->route.Add (RCPtr<LRefCountedObject> (this));
    if (IsTabKey (key->key))
    {
        // A control that wants Tab for itself keeps it from moving the focus, even if ProcessKey
        // did not take it. The key goes no further either way.
        if (! mWantsTab)
            ForwardKeyUp (key, true);
        return KZ_OK;
    }
    ForwardKeyUp (key, false);
    return KZ_OK;
}

KZRESULT LControl::OnUnhandledChildKey (const RCPtr<LKeyParam>& key)
{
    if (key == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    // The other children hear of the key before the hot keys do. This method does not pass it on
    // to further ancestors.
    if (SendSiblingKey (key) == KZ_S_FALSE)
        OfferToHotKeys (*this, key->key);
    return KZ_OK;
}

KZRESULT LControl::SendSiblingKey (const RCPtr<LKeyParam>& key)
{
    if (key == nullptr)
        return KZ_S_FALSE;
    RCPtrArray<LNotificationClient> receivers;
    // The receivers are copied under the pool's lock and called after it is released. A handler
    // can then register or unregister clients without waiting on that lock, and the copies keep
    // the receivers alive.
    if (RCPtr<LNotificationClientPool> pool = FindClientPool (InternNotificationID ("NID_SIBLING_KEY")))
    {
        MutexLock lock (pool->GetMutex());
        for (std::uint32_t i = 0; i < pool->GetRegistrations().GetCount(); ++i)
            receivers.Add (pool->GetRegistrations().GetAt (i)->mClient);
    }
    if (receivers.GetCount() == 0)
        return KZ_S_FALSE;
    ArrayBuffer<std::int32_t> order;
    SortSiblingKeyReceivers (key, receivers, order);
    const std::uint32_t routeLength = key->route.GetCount();
    RCPtr<LRefCountedObject> source = routeLength > 0 ? key->route.GetAt (routeLength - 1) : RCPtr<LRefCountedObject>();
    // The cast brings the source to the same base type as the receivers, so that the two pointers
    // can be compared below.
    const LNotificationClient* sourceClient = dynamic_cast<const LNotificationClient*> (source.Get());
    RCPtr<LSiblingKeyParam> param (new LSiblingKeyParam (key->key, source));
    RCPtr<LNotification> notification = LNotification::Create ("NID_SIBLING_KEY", param.Get());
    RCPtr<LNotificationDistributor> self (this);
    // The order is walked from its end to its start, which SortSiblingKeyReceivers takes into
    // account. The source is skipped, as it has already declined the key, and the first receiver
    // that sets unhandled to 0 ends the loop.
    for (std::uint32_t i = order.GetCount(); i-- > 0;)
    {
        const std::int32_t position = order.GetAt (i);
        if (position < 0 || static_cast<std::uint32_t> (position) >= receivers.GetCount())
            continue;
        const RCPtr<LNotificationClient>& receiver = receivers.GetAt (static_cast<std::uint32_t> (position));
        if (receiver.Get() == sourceClient)
            continue;
        receiver->ReceiveNotification (self, notification);
        if (param->unhandled == 0)
            return KZ_OK;
    }
    return KZ_S_FALSE;
}

KZRESULT LControl::SortSiblingKeyReceivers (const RCPtr<LKeyParam>& key, const RCPtrArray<LNotificationClient>& receivers,
                                            ArrayBuffer<std::int32_t>& order)
{
    // The struct is local, so SortOrderCompare gets it as untyped memory and depends on this field
    // order. The steps after the sort need non-focusable entries first and rising tab indices
    // within each group.
    struct Entry
    {
        std::int32_t position;
        std::int32_t tabIndex;
        std::int32_t focusable;
    };
    const std::uint32_t count = receivers.GetCount();
    std::vector<Entry> entries;
    entries.reserve (count);
    std::int32_t outsider = kLowestZ;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        LControl* control = dynamic_cast<LControl*> (receivers.GetAtConst (i).Get());
        const int tabIndex = control != nullptr && control->mParent.Get() == this ? IndexOfChild (control, kTabOrder) : -1;
        // Receivers that are not children of this control get rising values from the lowest
        // integer on, which keeps them distinct and ahead of every real tab index.
        entries.push_back ({ static_cast<std::int32_t> (i), tabIndex >= 0 ? tabIndex : outsider++,
                             control != nullptr && ! control->mNotFocusable ? 1 : 0 });
    }
    // Stable for equal keys is not needed: tab indices are distinct.
    std::qsort (entries.data(), entries.size(), sizeof (Entry), &LControl::SortOrderCompare);

    std::int32_t sourceIndex = kLowestZ;
    if (key != nullptr && key->route.GetCount() > 0)
        if (LControl* source = dynamic_cast<LControl*> (key->route.GetAt (key->route.GetCount() - 1).Get()))
            if (source->mParent.Get() == this)
                sourceIndex = IndexOfChild (source, kTabOrder);

    std::size_t leading = 0;
    while (leading < entries.size() && entries[leading].focusable == 0)
        ++leading;
    std::size_t after = leading;
    while (after < entries.size() && entries[after].tabIndex <= sourceIndex)
        ++after;
    order.RemoveAll();
    // The order is non-focusable receivers, those after the source, then those up to the source.
    // With tab indices 0 to 3 and the source at 1 it is 2, 3, 0, 1. SendSiblingKey reads it
    // backward: 1 is the source and skipped, then come 0, 3 and 2, with the non-focusable ones
    // last.
    for (std::size_t i = 0; i < leading; ++i)
        order.Add (entries[i].position);
    for (std::size_t i = after; i < entries.size(); ++i)
        order.Add (entries[i].position);
    for (std::size_t i = leading; i < after; ++i)
        order.Add (entries[i].position);
    KZ_ASSERT (order.GetCount() == count);
    return KZ_OK;
}

//==============================================================================
// Hit testing

int LControl::GetClientRects (RectT<double> (&out)[kMaxClientRects])
{
    int count = 0;
    // Looks and weights are two lists used with one index, so the shorter one sets the limit.
    const std::uint32_t looks = std::min (mLooks.GetCount(), mLookWeights.GetCount());
    for (std::uint32_t i = 0; i < looks && count < kMaxClientRects; ++i)
    {
        if (mLookWeights.GetAt (i) <= 0.0f)
            continue;
        const RCPtr<LLook>& look = mLooks.GetAt (i);
        // Only looks with a weight above 0 count. An empty look gives the whole control as its
        // area, and so does a control for which no look counts, so callers get at least one
        // rectangle.
        if (look == nullptr || look->IsEmpty())
            out[count++] = RectT<double> (0.0, 0.0, mRect.width, mRect.height);
        else
        {
            const RectT<long>& r = look->GetClientRect();
            out[count++] = RectT<double> (static_cast<double> (r.x), static_cast<double> (r.y),
                                          static_cast<double> (r.width), static_cast<double> (r.height));
        }
    }
    if (count == 0)
        out[count++] = RectT<double> (0.0, 0.0, mRect.width, mRect.height);
    return count;
}

// Children are placed at rounded positions, so the point is measured from the rounded corner and
// then compared with the exact rectangle. With mRect.x = 10.4 and width 5, local 0 means 10 and is
// outside, while 1 to 5 mean 11 to 15 and are inside.
bool LControl::ContainsPoint (const PointT<double>& point)
{
    const double x = point.x + RoundHalfAway (mRect.x);
    const double y = point.y + RoundHalfAway (mRect.y);
    return mRect.x <= x && x < mRect.x + mRect.width && mRect.y <= y && y < mRect.y + mRect.height;
}

PointT<double> LControl::MapPointFrom (const LControl* other, const PointT<double>& point) const
{
    // Without another control the point is taken as one in the window. Both positions are rounded
    // before they are subtracted, so whole pixels stay whole.
    const PointT<double> from = other != nullptr ? Rounded (other->GetRootPosition()) : PointT<double>();
    const PointT<double> to = Rounded (GetRootPosition());
    return PointT<double> (point.x + from.x - to.x, point.y + from.y - to.y);
}

std::int32_t LControl::GetEffectiveZOrder() const
{
    // The highest Z order among this control and those of its ancestors that draw outside their
    // parents. A clipped button in an outside-drawn panel with Z order 5 gets 5; with no such
    // control on the way up the result is kLowestZ.
    std::int32_t z = ClipsToItsParent (*this) ? kLowestZ : ZOrderOf (*this);
    for (const LControl* ancestor = mParent.Get(); ancestor != nullptr; ancestor = ancestor->mParent.Get())
        if (! ClipsToItsParent (*ancestor) && ZOrderOf (*ancestor) > z)
            z = ZOrderOf (*ancestor);
    return z;
}

// Finds the control at a point given relative to this one. zLimit is the Z order to beat and
// becomes the finder's own on success; localPoint is then the point relative to the found control.
// Both stay unchanged when null is returned. searchOutside tells whether the point lies in the
// parent's client area, where clipped controls may answer.
RCPtr<LControl> LControl::FindControlAt (const PointT<double>& point, bool searchOutside, std::int32_t& zLimit,
                                         PointT<double>& localPoint)
{
    if (! IsVisible())
        return nullptr;
    const bool inside = ContainsPoint (point);
    RCPtr<LControl> found;
    PointT<double> foundPoint;
    std::int32_t foundZ = kLowestZ;
    // A point outside this control can still hit a descendant that draws beyond it, so the
    // children are searched whenever there are any of those.
    if (inside || mOutsideDrawingCount > 0)
    {
        RectT<double> clients[kMaxClientRects];
        const int clientCount = GetClientRects (clients);
        for (int c = 0; c < clientCount; ++c)
        {
            const RectT<double>& client = clients[c];
            const PointT<double> content (point.x - client.x + mScrollOffset.x, point.y - client.y + mScrollOffset.y);
            const bool childOutside = inside && RectContains (client, point);
            for (std::uint32_t i = mChildren.GetCount(); i-- > 0;)
            {
                // Nothing under a found control draws outside its parent:
                // the rest lie underneath it.
                if (found != nullptr && mOutsideDrawingCount == 0)
                    break;
                // The list is walked from its end, so the topmost child is asked first.
                LControl* child = mChildren.GetAt (i, kZOrder).Get();
                // True if neither the child nor anything below it leaves its parent. Such a child
                // can be skipped cheaply, while one with outside-drawn parts must be asked even
                // after a hit.
                const bool within = ClipsToItsParent (*child) && child->mOutsideDrawingCount == 0;
                // Within its parent, a child is asked only while nothing is
                // found, and it can only answer for points inside it.
                if (within && found != nullptr)
                    continue;
                const PointT<double> childPoint (content.x - RoundHalfAway (child->mRect.x),
                                                 content.y - RoundHalfAway (child->mRect.y));
                if (within
                    && ((! childOutside && child->GetEffectiveZOrder() == kLowestZ) || ! child->ContainsPoint (childPoint)))
                    continue;
                // Each child gets its own copy of the limit, so one answer does not affect the
                // next question. A later answer replaces the first only with a strictly higher Z
                // order; on a tie the child in front keeps the hit.
                std::int32_t childLimit = zLimit;
                PointT<double> childLocal;
                RCPtr<LControl> answer = child->FindControlAt (childPoint, childOutside, childLimit, childLocal);
                if (answer != nullptr && (found == nullptr || childLimit > foundZ))
                {
                    found = std::move (answer);
                    foundPoint = childLocal;
                    foundZ = childLimit;
                }
            }
        }
    }
    if (found != nullptr)
    {
        zLimit = foundZ;
        localPoint = foundPoint;
        return found;
    }
    // The control itself comes last, after all its children. Transparency therefore hides just the
    // control and not what lies inside it.
    if (! inside || mHitTestTransparent || IsTransparentAt (point))
        return nullptr;
    if (! IsDocked (3) && ClipsToItsParent (*this) && mParent != nullptr)
    {
        const PointT<double> inParent (point.x + RoundHalfAway (mRect.x) - mParent->mScrollOffset.x,
                                       point.y + RoundHalfAway (mRect.y) - mParent->mScrollOffset.y);
        RectT<double> clients[kMaxClientRects];
        const int clientCount = mParent->GetClientRects (clients);
        bool inClient = false;
        for (int c = 0; c < clientCount && ! inClient; ++c)
            inClient = RectContains (clients[c], inParent);
        if (! inClient)
            return nullptr;
    }
    const std::int32_t z = GetEffectiveZOrder();
    // A fully clipped control answers only where its parent's client area holds the point. One
    // that is drawn outside, itself or through an ancestor, needs a Z order above the limit
    // instead.
    if (! ((z == kLowestZ && searchOutside) || z > zLimit))
        return nullptr;
    zLimit = z;
    localPoint = point;
    return RCPtr<LControl> (this);
}

void OfferToHotKeys (const LControl& control, const KeyCode& key)
{
    // The window's hot keys come first. The application's global ones are asked only if the window
    // has none or does not take the key.
    if (LRootWindow* window = WindowOf (control))
        if (window->GetHotKeys() != nullptr && window->GetHotKeys()->ProcessKey (key) != KZ_S_FALSE)
            return;
    if (RCPtr<LGlobalHotKeyManager> global = App().GetGlobalHotKeyManager())
        global->ProcessKey (key);
}

} // namespace KZ
