// A main control over a device view on a root window, with the engine of
// the application started (offline or over the stand-in client library)
// and the simulated board on a temporary tree: the parameter-tree side of
// the views end to end, driven by clicks.
#pragma once

#include "MidiAndAudio/Midi/MidiCommInterface.h"
#include "ApplicationClasses.h"
#include "DriverCommon/MainControl.h"
#include "EngineFixture.h"
#include "ControlTreeHelpers.h"
#include "FakeOSWindow.h"
#include "SimulatedBoard.h"
#include "TestAppCommon/ManualVerificationTestPanel.h"
#include "TestAppCommon/SimpleManualTestView.h"
#include "TestAppCommon/ViewHandlerTable.h"
#include "TestModuleHelpers.h"
#include "XLRGroundLiftTestView.h"

#include "Controls/Button.h"

#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "ControlPath.h"

namespace KZTest
{

// The device page of the tests: its device-tests module is the child
// "deviceTests"; it has no other pages.
class LTestDeviceView : public KZ::LTestModuleView, public IDevice
{
public:
    static constexpr const char* kClassName = "Test.DeviceView";
    using LTestModuleView::LTestModuleView;

    KZ::RCPtr<IUITests> GetUITests() override { return nullptr; }
    KZ::RCPtr<IDeviceTests> GetDeviceTests() override { return KZ::FindChildAs<IDeviceTests> (*this, "deviceTests"); }
    KZ::RCPtr<ISystemTests> GetSystemTests() override { return nullptr; }
};

// The device-tests page: the ground-lift view, the phantom power test and
// the manual audio view, each when the skin has it.
class LTestDeviceTestsView : public KZ::LTestModuleView, public IDeviceTests
{
public:
    static constexpr const char* kClassName = "Test.DeviceTestsView";
    using LTestModuleView::LTestModuleView;

    KZ::RCPtr<IIOTests> GetIOTests() override { return nullptr; }
    KZ::RCPtr<IMediaTests> GetMediaTests() override { return nullptr; }
    KZ::RCPtr<IAudioQualityTest2> GetAudioQualityTest2() override { return nullptr; }
    KZ::RCPtr<IXLRGroundLiftTest> GetXLRGroundLiftTest() override
    {
        return KZ::FindChildAs<IXLRGroundLiftTest> (*this, "xlrGroundLiftTest");
    }
    KZ::RCPtr<IPhantomPowerTest> GetPhantomPowerTest() override
    {
        return KZ::FindChildAs<IPhantomPowerTest> (*this, "phantomPowerTest");
    }
    KZ::RCPtr<IManualAudioAuxTest> GetManualAudioAuxTest() override
    {
        return KZ::FindChildAs<IManualAudioAuxTest> (*this, "audioAuxTest");
    }
};

class LTestAudioAuxView : public LSimpleManualTestView<IManualAudioAuxTest>
{
public:
    static constexpr const char* kClassName = "Test.AudioAuxView";
    using LSimpleManualTestView<IManualAudioAuxTest>::LSimpleManualTestView;
};

// A verification panel that, while a value is delivered to it, writes the
// descriptors of echoes back up the module tree, and runs during() too.
class LEchoPanel : public KZ::LManualVerificationTestPanel
{
public:
    static constexpr const char* kClassName = "Test.EchoPanel";
    using LManualVerificationTestPanel::LManualVerificationTestPanel;

    std::int32_t SetParamValue (const KZ::ParamDescriptor& descriptor, const KZ::Variant& value,
                                bool fromDevice) override
    {
        for (const KZ::ParamDescriptor& echo : echoes)
            IManualVerificationTest::GetParent()->SetParamValueFromChild (echo, value);
        if (during)
            during();
        return LManualVerificationTestPanel::SetParamValue (descriptor, value, fromDevice);
    }

