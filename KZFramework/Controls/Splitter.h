#pragma once

#include "ControlBase/Control.h"

namespace KZ
{

// The base of the splitters: a bar between two areas of its parent that the
// user drags to share the space. Orientation 1 for a vertical bar
// (LSplitterV), 0 for a horizontal one (LSplitterH). Message thread only.
class LSplitterBase : public LControl
{
public:
    int GetOrientation() const { return mOrientation; }
    const RCPtr<LControl>& GetDraggedControl() const { return mDraggedControl; }

protected:
    LSplitterBase (const RCPtr<LControl>& parent, const StringT& name, int orientation);
    ~LSplitterBase() override;

    int mOrientation;
    // Recorded when a drag starts.
    RectT<double> mDragStartRect;
    PointT<double> mDragStartPoint;
    RCPtr<LControl> mDraggedControl;
    double mDragMinimum = 0.0;
    double mDragMaximum = 0.0;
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
