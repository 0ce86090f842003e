// A page of scroll bars, scroll views and panels in a root window on a fake
// OS window, with the fake application's clocks and key state.
#pragma once

#include "StandardControlsHelpers.h"

#include "Controls/Panel.h"
#include "Controls/ScrollBar.h"

#include <functional>
#include <string>
#include "ControlPath.h"

namespace KZTest
{

// A scroll bar of the given track length and thickness: "dec", the
// "channel" with a "thumb" of 30 pixels, "inc", each button 20 long.
inline std::string ScrollBarAt (const std::string& name, bool vertical, int x, int y, int track, int thickness,
                                const std::string& attributes = "")
{
    auto along = [&] (int at, int length, const std::string& className, const std::string& part,
                      const std::string& looks, const std::string& inner) {
        return vertical ? Placed (className, part, looks, 0, at, thickness, length, "", inner)
                        : Placed (className, part, looks, at, 0, length, thickness, "", inner);
    };
    const std::string thumb = vertical ? Placed ("Framework.Button", "thumb", "L14", 0, 0, thickness, 30)
                                       : Placed ("Framework.Button", "thumb", "L14", 0, 0, 30, thickness);
    const std::string parts = along (0, 20, "Framework.Button", "dec", "L14", "")
                              + along (20, track, "Framework.ScrollChannel", "channel", "LL", thumb)
                              + along (20 + track, 20, "Framework.Button", "inc", "L14", "");
    return vertical ? Placed ("Framework.ScrollBar", name, "LL", x, y, thickness, track + 40, attributes, parts)
                    : Placed ("Framework.ScrollBar", name, "LL", x, y, track + 40, thickness, attributes, parts);
}

inline constexpr const char* kDocked = "XIsDocked=\"True\" YIsDocked=\"True\"";

// "top", a panel of the given size filling the window, with the children.
class ScrollPage
{
public:
    // more registers further classes before the skin is loaded.
    explicit ScrollPage (const std::string& children, int width = 400, int height = 400,
                         const std::function<void (KZ::LControlFactory&)>& more = {})
        : window (width, height)
    {
        InputLog().clear();
        services.factory = new KZ::LControlFactory ("KZTest");
        KZ::LControlFactory& factory = *services.factory;
        factory.RegisterClass ("Framework.Panel", &KZ::ControlCreator<KZ::LPanel>);
        factory.RegisterClass ("Framework.ScrollChannel", &KZ::ControlCreator<KZ::LPanel>);
        factory.RegisterClass (KZ::LScrollbar::kClassName, &KZ::ControlCreator<KZ::LScrollbar>);
        factory.RegisterClass (KZ::LButton::kClassName, &KZ::ControlCreator<KZ::LButton>);
        if (more)
            more (factory);
        root = new KZ::LRootWindow (nullptr, &window);
        createOutput = CapturedStderrOf ([&] {
            LoadStrings (factory, "<S/>", "<F/>", 9);
            LoadSkin (factory, StandardSkinOf (Placed ("Framework.Panel", "top", "LL", 0, 0, width, height, "", children)));
            root->LoadControl ("top");
        });
    }

    ~ScrollPage() { root->SetRootControl (nullptr); }

    KZ::RCPtr<KZ::LControl> Top() { return root->GetRootControl(); }

    // A control by its path of names below "top", such as "view/vBar".
    template <class T>
    KZ::RCPtr<T> Get (const std::string& path)
    {
        const KZ::RCPtr<KZ::LControl> control = ControlAtPath (Top(), path);
        return KZ::RCPtr<T> (control);
    }

    void SetTime (double seconds)
    {
        services.seconds = seconds;
        services.milliseconds = static_cast<std::int32_t> (seconds * 1000.0 + 0.5);
    }
    void Move (long x, long y)
    {
        window.pointer = KZ::PointT<long> (x, y);
        root->OnMouseMove (KZ::PointT<long> (x, y), 0, 0);
    }
    void Press (long x, long y)
    {
        Move (x, y);
        window.buttons |= 1;
        root->OnMouseButton (0, 1, 0, KZ::PointT<long> (x, y), 0);
    }
    void Release (long x, long y)
    {
        window.buttons &= ~1u;
        window.pointer = KZ::PointT<long> (x, y);
        root->OnMouseButton (1, 1, 0, KZ::PointT<long> (x, y), 0);
    }
    void Wheel (long x, long y, std::uint32_t modifiers, int kind)
    {
        root->OnMouseWheel (KZ::PointT<long> (x, y), modifiers, kind);
    }
    void Key (const KZ::KeyCode& key) { root->DispatchKeyParam (KZ::RCPtr<KZ::LKeyParam> (new KZ::LKeyParam (key, true))); }
    void Tick() { root->ProcessPendingWork (true); }

    KeyStateServices services;
    std::string createOutput;
    FakeOSWindow window;
    KZ::RCPtr<KZ::LRootWindow> root;
};

} // namespace KZTest
