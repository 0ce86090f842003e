/*
 * Runs the USB-B test against the simulated board and checks its verdicts, its log and the state
 * it leaves the multiplexer in. Cases go one of two ways: by engine id through Run, which gives
 * the completion payload's result and the engine's log, or as a test object through RunDirectly,
 * where an observer sees the messages as they come and can hold the test's thread. A case sets the
 * hub's port states, hanging tools or board type before the start, since the run reads them. The
 * later cases contend for the storage nodes and the multiplexer, which the media tests use too,
 * and check that a waiting or hung test goes on after a release and ends on an abort.
 */
#include "PX04Common/Platform/BoardIO.h"
#include "PX04Common/StorageTest.h"
#include "PX04Common/USBBTest.h"

#include "CommandTestSupport.h"
#include "SystemTestFixture.h"
#include "ThreadingTestHelpers.h"

using namespace KZ;
using namespace KZ::PX04;
using namespace KZTest;

namespace
{

// Adds to the system test fixture a filter for the port status lines and a builder for tests with
// requirements of a case's own choosing, which the engine id alone does not offer.
class UsbBTest : public SystemTestFixture
{
protected:
    // Matches at the start of a line only, so "Connection requirement for port #0 ..." is not
    // taken for a status line.
    std::vector<std::string> PortLines (const std::vector<std::string>& log)
    {
        std::vector<std::string> lines;
        for (const std::string& line : log)
            if (line.rfind ("Port #", 0) == 0)
                lines.push_back (line);
        return lines;
    }

    // The pairs are port and requirement, in the order they are to be judged. Nothing is checked
    // here, so a case can pass a port the hub lacks or a requirement without a meaning, such as {
    // 9, ... } or { 3, 7 }.
    RCPtr<LThreadedTest> Make (std::vector<std::pair<std::uint32_t, std::uint32_t>> requirements, int restore)
    {
        Array<LUSBBTestImpl::PortStatusRequirement> list;
        for (const auto& r : requirements)
        {
            LUSBBTestImpl::PortStatusRequirement requirement;
            requirement.mPort = r.first;
            requirement.mRequirement = r.second;
            list.Add (requirement);
        }
        // The returned pointer keeps the test alive, so a call to Make can stand as an argument to
        // RunDirectly: the temporary lasts until that call has returned.
        return RCPtr<LThreadedTest> (new LUSBBTestImpl (list, restore));
    }
};

} // namespace

TEST_F (UsbBTest, AUsb3HostPassesAndTheMultiplexerGoesBackInternal)
{
    // The states are bit masks, by port number. Port 0's 0x01 is logged as USB3Connected and meets
    // the default requirement; port 3's 0x20 is logged as USB2Suspended.
    Board().SetHubPortStates ({ 0x01, 0x03, 0, 0x20, 0, 0x03, 0, 0 });
    const Outcome outcome = Run ("TID_IO_USBB");
    EXPECT_EQ (0, outcome.result);
    // A state's name carries a trailing blank, "Disconnected" does not; the comparison is exact,
    // so the blanks count.
    const std::vector<std::string> expected = {
        "Setting USB mux to external",
        "Reading USB mux state",
        "Quering hub ports status",
        "Port #0 (upstream) status: USB3Connected ",
        "Port #1 (downstream) status: USB3Connected USB2Connected ",
        "Port #2 (downstream) status: Disconnected",
        "Port #3 (downstream) status: USB2Suspended ",
        "Port #4 (downstream) status: Disconnected",
        "Port #5 (downstream) status: USB2Connected ",
        "Port #6 (downstream) status: Disconnected",
        "Port #7 (downstream) status: Disconnected",
        "Connection requirement for port #0 (upstream): USB3Connection (PASSED)",
        "Setting USB mux state to internal",
        "Waiting 1 second for devices to enumerate",
    };
    // From takes 14 lines in a row starting at the mux line, so a line missing, added or moved
    // among them fails, while lines before and after are left out of account. If the first line is
    // absent, From returns an empty list and the comparison fails.
    EXPECT_EQ (expected, From (outcome.log, expected.front(), expected.size()));
    // The log only says what was attempted; the state file shows that the switch back took effect.
    EXPECT_EQ ("internal", Read ("/sys/devices/platform/usb-mux/state"));
    // Not a kd31 or kd32: no media are unmounted.
    for (const auto& call : Board().GetCalls())
        EXPECT_NE ("umount", call.argv.empty() ? std::string() : call.argv[0]);
}

