/*
 * Turns pointer drags, wheel steps and arrow keys into a normalised value and shows that value as
 * one frame of a strip of looks. Initialize reads the gesture settings, and PostInitialize counts
 * the frames and completes the settings that depend on that count, so it has to run second.
 * OnConditionsChanged opens and closes a drag, and OnMouseMoved changes the value in between by
 * calling the base class's SetValue directly. The knob's own SetValue only stores what arrives
 * during a drag, so that outside updates don't fight the pointer.
 */
#include "Controls/Knob.h"
#include "Controls/ValueCapture.h"

#include "Application/FrameworkApp.h"
#include "DebugTracer/DebugTracer.h"
#include "System/KeyUtils.h"
#include "Utilities/Storage/ValueBoxes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace KZ
{

namespace
{
constexpr double kPi = 3.141592653589793;

// A skin's angle in [0, 360). Anything that is not a finite number counts
// as 0; fmod keeps huge values from looping.
double NormaliseAngle (double degrees)
{
    if (! std::isfinite (degrees))
        return 0.0;
    double angle = std::fmod (degrees, 360.0);
    // fmod keeps the sign of its input, so -90 arrives here as -90 and leaves as 270.
    if (angle < 0.0)
        angle += 360.0;
    // A tiny negative angle plus 360 can round to exactly 360, which is outside the range and
    // becomes 0.
    return angle < 360.0 ? angle : 0.0;
}

std::int32_t RoundToInt (double value) { return static_cast<std::int32_t> (RoundHalfAwayFromZero (value)); }

void ReportSkin (const StringT& name, const char* what)
{
    gDebugTracer.LogLine (1, "Knob \"%s\": %s", name.GetCString(), what);
}

} // namespace

LKnob::LKnob (const RCPtr<LControl>& parent, const StringT& name) : LControl (parent, name) {}

LKnob::~LKnob() = default;

KZRESULT LKnob::Initialize()
{
    const KZRESULT result = LControl::Initialize();
    if (result < 0)
    {
        KZ_ASSERT (false);
        return result;
    }
    StringT text;
    if (GetCreateParam ("LINEAR_GESTURE_FULL_RANGE", text))
        linearFullRange = std::atoi (text.GetCString());
    if (GetCreateParam ("RADIAL_GESTURE_START_ANGLE", text))
        radialStartAngle = std::atof (text.GetCString());
    if (GetCreateParam ("RADIAL_GESTURE_END_ANGLE", text))
        radialEndAngle = std::atof (text.GetCString());
    if (GetCreateParam ("FINE_ADJUST_MULTIPLIER", text))
        fineAdjustMultiplier = std::atof (text.GetCString());

    if (! std::isfinite (radialStartAngle) || ! std::isfinite (radialEndAngle))
        ReportSkin (mName, "a radial angle is not a finite number; it counts as 0");
    if (! std::isfinite (radialStartAngle))
        radialStartAngle = 0.0;
    if (! std::isfinite (radialEndAngle))
        radialEndAngle = 0.0;
    // The mode is decided on the raw angles. A full circle given as 0 and 360 is radial, although
    // both are 0 after normalising; ApplyRadial then opens them to 360 degrees again.
    gestureMode = (radialStartAngle != 0.0 || radialEndAngle != 0.0) ? 1 : 0;
    radialStartAngle = NormaliseAngle (radialStartAngle);
    radialEndAngle = NormaliseAngle (radialEndAngle);
    if (fineAdjustMultiplier == 0.0)
        fineAdjustMultiplier = 0.25;
    SetValueRange (0, 0.0, 127.0);
    return result;
}

KZRESULT LKnob::PostInitialize()
{
    const std::uint32_t looks = GetLookCount();
    frameCount = 0;
    while (frameCount < looks && HasLook (static_cast<int> (frameCount)))
        ++frameCount;
    if (frameCount == 0)
        ReportSkin (mName, "no frame looks; it shows none");

    // The look at frameCount is the empty one that ended the count, so 64 frames put the focus
    // look at 65 and the disabled look at 66.
    const int focusIndex = static_cast<int> (frameCount) + 1;
    if (HasLook (focusIndex))
    {
        focusLookIndex = focusIndex;
        if (mHasFocus)
            SetFrameOverlays (focusLookIndex);
    }
    const int disabledIndex = static_cast<int> (frameCount) + 2;
    if (HasLook (disabledIndex))
    {
        disabledLookIndex = disabledIndex;
        if (! IsEnabled (true))
            SetFrameOverlays (disabledLookIndex);
    }

    // With 50 frames, 128 / 50 = 2.56 rounds to 3 pixels per frame and the range becomes 150. With
    // 300 frames the quotient rounds to 0, and the check below raises the range to 2.
    if (gestureMode == 0 && linearFullRange == 0 && frameCount > 0)
    {
        // Every frame gets the same whole number of pixels of a sweep.
        const double pixelsPerFrame = RoundHalfAwayFromZero (128.0 / static_cast<double> (frameCount));
        linearFullRange = static_cast<std::int32_t> (pixelsPerFrame) * static_cast<std::int32_t> (frameCount);
    }
    if (gestureMode == 0 && linearFullRange < 2)
    {
        ReportSkin (mName, "linear full range below 2 pixels; 2 is used");
        linearFullRange = 2;
    }

    const RectT<double> client = GetClientRect (-1);
    centre = PointT<std::int32_t> (static_cast<std::int32_t> (client.x + client.width * 0.5),
                                   static_cast<std::int32_t> (client.y + client.height * 0.5));

    // A value from the create parameters came before the frames were known.
    if (frameCount > 0)
        OnValueChanged();
    return KZ_OK;
}

double LKnob::SetValue (double normalizedValue)
{
    // The caller gets the unchanged current value back; OnConditionsChanged applies the stored one
    // when the drag ends.
    if (mDragging[0])
    {
        pendingValue = normalizedValue;
        return mValue;
    }
    return LControl::SetValue (normalizedValue);
}

void LKnob::OnValueChanged()
{
    if (frameCount == 0)
        return;
    // The first and last frames stand for exactly 0 and 1. With 64 frames a value of 0.5 gives
    // 31.5, hence frame 32.
    const std::int32_t frame = RoundToInt (static_cast<double> (frameCount - 1) * mValue);
    if (frame < 0 || frame >= static_cast<std::int32_t> (frameCount))
        KZ_ASSERT (false);
    SelectLook (frame);
}

void LKnob::SetFrameOverlays (std::int32_t lookIndex)
{
    RCPtr<LBitmap> bitmap;
    if (lookIndex >= 0 && HasLook (lookIndex))
        if (const RCPtr<LVisualPart>& part = GetLook (lookIndex)->GetClientPart())
            bitmap = part->GetBitmap();
    // The |= evaluates its right side for each frame, so no frame is skipped once one has changed,
    // and the knob is redrawn at most once.
    bool changed = false;
    for (std::uint32_t i = frameCount; i-- > 0;)
        if (HasLook (static_cast<int> (i)))
            changed |= GetLook (static_cast<int> (i))->SetOverlayBitmap (bitmap, KZ::ResizeType::Stretch, false)
                       != KZ_S_FALSE;
    if (changed)
        Invalidate();
}

void LKnob::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    if (param == nullptr)
        return;
    RCPtr<LControl> keep (this);
    const std::uint32_t before = param->oldConditions;
    const std::uint32_t after = param->newConditions;
    const std::uint32_t changed = before ^ after;

    // Start of a drag. The press point is made relative to the knob, like the points OnMouseMoved
    // gets, and seeds both remembered points so that the first move has no jump. A radial knob
    // goes to the pressed angle at once.
    if ((changed & LConditionsParam::kLeftDrag) != 0 && (after & LConditionsParam::kLeftDrag) != 0)
    {
        const PointT<std::int32_t> press (RoundToInt (param->capturePoint.x - mRect.x),
                                          RoundToInt (param->capturePoint.y - mRect.y));
        lastPoint = previousPoint = press;
        if (gestureMode == 1)
            ApplyRadial (press);
        pendingValue = -1.0;
        DistributeValueCapture (*this, true);
    }
    else if ((changed & LConditionsParam::kLeftDrag) != 0)
    {
        // -1 means that nothing was held; a held value outside 0..1 is dropped. The value is set
        // before the end of the capture is announced, so receivers of that find the final one.
        if (pendingValue >= 0.0 && pendingValue <= 1.0)
            LControl::SetValue (pendingValue);
        pendingValue = -1.0;
        DistributeValueCapture (*this, false);
    }
    else if ((before & LConditionsParam::kHasFocus) != 0 && (after & LConditionsParam::kHasFocus) == 0 && keyAdjusting)
    {
        // Losing the focus closes a key adjustment that is still open, so that a KEY_DOWN
        // notification gets its KEY_UP.
        keyAdjusting = false;
        Distribute (LNotification::Create ("NID_VALUE_CHANGE_KEY_UP"));
    }

    if ((changed & LConditionsParam::kHasFocus) != 0 && focusLookIndex > 0)
        SetFrameOverlays ((after & LConditionsParam::kHasFocus) != 0 ? focusLookIndex : -1);
    // Runs after the focus overlay, so when both conditions change in one call the enabled state
    // decides what is laid over the frames.
    if ((changed & LConditionsParam::kEnabled) != 0 && disabledLookIndex > 0)
        SetFrameOverlays ((after & LConditionsParam::kEnabled) == 0 ? disabledLookIndex : -1);
}

