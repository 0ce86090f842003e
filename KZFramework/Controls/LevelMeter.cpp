/*
 * Shows a level, a peak and a clip count by resizing one child, moving another and setting the
 * value of a third. Initialize finds the children, and PostInitialize records the skin's peak
 * positions before anything moves and then draws the stored value. Updates meet in SetLevels: a
 * plain value change gets there through OnValueChanged, and SetLevels itself sets the value under
 * a flag that stops it from coming round again. The clip button's clicks reach the meter through
 * its own handler, which is registered only while the light is latched.
 */
#include "Controls/LevelMeter.h"

#include <cmath>

namespace KZ
{

LLevelMeter::LLevelMeter (const RCPtr<LControl>& parent, const StringT& name) : LControl (parent, name) {}

LLevelMeter::~LLevelMeter() = default;

KZRESULT LLevelMeter::Initialize()
{
    const KZRESULT result = LControl::Initialize();
    if (mMeterHandler == nullptr)
        mMeterHandler = new MeterHandler (this);
    KZ_ASSERT (mMeterHandler != nullptr);

    mPeakIndicator = RCPtr<LPanel> (FindChild ("peakLo"));
    if (mPeakIndicator != nullptr)
        mPeakIndicator->SetUseParentToolTip (true);
    mActiveOverlay = RCPtr<LPanel> (FindChild ("activeOverlay"));
    if (mActiveOverlay != nullptr)
        mActiveOverlay->SetUseParentToolTip (true);
    mClipButton = FindChild ("clipButton");
    mPartsLookedUp = true;
    // An incomplete skin: one report, then the meter updates what it has.
    KZ_ASSERT (mActiveOverlay != nullptr && mClipButton != nullptr);
    return result;
}

KZRESULT LLevelMeter::PostInitialize()
{
    // 1 is vertical and is also the axis number passed to the layout calls; a square meter counts
    // as horizontal.
    mOrientation = mRect.height > mRect.width ? 1 : 0;
    if (mPeakIndicator != nullptr)
    {
        mPeakIndicator->SetVisible (false);
        mPeakIndicator->SetNotFocusable (true);
        // Both marks are read from the skin before the first SetLevels moves the indicator,
        // because the travel is their distance.
        mPeakLowPoint = PointT<double> (mPeakIndicator->GetRect().x, mPeakIndicator->GetRect().y);
        if (RCPtr<LControl> high = FindChild ("peakHi"))
        {
            high->SetVisible (false);
            high->SetNotFocusable (true);
            mPeakHighPoint = PointT<double> (high->GetRect().x, high->GetRect().y);
        }
        else
        {
            // Without the far mark there is no travel to show the peak on.
            KZ_ASSERT (false);
            mPeakIndicator = nullptr;
        }
    }
    if (mActiveOverlay != nullptr)
    {
        mActiveOverlay->SetVisible (false);
        mActiveOverlay->SetNotFocusable (true);
    }
    if (mClipButton != nullptr)
        mClipButton->SetNotFocusable (true);
    SetNotFocusable (true);
    OnValueChanged();
    return KZ_OK;
}

void LLevelMeter::OnValueChanged()
{
    // SetLevels calls SetValue, which leads back here. Without the flag that inner call would run
    // SetLevels again with a peak of 0 and hide the peak.
    if (! mUpdating)
        SetLevels (mClipCount, mValue, 0.0);
}

NotificationHandlerResultCode LLevelMeter::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                           const ConstRCPtr<LNotification>& notification)
{
    if (mCreated && mMeterHandler != nullptr)
        if (const NotificationHandlerResultCode result = mMeterHandler->Dispatch (sender, notification))
            return result;
    return LControl::OnNotification (sender, notification);
}

KZRESULT LLevelMeter::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    if (mMeterHandler != nullptr)
        mMeterHandler->RemoveHandler (sender, name);
    return LControl::UnregisterNotification (sender, name);
}

