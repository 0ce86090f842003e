/*
 * Builds a colouriser from attribute texts. A null or unknown type word keeps the type set at
 * construction, and a null colour text, or one without 2, 6 or 8 digits, keeps that colour.
 */
#include "Utilities/Graphics/Colorizer.h"

#include <cstring>

namespace KZ
{

RCPtr<LColorizer> LColorizer::FromAttributes (const char* name, const char* typeText, const char* colorText,
                                              const char* endColorText)
{
    RCPtr<LColorizer> c (new LColorizer);
    c->name = StringT (name != nullptr ? name : "");
    if (typeText != nullptr && std::strcmp (typeText, "LinearGradient") == 0)
        c->type = kLinearGradient;
    else if (typeText != nullptr && std::strcmp (typeText, "RadialGradient") == 0)
        c->type = kRadialGradient;
    c->color.SetFromString (colorText);
    c->endColor.SetFromString (endColorText);
    return c;
}

} // namespace KZ
