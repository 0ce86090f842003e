// What the benchmarks that build controls from a short skin share.
#pragma once

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "Utilities/Graphics/Font.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace KZBench
{

// Every layout attribute the skin parser reads, each with its default value
// unless given, as attributes of a SubControl: the parser reports each one a
// control lacks, per control, at every load.
inline std::string LayoutAttributes (const std::vector<std::pair<const char*, std::string>>& given = {})
{
    static const char* const defaults[][2] = {
        { "TextDecoration", "" }, { "ClipToParent", "True" }, { "Z_Order", "0" }, { "TabStop", "0" },
        { "LayoutOrder", "0" }, { "IsVisible", "True" }, { "XPlacementAnchor", "0" }, { "YPlacementAnchor", "0" },
        { "XIsDocked", "False" }, { "YIsDocked", "False" }, { "XPositionToControl", "Client" },
        { "XPositionRel", "0" }, { "XPositionAbs", "0" }, { "YPositionToControl", "Client" }, { "YPositionRel", "0" },
        { "YPositionAbs", "0" }, { "XSizeToControl", "Self" }, { "XSizeRel", "0" }, { "XSizeAbs", "16" },
        { "YSizeToControl", "Self" }, { "YSizeRel", "0" }, { "YSizeAbs", "40" }, { "XMinSizeToControl", "Self" },
        { "XMinSizeRel", "0" }, { "XMinSizeAbs", "0" }, { "YMinSizeToControl", "Self" }, { "YMinSizeRel", "0" },
        { "YMinSizeAbs", "0" }, { "XMaxSizeToControl", "Self" }, { "XMaxSizeRel", "0" }, { "XMaxSizeAbs", "0" },
        { "YMaxSizeToControl", "Self" }, { "YMaxSizeRel", "0" }, { "YMaxSizeAbs", "0" },
    };
    std::string out;
    for (const auto& attribute : defaults)
    {
        std::string value = attribute[1];
        for (const auto& g : given)
            if (std::strcmp (g.first, attribute[0]) == 0)
                value = g.second;
        out += " " + std::string (attribute[0]) + "=\"" + value + "\"";
    }
    return out;
}

// The control factory and the default font, installed while it lives.
class BenchServices : public KZ::IApplicationServices
{
public:
    BenchServices() : mPrevious (Install (this)) {}
    ~BenchServices() override { Install (mPrevious); }
    KZ::RCPtr<KZ::LControlFactory> GetControlFactory() override { return factory; }
    KZ::RCPtr<KZ::LFont> GetDefaultFont() override { return font; }

    KZ::RCPtr<KZ::LControlFactory> factory;
    KZ::RCPtr<KZ::LFont> font = KZ::LFont::FindOrCreate (KZ::StringT ("DejaVu Sans"), 0, 14.0f);

private:
    KZ::IApplicationServices* mPrevious;
};

// Standard error goes nowhere while it lives: a short skin leaves out the
// layout attributes a full skin gives, and each one is reported.
class QuietStderr
{
public:
    QuietStderr() : mSaved (dup (STDERR_FILENO))
    {
        const int null = open ("/dev/null", O_WRONLY);
        dup2 (null, STDERR_FILENO);
        close (null);
    }
    ~QuietStderr()
    {
        dup2 (mSaved, STDERR_FILENO);
        close (mSaved);
    }
    QuietStderr (const QuietStderr&) = delete;
    QuietStderr& operator= (const QuietStderr&) = delete;

private:
    int mSaved;
};

} // namespace KZBench
