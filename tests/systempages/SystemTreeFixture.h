// The system tests page under a main control and a device view, with the
// engine offline, the simulated board on a temporary tree and the control
// board on the simulated MIDI bus: the parameter-tree side of the clock,
// version and serial number pages.
#pragma once

#include "SystemPagesFixture.h"
#include "ApplicationClasses.h"
#include "DriverCommon/MainControl.h"
#include "EngineFixture.h"
#include "RootModuleEngine.h"

#include "Midi/SimControlBoard.h"
#include "TestAppCommon/Midi/MidiManager.h"
#include "TestAppCommon/SerialTestView.h"
#include "TestAppCommon/ViewHandlerTable.h"
#include "ControlPath.h"

namespace KZTest
{

// Only the system tests interface is answered here, by looking up the child named "systemTests" on
// each call; the other two getters return null. The name has to stay the one SystemTree gives the
// tests page, or the lookup finds nothing.
class LSystemDeviceView : public KZ::LTestModuleView, public IDevice
{
public:
    // Used twice: SystemTree writes it into the skin text and LoadTree registers the creator under
    // it, so both sides follow a change here.
    static constexpr const char* kClassName = "Test.SystemDeviceView";
    using LTestModuleView::LTestModuleView;

    KZ::RCPtr<IUITests> GetUITests() override { return nullptr; }
    KZ::RCPtr<IDeviceTests> GetDeviceTests() override { return nullptr; }
    KZ::RCPtr<ISystemTests> GetSystemTests() override { return KZ::FindChildAs<ISystemTests> (*this, "systemTests"); }
};

// Finds its test pages by child name, so a page text handed to SystemTree must name its element
// "rtcTest", "versionTest" or "serialTest" to be reached through the interface. A page left out of
// the tree leaves its lookup without a child to find.
class LSystemTestsPage : public KZ::LTestModuleView, public ISystemTests
{
public:
    static constexpr const char* kClassName = "Test.SystemTestsView";
    using LTestModuleView::LTestModuleView;

