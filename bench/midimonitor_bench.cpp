// One idle tick of the MIDI monitor with 250 messages pending: the drain
// into its parameter (time stamps, the kept list built and written through
// the main control into the offline engine), the reception of the engine's
// change (the main control hands the list to the monitor, which sizes its
// list box and refreshes the visible rows' texts). The reference formats the
// same 250 messages into a std::vector<std::string>, the least any display
// of them must do. Goal: within 4x; the time per iteration is one tick.

#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Label.h"
#include "Controls/ListBox.h"
#include "Controls/ListBoxItem.h"
#include "Controls/Panel.h"
#include "DeviceControlClientInterface.h"
#include "DriverCommon/MainControl.h"
#include "Notification/NotificationCenter.h"
#include "RootModuleEngine.h"
#include "TestAppCommon/MidiMonitorPanel.h"
#include "TestAppCommon/ViewHandlerTable.h"
#include "Utilities/Graphics/Font.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
using namespace KZ;

// Shared by both benchmarks, so they handle the same messages. The check after the timed loop
// expects the list to hold exactly this many rows however many ticks have run, so a new value must
// still agree with how many messages the monitor keeps.
constexpr int kPending = 250;

// device / uiTests / encoders, whose monitor is the child "midiMonitor".
class LBenchDeviceView : public LPanel, public IDevice
{
public:
    using LPanel::LPanel;
    // The lookup goes by child name, so the string must match the one Skin() gives this level; the
    // same holds for "encoders" and "midiMonitor" below.
    RCPtr<IUITests> GetUITests() override { return FindChildAs<IUITests> (*this, "uiTests"); }
    // Tests that the bench skin has no control for answer with null.
    RCPtr<IDeviceTests> GetDeviceTests() override { return nullptr; }
    RCPtr<ISystemTests> GetSystemTests() override { return nullptr; }
};

class LBenchUITestsView : public LPanel, public IUITests
{
public:
    using LPanel::LPanel;
    RCPtr<ISwitchesTest> GetSwitchesTest() override { return nullptr; }
    RCPtr<IEncodersTest> GetEncodersTest() override { return FindChildAs<IEncodersTest> (*this, "encoders"); }
    RCPtr<IPotsTest> GetPotsTest() override { return nullptr; }
    RCPtr<ILEDTest> GetLEDTest() override { return nullptr; }
    RCPtr<IDisplayTest> GetDisplayTest() override { return nullptr; }
    RCPtr<ICTPTest> GetCTPTest() override { return nullptr; }
};

class LBenchEncodersView : public LPanel, public IEncodersTest
{
public:
    using LPanel::LPanel;
    RCPtr<IMidiCommunicatingTestModule> GetMidiCommunicatingTestModule() override { return nullptr; }
    RCPtr<IMidiMonitor> GetMidiMonitor() override { return FindMidiMonitor (*this, "midiMonitor"); }
};

// Builds one SubControl element at position 0,0. The attributes go unescaped into the opening tag
// and inner follows the skin and look list, so nested calls yield nested controls; both must
// already be well-formed XML.
std::string Sub (const char* className, const std::string& name, int w, int h, const std::string& inner = "",
                 const std::string& attributes = "")
{
    return "<SubControl Class=\"" + std::string (className) + "\" Name=\"" + name + "\" XPositionAbs=\"0\" "
           "YPositionAbs=\"0\" XSizeAbs=\"" + std::to_string (w) + "\" YSizeAbs=\"" + std::to_string (h) + "\" "
           + attributes + "><Skin Name=\"s\"/><LookList Name=\"LL\" NumLooks=\"1\"/>" + inner + "</SubControl>";
}