    std::vector<KZ::ParamDescriptor> echoes;
    std::function<void()> during;
};

// Buttons choose among 14 looks (states, checked, disabled).
inline std::string ButtonBox (const std::string& name, int x, int y, int width = 50, int height = 30)
{
    return "<SubControl Class=\"Framework.Button\" Name=\"" + name + "\" XPositionAbs=\"" + std::to_string (x)
           + "\" YPositionAbs=\"" + std::to_string (y) + "\" XSizeAbs=\"" + std::to_string (width) + "\" YSizeAbs=\""
           + std::to_string (height) + "\"><Skin Name=\"s\"/><LookList Name=\"BL\" NumLooks=\"14\"/></SubControl>";
}

// A tab button that shows its page's result (plus 4 when selected), as the
// product's skin has them.
inline std::string ResultTabBox (const std::string& name, int x, int y, int width, int height)
{
    std::string button = ButtonBox (name, x, y, width, height);
    button.replace (button.find ("Framework.Button"), 16, "TestApp.MultiStateButton.TestAppStatusButton");
    button.insert (button.rfind ("</SubControl>"),
                   "<CreateParamList><CreateParam ID=\"NUMBER_OF_STATES\">9</CreateParam></CreateParamList>");
    return button;
}

// The shared test skin with the buttons' list of 14 looks added.
inline std::string VerdictSkinOf (const std::string& topLevel)
{
    std::string skin = SkinOf (topLevel);
    std::string list = "<LookList Name=\"BL\" NumLooks=\"14\">";
    for (int i = 0; i < 14; ++i)
        list += std::string ("<Look Name=\"") + (i % 2 == 0 ? "A" : "B") + "\" Index=\"" + std::to_string (i) + "\"/>";
    list += "</LookList>";
    skin.insert (skin.find ("</LookLists>"), list);
    return skin;
}

// A skin in a root window on a fake OS window of 300 x 200.
struct VerdictsUi
{
    VerdictsUi (const std::string& topLevel, const std::string& strings) : app (VerdictSkinOf (topLevel), strings)
    {
        root = new KZ::LRootWindow (nullptr, &window);
    }
    ~VerdictsUi() { root->SetRootControl (nullptr); }

    ControlFixture app;
    FakeOSWindow window;
    KZ::RCPtr<KZ::LRootWindow> root;
};

inline std::string Box (const std::string& name, int x, int y, int width, int height, const std::string& extra,
                        const std::string& inner, const std::string& className)
{
    return Sub (className, name,
                "XPositionAbs=\"" + std::to_string (x) + "\" YPositionAbs=\"" + std::to_string (y) + "\" XSizeAbs=\""
                    + std::to_string (width) + "\" YSizeAbs=\"" + std::to_string (height) + "\" " + extra,
                inner);
}

// A verification panel at (x, y) of its parent: pass at +10,+10 and fail at
// +80,+10 (each 50 x 30).
inline std::string PanelBox (const std::string& className, int x, int y, bool withPass = true)
{
    return Box ("manualVerificationTest", x, y, 140, 60, "",
                (withPass ? ButtonBox ("passButton", 10, 10) : std::string()) + ButtonBox ("failButton", 80, 10),
                className);
}

struct DeviceSkinOptions
{
    std::string groundLiftPanel = PanelBox ("TestApp.ManualVerificationTest", 0, 100);
    std::string auxPanelClass = "TestApp.ManualVerificationTest";
    std::string deviceViewName = "viewDevice";
    std::string deviceViewClass = LTestDeviceView::kClassName;
    std::string topClass = "TestApp.MainControl";
};

// mainControl / viewDevice / deviceTests / { xlrGroundLiftTest (0,0), audioAuxTest (150,0) }.
inline std::string DeviceSkin (const DeviceSkinOptions& o = DeviceSkinOptions())
{
    const std::string groundLift = Box ("xlrGroundLiftTest", 0, 0, 150, 200, "",
                                        ButtonBox ("toggleXLRGroundLiftButton", 10, 10, 60, 30) + o.groundLiftPanel,
                                        "TestApp.Device.XLRGroundLiftTest");
    const std::string aux = Box ("audioAuxTest", 150, 0, 150, 200, "", PanelBox (o.auxPanelClass, 0, 100),
                                 LTestAudioAuxView::kClassName);
    const std::string page = Box ("deviceTests", 0, 0, 300, 200, "", groundLift + aux, LTestDeviceTestsView::kClassName);
    return Box ("mainControl", 0, 0, 300, 200, "", Box (o.deviceViewName, 0, 0, 300, 200, "", page, o.deviceViewClass),
                o.topClass);
}

// Where to click.
struct Spot
{
    long x, y;
};
constexpr Spot kGroundLiftPass { 35, 125 };
constexpr Spot kGroundLiftFail { 105, 125 };
constexpr Spot kAuxPass { 185, 125 };
constexpr Spot kAuxFail { 255, 125 };
constexpr Spot kToggle { 40, 25 };

// Parameter ids with the tree's first id 0.
constexpr std::uint32_t kGroundLiftVerdictId = 40;
constexpr std::uint32_t kAuxVerdictId = 43;

// The engine with a device that can go away: once unplugged, the connection
// state reads disconnected at the next evaluation and writes are refused.
class LUnpluggableInterface : public KZ::LDeviceCommunicationInterface
{
public:
    bool IsDeviceConnected() override { return ! unplugged && LDeviceCommunicationInterface::IsDeviceConnected(); }
    std::atomic<bool> unplugged { false };
};

class LUnpluggableEngine : public KZ::LRootModuleEngine
{
public:
    // Unplugs the device and lets the engine notice.
    void Unplug()
    {
        mInterface->unplugged = true;
        Disconnect();
    }

protected:
    KZ::RCPtr<KZ::LDeviceCommunicationInterface> CreateCommunicationInterface() override
    {
        mInterface = new LUnpluggableInterface();
        return KZ::RCPtr<KZ::LDeviceCommunicationInterface> (mInterface);
    }

private:
    KZ::RCPtr<LUnpluggableInterface> mInterface;
};

class VerdictsFixture
{
public:
    enum class Library
    {
        none,    // the engine runs offline: values set come back as changes
        standIn  // the stand-in client library, no device connected
    };

