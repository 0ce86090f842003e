#include "PX04Common/StorageTest.h"

#include "SystemTestFixture.h"

#include <sys/mman.h>

#include <fcntl.h>
#include <unistd.h>

using namespace KZ;
using namespace KZ::PX04;
using namespace KZTest;

namespace
{

class StorageTest : public SystemTestFixture
{
protected:
    std::string Mount (const std::string& name) { return Path ("/media/productiontest/") + name; }

    // The mount name of the next USB test object: instance numbers count up
    // for the life of the process.
    std::string NextUsb()
    {
        // The probe uses up a number itself: if it gets 3, the next object mounts at usb4. Call
        // this right before the run, because another USB test object made in between would shift
        // the name.
        LStorageTestUSB probe ("probe");
        return "usb" + std::to_string (probe.GetIndex() + 1);
    }
};

// Finds what a test names and gives it back for inspection.
class ProbeStorageTest : public LStorageTest
{
public:
    // 0 tells the base class that the search succeeded, so a run goes on to the mounting step even
    // with empty lists.
    int found = 0;
    StringArrayT nodes;
    StringArrayT fileSystems;
    std::string mountPoint;

protected:
    int FindStorage (StringArrayT& deviceNodes, StringT& point, StringArrayT& types) override
    {
        deviceNodes = nodes;
        types = fileSystems;
        point = mountPoint.c_str();
        return found;
    }
};

} // namespace

TEST_F (StorageTest, AUsbStickIsMountedWrittenReadBackAndUnmounted)
{
    // Port 1 carries the stick; the first USB test object of the process
    // (each case runs in a process of its own) mounts at usb1.
    const std::string usb1 = "usb1";
    Outcome outcome;
    std::string debug = Captured ([&] { outcome = Run ("TID_MEDIA_USB_BACK_2"); });
    EXPECT_EQ (0, outcome.result);
    // The disk path leads to the node of the whole disk, sda, while the mount goes to its first
    // partition, sda1.
    const std::string stick = Path ("/dev/sda1");
    const std::string test = Mount (usb1) + "/test";
    const std::vector<std::string> expected = {
        "Preparing storage for test",
        "Looking for block device with disk path: platform-ff500000.usb-usb-0:1.1:1.0-scsi-0:0:0:0",
        "Found device node " + Path ("/dev/sda"),
    };
    EXPECT_EQ (expected, From (outcome.log, expected.front(), expected.size()));
    // The unmount line before the mount belongs to the normal course: a device is released first,
    // in case it is already mounted elsewhere.
    const std::vector<std::string> rest = {
        "Checking device mount point",
        "Mount point created: " + Mount (usb1),
        "Trying to unmount device: devNode=" + stick,
        "Trying to mount device: devNode=" + stick + ", mountPoint=" + Mount (usb1) + ", fs=vfat",
        "Device mounted",
        "Writing test file",
        "Test file written: " + test + ", size=65536",
        "Reading test file",
        "Test file read: " + test,
        "Test data validation succeeded: " + test,
        "Deleting test file",
        "Unmounting the device",
        "Device unmounted: " + stick,
    };
    EXPECT_EQ (rest, From (outcome.log, rest.front(), rest.size()));
    EXPECT_TRUE (Has (outcome.log, "Storage prepared for test"));
    // The bytes at the end of this line are not fixed here, so the line is counted by its
    // beginning.
    EXPECT_EQ (1, Count (outcome.log, "Test data prepared, first 16 bytes: "));
    EXPECT_FALSE (Contains (debug, "Failed. Result"));
    EXPECT_TRUE (Board().GetMounts().empty());
    EXPECT_FALSE (std::filesystem::exists (test));
    // The test file goes, but the empty mount point directory stays behind for a later run.
    EXPECT_TRUE (std::filesystem::is_directory (Mount (usb1)));
    // Mount and unmount must start the tool with an argument list. Through a shell, a special
    // character in a node or path would be read as shell syntax.
    for (const auto& call : Board().GetCalls())
    {
        if (call.argv.size() > 0 && (call.argv[0] == "mount" || call.argv[0] == "umount"))
        {
            EXPECT_FALSE (call.viaShell) << call.text;
        }
    }

    // A second test object mounts at usb2.
    const std::string usb2 = "usb2";
    outcome = Run ("TID_MEDIA_USB_BACK_2");
    EXPECT_EQ (0, outcome.result);
    EXPECT_TRUE (Has (outcome.log, "Mount point created: " + Mount (usb2)));
}