TEST_F (UsbBTest, AUsb2OnlyHostFails)
{
    // 0x02 is a USB2 connection without the USB3 bit 0x01, so the default requirement on port 0
    // fails. The multiplexer must still go back.
    Board().SetHubPortStates ({ 0x02, 0, 0, 0, 0, 0, 0, 0 });
    const Outcome outcome = Run ("TID_IO_USBB");
    EXPECT_EQ (1, outcome.result);
    EXPECT_TRUE (Has (outcome.log, "Connection requirement for port #0 (upstream): USB3Connection (FAILED)"));
    EXPECT_EQ ("internal", Read ("/sys/devices/platform/usb-mux/state"));
}

TEST_F (UsbBTest, EveryRequirementIsJudgedInOrder)
{
    // Ports 1 and 2 have no connected bit, yet 0x10 and 0x20 are enough to fail NotConnected,
    // which wants a state of 0. Port 3's 0x02 meets USB2orUSB3Connection.
    Board().SetHubPortStates ({ 0x01, 0x10, 0x20, 0x02, 0, 0, 0, 0 });
    ActingCallbacks callbacks;
    std::string log;
    int result = 0;
    log = Captured ([&] {
        // The list is out of port order and names port 3 twice, so the log shows whether the
        // list's order is kept. Its first entry already fails, which must not stop the judging of
        // the rest.
        result = RunDirectly (Make ({ { 1, LUSBBTestImpl::NotConnected }, { 2, LUSBBTestImpl::NotConnected },
                                      { 4, LUSBBTestImpl::NotConnected }, { 3, LUSBBTestImpl::USB2orUSB3Connection },
                                      { 0, LUSBBTestImpl::DontCare }, { 9, LUSBBTestImpl::DontCare },
                                      { 3, 7 } },
                                    0),
                              callbacks);
    });
    // The test object's own result for a failure is -1, where the completion payload read by Run
    // has 1.
    EXPECT_EQ (-1, result);
    std::vector<std::string> judged;
    for (const std::string& line : callbacks.Lines())
        if (line.rfind ("Connection requirement", 0) == 0)
            judged.push_back (line);
    // DontCare passes even for port 9, which has no readable state, while the unknown requirement
    // 7 is named None and fails.
    EXPECT_EQ ((std::vector<std::string> {
                   "Connection requirement for port #1 (downstream): NotConnected (FAILED)",
                   "Connection requirement for port #2 (downstream): NotConnected (FAILED)",
                   "Connection requirement for port #4 (downstream): NotConnected (PASSED)",
                   "Connection requirement for port #3 (downstream): USB2orUSB3Connection (PASSED)",
                   "Connection requirement for port #0 (upstream): DontCare (PASSED)",
                   "Connection requirement for port #9 (UNKNOWN): DontCare (PASSED)",
                   "Connection requirement for port #3 (downstream): None (FAILED)",
               }),
               judged);
    // Port 9 cannot be read and requirement 7 has no meaning: both reported.
    EXPECT_TRUE (Contains (log, "JUCE Assertion failure in USBBTest.cpp"));
}