    explicit VerdictsFixture (Library library = Library::none)
    {
        char pattern[] = "/tmp/kz-verdicts-XXXXXX";
        if (::mkdtemp (pattern) == nullptr || ! KZ::Sim::InstallSimulatedBoard (pattern))
            ADD_FAILURE() << "no board tree";
        boardRoot = pattern;
        if (library == Library::none)
            offline.reset (new LibraryDirectoryScope (libraryDirectory.GetPath()));
        else
            simulated.reset (new SimulatedClient());
        CapturedStderrOf ([&] { engine.engine->Start (0); });
        KZ::SetApplicationRootModuleEngine (engine.engine.Get());
    }

    ~VerdictsFixture()
    {
        ui.reset();
        KZ::SetApplicationRootModuleEngine (nullptr);
        KZ::Sim::SimulatedBoard::Get().Uninstall();
        std::error_code ignored;
        std::filesystem::remove_all (boardRoot, ignored);
    }

    // Loads the skin's "mainControl" (or name) into the root window; what
    // the creation wrote to standard error is kept in written.
    KZ::RCPtr<KZ::LControl> Load (const std::string& topLevel, const char* name = "mainControl",
                                  const std::string& strings = "<S/>")
    {
        ui.reset (new VerdictsUi (topLevel, strings));
        KZ::LControlFactory& factory = *ui->app.services.factory;
        KZ::RegisterApplicationClasses (factory);
        factory.RegisterClass ("Framework.Button", &KZ::ControlCreator<KZ::LButton>);
        factory.RegisterClass (LTestDeviceView::kClassName, &KZ::ControlCreator<LTestDeviceView>);
        factory.RegisterClass (LTestDeviceTestsView::kClassName, &KZ::ControlCreator<LTestDeviceTestsView>);
        factory.RegisterClass (LTestAudioAuxView::kClassName, &KZ::ControlCreator<LTestAudioAuxView>);
        factory.RegisterClass (LEchoPanel::kClassName, &KZ::ControlCreator<LEchoPanel>);
        if (registerMore)
            registerMore (factory);
        KZ::RCPtr<KZ::LControl> top;
        std::exception_ptr thrown;
        written = CapturedStderrOf ([&] {
            try
            {
                ui->root->LoadControl (name);
                top = ui->root->GetRootControl();
            }
            catch (...)
            {
                thrown = std::current_exception();
            }
        });
        if (thrown)
            std::rethrow_exception (thrown);
        return top;
    }

