// Tab-control views and device views in a root window on a fake OS window:
// the application's skin classes, 9-state tab buttons and test pages whose
// results the tests set.
#pragma once

#include "ApplicationClasses.h"
#include "CoreTestHelpers.h"
#include "StandardControlsHelpers.h"

#include "PX04Common/PX04TestAppDeviceView.h"
#include "PX04Common/ShutdownPanel.h"
#include "TestAppCommon/TabControlTestModuleView.h"
#include "TestAppCommon/TestAppDeviceView.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace KZTest
{

// A tab page with a result the test sets; its reset is counted and does
// not publish, so the views' own publications stand out.
class LTestPage : public KZ::LPanel, public KZ::ITestModule
{
public:
    static constexpr const char* kClassName = "Test.Page";

    LTestPage (const KZ::RCPtr<KZ::LControl>& parent, const KZ::StringT& name) : LPanel (parent, name) {}

    TestResult GetTestResult() override { return result; }
    KZ::KZRESULT RemoveContainedReferences() override { return LPanel::RemoveContainedReferences(); }
    void ResetTestResult() override
    {
        ++resets;
        result = Untested;
    }

    void Publish (TestResult newResult)
    {
        result = newResult;
        NotifyTestResult (KZ::Variant());
    }

    TestResult result = Untested;
    int resets = 0;
};

// The top panel: logs the keys that climb out of the views.
class LKeyLoggingPanel : public KZ::LPanel
{
public:
    static constexpr const char* kClassName = "Test.KeyPanel";
    using LPanel::LPanel;

    KZ::KZRESULT OnUnhandledChildKey (const KZ::RCPtr<KZ::LKeyParam>& key) override
    {
        keys.push_back (key->key.code);
        return KZ::KZ_OK;
    }
    std::vector<std::int32_t> keys;
};

// A device view that counts its held hook.
class LCountingDeviceView : public KZ::LPX04TestAppDeviceView
{
public:
    static constexpr const char* kClassName = "Test.DeviceView";
    using LPX04TestAppDeviceView::LPX04TestAppDeviceView;

    void OnResetButtonHeld() override
    {
        ++held;
        LPX04TestAppDeviceView::OnResetButtonHeld();
    }
    void OnResetButtonHeldLong() override
    {
        ++heldLong;
        LPX04TestAppDeviceView::OnResetButtonHeldLong();
    }
    int held = 0;
    int heldLong = 0;
};

// Look list "LS": one colour; tests that need a picture set an overlay.
inline constexpr const char* kShutdownColorizer = "<Colorizer Name=\"GS\" ColorType=\"Color\" Color=\"0xFF2040E0\"/>";
inline constexpr const char* kShutdownClientPart
    = "<ClientPart Name=\"PS\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"/>";

inline constexpr int kTabWidth = 60;
inline constexpr int kTabHeight = 30;

inline std::string NineStateLooks()
{
    std::string looks;
    for (int i = 0; i < 63; ++i)
        looks += "<Look Name=\"A\" Index=\"" + std::to_string (i) + "\"/>";
    return "<LookList Name=\"L63\" NumLooks=\"63\">" + looks + "</LookList>";
}

// A 9-state tab button; another class may stand in.
inline std::string TabButton (const std::string& name, int index, const std::string& className = kMultiStateButtonClass,
                              const std::string& attributes = "")
{
    return Placed (className, name, "L63", index * kTabWidth, 0, kTabWidth - 4, kTabHeight, attributes,
                   ParamList (CreateParam ("NUMBER_OF_STATES", "9") + CreateParam ("AUTO_VALUE_SET", "false")));
}

// A test page holding "f<name>", a panel that takes the focus and no keys,
// and whatever inner.
inline std::string TabPage (const std::string& name, const std::string& inner = "",
                         const std::string& className = LTestPage::kClassName)
{
    return Placed (className, name, "LL", 0, 0, 400, 200, "",
                   Placed ("Framework.Panel", "f" + name, "LL", 10, 10, 40, 30) + inner);
}

// "tabControl": the buttons given and one page per entry of pages.
inline std::string TabControl (const std::string& buttons, const std::string& pages, int height = 230)
{
    return Placed ("Framework.TabControl", "tabControl", "LL", 0, 0, 400, height, "",
                   Placed ("Framework.Panel", "buttonHolder", "LL", 0, 0, 400, kTabHeight, "", buttons)
                       + Placed ("Framework.Panel", "pageHolder", "LL", 0, kTabHeight, 400, height - kTabHeight, "",
                                 pages));
}

// 9-state buttons and test pages for each name.
inline std::string TabControlOf (std::initializer_list<const char*> names)
{
    std::string buttons, pages;
    int index = 0;
    for (const char* name : names)
    {
        buttons += TabButton (name, index++);
        pages += TabPage (name);
    }
    return TabControl (buttons, pages);
}

// The page: "top" (a key-logging panel, 400 x 300) with the given children;
// the standard controls, the application's classes and the test classes
// registered.
class DevicePage
{
public:
    // extraTopLevel: further top-level controls, made only on request.
    explicit DevicePage (const std::string& children, const std::string& extraTopLevel = "")
    {
        services.factory = new KZ::LControlFactory ("KZTest");
        KZ::LControlFactory& factory = *services.factory;
        factory.RegisterClass ("Framework.Panel", &KZ::ControlCreator<KZ::LPanel>);
        factory.RegisterClass (KZ::LButton::kClassName, &KZ::ControlCreator<KZ::LButton>);
        factory.RegisterClass (KZ::LLabel::kClassName, &KZ::ControlCreator<KZ::LLabel>);
        factory.RegisterClass (KZ::LTabControl::kClassName, &KZ::ControlCreator<KZ::LTabControl>);
        factory.RegisterClass (kMultiStateButtonClass, &KZ::ControlCreator<KZ::LMultiStateButton>);
        factory.RegisterClass (LTestPage::kClassName, &KZ::ControlCreator<LTestPage>);
        factory.RegisterClass (LKeyLoggingPanel::kClassName, &KZ::ControlCreator<LKeyLoggingPanel>);
        factory.RegisterClass (LCountingDeviceView::kClassName, &KZ::ControlCreator<LCountingDeviceView>);
        KZ::RegisterApplicationClasses (factory);
        root = new KZ::LRootWindow (nullptr, &window);
        createOutput = CapturedStderrOf ([&] {
            LoadStrings (factory, "<S/>", "<F/>", 9);
            std::string skin
                = StandardSkinOf (Placed (LKeyLoggingPanel::kClassName, "top", "LL", 0, 0, 400, 300, "", children));
            skin.insert (skin.find ("</LookLists>"), NineStateLooks());
            skin.insert (skin.find ("</Looks>"), "<Look Name=\"S\">" + std::string (kShutdownClientPart) + "</Look>");
            skin.insert (skin.find ("</Parts>"), "<Part Name=\"PS\" Width=\"1\" Height=\"1\" "
                                                 "ResizeType=\"Stretch\" ColorizerName=\"GS\"/>");
            skin.insert (skin.find ("</Colorizers>"), kShutdownColorizer);
            skin.insert (skin.find ("</LookLists>"), "<LookList Name=\"LS\" NumLooks=\"1\"><Look Name=\"S\" Index=\"0\"/></LookList>");
            skin.insert (skin.find ("</Skin>"), extraTopLevel);
            loadResult = LoadSkin (factory, skin);
            root->LoadControl ("top");
        });
    }

    ~DevicePage() { root->SetRootControl (nullptr); }

    KZ::RCPtr<LKeyLoggingPanel> Top() { return KZ::RCPtr<LKeyLoggingPanel> (dynamic_cast<LKeyLoggingPanel*> (root->GetRootControl().Get())); }

    // The control at a chain of names below the top.
    template <class T = KZ::LControl>
    KZ::RCPtr<T> Get (std::initializer_list<const char*> names)
    {
        KZ::RCPtr<KZ::LControl> control = root->GetRootControl();
        for (const char* name : names)
            control = control != nullptr ? control->FindChild (name) : KZ::RCPtr<KZ::LControl>();
        return KZ::RCPtr<T> (dynamic_cast<T*> (control.Get()));
    }

    std::string Focused()
    {
        const KZ::RCPtr<KZ::LControl>& focused = root->GetFocusedControl();
        return focused != nullptr ? focused->GetName().GetCString() : "-";
    }

    void Press (long x, long y)
    {
        window.buttons |= 1;
        window.pointer = KZ::PointT<long> (x, y);
        root->OnMouseMove (KZ::PointT<long> (x, y), 0, 0);
        root->OnMouseButton (0, 1, 0, KZ::PointT<long> (x, y), 0);
    }
    void Release (long x, long y)
    {
        window.buttons &= ~1u;
        window.pointer = KZ::PointT<long> (x, y);
        root->OnMouseButton (1, 1, 0, KZ::PointT<long> (x, y), 0);
    }
    void Click (long x, long y)
    {
        Press (x, y);
        Release (x, y);
    }
    void Key (const KZ::KeyCode& key)
    {
        root->DispatchKeyParam (KZ::RCPtr<KZ::LKeyParam> (new KZ::LKeyParam (key, true)));
    }
    // One idle tick at the application clock's time.
    void TickAt (std::int32_t milliseconds)
    {
        services.milliseconds = milliseconds;
        root->ProcessPendingWork (true);
    }

    KeyStateServices services;
    KZ::KZRESULT loadResult = 0;
    std::string createOutput;
    FakeOSWindow window { 400, 300 };
    KZ::RCPtr<KZ::LRootWindow> root;
};

// The state index each tab button shows.
inline std::vector<int> ButtonStates (const KZ::RCPtr<KZ::LTabControl>& tabs)
{
    std::vector<int> states;
    for (std::uint32_t i = 0; i < tabs->GetTabCount(); ++i)
    {
        const KZ::LMultiStateButton* button = dynamic_cast<const KZ::LMultiStateButton*> (tabs->GetTabButton (i).Get());
        states.push_back (button != nullptr ? button->GetState() : -1);
    }
    return states;
}

} // namespace KZTest