TEST_F (UsbBTest, AUsbStorageTestStartedMeanwhileWaitsForTheMultiplexer)
{
    Board().SetHubPortStates ({ 0x01, 0, 0, 0, 0, 0, 0, 0 });
    // Both tests' lines in the order they came.
    std::mutex mutex;
    // Written from the threads of both tests, hence the lock in record. A line's index is its
    // place in the common order.
    std::vector<std::string> timeline;
    auto record = [&] (const std::string& line) {
        std::lock_guard<std::mutex> lock (mutex);
        timeline.push_back (line);
    };
    // Created ahead but started only from the USB-B observer below, so that its start falls inside
    // the USB-B test's use of the multiplexer.
    const RCPtr<LThreadedTest> storageTest = LStorageTestUSB::Create (kUsbBack2DiskPath);
    ActingCallbacks storage;
    storage.action = [&] (const std::string& line) { record ("storage: " + line); };
    ActingCallbacks usbB;
    // Runs on the USB-B test's thread, which does not go on until this returns. That makes the
    // overlap of the two tests certain rather than a matter of timing.
    usbB.action = [&] (const std::string& line) {
        record ("usb-b: " + line);
        if (line == "Setting USB mux to external")
        {
            storageTest->SetCallbacks (&storage);
            EXPECT_TRUE (storageTest->Start());
        }
        // The storage test either runs its course now, with the multiplexer
        // external, or waits for its media (held first) or the multiplexer.
        if (line == "Quering hub ports status")
        {
            // Without this hold the USB-B test could be over before the storage test's thread
            // reached the multiplexer, and the order of the lines would prove nothing.
            EXPECT_TRUE (Eventually ([&] {
                return storageTest->GetResult() != LThreadedTest::InProgress || GetUsbMuxWaiters() > 0
                       || StorageNodesOwner().GetWaiters() > 0;
            }));
        }
    };
    EXPECT_EQ (0, RunDirectly (LUSBBTestImpl::CreateDefault(), usbB));
    // RunDirectly has waited for the USB-B test only; the storage test may just be starting on its
    // turn.
    EXPECT_EQ (kWaitSignalled, storage.completed->Wait (kPatienceMs));
    // The completed event is not taken as proof that the result is set, so the result is polled as
    // well, as RunDirectly does.
    EXPECT_TRUE (Eventually ([&] { return storageTest->GetResult() != LThreadedTest::InProgress; }));
    EXPECT_EQ (0, storageTest->GetResult());
    // Locals go in reverse order, so storage is destroyed before storageTest; the test must not be
    // left pointing at it.
    storageTest->SetCallbacks (nullptr);

    // The storage test's use of the multiplexer, from its search to the
    // unmount, lies wholly after the USB-B test's.
    std::lock_guard<std::mutex> lock (mutex);
    // Gives the index of the first equal line, or the timeline's size when there is none. The
    // ASSERT_LT on storageEnd below relies on that to tell a missing unmount line.
    auto at = [&] (const std::string& line) {
        return std::find (timeline.begin(), timeline.end(), line) - timeline.begin();
    };
    const auto usbBStart = at ("usb-b: Setting USB mux to external");
    const auto storageStart = at ("storage: Looking for block device with disk path: " + std::string (kUsbBack2DiskPath));
    const auto storageEnd = at ("storage: Device unmounted: " + Path ("/dev/sda1"));
    // Overwritten at each USB-B line, so it ends as the index of the last one; -1 means there was
    // none, and then usbBStart cannot be less.
    std::ptrdiff_t usbBEnd = -1;
    for (std::size_t i = 0; i < timeline.size(); ++i)
        if (timeline[i].rfind ("usb-b: ", 0) == 0)
            usbBEnd = static_cast<std::ptrdiff_t> (i);
    ASSERT_LT (storageEnd, static_cast<std::ptrdiff_t> (timeline.size()));
    EXPECT_LT (usbBStart, usbBEnd);
    EXPECT_GT (storageStart, usbBEnd);
    // By the storage test's turn the USB-B test has put the multiplexer back, so no switch is
    // expected from it.
    EXPECT_EQ (0, Count (timeline, "storage: Switching USB mux"));
    EXPECT_EQ ("internal", Read ("/sys/devices/platform/usb-mux/state"));
}

