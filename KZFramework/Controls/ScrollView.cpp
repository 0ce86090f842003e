/*
 * Keeps three things in step: the client extent, the scroll offset and two optional bars. A change
 * of extent or of room leads to UpdateScrollBars, which decides which bars show and has
 * SyncScrollBar set their range and steps. A bar that moves sets the offset through
 * OnScrollBarValueChange, and an offset that changes moves the bars through MoveBarToOffset with
 * that handler held back. The flags mUpdatingBars, mSettingOffset and mRectangleChanging stop
 * these paths from setting each other off. Initialize finds the bars before BindScrollBars
 * connects them.
 */
#include "Controls/ScrollView.h"

#include "ControlBase/ControlDescriptor.h"
#include "Controls/ScrollBar.h"
#include "DebugTracer/DebugTracer.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace KZ
{

namespace
{
constexpr double kExtentEpsilon = 2.220446049250313e-15;
constexpr double kUnbounded = 4503599627370496.0;
constexpr std::uint32_t kShiftModifier = 0x8;
constexpr std::uint32_t kAltModifier = 0x40;

double& AlongAxis (SizeT<double>& s, int axis) { return axis == 0 ? s.width : s.height; }
double SizeAlong (const RectT<double>& r, int axis) { return axis == 0 ? r.width : r.height; }
double OffsetAlong (const PointT<double>& p, int axis) { return axis == 0 ? p.x : p.y; }
std::int32_t RoundToInt (double v) { return static_cast<std::int32_t> (RoundHalfAwayFromZero (v)); }

// A bar shows while it is visible and has an area; hiding one sets its
// thickness to 0.
bool Shows (const LControl* bar)
{
    return bar != nullptr && bar->IsShowing (false) && bar->GetRect().width > 0.0 && bar->GetRect().height > 0.0;
}

} // namespace

LScrollView::LScrollView (const RCPtr<LControl>& parent, const StringT& name) : LControl (parent, name) {}

LScrollView::~LScrollView()
{
    mCorner = nullptr;
    mVBar = nullptr;
    mHBar = nullptr;
    mScrollViewHandler = nullptr;
}

//==============================================================================
// Extent

KZRESULT LScrollView::SetClientExtent (double width, double height)
{
    // Stopping here when neither side changed also ends the loop in which the extent updates the
    // bars and UpdateScrollBars derives the extent again.
    if (std::fabs (width - mClientExtent.width) < kExtentEpsilon
        && std::fabs (height - mClientExtent.height) < kExtentEpsilon)
        return KZ_S_FALSE;
    // While the reference count is still 0, a temporary RCPtr would raise it to 1 and back to 0
    // and so destroy the control; in that case none is taken.
    RCPtr<LControl> keep;
    if (GetRefCount() > 0)
        keep = this;
    mClientExtent = SizeT<double> (width, height);
    OnClientExtentChanged (mClientExtent);
    Distribute (LNotification::Create ("NID_CLIENT_EXTENT_CHANGE"));
    return KZ_OK;
}

void LScrollView::OnClientExtentChanged (const SizeT<double>&)
{
    UpdateScrollBars();
    if (IsUsingOffscreen())
        UpdateOffscreenSurface();
}

KZRESULT LScrollView::SetAutoClientExtent (std::uint32_t mode, std::int32_t marginX, std::int32_t marginY)
{
    // Mode 1 derives the width from the children, 2 the height, 3 both, and 0 turns this off. The
    // margins are added to what the children cover.
    mAutoExtentMode = mode;
    mAutoMarginX = marginX;
    mAutoMarginY = marginY;
    ApplyAutoClientExtent();
    return KZ_OK;
}

SizeT<std::int32_t> LScrollView::GetChildrenExtent()
{
    SizeT<std::int32_t> extent;
    for (std::uint32_t i = 0; i < mChildren.GetCount(); ++i)
    {
        const LControl& child = *mChildren.GetAt (i);
        const RectT<double>& r = child.GetRect();
        // Position and width are rounded apart: 10.4 and 20.4 give 10 + 20 = 30, where
        // GetClientExtent rounds their sum to 31. A child docked on an axis does not count on that
        // axis.
        if (! child.IsDocked (0))
            extent.width = std::max (extent.width, RoundToInt (r.x) + RoundToInt (r.width));
        if (! child.IsDocked (1))
            extent.height = std::max (extent.height, RoundToInt (r.y) + RoundToInt (r.height));
    }
    return extent;
}

KZRESULT LScrollView::ApplyAutoClientExtent()
{
    if (mAutoExtentMode == 0)
        return KZ_S_FALSE;
    if (mAutoExtentMode > 3)
    {
        KZ_ASSERT (false);
        return KZ_OK;
    }
    const SizeT<std::int32_t> children = GetChildrenExtent();
    const double width = (mAutoExtentMode & 1u) != 0 ? static_cast<double> (children.width) + mAutoMarginX
                                                      : mClientExtent.width;
    const double height = (mAutoExtentMode & 2u) != 0 ? static_cast<double> (children.height) + mAutoMarginY
                                                       : mClientExtent.height;
    return SetClientExtent (width, height);
}

SizeT<double> LScrollView::GetClientExtent()
{
    const RectT<double> client = GetClientRect (-1);
    double width = std::max (client.width, mClientExtent.width);
    double height = std::max (client.height, mClientExtent.height);
    bool any = false;
    double right = 0.0, bottom = 0.0;
    for (std::uint32_t i = 0; i < mChildren.GetCount(); ++i)
    {
        const LControl& child = *mChildren.GetAt (i);
        if (child.IsDocked (4))
            continue;
        const RectT<double>& r = child.GetRect();
        right = std::max (right, RoundHalfAwayFromZero (r.x + r.width));
        bottom = std::max (bottom, RoundHalfAwayFromZero (r.y + r.height));
        any = true;
    }
    if (any)
    {
        // The children's far edges cap the result: with a client width of 200, an extent of 500
        // and children up to 350 it is 350. Without counted children there is no cap, and the
        // floor of 1 below keeps the size from being empty.
        width = std::min (width, right);
        height = std::min (height, bottom);
    }
    return SizeT<double> (std::max (1.0, width), std::max (1.0, height));
}

//==============================================================================
// Bars and viewport

bool LScrollView::IsHorizontalBarShowing() const { return Shows (mHBar.Get()); }

bool LScrollView::IsVerticalBarShowing() const { return Shows (mVBar.Get()); }

SizeT<double> LScrollView::GetBarThickness()
{
    // This is the present thickness, 0 for a hidden bar, unlike mBarThickness, which holds the
    // thickness a bar gets when shown.
    if (mCorner != nullptr)
        return SizeT<double> (mCorner->GetRect().width, mCorner->GetRect().height);
    return SizeT<double> (mVBar != nullptr ? mVBar->GetRect().width : 0.0, mHBar != nullptr ? mHBar->GetRect().height : 0.0);
}

RectT<double> LScrollView::GetLayoutArea()
{
    RectT<double> area = LControl::GetLayoutArea();
    const SizeT<double> thickness = GetBarThickness();
    if (IsVerticalBarShowing())
        area.width -= thickness.width;
    if (IsHorizontalBarShowing())
        area.height -= thickness.height;
    area.width = std::max (0.0, area.width);
    area.height = std::max (0.0, area.height);
    return area;
}

SizeT<double> LScrollView::GetScrollRange()
{
    const RectT<double> viewport = GetLayoutArea();
    // How far the content can move: an extent of 500 in a viewport of 184 gives 316, and content
    // that fits gives 0.
    return SizeT<double> (std::max (0.0, mClientExtent.width - viewport.width),
                          std::max (0.0, mClientExtent.height - viewport.height));
}

RectT<double> LScrollView::GetScrollLimits()
{
    const SizeT<double> range = GetScrollRange();
    // An axis with no extent is left practically unlimited instead of being pinned at 0.
    return RectT<double> (0.0, 0.0, mClientExtent.width > 0.0 ? range.width : kUnbounded,
                          mClientExtent.height > 0.0 ? range.height : kUnbounded);
}

KZRESULT LScrollView::UpdateScrollBars()
{
    // Setting the extent below leads back here through OnClientExtentChanged; the flag turns that
    // call away. A return added further down has to clear it.
    if (mUpdatingBars)
        return KZ_S_FALSE;
    RCPtr<LControl> keep;
    if (GetRefCount() > 0)
        keep = this;
    mUpdatingBars = true;
    const SizeT<double> before = GetBarThickness();
    const bool hadVertical = before.width > 0.0;
    const bool hadHorizontal = before.height > 0.0;
    const RectT<double> old = GetLayoutArea();
    // The room as it would be with no bars: a layout width of 184 beside a 16 wide vertical bar
    // counts as 200. Otherwise the outcome would depend on which bars show now.
    const double fullW = old.width + (hadVertical ? mBarThickness.width : 0.0);
    const double fullH = old.height + (hadHorizontal ? mBarThickness.height : 0.0);

    ApplyAutoClientExtent();

    // Strictly greater: content exactly as large as the room needs no bar.
    bool needV = mClientExtent.height > fullH;
    // Each bar takes room from the other's axis. In 200 by 100 with 16 thick bars, content of 210
    // by 90 needs the horizontal bar, which leaves a height of 84, so the vertical one is needed
    // too. One recheck is enough, since a bar once needed is not dropped again.
    const bool needH = mClientExtent.width > fullW - (needV ? mBarThickness.width : 0.0);
    if (needH && ! needV)
        needV = mClientExtent.height > fullH - mBarThickness.height;
    ShowScrollBar (1, needV);
    ShowScrollBar (0, needH);
    // After both bars are shown or hidden, because the viewport size it reads depends on them.
    SyncScrollBars();

    if (hadVertical != IsVerticalBarShowing())
        OnScrollBarVisibilityChanged (1);
    if (hadHorizontal != IsHorizontalBarShowing())
        OnScrollBarVisibilityChanged (0);
    const RectT<double> now = GetLayoutArea();
    if (now.x != old.x || now.y != old.y || now.width != old.width || now.height != old.height)
        OnViewportChanged();

    // The bars may have moved children, so the extent is taken again. This comes before the flag
    // is cleared, so a new extent is stored and announced without another round.
    ApplyAutoClientExtent();
    mUpdatingBars = false;
    return KZ_OK;
}

void LScrollView::ShowScrollBar (int axis, bool show)
{
    const RCPtr<LScrollbar>& bar = axis == 0 ? mHBar : mVBar;
    if (bar == nullptr || Shows (bar.Get()) == show)
        return;
    const RCPtr<LControl> target = mCorner != nullptr ? mCorner : RCPtr<LControl> (bar);
    // The thickness lies across the bar: the horizontal bar's height, the
    // vertical bar's width.
    const int cross = axis == 0 ? 1 : 0;
    PositionSpec position;
    SizeSpec size;
    if (target->GetPosition (cross, position, size) >= 0)
    {
        size.reference = LayoutReference::Self;
        size.abs = show ? std::trunc (axis == 0 ? mBarThickness.height : mBarThickness.width) : 0.0;
        target->SetPosition (cross, position, size);
    }
    // A bar of no length has no area and cannot show whatever its thickness; that is the one
    // mismatch accepted below.
    const double length = axis == 0 ? bar->GetRect().width : bar->GetRect().height;
    if (Shows (bar.Get()) != show)
        KZ_ASSERT (show && length == 0.0);
}

void LScrollView::SyncScrollBars()
{
    SyncScrollBar (0);
    SyncScrollBar (1);
}

void LScrollView::SyncScrollBar (int axis)
{
    const RCPtr<LScrollbar> bar = axis == 0 ? mHBar : mVBar;
    if (bar == nullptr || bar->GetParent() == nullptr)
        return;
    const double e = axis == 0 ? mClientExtent.width : mClientExtent.height;
    const double v = SizeAlong (GetLayoutArea(), axis);
    std::uint32_t mode = mStepMode[axis];
    if (mode > 1)
    {
        KZ_ASSERT (false);
        mode = 1;
    }
    // A step of no pixels cannot divide the extent: scroll by pixels.
    if (mode == 1 && mStepSize[axis] <= 0)
        mode = 0;
    if (mode == 0)
    {
        double proportion = 1.0, page = 1.0;
        if (e > v)
        {
            // Content of 500 in a view of 200 gives a thumb of 0.4 and a page of 200 / 300, one
            // view's worth of the 300 that can scroll. For content shorter than two views the
            // ratio passes 1 and is clamped, so one page reaches the end.
            proportion = v / e;
            page = std::clamp (v / (e - v), 0.0, 1.0);
        }
        const double thumb = static_cast<float> (proportion);
        const double pageStep = static_cast<float> (page);
        // The range is in pixels, so the bar's scaled value is the offset. SetValueRange keeps
        // that value, which leaves the content in place when the view is resized: 150 of 300
        // becomes 150 of 200, and 0.5 turns into 0.75.
        bar->SetValueRange (0, 0.0, e - v);
        bar->SetThumbProportion (thumb);
        bar->SetPageStep (pageStep);
        bar->SetLineStep (pageStep / 10.0);
        // Read again, as the calls above can change the layout; the offset then follows the bar if
        // the two differ.
        const double viewNow = SizeAlong (GetLayoutArea(), axis);
        const double offset = std::max (0.0, RoundHalfAwayFromZero ((e - viewNow) * bar->GetValue()));
        if (offset != OffsetAlong (GetScrollOffset(), axis))
            SetScrollOffsetAxis (axis, offset);
        return;
    }
    const double step = mStepSize[axis];
    // Counts whole steps. An extent of 1000 and a view of 200 with steps of 30 give 33 and 6, so a
    // line step is 1 / 27, a page 6 / 27 and the thumb 6 / 33.
    const double total = std::trunc (e / step);
    const double visible = std::trunc (v / step);
    const double line = total > visible ? 1.0 / (total - visible) : 1.0;
    bar->SetLineStep (line);
    bar->SetPageStep (std::min (1.0, visible * line));
    bar->SetThumbProportion (total > visible ? visible / total : 1.0);
    // The position in steps, read before the range is replaced. It is then cut to the new range:
    // at step 30 with 27 left, the bar goes to 27.
    const double old = bar->NormalizedToValue (bar->GetValue());
    const double range = total > visible ? total - visible : 0.0;
    bar->SetValueRange (0, 0.0, range);
    bar->SetValue (bar->ValueToNormalized (std::min (range, old)));
}

NotificationHandlerResultCode LScrollView::OnScrollBarValueChange (const RCPtr<LNotificationDistributor>& sender,
                                                                   const ConstRCPtr<LNotification>&)
{
    const RCPtr<LScrollbar> bar (sender);
    if (bar == nullptr || (bar != mHBar && bar != mVBar))
        return 1;
    const int axis = bar == mHBar ? 0 : 1;
    const double value = bar->NormalizedToValue (bar->GetValue());
    const bool stepped = mStepMode[axis] != 0 && mStepSize[axis] > 0;
    // A stepped bar counts steps, so 4.7 with steps of 30 gives 4 * 30 = 120; otherwise the value
    // is the pixel offset and is rounded.
    const double offset = stepped ? std::trunc (value) * mStepSize[axis] : RoundHalfAwayFromZero (value);
    SetScrollOffsetAxis (axis, offset);
    return 1;
}

void LScrollView::MoveBarToOffset (int axis, double offset)
{
    const RCPtr<LScrollbar> bar = axis == 0 ? mHBar : mVBar;
    if (bar == nullptr)
        return;
    double range = 0.0;
    {
        SizeT<double> r = GetScrollRange();
        range = AlongAxis (r, axis);
    }
    double value = 0.0;
    if (range > 0.0)
        value = offset / range;
    else
        KZ_ASSERT (offset == 0.0);
    // The bar's change must not come back as a scroll. A suspension that
    // fails is reported; the bar still shows the offset.
    try
    {
        // Otherwise the bar would answer with its own rounded offset: with steps of 30 and a range
        // of 10 steps or 300 pixels, an offset of 130 puts the bar at 4.33, which would come back
        // as 120.
        NotificationHandlerSuspender<LScrollView> suspended (mScrollViewHandler, RCPtr<LNotificationDistributor> (bar.Get()),
                                                             "NID_VALUE_CHANGE");
        bar->SetValue (value);
        suspended.Restore();
    }
    catch (const std::exception& failure)
    {
        gDebugTracer.LogLine (1, "Scroll view \"%s\": the bar's value handler could not be held back: %s",
                              GetName().GetCString(), failure.what());
        KZ_ASSERT (false);
        bar->SetValue (value);
    }
}

void LScrollView::OnScrollOffsetChanged (const PointT<double>& oldOffset, const PointT<double>& newOffset)
{
    MoveBarToOffset (0, newOffset.x);
    MoveBarToOffset (1, newOffset.y);
    LControl::OnScrollOffsetChanged (oldOffset, newOffset);
}

//==============================================================================
// Wheel

KZRESULT LScrollView::OnVerticalWheel (const RCPtr<LMouseWheelParam>& param)
{
    const bool vertical = IsVerticalBarShowing();
    const bool horizontal = IsHorizontalBarShowing();
    // Past this test the bar picked below exists, since a missing bar does not count as showing.
    if (param == nullptr || (! vertical && ! horizontal))
        return KZ_S_FALSE;
    // The vertical bar has precedence, and Alt picks the horizontal one when both show.
    // OnHorizontalWheel prefers the horizontal bar instead.
    const bool useHorizontal = ! vertical || (horizontal && (param->modifiers & kAltModifier) != 0);
    const RCPtr<LScrollbar> bar = useHorizontal ? mHBar : mVBar;
    const bool forward = param->direction == 0;
    if ((param->modifiers & kShiftModifier) != 0)
        bar->PageStep (forward);
    else
        bar->LineStep (forward);
    return KZ_OK;
}

KZRESULT LScrollView::OnHorizontalWheel (const RCPtr<LMouseWheelParam>& param)
{
    const bool vertical = IsVerticalBarShowing();
    const bool horizontal = IsHorizontalBarShowing();
    if (param == nullptr || (! vertical && ! horizontal))
        return KZ_S_FALSE;
    const RCPtr<LScrollbar> bar = horizontal ? mHBar : mVBar;
    const bool forward = param->direction == 2;
    if ((param->modifiers & kShiftModifier) != 0)
        bar->PageStep (forward);
    else
        bar->LineStep (forward);
    return KZ_OK;
}

//==============================================================================
// Layout hooks

KZRESULT LScrollView::GetMaximumSize (SizeT<double>& size)
{
    const RCPtr<LLayoutDescriptor>& layout = GetLayout();
    if (layout == nullptr)
        return LControl::GetMaximumSize (size);
    size = SizeT<double>();
    const SizeT<std::int32_t> children = GetChildrenExtent();
    const struct
    {
        LimitReference reference;
        double abs;
        std::int32_t children;
    } axes[2] = { { layout->XMaxSizeReference, static_cast<double> (layout->XMaxSizeAbs), children.width },
                  { layout->YMaxSizeReference, static_cast<double> (layout->YMaxSizeAbs), children.height } };
    // An axis limited by itself uses the layout's fixed size; with any other reference the
    // children's extent is the limit.
    for (int axis = 0; axis < 2; ++axis)
        AlongAxis (size, axis) = axes[axis].reference == LimitReference::Self ? axes[axis].abs
                                                                              : static_cast<double> (axes[axis].children);
    return KZ_OK;
}

KZRESULT LScrollView::BeginRectangleChange()
{
    // Until EndRectangleChange, OnChildRectangleChanged does not react to children, so one update
    // follows the layout instead of one for each child.
    mRectangleChanging = true;
    return LControl::BeginRectangleChange();
}

KZRESULT LScrollView::EndRectangleChange()
{
    const KZRESULT result = LControl::EndRectangleChange();
    mRectangleChanging = false;
    ApplyAutoClientExtent();
    // Called even if the extent stayed the same, because the room for it may have changed.
    UpdateScrollBars();
    return result;
}

KZRESULT LScrollView::SetScrollOffset (const PointT<double>& offset)
{
    // The earlier state is put back rather than false, so a nested call does not lift the guard of
    // the outer one. Docked bars follow the offset, and without the guard their moves would be
    // taken for changes of room.
    const bool guarded = mSettingOffset;
    mSettingOffset = true;
    const KZRESULT result = LControl::SetScrollOffset (offset);
    mSettingOffset = guarded;
    return result;
}

void LScrollView::OnChildRectangleChanged (LControl* child)
{
    if (! mUpdatingBars && ! mSettingOffset && ! mRectangleChanging && child != nullptr)
    {
        // A bar or the corner moving changes the room; any other child
        // changes only what the content covers.
        if (child->IsDocked (3))
            UpdateScrollBars();
        else
            ApplyAutoClientExtent();
    }
    LControl::OnChildRectangleChanged (child);
}

void LScrollView::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    if (mDragAutoScroll != 0 && param != nullptr && (param->newConditions & LConditionsParam::kLeftDrag) != 0
        && (param->oldConditions & LConditionsParam::kLeftDrag) == 0)
        SetDragMode (6, 1);
}