TEST_F (StorageTest, BothRearSocketsFindTheirStick)
{
    // The two sockets are told apart by their hub port: BACK_1 is port 1.2 and leads to sdb,
    // BACK_2 is port 1.1 and leads to sda.
    const struct
    {
        const char* test;
        const char* node;
    } cases[] = { { "TID_MEDIA_USB_BACK_1", "/dev/sdb" }, { "TID_MEDIA_USB_BACK_2", "/dev/sda" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.test);
        Outcome outcome;
        Captured ([&] { outcome = Run (c.test); });
        EXPECT_EQ (0, outcome.result);
        EXPECT_TRUE (Has (outcome.log, "Found device node " + Path (c.node)));
        EXPECT_TRUE (Has (outcome.log, "Device unmounted: " + Path (c.node) + "1"));
    }
}

TEST_F (StorageTest, NoDeviceWaitsFiveSecondsAndFails)
{
    // The socket stays empty.
    Remove ("/dev/disk/by-path/" + std::string (kUsbBack1DiskPath));
    Outcome outcome;
    std::string debug = Captured ([&] { outcome = Run ("TID_MEDIA_USB_BACK_1"); });
    EXPECT_EQ (1, outcome.result);
    // The wait of five seconds goes in steps of one second, and the time left is logged after each
    // step, from 4 down to 0.
    const std::vector<std::string> expected = {
        "Looking for block device with disk path: platform-ff500000.usb-usb-0:1.2:1.0-scsi-0:0:0:0",
        "Time left to wait: 4.000000 seconds",
        "Time left to wait: 3.000000 seconds",
        "Time left to wait: 2.000000 seconds",
        "Time left to wait: 1.000000 seconds",
        "Time left to wait: 0.000000 seconds",
        "Device node didn't appear in 5.000000 seconds",
    };
    EXPECT_EQ (expected, From (outcome.log, expected.front(), expected.size()));
    EXPECT_FALSE (Has (outcome.log, "Preparing test data"));
    EXPECT_FALSE (Has (outcome.log, "Checking device mount point"));
    // The failure must come from the search itself. Neither the test data nor the mount point may
    // have been started, so the media directory does not exist either.
    EXPECT_TRUE (Contains (debug, "LStorageTest::PrepareTest Failed. Result = -1"));
    EXPECT_FALSE (Contains (debug, "PrepareTestData Failed"));
    EXPECT_FALSE (std::filesystem::exists (Path ("/media/productiontest")));
}

// The storage tests' fixed waits (the steps of a device search, the pause
// once a node is found) end on the test's stop, however long the board's
// time makes them: here each would last over a minute.
TEST_F (StorageTest, EveryPauseEndsOnTheStop)
{
    const struct
    {
        const char* name;
        bool socketEmpty;
        const char* lineBeforeThePause;
    } cases[] = {
        { "the pause once the node is found", false, "Found device node " },
        // Last: the socket stays empty.
        { "the device search's steps", true, "Looking for block device with disk path: " },
    };
    // Stretches the pauses so far that a run which slept through one would miss the patience
    // limits below. The scale is set back to 0 at the end of the case.
    SetSystemTestPauseScale (2000.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.socketEmpty)
            Remove ("/dev/disk/by-path/" + std::string (kUsbBack1DiskPath));
        RCPtr<LStorageTestUSB> test (new LStorageTestUSB (kUsbBack1DiskPath));
        ActingCallbacks callbacks;
        test->SetCallbacks (&callbacks);
        // A failed ASSERT in here leaves just the lambda, so the result check and the detaching of
        // the callbacks below still run.
        Captured ([&] {
            ASSERT_TRUE (test->Start());
            // The stop must fall into the pause. Asking before this line has appeared would end
            // the run at an earlier point and prove nothing about the wait.
            ASSERT_TRUE (Eventually ([&] {
                for (const std::string& line : callbacks.Lines())
                    if (line.rfind (c.lineBeforeThePause, 0) == 0)
                        return true;
                return false;
            }));
            test->RequestStop();
            EXPECT_EQ (kWaitSignalled, callbacks.completed->Wait (kPatienceMs));
            // The completion signal and the end of the thread are waited for separately, so the
            // result is read after the thread is done.
            EXPECT_TRUE (Eventually ([&] { return ! test->IsRunning(); }));
        });
        EXPECT_EQ (LThreadedTest::Aborted, test->GetResult());
        // The callbacks were declared after the test and are destroyed before it, so the test must
        // let go of them first.
        test->SetCallbacks (nullptr);
    }
    SetSystemTestPauseScale (0.0);
}

