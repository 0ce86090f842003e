#include "SystemPagesFixture.h"

#include "ConditionWait.h"

#include "Midi/SimControlBoard.h"
#include "PX04Common/ExternalCommand.h"
#include "PX04Common/Midi/VersionInfoMidiBindings.h"
#include "PX04Common/VersionFactsReader.h"
#include "PX04Common/VersionInfoBindings.h"
#include "TestAppCommon/Midi/MidiManager.h"
#include "Utilities/Threading/Thread.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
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

std::string ManualVerification()
{
    return Placed ("TestApp.ManualVerificationTest", "manualVerificationTest", "LL", 0, 150, 140, 40, "",
                   Placed ("Framework.Button", "passButton", "L14", 0, 0, 50, 30)
                       + Placed ("Framework.Button", "failButton", "L14", 70, 0, 50, 30));
}

std::string VersionsPage()
{
    return Placed ("TestApp.System.VersionTestView", "versionTest", "LL", 0, 0, 300, 200, "",
                   Labels ("Framework.Label", "TD") + ManualVerification());
}

// The panel's labels have a look for each result (L14).
std::string PanelPage() { return Placed ("TestApp.VersionInfoPanel.KD31", "versionInfo", "LL", 0, 0, 300, 200, "", Labels (LResultLookLabel::kClassName, "L14")); }

// Both halves, as the application's page has them: the page's plain labels
// and a version panel inside the page.
std::string VersionsPageWithPanel()
{
    return Placed ("TestApp.System.VersionTestView", "versionTest", "LL", 0, 0, 300, 200, "",
                   Labels ("Framework.Label", "TD")
                       + Placed ("TestApp.VersionInfoPanel.KD31", "versionInfo", "LL", 150, 0, 150, 150, "",
                                 Labels (LResultLookLabel::kClassName, "L14"))
                       + ManualVerification());
}

std::string VersionStrings (std::initializer_list<const char*> ownerClasses)
{
    std::string strings = "<S>";
    for (const char* ownerClass : ownerClasses)
        for (const char* name : kBindingLabels)
            strings += Table (ownerClass, name, { { "LABEL", "[%s]" } });
    return strings + "</S>";
}

std::string VersionStrings (const char* ownerClass) { return VersionStrings ({ ownerClass }); }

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

// Idle ticks at one time until the reader's pass has ended and its facts are
// shown (the limit only catches a hang).
template <class Reading>
bool Settle (SystemPage& page, Reading& reading, std::uint32_t now)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (reading.IsReading())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        page.IdleAt (now);
        std::this_thread::yield();
    }
    page.IdleAt (now);
    return true;
}

// The threads the board's identity inquiry ran on.
struct InquiryThreads
{
    InquiryThreads()
    {
        PX04::SetHardwareRevisionInquiry ([this] (int kind) {
            {
                std::lock_guard<std::mutex> lock (mutex);
                threads.push_back (std::this_thread::get_id());
            }
            return PX04::InquireHardwareRevision (kind);
        });
    }
    ~InquiryThreads() { PX04::SetHardwareRevisionInquiry (nullptr); }

    // How many ran, and whether none ran on the calling (message) thread.
    std::pair<std::size_t, bool> Seen()
    {
        std::lock_guard<std::mutex> lock (mutex);
        bool offTheCaller = true;
        for (const std::thread::id id : threads)
            offTheCaller = offTheCaller && id != std::this_thread::get_id();
        return { threads.size(), offTheCaller };
    }

    std::mutex mutex;
    std::vector<std::thread::id> threads;
};

// A process-wide limit set for one case, put back however the case ends.
template <unsigned (*Set) (unsigned) noexcept>
struct LimitForTheCase
{
    explicit LimitForTheCase (unsigned ms) : previous (Set (ms)) {}
    ~LimitForTheCase() { Set (previous); }
    const unsigned previous;
};
using CommandDeadline = LimitForTheCase<&SetCommandDeadlineMs>;
using ThreadStopLimit = LimitForTheCase<&SetThreadStopLimitMs>;

