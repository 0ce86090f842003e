#pragma once

#include "Defs/KZResult.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"

#include <cstdint>

namespace KZ
{

// What a position or size is measured from. Position fields use
// PositionControl, size fields SizeControl for "a named sibling"; Self only
// exists for sizes.
enum class LayoutReference : std::int32_t
{
    Parent = 0, // "Parent", "Screen"
    Client = 1, // "Client", "Active Window"
    Self = 2,
    PositionControl = 2,
    SizeControl = 3
};

// What a minimum or maximum size refers to; Control names a control (or
// "Children", the children taken together).
enum class LimitReference : std::uint8_t
{
    Self = 0,
    Control = 1
};

enum class TextOverflow : std::int32_t
{
    Clip = 0,
    Expand = 1,
    Wrap = 2 // horizontal only
};

// Placement of one control, as its "SubControl" element gives it. Abs values
// are whole pixels in the skin file but held as doubles.
struct LayoutFields
{
    bool ClipToParent = true;
    std::int32_t Z_Order = 0;
    std::int32_t TabStop = 0;
    bool IsVisible = true;
    bool IsEnabled = true;
    bool XIsDocked = false;
    bool YIsDocked = false;

    float XPlacementAnchor = 0.0f;
    LayoutReference XPositionReference = LayoutReference::Client;
    StringT XPositionControl;
    float XPositionRel = 0.0f;
    double XPositionAbs = 0.0;

    float YPlacementAnchor = 0.0f;
    LayoutReference YPositionReference = LayoutReference::Client;
    StringT YPositionControl;
    float YPositionRel = 0.0f;
    double YPositionAbs = 0.0;

    LayoutReference XSizeReference = LayoutReference::Self;
    StringT XSizeControl;
    float XSizeRel = 0.0f;
    double XSizeAbs = 16.0;

    LayoutReference YSizeReference = LayoutReference::Self;
    StringT YSizeControl;
    float YSizeRel = 0.0f;
    double YSizeAbs = 40.0;

    LimitReference XMinSizeReference = LimitReference::Self;
    StringT XMinSizeControl;
    float XMinSizeRel = 0.0f;
    double XMinSizeAbs = 0.0;

    LimitReference YMinSizeReference = LimitReference::Self;
    StringT YMinSizeControl;
    float YMinSizeRel = 0.0f;
    double YMinSizeAbs = 0.0;

    LimitReference XMaxSizeReference = LimitReference::Self;
    StringT XMaxSizeControl;
    float XMaxSizeRel = 0.0f;
    double XMaxSizeAbs = 0.0;

    LimitReference YMaxSizeReference = LimitReference::Self;
    StringT YMaxSizeControl;
    float YMaxSizeRel = 0.0f;
    double YMaxSizeAbs = 0.0;

    StringT TextDecoration;
    TextOverflow TextOverflowX = TextOverflow::Clip;
    TextOverflow TextOverflowY = TextOverflow::Clip;
    std::int32_t LayoutOrder = 0;
};

// One axis of a placement, as LControl::GetPosition and SetPosition read and
// replace it. Equality is what SetPosition's answer is based on: names count
// only where the reference names a control.
struct PositionSpec
{
    float anchor = 0.0f;
    LayoutReference reference = LayoutReference::Client;
    StringT control;
    float rel = 0.0f;
    double abs = 0.0;
    bool docked = false;

    bool operator== (const PositionSpec& o) const;
    bool operator!= (const PositionSpec& o) const { return ! operator== (o); }
};

struct SizeSpec
{
    LayoutReference reference = LayoutReference::Self;
    StringT control;
    float rel = 0.0f;
    double abs = 0.0;

    bool operator== (const SizeSpec& o) const;
    bool operator!= (const SizeSpec& o) const { return ! operator== (o); }
};

// A minimum or maximum size of one axis.
struct LimitSpec
{
    LimitReference reference = LimitReference::Self;
    StringT control;
    float rel = 0.0f;
    double abs = 0.0;

    bool operator== (const LimitSpec& o) const;
    bool operator!= (const LimitSpec& o) const { return ! operator== (o); }
};

// The counted form that descriptors and controls hold. Fields are copied
// through LayoutFields (counted objects themselves are not assignable).
class LLayoutDescriptor : public virtual LRefCountedObject, public LayoutFields
{
public:
    LLayoutDescriptor() = default;
    LLayoutDescriptor (const LLayoutDescriptor&) = default;
    ~LLayoutDescriptor() override = default;

    LayoutFields& Fields() noexcept { return *this; }
    const LayoutFields& Fields() const noexcept { return *this; }

    // A new descriptor with the same fields.
    RCPtr<LLayoutDescriptor> Clone() const { return RCPtr<LLayoutDescriptor> (new LLayoutDescriptor (*this)); }

    // Assignment for two controls that exchange places: with keepValues this
    // descriptor keeps its visible and enabled flags, every Abs value and its
    // text settings and takes everything else.
    void CopyLayout (const LayoutFields& source, bool keepValues);

    // Axis 0 horizontal, 1 vertical; another axis is reported and gives
    // KZ_E_INVALIDARG, leaving the outputs alone (Set: nothing stored).
    KZRESULT GetPosition (int axis, PositionSpec& position, SizeSpec& size) const;
    KZRESULT SetPosition (int axis, const PositionSpec& position, const SizeSpec& size);
    KZRESULT GetSize (int axis, LimitSpec& minimum, LimitSpec& maximum) const;
    KZRESULT SetSize (int axis, const LimitSpec& minimum, const LimitSpec& maximum);
};

} // namespace KZ
