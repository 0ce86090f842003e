/*
 * Turns drags of a bar into size changes of its reference, the control on whose far edge the bar
 * sits, and keeps the bar where its neighbours stay within their size limits. OnDragStart fixes
 * the bar's position and works out the pointer range, AdjustDragBounds hands that range over,
 * OnDragStep resizes the reference, and OnDragEnd ties the bar to the reference again.
 * UpdateLayout applies the same limit arithmetic outside drags and corrects the reference's length
 * when the bar lies out of range. Both paths gather limits from the reference first and then from
 * the siblings laid out after the bar.
 */
#include "Controls/Splitter.h"

#include "Application/FrameworkApp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace KZ
{

namespace
{


// Gives a writable component, axis 0 being x or width and 1 being y or height. The parameter is a
// non-const reference, so callers pass a named local rather than a temporary.
double& Along (PointT<double>& p, int axis) { return axis == 0 ? p.x : p.y; }
double& Along (SizeT<double>& s, int axis) { return axis == 0 ? s.width : s.height; }

} // namespace

LSplitterBase::LSplitterBase (const RCPtr<LControl>& parent, const StringT& name, int orientation)
    : LControl (parent, name), mOrientation (orientation)
{
}

LSplitterBase::~LSplitterBase() = default;

KZRESULT LSplitterBase::Initialize()
{
    const KZRESULT result = LControl::Initialize();
    SetCursor (IApplicationServices::Get().LoadCursor (mOrientation == 1 ? "UI_CURSOR_SIZE_WE" : "UI_CURSOR_SIZE_NS"));
    return result;
}

//==============================================================================
// Looks and drag mode

void LSplitterBase::OnConditionsChanged (const RCPtr<LConditionsParam>& conditions)
{
    if (conditions != nullptr)
    {
        // The exclusive or leaves only the bits that flipped, so the drag mode is set once when a
        // drag begins and the dragged control is released once when it ends. OnDragEnd can restore
        // the bar's position only while that control is still set.
        const std::uint32_t changed = conditions->oldConditions ^ conditions->newConditions;
        if ((changed & LConditionsParam::kLeftDrag) != 0)
        {
            if ((conditions->newConditions & LConditionsParam::kLeftDrag) != 0)
                SetDragMode (3, mOrientation == 1 ? 1 : 2);
            else
                mDraggedControl = nullptr;
        }
    }
    UpdateLook();
}

void LSplitterBase::UpdateLook()
{
    const std::uint32_t c = ComputeConditions();
    const bool focused = (c & LConditionsParam::kHasFocus) != 0;
    const bool over = (c & LConditionsParam::kPointerOver) != 0;
    int look = 0;
    if ((c & LConditionsParam::kEnabled) == 0)
        look = 6;
    else if ((c & LConditionsParam::kCapture) != 0)
    {
        // While the pointer is captured but not yet dragging, its place is ignored: look 3 with
        // focus, 0 without. Once dragging, focus and pointer over together give 5, and focus with
        // the pointer off the bar gives 4.
        if ((c & LConditionsParam::kLeftDrag) != 0)
            look = focused ? (over ? 5 : 4) : (over ? 2 : 1);
        else
            look = focused ? 3 : 0;
    }
    else
        look = focused ? (over ? 4 : 3) : (over ? 1 : 0);
    // A skin may give fewer looks: the bar then keeps the one it shows.
    if (static_cast<std::uint32_t> (look) < GetLookCount())
        SelectLook (look);
}

//==============================================================================
// Limits

RCPtr<LControl> LSplitterBase::FindReference (const PositionSpec& position)
{
    if (position.reference != LayoutReference::PositionControl)
        return RCPtr<LControl>();
    // With factor 1 and anchor 0 the bar moves exactly as far as the reference's length changes.
    // The limits and the drag arithmetic rely on this, so other placements yield no reference.
    if (position.anchor != 0.0f || position.rel != 1.0f)
    {
        KZ_ASSERT (false);
        return RCPtr<LControl>();
    }
    RCPtr<LControl> reference = mParent != nullptr ? mParent->FindChild (position.control) : RCPtr<LControl>();
    KZ_ASSERT (reference != nullptr);
    return reference;
}

void LSplitterBase::LengthLimits (LControl& control, double& minimum, double& maximum)
{
    SizeT<double> smallest = control.GetMinimumSize();
    SizeT<double> largest;
    control.GetMaximumSize (largest);
    minimum = Along (smallest, GetAxis());
    maximum = Along (largest, GetAxis());
}

// A reference of length 200 with limits 50 and 300 and the bar at 200 gives lo = 200 - 150 = 50
// and hi = 200 + 100 = 300. A maximum of 0 sets no upper bound. The values only narrow lo and hi,
// so calls for several controls can be combined.
void LSplitterBase::ApplyReferenceLimits (LControl& reference, double pos, double& lo, double& hi)
{
    PositionSpec position;
    SizeSpec size;
    reference.GetPosition (GetAxis(), position, size);
    const double length = size.abs;
    double minimum = 0.0, maximum = 0.0;
    LengthLimits (reference, minimum, maximum);
    lo = std::max (lo, std::max (0.0, pos - (length - minimum)));
    if (maximum > 0.0)
        hi = std::min (hi, pos + (maximum - length));
}

// Side 0 grows as the bar moves up the axis, side 1 shrinks, so the two limits swap ends. On side
// 1, a length of 300 with limits 100 and 400 and the bar at 200 gives hi = 200 + 200 = 400 and lo
// = 200 - 100 = 100.
void LSplitterBase::ApplySiblingLimits (LControl& sibling, int side, double length, double pos, double& lo,
                                        double& hi)
{
    double minimum = 0.0, maximum = 0.0;
    LengthLimits (sibling, minimum, maximum);
    if (side == 0)
    {
        lo = std::max (lo, pos - (length - minimum));
        if (maximum > 0.0)
            hi = std::min (hi, pos + (maximum - length));
    }
    else
    {
        hi = std::min (hi, pos + (length - minimum));
        if (maximum > 0.0)
            lo = std::max (lo, pos - (maximum - length));
    }
}

template <class Visit>
void LSplitterBase::ForEachReferringSibling (Visit visit)
{
    if (mParent == nullptr)
        return;
    ChildControlList& siblings = mParent->GetChildren();
    for (std::uint32_t i = 0; i < siblings.GetCount(); ++i)
    {
        RCPtr<LControl> sibling = siblings.GetAt (i);
        int side = 0;
        if (sibling != nullptr && RefersToMe (*sibling, side))
            visit (*sibling, side);
    }
}

bool LSplitterBase::RefersToMe (LControl& sibling, int& side) const
{
    // Only siblings with a higher layout order than the bar count, because they are the ones
    // placed from the bar's finished position.
    if (&sibling == this || sibling.GetLayout() == nullptr || mLayout == nullptr
        || sibling.GetLayout()->LayoutOrder <= mLayout->LayoutOrder)
        return false;
    PositionSpec position;
    SizeSpec size;
    if (sibling.GetPosition (GetAxis(), position, size) < 0)
        return false;
    if (size.reference == LayoutReference::SizeControl && size.control == mName)
    {
        side = size.rel != 0.0f ? 1 : 0;
        return true;
    }
    // A sibling that starts from the bar but has a size of its own just shifts along with it. Its
    // length does not depend on the bar, so it sets no limit.
    if (position.reference == LayoutReference::PositionControl && position.control == mName
        && size.reference != LayoutReference::Self)
    {
        side = position.rel != 0.0f ? 1 : 0;
        return true;
    }
    return false;
}

//==============================================================================
// Dragging

void LSplitterBase::OnDragStart()
{
    // Holds a reference so that the bar outlives this call even if a call below drops the last
    // other one.
    RCPtr<LControl> keep (this);
    const int axis = GetAxis();
    mDragMinimum = 0.0;
    mDragMaximum = kUnlimited;
    PointT<double> origin (mRect.x, mRect.y);
    const double pos = Along (origin, axis);

    PositionSpec position;
    SizeSpec size;
    if (GetPosition (axis, position, size) >= 0)
    {
        mDraggedControl = FindReference (position);
        if (mDraggedControl != nullptr)
        {
            // The bar holds its place while the reference follows the pointer.
            mSavedPositionAbs = position.abs;
            mSavedPositionRel = position.rel;
            PositionSpec fixed = position;
            fixed.reference = LayoutReference::Client;
            fixed.rel = 0.0f;
            fixed.abs = pos;
            SetPosition (axis, fixed, size);

            PositionSpec referencePosition;
            SizeSpec referenceSize;
            mDraggedControl->GetPosition (axis, referencePosition, referenceSize);
            mSavedReferenceSize = referenceSize.abs;
            ApplyReferenceLimits (*mDraggedControl, pos, mDragMinimum, mDragMaximum);
        }
    }

    ForEachReferringSibling ([&] (LControl& sibling, int side) {
        const RectT<double>& rect = sibling.GetRect();
        ApplySiblingLimits (sibling, side, axis == 0 ? rect.width : rect.height, pos, mDragMinimum, mDragMaximum);
    });

    // The limits so far are bar positions, but the drag is bounded by pointer positions. With the
    // bar at 200 and the press at 203, a range of 50 to 300 becomes 53 to 303.
    PointT<double> press = mCapturePoint;
    const double shift = Along (press, axis) - pos;
    mDragMinimum += shift;
    mDragMaximum += shift;
    LControl::OnDragStart();
}

void LSplitterBase::AdjustDragBounds (RectT<double>& bounds)
{
    // When the limits contradict each other the extent would be negative. It becomes 0 instead,
    // which pins the pointer at the minimum. The other axis keeps the bounds it came with.
    const double extent = std::max (0.0, mDragMaximum - mDragMinimum);
    if (GetAxis() == 0)
    {
        bounds.x = mDragMinimum;
        bounds.width = extent;
    }
    else
    {
        bounds.y = mDragMinimum;
        bounds.height = extent;
    }
}

void LSplitterBase::OnDragStep (const RCPtr<LPointWithModifiersParam>&)
{
    RCPtr<LControl> reference = mDraggedControl;
    if (reference == nullptr)
        return;
    const int axis = GetAxis();
    PositionSpec position;
    SizeSpec size;
    if (reference->GetPosition (axis, position, size) < 0)
        return;
    PointT<double> offset = mDragOffset;
    // The offset is added to the length saved at the drag's start, not to the current one, so
    // repeated steps with the same offset give the same length and nothing accumulates.
    size.abs = mSavedReferenceSize + Along (offset, axis);
    reference->SetPosition (axis, position, size);
}

void LSplitterBase::OnDragEnd()
{
    RCPtr<LControl> keep (this);
    if (RCPtr<LControl> reference = mDraggedControl)
    {
        const int axis = GetAxis();
        PositionSpec position;
        SizeSpec size;
        if (GetPosition (axis, position, size) >= 0)
        {
            position.reference = LayoutReference::PositionControl;
            position.control = reference->GetName();
            position.rel = mSavedPositionRel;
            position.abs = mSavedPositionAbs;
            SetPosition (axis, position, size);
        }
    }
    LControl::OnDragEnd();
}

//==============================================================================
// Layout

KZRESULT LSplitterBase::UpdateLayout()
{
    const KZRESULT result = LControl::UpdateLayout();
    if (mParent == nullptr || mLayout == nullptr)
        return result;
    RCPtr<LControl> keep (this);
    const int axis = GetAxis();
    PointT<double> origin (mRect.x, mRect.y);
    const double pos = Along (origin, axis);
    double lo = 0.0;
    double hi = kUnlimited;

    PositionSpec position;
    SizeSpec size;
    GetPosition (axis, position, size);
    // During a drag that has a reference, the bar's position is a fixed client one, so this comes
    // back empty and the pass leaves the bar and the reference's length alone.
    RCPtr<LControl> reference = FindReference (position);
    if (reference != nullptr)
        ApplyReferenceLimits (*reference, pos, lo, hi);

    // Computes each sibling's length before its limits are applied. A sibling after the bar that
    // comes to 80 with a minimum of 100, the bar at 500, gives hi = 500 - 20 = 480, so the bar
    // must give way by 20.
    ForEachReferringSibling ([&] (LControl& sibling, int side) {
        RectT<double> rect;
        if (sibling.CalcPositionAndSize (sibling.GetLayout().Get(), mParent.Get(), RectT<double>(), SizeT<double>(),
                                         PointT<double>(), rect)
            < 0)
        {
            KZ_ASSERT (false);
            return;
        }
        PointT<double> at (rect.x, rect.y);
        SizeT<double> limited (rect.width, rect.height);
        KZ_ASSERT (sibling.ApplyMinimumSize (at, limited) >= 0);
        KZ_ASSERT (sibling.ApplyMaximumSize (at, limited) >= 0);
        const double unclamped = axis == 0 ? rect.width : rect.height;
        // Only a sibling its limits would change has a say.
        if (std::fabs (Along (limited, axis) - unclamped) >= DBL_EPSILON * 10.0)
            ApplySiblingLimits (sibling, side, unclamped, pos, lo, hi);
    });

    // Contradicting limits can leave lo above hi. Sorting them still gives a usable range, and a
    // bar already between the two stays put.
    const double smaller = std::min (lo, hi);
    const double larger = std::max (lo, hi);
    double target = pos;
    if (pos < smaller)
        target = smaller;
    else if (pos > larger)
        target = larger;
    if (target == pos || reference == nullptr)
        return result;
    PositionSpec referencePosition;
    SizeSpec referenceSize;
    if (reference->GetPosition (axis, referencePosition, referenceSize) < 0)
        return result;
    // The bar is moved through the reference's length, since its own position is derived from it:
    // going from 500 to 480 takes 20 off the reference.
    referenceSize.abs += target - pos;
    reference->SetPosition (axis, referencePosition, referenceSize);
    // Follow the reference in this pass: the siblings laid out after the
    // bar then see it in its new place.
    CalcRectangle();
    return result;
}

//==============================================================================

LSplitterV::LSplitterV (const RCPtr<LControl>& parent, const StringT& name) : LSplitterBase (parent, name, 1) {}

LSplitterV::~LSplitterV() = default;

LSplitterH::LSplitterH (const RCPtr<LControl>& parent, const StringT& name) : LSplitterBase (parent, name, 0) {}

LSplitterH::~LSplitterH() = default;

} // namespace KZ