// The board's identity inquiry held until the case lets it answer ("N/A"),
// as a board that never answers holds it beyond any stop.
struct BlockingInquiry
{
    BlockingInquiry()
    {
        PX04::SetHardwareRevisionInquiry ([this] (int) {
            std::unique_lock<std::mutex> lock (mutex);
            asked = true;
            changed.notify_all();
            // The limit only ends the case when nothing lets the inquiry go.
            changed.wait_for (lock, std::chrono::seconds (60), [this] { return answer; });
            return StringT ("N/A");
        });
    }
    ~BlockingInquiry()
    {
        Answer();
        PX04::SetHardwareRevisionInquiry (nullptr);
    }

    bool WaitUntilAsked()
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::seconds (60), [this] { return asked; });
    }
    void Answer()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            answer = true;
        }
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false, answer = false;
};

// A reader with a pass asked for; stopped on a thread of its own, so that a
// stop that waits too long fails the case instead of holding it.
struct ReaderUnderWay
{
    ReaderUnderWay() { EXPECT_TRUE ((*reader)->Request()); }

    // Whether the stop returned within the bound; what it logged.
    bool Stop (std::string& log)
    {
        bool ended = false;
        auto held = reader;
        log = CapturedStderrOf ([&] { ended = EndsWithinBound ([held] { held->reset(); }); });
        return ended;
    }

    std::shared_ptr<std::unique_ptr<PX04::VersionFactsReader>> reader {
        std::make_shared<std::unique_ptr<PX04::VersionFactsReader>> (new PX04::VersionFactsReader())
    };
};

// Both halves of the page with the board's facts, and a tool's deadline far
// beyond any bound: only the page ends a call that hangs.
class VersionsTestViewWithFacts : public ::testing::Test
{
protected:
    // The page's own label of the fact.
    std::string Left (const char* name) { return Text (page.Get (std::string ("versionTest/") + name)); }

    const CommandDeadline deadline { 600000 };
    SystemPage page { VersionsPageWithPanel(),
                      VersionStrings ({ "TestApp.System.VersionTestView", "TestApp.VersionInfoPanel.KD31" }) };
    const RCPtr<LVersionsTestView> view = page.Get<LVersionsTestView> ("versionTest");
    BoardFacts facts { page };
};

} // namespace

TEST (VersionBindings, EightInTheirOrder)
{
    const RCPtrArray<PX04::LIVersionInfoBinding> bindings = PX04::VersionInfoBindingFactory::GetInstance().GetBindings();
    ASSERT_EQ (8u, bindings.GetCount());
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_STREQ (kBindingLabels[i], bindings.GetAtConst (i)->GetLabel().GetCString());
}

TEST (VersionsTestView, ReadsEveryFactOnItsReaderWhenShownAndOnResetOnly)
{
    SystemPage page (VersionsPage(), VersionStrings ("TestApp.System.VersionTestView"));
    const RCPtr<LVersionsTestView> view = page.Get<LVersionsTestView> ("versionTest");
    ASSERT_NE (nullptr, view.Get()) << page.thrown << page.createOutput;
    BoardFacts facts (page);
    InquiryThreads inquiries;
    // Hidden and shown again: one pass, read off the message thread.
    view->SetVisible (false);
    view->SetVisible (true);
    EXPECT_TRUE (view->IsReading());
    ASSERT_TRUE (Settle (page, *view, 100000));
    auto shown = [&] (const char* name) { return Text (page.Get (std::string ("versionTest/") + name)); };
    EXPECT_EQ ("[01.23 (0123)]", shown ("midiControllerFirmwareVersionLabel"));
    EXPECT_EQ ("[4]", shown ("hardwareRevisionVersionLabel"));
    EXPECT_EQ ("[3.1.4]", shown ("deviceSoftwareVersionLabel"));
    EXPECT_EQ ("[5.10.110-px04]", shown ("linuxKernelVersionLabel"));
    EXPECT_EQ ("[UNKNOWN]", shown ("touchPanelFirmwareVersionLabel")) << "exit 127";
    EXPECT_EQ ("[C]", shown ("px04PcbHardwareRevisionLabel"));
    EXPECT_EQ ("[1.0.23]", shown ("testAppVersionLabel"));
    EXPECT_EQ (1, facts.toolRuns);
    EXPECT_EQ (std::make_pair (std::size_t (1), true), inquiries.Seen()) << "the inquiry ran on the message thread";

    // Another non-zero exit is not read either, whatever it printed.
    facts.softwareOutput = " partial\t\n";
    facts.softwareExit = 3;
    facts.board->SetSilent (true);
    page.IdleAt (200000);
    page.IdleAt (300000);
    EXPECT_EQ (1, facts.toolRuns) << "no idle work";
    CapturedStderrOf ([&] { view->ResetTestResult(); }); // no engine: the panel's reset is noted
    ASSERT_TRUE (Settle (page, *view, 300000));
    EXPECT_EQ (2, facts.toolRuns);
    EXPECT_EQ ("[UNKNOWN]", shown ("deviceSoftwareVersionLabel")) << "exit 3";
    EXPECT_EQ ("[N/A]", shown ("hardwareRevisionVersionLabel")) << "a silent board";
    EXPECT_EQ (std::make_pair (std::size_t (2), true), inquiries.Seen()) << "the inquiry ran on the message thread";

    view->SetVisible (false);
    CapturedStderrOf ([&] { view->ResetTestResult(); });
    EXPECT_FALSE (view->IsReading());
    page.IdleAt (400000);
    EXPECT_EQ (2, facts.toolRuns) << "a hidden page reads nothing";
}