    KZ::RCPtr<IMemoryTest> GetMemoryTest() override { return nullptr; }
    KZ::RCPtr<IRTCTest> GetRTCTest() override { return KZ::FindChildAs<IRTCTest> (*this, "rtcTest"); }
    KZ::RCPtr<IVersionTest> GetVersionTest() override { return KZ::FindChildAs<IVersionTest> (*this, "versionTest"); }
    KZ::RCPtr<ISerialTest> GetSerialTest() override { return KZ::FindChildAs<ISerialTest> (*this, "serialTest"); }
};

// First parameter ids of the pages with the tree's first id 0.
constexpr std::uint32_t kRtcVerdictId = 48;
constexpr std::uint32_t kVersionVerdictId = 49;
// The serial page takes three ids in a row: the combined result first, then its two places. They
// are plain numbers, so a change in the order or count of parameters ahead of them means changing
// them here too, or Verdict reads another parameter.
constexpr std::uint32_t kSerialStatusId = 50;
constexpr std::uint32_t kMidiSerialId = 51;
constexpr std::uint32_t kBootLoaderSerialId = 52;

inline std::string VerdictPanel (int x, int y)
{
    // The buttons are placed relative to the panel, so x and y move all three together. They span
    // 0 to 50 and 70 to 120 of the 140 units, which leaves a gap of 20 between them.
    return Placed ("TestApp.ManualVerificationTest", "manualVerificationTest", "LL", x, y, 140, 40, "",
                   Placed ("Framework.Button", "passButton", "L14", 0, 0, 50, 30)
                       + Placed ("Framework.Button", "failButton", "L14", 70, 0, 50, 30));
}

// The serial page: instructions, scan box, button, the two place labels.
inline std::string SerialPage (const std::string& omit = "")
{
    // Gives empty text for the child to leave out and the unchanged text for the others, so a page
    // with one child missing differs in nothing else. The default omit is empty and matches no
    // child name, which gives the full page.
    auto unless = [&omit] (const std::string& name, const std::string& text) { return name == omit ? "" : text; };
    // The two status labels are of the LResultLookLabel class so that a test can read the active
    // look as well as the text. The element has to be called "serialTest", the name
    // LSystemTestsPage looks for.
    return Placed ("TestApp.System.SerialTestView", "serialTest", "LL", 0, 0, 300, 200, "",
                   unless ("instructionsLabel", LabelAt ("instructionsLabel", 0, 0, 300, 16))
                       + unless ("serialNumberInputTextBox",
                                 Placed ("Framework.TextBox", "serialNumberInputTextBox", "TB", 0, 20, 200, 20))
                       + unless ("programmSerialButton",
                                 Placed ("Framework.Button", "programmSerialButton", "L14", 210, 15, 80, 30))
                       + unless ("midiDeviceSerialTestStatusLabel",
                                 LabelAt ("midiDeviceSerialTestStatusLabel", 0, 60, 300, 16, LResultLookLabel::kClassName,
                                          "L14"))
                       + unless ("bootloaderSerialTestStatusLabel",
                                 LabelAt ("bootloaderSerialTestStatusLabel", 0, 80, 300, 16,
                                          LResultLookLabel::kClassName, "L14")));
}

inline std::string SerialStrings()
{
    // The string tables are keyed by the view's class name and the child's name, so this must
    // equal the class name in SerialPage. Each text is different from the others of its label, so
    // a comparison tells the states apart; "MIDI: %s" with serial ABC becomes "MIDI: ABC".
    const char* view = "TestApp.System.SerialTestView";
    return Table (view, "instructionsLabel",
                  { { "LABEL", "Finish every test first" }, { "LABEL_READY_FOR_SERIAL_SCAN", "Scan the serial number" } })
           + Table (view, "midiDeviceSerialTestStatusLabel", { { "LABEL", "MIDI: %s" }, { "LABEL_NA", "MIDI: none" } })
           + Table (view, "bootloaderSerialTestStatusLabel",
                    { { "LABEL", "Boot: %s" },
                      { "LABEL_NA", "Boot: none" },
                      { "LABEL_READING", "Boot: reading" },
                      { "LABEL_WRITING", "Boot: writing" },
                      { "LABEL_NOT_WRITTEN", "Boot: not written" },
                      { "LABEL_NOT_READ", "Boot: not read" } });
}

// mainControl / viewDevice / systemTests / the pages given.
inline std::string SystemTree (const std::string& pages)
{
    // The pages text may hold several pages one after the other, as they become children of
    // "systemTests". Since "mainControl" is the root control itself, paths given to At start below
    // it, as in "viewDevice/systemTests/serialTest".
    return Placed ("TestApp.MainControl", "mainControl", "LL", 0, 0, 300, 200, "",
                   Placed (LSystemDeviceView::kClassName, "viewDevice", "LL", 0, 0, 300, 200, "",
                           Placed (LSystemTestsPage::kClassName, "systemTests", "LL", 0, 0, 300, 200, "", pages)));
}

// The engine offline: values set come back as changes at the next pump.
class SystemTreeFixture : public ::testing::Test
{
public:
    // Installs process-wide services one after the other: the simulated board, the library
    // directory, the engine, the platform's counter and the MIDI manager. No page exists yet, so a
    // test can still change what the board holds before it calls LoadTree.
    SystemTreeFixture()
    {
        // A writable array, because mkdtemp replaces the X characters in place; the finished name
        // is read from it afterwards.
        char pattern[] = "/tmp/kz-systemtree-XXXXXX";
        // Without a directory the board is not installed, as the second operand is then skipped.
        // ADD_FAILURE marks the test as failed but does not leave the constructor.
        if (::mkdtemp (pattern) == nullptr || ! KZ::Sim::InstallSimulatedBoard (pattern))
            ADD_FAILURE() << "no board tree";
        boardRoot = pattern;
        // The scope is entered before the engine starts and is held in a member, so it lasts as
        // long as the engine does.
        offline.reset (new LibraryDirectoryScope (libraryDirectory.GetPath()));
        CapturedStderrOf ([&] { engine.engine->Start (0); });
        KZ::SetApplicationRootModuleEngine (engine.engine.Get());
        // The copy must be taken before the counter is replaced, or the destructor would put the
        // fake counter back instead of the real one.
        savedPlatform = KZ::GetApplicationPlatform();
        KZ::GetApplicationPlatform().getMillisecondCounter = &FakeClock::Read;
        // The board is on the bus before the manager is created. The fixture keeps its own pointer
        // to it, through which tests set the manufacturing data or silence it.
        board = std::make_shared<KZ::Sim::SimControlBoard>();
        bus.AddDefaultBoard (board, std::make_shared<KZ::Sim::SimMidiLoopback>());
        manager = KZ::LMidiManager::Create();
        KZ::SetApplicationMidiManager (manager);
    }

