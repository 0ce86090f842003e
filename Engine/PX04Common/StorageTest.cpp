/*
 * Tests a storage medium by mounting it, writing a file of random bytes, reading it back from the
 * medium and comparing. LStorageTest::Run fixes the order of the steps, and each derived test
 * supplies through FindStorage the device nodes, the mount point and the file systems to try. The
 * searches work from a directory listing, from the USB hub port in a sysfs link or from a by-path
 * link; those for SATA, USB and SD media poll through WaitFor for up to five seconds. The storage
 * nodes are held for the whole run, and the USB multiplexer from the search that takes it until
 * Run returns.
 */
#include "PX04Common/StorageTest.h"

#include "DebugTracer/DebugTracer.h"
#include "PX04Common/ExternalCommand.h"
#include "PX04Common/Platform/BoardIO.h"
#include "PX04Common/Platform/BoardIdentity.h"
#include "PX04Common/Platform/BoardPlatform.h"
#include "PX04Common/Platform/PX04Memory.h"
#include "PX04Common/SystemTestPause.h"

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace KZ
{
namespace PX04
{

namespace
{

// Counts the USB tests created, to give each its own mount directory; atomic, so creation on
// several threads still yields distinct numbers.
std::atomic<int> gUsbInstanceCounter { 0 };
// This test as the other takers of the board's parts name it.
const BoardPartTaker kMediaTestTaker { "a media test", "media test" };

StringArrayT Texts (std::initializer_list<const char*> items)
{
    StringArrayT texts;
    for (const char* item : items)
        texts.Add (item);
    return texts;
}

// The link target of a path; false when it is no readable link of at most
// 255 characters.
bool ReadLinkTarget (const std::string& path, std::string& target)
{
    char buffer[256];
    const ssize_t length = ::readlink (path.c_str(), buffer, sizeof (buffer));
    // readlink cuts a long target without reporting an error, so a full buffer may be a cut one
    // and is refused. It writes no terminator either, which is why the length is passed on.
    if (length < 0 || length >= static_cast<ssize_t> (sizeof (buffer)))
        return false;
    target.assign (buffer, static_cast<std::size_t> (length));
    return true;
}

// Follows links, so a dangling link counts as absent here, while EntryExists reports it as
// present.
bool Exists (const std::string& path)
{
    struct stat status;
    return ::stat (path.c_str(), &status) == 0;
}

// Whether an entry of any kind, a dangling link too, has this name.
bool EntryExists (const char* path)
{
    struct stat status;
    return ::lstat (path, &status) == 0;
}

// A single write may take only part of the data, so the loop goes on with the rest. An interrupted
// call is repeated; a return of 0 counts as a failure, which keeps the loop from spinning without
// progress.
bool WriteAll (int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t written = ::write (fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t> (written);
    }
    return true;
}

// The whole content of a regular file that is no link.
bool ReadRegularFile (const char* path, std::vector<char>& content)
{
    const int fd = ::open (path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    // The type is checked on the open descriptor, so what was checked is also what is read.
    // Anything but a regular file skips the loop and gives false.
    bool ok = ::fstat (fd, &status) == 0 && S_ISREG (status.st_mode);
    content.clear();
    char chunk[0x4000];
    while (ok)
    {
        // Reads up to the end of the file instead of relying on the size in status. After an
        // error, content may hold the part read so far, so only the return value tells whether it
        // is complete.
        const ssize_t count = ::read (fd, chunk, sizeof (chunk));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            ok = false;
        else if (count == 0)
            break;
        else
            content.insert (content.end(), chunk, chunk + count);
    }
    ::close (fd);
    return ok;
}

} // namespace

StringT GetStorageTestMountRoot()
{
    return BoardPath ("/media/productiontest");
}

bool SyncAndDropCachedPages (const StringT& path)
{
    const int fd = ::open (path.GetCString(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The order matters: the advice below does not drop pages that are still dirty, so they have
    // to be written out first.
    const bool synced = ::fsync (fd) == 0;
    // Advice only: a file system that keeps its pages makes it a no-op.
    ::posix_fadvise (fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close (fd);
    return synced;
}

//==============================================================================
LStorageTest::LStorageTest() : mTestData (new StorageTestData())
{
}

LStorageTest::~LStorageTest()
{
    // Called here while this class's members still exist; by the time the base destructor runs,
    // they are gone.
    Abort();
}

int LStorageTest::Run()
{
    // The storage nodes and the mount point are this test's to the end (the
    // start-up's unmounts come first); a search that switched the USB
    // multiplexer holds it to the end too.
    const BoardPartOwner::Hold media = TakePart (StorageNodesOwner(), kMediaTestTaker);
    if (! media.IsHeld())
        return Aborted;
    // mUsbMux is a member and would outlive the run, so this local gives it back on every return
    // path, also when no search took it. Being declared after media, it is destroyed first: the
    // multiplexer is released before the storage nodes.
    struct MuxRelease
    {
        BoardPartOwner::Hold& mux;
        ~MuxRelease() { mux.Release(); }
    } muxRelease { mUsbMux };

    int r = PrepareTest();
    if (r != 0)
    {
        gDebugTracer.LogLine (1, "LStorageTest::PrepareTest Failed. Result = %d", r);
        return r;
    }
    r = PrepareTestData (mTestData);
    if (r != 0)
    {
        gDebugTracer.LogLine (1, "LStorageTest::PrepareTestData Failed. Result = %d", r);
        return r;
    }
    r = CheckMountPoint();
    if (r != 0)
        return r;
    // Up to a failed mount there is nothing to undo, so the steps to here simply return. Once the
    // medium is mounted, every path leads through UnmountMedium.
    r = MountMedium();
    if (r != 0)
        return r;
    r = WriteTestFile();
    if (r == 0)
    {
        // The outcome of the test is that of writing and reading; the results of deleting and
        // unmounting are not taken into account.
        r = ReadTestFile();
        DeleteTestFile();
    }
    UnmountMedium();
    return r;
}

int LStorageTest::PrepareTest()
{
    Log ("Preparing storage for test");
    const int r = FindStorage (mDeviceNodes, mMountPoint, mFileSystems);
    if (r == 0)
    {
        // The path is built only after a successful search, as the derived tests set the mount
        // point during it. A mount point ending in /usb1 gives a file ending in /usb1/test.
        mTestFilePath = mMountPoint + StringT ("/test");
        Log ("Storage prepared for test");
    }
    return r;
}

int LStorageTest::PrepareTestData (const RCPtr<StorageTestData>& data)
{
    Log ("Preparing test data");
    std::random_device device;
    std::mt19937 generator (device());
    std::vector<unsigned char> bytes (kTestDataSize);
    for (unsigned char& byte : bytes)
    {
        // Makes all 256 byte values equally likely. 0xFFFFFF00 is 256 * 0xFFFFFF, so after
        // redrawing the values from there upwards each quotient from 0 to 255 has exactly 0xFFFFFF
        // inputs: 0x01000000 gives 1, and the largest value kept, 0xFFFFFEFF, gives 255. Without
        // the redraw a quotient of 256 could occur, which the cast would turn into 0.
        std::uint32_t value = 0;
        do
            value = static_cast<std::uint32_t> (generator());
        while (value >= 0xFFFFFF00u);
        byte = static_cast<unsigned char> (value / 0xFFFFFFu);
    }
    StringT first;
    // Relies on kTestDataSize being at least 16.
    for (int i = 0; i < 16; ++i)
        first += StringT::Format ("%02X ", bytes[static_cast<std::size_t> (i)]);
    Log (StringT::Format ("Test data prepared, first 16 bytes: %s", first.GetCString()));

    if (data == nullptr)
        return -1;
    data->Allocate (kTestDataSize);
    // The success of the allocation is read from the buffer itself, before anything is copied into
    // it.
    if (data->GetSize() != kTestDataSize || data->GetData() == nullptr)
        return -1;
    std::memcpy (data->GetData(), bytes.data(), bytes.size());
    return 0;
}

// Missing parent directories are created too, so the common mount root need not exist beforehand.
// Nothing here removes the directory after the test.
int LStorageTest::CheckMountPoint()
{
    Log ("Checking device mount point");
    const juce::File directory (juce::String::fromUTF8 (mMountPoint.GetCString()));
    StringT message;
    int result = 0;
    if (directory.exists())
        message = StringT::Format ("Mount point exists: %s", mMountPoint.GetCString());
    else if (directory.createDirectory().wasOk())
        message = StringT::Format ("Mount point created: %s", mMountPoint.GetCString());
    else
    {
        message = StringT::Format ("Failed to create mount point: %s", mMountPoint.GetCString());
        result = -1;
    }
    Log (message);
    return result;
}

// Tries every file system on one node before going to the next, and stops at the first mount that
// succeeds. Two nodes and four file systems make at most eight tries, each preceded by an unmount
// of the node. If either list is empty, nothing is tried and the result is -1.
int LStorageTest::MountMedium()
{
    int result = -1;
    bool mounted = false;
    // An abort ends the tries: their commands would be refused.
    for (std::uint32_t n = 0; n < mDeviceNodes.GetCount() && ! mounted && ! IsStopRequested(); ++n)
    {
        // Keeps the node of the last try, which after a success is the mounted one; UnmountMedium
        // names it in the log.
        mDeviceNode = mDeviceNodes.GetAtConst (n);
        for (std::uint32_t f = 0; f < mFileSystems.GetCount() && ! mounted && ! IsStopRequested(); ++f)
        {
            const StringT& fileSystem = mFileSystems.GetAtConst (f);
            Log (StringT::Format ("Trying to unmount device: devNode=%s", mDeviceNode.GetCString()));
            // The node may not be mounted: the status does not count.
            RunProgram ({ "umount", mDeviceNode.GetCString() }, CommandKind::Mount, GetCommandStop());
            Log (StringT::Format ("Trying to mount device: devNode=%s, mountPoint=%s, fs=%s", mDeviceNode.GetCString(),
                                  mMountPoint.GetCString(), fileSystem.GetCString()));
            // Cleared so that the value logged after a failed try does not date from before it.
            errno = 0;
            const int status = RunProgram ({ "mount", "-t", fileSystem.GetCString(), mDeviceNode.GetCString(),
                                             mMountPoint.GetCString() },
                                           CommandKind::Mount, GetCommandStop());
            if (status < 0)
                Log (StringT::Format ("Mount did not complete: not started, or ended at its deadline of %u ms",
                                      GetCommandDeadlineMs (CommandKind::Mount)));
            if (status == 0)
            {
                Log ("Device mounted");
                result = 0;
                mounted = true;
            }
            else
            {
                Log (StringT::Format ("Device not mounted: errno=%d", errno));
                result = -1;
            }
        }
    }
    if (result == 0)
        return 0;
    Log ("Failed to mount device");
    return -1;
}

int LStorageTest::WriteTestFile()
{
    Log ("Writing test file");
    // Nothing on the medium is followed: an entry named test, a link too,
    // is removed itself and the file is made anew.
    const char* const path = mTestFilePath.GetCString();
    if (EntryExists (path))
    {
        if (::unlink (path) != 0)
        {
            Log (StringT::Format ("Failed to delete test file: %s", path));
            return -1;
        }
        Log (StringT::Format ("Test file deleted: %s", path));
    }

    bool written = false;
    // O_EXCL makes the call fail if an entry of this name has turned up again since the unlink, so
    // the file written is always a new one.
    const int fd = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0)
    {
        written = WriteAll (fd, mTestData->GetTypedData(), mTestData->GetSize());
        // close stands first in the condition so that it runs even after a failed write. Its own
        // error counts as well, since some file systems report a lost write only there.
        written = ::close (fd) == 0 && written;
    }
    if (! written)
    {
        Log (StringT::Format ("Failed to write test file: %s", path));
        return -1;
    }
    Log (StringT::Format ("Test file written: %s, size=%d", path, static_cast<int> (mTestData->GetSize())));
    // The read-back must come from the medium, not from the page cache.
    if (! SyncAndDropCachedPages (mTestFilePath))
    {
        Log (StringT::Format ("Failed to sync test file: %s", path));
        return -1;
    }
    return 0;
}

int LStorageTest::ReadTestFile()
{
    Log ("Reading test file");
    const char* const path = mTestFilePath.GetCString();
    // Asked separately so that the log tells a missing file from one that cannot be read.
    if (! EntryExists (path))
    {
        Log (StringT ("Test file does not exists: ") + mTestFilePath);
        return -1;
    }
    std::vector<char> read;
    if (! ReadRegularFile (path, read))
    {
        Log (StringT::Format ("Failed to read test file: %s", path));
        return -1;
    }
    Log (StringT::Format ("Test file read: %s", path));
    // The sizes are compared first, which keeps memcmp within both buffers and makes a shortened
    // or lengthened file fail.
    if (read.size() == mTestData->GetSize() && std::memcmp (read.data(), mTestData->GetData(), read.size()) == 0)
    {
        Log (StringT::Format ("Test data validation succeeded: %s", path));
        return 0;
    }
    Log (StringT::Format ("Test data validation failed: %s", path));
    return -1;
}

int LStorageTest::DeleteTestFile()
{
    Log ("Deleting test file");
    struct stat status;
    // Only a regular file is removed. lstat does not follow links, so a link or a missing entry is
    // left as it is and reported as 0.
    if (::lstat (mTestFilePath.GetCString(), &status) != 0 || ! S_ISREG (status.st_mode))
        return 0;
    return ::unlink (mTestFilePath.GetCString()) == 0 ? 0 : -1;
}

int LStorageTest::UnmountMedium()
{
    Log ("Unmounting the device");
    // Unmounts by mount point, not by node, and so needs no knowledge of which try in MountMedium
    // succeeded.
    const int status = RunProgram ({ "umount", mMountPoint.GetCString() }, CommandKind::Mount, GetCommandStop());
    if (status == 0)
    {
        Log (StringT::Format ("Device unmounted: %s", mDeviceNode.GetCString()));
        return 0;
    }
    Log (StringT::Format ("Failed to unmount device: %d", status));
    return -1;
}

namespace
{
// Hands every whole line of a command's output to the test's log; a last
// line without its end is dropped.
class LineLog : public IExternalCommandOutputSink
{
public:
    explicit LineLog (std::function<void (const StringT&)> log) : mLog (std::move (log)) {}

    void OnStarted() override { mPending.clear(); }
    void OnFinished() override {}
    void OnOutput (const StringT& chunk) override
    {
        // Chunks need not end where lines do, so the rest waits for the next one: "ab\ncd"
        // followed by "ef\n" logs "ab" and then "cdef". A chunk with several line ends is taken
        // apart by the loop below.
        mPending += chunk.GetCString();
        for (std::size_t end = mPending.find ('\n'); end != std::string::npos; end = mPending.find ('\n'))
        {
            mLog (StringT (mPending.substr (0, end).c_str()));
            mPending.erase (0, end + 1);
        }
    }

private:
    std::function<void (const StringT&)> mLog;
    std::string mPending;
};
} // namespace

int LStorageTest::ExecuteCommand (const StringT& command)
{
    Log (StringT::Format ("Executing command: %s", command.GetCString()));
    ExternalCommand run (command);
    run.SetStop (GetCommandStop());
    LineLog lines ([this] (const StringT& line) { Log (line); });
    run.SetOutputSink (&lines);
    const int result = run.Execute();
    // Only a result of 1 counts as completed. The callers in these tests run commands for the log
    // alone and do not look at the result.
    if (result != 1)
        Log (StringT::Format ("Command did not complete: \"%s\"", command.GetCString()));
    return result;
}

//==============================================================================
int LStorageTest::SelectSdMuxState (int wanted)
{
    // Without a multiplexer there is nothing to select, so this reports success and the search
    // goes on.
    if (! IsSdMuxAvailable())
        return 0;
    int state = -1;
    if (! GetSdMuxState (state))
    {
        Log ("Failed to obtain current SD Mux state");
        return -1;
    }
    // A multiplexer already in the wanted state is not switched again.
    if (state == wanted)
        return 0;
    const StringT name = MuxStateName (wanted);
    Log (StringT::Format ("Switching SD mux to %s state", name.GetCString()));
    if (SetSdMuxState (wanted))
    {
        Log (StringT::Format ("SD mux switched to %s state sucessfully", name.GetCString()));
        return 0;
    }
    Log (StringT::Format ("Failed to switch SD mux to %s state", name.GetCString()));
    return -1;
}

int LStorageTest::SelectUsbMuxForSearch()
{
    // The hold is taken once and kept in the member after this method returns, so nobody else who
    // takes this part can switch it during mounting, writing and reading. Run releases it.
    if (! mUsbMux.IsHeld())
        mUsbMux = TakePart (UsbMuxOwner(), kMediaTestTaker);
    if (! mUsbMux.IsHeld())
        return -1;
    int state = -1;
    if (! GetUsbMuxState (state))
    {
        Log ("Failed to get USB mux state");
        return -1;
    }
    // Only state 1 is changed, to 0; the multiplexer is left alone in any other state.
    if (state == 1)
    {
        Log ("Switching USB mux to internal state");
        if (! SetUsbMuxState (mUsbMux, 0))
        {
            Log ("Failed to switch USB mux");
            return -1;
        }
        Log ("USB mux switched to sucessfully");
    }
    return 0;
}

// Probes at once and then after each pause of 50 ms, at most 100 pauses and so 101 probes. The
// time spent in the probe is not counted, so a slow probe stretches the wait beyond five seconds.
// If Pause returns false, the wait ends with the same false as a timeout.
bool LStorageTest::WaitFor (const std::function<bool()>& probe)
{
    if (probe())
        return true;
    int remaining = 5000;
    int sinceLine = 0;
    for (;;)
    {
        if (remaining <= 0 || ! Pause (50))
            return false;
        remaining -= 50;
        sinceLine += 50;
        // True after every 20 pauses; the first line reports 4 seconds left.
        if (sinceLine >= 1000)
        {
            Log (StringT::Format ("Time left to wait: %f seconds", remaining / 1000.0));
            sinceLine -= 1000;
        }
        if (probe())
            return true;
    }
}

int LStorageTest::SearchPartitions (int storageNode, StringArrayT& deviceNodes)
{
    Log ("Looking for partition block device");
    StringArrayT found;
    // An empty listing counts as not there yet and is polled again. The result is collected in a
    // local list, so deviceNodes is replaced only after a success.
    if (! WaitFor ([&] { return GetDirectoryContent (storageNode, found) && found.GetCount() > 0; }))
    {
        Log ("Could not find partition block devices");
        return -1;
    }
    for (std::uint32_t i = 0; i < found.GetCount(); ++i)
        Log (StringT::Format ("Found partition block device: %s", found.GetAtConst (i).GetCString()));
    deviceNodes = found;
    return deviceNodes.GetCount() > 0 ? 0 : -1;
}

int LStorageTest::FinishDeviceSearch (bool found, const StringT& node, StringArrayT& deviceNodes)
{
    if (! found)
    {
        Log (StringT::Format ("Device node didn't appear in %f seconds", 5.0));
        return -1;
    }
    Log (StringT::Format ("Found device node %s", node.GetCString()));
    // The disk's node can appear before those of its partitions, and CollectNumberedPartitions
    // looks just once, so they get a second to follow.
    if (! Pause (1000))
        return -1;
    return CollectNumberedPartitions (node, deviceNodes);
}

// For /dev/sda this tries /dev/sda0 to /dev/sda255 and keeps those that exist, in ascending order,
// which is also the order of the mount tries. The bare disk is not added, so a disk without
// partitions gives -1.
int LStorageTest::CollectNumberedPartitions (const StringT& node, StringArrayT& deviceNodes)
{
    deviceNodes.RemoveAll();
    for (int n = 0; n <= 255; ++n)
    {
        const StringT partition = StringT::Format ("%s%d", node.GetCString(), n);
        if (Exists (partition.GetCString()))
            deviceNodes.Add (partition);
    }
    return deviceNodes.GetCount() > 0 ? 0 : -1;
}

int LStorageTest::FindDeviceOnHubPorts (const std::vector<int>& ports, StringArrayT& deviceNodes)
{
    deviceNodes.RemoveAll();
    if (SelectUsbMuxForSearch() != 0)
        return -1;
    std::string list = "{";
    for (std::size_t i = 0; i < ports.size(); ++i)
        list += (i > 0 ? ", " : "") + std::to_string (ports[i]);
    list += "}";
    Log (StringT::Format ("Looking for block device attached to USB hub ports %s", list.c_str()));

    StringT node;
    const bool found = WaitFor ([&] {
        // Goes through sda to sdz and takes the first disk on a wanted port; a letter without an
        // entry is passed over.
        for (char letter = 'a'; letter <= 'z'; ++letter)
        {
            const std::string path = std::string (BoardPath ("/sys/block/sd").GetCString()) + letter;
            std::string target;
            if (! Exists (path) || ! ReadLinkTarget (path, target))
                continue;
            // The link target contains the USB path of the disk, where 3-1.4 is port 4 of the hub
            // on port 1 of bus 3. The same hub position is accepted on bus 2 as well.
            std::size_t at = target.find ("3-1/3-1.");
            if (at == std::string::npos)
                at = target.find ("2-1/2-1.");
            if (at == std::string::npos)
                continue;
            // Both search texts are 8 characters long, so the port number starts at the same
            // distance for either. In "3-1/3-1.4/3-1.4:1.0" the digits begin at "4", and atoi
            // stops at the slash.
            const char* digits = target.c_str() + at + 8;
            if (*digits < '0' || *digits > '9')
                continue;
            const int port = std::atoi (digits);
            for (int wanted : ports)
                if (wanted == port)
                {
                    node = StringT ((std::string (BoardPath ("/dev/sd").GetCString()) + letter).c_str());
                    return true;
                }
        }
        return false;
    });
    return FinishDeviceSearch (found, node, deviceNodes);
}

int LStorageTest::FindDeviceByDiskPath (const StringT& diskPath, StringArrayT& deviceNodes)
{
    deviceNodes.RemoveAll();
    if (SelectUsbMuxForSearch() != 0)
        return -1;
    Log (StringT::Format ("Looking for block device with disk path: %s", diskPath.GetCString()));

    StringT node;
    const std::string link = std::string (BoardPath ("/dev/disk/by-path/").GetCString()) + diskPath.GetCString();
    const bool found = WaitFor ([&] {
        for (char letter = 'a'; letter <= 'z'; ++letter)
        {
            std::string target;
            // Exists follows the link, so a link whose node is gone does not count. The minimum
            // length keeps the subtraction below from wrapping.
            if (! Exists (link) || ! ReadLinkTarget (link, target) || target.size() < 3)
                continue;
            // A target of "../../sda" ends in "sda" and matches the letter a. A link to a
            // partition, "../../sda1", ends in "da1" and matches no letter, so the disk path has
            // to name the whole disk.
            if (target.compare (target.size() - 3, 3, std::string ("sd") + letter) == 0)
            {
                node = StringT ((std::string (BoardPath ("/dev/sd").GetCString()) + letter).c_str());
                return true;
            }
        }
        return false;
    });
    return FinishDeviceSearch (found, node, deviceNodes);
}

// Serves the log only: it shows which disks and nodes the system had when the search ended.
void LStorageTest::RunBlockDeviceListings()
{
    ExecuteCommand (StringT ("ls -al ") + BoardShellPath ("/sys/block/sd*"));
    ExecuteCommand (StringT ("ls -al ") + BoardShellPath ("/dev/sd*"));
}

void LStorageTest::RunByPathListing()
{
    ExecuteCommand (StringT ("ls -al ") + BoardShellPath ("/dev/disk/by-path/*"));
}

//==============================================================================
RCPtr<LThreadedTest> LStorageTestInternalFlash::Create()
{
    return RCPtr<LThreadedTest> (new LStorageTestInternalFlash());
}

int LStorageTestInternalFlash::FindStorage (StringArrayT& deviceNodes, StringT& mountPoint, StringArrayT& fileSystems)
{
    deviceNodes.RemoveAll();
    fileSystems.RemoveAll();
    GetDirectoryContent (1, deviceNodes);
    mountPoint = GetStorageTestMountRoot() + StringT ("/internalflash");
    return 0;
}

RCPtr<LThreadedTest> LStorageTestSATA::Create()
{
    return RCPtr<LThreadedTest> (new LStorageTestSATA());
}

int LStorageTestSATA::FindStorage (StringArrayT& deviceNodes, StringT& mountPoint, StringArrayT& fileSystems)
{
    // The outputs are emptied first, so a failed search leaves no nodes or paths of an earlier run
    // behind.
    deviceNodes.RemoveAll();
    mountPoint = StringT();
    fileSystems.RemoveAll();
    const int r = FindDeviceOnHubPorts ({ 4 }, deviceNodes);
    if (r == 0)
    {
        mountPoint = GetStorageTestMountRoot() + StringT ("/sata");
        // MountMedium tries these in the order given, so the first entry that mounts decides.
        fileSystems = Texts ({ "exfat", "ntfs-3g", "vfat", "ext4" });
    }
    RunBlockDeviceListings();
    return r;
}

LStorageTestUSB::LStorageTestUSB (const StringT& diskPath) : mDiskPath (diskPath), mIndex (++gUsbInstanceCounter)
{
}

RCPtr<LThreadedTest> LStorageTestUSB::Create (const StringT& diskPath)
{
    return RCPtr<LThreadedTest> (new LStorageTestUSB (diskPath));
}

int LStorageTestUSB::FindStorage (StringArrayT& deviceNodes, StringT& mountPoint, StringArrayT& fileSystems)
{
    deviceNodes.RemoveAll();
    mountPoint = StringT();
    fileSystems.RemoveAll();
    const int r = FindDeviceByDiskPath (mDiskPath, deviceNodes);
    if (r == 0)
    {
        // The number keeps USB tests apart: the second instance created mounts at /usb2 and cannot
        // cover the medium of the first.
        mountPoint = GetStorageTestMountRoot() + StringT::Format ("/usb%d", mIndex);
        fileSystems = Texts ({ "vfat", "exfat", "ntfs-3g", "ext4" });
    }
    RunBlockDeviceListings();
    return r;
}

RCPtr<LThreadedTest> LStorageTestInternalSD::Create()
{
    return RCPtr<LThreadedTest> (new LStorageTestInternalSD());
}

int LStorageTestInternalSD::FindStorage (StringArrayT& deviceNodes, StringT& mountPoint, StringArrayT& fileSystems)
{
    deviceNodes.RemoveAll();
    mountPoint = StringT();
    fileSystems.RemoveAll();
    // Puts kernel messages that name mmc together with one of these codes or CRC into the log,
    // before the search starts. The outcome does not affect the test.
    ExecuteCommand ("dmesg | grep -e \"\\-84\" -e \"\\-110\" -e \"\\-115\" -e \"CRC\" | grep -e \"mmc\"");
    // The multiplexer has to be set before the listing: the external card's test reads the same
    // storage node 0 with state 1, so the state decides which card's partitions are found.
    if (SelectSdMuxState (0) == 0 && SearchPartitions (0, deviceNodes) == 0 && deviceNodes.GetCount() > 0)
    {
        mountPoint = GetStorageTestMountRoot() + StringT ("/internalsd");
        fileSystems = Texts ({ "vfat", "exfat", "ntfs", "ext4" });
        return 0;
    }
    RunByPathListing();
    return -1;
}

RCPtr<LThreadedTest> LStorageTestExternalSD::Create()
{
    return RCPtr<LThreadedTest> (new LStorageTestExternalSD());
}

int LStorageTestExternalSD::FindStorage (StringArrayT& deviceNodes, StringT& mountPoint, StringArrayT& fileSystems)
{
    deviceNodes.RemoveAll();
    mountPoint = StringT();
    fileSystems.RemoveAll();
    // The device index decides the way to the card: for 0, 1 and 3 it is looked for as a USB disk
    // on hub port 3, for the others behind the SD multiplexer on storage node 0. If the
    // multiplexer cannot be switched, r keeps its -1 and no search is made.
    const int device = GetDeviceIndex();
    int r = -1;
    if (device == 0 || device == 1 || device == 3)
        r = FindDeviceOnHubPorts ({ 3 }, deviceNodes);
    else if (SelectSdMuxState (1) == 0)
        r = SearchPartitions (0, deviceNodes);
    if (r == 0)
    {
        mountPoint = GetStorageTestMountRoot() + StringT ("/externalsd");
        fileSystems = Texts ({ "exfat", "vfat", "ntfs-3g", "ext4" });
    }
    else
    {
        RunByPathListing();
    }
    return r;
}

} // namespace PX04
} // namespace KZ
