/*
 * Copies a control's placement in and out one axis at a time and compares such axis values. The
 * four accessors check the axis, then reach the x or y fields through a struct of references, so a
 * value written through the struct lands in the descriptor itself. Position and wanted size travel
 * together in one pair of calls, minimum and maximum in the other. Exchanging whole placements
 * takes a separate path that works on all fields at once.
 */
#include "ControlBase/LayoutDescriptor.h"

#include "ObjectBase/Assertion.h"

namespace KZ
{

namespace
{

// The fields of one axis, so that both axes share one code path.
struct AxisFields
{
    float& anchor;
    LayoutReference& positionReference;
    StringT& positionControl;
    float& positionRel;
    double& positionAbs;
    bool& docked;
    LayoutReference& sizeReference;
    StringT& sizeControl;
    float& sizeRel;
    double& sizeAbs;
    LimitReference& minReference;
    StringT& minControl;
    float& minRel;
    double& minAbs;
    LimitReference& maxReference;
    StringT& maxControl;
    float& maxRel;
    double& maxAbs;
};

// The braces bind by position, so both lists must follow the member order of AxisFields exactly;
// two fields of the same type exchanged here would still compile and silently mix up, say,
// XSizeRel and XMinSizeRel. The references are valid only as long as l exists.
AxisFields FieldsOf (LayoutFields& l, int axis)
{
    if (axis == 0)
        return { l.XPlacementAnchor, l.XPositionReference, l.XPositionControl, l.XPositionRel, l.XPositionAbs,
                 l.XIsDocked,        l.XSizeReference,     l.XSizeControl,     l.XSizeRel,     l.XSizeAbs,
                 l.XMinSizeReference, l.XMinSizeControl,   l.XMinSizeRel,      l.XMinSizeAbs,  l.XMaxSizeReference,
                 l.XMaxSizeControl,  l.XMaxSizeRel,        l.XMaxSizeAbs };
    return { l.YPlacementAnchor,  l.YPositionReference, l.YPositionControl, l.YPositionRel, l.YPositionAbs,
             l.YIsDocked,         l.YSizeReference,     l.YSizeControl,     l.YSizeRel,     l.YSizeAbs,
             l.YMinSizeReference, l.YMinSizeControl,    l.YMinSizeRel,      l.YMinSizeAbs,  l.YMaxSizeReference,
             l.YMaxSizeControl,   l.YMaxSizeRel,        l.YMaxSizeAbs };
}

bool ValidAxis (int axis)
{
    if (axis == 0 || axis == 1)
        return true;
    KZ_ASSERT (false);
    return false;
}

} // namespace

// The name counts only under PositionControl: two Client specs naming "A" and "B" are equal if the
// rest matches, while under PositionControl they differ. rel, abs and anchor are compared exactly,
// without tolerance.
bool PositionSpec::operator== (const PositionSpec& o) const
{
    return reference == o.reference && (reference != LayoutReference::PositionControl || control == o.control)
           && rel == o.rel && abs == o.abs && anchor == o.anchor && docked == o.docked;
}

// For a size, value 2 is Self, which needs no name; only SizeControl, value 3, brings the name
// into the comparison.
bool SizeSpec::operator== (const SizeSpec& o) const
{
    return reference == o.reference && (reference != LayoutReference::SizeControl || control == o.control)
           && rel == o.rel && abs == o.abs;
}

bool LimitSpec::operator== (const LimitSpec& o) const
{
    return reference == o.reference && (reference != LimitReference::Control || control == o.control)
           && rel == o.rel && abs == o.abs;
}

void LLayoutDescriptor::CopyLayout (const LayoutFields& source, bool keepValues)
{
    // The old values must be copied out before the assignment overwrites them. With an XSizeAbs of
    // 120 here and 80 in source, keepValues ends with 120, while XSizeRel comes from source.
    const LayoutFields kept (Fields());
    Fields() = source;
    if (! keepValues)
        return;
    IsVisible = kept.IsVisible;
    IsEnabled = kept.IsEnabled;
    XPositionAbs = kept.XPositionAbs;
    YPositionAbs = kept.YPositionAbs;
    XSizeAbs = kept.XSizeAbs;
    YSizeAbs = kept.YSizeAbs;
    XMinSizeAbs = kept.XMinSizeAbs;
    YMinSizeAbs = kept.YMinSizeAbs;
    XMaxSizeAbs = kept.XMaxSizeAbs;
    YMaxSizeAbs = kept.YMaxSizeAbs;
    TextDecoration = kept.TextDecoration;
    TextOverflowX = kept.TextOverflowX;
    TextOverflowY = kept.TextOverflowY;
}

KZRESULT LLayoutDescriptor::GetPosition (int axis, PositionSpec& position, SizeSpec& size) const
{
    if (! ValidAxis (axis))
        return KZ_E_INVALIDARG;
    // AxisFields holds non-const references, so constness is cast away to share FieldsOf; this
    // method only reads through them.
    const AxisFields f = FieldsOf (const_cast<LLayoutDescriptor&> (*this), axis);
    position.anchor = f.anchor;
    position.reference = f.positionReference;
    position.control = f.positionControl;
    position.rel = f.positionRel;
    position.abs = f.positionAbs;
    position.docked = f.docked;
    size.reference = f.sizeReference;
    size.control = f.sizeControl;
    size.rel = f.sizeRel;
    size.abs = f.sizeAbs;
    return KZ_OK;
}

KZRESULT LLayoutDescriptor::SetPosition (int axis, const PositionSpec& position, const SizeSpec& size)
{
    if (! ValidAxis (axis))
        return KZ_E_INVALIDARG;
    // A const AxisFields fixes which fields are referred to, not their contents, so the
    // assignments below write into this descriptor.
    const AxisFields f = FieldsOf (*this, axis);
    f.anchor = position.anchor;
    f.positionReference = position.reference;
    f.positionControl = position.control;
    f.positionRel = position.rel;
    f.positionAbs = position.abs;
    f.docked = position.docked;
    f.sizeReference = size.reference;
    f.sizeControl = size.control;
    f.sizeRel = size.rel;
    f.sizeAbs = size.abs;
    return KZ_OK;
}

// Handles the limits, not the size itself, which GetPosition returns.
KZRESULT LLayoutDescriptor::GetSize (int axis, LimitSpec& minimum, LimitSpec& maximum) const
{
    if (! ValidAxis (axis))
        return KZ_E_INVALIDARG;
    const AxisFields f = FieldsOf (const_cast<LLayoutDescriptor&> (*this), axis);
    minimum.reference = f.minReference;
    minimum.control = f.minControl;
    minimum.rel = f.minRel;
    minimum.abs = f.minAbs;
    maximum.reference = f.maxReference;
    maximum.control = f.maxControl;
    maximum.rel = f.maxRel;
    maximum.abs = f.maxAbs;
    return KZ_OK;
}

KZRESULT LLayoutDescriptor::SetSize (int axis, const LimitSpec& minimum, const LimitSpec& maximum)
{
    if (! ValidAxis (axis))
        return KZ_E_INVALIDARG;
    const AxisFields f = FieldsOf (*this, axis);
    f.minReference = minimum.reference;
    f.minControl = minimum.control;
    f.minRel = minimum.rel;
    f.minAbs = minimum.abs;
    f.maxReference = maximum.reference;
    f.maxControl = maximum.control;
    f.maxRel = maximum.rel;
    f.maxAbs = maximum.abs;
    return KZ_OK;
}

} // namespace KZ