void LKnob::ApplyRadial (const PointT<std::int32_t>& point)
{
    const double dx = static_cast<double> (point.x) - centre.x;
    const double dy = static_cast<double> (point.y) - centre.y;
    if (dx == 0.0 && dy == 0.0)
        return;
    // Clockwise from straight up, y growing downward.
    double a = NormaliseAngle ((std::atan2 (dy, dx) + kPi / 2.0) * (180.0 / kPi));
    // The end is unrolled to lie past the start, and the pointer's angle likewise. With start 225
    // and end 135, e is 495; straight up is 0, becomes 360 and gives (360 - 225) / 270 = 0.5.
    const double s = radialStartAngle;
    double e = radialEndAngle;
    if (e <= s)
        e += 360.0;
    if (a <= s)
        a += 360.0;
    if (a <= e)
        LControl::SetValue ((a - s) / (e - s));
    else
    {
        // The dead zone: snap to the nearer end.
        const double middle = e + ((s + 360.0) - e) * 0.5;
        // In the same example the middle of the gap is 540: a pointer at 170 degrees counts as 530
        // and gives 1, one at 190 counts as 550 and gives 0.
        LControl::SetValue (a <= middle ? 1.0 : 0.0);
    }
}

void LKnob::OnMouseMoved (const RCPtr<LPointWithModifiersParam>& param)
{
    if (param == nullptr || ! mDragging[0])
        return;
    const PointT<std::int32_t> p (param->x, param->y);
    if (gestureMode == 1)
    {
        ApplyRadial (p);
        return;
    }
    bool fine = false;
    if (IApplicationServices::Get().IsKeyDown (VKEY_CONTROL, fine) < 0)
        fine = false;

    std::int32_t dx = p.x - lastPoint.x;
    std::int32_t dy = p.y - lastPoint.y;
    // Compares with the point before the last one, so t shows whether the last two moves together
    // went more to the right and up (positive) or to the left and down.
    const std::int32_t t = (p.x - previousPoint.x) - (p.y - previousPoint.y);
    // Up with dx and with -dy: a diagonal step down-right or up-left would
    // cancel itself, so keep the part that agrees with the recent direction.
    if (dx > 0 && dy > 0)
    {
        if (t > 0 && dx < dy)
            dy = 0;
        else if (t < 0 && dx > dy)
            dx = 0;
    }
    else if (dx < 0 && dy < 0)
    {
        if (t > 0 && dx < dy)
            dx = 0;
        else if (t < 0 && dx > dy)
            dy = 0;
    }

    // A range of 128 pixels has 127 steps, so 127 pixels cross the whole value. Fine mode at 0.25
    // moves a quarter as far per pixel and divides the value into 128 / 0.25 - 1 = 511 steps, so
    // that small moves aren't rounded away.
    const double range = static_cast<double> (std::max (linearFullRange, 2));
    double change = static_cast<double> (dx - dy) / (range - 1.0);
    double steps = range - 1.0;
    if (fine)
    {
        change *= fineAdjustMultiplier;
        steps = range / fineAdjustMultiplier - 1.0;
    }
    const double v = std::clamp (mValue + change, 0.0, 1.0);
    // A large or negative multiplier can leave less than one step; the value is then used without
    // rounding to a grid.
    if (std::isfinite (steps) && steps >= 1.0)
        LControl::SetValue (std::clamp (RoundHalfAwayFromZero (v * steps) / steps, 0.0, 1.0));
    else
        LControl::SetValue (v);
    previousPoint = lastPoint;
    lastPoint = p;
}