    // The control tree goes first, while the MIDI manager, the platform and the engine it was made
    // with are still installed; after that the globals are put back. The simulated board is
    // uninstalled before its directory is deleted.
    ~SystemTreeFixture()
    {
        // The page is null when a test ends without having called LoadTree.
        if (page != nullptr)
            page->root->SetRootControl (nullptr);
        page.reset();
        KZ::SetApplicationMidiManager (nullptr);
        KZ::GetApplicationPlatform() = savedPlatform;
        KZ::SetApplicationRootModuleEngine (nullptr);
        KZ::Sim::SimulatedBoard::Get().Uninstall();
        // With an error code argument remove_all reports a failed removal there instead of
        // throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all (boardRoot, ignored);
    }

    std::vector<Delivered> Pump() { return engine.Pump(); }

    // The engine's value of a result parameter: 0 when never set, -1 when it
    // cannot be read or is no result.
    int Verdict (std::uint32_t id)
    {
        KZ::Variant value;
        KZ::ParamDescriptor descriptor;
        descriptor.id = id;
        // The parameter is asked for by its id alone; a negative return means the read failed.
        if (engine.engine->GetParamValue (descriptor, value) < 0)
            return -1;
        // Must come before the type check: an empty value is no Int8 and would otherwise give -1
        // instead of 0.
        if (value.IsEmpty())
            return 0;
        return value.GetType() == KZ::kVariantInt8 ? value.GetInt8() : -1;
    }

    std::string BoardFile (const std::string& boardPath) const
    {
        // The two paths are simply joined, so boardPath has to begin with a slash: "/dev/rtc"
        // becomes the board's directory followed by "/dev/rtc".
        return ReadTextFile (boardRoot + boardPath);
    }
    void WriteBoardFile (const std::string& boardPath, const std::string& content)
    {
        WriteTextFile (boardRoot + boardPath, content);
    }

    // Plain values to compare with what Verdict returns. Verdict can also return the value of
    // ITestModule::Testing, which has no name here.
    enum Result
    {
        Untested = 0,
        Failed = 1,
        Passed = 2
    };

    // The members are declared in the order they are needed: the window exists before the root
    // window that is given its address. Destruction runs the other way, so root gives up its
    // reference before the window and the services go. Click comes from the PointerInput base.
    struct Page : public PointerInput<Page>
    {
        Page (const std::string& skin, const std::string& strings) : app (StandardSkinOf (skin), strings)
        {
            root = new KZ::LRootWindow (nullptr, &window);
        }
        ControlFixture app;
        FakeOSWindow window { 300, 200 };
        KZ::RCPtr<KZ::LRootWindow> root;
    };

