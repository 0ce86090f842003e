// MIDI-judged labels and MIDI monitors under a main control, with the
// engine offline (a result written comes back as a change) or connected to
// the simulated device (which reports every write back later), the MIDI
// layer over the simulated bus and the product's control board: messages
// the board sends travel the real port layer and its delivery thread.
#pragma once

#include "MidiAndAudio/Midi/MidiCommInterface.h"
#include "ApplicationClasses.h"
#include "ControlSkinHelpers.h"
#include "ControlTreeHelpers.h"
#include "DriverCommon/MainControl.h"
#include "EngineFixture.h"
#include "FakeOSWindow.h"
#include "Midi/SimControlBoard.h"
#include "Midi/SimMidiBus.h"
#include "MidiTestSupport.h"
#include "ListBoxHelpers.h"
#include "TestAppCommon/AbsoluteControllerTestMultiLookLabel.h"
#include "TestAppCommon/EncoderTestMultiLookLabel.h"
#include "TestAppCommon/Midi/MidiManager.h"
#include "TestAppCommon/MidiCommunicatingTestModuleMultiLookLabel.h"
#include "TestAppCommon/MidiMonitorPanel.h"
#include "TestAppCommon/PotTestMultiLookLabel.h"
#include "TestAppCommon/TestModuleView.h"
#include "TestAppCommon/UIUtils.h"
#include "TestAppCommon/ViewHandlerTable.h"
#include "TestModuleHelpers.h"

