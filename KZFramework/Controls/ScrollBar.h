#pragma once

#include "ControlBase/Control.h"

namespace KZ
{

class LButton;

// The scroll bar. Its value is the control's normalised value (0 at the top
// or left end) over a scaled range, linear 0..100 until a scroll view sets
// its own. Parts from the skin: "dec" and "inc" buttons that step by the
// line step and repeat while held, and a "channel" holding the "thumb"
// button. The thumb's length shows the visible proportion and dragging it
// sets the value; pressing the channel beside the thumb pages towards the
// pointer and repeats while the pointer stays there. Arrow, page, Home and
// End keys step the value. Skin class "Framework.ScrollBar". Message thread
// only.
class LScrollbar : public LControl
{
public:
    typedef LNotificationHandler<LScrollbar> ScrollbarHandler;
    static constexpr const char* kClassName = "Framework.ScrollBar";

    LScrollbar (const RCPtr<LControl>& parent, const StringT& name);
    ~LScrollbar() override;

    // Held back as the pending value while the thumb is dragged.
    double SetValue (double normalizedValue) override;
    // Keeps the scaled value.
    KZRESULT SetValueRange (int scaleType, double minimum, double maximum) override;
    KZRESULT EndRectangleChange() override;
    void ProcessIdle() override;
    KZRESULT Initialize() override;
    KZRESULT PostInitialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;

    // Clamps to 0..1 and moves the thumb; the stored value.
    double SetValueImmediate (double normalizedValue);
    double SetThumbProportion (double proportion);
    void SetLineStep (double step);
    void SetPageStep (double step);
    KZRESULT LineStep (bool forward);
    KZRESULT PageStep (bool forward);
    // Which keys the bar answers: 0x1 up, 0x2 down, 0x4 left, 0x8 right,
    // 0x10 page up, 0x20 page down, 0x40 home, 0x80 end.
    KZRESULT SetKeyboardFlags (std::uint32_t flags);
    // 1 from the track start up to the thumb's start, 2 from the thumb's
    // end up to the track end (bounds included), else 0; a point in the
    // channel's client area.
    int HitTestChannel (const PointT<double>& point);

    NotificationHandlerResultCode OnChannelLeftDrag (const RCPtr<LNotificationDistributor>& sender,
                                                     const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnChannelHover (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnThumbMouseMove (const RCPtr<LNotificationDistributor>& sender,
                                                    const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnThumbLeftDrag (const RCPtr<LNotificationDistributor>& sender,
                                                   const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnButtonAutoRepeat (const RCPtr<LNotificationDistributor>& sender,
                                                      const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnBarSiblingKey (const RCPtr<LNotificationDistributor>& sender,
                                                   const ConstRCPtr<LNotification>& notification);

    bool IsVertical() const { return mVertical; }
    bool IsDragging() const { return mDragging; }
    int GetPressedPart() const { return mPressedPart; }
    double GetLineStep() const { return mLineStep; }
    double GetPageStep() const { return mPageStep; }
    double GetThumbProportion() const { return mThumbProportion; }
    double GetThumbLength() const { return mThumbLength; }
    double GetMinimumThumbLength() const { return mMinimumThumbLength; }
    double GetTrackStart() const { return mTrackStart; }
    double GetTrackEnd() const { return mTrackEnd; }
    double GetPendingValue() const { return mPendingValue; }
    const RCPtr<LButton>& GetThumb() const { return mThumb; }
    const RCPtr<LControl>& GetChannel() const { return mChannel; }

protected:
    void UpdateThumbLength();
    void PositionThumb();
    void ValueFromThumb();
    void UpdateChannelLook();
    void ResetChannelLook();
    bool IsPressedPartUnderPointer();
    // The pointer in the channel's client area.
    PointT<double> PointerInChannel();
    // The thumb placed at "at" along the bar's axis.
    void PlaceThumb (double at, double length);
    int Axis() const { return mVertical ? 1 : 0; }

    RCPtr<ScrollbarHandler> mHandler;
    bool mVertical = true;
    RCPtr<LButton> mThumb;
    RCPtr<LControl> mChannel;
    double mLineStep = 0.02;
    double mPageStep = 0.2;
    double mThumbProportion = 0.1;
    double mMinimumThumbLength = 10.0;
    double mThumbLength = 0.0;
    double mTrackStart = 0.0;
    double mTrackEnd = 0.0;
    double mTrackOffset = 0.0;
    bool mDragging = false;
    PointT<std::int32_t> mGrabOffset;
    int mPressedPart = 0;
    double mRepeatInterval = 0.2;
    double mRepeatDelay = 0.4;
    double mLastRepeatCheck = 0.0;
    double mTimeToNextRepeat = 0.0;
    double mPendingValue = -1.0;
    std::uint32_t mKeyFlags = 0;
};

} // namespace KZ
