// Skins with coloured looks for the drawing and value suites, and the test
// classes that stand in for the tool-tip and popup-menu controls.
#pragma once

#include "ControlBase/ControlPopups.h"
#include "ControlTreeHelpers.h"

#include <string>

namespace KZTest
{

// Colourisers Red, Blue, Green, Half (red at alpha 128); 1 x 1 stretched
// parts of each; looks LRed, LBlue, LGreen (whole client), LFrame (client
// Red inset 3, 2, -3, -2 with a 10 wide Blue frame part centred) and LText
// (Red client, text area 2 .. W-2 drawn Blue); look lists L1 (LRed), L2
// (LRed, LBlue), L3 (LRed, LBlue, LGreen), LT (LText), LF (LFrame), LTB
// (LText, LBlue).
inline std::string ColourSkinOf (const std::string& topLevel, const std::string& skinAttributes = "")
{
    return "<R><Skins><Colorizers>"
           "<Colorizer Name=\"Red\" ColorType=\"Color\" Color=\"0xFFFF0000\"/>"
           "<Colorizer Name=\"Blue\" ColorType=\"Color\" Color=\"0xFF0000FF\"/>"
           "<Colorizer Name=\"Green\" ColorType=\"Color\" Color=\"0xFF00FF00\"/>"
           "</Colorizers><Parts>"
           "<Part Name=\"PRed\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"Red\"/>"
           "<Part Name=\"PBlue\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"Blue\"/>"
           "<Part Name=\"PGreen\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"Green\"/>"
           "<Part Name=\"PBar\" Width=\"10\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"Blue\"/>"
           "</Parts><Looks>"
           "<Look Name=\"LRed\"><ClientPart Name=\"PRed\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" "
           "OffsetBottom=\"0\"/></Look>"
           "<Look Name=\"LBlue\"><ClientPart Name=\"PBlue\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" "
           "OffsetBottom=\"0\"/></Look>"
           "<Look Name=\"LGreen\"><ClientPart Name=\"PGreen\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" "
           "OffsetBottom=\"0\"/></Look>"
           "<Look Name=\"LFrame\"><ClientPart Name=\"PRed\" OffsetLeft=\"3\" OffsetTop=\"2\" OffsetRight=\"-3\" "
           "OffsetBottom=\"-2\"/><NonClientParts><NonClientPart Name=\"PBar\" OffsetTop=\"0\" OffsetBottom=\"0\"/>"
           "</NonClientParts></Look>"
           "<Look Name=\"LText\"><ClientPart Name=\"PRed\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" "
           "OffsetBottom=\"0\"/><TextProperties TextLeftRel=\"0\" TextLeftAbs=\"2\" TextRightRel=\"1\" "
           "TextRightAbs=\"-2\" TextHAlign=\"0\" TextTopRel=\"0\" TextTopAbs=\"0\" TextBottomRel=\"1\" "
           "TextBottomAbs=\"0\" TextVAlign=\"0\" TextForegroundPart=\"PBlue\"/></Look>"
           "</Looks><LookLists>"
           "<LookList Name=\"L1\" NumLooks=\"1\"><Look Name=\"LRed\" Index=\"0\"/></LookList>"
           "<LookList Name=\"L2\" NumLooks=\"2\"><Look Name=\"LRed\" Index=\"0\"/><Look Name=\"LBlue\" Index=\"1\"/>"
           "</LookList>"
           "<LookList Name=\"L3\" NumLooks=\"3\"><Look Name=\"LRed\" Index=\"0\"/><Look Name=\"LBlue\" Index=\"1\"/>"
           "<Look Name=\"LGreen\" Index=\"2\"/></LookList>"
           "<LookList Name=\"LT\" NumLooks=\"1\"><Look Name=\"LText\" Index=\"0\"/></LookList>"
           "<LookList Name=\"LF\" NumLooks=\"1\"><Look Name=\"LFrame\" Index=\"0\"/></LookList>"
           "<LookList Name=\"LTB\" NumLooks=\"2\"><Look Name=\"LText\" Index=\"0\"/>"
           "<Look Name=\"LBlue\" Index=\"1\"/></LookList>"
           "</LookLists><Skin Name=\"S\" "
           + skinAttributes + ">" + topLevel + "</Skin></Skins></R>";
}

// A SubControl with a look list and absolute placement.
inline std::string Placed (const std::string& className, const std::string& name, const std::string& lookList,
                           int x, int y, int w, int h, const std::string& attributes = "",
                           const std::string& inner = "")
{
    return "<SubControl Class=\"" + className + "\" Name=\"" + name + "\" XPositionAbs=\"" + std::to_string (x)
           + "\" YPositionAbs=\"" + std::to_string (y) + "\" XSizeAbs=\"" + std::to_string (w) + "\" YSizeAbs=\""
           + std::to_string (h) + "\" " + attributes + "><Skin Name=\"s\" LookList=\"" + lookList + "\"/>" + inner
           + "</SubControl>";
}

// Stands in for the tool-tip control.
class LTestToolTip : public KZ::LPanel, public KZ::IToolTip
{
public:
    LTestToolTip (const KZ::RCPtr<KZ::LControl>& parent, const KZ::StringT& name) : LPanel (parent, name) {}
    KZ::KZRESULT Start() override
    {
        ++starts;
        return KZ::KZ_OK;
    }
    KZ::KZRESULT Hide() override
    {
        ++hides;
        return GetParent() != nullptr ? GetParent()->ScheduleChildRemoval (KZ::RCPtr<KZ::LControl> (this))
                                      : KZ::KZ_OK;
    }
    int starts = 0;
    int hides = 0;
};

// Stands in for the popup menu.
class LTestPopup : public KZ::LPanel, public KZ::IContextMenuPopup
{
public:
    LTestPopup (const KZ::RCPtr<KZ::LControl>& parent, const KZ::StringT& name) : LPanel (parent, name) {}
    KZ::KZRESULT SetMenu (const KZ::RCPtr<KZ::LMenuDescriptor>& m) override
    {
        menu = m != nullptr ? m->Clone() : nullptr;
        visibleWhenGivenMenu = IsVisible();
        return KZ::KZ_OK;
    }
    KZ::KZRESULT ShowAtPointer() override
    {
        ++shows;
        SetVisible (true);
        return KZ::KZ_OK;
    }
    KZ::RCPtr<KZ::LMenuDescriptor> menu;
    bool visibleWhenGivenMenu = true;
    int shows = 0;
};

} // namespace KZTest