#include "Controls/Label.h"
#include "Controls/ListBox.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KZTest
{

using KZ::Sim::MidiBytes;

//==============================================================================
// Each label class, counting the messages its delivery has finished with, so
// a test waits for exactly what it sent.
template <class Base>
class LCounted : public Base
{
public:
    using Base::Base;
    // What the client calls for every message it delivers.
    void OnMidiMessageArrived (const KZ::MidiMessage& message, std::uint32_t timeMs, std::uint64_t arrival) override
    {
        Base::OnMidiMessageArrived (message, timeMs, arrival);
        handled.fetch_add (1);
    }
    std::atomic<int> handled { 0 };
};

typedef LCounted<KZ::LMidiCommunicatingTestModuleMultiLookLabel> LCountedButton;
typedef LCounted<KZ::LEncoderTestMultiLookLabel> LCountedEncoder;
typedef LCounted<KZ::LPotTestMultiLookLabel> LCountedPot;
typedef LCounted<KZ::LAbsoluteControllerTestMultiLookLabel> LCountedAbsolute;

// A monitor whose application can be made to be exiting.
class LTestMonitor : public LCounted<KZ::LMidiMonitorPanel>
{
public:
    using LCounted<KZ::LMidiMonitorPanel>::LCounted;
    bool IsApplicationExiting() const override { return exiting; }
    bool exiting = false;
};

constexpr const char* kButtonClass = "Test.Button";
constexpr const char* kEncoderClass = "Test.Encoder";
constexpr const char* kPotClass = "Test.Pot";
constexpr const char* kAbsoluteClass = "Test.Absolute";
constexpr const char* kMonitorClass = "Test.Monitor";

//==============================================================================
// The user-interface side of the tree: device / uiTests / {switches,
// encoders, pots}. The switches page holds "control0".."control12", the
// encoders page "encoder", the pots page "pot0".."pot2"; each has a
// "midiMonitor".
class LTestMidiDeviceView : public KZ::LTestModuleView, public IDevice
{
public:
    static constexpr const char* kClassName = "Test.MidiDeviceView";
    using LTestModuleView::LTestModuleView;
    KZ::RCPtr<IUITests> GetUITests() override { return KZ::FindChildAs<IUITests> (*this, "uiTests"); }
    KZ::RCPtr<IDeviceTests> GetDeviceTests() override { return nullptr; }
    KZ::RCPtr<ISystemTests> GetSystemTests() override { return nullptr; }
};

class LTestUITestsView : public KZ::LTestModuleView, public IUITests
{
public:
    static constexpr const char* kClassName = "Test.UITestsView";
    using LTestModuleView::LTestModuleView;
    KZ::RCPtr<ISwitchesTest> GetSwitchesTest() override { return KZ::FindChildAs<ISwitchesTest> (*this, "switches"); }
    KZ::RCPtr<IEncodersTest> GetEncodersTest() override { return KZ::FindChildAs<IEncodersTest> (*this, "encoders"); }
    KZ::RCPtr<IPotsTest> GetPotsTest() override { return KZ::FindChildAs<IPotsTest> (*this, "pots"); }
    KZ::RCPtr<ILEDTest> GetLEDTest() override { return nullptr; }
    KZ::RCPtr<IDisplayTest> GetDisplayTest() override { return nullptr; }
    KZ::RCPtr<ICTPTest> GetCTPTest() override { return nullptr; }
};

inline KZ::RCPtr<IMidiCommunicatingTestModule> MemberAt (KZ::LControl& view, const std::string& name)
{
    return KZ::FindChildAs<IMidiCommunicatingTestModule> (view, name.c_str());
}
inline KZ::RCPtr<IMidiMonitor> MonitorOf (KZ::LControl& view)
{
    return view.FindChild ("midiMonitor") != nullptr ? KZ::FindMidiMonitor (view, "midiMonitor") : nullptr;
}

class LTestSwitchesView : public KZ::LTestModuleView, public ISwitchesTest
{
public:
    static constexpr const char* kClassName = "Test.SwitchesView";
    using LTestModuleView::LTestModuleView;
    KZ::RCPtr<IMidiCommunicatingTestModule> GetMidiCommunicatingTestModule (std::int32_t index) override
    {
        return MemberAt (*this, "control" + std::to_string (index));
    }
    KZ::RCPtr<IMidiMonitor> GetMidiMonitor() override { return MonitorOf (*this); }
};

class LTestEncodersView : public KZ::LTestModuleView, public IEncodersTest
{
public:
    static constexpr const char* kClassName = "Test.EncodersView";
    using LTestModuleView::LTestModuleView;
    KZ::RCPtr<IMidiCommunicatingTestModule> GetMidiCommunicatingTestModule() override
    {
        return MemberAt (*this, "encoder");
    }
    KZ::RCPtr<IMidiMonitor> GetMidiMonitor() override { return MonitorOf (*this); }
};

class LTestPotsView : public KZ::LTestModuleView, public IPotsTest
{
public:
    static constexpr const char* kClassName = "Test.PotsView";
    using LTestModuleView::LTestModuleView;
    KZ::RCPtr<IMidiCommunicatingTestModule> GetMidiCommunicatingTestModule (std::int32_t index) override
    {
        return MemberAt (*this, "pot" + std::to_string (index));
    }
    KZ::RCPtr<IMidiMonitor> GetMidiMonitor() override { return MonitorOf (*this); }
};

// Parameter ids with the tree's first id 0.
constexpr std::uint32_t kSwitchId0 = 0;
constexpr std::uint32_t kSwitchesMonitorId = 13;
constexpr std::uint32_t kEncoderId = 14;
constexpr std::uint32_t kEncodersMonitorId = 15;
constexpr std::uint32_t kPotId0 = 16;
constexpr std::uint32_t kPotsMonitorId = 19;

//==============================================================================
// Skin pieces.

// A label of class at (x, y), 60 x 30, with the fourteen looks of L14.
inline std::string LabelOf (const std::string& className, const std::string& name, int x, int y,
                            const std::string& params = "", const std::string& inner = "")
{
    return Placed (className, name, "L14", x, y, 60, 30, "", (params.empty() ? "" : ParamList (params)) + inner);
}

inline std::string ArrowChild() { return Placed ("TestApp.MultiLookLabel.Arrow", "directionArrowMultiLookLabel", "L14", 0, 0, 10, 10); }

// A monitor with a list box of 20-pixel rows (h pixels high) and a status label.
inline std::string MonitorOf (const std::string& className, int x, int y, int h, const std::string& params)
{
    return Placed (className, "midiMonitor", "LL", x, y, 200, h + 20, "",
                   (params.empty() ? "" : ParamList (params))
                       + Placed ("Framework.ListBox", "listBox", "LL", 0, 20, 200, h, "", RowTemplate (20))
                       + Placed ("Framework.Label", "midiStatusLabel", "TB", 0, 0, 200, 20));
}

struct PageContents
{
    std::string switches;
    std::string encoders;
    std::string pots;
};

// mainControl (of mainClass) / viewDevice / uiTests / {switches, encoders,
// pots}, each page 400 x 300.
inline std::string MidiDeviceSkin (const PageContents& pages, const std::string& mainClass = "TestApp.MainControl")
{
    auto page = [] (const char* className, const char* name, int x, const std::string& inner) {
        return Placed (className, name, "LL", x, 0, 400, 300, "", inner);
    };
    const std::string ui = page (LTestSwitchesView::kClassName, "switches", 0, pages.switches)
                           + page (LTestEncodersView::kClassName, "encoders", 400, pages.encoders)
                           + page (LTestPotsView::kClassName, "pots", 800, pages.pots);
    return Placed (mainClass, "mainControl", "LL", 0, 0, 1200, 300, "",
                   Placed (LTestMidiDeviceView::kClassName, "viewDevice", "LL", 0, 0, 1200, 300, "",
                           Placed (LTestUITestsView::kClassName, "uiTests", "LL", 0, 0, 1200, 300, "", ui)));
}

inline std::string Entry (const std::string& id, const std::string& text)
{
    return "<String ID=\"" + id + "\"><Locale LCID=\"9\">" + text + "</Locale></String>";
}
// A string table of a control of a page class.
inline std::string StringTableOf (const std::string& ownerClass, const std::string& name,
                            std::initializer_list<std::pair<std::string, std::string>> entries)
{
    std::string table = "<StringTable ID=\"" + ownerClass + "|" + name + "\">";
    for (const auto& [id, text] : entries)
        table += Entry (id, text);
    return table + "</StringTable>";
}
inline std::string Strings (const std::string& tables) { return "<S>" + tables + "</S>"; }

inline KZ::MidiMessage Message (const MidiBytes& bytes) { return MidiTest::M (std::vector<int> (bytes.begin(), bytes.end())); }
inline MidiBytes BytesOf (const KZ::MidiMessage& message) { return MidiTest::B (message); }

//==============================================================================
class MidiLabelsFixture
{
public:
    static constexpr const char* kBoard = "VestrelBoard";

    explicit MidiLabelsFixture (bool connected = false)
    {
        bus.AddDefaultBoard (board);
        if (connected)
            device.reset (new SimulatedClient());
        else
            offline.reset (new LibraryDirectoryScope (libraryDirectory.GetPath()));
        CapturedStderrOf ([&] { engine.engine->Start (0); });
        KZ::SetApplicationRootModuleEngine (engine.engine.Get());
        manager = KZ::LMidiManager::Create();
        KZ::SetApplicationMidiManager (manager);
    }

    ~MidiLabelsFixture()
    {
        if (root != nullptr)
            root->SetRootControl (nullptr);
        root = nullptr;
        app.reset();
        engine.Pump();
        KZ::SetApplicationMidiManager (nullptr);
        manager = nullptr;
        KZ::SetApplicationRootModuleEngine (nullptr);
    }

    // Loads the skin's main control into a root window; the creation's
    // standard error is kept in written. registerClasses adds the test's own classes.
    KZ::RCPtr<KZ::LControl> Load (const PageContents& pages, const std::string& strings = "<S/>",
                                  const std::string& mainClass = "TestApp.MainControl",
                                  const std::function<void (KZ::LControlFactory&)>& registerClasses = nullptr)
    {
        app.reset (new ControlFixture (StandardSkinOf (MidiDeviceSkin (pages, mainClass)), strings));
        KZ::LControlFactory& factory = *app->services.factory;
        if (registerClasses)
            registerClasses (factory);
        KZ::RegisterApplicationClasses (factory);
        factory.RegisterClass (KZ::LLabel::kClassName, &KZ::ControlCreator<KZ::LLabel>);
        factory.RegisterClass (KZ::LListBox::kClassName, &KZ::ControlCreator<KZ::LListBox>);
        factory.RegisterClass (KZ::LListBoxItem::kClassName, &KZ::ControlCreator<KZ::LListBoxItem>);
        factory.RegisterClass (LTestMidiDeviceView::kClassName, &KZ::ControlCreator<LTestMidiDeviceView>);
        factory.RegisterClass (LTestUITestsView::kClassName, &KZ::ControlCreator<LTestUITestsView>);
        factory.RegisterClass (LTestSwitchesView::kClassName, &KZ::ControlCreator<LTestSwitchesView>);
        factory.RegisterClass (LTestEncodersView::kClassName, &KZ::ControlCreator<LTestEncodersView>);
        factory.RegisterClass (LTestPotsView::kClassName, &KZ::ControlCreator<LTestPotsView>);
        factory.RegisterClass (kButtonClass, &KZ::ControlCreator<LCountedButton>);
        factory.RegisterClass (kEncoderClass, &KZ::ControlCreator<LCountedEncoder>);
        factory.RegisterClass (kPotClass, &KZ::ControlCreator<LCountedPot>);
        factory.RegisterClass (kAbsoluteClass, &KZ::ControlCreator<LCountedAbsolute>);
        factory.RegisterClass (kMonitorClass, &KZ::ControlCreator<LTestMonitor>);
        root = new KZ::LRootWindow (nullptr, &window);
        std::exception_ptr thrown;
        written = CapturedStderrOf ([&] {
            try
            {
                root->LoadControl ("mainControl");
            }
            catch (...)
            {
                thrown = std::current_exception();
            }
        });
        if (thrown)
            std::rethrow_exception (thrown);
        engine.Pump();
        return root->GetRootControl();
    }

    // The control at a "/"-separated path below the main control.
    KZ::RCPtr<KZ::LControl> Control (const std::string& path)
    {
        return KZ::FindControlByPathText (root->GetRootControl(), path.c_str());
    }
    template <class T>
    KZ::RCPtr<T> ControlAs (const std::string& path)
    {
        return As<T> (Control ("viewDevice/uiTests/" + path));
    }

    // The engine's value of a result parameter; 0 before anything was written.
    int Result (std::uint32_t id)
    {
        KZ::Variant value;
        KZ::ParamDescriptor descriptor;
        descriptor.id = id;
        if (engine.engine->GetParamValue (descriptor, value) < 0)
            return -1;
        return value.IsEmpty() ? 0 : value.GetInt8();
    }
    KZ::Variant Value (std::uint32_t id)
    {
        KZ::Variant value;
        KZ::ParamDescriptor descriptor;
        descriptor.id = id;
        engine.engine->GetParamValue (descriptor, value);
        return value;
    }

    // The board sends each message; waits until the label's delivery has
    // handled all of them, then delivers the engine's reports.
    template <class Label>
    bool Feed (Label& label, const std::vector<MidiBytes>& messages)
    {
        const int target = label.handled.load() + static_cast<int> (messages.size());
        for (const MidiBytes& message : messages)
            if (! bus.Send (kBoard, 0, message))
                return false;
        // The label takes them on the message thread, this one here.
        const bool arrived = WaitUntil ([&] {
            KZ::LMidiCommInterface::DeliverInInputOrder();
            return label.handled.load() >= target;
        });
        engine.Pump();
        return arrived;
    }

    // The board's record of what the program sent to it.
    std::vector<MidiBytes> Received() { return bus.GetReceived (kBoard, 0); }

    void Pump() { engine.Pump(); }

    KZ::Sim::SimMidiBus bus;
    std::shared_ptr<KZ::Sim::SimControlBoard> board { new KZ::Sim::SimControlBoard() };
    TemporaryDirectory libraryDirectory;
    std::unique_ptr<LibraryDirectoryScope> offline;
    // The simulated device's own side, when connected.
    std::unique_ptr<SimulatedClient> device;
    EngineFixture<> engine;
    KZ::RCPtr<KZ::LMidiManager> manager;
    std::unique_ptr<ControlFixture> app;
    FakeOSWindow window;
    KZ::RCPtr<KZ::LRootWindow> root;
    std::string written;
};

// A label's message-handling switched on as the hosting sequence view does.
template <class Label>
KZ::RCPtr<Label> Armed (const KZ::RCPtr<Label>& label)
{
    if (label != nullptr)
        label->SetEnableMidiInput (true);
    return label;
}

} // namespace KZTest