    // Loads the tree; what creation threw is kept in thrown.
    void LoadTree (const std::string& pages, const std::string& strings)
    {
        // One set of application services at a time.
        if (page != nullptr)
            page->root->SetRootControl (nullptr);
        // The old page has to be gone before the next statement, since new Page is evaluated
        // before reset deletes what the pointer held. Without this line two sets of services would
        // exist for a moment.
        page.reset();
        page.reset (new Page (SystemTree (pages), "<S>" + strings + "</S>"));
        KZ::LControlFactory& f = *page->app.services.factory;
        KZ::RegisterApplicationClasses (f);
        // The skin text asks for "Framework.Button", so the creator is registered under that name
        // as well as under the class's own.
        for (const char* name : { "Framework.Button", KZ::LButton::kClassName })
            f.RegisterClass (name, &KZ::ControlCreator<KZ::LButton>);
        f.RegisterClass (KZ::LLabel::kClassName, &KZ::ControlCreator<KZ::LLabel>);
        f.RegisterClass (KZ::LTextBox::kClassName, &KZ::ControlCreator<KZ::LTextBox>);
        f.RegisterClass (KZ::LListBox::kClassName, &KZ::ControlCreator<KZ::LListBox>);
        f.RegisterClass (KZ::LListBoxItem::kClassName, &KZ::ControlCreator<KZ::LListBoxItem>);
        f.RegisterClass (KZ::LComboBox::kClassName, &KZ::ControlCreator<KZ::LComboBox>);
        f.RegisterClass (LResultLookLabel::kClassName, &KZ::ControlCreator<LResultLookLabel>);
        f.RegisterClass (LSystemDeviceView::kClassName, &KZ::ControlCreator<LSystemDeviceView>);
        f.RegisterClass (LSystemTestsPage::kClassName, &KZ::ControlCreator<LSystemTestsPage>);
        f.RegisterClass ("TestApp.System.RTCTestView", &KZ::ControlCreator<KZ::LRTCTestView>);
        f.RegisterClass ("TestApp.System.RTCTestView.SetDatePanel", &KZ::ControlCreator<KZ::LPanel>);
        f.RegisterClass ("TestApp.System.RTCTestView.SetTimePanel", &KZ::ControlCreator<KZ::LPanel>);
        f.RegisterClass ("TestApp.System.VersionTestView", &KZ::ControlCreator<KZ::LVersionsTestView>);
        f.RegisterClass ("TestApp.System.SerialTestView", &KZ::ControlCreator<KZ::LSerialTestView>);
        // A test may load several trees in a row, so an exception kept from an earlier load must
        // not count for this one.
        thrown.clear();
        // The exception is caught inside the capture, so the capture ends normally and a test for
        // a missing child can look at both the message and the output.
        written = CapturedStderrOf ([&] {
            try
            {
                page->root->LoadControl ("mainControl");
            }
            catch (const std::exception& e)
            {
                thrown = e.what();
            }
        });
        // Values set during creation come back only at a pump, so this delivers them before the
        // test looks; its output is added to that of the creation.
        written += CapturedStderrOf ([&] { Pump(); });
    }

    template <class T = KZ::LControl>
    KZ::RCPtr<T> At (const std::string& path)
    {
        const KZ::RCPtr<KZ::LControl> control = ControlAtPath (page->root->GetRootControl(), path);
        // The cast gives null for a control of another type and for a null control alike, so a
        // test checks one pointer for both.
        return KZ::RCPtr<T> (dynamic_cast<T*> (control.Get()));
    }

    // Types text into the focused control through the root window.
    void Type (const std::string& text)
    {
        // The cast to unsigned char keeps a byte above 127 from turning into a negative number and
        // then into a wrong character code.
        for (char c : text)
            page->root->DispatchKeyParam (
                KZ::RCPtr<KZ::LKeyParam> (new KZ::LKeyParam (KZ::KeyCode::Character (static_cast<unsigned char> (c)), true)));
    }

    // Destruction runs from the last member to the first: the engine goes before the library
    // directory scope, and the scope before the directory it refers to.
    TemporaryDirectory libraryDirectory;
    std::unique_ptr<LibraryDirectoryScope> offline;
    EngineFixture<KZ::LRootModuleEngine> engine;
    std::string boardRoot;
    // Standard error of the last load; derived fixtures add to it or replace it with the output of
    // a later step.
    std::string written;
    KZ::Sim::SimMidiBus bus;
    std::shared_ptr<KZ::Sim::SimControlBoard> board;
    KZ::RCPtr<KZ::LMidiManager> manager;
    std::unique_ptr<Page> page;
    KZ::ApplicationPlatform savedPlatform;
    std::string thrown;
};

} // namespace KZTest
