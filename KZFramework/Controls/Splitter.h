#pragma once

#include "ControlBase/Control.h"

namespace KZ
{

// The base of the splitters: a bar between sibling areas of its parent that
// the user drags to share the room between them. Its position along the
// moving axis names a sibling, the reference (relative factor 1, anchor 0),
// so the bar sits on the reference's far edge; dragging resizes the
// reference and the layout moves the bar and the siblings that refer to it.
// The minimum and maximum sizes of the reference and of those siblings
// bound the movement. Orientation 1 for a vertical bar moving along x
// (LSplitterV), 0 for a horizontal one moving along y (LSplitterH).
// Looks: 0 normal, 1 pointer over, 2 dragged over, 3 focused, 4 focused
// over (or focused dragged off), 5 focused dragged over, 6 disabled.
// Message thread only.
class LSplitterBase : public LControl
{
public:
    int GetOrientation() const { return mOrientation; }
    // The moving axis: 0 x, 1 y.
    int GetAxis() const { return mOrientation == 1 ? 0 : 1; }
    const RCPtr<LControl>& GetDraggedControl() const { return mDraggedControl; }
    // The pointer range of the running drag along the axis (parent coordinates).
    double GetDragMinimum() const { return mDragMinimum; }
    double GetDragMaximum() const { return mDragMaximum; }

    KZRESULT UpdateLayout() override;
    void OnDragStart() override;
    void OnDragStep (const RCPtr<LPointWithModifiersParam>& param) override;
    void OnDragEnd() override;
    void AdjustDragBounds (RectT<double>& bounds) override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& conditions) override;
    KZRESULT Initialize() override;

    // No limit along the axis.
    static constexpr double kUnlimited = 4503599627370496.0;

protected:
    LSplitterBase (const RCPtr<LControl>& parent, const StringT& name, int orientation);
    ~LSplitterBase() override;

private:
    void UpdateLook();
    // The sibling the position along the axis names with factor 1 and anchor
    // 0; empty (reported when named wrongly or missing) otherwise.
    RCPtr<LControl> FindReference (const PositionSpec& position);
    // How far the bar may go either way from pos for the reference (lo, hi).
    void ApplyReferenceLimits (LControl& reference, double pos, double& lo, double& hi);
    // Whether the sibling's spec along the axis names this bar; side 0 when it
    // ends at the bar, 1 when it begins after it.
    bool RefersToMe (LControl& sibling, int& side) const;
    // The control's minimum and maximum lengths along the axis.
    void LengthLimits (LControl& control, double& minimum, double& maximum);
    // Narrows lo and hi so that a sibling of that length, on that side of
    // the bar at pos, keeps within its limits.
    void ApplySiblingLimits (LControl& sibling, int side, double length, double pos, double& lo, double& hi);
    template <class Visit>
    void ForEachReferringSibling (Visit visit);

    int mOrientation;
    // Pointer range of the running drag along the axis.
    double mDragMinimum = 0.0;
    double mDragMaximum = 0.0;
    // The own position along the axis while a drag makes it fixed.
    double mSavedPositionAbs = 0.0;
    float mSavedPositionRel = 0.0f;
    RCPtr<LControl> mDraggedControl;
    double mSavedReferenceSize = 0.0;
};

// Skin class "Framework.SplitterV".
class LSplitterV : public LSplitterBase
{
public:
    static constexpr const char* kClassName = "Framework.SplitterV";

    LSplitterV (const RCPtr<LControl>& parent, const StringT& name);
    ~LSplitterV() override;
};

// Skin class "Framework.SplitterH".
class LSplitterH : public LSplitterBase
{
public:
    static constexpr const char* kClassName = "Framework.SplitterH";

    LSplitterH (const RCPtr<LControl>& parent, const StringT& name);
    ~LSplitterH() override;
};

} // namespace KZ