KZRESULT LLevelMeter::SetLevels (std::int32_t clipCount, double level, double peak)
{
    // A level that is no number shows nothing rather than a part at NaN.
    if (! std::isfinite (level))
        level = 0.0;
    if (! std::isfinite (peak))
        peak = 0.0;
    if (mClipButton != nullptr)
    {
        // Any difference lights it, a lower count too. With 3 stored, a call with 4 lights it and
        // a second call with 4 darkens it again, unless it is latched.
        if (clipCount != mClipCount)
            mClipButton->SetValue (1.0);
        else if (! mClipLatched)
            mClipButton->SetValue (0.0);
    }
    mClipCount = clipCount;

    mUpdating = true;
    SetValue (level);
    mUpdating = false;

    // Before the parts were looked up only the value is kept; PostInitialize
    // draws it.
    if (! mPartsLookedUp)
        return KZ_OK;

    const int axis = mOrientation;
    if (mActiveOverlay != nullptr)
    {
        // Horizontally the part is as long as the level, 50 of 200 pixels at 0.25. Vertically it
        // covers the rest, 150 of 200 at 0.25, and disappears at full level.
        const double length = std::round (axis == 0 ? level * mRect.width : (1.0 - level) * mRect.height);
        if (length > 0.0)
        {
            mActiveOverlay->SetVisible (true);
            PositionSpec position;
            SizeSpec size;
            mActiveOverlay->GetPosition (axis, position, size);
            // With Self as reference, abs is the length in pixels itself.
            size.reference = LayoutReference::Self;
            size.abs = length;
            mActiveOverlay->SetPosition (axis, position, size);
        }
        else
            mActiveOverlay->SetVisible (false);
    }

    if (mPeakIndicator != nullptr)
    {
        const double travel = axis == 0 ? mPeakHighPoint.x - mPeakLowPoint.x : mPeakHighPoint.y - mPeakLowPoint.y;
        // The offset has a sign: with the low mark at y 180 and the high one at 20, a peak of 0.5
        // gives -80. That is why the test below is for non-zero and not for positive.
        const double offset = std::round (travel * peak);
        if (offset != 0.0)
        {
            mPeakIndicator->SetVisible (true);
            PositionSpec position;
            SizeSpec size;
            mPeakIndicator->GetPosition (axis, position, size);
            position.abs = offset;
            mPeakIndicator->SetPosition (axis, position, size);
        }
        else
            mPeakIndicator->SetVisible (false);
    }
    return KZ_OK;
}

KZRESULT LLevelMeter::SetLevel (double level, double peak)
{
    return SetLevels (mClipCount, level, peak);
}

KZRESULT LLevelMeter::SetClipLatched (bool latched)
{
    if (mClipButton == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    // Comes before the early return, so a call that doesn't change the latch still darkens the
    // light.
    mClipButton->SetValue (0.0);
    if (latched == mClipLatched)
        return KZ_OK;
    mClipLatched = latched;
    const RCPtr<LNotificationDistributor> button (mClipButton.Get());
    // The handler is registered on a change of the latch only, so it is never added twice for the
    // button.
    if (latched)
        KZ_ASSERT (mMeterHandler != nullptr
                   && mMeterHandler->AddHandler (&LLevelMeter::OnClipButtonClicked, button, "NID_LEFT_CLICK") >= 0);
    else
        KZ_ASSERT (mMeterHandler != nullptr && mMeterHandler->UnregisterHandler (button, "NID_LEFT_CLICK") >= 0);
    return KZ_OK;
}

bool LLevelMeter::IsClipLit()
{
    return mClipButton != nullptr && mClipButton->GetValue() >= 0.5;
}

NotificationHandlerResultCode LLevelMeter::OnClipButtonClicked (const RCPtr<LNotificationDistributor>&,
                                                                const ConstRCPtr<LNotification>&)
{
    // A click on a dark light is consumed as well, but only one that puts a lit light out is
    // announced.
    if (mClipButton != nullptr && mClipButton->GetValue() >= 0.5)
    {
        mClipButton->SetValue (0.0);
        Distribute (LNotification::Create ("NID_CLIPLIGHT_UNLATCHED"));
    }
    return 1;
}

} // namespace KZ