// One reader for the page: a showing reads each fact once and both halves
// show it; a fact that cannot be read takes the Failed look on the panel.
TEST (VersionsTestView, BothHalvesShowOnePassOfThePagesReader)
{
    SystemPage page (VersionsPageWithPanel(),
                     VersionStrings ({ "TestApp.System.VersionTestView", "TestApp.VersionInfoPanel.KD31" }));
    const RCPtr<LVersionsTestView> view = page.Get<LVersionsTestView> ("versionTest");
    const RCPtr<LVersionInfoPanel> panel = page.Get<LVersionInfoPanel> ("versionTest/versionInfo");
    ASSERT_NE (nullptr, view.Get()) << page.thrown << page.createOutput;
    ASSERT_NE (nullptr, panel.Get()) << page.thrown << page.createOutput;
    EXPECT_TRUE (panel->IsFed());
    BoardFacts facts (page);
    facts.board->SetSilent (true);
    auto left = [&] (const char* name) { return Text (page.Get (std::string ("versionTest/") + name)); };
    auto right = [&] (const char* name) {
        return page.Get<LResultLookLabel> (std::string ("versionTest/versionInfo/") + name);
    };

    view->SetVisible (false);
    view->SetVisible (true);
    ASSERT_TRUE (Settle (page, *view, 100000));
    EXPECT_FALSE (panel->IsReading());
    EXPECT_EQ (1, facts.toolRuns) << "one pass for both halves";
    EXPECT_EQ ("[N/A]", left ("hardwareRevisionVersionLabel"));
    EXPECT_EQ ("[3.1.4]", left ("deviceSoftwareVersionLabel"));
    struct Row
    {
        const char* label;
        const char* text;
        int look;
    };
    const Row silent[] = {
        { "hardwareRevisionVersionLabel", "[N/A]", ITestModule::Failed },
        { "touchPanelFirmwareVersionLabel", "[UNKNOWN]", ITestModule::Failed },
        { "deviceSoftwareVersionLabel", "[3.1.4]", ITestModule::Untested },
        { "testAppVersionLabel", "[1.0.23]", ITestModule::Untested },
    };
    for (const Row& row : silent)
    {
        EXPECT_EQ (row.text, Text (right (row.label))) << row.label;
        EXPECT_EQ (row.look, right (row.label)->GetActiveLookIndex()) << row.label;
    }

    // The board answers again: a reset reads its revision, read.
    facts.board->SetSilent (false);
    CapturedStderrOf ([&] { view->ResetTestResult(); });
    ASSERT_TRUE (Settle (page, *view, 200000));
    EXPECT_EQ (2, facts.toolRuns);
    EXPECT_EQ ("[4]", left ("hardwareRevisionVersionLabel"));
    EXPECT_EQ ("[4]", Text (right ("hardwareRevisionVersionLabel")));
    EXPECT_EQ (ITestModule::Untested, right ("hardwareRevisionVersionLabel")->GetActiveLookIndex());
}

