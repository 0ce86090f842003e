/*
 * Drives the serial number page through a scan, a click on the programme button and a reset, and
 * checks the two places the serial is kept in: the control board's manufacturing data and the boot
 * loader's environment. The control board is reached over the simulated MIDI bus, the environment
 * through the tools fw_setenv and fw_printenv, which run while the page stays responsive. A test
 * therefore loads the page, acts, and calls Settle before it looks at final results. Each place
 * has its own result parameter and status label, and a third parameter combines them. The last
 * tests make a tool hang to check the states in between, the deadline and the removal of the page.
 */
#include "SystemTreeFixture.h"

#include "ConditionWait.h"

#include "PX04Common/ExternalCommand.h"
#include "Utilities/Threading/Thread.h"

using namespace KZ;
using namespace KZTest;

namespace
{

const std::string kScan = "SN: ABC123456789XYZ"; // 19 characters; the serial is the last 15

// The board's record is 16 bytes: a serial of 15 characters and a closing zero. Fifteen zero
// characters give a record of zeros, which stands for a board without a serial.
Sim::MidiBytes MfgData (const std::string& serial)
{
    Sim::MidiBytes data (serial.begin(), serial.end());
    data.resize (16, 0);
    return data;
}

struct SerialPageFixture : public SystemTreeFixture
{
    // Loads the tree and waits until the serials found at the start have been read and delivered.
    // What the board is to hold must be set before this call. It can be called again in the same
    // test and then replaces the page.
    void Load (const std::string& pages = SerialPage())
    {
        LoadTree (pages, SerialStrings());
        view = At<LSerialTestView> ("viewDevice/systemTests/serialTest");
        // The places as read at the start.
        if (view != nullptr)
            written += CapturedStderrOf ([&] { Settle(); });
    }

    // Idle ticks until the boot loader's tools are done (the bound only
    // catches a hang), then the results they wrote, then the combination.
    void Settle()
    {
        // Each try sends one idle notification and then asks whether the view is still busy, so
        // the view gets its ticks for as long as the wait lasts.
        EXPECT_TRUE (ComesTrue ([&] {
            page->root->Distribute (LNotification::Create ("NID_IDLE"));
            return ! view->IsBootLoaderBusy();
        })) << "the boot loader's tools never ended";
        // Two pumps are needed, because a value set during a pump comes back only at the next one:
        // the first delivers the places' results, the second the combined result that the view
        // sets in answer.
        Pump();
        Pump();
    }
    // A reset, with what it reads delivered.
    void Reset()
    {
        CapturedStderrOf ([&] {
            view->ResetTestResult();
            Settle();
        });
    }

    std::string Shown (const char* name) { return Text (At ("viewDevice/systemTests/serialTest/" + std::string (name))); }
    RCPtr<LTextBox> Box() { return At<LTextBox> ("viewDevice/systemTests/serialTest/serialNumberInputTextBox"); }
    RCPtr<LControl> Button() { return At ("viewDevice/systemTests/serialTest/programmSerialButton"); }
    // The index of the look in use, compared with the ITestModule results in the tests; -1 for a
    // missing label, so that it can't pass for a look.
    int Look (const char* name)
    {
        const RCPtr<LControl> label = At ("viewDevice/systemTests/serialTest/" + std::string (name));
        return label != nullptr ? label->GetActiveLookIndex() : -1;
    }

    void Scan (const std::string& text)
    {
        // The box is shown only once the page is ready, and Type sends its keys to the focused
        // control, so the order is ready, focus, text.
        view->SetReadyForScan (true);
        Box()->SetFocus (true);
        Type (text);
    }
    // Clicks the programme button and delivers the results.
    void Program()
    {
        const RCPtr<LControl> button = Button();
        // The button shows only with a full scan in the box. A failed assertion returns from this
        // method alone; the calling test runs on to its own checks.
        ASSERT_TRUE (button != nullptr && button->IsShowing());
        const KZ::PointT<double> r = button->GetScreenRect();
        // Replaces the output of the load, so written then holds only what programming reported.
        written = CapturedStderrOf ([&] {
            // Five units inside the button's corner, in screen coordinates, so the click follows
            // the button wherever the page text puts it.
            page->Click (static_cast<long> (r.x + 5), static_cast<long> (r.y + 5));
            Settle();
        });
    }
    // Calls without arguments are left out, so the tests can read argv[0] and argv.back() of
    // whatever is returned.
    std::vector<Sim::SimCommandCall> EnvironmentCalls()
    {
        std::vector<Sim::SimCommandCall> calls;
        for (const Sim::SimCommandCall& call : Sim::SimulatedBoard::Get().GetCalls())
            if (! call.argv.empty())
                calls.push_back (call);
        return calls;
    }