// The storage nodes are another's (the start-up's unmounts): a media test or
// the USB-B test started meanwhile says it waits and runs no mount, umount
// or multiplexer switch until they are given back; then it runs its course.
// An abort ends such a wait at once.
TEST_F (UsbBTest, TestsOnTheStorageNodesWaitUntilTheStartUpHasDoneWithThem)
{
    Board().SetHubPortStates ({ 0x01, 0, 0, 0, 0, 0, 0, 0 });
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        // Each round makes a fresh test through it.
        RCPtr<LThreadedTest> (*create)();
    };
    const Case cases[] = {
        { "media", [] { return LStorageTestUSB::Create (kUsbBack2DiskPath); } },
        { "USB-B", [] { return LUSBBTestImpl::CreateDefault(); } },
    };
    // The board's list of calls goes on growing from round to round, so the counts mean something
    // only against callsBefore.
    const auto boardCalls = [this] {
        int count = 0;
        for (const auto& call : Board().GetCalls())
            if (! call.argv.empty() && (call.argv[0] == "mount" || call.argv[0] == "umount" || call.argv[0] == "modprobe"))
                ++count;
        return count;
    };
    for (const Case& c : cases)
    {
        // Four rounds in all: either test, first let through by a release, then aborted while it
        // waits.
        for (const bool abort : { false, true })
        {
            SCOPED_TRACE (std::string (c.name) + (abort ? ", aborted" : ""));
            // Taken before the test starts, so the test is bound to find the nodes held. The text
            // given here is the holder's name that the waiting message must quote.
            BoardPartOwner::Hold startUp = StorageNodesOwner().Take ("the start-up's unmounts");
            const int callsBefore = boardCalls();
            const std::string muxBefore = Read ("/sys/devices/platform/usb-mux/state");
            const RCPtr<LThreadedTest> test = c.create();
            ActingCallbacks callbacks;
            test->SetCallbacks (&callbacks);
            ASSERT_TRUE (test->Start());
            // Only once the test counts as a waiter do the checks below show that it ran nothing;
            // earlier it might merely not have got that far.
            EXPECT_TRUE (Eventually ([] { return StorageNodesOwner().GetWaiters() == 1; }));
            EXPECT_TRUE (Eventually ([&] {
                return Has (callbacks.Lines(), "Waiting for the storage nodes (held by the start-up's unmounts)");
            }));
            EXPECT_EQ (callsBefore, boardCalls()) << "nothing run on the nodes meanwhile";
            EXPECT_EQ (muxBefore, Read ("/sys/devices/platform/usb-mux/state"));
            EXPECT_EQ (LThreadedTest::InProgress, test->GetResult());
            if (abort)
            {
                Captured ([&] { test->Abort(); });
                // Checked without polling, and with startUp still holding the nodes: by the time
                // Abort returns, the result must be set and the waiter gone.
                EXPECT_EQ (LThreadedTest::Aborted, test->GetResult());
                EXPECT_TRUE (Has (callbacks.Lines(), "Aborted while waiting for the storage nodes"));
                EXPECT_EQ (callsBefore, boardCalls());
                EXPECT_EQ (0, StorageNodesOwner().GetWaiters());
            }
            else
            {
                startUp.Release();
                EXPECT_EQ (kWaitSignalled, callbacks.completed->Wait (kPatienceMs));
                EXPECT_TRUE (Eventually ([&] { return test->GetResult() != LThreadedTest::InProgress; }));
                EXPECT_EQ (0, test->GetResult());
                // At least one counted command must have run after the release, so a test that
                // passed without touching the board would fail here.
                EXPECT_LT (callsBefore, boardCalls());
            }
            // callbacks is declared after test and so is destroyed first; the test has to let go
            // of it before that.
            test->SetCallbacks (nullptr);
            // Fails only if the nodes are held by someone other than startUp. After an abort
            // startUp still has them, which is fine; after a release nobody may.
            EXPECT_FALSE (StorageNodesOwner().IsHeld() && ! startUp.IsHeld()) << "the test gave them back";
        }
    }
}