// The board's device-software tool hangs: showing the page returns at once,
// idle ticks go on while the command runs, and at its deadline the command is
// ended and its fact shows as not read on both halves.
TEST (VersionsTestView, AToolThatHangsHoldsUpNothingAndIsUnreadableAfterItsDeadline)
{
    // Long enough for a loaded machine to see the call held before it ends.
    const CommandDeadline deadline (2000);
    SystemPage page (VersionsPageWithPanel(),
                     VersionStrings ({ "TestApp.System.VersionTestView", "TestApp.VersionInfoPanel.KD31" }));
    const RCPtr<LVersionsTestView> view = page.Get<LVersionsTestView> ("versionTest");
    ASSERT_NE (nullptr, view.Get()) << page.thrown << page.createOutput;
    page.Board().SetToolHangs ("Vestrel", true);
    // Should the page wait for the tool after all, the tool answers after
    // the bound and the case fails instead of hanging.
    struct Watchdog
    {
        Watchdog()
            : thread ([this] {
                  std::unique_lock<std::mutex> lock (mutex);
                  if (! changed.wait_for (lock, std::chrono::seconds (60), [this] { return done; }))
                  {
                      rescued = true;
                      KZ::Sim::SimulatedBoard::Get().SetToolHangs ("Vestrel", false);
                  }
              })
        {
        }
        // Whether it had to let the tool answer.
        bool End()
        {
            {
                std::lock_guard<std::mutex> lock (mutex);
                done = true;
            }
            changed.notify_all();
            if (thread.joinable())
                thread.join();
            return rescued;
        }
        ~Watchdog() { End(); }

        std::mutex mutex;
        std::condition_variable changed;
        bool done = false, rescued = false;
        std::thread thread;
    } watchdog;

    view->SetVisible (false);
    view->SetVisible (true);
    EXPECT_TRUE (ComesTrue ([&] {
        page.IdleAt (100000);
        return page.Board().GetHungCalls() == 1;
    }));
    EXPECT_TRUE (view->IsReading()) << "the pass waits for the tool";
    ASSERT_TRUE (Settle (page, *view, 100000));
    EXPECT_EQ ("[UNKNOWN]", Text (page.Get ("versionTest/deviceSoftwareVersionLabel")));
    EXPECT_EQ ("[5.10.160-px04]", Text (page.Get ("versionTest/linuxKernelVersionLabel")));
    const RCPtr<LResultLookLabel> software = page.Get<LResultLookLabel> ("versionTest/versionInfo/deviceSoftwareVersionLabel");
    EXPECT_EQ ("[UNKNOWN]", Text (software));
    EXPECT_EQ (ITestModule::Failed, software->GetActiveLookIndex());
    EXPECT_EQ (0, page.Board().GetHungCalls()) << "killed at its deadline, not waited for";

    EXPECT_FALSE (watchdog.End()) << "the page waited for the hung tool";
    page.Board().SetToolHangs ("Vestrel", false);
    EXPECT_TRUE (ComesTrue ([&] { return page.Board().GetHungCalls() == 0; }));
}