// The monitor's list box: 400 x 200 with rows of 20 pixels (ten visible rows).
std::string Skin()
{
    // The row template has width 0 and takes its width from the client area through XSizeRel; its
    // height of 20 in a list 200 high gives 200 / 20 = 10 visible rows.
    const std::string list = Sub ("Framework.ListBox", "listBox", 400, 200,
                                  Sub ("Framework.ListBoxItem", "templateItem", 0, 20, "",
                                       "XSizeToControl=\"Client\" XSizeRel=\"1\""));
    const std::string monitor = Sub ("TestApp.MidiMonitor", "midiMonitor", 400, 220, list);
    // The nesting is mainControl, viewDevice, uiTests, encoders, midiMonitor. BenchApp walks the
    // same names, and the Class strings must be among those it registers.
    const std::string tree = Sub (
        "TestApp.MainControl", "mainControl", 400, 220,
        Sub ("Bench.DeviceView", "viewDevice", 400, 220,
             Sub ("Bench.UITestsView", "uiTests", 400, 220, Sub ("Bench.EncodersView", "encoders", 400, 220, monitor))));
    // The look list "LL" defined here is the one each element from Sub() refers to.
    return "<R><Skins><Colorizers><Colorizer Name=\"C\" ColorType=\"Color\" Color=\"0xFF808080\"/></Colorizers>"
           "<Parts><Part Name=\"P\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"C\"/></Parts>"
           "<Looks><Look Name=\"A\"><ClientPart Name=\"P\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" "
           "OffsetBottom=\"0\"/><TextProperties TextLeftRel=\"0\" TextLeftAbs=\"2\" TextRightRel=\"1\" "
           "TextRightAbs=\"-2\" TextHAlign=\"0\" TextTopRel=\"0\" TextTopAbs=\"0\" TextBottomRel=\"1\" "
           "TextBottomAbs=\"0\" TextVAlign=\"0.5\" TextForegroundPart=\"P\"/></Look></Looks><LookLists>"
           "<LookList Name=\"LL\" NumLooks=\"1\"><Look Name=\"A\" Index=\"0\"/></LookList></LookLists>"
           "<Skin Name=\"S\">" + tree + "</Skin></Skins></R>";
}

// Spreads i over two data bytes of seven bits, as MIDI data bytes must stay below 128, so the
// messages differ from one another. For i = 249 the bytes are B0, 249 / 128 = 01 and 249 % 128 =
// 121 = 79 hex.
MidiMessage MessageOf (int i)
{
    MidiMessage message;
    message.Add (static_cast<signed char> (0xB0));
    message.Add (static_cast<signed char> ((i / 128) & 0x7F));
    message.Add (static_cast<signed char> (i % 128));
    return message;
}

// Holds the engine, the services and the control tree for one benchmark run. If the skin does not
// load or a control is not created, monitor stays null and the benchmark must test for that before
// using it.
struct BenchApp
{
    BenchApp()
    {
        // No client library: the engine runs offline, a value set comes back as a change.
        DeviceControlClientInterface::SetLibraryDirectory ("/nonexistent/kz-bench");
        {
            KZBench::QuietStderr quiet;
            engine->Start (0);
        }
        // The engine is started and made the application's before any control is created, so the
        // main control is built with it already in place.
        SetApplicationRootModuleEngine (engine.Get());
        services.factory = new LControlFactory ("Bench");
        const std::string skin = Skin();
        KZBench::QuietStderr quiet;
        if (services.factory->LoadSkinsFromText (skin.data(), skin.size()) < 0)
            return;
        LControlFactory& factory = *services.factory;
        // Registration must come before CreateControlByName, which needs a creator for each class
        // named in the skin.
        factory.RegisterClass ("TestApp.MainControl", &ControlCreator<LMainControl>);
        factory.RegisterClass ("TestApp.MidiMonitor", &ControlCreator<LMidiMonitorPanel>);
        factory.RegisterClass ("Framework.ListBox", &ControlCreator<LListBox>);
        factory.RegisterClass ("Framework.ListBoxItem", &ControlCreator<LListBoxItem>);
        factory.RegisterClass ("Bench.DeviceView", &ControlCreator<LBenchDeviceView>);
        factory.RegisterClass ("Bench.UITestsView", &ControlCreator<LBenchUITestsView>);
        factory.RegisterClass ("Bench.EncodersView", &ControlCreator<LBenchEncodersView>);
        main = services.factory->CreateControlByName ("mainControl", nullptr);
        if (main == nullptr)
            return;
        const RCPtr<LControl> encoders = main->FindChild ("viewDevice")->FindChild ("uiTests")->FindChild ("encoders");
        // The cast gives null if the child is of another class, which the benchmark reports as an
        // error.
        monitor = RCPtr<LMidiMonitorPanel> (dynamic_cast<LMidiMonitorPanel*> (encoders->FindChild ("midiMonitor").Get()));
        // Delivers what building the tree has posted, so that the first timed tick does not pay
        // for it.
        Drain();
    }
    ~BenchApp()
    {
        // The controls go first, then the queue is emptied while the engine is still the
        // application's, and only then is the engine withdrawn and released. Notifications still
        // pending from the controls thus never run after the engine has gone.
        monitor = nullptr;
        if (main != nullptr)
            main->RemoveContainedReferences();
        main = nullptr;
        Drain();
        SetApplicationRootModuleEngine (nullptr);
        engine = nullptr;
        DeviceControlClientInterface::SetLibraryDirectory (std::string());
    }

