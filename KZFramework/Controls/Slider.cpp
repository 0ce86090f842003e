/*
 * Moves a thumb button along a straight track between two marker controls and ties its place to a
 * value from 0 to 1. Setting the value places the thumb between the markers; dragging the thumb
 * projects the pointer onto the track and reads the value back from where the thumb lands. A press
 * on the slider itself steps the value towards the pointer from idle time, while the wheel and
 * arrow keys change the scaled value by one. During a drag the thumb leads, so values set through
 * SetValue wait until it ends. The markers must exist before the thumb, which is built from the
 * start marker's descriptor.
 */
#include "Controls/Slider.h"
#include "Controls/ValueCapture.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Button.h"
#include "System/KeyUtils.h"
#include "Utilities/Storage/ValueBoxes.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace KZ
{

namespace
{
double Now() { return IApplicationServices::Get().GetSeconds(); }

std::int32_t RoundToInt (double value) { return static_cast<std::int32_t> (RoundHalfAwayFromZero (value)); }

PointT<double> TopLeft (const RCPtr<LControl>& control)
{
    return PointT<double> (control->GetRect().x, control->GetRect().y);
}

double Distance (const PointT<double>& a, const PointT<double>& b) { return std::hypot (a.x - b.x, a.y - b.y); }

} // namespace

LSlider::LSlider (const RCPtr<LControl>& parent, const StringT& name) : LPanel (parent, name) {}

LSlider::~LSlider()
{
    endMarker = nullptr;
    startMarker = nullptr;
    thumb = nullptr;
    sliderHandler = nullptr;
}

double LSlider::GetValue() { return mValue; }

// While the thumb is dragged the new value is parked in pendingValue and the current one returned;
// OnThumbLeftDrag applies it when the drag ends. Of several values set during one drag, the last
// one wins.
double LSlider::SetValue (double normalizedValue)
{
    if (dragging)
    {
        pendingValue = normalizedValue;
        return GetValue();
    }
    return SetValueAndThumb (normalizedValue);
}

double LSlider::SetValueAndThumb (double normalizedValue)
{
    // Holds a reference so that the slider outlives whatever the value change sets off, since
    // members are still used afterwards.
    RCPtr<LControl> keep (this);
    LControl::SetValue (normalizedValue);
    PositionThumb();
    return GetValue();
}

// Reads each axis back before writing it, so that just the absolute part of the position changes
// and the size and the other position fields stay as they were.
void LSlider::MoveThumbTo (const PointT<std::int32_t>& point)
{
    PositionSpec position;
    SizeSpec size;
    thumb->GetPosition (0, position, size);
    position.abs = point.x;
    thumb->SetPosition (0, position, size);
    thumb->GetPosition (1, position, size);
    position.abs = point.y;
    thumb->SetPosition (1, position, size);
}

void LSlider::PositionThumb()
{
    // In a drag the pointer decides where the thumb is; placing it from the value here would pull
    // it away from the pointer.
    if (dragging)
        return;
    if (startMarker == nullptr || endMarker == nullptr || thumb == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    const double f = GetValue();
    const PointT<double> s = TopLeft (startMarker);
    const PointT<double> e = TopLeft (endMarker);
    // Start and travelled distance are rounded separately. With markers at x 10 and 110 and a
    // value of 0.25 this gives 10 + 25 = 35. A track running right to left works too, as the
    // difference is then negative.
    const PointT<std::int32_t> target (RoundToInt (s.x) + RoundToInt ((e.x - s.x) * f),
                                       RoundToInt (s.y) + RoundToInt ((e.y - s.y) * f));
    const PointT<double> t = TopLeft (thumb);
    // Skips the position update when the thumb is already there.
    if (target.x != t.x || target.y != t.y)
        MoveThumbTo (target);
}

// Straight distance from the start marker divided by the track length: with markers at (0, 0) and
// (100, 0), the point (25, 0) gives 0.25. The distance has no sign and a point past the end gives
// more than 1, so callers limit either the point or the result.
double LSlider::FractionAlongTrack (const PointT<double>& point)
{
    if (startMarker == nullptr || endMarker == nullptr)
    {
        KZ_ASSERT (false);
        return 0.0;
    }
    const PointT<double> s = TopLeft (startMarker);
    const double length = Distance (TopLeft (endMarker), s);
    // Markers in one place make a track of no length.
    if (length == 0.0)
        return 0.0;
    return Distance (point, s) / length;
}

// Turns a pointer position in the slider's coordinates into the nearest whole-pixel top left
// corner for the thumb on the track.
PointT<std::int32_t> LSlider::ConstrainToTrack (const PointT<double>& point)
{
    if (startMarker == nullptr || endMarker == nullptr || thumb == nullptr)
    {
        KZ_ASSERT (false);
        return PointT<std::int32_t> (RoundToInt (point.x), RoundToInt (point.y));
    }
    const PointT<double> s = TopLeft (startMarker);
    const PointT<double> e = TopLeft (endMarker);
    // Takes off the spot where the thumb was grabbed, so that it keeps its place under the pointer
    // instead of jumping its corner there.
    const PointT<double> p (point.x - grabOffset.x, point.y - grabOffset.y);
    PointT<std::int32_t> result;
    // Vertical and horizontal tracks are handled apart because the slope m, or its inverse 1 / m,
    // would divide by zero below. The thumb keeps its coordinate across the track.
    if (e.x - s.x == 0.0)
        result = PointT<std::int32_t> (static_cast<std::int32_t> (thumb->GetRect().x), RoundToInt (p.y));
    else if (e.y - s.y == 0.0)
        result = PointT<std::int32_t> (RoundToInt (p.x), static_cast<std::int32_t> (thumb->GetRect().y));
    else
    {
        const float m = static_cast<float> ((e.y - s.y) / (e.x - s.x));
        const float t = static_cast<float> (s.y) - static_cast<float> (s.x) * m;
        // Drops a perpendicular from p onto the line y = m * x + t and solves for x. With markers
        // at (0, 0) and (100, 50), m is 0.5 and t is 0; p (40, 40) gives (80 + 40) / 2.5 = 48, and
        // then y = 24.
        const float u = (static_cast<float> (p.x) * (1.0f / m) + static_cast<float> (p.y) - t) / (1.0f / m + m);
        result.x = RoundToInt (u);
        result.y = RoundToInt (static_cast<float> (result.x) * m + t);
    }
    // The projection can land beyond the markers. Sorting the ends first lets the start marker lie
    // right of or below the end marker, as std::clamp needs its lower bound first.
    result.x = std::clamp (result.x, RoundToInt (std::min (s.x, e.x)), RoundToInt (std::max (s.x, e.x)));
    result.y = std::clamp (result.y, RoundToInt (std::min (s.y, e.y)), RoundToInt (std::max (s.y, e.y)));
    return result;
}

double LSlider::ValueFromThumb()
{
    if (thumb == nullptr)
    {
        KZ_ASSERT (false);
        return GetValue();
    }
    return SetValueAndThumb (FractionAlongTrack (TopLeft (thumb)));
}

// Takes one step of at most approachStep towards the point and stops at it instead of
// overshooting. From 0.5 with a step of 0.1, a point at 0.8 gives 0.6, while one at 0.45 gives
// 0.45.
void LSlider::MoveTowardsPoint (const PointT<double>& point)
{
    if (startMarker == nullptr || thumb == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    // The point names where the thumb's anchor should go, while the track is measured between top
    // left corners, so the anchor offset comes off first.
    const PointT<double> q (point.x - anchorOffset.x, point.y - anchorOffset.y);
    const double u = FractionAlongTrack (q);
    const PointT<double> s = TopLeft (startMarker);
    const double value = GetValue();
    double next;
    if (Distance (TopLeft (thumb), s) > Distance (q, s))
        next = std::max (value - approachStep, u);
    else
        next = std::min (u, value + approachStep);
    SetValueAndThumb (std::clamp (next, 0.0, 1.0));
}

NotificationHandlerResultCode LSlider::OnThumbLeftDrag (const RCPtr<LNotificationDistributor>&,
                                                        const ConstRCPtr<LNotification>& notification)
{
    RCPtr<LControl> keep (this);
    const LConditionsParam* param =
        notification != nullptr ? dynamic_cast<const LConditionsParam*> (notification->GetPayload().Get()) : nullptr;
    if (param == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    // The old and new condition bits are compared so that just the start and the end of a drag
    // act; other changes fall through.
    const bool was = (param->oldConditions & LConditionsParam::kLeftDrag) != 0;
    const bool is = (param->newConditions & LConditionsParam::kLeftDrag) != 0;
    if (is && ! was && thumb != nullptr)
    {
        dragging = true;
        grabOffset = PointT<std::int32_t> (RoundToInt (param->capturePoint.x - thumb->GetRect().x),
                                           RoundToInt (param->capturePoint.y - thumb->GetRect().y));
        // -1 lies outside the range 0 to 1 and so stands for no value waiting.
        pendingValue = -1.0;
        DistributeValueCapture (*this, true);
    }
    else if (was && ! is)
    {
        // Must be cleared before the waiting value is applied, or PositionThumb would return early
        // and leave the thumb where it was dropped. With nothing waiting, the dragged value
        // stands.
        dragging = false;
        if (pendingValue >= 0.0 && pendingValue <= 1.0)
            SetValueAndThumb (pendingValue);
        pendingValue = -1.0;
        // Sent after the waiting value is applied, so listeners learn of the release with the
        // final value in place.
        DistributeValueCapture (*this, false);
    }
    return 1;
}

NotificationHandlerResultCode LSlider::OnThumbMouseMove (const RCPtr<LNotificationDistributor>& sender,
                                                         const ConstRCPtr<LNotification>& notification)
{
    RCPtr<LControl> keep (this);
    if (thumb == nullptr || sender.Get() != static_cast<LNotificationDistributor*> (thumb.Get()))
    {
        KZ_ASSERT (false);
        return 0;
    }
    if (! dragging)
        return 0;
    const LPointWithModifiersParam* param =
        notification != nullptr ? dynamic_cast<const LPointWithModifiersParam*> (notification->GetPayload().Get())
                                : nullptr;
    if (param == nullptr)
    {
        KZ_ASSERT (false);
        return 0;
    }
    // The move arrives relative to the thumb; adding the thumb's corner gives the slider's
    // coordinates that ConstrainToTrack works in.
    const PointT<double> pointer (param->x + thumb->GetRect().x, param->y + thumb->GetRect().y);
    const PointT<std::int32_t> next = ConstrainToTrack (pointer);
    if (next.x != thumb->GetRect().x || next.y != thumb->GetRect().y)
    {
        MoveThumbTo (next);
        // The value follows the thumb; the thumb is not moved back.
        LControl::SetValue (FractionAlongTrack (TopLeft (thumb)));
    }
    return 0;
}

void LSlider::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    LPanel::OnConditionsChanged (param);
    if (param == nullptr)
        return;
    RCPtr<LControl> keep (this);
    const std::uint32_t before = param->oldConditions;
    const std::uint32_t after = param->newConditions;
    const std::uint32_t changed = before ^ after;
    if ((changed & LConditionsParam::kLeftDrag) != 0)
    {
        if ((after & LConditionsParam::kLeftDrag) != 0)
        {
            if (IsEnabled (true))
            {
                // Starts the repeated approach: ProcessIdle waits 0.3 seconds before its first
                // step and 0.1 seconds between later ones.
                approachActive = true;
                RegisterForIdle();
                lastApproachCheck = Now();
                timeToNextStep = 0.3;
            }
        }
        else if (approachActive)
        {
            approachActive = false;
            UnregisterForIdle();
        }
        return;
    }
    if ((changed & LConditionsParam::kContainsFocus) != 0 && (after & LConditionsParam::kContainsFocus) != 0)
    {
        KZ_ASSERT (IsEnabled (true));
        SelectLook (1);
    }
    else if ((changed & LConditionsParam::kContainsFocus) != 0)
    {
        // Focus can leave while an arrow key is still held, so the key-up notice is sent here,
        // without a key, to close the pair.
        if (keyDownSent)
        {
            keyDownSent = false;
            Distribute (LNotification::Create ("NID_VALUE_CHANGE_KEY_UP"));
        }
        // Looks used here: 0 for enabled without focus, 1 for focused, 2 for disabled.
        SelectLook (IsEnabled (true) ? 0 : 2);
    }
    else if ((changed & LConditionsParam::kEnabled) != 0)
    {
        if ((after & LConditionsParam::kEnabled) == 0)
            SelectLook (2);
        else
            SelectLook ((after & LConditionsParam::kContainsFocus) != 0 ? 1 : 0);
    }
}

// Takes a step once the countdown runs out, provided the pointer is over the enabled slider and a
// press is active.
void LSlider::ProcessIdle()
{
    RCPtr<LControl> keep (this);
    const bool over = IsMouseOver() || (ComputeConditions() & LConditionsParam::kHover) != 0;
    RCPtr<LControl> top = GetTopControl();
    const RCPtr<LRootWindow> window = top != nullptr ? top->GetRootWindow() : RCPtr<LRootWindow>();
    if (! over || ! IsEnabled (true) || ! approachActive || window == nullptr)
        return;
    const double now = Now();
    timeToNextStep -= now - lastApproachCheck;
    lastApproachCheck = now;
    if (timeToNextStep > 0.0)
        return;
    // Restarts from 0.1 instead of adding to the remainder, so a long gap between idle calls
    // yields one step and not a burst.
    timeToNextStep = 0.1;
    const PointT<std::int32_t> pointer = window->GetMousePosition();
    const PointT<double> at = GetScreenRect();
    MoveTowardsPoint (PointT<double> (pointer.x - at.x, pointer.y - at.y));
}

void LSlider::OnLeftClicked (const RCPtr<LMouseButtonParam>& param)
{
    if (param != nullptr)
        MoveTowardsPoint (PointT<double> (param->x, param->y));
}

// Direction 1 raises the scaled value by one; anything else lowers it. The horizontal wheel does
// the same with direction 3.
KZRESULT LSlider::OnVerticalWheel (const RCPtr<LMouseWheelParam>& param)
{
    SetScaledValue (GetScaledValue() + (param != nullptr && param->direction == 1 ? 1.0 : -1.0));
    return KZ_OK;
}

KZRESULT LSlider::OnHorizontalWheel (const RCPtr<LMouseWheelParam>& param)
{
    SetScaledValue (GetScaledValue() + (param != nullptr && param->direction == 3 ? 1.0 : -1.0));
    return KZ_OK;
}

// Key repeat calls this again and again; the flag lets one key-down notice through until a key-up
// clears it, while the value still moves with every repeat.
void LSlider::DistributeKeyDown (const RCPtr<LKeyParam>& key)
{
    if (keyDownSent)
        return;
    keyDownSent = true;
    Distribute (LNotification::Create ("NID_VALUE_CHANGE_KEY_DOWN", key.Get()));
}

KZRESULT LSlider::OnUnhandledChildKey (const RCPtr<LKeyParam>& key)
{
    if (key == nullptr)
        return LPanel::OnUnhandledChildKey (key);
    RCPtr<LControl> keep (this);
    const std::int32_t code = key->key.code;
    const int id = key->key.GetVirtualKey();
    // An arrow key code without the virtual key flag and with a non-negative value counts as the
    // release, which ends the pair begun by DistributeKeyDown.
    if (id >= VKEY_LEFT && id <= VKEY_DOWN && (code & KeyCode::kVirtualKeyFlag) == 0 && code >= 0)
    {
        keyDownSent = false;
        Distribute (LNotification::Create ("NID_VALUE_CHANGE_KEY_UP", key.Get()));
        return KZ_OK;
    }
    if (key->key == KeyCode (VKEY_RIGHT, 0) || key->key == KeyCode (VKEY_UP, 0))
    {
        DistributeKeyDown (key);
        SetScaledValue (GetScaledValue() + 1.0);
        return KZ_OK;
    }
    if (key->key == KeyCode (VKEY_LEFT, 0) || key->key == KeyCode (VKEY_DOWN, 0))
    {
        DistributeKeyDown (key);
        SetScaledValue (GetScaledValue() - 1.0);
        return KZ_OK;
    }
    return LPanel::OnUnhandledChildKey (key);
}

// Copies the start marker's descriptor under the name "thumb" with a changed copy of its layout,
// leaving the marker's own layout alone. Returns null without a start marker or factory.
RCPtr<LControlDescriptor> LSlider::MakeThumbDescriptor()
{
    RCPtr<LControlFactory> factory = IApplicationServices::Get().GetControlFactory();
    if (startMarker == nullptr || factory == nullptr)
        return nullptr;
    const RCPtr<LLayoutDescriptor>& source = startMarker->GetLayout();
    RCPtr<LLayoutDescriptor> layout = source != nullptr ? source->Clone() : RCPtr<LLayoutDescriptor> (new LLayoutDescriptor());
    layout->TabStop = 0;
    // Docking, anchor and relative offsets are cleared so that the absolute position written by
    // MoveThumbTo is the thumb's top left corner, which the track arithmetic relies on.
    layout->XIsDocked = false;
    layout->YIsDocked = false;
    layout->XPlacementAnchor = 0.0f;
    layout->YPlacementAnchor = 0.0f;
    layout->XPositionRel = 0.0f;
    layout->YPositionRel = 0.0f;
    return factory->CloneDescriptor (ConstRCPtr<LControlDescriptor> (startMarker->GetDescriptor().Get()), layout,
                                     "thumb");
}

KZRESULT LSlider::Initialize()
{
    if (LPanel::Initialize() < 0)
        return KZ_E_FAIL;
    try
    {
        if (sliderHandler == nullptr)
            sliderHandler = new SliderHandler (this);
    }
    catch (const std::exception&)
    {
        KZ_ASSERT (false);
    }
    endMarker = FindChild ("thumbEnd");
    KZ_ASSERT (endMarker != nullptr);
    startMarker = FindChild ("thumbStart");
    KZ_ASSERT (startMarker != nullptr);

    // A thumb that EndRectangleChange has already found among the children is kept, so no second
    // one is made.
    if (startMarker != nullptr && thumb == nullptr)
    {
        RCPtr<LControlDescriptor> descriptor = MakeThumbDescriptor();
        KZ_ASSERT (descriptor != nullptr);
        RCPtr<LControlFactory> factory = IApplicationServices::Get().GetControlFactory();
        RCPtr<LControl> made;
        if (descriptor != nullptr && factory != nullptr)
            made = factory->CreateControl (descriptor, RCPtr<LControl> (this));
        thumb = RCPtr<LButton> (dynamic_cast<LButton*> (made.Get()));
        KZ_ASSERT (thumb != nullptr);
    }
    if (thumb != nullptr)
    {
        thumb->SetVisible (true);
        if (sliderHandler != nullptr)
        {
            const RCPtr<LNotificationDistributor> source (thumb.Get());
            KZ_ASSERT (sliderHandler->AddHandler (&LSlider::OnThumbMouseMove, source, "NID_MOUSE_MOVE") >= 0);
            KZ_ASSERT (sliderHandler->AddHandler (&LSlider::OnThumbLeftDrag, source, "NID_LEFT_DRAG_CONDITION_CHANGE")
                       >= 0);
        }
        thumb->keepPressedLook = true;
        KZ_ASSERT (thumb->GetParent().Get() == this);
    }
    // Runs again now that the thumb exists, so it takes its place between the markers.
    EndRectangleChange();
    SetValueRange (0, 0.0, 127.0);
    SetDragThreshold (0);
    return KZ_OK;
}

// A child that comes without a descriptor is accepted just under the name "thumb" and gets the one
// derived from the start marker; others are refused.
KZRESULT LSlider::AttachChild (const RCPtr<LControl>& child, const RCPtr<LControlDescriptor>& descriptor)
{
    if (descriptor != nullptr || child == nullptr)
        return LPanel::AttachChild (child, descriptor);
    if (child->GetName() != "thumb")
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    RCPtr<LControlDescriptor> thumbDescriptor = MakeThumbDescriptor();
    if (thumbDescriptor == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    const KZRESULT result = LPanel::AttachChild (child, thumbDescriptor);
    child->SetVisible (true);
    return result;
}

KZRESULT LSlider::PostInitialize()
{
    LPanel::PostInitialize();
    if (endMarker != nullptr)
        endMarker->SetVisible (false);
    if (startMarker != nullptr)
    {
        // Hiding the markers leaves their rectangles in use as the ends of the track.
        startMarker->SetVisible (false);
        const RectT<double>& r = startMarker->GetRect();
        // The anchor defaults to the marker's centre and a non-zero layout anchor replaces it per
        // axis: a marker 40 wide gives 20, or 10 with an anchor of 0.25.
        anchorOffset = PointT<std::int32_t> (RoundToInt (r.width * 0.5), RoundToInt (r.height * 0.5));
        if (const RCPtr<LLayoutDescriptor>& layout = startMarker->GetLayout())
        {
            if (layout->XPlacementAnchor != 0.0f)
                anchorOffset.x = RoundToInt (layout->XPlacementAnchor * r.width);
            if (layout->YPlacementAnchor != 0.0f)
                anchorOffset.y = RoundToInt (layout->YPlacementAnchor * r.height);
        }
    }
    EndRectangleChange();
    return KZ_OK;
}

// A new rectangle can move the markers, so the thumb is placed again from the unchanged value.
// While no thumb is known, this looks for one instead.
KZRESULT LSlider::EndRectangleChange()
{
    const KZRESULT result = LPanel::EndRectangleChange();
    if (thumb == nullptr)
        thumb = RCPtr<LButton> (dynamic_cast<LButton*> (FindChild ("thumb").Get()));
    else
        PositionThumb();
    return result;
}

NotificationHandlerResultCode LSlider::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification)
{
    // The slider's handlers come first and a non-zero result ends the matter; zero passes the
    // notification on to the panel.
    if (mCreated && sliderHandler != nullptr)
        if (const NotificationHandlerResultCode result = sliderHandler->Dispatch (sender, notification))
            return result;
    return LPanel::OnNotification (sender, notification);
}

KZRESULT LSlider::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    if (sliderHandler != nullptr)
        sliderHandler->RemoveHandler (sender, name);
    return LPanel::UnregisterNotification (sender, name);
}

} // namespace KZ