    // A counted reference to the view. It is released before the base fixture's destructor runs,
    // as members of the derived class go first; a test that removes the page itself has to clear
    // it beforehand.
    RCPtr<LSerialTestView> view;
};

} // namespace

TEST_F (SerialPageFixture, NotReadyShowsTheLabelWithoutTheBoxReadyShowsTheBox)
{
    Load();
    ASSERT_NE (nullptr, view.Get()) << thrown << written;
    EXPECT_EQ ("Finish every test first", Shown ("instructionsLabel"));
    EXPECT_FALSE (Box()->IsShowing());
    EXPECT_FALSE (Button()->IsShowing());
    view->SetReadyForScan (true);
    EXPECT_EQ ("Scan the serial number", Shown ("instructionsLabel"));
    EXPECT_TRUE (Box()->IsShowing());
    // Taking the ready state back hides the box again, so the state works in both directions.
    view->SetReadyForScan (false);
    EXPECT_FALSE (Box()->IsShowing());
}

TEST_F (SerialPageFixture, TheButtonAppearsAtExactly19Characters)
{
    Load();
    ASSERT_NE (nullptr, view.Get()) << thrown << written;
    // One character short of a full scan: the text is in the box but the button must not show yet.
    Scan (kScan.substr (0, 18));
    EXPECT_EQ (kScan.substr (0, 18), Text (Box()));
    EXPECT_FALSE (Button()->IsShowing());
    Type (kScan.substr (18));
    EXPECT_TRUE (Button()->IsShowing());
    // The twentieth character is dropped and the first nineteen stay, so the button remains.
    Type ("Z");
    EXPECT_EQ (kScan, Text (Box())) << "the box holds 19 at most";
    EXPECT_TRUE (Button()->IsShowing());
}

TEST_F (SerialPageFixture, ProgrammingWritesAndReadsBackBothPlaces)
{
    Load();
    ASSERT_NE (nullptr, view.Get()) << thrown << written;
    // Forgets the read made while loading, so that the calls counted below are those of the click.
    Sim::SimulatedBoard::Get().ClearCalls();
    Scan (kScan);
    Program();
    // Cuts off the four characters "SN: " and leaves the 15 that are stored.
    const std::string serial = kScan.substr (4);
    EXPECT_EQ (MfgData (serial), board->GetManufacturingData());
    // The order matters: the write comes first and the read-back second, so the result rests on
    // what was really stored. Neither goes through a shell, and the "--" ends the options, so a
    // serial beginning with a dash would still be taken as a value.
    const std::vector<Sim::SimCommandCall> calls = EnvironmentCalls();
    ASSERT_EQ (2u, calls.size());
    EXPECT_FALSE (calls[0].viaShell);
    EXPECT_EQ ((std::vector<std::string> { "fw_setenv", "--", "serial#", serial }), calls[0].argv);
    EXPECT_FALSE (calls[1].viaShell);
    EXPECT_EQ ((std::vector<std::string> { "fw_printenv", "serial#" }), calls[1].argv);
    EXPECT_EQ (Passed, Verdict (kMidiSerialId));
    EXPECT_EQ (Passed, Verdict (kBootLoaderSerialId));
    EXPECT_EQ (Passed, Verdict (kSerialStatusId));
    EXPECT_EQ (ITestModule::Passed, view->GetTestResult());
    EXPECT_EQ ("MIDI: " + serial, Shown ("midiDeviceSerialTestStatusLabel"));
    EXPECT_EQ ("Boot: " + serial, Shown ("bootloaderSerialTestStatusLabel"));
    // A label's look has the same number as its result, so the two can be compared directly.
    EXPECT_EQ (ITestModule::Passed, Look ("midiDeviceSerialTestStatusLabel"));
    EXPECT_EQ ("", Text (Box())) << "cleared for the next scan";
    EXPECT_FALSE (Button()->IsShowing());
}