TEST_F (StorageTest, AnAlteredReadBackFailsValidation)
{
    RCPtr<LStorageTestUSB> usb (new LStorageTestUSB (kUsbBack2DiskPath));
    // The object exists before the run, so its own index gives the mount name and no probe is
    // needed.
    const std::string test = Mount ("usb" + std::to_string (usb->GetIndex())) + "/test";
    ActingCallbacks callbacks;
    callbacks.action = [&test] (const std::string& line) {
        // At this line the file is written but not yet read, so the change reaches the comparison.
        if (line != "Reading test file")
            return;
        // The medium gives back something else than was written.
        std::fstream file (test, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg (1000);
        const char byte = static_cast<char> (file.get());
        // Going from reading to writing on one stream needs a seek in between, and the get has
        // moved the position to 1001. The XOR with 0x40 changes the byte whatever its value was.
        file.seekp (1000);
        file.put (static_cast<char> (byte ^ 0x40));
    };
    EXPECT_EQ (-1, RunDirectly (RCPtr<LThreadedTest> (usb.Get()), callbacks));
    const std::vector<std::string> lines = callbacks.Lines();
    EXPECT_TRUE (Has (lines, "Test data validation failed: " + test));
    // A failed comparison must not cut the clean-up short: the file is still deleted and the
    // device unmounted.
    EXPECT_TRUE (Has (lines, "Deleting test file"));
    EXPECT_TRUE (Has (lines, "Device unmounted: " + Path ("/dev/sda1")));
    EXPECT_FALSE (std::filesystem::exists (test));
    EXPECT_TRUE (Board().GetMounts().empty());
}

TEST_F (StorageTest, AnExternalUsbMultiplexerIsSwitchedInternalFirst)
{
    Write ("/sys/devices/platform/usb-mux/state", "external");
    Outcome outcome = Run ("TID_MEDIA_USB_BACK_2");
    EXPECT_EQ (0, outcome.result);
    EXPECT_TRUE (Has (outcome.log, "Switching USB mux to internal state"));
    EXPECT_TRUE (Has (outcome.log, "USB mux switched to sucessfully"));
    EXPECT_EQ ("internal", Read ("/sys/devices/platform/usb-mux/state"));
    // The state file still says internal from the first run, so the second has nothing to switch.
    outcome = Run ("TID_MEDIA_USB_BACK_2");
    EXPECT_FALSE (Has (outcome.log, "Switching USB mux to internal state"));

    // A board without the multiplexer searches as if it were internal.
    Remove ("/sys/devices/platform/usb-mux");
    outcome = Run ("TID_MEDIA_USB_BACK_2");
    EXPECT_EQ (0, outcome.result);
}

TEST_F (StorageTest, EveryFileSystemOfANodeIsTriedBeforeTheNext)
{
    // The file's text tells the board which file system the node carries. iso9660 is not among the
    // four types tried, so all tries on sda1 fail; ext4 is the last of the four, so sda2 succeeds
    // at the eighth try.
    Write ("/dev/sda1", "iso9660");
    Write ("/dev/sda2", "ext4");
    std::filesystem::create_symlink ("../../sda2", Path ("/dev/disk/by-path/platform-ff500000.usb-usb-0:1.1:1.0-scsi-0:0:0:0-part2"));
    const std::string usb = NextUsb();
    const Outcome outcome = Run ("TID_MEDIA_USB_BACK_2");
    EXPECT_EQ (0, outcome.result);
    std::vector<std::string> tries;
    // Keeps what follows "devNode=", which is 8 characters long, so that node, mount point and
    // type can be compared in order.
    for (const std::string& line : outcome.log)
        if (line.rfind ("Trying to mount device", 0) == 0)
            tries.push_back (line.substr (line.find ("devNode=" ) + 8));
    const std::string one = Path ("/dev/sda1") + ", mountPoint=" + Mount (usb) + ", fs=";
    const std::string two = Path ("/dev/sda2") + ", mountPoint=" + Mount (usb) + ", fs=";
    EXPECT_EQ ((std::vector<std::string> { one + "vfat", one + "exfat", one + "ntfs-3g", one + "ext4", two + "vfat",
                                           two + "exfat", two + "ntfs-3g", two + "ext4" }),
               tries);
    // Two nodes with four types make 8 tries, of which the last one works. An unmount goes before
    // each try, which gives 8 of those as well.
    EXPECT_EQ (7, Count (outcome.log, "Device not mounted: errno="));
    EXPECT_EQ (8, Count (outcome.log, "Trying to unmount device: devNode="));
    EXPECT_TRUE (Has (outcome.log, "Device unmounted: " + Path ("/dev/sda2")));
}

// A mount whose tool hangs ends at the mount's deadline, each try of a file
// system alike: the test fails, says why, and leaves nothing mounted.
TEST_F (StorageTest, AMountPastItsDeadlineFailsTheTestAndSaysSo)
{
    // The former deadline is kept and put back, together with the hanging tool, before the checks,
    // so the short limit does not reach later runs.
    const unsigned former = SetCommandDeadlineMs (CommandKind::Mount, 200);
    Board().SetToolHangs ("mount", true);
    Outcome outcome;
    const std::string debug = Captured ([&] { outcome = Run ("TID_MEDIA_USB_BACK_2"); });
    Board().SetToolHangs ("mount", false);
    SetCommandDeadlineMs (CommandKind::Mount, former);
    EXPECT_EQ (1, outcome.result);
    // One node with four file systems makes four tries, and each runs into its own deadline of 200
    // ms.
    EXPECT_EQ (4, Count (outcome.log, "Mount did not complete: not started, or ended at its deadline of 200 ms"));
    EXPECT_EQ (4, Count (outcome.log, "Device not mounted: errno="));
    EXPECT_TRUE (Has (outcome.log, "Failed to mount device"));
    EXPECT_FALSE (Has (outcome.log, "Writing test file"));
    EXPECT_TRUE (Contains (debug, "Command ended after its deadline of 200 ms: mount -t vfat"));
    // A tool that passed its deadline must be ended too, not just given up on; none may still be
    // hanging.
    EXPECT_EQ (0, Board().GetHungCalls());
    EXPECT_TRUE (Board().GetMounts().empty());
}

TEST_F (StorageTest, InternalFlashIsWrittenWhereItIs)
{
    const Outcome outcome = Run ("TID_MEDIA_EMMC");
    EXPECT_EQ (0, outcome.result);
    EXPECT_TRUE (Has (outcome.log, "Mount point created: " + Mount ("internalflash")));
    EXPECT_TRUE (Has (outcome.log, "Test data validation succeeded: " + Mount ("internalflash") + "/test"));
    EXPECT_EQ (0, Count (outcome.log, "Trying to mount"));
    EXPECT_EQ (0, Count (outcome.log, "Unmounting the device"));
    // An empty argument list has no first element to look at, so it is compared as an empty
    // string.
    for (const auto& call : Board().GetCalls())
        EXPECT_NE ("mount", call.argv.empty() ? std::string() : call.argv[0]);
}

TEST_F (StorageTest, ExternalSdByBoard)
{
    // The product: the SD multiplexer goes external, then the SD controller's partitions.
    Outcome outcome = Run ("TID_MEDIA_EXTERNAL_SD");
    EXPECT_EQ (0, outcome.result);
    EXPECT_TRUE (Has (outcome.log, "Switching SD mux to external state"));
    EXPECT_TRUE (Has (outcome.log, "SD mux switched to external state sucessfully"));
    EXPECT_TRUE (Has (outcome.log, "Found partition block device: " + Path ("/dev/mmcblk0p1")));
    EXPECT_TRUE (Has (outcome.log, "Trying to mount device: devNode=" + Path ("/dev/mmcblk0p1") + ", mountPoint="
                                       + Mount ("externalsd") + ", fs=vfat"));
    EXPECT_EQ ("external", Read ("/sys/bus/platform/devices/sd-mux/state"));

    // Already external: no switch. Without a multiplexer: no switch either.
    outcome = Run ("TID_MEDIA_EXTERNAL_SD");
    EXPECT_FALSE (Has (outcome.log, "Switching SD mux to external state"));
    Remove ("/sys/bus/platform/devices/sd-mux");
    outcome = Run ("TID_MEDIA_EXTERNAL_SD");
    EXPECT_EQ (0, outcome.result);

    // kd31: hub port 3, where nothing is connected.
    SetCompatible ("korvane,kd31");
    outcome = Run ("TID_MEDIA_EXTERNAL_SD");
    EXPECT_EQ (1, outcome.result);
    EXPECT_TRUE (Has (outcome.log, "Looking for block device attached to USB hub ports {3}"));
    EXPECT_TRUE (Has (outcome.log, "Device node didn't appear in 5.000000 seconds"));
    // A search that found nothing lists the directory in the log, so the reader sees what was
    // there.
    EXPECT_TRUE (Has (outcome.log, "Executing command: ls -al " + ShellPath ("/dev/disk/by-path/*")));
}

TEST_F (StorageTest, HubPortSearchMatchesThePortAfterTheHubPath)
{
    struct Case
    {
        const char* target;
        int port;
        bool found;
    };
    // The first two targets differ in bus number, 3 and 2, and both match port 4 below the hub.
    // The third sits on port 1. The fourth ends in port 4 but hangs on another controller, so it
    // must not match.
    const Case cases[] = {
        { "../devices/platform/ff500000.usb/usb3/3-1/3-1.4/3-1.4:1.0/host0/block/sda", 4, true },
        { "../devices/platform/ff500000.usb/usb2/2-1/2-1.4/2-1.4:1.0/host0/block/sda", 4, true },
        { "../devices/platform/ff500000.usb/usb3/3-1/3-1.1/3-1.1:1.0/host0/block/sda", 4, false },
        { "../devices/platform/ff540000.usb/usb1/1-1/1-1.4/block/sda", 4, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.target);
        // Creating a link fails when the name is taken, so the one from the round before goes
        // first.
        Remove ("/sys/block/sda");
        std::filesystem::create_symlink (c.target, Path ("/sys/block/sda"));
        // The target is relative to /sys/block, so it is created from there; without the directory
        // the link would dangle.
        std::filesystem::create_directories (Path ("/sys/block") + "/" + c.target);
        ActingCallbacks callbacks;
        EXPECT_EQ (c.found ? 0 : -1, RunDirectly (LStorageTestSATA::Create(), callbacks));
        EXPECT_EQ (c.found, Has (callbacks.Lines(), "Found device node " + Path ("/dev/sda")));
        EXPECT_TRUE (Has (callbacks.Lines(), "Looking for block device attached to USB hub ports {4}"));
        EXPECT_TRUE (Has (callbacks.Lines(), "Executing command: ls -al " + ShellPath ("/sys/block/sd*")));
    }
}

TEST_F (StorageTest, AFileLeftFromAnEarlierRunIsReplaced)
{
    // The name is worked out ahead, so that the directory and the old file are in place when the
    // run gets there.
    const std::string usb = NextUsb();
    std::filesystem::create_directories (Mount (usb));
    Write ("/media/productiontest/" + usb + "/test", "left over");
    const Outcome outcome = Run ("TID_MEDIA_USB_BACK_2");
    EXPECT_EQ (0, outcome.result);
    // An existing mount point is taken as it is, and the log says "exists" where a new one would
    // be "created".
    EXPECT_TRUE (Has (outcome.log, "Mount point exists: " + Mount (usb)));
    EXPECT_TRUE (Has (outcome.log, "Test file deleted: " + Mount (usb) + "/test"));
}

TEST_F (StorageTest, ALinkNamedTestOnTheMediumIsNeverFollowed)
{
    // A dangling link whose target lies outside the board root.
    char pattern[] = "/tmp/kz-outside-XXXXXX";
    ASSERT_NE (nullptr, ::mkdtemp (pattern));
    const std::string outside = pattern;
    const std::string target = outside + "/target";
    const std::string usb = NextUsb();
    std::filesystem::create_directories (Mount (usb));
    // Opening this name for writing in the ordinary way would follow the link and create the
    // target outside the board root.
    std::filesystem::create_symlink (target, Mount (usb) + "/test");

    const Outcome outcome = Run ("TID_MEDIA_USB_BACK_2");
    EXPECT_EQ (0, outcome.result);
    EXPECT_TRUE (Has (outcome.log, "Test file deleted: " + Mount (usb) + "/test"));
    EXPECT_TRUE (Has (outcome.log, "Test data validation succeeded: " + Mount (usb) + "/test"));
    // symlink_status looks at the name itself. A plain exists follows links and would call a
    // dangling link absent, so it could not show that the link is gone.
    EXPECT_FALSE (std::filesystem::exists (std::filesystem::symlink_status (target)));
    EXPECT_FALSE (std::filesystem::exists (std::filesystem::symlink_status (Mount (usb) + "/test")));
    std::error_code error;
    // With an error code the removal does not throw, so trouble in cleaning up does not fail the
    // case.
    std::filesystem::remove_all (outside, error);
}

TEST_F (StorageTest, ShellOutputReachesTheLogOnlyAsText)
{
    ProbeStorageTest test;
    ActingCallbacks callbacks;
    test.SetCallbacks (&callbacks);
    // The output carries printf conversions. Used as a format string, %s would read a missing
    // argument and %n would write through one.
    Board().AddTool ("sh", [] (const std::vector<std::string>&, std::string& output) {
        output = "first %s %n %d\n\nsecond line\nno line end";
        return 3;
    });
    // The tool ends with 3 and the command reports 1, so the exit code is not passed through.
    EXPECT_EQ (1, test.ExecuteCommand ("ls -al /dev/sd*"));
    // The empty line is kept as a line of its own, while the last piece, which has no line end, is
    // not logged.
    EXPECT_EQ ((std::vector<std::string> { "Executing command: ls -al /dev/sd*", "first %s %n %d", "", "second line" }),
               callbacks.Lines());
    test.SetCallbacks (nullptr);

    // Without an observer the text goes to the debug log, still as text.
    const std::string log = Captured ([&] { test.ExecuteCommand ("ls x*"); });
    EXPECT_TRUE (Contains (log, "first %s %n %d\n"));
}

TEST_F (StorageTest, NothingToMountOrNoFileSystemsFailsAtOnce)
{
    struct Case
    {
        std::vector<const char*> nodes, types;
    };
    // The first case has a type but no node, the second a node but no type. Either way there is no
    // pair to try.
    const Case cases[] = { { {}, { "vfat" } }, { { "/dev/sda1" }, {} } };
    for (const Case& c : cases)
    {
        RCPtr<ProbeStorageTest> test (new ProbeStorageTest());
        for (const char* node : c.nodes)
            test->nodes.Add (Path (node).c_str());
        for (const char* type : c.types)
            test->fileSystems.Add (type);
        test->mountPoint = Mount ("probe");
        ActingCallbacks callbacks;
        EXPECT_EQ (-1, RunDirectly (RCPtr<LThreadedTest> (test.Get()), callbacks));
        EXPECT_TRUE (Has (callbacks.Lines(), "Failed to mount device"));
        // Nothing was mounted, so the clean-up must not try to unmount.
        EXPECT_FALSE (Has (callbacks.Lines(), "Unmounting the device"));
    }
}

TEST (SyncAndDropTest, TheWrittenPagesLeaveThePageCache)
{
    // Beside the test program in the build tree: the system's temporary
    // directory is often a tmpfs, whose pages have no medium to go to.
    const std::string directory = std::filesystem::read_symlink ("/proc/self/exe").parent_path().string();
    std::string name = directory + "/kz-drop-XXXXXX";
    std::vector<char> pattern (name.begin(), name.end());
    // mkstemp changes the name in place and needs a writable, null-terminated buffer; the vector's
    // copy of the name has no terminator until here.
    pattern.push_back ('\0');
    const int fd = ::mkstemp (pattern.data());
    ASSERT_GE (fd, 0);
    std::vector<char> data (1 << 20, 'x');
    ASSERT_EQ (static_cast<ssize_t> (data.size()), ::write (fd, data.data(), data.size()));
    ::close (fd);

    // Counts the file's pages in the cache: 1 MiB makes 256 pages of 4096 bytes, and the lowest
    // bit of each mincore byte says whether the page is resident. The mapping is not read, so
    // counting does not load pages.
    auto residentPages = [&] {
        const int in = ::open (pattern.data(), O_RDONLY);
        void* map = ::mmap (nullptr, data.size(), PROT_READ, MAP_SHARED, in, 0);
        std::vector<unsigned char> pages (data.size() / 4096);
        ::mincore (map, data.size(), pages.data());
        ::munmap (map, data.size());
        ::close (in);
        return std::count_if (pages.begin(), pages.end(), [] (unsigned char p) { return (p & 1) != 0; });
    };
    const auto before = residentPages();
    ASSERT_TRUE (SyncAndDropCachedPages (pattern.data()));
    const auto after = residentPages();
    ::unlink (pattern.data());
    // With nothing cached beforehand, a count of 0 afterwards would prove nothing, so the case is
    // skipped. The file is removed above, before the skip can leave the function.
    if (before == 0)
        GTEST_SKIP() << "the file system keeps no pages in the cache";
    EXPECT_EQ (0, after);
    // A file that cannot be opened is reported as false.
    EXPECT_FALSE (SyncAndDropCachedPages ((directory + "/kz-no-such-file").c_str()));
}
