/*
 * Checks how a storage node index becomes a by-path link name, then the devices linked under that
 * name, and finally the umount commands run for them. The tests rewrite links inside the fixture's
 * temporary board tree, call the storage functions, and compare the returned values with the
 * captured stderr log and the calls the simulated board recorded. Board state carries over from
 * step to step within a test, so many expectations depend on the links, mounts and cleared calls
 * before them.
 */
#include "PX04Common/Platform/PX04Memory.h"

#include "BoardFixture.h"

#include "Utilities/Storage/StringArray.h"

#include <algorithm>
#include <map>

using namespace KZ;
using namespace KZ::PX04;
using namespace KZTest;

namespace
{

class StorageNodesTest : public BoardFixture
{
protected:
    // Returns the partition paths of a node in sorted order, so that expectations do not depend on
    // the order in which directory entries are read. The function's own return value goes to
    // result, because an empty list can come with either true or false.
    std::vector<std::string> Content (int index, bool& result)
    {
        StringArrayT list;
        result = GetDirectoryContent (index, list);
        std::vector<std::string> paths;
        for (std::uint32_t i = 0; i < list.GetCount(); ++i)
            paths.push_back (list.GetAtConst (i).GetCString());
        std::sort (paths.begin(), paths.end());
        return paths;
    }
};

} // namespace

TEST_F (StorageNodesTest, NodesResolveThroughTheByPathLinks)
{
    struct Case
    {
        int index;
        bool found;
        const char* path;
    };
    // Node 3 is not found here although PartitionsOfANode lists a partition for it: this lookup
    // wants a link with exactly the node's name, while a stick's link carries a longer name that
    // only begins with it. The indexes -1 and 10 lie just outside the valid range 0 to 9.
    const Case cases[] = {
        { 0, true, "/dev/mmcblk0" }, { 1, true, "/dev/mmcblk1" }, { 2, false, "" },
        { 3, false, "" },            { -1, false, "" },            { 10, false, "" },
    };
    for (const Case& c : cases)
    {
        // Starts with text in it to prove that a failed lookup empties the path instead of leaving
        // the old value.
        StringT path ("stale");
        EXPECT_EQ (c.found, GetStorageDevicePath (c.index, path)) << c.index;
        EXPECT_EQ (c.found ? Path (c.path) : std::string(), path.GetCString()) << c.index;
    }
    // Index 9 is the last node with a name. USB nodes run two ahead of their hub port: node 4 is
    // 1.2, node 9 is 1.7.
    EXPECT_STREQ ("platform-ff500000.usb-usb-0:1.7", GetStorageNodeName (9));
    EXPECT_EQ (nullptr, GetStorageNodeName (10));
}

TEST_F (StorageNodesTest, PartitionsOfANode)
{
    bool result = false;
    std::string log = Captured ([&] {
        EXPECT_EQ ((std::vector<std::string> { Path ("/dev/mmcblk1p1"), Path ("/dev/mmcblk1p2") }), Content (1, result));
    });
    EXPECT_TRUE (result);
    // The logged count includes the link of the whole device, which the list leaves out: 3 links
    // found, 2 partitions returned.
    EXPECT_TRUE (Contains (log, "GetDirectoryContent: result=1, found=3"));

    // The USB stick on hub port 1: its partition, not the disk that holds it.
    log = Captured ([&] { EXPECT_EQ ((std::vector<std::string> { Path ("/dev/sda1") }), Content (3, result)); });
    EXPECT_TRUE (result);
    EXPECT_TRUE (Contains (log, "GetDirectoryContent: result=1, found=2"));

    // The second rear stick on hub port 2.
    log = Captured ([&] { EXPECT_EQ ((std::vector<std::string> { Path ("/dev/sdb1") }), Content (4, result)); });
    EXPECT_TRUE (result);
    EXPECT_TRUE (Contains (log, "GetDirectoryContent: result=1, found=2"));

    // Nothing connected.
    log = Captured ([&] { EXPECT_TRUE (Content (5, result).empty()); });
    // The logged result and the returned one differ: result=1 says that the directory could be
    // read, while the function returns true only if at least one link matched.
    EXPECT_FALSE (result);
    EXPECT_TRUE (Contains (log, "GetDirectoryContent: result=1, found=0"));

    // Only the whole device: true with an empty list.
    Remove ("/dev/disk/by-path/platform-ff0c0000.dwmmc-part1");
    EXPECT_TRUE (Content (0, result).empty());
    EXPECT_TRUE (result);

    // An index past the last node fails like a node with nothing connected.
    EXPECT_TRUE (Content (12, result).empty());
    EXPECT_FALSE (result);
    // Without the directory itself the logged result drops to 0 as well.
    Remove ("/dev/disk/by-path");
    log = Captured ([&] { Content (1, result); });
    EXPECT_FALSE (result);
    EXPECT_TRUE (Contains (log, "GetDirectoryContent: result=0, found=0"));
}

