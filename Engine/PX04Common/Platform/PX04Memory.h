// Storage nodes by their stable by-path names, unmounting them, and the
// sizes of the RAM and the internal eMMC.
#pragma once

#include "PX04Common/ExternalCommand.h"
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/StringT.h"

#include <cstdint>

namespace KZ
{
namespace PX04
{

constexpr const char* kDiskByPathDirectory = "/dev/disk/by-path";
constexpr int kStorageNodeCount = 10;

// The by-path name of node 0..9; null for any other index.
const char* GetStorageNodeName (int index);

// False (with an empty path) for an index outside 0..9 or a missing entry.
bool GetStorageDevicePath (int index, StringT& path);
// The resolved device files of the node's partitions (its "-part<N>"
// links); false when the listing fails or nothing of the node is there,
// true with an empty list for a disk without partitions.
bool GetDirectoryContent (int index, IArray<StringT>& out);
// Each umount runs within its deadline; the stop (when given) ends it.
bool UnmountDevice (const StringT& devicePath, const RCPtr<LCommandStop>& stop = {});
bool UnmountStorageNode (int index, const RCPtr<LCommandStop>& stop = {});
bool UnmountPath (const StringT& path);

// 0 RAM, 1 internal eMMC.
bool GetMemorySize (int kind, std::uint64_t& size);

} // namespace PX04
} // namespace KZ
