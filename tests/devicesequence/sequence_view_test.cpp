/*
 * Runs staged test pages through their start button and their reset, and checks what they write,
 * show and log. A start writes Untested to the status parameters and starts the first stage; the
 * tests post their completion, the page writes the result as a parameter, and the label follows
 * once that parameter comes back. The event log shared with the fixture records writes, starts and
 * ends in order, and Take empties it, so tests call it just before the action they examine.
 * Per-test results, delays and gates are set before the start they are meant to influence.
 */
#include "SequenceFixture.h"

#include "TestAppCommon/ListRowText.h"

#include <algorithm>

using namespace KZ;
using namespace KZTest;

namespace
{

// An absent entry gives -1, which is below any real position. A check that this event comes after
// some position therefore also fails when the event is missing.
std::ptrdiff_t IndexOf (const std::vector<std::string>& events, const std::string& entry)
{
    const auto found = std::find (events.begin(), events.end(), entry);
    return found == events.end() ? -1 : found - events.begin();
}

std::vector<std::string> ItemsOf (LListBox& list)
{
    std::vector<std::string> items;
    for (std::int32_t i = 0; i < list.GetItemCount(); ++i)
        items.push_back (list.GetItemText (i).GetCString());
    return items;
}

// Puts the events one per line, for use as the message of a failed check.
std::string Join (const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

class SequenceViewTest : public SequenceFixture
{
protected:
    // The I/O page under a main control that holds back what the view writes.
    RCPtr<LIOTestsView> LoadDeferringIOView()
    {
        Load (IOView());
        // A failed load may leave no main control. The caller then gets whatever IO finds and
        // asserts it.
        if (const RCPtr<LNotingMainControl> main = Main())
            main->deferring = true;
        return IO();
    }
};

TEST_F (SequenceViewTest, StartWritesUntestedToTheViewThenToEveryTestThenRunsStageOne)
{
    Load (IOView());
    const RCPtr<LIOTestsView> view = IO();
    ASSERT_NE (nullptr, view.Get()) << page->createError << page->createOutput;
    EXPECT_EQ ("midiTestStatusLabel: untested", LabelText (*view, "midiTestStatusLabel"));
    // Discards what loading produced, so index 0 below is the first event after the click.
    Events().Take();

    Click (*view->FindChild ("startTestButton"));
    ASSERT_TRUE (WaitForQuiet());
    const std::vector<std::string> events = Events().Take();
    ASSERT_GE (events.size(), 3u) << Join (events);
    // Id 25 is the page's combined result, 26 the MIDI test and 27 the USB test. The page is reset
    // ahead of its tests.
    EXPECT_EQ ("write:25=0", events[0]);
    EXPECT_EQ ("write:26=0", events[1]);
    EXPECT_EQ ("write:27=0", events[2]);
    const std::ptrdiff_t midi = IndexOf (events, "run:TID_MIDI_LOOPBACK");
    const std::ptrdiff_t usb = IndexOf (events, "run:TID_IO_USBB");
    // Positions 0 to 2 are the three writes, so anything above 2 ran after them. The two tests
    // belong to the same stage, so their order relative to each other is not checked.
    EXPECT_GT (midi, 2) << Join (events);
    EXPECT_GT (usb, 2) << Join (events);

    EXPECT_EQ (ITestModule::Passed, view->GetTestResult());
    EXPECT_EQ (2, Param (26));
    EXPECT_EQ (2, Param (27));
    EXPECT_EQ ("midiTestStatusLabel: passed", LabelText (*view, "midiTestStatusLabel"));
    EXPECT_EQ (2, LabelLook (*view, "usbBTestStatusLabel"));
}

TEST_F (SequenceViewTest, StageTwoStartsOnlyAfterEveryTestOfStageOneCompleted)
{
    // The delays are far apart on purpose: a stage that waited for just the first completion would
    // start the SD test after about 5 ms, well before the second test ends at 60 ms.
    sleepMs["TID_MEDIA_USB_BACK_1"] = 5;
    sleepMs["TID_MEDIA_USB_BACK_2"] = 60;
    Load (MediaView());
    const RCPtr<LMediaTestsView> view = Media();
    ASSERT_NE (nullptr, view.Get()) << page->createError;
    Events().Take();
    Click (*view->FindChild ("startTestButton"));
    ASSERT_TRUE (WaitForQuiet());
    const std::vector<std::string> events = Events().Take();
    const std::ptrdiff_t sd = IndexOf (events, "run:TID_MEDIA_EXTERNAL_SD");
    // Checked on its own first, because without a start of the SD test the order checks below
    // would have no meaning.
    ASSERT_GE (sd, 0) << Join (events);
    EXPECT_GT (sd, IndexOf (events, "end:TID_MEDIA_USB_BACK_1")) << Join (events);
    EXPECT_GT (sd, IndexOf (events, "end:TID_MEDIA_USB_BACK_2")) << Join (events);
    // Both stage-one tests started before either could have held the other back.
    EXPECT_LT (IndexOf (events, "run:TID_MEDIA_USB_BACK_2"), IndexOf (events, "end:TID_MEDIA_USB_BACK_2"));
    EXPECT_EQ (ITestModule::Passed, view->GetTestResult());
    EXPECT_EQ (2, Param (30)); // the stage-two row has index 1
}

TEST_F (SequenceViewTest, CompletionResultsShowAsStatusesAndCombine)
{
    // One row holds the results the two tests report, then the statuses and the combined result
    // expected from them. In the first row MIDI succeeds and USB is inconclusive, so 0 and -5
    // become Passed (2) and inconclusive (4), and the page as a whole stays Untested (0).
    struct Case
    {
        int midiResult, usbResult;
        int midiStatus, usbStatus, combined;
    };
    // Test results: 0 succeeded, -1 failed, -2 aborted, -5 inconclusive.
    for (const Case& c : { Case { 0, -5, 2, 4, 0 }, Case { 0, -1, 2, 1, 1 }, Case { -2, 0, 1, 2, 1 }, Case { 0, 0, 2, 2, 2 } })
    {
        SCOPED_TRACE (std::to_string (c.midiResult) + " " + std::to_string (c.usbResult));
        // Set before the click, so the tests of this round report these values. An aborted test,
        // -2, is shown as failed, the same as -1.
        results["TID_MIDI_LOOPBACK"] = c.midiResult;
        results["TID_IO_USBB"] = c.usbResult;
        Load (IOView());
        const RCPtr<LIOTestsView> view = IO();
        ASSERT_NE (nullptr, view.Get());
        Click (*view->FindChild ("startTestButton"));
        ASSERT_TRUE (WaitForQuiet());
        EXPECT_EQ (c.midiStatus, Param (26));
        EXPECT_EQ (c.usbStatus, Param (27));
        // The stored parameter and the page's own answer must agree. In these rows a failure
        // decides the combined result, and Passed needs both tests to pass.
        EXPECT_EQ (c.combined, Param (25));
        EXPECT_EQ (c.combined, view->GetTestResult());
        // Indexed by status. Inconclusive, 4, shares look 3 with testing, so the text is what
        // tells the two apart.
        const int looks[] = { 0, 1, 2, 3, 3 };
        EXPECT_EQ (looks[c.usbStatus], LabelLook (*view, "usbBTestStatusLabel"));
        const char* texts[] = { "untested", "failed", "passed", "testing", "inconclusive" };
        EXPECT_EQ (std::string ("usbBTestStatusLabel: ") + texts[c.usbStatus], LabelText (*view, "usbBTestStatusLabel"));
        // Removes the page so that the next row loads a new one with no statuses left from this
        // round.
        page.reset();
    }
}

TEST_F (SequenceViewTest, LabelsFollowTheParametersAndTheCombinedResultCountsTheValueJustWritten)
{
    const RCPtr<LIOTestsView> view = LoadDeferringIOView();
    ASSERT_NE (nullptr, view.Get());
    const RCPtr<LNotingMainControl> main = Main();
    ASSERT_NE (nullptr, main.Get());
    Events().Take();
    Click (*view->FindChild ("startTestButton"));
    // The run finishes although its writes are held back, so moving from one step to the next does
    // not depend on the parameters coming back.
    ASSERT_TRUE (WaitForQuiet());
    // Both tests are done, but nothing written has reached the engine yet:
    // the labels still show what the parameters hold.
    EXPECT_EQ ("midiTestStatusLabel: untested", LabelText (*view, "midiTestStatusLabel"));
    EXPECT_EQ (0, LabelLook (*view, "midiTestStatusLabel"));
    const std::vector<std::string> events = Events().Take();
    ASSERT_FALSE (events.empty());
    // The last write is the combined result. It is already Passed while the parameters still hold
    // Untested, so it must have been computed from the statuses the view just wrote.
    EXPECT_EQ ("write:25=2", events.back()) << Join (events);

    // Flush hands the held writes over, and the labels and the stored result catch up with what
    // the view already knew.
    main->Flush();
    Pump();
    EXPECT_EQ ("midiTestStatusLabel: passed", LabelText (*view, "midiTestStatusLabel"));
    EXPECT_EQ (2, Param (25));
    EXPECT_EQ (ITestModule::Passed, view->GetTestResult());
}

TEST_F (SequenceViewTest, ALateEchoOfAnOlderStatusDoesNotUndoANewerOneInTheCombinedResult)
{
    const RCPtr<LIOTestsView> view = LoadDeferringIOView();
    ASSERT_NE (nullptr, view.Get());
    KZ::TestEntry midi, usb;
    // The entries are looked up by test name, which gives the test both the handle for
    // SetTestStatus and the index that leads to the parameter id.
    ASSERT_TRUE (view->FindTestEntryByTestName ("TID_MIDI_LOOPBACK", midi));
    ASSERT_TRUE (view->FindTestEntryByTestName ("TID_IO_USBB", usb));

    // A run: Untested everywhere, the MIDI test passes; the echo of the
    // reset's Untested for it comes back only then, before the USB test ends.
    view->ResetTestResult();
    // The view now knows Passed for the MIDI test, but with writes held back the parameter has not
    // changed.
    view->SetTestStatus (midi, ITestModule::Passed);
    KZ::ParamDescriptor midiStatus;
    // The id is the page's first id plus the row index: the MIDI row has index 1, so this is 26.
    midiStatus.id = 25u + static_cast<std::uint32_t> (midi.index);
    view->SetParamValue (midiStatus, KZ::Variant (static_cast<std::int8_t> (ITestModule::Untested)), true);
    // The label follows the parameter and goes back to untested. The combined result below must
    // not be misled in the same way.
    EXPECT_EQ ("midiTestStatusLabel: untested", LabelText (*view, "midiTestStatusLabel"));
    Events().Take();
    view->SetTestStatus (usb, ITestModule::Passed);
    const std::vector<std::string> events = Events().Take();
    ASSERT_FALSE (events.empty());
    // Taking the late Untested at face value would give 0 here instead of 2.
    EXPECT_EQ ("write:25=2", events.back()) << Join (events);

    // Values the view never wrote still count.
    page.reset();
    // A new view has written no status, so it has nothing of its own that could outrank an
    // incoming value.
    const RCPtr<LIOTestsView> fresh = LoadDeferringIOView();
    ASSERT_NE (nullptr, fresh.Get());
    ASSERT_TRUE (fresh->FindTestEntryByTestName ("TID_MIDI_LOOPBACK", midi));
    ASSERT_TRUE (fresh->FindTestEntryByTestName ("TID_IO_USBB", usb));
    // Here the Passed arrives as a parameter value alone. Together with the USB status written
    // next it must again combine to 2.
    fresh->SetParamValue (midiStatus, KZ::Variant (static_cast<std::int8_t> (ITestModule::Passed)), true);
    Events().Take();
    fresh->SetTestStatus (usb, ITestModule::Passed);
    const std::vector<std::string> after = Events().Take();
    ASSERT_FALSE (after.empty());
    EXPECT_EQ ("write:25=2", after.back()) << Join (after);
}

TEST_F (SequenceViewTest, StartDuringARunIsIgnoredWithALogLine)
{
    // Long enough for the second click to fall within the run.
    sleepMs["TID_MIDI_LOOPBACK"] = 300;
    Load (IOView());
    const RCPtr<LIOTestsView> view = IO();
    ASSERT_NE (nullptr, view.Get());
    Events().Take();
    const RCPtr<LControl> start = view->FindChild ("startTestButton");
    Click (*start);
    // Confirms that the first run is still under way; otherwise the second click would be a normal
    // start.
    ASSERT_TRUE (view->IsRunning());
    const std::string log = CapturedStderrOf ([&] { Click (*start); });
    EXPECT_NE (std::string::npos, log.find ("is running, start ignored")) << log;
    ASSERT_TRUE (WaitForQuiet());
    const std::vector<std::string> events = Events().Take();
    // A second start would write Untested for the MIDI test again, so exactly one such write
    // proves that the click changed nothing. The run count below checks the same for the test
    // body.
    EXPECT_EQ (1, std::count (events.begin(), events.end(), "write:26=0")) << Join (events);
    EXPECT_EQ (1, std::count (events.begin(), events.end(), "run:TID_MIDI_LOOPBACK")) << Join (events);
    EXPECT_EQ (ITestModule::Passed, view->GetTestResult());

    // Once the run is over, start runs again.
    Click (*start);
    ASSERT_TRUE (WaitForQuiet());
    const std::vector<std::string> again = Events().Take();
    EXPECT_EQ (1, std::count (again.begin(), again.end(), "write:26=0")) << Join (again);
}

// A stand's Reset sent the moment a stage's last test logs its end: the
// completion is posted but not yet delivered. The Reset is a cut all the
// same: the page stays Untested, no label shows a verdict or "testing", and
// the next stage never starts.
TEST_F (SequenceViewTest, AResetIsACutWhateverTheRunPostedBeforeIt)
{
    struct Case
    {
        const char* name;
        bool memory;
        std::vector<const char*> firstStage;
        const char* nextStage;
        std::vector<const char*> labels;
        // The first id belongs to the page's combined result, and the ids of the tests follow it
        // in one block.
        std::uint32_t firstId;
    };
    // The memory page has one test in its first stage and the media page has two, so the reset is
    // tried both after a single completion and after several.
    const Case cases[] = {
        { "memory", true, { "TID_RAM" }, "TID_MEDIA_EMMC", { "ramMultiTestLabel", "eMMCMultiTestLabel" }, kMemoryFirstId },
        { "media", false, { "TID_MEDIA_USB_BACK_1", "TID_MEDIA_USB_BACK_2" }, "TID_MEDIA_EXTERNAL_SD",
          { "backUSBPort1TestStatusLabel", "backUSBPort2TestStatusLabel", "externalSDDriveTestStatusLabel" },
          kMediaFirstId },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Without delays the tests of the first stage finish soon after the click. The map
        // outlives a single round, so it is set anew for each.
        for (const char* id : SequenceTestIds())
            sleepMs[id] = 0;
        page.reset();
        if (c.memory)
            Load ("", MemoryView());
        else
            Load (MediaView());
        // Both page types are reduced to a plain control here, so the rest of the loop needs no
        // knowledge of which one is loaded.
        const RCPtr<LControl> view = c.memory ? RCPtr<LControl> (Memory().Get()) : RCPtr<LControl> (Media().Get());
        ASSERT_NE (nullptr, view.Get()) << page->createError;
        ITestModule* module = dynamic_cast<ITestModule*> (view.Get());
        const RCPtr<LTestSequenceExecuter> executer =
            c.memory ? Memory()->GetSequenceExecuter() : Media()->GetSequenceExecuter();

        Click (*view->FindChild ("startTestButton"));
        // Every test of the first stage has posted its completion; nothing
        // is delivered yet.
        ASSERT_TRUE (WaitUntil (
            [&] {
                // This condition does not call Pump, unlike the waits in the tests below. Pumping
                // would deliver the completions and destroy the very state this test needs.
                for (const char* id : c.firstStage)
                    if (! executer->FindEngine (id)->HasCompletedRun())
                        return false;
                return true;
            },
            10000));
        // Empties the log after the first stage has run, so a start found later can come only from
        // the time after the reset.
        Events().Take();
        module->ResetTestResult();
        // Gives the completions posted before the reset the chance to arrive, which is when an
        // incomplete cut would show.
        ASSERT_TRUE (WaitForQuiet());

        const std::vector<std::string> events = Events().Take();
        // Searching backwards from position 0 can match nowhere but at the start, so a result of 0
        // means that the event begins with "run:".
        for (const std::string& event : events)
            EXPECT_NE (0u, event.rfind ("run:", 0)) << "started after the Reset: " << Join (events);
        // An empty log confirms from the engine's side that the next stage did not begin.
        EXPECT_EQ (0, executer->FindEngine (c.nextStage)->GetLog().GetCount());
        for (const char* label : c.labels)
        {
            EXPECT_NE (std::string::npos, LabelText (*view, label).find ("untested")) << LabelText (*view, label);
            EXPECT_EQ (0, LabelLook (*view, label)) << label;
        }
        // The range includes its upper end because it covers the combined result as well as the
        // tests. With three labels on the media page that makes four ids.
        for (std::uint32_t id = c.firstId; id <= c.firstId + c.labels.size(); ++id)
            EXPECT_EQ (ITestModule::Untested, Param (id)) << id;
        EXPECT_EQ (ITestModule::Untested, module->GetTestResult());
    }
}

// A Reset asks the tests under way to end and returns: it never waits for a
// body, even one deaf to the stop. What that body does later never shows.
TEST_F (SequenceViewTest, AResetNeverWaitsForABodyAndItsLateEndNeverShows)
{
    // A short stop limit, so that a Reset that joined the held body would
    // soon give up and say so.
    const unsigned stopLimit = SetThreadStopLimitMs (3000);
    // The body of the MIDI test waits at this gate until it is set, so the test decides when it
    // can end.
    gates["TID_MIDI_LOOPBACK"] = new LEvent (false);
    Load (IOView());
    const RCPtr<LIOTestsView> view = IO();
    ASSERT_NE (nullptr, view.Get()) << page->createError;
    Click (*view->FindChild ("startTestButton"));
    // Waits for both signs: the body has started, and the page has received and shown its Testing
    // status. A reset before either would examine a different moment.
    ASSERT_TRUE (WaitUntil (
        [&] {
            Pump();
            const std::vector<std::string> events = Events().Copy();
            return std::find (events.begin(), events.end(), "run:TID_MIDI_LOOPBACK") != events.end()
                   && LabelText (*view, "midiTestStatusLabel") == "midiTestStatusLabel: testing";
        },
        10000));

    // The body is still held at its gate here. A reset that joined its thread would run into the
    // stop limit and log an assertion, which the check below looks for.
    const std::string resetting = CapturedStderrOf ([&] { view->ResetTestResult(); });
    // Puts the previous limit back at once, so the rest of the test and those after it run with
    // the usual value.
    SetThreadStopLimitMs (stopLimit);
    EXPECT_EQ (std::string::npos, resetting.find ("Assertion failure in Threader.cpp")) << resetting;
    // The page counts as stopped although the body has not ended yet.
    EXPECT_FALSE (view->IsRunning());
    Pump();
    EXPECT_EQ ("midiTestStatusLabel: untested", LabelText (*view, "midiTestStatusLabel"));

    // Lets the abandoned body run to its end, whose effects must not reach the page.
    gates["TID_MIDI_LOOPBACK"]->Set();
    ASSERT_TRUE (WaitUntil (
        [&] {
            Pump();
            const std::vector<std::string> events = Events().Copy();
            return std::find (events.begin(), events.end(), "end:TID_MIDI_LOOPBACK") != events.end();
        },
        10000));
    // Waits for the bodies that were let go and expects 0 to be left. What this prints is captured
    // and dropped, since it has no part in the checks.
    CapturedStderrOf ([&] { EXPECT_EQ (0, LThreadedTest::EndLetGo (kBodyPatienceMs)); });
    ASSERT_TRUE (WaitForQuiet());
    EXPECT_EQ ("midiTestStatusLabel: untested", LabelText (*view, "midiTestStatusLabel"));
    // The USB test belongs to the same stage, so its label has to stay clear as well.
    EXPECT_EQ ("usbBTestStatusLabel: untested", LabelText (*view, "usbBTestStatusLabel"));
    EXPECT_EQ (ITestModule::Untested, view->GetTestResult());
    // The ended run's end lands in its own log, which the page still shows.
    const StringArrayT log = view->GetSequenceExecuter()->FindEngine ("TID_MIDI_LOOPBACK")->GetLog();
    ASSERT_GT (log.GetCount(), 0u);
    // The held test ends as aborted, not as completed, and that line is the last one in its
    // engine's log.
    EXPECT_STREQ ("Aborted TID_MIDI_LOOPBACK", log.GetAtConst (log.GetCount() - 1).GetCString());
}

// The whole device's Reset (the button held past 3 s) resets every page as
// a page's Reset does: the runs of pages not shown end as well.
TEST_F (SequenceViewTest, TheDevicesResetEndsTheRunOfEveryPage)
{
    // One held test on each page keeps both runs under way at the same moment.
    gates["TID_MIDI_LOOPBACK"] = new LEvent (false);
    gates["TID_RAM"] = new LEvent (false);
    Load (IOView(), MemoryView());
    const RCPtr<LIOTestsView> io = IO();
    const RCPtr<LMemoryTestView> memory = Memory();
    ASSERT_NE (nullptr, io.Get()) << page->createError;
    ASSERT_NE (nullptr, memory.Get());
    Click (*io->FindChild ("startTestButton"));
    Click (*memory->FindChild ("startTestButton"));
    // Both labels must show testing before the reset, so that there is a real run to end on each
    // page.
    ASSERT_TRUE (WaitUntil (
        [&] {
            Pump();
            return LabelText (*io, "midiTestStatusLabel") == "midiTestStatusLabel: testing"
                   && LabelText (*memory, "ramMultiTestLabel").find ("testing") != std::string::npos;
        },
        10000));

    // The reset goes to the device view, above both pages, and has to reach them from there.
    ViewAt<LTestModuleView> ({ "viewDevice" })->ResetTestResult();
    EXPECT_FALSE (io->IsRunning());
    EXPECT_FALSE (memory->IsRunning());
    // A run number of 0 means that the engine has no current run, although its body is still
    // waiting at the gate.
    EXPECT_EQ (0u, io->GetSequenceExecuter()->FindEngine ("TID_MIDI_LOOPBACK")->GetRun());
    EXPECT_EQ (0u, memory->GetSequenceExecuter()->FindEngine ("TID_RAM")->GetRun());
    // Both bodies are released only after the reset has been checked, so their ends are late for
    // certain.
    gates["TID_MIDI_LOOPBACK"]->Set();
    gates["TID_RAM"]->Set();
    CapturedStderrOf ([&] { EXPECT_EQ (0, LThreadedTest::EndLetGo (kBodyPatienceMs)); });
    ASSERT_TRUE (WaitForQuiet());
    EXPECT_EQ ("midiTestStatusLabel: untested", LabelText (*io, "midiTestStatusLabel"));
    EXPECT_NE (std::string::npos, LabelText (*memory, "ramMultiTestLabel").find ("untested"));
    EXPECT_NE (std::string::npos, LabelText (*memory, "eMMCMultiTestLabel").find ("untested"));
    // The log was not emptied earlier in this test, so it covers both runs from the start. The
    // eMMC test is the stage after RAM and must be missing from all of it.
    const std::vector<std::string> events = Events().Take();
    EXPECT_EQ (0, std::count (events.begin(), events.end(), "run:TID_MEDIA_EMMC")) << Join (events);
    EXPECT_EQ (ITestModule::Untested, io->GetTestResult());
    EXPECT_EQ (ITestModule::Untested, memory->GetTestResult());
}

TEST_F (SequenceViewTest, TheLogListStartsWithTheInstructionsAndShowsTheTappedTestsLog)
{
    Load (IOView());
    const RCPtr<LIOTestsView> view = IO();
    ASSERT_NE (nullptr, view.Get());
    LListBox& list = *view->GetLogListBox();
    EXPECT_EQ ((std::vector<std::string> { "Tap on test status label to see the test log" }), ItemsOf (list));

    // A tap before any run empties the list: the test has no log yet.
    Click (*view->FindChild ("usbBTestStatusLabel"));
    // The instructions disappear as well: the list now belongs to the tapped test, and that test
    // has nothing to show.
    EXPECT_EQ (0, list.GetItemCount());

    // The tap made before the run still counts, so the list fills with the USB test's log without
    // another tap.
    Click (*view->FindChild ("startTestButton"));
    ASSERT_TRUE (WaitForQuiet());
    const std::vector<std::string> items = ItemsOf (list);
    ASSERT_FALSE (items.empty());
    EXPECT_NE (std::string::npos, items.front().find ("TID_IO_USBB")) << Join (items);
    EXPECT_NE (std::string::npos, items.back().find ("Completed TID_IO_USBB")) << Join (items);
}

TEST_F (SequenceViewTest, IdleWorkFollowsTheSelectedTestsLogOnlyWhileItRunsAndOnlyWhileThePageIsInUse)
{
    // Keeps the MIDI test running long enough for the steps between Testing and the end of the
    // run.
    sleepMs["TID_MIDI_LOOPBACK"] = 200;
    Load (IOView());
    const RCPtr<LIOTestsView> view = IO();
    ASSERT_NE (nullptr, view.Get());
    // Moves the focus out of the page first, so that the count below is taken in a known state.
    page->Get ({ "viewDevice", "system" })->SetFocus (true);
    EXPECT_EQ (0, view->GetIdleCount()) << "the page is not in use";
    // Focus on a child of the page is enough for the page to be in use.
    view->FindChild ("startTestButton")->SetFocus (true);
    EXPECT_EQ (1, view->GetIdleCount()) << "the page is in use";

    // The tap chooses the log that idle work is to follow, before there is anything in it.
    Click (*view->FindChild ("midiTestStatusLabel"));
    Click (*view->FindChild ("startTestButton"));
    ASSERT_TRUE (WaitUntil ([&] {
        Pump();
        return Param (26) == ITestModule::Testing;
    }));
    TestEntry entry;
    // Index 1 is the MIDI row, index 0 being the page itself. The lookup returns 1 when it has
    // filled the entry.
    ASSERT_EQ (1, FindTestEntryByIndex (view->GetTestEntries(), 1, entry));
    entry.engine->OnMessage ("a line while running");
    // Calls the idle step by hand, so the result does not depend on when an idle period would
    // occur.
    view->ProcessIdle();
    const std::vector<std::string> running = ItemsOf (*view->GetLogListBox());
    ASSERT_FALSE (running.empty());
    EXPECT_EQ ("a line while running", running.back());

    ASSERT_TRUE (WaitForQuiet());
    const std::vector<std::string> done = ItemsOf (*view->GetLogListBox());
    // The engine still accepts the line, so an unchanged list shows that the page did not read the
    // log again.
    entry.engine->OnMessage ("a line after the end");
    view->ProcessIdle();
    EXPECT_EQ (done, ItemsOf (*view->GetLogListBox())) << "a finished test's log is not refilled";

    page->Get ({ "viewDevice", "system" })->SetFocus (true);
    EXPECT_EQ (0, view->GetIdleCount()) << "the page is left";
}

TEST_F (SequenceViewTest, TheInstructionsComeFromTheListsTableThenTheApplications)
{
    // The first round defines the text in both tables and expects the list's own to win. The
    // second leaves the application's table alone to supply it.
    for (const auto& [table, expected] :
         { std::pair (StringTable ("TestApp.Device.IOTestView|logListBox", { { "SHOW_TEST_LOG_INSTRUCTIONS_LABEL", "own" } })
                          + StringTable ("|KZTest", { { "SHOW_TEST_LOG_INSTRUCTIONS_LABEL", "app" } }),
                      "own"),
           std::pair (StringTable ("|KZTest", { { "SHOW_TEST_LOG_INSTRUCTIONS_LABEL", "app" } }), "app") })
    {
        Load (IOView(), "", SequenceStrings (table));
        ASSERT_NE (nullptr, IO().Get()) << page->createError;
        EXPECT_EQ ((std::vector<std::string> { expected }), ItemsOf (*IO()->GetLogListBox()));
        page.reset();
    }
}

TEST_F (SequenceViewTest, AMissingPartThrowsItsText)
{
    struct Case
    {
        SequenceParts parts;
        std::string labelless;
        const char* text;
    };
    SequenceParts noList;
    // Each variant differs from the complete page in one part, so the exception can be traced to
    // that part.
    noList.logList = false;
    SequenceParts noStart;
    noStart.startButton = false;
    SequenceParts wrongList;
    // The child has the right name but is a panel, and the page reports it with the same text as a
    // child that is absent.
    wrongList.logListClass = "Framework.Panel";
    for (const auto& [parts, text] :
         { std::pair (noList, "Runtime Error : Null Pointer : Failed to find logListBox : "),
           std::pair (wrongList, "Runtime Error : Null Pointer : Failed to find logListBox : "),
           std::pair (noStart, "Runtime Error : Null Pointer : cannot find child startTestButton : ") })
    {
        Load (IOView (parts));
        // The page that threw while it was being created must not be found in the tree.
        EXPECT_EQ (nullptr, IO().Get());
        EXPECT_TRUE (StartsWith (page->createError, text)) << page->createError;
        page.reset();
    }
    // The view is built with the MIDI label alone, so the lookup fails at the USB test's label.
    Load (SequenceView ("TestApp.Device.IOTestView", "ioTest", { "midiTestStatusLabel" }));
    EXPECT_TRUE (StartsWith (page->createError, "Runtime Error : Null Pointer : Failed to find test status label : "))
        << page->createError;
}

TEST_F (SequenceViewTest, StatusTextsAndLabelFormats)
{
    // Traced through the format: "100%%" becomes "100%", the first %s takes the status, and %d, %n
    // and the second %s are copied as they stand.
    const std::string strings = SequenceStrings ("", "SD 100%% %s %d %n %s");
    Load (IOView() + MediaView(), "", strings);
    const RCPtr<LIOTestsView> io = IO();
    const RCPtr<LMediaTestsView> media = Media();
    ASSERT_NE (nullptr, io.Get()) << page->createError;
    ASSERT_NE (nullptr, media.Get());
    // A format's other conversions stay as text; a second %s has no argument.
    EXPECT_EQ ("SD 100% untested %d %n %s", LabelText (*media, "externalSDDriveTestStatusLabel"));

    ParamDescriptor descriptor;
    // Offset 2 is the USB row: the combined result comes first, then MIDI, then USB.
    descriptor.id = kIOFirstId + 2;
    // Statuses run from 0 to 4, so 7 is out of range. The label then shows the error text with
    // look 0 and raises one assertion.
    std::string written = CapturedStderrOf ([&] { io->SetParamValue (descriptor, Variant (std::int8_t (7)), false); });
    EXPECT_EQ ("usbBTestStatusLabel: INVALID STATUS", LabelText (*io, "usbBTestStatusLabel"));
    EXPECT_EQ (0, LabelLook (*io, "usbBTestStatusLabel"));
    EXPECT_EQ (1, CountAssertions (written)) << written;
    // A valid value afterwards restores the text and the look, so the bad one leaves nothing
    // behind.
    io->SetParamValue (descriptor, Variant (std::int8_t (3)), false);
    EXPECT_EQ ("usbBTestStatusLabel: testing", LabelText (*io, "usbBTestStatusLabel"));
    EXPECT_EQ (3, LabelLook (*io, "usbBTestStatusLabel"));
}

TEST_F (SequenceViewTest, MemoryRowsShowTheSizeThenTheStatus)
{
    struct Case
    {
        std::uint64_t bytes;
        const char* text;
    };
    // Sizes are brought up to whole units of 2^30 bytes with a small tolerance: 64 bytes over 1 GB
    // still shows 1, 128 bytes over shows 2. 3900000000 bytes are about 3.63 units and show 4, and
    // 7800000000 are about 7.26 and show 8.
    for (const Case& c : { Case { 1ull << 30, "RAM 1 GB: untested" }, Case { (1ull << 30) + 128, "RAM 2 GB: untested" },
                           Case { (1ull << 30) + 64, "RAM 1 GB: untested" }, Case { 3900000000ull, "RAM 4 GB: untested" },
                           Case { 7800000000ull, "RAM 8 GB: untested" }, Case { 0, "RAM UNKNOWN: untested" } })
    {
        SCOPED_TRACE (c.bytes);
        // The size has to be in place before the page loads, since the label is checked right
        // after loading with no further update.
        KZ::Sim::SimulatedBoard::Get().SetPhysicalMemorySize (c.bytes);
        Load ("", MemoryView());
        const RCPtr<LMemoryTestView> memory = Memory();
        ASSERT_NE (nullptr, memory.Get()) << page->createError;
        EXPECT_EQ (c.text, LabelText (*memory, "ramMultiTestLabel"));
        EXPECT_EQ ("eMMC 8 GB: untested", LabelText (*memory, "eMMCMultiTestLabel"));
        if (c.bytes == 0)
        {
            // A size of 0 is treated as a failed query: the label says UNKNOWN and at least one
            // assertion is logged while the page is created.
            EXPECT_GE (CountAssertions (page->createOutput), 1);
        }
        page.reset();
    }
}

TEST (StatusLabel, LooksFollowTheResultAndOutOfRangeStatesShowLookZero)
{
    // States 3 and 4 share a look, so a label cannot be identified by its look alone.
    const int expected[] = { 0, 1, 2, 3, 3 };
    for (int state = 0; state <= 4; ++state)
        EXPECT_EQ (expected[state], GenericTestStatusLabelTag::GetLookForState (static_cast<ITestModule::TestResult> (state)));
    // Starts at a value that is no look, so the 0 below must have been returned by the call.
    int look = -1;
    const std::string written = CapturedStderrOf (
        [&] { look = GenericTestStatusLabelTag::GetLookForState (static_cast<ITestModule::TestResult> (5)); });
    EXPECT_EQ (0, look);
    EXPECT_EQ (1, CountAssertions (written));
}

TEST (StatusLabel, CompletionResultsMapToStatuses)
{
    // These are completion codes, not the negative test results used with the pages above. 0 maps
    // to Passed (2) and 3 to inconclusive (4); the others, the unknown -1 included, count as
    // Failed (1).
    for (const auto& [result, status] : { std::pair (0, 2), std::pair (1, 1), std::pair (2, 1), std::pair (3, 4),
                                           std::pair (4, 1), std::pair (-1, 1) })
        EXPECT_EQ (status, TestResultToStatus (result)) << result;
}

TEST (StatusLabel, TheFormatterReplacesOnlyStringConversionsAndPercentSigns)
{
    struct Case
    {
        const char* format;
        std::initializer_list<StringT> arguments;
        const char* text;
    };
    // Inserted text is not scanned again, so the argument "%s%%" comes out unchanged. A conversion
    // with no argument left, an unsupported one and a lone % at the end stay as they are.
    for (const Case& c : { Case { "%s: %s", { "a", "b" }, "a: b" }, Case { "%s %s", { "a" }, "a %s" },
                           Case { "100%%", {}, "100%" }, Case { "%d %n %x %", { "a" }, "%d %n %x %" },
                           Case { "%s", { "%s%%" }, "%s%%" }, Case { "", { "a" }, "" } })
        EXPECT_STREQ (c.text, FormatLabelText (c.format, c.arguments).GetCString()) << c.format;
}

} // namespace

TEST (SequenceViewLog, ALineWiderThanItsRowEndsWithAnEllipsisBetweenCharacters)
{
    // Every byte measures 10; the rows below are 100 wide.
    auto measure = [] (const StringT& text) { return 10.0 * text.GetLength(); };
    // A line that is too wide keeps what fits beside the three dots: 100 - 30 leaves 70, which is
    // 7 bytes. In the last row each character takes two bytes, so three of them (6 bytes) fit and
    // the seventh byte stays unused, for a width of 90.
    const std::pair<const char*, const char*> cases[] = {
        { "", "" },
        { "short line", "short line" },                    // exactly 100: fits
        { "a line too long", "a line ..." },               // 7 + "..." = 100
        { "Acquiring MIDI port", "Acquiri..." },
        { "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9..." }, // never half an "é"
    };
    for (const auto& [line, shown] : cases)
        EXPECT_EQ (std::string (shown), std::string (EndWithEllipsis (StringT (line), 100.0, measure).GetCString())) << line;
}
