/*
 * Turns a control's layout descriptor into a whole-pixel rectangle and carries each change through
 * the control tree. CalcRectangle gets a raw rectangle from CalcPositionAndSize, works the minimum
 * and maximum limits into it and hands it to ApplyRectangle, which stores it in mRect. From there
 * the change runs down to the children, on to later siblings that follow another control, and up
 * to the parent. Flags such as mInChildLayout keep these runs from calculating the same control
 * over and over. The setters write the descriptor first and recalculate afterwards, while
 * scrolling recalculates docked children against the new offset.
 */
#include "Application/FrameworkApp.h"
#include "ControlBase/Control.h"
#include "ControlBase/RootWindow.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace KZ
{

namespace
{

// Halves away from zero, in doubles: every edge of a layout is a whole number.
double Round (double x) { return std::signbit (x) ? std::trunc (x - 0.5) : std::trunc (x + 0.5); }

// Axis helpers: 0 picks x or width, and another value picks y or height. The overloads that return
// a reference let one loop body write its result back into a point or size.
double Along (const PointT<double>& p, int axis) { return axis == 0 ? p.x : p.y; }
double& Along (PointT<double>& p, int axis) { return axis == 0 ? p.x : p.y; }
double Along (const SizeT<double>& s, int axis) { return axis == 0 ? s.width : s.height; }
double& Along (SizeT<double>& s, int axis) { return axis == 0 ? s.width : s.height; }
double OriginAlong (const RectT<double>& r, int axis) { return axis == 0 ? r.x : r.y; }
double LengthAlong (const RectT<double>& r, int axis) { return axis == 0 ? r.width : r.height; }

// One axis of a layout descriptor, read only.
struct AxisLayout
{
    // The names are held by reference, so an AxisLayout must not outlive the descriptor it came
    // from. The numbers are copies and do not follow later changes to it.
    float anchor;
    LayoutReference positionReference;
    const StringT& positionControl;
    float positionRel;
    double positionAbs;
    bool docked;
    LayoutReference sizeReference;
    const StringT& sizeControl;
    float sizeRel;
    double sizeAbs;
    LimitReference minReference;
    const StringT& minControl;
    float minRel;
    double minAbs;
    LimitReference maxReference;
    const StringT& maxControl;
    float maxRel;
    double maxAbs;
    TextOverflow overflow;
};

AxisLayout AxisOf (const LayoutFields& l, int axis)
{
    // The values fill AxisLayout by position, not by name. The order here must match the order of
    // its fields, and many neighbours have the same type, so the compiler would accept a swapped
    // pair.
    if (axis == 0)
        return { l.XPlacementAnchor,  l.XPositionReference, l.XPositionControl, l.XPositionRel,  l.XPositionAbs,
                 l.XIsDocked,         l.XSizeReference,     l.XSizeControl,     l.XSizeRel,      l.XSizeAbs,
                 l.XMinSizeReference, l.XMinSizeControl,    l.XMinSizeRel,      l.XMinSizeAbs,   l.XMaxSizeReference,
                 l.XMaxSizeControl,   l.XMaxSizeRel,        l.XMaxSizeAbs,      l.TextOverflowX };
    return { l.YPlacementAnchor,  l.YPositionReference, l.YPositionControl, l.YPositionRel,  l.YPositionAbs,
             l.YIsDocked,         l.YSizeReference,     l.YSizeControl,     l.YSizeRel,      l.YSizeAbs,
             l.YMinSizeReference, l.YMinSizeControl,    l.YMinSizeRel,      l.YMinSizeAbs,   l.YMaxSizeReference,
             l.YMaxSizeControl,   l.YMaxSizeRel,        l.YMaxSizeAbs,      l.TextOverflowY };
}

bool SameRect (const RectT<double>& a, const PointT<double>& position, const SizeT<double>& size)
{
    // Exact comparison works because the rectangles that reach it have been rounded to whole
    // numbers. An equal rectangle is what brings a chain of recalculations to rest.
    return a.x == position.x && a.y == position.y && a.width == size.width && a.height == size.height;
}

const char* const kChildrenName = "Children";

// Whether a layout places or sizes its control against a named sibling: only
// such a control can move when a sibling does.
bool FollowsASibling (const LayoutFields& l)
{
    // Self names no other control, but it is only a valid answer for a size, so only the size test
    // leaves it out.
    auto named = [] (LayoutReference position, LayoutReference size) {
        return (position != LayoutReference::Parent && position != LayoutReference::Client)
               || (size != LayoutReference::Parent && size != LayoutReference::Client && size != LayoutReference::Self);
    };
    return named (l.XPositionReference, l.XSizeReference) || named (l.YPositionReference, l.YSizeReference);
}

// A text area edge at a control length: fraction of the length plus pixels.
double TextEdge (double length, float rel, std::int32_t abs) { return length * rel + abs; }

void SetWrap (LFontText& text, bool wrap)
{
    // A text already in the wanted mode is left alone, so it is not invalidated for nothing.
    if (text.wrap == wrap)
        return;
    text.wrap = wrap;
    text.Invalidate();
}

} // namespace

//==============================================================================
KZRESULT LControl::RecalculateRect() { return CalcRectangle(); }

KZRESULT LControl::UpdateLayout()
{
    // The result is dropped on purpose of the return value: callers get KZ_OK whether the
    // rectangle moved, stayed or could not be calculated.
    CalcRectangle();
    return KZ_OK;
}

// Returns KZ_OK when the rectangle changed and KZ_S_FALSE when it was already right.
// ApplyRectangle relies on that difference when it walks the siblings.
KZRESULT LControl::CalcRectangle()
{
    if (mLayout == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }

    RectT<double> rect;
    KZRESULT placed = KZ_OK;
    // With a parent, the areas come from the parent itself, so the rectangle, size and pointer
    // arguments are left empty.
    if (mParent != nullptr)
        placed = CalcPositionAndSize (mLayout.Get(), mParent.Get(), RectT<double>(), SizeT<double>(), PointT<double>(),
                                      rect);
    else
    {
        // A top-level control measures against its window; while it is being
        // made it may borrow the application's.
        if (mCreated && mRootWindow == nullptr)
            return KZ_E_FAIL;
        IApplicationServices& app = IApplicationServices::Get();
        // The window is looked for in order: the control's own, the application's top one, then
        // its first. With none of them there is nothing to measure against and the call fails.
        RCPtr<LRootWindow> window = mRootWindow;
        if (window == nullptr)
            window = app.GetTopRootWindow();
        if (window == nullptr && app.GetRootWindowCount() > 0)
            window = app.GetRootWindow (0);
        if (window == nullptr)
            return KZ_E_FAIL;
        std::int32_t x = 0, y = 0, width = 0, height = 0;
        window->GetBounds (x, y, width, height);
        RectT<double> desktop = app.GetDesktopArea();
        // Moves the desktop into window coordinates. With the window at 300, 200 the desktop
        // starts at -300, -200, so a control placed against its parent area is in effect placed on
        // the desktop.
        desktop.x = -x;
        desktop.y = -y;
        const PointT<std::int32_t> at = window->GetMousePosition();
        const PointT<double> pointer (at.x, at.y);
        placed = CalcPositionAndSize (mLayout.Get(), nullptr, desktop, SizeT<double> (width, height), pointer, rect);
    }
    KZ_ASSERT (placed >= 0);

    PointT<double> position (rect.x, rect.y);
    SizeT<double> size (rect.width, rect.height);
    KZ_ASSERT (ApplyMinimumSize (position, size) >= 0);
    KZ_ASSERT (ApplyMaximumSize (position, size) >= 0);

    for (int axis = 0; axis < 2; ++axis)
    {
        double& p = Along (position, axis);
        double& s = Along (size, axis);
        // A negative length is turned round so that it covers the same stretch: start 50 and
        // length -20 become start 30 and length 20.
        if (s < 0.0)
        {
            p += s;
            s = -s;
        }
        // The far edge is rounded on its own and the length taken from the two edges. Start 10.4
        // and length 20.3 end at 30.7, which gives edges 10 and 31 and a length of 21; rounding
        // the length alone would give 20 and leave a gap to a neighbour at 31.
        const double far = Round (p + s);
        p = Round (p);
        s = far - p;
    }
    return ApplyRectangle (position, size);
}

// Calculates the rectangle without limits and stores nothing in the control. With a reference
// control the areas are read from it, and the rectangle, size and pointer arguments are ignored;
// without one, those arguments supply them. The output is written only on success.
KZRESULT LControl::CalcPositionAndSize (const LLayoutDescriptor* layout, LControl* reference,
                                        const RectT<double>& referenceRect, const SizeT<double>& clientSize,
                                        const PointT<double>& pointer, RectT<double>& rect)
{
    if (layout == nullptr)
        return KZ_E_INVALIDARG;

    RectT<double> parentArea;
    RectT<double> clientArea;
    PointT<double> scroll;
    if (reference != nullptr)
    {
        const RectT<double> client = reference->GetClientRect (-1);
        // Children are measured from the corner of the client area, so the parent's own corner
        // lies at minus the client offset. With a client area starting at 5, 20 the parent area
        // starts at -5, -20.
        parentArea = RectT<double> (-client.x, -client.y, reference->mRect.width, reference->mRect.height);
        clientArea = RectT<double> (0.0, 0.0, client.width, client.height);
        scroll = reference->mScrollOffset;
    }
    else
    {
        parentArea = referenceRect;
        clientArea = RectT<double> (0.0, 0.0, clientSize.width, clientSize.height);
    }

    // Origin and length of a reference on one axis: 0 parent, 1 client, a
    // named sibling otherwise.
    auto span = [&] (int kind, const StringT& name, int axis, double& origin, double& length) {
        if (kind == 0 || kind == 1)
        {
            const RectT<double>& area = kind == 0 ? parentArea : clientArea;
            origin = OriginAlong (area, axis);
            length = LengthAlong (area, axis);
            return;
        }
        // Without a reference control there are no siblings to look up. A named reference then
        // stands for the pointer position, with no length, so a fractional part adds nothing.
        if (reference == nullptr)
        {
            origin = Along (pointer, axis);
            length = 0.0;
            return;
        }
        RCPtr<LControl> sibling = reference->FindChild (name);
        // An unknown name counts as an empty span at zero, so the layout goes on with the pixel
        // parts alone.
        if (sibling == nullptr)
        {
            KZ_ASSERT (false);
            origin = length = 0.0;
            return;
        }
        origin = OriginAlong (sibling->mRect, axis);
        // The stored rectangle of a docked control already holds the scroll offset. Taking it off
        // gives the place in the view: with an offset of 40, a docked sibling stored at 50 counts
        // as standing at 10.
        if (sibling->IsDocked (axis))
            origin -= Along (scroll, axis);
        length = LengthAlong (sibling->mRect, axis);
    };

    PointT<double> position;
    SizeT<double> size;
    for (int axis = 0; axis < 2; ++axis)
    {
        const AxisLayout a = AxisOf (*layout, axis);
        double origin = 0.0, length = 0.0;

        int positionKind = static_cast<int> (a.positionReference);
        // An unexpected kind falls back to a named reference.
        if (positionKind < 0 || positionKind > 2)
        {
            KZ_ASSERT (false);
            positionKind = 2;
        }
        span (positionKind, a.positionControl, axis, origin, length);
        // The anchor point is the fixed point of the whole calculation: the size spreads out from
        // it by the anchor fraction. Only the fractional part is rounded here, as the pixel part
        // is added unchanged.
        const double anchorPoint = origin + Round (a.positionRel * length) + a.positionAbs;
        const double anchor = a.anchor;

        double s = 0.0;
        if (a.sizeReference == LayoutReference::Self)
        {
            // A size of its own is plain pixels; the fraction and the named control are not used.
            s = a.sizeAbs;
            if (s < 0.0)
            {
                KZ_ASSERT (false);
                s = 0.0;
            }
        }
        else
        {
            int sizeKind = static_cast<int> (a.sizeReference);
            if (sizeKind < 0 || sizeKind > 3)
                KZ_ASSERT (false);
            // Overwrites origin and length with those of the size reference. This must come after
            // the anchor point is fixed, since the two references may differ.
            span (sizeKind == 0 || sizeKind == 1 ? sizeKind : 3, a.sizeControl, axis, origin, length);
            const double farEdge = origin + Round (a.sizeRel * length) + a.sizeAbs;
            const double d = farEdge - anchorPoint;
            // The far edge lands on the reference's edge whatever the anchor;
            // an edge before the anchor point takes the near edge there.
            if (d > 0.0 && a.anchor >= 0.0f && a.anchor < 1.0f)
                s = d * static_cast<double> (1.0f / (1.0f - a.anchor));
            else if (d < 0.0 && a.anchor > 0.0f && a.anchor <= 1.0f)
                s = d * static_cast<double> (-1.0f / a.anchor);
        }
        double p = anchorPoint - anchor * s;
        // Adding the offset cancels the scrolling of the parent's content, so a docked control
        // keeps its place in the view.
        if (a.docked)
            p += Along (scroll, axis);
        Along (position, axis) = p;
        Along (size, axis) = s;
    }

    // Both edges are rounded separately and the lengths derived from them, so the far edge stays
    // on its own whole number.
    const double right = Round (position.x + size.width);
    const double bottom = Round (position.y + size.height);
    rect.x = Round (position.x);
    rect.y = Round (position.y);
    rect.width = right - rect.x;
    rect.height = bottom - rect.y;
    return KZ_OK;
}

//==============================================================================
// Limits


bool LControl::LimitArea (const StringT& name, bool allChildren, const PointT<double>& position, RectT<double>& out)
{
    // Gives the area a limit is measured against, in the coordinates of the position passed in.
    // False means there is nothing to measure, and both callers then skip the limit.
    if (mChildren.GetCount() == 0)
        return false;

    auto visibleRect = [this] (const LControl& child) {
        RectT<double> r = child.mRect;
        if (child.IsDocked (0))
            r.x -= mScrollOffset.x;
        if (child.IsDocked (1))
            r.y -= mScrollOffset.y;
        return r;
    };

    if (name != kChildrenName)
    {
        RCPtr<LControl> child = FindChild (name);
        if (child == nullptr)
        {
            KZ_ASSERT (false);
            return false;
        }
        const RectT<double> client = GetClientRect (-1);
        out = child->mRect;
        out.x += position.x + client.x - (child->IsDocked (0) ? 0.0 : mScrollOffset.x);
        out.y += position.y + client.y - (child->IsDocked (1) ? 0.0 : mScrollOffset.y);
        return true;
    }

    const RCPtr<LControl>& first = mChildren.GetAt (0);
    RectT<double> area = first->mRect;
    double left = area.x, top = area.y, right = area.GetRight(), bottom = area.GetBottom();
    for (std::uint32_t i = 1; i < mChildren.GetCount(); ++i)
    {
        const LControl& child = *mChildren.GetAt (i);
        // The minimum passes false here, so a child that may draw beyond its parent does not
        // stretch it. The maximum passes true and counts such a child as well.
        if (! allChildren && ! ClipsToItsParent (child))
            continue;
        const RectT<double> r = visibleRect (child);
        left = std::min (left, r.x);
        top = std::min (top, r.y);
        right = std::max (right, r.GetRight());
        bottom = std::max (bottom, r.GetBottom());
    }
    // Only the union's size counts: it is placed where the control stands.
    const double width = right - left;
    const double height = bottom - top;
    out = RectT<double> (position.x - mLayout->XPlacementAnchor * width, position.y - mLayout->YPlacementAnchor * height,
                         width, height);
    return true;
}

bool LControl::ClipsToItsParent (const LControl& control)
{
    // A control without a layout counts as clipped.
    return control.mLayout == nullptr || control.mLayout->ClipToParent;
}

SizeT<double> LControl::ChildrenBorder() const
{
    // The space the control keeps around its client area. It is read from the stored rectangle,
    // not from the one being calculated.
    const RectT<double> client = GetClientRect (-1);
    return SizeT<double> (mRect.width - client.width, mRect.height - client.height);
}

// Grows the rectangle in place so that the anchor point stays where it is. Returns KZ_S_FALSE if
// an axis was changed and KZ_OK if both were large enough. The horizontal axis goes first because
// the height of wrapped text depends on the final width.
KZRESULT LControl::ApplyMinimumSize (PointT<double>& position, SizeT<double>& size)
{
    if (mLayout == nullptr)
        return KZ_E_FAIL;
    KZRESULT result = KZ_OK;
    for (int axis = 0; axis < 2; ++axis)
    {
        const AxisLayout a = AxisOf (*mLayout, axis);
        double& p = Along (position, axis);
        double& s = Along (size, axis);
        const double anchor = a.anchor;

        if (a.minReference == LimitReference::Self)
        {
            double minimum = a.minAbs;
            // The size passed on is the one being changed here, so the vertical turn already sees
            // the widened width.
            if (a.overflow != TextOverflow::Clip)
                minimum = TextMinimumSize (axis, size, minimum);
            if (minimum > s)
            {
                // With length 80, minimum 100 and anchor 0.5 the start moves back by 10, so the
                // control grows equally on both sides.
                p -= Round (anchor * (minimum - s));
                s = minimum;
                result = KZ_S_FALSE;
            }
            continue;
        }

        RectT<double> area;
        if (! LimitArea (a.minControl, false, position, area))
            continue;
        // The limit is an edge and not a length: the control must reach it, on whichever side it
        // lies. An edge already inside the control changes nothing.
        double edge = OriginAlong (area, axis) + a.minRel * LengthAlong (area, axis) + a.minAbs;
        // The children's extent does not include the border, so it is added: children 100 wide in
        // a control with a border of 8 need 108.
        if (a.minControl == kChildrenName)
            edge += Along (ChildrenBorder(), axis);
        const double far = p + s;
        if (edge < p)
        {
            // With anchor 0 the near edge is the fixed point and cannot move back to the limit;
            // the division below would also fail.
            if (! (anchor > 0.0 && anchor <= 1.0))
            {
                KZ_ASSERT (false);
                return KZ_E_FAIL;
            }
            // Example: start 100, length 50, anchor 0.5 and an edge at 80 add 40 to the length.
            // The control then runs from 80 to 170 and its middle is still at 125.
            s += Round ((p - edge) / anchor);
            p = edge;
            result = KZ_S_FALSE;
        }
        else if (edge > far)
        {
            // With anchor 1 the far edge is the fixed point, so it cannot move out to the limit.
            if (! (anchor >= 0.0 && anchor < 1.0))
            {
                KZ_ASSERT (false);
                return KZ_E_FAIL;
            }
            // Example: start 100, length 50, anchor 0.5 and an edge at 170 move the start back by
            // 20. The control then runs from 80 to 170, again around 125.
            p -= Round ((edge - far) * anchor / (1.0 - anchor));
            s = Round (edge) - p;
            result = KZ_S_FALSE;
        }
    }
    return result;
}

// Shrinks the rectangle in place, with the same results as ApplyMinimumSize: KZ_S_FALSE if an axis
// was changed, KZ_OK otherwise.
KZRESULT LControl::ApplyMaximumSize (PointT<double>& position, SizeT<double>& size)
{
    if (mLayout == nullptr)
        return KZ_E_FAIL;
    KZRESULT result = KZ_OK;
    for (int axis = 0; axis < 2; ++axis)
    {
        const AxisLayout a = AxisOf (*mLayout, axis);
        double& p = Along (position, axis);
        double& s = Along (size, axis);
        const double anchor = a.anchor;

        if (a.maxReference == LimitReference::Self)
        {
            // A maximum of 0 means no maximum.
            if (a.maxAbs != 0.0 && s > a.maxAbs)
            {
                // The difference is negative, so the start moves forward: length 200, maximum 150
                // and anchor 1 move it by 50 and leave the far edge in place.
                p -= Round (anchor * (a.maxAbs - s));
                s = a.maxAbs;
                result = KZ_S_FALSE;
            }
            continue;
        }

        const bool children = a.maxControl == kChildrenName;
        if (children && mChildren.GetCount() > 0 && mChildren.GetAt (0)->IsDocked (3))
            continue;
        RectT<double> area;
        if (! LimitArea (a.maxControl, true, position, area) || area.width <= 0.0 || area.height <= 0.0)
            continue;
        double edge = OriginAlong (area, axis) + a.maxRel * LengthAlong (area, axis) + a.maxAbs;
        if (children)
            edge += Along (ChildrenBorder(), axis);
        const double far = p + s;
        // Only an edge strictly inside the control cuts it. One at or beyond either end leaves the
        // axis as it is.
        if (! (p < edge && edge < far))
            continue;
        // The side of the anchor point the edge lies on decides which edge
        // moves: anchor 0 ends the control at the edge, anchor 1 keeps its
        // far edge and moves the near one.
        if (edge < p + anchor * s)
        {
            // The anchor cannot be 0 here, since the edge lies after the start and before the
            // anchor point. Example: start 100, length 100, anchor 0.5 and an edge at 120 take 40
            // off the length, giving 120 to 180 around the same middle of 150.
            s += Round ((p - edge) / anchor);
            p = Round (edge);
        }
        else
        {
            p -= Round ((edge - far) * anchor);
            s = Round (edge) - p;
        }
        result = KZ_S_FALSE;
    }
    return result;
}

// Raises a minimum so that the text of the active look fits its text area, and returns it
// unchanged where there is no such text. It also switches the wrap mode of the looks' texts, so
// the horizontal call must come before the vertical one that measures the height.
double LControl::TextMinimumSize (int axis, const SizeT<double>& size, double minimum)
{
    const std::int32_t active = GetActiveLookIndex();
    RCPtr<LLook> look = active >= 0 ? GetLook (static_cast<std::uint32_t> (active)) : RCPtr<LLook>();
    if (look == nullptr || look->GetFontText() == nullptr)
        return minimum;
    LFontText& text = *look->GetFontText();
    const LLookDescriptor& d = *look->GetDescriptor();
    const double areaWidth = TextEdge (size.width, d.TextRightRel, d.TextRightAbs)
                             - TextEdge (size.width, d.TextLeftRel, d.TextLeftAbs);

    if (axis == 0)
    {
        // Text that may wrap sets no minimum width; its need shows in the height.
        if (mLayout->TextOverflowX == TextOverflow::Wrap)
            return minimum;
        if (mLayout->TextOverflowX != TextOverflow::Expand)
        {
            KZ_ASSERT (false);
            return minimum;
        }
        // Measured on one line; it wraps again only where a maximum stops it.
        for (std::uint32_t i = 0; i < GetLookCount(); ++i)
            if (GetLook (i) != nullptr && GetLook (i)->GetFontText() != nullptr)
                SetWrap (*GetLook (i)->GetFontText(), false);
        const double excess = std::ceil (static_cast<double> (text.GetTextWidth()) - areaWidth);
        if (excess > 0.0)
        {
            // An area that does not grow with the control grows by the excess.
            const double rel = static_cast<double> (d.TextRightRel) - d.TextLeftRel;
            // Only a fraction of each added pixel reaches the text area. An excess of 30 in an
            // area that takes half the width needs 60 more pixels.
            const double grown = (rel > 0.0 ? std::ceil (excess / rel) : excess) + size.width;
            minimum = std::max (minimum, grown);
        }
        // Text wider than a fixed maximum is held to that maximum and wraps instead. The mode is
        // set on the text of every look, so that they agree when the active look changes.
        if (mLayout->XMaxSizeReference == LimitReference::Self && mLayout->XMaxSizeAbs > 0.0
            && mLayout->XMaxSizeAbs < minimum)
        {
            minimum = mLayout->XMaxSizeAbs;
            for (std::uint32_t i = 0; i < GetLookCount(); ++i)
                if (GetLook (i) != nullptr && GetLook (i)->GetFontText() != nullptr)
                    SetWrap (*GetLook (i)->GetFontText(), true);
        }
        return minimum;
    }

    const double areaHeight = TextEdge (size.height, d.TextBottomRel, d.TextBottomAbs)
                              - TextEdge (size.height, d.TextTopRel, d.TextTopAbs);
    // The height is measured for the width the text area has by now, so a narrower control asks
    // for more lines.
    const long width = static_cast<long> (Round (areaWidth));
    const double excess = std::ceil (static_cast<double> (text.CalcHeightForWidth (width)) - areaHeight);
    if (excess > 0.0)
    {
        const double rel = static_cast<double> (d.TextBottomRel) - d.TextTopRel;
        minimum = std::max (minimum, (rel > 0.0 ? std::ceil (excess / rel) : excess) + size.height);
    }
    return minimum;
}

//==============================================================================
KZRESULT LControl::ApplyRectangle (const PointT<double>& position, const SizeT<double>& size)
{
    // Leaves before the begin and end notifications. This also ends the recursion: a parent or
    // sibling recalculated to the same place passes nothing on.
    if (SameRect (mRect, position, size))
        return KZ_S_FALSE;

    mRectChanging = true;
    BeginRectangleChange();
    // Must be compared before mRect is overwritten. A mere move does not lay out the children, as
    // they are placed relative to this control.
    const bool sizeChanged =
        std::fabs (size.width - mRect.width) > DBL_EPSILON || std::fabs (size.height - mRect.height) > DBL_EPSILON;
    // A parent that lays out its children, or moves its docked ones with its
    // scroll offset, repaints its whole area when it is done, which holds
    // everything a child clipped to it covers.
    const bool parentRepaints = mParent != nullptr && (mParent->mInChildLayout || mParent->mChildDockedNow)
                                && ! mParent->mUseOffscreen && ClipsToItsParent (*this);
    // Only this control or its descendants drawing beyond the parent need more.
    const bool drawsOutside = mOutsideDrawingCount > 0 || ! ClipsToItsParent (*this);
    // Invalidated once here for the old place and once more at the end for the new one; without
    // the first, the old image could stay on screen.
    if (drawsOutside)
        InvalidateOutsideDrawing();
    if (! parentRepaints)
        Invalidate();
    mRect = RectT<double> (position.x, position.y, size.width, size.height);
    if (mLooks.GetCount() > 0)
        SizeLooks();

    if (sizeChanged && ! mInChildLayout)
    {
        // While the flag is up, a child that changes neither walks its siblings nor makes this
        // control recalculate. It also keeps the nested CalcRectangle below from laying out the
        // children again.
        mInChildLayout = true;
        for (std::uint32_t i = 0; i < mChildren.GetCount(); ++i)
            mChildren.GetAt (i)->UpdateLayout();
        // Limits that measure the children see them in their new places.
        if (LimitsDependOnChildren())
            CalcRectangle();
        mInChildLayout = false;
    }

    if (mParent != nullptr)
    {
        // The parent outlives this call: the tree's holder keeps it.
        LControl* const parent = mParent.Get();
        // A parent laying out its children reaches the later ones next, in
        // the same order: they are not calculated twice.
        if (! parent->mInChildLayout)
        {
            const int index = parent->mChildren.IndexOf (this);
            KZ_ASSERT (index >= 0);
            // Only later siblings are recalculated, so a control that follows another must come
            // after it in the child list.
            if (index >= 0)
                for (std::uint32_t i = static_cast<std::uint32_t> (index) + 1; i < parent->mChildren.GetCount(); ++i)
                {
                    LControl* const sibling = parent->mChildren.GetAt (i).Get();
                    // A control tied only to its parent cannot be affected by a sibling's move.
                    if (sibling->mLayout != nullptr && ! FollowsASibling (*sibling->mLayout))
                        continue;
                    // A sibling that moved has gone through this same loop for the ones after it,
                    // so going on here would calculate them twice. One that did not move passes
                    // nothing on, and the walk continues.
                    if (sibling->CalcRectangle() == KZ_OK)
                        break;
                }
        }
        // Comes after the siblings have settled, so a parent whose limits measure its children
        // sees their new places.
        parent->OnChildLayoutChanged (this);
    }
    else if (mRootWindow != nullptr)
        MoveWindowToRect();

    // A control with no area cannot show the focus, so the parent takes it over, also when a
    // descendant had it.
    if ((mRect.width <= 0.0 || mRect.height <= 0.0) && mParent != nullptr && HasOrContainsFocus())
        mParent->SetFocus (true);

    if (drawsOutside)
        InvalidateOutsideDrawing();
    if (! parentRepaints)
        Invalidate();
    mRectChanging = false;
    EndRectangleChange();
    return KZ_OK;
}

bool LControl::LimitsDependOnChildren() const
{
    // Needs a layout; ApplyRectangle is reached through CalcRectangle, which has checked for one.
    const LayoutFields& l = *mLayout;
    return l.XMinSizeReference == LimitReference::Control || l.YMinSizeReference == LimitReference::Control
           || l.XMaxSizeReference == LimitReference::Control || l.YMaxSizeReference == LimitReference::Control;
}

void LControl::MoveWindowToRect()
{
    IWindowOSServices* services = mRootWindow->GetServices();
    if (services == nullptr)
        return;
    // Asked of the OS window alone: a window that keeps its bounds must not
    // start another layout of this control.
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    mRootWindow->GetBounds (x, y, width, height);
    // The rectangle is in window coordinates and the bounds are in screen coordinates, so the
    // corner is converted before they are compared.
    const PointT<long> corner =
        mRootWindow->WindowToScreen (PointT<long> (static_cast<long> (mRect.x), static_cast<long> (mRect.y)));
    const RectT<long> target (corner.x, corner.y, static_cast<long> (mRect.width), static_cast<long> (mRect.height));
    if (target.x != x || target.y != y || target.width != width || target.height != height)
        services->SetWindowBounds (target);
}

void LControl::OnChildLayoutChanged (LControl* child)
{
    // During this control's own pass over its children a recalculation for each child would be
    // wasted, as ApplyRectangle does one at the end if the limits need it. The notification below
    // goes out either way.
    if (! mInChildLayout && ! mSuppressChildRelayout)
        CalcRectangle();
    OnChildRectangleChanged (child);
}

void LControl::OnParentScrollOffsetChanged (const PointT<double>&, const PointT<double>&)
{
    // The offset is part of a docked control's stored rectangle, so it has to be calculated again.
    // Others keep their rectangle when the parent scrolls.
    if (IsDocked (4))
        CalcRectangle();
}

//==============================================================================
// Specifications

KZRESULT LControl::GetPosition (int axis, PositionSpec& position, SizeSpec& size) const
{
    if (mLayout == nullptr)
        return KZ_E_FAIL;
    return mLayout->GetPosition (axis, position, size);
}

KZRESULT LControl::SetPosition (int axis, const PositionSpec& position, const SizeSpec& size)
{
    // A control gets its layout on the first call that sets something in it.
    if (mLayout == nullptr)
        mLayout = new LLayoutDescriptor();
    // Must be read before the descriptor changes, as docking is compared with its state afterwards
    // to tell whether the parent's child list has to be marked.
    const bool wasDocked = IsDocked (axis);
    if (mLayout->SetPosition (axis, position, size) < 0)
        return KZ_E_INVALIDARG;
    if (wasDocked != IsDocked (axis) && mParent != nullptr)
        mParent->mChildren.MarkChanged();
    CalcRectangle();
    PositionSpec positionNow;
    SizeSpec sizeNow;
    // The values are read back, so KZ_S_FALSE tells the caller that the descriptor holds something
    // other than what was asked for.
    mLayout->GetPosition (axis, positionNow, sizeNow);
    return positionNow == position && sizeNow == size ? KZ_OK : KZ_S_FALSE;
}

KZRESULT LControl::SetPositionAndSize (const PositionSpec& xPosition, const SizeSpec& xSize,
                                       const PositionSpec& yPosition, const SizeSpec& ySize)
{
    if (mLayout == nullptr)
        mLayout = new LLayoutDescriptor();
    // Both axes are written before the single recalculation, so no rectangle is applied with one
    // axis new and the other old.
    const bool wasDocked[2] = { IsDocked (0), IsDocked (1) };
    mLayout->SetPosition (0, xPosition, xSize);
    mLayout->SetPosition (1, yPosition, ySize);
    if ((wasDocked[0] != IsDocked (0) || wasDocked[1] != IsDocked (1)) && mParent != nullptr)
        mParent->mChildren.MarkChanged();
    CalcRectangle();
    PositionSpec p[2];
    SizeSpec s[2];
    mLayout->GetPosition (0, p[0], s[0]);
    mLayout->GetPosition (1, p[1], s[1]);
    return p[0] == xPosition && s[0] == xSize && p[1] == yPosition && s[1] == ySize ? KZ_OK : KZ_S_FALSE;
}

KZRESULT LControl::GetMinMaxSize (int axis, LimitSpec& minimum, LimitSpec& maximum) const
{
    if (mLayout == nullptr)
        return KZ_E_FAIL;
    return mLayout->GetSize (axis, minimum, maximum);
}

KZRESULT LControl::SetSize (int axis, const LimitSpec& minimum, const LimitSpec& maximum)
{
    if (mLayout == nullptr)
        mLayout = new LLayoutDescriptor();
    mLayout->SetSize (axis, minimum, maximum);
    CalcRectangle();
    // Compares what the descriptor now holds with the request, as SetPosition does.
    LimitSpec minimumNow, maximumNow;
    if (mLayout->GetSize (axis, minimumNow, maximumNow) < 0)
        return KZ_S_FALSE;
    return minimumNow == minimum && maximumNow == maximum ? KZ_OK : KZ_S_FALSE;
}

// Measures by really laying out: each axis is set to a size of its own, calculated, read and put
// back. The control therefore changes its rectangle for a moment, with the notifications and
// sibling layouts that go with it. A maximum still applies to the measured size.
KZRESULT LControl::MeasureMinimumSize (SizeT<double>& size)
{
    size = SizeT<double>();
    if (mLayout == nullptr)
        return KZ_E_FAIL;
    for (int axis = 0; axis < 2; ++axis)
    {
        PositionSpec position;
        SizeSpec saved;
        // The saved size must be put back before the next axis is measured, so that only one axis
        // at a time is without its normal size.
        mLayout->GetPosition (axis, position, saved);
        SizeSpec content;
        content.reference = LayoutReference::Self;
        mLayout->SetPosition (axis, position, content);
        CalcRectangle();
        Along (size, axis) = axis == 0 ? mRect.width : mRect.height;
        mLayout->SetPosition (axis, position, saved);
        CalcRectangle();
    }
    return KZ_OK;
}

SizeT<double> LControl::GetMinimumSize()
{
    SizeT<double> size;
    MeasureMinimumSize (size);
    return size;
}

// Reads the layout without calculating anything. An axis without a maximum gives 0, and so does
// one limited by another control, which has no fixed number to return.
KZRESULT LControl::GetMaximumSize (SizeT<double>& size)
{
    size = SizeT<double>();
    if (mLayout == nullptr)
        return KZ_E_FAIL;
    for (int axis = 0; axis < 2; ++axis)
    {
        const AxisLayout a = AxisOf (*mLayout, axis);
        if (a.maxReference == LimitReference::Self)
            Along (size, axis) = a.maxAbs;
        else
            KZ_ASSERT (false);
    }
    return KZ_OK;
}

//==============================================================================
// Scrolling and areas

KZRESULT LControl::SetScrollOffset (const PointT<double>& offset)
{
    // Offsets are whole pixels, so a change that rounds to the present offset does nothing: from
    // 10, a request for 10.3 returns KZ_S_FALSE.
    const PointT<double> rounded (Round (offset.x), Round (offset.y));
    if (rounded == mScrollOffset)
        return KZ_S_FALSE;
    // The callbacks below may release the last outside reference, so the control holds itself
    // until the end. With a count of zero it takes none, since dropping that only reference could
    // destroy it.
    RCPtr<LControl> keep;
    if (GetRefCount() > 0)
        keep = this;
    mScrollChanging = true;
    InvalidateOutsideDrawing();
    const PointT<double> old = mScrollOffset;
    // Must be set before the children are told, because their recalculation reads it from here.
    mScrollOffset = rounded;
    for (std::uint32_t i = 0; i < mChildren.GetCount(); ++i)
    {
        RCPtr<LControl> child = mChildren.GetAt (i);
        // While set, ApplyRectangle lets the child skip its own invalidation, because the whole
        // control is invalidated once after the loop. It is set anew for each child.
        mChildDockedNow = child->IsDocked (4);
        child->OnParentScrollOffsetChanged (old, rounded);
    }
    mChildDockedNow = false;
    Invalidate();
    OnScrollOffsetChanged (old, rounded);
    Distribute (LNotification::Create ("NID_SCROLL_OFFSET_CHANGE"));
    // The control now under a resting pointer takes the hover.
    RCPtr<LRootWindow> root = GetTopControl()->GetRootWindow();
    if (root != nullptr && root->GetHoverControl() != nullptr)
    {
        // Without a hovered control there is nothing to update. The right and bottom edges do not
        // belong to the area, so a pointer exactly on them does not count.
        const PointT<std::int32_t> pointer = root->GetMousePosition();
        const PointT<double> corner = GetScreenRect();
        if (pointer.x >= corner.x && pointer.y >= corner.y && pointer.x < corner.x + mRect.width
            && pointer.y < corner.y + mRect.height)
            root->UpdateHoverAtPointer();
    }
    mScrollChanging = false;
    return KZ_OK;
}

KZRESULT LControl::SetScrollOffsetAxis (int axis, double value)
{
    PointT<double> offset = mScrollOffset;
    // The other axis keeps its present offset, and rounding and notification are left to
    // SetScrollOffset.
    Along (offset, axis == 0 ? 0 : 1) = value;
    return SetScrollOffset (offset);
}

RectT<double> LControl::GetScrollLimits()
{
    return RectT<double> (0.0, 0.0, 4503599627370496.0, 4503599627370496.0);
}

RectT<double> LControl::GetLayoutArea()
{
    const RectT<double> client = GetClientRect (-1);
    return RectT<double> (0.0, 0.0, client.width, client.height);
}

RectT<double> LControl::GetViewportRect() const
{
    const RectT<double> client = GetClientRect (-1);
    return RectT<double> (0.0, 0.0, client.width, client.height);
}

SizeT<double> LControl::GetClientExtent()
{
    const RectT<double> client = GetClientRect (-1);
    return SizeT<double> (client.width, client.height);
}

PointT<double> LControl::GetContentOrigin() const
{
    const PointT<double> screen = GetScreenRect();
    const RectT<double> client = GetClientRect (-1);
    // The point where content coordinate 0, 0 falls on the screen. A control at 100 with its
    // client area 5 in and scrolled by 30 gives 75.
    return PointT<double> (screen.x + client.x - mScrollOffset.x, screen.y + client.y - mScrollOffset.y);
}

// The union of the children's rectangles in content coordinates, without those docked in the sense
// of the test below. With no child left it is an empty rectangle.
RectT<double> LControl::GetChildrenBounds()
{
    bool any = false;
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    for (std::uint32_t i = 0; i < mChildren.GetCount(); ++i)
    {
        const LControl& child = *mChildren.GetAt (i);
        if (child.IsDocked (4))
            continue;
        const RectT<double>& r = child.mRect;
        // The first child counted sets the bounds outright. Starting from zero instead would
        // always pull the corner 0, 0 into the result.
        left = any ? std::min (left, r.x) : r.x;
        top = any ? std::min (top, r.y) : r.y;
        right = any ? std::max (right, r.GetRight()) : r.GetRight();
        bottom = any ? std::max (bottom, r.GetBottom()) : r.GetBottom();
        any = true;
    }
    return any ? RectT<double> (left, top, right - left, bottom - top) : RectT<double>();
}

//==============================================================================
// Scaled value

double LControl::GetScaledValue() { return NormalizedToValue (mValue); }

double LControl::SetScaledValue (double value)
{
    SetValue (ValueToNormalized (value));
    // The value is read back, so the caller sees what the control really holds after both
    // conversions.
    return GetScaledValue();
}

//==============================================================================
// Z order

KZRESULT LControl::SetZOrder (std::int32_t z)
{
    if (mLayout == nullptr)
        mLayout = new LLayoutDescriptor();
    if (mLayout->Z_Order == z)
        return KZ_S_FALSE;
    mLayout->Z_Order = z;
    // The parent's list gives its children in z order on request, so it has to learn that a number
    // changed.
    if (mParent != nullptr)
        mParent->mChildren.MarkChanged();
    Invalidate();
    return KZ_OK;
}

// Takes a number one beyond all siblings, in front or behind. With siblings at 3 and 7, the front
// is 8 and the back is 2.
KZRESULT LControl::Restack (bool front)
{
    if (mParent == nullptr)
        return KZ_S_FALSE;
    ChildControlList& siblings = mParent->mChildren;
    // The start value loses against every real number in the comparison, so the first sibling
    // replaces it.
    const std::int32_t none = front ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
    std::int32_t extreme = none;
    bool any = false;
    for (std::uint32_t i = 0; i < siblings.GetCount(); ++i)
    {
        const LControl& sibling = *siblings.GetAt (i);
        if (&sibling == this)
            continue;
        // A sibling without a layout counts as 0.
        const std::int32_t z = sibling.mLayout != nullptr ? sibling.mLayout->Z_Order : 0;
        extreme = front ? std::max (extreme, z) : std::min (extreme, z);
        any = true;
    }
    // With no sibling there is nothing to pass, so the control keeps its number.
    if (! any)
        return SetZOrder (mLayout != nullptr ? mLayout->Z_Order : 0);

    // The last number on the wanted side; one step beyond it would overflow.
    const std::int32_t limit = front ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min();
    if (any && extreme == limit)
    {
        // No room beyond the siblings: number them afresh in their present
        // order, leaving room on the wanted side.
        std::int32_t next = front ? 0 : 1;
        // The order is copied first, because the loop below changes the very numbers it is sorted
        // by.
        RCPtrArray<LControl> ordered;
        for (std::uint32_t i = 0; i < siblings.GetCount(); ++i)
            ordered.Add (siblings.GetAt (i, kZOrder));
        for (std::uint32_t i = 0; i < ordered.GetCount(); ++i)
        {
            LControl& sibling = *ordered.GetAt (i);
            if (&sibling == this)
                continue;
            if (sibling.mLayout == nullptr)
                sibling.mLayout = new LLayoutDescriptor();
            sibling.mLayout->Z_Order = next++;
        }
        siblings.MarkChanged();
        SetZOrder (front ? next : 0);
        // SetZOrder does nothing if the control already had its new number, but the siblings were
        // renumbered, so it is repainted in either case.
        Invalidate();
        return KZ_OK;
    }
    SetZOrder (front ? extreme + 1 : extreme - 1);
    return KZ_OK;
}

KZRESULT LControl::BringToFront() { return Restack (true); }

KZRESULT LControl::SendToBack() { return Restack (false); }

} // namespace KZ