// Links a disk and its partitions the way udev names them, and what the
// node's content is then.
TEST_F (StorageNodesTest, OnlyPartitionLinksCount)
{
    struct Link
    {
        // The link's name under /dev/disk/by-path; device is the name under /dev that it leads to.
        std::string name;
        std::string device;
    };
    struct Case
    {
        const char* what;
        int node;
        std::vector<Link> links;
        // Board paths without the temporary root, which the loop adds before comparing.
        std::vector<std::string> expected;
    };
    const std::string port2 = "platform-ff500000.usb-usb-0:1.2:1.0-scsi-0:0:0:0";
    const std::string port3 = "platform-ff500000.usb-usb-0:1.3:1.0-scsi-0:0:0:0";
    const std::string port4 = "platform-ff500000.usb-usb-0:1.4:1.0-scsi-0:0:0:0";
    // Port 2 starts empty here.
    Remove ("/dev/disk/by-path/" + port2);
    // Both links must go first, because create_symlink throws if the name is already taken and the
    // first case creates these names again.
    Remove ("/dev/disk/by-path/" + port2 + "-part1");
    // The cases share one board tree and their links pile up, so each uses a node of its own. The
    // eMMC case adds to the two partitions already there: the boot areas share the node's prefix
    // but have no -part suffix, so the expected list stays at p1 and p2.
    const Case cases[] = {
        { "a stick with two partitions", 4,
          { { port2, "sdb" }, { port2 + "-part1", "sdb1" }, { port2 + "-part2", "sdb2" } },
          { "/dev/sdb1", "/dev/sdb2" } },
        { "a stick without a partition table", 5, { { port3, "sdc" } }, {} },
        { "a partition number of two digits", 6, { { port4, "sdd" }, { port4 + "-part12", "sdd12" } }, { "/dev/sdd12" } },
        { "the eMMC's boot areas", 1,
          { { "platform-ff0f0000.dwmmc-boot0", "mmcblk1boot0" }, { "platform-ff0f0000.dwmmc-boot1", "mmcblk1boot1" } },
          { "/dev/mmcblk1p1", "/dev/mmcblk1p2" } },
    };
    for (const Case& c : cases)
    {
        for (const Link& link : c.links)
        {
            Write ("/dev/" + link.device, "");
            // The target is relative to the link's directory, so ../../sdb leads from
            // /dev/disk/by-path to /dev/sdb inside the temporary tree and not to a device of the
            // host.
            std::filesystem::create_symlink ("../../" + link.device, Path ("/dev/disk/by-path/" + link.name));
        }
        std::vector<std::string> expected;
        for (const std::string& device : c.expected)
            expected.push_back (Path (device));
        bool result = false;
        Captured ([&] { EXPECT_EQ (expected, Content (c.node, result)) << c.what; });
        EXPECT_TRUE (result) << c.what;

        // Nothing of a disk is unmounted but its partitions.
        Board().ClearCalls();
        // The result is ignored, since nothing is mounted and umount fails. What counts is that
        // each partition is still tried: with sdb1 and sdb2, the failure of the first must not
        // keep the second from being attempted.
        Captured ([&] { UnmountStorageNode (c.node); });
        std::vector<std::string> unmounted;
        for (const auto& call : Board().GetCalls())
            if (call.argv.size() == 2 && call.argv[0] == "umount")
                unmounted.push_back (call.argv[1]);
        std::sort (unmounted.begin(), unmounted.end());
        EXPECT_EQ (expected, unmounted) << c.what;
    }
}

TEST_F (StorageNodesTest, UnmountingRunsUmountWithTheDeviceAsItsOwnArgument)
{
    // Gives the board a mount to undo; without it the first unmount below would fail, so the test
    // stops here if mounting does.
    ASSERT_EQ (0, RunProgram ({ "mount", "-t", "vfat", Path ("/dev/sda1"), Path ("/media/stick") }));
    // Drops the recorded mount call, so that the count of 1 below covers the umount alone.
    Board().ClearCalls();
    // With a stick attached only its partition is unmounted; the disk that
    // holds it was never mounted and is not tried.
    std::string log = Captured ([&] { EXPECT_TRUE (UnmountStorageNode (3)); });
    EXPECT_FALSE (Contains (log, "Unmounting device " + Path ("/dev/sda") + "\n"));
    // The runner logs the command between the service's lines.
    const std::string umount = "Starting command: umount " + Path ("/dev/sda1") + "\n";
    EXPECT_TRUE (Contains (log, "Unmounting device " + Path ("/dev/sda1") + "\n" + umount + "Exit status: 0\n"
                                    + "Device unmounted: " + Path ("/dev/sda1")));
    EXPECT_TRUE (Board().GetMounts().empty());
    EXPECT_EQ (1u, Board().GetCalls().size());
    for (const auto& call : Board().GetCalls())
        EXPECT_FALSE (call.viaShell) << call.text;

    // A partition that is not mounted is a failure.
    log = Captured ([&] { EXPECT_FALSE (UnmountStorageNode (3)); });
    EXPECT_TRUE (Contains (log, "Unmounting device " + Path ("/dev/sda1") + "\n" + umount + "Exit status: 8192\n"
                                    + "Failed to unmount device: 8192\n"));

    // This stick is attached but its partition was never mounted, so it fails like the second try
    // on node 3.
    EXPECT_FALSE (UnmountStorageNode (4));
    Remove ("/dev/disk/by-path/platform-ff0c0000.dwmmc-part1");
    // With its partition link gone, node 0 still has the whole device: there is nothing to
    // unmount, and that counts as success.
    Captured ([&] { EXPECT_TRUE (UnmountStorageNode (0)); });

    // The semicolon would end the command if a shell read this path. It has to arrive as part of
    // one argument, which the recorded argv of exactly two elements and the board still being
    // powered show.
    log = Captured ([&] { EXPECT_FALSE (UnmountPath (Path ("/media/none; poweroff").c_str())); });
    EXPECT_TRUE (Contains (log, "Unmounting path " + Path ("/media/none; poweroff")));
    EXPECT_TRUE (Contains (log, "Failed to unmount path: 8192"));
    EXPECT_FALSE (Board().IsPoweredOff());
    EXPECT_EQ ((std::vector<std::string> { "umount", Path ("/media/none; poweroff") }), Board().GetCalls().back().argv);
}