void LScrollView::OnWindowAvailable()
{
    const RCPtr<LControl> top = GetTopControl();
    if (top != nullptr && top->GetRootWindow() != nullptr)
        ApplyAutoClientExtent();
}

void LScrollView::SetStepMode (int axis, std::uint32_t mode, std::int32_t stepSize)
{
    // Any axis but 0 means vertical. A nonzero mode takes effect with a positive step size;
    // otherwise SyncScrollBar scrolls by pixels.
    const int a = axis == 0 ? 0 : 1;
    mStepMode[a] = mode;
    mStepSize[a] = stepSize;
    UpdateScrollBars();
}

//==============================================================================
// Life cycle

KZRESULT LScrollView::ApplyCreateParams()
{
    const KZRESULT result = LControl::ApplyCreateParams();
    const RCPtr<LControlDescriptor>& descriptor = GetDescriptor();
    // Without create parameters the mode and margins set earlier stay.
    if (descriptor == nullptr || descriptor->CreateParams == nullptr)
        return result;
    const bool x = IsCreateParamTrue ("AUTO_CLIENT_EXTENT_X");
    const bool y = IsCreateParamTrue ("AUTO_CLIENT_EXTENT_Y");
    mAutoExtentMode = (x ? 1u : 0u) | (y ? 2u : 0u);
    mAutoMarginX = 0;
    mAutoMarginY = 0;
    ApplyAutoClientExtent();
    return result;
}