// From its creation, and from each showing until its fact is read, a label
// on either half says the fact is being read (the panel's in the Testing
// look): never its bare format, never what an earlier showing read. Each
// fact is read on its own: a tool that hangs holds up its fact only, and the
// application's own version shows with the showing.
TEST_F (VersionsTestViewWithFacts, AFactBeingReadSaysSoUntilItIsReadNeverAFormatOrAnEarlierReading)
{
    ASSERT_NE (nullptr, view.Get()) << page.thrown << page.createOutput;
    auto right = [&] (const char* name) {
        return page.Get<LResultLookLabel> (std::string ("versionTest/versionInfo/") + name);
    };
    auto beingRead = [&] (const char* name) {
        return Left (name) == "[reading]" && Text (right (name)) == "[reading]"
               && right (name)->GetActiveLookIndex() == ITestModule::Testing;
    };
    for (const char* name : kBindingLabels)
        EXPECT_TRUE (beingRead (name)) << name << ": " << Left (name) << " / " << Text (right (name));

    view->SetVisible (false);
    view->SetVisible (true);
    ASSERT_TRUE (Settle (page, *view, 100000));
    ASSERT_EQ ("[5.10.110-px04]", Left ("linuxKernelVersionLabel"));

    // Shown again while the device software's tool hangs.
    page.Board().SetToolHangs ("Vestrel", true);
    view->SetVisible (false);
    view->SetVisible (true);
    for (const char* name : kBindingLabels)
    {
        if (std::string (name) != "testAppVersionLabel")
        {
            EXPECT_TRUE (beingRead (name)) << name << " shows " << Left (name) << " as current";
        }
    }
    EXPECT_EQ ("[1.0.23]", Left ("testAppVersionLabel")) << "known at once";
    EXPECT_EQ ("[1.0.23]", Text (right ("testAppVersionLabel")));
    // Every other fact comes while the tool hangs.
    ASSERT_TRUE (ComesTrue ([&] {
        page.IdleAt (100000);
        for (const char* name : kBindingLabels)
            if (std::string (name) != "deviceSoftwareVersionLabel" && Left (name) == "[reading]")
                return false;
        return page.Board().GetHungCalls() == 1;
    }));
    EXPECT_EQ ("[01.23 (0123)]", Left ("midiControllerFirmwareVersionLabel"));
    EXPECT_EQ ("[5.10.110-px04]", Left ("linuxKernelVersionLabel")) << "read after the tool's turn";
    EXPECT_EQ (ITestModule::Untested, right ("linuxKernelVersionLabel")->GetActiveLookIndex());
    EXPECT_TRUE (beingRead ("deviceSoftwareVersionLabel")) << Left ("deviceSoftwareVersionLabel");

    page.Board().SetToolHangs ("Vestrel", false);
    ASSERT_TRUE (Settle (page, *view, 100000));
    EXPECT_EQ ("[3.1.4]", Left ("deviceSoftwareVersionLabel"));
    EXPECT_EQ ("[5.10.110-px04]", Left ("linuxKernelVersionLabel"));
    EXPECT_EQ (ITestModule::Untested, right ("linuxKernelVersionLabel")->GetActiveLookIndex());
    EXPECT_EQ (2, facts.toolRuns);
}

// Pass takes no tap while a fact is still being read, whichever holds it
// (a tool that hangs, a board that does not answer its inquiry); once every
// fact is shown, read or failed, it does, and each showing takes it back
// until its own facts are shown.
TEST_F (VersionsTestViewWithFacts, PassIsOfferedOnlyOnceEveryFactIsReadOrHasFailed)
{
    ASSERT_NE (nullptr, view.Get()) << page.thrown << page.createOutput;

    view->SetVisible (false);
    view->SetVisible (true);
    ASSERT_TRUE (Settle (page, *view, 100000));
    EXPECT_TRUE (view->IsPassOffered()) << "every fact read or failed (the touch panel's)";

    // Tool hung: every other fact shows, Pass waits for the tool's.
    page.Board().SetToolHangs ("Vestrel", true);
    view->SetVisible (false);
    view->SetVisible (true);
    EXPECT_FALSE (view->IsPassOffered()) << "taken back with the showing";
    ASSERT_TRUE (ComesTrue ([&] {
        page.IdleAt (100000);
        return page.Board().GetHungCalls() == 1 && Left ("linuxKernelVersionLabel") == "[5.10.110-px04]"
               && Left ("hardwareRevisionVersionLabel") == "[4]";
    }));
    for (int tick = 0; tick < 20; ++tick)
        page.IdleAt (100000);
    EXPECT_FALSE (view->IsPassOffered()) << "offered while the software version reads";
    page.Board().SetToolHangs ("Vestrel", false);
    ASSERT_TRUE (Settle (page, *view, 100000));
    EXPECT_EQ ("[3.1.4]", Left ("deviceSoftwareVersionLabel"));
    EXPECT_TRUE (view->IsPassOffered());

    // The board's inquiry held: the same for its fact, which then fails.
    BlockingInquiry inquiry;
    CapturedStderrOf ([&] { view->ResetTestResult(); });
    ASSERT_TRUE (inquiry.WaitUntilAsked());
    ASSERT_TRUE (ComesTrue ([&] {
        page.IdleAt (100000);
        return Left ("deviceSoftwareVersionLabel") == "[3.1.4]";
    }));
    EXPECT_FALSE (view->IsPassOffered()) << "offered while the board's revision reads";
    inquiry.Answer();
    ASSERT_TRUE (Settle (page, *view, 100000));
    EXPECT_EQ ("[N/A]", Left ("hardwareRevisionVersionLabel"));
    EXPECT_TRUE (view->IsPassOffered()) << "a fact that failed counts";
}

