#include "SystemPagesFixture.h"

#include "Midi/SimControlBoard.h"
#include "PX04Common/Midi/VersionInfoMidiBindings.h"
#include "PX04Common/VersionInfoBindings.h"
#include "TestAppCommon/Midi/MidiManager.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace KZ;
using namespace KZTest;
using KZ::Sim::SimControlBoard;
using KZ::Sim::SimMidiBus;
using KZ::Sim::SimMidiLoopback;

namespace
{

const char* const kBindingLabels[] = { "midiControllerFirmwareVersionLabel", "hardwareRevisionVersionLabel",
                                       "socVariantLabel",                    "deviceSoftwareVersionLabel",
                                       "linuxKernelVersionLabel",            "touchPanelFirmwareVersionLabel",
                                       "px04PcbHardwareRevisionLabel",       "testAppVersionLabel" };

std::string Labels (const std::string& className, const std::string& list)
{
    std::string labels;
    int y = 0;
    for (const char* name : kBindingLabels)
    {
        labels += LabelAt (name, 0, y, 280, 16, className, list);
        y += 17;
    }
    return labels;
}

std::string VersionsPage()
{
    return Placed ("TestApp.System.VersionTestView", "versionTest", "LL", 0, 0, 300, 200, "",
                   Labels ("Framework.Label", "TD")
                       + Placed ("TestApp.ManualVerificationTest", "manualVerificationTest", "LL", 0, 150, 140, 40, "",
                                 Placed ("Framework.Button", "passButton", "L14", 0, 0, 50, 30)
                                     + Placed ("Framework.Button", "failButton", "L14", 70, 0, 50, 30)));
}

std::string PanelPage() { return Placed ("TestApp.VersionInfoPanel.KD31", "versionInfo", "LL", 0, 0, 300, 200, "", Labels (LResultLookLabel::kClassName, "LL")); }

std::string VersionStrings (const std::string& ownerClass)
{
    std::string strings = "<S>";
    for (const char* name : kBindingLabels)
        strings += Table (ownerClass, name, { { "LABEL", "[%s]" } });
    return strings + "</S>";
}

// The control board on the simulated MIDI bus, its release number on the USB
// device node, the product's own version tool; a board without the
// touch-panel tool, so its command ends with 127.
struct BoardFacts
{
    explicit BoardFacts (SystemPage& page)
    {
        board = std::make_shared<SimControlBoard>();
        bus.AddDefaultBoard (board, std::make_shared<SimMidiLoopback>());
        manager = LMidiManager::Create();
        SetApplicationMidiManager (manager);
        PX04::InstallMidiVersionSources();
        // Device descriptor: vendor at 8, product at 10, release at 12.
        std::string descriptor (18, '\0');
        descriptor[0] = 18;
        descriptor[1] = 1;
        descriptor[8] = 0x09, descriptor[9] = 0x12, descriptor[10] = 0x17, descriptor[11] = 0x7A;
        descriptor[12] = 0x23, descriptor[13] = 0x01;
        page.WriteBoardFile ("/dev/bus/usb/002/007", descriptor);
        page.Board().AddTool ("Vestrel", [this] (const std::vector<std::string>& argv, std::string& output) {
            ++toolRuns;
            output = softwareOutput;
            return argv.size() == 2 && argv[1] == "-v" ? softwareExit : 64;
        });
        page.RemoveBoardFile ("/usr/bin/ilitekv1.1");
        page.WriteBoardFile ("/proc/sys/kernel/osrelease", "5.10.110-px04\n");
        page.WriteBoardFile ("/sys/firmware/devicetree/base/korvane,px04-pcb-rev", std::string ("C", 1) + '\0');
    }
    ~BoardFacts()
    {
        PX04::SetHardwareRevisionInquiry (nullptr);
        SetApplicationMidiManager (nullptr);
    }