KZRESULT LScrollView::Initialize()
{
    const KZRESULT result = LControl::Initialize();
    if (result < 0)
    {
        KZ_ASSERT (false);
        return result;
    }
    if (mScrollViewHandler == nullptr)
        mScrollViewHandler = new ScrollViewHandler (this);
    KZ_ASSERT (mScrollViewHandler != nullptr);
    mCorner = FindChild ("corner");
    mHBar = RCPtr<LScrollbar> (FindChild ("hBar"));
    mVBar = RCPtr<LScrollbar> (FindChild ("vBar"));
    return BindScrollBars();
}

KZRESULT LScrollView::BindScrollBars()
{
    mBarThickness = SizeT<double>();
    if (mCorner != nullptr && mCorner->GetDescriptor() != nullptr && mCorner->GetDescriptor()->Layout != nullptr)
    {
        // As the skin gives them: showing and hiding the bars changes the
        // corner's present size.
        const LLayoutDescriptor& layout = *mCorner->GetDescriptor()->Layout;
        mBarThickness = SizeT<double> (layout.XSizeAbs, layout.YSizeAbs);
    }
    for (int axis = 0; axis < 2; ++axis)
    {
        const RCPtr<LScrollbar>& bar = axis == 0 ? mHBar : mVBar;
        if (bar == nullptr)
            continue;
        // ApplyDescriptor binds again after creation, and adding the handler then would register
        // it a second time.
        if (! IsCreated() && mScrollViewHandler != nullptr)
        {
            const KZRESULT added = mScrollViewHandler->AddHandler (
                &LScrollView::OnScrollBarValueChange, RCPtr<LNotificationDistributor> (bar.Get()), "NID_VALUE_CHANGE", 0);
            KZ_ASSERT (added >= 0);
        }
        // Used when the corner is missing or gives no size. It must be settled before
        // UpdateScrollBars computes the room from it.
        if (axis == 0 && mBarThickness.height == 0.0)
            mBarThickness.height = bar->GetRect().height;
        if (axis == 1 && mBarThickness.width == 0.0)
            mBarThickness.width = bar->GetRect().width;
    }
    UpdateScrollBars();
    return KZ_OK;
}