TEST_F (StorageNodesTest, MemorySizes)
{
    std::uint64_t size = 0;
    // The RAM comes from the board: the simulated one reports what it is told.
    EXPECT_TRUE (GetMemorySize (0, size));
    EXPECT_EQ (2147483648ull, size);
    Board().SetPhysicalMemorySize (3900000000ull);
    EXPECT_TRUE (GetMemorySize (0, size));
    EXPECT_EQ (3900000000ull, size);
    Board().SetPhysicalMemorySize (0);
    size = 5;
    EXPECT_FALSE (GetMemorySize (0, size));
    // A failed query leaves the caller's value untouched.
    EXPECT_EQ (5u, size);
    std::uint64_t host = 0;
    // Asks the real host, whose memory differs from machine to machine, so only a positive
    // multiple of 4096 can be expected.
    EXPECT_TRUE (MakeHostBoardPlatform().physicalMemorySize (host));
    EXPECT_GT (host, 0u);
    EXPECT_EQ (0u, host % 4096);

    EXPECT_TRUE (GetMemorySize (1, size));
    EXPECT_EQ (7818182656ull, size);
    // The size is set under the board path, without the temporary root.
    Board().SetBlockDeviceSize ("/dev/mmcblk1", 15634268160ull);
    EXPECT_TRUE (GetMemorySize (1, size));
    EXPECT_EQ (15634268160ull, size);

    std::string log = Captured ([&] { EXPECT_FALSE (GetMemorySize (2, size)); });
    EXPECT_TRUE (Contains (log, "JUCE Assertion failure in PX04Memory.cpp"));

    // A device without a size.
    Write ("/dev/mmcblk9", "");
    // Takes away the link itself, not the device it leads to, so that the name can be pointed at
    // mmcblk9, a plain file for which no size was set.
    std::filesystem::remove (Path ("/dev/disk/by-path/platform-ff0f0000.dwmmc"));
    std::filesystem::create_symlink ("../../mmcblk9", Path ("/dev/disk/by-path/platform-ff0f0000.dwmmc"));
    log = Captured ([&] { EXPECT_FALSE (GetMemorySize (1, size)); });
    EXPECT_TRUE (Contains (log, "Failed to do BLKGETSIZE64 ioctl on EMMC block device: errno="));

    // A missing link fails silently, unlike a device that is there but cannot be asked for its
    // size.
    Remove ("/dev/disk/by-path/platform-ff0f0000.dwmmc");
    log = Captured ([&] { EXPECT_FALSE (GetMemorySize (1, size)); });
    EXPECT_EQ ("", log);
}

TEST_F (StorageNodesTest, SticksMountedAtBootAreUnmountedByTheStart)
{
    // The automounter mounts both sticks' partitions, recording no call.
    EXPECT_EQ (2, Board().MountAttachedMedia());
    // The map goes from mount point to device.
    EXPECT_EQ ((std::map<std::string, std::string> { { Path ("/media/sda1"), Path ("/dev/sda1") },
                                                     { Path ("/media/sdb1"), Path ("/dev/sdb1") } }),
               Board().GetMounts());
    EXPECT_TRUE (Board().GetCalls().empty());

    // The application's start unmounts what the board mounted: no failure.
    const std::string log = Captured ([&] {
        // Covers hub ports 1 to 4. Only nodes 3 and 4 have sticks; the empty 5 and 6 must not log
        // a failure either.
        for (int node = 3; node <= 6; ++node)
            UnmountStorageNode (node);
    });
    EXPECT_TRUE (Contains (log, "Device unmounted: " + Path ("/dev/sda1"))) << log;
    EXPECT_TRUE (Contains (log, "Device unmounted: " + Path ("/dev/sdb1"))) << log;
    EXPECT_FALSE (Contains (log, "Failed to unmount")) << log;
    EXPECT_TRUE (Board().GetMounts().empty());
}