TEST_F (SerialPageFixture, ShellCharactersAreStoredAndComparedVerbatim)
{
    Load();
    ASSERT_NE (nullptr, view.Get()) << thrown << written;
    // Quotes, a semicolon, a command substitution and a backquote, 17 characters in all; the two
    // bars added below bring it to the 19 the button needs.
    const std::string scan = "SN: a'b\"c;d$(x)`e";
    ASSERT_EQ (19u - 2u, scan.size());
    const std::string full = scan + "||";
    Sim::SimulatedBoard::Get().ClearCalls();
    Scan (full);
    Program();
    const std::string serial = full.substr (4);
    const std::vector<Sim::SimCommandCall> calls = EnvironmentCalls();
    ASSERT_EQ (2u, calls.size()) << "no other command runs";
    EXPECT_EQ (serial, calls[0].argv.back());
    EXPECT_FALSE (calls[0].viaShell);
    // The line breaks on both sides make this match a whole line, so a serial that was cut short
    // or had something added would not be found.
    EXPECT_TRUE (Contains (BoardFile ("/var/lib/fw-env/environment"), "\nserial#=" + serial + "\n"));
    EXPECT_EQ (Passed, Verdict (kBootLoaderSerialId));
    EXPECT_EQ (Passed, Verdict (kMidiSerialId));
}

TEST_F (SerialPageFixture, ASilentBoardFailsTheMidiPlaceOnly)
{
    Load();
    ASSERT_NE (nullptr, view.Get()) << thrown << written;
    // Silenced only after loading, so the read at the start was still answered and the failure
    // belongs to the programming.
    board->SetSilent (true);
    Scan (kScan);
    Program();
    EXPECT_EQ (Failed, Verdict (kMidiSerialId));
    // The boot loader's place is written although the other one failed; the combined result fails
    // as soon as one place has.
    EXPECT_EQ (Passed, Verdict (kBootLoaderSerialId));
    EXPECT_EQ (Failed, Verdict (kSerialStatusId));
    EXPECT_EQ ("MIDI: none", Shown ("midiDeviceSerialTestStatusLabel"));
    EXPECT_EQ (ITestModule::Failed, Look ("midiDeviceSerialTestStatusLabel"));
    EXPECT_EQ (ITestModule::Failed, view->GetTestResult());
}

TEST_F (SerialPageFixture, ASerialWithAControlCharacterIsWrittenToNeitherPlace)
{
    Load();
    ASSERT_NE (nullptr, view.Get()) << thrown << written;
    // Zeros before the click: a serial written in spite of the control character would show up as
    // changed data.
    board->SetManufacturingData (MfgData (std::string (15, '\0')));
    Sim::SimulatedBoard::Get().ClearCalls();
    view->SetReadyForScan (true);
    // A bar-code reader may send a tab; the box keeps it.
    Box()->SetText (StringT ((kScan.substr (0, 10) + "\t" + kScan.substr (11)).c_str()));
    ASSERT_EQ (19, Box()->GetText().GetLength());
    Program();
    EXPECT_EQ (Failed, Verdict (kMidiSerialId));
    EXPECT_EQ (Failed, Verdict (kBootLoaderSerialId));
    EXPECT_EQ (MfgData (std::string (15, '\0')), board->GetManufacturingData());
    // Only the write is ruled out here; a call that reads the environment would be accepted.
    for (const Sim::SimCommandCall& call : EnvironmentCalls())
        EXPECT_NE ("fw_setenv", call.argv[0]);
}

TEST_F (SerialPageFixture, ZeroManufacturingDataReadsUntestedWithTheNaText)
{
    // Both places are prepared before Load, as the page reads them while it starts. The
    // environment does exist but has no "serial#" line.
    board->SetManufacturingData (MfgData (std::string (15, '\0')));
    WriteBoardFile ("/var/lib/fw-env/environment", "bootdelay=1\n");
    Load();
    ASSERT_NE (nullptr, view.Get()) << thrown << written;
    // An empty place counts as not yet tested and not as failed, and so does the page as a whole.
    EXPECT_EQ (Untested, Verdict (kMidiSerialId));
    EXPECT_EQ ("MIDI: none", Shown ("midiDeviceSerialTestStatusLabel"));
    EXPECT_EQ ("Boot: none", Shown ("bootloaderSerialTestStatusLabel"));
    EXPECT_EQ (ITestModule::Untested, view->GetTestResult());
}

