#pragma once

#include "PX04Common/BoardCommandTest.h"
#include "PX04Common/Platform/BoardPartOwner.h"
#include "Utilities/Storage/Buffer.h"
#include "Utilities/Storage/StringArray.h"

#include <functional>
#include <mutex>

namespace KZ
{
namespace PX04
{

typedef LBufferT<1, 0, 8, char*, &GetSystemAllocator> StorageTestData;

// "/media/productiontest" under the board root.
StringT GetStorageTestMountRoot();

//==============================================================================
// Mounts a medium, writes 64 KiB of random bytes to "test" on it, reads the
// file back past the page cache and compares it, deletes it and unmounts.
// The kinds differ only in how they find the medium (FindStorage).
class LStorageTest : public LBoardCommandTest
{
public:
    static constexpr std::uint32_t kTestDataSize = 0x10000;

    LStorageTest();
    ~LStorageTest() override;

    // Runs a command line under the test's stop and logs its output lines,
    // each as a "%s" argument; 1 when the output was read to its end, else 0.
    int ExecuteCommand (const StringT& command);

protected:
    int Run() override;

    virtual int PrepareTest();
    virtual int PrepareTestData (const RCPtr<StorageTestData>& data);
    virtual int CheckMountPoint();
    virtual int MountMedium();
    virtual int WriteTestFile();
    virtual int ReadTestFile();
    virtual int DeleteTestFile();
    virtual int UnmountMedium();
    virtual int FindStorage (StringArrayT& deviceNodes, StringT& mountPoint, StringArrayT& fileSystems) = 0;

    // Shared searches of the kinds; the device list is the output.
    int SelectSdMuxState (int wanted);
    // Takes the USB multiplexer for the rest of the run and switches it
    // internal.
    int SelectUsbMuxForSearch();
    int SearchPartitions (int storageNode, StringArrayT& deviceNodes);
    int FindDeviceOnHubPorts (const std::vector<int>& ports, StringArrayT& deviceNodes);
    int FindDeviceByDiskPath (const StringT& diskPath, StringArrayT& deviceNodes);
    // Probes at once, then every 50 ms for 5000 ms or until an abort; true
    // when a probe succeeded.
    bool WaitFor (const std::function<bool()>& probe);
    // The end of both device searches: the time-out line, or the node's
    // partitions after a pause for them to appear.
    int FinishDeviceSearch (bool found, const StringT& node, StringArrayT& deviceNodes);
    // The numbered partitions of a node ("/dev/sda" -> "/dev/sda1" ...).
    int CollectNumberedPartitions (const StringT& node, StringArrayT& deviceNodes);
    void RunBlockDeviceListings();
    void RunByPathListing();

    StringArrayT mDeviceNodes;
    StringT mDeviceNode;
    StringT mMountPoint;
    StringArrayT mFileSystems;
    StringT mTestFilePath;
    RCPtr<StorageTestData> mTestData;
    BoardPartOwner::Hold mUsbMux;
};

class LStorageTestInternalFlash : public LStorageTest
{
public:
    static RCPtr<LThreadedTest> Create();

protected:
    int FindStorage (StringArrayT& deviceNodes, StringT& mountPoint, StringArrayT& fileSystems) override;
    int MountMedium() override { return 0; }
    int UnmountMedium() override { return 0; }
};

class LStorageTestSATA : public LStorageTest
{
public:
    static RCPtr<LThreadedTest> Create();

protected:
    int FindStorage (StringArrayT& deviceNodes, StringT& mountPoint, StringArrayT& fileSystems) override;
};

class LStorageTestUSB : public LStorageTest
{
public:
    explicit LStorageTestUSB (const StringT& diskPath);
    static RCPtr<LThreadedTest> Create (const StringT& diskPath);

    int GetIndex() const noexcept { return mIndex; }

protected:
    int FindStorage (StringArrayT& deviceNodes, StringT& mountPoint, StringArrayT& fileSystems) override;

private:
    StringT mDiskPath;
    int mIndex;
};

class LStorageTestInternalSD : public LStorageTest
{
public:
    static RCPtr<LThreadedTest> Create();

protected:
    int FindStorage (StringArrayT& deviceNodes, StringT& mountPoint, StringArrayT& fileSystems) override;
};

class LStorageTestExternalSD : public LStorageTest
{
public:
    static RCPtr<LThreadedTest> Create();

protected:
    int FindStorage (StringArrayT& deviceNodes, StringT& mountPoint, StringArrayT& fileSystems) override;
};

// Writes the file's data to the medium and drops its cached pages, so that
// the next read comes from the medium; false when the data cannot be synced
// or the path is a link.
bool SyncAndDropCachedPages (const StringT& path);

} // namespace PX04
} // namespace KZ
