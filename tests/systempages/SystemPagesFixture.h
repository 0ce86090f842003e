// The clock, system information, system status and version pages from skin
// strings in a root window on a fake OS window, over the simulated board on
// a temporary tree, with the millisecond counter injected and idle ticks sent
// by hand.
#pragma once

#include "StandardControlsHelpers.h"

#include "Application/ApplicationPlatform.h"
#include "Notification/Notification.h"
#include "PX04Common/RTCTestView.h"
#include "PX04Common/SystemInfoView.h"
#include "PX04Common/SystemStatusPanel.h"
#include "SimulatedBoard.h"
#include "TestAppCommon/ManualVerificationTestPanel.h"
#include "TestAppCommon/MultiLookLabel.h"
#include "TestAppCommon/VersionInfoPanel.h"
#include "TestAppCommon/VersionsTestView.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "ControlPath.h"

namespace KZTest
{

// A test-status label whose looks are the results themselves (0..3).
class LResultLookLabel : public KZ::LTestStatusMultiLookLabel
{
public:
    // Skin strings must use this same name, as the page registers the class under it.
    static constexpr const char* kClassName = "Test.ResultLabel";
    using LTestStatusMultiLookLabel::LTestStatusMultiLookLabel;
    // Look and result have the same number, and anything above 3 shows look 3.
    int GetLookForState (KZ::ITestModule::TestResult state) override { return state <= 3 ? state : 3; }
};

// The millisecond counter the views read.
struct FakeClock
{
    // The static inside the function gives one counter to all files that include this header.
    // Returning a reference lets a test set it directly.
    static std::uint32_t& Now()
    {
        static std::uint32_t now = 0;
        return now;
    }
    // A plain static function, so that its address can be stored as the platform's millisecond
    // counter.
    static std::uint32_t Read() { return Now(); }
};

inline bool Contains (const std::string& text, const std::string& part) { return text.find (part) != std::string::npos; }

// A missing control gives "(none)", so a comparison fails with a readable text instead of
// following a null pointer.
inline std::string Text (const KZ::RCPtr<KZ::LControl>& control)
{
    return control != nullptr ? control->GetText().GetCString() : std::string ("(none)");
}

// String table entries of one control, for the strings text.
inline std::string Table (const std::string& ownerClass, const std::string& name,
                          std::initializer_list<std::pair<const char*, const char*>> entries)
{
    // The table belongs to the control through "owner|name". LCID 9 has to match the locale the
    // page loads its strings with. Entry texts go in as they are, so markup characters in them
    // must already be escaped.
    std::string table = "<StringTable ID=\"" + ownerClass + "|" + name + "\">";
    for (const auto& entry : entries)
        table += std::string ("<String ID=\"") + entry.first + "\"><Locale LCID=\"9\">" + entry.second
                 + "</Locale></String>";
    return table + "</StringTable>";
}

// A combo box with its list, 60 x 20.
inline std::string Combo (const std::string& name, int x, int y)
{
    // The list starts at y 20, just under the 20 high box, and so lies outside its parent; without
    // ClipToParent="false" it would be cut off.
    return Placed ("Framework.ComboBox", name, "L14", x, y, 60, 20, "",
                   Placed ("Framework.ListBox", "listBox", "LL", 0, 20, 60, 60, "ClipToParent=\"false\"",
                           Placed ("Framework.ListBoxItem", "templateItem", "TD", 0, 0, 60, 14)));
}

inline std::string LabelAt (const std::string& name, int x, int y, int w = 140, int h = 16,
                            const std::string& className = "Framework.Label", const std::string& list = "TD")
{
    return Placed (className, name, list, x, y, w, h);
}

// Builds the whole environment in its constructor and takes it down in its destructor. A failed
// load does not stop the construction, so a test should look at loadResult, thrown and
// createOutput when a control is missing.
class SystemPage : public PointerInput<SystemPage>
{
public:
    // "top", a panel of 300 x 200, holds children.
    explicit SystemPage (const std::string& children, const std::string& strings = "<S/>")
    {
        // Has to be a writable array: mkdtemp replaces the X characters in place, and the result
        // is the directory's real name, kept in boardRoot.
        char pattern[] = "/tmp/kz-systempages-XXXXXX";
        if (::mkdtemp (pattern) == nullptr || ! KZ::Sim::InstallSimulatedBoard (pattern))
            ADD_FAILURE() << "no board tree";
        boardRoot = pattern;
        // Saved before the counter is replaced, so the destructor can put the platform back for
        // later tests.
        savedPlatform = KZ::GetApplicationPlatform();
        KZ::GetApplicationPlatform().getMillisecondCounter = &FakeClock::Read;
        // The counter outlives the page, so it is set anew here, before any control is created
        // that might read it.
        FakeClock::Now() = 100000;

        services.factory = new KZ::LControlFactory ("KZTest");
        KZ::LControlFactory& factory = *services.factory;
        // Classes are registered before the skin is loaded, under the names the skin strings use.
        // The date and time panels of the clock page are plain panels under names of their own.
        factory.RegisterClass ("Framework.Panel", &KZ::ControlCreator<KZ::LPanel>);
        factory.RegisterClass (KZ::LButton::kClassName, &KZ::ControlCreator<KZ::LButton>);
        factory.RegisterClass (KZ::LLabel::kClassName, &KZ::ControlCreator<KZ::LLabel>);
        factory.RegisterClass (KZ::LTextBox::kClassName, &KZ::ControlCreator<KZ::LTextBox>);
        factory.RegisterClass (KZ::LListBox::kClassName, &KZ::ControlCreator<KZ::LListBox>);
        factory.RegisterClass (KZ::LListBoxItem::kClassName, &KZ::ControlCreator<KZ::LListBoxItem>);
        factory.RegisterClass (KZ::LComboBox::kClassName, &KZ::ControlCreator<KZ::LComboBox>);
        factory.RegisterClass ("TestApp.ManualVerificationTest",
                               &KZ::ControlCreator<KZ::LManualVerificationTestPanel>);
        factory.RegisterClass (LResultLookLabel::kClassName, &KZ::ControlCreator<LResultLookLabel>);
        factory.RegisterClass ("TestApp.System.RTCTestView", &KZ::ControlCreator<KZ::LRTCTestView>);
        factory.RegisterClass ("TestApp.System.RTCTestView.SetDatePanel", &KZ::ControlCreator<KZ::LPanel>);
        factory.RegisterClass ("TestApp.System.RTCTestView.SetTimePanel", &KZ::ControlCreator<KZ::LPanel>);
        factory.RegisterClass ("TestApp.Diagnostic.SystemInfoView", &KZ::ControlCreator<KZ::PX04::LSystemInfoView>);
        factory.RegisterClass ("TestApp.SystemStatusPanel.PX04", &KZ::ControlCreator<KZ::LSystemStatusPanel>);
        factory.RegisterClass ("TestApp.System.VersionTestView", &KZ::ControlCreator<KZ::LVersionsTestView>);
        factory.RegisterClass ("TestApp.VersionInfoPanel.KD31", &KZ::ControlCreator<KZ::LVersionInfoPanel>);
        // The root window gets a bare pointer to the fake window, which is a member declared
        // earlier and therefore outlives it.
        root = new KZ::LRootWindow (nullptr, &window);
        createOutput = CapturedStderrOf ([&] {
            LoadStrings (factory, strings, "<F/>", 9);
            loadResult = LoadSkin (factory,
                                   StandardSkinOf (Placed ("Framework.Panel", "top", "LL", 0, 0, 300, 200, "", children)));
            // An exception leaving the constructor would skip the destructor, and the platform and
            // board would stay replaced. The message is kept for the test instead.
            try
            {
                root->LoadControl ("top");
            }
            catch (const std::exception& e)
            {
                thrown = e.what();
            }
        });
    }