TEST_F (SerialPageFixture, ABoardHoldingBothSerialsStartsPassedAndAResetKeepsIt)
{
    const std::string serial = kScan.substr (4);
    board->SetManufacturingData (MfgData (serial));
    WriteBoardFile ("/var/lib/fw-env/environment", "bootdelay=1\nserial#=" + serial + "\n");
    Load();
    ASSERT_NE (nullptr, view.Get()) << thrown << written;
    // The status goes from Untested, 0, to Passed, 2, without any scan.
    EXPECT_TRUE (Contains (written, "ISerialTest::TestStatus: 0 -> 2")) << written;
    EXPECT_EQ (Passed, Verdict (kMidiSerialId));
    EXPECT_EQ (Passed, Verdict (kBootLoaderSerialId));
    EXPECT_EQ (Passed, Verdict (kSerialStatusId));
    EXPECT_EQ (ITestModule::Passed, view->GetTestResult());
    EXPECT_EQ (ITestModule::Passed, Look ("bootloaderSerialTestStatusLabel"));

    view->SetReadyForScan (true);
    // Something unfinished in the box, to show that a reset empties it and gives it the focus for
    // the next scan.
    Box()->SetText ("partial");
    Reset();
    EXPECT_EQ (ITestModule::Passed, view->GetTestResult());
    EXPECT_EQ ("", Text (Box()));
    EXPECT_TRUE (Box()->HasFocus());
}

TEST_F (SerialPageFixture, AtStartOnlyOneSerialInBothPlacesPasses)
{
    const std::string serial = kScan.substr (4);
    struct Case
    {
        const char* what;
        std::string midi;       // the control board's 15 serial bytes
        std::string bootLoader; // "serial#", none when empty
        // Expected of the page and of both places alike: at the start the places are judged
        // together, so one of them can't pass alone.
        ITestModule::TestResult expected;
    };
    // Only equal serials pass. The third case has the same length and differs in its last
    // character alone, so a comparison of lengths or beginnings would be caught. In the last two
    // cases one place is empty, which leaves both untested.
    const Case cases[] = {
        { "the same serial", serial, serial, ITestModule::Passed },
        { "two different serials", "SIM000000000000", "QB17-000123", ITestModule::Untested },
        { "one differing character", serial, serial.substr (0, 14) + "Q", ITestModule::Untested },
        { "the control board's alone", serial, "", ITestModule::Untested },
        { "the boot loader's alone", std::string (15, '\0'), serial, ITestModule::Untested },
    };
    for (const Case& c : cases)
    {
        board->SetManufacturingData (MfgData (c.midi));
        // With no serial given the whole "serial#" line is left out, rather than written with an
        // empty value.
        WriteBoardFile ("/var/lib/fw-env/environment",
                        "bootdelay=1\n" + (c.bootLoader.empty() ? std::string() : "serial#=" + c.bootLoader + "\n"));
        Load();
        ASSERT_NE (nullptr, view.Get()) << c.what << ": " << thrown << written;
        EXPECT_EQ (c.expected, view->GetTestResult()) << c.what;
        EXPECT_EQ (c.expected, Verdict (kMidiSerialId)) << c.what;
        EXPECT_EQ (c.expected, Verdict (kBootLoaderSerialId)) << c.what;
        // A reset reads the places again by the same rule.
        Reset();
        EXPECT_EQ (c.expected, view->GetTestResult()) << c.what << " after a reset";
    }
}

TEST_F (SerialPageFixture, AMissingChildEndsTheCreation)
{
    for (const char* name : { "instructionsLabel", "serialNumberInputTextBox", "programmSerialButton",
                              "midiDeviceSerialTestStatusLabel", "bootloaderSerialTestStatusLabel" })
    {
        // The view is null for these pages, so Load returns without waiting for the boot loader's
        // tools.
        Load (SerialPage (name));
        EXPECT_EQ (nullptr, view.Get()) << name;
        EXPECT_NE (std::string::npos, (thrown + written).find (std::string ("Cannot find child ") + name))
            << name << ": " << thrown << written;
    }
}

