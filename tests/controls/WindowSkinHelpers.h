// Skin text for the pages on the simulated display: solid colours, looks,
// look lists and placed controls, and a count of dark (text) pixels.
#pragma once

#include "SolidSkinHelpers.h"

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace KZTest
{

inline std::string Colour (const char* name, const char* argb)
{
    return std::string ("<Colorizer Name=\"C") + name + "\" ColorType=\"Color\" Color=\"" + argb + "\"/>";
}

inline std::string Look (const char* name, const std::string& inner)
{
    return std::string ("<Look Name=\"") + name + "\">" + inner + "</Look>";
}

// The look at the indexes first to last of a look list.
inline std::string Entries (const char* look, int first, int last)
{
    std::string out;
    for (int i = first; i <= last; ++i)
        out += std::string ("<Look Name=\"") + look + "\" Index=\"" + std::to_string (i) + "\"/>";
    return out;
}

inline std::string LookList (const char* name, int count, const std::string& entries)
{
    return std::string ("<LookList Name=\"") + name + "\" NumLooks=\"" + std::to_string (count) + "\">" + entries
           + "</LookList>";
}

inline std::string Control (const std::string& className, const char* name, int x, int y, int w, int h,
                            const char* looks, const std::string& attributes = "", const std::string& inner = "")
{
    return "<SubControl Class=\"" + className + "\" Name=\"" + name + "\" XPositionAbs=\"" + std::to_string (x)
           + "\" YPositionAbs=\"" + std::to_string (y) + "\" XSizeAbs=\"" + std::to_string (w) + "\" YSizeAbs=\""
           + std::to_string (h) + "\" " + attributes + "><Skin Name=\"s\" LookList=\"" + looks + "\"/>" + inner
           + "</SubControl>";
}

// Dark pixels (text) in a band of the frame.
inline int InkIn (const juce::Image& image, int x0, int y0, int x1, int y1)
{
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (image.getPixelAt (x, y).getBrightness() < 0.4f)
                ++count;
    return count;
}

} // namespace KZTest