// IsSatisfied and RequirementName are static and need no board, so this case does without the
// fixture.
TEST (UsbBRequirementTest, SatisfactionTable)
{
    struct Case
    {
        std::uint32_t requirement;
        std::int32_t state;
        bool satisfied;
    };
    // Requirement 0 wants a state of exactly 0, 1 wants bit 0x02, 2 wants bit 0x01, 3 wants either
    // of these, and 4 takes anything. Other bits do not disturb a match: 0x22 meets requirement 1
    // because 0x02 is set, but 0x30 fails 3 because neither connected bit is.
    const Case cases[] = {
        { 0, 0x00, true },  { 0, 0x10, false }, { 0, 0x20, false }, { 1, 0x02, true },  { 1, 0x01, false },
        { 1, 0x22, true },  { 2, 0x01, true },  { 2, 0x02, false }, { 3, 0x01, true },  { 3, 0x02, true },
        { 3, 0x30, false }, { 4, 0x00, true },  { 4, 0x33, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ (c.satisfied, LUSBBTestImpl::IsSatisfied (c.requirement, c.state)) << c.requirement << " " << c.state;
    // 5 is just past the known requirements. It must fail although 0x01 is a connected state, and
    // the assertion's report is captured so that it can be checked.
    const std::string log = Captured ([] {
        EXPECT_FALSE (LUSBBTestImpl::IsSatisfied (5, 0x01));
        EXPECT_STREQ ("None", LUSBBTestImpl::RequirementName (5).GetCString());
    });
    EXPECT_TRUE (Contains (log, "JUCE Assertion failure in USBBTest.cpp"));
    EXPECT_STREQ ("USB2orUSB3Connection", LUSBBTestImpl::RequirementName (3).GetCString());
}

TEST_F (UsbBTest, NoRequirementsPassOnceTheHubWasRead)
{
    ActingCallbacks callbacks;
    // With an empty list nothing can fail, but the hub is still read: the eight status lines do
    // not depend on which ports have requirements.
    EXPECT_EQ (0, RunDirectly (Make ({}, 0), callbacks));
    EXPECT_EQ (8u, PortLines (callbacks.Lines()).size());
}

TEST_F (UsbBTest, AHubThatCannotBeReadFails)
{
    // Failing the hub rather than the multiplexer means the switch to external has already
    // happened when the error comes, so the way back must be taken on this path too.
    Board().SetHubFails (true);
    const Outcome outcome = Run ("TID_IO_USBB");
    EXPECT_EQ (1, outcome.result);
    EXPECT_TRUE (Has (outcome.log, "Failed to read ports status"));
    EXPECT_TRUE (PortLines (outcome.log).empty());
    EXPECT_TRUE (Has (outcome.log, "Setting USB mux state to internal"));
    EXPECT_EQ ("internal", Read ("/sys/devices/platform/usb-mux/state"));
}

TEST_F (UsbBTest, AMultiplexerThatCannotBeSwitchedFailsWithoutTheHub)
{
    // With its directory gone the multiplexer cannot be switched, and the run must stop there: no
    // message to the hub and no pause for devices to enumerate.
    Remove ("/sys/devices/platform/usb-mux");
    const Outcome outcome = Run ("TID_IO_USBB");
    EXPECT_EQ (1, outcome.result);
    EXPECT_TRUE (Has (outcome.log, "Failed to switch USB mux to external state"));
    EXPECT_TRUE (Board().GetHubMessages().empty());
    EXPECT_FALSE (Has (outcome.log, "Waiting 1 second for devices to enumerate"));

}

TEST_F (UsbBTest, ARestoreStateAlreadyHeldNeedsNoSwitchOrPause)
{
    ActingCallbacks callbacks;
    // The restore state is 5 here, not the 0 of the other direct runs, and the test's own first
    // switch already leaves the multiplexer in it.
    EXPECT_EQ (0, RunDirectly (Make ({ { 0, LUSBBTestImpl::DontCare } }, 5), callbacks));
    // The prefix has the word "state", which the opening "Setting USB mux to external" lacks, so
    // only a switch back would be counted.
    EXPECT_EQ (0, Count (callbacks.Lines(), "Setting USB mux state to"));
    EXPECT_FALSE (Has (callbacks.Lines(), "Waiting 1 second for devices to enumerate"));
    EXPECT_EQ ("external", Read ("/sys/devices/platform/usb-mux/state"));
}

TEST_F (UsbBTest, OnKd31TheUsbMediaAreUnmountedBeforeAndAfter)
{
    SetCompatible ("korvane,kd31");
    // Gives the first unmount something real to undo. The second stick is not mounted, yet an
    // umount of its partition is expected as well.
    ASSERT_EQ (0, RunProgram ({ "mount", "-t", "vfat", Path ("/dev/sda1"), Path ("/media/stick") }));
    Board().SetHubPortStates ({ 0x01, 0, 0, 0, 0, 0, 0, 0 });
    const Outcome outcome = Run ("TID_IO_USBB");
    EXPECT_EQ (0, outcome.result);
    std::vector<std::string> unmounts;
    // Element 0 is the program and element 1 the path; at() throws rather than reading past the
    // end if a call has no argument.
    for (const auto& call : Board().GetCalls())
        if (! call.argv.empty() && call.argv[0] == "umount")
            unmounts.push_back (call.argv.at (1));
    // Nodes 3 and 4 (hub ports 1 and 2) hold the sticks: their partitions,
    // before and after; never the disks.
    EXPECT_EQ ((std::vector<std::string> { Path ("/dev/sda1"), Path ("/dev/sdb1"), Path ("/dev/sda1"), Path ("/dev/sdb1") }),
               unmounts);
    EXPECT_TRUE (Board().GetMounts().empty());
}

// A Reset, a page that goes or a quitting station aborts a test whose board
// command hangs: the abort returns at once and ends that command, so the
// test's body ends well within its deadline and no call stays held. The
// deadlines here are far past the wait for the body.
TEST_F (UsbBTest, AnAbortEndsAStorageOrUsbBTestsHungCommandAtOnce)
{
    const struct
    {
        const char* id;
        const char* tool;
        const char* compatible; // the board's, when the case needs one
    } cases[] = {
        { "TID_MEDIA_USB_BACK_2", "mount", nullptr },
        { "TID_MEDIA_USB_BACK_2", "umount", nullptr },
        { "TID_IO_USBB", "modprobe", nullptr },
        // On this board the USB-B test unmounts the media first.
        { "TID_IO_USBB", "umount", "korvane,kd31" },
    };
    // With the deadlines this long, a body that ends within kPatienceMs can only have been ended
    // by the abort, not by a command timing out.
    const DeadlinesFor longDeadlines (600000);
    const ShortStopLimit stopLimit (20000);
    Board().SetHubPortStates ({ 0x01, 0, 0, 0, 0, 0, 0, 0 });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + ", " + c.tool + " hangs");
        // The board type is not set back between rows, so the row that changes it has to come
        // last.
        if (c.compatible != nullptr)
            SetCompatible (c.compatible);
        Board().SetToolHangs (c.tool, true);
        const RCPtr<LTestEngine> engine = CreateTestEngine (c.id);
        ASSERT_EQ (KZ_OK, engine->Start());
        // The abort must meet a command that is already hanging; sent earlier, it would only test
        // an abort before the command.
        const bool held = Eventually ([this] { return Board().GetHungCalls() >= 1; });
        EXPECT_TRUE (held);
        Captured ([&] {
            engine->Abort();
            EXPECT_EQ (0, LThreadedTest::EndLetGo (kPatienceMs)) << "the test's body ran on past the abort";
        });
        EXPECT_EQ (0, Board().GetHungCalls());
        // Cleared before the next row, which may need this tool to work: the second row must get
        // past mount to hang in umount.
        Board().SetToolHangs (c.tool, false);
        // If the tool was never reached the case has failed already, and the remaining rows could
        // each wait out the full patience.
        if (! held)
            return;
    }
    EXPECT_TRUE (Board().GetMounts().empty());
}

