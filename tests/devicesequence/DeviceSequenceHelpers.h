// The device page and its test pages in a root window on a fake OS window:
// the application's skin classes, stand-in test pages that implement the
// parameter tree's interfaces, and the real serial-number view.
#pragma once

#include "DevicePagesHelpers.h"

#include "DeviceTestsView.h"
#include "DeviceView.h"
#include "SystemTestsView.h"
#include "TestAppCommon/SerialTestView.h"
#include "UITestsView.h"

#include <functional>
#include <string>

namespace KZTest
{

// A test page that stands for one module of the parameter tree: it has no
// children of its own, answers every id routed to it with itself, and its
// result is set by the test.
template <class I>
class LFakeModulePage : public LTestPage, public I
{
public:
    using LTestPage::LTestPage;

    KZ::RCPtr<LParameterizedModule> FindModule (std::uint32_t) override { return KZ::RCPtr<LParameterizedModule> (this); }

    // Every child getter of the interfaces; those an interface lacks are plain members.
    KZ::RCPtr<IMidiCommunicatingTestModule> GetMidiCommunicatingTestModule (std::int32_t) { return nullptr; }
    KZ::RCPtr<IMidiCommunicatingTestModule> GetMidiCommunicatingTestModule() { return nullptr; }
    KZ::RCPtr<IMidiMonitor> GetMidiMonitor() { return nullptr; }
    KZ::RCPtr<IManualVerificationTest> GetManualVerificationTest() { return nullptr; }
    KZ::RCPtr<IFollowFingerTest> GetFollowFingerTest() { return nullptr; }
    KZ::RCPtr<IMatchFingerTest> GetMatchFingerTest() { return nullptr; }
    KZ::RCPtr<IAudioQualityTestConfiguration2> GetAudioQualityTestConfiguration2 (std::int32_t) { return nullptr; }
    KZ::RCPtr<IPhantomPowerOnTest> GetPhantomPowerOnTest() { return nullptr; }
    KZ::RCPtr<IPhantomPowerOffTest> GetPhantomPowerOffTest() { return nullptr; }
};

inline constexpr const char* kSerialViewClass = "Test.SerialView";

// The pages of each test page, in tab order, with the class of each.
struct PageSpec
{
    const char* name;
    const char* className;
};

inline const std::vector<PageSpec>& UIPages()
{
    static const std::vector<PageSpec> pages { { "switchTest", "Test.Switches" }, { "encoderTest", "Test.Encoders" },
                                               { "potTest", "Test.Pots" },         { "ledTest", "Test.LED" },
                                               { "displayTest", "Test.Display" },  { "ctpTest", "Test.CTP" } };
    return pages;
}
inline const std::vector<PageSpec>& DevicePages()
{
    static const std::vector<PageSpec> pages {
        { "ioTest", "Test.IO" },         { "mediaTest", "Test.Media" },           { "audioQualityTest", "Test.AQ" },
        { "xlrGroundLiftTest", "Test.XLR" }, { "phantomPowerTest", "Test.Phantom" }, { "audioAuxTest", "Test.Aux" }
    };
    return pages;
}
inline const std::vector<PageSpec>& SystemPages()
{
    static const std::vector<PageSpec> pages { { "memoryTest", "Test.Memory" },
                                               { "rtcTest", "Test.RTC" },
                                               { "versionTest", "Test.Version" },
                                               { "serialTest", kSerialViewClass } };
    return pages;
}

// Registers the stand-in pages and the serial view.
inline void RegisterFakePages (KZ::LControlFactory& factory)
{
    using namespace KZ;
    factory.RegisterClass ("Test.Switches", &ControlCreator<LFakeModulePage<ISwitchesTest>>);
    factory.RegisterClass ("Test.Encoders", &ControlCreator<LFakeModulePage<IEncodersTest>>);
    factory.RegisterClass ("Test.Pots", &ControlCreator<LFakeModulePage<IPotsTest>>);
    factory.RegisterClass ("Test.LED", &ControlCreator<LFakeModulePage<ILEDTest>>);
    factory.RegisterClass ("Test.Display", &ControlCreator<LFakeModulePage<IDisplayTest>>);
    factory.RegisterClass ("Test.CTP", &ControlCreator<LFakeModulePage<ICTPTest>>);
    factory.RegisterClass ("Test.IO", &ControlCreator<LFakeModulePage<IIOTests>>);
    factory.RegisterClass ("Test.Media", &ControlCreator<LFakeModulePage<IMediaTests>>);
    factory.RegisterClass ("Test.AQ", &ControlCreator<LFakeModulePage<IAudioQualityTest2>>);
    factory.RegisterClass ("Test.XLR", &ControlCreator<LFakeModulePage<IXLRGroundLiftTest>>);
    factory.RegisterClass ("Test.Phantom", &ControlCreator<LFakeModulePage<IPhantomPowerTest>>);
    factory.RegisterClass ("Test.Aux", &ControlCreator<LFakeModulePage<IManualAudioAuxTest>>);
    factory.RegisterClass ("Test.Memory", &ControlCreator<LFakeModulePage<IMemoryTest>>);
    factory.RegisterClass ("Test.RTC", &ControlCreator<LFakeModulePage<IRTCTest>>);
    factory.RegisterClass ("Test.Version", &ControlCreator<LFakeModulePage<IVersionTest>>);
    factory.RegisterClass (kSerialViewClass, &ControlCreator<LSerialTestView>);
}

// The serial view's page: instructions and the scan box.
inline std::string SerialPage (const std::string& name)
{
    return Placed (kSerialViewClass, name, "LL", 0, 0, 400, 200, "",
                   Placed ("Framework.Label", "instructionsLabel", "TB", 10, 10, 200, 20)
                       + Placed ("Framework.TextBox", "serialNumberInputTextBox", "TB", 10, 40, 200, 20));
}

// A test page of the given class with an inner tab control of pages.
inline std::string TestPageOf (const std::string& className, const std::string& name, const std::vector<PageSpec>& pages)
{
    std::string buttons, inner;
    int index = 0;
    for (const PageSpec& page : pages)
    {
        buttons += TabButton (page.name, index++);
        inner += page.className == std::string (kSerialViewClass) ? SerialPage (page.name)
                                                                  : TabPage (page.name, "", page.className);
    }
    return Placed (className, name, "LL", 0, 0, 400, 200, "", TabControl (buttons, inner, 180));
}

// "view": the device view with the pages "ui", "device" and "system", a
// "diagnostic" tab and a fourth test page "extra"; the reset and
// diagnostic buttons below.
inline std::string DeviceViewSkin (bool withDiagnosticButton = true)
{
    const std::string buttons = TabButton ("ui", 0) + TabButton ("device", 1) + TabButton ("system", 2)
                                + TabButton ("diagnostic", 3, kMultiStateButtonClass, "IsVisible=\"False\"")
                                + TabButton ("extra", 4);
    const std::string pages = TestPageOf ("TestApp.UITestPage", "ui", UIPages())
                              + TestPageOf ("TestApp.DeviceTestPage", "device", DevicePages())
                              + TestPageOf ("TestApp.SystemTestPage", "system", SystemPages()) + TabPage ("diagnostic")
                              + TabPage ("extra");
    return Placed ("TestApp.DeviceView", "view", "LL", 0, 0, 400, 300, "",
                   TabControl (buttons, pages) + Placed ("Framework.Button", "resetButton", "L14", 330, 250, 60, 40)
                       + (withDiagnosticButton ? Placed ("Framework.Button", "diagnosticButton", "L14", 260, 250, 60, 40)
                                               : std::string()));
}

// "top" (a key-logging panel unless topClass says otherwise, 400 x 300) holding children; the standard
// controls, the application's classes, the stand-in pages and whatever
// registerMore adds.
class SequencePage
{
public:
    explicit SequencePage (const std::string& children, const std::string& strings = "<S/>",
                           const std::function<void (KZ::LControlFactory&)>& registerMore = nullptr,
                           const std::string& topClass = LKeyLoggingPanel::kClassName)
    {
        services.factory = new KZ::LControlFactory ("KZTest");
        KZ::LControlFactory& factory = *services.factory;
        factory.RegisterClass ("Framework.Panel", &KZ::ControlCreator<KZ::LPanel>);
        factory.RegisterClass (KZ::LButton::kClassName, &KZ::ControlCreator<KZ::LButton>);
        factory.RegisterClass (KZ::LLabel::kClassName, &KZ::ControlCreator<KZ::LLabel>);
        factory.RegisterClass (KZ::LTextBox::kClassName, &KZ::ControlCreator<KZ::LTextBox>);
        factory.RegisterClass (KZ::LListBox::kClassName, &KZ::ControlCreator<KZ::LListBox>);
        factory.RegisterClass (KZ::LListBoxItem::kClassName, &KZ::ControlCreator<KZ::LListBoxItem>);
        factory.RegisterClass (KZ::LTabControl::kClassName, &KZ::ControlCreator<KZ::LTabControl>);
        factory.RegisterClass (kMultiStateButtonClass, &KZ::ControlCreator<KZ::LMultiStateButton>);
        factory.RegisterClass (LTestPage::kClassName, &KZ::ControlCreator<LTestPage>);
        factory.RegisterClass (LKeyLoggingPanel::kClassName, &KZ::ControlCreator<LKeyLoggingPanel>);
        RegisterFakePages (factory);
        if (registerMore)
            registerMore (factory);
        KZ::RegisterApplicationClasses (factory);
        root = new KZ::LRootWindow (nullptr, &window);
        createOutput = CapturedStderrOf ([&] {
            LoadStrings (factory, strings, "<F/>", 9);
            std::string skin
                = StandardSkinOf (Placed (topClass, "top", "LL", 0, 0, 400, 300, "", children));
            skin.insert (skin.find ("</LookLists>"), NineStateLooks());
            loadResult = LoadSkin (factory, skin);
            try
            {
                root->LoadControl ("top");
            }
            catch (const std::exception& e)
            {
                createError = e.what();
            }
        });
    }

    ~SequencePage() { root->SetRootControl (nullptr); }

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
    void Key (const KZ::KeyCode& key) { root->DispatchKeyParam (KZ::RCPtr<KZ::LKeyParam> (new KZ::LKeyParam (key, true))); }
    void Tick() { root->ProcessPendingWork (true); }

    KeyStateServices services;
    KZ::KZRESULT loadResult = 0;
    std::string createOutput;
    std::string createError;
    FakeOSWindow window { 400, 300 };
    KZ::RCPtr<KZ::LRootWindow> root;
};

inline int CountOf (const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find (part); at != std::string::npos; at = text.find (part, at + part.size()))
        ++count;
    return count;
}

} // namespace KZTest
