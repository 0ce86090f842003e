#pragma once

#include "Controls/Panel.h"

namespace KZ
{

class LButton;

// A thumb moving along the straight track between the parts "thumbStart"
// and "thumbEnd", which the skin may place at any angle. The thumb is a
// button made as a copy of "thumbStart"; both markers are hidden. The value
// (0 at the start, 1 at the end, scaled 0..127) follows a thumb drag, a
// held pointer (steps towards it), a click, the wheel and the arrow keys.
// Also sends "NID_VALUE_CHANGE_CAPTURE" around drags and
// "NID_VALUE_CHANGE_KEY_DOWN"/"NID_VALUE_CHANGE_KEY_UP" around key changes.
// Looks: 0 normal, 1 containing the focus, 2 disabled. Skin class
// "Framework.Slider". Message thread only.
class LSlider : public LPanel
{
public:
    typedef LNotificationHandler<LSlider> SliderHandler;
    static constexpr const char* kClassName = "Framework.Slider";

    LSlider (const RCPtr<LControl>& parent, const StringT& name);
    ~LSlider() override;

    // Sets the value and moves the thumb; the value afterwards.
    virtual double SetValueAndThumb (double normalizedValue);
    // The value at the thumb's place.
    virtual double ValueFromThumb();
    // Puts the thumb where the value says; nothing during a drag.
    virtual void PositionThumb();
    // The nearest point of the track to a thumb position.
    virtual PointT<std::int32_t> ConstrainToTrack (const PointT<double>& point);
    // Distance of the point from the start over the track's length; 0 for
    // a track of no length.
    virtual double FractionAlongTrack (const PointT<double>& point);
    virtual double GetValue();
    // One approach step (at most approachStep) towards a pointer position.
    void MoveTowardsPoint (const PointT<double>& point);

    // During a thumb drag the value is held back until the drag ends.
    double SetValue (double normalizedValue) override;
    KZRESULT EndRectangleChange() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    KZRESULT OnVerticalWheel (const RCPtr<LMouseWheelParam>& param) override;
    KZRESULT OnHorizontalWheel (const RCPtr<LMouseWheelParam>& param) override;
    void OnLeftClicked (const RCPtr<LMouseButtonParam>& param) override;
    KZRESULT OnUnhandledChildKey (const RCPtr<LKeyParam>& key) override;
    void ProcessIdle() override;
    KZRESULT Initialize() override;
    KZRESULT AttachChild (const RCPtr<LControl>& child, const RCPtr<LControlDescriptor>& descriptor) override;
    KZRESULT PostInitialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;

    NotificationHandlerResultCode OnThumbMouseMove (const RCPtr<LNotificationDistributor>& sender,
                                                    const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnThumbLeftDrag (const RCPtr<LNotificationDistributor>& sender,
                                                   const ConstRCPtr<LNotification>& notification);

    const RCPtr<LButton>& GetThumb() const { return thumb; }
    bool IsDragging() const { return dragging; }

    // The largest change of one approach step, normalised.
    double approachStep = 0.1;

private:
    RCPtr<LControlDescriptor> MakeThumbDescriptor();
    void DistributeKeyDown (const RCPtr<LKeyParam>& key);
    void MoveThumbTo (const PointT<std::int32_t>& point);

    RCPtr<SliderHandler> sliderHandler;
    RCPtr<LButton> thumb;
    RCPtr<LControl> startMarker;
    RCPtr<LControl> endMarker;
    bool dragging = false;
    PointT<std::int32_t> grabOffset;
    bool approachActive = false;
    double lastApproachCheck = 0.0;
    double timeToNextStep = 0.0;
    double pendingValue = -1.0;
    bool keyDownSent = false;
    PointT<std::int32_t> anchorOffset;
};

} // namespace KZ
