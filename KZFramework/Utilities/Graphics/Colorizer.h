#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Graphics/CTTypes.h"

namespace KZ
{

// One entry of a skin's "Colorizers" section: a colour, or a linear or radial
// gradient between two colours with start and end points given as fractions
// of the width and height. Only what bitmap recolouring reads; the skin loader
// fills it through FromAttributes.
class LColorizer : public virtual LRefCountedObject
{
public:
    enum Type
    {
        kColor = 0,
        kLinearGradient = 1,
        kRadialGradient = 2
    };

    StringT name;
    std::int32_t type = kColor;
    Color color;
    Color endColor;
    PointT<float> startPoint;
    PointT<float> endPoint;

    // typeText "Color", "LinearGradient" or "RadialGradient" (anything else is
    // a colour); both colours are parsed into all-zero colours, as the skin
    // loader does, so "0xFF0000" is red with alpha 0. Null texts stay zero.
    static RCPtr<LColorizer> FromAttributes (const char* name, const char* typeText, const char* colorText,
                                             const char* endColorText);
};

} // namespace KZ
