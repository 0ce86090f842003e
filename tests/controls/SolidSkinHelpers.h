// Skin text of one-colour parts and looks for pages on the simulated
// display, whose pixels a test can name.
#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <string>

namespace KZTest
{

// A colorizer "C<name>" of one colour.
inline std::string Solid (const char* name, juce::uint32 argb)
{
    return std::string ("<Colorizer Name=\"C") + name + "\" ColorType=\"Color\" Color=\"0x"
           + juce::String::toHexString (static_cast<int> (argb)).toUpperCase().toStdString() + "\"/>";
}

// A stretched one-pixel part "P<name>" coloured by "C<name>".
inline std::string SolidPart (const char* name)
{
    return std::string ("<Part Name=\"P") + name + "\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"C"
           + name + "\"/>";
}

// One entry of a look list.
inline std::string Entry (const char* look, int index)
{
    return std::string ("<Look Name=\"") + look + "\" Index=\"" + std::to_string (index) + "\"/>";
}

// A look list naming its looks in index order.
inline std::string LookList (const char* name, std::initializer_list<const char*> looks)
{
    std::string list = std::string ("<LookList Name=\"") + name + "\" NumLooks=\"" + std::to_string (looks.size()) + "\">";
    int index = 0;
    for (const char* look : looks)
        list += Entry (look, index++);
    return list + "</LookList>";
}

// A SubControl with absolute placement and its own look list of count looks.
inline std::string Control (const char* className, const std::string& name, int x, int y, int w, int h,
                            const char* looks, int count, const std::string& inner = "",
                            const std::string& attributes = "")
{
    return std::string ("<SubControl Class=\"") + className + "\" Name=\"" + name + "\" XPositionAbs=\""
           + std::to_string (x) + "\" YPositionAbs=\"" + std::to_string (y) + "\" XSizeAbs=\"" + std::to_string (w)
           + "\" YSizeAbs=\"" + std::to_string (h) + "\" " + attributes + "><Skin Name=\"s\"/>" + "<LookList Name=\""
           + looks + "\" NumLooks=\"" + std::to_string (count) + "\"/>" + inner + "</SubControl>";
}

} // namespace KZTest
