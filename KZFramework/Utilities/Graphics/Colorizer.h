#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Graphics/CTTypes.h"

#include <cstdint>

namespace KZ
{

// How a colouriser fills: "LinearGradient", "RadialGradient", any other word
// a plain colour.
enum class ColorizerType : std::int32_t
{
    Color = 0,
    LinearGradient = 1,
    RadialGradient = 2
};

// One "Colorizer" of a skin: a colour, or a gradient from Color to
// GradientEndColor between a start and an end point given as fractions of
// the filled width and height. Filled once by the skin loader, then only read.
class LColorizer : public virtual LRefCountedObject
{
public:
    LColorizer (const StringT& name, ColorizerType type, const KZ::Color& color, const PointT<float>& start,
                const PointT<float>& end, const KZ::Color& endColor)
        : Name (name), ColorType (type), Color (color), GradientEndColor (endColor), GradientStartX (start.x),
          GradientStartY (start.y), GradientEndX (end.x), GradientEndY (end.y)
    {
    }
    ~LColorizer() override = default;

    StringT Name;
    ColorizerType ColorType = ColorizerType::Color;
    KZ::Color Color;
    KZ::Color GradientEndColor;
    float GradientStartX = 0.0f;
    float GradientStartY = 0.0f;
    float GradientEndX = 0.0f;
    float GradientEndY = 0.0f;
};

} // namespace KZ