void LKnob::Step (bool up)
{
    SetScaledValue (GetScaledValue() + (up ? 1.0 : -1.0));
}

KZRESULT LKnob::OnVerticalWheel (const RCPtr<LMouseWheelParam>& param)
{
    Step (param != nullptr && param->direction == 1);
    return KZ_OK;
}

KZRESULT LKnob::OnHorizontalWheel (const RCPtr<LMouseWheelParam>& param)
{
    Step (param != nullptr && param->direction == 3);
    return KZ_OK;
}

KZRESULT LKnob::ProcessKey (const RCPtr<LKeyParam>& key)
{
    if (key == nullptr)
        return KZ_S_FALSE;
    const std::int32_t code = key->key.code;
    const int id = key->key.GetVirtualKey();
    // The branch for an arrow code without the virtual-key flag: it ends the adjustment, whether
    // or not a KEY_DOWN was sent before.
    if (id >= VKEY_LEFT && id <= VKEY_DOWN && (code & KeyCode::kVirtualKeyFlag) == 0 && code >= 0)
    {
        keyAdjusting = false;
        Distribute (LNotification::Create ("NID_VALUE_CHANGE_KEY_UP", key.Get()));
        return KZ_OK;
    }
    bool up;
    if (key->key == KeyCode (VKEY_RIGHT, 0) || key->key == KeyCode (VKEY_UP, 0))
        up = true;
    else if (key->key == KeyCode (VKEY_LEFT, 0) || key->key == KeyCode (VKEY_DOWN, 0))
        up = false;
    else
        return KZ_S_FALSE;
    // A held key arrives here repeatedly; the flag lets only the first one announce the
    // adjustment, while each of them steps.
    if (! keyAdjusting)
    {
        keyAdjusting = true;
        Distribute (LNotification::Create ("NID_VALUE_CHANGE_KEY_DOWN", key.Get()));
    }
    Step (up);
    return KZ_OK;
}

} // namespace KZ