namespace serial_view_test
{

// The boot loader's tools: their deadline shortened for the case, and the
// one named hanging until the case ends.
struct HungTool
{
    // SetCommandDeadlineMs returns the deadline it replaces, which is kept for the destructor. At
    // 300 ms a hung call ends soon enough for a test to wait for it. Create this after Load, so
    // that the reads at the start are still answered.
    explicit HungTool (const char* tool) : name (tool), previous (SetCommandDeadlineMs (300))
    {
        Sim::SimulatedBoard::Get().SetToolHangs (name, true);
    }
    // The hang is lifted first, then the calls still held are waited for, and the deadline is put
    // back last, so nothing of this case reaches into the next. As a local of the test it goes
    // while the fixture's simulated board is still installed.
    ~HungTool()
    {
        Sim::SimulatedBoard::Get().SetToolHangs (name, false);
        EXPECT_TRUE (ComesTrue ([] { return Sim::SimulatedBoard::Get().GetHungCalls() == 0; }));
        SetCommandDeadlineMs (previous);
    }
    // The pointer is kept and not the text, so the name must outlive the object; the tests pass
    // string literals.
    const char* const name;
    const unsigned previous;
};

} // namespace serial_view_test

// fw_setenv hangs: the click returns with the MIDI place programmed and the
// boot loader's place being written (its label says so, its result and the
// page's are Testing); at the tool's deadline the place has failed.
TEST_F (SerialPageFixture, AHungBootLoaderWriteHoldsUpNothingAndFailsThePlaceAtItsDeadline)
{
    Load();
    ASSERT_NE (nullptr, view.Get()) << thrown << written;
    const serial_view_test::HungTool tool ("fw_setenv");
    Sim::SimulatedBoard::Get().ClearCalls();
    Scan (kScan);
    const KZ::PointT<double> r = Button()->GetScreenRect();
    // Program is not used here because it would wait for the tool to end; two pumps without idle
    // ticks show the state in between.
    written = CapturedStderrOf ([&] {
        page->Click (static_cast<long> (r.x + 5), static_cast<long> (r.y + 5));
        Pump();
        Pump();
    });
    EXPECT_TRUE (view->IsBootLoaderBusy());
    EXPECT_EQ ("Boot: writing", Shown ("bootloaderSerialTestStatusLabel"));
    // The place's own parameter says Testing, while the page's result stays Untested until the
    // tool has ended.
    EXPECT_EQ (ITestModule::Testing, Verdict (kBootLoaderSerialId));
    EXPECT_EQ (Passed, Verdict (kMidiSerialId));
    EXPECT_EQ (ITestModule::Untested, view->GetTestResult()) << "not passed while the boot loader is written";
    EXPECT_EQ ("", Text (Box())) << "cleared at once";

    // Now the wait lasts until the 300 ms deadline ends the call, and the failure is delivered
    // with it.
    written = CapturedStderrOf ([&] { Settle(); });
    EXPECT_EQ ("Boot: not written", Shown ("bootloaderSerialTestStatusLabel"));
    EXPECT_EQ (Failed, Verdict (kBootLoaderSerialId));
    EXPECT_EQ (ITestModule::Failed, Look ("bootloaderSerialTestStatusLabel"));
    EXPECT_EQ (ITestModule::Failed, view->GetTestResult());
    EXPECT_TRUE (Contains (written, "Bootloader serial number not written")) << written;
    // The calls were cleared before the scan, so a fw_printenv found here would have followed the
    // failed write.
    for (const Sim::SimCommandCall& call : EnvironmentCalls())
        EXPECT_NE ("fw_printenv", call.argv[0]) << "no read-back of a write that did not end";
}