    SimMidiBus bus;
    std::shared_ptr<SimControlBoard> board;
    RCPtr<LMidiManager> manager;
    std::string softwareOutput = "  3.1.4\n";
    int softwareExit = 0;
    int toolRuns = 0;
};

RCPtr<LResultLookLabel> PanelLabel (SystemPage& page, const char* name)
{
    return page.Get<LResultLookLabel> (std::string ("versionInfo/") + name);
}

} // namespace

TEST (VersionBindings, EightInTheirOrder)
{
    const RCPtrArray<PX04::LIVersionInfoBinding> bindings = PX04::VersionInfoBindingFactory::GetInstance().GetBindings();
    ASSERT_EQ (8u, bindings.GetCount());
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_STREQ (kBindingLabels[i], bindings.GetAtConst (i)->GetLabel().GetCString());
}

TEST (VersionsTestView, ReadsEveryFactWhenShownAndOnResetOnly)
{
    SystemPage page (VersionsPage(), VersionStrings ("TestApp.System.VersionTestView"));
    const RCPtr<LVersionsTestView> view = page.Get<LVersionsTestView> ("versionTest");
    ASSERT_NE (nullptr, view.Get()) << page.thrown << page.createOutput;
    BoardFacts facts (page);
    // Hidden and shown again: one pass.
    view->SetVisible (false);
    view->SetVisible (true);
    auto shown = [&] (const char* name) { return Text (page.Get (std::string ("versionTest/") + name)); };
    EXPECT_EQ ("[01.23 (0123)]", shown ("midiControllerFirmwareVersionLabel"));
    EXPECT_EQ ("[4]", shown ("hardwareRevisionVersionLabel"));
    EXPECT_EQ ("[3.1.4]", shown ("deviceSoftwareVersionLabel"));
    EXPECT_EQ ("[5.10.110-px04]", shown ("linuxKernelVersionLabel"));
    EXPECT_EQ ("[UNKNOWN]", shown ("touchPanelFirmwareVersionLabel")) << "exit 127";
    EXPECT_EQ ("[C]", shown ("px04PcbHardwareRevisionLabel"));
    EXPECT_EQ ("[1.0.23]", shown ("testAppVersionLabel"));
    EXPECT_EQ (1, facts.toolRuns);

    // Another non-zero exit still counts as read.
    facts.softwareOutput = " partial\t\n";
    facts.softwareExit = 3;
    facts.board->SetSilent (true);
    page.IdleAt (200000);
    page.IdleAt (300000);
    EXPECT_EQ (1, facts.toolRuns) << "no idle work";
    CapturedStderrOf ([&] { view->ResetTestResult(); }); // no engine: the panel's reset is noted
    EXPECT_EQ (2, facts.toolRuns);
    EXPECT_EQ ("[partial]", shown ("deviceSoftwareVersionLabel"));
    EXPECT_EQ ("[N/A]", shown ("hardwareRevisionVersionLabel")) << "a silent board";

    view->SetVisible (false);
    CapturedStderrOf ([&] { view->ResetTestResult(); });
    EXPECT_EQ (2, facts.toolRuns) << "a hidden page reads nothing";
}

namespace
{

// Idle ticks at one time until the panel's pass has ended and its facts
// are shown (the limit only catches a hang).
bool Settle (SystemPage& page, LVersionInfoPanel& panel, std::uint32_t now)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (panel.IsReading())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        page.IdleAt (now);
        std::this_thread::yield();
    }
    page.IdleAt (now);
    return true;
}

} // namespace