    // The control at a path of names below the root control ("a/b").
    KZ::RCPtr<KZ::LControl> Control (const std::string& path)
    {
        const KZ::RCPtr<KZ::LControl> control = ControlAtPath (ui->root->GetRootControl(), path);
        return control;
    }
    template <class T>
    KZ::RCPtr<T> ControlAs (const std::string& path)
    {
        return As<T> (Control (path));
    }
    KZ::RCPtr<KZ::LMainControl> Main() { return As<KZ::LMainControl> (ui->root->GetRootControl()); }

    void Click (Spot spot)
    {
        const KZ::PointT<long> at (spot.x, spot.y);
        ui->window.pointer = at;
        ui->window.buttons |= 1;
        ui->root->OnMouseButton (0, 1, 0, at, 0);
        ui->window.buttons &= ~1u;
        ui->root->OnMouseButton (1, 1, 0, at, 0);
    }

    // The engine's value of the verdict parameter; -1 when it cannot be read
    // or is no verdict.
    int Verdict (std::uint32_t id)
    {
        KZ::Variant value;
        KZ::ParamDescriptor descriptor;
        descriptor.id = id;
        if (engine.engine->GetParamValue (descriptor, value) < 0)
            return -1;
        if (value.IsEmpty())
            return 0; // never set: Untested
        return value.GetType() == KZ::kVariantInt8 ? value.GetInt8() : -1;
    }

    // Delivers the queued engine notifications, as the idle tick does.
    std::vector<Delivered> Pump() { return engine.Pump(); }
    // One pass over the queue, for queues that other threads keep filling.
    void PumpOnce()
    {
        KZ::LMidiCommInterface::DeliverInInputOrder();
        engine.center->ProcessQueue (false);
    }

    std::string BoardFile (const std::string& boardPath) const
    {
        return ReadTextFile (boardRoot + boardPath);
    }
    void WriteBoardFile (const std::string& boardPath, const std::string& content)
    {
        WriteTextFile (boardRoot + boardPath, content);
    }

    TemporaryDirectory libraryDirectory;
    std::unique_ptr<LibraryDirectoryScope> offline;
    std::unique_ptr<SimulatedClient> simulated;
    EngineFixture<LUnpluggableEngine> engine;
    std::unique_ptr<VerdictsUi> ui;
    std::string boardRoot;
    std::string written;
    // Further classes a suite's skins use, registered by Load.
    std::function<void (KZ::LControlFactory&)> registerMore;
};

inline KZ::ParamDescriptor DescriptorOf (std::uint32_t id, const KZ::Variant& qualifier = KZ::Variant())
{
    KZ::ParamDescriptor descriptor;
    descriptor.id = id;
    descriptor.qualifier = qualifier;
    return descriptor;
}

// The application's string tables as shipped, under the test factory's name.
inline std::string ShippedStrings()
{
    std::string strings = ReadTextFile (KZ_RESOURCES_DIR "/StringTables.xml");
    for (std::size_t at = 0; (at = strings.find ("ID=\"|", at)) != std::string::npos; at += 10)
        strings.replace (at, 5, "ID=\"KZTest|");
    return strings;
}

// The text of one entry of the main control's shipped table.
inline std::string ShippedText (const std::string& id)
{
    const std::string strings = ShippedStrings();
    const std::size_t table = strings.find ("ID=\"KZTest|mainControl\"");
    const std::size_t entry = strings.find ("ID=\"" + id + "\"", table);
    if (table == std::string::npos || entry == std::string::npos)
        return "(missing)";
    const std::size_t start = strings.find ('>', strings.find ("<Locale", entry)) + 1;
    return strings.substr (start, strings.find ("</Locale>", start) - start);
}

inline bool Contains (const std::string& text, const std::string& part) { return text.find (part) != std::string::npos; }

} // namespace KZTest
