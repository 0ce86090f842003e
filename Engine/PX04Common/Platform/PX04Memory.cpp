/*
 * Maps a storage node number to device files through udev's by-path links, unmounts a node's
 * partitions and reads the RAM and eMMC sizes. The number picks a name from one fixed table. The
 * whole-disk lookup resolves that single link, while the partition lookup lists the link directory
 * for the name and keeps the resolved "-part<N>" entries. Unmounting a node works through the
 * partition lookup's result, and the eMMC size query goes through the whole-disk lookup. Nothing
 * is cached between calls, so each answer reflects the links present at that moment.
 */
#include "PX04Common/Platform/PX04Memory.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "PX04Common/Platform/BoardIdentity.h"
#include "PX04Common/Platform/BoardPlatform.h"
#include "Utilities/Storage/StringArray.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace KZ
{
namespace PX04
{

namespace
{

// The position in this table is the index callers pass, and GetMemorySize relies on entry 1 being
// the eMMC, so reordering changes which device a number means.
const char* const kStorageNodes[kStorageNodeCount] = {
    "platform-ff0c0000.dwmmc",
    "platform-ff0f0000.dwmmc",
    "platform-ff500000.usb-usb-0:1.0",
    "platform-ff500000.usb-usb-0:1.1",
    "platform-ff500000.usb-usb-0:1.2",
    "platform-ff500000.usb-usb-0:1.3",
    "platform-ff500000.usb-usb-0:1.4",
    "platform-ff500000.usb-usb-0:1.5",
    "platform-ff500000.usb-usb-0:1.6",
    "platform-ff500000.usb-usb-0:1.7",
};

bool ResolvePath (const StringT& path, StringT& resolved)
{
    char buffer[PATH_MAX];
    // realpath fails when a component of the path does not exist, so this is also the test for a
    // missing device; resolved is left untouched then.
    if (::realpath (path.GetCString(), buffer) == nullptr)
        return false;
    resolved = StringT (buffer);
    return true;
}

// "umount" with the path as its own argument: no shell sees the path.
// kind: "device" or "path", and the same capitalised, as the log lines name it.
bool Unmount (const StringT& path, const char* kind, const char* capitalKind, const RCPtr<LCommandStop>& stop = {})
{
    gDebugTracer.LogLine (-1, "Unmounting %s %s", kind, path.GetCString());
    // -1: it did not complete (the runner's log says why).
    const int status = RunProgram ({ "umount", path.GetCString() }, CommandKind::Mount, stop);
    if (status != 0)
        gDebugTracer.LogLine (-1, "Failed to unmount %s: %d", kind, status);
    else
        gDebugTracer.LogLine (-1, "%s unmounted: %s", capitalKind, path.GetCString());
    return status == 0;
}

// udev names a partition's link after its disk's with "-part<N>" appended;
// a disk's own links (the controller's node itself, or a USB disk with its
// interface and SCSI address after the port) are not partitions, and a disk
// that carries a partition table is never mounted itself.
bool IsPartitionEntry (const StringT& entry)
{
    // For a name ending in "-part12" the loop steps back over "12", and the five characters before
    // it match the suffix. For one ending in "usb-0:1.0" only the "0" is stripped and the text
    // before it does not match. A name without trailing digits fails the first test, and the
    // length test keeps the subtraction from wrapping on short names.
    const std::string name (entry.GetCString());
    std::size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    static const std::string suffix ("-part");
    return digits < name.size() && digits >= suffix.size() && name.compare (digits - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

const char* GetStorageNodeName (int index)
{
    return index >= 0 && index < kStorageNodeCount ? kStorageNodes[index] : nullptr;
}

bool GetStorageDevicePath (int index, StringT& path)
{
    // Cleared first because ResolvePath does not write its output on failure.
    path = StringT();
    const char* name = GetStorageNodeName (index);
    if (name == nullptr)
        return false;
    return ResolvePath (BoardPath (StringT::Format ("%s/%s", kDiskByPathDirectory, name)), path);
}

bool GetDirectoryContent (int index, IArray<StringT>& out)
{
    out.RemoveAll();
    const char* name = GetStorageNodeName (index);
    if (name == nullptr)
        return false;
    const StringT directory = BoardPath (kDiskByPathDirectory);
    StringArrayT entries;
    const bool listed = ListDirectory (directory, true, false, name, entries);
    gDebugTracer.LogLine (-1, "GetDirectoryContent: result=%d, found=%d", listed ? 1 : 0,
                          static_cast<int> (entries.GetCount()));
    if (! listed || entries.GetCount() == 0)
        return false;
    for (std::uint32_t i = 0; i < entries.GetCount(); ++i)
    {
        const StringT& entry = entries.GetAtConst (i);
        if (! IsPartitionEntry (entry))
            continue;
        StringT resolved;
        // A link that no longer resolves is left out without failing the call. Two links leading
        // to the same device file add it twice.
        if (ResolvePath (entry, resolved))
            out.Add (resolved);
    }
    return true;
}

bool UnmountDevice (const StringT& devicePath, const RCPtr<LCommandStop>& stop)
{
    return Unmount (devicePath, "device", "Device", stop);
}

bool UnmountPath (const StringT& path)
{
    return Unmount (path, "path", "Path");
}

bool UnmountStorageNode (int index, const RCPtr<LCommandStop>& stop)
{
    StringArrayT devices;
    if (! GetDirectoryContent (index, devices))
        return false;
    // A failed unmount does not end the loop, so the remaining partitions still get their turn;
    // one failure is enough to make the result false. An empty list counts as success.
    bool all = true;
    for (std::uint32_t i = 0; i < devices.GetCount(); ++i)
        if (! UnmountDevice (devices.GetAtConst (i), stop))
            all = false;
    return all;
}

// The caller's size is written only on success, for both kinds.
bool GetMemorySize (int kind, std::uint64_t& size)
{
    if (kind == 0)
    {
        std::uint64_t bytes = 0;
        if (! GetBoardPlatform().physicalMemorySize (bytes))
            return false;
        size = bytes;
        return true;
    }
    if (kind != 1)
    {
        KZ_ASSERT (false);
        return false;
    }
    StringT path;
    if (! GetStorageDevicePath (1, path))
        return false;
    BoardPlatform& platform = GetBoardPlatform();
    const int fd = platform.open (path.GetCString(), O_RDONLY);
    if (fd < 0)
    {
        gDebugTracer.LogLine (-1, "Failed to open EMMC block device %s", path.GetCString());
        return false;
    }
    std::uint64_t bytes = 0;
    // BLKGETSIZE64 reports bytes, not sectors, and writes 64 bits. The failure is logged before
    // the close because closing could overwrite errno.
    const bool ok = platform.ioctl (fd, BLKGETSIZE64, &bytes) == 0;
    if (! ok)
        gDebugTracer.LogLine (-1, "Failed to do BLKGETSIZE64 ioctl on EMMC block device: errno=%d", errno);
    platform.close (fd);
    if (ok)
        size = bytes;
    return ok;
}

} // namespace PX04
} // namespace KZ
