#include "PX04Common/Platform/PX04Memory.h"

#include "BoardFixture.h"

#include "Utilities/Storage/StringArray.h"

using namespace KZ;
using namespace KZ::PX04;
using namespace KZTest;

namespace
{

class StorageNodesTest : public BoardFixture
{
protected:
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
    const Case cases[] = {
        { 0, true, "/dev/mmcblk0" }, { 1, true, "/dev/mmcblk1" }, { 2, false, "" },
        { 3, false, "" },            { -1, false, "" },            { 10, false, "" },
    };
    for (const Case& c : cases)
    {
        StringT path ("stale");
        EXPECT_EQ (c.found, GetStorageDevicePath (c.index, path)) << c.index;
        EXPECT_EQ (c.found ? Path (c.path) : std::string(), path.GetCString()) << c.index;
    }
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
    EXPECT_TRUE (Contains (log, "GetDirectoryContent: result=1, found=3"));

    // The USB stick on hub port 1: its disk and its partition.
    EXPECT_EQ ((std::vector<std::string> { Path ("/dev/sda"), Path ("/dev/sda1") }), Content (3, result));
    EXPECT_TRUE (result);

    // Nothing connected.
    log = Captured ([&] { EXPECT_TRUE (Content (4, result).empty()); });
    EXPECT_FALSE (result);
    EXPECT_TRUE (Contains (log, "GetDirectoryContent: result=1, found=0"));

    // Only the whole device: true with an empty list.
    Remove ("/dev/disk/by-path/platform-ff0c0000.dwmmc-part1");
    EXPECT_TRUE (Content (0, result).empty());
    EXPECT_TRUE (result);

    EXPECT_TRUE (Content (12, result).empty());
    EXPECT_FALSE (result);
    Remove ("/dev/disk/by-path");
    log = Captured ([&] { Content (1, result); });
    EXPECT_FALSE (result);
    EXPECT_TRUE (Contains (log, "GetDirectoryContent: result=0, found=0"));
}

TEST_F (StorageNodesTest, UnmountingRunsUmountWithTheDeviceAsItsOwnArgument)
{
    ASSERT_EQ (0, RunProgram ({ "mount", "-t", "vfat", Path ("/dev/sda1"), Path ("/media/stick") }));
    Board().ClearCalls();
    // The disk itself is not mounted (a failure), its partition is; both are tried.
    std::string log = Captured ([&] { EXPECT_FALSE (UnmountStorageNode (3)); });
    EXPECT_TRUE (Contains (log, "Unmounting device " + Path ("/dev/sda") + "\nFailed to unmount device: 8192\n"));
    EXPECT_TRUE (Contains (log, "Device unmounted: " + Path ("/dev/sda1")));
    EXPECT_TRUE (Board().GetMounts().empty());
    for (const auto& call : Board().GetCalls())
        EXPECT_FALSE (call.viaShell) << call.text;

    EXPECT_FALSE (UnmountStorageNode (4));
    Remove ("/dev/disk/by-path/platform-ff0c0000.dwmmc-part1");
    Captured ([&] { EXPECT_TRUE (UnmountStorageNode (0)); });

    log = Captured ([&] { EXPECT_FALSE (UnmountPath (Path ("/media/none; poweroff").c_str())); });
    EXPECT_TRUE (Contains (log, "Unmounting path " + Path ("/media/none; poweroff")));
    EXPECT_TRUE (Contains (log, "Failed to unmount path: 8192"));
    EXPECT_FALSE (Board().IsPoweredOff());
    EXPECT_EQ ((std::vector<std::string> { "umount", Path ("/media/none; poweroff") }), Board().GetCalls().back().argv);
}

TEST_F (StorageNodesTest, MemorySizes)
{
    std::uint64_t size = 0;
    EXPECT_TRUE (GetMemorySize (0, size));
    EXPECT_GT (size, 0u);
    EXPECT_EQ (0u, size % 4096);

    EXPECT_TRUE (GetMemorySize (1, size));
    EXPECT_EQ (7818182656ull, size);
    Board().SetBlockDeviceSize ("/dev/mmcblk1", 15634268160ull);
    EXPECT_TRUE (GetMemorySize (1, size));
    EXPECT_EQ (15634268160ull, size);

    std::string log = Captured ([&] { EXPECT_FALSE (GetMemorySize (2, size)); });
    EXPECT_TRUE (Contains (log, "JUCE Assertion failure in PX04Memory.cpp"));

    // A device without a size.
    Write ("/dev/mmcblk9", "");
    std::filesystem::remove (Path ("/dev/disk/by-path/platform-ff0f0000.dwmmc"));
    std::filesystem::create_symlink ("../../mmcblk9", Path ("/dev/disk/by-path/platform-ff0f0000.dwmmc"));
    log = Captured ([&] { EXPECT_FALSE (GetMemorySize (1, size)); });
    EXPECT_TRUE (Contains (log, "Failed to do BLKGETSIZE64 ioctl on EMMC block device: errno="));

    Remove ("/dev/disk/by-path/platform-ff0f0000.dwmmc");
    log = Captured ([&] { EXPECT_FALSE (GetMemorySize (1, size)); });
    EXPECT_EQ ("", log);
}