// A Reset, or the page left and shown again, while a fact's tool hangs:
// the ended pass's call is ended, never waited for, and the new pass's call
// starts at once on a worker of its own; what the ended pass would still
// read shows nowhere. Once, or three times in a row. (A call queued behind
// the hung one would never start: the deadline is beyond the bound.)
TEST_F (VersionsTestViewWithFacts, ANewPassNeverWaitsBehindTheCallOfThePassItEnded)
{
    ASSERT_NE (nullptr, view.Get()) << page.thrown << page.createOutput;
    auto toolCalls = [&] {
        int calls = 0;
        for (const Sim::SimCommandCall& call : page.Board().GetCalls())
            calls += call.text.find ("Vestrel") != std::string::npos ? 1 : 0;
        return calls;
    };
    struct Case
    {
        const char* name;
        int times;
        bool leave;
    };
    for (const Case c : { Case { "one Reset", 1, false }, Case { "three Resets", 3, false },
                          Case { "left and shown again", 1, true }, Case { "left and shown again thrice", 3, true } })
    {
        const int answered = facts.toolRuns;
        page.Board().SetToolHangs ("Vestrel", true);
        view->SetVisible (false);
        view->SetVisible (true);
        ASSERT_TRUE (ComesTrue ([&] {
            page.IdleAt (100000);
            return page.Board().GetHungCalls() == 1;
        })) << c.name;
        for (int n = 1; n <= c.times; ++n)
        {
            const int before = toolCalls();
            if (c.leave)
            {
                view->SetVisible (false);
                view->SetVisible (true);
            }
            else
                CapturedStderrOf ([&] { view->ResetTestResult(); });
            // The ended call has gone and the new one is held in its place.
            ASSERT_TRUE (ComesTrue ([&] {
                page.IdleAt (100000);
                return toolCalls() == before + 1 && page.Board().GetRunningCalls() == 1
                       && page.Board().GetHungCalls() == 1;
            })) << c.name << " " << n << ": the new pass's call waits behind the ended one";
        }
        EXPECT_EQ ("[reading]", Left ("deviceSoftwareVersionLabel")) << c.name;
        EXPECT_FALSE (view->IsPassOffered()) << c.name;

        facts.softwareOutput = std::string ("  3.2.") + std::to_string (answered) + "\n";
        page.Board().SetToolHangs ("Vestrel", false);
        ASSERT_TRUE (Settle (page, *view, 100000)) << c.name;
        EXPECT_EQ ("[3.2." + std::to_string (answered) + "]", Left ("deviceSoftwareVersionLabel")) << c.name;
        EXPECT_EQ (answered + 1, facts.toolRuns) << c.name << ": only the last pass's call answered";
        EXPECT_TRUE (view->IsPassOffered()) << c.name;
        EXPECT_EQ (0, page.Board().GetRunningCalls()) << c.name;
    }
}