TEST (VersionInfoPanel, ReadsOncePerShowingOnItsReaderNeverWithinASecondOfTheLastPass)
{
    SystemPage page (PanelPage(), VersionStrings ("TestApp.VersionInfoPanel.KD31"));
    const RCPtr<LVersionInfoPanel> panel = page.Get<LVersionInfoPanel> ("versionInfo");
    ASSERT_NE (nullptr, panel.Get()) << page.thrown << page.createOutput;
    BoardFacts facts (page);
    auto label = [&] (const char* name) { return PanelLabel (page, name); };

    page.IdleAt (10000);
    ASSERT_TRUE (Settle (page, *panel, 10000));
    ASSERT_EQ (1, facts.toolRuns);
    EXPECT_EQ ("[01.23 (0123)]", Text (label ("midiControllerFirmwareVersionLabel")));
    EXPECT_EQ ("[4]", Text (label ("hardwareRevisionVersionLabel")));
    EXPECT_EQ ("[UNKNOWN]", Text (label ("touchPanelFirmwareVersionLabel")));
    EXPECT_EQ (ITestModule::Failed, label ("touchPanelFirmwareVersionLabel")->GetActiveLookIndex()) << "not read";
    EXPECT_EQ (ITestModule::Untested, label ("deviceSoftwareVersionLabel")->GetActiveLookIndex());

    page.IdleAt (20000);
    page.IdleAt (30000);
    EXPECT_FALSE (panel->IsReading());
    EXPECT_EQ (1, facts.toolRuns) << "one pass per showing";

    // Shown again: a pass, but none within a second of the previous one's end.
    panel->SetVisible (false);
    panel->SetVisible (true);
    page.IdleAt (30500);
    ASSERT_TRUE (Settle (page, *panel, 30500));
    EXPECT_EQ (2, facts.toolRuns);
    panel->SetVisible (false);
    panel->SetVisible (true);
    page.IdleAt (31500);
    EXPECT_FALSE (panel->IsReading()) << "1000 ms is not over a second";
    page.IdleAt (31501);
    ASSERT_TRUE (Settle (page, *panel, 31501));
    EXPECT_EQ (3, facts.toolRuns);

    panel->SetVisible (false);
    EXPECT_FALSE (panel->IsIdleRegistered());
    page.IdleAt (40000);
    page.IdleAt (50000);
    EXPECT_FALSE (panel->IsReading());
    EXPECT_EQ (3, facts.toolRuns) << "hidden: no pass";
}

// A board that does not answer holds up the reader, never the message
// thread: idle ticks go on while the inquiry waits, and its fact then shows
// the failure text.
TEST (VersionInfoPanel, AnInquiryThatHangsNeverHoldsUpTheIdleTicks)
{
    SystemPage page (PanelPage(), VersionStrings ("TestApp.VersionInfoPanel.KD31"));
    const RCPtr<LVersionInfoPanel> panel = page.Get<LVersionInfoPanel> ("versionInfo");
    ASSERT_NE (nullptr, panel.Get()) << page.thrown << page.createOutput;
    BoardFacts facts (page);
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false, answer = false;
    PX04::SetHardwareRevisionInquiry ([&] (int) {
        std::unique_lock<std::mutex> lock (mutex);
        asked = true;
        changed.notify_all();
        // The limit only ends the case when the panel waits for the inquiry.
        changed.wait_for (lock, std::chrono::seconds (30), [&] { return answer; });
        return StringT ("N/A");
    });

    const std::string before = Text (PanelLabel (page, "hardwareRevisionVersionLabel"));
    page.IdleAt (10000);
    {
        std::unique_lock<std::mutex> lock (mutex);
        ASSERT_TRUE (changed.wait_for (lock, std::chrono::seconds (60), [&] { return asked; }));
    }
    for (std::uint32_t t = 10001; t < 10100; ++t)
        page.IdleAt (t);
    EXPECT_TRUE (panel->IsReading());
    EXPECT_EQ (before, Text (PanelLabel (page, "hardwareRevisionVersionLabel"))) << "nothing shown before the pass ends";
    {
        std::lock_guard<std::mutex> lock (mutex);
        answer = true;
    }
    changed.notify_all();
    ASSERT_TRUE (Settle (page, *panel, 10100));
    EXPECT_EQ ("[N/A]", Text (PanelLabel (page, "hardwareRevisionVersionLabel")));
    EXPECT_EQ ("[1.0.23]", Text (PanelLabel (page, "testAppVersionLabel")));
}
