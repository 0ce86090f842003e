// A page for the splitters, the status bar and the tool tip: a top panel in
// a root window on a fake OS window of the same size, with further top-level
// descriptors (the "toolTip" one) beside it, and the fake application's
// clock.
#pragma once

#include "PointerInput.h"

#include "StandardControlsHelpers.h"

#include "Controls/Splitter.h"
#include "Controls/StatusBar.h"
#include "Controls/ToolTip.h"

#include <functional>
#include <string>

namespace KZTest
{

// A SubControl with exactly the attributes given and a look list.
inline std::string Spec (const std::string& className, const std::string& name, const std::string& lookList,
                         const std::string& attributes, const std::string& inner = "")
{
    return "<SubControl Class=\"" + className + "\" Name=\"" + name + "\" " + attributes + "><Skin Name=\"s\" LookList=\""
           + lookList + "\"/>" + inner + "</SubControl>";
}

class BarsPage : public PointerInput<BarsPage>
{
public:
    BarsPage (const std::string& children, long width, long height, const std::string& strings = "<S/>",
              const std::string& otherTopLevel = "",
              const std::function<void (KZ::LControlFactory&)>& registerMore = {})
        : window (width, height)
    {
        services.factory = new KZ::LControlFactory ("KZTest");
        KZ::LControlFactory& factory = *services.factory;
        // First: the factory keeps the first creator of a name.
        if (registerMore)
            registerMore (factory);
        factory.RegisterClass ("Framework.Panel", &KZ::ControlCreator<KZ::LPanel>);
        factory.RegisterClass (KZ::LLabel::kClassName, &KZ::ControlCreator<KZ::LLabel>);
        factory.RegisterClass (KZ::LSplitterV::kClassName, &KZ::ControlCreator<KZ::LSplitterV>);
        factory.RegisterClass (KZ::LSplitterH::kClassName, &KZ::ControlCreator<KZ::LSplitterH>);
        factory.RegisterClass (KZ::LStatusBar::kClassName, &KZ::ControlCreator<KZ::LStatusBar>);
        factory.RegisterClass (KZ::LToolTip::kClassName, &KZ::ControlCreator<KZ::LToolTip>);
        root = new KZ::LRootWindow (nullptr, &window);
        createOutput = CapturedStderrOf ([&] {
            LoadStrings (factory, strings, "<F/>", 9);
            loadResult = LoadSkin (factory, StandardSkinOf (Placed ("Framework.Panel", "top", "LL", 0, 0,
                                                                    static_cast<int> (width), static_cast<int> (height),
                                                                    "", children)
                                                             + otherTopLevel));
            root->LoadControl ("top");
        });
    }

    ~BarsPage() { root->SetRootControl (nullptr); }

    KZ::RCPtr<KZ::LControl> Top() { return root->GetRootControl(); }

    template <class T>
    KZ::RCPtr<T> Get (const char* name)
    {
        KZ::RCPtr<KZ::LControl> top = Top();
        return KZ::RCPtr<T> (top != nullptr ? top->FindChild (name) : KZ::RCPtr<KZ::LControl>());
    }

    // Press, one move, release.
    void Drag (long fromX, long fromY, long toX, long toY)
    {
        Move (fromX, fromY);
        Press (fromX, fromY);
        Move (toX, toY);
        Release (toX, toY);
    }
    void SetMilliseconds (std::int32_t ms) { services.milliseconds = ms; }
    void Tick() { root->ProcessPendingWork (true); }

    KeyStateServices services;
    FakeOSWindow window;
    KZ::KZRESULT loadResult = 0;
    std::string createOutput;
    KZ::RCPtr<KZ::LRootWindow> root;
};

} // namespace KZTest
