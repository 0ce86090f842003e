#pragma once

// Control entry points of the simulated device-control client library
// ("DeviceControlClient.dylib" built from Simulation/DeviceControlClient).
// They are not part of the library's interface to the application: tests and
// the simulated board look them up by name to script the remote side.

#include "Utilities/Storage/Variant.h"

#include <cstdint>

extern "C"
{
    // Back to the start: one available device "KD31-SIM-0001" with the
    // default values, searches succeed with 0, connections are accepted,
    // all counters 0, nothing connected.
    typedef void (*DCSim_ResetFunction)();
    // A device with that identifier (a text); available or not.
    typedef void (*DCSim_AddDeviceFunction) (const char* id, int available);
    typedef void (*DCSim_RemoveDeviceFunction) (const char* id);
    // The device shows up in searches from search number 'fromSearch' on
    // (counting from 1 since the last reset).
    typedef void (*DCSim_AddDeviceFromSearchFunction) (const char* id, int fromSearch);
    // What successful searches return (0, or 1: "search again soon"); a
    // negative value makes every search fail with it.
    typedef void (*DCSim_SetSearchResultFunction) (int result);
    typedef int (*DCSim_GetSearchCountFunction)();
    // Result of later connection attempts: 0 accepts, negative refuses.
    typedef void (*DCSim_SetConnectResultFunction) (int result);
    // Device side: the value of a parameter changes on the device and, when
    // an application is connected, is reported to it.
    typedef int (*DCSim_SetDeviceValueFunction) (std::int32_t id, const KZ::Variant* value);
    typedef int (*DCSim_GetDeviceValueFunction) (std::int32_t id, KZ::Variant* value);
    // Sends the bytes as a packed list, unchecked, as an update batch.
    typedef int (*DCSim_SendRawBatchFunction) (const void* bytes, std::uint32_t size);
    // Waits until every queued update has been handed to the application;
    // 0, or -1 when that takes longer than timeoutMs.
    typedef int (*DCSim_WaitIdleFunction) (unsigned timeoutMs);
    // How often an entry point ("VTDI_SetParamValue", ...) was called.
    typedef int (*DCSim_GetCallCountFunction) (const char* entryPoint);
    // 1 while an application is connected.
    typedef int (*DCSim_IsConnectedFunction)();
}