    // Repeats until ProcessQueue returns false, so notifications posted by a handler during one
    // pass are delivered as well. A handler that posted anew on each pass would keep this from
    // ending.
    static void Drain()
    {
        const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter();
        while (center->ProcessQueue (false))
        {
        }
    }

    RCPtr<LRootModuleEngine> engine { new LRootModuleEngine() };
    KZBench::BenchServices services;
    RCPtr<LControl> main;
    RCPtr<LMidiMonitorPanel> monitor;
};

void KZ_MonitorTick250 (benchmark::State& state)
{
    BenchApp app;
    if (app.monitor == nullptr)
    {
        state.SkipWithError ("monitor");
        return;
    }
    // Built once before the loop, so making the messages is not timed.
    std::vector<MidiMessage> messages;
    for (int i = 0; i < kPending; ++i)
        messages.push_back (MessageOf (i));
    for (auto _ : state)
    {
        // Handing the messages over is what fills the pending queue and is no part of a tick, so
        // the clock stands still for it.
        state.PauseTiming();
        for (const MidiMessage& message : messages)
            app.monitor->OnMidiMessage (message, 0);
        state.ResumeTiming();
        app.monitor->ProcessIdle();
        // Belongs to the timed part: the engine's change comes back as a notification, and the
        // list box is refreshed only when that is delivered.
        BenchApp::Drain();
    }
    const RCPtr<LListBox> list = app.monitor->GetListBox();
    // Guards against timing a tick that did nothing: the last row, index 249, must exist and carry
    // text.
    if (list->GetItemCount() != kPending || list->GetItemText (kPending - 1).IsEmpty())
        state.SkipWithError ("the rows do not show the messages");
    state.SetItemsProcessed (state.iterations() * kPending);
}

// The reference: the same 250 messages formatted into strings.
void Ref_MonitorTick250 (benchmark::State& state)
{
    std::vector<MidiMessage> messages;
    for (int i = 0; i < kPending; ++i)
        messages.push_back (MessageOf (i));
    for (auto _ : state)
    {
        // Made anew in each iteration, so its allocation counts as part of the reference's work.
        std::vector<std::string> rows;
        rows.reserve (kPending);
        // Read once per tick and used for all rows.
        const MidiMonitorTime time = LMidiMonitorPanel::Now();
        for (const MidiMessage& message : messages)
        {
            // The time prefix takes 14 characters and three bytes in hex take 6, so a row is 20
            // characters long and fits with room to spare.
            char text[64];
            int length = std::snprintf (text, sizeof (text), "%02d::%02d::%02d  : ", time.hour, time.minute, time.second);
            // Each call writes over the previous terminator and adds two digits. The cast through
            // uint8_t is needed because the bytes are signed: B0 would otherwise be widened as a
            // negative number and print as FFFFFFB0.
            for (std::uint32_t b = 0; b < message.GetCount(); ++b)
                length += std::snprintf (text + length, sizeof (text) - static_cast<std::size_t> (length), "%02X",
                                         static_cast<unsigned> (static_cast<std::uint8_t> (message.GetAtConst (b))));
            rows.emplace_back (text, static_cast<std::size_t> (length));
        }
        // Keeps the compiler from dropping the formatting, whose result is not used otherwise.
        benchmark::DoNotOptimize (rows.data());
    }
    state.SetItemsProcessed (state.iterations() * kPending);
}

BENCHMARK (KZ_MonitorTick250)->Unit (benchmark::kMicrosecond);
BENCHMARK (Ref_MonitorTick250)->Unit (benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