KZRESULT LScrollView::ApplyDescriptor (const RCPtr<LControlDescriptor>& descriptor)
{
    if (! IsCreated())
        return LControl::ApplyDescriptor (descriptor);
    const std::uint32_t mode = mAutoExtentMode;
    // Switched off so that the extent is not derived from children while the descriptor is still
    // being applied; the saved mode later replaces whatever was set meanwhile.
    mAutoExtentMode = 0;
    const KZRESULT result = LControl::ApplyDescriptor (descriptor);
    BindScrollBars();
    mAutoExtentMode = mode;
    ApplyAutoClientExtent();
    UpdateScrollBars();
    EndRectangleChange();
    return result;
}

NotificationHandlerResultCode LScrollView::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                           const ConstRCPtr<LNotification>& notification)
{
    if (IsCreated() && mScrollViewHandler != nullptr)
        if (const NotificationHandlerResultCode result = mScrollViewHandler->Dispatch (sender, notification))
            return result;
    return LControl::OnNotification (sender, notification);
}

KZRESULT LScrollView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    if (mScrollViewHandler != nullptr)
        mScrollViewHandler->RemoveHandler (sender, name);
    return LControl::UnregisterNotification (sender, name);
}

void LScrollView::OnChildRemoved (const RCPtr<LControl>& child, int)
{
    // The view lets go of a removed part, so later updates treat that axis as having no bar.
    if (child == mCorner)
        mCorner = nullptr;
    if (child.Get() == static_cast<LControl*> (mHBar.Get()))
        mHBar = nullptr;
    if (child.Get() == static_cast<LControl*> (mVBar.Get()))
        mVBar = nullptr;
    ApplyAutoClientExtent();
}

} // namespace KZ
