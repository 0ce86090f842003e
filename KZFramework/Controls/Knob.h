#pragma once

#include "ControlBase/Control.h"

namespace KZ
{

// A rotary control drawn as a film strip: looks 0 .. frameCount - 1 show
// the knob from its minimum to its maximum, an empty look ends them, and
// the two looks after it (both optional) are laid over every frame while
// the knob has the focus or is disabled. Dragging turns it, either linearly
// (right and up turn it up; Ctrl for fine steps) or radially (it follows
// the pointer's angle around its centre); the wheel and the arrow keys step
// it by 1 of its 0..127 range. Skin class "Framework.Knob".
class LKnob : public LControl
{
public:
    static constexpr const char* kClassName = "Framework.Knob";

    LKnob (const RCPtr<LControl>& parent, const StringT& name);
    ~LKnob() override;

    KZRESULT Initialize() override;
    KZRESULT PostInitialize() override;
    // Held until the end of a running left drag (the latest wins).
    double SetValue (double normalizedValue) override;
    void OnValueChanged() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    void OnMouseMoved (const RCPtr<LPointWithModifiersParam>& param) override;
    KZRESULT OnVerticalWheel (const RCPtr<LMouseWheelParam>& param) override;
    KZRESULT OnHorizontalWheel (const RCPtr<LMouseWheelParam>& param) override;
    // 0 when the key was used, 1 when not.
    KZRESULT ProcessKey (const RCPtr<LKeyParam>& key) override;

    std::int32_t GetGestureMode() const { return gestureMode; }
    std::int32_t GetLinearFullRange() const { return linearFullRange; }
    double GetRadialStartAngle() const { return radialStartAngle; }
    double GetRadialEndAngle() const { return radialEndAngle; }
    double GetFineAdjustMultiplier() const { return fineAdjustMultiplier; }
    std::uint32_t GetFrameCount() const { return frameCount; }
    PointT<std::int32_t> GetCentre() const { return centre; }
    std::int32_t GetFocusLookIndex() const { return focusLookIndex; }
    std::int32_t GetDisabledLookIndex() const { return disabledLookIndex; }
    double GetPendingValue() const { return pendingValue; }
    bool IsKeyAdjusting() const { return keyAdjusting; }

protected:
    // The value for the pointer's angle around the centre.
    void ApplyRadial (const PointT<std::int32_t>& point);
    // One step of the range up or down, through SetValue.
    void Step (bool up);
    // The look's client-part bitmap (none: removes the overlays) over every
    // frame, from the last to the first.
    void SetFrameOverlays (std::int32_t lookIndex);

    std::int32_t gestureMode = 0;
    std::int32_t linearFullRange = 0;
    double radialStartAngle = 0.0;
    double radialEndAngle = 0.0;
    double fineAdjustMultiplier = 0.0;
    std::uint32_t frameCount = 0;
    PointT<std::int32_t> lastPoint;
    PointT<std::int32_t> previousPoint;
    PointT<std::int32_t> centre;
    double pendingValue = -1.0;
    std::int32_t focusLookIndex = -1;
    std::int32_t disabledLookIndex = -1;
    bool keyAdjusting = false;
};

} // namespace KZ