// Resets in quick succession while the facts answer: each one ends jobs
// that are ending by themselves, on workers whose results are being handed
// over. The page ends with one full pass shown, and no worker of an ended
// pass is left once its job has returned.
TEST_F (VersionsTestViewWithFacts, ResetsInQuickSuccessionEndWithOneFullPass)
{
    ASSERT_NE (nullptr, view.Get()) << page.thrown << page.createOutput;
    view->SetVisible (false);
    view->SetVisible (true);
    for (int n = 0; n < 40; ++n)
    {
        CapturedStderrOf ([&] { view->ResetTestResult(); });
        if (n % 3 == 0)
            page.IdleAt (100000);
    }
    ASSERT_TRUE (Settle (page, *view, 100000));
    EXPECT_EQ ("[3.1.4]", Left ("deviceSoftwareVersionLabel"));
    EXPECT_EQ ("[4]", Left ("hardwareRevisionVersionLabel"));
    EXPECT_EQ ("[5.10.110-px04]", Left ("linuxKernelVersionLabel"));
    EXPECT_TRUE (view->IsPassOffered());
    EXPECT_FALSE (view->IsReading()) << "a worker of an ended pass is left";
    EXPECT_EQ (0, page.Board().GetRunningCalls());
}

//==============================================================================
// The reader's stop kills the command under way: the thread ends and is
// joined at once, whatever the command's deadline.
TEST (VersionFactsReader, AStopKillsTheCommandUnderWayAndJoinsAtOnce)
{
    const CommandDeadline deadline (600000);
    SystemPage page ("");
    page.Board().SetToolHangs ("Vestrel", true);
    ReaderUnderWay reader;
    ASSERT_TRUE (ComesTrue ([&] { return page.Board().GetHungCalls() == 1; }));
    std::string log;
    EXPECT_TRUE (reader.Stop (log)) << "the stop waited for the hung command";
    EXPECT_TRUE (Contains (log, "Command cancelled: /usr/Vestrel/Vestrel -v")) << log;
    EXPECT_EQ (0, CountAssertions (log)) << log;
    EXPECT_EQ (0, Thread::GetLetGoCount()) << "joined, not let go";

    page.Board().SetToolHangs ("Vestrel", false);
    EXPECT_TRUE (ComesTrue ([&] { return page.Board().GetHungCalls() == 0; }));
}

// A pass stuck where no stop reaches it (the board's inquiry here): the
// owner goes after one bounded join, without an assertion, and the thread,
// let go, later ends on its own record without touching the owner's memory
// (the sanitizers see any such touch).
TEST (VersionFactsReader, APassStuckWhereNothingReachesItIsLetGoAndTouchesNothingFreed)
{
    const ThreadStopLimit limit (200);
    SystemPage page ("");
    BlockingInquiry inquiry;
    ReaderUnderWay reader;
    ASSERT_TRUE (inquiry.WaitUntilAsked());
    std::string log;
    EXPECT_TRUE (reader.Stop (log));
    EXPECT_EQ (0, CountAssertions (log)) << log;
    EXPECT_TRUE (Contains (log, "Version facts: a job did not end within 200 ms of its stop")) << log;
    EXPECT_EQ (1, Thread::GetLetGoCount());

    inquiry.Answer();
    EXPECT_TRUE (ComesTrue ([] { return Thread::GetLetGoCount() == 0; })) << "the thread let go never ended";
}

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
    BlockingInquiry inquiry;

    const std::string before = Text (PanelLabel (page, "hardwareRevisionVersionLabel"));
    page.IdleAt (10000);
    ASSERT_TRUE (inquiry.WaitUntilAsked());
    for (std::uint32_t t = 10001; t < 10100; ++t)
        page.IdleAt (t);
    EXPECT_TRUE (panel->IsReading());
    EXPECT_EQ (before, Text (PanelLabel (page, "hardwareRevisionVersionLabel"))) << "nothing shown before the pass ends";
    inquiry.Answer();
    ASSERT_TRUE (Settle (page, *panel, 10100));
    EXPECT_EQ ("[N/A]", Text (PanelLabel (page, "hardwareRevisionVersionLabel")));
    EXPECT_EQ (ITestModule::Failed, PanelLabel (page, "hardwareRevisionVersionLabel")->GetActiveLookIndex()) << "not read";
    EXPECT_EQ ("[1.0.23]", Text (PanelLabel (page, "testAppVersionLabel")));
}