    ~SystemPage()
    {
        // The controls go first, while the injected clock and the simulated board are still in
        // place for anything they do on the way out.
        root->SetRootControl (nullptr);
        root = nullptr;
        KZ::GetApplicationPlatform() = savedPlatform;
        KZ::Sim::SimulatedBoard::Get().Uninstall();
        // With an error code remove_all reports a failure there and does not throw for it, which
        // would be fatal in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all (boardRoot, ignored);
    }

    // The control at a path of names below "top" ("a/b").
    template <class T = KZ::LControl>
    KZ::RCPtr<T> Get (const std::string& path)
    {
        const KZ::RCPtr<KZ::LControl> control = ControlAtPath (root->GetRootControl(), path);
        // A control of another class than T gives a null pointer, so callers should check the
        // result before using it.
        return KZ::RCPtr<T> (dynamic_cast<T*> (control.Get()));
    }

    // One idle tick at the given counter value.
    void IdleAt (std::uint32_t now)
    {
        // The counter is set before the tick is sent, so that views handling it read the new time.
        FakeClock::Now() = now;
        root->Distribute (KZ::LNotification::Create ("NID_IDLE"));
    }

    // The parts are simply joined, so the path must begin with a slash: "/a/b" becomes boardRoot
    // followed by "/a/b".
    std::string BoardPath (const std::string& path) const { return boardRoot + path; }
    void WriteBoardFile (const std::string& path, const std::string& content)
    {
        WriteTextFile (BoardPath (path), content);
    }
    // A file that is already absent is no error; other failures throw.
    void RemoveBoardFile (const std::string& path) { std::filesystem::remove (BoardPath (path)); }

    KZ::Sim::SimulatedBoard& Board() { return KZ::Sim::SimulatedBoard::Get(); }

    // The same size as the "top" panel, so the page fills the client area.
    FakeOSWindow window { 300, 200 };
    KeyStateServices services;
    KZ::RCPtr<KZ::LRootWindow> root;
    KZ::ApplicationPlatform savedPlatform;
    std::string boardRoot;
    std::string createOutput;
    // Stays empty unless loading the control threw.
    std::string thrown;
    KZ::KZRESULT loadResult = 0;
};

} // namespace KZTest
