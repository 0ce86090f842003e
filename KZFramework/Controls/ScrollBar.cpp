/*
 * Turns button steps, channel presses, keys and thumb drags into one normalised value and keeps
 * the thumb placed to match it. Steps go through SetValue to SetValueImmediate, which clamps,
 * stores and calls PositionThumb. A drag runs the other way: OnThumbMouseMove places the thumb and
 * ValueFromThumb works the value out from it, while PositionThumb stands still. EndRectangleChange
 * measures the track that both directions share. Initialize has to come first, as it finds the
 * parts, registers the handlers and settles the orientation.
 */
#include "Controls/ScrollBar.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Button.h"
#include "System/KeyUtils.h"

#include <algorithm>
#include <cmath>

namespace KZ
{

namespace
{
constexpr std::uint32_t kLeftPressedBit = 0x10;

double Now() { return IApplicationServices::Get().GetSeconds(); }

double Along (const PointT<double>& p, int axis) { return axis == 0 ? p.x : p.y; }
double PositionAlong (const RectT<double>& r, int axis) { return axis == 0 ? r.x : r.y; }
double LengthAlong (const RectT<double>& r, int axis) { return axis == 0 ? r.width : r.height; }

// A map entry that could not be added is reported; the bar goes on without it.
void Expect (KZRESULT added) { KZ_ASSERT (added >= 0); }

// NaN fails both comparisons, so it counts as out of range.
bool InUnitRange (double v) { return v >= 0.0 && v <= 1.0; }

// Null when the notification, its payload or the expected type is missing, so callers have one
// case to test. The pointer is borrowed from the notification.
const LConditionsParam* ConditionsOf (const ConstRCPtr<LNotification>& notification)
{
    return notification != nullptr ? dynamic_cast<const LConditionsParam*> (notification->GetPayload().Get()) : nullptr;
}

// True on the change from clear to set; a bit set in both masks gives false, so a lasting
// condition is not a new press.
bool Gained (const LConditionsParam& c, std::uint32_t bit)
{
    return (c.newConditions & bit) != 0 && (c.oldConditions & bit) == 0;
}
} // namespace

LScrollbar::LScrollbar (const RCPtr<LControl>& parent, const StringT& name) : LControl (parent, name)
{
    LControl::SetValueRange (0, 0.0, 100.0);
}

LScrollbar::~LScrollbar() = default;

//==============================================================================
// Value and steps

double LScrollbar::SetValue (double normalizedValue)
{
    if (mDragging)
    {
        // Stored unclamped, replacing an earlier request; OnThumbLeftDrag applies it at release if
        // it lies in 0..1. The caller gets the present value back.
        mPendingValue = normalizedValue;
        return GetValue();
    }
    return SetValueImmediate (normalizedValue);
}

double LScrollbar::SetValueImmediate (double normalizedValue)
{
    // NaN is replaced first, because std::clamp compares with less-than and would hand NaN through
    // unchanged.
    const double clamped = std::isnan (normalizedValue) ? 0.0 : std::clamp (normalizedValue, 0.0, 1.0);
    // Storing the value can notify handlers that drop the last outside reference; this one keeps
    // the bar alive until PositionThumb is done.
    RCPtr<LControl> keep (this);
    const double stored = LControl::SetValue (clamped);
    PositionThumb();
    return stored;
}

KZRESULT LScrollbar::SetValueRange (int scaleType, double minimum, double maximum)
{
    // Has to be read before the range changes, since it depends on the old one. With 0 to 100 and
    // a value of 0.5 it is 50; a new linear range of 0 to 200 then gives 0.25.
    const double scaled = NormalizedToValue (GetValue());
    const KZRESULT result = LControl::SetValueRange (scaleType, minimum, maximum);
    SetValue (ValueToNormalized (scaled));
    PositionThumb();
    return result;
}

double LScrollbar::SetThumbProportion (double proportion)
{
    KZ_ASSERT (InUnitRange (proportion));
    mThumbProportion = proportion;
    UpdateThumbLength();
    return mThumbProportion;
}

void LScrollbar::SetLineStep (double step)
{
    // Steps are fractions of the whole normalised range: the default 0.02 takes 50 line steps from
    // one end to the other.
    KZ_ASSERT (InUnitRange (step));
    mLineStep = step;
}

void LScrollbar::SetPageStep (double step)
{
    KZ_ASSERT (InUnitRange (step));
    mPageStep = step;
}

KZRESULT LScrollbar::LineStep (bool forward)
{
    SetValue (GetValue() + (forward ? mLineStep : -mLineStep));
    return KZ_OK;
}

KZRESULT LScrollbar::PageStep (bool forward)
{
    SetValue (GetValue() + (forward ? mPageStep : -mPageStep));
    return KZ_OK;
}

//==============================================================================
// Thumb and track

void LScrollbar::PlaceThumb (double at, double length)
{
    // A negative argument leaves that part as it is. The present specs are read first and changed
    // in one field each, so their other settings survive. mThumb must not be null here.
    PositionSpec position;
    SizeSpec size;
    if (mThumb->GetPosition (Axis(), position, size) < 0)
        return;
    if (at >= 0.0)
        position.abs = at;
    if (length >= 0.0)
        size.abs = length;
    mThumb->SetPosition (Axis(), position, size);
}

void LScrollbar::UpdateThumbLength()
{
    // Rounds to a whole length, halves upwards: a track of 205 at 0.1 gives 20.5, stored as 21.
    // With the default minimum of 10, a track of 8 gets a thumb longer than itself, which
    // ValueFromThumb and OnThumbMouseMove allow for.
    mThumbLength = std::trunc (std::max (mMinimumThumbLength, (mTrackEnd - mTrackStart) * mThumbProportion) + 0.5);
    if (mThumb == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    PlaceThumb (-1.0, RoundHalfAwayFromZero (mThumbLength));
    PositionThumb();
}

void LScrollbar::PositionThumb()
{
    // During a drag the pointer decides where the thumb is; moving it here would pull it away from
    // the grab point.
    if (mDragging)
        return;
    if (mThumb == nullptr)
    {
        // A bar without a track still holds its value.
        return;
    }
    // The value scales the part of the track the thumb leaves free. On a track of 200 with a thumb
    // of 20, 0.5 gives 180 * 0.5 = 90.
    const double pos = RoundHalfAwayFromZero (mTrackStart + (mTrackEnd - mTrackStart - mThumbLength) * GetValue());
    if (pos != PositionAlong (mThumb->GetRect(), Axis()))
        PlaceThumb (pos, -1.0);
}

void LScrollbar::ValueFromThumb()
{
    if (mThumb == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    // A thumb that fills the whole track leaves nothing to move along.
    const double travel = mTrackEnd - mTrackStart - mThumbLength;
    // The inverse of PositionThumb: a thumb at 45 with 180 to travel gives 0.25. It bypasses
    // SetValue, which would merely park the value while mDragging is set.
    SetValueImmediate (travel > 0.0 ? (PositionAlong (mThumb->GetRect(), Axis()) - mTrackStart) / travel : 0.0);
}

KZRESULT LScrollbar::EndRectangleChange()
{
    const KZRESULT result = LControl::EndRectangleChange();
    if (mThumb != nullptr && mChannel != nullptr)
    {
        const RectT<double> client = mChannel->GetClientRect (-1);
        const double end = LengthAlong (client, Axis());
        // Where the channel's client area begins inside the bar. It is kept to notice a channel
        // that moved within the bar at an unchanged length.
        const double offset = PositionAlong (mChannel->GetRect(), Axis()) + PositionAlong (client, Axis());
        // A bar that only moved (a docked bar following the scroll offset)
        // keeps its track and thumb.
        const bool trackChanged = mTrackStart != 0.0 || mTrackEnd != end || mTrackOffset != offset
                                  || LengthAlong (mThumb->GetRect(), Axis()) != RoundHalfAwayFromZero (mThumbLength);
        mTrackStart = 0.0;
        mTrackEnd = end;
        mTrackOffset = offset;
        if (trackChanged)
            UpdateThumbLength();
        PositionThumb();
    }
    return result;
}

//==============================================================================
// Dragging the thumb

NotificationHandlerResultCode LScrollbar::OnThumbLeftDrag (const RCPtr<LNotificationDistributor>&,
                                                           const ConstRCPtr<LNotification>& notification)
{
    const LConditionsParam* conditions = ConditionsOf (notification);
    if (conditions == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    const bool was = (conditions->oldConditions & LConditionsParam::kLeftDrag) != 0;
    const bool is = (conditions->newConditions & LConditionsParam::kLeftDrag) != 0;
    if (is && ! was && mThumb != nullptr)
    {
        mDragging = true;
        // Captured at 57 with the thumb at 50, this is 7. OnThumbMouseMove subtracts it so that
        // the thumb's start does not jump to the pointer.
        mGrabOffset = PointT<std::int32_t> (
            static_cast<std::int32_t> (RoundHalfAwayFromZero (conditions->capturePoint.x - mThumb->GetRect().x)),
            static_cast<std::int32_t> (RoundHalfAwayFromZero (conditions->capturePoint.y - mThumb->GetRect().y)));
        // -1 lies outside 0..1 and so means that nothing is pending; an earlier request must not
        // be applied at this release.
        mPendingValue = -1.0;
    }
    else if (was && ! is)
    {
        // Cleared before the pending value is applied, or PositionThumb would return early and
        // leave the thumb at the dragged place.
        mDragging = false;
        if (InUnitRange (mPendingValue))
            SetValueImmediate (mPendingValue);
        mPendingValue = -1.0;
    }
    return 1;
}

NotificationHandlerResultCode LScrollbar::OnThumbMouseMove (const RCPtr<LNotificationDistributor>& sender,
                                                            const ConstRCPtr<LNotification>& notification)
{
    if (mThumb == nullptr || sender.Get() != static_cast<LNotificationDistributor*> (mThumb.Get()))
    {
        KZ_ASSERT (false);
        return 0;
    }
    if (! mDragging)
        return 0;
    const LPointWithModifiersParam* pointer =
        notification != nullptr ? dynamic_cast<const LPointWithModifiersParam*> (notification->GetPayload().Get())
                                : nullptr;
    if (pointer == nullptr)
    {
        KZ_ASSERT (false);
        return 0;
    }
    // The move comes in the thumb's own coordinates; the grab offset is
    // where inside the thumb the drag took hold.
    const int axis = Axis();
    const double current = RoundHalfAwayFromZero (PositionAlong (mThumb->GetRect(), axis));
    const double local = axis == 0 ? pointer->x : pointer->y;
    const double grab = axis == 0 ? mGrabOffset.x : mGrabOffset.y;
    // With the thumb at 50, the pointer at 12 inside it and a grab of 7, the thumb moves to 55,
    // which puts the grabbed spot back under the pointer.
    double next = current + local - grab;
    const double lowest = std::trunc (mTrackStart);
    const double highest = std::trunc (mTrackEnd - mThumbLength);
    if (next < lowest)
        next = lowest;
    // When the thumb is longer than the track, highest is negative, for example 8 - 10 = -2; the
    // maximum then holds the thumb at lowest.
    if (next > highest)
        next = std::max (lowest, highest);
    if (next != current)
    {
        // The order matters: ValueFromThumb reads the rectangle PlaceThumb has just set.
        PlaceThumb (next, -1.0);
        ValueFromThumb();
    }
    return 0;
}

//==============================================================================
// The channel

int LScrollbar::HitTestChannel (const PointT<double>& point)
{
    if (mChannel == nullptr || mThumb == nullptr)
    {
        KZ_ASSERT (false);
        return 0;
    }
    const int axis = Axis();
    const double at = Along (point, axis);
    const double thumbStart = PositionAlong (mThumb->GetRect(), axis);
    const double thumbEnd = thumbStart + LengthAlong (mThumb->GetRect(), axis);
    // The point and the thumb's rectangle share the same coordinates. With the thumb from 90 to
    // 110 on a track of 200, 90 gives 1, 100 gives 0 and 110 gives 2.
    if (at >= mTrackStart && at <= thumbStart)
        return 1;
    if (at >= thumbEnd && at <= mTrackEnd)
        return 2;
    return 0;
}

PointT<double> LScrollbar::PointerInChannel()
{
    const RCPtr<LControl> top = mChannel->GetTopControl();
    PointT<double> pointer;
    if (top != nullptr && top->GetRootWindow() != nullptr)
    {
        const PointT<std::int32_t> p = top->GetRootWindow()->GetMousePosition();
        pointer = PointT<double> (p.x, p.y);
    }
    const PointT<double> origin = mChannel->GetScreenRect();
    const RectT<double> client = mChannel->GetClientRect (-1);
    return PointT<double> (pointer.x - origin.x - client.x, pointer.y - origin.y - client.y);
}

bool LScrollbar::IsPressedPartUnderPointer()
{
    if (mChannel == nullptr)
    {
        KZ_ASSERT (false);
        return false;
    }
    // Part 0 means that no channel press is under way. It must be ruled out here, because
    // HitTestChannel also returns 0 over the thumb and the comparison below would match.
    if ((mChannel->ComputeConditions() & LConditionsParam::kPointerOver) == 0 || mPressedPart == 0)
        return false;
    // Once paging has brought the thumb under the pointer this turns false and the repeat pauses.
    // mPressedPart stays set, so moving back onto the same part resumes it.
    return HitTestChannel (PointerInChannel()) == mPressedPart;
}

void LScrollbar::UpdateChannelLook()
{
    if (mChannel == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    if (! IsPressedPartUnderPointer() || ! mChannel->HasLook (1))
    {
        ResetChannelLook();
        return;
    }
    const int axis = Axis();
    const RectT<double> client = mChannel->GetClientRect (-1);
    // The thumb exists at this point: the test above passes only if HitTestChannel found a part,
    // and that needs a thumb.
    const RectT<double>& thumb = mThumb->GetRect();
    RectT<double> part (0.0, 0.0, mChannel->GetRect().width, mChannel->GetRect().height);
    // The region counts from the channel's outer edge, the thumb from its client area, hence the
    // added inset. With an inset of 2, a channel of 204 and a thumb from 90 to 110, part 1 covers
    // 0 to 92 and part 2 covers 112 to 204.
    const double thumbStart = PositionAlong (thumb, axis) + PositionAlong (client, axis);
    const double thumbEnd = thumbStart + LengthAlong (thumb, axis);
    const double channelLength = LengthAlong (part, axis);
    if (axis == 0)
    {
        part.x = mPressedPart == 1 ? 0.0 : thumbEnd;
        part.width = mPressedPart == 1 ? thumbStart : channelLength - thumbEnd;
    }
    else
    {
        part.y = mPressedPart == 1 ? 0.0 : thumbEnd;
        part.height = mPressedPart == 1 ? thumbStart : channelLength - thumbEnd;
    }
    mChannel->SetLookWeight (1, false, 1.0f);
    mChannel->ClearLookClipRegion (1);
    RgnLight region;
    region.AddRect (RgnRect (static_cast<std::int32_t> (RoundHalfAwayFromZero (part.x)),
                             static_cast<std::int32_t> (RoundHalfAwayFromZero (part.y)),
                             static_cast<std::int32_t> (RoundHalfAwayFromZero (part.x + part.width)),
                             static_cast<std::int32_t> (RoundHalfAwayFromZero (part.y + part.height))));
    mChannel->SetLookClipRegion (1, region);
    mChannel->SetLookClipRegionExcluding (0, 1);
}

void LScrollbar::ResetChannelLook()
{
    if (mChannel == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    if (mChannel->GetLookCount() == 0)
    {
        KZ_ASSERT (false);
        return;
    }
    mChannel->ClearLookClipRegions();
    mChannel->SetLookWeight (0, true, 1.0f);
}

NotificationHandlerResultCode LScrollbar::OnChannelLeftDrag (const RCPtr<LNotificationDistributor>&,
                                                             const ConstRCPtr<LNotification>& notification)
{
    const LConditionsParam* conditions = ConditionsOf (notification);
    if (conditions == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    RCPtr<LControl> keep (this);
    if (Gained (*conditions, kLeftPressedBit))
    {
        if (mChannel == nullptr)
        {
            KZ_ASSERT (false);
            return 1;
        }
        const RectT<double> client = mChannel->GetClientRect (-1);
        const PointT<double> press (RoundHalfAwayFromZero (conditions->capturePoint.x),
                                    RoundHalfAwayFromZero (conditions->capturePoint.y));
        // The capture point counts from the bar, so the channel's place and client inset come off:
        // a press at 57 with the channel at 15 and an inset of 2 gives 40.
        const PointT<double> point (press.x - RoundHalfAwayFromZero (mChannel->GetRect().x + client.x),
                                    press.y - RoundHalfAwayFromZero (mChannel->GetRect().y + client.y));
        mPressedPart = HitTestChannel (point);
        if (mPressedPart == 1)
            SetValue (GetValue() - mPageStep);
        else if (mPressedPart == 2)
            SetValue (GetValue() + mPageStep);
        // After SetValue, so that the pressed part is drawn against the thumb's new position.
        UpdateChannelLook();
        mLastRepeatCheck = Now();
        // The first repeat waits 0.4 seconds and later ones mRepeatInterval, 0.2, so a short click
        // pages once.
        mTimeToNextRepeat = mRepeatDelay;
        // Only a part repeats; the release unregisters only then.
        if (mPressedPart != 0)
        {
            KZ_ASSERT (GetIdleCount() == 0);
            RegisterForIdle();
        }
    }
    else if ((conditions->newConditions & LConditionsParam::kCapture) == 0 && (conditions->oldConditions & LConditionsParam::kCapture) != 0
             && mPressedPart != 0)
    {
        // The press ends when the capture goes from set to clear, whatever caused it. The part is
        // cleared first, so ProcessIdle already sees no press.
        mPressedPart = 0;
        ResetChannelLook();
        UnregisterForIdle();
        KZ_ASSERT (GetIdleCount() == 0);
    }
    if (mPressedPart != 0)
        UpdateChannelLook();
    return 1;
}

NotificationHandlerResultCode LScrollbar::OnChannelHover (const RCPtr<LNotificationDistributor>&,
                                                          const ConstRCPtr<LNotification>& notification)
{
    const LConditionsParam* conditions = ConditionsOf (notification);
    if (conditions == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    // Starts the clock anew when the pointer comes back. ProcessIdle leaves it alone while the
    // pointer is away, so the absence would otherwise count as waiting time.
    if (Gained (*conditions, LConditionsParam::kHover))
        mLastRepeatCheck = Now();
    if (mPressedPart != 0)
        UpdateChannelLook();
    return 1;
}

void LScrollbar::ProcessIdle()
{
    if (mPressedPart == 0 || ! IsPressedPartUnderPointer())
        return;
    RCPtr<LControl> keep (this);
    const double now = Now();
    // Counts down by the time since the last check. With 0.4 to wait and calls 0.15 apart it
    // leaves 0.25, 0.10 and -0.05, so the third call pages.
    mTimeToNextRepeat -= now - mLastRepeatCheck;
    mLastRepeatCheck = now;
    if (mTimeToNextRepeat > 0.0)
        return;
    // Set afresh rather than added to the remainder, so a late call pages once and does not catch
    // up on missed repeats.
    mTimeToNextRepeat = mRepeatInterval;
    SetValue (GetValue() + (mPressedPart == 1 ? -mPageStep : mPageStep));
    UpdateChannelLook();
}

//==============================================================================
// Buttons and keys

NotificationHandlerResultCode LScrollbar::OnButtonAutoRepeat (const RCPtr<LNotificationDistributor>& sender,
                                                              const ConstRCPtr<LNotification>&)
{
    const RCPtr<LControl> button (sender);
    if (button == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    if (button->GetName() == "dec")
        SetValue (GetValue() - mLineStep);
    else if (button->GetName() == "inc")
        SetValue (GetValue() + mLineStep);
    return 1;
}

KZRESULT LScrollbar::SetKeyboardFlags (std::uint32_t flags)
{
    KZRESULT result = KZ_OK;
    // Bits above the low eight are reported and dropped while the rest still apply: 0x1ff returns
    // KZ_E_INVALIDARG and stores 0xff.
    if (flags > 255)
    {
        KZ_ASSERT (false);
        result = KZ_E_INVALIDARG;
    }
    // The handlers are added on the change from no keys to some, so swapping one set of keys for
    // another does not add them twice. This needs mHandler, which Initialize creates before it
    // calls here. With 0 they stay registered, but OnBarSiblingKey then matches no key.
    if (flags != 0 && mKeyFlags == 0 && mHandler != nullptr)
    {
        if (GetParent() != nullptr)
            Expect (mHandler->AddHandler (&LScrollbar::OnBarSiblingKey, RCPtr<LNotificationDistributor> (GetParent().Get()),
                                          "NID_SIBLING_KEY", 0));
        Expect (mHandler->AddAnySenderHandler (&LScrollbar::OnBarSiblingKey, "NID_SIBLING_KEY"));
    }
    mKeyFlags = flags & 0xffu;
    return result;
}

NotificationHandlerResultCode LScrollbar::OnBarSiblingKey (const RCPtr<LNotificationDistributor>&,
                                                           const ConstRCPtr<LNotification>& notification)
{
    // The const is cast away because the handler answers through the payload, by clearing
    // unhandled.
    LSiblingKeyParam* param = notification != nullptr ? dynamic_cast<LSiblingKeyParam*> (
                                  const_cast<LRefCountedObject*> (notification->GetPayload().Get()))
                                                      : nullptr;
    if (param == nullptr)
    {
        KZ_ASSERT (false);
        return 0;
    }
    if (! IsShowing (true))
        return 0;
    enum Orientation
    {
        kVertical,
        kHorizontal,
        kEither
    };
    // One row for each key: its flag, the orientation it suits and its step. A negative target in
    // the last field marks a relative step.
    const struct
    {
        int key;
        std::uint32_t flag;
        Orientation orientation;
        double delta; // line steps for the arrows, page steps for the page keys
        bool page;
        double to; // Home and End set the value
    } keys[] = {
        { VKEY_UP, 0x1, kVertical, -1.0, false, -1.0 },     { VKEY_DOWN, 0x2, kVertical, 1.0, false, -1.0 },
        { VKEY_LEFT, 0x4, kHorizontal, -1.0, false, -1.0 }, { VKEY_RIGHT, 0x8, kHorizontal, 1.0, false, -1.0 },
        { VKEY_PAGEUP, 0x10, kVertical, -1.0, true, -1.0 }, { VKEY_PAGEDN, 0x20, kVertical, 1.0, true, -1.0 },
        { VKEY_HOME, 0x40, kEither, 0.0, false, 0.0 },      { VKEY_END, 0x80, kEither, 0.0, false, 1.0 },
    };
    RCPtr<LControl> keep (this);
    for (const auto& k : keys)
    {
        if (param->key != KeyCode::VirtualKey (k.key) || (mKeyFlags & k.flag) == 0)
            continue;
        if ((k.orientation == kVertical && ! mVertical) || (k.orientation == kHorizontal && mVertical))
            continue;
        if (k.to >= 0.0)
            SetValue (k.to);
        else
            SetValue (GetValue() + k.delta * (k.page ? mPageStep : mLineStep));
        param->unhandled = 0;
        break;
    }
    return 0;
}

//==============================================================================
// Life cycle and notifications

KZRESULT LScrollbar::Initialize()
{
    if (LControl::Initialize() < 0)
        return KZ_E_FAIL;
    if (mHandler == nullptr)
        mHandler = new ScrollbarHandler (this);
    mChannel = FindChild ("channel");
    KZ_ASSERT (mChannel != nullptr);
    if (mChannel != nullptr)
    {
        const RCPtr<LNotificationDistributor> channel (mChannel.Get());
        Expect (mHandler->AddHandler (&LScrollbar::OnChannelLeftDrag, channel, "NID_LEFT_DRAG_CONDITION_CHANGE"));
        Expect (mHandler->AddHandler (&LScrollbar::OnChannelHover, channel, "NID_HOVER_CONDITION_CHANGE"));
        mThumb = RCPtr<LButton> (mChannel->FindChild ("thumb"));
        KZ_ASSERT (mThumb != nullptr);
        if (mThumb != nullptr)
        {
            const RCPtr<LNotificationDistributor> thumb (mThumb.Get());
            Expect (mHandler->AddHandler (&LScrollbar::OnThumbMouseMove, thumb, "NID_MOUSE_MOVE"));
            Expect (mHandler->AddHandler (&LScrollbar::OnThumbLeftDrag, thumb, "NID_LEFT_DRAG_CONDITION_CHANGE"));
            mThumb->keepPressedLook = true;
        }
    }
    RCPtr<LControl> buttons[2];
    const char* names[2] = { "dec", "inc" };
    for (int i = 0; i < 2; ++i)
    {
        const RCPtr<LButton> button (FindChild (names[i]));
        KZ_ASSERT (button != nullptr);
        if (button == nullptr)
            continue;
        Expect (mHandler->AddHandler (&LScrollbar::OnButtonAutoRepeat, RCPtr<LNotificationDistributor> (button.Get()),
                                      "NID_BUTTON_AUTOREPEAT"));
        button->autoRepeat = true;
        button->repeating = false;
        buttons[i] = button;
    }
    if (buttons[0] != nullptr && buttons[1] != nullptr)
    {
        const RectT<double>& dec = buttons[0]->GetRect();
        const RectT<double>& inc = buttons[1]->GetRect();
        // The buttons' placing tells the orientation: from dec at 0,0 to inc at 0,180 the y
        // distance wins and the bar is vertical, while inc at 180,0 makes it horizontal. A tie
        // counts as vertical.
        mVertical = ! ((inc.x - dec.x) > (inc.y - dec.y));
    }
    // Measures the track, which has to wait until the parts and the orientation are known.
    EndRectangleChange();
    SetKeyboardFlags (255);
    return KZ_OK;
}

KZRESULT LScrollbar::PostInitialize()
{
    // Neither the bar nor its parts take the focus; keys reach the bar as sibling key
    // notifications instead.
    SetNotFocusable (true);
    for (const char* name : { "dec", "inc" })
    {
        const RCPtr<LControl> part = FindChild (name);
        KZ_ASSERT (part != nullptr);
        if (part != nullptr)
            part->SetNotFocusable (true);
    }
    KZ_ASSERT (mChannel != nullptr);
    if (mChannel != nullptr)
        mChannel->SetNotFocusable (true);
    KZ_ASSERT (mThumb != nullptr);
    if (mThumb != nullptr)
    {
        mThumb->SetNotFocusable (true);
        // The thumb is never shorter than it is thick.
        mMinimumThumbLength = mVertical ? mThumb->GetRect().width : mThumb->GetRect().height;
    }
    EndRectangleChange();
    return KZ_OK;
}

NotificationHandlerResultCode LScrollbar::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                          const ConstRCPtr<LNotification>& notification)
{
    // Before the control is created the base class alone gets the notification. Afterwards a
    // nonzero result from the bar's own handlers ends the handling here.
    if (IsCreated() && mHandler != nullptr)
        if (const NotificationHandlerResultCode result = mHandler->Dispatch (sender, notification))
            return result;
    return LControl::OnNotification (sender, notification);
}

KZRESULT LScrollbar::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    // The handler object keeps its own entries, so they are removed here as well as in the base
    // class.
    if (mHandler != nullptr)
        mHandler->RemoveHandler (sender, name);
    return LControl::UnregisterNotification (sender, name);
}

} // namespace KZ