// The storage searches and the USB-B test take the multiplexer in turn; one
// that waits for it while the other holds it (for a whole medium test, its
// mounts among it) ends at an abort instead of holding the abort up to the
// stop limit.
TEST_F (UsbBTest, AnAbortEndsATestWaitingForTheMultiplexer)
{
    const ShortStopLimit stopLimit (20000);
    Board().SetHubPortStates ({ 0x01, 0, 0, 0, 0, 0, 0, 0 });
    for (const char* id : { "TID_MEDIA_USB_BACK_2", "TID_IO_USBB" })
    {
        SCOPED_TRACE (id);
        // Held by the case itself from before the start, so the test cannot get the multiplexer
        // and must end up waiting for it.
        BoardPartOwner::Hold held = UsbMuxOwner().Take ("the case");
        const RCPtr<LTestEngine> engine = CreateTestEngine (id);
        ASSERT_EQ (KZ_OK, engine->Start());
        EXPECT_TRUE (Eventually ([] { return GetUsbMuxWaiters() > 0; }));
        Captured ([&] {
            engine->Abort();
            // Still held: only the stop can end the wait.
            EXPECT_EQ (0, LThreadedTest::EndLetGo (kPatienceMs)) << "the test's body ran on past the abort";
        });
        held.Release();
        // A thread the abort left (the fault) goes on once it has the
        // multiplexer.
        EXPECT_TRUE (Eventually ([] { return GetUsbMuxWaiters() == 0; }));
    }
}