// fw_printenv hangs on a reset: both places wait for it (Testing), the boot
// loader's label says it is being read, and at the tool's deadline it says
// the serial could not be read, in the Failed look: no "not set" passes for a
// fact.
TEST_F (SerialPageFixture, AHungBootLoaderReadOnAResetShowsAsNotReadAtItsDeadline)
{
    const std::string serial = kScan.substr (4);
    board->SetManufacturingData (MfgData (serial));
    WriteBoardFile ("/var/lib/fw-env/environment", "bootdelay=1\nserial#=" + serial + "\n");
    Load();
    ASSERT_NE (nullptr, view.Get()) << thrown << written;
    // Starting from Passed makes the change visible: the reset has to take the result back while
    // the new read is under way.
    ASSERT_EQ (ITestModule::Passed, view->GetTestResult());
    const serial_view_test::HungTool tool ("fw_printenv");
    // The Reset helper would wait for the tool to end, so the reset is made directly and followed
    // only by the two pumps.
    CapturedStderrOf ([&] {
        view->ResetTestResult();
        Pump();
        Pump();
    });
    EXPECT_TRUE (view->IsBootLoaderBusy());
    EXPECT_EQ ("Boot: reading", Shown ("bootloaderSerialTestStatusLabel"));
    EXPECT_EQ (ITestModule::Testing, Verdict (kBootLoaderSerialId));
    // The control board has no hung tool, yet its place waits too, because it is judged by
    // comparing the two serials.
    EXPECT_EQ (ITestModule::Testing, Verdict (kMidiSerialId));
    EXPECT_EQ (ITestModule::Untested, view->GetTestResult());

    written = CapturedStderrOf ([&] { Settle(); });
    EXPECT_EQ ("Boot: not read", Shown ("bootloaderSerialTestStatusLabel"));
    EXPECT_EQ (Failed, Verdict (kBootLoaderSerialId));
    EXPECT_EQ (ITestModule::Failed, Look ("bootloaderSerialTestStatusLabel"));
    // Untested and not Failed: the control board's serial was there, but nothing was read to
    // compare it with.
    EXPECT_EQ (Untested, Verdict (kMidiSerialId));
    EXPECT_TRUE (Contains (written, "Bootloader serial number not read: its tool did not answer")) << written;
}

// The page goes while fw_setenv hangs, its deadline far off: the worker's
// stop ends the tool's call at once, so no tool is left running on the
// board and the worker's thread is joined, not let go.
TEST_F (SerialPageFixture, APageThatGoesEndsAHungBootLoaderToolAtOnce)
{
    Load();
    ASSERT_NE (nullptr, view.Get()) << thrown << written;
    // Ten minutes, so an early end of the call comes from the page going and not from the
    // deadline. HungTool is not used because it would shorten the deadline to 300 ms.
    const unsigned previous = SetCommandDeadlineMs (600000);
    Sim::SimulatedBoard& board = Sim::SimulatedBoard::Get();
    board.SetToolHangs ("fw_setenv", true);
    Scan (kScan);
    const KZ::PointT<double> r = Button()->GetScreenRect();
    written = CapturedStderrOf ([&] {
        page->Click (static_cast<long> (r.x + 5), static_cast<long> (r.y + 5));
        Pump();
    });
    // Waits until the tool is really held; otherwise the page could go before the call had begun,
    // and the case would show nothing.
    EXPECT_TRUE (ComesTrue ([&board] { return board.GetHungCalls() == 1; }));
    // The count before the page goes; if it is the same afterwards, the worker's thread was joined
    // and not left to itself.
    const int letGo = Thread::GetLetGoCount();
    // The fixture's own reference has to go first, or it would keep the view alive after the tree
    // is removed.
    view = nullptr;
    written = CapturedStderrOf ([&] { page->root->SetRootControl (nullptr); });
    EXPECT_EQ (letGo, Thread::GetLetGoCount()) << "the worker's thread ran on past the stop";
    // The hang is still switched on here, so the held call was ended by the worker's stop and not
    // by the tool answering.
    EXPECT_TRUE (ComesTrue ([&board] { return board.GetHungCalls() == 0; })) << "the tool's call is still held";
    board.SetToolHangs ("fw_setenv", false);
    EXPECT_TRUE (ComesTrue ([letGo] { return Thread::GetLetGoCount() <= letGo; }));
    // The deadline outlasts the page and this fixture, so it is put back for the tests that
    // follow.
    SetCommandDeadlineMs (previous);
}
