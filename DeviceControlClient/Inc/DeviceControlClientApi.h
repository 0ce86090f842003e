#pragma once

// The entry points of the device-control client library, shared by the
// loader and by every implementation of the library. The library keeps the
// records of ParamContainers.h byte for byte (packed lists) and writes
// results into the caller's Variants.
//
// Every entry point returns a negative number on failure. Pointers the
// caller passes stay valid only for the duration of the call; the library
// copies what it keeps.

#include "ParamContainers.h"

#include <cstddef>
#include <cstdint>

namespace KZ
{

// Filled by VTDI_GetDeviceInfo. Only 'available' is read by the system.
struct DeviceInfo
{
    char name[128];
    char manufacturer[64];
    char serial[60];
    std::uint8_t available; // non-zero: the device may be connected to
    std::uint8_t reserved[7];
};
static_assert (sizeof (DeviceInfo) == 260, "the library fills 260 bytes");
static_assert (offsetof (DeviceInfo, available) == 252, "available is byte 252");

// Value updates from a connected device, on a thread of the library. The
// batch is valid only during the call.
typedef void (*VTDIUpdateCallback) (void* context, void* reserved, const ParamValues* batch);

} // namespace KZ

extern "C"
{
    typedef int (*VTDI_FindDevicesFunction) (const KZ::GUID* filter, std::uint32_t filterCount, KZ::Variant* found);
    // Writes a packed list with one opaque identifier per device found. A
    // result of 1 asks the caller to search again soon.
    typedef int (*VTDI_FindRemoteDevicesFunction) (const KZ::GUID* filter, std::uint32_t filterCount,
                                                   KZ::Variant* found, bool oneShot);
    typedef int (*VTDI_ConnectDeviceFunction) (const KZ::Variant* device, KZ::VTDIUpdateCallback callback,
                                               void* context);
    // Requests answer through the update callback.
    typedef int (*VTDI_RequestParamRangesFunction) (const KZ::Variant* device, const KZ::ParamRanges* ranges);
    typedef int (*VTDI_RequestParamValuesFunction) (const KZ::Variant* device,
                                                    const KZ::ParamDescriptors* descriptors);
    // The ranges the device serves, at once.
    typedef int (*VTDI_GetParamRangesFunction) (const KZ::Variant* device, KZ::ParamRanges* ranges,
                                                std::uint32_t reserved);
    // The values of the descriptors, at once.
    typedef int (*VTDI_GetParamValuesFunction) (const KZ::Variant* device, const KZ::ParamDescriptors* descriptors,
                                                KZ::ParamValues* values);
    typedef int (*VTDI_GetParamValueFunction) (const KZ::Variant* device, const KZ::ParamDescriptor* descriptor,
                                               KZ::Variant* value);
    typedef int (*VTDI_SetParamValueFunction) (const KZ::Variant* device, const KZ::ParamDescriptor* descriptor,
                                               const KZ::Variant* value);
    typedef int (*VTDI_SetParamValuesFunction) (const KZ::Variant* device, const KZ::ParamValues* values);
    typedef int (*VTDI_DisconnectDeviceFunction) (const KZ::Variant* device);
    // 0 when connected.
    typedef int (*VTDI_IsDeviceConnectedFunction) (const KZ::Variant* device);
    typedef int (*VTDI_GetDeviceInfoFunction) (const KZ::Variant* device, KZ::DeviceInfo* info);
    typedef int (*VTDI_ReleaseAllFunction)();
}
